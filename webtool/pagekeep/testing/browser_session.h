// The pieces the browser tests share: headless Chromium with the local server
// as its proxy, the server started as "make run-pagekeep" starts it, and a
// second origin on 127.0.0.1 that the browser reaches without the proxy.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/socket.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {

inline constexpr char kChromium[] = "/usr/bin/chromium";

// A second origin on 127.0.0.1: every request gets `page`.
class OtherOrigin {
 public:
  explicit OtherOrigin(std::string page) : page_(std::move(page)) {
    socket_ = kronet::OpenStreamSocket();
    EXPECT_EQ(kronet::BindLoopback(socket_, 0), 0);
    EXPECT_EQ(kronet::Listen(socket_, 8), 0);
    port_ = kronet::LocalPort(socket_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OtherOrigin() {
    stop_ = true;
    thread_.join();
    kronet::CloseSocket(socket_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    using namespace std::chrono_literals;
    while (!stop_) {
      if (kronet::WaitReadable(socket_, 100ms) <= 0) continue;
      const kronet::Socket client = kronet::Accept(socket_);
      if (client == kronet::kInvalidSocket) continue;
      kronet::SetReceiveTimeout(client, 5s);
      std::string request;
      char block[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const long got = kronet::Receive(client, block, sizeof block);
        if (got <= 0) break;
        request.append(block, static_cast<size_t>(got));
      }
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(page_.size()) + "\r\n\r\n" + page_;
      kronet::SendAll(client, reply.data(), reply.size());
      kronet::CloseSocket(client);
    }
  }

  std::string page_;
  kronet::Socket socket_ = kronet::kInvalidSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A program test that drives the server through headless Chromium. Without
// Chromium the test is skipped, or fails on CI; a derived SetUp returns when
// IsSkipped() or HasFatalFailure() after calling this one.
class BrowserSessionTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      if (std::getenv("CI") != nullptr) GTEST_FAIL() << "Chromium is missing: " << kChromium;
      GTEST_SKIP() << "Chromium is not installed";
    }
    ProgramTest::SetUp();
  }

  // Starts the server with "/s" and reads the port it listens on; with
  // `running`, waits for it to say it runs too.
  void StartServer(bool running) {
    log_ = root_ + "/pagekeep.log";
    Start({"/s"}, log_);
    const std::string said = "listens on 127.0.0.1 port ";
    if (running) {
      ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
    }
    ASSERT_TRUE(WaitForLog(log_, said)) << Read(log_);
    const std::string text = Read(log_);
    port_ = std::stoi(text.substr(text.find(said) + said.size()));
  }

  // The browser's arguments up to its own options: headless, a profile in
  // the work folder, and the server as its proxy.
  std::vector<std::string> BrowserArgs() const {
    return {kChromium,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + root_ + "/profile",
            "--proxy-server=127.0.0.1:" + std::to_string(port_)};
  }

  // Starts the browser with `args`, its standard output to `out` and its
  // errors to browser.err; the child's id.
  pid_t SpawnBrowser(std::vector<std::string> args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* o = std::freopen(out.c_str(), "w", stdout);
      FILE* e = std::freopen((root_ + "/browser.err").c_str(), "w", stderr);
      (void)o;
      (void)e;
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(kChromium, argv.data());
      _exit(127);
    }
    return pid;
  }

  // Runs the browser on `url` with `extra` arguments and a net log per run,
  // killing it after `limit`; its standard output.
  std::string Browse(const std::string& url, const std::vector<std::string>& extra,
                     std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    const std::string out = root_ + "/browser.out";
    ++runs_;
    std::vector<std::string> args = BrowserArgs();
    args.push_back("--log-net-log=" + root_ + "/net" + std::to_string(runs_) + ".json");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    const pid_t pid = SpawnBrowser(std::move(args), out);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the browser did not finish";
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return Read(out);
  }
  // The net log of the last Browse.
  std::string NetLog() const { return Read(root_ + "/net" + std::to_string(runs_) + ".json"); }

  std::string log_;
  int port_ = 0;
  int runs_ = 0;
};

}  // namespace pagekeep
