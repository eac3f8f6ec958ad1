/*
 * Checks that expansions added through the engine interface reach an application's table as the
 * text the retrieval-query builder makes. The Rows functions form a gateway over an in-memory map;
 * the fixture registers them, writes a gateway file that names them and attaches a link to its
 * folder. The test then adds expansions through that link and reads the map directly to see what
 * was stored. The gateway has to be registered before the link is attached. The link is detached
 * at the end of the test, while the map in the fixture still exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fulltext/provider/retrieval.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_api_test_util.h"

namespace {

// An application knowledge-base gateway whose "KB" table keeps its rows'
// "EXPANSION" texts in memory.
struct AppRows {
  std::map<std::string, std::string> rows;
  // Text handed out by the last read. It points into a string of rows, so changing or erasing that
  // row can leave it dangling.
  char* value = nullptr;
  GwReadResult result{};
};

// Gives the AppRows pointer back as the session handle, and RowsTableNew does the same for the
// table, so the row functions can cast their first argument back to AppRows.
long RowsSessionNew(intptr_t value, intptr_t session, intptr_t) {
  *reinterpret_cast<void**>(session) = reinterpret_cast<void*>(value);
  return 0;
}
// Stands in for both the session and the table free call; neither handle owns anything.
long RowsFree(intptr_t, intptr_t) { return 0; }
long RowsTableNew(intptr_t value, intptr_t, intptr_t table, intptr_t) {
  *reinterpret_cast<void**>(table) = reinterpret_cast<void*>(value);
  return 0;
}
const GatewayFieldDesc kRowsField{"EXPANSION", 255, 0, kGwKindText, 0};
const GatewayFieldDesc* const kRowsFields[] = {&kRowsField};
GwTableInfo g_rows_info{{sizeof(GwTableInfo), kSrkVersion}, 1, kRowsFields};
// The description is static, which is why RowsInfoFree has nothing to release.
long RowsInfo(intptr_t, intptr_t, intptr_t, intptr_t out) {
  *reinterpret_cast<GwTableInfo**>(out) = &g_rows_info;
  return 0;
}
long RowsInfoFree(intptr_t, intptr_t, intptr_t) { return 0; }
// An absent key is not an error: the call returns 0 with a found count of 0 and a null value. The
// result sits in AppRows, so the next read overwrites it.
long RowsRead(intptr_t value, intptr_t, intptr_t request, intptr_t out) {
  auto* app = reinterpret_cast<AppRows*>(value);
  const auto* r = reinterpret_cast<const GwReadRequest*>(request);
  auto it = app->rows.find(r->keys[0]);
  app->value = it != app->rows.end() ? it->second.data() : nullptr;
  app->result = GwReadResult{
      {sizeof(GwReadResult), kSrkVersion}, static_cast<uint16_t>(it != app->rows.end()), 1, &app->value};
  *reinterpret_cast<GwReadResult**>(out) = &app->result;
  return 0;
}
long RowsReadFree(intptr_t, intptr_t, intptr_t) { return 0; }
long RowsExist(intptr_t value, intptr_t, intptr_t request) {
  const auto* r = reinterpret_cast<const GwExistRequest*>(request);
  // Map keys are unique, so each flag becomes 0 or 1.
  for (uint32_t i = 0; i < r->count; i++)
    r->flags[i] = reinterpret_cast<AppRows*>(value)->rows.count(r->keys[i]);
  return 0;
}
long RowsUpdate(intptr_t value, intptr_t, intptr_t request) {
  const auto* r = reinterpret_cast<const GwUpdateRequest*>(request);
  // Indexing the map creates the row if the key is new, so insert and replace take the same path.
  reinterpret_cast<AppRows*>(value)->rows[r->keys[0]] = r->values[0];
  return 0;
}
long RowsDelete(intptr_t value, intptr_t, intptr_t request) {
  // Erasing an absent key changes nothing and still reports success.
  reinterpret_cast<AppRows*>(value)->rows.erase(reinterpret_cast<const GwDeleteRequest*>(request)->keys[0]);
  return 0;
}

class SrkKbTest : public SrkTest {
 protected:
  // The gateway is registered first because the terms.qgw file refers to it: the name after dda
  // has to equal g.name.
  KbLink* Attach(SrkSession* s) {
    GatewayRecord g{};
    g.header = {sizeof g, kSrkVersion};
    g.app_data = &app;
    g.name = "AppRows";
    g.session_new = reinterpret_cast<void*>(RowsSessionNew);
    g.session_free = reinterpret_cast<void*>(RowsFree);
    g.table_new = reinterpret_cast<void*>(RowsTableNew);
    g.table_free = reinterpret_cast<void*>(RowsFree);
    g.table_get_info = reinterpret_cast<void*>(RowsInfo);
    g.table_get_info_free = reinterpret_cast<void*>(RowsInfoFree);
    g.table_read = reinterpret_cast<void*>(RowsRead);
    g.table_read_free = reinterpret_cast<void*>(RowsReadFree);
    g.table_exist = reinterpret_cast<void*>(RowsExist);
    g.table_update = reinterpret_cast<void*>(RowsUpdate);
    g.table_delete = reinterpret_cast<void*>(RowsDelete);
    EXPECT_EQ(SrkGatewayNew(s, &g), 0);
    std::filesystem::create_directories(Path("terms"));
    std::ofstream(Path("terms/terms.qgw")) << "$control: 1\ngateway:\n{\n  dda: AppRows\n}\n$$\n";
    // Kept in the fixture, so the text behind the record's pointer outlives this function.
    path = Path("terms");
    SrkKbAttachRecord a{{sizeof(SrkKbAttachRecord), kSrkVersion}, 0, path.c_str(), 0, nullptr};
    KbLink* link = nullptr;
    EXPECT_EQ(SrkKBAttach(s, &link, &a), 0) << Messages();
    return link;
  }
  // All other fields are zero, so a test sets just the terms it needs.
  static SrkKbExpansionRecord Record(const char* key, const char* query) {
    SrkKbExpansionRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.request.key = key;
    r.request.query = query;
    return r;
  }
  AppRows app;
  std::string path;
};

TEST_F(SrkKbTest, ExpansionsAreBuiltByTheRetrievalQueryBuilder) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  KbLink* link = Attach(s);
  ASSERT_NE(link, nullptr);
  // A term list is written as the weighted query the builder makes of it.
  const RetTerm terms[] = {{"cat", nullptr, 100}, {"dog", nullptr, 50}};
  SrkKbExpansionRecord r = Record("pets", nullptr);
  // Any mode but 1 makes KbExpansionText choose kind 2, the kind of the list built for comparison
  // below.
  r.request.weight_mode = 2;
  r.request.term_count = 2;
  r.request.terms = terms;
  ASSERT_EQ(SrkKBExpansionAdd(link, &r), 0) << Messages();
  const RetTermList list{sizeof(RetTermList), kRetVersion, 2, 2, terms, 0, nullptr};
  RetQueryText* built = nullptr;
  ASSERT_EQ(SrkQueryBuild(s, &list, &built), 0);
  // The expected text comes from the builder itself, so a change in its notation does not break
  // this line; the next one pins the weight 50 as [.50].
  EXPECT_EQ(app.rows["pets"], built->text);
  EXPECT_NE(app.rows["pets"].find("[.50]dog"), std::string::npos);
  EXPECT_EQ(SrkQueryFree(built), 0);
  // Neither expansion names a parent, so their keys gather in the $ROOT row: first "pets", then
  // "pets, birds".
  EXPECT_EQ(app.rows["$ROOT"], "pets");
  // A query text stands as one required term: its text as it is.
  SrkKbExpansionRecord q = Record("birds", "robin");
  ASSERT_EQ(SrkKBExpansionAdd(link, &q), 0);
  EXPECT_EQ(app.rows["birds"], "robin");
  EXPECT_EQ(app.rows["$ROOT"], "pets, birds");
  // A count of 0xFFFF is refused before any of its terms is read.
  SrkKbExpansionRecord bad = Record("fish", nullptr);
  bad.request.term_count = 0xFFFF;
  bad.request.terms = terms;
  EXPECT_EQ(SrkKBExpansionAdd(link, &bad), kSrkBadArg);
  // The refusal must also leave no row behind.
  EXPECT_EQ(app.rows.count("fish"), 0u);
  EXPECT_EQ(SrkKBDetach(link), 0);
}

}  // namespace
