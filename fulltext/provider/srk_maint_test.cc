// Collection maintenance through the engine interface on real collections:
// purge, backup, and check and repair of damage injected into real files.
#include "fulltext/collection/coll_maint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_check.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_maint.h"
#include "fulltext/runtime/heap.h"

namespace {

namespace fs = std::filesystem;

// Lets the service do every kind of work these tests queue, repair included. Tests that want a
// check without repair replace the whole value in service_mode.
constexpr uint16_t kService =
    kWorkAllowAdd | kWorkAllowDelete | kWorkAllowWords | kWorkAllowBackup | kWorkAllowPurge | kServiceRepair;

// Filled by RecordSleep, one entry in each list per wait. They are globals because the sleep hook
// is a plain function without a context argument, so a test has to clear them before it counts.
std::vector<uint32_t> g_sleeps;
std::vector<bool> g_down_while_waiting;
// The file whose presence shows that the collection is marked; it has to be set before the hook is
// installed.
std::string g_state_file;

// Takes the place of the purge's sleep and returns at once, so a wait of ten minutes costs no
// time. Looking for the state file at each call shows whether the mark was there during the wait,
// not just before or after it.
void RecordSleep(Gsv*, uint32_t ms) {
  g_sleeps.push_back(ms);
  g_down_while_waiting.push_back(fs::exists(g_state_file));
}

class MaintTest : public SrkTest {
 protected:
  // The hook is global to the process, so it is taken out here even if a test stopped at a failed
  // assertion; otherwise the next test's purge would record instead of sleep.
  void TearDown() override {
    PurgeSetSleep(nullptr);
    SrkTest::TearDown();
  }
  // A collection at `name` with one partition per batch of documents.
  Coll* Indexed(SrkSession* s, const std::string& name, int batches, int per_batch = 6) {
    Coll* c = Open(s, Path(name), kService);
    if (c != nullptr) AddBatches(s, c, name, 0, batches, per_batch);
    return c;
  }
  // Submits one batch at a time and drains the service after each, which is what gives every batch
  // a partition of its own. File names carry the batch number, as in b5_0.txt, so `first` lets a
  // later call add new documents instead of repeating old keys.
  void AddBatches(SrkSession* s, Coll* c, const std::string& name, int first, int batches,
                  int per_batch = 6) {
    fs::create_directories(Path(name + "_in"));
    for (int b = first; b < first + batches; b++) {
      std::vector<std::string> files;
      for (int i = 0; i < per_batch; i++) {
        files.push_back(Path(name + "_in/b" + std::to_string(b) + "_" + std::to_string(i) + ".txt"));
        // "common" occurs in every document, "batch1" in one batch and "doc1x0" in a single
        // document, so a word found in an index tells which partition it came from.
        std::ofstream(files.back()) << "common batch" << b << " doc" << b << "x" << i << " text.\n";
        texts.push_back(files.back());
      }
      std::vector<const char*> keys;
      // Taken after the loop has filled files, because growing that vector could move its strings
      // and leave earlier pointers dangling.
      for (const auto& f : files) keys.push_back(f.c_str());
      const SrkSubmitRecord sub = SubmitRecord(1, keys);
      EXPECT_EQ(SrkSubmit(c, &sub), 0) << Messages();
      EXPECT_EQ(Drain(s), 1) << Messages();
    }
  }
  // Refreshes the list first, since another process or a service step may have changed the
  // partitions since this handle last looked.
  std::vector<int32_t> Numbers(Coll* c) {
    PddRefresh(c);
    std::vector<int32_t> out;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) out.push_back(e->number);
    return out;
  }
  // The words of a partition's word index.
  static std::set<std::string> Words(Gsv* gsv, const std::string& did) {
    // A table that does not open gives an empty set, so callers that compare two sets also check
    // that the expected one is not empty.
    std::set<std::string> out;
    SdbTable* t = nullptr;
    if (SdbOpen(gsv, &t, did.c_str(), 0) != 0) return out;
    const int f = SdbFieldFind(gsv, t, "FWWORD");
    // A missing field gives a negative f, which keeps the loop from running at all. The table is
    // still closed below.
    for (int32_t r = 0; f >= 0 && r < SdbNumRecords(gsv, t, f); r++) {
      void* value = nullptr;
      int32_t length = 0;
      if (SdbFieldReadAlloc(gsv, t, f, r, &value, &length) == 0 && value != nullptr) {
        // The stored length is an upper bound: strnlen stops at the first zero byte, so padding
        // does not become part of the word.
        out.insert(
            std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length)));
      }
      // Outside the test above, so that a value handed out by a failed read is released as well.
      HEAP_freeif(gsv, value);
    }
    SdbClose(gsv, t);
    return out;
  }
  std::string PartFile(Coll* c, int32_t number, const char* ext) {
    char path[kPathMax];
    PartPathName(c, number, path);
    return std::string(path) + "." + ext;
  }
  // A file that cannot be opened reads as an empty text, so a test that only looks for absent
  // words should first check that the file exists.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Truncate(const std::string& path, off_t length) {
    ASSERT_EQ(truncate(path.c_str(), length), 0) << path;
  }
  // The iterator throws if the folder is missing, so a count of 0 means an existing, empty morgue.
  size_t MorgueCount(const std::string& name) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(Path(name + "/morgue"))) n += e.is_regular_file();
    return n;
  }
  // The record points at the copy of the target kept in texts, not at the caller's argument, which
  // may be a temporary.
  SrkCollectionBackupRecord BackupRecord(Coll* c, const std::string& target, bool create, bool replace,
                                         int32_t mode) {
    texts.push_back(target);
    SrkCollectionBackupRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.collection = c;
    r.target = texts.back().c_str();
    r.create = create ? kSrkYes : kSrkNo;
    r.replace = replace ? kSrkYes : kSrkNo;
    r.mode = mode;
    return r;
  }
};

