/*
 * Runs the planner over hand-written work logs and compares what it picks, what it leaves pending
 * and whether it reports a wait. Plan writes the log text, opens the plan and flattens the result
 * into strings, which the table in PlannerCases checks row by row. The other tests cover recovery
 * without locks, giving up on items, the numbering of a new transaction and the stale word list.
 * The last one follows an about update from its request through WorkStart to its installation.
 */
#include "fulltext/collection/work_select.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/collection/work_test_util.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh collection "c" from WorkTest. Plan may be called repeatedly in one test,
// since it rewrites data.trn and removes temp.trn each time.
class WorkSelectTest : public WorkTest {
 protected:
  struct Outcome {
    // Stays -1 when the planner picks nothing.
    int kind = -1;
    std::string items;    // "text/attempts ..."
    std::string pending;  // "KIND text/attempts ..." of untaken requests
    int blocked = 0;
    TransNode trans{};
  };
  // Plans over the log `text`; the running transaction 40 holds its lock as
  // its runner would.
  Outcome Plan(const std::string& text, int mask) {
    WriteFile("c/trans/data.trn", text);
    TransLog log{};
    TransNode* t = nullptr;
    Outcome out;
    // The lock has to be held during planning: a running transaction whose lock is free counts as
    // dead and would be recovered, as the Orphan cases show.
    const bool locked = TransLockFileTake(root, c, 40) == 0;
    EXPECT_EQ(TransPlanOpen(root, c, &t, &log, mask, &out.blocked), 0) << Log();
    if (locked) TransLockFileRelease(root, c, 40);
    if (t != nullptr) {
      out.kind = t->kind;
      // A shallow copy. After TransLogFree its pointers must not be followed, so the tests read
      // just its numbers and times; the item texts go into out.items first.
      out.trans = *t;
      for (int i = 0; i < t->item_count; i++) {
        out.items += (i ? " " : "") + std::string(t->items[i]) + "/" + std::to_string(t->item_attempts[i]);
      }
    }
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) {
      // Requests taken into the chosen transaction stay in the list with taken set, so they are
      // left out here.
      if (r->taken) continue;
      out.pending += (out.pending.empty() ? "" : " ") + std::string(WorkRequestName(r->kind)) + " " +
                     r->text + "/" + std::to_string(r->attempts);
      if (WorkRequestIsBulk(r->kind)) {
        // A bulk request also shows offset, count and flag, so one resumed at 4096 with count 70
        // and flag 1 ends in "@4096,70,1".
        out.pending +=
            "@" + std::to_string(r->offset) + "," + std::to_string(r->count) + "," + std::to_string(r->flag);
      }
    }
    TransLogFree(&log);
    // The planner's new log is thrown away, so the next Plan starts from its own text alone.
    fs::remove(Path("c/trans/temp.trn"));
    return out;
  }
  // Builds the expected text of untried ADD requests: Pending(11, 12) gives "ADD k11/0 ADD k12/0".
  static std::string Pending(int from, int to) {
    std::string s;
    for (int i = from; i <= to; i++) s += (i > from ? " ADD k" : "ADD k") + std::to_string(i) + "/0";
    return s;
  }
  // Builds the log lines that match Pending, one SUBMIT line for each key.
  static std::string Adds(int from, int to) {
    std::string s;
    for (int i = from; i <= to; i++) s += "SUBMIT 0 ADD \"k" + std::to_string(i) + "\"\n";
    return s;
  }
};

// Times far in the future keep periodic maintenance from being due, so it can't displace the work
// under test.
constexpr char kLast[] =
    "LAST LOGCHECK \"99999999999\"\nLAST CLEAN \"99999999999\"\nLAST OPTIMIZE \"99999999999\"\n";
