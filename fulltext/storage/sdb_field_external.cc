// External fields: the values live in a field library bound under
// "SDBFIELD". The descriptor gives the library and an argument template; each
// call expands the template for its row and hands the library that text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_expand.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/sdb_field_kinds.h"

namespace {

constexpr int kTemplateRoom = 256;  // an expanded template, its zero included
constexpr int kValueTextRoom = 64;  // a value in its text form
// The longest text a stream carries is 32752 bytes; ExternalStream cuts a longer value to this.
constexpr int32_t kStreamMost = 0x7FF0;
// Both date types travel as fourteen digits, so 5 March 2024, 14:07:09 is handed over as
// 20240305140709.
constexpr char kDateTemplate[] = "${yyyy}${mm}${dd}${hh24}${mi}${ss}";

// The library's entries, in the order SdbfieldAttach asks for them.
enum { kEntrySize, kEntryRead, kEntryWrite, kEntryFilter };

// What every call hands the library: the expanded template in its first 256
// bytes, then what the value callback of "FILTER" needs.
struct ExternalCall {
  // Must stay the first member: the read, write and filter calls pass the address of the whole
  // struct where the library expects the text, while the size call passes args itself, and the two
  // agree only at offset 0.
  char args[kTemplateRoom];
  Gsv* gsv;
  SdbTable* table;
  // The range and bits are set by ExternalMatch alone and stay zero in the other calls. Bit 0 of
  // bits stands for row first, and the vector belongs to the caller of the match.
  int32_t first;
  int32_t end;
  uint8_t* bits;
};

using FilterEntry = long (*)(intptr_t data, intptr_t call, intptr_t op_name, intptr_t operand, intptr_t bits,
                             intptr_t rows, intptr_t first, intptr_t callback, intptr_t context);

// Context that ExternalArgs passes through STR_expand to FieldVariable. A negative row means the
// call concerns no single row.
struct Expansion {
  SdbTable* table;
  int32_t row;
};

// Any other variable is the value of the field so named at the row.
int FieldVariable(Gsv* gsv, void* argument, const char* name, char* out, size_t room) {
  const auto* e = static_cast<const Expansion*>(argument);
  // Emptied first, so that a name that is refused, or a call without a row, leaves an empty text
  // behind.
  if (room > 0) out[0] = 0;
  int field = -1;
  // Constants are refused as well as unknown names, since the lookup reports them as field number
  // -2.
  if (SdbFieldLookup(gsv, e->table, name, &field) != 0 || field < 0) return -1;
  // Under a filter the row is -1: a known field name is accepted but expands to nothing.
  if (e->row < 0 || room == 0) return 0;
  // The result is not passed on: a value that can't be read expands to the empty text and the
  // expansion carries on.
  SdbFieldToText(gsv, e->table, field, e->row, out, static_cast<int32_t>(room), 0);
  return 0;
}

// The field's template expanded for `row` into call->args.
void ExternalArgs(Gsv* gsv, SdbTable* table, const SdbField* f, int32_t row, ExternalCall* call) {
  // Clears the whole struct, so callers must fill in first, end and bits after this function, not
  // before it.
  std::memset(call, 0, sizeof *call);
  call->gsv = gsv;
  call->table = table;
  char recno[24];
  std::snprintf(recno, sizeof recno, "%ld", static_cast<long>(row));
  // The null entry ends the list. FIELDNAME and RECNO are given here; other names go to
  // FieldVariable.
  ExpandVar vars[] = {{"FIELDNAME", f->name, nullptr, nullptr, nullptr},
                      {"RECNO", recno, nullptr, nullptr, nullptr},
                      {nullptr, nullptr, nullptr, nullptr, nullptr}};
  Expansion e{table, row};
  STR_expand(gsv, f->driver_args != nullptr ? f->driver_args : "", call->args, sizeof call->args, nullptr,
             vars, FieldVariable, &e);
}

// Null covers a field with no driver bound, a driver without entries and a library offering fewer
// entries than asked for. Each kind operation turns it into -2.
void* Entry(const SdbField* f, int which) {
  const Driver* d = f->driver;
  if (d == nullptr || d->slots == nullptr || which >= d->slot_count) return nullptr;
  return d->slots[which];
}

// Dereferences the driver unchecked, so call it only after Entry has returned an entry for the
// same field.
intptr_t LibraryData(const SdbField* f) { return reinterpret_cast<intptr_t>(f->driver->handle); }

// A value of the field's data type in its text form (at most 64 characters).
void ValueText(Gsv* gsv, int type, const void* value, char* out) {
  // A type without a case below, text included, leaves this empty text.
  out[0] = 0;
  switch (type) {
    case kSdbSigned: {
      int32_t v = 0;
      // The copy takes four bytes whatever the alignment of value; the caller must supply that
      // many, and eight for a float.
      std::memcpy(&v, value, 4);
      std::snprintf(out, kValueTextRoom, "%ld", static_cast<long>(v));
      break;
    }
    case kSdbUnsigned: {
      uint32_t v = 0;
      std::memcpy(&v, value, 4);
      std::snprintf(out, kValueTextRoom, "%lu", static_cast<unsigned long>(v));
      break;
    }
    case kSdbDate: {
      uint32_t v = 0;
      std::memcpy(&v, value, 4);
      DATE_tostr(gsv, kDateTemplate, v, out, kValueTextRoom);
      break;
    }
    case kSdbXdate: {
      int32_t v = 0;
      std::memcpy(&v, value, 4);
      DATE_tostr_checked(gsv, kDateTemplate, v, out, kValueTextRoom);
      break;
    }
    case kSdbFloat: {
      NumValue n{};
      std::memcpy(n.b, value, 8);
      NUM_format(gsv, &n, out, kValueTextRoom);
      break;
    }
    default:
      break;
  }
}

// A text read as a value of the data type into `value` (8 bytes); its width.
int32_t TextValue(Gsv* gsv, int type, const char* text, uint8_t* value) {
  switch (type) {
    case kSdbUnsigned: {
      const auto v = static_cast<uint32_t>(STR_atol(text));
      std::memcpy(value, &v, 4);
      return 4;
    }
    case kSdbDate: {
      EngTime time = 0;
      // An empty text skips the parser and is stored as zero; the float and extended date cases do
      // the same.
      if (*text != 0) DATE_parse(gsv, text, &time);
      const auto v = static_cast<uint32_t>(time);
      std::memcpy(value, &v, 4);
      return 4;
    }
    case kSdbFloat: {
      NumValue n{};
      if (*text != 0) NUM_parse(gsv, text, &n);
      std::memcpy(value, n.b, 8);
      return 8;
    }
    case kSdbXdate: {
      LongTime time = 0;
      if (*text != 0) DATE_parseabs(gsv, text, &time);
      const auto v = static_cast<int32_t>(time);
      std::memcpy(value, &v, 4);
      return 4;
    }
    // Signed integers land here, along with any type not named above.
    default: {
      const auto v = static_cast<int32_t>(STR_atol(text));
      std::memcpy(value, &v, 4);
      return 4;
    }
  }
}

int ExternalSize(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* size) {
  *size = 0;
  const SdbField* f = slot->field;
  void* entry = Entry(f, kEntrySize);
  if (entry == nullptr) return -2;
  ExternalCall call;
  ExternalArgs(gsv, table, f, row, &call);
  // The library stores the size through this address, so it has to be a long and not the caller's
  // int32_t.
  long got = 0;
  const long r = API_invoke(gsv, 12, entry, LibraryData(f), reinterpret_cast<intptr_t>(call.args),
                            reinterpret_cast<intptr_t>(&got), 0, 0);
  // The caller's size was zeroed on entry and stays 0 on failure. A negative size from the library
  // is raised to 0 below.
  if (r != 0) return -2;
  *size = static_cast<int32_t>(std::max<long>(0, got));
  return 0;
}

int ExternalRead(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length) {
  const SdbField* f = slot->field;
  void* entry = Entry(f, kEntryRead);
  if (entry == nullptr) return -2;
  ExternalCall call;
  ExternalArgs(gsv, table, f, row, &call);
  const int type = f->type & 0xF0;
  // A text goes straight from the library into the caller's buffer, bounded by length. The other
  // types arrive as text and are converted below.
  if (type == kSdbText) {
    return API_invoke(gsv, 16, entry, LibraryData(f), reinterpret_cast<intptr_t>(&call),
                      reinterpret_cast<intptr_t>(buffer), length, 0) == 0
               ? 0
               : -2;
  }
  // One byte longer than the room the library is told of, so the closing zero set after the call
  // has a place even when the library fills all 64.
  char text[kValueTextRoom + 1] = {};
  if (API_invoke(gsv, 16, entry, LibraryData(f), reinterpret_cast<intptr_t>(&call),
                 reinterpret_cast<intptr_t>(text), kValueTextRoom, 0) != 0) {
    return -2;
  }
  text[kValueTextRoom] = 0;
  uint8_t value[8] = {};
  const int32_t width = TextValue(gsv, type, text, value);
  // Copies the smaller of the two lengths: an integer read into an 8-byte buffer sets the first
  // four bytes and leaves the rest as they were.
  if (length > 0) std::memcpy(buffer, value, static_cast<size_t>(std::min(length, width)));
  return 0;
}

int ExternalWrite(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length) {
  const SdbField* f = slot->field;
  void* entry = Entry(f, kEntryWrite);
  if (entry == nullptr) return -2;
  ExternalCall call;
  ExternalArgs(gsv, table, f, row, &call);
  const int type = f->type & 0xF0;
  char text[kValueTextRoom + 1] = {};
  const void* handed = value;
  if (type != kSdbText) {
    // The binary value is read at the width of its type, not by length, and the library gets its
    // text form instead. That text ends in a zero, and length is passed as 0.
    ValueText(gsv, type, value, text);
    handed = text;
    length = 0;
  }
  return API_invoke(gsv, 16, entry, LibraryData(f), reinterpret_cast<intptr_t>(&call),
                    reinterpret_cast<intptr_t>(handed), length, 0) == 0
             ? 0
             : -2;
}

int ExternalStream(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int) {
  *out = nullptr;
  int32_t size = 0;
  if (ExternalSize(gsv, table, slot, row, &size) != 0) return -2;
  InStream* stream = nullptr;
  if (size <= 0) {
    // An empty value still gives the caller a stream to read and free, one over the empty text.
    if (InStreamText(gsv, &stream, "", 0) != 0) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    *out = stream;
    return 0;
  }
  // With the closing zero added, the block is at most 32753 bytes.
  size = std::min(size, kStreamMost);
  auto* text =
      static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size) + 1, kColourDefault));
  if (text == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  // The field number is the slot's position in the descriptor's array, so slot must point into
  // that array and not at a copy.
  const int field = static_cast<int>(slot - table->desc->slots);
  int r = SdbFieldToText(gsv, table, field, row, text, size + 1, 0);
  // The length is measured on the formatted text, so the stream ends at its first zero byte
  // whatever size the library reported.
  if (r == 0) r = InStreamText(gsv, &stream, text, static_cast<uint32_t>(std::strlen(text)));
  HEAP_free_huge(gsv, gsv->heap, text);
  if (r != 0) return -2;
  *out = stream;
  return 0;
}

