/*
 * Exercises change recording, serial numbering, operator checks and name checks against a
 * knowledge base held in maps instead of storage. FakeKb fills the operation table of a Kb with
 * functions that find their fake again through a static registry, so the tested code reads and
 * writes attributes through the ordinary table. A test builds nodes, links them into a graph, sets
 * starting counters directly in the maps, calls a function and reads the attributes back. Posted
 * messages collect in the fixture's msgs, which has to be cleared wherever earlier calls could
 * have left some.
 */
#include "fulltext/query/topic_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "fulltext/query/lex_defs.h"
#include "fulltext/query/topic_names.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/dlst.h"

namespace {

// A knowledge base in memory: attribute values and texts by handle, filled
// into the operation table the way a topic set or overlay fills it.
struct FakeKb {
  Kb kb{};
  // Stays set only when a slot was allocated from the task's table; the destructor relies on this
  // to know whether there is a slot to free.
  Gsv* gsv;
  // An attribute that was never set reads as 0, which also ends a link list. A handle without an
  // entry makes GetValue and SetValue fail with -2.
  std::map<uint32_t, std::map<int, int32_t>> values;
  std::map<uint32_t, std::string> names;
  // The last serial number given out, served as kKbInfoMaxIid; the next node to be numbered gets
  // this plus one.
  intptr_t counter = 0;
  // Nodes and links draw from this one counter, so no two handles of a fake share a row.
  uint32_t next_row = 1;
  // Goes up for a text handed out and down for one freed, so a value other than 0 after a call
  // means the two did not balance.
  int texts_out = 0;

  // A knowledge base in slot 2, or in a slot of the task's table when given
  // the task.
  FakeKb(int32_t kind, uint32_t flags, Gsv* task = nullptr) : gsv(task) {
    kb.kind = kind;
    kb.flags = flags;
    if (gsv == nullptr || KbSlotAlloc(gsv, &kb.slot) != 0) {
      gsv = nullptr;
      kb.slot = KbSlotRecord{2, 2u << 24, (2u << 24) | kTpcLinkBit};
    }
    // The operations capture nothing and receive only the Kb pointer, so the fake must be
    // registered under that address before one of them runs. The address has to stay the same for
    // the fake's whole life, hence no copies.
    Registry()[&kb] = this;
    kb.ops.GetValue = [](Gsv*, Kb* k, uint32_t h, int a, int32_t* v) {
      FakeKb* f = Of(k);
      if (f->values.count(h) == 0) return -2;
      *v = f->values[h][a];
      return 0;
    };
    kb.ops.SetValue = [](Gsv*, Kb* k, uint32_t h, int a, int32_t v) {
      FakeKb* f = Of(k);
      if (f->values.count(h) == 0) return -2;
      // The state attributes are 16-bit columns.
      if (a >= kTpcSerial && a <= kTpcFlags) v = static_cast<int16_t>(v);
      f->values[h][a] = v;
      return 0;
    };
    kb.ops.GetText = [](Gsv*, Kb* k, uint32_t h, int a, char** text, int32_t* length) {
      FakeKb* f = Of(k);
      *text = nullptr;
      // A missing text is not a failure: the result is 0 with *text null, and *length keeps
      // whatever it held.
      if (a != kTpcName || f->names.count(h) == 0) return 0;
      *text = strdup(f->names[h].c_str());
      *length = static_cast<int32_t>(f->names[h].size() + 1);
      f->texts_out++;
      return 0;
    };
    kb.ops.FreeText = [](Gsv*, Kb* k, uint32_t, int, char* text) {
      Of(k)->texts_out--;
      free(text);
      return 0;
    };
    kb.ops.InfoGet = [](Gsv*, Kb* k, int item, intptr_t* v) {
      if (item != kKbInfoMaxIid) return -2;
      // A nonzero value passed in replaces the counter before it is read back, so a plain read
      // needs *v to be 0 on entry.
      if (*v != 0) Of(k)->counter = *v;
      *v = Of(k)->counter;
      return 0;
    };
    kb.ops.InfoSet = [](Gsv*, Kb* k, int item, intptr_t v) {
      if (item != kKbInfoMaxIid) return -2;
      Of(k)->counter = v;
      return 0;
    };
  }
  ~FakeKb() {
    if (gsv != nullptr) KbSlotFree(gsv, &kb.slot);
    Registry().erase(&kb);
  }
  FakeKb(const FakeKb&) = delete;
  FakeKb& operator=(const FakeKb&) = delete;
  static std::map<const Kb*, FakeKb*>& Registry() {
    static std::map<const Kb*, FakeKb*> fakes;
    return fakes;
  }
  static FakeKb* Of(Kb* k) { return Registry().at(k); }

