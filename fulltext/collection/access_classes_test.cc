// The access classes over topic trees held in memory: trees deeper than any
// call stack, loops a knowledge base should never hold, and the results a
// program leaves for the topic's nodes.
#include "fulltext/collection/access_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/collection/testing/topic_graph.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/topic_batch.h"

namespace {

constexpr uint32_t kAnd = 8, kOr = 6, kAccrue = 5, kPhrase = 14, kWord = 18;

class GraphTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    AccessClassesInstall();
  }
  void TearDown() override {
    if (installed) graph.Uninstall();
    FioTask::TearDown();
  }
  void Install() {
    graph.Install();
    installed = true;
  }
  TopicGraph graph;
  bool installed = false;
};

TEST_F(GraphTest, DeepTreesCompileOrFailWithoutRecursion) {
  constexpr int kLevels = 100000;
  // And over And ... over a word: far too long a program.
  uint32_t top = graph.Add(kAnd), at = top;
  for (int i = 1; i < kLevels; i++) {
    const uint32_t next = graph.Add(kAnd);
    graph.Connect(at, next);
    at = next;
  }
  graph.Connect(at, graph.Add(kWord, "deep"));
  const uint32_t bottom = at;
  // Or over Or ... over nothing: costs nothing at all.
  uint32_t hollow = graph.Add(kOr);
  at = hollow;
  for (int i = 1; i < kLevels; i++) {
    const uint32_t next = graph.Add(kOr);
    graph.Connect(at, next);
    at = next;
  }
  // Phrase over Phrase ... over a word.
  uint32_t phrase = graph.Add(kPhrase);
  at = phrase;
  for (int i = 1; i < kLevels; i++) {
    const uint32_t next = graph.Add(kPhrase);
    graph.Connect(at, next);
    at = next;
  }
  graph.Connect(at, graph.Add(kWord, "deep"));
  Install();

  AccessObject* object = nullptr;
  msgs.clear();
  EXPECT_EQ(AccessNew(gsv, &object, top, nullptr), -2);
  EXPECT_EQ(object, nullptr);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().number, kMsgCombTooLong);
  ASSERT_EQ(AccessNew(gsv, &object, hollow, nullptr), 0);
  const auto* p = static_cast<const CombProgram*>(object->data);
  EXPECT_EQ(std::vector<uint16_t>(p->code, p->code + p->length), std::vector<uint16_t>{0});
  AccessFree(gsv, object);
  EXPECT_EQ(AccessNew(gsv, &object, phrase, nullptr), -2);
  EXPECT_EQ(graph.words_made, graph.words_freed);

  // A batch walks the same chain down to its one stamped topic.
  graph.nodes[top].name = "top";
  graph.nodes[bottom].stamp = 1;
  graph.nodes[bottom].op = kOr;
  TopicBatchOwner owner{nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(TopicBatchNew(gsv, &owner), 0);
  ASSERT_EQ(owner.batch->count, 1);
  EXPECT_EQ(owner.batch->topics[0], bottom);
  TopicBatchFree(gsv, &owner);
}

TEST_F(GraphTest, LoopsFailCleanly) {
  const uint32_t a = graph.Add(kOr), b = graph.Add(kAccrue), c = graph.Add(kPhrase);
  graph.Connect(a, graph.Add(kWord, "cat"));
  graph.Connect(a, b);
  graph.Connect(b, a);
  graph.Connect(c, c);
  // A stamped topic is a leaf with an object of its own: one that holds
  // itself, and a chain of stamped topics nested deeper than objects nest.
  const uint32_t self = graph.Add(kOr, "", 1), inner = graph.Add(kAnd, "", 2);
  graph.Connect(self, inner);
  graph.Connect(inner, self);
  const uint32_t chain = graph.Add(kOr, "", 1);
  uint32_t at = chain;
  for (int i = 0; i < 1000; i++) {
    const uint32_t next = graph.Add(kOr, "", 1);
    graph.Connect(at, next);
    at = next;
  }
  graph.Connect(at, graph.Add(kWord, "cat"));
  Install();
  AccessObject* object = nullptr;
  for (uint32_t root : {a, c, self, chain}) {
    EXPECT_EQ(AccessNew(gsv, &object, root, nullptr), -2) << root;
  }
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(graph.words_made, graph.words_freed);
  // Within the nesting bound the chain builds.
  ASSERT_EQ(AccessNew(gsv, &object, chain + 900, nullptr), 0);
  AccessFree(gsv, object);
}

TEST_F(GraphTest, ModeOneStoresEveryCombiner) {
  const uint32_t top = graph.Add(kOr), inner = graph.Add(kAnd);
  graph.Connect(inner, graph.Add(kWord, "cat"));
  graph.Connect(inner, graph.Add(kWord, "dog"));
  graph.Connect(top, inner, 80);
  Install();
  void* codes = nullptr;
  ASSERT_EQ(AccessNodeOpsGet()->array_new(gsv, &codes, nullptr, 2), 0);
  CombArgs args{1, 0, codes, 0};
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, top, &args), 0);
  const auto* p = static_cast<const CombProgram*>(object->data);
  // 80 is 26214; both combiners store into slots with the six-word form.
  EXPECT_EQ(std::vector<uint16_t>(p->code, p->code + p->length),
            (std::vector<uint16_t>{13, 0, 0x8000, 13, 1, 0x8000, 4, 2, 0x8000, 15, 0, 26214, 12, 1, 0x8000,
                                   15, 1, 0x8000, 0}));
  EXPECT_EQ(p->shared, 2);
  // The caller's node codes stay with the caller.
  EXPECT_EQ(AccessNodeOpsGet()->array_get(gsv, codes, inner) & 0xE000, 0xE000);
  AccessFree(gsv, object);
  AccessNodeOpsGet()->array_free(gsv, codes);
}

