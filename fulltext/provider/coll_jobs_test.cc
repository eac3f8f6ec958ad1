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
#include <thread>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_ids.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The parts of a progress record the tests compare, with the equality that lets whole sequences be
// checked at once. The closing record of a committed transaction carries 1000, so `tenths` counts
// tenths of a percent.
struct Progress {
  int status, phase, tenths;
  bool operator==(const Progress& o) const {
    return status == o.status && phase == o.phase && tenths == o.tenths;
  }
};

// Installed as a collection's status callback through a cast to void*, so the compiler checks
// neither its signature nor its context: `context` must be the test's std::vector<Progress>.
// Records of other types are passed over, and the answer is 0 for them too.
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
// A global, because the delete hook is called with no context argument. SetUp empties it for each
// test.
std::vector<DeleteCall> g_deletes;
// Counted from 0 over the calls in g_deletes; -1 matches no call, since the list already holds the
// current one when the two are compared.
int g_delete_fail_at = -1;  // the call that fails

// Copies the texts, so the log does not depend on the caller's array. The call is logged before
// its result is chosen, so a failing one appears too: with g_delete_fail_at at 1, the second call
// is stored at index 1 and then returns -2.
int RecordDelete(Coll*, const char* const* items, int count, int by_id, int) {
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
  // The hooks are set through free functions rather than on the fixture, so without these resets a
  // test that leaves one installed would pass it on to the next test.
  void TearDown() override {
    RestoreEngineServices(previous_services);
    GatewayStreamInstall(nullptr);
    CollSetDeleteHook(nullptr);
    DiskSetStat(nullptr);
    WorkTest::TearDown();
  }
  // Document i: a few words of its own and some shared ones.
  static std::string Text(int i) {
    // Document 9 gives "alpha w9 beta. gamma x2": the w word is unique to the document, the x word
    // is shared with every seventh one, and the full stop lets a test see how punctuation is
    // treated.
    return "alpha w" + std::to_string(i) + " beta. gamma x" + std::to_string(i % 7);
  }
  // A bulk file of n documents under c/in; `keyless` records carry no key.
  std::string Bulk(const std::string& name, int n, std::set<int> keyless = {}) {
    // Every document file is written, even one whose record has no key. The file is created under
    // c/in, but the returned name starts at in/, relative to the collection, as the bulk requests
    // take it.
    std::string text;
    for (int i = 0; i < n; i++) {
      const std::string doc = "c/in/d" + std::to_string(i) + ".txt";
      WriteFile(doc, Text(i));
      if (keyless.count(i))
        text += "Title: none\n<<EOD>>\n";
      else
        text += "SrkQgwKey: " + Path(doc) + "\n<<EOD>>\n";
    }
    WriteFile("c/in/" + name, text);
    return "in/" + name;
  }
  // Runs work steps until the queue is empty (at most `limit`).
  // A transaction planned with no work length has its deadline in the second
  // it was planned: it has passed once the clock is in a later second.
  static void WaitPastSecond(int64_t second) {
    while (TIME_sys() <= second) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only steps that return 1 are counted; a 2 is tried again without counting, and the cap of
  // three calls per counted step keeps a run of 2s from looping for ever (60 calls by default).
  // Any other result ends the loop, so a failed step and an empty queue look alike here. The limit
  // is tested before the step runs, so Drain(1) never starts a second counted step.
  int Drain(int limit = 20) {
    int steps = 0;
    for (int i = 0, r; i < 3 * limit && steps < limit && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
      steps += r == 1;
    }
    return steps;
  }
  // The directory is refreshed first, so commits made by earlier steps are seen. The pointers lead
  // into the collection's own entry list; they are not copies and must not be freed.
  std::vector<PddEntry*> Partitions() {
    EXPECT_EQ(PddRefresh(c), 0);
    std::vector<PddEntry*> out;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) out.push_back(e);
    return out;
  }
  // The words of a partition's word index.
  std::set<std::string> WordsOf(int number) {
    // Reads the .did table directly from disk. A table that cannot be opened gives an empty set,
    // the same as an index without words, and a word that cannot be read is skipped.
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
    // Keys come back in row order, which lets a test match a position to a document.
    std::vector<std::string> out;
    SdbTable* t = nullptr;
    char path[256];
    PartPathName(c, number, path);
    if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) return out;
    const int key = SdbFieldFind(gsv, t, "SrkQgwKey");
    const int docid = SdbFieldFind(gsv, t, "_DOCID");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, docid); r++) {
      // The buffer is zeroed for each row and the read is given one byte less than its size, so
      // the text stays terminated and no row shows the remains of a longer key before it.
      char text[512] = {};
      if (SdbFieldRead(gsv, t, key, r, text, sizeof text - 1) == 0) out.emplace_back(text);
    }
    SdbClose(gsv, t);
    return out;
  }
  // The transaction file as one text, in which tests look for START and request names. A file that
  // cannot be read gives an empty text.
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
  EXPECT_EQ(Files("c/pdd", ".pdd").size(), 1u);               // the one directory revision the commit made
  EXPECT_FALSE(std::filesystem::exists(Path("c/in/a.blk")));  // delete flag
  EXPECT_TRUE(Files("c/work", ".wrk").empty());
  std::istringstream log(DataTrn());
  // rfind with position 0 can match only at the start of the line. Every line left must therefore
  // be a LAST record, which shows that neither the request nor its START record outlived the
  // commit.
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
      // The text is split at blanks, which leaves "beta." with its full stop, while the index
      // holds the bare word.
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
  // The request must resume just behind the fourth record. A record is 11 characters of field name
  // and separator, the path, its newline and the 8 characters of the end mark line, so the offset
  // is 4 * (path length + 20). Multiplying the length of d0's path works because d0 to d3 have
  // names of equal length.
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
  // Ten documents at four a step give 4, 4 and 2. The multiset below shows that ten rows were
  // written, and the set that they are ten different keys, so no record was lost or read twice
  // where one step resumed after another.
  EXPECT_EQ(counts, (std::vector<int>{4, 4, 2}));
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 10u);
  EXPECT_TRUE(std::filesystem::exists(Path("c/in/b.blk")));  // no delete flag
}

