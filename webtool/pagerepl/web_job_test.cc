/*
 * Runs whole crawls against small local sites and checks what was fetched, stored, shown and
 * logged. Each test sets up its pages on a TestSite and calls Crawl, which makes a job document
 * from a map of items, runs a WebJob on it and returns the final run state. The run state, the log
 * and the recorded dialogs belong to the fixture and last from one Crawl to the next, so a test
 * that crawls in a loop resets what it checks. The last test also compares the full contents of
 * the repository with a file.
 */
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

// Stands in for the runner's dialogs: it notes the text and returns at once, so no crawl waits for
// a person. Questions are answered No unless a test sets `answer`.
class RecordingUi : public JobUi {
 public:
  void TimedDialog(const std::string& text, int, bool force) override {
    // The mark lets a test tell a dialog shown in spite of quiet mode from a normal one.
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
    // Static because settings take a plain function pointer: the lambda below may not capture, but
    // it can read a static. Each call sets it anew.
    static uint64_t free_disk;
    free_disk = free_bytes;
    WebJobSettings settings;
    settings.run_state = &state_;
    settings.log = &log_;
    settings.ui = &ui_;
    settings.datetime = &datetime_;
    KVDatetimeGetCurrent(&settings.job_start);
    // The real waits are 20 and 15 seconds; these keep a busy page or a bad view from slowing the
    // tests.
    settings.retry_wait = std::chrono::milliseconds(10);
    settings.key_view_wait = std::chrono::milliseconds(10);
    settings.idle_timeout = settings.reply_timeout = std::chrono::milliseconds(3000);
    settings.temp_folder = dir_ + "/temp";
    fs::create_directories(settings.temp_folder);
    // The default of UINT64_MAX keeps the disk limits out of tests that are not about them.
    settings.free_disk_bytes = [](const std::string&) { return free_disk; };
    // Replaces the job of an earlier Crawl; the new one stays after the run, so tests can ask it
    // for its levels and result link.
    job_ = std::make_unique<WebJob>(settings);
    int exit_code = 0;
    if (job_->SetUp(OpenJob(note_), &exit_code)) job_->Run();
    // Only a key view failure sets a code. Another failed set-up shows as missing fetches, since
    // Run is skipped then.
    EXPECT_EQ(exit_code, 0);
    return state_.load();
  }

  // A limit that stops one crawl leaves its state here, and the next crawl would stop before its
  // first page; tests with several cases set it back to kRun.
  std::atomic<uint32_t> state_{kRun};
  testing::RecordingJobLog log_;
  RecordingUi ui_;
  ApiKvDatetime datetime_;
  // Holds pointers to the state, log, UI and date calls, so it is declared after them and
  // destroyed before them.
  std::unique_ptr<WebJob> job_;
  uint32_t note_ = 0;
};

// One page link and one element, to show that they are counted on different levels.
const char kStart[] = "<title>Start</title><a href=\"b.html\">b</a><img src=\"pic.gif\">";

TEST_F(WebJobTest, LevelZeroFetchesTheStartPageAndItsElements) {
  // "250" lies outside 0 to 200 and falls back to level 1, so both values must give the same
  // crawl.
  for (const char* levels : {"0", "250"}) {
    TestSite site;
    site.Page("/", Html(kStart));
    site.Page("/b.html", Html("<title>B</title>"));
    site.Page("/pic.gif", testing::MakeReply("HTTP/1.0 200 OK", {"Content-type: image/gif"}, "GIF89a"));
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", levels}, {"Fidelity", "H"}}), kRun);
    std::vector<std::string> fetched = site.Fetched();
    // Sorted because the test is about which URLs are fetched, not their order.
    std::sort(fetched.begin(), fetched.end());
    // b.html would be on level 2 and is left out; the image shares level 1 with its page.
    EXPECT_EQ(fetched, (std::vector<std::string>{"/", "/pic.gif"})) << levels;
    EXPECT_EQ(job_->levels_run(), std::vector<int>{1});
    EXPECT_EQ(Stored(site.Host() + "/").return_code, "200");
    EXPECT_TRUE(Stored(site.Host() + "/pic.gif").has_copy);
  }
}

// The levels are / 1, /a 2, /b 3 and /c 4. "2" makes 3 the last level, so /c is not fetched.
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
  // The level loop passes the start page three times, yet the site sees one request for it.
  EXPECT_EQ(site.Count("/"), 1);
  EXPECT_EQ(site.Count("/a"), 1);
  EXPECT_EQ(site.Count("/b"), 1);
  EXPECT_EQ(site.Count("/c"), 0);
  EXPECT_EQ(JobItem(note_, "StartingURL"), "http://" + start);
  EXPECT_EQ(Stored(site.Host() + "/b").title, "B");
  EXPECT_EQ(job_->result_link(), "");  // the job had no title
}

