// The engine heap against malloc/free, and the engine's formatter against
// snprintf, on the same operation mixes (fixed seeds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/str_format.h"

namespace {

// Times the engine and the C library on matching work: allocation mixes replayed by one shared
// loop, and format calls given the same arguments. Mixes are drawn before timing starts, so random
// number generation is not measured. The benchmarks that use the engine share a single Gsv,
// started on first use and before their timed loops.
Gsv* Task() {
  static Gsv* gsv = StartQuietTask();
  return gsv;
}

// An operation mix: sizes, and which live block each free takes.
struct Mix {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> picks;
};

Mix MakeMix(size_t ops, uint32_t max_size, uint32_t seed) {
  std::mt19937 rng(seed);
  Mix m;
  for (size_t i = 0; i < ops; i++) {
    // The 1 + rules out zero-size requests: with max_size 64 the sizes run from 1 to 64. max_size
    // must not be 0, as it is the divisor.
    m.sizes.push_back(1 + rng() % max_size);
    // Kept as a raw draw because the number of live blocks is known only during the replay, where
    // RunMix reduces it.
    m.picks.push_back(rng());
  }
  return m;
}

// Keeps about `live` blocks: each step allocates one and frees a random one.
template <typename Alloc, typename Free>
void RunMix(benchmark::State& state, const Mix& mix, size_t live, Alloc alloc, Free release) {
  std::vector<void*> blocks;
  // One slot beyond live, since a step allocates before it frees; the vector then never
  // reallocates inside the timed loop.
  blocks.reserve(live + 1);
  for (auto _ : state) {
    for (size_t i = 0; i < mix.sizes.size(); i++) {
      blocks.push_back(alloc(mix.sizes[i]));
      // With live 16 the first 16 steps only allocate, and the 17th picks among 17 blocks, its own
      // new one included.
      if (blocks.size() > live) {
        size_t k = mix.picks[i] % blocks.size();
        release(blocks[k]);
        // The last block fills the hole, so removal takes constant time whatever k is.
        blocks[k] = blocks.back();
        blocks.pop_back();
      }
    }
    // Empties the set so that each iteration replays the same mix from nothing. This is timed too:
    // with 10000 operations and live 10000 the limit is never exceeded, so every release happens
    // here.
    for (void* b : blocks) release(b);
    blocks.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mix.sizes.size()));
}

void BM_HeapAllocFree(benchmark::State& state) {
  Gsv* gsv = Task();
  Heap* heap = HEAP_create(gsv, 0, 0, "bench");
  Mix mix = MakeMix(10000, static_cast<uint32_t>(state.range(0)), 42);
  RunMix(
      state, mix, static_cast<size_t>(state.range(1)),
      [&](uint32_t size) { return HEAP_alloc(gsv, heap, size, kColourDefault); },
      [&](void* p) { HEAP_free(gsv, heap, p); });
  HEAP_destroy(gsv, heap);
}

void BM_MallocFree(benchmark::State& state) {
  Mix mix = MakeMix(10000, static_cast<uint32_t>(state.range(0)), 42);
  RunMix(
      state, mix, static_cast<size_t>(state.range(1)),
      [](uint32_t size) {
        void* p = std::calloc(1, size);  // the heap zero-fills too
        // Keeps the compiler from removing the unused calloc and free pair.
        benchmark::DoNotOptimize(p);
        return p;
      },
      [](void* p) { std::free(p); });
}

// {largest size, live blocks}
#define MIXES              \
  Args({64, 16})           \
      ->Args({64, 1000})   \
      ->Args({1024, 100})  \
      ->Args({4000, 1000}) \
      ->Args({256, 10000}) \
      ->Args({4000, 10000})
BENCHMARK(BM_HeapAllocFree)->MIXES;
BENCHMARK(BM_MallocFree)->MIXES;

void BM_StrFormat(benchmark::State& state) {
  Gsv* gsv = Task();
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    int n = STR_sprintf(gsv, buf, sizeof buf, "%s at %5d chars: %-8s|%08x|%ld", "word", i, "text", i * 7,
                        1L << 40);
    benchmark::DoNotOptimize(n);
    i++;
  }
}

void BM_Snprintf(benchmark::State& state) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    int n =
        std::snprintf(buf, sizeof buf, "%s at %5d chars: %-8s|%08x|%ld", "word", i, "text", i * 7, 1L << 40);
    benchmark::DoNotOptimize(n);
    i++;
  }
}

void BM_StrFormatPositional(benchmark::State& state) {
  Gsv* gsv = Task();
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    int n = STR_sprintf(gsv, buf, sizeof buf, "%$1s at %$2d chars: %$3s", "word", i, "text");
    benchmark::DoNotOptimize(n);
    i++;
  }
}

void BM_SnprintfPositional(benchmark::State& state) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%1$s at %2$d chars: %3$s", "word", i, "text");
    benchmark::DoNotOptimize(n);
    i++;
  }
}

// A long text through %s.
const std::string& LongText() {
  // Built once, so the loops time formatting and not string construction; 200 characters fit the
  // callers' 512-byte buffers without truncation.
  static const std::string text(200, 'x');
  return text;
}

void BM_StrFormatLong(benchmark::State& state) {
  Gsv* gsv = Task();
  char buf[512];
  for (auto _ : state) {
    int n = STR_sprintf(gsv, buf, sizeof buf, "%s", LongText().c_str());
    benchmark::DoNotOptimize(n);
  }
}

void BM_SnprintfLong(benchmark::State& state) {
  char buf[512];
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%s", LongText().c_str());
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_StrFormatLong);
BENCHMARK(BM_SnprintfLong);
BENCHMARK(BM_StrFormat);
BENCHMARK(BM_Snprintf);
BENCHMARK(BM_StrFormatPositional);
BENCHMARK(BM_SnprintfPositional);

}  // namespace

BENCHMARK_MAIN();
