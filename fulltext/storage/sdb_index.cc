/*
 * Keeps sorted indexes over table fields: an index is another field holding row numbers in order
 * of value and then row, and the least and greatest values sit in row 0 of two more fields. A bulk
 * build loads the values into an array, sorts it by a method chosen from the field's type and
 * writes out the row order and the bounds. A single change instead finds an entry's old and new
 * place by binary search and shifts the entries between them. Both ways rest on one ordering, so
 * the bulk comparisons must agree with IdxCompare. A failed move marks the field stale, and the
 * next update pass rebuilds it.
 */
#include "fulltext/storage/sdb_index.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kIdxRowsPerRead = 4096;       // index entries read or written at once
constexpr size_t kIdxArenaBytes = 1 << 20;  // text values are copied into blocks of this size

const SdbField* FieldOf(SdbTable* table, int field) { return table->desc->slots[field].field; }

// The high four bits of the type byte give the kind of value and the low four bits its storage
// form, so each test masks off the other half.
bool IsText(const SdbField* f) { return (f->type & 0xF0) == kSdbText; }

// A text ends at its first zero byte, so padding in a fixed-width field does not count: the four
// bytes "ab", 0, 0 have length 2. Without a zero byte the whole stored length counts.
int32_t TextLength(const uint8_t* value, int32_t length) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, static_cast<size_t>(length)));
  return end != nullptr ? static_cast<int32_t>(end - value) : length;
}

// Integers are read from 1 to 4 bytes. A length of 0 still reads one byte, so callers hand over
// zeroed buffers, which makes an empty value compare as 0.
int WidthOf(int32_t length) { return std::clamp<int32_t>(length, 1, 4); }

}  // namespace

