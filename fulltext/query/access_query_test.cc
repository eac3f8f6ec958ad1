// Access objects over topic trees in topic sets on disk: the combiner
// compiler's programs word for word, proximity tables, relational blocks,
// the thesaurus stamp, the topic batch and named descriptors.
#include "fulltext/query/access_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/topic_batch.h"

namespace {

constexpr uint16_t W = 0x8000;  // weight 1.0
constexpr uint16_t H = 0x4000;  // weight 0.5

// Word leaves stand in for the word-expansion class of the evaluation
// layer: an object per leaf, counted.
int g_words_made = 0;
int g_words_freed = 0;
const AccessClass kFakeWords = {
    [](Gsv*, AccessObject*, uint32_t, const void*) { return g_words_made++, 0; },
    [](Gsv*, AccessObject*) { g_words_freed++; },
};

class AccessTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    AccessSetClass(3, &kFakeWords);
    g_words_made = g_words_freed = 0;
  }
  void TearDown() override {
    EXPECT_EQ(g_words_made, g_words_freed) << "word leaves left behind";
    AccessSetClass(3, nullptr);
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  TpcNodeId New(const char* name, OpCode op) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, name, op), 0) << (name != nullptr ? name : "");
    return n;
  }
  TpcNodeId Word(const char* word) { return New(word, kOpRowWord); }
  void Link(TpcNodeId parent, TpcNodeId child, int weight = 127, int not_flag = 0) {
    TpcLinkId l = 0;
    TpcLinkWeightRecord w{static_cast<uint8_t>(not_flag), static_cast<uint8_t>(weight), 0};
    ASSERT_EQ(TpcLinkAdd(gsv, &l, parent, child, -1, &w), 0);
  }
  static std::vector<uint16_t> Code(const AccessObject* object) {
    const auto* p = static_cast<const CombProgram*>(object->data);
    return std::vector<uint16_t>(p->code, p->code + p->length);
  }
  Kb* kb = nullptr;
};

TEST_F(AccessTest, AndOfTwoWordsCompilesToTwoPushesAndTheAnd) {
  const TpcNodeId top = New("top", kOpRowAnd);
  Link(top, Word("cat"));
  Link(top, Word("dog"));
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, top, nullptr), 0);
  EXPECT_EQ(object->node, top);
  EXPECT_EQ(object->op, kOpRowAnd);
  EXPECT_EQ(Code(object), (std::vector<uint16_t>{13, 0, W, 13, 1, W, 4, 2, W, 0}));
  const auto* p = static_cast<const CombProgram*>(object->data);
  EXPECT_EQ(p->simple_count, 2);
  EXPECT_EQ(p->nary_count, 0);
  EXPECT_EQ(g_words_made, 2);
  // Both leaves form required groups of their own.
  EXPECT_EQ(p->group_count, 2);
  ASSERT_EQ(p->group_entries, 2);
  EXPECT_EQ(p->groups[0], 0x8000u);
  EXPECT_EQ(p->groups[1], 0x10000u | 0x8001u);
  AccessFree(gsv, object);
  EXPECT_EQ(g_words_freed, 2);
}

// A node under two parents is compiled once into a shared slot, stored with
// the six-word form and pushed again with 16; the program then runs.
TEST_F(AccessTest, SharedNodeCompilesOnceIntoASlot) {
  const TpcNodeId top = New("top", kOpRowOr);
  const TpcNodeId both = New(nullptr, kOpRowAnd);
  const TpcNodeId other = New(nullptr, kOpRowAccrue);
  Link(both, Word("cat"));
  Link(both, Word("dog"));
  Link(top, both);
  Link(top, other);
  Link(other, both);  // 127 under Accrue weighs 50
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, top, nullptr), 0);
  EXPECT_EQ(Code(object),
            (std::vector<uint16_t>{13, 0, W, 13, 1, W, 4, 2, W, 15, 0, W, 16, 0, H, 12, 1, W, 6, 2, W, 0}));
  const auto* p = static_cast<const CombProgram*>(object->data);
  EXPECT_EQ(p->shared, 1);
  EXPECT_EQ(p->max_depth, 2);
  EXPECT_EQ(g_words_made, 2);  // each leaf made once

  // The flattened program runs once its two bit leaves are placed: cat in
  // documents 0 and 1, dog in 1 and 2; only document 1 has both.
  std::vector<uint8_t> block(p->flat, p->flat + p->flat_size);
  for (int leaf = 0; leaf < 2; leaf++) {
    const auto at = static_cast<uint32_t>(block.size());
    std::memcpy(&block[kProgHeaderBytes + 4 * static_cast<size_t>(leaf)], &at, 4);
    block.push_back(leaf == 0 ? 0x03 : 0x06);
  }
  std::vector<uint8_t> out(3, 0xEE);
  ASSERT_EQ(TopicProgramRun(block.data(), block.size(), out.data(), out.size(), nullptr, 0, 3, 0), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 100, 0}));
  AccessFree(gsv, object);
}

