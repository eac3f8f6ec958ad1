// Node editing against topic sets on disk.
#include <gtest/gtest.h>

#include <string>

#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_names.h"
#include "fulltext/query/topic_state.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

// The lookup helpers turn a failure into a plain value, 0 or an empty text, so a test can compare
// the result without checking a return code first.
class TopicEditTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
  }
  void TearDown() override {
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  TpcNodeId New(const char* name, OpCode op = kOpRowOr) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, name, op), 0) << (name != nullptr ? name : "");
    return n;
  }
  std::string Text(TpcNodeId node, int attribute) {
    // A null text is turned into an empty one because a std::string must not be built from null. A
    // missing text and an empty one therefore look alike to the tests.
    const char* t = TpcNodeGetText(gsv, node, attribute);
    return t != nullptr ? t : "";
  }
  TpcNodeId Named(const char* name) {
    intptr_t n = 0;
    return TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &n) == 0 ? static_cast<TpcNodeId>(n)
                                                                                 : 0;
  }
  Kb* kb = nullptr;
};

TEST_F(TopicEditTest, NewNodesNamesAndWords) {
  const TpcNodeId topic = New("animals");
  EXPECT_EQ(Named("animals"), topic);
  EXPECT_NE(TpcNodeGet(gsv, topic, kTpcRevision), 0);  // the creation was recorded

  // A word-expansion node keeps its name as its word and stays unnamed.
  const TpcNodeId word = New("cat", kOpRowWord);
  EXPECT_EQ(Text(word, kTpcText), "cat");
  EXPECT_EQ(Text(word, kTpcName), "");

  struct Case {
    const char* name;
    OpCode op;
    int number;
  };
  // The message depends on the operator as well as the name: an open quote is an empty-name error
  // for Or but a bad-quoted error for Word, and a blank is a bad name for Or but a bad word for
  // Word. "animals" clashes even under another operator.
  const Case refused[] = {
      {"animals", kOpRowAnd, kMsgTpcNameUsed},  {"two words", kOpRowOr, kMsgTpcBadName},
      {"\"quoted", kOpRowOr, kMsgTpcEmptyName}, {"big cat", kOpRowWord, kMsgTpcWord},
      {"\"cat", kOpRowWord, kMsgTpcBadQuoted},
  };
  intptr_t rows_before = 0, rows_after = 0;
  ASSERT_EQ(KbInfoGet(gsv, kb, 3, &rows_before), 0);
  for (const Case& c : refused) {
    msgs.clear();
    // Starts at 1 so that the 0 below shows the refused call clearing the caller's id.
    TpcNodeId n = 1;
    EXPECT_NE(TpcNodeNew(gsv, kb, &n, c.name, c.op), 0) << c.name;
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(Posted(c.number)) << c.name;
  }
  ASSERT_EQ(KbInfoGet(gsv, kb, 3, &rows_after), 0);
  EXPECT_EQ(rows_after, rows_before);  // nothing half-made stays

  // A knowledge base that may not be written.
  const uint32_t flags = kb->flags;
  // The bit is cleared only in memory to act out a set that may not be written, and put back at
  // the end so that TearDown closes the set in its usual state.
  kb->flags &= ~kKbWritable;
  msgs.clear();
  TpcNodeId n = 0;
  EXPECT_EQ(TpcNodeNew(gsv, kb, &n, "x", kOpRowOr), kMsgTpcNotWritable);
  EXPECT_EQ(TpcNodeRename(gsv, topic, "y"), kMsgTpcNotWritable);
  kb->flags = flags;
}

