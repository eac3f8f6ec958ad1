/*
 * Exercises topic nodes, links, reference texts, list splitting and relational nodes against an
 * in-memory knowledge base. A test builds a MemKb on the fixture's gsv, makes nodes with m.Node,
 * calls the Tpc functions and then checks both the return values and what the MemKb holds in its
 * values and texts. Refused calls are checked through the returned message number and, in some
 * tests, through the messages the fixture has collected, which are cleared just before the calls
 * of interest.
 */
#include "fulltext/query/topic_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/mem_kb_test_util.h"
#include "fulltext/query/topic_state.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/dlst.h"

namespace {

class TopicNodesTest : public TaskTest {};

TEST_F(TopicNodesTest, TextRingKeepsTheLastFour) {
  MemKb m(gsv);
  const TpcNodeId n = m.Node("alpha");
  // Five reads of one name are one more than the ring keeps, so the fifth read frees the text of
  // the first. The other four pointers must still be live and readable.
  const char* texts[5];
  for (const char*& t : texts) {
    t = TpcNodeGetText(gsv, n, kTpcName);
    ASSERT_NE(t, nullptr);
  }
  EXPECT_EQ(m.freed, 1);
  EXPECT_EQ(m.last_freed, texts[0]);
  for (int i = 1; i < 5; i++) {
    EXPECT_EQ(m.live.count(const_cast<char*>(texts[i])), 1u) << i;
    EXPECT_STREQ(texts[i], "alpha");
  }
}

TEST_F(TopicNodesTest, ReferenceTexts) {
  MemKb m(gsv);
  const TpcNodeId named = m.Node("alpha");
  const TpcNodeId unnamed = m.Node(nullptr);
  EXPECT_STREQ(TpcRefText(gsv, named, 1), "alpha");
  char want[40];
  std::snprintf(want, sizeof want, "[Topic: 0x%lX]", static_cast<unsigned long>(unnamed));
  EXPECT_STREQ(TpcRefText(gsv, unnamed, 1), want);
  std::snprintf(want, sizeof want, "[Topic: 0x%lX]", static_cast<unsigned long>(named));
  // The last argument decides between name and number: with 0 even a named node is written as its
  // handle, as an unnamed node is with 1.
  EXPECT_STREQ(TpcRefText(gsv, named, 0), want);
  const TpcLinkId l = m.kb.slot.writable_base | 7;
  std::snprintf(want, sizeof want, "[Link:  0x%lX]", static_cast<unsigned long>(l));
  EXPECT_STREQ(TpcRefText(gsv, l, 1), want);
  // Two texts in a row stay apart.
  const char* a = TpcRefText(gsv, named, 1);
  const char* b = TpcRefText(gsv, unnamed, 1);
  EXPECT_STREQ(a, "alpha");
  EXPECT_NE(a, b);
}

TEST_F(TopicNodesTest, CyclesAndTextArgumentParentsAreRefused) {
  MemKb m(gsv);
  const TpcNodeId a = m.Node("a"), b = m.Node("b"), c = m.Node(nullptr);
  TpcLinkId l1 = 0, l2 = 0, bad = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &l1, a, b, 0, nullptr), 0);
  ASSERT_EQ(TpcLinkAdd(gsv, &l2, b, c, 0, nullptr), 0);
  EXPECT_EQ(TpcParentCount(gsv, c), 1);
  // With the chain a, b, c the answer 0 means that the first node lies below the second, and -2
  // that it does not.
  EXPECT_EQ(TpcIsBelow(gsv, c, a), 0);
  EXPECT_EQ(TpcIsBelow(gsv, a, c), -2);
  // The snapshot proves that a refused link leaves no half-written values behind. Both c to a,
  // which closes the chain, and a to itself count as cycles.
  const auto before = m.values;
  msgs.clear();
  EXPECT_EQ(TpcLinkAdd(gsv, &bad, c, a, 0, nullptr), kMsgTpcCycle);
  EXPECT_EQ(TpcLinkAdd(gsv, &bad, a, a, 0, nullptr), kMsgTpcCycle);
  EXPECT_TRUE(Posted(kMsgTpcCycle));
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(m.values, before);

  const TpcNodeId word = m.Node(nullptr, kOpRowWord);
  EXPECT_EQ(TpcLinkNew(gsv, &bad, word, a, 0, nullptr, 0), kMsgTpcTextArgParent);
}

TEST_F(TopicNodesTest, LinkWeightsAndPositions) {
  MemKb m(gsv);
  const TpcNodeId p = m.Node("p"), x = m.Node("x"), y = m.Node("y");
  TpcLinkId lx = 0, ly = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &lx, p, x, 0, nullptr), 0);
  const TpcLinkWeightRecord w{1, 40, 9};
  ASSERT_EQ(TpcLinkAdd(gsv, &ly, p, y, 0, &w), 0);
  TpcLinkWeightRecord got{};
  ASSERT_EQ(TpcLinkWeight(gsv, lx, &got), 0);
  // A link added without a weight record reads back as weight 127 with the not flag clear.
  EXPECT_EQ(got.weight, 127);
  EXPECT_EQ(got.not_flag, 0);
  ASSERT_EQ(TpcLinkWeight(gsv, ly, &got), 0);
  EXPECT_EQ(got.weight, 40);
  EXPECT_EQ(got.not_flag, 1);
  EXPECT_EQ(got.second, 9);
  // The link added last comes first among the children, so position 0 is ly and -1, the last
  // child, is lx. Position 2 is past the two links and gives 0.
  EXPECT_EQ(TpcNthChildLink(gsv, p, 0), ly);
  EXPECT_EQ(TpcNthChildLink(gsv, p, -1), lx);
  EXPECT_EQ(TpcNthChildLink(gsv, p, 2), 0u);
  ASSERT_EQ(TpcLinkRemove(gsv, ly), 0);
  EXPECT_EQ(TpcParentCount(gsv, y), 0);
  EXPECT_EQ(TpcNthChildLink(gsv, p, -1), lx);
}