// Goes through the checks in the order the entries make them: session, record size, collection
// handle, then the collection's mark.
TEST_F(MaintTest, EntriesCheckTheirArguments) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 1);
  ASSERT_NE(c, nullptr);
  // Mode 10 is not the queue mode, so this asks for an immediate run, and the selector then makes
  // it a successful call that does no work.
  SrkCollectionAssistRecord assist{{sizeof assist, kSrkVersion}, c, 10, kSrkAssistNothing};
  SrkCollectionPurgeRecord purge{{sizeof purge, kSrkVersion}, nullptr, 0, 10};
  SrkCollectionBackupRecord backup = BackupRecord(c, Path("bk"), true, false, kSrkMaintNow);
  EXPECT_EQ(SrkCollectionAssist(nullptr, &assist), kSrkBadHandle);
  EXPECT_EQ(SrkCollectionAssist(s, &assist), 0);
  // A size that differs from the real record is enough for a refusal, though the rest of the
  // record is still good.
  assist.header.size = 12;
  EXPECT_EQ(SrkCollectionAssist(s, &assist), kSrkBadRecord);
  EXPECT_EQ(SrkCollectionPurge(s, &purge), kSrkMissingArg);
  // A live handle of the wrong kind: the session itself passed as a collection.
  purge.collection = reinterpret_cast<Coll*>(s);
  EXPECT_EQ(SrkCollectionPurge(s, &purge), kSrkBadHandle);
  // A collection marked DOWN takes no backup and no word list.
  ASSERT_EQ(CollMarkState(c, kCollMarkDown), 0);
  EXPECT_EQ(SrkCollectionBackup(s, &backup), kSrkCollDown);
  assist.header.size = sizeof assist;
  assist.selector = 0;
  EXPECT_EQ(SrkCollectionAssist(s, &assist), kSrkCollDown);
  // The backup was refused before it created its target folder.
  EXPECT_FALSE(fs::exists(Path("bk")));
  ASSERT_EQ(CollStateClear(c), 0);
  // The word list built at once.
  EXPECT_EQ(SrkCollectionAssist(s, &assist), 0) << Messages();
  bool has_wld = false;
  for (auto& e : fs::directory_iterator(Path("c/assists"))) has_wld |= e.path().extension() == ".wld";
  EXPECT_TRUE(has_wld);
}

