/*
 * Checks the text functions on tables of literals, and the document functions against a real
 * repository made for each test. StoredPagesTest keeps one database and one index on the key view;
 * its Job and Fetch helpers play a web job's part, and jobs with later start times stand for later
 * runs. Open and Count refresh that same index, so they also change what a job's next look-up can
 * find.
 */
#include "webtool/common/stored_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "webtool/common/shared_services.h"
#include "webtool/common/webtool_api_testutil.h"

namespace webtool {
namespace {

namespace fs = std::filesystem;

TEST(StoredCopyTest, LinksLeadIntoTheRepository) {
  // The expected texts are built from the prefix constants, so a new wording of the prefixes needs
  // no change here.
  const std::string link = kReplicaLinkPrefix;
  const std::string form = kReplicaFormPrefix;
  const struct {
    const char* reply;
    bool redirect;
    std::string expected;
  } cases[] = {
      {"<a href=\"http://h/a.html\">", false, "<a href=\"" + link + "h/a.html\">\n"},
      {"<a href='HTTP://h/a.html'>", false, "<a href='" + link + "h/a.html'>\n"},
      {"<a href=http://h/a>", false, "<a href=" + link + "h/a>\n"},
      // Text that only mentions an address stays as it is.
      {"see http://h/a or go?http://h/b", false, "see http://h/a or go?http://h/b\n"},
      // In a redirect the Location header is a link too.
      {"HTTP/1.0 302 Moved\r\nLocation: http://h/new\r\n\r\n", true,
       "HTTP/1.0 302 Moved\r\nLocation: " + link + "h/new\r\n\r\n\n"},
      {"<form action=\"http://h/post.cgi\">", false, "<form action=\"" + form + "h/post.cgi\">\n"},
      {"<form method=post action=\"sub/post.cgi\">", false,
       "<form method=post action=\"" + form + "h/dir/sub/post.cgi\">\n"},
      {"<FORM ACTION=/cgi/find>", false, "<FORM ACTION=" + form + "h/cgi/find>\n"},
      // Actions that are only a fragment or a query keep their value.
      {"<form action=\"#top\"><form action='?q=1'>", false, "<form action=\"#top\"><form action='?q=1'>\n"},
      {"<form action=\"mailto:a@b\">", false, "<form action=\"mailto:a@b\">\n"},
      // Outside a tag " action=" is text.
      {"<p>the action=go</p>", false, "<p>the action=go</p>\n"},
      {"", false, "\n"},
  };
  for (const auto& c : cases) {
    // The page's folder matters for relative actions: "sub/post.cgi" becomes "h/dir/sub/post.cgi",
    // while "/cgi/find" starts from the host. The reply is printed to tell which row failed.
    EXPECT_EQ(stored_copy_text(c.reply, "http://h/dir/page.html", c.redirect), c.expected) << c.reply;
  }
}

// The rows cover a number that grows (9 to 12), one that shrinks (123456 to 2), a matching line
// that lies in the body and must stay, and a text with no header section.
TEST(StoredCopyTest, ContentLengthAnnouncesTheRealBody) {
  const struct {
    std::string copy;
    std::optional<size_t> length;
    std::string expected;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-length: 9\r\n\r\n0123456789ab", 12,
       "HTTP/1.0 200 OK\r\nContent-length: 12\r\n\r\n0123456789ab"},
      {"HTTP/1.0 200 OK\r\nX: 1\r\nCONTENT-LENGTH:123456\r\n\r\nab", 2,
       "HTTP/1.0 200 OK\r\nX: 1\r\nCONTENT-LENGTH:2\r\n\r\nab"},
      {"HTTP/1.0 200 OK\r\n\r\nContent-length: 5\r\n\r\n", std::nullopt,
       "HTTP/1.0 200 OK\r\n\r\nContent-length: 5\r\n\r\n"},
      {"no header section", std::nullopt, "no header section"},
  };
  for (const auto& c : cases) {
    std::string copy = c.copy;
    EXPECT_EQ(announce_body_length(copy), c.length) << c.copy;
    EXPECT_EQ(copy, c.expected);
  }
}

TEST(StoredCopyTest, LinkListsAreCutAtTheirLastWholeLine) {
  // Each line is at most 25 bytes long: 14 before the number, up to 5 digits and 6 after it.
  // Dropping a split line therefore loses less than the 40 bytes allowed below.
  std::string list;
  while (list.size() < 70000) list += "+http://h/page" + std::to_string(list.size()) + ".html\n";
  bool cut = false;
  const std::string kept = cut_link_list(list, &cut);
  EXPECT_TRUE(cut);
  EXPECT_LE(kept.size(), kMostLinkList);
  EXPECT_GT(kept.size(), kMostLinkList - 40);
  EXPECT_EQ(kept.back(), '\n');
  // What is kept must be an unchanged beginning of the list.
  EXPECT_EQ(list.compare(0, kept.size(), kept), 0);
  EXPECT_EQ(cut_link_list("+a\n", &cut), "+a\n");
  EXPECT_FALSE(cut);
}

// Keeps each message as its number, a blank and its text, so a test can check the number without
// knowing the wording.
class RecordingLog : public JobLog {
 public:
  void Line(int id, const std::string& text) override { lines.push_back(std::to_string(id) + " " + text); }
  std::vector<std::string> lines;
};

// Fixture with an empty repository built from the web tool's own design data.
class StoredPagesTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    setenv("KRO_MUTEX_DIR", (dir_ + "/mutex").c_str(), 1);
    std::ifstream in(std::string(KRO_SOURCE_DIR) + "/webtool/data/wbxrep.json");
    std::stringstream text;
    text << in.rdbuf();
    db_ = MakeDatabase("rep.sto", text.str());
    ASSERT_EQ(KVIndexOpen(db_, &index_), KV_OK);
    ASSERT_EQ(KVIndexOpenView(index_, 0, tr_KVViewLocateByName(db_, kElementKeyView), 0), KV_OK);
    temp_ = dir_ + "/temp";
    fs::create_directories(temp_);
  }
  // Closes in the reverse order of opening: the index, its database, then the base fixture.
  void TearDown() override {
    KVIndexClose(index_);
    KVDatabaseClose(db_, 0);
    ApiTest::TearDown();
  }

  // A job that starts `minutes` after 12:00. Jobs in one test need different minutes, because a
  // stamp equal to the start reads as handled already.
  StoreJob Job(char fidelity, int minutes) {
    StoreJob job;
    job.repository = db_;
    job.key_index = index_;
    job.fidelity = fidelity;
    // 30 gives 12:30 and 60 gives 13:00.
    KVDATETIMEPARTS parts{2030, 1, 1, 12 + minutes / 60, minutes % 60, 0, 0};
    KVDatetimeCreate(&parts, &job.job_start);
    job.level_start = job.job_start;
    job.title = "Site";
    job.download_date = "Tue Jan 01 12:00:00 2030";
    job.log = &log_;
    return job;
  }

  // One fetch of the job: the document step, the reply's items, the copy.
  std::string Fetch(StoreJob& job, const std::string& url, const std::string& reply, int status) {
    std::string key = url.substr(7);
    std::string since;
    KVHANDLE doc = 0;
    EXPECT_EQ(find_or_create_element(job, 0, 1, key, &since, &doc), ElementStep::kReady) << url;
    if (doc == 0) return since;
    // Every reply is passed as a text page that may be stored, without a parsed date.
    FetchedReply fetched{reply, status, true, false, url, std::nullopt};
    put_reply_items(doc, fetched, job);
    store_copy(doc, fetched, job.fidelity, true);
    EXPECT_TRUE(save_element(doc, &log_));
    // The result is the date the job would send with its fetch, which is how the tests see whether
    // a page is fetched whole.
    return since;
  }

  // Opens the saved document of a key, or gives 0 when the index has none. The caller closes it.
  KVHANDLE Open(const std::string& key) {
    KVKEY search{};
    search.type = KV_TYPE_TEXT;
    search.value = key.c_str();
    uint32_t note = 0, count = 0, level = 0;
    // Without the refresh, a document saved a moment ago might not be in the index yet.
    KVIndexRefresh(index_);
    if (tr_KVIndexKeySearch(index_, 1, &search, &note, &count) != KV_OK) return 0;
    KVIndexNavigate(index_, KV_NAV_CURRENT, 0, &note, &level);
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentOpen(db_, note, 0, &doc), KV_OK);
    return doc;
  }

  std::string Item(KVHANDLE doc, const char* name) {
    // Larger than kMostLinkList, so even the longest link list fits. A missing item reads as an
    // empty string.
    char buffer[70000] = {};
    uint32_t length = 0, type = KV_TYPE_TEXT;
    tr_KVItemFetch(doc, name, sizeof buffer - 1, &length, &type, buffer);
    return buffer;
  }

  uint32_t Count() {
    uint32_t count = 0;
    KVIndexRefresh(index_);
    KVIndexGetCount(index_, &count);
    return count;
  }

  KVHANDLE db_ = 0, index_ = 0;
  std::string temp_;
  RecordingLog log_;
};

