// French rules (French and Canadian French) and the accent-folding pair that
// French and Spanish share: elided articles and pronouns (l', qu', jusqu'),
// inverted verb and pronoun (vend-il, a-t-il), capitals typed without their
// accents, and the repair of accented capitals in offered words.
#ifndef SPELL_RULES_FRENCH_H_
#define SPELL_RULES_FRENCH_H_

#include <cstdint>

#include "spell/spell_state.h"

namespace qmspell {

// Puts the French rules into the slots of French or Canadian French; false,
// and nothing changed, for another language.
bool FrenchFillColumn(int code, RuleSlots* slots);

// Slot 2 of French and Spanish: nonzero when a capitalised word (or one in
// capitals) holds an unaccented letter that may bear an accent.
int AccentTest(const uint8_t* folded);
// Slot 1 of French and Spanish: the sought encoded word against the visited
// one with accents of capitals folded; sets the found-loosely mark.
int AccentCompare(const uint8_t* sought, const uint8_t* visited);

// Slot 6: moves an elided prefix (l', qu', jusqu') of the word to correct
// into the suggestion prefix and notes its elision class.
int FrenchSetup();
// Shared with the Italian set-up: moves the first `cut` bytes of the word to
// correct to the end of the suggestion prefix.
struct SuggestSetup;
void MovePrefix(SuggestSetup& setup, int cut);

// Slot 3: 8192 (one part), 16384 (several hyphen-separated parts) or 0.
int FrenchSeparators();
// Slot 11: nonzero when the elided prefix of class `elision_class` may
// stand before `word` (a leading double quote is skipped).
int FrenchElisionTest(const uint8_t* word, int elision_class);
// Slot 7 of French and Italian: keeps a candidate of kind 1 or 2 that the
// elision test allows after the noted elision class.
int ElisionFilter(const uint8_t* word, int flag, int class_byte);

// Replaces accented capitals (other than C cedilla) in the null-ended list
// by their base letters, unless French is not current or the looked-up word
// is not in lower case and holds such a capital itself. Changes in place.
void FrenchCaseRepair(const uint8_t* word, int flags, uint8_t** list);

}  // namespace qmspell

#endif  // SPELL_RULES_FRENCH_H_
