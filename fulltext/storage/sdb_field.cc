/*
 * Reads and writes the values of table fields, choosing for each field a set of functions by the
 * low four bits of its type. Fixed-width values are slices of records in a data file, while a
 * variable-width value lies in the field's own file at an offset and size held by two other fields
 * of the same row. Places looked up often are kept in memory beside the table and count only while
 * the table's generation is unchanged. The public functions find the field, call its kind's
 * function and on failure add a message naming the table and field. Writes also keep the field's
 * index, minimum and maximum current, or mark them stale before the value changes.
 */
#include "fulltext/storage/sdb_field.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/table_helpers.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field_kinds.h"
#include "fulltext/storage/sdb_index.h"
#include "fulltext/storage/vdir.h"

namespace {

// The default kind.

int DefaultSize(Gsv*, SdbTable*, SdbSlot*, int32_t, int32_t* size) {
  *size = 0;
  // Size 0 with success means that there is no value, so SdbFieldReadAlloc hands back a null block
  // and no error for such a field.
  return 0;
}

// The comma expression pushes the message and then yields -2, the failure value of the kind
// functions, so a caller can return the result as it stands.
int Unsupported(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgSdbKindSlot), -2; }

int DefaultRead(Gsv* gsv, SdbTable*, SdbSlot*, int32_t, void*, int32_t) { return Unsupported(gsv); }
int DefaultWrite(Gsv* gsv, SdbTable*, SdbSlot*, int32_t, const void*, int32_t) { return Unsupported(gsv); }
int DefaultReadRows(Gsv* gsv, SdbTable*, SdbSlot*, int32_t, int32_t, void*, int32_t) {
  return Unsupported(gsv);
}
int DefaultWriteRows(Gsv* gsv, SdbTable*, SdbSlot*, int32_t, int32_t, const void*, int32_t) {
  return Unsupported(gsv);
}
// The value's text (at most 256 bytes) as a stream.
int DefaultStream(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int) {
  *out = nullptr;
  // Room for 256 characters and the closing zero that SdbFieldToText writes. strlen then gives the
  // stream its length without that zero.
  char text[257];
  if (SdbFieldToText(gsv, table, slot->field->number, row, text, sizeof text, 0) != 0) return -2;
  InStream* stream = nullptr;
  if (InStreamText(gsv, &stream, text, static_cast<uint32_t>(std::strlen(text))) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  *out = stream;
  return 0;
}
int DefaultCopy(Gsv* gsv, SdbTable*, SdbSlot*, const void*, int32_t) { return Unsupported(gsv); }
int DefaultMatch(Gsv* gsv, SdbTable*, SdbSlot*, int32_t, int32_t, int, const void*, uint8_t*, uint8_t*,
                 int32_t) {
  return Unsupported(gsv);
}

// Being constexpr, this table is complete before dynamic initialisation starts. The other kinds'
// tables are built at start-up by SdbKindFilled, which copies from here, so this must not become
// an ordinary initialised object.
constexpr SdbKindOps kDefault = {DefaultSize,   DefaultRead, DefaultWrite, DefaultReadRows, DefaultWriteRows,
                                 DefaultStream, DefaultCopy, DefaultRead,  DefaultWrite,    DefaultMatch};

// Constant: the descriptor's value.

int ConstSize(Gsv*, SdbTable*, SdbSlot* slot, int32_t, int32_t* size) {
  *size = slot->field->width;
  return 0;
}

// The row is not looked at, as each row has the same bytes. Unlike FixRead this adds no closing
// zero when the buffer is longer than the width, and with a null value the buffer stays as it was
// while the call succeeds.
int ConstRead(Gsv*, SdbTable*, SdbSlot* slot, int32_t, void* buffer, int32_t length) {
  const SdbField* f = slot->field;
  int32_t n = std::min<int32_t>(f->width, length);
  if (n > 0 && f->value != nullptr) std::memcpy(buffer, f->value, static_cast<size_t>(n));
  return 0;
}

// Fixed width: a slice of each record of the data table's file.

SdbTableSlot& DataSlot(SdbTable* table, SdbSlot* slot) { return table->slots[slot->table->number]; }

// With the data table at offset 100 and records of 12 bytes, row 3 starts at 100 + 3 * 12 = 136.
// Passing the row count gives the end of the last record, which PlacesRead compares with the file
// size. The row is 64 bits wide so that the product does not overflow.
int64_t RecordAt(SdbSlot* slot, int64_t row) {
  const SdbDataTable* dt = slot->table;
  return int64_t{dt->offset} + row * dt->record_length;
}

int64_t FieldAt(SdbSlot* slot, int64_t row) { return RecordAt(slot, row) + slot->field->position; }

constexpr int64_t kRecordPiece = 64 * 1024;  // bytes of records read or written at once

// When the field is the whole record, neighbouring rows have nothing between them, so a run of
// rows can be moved with one call and no slicing.
bool FillsRecord(SdbSlot* slot) {
  return slot->field->position == 0 && slot->field->width == slot->table->record_length;
}

// Extends a data file to `end` bytes with zeros.
int Extend(Gsv* gsv, FioHandle handle, int64_t end) {
  // A file that is already long enough is left alone; it is never shortened here. A negative size
  // is a failure of FIO_size, and a result of FIO_setsize below the wanted end counts as failure
  // too.
  int64_t size = FIO_size(gsv, handle);
  if (size >= end) return 0;
  if (size < 0 || FIO_setsize(gsv, handle, end, kSizeAbsolute | kSizeZeroFill) < end) {
    return MSG_push(gsv, kMsgError, kMsgSdbExtend), -2;
  }
  return 0;
}

int FixSize(Gsv*, SdbTable*, SdbSlot* slot, int32_t, int32_t* size) {
  *size = slot->field->width;
  return 0;
}

// Reads at most the field's width. The row is checked against the table's row count and not
// against the file size, so a row that the count includes but the file does not hold has to fail
// in SdbFileRead.
int FixRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length) {
  const SdbTableSlot& ts = DataSlot(table, slot);
  if (row < 0 || static_cast<uint32_t>(row) >= ts.rows) {
    return MSG_push(gsv, kMsgError, kMsgSdbReadRow, row, static_cast<int32_t>(ts.rows)), -2;
  }
  const int32_t width = slot->field->width;
  const int32_t n = std::min(width, length);
  if (n > 0 && SdbFileRead(gsv, table, ts.handle, FieldAt(slot, row), n, buffer) != 0) return -2;
  // The closing zero is written only when the caller left room for it: a field of width 4 read
  // with length 5 gets a zero at byte 4, with length 4 none.
  if (length > width) static_cast<char*>(buffer)[width] = 0;
  return 0;
}

// The checks before writing rows [first, end): first within or just past the
// rows, end within a declared maximum; then update mode when asked.
int FixWriteCheck(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end) {
  // Rows may be added only without a gap: with 10 rows, first may be 10 but not 11. A max_records
  // of 0 means that there is no declared maximum.
  const SdbTableSlot& ts = DataSlot(table, slot);
  if (first < 0 || static_cast<uint32_t>(first) > ts.rows) {
    return MSG_push(gsv, kMsgError, kMsgSdbWriteRow, first, static_cast<int32_t>(ts.rows)), -2;
  }
  if (ts.max_records != 0 && static_cast<uint32_t>(end) > ts.max_records) {
    return MSG_push(gsv, kMsgError, kMsgSdbMaxRow, end - 1, static_cast<int32_t>(ts.max_records)), -2;
  }
  if ((table->flags & kSdbWritable) && SdbFileWritable(gsv, ts.handle) != 0) return -2;
  return 0;
}

// A length beyond the width is cut to it, and a shorter one replaces only the first bytes of the
// slice. WriteValue pads short values with zeros before they come here, so through SdbFieldWrite
// the whole slice is replaced.
int FixWrite(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length) {
  if (FixWriteCheck(gsv, table, slot, row, row + 1) != 0) return -2;
  SdbTableSlot& ts = DataSlot(table, slot);
  const int32_t n = std::clamp<int32_t>(length, 0, slot->field->width);
  if (n > 0 && SdbFileWrite(gsv, table, ts.handle, FieldAt(slot, row), n, value) != 0) return -2;
  // A new row needs its whole record in the file, not just this field, since reads of the other
  // fields depend on it. The row count belongs to the data table, so writing one field's new row
  // also adds the row for the fields that share the records. It grows only once the file does.
  if (static_cast<uint32_t>(row) == ts.rows) {
    if (Extend(gsv, ts.handle, RecordAt(slot, row + 1)) != 0) return -2;
    ts.rows++;
  }
  return 0;
}

// Packs the values of rows [first, end) one after another without separators, cut at length bytes,
// which may fall inside a value. An empty range succeeds and reads nothing.
int FixReadRows(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, void* buffer,
                int32_t length) {
  const SdbTableSlot& ts = DataSlot(table, slot);
  if (first < 0 || end < first || static_cast<uint32_t>(end) > ts.rows) {
    return MSG_push(gsv, kMsgError, kMsgSdbReadRow, std::max(first, end - 1), static_cast<int32_t>(ts.rows)),
           -2;
  }
  const int32_t width = slot->field->width;
  const int64_t whole = int64_t{width} * (end - first);
  const int64_t n = std::min<int64_t>(whole, length);
  auto* out = static_cast<uint8_t*>(buffer);
  // Either the field is the whole record or at most one row's value is wanted. In both cases the
  // bytes are contiguous in the file and one direct read does.
  if (FillsRecord(slot)) {
    if (n > 0 && SdbFileRead(gsv, table, ts.handle, FieldAt(slot, first), n, out) != 0) return -2;
  } else if (n <= width) {
    if (n > 0 && SdbFileRead(gsv, table, ts.handle, FieldAt(slot, first), n, out) != 0) return -2;
  } else {
    // Whole records are read in pieces and the field's slice taken from each.
    const int64_t record = slot->table->record_length;
    // With records of 100 bytes a piece holds 65536 / 100 = 655 of them. A record larger than a
    // piece is still read, one at a time.
    const int64_t per = std::max<int64_t>(1, kRecordPiece / record);
    std::vector<uint8_t> records;
    for (int64_t done = 0, row = first; done < n;) {
      // Rounds up to the rows still needed. For width 4 and length 10 over five rows, n is 10 and
      // (10 + 3) / 4 = 3 records are read, giving 4, 4 and then 2 bytes.
      const int64_t k = std::min<int64_t>(per, (n - done + width - 1) / width);
      records.resize(static_cast<size_t>(k * record));
      if (SdbFileRead(gsv, table, ts.handle, RecordAt(slot, row), k * record, records.data()) != 0) return -2;
      for (int64_t i = 0; i < k; i++, row++) {
        const int64_t m = std::min<int64_t>(width, n - done);
        std::memcpy(out + done, records.data() + i * record + slot->field->position, static_cast<size_t>(m));
        done += m;
      }
    }
  }
  // Only a buffer longer than the whole run gets the closing zero. FixMatch passes exactly n *
  // width bytes and relies on nothing being written past them.
  if (length > whole) out[whole] = 0;
  return 0;
}

int FixWriteRows(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, const void* values,
                 int32_t length) {
  if (end < first) return MSG_push(gsv, kMsgError, kMsgSdbWriteRow, end, first), -2;
  // The check uses the asked end, not the shorter count below, so a range past the declared
  // maximum fails even when the given bytes would not reach it.
  if (FixWriteCheck(gsv, table, slot, first, end) != 0) return -2;
  SdbTableSlot& ts = DataSlot(table, slot);
  const int32_t width = slot->field->width;
  // Only rows with a complete value in the given bytes are written: for width 4, length 10 and
  // five rows the count is 2 and the other rows are left as they are.
  const int32_t count = std::min(end - first, width > 0 ? length / width : 0);
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(values);
  if (FillsRecord(slot)) {
    if (SdbFileWrite(gsv, table, ts.handle, FieldAt(slot, first), int64_t{count} * width, in) != 0) return -2;
  } else if (count == 1) {
    if (SdbFileWrite(gsv, table, ts.handle, FieldAt(slot, first), width, in) != 0) return -2;
    // Writing just the slice of a new last row may leave its record incomplete, so the file is
    // extended with zeros to the record's end, as in FixWrite.
    if (static_cast<uint32_t>(first + 1) > ts.rows &&
        Extend(gsv, ts.handle, RecordAt(slot, first + 1)) != 0) {
      return -2;
    }
  } else {
    // Whole records in pieces: the rows that exist are read, their slices
    // replaced and the records written back; new rows are zero around the
    // field, which also extends the file to the last record.
    const int64_t record = slot->table->record_length;
    const int32_t per = static_cast<int32_t>(std::max<int64_t>(1, kRecordPiece / record));
    std::vector<uint8_t> records;
    for (int32_t i = 0; i < count;) {
      const int32_t k = std::min(per, count - i);
      const int32_t row = first + i;
      // How many rows of this piece are already in the table. With 10 rows, a piece of 5 starting
      // at row 8 has 2 existing rows to read back, and the other 3 keep the zeros that assign put
      // there. Without reading them back, the other fields of the existing rows would be lost.
      const int64_t existing = std::clamp<int64_t>(int64_t{ts.rows} - row, 0, k);
      records.assign(static_cast<size_t>(k * record), 0);
      if (existing > 0 &&
          SdbFileRead(gsv, table, ts.handle, RecordAt(slot, row), existing * record, records.data()) != 0) {
        return -2;
      }
      for (int32_t j = 0; j < k; j++) {
        std::memcpy(records.data() + j * record + slot->field->position, in + int64_t{i + j} * width,
                    static_cast<size_t>(width));
      }
      if (SdbFileWrite(gsv, table, ts.handle, RecordAt(slot, row), k * record, records.data()) != 0)
        return -2;
      i += k;
    }
  }
  // Done last, after the writes, so a failure part way leaves the count as it was. Rewriting
  // existing rows must not lower it, hence the maximum.
  ts.rows = std::max(ts.rows, static_cast<uint32_t>(first + count));
  return 0;
}

