/*
 * Tests the database and view cache, the view and form name lists, replica id lookup and the
 * opcode dispatcher against small databases built from JSON text. The fixture builds a ServerState
 * and a ThreadHandle and opens wxconfig.sto, so a test starts with one cached database. Make then
 * writes further databases into the work folder, and the tests open them through
 * database_open_cached and compare the returned entry pointers with those in the shared state.
 * Emptying the cache replaces its entries, so a pointer obtained earlier has to be fetched again
 * before it is used.
 */
#include "webtool/pagekeep/db_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {
namespace {

// Views and folders as the cache and the name lists see them.
constexpr char kViewsFixture[] = R"json({
  "title": "Views",
  "forms": [
    {"name": "Web Element Replica", "fields": [{"name": "Title", "type": "text"}]},
    {"name": "Memo", "fields": [{"name": "Title", "type": "text"}]},
    {"name": "Hidden Form", "listFlags": 1}
  ],
  "views": [
    {"name": "Same", "selection": "SELECT @All", "columns": [
      {"title": "Key", "item": "Title", "width": 10, "category": true, "sort": "ascending"},
      {"title": "Icon", "item": "Title", "width": 4, "icon": true},
      {"title": "Gone", "item": "Title", "width": 6, "hidden": true}]},
    {"name": "($All)", "listFlags": 1, "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 5}]},
    {"name": "Secret", "listFlags": 1, "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 5}]},
    {"name": "$Beta_View", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 5}]}
  ],
  "folders": [
    {"name": "Same", "columns": [{"title": "Only", "item": "Title", "width": 5}]},
    {"name": "Tasks", "columns": [{"title": "T", "item": "Title", "width": 5}]}
  ],
  "documents": [{"form": "Memo", "items": {"Title": "one"}}]
})json";

// It has no "Web Element Replica" form, so opening it changes current_db but not repository_db.
constexpr char kPlainFixture[] = R"({"title": "Plain", "forms": [{"name": "Memo"}]})";

// The test's own thread is the service thread: it runs the cache directly.
class ServiceTest : public WorkFolderTest {
 protected:
  // The base class must run first, because work_ goes into the state here. A failed assertion in
  // SetUp makes GoogleTest skip the test body but still run TearDown.
  void SetUp() override {
    WorkFolderTest::SetUp();
    state_ = new ServerState();
    state_->program_dir = work_;
    state_->service_thread = std::this_thread::get_id();
    handle_ = thread_handle_open("f1", state_);
    ASSERT_NE(database_open_cached("Local", "wxconfig.sto", handle_), nullptr);
  }
  // The order matters: the service loop needs the handle, and the handle refers to the state, so
  // the databases are closed first, then the handle, then the state is deleted.
  void TearDown() override {
    StopService();
    thread_handle_close(handle_);
    delete state_;
    WorkFolderTest::TearDown();
  }
  // What the service thread does at stop: close everything, end the API.
  void StopService() {
    // With stop already set, the loop goes straight to its closing work and returns to the test.
    // Setting it back to 0 afterwards lets a test open databases again.
    state_->stop = 1;
    db_service_loop(handle_);
    state_->stop = 0;
  }
  // The fixture text becomes a real database file at the path. A failed ASSERT in a helper leaves
  // only the helper, so the test goes on and fails again at its next open.
  void Make(const char* path, const std::string& fixture) {
    const webtool::DefaultDatabase one[] = {{path, "test fixture", fixture, nullptr}};
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
  }
  // Gives -1 when no index can be opened. A failed search or count gives 0, the same as an empty
  // database. The index is closed on each path that opened it.
  static int CountDocuments(KVHANDLE db) {
    KVHANDLE index = 0;
    if (KVIndexOpen(db, &index) != KV_OK) return -1;
    uint32_t count = 0;
    if (tr_KVIndexSearch(index, "Select @All", 0, 0) != KV_OK || KVIndexGetCount(index, &count) != KV_OK) {
      count = 0;
    }
    KVIndexClose(index);
    return static_cast<int>(count);
  }

  ServerState* state_ = nullptr;
  ThreadHandle* handle_ = nullptr;
};

