#include "fulltext/query/eval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/topic_index.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/pos_eval.h"
#include "fulltext/query/score.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int32_t kFieldScratch = 8192;

int NoMemory(Gsv* gsv) {
  MSG_push(gsv, kMsgError, kMsgEvalMemory);
  return -2;
}

uint32_t Row(uint32_t op) { return op & 0xFF; }

// ---------------------------------------------------------------------------
// Occurrences.

int MatchCode(uint32_t op) {
  const int row = static_cast<int>(Row(op));
  if ((op & kOpCase) != 0) return row == kFwMatchWord ? kFwMatchCase : row | kFwCaseModifier;
  return row;
}

// The word rows of a leaf in the partition: a block {n, rows...} (null when
// the word is absent). 0 or -2.
int LeafRows(Gsv* gsv, PartReader* reader, FwIndex* idx, uint32_t op, const char* word, int32_t** rows) {
  *rows = nullptr;
  const int code = MatchCode(op);
  if (reader->wld != nullptr) {
    if (WldCacheLookup(gsv, reader->wld, reader->wld_position, word, code, nullptr, rows) == 0) return 0;
    *rows = nullptr;
  }
  return FwWordLookup(gsv, idx->table, -1, word, nullptr, rows, code);
}

void RowsFree(Gsv* gsv, int32_t* rows) {
  if (rows != nullptr) HEAP_free_huge(gsv, gsv->heap, rows);
}

// The first candidate at or after `doc` below `count`, or `count`.
uint32_t CandidateFrom(const uint8_t* candidates, uint32_t doc, uint32_t count) {
  const size_t bytes = (count + 7u) / 8;
  while (doc < count) {
    const size_t at = doc >> 3;
    uint64_t word = 0;
    std::memcpy(&word, candidates + at, std::min<size_t>(8, bytes - at));
    word >>= doc & 7;
    if (word != 0) return std::min(count, doc + static_cast<uint32_t>(__builtin_ctzll(word)));
    doc = static_cast<uint32_t>(at * 8 + 64);
  }
  return count;
}

// Whether fewer than `limit` documents are candidates; the count stops at
// the limit.
bool FewerCandidates(const uint8_t* candidates, uint32_t count, uint64_t limit) {
  const size_t bytes = (count + 7u) / 8;
  uint64_t n = 0;
  size_t b = 0;
  for (; b + 8 <= bytes && n < limit; b += 8) {
    uint64_t word;
    std::memcpy(&word, candidates + b, 8);
    n += static_cast<uint64_t>(__builtin_popcountll(word));
  }
  for (; b < bytes && n < limit; b++) n += static_cast<uint64_t>(__builtin_popcount(candidates[b]));
  return n < limit;
}

// A flat list is read at the candidates alone, seeking from one to the
// next, where they are fewer than one for this many bytes of the list.
constexpr uint64_t kSeekListBytes = 64;

// What FwDocCounts gives for a flat list, in the candidate documents only:
// the cursor seeks from one candidate to the next and counts the
// occurrences of each it stands on. A document reached outside the
// partition makes the list damaged; documents past the last candidate are
// not read.
int CountAtCandidates(Gsv* gsv, FwIndex* idx, FwCursor* c, uint32_t docs, const uint8_t* candidates,
                      uint16_t* counts, uint8_t* bits) {
  const FwFormat* f = idx->format;
  uint32_t from = 0;
  for (;;) {
    if (c->doc == kFwEndDoc) return 0;
    if (c->doc >= docs) return FwListDamaged(gsv, idx, c, kMsgFwRead);
    const uint32_t target = CandidateFrom(candidates, std::max<uint32_t>(from, c->doc), docs);
    if (target >= docs) return 0;
    if (c->doc < target && f->seek_doc(gsv, idx, c, static_cast<uint16_t>(target)) != 0) {
      if (c->damaged) return -2;
      from = c->doc;  // past the target, or at the end
      continue;
    }
    FwCounts n{};
    if (f->count(gsv, idx, c, target, &n) != 0) return -2;
    if (n.words > 0) {
      if (counts != nullptr) {
        counts[target] = static_cast<uint16_t>(
            std::min<uint32_t>(counts[target] + static_cast<uint32_t>(n.words), 0xFFFF));
      }
      if (bits != nullptr) bits[target >> 3] |= static_cast<uint8_t>(1u << (target & 7));
    }
    from = target + 1;
  }
}

// Counts the occurrences of the rows by document (FwDocCounts); with
// candidates only theirs need be right. A leaf's parameter is the filter
// value of its cursors: with one, and an occurrence filter on the word index,
// only the occurrences the filter keeps count. A list that does not decode,
// or names a document outside the partition, fails with -2.
int CountOccurrences(Gsv* gsv, FwIndex* idx, const int32_t* rows, uint16_t count, uint16_t* counts,
                     uint8_t* bits, const uint8_t* candidates, int32_t filter_value) {
  if (rows == nullptr) return 0;
  const FwFormat* f = idx->format;
  const bool filtering = idx->filter != 0 && filter_value != 0;
  for (int32_t i = 1; i <= rows[0]; i++) {
    FwCursor c{};
    c.doc = kFwEndDoc;
    c.row = rows[i];
    c.filter_value = filter_value;
    int r = -2;
    if (f->load(gsv, idx, &c, filtering ? 1 : 0) == 0) {
      const bool seek = !filtering && candidates != nullptr && f == &kFwFlat && !c.zone &&
                        FewerCandidates(candidates, count, c.list_size / kSeekListBytes);
      r = seek ? CountAtCandidates(gsv, idx, &c, count, candidates, counts, bits)
               : FwDocCounts(gsv, idx, &c, count, counts, bits);
    }
    FwBufFree(gsv, &c);
    if (r != 0) return -2;
  }
  return 0;
}

bool Candidate(const uint8_t* candidates, uint32_t doc) {
  return candidates == nullptr || (candidates[doc >> 3] & (1u << (doc & 7))) != 0;
}

size_t VectorBytes(const EvalContext* ctx) {
  const uint16_t count = ctx->reader->count;
  return ctx->kind == kEvalBits ? static_cast<size_t>(count + 7) / 8 : count;
}

void Put(EvalContext* ctx, uint32_t doc, uint8_t value) {
  if (ctx->kind == kEvalBits) {
    if (value != 0) ctx->vector[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
  } else {
    ctx->vector[doc] = value;
  }
}

// Eight document bytes are handled as one word, the first document in the
// lowest byte.
static_assert(std::endian::native == std::endian::little);

// A candidate byte as the mask of its eight document bytes.
const std::array<uint64_t, 256>& ByteMasks() {
  static const std::array<uint64_t, 256> masks = [] {
    std::array<uint64_t, 256> m{};
    for (unsigned b = 0; b < 256; b++) {
      for (unsigned i = 0; i < 8; i++) {
        if ((b >> i) & 1) m[b] |= uint64_t{0xFF} << (8 * i);
      }
    }
    return m;
  }();
  return masks;
}

// One bit for each of eight bytes that is not zero.
uint8_t NonZeroBits(const uint8_t* bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, 8);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t high = (((x & kLow7) + kLow7) | x) & ~kLow7;  // each byte's top bit: not zero
  return static_cast<uint8_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// `into` &= `from` over `bytes` bytes, eight at a time; true when a bit
// stays set.
bool AndBytes(uint8_t* into, const uint8_t* from, size_t bytes) {
  uint64_t left = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, into + i, 8);
    std::memcpy(&b, from + i, 8);
    a &= b;
    left |= a;
    std::memcpy(into + i, &a, 8);
  }
  for (; i < bytes; i++) left |= into[i] &= from[i];
  return left != 0;
}

// Clears what lies outside the candidates.
void Restrict(EvalContext* ctx) {
  uint8_t* vector = ctx->vector;
  const uint8_t* candidates = ctx->candidates;
  if (ctx->kind == kEvalBits) {
    AndBytes(vector, candidates, VectorBytes(ctx));
    return;
  }
  const uint32_t count = ctx->reader->count;
  const std::array<uint64_t, 256>& masks = ByteMasks();
  const uint32_t whole = count / 8;
  for (uint32_t b = 0; b < whole; b++) {
    const uint8_t c = candidates[b];
    if (c == 0xFF) continue;
    uint64_t v;
    std::memcpy(&v, vector + 8 * b, 8);
    v &= masks[c];
    std::memcpy(vector + 8 * b, &v, 8);
  }
  for (uint32_t d = whole * 8; d < count; d++) {
    if (!Candidate(candidates, d)) vector[d] = 0;
  }
}

FwIndex* Words(Gsv* gsv, PartReader* reader, int* status) {
  void* out = nullptr;
  *status = PartValidate(gsv, reader, kValidateWords, &out);
  return static_cast<FwIndex*>(out);
}

// ---------------------------------------------------------------------------
// Word leaf.

// The rows a combiner passes for a word the partition does not hold.
constexpr int32_t kAbsentRows[1] = {0};

