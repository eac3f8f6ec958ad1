// Contract tests of the high-level database API, one group of calls each,
// against a database made from the fixture testdata/kv_fixture.json.
#include "platform/cairn/kvapi45.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/cairn_time.h"

namespace {

// Fixture that gives each test its own database, open as db_, made and opened through the API
// under test. The helpers below turn API results into short strings, so a test can compare a whole
// walk through a view with one expected list.
class KvApiTest : public cairn::DataDirTest {
 protected:
  // The order matters: the base class prepares the data folder, then the search path is set,
  // because the template is named below without a folder, and only then can the API start and
  // create the database. A fatal failure here makes GoogleTest skip the test body, but TearDown
  // still runs.
  void SetUp() override {
    DataDirTest::SetUp();
    setenv("CAIRN_SEARCH_PATH", KRO_TEST_DATA, 1);
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    // Property values travel as intptr_t, so texts are passed as pointers cast to that type while
    // plain numbers go in directly.
    ASSERT_EQ(KVSetProperty(KV_PROP_DEFAULT_SERVER, reinterpret_cast<intptr_t>("Local")), KV_OK);
    // This user name comes back later as the value of the Author field in new documents, so
    // changing it changes what DocumentsTakeFormDefaultsAndKeepTypedItems must expect.
    ASSERT_EQ(KVSetProperty(KV_PROP_USER_NAME, reinterpret_cast<intptr_t>("CN=Ann Smith/O=Acme")), KV_OK);
    // The third argument is the title. With null the new database keeps the template's own, which
    // is why the property test reads "Test Repository".
    ASSERT_EQ(KVDatabaseCreate("Local", "repo.sto", nullptr, nullptr, "Local", "kv_fixture.json", 0, 0),
              KV_OK)
        << Error();
    ASSERT_EQ(KVDatabaseOpen("Local", "repo.sto", 128, &db_), KV_OK) << Error();
  }
  // Ends the API before the base class does its part, the reverse of SetUp. The database is not
  // closed here first, so a test may leave db_ open.
  void TearDown() override {
    KVTerm(1);
    DataDirTest::TearDown();
  }

  // Fetches the text of the last API error. It is mostly streamed into assertions, where
  // GoogleTest evaluates it only after the check has failed, so no other API call comes between
  // the failure and the fetch.
  static std::string Error() {
    char buf[512];
    KVErrorFetch(0, sizeof buf, buf);
    return buf;
  }

  // Opens a view by name or alias on a new index handle that the caller must close with
  // KVIndexClose. It uses EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failure the handle is still returned and the test goes on. A new handle stands before
  // the first entry, so the first step forward lands on "1".
  KVHANDLE OpenView(const char* name) {
    uint32_t view = KVViewLocateByName(db_, name);
    EXPECT_NE(view, 0u) << name;
    KVHANDLE ix = 0;
    EXPECT_EQ(KVIndexOpen(db_, &ix), KV_OK);
    EXPECT_EQ(KVIndexOpenView(ix, 0, view, 0), KV_OK) << Error();
    return ix;
  }

  // The position text, note id and level after a navigation, or "fail".
  std::string Nav(KVHANDLE ix, uint32_t mode, uint32_t step) {
    uint32_t note = 0, level = 0;
    // The loops in the tests walk until they see this word, so it must differ from every real
    // result; those begin with a position number.
    if (KVIndexNavigate(ix, mode, step, &note, &level) != KV_OK) return "fail";
    char pos[KV_MAX_POSITION];
    // The position is read back from the index after the move instead of being worked out from the
    // mode. That is how a peek shows up: the level is the child's but the position is still the
    // old one.
    KVIndexGetViewPosition(ix, sizeof pos, pos);
    // The note id serves only to tell category rows from documents. A first response below the
    // first document of the first category reads "1.1.1 doc1".
    return std::string(pos) + (note == KV_CATEGORY_NOTE_ID ? " cat" : " doc") + std::to_string(level);
  }

  // Reads one cell of the current entry as text. With type 0 even the number column of "(By
  // Count)" arrives as text such as "3", and with length 0 nothing is cut, unlike the 4-character
  // read in KeySearchCellsAndRefresh.
  std::string Cell(KVHANDLE ix, uint32_t column) {
    char buf[4096];
    uint32_t type = 0, len = 0;
    if (KVViewcellFetch(ix, column, &type, &len, buf) != KV_OK) return "fail";
    return buf;
  }

  // Asks for the item as text, so other types are converted on the way: the number 5 gives "5" and
  // a text list gives its values joined with "; ". Any failed fetch gives "missing", whatever the
  // reason.
  std::string Text(KVHANDLE doc, const char* item) {
    char buf[1024];
    uint32_t len = 0, type = KV_TYPE_TEXT;
    if (KVItemFetch(doc, item, sizeof buf, &len, &type, buf) != KV_OK) return "missing";
    // The returned length does not count a terminator, so the string is built from exactly that
    // many bytes.
    return std::string(buf, len);
  }

  // Returns the note id of the first document whose first sorted column equals the key, ignoring
  // case, or 0 when there is none. It opens the view anew on each call, so documents saved or
  // replicated just before are found.
  uint32_t FindKey(const char* view, const char* key) {
    KVHANDLE ix = OpenView(view);
    KVKEY k{};
    k.type = KV_TYPE_TEXT;
    k.value = key;
    uint32_t note = 0, count = 0;
    KVSTATUS st = KVIndexKeySearch(ix, 1, &k, &note, &count);
    KVIndexClose(ix);
    return st == KV_OK ? note : 0;
  }