// Covers the wait first as plain arithmetic, then an immediate purge with recorded sleeps, then a
// queued one.
TEST_F(MaintTest, PurgeWaitsThenEmptiesTheCollectionAndKeepsItsFrame) {
  const struct {
    uint32_t given;
    int32_t interval;
    uint32_t wait;
  } waits[] = {{0, 30, 600000}, {1500, 30, 1500},         {0, -1, 0},
               {0, 0, 0},       {0, 100000, 2000000000u}, {0, 100001, 2000000000u}};
  // A given wait is used as it stands. Otherwise the interval in seconds is turned into twenty
  // intervals in milliseconds: 30 gives 30 * 20 * 1000 = 600000. Zero and negative intervals give
  // no wait, and 100001 would give 2000020000 but is held at 2000000000.
  for (const auto& w : waits)
    EXPECT_EQ(PurgeWait(w.given, w.interval), w.wait) << w.given << " " << w.interval;

  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 2);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Keys(c).size(), 12u);
  // Builds a word list at once, so that the assists folder holds both an .abt file, which must
  // survive the purge, and a .wld file, which must not.
  SrkCollectionAssistRecord words{{sizeof words, kSrkVersion}, c, 10, 0};
  ASSERT_EQ(SrkCollectionAssist(s, &words), 0) << Messages();
  std::set<std::string> abouts;
  for (auto& e : fs::directory_iterator(Path("c/assists"))) {
    if (e.path().extension() == ".abt") abouts.insert(e.path().filename());
  }
  ASSERT_FALSE(abouts.empty());
  // A file the engine did not make, to show that the purge clears the collection's top folder as
  // well.
  std::ofstream(Path("c/extra.txt")) << "x";
  g_sleeps.clear();
  g_down_while_waiting.clear();
  g_state_file = Path("c/collectn.stp");
  PurgeSetSleep(RecordSleep);
  // With wait_ms at 0 the wait comes from this interval, so the expected total is known: 600000
  // ms.
  c->policy->work_interval = 30;
  SrkCollectionPurgeRecord purge{{sizeof purge, kSrkVersion}, c, 0, 10};
  ASSERT_EQ(SrkCollectionPurge(s, &purge), 0) << Messages();
  // The wait is cut into twenty equal parts, here 600000 / 20 = 30000 ms each.
  EXPECT_EQ(g_sleeps, std::vector<uint32_t>(20, 30000));
  // The state file was there at each of the twenty sleeps, so the collection was marked before the
  // wait began.
  EXPECT_EQ(g_down_while_waiting, std::vector<bool>(20, true));
  EXPECT_TRUE(Keys(c).empty());
  EXPECT_TRUE(fs::exists(Path("c/collectn.lck")));
  EXPECT_TRUE(fs::exists(Path("c/style/style.ddd")));
  EXPECT_FALSE(fs::exists(Path("c/collectn.stp")));
  EXPECT_FALSE(fs::exists(Path("c/extra.txt")));
  EXPECT_TRUE(fs::is_empty(Path("c/parts")));
  for (const auto& a : abouts) EXPECT_TRUE(fs::exists(Path("c/assists/" + a))) << a;
  for (auto& e : fs::directory_iterator(Path("c/assists"))) EXPECT_NE(e.path().extension(), ".wld");
  std::istringstream log(Read(Path("c/trans/data.trn")));
  int lines = 0;
  // After the purge the log holds LAST lines and nothing else. The count below keeps an empty log
  // from passing.
  for (std::string line; std::getline(log, line); lines++) EXPECT_EQ(line.rfind("LAST ", 0), 0u) << line;
  EXPECT_GT(lines, 0);
  // Document numbering starts over, as in a new collection.
  EXPECT_EQ(c->next_doc_id, CollFirstDocId(c));
  EXPECT_EQ(c->state_mark, kCollMarkUp);

  // The collection works again, and a queued purge empties it through the
  // service.
  AddBatches(s, c, "c", 5, 1);
  EXPECT_EQ(Keys(c).size(), 6u);
  purge.wait_ms = 40;
  purge.mode = kSrkMaintQueue;
  ASSERT_EQ(SrkCollectionPurge(s, &purge), 0) << Messages();
  EXPECT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(Keys(c).empty());
  // The 40 ms from the record are split the same way: 40 / 20 = 2. This also shows that the wait
  // given in the record travelled with the queued job.
  EXPECT_EQ(g_sleeps.back(), 2u);
}

