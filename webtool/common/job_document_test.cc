/*
 * Each test builds a job document in a newly created configuration database, reads it with
 * job_document_read and compares the resulting JobDocument fields. The fixture opens the database
 * and looks up the "Schedule" form first, because creating a document needs both. A table covers
 * the reading rules for text items; two longer tests follow a corrected starting URL through save
 * and reopen, and items stored with another type. Documents are closed with KV_DOC_DISCARD, so
 * only the test that saves explicitly leaves one in the database.
 */
#include "webtool/common/job_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "webtool/common/webtool_api_testutil.h"

namespace webtool {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

class JobDocumentTest : public ApiTest {
 protected:
  // The base fixture runs first. A failed ASSERT here makes gtest skip the test body, so no test
  // runs with a zero database handle or form id.
  void SetUp() override {
    ApiTest::SetUp();
    std::string error;
    // first(1) creates just the first default database, which has to be the one named by
    // kConfigDatabase, since the next line opens it.
    ASSERT_EQ(create_default_databases(default_databases().first(1), &error), KV_OK) << error;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", kConfigDatabase, 0, &db_), KV_OK);
    schedule_ = tr_KVFormLocateByName(db_, "Schedule");
    ASSERT_NE(schedule_, 0u);
  }

  // A new job document with these text items.
  KVHANDLE Job(const Items& items) {
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The caller
    // owns the returned handle and closes it; the document is not saved here.
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentCreate(db_, schedule_, &doc), KV_OK);
    for (const auto& [name, value] : items)
      EXPECT_EQ(tr_KVItemPut(doc, name.c_str(), 0, 0, KV_TYPE_TEXT, value.c_str(), 0), KV_OK) << name;
    return doc;
  }

  // Returns "(none)" when the fetch fails, so a missing item can be told from an empty one. The
  // buffer starts zeroed and holds 256 bytes, which is enough for the short URLs compared here.
  std::string Text(KVHANDLE doc, const char* item) {
    char buffer[256] = {};
    uint32_t length = 0, type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, item, sizeof buffer, &length, &type, buffer) != KV_OK) return "(none)";
    return buffer;
  }

  KVHANDLE db_ = 0;
  uint32_t schedule_ = 0;
};

