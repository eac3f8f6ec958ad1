// Partition evaluation over partitions built by bulk adds: topic indexes
// (every stamped topic of the session's system topic set is stored per
// partition, read back in place of evaluating it, and never read once the
// topic set has changed), named sets, sort keys of result lists, the
// definition query and partition number maps.
#include "fulltext/collection/topic_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/provider/eval_test_util.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/query/access_query.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"

namespace {

const char* const kWords[] = {"apple", "banana", "cherry", "delta", "echo", "golf"};

class PartitionTest : public ServicedWorkTest {
 protected:
  void SetUp() override {
    ServicedWorkTest::SetUp();
    ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr), 0);
    ASSERT_EQ(KbRegistryInit(gsv), 0);
    std::filesystem::create_directories(Path("sets"));
    ASSERT_EQ(TpcSetNew(gsv, &kb, Path("sets/00000001.std").c_str(),
                        kKbSystemClass | kKbCreate | kKbReadWrite | 0x80, 1),
              0);
    KbSetClass(gsv, kKbClassSystem, kb);
    set_path = Path("sets");
    State()->system_path = set_path.c_str();
    Stamps(5, 1);
    AccessQueryInstall();
    PartSetOf(gsv)->topic_flags = kPartTopicFlags;
  }
  void TearDown() override {
    KbSetClass(gsv, kKbClassSystem, nullptr);
    if (kb != nullptr) TpcSetClose(gsv, kb);
    State()->system_path = nullptr;
    RestoreEngineServices(previous_services);
    WorkTest::TearDown();
  }
  KbTopicState* State() { return &KbRegistryGet(gsv, false)->topic_state; }
  void Stamps(uint32_t major, uint32_t minor) {
    State()->stamps[0][0] = major;
    State()->stamps[0][1] = minor;
  }

  TpcNodeId Node(OpCode op, const char* word = nullptr) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, word, op), 0);
    return n;
  }
  TpcNodeId Topic(OpCode op, std::initializer_list<const char*> words, int stamp) {
    const TpcNodeId n = Node(op, ("t" + std::to_string(stamp)).c_str());  // topics are named
    for (const char* w : words) {
      TpcLinkId l = 0;
      TpcLinkWeightRecord weight{0, 127, 0};
      EXPECT_EQ(TpcLinkAdd(gsv, &l, n, Node(kOpRowWord, w), -1, &weight), 0);
    }
    EXPECT_EQ(TpcNodeSet(gsv, n, 3, stamp), 0);
    return n;
  }

  // One partition of generated documents.
  Part* Build(int documents) {
    std::mt19937 rng(5);
    std::string list;
    for (int i = 0; i < documents; i++) {
      std::string text;
      for (int w = 0, n = 2 + static_cast<int>(rng() % 12); w < n; w++)
        text += std::string(kWords[rng() % 6]) + " ";
      const std::string doc = "c/in/d" + std::to_string(i) + ".txt";
      WriteFile(doc, text);
      list += "SrkQgwKey: " + Path(doc) + "\n<<EOD>>\n";
    }
    WriteFile("c/in/all.blk", list);
    EXPECT_EQ(Submit(kReqBulkAdd, {"in/all.blk"}, 0, 0, 1), 0);
    for (int i = 0, r; i < 200 && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
    }
    EXPECT_EQ(PddRefresh(c), 0);
    PddEntry* e = PddEntries(c);
    EXPECT_NE(e, nullptr);
    if (e == nullptr || PddEntryOpen(c, e) != 0) return nullptr;
    return e->part;
  }

  // The topic's bits over the partition; `cached` lets the evaluation read
  // the partition's topic index.
  std::vector<uint8_t> Eval(Part* part, TpcNodeId node, bool cached, int kind = kEvalBits) {
    AccessObject* object = nullptr;
    EXPECT_EQ(AccessNew(gsv, &object, node, nullptr), 0);
    if (object == nullptr) return {};
    if (!cached) object->stamp = 0;
    std::vector<uint8_t> vector = EvalOverPartition(gsv, part, object, kind);
    AccessFree(gsv, object);
    return vector;
  }

  // Row `slot` of a topic index as bits over `count` documents.
  std::vector<uint8_t> Row(SdbTable* t, int32_t slot, uint16_t count) {
    std::vector<uint8_t> bits((count + 7) / 8, 0);
    int32_t flag = 0;
    EXPECT_EQ(SdbFieldReadInt(gsv, t, SdbFieldFind(gsv, t, "FLAG"), slot, &flag), 0);
    if (flag == kTopicRowEmpty) return bits;
    const int f = SdbFieldFind(gsv, t, "TINV");
    std::vector<uint8_t> run(static_cast<size_t>(SdbFieldSize(gsv, t, f, slot)));
    EXPECT_EQ(SdbFieldRead(gsv, t, f, slot, run.data(), static_cast<int32_t>(run.size())), 0);
    const int32_t lead = flag & 0x7FFF;
    for (size_t i = 0; i < run.size(); i++) {
      const size_t doc = (flag & kTopicRowBytes) ? lead + i : 0;
      if (flag & kTopicRowBytes) {
        if (run[i] != 0) bits[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
      } else {
        bits[static_cast<size_t>(lead) + i] = run[i];
      }
    }
    return bits;
  }

  std::string set_path;
  Kb* kb = nullptr;
};