// "1" makes 2 the last level. /r is on level 2, and as a redirect costs no level, far.html is on 2
// as well; deeper.html would be on 3. The bounds name only the first site, so far.html is reached
// through the redirect alone.
TEST_F(WebJobTest, ARedirectOutOfBoundsIsFetchedOnItsOwnLevel) {
  TestSite site, far;
  site.Page("/", Html("<title>S</title><a href=\"/r\">r</a>"));
  site.Page("/r", testing::MakeReply("HTTP/1.0 302 Found", {"Location: " + far.Url("/far.html")}, ""));
  far.Page("/far.html", Html("<title>Far</title><a href=\"/deeper.html\">d</a>"));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()},
                   {"CutOffLevels", "1"},
                   {"Fidelity", "H"},
                   {"BoundingURLs", site.Url()}}),
            kRun);
  EXPECT_EQ(far.Count("/far.html"), 1);
  EXPECT_EQ(far.Count("/deeper.html"), 0);
  EXPECT_EQ(Stored(site.Host() + "/r").return_code, "302");
  EXPECT_EQ(Stored(far.Host() + "/far.html").title, "Far");
}

// The bounds do not cover the starting URL. Both redirects stay on level 1, so the level limit
// cannot end the loop; the counts show that each URL is still asked for once in all four level
// steps.
TEST_F(WebJobTest, TheStartIsNeverOutOfBoundsAndARedirectLoopEnds) {
  TestSite site;
  site.Page("/", testing::MakeReply("HTTP/1.0 302 Found", {"Location: " + site.Url("/a")}, ""));
  site.Page("/a", testing::MakeReply("HTTP/1.0 301 Moved", {"Location: " + site.Url("/")}, ""));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()},
                   {"CutOffLevels", "3"},
                   {"Fidelity", "H"},
                   {"BoundingURLs", "http://elsewhere.invalid/"}}),
            kRun);
  EXPECT_EQ(site.Count("/"), 1);
  EXPECT_EQ(site.Count("/a"), 1);
}

TEST_F(WebJobTest, BusyThenGoodReplyIsStored) {
  TestSite site;
  // The replies are given in turn: 503 to the first request and the page to the retry. Both
  // requests belong to one ProcessUrl call.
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
  // "Beta" must match the term "beta", so the search has to be case-blind, and one of the two
  // terms is enough.
  site.Page("/b.html", Html("<title>B</title>has Beta"));
  EXPECT_EQ(Crawl({{"StartingURL", site.Url()},
                   {"CutOffLevels", "1"},
                   {"Fidelity", "H"},
                   {"SearchText", "alpha,beta"}}),
            kRun);
  const auto start = Stored(site.Host() + "/");
  // The site answered 200, but a page without the terms is stored with code 0.
  EXPECT_EQ(start.return_code, "0");
  EXPECT_FALSE(start.has_copy);
  // Pass 1 still follows the page link of a page whose copy was not kept, while its image is not
  // fetched.
  EXPECT_EQ(site.Count("/b.html"), 1);
  EXPECT_EQ(site.Count("/pic.gif"), 0);
  EXPECT_TRUE(Stored(site.Host() + "/b.html").has_copy);
  EXPECT_TRUE(log_.Has(CrawlMessage::kSearchTextMissing));
}

// The blanks in the folder and file name check that the command is started with its path in one
// piece.
TEST_F(WebJobTest, PreProcessorAtAPathWithABlank) {
  const std::string folder = dir_ + "/my filters";
  fs::create_directories(folder);
  const struct {
    const char* script;
    const char* return_code;
    // Null stands for the site's URL, which is not known before the site runs.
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
    // The temporary stream is closed at the end of the statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(script) << c.script;
    chmod(script.c_str(), 0755);
    TestSite site;
    site.Page("/", Html("<title>Original</title>"));
    Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}, {"PreProcessor", script}});
    const auto page = Stored(site.Host() + "/");
    // With no output file the code becomes 0, but the title of the fetched page is kept.
    EXPECT_EQ(page.return_code, c.return_code) << c.script;
    EXPECT_EQ(page.title, c.title ? std::string(c.title) : site.Url());
    EXPECT_EQ(page.has_copy, c.copy);
    // The job's files are gone.
    EXPECT_TRUE(fs::is_empty(dir_ + "/temp"));
  }
}