// This defines the order that the index search relies on. Equal values give 0 here; the row number
// that separates them is compared by the caller.
int IdxCompare(Gsv* gsv, const SdbField* f, const uint8_t* a, int32_t a_length, const uint8_t* b,
               int32_t b_length) {
  auto three = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (f->type & 0xF0) {
    case kSdbSigned:
      return three(SdbGetUInt(a, WidthOf(a_length), 0), SdbGetUInt(b, WidthOf(b_length), 0));
    case kSdbUnsigned:
    case kSdbDate:
    case kSdbXdate:
      // The cast keeps large 4-byte values at the top of the order: 0xFFFFFFFF compares as
      // 4294967295 and not as -1.
      return three(static_cast<uint32_t>(SdbGetUInt(a, WidthOf(a_length), 1)),
                   static_cast<uint32_t>(SdbGetUInt(b, WidthOf(b_length), 1)));
    case kSdbFloat: {
      // The values start zeroed, so fewer than 8 stored bytes leave the remaining bytes zero.
      // Copying also avoids any demand on the alignment of the stored bytes.
      NumValue x{}, y{};
      std::memcpy(x.b, a, static_cast<size_t>(std::clamp(a_length, 0, 8)));
      std::memcpy(y.b, b, static_cast<size_t>(std::clamp(b_length, 0, 8)));
      return NUM_compare(gsv, &x, &y);
    }
    default: {
      // Case-blind order first, then, for a case-sensitive field, the case of
      // otherwise equal texts. A case-sensitive collating compare over the
      // shorter length breaks ties by case inside the prefix, which would not
      // order texts of different lengths consistently.
      const int32_t n = TextLength(a, a_length), m = TextLength(b, b_length);
      const size_t k = static_cast<size_t>(std::min(n, m));
      const char* x = reinterpret_cast<const char*>(a);
      const char* y = reinterpret_cast<const char*>(b);
      LngCompareNFn fold = gsv->lng.fold_compare_n;
      // Only the shorter length is compared, and the lengths then decide. "Ab" against "abc" ties
      // over two characters and sorts first because 2 < 3; "abc" against "ABC" ties on both and
      // goes on to the case step only in a case-sensitive field.
      int c = k == 0 ? 0 : fold != nullptr ? fold(gsv, x, y, k) : strncasecmp(x, y, k);
      if (c == 0) c = three(n, m);
      if (c == 0 && (f->flags & kSdbCaseSensitive) && k > 0) {
        LngCompareNFn cased = gsv->lng.compare_n;
        c = cased != nullptr ? cased(gsv, x, y, k) : std::strncmp(x, y, k);
      }
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

// Reads one row's value into a buffer that must hold kIdxValueMax + 1 bytes. Clearing all of it
// first leaves a zero byte after the longest value and zeros behind a short one, which the
// comparisons use. Longer values are cut to kIdxValueMax.
int IdxReadValue(Gsv* gsv, SdbTable* table, int field, int32_t row, uint8_t* out, int32_t* length) {
  const SdbField* f = FieldOf(table, field);
  std::memset(out, 0, kIdxValueMax + 1);
  if ((f->type & 0x0F) == kSdbFixwidth) {
    *length = std::min<int32_t>(f->width, kIdxValueMax);
    return SdbFieldRead(gsv, table, field, row, out, *length);
  }
  const int32_t size = SdbFieldSize(gsv, table, field, row);
  if (size < 0) return -2;
  *length = std::min(size, kIdxValueMax);
  return SdbFieldRead(gsv, table, field, row, out, kIdxValueMax);
}

namespace {

// One value of the build array, 16 bytes so that the sort stays in cache:
// the widened value of an integer or date, or a text's bytes and its length
// before the first zero byte, or a float's 8 bytes.
struct BuildEntry {
  // Not owned: it points into the build heap or the integer slots, so both must outlive the sort.
  const uint8_t* value;
  // For floats this is only the byte length and takes no part in the order, since CompareFloats
  // reads the bytes themselves.
  int64_t key;
};

// Compares instead of subtracting, because the difference of two 64-bit keys need not fit the int
// result.
int CompareKeys(Gsv*, const void* a, const void* b) {
  const int64_t x = static_cast<const BuildEntry*>(a)->key, y = static_cast<const BuildEntry*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Follows the text branch of IdxCompare step by step, with the lengths already cut at the first
// zero byte and stored in the keys. A change to one must be made to the other, or binary search
// would look for entries in places where the build did not put them.
int CompareTexts(Gsv* gsv, const BuildEntry* x, const BuildEntry* y, bool cased) {
  const size_t k = static_cast<size_t>(std::min(x->key, y->key));
  const char* p = reinterpret_cast<const char*>(x->value);
  const char* q = reinterpret_cast<const char*>(y->value);
  LngCompareNFn fold = gsv->lng.fold_compare_n;
  int c = k == 0 ? 0 : fold != nullptr ? fold(gsv, p, q, k) : strncasecmp(p, q, k);
  if (c == 0) c = x->key < y->key ? -1 : x->key > y->key ? 1 : 0;
  if (c == 0 && cased && k > 0) {
    LngCompareNFn compare = gsv->lng.compare_n;
    c = compare != nullptr ? compare(gsv, p, q, k) : std::strncmp(p, q, k);
  }
  return c;
}

int CompareBlindTexts(Gsv* gsv, const void* a, const void* b) {
  return CompareTexts(gsv, static_cast<const BuildEntry*>(a), static_cast<const BuildEntry*>(b), false);
}

int CompareCasedTexts(Gsv* gsv, const void* a, const void* b) {
  return CompareTexts(gsv, static_cast<const BuildEntry*>(a), static_cast<const BuildEntry*>(b), true);
}

int CompareFloats(Gsv* gsv, const void* a, const void* b) {
  NumValue x{}, y{};
  std::memcpy(x.b, static_cast<const BuildEntry*>(a)->value, 8);
  std::memcpy(y.b, static_cast<const BuildEntry*>(b)->value, 8);
  return NUM_compare(gsv, &x, &y);
}

// An entry for a value of `length` bytes kept at `value`.
BuildEntry Entry(const SdbField* f, const uint8_t* value, int32_t length) {
  switch (f->type & 0xF0) {
    case kSdbText:
      return {value, TextLength(value, length)};
    case kSdbSigned:
      return {value, SdbGetUInt(value, WidthOf(length), 0)};
    case kSdbUnsigned:
    case kSdbDate:
    case kSdbXdate:
      return {value, static_cast<uint32_t>(SdbGetUInt(value, WidthOf(length), 1))};
    default:
      return {value, length};
  }
}

// The choice must match the way Entry filled the key for the same type. SortEntries also compares
// the returned function pointer to pick a faster sort.
IndexCompare CompareFor(const SdbField* f) {
  switch (f->type & 0xF0) {
    case kSdbText:
      return (f->flags & kSdbCaseSensitive) ? CompareCasedTexts : CompareBlindTexts;
    case kSdbFloat:
      return CompareFloats;
    default:
      return CompareKeys;
  }
}

// Texts and floats are copied into blocks of a private heap; integers and
// dates are kept as their stored bytes in the entry's own slot.
class BuildHeap {
 public:
  BuildHeap(Gsv* gsv) : gsv_(gsv), heap_(HEAP_create(gsv, 64, 1024, "IDX_HEAP")) {}
  ~BuildHeap() {
    if (heap_ != nullptr) HEAP_destroy(gsv_, heap_);
  }
  bool ok() const { return heap_ != nullptr; }
  uint8_t* Take(size_t n) {
    // When the current block is too small its rest is given up. With 10 bytes left, a request for
    // 20 starts a new block of kIdxArenaBytes, and a request larger than that gets a block of
    // exactly its own size.
    if (left_ < n) {
      const size_t size = std::max(n, kIdxArenaBytes);
      block_ = static_cast<uint8_t*>(HEAP_alloc_huge(gsv_, heap_, size, kColourDefault));
      if (block_ == nullptr) return nullptr;
      left_ = size;
    }
    // Pieces follow each other with no padding, so the result has no particular alignment and must
    // be used as bytes.
    uint8_t* p = block_;
    block_ += n;
    left_ -= n;
    return p;
  }

 private:
  Gsv* gsv_;
  Heap* heap_;
  uint8_t* block_ = nullptr;
  size_t left_ = 0;
};

// Finds the bounds in one pass without sorting, for fields that have no index to build. It needs
// at least one row, because row 0 supplies both starting bounds; IdxBuild handles empty fields
// before calling it.
int MinMaxOnly(Gsv* gsv, SdbTable* table, int field, int32_t rows, int mi, int mx) {
  const SdbField* f = FieldOf(table, field);
  uint8_t low[kIdxValueMax + 1], high[kIdxValueMax + 1], value[kIdxValueMax + 1];
  int32_t low_n = 0, high_n = 0, n = 0;
  for (int32_t row = 0; row < rows; row++) {
    if (IdxReadValue(gsv, table, field, row, value, &n) != 0) return -2;
    // The strict comparison keeps the first of equal values. In a case-blind field holding "abc"
    // and then "ABC", the spelling "abc" stays as the bound.
    if (row == 0 || IdxCompare(gsv, f, value, n, low, low_n) < 0) {
      std::memcpy(low, value, sizeof low);
      low_n = n;
    }
    if (row == 0 || IdxCompare(gsv, f, value, n, high, high_n) > 0) {
      std::memcpy(high, value, sizeof high);
      high_n = n;
    }
  }
  if (mi >= 0 && SdbFieldWrite(gsv, table, mi, 0, low, low_n) != 0) return -2;
  if (mx >= 0 && SdbFieldWrite(gsv, table, mx, 0, high, high_n) != 0) return -2;
  return 0;
}

// Fills entries[0, rows) with the field's values; 1 when a value is too long
// for an index.
int LoadValues(Gsv* gsv, SdbTable* table, int field, int32_t rows, BuildHeap* heap, BuildEntry* entries,
               uint8_t* ints) {
  const SdbField* f = FieldOf(table, field);
  const bool fixed = (f->type & 0x0F) == kSdbFixwidth;
  const int type = f->type & 0xF0;
  const bool inline_value = type != kSdbText && type != kSdbFloat;
  if (fixed) {
    // Fixed-width values are read in blocks of rows.
    const int32_t width = f->width;
    // The block is reused for each group of rows, which is why every value is copied out of it
    // before its entry is made.
    std::vector<uint8_t> block(static_cast<size_t>(width) * kIdxRowsPerRead + 1);
    for (int32_t row = 0; row < rows; row += kIdxRowsPerRead) {
      const int32_t n = std::min(kIdxRowsPerRead, rows - row);
      if (SdbFieldReadRows(gsv, table, field, row, row + n, block.data(), n * width) != 0) return -2;
      for (int32_t i = 0; i < n; i++) {
        const uint8_t* v = block.data() + static_cast<size_t>(i) * width;
        uint8_t* keep;
        if (inline_value) {
          // Integers use a 4-byte slot per row, so row 5 starts at byte 20. FullBuild has zeroed
          // the slots, so a 2-byte value leaves the upper two bytes zero.
          keep = ints + static_cast<size_t>(row + i) * 4;
          std::memcpy(keep, v, static_cast<size_t>(std::min(width, 4)));
        } else {
          keep = heap->Take(static_cast<size_t>(width));
          if (keep == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
          std::memcpy(keep, v, static_cast<size_t>(width));
        }
        entries[row + i] = Entry(f, keep, std::min<int32_t>(width, inline_value ? 4 : kIdxValueMax));
      }
    }
    return 0;
  }
  for (int32_t row = 0; row < rows; row++) {
    const int32_t size = SdbFieldSize(gsv, table, field, row);
    if (size < 0) return -2;
    // Only variable-width fields give up on a long value. Other storage forms are cut to
    // kIdxValueMax below and stay in the index.
    if (size > kIdxValueMax && (f->type & 0x0F) == kSdbVarwidth) {
      MSG_push(gsv, kMsgWarn, kMsgIdxLongValue, f->name, size, kIdxValueMax);
      return 1;
    }
    const int32_t n = std::min(size, kIdxValueMax);
    // The extra zeroed byte matters for an empty value: an integer of length 0 is still read as
    // one byte, which must exist and be 0.
    uint8_t* keep = heap->Take(static_cast<size_t>(n) + 1);
    if (keep == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    std::memset(keep, 0, static_cast<size_t>(n) + 1);
    if (n > 0 && SdbFieldRead(gsv, table, field, row, keep, n) != 0) return -2;
    entries[row] = Entry(f, keep, n);
  }
  return 0;
}

// Sorts (key, row) pairs packed into 64 bits by their bytes, least
// significant first, skipping the bytes that all pairs share.
void RadixSort(std::vector<uint64_t>* keys) {
  std::vector<uint64_t> other(keys->size());
  uint64_t all_or = 0, all_and = ~uint64_t{0};
  for (uint64_t k : *keys) all_or |= k, all_and &= k;
  for (int shift = 0; shift < 64; shift += 8) {
    // A bit is set in the exclusive or exactly where some pairs differ, so a zero byte here means
    // the pass would leave the order as it is. For small key ranges and row counts this removes
    // most of the eight passes.
    if ((((all_or ^ all_and) >> shift) & 0xFF) == 0) continue;
    size_t counts[257] = {};
    for (uint64_t k : *keys) counts[((k >> shift) & 0xFF) + 1]++;
    // Counts were stored one slot up, so after summing, counts[b] is the first output position for
    // byte b. The next loop fills each bucket from front to back, which keeps equal bytes in their
    // earlier order; later passes depend on that.
    for (int i = 1; i <= 256; i++) counts[i] += counts[i - 1];
    for (uint64_t k : *keys) other[counts[(k >> shift) & 0xFF]++] = k;
    keys->swap(other);
  }
}

// The order of integer and date keys: by value, equal values by row, as the
// stable sort gives it.
void KeyOrder(const BuildEntry* entries, int32_t rows, int32_t* order) {
  int64_t low = entries[0].key;
  for (int32_t i = 1; i < rows; i++) low = std::min(low, entries[i].key);
  // Keys of one field span less than 2^32 from their least.
  std::vector<uint64_t> keys(static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; i++) {
    // Subtracting the least key makes negative keys sort correctly as unsigned. Keys 5, -3, 5
    // become 8, 0, 8 in the high half with rows 0, 1, 2 in the low half, and sorting gives the row
    // order 1, 0, 2.
    keys[i] = (static_cast<uint64_t>(entries[i].key - low) << 32) | static_cast<uint32_t>(i);
  }
  RadixSort(&keys);
  for (int32_t i = 0; i < rows; i++) order[i] = static_cast<int32_t>(keys[i] & 0xFFFFFFFFu);
}

// The order of texts under a table-driven case-blind compare: within the
// shorter length that compare is the byte order of each character's weight
// after the case fold, so each text's weights are computed once and the
// first eight of them decide most comparisons. False when the task's compare
// is not table-driven.
bool TextOrder(Gsv* gsv, const BuildEntry* entries, int32_t rows, bool cased, int32_t* order) {
  const LngDef* builtin = LngBuiltin("english");
  // Sharing the built-in English compare function is the sign that the order comes from the
  // toupper and sortmap tables. For another function the weights below could give a different
  // order, so the caller falls back to the general sort.
  if (builtin == nullptr || gsv->lng.fold_compare_n != builtin->fold_compare_n ||
      gsv->lng.toupper == nullptr || gsv->lng.sortmap == nullptr) {
    return false;
  }
  uint8_t weight[256];
  for (int c = 0; c < 256; c++) weight[c] = gsv->lng.sortmap[gsv->lng.toupper[c]];
  struct Key {
    uint64_t prefix;
    const uint8_t* weights;
    int32_t length;
    int32_t row;
  };
  size_t total = 0;
  for (int32_t i = 0; i < rows; i++) total += static_cast<size_t>(entries[i].key);
  // All weights share one array sized beforehand. It must not grow afterwards, because each key
  // holds a pointer into it.
  std::vector<uint8_t> weights(total + 1);
  std::vector<Key> keys(static_cast<size_t>(rows));
  size_t at = 0;
  for (int32_t i = 0; i < rows; i++) {
    const auto n = static_cast<int32_t>(entries[i].key);
    uint8_t* w = weights.data() + at;
    uint64_t prefix = 0;
    for (int32_t j = 0; j < n; j++) {
      w[j] = weight[entries[i].value[j]];
      // The first weight goes into the top byte, so comparing two prefixes as integers equals
      // comparing their weights from left to right. Weights 0x41 and 0x42 give 0x4142000000000000,
      // and a shorter text is filled up with zeros.
      if (j < 8) prefix |= uint64_t{w[j]} << (56 - 8 * j);
    }
    keys[i] = {prefix, w, n, i};
    at += static_cast<size_t>(n);
  }
  LngCompareNFn compare = gsv->lng.compare_n;
  std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    const int32_t k = std::min(x.length, y.length);
    // Equal prefixes settle the first eight weights, so comparison resumes at the ninth and is
    // needed only when both texts are longer than eight. Zero filling can hide a difference in
    // length, which the next step decides.
    int c = k > 8 ? std::memcmp(x.weights + 8, y.weights + 8, static_cast<size_t>(k - 8)) : 0;
    if (c == 0) c = x.length < y.length ? -1 : x.length > y.length ? 1 : 0;
    if (c == 0 && cased && k > 0) {
      const char* p = reinterpret_cast<const char*>(entries[x.row].value);
      const char* q = reinterpret_cast<const char*>(entries[y.row].value);
      c = compare != nullptr ? compare(gsv, p, q, static_cast<size_t>(k))
                             : std::strncmp(p, q, static_cast<size_t>(k));
    }
    if (c != 0) return c < 0;
    // std::sort does not keep equal elements in order, so the row must break ties to give the
    // value-then-row order of the index.
    return x.row < y.row;
  });
  for (int32_t i = 0; i < rows; i++) order[i] = keys[i].row;
  return true;
}

// The index order of the entries into a new array freed with IndexSortFree.
int SortEntries(Gsv* gsv, const SdbField* f, const BuildEntry* entries, int32_t rows, int32_t** out) {
  const IndexCompare compare = CompareFor(f);
  // Floats, and arrays with a single entry, go straight to IndexSort.
  if (rows > 1 && (compare == CompareKeys || compare == CompareBlindTexts || compare == CompareCasedTexts)) {
    auto* order = static_cast<int32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(rows), kColourDefault));
    if (order == nullptr) return -2;
    if (compare == CompareKeys) {
      KeyOrder(entries, rows, order);
      *out = order;
      return 0;
    }
    if (TextOrder(gsv, entries, rows, compare == CompareCasedTexts, order)) {
      *out = order;
      return 0;
    }
    // TextOrder declined before writing an order, and IndexSort supplies its own array through
    // out, so this one is released first.
    HEAP_free_huge(gsv, gsv->heap, order);
  }
  return IndexSort(gsv, entries, rows, sizeof(BuildEntry), compare, out);
}

// Index entries are 3 or 4 bytes wide, and any other field width is refused before writing. No
// message is pushed here; IdxBuild reports the failure.
int WriteIndex(Gsv* gsv, SdbTable* table, int ix, const int32_t* order, int32_t rows) {
  const int width = SdbFieldWidth(gsv, table, ix);
  if (width < 3 || width > 4) return -2;
  std::vector<uint8_t> block(static_cast<size_t>(width) * kIdxRowsPerRead);
  for (int32_t row = 0; row < rows; row += kIdxRowsPerRead) {
    const int32_t n = std::min(kIdxRowsPerRead, rows - row);
    for (int32_t i = 0; i < n; i++)
      SdbPutInt(block.data() + static_cast<size_t>(i) * width, order[row + i], width, 1);
    if (SdbFieldWriteRows(gsv, table, ix, row, row + n, block.data(), n * width) != 0) return -2;
  }
  return 0;
}

// Returns 0 when built, 1 when a value was too long to index and -2 on failure. The entries and
// integer slots lie on the task's heap and are freed by hand on every path, while the text blocks
// go with the local BuildHeap. At least one row is required.
int FullBuild(Gsv* gsv, SdbTable* table, int field, int32_t rows, int ix, int mi, int mx) {
  BuildHeap heap(gsv);
  if (!heap.ok()) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  const size_t count = static_cast<size_t>(rows);
  auto* entries =
      static_cast<BuildEntry*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(BuildEntry) * count, kColourDefault));
  auto* ints = entries != nullptr
                   ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, 4 * count, kColourDefault))
                   : nullptr;
  if (ints == nullptr) {
    if (entries != nullptr) HEAP_free_huge(gsv, gsv->heap, entries);
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  std::memset(ints, 0, 4 * count);
  int r = LoadValues(gsv, table, field, rows, &heap, entries, ints);
  int32_t* order = nullptr;
  if (r == 0 && SortEntries(gsv, FieldOf(table, field), entries, rows, &order) != 0) {
    MSG_push(gsv, kMsgError, kMsgSdbNoMemory);
    r = -2;
  }
  if (r == 0 && ix >= 0) r = WriteIndex(gsv, table, ix, order, rows);
  // The bounds are the first and last values in the index's order.
  uint8_t bound[kIdxValueMax + 1];
  int32_t n = 0;
  if (r == 0 && mi >= 0) {
    // The bound is read again from the table, because an integer's entry holds a widened key and
    // not the bytes as stored.
    r = IdxReadValue(gsv, table, field, order[0], bound, &n);
    if (r == 0) r = SdbFieldWrite(gsv, table, mi, 0, bound, n);
  }
  if (r == 0 && mx >= 0) {
    r = IdxReadValue(gsv, table, field, order[rows - 1], bound, &n);
    if (r == 0) r = SdbFieldWrite(gsv, table, mx, 0, bound, n);
  }
  IndexSortFree(gsv, order);
  HEAP_free_huge(gsv, gsv->heap, ints);
  HEAP_free_huge(gsv, gsv->heap, entries);
  return r;
}

}  // namespace