int EvalWord(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  int32_t parameter = 0;
  const char* word = LeafWordText(node, &parameter);
  if (word == nullptr) return -2;
  PartReader* reader = ctx->reader;
  int status = 0;
  FwIndex* idx = Words(gsv, reader, &status);
  if (status < 0) return -2;
  if (idx == nullptr) return 0;  // no word index: no matches
  // Rows found by the combiner are its own.
  int32_t* own = nullptr;
  const int32_t* rows = ctx->rows;
  ctx->rows = nullptr;
  if (rows == kAbsentRows) return 0;
  if (rows == nullptr) {
    if (LeafRows(gsv, reader, idx, node->op, word, &own) != 0 || own == nullptr) return 0;
    rows = own;
  }
  int r = 0;
  if (ctx->kind == kEvalBits) {
    r = CountOccurrences(gsv, idx, rows, reader->count, nullptr, ctx->vector, ctx->candidates, parameter);
  } else {
    if (EvalDocLengths(gsv, reader) != 0) {
      RowsFree(gsv, own);
      return -2;
    }
    const size_t bytes = (reader->count + 7u) / 8;
    std::vector<uint16_t> counts(reader->count, 0);
    std::vector<uint8_t> seen(bytes, 0);
    const uint8_t* candidates = ctx->candidates;
    r = CountOccurrences(gsv, idx, rows, reader->count, counts.data(), seen.data(), candidates, parameter);
    // Only the candidates among the documents seen are scored.
    for (size_t b = 0; r == 0 && b < bytes; b++) {
      for (unsigned bits = seen[b] & (candidates != nullptr ? candidates[b] : 0xFFu); bits != 0;
           bits &= bits - 1) {
        const size_t d = b * 8 + static_cast<size_t>(__builtin_ctz(bits));
        ctx->vector[d] = ScoreScale(counts[d], reader->doc_lengths[d]);
      }
    }
  }
  RowsFree(gsv, own);
  if (r != 0) {
    char name[kOpNameSize];
    std::snprintf(name, sizeof name, "%s", OpName(gsv, node->op, 0));
    MSG_push(gsv, kMsgError, kMsgEvalScorer, name, word);
    return -2;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Proximity.

constexpr uint32_t kNoDoc = 0x10000;  // past every document

// One word row of a leaf, read document by document: documents are found by
// skipping through the list, positions are decoded only for the documents
// visited. After the positions of a document the cursor stands on the first
// occurrence of the next one, kept as pending.
struct ProxRow {
  FwCursor c{};
  bool pending = false;
  uint32_t pending_position = 0;
  uint32_t pending_last = 0;  // a zone instance's last position
};

struct ProxLeaf {
  std::vector<ProxRow> rows;
  FwPositions positions;       // of `doc`, ascending
  std::vector<PosSpan> zones;  // a zone leaf's instances in `doc`
  uint32_t doc = kNoDoc;
};

struct ProxRun {
  std::vector<ProxLeaf> leaves;  // by text index
  uint16_t doc = 0;
  uint16_t count = 0;  // documents of the partition
  FwIndex* idx = nullptr;
  int failed = 0;  // the text whose list did not decode
};

// The first document at or after `doc` in which a row of a leaf occurs,
// kNoDoc past its last, or -1 for a list that does not decode.
inline int64_t ProxRowSeek(Gsv* gsv, ProxRun& run, ProxRow& row, uint32_t doc) {
  FwCursor& c = row.c;
  if (c.doc == kFwEndDoc) return kNoDoc;
  if (c.doc < doc) {
    row.pending = false;
    const FwFormat* f = FwCursorFormat(run.idx, &c);
    if (doc >= kFwEndDoc || f->seek_doc(gsv, run.idx, &c, static_cast<uint16_t>(doc)) != 0) {
      if (c.damaged) return -1;
      if (c.doc == kFwEndDoc || c.doc < doc) {
        c.doc = kFwEndDoc;
        return kNoDoc;
      }
    }
  }
  if (c.doc >= run.count) {
    FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
    return -1;
  }
  return c.doc;
}

// The same for the leaf: the least over its rows.
int64_t ProxLeafSeek(Gsv* gsv, ProxRun& run, int text, uint32_t doc) {
  ProxLeaf& leaf = run.leaves[static_cast<size_t>(text)];
  int64_t best = kNoDoc;
  for (ProxRow& row : leaf.rows) {
    const int64_t next = ProxRowSeek(gsv, run, row, doc);
    if (next < 0) return -1;
    best = std::min(best, next);
  }
  return best;
}

// Reads the leaf's positions in `doc` (none when it does not occur there).
int ProxLeafRead(Gsv* gsv, ProxRun& run, int text, uint32_t doc) {
  ProxLeaf& leaf = run.leaves[static_cast<size_t>(text)];
  if (leaf.doc == doc) return 0;
  leaf.doc = doc;
  leaf.positions.clear();
  leaf.zones.clear();
  if (ProxLeafSeek(gsv, run, text, doc) < 0) return -2;
  for (ProxRow& row : leaf.rows) {
    FwCursor& c = row.c;
    const FwFormat* f = FwCursorFormat(run.idx, &c);
    if (c.doc != doc) continue;
    auto keep = [&](uint32_t position, uint32_t last) {
      leaf.positions.push_back(position);
      if (c.zone) leaf.zones.push_back({position, last});
    };
    if (row.pending) keep(row.pending_position, row.pending_last);
    row.pending = false;
    if (!c.zone) {
      const int r = FwDocPositions(gsv, run.idx, &c, &leaf.positions);
      if (r < 0) return -2;
      if (r == 0) {
        if (c.doc >= run.count) {
          FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
          return -2;
        }
        row.pending = true;
        row.pending_position = static_cast<uint32_t>(c.position);
        row.pending_last = static_cast<uint32_t>(c.last);
      }
      continue;
    }
    for (;;) {
      const int r = f->next(gsv, run.idx, &c);
      if (r == 1) break;
      if (r < 0) return -2;
      if (c.doc != doc) {
        if (c.doc >= run.count) {
          FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
          return -2;
        }
        row.pending = true;
        row.pending_position = static_cast<uint32_t>(c.position);
        row.pending_last = static_cast<uint32_t>(c.last);
        break;
      }
      keep(static_cast<uint32_t>(c.position), static_cast<uint32_t>(c.last));
    }
  }
  if (leaf.rows.size() > 1) {
    std::sort(leaf.positions.begin(), leaf.positions.end());
    std::sort(leaf.zones.begin(), leaf.zones.end(), [](const PosSpan& a, const PosSpan& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
  }
  return 0;
}

// The leaf of a text read for the current document, or null (the failing
// text is kept).
const ProxLeaf* ProxLeafHere(Gsv* gsv, PosState* state, int text) {
  auto* run = static_cast<ProxRun*>(state->user);
  if (text <= 0 || static_cast<size_t>(text) >= run->leaves.size()) return nullptr;
  if (ProxLeafRead(gsv, *run, text, run->doc) != 0) {
    if (run->failed == 0) run->failed = text;
    return nullptr;
  }
  return &run->leaves[static_cast<size_t>(text)];
}

int ProxLeafPositions(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                      std::vector<uint32_t>* out) {
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  const FwPositions& positions = leaf->positions;
  out->clear();
  for (auto it = std::lower_bound(positions.begin(), positions.end(), low);
       it != positions.end() && *it <= high; ++it) {
    out->push_back(*it);
  }
  return 0;
}

// The same positions, where the leaf holds them.
int ProxLeafView(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high, const uint32_t** out,
                 size_t* count) {
  *out = nullptr;
  *count = 0;
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  const FwPositions& positions = leaf->positions;
  auto first = std::lower_bound(positions.begin(), positions.end(), low);
  auto last = first;
  if (high == 0xFFFFFFFFu) {
    last = positions.end();
  } else {
    while (last != positions.end() && *last <= high) ++last;
  }
  *out = positions.data() + (first - positions.begin());
  *count = static_cast<size_t>(last - first);
  return 0;
}

// The instances of a zone leaf that reach into [low, high].
int ProxZoneInstances(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                      std::vector<PosSpan>* out) {
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  out->clear();
  for (const PosSpan& z : leaf->zones) {
    if (z.end >= low && z.start <= high) out->push_back(z);
  }
  return 0;
}

// The zone rows of a zone list ("name" or "{a,b}"): every "FWZONE" row
// whose text equals one of the names, case folded.
std::vector<int32_t> ZoneRows(Gsv* gsv, FwIndex* idx, const char* list) {
  std::vector<int32_t> rows;
  const int field = SdbFieldFind(gsv, idx->table, "FWZONE");
  if (field < 0 || idx->zone_field < 0) return rows;
  std::vector<std::string> names;
  std::string text = list;
  if (!text.empty() && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at) names.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  const int32_t count = SdbNumRecords(gsv, idx->table, field);
  char zone[256];
  for (int32_t r = 0; r < count; r++) {
    if (FwWordRead(gsv, idx->table, field, r, zone, sizeof zone) != 0) continue;
    for (const std::string& name : names) {
      if (gsv->lng.compare(gsv, zone, name.c_str()) == 0) {
        rows.push_back(r);
        break;
      }
    }
  }
  return rows;
}

int64_t ProxNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc, int depth);

// ProxNextDoc of a child item at `depth`: a leaf of one row is sought here,
// without the calls.
inline int64_t ProxChildNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc,
                                int depth) {
  if (item > 0 && item < table->items_used && depth <= 64 && table->items[item].child < 0) {
    const auto text = static_cast<size_t>(-table->items[item].child);
    if (text < run.leaves.size() && run.leaves[text].rows.size() == 1) {
      return ProxRowSeek(gsv, run, run.leaves[text].rows[0], doc);
    }
  }
  return ProxNextDoc(gsv, table, run, item, doc, depth);
}

// The first document at or after `doc` in which an item can match: a
// leaf's next document, the least of the children's for Any and Or, the
// first that every child shares otherwise. kNoDoc when there is none; -1
// for a list that does not decode.
int64_t ProxNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc, int depth) {
  if (item <= 0 || item >= table->items_used || depth > 64) return kNoDoc;
  const ProxItem& it = table->items[item];
  if (it.child < 0) {
    const auto text = static_cast<size_t>(-it.child);
    if (text >= run.leaves.size() || run.leaves[text].rows.empty()) return kNoDoc;
    return ProxLeafSeek(gsv, run, static_cast<int>(text), doc);
  }
  const uint32_t row = Row(it.op);
  const bool any = row == kOpRowAny || row == kOpRowOr;
  if (it.child <= 0 || it.child >= table->items_used) return kNoDoc;
  if (any) {
    int64_t best = kNoDoc;
    for (int c = it.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
         c = table->items[c].next, guard++) {
      const int64_t next = ProxChildNextDoc(gsv, table, run, c, doc, depth + 1);
      if (next < 0) return -1;
      best = std::min(best, next);
    }
    return best;
  }
  // Every child at one document: move the target up until all agree.
  uint32_t target = doc;
  for (;;) {
    bool agreed = true;
    for (int c = it.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
         c = table->items[c].next, guard++) {
      const int64_t next = ProxChildNextDoc(gsv, table, run, c, target, depth + 1);
      if (next < 0) return -1;
      if (next >= kNoDoc) return kNoDoc;
      if (next != target) {
        target = static_cast<uint32_t>(next);
        agreed = false;
        break;
      }
    }
    if (agreed) return target;
  }
}

// The first candidate at or after `doc`, or kNoDoc.
uint32_t NextCandidate(const uint8_t* candidates, uint32_t doc, uint32_t count) {
  if (candidates == nullptr) return doc < count ? doc : kNoDoc;
  const size_t bytes = (count + 7u) / 8;
  while (doc < count) {
    // Eight bytes without a candidate at a time.
    if ((doc & 63) == 0 && (doc >> 3) + 8 <= bytes) {
      uint64_t word;
      std::memcpy(&word, candidates + (doc >> 3), sizeof word);
      if (word == 0) {
        doc += 64;
        continue;
      }
    }
    const uint8_t byte = static_cast<uint8_t>(candidates[doc >> 3] >> (doc & 7));
    if (byte != 0) return doc + static_cast<uint32_t>(__builtin_ctz(byte));
    doc = (doc | 7) + 1;
  }
  return kNoDoc;
}

void ProxRunFree(Gsv* gsv, ProxRun& run) {
  for (ProxLeaf& leaf : run.leaves) {
    for (ProxRow& row : leaf.rows) FwBufFree(gsv, &row.c);
  }
}

// What the evaluation of a proximity node keeps from one partition to the
// next: the leaves' rows and positions and the evaluator's buffers, with the
// room they grew to. An evaluation takes one off the thread's spares and
// puts it back when it ends, so that another search run while it waits
// (TASK_wait) takes another.
struct ProxScratch {
  ProxRun run;
  PosBuffers buffers;
  // ProxCommonDocs's leaves and bits.
  std::vector<const ProxLeaf*> leaves;
  std::vector<uint8_t> common, leaf;
};

constexpr size_t kProxSpares = 4;
thread_local std::vector<std::unique_ptr<ProxScratch>> t_prox_spares;

class ProxScratchHold {
 public:
  ProxScratchHold() {
    if (!t_prox_spares.empty()) {
      scratch_ = std::move(t_prox_spares.back());
      t_prox_spares.pop_back();
    } else {
      scratch_ = std::make_unique<ProxScratch>();
    }
  }
  ~ProxScratchHold() {
    if (t_prox_spares.size() < kProxSpares) t_prox_spares.push_back(std::move(scratch_));
  }
  ProxScratchHold(const ProxScratchHold&) = delete;
  ProxScratchHold& operator=(const ProxScratchHold&) = delete;
  ProxScratch& operator*() const { return *scratch_; }

 private:
  std::unique_ptr<ProxScratch> scratch_;
};

// The run of a new evaluation over `count` documents and `texts` leaves:
// every leaf without rows, positions or a document.
void ProxRunStart(ProxRun& run, FwIndex* idx, uint16_t count, size_t texts) {
  run.idx = idx;
  run.count = count;
  run.doc = 0;
  run.failed = 0;
  for (ProxLeaf& leaf : run.leaves) {
    leaf.rows.clear();
    leaf.positions.clear();
    leaf.zones.clear();
    leaf.doc = kNoDoc;
  }
  run.leaves.resize(texts);
}

int ProxFail(Gsv* gsv, ProxRun& run, const ProxTable* table, int text) {
  ProxRunFree(gsv, run);
  if (text > 0 && text < table->texts_used) {
    const ProxText& t = table->texts[text];
    char name[kOpNameSize];
    std::snprintf(name, sizeof name, "%s", OpName(gsv, t.op, 0));
    MSG_push(gsv, kMsgError, kMsgEvalScorer, name, table->pool + t.offset);
  }
  return -2;
}

// When the walk visits only the documents that every word of a proximity
// occurs in (ProxCommonDocs): the longest list, in bytes a document of the
// partition, and its length over the shortest one's.
constexpr uint64_t kProxCommonBytes = 1;
constexpr uint64_t kProxCommonSpread = 16;

// Where every child of the root is a leaf of word rows, a document can
// match only where all of them occur: each row's list is read through once
// (FwDocCounts, on a copy of its cursor) for the documents it occurs in, and
// the scratch's `common` gets a bit for each document every leaf occurs in,
// and that `candidates` (when given) has. The walk then visits only those
// documents, rather than stepping from one list to the other document by
// document.
// False, with nothing set, for any other root, and for a list that does not
// decode: the walk meets it and reports it.
bool ProxCommonDocs(Gsv* gsv, const ProxTable* table, ProxScratch& scratch, uint32_t count,
                    const uint8_t* candidates) {
  const ProxItem& root = table->items[1];
  const uint32_t op = Row(root.op);
  if (op == kOpRowAny || op == kOpRowOr || root.child <= 0 || root.child >= table->items_used) return false;
  const ProxRun& run = scratch.run;
  std::vector<const ProxLeaf*>& leaves = scratch.leaves;
  leaves.clear();
  uint64_t least = UINT64_MAX, most = 0;
  for (int c = root.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
       c = table->items[c].next, guard++) {
    const int child = table->items[c].child;
    if (child >= 0 || static_cast<size_t>(-child) >= run.leaves.size()) return false;
    const ProxLeaf& leaf = run.leaves[static_cast<size_t>(-child)];
    if (leaf.rows.empty()) return false;
    uint64_t stored = 0;
    for (const ProxRow& row : leaf.rows) {
      if (row.c.zone) return false;
      stored += row.c.stored;
    }
    least = std::min(least, stored);
    most = std::max(most, stored);
    leaves.push_back(&leaf);
  }
  // A long list is passed faster by the walk's skips than read through,
  // and a short one beside it leaves the walk few steps.
  if (leaves.size() < 2 || most > uint64_t{count} * kProxCommonBytes || most > least * kProxCommonSpread) {
    return false;
  }
  const size_t bytes = (count + 7u) / 8;
  std::vector<uint8_t>& common = scratch.common;
  std::vector<uint8_t>& leaf_bits = scratch.leaf;
  if (candidates != nullptr) {
    common.assign(candidates, candidates + bytes);
  } else {
    common.assign(bytes, 0xFF);
  }
  const uint16_t levels = MSG_setlevels(gsv, 0);
  bool sound = true;
  for (const ProxLeaf* leaf : leaves) {
    leaf_bits.assign(bytes, 0);
    for (const ProxRow& row : leaf->rows) {
      FwCursor copy = row.c;  // the list stays the row's
      copy.next = nullptr;
      if (FwDocCounts(gsv, run.idx, &copy, count, nullptr, leaf_bits.data()) != 0) sound = false;
    }
    BitsOp(gsv, common.data(), leaf_bits.data(), static_cast<int32_t>(count), kBitsAnd);
  }
  MSG_setlevels(gsv, levels);
  return sound;
}

// The two texts of a root that is a phrase of two word leaves, read straight
// by ProxPhrasePairHere where only whether a document holds the phrase
// counts; false for any other root.
bool ProxPhrasePair(const ProxTable* table, const ProxRun& run, int* first, int* second) {
  const ProxItem& root = table->items[1];
  if (Row(root.op) != kOpRowPhrase) return false;
  const int kids[2] = {root.child,
                       root.child > 0 && root.child < table->items_used ? table->items[root.child].next : 0};
  int texts[2];
  for (int k = 0; k < 2; k++) {
    if (kids[k] <= 0 || kids[k] >= table->items_used) return false;
    const ProxItem& leaf = table->items[kids[k]];
    if (leaf.child >= 0 || Row(leaf.op) == kOpRowIn) return false;
    texts[k] = -leaf.child;
    if (texts[k] >= table->texts_used || static_cast<size_t>(texts[k]) >= run.leaves.size()) return false;
  }
  const int third = table->items[kids[1]].next;
  if (third > 0 && third < table->items_used) return false;
  *first = texts[0];
  *second = texts[1];
  return true;
}

// The phrase matches of two leaves of flat positions in `doc`, as the
// position evaluation counts them: each position of the first whose next
// one is among the second's; with `one`, 1 at the first. The first leaf is
// read first and the second only when the first occurs, as the evaluation
// reads them. -1, the failing text kept in the run, for a list that does
// not decode.
int ProxPhrasePairHere(Gsv* gsv, ProxRun& run, int first, int second, uint32_t doc, bool one) {
  if (ProxLeafRead(gsv, run, first, doc) != 0) {
    if (run.failed == 0) run.failed = first;
    return -1;
  }
  const FwPositions& a = run.leaves[static_cast<size_t>(first)].positions;
  if (a.empty()) return 0;
  if (ProxLeafRead(gsv, run, second, doc) != 0) {
    if (run.failed == 0) run.failed = second;
    return -1;
  }
  const FwPositions& b = run.leaves[static_cast<size_t>(second)].positions;
  if (b.empty()) return 0;
  int matches = 0;
  if (std::is_sorted(a.begin(), a.end()) && std::is_sorted(b.begin(), b.end())) {
    // Both ascending, as a leaf's positions are: one walk through the two.
    auto at = b.begin();
    for (const uint32_t p : a) {
      const uint32_t next = p + 1;
      while (at != b.end() && *at < next) ++at;
      if (at == b.end()) break;
      if (*at == next) {
        if (one) return 1;
        if (matches < 0x7FFFFFFF) matches++;
      }
    }
    return matches;
  }
  const bool scan = a.size() * b.size() <= 64 || !std::is_sorted(b.begin(), b.end());
  for (const uint32_t p : a) {
    const uint32_t next = p + 1;
    if (scan ? std::find(b.begin(), b.end(), next) != b.end()
             : std::binary_search(b.begin(), b.end(), next)) {
      if (one) return 1;
      if (matches < 0x7FFFFFFF) matches++;
    }
  }
  return matches;
}

int EvalProx(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  const auto* table = static_cast<const ProxTable*>(node->data);
  if (table == nullptr || table->items_used < 2) return -2;
  PartReader* reader = ctx->reader;
  int status = 0;
  FwIndex* idx = Words(gsv, reader, &status);
  if (status < 0) return -2;
  if (idx == nullptr) return 0;
  const bool flat = (idx->format->flags & 0xFF) == 1;
  const ProxScratchHold scratch;
  ProxRun& run = (*scratch).run;
  ProxRunStart(run, idx, reader->count, static_cast<size_t>(std::max(table->texts_used, 1)));
  for (int32_t t = 1; t < table->texts_used; t++) {
    const ProxText& text = table->texts[t];
    if (Row(text.op) == kOpRowIn) {
      ProxLeaf& leaf = run.leaves[static_cast<size_t>(t)];
      int r = 0;
      for (int32_t row : ZoneRows(gsv, idx, table->pool + text.offset)) {
        leaf.rows.emplace_back();
        FwCursor& c = leaf.rows.back().c;
        c.doc = kFwEndDoc;
        c.row = row;
        c.zone = 1;
        if ((r = kFwFlat.load(gsv, idx, &c, 0)) != 0) break;
      }
      if (r != 0) return ProxFail(gsv, run, table, t);
      continue;
    }
    int32_t* rows = nullptr;
    if (LeafRows(gsv, reader, idx, text.op, table->pool + text.offset, &rows) != 0 || rows == nullptr)
      continue;
    ProxLeaf& leaf = run.leaves[static_cast<size_t>(t)];
    leaf.rows.resize(static_cast<size_t>(std::max(rows[0], 0)));
    int r = 0;
    for (int32_t i = 1; i <= rows[0] && r == 0; i++) {
      FwCursor& c = leaf.rows[static_cast<size_t>(i - 1)].c;
      c.doc = kFwEndDoc;
      c.row = rows[i];
      r = idx->format->load(gsv, idx, &c, 0);
    }
    RowsFree(gsv, rows);
    if (r != 0) return ProxFail(gsv, run, table, t);
  }
  const uint32_t root_op = table->items[1].op;
  const bool counted = (node->op & kOpMany) != 0 || (root_op & kOpMany) != 0;
  const bool near_score = Row(root_op) == kOpRowNear && !counted;
  if (ctx->kind == kEvalBytes && counted && EvalDocLengths(gsv, reader) != 0) {
    ProxRunFree(gsv, run);
    return -2;
  }
  int flags = flat ? kPosFlat : 0;
  if (ctx->kind == kEvalBits || (!counted && !near_score)) {
    flags |= kPosFirst;
  } else if (counted) {
    flags |= kPosCount;
  }
  PosState state{};
  state.buffers = &(*scratch).buffers;
  state.table = table;
  state.leaf = ProxLeafPositions;
  state.leaf_view = ProxLeafView;
  state.zone = ProxZoneInstances;
  state.user = &run;
  // Only the documents that can hold a match are visited.
  const uint8_t* candidates = ctx->store > 0 ? nullptr : ctx->candidates;
  if (flat && ProxCommonDocs(gsv, table, *scratch, reader->count, candidates)) {
    candidates = (*scratch).common.data();
  }
  int pair_first = 0, pair_second = 0;
  const bool pair =
      flat && (flags & (kPosFirst | kPosCount)) != 0 && ProxPhrasePair(table, run, &pair_first, &pair_second);
  const bool pair_one = (flags & kPosFirst) != 0;
  uint32_t visited = 0;
  for (uint32_t from = 0;;) {
    from = NextCandidate(candidates, from, reader->count);
    if (from >= kNoDoc) break;
    const int64_t next = ProxNextDoc(gsv, table, run, 1, from, 0);
    if (next < 0) return ProxFail(gsv, run, table, 0);
    if (next >= reader->count) break;
    const auto doc = static_cast<uint16_t>(next);
    from = doc + 1u;
    if (!Candidate(candidates, doc)) continue;
    if (++visited % kEvalYieldEvery == 0) {
      const int answer = TASK_wait(gsv, 0, 0, 0, 0);
      if (answer != 0) {
        ProxRunFree(gsv, run);
        return answer;
      }
    }
    run.doc = doc;
    const int n = pair ? ProxPhrasePairHere(gsv, run, pair_first, pair_second, doc, pair_one)
                       : PosEval(gsv, &state, 1, flags, 0, 0xFFFFFFFFu);
    if (run.failed != 0) return ProxFail(gsv, run, table, run.failed);
    if (n < 0) {
      ProxRunFree(gsv, run);
      return -2;
    }
    if (n == 0) continue;
    uint8_t value = 100;
    if (ctx->kind == kEvalBytes) {
      if (counted) {
        value = ScoreScale(static_cast<uint16_t>(std::min(n, 0xFFFF)), reader->doc_lengths[doc]);
      } else if (near_score) {
        value = static_cast<uint8_t>(std::min(n, 100));
      }
    }
    Put(ctx, doc, value);
  }
  ProxRunFree(gsv, run);
  return 0;
}

// ---------------------------------------------------------------------------
// Field tests.

bool NamesDescriptor(const char* name) { return name != nullptr && (name[0] == '$' || name[0] == '#'); }

// A field test on a descriptor: its vector compared with the value.
int EvalRelationalNamed(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx, const char* field,
                        const char* value) {
  const uint32_t count = ctx->reader->count;
  EvalContext named = *ctx;
  named.candidates = nullptr;
  named.store = 0;
  std::vector<uint8_t> vector(count + 8u);
  named.vector = vector.data();
  // Scores are compared as numbers, a match set as 0 and 1.
  named.kind = kEvalBytes;
  if (EvalNamedSet(gsv, parameter, field, &named) != 0) return -2;
  const auto operand = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  for (uint32_t d = 0; d < count; d++) {
    if (OpCmpUnsigned(gsv, static_cast<int>(node->op), vector[d], operand) > 0) Put(ctx, d, 100);
  }
  return 0;
}

int EvalRelational(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx) {
  if (node->data == nullptr) return -2;
  PartReader* reader = ctx->reader;
  const char* field = RelField(node);
  const char* value = RelValue(node);
  if (NamesDescriptor(field)) return EvalRelationalNamed(gsv, parameter, node, ctx, field, value);
  int may = 1;
  if (reader->part->name != nullptr &&
      PartFieldResolve(gsv, reader->part->name, field, static_cast<int>(node->op), value, &may) == 0 &&
      may == 0) {
    return 0;  // the partition's range excludes the value: no row is read
  }
  void* docs_out = nullptr;
  const int v = PartValidate(gsv, reader, kValidateDocs, &docs_out);
  if (v < 0) return -2;
  SdbTable* docs = reader->part->docs;
  if (docs_out == nullptr || docs == nullptr) return 0;
  const int f = SdbFieldFind(gsv, docs, field);
  if (f < 0) return 0;
  if (ctx->store < 0 && SdbFieldIndexField(gsv, docs, f) >= 0) return 2;
  const size_t bytes = static_cast<size_t>(reader->count + 7) / 8;
  auto* work = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes + kFieldScratch, kColourDefault));
  if (work == nullptr) return NoMemory(gsv);
  uint8_t* bits = work;
  uint8_t* scratch = work + bytes;
  const int r = SdbFieldMatchBits(gsv, docs, f, 0, reader->count, static_cast<int>(node->op), value, bits,
                                  scratch, kFieldScratch, kBitsCopy);
  if (r == 0) {
    for (uint32_t d = 0; d < reader->count; d++) {
      if ((bits[d >> 3] & (1u << (d & 7))) != 0) Put(ctx, d, 100);
    }
  }
  HEAP_free_huge(gsv, gsv->heap, work);
  return r == 0 ? 0 : -2;
}