  // Tests that restart the API assign a new handle here. The helpers read the member at each call,
  // so they follow the change, but a copy of the old value would not.
  KVHANDLE db_ = 0;
};

// The byte offsets the web tool's wrappers translate texts at.
static_assert(offsetof(KVVIEWLISTREC, name) == 12 && offsetof(KVVIEWLISTREC, text2) == 142 &&
              offsetof(KVVIEWLISTREC, text3) == 207);
// The records share one spacing: text2 starts 130 bytes after name and text3 65 bytes after text2,
// giving 8, 138 and 203 here and 32, 162 and 227 for KVFORMREC. Resizing name or text2 shifts the
// later members and stops the build.
static_assert(offsetof(KVFORMLISTREC, name) == 8 && offsetof(KVFORMLISTREC, text2) == 138 &&
              offsetof(KVFORMLISTREC, text3) == 203);
static_assert(offsetof(KVFORMREC, name) == 32 && offsetof(KVFORMREC, text2) == 162 &&
              offsetof(KVFORMREC, text3) == 227);
static_assert(offsetof(KVFIELDREC, name) == 72 && offsetof(KVITEMREC, name) == 4 &&
              offsetof(KVATTACHREC, name) == 28);
// The subform name takes the same 130 bytes, from 4 up to alias at 134.
static_assert(offsetof(KVCOLUMNREC, width) == 40 && offsetof(KVSUBFORMREC, name) == 4 &&
              offsetof(KVSUBFORMREC, alias) == 134);
static_assert(offsetof(KVKEY, type) == 4 && offsetof(KVKEY, value) == 8 && offsetof(KVCDREC, length) == 4 &&
              offsetof(KVCDREC, data) == 8);

// Checks starting, stopping and refusing. The database opens here are all meant to fail, each with
// its own status, so that a caller can tell a missing file from a forbidden path or an unknown
// server.
TEST_F(KvApiTest, StartEndPropertiesAndErrors) {
  // A start with the wrong version is refused but must leave the running API as it was; the
  // property read that follows depends on that.
  EXPECT_EQ(KVInit(0x45004, 0, 0, 0), KV_ERR_VERSION);
  char buf[256];
  ASSERT_EQ(KVGetProperty(KV_PROP_USER_NAME, buf), KV_OK);
  EXPECT_STREQ(buf, "CN=Ann Smith/O=Acme");
  EXPECT_EQ(KVSetProperty(2, 1), KV_OK);
  EXPECT_EQ(KVSetProperty(9, 1), KV_OK);
  // Numbers 2 and 9 are accepted without further effect being checked, while a number the API does
  // not know must be reported and not ignored.
  EXPECT_EQ(KVSetProperty(77, 1), KV_ERR_UNKNOWN_PROPERTY);
  KVHANDLE bad = 0;
  EXPECT_EQ(KVDatabaseOpen("Local", "missing.sto", 0, &bad), KV_ERR_DB_NOT_FOUND);
  EXPECT_NE(Error().find("does not exist"), std::string::npos) << Error();
  // A path that climbs out of the data folder is refused as such, not reported as missing. The
  // same trick in the server name on the next line simply finds no server.
  EXPECT_EQ(KVDatabaseOpen("Local", "../outside.sto", 0, &bad), KV_ERR_PATH_REFUSED);
  EXPECT_EQ(KVDatabaseOpen("../x", "repo.sto", 0, &bad), KV_ERR_SERVER_NOT_FOUND);
  // A link in the data folder leads nowhere outside it.
  const std::string outside = dir_ + "_outside";
  // The target lies beside the data folder, not in it, so the test has to remove it itself at the
  // end.
  std::filesystem::create_directory(outside);
  std::filesystem::create_directory_symlink(outside, dir_ + "/link");
  // The backslash acts as a folder separator, so this name leads through the link. The emptiness
  // check below shows that the refusal comes before any file is made.
  EXPECT_EQ(KVDatabaseCreate("Local", "link\\evil.sto", nullptr, nullptr, nullptr, nullptr, 0, 0),
            KV_ERR_PATH_REFUSED);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove_all(outside);
  // After KVTerm the API refuses work until it is started again.
  EXPECT_EQ(KVTerm(0), KV_OK);
  EXPECT_EQ(KVDatabaseOpen("Local", "repo.sto", 0, &bad), KV_ERR_NOT_INITIALIZED);
  // Started again so that TearDown ends a running API.
  EXPECT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
}

// Checks the calls that need no database: settings, character translation, user names and date
// texts.
TEST_F(KvApiTest, EnvironmentTranslationNamesAndConversions) {
  EXPECT_EQ(KVSetEnvironmentString("WebRoot", "C:\\pages", 1), KV_OK);
  char buf[2048];
  ASSERT_EQ(KVGetEnvironmentString("WebRoot", sizeof buf, buf), KV_OK);
  EXPECT_STREQ(buf, "C:\\pages");
  EXPECT_EQ(KVGetEnvironmentString("NoSuchSetting", sizeof buf, buf), KV_ERR_NOT_FOUND);

  // Native text to the platform set and back; a capacity of 3n + 1 always fits.
  const char native[] = "caf\xE9 \x80";
  // The text has 6 bytes without its terminator, so 3 * 6 + 1 = 19 bytes are enough. The array is
  // sized from sizeof native, which is 7, and so has 22.
  char platform[3 * sizeof native + 1], back[sizeof native + 1];
  uint32_t len = 0;
  ASSERT_EQ(KVTranslate(0, sizeof native - 1, native, sizeof platform, platform, &len), KV_OK);
  uint32_t back_len = 0;
  ASSERT_EQ(KVTranslate(1, len, platform, sizeof back, back, &back_len), KV_OK);
  EXPECT_EQ(std::string(back, back_len), native);
  // The capacity includes the terminator: with 3 bytes, two letters and the terminator fit. The
  // status reports the cut, yet the buffer holds a usable "he".
  EXPECT_EQ(KVTranslate(0, 5, "hello", 3, platform, &len), KV_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(platform, "he");

  // Mode 1 drops the CN=, OU= and O= labels. Mode 0, used below, puts them back; with two parts
  // the first becomes CN and the last O.
  ASSERT_EQ(KVUserConvertName("CN=Ann Smith/OU=Sales/O=Acme", 1, sizeof buf, buf), KV_OK);
  EXPECT_STREQ(buf, "Ann Smith/Sales/Acme");
  ASSERT_EQ(KVUserConvertName("Ann Smith/Acme", 0, sizeof buf, buf), KV_OK);
  EXPECT_STREQ(buf, "CN=Ann Smith/O=Acme");

  KVDATETIMEPARTS parts{1997, 3, 5, 14, 2, 9, 0};
  KVDATETIME dt;
  ASSERT_EQ(KVDatetimeCreate(&parts, &dt), KV_OK);
  ASSERT_EQ(KVConvert(KV_TYPE_DATETIME, 8, &dt, KV_TYPE_TEXT, 256, buf), KV_OK);
  EXPECT_STREQ(buf, "03/05/1997 14:02:09");
  KVDATETIME parsed;
  // The text is precise to the second and the last date part above is 0, so nothing is lost on the
  // way through text and the two values compare as equal.
  ASSERT_EQ(
      KVConvert(KV_TYPE_TEXT, static_cast<uint32_t>(std::strlen(buf)), buf, KV_TYPE_DATETIME, 8, &parsed),
      KV_OK);
  EXPECT_EQ(KVDatetimeCompare(&parsed, &dt), 0);
}

// Checks adjusting, differences and ordering of date values. The value a stays unchanged until the
// month step, because the differences and comparisons before it are measured against it.
TEST_F(KvApiTest, DateTimeArithmetic) {
  KVDATETIMEPARTS a_parts{2024, 1, 31, 12, 0, 0, 0};
  KVDATETIME a, b;
  ASSERT_EQ(KVDatetimeCreate(&a_parts, &a), KV_OK);
  b = a;
  KVDATETIMEPARTS back_one_day{0, 0, -1, 0, 0, 0, 0};
  // Every adjustment changes b in place, so three steps of -1 day add up to three days. The other
  // parts are 0 and leave the time of day alone.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KVDatetimeAdjust(&b, &back_one_day), KV_OK);
  int32_t diff = 0;
  // The result is the first value minus the second, so it is positive when the first is later.
  // Unit 2 counts days and unit 5 seconds: 3 days give 3 and then 3 * 86400 = 259200.
  ASSERT_EQ(KVDatetimeGetDiff(&a, &b, 2, &diff), KV_OK);
  EXPECT_EQ(diff, 3);
  ASSERT_EQ(KVDatetimeGetDiff(&a, &b, 5, &diff), KV_OK);
  EXPECT_EQ(diff, 3 * 86400);
  EXPECT_EQ(KVDatetimeCompare(&a, &b), 1);
  EXPECT_EQ(KVDatetimeCompare(&b, &a), -1);
  // A month later than 31 January is the last day of February.
  KVDATETIMEPARTS one_month{0, 1, 0, 0, 0, 0, 0};
  // The day is held to the length of the target month and does not spill into March. The year is a
  // leap year, so 31 becomes 29.
  ASSERT_EQ(KVDatetimeAdjust(&a, &one_month), KV_OK);
  char text[64];
  ASSERT_EQ(KVConvert(KV_TYPE_DATETIME, 8, &a, KV_TYPE_TEXT, sizeof text, text), KV_OK);
  EXPECT_STREQ(text, "02/29/2024 12:00:00");
  KVDATETIME now;
  EXPECT_EQ(KVDatetimeGetCurrent(&now), KV_OK);
  // A unit number outside the known ones is refused, even though both dates are valid.
  EXPECT_EQ(KVDatetimeGetDiff(&a, &b, 9, &diff), KV_ERR_BAD_ARGUMENT);
}

// Walks through the life of databases: properties, creating, copying, listing, finding a replica,
// compacting and deleting. The steps build on each other, since the listing expects the new title
// and exactly the files made before it.
TEST_F(KvApiTest, DatabasePropertiesListsAndCopies) {
  char title[KV_MAX_TITLE];
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_TITLE, title), KV_OK);
  EXPECT_STREQ(title, "Test Repository");
  ASSERT_EQ(KVDatabaseSetProperty(db_, KV_DBPROP_TITLE, reinterpret_cast<intptr_t>("Renamed")), KV_OK);
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_TITLE, title), KV_OK);
  EXPECT_STREQ(title, "Renamed");
  // Starts at -1 so that a call which reports success without writing the number would show.
  int32_t number = -1;
  ASSERT_EQ(KVDatabaseSetProperty(db_, 3, 1), KV_OK);
  ASSERT_EQ(KVDatabaseGetProperty(db_, 3, &number), KV_OK);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_DEFAULT_FORM, &number), KV_OK);
  // The default form is held as a note id, so it must equal what a lookup by name returns. Numbers
  // are read through an int32_t while lookups return uint32_t, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(number), KVFormLocateByName(db_, "Web Element Replica"));
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_DEFAULT_VIEW, &number), KV_OK);
  EXPECT_EQ(static_cast<uint32_t>(number), KVViewLocateByName(db_, "Web Element Replicas by Key"));
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_HAS_FT_INDEX, &number), KV_OK);
  EXPECT_EQ(number, 0);
  // Indexing runs the full-text provider (its tests are the provider's own).
  EXPECT_EQ(KVDatabaseCreateFTIndex(0, 200, 0, 0), KV_ERR_BAD_HANDLE);
  EXPECT_NE(KVDatabaseGetCairnHandle(db_, 0x40000000), 0u);

  // A second database in a directory and a copy on another server.
  ASSERT_EQ(KVDatabaseCreate("Local", "sub/two.sto", "Second", nullptr, nullptr, nullptr, 0, 0), KV_OK);
  // An existing database is not overwritten; the listing further down still shows the title
  // "Second".
  EXPECT_EQ(KVDatabaseCreate("Local", "sub/two.sto", "Again", nullptr, nullptr, nullptr, 0, 0),
            KV_ERR_DB_EXISTS);
  // When the template is missing, no half-made file may stay behind: the listing below would then
  // have three entries instead of two.
  EXPECT_EQ(KVDatabaseCreate("Local", "three.sto", "T", nullptr, "Local", "no_such_template", 0, 0),
            KV_ERR_DB_NOT_FOUND);
  // Mask 2046 is 0x7FE, with the lowest bit off, and copies no documents. KvReplicationTest passes
  // 0x7FFF, which has that bit on, and gets the documents as well.
  ASSERT_EQ(KVDatabaseCopy("Local", "repo.sto", "Hub", "copies/repo.sto", nullptr, 0x107, 2046, 0), KV_OK)
      << Error();

  // Keeps copies as strings, because title and name are overwritten by each listing call.
  struct Entry {
    uint32_t dir;
    std::string title, name;
  };
  std::vector<Entry> entries;
  uint32_t is_dir = 0;
  char name[KV_MAX_PATH];
  // Mode 1 starts a listing and mode 4 continues it. The API remembers the place between the
  // calls, so no other listing may be started inside this loop. Any status but KV_OK ends it.
  for (uint32_t mode = 1; KVDatabaseList("Local", "", 0, 0xC000, mode, &is_dir, title, name) == KV_OK;
       mode = 4)
    entries.push_back({is_dir, title, name});
  // The folder counts as one entry and comes before the database. What lies inside it is not
  // listed at this level.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "sub");
  EXPECT_EQ(entries[0].dir, 1u);
  EXPECT_EQ(entries[1].name, "repo.sto");
  EXPECT_EQ(entries[1].title, "Renamed");
  // Asking again after the end gives the same answer and does not begin the listing anew.
  EXPECT_EQ(KVDatabaseList("Local", "", 0, 0xC000, 4, &is_dir, title, name), KV_ERR_NO_MORE_ENTRIES);
  // A folder is found in any letter case and with either kind of slash.
  for (const char* folder : {"sub/", "SUB\\"}) {
    ASSERT_EQ(KVDatabaseList("Local", folder, 0, 0xC000, 1, &is_dir, title, name), KV_OK) << folder;
    // Names are given relative to the listed folder, so "sub/" is not repeated here.
    EXPECT_STREQ(name, "two.sto");
    EXPECT_STREQ(title, "Second");
  }

  std::vector<std::string> servers;
  // The server listing begins with mode 2, not 1, and continues with 4 like the others.
  for (uint32_t mode = 2; KVServerList(mode, name) == KV_OK; mode = 4) servers.push_back(name);
  EXPECT_EQ(servers, (std::vector<std::string>{"Local", "Hub"}));

  KVREPLICAID id;
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_REPLICA_ID, &id), KV_OK);
  char path[KV_MAX_PATH];
  // The copy carries the replica id of its source, so the id read from the local database finds
  // the file on "Hub". The path returned is relative to that server.
  ASSERT_EQ(KVDatabaseLocateByReplicaid("Hub", nullptr, &id, 1, nullptr, path), KV_OK);
  EXPECT_STREQ(path, "copies/repo.sto");
  // The copy took the design only (class mask 2046), not the documents.
  KVHANDLE copy;
  ASSERT_EQ(KVDatabaseOpen("Hub", "copies/repo.sto", 0, &copy), KV_OK);
  EXPECT_NE(KVFormLocateByName(copy, "Web Element Replica"), 0u);
  KVHANDLE ix;
  ASSERT_EQ(KVIndexOpen(copy, &ix), KV_OK);
  ASSERT_EQ(KVIndexSearch(ix, "SELECT @All", 0, 0), KV_OK);
  // Set to 99 because 0 is the expected answer and would hide a call that writes nothing.
  uint32_t count = 99;
  ASSERT_EQ(KVIndexGetCount(ix, &count), KV_OK);
  EXPECT_EQ(count, 0u);
  KVIndexClose(ix);
  // An open database is not deleted; closed, it is.
  EXPECT_EQ(KVDatabaseDelete("Hub", "copies/repo.sto"), KV_ERR_DB_OPEN);
  KVDatabaseClose(copy, 0);
  EXPECT_EQ(KVDatabaseCompact("Hub", "copies/repo.sto", 0, 0), KV_OK);
  EXPECT_EQ(KVDatabaseDelete("Hub", "copies/repo.sto"), KV_OK);
  EXPECT_EQ(KVDatabaseLocateByReplicaid("Hub", nullptr, &id, 1, nullptr, path), KV_ERR_NO_REPLICA);
}

