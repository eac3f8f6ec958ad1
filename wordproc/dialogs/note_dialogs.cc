/*
 * Runs the Notes and Insert Bookmark dialogs on data blocks. Each command function gives
 * RunBlockDialog four steps: get the block, show the dialog, confirm with the answer, and release
 * the block. The dialog object lives only inside the show step, so what the user entered is copied
 * out there for the confirm step to use. The Notes dialog also works on its block while it is
 * open, whereas the bookmark dialog only reads its block.
 */
#include "wordproc/dialogs/note_dialogs.h"

#include <cstdio>

#include "core/commands.h"
#include "core/events.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/string_list.h"

namespace scrivane {

using kro::ui::CDialogItem;

BEGIN_MESSAGE_MAP(QmNotesDialog, QmHelpDialog)
ON_COMMAND(kNotesInsert, OnInsert)
ON_CBN_SELCHANGE(kNotesNumber, OnNumber)
ON_CONTROL(kEditKillFocus, kNotesText, OnLeaveText)
END_MESSAGE_MAP()

QmNotesDialog::QmNotesDialog(DocWorld* world, NotesData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kNotesTemplate, parent), world_(world), block_(block) {}

void QmNotesDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  if (!pDX->m_bSaveAndValidate && block_) {
    CDialogItem* list = GetDlgItem(kNotesNumber);
    if (list) {
      // The lines are rebuilt on every load, since a new note can renumber the others. Choice and
      // enabling are set only while filled_ is false, so an ordinary load keeps the user's choice.
      list->ResetContent();
      for (SListNode* n = SListFirst(block_->lines); n; n = SListNext(n))
        list->AddString(reinterpret_cast<StringNode*>(n)->text);
    }
    if (!filled_) {
      filled_ = true;
      const BOOL any = list && list->GetCount() > 0;
      selected = any ? static_cast<int>(block_->selected) : -1;
      for (int id : {kNotesNumber, kNotesText})
        if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(any);
    }
  }
  // The index is exchanged after the list is filled, because an entry must exist before it can be
  // selected.
  DDX_CBIndex(pDX, kNotesNumber, selected);
  DDX_Text(pDX, kNotesText, text);
  // One less than the buffer, to leave room for the closing zero.
  DDV_MaxChars(pDX, text, static_cast<int>(sizeof block_->text) - 1);
  if (!pDX->m_bSaveAndValidate && block_ && block_->inserted)
    if (CDialogItem* insert = GetDlgItem(kNotesInsert)) insert->EnableWindow(FALSE);
}

// Also writes the member text to the edit field, so callers must bring text and the block's chosen
// note up to date first.
void QmNotesDialog::Refresh() {
  filled_ = false;
  UpdateData(FALSE);
}

void QmNotesDialog::OnInsert() {
  // One dialog run adds at most one note; the button is disabled for the same reason.
  if (!block_ || block_->inserted) return;
  NotesDataNew(world_, block_);
  // Taken from the block after the new note is made and before Refresh, which would otherwise show
  // the former note's text.
  text = block_->text;
  Refresh();
  GotoDlgCtrl(GetDlgItem(kNotesText));
}

void QmNotesDialog::OnNumber() {
  CDialogItem* list = GetDlgItem(kNotesNumber);
  if (!list || !block_) return;
  selected = list->GetCurSel();
  NotesDataSelect(world_, block_, selected);
  text = block_->text;
  // The field is set directly instead of through a load, so the list is not rebuilt while the user
  // is choosing in it.
  SetDlgItemText(kNotesText, text.c_str());
  GotoDlgCtrl(GetDlgItem(kNotesText));
}

// Stores the text as soon as the field loses the focus, so the note's line in the list follows it.
// Without a chosen note there is nowhere to store it.
void QmNotesDialog::OnLeaveText() {
  CDialogItem* list = GetDlgItem(kNotesNumber);
  if (!list || !block_ || list->GetCurSel() < 0) return;
  selected = list->GetCurSel();
  text = GetDlgItemText(kNotesText);
  NotesDataSetText(world_, block_, selected, text.c_str());
  // Refresh takes the choice from the block, so the index has to be there first.
  block_->selected = static_cast<uint32_t>(selected);
  Refresh();
}

