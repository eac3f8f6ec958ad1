/*
 * Runs the tab settings dialog over a TabsData block. The constructor copies the block's values
 * into the fields, and the data exchange moves those to and from the controls. Edits to tab stops
 * go straight into the block's item list, from which the list box is rebuilt, while the default
 * distance and the fill reach the block only in ApplyTabs. List box rows follow the item order, so
 * a row index serves as an item index too. filling_ marks text set by the code, so that it isn't
 * taken for typing.
 */
#include "wordproc/dialogs/tabs_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/units.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

std::string Formatted(int32_t value) {
  char text[kTabsFieldChars + 1];
  // A value that can't be formatted gives an empty string.
  if (KROFormatUnits(text, value, sizeof text, 0) != 0) return {};
  return text;
}

int32_t Parsed(const std::string& text) {
  int32_t value = 0;
  // The parser's result is ignored; value starts at 0, so text that leaves it unset reads as 0.
  KROParseUnits(text.c_str(), &value, 0, nullptr);
  return value;
}

}  // namespace

BEGIN_MESSAGE_MAP(QmTabsDialog, QmHelpDialog)
ON_COMMAND(kTabsNew, OnNew)
ON_COMMAND(kTabsDelete, OnDelete)
ON_COMMAND(kTabsDeleteAll, OnDeleteAll)
ON_COMMAND(kTabsApply, OnApply)
ON_COMMAND_RANGE(kTabsKindFirst, kTabsKindLast, OnKind)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kTabsList, OnSelectionChange)
ON_CONTROL(kro::ui::EN_CHANGE, kTabsPosition, OnPositionChange)
ON_CONTROL(kEditKillFocus, kTabsPosition, OnLeavePosition)
ON_CONTROL(kEditKillFocus, kTabsDefault, OnLeaveDefault)
END_MESSAGE_MAP()

QmTabsDialog::QmTabsDialog(DocWorld* world, TabsData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kTabsTemplate, parent), world_(world), block_(block) {
  FormatPosition();
}

void QmTabsDialog::FormatPosition() {
  if (!block_) return;
  default_distance = Formatted(block_->default_distance);
  position = Formatted(block_->position);
  kind = block_->kind;
  // The fill may occupy its whole array without a terminator, so the array's size bounds the
  // length.
  fill.assign(block_->fill, strnlen(block_->fill, sizeof block_->fill));
  if (fill.size() > static_cast<size_t>(kTabsFillChars)) fill.resize(kTabsFillChars);
}

BOOL QmTabsDialog::OnInitDialog() {
  // Text put into the position field during initialisation must not reach OnPositionChange as an
  // edit.
  filling_ = true;
  const BOOL answer = QmHelpDialog::OnInitDialog();
  filling_ = false;
  return answer;
}

void QmTabsDialog::ReloadList() {
  CDialogItem* list = GetDlgItem(kTabsList);
  if (!list || !block_ || !block_->items) return;
  // Emptying the list box drops its selection, so callers select a row again after a reload.
  list->ResetContent();
  for (SListNode* n = SListFirst(block_->items); n; n = SListNext(n))
    list->AddString(reinterpret_cast<TabItem*>(n)->text);
}

void QmTabsDialog::EnableEditing(bool on) {
  for (int id : {kTabsDelete, kTabsPosition, kTabsFill})
    if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(on);
  CDialogItem* list = GetDlgItem(kTabsList);
  // Delete All depends on the list having rows as well, so it stays usable when nothing is
  // selected.
  if (CDialogItem* all = GetDlgItem(kTabsDeleteAll)) all->EnableWindow(on || (list && list->GetCount() > 0));
}

void QmTabsDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // The rows must exist before DDX_LBIndex can select one of them.
  if (!pDX->m_bSaveAndValidate) ReloadList();
  DDX_LBIndex(pDX, kTabsList, selected);
  DDX_Radio(pDX, kTabsKindFirst, kind);
  DDX_Text(pDX, kTabsPosition, position);
  DDV_MaxChars(pDX, position, kTabsFieldChars);
  DDX_Text(pDX, kTabsFill, fill);
  DDV_MaxChars(pDX, fill, kTabsFillChars);
  DDX_Text(pDX, kTabsDefault, default_distance);
  DDV_MaxChars(pDX, default_distance, kTabsFieldChars);
  if (pDX->m_bSaveAndValidate) return;
  EnableEditing(selected >= 0);
  if (block_ && block_->mode == kTabsModeStyle)
    if (CDialogItem* apply = GetDlgItem(kTabsApply)) apply->EnableWindow(FALSE);
}

void QmTabsDialog::OnNew() {
  if (!block_) return;
  block_->position = Parsed(GetDlgItemText(kTabsPosition));
  const int checked = GetCheckedRadioButton(kTabsKindFirst, kTabsKindLast);
  // The radio ids are consecutive: 1046 checked gives kind 2, and no checked button gives 0.
  block_->kind = static_cast<uint16_t>(checked ? checked - kTabsKindFirst : 0);
  TabItem* item = TabItemAdd(world_, block_->items, block_->position, block_->kind);
  if (!item) return;
  ReloadList();
  // The new item's row is looked up, not assumed to be last. Node numbers start at 1 and rows at
  // 0, so node 3 is row 2.
  selected = SListNodeNumber(block_->items, item) - 1;
  if (CDialogItem* list = GetDlgItem(kTabsList)) list->SetCurSel(selected);
  EnableEditing(true);
  GotoDlgCtrl(GetDlgItem(kTabsPosition));
}