// Lets the library report matches by the values of another field: the row of
// every value found in that field's index, inside the range, gets its bit.
long ExternalValues(intptr_t context, intptr_t name, intptr_t values, intptr_t count) {
  // The context is the struct on ExternalMatch's stack, so the library may call back only while
  // its filter entry is still running.
  auto* call = reinterpret_cast<ExternalCall*>(context);
  Gsv* gsv = call->gsv;
  const int field = SdbFieldFind(gsv, call->table, reinterpret_cast<const char*>(name));
  if (field < 0) return -2;
  const int type = SdbFieldType(gsv, call->table, field) & 0xF0;
  const auto* texts = reinterpret_cast<const char* const*>(values);
  for (intptr_t i = 0; i < count; i++) {
    if (texts[i] == nullptr) continue;
    // The library speaks texts; the index is searched by the field's type.
    uint8_t key[8] = {};
    const void* search = texts[i];
    if (type != kSdbText) {
      TextValue(gsv, type, texts[i], key);
      search = key;
    }
    int32_t position = -1, row = -1;
    // Each value yields at most one row. A value that isn't found is passed over, while a failed
    // search ends the walk with the bits set so far left in place.
    const int r = TabFieldValuesAt(gsv, call->table, field, search, &position, &row);
    if (r < 0) return -2;
    if (r != 0 || row < call->first || row >= call->end) continue;
    // Bits count from the start of the range: with first 100, row 113 is bit 13, which is bit 5 of
    // byte 1.
    const int32_t bit = row - call->first;
    call->bits[bit >> 3] = static_cast<uint8_t>(call->bits[bit >> 3] | (1u << (bit & 7)));
  }
  return 0;
}

