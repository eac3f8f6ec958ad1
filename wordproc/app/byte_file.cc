/*
 * Gives reads, writes and seeks over either a POSIX descriptor or a growing vector. The
 * descriptor's Read loops until the request is met, the file ends or a call fails, so a short
 * count means one of the last two. The memory version keeps its own position, which may lie past
 * the end.
 */
#include "wordproc/app/byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scrivane {

PosixByteFile::PosixByteFile(const std::string& path, Mode mode) {
  int flags = mode == Mode::kRead ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
  // The process's umask cuts 0666 down, and the value matters only when the file is created.
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) error_ = errno;
}

PosixByteFile::~PosixByteFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t PosixByteFile::Read(void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd_, out + done, n - done);
    if (got < 0) {
      // A signal arrived before any byte moved, so the same call is repeated.
      if (errno == EINTR) continue;
      error_ = errno;
      // Bytes already read are reported rather than lost, and error_ keeps the cause.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixByteFile::Write(const void* buffer, size_t n) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, in + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(n);
}

int64_t PosixByteFile::Seek(int64_t offset, SeekFrom from) {
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) {
    error_ = errno;
    return -1;
  }
  return static_cast<int64_t>(at);
}

int PosixByteFile::Flush() {
  // Writes go straight to the descriptor; nothing is buffered here.
  return fd_ >= 0 ? 0 : -1;
}

int64_t MemoryByteFile::Read(void* buffer, size_t n) {
  int64_t size = static_cast<int64_t>(bytes_.size());
  // A seek can leave the position past the end; without this test size - position_ would be
  // negative and become a huge count.
  if (position_ >= size) return 0;
  size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - position_));
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += static_cast<int64_t>(count);
  return static_cast<int64_t>(count);
}

int64_t MemoryByteFile::Write(const void* buffer, size_t n) {
  size_t end = static_cast<size_t>(position_) + n;
  // With 4 bytes held and position 6, writing 2 grows the buffer to 8 and leaves bytes 4 and 5
  // zero.
  if (end > bytes_.size()) bytes_.resize(end, 0);
  if (n > 0) std::memcpy(bytes_.data() + position_, buffer, n);
  position_ = static_cast<int64_t>(end);
  return static_cast<int64_t>(n);
}

int64_t MemoryByteFile::Seek(int64_t offset, SeekFrom from) {
  int64_t base = from == SeekFrom::kStart     ? 0
                 : from == SeekFrom::kCurrent ? position_
                                              : static_cast<int64_t>(bytes_.size());
  // A memory file stays well below 2^62 bytes, so the sum cannot overflow for
  // any offset a chunk reader passes (a signed 32-bit value).
  if (offset > 0 && base > INT64_MAX - offset) return -1;
  int64_t at = base + offset;
  // Refused before position_ changes, so a failed seek leaves the position as it was.
  if (at < 0) return -1;
  position_ = at;
  return at;
}

}  // namespace scrivane
