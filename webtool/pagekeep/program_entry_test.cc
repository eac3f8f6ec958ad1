/*
 * Tests the start of the program at two levels. The ThreadCommandTest cases stay in the test's
 * process: they register thread bodies, feed command lines to dispatch_thread_kind and look at
 * what the body received or which prompt appeared. The ProgramTest cases start the real binary on
 * work and data folders, wait for a line in its log, check files, replies and exit codes, then end
 * it with a signal and wait for it. Waiting for the log line comes first because the later checks
 * rely on a server that is already up.
 */
#include "webtool/pagekeep/program_entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "platform/win/prompts.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The address as decimal text, the form in which a command line carries its ServerState. Sender
// and receiver share one process, so the number can be turned back into the pointer.
std::string Address(const ServerState* state) { return std::to_string(reinterpret_cast<intptr_t>(state)); }

using ThreadCommandTest = WorkFolderTest;

// A line reads as letter and number, state address, then argument. The letter picks the body, and
// the rest of the line after the address arrives as one argument, blanks included: "4242 more".
// Names are cut to seven characters, so "l12345678" is seen as "l123456". The unknown letter z and
// the empty line run nothing, which leaves two records.
TEST_F(ThreadCommandTest, LetterRunsItsBody) {
  ASSERT_TRUE(load_resource_library());
  ServerState state;
  struct Seen {
    std::string name;
    ServerState* state = nullptr;
    std::string argument;
    int threads = 0;
  };
  std::vector<Seen> seen;
  std::mutex lock;
  auto record = [&](ThreadHandle* handle, const std::string& argument) {
    std::lock_guard guard(lock);
    // The count is copied while the body runs, so it shows 1 here although it is back at 0 once
    // dispatch returns.
    seen.push_back({handle->name, handle->state, argument, handle->state->thread_count.load()});
  };
  set_thread_body('b', record);
  set_thread_body('l', record);
  dispatch_thread_kind(("b1 " + Address(&state) + " ").c_str());
  dispatch_thread_kind(("l12345678 " + Address(&state) + " 4242 more").c_str());
  dispatch_thread_kind(("z1 " + Address(&state) + " ").c_str());  // no such kind
  dispatch_thread_kind("");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "b1");
  EXPECT_EQ(seen[0].state, &state);
  EXPECT_EQ(seen[0].argument, "");
  EXPECT_EQ(seen[0].threads, 1);
  EXPECT_EQ(seen[1].name, "l123456");
  EXPECT_EQ(seen[1].argument, "4242 more");
  EXPECT_EQ(state.thread_count, 0);

  // Through a new thread, as the server starts its threads.
  start_thread('l', 57, &state, "99");
  // The new thread records its entry before its count drops, so both conditions are needed: the
  // third entry shows that the body ran, the zero count that the thread has let go of the local
  // state. The list is read under the lock because the thread may be appending to it.
  for (;;) {
    {
      std::lock_guard guard(lock);
      if (seen.size() == 3 && state.thread_count == 0) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(seen[2].name, "l57");
  EXPECT_EQ(seen[2].argument, "99");
  // The bodies capture locals of this test by reference and must not stay registered after it
  // returns.
  set_thread_body('b', nullptr);
  set_thread_body('l', nullptr);
}

// The address is zero, not a number, or absent; in these cases the body must not run and one error
// prompt must appear. The letter a has its own wording, which names the LISTEN thread.
TEST_F(ThreadCommandTest, BadSharedDataEndsOnlyThatThread) {
  ASSERT_TRUE(load_resource_library());
  bool ran = false;
  set_thread_body('b', [&](ThreadHandle*, const std::string&) { ran = true; });
  const struct {
    const char* line;
    const char* text;
  } cases[] = {
      {"b1 0 ", "Thread got bad Shared Data! Thread terminating."},
      {"b1 x12 ", "Thread got bad Shared Data! Thread terminating."},
      {"b1", "Thread got bad Shared Data! Thread terminating."},
      {"a1 0 ", "LISTEN thread got bad Shared Data! Terminating."},
  };
  for (const auto& c : cases) {
    // Clears the prompts of the previous case, so that exactly one is expected each time.
    kro::win::prompt_script::Reset();
    dispatch_thread_kind(c.line);
    const auto shown = kro::win::prompt_script::Shown();
    ASSERT_EQ(shown.size(), 1u) << c.line;
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].caption, "Pagekeep Error Condition Encountered");
  }
  EXPECT_FALSE(ran);
  set_thread_body('b', nullptr);
}

