// The keyed document set (Ktab) and the bare range tree (AvlHead) against
// std::set and a sorted std::vector on one million document ids, in one run.
//
// Two id sets from a fixed seed, inserted in random order:
//   dense:  one million ids drawn from 0 .. 1,250,000 (80% of the numbers,
//           as the documents of a partition are);
//   sparse: one million ids spread over 0 .. 2^31.
// For each container: build (insert every id), find (one million probes,
// half members) and walk (visit every member in order).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/avl_tree.h"
#include "fulltext/storage/keyed_table.h"

namespace {

constexpr size_t kIds = 1000000;

// The values are used both as the index of the cached set in Ids and as the benchmark argument
// given by Spreads, so they have to stay 0 and 1.
enum Spread { kDense = 0, kSparse = 1 };

// Fills a set on the first request and keeps it until the program ends, so the containers get the
// same ids in the same order. The caller receives a reference to the shared vector; BuildVector
// therefore copies it before sorting.
const std::vector<uint32_t>& Ids(Spread spread) {
  static std::vector<uint32_t> sets[2];
  std::vector<uint32_t>& ids = sets[spread];
  if (ids.empty()) {
    std::mt19937 rng(20261217);
    if (spread == kDense) {
      // Shuffling the numbers 1 to 1,250,000 and keeping the first million gives distinct ids in
      // random order without testing for repeats.
      std::vector<uint32_t> all(kIds * 5 / 4);
      std::iota(all.begin(), all.end(), 1u);
      std::shuffle(all.begin(), all.end(), rng);
      ids.assign(all.begin(), all.begin() + kIds);
    } else {
      std::set<uint32_t> seen;
      // A draw is cut to 31 bits and kept only if it is new. The set finds the repeats while the
      // vector keeps the order of drawing, so the loop ends with exactly one million distinct ids.
      while (seen.size() < kIds) {
        uint32_t id = rng() & 0x7FFFFFFF;
        if (seen.insert(id).second) ids.push_back(id);
      }
    }
  }
  return ids;
}

// Probes: every other one a member.
std::vector<uint32_t> Probes(Spread spread) {
  const std::vector<uint32_t>& ids = Ids(spread);
  // The probes have their own fixed seed, so the containers are asked for the same ids in the same
  // order.
  std::mt19937 rng(7);
  std::vector<uint32_t> probes(kIds);
  for (size_t i = 0; i < kIds; ++i) {
    // Even places take a member, possibly the same one more than once. Odd places take any number
    // of the range and can hit too: about 80% of them in the dense set, which makes some 900,000
    // hits in all, but only a few hundred in the sparse one.
    probes[i] =
        i % 2 == 0 ? ids[rng() % kIds] : (spread == kDense ? rng() % (kIds * 5 / 4) : rng() & 0x7FFFFFFF);
  }
  return probes;
}

// Holds an engine for the length of one benchmark. The tables and trees are made with its gsv and
// have to be freed before it goes out of scope, as the destructor ends the engine.
class Task {
 public:
  Task() {
    EngOptions options{};
    options.debug = kDebugQuiet;
    ENG_start(&gsv_, nullptr, nullptr, 0, &options);
  }
  ~Task() { ENG_end(gsv_, 0); }
  Gsv* gsv() const { return gsv_; }

