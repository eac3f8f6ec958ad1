// A day with the tool in a real browser: headless Chromium with the local
// server as its proxy and a loopback origin. The user reads two stored pages
// of the origin, the origin goes away, the page bar's "Work offline" serves
// both from the repository with their picture, and an unstored page says it
// is not stored; the help database's document leads back to its view, a new
// topic saved shows in the whole window; the command host's root opens in a
// fresh browser; and a page left open over a restart keeps working.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pagerepl::testing::MakeReply;
using pagerepl::testing::TestHttpServer;
using pagerepl::testing::TestReply;

// A 1x1 GIF.
const std::string kPicture(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
    "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

std::string PageOf(const std::string& text, const std::string& more = "") {
  return "<html><head><title>" + text + "</title></head><body><p id=t>" + text +
         "</p><img id=pic src=\"/pic.gif\">" + more + "</body></html>\n";
}

// A free port below the range the system gives outgoing connections, so
// that no connection of another test takes it while the server restarts on
// it; 0 (any port) when there is no such range.
uint16_t PortOutsideTheEphemeralRange() {
  int low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  if (low <= 10001) return 0;
  std::mt19937 pick(std::random_device{}());
  for (int tries = 0; tries < 200; ++tries) {
    const auto port = static_cast<uint16_t>(std::uniform_int_distribution<int>(10000, low - 1)(pick));
    kronet::UniqueSocket probe(kronet::OpenStreamSocket());
    kronet::SetReuseAddress(probe.get(), true);
    if (kronet::BindLoopback(probe.get(), port) == 0) return port;
  }
  return 0;
}

class JourneyTest : public DevtoolsSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    origin_ = std::make_unique<TestHttpServer>(
        [](const std::string& request) -> TestReply {
          if (request.find("/pic.gif") != std::string::npos) {
            return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, kPicture)};
          }
          const std::string name = request.find("/two.html") != std::string::npos     ? "Page two"
                                   : request.find("/three.html") != std::string::npos ? "Page three"
                                                                                      : "Page one";
          return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"},
                            PageOf(name, name == "Page one" ? "<a href=\"two.html\">two</a>" : ""))};
        },
        std::chrono::seconds(300));
    host_ = "127.0.0.1:" + std::to_string(origin_->port());
    fs::create_directories(data_);
    // Nothing answers the network test.
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=nothing.invalid\n");
    Store();
    setenv("PAGEKEEP_LOCAL_PORT", std::to_string(PortOutsideTheEphemeralRange()).c_str(), 1);
    StartServer(true);
    if (HasFatalFailure()) return;
    server_ = running_.back();
    proxy_loopback_ = true;
    StartBrowser();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    CloseDevtools();
    for (pid_t pid : running_) kill(pid, SIGINT);
    ProgramTest::TearDown();
  }

  // Pages one and two and their picture, crawled by the job runner as the
  // scheduler starts it for a schedule of page one.
  void Store() {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    KVHANDLE config = 0;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config), KV_OK);
    KVHANDLE doc = 0;
    ASSERT_EQ(KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc), KV_OK);
    const std::pair<const char*, std::string> items[] = {{"StartingURL", Page("/one.html")},
                                                         {"CutOffLevels", "2"},
                                                         {"Fidelity", "H"},
                                                         {"Title", "Loopback site"},
                                                         {"QuietMode", "Y"}};
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    KVDatabaseClose(config, 0);
    KVTerm(1);
    const std::string run_log = root_ + "/pagerepl.log";
    fs::create_directories(work_ + "/htmdata");
    ASSERT_EQ(Wait(Start({std::to_string(note)}, run_log, std::string(KRO_BIN_DIR) + "/pagerepl")), 0)
        << Read(run_log);
  }

  // The server's log lines that hold `text`, with the line after each.
  std::string LogLines(const std::string& text) const {
    std::istringstream in(Read(log_));
    std::string out, line;
    bool next = false;
    while (std::getline(in, line)) {
      if (next || line.find(text) != std::string::npos) out += line + "\n";
      next = line.find(text) != std::string::npos;
    }
    return out;
  }
  std::string Page(const std::string& path) const { return "http://" + host_ + path; }
  std::string Body() { return Eval("document.body ? document.body.innerText : ''"); }
  // Waits for the page to hold `text` in its own body.
  bool Shows(const std::string& text, std::chrono::milliseconds limit = 20000ms) {
    return WaitTrue("!!document.body && document.body.innerText.includes(" + Quoted(text) + ")", limit);
  }
  bool PictureShown() {
    return WaitTrue("document.getElementById('pic') && document.getElementById('pic').naturalWidth == 1");
  }

  // A script expression for the frame named `name`, at any depth, or null.
  static std::string Frame(const std::string& name) {
    return "((function find(w) { try { if (w.name == '" + name +
           "') return w; } catch (e) { return null; } for (let i = 0; i < w.frames.length; ++i) {"
           " const r = find(w.frames[i]); if (r) return r; } return null; })(window))";
  }
  // A script expression for the first element matching `selector` in the
  // window or any of its frames, or null.
  static std::string Anywhere(const std::string& selector) {
    return "((function find(w) { const e = w.document.querySelector(" + Quoted(selector) +
           "); if (e) return e; for (let i = 0; i < w.frames.length; ++i) { const r = find(w.frames[i]); if "
           "(r) "
           "return r; } return null; })(window))";
  }
  const std::string kBody = Frame("wxViewBodyFrame");
  const std::string kActions = Frame("wxDocActionsFrame");
  const std::string kData = Frame("wxDocDataFrame");
  // Clicks the first element of `frame` that matches `selector`.
  bool Click(const std::string& frame, const std::string& selector) {
    const std::string element = frame + ".document.querySelector(" + Quoted(selector) + ")";
    if (!WaitTrue("!!" + frame + " && !!" + element)) return false;
    return EvalTrue("(() => { " + element + ".click(); return true; })()");
  }
  // The help database's home page, then its first view.
  void OpenHelpView() {
    Open("http://db.pagekeep.invalid/Local:/wxhelp.sto:/");
    ASSERT_TRUE(Click("window", "a[href*='/V/']")) << Text();
    ASSERT_TRUE(WaitTrue("!!" + kBody + " && !!" + kBody + ".document.querySelector(\"a[href*='/SC/']\")"))
        << Text();
  }

  std::unique_ptr<TestHttpServer> origin_;
  std::string host_;
  pid_t server_ = -1;
};

