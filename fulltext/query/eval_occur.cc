// Query evaluation: the occurrences of a leaf's words, counted by document, and
// the candidate and result vectors they fill.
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
#include "fulltext/query/eval_internal.h"

namespace ftq_eval {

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

}  // namespace ftq_eval
