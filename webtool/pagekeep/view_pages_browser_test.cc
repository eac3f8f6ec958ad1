// The view pages in a real browser: headless Chromium with the local server
// as its proxy, the server started as "make run-pagekeep" starts it. The
// database's navigator drives the view from its command frame: it pages
// forward and back, collapses the categories, expands one and selects a
// document, then opens the body alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The command panel: one step every 600 ms in the body frame; with "#body"
// the last step puts the body's page in place of the frameset.
constexpr char kDriver[] =
    "<html><body>Driver<script>"
    "var base='http://[wx]/$WCTX_ServerName:/$WCTX_DBFileName:/V/$WCTX_ViewFolderID/';"
    "var body=function(){return parent.frames['wxViewBodyFrame'];};"
    "var link=function(name){var a=body().document.getElementsByName(name);return "
    "a.length?a[0].href:base+'r/';};"
    "var steps=[function(){body().location=base+'N/';},function(){body().location=base+'p/';},"
    "function(){body().location=base+'XC/';},function(){body().location=link('Xc2');},"
    "function(){body().location=link('So3');},"
    "function(){if(top.location.hash=='#body'){"
    "top.document.documentElement.innerHTML=body().document.documentElement.innerHTML;}}];"
    "var at=0;var next=function(){if(at<steps.length){steps[at++]();setTimeout(next,600);}};"
    "setTimeout(next,600);"
    "</script></body></html>";

std::string Fixture() {
  std::string docs;
  const char* colours[] = {"Blue", "Green", "Red"};
  for (int i = 1; i <= 45; ++i) {
    char title[24];
    std::snprintf(title, sizeof title, "Page %02d", i);
    docs += std::string(R"({"form": "Item", "items": {"Title": ")") + title + R"(", "Colour": ")" +
            colours[i % 3] + "\"}},";
  }
  docs += R"x({"form": "Item", "items": {"Title": "<img src=x onerror=alert(1)>", "Colour": "Green"}},
             {"form": "Item", "items": {"Title": "$WCTX_DatabaseTitle", "Colour": "Green"}})x";
  std::string driver;
  for (char c : std::string(kDriver)) driver += c == '"' ? std::string("\\\"") : std::string(1, c);
  return R"({"title": "Shop",
    "forms": [{"name": "Item", "fields": [{"name": "Title"}, {"name": "Colour"}]}],
    "views": [{"name": "by Category", "columns": [
        {"title": "Colour", "item": "Colour", "category": true, "width": 30},
        {"title": "Title", "item": "Title", "sort": "ascending", "width": 40}]}],
    "navigators": [{"name": "Pagekeep Navigator: Default", "fields": [
      {"name": "PercentSize", "type": "text", "default": "\"20\""},
      {"name": "ViewName", "type": "text", "default": "\"by Category\""},
      {"name": "Pagekeep_DefaultNav_ForView", "type": "text", "default": "\"Default\""},
      {"name": "CommandPanel", "type": "text", "default": "\")" +
         driver + R"(\""}]}],
    "documents": [)" +
         docs + "]}";
}

class ViewBrowserTest : public BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("KRO_UI_HEADLESS", "1", 1);
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    const std::string fixture = Fixture();
    const webtool::DefaultDatabase one[] = {{"shop.sto", "test fixture", fixture, nullptr}};
    std::string error;
    EXPECT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVTerm(1);
    StartServer(true);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    ProgramTest::TearDown();
  }
  std::string Browse(const std::string& url, std::vector<std::string> extra) {
    return BrowserSessionTest::Browse(url, extra, 120s);
  }
};

TEST_F(ViewBrowserTest, FramesetPagesExpandsAndSelects) {
  // The home page (an entry point) sends the browser on to the view; the
  // driver ends on the body alone.
  const std::string dom = Browse("http://db.pagekeep.invalid/Local:/shop.sto:/#body",
                                 {"--virtual-time-budget=8000", "--dump-dom"});
  const std::string net = NetLog();
  for (const char* step : {"/LR/", "/M/", "/H/", "/R/", "/N/", "/p/", "/XC/", "/Xo2/", "/Sx"}) {
    EXPECT_NE(net.find(step), std::string::npos) << step;
  }
  EXPECT_EQ(net.find("HTTP/1.0 403"), std::string::npos);
  // Two categories stay collapsed, the second one is open, one document is
  // ticked.
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = dom.find(what); at != std::string::npos; at = dom.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("smclsdtw.gif"), 2) << dom;
  EXPECT_EQ(count("smopentw.gif"), 1);
  EXPECT_EQ(count("checkmk.gif\" alt=\"Selected"), 1) << dom;
  // Titles are text: no element from them, and a template variable in a
  // title gives its value only.
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);
  EXPECT_EQ(dom.find("onerror=\"alert"), std::string::npos);
  EXPECT_NE(dom.find(" Shop</a>"), std::string::npos) << dom;

  for (const char* which : {"frameset", "body"}) {
    const std::string shot = std::string(KRO_TEST_OUTPUT) + "/pagekeep_view_" + which + ".png";
    std::remove(shot.c_str());
    Browse(std::string("http://db.pagekeep.invalid/Local:/shop.sto:/#") + which,
           {"--virtual-time-budget=8000", "--screenshot=" + shot, "--window-size=1024,768"});
    EXPECT_TRUE(fs::exists(shot)) << which;
  }
}

}  // namespace
}  // namespace pagekeep