TEST_F(JourneyTest, StoredPagesAreServedOfflineWithTheirPicture) {
  Open(Page("/one.html"));
  ASSERT_TRUE(Shows("Page one")) << Text();
  EXPECT_TRUE(Shows("this page is stored in")) << Text();
  EXPECT_TRUE(PictureShown()) << Text();
  EXPECT_TRUE(Shows("Network on")) << Text();

  // The origin goes; the user switches offline from the page bar and is
  // back on the same page, now from the repository.
  origin_.reset();
  ASSERT_TRUE(EvalTrue("(() => { document.getElementById('wxTagOffline').click(); return true; })()"));
  ASSERT_TRUE(Shows("you are reading the copy")) << Text() << Read(log_);
  EXPECT_TRUE(Shows("Page one")) << Text();
  EXPECT_TRUE(Shows("Network off")) << Text();
  EXPECT_TRUE(PictureShown()) << Text() << LogLines("pic.gif");
  EXPECT_TRUE(fs::exists(work_ + "/shunt.dat"));

  Open(Page("/two.html"));
  EXPECT_TRUE(Shows("Page two")) << Text();
  EXPECT_TRUE(Shows("you are reading the copy")) << Text();
  EXPECT_TRUE(PictureShown()) << Text();

  // A page that was never stored.
  Open(Page("/three.html"));
  EXPECT_TRUE(Shows("Page not stored")) << Text();

  // Back online from a stored page's bar.
  Open(Page("/one.html"));
  ASSERT_TRUE(Shows("you are reading the copy")) << Text();
  ASSERT_TRUE(EvalTrue("(() => { document.getElementById('wxTagOnline').click(); return true; })()"));
  for (int i = 0; i < 200 && fs::exists(work_ + "/shunt.dat"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(work_ + "/shunt.dat"));
}

TEST_F(JourneyTest, CommandRootOpensInAFreshBrowser) {
  Open("http://cmd.pagekeep.invalid/");
  EXPECT_TRUE(WaitTrue("document.querySelectorAll('frame').length > 0")) << Text();
  EXPECT_FALSE(EvalTrue("document.body && document.body.innerText.includes('Refused')")) << Text();
  EXPECT_TRUE(WaitTrue("location.href.includes('/V/by%20Category/LR/')")) << Eval("location.href");
}

TEST_F(JourneyTest, HelpDocumentLeadsBackToItsViewAndANewTopicShowsInTheWholeWindow) {
  OpenHelpView();
  ASSERT_FALSE(HasFatalFailure());
  // A document of the view opens; its "Back to the view" leads to the view.
  ASSERT_TRUE(Click(kBody, "a[href*='/SC/']")) << Text();
  const std::string back =
      "Array.from(" + kActions + ".document.links).find(a => a.innerText == 'Back to the view')";
  ASSERT_TRUE(WaitTrue("!!" + kActions + " && !!" + back, 20000ms)) << Text();
  ASSERT_TRUE(EvalTrue("(() => { " + back + ".click(); return true; })()"));
  EXPECT_TRUE(WaitTrue(
      "!" + kActions + " && !!" + kBody + " && !!" + kBody + ".document.querySelector(\"a[href*='/SC/']\")",
      20000ms))
      << Eval("location.href") << Text();

  // A new topic from the view's command frame, saved: the view shows it in
  // the whole window.
  ASSERT_TRUE(Click(Frame("wxViewCommandFrame"), "a[href*='/x5o/']")) << Text();
  const std::string compose = Anywhere("a[href*='/C/']");
  ASSERT_TRUE(WaitTrue("!!(" + compose + ")")) << Text();
  ASSERT_TRUE(EvalTrue("(() => { (" + compose + ").click(); return true; })()"));
  ASSERT_TRUE(WaitTrue("!!" + kData + " && !!" + kData + ".document.forms[0]", 20000ms))
      << Eval("location.href") << Text();
  ASSERT_TRUE(
      EvalTrue("(() => { const f = " + kData +
               ".document.forms[0];"
               " const t = Array.from(f.elements).find(e => e.type == 'text' || e.tagName == 'TEXTAREA');"
               " t.value = 'Journey topic';"
               " " +
               kActions + ".document.getElementById('save').click(); return true; })()"))
      << Eval(kData + ".document.documentElement.outerHTML");
  EXPECT_TRUE(WaitTrue("!" + kActions + " && !!" + kBody + " && " + kBody +
                           ".document.body.innerText.includes('Journey topic')",
                       20000ms))
      << Eval("location.href") << Text();
  // The view is the window's own frameset, not one inside the form's frame.
  EXPECT_TRUE(EvalTrue("!!frames['wxViewBodyFrame']")) << Text();
}

TEST_F(JourneyTest, APageLeftOpenOverARestartKeepsWorking) {
  OpenHelpView();
  ASSERT_FALSE(HasFatalFailure());

  // The server stops and starts again on the same port with a new secret.
  kill(server_, SIGINT);
  EXPECT_EQ(Wait(server_), 0) << Read(log_);
  std::erase(running_, server_);
  setenv("PAGEKEEP_LOCAL_PORT", std::to_string(port_).c_str(), 1);
  fs::remove(log_);  // so that only the new server's log says it runs
  StartServer(true);
  ASSERT_FALSE(HasFatalFailure());

  // The next click in the open view: its "First page" link.
  ASSERT_TRUE(EvalTrue("(() => { " + kBody + ".document.body.innerText = 'clicked'; return true; })()"));
  ASSERT_TRUE(EvalTrue("(() => { const a = " + kBody + ".document.createElement('a'); a.href = " +
                       Quoted("http://db.pagekeep.invalid/Local:/wxhelp.sto:/V/16/B/") + "; " + kBody +
                       ".document.body.appendChild(a); a.click(); return true; })()"));
  EXPECT_TRUE(WaitTrue("!!" + kBody + " && !!" + kBody + ".document.body && " + kBody +
                           ".document.body.innerText.includes('From entry 1 to')",
                       20000ms))
      << Eval(
             "Array.from(frames).map(f => { try { return f.location.href; } catch (e) { return "
             "'cross-origin'; } })"
             ".join(' ')")
      << LogLines("V/16/B/");
  EXPECT_FALSE(EvalTrue(kBody + ".document.body.innerText.includes('Refused')"));
}

// A new user's set-up and first crawl, with the network answering: the
// preferred browser chosen on the command page, the bookmarks imported by
// pageimport from an exported file it asks for, and a page stored from its
// bar's form, which the scheduler crawls while the view is open.
// A script expression for the frame named `name`, at any depth, or null.
std::string Frame(const std::string& name) {
  return "((function find(w) { try { if (w.name == '" + name +
         "') return w; } catch (e) { return null; } for (let i = 0; i < w.frames.length; ++i) {"
         " const r = find(w.frames[i]); if (r) return r; } return null; })(window))";
}

class FirstDayTest : public DevtoolsSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    origin_ = std::make_unique<TestHttpServer>(
        [](const std::string& request) -> TestReply {
          if (request.find("/pic.gif") != std::string::npos) {
            return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, kPicture)};
          }
          return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, PageOf("Harbour news"))};
        },
        std::chrono::seconds(300));
    host_ = "127.0.0.1:" + std::to_string(origin_->port());
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    StartServer(true);
    if (HasFatalFailure()) return;
    proxy_loopback_ = true;
    StartBrowser();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    CloseDevtools();
    for (pid_t pid : running_) kill(pid, SIGINT);
    ProgramTest::TearDown();
  }
  bool Shows(const std::string& text, std::chrono::milliseconds limit = 20000ms) {
    return WaitTrue("!!document.body && document.body.innerText.includes(" + Quoted(text) + ")", limit);
  }
  // Waits for the tool page with the element `id`. A first visit to the
  // tool's host from a web page is refused once: the refusal's link
  // confirms it. Which of the two comes is polled for, never guessed from
  // a time.
  bool ToolPageShows(const std::string& id) {
    const std::string shown = "!!document.getElementById(" + Quoted(id) + ")";
    const std::string refused =
        "!!document.body && document.body.innerText.includes('did not come from its own pages')";
    if (!WaitTrue(shown + " || " + refused, 20000ms)) return false;
    if (EvalTrue(shown)) return true;
    EvalTrue("(() => { document.querySelector('a').click(); return true; })()");
    return WaitTrue(shown, 20000ms);
  }
  // Opens a page of the tool as a user typing its address would: a fresh
  // browser is refused once, and the refusal's link confirms it.
  void OpenToolPage(const std::string& url) {
    Open(url);
    if (EvalTrue("!!document.body && document.body.innerText.includes('did not come from its own pages')")) {
      Eval("document.querySelector('a').click()");
      WaitTrue("!document.body || !document.body.innerText.includes('did not come from its own pages')",
               20000ms);
    }
  }
  int Import(const std::string& input) {
    const pid_t pid = StartPageimport(input);
    const int code = Wait(pid);
    std::erase(running_, pid);
    return code;
  }
  std::unique_ptr<TestHttpServer> origin_;
  std::string host_;
};