// The announced 40 is wrong on purpose, as the body has 57 bytes, and the title holds a comma.
// Both must come out corrected in the document.
const char kPage[] =
    "HTTP/1.0 200 OK\r\nContent-type: text/html\r\nContent-length: 40\r\n"
    "Last-modified: Mon, 31 Dec 2029 10:00:00 GMT\r\n\r\n"
    "<title>Home, sweet</title><a href=\"http://h/b.html\">b</a>";

// Follows two pages through two jobs, a good one and a 404, to show that documents are reused and
// that only the good page yields a date.
TEST_F(StoredPagesTest, ASecondJobFindsEveryPageAndAsksOnlyForChangesOfGoodPages) {
  StoreJob first = Job('H', 0);
  EXPECT_EQ(Fetch(first, "http://h/a.html", kPage, 200), "");
  EXPECT_EQ(
      Fetch(first, "http://h/gone.html", "HTTP/1.0 404 Not Found\r\nContent-type: text/html\r\n\r\nno", 404),
      "");
  // This count also refreshes the index. Fetch does not call element_stored, so without the
  // refresh the look-up below would miss the document and create a second one.
  ASSERT_EQ(Count(), 2u);
  {
    std::string key = "h/a.html", since;
    KVHANDLE doc = 0;
    // The document bears this job's own start time, so nothing is left open to close.
    EXPECT_EQ(find_or_create_element(first, 0, 1, key, &since, &doc), ElementStep::kHandled);
  }
  // Starts half an hour later, so the 12:00 stamps are older than its start and both pages are
  // taken up again.
  StoreJob second = Job('H', 30);
  EXPECT_EQ(Fetch(second, "http://h/a.html", kPage, 200), "Mon, 31 Dec 2029 10:00:00 GMT");
  EXPECT_EQ(Fetch(second, "http://h/gone.html", "HTTP/1.0 404 Not Found\r\n\r\n", 404), "");
  // Still two: the second job wrote to the documents it found.
  EXPECT_EQ(Count(), 2u);

  const KVHANDLE doc = Open("h/a.html");
  ASSERT_NE(doc, 0u);
  // The comma became a blank beside the one already there, hence two.
  EXPECT_EQ(Item(doc, "Title"), "Home  sweet");
  EXPECT_EQ(Item(doc, "RefList"), "+http://h/b.html\n");
  EXPECT_EQ(Item(doc, "ReturnCode"), "200");
  EXPECT_EQ(Item(doc, "LastModified"), "Mon, 31 Dec 2029 10:00:00 GMT");
  // The stored copy announces its real body length, and ContentLength says the same.
  const std::string extracted = dir_ + "/content";
  ASSERT_EQ(tr_KVAttachmentExtract(doc, kElementContent, extracted.c_str()), KV_OK);
  std::ifstream in(extracted, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string copy = text.str();
  const std::string body = copy.substr(copy.find("\r\n\r\n") + 4);
  // The number must match the body after rewriting: 57 bytes, plus 28 for the longer prefix, plus
  // the added line end, makes 86.
  EXPECT_NE(copy.find("\r\nContent-length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << copy;
  EXPECT_EQ(Item(doc, "ContentLength"), std::to_string(body.size()));
  EXPECT_NE(body.find(std::string(kReplicaLinkPrefix) + "h/b.html"), std::string::npos);
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// Without a copy, a page of fidelity 'S' may still be asked for by date; any other fidelity has to
// fetch it again.
TEST_F(StoredPagesTest, PagesOfFidelitySKeepNoAttachment) {
  StoreJob first = Job('S', 0);
  Fetch(first, "http://h/a.html", kPage, 200);
  // The next job of fidelity 'S' drops the copy again, so asks for changes.
  StoreJob second = Job('S', 30);
  EXPECT_EQ(Fetch(second, "http://h/a.html", kPage, 200), "Mon, 31 Dec 2029 10:00:00 GMT");
  KVHANDLE doc = Open("h/a.html");
  KVATTACHREC record{};
  // Listing must fail at the very first attachment, so the document has none at all.
  EXPECT_NE(tr_KVAttachmentList(doc, KV_LIST_FIRST, &record), KV_OK);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  // Once the fidelity is another, a page without its copy is fetched whole.
  StoreJob third = Job('H', 60);
  EXPECT_EQ(Fetch(third, "http://h/a.html", kPage, 200), "");
}

TEST_F(StoredPagesTest, AReferringPageIsListedOnce) {
  StoreJob job = Job('H', 0);
  Fetch(job, "http://h/a.html", kPage, 200);
  KVHANDLE doc = Open("h/a.html");
  // The longer address goes in first, so a search for mere text would take the second for listed
  // already.
  EXPECT_TRUE(add_supports(doc, "http://h/index.htmlx"));
  EXPECT_TRUE(add_supports(doc, "http://h/index.html"));
  EXPECT_FALSE(add_supports(doc, "http://h/index.html"));
  EXPECT_EQ(Item(doc, "Supports"), "http://h/index.htmlx\nhttp://h/index.html\n");
  // The items were read from the open document, so the changes need not be saved.
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// Another holder of the process mutex: nothing is written, the log says so.
// (A thread holds it: a forked child would share this process's lock file.)
TEST_F(StoredPagesTest, BusyRepositoryFailsWithALogLine) {
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    if (!process_mutex_lock()) return;
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    process_mutex_unlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Keeps the two failing calls below short while the other thread holds the mutex.
  set_process_mutex_wait_ms(100);
  StoreJob job = Job('H', 0);
  std::string key = "h/new.html", since;
  KVHANDLE doc = 0;
  // Succeeds although the mutex is taken, since a new document is not written to the repository
  // before its save.
  ASSERT_EQ(find_or_create_element(job, 0, 1, key, &since, &doc), ElementStep::kReady);
  EXPECT_FALSE(save_element(doc, &log_));
  EXPECT_FALSE(refresh_repository_views(db_, &log_));
  done = true;
  holder.join();
  // One line for each refused call. The view refresh gives up before it logs that pages are
  // stored.
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0].substr(0, 5), "5087 ");
  set_process_mutex_wait_ms(0);
  // The refused save closed its document unsaved, so the repository is still empty.
  EXPECT_EQ(Count(), 0u);
}

// Both names use the same folder and stem, so only the counter can tell them apart.
TEST_F(StoredPagesTest, TemporaryNamesAreExclusive) {
  const std::optional<std::string> a = job_temp_name(temp_.c_str(), "#wbr");
  const std::optional<std::string> b = job_temp_name(temp_.c_str(), "#wbr");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::exists(*a));
  // 2,100 characters and the "/" are over the limit of 2,010, so the call gives up before it
  // touches the disk.
  EXPECT_FALSE(job_temp_name(std::string(2100, 'd').c_str(), "#wbr"));
  // With the mutex free again, the refresh also succeeds on a repository without documents.
  EXPECT_TRUE(refresh_repository_views(db_, &log_));
}

}  // namespace
}  // namespace webtool
