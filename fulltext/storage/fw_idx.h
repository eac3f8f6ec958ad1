// The header rows of a word-index table and its auxiliary fields.
//
// The "FWIDX" field holds 3-byte rows; a header value takes the upper two
// bytes of a row, little-endian, its first byte 0: row 0 the stamp, rows 1
// and 2 a 32-bit pair, rows 3 and 4 and rows 5 and 6 two more, row 7 the
// first three bytes of the language's name. Functions return 0 or -2 after a
// posted message.
#ifndef FULLTEXT_STORAGE_FW_IDX_H_
#define FULLTEXT_STORAGE_FW_IDX_H_

#include <cstdint>

#include "fulltext/storage/sdb.h"

inline constexpr int kMsgFwAuxSize = -28223;  // (field name)

int FwIdxGetStamp(Gsv* gsv, SdbTable* table, int32_t* out);
int FwIdxSetStamp(Gsv* gsv, SdbTable* table, int32_t value);
// A 32-bit value over two rows: the upper 16 bits at `row`, the lower at
// row + 1. Reading a field too short for them gives 0.
int FwIdxSetPair(Gsv* gsv, SdbTable* table, int32_t value, int32_t row);
int FwIdxGetPair(Gsv* gsv, SdbTable* table, int32_t* out, int32_t row);
int FwIdxSetCount3(Gsv* gsv, SdbTable* table, int32_t value);
int FwIdxGetCount3(Gsv* gsv, SdbTable* table, int32_t* out);
// Also writes the first three bytes of the task language's name into row 7.
int FwIdxSetCount5(Gsv* gsv, SdbTable* table, int32_t value);
int FwIdxGetCount5(Gsv* gsv, SdbTable* table, int32_t* out);

// The auxiliary field of word-index table `number` and its size in bytes
// (1 to 4): *field -1 and *size 0 when there is none; -28223 when the size
// field holds anything else.
int FwAuxFields(Gsv* gsv, SdbTable* table, int number, int* field, int* size);
// Checks an auxiliary field against the word count (count < 0: the rows of
// "FWWORD"): *out the field, -1 when absent, of another row count or marked
// unused by -1 in row 0, -2 when constant or empty (rows 0 and 1 both 0).
int FwFieldCheck(Gsv* gsv, SdbTable* table, int32_t count, const char* name, int* out);

#endif  // FULLTEXT_STORAGE_FW_IDX_H_
