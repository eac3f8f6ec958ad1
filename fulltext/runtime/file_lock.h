// Whole-file exclusive locks.
//
// A lock is an open-file-description lock over the whole file, so it excludes
// other processes and other tasks of this process alike, and it holds however
// many other descriptors of the file the task opens and closes. A process
// that dies releases its locks. Each task keeps the list of files it has
// locked; ENG_ioexit releases what is left.
#ifndef FULLTEXT_RUNTIME_FILE_LOCK_H_
#define FULLTEXT_RUNTIME_FILE_LOCK_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr long kLockRetryWaitUs = 250000;
inline constexpr long kUnlockRetryWaitUs = 100000;

struct FileLock {
  FileLock* next;
  int fd;
  int64_t length;  // 0: the whole file, however it grows
  char* name;      // task heap copy
};

// Locks an existing file, retrying every 250 ms while another holder has it
// (up to `retries` times). 0, or -2 after -32000 (1, name); an aborted wait
// fails without a message. A name this task holds already fails at once.
int FILE_lock(Gsv* gsv, const char* name, int retries);
// 0, or -2 after -31999 (retries, name) when the task does not hold the name
// or the unlock failed. The file is closed in any case.
int FILE_unlock(Gsv* gsv, const char* name, int retries);
// 0 when the file is locked (by this task or anybody else), -2 when it is not,
// does not exist, or the test was aborted.
int FILE_locked(Gsv* gsv, const char* name, int retries);
// Waits `microseconds`; 0, or -2 when the wait was aborted.
int FILE_wait(Gsv* gsv, long microseconds);
// Releases every lock of the task (task end).
void FILE_unlockall(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_FILE_LOCK_H_