TEST_F(WebJobTest, TitleCommandRunsOnlyAfterYes) {
  const std::string script = dir_ + "/on title";
  // Writes its first argument to a file next to itself, so the file's existence proves the run and
  // its content proves the URL passed.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/ran.txt\"\n";
  chmod(script.c_str(), 0755);
  const std::string ran = dir_ + "/ran.txt";
  // The No round comes first and the file is removed before each round, so one found there is from
  // that round.
  for (bool yes : {false, true}) {
    fs::remove(ran);
    TestSite site;
    site.Page("/", Html("<title>Home</title>"));
    ui_.answer = yes;
    ui_.questions.clear();
    Crawl({{"StartingURL", site.Url()},
           {"CutOffLevels", "0"},
           {"Fidelity", "H"},
           {"ShowDialog", "Y"},
           {"PostProcessor_T", "\"" + script + "\" $WCTX_CurURL"}});
    // One title gives one question, although the crawl walks the page in two passes.
    ASSERT_EQ(ui_.questions.size(), 1u);
    // The question has to name the command the user is about to allow.
    EXPECT_NE(ui_.questions[0].find(script), std::string::npos);
    // The crawl does not wait for this command, so the test looks for its file for up to 2
    // seconds, 200 times 10 ms.
    for (int i = 0; i < 200 && yes && !fs::exists(ran); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives a command that was started in spite of No the time to leave its file before the check.
    if (!yes) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fs::exists(ran), yes);
    if (yes) {
      EXPECT_EQ(testing::ReadWhole(ran), site.Url());
    }
  }
}

// The title is everything up to the closing title tag, script tags and quotes included. The status
// file is HTML, so they must arrive there as entities.
TEST_F(WebJobTest, ACrawledTitleReachesTheStatusFileEscaped) {
  TestSite site;
  site.Page("/", Html("<title><script>alert('x')</script></title>"));
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}});
  const std::string status = StatusFile();
  EXPECT_EQ(status.find("<script>"), std::string::npos) << status;
  EXPECT_NE(status.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos) << status;
  // The link to the stored page is made of the replica context and the document's key, which is
  // the URL without its scheme.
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
  // The setting is not part of the fixture, so it is put back for the tests that follow.
  webtool::set_status_file_interval_ms(500);
  const std::string status = StatusFile();
  // last.html is on level 3, the last level for "2", and so its title is the last one found.
  EXPECT_NE(status.find(site.Host() + "/last.html'>Fetched Third</a>"), std::string::npos) << status;
}

TEST_F(WebJobTest, AnOversizedTitleIsCutInTheStatusLine) {
  TestSite site;
  site.Page("/", Html("<title>" + std::string(100'000, 'T') + "</title>"));
  Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}});
  const std::string status = StatusFile();
  // The closing tag right behind the last letter shows that the title has exactly the maximum
  // length.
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
  // The start page brings about 1,500,000 bytes. For a limit of 1 that is 1500 against 1000, so
  // the test before b.html stops the job; for the default of 900 it is 1500 against 900,000.
  for (const auto& c : cases) {
    // The second case ends in kRepositoryFull; without the reset, a case added behind it would not
    // crawl at all.
    state_ = kRun;
    TestSite site;
    site.Page("/", Html("<title>S</title><a href=\"b.html\">b</a>" + std::string(1'500'000, 'x')));
    site.Page("/b.html", Html("<title>B</title>"));
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()},
                     {"CutOffLevels", "1"},
                     {"Fidelity", "H"},
                     {"MaxDBSize", c.max_db_size}}),
              c.state);
    EXPECT_EQ(site.Count("/b.html"), c.second_page) << c.max_db_size;
  }
}

// 900,000 bytes are below the warning mark but above the stop mark, so the page is fetched;
// 499,999 is the highest value that stops the job, and it does so before the first request.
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
    EXPECT_EQ(Crawl({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Fidelity", "H"}}, c.free),
              c.state);
    EXPECT_EQ(site.Count("/"), c.fetched);
    // Both cases must tell the user, also the one that goes on.
    EXPECT_FALSE(ui_.dialogs.empty());
  }
}

TEST_F(WebJobTest, CredentialsAreNeverLogged) {
  TestSite site;
  site.Page("/", Html("<title>S</title>"));
  Crawl({{"StartingURL", site.Url()},
         {"CutOffLevels", "0"},
         {"Fidelity", "H"},
         {"UserName", "alice"},
         {"Password", "s3cret-pw"}});
  // Without a request no login would have been used, and the checks below would pass for nothing.
  ASSERT_FALSE(site.Fetched().empty());
  for (const auto& line : log_.lines) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("YWxpY2U6czNjcmV0LXB3"), std::string::npos) << line;
  }
  // The status file is written apart from the log and needs its own check.
  EXPECT_EQ(StatusFile().find("s3cret"), std::string::npos);
}