// Variable width: per row an offset (OF) and a size (SZ) field give the
// value's place in the field's own file, after its base offset. Offsets start
// at 32, so 0 means that the row has no value.

constexpr int64_t kVarStart = 32;
constexpr int64_t kVarSpanRead = 64 * 1024;  // bytes a var-width scan reads at once

// var_file is an index into the table's handles and must not be negative; FieldSpan tests that
// before it calls this.
FioHandle VarHandle(SdbTable* table, SdbSlot* slot) { return table->var_handles[slot->field->var_file]; }

// A fixed-width integer of 1 to 4 bytes.
bool PlainInt(const SdbField* x) {
  // The width is limited to 4 so that an offset and a size together fit the 8-byte buffers used
  // below. Dates are stored as integers too and pass IntegerType, but they are refused here.
  const int type = x->type & 0xF0;
  return (x->type & 0x0F) == kSdbFixwidth && (type == kSdbSigned || type == kSdbUnsigned) && x->width >= 1 &&
         x->width <= 4;
}

// The offset and size fields of a variable field when they are plain
// integers side by side in one record: the offset's slot and both fields.
bool AdjacentPlace(Gsv* gsv, SdbTable* table, const SdbField* f, SdbSlot** os, const SdbField** o,
                   const SdbField** z) {
  *os = SdbFieldDesc(gsv, table, f->of);
  SdbSlot* ss = SdbFieldDesc(gsv, table, f->sz);
  // Both fields must be in the same data table, so that a row number means the same record for
  // both and one row count bounds both.
  if (*os == nullptr || ss == nullptr || (*os)->table != ss->table) return false;
  *o = (*os)->field;
  *z = ss->field;
  // The size must follow the offset directly: an offset at position 0 of width 4 with the size at
  // position 4 qualifies, while a gap or the opposite order does not.
  return PlainInt(*o) && PlainInt(*z) && (*z)->position == (*o)->position + (*o)->width;
}

// The offset and the size of a place from the bytes of its record at the
// offset field, the size field right after it (AdjacentPlace).
inline void PlaceDecode(const uint8_t* bytes, const SdbField* o, const SdbField* z, int32_t* offset,
                        int32_t* size) {
  *offset = SdbGetUInt(bytes, o->width, (o->type & 0xF0) != kSdbSigned);
  *size = SdbGetUInt(bytes + o->width, z->width, (z->type & 0xF0) != kSdbSigned);
}

// Offset and size fields side by side in one record, read with one call:
// true when they are, with the result in *r.
bool VarPlaceTogether(Gsv* gsv, SdbTable* table, const SdbField* f, int32_t row, int32_t* offset,
                      int32_t* size, int* r) {
  SdbSlot* os;
  const SdbField* o;
  const SdbField* z;
  if (!AdjacentPlace(gsv, table, f, &os, &o, &z)) return false;
  const SdbTableSlot& ts = DataSlot(table, os);
  // A row out of range is not an error here. Returning false sends the caller to the
  // field-by-field path, which pushes the messages for it.
  if (row < 0 || static_cast<uint32_t>(row) >= ts.rows) return false;
  uint8_t bytes[8] = {};
  if (SdbFileRead(gsv, table, ts.handle, FieldAt(os, row), o->width + z->width, bytes) != 0) {
    // Pushes the messages in the order of the field-by-field path in VarPlace: first the failed
    // read of the offset field, then the missing offset of the row.
    SdbFieldErr(gsv, table, f->of, kMsgSdbRead, row, 0);
    MSG_push(gsv, kMsgError, kMsgSdbVarOffset, row);
    *r = -2;
    return true;
  }
  PlaceDecode(bytes, o, z, offset, size);
  *r = 0;
  return true;
}

// The same for writing a row's offset and size, when neither field keeps an
// index or a range: true when they were written so (or the write failed),
// with the result in *r; false leaves them to be written one by one.
bool VarPlaceWriteTogether(Gsv* gsv, SdbTable* table, const SdbField* f, int32_t row, int32_t offset,
                           int32_t size, int* r) {
  SdbSlot* os;
  const SdbField* o;
  const SdbField* z;
  if (!AdjacentPlace(gsv, table, f, &os, &o, &z)) return false;
  // Such a field has to go through SdbFieldWriteInt, where WriteValue keeps its index and bounds
  // current. Writing the bytes directly would leave them out of step.
  if (((o->flags | z->flags) & (kSdbIndexed | kSdbMinmax)) != 0) return false;
  SdbTableSlot& ts = DataSlot(table, os);
  if (row < 0 || static_cast<uint32_t>(row) > ts.rows) return false;
  // A row beyond the maximum is left to the ordinary write, whose check in FixWriteCheck reports
  // it.
  if (ts.max_records != 0 && static_cast<uint32_t>(row) >= ts.max_records) return false;
  uint8_t bytes[8] = {};
  // A number that does not fit its field's width makes this return false before anything is
  // written. SdbFieldWriteInt then meets the same number and reports the field and row.
  if (SdbPutInt(bytes, offset, o->width, (o->type & 0xF0) != kSdbSigned) != 0 ||
      SdbPutInt(bytes + o->width, size, z->width, (z->type & 0xF0) != kSdbSigned) != 0) {
    return false;
  }
  *r = -2;
  // From here on the result is true even on failure, with *r already -2, so the caller does not
  // try the same write a second time field by field.
  if ((table->flags & kSdbWritable) && SdbFileWritable(gsv, ts.handle) != 0) return true;
  if (SdbFileWrite(gsv, table, ts.handle, FieldAt(os, row), o->width + z->width, bytes) != 0) {
    SdbFieldErr(gsv, table, f->of, kMsgSdbWrite, row, 0);
    return true;
  }
  // Both fields share the row, so one new record and one step of the row count serve the two.
  if (static_cast<uint32_t>(row) == ts.rows) {
    if (Extend(gsv, ts.handle, RecordAt(os, row + 1)) != 0) return true;
    ts.rows++;
  }
  *r = 0;
  return true;
}

// The places of a variable field's rows kept beside the table: once the
// field's place lookups since the table last changed have cost about what
// one reading of all its places costs, the offsets and sizes are read in
// one pass and later lookups answer from memory. Only places that are
// plain integers side by side (AdjacentPlace) in a file holding every row
// are kept; any other field, and a field whose reading fails, goes on
// reading its places from the file, which reports what is wrong.
constexpr uint32_t kPlacesLeastLookups = 4;
constexpr int64_t kPlacesBytesPerLookup = 2048;  // of place records, for one lookup's block read

// Where bytes at an offset in a file lie in the file that holds them,
// alone or in a container, once found (HandleSpan): the file, the first
// byte and the byte past the last (-1: the file's end).
struct FileSpan {
  bool spanned = false;
  FioHandle file = 0;
  int64_t base = 0;
  int64_t end = -1;
  // Counts the searches made by HandleSpan, which gives up after kSpanTries until the entry
  // holding this span is dropped.
  uint8_t tries = 0;
};

// What is remembered for one variable field. It starts by counting lookups and then becomes either
// kept, with a place for each row, or failed. The spans and the last place read are useful before
// that point as well, and the whole entry goes when the table's generation changes.
struct FieldPlaces {
  int32_t field = -1;
  uint32_t lookups = 0;
  // Stops a field whose places could not be read whole from trying again on each later lookup. It
  // is cleared only with the entry.
  bool failed = false;
  bool kept = false;
  uint32_t rows = 0;             // of the offset's data table when read
  // A row with offset 32 and size 5 is held as 0x0000000500000020.
  std::vector<uint64_t> places;  // offset in the low half, size in the high one
  FileSpan span;                 // of the field's values (FieldSpan)
  FileSpan records;              // of the records holding their places (MappedPlace)
  // The last place MappedPlace read: a value's size and then its bytes are
  // asked for one after the other.
  int32_t last_row = -1;
  int32_t last_offset = 0;
  int32_t last_size = 0;
};

// The entries for one table. They describe its contents at the time of `generation`, so code that
// reaches them without MemoPlace must compare that with the table's generation first, as ViewMemo
// does.
struct PlaceMemo {
  uint32_t generation = 0;
  std::vector<FieldPlaces> fields;
};

// Also serves to find the memo: SdbMemoFind is given the same function pointer under which
// SdbMemoKeep stored it.
void PlaceMemoFree(Gsv*, void* memo) { delete static_cast<PlaceMemo*>(memo); }

// Reads the places of every row of `f` into `out`: false when they are not
// kept so or do not read whole.
bool PlacesRead(Gsv* gsv, SdbTable* table, const SdbField* f, FieldPlaces* out) {
  // Works on local vectors and hands them to `out` only at the end, so a failed reading leaves
  // `out` as it was. SdbFieldReadAllValues uses this with an entry of its own, outside the memo.
  SdbSlot* os;
  const SdbField* o;
  const SdbField* z;
  if (!AdjacentPlace(gsv, table, f, &os, &o, &z)) return false;
  const SdbTableSlot& ts = DataSlot(table, os);
  const int64_t rows = ts.rows;
  const int64_t record = os->table->record_length;
  // The file must reach the end of the last record. A short file is refused here, leaving single
  // reads to report the row that is lacking.
  if (record <= 0 || FIO_size(gsv, ts.handle) < RecordAt(os, rows)) return false;
  std::vector<uint64_t> places(static_cast<size_t>(rows));
  std::vector<uint8_t> piece;
  const bool scrambled = (table->desc->flags & kSdbDescScrambled) != 0;
  for (int64_t first = 0; first < rows;) {
    const int64_t k = std::min(rows - first, std::max<int64_t>(1, kRecordPiece / record));
    piece.resize(static_cast<size_t>(k * record));
    if (FIO_read(gsv, ts.handle, RecordAt(os, first), k * record, piece.data()) != k * record) return false;
    // FIO_read gives the bytes as stored, so the swap of the two halves of each byte has to be
    // undone here: a stored 0xA4 becomes 0x4A.
    if (scrambled) {
      for (uint8_t& b : piece) b = static_cast<uint8_t>(b << 4 | b >> 4);
    }
    for (int64_t i = 0; i < k; i++) {
      int32_t offset = 0, size = 0;
      PlaceDecode(piece.data() + i * record + o->position, o, z, &offset, &size);
      // The casts to unsigned matter: a negative offset widened with its sign would overwrite the
      // size in the high half.
      places[static_cast<size_t>(first + i)] =
          static_cast<uint32_t>(offset) | uint64_t{static_cast<uint32_t>(size)} << 32;
    }
    first += k;
  }
  out->places.swap(places);
  out->rows = static_cast<uint32_t>(rows);
  return true;
}

// The kept place of `row`: false where the places are not kept or the row
// is past them.
bool KeptPlace(const FieldPlaces& fp, int32_t row, int64_t* offset, int32_t* size) {
  // The row is tested against the places actually read, so a row added later is simply not found
  // and gets looked up in the file.
  if (!fp.kept || row < 0 || static_cast<size_t>(row) >= fp.places.size()) return false;
  const uint64_t place = fp.places[static_cast<size_t>(row)];
  *offset = static_cast<uint32_t>(place);
  *size = static_cast<int32_t>(static_cast<uint32_t>(place >> 32));
  return true;
}

// Whether kept places are still those of the field's rows: the rows of the
// table holding the places (field `of`) are as many as when they were read.
bool PlacesCurrent(Gsv* gsv, SdbTable* table, int of, const FieldPlaces& fp) {
  const SdbSlot* os = SdbFieldDesc(gsv, table, of);
  return os != nullptr && DataSlot(table, os).rows == fp.rows;
}

