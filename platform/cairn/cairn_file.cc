/*
 * Wraps POSIX file descriptors in handles kept in one process-wide table. Open and create obtain a
 * descriptor and pass it to Track, which stores it in the table and returns the handle. The other
 * handle calls look the handle up first and work on the descriptor's own position, so seek, read,
 * write and tell affect one another. Removing the table entry is what closes the file.
 */
#include "platform/cairn/cairn_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/cairn/cairn_file_size.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/handle_table.h"

namespace {

// Owns the descriptor: destroying the object closes it, so no other code here calls close. The
// value -1 means there is none.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

cairn::HandleTable<OpenFile>& Files() {
  static auto* table = new cairn::HandleTable<OpenFile>(cairn::HandleKind::kFile);
  return *table;
}

// Takes over the descriptor. A zero handle from the table means that nothing was stored and is
// reported as a memory error.
CairnStatus Track(int fd, CairnFileHandle* file) {
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  *file = Files().Add(std::move(f));
  return *file ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

}  // namespace

CairnStatus CairnFileOpen(const char* path, uint16_t mode, CairnFileHandle* file) {
  if (!path || !file) return CAIRN_ERR_BAD_ARGUMENT;
  *file = 0;
  // Only the read-write bit of the mode is looked at. O_CLOEXEC keeps the descriptor from passing
  // to programs the process starts.
  int fd = ::open(path, ((mode & CAIRN_FILE_READWRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? CAIRN_ERR_NO_SUCH_FILE : CAIRN_ERR_FILE_IO;
  return Track(fd, file);
}

CairnStatus CairnFileCreate(const char* path, const char* /*type*/, CairnFileHandle* file) {
  if (!path || !file) return CAIRN_ERR_BAD_ARGUMENT;
  *file = 0;
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Since O_CREAT makes a missing file, "no such file" here points to a missing folder in the
  // path, or to a part of it that is not a folder.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? CAIRN_ERR_NO_SUCH_FILE : CAIRN_ERR_FILE_IO;
  return Track(fd, file);
}

CairnStatus CairnFileSeek(CairnFileHandle file, uint32_t position) {
  OpenFile* f = Files().Get(file);
  if (!f) return CAIRN_ERR_BAD_HANDLE;
  // lseek accepts a position past the end; a later write there leaves a gap that reads as zeros.
  return ::lseek(f->fd, position, SEEK_SET) < 0 ? CAIRN_ERR_FILE_IO : CAIRN_NOERROR;
}

CairnStatus CairnFileSizeOf(CairnFileHandle file, uint64_t* size) {
  OpenFile* f = Files().Get(file);
  if (!f) return CAIRN_ERR_BAD_HANDLE;
  struct stat st;
  if (!size || ::fstat(f->fd, &st) != 0 || st.st_size < 0) return CAIRN_ERR_FILE_IO;
  *size = static_cast<uint64_t>(st.st_size);
  return CAIRN_NOERROR;
}

CairnStatus CairnFileTell(CairnFileHandle file, uint32_t* position) {
  OpenFile* f = Files().Get(file);
  if (!f) return CAIRN_ERR_BAD_HANDLE;
  if (!position) return CAIRN_ERR_BAD_ARGUMENT;
  off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  // Reading or writing can carry the position past 4 GiB, which the 32-bit result cannot hold, so
  // that is an error instead of a wrapped number.
  if (at < 0 || at > static_cast<off_t>(UINT32_MAX)) return CAIRN_ERR_FILE_IO;
  *position = static_cast<uint32_t>(at);
  return CAIRN_NOERROR;
}

CairnStatus CairnFileWrite(CairnFileHandle file, const void* data, uint32_t count) {
  OpenFile* f = Files().Get(file);
  if (!f) return CAIRN_ERR_BAD_HANDLE;
  if (!data && count) return CAIRN_ERR_BAD_ARGUMENT;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the loop goes on with the rest. After a failure part
  // of the data may already be in the file and the position has moved.
  while (count) {
    ssize_t n = ::write(f->fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRN_ERR_FILE_IO;
    p += n;
    count -= static_cast<uint32_t>(n);
  }
  return CAIRN_NOERROR;
}

CairnStatus CairnFileRead(CairnFileHandle file, void* data, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenFile* f = Files().Get(file);
  if (!f) return CAIRN_ERR_BAD_HANDLE;
  if (!data && count) return CAIRN_ERR_BAD_ARGUMENT;
  char* p = static_cast<char*>(data);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(f->fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CAIRN_ERR_FILE_IO;
    // Zero bytes means the end of the file, which is a success: asking for 100 bytes of a 30-byte
    // file gives a count of 30.
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  // Set only on success; after a read error the count stays 0 even if earlier rounds delivered
  // bytes.
  if (done) *done = total;
  return CAIRN_NOERROR;
}

CairnStatus CairnFileClose(CairnFileHandle file) {
  return Files().Remove(file) ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}

CairnStatus CairnFileDelete(const char* path) {
  if (!path || !*path) return CAIRN_ERR_BAD_ARGUMENT;
  if (::unlink(path) == 0) return CAIRN_NOERROR;
  return errno == ENOENT ? CAIRN_ERR_NO_SUCH_FILE : CAIRN_ERR_FILE_IO;
}
