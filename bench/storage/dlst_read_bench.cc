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

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/storage/title_partitions.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

using storage_bench::kDocuments;
using storage_bench::kTitleWidth;

const DlstOps* const kKinds[] = {&kGenericSdbOps, &kFlatListOps,     &kSrvSesKeyOps,
                                 &kPrimaryKeyOps, &kPartitionKeyOps, nullptr};

std::string Title(int id) {
  char text[kTitleWidth + 1];
  std::snprintf(text, sizeof text, "title %07d", id);
  return text;
}

struct Fixture : storage_bench::TitledPartitions {
  Fixture() : TitledPartitions("dlst_bench", storage_bench::TitlesBy(Title), kKinds) {}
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
        if (SdbFieldToText(f.gsv, part->docs, field, row, text, sizeof text, 0) != 0)
          state.SkipWithError("read");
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