// Compares a backup with its source by keys, by partition numbers and by the words in each
// partition's index, then tries the same target again without and with the replace flag.
TEST_F(MaintTest, BackupOpensAsTheSameCollection) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 2);
  ASSERT_NE(c, nullptr);
  SrkCollectionAssistRecord words{{sizeof words, kSrkVersion}, c, 10, 0};
  ASSERT_EQ(SrkCollectionAssist(s, &words), 0) << Messages();
  SrkCollectionBackupRecord now = BackupRecord(c, Path("bk"), true, false, kSrkMaintNow);
  ASSERT_EQ(SrkCollectionBackup(s, &now), 0) << Messages();
  SrkCollectionOpenRecord r = OpenRecord(Path("bk"), false);
  Coll* b = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &b, &r), 0) << Messages();
  EXPECT_EQ(Keys(b), Keys(c));
  ASSERT_EQ(Numbers(b), Numbers(c));
  for (int32_t n : Numbers(c)) {
    const auto want = Words(ApiHeap(s), PartFile(c, n, "did"));
    EXPECT_FALSE(want.empty());
    // The numbers are equal, as checked above, so the same n names matching partitions in both
    // folders.
    EXPECT_EQ(Words(ApiHeap(s), PartFile(b, n, "did")), want);
  }
  // Closed before the replace below removes the folder this handle has open.
  ASSERT_EQ(SrkCollectionClose(b), 0);
  // Into an existing folder without the replace flag: refused.
  messages.clear();
  // The same record as before; the difference is that the target now exists.
  EXPECT_EQ(SrkCollectionBackup(s, &now), kSrkFailed);
  EXPECT_TRUE(Posted("cannot be prepared")) << Messages();
  // With it, a collection folder is replaced.
  SrkCollectionBackupRecord replace = BackupRecord(c, Path("bk"), true, true, kSrkMaintNow);
  EXPECT_EQ(SrkCollectionBackup(s, &replace), 0) << Messages();
}

// Every target is tried with both create and replace on, so it is the nature of the folder that
// has to stop the backup.
TEST_F(MaintTest, ReplaceRemovesNothingButABackupCollection) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  fs::create_directories(Path("src"));
  Coll* c = Indexed(s, "src/c", 1);
  ASSERT_NE(c, nullptr);
  fs::create_directories(Path("plain"));
  std::ofstream(Path("plain/keep.txt")) << "mine";
  fs::create_directories(Path("other"));
  fs::create_directory_symlink(Path("src/c"), Path("link"));
  const std::string inside = Path("src/c/parts");
  // In order: a folder that is no collection, the parent of the source, the source itself, a
  // folder inside it, a link to it, and the test's own root, which contains everything.
  for (const std::string& target : {Path("plain"), Path("src"), Path("src/c"), inside, Path("link"), dir}) {
    messages.clear();
    SrkCollectionBackupRecord r = BackupRecord(c, target, true, true, kSrkMaintNow);
    EXPECT_EQ(SrkCollectionBackup(s, &r), kSrkFailed) << target;
    EXPECT_TRUE(Posted("cannot be prepared")) << target << "\n" << Messages();
  }
  // The refusals must also have left every target as it was: the foreign file, the source's six
  // documents, the link, and the input folder beside the source.
  EXPECT_EQ(Read(Path("plain/keep.txt")), "mine");
  EXPECT_EQ(Keys(c).size(), 6u);
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_TRUE(fs::exists(Path("src/c_in")));
}

// While a queued backup runs, its own transaction stands in the log it is copying. The copy must
// not carry that entry along.
TEST_F(MaintTest, QueuedBackupLeavesItsOwnTransactionOut) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 2);
  ASSERT_NE(c, nullptr);
  SrkCollectionBackupRecord queued = BackupRecord(c, Path("bk"), true, false, kSrkMaintQueue);
  ASSERT_EQ(SrkCollectionBackup(s, &queued), 0) << Messages();
  EXPECT_EQ(Drain(s), 1) << Messages();
  ASSERT_TRUE(fs::exists(Path("bk/trans/data.trn"))) << Messages();
  const std::string log = Read(Path("bk/trans/data.trn"));
  EXPECT_EQ(log.find("BACKUP"), std::string::npos) << log;
  // Shows that the log was copied with real content, so the missing BACKUP entry is not just an
  // empty file.
  EXPECT_NE(log.find("LAST"), std::string::npos) << log;
  SrkCollectionOpenRecord r = OpenRecord(Path("bk"), false);
  Coll* b = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &b, &r), 0) << Messages();
  EXPECT_EQ(Keys(b), Keys(c));
}

