/*
 * Sends each lock operation through CollLockRequest, which answers at once when locking is off and
 * otherwise calls the collection's hook or LockDefault. Transaction locks and the log's lock
 * follow one order: create the file, take the lock, work, release. CollMarkState and
 * CollStateClear change both the state file and the handle's state_mark, while CollStateRead
 * brings the mark up to date when the file's time has changed; all three report through
 * CollStateNotify. The log writer and the log trimmer share one lock file, so neither changes the
 * log under its name while the other holds the lock.
 */
#include "fulltext/collection/coll_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/collection/coll_check.h"
#include "fulltext/collection/coll_maint.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/file_lock.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

// Goes into both LockRequest and CollStateRecord, so a change here reaches lock hooks and status
// callbacks alike.
constexpr uint16_t kRecordVersion = 0x0120;
constexpr uint16_t kStateChangeType = 0x0002;
constexpr uint16_t kNotifyState = 0x0002;
constexpr int kEntryBytes = 304;
constexpr int kDateBytes = 48;
// Also the distance within which the trimmer looks for the first newline of the part it keeps.
constexpr int kTrimBlock = 256;
// 28 bits, which print as seven hexadecimal digits at most, so a name made with %7.7lx has a fixed
// length.
constexpr uint32_t kTempCounterMask = 0xFFFFFFF;
constexpr char kStateDown[] = "DOWN";
constexpr char kStateRepair[] = "REPAIR";
constexpr char kLockName[] = "sysinfo.lck";
constexpr char kLogName[] = "sysinfo.log";

Gsv* TaskOf(Coll* coll) { return coll->task; }

std::string InColl(const Coll* coll, const char* name) { return std::string(coll->path) + "/" + name; }

// The name follows from the number alone, so all processes meet at the same file: 7 gives
// trans/00000007.lck.
std::string TransLockPath(const Coll* coll, int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "trans/%08ld.lck", static_cast<long>(number));
  return InColl(coll, name);
}

int LockRetries(const Coll* coll) { return coll->policy != nullptr ? coll->policy->lock_retry_count : 0; }

