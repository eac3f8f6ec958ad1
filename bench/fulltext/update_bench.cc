// Index updates through the platform stand-in (the path of
// KVDatabaseCreateFTIndex: the core loads libkftq.so and the provider adds
// the notes changed since the last run): what an update costs against what
// it adds.
//
//   BM_IndexFromNothing      a database of 20,000 notes indexed whole
//   BM_Add2000Onto20000      2,000 new notes onto an index of 20,000
//   BM_TwelveBatchesOf1000   12 updates of 1,000 new notes each, from an
//                            empty index: the time of each batch, the first
//                            and the last, their ratio and the slowest
//   BM_FortyBatchesOf100     40 small updates of 100 notes each: the first,
//                            the last and the slowest
//
// An update should cost in proportion to what it adds: the 2,000 notes
// about a tenth of the whole build, and the twelfth batch about what the
// first cost. The notes are those of the index-building benchmarks (fixed-
// seed Zipf texts). Stores are made for each run and not timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fulltext/zipf_corpus.h"
#include "platform/cairn/kcairn.h"

namespace {

namespace fs = std::filesystem;

// A data folder of its own with one database, removed with it.
struct Store {
  std::string dir;
  CairnDbHandle db = 0;
  int notes = 0;
  Store() {
    char pattern[] = "/tmp/ftqupdatebenchXXXXXX";
    dir = mkdtemp(pattern);
    setenv(CAIRN_ENV_DATA_DIR, dir.c_str(), 1);
    STODbCreate("bench.sto", CAIRN_DB_MODE_SINGLE, 1);
    STODbOpen("bench.sto", &db);
  }
  ~Store() {
    STODbClose(db);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Add(int count) {
    std::string subject, body;
    for (int i = 0; i < count; i++, notes++) {
      zipf_corpus::NoteTexts(notes, &subject, &body);
      CairnNoteHandle note = 0;
      STONoteCreate(db, &note);
      STOItemSetText(note, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
      STOItemSetText(note, "Body", body.data(), static_cast<uint32_t>(body.size()));
      STONoteUpdate(note, 0);
      STONoteClose(note);
    }
  }
  // One index run, in seconds; negative when it fails.
  double Index() {
    const auto start = std::chrono::steady_clock::now();
    const CairnStatus st = CairnFtIndex(db, 0, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return st == 0 ? seconds : -1;
  }
};

void BM_IndexFromNothing(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    s.Add(20000);
    state.ResumeTiming();
    const double seconds = s.Index();
    if (seconds < 0) {
      state.SkipWithError("indexing failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_Add2000Onto20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    s.Add(20000);
    const bool built = s.Index() >= 0;
    s.Add(2000);
    state.ResumeTiming();
    const double seconds = built ? s.Index() : -1;
    if (seconds < 0) {
      state.SkipWithError("indexing failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// Runs `count` updates of `size` new notes each from an empty index and
// reports the time of all, the first and the last batch and the slowest
// (the one whose update also ran the policy's merges).
void RunBatches(benchmark::State& state, int count, int size, bool with_ratio) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    std::vector<double> batches;
    for (int b = 0; b < count; b++) {
      s.Add(size);
      const double seconds = s.Index();
      if (seconds < 0) {
        state.SkipWithError("indexing failed");
        return;
      }
      batches.push_back(seconds);
    }
    state.ResumeTiming();
    double total = 0;
    for (double t : batches) total += t;
    state.SetIterationTime(total);
    state.counters["first_s"] = batches.front();
    state.counters["last_s"] = batches.back();
    if (with_ratio) state.counters["last_to_first"] = batches.back() / batches.front();
    state.counters["slowest_s"] = *std::max_element(batches.begin(), batches.end());
  }
}

void BM_TwelveBatchesOf1000(benchmark::State& state) { RunBatches(state, 12, 1000, true); }

void BM_FortyBatchesOf100(benchmark::State& state) { RunBatches(state, 40, 100, false); }

}  // namespace

BENCHMARK(BM_FortyBatchesOf100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexFromNothing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Add2000Onto20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TwelveBatchesOf1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
