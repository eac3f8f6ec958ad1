// The note store against plain SQLite: 100,000 notes of 10 text items each,
// stored one note per transaction and read back note by note. The plain side
// does the same work with hand-written statements on the same kind of
// schema, the same journal mode and the same syncing. One run of each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"

namespace {

// Both sides loop over these same counts, a million items in all, and take names and values from
// the same helpers, so that they store identical text. Each side times two phases, creating and
// reading, and reports them as the counters create_s and read_s; opening and closing the database
// fall outside both.
constexpr int kNotes = 100000;
constexpr int kItems = 10;

std::string MakeDir() {
  char pattern[] = "/tmp/cairn_bench_XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  return pattern;
}

std::vector<std::string> ItemNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kItems; ++i) names.push_back("Field" + std::to_string(i));
  return names;
}

// The text depends only on its two numbers: note 12, item 3 gives "value 12/3 of a fairly ordinary
// document field".
std::string Value(int note, int item) {
  return "value " + std::to_string(note) + "/" + std::to_string(item) +
         " of a fairly ordinary document field";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_CairnStore(benchmark::State& state) {
  std::string dir = MakeDir();
  // Set before the first store call, since the database is then named without a directory.
  setenv(CAIRN_ENV_DATA_DIR, dir.c_str(), 1);
  std::vector<std::string> names = ItemNames();
  for (auto _ : state) {
    STODbCreate("bench.nsf", 0, 1);
    CairnDbHandle db;
    if (STODbOpen("bench.nsf", &db)) std::abort();
    std::vector<CairnNoteId> ids;
    ids.reserve(kNotes);
    // The clock starts once the database is open, so only the notes are timed.
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kNotes; ++n) {
      CairnNoteHandle note;
      STONoteCreate(db, &note);
      for (int i = 0; i < kItems; ++i) {
        std::string v = Value(n, i);
        STOItemAppend(note, CAIRN_ITEM_SUMMARY, names[i].data(), static_cast<uint16_t>(names[i].size()),
                      CAIRN_TYPE_TEXT, v.data(), static_cast<uint32_t>(v.size()));
      }
      // One update per note, the counterpart of the plain side's BEGIN and COMMIT around each
      // note.
      if (STONoteUpdate(note, 0)) std::abort();
      CairnNoteId id;
      STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
      // The ids are kept so that the read phase can open the notes in the order they were created.
      ids.push_back(id);
      STONoteClose(note);
    }
    state.counters["create_s"] = Seconds(start);
    start = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (CairnNoteId id : ids) {
      CairnNoteHandle note;
      if (STONoteOpen(db, id, 0, &note)) std::abort();
      CairnItemRef item;
      uint32_t len;
      // Each step passes the current item and receives the next one in the same variable. Any
      // status other than 0 ends the walk.
      for (CairnStatus s = STOItemInfo(note, nullptr, 0, &item, nullptr, nullptr, &len); s == 0;
           s = STOItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, &len)) {
        bytes += len;
      }
      STONoteClose(note);
    }
    state.counters["read_s"] = Seconds(start);
    // Keeps the compiler from dropping the sum as unused.
    benchmark::DoNotOptimize(bytes);
    STODbClose(db);
  }
  std::filesystem::remove_all(dir);
}

// Three codes count as success: SQLITE_OK from prepare and exec, SQLITE_DONE from a finished step
// and SQLITE_ROW from a step that yields a row. Anything else ends the program.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void BM_PlainSqlite(benchmark::State& state) {
  std::string dir = MakeDir();
  std::vector<std::string> names = ItemNames();
  for (auto _ : state) {
    sqlite3* db;
    Check(sqlite3_open((dir + "/plain.db").c_str(), &db), nullptr);
    // Without a rowid the items table is stored in the order of its key (note, seq), so a note's
    // items lie together and come out by seq without a sort.
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       "CREATE TABLE notes(id INTEGER PRIMARY KEY, modified INTEGER, seq INTEGER);"
                       "CREATE INDEX notes_modified ON notes(modified);"
                       "CREATE TABLE items(note INTEGER, seq INTEGER, name TEXT, type INTEGER, flags INTEGER,"
                       " value BLOB, PRIMARY KEY (note, seq)) WITHOUT ROWID;",
                       nullptr, nullptr, nullptr),
          db);
    // Prepared once, before the clock starts, and reused for every note.
    sqlite3_stmt *insert_note, *insert_item, *select_items;
    Check(
        sqlite3_prepare_v2(db, "INSERT INTO notes(modified, seq) VALUES (?1, 1)", -1, &insert_note, nullptr),
        db);
    Check(sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?1, ?2, ?3, 1280, 4, ?4)", -1, &insert_item,
                             nullptr),
          db);
    Check(sqlite3_prepare_v2(db, "SELECT name, type, flags, value FROM items WHERE note = ?1 ORDER BY seq",
                             -1, &select_items, nullptr),
          db);
    std::vector<int64_t> ids;
    ids.reserve(kNotes);
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kNotes; ++n) {
      // IMMEDIATE takes the write lock at the start and not at the first insert.
      Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
      sqlite3_bind_int64(insert_note, 1, n);
      Check(sqlite3_step(insert_note), db);
      // A stepped statement must be reset before it can be bound again for the next note.
      sqlite3_reset(insert_note);
      // The new note's rowid links its items to it. Inserts into a WITHOUT ROWID table leave this
      // value unchanged.
      int64_t id = sqlite3_last_insert_rowid(db);
      for (int i = 0; i < kItems; ++i) {
        std::string v = Value(n, i);
        sqlite3_bind_int64(insert_item, 1, id);
        sqlite3_bind_int(insert_item, 2, i);
        // The names outlive the statement's use, so SQLite may keep the pointer. The value below
        // dies at the end of each pass while its binding remains, so SQLite makes its own copy.
        sqlite3_bind_text(insert_item, 3, names[i].data(), static_cast<int>(names[i].size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert_item, 4, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert_item), db);
        sqlite3_reset(insert_item);
      }
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
      ids.push_back(id);
    }
    state.counters["create_s"] = Seconds(start);
    start = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (int64_t id : ids) {
      // One read transaction around each note's select.
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      sqlite3_bind_int64(select_items, 1, id);
      while (sqlite3_step(select_items) == SQLITE_ROW)
        bytes += static_cast<size_t>(sqlite3_column_bytes(select_items, 3)) + 2;
      sqlite3_reset(select_items);
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    state.counters["read_s"] = Seconds(start);
    benchmark::DoNotOptimize(bytes);
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    sqlite3_finalize(insert_note);
    sqlite3_finalize(insert_item);
    sqlite3_finalize(select_items);
    sqlite3_close(db);
  }
  std::filesystem::remove_all(dir);
}

// A single iteration, because the body creates its database under a fixed name in one directory; a
// second pass of the plain side would find its tables already there and abort.
BENCHMARK(BM_CairnStore)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