TEST_F(FirstDayTest, BrowserChosenBookmarksImportedAndAPageStoredFromItsBar) {
  // The browser, chosen on the command page.
  Open("http://cmd.pagekeep.invalid/B/");
  ASSERT_TRUE(Shows("Preferred Browser")) << Text();
  ASSERT_TRUE(EvalTrue("(() => { document.querySelector('input[name=Program]').value = " + Quoted(kChromium) +
                       "; document.getElementById('wxChoose').click(); return true; })()"));
  ASSERT_TRUE(Shows("Pagekeep starts /usr/bin/chromium")) << Text();
  // A program that is not one is refused.
  Write(root_ + "/notes.txt", "not a program\n");
  ASSERT_TRUE(EvalTrue(
      "(() => { document.querySelector('input[name=Program]').value = " + Quoted(root_ + "/notes.txt") +
      "; document.getElementById('wxChoose').click(); return true; })()"));
  EXPECT_TRUE(Shows("is not a program")) << Text();

  // Bookmarks exported from the browser; pageimport asks for the file once.
  const std::string file = root_ + "/bookmarks.html";
  Write(file,
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Sailing</H3>\n<DL><p>\n"
        "<DT><A HREF=\"http://tides.example/\">Tide tables</A>\n</DL><p>\n"
        "<DT><A HREF=\"http://weather.example/\">Weather</A>\n</DL><p>\n");
  ASSERT_EQ(Import("n\ny\n" + file + "\n"), 0) << Read(root_ + "/import.out");
  EXPECT_NE(Read(root_ + "/import.out").find("Done: 2 bookmarks"), std::string::npos)
      << Read(root_ + "/import.out");
  ASSERT_EQ(Import("n\ny\n"), 0) << Read(root_ + "/import.out");
  EXPECT_NE(Read(root_ + "/import.out").find("Done: 2 bookmarks"), std::string::npos)
      << "the file is remembered\n"
      << Read(root_ + "/import.out");

  // A page of the web, stored from its bar: the schedule form in the page.
  Open("http://" + host_ + "/news.html");
  ASSERT_TRUE(Shows("Harbour news")) << Text();
  ASSERT_TRUE(EvalTrue("(() => { document.getElementById('wxTagSchedule').click(); return true; })()"));
  ASSERT_TRUE(ToolPageShows("wxSchedule")) << Text();
  EXPECT_TRUE(EvalTrue("document.querySelector('input[name=Title]').value == 'Harbour news'")) << Text();
  ASSERT_TRUE(EvalTrue("(() => { document.getElementById('wxRun').click(); return true; })()"));
  // Back on the page; the scheduler runs the job runner, which stores it.
  ASSERT_TRUE(
      WaitTrue("!document.getElementById('wxSchedule') && !!document.body &&"
               " document.body.innerText.includes('Harbour news')",
               20000ms))
      << Text();
  // The scheduler's first pass comes a while after the start: the wait is
  // for a time, however quickly the page reloads.
  bool stored = false;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (!stored && std::chrono::steady_clock::now() < give_up) {
    Open("http://" + host_ + "/news.html");
    stored = Shows("this page is stored in", 2000ms) &&
             Read(work_ + "/htmdata/wbstatus.dat").find("news.html") != std::string::npos;
  }
  EXPECT_TRUE(stored) << Text() << Read(log_);

  // "What's Next" of the stored page asks in the page; changing the
  // schedule leads to the schedule form again.
  ASSERT_TRUE(EvalTrue("(() => { document.getElementById('wxTagNext').click(); return true; })()"));
  ASSERT_TRUE(ToolPageShows("wxWhatsNext")) << Text();
  ASSERT_TRUE(
      EvalTrue("(() => { document.querySelector('input[value=\"1005\"]').click();"
               " document.getElementById('wxOk').click(); return true; })()"));
  EXPECT_TRUE(WaitTrue("!!document.getElementById('wxSchedule')")) << Text();
  EXPECT_TRUE(Shows("Change This Page's Schedule")) << Text();

  // The repository's category view lists the bookmarks and the page.
  Open("http://cmd.pagekeep.invalid/");
  const std::string body = Frame("wxViewBodyFrame");
  EXPECT_TRUE(WaitTrue("!!" + body + " && !!" + body +
                           ".document.body && ['Sailing', 'Tide tables', 'Weather',"
                           " 'Harbour news'].every(t => " +
                           body + ".document.body.innerText.includes(t))",
                       20000ms))
      << Eval(body + ".document.body.innerText");

  // The first page offers no previous page; documents without a category
  // are under a heading that says so.
  EXPECT_TRUE(EvalTrue("Array.from(" + body + ".document.querySelectorAll('#wxPrevPage')).every(a => " +
                       body + ".getComputedStyle(a).display == 'none')"));
  EXPECT_TRUE(EvalTrue(body + ".document.body.innerText.includes('(Not categorized)')"))
      << Eval(body + ".document.body.innerText");

  // The stored page opens from the view by clicks: its row, its document,
  // the document's "Open the stored copy".
  const std::string row =
      "Array.from(" + body + ".document.links).find(a => a.innerText.includes('Harbour news'))";
  ASSERT_TRUE(EvalTrue("(() => { " + row + ".click(); return true; })()"));
  const std::string open = "Array.from(" + body +
                           ".document.links).find(a => a.innerText.includes('Harbour news')"
                           " && a.href.includes('/D/'))";
  ASSERT_TRUE(WaitTrue("!!" + body + " && !!" + body + ".document.body && !!" + open))
      << Eval(body + ".document.body.innerHTML");
  ASSERT_TRUE(EvalTrue("(() => { " + open + ".click(); return true; })()"));
  const std::string actions = Frame("wxDocActionsFrame");
  ASSERT_TRUE(
      WaitTrue("!!" + actions + " && !!" + actions + ".document.getElementById('wxStoredCopy')", 20000ms))
      << Text();
  ASSERT_TRUE(EvalTrue("(() => { " + actions +
                       ".document.getElementById('wxStoredCopy').click(); return true; })()"));
  EXPECT_TRUE(Shows("you are reading the copy")) << Text();
  EXPECT_TRUE(Shows("Harbour news")) << Text();
}

