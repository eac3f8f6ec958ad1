// Serving a page of a categorised view as a server does, against the same
// page from plain SQLite. The documents carry a category (one of 200) and a
// title; the view is categorised by the first and sorted by the second.
//
// A page request opens the view, goes to the position the page starts at,
// reads 30 rows (two cells each) and closes the view again, for pages spread
// over the whole view. The SQLite side answers the same request with a
// keyset query (the rows after the last key of the previous page) on a table
// indexed by (category, title), preparing its statement per request. (The
// generated texts differ in no letter's case, so the plain index gives the
// view's order.) The
// refresh is the time an open view takes to catch up after one document
// changed its category. Counters: milliseconds per page request on each
// side and their ratio, and milliseconds per refresh. The documents are made
// once per size beforehand (fixed seed) and not timed, nor is the first
// build of the view.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/kvapi45.h"

namespace {

constexpr int kCategories = 200;
constexpr int kPage = 30;
constexpr int kRequests = 200;

struct Doc {
  std::string category, title;
};

std::vector<Doc> Documents(int count) {
  std::mt19937 rng(20261217);
  std::vector<Doc> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    out.push_back({"Category " + std::to_string(rng() % kCategories),
                   "Document title " + std::to_string(rng() % 1000000) + " number " + std::to_string(i)});
  }
  return out;
}

double Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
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
  if (KVInit(KV_VERSION, 0, 0, 0)) std::abort();
}

// The API database of `count` documents, made once; its view is built once.
struct ApiSide {
  KVHANDLE db = 0;
  uint32_t view = 0;
  CairnNoteId first_note = 0;
  std::vector<std::string> page_starts;  // the position of each page's first row
};

ApiSide& Api(int count) {
  static std::map<int, ApiSide> sides;
  ApiSide& side = sides[count];
  if (side.db) return side;
  MakeDataFolder();
  std::string name = "bench" + std::to_string(count) + ".sto";
  if (KVDatabaseCreate("Local", name.c_str(), nullptr, nullptr, "Local", "bench_design.json", 0, 0) ||
      KVDatabaseOpen("Local", name.c_str(), 0, &side.db))
    std::abort();
  CairnDbHandle core = KVDatabaseGetCairnHandle(side.db, 0);
  for (const Doc& d : Documents(count)) {
    CairnNoteHandle note;
    STONoteCreate(core, &note);
    STOItemSetText(note, "Form", "Doc", 3);
    STOItemSetText(note, "Category", d.category.data(), static_cast<uint32_t>(d.category.size()));
    STOItemSetText(note, "Title", d.title.data(), static_cast<uint32_t>(d.title.size()));
    if (STONoteUpdate(note, 0)) std::abort();
    if (!side.first_note) STONoteGetInfo(note, CAIRN_NOTE_ID, &side.first_note);
    STONoteClose(note);
  }
  side.view = KVViewLocateByName(side.db, "By Category");
  // One walk over the whole view notes where the pages start.
  KVHANDLE ix;
  KVIndexOpen(side.db, &ix);
  if (KVIndexOpenView(ix, 0, side.view, 0)) std::abort();
  uint32_t note, level;
  char position[KV_MAX_POSITION];
  for (int row = 0; KVIndexNavigate(ix, 0, 0, &note, &level) == KV_OK; ++row) {
    if (row % kPage == 0) {
      KVIndexGetViewPosition(ix, sizeof position, position);
      side.page_starts.push_back(position);
    }
  }
  KVIndexClose(ix);
  return side;
}

// The same documents in a plain table, with the key of each page's start.
struct SqliteSide {
  sqlite3* db = nullptr;
  std::vector<std::pair<std::string, std::string>> page_keys;  // (category, title) before each page
};

