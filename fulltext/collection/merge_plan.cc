/*
 * Picks the adjacent partitions that the next merge combines. MergePlan cuts the collection's list
 * into runs that fit the document limit, scores windows inside them through MergeScoreAll and
 * MergeScore, and returns copies of the winning paths. The scoring calls share one MergeChoice,
 * which has to start zeroed because an entry count of 0 means nothing is chosen yet.
 * PartNumberNext stands apart and advances the collection's own counter.
 */
#include "fulltext/collection/merge_plan.h"

#include <cstdlib>
#include <cstring>

#include "fulltext/collection/policy.h"

int MergeLog2(uint32_t value) {
  value &= 0xFFFF;
  int n = 0;
  while (value > 1) {
    value >>= 1;
    n++;
  }
  return n;
}

// Greedy and without overlap: a run ends before the first entry that would pass max_total, and the
// next run begins there. With a limit of 100, counts 60, 30, 20, 10 give the runs 60+30 and 20+10.
// Busy entries are not looked at here; MergeScore stops at them.
int MergeRuns(Gsv*, PddEntry* first, uint16_t max_total, int capacity, int* count, MergeRun** runs) {
  *count = 0;
  *runs = nullptr;
  int room = capacity > 0 ? capacity : kMergeRunStep;
  auto* array = static_cast<MergeRun*>(std::malloc(sizeof(MergeRun) * static_cast<size_t>(room)));
  if (array == nullptr) return -2;
  int n = 0;
  PddEntry* e = first;
  while (e != nullptr) {
    PddEntry* start = e;
    uint32_t total = 0;
    uint16_t entries = 0;
    while (e != nullptr && total + e->count <= max_total) {
      total += e->count;
      entries++;
      e = e->next;
    }
    if (entries == 0) {
      e = e->next;  // not even the first fits
      continue;
    }
    // The lone entry is already behind e, so dropping it still moves the scan on.
    if (entries < 2) continue;
    if (n == room) {
      room += kMergeRunStep;
      auto* grown = static_cast<MergeRun*>(std::realloc(array, sizeof(MergeRun) * static_cast<size_t>(room)));
      if (grown == nullptr) {
        std::free(array);
        return -2;
      }
      array = grown;
    }
    array[n++] = MergeRun{start, entries, static_cast<uint16_t>(total)};
  }
  if (n == 0) {
    std::free(array);
    return 0;
  }
  *count = n;
  *runs = array;
  return 0;
}

void MergeScore(PddEntry* first, int max_entries, int min_entries, uint32_t max_total, uint32_t min_total,
                MergeChoice* best, int mode) {
  uint32_t i = 0;
  uint32_t f = 0;
  uint32_t e = 0;
  uint32_t g = 0xFFFFFFFF;
  for (PddEntry* p = first; p != nullptr && static_cast<int>(i) < max_entries; p = p->next) {
    if (p->busy || f + p->count > max_total) break;
    f += p->count;
    if (p->count > e) e = p->count;
    if (p->count < g) g = p->count;
    i++;
  }
  if (static_cast<int>(i) < min_entries || f < min_total || i == 0) return;
  // Sizes are flattened so that small differences do not count: up to 16 all are alike, up to 64
  // the spread is fixed at 2, and up to 1024 both ends are quartered.
  if (e <= 16) {
    e = 1;
    g = 1;
  } else if (e <= 64) {
    e = 2;
    g = 1;
  } else if (e <= 1024) {
    e /= 4;
    g /= 4;
  }
  uint64_t score = 0;
  const uint64_t ii = static_cast<uint64_t>(i) * i;
  if (mode == 1) {
    const uint64_t o = static_cast<uint64_t>(MergeLog2(e)) + 1;
    // Bites only when the largest count is above 1024 and so unscaled: with 2000 documents (log
    // 10) the total must reach 4096 (log 12).
    if (e > 64 && MergeLog2(f) - MergeLog2(e) < 2) return;
    int64_t t = MergeLog2(e) - MergeLog2(g) + 1;
    if (t <= 0) t = 1;
    score = ii * 1024 / (o * o * static_cast<uint64_t>(t));
  } else {
    const int64_t spread = static_cast<int64_t>(MergeLog2(e)) - MergeLog2(g) + 1;
    const int64_t room = 32 * static_cast<int64_t>(max_total) - spread * f;
    score = room > 0 ? ii * static_cast<uint64_t>(room) : 0;
  }
  // Strict on the score, so the earliest of equal candidates stays.
  if (score > best->score && f > min_total) {
    *best = MergeChoice{first, static_cast<uint16_t>(i), static_cast<uint16_t>(f), score};
  }
}