using TopicIndexTest = PartitionTest;

// A partition built with a topic set stores every stamped topic; the rows
// equal the direct evaluation, and a search reads them back.
TEST_F(TopicIndexTest, NewPartitionsStoreTheirTopicsAndReadThemBack) {
  const struct {
    OpCode op;
    std::initializer_list<const char*> words;
    int stamp;
  } topics[] = {{kOpRowAnd, {"banana", "cherry"}, 1},
                {kOpRowPhrase, {"apple", "banana"}, 2},
                {kOpRowOr, {"delta", "zulu"}, 3},
                {kOpRowAnd, {"zulu", "apple"}, 4},
                {kOpRowNear, {"echo", "golf"}, 6}};
  std::vector<TpcNodeId> nodes;
  for (const auto& t : topics) nodes.push_back(Topic(t.op, t.words, t.stamp));
  Part* part = Build(300);
  ASSERT_NE(part, nullptr);

  char path[kPathMax];
  ASSERT_NE(TopicIndexPath(c, kTopicsSystem, nullptr, part->name, path, 0), nullptr);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  void* cursor = nullptr;
  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  ASSERT_EQ(PartValidate(gsv, reader, kValidateSystemTopics, &cursor), 0);
  PartReaderFree(gsv, reader, 0);
  SdbTable* sid = part->system_topics;
  ASSERT_NE(sid, nullptr);
  EXPECT_EQ(TopStampCheck(gsv, sid, 0, kTopicsSystem, 0), 0);
  for (size_t i = 0; i < nodes.size(); i++) {
    const std::vector<uint8_t> direct = Eval(part, nodes[i], false);
    EXPECT_EQ(Row(sid, topics[i].stamp, part->count), direct) << i;
    EXPECT_EQ(Eval(part, nodes[i], true), direct) << i;
  }
  int32_t flag = 0;
  ASSERT_EQ(SdbFieldReadInt(gsv, sid, SdbFieldFind(gsv, sid, "FLAG"), 4, &flag), 0);
  EXPECT_EQ(flag, kTopicRowEmpty);  // zulu is in no document

  // The stored row is what a search reads: a row changed in place shows.
  const std::vector<uint8_t> all((part->count + 7) / 8, 0xFF);
  const int f_tinv = SdbFieldFind(gsv, sid, "TINV");
  ASSERT_EQ(SdbFieldWriteInt(gsv, sid, SdbFieldFind(gsv, sid, "FLAG"), 1, 0), 0);
  ASSERT_EQ(SdbFieldWrite(gsv, sid, f_tinv, 1, all.data(), static_cast<int32_t>(all.size())), 0);
  std::vector<uint8_t> masked = all;
  if (part->count % 8 != 0) masked.back() = static_cast<uint8_t>((1u << (part->count % 8)) - 1);
  EXPECT_EQ(Eval(part, nodes[0], true), masked);
}