// The place of a row from the memo: true with *offset and *size when the
// field's places are kept (read now if their time has come). The field's
// entry in the memo, when it has one, in *found.
bool MemoPlace(Gsv* gsv, SdbTable* table, const SdbField* f, int32_t row, int32_t* offset, int32_t* size,
               FieldPlaces** found) {
  *found = nullptr;
  // The memo is created on the first lookup. If the table does not take it, it is still owned here
  // and must be deleted, and the lookup goes to the file.
  auto* memo = static_cast<PlaceMemo*>(SdbMemoFind(table, PlaceMemoFree));
  if (memo == nullptr) {
    memo = new PlaceMemo;
    memo->generation = table->generation;
    if (!SdbMemoKeep(table, memo, PlaceMemoFree)) {
      delete memo;
      return false;
    }
  }
  // A changed generation makes the places, spans, counters and failures of all fields out of date,
  // so they are dropped together and counting starts again.
  if (memo->generation != table->generation) {
    memo->fields.clear();
    memo->generation = table->generation;
  }
  FieldPlaces* fp = nullptr;
  for (FieldPlaces& x : memo->fields) {
    if (x.field == f->number) fp = &x;
  }
  if (fp == nullptr) {
    // Growing the vector can move its entries, so a FieldPlaces pointer from an earlier call must
    // not be used after a lookup that adds a field.
    memo->fields.emplace_back();
    fp = &memo->fields.back();
    fp->field = f->number;
  }
  *found = fp;
  if (fp->failed || row < 0) return false;
  if (fp->kept) {
    // The generation matched but the number of rows did not. The entry is reset, spans included,
    // and this lookup is answered from the file.
    if (!PlacesCurrent(gsv, table, f->of, *fp)) {
      *fp = FieldPlaces{};
      fp->field = f->number;
      return false;
    }
  } else {
    const SdbSlot* os = SdbFieldDesc(gsv, table, f->of);
    if (os == nullptr) return false;
    const int64_t bytes = int64_t{DataSlot(table, os).rows} * os->table->record_length;
    // A probe's lookups are made again for real: they count once, then.
    if (PfProbing(gsv) != nullptr) return false;
    // With 100000 rows of 8-byte records there are 800000 bytes, and 800000 / 2048 = 390, so the
    // first 389 lookups go to the file and the 390th reads all places. Small tables are read at
    // the fourth lookup.
    if (++fp->lookups < std::max<int64_t>(kPlacesLeastLookups, bytes / kPlacesBytesPerLookup)) return false;
    if (!PlacesRead(gsv, table, f, fp)) {
      fp->failed = true;
      return false;
    }
    fp->kept = true;
  }
  int64_t at = 0;
  // The places are kept but the row may lie past them. The false result then leads to the file,
  // where a bad row is reported.
  if (!KeptPlace(*fp, row, &at, size)) return false;
  *offset = static_cast<int32_t>(at);
  return true;
}

}  // namespace

// The first of two steps: this asks for the memory holding the row's places, and
// SdbRowValuesPrefetch later reads those places to ask for the values. It is only a hint, so a
// missing or outdated memo is no error.
void SdbRowPrefetch(Gsv*, SdbTable* table, int32_t row) {
  const auto* memo = static_cast<const PlaceMemo*>(SdbMemoFind(table, PlaceMemoFree));
  if (memo == nullptr || memo->generation != table->generation || row < 0) return;
  for (const FieldPlaces& fp : memo->fields) {
    if (fp.kept && static_cast<size_t>(row) < fp.places.size())
      __builtin_prefetch(&fp.places[static_cast<size_t>(row)]);
  }
}

namespace {

// Tries at finding where a field's bytes lie: a member that is not in one
// piece yet may be later.
constexpr uint8_t kSpanTries = 8;

// Finds where the bytes from `offset` on of the file `handle` lie in the
// file that holds them: false for a container member of scattered blocks.
bool HandleSpan(Gsv* gsv, FioHandle handle, int64_t offset, FileSpan* span) {
  // A found span is final, and only failed searches are repeated, up to the limit. Both answers
  // are cheap, which matters because this runs on each mapped read.
  if (span->spanned) return true;
  if (span->tries >= kSpanTries) return false;
  span->tries++;
  int64_t base = offset;
  int64_t end = -1;
  // The handle belongs to a member of a container. The call replaces the local copy of it with the
  // containing file's handle and gives the member's first byte and size there.
  if (handle & kFioVdirBit) {
    int64_t member = 0;
    int64_t member_size = 0;
    if (!VdirMemberSpan(gsv, handle, &handle, &member, &member_size)) return false;
    // For a field base of 16 in a member of 1000 bytes at 4096, base becomes 4112 and end 5096.
    // Offsets from now on count in the containing file, so end is what keeps a read from running
    // into the next member.
    base += member;
    end = member + member_size;
  }
  *span = FileSpan{true, handle, base, end, span->tries};
  return true;
}

// Finds where the field's bytes lie in the file that holds them.
bool FieldSpan(Gsv* gsv, SdbTable* table, FieldPlaces* fp) {
  // The span starts at the field's base offset, so a row's offset can be added to it directly.
  if (fp->span.spanned) return true;
  SdbSlot* slot = SdbFieldDesc(gsv, table, fp->field);
  if (slot == nullptr || slot->field == nullptr || slot->field->var_file < 0) return false;
  return HandleSpan(gsv, VarHandle(table, slot), slot->field->offset, &fp->span);
}

// The bytes of the field's file as its present mapping shows them, from the
// field's base offset on: null where its file is not a pooled file read
// through a mapping, alone or whole in a container.
const uint8_t* FieldView(Gsv* gsv, SdbTable* table, FieldPlaces* fp, int64_t* size) {
  *size = 0;
  if (!FieldSpan(gsv, table, fp)) return nullptr;
  int64_t mapped = 0;
  // The mapping is asked for on each call and not remembered, since only the position in the file
  // stays fixed. Keeping the pointer would risk using a mapping that has been replaced.
  const uint8_t* map = FIO_mapped(gsv, fp->span.file, &mapped);
  // Shows no more than the mapping covers, even when the member is longer. An open end of -1 means
  // everything that is mapped.
  const int64_t end = fp->span.end < 0 || fp->span.end > mapped ? mapped : fp->span.end;
  if (map == nullptr || fp->span.base >= end) return nullptr;
  *size = end - fp->span.base;
  return map + fp->span.base;
}

// The value of `row` in the field as the field's view shows it, or null.
const uint8_t* PlaceView(Gsv* gsv, SdbTable* table, FieldPlaces* fp, int32_t row, int32_t* size) {
  *size = 0;
  int64_t offset = 0;
  int32_t bytes = 0;
  if (!KeptPlace(*fp, row, &offset, &bytes)) return nullptr;
  int64_t shown = 0;
  const uint8_t* view = FieldView(gsv, table, fp, &shown);
  // A value that is empty or reaches past the shown bytes gives null, so a damaged place cannot
  // lead outside the view.
  if (view == nullptr || bytes <= 0 || offset + bytes > shown) return nullptr;
  *size = bytes;
  return view + offset;
}

// The table's places, when they are those of its present contents and its
// file holds the values as they are.
PlaceMemo* ViewMemo(SdbTable* table) {
  auto* memo = static_cast<PlaceMemo*>(SdbMemoFind(table, PlaceMemoFree));
  // The bytes of a scrambled table cannot be shown straight from the file, so such a table has no
  // views.
  if (memo == nullptr || memo->generation != table->generation || (table->desc->flags & kSdbDescScrambled)) {
    return nullptr;
  }
  return memo;
}

// The places of `field` in the table's ViewMemo, or null.
FieldPlaces* ViewPlaces(SdbTable* table, int field) {
  PlaceMemo* memo = ViewMemo(table);
  if (memo == nullptr) return nullptr;
  for (FieldPlaces& fp : memo->fields) {
    if (fp.field == field) return &fp;
  }
  return nullptr;
}

}  // namespace

// Gives a pointer into the file's mapping instead of a copy. Null is no error: it means that the
// value must be read with SdbFieldRead, and it is usual until the field's places are kept. The
// caller must not free or change the bytes, must go by *size as no closing zero is added, and must
// not hold the pointer beyond the mapping.
const uint8_t* SdbValueView(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t* size) {
  *size = 0;
  FieldPlaces* fp = ViewPlaces(table, field);
  return fp != nullptr ? PlaceView(gsv, table, fp, row, size) : nullptr;
}

void SdbRowValuesPrefetch(Gsv* gsv, SdbTable* table, int32_t row, int32_t most) {
  PlaceMemo* memo = ViewMemo(table);
  if (memo == nullptr) return;
  for (FieldPlaces& fp : memo->fields) {
    int32_t size = 0;
    const uint8_t* bytes = PlaceView(gsv, table, &fp, row, &size);
    if (bytes == nullptr) continue;
    // At most `most` bytes of each value are asked for. The loop steps through 64-byte lines: a
    // 10-byte value that begins 60 bytes into a line touches two of them, which starting at the
    // value itself and stepping by 64 would miss.
    const uint8_t* end = bytes + std::min(size, most);
    // From the line the value starts in, so that its first bytes come too.
    for (auto at = reinterpret_cast<uintptr_t>(bytes) & ~uintptr_t{63}; at < reinterpret_cast<uintptr_t>(end);
         at += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
  }
}

namespace {

// A row's place read from the mapping of the file holding the place
// records, without the block cache or, in a container, a look at its
// directory: true when it was read so. The rest is left to the usual read,
// which reports what is wrong.
bool MappedPlace(Gsv* gsv, SdbTable* table, FieldPlaces* fp, const SdbField* f, int32_t row, int32_t* offset,
                 int32_t* size) {
  // A probe and a scrambled table take the usual path, as the bytes are read here without passing
  // through SdbFileRead.
  if (row < 0 || PfProbing(gsv) != nullptr || (table->desc->flags & kSdbDescScrambled)) return false;
  // Reading a value commonly asks for its size and then its bytes, which would decode the same
  // record twice. The remembered row goes away with the entry when the table changes.
  if (row == fp->last_row) {
    *offset = fp->last_offset;
    *size = fp->last_size;
    return true;
  }
  SdbSlot* os;
  const SdbField* o;
  const SdbField* z;
  if (!AdjacentPlace(gsv, table, f, &os, &o, &z)) return false;
  const SdbTableSlot& ts = DataSlot(table, os);
  // Offset 0 makes the span start at the beginning of the data file, so that FieldAt can be added
  // to its base.
  if (static_cast<uint32_t>(row) >= ts.rows || !HandleSpan(gsv, ts.handle, 0, &fp->records)) return false;
  const int64_t at = fp->records.base + FieldAt(os, row);
  const int width = o->width + z->width;
  // Refuses a place that would cross the end of the container member, where the following bytes
  // belong to something else.
  if (width > 8 || (fp->records.end >= 0 && at + width > fp->records.end)) return false;
  uint8_t bytes[8] = {};
  if (FIO_readmapped(gsv, fp->records.file, at, width, bytes) != width) return false;
  PlaceDecode(bytes, o, z, offset, size);
  // Remembered only after a complete read, so a failure never leaves a half-filled place behind.
  fp->last_row = row;
  fp->last_offset = *offset;
  fp->last_size = *size;
  return true;
}

// Tries the cheapest source first: the kept places, then the mapped record, then one read of both
// numbers, and last each field by itself. The last way also serves fields that are not side by
// side and is the one that reports a bad row. The result is not checked against the value's file;
// VarCheckedPlace does that.
int VarPlace(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* offset, int32_t* size) {
  const SdbField* f = slot->field;
  FieldPlaces* fp = nullptr;
  if (MemoPlace(gsv, table, f, row, offset, size, &fp)) return 0;
  if (fp != nullptr && MappedPlace(gsv, table, fp, f, row, offset, size)) return 0;
  int r = 0;
  if (VarPlaceTogether(gsv, table, f, row, offset, size, &r)) return r;
  if (SdbFieldReadInt(gsv, table, f->of, row, offset) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbVarOffset, row), -2;
  }
  if (SdbFieldReadInt(gsv, table, f->sz, row, size) != 0)
    return MSG_push(gsv, kMsgError, kMsgSdbVarSize, row), -2;
  return 0;
}

// A value's place, checked against the file: a damaged row fails.
int VarCheckedPlace(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* offset, int32_t* size) {
  if (VarPlace(gsv, table, slot, row, offset, size) != 0) return -2;
  if (*offset == 0 && *size == 0) return 0;
  const int64_t file = FIO_size(gsv, VarHandle(table, slot));
  // The value must start at 32 or later and end within the file. With a base of 0 and a file of
  // 500 bytes, offset 490 and size 10 pass while size 11 fails. The sum is made in 64 bits so that
  // large numbers cannot wrap round.
  if (*offset < kVarStart || *size < 0 || int64_t{slot->field->offset} + *offset + *size > file) {
    return MSG_push(gsv, kMsgError, kMsgSdbShortFile, table->name, slot->field->file), -2;
  }
  return 0;
}

// The rows of a variable field are those of its offset field, which is where a new row first
// appears.
int VarRows(Gsv* gsv, SdbTable* table, SdbSlot* slot) { return SdbNumRecords(gsv, table, slot->field->of); }

// Reports the size as recorded, without opening the question whether the file holds that many
// bytes. A caller that allocates by it learns of a short file from the read that follows.
int VarSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* size) {
  int32_t offset = 0;
  return VarPlace(gsv, table, slot, row, &offset, size);
}

