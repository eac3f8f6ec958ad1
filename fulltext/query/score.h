// Score arithmetic of the evaluator (scaling a count against a reference,
// combining two scores, scoring a proximity span, bit vectors to score arrays),
// the weight texts of the query language and qualified names.
//
// Every score lies in 0..100. Scores made by `ScoreScale` and combined by
// `ScoreCombine` lie in 75..100 and never fall as a count rises.
#ifndef FULLTEXT_QUERY_SCORE_H_
#define FULLTEXT_QUERY_SCORE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

// 0 when `count` is 0, 100 when `reference` is 0, else 75..100 rising with
// count / reference; a count at or above the reference scores 100.
uint8_t ScoreScale(uint16_t count, uint16_t reference);
inline constexpr uint8_t kScoreScaleLeast = 75;  // the least score of a count above 0
// The combination of two scores of 75..100 (the result lies there too).
uint8_t ScoreCombine(int a, int b);
// The score of `count` terms found within `span` positions: 100 when they sit
// side by side (or count < 2), falling as the span widens, 0 past 1023 gaps.
// Without `raw` the span is a packed position: paragraphs in the high 16 bits
// count 100 each, sentences in bits 8..15 count 15, else words in bits 0..7.
uint8_t ScoreDistance(uint32_t span, int32_t count, int32_t unused, bool raw);
// Direction 0: the bits of positions 8 * first .. end - 1 become score bytes
// (100 set, 0 clear), written from the end down, so `bits` and `scores` may be
// one buffer. Direction 1: the score bytes of positions first .. end - 1 set
// their bits (a shared buffer has each score byte cleared before use). The
// number of set positions.
int ScoreBits(uint8_t* bits, uint8_t* scores, int first, int end, int direction);

// A weight text (at most four characters) as 0..100, or -1: ".5" and ",5"
// are 50, "0.75" is 75, "1", "1." and "1.00" are 100, "75" is 75.
int ScoreParse(Gsv* gsv, const char* text);

// For '.qualifier.rest': the qualifier into `buffer` (cut to `size`) and the
// index just after its closing '.'; -1 when the name is not qualified.
int QualNameSplit(Gsv* gsv, const char* name, char* buffer, size_t size);
// Both names non-empty and equal through the session's case fold, a trailing
// '.' of either ignored.
bool QualNameEqual(Gsv* gsv, const char* a, const char* b);
// Mode 0: whether the name is qualified. Mode -1: the qualifier removed when
// it equals `qualifier`, the rest copied; whether a qualifier remains. Mode 1:
// '.qualifier.' put before an unqualified name; 1. Other modes -2. An empty
// name gives an empty buffer and 0.
int QualName(Gsv* gsv, const char* name, const char* qualifier, int mode, char* buffer, size_t size);

#endif  // FULLTEXT_QUERY_SCORE_H_
