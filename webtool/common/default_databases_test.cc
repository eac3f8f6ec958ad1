/*
 * Runs create_default_databases against a real data folder and checks both what lies on disk and
 * what the database API reads back. Comparing the whole set of files shows a missing database as
 * well as a left-over temporary file or fixture. The tests cover a first run, the use of the
 * configuration database, a repeated run, and a run that follows a failure and an interrupted
 * start.
 */
#include "webtool/common/default_databases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "webtool/common/webtool_api_testutil.h"

namespace webtool {
namespace {

namespace fs = std::filesystem;

// Tests compare sets of relative paths, so the order in which the folder is walked does not
// matter.
class DefaultDatabasesTest : public ApiTest {
 protected:
  // Every file under the data folder, relative to it.
  std::set<std::string> Files() {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // Names that start with a dot are listed too, so a forgotten ".wxconfig.sto.new" would show
      // up.
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir_).string());
    }
    return files;
  }
  std::set<std::string> Databases(size_t count) {
    std::set<std::string> paths;
    // Follows the order in which the databases are made; `count` must not exceed the size of the
    // set, since first() does not allow it.
    for (const DefaultDatabase& db : default_databases().first(count)) paths.insert(db.path);
    return paths;
  }
  // The data folder's files, leaving out the platform's own settings and log.
  std::set<std::string> DatabaseFiles() {
    std::set<std::string> files = Files();
    // Erasing a name that is not in the set does nothing, so neither file has to exist.
    for (const char* own : {"cairn.ini", "cairn.log"}) files.erase(own);
    return files;
  }
};

TEST_F(DefaultDatabasesTest, AnEmptyDataFolderGetsEveryDatabaseAndTheyOpen) {
  std::string error;
  ASSERT_EQ(create_default_databases(default_databases(), &error), KV_OK) << error;
  EXPECT_EQ(DatabaseFiles(), Databases(5)) << "and nothing else is left";

  // The repository and its template come from the same fixture, wbxrep.json. Their titles differ
  // because only the repository's entry replaces the fixture's title.
  struct Case {
    const char* path;
    std::vector<const char*> forms, views;
    const char* title;
  } const cases[] = {
      {kConfigDatabase,
       {"Configuration", "Schedule", "Server", "Database"},
       {"Servers and Databases", "Schedules by Name"},
       "Pagekeep Configuration"},
      {kRepositoryDatabase,
       {"Web Element Replica"},
       {"Web Element Replicas by Key", "by Category", "by Title", "by Date", "by Type", "by Status"},
       "My Web Page Replicas"},
      {kRepositoryTemplate,
       {"Web Element Replica"},
       {"Web Element Replicas by Key", "by Category"},
       "Web Page Replicas"},
      {kHelpDatabase, {"Pagekeep Navigator: Contents", "Help Topic"}, {"Contents"}, "Pagekeep Help"},
      {kClipboardDatabase, {}, {}, "Pagekeep Clipboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    KVHANDLE db = 0;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", c.path, 0, &db), KV_OK);
    // A lookup that finds nothing gives 0. EXPECT lets the loop go on, so one run reports every
    // missing form and view.
    for (const char* form : c.forms) EXPECT_NE(tr_KVFormLocateByName(db, form), 0u) << form;
    for (const char* view : c.views) EXPECT_NE(tr_KVViewLocateByName(db, view), 0u) << view;
    char title[KV_MAX_PATH];
    ASSERT_EQ(tr_KVDatabaseGetProperty(db, KV_DBPROP_TITLE, title), KV_OK);
    EXPECT_STREQ(title, c.title);
    // CreateOne makes each database from a hidden fixture file named as its template, then sets
    // this property again; here it is read back. The title's buffer is reused.
    ASSERT_EQ(tr_KVDatabaseGetProperty(db, KV_DBPROP_TEMPLATE, title), KV_OK);
    EXPECT_STREQ(title, "") << "no trace of the way in";
    KVDatabaseClose(db, 0);
  }
}

