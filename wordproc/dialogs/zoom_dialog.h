// The modeless Zoom Custom dialog (template 142): the zoom of the view it
// was opened for and the number of pages side by side, while the user keeps
// working. At most one exists; the application record points to it from
// creation to destruction, and it acts on the recorded document and view
// only (none once they have gone: then it does nothing).
//
// The zoom itself belongs to the shell's view, which installs it
// (ZoomDialogSetCalls).
#ifndef WORDPROC_DIALOGS_ZOOM_DIALOG_H_
#define WORDPROC_DIALOGS_ZOOM_DIALOG_H_

#include <cstdint>
#include <string>

#include "core/gdraw.h"
#include "wordproc/doc/app_record.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kZoomTemplate = 142;
inline constexpr int kZoomLevel = 1027, kZoomPages = 1028;
inline constexpr int kZoomTextMax = 16;
// Entries of the zoom list that are not percentages, and the view's codes
// for them.
inline constexpr int kZoomFitWholePage = 7, kZoomFitPageWidth = 8;
inline constexpr int32_t kZoomCodeFitWidth = 1, kZoomCodeFitPage = 2;
// The percentages typed in the field that apply at once.
inline constexpr int32_t kZoomTypedMin = 25, kZoomTypedMax = 200;

struct ZoomDialogCalls {
  // The view refreshed at a zoom (a percentage or a fit code), the layout
  // made the document's current view (ViewRefresh).
  void (*refresh)(DocRecord* doc, PageLayout* layout, int32_t zoom) = nullptr;
  // The dialog went (ZoomCustomClosed).
  void (*closed)(AppRecord* app) = nullptr;
};
void ZoomDialogSetCalls(const ZoomDialogCalls* calls);

class QmZoomDialog : public QmHelpDialog {
 public:
  QmZoomDialog(AppRecord* app, DocRecord* doc, PageLayout* layout, kro::ui::CWnd* parent = nullptr);
  // The view-pages entry (0 one, 1 two, 2 four across) and the zoom text.
  int pages = -1;
  std::string zoom;

  // The pages-across choice of a document's mode (0, 2, else four).
  static int PagesIndex(const DocRecord* doc);

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  void OnPages();
  void OnZoomChosen();
  void OnZoomTyped();

  DECLARE_MESSAGE_MAP()

 private:
  // The recorded view, or null when the document or the view has gone.
  bool Target(DocRecord** doc, PageLayout** layout) const;
  void Apply(int32_t zoom);
  AppRecord* app_;
  DocRecord* doc_;
  PageLayout* layout_;
};

// Shows the open dialog's pages entry and zoom again from the document's
// mode and its current view's zoom; nothing when none is open.
void ZoomStatusText(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_ZOOM_DIALOG_H_