  TpcNodeId Node(OpCode op, const char* name = nullptr) {
    const TpcNodeId n = kb.slot.handle_base | next_row++;
    values[n][kTpcOperator] = static_cast<int32_t>(op);
    if (name != nullptr) names[n] = name;
    return n;
  }
  // Links `child` at the head of the parent's child list and of its own
  // parent list.
  TpcLinkId Link(TpcNodeId parent, TpcNodeId child) {
    const TpcLinkId l = kb.slot.writable_base | next_row++;
    values[l][kTpcLinkParent] = static_cast<int32_t>(parent);
    values[l][kTpcLinkChild] = static_cast<int32_t>(child);
    // The link sits in two singly linked lists, one per end. Both old heads must be saved in the
    // link before it replaces them, or the rest of each list would be lost. Linking first left and
    // then right below one parent gives the order right, left.
    values[l][kTpcLinkNextChild] = values[parent][kTpcFirstChild];
    values[l][kTpcLinkNextParent] = values[child][kTpcFirstParent];
    values[parent][kTpcFirstChild] = static_cast<int32_t>(l);
    values[child][kTpcFirstParent] = static_cast<int32_t>(l);
    return l;
  }
  // Meant for handles made by Node or Link; another handle would get an empty entry here and from
  // then on count as known.
  int32_t At(TpcNodeId n, int a) { return values[n][a]; }
};

class TopicStateTest : public TaskTest {};

TEST_F(TopicStateTest, TouchKeepsStateByKnowledgeBaseKind) {
  // Each row gives both counters before the call and the full state wanted after it. In a 0xA1
  // set, a change at counter 7 wants -1 with 7 kept in the second counter, while a change below
  // wants -1 and leaves the second counter at 0. With kKbUpgrading even a negative counter is
  // replaced: -5 moves to the second counter and -1 takes its place.
  struct Case {
    uint32_t kb_flags;
    int32_t kb_kind;
    int kind;
    int16_t counter, second;  // before
    int16_t want_counter, want_second;
    uint16_t want_flags;
    int32_t want_serial;
  } cases[] = {
      // Topic sets of the system and user class: only a deletion shows.
      {0x51, kKbKindTopicSet, kTpcChanged, 5, 5, 5, 5, 0, 0},
      {0x61, kKbKindTopicSet, kTpcCreated, 0, 0, 0, 0, 0, 0},
      {0x61, kKbKindTopicSet, kTpcDeleted, 0, 0, 0, 0, kTpcFlagChanged, 0},
      // Counting upwards.
      {0x91, kKbKindTopicSet, kTpcCreated, 0, 0, 1, 0, 0, 8},
      {0x91, kKbKindTopicSet, kTpcChanged, 5, 0, 6, 0, 0, 0},
      {0x91, kKbKindTopicSet, kTpcChangedBelow, 0x7FEE, 0, 0x7FEF, 0, 0, 0},
      {0x91, kKbKindTopicSet, kTpcChanged, 0x7FEF, 0, 100, 0, 0, 0},
      {0x91, kKbKindTopicSet, kTpcDeleted, 5, 0, 5, 0, kTpcFlagChanged, 0},
      {0x92, kKbKindOverlay, kTpcCreated, 0, 0, 1, 0, kTpcFlagOverlay, 0},
      // Counting downwards, the base revision kept at the first change.
      {0xA2, kKbKindOverlay, kTpcCreated, 3, 3, -1, -1, kTpcFlagOverlay, 0},
      {0xA1, kKbKindTopicSet, kTpcChanged, 7, 0, -1, 7, 0, 8},
      {0xA1, kKbKindTopicSet, kTpcChangedBelow, 7, 0, -1, 0, 0, 8},
      {0xA1, kKbKindTopicSet, kTpcChanged, -5, 2, -6, 2, 0, 0},
      {0xA1, kKbKindTopicSet, kTpcChanged, -0x7FEF, 2, -0x7FF0, 2, 0, 0},
      {0xA1, kKbKindTopicSet, kTpcChanged, -0x7FF0, 2, -100, 2, 0, 0},
      {0xA1 | kKbUpgrading, kKbKindTopicSet, kTpcChanged, -5, 2, -1, -5, 0, 8},
      {0xA1, kKbKindTopicSet, kTpcRenamed, -5, 4, -5, -1, 0, 0},
      {0xA1, kKbKindTopicSet, kTpcDeleted, -5, 4, -5, 4, kTpcFlagChanged, 0},
      {0xA1, kKbKindTopicSet, kTpcMarked, -5, 4, -5, 4, kTpcFlagMarked, 0},
  };
  for (const Case& c : cases) {
    FakeKb f(c.kb_kind, c.kb_flags);
    // With 7 as the last number given, a newly numbered node gets 8. The rows want 8 where a topic
    // set's counter arrives at 1 or -1, and 0 elsewhere, overlays included.
    f.counter = 7;
    const TpcNodeId n = f.Node(kOpRowWord, "topic");
    f.values[n][kTpcRevision] = c.counter;
    f.values[n][kTpcBaseRevision] = c.second;
    // The flags appear in decimal, so a failing 0x91 row is labelled 145.
    const std::string label = std::to_string(c.kb_flags) + " kind " + std::to_string(c.kind);
    EXPECT_EQ(TpcNodeTouch(gsv, &f.kb, n, c.kind, TpcOwnName()), 0) << label;
    EXPECT_EQ(f.At(n, kTpcRevision), c.want_counter) << label;
    EXPECT_EQ(f.At(n, kTpcBaseRevision), c.want_second) << label;
    EXPECT_EQ(f.At(n, kTpcFlags), c.want_flags) << label;
    EXPECT_EQ(f.At(n, kTpcSerial), c.want_serial) << label;
    // TpcOwnName() lets the call fetch the node's name, and a copy taken from GetText must have
    // gone back through FreeText by now.
    EXPECT_EQ(f.texts_out, 0) << label;
  }
  // Nothing clears msgs inside the loop, so this one check covers all the rows.
  EXPECT_TRUE(msgs.empty());
}

TEST_F(TopicStateTest, TouchRefusesWhatItCannotRecord) {
  // Read-only, and writable bits on a kind that keeps no state.
  for (uint32_t flags : {0x10u, 0x21u, 0x80u, 0xD0u}) {
    FakeKb f(kKbKindTopicSet, flags);
    const TpcNodeId n = f.Node(kOpRowWord, "topic");
    f.values[n][kTpcRevision] = 4;
    msgs.clear();
    EXPECT_EQ(TpcNodeTouch(gsv, &f.kb, n, kTpcChanged, nullptr), -2) << flags;
    EXPECT_TRUE(Posted(kMsgTpcReadOnly)) << flags;
    // A refused change must leave the node as it was: the counter still 4 and no flag set.
    EXPECT_EQ(f.At(n, kTpcRevision), 4);
    EXPECT_EQ(f.At(n, kTpcFlags), 0);
  }
  // A node counting downwards cannot be raised.
  FakeKb f(kKbKindTopicSet, 0x91);
  const TpcNodeId n = f.Node(kOpRowWord);
  f.values[n][kTpcRevision] = -3;
  msgs.clear();
  EXPECT_EQ(TpcNodeTouch(gsv, &f.kb, n, kTpcChanged, nullptr), -2);
  EXPECT_TRUE(Posted(kMsgTpcNegativeCounter));
  EXPECT_EQ(f.At(n, kTpcRevision), -3);
  // A node the knowledge base does not hold, and no knowledge base at all.
  EXPECT_EQ(TpcNodeTouch(gsv, &f.kb, f.kb.slot.handle_base | 999, kTpcChanged, nullptr), -2);
  // The fake was built without the task, so its handles use slot 2 without an entry in the task's
  // slot table, and a null knowledge base cannot be resolved from the node.
  EXPECT_EQ(TpcNodeTouch(gsv, nullptr, n, kTpcChanged, nullptr), -2);
}

TEST_F(TopicStateTest, ChangesReachEveryNodeAboveOnce) {
  // top <- left, right <- node: two paths lead from the node to the top.
  for (uint32_t flags : {0x91u, 0xA1u, 0x51u}) {
    FakeKb f(kKbKindTopicSet, flags);
    const TpcNodeId top = f.Node(kOpRowAnd, "top");
    const TpcNodeId left = f.Node(kOpRowOr);
    const TpcNodeId right = f.Node(kOpRowOr);
    const TpcNodeId node = f.Node(kOpRowWord);
    const TpcNodeId aside = f.Node(kOpRowWord);
    f.Link(top, left);
    f.Link(top, right);
    f.Link(left, node);
    f.Link(right, node);
    // A sibling branch: changes travel up from the node to the top but must not come down again to
    // this one.
    f.Link(top, aside);
    for (TpcNodeId n : {top, left, right, node, aside}) f.values[n][kTpcRevision] = flags == 0xA1u ? -2 : 2;
    ASSERT_EQ(TpcNodeTouch(gsv, &f.kb, node, kTpcChanged, nullptr), 0);
    // One step for each node, however many paths reach it: in the 0x91 set the top goes from 2 to
    // 3, not to 4, and in the 0xA1 set from -2 to -3. In the 0x51 set a plain change moves no
    // counter at all.
    const int32_t moved = flags == 0x91u ? 3 : flags == 0xA1u ? -3 : flags == 0x51u ? 2 : 0;
    const int32_t still = flags == 0xA1u ? -2 : 2;
    for (TpcNodeId n : {top, left, right, node}) EXPECT_EQ(f.At(n, kTpcRevision), moved) << flags << " " << n;
    EXPECT_EQ(f.At(aside, kTpcRevision), still) << flags;
  }
}

TEST_F(TopicStateTest, NodesFoundThroughTheSlotTable) {
  // Passing the task enters the fake in the real slot table, so the calls below can give a null
  // knowledge base and have it found from the slot in the node's handle.
  FakeKb f(kKbKindTopicSet, 0x91, gsv);
  ASSERT_NE(f.gsv, nullptr);
  const TpcNodeId parent = f.Node(kOpRowAnd);
  const TpcNodeId node = f.Node(kOpRowWord);
  f.Link(parent, node);
  EXPECT_EQ(TpcNodeTouch(gsv, nullptr, node, kTpcChanged, nullptr), 0);
  EXPECT_EQ(f.At(node, kTpcRevision), 1);
  EXPECT_EQ(f.At(parent, kTpcRevision), 1);
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowPhrase, kOpRowOr, nullptr), 0);
  // A free slot and a slot outside the table reach no knowledge base.
  const uint32_t free_slot = static_cast<uint32_t>(f.kb.slot.slot + 1) << 24;
  EXPECT_EQ(TpcNodeTouch(gsv, nullptr, free_slot | 1, kTpcChanged, nullptr), -2);
  EXPECT_EQ(TpcNodeNumber(gsv, nullptr, 63u << 24 | 1), -2);
  EXPECT_EQ(TpcOpCheck(gsv, 1u << 24 | 1, kOpRowPhrase, kOpRowPhrase, nullptr), -2);
}

