#include "fulltext/query/overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/query/mem_kb_test_util.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/test_task.h"

namespace {

class OverlayTest : public TaskTest {
 protected:
  // The overlay's handle of a base node.
  static TpcNodeId Over(Kb* overlay, TpcNodeId base_node) {
    return overlay->slot.handle_base | (base_node & kTpcRowMask);
  }
  std::string Name(TpcNodeId node) {
    const char* t = TpcNodeGetText(gsv, node, kTpcName);
    return t != nullptr ? t : "";
  }
};

TEST_F(OverlayTest, WorkingOverlayChangesLeaveTheBaseAlone) {
  MemKb base(gsv, 0x91);
  const TpcNodeId alpha = base.Node("alpha"), beta = base.Node("beta");
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  const auto values_before = base.values;
  const auto texts_before = base.texts;

  const TpcNodeId a = Over(ov, alpha);
  EXPECT_EQ(Name(a), "alpha");  // read through to the base
  ASSERT_EQ(TpcNodeSetText(gsv, a, kTpcName, "gamma", 6), 0);
  EXPECT_EQ(Name(a), "gamma");
  EXPECT_EQ(Name(alpha), "alpha");

  // Links between base nodes live in the overlay; cycles are still refused.
  TpcLinkId link = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &link, a, Over(ov, beta), 0, nullptr), 0);
  EXPECT_EQ(TpcParentCount(gsv, Over(ov, beta)), 1);
  EXPECT_EQ(TpcParentCount(gsv, beta), 0);
  TpcLinkId bad = 0;
  EXPECT_EQ(TpcLinkAdd(gsv, &bad, Over(ov, beta), a, 0, nullptr), kMsgTpcCycle);

  // A new node takes the row after the base's last.
  TpcNodeId fresh = 0;
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &fresh, "delta", kOpRowOr), 0);
  EXPECT_EQ(fresh & kTpcRowMask, base.next_row);
  EXPECT_EQ(Name(fresh), "delta");

  // The renamed node is found by its new name, the new node by its own.
  intptr_t found = 0;
  EXPECT_EQ(ov->ops.Resolve(gsv, ov, 2, reinterpret_cast<intptr_t>("gamma"), &found), 0);
  EXPECT_EQ(static_cast<TpcNodeId>(found), a);
  EXPECT_EQ(ov->ops.Resolve(gsv, ov, 2, reinterpret_cast<intptr_t>("delta"), &found), 0);
  EXPECT_EQ(static_cast<TpcNodeId>(found), fresh);
  EXPECT_NE(ov->ops.Resolve(gsv, ov, 2, reinterpret_cast<intptr_t>("alpha"), &found), 0);

  // Deleting in the overlay leaves the base's node.
  ASSERT_EQ(TpcLinkRemove(gsv, link), 0);
  ASSERT_EQ(ov->ops.NodeDelete(gsv, ov, a, 1), 0);
  EXPECT_EQ(TpcNodeGet(gsv, a, kTpcFlags) & 1, 1);
  EXPECT_EQ(base.values, values_before);
  EXPECT_EQ(base.texts, texts_before);
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, SystemOverlayRefusesChangesToBaseRows) {
  MemKb base(gsv, 0x91);
  const TpcNodeId alpha = base.Node("alpha"), beta = base.Node("beta");
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0x292), 0);
  const TpcNodeId a = Over(ov, alpha);
  int32_t flag = 0;
  ASSERT_EQ(ov->ops.RowInBase(gsv, ov, a, 10, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ov->ops.RowInBase(gsv, ov, a, 11, &flag), -2);
  msgs.clear();
  EXPECT_EQ(TpcNodeSetText(gsv, a, kTpcName, "gamma", 6), kMsgTpcBaseRow);
  EXPECT_EQ(TpcNodeSet(gsv, a, kTpcOperator, kOpRowAnd), kMsgTpcBaseRow);
  TpcLinkId link = 0;
  EXPECT_NE(TpcLinkAdd(gsv, &link, a, Over(ov, beta), 0, nullptr), 0);
  EXPECT_TRUE(Posted(kMsgTpcBaseRow));
  EXPECT_EQ(Name(a), "alpha");
  EXPECT_EQ(Name(alpha), "alpha");
  // Its own new nodes can be written.
  TpcNodeId fresh = 0;
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &fresh, "own", kOpRowOr), 0);
  ASSERT_EQ(TpcNodeSetText(gsv, fresh, kTpcName, "own2", 5), 0);
  ASSERT_EQ(ov->ops.RowInBase(gsv, ov, fresh, 10, &flag), 0);
  EXPECT_EQ(flag, 0);
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, RingTextReplacedBySetTextIsFreedOnce) {
  MemKb base(gsv, 0x91);
  const TpcNodeId alpha = base.Node("alpha");
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  const TpcNodeId a = Over(ov, alpha);
  EXPECT_EQ(Name(a), "alpha");  // a base text in the ring
  ASSERT_EQ(TpcNodeSetText(gsv, a, kTpcName, "one", 4), 0);
  EXPECT_EQ(Name(a), "one");  // the overlay's own text in the ring
  ASSERT_EQ(TpcNodeSetText(gsv, a, kTpcName, "two", 4), 0);
  // Turning the ring over gives every held text back exactly once.
  for (int i = 0; i < 6; i++) EXPECT_EQ(Name(a), "two");
  EXPECT_TRUE(base.live.empty());
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, EmptyBaseGetsHeaderRows) {
  MemKb base(gsv, 0x91);
  base.next_row = 0;
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  TpcNodeId first = 0;
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &first, nullptr, kOpRowOr), 0);
  EXPECT_EQ(first & kTpcRowMask, 1u);
  // A released row is taken again first, clean.
  ASSERT_EQ(ov->ops.NodeRelease(gsv, ov, first), 0);
  TpcNodeId again = 0;
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &again, nullptr, kOpRowAnd), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(TpcNodeGet(gsv, again, kTpcFlags), 0);
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, LinkRemovalChecksBothLists) {
  MemKb base(gsv, 0x91);
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  TpcNodeId p = 0, c1 = 0, c2 = 0;
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &p, "p", kOpRowOr), 0);
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &c1, "c1", kOpRowOr), 0);
  ASSERT_EQ(ov->ops.NodeCreate(gsv, ov, &c2, "c2", kOpRowOr), 0);
  TpcLinkId l1 = 0, l2 = 0, l3 = 0;
  ASSERT_EQ(ov->ops.LinkCreate(gsv, ov, &l1, p, c1, 0), 0);
  ASSERT_EQ(ov->ops.LinkCreate(gsv, ov, &l2, p, c2, -1), 0);  // after the last
  ASSERT_EQ(ov->ops.LinkCreate(gsv, ov, &l3, p, c2, 1), 0);   // after the first
  EXPECT_EQ(TpcNthChildLink(gsv, p, 0), l1);
  EXPECT_EQ(TpcNthChildLink(gsv, p, 1), l3);
  EXPECT_EQ(TpcNthChildLink(gsv, p, 2), l2);
  ASSERT_EQ(ov->ops.LinkRemove(gsv, ov, l3), 0);
  EXPECT_EQ(TpcNthChildLink(gsv, p, 1), l2);
  EXPECT_EQ(TpcParentCount(gsv, c2), 1);
  // A link its parent's list does not hold is refused, named by the parent.
  ASSERT_EQ(ov->ops.SetValue(gsv, ov, p, kTpcFirstChild, static_cast<int32_t>(l2)), 0);
  msgs.clear();
  EXPECT_EQ(ov->ops.LinkRemove(gsv, ov, l1), -30699);
  EXPECT_TRUE(Posted(-30699));
  // A released link row is taken again first.
  ASSERT_EQ(ov->ops.LinkRemove(gsv, ov, l2), 0);
  TpcLinkId again = 0;
  ASSERT_EQ(ov->ops.LinkAlloc(gsv, ov, &again), 0);
  EXPECT_EQ(again, l2);
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, IndexThatCannotBeBuiltIsReportedAndLeftUnusable) {
  // A base that claims two name-index entries and cannot read them.
  MemKb base(gsv, 0x91);
  const TpcNodeId alpha = base.Node("alpha");
  base.kb.ops.InfoGet = [](Gsv*, Kb*, int item, intptr_t* v) {
    *v = item == 5 ? 2 : item == 3 || item == 4 ? 4 : 0;
    return 0;
  };
  base.kb.ops.GetValue = [](Gsv*, Kb*, uint32_t, int attribute, int32_t* v) {
    *v = 0;
    return attribute == kTpcNameIndex ? -2 : 0;
  };
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  const TpcNodeId a = Over(ov, alpha);
  msgs.clear();
  EXPECT_NE(TpcNodeSetText(gsv, a, kTpcName, "beta", 5), 0);
  EXPECT_TRUE(Posted(kMsgOverlayIndexBuild));
  EXPECT_FALSE(Posted(kMsgOverlayIndexUnusable));
  msgs.clear();
  EXPECT_NE(TpcNodeSetText(gsv, a, kTpcName, "gamma", 6), 0);
  EXPECT_TRUE(Posted(kMsgOverlayIndexUnusable));
  EXPECT_FALSE(Posted(kMsgOverlayIndexBuild));
  // Texts outside the indexes are still written, and the base is untouched.
  EXPECT_EQ(TpcNodeSetText(gsv, a, 19, "note", 5), 0);
  EXPECT_EQ(base.texts[alpha][kTpcName], "alpha");
  OverlayFree(gsv, ov);
}

