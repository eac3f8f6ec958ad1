// "UIO": the plain-file driver, the one place where the engine's files meet
// the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kOpenShrinkTries = 5;  // closes of a pooled file on "too many open files"
constexpr int kOpenBusyTries = 30;   // retries of a busy file
constexpr long kOpenBusyWaitUs = 5000000;
// UioWrite and UioPwrite refuse a larger count with a message and 0 bytes moved. They do not split
// it.
constexpr int64_t kMaxWrite = 0xFF0000;
constexpr int64_t kZeroBufferMax = 8192;
constexpr int64_t kZeroBufferMin = 128;
constexpr mode_t kCreatePermissions = 0666;  // the process umask applies
// Indexed by the low two bits of the access, so the fourth letter keeps the refused value 3 within
// the string.
constexpr char kAccessLetters[] = "RUC?";
constexpr char kOriginLetters[] = "SCE?";

// Asked before an operation touches the system. A yield that says stop becomes -2 in the callers,
// without a message.
bool Aborted(Gsv* gsv) { return ENG_yield(gsv, kYieldFileOp) != 0; }

// Errors of open that may clear by themselves: the file is busy or the call
// was interrupted. A missing file, a refused permission and the like fail at
// once.
bool Transient(int error) { return error == EINTR || error == EAGAIN || error == EBUSY || error == ETXTBSY; }

// Opens with two kinds of retry: when descriptors run out, the file pool is asked to close a file,
// and when the file is busy, it waits. Each kind has its own limit, so the loop ends.
int UioOpen(Gsv* gsv, const FioDriver* driver, int kind, FioHandle* out, const char* name, int access, int,
            const FioAttr* attrs) {
  *out = 0;
  if (Aborted(gsv)) return -2;
  int device = kind & kFioFlagDeviceMask;
  // A device other than the second plain one is treated as the first, so the handle always names
  // one of the two.
  if (device != kFioDevPlain2) device = kFioDevPlain;
  if ((access & kFioAccessMask) == kFioRead) access &= ~0x08;
  int fd = -2;
  int shrinks = 0;
  int busy = 0;
  for (;;) {
    fd = W32_open(name, access);
    if (fd >= 0) break;
    if (fd == kMsgTooManyFiles && shrinks < kOpenShrinkTries) {
      shrinks++;
      // Retried at once only when PfShrink returns 0. Otherwise the failure is handled like any
      // other below.
      if (PfShrink(gsv) == 0) continue;
    }
    int error = errno;
    // The caller asked not to wait: the open fails without a retry and without a message.
    if (access & kFioNoWait) break;
    if (Transient(error) && busy < kOpenBusyTries) {
      busy++;
      // A sleep that returns 0 ends the attempts, also without a message.
      if (ENG_sleep(gsv, kOpenBusyWaitUs) == 0) break;
      continue;
    }
    const char letter[2] = {kAccessLetters[access & 3], 0};
    MSG_push(gsv, kMsgError, kMsgOpen, driver->name, name, letter);
    break;
  }
  IoState* io = gsv->io;
  if (fd >= 0) {
    int at = FIO_attr(attrs, kFioAttrSeek);
    // A start position of 0 needs no seek, as a newly opened file is already there. A failed seek
    // fails the whole open, so the descriptor is closed first.
    if (at >= 0 && attrs[at].value != 0 && W32_seek(fd, attrs[at].value, SEEK_SET) < 0) {
      W32_close(fd);
      fd = -2;
    }
  }
  if (fd < 0) {
    if (io != nullptr) io->open_failed++;
    return -2;
  }
  if (io != nullptr) io->opened++;
  *out = UioHandle(device, fd);
  return 0;
}

int UioClose(Gsv* gsv, const FioDriver* driver, FioHandle handle) {
  if (Aborted(gsv)) return -2;
  if (W32_close(UioFd(handle)) != 0) {
    return MSG_push(gsv, kMsgError, kMsgClose, driver->name, UioFd(handle));
  }
  return 0;
}