// Writes all of `text` at `offset`; 0 or -2.
int WriteAll(int fd, const char* text, size_t length, off_t offset) {
  // A write may take fewer bytes than asked; the loop goes on from where it stopped. A write of
  // zero bytes counts as a failure, so the loop cannot spin.
  while (length > 0) {
    const ssize_t put = pwrite(fd, text, length, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -2;
    text += put;
    length -= static_cast<size_t>(put);
    offset += put;
  }
  return 0;
}

// Appends the whole of file `from` (from its current offset) to `to`.
int CopyRest(int from, int to) {
  // Neither descriptor is rewound, so successive calls with the same `to` join their inputs. The
  // trimmer relies on this to put new entries behind the old tail.
  char block[kTrimBlock];
  for (;;) {
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -2;
    if (got == 0) return 0;
    if (write(to, block, static_cast<size_t>(got)) != got) return -2;
  }
}

// The second argument is ignored: CollEventLog finds the collection through the task's
// current_collection. The fixed number 1 shows in the entry, as in "msg(1): ...".
int EventLogWrite(TaskRoot* root, void*, const char* prefix, const char* line) {
  if (root == nullptr || root->task == nullptr) return -2;
  CollEventLog(root->task, 1, prefix, line);
  return 0;
}

int MarkState(EngCollection* eng, int kind) { return CollMarkState(CollFromEng(eng), kind); }

// Storing -1 makes a second call harmless; the trimmer closes its output early and again in its
// common exit.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

int LockNone(LockRequest* request, void*) { return request->kind == kLockTest ? -2 : 0; }

// Zero means success, except for kLockTest, where it means that the lock is held and a failure
// means that it is free.
int LockDefault(Gsv* gsv, LockRequest* request) {
  const char* path = request->native_path != nullptr ? request->native_path : request->path;
  if (path == nullptr) return -2;  // the read-only kinds keep no lock file
  switch (request->kind) {
    case kLockCreate: {
      // O_EXCL tells a new file from an old one, so the two newlines are written just once. An
      // existing file is fine, since the lock on it counts and not its presence.
      const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return errno == EEXIST ? 0 : -2;
      const int r = WriteAll(fd, "\n\n", 2, 0);
      close(fd);
      return r;
    }
    case kLockRemove:
      // A held lock keeps its file: if the name went away, a newcomer could create and lock a
      // second file while the first lock is still held.
      if (FILE_locked(gsv, path, 0) == 0) return -2;
      return unlink(path) == 0 || errno == ENOENT ? 0 : -2;
    case kLockExists:
      return access(path, F_OK) == 0 ? 0 : -2;
    case kLockTake:
      return FILE_lock(gsv, path, request->retries);
    case kLockRelease:
      return FILE_unlock(gsv, path, request->retries);
    case kLockTest:
      return FILE_locked(gsv, path, request->retries);
    default:
      return -2;
  }
}

// Whatever the hook or the default handler returns on failure, the caller sees -2. The path must
// stay valid for the call, as the request merely points to it.
int CollLockRequest(Coll* coll, const char* path, int retries, int32_t kind) {
  const auto hook = reinterpret_cast<LockHook>(coll->lock_hook);
  if ((coll->policy != nullptr && coll->policy->locking_disabled) || hook == LockNone) {
    return kind == kLockTest ? -2 : 0;
  }
  LockRequest request{};
  request.size = sizeof(LockRequest);
  request.version = kRecordVersion;
  request.collection = coll;
  request.session = coll->session;
  request.kind = kind;
  request.path = path;
  request.native_path = path;
  // Negative counts become 0 before the narrowing; -1 would otherwise turn into 65535 retries.
  request.retries = static_cast<uint16_t>(retries < 0 ? 0 : retries);
  if (hook == nullptr) return LockDefault(TaskOf(coll), &request) == 0 ? 0 : -2;
  // The answer is judged by its low 16 bits.
  return static_cast<int16_t>(hook(&request, coll->lock_context)) == 0 ? 0 : -2;
}

bool CollLocksTestable(const Coll* coll) {
  return !(coll->policy != nullptr && coll->policy->locking_disabled) &&
         reinterpret_cast<LockHook>(coll->lock_hook) != LockNone;
}

// Creation passes when the file is already there, so a transaction held elsewhere fails at the
// second step, after the policy's retries. The file then stays for its holder.
int TransLockFileTake(TaskRoot*, Coll* coll, int32_t number) {
  const std::string path = TransLockPath(coll, number);
  if (CollLockRequest(coll, path.c_str(), 0, kLockCreate) != 0) return -2;
  return CollLockRequest(coll, path.c_str(), LockRetries(coll), kLockTake);
}

// Unlocking comes first because the default handler refuses to remove a locked file, even one
// locked by this process. The removal is tried even if unlocking failed, and both must succeed for
// a 0.
int TransLockFileRelease(TaskRoot*, Coll* coll, int32_t number) {
  const std::string path = TransLockPath(coll, number);
  const int unlocked = CollLockRequest(coll, path.c_str(), LockRetries(coll), kLockRelease);
  const int removed = CollLockRequest(coll, path.c_str(), 0, kLockRemove);
  return unlocked == 0 && removed == 0 ? 0 : -2;
}

// Returns 0 while somebody holds the lock. Otherwise the transaction is not running, its leftover
// file is removed and the answer is -2, whether or not the removal worked.
int TransLockFileBusy(TaskRoot*, Coll* coll, int32_t number) {
  const std::string path = TransLockPath(coll, number);
  if (CollLockRequest(coll, path.c_str(), LockRetries(coll), kLockTest) == 0) return 0;
  CollLockRequest(coll, path.c_str(), 0, kLockRemove);
  return -2;
}

// Nothing is sent unless a callback is set and the handle's mask asks for state changes.
void CollStateNotify(Coll* coll) {
  const auto callback = reinterpret_cast<CollStatusCallback>(coll->status_callback);
  if (callback == nullptr || !(coll->notify_mask & kNotifyState)) return;
  CollStateRecord record{};
  record.size = sizeof(CollStateRecord);
  record.version = kRecordVersion;
  record.session = coll->session;
  record.collection = coll;
  record.type = kStateChangeType;
  // The record counts from 1 where the mark counts from 0, so DOWN goes from 1 to 2; a mark
  // outside the known range is sent as 0.
  record.state =
      coll->state_mark >= kCollMarkUp && coll->state_mark <= kCollMarkRepair ? coll->state_mark + 1 : 0;
  callback(&record, coll->status_context);
}

// Kind 2 means REPAIR and any other value DOWN. The handle's mark is set before the file is
// written and stays set if writing fails; in that case there is no sweep and no notification.
int CollMarkState(Coll* coll, int kind) {
  Gsv* gsv = TaskOf(coll);
  CollUnload(coll, 1);
  coll->state_mark = kind == 2 ? kCollMarkRepair : kCollMarkDown;
  char text[16];
  // The character 10 is the newline that separates the new word from old text: DOWN written over
  // "REPAIR\n" leaves "DOWN\nR\n", whose first line is still right.
  std::snprintf(text, sizeof text, "%s%c", kind == 2 ? kStateRepair : kStateDown, 10);
  // Opened without truncating: a longer old text keeps its tail, and only
  // the first line counts.
  const int fd = open(coll->state_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || WriteAll(fd, text, std::strlen(text), 0) != 0) {
    if (fd >= 0) close(fd);
    return MSG_push(gsv, kMsgError, kMsgCollStateWrite, coll->state_file), -2;
  }
  close(fd);
  // A collection marked for repair is repaired at its next service call,
  // whatever its work interval.
  if (kind == 2) coll->eng.last_service = 0;
  PddSweep(coll);
  CollStateNotify(coll);
  return 0;
}

// A file that is already gone counts as removed. If removal fails, the handle is still marked up,
// swept and reported, and -2 tells the caller that the file remains for others to see.
int CollStateClear(Coll* coll) {
  coll->state_mark = kCollMarkUp;
  int r = 0;
  if (unlink(coll->state_file) != 0 && errno != ENOENT) r = -2;
  PddSweep(coll);
  CollStateNotify(coll);
  return r;
}

// The file is read again only when its time differs from the remembered one. CollMarkState does
// not store that time, so the next read after it parses the file once more, finds the same mark
// and reports nothing.
int32_t CollStateRead(Coll* coll) {
  const int32_t before = coll->state_mark;
  int64_t time = 0;
  IO_filetime_ns(TaskOf(coll), coll->state_file, &time);
  int32_t mark = before;
  bool read_file = false;
  // A time of zero stands for "no file", which means up.
  if (time == 0) {
    mark = kCollMarkUp;
    coll->state_file_time = 0;
  } else if (time != coll->state_file_time) {
    char line[257] = {};
    FILE* f = std::fopen(coll->state_file, "rb");
    if (f != nullptr) {
      if (std::fgets(line, sizeof line, f) == nullptr) line[0] = 0;
      std::fclose(f);
    }
    // The presence of the file already marks the collection, so an empty, unreadable or unknown
    // text such as "xyz" counts as REPAIR; DOWN has to be spelled out.
    mark = std::strstr(line, kStateDown) != nullptr ? kCollMarkDown : kCollMarkRepair;
    coll->state_file_time = time;
    read_file = true;
  }
  coll->state_mark = mark;
  if (mark != before) {
    // Going back to up reads no file, so it reaches the callback without an error message.
    if (read_file)
      MSG_push(TaskOf(coll), kMsgError, kMsgCollStateChanged, coll->given_path ? coll->given_path : "");
    CollStateNotify(coll);
  }
  return mark;
}

// Has no result: any step that fails ends the call silently, and the entry is not written.
void CollEventLog(Gsv* gsv, int number, const char* prefix, const char* text) {
  if (gsv == nullptr || gsv->root == nullptr || gsv->api_status == nullptr) return;
  auto* coll = static_cast<Coll*>(gsv->api_status->current_collection);
  if (coll == nullptr || coll->event_logged || coll->path == nullptr) return;
  // Set before the first step, so a failed attempt is not repeated and a nested call from the
  // steps below returns at once.
  coll->event_logged = 1;
  const std::string lock = InColl(coll, kLockName);
  const std::string log = InColl(coll, kLogName);
  if (CollLockRequest(coll, lock.c_str(), 0, kLockCreate) != 0) return;
  if (access(log.c_str(), F_OK) != 0) {
    if (access(coll->path, R_OK | W_OK | X_OK) != 0) return;
    // Another writer may create it first: that is no error.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const int r = WriteAll(fd, "\n\n", 2, 0);
      close(fd);
      if (r != 0) return;
    } else if (errno != EEXIST) {
      return;
    }
  }
  if (CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockTake) != 0) return;
  char date[kDateBytes] = {};
  // A reference time set on the handle replaces the clock in the entry.
  const EngTime when = coll->reference_time != 0 ? static_cast<EngTime>(coll->reference_time) : TIME_now(gsv);
  DATE_tostr(gsv, "$Dy $Mon $dd $hh24:$mi:$ss $yyyy\n", when, date, sizeof date);
  char entry[kEntryBytes];
  int length = std::snprintf(entry, sizeof entry, "%s%s(%d): %s\n", date, prefix, number, text);
  // snprintf returns the length the full text would need. If that is 400, 303 bytes are written
  // and the last of them becomes the newline, so the next entry starts on its own line.
  if (length >= static_cast<int>(sizeof entry)) {
    length = sizeof entry - 1;
    entry[length - 1] = '\n';
  }
  // O_APPEND puts the entry at the end the file has at the moment of writing.
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    (void)!write(fd, entry, static_cast<size_t>(length));
    close(fd);
  }
  CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockRelease);
}