int MergeScoreAll(PddEntry* first, int length, int max_entries, int min_entries, uint32_t max_total,
                  uint32_t min_total, MergeChoice* best, int mode) {
  PddEntry* start = first;
  for (int i = length; i >= 2 && start != nullptr; i--, start = start->next) {
    const int longest = i < max_entries ? i : max_entries;
    // A window cut short by a busy entry or the limit is scored again for larger n, with the same
    // result, which changes nothing.
    for (int n = 2; n <= longest; n++) MergeScore(start, n, min_entries, max_total, min_total, best, mode);
  }
  return 0;
}

int MergePlan(Coll* coll, char*** paths, uint32_t* count, uint32_t* total) {
  *paths = nullptr;
  if (count != nullptr) *count = 0;
  *total = 0;
  const Policy* p = coll->policy;
  if (p == nullptr) return 0;
  uint32_t max_total = p->max_docs != 0 ? p->max_docs : p->goal_docs;
  if (max_total > kMergeMaxTotal) max_total = kMergeMaxTotal;
  const uint32_t min_total = p->merge_min_docs;
  int nruns = 0;
  MergeRun* runs = nullptr;
  if (MergeRuns(coll->task, PddEntries(coll), static_cast<uint16_t>(max_total), kMergeRunStep, &nruns,
                &runs) != 0) {
    return -2;
  }
  MergeChoice best{};
  int scan = nruns;
  // Unless merge_fully is set, the last run is scored first, in mode 1 and with goal_parts as the
  // minimum. The second pass then leaves it out, even if it gave nothing.
  if (!p->merge_fully && nruns > 0) {
    scan = nruns - 1;
    const MergeRun& last = runs[scan];
    MergeScoreAll(last.first, last.entries, p->max_parts, p->goal_parts, max_total, min_total, &best, 1);
  }
  if (best.entries == 0) {
    for (int r = 0; r < scan && best.entries == 0; r++) {
      MergeScoreAll(runs[r].first, runs[r].entries, p->max_parts, p->min_parts, max_total, min_total, &best,
                    0);
    }
  }
  // best.first points into the partition list, not into this array.
  std::free(runs);
  if (best.entries == 0) return 0;
  auto** list = static_cast<char**>(std::calloc(static_cast<size_t>(best.entries) + 1, sizeof(char*)));
  if (list == nullptr) return -2;
  PddEntry* e = best.first;
  for (int i = 0; i < best.entries; i++, e = e->next) {
    char path[256];
    list[i] = strdup(e->path != nullptr ? e->path : PartPathName(coll, e->number, path));
    if (list[i] == nullptr) {
      // Frees just the i copies made so far.
      MergePlanFree(coll->task, list, static_cast<uint32_t>(i));
      return -2;
    }
  }
  *paths = list;
  if (count != nullptr) *count = best.entries;
  *total = best.docs;
  return 0;
}

void MergePlanFree(Gsv*, char** paths, uint32_t count) {
  if (paths == nullptr) return;
  for (uint32_t i = 0; i < count; i++) std::free(paths[i]);
  std::free(paths);
}

uint32_t PartNumberNext(Coll* coll) {
  uint32_t next = coll->highest_part + 1;
  // Numbers stay within eight digits: 99999999 is followed by 0.
  if (next > 99999999) next = 0;
  coll->highest_part = next;
  return next;
}