// ---------------------------------------------------------------------------
// Combiners.

uint32_t HeaderWord(const uint8_t* block, int index) {
  uint32_t v;
  std::memcpy(&v, block + 4 * index, 4);
  return v;
}

void SetWord(uint8_t* block, size_t offset, uint32_t value) { std::memcpy(block + offset, &value, 4); }

// The cost of evaluating a leaf: cheap and selective first.
int LeafCost(Gsv* gsv, const AccessObject* leaf) {
  switch (AccessOpClass(gsv, leaf->op)) {
    case kOpClassCombiner:
      return 80;
    case kOpClassProximity:
      return 50;
    case kOpClassRelational:
      return 75;
    case kOpClassWord: {
      int32_t word_class = 0;
      LeafWordText(leaf, &word_class);
      const uint32_t row = Row(leaf->op);
      int cost = row == kOpRowWord || row == kOpRowWildcard  ? 25
                 : row == kOpRowStem || row == kOpRowSoundex ? 40
                                                             : 50;
      if ((leaf->op & kOpMany) != 0) cost += 5;
      if (word_class != 0) cost += 40;
      return cost;
    }
    default:
      return 0x3FFF;
  }
}

// `into` |= `from` over `bytes` bytes, eight at a time.
void OrBytes(uint8_t* into, const uint8_t* from, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, into + i, 8);
    std::memcpy(&b, from + i, 8);
    a |= b;
    std::memcpy(into + i, &a, 8);
  }
  for (; i < bytes; i++) into[i] |= from[i];
}

