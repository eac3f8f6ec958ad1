// The pieces the browser tests share: headless Chromium with the local server
// as its proxy, the server started as "make run-pagekeep" starts it, and a
// second origin on 127.0.0.1 that the browser reaches without the proxy.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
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
      const std::string reply =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page_.size()) +
          "\r\n\r\n" + page_;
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
    if (running) {
      ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
    }
    ASSERT_TRUE(WaitForLog(log_, kListensOn)) << Read(log_);
    port_ = static_cast<int>(ListenPort(Read(log_)));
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

// A browser session driven through Chromium's DevTools protocol: one
// browser for the test, one page target, scripts evaluated in it.
class DevtoolsSessionTest : public BrowserSessionTest {
 protected:
  void CloseDevtools() {
    if (ws_ >= 0) close(ws_);
    ws_ = -1;
  }
  // Starts the browser with its DevTools port and opens a page target.
  void StartBrowser() {
    const std::string profile = root_ + "/profile";
    std::vector<std::string> args = BrowserArgs();
    args.push_back("--remote-debugging-port=0");
    // Loopback origins through the proxy too, when the test asks for it.
    if (proxy_loopback_) args.push_back("--proxy-bypass-list=<-loopback>");
    args.push_back("about:blank");
    browser_ = SpawnBrowser(std::move(args), root_ + "/browser.out");
    running_.push_back(browser_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string active;
    while (std::chrono::steady_clock::now() < deadline) {
      active = Read(profile + "/DevToolsActivePort");
      if (active.find('\n') != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(active.find('\n'), std::string::npos) << Read(root_ + "/browser.err");
    devtools_port_ = std::stoi(active);
    const std::string target = HttpToDevtools("PUT /json/new?about:blank");
    const std::string key = "\"webSocketDebuggerUrl\": \"ws://";
    const size_t at = target.find(key);
    ASSERT_NE(at, std::string::npos) << target;
    const size_t path = target.find('/', at + key.size());
    ASSERT_TRUE(Connect(target.substr(path, target.find('"', path) - path)));
  }
  int Dial() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(devtools_port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
  }
  std::string HttpToDevtools(const std::string& line) {
    const int fd = Dial();
    if (fd < 0) return {};
    const std::string request = line + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    // Read until the reply is whole: the browser keeps the connection open
    // after it, whatever the request asked.
    std::string reply;
    char block[4096];
    for (long got; !WholeReply(reply) && (got = recv(fd, block, sizeof block, 0)) > 0;)
      reply.append(block, static_cast<size_t>(got));
    close(fd);
    return reply;
  }
  // Whether `reply` holds a reply's head and as many body bytes as its
  // Content-Length gives.
  static bool WholeReply(const std::string& reply) {
    const size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    std::string lower = reply.substr(0, head);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t field = lower.find("\r\ncontent-length:");
    if (field == std::string::npos) return false;
    const size_t length = std::strtoul(lower.c_str() + field + 17, nullptr, 10);
    return reply.size() >= head + 4 + length;
  }
  bool Connect(const std::string& path) {
    ws_ = Dial();
    if (ws_ < 0) return false;
    const std::string request =
        "GET " + path +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send(ws_, request.data(), request.size(), 0);
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && recv(ws_, &c, 1, 0) == 1) head += c;
    return head.starts_with("HTTP/1.1 101");
  }
  bool ReadExactly(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const long got = recv(ws_, p, size, 0);
      if (got <= 0) return false;
      p += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
  // One text message of the protocol, masked as a client must send it.
  void SendMessage(const std::string& text) {
    std::string frame(1, static_cast<char>(0x81));
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xFF);
    }
    frame += std::string(4, '\0');  // a zero mask leaves the bytes as they are
    frame += text;
    send(ws_, frame.data(), frame.size(), 0);
  }
  std::string ReceiveMessage() {
    unsigned char head[2];
    if (!ReadExactly(head, 2)) return {};
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
      unsigned char more[2];
      if (!ReadExactly(more, 2)) return {};
      length = static_cast<uint64_t>(more[0]) << 8 | more[1];
    } else if (length == 127) {
      unsigned char more[8];
      if (!ReadExactly(more, 8)) return {};
      length = 0;
      for (unsigned char b : more) length = length << 8 | b;
    }
    std::string text(length, '\0');
    if (!ReadExactly(text.data(), length)) return {};
    return text;
  }
  // Calls a method and gives its reply message (events are skipped).
  std::string Call(const std::string& method, const std::string& params) {
    const int id = ++call_id_;
    SendMessage("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params +
                "}");
    const std::string mark = "{\"id\":" + std::to_string(id) + ",";
    for (int i = 0; i < 10000; ++i) {
      std::string message = ReceiveMessage();
      if (message.empty()) return {};
      if (message.starts_with(mark)) return message;
    }
    return {};
  }
  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // The value of a script expression, as the protocol gives it.
  std::string Eval(const std::string& expression) {
    return Call("Runtime.evaluate", "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true}");
  }
  bool EvalTrue(const std::string& expression) {
    return Eval(expression).find("\"value\":true") != std::string::npos;
  }
  // Opens `url` and waits until the page and its frames are loaded.
  // The page being left carries a mark, so that the wait sees the new page
  // and not the old one that is still complete.
  void Open(const std::string& url) {
    Eval("window.pagekeepTestLeaving = true");
    Call("Page.navigate", "{\"url\":" + Quoted(url) + "}");
    const std::string loaded =
        "!window.pagekeepTestLeaving && document.readyState == 'complete' && Array.from(frames).every(f => {"
        " try { return f.document.readyState == 'complete'; } catch (e) { return true; } })";
    WaitTrue(loaded, std::chrono::milliseconds(20000));
  }
  std::string Text() { return Eval("document.documentElement.outerHTML"); }
  // Polls `expression` until it is true or `limit` has passed.
  bool WaitTrue(const std::string& expression,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (EvalTrue(expression)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return EvalTrue(expression);
  }

  bool proxy_loopback_ = false;
  int devtools_port_ = 0;
  pid_t browser_ = -1;
  int ws_ = -1;
  int call_id_ = 0;
};

}  // namespace pagekeep