BEGIN_MESSAGE_MAP(QmBookmarkDialog, QmHelpDialog)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kBookmarkList, OnChoose)
END_MESSAGE_MAP()

QmBookmarkDialog::QmBookmarkDialog(DocWorld* world, BookmarkData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kBookmarkTemplate, parent), world_(world), block_(block) {}

void QmBookmarkDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // The names go in once; later loads leave the list and its choice alone.
  if (!pDX->m_bSaveAndValidate && !filled_ && block_ && block_->names) {
    filled_ = true;
    if (CDialogItem* list = GetDlgItem(kBookmarkList)) {
      list->ResetContent();
      for (SListNode* n = SListFirst(block_->names); n; n = SListNext(n))
        list->AddString(reinterpret_cast<StringNode*>(n)->text);
    }
  }
  DDX_Text(pDX, kBookmarkName, name);
  DDV_MaxChars(pDX, name, static_cast<int>(sizeof block_->name) - 1);
  DDX_LBIndex(pDX, kBookmarkList, selected);
}

void QmBookmarkDialog::OnChoose() {
  CDialogItem* list = GetDlgItem(kBookmarkList);
  if (!list || !block_) return;
  selected = list->GetCurSel();
  // When no name is found for the index, what the user typed stays.
  if (const char* chosen = StringListItem(nullptr, block_->names, selected)) {
    name = chosen;
    SetDlgItemText(kBookmarkName, chosen);
  }
}

int32_t NotesCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  // These outlive the dialog and carry its result from the show step to the confirm step.
  std::string last_text;
  int last_index = -1;
  BlockDialogSteps steps;
  steps.get = [&](void** block) { return NotesDataGet(world, reinterpret_cast<NotesData**>(block)); };
  steps.show = [&](void* block) {
    auto* b = static_cast<NotesData*>(block);
    QmNotesDialog dialog(world, b);
    dialog.text = b->text;
    const int answer = static_cast<int>(dialog.DoModal());
    last_text = dialog.text;
    last_index = dialog.selected;
    return answer;
  };
  steps.confirm = [&](void* block, int answer) {
    auto* b = static_cast<NotesData*>(block);
    // The text is passed as an argument because a note may contain a percent sign. Text and choice
    // are stored whatever the answer; only OK goes on to apply them.
    std::snprintf(b->text, sizeof b->text, "%s", last_text.c_str());
    // With no note chosen, -1 becomes 4294967295 here.
    b->selected = static_cast<uint32_t>(last_index);
    NotesDataStore(world, b);
    if (answer == IDOK) NotesDataApply(world, b);
  };
  steps.release = [&](void* block) { NotesDataFree(world, static_cast<NotesData*>(block)); };
  // The steps refer to locals of this function, so they must not be kept beyond this call.
  return RunBlockDialog(world, steps);
}

int32_t InsertBookmarkCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  BlockDialogSteps steps;
  steps.get = [&](void** block) { return BookmarkDataGet(world, reinterpret_cast<BookmarkData**>(block)); };
  steps.show = [&](void* block) {
    auto* b = static_cast<BookmarkData*>(block);
    QmBookmarkDialog dialog(world, b);
    dialog.name = b->name;
    const int answer = static_cast<int>(dialog.DoModal());
    // Only OK writes the name back, and the confirm step also acts only on OK, so a cancelled name
    // is dropped with the dialog.
    if (answer == IDOK) std::snprintf(b->name, sizeof b->name, "%s", dialog.name.c_str());
    return answer;
  };
  steps.confirm = [&](void* block, int answer) {
    if (answer == IDOK) BookmarkDataApply(world, nullptr, static_cast<BookmarkData*>(block)->name);
  };
  steps.release = [&](void* block) { BookmarkDataFree(world, static_cast<BookmarkData*>(block)); };
  return RunBlockDialog(world, steps);
}

}  // namespace scrivane