// Each test starts from three partitions of six documents; numbers[i] is the partition of batch i,
// which the tests use to aim their damage.
class RepairTest : public MaintTest {
 protected:
  void SetUp() override {
    MaintTest::SetUp();
    s = NewSession();
    ASSERT_NE(s, nullptr);
    c = Indexed(s, "c", 3);
    ASSERT_NE(c, nullptr);
    numbers = Numbers(c);
    ASSERT_EQ(numbers.size(), 3u);
    // Indexing may have posted messages, and the tests search or compare the whole text.
    messages.clear();
  }
  SrkSession* s = nullptr;
  Coll* c = nullptr;
  std::vector<int32_t> numbers;
};

// The counterpart to the damage tests: a check on sound files must neither complain nor move
// anything.
TEST_F(RepairTest, HealthyCollectionPostsNothing) {
  for (int32_t n : numbers) EXPECT_EQ(PartVerify(c, n), 0) << Messages();
  EXPECT_EQ(CollCheck(c->root, c, 1), 0);
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(MorgueCount("c"), 0u);
}

TEST_F(RepairTest, DamagedPartitionsGoToTheMorgueAndTheRestStays) {
  // Two kinds of damage: a partition file cut short and a word index emptied. The partition
  // between them stays whole.
  Truncate(PartFile(c, numbers[0], "ddd"), 10);
  Truncate(PartFile(c, numbers[2], "did"), 0);
  // Without the repair bit the run only checks.
  c->service_mode = 2051;
  EXPECT_EQ(CollCheck(c->root, c, 0), -2);
  EXPECT_TRUE(Posted("partitions cannot be read")) << Messages();
  // A run that only checks reports the damage but leaves the files in place.
  EXPECT_EQ(MorgueCount("c"), 0u);
  // Marked for repair, the service repairs it.
  c->service_mode = kService;
  ASSERT_EQ(CollMarkState(c, kCollMarkRepair), 0);
  Drain(s);
  EXPECT_EQ(c->state_mark, kCollMarkUp) << Messages();
  EXPECT_FALSE(fs::exists(Path("c/collectn.stp")));
  EXPECT_EQ(Numbers(c), std::vector<int32_t>{numbers[1]});
  // Two files for each of the two damaged partitions, the sound ones included, since a partition
  // moves as a whole.
  EXPECT_EQ(MorgueCount("c"), 4u);
  char moved[32];
  // Partition files are named by their number, padded with zeros to eight digits.
  std::snprintf(moved, sizeof moved, "c/morgue/%08d.ddd", numbers[0]);
  EXPECT_TRUE(fs::exists(Path(moved)));
  std::set<std::string> kept;
  // Takes the first two characters of the file name, so ".../c_in/b1_3.txt" becomes "b1" and the
  // set shows which batches are left.
  for (const auto& k : Keys(c)) kept.insert(k.substr(k.rfind('/') + 1, 2));
  EXPECT_EQ(kept, std::set<std::string>{"b1"});
  EXPECT_TRUE(Words(ApiHeap(s), PartFile(c, numbers[1], "did")).count("batch1"));
}

// Each batch wrote a new directory, so the one before the newest lists two of the three
// partitions. Falling back to it makes the collection usable again at the price of the last batch.
TEST_F(RepairTest, UnreadableNewestDirectoryGivesWayToTheOlder) {
  char newest[kPathMax] = "";
  ASSERT_EQ(PddLatestName(ApiHeap(s), c->pdd_dir, newest), 0);
  std::ofstream(newest, std::ios::trunc) << "not a directory table";
  EXPECT_EQ(CollCheck(c->root, c, 0), 0) << Messages();
  EXPECT_TRUE(fs::exists(Path(std::string("c/morgue/") + fs::path(newest).filename().string())));
  // The handle itself must have moved to the older directory, not just the files on disk.
  EXPECT_NE(std::string(c->current_pdd), std::string(newest));
  EXPECT_EQ(Numbers(c).size(), 2u);
}