// A crawl scheduled on the schedule form of the schedules view: the form
// says what each field holds, Save keeps it, the scheduler starts the job
// runner, and the repository's view lists the page it stored.
TEST_F(FirstDayTest, ACrawlScheduledOnTheScheduleFormIsListedWithoutARestart) {
  OpenToolPage("http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/Schedules%20by%20Name/");
  const std::string command = Frame("wxViewCommandFrame");
  const std::string body = Frame("wxViewBodyFrame");
  const std::string more = command + ".document.querySelector(\"a[href*='/x5o/']\")";
  ASSERT_TRUE(WaitTrue("!!" + command + " && !!" + more, 20000ms)) << Text();
  ASSERT_TRUE(EvalTrue("(() => { " + more + ".click(); return true; })()"));
  const std::string create =
      "Array.from(" + command + ".document.links).find(a => a.innerText.trim() == 'Schedule')";
  ASSERT_TRUE(WaitTrue("!!" + command + " && !!" + create, 20000ms)) << Text();
  ASSERT_TRUE(EvalTrue("(() => { " + create + ".click(); return true; })()"));

  const std::string data = Frame("wxDocDataFrame");
  const std::string form = data + ".document.forms[0]";
  ASSERT_TRUE(WaitTrue(
      "!!" + data + " && !!" + data + ".document.forms[0] && !!" + form + ".elements['wxField_StartingURL']",
      20000ms))
      << Text();
  EXPECT_TRUE(EvalTrue(data + ".document.body.innerText.includes('Levels of links')"))
      << Eval(data + ".document.body.innerText");
  ASSERT_TRUE(
      EvalTrue("(() => { const f = " + form + "; f.elements['wxField_Title'].value = 'Harbour';" +
               " f.elements['wxField_StartingURL'].value = " + Quoted("http://" + host_ + "/harbour.html") +
               "; f.querySelector('input[name=wxField_Enabled][value=Enabled]').checked = true; " +
               Frame("wxDocActionsFrame") + ".document.getElementById('save').click(); return true; })()"));
  // Saved: the schedules view lists it in the whole window.
  ASSERT_TRUE(WaitTrue("!" + data + " && !!" + body + " && !!" + body + ".document.body && " + body +
                           ".document.body.innerText.includes('Harbour')",
                       20000ms))
      << Eval(body + ".document.body.innerText") << Read(log_);

  // The scheduler runs it at once; the job runner says when it is done.
  bool finished = false;
  for (int i = 0; i < 1200 && !finished; ++i) {
    finished = Read(work_ + "/htmdata/wbstatus.dat").find("finished") != std::string::npos;
    if (!finished) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(finished) << Read(work_ + "/htmdata/wbstatus.dat") << Read(log_);
  OpenToolPage("http://db.pagekeep.invalid/Local:/Replicas.Web%5Cwxwebrs.sto:/V/by%20Title/LR/");
  EXPECT_TRUE(WaitTrue("!!" + body + " && !!" + body + ".document.body && " + body +
                           ".document.body.innerText.includes('Harbour news')",
                       20000ms))
      << Text();
}

}  // namespace
}  // namespace pagekeep
