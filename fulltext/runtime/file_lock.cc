/*
 * Takes and releases exclusive locks on whole files, keeping one record per locked name on the
 * task's `io->locks` list. The descriptor stored in the record carries the lock, so it stays open
 * until FILE_unlock or FILE_unlockall closes it. FILE_lock links a record only once the lock is
 * held and both allocations have succeeded.
 */
#include "fulltext/runtime/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Returns the link that points at the record, so FILE_unlock can cut it out without a second walk.
// Names compare byte for byte: two spellings of one path do not match.
FileLock** Find(Gsv* gsv, const char* name) {
  if (gsv->io == nullptr || name == nullptr) return nullptr;
  for (FileLock** p = &gsv->io->locks; *p != nullptr; p = &(*p)->next) {
    if (std::strcmp((*p)->name, name) == 0) return p;
  }
  return nullptr;
}

int SetLock(int fd, short type) {
  // The braces also zero `l_pid`, which the F_OFD commands require; any other value there is
  // refused with EINVAL.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far it grows
  return fcntl(fd, F_OFD_SETLK, &fl);
}

bool Busy(int error) { return error == EAGAIN || error == EACCES; }

// Tries the lock; 0 when held, 1 when the file is held by someone else and
// the retries are spent, -1 when aborted, -2 on any other refusal.
int LockWithRetries(Gsv* gsv, int fd, int retries) {
  for (;;) {
    if (SetLock(fd, F_WRLCK) == 0) return 0;
    if (!Busy(errno)) return -2;
    // `retries` counts the waits, so 2 allows three attempts and 0 exactly one.
    if (retries-- <= 0) return 1;
    if (FILE_wait(gsv, kLockRetryWaitUs) != 0) return -1;
  }
}

}  // namespace

int FILE_wait(Gsv* gsv, long microseconds) {
  if (gsv->task_mode != 0) {
    // Rounded up to whole milliseconds, so 1 microsecond becomes 1 ms and not an empty wait.
    return TASK_wait(gsv, 0, 0, (microseconds + 999) / 1000, 0) != 0 ? -2 : 0;
  }
  if (microseconds > 0 && ENG_sleep(gsv, microseconds) == 0) return -2;
  return 0;
}

int FILE_lock(Gsv* gsv, const char* name, int retries) {
  if (ENG_yield(gsv, kYieldFileChange) != 0) return -2;
  if (gsv->io == nullptr || name == nullptr || Find(gsv, name) != nullptr) {
    return MSG_push(gsv, kMsgError, kMsgFileLock, 1, name), -2;
  }
  int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return MSG_push(gsv, kMsgError, kMsgFileLock, 1, name), -2;
  int r = LockWithRetries(gsv, fd, retries);
  if (r != 0) {
    close(fd);
    if (r != -1) MSG_push(gsv, kMsgError, kMsgFileLock, 1, name);
    return -2;
  }
  auto* lock = static_cast<FileLock*>(HEAP_alloc(gsv, gsv->heap, sizeof(FileLock), kColourIoBuffer));
  char* copy = lock != nullptr ? HEAP_strdup(gsv, gsv->heap, name, kColourIoBuffer) : nullptr;
  // Closing the descriptor on this path also gives up the lock just taken.
  if (copy == nullptr) {
    if (lock != nullptr) HEAP_free(gsv, gsv->heap, lock);
    close(fd);
    return MSG_push(gsv, kMsgError, kMsgFileLock, 1, name), -2;
  }
  lock->fd = fd;
  lock->length = 0;
  lock->name = copy;
  lock->next = gsv->io->locks;
  gsv->io->locks = lock;
  return 0;
}

int FILE_unlock(Gsv* gsv, const char* name, int retries) {
  if (ENG_yield(gsv, kYieldFileChange) != 0) return -2;
  FileLock** p = Find(gsv, name);
  if (p == nullptr) return MSG_push(gsv, kMsgError, kMsgFileUnlock, retries, name), -2;
  FileLock* lock = *p;
  bool ok = false;
  for (int tries = retries;; tries--) {
    if (SetLock(lock->fd, F_UNLCK) == 0) {
      ok = true;
      break;
    }
    if (tries <= 0 || FILE_wait(gsv, kUnlockRetryWaitUs) != 0) break;
  }
  *p = lock->next;
  // Closing the descriptor ends its lock even after a refused F_UNLCK, so the record goes whether
  // or not `ok` is set.
  close(lock->fd);
  HEAP_free(gsv, gsv->heap, lock->name);
  HEAP_free(gsv, gsv->heap, lock);
  if (!ok) return MSG_push(gsv, kMsgError, kMsgFileUnlock, retries, name), -2;
  return 0;
}

int FILE_locked(Gsv* gsv, const char* name, int retries) {
  if (Find(gsv, name) != nullptr) return 0;
  if (name == nullptr || !IO_access(gsv, name)) return -2;
  // The probe's own failure is the answer, not an error to report.
  uint16_t mask = gsv->level_mask;
  gsv->level_mask = kMsgFatalOnlyMask;
  // Zero retries make the probe a single attempt that never waits.
  int r = FILE_lock(gsv, name, 0);
  gsv->level_mask = mask;
  if (r != 0) return IO_access(gsv, name) ? 0 : -2;
  FILE_unlock(gsv, name, retries);
  return -2;
}

void FILE_unlockall(Gsv* gsv) {
  if (gsv->io == nullptr) return;
  while (gsv->io->locks != nullptr) {
    FileLock* lock = gsv->io->locks;
    gsv->io->locks = lock->next;
    close(lock->fd);
    HEAP_free(gsv, gsv->heap, lock->name);
    HEAP_free(gsv, gsv->heap, lock);
  }
}