TEST_F(TopicStateTest, SerialNumbersFollowTheLexerTest) {
  // Rows with serial 0 show when a number is given: a word passes with flags 0, an And only with
  // 0x02 set, and 0x04 stops a word even together with 0x02. The row starting at 5 shows that an
  // existing number is kept.
  struct Case {
    OpCode op;
    int32_t flags;
    int32_t serial;  // before
    int32_t want;
  } cases[] = {
      {kOpRowWord, 0, 0, 11},   {kOpRowAnd, 0, 0, 0},  {kOpRowAnd, 0x02, 0, 11}, {kOpRowWord, 0x04, 0, 0},
      {kOpRowWord, 0x06, 0, 0}, {kOpRowWord, 0, 5, 5}, {kOpRowPhrase, 0, 0, 11}, {kOpRowOr | kOpNot, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeKb f(kKbKindTopicSet, 0x91);
    f.counter = 10;
    const TpcNodeId n = f.Node(c.op);
    f.values[n][kTpcFlags] = c.flags;
    f.values[n][kTpcSerial] = c.serial;
    // A node that already has a number says nothing about the lexer's test, so the two are
    // compared only for nodes without one.
    if (c.serial == 0) {
      EXPECT_EQ(LexCharTest(gsv, c.op, static_cast<uint32_t>(c.flags)), c.want == 11 ? 1 : 0) << c.op;
    }
    ASSERT_EQ(TpcNodeNumber(gsv, &f.kb, n), 0);
    EXPECT_EQ(f.At(n, kTpcSerial), c.want) << c.op << " " << c.flags;
    // The counter is stored back only when a number was given; a node that keeps its 5 leaves it
    // at 10.
    EXPECT_EQ(f.counter, c.want == 11 ? 11 : 10);
  }
  // Outside topic sets the number is cleared, even one that was already there.
  FakeKb overlay(kKbKindOverlay, 0xA2);
  const TpcNodeId n = overlay.Node(kOpRowWord);
  overlay.values[n][kTpcSerial] = 9;
  ASSERT_EQ(TpcNodeNumber(gsv, &overlay.kb, n), 0);
  EXPECT_EQ(overlay.At(n, kTpcSerial), 0);
}

TEST_F(TopicStateTest, OperatorChecksFollowTheLinks) {
  FakeKb f(kKbKindTopicSet, 0x91);
  const TpcNodeId node = f.Node(kOpRowWord);
  const TpcNodeId word = f.Node(kOpRowWord);
  f.Link(node, word);
  // Below: a phrase may hold words but not sentences.
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowPhrase, &f.kb), 0);
  const TpcNodeId sentence = f.Node(kOpRowSentence);
  f.Link(node, sentence);
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowPhrase, &f.kb), -2);
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowSentence, &f.kb), 0);
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowAnd, &f.kb), 0);  // combiners hold anything
  // The walk goes on below an Any node, and only there.
  const TpcNodeId any = f.Node(kOpRowAny);
  const TpcNodeId deep = f.Node(kOpRowAnd);
  f.Link(node, any);
  f.Link(any, deep);
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowAll, &f.kb), -2);
  // Once the node is a paragraph the walk no longer looks beneath it: All may hold a paragraph,
  // and the And below it, which caused the refusal, goes unseen.
  f.values[any][kTpcOperator] = kOpRowParagraph;
  EXPECT_EQ(TpcOpCheck(gsv, node, kOpRowOr, kOpRowAll, &f.kb), 0);

  // Above: every parent must hold the parent operator, through Any nodes.
  FakeKb g(kKbKindTopicSet, 0x91);
  const TpcNodeId child = g.Node(kOpRowWord);
  const TpcNodeId para = g.Node(kOpRowParagraph);
  g.Link(para, child);
  // And is a combiner, so as the child operator it switches off the check downwards and the
  // results here depend on the parents alone.
  EXPECT_EQ(TpcOpCheck(gsv, child, kOpRowSentence, kOpRowAnd, &g.kb), 0);
  const TpcNodeId up_any = g.Node(kOpRowAny);
  const TpcNodeId phrase = g.Node(kOpRowPhrase);
  g.Link(up_any, child);
  g.Link(phrase, up_any);
  // The paragraph still accepts a sentence, but the phrase reached through the Any node does not,
  // and one refusing parent is enough.
  EXPECT_EQ(TpcOpCheck(gsv, child, kOpRowSentence, kOpRowAnd, &g.kb), -2);
  EXPECT_EQ(TpcOpCheck(gsv, child, kOpRowOr, kOpRowAnd, &g.kb), 0);
  EXPECT_EQ(TpcOpCheck(gsv, child, kOpRowWord, kOpRowAnd, &g.kb), 0);
  // A child list that runs into itself ends.
  g.values[g.values[phrase][kTpcFirstChild]][kTpcLinkNextChild] = g.values[phrase][kTpcFirstChild];
  // The phrase's only child link now names itself as the next one, so getting an answer at all
  // shows that the walk stops. The Any node below leads to the word, which All may hold.
  EXPECT_EQ(TpcOpCheck(gsv, phrase, kOpRowOr, kOpRowAll, &g.kb), 0);
}