void QmTabsDialog::OnDelete() {
  CDialogItem* list = GetDlgItem(kTabsList);
  if (!list || !block_) return;
  const int index = list->GetCurSel();
  if (index < 0) return;
  TabItemRemove(world_, block_->items, index);
  ReloadList();
  const int count = list->GetCount();
  // The selection stays on the same row, or moves to the new last one: deleting row 2 of three
  // leaves two rows and selects row 1. An emptied list gives -1.
  selected = count == 0 ? -1 : std::min(index, count - 1);
  list->SetCurSel(selected);
  // OnSelectionChange only ever enables the controls, so disabling them has to happen here.
  if (selected < 0) EnableEditing(false);
  OnSelectionChange();
}

void QmTabsDialog::OnDeleteAll() {
  if (!block_) return;
  TabItemsFree(block_->items);
  ReloadList();
  selected = -1;
  if (CDialogItem* list = GetDlgItem(kTabsList)) list->SetCurSel(-1);
  for (int id : {kTabsDelete, kTabsDeleteAll, kTabsPosition, kTabsFill})
    if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(FALSE);
}

void QmTabsDialog::OnSelectionChange() {
  CDialogItem* list = GetDlgItem(kTabsList);
  if (!list || !block_) return;
  selected = list->GetCurSel();
  // Setting the position text below raises EN_CHANGE; without the flag, OnPositionChange would
  // remove the selected stop and add it again from its formatted text.
  filling_ = true;
  if (selected < 0) {
    block_->position = 0;
    block_->kind = kTabLeft;
  } else {
    selected = std::min(selected, list->GetCount() - 1);
    TabItemGet(world_, block_, selected, &block_->position, &block_->kind);
    list->SetCurSel(selected);
    EnableEditing(true);
  }
  SetDlgItemText(kTabsPosition, Formatted(block_->position).c_str());
  CheckRadioButton(kTabsKindFirst, kTabsKindLast, kTabsKindFirst + block_->kind);
  filling_ = false;
}

void QmTabsDialog::OnKind(UINT id) {
  CDialogItem* list = GetDlgItem(kTabsList);
  if (!list || !block_) return;
  const int index = list->GetCurSel();
  kind = static_cast<int>(id) - kTabsKindFirst;
  // With no stop selected, the choice is only remembered in kind.
  if (index < 0) return;
  int32_t at = 0;
  uint16_t old_kind = 0;
  // The position comes from the item and not from the field, so formatting can't shift a stop
  // whose kind alone changes.
  TabItemGet(world_, block_, index, &at, &old_kind);
  TabItemRemove(world_, block_->items, index);
  TabItem* item = TabItemAdd(world_, block_->items, at, static_cast<uint16_t>(kind));
  ReloadList();
  selected = item ? SListNodeNumber(block_->items, item) - 1 : -1;
  list->SetCurSel(selected);
}

void QmTabsDialog::OnPositionChange() {
  if (filling_ || !block_) return;
  CDialogItem* list = GetDlgItem(kTabsList);
  if (!list) return;
  const int index = list->GetCurSel();
  if (index < 0) return;
  int32_t at = 0;
  uint16_t old_kind = 0;
  TabItemGet(world_, block_, index, &at, &old_kind);
  TabItemRemove(world_, block_->items, index);
  // Only an edited position is read back from its text.
  block_->position = Parsed(GetDlgItemText(kTabsPosition));
  TabItem* item = TabItemAdd(world_, block_->items, block_->position, old_kind);
  ReloadList();
  // The new position can put the stop on another row, so the selection follows the item. The
  // field's text is left as typed until focus leaves it.
  selected = item ? SListNodeNumber(block_->items, item) - 1 : -1;
  list->SetCurSel(selected);
}

void QmTabsDialog::Reformat(int id) {
  filling_ = true;
  // Parsing and formatting again turns the typed text into its standard form; filling_ keeps this
  // from counting as another edit.
  SetDlgItemText(id, Formatted(Parsed(GetDlgItemText(id))).c_str());
  filling_ = false;
}

int32_t QmTabsDialog::ApplyTabs() {
  if (!block_) return 1;
  // The undo side must hear of the change before the block is stored and applied. Style mode skips
  // this.
  if (run && block_->mode != kTabsModeStyle) run->Applying();
  block_->default_distance = Parsed(default_distance);
  // A radio group with nothing checked exchanges as -1, which the clamp turns into 0.
  block_->kind = static_cast<uint16_t>(std::clamp(kind, 0, 3));
  std::snprintf(block_->fill, sizeof block_->fill, "%s", fill.c_str());
  TabsDataStore(world_, block_);
  return TabsDataApply(world_, block_);
}

void QmTabsDialog::OnApply() {
  if (!UpdateData(TRUE)) return;
  ApplyTabs();
}

int32_t TabsFormatDialog(DocRecord* doc) {
  DocWorld* world = doc ? doc->world : nullptr;
  TabsData* block = nullptr;
  if (const int32_t got = TabsDataGet(world, &block, kTabsModeParagraph)) return got;
  FormatDialogRun run(world, kUndoKindTabs);
  int answer = IDCANCEL;
  {
    // The inner scope ends the dialog and then the timer hold before the run is finished. The
    // dialog keeps a bare pointer to the block, so the block is freed only afterwards, through
    // Finish.
    TimerHold hold(doc);
    QmTabsDialog dialog(world, block);
    dialog.run = &run;
    answer = dialog.DoModal();
    if (answer == IDOK) dialog.ApplyTabs();
  }
  run.Finish(answer, [&] { TabsDataFree(world, block); });
  return 0;
}

}  // namespace scrivane