// A value read from the mapping of its file without the block cache or, in
// a container, a look at the container's directory, its place kept by the
// table or read from a mapping too: true when it was read so. Anything else
// (no mapping, a value outside it or empty, a failure there) is left to the
// usual read, which reports what is wrong.
bool VarReadMapped(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, uint8_t* out, int32_t length) {
  if (length <= 0 || PfProbing(gsv) != nullptr) return false;
  FieldPlaces* fp = ViewPlaces(table, slot->field->number);
  if (fp == nullptr || !FieldSpan(gsv, table, fp)) return false;
  int64_t offset = 0;
  int32_t size = 0;
  // Kept places are used only while the row count still agrees; otherwise the usual read takes
  // over. When they are not kept, the place comes from the mapped record, so a field can be read
  // this way from its first entry in the memo.
  if (fp->kept) {
    if (!KeptPlace(*fp, row, &offset, &size) || !PlacesCurrent(gsv, table, slot->field->of, *fp))
      return false;
  } else {
    int32_t at = 0;
    if (!MappedPlace(gsv, table, fp, slot->field, row, &at, &size)) return false;
    offset = at;
  }
  // Places that VarCheckedPlace would reject are turned away here without a message, as are empty
  // values, for which VarRead clears the buffer.
  if (offset < kVarStart || size <= 0 ||
      (fp->span.end >= 0 && fp->span.base + offset + size > fp->span.end)) {
    return false;
  }
  const int32_t n = std::min(size, length);
  if (FIO_readmapped(gsv, fp->span.file, fp->span.base + offset, n, out) != n) return false;
  if (length > size) out[size] = 0;
  return true;
}

// The mapped read is tried first and gives no messages. When it returns false, nothing has been
// decided and the checked path below starts afresh.
int VarRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length) {
  if (VarReadMapped(gsv, table, slot, row, static_cast<uint8_t*>(buffer), length)) return 0;
  int32_t offset = 0, size = 0;
  if (VarCheckedPlace(gsv, table, slot, row, &offset, &size) != 0) return -2;
  auto* out = static_cast<uint8_t*>(buffer);
  if (size == 0) {
    // A row without a value clears the whole buffer, not only its first byte, so a caller can read
    // a number or a text from it.
    if (length > 0) std::memset(out, 0, static_cast<size_t>(length));
    return 0;
  }
  const int32_t n = std::min(size, length);
  if (n > 0 &&
      SdbFileRead(gsv, table, VarHandle(table, slot), int64_t{slot->field->offset} + offset, n, out) != 0) {
    return -2;
  }
  if (length > size) out[size] = 0;
  return 0;
}

// Writes a value given as bytes, or read from `stream` when it is not null.
int VarStore(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length,
             InStream* stream) {
  // The order is to write the bytes, then update the state, then write the place. A failure while
  // adding bytes at the file's end therefore leaves the row pointing at its old value.
  const SdbField* f = slot->field;
  const int32_t rows = VarRows(gsv, table, slot);
  if (rows < 0) return -2;
  // A row equal to the row count adds a new one; anything beyond would leave a gap.
  if (row < 0 || row > rows) return MSG_push(gsv, kMsgError, kMsgSdbVarRow, row, rows), -2;
  const FioHandle handle = VarHandle(table, slot);
  if ((table->flags & kSdbWritable) && SdbFileWritable(gsv, handle) != 0) return -2;
  const int64_t base = f->offset;
  // Makes sure that the first bytes after the base exist, so that a value placed at the file's end
  // has an offset of at least 32 and cannot be taken for a row without a value.
  if (Extend(gsv, handle, base + kVarStart) != 0) return -2;
  const bool append = row == rows;
  // Places are read from their records here, not looked for through the
  // table's kept places: every write makes those stale.
  int32_t old_offset = 0, old_size = 0;
  if (!append) {
    int r = 0;
    if (!VarPlaceTogether(gsv, table, f, row, &old_offset, &old_size, &r))
      r = VarPlace(gsv, table, slot, row, &old_offset, &old_size);
    if (r != 0) return -2;
  }
  const int64_t file = FIO_size(gsv, handle);
  if (file < 0) return -2;
  length = std::max(length, 0);
  // The old place counts only when it is sound itself. A row without a value has offset 0 and so
  // never fits.
  const bool fits = old_offset >= kVarStart && old_offset + int64_t{old_size} + base <= file;
  const bool ends_file = base + old_offset + old_size == file;
  // Take base 0, an old value at 100 of size 20 and a file of 500 bytes. A new value of 15 bytes
  // goes over the old one, one of 30 bytes goes to offset 500. Were the file 120 bytes long, the
  // 30 bytes could stay at 100, as nothing follows. A stream's length is not known beforehand, so
  // it reuses the place only in that last case.
  const bool in_place = fits && ((stream == nullptr && length <= old_size) || ends_file);
  const int64_t offset = in_place ? old_offset : file - base;
  uint8_t last = 0;
  if (stream != nullptr) {
    // A stream is taken in pieces of 256 characters until it ends.
    uint8_t piece[256];
    int64_t written = 0;
    for (;;) {
      int n = 0;
      for (int c; n < static_cast<int>(sizeof piece) && (c = stream->getc(stream)) >= 0;)
        piece[n++] = static_cast<uint8_t>(c);
      if (n == 0) break;
      // Tested before each piece is written, so the end of the value stays within what a signed
      // 32-bit number can hold.
      if (written + n > 0x7FFFFFFF - base - offset)
        return MSG_push(gsv, kMsgError, kMsgSdbVarFull, f->name), -2;
      if (SdbFileWrite(gsv, table, handle, base + offset + written, n, piece) != 0) return -2;
      written += n;
      last = piece[n - 1];
      // A piece that was not filled means that the stream has ended, so getc is not called again
      // after its end.
      if (n < static_cast<int>(sizeof piece)) break;
    }
    length = static_cast<int32_t>(written);
  } else {
    if (length > 0 && SdbFileWrite(gsv, table, handle, base + offset, length, value) != 0) return -2;
    if (length > 0) last = static_cast<const uint8_t*>(value)[length - 1];
  }
  if (!(f->flags & kSdbNofast)) {
    // VarReadRows may read many rows in one go only while the values follow each other in row
    // order and each ends with a zero byte. An empty value, a missing closing zero, a changed
    // length or a moved value breaks that, and a stream is counted as breaking it without a closer
    // look.
    bool scattered = stream != nullptr || length == 0 || last != 0 || (in_place && length != old_size) ||
                     (old_offset > 0 && offset != old_offset);
    if (append && !scattered && row > 0) {
      int32_t prev_offset = 0, prev_size = 0;
      int r = 0;
      if (!VarPlaceTogether(gsv, table, f, row - 1, &prev_offset, &prev_size, &r))
        r = VarPlace(gsv, table, slot, row - 1, &prev_offset, &prev_size);
      // A new row continues the run only if its value starts exactly where the previous row's
      // ends. When that place cannot be read the field is marked too, which costs speed but not
      // correctness.
      scattered = r != 0 || int64_t{prev_offset} + prev_size != offset;
    }
    if (scattered && SdbFieldSetState(gsv, table, f->number, kSdbStateScattered, 1) != 0) return -2;
  }
  int placed = 0;
  // A true result means that the write was attempted, so a failure ends here. Only false leads to
  // writing the two numbers one at a time.
  if (VarPlaceWriteTogether(gsv, table, f, row, static_cast<int32_t>(offset), length, &placed)) {
    if (placed != 0) return -2;
  } else {
    if (SdbFieldWriteInt(gsv, table, f->of, row, static_cast<int32_t>(offset)) != 0) return -2;
    // The size is left alone when an existing row keeps its length, which saves a write and any
    // index upkeep on that field.
    if ((append || length != old_size) && SdbFieldWriteInt(gsv, table, f->sz, row, length) != 0) return -2;
  }
  uint32_t limit = f->max_file_size;
  if (limit == 0) limit = (table->flags & kSdbSeparate) ? 0x7FFFDFFF : 0x03FFDFFF;
  // This test comes after the value and its place are stored, and it looks at where the value
  // starts, not where it ends. It returns the message number, unlike the -2 of the other failures
  // here.
  if (offset >= limit) return MSG_push(gsv, kMsgError, kMsgSdbVarFull, f->name), kMsgSdbVarFull;
  return 0;
}

int VarWrite(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length) {
  return VarStore(gsv, table, slot, row, value, length, nullptr);
}

// Copy: the value comes from a stream (an InStream) over another table's value.
int VarCopy(Gsv* gsv, SdbTable* table, SdbSlot* slot, const void* stream, int32_t row) {
  // The const is cast away because reading a stream moves it forward, while the signature is
  // shared with the other kinds. The length of 0 is not used; VarStore counts what it takes.
  if (stream == nullptr) return -2;
  return VarStore(gsv, table, slot, row, nullptr, 0, static_cast<InStream*>(const_cast<void*>(stream)));
}

void Unscramble(SdbTable* table, uint8_t* bytes, int64_t n) {
  if (!(table->desc->flags & kSdbDescScrambled)) return;
  // Swaps the two halves of each byte, so 0x4A becomes 0xA4. Doing it twice gives the original
  // again, which is why one operation serves both directions.
  for (int64_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(bytes[i] << 4 | bytes[i] >> 4);
}

int VarReadRows(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, void* buffer,
                int32_t length) {
  const int32_t rows = VarRows(gsv, table, slot);
  if (rows < 0) return -2;
  if (first < 0 || end < first || end > rows) {
    return MSG_push(gsv, kMsgError, kMsgSdbReadRow, std::max(first, end - 1), rows), -2;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  if (length <= 0 || end == first) return 0;
  const int state = SdbFieldState(gsv, table, slot->field->number);
  if (state < 0) return -2;
  // An unmarked field has its values one behind the other, each with its closing zero, so a single
  // read from the first value gives all rows in the form the loop below would build.
  if (!(state & kSdbStateScattered)) {
    int32_t offset = 0, size = 0, last_offset = 0, last_size = 0;
    if (VarCheckedPlace(gsv, table, slot, first, &offset, &size) != 0) return -2;
    if (offset == 0) {
      // One zero byte for each row, the same form in which the loop below gives a row without a
      // value.
      std::memset(out, 0, static_cast<size_t>(std::min(end - first, length)));
      return 0;
    }
    if (VarCheckedPlace(gsv, table, slot, end - 1, &last_offset, &last_size) != 0) return -2;
    if (last_offset != 0) {
      // Asks for the full length, which may reach past the last row wanted or past the end of the
      // file. A short read is accepted, and only a negative result is a failure.
      int64_t got = FIO_read(gsv, VarHandle(table, slot), int64_t{slot->field->offset} + offset, length, out);
      if (got < 0) return -2;
      // FIO_read bypasses SdbFileRead, which the loop below uses without any further step, so the
      // scrambling has to be undone here and only on the bytes received.
      Unscramble(table, out, got);
      return 0;
    }
  }
  int32_t done = 0;
  // Stops when the buffer is full, which is not an error. The last value may then be cut, and
  // nothing tells the caller how many rows were covered.
  for (int32_t row = first; row < end && done < length; row++) {
    int32_t offset = 0, size = 0;
    if (VarCheckedPlace(gsv, table, slot, row, &offset, &size) != 0) return -2;
    if (size == 0) {
      out[done++] = 0;
      continue;
    }
    const int32_t n = std::min(size, length - done);
    if (SdbFileRead(gsv, table, VarHandle(table, slot), int64_t{slot->field->offset} + offset, n,
                    out + done) != 0) {
      return -2;
    }
    done += n;
  }
  return 0;
}

// A stream over the value's range of the var-width file; a scrambled table
// gives its value unscrambled through a text stream.
int VarStream(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int) {
  *out = nullptr;
  int32_t offset = 0, size = 0;
  if (VarCheckedPlace(gsv, table, slot, row, &offset, &size) != 0) return -2;
  InStream* stream = nullptr;
  if (size == 0) {
    if (InStreamText(gsv, &stream, "", 0) != 0) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  } else if (table->desc->flags & kSdbDescScrambled) {
    // A scrambled value is read into memory first, as a stream over the file would give the stored
    // bytes. It is cut to kInStreamBuffer bytes; other values are streamed at their full size.
    std::string value(static_cast<size_t>(std::min(size, kInStreamBuffer)), '\0');
    if (VarRead(gsv, table, slot, row, value.data(), static_cast<int32_t>(value.size())) != 0) return -2;
    if (InStreamText(gsv, &stream, value.data(), static_cast<uint32_t>(value.size())) != 0) {
      return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    }
  } else if (InStreamNew(gsv, &stream, VarHandle(table, slot), 0, int64_t{slot->field->offset} + offset,
                         static_cast<uint32_t>(size), 0) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  *out = stream;
  return 0;
}

// Matching rows into a bit vector: bit (row - first) for every row that holds.

void SetBit(uint8_t* bits, int32_t i) { bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7))); }

