// Indexing a platform database: FTQIndex of a database of 100,000 notes
// through the platform stand-in (KVDatabaseCreateFTIndex's path: the core
// loads libkftq.so, the feed reads every note with the core's note reader)
// against SQLite FTS5 indexing the same notes' texts, read from the same
// store, in one transaction.
//
// The notes hold a subject and a body of 30 to 90 words of the fixed-seed
// Zipf vocabulary of the index-building benchmarks. The store is made once
// (not timed); each run indexes it from nothing. Reported: notes a second
// and the index's bytes on disk. FTQ_BENCH_NOTES sets another note count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/fulltext/zipf_corpus.h"
#include "platform/cairn/kcairn.h"

namespace {

namespace fs = std::filesystem;

int Notes() {
  const char* n = std::getenv("FTQ_BENCH_NOTES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : zipf_corpus::kDocs;
}

struct Store {
  std::string dir;
  CairnDbHandle db = 0;
  Store() {
    char pattern[] = "/tmp/ftqdbbenchXXXXXX";
    dir = mkdtemp(pattern);
    setenv(CAIRN_ENV_DATA_DIR, dir.c_str(), 1);
    STODbCreate("bench.sto", CAIRN_DB_MODE_SINGLE, 1);
    STODbOpen("bench.sto", &db);
    std::string subject, body;
    for (int i = 0; i < Notes(); i++) {
      zipf_corpus::NoteTexts(i, &subject, &body);
      CairnNoteHandle note = 0;
      STONoteCreate(db, &note);
      STOItemSetText(note, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
      STOItemSetText(note, "Body", body.data(), static_cast<uint32_t>(body.size()));
      STONoteUpdate(note, 0);
      STONoteClose(note);
    }
  }
  ~Store() {
    STODbClose(db);
    fs::remove_all(dir);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

void BM_FtqIndex(benchmark::State& state) {
  Store& s = TheStore();
  const std::string index = s.dir + "/bench.ft";
  for (auto _ : state) {
    fs::remove_all(index);
    const auto start = std::chrono::steady_clock::now();
    const CairnStatus st = CairnFtIndex(s.db, 0, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (st != 0) {
      state.SkipWithError("FTQIndex failed");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["notes_per_s"] = Notes() / seconds;
    state.counters["index_MB"] = static_cast<double>(zipf_corpus::DiskBytes(index)) / 1e6;
  }
}

void BM_Fts5Index(benchmark::State& state) {
  Store& s = TheStore();
  const std::string path = s.dir + "/fts5.db";
  for (auto _ : state) {
    fs::remove(path);
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE t USING fts5(subject, body)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(rowid, subject, body) VALUES (?, ?, ?)", -1, &insert, nullptr);
    CairnTime since{}, until{};
    CairnTimeConstant(CAIRN_TIME_MINIMUM, &since);
    CairnMemHandle table = 0;
    STODbGetModifiedNoteTable(s.db, CAIRN_NOTE_CLASS_DOCUMENT, &since, &until, &table);
    CairnNoteId id = 0;
    static char subject[1024], body[65535];
    for (bool more = CairnIdTableNext(table, 1, &id); more; more = CairnIdTableNext(table, 0, &id)) {
      CairnNoteHandle note = 0;
      if (STONoteOpen(s.db, id, 0, &note) != 0) continue;
      uint16_t sn = 0, bn = 0;
      STOItemGetText(note, "Subject", subject, sizeof subject, &sn);
      STOItemGetText(note, "Body", body, sizeof body, &bn);
      STONoteClose(note);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, subject, sn, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, body, bn, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    CairnIdTableFree(table);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["notes_per_s"] = Notes() / seconds;
    state.counters["index_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  }
}

BENCHMARK(BM_FtqIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Fts5Index)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
