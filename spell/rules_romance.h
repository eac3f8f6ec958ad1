// Clitic rules of Italian, Spanish and Portuguese (Brazilian shares the
// Portuguese ones): pronouns attached to verbs (dammelo, parlarne, dámelo,
// dá-lo-ei) found through the class byte that the lexicon stores with verb
// forms, Italian elided articles (dell'acqua), and the Portuguese veto of
// forms that only occur with a pronoun.
//
// A class byte is 128 + the attribute class; a per-language bitmap says,
// for each class, which pronoun endings (by number) it takes.
#ifndef SPELL_RULES_ROMANCE_H_
#define SPELL_RULES_ROMANCE_H_

#include <cstdint>

#include "spell/spell_state.h"

namespace qmspell {

// Puts the rules of Italian, Spanish, Portuguese or Brazilian into the
// slots; false, and nothing changed, for another language.
bool RomanceFillColumn(int code, RuleSlots* slots);

// Slot 4 of each language: the case flag of the lexicon entry that
// completes the analysis of the verification state's folded word, or 0.
int ItalianEnclitics(QmLex* lex);
int SpanishEnclitics(QmLex* lex);
int PortugueseClitics(QmLex* lex);

// Slot 3 of Italian (8192, 16384 or 0) and of Spanish (always 0).
int ItalianSeparators();
int SpanishSeparators();

// Slot 11 of Italian: nonzero when a prefix of mask `mask` may be elided
// before `word`.
int ItalianElisionTest(const uint8_t* word, int mask);

// Slots 1 and 2 of Italian; the tokenizer sets the flag while it checks a
// word whose final apostrophe may stand for an accent.
int ItalianCompare(const uint8_t* sought, const uint8_t* visited);
void ItalianSetApostropheAccent(int on);

// Slot 6 of Italian: strips elided prefixes of the word to correct into
// the suggestion prefix and notes the last one's mask as the elision class.
int ItalianSetup();

// Slot 12 of Portuguese: nonzero for a class byte of class a, b or c.
int PortugueseVeto(int class_byte);

// Whether class `cls` (0 for a) of language `code` takes ending `ending`.
bool RomanceClassAllows(int code, int cls, int ending);

}  // namespace qmspell

#endif  // SPELL_RULES_ROMANCE_H_