TEST_F(DefaultDatabasesTest, TheConfigurationDatabaseWorksAsThePagesUseIt) {
  std::string error;
  // Only the first entry, the configuration database, is needed here.
  ASSERT_EQ(create_default_databases(default_databases().first(1), &error), KV_OK) << error;
  KVHANDLE db = 0, index = 0;
  ASSERT_EQ(tr_KVDatabaseOpen("Local", kConfigDatabase, 0, &db), KV_OK);

  // The Configuration document, found as start-up finds it.
  ASSERT_EQ(KVIndexOpen(db, &index), KV_OK);
  ASSERT_EQ(tr_KVIndexSearch(index, "Select Form=\"Configuration\"", 0, 0), KV_OK);
  uint32_t note_id = 0, level = 0;
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note_id, &level), KV_OK);
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentOpen(db, note_id, 0, &doc), KV_OK);
  char value[64];
  // Asking for KV_TYPE_TEXT gets the value as text; a type of 0 would ask for the item's own type.
  uint32_t length = 0, type = KV_TYPE_TEXT;
  ASSERT_EQ(tr_KVItemFetch(doc, "LocalPort", sizeof value, &length, &type, value), KV_OK);
  EXPECT_STREQ(value, "8088");
  for (const char* empty : {"HTTPProxy", "ProxyOverrides"}) {
    // The items have to exist though they are empty: a missing one would fail the fetch, not give
    // an empty text.
    ASSERT_EQ(tr_KVItemFetch(doc, empty, sizeof value, &length, &type, value), KV_OK) << empty;
    EXPECT_STREQ(value, "") << empty;
  }
  KVDocumentClose(doc, KV_DOC_DISCARD);
  KVIndexClose(index);

  // A Database document shows under its Server in "Servers and Databases".
  KVHANDLE server = 0, database = 0;
  ASSERT_EQ(KVDocumentCreate(db, tr_KVFormLocateByName(db, "Server"), &server), KV_OK);
  ASSERT_EQ(tr_KVItemPut(server, "ServerName", 0, 0, KV_TYPE_TEXT, "Local", 0), KV_OK);
  ASSERT_EQ(KVDocumentSave(server, KV_DOC_SAVE), KV_OK);
  KVUNID unid{};
  // The child is tied to its parent by this id, so the Server document is made and saved first.
  ASSERT_EQ(KVDocumentGetProperty(server, KV_DOCPROP_UNID, &unid), KV_OK);
  ASSERT_EQ(KVDocumentCreate(db, tr_KVFormLocateByName(db, "Database"), &database), KV_OK);
  ASSERT_EQ(tr_KVItemPut(database, "ServerName", 0, 0, KV_TYPE_TEXT, "Local", 0), KV_OK);
  // E9 is a single byte, "é" in Latin-1 and not valid UTF-8 here. The blank after it also ends the
  // hex escape. The view must give the same byte back below.
  ASSERT_EQ(tr_KVItemPut(database, "DBTitle", 0, 0, KV_TYPE_TEXT, "Caf\xE9 notes", 0), KV_OK);
  ASSERT_EQ(tr_KVItemPut(database, "FileName", 0, 0, KV_TYPE_TEXT, "cafe.sto", 0), KV_OK);
  // The property takes the address of the id as an integer, and is set before the save so that the
  // link is stored with the document.
  ASSERT_EQ(KVDocumentSetProperty(database, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&unid)),
            KV_OK);
  ASSERT_EQ(KVDocumentSave(database, KV_DOC_SAVE), KV_OK);
  // Kept before the documents are closed, to be compared with what the view lists.
  uint32_t server_id = 0, database_id = 0;
  KVDocumentGetProperty(server, KV_DOCPROP_NOTE_ID, &server_id);
  KVDocumentGetProperty(database, KV_DOCPROP_NOTE_ID, &database_id);
  KVDocumentClose(server, 0);
  KVDocumentClose(database, 0);

  // Opened afresh once both documents are saved, so that the view can show them.
  ASSERT_EQ(KVIndexOpen(db, &index), KV_OK);
  ASSERT_EQ(KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, "Servers and Databases"), 1), KV_OK);
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note_id, &level), KV_OK);
  // The Server stands at the top, level 0, and the step to its child must reach the Database
  // document at level 1.
  EXPECT_EQ(note_id, server_id);
  EXPECT_EQ(level, 0u);
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_CHILD, 0, &note_id, &level), KV_OK);
  EXPECT_EQ(note_id, database_id);
  EXPECT_EQ(level, 1u);
  uint32_t cell_type = 0, cell_length = 0;
  // This call is not told the size of `value`, so the title has to fit its 64 bytes.
  ASSERT_EQ(tr_KVViewcellFetch(index, 2, &cell_type, &cell_length, value), KV_OK);
  EXPECT_STREQ(value, "Caf\xE9 notes");
  KVIndexClose(index);
  KVDatabaseClose(db, 0);
}