TEST_F(ServiceTest, EitherSlashFindsOneEntry) {
  Make("Sub/one.sto", kViewsFixture);
  // Taken after SetUp's open, so the check below counts only what this test adds.
  const size_t cached = state_->db_cache.size();
  DbCacheEntry* back = database_open_cached("Local", "Sub\\one.sto", handle_);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(database_open_cached("Local", "Sub/one.sto", handle_), back);
  EXPECT_EQ(state_->db_cache.size(), cached + 1);
  // The entry was asked for with a backslash, yet its path is stored with a forward slash. That
  // one spelling is what lets both requests meet in the same entry.
  EXPECT_EQ(back->path, "Sub/one.sto");
  EXPECT_EQ(back->title, "Views");
  EXPECT_EQ(state_->current_db.load(), back);
  EXPECT_EQ(state_->repository_db.load(), back);  // it has the replica form
  // A database without the form is current but leaves the repository alone.
  Make("plain.sto", kPlainFixture);
  DbCacheEntry* plain = database_open_cached("Local", "plain.sto", handle_);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(state_->current_db.load(), plain);
  EXPECT_EQ(state_->repository_db.load(), back);
  // A closed handle reopens on the next use.
  close_database_handles(handle_);
  EXPECT_EQ(back->handle, 0u);
  // Closing the handles keeps the entries themselves: the pointer is the same as before and only
  // its handle is filled in again.
  EXPECT_EQ(database_open_cached("Local", "Sub/one.sto", handle_), back);
  EXPECT_NE(back->handle, 0u);
  EXPECT_EQ(database_open_cached("Local", "missing.sto", handle_), nullptr);
  // A path that climbs out of the work folder gives no entry, just like a file that does not
  // exist.
  EXPECT_EQ(database_open_cached("Local", "../outside.sto", handle_), nullptr);
}

TEST_F(ServiceTest, TwelfthDatabaseEmptiesTheCacheButNotTheClipboard) {
  KVHANDLE clipboard = 0;
  ASSERT_EQ(tr_KVDatabaseOpen("Local", "pagekeep.clp", 0, &clipboard), KV_OK);
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentCreate(clipboard, 0, &doc), KV_OK);
  ASSERT_EQ(tr_KVItemPut(doc, "Title", 0, 3, KV_TYPE_TEXT, "one", 0), KV_OK);
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  ASSERT_EQ(CountDocuments(clipboard), 1);
  // The clipboard is opened past the cache, so the test closes its own handle before the cache is
  // filled and emptied.
  KVDatabaseClose(clipboard, 0);

  Make("views.sto", kViewsFixture);
  DbCacheEntry* views = database_open_cached("Local", "views.sto", handle_);
  ASSERT_NE(view_get_cached(views->handle, "Same", handle_), nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    paths.push_back("db" + std::to_string(i) + ".sto");
    Make(paths.back().c_str(), kPlainFixture);
  }
  for (int i = 0; i < 9; ++i) ASSERT_NE(database_open_cached("Local", paths[i].c_str(), handle_), nullptr);
  // One entry from SetUp, one for views.sto and nine plain databases make 11. The next open finds
  // the cache full, drops all of them and leaves just the new entry.
  ASSERT_EQ(state_->db_cache.size(), 11u);
  DbCacheEntry* twelfth = database_open_cached("Local", paths[9].c_str(), handle_);
  ASSERT_NE(twelfth, nullptr);
  ASSERT_EQ(state_->db_cache.size(), 1u);
  EXPECT_EQ(state_->db_cache[0].get(), twelfth);
  // The repository was views.sto, whose entry has gone, and the twelfth database lacks the replica
  // form that would set it again.
  EXPECT_EQ(state_->repository_db.load(), nullptr);

  // The view is loaded again for the database's new entry.
  views = database_open_cached("Local", "views.sto", handle_);
  // The old pointer in this variable went stale when the cache was emptied, so it was fetched
  // anew. The new entry starts without views.
  ASSERT_TRUE(views->views.empty());
  ViewCacheEntry* view = view_get_cached(views->handle, "Same", handle_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->database, views);

  ASSERT_EQ(tr_KVDatabaseOpen("Local", "pagekeep.clp", 0, &clipboard), KV_OK);
  EXPECT_EQ(CountDocuments(clipboard), 1);
  KVDatabaseClose(clipboard, 0);

  // Shut-down empties it.
  StopService();
  // StopService ended the API, so direct calls need their own KVInit and, below, the matching
  // KVTerm.
  ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
  ASSERT_EQ(tr_KVDatabaseOpen("Local", "pagekeep.clp", 0, &clipboard), KV_OK);
  EXPECT_EQ(CountDocuments(clipboard), 0);
  KVDatabaseClose(clipboard, 0);
  KVTerm(1);
  // Opening must work even though the API has just been ended. It also gives TearDown's
  // StopService the same starting state as in the other tests.
  ASSERT_NE(database_open_cached("Local", "wxconfig.sto", handle_), nullptr);
}

