// Opening a categorised view of 100,000 documents and paging through it,
// against the same listing from plain SQLite. The documents carry a
// category (one of 200) and a title; the view is categorised by the first
// and sorted by the second. The API side opens the view (which builds its
// index from the documents) and walks every entry page by page, reading two
// cells of each row as the view pages do; the SQLite side runs the ordered
// query on a table with an index on (category, title) and reads the same
// rows page by page from that one open statement. The API side also times
// the refresh of the open view after one document changed. One run each; the
// documents are made once beforehand (fixed seed) and not timed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/kvapi45.h"

namespace {

constexpr int kDocuments = 100000;
constexpr int kCategories = 200;
constexpr int kPage = 30;

struct Doc {
  std::string category, title;
};

const std::vector<Doc>& Documents() {
  static const std::vector<Doc> docs = [] {
    std::mt19937 rng(20261217);
    std::vector<Doc> out;
    out.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
      out.push_back({"Category " + std::to_string(rng() % kCategories),
                     "Document title " + std::to_string(rng() % 1000000) + " number " + std::to_string(i)});
    }
    return out;
  }();
  return docs;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string g_dir;

void MakeDataFolder() {
  if (!g_dir.empty()) return;
  char pattern[] = "/tmp/kvapi_bench_XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_dir = pattern;
  setenv(CAIRN_ENV_DATA_DIR, g_dir.c_str(), 1);
  setenv("CAIRN_SEARCH_PATH", g_dir.c_str(), 1);
  std::ofstream(g_dir + "/bench_design.json") << R"({"title": "Bench",
    "views": [{"name": "By Category", "selection": "SELECT Form = \"Doc\"",
               "columns": [{"title": "Category", "item": "Category", "width": 20, "category": true},
                           {"title": "Title", "item": "Title", "width": 40, "sort": "ascending"}]}]})";
}

void BM_KvapiCategorizedView(benchmark::State& state) {
  MakeDataFolder();
  if (KVInit(KV_VERSION, 0, 0, 0) ||
      KVDatabaseCreate("Local", "bench.sto", nullptr, nullptr, "Local", "bench_design.json", 0, 0))
    std::abort();
  KVHANDLE db;
  if (KVDatabaseOpen("Local", "bench.sto", 0, &db)) std::abort();
  CairnDbHandle core = KVDatabaseGetCairnHandle(db, 0);
  CairnNoteId note_for_change = 0;
  for (const Doc& d : Documents()) {
    CairnNoteHandle note;
    STONoteCreate(core, &note);
    STOItemSetText(note, "Form", "Doc", 3);
    STOItemSetText(note, "Category", d.category.data(), static_cast<uint32_t>(d.category.size()));
    STOItemSetText(note, "Title", d.title.data(), static_cast<uint32_t>(d.title.size()));
    if (STONoteUpdate(note, 0)) std::abort();
    if (!note_for_change) STONoteGetInfo(note, CAIRN_NOTE_ID, &note_for_change);
    STONoteClose(note);
  }
  uint32_t view = KVViewLocateByName(db, "By Category");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    KVHANDLE ix;
    KVIndexOpen(db, &ix);
    if (KVIndexOpenView(ix, 0, view, 0)) std::abort();
    state.counters["open_s"] = Seconds(start);
    start = std::chrono::steady_clock::now();
    uint32_t note, level, rows = 0, pages = 0;
    char cell[256];
    char position[KV_MAX_POSITION];
    for (;;) {
      int on_page = 0;
      while (on_page < kPage && KVIndexNavigate(ix, 0, 0, &note, &level) == KV_OK) {
        uint32_t type, len = 0;
        KVViewcellFetch(ix, 1, &type, &len, cell);
        len = 0;
        KVViewcellFetch(ix, 2, &type, &len, cell);
        ++on_page;
      }
      if (on_page == 0) break;
      rows += on_page;
      ++pages;
      KVIndexGetViewPosition(ix, sizeof position, position);  // the next page starts here
    }
    state.counters["page_s"] = Seconds(start);
    state.counters["entries"] = rows;
    state.counters["pages"] = pages;
    // One document changes its category; the open view catches up.
    CairnNoteHandle changed;
    STONoteOpen(core, note_for_change, 0, &changed);
    STOItemSetText(changed, "Category", "Category 7", 10);
    STONoteUpdate(changed, 0);
    STONoteClose(changed);
    start = std::chrono::steady_clock::now();
    if (KVIndexRefresh(ix)) std::abort();
    state.counters["refresh_s"] = Seconds(start);
    KVIndexClose(ix);
  }
  KVDatabaseClose(db, 0);
  KVTerm(1);
}

void BM_PlainSqlite(benchmark::State& state) {
  MakeDataFolder();
  std::string path = g_dir + "/plain.db";
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE docs(id INTEGER PRIMARY KEY, form TEXT, category TEXT, title TEXT);"
               "CREATE INDEX docs_view ON docs(category COLLATE NOCASE, title COLLATE NOCASE)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(db, "INSERT INTO docs(form, category, title) VALUES ('Doc', ?1, ?2)", -1, &ins, nullptr);
  for (const Doc& d : Documents()) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_text(ins, 1, d.category.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, d.title.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(ins);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // One ordered query kept open as the cursor the pages read from.
    sqlite3_stmt* rows_st;
    sqlite3_prepare_v2(db,
                       "SELECT category, title FROM docs WHERE form = 'Doc' "
                       "ORDER BY category COLLATE NOCASE, title COLLATE NOCASE",
                       -1, &rows_st, nullptr);
    int rc = sqlite3_step(rows_st);
    state.counters["open_s"] = Seconds(start);
    start = std::chrono::steady_clock::now();
    uint32_t rows = 0, pages = 0, categories = 0;
    std::string last_category = "\x01", category, title;
    while (rc == SQLITE_ROW) {
      int on_page = 0;
      while (on_page < kPage && rc == SQLITE_ROW) {
        category = reinterpret_cast<const char*>(sqlite3_column_text(rows_st, 0));
        title = reinterpret_cast<const char*>(sqlite3_column_text(rows_st, 1));
        if (category != last_category) {
          ++categories;
          last_category = category;
        }
        ++on_page;
        rc = sqlite3_step(rows_st);
      }
      rows += on_page;
      ++pages;
    }
    sqlite3_finalize(rows_st);
    state.counters["page_s"] = Seconds(start);
    state.counters["entries"] = rows + categories;
    state.counters["pages"] = pages;
  }
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_KvapiCategorizedView)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
