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
#include "webtool/pagekeep/testing/browser_session.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own server with two fixture databases, loads pages through the browser, and
// checks the resulting DOM together with the network log.
class BrowserTest : public BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before anything is started.
    if (IsSkipped() || HasFatalFailure()) return;
    // Set before StartServer so that a process started from here inherits it.
    setenv("KRO_UI_HEADLESS", "1", 1);
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    // The network test asks a host that answers at once.
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    // The title is markup on purpose; HostileTitleStaysText checks that it is shown as text.
    MakeDatabase("hostile.sto", "<img src=x onerror=alert(1)>");
    MakeDatabase("victim.sto", "Victim");
    StartServer(true);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  void MakeDatabase(const char* path, const std::string& title) {
    // Paired with the KVTerm below, so each fixture is built in a session of its own that ends
    // before the server starts.
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string json = "{\"title\": \"";
    // Only double quotes are escaped, so a title passed here must not contain backslashes or
    // control characters.
    for (char c : title) json += c == '"' ? std::string("\\\"") : std::string(1, c);
    json += "\", \"forms\": [{\"name\": \"Memo\"}]}";
    const webtool::DefaultDatabase one[] = {{path, "test fixture", json, nullptr}};
    std::string error;
    EXPECT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVTerm(1);
  }
  std::string Browse(const std::string& url, std::vector<std::string> extra) {
    return BrowserSessionTest::Browse(url, extra, 90s);
  }
  std::string Dom(const std::string& url) {
    // The virtual time budget, in milliseconds, lets redirects and scripts finish before the DOM
    // is printed.
    return Browse(url, {"--virtual-time-budget=3000", "--dump-dom"});
  }
};

TEST_F(BrowserTest, PagesLoadThroughTheClientAlias) {
  // The servers page redirects to the servers view.
  Dom("http://db.pagekeep.invalid/");
  // The dumped DOM does not show the redirect itself, so the log is searched for its header.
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
  // A picture left by an earlier run would otherwise satisfy the check below.
  std::remove(shot.c_str());
  Browse("http://db.pagekeep.invalid/Local:/wxhelp.sto:/",
         {"--screenshot=" + shot, "--window-size=1024,768"});
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(BrowserTest, HostileTitleStaysText) {
  const std::string dom = Dom("http://db.pagekeep.invalid/Local:/hostile.sto:/");
  EXPECT_NE(dom.find("<h1>&lt;img src=x onerror=alert(1)&gt;</h1>"), std::string::npos) << dom;
  // Chromium prints parsed attributes in quotes, so these two patterns would appear only if the
  // title had become a real element. The escaped text has no quotes and does not match.
  EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);
  EXPECT_EQ(dom.find("onerror=\"alert"), std::string::npos);
}

TEST_F(BrowserTest, MissingDatabaseGetsTheErrorPage) {
  const std::string dom = Dom("http://db.pagekeep.invalid/Local:/missing.sto:/");
  EXPECT_NE(dom.find("Cairn Error:"), std::string::npos) << dom;
  EXPECT_NE(NetLog().find("HTTP/1.0 404 Not Found"), std::string::npos);
}

TEST_F(BrowserTest, AnotherSiteCannotDeleteADatabase) {
  // This page, served from another origin, sends the browser straight to the Delete action as soon
  // as it loads.
  OtherOrigin site(
      "<html><body><script>location.href='http://db.pagekeep.invalid/Local:/victim.sto:/?/Delete';</script>"
      "</body></html>");
  // The browser has been to the tool's pages before, so it holds the cookie.
  Dom("http://db.pagekeep.invalid/Local:/victim.sto:/");
  const std::string dom = Dom("http://127.0.0.1:" + std::to_string(site.port()) + "/");
  EXPECT_NE(dom.find("<h2>Refused</h2>"), std::string::npos) << dom;
  EXPECT_NE(NetLog().find("HTTP/1.0 403 Forbidden"), std::string::npos);
  // The refusal page alone would not prove that the deletion did not run; the file still being
  // there does.
  EXPECT_TRUE(fs::exists(data_ + "/victim.sto"));
}

}  // namespace
}  // namespace pagekeep