TEST_F(ProgramTest, SecondStartsHandTheirUrlToTheRunningInstance) {
  const std::string first_log = root_ + "/first.log";
  const pid_t first = Start({"/s"}, first_log);
  // The first instance must be up before the others start, or one of them could become the running
  // instance itself.
  ASSERT_TRUE(WaitForLog(first_log, "Pagekeep is running.")) << Read(first_log);

  const struct {
    std::vector<std::string> args;
    const char* handed;
  } cases[] = {
      {{"URL=http://a/b"}, "http://a/b"},
      {{"url=\"http://a/b\" rest"}, "http://a/b"},
      {{"\"http://a/b\""}, "http://a/b"},
      {{"HTTP://a/b"}, "HTTP://a/b"},
      {{"Restart"}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string log = root_ + "/second.log";
    EXPECT_EQ(Run(c.args, log), 0) << c.args[0];
    // A second start must exit with 0 without ever becoming a server of its own.
    EXPECT_EQ(Read(log).find("Pagekeep is running."), std::string::npos) << Read(log);
    if (c.handed != nullptr) {
      EXPECT_EQ(Read(work_ + "/wxlaunch.dat"), c.handed);
      // Removed so that the next case cannot pass on this file, and so that the "Restart" case can
      // check that none was written.
      fs::remove(work_ + "/wxlaunch.dat");
    } else {
      EXPECT_FALSE(fs::exists(work_ + "/wxlaunch.dat"));
    }
  }

  // "/s" on the same work folder says it is in use and ends; the running
  // server keeps its temporary folder.
  const std::string same_log = root_ + "/same.log";
  const pid_t same = Start({"/s"}, same_log);
  EXPECT_NE(Wait(same), 0);
  EXPECT_NE(Read(same_log).find("Pagekeep already runs on the work folder"), std::string::npos)
      << Read(same_log);
  EXPECT_EQ(Read(same_log).find("Pagekeep is running."), std::string::npos) << Read(same_log);
  EXPECT_TRUE(fs::exists(work_ + "/wtemp"));

  // On another work folder "/s" starts a full instance beside the running one.
  const std::string other = root_ + "/other";
  fs::create_directories(other);
  // The child takes its work folder from the environment it inherits, so the variable is changed
  // just for this start and set back afterwards.
  setenv("PAGEKEEP_WORK_DIR", other.c_str(), 1);
  const std::string full_log = root_ + "/full.log";
  const pid_t full = Start({"/s"}, full_log);
  setenv("PAGEKEEP_WORK_DIR", work_.c_str(), 1);
  ASSERT_TRUE(WaitForLog(full_log, "Pagekeep is running.")) << Read(full_log);
  kill(full, SIGTERM);
  EXPECT_EQ(Wait(full), 0);
  // The end of the second server must not take the first one's temporary folder with it.
  EXPECT_TRUE(fs::exists(work_ + "/wtemp"));

  kill(first, SIGINT);
  EXPECT_EQ(Wait(first), 0);
}

TEST_F(ProgramTest, RunsAgainOnItsOwnData) {
  for (int run = 0; run < 2; ++run) {
    const std::string log = root_ + "/run" + std::to_string(run) + ".log";
    const pid_t pid = Start({"/s"}, log);
    ASSERT_TRUE(WaitForLog(log, "Pagekeep is running.")) << Read(log);
    EXPECT_EQ(Read(work_ + "/htmdata/wbstatus.dat"), "Pagekeep is running.");
    // The splash page links to the tool's entry pages by their browser names.
    EXPECT_NE(Read(work_ + "/htmdata/splash.htm").find("href=\"http://db.pagekeep.invalid/\""),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((data_ + "/wxconfig.sto").c_str(), &info), 0);
    // Static so that the number from run 0 survives into run 1. A data file deleted and created
    // anew would normally show another inode.
    static ino_t first_inode = 0;
    if (run == 0) first_inode = info.st_ino;
    EXPECT_EQ(info.st_ino, first_inode);  // the second run keeps the data it found
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(pid), 0);
    // An orderly end removes the temporary folder, while the data file stays for the next run.
    EXPECT_FALSE(fs::exists(work_ + "/wtemp"));
  }
}