// Negative field numbers for ix, mi or mx mean that this part is not wanted. Success clears the
// stale bit, also for a field with no rows, where nothing is written.
int IdxBuild(Gsv* gsv, SdbTable* table, int field, int ix, int mi, int mx) {
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return MSG_push(gsv, kMsgError, kMsgIdxBuild, f->name), -2;
  if (rows == 0) return SdbFieldSetState(gsv, table, field, kSdbStateStale, 0);
  if (ix < 0) {
    if (mi < 0 && mx < 0) return 0;
    if (MinMaxOnly(gsv, table, field, rows, mi, mx) != 0)
      return MSG_push(gsv, kMsgError, kMsgIdxMinMax, f->name), -2;
    return SdbFieldSetState(gsv, table, field, kSdbStateStale, 0);
  }
  const int r = FullBuild(gsv, table, field, rows, ix, mi, mx);
  // A value too long for the index is not an error for the caller, but the stale bit stays set, so
  // the index is not taken as current.
  if (r == 1) return 0;
  if (r != 0) return MSG_push(gsv, kMsgError, kMsgIdxBuild, f->name), -2;
  // A rebuilt index is plain: its entries carry no group marks.
  return SdbFieldSetState(gsv, table, field, kSdbStateStale | kSdbStateGrouped, 0);
}