// Checks design elements: listings return them by kind, lookups accept names or aliases, and
// subforms can be created and copied.
TEST_F(KvApiTest, DesignListsAndLookups) {
  std::vector<std::string> views;
  KVVIEWLISTREC rec;
  // Mode 2 gives the first element and mode 4 the next. The same record is filled each time, so
  // its texts are joined into a new string before the next call.
  for (uint32_t mode = 2; KVViewList(db_, mode, &rec) == KV_OK; mode = 4) {
    views.push_back(std::string(rec.name) + "|" + rec.text2 + "|" + rec.text3 + "|" +
                    std::to_string(rec.flags));
  }
  // "Cascade\Inner" is split at the backslash into text2 and text3. Views with names in
  // parentheses carry flag 1. The folder "Saved Pages" must not appear, because folders have a
  // listing of their own.
  EXPECT_EQ(views,
            (std::vector<std::string>{"Web Element Replicas by Key|ByKey|Web Element Replicas by Key||0",
                                      "by Category|by Category||0", "Cascade\\Inner|Cascade|Inner|0",
                                      "($All)|($All)||1", "(By Count)|(By Count)||1"}));
  ASSERT_EQ(KVFolderList(db_, 2, &rec), KV_OK);
  EXPECT_STREQ(rec.text2, "Saved Pages");
  EXPECT_EQ(rec.kind, 1u);
  EXPECT_EQ(KVFolderList(db_, 4, &rec), KV_ERR_NO_MORE_ENTRIES);
  // "bykey" is the alias of the first view in other letter case, and both ways must lead to the
  // same note.
  EXPECT_EQ(KVViewLocateByName(db_, "bykey"), KVViewLocateByName(db_, "Web Element Replicas by Key"));
  // A lookup for one kind does not return the other: a folder's name gives 0, the answer for not
  // found, when views are searched.
  EXPECT_EQ(KVViewLocateByName(db_, "Saved Pages"), 0u);
  EXPECT_NE(KVFolderLocateByName(db_, "Saved Pages"), 0u);

  std::vector<std::string> forms;
  KVFORMLISTREC form_rec;
  for (uint32_t mode = 2; KVFormList(db_, mode, &form_rec) == KV_OK; mode = 4)
    forms.push_back(std::string(form_rec.text2) + ":" + std::to_string(form_rec.flags));
  // The navigator is listed among the forms with flag 1, like the form whose name stands in
  // parentheses. The subform "Footer" is left out.
  EXPECT_EQ(forms, (std::vector<std::string>{"Web Element Replica:0", "Reply:0", "(Hidden Form):1",
                                             "Pagekeep Navigator: Default:1"}));
  EXPECT_NE(KVSubformLocateByName(db_, "Footer"), 0u);
  EXPECT_EQ(KVFormLocateByName(db_, "Footer"), 0u);

  // The lookup uses the form's alias; the record fetched below shows both the full name and the
  // alias.
  uint32_t form = KVFormLocateByName(db_, "WER");
  ASSERT_NE(form, 0u);
  KVFORMREC f;
  ASSERT_EQ(KVFormFetch(db_, form, &f), KV_OK);
  EXPECT_EQ(f.flags, 2u);
  EXPECT_EQ(f.field_count, 6u);
  EXPECT_STREQ(f.text2, "Web Element Replica");
  EXPECT_STREQ(f.alias, "WER");
  EXPECT_EQ(KVFormFetch(db_, 12345, &f), 0x80000801u);

  KVFIELDREC field;
  // Field names match in any letter case, and the record returns the spelling stored in the form.
  ASSERT_EQ(KVFieldFetch(db_, form, "categories", &field), KV_OK);
  EXPECT_STREQ(field.name, "Categories");
  EXPECT_EQ(field.input_kind, 1u);
  EXPECT_EQ(field.separator_kind, 2u);
  ASSERT_EQ(KVTextListGetCount(field.keywords), 3);
  char kw[64];
  // Entries are numbered from 1 and the call returns the length of the text: "Sports|sp" has 9
  // characters. A number past the end, 4 in a list of 3, gives 0.
  EXPECT_EQ(KVTextListFetch(field.keywords, 2, sizeof kw, kw), 9u);
  EXPECT_STREQ(kw, "Sports|sp");
  EXPECT_EQ(KVTextListFetch(field.keywords, 4, sizeof kw, kw), 0u);
  EXPECT_EQ(KVTextListGetLength(field.keywords, 3), 7u);
  EXPECT_EQ(KVFieldFetch(db_, form, "Nope", &field), KV_ERR_FIELD_NOT_FOUND);
  std::vector<std::string> fields;
  // Gives the fields in the order of the form, six as field_count says. The formulas listed here
  // are the defaults that new documents receive, so "2 + 3" shows up as 5 in
  // DocumentsTakeFormDefaultsAndKeepTypedItems.
  for (uint32_t mode = 2; KVFieldList(db_, form, mode, &field) == KV_OK; mode = 4)
    fields.push_back(std::string(field.name) + "=" + field.formula);
  EXPECT_EQ(fields, (std::vector<std::string>{"KeyURLC=", "Title=\"Untitled\"",
                                              "Categories=", "Author=", "Count=2 + 3", "Body="}));

  KVVIEWREC view;
  ASSERT_EQ(KVViewFetch(db_, KVViewLocateByName(db_, "by Category"), &view), KV_OK);
  EXPECT_EQ(view.flags & 1, 1u);
  EXPECT_EQ(view.column_count, 3u);
  EXPECT_STREQ(view.selection, "SELECT Form = \"Web Element Replica\" | @IsResponseDoc");

  // Cleared first, so that the alias and any other member not set here are empty instead of
  // random.
  KVSUBFORMREC sub{};
  std::strcpy(sub.name, "Header");
  uint32_t sub_id = 0;
  ASSERT_EQ(KVSubformCreate(db_, &sub, 0, &sub_id), KV_OK);
  EXPECT_EQ(KVSubformLocateByName(db_, "Header"), sub_id);
  uint32_t copied = 0;
  // Source and target are the same database, so the copy needs a name of its own. Both subforms
  // then exist, each with its own id.
  ASSERT_EQ(KVSubformCopy(db_, sub_id, db_, "Header Copy", &copied), KV_OK);
  EXPECT_EQ(KVSubformLocateByName(db_, "Header Copy"), copied);
}

// Follows one index handle through a view with categories and responses. Each move starts where
// the last one ended, so the order of the checks below is part of the test.
TEST_F(KvApiTest, CategorizedViewNavigatesByPositionSiblingParentAndLast) {
  KVHANDLE ix = OpenView("by Category");
  uint32_t count = 0;
  ASSERT_EQ(KVIndexGetCount(ix, &count), KV_OK);
  // Counts top-level entries only: three categories, although the walk below visits 13 rows.
  EXPECT_EQ(count, 3u);  // News, Sports, Weather
  // A walk from the top in view order.
  std::vector<std::string> walk;
  for (std::string s = Nav(ix, 0, 0); s != "fail"; s = Nav(ix, 0, 0)) walk.push_back(s);
  EXPECT_EQ(walk, (std::vector<std::string>{"1 cat0", "1.1 doc0", "1.1.1 doc1", "1.1.1.1 doc2", "1.1.2 doc1",
                                            "1.2 doc0", "2 cat0", "2.1 doc0", "2.1.1 doc1", "2.1.1.1 doc2",
                                            "2.1.2 doc1", "3 cat0", "3.1 doc0"}));
  ASSERT_EQ(KVIndexSetViewPosition(ix, "1"), KV_OK);
  EXPECT_EQ(Cell(ix, 1), "News");
  // A category row fills only its category column, so the other cells are empty, not failures.
  EXPECT_EQ(Cell(ix, 2), "");
  ASSERT_EQ(KVIndexSetViewPosition(ix, "1.2"), KV_OK);
  EXPECT_EQ(Cell(ix, 2), "Bravo");
  ASSERT_EQ(KVIndexSetViewPosition(ix, "2.1.2"), KV_OK);
  EXPECT_EQ(Cell(ix, 3), "Second reply");
  // A well-formed position without an entry and a text that is no position at all give the same
  // status.
  EXPECT_EQ(KVIndexSetViewPosition(ix, "2.3"), KV_ERR_POSITION);
  EXPECT_EQ(KVIndexSetViewPosition(ix, "x"), KV_ERR_POSITION);

  ASSERT_EQ(KVIndexSetViewPosition(ix, "1.1.1"), KV_OK);
  EXPECT_EQ(Nav(ix, KV_NAV_SIBLING, 0), "1.1.2 doc1");
  // A failed move leaves the position alone. The index is still at 1.1.2, as the step back to
  // 1.1.1 on the next line shows.
  EXPECT_EQ(Nav(ix, KV_NAV_SIBLING, 0), "fail");
  EXPECT_EQ(Nav(ix, KV_NAV_SIBLING, KV_NAV_BACK), "1.1.1 doc1");
  EXPECT_EQ(Nav(ix, KV_NAV_PARENT, 0), "1.1 doc0");
  EXPECT_EQ(Nav(ix, KV_NAV_CHILD, KV_NAV_PEEK), "1.1 doc1");  // the child's level; the position stays
  EXPECT_EQ(Nav(ix, KV_NAV_CHILD, 0), "1.1.1 doc1");
  EXPECT_EQ(Nav(ix, KV_NAV_LAST, 0), "3.1 doc0");
  // At the last entry there is nothing further, and the failure again keeps the place, so one step
  // back goes from 3.1 to its category.
  EXPECT_EQ(Nav(ix, KV_NAV_NEXT, 0), "fail");
  EXPECT_EQ(Nav(ix, KV_NAV_NEXT, KV_NAV_BACK), "3 cat0");
  EXPECT_EQ(Nav(ix, KV_NAV_POSITION, KV_NAV_BACK), "1 cat0");
  // This call takes a plain top-level number, here 1 to 3, in contrast to the dotted text of
  // KVIndexSetViewPosition.
  ASSERT_EQ(KVIndexSetPosition(ix, 3), KV_OK);
  EXPECT_EQ(Nav(ix, KV_NAV_CURRENT, 0), "3 cat0");
  EXPECT_EQ(KVIndexSetPosition(ix, 4), KV_ERR_POSITION);

  // The last entry found the way the view pages look for it: probing the
  // children of each level until a number has no entry.
  ASSERT_EQ(KVIndexSetPosition(ix, count), KV_OK);
  std::string p = std::to_string(count);
  // Goes down one level per round. From "3", child 1 exists and child 2 does not, so b ends at 2
  // and p becomes "3.1". There child 1 is already missing, b stays 1 and the loop ends.
  for (;;) {
    uint32_t b = 1;
    while (KVIndexSetViewPosition(ix, (p + "." + std::to_string(b)).c_str()) == KV_OK) ++b;
    if (b == 1) break;
    // The counter stopped at the first number without an entry, so the last child is one less.
    p += "." + std::to_string(b - 1);
  }
  EXPECT_EQ(p, "3.1");

  KVCOLUMNREC col;
  uint32_t columns = 0, number = 0;
  ASSERT_EQ(KVColumnGetCount(ix, &columns), KV_OK);
  EXPECT_EQ(columns, 3u);
  ASSERT_EQ(KVColumnList(ix, 2, &number, 0, &col), KV_OK);
  EXPECT_EQ(col.attributes & KV_COL_CATEGORY, static_cast<uint32_t>(KV_COL_CATEGORY));
  // The division comes first and drops any remainder, so every width from 80 to 87 reads as 20.
  EXPECT_EQ(col.width / 8 * 2, 20u);  // how the view pages read a width
  EXPECT_STREQ(col.title, "Category");
  ASSERT_EQ(KVColumnList(ix, 4, &number, 0, &col), KV_OK);
  ASSERT_EQ(KVColumnList(ix, 4, &number, 0, &col), KV_OK);
  // The view has three columns: one call started the list, two moved on, and the fourth finds the
  // end.
  EXPECT_EQ(KVColumnList(ix, 4, &number, 0, &col), KV_ERR_NO_MORE_ENTRIES);
  KVIndexClose(ix);
}

