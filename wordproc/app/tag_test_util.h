// Helpers shared by the chunk-file tests: byte builders and a byte file whose
// reads, writes and seeks fail on demand.
#ifndef WORDPROC_APP_TAG_TEST_UTIL_H_
#define WORDPROC_APP_TAG_TEST_UTIL_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/byte_io.h"

#include "wordproc/app/byte_file.h"

namespace scrivane::testing {

using Bytes = std::vector<uint8_t>;

inline void AppendId(Bytes& out, std::string_view id) {
  for (char c : id) out.push_back(static_cast<uint8_t>(c));
}

// A chunk with the given declared size and data, padded to even length when
// the data is odd.
inline Bytes Chunk(std::string_view id, uint32_t declared, const Bytes& data) {
  Bytes out;
  AppendId(out, id);
  kro::AppendBe32(out, declared);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

inline Bytes Chunk(std::string_view id, const Bytes& data) {
  return Chunk(id, static_cast<uint32_t>(data.size()), data);
}

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A group: subtype then the nested chunks, with the size they add up to.
inline Bytes Group(std::string_view id, std::string_view subtype, const std::vector<Bytes>& parts) {
  Bytes data = Text(subtype);
  for (const Bytes& part : parts) data.insert(data.end(), part.begin(), part.end());
  return Chunk(id, data);
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A memory file that fails when told to: reads from a byte offset on (error or
// a short read), relative seeks, or writes from a count of writes on.
class FaultyByteFile final : public ByteFile {
 public:
  explicit FaultyByteFile(Bytes bytes = {}) : inner_(bytes) {}

  int64_t fail_reads_from = -1;   // offset at which reads report an error
  int64_t short_reads_from = -1;  // offset at which reads return nothing
  bool fail_relative_seeks = false;
  int fail_writes_after = -1;  // writes that succeed before the failures
  bool fail_flush = false;

  int64_t Read(void* buffer, size_t n) override {
    int64_t at = inner_.Seek(0, SeekFrom::kCurrent);
    if (fail_reads_from >= 0 && at + static_cast<int64_t>(n) > fail_reads_from) return -1;
    if (short_reads_from >= 0 && at + static_cast<int64_t>(n) > short_reads_from) return 0;
    return inner_.Read(buffer, n);
  }
  int64_t Write(const void* buffer, size_t n) override {
    if (fail_writes_after >= 0 && writes_++ >= fail_writes_after) return -1;
    return inner_.Write(buffer, n);
  }
  int64_t Seek(int64_t offset, SeekFrom from) override {
    if (fail_relative_seeks && from == SeekFrom::kCurrent && offset != 0) return -1;
    return inner_.Seek(offset, from);
  }
  int Flush() override { return fail_flush ? -1 : 0; }

  const Bytes& bytes() const { return inner_.bytes(); }

 private:
  MemoryByteFile inner_;
  int writes_ = 0;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TAG_TEST_UTIL_H_