// A match set's program with at most this many leaves is answered from the
// leaves' matches alone, where their score ranges decide it.
constexpr int kMatchLeaves = 6;

int CachePair(const AccessObject* node);
TopicIndexCursor* CacheCursor(Gsv* gsv, PartReader* reader, int pair);

// An n-ary leaf that a match set evaluates as bits: a word leaf that the
// partition holds no cached result for, which scores kScoreScaleLeast..100
// wherever it occurs and 0 elsewhere.
bool MatchByBits(Gsv* gsv, PartReader* reader, const AccessObject* leaf) {
  if (leaf == nullptr || AccessOpClass(gsv, leaf->op) != kOpClassWord) return false;
  const int pair = CachePair(leaf);
  return pair < 0 || CacheCursor(gsv, reader, pair) == nullptr;
}

// The rows of a word leaf without a cached result and the bytes of their
// lists, added to *bytes; *rows keeps what the leaf's evaluation takes
// (kAbsentRows for a word the partition does not hold). False for any
// other leaf, and where the rows or sizes are not found.
bool LeafListBytes(Gsv* gsv, PartReader* reader, const AccessObject* leaf, const int32_t** rows,
                   uint64_t* bytes) {
  if (*rows == nullptr) {
    if (!MatchByBits(gsv, reader, leaf)) return false;
    const char* word = LeafWordText(leaf, nullptr);
    if (word == nullptr) return false;
    int status = 0;
    FwIndex* idx = Words(gsv, reader, &status);
    if (status < 0 || idx == nullptr) return false;
    int32_t* found = nullptr;
    if (LeafRows(gsv, reader, idx, leaf->op, word, &found) != 0) {
      RowsFree(gsv, found);
      return false;
    }
    *rows = found != nullptr ? found : kAbsentRows;
  }
  if (*rows == kAbsentRows) return true;
  int status = 0;
  FwIndex* idx = Words(gsv, reader, &status);
  if (status < 0 || idx == nullptr) return false;
  for (int32_t i = 1; i <= (*rows)[0]; i++) {
    const int32_t size = SdbFieldSize(gsv, idx->table, idx->list_field, (*rows)[i]);
    if (size < 0) return false;
    *bytes += static_cast<uint64_t>(size);
  }
  return true;
}

// Up to eight bytes as one word, the first byte lowest.
uint64_t LoadBytes(const uint8_t* from, size_t n) {
  uint64_t v = 0;
  std::memcpy(&v, from, n);
  return v;
}

