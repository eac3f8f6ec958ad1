/*
 * Exercises session start, close, message delivery and the polling loops with a stand-alone
 * message database and a table of fake services. The fixture installs both before each test and
 * removes them afterwards. A test steers the fakes through the global `g`, calls the engine, then
 * checks the result together with the names the service fakes left in `g.calls`. Those names
 * double as the switch for failures: a service fails when `g.fail` holds the name it records.
 * Because `g` and the collected message lines are global, tests clear them between phases so that
 * calls made by the session start don't count.
 */
#include "fulltext/runtime/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/prefs.h"

namespace {

namespace fs = std::filesystem;

// A message database that holds only its version text.
int DbOpen(Gsv*, void** db, const char*, int) {
  // Only the address matters, as a non-null handle; DbText and DbClose ignore it.
  static int token;
  *db = &token;
  return 0;
}
// Answers two rows of field "E0" and returns -1 for anything else. Row 1 holds "engine" and "40"
// separated by a zero byte, and row 40 holds the version text.
int DbText(Gsv*, void*, const char* field, long row, char* out, size_t size) {
  std::string text;
  // The length 9 is explicit because the text contains a zero byte (6 + 1 + 2). The literal is in
  // two pieces because "\040" in one piece would be read as an octal escape, a single space.
  if (std::string(field) == "E0" && row == 1)
    text = std::string(
        "engine\0"
        "40",
        9);
  if (std::string(field) == "E0" && row == 40) text = kMsgDbVersion;
  if (text.empty()) return -1;
  // Copies no more than the caller's buffer holds and returns the count copied. No terminator is
  // added, so the caller must go by the count.
  const size_t n = std::min(size, text.size());
  std::memcpy(out, text.data(), n);
  return static_cast<int>(n);
}
void DbClose(Gsv*, void*) {}
const MsgDbOps kDb = {DbOpen, DbText, DbClose};

// Fakes of the collection, query and provider layers: each records its calls
// and can be told to fail.
struct Fakes {
  std::vector<std::string> calls;
  // The recorded name of the service that is to fail; empty lets them all succeed.
  std::string fail;
  // Answer of queue_take, independent of `fail`. The tests use 0 for a normal take, 1 for nothing
  // pending, 3 for a damaged queue and 9 for a failing step.
  int take_result = 1;
  bool give_request = false;
  int run_result = 0;
  // Answer of the yield hook; non-zero tells the polling to stop.
  int yield_stop = 0;
  int more = 0;  // the take reports waiting requests
} g;

// Records the call and returns true when it is to fail; each fake turns that into its own error
// value. Some recorded names differ from the member names: coll_mark_state records "mark_repair",
// idx_service "idx_off" and queue_take "take".
bool Call(const std::string& name) {
  g.calls.push_back(name);
  return g.fail == name;
}

// Value initialisation leaves the operations not set here null, which is how a layer that
// installed nothing looks. The lambdas must not capture, since they convert to plain function
// pointers; their state therefore lives in `g`.
SessionServices MakeServices() {
  SessionServices s{};
  s.cmap_load = [](Gsv*, const char*) { return Call("cmap_load") ? -2 : 0; };
  s.topics_open = [](TaskRoot*, const char*, int) { return Call("topics_open") ? -2 : 0; };
  s.topics_close = [](TaskRoot*) { Call("topics_close"); };
  s.topics_refresh = [](TaskRoot*, int) { Call("topics_refresh"); };
  s.index_attach = [](Gsv*, int) { return Call("index_attach") ? -2 : 0; };
  s.index_detach = [](Gsv*) { Call("index_detach"); };
  s.coll_refresh = [](EngCollection*) { return Call("coll_refresh") ? 3 : 0; };
  s.coll_refresh_parts = [](EngCollection*) { return Call("coll_refresh_parts") ? -2 : 0; };
  s.coll_mark_state = [](EngCollection*, int) { return Call("mark_repair") ? -2 : 0; };
  s.idx_service = [](EngCollection*, int) { return Call("idx_off") ? -2 : 0; };
  s.queue_check = [](EngCollection*) { return Call("queue_check") ? 1 : 0; };
  // The result, the request and the waiting flag are set separately, so a test can combine a
  // successful take with no request, or with more work that is still waiting.
  s.queue_take = [](TaskRoot*, EngCollection*, void** request, int* more) {
    Call("take");
    static int token;
    *request = g.give_request ? &token : nullptr;
    *more = g.more;
    return g.take_result;
  };
  s.queue_run = [](EngCollection*, void*) {
    Call("run");
    return g.run_result;
  };
  s.queue_finish = [](EngCollection*, void*) { return Call("finish") ? -2 : 0; };
  s.queue_close = [](TaskRoot*, EngCollection*, int) { Call("queue_close"); };
  s.queue_free = [](EngCollection*, void*) { Call("free"); };
  s.api_init = [](TaskRoot*) { return Call("api_init") ? -2 : 0; };
  s.api_release = [](TaskRoot*) { Call("api_release"); };
  s.search_prep = [](TaskRoot*) { return Call("search_prep") ? -2 : 0; };
  s.search_unprep = [](TaskRoot*, int) { Call("search_unprep"); };
  s.collection_close = [](Gsv*, EngCollection*) { Call("collection_close"); };
  // Not recorded, so that yields don't disturb the tests that compare `g.calls` with an exact
  // list.
  s.yield_hook = [](Gsv*) { return g.yield_stop; };
  return s;
}

std::vector<std::string> g_lines;
// Stores a copy of the text, because the record and its text are valid only during the call.
long AppCallback(void*, const SesMsgRecord* record) {
  g_lines.push_back(record->text);
  return 0;
}

std::vector<SesNotifyRecord> g_notified;
long NotifyCallback(intptr_t handle, const SesNotifyRecord* record) {
  // 77 is the handle the test's notify_target gives out; a notification with another handle is
  // dropped and shows up as a missing entry.
  if (handle == 77) g_notified.push_back(*record);
  return 0;
}

// Returns an empty string when the file can't be opened, so a missing log fails the searches for
// its text.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG_setdbops(&kDb);
    services = MakeServices();
    ENG_setservices(&services);
    g = Fakes{};
    g_lines.clear();
    // The process id keeps test processes running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("session_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test starts a session with it.
    std::ofstream(dir / "prefs") << "$control: 1\ndatefmt: DMY\nsys_topics: topics\n";
    args = SesArgs{};
    args.size = kSesArgsSize;
    args.version = kSrkVersion;
    args.callback = AppCallback;
    // Points into the fixture's `dir`, which must stay unchanged while `args` is in use.
    args.data_path = dir.c_str();
  }
  void TearDown() override {
    // The installed table is a member of this fixture, so it has to be withdrawn before the
    // fixture is destroyed.
    ENG_setservices(nullptr);
    MSG_setdbops(nullptr);
    fs::remove_all(dir);
  }
  bool Called(const std::string& name) const {
    for (const std::string& c : g.calls) {
      if (c == name) return true;
    }
    return false;
  }
  SessionServices services;
  SesArgs args;
  fs::path dir;
};

