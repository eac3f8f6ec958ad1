// Value comparisons behind every field test, and the parser of a field
// condition "field operator value".
//
// Each comparison takes the operator code first and returns 1 when it holds,
// else 0. The code's low byte is the relational operator (23 "=", 24 ">",
// 25 "<", 26 ">=", 27 "<=", 28 Substring, 29 Starts, 30 Ends, 31 Matches,
// 32 the security test, 34 Contains); 0x100 negates the result and 0x200
// asks for case-sensitive text comparison. Any other operator never holds,
// negated or not.
#ifndef FULLTEXT_STORAGE_OP_COMPARE_H_
#define FULLTEXT_STORAGE_OP_COMPARE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/num.h"

inline constexpr int kOpCmpEqual = 23;
inline constexpr int kOpCmpGreater = 24;
inline constexpr int kOpCmpLess = 25;
inline constexpr int kOpCmpGreaterEqual = 26;
inline constexpr int kOpCmpLessEqual = 27;
inline constexpr int kOpCmpSubstring = 28;
inline constexpr int kOpCmpStarts = 29;
inline constexpr int kOpCmpEnds = 30;
inline constexpr int kOpCmpMatches = 31;
inline constexpr int kOpCmpSecurity = 32;
inline constexpr int kOpCmpContains = 34;
inline constexpr int kOpCmpNot = 0x100;
inline constexpr int kOpCmpCase = 0x200;

// Texts of the given lengths (-1: up to the zero); a null text is empty.
int OpCmpText(Gsv* gsv, int code, const char* value, long value_length, const char* operand,
              long operand_length);
int OpCmpSigned(Gsv* gsv, int code, int32_t value, int32_t operand);
// Code 32 is the security test: value the document's "_SECURITY", operand
// the user's rights.
int OpCmpUnsigned(Gsv* gsv, int code, uint32_t value, uint32_t operand);
int OpCmpNumber(Gsv* gsv, int code, const NumValue* value, const NumValue* operand);
// Without a high bound (has_high 0) the value against low; with one the
// interval [low, high).
int OpCmpTime(Gsv* gsv, int code, int64_t value, int64_t low, int64_t high, int has_high);
// Times in seconds: a time on a local midnight stands for its whole day.
int OpCmpDay(Gsv* gsv, int code, int64_t value, int64_t time);
// Times in minutes: a time on a local midnight stands for its whole day.
int OpCmpMinute(Gsv* gsv, int code, int64_t value, int64_t time);

// The word-phrase match behind Contains, installed by the query layer.
using OpPhraseMatchFn = bool (*)(Gsv* gsv, const char* pattern, const char* text, long pattern_length,
                                 long text_length, int case_flag);
void OpCmpSetPhraseMatch(OpPhraseMatchFn match);

inline constexpr int kMsgCondQuote = -32235;     // (value)
inline constexpr int kMsgCondOperator = -32237;  // (operator name)

// Parses "field operator value" in place: `field` receives at most
// field_size - 1 characters of the name, *op the relational operator's code
// and *value a pointer into `text` at the value, its quotes removed. 0, or
// -2 for an empty name, an empty value, an operator that is not relational
// (after -32237) or a value whose opening quote is not closed (after -32235).
int CondParse(Gsv* gsv, char* text, char* field, size_t field_size, int* op, char** value);

#endif  // FULLTEXT_STORAGE_OP_COMPARE_H_