 private:
  Gsv* gsv_ = nullptr;
};

Ktab* BuildKtab(Gsv* gsv, Spread spread) {
  Ktab* table = nullptr;
  KtabNew(gsv, &table, 0);
  // Each id is stored with the value 1, so that BM_FindKtab can count its hits by adding up the
  // values it reads.
  for (uint32_t id : Ids(spread)) KtabSet(gsv, table, id, 1);
  return table;
}

AvlHead* BuildTree(Gsv* gsv, Spread spread) {
  AvlHead* tree = nullptr;
  AvlNew(gsv, &tree, 0, kAvlRunAlways, 0, {});
  for (uint32_t id : Ids(spread)) {
    // A single id is written as a range of length 1 that starts at the id.
    AvlRange range{id, 1};
    AvlWrite(gsv, tree, &range, kAvlTreeKind);
  }
  return tree;
}

std::set<uint32_t> BuildSet(Spread spread) {
  const std::vector<uint32_t>& ids = Ids(spread);
  return std::set<uint32_t>(ids.begin(), ids.end());
}

std::vector<uint32_t> BuildVector(Spread spread) {
  std::vector<uint32_t> v(Ids(spread));
  std::sort(v.begin(), v.end());
  // The ids are distinct already, so nothing is removed here; the pass is still part of the cost
  // of making a set from an unsorted list.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Build.

void BM_BuildKtab(benchmark::State& state) {
  Task task;
  for (auto _ : state) {
    Ktab* table = BuildKtab(task.gsv(), static_cast<Spread>(state.range(0)));
    benchmark::DoNotOptimize(table);
    // The clock is stopped while the table is freed, so releasing it does not count as building.
    state.PauseTiming();
    KtabFree(task.gsv(), table);
    state.ResumeTiming();
  }
}

void BM_BuildRangeTree(benchmark::State& state) {
  Task task;
  for (auto _ : state) {
    AvlHead* tree = BuildTree(task.gsv(), static_cast<Spread>(state.range(0)));
    benchmark::DoNotOptimize(tree);
    state.PauseTiming();
    AvlFree(task.gsv(), tree);
    state.ResumeTiming();
  }
}

void BM_BuildStdSet(benchmark::State& state) {
  for (auto _ : state) {
    std::set<uint32_t> set = BuildSet(static_cast<Spread>(state.range(0)));
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    // Emptying the set while the clock is stopped leaves its destructor, which runs with the clock
    // on, no nodes to free.
    set = {};
    state.ResumeTiming();
  }
}

void BM_BuildSortedVector(benchmark::State& state) {
  for (auto _ : state) {
    // The vector is released with the clock running. Its elements need no destructor, so this is
    // the release of one block and not of a million nodes.
    std::vector<uint32_t> v = BuildVector(static_cast<Spread>(state.range(0)));
    benchmark::DoNotOptimize(v);
  }
}

// Find.

void BM_FindKtab(benchmark::State& state) {
  Task task;
  auto spread = static_cast<Spread>(state.range(0));
  Ktab* table = BuildKtab(task.gsv(), spread);
  // The table and the probes are both made before the loop, which leaves only the lookups in the
  // measured time.
  std::vector<uint32_t> probes = Probes(spread);
  for (auto _ : state) {
    uint32_t hits = 0;
    for (uint32_t id : probes) {
      // The value is set back to 0 for each probe, so that a hit cannot carry over into the next
      // lookup.
      uint32_t value = 0;
      KtabGet(task.gsv(), table, id, &value);
      hits += value;
    }
    benchmark::DoNotOptimize(hits);
  }
  KtabFree(task.gsv(), table);
}

void BM_FindRangeTree(benchmark::State& state) {
  Task task;
  auto spread = static_cast<Spread>(state.range(0));
  AvlHead* tree = BuildTree(task.gsv(), spread);
  std::vector<uint32_t> probes = Probes(spread);
  for (auto _ : state) {
    uint32_t hits = 0;
    for (uint32_t id : probes) hits += AvlFind(task.gsv(), tree, id, 0) != nullptr ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  AvlFree(task.gsv(), tree);
}

void BM_FindStdSet(benchmark::State& state) {
  auto spread = static_cast<Spread>(state.range(0));
  std::set<uint32_t> set = BuildSet(spread);
  std::vector<uint32_t> probes = Probes(spread);
  for (auto _ : state) {
    uint32_t hits = 0;
    for (uint32_t id : probes) hits += set.count(id) != 0 ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}

void BM_FindSortedVector(benchmark::State& state) {
  auto spread = static_cast<Spread>(state.range(0));
  std::vector<uint32_t> v = BuildVector(spread);
  std::vector<uint32_t> probes = Probes(spread);
  for (auto _ : state) {
    uint32_t hits = 0;
    for (uint32_t id : probes) hits += std::binary_search(v.begin(), v.end(), id) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}

// Walk: every member in ascending order.

void BM_WalkKtab(benchmark::State& state) {
  Task task;
  Ktab* table = BuildKtab(task.gsv(), static_cast<Spread>(state.range(0)));
  for (auto _ : state) {
    uint64_t sum = 0;
    // The cursor is set to 0 within the loop so that each pass starts at the beginning;
    // KtabNextRun moves it on and ends the walk with a result other than 0.
    uint32_t cursor = 0, first = 0, count = 0, value = 0;
    while (KtabNextRun(task.gsv(), table, &cursor, &first, &count, &value) == 0) {
      // A run with first 7 and count 3 adds 7, 8 and 9. The ids lie below 2^31, so first + count
      // does not wrap.
      for (uint32_t id = first; id < first + count; ++id) sum += id;
    }
    benchmark::DoNotOptimize(sum);
  }
  KtabFree(task.gsv(), table);
}

void BM_WalkRangeTree(benchmark::State& state) {
  Task task;
  AvlHead* tree = BuildTree(task.gsv(), static_cast<Spread>(state.range(0)));
  for (auto _ : state) {
    uint64_t sum = 0;
    // AvlNext is given only the engine and the tree, with no cursor from here, so each walk has to
    // begin with AvlFirst.
    for (AvlRange* r = AvlFirst(task.gsv(), tree); r != nullptr; r = AvlNext(task.gsv(), tree)) {
      for (uint32_t id = r->key; id < r->key + r->count; ++id) sum += id;
    }
    benchmark::DoNotOptimize(sum);
  }
  AvlFree(task.gsv(), tree);
}

void BM_WalkStdSet(benchmark::State& state) {
  std::set<uint32_t> set = BuildSet(static_cast<Spread>(state.range(0)));
  for (auto _ : state) {
    // The sum needs 64 bits: a million dense ids averaging about 625,000 already add up to some
    // 625 billion.
    uint64_t sum = 0;
    for (uint32_t id : set) sum += id;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_WalkSortedVector(benchmark::State& state) {
  std::vector<uint32_t> v = BuildVector(static_cast<Spread>(state.range(0)));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t id : v) sum += id;
    benchmark::DoNotOptimize(sum);
  }
}

// Registers a benchmark twice, shown as sparse:0 and sparse:1, with a single iteration each. The
// argument arrives as state.range(0) and is cast back to Spread.
void Spreads(benchmark::internal::Benchmark* b) {
  b->ArgName("sparse")->Arg(kDense)->Arg(kSparse)->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_BuildKtab)->Apply(Spreads);
BENCHMARK(BM_BuildRangeTree)->Apply(Spreads);
BENCHMARK(BM_BuildStdSet)->Apply(Spreads);
BENCHMARK(BM_BuildSortedVector)->Apply(Spreads);
BENCHMARK(BM_FindKtab)->Apply(Spreads);
BENCHMARK(BM_FindRangeTree)->Apply(Spreads);
BENCHMARK(BM_FindStdSet)->Apply(Spreads);
BENCHMARK(BM_FindSortedVector)->Apply(Spreads);
BENCHMARK(BM_WalkKtab)->Apply(Spreads);
BENCHMARK(BM_WalkRangeTree)->Apply(Spreads);
BENCHMARK(BM_WalkStdSet)->Apply(Spreads);
BENCHMARK(BM_WalkSortedVector)->Apply(Spreads);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