TEST_F(SessionTest, StartsAndCloses) {
  std::string pref = (dir / "prefs").string();
  args.pref_file = pref.c_str();
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, kSrkRoot);
  EXPECT_EQ(root->task->root, root);
  EXPECT_STREQ(PREF_gettext(root->task, "datefmt"), "DMY");
  EXPECT_TRUE(Called("topics_open"));
  EXPECT_TRUE(Called("index_attach"));
  EXPECT_TRUE(Called("search_prep"));
  // With nothing to poll, the answer is the upper limit of 30 seconds.
  EXPECT_EQ(ENG_pollwork(root), kPollMaxSeconds);  // no collections
  // A busy root refuses to close and stays intact, so the same root can be closed once the count
  // is back to zero.
  root->busy = 1;
  EXPECT_EQ(ENG_sessionclose(root), kSesRootBusy);
  root->busy = 0;
  EXPECT_EQ(ENG_sessionclose(root), 0);
  EXPECT_TRUE(Called("index_detach"));
  EXPECT_TRUE(Called("topics_close"));
  EXPECT_EQ(ENG_sessionclose(nullptr), kSrkBadHandle);
}

TEST_F(SessionTest, EachFailingStepUnwinds) {
  std::string pref = (dir / "prefs").string();
  args.pref_file = pref.c_str();
  args.charmap = "latin1";
  // Each round lets one step fail, so the steps before it have succeeded and must be unwound.
  for (const char* step : {"cmap_load", "topics_open", "index_attach", "api_init", "search_prep"}) {
    g = Fakes{};
    g.fail = step;
    // Starts as a non-null value, so the check below proves that a failed start clears the
    // caller's pointer.
    TaskRoot* root = reinterpret_cast<TaskRoot*>(1);
    // -2 is what the failing fakes return; the start must pass it on unchanged.
    EXPECT_EQ(ENG_sessioninit(&root, &args), -2) << step;
    EXPECT_EQ(root, nullptr) << step;
    // A preparation that failed itself must not be undone.
    if (std::string(step) == "search_prep") {
      EXPECT_FALSE(Called("search_unprep"));
    }
  }
  // A preference file that is not there fails the start too.
  g = Fakes{};
  std::string missing = (dir / "nope").string();
  args.pref_file = missing.c_str();
  TaskRoot* root = nullptr;
  EXPECT_EQ(ENG_sessioninit(&root, &args), -2);
  EXPECT_EQ(root, nullptr);
  EXPECT_FALSE(g_lines.empty());  // the application heard why
}