TEST_F(TopicEditTest, Renames) {
  const TpcNodeId a = New("alpha"), b = New("bravo");
  const TpcNodeId p1 = New("p1"), p2 = New("p2");
  TpcLinkId l = 0;
  // Two parents for "alpha" set up the refusal below: a node with more than one parent may not
  // lose its name, while "bravo", which has no parent, may.
  ASSERT_EQ(TpcLinkAdd(gsv, &l, p1, a, 0, nullptr), 0);
  ASSERT_EQ(TpcLinkAdd(gsv, &l, p2, a, 0, nullptr), 0);

  // The same name changes nothing; a change of case is no clash.
  const int32_t revision = TpcNodeGet(gsv, b, kTpcRevision);
  EXPECT_EQ(TpcNodeRename(gsv, b, "bravo"), 0);
  // Comparing the revision would catch a change being recorded for a rename that alters nothing.
  EXPECT_EQ(TpcNodeGet(gsv, b, kTpcRevision), revision);
  EXPECT_EQ(TpcNodeRename(gsv, b, "Bravo"), 0);
  EXPECT_EQ(Text(b, kTpcName), "Bravo");

  EXPECT_EQ(TpcNodeRename(gsv, b, "alpha"), kMsgTpcNameUsed);
  EXPECT_EQ(TpcNodeRename(gsv, a, nullptr), kMsgTpcManyParents);
  EXPECT_EQ(Text(a, kTpcName), "alpha");
  EXPECT_EQ(TpcNodeRename(gsv, a, "charlie"), 0);
  EXPECT_EQ(Named("charlie"), a);
  EXPECT_EQ(Named("alpha"), 0u);
  EXPECT_EQ(TpcNodeRename(gsv, b, ""), 0);
  EXPECT_EQ(Named("Bravo"), 0u);
}

TEST_F(TopicEditTest, OperatorsArgumentsAndWords) {
  const TpcNodeId parent = New("parent", kOpRowAnd);
  const TpcNodeId leaf = New("dog", kOpRowWord);
  TpcLinkId l = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &l, parent, leaf, 0, nullptr), 0);

  ASSERT_EQ(TpcNodeSetOp(gsv, parent, 3, kOpRowOr, 4, 1), 0);
  EXPECT_EQ(TpcNodeGet(gsv, parent, kTpcOperator), kOpRowOr);
  EXPECT_EQ(TpcNodeGet(gsv, parent, kTpcArgument), 4);
  // An operator that takes a text cannot hold the children the node has.
  msgs.clear();
  EXPECT_EQ(TpcNodeSetOp(gsv, parent, 1, kOpRowWord, 0, 1), kMsgTpcOpMisfit);
  EXPECT_EQ(TpcNodeGet(gsv, parent, kTpcOperator), kOpRowOr);

  EXPECT_EQ(TpcNodeSetWord(gsv, parent, "x"), kMsgTpcWord);
  const int32_t revision = TpcNodeGet(gsv, leaf, kTpcRevision);
  EXPECT_EQ(TpcNodeSetWord(gsv, leaf, "dog"), 0);
  EXPECT_EQ(TpcNodeGet(gsv, leaf, kTpcRevision), revision);
  // A quoted word is stored with its quotes, so readers of kTpcText must expect them. A bare text
  // with a blank is refused.
  EXPECT_EQ(TpcNodeSetWord(gsv, leaf, "\"hound\""), 0);
  EXPECT_EQ(Text(leaf, kTpcText), "\"hound\"");
  EXPECT_EQ(TpcNodeSetWord(gsv, leaf, "two words"), kMsgTpcWord);
}

