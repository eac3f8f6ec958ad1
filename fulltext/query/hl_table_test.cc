// Highlight tables over a document's words read one by one, marked by word
// and proximity nodes of a topic set on disk.
#include "fulltext/query/hl_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fulltext/query/access_query.h"
#include "fulltext/query/hl_occur.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"

namespace {

class HLtabTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    AccessQueryInstall();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(HLtabCreate(gsv, &t), 0);
  }
  void TearDown() override {
    HLtabFree(gsv, t);
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  TpcNodeId Node(const char* name, OpCode op) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, name, op), 0);
    return n;
  }
  TpcNodeId Pair(OpCode op, const char* a, const char* b, int distance = 0) {
    const TpcNodeId n = Node(nullptr, op);
    if (distance != 0) {
      EXPECT_EQ(TpcNodeSet(gsv, n, 2, distance), 0);
    }
    for (const char* w : {a, b}) {
      TpcLinkId l = 0;
      TpcLinkWeightRecord weight{0, 127, 0};
      EXPECT_EQ(TpcLinkAdd(gsv, &l, n, Node(w, kOpRowWord), -1, &weight), 0);
    }
    return n;
  }
  // Feeds a text's words at flat positions 0, 1, ...
  void Feed(const std::string& text) {
    std::istringstream in(text);
    std::string w;
    while (in >> w) HLtabMatchWord(gsv, t, w.c_str());
  }
  // The positions of the marked hits, in recording order.
  std::vector<uint32_t> Marked() {
    std::vector<uint32_t> out;
    for (uint32_t v = HLtabNextMarked(gsv, t, 0); v != 0; v = HLtabNextMarked(gsv, t, 0))
      out.push_back(v >> 16);
    return out;
  }
  Kb* kb = nullptr;
  HLtab* t = nullptr;
};

TEST_F(HLtabTest, TermsAreKeptOncePerTextCodeAndKey) {
  ASSERT_EQ(HLtabAdd(gsv, t, "apple", kOpRowWord, 1), 0);
  ASSERT_EQ(HLtabAdd(gsv, t, "APPLE", kOpRowWord, 1), 0);
  EXPECT_EQ(t->words, 1);
  ASSERT_EQ(HLtabAdd(gsv, t, "apple", kOpRowWord, 2), 0);
  EXPECT_EQ(t->words, 2);
  EXPECT_EQ(HLtabAdd(gsv, t, "", kOpRowWord, 3), 0);
  EXPECT_EQ(t->words, 2);
  EXPECT_EQ(HLtabAdd(gsv, t, "x", kOpRowAnd, 0), -2);
  ASSERT_EQ(HLtabAdd(gsv, t, "ch*", kOpRowWildcard, 0), 0);
  ASSERT_EQ(HLtabAdd(gsv, t, "Apple", kOpRowWord | kOpCase, 0), 0);
  EXPECT_EQ(t->case_words, 1);
  EXPECT_NE(HLtab_find(gsv, t, "apple", kOpRowWord, 2), nullptr);
  EXPECT_EQ(HLtab_find(gsv, t, "pear", kOpRowWord, 0), nullptr);
}

// A case-exact term gets no hit from a differently cased word unless the
// ignore-case switch is set.
TEST_F(HLtabTest, CaseExactTermsAndTheIgnoreCaseSwitch) {
  ASSERT_EQ(HLtabAdd(gsv, t, "Apple", kOpRowWord | kOpCase, 0), 0);
  EXPECT_EQ(HLtabMatchWord(gsv, t, "apple"), 0);
  EXPECT_EQ(HLtabMatchWord(gsv, t, "Apple"), 1);
  HLtabReset(gsv, t, 1, 1);
  EXPECT_EQ(HLtabMatchWord(gsv, t, "apple"), 1);
  ASSERT_EQ(HLtabAdd(gsv, t, "ch*", kOpRowWildcard, 0), 0);
  EXPECT_EQ(HLtabMatchWord(gsv, t, "Cherry"), 1);
}

