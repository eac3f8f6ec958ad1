// Helpers for the local server's tests: a private work folder, data folder,
// registry and mutex folder per test.
#ifndef WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_
#define WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/net/socket.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pagekeep_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    work_ = root_ + "/work";
    data_ = root_ + "/data";
    std::filesystem::create_directories(work_);
    setenv("CAIRN_DATA_DIR", data_.c_str(), 1);
    setenv("KRO_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    setenv("PAGEKEEP_WORK_DIR", work_.c_str(), 1);
    setenv("KRO_UI_HEADLESS", "1", 1);
    setenv("PAGEKEEP_LOCAL_PORT", "0", 1);  // any free port
    unsetenv("KRO_PROMPT_SCRIPT");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    kro::win::prompt_script::Reset();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root_, work_, data_;
  std::filesystem::path old_;
};

// The test's own thread is the database service thread: builders and the
// cache run directly on it, over the tool's default databases.
class ServiceThreadTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    ASSERT_TRUE(load_resource_library());
    state_ = new ServerState();
    state_->program_dir = work_;
    state_->program_dir_url = "http://db.pagekeep.invalid/~pagekeep";
    state_->title = "Meridia Pagekeep";
    state_->default_web_database = webtool::kRepositoryDatabase;
    state_->guard_secret = "00112233445566778899aabbccddeeff";
    state_->service_thread = std::this_thread::get_id();
    handle_ = thread_handle_open("f1", state_);
    std::filesystem::create_directories(work_ + "/htmdata");
    std::filesystem::create_directories(work_ + "/wtemp");
    ASSERT_NE(database_open_cached("Local", webtool::kConfigDatabase, handle_), nullptr);
    reply_ = work_ + "/wtemp/reply";
  }
  void TearDown() override {
    state_->stop = 1;
    db_service_loop(handle_);
    thread_handle_close(handle_);
    delete state_;
    WorkFolderTest::TearDown();
  }
  void Make(const char* path, const std::string& fixture) {
    const webtool::DefaultDatabase one[] = {{path, "test fixture", fixture, nullptr}};
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
  }
  // The reply file's text.
  std::string Reply() const { return Read(reply_); }
  static std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
  static std::string Location(const std::string& reply) {
    const size_t at = reply.find("\r\nLocation: ");
    if (at == std::string::npos) return {};
    const size_t start = at + 12;
    return reply.substr(start, reply.find("\r\n", start) - start);
  }

  ServerState* state_ = nullptr;
  ThreadHandle* handle_ = nullptr;
  std::string reply_;
};

// The program itself, in child processes.
class ProgramTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    setenv("PAGEKEEP_LOG", "1", 1);
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unsetenv("PAGEKEEP_LOG");
    WorkFolderTest::TearDown();
  }
  // Starts the program with its stderr in `log`.
  pid_t Start(const std::vector<std::string>& args, const std::string& log,
              const std::string& program = std::string(KRO_BIN_DIR) + "/pagekeep") {
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* err = std::freopen(log.c_str(), "w", stderr);
      (void)err;
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    running_.push_back(pid);
    return pid;
  }
  // Waits for the program to end; its exit code, or -1 after `timeout`.
  int Wait(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  int Run(const std::vector<std::string>& args, const std::string& log) { return Wait(Start(args, log)); }
  // Starts pageimport with `input` as its answers on stdin and its stdout
  // in import.out of the work folder.
  pid_t StartPageimport(const std::string& input) {
    Write(root_ + "/answers.txt", input);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen((root_ + "/answers.txt").c_str(), "rb", stdin) ||
          !std::freopen((root_ + "/import.out").c_str(), "wb", stdout)) {
        _exit(126);
      }
      const std::string program = std::string(KRO_BIN_DIR) + "/pageimport";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    running_.push_back(pid);
    return pid;
  }
  // The server's log line that names its port.
  static constexpr const char* kListensOn = "listens on 127.0.0.1 port ";
  // The port named in the server's log `text`.
  static unsigned long ListenPort(const std::string& text) {
    const std::string said = kListensOn;
    return std::stoul(text.substr(text.find(said) + said.size()));
  }
  // Waits until the log holds `text`.
  bool WaitForLog(const std::string& log, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Read(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<pid_t> running_;
};

// The value of the header `name` of a reply, or empty.
inline std::string ReplyHeader(const std::string& reply, const std::string& name) {
  const size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 4;
  return reply.substr(start, reply.find("\r\n", start) - start);
}

// Sends `request` to the server on 127.0.0.1:`port` and reads its whole
// reply (the caller has started the socket layer).
inline std::string FetchFromServer(uint16_t port, const std::string& request) {
  using namespace std::chrono_literals;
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
}

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_