// Time 0 makes the log check and CLEAN due at once, while OPTIMIZE stays in the future.
constexpr char kLastDue[] = "LAST LOGCHECK \"0\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"99999999999\"\n";
// A transaction far from its deadline, and one long past it.
std::string Running(const char* kind, const std::string& items = "") {
  // Number 40 must match the lock that Plan takes. An MRG line carries one more field than the
  // other kinds, here "3".
  return std::string("START 0 40 ") + kind + " - \"1\" \"99999999999\" " +
         (std::string(kind) == "MRG" ? "3 " : "") + "\n" + items + "END\n";
}
// Before its deadline, but nobody holds its lock: its runner died.
std::string Orphan(const char* kind, const std::string& items = "") {
  // Number 42 is one that Plan never locks; the deadline is as distant as in Running, so the free
  // lock alone marks it dead.
  return std::string("START 0 42 ") + kind + " - \"1\" \"99999999999\" \n" + items + "END\n";
}
std::string Dead(const char* kind, const std::string& items = "") {
  // The deadline is 2, long past, so this one is dead whether or not locks are in use.
  return std::string("START 2 41 ") + kind + " - \"1\" \"2\" " + (std::string(kind) == "MRG" ? "3 " : "") +
         "\n" + items + "END\n";
}

TEST_F(WorkSelectTest, PlannerCases) {
  // These limits shape the expected rows: of 25 additions 10 are taken, and with a retry limit of
  // 3 a dead item at 4 attempts is given up while one at 1 returns with 2.
  c->policy->max_new_docs = 10;
  c->policy->general_retry_count = 3;
  c->policy->merge = 0;
  const std::string bulk = Path("c/in/b.blk");
  const struct {
    const char* name;
    std::string log;
    // A mask of 0 allows no new work, so those rows show recovery alone.
    int mask;
    // A value of 11 makes the selection the 12th pass, where due maintenance goes ahead of
    // documents; with 10 the same log yields the ADD.
    int passes;  // the pass counter before the selection
    int kind;
    std::string items;
    std::string pending;
    int blocked;
  } cases[] = {
      {"ADD starts beside a running MRG",
       kLast + Running("MRG") + "SUBMIT 0 UPDATE \"u\"\nSUBMIT 0 ADD \"a\"\n", 0x02, 0, kTrAdd, "a/0",
       "UPDATE u/0", 0},
      {"UPDATE waits for the MRG", kLast + Running("MRG") + "SUBMIT 0 UPDATE \"u\"\n", 0x02, 0, -1, "",
       "UPDATE u/0", 1},
      {"UPDATE drops duplicates and waits for a running ADD of its key",
       kLast + Running("ADD", "ADD 0 \"busy\"\n") +
           "SUBMIT 0 UPDATE \"x\"\nSUBMIT 0 UPDATE \"busy\"\nSUBMIT 1 UPDATE \"x\"\n",
       0x02, 0, kTrUpdate, "x/0", "UPDATE busy/0", 0},
      {"UPDATE keeps one of three equal keys",
       kLast + std::string("SUBMIT 0 UPDATE \"y\"\nSUBMIT 0 UPDATE \"x\"\nSUBMIT 1 UPDATE \"x\"\nSUBMIT 2 "
                           "UPDATE \"x\"\n"),
       0x02, 0, kTrUpdate, "x/0 y/0", "", 0},
      {"25 ADD requests take the first 10", kLast + Adds(1, 25), 0x02, 0, kTrAdd,
       "k1/0 k2/0 k3/0 k4/0 k5/0 k6/0 k7/0 k8/0 k9/0 k10/0", Pending(11, 25), 0},
      {"deletions come before additions", kLast + Adds(1, 1) + "SUBMIT 0 DEL \"d\"\n", 0x22, 0, kTrDel, "d/0",
       "ADD k1/0", 0},
      {"12th pass with mask 0x14: maintenance first", kLastDue + Adds(1, 1), 0x36, 11, kTrClean, "",
       "ADD k1/0", 0},
      {"11th pass: documents first", kLastDue + Adds(1, 1), 0x36, 10, kTrAdd, "k1/0", "", 0},
      {"dead ADD: items within the limit return, those beyond it are given up",
       kLast + Dead("ADD", "ADD 4 \"gone\"\nADD 1 \"again\"\n"), 0, 0, -1, "", "ADD again/2", 0},
      {"ADD whose runner died is taken over before its deadline", kLast + Orphan("ADD", "ADD 0 \"o\"\n"), 0,
       0, -1, "", "ADD o/1", 0},
      {"dead OPT becomes one CLEAN", kLast + Dead("OPT"), 0, 0, -1, "", "CLEAN", 0},
      {"dead DEFRAG becomes one CLEAN", kLast + Dead("DEFRAG", "DEFRAG 0 \"p\"\n"), 0, 0, -1, "", "CLEAN", 0},
      {"dead WORDS becomes WORDS", kLast + Dead("WORDS", "WORDS 0 \"" + Path("c/parts/00000001") + "\"\n"), 0,
       0, -1, "", "WORDS", 0},
      {"dead ABOUT stays ABOUT", kLast + Dead("ABOUT", "ABOUT 0 \"temp/t1.abt\"\n"), 0, 0, -1, "",
       "ABOUT temp/t1.abt/1", 0},
      {"dead BULKADD resumes at its offset",
       kLast + Dead("BULKADD", "BULKADD 0 \"" + bulk + "\" 4096 70 1\n"), 0, 0, -1, "",
       "BULKADD " + bulk + "/1@4096,70,1", 0},
      {"dead MRG is dropped", kLast + Dead("MRG", "MRG 0 \"p\"\n"), 0, 0, -1, "", "", 0},
      {"BACKUP waits for CLEAN",
       kLast + Running("CLEAN") + "SUBMIT 0 BACKUP \"" + Path("c/temp/b.arg") + "\"\n", 0x100, 0, -1, "",
       "BACKUP " + Path("c/temp/b.arg") + "/0", 1},
  };
  for (const auto& t : cases) {
    msgs.clear();
    c->pass_counter = static_cast<uint8_t>(t.passes);
    const Outcome o = Plan(t.log, t.mask);
    EXPECT_EQ(o.kind, t.kind) << t.name;
    EXPECT_EQ(o.items, t.items) << t.name;
    // Re-queued CLEAN and WORDS carry the time as their text.
    std::string pending = o.pending;
    // Cuts "CLEAN <time>/<attempts>" down to "CLEAN". It looks at the start of the string alone,
    // which is enough because these rows leave a single request.
    for (const char* k : {"CLEAN ", "WORDS "}) {
      if (pending.rfind(k, 0) == 0) pending = std::string(k, 5);
    }
    EXPECT_EQ(pending, t.pending) << t.name;
    EXPECT_EQ(o.blocked, t.blocked) << t.name;
  }
}

