// Helpers for the job runner's tests: a private data folder holding the
// tool's databases and a work folder with "htmdata", job documents made from
// item texts, a loopback site, and reading back the repository's pages.
#ifndef WEBTOOL_PAGEREPL_PAGEREPL_TESTUTIL_H_
#define WEBTOOL_PAGEREPL_PAGEREPL_TESTUTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/kvapi45.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/job_log.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/stored_pages.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagerepl::testing {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string,
// the same as an empty file.
inline std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Html(const std::string& body, const std::string& status = "HTTP/1.0 200 OK") {
  return MakeReply(status, {"Content-type: text/html"}, body);
}

// A site on 127.0.0.1: path -> replies (the last one repeats).
class TestSite {
 public:
  // The handler locks mutex_ because the test may add pages or read fetched_ while a request is
  // served. Each request is recorded before the lookup, so a path that ends in 404 counts as
  // fetched too.
  TestSite()
      : server_([this](const std::string& request) {
          const std::string path = RequestPath(request);
          std::lock_guard<std::mutex> lock(mutex_);
          fetched_.push_back(path);
          auto found = pages_.find(path);
          if (found == pages_.end() || found->second.empty()) {
            return TestReply{MakeReply("HTTP/1.0 404 Not Found", {"Content-type: text/html"}, "none")};
          }
          TestReply reply{found->second.front()};
          // Drops the reply just copied unless it is the last: with {A, B} the fetches get A, B, B
          // and so on.
          if (found->second.size() > 1) found->second.erase(found->second.begin());
          return reply;
        }) {}
  void Page(const std::string& path, std::vector<std::string> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = std::move(replies);
  }
  // Takes no lock itself, since the overload it calls does and std::mutex can't be locked twice by
  // one thread.
  void Page(const std::string& path, const std::string& reply) {
    Page(path, std::vector<std::string>{reply});
  }
  std::string Url(const std::string& path = "/") const { return "http://" + server_.address() + path; }
  std::string Host() const { return server_.address(); }
  std::vector<std::string> Fetched() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetched_;
  }
  // Counts in the copy Fetched() returns, so the lock is already released here.
  int Count(const std::string& path) {
    int n = 0;
    for (const auto& p : Fetched()) n += p == path;
    return n;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> pages_;
  std::vector<std::string> fetched_;
  // Declared last, so it is built after the mutex and the containers its handler uses, and
  // destroyed before them.
  TestHttpServer server_;
};

class RecordingJobLog : public webtool::JobLog {
 public:
  // Stored as id, space, text: Line(0, "ERROR") becomes "0 ERROR".
  void Line(int id, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(std::to_string(id) + " " + text);
  }
  bool Has(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines) {
      // The space ends the id, so 502 does not match a line of 5024; rfind from position 0 looks
      // only at the start.
      if (line.rfind(std::to_string(id) + " ", 0) == 0) return true;
    }
    return false;
  }
  std::mutex mutex_;
  std::vector<std::string> lines;
};

// A data folder with the tool's databases, and the work folder (the current
// folder during the test) with "htmdata".
class JobTest : public cairn::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // Kept before the folder changes, so that TearDown can go back to it.
    old_dir_ = fs::current_path();
    work_ = dir_ + "/work";
    fs::create_directories(work_ + "/htmdata");
    fs::current_path(work_);
    setenv("KRO_MUTEX_DIR", (dir_ + "/mutex").c_str(), 1);
    // The API is started before the first database call. A failed ASSERT ends SetUp and skips the
    // test body, but TearDown still runs.
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config_), KV_OK);
  }
  void TearDown() override {
    // config_ is still 0 when SetUp stopped before opening the database. The handle is closed
    // before KVTerm ends the API.
    if (config_ != 0) KVDatabaseClose(config_, 0);
    KVTerm(1);
    // Leaves the work folder, which lies inside dir_, before the base class does its own
    // tear-down.
    fs::current_path(old_dir_);
    DataDirTest::TearDown();
  }

  // A "Schedule" document with the items given as texts; its note id.
  uint32_t MakeJob(const std::map<std::string, std::string>& items) {
    KVHANDLE doc = 0;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(KVDocumentCreate(config_, tr_KVFormLocateByName(config_, "Schedule"), &doc), KV_OK);
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name.c_str(), 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    // Saved before the note id is read; the later close can then discard, as nothing unsaved is
    // left.
    EXPECT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return note;
  }
  KVHANDLE OpenJob(uint32_t note) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentOpen(config_, note, 0, &doc), KV_OK);
    return doc;
  }
  std::string JobItem(uint32_t note, const char* item) {
    KVHANDLE doc = OpenJob(note);
    const std::string text = Text(doc, item);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return text;
  }

  static std::string Text(KVHANDLE doc, const char* item) {
    // The fetch is offered one byte less than the zeroed buffer holds, so the text stays
    // terminated.
    std::vector<char> buffer(70000, '\0');
    uint32_t length = 0, type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(buffer.size() - 1), &length, &type, buffer.data()) !=
        KV_OK) {
      // A marker rather than an empty string, so that tests can tell an unreadable item from an
      // empty one.
      return "(none)";
    }
    return buffer.data();
  }

  struct StoredPage {
    bool exists = false;
    std::string return_code, title, ref_list;
    bool has_copy = false;
  };
  // The repository's page of a key, read from a fresh handle.
  StoredPage Stored(const std::string& key, const char* path = webtool::kRepositoryDatabase) {
    StoredPage page;
    KVHANDLE db = 0, index = 0;
    if (tr_KVDatabaseOpen("Local", path, 0, &db) != KV_OK) return page;
    KVIndexOpen(db, &index);
    KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, webtool::kElementKeyView), 0);
    KVKEY search{};
    search.type = KV_TYPE_TEXT;
    search.value = key.c_str();
    uint32_t note = 0, count = 0, level = 0;
    KVHANDLE doc = 0;
    // Each step needs the one before: the search finds the key in the view, the navigation reads
    // the note id at that position, and the id opens the document. If one fails, the page is
    // returned with exists still false.
    if (tr_KVIndexKeySearch(index, 1, &search, &note, &count) == KV_OK &&
        KVIndexNavigate(index, KV_NAV_CURRENT, 0, &note, &level) == KV_OK &&
        KVDocumentOpen(db, note, 0, &doc) == KV_OK) {
      page.exists = true;
      page.return_code = Text(doc, "ReturnCode");
      page.title = Text(doc, "Title");
      page.ref_list = Text(doc, "RefList");
      KVATTACHREC record{};
      // One listed attachment is enough; its contents are not looked at.
      page.has_copy = tr_KVAttachmentList(doc, KV_LIST_FIRST, &record) == KV_OK;
      KVDocumentClose(doc, KV_DOC_DISCARD);
    }
    KVIndexClose(index);
    KVDatabaseClose(db, 0);
    return page;
  }

  std::string StatusFile() { return ReadWhole(fs::path(work_) / webtool::kStatusFile); }

  fs::path old_dir_;
  std::string work_;
  KVHANDLE config_ = 0;
};

}  // namespace pagerepl::testing

#endif  // WEBTOOL_PAGEREPL_PAGEREPL_TESTUTIL_H_
