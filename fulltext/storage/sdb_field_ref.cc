// Dispatch fields: per row a file name, an offset and a size of a value kept
// in an outside file. Indirect fields: per row the number of a target row
// that holds the value, each distinct value stored once.
#include <algorithm>
#include <cstring>
#include <string>

#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/sdb_field_kinds.h"

namespace {

constexpr int kMsgDispatchName = -32171;    // (row)
constexpr int kMsgDispatchOffset = -32170;  // (row)
constexpr int kMsgDispatchSize = -32169;    // (row)
constexpr int kMsgDispatchOpen = -32168;    // (file)

// The directory that holds a collection table's outside files: two levels
// above the table file.
std::string CollectionDir(const char* table_path) {
  // "/a/coll/data/t" gives "/a/coll". With too few levels, "data/t" gives "." and a bare "t" gives
  // "..".
  std::string dir = table_path != nullptr ? table_path : "";
  for (int level = 0; level < 2; level++) {
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) {
      // Fewer levels than two: climb from the current directory.
      return level == 0 ? ".." : ".";
    }
    // A slash at the very start is kept, so "/t" becomes "/" and stays the root on the second pass
    // instead of turning into an empty name.
    dir.resize(slash == 0 ? 1 : slash);
  }
  return dir;
}

struct DispatchPlace {
  char path[kPathMax];  // empty when the row names no file
  // The row's offset plus the field's own fixed offset. It may be negative here; the read and the
  // stream refuse it before opening the file.
  int32_t offset;
  int32_t size;
};

// The resolved place of a row's value. A name that leaves a collection's
// directory resolves to nothing and fails as an unopenable file.
int PlaceOf(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, DispatchPlace* out) {
  const SdbField* f = slot->field;
  out->path[0] = 0;
  out->offset = out->size = 0;
  // Zeroed, with one byte held back from the read, so the name is ended however long the stored
  // one is.
  char name[kPathMax] = {};
  if (SdbFieldRead(gsv, table, f->fn, row, name, kPathMax - 1) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDispatchName, row), -2;
  }
  if (SdbFieldReadInt(gsv, table, f->of, row, &out->offset) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDispatchOffset, row), -2;
  }
  if (SdbFieldReadInt(gsv, table, f->sz, row, &out->size) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDispatchSize, row), -2;
  }
  out->offset += static_cast<int32_t>(f->offset);
  // Tested after the offset and size are read, so a row without a file still fails when one of
  // those numbers cannot be read.
  if (name[0] == 0) return 0;
  if (table->desc->flags & kSdbDescCollection) {
    if (IO_joinpath(CollectionDir(table->path).c_str(), name, out->path) != 0) {
      out->path[0] = 0;
      // The message carries the stored name, since there is no joined path to show.
      return MSG_push(gsv, kMsgError, kMsgDispatchOpen, name), -2;
    }
    return 0;
  }
  IO_findfile(gsv, table->path, name, out->path, 3);
  return 0;
}

int DispatchSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* size) {
  *size = 0;
  return SdbFieldReadInt(gsv, table, slot->field->sz, row, size) == 0
             ? 0
             : (MSG_push(gsv, kMsgError, kMsgDispatchSize, row), -2);
}

// On 0 the caller owns the handle and has to close it or pass it on to a stream.
int OpenPlace(Gsv* gsv, SdbTable* table, const DispatchPlace& place, FioHandle* handle) {
  if (SdbOpenTarget(gsv, table, handle, place.path) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDispatchOpen, place.path), -2;
  }
  return 0;
}

int DispatchRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  // A failed read or a row without a value leaves an empty text; the bytes after the first are not
  // touched.
  if (length > 0) out[0] = 0;
  DispatchPlace place;
  if (PlaceOf(gsv, table, slot, row, &place) != 0) return -2;
  if (place.path[0] == 0 || place.size <= 0 || length <= 0) return 0;
  if (place.offset < 0) return MSG_push(gsv, kMsgError, kMsgDispatchOffset, row), -2;
  FioHandle handle = 0;
  if (OpenPlace(gsv, table, place, &handle) != 0) return -2;
  const int32_t n = std::min(place.size, length);
  const int64_t got = FIO_read(gsv, handle, place.offset, n, out);
  // Closed before the count is checked, so that a short read does not leave the handle open.
  FIO_close(gsv, handle, 0);
  if (got != n)
    return MSG_push(gsv, kMsgError, kMsgSdbShortRead, static_cast<int32_t>(got < 0 ? 0 : got), n), -2;
  // The zero is added only when there is room: a 5-byte value in a buffer of 8 gets one at index
  // 5, in a buffer of 5 none.
  if (length > place.size) out[place.size] = 0;
  return 0;
}