// One row per way a bulk add can reach its end. A `count` of 0 sets no limit of its own, leaving
// max_new_docs (4) in force. Five records with 1 and 3 keyless, for example, give one partition of
// three rows and two no-key messages.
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
    // Each case needs an empty collection, so that its partition list holds its own rows alone.
    // The policy is set after SetUp, since it belongs to the collection in use.
    TearDown();
    SetUp();
    c->policy->max_new_docs = 4;
    msgs.clear();
    ASSERT_EQ(Submit(kReqBulkAdd, {Bulk("x.blk", k.docs, k.keyless)}, 0, k.count, 1), 0);
    // A single step, so that a remainder put back by mistake stays in the log, where the check at
    // the end of the loop finds it; a full drain would consume it.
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
  // Calling the job directly leaves out planning and commit, so the expected records are those of
  // phase 1 alone, without the opening and closing ones a transaction adds.
  ASSERT_EQ(JobAdd(nullptr, c, 7, nullptr, 0), 0) << Log();
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000007.ddd")));
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/00000007.did")));
  EXPECT_TRUE(KeysOf(7).empty());
  EXPECT_EQ(seen, (std::vector<Progress>{{0, 1, 10}, {0, 1, 200}, {0, 1, 990}}));

  // 1000 keys: a step of 20, reported whenever the value grows by more than 5.
  seen.clear();
  std::vector<std::string> keys;
  // The test creates none of these files. The 1000 rows expected at the end show that a document
  // gets its row even when its file is not there.
  for (int i = 0; i < 1000; i++) keys.push_back(Path("c/in/none" + std::to_string(i)));
  // The pointers refer into the strings of `keys`, so `keys` must not be changed or go out of
  // scope while `p` is in use.
  std::vector<const char*> p;
  for (auto& k : keys) p.push_back(k.c_str());
  ASSERT_EQ(JobAdd(nullptr, c, 8, p.data(), 1000), 0) << Log();
  EXPECT_EQ(seen, (std::vector<Progress>{
                      {0, 1, 10}, {0, 1, 60}, {0, 1, 120}, {0, 1, 180}, {0, 1, 200}, {0, 1, 990}}));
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
  // Run through the service, the job's phase 1 records are enclosed by a phase 0 record at 0 and a
  // phase 2 record at 1000. What lies between is left open, hence the check of the two ends only.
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
  // After a file read to its end there is no place to resume from, shown as -1, and 0 records
  // remain. The missing file below differs in `remaining`, which is -1 there.
  EXPECT_EQ(resume, -1);
  EXPECT_EQ(remaining, 0);
  const char* mixed[] = {"in/mixed.blk"};
  // A delete call has one by_id value for all its items. A file whose first record has a key and
  // whose second has an id is refused with -2.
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
  // With no work length the deadline falls in the second of planning, so the test waits about a
  // second at most before the transaction can be taken up again.
  c->policy->est_work_length = 0;
  // Two items a batch turn the three keys into {a, b} and {c}. The failure set at index 1
  // therefore hits {c}, after the first batch has already gone through.
  c->policy->max_new_docs = 2;
  WriteFile("c/in/del.blk", "SrkQgwKey: a\n<<EOD>>\nSrkQgwKey: b\n<<EOD>>\nSrkQgwKey: c\n<<EOD>>\n");
  ASSERT_EQ(Submit(kReqBulkDelete, {"in/del.blk"}, 0, 0, 1), 0);
  g_delete_fail_at = 1;
  ENG_workstep(&c->eng);
  // Read after the step, so it is never earlier than the second of planning; waiting for a later
  // second than this one is sure to pass the deadline.
  const int64_t planned = TIME_sys();
  EXPECT_TRUE(std::filesystem::exists(Path("c/in/del.blk")));
  EXPECT_NE(DataTrn().find("BULKDELETE"), std::string::npos) << DataTrn();
  // The next step plans it again and now gets through.
  g_delete_fail_at = -1;
  // The hook counts calls by the length of this list. The retry starts over with {a, b}, so {c} is
  // again at index 1.
  g_deletes.clear();
  ASSERT_EQ(CollStateClear(c), 0);  // what the collection check does
  WaitPastSecond(planned);          // past the transaction's deadline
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
  // The child works on the same collection files but has its own memory: the hook it installs and
  // its death leave the parent's state as it was, as with a separate worker process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The document table is written; the word index build never finishes.
    PartIndexSetHook([](Gsv*, const PartIndexArgs*) -> int {
      // SIGKILL cannot be caught, so no handler, destructor or cleanup runs and the files stay as
      // they were at this moment.
      raise(SIGKILL);
      return 0;
    });
    ENG_workstep(&c->eng);
    // Reached only if the index hook never ran; the parent's WIFSIGNALED check then fails. _exit
    // keeps the child from running the test framework's exit handlers or the remaining tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const int64_t planned = TIME_sys();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(DataTrn().find("START"), std::string::npos);
  EXPECT_TRUE(Partitions().empty());  // never committed, never visible
  WaitPastSecond(planned);            // past the dead transaction's deadline
  Drain();
  auto parts = Partitions();
  int rows = 0;
  std::set<std::string> keys;
  for (PddEntry* e : parts) {
    rows += e->part->count;
    for (auto& k : KeysOf(e->number)) keys.insert(k);
  }
  // Both numbers are needed: twelve rows alone could hide one document indexed twice and another
  // lost, and twelve distinct keys alone could hide extra rows.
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
  // The threshold is in KB too: 4 * 2^20 lies below the 5 * 2^20 reported free, so the check
  // passes.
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
  // The keys are read back with the same open and field calls as from unpacked tables, so readers
  // need no separate path for a packed partition.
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

