// The Paragraph Format dialog (template 135): spacing before and after in
// points, line height and spacing, the three indents in the current unit,
// justification and two three-state check boxes. Its members are the
// dialog's model: FillControls shows a ParagraphData block, ReadControls
// writes the members back into it and applies it.
#ifndef WORDPROC_DIALOGS_PARAGRAPH_DIALOG_H_
#define WORDPROC_DIALOGS_PARAGRAPH_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/paragraph_data.h"

namespace scrivane {

inline constexpr UINT kParagraphTemplate = 135;
inline constexpr int kParaBefore = 1016, kParaAfter = 1017, kParaLineHeight = 1020, kParaSpacing = 1023;
inline constexpr int kParaLeft = 1004, kParaRight = 1006, kParaFirst = 1007, kParaJustification = 1012;
inline constexpr int kParaKeep = 1009, kParaHyphenate = 1010, kParaApply = 3;
// Characters a length field takes.
inline constexpr int kParaFieldChars = 10;

class QmParagraphDialog : public QmHelpDialog {
 public:
  explicit QmParagraphDialog(kro::ui::CWnd* parent = nullptr);

  // The members from the block.
  void FillControls(ParagraphData* block, DocRecord* doc);
  // The members into the block, then Set and Apply: Apply's result. The
  // first call of a run begins the paragraph undo record.
  int32_t ReadControls(ParagraphData* block, DocRecord* doc);

  std::string before, after, line_height, left, right, first_line;
  int justification = -1;
  int keep_together = 0;
  int hyphenate = 0;
  int spacing = -1;
  DocRecord* doc = nullptr;
  ParagraphData* block = nullptr;
  FormatDialogRun* run = nullptr;  // the undo side of the run (the applied flag)
  bool first_load = true;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnApply();
  void OnKillFocusIndent(int id);
  void OnKillFocusLeft() { OnKillFocusIndent(kParaLeft); }
  void OnKillFocusRight() { OnKillFocusIndent(kParaRight); }
  void OnKillFocusFirst() { OnKillFocusIndent(kParaFirst); }
  void OnKeepClicked() { checks_.Clicked(this, kParaKeep); }
  void OnHyphenateClicked() { checks_.Clicked(this, kParaHyphenate); }

 private:
  DecidedChecks checks_;

  DECLARE_MESSAGE_MAP()
};

// The view's Paragraph Format command: Get, the dialog, one undo step
// "Paragraph", Free. Get's result.
int32_t ParagraphFormatDialog(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_PARAGRAPH_DIALOG_H_