TEST_F(OverlayTest, IndexEntryWithoutTextIsReportedAsFatal) {
  // A damaged base whose name index lists a node that has no name.
  MemKb base(gsv, 0x91);
  const TpcNodeId alpha = base.Node("alpha"), nameless = base.Node("");
  base.texts[nameless].erase(kTpcName);
  base.values[base.kb.slot.handle_base | 0][kTpcNameIndex] = static_cast<int32_t>(alpha);
  base.values[base.kb.slot.handle_base | 1][kTpcNameIndex] = static_cast<int32_t>(nameless);
  base.kb.ops.InfoGet = [](Gsv*, Kb*, int item, intptr_t* v) {
    *v = item == 5 ? 2 : item == 3 || item == 4 ? 4 : 0;
    return 0;
  };
  Kb* ov = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &ov, &base.kb, 0xA2), 0);
  msgs.clear();
  EXPECT_EQ(TpcNodeSetText(gsv, Over(ov, alpha), kTpcName, "zeta", 5), 0);
  bool fatal = false;
  for (const CapturedMsg& m : msgs) fatal |= m.number == kMsgOverlayIndexText && m.level == kMsgFatal;
  EXPECT_TRUE(fatal);
  // A sound index compares without the message.
  msgs.clear();
  base.values[base.kb.slot.handle_base | 1][kTpcNameIndex] = -1;
  Kb* clean = nullptr;
  ASSERT_EQ(OverlayNew(gsv, &clean, &base.kb, 0xA2), 0);
  EXPECT_EQ(TpcNodeSetText(gsv, Over(clean, alpha), kTpcName, "zeta", 5), 0);
  EXPECT_FALSE(Posted(kMsgOverlayIndexText));
  OverlayFree(gsv, clean);
  OverlayFree(gsv, ov);
}

}  // namespace
