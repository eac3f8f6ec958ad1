// Cleaning of a collection: superseded partition directories, word lists and
// about files, topic-index tables of partitions or topic sets that no longer
// exist, partitions abandoned by an interrupted merge, and old temp files.
//
// A file goes only when it is old: its modification time is known, not 0,
// and time + housekeeping_age lies before the collection's reference time
// (unsigned). With a reference time of 0 nothing is old; 0xFFFFFFFF makes
// every file old whose time can be read.
#ifndef FULLTEXT_COLLECTION_COLL_CLEAN_H_
#define FULLTEXT_COLLECTION_COLL_CLEAN_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

// Temp files older than this (seconds) are removed whatever the policy says.
inline constexpr uint32_t kCleanTempAge = 86400;

// 1 when orphan partitions were found and at least one was removed, 0
// otherwise, -2 on failure.
int CollClean(Coll* coll);

int CleanOldPdd(Coll* coll);
int CleanOldWordLists(Coll* coll);
int CleanOldAbout(Coll* coll);
int CleanTopicIndex(Coll* coll);
// Removes the temp files older than a day, except those the work log or a
// request file of the queue names.
int CleanTemp(Coll* coll);
// Whether a partition number is listed or reserved.
bool PartNumberInUse(Coll* coll, uint32_t number);
// Reads a work log into `log` without touching the handle's reserved
// numbers or partition marks. 0 or -2.
struct TransLog;
int CollLogPeek(Coll* coll, const char* path, TransLog* log);
// Whether the file is old for the collection (see above).
bool CleanFileOld(Coll* coll, const char* path, uint32_t age);

#endif  // FULLTEXT_COLLECTION_COLL_CLEAN_H_
