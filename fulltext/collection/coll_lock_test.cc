/*
 * Runs the lock, state, log and temporary-name functions on real files in a test folder. The
 * fixture supplies a collection whose paths point into folder "c", and each test sets the policy
 * values it depends on. Forked children play the other processes: one kind holds a lock until it
 * is killed, another trims the log at the same time as the test. Tests that simulate a fresh
 * handle reset its fields by hand, since one handle serves the whole test.
 */
#include "fulltext/collection/coll_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/runtime/paths.h"

namespace {

class CollLockTest : public CollTask {
 protected:
  // The base class goes first because it provides coll and Path. The trans folder must exist, as
  // taking a lock creates the file but no folder.
  void SetUp() override {
    CollTask::SetUp();
    std::filesystem::create_directories(Path("c/trans"));
    SetPath(&coll->path, Path("c"));
    SetPath(&coll->state_file, Path("c/collectn.stp"));
    SetPath(&coll->given_path, "c");
  }
  // Pointers into this fixture are cleared before the base class cleans up, since root is a member
  // here and not an object of the base.
  void TearDown() override {
    if (gsv != nullptr && coll != nullptr) {
      HEAP_freeif(gsv, coll->state_file);
      HEAP_freeif(gsv, coll->given_path);
      if (gsv->api_status != nullptr) gsv->api_status->current_collection = nullptr;
      if (gsv->root == &root) gsv->root = nullptr;
    }
    CollTask::TearDown();
  }
  // A missing file reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A child process that holds a whole-file lock on `path` until killed.
  pid_t HoldLock(const std::string& path) {
    // The parent waits on this pipe until the child has tried its lock, so a test cannot run ahead
    // of it.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(path.c_str(), O_RDWR);
      // Zeroed fields give start 0 and length 0, which covers the whole file, and a zero pid,
      // which this kind of lock demands.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 1 : 0;
      (void)!write(ready[1], &ok, 1);
      // The lock lasts as long as the descriptor is open, so the child just waits to be killed.
      for (;;) pause();
    }
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
  }
  // Waiting for the child ensures that the process, and its lock with it, is gone before the next
  // check.
  void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  TaskRoot root{};
};

TEST_F(CollLockTest, StateFileReadsAsItsFirstLineSays) {
  struct Case {
    const char* text;  // null: no file
    // The mark expected after the read.
    int32_t mark;
  } cases[] = {
      {nullptr, kCollMarkUp},     {"DOWN\n", kCollMarkDown}, {"REPAIR\n", kCollMarkRepair},
      {"xyz\n", kCollMarkRepair}, {"", kCollMarkRepair},     {"REPAIR\nDOWN\n", kCollMarkRepair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    std::filesystem::remove(Path("c/collectn.stp"));
    // Mark and time are reset so that each case is parsed anew instead of being taken as
    // unchanged.
    coll->state_mark = kCollMarkUp;
    coll->state_file_time = 0;
    if (c.text != nullptr) WriteFile("c/collectn.stp", c.text);
    EXPECT_EQ(CollStateRead(coll), c.mark);
  }
}

TEST_F(CollLockTest, StateChangesWithinOneSecondAreSeen) {
  std::vector<CollStateRecord> seen;
  // The plus sign turns the lambda into a plain function pointer, which can be stored as void*.
  coll->status_callback = reinterpret_cast<void*>(+[](CollStateRecord* r, void* ctx) {
    static_cast<std::vector<CollStateRecord>*>(ctx)->push_back(*r);
    return 0;
  });
  coll->status_context = &seen;
  coll->notify_mask = 0x0002;
  ASSERT_EQ(CollMarkState(coll, 1), 0);
  EXPECT_EQ(Read("c/collectn.stp"), "DOWN\n");
  // Reading back its own mark changes nothing and adds no record.
  EXPECT_EQ(CollStateRead(coll), kCollMarkDown);
  // Another process rewrites the file at once: the full-resolution time
  // differs even within the same second.
  WriteFile("c/collectn.stp", "REPAIR\n");
  // Leaves the access time alone and sets the modification time to now, in nanoseconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  utimensat(AT_FDCWD, Path("c/collectn.stp").c_str(), times, 0);
  msgs.clear();
  EXPECT_EQ(CollStateRead(coll), kCollMarkRepair);
  EXPECT_EQ(Texts(kMsgCollStateChanged).size(), 1u);
  ASSERT_EQ(CollStateClear(coll), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("c/collectn.stp")));
  EXPECT_EQ(CollStateRead(coll), kCollMarkUp);
  // Marking REPAIR over a longer DOWN text keeps the tail; the first line counts.
  ASSERT_EQ(CollMarkState(coll, 2), 0);
  // Four changes send a record: the DOWN mark, the REPAIR found by reading, the clearing and the
  // final REPAIR mark.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].size, sizeof(CollStateRecord));
  EXPECT_EQ(seen[0].version, 0x0120);
  EXPECT_EQ(seen[0].type, 0x0002);
  EXPECT_EQ(seen[0].state, 2);      // DOWN
  EXPECT_EQ(seen.back().state, 3);  // REPAIR
  EXPECT_EQ(seen.back().collection, coll);
}