TEST_F(JobDocumentTest, ItemsReadByTheirRules) {
  // Both texts exceed their cap of 256 bytes, one with 300 and the other with 400, so the case
  // below can check that exactly the first 256 are kept.
  const std::string long_title(300, 'T');
  const std::string long_search(400, 's');
  // A case is a set of text items and a check of the fields they should produce. Items left out of
  // a case test the defaults at the same time.
  struct Case {
    const char* what;
    Items items;
    std::function<void(const JobDocument&)> check;
  } const cases[] = {
      {"no IsCairn is a web job",
       {{"StartingURL", "http://a.org/"}},
       [](const JobDocument& j) {
         EXPECT_FALSE(j.is_replication);
         // Zero is not kept as a limit: it is replaced by kJobDefaultMaxDbSize, which is 900.
         EXPECT_EQ(j.max_db_size, 900) << "MaxDBSize missing reads 0";
         EXPECT_EQ(j.repository_path, kDefaultRepositoryPath);
       }},
      {"IsCairn by its first letter",
       {{"IsCairn", "Yes"}, {"RemoteServer", "Hub"}, {"LocalReplica", "r.sto"}},
       [](const JobDocument& j) {
         EXPECT_TRUE(j.is_replication);
         EXPECT_EQ(j.remote_server, "Hub");
         EXPECT_EQ(j.local_replica, "r.sto");
       }},
      {"lower-case y is no switch",
       {{"IsCairn", "y"}, {"QuietMode", "yes"}, {"AutoFullTextIndex", "Y"}},
       [](const JobDocument& j) {
         EXPECT_FALSE(j.is_replication);
         EXPECT_FALSE(j.quiet_mode);
         EXPECT_TRUE(j.auto_ft_index);
       }},
      {"repository without braces",
       {{"Repository", "Just a title"}},
       [](const JobDocument& j) {
         EXPECT_EQ(j.repository_title, kDefaultRepositoryTitle);
         EXPECT_EQ(j.repository_server, "Local");
         EXPECT_EQ(j.repository_path, "Replicas.Web/wxwebrs.sto");
       }},
      {"repository with braces",
       {{"Repository", "Mine{Hub;pages;web.sto}tail"}},
       [](const JobDocument& j) {
         // The first ';' ends the server "Hub". The one left in "pages;web.sto" becomes a
         // backslash, and "tail" after the closing brace is ignored.
         EXPECT_EQ(j.repository_title, "Mine");
         EXPECT_EQ(j.repository_server, "Hub");
         EXPECT_EQ(j.repository_path, "pages\\web.sto");
       }},
      {"repository with an empty server",
       {{"Repository", "Mine{;x.sto}"}},
       [](const JobDocument& j) { EXPECT_EQ(j.repository_title, kDefaultRepositoryTitle); }},
      {"over-long texts cut at their caps",
       {{"Title", long_title}, {"SearchText", long_search}},
       [&](const JobDocument& j) {
         EXPECT_EQ(j.title, long_title.substr(0, kJobTitleMax));
         EXPECT_EQ(j.search_text, long_search.substr(0, kJobSearchTextMax));
       }},
      {"numbers are decimal",
       {{"CutOffLevels", "012abc"},
        {"CutOffDays", "  7"},
        {"MaxDBSize", "x"},
        {"MaxRunTime", "99999999999999999999"}},
       [](const JobDocument& j) {
         // The leading zero does not select octal, which would give 10, and reading stops at the
         // first letter.
         EXPECT_EQ(j.cut_off_levels, 12);
         EXPECT_EQ(j.cut_off_days, 7);
         // A text without digits reads as 0, so it ends in the same default as a missing item.
         EXPECT_EQ(j.max_db_size, 900);
         // Only the sign is checked, because the largest long differs between platforms.
         EXPECT_GT(j.max_run_time, 0) << "saturates";
       }},
      {"switches and letters",
       {{"Fidelity", "Medium"},
        {"DiggingMode", "Deep"},
        {"Compression", "oN"},
        {"OfflineFormMethod", "G"},
        {"Encryption", "3"},
        {"StartingURL", "http://x/"}},
       [](const JobDocument& j) {
         EXPECT_EQ(j.fidelity, 'M');
         EXPECT_TRUE(j.dig_to_last_level);
         // Compression is compared as a whole word in any case, unlike the Y switches, which need
         // a capital first letter.
         EXPECT_TRUE(j.compression);
         EXPECT_EQ(j.form_method, 'G');
         EXPECT_EQ(j.encryption, '3');
       }},
      {"commands only when not empty",
       {{"PreProcessor_R", "run.sh"}, {"PostProcessor_T", ""}},
       [](const JobDocument& j) {
         EXPECT_EQ(j.pre_processor_r, "run.sh");
         EXPECT_EQ(j.post_processor_t, "");
         EXPECT_EQ(j.post_processor_f, "");
       }},
      {"override text only with the dialog",
       {{"OverrideText", "hello"}},
       [](const JobDocument& j) { EXPECT_EQ(j.override_text, ""); }},
      {"password only with a user name",
       {{"Password", "secret"}},
       [](const JobDocument& j) { EXPECT_EQ(j.password, ""); }},
      {"a stored form drops the method",
       {{"OfflineFormMethod", "P"}, {"StartingURL", "POST a.org/f\r\nx=1"}},
       [](const JobDocument& j) {
         EXPECT_EQ(j.starting_url, "a.org/f\r\nx=1");
         EXPECT_FALSE(j.starting_url_corrected);
       }},
      {"a URL ends at its last line break",
       {{"StartingURL", "HTTP://a.org/\r\n"}},
       [](const JobDocument& j) { EXPECT_EQ(j.starting_url, "HTTP://a.org/"); }},
      {"both spellings of one item",
       {{"WebDatabaseFilename", "Replicas.Web/wxwebrs.sto"}},
       [](const JobDocument& j) { EXPECT_EQ(j.web_database_filename, "Replicas.Web/wxwebrs.sto"); }},
  };
  // Every case gets its own document and a fresh JobDocument, so no value carries over from the
  // case before. SCOPED_TRACE puts the case's name into any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVHANDLE doc = Job(c.items);
    JobDocument job;
    EXPECT_EQ(job_document_read(doc, &job), KV_OK);
    c.check(job);
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
}

