// Search trees of "FWIDX", side tables, and the tree-narrowed lower bound.
//
// A tree of depth n over N sorted keys has 2^n - 1 nodes of 3 bytes stored in
// preorder. The node for [lo, hi) describes the key at mid = (lo + hi) / 2;
// its children cover [lo, mid) and [mid, hi). A node stores a short prefix of
// its key: plainly (up to three characters), as a prefix of an ancestor's key
// and one character, or as an ancestor's whole key and up to two characters.
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/collection/fw_tree.h"

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/sdb_field.h"

namespace {

int Damaged(Gsv* gsv, SdbTable* table) {
  return MSG_push(gsv, kMsgError, kMsgFwRead, SdbGetPath(gsv, table), -1), -2;
}

// Reads a 3-byte "FWIDX" row; zeros past the end.
int IdxRow(Gsv* gsv, SdbTable* table, int field, int32_t row, uint8_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) return -2;
  if (row >= rows) return 0;
  return SdbFieldRead(gsv, table, field, row, out, 3);
}

int32_t MaskedRow(Gsv* gsv, SdbTable* table, int order, int32_t place, int32_t* row) {
  if (order < 0) {
    *row = place;
    return 0;
  }
  int32_t v;
  if (SdbFieldReadInt(gsv, table, order, place, &v) != 0) return -2;
  *row = static_cast<int32_t>(static_cast<uint32_t>(v) & kFwRowMask & 0x7FFFFF);
  return 0;
}

// The key of a tree: the folded word (kind 0) or the stem of the word that
// "STEMDEX" names at the place (kind 1), at most 31 characters.
int TreeKey(Gsv* gsv, SdbTable* table, int word_field, int stem_field, int kind, int32_t place,
            std::string* key) {
  int32_t row = place;
  if (kind == 1 && MaskedRow(gsv, table, stem_field, place, &row) != 0) return -2;
  char word[256];
  if (FwWordRead(gsv, table, word_field, row, word, sizeof(word)) != 0) return -2;
  char out[256];
  if (kind == 0) {
    gsv->lng.uppercpy(gsv, out, word, kFwKeyMax + 1);
  } else {
    gsv->lng.stem(gsv, out, word, sizeof(out));
  }
  out[kFwKeyMax] = 0;
  *key = out;
  return 0;
}

size_t Common(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) n++;
  return n;
}

// Encodes a node's key against its ancestors (parent first): the three bytes
// and the key the node stands for to its descendants.
void EncodeNode(const std::string& s, const std::vector<const std::string*>& ancestors, uint8_t out[3],
                std::string* stored) {
  const size_t l = s.size();
  size_t c = std::min<size_t>(l, 3);
  out[0] = l > 0 ? static_cast<uint8_t>(s[0]) : 0;
  out[1] = l > 1 ? static_cast<uint8_t>(s[1]) : 0;
  out[2] = l > 2 ? static_cast<uint8_t>(s[2]) : 0;
  for (size_t k = 1; k <= ancestors.size() && c < l; k++) {
    const std::string& a = *ancestors[k - 1];
    const size_t al = a.size();
    if (al + 2 > c && k < 8 && al < l && s.compare(0, al, a) == 0) {
      const size_t next = al + 1 < l ? al + 2 : al + 1;
      if (next > c) {
        out[0] = static_cast<uint8_t>(k);
        out[1] = static_cast<uint8_t>(s[al]);
        out[2] = al + 1 < l ? static_cast<uint8_t>(s[al + 1]) : 0;
        c = next;
      }
    }
    if (al + 1 > c && k < 16) {
      const size_t common = Common(s, a);
      if (common >= c && common >= 1) {
        const size_t p = std::min<size_t>(common, 15);
        const size_t next = p < l && p < 15 ? p + 1 : p;
        if (next > c) {
          out[0] = 0;
          out[1] = static_cast<uint8_t>(k * 16 + p);
          out[2] = next == p + 1 ? static_cast<uint8_t>(s[p]) : 0;
          c = next;
        }
      }
    }
  }
  *stored = s.substr(0, c);
}

// Decodes a node against the keys of the path above it (parent last).
int DecodeNode(const uint8_t b[3], const std::vector<std::string>& path, size_t depth, std::string* key) {
  key->clear();
  auto ancestor = [&](size_t k) -> const std::string* {
    if (k == 0 || k > depth) return nullptr;
    return &path[depth - k];
  };
  if (b[0] == 0) {
    if (b[1] == 0) return 0;
    const std::string* a = ancestor(b[1] >> 4);
    const size_t p = b[1] & 15;
    if (a == nullptr || p > a->size()) return -1;
    key->assign(*a, 0, p);
    if (b[2] != 0) key->push_back(static_cast<char>(b[2]));
  } else if (b[0] < 8) {
    const std::string* a = ancestor(b[0]);
    if (a == nullptr || b[1] == 0 || a->size() > 60) return -1;
    *key = *a;
    key->push_back(static_cast<char>(b[1]));
    if (b[2] != 0) key->push_back(static_cast<char>(b[2]));
  } else {
    key->push_back(static_cast<char>(b[0]));
    if (b[1] != 0) {
      key->push_back(static_cast<char>(b[1]));
      if (b[2] != 0) key->push_back(static_cast<char>(b[2]));
    }
  }
  return 0;
}

