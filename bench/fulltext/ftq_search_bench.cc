// Searching a platform database: FTQSearch through the platform stand-in
// (the core's search slot of the loaded libkftq.so, a search record kept
// open across queries as a view's search is, the top 10 hits with scores)
// against SQLite FTS5 MATCH ordered by bm25 with LIMIT 10 over the same
// notes' texts.
//
// The database is the one of the indexing benchmark: 100,000 notes of the
// fixed-seed Zipf corpus. It is made and indexed once, with the FTS5 table
// beside it, into a cache folder of the build tree (FTQ_SEARCH_BENCH_CACHE
// names another), and reused by later runs. Each query kind runs a set of
// queries over words of middle frequency; reported: the p50 and p95 of one
// query in microseconds and the hits the queries found.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fulltext/zipf_corpus.h"
#include "platform/cairn/kcairn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kQueries = 40;  // queries of one kind
constexpr int kRounds = 5;    // times each query runs
constexpr uint16_t kLimit = 10;

std::string CacheDir() {
  const char* d = std::getenv("FTQ_SEARCH_BENCH_CACHE");
  return d != nullptr && *d != 0 ? d : KRO_BENCH_CACHE;
}

struct Store {
  CairnDbHandle db = 0;
  sqlite3* fts = nullptr;
  bool ok = false;
  Store() {
    const std::string dir = CacheDir();
    const std::string done = dir + "/complete";
    setenv(CAIRN_ENV_DATA_DIR, dir.c_str(), 1);
    if (!fs::exists(done)) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      if (STODbCreate("search.sto", CAIRN_DB_MODE_SINGLE, 1) != 0 || STODbOpen("search.sto", &db) != 0)
        return;
      sqlite3_open((dir + "/fts5.db").c_str(), &fts);
      sqlite3_exec(fts, "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE t USING fts5(subject, body); BEGIN",
                   nullptr, nullptr, nullptr);
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(fts, "INSERT INTO t(rowid, subject, body) VALUES (?, ?, ?)", -1, &insert, nullptr);
      std::string subject, body;
      for (int i = 0; i < zipf_corpus::kDocs; i++) {
        zipf_corpus::NoteTexts(i, &subject, &body);
        CairnNoteHandle note = 0;
        STONoteCreate(db, &note);
        STOItemSetText(note, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
        STOItemSetText(note, "Body", body.data(), static_cast<uint32_t>(body.size()));
        STONoteUpdate(note, 0);
        CairnNoteId id = 0;
        STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
        STONoteClose(note);
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, subject.data(), static_cast<int>(subject.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      sqlite3_exec(fts, "COMMIT", nullptr, nullptr, nullptr);
      if (CairnFtIndex(db, 0, nullptr) != 0) return;
      std::ofstream(done) << "1\n";
    } else {
      if (STODbOpen("search.sto", &db) != 0) return;
      sqlite3_open((dir + "/fts5.db").c_str(), &fts);
    }
    ok = true;
  }
  ~Store() {
    if (fts != nullptr) sqlite3_close(fts);
    if (db != 0) STODbClose(db);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

// One query of a kind, in the platform's query language and FTS5's.
struct Query {
  std::string platform, fts;
};

const std::string& Word(int rank) { return zipf_corpus::Texts().words[static_cast<size_t>(rank)]; }

std::vector<Query> Queries(int kind) {
  std::vector<Query> out;
  const auto& c = zipf_corpus::Texts();
  for (int q = 0; q < kQueries; q++) {
    const int rank = 200 + 37 * q;  // words found in a few hundred notes each
    const std::string& a = Word(rank);
    const std::string& b = Word(rank + 11);
    switch (kind) {
      case 0:
        out.push_back({a, a});
        break;
      case 1: {
        // Two words that follow each other in a note's body.
        const auto& d = c.docs[static_cast<size_t>(q * 997) % c.docs.size()];
        const std::string& x = c.words[static_cast<size_t>(d[3])];
        const std::string& y = c.words[static_cast<size_t>(d[4])];
        out.push_back({"\"" + x + " " + y + "\"", "\"" + x + " " + y + "\""});
        break;
      }
      case 2: {
        const std::string prefix = a.substr(0, 4);
        out.push_back({prefix + "*", prefix + "*"});
        break;
      }
      default: {
        const std::string& k = Word(rank + 23);
        out.push_back({"(" + a + " | " + b + ") & !" + k, "(" + a + " OR " + b + ") NOT " + k});
        break;
      }
    }
  }
  return out;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void Report(benchmark::State& state, const std::vector<double>& us, double hits) {
  state.counters["p50_us"] = Percentile(us, 0.50);
  state.counters["p95_us"] = Percentile(us, 0.95);
  state.counters["hits"] = hits;
}

void BM_FtqSearch(benchmark::State& state) {
  Store& s = TheStore();
  FTQContext* ctx = CairnFtProvider(nullptr);
  if (!s.ok || ctx == nullptr) {
    state.SkipWithError("no database or provider");
    return;
  }
  const std::vector<Query> queries = Queries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FTQSearchHandle rec{};
    rec.db = s.db;
    rec.options = FTQ_SEARCH_SCORES;
    rec.max_hits = kLimit;
    std::vector<double> us;
    double hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; round++) {
      for (const Query& q : queries) {
        rec.state = 0;
        CairnMemHandle result = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const uint16_t st = ctx->search(CairnFtThreadBlock(), &rec, 0, q.platform.c_str(), nullptr, &result);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (st != 0) {
          state.SkipWithError(("FTQSearch failed: " + q.platform).c_str());
          return;
        }
        if (round == 0) hits += rec.hit_count;
        if (result != 0) CairnMemFree(result);
      }
    }
    ctx->close_search(CairnFtThreadBlock(), &rec);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Report(state, us, hits);
  }
}

void BM_Fts5Search(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) {
    state.SkipWithError("no database");
    return;
  }
  const std::vector<Query> queries = Queries(static_cast<int>(state.range(0)));
  sqlite3_stmt* match = nullptr;
  sqlite3_prepare_v2(s.fts, "SELECT rowid, bm25(t) FROM t WHERE t MATCH ? ORDER BY bm25(t) LIMIT ?", -1,
                     &match, nullptr);
  for (auto _ : state) {
    std::vector<double> us;
    double hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; round++) {
      for (const Query& q : queries) {
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_bind_text(match, 1, q.fts.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(match, 2, kLimit);
        int rows = 0;
        while (sqlite3_step(match) == SQLITE_ROW) rows++;
        sqlite3_reset(match);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (round == 0) hits += rows;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Report(state, us, hits);
  }
  sqlite3_finalize(match);
}

// Kinds: 0 a word, 1 a phrase, 2 a wildcard, 3 a boolean combination.
BENCHMARK(BM_FtqSearch)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fts5Search)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