TEST_F(WorkSelectTest, WithoutLockingOnlyTheDeadlineEndsATransaction) {
  // With locking off a free lock proves nothing, so the orphan stays running and nothing returns
  // to pending; the one past its deadline still does.
  c->policy->locking_disabled = 1;
  EXPECT_EQ(Plan(std::string(kLast) + Orphan("ADD", "ADD 0 \"o\"\n"), 0).pending, "");
  EXPECT_EQ(Plan(std::string(kLast) + Dead("ADD", "ADD 0 \"o\"\n"), 0).pending, "ADD o/1");
}

TEST_F(WorkSelectTest, GivingUpIsSaidForEveryKind) {
  c->policy->general_retry_count = 1;
  for (const char* kind : {"ADD", "BACKUP", "UPDATE", "PURGE"}) {
    msgs.clear();
    // Two attempts against a limit of 1 puts the item beyond retry, and each kind must report it
    // exactly once between one trace begin and one trace end.
    Plan(std::string(kLast) + Dead(kind, std::string(kind) + " 2 \"x\"\n"), 0);
    EXPECT_EQ(Texts(kMsgTransLogged), std::vector<std::string>{std::string(kind) + " x"}) << kind;
    EXPECT_EQ(Texts(kMsgTransTraceBegin).size(), 1u) << kind;
    EXPECT_EQ(Texts(kMsgTransTraceEnd).size(), 1u) << kind;
  }
}