// Checks searching by key, cells computed by column formulas, sorting in both directions and what
// a refresh does to the position.
TEST_F(KvApiTest, KeySearchCellsAndRefresh) {
  KVHANDLE ix = OpenView("Web Element Replicas by Key");
  std::vector<std::string> keys;
  uint32_t note = 0, level = 0;
  while (KVIndexNavigate(ix, 0, 0, &note, &level) == KV_OK) keys.push_back(Cell(ix, 1));
  EXPECT_EQ(keys, (std::vector<std::string>{"www.a.org/", "www.b.org/", "www.c.org/"}));
  // Lists the sorted columns, not the keys in them: column 1 is sorted and named by its item.
  KVKEY list_key{};
  ASSERT_EQ(KVIndexListKey(ix, 2, &list_key), KV_OK);
  EXPECT_EQ(list_key.column, 1u);
  EXPECT_STREQ(list_key.text, "KeyURLC");

  struct Case {
    uint32_t type;
    const char* key;
    const char* cell;  // null: not found
  } const cases[] = {
      {KV_TYPE_TEXT, "www.b.org/", "www.b.org/"},
      {KV_TYPE_TEXT, "WWW.C.ORG/", "www.c.org/"},
      {KV_TYPE_TEXT, "www.b", nullptr},
      {KV_TYPE_TEXT_PREFIX, "www.b", "www.b.org/"},
      {KV_TYPE_TEXT_PREFIX, "www.", "www.a.org/"},
      {KV_TYPE_TEXT_PREFIX, "zzz", nullptr},
  };
  for (const Case& c : cases) {
    KVKEY key{};
    key.type = c.type;
    key.value = c.key;
    uint32_t count = 0;
    // A successful search also moves the index to the first hit, which is what lets Cell read the
    // found row.
    KVSTATUS st = KVIndexKeySearch(ix, 1, &key, &note, &count);
    if (!c.cell) {
      EXPECT_EQ(st, KV_ERR_KEY_NOT_FOUND) << c.key;
      continue;
    }
    ASSERT_EQ(st, KV_OK) << c.key;
    EXPECT_EQ(Cell(ix, 1), c.cell) << c.key;
    ASSERT_EQ(KVIndexNavigate(ix, 6, 0, &note, &level), KV_OK);
  }
  // Column formulas run on each document.
  KVHANDLE upper = OpenView("Cascade\\Inner");
  std::vector<std::string> cells;
  while (KVIndexNavigate(upper, 0, 0, &note, &level) == KV_OK) cells.push_back(Cell(upper, 1));
  // Sorted here so that the result does not depend on the row order of this view. Of the seven
  // rows, three have an empty cell.
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells,
            (std::vector<std::string>{"", "", "", "ALPHA", "BRAVO", "CHARLIE", "NOT IN THE KEY VIEW"}));
  KVIndexClose(upper);
  // A descending number column, then an ascending text column.
  KVHANDLE by_count = OpenView("(By Count)");
  cells.clear();
  while (KVIndexNavigate(by_count, 0, 0, &note, &level) == KV_OK)
    cells.push_back(Cell(by_count, 1) + " " + Cell(by_count, 2));
  EXPECT_EQ(cells, (std::vector<std::string>{"3 Charlie", "2 Bravo", "1 Alpha"}));
  // The key holds only a pointer to its value. For a number it must point to a double that lives
  // until the search is done.
  double three = 3;
  KVKEY number_key{};
  number_key.type = KV_TYPE_NUMBER;
  number_key.value = &three;
  uint32_t hits = 0;
  ASSERT_EQ(KVIndexKeySearch(by_count, 1, &number_key, &note, &hits), KV_OK);
  EXPECT_EQ(Cell(by_count, 2), "Charlie");
  KVIndexClose(by_count);
  // A 4-character cell read, as the icon columns are read.
  ASSERT_EQ(KVIndexSetViewPosition(ix, "1"), KV_OK);
  char cell[8];
  uint32_t type = 0, len = 4;
  ASSERT_EQ(KVViewcellFetch(ix, 1, &type, &len, cell), KV_OK);
  EXPECT_STREQ(cell, "www.");
  EXPECT_EQ(type, static_cast<uint32_t>(KV_TYPE_TEXT));
  EXPECT_EQ(KVViewcellFetch(ix, 9, &type, &len, cell), KV_ERR_COLUMN);

  // A new document shows after a refresh, and the position is kept.
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(db_, KVFormLocateByName(db_, "Web Element Replica"), &doc), KV_OK);
  // With length 0 a text is taken up to its terminator. The value is stored only when the document
  // is closed with KV_DOC_SAVE below.
  ASSERT_EQ(KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, "www.aa.org/", 0), KV_OK);
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  ASSERT_EQ(KVIndexSetViewPosition(ix, "3"), KV_OK);
  uint32_t count = 0;
  ASSERT_EQ(KVIndexRefresh(ix), KV_OK);
  ASSERT_EQ(KVIndexGetCount(ix, &count), KV_OK);
  EXPECT_EQ(count, 4u);
  char pos[KV_MAX_POSITION];
  ASSERT_EQ(KVIndexGetViewPosition(ix, sizeof pos, pos), KV_OK);
  EXPECT_STREQ(pos, "3");
  EXPECT_EQ(Cell(ix, 1), "www.b.org/");
  KVIndexClose(ix);
}

// Shows that an open handle keeps reading its old state until its own refresh, and that the
// refreshed state equals that of a newly opened view.
TEST_F(KvApiTest, RefreshReadsChangesAsAFreshBuildWould) {
  KVHANDLE kept = OpenView("by Category");
  auto walk = [&](KVHANDLE ix) {
    std::vector<std::string> out;
    // Position "0" lies before the first entry, so the same handle can be walked from the top
    // again and again.
    KVIndexSetViewPosition(ix, "0");
    for (std::string s = Nav(ix, 0, 0); s != "fail"; s = Nav(ix, 0, 0))
      out.push_back(s + " " + Cell(ix, 1) + Cell(ix, 2) + Cell(ix, 3));
    return out;
  };
  std::vector<std::string> before = walk(kept);
  // A category changes, a response is added, a document goes.
  uint32_t bravo = FindKey("Web Element Replicas by Key", "www.b.org/");
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentOpen(db_, bravo, 0, &doc), KV_OK);
  ASSERT_EQ(KVItemPut(doc, "Categories", 0, 0, KV_TYPE_TEXT, "Weather", 0), KV_OK);
  KVUNID unid;
  // The id is read before the close, because the handle cannot be used afterwards. The reply below
  // needs it to name its parent.
  KVDocumentGetProperty(doc, KV_DOCPROP_UNID, &unid);
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  ASSERT_EQ(KVDocumentCreate(db_, KVFormLocateByName(db_, "Reply"), &doc), KV_OK);
  KVItemPut(doc, "Subject", 0, 0, KV_TYPE_TEXT, "On Bravo", 0);
  KVDocumentSetProperty(doc, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&unid));
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  ASSERT_EQ(KVDocumentDelete(db_, FindKey("Web Element Replicas by Key", "www.c.org/"), 0), KV_OK);
  EXPECT_EQ(walk(kept), before);             // nothing moves before the refresh
  KVHANDLE fresh = OpenView("by Category");  // brings the kept index up to date
  EXPECT_EQ(walk(kept), before);             // which other handles see only on their refresh
  ASSERT_EQ(KVIndexRefresh(kept), KV_OK);
  std::vector<std::string> after = walk(kept);
  EXPECT_EQ(after, walk(fresh));
  // The document that had the last category to itself is deleted and Bravo has moved there, so
  // Bravo is 3.1 and its new response 3.1.1. A response fills only the third column, which leaves
  // just the subject in the row.
  EXPECT_EQ(after.back(), "3.1.1 doc1 On Bravo");
  KVIndexClose(fresh);
  KVIndexClose(kept);
}

// A job runner writes documents from another process while the server
// keeps the view open: its refresh lists them, walked and counted alike.
TEST_F(KvApiTest, RefreshReadsDocumentsAnotherProcessWrote) {
  KVHANDLE kept = OpenView("Web Element Replicas by Key");
  auto walk = [&](KVHANDLE ix) {
    std::vector<std::string> out;
    KVIndexSetViewPosition(ix, "0");
    for (std::string s = Nav(ix, 0, 0); s != "fail"; s = Nav(ix, 0, 0)) out.push_back(Cell(ix, 1));
    return out;
  };
  const std::vector<std::string> before = walk(kept);
  // Empties the output buffers before the fork; otherwise the child would inherit pending text and
  // could write it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Drops the state inherited from the parent and starts anew, so that the child works as a
    // separate program would, with its own handle on the same file.
    KVTerm(1);
    int code = KVInit(KV_VERSION, 0, 0, 0) == KV_OK ? 0 : 1;
    KVHANDLE db = 0;
    if (code == 0 && KVDatabaseOpen("Local", "repo.sto", 0, &db) != KV_OK) code = 2;
    // The child reports through its exit code instead of assertions, whose results would stay in
    // its own memory: 1 means no start, 2 no database, 3 a failed write. The first error ends the
    // loop.
    for (int i = 0; code == 0 && i < 5; ++i) {
      KVHANDLE doc = 0;
      const std::string key = "www.other" + std::to_string(i) + ".org/";
      if (KVDocumentCreate(db, KVFormLocateByName(db, "Web Element Replica"), &doc) != KV_OK ||
          KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, key.c_str(), 0) != KV_OK ||
          KVDocumentClose(doc, KV_DOC_SAVE) != KV_OK) {
        code = 3;
      }
    }
    if (db != 0) KVDatabaseClose(db, 0);
    KVTerm(1);
    // Leaves at once, without exit handlers or static destructors, so the child does not run on
    // into the parent's remaining tests.
    _exit(code);
  }
  int status = 0;
  // The refresh may come only after the child has finished, or it could read some of the five
  // documents and not the others.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the process ended by itself, so this is checked before it
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(KVIndexRefresh(kept), KV_OK) << Error();
  const std::vector<std::string> after = walk(kept);
  EXPECT_EQ(after.size(), before.size() + 5);
  uint32_t count = 0;
  ASSERT_EQ(KVIndexGetCount(kept, &count), KV_OK);
  // This view has no categories or responses, so each row is a top-level entry and the count must
  // match the walk.
  EXPECT_EQ(count, after.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(std::find(after.begin(), after.end(), "www.other" + std::to_string(i) + ".org/"), after.end())
        << i;
  }
  KVIndexClose(kept);
}

