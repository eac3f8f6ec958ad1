// Collection jobs and their execution.
//
// A work step runs one transaction in three phases: WorkStart plans it inside
// the collection lock, WorkExecute runs its job outside the lock (under the
// transaction's own lock file), WorkCommit records the outcome and installs a
// new partition directory inside the lock. Adding jobs build exactly one new
// partition, which a search sees only once the commit has entered it into a
// new partition directory revision; bulk jobs stop after `max_new_docs`
// documents and leave the rest of their file to a requeued request.
#ifndef FULLTEXT_COLLECTION_COLL_JOBS_H_
#define FULLTEXT_COLLECTION_COLL_JOBS_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgJobBulkAdd = -26419;      // level 4: collection, partition, file, offset, count
inline constexpr int kMsgJobBulkDelete = -26418;   // level 4: collection, file, offset, count
inline constexpr int kMsgJobBulkMissing = -26410;  // level 2: file
inline constexpr int kMsgJobNoKey = -26590;        // level 2: collection, file, record offset
inline constexpr int kMsgJobNoDocument = -26589;   // level 2: collection, file
inline constexpr int kMsgJobDocTrace = -26417;     // level 5: number, "SrkQgwKey", key
inline constexpr int kMsgJobNotBuilt = -26600;     // level 2: 1, partition path
inline constexpr int kMsgJobPacking = -26366;      // level 4
inline constexpr int kMsgJobTiming = -26430;       // level 4: ms, documents, partition
inline constexpr int kMsgDiskQuery = -32763;       // level 2: text, path

// Status codes of progress records.
inline constexpr int kProgressAdding = 0;
inline constexpr int kProgressDeleting = 2;
inline constexpr int kProgressMerging = 3;
inline constexpr int kProgressCleaning = 4;
inline constexpr int kProgressBackup = 5;
inline constexpr int kProgressWords = 7;

// One partition being built.
struct PartBuild {
  int64_t start_ms;
  int32_t number;
  char path[kPathMax];   // parts/NNNNNNNN with the current extension
  char style[kPathMax];  // the collection's style model with the same extension
  SdbTable* docs;
  SdbTable* words;
  uint32_t create_flags;
  uint8_t bulk_load;  // the document table is in bulk-load mode
  uint8_t pack;       // the tables were made to be packed later
};

// The word-index build of a new partition, installed by the query layer.
struct PartIndexArgs {
  Coll* coll;
  SdbTable* docs;
  SdbTable* words;
  const char* words_style;
  const char* run_dir;
  uint32_t budget;
};
using PartIndexFn = int (*)(Gsv* gsv, const PartIndexArgs* args);
void PartIndexSetHook(PartIndexFn fn);

// Jobs of the other transaction kinds, installed by the layers that own
// them: the run (0 or -2) and an optional commit of its result inside the
// lock (0 or -2). A kind without one executes nothing.
using WorkJobFn = int (*)(TaskRoot* root, Coll* coll, TransNode* trans);
using WorkJobCommitFn = int (*)(Coll* coll, TransNode* trans);
void WorkSetJob(int trans_kind, WorkJobFn run, WorkJobCommitFn commit);

// The key lookup and the deletion of documents an UPDATE replaces, which
// the provider installs (both need the sessions and their searches).
// `collect` finds the documents of the keys (DocIdsCollect): *ids a heap
// array of the numbers found (null when none), *pairs one entry per key in
// the caller's order; `release` frees both (DocIdsFree); `secure` deletes
// the numbers (DocIdsSecure with its delete flag), sorting them and marking
// 1 each one it could not delete.
struct DocIdPair {
  int32_t id;
  uint8_t found;
};
struct CollDocIdServices {
  int (*collect)(Gsv* gsv, Coll* coll, const char* const* keys, int count, int32_t** ids, int* found,
                 DocIdPair** pairs, int report);
  void (*release)(Gsv* gsv, int32_t* ids, int count, DocIdPair* pairs);
  int (*secure)(void* root_or_session, int32_t* ids, int count, int delete_flag, uint8_t* marks);
};
void CollSetDocIdServices(const CollDocIdServices* services);

int JobAdd(void* session, Coll* coll, int32_t number, const char* const* keys, int count);
int JobBulkAdd(void* session, Coll* coll, int32_t number, const char* const* texts, int64_t offset,
               int64_t count, int64_t* resume, int64_t* remaining, int64_t* added);
int JobBulkDelete(void* session, Coll* coll, const char* const* texts, int64_t offset, int64_t count,
                  int64_t* resume, int64_t* remaining, int64_t* added);
int JobUpdate(Coll* coll, int32_t number, char** keys, int32_t* count, char*** requeue,
              int32_t* requeue_count);
// Deletes the documents the keys already have; keys whose document could
// not be deleted move (in order) from `keys` into the requeue list (malloc
// texts, as the transaction's). 0 or -2.
int JobUpdateSplit(Coll* coll, char** keys, int32_t* count, char*** requeue, int32_t* requeue_count);
int JobAddCommit(Coll* coll, int32_t number);

int PartBuildOpen(Coll* coll, int32_t number, PartBuild* build, int create, int32_t expected);
int PartBuildFinish(void* session, Coll* coll, PartBuild* build, int32_t count);
int PartBuildIndex(Coll* coll, PartBuild* build, int32_t count);
void PartBuildClose(Coll* coll, PartBuild* build);

// Work execution phases (WorkStart is in work_step.cc).
int WorkExecute(TaskRoot* root, Coll* coll, TransNode* trans);
int WorkCommit(TaskRoot* root, Coll* coll, TransNode* trans);
// The status code of a transaction kind, -1 for none.
int WorkStatusCode(int trans_kind);
int DiskFreeKb(Gsv* gsv, const char* path, uint32_t* kilobytes);
// Test seam: replaces statvfs in DiskFreeKb (null restores it).
using DiskStatFn = int (*)(const char* path, uint64_t* free_bytes);
void DiskSetStat(DiskStatFn fn);

#endif  // FULLTEXT_COLLECTION_COLL_JOBS_H_
