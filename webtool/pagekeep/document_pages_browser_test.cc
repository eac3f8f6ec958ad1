// Documents in a real browser: headless Chromium with the local server as its
// proxy, driven through its DevTools protocol, edits a document through the
// edit frameset; another site's post of the same form is refused, an HTML
// attachment runs no script, and the dashboard frame shows a page with the
// bar that tells its status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lone document is the one note_ names. Its Colour field is drawn as checkboxes with Red
// already stored, so ticking Blue in the edit test adds a second value instead of replacing the
// first.
constexpr char kFixture[] = R"json({
  "title": "Documents",
  "forms": [{"name": "Item", "fields": [
      {"name": "Title", "flags": 2},
      {"name": "Colour", "flags": 2, "input": 3, "separator": 2, "keywords": ["Red", "Blue", "Green"]}]}],
  "views": [{"name": "All", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
  "documents": [{"form": "Item", "items": {"Title": "First", "Colour": "Red"}}]
})json";

// The paragraph reads "static" until the script replaces it with "ran", so its text alone tells
// whether the browser ran the script.
constexpr char kReport[] =
    "<html><body><p "
    "id=\"p\">static</p><script>document.getElementById('p').textContent='ran';</script></body></html>";

// Prepares one database, the local server and a browser, in that order. SetUp fills note_ through
// MakeDatabase, and Url builds addresses from it. The tests poll in loops because submitted forms
// and framed pages go on loading after the call that starts them has returned.
class DocumentBrowserTest : public DevtoolsSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    // The database is written, and the library shut down again in this process, before the server
    // starts and serves it.
    MakeDatabase();
    StartServer(false);
    if (HasFatalFailure()) return;
    StartBrowser();
    // The database's home page is an entry point: it gives the browser the cookie.
    Open("http://db.pagekeep.invalid/Local:/docs.sto:/");
  }
  void TearDown() override {
    // A skipped test left SetUp before kronet::Startup, so there is no startup for Cleanup to
    // match.
    if (IsSkipped()) return;
    CloseDevtools();
    for (pid_t pid : running_) kill(pid, SIGINT);
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  void MakeDatabase() {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    const webtool::DefaultDatabase one[] = {{"docs.sto", "test fixture", kFixture, nullptr}};
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVHANDLE db = 0, index = 0, doc = 0;
    ASSERT_EQ(KVDatabaseOpen("Local", "docs.sto", 0, &db), KV_OK);
    ASSERT_EQ(KVIndexOpen(db, &index), KV_OK);
    ASSERT_EQ(KVIndexSearch(index, "SELECT @All", 0, 0), KV_OK);
    uint32_t level = 0;
    ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note_, &level), KV_OK);
    KVIndexClose(index);
    // Attaching takes a path, so the page is written to disk first. Closing the document with
    // KV_DOC_SAVE is what keeps the attachment.
    Write(root_ + "/REPORT.HTM", kReport);
    ASSERT_EQ(KVDocumentOpen(db, note_, 0, &doc), KV_OK);
    ASSERT_EQ(KVAttachmentAttach(doc, (root_ + "/REPORT.HTM").c_str(), "REPORT.HTM", 0, 0), KV_OK);
    ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    KVDatabaseClose(db, 0);
    KVTerm(1);
  }
  // The note id goes between kind and rest: with note 7, Url("A", "ds/0/REPORT.HTM/") ends in
  // /A/7/ds/0/REPORT.HTM/.
  std::string Url(const std::string& kind, const std::string& rest = "0/0/all/") const {
    return "http://db.pagekeep.invalid/Local:/docs.sto:/" + kind + "/" + std::to_string(note_) + "/" + rest;
  }

  uint32_t note_ = 0;
};

TEST_F(DocumentBrowserTest, EditPostChangesTheDocumentOnlyFromTheToolsPages) {
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: First')")) << Text();

  // Another site posts the same form: refused, nothing changes.
  OtherOrigin site("<html><body><form method=\"POST\" action=\"" + Url("E") +
                   "\"><input name=\"wxField_Title\" value=\"Hacked\"></form>"
                   "<script>document.forms[0].submit();</script></body></html>");
  // The page submits its form while loading, so the refusal arrives some time after Open. The loop
  // allows fifty waits of 100 ms.
  Open("http://127.0.0.1:" + std::to_string(site.port()) + "/");
  for (int i = 0; i < 50 && !EvalTrue("document.body.innerText.includes('Refused')"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Refused')")) << Text();
  // The document is opened anew, since the refusal page alone would not prove that the stored
  // title is unchanged.
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: First')")) << Text();

  // The edit frameset: fill the data frame's form and press Save in the actions frame.
  Open(Url("E"));
  EXPECT_TRUE(
      EvalTrue("(() => { const f = frames['wxDocDataFrame'].document.forms[0];"
               " f.elements['wxField_Title'].value = 'Changed';"
               " f.elements['wxField_WXCHECKBOX_Colour:Blue'].checked = true;"
               " frames['wxDocActionsFrame'].document.getElementById('save').click(); return true; })()"))
      << Text();
  // The reply to the save has no form, so an empty forms list in the data frame marks the save as
  // answered. Opening the document sooner could show the old values.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    if (EvalTrue("!frames['wxDocDataFrame'].document.forms.length")) break;
  }
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: Changed')")) << Text();
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Colour: Blue,Red')")) << Text();
}

TEST_F(DocumentBrowserTest, HtmlAttachmentRunsNoScript) {
  Open(Url("A", "ds/0/REPORT.HTM/"));
  // The element must exist and keep its first text, so a reply without the attachment fails as
  // well as one whose script ran.
  EXPECT_TRUE(EvalTrue("document.getElementById('p').textContent == 'static'")) << Text();
}

TEST_F(DocumentBrowserTest, DashboardFrameShowsThePageWithItsBar) {
  OtherOrigin site("<html><head><title>Live</title></head><body><p>Hello page</p></body></html>");
  const std::string page = "http://127.0.0.1:" + std::to_string(site.port()) + "/page.html";
  Open("http://cmd.pagekeep.invalid/D/F?" + page);
  EXPECT_TRUE(EvalTrue("document.querySelectorAll('frame').length == 2")) << Text();
  for (int i = 0; i < 50 && !EvalTrue("frames['dashboard'].document.body.innerText.includes('Pagekeep:')");
       ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(EvalTrue("frames['dashboard'].document.body.innerText.includes('this page is not stored in')"))
      << Eval("frames['dashboard'].document.documentElement.outerHTML") << Read(log_);
  // The first frame must load the page from its own address; the bar is in the frame named
  // dashboard.
  EXPECT_TRUE(EvalTrue("document.querySelector('frame').src == " + Quoted(page))) << Text();
}

}  // namespace
}  // namespace pagekeep
