// Language selection: making a loaded language the active one and filling
// the rule slots through which the language-neutral code reaches the rules
// that differ between languages.
#ifndef SPELL_LANGUAGE_SELECT_H_
#define SPELL_LANGUAGE_SELECT_H_

#include <cstdint>

#include "spell/spell_state.h"

namespace qmspell {

// Language codes.
enum Language {
  kEnglish = 1,
  kGerman,
  kFrench,
  kSpanish,
  kItalian,
  kBritish,
  kSwedish,
  kDanish,
  kNorwegian,
  kDutch,
  kPortuguese,
  kBrazilian,
  kCanadianFrench,
  kSwissGerman,
  kNynorsk,
  kFinnish
};

// Makes language `code` active: 0, or -1 (102 at 70 when its data is not
// loaded, after which the block cache is released again; the active
// language and slots then stay as they were). -1 without an error for a code
// outside 1-16.
int SpellSelectLanguage(int code);

// The rule slots of the active language. Before any language was selected
// every slot holds the return-0 routine (and the tables null).
RuleSlots& SpellRules();

// The compound table that the compounding languages' setters write into.
CompoundTable& SpellCompoundTable();

// Slot 0, the case-compatibility matrix: whether a dictionary entry stored
// with `entry_flags` fits a word typed with `word_flags`. A flag value
// outside 1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 20 records 102 at 71 and does not fit.
bool SpellCaseFits(int word_flags, int entry_flags);

// True for the languages whose compound analysis runs the second walk:
// German, Swedish, Danish, Norwegian, Dutch, Swiss German, Nynorsk, Finnish.
bool SpellCompoundingLanguage(int code);

// Shared routines of the language rules.

// Suffix matcher: `table` is a null-ended array of entries, each `data`
// bytes followed by a suffix written backwards, in ascending order of those
// reversed suffixes. Entries are compared with the end of `word`, last
// letter first; the scan stops at the first entry that sorts after the
// word's end or that would cover the whole word. The index of the first
// (kSuffixFirst) or the last (kSuffixLongest) complete match, or -1.
enum SuffixMode { kSuffixFirst, kSuffixLongest };
int SpellSuffixMatch(const uint8_t* word, const uint8_t* const* table, int data, SuffixMode mode);

// List lookup: folds `word` (the typed form that folding appends to an
// irregular word is cut off) and searches the null-ended, ascending array
// of entries (`data` bytes, then a zero-ended word) for it. The entry's
// index, or -1 (also when the word cannot be folded).
int SpellListLookup(const uint8_t* const* list, int data, const uint8_t* word);

}  // namespace qmspell

#endif  // SPELL_LANGUAGE_SELECT_H_
