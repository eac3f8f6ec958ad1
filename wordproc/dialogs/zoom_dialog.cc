/*
 * Drives the modeless zoom dialog. A choice in either list, or a typed percentage, is passed on at
 * once through the installed refresh call or a pages command, after Target has checked that the
 * document and view are still the recorded ones. In the other direction ZoomStatusText finds the
 * open dialog through the application record and shows the document's state in it. The object
 * deletes itself when its window goes, so it has to be created with new.
 */
#include "wordproc/dialogs/zoom_dialog.h"

#include <cstdio>

#include "core/units.h"
#include "platform/ui/combo_box.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

ZoomDialogCalls g_calls;

// In the order of the pages list and of PagesIndex: entry 1 is two pages across.
constexpr const char* kPagesCommands[] = {"OnePageAcross", "TwoPagesAcross", "FourPagesAcross"};

// The whole part of a percentage text, or -1 when it reads as none.
int32_t ParsePercent(const std::string& text) {
  int32_t value = 0;
  if (text.empty() || KROParseUnits(text.c_str(), &value, KROUnitPercent, nullptr) != 0) return -1;
  // The value carries 16 fraction bits: 75% is 4915200, which gives 75, and 62.5% gives 62.
  return value >> 16;
}

// Compares pointers only and never reads through doc, so it can be asked about a document that has
// already closed.
bool DocumentOpen(AppRecord* app, DocRecord* doc) {
  if (!app || !doc || !app->documents.head) return false;
  for (SListNode* n = SListFirst(&app->documents); n; n = SListNext(n))
    if (reinterpret_cast<AppDocNode*>(n)->record == doc) return true;
  return false;
}

QmZoomDialog* OpenDialog(AppRecord* app) {
  // While the window is made the record holds the application itself.
  if (!app || !app->zoom_dialog || app->zoom_dialog == app) return nullptr;
  return static_cast<QmZoomDialog*>(app->zoom_dialog);
}

}  // namespace

void ZoomDialogSetCalls(const ZoomDialogCalls* calls) { g_calls = calls ? *calls : ZoomDialogCalls{}; }

BEGIN_MESSAGE_MAP(QmZoomDialog, QmHelpDialog)
ON_CBN_SELCHANGE(kZoomPages, OnPages)
ON_CBN_SELCHANGE(kZoomLevel, OnZoomChosen)
ON_CBN_EDITCHANGE(kZoomLevel, OnZoomTyped)
END_MESSAGE_MAP()

QmZoomDialog::QmZoomDialog(AppRecord* app, DocRecord* doc, PageLayout* layout, kro::ui::CWnd* parent)
    : QmHelpDialog(kZoomTemplate, parent), app_(app), doc_(doc), layout_(layout) {}

int QmZoomDialog::PagesIndex(const DocRecord* doc) {
  return doc->pages_across == 0 ? 0 : doc->pages_across == 2 ? 1 : 2;
}

void QmZoomDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::DDX_CBIndex(pDX, kZoomPages, pages);
  kro::ui::DDX_Text(pDX, kZoomLevel, zoom);
  kro::ui::DDV_MaxChars(pDX, zoom, kZoomTextMax);
}

bool QmZoomDialog::Target(DocRecord** doc, PageLayout** layout) const {
  // DocumentOpen comes first because it also rules out a null app_, which the last test reads
  // through.
  if (!DocumentOpen(app_, doc_) || !layout_ || app_->zoom_dialog_layout != layout_) return false;
  *doc = doc_;
  *layout = layout_;
  return true;
}

void QmZoomDialog::Apply(int32_t value) {
  DocRecord* doc = nullptr;
  PageLayout* layout = nullptr;
  if (!Target(&doc, &layout)) return;
  if (g_calls.refresh) g_calls.refresh(doc, layout, value);
}

void QmZoomDialog::OnPages() {
  UpdateData(TRUE);
  DocRecord* doc = nullptr;
  PageLayout* layout = nullptr;
  // pages is -1 while no entry is chosen; the range check keeps it a valid index into
  // kPagesCommands.
  if (!Target(&doc, &layout) || pages < 0 || pages > 2) return;
  // Set before the command runs, so that the document's current view is the one this dialog was
  // opened for.
  doc->host.layout = layout;
  DialogCommandExecute(doc->world, kPagesCommands[pages], 0);
}

void QmZoomDialog::OnZoomChosen() {
  kro::ui::CDialogItem* list = GetDlgItem(kZoomLevel);
  if (!list) return;
  const int chosen = list->GetCurSel();
  if (chosen < 0) return;
  zoom = list->GetText(chosen);
  if (chosen == kZoomFitWholePage) {
    Apply(kZoomCodeFitPage);
  } else if (chosen == kZoomFitPageWidth) {
    Apply(kZoomCodeFitWidth);
  } else {
    const int32_t percent = ParsePercent(zoom);
    if (percent > 0) Apply(percent);
  }
  DocRecord* doc = nullptr;
  PageLayout* layout = nullptr;
  // Checked again after the refresh, since ZoomStatusText reads through doc. It replaces the
  // chosen text, such as a fit entry, with the view's percentage.
  if (Target(&doc, &layout)) ZoomStatusText(doc);
}

void QmZoomDialog::OnZoomTyped() {
  zoom = GetDlgItemText(kZoomLevel);
  if (zoom.size() < 2) return;
  const int32_t percent = ParsePercent(zoom);
  // Typing 150 passes "1", too short, and "15", below 25, before 150 applies. The lower limit also
  // keeps typed values apart from the fit codes 1 and 2.
  if (percent >= kZoomTypedMin && percent <= kZoomTypedMax) Apply(percent);
}

// Changes were applied as they were made, so OK and Cancel both just close the window and Cancel
// undoes nothing.
void QmZoomDialog::OnOK() { DestroyWindow(); }
void QmZoomDialog::OnCancel() { DestroyWindow(); }

// The closed call runs while the record still points to the dialog; the pointer is cleared next,
// and the delete comes last because no member may be used after it.
void QmZoomDialog::PostNcDestroy() {
  if (app_ && app_->zoom_dialog == this) {
    if (g_calls.closed) g_calls.closed(app_);
    app_->zoom_dialog = nullptr;
  }
  delete this;
}

void ZoomStatusText(DocRecord* doc) {
  QmZoomDialog* dialog = OpenDialog(doc && doc->app ? doc->app : DialogAppRecord());
  if (!dialog || !doc) return;
  dialog->pages = QmZoomDialog::PagesIndex(doc);
  const PageLayout* layout = doc->host.layout;
  char text[kZoomTextMax + 1];
  std::snprintf(text, sizeof text, "%d%%", layout ? layout->zoom : doc->zoom);
  dialog->zoom = text;
  dialog->UpdateData(FALSE);
}

}  // namespace scrivane