struct TreeBuilder {
  Gsv* gsv;
  SdbTable* table;
  int word_field;
  int stem_field;
  int kind;
  int depth;
  std::vector<uint8_t> bytes;
  std::vector<const std::string*> ancestors;  // parent first
  int Build(int32_t lo, int32_t hi, int level) {
    const int32_t mid = lo + (hi - lo) / 2;
    std::string key;
    if (TreeKey(gsv, table, word_field, stem_field, kind, mid, &key) != 0) return -2;
    uint8_t node[3];
    std::string stored;
    EncodeNode(key, ancestors, node, &stored);
    bytes.insert(bytes.end(), node, node + 3);
    if (level == depth) return 0;
    ancestors.insert(ancestors.begin(), &stored);
    int r = Build(lo, mid, level + 1);
    if (r == 0) r = Build(mid, hi, level + 1);
    ancestors.erase(ancestors.begin());
    return r;
  }
};

int Fold(Gsv* gsv, const char* word, char* out, size_t size) {
  gsv->lng.uppercpy(gsv, out, word, static_cast<int>(size));
  return 0;
}

int Stem(Gsv* gsv, const char* word, char* out, size_t size) {
  gsv->lng.stem(gsv, out, word, static_cast<int>(size));
  return 0;
}

int Soundex(Gsv* gsv, const char* word, char* out, size_t size) {
  if (size < 4) return -2;
  const uint32_t code = gsv->lng.soundex(gsv, word);
  memcpy(out, &code, 4);
  return 0;
}

int WordCompare(Gsv* gsv, const char* a, const char* b) { return gsv->lng.compare(gsv, a, b); }

