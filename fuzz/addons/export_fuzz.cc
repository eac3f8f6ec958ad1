// Arbitrary composite records, made into a CD file, through the whole TIFF
// export: the records' checks, the row decoding and the writer. Besides the
// sanitizers it checks that a failure leaves no output, that no temporary
// file stays behind, and that a TIFF written holds its directory.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/tiffexport/ktiffx.h"
#include "fuzz/fuzz_folder.h"

namespace {

constexpr size_t kMaxInput = 1u << 20;  // the largest input the file-format runs use

const std::string& WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tiffx_fuzz_XXXXXX";
    if (!FuzzMkdtemp(pattern)) abort();
    std::string made = pattern;
    static std::string to_remove = made;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return made;
  }();
  return dir;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  const uint8_t prefix[2] = {1, 0};
  if (write(fd, prefix, 2) != 2) abort();
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  fclose(f);
  return out;
}

size_t EntriesIn(const std::string& dir) {
  size_t count = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) abort();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(d);
  return count;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Whether a record of the input is an image file, whose bytes the export
// copies to the output as they are.
bool HoldsImageFile(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 6 <= size) {
    uint32_t length = uint32_t{data[at + 2]} | uint32_t{data[at + 3]} << 8 | uint32_t{data[at + 4]} << 16 |
                      uint32_t{data[at + 5]} << 24;
    if (data[at] == 148) return true;
    if (length < 6 || length > size - at) return false;
    at += length + (length & 1);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string& dir = WorkDir();
  std::string cd = dir + "/CD";
  std::string tif = dir + "/CD.TIF";
  WriteAll(cd, data, size);
  uint8_t reserved[16] = {};
  uint16_t status = ExportTIFF(cd.c_str(), 3, nullptr, reserved, tif.c_str());
  bool written = access(tif.c_str(), F_OK) == 0;
  if (written != (status == 0)) abort();
  if (EntriesIn(dir) != (written ? 2u : 1u)) abort();
  if (written) {
    std::vector<uint8_t> f = ReadAll(tif);
    if (!HoldsImageFile(data, size)) {
      // A TIFF of ours: the directory lies inside the file, after the pixels.
      if (f.size() < 8 || f[0] != 'I' || f[1] != 'I' || f[2] != 42 || f[3] != 0) abort();
      uint32_t ifd = U32(f, 4);
      if (ifd < 8 || uint64_t{ifd} + 2 > f.size()) abort();
      uint32_t entries = f[ifd] | f[ifd + 1] << 8;
      if (entries != 15 && entries != 16) abort();
      if (uint64_t{ifd} + 2 + 12 * entries + 4 > f.size()) abort();
    }
    unlink(tif.c_str());
  }
  return 0;
}
