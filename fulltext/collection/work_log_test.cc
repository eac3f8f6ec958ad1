#include "fulltext/collection/work_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/work_test_util.h"

namespace {

namespace fs = std::filesystem;

class WorkLogTest : public WorkTest {
 protected:
  int ReadText(const std::string& text, TransLog* log) {
    WriteFile("c/trans/data.trn", text);
    return ReadLog(log);
  }
  std::string Written(TransLog* log) {
    std::string out;
    EXPECT_EQ(TransLogText(gsv, log, &out), 0);
    return out;
  }
};

TEST_F(WorkLogTest, ALogReadsAndWritesBackByteForByte) {
  // Transactions come back in reverse order (each read puts them at the head),
  // so a second pass gives the original text again.
  const std::string text =
      "LAST LOGCHECK \"3900000000\"\n"
      "LAST CLEAN \"0\"\n"
      "LAST OPTIMIZE \"3900000100\"\n"
      "LAST MAINTENANCE \"0\"\n"
      "START 0 7 MRG 0000012 \"3900000200\" \"3900003800\" 30 \n"
      "MRG 0 \"" +
      Path("c/parts/00000003") +
      "\"\n"
      "MRG 1 \"" +
      Path("c/parts/00000004") +
      "\"\n"
      "END\n"
      "START 2 8 BULKADD 0000013 \"3900000300\" \"3900003900\" \n"
      "BULKADD 0 \"" +
      Path("c/in/a b.blk") +
      "\" 4096 70 1\n"
      "END\n"
      "START 0 9 CLEAN - \"3900000400\" \"3900004000\" \n"
      "END\n"
      "SUBMIT 0 ADD \"with blank\" t0000001 \"3900000500\"\n"
      "SUBMIT 3 DEL \"back\\\\slash \\\"quoted\\\"\"\n"
      "SUBMIT 0 BULKDELETE \"" +
      Path("c/in/d.blk") +
      "\" 10 20 1 t0000002 \"3900000600\"\n"
      "SUBMIT 1 BULKADD \"" +
      Path("c/in/e.blk") + "\" 0 0  0 \n";
  TransLog log{};
  ASSERT_EQ(ReadText(text, &log), 0) << Log();
  EXPECT_EQ(log.highest, 9);
  EXPECT_EQ(log.pending_count, 4);
  EXPECT_EQ(log.trans_counts[kTrMrg], 1);
  ASSERT_NE(log.trans, nullptr);
  EXPECT_EQ(log.trans->kind, kTrClean);
  const TransNode* bulk = log.trans->next;
  EXPECT_EQ(bulk->offset, 4096);
  EXPECT_EQ(bulk->count, 70);
  EXPECT_EQ(bulk->flag, 1);  // the delete flag comes back from the item line
  EXPECT_EQ(std::string(log.pending->next->text), "back\\slash \"quoted\"");
  EXPECT_EQ(c->highest_part, 13u);
  TransLog again{};
  ASSERT_EQ(ReadText(Written(&log), &again), 0);
  EXPECT_EQ(Written(&again), text);
  TransLogFree(&log);
  TransLogFree(&again);
}

TEST_F(WorkLogTest, ACompatibilityLogWithDateTextsIsWrittenBackInSeconds) {
  TransLog log{};
  ASSERT_EQ(ReadText("LAST LOGCHECK \"Tue Jan 02 10:00:00 1990\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"0\"\n"
                     "START 0 3 ADD 0000004 \"Tue Jan 02 10:00:00 1990\" \"Tue Jan 02 11:00:00 1990\" \n"
                     "ADD 0 \"k\"\nEND\n",
                     &log),
            0)
      << Log();
  EngTime expected = 0;
  ASSERT_EQ(DATE_parse(gsv, "Tue Jan 02 10:00:00 1990", &expected), 0);
  EXPECT_EQ(log.last_logcheck, expected);
  EXPECT_EQ(log.trans->time2, expected + 3600);
  const std::string s = std::to_string(expected);
  EXPECT_EQ(Written(&log), "LAST LOGCHECK \"" + s +
                               "\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"0\"\nLAST MAINTENANCE \"0\"\n"
                               "START 0 3 ADD 0000004 \"" +
                               s + "\" \"" + std::to_string(expected + 3600) +
                               "\" \n"
                               "ADD 0 \"k\"\nEND\n");
  TransLogFree(&log);
}

TEST_F(WorkLogTest, BadLinesEndTheReadOrAreSkipped) {
  const std::string start = "START 0 1 ADD - \"1\" \"2\" \n";
  const struct {
    const char* name;
    std::string text;
    int result;
    bool bad_line_message;
    int pending;
  } cases[] = {
      {"MRG without its number", "START 0 1 MRG - \"1\" \"2\" \nEND\n", -2, true, 0},
      {"START with six fields", "START 0 1 ADD - \"1\"\nEND\n", -2, true, 0},
      {"unknown transaction kind", "START 0 1 NOPE - \"1\" \"2\" \nEND\n", -2, true, 0},
      {"time that does not parse", "START 0 1 ADD - \"soon\" \"2\" \nEND\n", -2, true, 0},
      {"unknown item", start + "FROB 0 \"x\"\nEND\n", -2, true, 0},
      {"unknown first word", "SUBMIT 0 ADD \"a\"\nHELLO there\nSUBMIT 0 ADD \"b\"\n", -2, false, 1},
      {"unknown LAST name", "LAST SOMETIME \"0\"\n", -2, true, 0},
      {"line over 255 characters", "SUBMIT 0 ADD \"" + std::string(250, 'x') + "\"\n", -2, true, 0},
      {"unknown request kind skipped", "SUBMIT 0 FROB \"a\"\nSUBMIT 0 ADD \"b\"\n", 0, true, 1},
      {"non-numeric attempts skipped", "SUBMIT x ADD \"a\"\nSUBMIT 0 ADD \"b\"\n", 0, true, 1},
      {"SUBMIT of ten fields skipped", "SUBMIT 0 ADD \"a\" 1 2 3 4 5 6\nSUBMIT 0 ADD \"b\"\n", 0, true, 1},
      {"bulk request short of its numbers", "SUBMIT 0 BULKADD \"c/a\" 1\n", 0, true, 0},
      {"a log ending inside a transaction", "SUBMIT 0 ADD \"b\"\n" + start + "ADD 0 \"k\"\n", 0, false, 1},
  };
  for (const auto& t : cases) {
    msgs.clear();
    TransLog log{};
    EXPECT_EQ(ReadText(t.text, &log), t.result) << t.name;
    EXPECT_EQ(!Texts(kMsgTransBadLine).empty(), t.bad_line_message) << t.name << "\n" << Log();
    EXPECT_EQ(log.pending_count, t.pending) << t.name;
    if (t.result == 0) {
      EXPECT_EQ(log.trans, nullptr) << t.name;
    }
    TransLogFree(&log);
  }
}

TEST_F(WorkLogTest, TheFirstLockOfACollectionWithoutALogWaitsAndThePlanMakesIt) {
  fs::remove(Path("c/trans/data.trn"));
  c->policy->general_retry_count = 2;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(TransLockTake(root, c), 0) << Log();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
  TransLog log{};
  TransNode* trans = nullptr;
  int blocked = 0;
  ASSERT_EQ(TransPlanOpen(root, c, &trans, &log, 0, &blocked), 0) << Log();
  EXPECT_TRUE(fs::exists(Path("c/trans/data.trn")));
  // The log it made already says what the plan found: nothing to commit.
  EXPECT_TRUE(log.unchanged);
  EXPECT_FALSE(fs::exists(Path("c/trans/temp.trn")));
  TransLogFree(&log);
  ASSERT_EQ(TransLockRelease(root, c), 0);
}

// A plan that takes a request file rewrites the log; one that finds nothing
// new (every search's service step) leaves the file as it is.
TEST_F(WorkLogTest, APlanThatChangesNothingWritesNothing) {
  ASSERT_EQ(Submit(kReqAdd, {"a"}), 0);
  auto plan = [&](bool* unchanged) {
    ASSERT_EQ(TransLockTake(root, c), 0) << Log();
    TransLog log{};
    TransNode* trans = nullptr;
    int blocked = 0;
    ASSERT_EQ(TransPlanOpen(root, c, &trans, &log, 0, &blocked), 0) << Log();
    *unchanged = log.unchanged;
    if (!log.unchanged) {
      ASSERT_EQ(TransCommitRequests(c, &log), 0);
    }
    TransLogFree(&log);
    ASSERT_EQ(TransLockRelease(root, c), 0);
  };
  bool unchanged = true;
  plan(&unchanged);
  EXPECT_FALSE(unchanged);
  const std::string taken = ReadFile("c/trans/data.trn");
  EXPECT_NE(taken.find("\"a\""), std::string::npos) << taken;
  struct stat before {};
  ASSERT_EQ(stat(Path("c/trans/data.trn").c_str(), &before), 0);
  plan(&unchanged);
  EXPECT_TRUE(unchanged);
  struct stat after {};
  ASSERT_EQ(stat(Path("c/trans/data.trn").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadFile("c/trans/data.trn"), taken);
  // A request submitted meanwhile is taken again.
  ASSERT_EQ(Submit(kReqAdd, {"b"}), 0);
  plan(&unchanged);
  EXPECT_FALSE(unchanged);
  EXPECT_NE(ReadFile("c/trans/data.trn").find("\"b\""), std::string::npos);
}

TEST_F(WorkLogTest, ALeftoverTempLogRollsForwardAndDeletesOnlyMatchingRequestFiles) {
  ASSERT_EQ(Submit(kReqAdd, {"a"}), 0);
  ASSERT_EQ(Submit(kReqAdd, {"b"}), 0);
  TransLog log{};
  ASSERT_EQ(ReadLog(&log, 1), 0);
  ASSERT_EQ(log.pending_count, 2);
  // The second file changed after it was read: its time no longer matches.
  log.pending->next->source_time -= 5;
  const std::string changed = std::string(log.pending->next->source) + ".wrk";
  ASSERT_EQ(TransTempWrite(c, &log), 0);
  const std::string next = ReadFile("c/trans/temp.trn");
  TransLogFree(&log);
  // The process died here; the next lock finishes the commit.
  ASSERT_EQ(TransLockTake(root, c), 0) << Log();
  EXPECT_EQ(ReadFile("c/trans/data.trn"), next);
  EXPECT_FALSE(fs::exists(Path("c/trans/temp.trn")));
  EXPECT_EQ(Files("c/work"), std::set<std::string>{changed});
  ASSERT_EQ(TransLockRelease(root, c), 0);
}

TEST_F(WorkLogTest, ACommitWithANewDirectoryInstallsBoth) {
  const std::set<std::string> before = Files("c/pdd", ".pdd");
  WriteFile("c/pdd/temp.pdd", "new directory");
  TransLog log{};
  log.last_clean = 5;
  ASSERT_EQ(TransLockTake(root, c), 0);
  ASSERT_EQ(TransTempWrite(c, &log), 0);
  const std::string next = ReadFile("c/trans/temp.trn");
  ASSERT_EQ(TransCommitPdd(c), 0) << Log();
  EXPECT_EQ(ReadFile("c/trans/data.trn"), next);
  const std::set<std::string> after = Files("c/pdd", ".pdd");
  ASSERT_EQ(after.size(), before.size() + 1) << Log();
  EXPECT_EQ(ReadFile("c/pdd/" + *after.rbegin()), "new directory");
  EXPECT_FALSE(fs::exists(Path("c/trans/temp.trn")));
  ASSERT_EQ(TransLockRelease(root, c), 0);
  // Without a new directory the commit fails and leaves data.trn alone.
  ASSERT_EQ(TransLockTake(root, c), 0);
  log.last_clean = 6;
  ASSERT_EQ(TransTempWrite(c, &log), 0);
  EXPECT_EQ(TransCommitPdd(c), -2);
  EXPECT_EQ(ReadFile("c/trans/data.trn"), next);
  EXPECT_EQ(Texts(kMsgTransCommit).size(), 1u);
  ASSERT_EQ(TransLockRelease(root, c), 0);
}

TEST_F(WorkLogTest, SubmissionHandsDeletionsOverAtOnce) {
  static std::vector<std::string> handed;
  static int by_id = -1, progress = -1;
  handed.clear();
  CollSetDeleteHook([](Coll*, const char* const* items, int count, int id, int with_progress) {
    for (int i = 0; i < count; i++) handed.push_back(items[i]);
    by_id = id;
    progress = with_progress;
    return 0;
  });
  const char* keys[] = {"a", "b"};
  EXPECT_EQ(CollSubmit(root, c, kReqAdd, keys, 0, -1, 0, 10), 0);
  EXPECT_TRUE(Files("c/work").empty());
  EXPECT_EQ(CollSubmit(root, c, kReqAdd, keys, 2, -1, 0, 10), 0);
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(CollSubmit(root, c, kReqDelById, keys, 2, -1, 0, 10), 0);
  EXPECT_EQ(handed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(by_id, 1);
  EXPECT_EQ(progress, 0);  // hidden at once, deleted by the job
  EXPECT_EQ(Files("c/work", ".wrk").size(), 2u);
  CollSetDeleteHook(nullptr);
}

TEST_F(WorkLogTest, TraceLinesAreMessages) {
  TransNode* t = TransNew();
  t->kind = kTrDel;
  t->number = 4;
  ASSERT_EQ(TransAttemptAdd(gsv, 0, t), 0);
  ASSERT_EQ(TransItemAdd(gsv, "k1", t), 0);
  ASSERT_EQ(TransTrace(gsv, t), 0);
  ASSERT_EQ(Texts(kMsgTransLogged).size(), 3u);
  EXPECT_EQ(Texts(kMsgTransLogged)[1], "DEL 0 \"k1\"");
  EXPECT_EQ(Texts(kMsgTransLogged)[2], "END");
  EXPECT_EQ(Texts(kMsgTransTraceBegin).size(), 1u);
  TransFree(t);
}

TEST_F(WorkLogTest, ItemArraysGrowInStepsOf1024) {
  TransNode* t = TransNew();
  for (int i = 0; i < 1024; i++) {
    ASSERT_EQ(TransAttemptAdd(gsv, 0, t), 0);
    ASSERT_EQ(TransItemAdd(gsv, "k", t), 0);
  }
  EXPECT_EQ(t->item_capacity, 1024);
  ASSERT_EQ(TransAttemptAdd(gsv, 0, t), 0);
  ASSERT_EQ(TransItemAdd(gsv, "k", t), 0);
  EXPECT_EQ(t->item_capacity, 2048);
  EXPECT_EQ(t->item_count, 1025);
  TransFree(t);
}

// One worker cycle: submit a file of keys, plan it into an ADD transaction,
// then finish the oldest transaction, journalling each step after it is on
// disk. Runs until killed.
// A lock hook under which every lock tests as held.
int AllRunning(LockRequest* request, void* context) {
  if (request->kind == kLockTest) return 0;
  return LockDefault(static_cast<Coll*>(context)->task, request);
}

void Worker(WorkTest* test, Coll* c, TaskRoot* root, const std::string& journal, int start) {
  std::ofstream j(journal, std::ios::app);
  for (int n = start;; n++) {
    std::vector<std::string> keys;
    for (int k = 0; k < 3; k++) keys.push_back("n" + std::to_string(n) + "k" + std::to_string(k));
    if (test->Submit(kReqAdd, keys) == 0) {
      for (auto& k : keys) j << "S " << k << "\n";
      j.flush();
    }
    if (TransLockTake(root, c) != 0) _exit(2);
    TransLog log{};
    TransNode* trans = nullptr;
    int blocked = 0;
    if (TransPlanOpen(root, c, &trans, &log, kWorkAllowAdd, &blocked) != 0) _exit(3);
    if (trans != nullptr) {
      j << "P " << trans->number;
      for (int i = 0; i < trans->item_count; i++) j << " " << trans->items[i];
      j << "\n";
      j.flush();
    }
    if (TransCommitRequests(c, &log) != 0) _exit(4);
    TransLogFree(&log);
    TransLockRelease(root, c);
    // Finish the oldest running transaction.
    if (TransLockTake(root, c) != 0) _exit(5);
    const int fd = open(c->data_log, O_RDONLY);
    TransLog now{};
    if (TransLogRead(c, fd, &now, 0) != 0) _exit(6);
    TransFileClose(c->task, fd);
    TransNode* oldest = nullptr;
    for (TransNode* t = now.trans; t != nullptr; t = t->next) {
      if (oldest == nullptr || t->number < oldest->number) oldest = t;
    }
    if (oldest != nullptr) {
      const int number = oldest->number;
      TransRemove(c->task, &now, number);
      if (TransTempWrite(c, &now) != 0 || TransCommitPlain(c) != 0) _exit(7);
      j << "D " << number << "\n";
      j.flush();
    }
    TransLogFree(&now);
    TransLockRelease(root, c);
  }
}

TEST_F(WorkLogTest, AProcessKilledAnywhereInACommitLosesAndRepeatsNothing) {
  const std::string journal = Path("journal");
  c->policy->max_new_docs = 4;
  c->policy->est_work_length = 1000000;
  // Nothing counts as dead here: the workers hold no transaction locks, and
  // what is under test is the commit.
  c->lock_hook = reinterpret_cast<void*>(&AllRunning);
  c->lock_context = c;
  std::mt19937 rng(57);
  int cycles_start = 0;
  // Keys seen in a running transaction at an earlier check: a worker killed
  // before it journalled a plan leaves one that only the log shows.
  std::set<std::string> seen_running;
  // Keys whose transaction a check found finished. Kept across trials: a
  // later worker may reuse the number before journalling its plan, and the
  // journal alone can then no longer tell the older plan finished.
  std::set<std::string> finished;
  for (int trial = 0; trial < 100; trial++) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Worker(this, c, root, journal, cycles_start);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(200, 8000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "worker stopped by itself: " << WEXITSTATUS(status);
    cycles_start += 100000;
    // The next lock recovers; the log must read whole.
    ASSERT_EQ(TransLockTake(root, c), 0) << Log();
    TransLog log{};
    ASSERT_EQ(ReadLog(&log, 0), 0) << "trial " << trial << "\n" << ReadFile("c/trans/data.trn");
    // Where every key is now.
    std::map<std::string, int> where;
    std::set<int> running;
    std::set<std::string> in_running;
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) where[r->text]++;
    for (TransNode* t = log.trans; t != nullptr; t = t->next) {
      running.insert(t->number);
      for (int i = 0; i < t->item_count; i++) {
        where[t->items[i]]++;
        in_running.insert(t->items[i]);
      }
    }
    for (const std::string& f : Files("c/work", ".wrk")) {
      std::istringstream in(ReadFile("c/work/" + f));
      std::string line;
      while (std::getline(in, line)) {
        const size_t q = line.find('"');
        if (line.rfind("SUBMIT 0 ADD", 0) == 0 && q != std::string::npos)
          where[line.substr(q + 1, line.size() - q - 2)]++;
      }
    }
    std::istringstream in(ReadFile("journal"));
    std::string line;
    std::set<std::string> submitted;
    std::vector<std::pair<int, std::vector<std::string>>> planned;
    // Plans whose transaction a later "D" line finished.
    std::set<size_t> done;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string tag;
      w >> tag;
      if (tag == "S") {
        std::string k;
        w >> k;
        submitted.insert(k);
      } else if (tag == "P") {
        int n = 0;
        w >> n;
        planned.push_back({n, {}});
        for (std::string k; w >> k;) planned.back().second.push_back(k);
      } else if (tag == "D") {
        int n = 0;
        w >> n;
        // Numbers are unique among running transactions, so this finished
        // the newest plan of the number journalled so far.
        for (size_t i = planned.size(); i-- > 0;) {
          if (planned[i].first == n) {
            done.insert(i);
            break;
          }
        }
      }
    }
    for (const std::string& k : seen_running) {
      if (in_running.count(k) == 0) finished.insert(k);
    }
    seen_running.insert(in_running.begin(), in_running.end());
    // Transaction numbers start again once the log holds none, so only the
    // newest plan of a number can still be running, and only if no "D"
    // followed it: a worker killed after committing a new plan but before
    // journalling it leaves the number running under an older plan's line.
    for (size_t i = 0; i < planned.size(); i++) {
      bool later = false;
      for (size_t j = i + 1; j < planned.size(); j++) later = later || planned[j].first == planned[i].first;
      if (later || done.count(i) != 0 || running.count(planned[i].first) == 0) {
        finished.insert(planned[i].second.begin(), planned[i].second.end());
      }
    }
    for (auto& [k, count] : where) {
      EXPECT_EQ(count, 1) << "trial " << trial << ": " << k << " is in the log or queue " << count
                          << " times";
      EXPECT_EQ(finished.count(k), 0u) << "trial " << trial << ": " << k << " finished and still queued";
    }
    for (const std::string& k : submitted) {
      EXPECT_TRUE(where.count(k) || finished.count(k)) << "trial " << trial << ": " << k << " was lost";
    }
    TransLogFree(&log);
    ASSERT_EQ(TransLockRelease(root, c), 0);
    if (HasFailure()) break;
  }
}

}  // namespace
