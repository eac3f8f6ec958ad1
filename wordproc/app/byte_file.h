// Seekable byte files under the chunk-file layer.
//
// A ByteFile is what a chunk-file handle reads and writes through: read, write
// and seek with the usual meanings, positions as 64-bit byte offsets. The
// chunk-file layer never opens or closes one: whoever made the file owns it
// and closes it (the destructor of a PosixByteFile closes its descriptor).
//
// Two implementations: PosixByteFile over an open descriptor of a real file,
// and MemoryByteFile over a growable buffer (clipboard data, tests, fuzzing).
#ifndef WORDPROC_APP_BYTE_FILE_H_
#define WORDPROC_APP_BYTE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace scrivane {

// Where a seek counts from. These are the C library's values; the chunk-file
// layer's own TagFileSeek numbers its modes differently and maps them.
enum class SeekFrom { kStart = 0, kCurrent = 1, kEnd = 2 };

class ByteFile {
 public:
  virtual ~ByteFile() = default;
  // Reads up to n bytes at the current position: the count read, 0 at the
  // end of the file, -1 on error.
  virtual int64_t Read(void* buffer, size_t n) = 0;
  // Writes n bytes at the current position: n, or -1 on error.
  virtual int64_t Write(const void* buffer, size_t n) = 0;
  // Moves the position: the new position, or -1 when it would be negative or
  // the file cannot seek. Seeking past the end is allowed (reads there give 0).
  virtual int64_t Seek(int64_t offset, SeekFrom from) = 0;
  // Pushes written bytes to the file: 0, or -1 on error.
  virtual int Flush() = 0;
};

class PosixByteFile final : public ByteFile {
 public:
  enum class Mode { kRead, kCreate };
  // Opens path for reading, or creates (truncates) it for reading and writing.
  // ok() is false when the open failed; error() then holds errno.
  PosixByteFile(const std::string& path, Mode mode);
  ~PosixByteFile() override;
  PosixByteFile(const PosixByteFile&) = delete;
  PosixByteFile& operator=(const PosixByteFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }

  int64_t Read(void* buffer, size_t n) override;
  int64_t Write(const void* buffer, size_t n) override;
  int64_t Seek(int64_t offset, SeekFrom from) override;
  int Flush() override;

 private:
  int fd_ = -1;
  int error_ = 0;
};

class MemoryByteFile final : public ByteFile {
 public:
  MemoryByteFile() = default;
  explicit MemoryByteFile(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }

  int64_t Read(void* buffer, size_t n) override;
  // Writing past the end fills the gap with zero bytes.
  int64_t Write(const void* buffer, size_t n) override;
  int64_t Seek(int64_t offset, SeekFrom from) override;
  int Flush() override { return 0; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace scrivane

#endif  // WORDPROC_APP_BYTE_FILE_H_
