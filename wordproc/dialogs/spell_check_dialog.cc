/*
 * Runs the modal spell dialog over one SpellCheckData block, which the command obtains first and
 * releases last. A button handler passes the block's word to an operation that acts on the text,
 * walks on and writes the next unknown word into the same buffer; Refresh then copies the block to
 * the controls. Edits and list picks go straight into the block, so Replace reads its text from
 * there and needs no saving exchange.
 */
#include "wordproc/dialogs/spell_check_dialog.h"

#include <cstdio>

#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/spell_glue.h"

namespace scrivane {

using kro::ui::CDialogItem;

BEGIN_MESSAGE_MAP(QmSpellCheckDialog, QmHelpDialog)
ON_COMMAND(kSpellIgnore, OnIgnore)
ON_COMMAND(kSpellIgnoreAll, OnIgnoreAll)
ON_COMMAND(kSpellReplace, OnReplace)
ON_COMMAND(kSpellReplaceAll, OnReplaceAll)
ON_COMMAND(kSpellLearn, OnLearn)
ON_COMMAND(kSpellMakeSuggestions, OnMakeSuggestions)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kSpellSuggestions, OnSuggestion)
ON_CONTROL(kro::ui::EN_CHANGE, kSpellReplaceWith, OnReplaceEdited)
END_MESSAGE_MAP()

QmSpellCheckDialog::QmSpellCheckDialog(DocWorld* world, SpellCheckData* block)
    : QmHelpDialog(kSpellCheckTemplate, nullptr), world_(world), block_(block) {}

void QmSpellCheckDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // Data only goes out to the controls, once per reset of filled_; later exchanges leave the list
  // and the typed text alone.
  if (pDX->m_bSaveAndValidate || filled_) return;
  if (CDialogItem* list = GetDlgItem(kSpellSuggestions)) {
    list->ResetContent();
    if (make_suggestions && block_ && block_->suggestions)
      for (SListNode* n = SListFirst(block_->suggestions); n; n = SListNext(n))
        list->AddString(reinterpret_cast<StringNode*>(n)->text);
  }
  DDX_Text(pDX, kSpellReplaceWith, replacement);
  DDX_Text(pDX, kSpellUnknown, unknown);
  DDX_Check(pDX, kSpellMakeSuggestions, make_suggestions);
  DDX_LBIndex(pDX, kSpellSuggestions, selected);
  filled_ = true;
}

// Leaves the replacement untouched when the list is empty, so callers first preset it to the word
// itself.
void QmSpellCheckDialog::TakeFirstSuggestion() {
  SpellCheckSuggest(world_, block_->suggestions, block_->word);
  if (const char* first = StringListItem(nullptr, block_->suggestions, 0))
    std::snprintf(block_->replacement, sizeof block_->replacement, "%s", first);
}

// Once the text is exhausted the word is empty, so the unknown field goes blank while the dialog
// stays open.
void QmSpellCheckDialog::Refresh() {
  unknown = block_->word;
  std::snprintf(block_->replacement, sizeof block_->replacement, "%s", block_->word);
  make_suggestions = block_->make_suggestions;
  if (make_suggestions) TakeFirstSuggestion();
  replacement = block_->replacement;
  selected = -1;
  // Must precede UpdateData, or DoDataExchange returns early and the old word stays on screen.
  filled_ = false;
  UpdateData(FALSE);
}

void QmSpellCheckDialog::OnIgnore() {
  SpellCheckIgnore(world_, kIgnoreOnce, block_->word);
  Refresh();
}
void QmSpellCheckDialog::OnIgnoreAll() {
  SpellCheckIgnore(world_, kIgnoreAll, block_->word);
  Refresh();
}
void QmSpellCheckDialog::OnReplace() {
  SpellCheckReplace(world_, kReplaceOnce, block_->word, block_->replacement);
  Refresh();
}
void QmSpellCheckDialog::OnReplaceAll() {
  // The pair is remembered and matched without regard to case: after "teh" to "the", a later "Teh"
  // also becomes "the" without a stop here.
  SpellCheckReplace(world_, kReplaceAll, block_->word, block_->replacement);
  Refresh();
}
void QmSpellCheckDialog::OnLearn() {
  SpellCheckLearn(world_, block_->word);
  Refresh();
}

void QmSpellCheckDialog::OnMakeSuggestions() {
  CDialogItem* box = GetDlgItem(kSpellMakeSuggestions);
  block_->make_suggestions = static_cast<uint8_t>(box && box->GetCheck() == 1 ? 1 : 0);
  make_suggestions = block_->make_suggestions;
  // Toggling the box drops a typed replacement in favour of the word or its first suggestion.
  std::snprintf(block_->replacement, sizeof block_->replacement, "%s", block_->word);
  if (make_suggestions) TakeFirstSuggestion();
  replacement = block_->replacement;
  unknown = block_->word;
  selected = -1;
  filled_ = false;
  UpdateData(FALSE);
}

void QmSpellCheckDialog::OnSuggestion() {
  CDialogItem* list = GetDlgItem(kSpellSuggestions);
  if (!list) return;
  selected = list->GetCurSel();
  if (selected < 0) return;
  const char* text = StringListItem(nullptr, block_->suggestions, selected);
  std::snprintf(block_->replacement, sizeof block_->replacement, "%s", text ? text : block_->word);
  replacement = block_->replacement;
  // Sets this one field directly; a full exchange would rebuild the list.
  SetDlgItemText(kSpellReplaceWith, block_->replacement);
}

void QmSpellCheckDialog::OnReplaceEdited() {
  // The field holds at most what the block keeps (127 characters).
  std::string text = GetDlgItemText(kSpellReplaceWith);
  // With the 128-byte buffer, 200 bytes of text are cut to 127, leaving room for the terminating
  // zero.
  if (text.size() >= sizeof block_->replacement) text.resize(sizeof block_->replacement - 1);
  std::snprintf(block_->replacement, sizeof block_->replacement, "%s", text.c_str());
  replacement = text;
}

void SpellCheckCommand(DocRecord* doc) {
  if (!doc || !doc->world) return;
  TimerHold hold(doc);
  SpellCheckData* block = nullptr;
  // Also fails when no unknown word is found; there is then no block to free.
  if (SpellCheckDataGet(doc->world, &block) != 0) return;
  QmSpellCheckDialog dialog(doc->world, block);
  dialog.unknown = block->word;
  dialog.make_suggestions = block->make_suggestions;
  const char* first = block->make_suggestions ? StringListItem(nullptr, block->suggestions, 0) : nullptr;
  std::snprintf(block->replacement, sizeof block->replacement, "%s", first ? first : block->word);
  dialog.replacement = block->replacement;
  // Done has id 2, the value of IDCANCEL, so leaving that way stores the suggestions setting.
  if (dialog.DoModal() == IDCANCEL) SpellCheckDataApply(doc->world, block);
  // Until this runs the story keeps its block, and another Get on it is refused.
  SpellCheckDataFree(doc->world, block);
}

}  // namespace scrivane