TEST_F(AccessTest, WeightsNotLinksAndEmptyCombiners) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
  };
  // Or(cat at 40, Not dog, And(empty Or, empty Or)).
  const TpcNodeId top = New("top", kOpRowOr);
  Link(top, Word("cat"), 40);
  Link(top, Word("dog"), 127, 1);
  const TpcNodeId hollow = New(nullptr, kOpRowAnd);
  Link(hollow, New(nullptr, kOpRowOr));
  Link(hollow, New(nullptr, kOpRowOr));
  Link(top, hollow);
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, top, nullptr), 0);
  // 40 is 13107 + 0; a Not link pushes with 1.0, then negates with its weight.
  EXPECT_EQ(Code(object), (std::vector<uint16_t>{13, 0, 13107, 13, 1, W, 1, W, 6, 2, W, 0}));
  AccessFree(gsv, object);

  // A combiner of empty combiners costs nothing and emits nothing.
  AccessObject* empty = nullptr;
  ASSERT_EQ(AccessNew(gsv, &empty, hollow, nullptr), 0);
  EXPECT_EQ(Code(empty), (std::vector<uint16_t>{0}));
  EXPECT_EQ(static_cast<CombProgram*>(empty->data)->simple_count, 0);
  AccessFree(gsv, empty);
}

TEST_F(AccessTest, StampedTopicsAreLeavesAndModeTwoWritesOutputs) {
  // A stamped combiner below the root is a score-byte leaf of its own.
  const TpcNodeId top = New("top", kOpRowAccrue);
  const TpcNodeId stamped = New("stamped", kOpRowOr);
  Link(stamped, Word("cat"));
  ASSERT_EQ(TpcNodeSet(gsv, stamped, kTpcSerial, 7), 0);
  Link(top, stamped);
  Link(top, Word("dog"), 60);
  CombArgs args{2, 0, nullptr, 0};
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, top, &args), 0);
  // Mode 2: the root's instruction becomes 17 and its count is learnt.
  EXPECT_EQ(Code(object), (std::vector<uint16_t>{14, 0, H, 13, 0, 19661, 17, 2, W, 0}));
  const auto* p = static_cast<const CombProgram*>(object->data);
  EXPECT_EQ(p->expected, 2);
  EXPECT_EQ(p->nary_count, 1);
  EXPECT_EQ(p->nary[0]->node, stamped);
  AccessFree(gsv, object);
}

TEST_F(AccessTest, ProximityItemCounts) {
  const TpcNodeId phrase = New(nullptr, kOpRowPhrase);
  for (const char* w : {"big", "red", "dog"}) Link(phrase, Word(w));
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, phrase, nullptr), 0);
  const auto* t = static_cast<const ProxTable*>(object->data);
  ASSERT_EQ(t->items_used, 5);  // the reserved item, the phrase, three words
  EXPECT_EQ(t->items[1].op, kOpRowPhrase);
  EXPECT_EQ(t->items[1].count, 3);
  EXPECT_EQ(t->items[1].child, 2);
  EXPECT_EQ(t->items[2].next, 3);
  EXPECT_EQ(t->items[3].next, 4);
  EXPECT_EQ(std::string(t->pool + t->texts[-t->items[4].child].offset), "dog");
  AccessFree(gsv, object);

  // Any of phrases of two and three words counts the longer.
  const TpcNodeId any = New("either", kOpRowAny);
  const TpcNodeId two = New(nullptr, kOpRowPhrase);
  Link(two, Word("big"));
  Link(two, Word("cat"));
  Link(any, two);
  Link(any, phrase);
  ASSERT_EQ(AccessNew(gsv, &object, any, nullptr), 0);
  t = static_cast<const ProxTable*>(object->data);
  EXPECT_EQ(t->items[1].count, 3);
  // "big" is entered in the pool once.
  int bigs = 0;
  for (int32_t i = 1; i < t->texts_used; i++) bigs += std::strcmp(t->pool + t->texts[i].offset, "big") == 0;
  EXPECT_EQ(bigs, 1);
  AccessFree(gsv, object);
}