int CodeCompare(Gsv*, const char* a, const char* b) {
  uint32_t x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

void CopyText(char* out, const char* key) { strcpy(out, key); }
void CopyCode(char* out, const char* key) { memcpy(out, key, 4); }

// The value compared for a word: the word, its stem or its fold.
int WordValue(Gsv* gsv, const char* word, int kind, char* out, size_t size) {
  if (kind == 1) return Stem(gsv, word, out, size);
  if (kind == 2) return Fold(gsv, word, out, size);
  const size_t n = strnlen(word, size - 1);
  std::memcpy(out, word, n);
  out[n] = 0;
  return 0;
}

// The value compared at a row.
int RowValue(Gsv* gsv, SdbTable* table, int field, int kind, int32_t row, char* out, size_t size) {
  char word[256];
  if (FwWordRead(gsv, table, field, row, word, sizeof(word)) != 0) return -2;
  return WordValue(gsv, word, kind, out, size);
}

// The value compared at a place.
int PlaceValue(Gsv* gsv, SdbTable* table, int order, int field, int kind, int32_t place, char* out,
               size_t size) {
  int32_t row;
  if (MaskedRow(gsv, table, order, place, &row) != 0) return -2;
  return RowValue(gsv, table, field, kind, row, out, size);
}

// The values of the first probes of the lookups' binary searches, kept
// with the table: every search over an order starts at the same places, so
// these are read once while the table is unchanged, instead of once a
// lookup (each probe costs a read of the order, the word's offset and its
// text, and a search of a partition's whole word list rarely finds them in
// the block cache).
constexpr int kMemoDepth = 12;  // probes of a search kept
constexpr uint32_t kMemoNodes = uint32_t{1} << kMemoDepth;
constexpr size_t kMemoEntries = size_t{1} << 12;  // values kept for one order at most

// The memory of the listed values' slots. A lookup reads one slot at a
// place of its own in a table of a megabyte or more, and a search over many
// partitions one in the table of each: with small pages nearly every such
// read waits for the page's translation. A table of half a huge page or
// more is given whole huge pages of memory, which the system is asked to
// back so.
constexpr size_t kHugePage = size_t{2} << 20;
template <class T>
struct SlotAllocator {
  using value_type = T;
  SlotAllocator() = default;
  template <class U>
  explicit SlotAllocator(const SlotAllocator<U>&) {}
  static bool Huge(size_t n) { return n * sizeof(T) >= kHugePage / 2; }
  T* allocate(size_t n) {
    if (!Huge(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
    const size_t bytes = (n * sizeof(T) + kHugePage - 1) & ~(kHugePage - 1);
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (Huge(n)) {
      std::free(p);
    } else {
      ::operator delete(p);
    }
  }
  bool operator==(const SlotAllocator&) const { return true; }
};

struct ProbeOrder {
  int order = 0, field = 0, kind = 0;
  int32_t count = 0;
  const void* language = nullptr;
  // The probes of every search over the order go the same way for the same
  // comparisons: probe node i (1 the first, then 2i below and 2i + 1 above)
  // always reads the same place. Its value is kept under i in an open
  // table (node 0 marks a free slot; a power of two of slots at most half
  // full).
  std::vector<uint32_t> nodes;
  std::vector<std::string> values;
  size_t used = 0;
  // Once an order has served kListAfter lookups while the table stayed
  // unchanged, the values of all its places are read into `listed` (each
  // ended by a 0, starting at `starts[place]`) and later searches run in
  // memory; `listed_compare` is the comparison they were listed for.
  uint32_t lookups = 0;
  bool list_failed = false;
  LngCompareFn listed_compare = nullptr;
  std::string listed;
  std::vector<uint32_t> starts;
  std::vector<int32_t> entries;  // the side table's values by place (order >= 0)
  // The listed values by their bytes, one slot for each distinct value in a
  // power of two of slots at most two thirds full: the value's start in
  // `listed` and the lower bound of the value (the first place of the run
  // of values equal to it under `listed_compare`) plus one, 0 in a free
  // slot. A text found so needs no binary search. The slot holds the
  // value's length and first bytes too, so that a short value is matched
  // without a reading of `listed`, and, for a side table, the row its value
  // names at the lower bound when that place is a run of equal keys (one
  // group bit) by itself, else -1.
  static constexpr size_t kExactHead = 11;
  struct Exact {
    uint32_t start;
    uint32_t lower;
    int32_t row;
    uint8_t length;  // of the value, up to 255
    char head[kExactHead];
  };
  std::vector<Exact, SlotAllocator<Exact>> exact;
  // The tree header as FwidxFieldValues found it for the unchanged table
  // (`tree_checked`): the field "FWIDX", the tree's depth and first row.
  bool tree_checked = false;
  int tree_idx = -1, tree_depth = 0;
  int32_t tree_first = 0;

  void Clear() {
    nodes.clear();
    values.clear();
    used = 0;
    lookups = 0;
    list_failed = false;
    listed_compare = nullptr;
    listed.clear();
    starts.clear();
    entries.clear();
    exact.clear();
    tree_checked = false;
  }
  size_t Slot(uint32_t node) const {
    const size_t mask = nodes.size() - 1;
    size_t i = (node * 2654435761u) & mask;
    while (nodes[i] != 0 && nodes[i] != node) i = (i + 1) & mask;
    return i;
  }
  const std::string* Find(uint32_t node) const {
    if (nodes.empty()) return nullptr;
    const size_t i = Slot(node);
    return nodes[i] == node ? &values[i] : nullptr;
  }
  void Add(uint32_t node, const char* value) {
    if (used >= kMemoEntries) return;
    if (2 * (used + 1) > nodes.size()) {
      std::vector<uint32_t> old_nodes(std::max<size_t>(256, 2 * nodes.size()), 0);
      std::vector<std::string> old_values(old_nodes.size());
      old_nodes.swap(nodes);
      old_values.swap(values);
      for (size_t j = 0; j < old_nodes.size(); j++) {
        if (old_nodes[j] == 0) continue;
        const size_t i = Slot(old_nodes[j]);
        nodes[i] = old_nodes[j];
        values[i].swap(old_values[j]);
      }
    }
    const size_t i = Slot(node);
    if (nodes[i] == node) return;
    nodes[i] = node;
    values[i].assign(value);
    used++;
  }
};

struct ProbeMemo {
  uint32_t generation = 0;
  std::vector<ProbeOrder> orders;
  // The fields of word lookup, kept for the unchanged table and descriptor.
  bool fields_kept = false;
  const void* fields_desc = nullptr;
  const void* fields_language = nullptr;  // field names are found by the language's fold
  FwLookupFields fields{};
};

void ProbeMemoFree(Gsv*, void* memo) { delete static_cast<ProbeMemo*>(memo); }

// The table's memo, emptied when the table was written; null when the table
// has no room for one.
ProbeMemo* ProbeMemoFor(SdbTable* table) {
  auto* memo = static_cast<ProbeMemo*>(SdbMemoFind(table, ProbeMemoFree));
  if (memo == nullptr) {
    memo = new ProbeMemo;
    if (!SdbMemoKeep(table, memo, ProbeMemoFree)) {
      delete memo;
      return nullptr;
    }
  }
  if (memo->generation != table->generation) {
    memo->orders.clear();
    memo->fields_kept = false;
    memo->generation = table->generation;
  }
  return memo;
}

// The memo of one order of the table, emptied when the table was written or
// the order's length changed; null when the table has no room for one.
ProbeOrder* ProbeMemoOf(Gsv* gsv, SdbTable* table, int order, int field, int kind, int32_t count) {
  ProbeMemo* memo = ProbeMemoFor(table);
  if (memo == nullptr) return nullptr;
  const void* language = reinterpret_cast<const void*>(gsv->lng.compare);
  for (ProbeOrder& o : memo->orders) {
    if (o.order == order && o.field == field && o.kind == kind && o.language == language) {
      if (o.count != count) {
        o.Clear();
        o.count = count;
      }
      return &o;
    }
  }
  ProbeOrder o;
  o.order = order;
  o.field = field;
  o.kind = kind;
  o.count = count;
  o.language = language;
  memo->orders.push_back(std::move(o));
  return &memo->orders.back();
}

uint32_t TextHash(const char* text, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<uint8_t>(text[i])) * 0x100000001b3ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The listed values of the order for `compare`, listing them when the order
// has served enough lookups; false to search the table instead.
constexpr uint32_t kListAfter = 4;
constexpr int32_t kListMaxPlaces = 1 << 22;

bool Listed(Gsv* gsv, SdbTable* table, ProbeOrder* memo, LngCompareFn compare) {
  if (memo == nullptr || memo->list_failed) return false;
  if (!memo->starts.empty() || memo->count == 0)
    return memo->listed_compare == compare && !memo->starts.empty();
  // A probe's lookups are made again for real: they count once, then.
  if (PfProbing(gsv) != nullptr) return false;
  if (++memo->lookups < kListAfter || memo->count > kListMaxPlaces) return false;
  const auto count = static_cast<size_t>(memo->count);
  std::string listed;
  std::vector<uint32_t> starts(count);
  std::vector<int32_t> entries(memo->order >= 0 ? count : 0);
  listed.reserve(count * 10);
  char value[256];
  // The words read at once where they can be, as FwWordRead reads each.
  std::vector<std::string> words;
  if (SdbFieldReadAllValues(gsv, table, memo->field, &words) != 0) words.clear();
  for (int32_t place = 0; place < memo->count; place++) {
    int32_t row = place;
    if (memo->order >= 0) {
      int32_t v = 0;
      if (SdbFieldReadInt(gsv, table, memo->order, place, &v) != 0) {
        memo->list_failed = true;
        return false;
      }
      entries[static_cast<size_t>(place)] = v;
      row = static_cast<int32_t>(static_cast<uint32_t>(v) & kFwRowMask & 0x7FFFFF);
    }
    int r;
    if (row >= 0 && static_cast<size_t>(row) < words.size()) {
      char word[256];
      const std::string& w = words[static_cast<size_t>(row)];
      const size_t n = std::min(w.size(), sizeof(word) - 1);
      std::memcpy(word, w.data(), n);
      word[n] = 0;
      r = WordValue(gsv, word, memo->kind, value, sizeof(value));
    } else {
      r = RowValue(gsv, table, memo->field, memo->kind, row, value, sizeof(value));
    }
    if (r != 0 || listed.size() > UINT32_MAX - sizeof(value)) {
      memo->list_failed = true;  // the searches read the table and report
      return false;
    }
    starts[static_cast<size_t>(place)] = static_cast<uint32_t>(listed.size());
    listed.append(value, std::strlen(value) + 1);
  }
  std::vector<ProbeOrder::Exact, SlotAllocator<ProbeOrder::Exact>> exact(
      std::bit_ceil(count + count / 2 + 16), ProbeOrder::Exact{});
  const size_t mask = exact.size() - 1;
  uint32_t lower = 0;
  for (size_t place = 0; place < count; place++) {
    const char* value = listed.data() + starts[place];
    if (place == 0 || compare(gsv, listed.data() + starts[place - 1], value) != 0) {
      lower = static_cast<uint32_t>(place);
    }
    const size_t length = std::strlen(value);
    const uint32_t hash = TextHash(value, length);
    const auto same = [&](const ProbeOrder::Exact& e) {
      return e.length == std::min<size_t>(length, 255) &&
             std::memcmp(e.head, value, std::min(length, ProbeOrder::kExactHead)) == 0 &&
             std::strcmp(listed.data() + e.start, value) == 0;
    };
    size_t i = hash & mask;
    while (exact[i].lower != 0 && !same(exact[i])) i = (i + 1) & mask;
    if (exact[i].lower == 0) {
      ProbeOrder::Exact& e = exact[i];
      int32_t row = -1;
      if (!entries.empty()) {
        const auto at = static_cast<uint32_t>(entries[lower]);
        const bool alone =
            lower + 1 >= count || ((at ^ static_cast<uint32_t>(entries[lower + 1])) & kFwGroupBit) != 0;
        if (alone) row = static_cast<int32_t>(at & kFwRowMask & 0x7FFFFF);
      }
      e = {starts[place], lower + 1, row, static_cast<uint8_t>(std::min<size_t>(length, 255)), {}};
      std::memcpy(e.head, value, std::min(length, ProbeOrder::kExactHead));
    }
  }
  memo->listed.swap(listed);
  memo->starts.swap(starts);
  memo->entries.swap(entries);
  memo->exact.swap(exact);
  memo->listed_compare = compare;
  return true;
}

// The lower bound of a text among the listed values when a value with the
// text's own bytes (its fold for kind 2, as the values are folded) is listed
// and equal to it under `compare`. False leaves the search to the binary
// search.
bool ListedExact(Gsv* gsv, const ProbeOrder* memo, LngCompareFn compare, const char* text, int32_t* place,
                 int32_t* row = nullptr) {
  if (memo->exact.empty()) return false;
  char folded[256];
  const char* key = text;
  if (memo->kind == 2) {
    Fold(gsv, text, folded, sizeof(folded));
    key = folded;
  }
  const size_t n = strnlen(key, 255);
  const uint32_t hash = TextHash(key, n);
  const size_t mask = memo->exact.size() - 1;
  const char* listed = memo->listed.data();
  constexpr size_t kHead = ProbeOrder::kExactHead;
  for (size_t i = hash & mask; memo->exact[i].lower != 0; i = (i + 1) & mask) {
    const ProbeOrder::Exact& e = memo->exact[i];
    if (e.length != n || std::memcmp(e.head, key, std::min(n, kHead)) != 0) continue;
    const char* v = listed + e.start;
    if (n > kHead && (std::memcmp(v + kHead, key + kHead, n - kHead) != 0 || v[n] != 0)) continue;
    // The value has the key's bytes: a key that ends there compares as it.
    if (compare(gsv, key[n] == 0 ? key : v, text) != 0) return false;
    *place = static_cast<int32_t>(e.lower - 1);
    if (row != nullptr) *row = e.row;
    return true;
  }
  return false;
}

// PlaceValue through the memo for the probes of a search; `node` is the
// probe's node (see ProbeOrder), kMemoNodes or above for none.
int ProbeValue(Gsv* gsv, SdbTable* table, ProbeOrder* memo, uint32_t node, int order, int field, int kind,
               int32_t place, char* out, size_t size) {
  if (memo == nullptr || node >= kMemoNodes)
    return PlaceValue(gsv, table, order, field, kind, place, out, size);
  if (const std::string* value = memo->Find(node)) {
    const size_t n = std::min(value->size(), size - 1);
    std::memcpy(out, value->data(), n);
    out[n] = 0;
    return 0;
  }
  if (PlaceValue(gsv, table, order, field, kind, place, out, size) != 0) return -2;
  memo->Add(node, out);
  return 0;
}

// The tree of the match kind over the order: the field "FWIDX" in *idx (or
// -1), and the tree's depth (0 for none) and first row, from the header
// (row 1 for kind 0, row 2 for the stem order, kind 1, row 0 for any other
// kind; one that does not read is no tree). The memo keeps what was found
// for the unchanged table. -1 for a header out of its range.
int TreeOf(Gsv* gsv, SdbTable* table, ProbeOrder* memo, int order, int kind, int32_t count, int* idx,
           int* depth, int32_t* first) {
  if (memo != nullptr && memo->tree_checked) {
    *idx = memo->tree_idx;
    *depth = memo->tree_depth;
    *first = memo->tree_first;
    return 0;
  }
  *idx = SdbFieldFind(gsv, table, "FWIDX");
  *depth = 0;
  *first = 0;
  const int stem = SdbFieldFind(gsv, table, "STEMDEX");
  const int header = kind == 0 ? 1 : kind == 1 ? 2 : 0;
  if (*idx >= 0 && count >= kFwTreeMinWords && (kind != 1 || (stem >= 0 && order == stem))) {
    uint8_t head[3];
    if (IdxRow(gsv, table, *idx, header, head) != 0) head[0] = 0;
    *depth = head[0];
    *first = head[1] | (head[2] << 8);
    if (*depth != 0) {
      const int32_t rows = SdbNumRecords(gsv, table, *idx);
      if (*depth < 4 || *depth > 13 || *first < 8 || *first + (1 << *depth) - 1 > rows) return -1;
    }
  }
  if (memo != nullptr) {
    memo->tree_checked = true;
    memo->tree_idx = *idx;
    memo->tree_depth = *depth;
    memo->tree_first = *first;
  }
  return 0;
}

// One step down the tree from the node covering [*nlo, *nhi) whose middle
// row is `mid`: to the left child where the word goes before the node's key
// (`left`), which also narrows the rows' range [*lo, *hi) to before `mid`,
// else to the right child, the range then starting after `mid`.
void TreeStep(bool left, int32_t mid, int depth, int level, int32_t* lo, int32_t* hi, int32_t* nlo,
              int32_t* nhi, int32_t* node) {
  if (left) {
    *hi = std::min(*hi, mid);
    *nhi = mid;
    *node += 1;
  } else {
    *lo = std::max(*lo, mid + 1);
    *nlo = mid;
    *node += 1 << (depth - level);
  }
}

}  // namespace

void* FwWordsListed(Gsv* gsv, SdbTable* table, int field) {
  const int32_t count = SdbNumRecords(gsv, table, field);
  if (count <= 0) return nullptr;
  ProbeOrder* memo = ProbeMemoOf(gsv, table, -1, field, 0, count);
  return Listed(gsv, table, memo, gsv->lng.compare) ? memo : nullptr;
}

int FwListedWord(Gsv*, void* listed, int32_t row, char* out, int32_t size) {
  const auto* memo = static_cast<const ProbeOrder*>(listed);
  out[0] = 0;
  if (size <= 0 || row < 0 || static_cast<size_t>(row) >= memo->starts.size()) return -2;
  const char* word = memo->listed.data() + memo->starts[static_cast<size_t>(row)];
  std::strncpy(out, word, static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
  return 0;
}

bool FwListedPlace(Gsv* gsv, SdbTable* table, int order, int field, int kind, LngCompareFn compare,
                   const char* text, int32_t* place, int32_t* row) {
  *place = 0;
  *row = -1;
  if (order < 0) return false;
  if (compare == nullptr) compare = gsv->lng.compare;
  const int32_t count = SdbNumRecords(gsv, table, field);
  if (count < 0) return false;
  // Only a memo that FwidxFieldValues listed: its tree was checked then.
  ProbeOrder* memo = ProbeMemoOf(gsv, table, order, field, kind, count);
  if (memo == nullptr || memo->starts.empty() || memo->listed_compare != compare ||
      memo->entries.size() != static_cast<size_t>(count)) {
    return false;
  }
  return ListedExact(gsv, memo, compare, text, place, row);
}

void FwListedKeyMake(Gsv* gsv, const char* word, FwListedKey* key) {
  Fold(gsv, word, key->folded, sizeof(key->folded));
  key->n = static_cast<uint32_t>(strnlen(key->folded, 255));
  key->hash = TextHash(key->folded, key->n);
}

void FwListedPrefetchKey(Gsv* gsv, SdbTable* table, const FwListedKey& key, int stage) {
  const auto* memo = static_cast<const ProbeMemo*>(SdbMemoFind(table, ProbeMemoFree));
  if (memo == nullptr || memo->generation != table->generation) return;
  const size_t n = key.n;
  for (const ProbeOrder& o : memo->orders) {
    if (o.kind != 2 || o.exact.empty()) continue;
    const size_t mask = o.exact.size() - 1;
    size_t i = key.hash & mask;
    if (stage == 0) {
      __builtin_prefetch(&o.exact[i]);
      continue;
    }
    // The row of the first slot with the key's length and first bytes: a
    // guess, which is all a prefetch needs.
    for (size_t probes = 0; o.exact[i].lower != 0 && probes < o.exact.size(); i = (i + 1) & mask, probes++) {
      const ProbeOrder::Exact& e = o.exact[i];
      if (e.length != n || std::memcmp(e.head, key.folded, std::min(n, ProbeOrder::kExactHead)) != 0)
        continue;
      if (stage == 1) {
        __builtin_prefetch(o.listed.data() + e.start);
        SdbRowPrefetch(gsv, table, e.row);
      } else {
        SdbRowValuesPrefetch(gsv, table, e.row, kFwListPrefetchBytes);
      }
      break;
    }
  }
}

bool FwLookupFieldsKept(Gsv* gsv, SdbTable* table, FwLookupFields* out) {
  const auto* memo = static_cast<const ProbeMemo*>(SdbMemoFind(table, ProbeMemoFree));
  if (memo == nullptr || memo->generation != table->generation || !memo->fields_kept ||
      memo->fields_desc != table->desc ||
      memo->fields_language != reinterpret_cast<const void*>(gsv->lng.fold_compare)) {
    return false;
  }
  *out = memo->fields;
  return true;
}

void FwLookupFieldsKeep(Gsv* gsv, SdbTable* table, const FwLookupFields& fields) {
  ProbeMemo* memo = ProbeMemoFor(table);
  if (memo == nullptr) return;
  memo->fields = fields;
  memo->fields_desc = table->desc;
  memo->fields_language = reinterpret_cast<const void*>(gsv->lng.fold_compare);
  memo->fields_kept = true;
}

const int32_t* FwOrderEntries(Gsv*, SdbTable* table, int order, int32_t* count) {
  *count = 0;
  if (const auto* memo = static_cast<const ProbeMemo*>(SdbMemoFind(table, ProbeMemoFree))) {
    if (memo->generation == table->generation) {
      for (const ProbeOrder& o : memo->orders) {
        if (o.order == order && !o.entries.empty()) {
          *count = static_cast<int32_t>(o.entries.size());
          return o.entries.data();
        }
      }
    }
  }
  return nullptr;
}

int FwOrderRead(Gsv* gsv, SdbTable* table, int order, int32_t place, int32_t* value) {
  int32_t count = 0;
  const int32_t* entries = FwOrderEntries(gsv, table, order, &count);
  if (entries != nullptr && place >= 0 && place < count) {
    *value = entries[place];
    return 0;
  }
  return SdbFieldReadInt(gsv, table, order, place, value);
}

const FwSideIndex kFwSideIndexes[3] = {
    {"CASEDEX", 0x01, 4484, Fold, WordCompare, CopyText},
    {"STEMDEX", 0x02, 4485, Stem, WordCompare, CopyText},
    {"SOUNDEX", 0x04, 4486, Soundex, CodeCompare, CopyCode},
};

int FwWordRead(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, size_t size) {
  out[0] = 0;
  const int32_t n = SdbFieldSize(gsv, table, field, row);
  if (n < 0) return -2;
  if (n == 0) return 0;
  if (static_cast<size_t>(n) < size) {
    if (SdbFieldRead(gsv, table, field, row, out, n) != 0) return -2;
    out[n] = 0;
    return 0;
  }
  void* value = nullptr;
  int32_t length = 0;
  if (SdbFieldReadAlloc(gsv, table, field, row, &value, &length) != 0) return -2;
  memcpy(out, value, size - 1);
  out[size - 1] = 0;
  HEAP_free(gsv, gsv->heap, value);
  return 0;
}

int FwTreeBuild(Gsv* gsv, SdbTable* table, int kind, int depth) {
  if (kind != 0 && kind != 1) return MSG_push(gsv, kMsgError, kMsgFwTreeKind, kind), kMsgFwTreeKind;
  const int idx = SdbFieldFind(gsv, table, "FWIDX");
  const int word = SdbFieldFind(gsv, table, "FWWORD");
  if (idx < 0 || word < 0) return 0;
  const int stem = kind == 1 ? SdbFieldFind(gsv, table, "STEMDEX") : -1;
  if (kind == 1 && stem < 0) return 0;
  const int32_t words = SdbNumRecords(gsv, table, word);
  if (words < 0) return -2;
  if (words < kFwTreeMinWords) return 0;
  if (depth == 0) {
    for (int n = 13; n >= 4; n--) {
      if ((words >> n) >= 20) {
        depth = n;
        break;
      }
    }
  }
  if (depth < 4 || depth > 13) return 0;
  uint8_t head[2][3];
  if (IdxRow(gsv, table, idx, 1, head[0]) != 0 || IdxRow(gsv, table, idx, 2, head[1]) != 0) return -2;
  if (head[kind][0] != 0) return MSG_push(gsv, kMsgError, kMsgFwTreeExists, kind), kMsgFwTreeExists;
  int32_t first = kFwTreeFirstRow;
  for (const auto& h : head) {
    if (h[0] != 0) first = std::max<int32_t>(first, (h[1] | (h[2] << 8)) + (1 << h[0]));
  }
  if (first + (1 << depth) > 0xFFFF) return Damaged(gsv, table);
  TreeBuilder b{gsv, table, word, stem, kind, depth, {}, {}};
  b.bytes.reserve(static_cast<size_t>(3) << depth);
  if (b.Build(0, words, 1) != 0) return -2;
  const int32_t nodes = (1 << depth) - 1;
  if (SdbFieldExtend(gsv, table, idx, first) != 0) return -2;
  uint8_t row[3] = {static_cast<uint8_t>(depth), static_cast<uint8_t>(first),
                    static_cast<uint8_t>(first >> 8)};
  if (SdbFieldWrite(gsv, table, idx, 1 + kind, row, 3) != 0) return -2;
  for (int32_t i = 0; i < nodes; i++) {
    if (SdbFieldWrite(gsv, table, idx, first + i, &b.bytes[static_cast<size_t>(i) * 3], 3) != 0) return -2;
  }
  return 0;
}

int FwTreesBuild(Gsv* gsv, SdbTable* table, uint32_t flags) {
  if (SdbFieldFind(gsv, table, "FWIDX") < 0) return 0;
  if (FwTreeBuild(gsv, table, 0, 0) != 0) return -2;
  if ((flags & 0x02) && FwTreeBuild(gsv, table, 1, 0) != 0) return -2;
  return 0;
}

int FwidxFieldValues(Gsv* gsv, SdbTable* table, int order, int field, int kind, LngCompareFn compare,
                     const char* text, int32_t* place) {
  *place = 0;
  if (compare == nullptr) compare = gsv->lng.compare;
  const int32_t count = SdbNumRecords(gsv, table, field);
  if (count < 0) return -2;
  int32_t lo = 0, hi = count;  // the answer lies in [lo, hi]
  // The tree over this order narrows the range while its keys decide.
  // The header of the match kind's tree: row 1 for kind 0, row 2 for the
  // stem order (kind 1), row 0 for any other kind. One that does not read is
  // no tree.
  // The memo keeps what was found for the unchanged table.
  ProbeOrder* memo = ProbeMemoOf(gsv, table, order, field, kind, count);
  const int tree = kind == 1 ? 1 : 0;
  int idx, depth = 0;
  int32_t first = 0;
  if (TreeOf(gsv, table, memo, order, kind, count, &idx, &depth, &first) != 0) return Damaged(gsv, table);
  if (Listed(gsv, table, memo, compare)) {
    if (ListedExact(gsv, memo, compare, text, place)) return 0;
    const char* listed = memo->listed.data();
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (compare(gsv, listed + memo->starts[static_cast<size_t>(mid)], text) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    *place = lo;
    if (lo >= count) return 1;
    return compare(gsv, listed + memo->starts[static_cast<size_t>(lo)], text) == 0 ? 0 : 1;
  }
  {
    if (depth != 0) {
      char folded[256];
      if (tree == 0) {
        Fold(gsv, text, folded, sizeof(folded));
      } else {
        strncpy(folded, text, sizeof(folded) - 1);
        folded[sizeof(folded) - 1] = 0;
      }
      std::vector<std::string> path;
      int32_t node = first, nlo = 0, nhi = count;
      for (int level = 1; level <= depth && nlo < nhi; level++) {
        uint8_t b[3];
        if (SdbFieldRead(gsv, table, idx, node, b, 3) != 0) return -2;
        std::string key;
        if (DecodeNode(b, path, path.size(), &key) != 0) return Damaged(gsv, table);
        const int32_t mid = nlo + (nhi - nlo) / 2;
        const int c = gsv->lng.fold_compare_n(gsv, folded, key.c_str(), key.size());
        if (c == 0 || key.empty()) break;
        path.push_back(key);
        TreeStep(c < 0, mid, depth, level, &lo, &hi, &nlo, &nhi, &node);
      }
    }
  }
  char value[256];
  // A tree that narrowed the range starts the probes elsewhere: only a
  // search over the whole order shares its first probes.
  uint32_t node = lo == 0 && hi == count ? 1 : kMemoNodes;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ProbeValue(gsv, table, memo, node, order, field, kind, mid, value, sizeof(value)) != 0) return -2;
    const bool above = compare(gsv, value, text) < 0;
    if (above) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
    if (node < kMemoNodes) node = 2 * node + (above ? 1 : 0);
  }
  *place = lo;
  if (lo >= count) return 1;
  if (PlaceValue(gsv, table, order, field, kind, lo, value, sizeof(value)) != 0) return -2;
  return compare(gsv, value, text) == 0 ? 0 : 1;
}

int FwWordsRead(Gsv* gsv, SdbTable* table, std::vector<std::string>* words) {
  words->clear();
  const int word = SdbFieldFind(gsv, table, "FWWORD");
  if (word < 0) return -2;
  const int32_t count = SdbNumRecords(gsv, table, word);
  if (count < 0) return -2;
  words->resize(static_cast<size_t>(count));
  for (int32_t row = 0; row < count; row++) {
    char text[256];
    if (FwWordRead(gsv, table, word, row, text, sizeof(text)) != 0) return -2;
    (*words)[static_cast<size_t>(row)] = text;
  }
  return 0;
}

int FwSideTableWrite(Gsv* gsv, SdbTable* table, int which) {
  if (which < 0 || which > 2) return -2;
  std::vector<std::string> words;
  if (FwWordsRead(gsv, table, &words) != 0) return -2;
  return FwSideTableWrite(gsv, table, which, words);
}

int FwSideTableWrite(Gsv* gsv, SdbTable* table, int which, const std::vector<std::string>& words) {
  if (which < 0 || which > 2) return -2;
  const FwSideIndex& d = kFwSideIndexes[which];
  const int side = SdbFieldFind(gsv, table, d.field);
  if (side < 0) return -2;
  std::vector<std::string> keys(words.size());
  for (size_t row = 0; row < words.size(); row++) {
    char key[256] = {};
    if (d.key(gsv, words[row].c_str(), key, sizeof(key)) != 0) return -2;
    keys[row].assign(key, which == 2 ? 4 : strlen(key));
  }
  // Word rows in key order (rows of equal keys stay in word order), the
  // group bit flipping where the key changes; the table is written in one go.
  std::vector<int32_t> order(words.size());
  for (size_t row = 0; row < order.size(); row++) order[row] = static_cast<int32_t>(row);
  // The word compare's own sort keys of the keys, made once each, when the
  // language allows; the codes compare as their four bytes.
  std::vector<std::string> sort_keys(d.compare == WordCompare ? keys.size() : 0);
  bool keyed = d.compare == WordCompare;
  for (size_t row = 0; keyed && row < keys.size(); row++)
    keyed = LngCompareKey(gsv, keys[row].c_str(), &sort_keys[row]);
  if (keyed) {
    struct Keyed {
      uint64_t head;
      int32_t row;
    };
    std::vector<Keyed> keyed_rows(order.size());
    for (size_t row = 0; row < order.size(); row++) {
      keyed_rows[row] = {LngKeyHead(sort_keys[row]), static_cast<int32_t>(row)};
    }
    std::stable_sort(keyed_rows.begin(), keyed_rows.end(), [&](const Keyed& a, const Keyed& b) {
      if (a.head != b.head) return a.head < b.head;
      return sort_keys[static_cast<size_t>(a.row)] < sort_keys[static_cast<size_t>(b.row)];
    });
    for (size_t k = 0; k < order.size(); k++) order[k] = keyed_rows[k].row;
  } else {
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return d.compare(gsv, keys[static_cast<size_t>(a)].c_str(), keys[static_cast<size_t>(b)].c_str()) < 0;
    });
  }
  uint32_t bit = 0;
  std::vector<int32_t> rows(order.size());
  for (size_t k = 0; k < order.size(); k++) {
    if (k > 0 && d.compare(gsv, keys[static_cast<size_t>(order[k])].c_str(),
                           keys[static_cast<size_t>(order[k - 1])].c_str()) != 0) {
      bit ^= kFwGroupBit;
    }
    rows[k] = static_cast<int32_t>(static_cast<uint32_t>(order[k]) | bit);
  }
  if (SdbFieldWriteInts(gsv, table, side, 0, rows.data(), static_cast<int32_t>(rows.size())) != 0) return -2;
  return ENG_yield(gsv, 703) != 0 ? -2 : 0;
}

