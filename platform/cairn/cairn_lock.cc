#include "platform/cairn/cairn_lock.h"

#include <pthread.h>

#include <cstring>

#include "platform/cairn/cairn_status.h"

namespace {

// The area holds a marker word and the mutex; the marker tells a made lock
// from an area that never got one.
constexpr uint32_t kMarker = 0x4B4C4F43;  // "COLK"

struct LockArea {
  uint32_t marker;
  uint16_t id;
  pthread_mutex_t mutex;
};
static_assert(sizeof(LockArea) <= CAIRN_LOCK_SIZE, "the lock must fit its area");

LockArea* Area(void* area) {
  auto* lock = static_cast<LockArea*>(area);
  return lock && lock->marker == kMarker ? lock : nullptr;
}

}  // namespace

CairnStatus CairnLockCreate(void* area, uint16_t id) {
  if (!area) return CAIRN_ERR_BAD_ARGUMENT;
  std::memset(area, 0, CAIRN_LOCK_SIZE);
  auto* lock = static_cast<LockArea*>(area);
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) return CAIRN_ERR_MEMORY;
  lock->id = id;
  lock->marker = kMarker;
  return CAIRN_NOERROR;
}

CairnStatus CairnLockTake(void* area) {
  LockArea* lock = Area(area);
  if (!lock) return CAIRN_ERR_BAD_HANDLE;
  return pthread_mutex_lock(&lock->mutex) == 0 ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}

CairnStatus CairnLockRelease(void* area) {
  LockArea* lock = Area(area);
  if (!lock) return CAIRN_ERR_BAD_HANDLE;
  return pthread_mutex_unlock(&lock->mutex) == 0 ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}