TEST_F(SessionTest, MessagesReachTheApplicationAndTheLogByTheirLevels) {
  const std::string log = (dir / "session.log").string();
  args.log_file = log.c_str();
  // The two masks overlap only in Error: Status goes to the application alone, Info to the log
  // alone, and Error to both.
  args.out_levels = kMsgFlagError | kMsgFlagStatus;
  args.log_levels = kMsgFlagError | kMsgFlagInfo;
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  Gsv* gsv = root->task;
  g_lines.clear();
  MSG_push(gsv, kMsgStatus, kMsgLiteral, "status text");
  MSG_push(gsv, kMsgInfo, kMsgLiteral, "info text");
  MSG_push(gsv, kMsgError, kMsgLiteral, "error text");
  // Status goes as plain text, Error as the formatted line; Info is not an
  // output level.
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "status text");
  // Finding the text at position 0 makes this a prefix test.
  EXPECT_EQ(g_lines[1].rfind("Error  ", 0), 0u) << g_lines[1];
  EXPECT_NE(g_lines[1].find("): error text"), std::string::npos);
  // The log holds its levels, under its own name, before the session closes.
  const std::string logged = ReadFile(log);
  EXPECT_NE(logged.find("info text"), std::string::npos);
  EXPECT_NE(logged.find("error text"), std::string::npos);
  EXPECT_EQ(logged.find("status text"), std::string::npos);
  EXPECT_EQ(ENG_sessionclose(root), 0);
}

TEST_F(SessionTest, AChangedStatusIsNotifiedOnce) {
  // Set after SetUp installed the table, so the test counts on the engine seeing changes to the
  // fixture's own table.
  services.notify_target = [](TaskRoot*, int category, SesNotifyCallback* callback, intptr_t* handle) {
    if (category != 2) return 0;
    *callback = NotifyCallback;
    *handle = 77;
    return 1;
  };
  g_notified.clear();
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  Gsv* gsv = root->task;
  MSG_push(gsv, kMsgError, 19);  // out of memory: status -22, category 2
  // The same status again must not be notified, which leaves one record for two messages.
  MSG_push(gsv, kMsgError, 19);
  ASSERT_EQ(g_notified.size(), 1u);
  EXPECT_EQ(g_notified[0].size, 12);
  EXPECT_EQ(g_notified[0].version, kSrkVersion);
  // The field is unsigned, so -22 is held as 65514 and needs the cast back to compare.
  EXPECT_EQ(static_cast<int16_t>(g_notified[0].status), -22);
  EXPECT_EQ(g_notified[0].one, 1);
  ENG_sessionclose(root);
}

TEST_F(SessionTest, NoMessageDatabase) {
  MSG_setdbops(nullptr);
  TaskRoot* root = nullptr;
  EXPECT_EQ(ENG_sessioninit(&root, &args), kSesNoMsgDb);
  EXPECT_EQ(root, nullptr);
}