void SetAll(uint8_t* bits, int32_t first, int32_t end) {
  // Works in whole bytes: for 10 rows it sets 2 bytes, so the 6 bits after the last row are set as
  // well and mean nothing.
  if (end > first) std::memset(bits, 0xFF, static_cast<size_t>((end - first + 7) / 8));
}

// The operand's length as SdbValueCompare takes it.
int32_t OperandLength(int type, const void* operand) {
  // Integers and dates are passed as 32-bit values whatever the width of the field, hence 4.
  switch (type & 0xF0) {
    case kSdbText:
      return static_cast<int32_t>(std::strlen(static_cast<const char*>(operand)));
    case kSdbFloat:
      return 8;
    default:
      return 4;
  }
}

// One stored value against the operand, by the field's data type.
int Holds(Gsv* gsv, const SdbField* f, int op, const uint8_t* value, int32_t length, const void* operand) {
  const int type = f->type & 0xF0;
  if (type == kSdbText) {
    // A stored text may be padded or closed with zeros, so it ends at the first zero byte or,
    // without one, at the given length.
    const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, static_cast<size_t>(length)));
    const int32_t n = end != nullptr ? static_cast<int32_t>(end - value) : length;
    return OpCmpText(gsv, op, reinterpret_cast<const char*>(value), n, static_cast<const char*>(operand), -1);
  }
  const int width = std::clamp<int>(length, 1, 4);
  int32_t other = 0;
  // The operand is a 4-byte integer even for a narrower field, while the stored value is widened
  // from its own width: a one-byte 0xFF compares as -1 in a signed field and as 255 in an unsigned
  // one.
  if (type == kSdbSigned || type == kSdbUnsigned) std::memcpy(&other, operand, sizeof other);
  if (type == kSdbSigned) return OpCmpSigned(gsv, op, SdbGetUInt(value, width, 0), other);
  if (type == kSdbUnsigned) {
    return OpCmpUnsigned(gsv, op, static_cast<uint32_t>(SdbGetUInt(value, width, 1)),
                         static_cast<uint32_t>(other));
  }
  return SdbValueCompare(gsv, f->type, op, value, length, operand, OperandLength(f->type, operand));
}

int ConstMatch(Gsv* gsv, SdbTable*, SdbSlot* slot, int32_t first, int32_t end, int op, const void* operand,
               uint8_t* bits, uint8_t*, int32_t) {
  const SdbField* f = slot->field;
  // One comparison decides for all rows. With no match nothing is written, which relies on
  // SdbFieldMatchRows having cleared the bits.
  if (f->value != nullptr && Holds(gsv, f, op, f->value, f->width, operand)) SetAll(bits, first, end);
  return 0;
}

int FixMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
             const void* operand, uint8_t* bits, uint8_t* scratch, int32_t scratch_length) {
  const SdbField* f = slot->field;
  const int32_t width = f->width;
  // With 1000 bytes of scratch and a width of 12, 83 rows are read at a time. Scratch too small
  // for a single value fails, as does a width of 0.
  const int32_t per = width > 0 ? scratch_length / width : 0;
  if (per <= 0) return -2;
  for (int32_t row = first; row < end; row += per) {
    const int32_t n = std::min(per, end - row);
    if (FixReadRows(gsv, table, slot, row, row + n, scratch, n * width) != 0) return -2;
    for (int32_t i = 0; i < n; i++) {
      // Bits count from `first`, not from row 0, so the row's position in the current piece is
      // added to the piece's distance from `first`.
      if (Holds(gsv, f, op, scratch + int64_t{i} * width, width, operand)) SetBit(bits, row + i - first);
    }
  }
  return 0;
}

// The places of rows [first, end) read a run at a time from fixed-width OF
// and SZ fields, each checked against the file; false when the run cannot be
// read that way (the caller then reads the rows one by one).
bool VarPlaces(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end,
               std::vector<int32_t>* places, int* failed) {
  const SdbField* f = slot->field;
  const int ow = SdbFieldWidth(gsv, table, f->of), sw = SdbFieldWidth(gsv, table, f->sz);
  // A width outside 1 to 4 includes the 0 that SdbFieldWidth gives for a field that is not of
  // fixed width, and its -2 for an unknown one.
  if (ow < 1 || ow > 4 || sw < 1 || sw > 4 || end <= first) return false;
  const int32_t n = end - first;
  std::vector<uint8_t> offsets(static_cast<size_t>(n) * ow + 1), sizes(static_cast<size_t>(n) * sw + 1);
  // Reads the offsets and sizes as two packed runs, so unlike AdjacentPlace the two fields need
  // not be side by side or even in the same data table.
  if (SdbFieldReadRows(gsv, table, f->of, first, end, offsets.data(), n * ow) != 0) {
    return *failed = MSG_push(gsv, kMsgError, kMsgSdbVarOffset, first), true;
  }
  if (SdbFieldReadRows(gsv, table, f->sz, first, end, sizes.data(), n * sw) != 0) {
    return *failed = MSG_push(gsv, kMsgError, kMsgSdbVarSize, first), true;
  }
  const int64_t file = FIO_size(gsv, VarHandle(table, slot));
  places->resize(2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    const int32_t offset = SdbGetUInt(offsets.data() + static_cast<size_t>(i) * ow, ow, 1);
    const int32_t size = SdbGetUInt(sizes.data() + static_cast<size_t>(i) * sw, sw, 1);
    // The same rule as in VarCheckedPlace. One damaged place fails the whole run, as it would when
    // the rows are read one by one.
    if (!(offset == 0 && size == 0) &&
        (offset < kVarStart || size < 0 || int64_t{f->offset} + offset + size > file)) {
      *failed = MSG_push(gsv, kMsgError, kMsgSdbShortFile, table->name, f->file);
      return true;
    }
    (*places)[2 * i] = offset;
    (*places)[2 * i + 1] = size;
  }
  return true;
}

int VarMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
             const void* operand, uint8_t* bits, uint8_t* scratch, int32_t scratch_length) {
  // Needs at least one byte for the value and one for its closing zero. A value longer than
  // scratch_length - 1 is compared by its first bytes only.
  if (scratch_length < 2) return -2;
  std::vector<int32_t> places;
  int failed = 0;
  const bool run = VarPlaces(gsv, table, slot, first, end, &places, &failed);
  if (failed != 0) return -2;
  // Values written one after another lie close together: the span of the
  // run is read at once when it holds little besides them.
  std::vector<uint8_t> span;
  int64_t span_start = 0;
  if (run) {
    int64_t low = INT64_MAX, high = 0, wanted = 0;
    for (int32_t i = 0; i < end - first; i++) {
      // Counts only the bytes that will be compared, so one very long value does not widen the
      // span by its full size.
      const int32_t n = std::min(places[2 * static_cast<size_t>(i) + 1], scratch_length - 1);
      if (n <= 0) continue;
      low = std::min<int64_t>(low, places[2 * static_cast<size_t>(i)]);
      high = std::max<int64_t>(high, int64_t{places[2 * static_cast<size_t>(i)]} + n);
      wanted += n;
    }
    // For 1000 wanted bytes the span may be up to 2 * 1000 + 1024 = 3024 bytes, and never more
    // than 64 KB. Beyond that, the rows are read one at a time so as not to fetch mostly unrelated
    // bytes. If no row has a value, high stays below low and nothing is read.
    if (high > low && high - low <= kVarSpanRead && high - low <= 2 * wanted + 1024) {
      span.resize(static_cast<size_t>(high - low));
      if (SdbFileRead(gsv, table, VarHandle(table, slot), int64_t{slot->field->offset} + low, high - low,
                      span.data()) != 0) {
        return -2;
      }
      span_start = low;
    }
  }
  for (int32_t row = first; row < end; row++) {
    int32_t offset = 0, size = 0;
    if (run) {
      offset = places[2 * static_cast<size_t>(row - first)];
      size = places[2 * static_cast<size_t>(row - first) + 1];
    } else if (VarCheckedPlace(gsv, table, slot, row, &offset, &size) != 0) {
      return -2;
    }
    const int32_t n = std::min(size, scratch_length - 1);
    if (n > 0 && !span.empty()) {
      // span starts at the lowest offset of the run, so offset - span_start is the value's place
      // in it.
      std::memcpy(scratch, span.data() + (offset - span_start), static_cast<size_t>(n));
    } else if (n > 0 && SdbFileRead(gsv, table, VarHandle(table, slot), int64_t{slot->field->offset} + offset,
                                    n, scratch) != 0) {
      return -2;
    }
    scratch[std::max(n, 0)] = 0;
    // The comparison covers the text up to the first zero byte, so a stored closing zero does not
    // count as part of it.
    const auto len = static_cast<int32_t>(
        strnlen(reinterpret_cast<const char*>(scratch), static_cast<size_t>(std::max(n, 0))));
    if (OpCmpText(gsv, op, reinterpret_cast<const char*>(scratch), len, static_cast<const char*>(operand),
                  -1)) {
      SetBit(bits, row - first);
    }
  }
  return 0;
}

// Write once: one value per table, in "_DDVALUE" at the field's own row.

constexpr int kValueField = 1;

// The row asked for is ignored. The value is found in field 1 at the row whose number is this
// field's own, so the call goes round once more through the public functions with that field's
// kind.
int WormSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t, int32_t* size) {
  *size = SdbFieldSize(gsv, table, kValueField, slot->field->number);
  return *size < 0 ? -2 : 0;
}

int WormRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t, void* buffer, int32_t length) {
  return SdbFieldRead(gsv, table, kValueField, slot->field->number, buffer, length);
}

int WormWrite(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t, const void* value, int32_t length) {
  return SdbFieldWrite(gsv, table, kValueField, slot->field->number, value, length);
}

int WormMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
              const void* operand, uint8_t* bits, uint8_t*, int32_t) {
  uint8_t value[257] = {};
  const int32_t size = SdbFieldSize(gsv, table, kValueField, slot->field->number);
  // At most 256 bytes are compared, and the spare byte of the zeroed buffer keeps the value
  // closed. A single comparison decides for all rows of the range.
  if (size < 0 || SdbFieldRead(gsv, table, kValueField, slot->field->number, value, 256) != 0) return -2;
  if (Holds(gsv, slot->field, op, value, std::min(size, 256), operand)) SetAll(bits, first, end);
  return 0;
}

// Automatic value: a text made from the table's path.

std::string LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

std::string WithoutExtension(const char* path) {
  // Cuts at the last dot of the last component: "/x/notes.v2.db" gives "notes.v2". A name without
  // a dot stays whole, and anything over 64 bytes is cut.
  std::string name = LastComponent(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 64) name.resize(64);
  return name;
}

// False for a path kind that has no value.
bool AutoText(Gsv* gsv, SdbTable* table, SdbSlot* slot, std::string* out) {
  // For the path "/a/docs.idx", kind 0 gives "docs.idx", 1 the whole path and 4 "docs". Kinds 2, 3
  // and 5 do the same with the path of the parent table and give an empty text when there is none,
  // which still counts as having a value.
  const int kind = slot->field->path_kind;
  const char* path = table->path != nullptr ? table->path : "";
  SdbTable* owner = SdbGetParent(gsv, table);
  const char* owner_path = owner != nullptr && owner->path != nullptr ? owner->path : nullptr;
  switch (kind) {
    case 0:
      *out = LastComponent(path);
      return true;
    case 1:
      *out = path;
      return true;
    case 2:
      *out = owner_path != nullptr ? LastComponent(owner_path) : "";
      return true;
    case 3:
      *out = owner_path != nullptr ? owner_path : "";
      return true;
    case 4:
      *out = WithoutExtension(path);
      return true;
    case 5:
      *out = owner_path != nullptr ? WithoutExtension(owner_path) : "";
      return true;
    default:
      return false;
  }
}

int AutoSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t, int32_t* size) {
  // The closing zero is counted, so an empty text has size 1, while a kind without a value has
  // size 0.
  std::string text;
  *size = AutoText(gsv, table, slot, &text) ? static_cast<int32_t>(text.size() + 1) : 0;
  return 0;
}

int AutoRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t, void* buffer, int32_t length) {
  std::string text;
  // A path kind without a value succeeds and leaves the buffer as it was. Otherwise text and
  // closing zero are copied as far as they fit, so a buffer shorter than AutoSize tells holds no
  // closing zero.
  if (!AutoText(gsv, table, slot, &text) || length <= 0) return 0;
  const int32_t n = std::min(static_cast<int32_t>(text.size() + 1), length);
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(n));
  return 0;
}

int AutoMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
              const void* operand, uint8_t* bits, uint8_t*, int32_t) {
  std::string text;
  if (AutoText(gsv, table, slot, &text) && OpCmpText(gsv, op, text.c_str(), static_cast<long>(text.size()),
                                                     static_cast<const char*>(operand), -1)) {
    SetAll(bits, first, end);
  }
  return 0;
}

// The entries stand in the order size, read, write, read_rows, write_rows, stream, copy,
// read_large, write_large, match. A null is replaced by the default, so a constant cannot be
// written and its stream comes from its text form.
const SdbKindOps kConstant = SdbKindFilled(
    {ConstSize, ConstRead, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ConstMatch});
const SdbKindOps kFixwidth = SdbKindFilled(
    {FixSize, FixRead, FixWrite, FixReadRows, FixWriteRows, nullptr, nullptr, FixRead, FixWrite, FixMatch});
// write_rows is left to the default, which refuses, so variable values are written one row at a
// time. The large forms are the ordinary functions, as these already take 32-bit lengths.
const SdbKindOps kVarwidth = SdbKindFilled(
    {VarSize, VarRead, VarWrite, VarReadRows, nullptr, VarStream, VarCopy, VarRead, VarWrite, VarMatch});
const SdbKindOps kWorm = SdbKindFilled(
    {WormSize, WormRead, WormWrite, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, WormMatch});
const SdbKindOps kAutoval = SdbKindFilled(
    {AutoSize, AutoRead, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AutoMatch});

// Compound (5): slot 5 through the installed section reader; every other
// slot the default.
SdbCompoundOpenFn g_compound = nullptr;

// Without an installed reader, or for a field that names no compound, the stream is made from the
// value's text form. A reader that is installed and fails is an error and does not fall back.
int CompoundStream(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int argument) {
  if (g_compound == nullptr || slot->field->compound == nullptr)
    return kDefault.stream(gsv, out, table, slot, row, argument);
  InStream* stream = nullptr;
  if (g_compound(gsv, &stream, table, slot->field->compound, row) != 0) return -2;
  *out = stream;
  return 0;
}
const SdbKindOps kCompound = SdbKindFilled(
    {nullptr, nullptr, nullptr, nullptr, nullptr, CompoundStream, nullptr, nullptr, nullptr, nullptr});

const SdbKindOps* const* Kinds() {
  // The position in this table is the kind number from the low four bits of the type, so the order
  // must not change. Sixteen entries cover each value of those bits, with the default where no
  // kind exists. Being local, the table is filled on first use, when the kinds defined in other
  // files can be asked for.
  static const SdbKindOps* const kinds[16] = {
      &kDefault,         &kConstant,        &kFixwidth, &kVarwidth, SdbDispatchKind(), &kCompound,
      SdbIndirectKind(), SdbExternalKind(), &kAutoval,  &kWorm,     &kDefault,         &kDefault,
      &kDefault,         &kDefault,         &kDefault,  &kDefault,
  };
  return kinds;
}

SdbSlot* SlotOf(Gsv* gsv, SdbTable* table, int field) { return SdbFieldDesc(gsv, table, field); }

const SdbKindOps* OpsOf(SdbSlot* slot) { return SdbKind(slot->field->type & 0x0F); }

}  // namespace

constexpr int kValueColour = 23;  // value blocks handed to callers

void SdbCompoundInstall(SdbCompoundOpenFn open) { g_compound = open; }

// A kind lists only the functions it has. After this no entry is null, so callers can call through
// the table without testing.
SdbKindOps SdbKindFilled(SdbKindOps ops) {
  const SdbKindOps& d = kDefault;
  if (ops.size == nullptr) ops.size = d.size;
  if (ops.read == nullptr) ops.read = d.read;
  if (ops.write == nullptr) ops.write = d.write;
  if (ops.read_rows == nullptr) ops.read_rows = d.read_rows;
  if (ops.write_rows == nullptr) ops.write_rows = d.write_rows;
  if (ops.stream == nullptr) ops.stream = d.stream;
  if (ops.copy == nullptr) ops.copy = d.copy;
  if (ops.read_large == nullptr) ops.read_large = d.read_large;
  if (ops.write_large == nullptr) ops.write_large = d.write_large;
  if (ops.match == nullptr) ops.match = d.match;
  return ops;
}

const SdbKindOps* SdbKind(int kind) { return Kinds()[kind & 0x0F]; }

// Adds a message on top of the one the failing function pushed, giving the table, the field and
// two numbers, often a row. A field number out of range is named by number, as in "(FID: 7)". It
// always returns -2, so callers can return its result.
int SdbFieldErr(Gsv* gsv, SdbTable* table, int field, int number, int32_t a, int32_t b) {
  const char* name = nullptr;
  if (field >= 0 && field < table->desc->field_count) name = table->desc->slots[field].field->name;
  std::string fid = name != nullptr ? name : "(FID: " + std::to_string(field) + ")";
  MSG_push(gsv, kMsgError, number, table->name != nullptr ? table->name : "", fid.c_str(), a, b);
  return -2;
}

int SdbFieldState(Gsv* gsv, SdbTable* table, int field) {
  // A table without this flag keeps no state, so the careful answer is given: the index is not to
  // be relied on, and values are to be read row by row.
  if (!(table->desc->flags & kSdbDescData)) return kSdbStateStale | kSdbStateScattered;
  int32_t state = 0;
  // Field 0 holds one state number for each field, at the row with the field's number.
  if (SdbFieldReadInt(gsv, table, 0, field, &state) != 0) return -2;
  return state;
}

int SdbFieldSetState(Gsv* gsv, SdbTable* table, int field, int bits, int set) {
  if (!(table->desc->flags & kSdbDescData)) return 0;
  int state = SdbFieldState(gsv, table, field);
  if (state < 0) return -2;
  int now = set ? (state | bits) : (state & ~bits);
  // Writes only when a bit really changes, so marking an already marked field again costs one
  // read.
  return now == state ? 0 : SdbFieldWriteInt(gsv, table, 0, field, now);
}

// A result of 0 or more is a size and a negative one a failure, so callers must test for that
// before allocating.
int32_t SdbFieldSize(Gsv* gsv, SdbTable* table, int field, int32_t row) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  int32_t size = 0;
  if (OpsOf(slot)->size(gsv, table, slot, row, &size) != 0)
    return SdbFieldErr(gsv, table, field, kMsgSdbSize, row, 0);
  return size;
}

// A value longer than the buffer is cut without an error. Whether a closing zero follows a shorter
// one depends on the kind.
int SdbFieldRead(Gsv* gsv, SdbTable* table, int field, int32_t row, void* buffer, int32_t length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  if (OpsOf(slot)->read(gsv, table, slot, row, buffer, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbRead, row, 0);
  }
  return 0;
}

namespace {

// With an index the minimum and maximum are its first and last values, so a
// rewrite that lowers the largest value leaves no maximum that no row holds.
int MinMaxFromIndex(Gsv* gsv, SdbTable* table, int field, int ix, int mi, int mx) {
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows <= 0) return 0;
  uint8_t value[kIdxValueMax + 1], now[kIdxValueMax + 1];
  // The index is taken to be ordered by value, so its entry 0 belongs to the lowest value and its
  // entry rows - 1 to the highest. Each entry, masked with kIdxRowMask, names the row where that
  // value is.
  const int32_t places[2] = {0, rows - 1};
  const int targets[2] = {mi, mx};
  for (int i = 0; i < 2; i++) {
    int32_t entry = 0, n = 0, m = 0;
    if (SdbFieldReadInt(gsv, table, ix, places[i], &entry) != 0 ||
        IdxReadValue(gsv, table, field, entry & kIdxRowMask, value, &n) != 0 ||
        IdxReadValue(gsv, table, targets[i], 0, now, &m) != 0) {
      return -2;
    }
    // An unchanged bound is not written again, so a write in the middle of the range costs only
    // reads here.
    if (n == m && std::memcmp(value, now, static_cast<size_t>(n)) == 0) continue;
    if (SdbFieldWrite(gsv, table, targets[i], 0, value, n) != 0) return -2;
  }
  return 0;
}

// The write of slot 2 with the field's index and minimum and maximum kept
// current, or marked stale when the table was opened with flag 0x100.
int WriteValue(Gsv* gsv, SdbTable* table, int field, SdbSlot* slot, int32_t row, const void* bytes,
               int32_t length) {
  // The helpers that find, compare and move index entries must see the value as it will be stored,
  // so padding comes first. Each step runs only if the one before succeeded, and the first failure
  // is returned.
  const SdbField* f = slot->field;
  int32_t ix = -1, mi = -1, mx = -1;
  if ((f->flags & (kSdbIndexed | kSdbMinmax)) &&
      SdbFieldRange(gsv, table, field, &ix, &mi, &mx, nullptr) != 0) {
    return -2;
  }
  const uint8_t* value = static_cast<const uint8_t*>(bytes);
  uint8_t small[64];
  uint8_t* padded = nullptr;
  // Two bytes written to a field of width 8 become those two bytes and 6 zeros. Without this, the
  // last bytes of the previous value would remain and the index would be searched with a shorter
  // key than the stored one.
  if ((f->type & 0x0F) == kSdbFixwidth && length < f->width) {
    padded = f->width <= static_cast<int>(sizeof small)
                 ? small
                 : static_cast<uint8_t*>(
                       HEAP_alloc(gsv, gsv->heap, static_cast<size_t>(f->width), kColourDefault));
    if (padded == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    std::memset(padded, 0, static_cast<size_t>(f->width));
    if (length > 0) std::memcpy(padded, value, static_cast<size_t>(length));
    value = padded;
    length = f->width;
  }
  int r = 0;
  const bool upkeep = ix >= 0 || (mi >= 0 && mx >= 0);
  const int32_t rows = upkeep ? SdbNumRecords(gsv, table, field) : 0;
  // A row out of range skips the upkeep and goes straight to the kind's write, which refuses and
  // reports it before anything else has changed.
  if (!upkeep || row < 0 || row > rows) {
    r = OpsOf(slot)->write(gsv, table, slot, row, value, length);
  } else if (table->flags & kSdbNoIndexUpdate) {
    // The stale mark is set before the value is written. If the write then fails, the index is
    // only distrusted without need, whereas the other order could leave it wrong and unmarked.
    r = SdbFieldSetState(gsv, table, field, kSdbStateStale, 1);
    if (r == 0) r = OpsOf(slot)->write(gsv, table, slot, row, value, length);
  } else {
    if (mi >= 0 && mx >= 0) r = MinMaxUpdate(gsv, table, field, row, value, length, mi, mx);
    int32_t row_place = -1, value_place = -1;
    // Both places in the index are found while the row still holds its old value, and the entry is
    // moved only after the new value is stored.
    if (r == 0 && ix >= 0) r = IdxFindPlace(gsv, table, field, row, value, length, &row_place, &value_place);
    if (r == 0) r = OpsOf(slot)->write(gsv, table, slot, row, value, length);
    if (r == 0 && ix >= 0) r = IdxMoveEntry(gsv, table, field, ix, row, row_place, value_place, 1);
    // Comes last, because it reads the first and last entries of the index after the move.
    if (r == 0 && ix >= 0 && mi >= 0 && mx >= 0) r = MinMaxFromIndex(gsv, table, field, ix, mi, mx);
  }
  // Only a block from the heap may be freed; the small buffer lives on the stack.
  if (padded != nullptr && padded != small) HEAP_free(gsv, gsv->heap, padded);
  return r;
}

}  // namespace

int SdbFieldWrite(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* bytes, int32_t length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  if (WriteValue(gsv, table, field, slot, row, bytes, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbWrite, row, 0);
  }
  return 0;
}

int SdbFieldStream(Gsv* gsv, void** out, SdbTable* table, int field, int32_t row, int mode) {
  *out = nullptr;
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  // On success the caller owns the stream in *out. On failure *out may not be relied on, only the
  // result.
  if (OpsOf(slot)->stream(gsv, out, table, slot, row, mode) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbStream, row, 0);
  }
  return 0;
}

int SdbFieldReadLarge(Gsv* gsv, SdbTable* table, int field, int32_t row, void* buffer, int32_t length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  if (OpsOf(slot)->read_large(gsv, table, slot, row, buffer, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbReadLarge, row, 0);
  }
  return 0;
}