TEST_F(TopicEditTest, FindOrMakeReusesEqualNodes) {
  TpcNodeId cat = 0, again = 0, other = 0, upper = 0;
  // The last argument allows reuse, and the result tells the outcomes apart: 1 for an equal node
  // found, 0 for a new one. Words are equal only in the same case, so "Cat" and "cat" become two
  // nodes here.
  ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &upper, nullptr, "Cat", kOpRowWord, 0, 1), 0);
  ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &cat, nullptr, "cat", kOpRowWord, 0, 1), 0);
  ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &other, nullptr, "cow", kOpRowWord, 0, 1), 0);
  EXPECT_NE(cat, upper);
  // The walk steps over the entry that differs only in case.
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &again, nullptr, "cat", kOpRowWord, 0, 1), 1);
  EXPECT_EQ(again, cat);
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &again, nullptr, "Cat", kOpRowWord, 0, 1), 1);
  EXPECT_EQ(again, upper);
  // Another argument, another operator, no reuse: new nodes.
  TpcNodeId n = 0;
  // Equality covers the word, the operator and the argument: "cat" with argument 3 does not match
  // "cat" with 0, and Stem does not match Word. With a last argument of 0 a new node is made
  // although an equal one exists.
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &n, nullptr, "cat", kOpRowWord, 3, 1), 0);
  EXPECT_EQ(TpcNodeGet(gsv, n, kTpcArgument), 3);
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &n, nullptr, "cat", kOpRowStem, 0, 1), 0);
  EXPECT_NE(n, cat);
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &n, nullptr, "cat", kOpRowWord, 0, 0), 0);
  EXPECT_NE(n, cat);
  // A name that is taken.
  New("pets");
  EXPECT_EQ(TpcNodeFindOrMake(gsv, kb, &n, "pets", "cat", kOpRowWord, 0, 1), kMsgTpcNameUsed);

  // Relational nodes: the field part decides how far the walk goes.
  TpcNodeId title = 0, other_case = 0, found = 0;
  ASSERT_EQ(TpcRelFindOrMake(gsv, kb, &other_case, nullptr, "TITLE", kOpRowEqual, "moon", 1), 0);
  ASSERT_EQ(TpcRelFindOrMake(gsv, kb, &title, nullptr, "title", kOpRowEqual, "moon", 1), 0);
  EXPECT_NE(title, other_case);
  EXPECT_EQ(TpcRelFindOrMake(gsv, kb, &found, nullptr, "title", kOpRowEqual, "moon", 1), 1);
  EXPECT_EQ(found, title);
  char field[4];
  OpCode op = 0;
  char* value = nullptr;
  ASSERT_EQ(TpcRelNodeGet(gsv, title, field, sizeof field, &op, &value), 0);
  EXPECT_STREQ(field, "tit");  // cut to the buffer
  EXPECT_STREQ(value, "moon");
  EXPECT_EQ(op, kOpRowEqual);
  // The value comes back as a heap block that the caller frees, unlike the field, which is copied
  // into the caller's buffer.
  HEAP_free(gsv, gsv->heap, value);
  EXPECT_EQ(TpcRelNodeGet(gsv, cat, field, sizeof field, &op, &value), -2);
}

