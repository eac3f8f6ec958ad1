// Lock objects named by a 48-byte area of the caller's own record.
//
// The caller owns the area, which may lie at any alignment; CairnLockCreate
// makes a lock and marks the area with it. A lock lives as long as the
// process (callers make one per process block), so nothing needs to be done
// to discard it. A lock is not recursive: a thread that holds it must not take
// it again.
#ifndef PLATFORM_CAIRN_CAIRN_LOCK_H_
#define PLATFORM_CAIRN_CAIRN_LOCK_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_LOCK_SIZE 48

typedef struct CairnLock {
  unsigned char bytes[CAIRN_LOCK_SIZE];
} CairnLock;

// Makes a lock for `area` (CAIRN_LOCK_SIZE bytes); `id` names its owner in
// diagnostics. CAIRN_ERR_BAD_ARGUMENT for a null area.
CAIRN_API CairnStatus CairnLockCreate(void* area, uint16_t id);
// Waits for and takes the lock. CAIRN_ERR_BAD_HANDLE for an area without one.
CAIRN_API CairnStatus CairnLockTake(void* area);
// Releases the lock the calling thread holds.
CAIRN_API CairnStatus CairnLockRelease(void* area);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_LOCK_H_
