/*
 * Shows the two index dialogs and runs the commands that open them. Each command hands
 * RunBlockDialog four steps: get a block, show the dialog on it, confirm, and release. The show
 * step copies the block into the dialog's members and, after OK only, back again; DoDataExchange
 * moves those members to and from the controls. Lists and combos are filled during the first
 * exchange towards the screen, and the notification handlers keep the sub-entry fields enabled or
 * disabled to match the texts.
 */
#include "wordproc/dialogs/index_dialogs.h"

#include <cstdio>

#include "core/commands.h"
#include "core/events.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/string_list.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

// Cuts a text that is too long for the field and always terminates it.
void Copy(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

void FillCombo(kro::ui::CDialog* dialog, int id, SList* names, int selection) {
  CDialogItem* combo = dialog->GetDlgItem(id);
  if (!combo) return;
  combo->ResetContent();
  for (SListNode* n = names && names->head ? SListFirst(names) : nullptr; n; n = SListNext(n))
    combo->AddString(reinterpret_cast<StringNode*>(n)->text);
  // The selection comes after the strings, since an index means nothing to a combo that is still
  // empty.
  combo->SetCurSel(selection);
}

}  // namespace

BEGIN_MESSAGE_MAP(QmIndexEntryDialog, QmHelpDialog)
ON_CONTROL(kro::ui::EN_CHANGE, kIndexEntryMain, OnMainChange)
ON_CONTROL(kro::ui::EN_CHANGE, kIndexEntryFirst, OnFirstChange)
ON_CONTROL(kEditKillFocus, kIndexEntryFirst, OnFirstLeave)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kIndexEntryList, OnLinePicked)
END_MESSAGE_MAP()

QmIndexEntryDialog::QmIndexEntryDialog(DocWorld* world, IndexEntryData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kIndexEntryTemplate, parent), world_(world), block_(block) {}

void QmIndexEntryDialog::Enable(int id, bool on) {
  if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(on);
}

void QmIndexEntryDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // Runs on the first exchange towards the screen only. OnLinePicked calls UpdateData(FALSE)
  // again, and without the flag that would refill the list, losing its selection, and disable the
  // sub-entry fields.
  if (!pDX->m_bSaveAndValidate && !filled_) {
    filled_ = true;
    if (CDialogItem* list = GetDlgItem(kIndexEntryList)) {
      list->ResetContent();
      for (SListNode* n = block_ && block_->lines ? SListFirst(block_->lines) : nullptr; n; n = SListNext(n))
        list->AddString(reinterpret_cast<IndexEntryLine*>(n)->display);
    }
    // Disabled before the texts are written below, so that a change notice from the main field can
    // enable the first sub-entry again.
    Enable(kIndexEntryFirst, false);
    Enable(kIndexEntrySecond, false);
  }
  DDX_Text(pDX, kIndexEntryMain, main);
  DDV_MaxChars(pDX, main, kEntryTextChars);
  DDX_Text(pDX, kIndexEntryFirst, first);
  DDV_MaxChars(pDX, first, kEntryTextChars);
  DDX_Text(pDX, kIndexEntrySecond, second);
  DDV_MaxChars(pDX, second, kEntryTextChars);
  DDX_Check(pDX, kIndexEntryIncludeAll, include_all);
  DDX_Check(pDX, kIndexEntryExclude, exclude);
}

void QmIndexEntryDialog::OnMainChange() {
  // This only ever enables: emptying the main text later leaves the first sub-entry field as it
  // is.
  if (!GetDlgItemText(kIndexEntryMain).empty()) Enable(kIndexEntryFirst, true);
}

void QmIndexEntryDialog::OnFirstChange() {
  // The second sub-entry follows the first in both directions, since it has no meaning without
  // one.
  Enable(kIndexEntrySecond, !GetDlgItemText(kIndexEntryFirst).empty());
}

void QmIndexEntryDialog::OnFirstLeave() {
  if (GetDlgItemText(kIndexEntryFirst).empty()) Enable(kIndexEntrySecond, false);
}