// Views kept between opens are brought up to date from the changed
// documents only; after every round of changes they must read exactly as an
// index built from nothing.
TEST_F(KvApiTest, KeptViewsReadAsAFreshBuildAfterEveryRoundOfChanges) {
  // The cells are separated by a bar so that a text that slips into a neighbouring column makes a
  // different row.
  auto walk = [&](KVHANDLE ix) {
    std::vector<std::string> out;
    KVIndexSetViewPosition(ix, "0");
    for (std::string s = Nav(ix, 0, 0); s != "fail"; s = Nav(ix, 0, 0))
      out.push_back(s + " " + Cell(ix, 1) + "|" + Cell(ix, 2) + "|" + Cell(ix, 3));
    return out;
  };
  // Three kinds of layout: categories with responses, a descending number column, and a plain
  // sorted text column.
  const char* const views[] = {"by Category", "(By Count)", "Web Element Replicas by Key"};
  // Key searches of the first sorted column, exact and by prefix, in any case:
  // what each finds first and how many it counts.
  auto searches = [&](KVHANDLE ix) {
    // Only records the status, the count and the place, without judging them. Many of these
    // searches find nothing, and a text key also meets a number column; what counts is that each
    // source gives the same answer.
    std::vector<std::string> out;
    const char* const keys[] = {"www.k3.org/", "WWW.K5.ORG/", "www.k", "www.k8", "news", "Sport", "t1", "zz"};
    for (const char* text : keys) {
      for (uint32_t type : {uint32_t{KV_TYPE_TEXT}, uint32_t{KV_TYPE_TEXT_PREFIX}}) {
        KVKEY key{};
        key.type = type;
        key.value = text;
        uint32_t note = 0, count = 0;
        const KVSTATUS st = KVIndexKeySearch(ix, 1, &key, &note, &count);
        // Stays empty when nothing is found, so that a failed search does not add the position
        // left by an earlier one.
        char pos[KV_MAX_POSITION] = "";
        if (st == KV_OK) KVIndexGetViewPosition(ix, sizeof pos, pos);
        out.push_back(std::string(text) + " " + std::to_string(st) + " " + std::to_string(count) + " " + pos);
      }
    }
    return out;
  };
  // Every view as it reads from its index kept in this process, as another
  // process reads it (from the saved index), or built from nothing; the
  // fresh builds are kept for the next round.
  enum Source { kKept, kSaved, kFresh };
  auto walk_all = [&](Source source) {
    if (source != kKept) {
      KVDatabaseClose(db_, 0);
      KVTerm(1);  // forgets every index kept in this process
      // The saved indexes are removed after the API has ended and before it starts again, so the
      // next open finds neither a copy in memory nor one on disk.
      if (source == kFresh) {
        for (const auto& f : std::filesystem::directory_iterator(dir_)) {
          if (f.path().string().ends_with("-view")) std::filesystem::remove(f.path());
        }
      }
      EXPECT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
      // Every handle taken before the restart is gone, so db_ is replaced. Note ids such as form
      // and reply below belong to the file and stay usable.
      EXPECT_EQ(KVDatabaseOpen("Local", "repo.sto", 128, &db_), KV_OK);
    }
    std::vector<std::vector<std::string>> out;
    for (const char* view : views) {
      // Adds two lists per view, the walk and then the searches; the comparison at the end relies
      // on this when it divides the index by 2.
      KVHANDLE ix = OpenView(view);
      out.push_back(walk(ix));
      out.push_back(searches(ix));
      KVIndexClose(ix);
    }
    return out;
  };
  walk_all(kFresh);
  const uint32_t form = KVFormLocateByName(db_, "Web Element Replica");
  const uint32_t reply = KVFormLocateByName(db_, "Reply");
  // A fixed start value gives the same changes in every run, so a failure can be repeated. The
  // result is taken from the upper bits, because the low bits of such a generator repeat after
  // short cycles.
  uint32_t seed = 17;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<uint32_t> notes;
  // One size per round, so the loop limit of 11 must change along with this list. The sizes run
  // from a single change to 90 at once.
  const int sizes[] = {12, 1, 2, 3, 5, 8, 13, 40, 90, 3, 30};
  for (int round = 0; round < 11; ++round) {
    // Main documents only at first (spliced into the kept index), then
    // responses too (laid out again).
    const bool replies = round >= 9;
    for (int c = 0; c < sizes[round]; ++c) {
      // Chooses the step: 0 creates a main document, 1 a response, 2 changes and 3 deletes. The
      // list of notes is filled only at the end of a round, so the 12 steps of the first round all
      // create.
      uint32_t what = notes.empty() ? 0 : next(4);
      // Before round 9 a response becomes a main document instead, which makes about half of those
      // steps new documents.
      if (what == 1 && !replies) what = 0;
      KVHANDLE doc = 0;
      if (what <= 1) {
        ASSERT_EQ(KVDocumentCreate(db_, what == 1 ? reply : form, &doc), KV_OK);
        if (what == 1) {
          KVHANDLE parent;
          // The parent is drawn from the main documents known at the start of the round, less
          // those deleted since. It is opened only to read its id and is closed without saving.
          ASSERT_EQ(KVDocumentOpen(db_, notes[next(static_cast<uint32_t>(notes.size()))], 0, &parent), KV_OK);
          KVUNID unid;
          KVDocumentGetProperty(parent, KV_DOCPROP_UNID, &unid);
          KVDocumentClose(parent, KV_DOC_DISCARD);
          KVDocumentSetProperty(doc, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&unid));
          KVItemPut(doc, "Subject", 0, 0, KV_TYPE_TEXT, ("re " + std::to_string(next(5))).c_str(), 0);
        }
      } else {
        uint32_t at = next(static_cast<uint32_t>(notes.size()));
        if (what == 3) {
          KVDocumentDelete(db_, notes[at], 0);
          // Taken out of the list at once, so that a later step in this round does not choose a
          // deleted document. Nothing is left to edit, so the step ends here.
          notes.erase(notes.begin() + at);
          continue;
        }
        if (KVDocumentOpen(db_, notes[at], 0, &doc) != KV_OK) continue;
      }
      // About half of the steps leave key and count alone. A new main document then has no key and
      // the form's default count of 5, which lies outside the 0 to 3 drawn here.
      if (next(2)) {
        // Nine numbers in two spellings make many keys that are equal except for case, so the
        // order among equal keys is tested too.
        std::string key = (next(2) ? "www.k" : "WWW.K") + std::to_string(next(9)) + ".org/";
        double count = next(4);
        KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, key.c_str(), 0);
        KVItemPut(doc, "Count", 0, sizeof count, KV_TYPE_NUMBER, &count, 0);
      }
      // Titles repeat and categories hold one, two or no values.
      std::string title = "T" + std::to_string(next(7));
      const char lists[][12] = {"Sport", "News\0Sport", "", "news", "Weather"};
      uint32_t list = next(5);
      // Entry 1 holds two values with a zero byte between them. strlen would stop after "News" at
      // 4, so its length is given as 4 + 1 + 5 = 10.
      size_t len = list == 1 ? 10 : std::strlen(lists[list]);
      KVItemPut(doc, "Title", 0, 0, KV_TYPE_TEXT, title.c_str(), 0);
      KVItemPut(doc, "Categories", 0, static_cast<uint32_t>(len), KV_TYPE_TEXT_LIST, lists[list], 0);
      ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
      // Searching a kept view between saves makes its key order, which the
      // next refresh carries over instead of sorting again.
      if (next(3) == 0) {
        KVHANDLE ix = OpenView(views[next(3)]);
        searches(ix);
        KVIndexClose(ix);
      }
    }
    // The new documents of this round are found through a search.
    KVHANDLE all;
    ASSERT_EQ(KVIndexOpen(db_, &all), KV_OK);
    // Selects main documents only, so responses are not changed or deleted directly. From the
    // second round on, the documents of the fixture take part too.
    ASSERT_EQ(KVIndexSearch(all, "SELECT Form = \"Web Element Replica\"", 0, 0), KV_OK);
    notes.clear();
    for (uint32_t note = 0, level = 0; KVIndexNavigate(all, 0, 0, &note, &level) == KV_OK;)
      notes.push_back(note);
    KVIndexClose(all);

    // The order is essential. The kept indexes must be read first, since the other two walks
    // restart the API and lose them, and the saved ones before the fresh build, which deletes
    // their files.
    auto kept = walk_all(kKept);
    auto saved = walk_all(kSaved);
    auto fresh = walk_all(kFresh);
    for (size_t v = 0; v < kept.size(); ++v) {
      // Two lists belong to each view, so v = 3 is the searches of views[1], "(By Count)".
      EXPECT_EQ(kept[v], fresh[v]) << views[v / 2] << " after round " << round;
      EXPECT_EQ(saved[v], fresh[v]) << views[v / 2] << " from the saved index after round " << round;
    }
  }
}