// Rebuilds the indexes and bounds of stale fields. A failing field does not stop the loop: the
// others are still brought up to date, and -2 is returned at the end.
int SdbUpdateMinMax(Gsv* gsv, SdbTable* table) {
  int result = 0;
  for (int field = 0; field < table->desc->field_count; field++) {
    const SdbField* f = FieldOf(table, field);
    if (!(f->flags & (kSdbIndexed | kSdbMinmax))) continue;
    const int state = SdbFieldState(gsv, table, field);
    if (state < 0) {
      result = -2;
      continue;
    }
    if (!(state & kSdbStateStale)) continue;
    const bool minmax = (f->flags & kSdbMinmax) != 0;
    if (IdxBuild(gsv, table, field, (f->flags & kSdbIndexed) ? f->ix : -1, minmax ? f->mi : -1,
                 minmax ? f->mx : -1) != 0) {
      result = -2;
    }
  }
  return result;
}

namespace {

// Compares (value, row) pairs, the order of an index.
struct Placer {
  Gsv* gsv;
  SdbTable* table;
  int field;
  int ix;
  const SdbField* f;
  // Scratch space for the value under comparison, overwritten by each call of Against.
  uint8_t buffer[kIdxValueMax + 1];

  // The row at an index place; false on a failed read.
  bool EntryAt(int32_t place, int32_t* row) {
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, table, ix, place, &v) != 0) return false;
    *row = v & kIdxRowMask;
    return true;
  }
  // (value, row) against the entry at a place: <0, 0, >0, or -2 for a failure.
  int Against(const uint8_t* value, int32_t length, int32_t row, int32_t place) {
    int32_t at = 0, n = 0;
    if (!EntryAt(place, &at) || IdxReadValue(gsv, table, field, at, buffer, &n) != 0) return -2;
    const int c = IdxCompare(gsv, f, value, length, buffer, n);
    if (c != 0) return c;
    return row < at ? -1 : row > at ? 1 : 0;
  }
  // The first place in [0, count) whose entry is not below (value, row).
  int32_t LowerBound(const uint8_t* value, int32_t length, int32_t row, int32_t count) {
    int32_t low = 0, high = count;
    while (low < high) {
      const int32_t m = low + (high - low) / 2;
      const int c = Against(value, length, row, m);
      if (c == -2) return -1;
      if (c > 0) {
        low = m + 1;
      } else {
        high = m;
      }
    }
    return low;
  }
};

}  // namespace