TEST_F(AccessTest, NearKeepsItsDistanceAndInLeadsWithItsZones) {
  const TpcNodeId near = New(nullptr, kOpRowNear);
  ASSERT_EQ(TpcNodeSetOp(gsv, near, 2, 0, 5, 0), 0);
  Link(near, Word("cat"));
  Link(near, Word("dog"));
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, near, nullptr), 0);
  auto* t = static_cast<const ProxTable*>(object->data);
  EXPECT_EQ(t->items[1].op, kOpRowNear);
  EXPECT_EQ(t->items[1].count, 5);
  AccessFree(gsv, object);

  const char* zones[] = {"title", "body"};
  TpcNodeId in = 0;
  ASSERT_EQ(TpcListNodeNew(gsv, kb, &in, nullptr, kOpRowIn, zones, 2), 0);
  Link(in, Word("cat"));
  ASSERT_EQ(AccessNew(gsv, &object, in, nullptr), 0);
  t = static_cast<const ProxTable*>(object->data);
  ASSERT_EQ(t->items_used, 4);  // reserved, In, its zones, the word
  EXPECT_EQ(t->items[1].child, 2);
  ASSERT_LT(t->items[2].child, 0);
  EXPECT_STREQ(t->pool + t->texts[-t->items[2].child].offset, "{title,body}");
  EXPECT_EQ(t->items[2].next, 3);
  AccessFree(gsv, object);
}

TEST_F(AccessTest, RelationalBlocksAndRefusals) {
  TpcNodeId rel = 0;
  ASSERT_EQ(TpcRelNodeNew(gsv, kb, &rel, nullptr, "title", kOpRowEqual, "moby dick"), 0);
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, rel, nullptr), 0);
  EXPECT_STREQ(RelField(object), "title");
  EXPECT_STREQ(RelValue(object), "moby dick");
  AccessFree(gsv, object);

  // A field name over the block is refused, and so is a special operator.
  const std::string long_field(200, 'f');
  TpcNodeId wide = 0;
  ASSERT_EQ(TpcRelNodeNew(gsv, kb, &wide, nullptr, long_field.c_str(), kOpRowEqual, "x"), 0);
  AccessObject* untouched = reinterpret_cast<AccessObject*>(0x1);
  EXPECT_EQ(AccessNew(gsv, &untouched, wide, nullptr), -2);
  const TpcNodeId special = Word("plain");
  ASSERT_EQ(TpcNodeSet(gsv, special, kTpcOperator, kOpRowTopic), 0);
  EXPECT_EQ(AccessNew(gsv, &untouched, special, nullptr), -2);
  EXPECT_EQ(untouched, reinterpret_cast<AccessObject*>(0x1));
}