// Opening the state file creates no folders, so the write fails. The handle's own mark must stay
// set all the same.
TEST_F(CollLockTest, UnwritableStateFileIsReported) {
  SetPath(&coll->state_file, Path("c/missing/collectn.stp"));
  msgs.clear();
  EXPECT_EQ(CollMarkState(coll, 2), -2);
  EXPECT_EQ(coll->state_mark, kCollMarkRepair);
  EXPECT_EQ(Texts(kMsgCollStateWrite).size(), 1u);
}

TEST_F(CollLockTest, TransactionLocksTellRunningFromDead) {
  // Without retries a held lock fails at once instead of slowing the test.
  coll->policy->lock_retry_count = 0;
  ASSERT_EQ(TransLockFileTake(&root, coll, 7), 0);
  EXPECT_EQ(Read("c/trans/00000007.lck"), "\n\n");
  // A process sees its own lock as held too.
  EXPECT_EQ(TransLockFileBusy(&root, coll, 7), 0);
  ASSERT_EQ(TransLockFileRelease(&root, coll, 7), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("c/trans/00000007.lck")));

  // Another process runs transaction 8: this one cannot take it and sees it
  // running; once that process is dead the stale file goes.
  WriteFile("c/trans/00000008.lck", "\n\n");
  const pid_t pid = HoldLock(Path("c/trans/00000008.lck"));
  msgs.clear();
  // The file exists, so creating it passes; taking the lock is what fails.
  EXPECT_EQ(TransLockFileTake(&root, coll, 8), -2);
  EXPECT_EQ(TransLockFileBusy(&root, coll, 8), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("c/trans/00000008.lck")));
  Stop(pid);
  EXPECT_EQ(TransLockFileBusy(&root, coll, 8), -2);
  EXPECT_FALSE(std::filesystem::exists(Path("c/trans/00000008.lck")));
}

TEST_F(CollLockTest, DisabledLockingTouchesNoFile) {
  coll->policy->locking_disabled = 1;
  EXPECT_EQ(TransLockFileTake(&root, coll, 3), 0);
  // With locking off, a test answers "not held" while taking and releasing succeed.
  EXPECT_EQ(TransLockFileBusy(&root, coll, 3), -2);
  EXPECT_EQ(TransLockFileRelease(&root, coll, 3), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Path("c/trans")));
  // The no-locking hook behaves the same.
  coll->policy->locking_disabled = 0;
  // Recognised by its address, so it must be this very function.
  coll->lock_hook = reinterpret_cast<void*>(&LockNone);
  EXPECT_EQ(TransLockFileTake(&root, coll, 3), 0);
  EXPECT_EQ(TransLockFileBusy(&root, coll, 3), -2);
  EXPECT_TRUE(std::filesystem::is_empty(Path("c/trans")));
}

TEST_F(CollLockTest, EventLogTakesOneEntryPerHandle) {
  ASSERT_NE(gsv->api_status, nullptr);
  // CollEventLog gives up without a root, so one is supplied if the task has none.
  if (gsv->root == nullptr) gsv->root = &root;
  gsv->api_status->current_collection = coll;
  coll->reference_time = 0;
  CollEventLog(gsv, 1, "msg", "Error E1 (src): first");
  CollEventLog(gsv, 1, "msg", "Error E2 (src): second");
  const std::string log = Read("c/sysinfo.log");
  ASSERT_EQ(log.substr(0, 2), "\n\n");
  const std::string rest = log.substr(2);
  // "<date line>\nmsg(1): text\n"
  const size_t nl = rest.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(rest.substr(nl + 1), "msg(1): Error E1 (src): first\n");
  // The two colons are those of the time of day, which shows that the date was filled in.
  EXPECT_EQ(std::count(rest.begin(), rest.begin() + nl, ':'), 2) << rest;
  EXPECT_TRUE(std::filesystem::exists(Path("c/sysinfo.lck")));
  // The message callback's slot writes the same way, once per handle.
  SessionServices services{};
  CollLockFillSessionServices(&services);
  root.task = gsv;
  // Makes the same handle count as one that has logged nothing yet.
  coll->event_logged = 0;
  ASSERT_EQ(services.event_log_write(&root, coll, "msg", "Warn W1 (src): again"), 0);
  ASSERT_EQ(services.event_log_write(&root, coll, "msg", "Warn W2 (src): more"), 0);
  const std::string twice = Read("c/sysinfo.log");
  // The expected line is 29 bytes long, newline included.
  EXPECT_EQ(twice.substr(twice.size() - 29), "msg(1): Warn W1 (src): again\n");
  EXPECT_EQ(twice.find("W2"), std::string::npos);
  // No current collection: nothing.
  coll->event_logged = 0;
  gsv->api_status->current_collection = nullptr;
  CollEventLog(gsv, 1, "msg", "third");
  EXPECT_EQ(Read("c/sysinfo.log"), twice);
}

