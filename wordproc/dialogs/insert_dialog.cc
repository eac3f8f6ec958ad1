/*
 * Builds the list of things that can be inserted, shows it in a modeless dialog and carries out
 * the chosen entry on a document's text story. InsertDataGet hands out the one program-wide block,
 * whose list the dialog copies into its list box. On OK the dialog destroys itself first and then
 * calls InsertDataApply with the list position. The block goes back through InsertDataFree as the
 * window is destroyed; until then a further InsertDataGet fails. InsertSetProducts decides whether
 * the two product entries are listed and act.
 */
#include "wordproc/dialogs/insert_dialog.h"

#include <new>

#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/merge_field_dialogs.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/text/text_fields.h"

namespace scrivane {
namespace {

// The entries' catalogue texts, in list order.
constexpr uint32_t kEntryTexts[] = {6, 7, 8, 9, 10, 12, 11, 13, 423, 425, 426};
constexpr uint32_t kLedgerlyText = 424, kFiscaloText = 422;

InsertData* g_block = nullptr;
SList g_list;
bool g_ledgerly = false, g_fiscalo = false;

}  // namespace

void InsertSetProducts(bool ledgerly, bool fiscalo) {
  g_ledgerly = ledgerly;
  g_fiscalo = fiscalo;
}

int32_t InsertDataGet(DocWorld* world, InsertData** out) {
  if (out) *out = nullptr;
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story || !out || g_block) return 1;
  story->current_frame = frame;
  auto* block = new (std::nothrow) InsertData{};
  if (!block) return 1;
  // Static storage starts zeroed, so a null head means the list was never set up; SListNew has to
  // run once before nodes are freed or appended.
  if (!g_list.head) SListNew(&g_list);
  SListFreeNodes(&g_list);
  // The order has to stay that of InsertEntry, because OnOK passes the list position on as the
  // action's index: position 2 is kInsertPageNumber.
  for (uint32_t text : kEntryTexts) StringListAppend(&g_list, DialogProgramText(text));
  if (g_ledgerly) StringListAppend(&g_list, DialogProgramText(kLedgerlyText));
  if (g_fiscalo) StringListAppend(&g_list, DialogProgramText(kFiscaloText));
  block->list = &g_list;
  g_block = block;
  *out = block;
  return 0;
}

int32_t InsertDataApply(DocWorld* world, int32_t index) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  switch (index) {
    case kInsertPageBreak:
      TextInsertPageBreak(story);
      break;
    case kInsertColumnBreak:
      TextInsertColumnBreak(story);
      break;
    case kInsertPageNumber:
      FieldInsertPageNumber(story);
      break;
    case kInsertPageCount:
      FieldInsertPageCount(story);
      break;
    case kInsertCurrentDate:
      FieldInsertDate(nullptr, story, frame, 0);
      break;
    case kInsertUpdatingDate:
      FieldInsertUpdatingDate(story, frame);
      break;
    case kInsertCurrentTime:
      FieldInsertTime(nullptr, story, frame, 0);
      break;
    case kInsertUpdatingTime:
      FieldInsertUpdatingTime(story, frame);
      break;
    case kInsertMergeFields:
      InsertMergeFields(story, frame);
      break;
    case kInsertOrganiserFields:
      InsertOrganiserMergeFields(story, frame);
      break;
    case kInsertOrganiserAddress:
      InsertOrganiserAddress(story, frame);
      break;
    case kInsertLedgerlyFields:
      if (g_ledgerly) InsertLedgerlyMergeFields(story, frame);
      break;
    case kInsertFiscaloFields:
      if (g_fiscalo) InsertFiscaloMergeFields(story, frame);
      break;
    default:
      break;
  }
  // Also reached for an index without a case, such as 99.
  ReportChange(world);
  return 0;
}

int32_t InsertDataFree(DocWorld*, InsertData* block) {
  // The nodes belong to the block that is out, so freeing some other block leaves the list alone.
  // Clearing g_block lets the next InsertDataGet succeed.
  if (block && block == g_block) {
    SListFreeNodes(&g_list);
    g_block = nullptr;
  }
  delete block;
  return 0;
}

QmInsertDialog::QmInsertDialog(AppRecord* app, InsertData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kInsertTemplate, parent), app_(app), block_(block) {}

BOOL QmInsertDialog::OnInitDialog() {
  const BOOL answer = QmHelpDialog::OnInitDialog();
  if (kro::ui::CDialogItem* list = GetDlgItem(kInsertList)) {
    list->ResetContent();
    if (block_ && block_->list)
      for (SListNode* n = SListFirst(block_->list); n; n = SListNext(n))
        list->AddString(reinterpret_cast<StringNode*>(n)->text);
  }
  return answer;
}

// Nulling block_ makes a second call harmless, and the slot is cleared only while it still points
// at this dialog.
void QmInsertDialog::Release() {
  if (block_) InsertDataFree(nullptr, block_);
  block_ = nullptr;
  if (app_ && app_->insert_dialog == this) app_->insert_dialog = nullptr;
}

void QmInsertDialog::OnOK() {
  kro::ui::CDialogItem* list = GetDlgItem(kInsertList);
  selected = list ? list->GetCurSel() : -1;
  if (selected < 0) return;
  // Copied out of the object, like app below, because DestroyWindow leads to PostNcDestroy, which
  // deletes this; no member may be touched afterwards.
  const int32_t index = selected;
  AppRecord* app = app_;
  // The dialog closes first; the entry goes to the remembered document.
  DestroyWindow();
  DocRecord* doc = app ? app->dialog_record : nullptr;
  if (doc && doc->world) InsertDataApply(doc->world, index);
}

void QmInsertDialog::OnCancel() { DestroyWindow(); }

void QmInsertDialog::PostNcDestroy() {
  Release();
  delete this;
}

}  // namespace scrivane