// Threads with their own database handles share one kept index while
// documents change: each reads a whole, consistent view.
TEST_F(KvApiTest, ThreadsShareAKeptViewWhileDocumentsChange) {
  const uint32_t form = KVFormLocateByName(db_, "Web Element Replica");
  std::atomic<bool> writing{true};
  // The readers only count their errors here, and the total is checked once all of them have
  // ended.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // The lambda uses the test's local variables by reference, so the threads must be joined
    // before the function returns, on every path.
    readers.emplace_back([&] {
      KVHANDLE db = 0;
      if (KVDatabaseOpen("Local", "repo.sto", 128, &db) != KV_OK) {
        ++bad;
        return;
      }
      uint32_t view = KVViewLocateByName(db, "Web Element Replicas by Key");
      // Reads at least 30 times and in any case until the writer is done. The view is opened anew
      // each round, so later rounds can see later documents.
      for (int round = 0; round < 30 || writing; ++round) {
        KVHANDLE ix = 0;
        if (KVIndexOpen(db, &ix) != KV_OK || KVIndexOpenView(ix, 0, view, 0) != KV_OK) {
          ++bad;
          break;
        }
        // Keys come sorted and every row has its cells.
        std::string last;
        uint32_t note = 0, level = 0, rows = 0, count = 0;
        char cell[256];
        while (KVIndexNavigate(ix, 0, 0, &note, &level) == KV_OK) {
          uint32_t type = 0, len = 0;
          // Equal neighbours are allowed, a smaller key after a larger one is not. The keys are
          // all lower case, so plain string comparison agrees with the order of the view.
          if (KVViewcellFetch(ix, 1, &type, &len, cell) != KV_OK || std::string(cell) < last) ++bad;
          last = cell;
          ++rows;
        }
        // The rows were counted during the walk, the total is asked for afterwards. They agree
        // only if a document saved in between does not change what this handle sees.
        if (KVIndexGetCount(ix, &count) != KV_OK || count != rows) ++bad;
        KVIndexClose(ix);
      }
      KVDatabaseClose(db, 0);
    });
  }
  for (int i = 0; i < 60; ++i) {
    KVHANDLE doc;
    if (KVDocumentCreate(db_, form, &doc) != KV_OK) {
      // Records the failure and breaks instead of using ASSERT, which would return at once and
      // destroy threads that are still running, ending the whole program.
      ADD_FAILURE() << "no document " << i;
      break;
    }
    // 61 is prime and does not divide 7919, so the 60 keys all differ and come in scattered order:
    // 0, 50, 39, 28 and so on. New rows therefore land all over the view and not just at its end.
    std::string key = "www.t" + std::to_string(i * 7919 % 61) + ".org/";
    KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, key.c_str(), 0);
    EXPECT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  }
  // Must come before the joins, because the readers run on for as long as this flag is set.
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// A saved index that is damaged, cut short or of another database costs a
// build, never a wrong view.
TEST_F(KvApiTest, DamagedSavedIndexesAreBuiltAgain) {
  auto walk = [&] {
    KVHANDLE ix = OpenView("by Category");
    std::vector<std::string> out;
    for (std::string s = Nav(ix, 0, 0); s != "fail"; s = Nav(ix, 0, 0))
      out.push_back(s + " " + Cell(ix, 1) + Cell(ix, 2));
    KVIndexClose(ix);
    return out;
  };
  // Forgets the indexes in memory, so that the next walk has to turn to the file on disk. An
  // ASSERT that fails in here leaves only this lambda, not the test.
  auto restart = [&] {
    KVDatabaseClose(db_, 0);
    KVTerm(1);
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    ASSERT_EQ(KVDatabaseOpen("Local", "repo.sto", 128, &db_), KV_OK);
  };
  // This walk opens the view before its saved file is looked for, and its result is the yardstick
  // for all the damaged ones.
  const std::vector<std::string> expected = walk();
  std::string saved;
  for (const auto& f : std::filesystem::directory_iterator(dir_)) {
    if (f.path().string().ends_with("-view")) saved = f.path().string();
  }
  ASSERT_FALSE(saved.empty());
  std::string whole;
  {
    std::ifstream in(saved, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    whole = text.str();
  }
  uint32_t seed = 5;
  for (int damage = 0; damage < 40; ++damage) {
    // Every round starts from the intact bytes, so damage does not pile up. Odd rounds cut the
    // file and even ones alter up to three bytes.
    std::string bad = whole;
    seed = seed * 1103515245u + 12345u;
    if (damage % 2) {
      // The new size is a remainder of the old one and so is smaller, possibly 0, which covers the
      // empty file as well.
      bad.resize(seed % bad.size());  // cut short
    } else {
      for (int i = 0; i < 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The mask runs from 1 to 255 and is not 0, so each hit changes the byte it falls on.
        bad[seed % bad.size()] ^= static_cast<char>(1 + seed % 255);
      }
    }
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the restart.
    std::ofstream(saved, std::ios::binary | std::ios::trunc) << bad;
    restart();
    ASSERT_EQ(walk(), expected) << damage;
  }
  // The intact file is put back last, to check that an undamaged index gives the same rows.
  std::ofstream(saved, std::ios::binary | std::ios::trunc) << whole;
  restart();
  EXPECT_EQ(walk(), expected);
}

TEST_F(KvApiTest, SearchesAndDeletingHierarchies) {
  KVHANDLE ix;
  ASSERT_EQ(KVIndexOpen(db_, &ix), KV_OK);
  // An index without a view or a search has nothing to walk, and this is reported even with null
  // result pointers.
  EXPECT_EQ(KVIndexNavigate(ix, 0, 0, nullptr, nullptr), KV_ERR_NO_VIEW);
  EXPECT_EQ(KVIndexSearch(ix, "SELECT @Nonsense", 0, 0), KV_ERR_FORMULA);
  EXPECT_NE(Error().find("unknown function"), std::string::npos) << Error();
  ASSERT_EQ(KVIndexSearch(ix, "SELECT Form = \"Reply\"", 0, 0), KV_OK);
  uint32_t count = 0;
  ASSERT_EQ(KVIndexGetCount(ix, &count), KV_OK);
  EXPECT_EQ(count, 3u);
  int32_t ft = -1;
  ASSERT_EQ(KVIndexGetProperty(ix, KV_IXPROP_FT_RESULT, &ft), KV_OK);
  EXPECT_EQ(ft, 0);
  // An empty query is accepted although the database has no full-text index; only a real word
  // makes the missing index an error.
  EXPECT_EQ(KVIndexFTSearch(ix, "", 0x10000, 0, 0), KV_OK);
  EXPECT_EQ(KVIndexFTSearch(ix, "alpha", 1, 1, 0), KV_ERR_NO_FT_INDEX);
  // Design notes are found by a search when the class mask asks for them.
  ASSERT_EQ(KVIndexSetProperty(ix, KV_IXPROP_CLASS_MASK, 0x0004), KV_OK);
  ASSERT_EQ(KVIndexSearch(ix, "SELECT @All", 0, 0), KV_OK);
  ASSERT_EQ(KVIndexGetCount(ix, &count), KV_OK);
  EXPECT_EQ(count, 5u);  // three forms, a subform and a navigator
  KVIndexClose(ix);

  // Deleting the hierarchy under Alpha removes it and its three responses.
  KVHANDLE view = OpenView("by Category");
  ASSERT_EQ(KVIndexSetViewPosition(view, "1.1"), KV_OK);
  EXPECT_EQ(Cell(view, 2), "Alpha");
  // Works on the entry the index stands on, hence the check of the cell just before. The rows
  // change only with the refresh that follows.
  ASSERT_EQ(KVIndexDeleteHierarchy(view), KV_OK);
  ASSERT_EQ(KVIndexRefresh(view), KV_OK);
  std::vector<std::string> walk;
  ASSERT_EQ(KVIndexSetViewPosition(view, "0"), KV_OK);
  for (std::string s = Nav(view, 0, 0); s != "fail"; s = Nav(view, 0, 0)) walk.push_back(s);
  // Alpha was the only document in Sports, so that category disappears as well and Weather moves
  // from 3 to 2.
  EXPECT_EQ(walk, (std::vector<std::string>{"1 cat0", "1.1 doc0", "2 cat0", "2.1 doc0"}));
  KVIndexClose(view);
}

// Follows one document from creation through saving, reopening and deletion, and checks how each
// item type is stored and converted.
TEST_F(KvApiTest, DocumentsTakeFormDefaultsAndKeepTypedItems) {
  uint32_t form = KVFormLocateByName(db_, "Web Element Replica");
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(db_, form, &doc), KV_OK);
  // These values exist before anything is put in: creating a document with a form runs the default
  // formulas of its fields.
  EXPECT_EQ(Text(doc, "Title"), "Untitled");
  EXPECT_EQ(Text(doc, "Author"), "CN=Ann Smith/O=Acme");
  EXPECT_EQ(Text(doc, "Count"), "5");
  EXPECT_EQ(Text(doc, "Form"), "Web Element Replica");
  int32_t form_id = 0;
  ASSERT_EQ(KVDocumentGetProperty(doc, KV_DOCPROP_FORM, &form_id), KV_OK);
  EXPECT_EQ(static_cast<uint32_t>(form_id), form);

  double number = 0;
  uint32_t len = 0, type = KV_TYPE_NUMBER;
  ASSERT_EQ(KVItemFetch(doc, "Count", sizeof number, &len, &type, &number), KV_OK);
  EXPECT_EQ(number, 5);
  // The type is both the request and the answer, so it is set again before each fetch. A number
  // can be read as text, but a text is not turned into a number and gives an error.
  type = KV_TYPE_NUMBER;
  EXPECT_EQ(KVItemFetch(doc, "Title", sizeof number, &len, &type, &number), KV_ERR_WRONG_TYPE);
  EXPECT_EQ(KVItemFetch(doc, "Missing", sizeof number, &len, &type, &number), KV_ERR_ITEM_NOT_FOUND);

  KVDATETIME now;
  KVDatetimeGetCurrent(&now);
  ASSERT_EQ(KVItemPut(doc, "PostedDate", 0, 8, KV_TYPE_DATETIME, &now, 0), KV_OK);
  const char list[] = "one\0two\0three";
  // The length covers the zero bytes between the values, 3 + 1 + 3 + 1 + 5 = 13, but not the
  // terminator of the array, hence the - 1.
  ASSERT_EQ(KVItemPut(doc, "Tags", 0, sizeof list - 1, KV_TYPE_TEXT_LIST, list, 0), KV_OK);
  ASSERT_EQ(KVItemAppendTextList(doc, "Tags", "four", 4, 0), KV_OK);
  uint32_t count = 0;
  ASSERT_EQ(KVItemGetLength(doc, "Tags", KV_TYPE_TEXT_LIST, &len, &count), KV_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(Text(doc, "Tags"), "one; two; three; four");
  const char* ptr = nullptr;
  type = KV_TYPE_TEXT;
  ASSERT_EQ(KVItemGetPointer(doc, "Title", 0, &len, &type, &ptr), KV_OK);
  EXPECT_STREQ(ptr, "Untitled");
  EXPECT_EQ(len, 8u);
  // A text fetch into a small buffer is cut and stays terminated.
  char small[4];
  type = KV_TYPE_TEXT;
  // Unlike KVTranslate, this call reports success when it cuts: 4 bytes hold three letters and the
  // terminator.
  ASSERT_EQ(KVItemFetch(doc, "Title", sizeof small, &len, &type, small), KV_OK);
  EXPECT_STREQ(small, "Unt");

  ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
  int32_t id = 0;
  ASSERT_EQ(KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &id), KV_OK);
  EXPECT_GT(id, 0);
  KVUNID unid;
  ASSERT_EQ(KVDocumentGetProperty(doc, KV_DOCPROP_UNID, &unid), KV_OK);
  // The save above has already stored everything, so discarding loses nothing; the lookup by
  // unique id then finds the same note.
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_DISCARD), KV_OK);
  uint32_t found = 0;
  ASSERT_EQ(KVDocumentLocateByUnid(db_, &unid, &found), KV_OK);
  EXPECT_EQ(found, static_cast<uint32_t>(id));

  ASSERT_EQ(KVDocumentOpen(db_, found, 0, &doc), KV_OK);
  std::vector<std::string> items;
  KVITEMREC rec;
  for (uint32_t mode = 2; KVItemList(doc, mode, 0, &rec) == KV_OK; mode = 4) items.push_back(rec.name);
  // KeyURLC, Categories and Body have no default and so made no item. Author has no formula either
  // but is filled with the user name.
  EXPECT_EQ(items, (std::vector<std::string>{"Form", "Title", "Author", "Count", "PostedDate", "Tags"}));
  ASSERT_EQ(KVItemDelete(doc, "Tags"), KV_OK);
  EXPECT_EQ(KVItemDelete(doc, "Tags"), KV_ERR_ITEM_NOT_FOUND);
  KVHANDLE other;
  // Form 0 creates a document without a form, so no default can supply the title and it must come
  // from the copy.
  ASSERT_EQ(KVDocumentCreate(db_, 0, &other), KV_OK);
  ASSERT_EQ(KVItemCopy(other, "Title", doc), KV_OK);
  EXPECT_EQ(Text(other, "Title"), "Untitled");
  KVDocumentClose(other, KV_DOC_DISCARD);
  KVDocumentClose(doc, KV_DOC_DISCARD);

  // Deleted documents are found no more.
  ASSERT_EQ(KVDocumentDelete(db_, found, 0), KV_OK);
  uint32_t again = 0;
  // A deleted document is told apart from one that is unknown, both by its unique id and by its
  // note id.
  EXPECT_EQ(KVDocumentLocateByUnid(db_, &unid, &again), KV_ERR_DOC_DELETED);
  EXPECT_EQ(KVDocumentOpen(db_, found, 0, &doc), KV_ERR_DOC_DELETED);

  uint32_t about = 0;
  ASSERT_EQ(KVDocumentLocateByClass(db_, 2, &about), KV_OK);
  ASSERT_EQ(KVDocumentOpen(db_, about, 0, &doc), KV_OK);
  EXPECT_EQ(Text(doc, "$Body"), "About this database");
  KVDocumentClose(doc, 0);
}