TEST_F(CollLockTest, TrimStartsAtMaxLogSize) {
  coll->policy->max_log_size = 2;
  coll->policy->min_log_size = 1;
  // Yields exactly the given number of bytes: the text is cut to size and its last byte made a
  // newline, so tests can sit on the limit.
  auto make = [&](size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; i++) text += "entry " + std::to_string(i) + "\n";
    text.resize(bytes);
    text.back() = '\n';
    WriteFile("c/sysinfo.log", text);
    return text;
  };
  // One byte under the limit of 2048, so nothing may change.
  const std::string below = make(2 * 1024 - 1);
  ASSERT_EQ(CollEventLogTrim(&root, coll), 0);
  EXPECT_EQ(Read("c/sysinfo.log"), below);
  const std::string at = make(2 * 1024);
  ASSERT_EQ(CollEventLogTrim(&root, coll), 0);
  const std::string trimmed = Read("c/sysinfo.log");
  // Copying starts 1024 bytes before the end and drops everything up to the first newline, so the
  // rest is 1024 bytes at most.
  EXPECT_LE(trimmed.size(), 1024u);
  ASSERT_FALSE(trimmed.empty());
  EXPECT_EQ(trimmed[0], '\n');
  // What is left must be the unchanged end of the old log.
  EXPECT_EQ(at.substr(at.size() - trimmed.size()), trimmed);
  for (const auto& e : std::filesystem::directory_iterator(Path("c"))) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "sysinfo.log" || name == "sysinfo.lck" || name == "trans") << name;
  }
  // No log: nothing to do.
  std::filesystem::remove(Path("c/sysinfo.log"));
  EXPECT_EQ(CollEventLogTrim(&root, coll), 0);
}

// Both processes may find the log too large. The loser must see it gone or small, report success
// and leave no file behind.
TEST_F(CollLockTest, TwoTrimmersLeaveNoTemporaryFile) {
  coll->policy->max_log_size = 1;
  coll->policy->min_log_size = 1;
  // Lets each trimmer wait for the lock while the other holds it.
  coll->policy->lock_retry_count = 40;
  for (int round = 0; round < 5; round++) {
    std::string text;
    for (int i = 0; text.size() < 64 * 1024; i++) text += "line " + std::to_string(i) + "\n";
    WriteFile("c/sysinfo.log", text);
    const pid_t pid = fork();
    // _exit ends the child without running the fixture's cleanup or the remaining tests a second
    // time.
    if (pid == 0) _exit(CollEventLogTrim(&root, coll) == 0 ? 0 : 1);
    EXPECT_EQ(CollEventLogTrim(&root, coll), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const auto& e : std::filesystem::directory_iterator(Path("c"))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "sysinfo.log" || name == "sysinfo.lck" || name == "trans") << name;
    }
    EXPECT_LE(std::filesystem::file_size(Path("c/sysinfo.log")), 1024u);
  }
}

TEST_F(CollLockTest, TemporaryNames) {
  char name[256];
  coll->policy->general_retry_count = 3;
  coll->temp_counter = 0x1234;
  FioHandle h = CollTempCreate(coll, name, Path("c").c_str(), "tmp");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(std::string(name), Path("c/t0001234.tmp"));
  EXPECT_EQ(FileCloseClear(gsv, &h), 0);
  EXPECT_EQ(h, 0u);
  // The handle is already zero, which counts as closed.
  EXPECT_EQ(FileCloseClear(gsv, &h), 0);
  // A taken name is skipped.
  coll->temp_counter = 0x1234;
  // The file of the first call still holds the name for 0x1234, so this needs a second attempt.
  ASSERT_EQ(CollTempReserve(coll, name, Path("c").c_str(), "tmp"), 0);
  EXPECT_NE(std::string(name), Path("c/t0001234.tmp"));
  EXPECT_TRUE(std::filesystem::exists(name));
  // No attempts allowed: the message at once.
  coll->policy->general_retry_count = 0;
  msgs.clear();
  // The loop does not run at all, and the message is still pushed.
  EXPECT_EQ(CollTempCreate(coll, name, Path("c").c_str(), "tmp"), 0u);
  EXPECT_EQ(Texts(kMsgCollTempName).size(), 1u);
}

}  // namespace
