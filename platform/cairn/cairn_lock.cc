#include "platform/cairn/cairn_lock.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/cairn/cairn_status.h"

namespace {

// The caller's area may lie at any alignment inside its record, so the mutex
// itself lives in a process-wide list and the area holds a marker word and
// the mutex's number, read and written bytewise.
constexpr uint32_t kMarker = 0x4B4C4F43;  // "COLK"

struct Registry {
  std::mutex guard;
  std::deque<std::mutex> locks;  // a deque never moves its elements
};

Registry& Locks() {
  static auto* registry = new Registry;
  return *registry;
}

std::mutex* Find(void* area) {
  if (!area) return nullptr;
  uint32_t marker, index;
  std::memcpy(&marker, area, 4);
  std::memcpy(&index, static_cast<char*>(area) + 4, 4);
  if (marker != kMarker) return nullptr;
  Registry& r = Locks();
  std::lock_guard<std::mutex> guard(r.guard);
  return index < r.locks.size() ? &r.locks[index] : nullptr;
}

}  // namespace

CairnStatus CairnLockCreate(void* area, uint16_t id) {
  if (!area) return CAIRN_ERR_BAD_ARGUMENT;
  Registry& r = Locks();
  uint32_t index;
  {
    std::lock_guard<std::mutex> guard(r.guard);
    r.locks.emplace_back();
    index = static_cast<uint32_t>(r.locks.size() - 1);
  }
  std::memset(area, 0, CAIRN_LOCK_SIZE);
  std::memcpy(area, &kMarker, 4);
  std::memcpy(static_cast<char*>(area) + 4, &index, 4);
  std::memcpy(static_cast<char*>(area) + 8, &id, 2);
  return CAIRN_NOERROR;
}

CairnStatus CairnLockTake(void* area) {
  std::mutex* lock = Find(area);
  if (!lock) return CAIRN_ERR_BAD_HANDLE;
  lock->lock();
  return CAIRN_NOERROR;
}

CairnStatus CairnLockRelease(void* area) {
  std::mutex* lock = Find(area);
  if (!lock) return CAIRN_ERR_BAD_HANDLE;
  lock->unlock();
  return CAIRN_NOERROR;
}
