// The tool's pages in a real browser: headless Chromium with the local
// server as its proxy, the server started as "make run-pagekeep" starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "webtool/pagekeep/database_pages.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kChromium[] = "/usr/bin/chromium";

// A second origin on 127.0.0.1 (which the browser reaches without its
// proxy): every request gets `page`.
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

class BrowserTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      if (std::getenv("CI") != nullptr) GTEST_FAIL() << "Chromium is missing: " << kChromium;
      GTEST_SKIP() << "Chromium is not installed";
    }
    ProgramTest::SetUp();
    setenv("KRO_UI_HEADLESS", "1", 1);
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    // The network test asks a host that answers at once.
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    MakeDatabase("hostile.sto", "<img src=x onerror=alert(1)>");
    MakeDatabase("victim.sto", "Victim");
    log_ = root_ + "/pagekeep.log";
    Start({"/s"}, log_);
    const std::string said = "listens on 127.0.0.1 port ";
    ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
    ASSERT_TRUE(WaitForLog(log_, said)) << Read(log_);
    const std::string text = Read(log_);
    port_ = std::stoi(text.substr(text.find(said) + said.size()));
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  void MakeDatabase(const char* path, const std::string& title) {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string json = "{\"title\": \"";
    for (char c : title) json += c == '"' ? std::string("\\\"") : std::string(1, c);
    json += "\", \"forms\": [{\"name\": \"Memo\"}]}";
    const webtool::DefaultDatabase one[] = {{path, "test fixture", json, nullptr}};
    std::string error;
    EXPECT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVTerm(1);
  }
  // Runs the browser on `url` with `extra` arguments; its standard output.
  std::string Browse(const std::string& url, std::vector<std::string> extra) {
    const std::string out = root_ + "/browser.out";
    const std::string profile = root_ + "/profile";
    ++runs_;
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--proxy-server=127.0.0.1:" + std::to_string(port_),
                                     "--log-net-log=" + root_ + "/net" + std::to_string(runs_) + ".json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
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
    const auto deadline = std::chrono::steady_clock::now() + 90s;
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
  std::string NetLog() const { return Read(root_ + "/net" + std::to_string(runs_) + ".json"); }
  std::string Dom(const std::string& url) { return Browse(url, {"--virtual-time-budget=3000", "--dump-dom"}); }

  std::string log_;
  int port_ = 0;
  int runs_ = 0;
};

TEST_F(BrowserTest, PagesLoadThroughTheClientAlias) {
  // The servers page redirects to the servers view.
  Dom("http://db.pagekeep.invalid/");
  EXPECT_NE(NetLog().find("Location: http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/"), std::string::npos);

  const std::string home = Dom("http://db.pagekeep.invalid/Local:/wxhelp.sto:/");
  EXPECT_NE(home.find("<title>Pagekeep Help on Local</title>"), std::string::npos) << home;
  EXPECT_NE(home.find("<img src=\"http://db.pagekeep.invalid/~pagekeep/images/y_magnif.gif\"> <a "
                      "href=\"http://db.pagekeep.invalid/Local:/wxhelp.sto:/V/"),
            std::string::npos)
      << home;
  // The pictures came over http.
  EXPECT_NE(NetLog().find("Content-Type: image/gif"), std::string::npos);
  const std::string shot = std::string(KRO_TEST_OUTPUT) + "/pagekeep_home.png";
  std::remove(shot.c_str());
  Browse("http://db.pagekeep.invalid/Local:/wxhelp.sto:/", {"--screenshot=" + shot, "--window-size=1024,768"});
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(BrowserTest, HostileTitleStaysText) {
  const std::string dom = Dom("http://db.pagekeep.invalid/Local:/hostile.sto:/");
  EXPECT_NE(dom.find("<h1>&lt;img src=x onerror=alert(1)&gt;</h1>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);
  EXPECT_EQ(dom.find("onerror=\"alert"), std::string::npos);
}

TEST_F(BrowserTest, MissingDatabaseGetsTheErrorPage) {
  const std::string dom = Dom("http://db.pagekeep.invalid/Local:/missing.sto:/");
  EXPECT_NE(dom.find("Cairn Error:"), std::string::npos) << dom;
  EXPECT_NE(NetLog().find("HTTP/1.0 404 Not Found"), std::string::npos);
}

TEST_F(BrowserTest, AnotherSiteCannotDeleteADatabase) {
  OtherOrigin site(
      "<html><body><script>location.href='http://db.pagekeep.invalid/Local:/victim.sto:/?/Delete';</script>"
      "</body></html>");
  // The browser has been to the tool's pages before, so it holds the cookie.
  Dom("http://db.pagekeep.invalid/Local:/victim.sto:/");
  const std::string dom = Dom("http://127.0.0.1:" + std::to_string(site.port()) + "/");
  EXPECT_NE(dom.find("<h2>Refused</h2>"), std::string::npos) << dom;
  EXPECT_NE(NetLog().find("HTTP/1.0 403 Forbidden"), std::string::npos);
  EXPECT_TRUE(fs::exists(data_ + "/victim.sto"));
}

}  // namespace
}  // namespace pagekeep
