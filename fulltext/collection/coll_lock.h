// Collection locks, the state file and the event log.
//
// Processes working on one collection coordinate through lock files in its
// folder. Every lock operation is a `LockRequest` sent through the
// collection's lock hook; without a hook the default handler takes
// open-file-description locks. The state file collectn.stp marks a collection
// DOWN or REPAIR for every process; sysinfo.log records the first error or
// warning of each collection handle's work.
#ifndef FULLTEXT_COLLECTION_COLL_LOCK_H_
#define FULLTEXT_COLLECTION_COLL_LOCK_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/fio.h"

inline constexpr int kMsgCollStateWrite = -26596;    // (state file)
inline constexpr int kMsgCollStateChanged = -26592;  // (given path)
inline constexpr int kMsgCollTempName = -26357;      // (last name tried)

// Lock request kinds.
inline constexpr int32_t kLockCreate = 1;
inline constexpr int32_t kLockRemove = 2;
inline constexpr int32_t kLockExists = 3;
inline constexpr int32_t kLockTake = 4;
inline constexpr int32_t kLockRelease = 5;
inline constexpr int32_t kLockTest = 6;

// State marks of a handle.
inline constexpr int32_t kCollMarkUp = 0;
inline constexpr int32_t kCollMarkDown = 1;
inline constexpr int32_t kCollMarkRepair = 2;

struct LockRequest {
  uint16_t size;     // sizeof(LockRequest)
  uint16_t version;  // 0x0120
  Coll* collection;
  void* session;
  int32_t kind;
  const char* path;
  const char* native_path;
  uint16_t retries;
};

// The application's lock hook: (request, context) -> 0 on success.
using LockHook = int (*)(LockRequest* request, void* context);
// The built-in hook that takes no locks: every request succeeds, a lock test
// reports "not locked".
int LockNone(LockRequest* request, void* context);

// The state-change record sent to the collection's status callback.
struct CollStateRecord {
  uint16_t size;     // sizeof(CollStateRecord)
  uint16_t version;  // 0x0120
  void* session;
  Coll* collection;
  uint16_t reserved;
  uint16_t type;  // 0x0002
  int32_t zero[2];
  int32_t state;     // 1 up, 2 DOWN, 3 REPAIR
  uint8_t rest[24];  // zero
};
// The status callback: (record, context); its answer is ignored.
using CollStatusCallback = int (*)(CollStateRecord* record, void* context);

int CollLockRequest(Coll* coll, const char* path, int retries, int32_t kind);
int LockDefault(Gsv* gsv, LockRequest* request);

int TransLockFileTake(TaskRoot* root, Coll* coll, int32_t number);
int TransLockFileRelease(TaskRoot* root, Coll* coll, int32_t number);
int TransLockFileBusy(TaskRoot* root, Coll* coll, int32_t number);
// Whether a lock test can tell a held lock from a free one: false when the
// policy switches locking off or the collection's lock hook is the no-locking
// one (a test then always answers "free").
bool CollLocksTestable(const Coll* coll);

int CollMarkState(Coll* coll, int kind);
int CollStateClear(Coll* coll);
int32_t CollStateRead(Coll* coll);
void CollStateNotify(Coll* coll);

void CollEventLog(Gsv* gsv, int number, const char* prefix, const char* text);
int CollEventLogTrim(TaskRoot* root, Coll* coll);

FioHandle CollTempCreate(Coll* coll, char* buffer, const char* directory, const char* extension);
int CollTempReserve(Coll* coll, char* buffer, const char* directory, const char* extension);
int FileCloseClear(Gsv* gsv, FioHandle* handle);

// Fills the session's collection slots served here: the event-log writer of
// the default message callback and the state marking of the polling loop.
void CollLockFillSessionServices(SessionServices* services);

#endif  // FULLTEXT_COLLECTION_COLL_LOCK_H_