// Contrasts two losses: a log can be replaced by a fresh one, so the check succeeds, but without
// any partition directory there is nothing to fall back on and the check fails.
TEST_F(RepairTest, BrokenLogIsMovedAndMissingDirectoryFailsTheCheck) {
  std::ofstream(Path("c/trans/data.trn"), std::ios::app) << "START garbage\n";
  EXPECT_EQ(CollCheck(c->root, c, 0), 0) << Messages();
  EXPECT_TRUE(Posted("was damaged")) << Messages();
  EXPECT_TRUE(fs::exists(Path("c/morgue/data.trn")));
  EXPECT_EQ(CollCheck(c->root, c, 1), 0) << Messages();  // a fresh log took its place
  for (auto& e : fs::directory_iterator(Path("c/pdd"))) fs::remove(e.path());
  messages.clear();
  c->service_mode = 2051;
  EXPECT_EQ(CollCheck(c->root, c, 0), -2);
  EXPECT_TRUE(Posted("no readable partition directory")) << Messages();
  c->service_mode = kService;
  // Even with repair allowed the result stays -2; what changes is that the collection is now
  // marked DOWN.
  EXPECT_EQ(CollCheck(c->root, c, 0), -2);
  EXPECT_EQ(c->state_mark, kCollMarkDown);
  EXPECT_TRUE(Posted("the collection is DOWN")) << Messages();
}

