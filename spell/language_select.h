// Language selection: making a loaded language the active one and filling
// the rule slots through which the language-neutral code reaches the rules
// that differ between languages.
#ifndef SPELL_LANGUAGE_SELECT_H_
#define SPELL_LANGUAGE_SELECT_H_

#include "spell/spell_state.h"

namespace qmspell {

// Language codes.
enum Language {
  kEnglish = 1, kGerman, kFrench, kSpanish, kItalian, kBritish, kSwedish, kDanish,
  kNorwegian, kDutch, kPortuguese, kBrazilian, kCanadianFrench, kSwissGerman, kNynorsk, kFinnish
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

}  // namespace qmspell

#endif  // SPELL_LANGUAGE_SELECT_H_