TEST_F(TopicNodesTest, ReadOnlyKnowledgeBasesRefuseWrites) {
  MemKb m(gsv, 0x11);
  const TpcNodeId a = m.Node("a"), b = m.Node("b");
  TpcLinkId l = 0;
  // Making the nodes may have posted messages, so the list is emptied before the refused writes
  // are tried.
  msgs.clear();
  EXPECT_EQ(TpcLinkAdd(gsv, &l, a, b, 0, nullptr), kMsgTpcNotWritable);
  EXPECT_EQ(TpcNodeSet(gsv, a, kTpcFlags, 1), kMsgTpcNotWritable);
  EXPECT_EQ(TpcNodeSetText(gsv, a, kTpcName, "z", 2), kMsgTpcNotWritable);
  EXPECT_TRUE(Posted(kMsgTpcNotWritable));
  EXPECT_EQ(TpcNodeGetText(gsv, a, kTpcName), std::string("a"));
}

TEST_F(TopicNodesTest, ListsAndRelationalNodes) {
  MemKb m(gsv);
  // Outside parentheses the first word is the whole list. Inside them commas separate the values,
  // and a value ends at its first blank, so "(a b, c)" gives a and c.
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"(red,  green , blue)", {"red", "green", "blue"}},
      {"  single", {"single"}},
      {"two words", {"two"}},
      {"(a b, c)", {"a", "c"}},
  };
  for (const Case& c : cases) {
    char** values = nullptr;
    int count = 0;
    ASSERT_EQ(TpcListSplit(gsv, c.text, &values, &count), 0);
    ASSERT_EQ(count, static_cast<int>(c.want.size())) << c.text;
    for (int i = 0; i < count; i++) EXPECT_EQ(values[i], c.want[i]) << c.text;
    TpcListFree(gsv, values, count);
  }

  const char* three[] = {"x", "y", "z"};
  TpcNodeId list = 0;
  ASSERT_EQ(TpcListNodeNew(gsv, &m.kb, &list, nullptr, kOpRowIn, three, 3), 0);
  EXPECT_EQ(m.texts[list][kTpcText], "(x, y, z)");
  EXPECT_EQ(TpcNodeGet(gsv, list, kTpcSerial), -1);
  char** values = nullptr;
  int count = 0;
  ASSERT_EQ(TpcNodeGetList(gsv, list, &values, &count), 0);
  EXPECT_EQ(count, 3);
  TpcListFree(gsv, values, count);
  // A list node takes the kOpRowIn operator above, while kOpRowOr is refused for the same three
  // values.
  EXPECT_NE(TpcListNodeNew(gsv, &m.kb, &list, nullptr, kOpRowOr, three, 3), 0);

  TpcNodeId rel = 0;
  // A left side that starts with a dollar sign leaves the serial at -1. The plain "size" below
  // must get some other serial.
  ASSERT_EQ(TpcRelNodeNew(gsv, &m.kb, &rel, nullptr, "$size", kOpRowEqual, "10"), 0);
  EXPECT_EQ(m.texts[rel][kTpcText], "$size 10");
  EXPECT_EQ(TpcNodeGet(gsv, rel, kTpcSerial), -1);
  ASSERT_EQ(TpcRelNodeNew(gsv, &m.kb, &rel, nullptr, "size", kOpRowEqual, "10"), 0);
  EXPECT_NE(TpcNodeGet(gsv, rel, kTpcSerial), -1);
  EXPECT_NE(TpcRelNodeNew(gsv, &m.kb, &rel, nullptr, "size", kOpRowOr, "10"), 0);
}

TEST_F(TopicNodesTest, FreeIfUnusedKeepsNamedAndLinkedNodes) {
  MemKb m(gsv);
  const TpcNodeId named = m.Node("kept"), parent = m.Node("p"), child = m.Node(nullptr),
                  orphan = m.Node(nullptr);
  TpcLinkId l = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &l, parent, child, 0, nullptr), 0);
  EXPECT_EQ(TpcNodeFreeIfUnused(gsv, 0), -2);
  // The call returns 0 whether or not it frees the node, so the stored values have to show which
  // nodes are left: the name keeps one, the parent link keeps another, and the orphan goes.
  for (TpcNodeId n : {named, child, orphan}) EXPECT_EQ(TpcNodeFreeIfUnused(gsv, n), 0);
  EXPECT_TRUE(m.values.count(named) && m.values.count(child));
  EXPECT_FALSE(m.values.count(orphan));
}

}  // namespace