TEST_F(DefaultDatabasesTest, ASecondRunLeavesTheDatabasesAsTheyAre) {
  std::string error;
  ASSERT_EQ(create_default_databases(default_databases(), &error), KV_OK) << error;
  // Holds one time for each database in the order of the set, which the last loop walks again with
  // `i`.
  std::vector<fs::file_time_type> times;
  for (const DefaultDatabase& db : default_databases())
    times.push_back(fs::last_write_time(dir_ + "/" + db.path));
  // Each path exists by now, so each is skipped; a database made again would carry a new time.
  ASSERT_EQ(create_default_databases(default_databases(), &error), KV_OK) << error;
  size_t i = 0;
  for (const DefaultDatabase& db : default_databases())
    EXPECT_EQ(fs::last_write_time(dir_ + "/" + db.path), times[i++]) << db.path;
}

TEST_F(DefaultDatabasesTest, AFailureLeavesOnlyWholeDatabasesAndTheNextRunCompletesTheSet) {
  // The second database's fixture is rejected: the first stays whole, the
  // second leaves nothing behind, and the error names it.
  const std::vector<DefaultDatabase> broken = {
      default_databases()[0],
      {kHelpDatabase, "wxhelp.json", "{\"forms\": [{\"name\": \"Cut", nullptr},
      default_databases()[3],
  };
  std::string error;
  // The JSON breaks off inside a string, so the second entry cannot be made.
  EXPECT_NE(create_default_databases(broken, &error), KV_OK);
  EXPECT_NE(error.find("wxhelp.sto"), std::string::npos) << error;
  EXPECT_NE(error.find("wxhelp.json"), std::string::npos) << error;
  // The clipboard database, third in the list, is absent as well, because the run stops at the
  // first failure.
  EXPECT_EQ(DatabaseFiles(), std::set<std::string>{kConfigDatabase});

  // A start cut short after making a database but before renaming it.
  fs::create_directories(dir_ + "/Replicas.Web");
  { std::ofstream(dir_ + "/Replicas.Web/.wxwebrs.sto.new") << "half"; }

  // A successful run does not write to `error`, so the old message would otherwise linger and be
  // printed if a later check failed.
  error.clear();
  ASSERT_EQ(create_default_databases(default_databases(), &error), KV_OK) << error;
  // The configuration database is skipped and the other four are made. The planted file bears the
  // very name TemporaryPath gives the repository, so CreateOne removes it before making its own.
  EXPECT_EQ(DatabaseFiles(), Databases(5));
  KVHANDLE db = 0;
  ASSERT_EQ(tr_KVDatabaseOpen("Local", kRepositoryDatabase, 0, &db), KV_OK);
  // Finding the view shows that the repository came from its fixture and not from the planted
  // "half".
  EXPECT_NE(tr_KVViewLocateByName(db, "Web Element Replicas by Key"), 0u);
  KVDatabaseClose(db, 0);
}

}  // namespace
}  // namespace webtool
