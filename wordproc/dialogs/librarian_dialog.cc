/*
 * Runs the Auto Librarian dialog over the shared record. The command takes a reference to the
 * record, copies its settings and fields into the dialog, and gives the reference back after
 * either answer. Adding and deleting change the record's user list at once, while the two settings
 * reach the record only on OK. The list box is filled in the order of the user list, so a row
 * number in the box serves as the index for reading or removing an entry; whatever changes the
 * list has to refill the box.
 */
#include "wordproc/dialogs/librarian_dialog.h"

#include <algorithm>
#include <cstdio>

#include "wordproc/dialogs/dialog_blocks.h"

namespace scrivane {

using kro::ui::CDialogItem;

BEGIN_MESSAGE_MAP(QmLibrarianDialog, QmHelpDialog)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kLibList, OnSelect)
ON_CONTROL(kro::ui::LBN_DBLCLK, kLibList, OnInsert)
ON_COMMAND(kLibAdd, OnAdd)
ON_COMMAND(kLibDelete, OnDelete)
ON_COMMAND(kLibInsert, OnInsert)
ON_CONTROL(kEditKillFocus, kLibReplacement, OnLeaveReplacement)
END_MESSAGE_MAP()

QmLibrarianDialog::QmLibrarianDialog(DocWorld* world, LibrarianData* record)
    : QmHelpDialog(kLibrarianTemplate, nullptr), world_(world), record_(record) {}

void QmLibrarianDialog::Reload() {
  CDialogItem* list = GetDlgItem(kLibList);
  if (!list || !record_ || !record_->user_list) return;
  list->ResetContent();
  for (SListNode* n = SListFirst(record_->user_list); n; n = SListNext(n))
    list->AddString(reinterpret_cast<LibrarianEntry*>(n)->display);
}

void QmLibrarianDialog::EnableDelete(bool on) {
  if (CDialogItem* button = GetDlgItem(kLibDelete)) button->EnableWindow(on ? TRUE : FALSE);
}

void QmLibrarianDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // Filled once, on the first load and before DDX_LBIndex below, since a row can be selected only
  // when the rows exist; later changes call Reload themselves.
  if (!pDX->m_bSaveAndValidate && !filled_) {
    Reload();
    filled_ = true;
  }
  DDX_Check(pDX, kLibAutoReplace, auto_replace);
  DDX_Check(pDX, kLibCapitalise, capitalise);
  DDX_Text(pDX, kLibTyped, typed);
  DDV_MaxChars(pDX, typed, kLibrarianField - 1);
  DDX_Text(pDX, kLibReplacement, replacement);
  DDV_MaxChars(pDX, replacement, kLibrarianField - 1);
  DDX_LBIndex(pDX, kLibList, selected);
  if (!pDX->m_bSaveAndValidate) EnableDelete(selected >= 0);
}

void QmLibrarianDialog::OnSelect() {
  CDialogItem* list = GetDlgItem(kLibList);
  if (!list || !record_) return;
  selected = list->GetCurSel();
  if (selected < 0) return;
  selected = std::min(selected, list->GetCount() - 1);
  const char* t = "";
  const char* r = "";
  LibrarianGetEntry(record_->user_list, selected, &t, &r);
  typed = t;
  replacement = r;
  SetDlgItemText(kLibTyped, t);
  SetDlgItemText(kLibReplacement, r);
  list->SetCurSel(selected);
  EnableDelete(true);
  GotoDlgCtrl(GetDlgItem(kLibTyped));
}

void QmLibrarianDialog::OnAdd() {
  typed.clear();
  replacement.clear();
  SetDlgItemText(kLibTyped, "");
  SetDlgItemText(kLibReplacement, "");
  // With no row selected, the next OnLeaveReplacement adds an entry instead of replacing one.
  selected = -1;
  if (CDialogItem* list = GetDlgItem(kLibList)) list->SetCurSel(-1);
  EnableDelete(false);
  GotoDlgCtrl(GetDlgItem(kLibTyped));
}

void QmLibrarianDialog::OnLeaveReplacement() {
  if (!record_ || !record_->user_list) return;
  CDialogItem* list = GetDlgItem(kLibList);
  typed = GetDlgItemText(kLibTyped).substr(0, kLibrarianField - 1);
  replacement = GetDlgItemText(kLibReplacement).substr(0, kLibrarianField - 1);
  // Both fields empty: there is nothing to store.
  if (typed.empty() && replacement.empty()) return;
  selected = list ? list->GetCurSel() : -1;
  // A changed pair is removed and added anew, which moves it to its sorted place. With an empty
  // typed field the old entry stays and the replacement serves as its own key: "receive" alone in
  // the With field stores receive for receive.
  if (selected >= 0 && !typed.empty()) LibrarianRemoveEntry(record_->user_list, selected);
  const std::string& key = typed.empty() ? replacement : typed;
  LibrarianEntry* entry = LibrarianAddEntry(record_->user_list, key.c_str(), replacement.c_str());
  Reload();
  // Reload drops the selection and sorting may have moved the entry, so its row is looked up;
  // SListNodeNumber counts from 1 and rows from 0.
  selected = entry ? SListNodeNumber(record_->user_list, entry) - 1 : -1;
  if (list) list->SetCurSel(selected);
  EnableDelete(selected >= 0);
}

void QmLibrarianDialog::OnDelete() {
  CDialogItem* list = GetDlgItem(kLibList);
  if (!list || !record_) return;
  const int index = list->GetCurSel();
  if (index < 0) return;
  LibrarianRemoveEntry(record_->user_list, index);
  // OnAdd empties both fields before it moves the focus, so a leave of the With field finds
  // nothing to store and does not bring the removed pair back.
  OnAdd();
  Reload();
}

void QmLibrarianDialog::OnInsert() {
  CDialogItem* list = GetDlgItem(kLibList);
  if (!list || !record_) return;
  const int index = list->GetCurSel();
  if (index < 0) return;
  const char* t = "";
  const char* r = "";
  if (LibrarianGetEntry(record_->user_list, index, &t, &r) == 0) TextReplaceSelection(world_, r);
}

void LibrarianCommand(DocRecord* doc) {
  if (!doc || !doc->world) return;
  TimerHold hold(doc);
  LibrarianData* record = nullptr;
  if (LibrarianDataGet(doc->world, &record) != 0) return;
  QmLibrarianDialog dialog(doc->world, record);
  dialog.auto_replace = record->auto_replace;
  dialog.capitalise = record->capitalise;
  dialog.typed = record->typed;
  dialog.replacement = record->replacement;
  if (dialog.DoModal() == IDOK) {
    // The list already holds the edits, so only the two settings are copied before the file is
    // written.
    record->auto_replace = static_cast<uint8_t>(dialog.auto_replace ? 1 : 0);
    record->capitalise = static_cast<uint8_t>(dialog.capitalise ? 1 : 0);
    LibrarianSaveFile(record->user_list);
    LibrarianDataApply(doc->world, record);
  } else {
    // The edits are undone: the list is the file's again.
    LibrarianListFree(record->user_list);
    char path[512];
    if (LibrarianFilePath(path, sizeof path)) LibrarianLoadFile(record->user_list, path);
  }
  LibrarianDataFree(doc->world, record);
}

}  // namespace scrivane