int SdbFieldWriteLarge(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* bytes, int32_t length) {
  // Values under 32768 bytes take the ordinary way, with full upkeep of index and bounds.
  if (length < 0x8000) return SdbFieldWrite(gsv, table, field, row, bytes, length);
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  // A large value is not entered into the index or the bounds, so they are
  // left stale rather than wrong.
  const SdbField* f = slot->field;
  // Marked before the write for the same reason as in WriteValue: a failure between the two must
  // not leave an outdated index that looks current.
  if ((f->ix >= 0 || f->mi >= 0 || f->mx >= 0) &&
      SdbFieldSetState(gsv, table, field, kSdbStateStale, 1) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbWriteLarge, row, 0);
  }
  if (OpsOf(slot)->write_large(gsv, table, slot, row, bytes, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbWriteLarge, row, 0);
  }
  return 0;
}

int SdbFieldReadRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, void* buffer,
                     int32_t length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  // An end of 0 is refused, so even the empty range [0, 0) is an error here, although the
  // fixed-width function would accept it.
  if (first < 0 || end <= 0) return SdbFieldErr(gsv, table, field, kMsgSdbRowRange, first, end);
  if (OpsOf(slot)->read_rows(gsv, table, slot, first, end, buffer, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbReadRows, first, end);
  }
  return 0;
}

int SdbFieldWriteRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, const void* bytes,
                      int32_t length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  if (first < 0 || end <= 0) return SdbFieldErr(gsv, table, field, kMsgSdbRowRange, first, end);
  const SdbField* f = slot->field;
  // Rows written in bulk bypass the index and the bounds. They are marked stale once instead of
  // being updated for each row.
  if ((f->ix >= 0 || f->mi >= 0 || f->mx >= 0) &&
      SdbFieldSetState(gsv, table, field, kSdbStateStale, 1) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbWriteRows, first, end);
  }
  if (OpsOf(slot)->write_rows(gsv, table, slot, first, end, bytes, length) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbWriteRows, first, end);
  }
  return 0;
}

int SdbFieldWriteStr(Gsv* gsv, SdbTable* table, int field, int32_t row, const char* text) {
  if (text == nullptr) text = "";
  // The closing zero is stored as part of the value, so the size of a stored "abc" is 4 and an
  // empty text has size 1. For variable fields this is also what allows VarReadRows to read rows
  // in one piece.
  return SdbFieldWrite(gsv, table, field, row, text, static_cast<int32_t>(std::strlen(text) + 1));
}

namespace {

bool IntegerType(uint8_t type) {
  const uint8_t t = type & 0xF0;
  return t == kSdbSigned || t == kSdbUnsigned || t == kSdbDate || t == kSdbXdate;
}

}  // namespace

int SdbFieldReadAllValues(Gsv* gsv, SdbTable* table, int field, std::vector<std::string>* values) {
  // Returns 0 with one string for each row, -2 for an unknown field, and 1 when the values cannot
  // be taken in one pass, in which case the list is empty and the caller has to read the rows one
  // at a time.
  values->clear();
  SdbSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if ((f->type & 0x0F) != kSdbVarwidth) return 1;
  FieldPlaces fp;
  if (!PlacesRead(gsv, table, f, &fp)) return 1;
  // Every place checked as VarCheckedPlace checks it, and the span of the
  // values no wider than a packed file's: else the rows are read one by one.
  const int64_t file = FIO_size(gsv, VarHandle(table, slot));
  int64_t low = INT64_MAX, high = 0, total = 0;
  for (const uint64_t place : fp.places) {
    // The offset and size are taken back to signed numbers first, so that damaged negative values
    // show up in the test below instead of looking like large positive ones.
    const int64_t offset = static_cast<int32_t>(static_cast<uint32_t>(place));
    const int64_t size = static_cast<int32_t>(static_cast<uint32_t>(place >> 32));
    if (offset == 0 && size == 0) continue;
    if (offset < kVarStart || size < 0 || int64_t{f->offset} + offset + size > file) return 1;
    if (size == 0) continue;
    low = std::min(low, offset);
    high = std::max(high, offset + size);
    total += size;
  }
  std::vector<uint8_t> span;
  if (high > low) {
    // With 1000 bytes of values the span may be up to 2 * 1000 + 65536 = 67536 bytes. A file with
    // more unused space between its values is not worth reading whole.
    if (high - low > 2 * total + kVarSpanRead) return 1;
    span.resize(static_cast<size_t>(high - low));
    if (FIO_read(gsv, VarHandle(table, slot), int64_t{f->offset} + low, high - low, span.data()) !=
        high - low) {
      return 1;
    }
    if (table->desc->flags & kSdbDescScrambled) {
      for (uint8_t& b : span) b = static_cast<uint8_t>(b << 4 | b >> 4);
    }
  }
  values->resize(fp.places.size());
  for (size_t row = 0; row < fp.places.size(); row++) {
    const int64_t offset = static_cast<int32_t>(static_cast<uint32_t>(fp.places[row]));
    const int64_t size = static_cast<int32_t>(static_cast<uint32_t>(fp.places[row] >> 32));
    // A row without a value keeps its empty string. Other strings hold the stored bytes in full,
    // including a closing zero if one was written.
    if (size > 0)
      (*values)[row].assign(reinterpret_cast<const char*>(span.data() + (offset - low)),
                            static_cast<size_t>(size));
  }
  return 0;
}

int SdbFieldReadInt(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t* out) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if (!IntegerType(f->type)) return SdbFieldErr(gsv, table, field, kMsgSdbNotInteger, row, 0);
  // Reading at most 4 bytes into a zeroed buffer means that a narrower or missing value is
  // completed with zeros.
  uint8_t bytes[5] = {};
  if (SdbFieldRead(gsv, table, field, row, bytes, 4) != 0) return -2;
  // A field with no width of its own, such as a variable one, is read as a 4-byte number.
  int width = std::clamp<int>(f->width > 0 ? f->width : 4, 1, 4);
  *out = SdbGetUInt(bytes, width, (f->type & 0xF0) != kSdbSigned);
  return 0;
}

int SdbFieldWriteInt(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t value) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if (!IntegerType(f->type)) return SdbFieldErr(gsv, table, field, kMsgSdbNotInteger, row, value);
  int width = std::clamp<int>(f->width > 0 ? f->width : 4, 1, 4);
  uint8_t bytes[4];
  // A number that does not fit the width is refused and reported with its row; nothing is cut off
  // silently.
  if (SdbPutInt(bytes, value, width, (f->type & 0xF0) != kSdbSigned) != 0) {
    return SdbFieldErr(gsv, table, field, kMsgSdbIntWidth, row, value);
  }
  return SdbFieldWrite(gsv, table, field, row, bytes, width);
}

int SdbFieldWriteInts(Gsv* gsv, SdbTable* table, int field, int32_t first, const int32_t* values,
                      int32_t count) {
  if (count <= 0) return 0;
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  // The values can go out in one call only if no index or bounds depend on them. Otherwise each
  // must pass through SdbFieldWriteInt to be entered there.
  if (PlainInt(f) && (f->flags & (kSdbIndexed | kSdbMinmax)) == 0 && f->ix < 0 && f->mi < 0 && f->mx < 0) {
    const int width = f->width;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(width));
    bool fits = true;
    for (int32_t i = 0; i < count && fits; i++) {
      fits = SdbPutInt(bytes.data() + static_cast<size_t>(i) * width, values[i], width,
                       (f->type & 0xF0) != kSdbSigned) == 0;
    }
    // A value too wide for the field is reported by the row it is in.
    if (fits) {
      return SdbFieldWriteRows(gsv, table, field, first, first + count, bytes.data(),
                               static_cast<int32_t>(bytes.size()));
    }
  }
  // Also reached when one value was too wide. The rows before it are then written, and the loop
  // stops with a message at the row that does not fit.
  for (int32_t i = 0; i < count; i++) {
    if (SdbFieldWriteInt(gsv, table, field, first + i, values[i]) != 0) return -2;
  }
  return 0;
}

int SdbValueCompare(Gsv* gsv, int type, int op, const void* value, int32_t value_length, const void* other,
                    int32_t other_length) {
  const int t = type & 0xF0;
  const auto* a = static_cast<const uint8_t*>(value);
  const auto* b = static_cast<const uint8_t*>(other);
  // Brings both sides to 32 bits from their own widths, so a stored one-byte value can be compared
  // with a 4-byte operand. Only signed fields extend the sign.
  auto widened = [&](const uint8_t* bytes, int32_t n) {
    return SdbGetUInt(bytes, std::clamp<int32_t>(n, 1, 4), t != kSdbSigned);
  };
  switch (t) {
    case kSdbSigned:
      return OpCmpSigned(gsv, op, widened(a, value_length), widened(b, other_length));
    case kSdbUnsigned:
      return OpCmpUnsigned(gsv, op, static_cast<uint32_t>(widened(a, value_length)),
                           static_cast<uint32_t>(widened(b, other_length)));
    case kSdbDate:
      return OpCmpDay(gsv, op, static_cast<uint32_t>(widened(a, value_length)),
                      static_cast<uint32_t>(widened(b, other_length)));
    case kSdbXdate:
      return OpCmpMinute(gsv, op, static_cast<uint32_t>(widened(a, value_length)),
                         static_cast<uint32_t>(widened(b, other_length)));
    case kSdbFloat: {
      // A number shorter than 8 bytes is incomplete and matches nothing, whatever the operator is.
      if (value_length < 8 || other_length < 8) return 0;
      NumValue x, y;
      std::memcpy(x.b, a, 8);
      std::memcpy(y.b, b, 8);
      return OpCmpNumber(gsv, op, &x, &y);
    }
    default:
      return OpCmpText(gsv, op, static_cast<const char*>(value), value_length,
                       static_cast<const char*>(other), other_length);
  }
}

int SdbFieldMatchRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                      const void* value, uint8_t* bits, uint8_t* scratch, int32_t scratch_length) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr || first < 0 || end < first) return -2;
  // Cleared here because the match functions only set bits. Ten rows take (10 + 7) / 8 = 2 bytes,
  // and the caller's buffer must be that long.
  if (end > first) std::memset(bits, 0, static_cast<size_t>((end - first + 7) / 8));
  const int r = SdbFieldMatch(gsv, table, field, first, end, op, value, bits, nullptr);
  // A result of 0 means that SdbFieldMatch has filled in the bits, a negative one that it failed.
  // A positive one leaves the work to the scan of the field's kind below, the only part that needs
  // the scratch buffer.
  if (r <= 0) return r == 0 ? 0 : -2;
  return OpsOf(slot)->match(gsv, table, slot, first, end, op, value, bits, scratch, scratch_length) == 0 ? 0
                                                                                                         : -2;
}

int SdbFieldReadAlloc(Gsv* gsv, SdbTable* table, int field, int32_t row, void** out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  const int32_t size = SdbFieldSize(gsv, table, field, row);
  if (size < 0) return -2;
  // Success with a null block and length 0, so the caller must test the block before using it.
  // Otherwise the block belongs to the caller, who frees it with HEAP_free.
  if (size == 0) return 0;
  void* block = HEAP_alloc(gsv, gsv->heap, static_cast<size_t>(size), kValueColour);
  if (block == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  if (SdbFieldRead(gsv, table, field, row, block, size) != 0) {
    HEAP_free(gsv, gsv->heap, block);
    return -2;
  }
  *out = block;
  *length = size;
  return 0;
}

int SdbFieldReadLargeAlloc(Gsv* gsv, SdbTable* table, int field, int32_t row, void** out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  const int32_t size = SdbFieldSize(gsv, table, field, row);
  if (size < 0) return -2;
  if (size == 0) return 0;
  // Allocated with the huge form, so it must be released with HEAP_free_huge, by the caller as
  // well as on the failure path here.
  void* block = HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size), kValueColour);
  if (block == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  if (SdbFieldReadLarge(gsv, table, field, row, block, size) != 0) {
    HEAP_free_huge(gsv, gsv->heap, block);
    return -2;
  }
  *out = block;
  *length = size;
  return 0;
}

