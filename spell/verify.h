// Word verification: whether a word is spelled correctly in the active
// language, given the word sources on the search path.
//
// The state of the last verification (typed copy, per-part status bytes,
// case flags, folded word, matched source and flag) stays readable until the
// next one: the tokenizer copies the status bytes into its marks, and the
// language rules for words with separators work on the typed copy.
#ifndef SPELL_VERIFY_H_
#define SPELL_VERIFY_H_

#include <cstdint>

#include "spell/limits.h"

namespace qmspell {

// Result bits of verification (the low byte is the entry flag that fitted,
// bits 8-11 the kind of the source that held the word).
inline constexpr int kFoundSeparators = 1024;  // words-with-separators rule
inline constexpr int kFoundAccentVariant = 4096;
inline constexpr int kFoundSecondWalk = 8192;
inline constexpr int kFoundCompound = 16384;
inline constexpr int kLookupSecondWalk = 32;  // SpellLookup kinds: allow the second walk
inline constexpr int kLookupAll = 47;         // every source kind, second walk allowed

// Status byte values: per position of the typed copy, position 0 the whole word.
inline constexpr uint8_t kStatusFound = 1;
inline constexpr uint8_t kStatusBeforeApostrophe = 2;
inline constexpr uint8_t kStatusJoiner = 3;
inline constexpr uint8_t kStatusWrong = 128;

inline constexpr int kVerifyWord = 32;  // typed copy and folded word, with the zero
// The same for a language that writes compounds as one word: its compounds
// may run longer than any lexicon word, and the compound analysis takes them.
inline constexpr int kVerifyLongWord = 64;

struct VerifyState {
  uint8_t typed[kVerifyLongWord];   // the word as passed
  uint8_t status[kVerifyLongWord];  // status bytes
  uint8_t folded[kMaxFoldedOutput];
  int folded_len;
  int case_flags;  // 0 when the word could not be folded
  int usage_mask;
  int matched_source;  // identifier of the last source that held the word, or -1
  int matched_flag;
  int class_byte;  // class byte of the lexicon entry matched, 0 for none
};

VerifyState& SpellVerifyState();

// The size, zero included, of the longest word verification folds in the
// active language: kVerifyLongWord for a compounding language, else kVerifyWord.
int SpellVerifyLimit();

// Folds `word` into the verification state and clears the status bytes;
// 1, or 0 (case flags 0) when the word cannot be folded.
int SpellWordPrepare(const uint8_t* word);

// Walks the search path for the folded word of the verification state;
// `kinds` is a mask of source kinds plus kLookupSecondWalk. The result as
// QMSPELL_isword gives it, 0 when no source accepts the word.
int SpellLookup(int kinds);

// Services for the words-with-separators rules, over the typed copy.
// Checks the part starting at `start` (zero-ended in the typed copy): 0 when
// it is a word, 1 (status bit 128) when not.
int SpellCheckPart(int start);
// Checks the part from `start` to the apostrophe at `apostrophe`, asking
// `rule` (given the text after the apostrophe) for the verdict: bit 1 marks
// the part wrong, bit 2 the apostrophe. Returns the rule's answer.
int SpellCheckBeforeApostrophe(int start, int apostrophe, int (*rule)(const uint8_t* after));
// Steps to the hyphen-separated part starting at `start`: cuts the typed
// copy at the next hyphen (whose status becomes 3) and returns its position,
// or the end of the word when none follows.
int SpellNextHyphenPart(int start);

}  // namespace qmspell

#endif  // SPELL_VERIFY_H_
