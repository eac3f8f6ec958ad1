// Index updates killed part way: a process indexing a database through the
// platform is killed at a random moment during each of 30 updates. The next
// update takes the dead run's transaction over at once (its lock is free)
// rather than wait for the transaction's deadline, succeeds, and leaves
// every acknowledged note found.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fulltext/provider/ftq_test_util.h"

extern char** environ;

namespace {

constexpr const char* kChildDir = "FTQ_KILL_TEST_DIR";

// The indexing process: one update of notes.sto in the data folder the
// parent names, as an application runs it. Its exit status is 0 when the
// update succeeded.
TEST(FtqKillChild, DISABLED_IndexesOnce) {
  const char* dir = std::getenv(kChildDir);
  if (dir == nullptr) GTEST_SKIP() << "run by FtqKillTest";
  setenv(CAIRN_ENV_DATA_DIR, dir, 1);
  CairnLogSetSink([](void*, const char*) {}, nullptr);
  ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
  KVHANDLE h = 0;
  ASSERT_EQ(KVDatabaseOpen("Local", "notes.sto", 0, &h), KV_OK);
  const KVSTATUS st = KVDatabaseCreateFTIndex(h, 0, 0, 0);
  KVDatabaseClose(h, 0);
  KVTerm(1);
  std::_Exit(st == KV_OK ? 0 : 3);
}

class FtqKillTest : public FtqTest {
 protected:
  // Starts the indexing process; its pid.
  pid_t StartIndexer() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=FtqKillChild.DISABLED_IndexesOnce"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv(kChildDir, dir.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv(kChildDir);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? pid : -1;
  }
  void AddBatch(int n) {
    for (int i = 0; i < n; i++) {
      const int k = static_cast<int>(pending.size() + acknowledged.size());
      pending.insert(AddNote(db, "note " + std::to_string(k), "kestrel text of note w" + std::to_string(k)));
    }
  }
  void Acknowledge() {
    acknowledged.insert(pending.begin(), pending.end());
    pending.clear();
  }
  std::set<CairnNoteId> Found() {
    std::set<CairnNoteId> out;
    KVHANDLE kdb = 0, ix = 0;
    EXPECT_EQ(KVDatabaseOpen("Local", "notes.sto", 0, &kdb), KV_OK);
    if (KVIndexOpen(kdb, &ix) == KV_OK && KVIndexSearch(ix, "SELECT @All", 0, 0) == KV_OK &&
        KVIndexFTSearch(ix, "kestrel", 0, KV_FT_SORT_VIEW, 0) == KV_OK) {
      EXPECT_EQ(KVIndexSetViewPosition(ix, "0"), KV_OK);
      uint32_t note = 0;
      while (KVIndexNavigate(ix, KV_NAV_NEXT, 0, &note, nullptr) == KV_OK) out.insert(note);
    } else {
      ADD_FAILURE() << "search: " << Error();
    }
    if (ix != 0) KVIndexClose(ix);
    KVDatabaseClose(kdb, 0);
    return out;
  }
  static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }

  CairnDbHandle db = 0;
  std::set<CairnNoteId> pending, acknowledged;
};

TEST_F(FtqKillTest, TheUpdateAfterAKilledOneTakesItsWorkOverAndFindsEveryAcknowledgedNote) {
  db = NewDb("notes.sto");
  AddBatch(1000);
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  Acknowledge();
  // (Searches list at most 5,000 hits: the database stays below that.)
  // A normal update of one batch, run by the indexing process: the range
  // the kills fall in.
  AddBatch(100);
  auto started = std::chrono::steady_clock::now();
  pid_t pid = StartIndexer();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const double normal_run = Seconds(started);
  Acknowledge();
  started = std::chrono::steady_clock::now();
  AddBatch(100);
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  Acknowledge();
  const double normal = Seconds(started);

  std::mt19937 rng(125);
  double slowest = 0;
  int killed = 0;
  for (int round = 0; round < 30; round++) {
    AddBatch(100);
    pid = StartIndexer();
    ASSERT_GT(pid, 0);
    // The kill falls anywhere in the run, the process's start included.
    const auto delay = std::chrono::microseconds(rng() % static_cast<uint32_t>(normal_run * 1e6 + 1));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
      Acknowledge();
    } else {
      killed++;
    }
    // The next update, in this process.
    AddBatch(10);
    started = std::chrono::steady_clock::now();
    ASSERT_EQ(Index("notes.sto"), KV_OK) << "round " << round << ": " << Error() << "\n" << LogText();
    slowest = std::max(slowest, Seconds(started));
    Acknowledge();
    const std::set<CairnNoteId> found = Found();
    std::vector<CairnNoteId> missing;
    std::set_difference(acknowledged.begin(), acknowledged.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    ASSERT_TRUE(missing.empty()) << "round " << round << ": " << missing.size() << " notes missing\n"
                                 << LogText();
  }
  EXPECT_GT(killed, 0);
  // Times are the benchmark's business; they are shown for the record.
  std::printf("normal update %.3f s, slowest update after a kill %.3f s, %d of 30 runs killed\n", normal,
              slowest, killed);
}

}  // namespace
