// Feeds arbitrary bytes to one picture reader (KRO_PICTURE_READER names
// it). A picture that decodes is read back at its corners, so that its size
// must match its pixels; a leak, a read outside the input or a crash is a
// finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/imaging/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imaging::Picture picture;
  std::string error;
  if (imaging::KRO_PICTURE_READER(std::span<const std::uint8_t>(data, size), &picture, &error)) {
    const int w = picture.dib->width(), h = picture.dib->height();
    volatile gdi::Colour sink = picture.dib->Pixel(0, 0) ^ picture.dib->Pixel(w - 1, h - 1);
    (void)sink;
  } else if (error.empty()) {
    __builtin_trap();  // a failure must say why
  }
  return 0;
}