TEST_F(ServiceTest, ViewBeatsFolderAndKeepsItsColumns) {
  Make("views.sto", kViewsFixture);
  DbCacheEntry* db = database_open_cached("Local", "views.sto", handle_);
  ASSERT_NE(db, nullptr);
  ViewCacheEntry* view = view_get_cached(db->handle, "Same", handle_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->column_count, 3u);
  // The folder called "Same" has one column and the view has three, so the count shows which was
  // found. The hidden third column keeps its place with width 0: 10, 4, 0.
  EXPECT_EQ(view->column_widths, (std::vector<uint32_t>{10, 4, 0}));
  EXPECT_EQ(view->column_flags, (std::vector<uint8_t>{0, 1, 0}));
  // Column numbers count from 1 here, so 1 is "Key", the column marked as category.
  EXPECT_EQ(view->category_column, 1u);
  // Each title is padded to its column's width: "Key" and seven blanks fill 10, then "Icon" fills
  // 4, and the hidden column adds nothing.
  EXPECT_EQ(view->header, "Key       Icon");
  EXPECT_EQ(view->position, "1");
  EXPECT_NE(view->index, 0u);
  // Asked again, by name or by note id, it is the same entry.
  EXPECT_EQ(view_get_cached(db->handle, "Same", handle_), view);
  EXPECT_EQ(view_get_cached(db->handle, std::to_string(view->view_id).c_str(), handle_), view);
  // A folder is found by name when no view has it.
  ViewCacheEntry* tasks = view_get_cached(db->handle, "Tasks", handle_);
  ASSERT_NE(tasks, nullptr);
  EXPECT_EQ(tasks->column_count, 1u);
  EXPECT_EQ(view_get_cached(db->handle, "Nothing", handle_), nullptr);
  // Text that merely begins with digits is not taken as a note id.
  EXPECT_EQ(view_get_cached(db->handle, "12x", handle_), nullptr);
}

TEST_F(ServiceTest, NameListsWalkInOrder) {
  Make("views.sto", kViewsFixture);
  DbCacheEntry* db = database_open_cached("Local", "views.sto", handle_);
  ASSERT_NE(db, nullptr);
  // One call and its expected result. The walk remembers its place between calls, so the steps
  // depend on each other and cannot be reordered.
  struct Step {
    uint32_t mode;
    uint32_t status;
    const char* name;
    uint16_t kind;
  };
  // "($All)" stays despite its flag word; "Secret" does not.
  const Step steps[] = {{1, 0, "(All)", 4},    {0, 0, "BetaView", 0},      {2, 0, "(All)", 4},
                        {0, 0, "BetaView", 0}, {0, 0, "Same", 0},          {0, 0, "Same", 0},
                        {0, 0, "Tasks", 5},    {0, kNoMoreEntries, "", 0}, {1, 0, "(All)", 4}};
  // Mode 1 starts the walk and 0 goes on; 2 after "BetaView" gives "(All)" once more. Names lose
  // '$' and '_', while the kind still comes out as 4 for "($All)". "Same" appears twice, as view
  // and as folder.
  for (const Step& step : steps) {
    std::string name;
    uint32_t note = 0;
    // A value that no kind uses, so a call that leaves it unset fails the comparison.
    uint16_t kind = 99;
    ASSERT_EQ(next_view_entry(db, step.mode, &name, &note, &kind), step.status) << step.name;
    if (step.status != 0) continue;
    EXPECT_EQ(name, step.name);
    EXPECT_EQ(kind, step.kind) << step.name;
    EXPECT_NE(note, 0u);
  }
  std::vector<std::string> forms;
  std::string name;
  for (uint32_t mode = 1; next_form_entry(db, mode, &name, nullptr, nullptr) == 0; mode = 0)
    forms.push_back(name);
  // Sorted by name, not in fixture order, and without "Hidden Form", whose list flag is set.
  EXPECT_EQ(forms, (std::vector<std::string>{"Memo", "Web Element Replica"}));
}

