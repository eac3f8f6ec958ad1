// Field tests: "field operator value" over a range of rows into a bit vector
// (bits.h), answered from the field's index and its minimum and maximum where
// they are current, else by reading the rows through the field's kind.
//
// An operand is already converted unless a function takes text: a
// zero-terminated text for text fields, an int32_t for integers and dates,
// an 8-byte number for floats.
#ifndef FULLTEXT_STORAGE_FIELD_MATCH_H_
#define FULLTEXT_STORAGE_FIELD_MATCH_H_

#include <cstdint>

#include "fulltext/storage/sdb.h"

inline constexpr int kMsgMatchDate = -32164;      // (text)
inline constexpr int kMsgMatchNumber = -32165;    // (text)
inline constexpr int kMsgMatchScratch = -32236;   // (width, scratch length)
inline constexpr int kMsgMatchOperator = -32237;  // (operator name)
inline constexpr int kMsgMatchCount = -32238;     // (table, field, operator name, value)
inline constexpr int kMsgMatchRows = -32239;      // (table, field, operator name, value)

inline constexpr int kMatchRowsPerCall = 128;  // rows between two calls of the wait hook

// The index field and the minimum and maximum fields of a field, each -1
// when the field has none or its state is stale; *grouped is 1 for a grouped
// index. 0, or -2 when the state cannot be read.
int SdbFieldRange(Gsv* gsv, SdbTable* table, int field, int32_t* ix, int32_t* mi, int32_t* mx, int* grouped);
// The index field of a field, or -1.
int SdbFieldIndexField(Gsv* gsv, SdbTable* table, int field);

// Decides a test for all rows from the minimum and maximum at `row`: 0 with
// *result 1 (every row holds) or 0 (none does); 1 when it cannot decide; -2
// when a value cannot be read.
int MinMaxTest(Gsv* gsv, SdbTable* table, int field, int mi, int mx, int32_t row, int op, const void* operand,
               int* result);
// The same with the operand as text, converted by the field's data type; -2
// (posting nothing) when the text does not convert.
int MinMaxTestText(Gsv* gsv, SdbTable* table, int field, int mi, int mx, int32_t row, int op,
                   const char* text, int* result);

// Evaluates a test over rows [first, end) through the index into `bits`
// (cleared by the caller), or into *single (1 when every row holds, 0 when
// none does) when `single` is not null. 0 when answered, 1 when the caller
// must read the rows, -2 on failure.
int SdbFieldMatch(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                  const void* operand, uint8_t* bits, int* single);

// Evaluates "field op text" for rows [first, end) (end < 0: all rows). With
// mode 5 the result is copied into `bits`; any other mode combines it into
// `bits` with BitsOp. The scratch buffer must hold the field's width. 0, or
// the message number that was posted (-32236, -32237, -32239).
int SdbFieldMatchBits(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                      const char* text, uint8_t* bits, uint8_t* scratch, int32_t scratch_length, int mode);
// Answers the test for the whole field without a vector: 0 with *out 1 or 0,
// 1 when the rows must be read; -32238 after posting it.
int SdbFieldMatchCount(Gsv* gsv, SdbTable* table, int field, int op, const char* text, int* out);

// The operator's name as messages show it.
const char* SdbOpName(int op);

// Posts -28416 (an operation this table kind or memory cannot carry out) and
// returns it.
inline constexpr int kMsgSdbNotSupported = -28416;
int SdbNotSupported(Gsv* gsv);

#endif  // FULLTEXT_STORAGE_FIELD_MATCH_H_