int FwTreePrefixBound(Gsv* gsv, SdbTable* table, int field, const char* head, size_t n, bool above,
                      int32_t* lo, int32_t* hi) {
  const int32_t count = SdbNumRecords(gsv, table, field);
  if (count < 0) return -2;
  if (n == 0 || n >= 256) return 0;
  ProbeOrder* memo = ProbeMemoOf(gsv, table, -1, field, 0, count);
  int idx, depth = 0;
  int32_t node = 0;
  if (TreeOf(gsv, table, memo, -1, 0, count, &idx, &depth, &node) != 0) return -2;
  if (depth == 0) return 0;
  char folded[256];
  Fold(gsv, head, folded, sizeof(folded));
  // A node's key is the fold of its word's first characters. Where the
  // key and the head differ within their common length, the word compares
  // as the key does; where the key holds the head's length and agrees, the
  // word's first n characters are the head's; a shorter key that agrees
  // decides nothing.
  std::vector<std::string> path;
  int32_t nlo = 0, nhi = count, a = *lo, b = *hi;
  for (int level = 1; level <= depth && nlo < nhi; level++) {
    uint8_t bytes[3];
    if (SdbFieldRead(gsv, table, idx, node, bytes, 3) != 0) return -2;
    std::string key;
    if (DecodeNode(bytes, path, path.size(), &key) != 0) return -2;
    if (key.empty()) break;
    const int32_t mid = nlo + (nhi - nlo) / 2;
    const size_t m = std::min(n, key.size());
    int c = gsv->lng.fold_compare_n(gsv, folded, key.c_str(), m);
    if (c == 0) {
      if (key.size() < n) break;
      c = above ? 1 : -1;  // the word at mid begins with the head
    }
    path.push_back(std::move(key));
    TreeStep(c < 0, mid, depth, level, &a, &b, &nlo, &nhi, &node);
  }
  if (a > b) return -2;  // a tree that disagrees with the range it was given
  *lo = a;
  *hi = b;
  return 0;
}
