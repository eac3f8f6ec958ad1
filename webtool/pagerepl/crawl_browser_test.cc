// End to end in a real browser: the job runner, started as the local server
// starts it, crawls a loopback site into the repository; the site then goes
// away, and headless Chromium with the local server as its proxy reads the
// stored pages offline, each with the server's bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagerepl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MakeReply;
using testing::TestHttpServer;
using testing::TestReply;

// Owns the site to crawl. A test calls MakeSchedule, runs the job with the returned id, drops
// origin_ and then reads the pages through Dom.
class CrawlBrowserTest : public pagekeep::BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it is checked
    // here before a server is started and files are written.
    if (IsSkipped() || HasFatalFailure()) return;
    origin_ = std::make_unique<TestHttpServer>(
        [](const std::string& request) -> TestReply {
          // An empty body stands for an unknown path and turns into the 404 below.
          const std::string path = testing::RequestPath(request);
          const std::string body =
              path == "/" ? "<html><head><title>Home</title></head><body><p>Home text</p>"
                            "<a href=\"/about.html\">About</a></body></html>\n"
              : path == "/about.html"
                  ? "<html><head><title>About</title></head><body><p>About text</p></body></html>\n"
                  : "";
          if (body.empty()) return {MakeReply("HTTP/1.0 404 Not Found", {"Content-Type: text/html"}, "none")};
          return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, body)};
        },
        std::chrono::seconds(300));
    // The port is known only once the server exists. host_ is a separate string, so it still names
    // the site after origin_ is destroyed.
    host_ = "127.0.0.1:" + std::to_string(origin_->port());
    fs::create_directories(data_);
    fs::create_directories(work_ + "/htmdata");
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=nothing.invalid\n");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    ProgramTest::TearDown();
  }

  // A schedule document for the site; its note id.
  uint32_t MakeSchedule() {
    EXPECT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    EXPECT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    KVHANDLE config = 0;
    EXPECT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config), KV_OK);
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc), KV_OK);
    // The title comes back as link text in the status page the test reads. /about.html is linked
    // from the home page, so the crawl has to go one link beyond StartingURL.
    const std::pair<const char*, std::string> items[] = {{"StartingURL", "http://" + host_ + "/"},
                                                         {"CutOffLevels", "1"},
                                                         {"Fidelity", "H"},
                                                         {"Title", "Loopback site"},
                                                         {"QuietMode", "Y"}};
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    EXPECT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    // Read after the save and before the handle is closed; the test hands this id to the job
    // runner as its argument.
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    KVDatabaseClose(config, 0);
    KVTerm(1);
    return note;
  }

  std::string Dom(const std::string& url) {
    return Browse(url, {"--proxy-bypass-list=<-loopback>", "--virtual-time-budget=5000", "--dump-dom"}, 120s);
  }

  std::unique_ptr<TestHttpServer> origin_;
  std::string host_;
};

TEST_F(CrawlBrowserTest, ACrawledSiteIsReadOfflineWithTheBar) {
  const uint32_t note = MakeSchedule();
  const std::string run_log = root_ + "/pagerepl.log";
  // An assertion rather than an expectation: the offline half needs the pages this run stores, so
  // an exit code other than 0 ends the test and prints the run's log.
  ASSERT_EQ(Wait(Start({std::to_string(note)}, run_log, std::string(KRO_BIN_DIR) + "/pagerepl")), 0)
      << Read(run_log);
  EXPECT_NE(Read(work_ + "/htmdata/wbstatus.dat").find(">Loopback site</a>"), std::string::npos)
      << Read(work_ + "/htmdata/wbstatus.dat");

  // With the origin destroyed before the browser starts, the texts checked below can't come from
  // the live site.
  origin_.reset();
  Write(work_ + "/shunt.dat", "");
  StartServer(true);
  for (const char* path : {"/", "/about.html"}) {
    const std::string url = "http://" + host_ + path;
    Dom(url);  // the first request may find the origin gone
    const std::string offline = Dom(url);
    // path[1] is the terminating null for "/", which selects the home page's text; the other path
    // expects the about page's.
    EXPECT_NE(offline.find(path[1] == '\0' ? "Home text" : "About text"), std::string::npos)
        << path << offline << Read(log_);
    EXPECT_NE(offline.find("you are reading the copy"), std::string::npos) << path << offline;
  }
}

}  // namespace
}  // namespace pagerepl
