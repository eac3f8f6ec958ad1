// The Options sheet's blocks and the user-dictionary word list; see
// options_data.h.
#include "wordproc/dialogs/options_data.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/spell_glue.h"

namespace scrivane {
namespace {

// Null when the host supplies no app_prefs call; callers test for that, so without a preference
// block the settings still reach the document.
AppPrefs* Prefs() {
  const SpellHostCalls& host = SpellGetHostCalls();
  return host.app_prefs ? host.app_prefs() : nullptr;
}

void Touch() {
  if (auto* touch = SpellGetHostCalls().prefs_touch) touch();
}

void RefreshAll(int32_t change, DocRecord* doc) {
  if (auto* refresh = SpellGetHostCalls().refresh_views) refresh(change, doc);
}

// Turns a hide flag into a show flag and back; any nonzero value counts as set, so the result is
// exactly 0 or 1.
uint8_t Not(uint8_t flag) { return flag ? 0 : 1; }

// Searches kUnitCoreCodes for the core's unit: code 3 gives index 2. An unknown code gives index
// 0, which Apply would then store as the unit.
int16_t UnitIndexOfCore(intptr_t unit) {
  for (int i = 0; i < kUnitCount; ++i)
    if (kUnitCoreCodes[i] == unit) return static_cast<int16_t>(i);
  return 0;
}

}  // namespace

// The unit tables run in parallel, one position per unit: index 2 is Millimetres, core code 3,
// document code 5. Reordering one means reordering all three.
const char* const kUnitNames[kUnitCount] = {"Inches", "Centimetres", "Millimetres", "Points", "Picas"};
const uint8_t kUnitCoreCodes[kUnitCount] = {5, 4, 3, 1, 2};
const uint8_t kUnitDocumentCodes[kUnitCount] = {0, 1, 5, 3, 2};
const char* const kHandleNames[kHandleChoices] = {"Four Handles", "Eight Handles"};

// --- View ---------------------------------------------------------------------------------
//
// The three flags the sheet carries without showing live in the preference
// copies: flag2 the inverse of guide_flag, flag5 of third_guide, flag6 of the
// view flag bytes_r[7].

int32_t ViewOptionsDataGet(DocRecord* doc, ViewOptionsData** out) {
  if (!doc || !out || doc->dialog_blocks[kViewOptionsSlot]) return 1;
  auto* b = static_cast<ViewOptionsData*>(std::calloc(1, sizeof(ViewOptionsData)));
  if (!b) return 1;
  doc->dialog_blocks[kViewOptionsSlot] = b;
  b->hRuler = doc->horizontal_ruler ? 1 : 0;
  b->vRuler = doc->vertical_ruler ? 1 : 0;
  b->flag2 = Not(doc->prefs.guide_flag);
  b->showFrameGuides = Not(doc->frame_guides_hidden);
  b->showMarginGuides = Not(doc->margin_guides_hidden);
  b->flag5 = Not(doc->prefs.third_guide);
  b->flag6 = Not(doc->prefs.bytes_r[7]);
  const intptr_t flags = KROGetVariable(KROV_FLAGS);
  // The higher mode bit is tested first because mode 1 sets both: values 2 and 4 together give
  // mode 1, value 2 alone gives mode 2. Testing kFlagHandleMode1 first would read both as mode 2.
  b->handleMode = (flags & kFlagHandleMode2) ? 1 : (flags & kFlagHandleMode1) ? 2 : 0;
  b->eightHandles = (flags & kFlagEightHandles) ? 1 : 0;
  b->unitIndex = UnitIndexOfCore(KROGetVariable(KROV_NUMBERFORMAT));
  *out = b;
  return 0;
}

// Stores the whole block without asking what differs, then compares with the values saved at the
// top to decide on the refresh. Those must be read before the first assignment, or the comparison
// would find no change.
int32_t ViewOptionsDataApply(DocRecord* doc, ViewOptionsData* b) {
  if (!doc || !b) return 0;
  AppPrefs* prefs = Prefs();
  const uint8_t old_measure = doc->measure;
  const intptr_t old_flags = KROGetVariable(KROV_FLAGS);
  const uint8_t old_frames = doc->frame_guides_hidden;
  const uint8_t old_margins = doc->margin_guides_hidden;

  // The hide flags: 1 hides.
  doc->frame_guides_hidden = doc->prefs.frame_guides = Not(b->showFrameGuides);
  doc->margin_guides_hidden = doc->prefs.margin_guides = Not(b->showMarginGuides);
  doc->prefs.third_guide = Not(b->flag5);
  if (prefs) {
    prefs->frame_guides = doc->frame_guides_hidden;
    prefs->margin_guides = doc->margin_guides_hidden;
    prefs->third_guide = doc->prefs.third_guide;
  }
  Touch();

  // Clears the three handle bits and keeps the rest of the variable. With old flags 9, mode 2 and
  // eight handles, the value goes from 9 to 8, then 10, then 11.
  intptr_t flags = old_flags & ~kFlagHandleBits;
  if (b->handleMode == 1) flags |= kFlagHandleMode1 | kFlagHandleMode2;
  if (b->handleMode == 2) flags |= kFlagHandleMode1;
  KROSetVariable(KROV_FLAGS, flags);
  if (b->eightHandles) flags |= kFlagEightHandles;
  KROSetVariable(KROV_FLAGS, flags);

  // An index outside the tables falls back to 0, so Inches is stored and neither table is read out
  // of bounds. Index 1 stores document code 1 and core code 4.
  const int index = b->unitIndex >= 0 && b->unitIndex < kUnitCount ? b->unitIndex : 0;
  doc->measure = doc->prefs.measure = kUnitDocumentCodes[index];
  KROSetVariable(KROV_NUMBERFORMAT, kUnitCoreCodes[index]);
  if (prefs) prefs->measure = doc->measure;

  doc->horizontal_ruler = doc->prefs.horizontal_ruler = b->hRuler ? 1 : 0;
  doc->vertical_ruler = doc->prefs.vertical_ruler = b->vRuler ? 1 : 0;
  doc->prefs.guide_flag = Not(b->flag2);
  doc->prefs.bytes_r[7] = Not(b->flag6);
  if (prefs) {
    prefs->horizontal_ruler = doc->horizontal_ruler;
    prefs->vertical_ruler = doc->vertical_ruler;
    prefs->guide_flag = doc->prefs.guide_flag;
    prefs->bytes_r[7] = doc->prefs.bytes_r[7];
  }
  Touch();

  // The rulers are not part of this test: a change to them alone is already stored above, but
  // returns without a refresh or a counted change.
  if (doc->measure == old_measure && flags == old_flags && doc->frame_guides_hidden == old_frames &&
      doc->margin_guides_hidden == old_margins)
    return 0;
  doc->ruler_unit = doc->measure;
  if (auto* invalidate = DocumentSettingsGetServices().invalidate_view) invalidate(doc);
  RefreshAll(kRefreshView, doc);
  if (doc->world) ReportChange(doc->world);
  return 0;
}

// Goes by the slot and ignores the passed pointer, so a repeated call finds null and does nothing.
// Clearing the slot is what lets the next Get succeed.
int32_t ViewOptionsDataFree(DocRecord* doc, ViewOptionsData*) {
  if (!doc || !doc->dialog_blocks[kViewOptionsSlot]) return 0;
  std::free(doc->dialog_blocks[kViewOptionsSlot]);
  doc->dialog_blocks[kViewOptionsSlot] = nullptr;
  return 0;
}

// --- Spelling -----------------------------------------------------------------------------

int32_t SpellOptionsDataGet(DocRecord* doc, SpellOptionsData** out) {
  if (!doc || !out || doc->dialog_blocks[kSpellOptionsSlot]) return 1;
  SList* words = &SpellDoc(doc)->user_words;
  // Remembered so that the failure path below gives back the lexicons only if they were taken.
  const bool taken = SpellLexiconsAcquire(doc) != 0;
  if (taken) UserDictionaryLoadList(doc);
  auto* b = static_cast<SpellOptionsData*>(std::calloc(1, sizeof(SpellOptionsData)));
  if (!b) {
    UserDictionaryListClear(doc);
    if (taken) SpellLexiconsRelease(doc);
    return 1;
  }
  doc->dialog_blocks[kSpellOptionsSlot] = b;
  // The block points at the document's own list and holds no copy, so edits through it take effect
  // at once, before any Apply.
  b->words = words;
  std::memcpy(b->setName1, doc->prefs.spelling_text1, sizeof b->setName1);
  std::memcpy(b->setName2, doc->prefs.spelling_text2, sizeof b->setName2);
  // The copies take whole arrays, so a name that fills all 256 bytes would have no terminator
  // without this; it loses its last character.
  b->setName1[kSpellSetNameSize - 1] = b->setName2[kSpellSetNameSize - 1] = 0;
  b->spellAsYouType = doc->spell_as_you_type ? 1 : 0;
  *out = b;
  return 0;
}

int32_t SpellOptionsDataApply(DocRecord* doc, SpellOptionsData* b) {
  if (!doc || !b) return 0;
  auto* home = static_cast<SpellOptionsData*>(doc->dialog_blocks[kSpellOptionsSlot]);
  if (home && home != b) {
    home->words = b->words;
    std::memcpy(home->setName1, b->setName1, sizeof home->setName1);
    std::memcpy(home->setName2, b->setName2, sizeof home->setName2);
  }
  const uint8_t on = b->spellAsYouType ? 1 : 0;
  std::memcpy(doc->prefs.spelling_text1, b->setName1, sizeof doc->prefs.spelling_text1);
  std::memcpy(doc->prefs.spelling_text2, b->setName2, sizeof doc->prefs.spelling_text2);
  doc->spell_as_you_type = doc->prefs.spell_as_you_type = on;
  if (AppPrefs* prefs = Prefs()) {
    std::memcpy(prefs->spelling_text1, b->setName1, sizeof prefs->spelling_text1);
    std::memcpy(prefs->spelling_text2, b->setName2, sizeof prefs->spelling_text2);
    prefs->spell_as_you_type = on;
    prefs->bytes_r[9] = SpellDoc(doc)->make_suggestions;
  }
  Touch();
  if (doc->world) ReportChange(doc->world);
  return 0;
}

int32_t SpellOptionsDataFree(DocRecord* doc, SpellOptionsData*) {
  if (!doc || !doc->dialog_blocks[kSpellOptionsSlot]) return 0;
  std::free(doc->dialog_blocks[kSpellOptionsSlot]);
  doc->dialog_blocks[kSpellOptionsSlot] = nullptr;
  UserDictionaryListClear(doc);
  SpellLexiconsRelease(doc);
  // Reads the switch as Apply left it: when on, the lexicons open for checking while typing; when
  // off, they close if a speller is still there.
  if (doc->spell_as_you_type)
    SpellLexiconsOpen(doc);
  else if (doc->speller)
    SpellLexiconsClose(doc);
  RefreshAll(kRefreshSpelling, doc);
  return 0;
}

// --- The word list ------------------------------------------------------------------------

StringNode* UserWordAdd(DocRecord* doc, SList* list, const char* word) {
  if (!doc || !list || !word) return nullptr;
  // One byte more than the limit and zero-filled, so the text stays terminated: a 60-character
  // word keeps its first 50.
  char text[kUserWordChars + 1] = {};
  std::memcpy(text, word, strnlen(word, kUserWordChars));
  if (text[0] == '\0') return nullptr;
  // The dictionary keeps one entry per word whatever its letter case, so
  // the list does too: the word it held goes first.
  int32_t index = 0;
  for (SListNode* n = list->head ? SListFirst(list) : nullptr; n; n = SListNext(n), ++index)
    if (strcasecmp(reinterpret_cast<StringNode*>(n)->text, text) == 0) {
      // Adding "paris" to a list with "Paris" removes the old item first, from the open dictionary
      // too. The loop must stop here, as the removal frees the node n points to.
      UserWordRemove(doc, list, index);
      break;
    }
  if (doc->speller) UserDictionaryAddWord(doc, text, 0);
  StringNode* node = StringNodeNew(text);
  if (node) SListAddSort(list, node, &StringNodeCompareNoCase);
  return node;
}

int32_t UserWordRemove(DocRecord* doc, SList* list, int32_t index) {
  if (!doc || !list || index < 0) return 0;
  auto* node = static_cast<StringNode*>(SListFindNumber(list, index));
  if (!node) return 0;
  if (doc->speller) UserDictionaryAddWord(doc, node->text, 1);
  // By now the dictionary has had its use of the text, and the node leaves the list before its
  // text and block are freed.
  SListRemove(node);
  void* text = node->text;
  if (text) _MemFree(&text);
  void* block = node;
  _MemDelete(&block, sizeof(StringNode));
  return 0;
}

}  // namespace scrivane
