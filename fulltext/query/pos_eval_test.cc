// Position evaluation of items over word leaves: the same matches as the
// same items over children that are not leaves (each leaf under an Any of
// its own, whose spans are the leaf's), for random documents with flat and
// packed positions.
#include "fulltext/query/pos_eval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/query/op_table.h"

namespace {

// The positions of each text in the document being evaluated.
struct Doc {
  std::vector<std::vector<uint32_t>> texts;  // by text index
};

int Leaf(Gsv*, PosState* state, int text, uint32_t low, uint32_t high, std::vector<uint32_t>* out) {
  const auto* d = static_cast<const Doc*>(state->user);
  out->clear();
  for (uint32_t p : d->texts[static_cast<size_t>(text)]) {
    if (p >= low && p <= high) out->push_back(p);
  }
  return 0;
}

int LeafView(Gsv*, PosState* state, int text, uint32_t low, uint32_t high, const uint32_t** out,
             size_t* count) {
  const auto& v = static_cast<const Doc*>(state->user)->texts[static_cast<size_t>(text)];
  auto first = std::lower_bound(v.begin(), v.end(), low);
  auto last = std::upper_bound(first, v.end(), high);
  *out = v.data() + (first - v.begin());
  *count = static_cast<size_t>(last - first);
  return 0;
}

// An item over `words` leaves (texts 1..words), each directly under it or
// under an Any of its own.
struct Table {
  std::vector<ProxItem> items;
  std::vector<ProxText> texts;
  std::string pool = std::string(1, '\0');
  ProxTable t{};

  Table(uint16_t op, uint16_t count, int words, bool wrapped) {
    items.push_back({});
    items.push_back({op, count, 0, 2});
    texts.push_back({});
    for (int w = 1; w <= words; w++) {
      texts.push_back({0, static_cast<uint16_t>(kOpRowWord), 0});
      const auto at = static_cast<int16_t>(items.size());
      const bool last = w == words;
      if (wrapped) {
        items.push_back({static_cast<uint16_t>(kOpRowAny), 0, static_cast<uint16_t>(last ? 0 : at + 2),
                         static_cast<int16_t>(at + 1)});
        items.push_back({static_cast<uint16_t>(kOpRowWord), 0, 0, static_cast<int16_t>(-w)});
      } else {
        items.push_back({static_cast<uint16_t>(kOpRowWord), 0, static_cast<uint16_t>(last ? 0 : at + 1),
                         static_cast<int16_t>(-w)});
      }
    }
    t.items = items.data();
    t.items_used = static_cast<int32_t>(items.size());
    t.texts = texts.data();
    t.texts_used = static_cast<int32_t>(texts.size());
    t.pool = pool.data();
    t.pool_used = 1;
  }
};

struct Result {
  int n;
  uint32_t start, end;
  std::vector<PosSpan> spans;
  bool operator==(const Result& o) const {
    auto same = [](const PosSpan& a, const PosSpan& b) { return a.start == b.start && a.end == b.end; };
    return n == o.n && start == o.start && end == o.end &&
           std::equal(spans.begin(), spans.end(), o.spans.begin(), o.spans.end(), same);
  }
};

Result Evaluate(Table& table, Doc& doc, int flags, bool view, PosBuffers* buffers) {
  PosState state{};
  state.table = &table.t;
  state.leaf = Leaf;
  state.leaf_view = view ? LeafView : nullptr;
  state.user = &doc;
  state.buffers = buffers;
  Result r{};
  r.n = PosEval(nullptr, &state, 1, flags, 0, 0xFFFFFFFFu);
  r.start = state.start;
  r.end = state.end;
  PosSpans(nullptr, &state, 1, flags, 0, 0xFFFFFFFFu, &r.spans);
  return r;
}

// Ascending distinct positions: running numbers from `base` on, or
// paragraph << 16 | sentence << 8 | word with words at both ends of
// sentences, so that phrases and windows reach across them.
std::vector<uint32_t> Positions(std::mt19937& rng, bool flat, int n, uint32_t base = 0) {
  std::set<uint32_t> out;
  while (static_cast<int>(out.size()) < n) {
    if (flat) {
      out.insert(base + static_cast<uint32_t>(rng() % 60));
    } else {
      const uint32_t word = rng() % 12;  // the first and last words of a sentence
      out.insert(
          static_cast<uint32_t>((rng() % 3) << 16 | (rng() % 4) << 8 | (word < 6 ? word : 244 + word)));
    }
  }
  return {out.begin(), out.end()};
}

TEST(PosEvalLeaves, EqualTheSameItemsOverOtherChildren) {
  struct Case {
    uint16_t row;
    uint16_t count;
  };
  // Near with 0 (any width) and past 5 takes the smallest spans.
  const Case kCases[] = {{kOpRowPhrase, 0}, {kOpRowNear, 1},     {kOpRowNear, 3},
                         {kOpRowNear, 5},   {kOpRowNear, 0},     {kOpRowNear, 8},
                         {kOpRowNear, 40},  {kOpRowSentence, 0}, {kOpRowParagraph, 0}};
  std::mt19937 rng(109);
  int matched = 0;
  for (const Case& c : kCases) {
    for (uint16_t order : {uint16_t{0}, static_cast<uint16_t>(kOpOrder)}) {
      for (bool flat : {true, false}) {
        for (int words : {2, 3, 9}) {
          Table leaves(static_cast<uint16_t>(c.row | order), c.count, words, false);
          Table wrapped(static_cast<uint16_t>(c.row | order), c.count, words, true);
          PosBuffers kept;
          for (int trial = 0; trial < 150; trial++) {
            // Flat documents also start at word boundaries of 64 and about
            // the largest positions that the leaves' bits hold.
            const uint32_t kBases[] = {0, 0, 0, 40, 100, 65500, 65536 - 30, 1u << 28};
            const uint32_t base = flat ? kBases[rng() % std::size(kBases)] : 0;
            Doc doc;
            doc.texts.resize(static_cast<size_t>(words) + 1);
            for (int w = 1; w <= words; w++) {
              doc.texts[static_cast<size_t>(w)] = Positions(rng, flat, static_cast<int>(rng() % 9), base);
            }
            // Now and then a leaf whose positions do not ascend, as no
            // index gives them: whatever it matches, it leaves the kept
            // buffers as the next documents need them.
            if (trial % 10 == 9) {
              std::shuffle(doc.texts.back().begin(), doc.texts.back().end(), rng);
              Evaluate(leaves, doc, kPosCount | (flat ? kPosFlat : 0), true, &kept);
              continue;
            }
            for (int flags : {kPosCount, kPosFirst, 0}) {
              const int f = flags | (flat ? kPosFlat : 0);
              const Result want = Evaluate(wrapped, doc, f, false, nullptr);
              for (bool view : {true, false}) {
                const Result got = Evaluate(leaves, doc, f, view, view ? &kept : nullptr);
                ASSERT_TRUE(got == want)
                    << "row " << c.row << "/" << c.count << " order " << order << " flat " << flat
                    << " words " << words << " flags " << f << ": " << got.n << " vs " << want.n;
              }
              if (want.n > 0) matched++;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(matched, 500);  // the documents give matches as well as misses
}

}  // namespace