TEST_F(AccessTest, ThesaurusStampSetsAttributeFour) {
  const TpcNodeId leaf = Word("cat");
  struct Case {
    int16_t before;
    int use_stamp;
    int32_t stamp;  // -1: the thesaurus has none
    int16_t after;
  } cases[] = {
      {0, 0, 0x12345, 0x4000},    // use stamp 0
      {-5, 0, 0x12345, -0x4000},  // the sign survives
      {0, 1, 0x12345, 0x091A},    // bits 5 to 18
      {0, 1, 0x1F, 1},            // 0 becomes 1
      {0, 1, -1, 0x4000},         // no stamp
  };
  static int32_t stamp = 0;
  AccessNodeOps ops = *AccessNodeOpsGet();
  ops.thesaurus_stamp = [](Gsv*, int) { return stamp; };
  AccessSetNodeOps(&ops);
  for (const Case& c : cases) {
    stamp = c.stamp;
    ASSERT_EQ(TpcNodeSet(gsv, leaf, kTpcRevision, c.before), 0);
    EXPECT_EQ(DescSetWeight(gsv, leaf, 21, c.use_stamp), 0);
    EXPECT_EQ(static_cast<int16_t>(TpcNodeGet(gsv, leaf, kTpcRevision)), c.after)
        << c.before << " " << c.stamp;
  }
  // Already set: nothing is touched.
  const TpcNodeId parent = New("above", kOpRowOr);
  Link(parent, leaf);
  const int32_t above = TpcNodeGet(gsv, parent, kTpcRevision);
  stamp = -1;
  ASSERT_EQ(TpcNodeSet(gsv, leaf, kTpcRevision, 0x4000), 0);
  EXPECT_EQ(DescSetWeight(gsv, leaf, 21, 0), 0);
  EXPECT_EQ(TpcNodeGet(gsv, parent, kTpcRevision), above);
  AccessQueryInstall();
}

// Two topics link to one stamped topic: it is collected once.
TEST_F(AccessTest, TopicBatchCollectsASharedTopicOnce) {
  const TpcNodeId t = New("t", kOpRowAnd);
  Link(t, Word("cat"));
  Link(t, Word("dog"));
  const TpcNodeId s = New("s", kOpRowOr);
  Link(s, Word("fish"));
  for (TpcNodeId n : {t, s}) ASSERT_EQ(TpcNodeSet(gsv, n, kTpcSerial, 3), 0);
  const TpcNodeId r1 = New("r1", kOpRowOr);
  const TpcNodeId r2 = New("r2", kOpRowOr);
  const TpcNodeId between = New(nullptr, kOpRowAccrue);
  Link(r1, between);
  Link(between, t);
  Link(r1, t);
  Link(r2, t);
  TopicBatchOwner owner{kb, nullptr, 0, nullptr};
  ASSERT_EQ(TopicBatchNew(gsv, &owner), 0);
  ASSERT_NE(owner.batch, nullptr);
  EXPECT_EQ(owner.batch->node_count, 4);  // the named nodes: words name none
  ASSERT_EQ(owner.batch->count, 2);
  EXPECT_EQ(owner.batch->topics[0], t);
  EXPECT_EQ(owner.batch->topics[1], s);
  EXPECT_EQ(owner.batch->access[0]->node, t);
  EXPECT_EQ(owner.batch->access[0]->stamp, 3);
  EXPECT_EQ(g_words_made, 3);
  // Stamping needs the evaluation layer's partition readers.
  EXPECT_EQ(TopicBatchStamp(gsv, &owner), -2);
  EXPECT_EQ(TopicBatchFree(gsv, &owner), 0);
  EXPECT_EQ(owner.batch, nullptr);
  EXPECT_EQ(TopicBatchFree(gsv, &owner), 0);
}

TEST_F(AccessTest, NamedDescriptorsOpenAndFreeTheirAccessObjects) {
  const TpcNodeId topic = New("pets", kOpRowOr);
  Link(topic, Word("cat"));
  ASSERT_EQ(DlfdInit(gsv), 0);
  KbSetClass(gsv, kKbClassUser, kb);  // names are looked up in the default knowledge base
  DlfdCreate block{};
  block.kind = 3;
  block.table = "pets";
  char name[8] = "$pets";
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  void* access = nullptr;
  ASSERT_EQ(DlfdInfo(gsv, "$pets", kDlfdInfoAccess, &access), 0);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(static_cast<AccessObject*>(access)->node, topic);
  EXPECT_EQ(g_words_made, 1);
  EXPECT_EQ(DlfdRelease(gsv, "$pets"), 0);
  EXPECT_EQ(g_words_freed, 1);
  // A name that names no topic makes no descriptor.
  block.table = "nothing";
  char other[8] = "$none";
  EXPECT_EQ(DlfdNew(gsv, other, &block), -2);
  EXPECT_EQ(DlfdFind(gsv, "$none", 0), nullptr);
  KbSetClass(gsv, kKbClassUser, nullptr);
}

}  // namespace
