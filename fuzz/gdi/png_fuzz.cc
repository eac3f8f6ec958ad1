// PNG pictures read into device-independent bitmaps and drawn stretched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/gdi_png_fuzz." + std::to_string(getpid()) + ".png";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  auto dib = gdi::Dib::ReadPng(path);
  if (dib) {
    auto dc = gdi::Dc::CreateImage(16, 16);
    if (dc) dib->DrawStretched(*dc, {0, 0, 16, 16});
  }
  std::remove(path.c_str());
  return 0;
}
