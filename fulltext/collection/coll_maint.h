// Purge and backup of a collection, run at once or queued as PURGE and
// BACKUP requests whose text is an argument file in the collection's temp
// folder.
//
// A purge marks the collection DOWN, waits so that other processes let go,
// then under the collection lock removes every document and partition while
// keeping the collection, its style, its about files and its lock and state
// files, and brings it up again empty. A backup copies the current partition
// directory, the work log and the queue under the lock and the immutable
// partition files afterwards into a collection at another folder.
#ifndef FULLTEXT_COLLECTION_COLL_MAINT_H_
#define FULLTEXT_COLLECTION_COLL_MAINT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "fulltext/collection/coll.h"

inline constexpr int kMsgMaintArgFile = -26621;      // level 2: argument file
inline constexpr int kMsgPurgeWait = -26564;         // level 5: seconds, collection
inline constexpr int kMsgPurgeWalk = -26408;         // level 2: collection
inline constexpr int kMsgBackupOpenTarget = -26409;  // level 2: target
inline constexpr int kMsgBackupFailed = -26580;      // level 2
inline constexpr int kMsgBackupPrepare = -26579;     // level 2
inline constexpr int kMsgBackupRefresh = -26578;     // level 2
inline constexpr int kMsgBackupCopy = -26577;        // level 2: file, target

// Argument files are read up to this many bytes.
inline constexpr size_t kMaintArgMax = 275;
// A wait derived from a work interval above this is capped.
inline constexpr int32_t kPurgeIntervalCap = 100000;
inline constexpr uint32_t kPurgeWaitCap = 2000000000u;
inline constexpr int kPurgeRounds = 20;

struct PurgeArgs {
  uint32_t wait_ms;  // 0: derived from the policy's work interval
};

struct BackupArgs {
  const char* target;
  int create;   // non-zero: make the collection at the target
  int replace;  // non-zero: replace a collection already at the target
};

// The wait of a purge in milliseconds: the given one, or work_interval x
// 20000 (a negative interval counts as 0), capped.
uint32_t PurgeWait(uint32_t given, int32_t work_interval);

int PurgeSubmit(Coll* coll, const PurgeArgs* args);
int PurgeRun(Coll* coll, const PurgeArgs* args);
int JobPurge(void* session, Coll* coll, const char* file);

int BackupSubmit(Coll* coll, const BackupArgs* args);
int BackupRun(void* session, Coll* coll, int32_t trans_number, const BackupArgs* args);
int JobBackup(void* session, Coll* coll, const char* file, int32_t trans_number);

int BackupPrepare(Coll* coll, const BackupArgs* args);
int BackupCopyFile(Gsv* gsv, const char* source_dir, const char* source, const char* target);
int BackupCopyDir(Gsv* gsv, const char* source_dir, const char* target);
int BackupCopyWork(Coll* coll, const char* target);
int BackupFixLog(Coll* coll, const char* target, int32_t trans_number);

// The readers of the argument files' text (at most kMaintArgMax bytes are
// looked at). 0, or -2 when the text holds too few fields.
int PurgeArgsParse(const char* text, size_t length, uint32_t* wait_ms);
int BackupArgsParse(const char* text, size_t length, std::string* target, int* create, int* replace);

// Test seam: replaces the sleep between the purge's rounds (null restores).
using PurgeSleepFn = void (*)(Gsv* gsv, uint32_t ms);
void PurgeSetSleep(PurgeSleepFn fn);

// Installs CLEAN, PURGE and BACKUP in the work execution.
void CollMaintInstall();

#endif  // FULLTEXT_COLLECTION_COLL_MAINT_H_
