/*
 * Keeps small numbers in the rows of a word-index table's "FWIDX" field and decides which
 * auxiliary fields of the table can be used. Each row carries 16 bits, so 32-bit values are split
 * over two rows by the pair functions, on which the counts are built with fixed row numbers.
 * Writers extend the field first, while the pair reader takes a field that is too short as 0. The
 * auxiliary lookups do not touch these rows: one goes by name and recorded size, the other by row
 * count and the first two values.
 */
#include "fulltext/storage/fw_idx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fulltext/runtime/msg.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr char kFwIdx[] = "FWIDX";
constexpr int kRowBytes = 3;

// A missing header field is a failure for the callers, unlike the auxiliary fields, which are
// looked up with SdbFieldFind and may be absent.
int Field(Gsv* gsv, SdbTable* table) { return SdbFieldIndex(gsv, table, kFwIdx); }

// The casts keep the low 16 bits, low byte first: 0x1234 is stored as 00 34 12.
int SetHalf(Gsv* gsv, SdbTable* table, int field, int32_t row, uint32_t value) {
  const uint8_t bytes[kRowBytes] = {0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return SdbFieldWrite(gsv, table, field, row, bytes, kRowBytes);
}

}  // namespace

int FwIdxGetStamp(Gsv* gsv, SdbTable* table, int32_t* out) {
  *out = 0;
  uint8_t bytes[kRowBytes + 1] = {};
  if (SdbGetTextByName(gsv, table, kFwIdx, 0, bytes, kRowBytes) != 0) return -2;
  *out = bytes[1] | bytes[2] << 8;
  return 0;
}

