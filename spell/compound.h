// Compound rules of the Germanic languages and Finnish: compound analysis
// (rule slot 4) over the lexicon file the search is visiting, the nine-entry
// compound table (slot 9), hyphenated words (slot 3) and the Dutch loose
// comparison of accented words (slots 1 and 2).
//
// The analysis splits the folded word into lexicon words of at least three
// letters with the language's linking elements between them. Every position
// of the word is expanded at most once (a position from which no split ends
// is remembered as dead), so the work is bounded by the word's 31 positions
// times the prefix lengths tried at each.
#ifndef SPELL_COMPOUND_H_
#define SPELL_COMPOUND_H_

#include <cstdint>

#include "spell/spell_state.h"

namespace qmspell {

// Puts the compound rules of language `code` into the slots and writes its
// entries of the compound table (the Danish, Norwegian, Nynorsk, Swedish
// and Finnish setters write entries 1, 2, 6, 7 and 8 only). False, and
// nothing changed, for a language without compounds.
bool GermanicFillColumn(int code, RuleSlots* slots, CompoundTable* table);

// Slot 4: the flag of the lexicon entry that completes a split of the
// verification state's folded word, or 0.
int CompoundAnalyse(QmLex* lex);

// Slot 3: 16384 when every hyphen-separated part of the typed word is a
// word, else 0; marks the status bytes of the parts.
int GermanicSeparators();

// Slots 1 and 2 of Dutch.
int DutchLooseCompare(const uint8_t* sought, const uint8_t* visited);
int DutchLoosePass(const uint8_t* folded);

}  // namespace qmspell

#endif  // SPELL_COMPOUND_H_
