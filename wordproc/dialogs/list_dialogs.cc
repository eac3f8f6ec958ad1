/*
 * Shows the Insert List Entry and Create List dialogs and carries their fields to and from the
 * blocks. Each command fills a BlockDialogSteps and hands it to RunBlockDialog: get makes the
 * block, show copies it into a dialog and copies the fields back on OK, confirm applies the block,
 * release frees it. Handlers that change a field first read the controls with UpdateData(TRUE) and
 * finish with UpdateData(FALSE); without the first step, text typed since the last exchange would
 * be overwritten. Boxes are filled once on the first load, and again by handlers that may change
 * the names.
 */
#include "wordproc/dialogs/list_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "core/commands.h"
#include "core/events.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/string_list.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

void Copy(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// Names go in list order, so a row number is the index the block functions take. The selection is
// set last because it needs the rows. A null list or a null head leaves the box empty.
void FillBox(kro::ui::CDialog* dialog, int id, SList* names, int selection) {
  CDialogItem* box = dialog->GetDlgItem(id);
  if (!box) return;
  box->ResetContent();
  for (SListNode* n = names && names->head ? SListFirst(names) : nullptr; n; n = SListNext(n))
    box->AddString(reinterpret_cast<StringNode*>(n)->text);
  box->SetCurSel(selection);
}

// A level typed into a box of the Create List dialog: 0 to 7.
int LevelOf(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capped at 1000 so a long row of digits cannot overflow. Reading stops at the first other
    // character: 12x becomes 12 and then 7, while -3 and an empty text become 0.
    value = std::min(value * 10 + (c - '0'), 1000);
  }
  return std::clamp(value, 0, kListLevelLast);
}

}  // namespace

BEGIN_MESSAGE_MAP(QmListEntryDialog, QmHelpDialog)
ON_CONTROL(kro::ui::EN_CHANGE, kListEntryListName, OnTextChange)
ON_CONTROL(kro::ui::EN_CHANGE, kListEntryText, OnTextChange)
ON_CONTROL(kEditKillFocus, kListEntryListName, OnListNameLeave)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kListEntryLists, OnListChosen)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kListEntryEntries, OnEntryChosen)
END_MESSAGE_MAP()

QmListEntryDialog::QmListEntryDialog(DocWorld* world, ListEntryData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kListEntryTemplate, parent), world_(world), block_(block) {}

void QmListEntryDialog::FillLists() {
  if (!block_) return;
  FillBox(this, kListEntryLists, block_->list_names, chosen_list);
  FillBox(this, kListEntryEntries, block_->entry_names, chosen_entry);
}

void QmListEntryDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  if (!pDX->m_bSaveAndValidate && !filled_) {
    filled_ = true;
    FillLists();
  }
  DDX_Text(pDX, kListEntryLevel, level);
  DDX_Text(pDX, kListEntryListName, list_name);
  DDV_MaxChars(pDX, list_name, kEntryTextBytes - 1);
  DDX_Text(pDX, kListEntryText, entry_text);
  DDV_MaxChars(pDX, entry_text, kEntryTextBytes - 1);
  if (!pDX->m_bSaveAndValidate)
    if (CDialogItem* insert = GetDlgItem(kListEntryInsert))
      insert->EnableWindow(!list_name.empty() && !entry_text.empty());
}

// Asks the controls and not list_name and entry_text, which are out of date until the next
// UpdateData.
void QmListEntryDialog::OnTextChange() {
  if (CDialogItem* insert = GetDlgItem(kListEntryInsert))
    insert->EnableWindow(!GetDlgItemText(kListEntryListName).empty() &&
                         !GetDlgItemText(kListEntryText).empty());
}

void QmListEntryDialog::OnListChosen() {
  UpdateData(TRUE);
  CDialogItem* box = GetDlgItem(kListEntryLists);
  chosen_list = box ? box->GetCurSel() : -1;
  if (!block_ || ListEntryDataSelectList(world_, block_, chosen_list) != 0) return;
  list_name = block_->list_name;
  // The 0 shown here becomes 1 in the command if OK is pressed with it. The entry selection is
  // dropped because its rows now belong to another list.
  level = 0;
  chosen_entry = -1;
  FillLists();
  UpdateData(FALSE);
}