// Keeps 16 bits, so a stamp reads back as 0 to 65535; 0x1BEEF would return as 0xBEEF.
int FwIdxSetStamp(Gsv* gsv, SdbTable* table, int32_t value) {
  const int field = Field(gsv, table);
  if (field < 0) return -2;
  if (SdbFieldExtend(gsv, table, field, 1) != 0) return -2;
  const uint8_t bytes[kRowBytes] = {0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return SdbPutTextByName(gsv, table, kFwIdx, 0, bytes, kRowBytes) != 0 ? -2 : 0;
}

int FwIdxSetPair(Gsv* gsv, SdbTable* table, int32_t value, int32_t row) {
  const int field = Field(gsv, table);
  if (field < 0 || row < 0) return -2;
  // Makes `row` itself exist; the lower half then goes into the row after it. For row 3 the field
  // is extended to 4 rows, 0 to 3, and row 4 follows with the second write.
  if (SdbFieldExtend(gsv, table, field, row + 1) != 0) return -2;
  // Unsigned, so that a negative value splits by its bits: -2 becomes 0xFFFF and 0xFFFE.
  const auto v = static_cast<uint32_t>(value);
  if (SetHalf(gsv, table, field, row, v >> 16) != 0) return -2;
  return SetHalf(gsv, table, field, row + 1, v & 0xFFFF);
}

int FwIdxGetPair(Gsv* gsv, SdbTable* table, int32_t* out, int32_t row) {
  *out = 0;
  const int field = Field(gsv, table);
  if (field < 0 || row < 0) return -2;
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return -2;
  // Both rows must exist, so a pair at row 3 needs 5 rows. A value not yet written is thus 0 with
  // success, not an error.
  if (rows < row + 2) return 0;
  // Both rows in one read: the value is read on every check of an open
  // word index.
  uint8_t bytes[2 * kRowBytes] = {};
  if (SdbFieldReadRows(gsv, table, field, row, row + 2, bytes, sizeof bytes) != 0) return -2;
  // Bytes 0 and 3 are the unused first bytes of the two rows. 70000 is read as 00 01 00 and 00 70
  // 11: high 1, low 0x1170.
  const uint32_t high = bytes[1] | bytes[2] << 8;
  const uint32_t low = bytes[kRowBytes + 1] | bytes[kRowBytes + 2] << 8;
  *out = static_cast<int32_t>(high << 16 | low);
  return 0;
}

int FwIdxSetCount3(Gsv* gsv, SdbTable* table, int32_t value) { return FwIdxSetPair(gsv, table, value, 3); }
int FwIdxGetCount3(Gsv* gsv, SdbTable* table, int32_t* out) { return FwIdxGetPair(gsv, table, out, 3); }
int FwIdxGetCount5(Gsv* gsv, SdbTable* table, int32_t* out) { return FwIdxGetPair(gsv, table, out, 5); }

int FwIdxSetCount5(Gsv* gsv, SdbTable* table, int32_t value) {
  // Has to precede the name: it fills rows 5 and 6, so that row 7 is the next one.
  if (FwIdxSetPair(gsv, table, value, 5) != 0) return -2;
  const int field = Field(gsv, table);
  uint8_t name[kRowBytes] = {};
  const char* language = gsv->lng.name != nullptr ? gsv->lng.name : gsv->lng_name;
  // A longer name is cut without a terminator and a shorter one leaves zero bytes behind it.
  std::memcpy(name, language, std::min<size_t>(std::strlen(language), kRowBytes));
  return SdbFieldWrite(gsv, table, field, 7, name, kRowBytes);
}

int FwAuxFields(Gsv* gsv, SdbTable* table, int number, int* field, int* size) {
  *field = -1;
  *size = 0;
  static const char* const kNamed[2][2] = {{"Location", "Location_Bytes"}, {"Qualify", "Qualify_Bytes"}};
  char name[32], size_name[40];
  int found = -1, size_field = -1;
  const char* first = nullptr;
  // Numbers 0 and 1 are tried under their own names first and fall back to the numbered name when
  // that field is absent.
  if (number == 0 || number == 1) {
    first = kNamed[number][0];
    found = SdbFieldFind(gsv, table, kNamed[number][0]);
    if (found >= 0) size_field = SdbFieldFind(gsv, table, kNamed[number][1]);
  }
  if (found < 0) {
    std::snprintf(name, sizeof name, "FWAUX%d", number);
    std::snprintf(size_name, sizeof size_name, "FWAUX%dSIZE", number);
    // `first` is the name shown in the error: for 0 and 1 it stays the named field even when the
    // numbered one was found.
    if (first == nullptr) first = name;
    found = SdbFieldFind(gsv, table, name);
    if (found >= 0) size_field = SdbFieldFind(gsv, table, size_name);
  }
  if (found < 0) return 0;
  int32_t bytes = 0;
  // Once the field exists, its size field must exist too and hold 0 to 4 in row 0. A 0 passes here
  // and is then treated as no field.
  if (size_field < 0 || SdbFieldReadInt(gsv, table, size_field, 0, &bytes) != 0 || bytes < 0 || bytes > 4) {
    return MSG_push(gsv, kMsgError, kMsgFwAuxSize, first), -2;
  }
  if (bytes == 0) return 0;
  *field = found;
  *size = bytes;
  return 0;
}

int FwFieldCheck(Gsv* gsv, SdbTable* table, int32_t count, const char* name, int* out) {
  *out = -1;
  const int field = SdbFieldFind(gsv, table, name);
  if (field < 0) return 0;
  if (count < 0) {
    const int words = SdbFieldFind(gsv, table, "FWWORD");
    count = words >= 0 ? SdbNumRecords(gsv, table, words) : -2;
    if (count < 0) return -2;
  }
  // Tested before the row count, so a constant gives -2 whatever number of rows it has.
  if ((SdbFieldType(gsv, table, field) & 0x0F) == kSdbConstant) {
    *out = -2;
    return 0;
  }
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return -2;
  if (rows != count) return 0;
  // A field of one row is accepted on its count alone; the marks need rows 0 and 1.
  if (rows > 1) {
    int32_t first = 0, second = 0;
    if (SdbFieldReadInt(gsv, table, field, 0, &first) != 0 ||
        SdbFieldReadInt(gsv, table, field, 1, &second) != 0) {
      return -2;
    }
    if (first == 0 && second == 0) {
      *out = -2;
      return 0;
    }
    if (first == -1) return 0;
  }
  *out = field;
  return 0;
}