// A leading quote or @ is reported with the same message as an empty or null name, while a quote
// further in is accepted. Blanks, tabs and line ends have a message of their own.
TEST_F(TopicStateTest, NameCheck) {
  struct Case {
    const char* name;
    int result;
    int message;
  } cases[] = {
      {"topic", 1, 0},
      {"my-topic_2", 1, 0},
      {"my topic", -2, kMsgTpcBadName},
      {"tab\tname", -2, kMsgTpcBadName},
      {"line\n", -2, kMsgTpcBadName},
      {"", -2, kMsgTpcEmptyName},
      {nullptr, -2, kMsgTpcEmptyName},
      {"\"quoted\"", -2, kMsgTpcEmptyName},
      {"'x", -2, kMsgTpcEmptyName},
      {"@sound", -2, kMsgTpcEmptyName},
      {"a\"b", 1, 0},
  };
  for (const Case& c : cases) {
    msgs.clear();
    EXPECT_EQ(TpcNameCheck(gsv, c.name, kOpRowPhrase, true), c.result) << (c.name ? c.name : "null");
    if (c.message != 0) {
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0].number, c.message);
    } else {
      EXPECT_TRUE(msgs.empty());
    }
  }
  msgs.clear();
  // With the last argument false the verdict stays -2 but nothing is posted.
  EXPECT_EQ(TpcNameCheck(gsv, "my topic", kOpRowPhrase, false), -2);
  EXPECT_TRUE(msgs.empty());
}

}  // namespace