// Finds where a row's entry stands now and where it belongs once the row holds the new value. Call
// it before the new value is written, since the search reads the old values from the table to
// follow the index order. Both results stay -1 on failure.
int IdxFindPlace(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* value, int32_t length,
                 int32_t* row_place, int32_t* value_place) {
  *row_place = *value_place = -1;
  const SdbField* f = FieldOf(table, field);
  Placer p{gsv, table, field, f->ix, f, {}};
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0 || p.ix < 0) return MSG_push(gsv, kMsgError, kMsgIdxPlace), -2;
  uint8_t key[kIdxValueMax + 1] = {};
  int32_t key_length = std::clamp(length, 0, kIdxValueMax);
  if (key_length > 0) std::memcpy(key, value, static_cast<size_t>(key_length));
  if (!IsText(f) && (f->type & 0xF0) != kSdbFloat) key_length = std::min(key_length, 4);
  // A row beyond the last one has no entry yet. Its old place is the end of the index, so moving
  // it from there opens a gap and lengthens the index by one.
  int32_t old_place = rows;
  if (row < rows) {
    uint8_t old[kIdxValueMax + 1];
    int32_t old_length = 0;
    if (IdxReadValue(gsv, table, field, row, old, &old_length) != 0)
      return MSG_push(gsv, kMsgError, kMsgIdxPlace), -2;
    old_place = p.LowerBound(old, old_length, row, rows);
    int32_t at = -1;
    if (old_place < 0 || old_place >= rows || !p.EntryAt(old_place, &at) || at != row) {
      // The index does not hold the row where its order says: look for it.
      old_place = -1;
      for (int32_t i = 0; i < rows; i++) {
        if (!p.EntryAt(i, &at)) break;
        if (at == row) {
          old_place = i;
          break;
        }
      }
      if (old_place < 0) return MSG_push(gsv, kMsgError, kMsgIdxPlace), -2;
    }
  }
  int32_t place = p.LowerBound(key, key_length, row, rows);
  if (place < 0) return MSG_push(gsv, kMsgError, kMsgIdxPlace), -2;
  // The search still counted the row's own entry, whose removal shifts later places down by one.
  // With values 10, 20, 30 in rows 0, 1, 2, changing row 0 to 25 finds place 2, which becomes 1
  // and gives the order 20, 25, 30.
  if (place > old_place) place--;
  *row_place = old_place;
  *value_place = place;
  return 0;
}