int DispatchStream(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int) {
  *out = nullptr;
  DispatchPlace place;
  if (PlaceOf(gsv, table, slot, row, &place) != 0) return -2;
  InStream* stream = nullptr;
  if (place.path[0] == 0 || place.size <= 0) {
    // A row without a value still yields a real stream, so callers read and free it like any
    // other.
    if (InStreamText(gsv, &stream, "", 0) != 0) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    *out = stream;
    return 0;
  }
  if (place.offset < 0) return MSG_push(gsv, kMsgError, kMsgDispatchOffset, row), -2;
  FioHandle handle = 0;
  if (OpenPlace(gsv, table, place, &handle) != 0) return -2;
  if (InStreamNew(gsv, &stream, handle, 0, place.offset, static_cast<uint32_t>(place.size),
                  kStreamCloseHandle) != 0) {
    // The stream takes over the handle only once it is made; until then it has to be closed here.
    FIO_close(gsv, handle, 0);
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  *out = stream;
  return 0;
}

// Indirect: the row-number field (RN) holds the target row, 0 for no value.

int TargetRow(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* target) {
  const SdbField* f = slot->field;
  if (SdbFieldReadInt(gsv, table, f->rn, row, target) != 0) return -2;
  const int32_t rows = SdbNumRecords(gsv, table, f->target);
  // The lower limit of 1 lets row number 0, "no value", pass while the target is still empty. With
  // 3 target rows 0 to 2 pass and 3 fails.
  if (*target < 0 || *target >= std::max(rows, 1)) {
    return MSG_push(gsv, kMsgError, kMsgSdbReadRow, *target, rows), -2;
  }
  return 0;
}

int IndirectSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* size) {
  *size = 0;
  int32_t target = 0;
  if (TargetRow(gsv, table, slot, row, &target) != 0) return -2;
  if (target == 0) return 0;
  *size = SdbFieldSize(gsv, table, slot->field->target, target);
  return *size < 0 ? -2 : 0;
}

int IndirectRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length) {
  int32_t target = 0;
  if (TargetRow(gsv, table, slot, row, &target) != 0) return -2;
  if (target == 0) {
    // The whole buffer is cleared, not just the first byte, so a number field without a value
    // reads as zero.
    if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
    return 0;
  }
  return SdbFieldRead(gsv, table, slot->field->target, target, buffer, length);
}

// Turns the value into a search key, looks for it in the target, appends it when it is new and
// stores the target row's number. The target row used before is left as it is, since other rows
// may share it.
int IndirectWrite(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length) {
  const SdbField* f = slot->field;
  const int target = f->target;
  const int type = f->type & 0xF0;
  // The key of the target's search, by data type.
  int32_t integer = 0;
  NumValue number{};
  // The key points into one of these locals, so they have to live, unchanged, until the search is
  // done.
  std::string text;
  const void* key;
  const auto* bytes = static_cast<const uint8_t*>(value);
  length = std::max(length, 0);
  if (type == kSdbSigned || type == kSdbUnsigned || type == kSdbDate || type == kSdbXdate) {
    uint8_t four[4] = {};
    std::memcpy(four, bytes, static_cast<size_t>(std::min(length, 4)));
    // The search takes these types as an int32_t, so shorter values are widened first. A length of
    // 0 is read as one zero byte and gives 0.
    integer = SdbGetUInt(four, std::clamp(length, 1, 4), type != kSdbSigned);
    key = &integer;
  } else if (type == kSdbFloat) {
    std::memcpy(number.b, bytes, static_cast<size_t>(std::min(length, 8)));
    key = &number;
  } else {
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    // The key ends at the first zero: "four" passed with length 5 is searched as 4 characters.
    text.resize(std::strlen(text.c_str()));
    key = text.c_str();
  }
  int32_t rows = SdbNumRecords(gsv, table, target);
  if (rows < 0) return -2;
  if (rows == 0) {
    // Row 0 of the target is the empty value, so that 0 can mean "none".
    const int width = SdbFieldWidth(gsv, table, target);
    const std::string zeros(static_cast<size_t>(std::max(width, 1)), '\0');
    // An empty text is a single zero byte; other types need a zero value of the field's full
    // width.
    if (SdbFieldWrite(gsv, table, target, 0, zeros.data(), type == kSdbText ? 1 : std::max(width, 1)) != 0) {
      return -2;
    }
    // Counts the row just written, so the first value that is not empty is appended as row 1,
    // while an empty text matches row 0 and is stored as "none".
    rows = 1;
  }
  int32_t place = -1, found = -1;
  const int r = TabFieldValuesAt(gsv, table, target, key, &place, &found);
  if (r < 0) return -2;
  // The result has to be tested as well as the row, because a search without a match can leave the
  // last row it looked at in `found`. With 3 rows and no match `found` may be 2, yet the value
  // belongs in row 3.
  if (r == 1 || found < 0 || found >= rows) {
    found = rows;
    if (SdbFieldWrite(gsv, table, target, found, value, length) != 0) return -2;
  }
  // Written last, so that a failed append leaves the row pointing at its former value.
  return SdbFieldWriteInt(gsv, table, f->rn, row, found);
}

