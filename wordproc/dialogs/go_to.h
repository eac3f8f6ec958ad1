// Go To: the view, and the caret when text is being edited, to the start of
// a page chosen by number (the Go To dialog, template 148). A number before
// the first page goes to the first, one past the last to the last page,
// where the caret's move signals the error.
//
// The scrolling belongs to the shell's view, which installs it
// (GoToSetViewCalls); without it only the caret moves.
#ifndef WORDPROC_DIALOGS_GO_TO_H_
#define WORDPROC_DIALOGS_GO_TO_H_

#include <cstdint>

#include "core/grect.h"
#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kGoToTemplate = 148;
inline constexpr int kGoToPage = 1039;
inline constexpr uint32_t kGoToPageMax = 9999;
// The height of the page top shown: one inch.
inline constexpr int32_t kGoToTopHeight = 72000;

// The Go To block (home: the document record).
typedef struct GoToData {
  uint32_t page;
  SList* bookmarks;  // the document's bookmark names
  uint32_t reserved;
} GoToData;

struct GoToViewCalls {
  // The spread and side of a page index (PageIndexToSpread).
  void (*page_spread)(const DocRecord* doc, int32_t index, int32_t* spread, int32_t* side) = nullptr;
  // A rectangle of a spread brought into view (ViewScrollToPageRect).
  int32_t (*scroll_to_rect)(DocRecord* doc, int32_t spread, const GRect* rect) = nullptr;
};
void GoToSetViewCalls(const GoToViewCalls* calls);

// 1 while the document's block is out or memory runs out, else 0 with the
// page shown (that of the current text frame when there is one).
int32_t GoToDataGet(DocWorld* world, GoToData** out);
// 0.
int32_t GoToDataApply(DocWorld* world, uint32_t page);
// Frees the block and the bookmark names; 0.
int32_t GoToDataFree(DocWorld* world, GoToData* block);

class QmGoToDialog : public QmHelpDialog {
 public:
  explicit QmGoToDialog(kro::ui::CWnd* parent = nullptr);
  UINT number = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_GO_TO_H_