SqliteSide& Sqlite(int count) {
  static std::map<int, SqliteSide> sides;
  SqliteSide& side = sides[count];
  if (side.db) return side;
  MakeDataFolder();
  std::string path = g_dir + "/plain" + std::to_string(count) + ".db";
  sqlite3_open(path.c_str(), &side.db);
  sqlite3_exec(side.db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE docs(id INTEGER PRIMARY KEY, form TEXT, category TEXT, title TEXT);"
               "CREATE INDEX docs_view ON docs(category, title)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(side.db, "INSERT INTO docs(form, category, title) VALUES ('Doc', ?1, ?2)", -1, &ins,
                     nullptr);
  sqlite3_exec(side.db, "BEGIN", nullptr, nullptr, nullptr);
  for (const Doc& d : Documents(count)) {
    sqlite3_bind_text(ins, 1, d.category.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, d.title.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_exec(side.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_stmt* all;
  sqlite3_prepare_v2(side.db, "SELECT category, title FROM docs ORDER BY category, title", -1, &all, nullptr);
  side.page_keys.emplace_back("", "");
  for (int row = 1; sqlite3_step(all) == SQLITE_ROW; ++row) {
    if (row % kPage == 0) {
      side.page_keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)),
                                  reinterpret_cast<const char*>(sqlite3_column_text(all, 1)));
    }
  }
  sqlite3_finalize(all);
  return side;
}

// One page request on each side, for pages spread over the view.
void BM_PageRequest(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ApiSide& api = Api(count);
  SqliteSide& plain = Sqlite(count);
  std::mt19937 rng(7);
  char cell[256];
  char position[KV_MAX_POSITION];
  double api_ms = 0, sqlite_ms = 0;
  long requests = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRequests; ++r) {
      const std::string& start_at = api.page_starts[rng() % api.page_starts.size()];
      auto start = std::chrono::steady_clock::now();
      KVHANDLE ix;
      KVIndexOpen(api.db, &ix);
      if (KVIndexOpenView(ix, 0, api.view, 0) || KVIndexSetViewPosition(ix, start_at.c_str())) std::abort();
      uint32_t note, level;
      for (int row = 0; row < kPage; ++row) {
        uint32_t type, len = 0;
        KVViewcellFetch(ix, 1, &type, &len, cell);
        len = 0;
        KVViewcellFetch(ix, 2, &type, &len, cell);
        if (KVIndexNavigate(ix, 0, 0, &note, &level) != KV_OK) break;
      }
      KVIndexGetViewPosition(ix, sizeof position, position);  // where the next page starts
      KVIndexClose(ix);
      api_ms += Millis(start);

      const auto& key = plain.page_keys[rng() % plain.page_keys.size()];
      start = std::chrono::steady_clock::now();
      sqlite3_stmt* page;
      sqlite3_prepare_v2(
          plain.db,
          "SELECT category, title FROM docs WHERE (category, title) > (?1, ?2) AND form = 'Doc' "
          "ORDER BY category, title LIMIT 30",
          -1, &page, nullptr);
      sqlite3_bind_text(page, 1, key.first.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(page, 2, key.second.c_str(), -1, SQLITE_STATIC);
      std::string category, title;
      while (sqlite3_step(page) == SQLITE_ROW) {
        category = reinterpret_cast<const char*>(sqlite3_column_text(page, 0));
        title = reinterpret_cast<const char*>(sqlite3_column_text(page, 1));
      }
      sqlite3_finalize(page);
      sqlite_ms += Millis(start);
      ++requests;
    }
  }
  state.counters["api_ms_per_page"] = api_ms / requests;
  state.counters["sqlite_ms_per_page"] = sqlite_ms / requests;
  state.counters["page_ratio"] = api_ms / sqlite_ms;
}

// An open view catching up after one document changed its category.
void BM_RefreshAfterOneChange(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ApiSide& api = Api(count);
  CairnDbHandle core = KVDatabaseGetCairnHandle(api.db, 0);
  KVHANDLE ix;
  KVIndexOpen(api.db, &ix);
  if (KVIndexOpenView(ix, 0, api.view, 0)) std::abort();
  double refresh_ms = 0;
  long refreshes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CairnNoteHandle changed;
    STONoteOpen(core, api.first_note, 0, &changed);
    std::string category = "Category " + std::to_string(refreshes % kCategories);
    STOItemSetText(changed, "Category", category.data(), static_cast<uint32_t>(category.size()));
    STONoteUpdate(changed, 0);
    STONoteClose(changed);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (KVIndexRefresh(ix)) std::abort();
    refresh_ms += Millis(start);
    ++refreshes;
  }
  KVIndexClose(ix);
  state.counters["refresh_ms"] = refresh_ms / refreshes;
}

}  // namespace

BENCHMARK(BM_PageRequest)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAfterOneChange)->Arg(10000)->Arg(100000)->Iterations(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