// Deletion through the document-id filter: documents looked up by key or id
// text, taken from readers and deleted, with what could not be deleted
// queued again.
class DocIdsTest : public CollJobsTest {
 protected:
  void SetUp() override {
    CollJobsTest::SetUp();
    DocIdsInstall();
  }
  void TearDown() override {
    DocIdsSetSearchLists(nullptr);
    CollSetDocIdServices(nullptr);
    CollJobsTest::TearDown();
  }
  // Adds documents d<first>..d<first + n - 1> as one partition.
  void AddDocs(int first, int n) {
    // One request and one step make one partition, so the first call of a test gives partition 1
    // and the next partition 2; tests rely on those numbers. An ASSERT that fails here leaves only
    // this helper, not the calling test.
    std::vector<std::string> keys;
    for (int i = first; i < first + n; i++) {
      WriteFile("c/in/d" + std::to_string(i) + ".txt", Text(i));
      keys.push_back(Path("c/in/d" + std::to_string(i) + ".txt"));
    }
    ASSERT_EQ(Submit(kReqAdd, keys), 0);
    ASSERT_EQ(Drain(), 1) << Log();
  }
  std::string Key(int i) { return Path("c/in/d" + std::to_string(i) + ".txt"); }
  // The documents found for the keys, -1 where none (by DocIdsCollect).
  std::vector<int32_t> Numbers(const std::vector<std::string>& keys) {
    std::vector<const char*> p;
    for (auto& k : keys) p.push_back(k.c_str());
    int32_t* ids = nullptr;
    DocIdPair* pairs = nullptr;
    int found = 0;
    std::vector<int32_t> out(keys.size(), -1);
    EXPECT_EQ(DocIdsCollect(gsv, c, p.data(), static_cast<int>(p.size()), &ids, &found, &pairs, 0), 0);
    // `pairs` runs parallel to the keys, so missing ones keep their place as -1. It stays null
    // when no key was found at all, hence the test in the loop condition.
    for (size_t i = 0; pairs != nullptr && i < keys.size(); i++) {
      if (pairs[i].found) out[i] = pairs[i].id;
    }
    DocIdsFree(gsv, ids, found, pairs);
    return out;
  }
  // The "_SECURITY" values of a partition's rows as read from disk.
  std::vector<uint32_t> Security(int number) {
    std::vector<uint32_t> out;
    SdbTable* t = nullptr;
    char path[256];
    PartPathName(c, number, path);
    if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) return out;
    const int f = SdbFieldFind(gsv, t, "_SECURITY");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
      int32_t v = 0;
      SdbFieldReadInt(gsv, t, f, r, &v);
      // Only the top bit is kept, 1 for a deleted document. The cast to unsigned comes first so
      // that the shift brings in zeros: 0x80000000 gives 1, whereas a signed shift would give -1.
      out.push_back(static_cast<uint32_t>(v) >> 31);
    }
    SdbClose(gsv, t);
    return out;
  }
};