// Near/3 marks only the pair that lies within three words; a phrase marks
// both words of each occurrence; the marked hits come in recording order,
// then 0 with the table reset.
TEST_F(HLtabTest, ProximityMarksOnlyTheHitsOfMatches) {
  const TpcNodeId near = Pair(kOpRowNear, "apple", "banana", 3);
  ASSERT_EQ(HLtabAdd(gsv, t, "apple", kOpRowWord, 0), 0);
  ASSERT_EQ(HLtabAdd(gsv, t, "banana", kOpRowWord, 0), 0);
  //    0     1 2 3 4 5 6      7 8 9 10 11   12
  Feed("apple x x x x x banana x x x x  apple banana");
  HLtabOrder(t);
  EXPECT_GE(HLtabMarkProximity(gsv, near, t, 1), 1);
  EXPECT_EQ(Marked(), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(t->iteration, 0);  // reset

  HLtabReset(gsv, t, 1, -1);
  const TpcNodeId phrase = Pair(kOpRowPhrase, "apple", "banana");
  Feed("banana apple banana apple x apple banana");
  HLtabOrder(t);
  EXPECT_EQ(HLtabMarkProximity(gsv, phrase, t, 1), 2);
  EXPECT_EQ(Marked(), (std::vector<uint32_t>{1, 2, 5, 6}));
  EXPECT_EQ(HLtabNextMarked(gsv, t, 0), 0u);
}

TEST_F(HLtabTest, WordNodesMarkEveryHitOfTheirTerm) {
  ASSERT_EQ(HLtabAdd(gsv, t, "apple", kOpRowWord, 0), 0);
  Feed("apple pear apple");
  const TpcNodeId apple = Node("apple", kOpRowWord);
  EXPECT_EQ(HLtabMark(gsv, apple, t), 2);
  EXPECT_EQ(t->result, 1);
  EXPECT_EQ(Marked(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(HLtabMark(gsv, Node("pear", kOpRowWord), t), 0);  // not a term of the table
  EXPECT_EQ(t->result, -1);
  // An explicit value replaces position and length.
  HLtabReset(gsv, t, 1, -1);
  Feed("apple");
  HLtabSetValue(t, 4242);
  HLtabMark(gsv, apple, t);
  EXPECT_EQ(HLtabNextMarked(gsv, t, 1), 4242u);
}

// A leaf set holds the word and proximity leaves under a combiner; marking
// runs over the leaves whose bits are set, or all of them.
TEST_F(HLtabTest, LeafSetsMarkTheirLeaves) {
  const TpcNodeId top = Node(nullptr, kOpRowOr);
  const TpcNodeId near = Pair(kOpRowNear, "apple", "banana", 2);
  for (TpcNodeId child : {Node("cherry", kOpRowWord), near}) {
    TpcLinkId l = 0;
    TpcLinkWeightRecord weight{0, 127, 0};
    ASSERT_EQ(TpcLinkAdd(gsv, &l, top, child, -1, &weight), 0);
  }
  LeafSet* set = nullptr;
  ASSERT_EQ(LeafSetFromTree(gsv, &set, top), 0);
  ASSERT_EQ(set->count, 2);
  ASSERT_NE(set->table, nullptr);
  HLtabFree(gsv, t);
  t = set->table;  // feed and read through the fixture's helpers
  //    0      1     2      3 4 5      6
  Feed("cherry apple banana x x cherry apple");
  HLtabOrder(t);
  const uint8_t first_only = 0x01;
  EXPECT_EQ(LeafSetMark(gsv, set, &first_only, 1), 2);  // the two cherries
  EXPECT_EQ(Marked(), (std::vector<uint32_t>{0, 5}));
  const uint8_t second_only = 0x02;
  EXPECT_EQ(LeafSetMark(gsv, set, &second_only, 1), 1);
  EXPECT_EQ(Marked(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t->result, 1);
  t = nullptr;
  LeafSetFree(gsv, set);
  LeafSet* empty = nullptr;
  ASSERT_EQ(LeafSetNew(gsv, &empty, "", nullptr), 0);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->table, nullptr);
  LeafSetFree(gsv, empty);
  EXPECT_EQ(LeafSetNew(gsv, &empty, "$nosuchset", nullptr), -2);
  EXPECT_EQ(empty, nullptr);
}

}  // namespace