// A change of the topic set makes the index stale: it is not opened (the
// search evaluates the topics again) until the partition's index is built
// anew for the new stamps.
TEST_F(TopicIndexTest, AStaleIndexIsNeverRead) {
  const TpcNodeId both = Topic(kOpRowAnd, {"apple", "golf"}, 1);
  Part* part = Build(120);
  ASSERT_NE(part, nullptr);
  const std::vector<uint8_t> truth = Eval(part, both, false);
  ASSERT_EQ(Eval(part, both, true), truth);
  SdbTable* sid = part->system_topics;
  ASSERT_NE(sid, nullptr);
  // A wrong result under the current stamps would be read...
  const std::vector<uint8_t> wrong((part->count + 7) / 8, 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, sid, SdbFieldFind(gsv, sid, "FLAG"), 1, kTopicRowEmpty), 0);
  ASSERT_EQ(Eval(part, both, true), wrong);
  // ...but not once the topic set has a new major stamp.
  PartTablesClose(gsv, part);
  Stamps(6, 1);
  EXPECT_EQ(PartTablesLoad(gsv, part, 6, kPartTopicFlags), kMsgPartTopics);
  EXPECT_EQ(part->system_topics, nullptr);
  EXPECT_EQ(part->state, kPartReady);
  char path[kPathMax];
  ASSERT_NE(TopicIndexPath(c, kTopicsSystem, nullptr, part->name, path, 0), nullptr);
  SdbTable* stale = nullptr;
  ASSERT_EQ(SdbOpen(gsv, &stale, path, 0), 0);
  EXPECT_EQ(TopStampCheck(gsv, stale, 0, kTopicsSystem, 0), 2);
  SdbClose(gsv, stale);
  EXPECT_EQ(Eval(part, both, true), truth);
  // A minor change alone keeps the index.
  Stamps(5, 2);
  PartTablesClose(gsv, part);
  EXPECT_EQ(PartTablesLoad(gsv, part, 6, kPartTopicFlags), 0);
  EXPECT_NE(part->system_topics, nullptr);
  // Rebuilt for the new stamps, it is read again and right.
  Stamps(6, 1);
  PartTablesClose(gsv, part);
  ASSERT_EQ(PartTopicIndexOpen(c, part->number), 0);
  EXPECT_EQ(PartTablesLoad(gsv, part, 6, kPartTopicFlags), 0);
  ASSERT_NE(part->system_topics, nullptr);
  EXPECT_EQ(Row(part->system_topics, 1, part->count), truth);
  EXPECT_EQ(Eval(part, both, true), truth);
}

