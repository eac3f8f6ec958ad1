// Rules for topic and field names: which names are valid bare or quoted, how
// they are quoted and unquoted, and the weight text of a topic node.
#ifndef FULLTEXT_QUERY_TOPIC_NAMES_H_
#define FULLTEXT_QUERY_TOPIC_NAMES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

// Quote kinds: the double quote, the apostrophe and the at sign.
inline constexpr int kQuoteDouble = 18;
inline constexpr int kQuoteApostrophe = 19;
inline constexpr int kQuoteAt = 20;

inline constexpr int kMsgTpcBadName = -30709;    // a name holding white space
inline constexpr int kMsgTpcEmptyName = -30710;  // a name empty or starting with a quote
inline constexpr int kMsgTpcBadQuoted = -30711;  // a quoted name not closed or too short

inline constexpr size_t kTpcWeightTextSize = 8;  // bytes of a `TpcWeightText` result

// The quote kind of the first character of `text`, or 0.
int LexQuoteKind(const char* text);
// The quote character of a kind, or 0.
char LexQuoteChar(int kind);

// 1 when `name` may name a topic node of operator `op`: not empty, not
// starting with a quote character, no white space. Else -2, after posting
// -30710 (empty or quoted) or -30709 (white space) with the name and the
// operator's display name when `report`.
int TpcNameCheck(Gsv* gsv, const char* name, uint32_t op, bool report);
// 1 when `name` is a valid quoted name of `kind` (any kind when 0): opening
// quote, at least two more characters, the same quote last and no white
// space. Else -2 after posting -30711 when `report`.
int TpcQuotedNameCheck(Gsv* gsv, const char* name, int kind, bool report);
// With a quote kind, `name` between that quote character; without, a name of
// at least three characters quoted on both ends with one character loses its
// quotes; else a copy. Cut to `size`; returns `out`.
char* TpcNameQuote(Gsv* gsv, const char* name, char* out, size_t size, int kind);
// An empty text for weight 0, else the number; `out` holds kTpcWeightTextSize.
char* TpcWeightText(Gsv* gsv, char* out, long weight);
// The number of a weight text, a leading '[' skipped.
long TpcWeightParse(const char* text);

#endif  // FULLTEXT_QUERY_TOPIC_NAMES_H_