TEST_F(GraphTest, ResultsStoreMovesOutputsIntoNodeValues) {
  const uint32_t root = graph.Add(kOr), bit = graph.Add(kWord, "cat"), score = graph.Add(kAnd),
                 derived = graph.Add(kAccrue), shared = graph.Add(kAnd);
  graph.Connect(root, bit);
  graph.Connect(root, score);
  graph.Connect(root, derived);
  graph.Connect(score, shared);
  graph.Connect(derived, shared);
  Install();
  const AccessNodeOps* ops = AccessNodeOpsGet();
  void* values = nullptr;
  ASSERT_EQ(ops->array_new(gsv, &values, nullptr, 2), 0);
  // Variables 0 and 1: 0x4000 and 0x8000.
  std::vector<uint8_t> program(kProgHeaderBytes + 4 + 2, 0);
  const uint32_t header[kProgHeaderWords] = {36, 0, 36, 0, 0, 0, 36, 2, 40};
  std::memcpy(program.data(), header, sizeof header);
  const uint16_t vars[2] = {0x4000, 0x8000};
  std::memcpy(program.data() + 36, vars, 4);
  ASSERT_EQ(ops->array_set(gsv, values, derived, 0x6001), 0);
  ASSERT_EQ(ops->array_set(gsv, values, shared, 0x6000), 0);
  // Output: the bit byte, then the score byte after a topic stride of 2.
  const uint8_t output[] = {0x03, 0xFF, 42};
  const uint32_t bits[] = {bit}, scores[] = {score};
  TopicResults r{values, output,         sizeof output,  2,   1, bits, 1, scores,
                 1,      program.data(), program.size(), root};
  ASSERT_EQ(TopicResultsStore(gsv, &r), 0);
  EXPECT_EQ(ops->array_get(gsv, values, bit), 100);
  EXPECT_EQ(ops->array_get(gsv, values, score), 42);
  EXPECT_EQ(ops->array_get(gsv, values, derived), 100);  // 0x8000 / 327, held at 100
  EXPECT_EQ(ops->array_get(gsv, values, shared), 50);    // 0x4000 / 327
  // A variable the program does not have, or an output past the block.
  ASSERT_EQ(ops->array_set(gsv, values, derived, 0x6005), 0);
  EXPECT_EQ(TopicResultsStore(gsv, &r), -2);
  r.output_size = 2;
  EXPECT_EQ(TopicResultsStore(gsv, &r), -2);
  ops->array_free(gsv, values);
}

// Stamping evaluates every topic of the batch into the reader's bit set or
// score bytes by the topic's arity, after the partition's STAMP column has
// grown to the batch's record count; a failing topic does not stop the walk.
TEST_F(GraphTest, BatchStampEvaluatesEveryTopic) {
  SdbInstall();
  WriteFile(
      "srk10.sid",
      "$control: 1\ndescriptor:\n{\n data-table: sid\n {\n  fixwidth: STAMP 4 SIGNED-INTEGER\n }\n}\n$$\n");
  SdbTable* topics = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &topics, Path("p.sid").c_str(), 0, kSdbUpdate, "sid"), 0);
  const uint32_t scored = graph.Add(kOr, "", 1), near = graph.Add(40, "", 2),
                 phrase = graph.Add(kPhrase, "", 3);
  graph.Connect(scored, graph.Add(kWord, "cat"));
  graph.Connect(near, graph.Add(kWord, "dog"));
  graph.Connect(phrase, graph.Add(kWord, "fish"));
  for (uint32_t n : {scored, near, phrase}) graph.nodes[n].name = "t" + std::to_string(n);
  Install();
  struct Reader {
    uint8_t bits[4];
    uint8_t bytes[32];
    std::vector<std::pair<uint32_t, int>> seen;  // node, arity of the target
  };
  static Reader reader;
  reader = Reader{};
  AccessNodeOps ops = *AccessNodeOpsGet();
  ops.reader_new = [](Gsv*, void*, void** out) { return *out = &reader, 0; };
  ops.reader_free = [](Gsv*, void*) {};
  ops.reader_target = [](Gsv*, void*, int arity, size_t* length) {
    *length = arity == 1 ? sizeof reader.bits : sizeof reader.bytes;
    return arity == 1 ? reader.bits : reader.bytes;
  };
  ops.evaluate = [](Gsv*, void*, AccessObject* object, uint8_t* target) {
    reader.seen.push_back({object->node, target == reader.bits ? 1 : 8});
    return object->stamp == 2 ? -2 : 0;
  };
  AccessSetNodeOps(&ops);
  Part part{};
  part.system_topics = topics;
  char path[] = "p";
  part.path = path;
  TopicBatchOwner owner{nullptr, &part, 0, nullptr};
  ASSERT_EQ(TopicBatchNew(gsv, &owner), 0);
  ASSERT_EQ(owner.batch->count, 3);
  EXPECT_EQ(TopicBatchStamp(gsv, &owner), -2);
  EXPECT_EQ(reader.seen, (std::vector<std::pair<uint32_t, int>>{{scored, 8}, {near, 8}, {phrase, 1}}));
  EXPECT_EQ(SdbNumRecords(gsv, topics, SdbFieldFind(gsv, topics, "STAMP")), owner.batch->record_count);
  TopicBatchFree(gsv, &owner);
  EXPECT_EQ(SdbClose(gsv, topics), 0);
}

}  // namespace
