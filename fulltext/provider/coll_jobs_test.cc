// Collection jobs run end to end: requests submitted to a real collection,
// the service's work steps, partitions on disk read back through the
// partition directory and their word indexes.
#include "fulltext/collection/coll_jobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

struct Progress {
  int status, phase, tenths;
  bool operator==(const Progress& o) const {
    return status == o.status && phase == o.phase && tenths == o.tenths;
  }
};

int Record(void* record, void* context) {
  auto* r = static_cast<CollProgressRecord*>(record);
  if (r->type == kCollRecordProgress) {
    static_cast<std::vector<Progress>*>(context)->push_back({r->status, r->phase, r->progress});
  }
  return 0;
}

struct DeleteCall {
  std::vector<std::string> items;
  int by_id;
};
std::vector<DeleteCall> g_deletes;
int g_delete_fail_at = -1;  // the call that fails

int RecordDelete(Coll*, const char* const* items, int count, int by_id) {
  g_deletes.push_back({std::vector<std::string>(items, items + count), by_id});
  return static_cast<int>(g_deletes.size()) - 1 == g_delete_fail_at ? -2 : 0;
}

class CollJobsTest : public ServicedWorkTest {
 protected:
  void SetUp() override {
    ServicedWorkTest::SetUp();
    g_deletes.clear();
    g_delete_fail_at = -1;
  }
  void TearDown() override {
    ENG_setservices(nullptr);
    WexSetStyleHooks(nullptr);
    PartIndexSetHook(nullptr);
    GatewayStreamInstall(nullptr);
    CollSetDeleteHook(nullptr);
    DiskSetStat(nullptr);
    WorkTest::TearDown();
  }
  // Document i: a few words of its own and some shared ones.
  static std::string Text(int i) {
    return "alpha w" + std::to_string(i) + " beta. gamma x" + std::to_string(i % 7);
  }
  // A bulk file of n documents under c/in; `keyless` records carry no key.
  std::string Bulk(const std::string& name, int n, std::set<int> keyless = {}) {
    std::string text;
    for (int i = 0; i < n; i++) {
      const std::string doc = "c/in/d" + std::to_string(i) + ".txt";
      WriteFile(doc, Text(i));
      if (keyless.count(i)) text += "Title: none\n<<EOD>>\n";
      else text += "SrkQgwKey: " + Path(doc) + "\n<<EOD>>\n";
    }
    WriteFile("c/in/" + name, text);
    return "in/" + name;
  }
  // Runs work steps until the queue is empty (at most `limit`).
  int Drain(int limit = 20) {
    int steps = 0;
    for (int i = 0, r; i < 3 * limit && steps < limit && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
      steps += r == 1;
    }
    return steps;
  }
  std::vector<PddEntry*> Partitions() {
    EXPECT_EQ(PddRefresh(c), 0);
    std::vector<PddEntry*> out;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) out.push_back(e);
    return out;
  }
  // The words of a partition's word index.
  std::set<std::string> WordsOf(int number) {
    std::set<std::string> out;
    SdbTable* t = nullptr;
    char path[256];
    PartPathName(c, number, path);
    if (SdbOpen(gsv, &t, (std::string(path) + ".did").c_str(), 0) != 0) return out;
    const int field = SdbFieldFind(gsv, t, "FWWORD");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, field); r++) {
      char word[256];
      if (FwWordRead(gsv, t, field, r, word, sizeof word) == 0) out.insert(word);
    }
    SdbClose(gsv, t);
    return out;
  }
  // The keys of a partition's document table.
  std::vector<std::string> KeysOf(int number) {
    std::vector<std::string> out;
    SdbTable* t = nullptr;
    char path[256];
    PartPathName(c, number, path);
    if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) return out;
    const int key = SdbFieldFind(gsv, t, "SrkQgwKey");
    const int docid = SdbFieldFind(gsv, t, "_DOCID");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, docid); r++) {
      char text[512] = {};
      if (SdbFieldRead(gsv, t, key, r, text, sizeof text - 1) == 0) out.emplace_back(text);
    }
    SdbClose(gsv, t);
    return out;
  }
  std::string DataTrn() {
    std::ifstream in(Path("c/trans/data.trn"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CollJobsTest, BulkAddRunsThroughTheServiceStepsToASearchablePartition) {
  ASSERT_EQ(Submit(kReqBulkAdd, {Bulk("a.blk", 30)}, 0, 0, 1), 0) << Log();
  EXPECT_EQ(Drain(), 1) << Log();
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000001.ddd")));
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000001.did")));
  EXPECT_EQ(Files("c/pdd", ".pdd").size(), 1u);  // the one directory revision the commit made
  EXPECT_FALSE(std::filesystem::exists(Path("c/in/a.blk")));  // delete flag
  EXPECT_TRUE(Files("c/work", ".wrk").empty());
  std::istringstream log(DataTrn());
  for (std::string line; std::getline(log, line);) EXPECT_EQ(line.rfind("LAST", 0), 0u) << line;
  auto parts = Partitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->number, 1);
  ASSERT_NE(parts[0]->part, nullptr);
  EXPECT_EQ(parts[0]->part->count, 30);
  const std::set<std::string> words = WordsOf(1);
  for (int i = 0; i < 30; i++) {
    std::istringstream in(Text(i));
    for (std::string w; in >> w;) {
      if (w.back() == '.') w.pop_back();
      EXPECT_TRUE(words.count(w)) << w;
    }
  }
}

TEST_F(CollJobsTest, BulkAddStopsAtMaxNewDocsAndRequeuesTheRest) {
  c->policy->max_new_docs = 4;
  const std::string file = Bulk("b.blk", 10);
  ASSERT_EQ(Submit(kReqBulkAdd, {file}, 0, 10, 0), 0);
  // The first step takes four documents and puts the rest back in front.
  ASSERT_EQ(ENG_workstep(&c->eng), 1) << Log();
  TransLog log{};
  ASSERT_EQ(ReadLog(&log), 0);
  ASSERT_NE(log.pending, nullptr);
  EXPECT_EQ(log.pending->kind, kReqBulkAdd);
  EXPECT_EQ(log.pending->count, 6);
  EXPECT_EQ(log.pending->offset, static_cast<int64_t>(4 * (std::string("SrkQgwKey: ").size() +
                                                          Path("c/in/d0.txt").size() + 1 + 8)));
  TransLogFree(&log);
  Drain();
  auto parts = Partitions();
  ASSERT_EQ(parts.size(), 3u) << Log();
  std::vector<int> counts;
  std::multiset<std::string> keys;
  for (PddEntry* e : parts) {
    counts.push_back(e->part->count);
    for (auto& k : KeysOf(e->number)) keys.insert(k);
  }
  EXPECT_EQ(counts, (std::vector<int>{4, 4, 2}));
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 10u);
  EXPECT_TRUE(std::filesystem::exists(Path("c/in/b.blk")));  // no delete flag
}