// Saved with its form computed, a value typed as text takes its field's
// type; a text that is not one stays text.
TEST_F(KvApiTest, ComputedSaveGivesTypedTextsTheirFieldsType) {
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(db_, KVFormLocateByName(db_, "Web Element Replica"), &doc), KV_OK);
  const struct {
    const char* text;
    intptr_t compute;
    uint32_t type;
  } cases[] = {
      {"7", 1, KV_TYPE_NUMBER}, {"7", 0, KV_TYPE_TEXT}, {"seven", 1, KV_TYPE_TEXT}, {"", 1, KV_TYPE_TEXT}};
  for (const auto& c : cases) {
    // The text is put in again for each case, because an earlier save may have turned the item
    // into a number.
    ASSERT_EQ(KVItemPut(doc, "Count", 0, 0, KV_TYPE_TEXT, c.text, 0), KV_OK);
    // Set for every case, also to 0, so that the value from the case before does not decide the
    // result.
    ASSERT_EQ(KVDocumentSetProperty(doc, KV_DOCPROP_COMPUTE, c.compute), KV_OK);
    ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t type = 0, len = 0, flags = 0;
    ASSERT_EQ(KVItemGetInfo(doc, "Count", &type, &len, &flags), KV_OK);
    EXPECT_EQ(type, c.type) << c.text << " compute " << c.compute;
  }
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// Takes one document through several services in turn: a response below it, formulas, validation
// and mail. The changes to the parent are discarded at the end.
TEST_F(KvApiTest, ResponsesExecuteValidateAndMail) {
  uint32_t parent_id = FindKey("Web Element Replicas by Key", "www.c.org/");
  ASSERT_NE(parent_id, 0u);
  KVHANDLE parent;
  ASSERT_EQ(KVDocumentOpen(db_, parent_id, 1, &parent), KV_OK);
  KVUNID unid;
  ASSERT_EQ(KVDocumentGetProperty(parent, KV_DOCPROP_UNID, &unid), KV_OK);
  KVHANDLE reply;
  ASSERT_EQ(KVDocumentCreate(db_, KVFormLocateByName(db_, "Reply"), &reply), KV_OK);
  ASSERT_EQ(KVItemPut(reply, "Subject", 0, 0, KV_TYPE_TEXT, "About Charlie", 0), KV_OK);
  ASSERT_EQ(KVDocumentSetProperty(reply, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&unid)), KV_OK);
  int32_t is_response = 0;
  ASSERT_EQ(KVDocumentGetProperty(reply, KV_DOCPROP_IS_RESPONSE, &is_response), KV_OK);
  EXPECT_EQ(is_response, 1);
  ASSERT_EQ(KVDocumentClose(reply, KV_DOC_SAVE), KV_OK);
  KVHANDLE ix = OpenView("by Category");
  // Charlie is the only document in the third category, so it is 3.1 and its first response 3.1.1.
  ASSERT_EQ(KVIndexSetViewPosition(ix, "3.1.1"), KV_OK);
  EXPECT_EQ(Cell(ix, 3), "About Charlie");
  KVIndexClose(ix);

  // Formulas run on the document they are given and leave their result.
  ASSERT_EQ(KVDocumentExecute(parent, "@UpperCase(Title) + \"!\"", 0, 0), KV_OK);
  EXPECT_EQ(Text(parent, KV_EXECUTE_RESULT), "CHARLIE!");
  ASSERT_EQ(KVDocumentExecute(parent, "@IsNewDoc", 0, 0), KV_OK);
  EXPECT_EQ(Text(parent, KV_EXECUTE_RESULT), "0");
  ASSERT_EQ(KVDocumentExecute(parent, "FIELD Seen := \"yes\"; Count * 2", 0, 0), KV_OK);
  EXPECT_EQ(Text(parent, "Seen"), "yes");
  // Charlie's count is 3, so the last expression gives 6. The assignment before it has written its
  // own item and does not replace the result.
  EXPECT_EQ(Text(parent, KV_EXECUTE_RESULT), "6");
  EXPECT_EQ(KVDocumentExecute(parent, "@DbLookup(\"a\")", 0, 0), KV_ERR_FORMULA);
  ASSERT_EQ(KVDocumentExecute(parent, "@Command([FileSave])", 0, 0), KV_OK);

  uint32_t valid = 9;
  char message[256];
  // The call succeeds whether or not the document is valid; the verdict is in valid and the reason
  // in the message. The 9 above shows whether it was written at all.
  ASSERT_EQ(KVDocumentValidate(parent, sizeof message, &valid, message), KV_OK);
  EXPECT_EQ(valid, 1u);
  ASSERT_EQ(KVItemPut(parent, "KeyURLC", 0, 0, KV_TYPE_TEXT, "", 0), KV_OK);
  ASSERT_EQ(KVDocumentValidate(parent, sizeof message, &valid, message), KV_OK);
  EXPECT_EQ(valid, 0u);
  EXPECT_NE(std::string(message).find("KeyURLC"), std::string::npos);

  ASSERT_EQ(KVItemPut(parent, "SendTo", 0, 0, KV_TYPE_TEXT, "bob@example.org", 0), KV_OK);
  ASSERT_EQ(KVItemPut(parent, "Subject", 0, 0, KV_TYPE_TEXT, "Hello", 0), KV_OK);
  // The middle line is a single dot, which would end the message early when written as it stands.
  ASSERT_EQ(KVItemPut(parent, "Body", 0, 0, KV_TYPE_TEXT, "line\n.\nmore", 0), KV_OK);
  ASSERT_EQ(KVMailSend(parent, 0), KV_OK);
  std::ifstream box(Path("mail.box"));
  std::stringstream text;
  text << box.rdbuf();
  EXPECT_NE(text.str().find("To: bob@example.org\nSubject: Hello\n"), std::string::npos);
  // The dot inside the text is doubled, as in SMTP, so the only line with a single dot is the one
  // that closes the message.
  EXPECT_NE(text.str().find("\nline\n..\nmore\n.\n"), std::string::npos) << text.str();
  KVDocumentClose(parent, KV_DOC_DISCARD);
}

TEST_F(KvApiTest, AttachmentsRoundTrip) {
  std::string source = Path("page.html");
  // The zero byte would end a plain C string, so the size is given: 6 + 1 + 4 + 7 = 18. It checks
  // that attachments are copied by length.
  std::ofstream(source, std::ios::binary) << std::string("<html>\0body</html>", 18);
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(db_, 0, &doc), KV_OK);
  ASSERT_EQ(KVAttachmentAttach(doc, source.c_str(), "content.dat", 0, 1), KV_OK);
  // Without a name the attachment takes the file name of its source, without the folder.
  ASSERT_EQ(KVAttachmentAttach(doc, source.c_str(), nullptr, 0, 0), KV_OK);
  ASSERT_EQ(KVAttachmentAttach(doc, source.c_str(), "content.dat", 0, 1), KV_OK);  // replaces
  ASSERT_EQ(KVDocumentSave(doc, 0), KV_OK);
  std::vector<std::string> names;
  KVATTACHREC rec;
  for (uint32_t mode = 2; KVAttachmentList(doc, mode, &rec) == KV_OK; mode = 4)
    names.push_back(std::string(rec.name) + ":" + std::to_string(rec.size));
  // Attaching "content.dat" again removed the old one and added the new one at the end, so it now
  // follows "page.html".
  EXPECT_EQ(names, (std::vector<std::string>{"page.html:18", "content.dat:18"}));
  std::string out = Path("out.dat");
  ASSERT_EQ(KVAttachmentExtract(doc, "CONTENT.DAT", out.c_str()), KV_OK);
  std::ifstream in(out, std::ios::binary);
  // The extra parentheses around the first argument keep the line from being read as a function
  // declaration.
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, std::string("<html>\0body</html>", 18));
  EXPECT_EQ(KVAttachmentExtract(doc, "nothing", out.c_str()), KV_ERR_ATTACHMENT_NOT_FOUND);
  // A missing target folder is an error and is not created.
  EXPECT_EQ(KVAttachmentExtract(doc, "page.html", Path("no/such/dir/x").c_str()), KV_ERR_FILE_IO);
  ASSERT_EQ(KVAttachmentDelete(doc, "page.html"), KV_OK);
  EXPECT_EQ(KVAttachmentDelete(doc, "page.html"), KV_ERR_ATTACHMENT_NOT_FOUND);
  EXPECT_EQ(KVAttachmentAttach(doc, Path("missing").c_str(), nullptr, 0, 0), KV_ERR_FILE_IO);
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// Checks rich text as a sequence of records: how plain text becomes records, how one is read and
// changed, and how a range is copied into another item.
TEST_F(KvApiTest, CompositesWalkAndUpdateRichText) {
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(db_, 0, &doc), KV_OK);
  // Text put into a rich-text item stays rich text.
  KVHANDLE comp;
  // Creates the item as rich text before the plain text is put in. Without this step the item
  // would simply become a text.
  ASSERT_EQ(KVCompositeCreate(doc, "Body", &comp), KV_OK);
  ASSERT_EQ(KVCompositeClose(comp, 0), KV_OK);
  ASSERT_EQ(KVItemPut(doc, "Body", 0, 0, KV_TYPE_TEXT, "first\nsecond", 0), KV_OK);
  uint32_t type = KV_TYPE_RICH_TEXT, len = 0;
  // For rich text the pointer argument receives a composite handle, which must be closed like one
  // from KVCompositeCreate.
  ASSERT_EQ(KVItemGetPointer(doc, "Body", 0, &len, &type, &comp), KV_OK);
  uint32_t count = 0;
  ASSERT_EQ(KVCDRecordGetCount(comp, &count), KV_OK);
  std::vector<uint32_t> kinds;
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t kind = 0;
    ASSERT_EQ(KVCDRecordGetInfo(comp, i, &kind, &len), KV_OK);
    kinds.push_back(kind);
  }
  // One record of kind 2 comes first, then a 3 and a 5 for each line. Counting from 1, "first" is
  // therefore record 3 and "second" record 5.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{2, 3, 5, 3, 5}));
  KVCDREC rec;
  uint32_t kind = 0;
  ASSERT_EQ(KVCDRecordGetPointer(comp, 3, &kind, &rec), KV_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(rec.data), rec.length), "first");
  EXPECT_EQ(rec.font, (1u << 24) | 10u);
  ASSERT_EQ(KVCDRecordGetPointer(comp, 1, &kind, &rec), KV_OK);
  rec.alignment = 0;
  ASSERT_EQ(KVCDRecordUpdate(comp, 1, 2, &rec), KV_OK);
  // A record can be updated only under its own kind; record 1 is of kind 2, so 5 is refused.
  EXPECT_EQ(KVCDRecordUpdate(comp, 1, 5, &rec), KV_ERR_WRONG_TYPE);
  char text[64];
  ASSERT_EQ(KVCompositeListText(comp, 0, 0, 0, sizeof text, text, &len), KV_OK);
  EXPECT_STREQ(text, "first\nsecond");
  KVHANDLE db_of = 0;
  ASSERT_EQ(KVCompositeGetProperty(comp, 4, &db_of), KV_OK);
  EXPECT_EQ(db_of, db_);
  // Both ends are included: records 4 and 5 are the second line, which is all that "Tail" then
  // holds.
  ASSERT_EQ(KVCompositeCopySubset(comp, 4, 5, doc, "Tail", 0), KV_OK);
  ASSERT_EQ(KVCompositeClose(comp, 0), KV_OK);
  EXPECT_EQ(Text(doc, "Tail"), "second");
  const char bad[] = {5, 0, 3, 0, 0, 0};  // a record shorter than its head
  EXPECT_EQ(KVItemPut(doc, "Broken", 0, sizeof bad, KV_TYPE_RICH_TEXT, bad, 0), KV_ERR_BAD_ARGUMENT);
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// Replication of a local replica with a copy on the server "Hub".
class KvReplicationTest : public KvApiTest {
 protected:
  // Copies with the documents, so both sides start out equal and each difference comes from the
  // test itself.
  void SetUp() override {
    KvApiTest::SetUp();
    ASSERT_EQ(KVDatabaseCopy("Local", "repo.sto", "Hub", "repo.sto", nullptr, 0x107, 0x7FFF, 0), KV_OK)
        << Error();
    ASSERT_EQ(KVDatabaseOpen("Hub", "repo.sto", 0, &hub_), KV_OK);
  }
  // Counts the matches through a search on a temporary index. A refused formula also gives 0.
  uint32_t Count(KVHANDLE db, const char* formula) {
    KVHANDLE ix;
    KVIndexOpen(db, &ix);
    uint32_t n = 0;
    if (KVIndexSearch(ix, formula, 0, 0) == KV_OK) KVIndexGetCount(ix, &n);
    KVIndexClose(ix);
    return n;
  }
  // Opens, changes and saves in one go, so each call is exactly one more save of the document. The
  // conflict test relies on that.
  void Put(KVHANDLE db, uint32_t note, const char* item, const char* value) {
    KVHANDLE doc;
    ASSERT_EQ(KVDocumentOpen(db, note, 0, &doc), KV_OK);
    ASSERT_EQ(KVItemPut(doc, item, 0, 0, KV_TYPE_TEXT, value, 0), KV_OK);
    ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  }
  // Note ids may differ between replicas, so the local id is turned into the unique id, which both
  // sides share, and then looked up in db. The result is 0 if the document is not there.
  uint32_t Locate(KVHANDLE db, uint32_t note_in_local) {
    KVHANDLE doc;
    KVDocumentOpen(db_, note_in_local, 0, &doc);
    KVUNID unid;
    KVDocumentGetProperty(doc, KV_DOCPROP_UNID, &unid);
    KVDocumentClose(doc, 0);
    uint32_t id = 0;
    KVDocumentLocateByUnid(db, &unid, &id);
    return id;
  }
  KVHANDLE hub_ = 0;
};

