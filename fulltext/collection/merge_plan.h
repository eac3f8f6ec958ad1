// Merge candidate selection: which run of adjacent partitions the next merge
// combines, and the numbering of new partitions.
#ifndef FULLTEXT_COLLECTION_MERGE_PLAN_H_
#define FULLTEXT_COLLECTION_MERGE_PLAN_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/pdd_list.h"

// A run of adjacent partitions and their document total.
struct MergeRun {
  PddEntry* first;
  uint16_t entries;
  uint16_t docs;
};

// The best sub-run so far; a candidate replaces it only with a greater score.
// Scores are 64-bit, so no product wraps.
struct MergeChoice {
  PddEntry* first;
  uint16_t entries;
  uint16_t docs;
  uint64_t score;
};

inline constexpr uint16_t kMergeMaxTotal = 65520;
inline constexpr int kMergeRunStep = 256;

// log2 of a 16-bit value: the position of its highest set bit (0 for 0, 1).
int MergeLog2(uint32_t value);
// The runs of at least two entries under the maximum total; *runs is
// malloc'ed (null when none). 0 or -2.
int MergeRuns(Gsv* gsv, PddEntry* first, uint16_t max_total, int capacity, int* count, MergeRun** runs);
void MergeScore(PddEntry* first, int max_entries, int min_entries, uint32_t max_total, uint32_t min_total,
                MergeChoice* best, int mode);
int MergeScoreAll(PddEntry* first, int length, int max_entries, int min_entries, uint32_t max_total,
                  uint32_t min_total, MergeChoice* best, int mode);
// The paths of the chosen run (malloc'ed, null-terminated), its entry count
// and document total; a null list when nothing is to be merged. 0 or -2.
int MergePlan(Coll* coll, char*** paths, uint32_t* count, uint32_t* total);
void MergePlanFree(Gsv* gsv, char** paths, uint32_t count);
uint32_t PartNumberNext(Coll* coll);

#endif  // FULLTEXT_COLLECTION_MERGE_PLAN_H_
