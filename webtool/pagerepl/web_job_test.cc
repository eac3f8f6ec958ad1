#include "webtool/pagerepl/web_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "webtool/pagerepl/kv_datetime_api.h"
#include "webtool/pagerepl/pagerepl_testutil.h"

namespace pagerepl {
namespace {

using testing::Html;
using testing::TestSite;
namespace fs = std::filesystem;

class RecordingUi : public JobUi {
 public:
  void TimedDialog(const std::string& text, int, bool force) override {
    dialogs.push_back(text + (force ? " (forced)" : ""));
  }
  bool AskYesNo(const std::string& text, const std::string&) override {
    questions.push_back(text);
    return answer;
  }
  std::vector<std::string> dialogs, questions;
  bool answer = false;
};

class WebJobTest : public testing::JobTest {
 protected:
  // Runs a web job of the items given; the state it ended with.
  uint32_t Crawl(std::map<std::string, std::string> items, uint64_t free_bytes = UINT64_MAX) {
    note_ = MakeJob(items);
    static uint64_t free_disk;
    free_disk = free_bytes;
    WebJobSettings settings;
    settings.run_state = &state_;
    settings.log = &log_;
    settings.ui = &ui_;
    settings.datetime = &datetime_;
    KVDatetimeGetCurrent(&settings.job_start);
    settings.retry_wait = std::chrono::milliseconds(10);
    settings.key_view_wait = std::chrono::milliseconds(10);
    settings.idle_timeout = settings.reply_timeout = std::chrono::milliseconds(3000);
    settings.temp_folder = dir_ + "/temp";
    fs::create_directories(settings.temp_folder);
    settings.free_disk_bytes = [](const std::string&) { return free_disk; };
    job_ = std::make_unique<WebJob>(settings);
    int exit_code = 0;
    if (job_->SetUp(OpenJob(note_), &exit_code)) job_->Run();
    EXPECT_EQ(exit_code, 0);
    return state_.load();
  }

  std::atomic<uint32_t> state_{kRun};
  testing::RecordingJobLog log_;
  RecordingUi ui_;
  ApiKvDatetime datetime_;
  std::unique_ptr<WebJob> job_;
  uint32_t note_ = 0;
};

const char kStart[] = "<title>Start</title><a href=\"b.html\">b</a><img src=\"pic.gif\">";

TEST_F(WebJobTest, LevelZeroFetchesTheStartPageAndItsElements) {
  for (const char* levels : {"0", "250"}) {
    TestSite site;
    site.Page("/", Html(kStart));
    site.Page("/b.html", Html("<title>B</title>"));
    site.Page("/pic.gif", testing::MakeReply("HTTP/1.0 200 OK", {"Content-type: image/gif"}, "GIF89a"));
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", levels}, {"Fidelity", "H"}}), kRun);
    std::vector<std::string> fetched = site.Fetched();
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"/", "/pic.gif"})) << levels;
    EXPECT_EQ(job_->levels_run(), std::vector<int>{1});
    EXPECT_EQ(Stored(site.Host() + "/").return_code, "200");
    EXPECT_TRUE(Stored(site.Host() + "/pic.gif").has_copy);
  }
}

TEST_F(WebJobTest, DeepeningFetchesEveryPageOnceUpToTheLastLevel) {
  TestSite site;
  site.Page("/", Html("<title>S</title><a href=\"/a\">a</a>"));
  site.Page("/a", Html("<title>A</title><a href=\"/b\">b</a>"));
  site.Page("/b", Html("<title>B</title><a href=\"/c\">c</a>"));
  site.Page("/c", Html("<title>C</title>"));
  // Written without a scheme: the job stores it back with one.
  const std::string start = site.Host() + "/";
  EXPECT_EQ(Crawl({{"StartingURL", start}, {"CutOffLevels", "2"}, {"Fidelity", "H"}}), kRun);
  EXPECT_EQ(job_->levels_run(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(site.Count("/"), 1);
  EXPECT_EQ(site.Count("/a"), 1);
  EXPECT_EQ(site.Count("/b"), 1);
  EXPECT_EQ(site.Count("/c"), 0);
  EXPECT_EQ(JobItem(note_, "StartingURL"), "http://" + start);
  EXPECT_EQ(Stored(site.Host() + "/b").title, "B");
  EXPECT_EQ(job_->result_link(), "");  // the job had no title
}

TEST_F(WebJobTest, ARedirectOutOfBoundsIsFetchedOnItsOwnLevel) {
  TestSite site, far;
  site.Page("/", Html("<title>S</title><a href=\"/r\">r</a>"));
  site.Page("/r", testing::MakeReply("HTTP/1.0 302 Found", {"Location: " + far.Url("/far.html")}, ""));
  far.Page("/far.html", Html("<title>Far</title><a href=\"/deeper.html\">d</a>"));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "1"}, {"Fidelity", "H"},
                   {"BoundingURLs", site.Url()}}),
            kRun);
  EXPECT_EQ(far.Count("/far.html"), 1);
  EXPECT_EQ(far.Count("/deeper.html"), 0);
  EXPECT_EQ(Stored(site.Host() + "/r").return_code, "302");
  EXPECT_EQ(Stored(far.Host() + "/far.html").title, "Far");
}

