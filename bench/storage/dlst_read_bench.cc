// Reading a text field of one million documents spread over 50 partitions,
// in one run, three ways:
//   SrvSesKeyGetText  by document number through the "SrvSesKey" list
//                     (DlstGetText: number -> partition key -> row -> field
//                     by name -> text);
//   SdbFieldToText    directly from each partition's document table by field
//                     number and row;
//   SqliteByRowid     the same titles in one SQLite table, read by rowid with
//                     a prepared statement inside one read transaction.
// Every run reads every document once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kPartitions = 50;
constexpr int kPerPartition = 20000;
constexpr int kDocuments = kPartitions * kPerPartition;
constexpr int kTitleWidth = 16;

const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n"
    "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n  fixwidth: title 16 TEXT\n"
    "  fixwidth: _SECURITY 4 UNSIGNED-INTEGER\n }\n"
    " data-table: hdr\n {\n  varwidth: _DOCIDX idx\n }\n}\n$$\n";

const DlstOps* const kKinds[] = {&kGenericSdbOps, &kFlatListOps, &kSrvSesKeyOps, &kPrimaryKeyOps,
                                 &kPartitionKeyOps, nullptr};

std::string Title(int id) {
  char text[kTitleWidth + 1];
  std::snprintf(text, sizeof text, "title %07d", id);
  return text;
}

struct Fixture {
  Gsv* gsv = nullptr;
  std::string dir;
  sqlite3* db = nullptr;
  Fixture() {
    gsv = StartQuietTask();
    SdbInstall();
    char pattern[] = "/tmp/dlst_bench_XXXXXX";
    dir = mkdtemp(pattern);
    std::ofstream(dir + "/srk10.ddd") << kDesc;
    std::string paths;
    std::vector<uint8_t> ids(4 * kPerPartition);
    std::vector<char> titles(static_cast<size_t>(kTitleWidth) * kPerPartition);
    for (int p = 0; p < kPartitions; p++) {
      std::string base = dir + "/p" + std::to_string(p);
      SdbTable* t = nullptr;
      SdbCreate(gsv, &t, (base + ".ddd").c_str(), 0, kSdbUpdate, "ddd");
      for (int row = 0; row < kPerPartition; row++) {
        int id = p * kPerPartition + row + 1;
        SdbPutInt(&ids[4 * static_cast<size_t>(row)], id, 4, 1);
        std::string title = Title(id);
        std::memset(&titles[static_cast<size_t>(kTitleWidth) * row], 0, kTitleWidth);
        std::memcpy(&titles[static_cast<size_t>(kTitleWidth) * row], title.data(), title.size());
      }
      SdbFieldWriteRows(gsv, t, SdbFieldFind(gsv, t, "_DOCID"), 0, kPerPartition, ids.data(),
                        static_cast<int32_t>(ids.size()));
      SdbFieldWriteRows(gsv, t, SdbFieldFind(gsv, t, "title"), 0, kPerPartition, titles.data(),
                        static_cast<int32_t>(titles.size()));
      uint8_t index[20] = {};
      SdbPutInt(index, p * kPerPartition + 1, 4, 1);
      SdbPutInt(index + 4, kPerPartition, 4, 1);
      SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index, sizeof index);
      SdbClose(gsv, t);
      paths += base;
      paths.push_back('\0');
    }
    paths.push_back('\0');
    PartSetInitRecord record{};
    record.paths = paths.c_str();
    PartSetInit(gsv, &record);
    DlstKindsInit(gsv, kKinds);

    sqlite3_open((dir + "/docs.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO docs VALUES(?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kDocuments; id++) {
      std::string title = Title(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Fixture() {
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void SrvSesKeyGetText(benchmark::State& state) {
  Fixture& f = Data();
  Dlst* list = DlstKindEntry(f.gsv, kDlstSrvSesKey);
  char text[32];
  size_t bytes = 0;
  for (auto _ : state) {
    for (int32_t number = 1; number <= kDocuments; number++) {
      if (DlstGetText(f.gsv, list, number, "title", text, sizeof text, 0) != 0) state.SkipWithError("read");
      bytes += std::strlen(text);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void SdbFieldToTextDirect(benchmark::State& state) {
  Fixture& f = Data();
  char text[32];
  size_t bytes = 0;
  for (auto _ : state) {
    int32_t cursor = 0;
    while (Part* part = PartNext(f.gsv, &cursor)) {
      int field = SdbFieldFind(f.gsv, part->docs, "title");
      for (int32_t row = 0; row < part->count; row++) {
        if (SdbFieldToText(f.gsv, part->docs, field, row, text, sizeof text, 0) != 0) state.SkipWithError("read");
        bytes += std::strlen(text);
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void SqliteByRowid(benchmark::State& state) {
  Fixture& f = Data();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT title FROM docs WHERE id = ?", -1, &select, nullptr);
  char text[32];
  size_t bytes = 0;
  for (auto _ : state) {
    // One read transaction per run, as a bulk reader would hold it.
    sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int id = 1; id <= kDocuments; id++) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("read");
      std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
      bytes += std::strlen(text);
      sqlite3_reset(select);
    }
    sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

}  // namespace

BENCHMARK(SrvSesKeyGetText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SdbFieldToTextDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteByRowid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