TEST_F(DocIdsTest, CollectFindsKeysInTheFirstPartitionWalkedAndReportsMissingOnes) {
  AddDocs(0, 3);
  AddDocs(1, 1);  // d1 again, in partition 2
  Partitions();
  const auto n = Numbers({Key(2), "no such key", Key(1), Key(0)});
  ASSERT_NE(n[0], -1);
  EXPECT_EQ(n[1], -1);
  ASSERT_NE(n[2], -1);
  Part* part = nullptr;
  uint32_t offset = 0;
  // d1 exists twice, as row 1 of partition 1 and as row 0 of partition 2. The number found maps to
  // partition 1, offset 1, and d0 in the row before it has the number one lower.
  ASSERT_EQ(PartSetDocMapLookup(gsv, static_cast<uint32_t>(n[2]), &part, &offset), 0);
  EXPECT_EQ(part->number, 1);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(n[3] + 1, n[2]);
  // With the report flag a missing key is posted and sent to the application.
  struct Seen {
    std::vector<std::string> keys;
  } seen;
  c->status_callback = reinterpret_cast<void*>(+[](void* record, void* context) -> int {
    auto* r = static_cast<CollProgressRecord*>(record);
    if (r->type == kCollRecordKeyList) {
      for (int i = 0; i < r->key_count; i++) static_cast<Seen*>(context)->keys.push_back(r->keys[i]);
    }
    return 0;
  });
  c->status_context = &seen;
  const char* keys[] = {"gone", Key(0).c_str()};
  const std::string k0 = Key(0);
  keys[1] = k0.c_str();
  int32_t* ids = nullptr;
  int found = 0;
  ASSERT_EQ(DocIdsCollect(gsv, c, keys, 2, &ids, &found, nullptr, 1), 0);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(Posted(kMsgDocKeyMissing));
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"gone"}));
  DocIdsFree(gsv, ids, found, nullptr);
  // Nothing found: no arrays.
  ASSERT_EQ(DocIdsCollect(gsv, c, keys, 1, &ids, &found, nullptr, 0), 0);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(found, 0);
}

