// The proxy and the stored pages in a real browser: headless Chromium with
// pagekeep as its proxy (loopback included) loads a page of a loopback
// origin with the bar; with the origin gone and "shunt.dat" present the same
// page comes from the repository, where a fixture crawl stored it; and a
// stored page's script cannot read another stored page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "webtool/common/stored_pages.h"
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

constexpr char kPage[] = "<html><head><title>Live</title></head><body><p>Hello page</p></body></html>\n";

class ProxyBrowserTest : public BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    origin_ = std::make_unique<TestHttpServer>(
        [](const std::string&) -> TestReply {
          return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, kPage)};
        },
        std::chrono::seconds(300));
    host_ = "127.0.0.1:" + std::to_string(origin_->port());
    fs::create_directories(data_);
    // Nothing answers the network test.
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=nothing.invalid\n");
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    Crawl();
    StartServer(true);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    ProgramTest::TearDown();
  }

  // The fixture crawl: the origin's page and two pages of which one tries
  // to read the other, stored as a web job stores them.
  void Crawl() {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    KVHANDLE db = 0;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kRepositoryDatabase, 0, &db), KV_OK);
    KVHANDLE index = 0;
    ASSERT_EQ(KVIndexOpen(db, &index), KV_OK);
    ASSERT_EQ(KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, webtool::kElementKeyView), 0), KV_OK);
    webtool::StoreJob job;
    job.repository = db;
    job.key_index = index;
    job.fidelity = 'H';
    KVDatetimeGetCurrent(&job.job_start);
    job.level_start = job.job_start;
    job.title = "Fixture";
    job.download_date = "today";
    const std::string reader =
        "<html><body><p id=out>pending</p><script>"
        "fetch('http://" +
        host_ +
        "/b.html').then(function(r){return r.text();})"
        ".then(function(t){document.getElementById('out').textContent='read '+t;})"
        ".catch(function(){document.getElementById('out').textContent='read failed';});"
        "</script></body></html>\n";
    const struct {
      std::string path, body;
    } pages[] = {
        {"/page.html", kPage}, {"/a.html", reader}, {"/b.html", "<html><body>secret-b</body></html>\n"}};
    for (const auto& page : pages) {
      const std::string url = "http://" + host_ + page.path;
      std::string key = url.substr(7), since;
      KVHANDLE doc = 0;
      ASSERT_EQ(webtool::find_or_create_element(job, 0, 2, key, &since, &doc), webtool::ElementStep::kReady);
      const std::string reply = MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, page.body);
      const webtool::FetchedReply fetched{reply, 200, true, false, url, std::nullopt};
      webtool::put_reply_items(doc, fetched, job);
      ASSERT_TRUE(webtool::store_copy(doc, fetched, 'H', true));
      ASSERT_TRUE(webtool::save_element(doc, nullptr));
    }
    KVIndexClose(index);
    KVDatabaseClose(db, 0);
    KVTerm(1);
  }

  std::string Dom(const std::string& url) {
    return Browse(url, {"--proxy-bypass-list=<-loopback>", "--virtual-time-budget=5000", "--dump-dom"}, 120s);
  }

  std::unique_ptr<TestHttpServer> origin_;
  std::string host_;
};

TEST_F(ProxyBrowserTest, LivePageThenStoredCopyOffline) {
  const std::string live = Dom("http://" + host_ + "/page.html");
  EXPECT_NE(live.find("Hello page"), std::string::npos) << live;
  EXPECT_NE(live.find("<b>Pagekeep:</b>"), std::string::npos) << live;
  ASSERT_FALSE(origin_->requests().empty());

  // The origin goes and the switch file appears: the same page comes from
  // the repository.
  origin_.reset();
  Write(work_ + "/shunt.dat", "");
  // The first request finds the origin gone (503); the next one is offline.
  Dom("http://" + host_ + "/page.html");
  const std::string offline = Dom("http://" + host_ + "/page.html");
  EXPECT_NE(offline.find("Hello page"), std::string::npos) << offline << Read(log_);
  EXPECT_NE(offline.find("you are reading the copy"), std::string::npos) << offline;
}

TEST_F(ProxyBrowserTest, StoredPagesCannotReadEachOther) {
  const std::string dom = Dom("http://pagekeep-page/;$WCTX_WebReplicaContext]" + host_ + "/a.html");
  EXPECT_NE(dom.find("read failed"), std::string::npos) << dom << Read(log_);
  EXPECT_EQ(dom.find("secret-b"), std::string::npos);
}

}  // namespace
}  // namespace pagekeep