int ExternalMatch(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
                  const void* operand, uint8_t* bits, uint8_t*, int32_t) {
  const SdbField* f = slot->field;
  auto entry = reinterpret_cast<FilterEntry>(Entry(f, kEntryFilter));
  if (entry == nullptr) return -2;
  ExternalCall call;
  // One call serves the whole range, so the template is expanded for row -1: RECNO becomes "-1"
  // and field names expand to nothing.
  ExternalArgs(gsv, table, f, -1, &call);
  call.first = first;
  call.end = end;
  call.bits = bits;
  const int type = f->type & 0xF0;
  char text[kValueTextRoom + 1] = {};
  const char* operand_text = static_cast<const char*>(operand);
  if (type != kSdbText) {
    ValueText(gsv, type, operand, text);
    operand_text = text;
  }
  const char* name = SdbOpName(op);
  // The library can set bits itself, numbered from first, or name values of another field through
  // ExternalValues, which needs the last argument back as its context. Nothing is cleared here:
  // the bits come in already zeroed by SdbFieldMatchRows.
  const long r =
      entry(LibraryData(f), reinterpret_cast<intptr_t>(&call), reinterpret_cast<intptr_t>(name),
            reinterpret_cast<intptr_t>(operand_text), reinterpret_cast<intptr_t>(bits), end - first, first,
            reinterpret_cast<intptr_t>(&ExternalValues), reinterpret_cast<intptr_t>(&call));
  return r == 0 ? 0 : -2;
}

}  // namespace

const SdbKindOps* SdbExternalKind() {
  // Built on the first call and kept for the life of the program, so the pointer stays valid. The
  // null entries, which are the row range, copy and large value operations, are filled from the
  // default kind.
  static const SdbKindOps ops = SdbKindFilled({ExternalSize, ExternalRead, ExternalWrite, nullptr, nullptr,
                                               ExternalStream, nullptr, nullptr, nullptr, ExternalMatch});
  return &ops;
}