TEST_F(JobDocumentTest, AStartingUrlWithoutTheSchemeIsWrittenBackCorrected) {
  // The byte E9 lies outside ASCII and must come through both the read and the write-back
  // unchanged. The '.' after it also ends the hex escape in the literal.
  KVHANDLE doc = Job({{"StartingURL", "www.caf\xE9.org/"}});
  JobDocument job;
  ASSERT_EQ(job_document_read(doc, &job), KV_OK);
  EXPECT_EQ(job.starting_url, "http://www.caf\xE9.org/");
  EXPECT_TRUE(job.starting_url_corrected);
  EXPECT_EQ(Text(doc, "StartingURL"), "http://www.caf\xE9.org/");
  // The read changes only the open document, so it must be saved before the correction can be seen
  // after reopening. The note id is taken after the save and is what finds the document again.
  ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
  uint32_t note_id = 0;
  ASSERT_EQ(KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note_id), KV_OK);
  KVDocumentClose(doc, KV_DOC_DISCARD);

  // Read again: now correct, nothing more to write.
  ASSERT_EQ(KVDocumentOpen(db_, note_id, 0, &doc), KV_OK);
  ASSERT_EQ(job_document_read(doc, &job), KV_OK);
  // The same JobDocument is reused and its flag was true, so this also shows that a read resets
  // the flag.
  EXPECT_FALSE(job.starting_url_corrected);
  EXPECT_EQ(job.starting_url, "http://www.caf\xE9.org/");
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

TEST_F(JobDocumentTest, ItemsOfTheWrongTypeGiveTheDefaults) {
  KVHANDLE doc = Job({});
  const double number = 5;
  // A number is put with its size and a pointer to the double, where the text items pass 0 as the
  // size. The reader must not take these eight bytes for text.
  ASSERT_EQ(tr_KVItemPut(doc, "IsCairn", 0, sizeof number, KV_TYPE_NUMBER, &number, 0), KV_OK);
  ASSERT_EQ(tr_KVItemPut(doc, "PreProcessor_R", 0, sizeof number, KV_TYPE_NUMBER, &number, 0), KV_OK);
  ASSERT_EQ(tr_KVItemPut(doc, "CutOff", 0, 0, KV_TYPE_TEXT, "12", 0), KV_OK);
  JobDocument job;
  job_document_read(doc, &job);
  EXPECT_FALSE(job.is_replication);
  EXPECT_EQ(job.pre_processor_r, "");
  KVDocumentClose(doc, KV_DOC_DISCARD);

  // The second half needs a replication job, because CutOff belongs to that kind.
  doc = Job({{"IsCairn", "Y"}});
  const double days = 30.9;
  ASSERT_EQ(tr_KVItemPut(doc, "CutOff", 0, sizeof days, KV_TYPE_NUMBER, &days, 0), KV_OK);
  job_document_read(doc, &job);
  EXPECT_EQ(job.cut_off, 30) << "truncated";
  // This value does not fit an int32_t, and converting it directly would be undefined behaviour in
  // C++. Since the field still holds 30 from the read before, the expected 0 also proves that it
  // is overwritten.
  const double huge = 1e300;
  ASSERT_EQ(tr_KVItemPut(doc, "CutOff", 0, sizeof huge, KV_TYPE_NUMBER, &huge, 0), KV_OK);
  job_document_read(doc, &job);
  EXPECT_EQ(job.cut_off, 0) << "out of range";
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

}  // namespace
}  // namespace webtool