// Serves both the read and the raw read slot. A short count is no error, and a failed seek inside
// W32_read arrives here as 0 bytes.
int64_t UioRead(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t position, int64_t count,
                void* buffer) {
  if (Aborted(gsv)) return -2;
  int64_t got = W32_read(UioFd(handle), buffer, count, position);
  if (got < 0) return MSG_push(gsv, kMsgError, kMsgRead, driver->name, handle, got, count);
  return got;
}

int64_t FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// Writes zeros from the file's size up to `position`; false after the
// message when that failed.
bool UioExtend(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t size, int64_t position) {
  int64_t reached = FioFillZeros(gsv, driver, handle, size, position);
  if (reached >= position) return true;
  MSG_push(gsv, kMsgError, kMsgGapFill, driver->name, reached, position);
  return false;
}

// Fills a gap before writing past the end of the file. The filling comes back here through the raw
// write slot, but each piece starts exactly at the current size, so it finds no gap and does not
// recurse further.
int64_t UioWrite(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t position, int64_t count,
                 const void* buffer) {
  if (Aborted(gsv)) return -2;
  if (count > kMaxWrite) {
    MSG_push(gsv, kMsgError, kMsgWrite, driver->name, handle, count, count);
    return 0;
  }
  int fd = UioFd(handle);
  if (position > 0) {
    int64_t size = FileSize(fd);
    // If the size cannot be told, the write goes ahead without filling.
    if (size >= 0 && size < position && !UioExtend(gsv, driver, handle, size, position)) return -2;
  }
  int64_t put = W32_write(fd, buffer, count, position);
  if (put < 0) return MSG_push(gsv, kMsgError, kMsgWrite, driver->name, handle, put, count);
  return put;
}

int64_t UioSize(Gsv* gsv, const FioDriver*, FioHandle handle) {
  if (Aborted(gsv)) return -2;
  int64_t size = FileSize(UioFd(handle));
  return size < 0 ? -2 : size;
}

int64_t UioSeek(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t distance, int origin) {
  if (Aborted(gsv)) return -2;
  int64_t at = W32_seek(UioFd(handle), distance, origin);
  if (at < 0) {
    const char letter[2] = {kOriginLetters[origin & 3], 0};
    return MSG_push(gsv, kMsgError, kMsgSeek, driver->name, handle, distance, letter);
  }
  return at;
}

int UioSync(Gsv* gsv, const FioDriver*, FioHandle handle, int flags) {
  if (Aborted(gsv)) return -2;
  // Counts the flushes asked for, including those that fail.
  if ((flags & kSyncWrite) && gsv->io != nullptr) gsv->io->flushes++;
  return W32_flush(UioFd(handle), flags);
}

}  // namespace

// Plain and raw slots hold the same functions, so Compound operations built on either end in the
// same system calls. The null slots are the ones Compound serves.
const FioDriver kUioDriver = {
    "UIO",   UioOpen, UioClose, UioRead, UioWrite, UioRead, UioWrite, nullptr, nullptr,
    nullptr, nullptr, UioSize,  nullptr, UioSeek,  nullptr, UioSync,  nullptr, nullptr,
};

int W32_open(const char* path, int access) {
  int flags = O_CLOEXEC;
  switch (access & kFioAccessMask) {
    case kFioRead:
      flags |= O_RDONLY;
      break;
    case kFioUpdate:
      flags |= O_RDWR | O_CREAT;
      break;
    case kFioCreate:
      // With kFioCreateNew an existing file makes the open fail. Without it, the file is emptied.
      flags |= O_RDWR | O_CREAT | ((access & kFioCreateNew) ? O_EXCL : O_TRUNC);
      break;
    default:
      // The refusals that make no system call set errno themselves, because UioOpen reads it to
      // decide about a retry.
      errno = EINVAL;
      return -2;
  }
  if (path == nullptr || *path == 0) {
    errno = ENOENT;
    return -2;
  }
  int fd = open(path, flags, kCreatePermissions);
  if (fd < 0) return (errno == EMFILE || errno == ENFILE) ? kMsgTooManyFiles : -2;
  // A handle keeps 16 bits of the system handle.
  if (fd > static_cast<int>(kFioOwnMask)) {
    close(fd);
    // Set after the close, which may change errno. Reporting a shortage makes UioOpen shrink the
    // pool, and as the system hands out the lowest free descriptor, the next try can fit.
    errno = EMFILE;
    return kMsgTooManyFiles;
  }
  struct stat st;
  // The system lets a directory be opened for reading, so it has to be refused here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -2;
  }
  return fd;
}

