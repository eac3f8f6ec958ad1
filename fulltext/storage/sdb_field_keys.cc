// Keyed lookups in a field: the search of its index, of a key run made from
// its values, or of its rows one by one.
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

SdbSlot* SlotOf(Gsv* gsv, SdbTable* table, int field) { return SdbFieldDesc(gsv, table, field); }

}  // namespace

namespace {

// The order of the field's index (IdxCompare), the key given as a
// zero-ended text, an int32_t or an 8-byte number.
int DefaultKeyCompare(Gsv* gsv, const SdbField* f, const void* key, const uint8_t* value, int32_t length) {
  const auto* k = static_cast<const uint8_t*>(key);
  int32_t key_length = 4;
  if ((f->type & 0xF0) == kSdbText)
    key_length = static_cast<int32_t>(std::strlen(static_cast<const char*>(key)));
  if ((f->type & 0xF0) == kSdbFloat) key_length = 8;
  const int c = IdxCompare(gsv, f, k, key_length, value, length);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

struct Search {
  Gsv* gsv;
  SdbTable* table;
  int field;
  int order;
  int security;
  SdbKeyCompare compare;
  const void* key;
  std::string buffer;
  int32_t position = -1;
  int32_t row = -1;

  // The row of a position; false after a failed read.
  bool RowOf(int32_t p, int32_t* r) {
    if (order < 0) {
      *r = p;
      return true;
    }
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, table, order, p, &v) != 0) return false;
    *r = v & ~0x800000;
    return true;
  }
  // Reads the value of `r` into the buffer: the bytes that count, or -2.
  int32_t ValueOf(int32_t r) {
    std::memset(buffer.data(), 0, buffer.size());
    if (SdbFieldRead(gsv, table, field, r, buffer.data(), static_cast<int32_t>(buffer.size()) - 1) != 0)
      return -2;
    const SdbField* f = table->desc->slots[field].field;
    int32_t length = static_cast<int32_t>(buffer.size()) - 1;
    if ((f->type & 0x0F) != kSdbFixwidth) length = std::min(length, SdbFieldSize(gsv, table, field, r));
    return std::max(length, 0);
  }
  // Compares the key with the value at a position: -1, 0, 1, or -2.
  int At(int32_t p) {
    position = p;
    if (!RowOf(p, &row)) return -2;
    const int32_t length = ValueOf(row);
    if (length < 0) return -2;
    const SdbField* f = table->desc->slots[field].field;
    return compare(gsv, f, key, reinterpret_cast<const uint8_t*>(buffer.data()), length);
  }
  bool Visible() {
    if (security < 0) return true;
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, table, security, row, &v) != 0) return true;
    return v >= 0;
  }
  int Linear(int32_t low, int32_t high) {
    for (int32_t p = low; p < high; p++) {
      const int c = At(p);
      if (c == -2) return -2;
      if (c == 0 && Visible()) return 0;
    }
    return 1;
  }
};

}  // namespace

int TabFieldValues(Gsv* gsv, SdbTable* table, int field, int order, int32_t first, int32_t count,
                   SdbKeyCompare compare, const void* key, int binary, int32_t* position, int32_t* row) {
  *position = *row = -1;
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  const int kind = f->type & 0x0F;
  if (kind == kSdbConstant || kind == kSdbAutoval || kind == kSdbWorm) {
    count = 1;
  } else if (count < 0) {
    count = order < 0 ? SdbNumRecords(gsv, table, field) : SdbFieldLastUsed(gsv, table, order);
    if (count < 0) return MSG_push(gsv, kMsgError, kMsgSdbSearch), -2;
  }
  if (count == 0) return 1;
  Search s{gsv, table, field, order, -1, compare != nullptr ? compare : DefaultKeyCompare, key, {}};
  s.buffer.assign(static_cast<size_t>(kind == kSdbFixwidth ? f->width : 256) + 1, '\0');
  const int sec = SdbFieldFind(gsv, table, "_SECURITY");
  if (sec >= 0 && sec != field) s.security = sec;
  int result;
  if (!binary) {
    result = s.Linear(first, first + count);
  } else {
    int32_t low = first, high = first + count;
    result = 1;
    while (low < high) {
      const int32_t m = low + (high - low) / 2;
      const int c = s.At(m);
      if (c == -2) {
        result = -2;
        break;
      }
      if (c == 0) {
        // A hidden equal row: the run around it is searched in order.
        result = s.Visible() ? 0 : s.Linear(low, high);
        break;
      }
      if (c < 0) {
        high = m;
      } else {
        low = m + 1;
      }
    }
    if (result == 1 && s.position == first && s.At(first) < 0) s.position = s.row = -1;
  }
  if (result == -2) return MSG_push(gsv, kMsgError, kMsgSdbSearch), -2;
  *position = s.position;
  *row = s.row;
  return result;
}