// The user topic index is made when missing, except for partitions whose
// names begin with an underscore.
TEST_F(TopicIndexTest, UnderscorePartitionsGetNoUserIndex) {
  Kb* user = nullptr;
  ASSERT_EQ(TpcSetNew(gsv, &user, Path("u.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 1),
            0);
  KbSetClass(gsv, kKbClassUser, user);
  const std::string user_path = Path("u.utd");
  State()->user_path = user_path.c_str();
  Part* part = Build(10);
  ASSERT_NE(part, nullptr);
  for (const std::string name : {"_work", "p1"}) {
    Part p = *part;
    p.name = const_cast<char*>(name.c_str());
    p.system_topics = p.user_topics = nullptr;
    EXPECT_EQ(PartTopicsLoad(gsv, &p, kTopicsUserCreate, 77), name == "p1" ? 1 : 0) << name;
    char path[kPathMax];
    ASSERT_NE(TopicIndexPath(c, kTopicsUser, user_path.c_str(), name.c_str(), path, 0), nullptr);
    EXPECT_EQ(std::filesystem::exists(path), name == "p1") << name;
    if (p.user_topics != nullptr) {
      EXPECT_EQ(TopStampCheck(gsv, p.user_topics, 77, kTopicsUser, 0), 0);
      SdbClose(gsv, p.user_topics);
    }
  }
  State()->user_path = nullptr;
  KbSetClass(gsv, kKbClassUser, nullptr);
  TpcSetClose(gsv, user);
}

// Named sets: a stored byte or bit set over the partition's document
// numbers, or the evaluation of the descriptor's topic; field tests compare
// their values, and one document's value is read alone.
TEST_F(PartitionTest, NamedSetsGiveStoredOrEvaluatedValues) {
  Part* part = Build(60);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->base, 0u);
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 8;
  char bytes[8] = "$bytes";
  ASSERT_EQ(DlfdNew(gsv, bytes, &block), 0);
  Dlfd* d = DlfdFind(gsv, "$bytes", 1);
  ASSERT_EQ(DlfdAddKey(gsv, d, part->base + 1, 40), 0);
  ASSERT_EQ(DlfdAddKey(gsv, d, part->base + 3, 90), 0);
  ASSERT_EQ(DlfdAddKey(gsv, d, part->base + part->count, 70), 0);  // the next partition's
  block.set_type1 = 1;
  char bits[8] = "$bits";
  ASSERT_EQ(DlfdNew(gsv, bits, &block), 0);
  ASSERT_EQ(DlfdAddKey(gsv, DlfdFind(gsv, "$bits", 1), part->base + 2, 1), 0);
  const TpcNodeId apple = Node(kOpRowWord, "apple");
  block = DlfdCreate{};
  block.kind = 3;
  AccessObject* object = nullptr;
  ASSERT_EQ(AccessNew(gsv, &object, apple, nullptr), 0);
  block.access = object;
  char query[8] = "$query";
  ASSERT_EQ(DlfdNew(gsv, query, &block), 0);

  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  auto named = [&](const char* name, int kind, const uint8_t* candidates = nullptr) {
    std::vector<uint8_t> v(kind == kEvalBits ? (part->count + 7) / 8 : part->count, 0xEE);
    EvalContext ctx{};
    ctx.reader = reader;
    ctx.vector = v.data();
    ctx.kind = kind;
    ctx.candidates = candidates;
    EXPECT_EQ(EvalNamedSet(gsv, 0, name, &ctx), 0) << name;
    return v;
  };
  std::vector<uint8_t> want(part->count, 0);
  want[1] = 40;
  want[3] = 90;
  EXPECT_EQ(named("$bytes", kEvalBytes), want);
  std::vector<uint8_t> want_bits((part->count + 7) / 8, 0);
  want_bits[0] = 0x0A;
  EXPECT_EQ(named("$bytes", kEvalBits), want_bits);
  std::vector<uint8_t> only_third((part->count + 7) / 8, 0);
  only_third[0] = 0x08;
  std::vector<uint8_t> want_third(part->count, 0);
  want_third[3] = 90;
  EXPECT_EQ(named("$bytes", kEvalBytes, only_third.data()), want_third);
  std::vector<uint8_t> want_member(part->count, 0);
  want_member[2] = 100;
  EXPECT_EQ(named("$bits", kEvalBytes), want_member);
  EXPECT_EQ(named("$query", kEvalBytes), Eval(part, apple, false, kEvalBytes));
  std::vector<uint8_t> v(part->count);
  EvalContext missing{};
  missing.reader = reader;
  missing.vector = v.data();
  missing.kind = kEvalBytes;
  EXPECT_EQ(EvalNamedSet(gsv, 0, "$none", &missing), -2);
  PartReaderFree(gsv, reader, 0);

  // Field tests on a descriptor compare its values.
  const struct {
    const char* field;
    int op;
    const char* value;
    std::vector<int> docs;
  } tests[] = {{"$bytes", kOpCmpGreater, "50", {3}},
               {"$bytes", kOpCmpGreaterEqual, "40", {1, 3}},
               {"$bits", kOpCmpEqual, "100", {2}}};
  for (const auto& t : tests) {
    TpcNodeId rel = 0;
    ASSERT_EQ(TpcRelNodeNew(gsv, kb, &rel, nullptr, t.field, t.op, t.value), 0);
    std::vector<uint8_t> expected((part->count + 7) / 8, 0);
    for (int doc : t.docs) expected[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
    EXPECT_EQ(Eval(part, rel, false), expected) << t.field << " " << t.value;
  }
  int32_t value = -1;
  EXPECT_EQ(EvalNamedDoc(gsv, "$bytes", part->base + 3, &value), 0);
  EXPECT_EQ(value, 90);
  const std::vector<uint8_t> scores = Eval(part, apple, false, kEvalBytes);
  for (uint16_t row : {0, 5, 17}) {
    EXPECT_EQ(EvalNamedDoc(gsv, "$query", part->base + row, &value), 0);
    EXPECT_EQ(value, scores[row]) << row;
  }
  EXPECT_EQ(EvalNamedDoc(gsv, "$none", part->base, &value), -2);
  for (const char* name : {"$bytes", "$bits", "$query"}) EXPECT_EQ(DlfdRelease(gsv, name), 0);
}

// Sort keys over a small document table: numbers by their sign, texts
// through the session's compare, later keys only among documents the
// earlier ones left equal; a missing or constant field leaves the order.
TEST_F(PartitionTest, ResultListsSortByTheirKeys) {
  WriteFile("keys.dsc",
            "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: S 4 SIGNED-INTEGER\n"
            "  fixwidth: U 4 UNSIGNED-INTEGER\n  varwidth: T tt\n  constant: K TEXT same\n }\n}\n$$\n");
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("keys").c_str(), 0, kSdbUpdate, Path("keys.dsc").c_str()), 0);
  const int32_t s_values[] = {3, -5, 3, 0, -5, 7};
  const uint32_t u_values[] = {1, 0xFFFFFFF0u, 2, 1, 9, 1};
  const char* t_values[] = {"pear", "apple", "apple", "fig", "pear", "fig"};
  for (int32_t r = 0; r < 6; r++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "S"), r, s_values[r]), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "U"), r, static_cast<int32_t>(u_values[r])), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "T"), r, t_values[r]), 0);
  }
  Part fake{};
  fake.count = 6;
  fake.docs = t;
  fake.base = 500;
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 8;
  char name[8] = "$rank";
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  for (uint32_t r = 0; r < 6; r++)
    ASSERT_EQ(DlfdAddKey(gsv, DlfdFind(gsv, "$rank", 1), 500 + r, r % 2 ? 50 : 10), 0);
  const std::string label = RetLabel(gsv, 2);
  const uint8_t relevance[] = {20, 80, 20, 0, 80, 20};  // row 3 is below the threshold
  const struct {
    const char* name;
    std::vector<ResultListKey> keys;
    int ties;
    std::vector<uint16_t> rows;
  } cases[] = {
      {"relevance", {}, 0, {1, 4, 0, 2, 5}},
      {"relevance, ties reversed", {}, 1, {4, 1, 5, 2, 0}},
      {"signed", {{"S", 0, nullptr}}, 0, {1, 4, 0, 2, 5}},
      {"unsigned descending", {{"U", 1, nullptr}}, 0, {1, 4, 2, 0, 5}},
      {"text, then signed descending", {{"T", 0, nullptr}, {"S", 1, nullptr}}, 0, {2, 1, 5, 0, 4}},
      {"constant, then signed", {{"K", 0, nullptr}, {"S", 0, nullptr}}, 0, {1, 4, 0, 2, 5}},
      {"missing, then unsigned", {{"NOSUCH", 0, nullptr}, {"U", 0, nullptr}}, 0, {0, 5, 2, 4, 1}},
      {"document order descending", {{label.c_str(), 1, nullptr}}, 0, {5, 4, 2, 1, 0}},
      {"descriptor, then relevance", {{"$rank", 1, nullptr}, {"", 1, nullptr}}, 0, {1, 5, 4, 0, 2}},
  };
  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, &fake, 0, 0), 0);
  for (const auto& c : cases) {
    ResultListRequest request{};
    request.values = relevance;
    request.kind = kEvalBytes;
    request.descending = 1;
    request.ties = c.ties;
    request.keys = c.keys.data();
    request.key_count = static_cast<int32_t>(c.keys.size());
    ASSERT_EQ(ResultListBuild(gsv, &request, reader), 0) << c.name;
    EXPECT_EQ(std::vector<uint16_t>(request.rows, request.rows + request.count), c.rows) << c.name;
    ResultListFree(gsv, &request);
  }
  PartReaderFree(gsv, reader, 0);
  EXPECT_EQ(DlfdRelease(gsv, "$rank"), 0);
  SdbClose(gsv, t);
}