int EvalCombiner(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx) {
  const auto* p = static_cast<const CombProgram*>(node->data);
  if (p == nullptr || p->flat == nullptr) return -2;
  PartReader* reader = ctx->reader;
  const uint32_t count = reader->count;
  if (p->simple_count + p->nary_count == 0 || count == 0) return 0;
  const size_t bit_bytes = (count + 7) / 8;
  // A match set needs only whether the program's byte is nonzero. Where the
  // leaves' score ranges decide that for every pattern of matching leaves,
  // the word leaves give their bits and the patterns replace the run.
  const int32_t leaves = p->simple_count + p->nary_count;
  std::vector<uint8_t> as_bits(static_cast<size_t>(p->nary_count), 0);
  std::array<uint8_t, size_t{1} << kMatchLeaves> matches{};
  bool by_matches = false;
  if (ctx->kind == kEvalBits && leaves <= kMatchLeaves && p->flat_size >= kProgHeaderBytes &&
      HeaderWord(p->flat, kProgBitLeafCount) == static_cast<uint32_t>(p->simple_count) &&
      HeaderWord(p->flat, kProgByteLeafCount) == static_cast<uint32_t>(p->nary_count)) {
    std::array<uint8_t, kMatchLeaves> low{};
    for (int32_t i = 0; i < p->nary_count; i++) {
      as_bits[static_cast<size_t>(i)] = MatchByBits(gsv, reader, p->nary[i]) ? 1 : 0;
      low[static_cast<size_t>(i)] = as_bits[static_cast<size_t>(i)] != 0 ? kScoreScaleLeast : 1;
    }
    by_matches = TopicProgramMatches(p->flat, p->flat_size, low.data(), matches.data(), matches.size()) == 0;
    if (!by_matches) std::fill(as_bits.begin(), as_bits.end(), 0);
  }
  // One block: the program, every child's vector, the candidate set and the
  // output.
  const size_t program = (p->flat_size + 7) & ~static_cast<size_t>(7);
  const size_t total = program + static_cast<size_t>(p->simple_count) * bit_bytes +
                       static_cast<size_t>(p->nary_count) * count + bit_bytes + count + 8;
  auto* block = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, total, kColourDefault));
  if (block == nullptr) return NoMemory(gsv);
  std::memset(block, 0, total);
  std::memcpy(block, p->flat, p->flat_size);
  const uint32_t bit_table = HeaderWord(block, kProgBitLeaves);
  const uint32_t byte_table = HeaderWord(block, kProgByteLeaves);
  size_t at = program;
  std::vector<uint8_t*> simple(static_cast<size_t>(p->simple_count)),
      nary(static_cast<size_t>(p->nary_count));
  for (int32_t i = 0; i < p->simple_count; i++, at += bit_bytes) {
    simple[static_cast<size_t>(i)] = block + at;
    SetWord(block, bit_table + 4 * static_cast<size_t>(i), static_cast<uint32_t>(at));
  }
  for (int32_t i = 0; i < p->nary_count; i++, at += count) {
    nary[static_cast<size_t>(i)] = block + at;
    SetWord(block, byte_table + 4 * static_cast<size_t>(i), static_cast<uint32_t>(at));
  }
  uint8_t* candidates = block + at;
  uint8_t* output = candidates + bit_bytes;
  if (ctx->candidates != nullptr) {
    std::memcpy(candidates, ctx->candidates, bit_bytes);
  } else {
    std::memset(candidates, 0xFF, bit_bytes);
  }
  if ((count & 7) != 0) candidates[bit_bytes - 1] &= static_cast<uint8_t>((1u << (count & 7)) - 1);
  std::vector<uint8_t> done(static_cast<size_t>(p->simple_count + p->nary_count), 0);
  // The rows of word leaves looked up to order the narrowing, by slot.
  std::vector<const int32_t*> leaf_rows(done.size(), nullptr);
  auto evaluate = [&](uint16_t code) -> int {
    const uint16_t kind = code & kCodeKindMask;
    const uint16_t index = code & kCodeIndexMask;
    const bool is_simple = kind == kCodeSimple;
    if (!is_simple && kind != kCodeNary) return 1;
    if (is_simple ? index >= p->simple_count : index >= p->nary_count) return 1;
    const size_t slot = is_simple ? index : static_cast<size_t>(p->simple_count) + index;
    if (done[slot]) return 0;
    AccessObject* leaf = is_simple ? p->simple[index] : p->nary[index];
    if (leaf == nullptr) return -2;
    EvalContext child = *ctx;
    child.vector = is_simple ? simple[index] : nary[index];
    child.candidates = candidates;
    child.kind = is_simple || as_bits[index] != 0 ? kEvalBits : kEvalBytes;
    child.done = 0;
    child.rows = leaf_rows[slot];
    if (child.store > 0) child.store = 0;
    const int r = EvalNode(gsv, parameter, leaf, &child);
    if (r < 0) return -2;
    done[slot] = 1;
    return 0;
  };
  auto finish = [&](int status) {
    for (const int32_t* rows : leaf_rows) {
      if (rows != nullptr && rows != kAbsentRows) RowsFree(gsv, const_cast<int32_t*>(rows));
    }
    HEAP_free_huge(gsv, gsv->heap, block);
    return status;
  };
  // Narrowing: the required groups in cost order.
  if (p->group_count > 0 && ctx->store >= 0) {
    struct Group {
      std::vector<uint16_t> codes;
      int cost = 0;
      bool usable = true;
      bool words = true;   // word leaves alone, whose list sizes are known
      uint64_t bytes = 0;  // of their lists
    };
    std::vector<Group> groups(static_cast<size_t>(p->group_count));
    for (int32_t e = 0; e < p->group_entries; e++) {
      const uint32_t g = p->groups[e] >> 16;
      if (g >= groups.size()) continue;
      const auto code = static_cast<uint16_t>(p->groups[e] & 0xFFFF);
      Group& group = groups[g];
      group.codes.push_back(code);
      const uint16_t kind = code & kCodeKindMask;
      const uint16_t index = code & kCodeIndexMask;
      if ((kind != kCodeSimple && kind != kCodeNary) ||
          (kind == kCodeSimple ? index >= p->simple_count : index >= p->nary_count)) {
        group.usable = false;
        continue;
      }
      const AccessObject* leaf = kind == kCodeSimple ? p->simple[index] : p->nary[index];
      group.cost += leaf != nullptr ? LeafCost(gsv, leaf) : 0x3FFF;
      const size_t slot = kind == kCodeSimple ? index : static_cast<size_t>(p->simple_count) + index;
      if (group.words && !LeafListBytes(gsv, reader, leaf, &leaf_rows[slot], &group.bytes))
        group.words = false;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.cost < b.cost; });
    // Groups of words take their places among themselves by the size of
    // their lists, the smallest first, so that the larger lists are read
    // at the fewer candidates that it leaves.
    std::vector<size_t> places;
    std::vector<Group> by_size;
    for (size_t g = 0; g < groups.size(); g++) {
      if (groups[g].words && groups[g].usable && !groups[g].codes.empty()) {
        places.push_back(g);
        by_size.push_back(std::move(groups[g]));
      }
    }
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const Group& a, const Group& b) { return a.bytes < b.bytes; });
    for (size_t k = 0; k < places.size(); k++) groups[places[k]] = std::move(by_size[k]);
    std::vector<uint8_t> any(bit_bytes);
    for (const Group& group : groups) {
      if (!group.usable || group.cost > 0x3FFF || group.codes.empty()) continue;
      std::fill(any.begin(), any.end(), 0);
      uint8_t* const any_bits = any.data();
      for (uint16_t code : group.codes) {
        if (evaluate(code) < 0) return finish(-2);
        const uint16_t index = code & kCodeIndexMask;
        if ((code & kCodeKindMask) == kCodeSimple) {
          OrBytes(any_bits, simple[index], bit_bytes);
        } else if (as_bits[index] != 0) {
          OrBytes(any_bits, nary[index], bit_bytes);
        } else {
          const uint8_t* values = nary[index];
          const uint32_t whole = count / 8;
          for (uint32_t b = 0; b < whole; b++) any_bits[b] |= NonZeroBits(values + 8 * b);
          for (uint32_t d = whole * 8; d < count; d++) {
            if (values[d] != 0) any_bits[d >> 3] |= static_cast<uint8_t>(1u << (d & 7));
          }
        }
      }
      if (!AndBytes(candidates, any_bits, bit_bytes)) {
        ctx->done = 1;
        return finish(0);
      }
    }
  }
  // Filling: the other children within the candidates.
  for (int32_t i = 0; i < p->simple_count; i++) {
    if (evaluate(static_cast<uint16_t>(kCodeSimple | i)) < 0) return finish(-2);
  }
  for (int32_t i = 0; i < p->nary_count; i++) {
    if (evaluate(static_cast<uint16_t>(kCodeNary | i)) < 0) return finish(-2);
  }
  if (by_matches) {
    // Each leaf's matches as bits: bit leaves, then n-ary leaves.
    std::array<const uint8_t*, kMatchLeaves> leaf_bits{};
    std::vector<uint8_t> nonzero;
    if (std::find(as_bits.begin(), as_bits.end(), 0) != as_bits.end()) {
      nonzero.resize(bit_bytes * static_cast<size_t>(p->nary_count));
    }
    for (int32_t i = 0; i < p->simple_count; i++)
      leaf_bits[static_cast<size_t>(i)] = simple[static_cast<size_t>(i)];
    for (int32_t j = 0; j < p->nary_count; j++) {
      const auto n = static_cast<size_t>(j);
      if (as_bits[n] != 0) {
        leaf_bits[static_cast<size_t>(p->simple_count) + n] = nary[n];
        continue;
      }
      uint8_t* bits = nonzero.data() + n * bit_bytes;
      const uint8_t* values = nary[n];
      const uint32_t whole = count / 8;
      for (uint32_t b = 0; b < whole; b++) bits[b] = NonZeroBits(values + 8 * b);
      for (uint32_t d = whole * 8; d < count; d++) {
        if (values[d] != 0) bits[d >> 3] |= static_cast<uint8_t>(1u << (d & 7));
      }
      leaf_bits[static_cast<size_t>(p->simple_count) + n] = bits;
    }
    std::array<uint32_t, size_t{1} << kMatchLeaves> patterns{};
    size_t pattern_count = 0;
    for (uint32_t pattern = 0; pattern < (1u << leaves); pattern++) {
      if (matches[pattern] != 0) patterns[pattern_count++] = pattern;
    }
    // A document matches when its leaves' matches form one of the patterns,
    // 64 documents at a time.
    std::array<uint64_t, kMatchLeaves> x{};
    for (size_t at = 0; at < bit_bytes; at += 8) {
      const size_t n = std::min<size_t>(8, bit_bytes - at);
      const uint64_t within = LoadBytes(candidates + at, n);
      if (within == 0) continue;
      for (int32_t i = 0; i < leaves; i++)
        x[static_cast<size_t>(i)] = LoadBytes(leaf_bits[static_cast<size_t>(i)] + at, n);
      uint64_t matched = 0;
      for (size_t k = 0; k < pattern_count; k++) {
        const uint32_t pattern = patterns[k];
        uint64_t m = within;
        for (int32_t i = 0; i < leaves; i++)
          m &= ((pattern >> i) & 1) != 0 ? x[static_cast<size_t>(i)] : ~x[static_cast<size_t>(i)];
        matched |= m;
      }
      const uint64_t into = LoadBytes(ctx->vector + at, n) | matched;
      std::memcpy(ctx->vector + at, &into, n);
    }
    return finish(0);
  }
  // Running: the program over the candidates in bounded steps.
  const uint32_t length = std::max<uint32_t>(p->length, 3);
  const uint32_t step = std::max<uint32_t>(8, ((0x6000 / length + 24) / 8) * 8);
  for (uint32_t first = 0; first < count; first += step) {
    const uint32_t n = std::min(step, count - first);
    if (TopicProgramRun(block, total, output + first, count - first, candidates + first / 8, first, n, 0) !=
        0) {
      return finish(-2);
    }
    if (first + n < count && TASK_wait(gsv, 0, 0, 0, 0) != 0) return finish(-2);
  }
  // Only candidates can hold a value: their set bits, passing eight empty
  // bytes at a time.
  for (uint32_t at = 0; at < bit_bytes; at++) {
    if ((at & 7) == 0 && at + 8 <= bit_bytes) {
      uint64_t word;
      std::memcpy(&word, candidates + at, 8);
      if (word == 0) {
        at += 7;
        continue;
      }
    }
    for (unsigned bits = candidates[at]; bits != 0; bits &= bits - 1) {
      const uint32_t d = at * 8 + static_cast<uint32_t>(__builtin_ctz(bits));
      if (d < count && output[d] != 0) Put(ctx, d, output[d]);
    }
  }
  return finish(0);
}

