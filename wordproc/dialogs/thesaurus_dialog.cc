/*
 * Runs the modal thesaurus dialog over one ThesaurusData block. ThesaurusCommand gets the block,
 * shows the dialog, replaces the selection on IDOK and frees the block. The handlers set word or a
 * meaning and go through LookUp, which writes the block, runs the look-up and copies the result
 * back into the members; choosing a synonym with a single click skips this step. Load then shows
 * the members and lists, so refresh has to be set before it.
 */
#include "wordproc/dialogs/thesaurus_dialog.h"

#include <cstdio>

#include "platform/ui/combo_box.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/librarian.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/spell_glue.h"

namespace scrivane {

using kro::ui::CDialogItem;

namespace {

void Fill(CDialogItem* box, SList* list) {
  if (!box) return;
  box->ResetContent();
  for (SListNode* n = list ? SListFirst(list) : nullptr; n; n = SListNext(n))
    box->AddString(reinterpret_cast<StringNode*>(n)->text);
}

}  // namespace

BEGIN_MESSAGE_MAP(QmThesaurusDialog, QmHelpDialog)
ON_COMMAND(kThesLookUp, OnLookUp)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kThesMeanings, OnMeaning)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kThesSynonyms, OnSynonym)
ON_CONTROL(kro::ui::LBN_DBLCLK, kThesSynonyms, OnSynonymDouble)
ON_CBN_SELCHANGE(kThesWord, OnHistory)
END_MESSAGE_MAP()

QmThesaurusDialog::QmThesaurusDialog(DocWorld* world, ThesaurusData* block)
    : QmHelpDialog(kThesaurusTemplate, nullptr), world_(world), block_(block) {
  // OnInitDialog's look-up copies word back over the block's word, so word has to start out equal
  // to it.
  if (block_) word = block_->word;
}

BOOL QmThesaurusDialog::OnInitDialog() {
  const BOOL answer = QmHelpDialog::OnInitDialog();
  LookUp(1, true);
  refresh = 0;
  Load();
  return answer;
}

void QmThesaurusDialog::Load() {
  // The word box's list is the history; the lists a look-up rebuilt follow it.
  Fill(GetDlgItem(kThesWord), block_->history);
  // A chosen meaning (1) keeps the meaning list, since the word is the same; a chosen synonym (3)
  // keeps both lists, as no look-up was made.
  if (refresh != 3) {
    if (refresh != 1) Fill(GetDlgItem(kThesMeanings), block_->meanings);
    Fill(GetDlgItem(kThesSynonyms), block_->synonyms);
  }
  // Runs after the filling, so that the selected rows exist when their indexes are set.
  UpdateData(FALSE);
}

void QmThesaurusDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  DDX_Text(pDX, kThesWord, word);
  // The box takes what the library's word buffer holds.
  if (pDX->m_bSaveAndValidate && word.size() > static_cast<size_t>(kThesaurusWordMax))
    word.resize(kThesaurusWordMax);
  DDX_LBIndex(pDX, kThesMeanings, meaning_index);
  DDX_LBIndex(pDX, kThesSynonyms, synonym_index);
  if (!pDX->m_bSaveAndValidate) SetDlgItemText(kThesInfo, info.c_str());
}

// With take_word false the block's last looked-up word is used, even if the word box shows a
// chosen synonym by then.
void QmThesaurusDialog::LookUp(int32_t meaning, bool take_word) {
  DocRecord* doc = world_ ? world_->owner : nullptr;
  SpellBusy(doc, true);
  if (take_word) std::snprintf(block_->word, sizeof block_->word, "%s", word.c_str());
  block_->meaning = static_cast<uint16_t>(meaning);
  ThesaurusDataApply(world_, block_);
  ThesaurusDataLookup(world_, block_->word, block_);
  block_->meaning = static_cast<uint16_t>(meaning);
  // Two texts of at most 127 characters, ": " and the final null make 257 bytes, within the 260
  // here.
  char line[2 * kThesaurusText + 4] = {};
  if (block_->word[0]) std::snprintf(line, sizeof line, "%s: %s", block_->word, block_->info);
  info = line;
  word = block_->word;
  meaning_index = meaning - 1;
  synonym_index = -1;
  SpellBusy(doc, false);
}

void QmThesaurusDialog::OnLookUp() {
  UpdateData(TRUE);
  ThesaurusHistoryAdd(world_->owner, block_->history, word.c_str());
  LookUp(1, true);
  refresh = 0;
  Load();
}

void QmThesaurusDialog::OnMeaning() {
  UpdateData(TRUE);
  if (meaning_index < 0) return;
  // Rows count from 0 and meanings from 1: row 2 looks up meaning 3.
  LookUp(meaning_index + 1, false);
  refresh = 1;
  Load();
}

void QmThesaurusDialog::OnHistory() {
  CDialogItem* box = GetDlgItem(kThesWord);
  if (!box || box->GetCurSel() < 0) return;
  word = box->GetText(box->GetCurSel());
  LookUp(1, true);
  refresh = 2;
  Load();
}

// Only the word box and the history change; block_->word stays, so a meaning picked next still
// belongs to the word looked up before.
void QmThesaurusDialog::OnSynonym() {
  UpdateData(TRUE);
  const char* text = StringListItem(nullptr, block_->synonyms, synonym_index);
  if (!text) return;
  word = text;
  ThesaurusHistoryAdd(world_->owner, block_->history, text);
  const int kept = synonym_index;
  refresh = 3;
  Load();
  synonym_index = kept;
  if (CDialogItem* list = GetDlgItem(kThesSynonyms)) list->SetCurSel(kept);
}

void QmThesaurusDialog::OnSynonymDouble() {
  UpdateData(TRUE);
  // The text is copied into word before LookUp refills the list it comes from.
  if (const char* text = StringListItem(nullptr, block_->synonyms, synonym_index)) word = text;
  LookUp(1, true);
  refresh = 0;
  Load();
}

// When the user had selected nothing, ThesaurusDataGet selected the word at the caret, so that
// word is what gets replaced.
void ThesaurusCommand(DocRecord* doc) {
  if (!doc || !doc->world) return;
  TimerHold hold(doc);
  ThesaurusData* block = nullptr;
  if (ThesaurusDataGet(doc->world, &block) != 0) return;
  QmThesaurusDialog dialog(doc->world, block);
  if (dialog.DoModal() == IDOK) {
    char word[kThesaurusText];
    std::snprintf(word, sizeof word, "%s", dialog.word.c_str());
    TextReplaceSelection(doc->world, word);
  }
  ThesaurusDataFree(doc->world, block);
}

}  // namespace scrivane