void QmIndexEntryDialog::OnLinePicked() {
  // Reads the controls into the members first. The UpdateData(FALSE) below writes all of them
  // back, and would otherwise undo check box changes made since the last exchange.
  UpdateData(TRUE);
  CDialogItem* list = GetDlgItem(kIndexEntryList);
  selected = list ? list->GetCurSel() : -1;
  char texts[3][kEntryTextBytes] = {};
  int32_t focus = 0;
  // With no line selected the index is -1, which IndexEntryDataPickLine refuses, so the fields
  // keep their texts.
  if (!block_ ||
      IndexEntryDataPickLine(world_, block_->lines, selected, texts[0], texts[1], texts[2], &focus) != 0)
    return;
  main = texts[0];
  first = texts[1];
  second = texts[2];
  Enable(kIndexEntryFirst, true);
  UpdateData(FALSE);
  // The value tells the level of the picked line. For a main entry (2) the opening text is now in
  // the first sub-entry, for a first sub-entry (3) in the second, and the focus goes to that
  // field. This follows UpdateData because a change notice from the first field could enable the
  // second one, which a main entry line must leave disabled.
  switch (focus) {
    case 2:
      Enable(kIndexEntrySecond, false);
      GotoDlgCtrl(GetDlgItem(kIndexEntryFirst));
      break;
    case 3:
      Enable(kIndexEntrySecond, true);
      GotoDlgCtrl(GetDlgItem(kIndexEntrySecond));
      break;
    default:
      Enable(kIndexEntrySecond, true);
      GotoDlgCtrl(GetDlgItem(kIndexEntryMain));
      break;
  }
}

QmCreateIndexDialog::QmCreateIndexDialog(CreateIndexData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kCreateIndexTemplate, parent), block_(block) {}

void QmCreateIndexDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  if (!pDX->m_bSaveAndValidate && !filled_ && block_) {
    filled_ = true;
    // The combos need their strings before DDX_CBIndex below selects by index.
    FillCombo(this, kCreateIndexEntryStyle, block_->entry_styles, entry_style);
    FillCombo(this, kCreateIndexHeadingStyle, block_->heading_styles, heading_style);
    FillCombo(this, kCreateIndexTitleStyle, block_->title_styles, title_style);
  }
  DDX_CBIndex(pDX, kCreateIndexEntryStyle, entry_style);
  DDX_CBIndex(pDX, kCreateIndexHeadingStyle, heading_style);
  DDX_CBIndex(pDX, kCreateIndexTitleStyle, title_style);
  DDX_Check(pDX, kCreateIndexHeadings, letter_headings);
  DDX_Check(pDX, kCreateIndexRanges, page_ranges);
  DDX_Text(pDX, kCreateIndexPrefix, number_prefix);
  DDV_MaxChars(pDX, number_prefix, kCreateIndexShortChars);
  DDX_Text(pDX, kCreateIndexSeparator, number_separator);
  DDV_MaxChars(pDX, number_separator, kCreateIndexShortChars);
  DDX_Text(pDX, kCreateIndexRangeSeparator, range_separator);
  DDV_MaxChars(pDX, range_separator, kCreateIndexShortChars);
  DDX_Text(pDX, kCreateIndexSubPrefix, sub_prefix);
  DDV_MaxChars(pDX, sub_prefix, kCreateIndexShortChars);
  DDX_Text(pDX, kCreateIndexTitle, title);
  DDV_MaxChars(pDX, title, kEntryTextChars);
}