// ---------------------------------------------------------------------------
// The result cache: a stamped topic's result in the partition's topic index
// (the user index for a negative cache stamp, else the system index).

int CachePair(const AccessObject* node) {
  if (node->stamp <= 0) return -1;
  return node->weight < 0 ? 1 : 0;
}

// The stamp stored beside a result; never 0, which marks an empty row.
uint32_t CacheStamp(const AccessObject* node) {
  return node->weight == 0 ? kEvalCacheNoStamp : static_cast<uint16_t>(node->weight);
}

TopicIndexCursor* CacheCursor(Gsv* gsv, PartReader* reader, int pair) {
  if (reader->topics_open[pair]) return &reader->topics[pair];
  if (reader->topics_missing[pair]) return nullptr;
  void* out = nullptr;
  const int r = PartValidate(gsv, reader, pair == 0 ? kValidateSystemTopics : kValidateUserTopics, &out);
  if (r != 0 || out == nullptr) {
    reader->topics_missing[pair] = true;
    return nullptr;
  }
  return static_cast<TopicIndexCursor*>(out);
}

// Serves the node from the cache: 1 when the vector holds the stored result,
// 0 when the node must be evaluated.
int CacheLoad(Gsv* gsv, AccessObject* node, EvalContext* ctx, TopicIndexCursor* c) {
  const int32_t slot = node->stamp;
  if (slot >= SdbNumRecords(gsv, c->table, c->stamp) || slot >= SdbNumRecords(gsv, c->table, c->flag))
    return 0;
  int32_t stamp = 0, flag = 0;
  if (SdbFieldReadInt(gsv, c->table, c->stamp, slot, &stamp) != 0 ||
      static_cast<uint32_t>(stamp) != CacheStamp(node) ||
      SdbFieldReadInt(gsv, c->table, c->flag, slot, &flag) != 0) {
    return 0;
  }
  const auto form = static_cast<uint16_t>(flag);
  if (form == kTopicRowEmpty) return 1;
  const bool bytes = (form & kTopicRowBytes) != 0;
  if (!bytes && ctx->kind == kEvalBytes) return 0;  // a match set cannot give scores
  const uint32_t lead = form & 0x7FFFu;
  const uint32_t count = ctx->reader->count;
  const uint32_t room = bytes ? count : (count + 7) / 8;
  if (slot >= SdbNumRecords(gsv, c->table, c->tinv)) return 0;
  const int32_t size = SdbFieldSize(gsv, c->table, c->tinv, slot);
  if (size < 0 || lead > room) return 0;
  // A stored run never reaches past the partition's documents.
  const auto n = static_cast<uint32_t>(std::min<int64_t>(size, room - lead));
  std::vector<uint8_t> run(static_cast<size_t>(size) + 1);
  if (size > 0 && SdbFieldRead(gsv, c->table, c->tinv, slot, run.data(), size) != 0) return 0;
  if (bytes) {
    for (uint32_t i = 0; i < n; i++) {
      if (run[i] != 0) Put(ctx, lead + i, std::min<uint8_t>(run[i], 100));  // scores never pass 100
    }
  } else {
    for (uint32_t i = 0; i < n; i++) ctx->vector[lead + i] = run[i];
    if ((count & 7) != 0 && lead + n == room)
      ctx->vector[room - 1] &= static_cast<uint8_t>((1u << (count & 7)) - 1);
  }
  return 1;
}

int PartEvaluate(Gsv* gsv, PartReader* reader, AccessObject* object, int kind, uint8_t* target,
                 const uint8_t* candidates) {
  EvalContext ctx{};
  ctx.reader = reader;
  ctx.vector = target;
  ctx.candidates = candidates;
  ctx.kind = kind;
  return EvalNode(gsv, 0, object, &ctx);
}

}  // namespace

int EvalNode(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx) {
  if (node == nullptr || ctx == nullptr || ctx->reader == nullptr || ctx->vector == nullptr) return -2;
  std::memset(ctx->vector, 0, VectorBytes(ctx));
  const int pair = CachePair(node);
  TopicIndexCursor* cache = pair >= 0 ? CacheCursor(gsv, ctx->reader, pair) : nullptr;
  if (cache != nullptr && CacheLoad(gsv, node, ctx, cache) == 1) {
    if (ctx->candidates != nullptr) Restrict(ctx);
    return 0;
  }
  int r = -2;
  const int op_class = AccessOpClass(gsv, node->op);
  if (op_class != kOpClassWord) ctx->rows = nullptr;
  switch (op_class) {
    case kOpClassCombiner:
      r = EvalCombiner(gsv, parameter, node, ctx);
      break;
    case kOpClassProximity:
      r = EvalProx(gsv, node, ctx);
      break;
    case kOpClassWord:
      r = EvalWord(gsv, node, ctx);
      break;
    case kOpClassRelational:
      r = EvalRelational(gsv, parameter, node, ctx);
      break;
    default:
      return -2;
  }
  if (r < 0) {
    std::memset(ctx->vector, 0, VectorBytes(ctx));
    return r;
  }
  // A stored result holds every document: it is made without candidates.
  if (cache != nullptr && ctx->store > 0 && ctx->candidates == nullptr && r == 0 &&
      EvalCacheStore(gsv, node, ctx) != 0) {
    return -2;
  }
  if (ctx->candidates != nullptr) Restrict(ctx);
  return r;
}

namespace {

// Calls `fn` with the text and match code of each of the node's word
// leaves and proximity texts; `depth` counts the combiners above the node.
template <typename Fn>
void LeafWords(Gsv* gsv, AccessObject* node, const Fn& fn, int depth) {
  if (node == nullptr || depth > kEvalPrefetchDepth) return;
  switch (AccessOpClass(gsv, node->op)) {
    case kOpClassWord: {
      const char* word = LeafWordText(node, nullptr);
      if (word != nullptr) fn(word, MatchCode(node->op));
      break;
    }
    case kOpClassProximity: {
      const auto* table = static_cast<const ProxTable*>(node->data);
      if (table == nullptr) break;
      for (int32_t t = 1; t < table->texts_used; t++) {
        const ProxText& text = table->texts[t];
        fn(table->pool + text.offset, MatchCode(text.op));
      }
      break;
    }
    case kOpClassCombiner: {
      const auto* p = static_cast<const CombProgram*>(node->data);
      if (p == nullptr) break;
      for (int32_t i = 0; i < p->simple_count; i++) LeafWords(gsv, p->simple[i], fn, depth + 1);
      for (int32_t i = 0; i < p->nary_count; i++) LeafWords(gsv, p->nary[i], fn, depth + 1);
      break;
    }
    default:
      break;
  }
}

// The word leaves of the trees whose match code `keep` takes, each text
// and code once.
template <typename Keep>
std::vector<std::pair<const char*, int>> TreeWords(Gsv* gsv, AccessObject* const* trees, size_t tree_count,
                                                   const Keep& keep) {
  std::vector<std::pair<const char*, int>> words;
  for (size_t t = 0; t < tree_count; t++) {
    LeafWords(
        gsv, trees[t],
        [&](const char* word, int code) {
          if (!keep(code)) return;
          for (const auto& [w, c] : words) {
            if (c == code && std::strcmp(w, word) == 0) return;
          }
          words.emplace_back(word, code);
        },
        0);
  }
  return words;
}

// One word of one partition asked ahead: its lookup, then the list of each
// row it found.
struct AheadChain {
  FwIndex* idx = nullptr;
  const char* word = nullptr;
  int code = kFwMatchWord;
  std::vector<int32_t> rows;
  size_t lists = 0;  // rows whose list has been read or asked for
  bool looked = false;
  bool placed = false;  // the list place of rows[lists] has been read
  bool done = false;
};

// The chain's next reads, under the probe, until one of them has to be
// asked for. A failure that asked for nothing ends the chain: the search's
// own reads meet it and report it.
void AheadStep(Gsv* gsv, AheadChain* c, PfProbe* probe) {
  if (!c->looked) {
    int32_t* rows = nullptr;
    const uint32_t misses = probe->misses;
    const int r = FwWordLookup(gsv, c->idx->table, -1, c->word, nullptr, &rows, c->code);
    if (r == 0 && rows != nullptr) c->rows.assign(rows + 1, rows + 1 + rows[0]);
    RowsFree(gsv, rows);
    if (probe->misses != misses) return;
    c->looked = true;
    if (r != 0) c->rows.clear();
  }
  for (; c->lists < c->rows.size(); c->lists++, c->placed = false) {
    const int32_t row = c->rows[c->lists];
    if (!c->placed) {
      const uint32_t misses = probe->misses;
      SdbFieldSize(gsv, c->idx->table, c->idx->list_field, row);
      if (probe->misses != misses) return;
      c->placed = true;
    }
    // With its place read, what this asks for is the list itself, which
    // nothing here waits on: the next row's reads go on at once.
    FwCursor cur{};
    cur.row = row;
    FwListLoad(gsv, c->idx, &cur, 0, 0, 4);
    FwBufFree(gsv, &cur);
    PfProbeStep(probe);
  }
  c->done = true;
}

}  // namespace

void EvalAheadMake(Gsv* gsv, AccessObject* const* trees, size_t tree_count, EvalAhead* out) {
  const std::vector<std::pair<const char*, int>> words =
      TreeWords(gsv, trees, tree_count, [](int code) { return code == kFwMatchWord; });
  out->keys.resize(words.size());
  for (size_t i = 0; i < words.size(); i++) FwListedKeyMake(gsv, words[i].first, &out->keys[i]);
}

void EvalPrefetch(Gsv* gsv, const EvalAhead& ahead, Part* part, int stage) {
  if (part == nullptr || part->words == nullptr) return;
  for (const FwListedKey& key : ahead.keys) FwListedPrefetchKey(gsv, part->words, key, stage);
}