namespace {

int ToText(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, int32_t length, int flags) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  // A field of exactly this type is shown as the path of its file in native form. If no location
  // is found, it is treated like the other types below.
  if (f->type == kSdbDispatch) {
    char path[kPathMax];
    if (SdbFieldLocation(gsv, table, field, row, path, sizeof path) == 0) {
      char native[kPathMax];
      IO_nativepath(path, native);
      std::snprintf(out, static_cast<size_t>(length), "%s", native);
      return 0;
    }
  }
  const int type = f->type & 0xF0;
  const bool hex = (f->flags & kSdbHexdata) != 0;
  const size_t room = static_cast<size_t>(length);
  switch (type) {
    case kSdbDate:
    case kSdbXdate: {
      int32_t v = 0;
      if (SdbFieldReadInt(gsv, table, field, row, &v) != 0) return -2;
      return type == kSdbDate ? DATE_tostr(gsv, nullptr, static_cast<uint32_t>(v), out, room)
                              : DATE_tostr_checked(gsv, nullptr, v, out, room);
    }
    case kSdbFloat: {
      NumValue n{};
      if (SdbFieldRead(gsv, table, field, row, n.b, 8) != 0) return -2;
      return NUM_format(gsv, &n, out, room);
    }
    case kSdbSigned:
    case kSdbUnsigned: {
      int32_t v = 0;
      if (SdbFieldReadInt(gsv, table, field, row, &v) != 0) return -2;
      // Two digits for each byte, so 31 in a 2-byte field is shown as 0x001F.
      const int digits = 2 * std::clamp<int>(f->width > 0 ? f->width : 4, 1, 4);
      if (hex) {
        std::snprintf(out, room, "0x%.*lX", digits, static_cast<unsigned long>(static_cast<uint32_t>(v)));
      } else if (type == kSdbSigned) {
        std::snprintf(out, room, "%ld", static_cast<long>(v));
      } else {
        std::snprintf(out, room, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(v)));
      }
      return 0;
    }
    default:
      break;
  }
  if (hex) {
    if (length <= 2) return 0;
    void* block = nullptr;
    int32_t size = 0;
    if (SdbFieldReadAlloc(gsv, table, field, row, &block, &size) != 0) return -2;
    std::string text = "0x";
    const auto* bytes = static_cast<const uint8_t*>(block);
    // Three characters go to "0x" and the closing zero, the rest to pairs of digits: a buffer of
    // 10 shows (10 - 3) / 2 = 3 bytes, which is 9 characters in all. Longer values are cut without
    // an error.
    for (int32_t i = 0; i < size && i < (length - 3) / 2; i++) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", bytes[i]);
      text += two;
    }
    if (block != nullptr) HEAP_free(gsv, gsv->heap, block);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  }
  if (SdbFieldRead(gsv, table, field, row, out, length) != 0) return -2;
  // The value may fill the buffer completely, so the last byte is always made the closing zero.
  // The loop below depends on it to stop.
  out[length - 1] = 0;
  // Flag 2 turns tabs and line breaks into spaces, so that the text stays on one line.
  if (flags & 2) {
    for (char* p = out; *p != 0; p++) {
      if (*p == '\t' || *p == '\n' || *p == '\r') *p = ' ';
    }
  }
  return 0;
}

}  // namespace

int SdbFieldToText(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, int32_t length, int flags) {
  if (out == nullptr || length <= 0) return -2;
  out[0] = 0;
  if (ToText(gsv, table, field, row, out, length, flags) != 0) {
    // Clears whatever was partly written, so after a failure the caller finds an empty text.
    out[0] = 0;
    return -2;
  }
  return 0;
}

int SdbFieldWriteText(Gsv* gsv, SdbTable* table, int field, int32_t row, const char* text) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  if (text == nullptr) text = "";
  const SdbField* f = slot->field;
  switch (f->type & 0xF0) {
    case kSdbText:
      return SdbFieldWriteStr(gsv, table, field, row, text) == 0 ? 0 : -2;
    case kSdbDate:
    case kSdbXdate: {
      int32_t v = 0;
      int result = 0;
      // An empty text stores 0 and is not an error.
      if (*text != 0) {
        int r;
        if ((f->type & 0xF0) == kSdbDate) {
          EngTime time = 0;
          r = DATE_parse(gsv, text, &time);
          v = static_cast<int32_t>(time);
        } else {
          LongTime time = 0;
          r = DATE_parseabs(gsv, text, &time);
          v = time;
        }
        if (r != 0) {
          MSG_push(gsv, kMsgError, kMsgSdbDateText, text, f->name);
          v = 0;
          result = 1;
        }
      }
      // Returns 1 when the text could not be read as a date: 0 has been stored and a message
      // pushed. A failed write gives -2 instead. Numbers with a fraction part are handled in the
      // same way below.
      return SdbFieldWriteInt(gsv, table, field, row, v) == 0 ? result : -2;
    }
    case kSdbFloat: {
      NumValue n{};
      int result = 0;
      if (*text != 0 && NUM_parse(gsv, text, &n) != 0) {
        MSG_push(gsv, kMsgError, kMsgSdbNumberText, text, f->name);
        n = NumValue{};
        result = 1;
      }
      return SdbFieldWrite(gsv, table, field, row, n.b, 8) == 0 ? result : -2;
    }
    case kSdbSigned:
    case kSdbUnsigned:
      return SdbFieldWriteInt(gsv, table, field, row, STR_atol(text)) == 0 ? 0 : -2;
    // For the remaining data types nothing is written and the call still reports success.
    default:
      return 0;
  }
}

namespace {

int ExtendTo(Gsv* gsv, SdbTable* table, int field, int32_t count, bool fill) {
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return -2;
  const int type = SdbFieldType(gsv, table, field);
  // For variable text a single zero byte is stored as a real, empty text. A value of length 0
  // would make VarStore mark the field as scattered and so slow down later reads of many rows.
  const bool nul = fill && type == (kSdbVarwidth | kSdbText);
  for (int32_t row = rows; row < count; row++) {
    // Length 0 still gives a fixed-width field a full value, because WriteValue pads it with
    // zeros. If the field already has enough rows, the loop does not run.
    if (SdbFieldWrite(gsv, table, field, row, "", nul ? 1 : 0) != 0) return -2;
  }
  return 0;
}

constexpr int kMoveBytes = 3072;
constexpr int kMoveColour = 23;

}  // namespace

int SdbFieldExtend(Gsv* gsv, SdbTable* table, int field, int32_t count) {
  return ExtendTo(gsv, table, field, count, false);
}

int SdbFieldFill(Gsv* gsv, SdbTable* table, int field, int32_t count) {
  return ExtendTo(gsv, table, field, count, true);
}

int32_t SdbFieldLastUsed(Gsv* gsv, SdbTable* table, int field) {
  // Counts back from the end over negative values. For 5, -1, -1 the result is 1, the number of
  // rows up to and including the last one that is not negative; it is 0 when there is none.
  int32_t n = SdbNumRecords(gsv, table, field);
  if (n < 0) return -2;
  for (; n > 0; n--) {
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, table, field, n - 1, &v) != 0) return -2;
    if (v >= 0) break;
  }
  return n;
}

int SdbFieldMoveRows(Gsv* gsv, SdbTable* table, int field, int32_t from, int32_t to, int32_t count) {
  if (from == to || count < 1) return 0;
  if (field < 0 || field >= table->desc->field_count) return MSG_push(gsv, kMsgError, kMsgSdbMoveField), -2;
  const SdbField* f = table->desc->slots[field].field;
  if ((f->type & 0x0F) != kSdbFixwidth || f->width <= 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbMoveKind, table->name, f->name), -2;
  }
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, kMoveBytes, kMoveColour));
  if (buffer == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  const int32_t chunk = std::max(1, kMoveBytes / f->width);
  int r = 0;
  // Towards higher rows the chunks go from the end backwards, so that an
  // overlapping move reads every row before it is overwritten.
  for (int32_t done = 0; r == 0 && done < count; done += chunk) {
    const int32_t n = std::min(chunk, count - done);
    // For width 4 a chunk is 3072 / 4 = 768 rows. Moving 1000 rows upwards starts with offset 1000
    // - 768 = 232 and ends with the first 232 rows at offset 0; moving downwards starts at 0.
    const int32_t offset = from < to ? count - done - n : done;
    r = SdbFieldReadRows(gsv, table, field, from + offset, from + offset + n, buffer, n * f->width);
    if (r == 0) r = SdbFieldWriteRows(gsv, table, field, to + offset, to + offset + n, buffer, n * f->width);
  }
  HEAP_free(gsv, gsv->heap, buffer);
  return r;
}

const char* SdbFieldName(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  return slot != nullptr ? slot->field->name : nullptr;
}

int SdbFieldType(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  return slot != nullptr ? slot->field->type : -2;
}

int SdbFieldWidth(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  return (slot->field->type & 0x0F) == kSdbFixwidth ? slot->field->width : 0;
}

int32_t SdbNumRecords(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  // A field without a data table has no rows of its own, so the answer is 0 and not an error. This
  // also protects DataSlot, which follows both pointers without testing them.
  if (slot->table == nullptr || table->slots == nullptr) return 0;
  return static_cast<int32_t>(DataSlot(table, slot).rows);
}

int32_t SdbFieldMaxRecords(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  // -1 means that the field has no data table, and -2 that the field is unknown.
  return slot->table != nullptr ? slot->table->max_records : -1;
}

int SdbFieldNoCache(Gsv* gsv, SdbTable* table, int field) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  return slot != nullptr && (slot->field->flags & kSdbNocache) ? 1 : 0;
}

int SdbFieldLookup(Gsv* gsv, SdbTable* table, const char* name, int* out) {
  // The outcome is in *out, as the function always returns 0: the field's number, -1 when there is
  // no such name, or -2 for a constant field.
  int n = SdbFieldFind(gsv, table, name);
  if (n < 0) {
    *out = -1;
  } else {
    *out = (table->desc->slots[n].field->type & 0x0F) == kSdbConstant ? -2 : n;
  }
  return 0;
}

namespace {

SdbTable* T(void* table) { return static_cast<SdbTable*>(table); }
// Buffer sizes arrive as size_t but are 32-bit here. A larger one is limited to 0x7FFFFFFF, as a
// plain cast could make it negative.
int32_t Len(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, 0x7FFFFFFF)); }

}  // namespace

// Fills the table of operations with adapters, so that code knowing a table only as a plain
// pointer can use these functions. The pointer it passes must really be an SdbTable, and its row
// numbers must fit 32 bits since they are simply cast.
void SdbFieldInstallOps(TableOps* o) {
  o->field_desc = [](Gsv* gsv, void* t, int f) -> void* {
    return const_cast<SdbFieldSlot*>(SdbFieldDesc(gsv, T(t), f));
  };
  // The copy helper asks whether a field keeps a minimum and maximum.
  o->field_range = [](Gsv* gsv, void* t, int f, void*, long* min, long* max) {
    // What goes into *min and *max are the numbers of the fields that hold the bounds, or -1, and
    // not the bounds themselves.
    int32_t ix = -1, mi = -1, mx = -1;
    const int r = SdbFieldRange(gsv, T(t), f, &ix, &mi, &mx, nullptr);
    *min = mi;
    *max = mx;
    return r;
  };
  o->field_type = [](Gsv* gsv, void* t, int f) { return SdbFieldType(gsv, T(t), f); };
  o->field_width = [](Gsv* gsv, void* t, int f) { return SdbFieldWidth(gsv, T(t), f); };
  o->read_rows = [](Gsv* gsv, void* t, int f, long first, long end, void* buffer, size_t size) {
    return SdbFieldReadRows(gsv, T(t), f, static_cast<int32_t>(first), static_cast<int32_t>(end), buffer,
                            Len(size));
  };
  o->write_rows = [](Gsv* gsv, void* t, int f, long first, long end, const void* buffer, size_t size) {
    return SdbFieldWriteRows(gsv, T(t), f, static_cast<int32_t>(first), static_cast<int32_t>(end), buffer,
                             Len(size));
  };
  o->field_size = [](Gsv* gsv, void* t, int f, long row) -> long {
    return SdbFieldSize(gsv, T(t), f, static_cast<int32_t>(row));
  };
  o->field_read = [](Gsv* gsv, void* t, int f, long row, void* buffer, size_t size) {
    return SdbFieldRead(gsv, T(t), f, static_cast<int32_t>(row), buffer, Len(size));
  };
  o->field_write = [](Gsv* gsv, void* t, int f, long row, const void* buffer, size_t size) {
    return SdbFieldWrite(gsv, T(t), f, static_cast<int32_t>(row), buffer, Len(size));
  };
}

int SdbTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, char* out, int32_t length,
                  int flags) {
  // Here and in the functions below, a negative result of the name lookup is returned unchanged,
  // so a caller can tell an unknown name from a failed access only if the two codes differ.
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldToText(gsv, table, f, row, out, length, flags);
}

int SdbWriteTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const char* text) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldWriteText(gsv, table, f, row, text);
}

int32_t SdbRowCountByName(Gsv* gsv, SdbTable* table, const char* name) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbNumRecords(gsv, table, f);
}

int32_t SdbSizeByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldSize(gsv, table, f, row);
}

int SdbGetTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, void* buffer, int32_t length) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldRead(gsv, table, f, row, buffer, length);
}

int SdbPutTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const void* bytes,
                     int32_t length) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldWrite(gsv, table, f, row, bytes, length);
}

int SdbPutStrByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const char* text) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldWriteStr(gsv, table, f, row, text);
}

int SdbGetLongByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, int32_t* out) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldReadInt(gsv, table, f, row, out);
}

int SdbPutLongByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, int32_t value) {
  const int f = SdbFieldIndex(gsv, table, name);
  return f < 0 ? f : SdbFieldWriteInt(gsv, table, f, row, value);
}
