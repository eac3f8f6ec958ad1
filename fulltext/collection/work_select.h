// Work selection: which one transaction a work step starts next.
//
// The planner reads the log and the work queue, recovers transactions whose
// worker died, then walks a fixed order of kinds under the allowed-work mask,
// what is running and the collection's policy, enters the chosen transaction
// into the log as running and writes the new log to temp.trn.
#ifndef FULLTEXT_COLLECTION_WORK_SELECT_H_
#define FULLTEXT_COLLECTION_WORK_SELECT_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/work_log.h"

// Allowed-work mask bits.
inline constexpr int kWorkAllowAdd = 0x0002;
inline constexpr int kWorkAllowOptimize = 0x0004;
inline constexpr int kWorkAllowWords = 0x0008;
inline constexpr int kWorkAllowClean = 0x0010;
inline constexpr int kWorkAllowDelete = 0x0020;
inline constexpr int kWorkAllowBackup = 0x0100;
inline constexpr int kWorkAllowPurge = 0x0400;

// The partitions a squeeze (deleted_only) or defragmentation would rewrite:
// a malloc'ed, null-terminated list of paths, or null. The maintenance jobs
// install it; without it neither is planned.
using SqueezeCandidatesFn = char** (*)(Coll* coll, int deleted_only);
void WorkSetSqueezeCandidates(SqueezeCandidatesFn fn);

int WorkSelect(TaskRoot* root, Coll* coll, TransNode** out, int data_fd, TransLog* log, int mask,
               int* blocked);
// Whether the collection's open word list was built from another partition
// directory than the current one.
bool WordListStale(Coll* coll);
// Puts a dead transaction's work back into the pending requests.
int TransRequeue(Gsv* gsv, Coll* coll, TransLog* log, TransNode* trans);

#endif  // FULLTEXT_COLLECTION_WORK_SELECT_H_