void QmListEntryDialog::OnEntryChosen() {
  UpdateData(TRUE);
  CDialogItem* box = GetDlgItem(kListEntryEntries);
  chosen_entry = box ? box->GetCurSel() : -1;
  if (!block_ || ListEntryDataSelectEntry(world_, block_, chosen_entry) != 0) return;
  level = block_->level;
  entry_text.clear();
  UpdateData(FALSE);
}

// Leaving the name field makes a list of that name, so entries can be inserted into it; a known,
// reserved or empty name makes none. The boxes are refilled whatever the answer, since
// ListEntryDataNewList rebuilds the names even when it finds no free number.
void QmListEntryDialog::OnListNameLeave() {
  UpdateData(TRUE);
  if (!block_) return;
  ListEntryDataNewList(world_, block_->list_names, list_name.c_str());
  FillLists();
  UpdateData(FALSE);
}

BEGIN_MESSAGE_MAP(QmCreateListDialog, QmHelpDialog)
ON_COMMAND(kCreateListNumbers, OnNumbers)
ON_COMMAND(kCreateListAllLevels, OnAllLevels)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kCreateListLists, OnListChosen)
ON_CONTROL(kEditKillFocus, kCreateListFirst, OnLevelLeave)
ON_CONTROL(kEditKillFocus, kCreateListLast, OnLevelLeave)
END_MESSAGE_MAP()

QmCreateListDialog::QmCreateListDialog(CreateListData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kCreateListTemplate, parent), block_(block) {}

void QmCreateListDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  if (!pDX->m_bSaveAndValidate && !filled_ && block_) {
    filled_ = true;
    FillBox(this, kCreateListTitleStyle, block_->title_styles, title_style);
    FillBox(this, kCreateListEntryStyle, block_->entry_styles, entry_style);
    FillBox(this, kCreateListLists, block_->list_names, chosen_list);
  }
  DDX_CBIndex(pDX, kCreateListTitleStyle, title_style);
  DDX_CBIndex(pDX, kCreateListEntryStyle, entry_style);
  DDX_LBIndex(pDX, kCreateListLists, chosen_list);
  DDX_Check(pDX, kCreateListNumbers, page_numbers);
  DDX_Check(pDX, kCreateListLastOnly, last_level_only);
  DDX_Text(pDX, kCreateListTitle, title);
  DDV_MaxChars(pDX, title, kEntryTextBytes - 1);
  DDX_Text(pDX, kCreateListPrefix, sub_prefix);
  DDV_MaxChars(pDX, sub_prefix, kEntryTextBytes - 1);
  // Button 0 of the group is all levels, and 1 the typed range that OnLevelLeave selects.
  DDX_Radio(pDX, kCreateListAllLevels, level_range);
  // The levels pass through text, so that LevelOf can bring whatever is typed into 0 to 7 instead
  // of the exchange reading a number itself.
  std::string first_text = std::to_string(first_level), last_text = std::to_string(last_level);
  DDX_Text(pDX, kCreateListFirst, first_text);
  DDX_Text(pDX, kCreateListLast, last_text);
  if (pDX->m_bSaveAndValidate) {
    first_level = LevelOf(first_text);
    last_level = LevelOf(last_text);
  } else if (CDialogItem* only = GetDlgItem(kCreateListLastOnly)) {
    only->EnableWindow(page_numbers != 0);
  }
}

// Changes no member itself: the first call reads the check box and the second lets DoDataExchange
// enable or disable the last-level-only box by it.
void QmCreateListDialog::OnNumbers() {
  UpdateData(TRUE);
  UpdateData(FALSE);
}

// The chosen list's name replaces the title, typed text included; when no name is found the title
// becomes empty.
void QmCreateListDialog::OnListChosen() {
  UpdateData(TRUE);
  const char* name = block_ ? StringListItem(nullptr, block_->list_names, chosen_list) : nullptr;
  title = name ? name : "";
  UpdateData(FALSE);
}

void QmCreateListDialog::OnAllLevels() {
  UpdateData(TRUE);
  first_level = 0;
  last_level = block_ ? block_->all_levels_shown : 0;
  UpdateData(FALSE);
}