// Moves the log aside under the lock, copies its tail without the lock so that writers can go on
// in a new log, then takes the lock again to add their entries and put the copy in place.
int CollEventLogTrim(TaskRoot*, Coll* coll) {
  Gsv* gsv = TaskOf(coll);
  const std::string lock = InColl(coll, kLockName);
  const std::string log = InColl(coll, kLogName);
  if (access(log.c_str(), F_OK) != 0) return 0;
  if (CollLockRequest(coll, lock.c_str(), 0, kLockCreate) != 0 ||
      CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockTake) != 0) {
    return -2;
  }
  // Tells the common exit whether this call still holds the lock.
  bool locked = true;
  std::string moved, copy;
  int in = -1, out = -1;
  int result = 0;
  // The policy counts in units of 1024 bytes, widened to 64 bits before multiplying. With a
  // maximum of 2, a log of 2047 bytes is left alone and one of 2048 is trimmed.
  const int64_t max_bytes = int64_t{coll->policy != nullptr ? coll->policy->max_log_size : 0} * 1024;
  const int64_t min_bytes = int64_t{coll->policy != nullptr ? coll->policy->min_log_size : 0} * 1024;
  struct stat st {};
  if (stat(log.c_str(), &st) != 0 || st.st_size < max_bytes) {
    // Gone (another trimmer) or small enough.
  } else {
    const char* name = IO_tmpname_beside(gsv, log.c_str());
    if (name == nullptr) {
      result = -2;
    } else {
      moved = name;
      if (rename(log.c_str(), moved.c_str()) != 0) result = -2;
    }
    CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockRelease);
    locked = false;
    if (result == 0) {
      in = open(moved.c_str(), O_RDONLY | O_CLOEXEC);
      const char* second = IO_tmpname_beside(gsv, log.c_str());
      if (second != nullptr) copy = second;
      // Without O_CREAT this open relies on IO_tmpname_beside having made the file.
      if (in >= 0 && second != nullptr) out = open(copy.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (in < 0 || out < 0) result = -2;
    }
    if (result == 0) {
      const off_t size = lseek(in, 0, SEEK_END);
      // With 3000 bytes and a minimum of 1024, copying starts at 1976; the cut at the newline then
      // makes the kept part a little shorter.
      const off_t start = size > min_bytes ? size - min_bytes : 0;
      lseek(in, start, SEEK_SET);
      // The first block is cut at its first newline (kept); a block without
      // one is dropped.
      char block[kTrimBlock];
      const ssize_t got = read(in, block, sizeof block);
      if (got > 0) {
        const void* nl = std::memchr(block, '\n', static_cast<size_t>(got));
        if (nl != nullptr) {
          const char* from = static_cast<const char*>(nl);
          const size_t rest = static_cast<size_t>(block + got - from);
          if (write(out, from, rest) != static_cast<ssize_t>(rest)) result = -2;
        }
      }
      if (result == 0 && CopyRest(in, out) != 0) result = -2;
    }
    if (result == 0) {
      if (CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockTake) != 0) {
        result = -2;
      } else {
        locked = true;
        // Holds what others logged while the lock was free. No such file means nothing was logged,
        // which is no error.
        int fresh = open(log.c_str(), O_RDONLY | O_CLOEXEC);
        if (fresh >= 0) {
          if (CopyRest(fresh, out) != 0) result = -2;
          CloseFd(&fresh);
        }
        CloseFd(&out);
        if (result == 0) {
          unlink(log.c_str());
          if (rename(copy.c_str(), log.c_str()) != 0) result = -2;
        }
      }
    }
  }
  if (locked) CollLockRequest(coll, lock.c_str(), LockRetries(coll), kLockRelease);
  CloseFd(&in);
  CloseFd(&out);
  // Runs after success and failure alike. After a successful rename the copy's name is gone and
  // its unlink does nothing.
  if (!moved.empty()) unlink(moved.c_str());
  if (!copy.empty()) unlink(copy.c_str());
  return result;
}