// Every document of the repository, in key order, as text: its items by
// name (date-times only named, since they hold the time of the run; the
// tool's own "$Pagekeep_" items of the form left out), and
// its attachments with their contents. The site's address reads "HOST".
std::string RepositoryDump(const std::string& host, const std::string& temp_folder) {
  std::string dump;
  KVHANDLE db = 0, index = 0;
  // The text takes the place of a dump, so the comparison fails with a readable reason.
  if (tr_KVDatabaseOpen("Local", webtool::kRepositoryDatabase, 0, &db) != KV_OK) return "no repository";
  KVIndexOpen(db, &index);
  KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, webtool::kElementKeyView), 0);
  uint32_t note = 0, level = 0;
  for (KVSTATUS at = KVIndexNavigate(index, KV_NAV_NEXT, 0, &note, &level); at == KV_OK;
       at = KVIndexNavigate(index, KV_NAV_NEXT, 0, &note, &level)) {
    KVHANDLE doc = 0;
    if (KVDocumentOpen(db, note, 0, &doc) != KV_OK) {
      // Noted and passed over, so one bad document shows up in the comparison without hiding the
      // rest.
      dump += "unreadable document\n";
      continue;
    }
    // The map puts the items in name order, so the dump does not depend on the order they have in
    // the document.
    std::map<std::string, std::string> items;
    KVITEMREC item{};
    for (uint32_t mode = KV_LIST_FIRST; KVItemList(doc, mode, 0, &item) == KV_OK; mode = KV_LIST_NEXT) {
      // Items the form gives every new document of its own are the form's,
      // not the crawl's.
      if (std::string_view(item.name).starts_with("$Pagekeep_")) continue;
      std::string value;
      if (item.data_type == KV_TYPE_DATETIME || item.data_type == KV_TYPE_DATETIME_LIST) {
        value = "(date-time)";
      } else if (item.data_type == KV_TYPE_TEXT || item.data_type == KV_TYPE_TEXT_LIST ||
                 item.data_type == KV_TYPE_NUMBER) {
        std::vector<char> buffer(item.length + 64, '\0');
        // Numbers are asked for as text, so one path handles them together with texts and lists.
        uint32_t length = 0, type = item.data_type == KV_TYPE_NUMBER ? KV_TYPE_TEXT : item.data_type;
        KVItemFetch(doc, item.name, static_cast<uint32_t>(buffer.size() - 1), &length, &type, buffer.data());
        value.assign(buffer.data(), length);
        // Zero bytes inside a value become bars, which keeps the dump plain text and still shows
        // where they were.
        std::replace(value.begin(), value.end(), '\0', '|');
      } else {
        // Other types are only named, so a change of type is noticed although the content is not
        // compared.
        value = "(type " + std::to_string(item.data_type) + ")";
      }
      // DateDownloaded is the text of the job's start.
      if (std::string_view(item.name) == "DateDownloaded") value = value.empty() ? "" : "(job start)";
      // Several items may share a name; their values are joined in document order, one per line.
      items[item.name] += value + "\n";
    }
    for (const auto& [name, value] : items) dump += name + "=" + value;
    KVATTACHREC file{};
    for (uint32_t mode = KV_LIST_FIRST; tr_KVAttachmentList(doc, mode, &file) == KV_OK; mode = KV_LIST_NEXT) {
      // One file name serves all attachments, since each file is removed once it has been read.
      const std::string path = temp_folder + "/extracted";
      tr_KVAttachmentExtract(doc, file.name, path.c_str());
      dump += std::string("attachment ") + file.name + " " + std::to_string(file.size) + " bytes:\n" +
              testing::ReadWhole(path) + "\n";
      fs::remove(path);
    }
    dump += "----\n";
    // Discarded, so that reading the repository does not change what the second crawl finds.
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
  KVIndexClose(index);
  KVDatabaseClose(db, 0);
  // The port differs from run to run, so the address is replaced before the dump is compared with
  // a fixed file.
  for (size_t at = dump.find(host); at != std::string::npos; at = dump.find(host, at))
    dump.replace(at, host.size(), "HOST");
  return dump;
}