int32_t InsertIndexEntryCommandMsgFunc(void* self, int32_t message, void*, intptr_t) {
  if (message != KROMsgCommandExecute) return 0;
  auto* world = static_cast<DocWorld*>(self);
  BlockDialogSteps steps;
  steps.get = [world](void** block) {
    // IndexEntryDataGet clears the pointer before it tests anything, so a refused block reaches
    // the caller as null.
    IndexEntryData* data = nullptr;
    const int32_t got = IndexEntryDataGet(world, &data);
    *block = data;
    return got;
  };
  steps.show = [world](void* block) {
    auto* data = static_cast<IndexEntryData*>(block);
    QmIndexEntryDialog dialog(world, data);
    dialog.main = data->main;
    dialog.first = data->first;
    dialog.second = data->second;
    dialog.include_all = data->include_all;
    dialog.exclude = data->exclude;
    const int answer = dialog.DoModal();
    // After any other answer the block keeps the values it was opened with.
    if (answer == IDOK) {
      Copy(data->main, sizeof data->main, dialog.main);
      Copy(data->first, sizeof data->first, dialog.first);
      Copy(data->second, sizeof data->second, dialog.second);
      data->include_all = dialog.include_all ? 1 : 0;
      data->exclude = dialog.exclude ? 1 : 0;
    }
    return answer;
  };
  steps.confirm = [world](void* block, int answer) {
    if (answer != IDOK) return;
    auto* data = static_cast<IndexEntryData*>(block);
    // The block is the live one, so this copies nothing; the insertion then works on the values
    // the show step stored.
    IndexEntryDataSet(world, data);
    IndexEntryDataApply(world, data);
  };
  steps.release = [world](void* block) { IndexEntryDataFree(world, static_cast<IndexEntryData*>(block)); };
  return RunBlockDialog(world, steps);
}

int32_t CreateIndexCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  // Unlike the entry command, this one also answers event messages, by passing them to
  // TextCommandState.
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  BlockDialogSteps steps;
  steps.get = [world](void** block) {
    CreateIndexData* data = nullptr;
    const int32_t got = CreateIndexDataGet(world, &data);
    *block = data;
    return got;
  };
  steps.show = [](void* block) {
    auto* data = static_cast<CreateIndexData*>(block);
    QmCreateIndexDialog dialog(data);
    dialog.title = data->title;
    dialog.range_separator = data->range_separator;
    dialog.number_prefix = data->number_prefix;
    dialog.number_separator = data->number_separator;
    dialog.sub_prefix = data->sub_prefix;
    dialog.letter_headings = data->letter_headings;
    dialog.page_ranges = data->page_ranges;
    // Each run starts with the first style name in all three combos.
    dialog.title_style = dialog.heading_style = dialog.entry_style = 0;
    const int answer = dialog.DoModal();
    if (answer == IDOK) {
      Copy(data->title, sizeof data->title, dialog.title);
      Copy(data->range_separator, sizeof data->range_separator, dialog.range_separator);
      Copy(data->number_prefix, sizeof data->number_prefix, dialog.number_prefix);
      Copy(data->number_separator, sizeof data->number_separator, dialog.number_separator);
      Copy(data->sub_prefix, sizeof data->sub_prefix, dialog.sub_prefix);
      data->letter_headings = dialog.letter_headings ? 1 : 0;
      data->page_ranges = dialog.page_ranges ? 1 : 0;
      // A combo without a selection gives -1, for instance when its list is empty; the block then
      // takes index 0.
      data->title_style = dialog.title_style < 0 ? 0 : dialog.title_style;
      data->heading_style = dialog.heading_style < 0 ? 0 : dialog.heading_style;
      data->entry_style = dialog.entry_style < 0 ? 0 : dialog.entry_style;
    }
    return answer;
  };
  steps.confirm = [world](void* block, int answer) {
    if (answer != IDOK) return;
    auto* data = static_cast<CreateIndexData*>(block);
    CreateIndexDataSet(world, data);
    CreateIndexDataApply(world, data);
  };
  // Gives back the style names along with the block, so it has to come after the confirm step,
  // which still uses the block.
  steps.release = [world](void* block) { CreateIndexDataFree(world, static_cast<CreateIndexData*>(block)); };
  return RunBlockDialog(world, steps);
}

}  // namespace scrivane
