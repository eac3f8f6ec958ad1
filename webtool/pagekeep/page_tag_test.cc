/*
 * Runs page_tag against real databases on the service thread and checks its bars, its search
 * counter and its side effects. The fixture opens the repository and stores one page,
 * example.com/page.html, which the tests then ask for by plain, replica and scheduled URLs. The
 * bars are recognised by phrases of their templates, so a change of wording there has to be
 * followed here.
 */
#include "webtool/pagekeep/page_tag.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

// Keeps the opened repository and the note id of its one stored page. SetUp also asserts that
// opening the repository made it the state's repository_db, which page_tag reads.
class PageTagTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    repository_ = database_open_cached("Local", webtool::kRepositoryDatabase, handle_);
    ASSERT_NE(repository_, nullptr);
    ASSERT_EQ(state_->repository_db.load(), repository_);
    stored_ = Store(repository_->handle, "example.com/page.html");
  }
  // Writes the key without a scheme, the form page_tag searches for. It uses EXPECT because the
  // ASSERT macros of googletest can't be used in a function that returns a value.
  static uint32_t Store(KVHANDLE db, const std::string& key) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentCreate(db, tr_KVFormLocateByName(db, "Web Element Replica"), &doc), KV_OK);
    tr_KVItemPut(doc, "KeyURLC", 0, static_cast<uint32_t>(key.size()), KV_TYPE_TEXT, key.c_str(), 0);
    EXPECT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    KVDocumentClose(doc, 0);
    return note;
  }
  // Gives -1 when no index can be opened and 0 when the search or the count fails, so neither can
  // pass for the single document expected below.
  static int Count(KVHANDLE db, const char* formula) {
    KVHANDLE index = 0;
    if (KVIndexOpen(db, &index) != KV_OK) return -1;
    uint32_t count = 0;
    if (tr_KVIndexSearch(index, formula, 0, 0) != KV_OK || KVIndexGetCount(index, &count) != KV_OK) count = 0;
    KVIndexClose(index);
    return static_cast<int>(count);
  }

  DbCacheEntry* repository_ = nullptr;
  uint32_t stored_ = 0;
};

// The replica URL of a page that isn't stored gets the same bar as a plain one, and so does a null
// URL.
TEST_F(PageTagTest, TemplateFollowsWhereThePageIsStored) {
  const std::string stored = "(document " + std::to_string(stored_) + ")";
  const struct {
    const char* url;
    const char* holds;
  } cases[] = {
      {"http://example.com/page.html", "this page is stored in"},
      {"http://[wr;Local;Replicas.Web;wxwebrs.sto]example.com/page.html", "you are reading the copy"},
      {"http://[wr;Local;Replicas.Web;wxwebrs.sto]example.com/other.html", "is not stored"},
      {"http://example.com/other.html", "is not stored"},
      {nullptr, "is not stored"},
  };
  for (const auto& c : cases) {
    const std::string bar = page_tag(handle_, c.url, nullptr);
    EXPECT_NE(bar.find(c.holds), std::string::npos) << (c.url ? c.url : "none") << ": " << bar;
    // Compares two truths, so the document's id must appear in the bars of a stored page and must
    // be absent from the others.
    EXPECT_EQ(bar.find(stored) != std::string::npos,
              std::string(c.holds).find("not stored") == std::string::npos);
    EXPECT_NE(bar.find("href=\"http://db.pagekeep.invalid/Local:/Replicas.Web/wxwebrs.sto:/\""),
              std::string::npos);
    EXPECT_EQ(bar.find("[wx]"), std::string::npos);
  }
  state_->dashboard_state = 0;
  EXPECT_EQ(page_tag(handle_, "http://example.com/page.html", nullptr), "");
}

TEST_F(PageTagTest, PicturesAndShortUrlsAreNeverLookedUp) {
  const uint64_t before = page_tag_searches();
  for (const char* url : {"http://example.com/PIC.GIF", "http://example.com/a.jpg", "http://", ""}) {
    EXPECT_NE(page_tag(handle_, url, nullptr).find("is not stored"), std::string::npos) << url;
  }
  EXPECT_EQ(page_tag_searches(), before);
  // A picture type that page_tag does not single out is searched for once, which proves that the
  // counter works at all.
  page_tag(handle_, "http://example.com/a.png", nullptr);
  EXPECT_EQ(page_tag_searches(), before + 1);
}

TEST_F(PageTagTest, ScheduledPageIsRecordedInItsOwnRepositoryOnce) {
  std::string_view fixture;
  for (const auto& db : webtool::default_databases()) {
    if (std::string_view(db.path) == webtool::kRepositoryDatabase) fixture = db.fixture;
  }
  // The second repository is made from the same fixture as the first, since recording a page there
  // needs the replica form and the key view.
  Make("Other/other.sto", std::string(fixture));
  const KVHANDLE config = database_open_cached("Local", webtool::kConfigDatabase, handle_)->handle;
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc), KV_OK);
  for (auto [item, value] :
       {std::pair{"StartingURL", "HTTP://example.com/page.html"}, std::pair{"OwningServer", "Local"},
        std::pair{"WebDatabaseFileName", "Other/other.sto"}, std::pair{"Title", "Other pages"}}) {
    tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(std::strlen(value)), KV_TYPE_TEXT, value, 0);
  }
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);

  // The first round records the page in the other repository and the second has to find it there,
  // so one document is expected at the end. After each round the first repository must be the
  // chosen one again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(page_tag(handle_, "http://example.com/page.html", nullptr).find("this page is stored"),
              std::string::npos);
    EXPECT_EQ(state_->repository_db.load(), repository_);
  }
  // Opened only after the loop, because this open can itself change the state's repository.
  DbCacheEntry* other = database_open_cached("Local", "Other/other.sto", handle_);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Count(other->handle,
                  "Select KeyURLC=\"example.com/page.html\" & UserTitle=\"Other pages\" & "
                  "Supports=\"HTTP://example.com/page.html\""),
            1);
}

}  // namespace
}  // namespace pagekeep