// Tests each target row once, then marks the rows that point to one that holds. Bits are only set
// here, never cleared, so `bits` has to come in zeroed.
int IndirectMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
                  const void* operand, uint8_t* bits, uint8_t* scratch, int32_t scratch_length) {
  const SdbField* f = slot->field;
  const int32_t targets = SdbNumRecords(gsv, table, f->target);
  if (targets <= 0) return -2;
  // One bit per target row, rounded up: 17 rows take 3 bytes.
  const size_t bytes = static_cast<size_t>(targets + 7) / 8;
  auto* held = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourDefault));
  if (held == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  int r = SdbFieldMatchRows(gsv, table, f->target, 0, targets, op, operand, held, scratch, scratch_length);
  // Every row whose target holds: the row numbers are read in pieces.
  const int width = SdbFieldWidth(gsv, table, f->rn);
  constexpr int32_t kPiece = 1024;
  // Room for the widest row number, 4 bytes; a field 2 bytes wide fills half of it.
  uint8_t piece[kPiece * 4];
  // A failed match on the target skips the loop through r, so the bitmap is still freed below.
  for (int32_t row = first; r == 0 && row < end; row += kPiece) {
    const int32_t n = std::min(kPiece, end - row);
    if (width < 1 || width > 4 || SdbFieldReadRows(gsv, table, f->rn, row, row + n, piece, n * width) != 0) {
      r = -2;
      break;
    }
    for (int32_t i = 0; i < n; i++) {
      const int32_t t = SdbGetUInt(piece + static_cast<size_t>(i) * width, width, 1);
      // A number outside the target is passed over, where a read of that row would fail. Rows
      // without a value hold 0 and so follow the result of the empty value in target row 0.
      if (t < 0 || t >= targets || !(held[t >> 3] & (1u << (t & 7)))) continue;
      // Bits count from `first`: with first 100, row 105 is bit 5 of byte 0.
      const int32_t bit = row + i - first;
      bits[bit >> 3] = static_cast<uint8_t>(bits[bit >> 3] | (1u << (bit & 7)));
    }
  }
  HEAP_free_huge(gsv, gsv->heap, held);
  return r;
}

}  // namespace

// Built on the first call and shared from then on. The empty slots, the write among them, come
// from the default kind.
const SdbKindOps* SdbDispatchKind() {
  static const SdbKindOps ops = SdbKindFilled({DispatchSize, DispatchRead, nullptr, nullptr, nullptr,
                                               DispatchStream, nullptr, nullptr, nullptr, nullptr});
  return &ops;
}

const SdbKindOps* SdbIndirectKind() {
  static const SdbKindOps ops = SdbKindFilled({IndirectSize, IndirectRead, IndirectWrite, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, IndirectMatch});
  return &ops;
}

int SdbFieldLocation(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, int32_t length) {
  if (length > 0) out[0] = 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  if ((slot->field->type & 0x0F) != kSdbDispatch) return -2;
  DispatchPlace place;
  if (PlaceOf(gsv, table, slot, row, &place) != 0) return -2;
  if (length > 0) {
    std::strncpy(out, place.path, static_cast<size_t>(length - 1));
    // strncpy adds no zero when the path fills the space. A path too long is cut without an error:
    // a length of 8 keeps 7 characters.
    out[length - 1] = 0;
  }
  return 0;
}

// Gives the numbers of the fields that hold each row's file name, offset and size, or -1 for all
// three when the field is not a dispatch field.
int SdbDispatchFields(Gsv* gsv, SdbTable* table, int field, int* name, int* offset, int* size) {
  *name = *offset = *size = -1;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr || (slot->field->type & 0x0F) != kSdbDispatch) return -2;
  *name = slot->field->fn;
  *offset = slot->field->of;
  *size = slot->field->sz;
  return 0;
}
