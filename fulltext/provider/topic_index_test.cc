// Topic indexes of partitions built by bulk adds: every stamped topic of the
// session's system topic set is stored per partition, read back in place of
// evaluating it, and never read once the topic set has changed.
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
#include "fulltext/storage/sdb_field.h"

namespace {

const char* const kWords[] = {"apple", "banana", "cherry", "delta", "echo", "golf"};

class TopicIndexTest : public ServicedWorkTest {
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
    ENG_setservices(nullptr);
    WexSetStyleHooks(nullptr);
    PartIndexSetHook(nullptr);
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
      for (int w = 0, n = 2 + static_cast<int>(rng() % 12); w < n; w++) text += std::string(kWords[rng() % 6]) + " ";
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
  std::vector<uint8_t> Eval(Part* part, TpcNodeId node, bool cached) {
    AccessObject* object = nullptr;
    EXPECT_EQ(AccessNew(gsv, &object, node, nullptr), 0);
    if (object == nullptr) return {};
    if (!cached) object->stamp = 0;
    PartReader* reader = nullptr;
    EXPECT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
    std::vector<uint8_t> bits((part->count + 7) / 8, 0xEE);
    EvalContext ctx{};
    ctx.reader = reader;
    ctx.vector = bits.data();
    ctx.kind = kEvalBits;
    EXPECT_EQ(EvalNode(gsv, 0, object, &ctx), 0);
    PartReaderFree(gsv, reader, 0);
    AccessFree(gsv, object);
    return bits;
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
  ASSERT_EQ(TpcSetNew(gsv, &user, Path("u.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 1), 0);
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

}  // namespace
