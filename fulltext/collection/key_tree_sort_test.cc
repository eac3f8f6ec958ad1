/*
 * Tests the key tree, an ordered set of document keys held in linked leaves under index nodes, by
 * comparing it with plain sorted vectors. Most steps follow one pattern: change the tree, make the
 * same change to the vector, then let CheckTree walk every node and compare both the structure and
 * the keys. The first fixture orders by document key alone, while the second builds documents with
 * titles and sizes and keeps its own comparison as the model. Random sequences, failing
 * allocations and bounded inserts run on the second, with fixed seeds so that a failure can be
 * repeated.
 */
#include "fulltext/storage/key_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/collection/testing/sort_docs.h"

namespace {

// The number of nodes that n entries are spread over: n is enlarged by a fifth to leave room, then
// divided by the capacity, rounding up. With a capacity of 84, 70 entries scale to 84 and need one
// node, while 71 scale to 85 and need two.
int Fill(int n, int cap) { return n <= 0 ? 0 : (n * 120 / 100 - 1) / cap + 1; }

// Walks every node and checks the structure against the expected keys:
// levels, counts, subtree sizes, separators, the leaf chain both ways, the
// size and the re-packing rule for runs of underfull siblings.
void CheckTree(Gsv* gsv, const KeyTree* t, const std::vector<int32_t>& want) {
  // A failed ASSERT leaves only this function, so callers that loop test HasFailure themselves.
  ASSERT_EQ(KtreeSize(gsv, t), static_cast<int32_t>(want.size()));
  if (want.empty()) {
    EXPECT_EQ(KtreeRoot(t), 0u);
    EXPECT_EQ(KtreeLevel(gsv, t), 0);
    return;
  }
  const int leaf_cap = KtreeLeafCapacity(t);
  std::vector<uint32_t> leaves;
  std::vector<int32_t> in_order;
  // Returns the subtree size; *first gets its first key.
  auto walk = [&](auto&& self, uint32_t node, int depth, uint32_t* first) -> uint32_t {
    KtreeNodeView v{};
    EXPECT_EQ(KtreeNodeGet(gsv, t, node, &v), 0);
    if (v.leaf) {
      // Each leaf must lie on the last level, which also means that siblings are either all leaves
      // or all index nodes.
      EXPECT_EQ(depth, KtreeLevel(gsv, t) - 1) << "leaf depth";
      EXPECT_GT(v.count, 0);
      EXPECT_LE(v.count, leaf_cap);
      leaves.push_back(node);
      for (int i = 0; i < v.count; i++) {
        int32_t k;
        std::memcpy(&k, v.entries + 4 * i, 4);
        in_order.push_back(k);
      }
      std::memcpy(first, v.entries, 4);
      return static_cast<uint32_t>(v.count);
    }
    EXPECT_LE(v.count, 84);
    // An index node has one child more than its count. The first child and its subtree size sit in
    // third and fourth; each 12-byte entry then holds a separator, a child and a size. A root "[1,
    // 0, 0x1, 106] {107 0x2 106}" thus has children 1 and 2 with 106 keys each.
    std::vector<uint32_t> children{v.third};
    std::vector<uint32_t> sizes{v.fourth};
    // The first child has no separator, so a zero keeps the three vectors in step; it is never
    // compared.
    std::vector<uint32_t> keys{0};
    for (int i = 0; i < v.count; i++) {
      uint32_t e[3];
      std::memcpy(e, v.entries + 12 * i, 12);
      keys.push_back(e[0]);
      children.push_back(e[1]);
      sizes.push_back(e[2]);
    }
    uint32_t total = 0;
    std::vector<std::pair<bool, int>> fill;  // underfull, entries
    for (size_t i = 0; i < children.size(); i++) {
      uint32_t child_first = 0;
      uint32_t s = self(self, children[i], depth + 1, &child_first);
      EXPECT_EQ(s, sizes[i]) << "subtree size";
      // The first child's first key is also the first key of this whole subtree, so it is handed
      // up for the check against a separator higher in the tree.
      if (i == 0) {
        *first = child_first;
      } else {
        EXPECT_EQ(keys[i], child_first) << "separator";
      }
      KtreeNodeView cv{};
      KtreeNodeGet(gsv, t, children[i], &cv);
      const int cap = cv.leaf ? leaf_cap : 84;
      // Index nodes are weighed by children, hence count + 1, although the underfull test uses the
      // plain count.
      fill.emplace_back(cv.count * 2 < cap, cv.leaf ? cv.count : cv.count + 1);
      total += s;
    }
    // No run of underfull siblings that the filling rule packs into fewer.
    for (size_t i = 0; i < fill.size();) {
      if (!fill[i].first) {
        i++;
        continue;
      }
      size_t j = i;
      int sum = 0;
      KtreeNodeView cv{};
      KtreeNodeGet(gsv, t, children[i], &cv);
      while (j < fill.size() && fill[j].first) sum += fill[j++].second;
      // Two neighbouring index nodes with 30 children each sum to 60, and Fill gives 1, so leaving
      // them as two fails. With 41 each the sum is 82, Fill gives 2, and they may stay. A run of
      // one node always passes.
      EXPECT_GE(Fill(sum, cv.leaf ? leaf_cap : 84), static_cast<int>(j - i)) << "underfull run left";
      i = j;
    }
    return total;
  };
  uint32_t first = 0;
  EXPECT_EQ(walk(walk, KtreeRoot(t), 0, &first), want.size());
  EXPECT_EQ(in_order, want);
  // The chain both ways.
  for (size_t i = 0; i < leaves.size(); i++) {
    // In a leaf, third and fourth are the next and previous leaf, with 0 at either end of the
    // chain. The leaves were collected in key order, so their neighbours in the vector are the
    // expected links.
    KtreeNodeView v{};
    KtreeNodeGet(gsv, t, leaves[i], &v);
    EXPECT_EQ(v.third, i + 1 < leaves.size() ? leaves[i + 1] : 0u) << "next";
    EXPECT_EQ(v.fourth, i > 0 ? leaves[i - 1] : 0u) << "previous";
  }
  // One slot more than needed, so the returned count shows the number of keys and not merely the
  // size of the buffer.
  std::vector<int32_t> copied(want.size() + 1);
  EXPECT_EQ(KtreeKeys(gsv, const_cast<KeyTree*>(t), copied.data(), static_cast<int32_t>(copied.size())),
            static_cast<int32_t>(want.size()));
}

// Trees ordered by the document key alone read no fields.
class KeyTreeTest : public TaskTest {
 protected:
  // The tree is freed before the base class cleans up, because KtreeFree still works with gsv.
  void TearDown() override {
    KtreeFree(gsv, tree);
    TaskTest::TearDown();
  }
  void Make(int32_t bound, uint16_t flags = kKtreeAddDocKey) {
    KtreeDesc d{nullptr, bound, flags, 0, 4, nullptr};
    ASSERT_EQ(KtreeNew(gsv, &d, &tree), 0);
  }
  // KtreeDump writes to the display, so display[0] points at a temporary file for the length of
  // the call. It is reset before the writer is closed, leaving no closed writer behind in gsv, and
  // the file is read only after the close.
  std::string Dump() {
    std::string path = ::testing::TempDir() + "ktree_dump.txt";
    OutWriter* writer = nullptr;
    EXPECT_EQ(IO_openout(gsv, &writer, path.c_str(), 0), 0);
    gsv->display[0] = writer;
    KtreeDump(gsv, tree);
    gsv->display[0] = nullptr;
    OUT_close(gsv, writer);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    std::remove(path.c_str());
    return text;
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v(static_cast<size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
  }
  KeyTree* tree = nullptr;
};

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The two cases sit on either side of a split. By the filling rule 211 keys scale to 253 and 212
// to 254; the first are expected in a single leaf that is also the root, the second in two leaves
// of 106 under an index root.
TEST_F(KeyTreeTest, BuildSpreadsEntriesByTheFillingRule) {
  struct Case {
    int n;
    int leaves_of_106;
    int level;
    const char* root;
  } cases[] = {
      {211, 0, 1, "Root (0x1):[211 1 0x0 0x0] { 1 } { 2 }"},
      {212, 2, 2, "Root (0x3):[1, 0, 0x1, 106] {107 0x2 106} \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Make(0);
    std::vector<int32_t> keys = Range(1, c.n);
    // The keys go in backwards, so a correct result shows that the insert sorts its input.
    std::reverse(keys.begin(), keys.end());
    ASSERT_EQ(KtreeInsert(gsv, tree, c.n, keys.data()), 0);
    std::string text = Dump();
    EXPECT_NE(text.find("Btree current size\t = " + std::to_string(c.n)), std::string::npos);
    EXPECT_NE(text.find(c.root), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(Count(text, "[106 1 "), c.leaves_of_106);
    EXPECT_EQ(KtreeLevel(gsv, tree), c.level);
    CheckTree(gsv, tree, Range(1, c.n));
    KtreeFree(gsv, tree);
    // Cleared so that neither TearDown nor a later step frees the same tree twice.
    tree = nullptr;
  }
  Make(0);
  EXPECT_NE(Dump().find("Empty Tree.\n"), std::string::npos);
}

TEST_F(KeyTreeTest, BoundKeepsTheFirstEntries) {
  Make(500);
  std::vector<int32_t> keys = Range(1, 600);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  ASSERT_EQ(KtreeInsert(gsv, tree, 600, keys.data()), 0);
  CheckTree(gsv, tree, Range(1, 500));
  // Later entries that sort after the last are cut; earlier ones push it out.
  std::vector<int32_t> more = {700, 0x7FFFFFF0, 250};
  ASSERT_EQ(KtreeInsert(gsv, tree, 1, &more[0]), 0);
  CheckTree(gsv, tree, Range(1, 500));
  Make(500);  // a second tree; the first is freed in TearDown
}

// Duplicates are tried in three ways: within one batch, against a few keys already held, and as a
// whole batch that is already present.
TEST_F(KeyTreeTest, ADocumentIsHeldOnce) {
  Make(0);
  const int32_t first[] = {5, 3, 5};
  ASSERT_EQ(KtreeInsert(gsv, tree, 3, first), 0);
  CheckTree(gsv, tree, {3, 5});
  std::vector<int32_t> again = Range(1, 600);
  ASSERT_EQ(KtreeInsert(gsv, tree, 600, again.data()), 0);
  ASSERT_EQ(KtreeInsert(gsv, tree, 600, again.data()), 0);
  CheckTree(gsv, tree, again);
}

TEST_F(KeyTreeTest, LookupsAndRemovals) {
  // Descending order makes 3000 the first key: it has rank 0, key 1 has rank 2999, and comparing 5
  // with 6 gives 1 because 5 sorts later.
  Make(0, kKtreeAddDocKey | kKtreeDocKeyDesc);
  std::vector<int32_t> keys = Range(1, 3000);
  ASSERT_EQ(KtreeInsert(gsv, tree, 3000, keys.data()), 0);
  std::vector<int32_t> want(keys.rbegin(), keys.rend());
  CheckTree(gsv, tree, want);
  EXPECT_EQ(KtreeRank(gsv, tree, 3000), 0);
  EXPECT_EQ(KtreeRank(gsv, tree, 1), 2999);
  // An absent key has rank -2, and a position past the end yields 0, so neither can be mistaken
  // for a real answer.
  EXPECT_EQ(KtreeRank(gsv, tree, 4000), -2);
  EXPECT_EQ(KtreeHas(gsv, tree, 4000), 0);
  EXPECT_EQ(KtreeAt(gsv, tree, 0), 3000);
  EXPECT_EQ(KtreeAt(gsv, tree, 2999), 1);
  EXPECT_EQ(KtreeAt(gsv, tree, 3000), 0);
  EXPECT_EQ(KtreeCompare(gsv, tree, 5, 6), 1);
  KtreeCursor c{};
  ASSERT_EQ(KtreeSeek(gsv, tree, 1500, &c), 0);
  EXPECT_NE(c.leaf, 0u);
  // Nothing to delete.
  ASSERT_EQ(KtreeDelete(gsv, tree, 0, 0), 0);
  ASSERT_EQ(KtreeDelete(gsv, tree, kKtreeToEnd, kKtreeToEnd), 0);
  CheckTree(gsv, tree, want);
  // One document.
  ASSERT_EQ(KtreeDelete(gsv, tree, 1234, 1234), 0);
  want.erase(std::find(want.begin(), want.end(), 1234));
  CheckTree(gsv, tree, want);
  // A stretch in the middle (descending: from 2000 down to 1000).
  ASSERT_EQ(KtreeDelete(gsv, tree, 2000, 1000), 0);
  want.erase(std::remove_if(want.begin(), want.end(), [](int32_t k) { return k >= 1000 && k <= 2000; }),
             want.end());
  CheckTree(gsv, tree, want);
  // Keys by number wherever they sort.
  ASSERT_EQ(KtreeRemoveKeys(gsv, tree, 2500, 400), 0);
  want.erase(std::remove_if(want.begin(), want.end(), [](int32_t k) { return k >= 2500 && k < 2900; }),
             want.end());
  CheckTree(gsv, tree, want);
  // Walks both ways.
  std::vector<int32_t> forward;
  KtreeWalkStart(gsv, tree);
  // A key of 0 ends the walk, in both directions.
  for (int32_t k = KtreeWalkNext(gsv, tree); k != 0; k = KtreeWalkNext(gsv, tree)) forward.push_back(k);
  EXPECT_EQ(forward, want);
  std::vector<int32_t> backward;
  KtreeWalkEnd(gsv, tree);
  for (int32_t k = KtreeWalkPrev(gsv, tree); k != 0; k = KtreeWalkPrev(gsv, tree)) backward.push_back(k);
  EXPECT_EQ(backward, std::vector<int32_t>(want.rbegin(), want.rend()));
  // A copy is a tree of its own.
  KeyTree* copy = nullptr;
  // The original is emptied after the copy is made, and the copy must still hold every key; shared
  // nodes would show up here.
  ASSERT_EQ(KtreeCopy(gsv, tree, &copy), 0);
  CheckTree(gsv, copy, want);
  ASSERT_EQ(KtreeDelete(gsv, tree, want.front(), kKtreeToEnd), 0);
  CheckTree(gsv, tree, {});
  CheckTree(gsv, copy, want);
  KtreeFree(gsv, copy);
  // An empty tree.
  int32_t out[4];
  // KtreeKeys reports an empty tree as -1, not 0, which is why CheckTree returns early when no
  // keys are expected.
  EXPECT_EQ(KtreeKeys(gsv, tree, out, 4), -1);
  EXPECT_EQ(KtreeAt(gsv, tree, 0), 0);
  EXPECT_EQ(KtreeRank(gsv, tree, 1), -2);
  ASSERT_EQ(KtreeDelete(gsv, tree, 1, kKtreeToEnd), 0);
}

// Sort fields read from partition tables: title ascending, size descending,
// then the document key.
class KeyTreeFieldsTest : public SortDocsTask {
 protected:
  void TearDown() override {
    KtreeFree(gsv, tree);
    // A test may stop at a failed ASSERT while allocation failures are still armed; this switches
    // them off before the base class cleans up.
    HEAP_failafter(-1);
    SortDocsTask::TearDown();
  }
  void MakeDocs(int per_part, int parts, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<SortDoc>> groups(static_cast<size_t>(parts));
    for (auto& g : groups) {
      for (int i = 0; i < per_part; i++) {
        // Titles of one to three letters from a to c allow 39 values, and there are five sizes, so
        // at most 195 combinations exist. Thousands of documents therefore tie often and the
        // document key has to decide.
        std::string title(1 + rng() % 3, 'a');
        for (char& ch : title) ch = static_cast<char>('a' + rng() % 3);
        g.push_back(SortDoc{title, static_cast<int32_t>(rng() % 5), 0});
      }
    }
    MakeParts(groups);
  }
  void Make(int32_t bound) {
    static const KeyColumnSpec kSpec[] = {{"title", 0, {}}, {"size", kSortDescending, {}}, {nullptr, 0, {}}};
    KtreeDesc d{list, bound, kKtreeAddDocKey, 2, 4, kSpec};
    ASSERT_EQ(KtreeNew(gsv, &d, &tree), 0);
  }
  // The model's order.
  bool Before(int32_t a, int32_t b) const {
    const SortDoc& x = Doc(a);
    const SortDoc& y = Doc(b);
    int c = gsv->lng.compare(gsv, x.title.c_str(), y.title.c_str());
    if (c != 0) return c < 0;
    if (x.size != y.size) return x.size > y.size;
    return static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
  }
  void Sort(std::vector<int32_t>* keys) const {
    std::sort(keys->begin(), keys->end(), [this](int32_t a, int32_t b) { return Before(a, b); });
  }
  KeyTree* tree = nullptr;
};

TEST_F(KeyTreeFieldsTest, RandomStepsAgainstASortedModel) {
  MakeDocs(1500, 2, 11);
  Make(0);
  std::mt19937 rng(5);
  std::vector<int32_t> model;
  // Every document is either in `outside` or in `model`, and each step moves some between them. No
  // insert therefore repeats a held key, and removed documents can come back later.
  std::vector<int32_t> outside = numbers;
  std::shuffle(outside.begin(), outside.end(), rng);
  for (int step = 0; step < 60; step++) {
    SCOPED_TRACE(step);
    // 0 inserts up to 40 documents, 1 up to 700, 2 deletes a stretch of up to 600 in sort order,
    // and 3 removes by document number. An insert with nothing left outside falls through to the
    // removal by number.
    const int what = static_cast<int>(rng() % 4);
    if (what <= 1 && !outside.empty()) {
      size_t n = std::min(outside.size(), static_cast<size_t>(1 + rng() % (what == 0 ? 40 : 700)));
      std::vector<int32_t> batch(outside.end() - static_cast<ptrdiff_t>(n), outside.end());
      outside.resize(outside.size() - n);
      ASSERT_EQ(KtreeInsert(gsv, tree, static_cast<int32_t>(n), batch.data()), 0);
      model.insert(model.end(), batch.begin(), batch.end());
      Sort(&model);
    } else if (what == 2 && !model.empty()) {
      size_t a = rng() % model.size();
      size_t b = std::min(model.size() - 1, a + rng() % 600);
      ASSERT_EQ(KtreeDelete(gsv, tree, model[a], model[b]), 0);
      outside.insert(outside.end(), model.begin() + static_cast<ptrdiff_t>(a),
                     model.begin() + static_cast<ptrdiff_t>(b) + 1);
      model.erase(model.begin() + static_cast<ptrdiff_t>(a), model.begin() + static_cast<ptrdiff_t>(b) + 1);
    } else if (!model.empty()) {
      // The range is one of numbers, so its documents are scattered over the sort order and many
      // leaves may lose a few entries each.
      int32_t first = numbers[rng() % numbers.size()];
      int32_t count = static_cast<int32_t>(1 + rng() % 300);
      ASSERT_EQ(KtreeRemoveKeys(gsv, tree, first, count), 0);
      auto in = [&](int32_t k) { return k >= first && k < first + count; };
      for (int32_t k : model) {
        if (in(k)) outside.push_back(k);
      }
      model.erase(std::remove_if(model.begin(), model.end(), in), model.end());
    }
    CheckTree(gsv, tree, model);
    // Stops at the first bad step, since later steps would only repeat the damage under other step
    // numbers.
    if (::testing::Test::HasFailure()) return;
  }
  // Ranks and positions agree with the model.
  for (size_t i = 0; i < model.size(); i += 97) {
    EXPECT_EQ(KtreeRank(gsv, tree, model[i]), static_cast<int32_t>(i));
    EXPECT_EQ(KtreeAt(gsv, tree, static_cast<int32_t>(i)), model[i]);
  }
}

TEST_F(KeyTreeFieldsTest, EveryFailedAllocationLeavesAConsistentTree) {
  MakeDocs(900, 1, 3);
  std::vector<int32_t> first(numbers.begin(), numbers.begin() + 300);
  std::vector<int32_t> second(numbers.begin() + 300, numbers.end());
  std::vector<int32_t> all = numbers;
  Sort(&first);
  Sort(&all);
  // Fail the Nth allocation of a second insert, then of a delete, for every
  // N until the call no longer meets a failure; unbounded, and with a bound
  // that the first insert fills, so that the second filters against the
  // last entry and grows its buffers as entries pass.
  for (int32_t bound : {0, 200}) {
    SCOPED_TRACE(bound);
    std::vector<int32_t> expected = all;
    // The first insert brings 300 documents, more than the bound of 200, so the tree is already
    // full when the second begins.
    if (bound > 0) expected.resize(static_cast<size_t>(bound));
    for (long n = 0;; n++) {
      SCOPED_TRACE(n);
      // Each round starts from a new tree, and the first insert runs before failures are armed, so
      // the count n applies to the second insert alone.
      Make(bound);
      ASSERT_EQ(KtreeInsert(gsv, tree, static_cast<int32_t>(first.size()), first.data()), 0);
      HEAP_failafter(n);
      int r = KtreeInsert(gsv, tree, static_cast<int32_t>(second.size()), second.data());
      long seen = HEAP_failafter(-1);
      // What the tree holds after the failure is what it reports, in order.
      std::vector<int32_t> held(static_cast<size_t>(KtreeSize(gsv, tree)));
      if (!held.empty()) KtreeKeys(gsv, tree, held.data(), static_cast<int32_t>(held.size()));
      std::vector<int32_t> sorted = held;
      Sort(&sorted);
      EXPECT_EQ(held, sorted);
      CheckTree(gsv, tree, sorted);
      if (r == 0) {
        EXPECT_EQ(held, expected);
        // Success is accepted only if the call made no more than n allocations, so an insert that
        // met a failure and still returned 0 is caught.
        ASSERT_LE(seen, n);
      }
      HEAP_failafter(n);
      // The delete runs under the same limit but must return 0 for every n: it has to succeed even
      // when memory runs out.
      int d = KtreeDelete(gsv, tree, held[held.size() / 4], held[held.size() / 2]);
      HEAP_failafter(-1);
      held.clear();
      held.resize(static_cast<size_t>(KtreeSize(gsv, tree)));
      if (!held.empty()) KtreeKeys(gsv, tree, held.data(), static_cast<int32_t>(held.size()));
      CheckTree(gsv, tree, held);
      EXPECT_EQ(d, 0);
      KtreeFree(gsv, tree);
      tree = nullptr;
      // The first n at which the insert succeeds ends the sweep, because larger limits would not
      // reach a failure either.
      if (r == 0) {
        // The sweep met the insert's allocations and the node pool's growth.
        EXPECT_GT(n, 5);
        break;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace

namespace {

// Twelve batches of 250 go into bounds of 40, less than one batch, and 500, exactly two, so the
// bound is met both inside the first batch and after several inserts.
TEST_F(KeyTreeFieldsTest, BoundedBatchesKeepTheFirstOfAll) {
  MakeDocs(3000, 1, 17);
  for (int32_t bound : {40, 500}) {
    SCOPED_TRACE(bound);
    Make(bound);
    std::vector<int32_t> seen;
    // The document count has to stay a multiple of 250, or the last batch would read past the end
    // of `numbers`.
    for (size_t at = 0; at < numbers.size(); at += 250) {
      std::vector<int32_t> batch(numbers.begin() + static_cast<ptrdiff_t>(at),
                                 numbers.begin() + static_cast<ptrdiff_t>(at + 250));
      ASSERT_EQ(KtreeInsert(gsv, tree, 250, batch.data()), 0);
      seen.insert(seen.end(), batch.begin(), batch.end());
      Sort(&seen);
      // Cutting the model after each batch loses nothing: a document with `bound` others before it
      // can never move back among the first.
      seen.resize(std::min(seen.size(), static_cast<size_t>(bound)));
      CheckTree(gsv, tree, seen);
      if (::testing::Test::HasFailure()) return;
    }
    KtreeFree(gsv, tree);
    tree = nullptr;
  }
}

}  // namespace
