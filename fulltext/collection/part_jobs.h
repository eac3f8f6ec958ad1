// Partition maintenance jobs of the work execution: MRG merges partitions
// into one, SQUEEZE rewrites partitions without their deleted documents,
// DEFRAG repacks partitions into fresh container files, WORDS rebuilds the
// collection's assist word list. Each job writes new files only; its commit
// enters them into a new partition directory.
#ifndef FULLTEXT_COLLECTION_PART_JOBS_H_
#define FULLTEXT_COLLECTION_PART_JOBS_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/work_log.h"

inline constexpr int kMsgJobMergeBegin = -26429;    // level 4: MRG number, items, new path
inline constexpr int kMsgJobMergeEnd = -26428;      // level 4: ms, MRG number, items, new path
inline constexpr int kMsgJobSqueezeTemp = -26365;   // level 2: parts folder
inline constexpr int kMsgJobSqueezeBegin = -26364;  // level 4: partition
inline constexpr int kMsgJobSqueezeEnd = -26363;    // level 4: ms, partition

int JobMerge(void* session, Coll* coll, const char* const* items, int32_t count, int32_t number,
             int64_t mrg_number);
// Merges the items into `output` (squeeze: the one item without its deleted
// documents; `output` is emptied when nothing is left).
int JobMergeRun(Coll* coll, char* output, const char* const* items, int32_t count, int squeeze);
int JobMergeCommit(void* session, Coll* coll, const char* const* items, int32_t count, int32_t number);
int JobSqueeze(void* session, Coll* coll, TransNode* trans, int squeeze);
int JobSqueezeCommit(Coll* coll, TransNode* trans, int squeeze);
int PartCopyTables(Coll* coll, const char* new_path, const char* old_path);
// The partitions a squeeze (deleted_only) or defragmentation would rewrite,
// at most the policy's max_parts + 1: a malloc'ed list ended by null, or
// null when there is none.
int SqueezeCandidates(Coll* coll, char*** out, int32_t* count, int deleted_only);
int JobWords(void* session, Coll* coll);

// The collection's assist word list, opened afresh when a newer one was made.
int CollAssistInit(Coll* coll);
void CollAssistClose(Coll* coll);
int CollAssistOpen(Coll* coll);

// Installs the four jobs in the work execution and the squeeze candidates in
// the planner.
void PartJobsInstall();

#endif  // FULLTEXT_COLLECTION_PART_JOBS_H_