TEST_F(WebJobTest, TheStartIsNeverOutOfBoundsAndARedirectLoopEnds) {
  TestSite site;
  site.Page("/", testing::MakeReply("HTTP/1.0 302 Found", {"Location: " + site.Url("/a")}, ""));
  site.Page("/a", testing::MakeReply("HTTP/1.0 301 Moved", {"Location: " + site.Url("/")}, ""));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "3"}, {"Fidelity", "H"},
                   {"BoundingURLs", "http://elsewhere.invalid/"}}),
            kRun);
  EXPECT_EQ(site.Count("/"), 1);
  EXPECT_EQ(site.Count("/a"), 1);
}

TEST_F(WebJobTest, BusyThenGoodReplyIsStored) {
  TestSite site;
  site.Page("/", {testing::MakeReply("HTTP/1.0 503 Busy", {}, ""), Html("<title>Up</title>")});
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}}), kRun);
  EXPECT_EQ(site.Count("/"), 2);
  const auto page = Stored(site.Host() + "/");
  EXPECT_EQ(page.return_code, "200");
  EXPECT_TRUE(page.has_copy);
}

TEST_F(WebJobTest, MissingSearchTermsStoreNoCopyButPageLinksAreFollowed) {
  TestSite site;
  site.Page("/", Html("<title>S</title><a href=\"b.html\">b</a><img src=\"pic.gif\"> nothing here"));
  site.Page("/b.html", Html("<title>B</title>has Beta"));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "1"}, {"Fidelity", "H"},
                   {"SearchText", "alpha,beta"}}),
            kRun);
  const auto start = Stored(site.Host() + "/");
  EXPECT_EQ(start.return_code, "0");
  EXPECT_FALSE(start.has_copy);
  EXPECT_EQ(site.Count("/b.html"), 1);
  EXPECT_EQ(site.Count("/pic.gif"), 0);
  EXPECT_TRUE(Stored(site.Host() + "/b.html").has_copy);
  EXPECT_TRUE(log_.Has(CrawlMessage::kSearchTextMissing));
}

TEST_F(WebJobTest, PreProcessorAtAPathWithABlank) {
  const std::string folder = dir_ + "/my filters";
  fs::create_directories(folder);
  const struct {
    const char* script;
    const char* return_code;
    const char* title;
    bool copy;
  } cases[] = {
      // Arguments: page file, output file, URL file.
      {"#!/bin/sh\n{ printf 'HTTP/1.0 200 OK\\r\\nContent-type: text/html\\r\\n\\r\\n<title>'; cat \"$3\"; "
       "printf '</title>'; } > \"$2\"\n",
       "200", nullptr, true},
      // No output: the page keeps its items but no copy.
      {"#!/bin/sh\nexit 0\n", "0", "Original", false},
  };
  for (const auto& c : cases) {
    const std::string script = folder + "/pre process";
    std::ofstream(script) << c.script;
    chmod(script.c_str(), 0755);
    TestSite site;
    site.Page("/", Html("<title>Original</title>"));
    Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}, {"PreProcessor", script}});
    const auto page = Stored(site.Host() + "/");
    EXPECT_EQ(page.return_code, c.return_code) << c.script;
    EXPECT_EQ(page.title, c.title ? std::string(c.title) : site.Url());
    EXPECT_EQ(page.has_copy, c.copy);
    // The job's files are gone.
    EXPECT_TRUE(fs::is_empty(dir_ + "/temp"));
  }
}