// The buffer needs 256 bytes. The caller owns the returned handle; on 0 the buffer holds the last
// name tried, or is empty if the policy allows no attempts.
FioHandle CollTempCreate(Coll* coll, char* buffer, const char* directory, const char* extension) {
  Gsv* gsv = TaskOf(coll);
  const int tries = coll->policy != nullptr ? coll->policy->general_retry_count : 0;
  buffer[0] = 0;
  for (int i = 0; i < tries; i++) {
    std::snprintf(buffer, 256, "%s/t%7.7lx.%s", directory,
                  static_cast<unsigned long>(coll->temp_counter & kTempCounterMask), extension);
    // Advances before the open, so a name is used up whether or not it could be created.
    coll->temp_counter++;
    FioHandle handle = 0;
    if (FIO_open(gsv, kFioDevPlain, &handle, buffer, kFioCreate | kFioCreateNew | kFioNoWait, 0, nullptr) ==
            0 &&
        handle != 0) {
      return handle;
    }
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t ticks = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    // Jumps by at least 255, plus a clock value, so that processes counting from the same number
    // move apart instead of colliding again.
    coll->temp_counter += (ticks & kTempCounterMask) + 255;
  }
  MSG_push(gsv, kMsgError, kMsgCollTempName, buffer);
  return 0;
}

// Closing leaves the empty file on disk, and its presence keeps the name taken.
int CollTempReserve(Coll* coll, char* buffer, const char* directory, const char* extension) {
  FioHandle handle = CollTempCreate(coll, buffer, directory, extension);
  if (handle == 0) return -2;
  return FileCloseClear(TaskOf(coll), &handle);
}

// A zero handle is already closed and succeeds. If closing fails the handle keeps its value, so
// the caller can tell it was not released.
int FileCloseClear(Gsv* gsv, FioHandle* handle) {
  if (*handle == 0) return 0;
  if (FIO_close(gsv, *handle, 0) < 0) return -2;
  *handle = 0;
  return 0;
}

namespace {

int IdxServiceSlot(EngCollection* e, int mode) { return IdxService(CollFromEng(e), mode); }

}  // namespace

void CollLockFillSessionServices(SessionServices* services) {
  services->event_log_write = EventLogWrite;
  services->coll_mark_state = MarkState;
  PddFillSessionServices(services);
  services->idx_service = IdxServiceSlot;
  WorkFillSessionServices(services);
  CollCheckFillSessionServices(services);
  // Takes no table: it registers the purge, backup and clean jobs with the work queue.
  CollMaintInstall();
}