// Query 10 asks whether a node's definition must be evaluated: only in a
// knowledge base that keeps definitions, for field tests and definitions
// that cannot be read.
TEST_F(PartitionTest, DefinitionQueryAndPartitionNumberMaps) {
  const TpcNodeId word = Node(kOpRowWord, "apple");
  TpcNodeId rel = 0;
  ASSERT_EQ(TpcRelNodeNew(gsv, kb, &rel, nullptr, "S", kOpCmpEqual, "1"), 0);
  int32_t result = -1;
  EXPECT_EQ(KbDefinitionQuery(gsv, kb, rel, kKbQueryDefinition, &result), 0);
  EXPECT_EQ(result, 0);  // the knowledge base keeps no definitions
  kb->flags |= kKbFlagDefinitions;
  const struct {
    uint32_t node;
    int query;
    int status;
    int32_t result;
  } cases[] = {{word, kKbQueryDefinition, 0, 0},
               {rel, kKbQueryDefinition, 0, 1},
               {kb->slot.handle_base + 0xFFFFF, kKbQueryDefinition, 0, 1},
               {word, 9, -2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(KbDefinitionQuery(gsv, kb, c.node, c.query, &result), c.status) << c.node;
    EXPECT_EQ(result, c.result) << c.node;
  }
  kb->flags &= ~kKbFlagDefinitions;

  // A number's offset in its range plus the range's value.
  Nmap* map = nullptr;
  ASSERT_EQ(PidxMapNew(gsv, &map), 0);
  ASSERT_EQ(PidxMapSet(gsv, map, 100, 10, 5000), 0);
  ASSERT_EQ(PidxMapAdd(gsv, map, 200, 5, 7000), 0);
  EXPECT_EQ(PidxOffset(gsv, map, 103), 5003);
  EXPECT_EQ(PidxOffset(gsv, map, 204), 7004);
  EXPECT_EQ(PidxOffset(gsv, map, 110), -1);
  EXPECT_EQ(PidxOffset(gsv, map, 99), -1);
  ASSERT_EQ(PidxMapSet(gsv, map, 100, 10, 6000), 0);  // the range's value replaced
  EXPECT_EQ(PidxOffset(gsv, map, 109), 6009);
  EXPECT_EQ(PidxMapAdd(gsv, map, 1, 0, 1), -2);
  PidxMapFree(gsv, map);
}

}  // namespace