TEST_F(TopicEditTest, ResolveKindsAndLists) {
  const TpcNodeId a = New("a");
  intptr_t out = 0;
  // Kinds -2 and -1 are inverses: the first takes an id down to its row number, the second turns
  // the row number back into the id.
  EXPECT_EQ(TpcNodeResolve(gsv, kb, -2, static_cast<intptr_t>(a), &out), 0);
  EXPECT_EQ(out, static_cast<intptr_t>(a & kTpcRowMask));
  EXPECT_EQ(TpcNodeResolve(gsv, kb, -1, static_cast<intptr_t>(a & kTpcRowMask), &out), 0);
  EXPECT_EQ(out, static_cast<intptr_t>(a));
  EXPECT_EQ(TpcNodeResolve(gsv, kb, 2, 0, &out), kMsgTpcNoName);
  EXPECT_TRUE(Posted(kMsgTpcNoName));
  ASSERT_EQ(TpcNodeFree(gsv, a, 0), 0);
  // A freed row still resolves with result 0, and only the id of 0 says that the node is gone, so
  // both have to be tested.
  EXPECT_EQ(TpcNodeResolve(gsv, kb, -1, static_cast<intptr_t>(a & kTpcRowMask), &out), 0);
  EXPECT_EQ(out, 0);

  // In lists: made, read back, replaced.
  const char* three[] = {"en", "fr", "de"};
  TpcNodeId in = 0;
  ASSERT_EQ(TpcListNodeNew(gsv, kb, &in, nullptr, kOpRowIn, three, 3), 0);
  // The list is kept as one text in parentheses, which TpcNodeGetList hands back as separate
  // values.
  EXPECT_EQ(Text(in, kTpcText), "(en, fr, de)");
  EXPECT_EQ(TpcNodeGet(gsv, in, kTpcSerial), -1);
  const char* one[] = {"sv"};
  // Setting replaces the whole list, so three values become one and not four.
  ASSERT_EQ(TpcListNodeSet(gsv, in, one, 1), 0);
  char** values = nullptr;
  int count = 0;
  ASSERT_EQ(TpcNodeGetList(gsv, in, &values, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(values[0], "sv");
  TpcListFree(gsv, values, count);
  const TpcNodeId plain = New("plain");
  EXPECT_EQ(TpcListNodeSet(gsv, plain, one, 1), -2);
}

// The change bookkeeping on sets on disk: the counters by class, changes
// passed up the links, serial numbers and the counter kept in "MAXIID".
TEST_F(TopsetTask, NodeStateOnSetsOnDisk) {
  // The direction depends on the class of the set: a change counts the revision up in a system set
  // and down in a user's set.
  struct Case {
    const char* file;
    uint32_t flags;
    int32_t step;  // what a change does to the counter
  } cases[] = {{"s.std", kKbSystemClass | 0x80, 1}, {"u.utd", kKbUserClass | 0x80, -1}};
  for (const Case& c : cases) {
    Kb* kb = Open(c.file, c.flags | kKbCreate | kKbReadWrite);
    ASSERT_NE(kb, nullptr);
    TpcNodeId top = 0, mid = 0, leaf = 0;
    ASSERT_EQ(TpcNodeNew(gsv, kb, &top, "top", kOpRowAnd), 0);
    ASSERT_EQ(TpcNodeNew(gsv, kb, &mid, nullptr, kOpRowOr), 0);
    ASSERT_EQ(TpcNodeNew(gsv, kb, &leaf, "cat", kOpRowWord), 0);
    TpcLinkId l = 0;
    ASSERT_EQ(TpcLinkAdd(gsv, &l, top, mid, 0, nullptr), 0);
    ASSERT_EQ(TpcLinkAdd(gsv, &l, mid, leaf, 0, nullptr), 0);
    const int32_t top_before = TpcNodeGet(gsv, top, kTpcRevision);
    const int32_t leaf_before = TpcNodeGet(gsv, leaf, kTpcRevision);
    // Only the leaf is edited, but the change climbs through the unnamed middle node to the top.
    // Both revisions move by one step, for example from r to r + 1 in "s.std" and to r - 1 in
    // "u.utd".
    ASSERT_EQ(TpcNodeSetWord(gsv, leaf, "kitten"), 0);
    EXPECT_EQ(TpcNodeGet(gsv, leaf, kTpcRevision), leaf_before + c.step) << c.file;
    EXPECT_EQ(TpcNodeGet(gsv, top, kTpcRevision), top_before + c.step) << c.file;
    // Serial numbers come from the set's counter, which is stored.
    ASSERT_EQ(TpcNodeNumber(gsv, kb, leaf), 0);
    const int32_t serial = TpcNodeGet(gsv, leaf, kTpcSerial);
    EXPECT_GT(serial, 0) << c.file;
    TpcSetClose(gsv, kb);
    // Reopened without the create and write flags, so the counter must come from the disk. It
    // equals the last serial number handed out.
    kb = Open(c.file, c.flags);
    ASSERT_NE(kb, nullptr);
    intptr_t counter = 0;
    ASSERT_EQ(KbInfoGet(gsv, kb, kKbInfoMaxIid, &counter), 0);
    EXPECT_EQ(counter, serial) << c.file;
    TpcSetClose(gsv, kb);
  }
}

}  // namespace
