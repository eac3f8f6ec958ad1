// One million documents in 50 partitions, offered in batches of 10,000 to
// the two kinds of result list, side by side with their peers:
//   SortedListTitle      a sorted list on the title field plus the document
//                        key (falling), bound 500, the titles read through
//                        the "SrvSesKey" list; settled after every batch;
//   MultisetTrim         std::multiset of (title, key) in the same order,
//                        trimmed to 500 after every batch (titles in memory);
//   SqliteOrderByLimit   SELECT ... ORDER BY title, id DESC LIMIT 500 over
//                        the same rows;
//   ScoreList            a score list of maximum 500 over scores from 1 to
//                        100, settled after every batch;
//   PartialSort          std::partial_sort of (score, key) pairs to the
//                        best 500.
// Every run offers every document once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/storage/title_partitions.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/result_list.h"

namespace {

using storage_bench::kDocuments;
using storage_bench::kTitleWidth;
constexpr int kBatch = 10000;
constexpr int kKeep = 500;

const DlstOps* const kKinds[] = {&kResultKeyOps,  &kGenericSdbOps,   &kFlatListOps, &kSrvSesKeyOps,
                                 &kPrimaryKeyOps, &kPartitionKeyOps, nullptr};

// Titles and scores in an order unrelated to the document numbers.
uint32_t Scramble(int id) { return (static_cast<uint32_t>(id) * 2654435761u) % 9999991u; }
std::string Title(int id) {
  char text[kTitleWidth + 1];
  std::snprintf(text, sizeof text, "title %07u", Scramble(id));
  return text;
}
uint8_t Score(int id) { return static_cast<uint8_t>(Scramble(id) % 100 + 1); }

struct Fixture : storage_bench::TitledPartitions {
  std::vector<uint8_t> scores;
  int32_t best_title = 0;     // the first document by title, then falling number
  int32_t best_collated = 0;  // the same by the engine's text order
  int32_t best_score = 0;     // the first by falling score, then falling number
  Fixture() : TitledPartitions("result_bench", storage_bench::TitlesBy(Title), kKinds) {
    scores.resize(kDocuments + 1);
    for (int id = 1; id <= kDocuments; id++) scores[static_cast<size_t>(id)] = Score(id);
    best_title = best_collated = best_score = 1;
    auto batch = [](int id) { return (id - 1) / kBatch; };
    for (int id = 2; id <= kDocuments; id++) {
      const std::string& t = titles[static_cast<size_t>(id)];
      if (t <= titles[static_cast<size_t>(best_title)]) best_title = id;
      if (gsv->lng.compare(gsv, t.c_str(), titles[static_cast<size_t>(best_collated)].c_str()) <= 0) {
        best_collated = id;
      }
      // Best score; within it the latest batch, within that the lowest number.
      const uint8_t sc = scores[static_cast<size_t>(id)];
      const uint8_t bs = scores[static_cast<size_t>(best_score)];
      if (sc > bs || (sc == bs && batch(id) > batch(best_score))) best_score = id;
    }
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

std::vector<int32_t> Offsets() {
  std::vector<int32_t> offsets(kBatch);
  for (int i = 0; i < kBatch; i++) offsets[static_cast<size_t>(i)] = i;
  return offsets;
}

// Offers every document to l in batches (with its score where scored),
// settling the list after each batch.
void OfferAll(benchmark::State& state, Fixture& f, ResultList* l, const std::vector<int32_t>& offsets,
              bool scored) {
  for (int base = 1; base <= kDocuments; base += kBatch) {
    const uint8_t* scores = scored ? &f.scores[static_cast<size_t>(base)] : nullptr;
    if (l->ops->AddBatch(f.gsv, l, offsets.data(), base, kBatch, kBatch, scores) != 0)
      state.SkipWithError("add");
    l->ops->Settle(f.gsv, l);
  }
}

void SortedListTitle(benchmark::State& state) {
  Fixture& f = Data();
  static const KeyColumnSpec kSort[] = {{"title", 0, {}}, {nullptr, 0, {}}};
  const std::vector<int32_t> offsets = Offsets();
  int32_t first = 0;
  for (auto _ : state) {
    ResultListDesc d{DlstKindEntry(f.gsv, kDlstSrvSesKey), nullptr, nullptr, kSort, 1, kKeep};
    ResultList* l = nullptr;
    if (ResultSortedNew(f.gsv, &d, &l) != 0) state.SkipWithError("new");
    OfferAll(state, f, l, offsets, false);
    if (l->ops->GetCount(f.gsv, l, kResultSortedRoot) != kKeep) state.SkipWithError("count");
    first = l->ops->GetEntry(f.gsv, l, kResultSortedRoot, 0);
    if (first != f.best_collated) state.SkipWithError("order");
    l->ops->Free(f.gsv, l);
  }
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void MultisetTrim(benchmark::State& state) {
  Fixture& f = Data();
  struct Less {
    bool operator()(const std::pair<const std::string*, int32_t>& a,
                    const std::pair<const std::string*, int32_t>& b) const {
      int c = a.first->compare(*b.first);
      return c != 0 ? c < 0 : a.second > b.second;
    }
  };
  int32_t first = 0;
  for (auto _ : state) {
    std::multiset<std::pair<const std::string*, int32_t>, Less> set;
    for (int base = 1; base <= kDocuments; base += kBatch) {
      for (int id = base; id < base + kBatch; id++) set.emplace(&f.titles[static_cast<size_t>(id)], id);
      while (set.size() > kKeep) set.erase(std::prev(set.end()));
    }
    first = set.begin()->second;
    if (first != f.best_title) state.SkipWithError("order");
  }
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void SqliteOrderByLimit(benchmark::State& state) {
  Fixture& f = Data();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT id FROM docs ORDER BY title, id DESC LIMIT 500", -1, &select, nullptr);
  int32_t first = 0;
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      if (rows++ == 0) first = sqlite3_column_int(select, 0);
    }
    if (first != f.best_title) state.SkipWithError("order");
    sqlite3_reset(select);
    if (rows != kKeep) state.SkipWithError("rows");
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void ScoreList(benchmark::State& state) {
  Fixture& f = Data();
  const std::vector<int32_t> offsets = Offsets();
  int32_t first = 0;
  for (auto _ : state) {
    ResultListDesc d{DlstKindEntry(f.gsv, kDlstSrvSesKey), nullptr, nullptr, nullptr, 0, kKeep};
    ResultList* l = nullptr;
    if (ResultScoreNew(f.gsv, &d, &l) != 0) state.SkipWithError("new");
    OfferAll(state, f, l, offsets, true);
    if (l->ops->GetCount(f.gsv, l, kResultScoreRoot) != kKeep) state.SkipWithError("count");
    l->ops->GetKey(f.gsv, l, kResultScoreRoot, &first);
    // Within a score, later batches of higher numbers come first.
    if (first != f.best_score) state.SkipWithError("order");
    l->ops->Free(f.gsv, l);
  }
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void PartialSort(benchmark::State& state) {
  Fixture& f = Data();
  int32_t first = 0;
  for (auto _ : state) {
    std::vector<std::pair<uint8_t, int32_t>> all;
    all.reserve(kDocuments);
    for (int id = 1; id <= kDocuments; id++) all.emplace_back(f.scores[static_cast<size_t>(id)], id);
    std::partial_sort(all.begin(), all.begin() + kKeep, all.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    first = all[0].second;
    if (f.scores[static_cast<size_t>(first)] != f.scores[static_cast<size_t>(f.best_score)]) {
      state.SkipWithError("order");
    }
  }
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

}  // namespace

BENCHMARK(SortedListTitle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MultisetTrim)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteOrderByLimit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScoreList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PartialSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
