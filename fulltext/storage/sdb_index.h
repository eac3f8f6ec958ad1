// The sorted index of a field and its minimum and maximum.
//
// An indexed field (flag 0x40) has an index field "IX" in the same data table:
// row i holds the row number of the i-th smallest value, equal values in
// ascending row order (bit 23 of an entry is the group mark of a grouped
// index and is not part of the row). A field with flag 0x04 keeps its
// minimum and maximum in the write-once fields "MI" and "MX". The state bit
// 0x01 of the field says that all three are stale.
//
// Functions return 0 or -2 after a posted message unless they say otherwise.
#ifndef FULLTEXT_STORAGE_SDB_INDEX_H_
#define FULLTEXT_STORAGE_SDB_INDEX_H_

#include <cstdint>

#include "fulltext/storage/sdb.h"

inline constexpr int kMsgIdxLongValue = -32203;  // (field, size, 256), a warning
inline constexpr int kMsgIdxMinMax = -32204;     // (field)
inline constexpr int kMsgIdxBuild = -32205;      // (field)
inline constexpr int kMsgIdxMinMaxUpdate = -32214;
inline constexpr int kMsgIdxMove = -32215;
inline constexpr int kMsgIdxPlace = -32216;

inline constexpr int kIdxValueMax = 256;  // bytes of a text value that an index orders
inline constexpr int32_t kIdxGroupBit = 0x800000;
inline constexpr int32_t kIdxRowMask = 0x7FFFFF;

// Compares two stored values of a field by its data type: texts up to their
// first zero byte with the task's case-blind collating compare, then by
// length, then (flag 0x20) by case; integers and dates widened from their 1
// to 4 bytes; floats as 8-byte numbers. <0, 0 or >0. The order of indexes
// and keyed searches.
int IdxCompare(Gsv* gsv, const SdbField* field, const uint8_t* a, int32_t a_length, const uint8_t* b,
               int32_t b_length);
// Reads the value of a row as the index orders it into `out` (kIdxValueMax + 1
// bytes): a fixed-width field's width, anything else at most kIdxValueMax
// bytes. *length is the bytes that count.
int IdxReadValue(Gsv* gsv, SdbTable* table, int field, int32_t row, uint8_t* out, int32_t* length);

// Rebuilds the index (ix >= 0) and the minimum and maximum (mi, mx >= 0) of
// a field from its rows and clears its stale bit. A variable-width value over
// 256 bytes leaves everything stale after warning -32203 and returns 0.
int IdxBuild(Gsv* gsv, SdbTable* table, int field, int ix, int mi, int mx);
// Rebuilds every indexed or min/max field whose state is stale; -2 when any
// rebuild failed.
int SdbUpdateMinMax(Gsv* gsv, SdbTable* table);

// Before `value` is written at `row`: *row_place is where the index holds the
// row now (the row count for an append) and *value_place where it belongs
// with the new value once its old entry is taken out. -32216 on failure.
int IdxFindPlace(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* value, int32_t length,
                 int32_t* row_place, int32_t* value_place);
// Moves the index entries between the two places by one and writes the row at
// its new place; `flag` clears the grouped bit. A failure marks the field
// stale after -32215.
int IdxMoveEntry(Gsv* gsv, SdbTable* table, int field, int ix, int32_t row, int32_t old_place,
                 int32_t new_place, int flag);
// Widens the minimum and maximum to cover a value about to be written.
int MinMaxUpdate(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* value, int32_t length, int mi,
                 int mx);

#endif  // FULLTEXT_STORAGE_SDB_INDEX_H_