TEST_F(WebJobTest, TitleCommandRunsOnlyAfterYes) {
  const std::string script = dir_ + "/on title";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/ran.txt\"\n";
  chmod(script.c_str(), 0755);
  const std::string ran = dir_ + "/ran.txt";
  for (bool yes : {false, true}) {
    fs::remove(ran);
    TestSite site;
    site.Page("/", Html("<title>Home</title>"));
    ui_.answer = yes;
    ui_.questions.clear();
    Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}, {"ShowDialog", "Y"},
           {"PostProcessor_T", "\"" + script + "\" $WCTX_CurURL"}});
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_NE(ui_.questions[0].find(script), std::string::npos);
    for (int i = 0; i < 200 && yes && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!yes) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fs::exists(ran), yes);
    if (yes) {
      EXPECT_EQ(testing::ReadWhole(ran), site.Url());
    }
  }
}

TEST_F(WebJobTest, ACrawledTitleReachesTheStatusFileEscaped) {
  TestSite site;
  site.Page("/", Html("<title><script>alert('x')</script></title>"));
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}});
  const std::string status = StatusFile();
  EXPECT_EQ(status.find("<script>"), std::string::npos) << status;
  EXPECT_NE(status.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos) << status;
  EXPECT_NE(status.find("href='http://" + job_->replica_context() + site.Host() + "/'"), std::string::npos)
      << status;
}

TEST_F(WebJobTest, TheLastPageFoundEndsInTheStatusFileWhenLinesAreHeldBack) {
  TestSite site;
  site.Page("/", Html("<title>Home</title><a href=\"/next.html\">next</a>"));
  site.Page("/next.html", Html("<title>Second</title><a href=\"/last.html\">last</a>"));
  site.Page("/last.html", Html("<title>Third</title>"));
  // Every line after the first is held back: the end of the crawl writes
  // the newest one.
  webtool::set_status_file_interval_ms(60000);
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "2"}, {"Fidelity", "H"}});
  webtool::set_status_file_interval_ms(500);
  const std::string status = StatusFile();
  EXPECT_NE(status.find(site.Host() + "/last.html'>Fetched Third</a>"), std::string::npos) << status;
}

TEST_F(WebJobTest, AnOversizedTitleIsCutInTheStatusLine) {
  TestSite site;
  site.Page("/", Html("<title>" + std::string(100'000, 'T') + "</title>"));
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}});
  const std::string status = StatusFile();
  EXPECT_NE(status.find("Fetched " + std::string(webtool::kJobTitleMax, 'T') + "</a>"), std::string::npos);
  EXPECT_LT(status.size(), 1000u);
}

TEST_F(WebJobTest, RepositorySizeLimit) {
  // 0 means 900 MB; 1 MB is passed once the first page is stored.
  const struct {
    const char* max_db_size;
    uint32_t state;
    int second_page;
  } cases[] = {{"0", kRun, 1}, {"1", kRepositoryFull, 0}};
  for (const auto& c : cases) {
    state_ = kRun;
    TestSite site;
    site.Page("/", Html("<title>S</title><a href=\"b.html\">b</a>" + std::string(1'500'000, 'x')));
    site.Page("/b.html", Html("<title>B</title>"));
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "1"}, {"Fidelity", "H"},
                     {"MaxDBSize", c.max_db_size}}),
              c.state);
    EXPECT_EQ(site.Count("/b.html"), c.second_page) << c.max_db_size;
  }
}

TEST_F(WebJobTest, DiskSpaceLimits) {
  const struct {
    uint64_t free;
    uint32_t state;
    int fetched;
  } cases[] = {{900'000, kRun, 1}, {499'999, kRepositoryFull, 0}};
  for (const auto& c : cases) {
    state_ = kRun;
    ui_.dialogs.clear();
    TestSite site;
    site.Page("/", Html("<title>S</title>"));
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}}, c.free), c.state);
    EXPECT_EQ(site.Count("/"), c.fetched);
    EXPECT_FALSE(ui_.dialogs.empty());
  }
}

TEST_F(WebJobTest, CredentialsAreNeverLogged) {
  TestSite site;
  site.Page("/", Html("<title>S</title>"));
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}, {"UserName", "alice"},
         {"Password", "s3cret-pw"}});
  ASSERT_FALSE(site.Fetched().empty());
  for (const auto& line : log_.lines) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("YWxpY2U6czNjcmV0LXB3"), std::string::npos) << line;
  }
  EXPECT_EQ(StatusFile().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace pagerepl
