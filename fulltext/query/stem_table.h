// Table-driven stemmers: the rules of a language definition file's
// "stemtable" section, compiled once and applied to upper-cased words.
//
// A table lives in the task heap; StemTableFree releases it. Rules run from
// the first; a matching rule continues at its next rule, a failing one at the
// following rule. Every run is bounded (kStemTableMaxSteps), whatever the
// labels say, and a rule writes only what fits the output buffer.
#ifndef FULLTEXT_QUERY_STEM_TABLE_H_
#define FULLTEXT_QUERY_STEM_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct CdbNode;
struct CdbDef;

inline constexpr int kStemTableMaxRules = 1000;
inline constexpr int kStemTableMaxSteps = 4 * kStemTableMaxRules;

// Messages.
inline constexpr int kMsgStemTooMany = -31733;     // more than 1000 rules
inline constexpr int kMsgStemLabelTwice = -31734;  // (label)
inline constexpr int kMsgStemLabelEmpty = -31735;
inline constexpr int kMsgStemLabelUnknown = -31736;  // (label)
inline constexpr int kMsgStemNoMemory = -31737;

enum StemRuleKind : int8_t { kStemJump = 0, kStemDoubles = 1, kStemReplace = 2 };

struct StemRule {
  int8_t kind;
  char* text;          // upper case; empty for jumps and doubles
  char* replacement;   // upper case
  int32_t position;    // 0 anywhere, n > 0 from the start (1 first), n < 0 from the end (-1 last)
  int32_t next;        // rule to continue with after a match; past the end stops
  int32_t min_length;  // the word must be at least this long
  int32_t text_length;
  int32_t replacement_length;
};

struct StemTable {
  int32_t min_length;  // shorter words are not stemmed
  int32_t count;
  StemRule* rules;
};

// The definitions of a "stemtable" section, for the language file's key table.
extern const CdbDef kStemTableDef;

// Compiles the "stemtable" node; 0 with *out, or -2 with *out null after the
// message.
int StemTableBuild(Gsv* gsv, CdbNode* node, StemTable** out);
void StemTableFree(Gsv* gsv, StemTable* table);
// Stems `in` into `out` (size bytes): the new length.
int StemTableApply(Gsv* gsv, const StemTable* table, char* out, const char* in, int size);

#endif  // FULLTEXT_QUERY_STEM_TABLE_H_