namespace {

// The rows of a field without a current index in the order of their
// values, kept beside the table for keyed searches that come one after
// another (the key lookups of an index update): each is then a binary
// search instead of a read of every row. Made on the second search of a
// field while the table is unchanged, so that searches between writes
// (each write changes the table) keep to the plain read.
struct KeyRun {
  int field = -1;
  uint32_t rows = 0;
  int searches = 0;               // searches since the table last changed
  bool made = false;              // `sorted` holds every row
  bool failed = false;            // not made: a value did not read, or too many bytes
  std::string bytes;              // the values, back to back in row order
  std::vector<uint32_t> offsets;  // rows + 1 offsets into `bytes`
  std::vector<int32_t> sorted;    // the rows, by value, equal values in row order
};

struct KeyRunMemo {
  uint32_t generation = 0;
  // The compares the order was made with (the task's language).
  LngCompareNFn fold = nullptr;
  LngCompareNFn cased = nullptr;
  std::vector<KeyRun> runs;
};

// The most value bytes a run keeps; a larger field is searched row by row.
constexpr size_t kKeyRunBytesMax = size_t{32} << 20;

void KeyRunMemoFree(Gsv*, void* memo) { delete static_cast<KeyRunMemo*>(memo); }

const uint8_t* RunValue(const KeyRun& run, int32_t row, int32_t* length) {
  const auto r = static_cast<size_t>(row);
  *length = static_cast<int32_t>(run.offsets[r + 1] - run.offsets[r]);
  return reinterpret_cast<const uint8_t*>(run.bytes.data()) + run.offsets[r];
}

// Reads every row's value as the plain search reads it; false when a value
// does not read (the plain search then reports it, when it gets that far:
// nothing is posted here) or the values are too many bytes.
bool KeyRunRead(Gsv* gsv, SdbTable* table, int field, KeyRun* run) {
  const SdbField* f = table->desc->slots[field].field;
  Search s{gsv, table, field, -1, -1, DefaultKeyCompare, nullptr, {}};
  s.buffer.assign(static_cast<size_t>((f->type & 0x0F) == kSdbFixwidth ? f->width : 256) + 1, '\0');
  run->bytes.clear();
  run->offsets.assign(1, 0);
  const uint16_t levels = MSG_setlevels(gsv, 0);
  bool read = true;
  for (uint32_t r = 0; r < run->rows; r++) {
    const int32_t length = s.ValueOf(static_cast<int32_t>(r));
    if (length < 0 || run->bytes.size() + static_cast<size_t>(length) > kKeyRunBytesMax) {
      read = false;
      break;
    }
    run->bytes.append(s.buffer.data(), static_cast<size_t>(length));
    run->offsets.push_back(static_cast<uint32_t>(run->bytes.size()));
  }
  MSG_setlevels(gsv, levels);
  return read;
}

// Reads the values and sorts the rows by them.
bool KeyRunMake(Gsv* gsv, SdbTable* table, int field, KeyRun* run) {
  const SdbField* f = table->desc->slots[field].field;
  if (!KeyRunRead(gsv, table, field, run)) return false;
  run->sorted.resize(run->rows);
  for (uint32_t r = 0; r < run->rows; r++) run->sorted[r] = static_cast<int32_t>(r);
  std::stable_sort(run->sorted.begin(), run->sorted.end(), [&](int32_t a, int32_t b) {
    int32_t la = 0, lb = 0;
    const uint8_t* va = RunValue(*run, a, &la);
    const uint8_t* vb = RunValue(*run, b, &lb);
    return IdxCompare(gsv, f, va, la, vb, lb) < 0;
  });
  run->made = true;
  return true;
}

// The field's run when it is made or its time has come; null otherwise.
KeyRun* KeyRunFor(Gsv* gsv, SdbTable* table, int field) {
  auto* memo = static_cast<KeyRunMemo*>(SdbMemoFind(table, KeyRunMemoFree));
  if (memo == nullptr) {
    memo = new KeyRunMemo;
    memo->generation = table->generation;
    memo->fold = gsv->lng.fold_compare_n;
    memo->cased = gsv->lng.compare_n;
    if (!SdbMemoKeep(table, memo, KeyRunMemoFree)) {
      delete memo;
      return nullptr;
    }
  }
  if (memo->generation != table->generation || memo->fold != gsv->lng.fold_compare_n ||
      memo->cased != gsv->lng.compare_n) {
    memo->runs.clear();
    memo->generation = table->generation;
    memo->fold = gsv->lng.fold_compare_n;
    memo->cased = gsv->lng.compare_n;
  }
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return nullptr;
  KeyRun* run = nullptr;
  for (KeyRun& k : memo->runs) {
    if (k.field == field) run = &k;
  }
  if (run == nullptr) {
    memo->runs.emplace_back();
    run = &memo->runs.back();
    run->field = field;
  }
  if (run->rows != static_cast<uint32_t>(rows)) {
    *run = KeyRun{};
    run->field = field;
    run->rows = static_cast<uint32_t>(rows);
  }
  if (!run->made && !run->failed && ++run->searches >= 2 && !KeyRunMake(gsv, table, field, run)) {
    *run = KeyRun{};
    run->field = field;
    run->rows = static_cast<uint32_t>(rows);
    run->failed = true;
  }
  return run->made ? run : nullptr;
}

// The plain search's answer from the run: the first visible row of those
// equal to the key, else the last row (what the plain search examined last).
int KeyRunSearch(Gsv* gsv, SdbTable* table, int field, const KeyRun& run, const void* key, int32_t* position,
                 int32_t* row) {
  const SdbField* f = table->desc->slots[field].field;
  auto less = [&](int32_t r, const void* k) {
    int32_t length = 0;
    const uint8_t* v = RunValue(run, r, &length);
    return DefaultKeyCompare(gsv, f, k, v, length) > 0;
  };
  auto at = std::lower_bound(run.sorted.begin(), run.sorted.end(), key, less);
  const int security = SdbFieldFind(gsv, table, "_SECURITY");
  for (; at != run.sorted.end(); ++at) {
    int32_t length = 0;
    const uint8_t* v = RunValue(run, *at, &length);
    if (DefaultKeyCompare(gsv, f, key, v, length) != 0) break;
    int32_t value = 0;
    if (security < 0 || security == field || SdbFieldReadInt(gsv, table, security, *at, &value) != 0 ||
        value >= 0) {
      *position = *row = *at;
      return 0;
    }
  }
  *position = *row = static_cast<int32_t>(run.rows) - 1;
  return 1;
}

}  // namespace

int TabFieldValuesAt(Gsv* gsv, SdbTable* table, int field, const void* key, int32_t* position, int32_t* row) {
  SdbSlot* slot = SlotOf(gsv, table, field);
  if (slot == nullptr) return -2;
  const int ix = slot->field->ix;
  if (ix >= 0) {
    const int state = SdbFieldState(gsv, table, field);
    if (state >= 0 && !(state & kSdbStateStale)) {
      return TabFieldValues(gsv, table, field, ix, 0, SdbNumRecords(gsv, table, field), nullptr, key, 1,
                            position, row);
    }
  }
  const int kind = slot->field->type & 0x0F;
  if (kind == kSdbVarwidth || kind == kSdbFixwidth) {
    if (const KeyRun* run = KeyRunFor(gsv, table, field); run != nullptr && run->rows > 0) {
      return KeyRunSearch(gsv, table, field, *run, key, position, row);
    }
  }
  return TabFieldValues(gsv, table, field, -1, 0, -1, nullptr, key, 0, position, row);
}