// Changes both replicas in every way at once, then checks what each side received and that a
// second run finds nothing to do.
TEST_F(KvReplicationTest, BothSidesChangedConverge) {
  uint32_t a = FindKey("Web Element Replicas by Key", "www.a.org/");
  uint32_t b = FindKey("Web Element Replicas by Key", "www.b.org/");
  uint32_t hub_a = Locate(hub_, a), hub_b = Locate(hub_, b);
  ASSERT_NE(hub_a, 0u);
  Put(db_, a, "Title", "Alpha local");
  Put(hub_, hub_b, "Title", "Bravo hub");
  // The same document changed on both sides: the one saved more often wins.
  Put(db_, b, "Title", "Bravo local");
  // The second save decides the conflict: Bravo has been saved twice here and once on the hub.
  Put(db_, b, "Title", "Bravo local again");
  KVHANDLE doc;
  ASSERT_EQ(KVDocumentCreate(hub_, 0, &doc), KV_OK);
  KVItemPut(doc, "Form", 0, 0, KV_TYPE_TEXT, "Web Element Replica", 0);
  KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, "www.new.org/", 0);
  std::ofstream(Path("page.txt")) << "stored page";
  ASSERT_EQ(KVAttachmentAttach(doc, Path("page.txt").c_str(), "content.dat", 0, 1), KV_OK);
  KVDocumentClose(doc, KV_DOC_SAVE);
  ASSERT_EQ(KVDocumentDelete(hub_, Locate(hub_, FindKey("Web Element Replicas by Key", "www.c.org/")), 0),
            KV_OK);
  KVDatabaseClose(hub_, 0);
  hub_ = 0;

  KVREPLSTATS stats;
  ASSERT_EQ(KVServerReplicate("Hub", 3, 0, 1, "repo.sto", &stats), KV_OK) << Error();
  EXPECT_EQ(stats.received_added, 1u);
  EXPECT_EQ(stats.received_deleted, 1u);
  EXPECT_EQ(stats.received_updated, 0u);
  EXPECT_EQ(stats.sent_updated, 2u);
  EXPECT_EQ(stats.sent_added, 0u);
  ASSERT_EQ(KVDatabaseOpen("Hub", "repo.sto", 0, &hub_), KV_OK);
  for (KVHANDLE db : {db_, hub_}) {
    EXPECT_EQ(Count(db, "SELECT Title = \"Alpha local\""), 1u);
    EXPECT_EQ(Count(db, "SELECT Title = \"Bravo local again\""), 1u);
    EXPECT_EQ(Count(db, "SELECT KeyURLC = \"www.new.org/\""), 1u);
    EXPECT_EQ(Count(db, "SELECT KeyURLC = \"www.c.org/\""), 0u);
  }
  // The attachment came along with its bytes.
  uint32_t fresh = FindKey("Web Element Replicas by Key", "www.new.org/");
  ASSERT_EQ(KVDocumentOpen(db_, fresh, 0, &doc), KV_OK);
  ASSERT_EQ(KVAttachmentExtract(doc, "content.dat", Path("back.txt").c_str()), KV_OK) << Error();
  KVDocumentClose(doc, 0);
  std::ifstream back(Path("back.txt"));
  std::string line;
  std::getline(back, line);
  EXPECT_EQ(line, "stored page");
  // Nothing is left to do the second time.
  ASSERT_EQ(KVServerReplicate("Hub", 3, 0, 1, "repo.sto", &stats), KV_OK);
  EXPECT_EQ(stats.received_added + stats.received_updated + stats.received_deleted + stats.sent_added +
                stats.sent_updated + stats.sent_deleted,
            0u);
}

// Checks two filters on incoming documents, the formula stored in the receiving database and its
// cut-off time.
TEST_F(KvReplicationTest, ReplicaTakesOnlyWhatItsFormulaAndCutoffAllow) {
  // A replication-formula note as the job writes it, through the core.
  KVHANDLE note;
  ASSERT_EQ(KVDocumentCreate(db_, 0, &note), KV_OK);
  ASSERT_EQ(KVDocumentSetProperty(note, KV_DOCPROP_NOTE_CLASS, 2048), KV_OK);
  uint32_t core_note = KVDocumentGetCairnHandle(note, 0x40000000);
  const char formula[] = "SELECT Form = \"Web Element Replica\" & KeyURLC != \"www.skip.org/\"";
  CairnMemHandle compiled;
  uint16_t compiled_len = 0;
  // The length leaves out the terminator. The core calls return 0 for success, unlike the KV_OK
  // comparisons around them.
  ASSERT_EQ(STOFormulaCompile(formula, sizeof formula - 1, &compiled, &compiled_len, nullptr), 0);
  ASSERT_EQ(STOItemAppend(core_note, 4, "$ReplFormula", 12, 1536, CairnMemLock(compiled), compiled_len), 0);
  // The compiled formula can be read only while it is locked, so it is unlocked and freed after it
  // has been added to the note.
  CairnMemUnlock(compiled);
  CairnMemFree(compiled);
  ASSERT_EQ(KVDocumentClose(note, KV_DOC_SAVE), KV_OK);

  KVHANDLE doc;
  for (const char* key : {"www.skip.org/", "www.take.org/"}) {
    ASSERT_EQ(KVDocumentCreate(hub_, KVFormLocateByName(hub_, "Web Element Replica"), &doc), KV_OK);
    KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, key, 0);
    KVDocumentClose(doc, KV_DOC_SAVE);
  }
  ASSERT_EQ(KVDocumentCreate(hub_, 0, &doc), KV_OK);
  KVItemPut(doc, "Form", 0, 0, KV_TYPE_TEXT, "Memo", 0);
  KVDocumentClose(doc, KV_DOC_SAVE);
  KVDatabaseClose(hub_, 0);
  hub_ = 0;
  KVREPLSTATS stats;
  ASSERT_EQ(KVServerReplicate("Hub", 1, 0, 1, "repo.sto", &stats), KV_OK) << Error();
  EXPECT_EQ(stats.received_added, 1u);
  EXPECT_EQ(stats.skipped, 2u);
  EXPECT_EQ(Count(db_, "SELECT KeyURLC = \"www.take.org/\""), 1u);
  EXPECT_EQ(Count(db_, "SELECT KeyURLC = \"www.skip.org/\""), 0u);

  // A cut-off after every change lets nothing more in.
  ASSERT_EQ(KVDatabaseOpen("Hub", "repo.sto", 0, &hub_), KV_OK);
  ASSERT_EQ(KVDocumentCreate(hub_, KVFormLocateByName(hub_, "Web Element Replica"), &doc), KV_OK);
  KVItemPut(doc, "KeyURLC", 0, 0, KV_TYPE_TEXT, "www.late.org/", 0);
  KVDocumentClose(doc, KV_DOC_SAVE);
  CairnReplicaInfo info;
  uint32_t core_db = KVDatabaseGetCairnHandle(db_, 0x40000000);
  // The whole record is read first and written back with a new cut-off only, so the other replica
  // settings keep their values.
  ASSERT_EQ(STODbReplicaInfoGet(core_db, &info), 0);
  CairnTimeNow(&info.cutoff);
  // Moved on from the present, so that the document saved just before lies ahead of the cut-off
  // and is not taken.
  CairnTimeAdjust(&info.cutoff, 1, 0);
  ASSERT_EQ(STODbReplicaInfoSet(core_db, &info), 0);
  ASSERT_EQ(KVServerReplicate("Hub", 1, 0, 1, "repo.sto", &stats), KV_OK);
  EXPECT_EQ(stats.received_added, 0u);
  EXPECT_EQ(Count(db_, "SELECT KeyURLC = \"www.late.org/\""), 0u);
  // A server cannot replicate a database with itself: "Local" is the side the call works from.
  EXPECT_EQ(KVServerReplicate("Local", 3, 0, 1, "repo.sto", &stats), KV_ERR_BAD_ARGUMENT);
}

}  // namespace
