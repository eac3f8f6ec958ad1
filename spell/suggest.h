// Suggestions: up to 16 correctly spelled words for a word that verification
// refused, from near misses in the core lexicon and from words of lexicon
// files and user dictionaries that share the word's sound key.
//
// The work of one call is bounded by counting: every core word compared and
// every sound-key entry visited spends units of a fixed budget, and the scan
// stops when it runs out, so a word gives the same suggestions on every
// machine and no word, however long or odd, takes long.
#ifndef SPELL_SUGGEST_H_
#define SPELL_SUGGEST_H_

#include <cstdint>

namespace qmspell {

inline constexpr int kSuggestSlots = 16;
inline constexpr int kSuggestWordMax = 32;   // a candidate with its zero
inline constexpr int kSuggestShowMax = 136;  // a candidate as shown (stops may double it)
inline constexpr int kSuggestShortWord = 6;  // below this length the short-word settings apply
inline constexpr uint32_t kSuggestThresholdShort = 32768;
inline constexpr uint32_t kSuggestThresholdLong = 41984;
inline constexpr uint32_t kSuggestDemoteBase = 55808;
inline constexpr long kSuggestWorkBudget = 60000;  // work units of one call
inline constexpr int kSuggestSimilarityCap = 22;

// Scores of the core-lexicon near misses by kind of edit (minus 2 per
// counted difference).
inline constexpr uint32_t kScoreAccents = 65535;
inline constexpr uint32_t kScoreSwap = 65526;
inline constexpr uint32_t kScoreExtra = 65501;
inline constexpr uint32_t kScoreMissing = 65485;
inline constexpr uint32_t kScoreWrong = 65464;
inline constexpr uint32_t kScoreWrongFirst = 65480;

// Puts a candidate (a folded word of at most 31 bytes) into the table of the
// current call; language rules call it too.
void SuggestInsert(const uint8_t* word, uint32_t score, int flag);

// Similarity measures in 1/65536 (65535 identical).
uint32_t SuggestSimilarity(const uint8_t* a, const uint8_t* b, int la, int lb);
uint32_t SuggestWeighted(const uint8_t* a, const uint8_t* b, int la, int lb);

// Longest common subsequence length of two byte strings.
int SuggestCommonLength(const uint8_t* a, int la, const uint8_t* b, int lb);

// The candidate table of the current call in rank order (before assembly
// replaces the scores): words and scores; returns the count.
int SuggestCandidates(const uint8_t* words[kSuggestSlots], uint32_t scores[kSuggestSlots]);
// Empties the candidate table (as each call starts), for callers that fill it.
void SuggestReset();

// The work units the last QMSPELL_correct spent (for tests and benchmarks).
long SuggestWorkSpent();

// The set-up state language rules may change at the start of a call.
struct SuggestSetup {
  uint8_t prefix[kSuggestWordMax];  // put back in front of every suggestion
  int filter_mode;                  // nonzero: candidates pass rule slot 7
  uint8_t* word;                    // the folded word to correct; a set-up that moves
                                    // its leading part into the prefix removes it here
};
SuggestSetup& SpellSuggestSetup();

}  // namespace qmspell

#endif  // SPELL_SUGGEST_H_
