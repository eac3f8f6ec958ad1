// Query evaluation: combiners.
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

}  // namespace ftq_eval