TEST(SpecialFolderKind, Names) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"($Inbox)", 1}, {"($Drafts)", 2}, {"($Sent)", 3}, {"($All)", 4}, {"($ToDo)", 5}, {"($Trash)", 6},
      {"Tasks", 5},    {"($all)", 0},    {"(Tasks)", 0}, {"tasks", 0},  {"", 0},        {"($Inbox", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(special_folder_kind(name), kind) << name;
}

TEST_F(ServiceTest, OpensByReplicaId) {
  Make("views.sto", kViewsFixture);
  DbCacheEntry* db = database_open_cached("Local", "views.sto", handle_);
  ASSERT_NE(db, nullptr);
  // A copy, because the entry it comes from is not used after close_all_databases.
  const std::string id = db->replica_id;
  ASSERT_NE(id.find('g'), std::string::npos);
  // Failed lookups leave later ones working.
  for (const char* bad : {"zz", "1g", "g1", "123456789g1", "1g2", "1g2x"}) {
    EXPECT_EQ(database_open_cached("Local", bad, handle_), nullptr) << bad;
  }
  EXPECT_EQ(database_open_cached("Local", id.c_str(), handle_), db);  // cached under its replica id
  close_all_databases(handle_);
  // With the cache emptied, the id alone has to lead back to the file and its path.
  DbCacheEntry* again = database_open_cached("Local", id.c_str(), handle_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->path, "views.sto");
  EXPECT_EQ(again->replica_id, id);
}

TEST_F(ServiceTest, OpcodeTable) {
  // Arguments travel as eight integers, with pointers cast to intptr_t. Unused places stay 0.
  const intptr_t none[8] = {};
  for (uint16_t op : {0, 13, 14, 15, 16, 17, 18, 19, 20, 33, 36, 99, 65535}) {
    EXPECT_EQ(run_db_opcode(handle_, op, none), -1) << op;
  }
  EXPECT_EQ(run_db_opcode(handle_, kOpNothing, none), 1);
  // Environment items through opcodes 9 and 10.
  const intptr_t set[8] = {reinterpret_cast<intptr_t>("$Pagekeep_Test"), reinterpret_cast<intptr_t>("v\xE9"),
                           1};
  EXPECT_EQ(run_db_opcode(handle_, kOpSetEnvironment, set), 0);
  char buffer[kEnvironmentBufferSize] = {};
  const intptr_t get[8] = {reinterpret_cast<intptr_t>("$Pagekeep_Test"), sizeof buffer,
                           reinterpret_cast<intptr_t>(buffer)};
  EXPECT_EQ(run_db_opcode(handle_, kOpGetEnvironment, get), 0);
  // The byte above 0x7F must come back unchanged.
  EXPECT_STREQ(buffer, "v\xE9");
  // Opcode 2 and 25 give their records.
  const intptr_t open[8] = {reinterpret_cast<intptr_t>("Local"), reinterpret_cast<intptr_t>("wxconfig.sto")};
  auto* config = reinterpret_cast<DbCacheEntry*>(run_db_opcode(handle_, kOpDatabaseOpenCached, open));
  ASSERT_NE(config, nullptr);
  const intptr_t view[8] = {config->handle, reinterpret_cast<intptr_t>("Schedules by Name")};
  auto* schedules = reinterpret_cast<ViewCacheEntry*>(run_db_opcode(handle_, kOpViewGetCached, view));
  ASSERT_NE(schedules, nullptr);
  EXPECT_EQ(schedules->name, "Schedules by Name");
}

}  // namespace
}  // namespace pagekeep
