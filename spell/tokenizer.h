// The tokenizer: the host feeds a frame's text character by character into
// a TOKEN with QMSPELL_tokmake; once a token is complete QMSPELL_tokdesc
// describes its parts one at a time (a word, a misspelt word, a number, a
// date, punctuation around a word, a part of a joined word...) until it
// answers kTokDone. Words are checked by verification; the punctuation and
// number forms allowed come from the language's text environment.
#ifndef SPELL_TOKENIZER_H_
#define SPELL_TOKENIZER_H_

namespace qmspell {

// Answers of QMSPELL_tokmake.
inline constexpr int kTokTaken = 0, kTokComplete = 1, kTokNothing = 3;

// Description codes of QMSPELL_tokdesc.
enum TokenCode {
  kTokDone = 2,
  kTokError = 4,
  kTokRepeated = 5,
  kTokEndOfText = 6,
  kTokNumber = 7,
  kTokDate = 8,
  kTokTime = 9,
  kTokBadPunct = 10,
  kTokMisspelt = 11,
  kTokLowerAtStart = 12,
  kTokRoman = 13,
  kTokPunctBefore = 14,
  kTokPunctAfter = 15,
  kTokListLabel = 16,
  kTokFormsCut = 17,
  kTokLeading = 18,
  kTokCore = 19,
  kTokTrailing = 20,
  kTokBracketBoth = 21,
  kTokBracketWithout = 22,
  kTokBracketWith = 23,
  kTokPartCorrect = 24,
  kTokSlashPart = 25,
  kTokCompoundWord = 26,
  kTokRuleWord = 27,
  kTokSeparator = 28,
  kTokJoinedWord = 29,
  kTokElided = 30,
  kTokApostrophePart = 31,
  kTokAfterHyphen = 33,
  kTokHyphenated = 35,
  kTokEnglishApostrophe = 37,
  kTokApostropheNext = 39,
  kTokAfterJoined = 41,
  kTokMarkedFive = 43,
  kTokDigitsHyphens = 44
};

inline constexpr int kTokenBuffer = 80;    // raw, text, scratch and previous-word buffers
inline constexpr int kSkipByteMax = 31;    // a skip byte counts 1-31 host positions
inline constexpr int kTokenMaxSteps = 64;  // state changes of one description
inline constexpr int kTokenMaxDescriptions = 200;

// The word-added hook that QMSPELL_pusr_cshadd stores: told of every word
// the tokenizer verified that was found in a lexicon file or a user
// dictionary, by the separator rules, or not at all (folded word, flag,
// verification result). The word belongs to the library.
using TokWordAddedHook = void (*)(unsigned char* word, int flag, int result);

// True when text[0, n) is a Roman numeral of one case.
bool TokRomanNumeral(const unsigned char* text, int n);

}  // namespace qmspell

#endif  // SPELL_TOKENIZER_H_