TEST_F(DocIdsTest, IdTextsAndNumbersConvertBothWays) {
  AddDocs(0, 3);
  Partitions();
  const auto n = Numbers({Key(0), Key(2)});
  char** texts = nullptr;
  ASSERT_EQ(DocIdsToKeys(gsv, c, n.data(), 2, &texts), 0);
  // The collection's first document has id 1 relative to the collection.
  EXPECT_STREQ(texts[0], "0000000001");
  EXPECT_STREQ(texts[1], "0000000003");
  // The two valid texts are swapped to show that results follow the order of the input. The others
  // each give 0: a number past the three documents, digits followed by a letter, an empty text and
  // a null pointer.
  const char* in[] = {texts[1], texts[0], "0000000099", "12x", "", nullptr};
  int32_t back[6] = {};
  ASSERT_EQ(DocIdsFromKeys(gsv, c, in, 6, back), 0);
  EXPECT_EQ(back[0], n[1]);
  EXPECT_EQ(back[1], n[0]);
  for (int i = 2; i < 6; i++) EXPECT_EQ(back[i], 0) << in[i];
  DocIdKeysFree(gsv, texts, 2);
}

TEST_F(DocIdsTest, DeleteRequestsDeleteByKeyAndById) {
  AddDocs(0, 6);
  Partitions();
  std::vector<Progress> seen;
  c->status_callback = reinterpret_cast<void*>(Record);
  c->status_context = &seen;
  c->notify_mask = kCollRecordProgress;
  const auto n = Numbers({Key(4)});
  char** id_text = nullptr;
  ASSERT_EQ(DocIdsToKeys(gsv, c, n.data(), 1, &id_text), 0);
  WriteFile("c/in/del.blk", "SrkQgwKey: " + Key(1) + "\n<<EOD>>\nSrkQgwKey: " + Key(2) +
                                "\n<<EOD>>\nSrkQgwKey: none\n<<EOD>>\n");
  ASSERT_EQ(Submit(kReqBulkDelete, {"in/del.blk"}, 0, 0, 1), 0);
  ASSERT_EQ(Submit(kReqDelById, {id_text[0]}), 0);
  DocIdKeysFree(gsv, id_text, 1);
  Drain();
  EXPECT_EQ(Security(1), (std::vector<uint32_t>{0, 1, 1, 0, 1, 0})) << Log();
  // n[0] is the number of d4, and numbers within a partition follow its rows: d0 is n[0] - 4 and
  // d5 is n[0] + 1. Deleted documents are no longer found by key. The key without a document did
  // not stop the others in its batch.
  EXPECT_EQ(Numbers({Key(0), Key(1), Key(2), Key(4), Key(5)}),
            (std::vector<int32_t>{n[0] - 4, -1, -1, -1, n[0] + 1}));
  // Status 2 marks deletion. Two requests ran, one by key and one by id, so each value is expected
  // at least twice.
  EXPECT_TRUE(std::count(seen.begin(), seen.end(), Progress{2, 1, 10}) >= 2);
  EXPECT_TRUE(std::count(seen.begin(), seen.end(), Progress{2, 1, 990}) >= 2);
  // A key whose document cannot be deleted now (its partition is being
  // merged) is taken from readers and queued again by id.
  WriteFile("c/parts/00000001.mrg", "");
  const std::string k3 = Key(3);
  const char* keys[] = {k3.c_str()};
  ASSERT_EQ(DocIdsFilter(root, c, keys, 1, 1, 0), 0);
  // The row is still undeleted on disk. d3 is the fourth document of the collection, so the
  // request queued for it carries the id text 0000000004.
  EXPECT_EQ(Security(1)[3], 0u);
  bool queued = false;
  for (const std::string& f : Files("c/work", ".wrk")) {
    std::ifstream in(Path("c/work/" + f));
    std::stringstream text;
    text << in.rdbuf();
    queued |=
        text.str().find("DELBYID") != std::string::npos && text.str().find("0000000004") != std::string::npos;
  }
  EXPECT_TRUE(queued);
}