int W32_close(int fd) { return close(fd) == 0 ? 0 : -2; }

int64_t W32_read(int fd, void* buffer, int64_t count, int64_t position) {
  if (count <= 0) return 0;
  if (position >= 0 && lseek(fd, position, SEEK_SET) < 0) return 0;
  int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  // The system may move fewer bytes than asked, so the call is repeated until the count is reached
  // or the file ends. An interrupted call is simply repeated.
  while (done < count) {
    ssize_t n = read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t W32_write(int fd, const void* buffer, int64_t count, int64_t position) {
  if (count <= 0) return 0;
  if (position >= 0 && lseek(fd, position, SEEK_SET) < 0) return 0;
  int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = write(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already written win over the error: -1 means that nothing was written.
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The offset travels with each call, so the file's pointer is neither used nor moved. Unlike in
// W32_read, a negative position does not mean the current one and fails.
int64_t UioPread(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer) {
  if (Aborted(gsv)) return -2;
  int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = pread(UioFd(handle), p + done, static_cast<size_t>(count - done), position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0) break;
      return MSG_push(gsv, kMsgError, kMsgRead, kUioDriver.name, handle, n, count);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Does not fill a gap before the position as UioWrite does. A caller that wants zeros there writes
// them first, as VdevWrite does through VdevExtend.
int64_t UioPwrite(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const void* buffer) {
  if (Aborted(gsv)) return -2;
  if (count > kMaxWrite) {
    MSG_push(gsv, kMsgError, kMsgWrite, kUioDriver.name, handle, count, count);
    return 0;
  }
  int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = pwrite(UioFd(handle), p + done, static_cast<size_t>(count - done), position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0) break;
      return MSG_push(gsv, kMsgError, kMsgWrite, kUioDriver.name, handle, n, count);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t W32_seek(int fd, int64_t distance, int origin) {
  // An origin other than 1 or 2 counts from the start of the file.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t at = lseek(fd, distance, whence);
  return at < 0 ? -1 : at;
}

int W32_flush(int fd, int flags) {
  if (!(flags & kSyncWrite)) return 0;
  // Forces the data out together with what is needed to read it back, such as a new size, but not
  // the timestamps.
  return fdatasync(fd) == 0 ? 0 : -2;
}

// Returns `from` when there is no gap or no memory, so callers compare the result with `to`. From
// 10000 to 30000 it writes 8192, 8192 and 3616 bytes.
int64_t FioFillZeros(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t from, int64_t to) {
  int64_t gap = to - from;
  if (gap <= 0) return from;
  int64_t size = std::min(gap, kZeroBufferMax);
  // Only the buffer has a lower limit: a gap of 10 allocates 128 bytes but writes 10.
  if (size < kZeroBufferMin) size = kZeroBufferMin;
  void* zeros = HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size), kColourIoBuffer);
  if (zeros == nullptr) return from;
  int64_t at = from;
  while (at < to) {
    int64_t n = std::min(size, to - at);
    int64_t put = driver->raw_write(gsv, driver, handle, at, n, zeros);
    // A short write moves on by what was written, while 0 or an error ends the loop. Without the
    // test for 0 it would never end.
    if (put <= 0) break;
    at += put;
  }
  HEAP_free_huge(gsv, gsv->heap, zeros);
  return at;
}