TEST_F(ProgramTest, ServesAsAProxyOnItsPort) {
  const std::string log = root_ + "/serve.log";
  const pid_t pid = Start({"/s"}, log);
  // Waits for the listening line instead of the running line, because the port is read from it.
  ASSERT_TRUE(WaitForLog(log, kListensOn)) << Read(log);
  const auto port = static_cast<uint16_t>(ListenPort(Read(log)));
  ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
  // Sends one request on a fresh connection and collects the reply until Receive gives zero or
  // less. The server's close thus marks the end, and the timeout of 20 seconds bounds a silent
  // server.
  auto fetch = [port](const std::string& request) {
    const kronet::Socket s = kronet::OpenStreamSocket();
    EXPECT_EQ(kronet::Connect(s, kronet::HostAddress::Loopback(), port, 5s), 0);
    kronet::SetReceiveTimeout(s, 20s);
    kronet::SendAll(s, request.data(), request.size());
    std::string reply;
    char block[4096];
    for (long got; (got = kronet::Receive(s, block, sizeof block)) > 0;)
      reply.append(block, static_cast<size_t>(got));
    kronet::CloseSocket(s);
    return reply;
  };
  const std::string page =
      fetch("GET http://db.pagekeep.invalid/ HTTP/1.0\r\nAuthorization: Basic c2VjcmV0\r\n\r\n");
  EXPECT_EQ(page.substr(0, page.find("\r\n")), "HTTP/1.0 302 Temporarily Moved");
  EXPECT_NE(page.find("\r\nLocation: http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/"), std::string::npos);
  EXPECT_NE(page.find("\r\nSet-Cookie: pagekeep_guard="), std::string::npos);
  // A tunnel request is refused with 501, and that reply must not carry the guard cookie of the
  // tool's own pages.
  const std::string proxied = fetch("CONNECT www.example.com:443 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(proxied.substr(0, proxied.find("\r\n")), "HTTP/1.0 501 Not Implemented");
  EXPECT_EQ(proxied.find("Set-Cookie"), std::string::npos);
  kronet::Cleanup();
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 0);
  // Read after the process has ended, so the log is complete. The request must be logged with its
  // Authorization value masked.
  const std::string logged = Read(log);
  EXPECT_NE(logged.find("Creating EVENT: GET http://db.pagekeep.invalid/"), std::string::npos);
  EXPECT_NE(logged.find("Authorization: ***"), std::string::npos);
  EXPECT_EQ(logged.find("c2VjcmV0"), std::string::npos);
}

TEST_F(ProgramTest, DataFolderFromTheWorkFoldersSettings) {
  // The key counts only under [Cairn]; the same key under [Other] must be ignored. The relative
  // value is taken from the work folder, giving work_/mydata, and the default data folder stays
  // unused.
  Write(work_ + "/cairn.ini", "[Other]\nDirectory=elsewhere\n[Cairn]\nDirectory=mydata\n");
  const std::string log = root_ + "/run.log";
  const pid_t pid = Start({"/s"}, log);
  ASSERT_TRUE(WaitForLog(log, "Pagekeep is running.")) << Read(log);
  EXPECT_TRUE(fs::exists(work_ + "/mydata/wxconfig.sto"));
  EXPECT_FALSE(fs::exists(data_ + "/wxconfig.sto"));
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
}

// The binary and its library are copied without the pages. The program then names the problem in
// its log, still exits with 0, and must stop before it creates a data file.
TEST_F(ProgramTest, NeedsItsPagesBesideIt) {
  const std::string bare = root_ + "/bare";
  fs::create_directories(bare);
  fs::copy_file(std::string(KRO_BIN_DIR) + "/pagekeep", bare + "/pagekeep");
  fs::copy_file(std::string(KRO_BIN_DIR) + "/libsrvres.so", bare + "/libsrvres.so");
  const std::string log = root_ + "/bare.log";
  EXPECT_EQ(Wait(Start({"/s"}, log, bare + "/pagekeep")), 0);
  EXPECT_NE(Read(log).find("must be started from its own folder"), std::string::npos) << Read(log);
  EXPECT_FALSE(fs::exists(data_ + "/wxconfig.sto"));
}

}  // namespace
}  // namespace pagekeep