TEST_F(CollJobsTest, BulkAddLimitCases) {
  struct Case {
    const char* name;
    int docs;
    std::set<int> keyless;
    int64_t count;
    std::vector<int> partition_rows;
    int no_key_messages;
    bool no_document;
  };
  const Case cases[] = {
      {"exactly max_new_docs reads ahead and ends", 4, {}, 0, {4}, 0, false},
      {"a count below the limit is the limit", 6, {}, 3, {3}, 0, false},
      {"records without a key are skipped", 5, {1, 3}, 0, {3}, 2, false},
      {"no record with a key adds nothing", 3, {0, 1, 2}, 0, {}, 3, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    c->policy->max_new_docs = 4;
    msgs.clear();
    ASSERT_EQ(Submit(kReqBulkAdd, {Bulk("x.blk", k.docs, k.keyless)}, 0, k.count, 1), 0);
    Drain(1);
    std::vector<int> rows;
    for (PddEntry* e : Partitions()) rows.push_back(e->part->count);
    EXPECT_EQ(rows, k.partition_rows) << Log();
    EXPECT_EQ(Texts(kMsgJobNoKey).size(), static_cast<size_t>(k.no_key_messages));
    EXPECT_EQ(!Texts(kMsgJobNoDocument).empty(), k.no_document);
    if (k.no_document) {
      EXPECT_FALSE(std::filesystem::exists(Path("c/parts/00000001.did")));
    }
    // Nothing left over: no requeued request, no running transaction.
    TransLog log{};
    ASSERT_EQ(ReadLog(&log), 0);
    EXPECT_EQ(log.pending, nullptr);
    EXPECT_EQ(log.trans, nullptr);
    TransLogFree(&log);
  }
}

TEST_F(CollJobsTest, AddOfNoKeysMakesAnEmptyPartitionAndReportsProgress) {
  std::vector<Progress> seen;
  c->status_callback = reinterpret_cast<void*>(Record);
  c->status_context = &seen;
  c->notify_mask = kCollRecordProgress;
  ASSERT_EQ(JobAdd(nullptr, c, 7, nullptr, 0), 0) << Log();
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000007.ddd")));
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000007.did")));
  EXPECT_TRUE(KeysOf(7).empty());
  EXPECT_EQ(seen, (std::vector<Progress>{{0, 1, 10}, {0, 1, 200}, {0, 1, 990}}));

  // 1000 keys: a step of 20, reported whenever the value grows by more than 5.
  seen.clear();
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; i++) keys.push_back(Path("c/in/none" + std::to_string(i)));
  std::vector<const char*> p;
  for (auto& k : keys) p.push_back(k.c_str());
  ASSERT_EQ(JobAdd(nullptr, c, 8, p.data(), 1000), 0) << Log();
  EXPECT_EQ(seen, (std::vector<Progress>{{0, 1, 10}, {0, 1, 60}, {0, 1, 120}, {0, 1, 180}, {0, 1, 200},
                                         {0, 1, 990}}));
  EXPECT_EQ(KeysOf(8).size(), 1000u);
}