TEST_F(DocIdsTest, SecureTakesDocumentsFromResultListsAndTheSecuritySet) {
  AddDocs(0, 4);
  Partitions();
  const auto n = Numbers({Key(0), Key(1), Key(2), Key(3)});
  // A search's ranked list holding all four, and the reader-security set.
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  ResultList* list = nullptr;
  ResultListDesc desc{numbers, nullptr, nullptr, nullptr, 0, 0};
  ASSERT_EQ(ResultScoreNew(gsv, &desc, &list), 0);
  const int32_t offsets[] = {0, 1, 2, 3};
  const uint8_t scores[] = {50, 60, 70, 80};
  ASSERT_EQ(list->ops->AddBatch(gsv, list, offsets, n[0], 4, 4, scores), 0);
  // Static, because the visitor is passed as a plain function pointer and a lambda that captures a
  // local variable does not convert to one.
  static ResultList* g_list;
  g_list = list;
  DocIdsSetSearchLists(
      [](Gsv* g, SrkSession*, DocIdsListVisitFn visit, void* context) { return visit(g, g_list, context); });
  char name[] = "$SECURITY";
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 1;
  if (DlfdFind(gsv, name, 0) == nullptr) {
    ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  }
  Dlfd* set = DlfdFind(gsv, name, 1);
  ASSERT_EQ(KtabWrite(gsv, set->set, static_cast<uint32_t>(n[0]), 4, 1), 0);
  SrkSession session{};
  session.type = kSrkSession;
  session.root = root;
  void* sessions[] = {&session};
  // The root only borrows this array and the session in it, both on the test's stack. They are
  // taken out again at the end, so the root is not torn down with pointers into a finished
  // function.
  root->sessions.items = sessions;
  root->sessions.count = 1;
  int32_t ids[] = {n[3], n[1]};
  uint8_t marks[2] = {9, 9};
  // Without the delete flag: hidden, not deleted, marks untouched.
  ASSERT_EQ(DocIdsSecure(root, ids, 2, 0, marks), 0);
  EXPECT_EQ(list->ops->GetCount(gsv, list, list->ops->GetRoot(gsv, list)), 2);
  EXPECT_EQ(list->ops->FindKey(gsv, list, 0, n[1]), 0);
  // Starts at 1 so that the 0 expected for n[1] must come from the lookup; n[2], which was not
  // passed in, keeps the 1 written above.
  uint32_t value = 1;
  KtabGet(gsv, set->set, static_cast<uint32_t>(n[1]), &value);
  EXPECT_EQ(value, 0u);
  KtabGet(gsv, set->set, static_cast<uint32_t>(n[2]), &value);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(Security(1), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(marks[0], 9);
  // With it: sorted, deleted, marked; a number without a document keeps 1.
  int32_t more[] = {n[3], 0x7FFFFF, n[1]};
  uint8_t marks3[3] = {9, 9, 9};
  ASSERT_EQ(DocIdsSecure(&session, more, 3, 1, marks3), 0);
  EXPECT_EQ((std::vector<int32_t>(more, more + 3)), (std::vector<int32_t>{n[1], n[3], 0x7FFFFF}));
  EXPECT_EQ((std::vector<uint8_t>(marks3, marks3 + 3)), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(Security(1), (std::vector<uint32_t>{0, 1, 0, 1}));
  // Only roots and sessions; nothing to do for no numbers.
  int32_t other_type = kSrkCollection;
  EXPECT_EQ(DocIdsSecure(&other_type, ids, 2, 0, marks), -2);
  EXPECT_EQ(DocIdsSecure(&other_type, ids, 0, 0, marks), -2);
  EXPECT_EQ(DocIdsSecure(root, ids, 0, 1, marks), 0);
  root->sessions.items = nullptr;
  root->sessions.count = 0;
  list->ops->Free(gsv, list);
}

TEST_F(DocIdsTest, UpdateReplacesTheDocumentsItsKeysHave) {
  AddDocs(0, 2);
  WriteFile("c/in/d1.txt", "changed words only");
  WriteFile("c/in/d2.txt", "a new document");
  ASSERT_EQ(Submit(kReqUpdate, {Key(1), Key(2)}), 0);
  ASSERT_EQ(Drain(), 1) << Log();
  // Of the two keys only d1 had a document, so one old row is marked. Both go into partition 2,
  // and from then on the key of d1 leads there, since its row in partition 1 no longer counts.
  EXPECT_EQ(Security(1), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(KeysOf(2), (std::vector<std::string>{Key(1), Key(2)}));
  EXPECT_TRUE(WordsOf(2).count("changed"));
  Part* part = nullptr;
  uint32_t offset = 0;
  const auto n = Numbers({Key(1)});
  ASSERT_EQ(PartSetDocMapLookup(gsv, static_cast<uint32_t>(n[0]), &part, &offset), 0);
  EXPECT_EQ(part->number, 2);
  // A document that cannot be deleted now sends its key back as an UPDATE;
  // the others are added.
  WriteFile("c/parts/00000002.mrg", "");
  std::vector<std::string> texts = {Key(0), Key(1)};
  // Heap strings, because the split rearranges them: the key that stays is moved to the front and
  // the other ends up in `requeue`. The caller then frees the remaining key, the requeued text and
  // the requeue array.
  char* keys[] = {strdup(texts[0].c_str()), strdup(texts[1].c_str())};
  int32_t count = 2;
  char** requeue = nullptr;
  int32_t requeue_count = 0;
  ASSERT_EQ(JobUpdateSplit(c, keys, &count, &requeue, &requeue_count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(keys[0]), Key(0));
  ASSERT_EQ(requeue_count, 1);
  EXPECT_EQ(std::string(requeue[0]), Key(1));
  // d0 lay in partition 1, which is not being merged, so its old row is now deleted as well; d1
  // has its current row in partition 2 and had to wait.
  EXPECT_EQ(Security(1), (std::vector<uint32_t>{1, 1}));
  free(keys[0]);
  free(requeue[0]);
  free(requeue);
}

// OPT runs nothing and commits with records of status 3 at both ends.
TEST_F(CollJobsTest, OptTransactionCommitsWithMergeStatusRecords) {
  std::vector<Progress> seen;
  c->status_callback = reinterpret_cast<void*>(Record);
  c->status_context = &seen;
  c->notify_mask = kCollRecordProgress;
  TransNode* t = TransNew();
  ASSERT_NE(t, nullptr);
  t->kind = kTrOpt;
  t->number = 7;
  t->time1 = TIME_now(gsv);
  t->time2 = t->time1 + 3600;
  std::string line;
  ASSERT_EQ(TransStartText(gsv, t, &line, true), 0);
  // The transaction is built by hand instead of being planned, so its START line is put into the
  // file here; the commit must then remove it.
  WriteFile("c/trans/data.trn", "LAST LOGCHECK \"0\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"0\"\n" + line);
  ASSERT_EQ(WorkStatusCode(kTrOpt), kProgressMerging);
  EXPECT_EQ(WorkExecute(root, c, t), 0) << Log();
  EXPECT_EQ(WorkCommit(root, c, t), 0) << Log();
  EXPECT_EQ(seen, (std::vector<Progress>{{3, 2, 1000}}));
  // The closing quote is part of the search text, because the LAST OPTIMIZE line, which stays,
  // also contains OPT.
  EXPECT_EQ(DataTrn().find("OPT\""), std::string::npos) << DataTrn();
  EXPECT_EQ(DataTrn().find("START"), std::string::npos) << DataTrn();
  TransFree(t);
}