TEST_F(SessionTest, ToolModeWritesBackTheArgumentsAndUsesABaseFolder) {
  const std::string cwd_before = fs::current_path().string();
  std::string d = dir.string();
  char a0[] = "tool", a1[] = "-d", a2[] = "x", a3[] = "-LogFile", a4[] = "log$yyyy.txt", a5[] = "rest";
  std::vector<char*> v = {a0, a1, a2, a3, a4, a5, nullptr};
  std::string base = d;
  a2[0] = 0;
  // argv takes writable text, so the folder name goes into a terminated buffer that lives until
  // the test ends.
  std::vector<char> base_arg(base.begin(), base.end());
  base_arg.push_back(0);
  v[2] = base_arg.data();
  args.data_path = "-";
  args.argc = 6;
  args.argv = v.data();
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  // Both options are taken out with their values, so 6 arguments become 2: the program name and
  // "rest".
  EXPECT_EQ(args.argc, 2);
  EXPECT_STREQ(args.argv[1], "rest");
  EXPECT_EQ(fs::current_path().string(), cwd_before);  // the process stays where it was
  ASSERT_NE(root->log_expanded, nullptr);
  char year[16];
  std::snprintf(
      year, sizeof year, "%04d", 1900 + [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_year;
      }());
  // The relative log name is resolved against the folder given with -d and its date part is
  // expanded: in 2031, log$yyyy.txt becomes log2031.txt in that folder.
  EXPECT_EQ(std::string(root->log_expanded), d + "/log" + year + ".txt");
  EXPECT_EQ(ENG_sessionclose(root), 0);
  EXPECT_TRUE(fs::exists(dir / (std::string("log") + year + ".txt")));
}

TEST_F(SessionTest, NoCallbackKeepsTheDefault) {
  args.callback = SesNoCallback();
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  // The start replaces the marker with null in the caller's own record, and the task doesn't get
  // the session callback.
  EXPECT_EQ(args.callback, nullptr);
  EXPECT_NE(root->task->msg.callback, MSG_sessioncallback);
  EXPECT_EQ(ENG_sessionclose(root), 0);
}

TEST_F(SessionTest, PollingRunsDueCollections) {
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  Gsv* gsv = root->task;
  // Zero times mean never serviced, so this collection is due for both its service and its parts
  // refresh.
  EngCollection due{};
  due.type = kSrkCollection;
  due.state = 1;
  due.service_interval = 10;
  due.root = root;
  EngCollection waiting = due;
  // Serviced 4 seconds ago with an interval of 10, it has 6 seconds left, or 5 if the clock ticks
  // during the test. That is the range expected from ENG_pollwork below.
  waiting.last_service = TIME_sys() - 4;
  waiting.last_parts_refresh = TIME_sys();
  EngCollection down = due;
  // State 2 is not polled; together with the waiting collection this explains the single
  // coll_refresh.
  down.state = 2;
  ASSERT_EQ(PLIST_append(gsv, &root->collections, &due), 0);
  ASSERT_EQ(PLIST_append(gsv, &root->collections, &waiting), 0);
  ASSERT_EQ(PLIST_append(gsv, &root->collections, &down), 0);
  const int next = ENG_pollwork(root);
  EXPECT_GE(next, 5);
  EXPECT_LE(next, 6);
  EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), "coll_refresh"), 1);
  EXPECT_TRUE(Called("coll_refresh_parts"));

  // One work step: a request is taken, run and finished.
  g.calls.clear();
  g.give_request = true;
  g.take_result = 0;
  EXPECT_EQ(ENG_workstep(&due), 1);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"queue_check", "take", "run", "finish", "free"}));
  // A damaged queue marks the collection for repair and goes on.
  g.calls.clear();
  g.take_result = 3;
  g.give_request = false;
  EXPECT_EQ(ENG_workstep(&due), 0);
  EXPECT_TRUE(Called("mark_repair"));
  // A failing step switches the index service off; nothing pending is 1.
  g.calls.clear();
  g.take_result = 9;
  EXPECT_EQ(ENG_pollall(root), 1);
  EXPECT_TRUE(Called("idx_off"));
  g.take_result = 1;
  EXPECT_EQ(ENG_servicework(&due), 0);
  // Work that only ever waits ends the run after a bounded number of waits.
  g.calls.clear();
  g.take_result = 0;
  g.more = 1;
  // With no interval each step is due at once, so all 100 waiting rounds reach queue_take.
  due.service_interval = 0;
  EXPECT_EQ(ENG_servicework(&due), 2);
  EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), "take"), kServiceWaitRounds);
  g.more = 0;
  // The collection loop runs the steps the same way; the root loop ends
  // once nothing is pending.
  g.calls.clear();
  g.take_result = 1;
  EXPECT_EQ(ENG_collloop(&due, 0), 1);
  EXPECT_EQ(ENG_rootloop(root, 0), 1);
  due.service_interval = 10;
  // The collection is made due again below, yet the yield hook's stop ends the poll with 0.
  g.yield_stop = 1;
  due.last_service = 0;
  EXPECT_EQ(ENG_pollwork(root), 0);
  g.yield_stop = 0;
  root->collections.count = 0;  // the collections live on this stack
  EXPECT_EQ(ENG_sessionclose(root), 0);
}