void EvalWordsAhead(Gsv* gsv, AccessObject* const* trees, size_t tree_count, Part* const* parts,
                    size_t count) {
  if (count == 0 || PfProbing(gsv) != nullptr) return;
  // The words looked up as themselves, by case or by stem: a lookup of
  // each reads a few places of the word index.
  const std::vector<std::pair<const char*, int>> words = TreeWords(gsv, trees, tree_count, [](int code) {
    const int kind = code & 0xFF;
    return kind == kFwMatchWord || kind == kFwMatchCase || kind == kFwMatchStem;
  });
  if (words.empty()) return;
  // What fails here is met again by the search's own reads, which report it.
  const uint16_t levels = MSG_setlevels(gsv, 0);
  std::vector<FwIndex> indexes(count);
  std::vector<AheadChain> chains;
  for (size_t i = 0; i < count; i++) {
    Part* part = parts[i];
    if (part == nullptr || part->state == kPartFailed) continue;
    if (part->words == nullptr) {
      // Opened now rather than at its turn; one that does not open is left
      // as it was, for its turn to open and report.
      const auto state = part->state;
      if (PartTablesOpen(gsv, part, kValidateWords) < 0 && part->state == kPartFailed) {
        PartTablesClose(gsv, part);
        part->state = state;
      }
      if (part->words == nullptr) continue;
    }
    if (FwIndexOpen(gsv, &indexes[i], part->words, part, 0) != 0) continue;
    for (const auto& [word, code] : words) {
      chains.emplace_back();
      chains.back().idx = &indexes[i];
      chains.back().word = word;
      chains.back().code = code;
    }
  }
  PfProbe probe;
  PfProbeSet(gsv, &probe);
  for (int round = 0; round < kEvalAheadRounds && !chains.empty(); round++) {
    const uint32_t misses = probe.misses;
    for (AheadChain& c : chains) {
      if (c.done) continue;
      PfProbeStep(&probe);
      AheadStep(gsv, &c, &probe);
    }
    PfProbeSend(gsv, &probe);
    if (probe.misses == misses) break;
  }
  PfProbeSet(gsv, nullptr);
  MSG_setlevels(gsv, levels);
}

int EvalCacheStore(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  const int pair = CachePair(node);
  TopicIndexCursor* c = pair >= 0 ? CacheCursor(gsv, ctx->reader, pair) : nullptr;
  if (c == nullptr) return 0;
  const size_t length = VectorBytes(ctx);
  size_t first = 0;
  while (first < length && ctx->vector[first] == 0) first++;
  size_t end = length;
  while (end > first && ctx->vector[end - 1] == 0) end--;
  uint16_t form = kTopicRowEmpty;
  if (first < end) {
    first = std::min<size_t>(first, 0x7FFF);  // the form keeps 15 bits of offset
    form = static_cast<uint16_t>(first | (ctx->kind == kEvalBytes ? kTopicRowBytes : 0));
  }
  const int32_t slot = node->stamp;
  for (int f : {c->stamp, c->flag, c->tinv}) {
    const int32_t rows = SdbNumRecords(gsv, c->table, f);
    if (rows < 0 || (rows <= slot && SdbFieldExtend(gsv, c->table, f, slot + 1) != 0)) return -2;
  }
  const uint8_t none = 0;
  const uint8_t* run = first < end ? ctx->vector + first : &none;
  const auto size = static_cast<int32_t>(first < end ? end - first : 0);
  if (SdbFieldWrite(gsv, c->table, c->tinv, slot, run, size) != 0 ||
      SdbFieldWriteInt(gsv, c->table, c->flag, slot, form) != 0 ||
      SdbFieldWriteInt(gsv, c->table, c->stamp, slot, static_cast<int32_t>(CacheStamp(node))) != 0) {
    return -2;
  }
  c->rows = std::max(c->rows, slot + 1);
  return 0;
}

int EvalReaderNew(Gsv* gsv, void* part, void** out) {
  *out = nullptr;
  PartReader* reader = nullptr;
  if (PartReaderNew(gsv, &reader, nullptr, static_cast<Part*>(part), 0, 0) != 0) return -2;
  reader->scores = static_cast<uint8_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, reader->count == 0 ? 1 : reader->count, kColourPartReader));
  void* cursor = nullptr;
  if (reader->scores == nullptr || reader->result == nullptr ||
      PartValidate(gsv, reader, kValidateSystemTopics, &cursor) != 0 || cursor == nullptr) {
    if (reader->scores == nullptr) NoMemory(gsv);
    PartReaderFree(gsv, reader, -2);
    return -2;
  }
  *out = reader;
  return 0;
}

void EvalReaderFree(Gsv* gsv, void* reader) { PartReaderFree(gsv, static_cast<PartReader*>(reader), 0); }

uint8_t* EvalReaderTarget(Gsv*, void* reader, int arity, size_t* length) {
  auto* r = static_cast<PartReader*>(reader);
  *length = arity == 1 ? r->bit_bytes : r->count;
  return arity == 1 ? r->result : r->scores;
}

int EvalReaderRun(Gsv* gsv, void* reader, AccessObject* object, uint8_t* target) {
  auto* r = static_cast<PartReader*>(reader);
  EvalContext ctx{};
  ctx.reader = r;
  ctx.vector = target;
  ctx.kind = target == r->result ? kEvalBits : kEvalBytes;
  ctx.store = 1;
  return EvalNode(gsv, 0, object, &ctx) < 0 ? -2 : 0;
}

int EvalNamedSet(Gsv* gsv, intptr_t parameter, const char* name, EvalContext* ctx) {
  if (ctx == nullptr || ctx->reader == nullptr || ctx->vector == nullptr) return -2;
  std::memset(ctx->vector, 0, VectorBytes(ctx));
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  const Part* part = ctx->reader->part;
  const uint32_t count = ctx->reader->count;
  if (d->set != nullptr) {
    // The stored set over the partition's document numbers.
    const bool bytes = KtabKind(d->set) == 3;
    std::vector<uint8_t> stored(bytes ? count : (count + 7) / 8 + 1, 0);
    if (count > 0 && KtabRead(gsv, d->set, part->base, count, stored.data()) != 0) return -2;
    for (uint32_t doc = 0; doc < count; doc++) {
      const uint8_t v = bytes ? stored[doc] : ((stored[doc >> 3] >> (doc & 7)) & 1) != 0 ? 100 : 0;
      if (v != 0) Put(ctx, doc, v);
    }
  } else if (d->access != nullptr) {
    EvalContext own = *ctx;
    own.candidates = nullptr;
    if (EvalNode(gsv, parameter, static_cast<AccessObject*>(d->access), &own) < 0) return -2;
  }
  if (ctx->candidates != nullptr) Restrict(ctx);
  return 0;
}

int EvalNamedDoc(Gsv* gsv, const char* name, uint32_t doc, int32_t* result) {
  *result = 0;
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  if (d->set != nullptr) {
    uint32_t value = 0;
    if (KtabGet(gsv, d->set, doc, &value) != 0) return -2;
    *result = KtabKind(d->set) == 3 ? static_cast<int32_t>(value) : value != 0 ? 100 : 0;
    return 0;
  }
  if (d->access == nullptr) return 0;
  // Evaluated over the partition that holds the document.
  Part* part = nullptr;
  uint32_t row = 0;
  if (PartSetDocMapLookup(gsv, doc, &part, &row) != 0 || part == nullptr || row >= part->count) return -2;
  PartReader* reader = nullptr;
  if (PartReaderNew(gsv, &reader, nullptr, part, 0, 0) != 0) return -2;
  std::vector<uint8_t> values(part->count, 0);
  EvalContext ctx{};
  ctx.reader = reader;
  ctx.vector = values.data();
  ctx.kind = kEvalBytes;
  const int r = EvalNamedSet(gsv, 0, name, &ctx);
  PartReaderFree(gsv, reader, 0);
  if (r != 0) return -2;
  *result = values[row];
  return 0;
}

int KbDefinitionQuery(Gsv* gsv, Kb* kb, uint32_t node, int query, int32_t* result) {
  *result = 0;
  if (query != kKbQueryDefinition) return -2;
  if (kb == nullptr || (kb->flags & kKbFlagDefinitions) == 0) return 0;
  // A link stands for the definition of its target.
  uint32_t handle = node;
  if ((node & kTpcLinkBit) != 0) {
    int32_t target = 0;
    if (kb->ops.GetValue == nullptr || kb->ops.GetValue(gsv, kb, node, kAccessAttrLinkTarget, &target) != 0) {
      *result = 1;
      return 0;
    }
    handle = static_cast<uint32_t>(target);
  }
  int32_t op = 0;
  if (kb->ops.GetValue == nullptr || kb->ops.GetValue(gsv, kb, handle, kAccessAttrOperator, &op) != 0 ||
      op == 0) {
    *result = 1;  // a definition that cannot be read is evaluated
    return 0;
  }
  // Field definitions are tests of the document table: always evaluated.
  *result = AccessOpClass(gsv, static_cast<uint32_t>(op)) == kOpClassRelational ? 1 : 0;
  return 0;
}

int PidxMapNew(Gsv* gsv, Nmap** map) { return NmapNew(gsv, map, 0, 4); }

void PidxMapFree(Gsv* gsv, Nmap* map) { NmapFree(gsv, map); }

int PidxMapSet(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value) {
  if (map == nullptr || length == 0) return -2;
  NmapRemove(gsv, map, start, length);
  return NmapSet(gsv, map, start, length, value) == 0 ? 0 : -2;
}

int PidxMapAdd(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value) {
  if (map == nullptr || length == 0) return -2;
  return NmapSet(gsv, map, start, length, value) == 0 ? 0 : -2;
}

int64_t PidxOffset(Gsv* gsv, Nmap* map, uint32_t number) {
  uint32_t offset = 0, value = 0;
  if (map == nullptr || NmapLookup(gsv, map, number, nullptr, &offset, &value) != 0) return -1;
  return static_cast<int64_t>(offset) + value;
}

namespace {

// The counts of rows 0 to `rows` of a fixed-width integer field in one read
// of the span; false (nothing written) when the field is not one, or the
// read failed, so that the caller reads row by row. The tables of a
// partition being searched are finished, so the span holds every row.
bool DocLengthsSpan(Gsv* gsv, SdbTable* table, int field, int32_t rows, uint16_t* lengths) {
  const int type = SdbFieldType(gsv, table, field);
  const int width = SdbFieldWidth(gsv, table, field);
  const int kind = type & 0xF0;
  if ((type & 0x0F) != kSdbFixwidth || (kind != kSdbSigned && kind != kSdbUnsigned) || width < 1 ||
      width > 4) {
    return false;
  }
  std::vector<uint8_t> span(static_cast<size_t>(rows) * static_cast<size_t>(width));
  if (SdbFieldReadRows(gsv, table, field, 0, rows, span.data(), static_cast<int32_t>(span.size())) != 0) {
    return false;
  }
  const int is_unsigned = kind != kSdbSigned;
  for (int32_t r = 0; r < rows; r++) {
    const int32_t v = SdbGetUInt(span.data() + static_cast<size_t>(r) * width, width, is_unsigned);
    lengths[r] = static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
  }
  return true;
}

// The word counts of a partition's documents, kept beside the table that
// holds them for as long as it is not written.
struct LengthsMemo {
  uint32_t generation = 0;
  int field = -1;
  std::vector<uint16_t> lengths;
};

void LengthsMemoFree(Gsv*, void* memo) { delete static_cast<LengthsMemo*>(memo); }

}  // namespace