TEST_F(WebJobTest, TwoCrawlsOfASiteLeaveTheRepositoryTheyAlwaysLeft) {
  TestSite site;
  const std::string modified = "Last-modified: Tue, 15 Nov 1994 08:12:31 GMT";
  // The first crawl gets the full page and the second a 304, which must leave the stored page and
  // its links in place.
  site.Page("/", {testing::MakeReply("HTTP/1.0 200 OK", {"Content-type: text/html", modified},
                                     "<html><head><title>Start, here</title></head><body>"
                                     "<a href=\"a.html\">a</a> <a href=\"" +
                                         site.Url("/b.html") +
                                         "\">b</a>"
                                         "<a href=\"http://elsewhere.invalid/x.html\">far</a>"
                                         "<img src=\"pic.gif\"><form action=\"post.cgi\" method=post></form>"
                                         "<a href=\"gone.html\">gone</a></body></html>"),
                  testing::MakeReply("HTTP/1.0 304 Not Modified", {}, "")});
  site.Page("/a.html", Html("<title>A</title><a href=\"/\">home</a><a href=\"c.html\">c</a>"
                            "<img src=\"pic.gif\"><body background=\"bg.gif\">"));
  // c.html can be reached on two levels: through this redirect on level 2, and through the link in
  // a.html on level 3.
  site.Page("/b.html", testing::MakeReply("HTTP/1.0 302 Found", {"Location: " + site.Url("/c.html")}, ""));
  site.Page("/c.html", Html("<title>C</title><a href=\"d.html\">d</a><a href=\"a.html\">a</a>"));
  site.Page("/d.html", Html("<title>D</title><a href=\"e.html\">e</a>"));
  // The length is given because the data holds a zero byte, where a plain literal would end: 6
  // letters and 4 bytes make 10.
  site.Page("/pic.gif", testing::MakeReply("HTTP/1.0 200 OK", {"Content-type: image/gif"},
                                           std::string("GIF89a\0\1\2\3", 10)));
  site.Page("/bg.gif", testing::MakeReply("HTTP/1.0 200 OK", {"Content-type: image/gif"}, "GIF87a"));
  const std::map<std::string, std::string> items = {{"StartingURL", site.Url()},
                                                    {"CutOffLevels", "2"},
                                                    {"Fidelity", "H"},
                                                    {"BoundingURLs", site.Url()},
                                                    {"Title", "Loopback"}};
  EXPECT_EQ(Crawl(items), kRun);
  const std::string first = RepositoryDump(site.Host(), dir_ + "/temp");
  // The second crawl works on the repository of the first; its dump shows what a repeat changes
  // and what it leaves.
  EXPECT_EQ(Crawl(items), kRun);
  const std::string dump =
      first + "==== after the second crawl\n" + RepositoryDump(site.Host(), dir_ + "/temp");
  const fs::path expected_file = fs::path(KRO_TEST_DATA) / "two_crawls_repository.txt";
  // The variable names a file that receives the dump, from which new expected data can be taken
  // after an intended change. The comparison still runs against the existing file.
  if (const char* write = std::getenv("KRO_WRITE_EXPECTED")) {
    std::ofstream(write, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, testing::ReadWhole(expected_file));

  // The start page's Last-modified header is kept as a date-time too.
  KVHANDLE db = 0, index = 0, doc = 0;
  ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kRepositoryDatabase, 0, &db), KV_OK);
  KVIndexOpen(db, &index);
  KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, webtool::kElementKeyView), 0);
  // Documents are found by host and path without the scheme.
  const std::string key = site.Host() + "/";
  KVKEY search{};
  search.type = KV_TYPE_TEXT;
  search.value = key.c_str();
  uint32_t note = 0, count = 0, level = 0;
  ASSERT_EQ(tr_KVIndexKeySearch(index, 1, &search, &note, &count), KV_OK);
  // The search leaves the index at the matching entry, and this reads the document number there.
  KVIndexNavigate(index, KV_NAV_CURRENT, 0, &note, &level);
  ASSERT_EQ(KVDocumentOpen(db, note, 0, &doc), KV_OK);
  KVDATETIME stored{}, expected{};
  uint32_t length = 0, type = KV_TYPE_DATETIME;
  EXPECT_EQ(tr_KVItemFetch(doc, "LastModified_DT", sizeof stored, &length, &type, &stored), KV_OK);
  // The same moment as the header above, 15 Nov 1994 08:12:31. It is checked here because the dump
  // only names date-times.
  const KVDATETIMEPARTS parts{1994, 11, 15, 8, 12, 31, 0};
  KVDatetimeCreate(&parts, &expected);
  EXPECT_EQ(KVDatetimeCompare(&stored, &expected), 0);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  KVIndexClose(index);
  KVDatabaseClose(db, 0);
}

}  // namespace
}  // namespace pagerepl
