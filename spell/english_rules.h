// The English and British rules of the rule table: words with separators
// (possessives and hyphenated compounds, checked part by part).
#ifndef SPELL_ENGLISH_RULES_H_
#define SPELL_ENGLISH_RULES_H_

namespace qmspell {

// Rule slot 3 over the verification state's typed copy: 8192 when the one
// part is correct, 16384 when all of several are, 0 when any check failed
// (the failing parts and apostrophes get status bit 128).
int EnglishSeparators();

}  // namespace qmspell

#endif  // SPELL_ENGLISH_RULES_H_