// A work step that cannot go on (here: the collection was marked for repair,
// with a damaged partition) tells so with -26597, and the check that follows
// moves the partition aside, clears the mark, and lets the next steps index
// new documents.
TEST_F(RepairTest, AFailedWorkStepIsToldAndTheCollectionRepaired) {
  // Batch 3 has not been used by the setup, so this key is new to the collection.
  const std::string doc = Path("c_in/b3_0.txt");
  std::ofstream(doc) << "common batch3 text.\n";
  const SrkSubmitRecord sub = SubmitRecord(1, {doc.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
  // The damage and the mark come after the submit, so the document is already waiting when the
  // work step fails.
  Truncate(PartFile(c, numbers[1], "did"), 100);
  ASSERT_EQ(CollMarkState(c, kCollMarkRepair), 0);
  messages.clear();
  EXPECT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(Posted("A work step failed; the collection is checked")) << Messages();
  // Clears the last service time, so the second drain does not depend on how long ago the first
  // one ran.
  c->eng.last_service = 0;
  EXPECT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(Posted("repaired")) << Messages();
  EXPECT_EQ(c->state_mark, kCollMarkUp);
  // The two files of the one damaged partition.
  EXPECT_EQ(MorgueCount("c"), 2u);
  EXPECT_EQ(Numbers(c).size(), 3u);  // two kept, one new
  EXPECT_EQ(Keys(c).count(doc), 1u) << Messages();
}

// Damage at random in many copies of one small collection: every copy ends
// repaired with its kept partitions readable, or DOWN with the reason
// logged.
TEST_F(RepairTest, RandomDamageEndsRepairedOrDown) {
  // Closed first, so that the copies below are taken from files no handle is still writing.
  ASSERT_EQ(SrkCollectionClose(c), 0);
  // The fixed seed gives the same random numbers on every run, but files is filled in directory
  // order, which is unspecified, so the victim can differ between file systems.
  std::mt19937 rng(65);
  int repaired = 0, down = 0;
  for (int i = 0; i < 100; i++) {
    const std::string name = "r" + std::to_string(i);
    fs::copy(Path("c"), Path(name), fs::copy_options::recursive);
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(Path(name))) {
      const std::string sub = e.path().parent_path().filename();
      // Damage is limited to these four folders; the files at the top of the collection and its
      // style files stay whole.
      if (e.is_regular_file() && (sub == "parts" || sub == "pdd" || sub == "trans" || sub == "assists")) {
        files.push_back(e.path());
      }
    }
    ASSERT_FALSE(files.empty());
    const fs::path victim = files[rng() % files.size()];
    const auto size = fs::file_size(victim);
    // Three kinds of damage: cut to a random shorter length, up to sixteen bytes overwritten in
    // place, or the whole content replaced by a short text. The size tests keep the modulo from
    // dividing by zero on an empty file.
    switch (rng() % 3) {
      case 0:
        fs::resize_file(victim, size > 0 ? rng() % size : 0);
        break;
      case 1: {
        std::fstream f(victim, std::ios::in | std::ios::out | std::ios::binary);
        for (int k = 0; k < 16 && size > 0; k++) {
          f.seekp(static_cast<std::streamoff>(rng() % size));
          f.put(static_cast<char>(rng()));
        }
        break;
      }
      default:
        std::ofstream(victim, std::ios::trunc) << "garbage " << i;
        break;
    }
    messages.clear();
    SrkCollectionOpenRecord r = OpenRecord(Path(name), false);
    r.service_mode = kService;
    Coll* copy = nullptr;
    const int16_t opened = SrkCollectionOpen(s, &copy, &r);
    // Damage may already stop the open. That is accepted as long as it returns an error, and such
    // a copy counts as neither repaired nor DOWN.
    if (copy == nullptr) {
      EXPECT_NE(opened, 0) << victim;
      continue;
    }
    const int checked = CollCheck(copy->root, copy, 0);
    if (checked == 0) {
      repaired++;
      EXPECT_EQ(copy->state_mark, kCollMarkUp) << victim;
      for (int32_t n : Numbers(copy)) {
        EXPECT_EQ(PartVerify(copy, n), 0) << victim;
        // Damage a table still opens with may have changed its words; the
        // partitions it did not touch answer as before.
        if (victim.stem() == fs::path(PartFile(copy, n, "did")).stem()) continue;
        EXPECT_TRUE(Words(ApiHeap(s), PartFile(copy, n, "did")).count("common")) << victim;
      }
    } else {
      down++;
      EXPECT_EQ(copy->state_mark, kCollMarkDown) << victim;
      EXPECT_TRUE(Posted("the collection is DOWN")) << victim << "\n" << Messages();
    }
    SrkCollectionClose(copy);
    fs::remove_all(Path(name));
  }
  // Keeps the test from passing when every copy failed to open or ended DOWN.
  EXPECT_GT(repaired, 0);
}

// A backup made by another process while this one keeps indexing: the
// backup opens as a collection whose partitions all read.
TEST_F(MaintTest, BackupBesideARunningService) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 2);
  ASSERT_NE(c, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SrkSessionArgs args = Args();
    // The child reports by its exit status alone: 2 for the session, 3 for the open, 4 for the
    // backup.
    args.msg_callback = nullptr;
    SrkSession* other = nullptr;
    if (SrkSessionNew(&other, &args) != 0) _exit(2);
    SrkCollectionOpenRecord r = OpenRecord(Path("c"), false);
    Coll* mine = nullptr;
    if (SrkCollectionOpen(other, &mine, &r) != 0) _exit(3);
    SrkCollectionBackupRecord b = BackupRecord(mine, Path("bk"), true, false, kSrkMaintNow);
    // Uses _exit rather than a return, so the child runs neither the remaining tests nor the
    // destructors and exit handlers it inherited from the parent.
    _exit(SrkCollectionBackup(other, &b) == 0 ? 0 : 4);
  }
  AddBatches(s, c, "c", 2, 2);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  SrkCollectionOpenRecord r = OpenRecord(Path("bk"), false);
  Coll* b = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &b, &r), 0) << Messages();
  const auto backed = Keys(b);
  // The two batches indexed before the fork, 2 * 6 = 12, must be there. How many of the later
  // twelve are included depends on timing, so there is just a lower bound.
  EXPECT_GE(backed.size(), 12u);
  // Whatever the moment of the copy, it may hold no key the source does not have.
  for (const auto& k : backed) EXPECT_TRUE(Keys(c).count(k)) << k;
  for (int32_t n : Numbers(b)) EXPECT_EQ(PartVerify(b, n), 0);
}

}  // namespace

namespace {

// The optimize entry's housekeeping cleans with every superseded file old,
// however young.
TEST_F(MaintTest, OptimizeHousekeepingLeavesTheCurrentRevisionOnly) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Indexed(s, "c", 3);
  ASSERT_NE(c, nullptr);
  size_t before = 0;
  for (auto& e : fs::directory_iterator(Path("c/pdd"))) before += e.path().extension() == ".pdd";
  // Indexing three batches has left several directory revisions, so there is something to clean
  // up.
  ASSERT_GT(before, 1u);
  const SrkOptimizeRecord r{{sizeof r, kSrkVersion}, c, 0x10};
  ASSERT_EQ(SrkCollectionOptimize(s, &r), 0) << Messages();
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(Path("c/pdd"))) {
    if (e.path().extension() == ".pdd") left.push_back(e.path().string());
  }
  // Exactly one file is left, and it is the one the open handle uses.
  EXPECT_EQ(left, std::vector<std::string>{c->current_pdd});
  // All 3 * 6 documents can still be read, so removing the older revisions lost nothing.
  EXPECT_EQ(Keys(c).size(), 18u);
}

}  // namespace