// A step that finds nothing waits work_interval seconds before the next; a
// taken transaction leaves the collection due at once. The disk is checked
// every disk_free_interval seconds, never with -1.
TEST_F(SessionTest, WorkStepsKeepTheirIntervals) {
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  // Not added to the root's collections: the steps are called directly, and the root can close
  // without the list being emptied first.
  EngCollection c{};
  c.type = kSrkCollection;
  c.state = 1;
  c.service_interval = 30;
  c.check_interval = 300;
  c.root = root;
  g.take_result = 0;
  g.calls.clear();
  EXPECT_EQ(ENG_workstep(&c), 0);
  // Both times start at zero, so the first step makes the disk check and then looks for work.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"queue_check", "take"}));
  EXPECT_NE(c.last_service, 0);
  g.calls.clear();
  EXPECT_EQ(ENG_workstep(&c), 0);
  EXPECT_TRUE(g.calls.empty());
  // Work submitted clears the last work time: due at once; the disk check
  // waits for its own interval.
  c.last_service = 0;
  g.give_request = true;
  EXPECT_EQ(ENG_workstep(&c), 1);
  // No queue_check this time, as its 300 seconds have not passed.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"take", "run", "finish", "free"}));
  EXPECT_EQ(c.last_service, 0);
  g.calls.clear();
  g.give_request = false;
  c.check_interval = -1;
  // Zero would make the check due under a positive interval; -1 still keeps it off.
  c.last_check = 0;
  EXPECT_EQ(ENG_workstep(&c), 0);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"take"}));
  // An interval of -1: once stepped, never again.
  g.calls.clear();
  c.service_interval = -1;
  // More than a day ago, so a positive interval such as the earlier 30 seconds would be long over.
  c.last_service = TIME_sys() - 100000;
  EXPECT_EQ(ENG_workstep(&c), 0);
  EXPECT_TRUE(g.calls.empty());
  // Releases wait while this is non-zero, so the steps must leave it balanced.
  EXPECT_EQ(root->in_service, 0);
  // A collection released during a service waits for its final close.
  c.last_service = 0;
  // With the last service time cleared, only the released state holds the step back.
  c.state = -1;
  EXPECT_EQ(ENG_workstep(&c), 0);
  EXPECT_TRUE(g.calls.empty());
  EXPECT_EQ(ENG_sessionclose(root), 0);
}

TEST_F(SessionTest, DriversBecomeControlFileDefines) {
  // A null entry ends the table. The driver's name "Stem" is what appears in the define, as
  // "Driver_Stem".
  static void* const table[] = {const_cast<char*>("label"), nullptr};
  const SesDriver drivers[] = {{"Stem", table}};
  args.drivers = drivers;
  args.driver_count = 1;
  TaskRoot* root = nullptr;
  ASSERT_EQ(ENG_sessioninit(&root, &args), 0);
  ASSERT_NE(root->task->value_kinds, nullptr);
  ASSERT_EQ(root->task->value_kinds->driver_define_count, 1);
  EXPECT_STREQ(root->task->value_kinds->driver_defines[0], "Driver_Stem");
  EXPECT_EQ(ENG_sessionclose(root), 0);
}

}  // namespace
