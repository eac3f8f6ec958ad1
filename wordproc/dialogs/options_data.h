// The program-wide settings of the Options sheet, exchanged as two blocks of
// the data-block protocol: ViewOptionsData (guides, object handles, the
// measuring unit) and SpellOptionsData (the user dictionary's words and the
// spelling set-up). Both live in the document record's dialog slots from
// Get to Free, one of each per document.
//
// Every setting is held twice: in the document record (with its copy of the
// preference block) and in the application's preference block, from which
// new documents start and which goes to the profile. Apply writes both and
// marks the preferences changed. Nothing here is undoable.
#ifndef WORDPROC_DIALOGS_OPTIONS_DATA_H_
#define WORDPROC_DIALOGS_OPTIONS_DATA_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/dialogs/string_list.h"

struct DocRecord;

namespace scrivane {

// The document record's dialog slots of the two blocks.
inline constexpr int kViewOptionsSlot = 9;
inline constexpr int kSpellOptionsSlot = 10;

// Refresh codes of AppRefreshAllViews: a view change, a spelling change.
inline constexpr int32_t kRefreshView = 110;
inline constexpr int32_t kRefreshSpelling = 112;

// Bits of core variable 8 (KROV_FLAGS) the View page sets: bit 0 eight
// handles on a selected object; bits 1 and 2 the handle mode.
inline constexpr intptr_t kFlagEightHandles = 1;
inline constexpr intptr_t kFlagHandleMode1 = 2;
inline constexpr intptr_t kFlagHandleMode2 = 4;
inline constexpr intptr_t kFlagHandleBits = 7;

// "Measurement &unit:" entries and "&Object selection:" entries.
inline constexpr int kUnitCount = 5;
extern const char* const kUnitNames[kUnitCount];
extern const uint8_t kUnitCoreCodes[kUnitCount];      // core unit (variable 2)
extern const uint8_t kUnitDocumentCodes[kUnitCount];  // the document's unit code ("CurrentMeasure")
inline constexpr int kHandleChoices = 2;
extern const char* const kHandleNames[kHandleChoices];

typedef struct ViewOptionsData {
  uint8_t hRuler;
  uint8_t vRuler;
  uint8_t flag2;             // display flags carried unchanged (inverses of hide flags)
  uint8_t showFrameGuides;   // "&Text frames"
  uint8_t showMarginGuides;  // "Text &margins"
  uint8_t flag5;
  uint8_t flag6;
  int16_t handleMode;    // 1 bit 2 set, 2 bit 1 set, else 0
  int16_t eightHandles;  // index in "&Object selection:"
  int16_t unitIndex;     // index in "Measurement &unit:"
} ViewOptionsData;

// The user dictionary's words and the spelling set-up names are at most
// this long; a user word at most kUserWordChars characters.
inline constexpr int kSpellSetNameSize = 256;
inline constexpr int kUserWordChars = 50;

typedef struct SpellOptionsData {
  SList* words;  // the document's user-dictionary words, sorted without regard to case
  char setName1[kSpellSetNameSize];
  char setName2[kSpellSetNameSize];
  uint8_t spellAsYouType;
} SpellOptionsData;

// Get: 0 and the block in *out; 1 when the document's block is out or
// memory ran out (then nothing is taken).
int32_t ViewOptionsDataGet(DocRecord* doc, ViewOptionsData** out);
// Applies the block (guides, handle bits, unit, rulers); when the unit, the
// handle bits or a guide changed, every view is refreshed and the document
// counts a change. 0.
int32_t ViewOptionsDataApply(DocRecord* doc, ViewOptionsData* block);
// Frees the document's block; 0, also when none is out.
int32_t ViewOptionsDataFree(DocRecord* doc, ViewOptionsData* block);

// Get: takes the speller's lexicons for the document and reads the user
// dictionary into the document's word list (when the lexicons cannot be
// had, the glue reports it and the list stays empty); 1 when a block is out,
// or memory ran out (then the list is emptied and the lexicons given back).
// The lexicons stay taken until Free.
int32_t SpellOptionsDataGet(DocRecord* doc, SpellOptionsData** out);
// The names and the check-as-you-type switch into the document and the
// preferences; the document counts a change. 0.
int32_t SpellOptionsDataApply(DocRecord* doc, SpellOptionsData* block);
// Frees the block, empties the list, gives the lexicons back, opens them
// again only for checking as one types, and refreshes every document's
// spelling settings. 0, also when no block was out.
int32_t SpellOptionsDataFree(DocRecord* doc, SpellOptionsData* block);

// Adds a copy of word (at most kUserWordChars characters) to the list in
// order without regard to case; while the document's lexicons are open it
// goes to the user dictionary first. A word the list already holds without
// regard to case takes that item's place. The new item, or null when memory
// runs out or the word is empty.
StringNode* UserWordAdd(DocRecord* doc, SList* list, const char* word);
// Removes the item at index from the list (and, while the lexicons are open,
// from the user dictionary); an index past the end does nothing. 0.
int32_t UserWordRemove(DocRecord* doc, SList* list, int32_t index);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_OPTIONS_DATA_H_