TEST_F(CollJobsTest, AddRequestsCommitWithStartAndEndRecords) {
  std::vector<Progress> seen;
  c->status_callback = reinterpret_cast<void*>(Record);
  c->status_context = &seen;
  c->notify_mask = kCollRecordProgress;
  for (int i = 0; i < 3; i++) WriteFile("c/in/a" + std::to_string(i) + ".txt", Text(i));
  ASSERT_EQ(Submit(kReqAdd, {Path("c/in/a0.txt"), Path("c/in/a1.txt"), Path("c/in/a2.txt")}), 0);
  EXPECT_EQ(Drain(), 1) << Log();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), (Progress{0, 0, 0}));
  EXPECT_EQ(seen.back(), (Progress{0, 2, 1000}));
  auto parts = Partitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->part->count, 3);
  EXPECT_TRUE(WordsOf(parts[0]->number).count("w2"));
}

TEST_F(CollJobsTest, BulkDeleteByIdByKeyAndMixed) {
  CollSetDeleteHook(RecordDelete);
  WriteFile("c/in/ids.blk", "_SrkDocId: 5\n<<EOD>>\n_SrkDocId: 9\n<<EOD>>\n");
  WriteFile("c/in/keys.blk", "SrkQgwKey: k1\n<<EOD>>\nSrkQgwKey: k2\n<<EOD>>\n");
  WriteFile("c/in/mixed.blk", "SrkQgwKey: k1\n<<EOD>>\n_SrkDocId: 9\n<<EOD>>\n");
  int64_t resume = 0, remaining = 0, added = 0;
  const char* ids[] = {"in/ids.blk"};
  ASSERT_EQ(JobBulkDelete(nullptr, c, ids, 0, 0, &resume, &remaining, &added), 0) << Log();
  const char* keys[] = {"in/keys.blk"};
  ASSERT_EQ(JobBulkDelete(nullptr, c, keys, 0, 0, &resume, &remaining, &added), 0);
  ASSERT_EQ(g_deletes.size(), 2u);
  EXPECT_EQ(g_deletes[0].items, (std::vector<std::string>{"5", "9"}));
  EXPECT_EQ(g_deletes[0].by_id, 1);
  EXPECT_EQ(g_deletes[1].items, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(g_deletes[1].by_id, 0);
  EXPECT_EQ(resume, -1);
  EXPECT_EQ(remaining, 0);
  const char* mixed[] = {"in/mixed.blk"};
  EXPECT_EQ(JobBulkDelete(nullptr, c, mixed, 0, 0, &resume, &remaining, &added), -2);
  // A missing file is not a failure: nothing to delete, nothing requeued.
  const char* missing[] = {"in/none.blk"};
  EXPECT_EQ(JobBulkDelete(nullptr, c, missing, 0, 0, &resume, &remaining, &added), 0);
  EXPECT_EQ(resume, -1);
  EXPECT_EQ(remaining, -1);
}

// A batch that cannot be deleted keeps the bulk file and the transaction.
TEST_F(CollJobsTest, BulkDeleteWhoseSecondBatchFailsIsRetried) {
  CollSetDeleteHook(RecordDelete);
  c->policy->est_work_length = 0;
  c->policy->max_new_docs = 2;
  WriteFile("c/in/del.blk", "SrkQgwKey: a\n<<EOD>>\nSrkQgwKey: b\n<<EOD>>\nSrkQgwKey: c\n<<EOD>>\n");
  ASSERT_EQ(Submit(kReqBulkDelete, {"in/del.blk"}, 0, 0, 1), 0);
  g_delete_fail_at = 1;
  ENG_workstep(&c->eng);
  EXPECT_TRUE(std::filesystem::exists(Path("c/in/del.blk")));
  EXPECT_NE(DataTrn().find("BULKDELETE"), std::string::npos) << DataTrn();
  // The next step plans it again and now gets through.
  g_delete_fail_at = -1;
  g_deletes.clear();
  ASSERT_EQ(CollStateClear(c), 0);  // what the collection check does
  sleep(2);                         // past the transaction's deadline
  Drain();
  EXPECT_FALSE(std::filesystem::exists(Path("c/in/del.blk"))) << Log() << DataTrn();
  ASSERT_EQ(g_deletes.size(), 2u);
  EXPECT_EQ(g_deletes[1].items, (std::vector<std::string>{"c"}));
}

// A worker killed in the middle of a job leaves its START record; the next
// step redoes the job and no document ends up indexed twice.
TEST_F(CollJobsTest, AJobKilledHalfWayIsRedoneOnce) {
  c->policy->est_work_length = 0;
  ASSERT_EQ(Submit(kReqBulkAdd, {Bulk("k.blk", 12)}, 0, 0, 0), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The document table is written; the word index build never finishes.
    PartIndexSetHook([](Gsv*, const PartIndexArgs*) -> int {
      raise(SIGKILL);
      return 0;
    });
    ENG_workstep(&c->eng);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(DataTrn().find("START"), std::string::npos);
  EXPECT_TRUE(Partitions().empty());  // never committed, never visible
  sleep(2);  // past the dead transaction's deadline
  Drain();
  auto parts = Partitions();
  int rows = 0;
  std::set<std::string> keys;
  for (PddEntry* e : parts) {
    rows += e->part->count;
    for (auto& k : KeysOf(e->number)) keys.insert(k);
  }
  EXPECT_EQ(rows, 12) << Log();
  EXPECT_EQ(keys.size(), 12u);
  EXPECT_EQ(DataTrn().find("START"), std::string::npos) << DataTrn();
}

int StatBig(const char*, uint64_t* bytes) {
  *bytes = 5ull << 30;  // 5 GB
  return 0;
}
int StatHuge(const char*, uint64_t* bytes) {
  *bytes = 1ull << 50;
  return 0;
}
int StatFails(const char*, uint64_t*) { return -1; }

TEST_F(CollJobsTest, DiskCheck) {
  uint32_t kb = 0;
  DiskSetStat(StatBig);
  ASSERT_EQ(DiskFreeKb(gsv, c->path, &kb), 0);
  EXPECT_EQ(kb, 5u << 20);  // no 32-bit wrap
  c->policy->min_disk_free = 4u << 20;
  EXPECT_EQ(CollDiskCheck(c), 0);
  DiskSetStat(StatHuge);
  ASSERT_EQ(DiskFreeKb(gsv, c->path, &kb), 0);
  EXPECT_EQ(kb, 0xFFFFFFFFu);
  DiskSetStat(StatFails);
  EXPECT_EQ(DiskFreeKb(gsv, c->path, &kb), -2);
  EXPECT_TRUE(Posted(kMsgDiskQuery));
  EXPECT_EQ(CollDiskCheck(c), -2);
  // Work stops while the check fails; submissions are refused.
  EXPECT_EQ(Submit(kReqAdd, {"x"}), -2);
  DiskSetStat(nullptr);
  c->policy->min_disk_free = 0xFFFFFFFFu;
  EXPECT_EQ(CollDiskCheck(c), -2);
}

TEST_F(CollJobsTest, DefragmentedPartitionsArePackedContainers) {
  c->policy->defragment = 1;
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; i++) keys.push_back("key" + std::to_string(i));
  std::vector<const char*> p;
  for (auto& k : keys) p.push_back(k.c_str());
  ASSERT_EQ(JobAdd(nullptr, c, 3, p.data(), 2000), 0) << Log();
  EXPECT_EQ(PartTablesPacked(c, 3), 1);
  EXPECT_TRUE(Posted(kMsgJobPacking));
  const auto read = KeysOf(3);
  ASSERT_EQ(read.size(), 2000u);
  EXPECT_EQ(read[1999], "key1999");
  // A number the partition directory holds is never built over.
  ASSERT_EQ(JobAddCommit(c, 3), 0);
  EXPECT_EQ(JobAdd(nullptr, c, 3, p.data(), 5), -2);
  EXPECT_EQ(KeysOf(3).size(), 2000u);
  // A small job is not packed.
  ASSERT_EQ(JobAdd(nullptr, c, 4, p.data(), 10), 0);
  EXPECT_EQ(PartTablesPacked(c, 4), 0);
}

}  // namespace