TEST_F(WorkSelectTest, AStartedTransactionIsNumberedTimedAndLogged) {
  c->policy->max_new_docs = 0;  // still takes one
  c->policy->est_work_length = 600;
  c->highest_part = 41;
  const Outcome o = Plan(std::string(kLast) + Running("DEL") + Adds(1, 3), 0x02);
  EXPECT_EQ(o.kind, kTrAdd);
  EXPECT_EQ(o.items, "k1/0");
  // One above the running transaction 40 in the log. The partition number below likewise follows
  // highest_part, 41 to 42.
  EXPECT_EQ(o.trans.number, 41);
  EXPECT_EQ(o.trans.part_number, 42);
  EXPECT_EQ(o.trans.time2 - o.trans.time1, 600);
  EXPECT_EQ(o.pending, "ADD k2/0 ADD k3/0");
}

TEST_F(WorkSelectTest, TheWordListIsStaleWhenTheDirectoryNumberMoved) {
  EXPECT_FALSE(WordListStale(c));  // no open word list
  WordList list{};
  // The number is compared with the one in the directory's file name: 7 matches 00000007.pdd and
  // differs from 00000008.pdd.
  list.header_value = 7;
  c->word_list = &list;
  char* saved = c->current_pdd;
  std::string current = Path("c/pdd/00000007.pdd");
  c->current_pdd = current.data();
  EXPECT_FALSE(WordListStale(c));
  current = Path("c/pdd/00000008.pdd");
  // The assignment may move the characters, so the pointer is taken again.
  c->current_pdd = current.data();
  EXPECT_TRUE(WordListStale(c));
  // Both pointers lead to locals of this test and must be put back before TearDown releases the
  // collection.
  c->current_pdd = saved;
  c->word_list = nullptr;
}

TEST_F(WorkSelectTest, AnAboutUpdateOfAnExistingCollectionGoesThroughTheQueue) {
  SessionServices services{};
  // Called for its side effect: it installs the hook through which CollAboutUpdate submits a
  // request.
  WorkFillSessionServices(&services);
  c->new_style = 0;
  // WorkStart hands this value to the planner as the allowed-work mask.
  c->service_mode = 0x0736;
  AboutProperty p{0, const_cast<char*>("Topic"), const_cast<char*>("Topic"), const_cast<char*>("birds")};
  ASSERT_EQ(CollAboutUpdate(c, 1, &p, 0), 0) << Log();
  TransLog log{};
  // Scanning is on because the new request is still in the queue and not yet in data.trn.
  ASSERT_EQ(ReadLog(&log, 1), 0);
  ASSERT_EQ(log.request_counts[kReqAbout], 1);
  const std::string file = log.pending->text;
  TransLogFree(&log);
  // Not yet visible; the ABOUT transaction installs it.
  auto value = [&]() {
    // Reloads from disk on each call, so the result shows what is installed and not what memory
    // still holds.
    CollAboutReload(c);
    for (int i = 0; i < c->assists->about_count; i++) {
      if (std::string(c->assists->about[i]->name) == "Topic") return std::string(c->assists->about[i]->value);
    }
    return std::string();
  };
  EXPECT_EQ(value(), "");
  TransNode* trans = nullptr;
  int blocked = 0;
  ASSERT_EQ(WorkStart(root, c, &trans, &blocked), 0) << Log();
  ASSERT_NE(trans, nullptr);
  EXPECT_EQ(trans->kind, kTrAbout);
  ASSERT_EQ(trans->item_count, 1);
  EXPECT_EQ(std::string(trans->items[0]), file);
  ASSERT_EQ(CollAboutInstall(c, trans->items[0]), 0);
  // WorkStart returns with the transaction's lock held and the node detached from the log. No
  // runner follows here, so the test gives up both itself.
  TransLockFileRelease(root, c, trans->number);
  TransFree(trans);
  EXPECT_EQ(value(), "birds");
  EXPECT_TRUE(Files("c/work").empty());
  // The hook is shared by the whole process and would otherwise stay set for later tests.
  AboutSetSubmit(nullptr);
}

}  // namespace
