// Record-table fields against SQLite on one million rows of an integer, a
// date and a var-width text, in one run:
//   Write       every row of the three fields (ours without index upkeep, as
//               a bulk load runs; SQLite inserts in one transaction through a
//               prepared statement);
//   ReadSeq     every value in row order;  ReadRandom  100,000 random rows;
//   IndexBuild  the index and bounds of the three fields / CREATE INDEX;
//   Equal, Range  a count of the rows equal to a value, or in [low, high),
//               over the integer and the text, with and without an index
//               (ours: field tests into a bit vector and a bit count;
//               SQLite: COUNT(*) ... WHERE, NOT INDEXED for the scans).
// Values come from a fixed seed; both sides hold the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_index.h"

namespace {

// Loads one set of generated rows into a record table and a SQLite table, then times reads, counts
// and index builds on both, one pair of functions for each task. Data, Table and Db each build
// their object on first use and keep it, so later runs work on what the write runs left behind.
// The order of registration therefore matters: writes, reads, scans without an index, index
// builds, and last the same counts with the index. A filter has to keep the write runs, because
// until then the record table is null and its field numbers are -1.
constexpr int32_t kRows = 1000000;
constexpr int32_t kDay = 86400;
// 19000 days are 1,641,600,000 seconds. The latest date Data can draw lies 3649 days and 86,399
// seconds after that, at 1,956,959,999, which still fits int32_t.
constexpr int32_t kBase = kDay * 19000;

// BM_Write_Ours looks the fields up by the names iv, dv and tv, so a rename has to be made in both
// places.
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: num\n {\n  fixwidth: iv 4 SIGNED-INTEGER\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: day\n {\n  fixwidth: dv 4 DATE\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: txt\n {\n  varwidth: tv tvf\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    "}\n$$\n";

struct Rows {
  std::vector<int32_t> ints, days;
  std::vector<std::string> texts;
};

const Rows& Data() {
  static Rows rows = [] {
    Rows r;
    std::mt19937 rng(20261218);
    r.ints.resize(kRows);
    r.days.resize(kRows);
    r.texts.resize(kRows);
    char text[32];
    for (int32_t i = 0; i < kRows; i++) {
      r.ints[i] = static_cast<int32_t>(rng() % 100000);
      r.days[i] = kBase + static_cast<int32_t>(rng() % 3650) * kDay + static_cast<int32_t>(rng() % kDay);
      // Six digits with leading zeros make text order agree with number order: "key050999" sorts
      // below "key051000", so the text range covers the same 1,000 values as the integer range.
      std::snprintf(text, sizeof text, "key%06u", static_cast<unsigned>(rng() % 100000));
      r.texts[i] = text;
    }
    return r;
  }();
  return rows;
}

std::string Folder() {
  static const std::string dir = [] {
    // The process id keeps two benchmark processes running at once out of each other's files.
    std::string d =
        std::filesystem::temp_directory_path().string() + "/field_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

struct Ours {
  Gsv* gsv = StartQuietTask();
  // Null until BM_Write_Ours creates the table; main tests this before closing it.
  SdbTable* t = nullptr;
  int iv = -1, dv = -1, tv = -1;
};

Ours& Table() {
  static Ours o = [] {
    SdbInstall();
    return Ours{};
  }();
  return o;
}

sqlite3* Db() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open((Folder() + "/peer.db").c_str(), &d);
    // With the journal off a transaction cannot be rolled back. That is acceptable only because
    // the database is filled afresh by each process and deleted at the end.
    sqlite3_exec(d,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE t(i INTEGER, d INTEGER, s TEXT);",
                 nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// Runs a counting statement and returns its number, or -1 if the first step yields no row. An
// argument's type follows from its first character: "key050000" is bound as text, while "50000"
// goes through std::stoi, which throws on text that does not start with a number.
int64_t Count(const char* sql, const std::vector<std::string>& args) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(Db(), sql, -1, &st, nullptr);
  for (size_t i = 0; i < args.size(); i++) {
    if (!args[i].empty() && args[i][0] == 'k') {
      // SQLITE_STATIC makes SQLite use the pointer without copying. The strings in args outlive
      // the statement, which is finalized before the return.
      sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_int(st, static_cast<int>(i + 1), std::stoi(args[i]));
    }
  }
  int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

void BM_Write_Ours(benchmark::State& state) {
  const Rows& r = Data();
  Ours& o = Table();
  for (auto _ : state) {
    // The stream is a temporary, so the descriptor is written and closed before SdbCreate runs.
    // The file's extension matches the "fbn" passed to SdbCreate.
    std::ofstream(Folder() + "/srk10.fbn") << kDesc;
    SdbCreate(o.gsv, &o.t, (Folder() + "/t.ddd").c_str(), 0, kSdbUpdate, "fbn");
    o.iv = SdbFieldFind(o.gsv, o.t, "iv");
    o.dv = SdbFieldFind(o.gsv, o.t, "dv");
    o.tv = SdbFieldFind(o.gsv, o.t, "tv");
    // The flag covers just this loop and is cleared after the last row; the index work is left to
    // BM_IndexBuild_Ours.
    o.t->flags |= kSdbNoIndexUpdate;
    for (int32_t i = 0; i < kRows; i++) {
      SdbFieldWriteInt(o.gsv, o.t, o.iv, i, r.ints[i]);
      SdbFieldWriteInt(o.gsv, o.t, o.dv, i, r.days[i]);
      SdbFieldWriteStr(o.gsv, o.t, o.tv, i, r.texts[i].c_str());
    }
    o.t->flags &= ~kSdbNoIndexUpdate;
  }
  state.counters["rows"] = SdbNumRecords(o.gsv, o.t, o.tv);
}

void BM_Write_SQLite(benchmark::State& state) {
  const Rows& r = Data();
  // INSERT appends, so this run is registered with a single iteration: a second pass would leave
  // 2,000,000 rows and double the SQLite counts that follow.
  for (auto _ : state) {
    sqlite3_exec(Db(), "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db(), "INSERT INTO t VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int32_t i = 0; i < kRows; i++) {
      sqlite3_bind_int(st, 1, r.ints[i]);
      sqlite3_bind_int(st, 2, r.days[i]);
      sqlite3_bind_text(st, 3, r.texts[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(st);
      // A statement that has been stepped must be reset before it accepts new bindings.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(Db(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

// The row's two numbers and a character of its text, as the SQLite runs
// sum them.
int ReadRow(Ours& o, int32_t row) {
  int32_t a = 0, b = 0;
  char text[64];
  SdbFieldReadInt(o.gsv, o.t, o.iv, row, &a);
  SdbFieldReadInt(o.gsv, o.t, o.dv, row, &b);
  SdbFieldRead(o.gsv, o.t, o.tv, row, text, sizeof text);
  // text[3] is the first digit after "key", a '0' (48) because the numbers stay below 100000. The
  // largest sum is 99,999 + 1,956,959,999 + 48, below the int limit of 2,147,483,647.
  return a + b + text[3];
}

void BM_ReadSeq_Ours(benchmark::State& state) {
  Ours& o = Table();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t i = 0; i < kRows; i++) sum += ReadRow(o, i);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ReadSeq_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db(), "SELECT i, d, s FROM t", -1, &st, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0) + sqlite3_column_int(st, 1) + sqlite3_column_text(st, 2)[3];
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  }
}

std::vector<int32_t> RandomRows() {
  // The fixed seed gives both random-read runs the same list. Rows are drawn independently, so one
  // may come up more than once.
  std::mt19937 rng(5);
  std::vector<int32_t> rows(100000);
  for (int32_t& row : rows) row = static_cast<int32_t>(rng() % kRows);
  return rows;
}

void BM_ReadRandom_Ours(benchmark::State& state) {
  Ours& o = Table();
  const std::vector<int32_t> rows = RandomRows();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t row : rows) sum += ReadRow(o, row);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ReadRandom_SQLite(benchmark::State& state) {
  const std::vector<int32_t> rows = RandomRows();
  sqlite3_stmt* st = nullptr;
  // Prepared once outside the timed loop, so the passes measure binding, stepping and resetting
  // but not parsing.
  sqlite3_prepare_v2(Db(), "SELECT i, d, s FROM t WHERE rowid = ?", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t row : rows) {
      // SQLite numbers the rows of an initially empty table from 1 in insert order, so row 0 of
      // Data has rowid 1.
      sqlite3_bind_int(st, 1, row + 1);
      if (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int(st, 0) + sqlite3_column_int(st, 1) + sqlite3_column_text(st, 2)[3];
      }
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(st);
}

// The tests: an integer and a text, equal and in a range.
struct Test {
  int field;  // 0 the integer, 1 the text
  bool range;
};

int64_t OursCount(const Test& test) {
  Ours& o = Table();
  // One bit per row, 125,000 bytes in all. The vector is kept between calls, so the first match of
  // a count passes kBitsCopy to replace the bits of the previous count.
  static std::vector<uint8_t> bits((kRows + 7) / 8);
  uint8_t scratch[256];
  const int field = test.field == 0 ? o.iv : o.tv;
  // Bounds are passed as text even for the integer field. PeerCount repeats these values, and the
  // two must change together. With 100,000 possible values over a million rows, the equal test
  // should find about 10 rows and the range about 10,000.
  const char* low = test.field == 0 ? "50000" : "key050000";
  const char* high = test.field == 0 ? "51000" : "key051000";
  if (!test.range) {
    SdbFieldMatchBits(o.gsv, o.t, field, 0, -1, kOpCmpEqual, low, bits.data(), scratch, sizeof scratch,
                      kBitsCopy);
  } else {
    // The range takes two passes: the first sets the rows at or above low, the second keeps those
    // that are also below high. For the integer, 50000 passes and 51000 does not.
    SdbFieldMatchBits(o.gsv, o.t, field, 0, -1, kOpCmpGreaterEqual, low, bits.data(), scratch, sizeof scratch,
                      kBitsCopy);
    SdbFieldMatchBits(o.gsv, o.t, field, 0, -1, kOpCmpLess, high, bits.data(), scratch, sizeof scratch,
                      kBitsAnd);
  }
  return BitsCount(bits.data(), kRows);
}

int64_t PeerCount(const Test& test, bool indexed) {
  // NOT INDEXED forbids SQLite any index, so the scan stays a scan even once ti and ts exist.
  // Table and column names cannot be bound as parameters, hence the joined text; the bounds are
  // bound.
  const std::string from = indexed ? "FROM t" : "FROM t NOT INDEXED";
  const std::string column = test.field == 0 ? "i" : "s";
  const std::string low = test.field == 0 ? "50000" : "key050000";
  const std::string high = test.field == 0 ? "51000" : "key051000";
  if (!test.range) return Count(("SELECT COUNT(*) " + from + " WHERE " + column + " = ?").c_str(), {low});
  return Count(("SELECT COUNT(*) " + from + " WHERE " + column + " >= ? AND " + column + " < ?").c_str(),
               {low, high});
}

void SetStale(bool stale) {
  Ours& o = Table();
  for (int field : {o.iv, o.dv, o.tv}) SdbFieldSetState(o.gsv, o.t, field, kSdbStateStale, stale ? 1 : 0);
}

void BM_Scan_Ours(benchmark::State& state) {
  const Test test{static_cast<int>(state.range(0)), state.range(1) != 0};
  // Set before timing, so the counts below run without the index.
  SetStale(true);
  int64_t n = 0;
  for (auto _ : state) n = OursCount(test);
  // The count from the last pass, to be compared with the SQLite run of the same arguments.
  state.counters["rows"] = static_cast<double>(n);
}

void BM_Scan_SQLite(benchmark::State& state) {
  const Test test{static_cast<int>(state.range(0)), state.range(1) != 0};
  int64_t n = 0;
  for (auto _ : state) n = PeerCount(test, false);
  state.counters["rows"] = static_cast<double>(n);
}

void BM_IndexBuild_Ours(benchmark::State& state) {
  Ours& o = Table();
  for (auto _ : state) {
    // Marked again in each pass, so that SdbUpdateMinMax finds all three fields due for a rebuild.
    SetStale(true);
    SdbUpdateMinMax(o.gsv, o.t);
  }
}

void BM_IndexBuild_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    // CREATE INDEX fails on a name that exists, so the drops come first and let the build be
    // repeated.
    sqlite3_exec(Db(),
                 "DROP INDEX IF EXISTS ti; DROP INDEX IF EXISTS td; DROP INDEX IF EXISTS ts;"
                 "CREATE INDEX ti ON t(i); CREATE INDEX td ON t(d); CREATE INDEX ts ON t(s);",
                 nullptr, nullptr, nullptr);
  }
}

void BM_Indexed_Ours(benchmark::State& state) {
  const Test test{static_cast<int>(state.range(0)), state.range(1) != 0};
  int64_t n = 0;
  // The same call as in BM_Scan_Ours, but the fields are not marked stale here. The difference
  // rests on BM_IndexBuild_Ours having run in between.
  for (auto _ : state) n = OursCount(test);
  state.counters["rows"] = static_cast<double>(n);
}

void BM_Indexed_SQLite(benchmark::State& state) {
  const Test test{static_cast<int>(state.range(0)), state.range(1) != 0};
  int64_t n = 0;
  for (auto _ : state) n = PeerCount(test, true);
  state.counters["rows"] = static_cast<double>(n);
}

// Arguments: field (0 integer, 1 text), range (0 equal, 1 range).
void Tests(benchmark::internal::Benchmark* b) {
  for (int field : {0, 1}) {
    for (int range : {0, 1}) b->Args({field, range});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Write_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSeq_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSeq_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRandom_Ours)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRandom_SQLite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_Ours)->Apply(Tests)->Iterations(2);
BENCHMARK(BM_Scan_SQLite)->Apply(Tests)->Iterations(2);
BENCHMARK(BM_IndexBuild_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexBuild_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexed_Ours)->Apply(Tests)->Iterations(20);
BENCHMARK(BM_Indexed_SQLite)->Apply(Tests)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Both stores are closed before the folder holding their files is removed. If no SQLite run took
  // place, Db() opens the database here just to close it.
  if (Table().t != nullptr) SdbClose(Table().gsv, Table().t);
  sqlite3_close(Db());
  std::filesystem::remove_all(Folder());
  return 0;
}
