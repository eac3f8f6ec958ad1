// Arbitrary bytes as a TIFF file converted to GIF through the imaging kit:
// a conversion either succeeds with a GIF or fails leaving no file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "webtool/pagekeep/bitmap_export.h"
#include "fuzz/fuzz_folder.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/imaging_kit_fuzz_XXXXXX";
    if (FuzzMkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string tiff = Dir() + "/in.tif", gif = Dir() + "/out.gif";
  FILE* file = fopen(tiff.c_str(), "wb");
  if (file == nullptr) std::abort();
  fwrite(data, 1, size, file);
  fclose(file);
  const int result = pagekeep::convert_image_file(tiff.c_str(), gif.c_str());
  if (result != 0 && access(gif.c_str(), F_OK) == 0) std::abort();
  unlink(gif.c_str());
  return 0;
}