int EvalDocLengths(Gsv* gsv, PartReader* reader) {
  if (reader->doc_lengths != nullptr) return 0;
  const size_t n = reader->count == 0 ? 1 : reader->count;
  auto* lengths = static_cast<uint16_t*>(HEAP_alloc_huge(gsv, gsv->heap, n * 2, kColourPartReader));
  if (lengths == nullptr) return NoMemory(gsv);
  // The counts stand beside the documents, or in the word index; rows
  // without one count kEvalDefaultWords.
  SdbTable* docs = reader->part->docs;
  int f = docs != nullptr ? SdbFieldFind(gsv, docs, "NUMWORDS") : -1;
  if (f < 0 && reader->part->words != nullptr) {
    docs = reader->part->words;
    f = SdbFieldFind(gsv, docs, "NUMWORDS");
  }
  const int32_t rows = f >= 0 ? std::clamp<int32_t>(SdbNumRecords(gsv, docs, f), 0, reader->count) : 0;
  std::fill(lengths + rows, lengths + n, kEvalDefaultWords);
  if (rows > 0) {
    auto* memo = static_cast<LengthsMemo*>(SdbMemoFind(docs, LengthsMemoFree));
    if (memo != nullptr && memo->generation == docs->generation && memo->field == f &&
        memo->lengths.size() == static_cast<size_t>(rows)) {
      std::copy(memo->lengths.begin(), memo->lengths.end(), lengths);
    } else {
      bool whole = DocLengthsSpan(gsv, docs, f, rows, lengths);
      if (!whole) {
        whole = true;
        for (int32_t r = 0; r < rows; r++) {
          int32_t v = 0;
          lengths[r] = kEvalDefaultWords;
          if (SdbFieldReadInt(gsv, docs, f, r, &v) == 0) {
            lengths[r] = static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
          } else {
            whole = false;
          }
        }
      }
      // Counts read whole are kept for the next search of the partition.
      if (whole && memo == nullptr) {
        memo = new LengthsMemo;
        if (!SdbMemoKeep(docs, memo, LengthsMemoFree)) {
          delete memo;
          memo = nullptr;
        }
      }
      if (memo != nullptr) {
        memo->generation = docs->generation;
        memo->field = f;
        if (whole) {
          memo->lengths.assign(lengths, lengths + rows);
        } else {
          memo->lengths.clear();
        }
      }
    }
  }
  reader->doc_lengths = lengths;
  return 0;
}

uint16_t ScoreToFixed(int value) {
  static const uint16_t kTens[] = {0, 3277, 6554, 9830, 13107, 16384, 19661, 22938, 26214, 29491};
  static const uint16_t kUnits[] = {0, 328, 655, 983, 1311, 1638, 1966, 2294, 2621, 2949};
  const int p = value & 0x7F;
  if (p >= 100) return 0x8000;
  return static_cast<uint16_t>(kTens[p / 10] + kUnits[p % 10]);
}

int FixedToScore(int value) { return std::min(100, std::max(0, value) / 327); }

uint16_t WeightToFixed(Gsv* gsv, const char* text) {
  const int w = ScoreParse(gsv, text);
  return ScoreToFixed(w < 0 ? 100 : w);
}

namespace {

constexpr int kSortTextMax = 64;

// One sort key's values for the listed rows: numbers, or texts.
struct SortValues {
  bool text = false;
  bool unsorted = false;  // the key leaves its runs as they are
  bool relevance = false;
  std::vector<int64_t> numbers;
  std::vector<std::string> texts;
};

// The values of a field key: by the field's data type; a field that keeps
// document order, or does not exist, leaves its runs unsorted.
int FieldValues(Gsv* gsv, PartReader* reader, const char* name, const std::vector<uint16_t>& rows,
                SortValues* out) {
  void* docs_out = nullptr;
  if (PartValidate(gsv, reader, kValidateDocs, &docs_out) < 0) return -2;
  SdbTable* docs = reader->part->docs;
  const int f = docs != nullptr ? SdbFieldFind(gsv, docs, name) : -1;
  if (f < 0) {
    out->unsorted = true;
    return 0;
  }
  const int type = SdbFieldType(gsv, docs, f);
  const int kind = type & 0x0F;
  if (type < 0 || kind == kSdbConstant || kind > kSdbAutoval) {
    out->unsorted = true;
    return 0;
  }
  const int data = type & 0xF0;
  const int32_t stored = SdbNumRecords(gsv, docs, f);
  out->text = data == kSdbText || data == kSdbFloat;
  for (uint16_t row : rows) {
    if (out->text) {
      char text[kSortTextMax + 1] = "";
      if (row < stored) SdbFieldToText(gsv, docs, f, row, text, sizeof text, 0);
      out->texts.emplace_back(text);
    } else {
      int32_t v = 0;
      if (row < stored) SdbFieldReadInt(gsv, docs, f, row, &v);
      out->numbers.push_back(data == kSdbSigned ? int64_t{v} : int64_t{static_cast<uint32_t>(v)});
    }
  }
  return 0;
}

}  // namespace

int ResultListBuild(Gsv* gsv, ResultListRequest* request, PartReader* reader) {
  const uint32_t count = reader->count;
  const int threshold = request->threshold <= 0 ? 1 : request->threshold;
  request->rows = nullptr;
  request->count = 0;
  auto value = [&](uint32_t d) -> int {
    if (request->kind == kEvalBits) return (request->values[d >> 3] >> (d & 7)) & 1;
    return request->values[d];
  };
  std::vector<uint16_t> rows;
  for (uint32_t d = 0; d < count; d++) {
    if (Candidate(request->candidates, d) && value(d) >= threshold) rows.push_back(static_cast<uint16_t>(d));
  }
  // Without keys, relevance in the request's direction.
  ResultListKey relevance{nullptr, request->descending, nullptr};
  const ResultListKey* keys = request->key_count > 0 ? request->keys : &relevance;
  const int32_t key_count =
      request->key_count > 0 ? request->key_count : (request->kind == kEvalBytes ? 1 : 0);
  const char* label = RetLabel(gsv, 2);
  // Runs of rows that the keys so far leave equal: [begin, end) pairs.
  std::vector<std::pair<size_t, size_t>> runs;
  if (rows.size() > 1) runs.emplace_back(0, rows.size());
  uint32_t comparisons = 0;
  std::vector<size_t> order;
  for (int32_t k = 0; k < key_count && !runs.empty(); k++) {
    const ResultListKey& key = keys[k];
    SortValues sv;
    if (key.name == nullptr || key.name[0] == 0) {
      sv.relevance = true;
      for (uint16_t r : rows) sv.numbers.push_back(value(r));
    } else if (NamesDescriptor(key.name)) {
      std::vector<uint8_t> named(count + 8u, 0);
      EvalContext ctx{};
      ctx.reader = reader;
      ctx.vector = named.data();
      ctx.kind = kEvalBytes;
      if (EvalNamedSet(gsv, 0, key.name, &ctx) != 0) return -2;
      sv.relevance = true;
      for (uint16_t r : rows) sv.numbers.push_back(named[r]);
    } else if (label != nullptr && std::strcmp(key.name, label) == 0) {
      for (uint16_t r : rows) sv.numbers.push_back(r);
    } else if (FieldValues(gsv, reader, key.name, rows, &sv) != 0) {
      return -2;
    }
    if (sv.unsorted) continue;
    // Positions in `rows` carry their values along.
    std::vector<size_t> at(rows.size());
    for (size_t i = 0; i < at.size(); i++) at[i] = i;
    auto compare = [&](size_t a, size_t b) -> int {
      if (++comparisons % kEvalYieldEvery == 0) TASK_wait(gsv, 0, 0, 0, 0);
      int c = 0;
      if (sv.text) {
        const char* x = sv.texts[a].c_str();
        const char* y = sv.texts[b].c_str();
        c = key.compare != nullptr ? key.compare(gsv, x, y) : gsv->lng.compare(gsv, x, y);
      } else {
        c = sv.numbers[a] < sv.numbers[b] ? -1 : sv.numbers[a] > sv.numbers[b] ? 1 : 0;
      }
      return key.descending ? -c : c;
    };
    std::vector<std::pair<size_t, size_t>> next;
    for (const auto& [begin, end] : runs) {
      auto first = at.begin() + static_cast<ptrdiff_t>(begin);
      auto last = at.begin() + static_cast<ptrdiff_t>(end);
      if (sv.relevance && end - begin >= 32) {
        // Counting order: 101 buckets, stable.
        std::vector<std::vector<size_t>> buckets(101);
        for (auto it = first; it != last; ++it) {
          buckets[static_cast<size_t>(std::clamp<int64_t>(sv.numbers[*it], 0, 100))].push_back(*it);
        }
        auto out = first;
        for (int b = 0; b <= 100; b++) {
          for (size_t i : buckets[static_cast<size_t>(key.descending ? 100 - b : b)]) *out++ = i;
        }
      } else {
        std::stable_sort(first, last, [&](size_t a, size_t b) { return compare(a, b) < 0; });
      }
      for (size_t i = begin; i < end;) {
        size_t j = i + 1;
        while (j < end && compare(at[i], at[j]) == 0) j++;
        if (j - i > 1) next.emplace_back(i, j);
        i = j;
      }
    }
    std::vector<uint16_t> sorted(rows.size());
    for (size_t i = 0; i < at.size(); i++) sorted[i] = rows[at[i]];
    rows.swap(sorted);
    runs.swap(next);
  }
  // Documents that every key leaves equal: in document order, reversed, or
  // as they stand.
  if (request->ties == 1) {
    for (const auto& [begin, end] : runs) {
      std::reverse(rows.begin() + static_cast<ptrdiff_t>(begin), rows.begin() + static_cast<ptrdiff_t>(end));
    }
  }
  if (!rows.empty()) {
    request->rows = static_cast<uint16_t*>(HEAP_alloc_huge(gsv, gsv->heap, rows.size() * 2, kColourDefault));
    if (request->rows == nullptr) return NoMemory(gsv);
    std::memcpy(request->rows, rows.data(), rows.size() * 2);
  }
  request->count = static_cast<int32_t>(rows.size());
  return 0;
}

void ResultListFree(Gsv* gsv, ResultListRequest* request) {
  if (request->rows != nullptr) HEAP_free_huge(gsv, gsv->heap, request->rows);
  request->rows = nullptr;
  request->count = 0;
}

void EvalInstall() {
  LeafWordInstall();
  PartTopicsInstall();
  PartEvalInstall(PartEvaluate);
}
