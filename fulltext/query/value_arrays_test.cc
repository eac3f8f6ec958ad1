/*
 * Checks the arrays from the storage layer up to the tree walk: values at each entry width and at
 * page and block borders, node handles cut to their number, the session array before and after its
 * life, and the nodes each walk mode reaches. Failure cases check the status and, for range
 * errors, the posted message.
 */
#include "fulltext/query/value_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/mem_kb_test_util.h"
#include "fulltext/runtime/test_task.h"

namespace {

class ValueArraysTest : public TaskTest {};

TEST_F(ValueArraysTest, SparseArraysKeepEachWidth) {
  for (int width : {1, 2, 4}) {
    SparseArray* a = nullptr;
    ASSERT_EQ(SparseArrayNew(gsv, &a, 100000, width), 0);
    int32_t v = 7;
    EXPECT_EQ(SparseArrayGet(gsv, a, 5000, &v), -2);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SparseArrayCount(a), 0);
    // 200 would turn negative if one-byte entries were read as signed, and -1234 would turn
    // positive if two-byte entries were read as unsigned.
    const int32_t big = width == 1 ? 200 : width == 2 ? -1234 : 0x12345678;
    // 255 and 256 lie on different pages at every width, 4095 and 4096 in different blocks at
    // widths 2 and 4, and 99999 is the last valid index.
    for (int32_t i : {0, 1, 255, 256, 4095, 4096, 99999}) ASSERT_EQ(SparseArrayPut(gsv, a, i, big), 0) << i;
    for (int32_t i : {0, 1, 255, 256, 4095, 4096, 99999}) {
      ASSERT_EQ(SparseArrayGet(gsv, a, i, &v), 0);
      EXPECT_EQ(v, big) << width << " " << i;
    }
    ASSERT_EQ(SparseArrayGet(gsv, a, 2, &v), 0);  // same page as a written one
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SparseArrayCount(a), 100000);
    EXPECT_EQ(SparseArrayPut(gsv, a, 100000, 1), -2);
    SparseArrayFree(gsv, a);
  }
  SparseArray* a = nullptr;
  EXPECT_NE(SparseArrayNew(gsv, &a, 10, 3), 0);
}

TEST_F(ValueArraysTest, EvalArraysOverNodeNumbers) {
  EvalArray* e = nullptr;
  ASSERT_EQ(EvalArrayNew(gsv, &e, nullptr, 2), 0);
  // The high byte differs from the later lookup's, while 19999 is the last number below the
  // capacity.
  const TpcNodeId node = (5u << 24) | 19999;
  EXPECT_EQ(EvalArrayGet(gsv, e, node), 0);  // never set
  ASSERT_EQ(EvalArraySet(gsv, e, node, 0x12345), 0);
  EXPECT_EQ(EvalArrayGet(gsv, e, node), 0x2345);                // cut to the width
  EXPECT_EQ(EvalArrayGet(gsv, e, (9u << 24) | 19999), 0x2345);  // the node number alone counts
  msgs.clear();
  EXPECT_NE(EvalArraySet(gsv, e, (5u << 24) | 20000, 1), 0);
  EXPECT_TRUE(Posted(kMsgEvalArrayRange));
  msgs.clear();
  EXPECT_EQ(EvalArrayGet(gsv, e, 20000), 0);
  EXPECT_TRUE(Posted(kMsgEvalArrayRange));
  ASSERT_EQ(EvalArrayClear(gsv, &e), 0);
  EXPECT_EQ(EvalArrayGet(gsv, e, node), 0);
  EvalArrayFree(gsv, e);

  msgs.clear();
  // e still holds the freed pointer here; the call sets it to null before it rejects the width.
  EXPECT_NE(EvalArrayNew(gsv, &e, nullptr, 3), 0);
  EXPECT_EQ(e, nullptr);
}

TEST_F(ValueArraysTest, SessionArray) {
  EXPECT_EQ(SessionArrayGet(gsv, 12), 0);
  // A read without an array quietly gives 0, but a write must fail, since the value would be lost.
  EXPECT_NE(SessionArraySet(gsv, 12, 3), 0);
  ASSERT_EQ(SessionArrayCreate(gsv), 0);
  ASSERT_EQ(SessionArraySet(gsv, 12, 3), 0);
  EXPECT_EQ(SessionArrayGet(gsv, 12), 3);
  SessionArrayFree(gsv);
  EXPECT_EQ(SessionArrayGet(gsv, 12), 0);
}

TEST_F(ValueArraysTest, SetTreeFollowsTheModes) {
  MemKb m(gsv);
  // or -> {and -> word, topic -> word2, all -> word3}
  const TpcNodeId top = m.Node("top", kOpRowOr), inner = m.Node(nullptr, kOpRowAnd);
  const TpcNodeId word = m.Node(nullptr, kOpRowWord), topic = m.Node("t", kOpRowTopic);
  const TpcNodeId word2 = m.Node(nullptr, kOpRowWord), all = m.Node(nullptr, kOpRowAll);
  const TpcNodeId word3 = m.Node(nullptr, kOpRowWord);
  TpcLinkId l = 0;
  for (auto [p, c] :
       {std::pair{top, inner}, {inner, word}, {top, topic}, {topic, word2}, {top, all}, {all, word3}}) {
    ASSERT_EQ(m.kb.ops.LinkCreate(gsv, &m.kb, &l, p, c, 0), 0);
  }
  struct Case {
    // Topic and All nodes are set in every mode because the value is written before the descent is
    // decided. Mode 0 stops below both, mode 2 passes All but not Topic, and mode 1 passes both.
    int mode;
    std::vector<TpcNodeId> set;
  } cases[] = {
      {0, {top, inner, word, topic, all}},
      {1, {top, inner, word, topic, word2, all, word3}},
      {2, {top, inner, word, topic, all, word3}},
  };
  for (const Case& c : cases) {
    // A new array for each mode keeps values from the previous walk out of the zero checks.
    EvalArray* e = nullptr;
    ASSERT_EQ(EvalArrayNew(gsv, &e, &m.kb, 1), 0);
    ASSERT_EQ(EvalArraySetTree(gsv, e, top, 7, c.mode), 0);
    for (TpcNodeId n : {top, inner, word, topic, word2, all, word3}) {
      const bool want = std::find(c.set.begin(), c.set.end(), n) != c.set.end();
      EXPECT_EQ(EvalArrayGet(gsv, e, n), want ? 7 : 0) << "mode " << c.mode << " node " << (n & 0xFF);
    }
    EvalArrayFree(gsv, e);
  }
}

}  // namespace