// Takes the places from IdxFindPlace, moves the entries between them by one toward the old place
// and writes the row into the gap. From place 0 to 1, one entry moves down and the row goes to 1.
// Equal places move nothing, but the entry is still written.
int IdxMoveEntry(Gsv* gsv, SdbTable* table, int field, int ix, int32_t row, int32_t old_place,
                 int32_t new_place, int flag) {
  int r = 0;
  if (old_place < new_place) {
    r = SdbFieldMoveRows(gsv, table, ix, old_place + 1, old_place, new_place - old_place);
  } else if (old_place > new_place) {
    r = SdbFieldMoveRows(gsv, table, ix, new_place, new_place + 1, old_place - new_place);
  }
  if (r == 0) r = SdbFieldWriteInt(gsv, table, ix, new_place, row);
  if (r != 0) {
    // A move that failed part way may leave entries doubled or lost, so the index is marked for a
    // rebuild.
    SdbFieldSetState(gsv, table, field, kSdbStateStale, 1);
    return MSG_push(gsv, kMsgError, kMsgIdxMove), -2;
  }
  if (flag) return SdbFieldSetState(gsv, table, field, kSdbStateGrouped, 0);
  return 0;
}

// Only widens the bounds; replacing the greatest value by a smaller one leaves the old maximum in
// place. Both mi and mx must be real fields, since both are read and written without a test.
int MinMaxUpdate(Gsv* gsv, SdbTable* table, int field, int32_t, const void* value, int32_t length, int mi,
                 int mx) {
  const SdbField* f = FieldOf(table, field);
  auto fail = [gsv] { return MSG_push(gsv, kMsgError, kMsgIdxMinMaxUpdate), -2; };
  uint8_t v[kIdxValueMax + 1] = {};
  int32_t n = std::clamp(length, 0, kIdxValueMax);
  if (n > 0) std::memcpy(v, value, static_cast<size_t>(n));
  if (!IsText(f) && (f->type & 0xF0) != kSdbFloat) n = std::min(n, 4);
  const int32_t empty = SdbFieldSize(gsv, table, mi, 0);
  if (empty < 0) return fail();
  if (empty == 0) {
    const int32_t rows = SdbNumRecords(gsv, table, field);
    if (rows < 0) return fail();
    if (rows == 0) {
      // The first value of an empty field is its least and its greatest at once.
      if (SdbFieldWrite(gsv, table, mi, 0, v, n) != 0 || SdbFieldWrite(gsv, table, mx, 0, v, n) != 0)
        return fail();
      return 0;
    }
    static const uint8_t kZeros[8] = {};
    if (SdbFieldWrite(gsv, table, mi, 0, kZeros, 8) != 0 ||
        SdbFieldWrite(gsv, table, mx, 0, kZeros, 8) != 0) {
      return fail();
    }
  }
  uint8_t bound[kIdxValueMax + 1];
  int32_t bound_n = 0;
  if (IdxReadValue(gsv, table, mx, 0, bound, &bound_n) != 0) return fail();
  if (IdxCompare(gsv, f, v, n, bound, bound_n) > 0) {
    // A value above the maximum cannot also be below the minimum, so the second comparison is
    // skipped.
    return SdbFieldWrite(gsv, table, mx, 0, v, n) == 0 ? 0 : fail();
  }
  if (IdxReadValue(gsv, table, mi, 0, bound, &bound_n) != 0) return fail();
  if (IdxCompare(gsv, f, v, n, bound, bound_n) < 0) {
    return SdbFieldWrite(gsv, table, mi, 0, v, n) == 0 ? 0 : fail();
  }
  return 0;
}