// Leaving a level field selects the range button, and the second exchange shows the level as
// LevelOf kept it: 12 reads 7 afterwards.
void QmCreateListDialog::OnLevelLeave() {
  UpdateData(TRUE);
  level_range = 1;
  UpdateData(FALSE);
}

int32_t InsertListEntryCommandMsgFunc(void* self, int32_t message, void*, intptr_t) {
  if (message != KROMsgCommandExecute) return 0;
  auto* world = static_cast<DocWorld*>(self);
  BlockDialogSteps steps;
  steps.get = [world](void** block) {
    ListEntryData* data = nullptr;
    const int32_t got = ListEntryDataGet(world, &data);
    *block = data;
    return got;
  };
  steps.show = [world](void* block) {
    auto* data = static_cast<ListEntryData*>(block);
    QmListEntryDialog dialog(world, data);
    dialog.list_name = data->list_name;
    dialog.entry_text = data->entry_text;
    dialog.level = data->level;
    const int answer = dialog.DoModal();
    if (answer == IDOK) {
      Copy(data->list_name, sizeof data->list_name, dialog.list_name);
      Copy(data->entry_text, sizeof data->entry_text, dialog.entry_text);
      // Lifts the 0 left by OnListChosen, or a negative number, to 1; ListEntryInsert sets the
      // upper limit of 255.
      data->level = std::max(dialog.level, kListLevelMin);
    }
    return answer;
  };
  steps.confirm = [world](void* block, int answer) {
    if (answer != IDOK) return;
    auto* data = static_cast<ListEntryData*>(block);
    // data is the block that get took, so Set finds it live and has nothing to copy.
    ListEntryDataSet(world, data);
    ListEntryDataApply(world, data);
  };
  steps.release = [world](void* block) { ListEntryDataFree(world, static_cast<ListEntryData*>(block)); };
  return RunBlockDialog(world, steps);
}

int32_t CreateListCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  // Events only ask TextCommandState for an answer and show no dialog.
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  BlockDialogSteps steps;
  steps.get = [world](void** block) {
    CreateListData* data = nullptr;
    const int32_t got = CreateListDataGet(world, &data);
    *block = data;
    return got;
  };
  steps.show = [](void* block) {
    auto* data = static_cast<CreateListData*>(block);
    QmCreateListDialog dialog(data);
    dialog.chosen_list = data->chosen_list;
    // The title starts as the chosen list's name and not as data->title; the block begins zeroed,
    // so row 0 is the one chosen at first.
    const char* name = StringListItem(nullptr, data->list_names, data->chosen_list);
    dialog.title = name ? name : "";
    dialog.sub_prefix = data->sub_prefix;
    dialog.level_range = data->level_range;
    dialog.first_level = data->first_level;
    dialog.last_level = data->last_level;
    dialog.page_numbers = data->page_numbers;
    dialog.last_level_only = data->last_level_only;
    dialog.title_style = dialog.entry_style = 0;
    const int answer = dialog.DoModal();
    if (answer == IDOK) {
      data->chosen_list = static_cast<int16_t>(dialog.chosen_list);
      Copy(data->title, sizeof data->title, dialog.title);
      Copy(data->sub_prefix, sizeof data->sub_prefix, dialog.sub_prefix);
      data->level_range = static_cast<int16_t>(dialog.level_range);
      data->first_level = dialog.first_level;
      data->last_level = dialog.last_level;
      data->page_numbers = dialog.page_numbers ? 1 : 0;
      data->last_level_only = dialog.last_level_only ? 1 : 0;
      // A box without a selection gives -1, which is stored as 0, the first style.
      data->title_style = std::max(dialog.title_style, 0);
      data->entry_style = std::max(dialog.entry_style, 0);
    }
    return answer;
  };
  steps.confirm = [world](void* block, int answer) {
    if (answer != IDOK) return;
    auto* data = static_cast<CreateListData*>(block);
    CreateListDataSet(world, data);
    CreateListDataApply(world, data);
  };
  steps.release = [world](void* block) { CreateListDataFree(world, static_cast<CreateListData*>(block)); };
  return RunBlockDialog(world, steps);
}

}  // namespace scrivane
