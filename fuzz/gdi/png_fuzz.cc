// Pictures through the drawing layer's bitmap code, read by the picture
// layer's PNG reader. The input's first 14 bytes drive our own code around
// the decoding: the rectangle the picture is drawn stretched into, a pixel
// read and written at any position, and, when the rest is no readable PNG, a
// bitmap made with a size and depth from the same bytes.
//
// Input: 4 x 16-bit destination left, top, right, bottom; 16-bit x and y of
// the probed pixel; one byte of depth choice; one byte of colour; then the
// PNG file (little-endian numbers).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/imaging/picture.h"
#include "platform/win/byte_io.h"

namespace {

constexpr size_t kHeader = 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const gdi::Rect dest{static_cast<int16_t>(kro::GetLe16(data)), static_cast<int16_t>(kro::GetLe16(data + 2)),
                       static_cast<int16_t>(kro::GetLe16(data + 4)),
                       static_cast<int16_t>(kro::GetLe16(data + 6))};
  const int x = static_cast<int16_t>(kro::GetLe16(data + 8)),
            y = static_cast<int16_t>(kro::GetLe16(data + 10));
  static const int kDepths[] = {1, 4, 8, 16, 24, 32, 0, 7};
  const int depth = kDepths[data[12] % 8];
  const gdi::Colour colour = data[13] * 0x010203u;

  static const bool installed = (imaging::InstallPngReader(), true);
  (void)installed;
  static const std::string path = "/tmp/gdi_png_fuzz." + std::to_string(getpid()) + ".png";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size > kHeader) std::fwrite(data + kHeader, 1, size - kHeader, file);
  std::fclose(file);
  auto dib = gdi::Dib::ReadPng(path);
  std::remove(path.c_str());
  // No picture: one of a size from the probe position (bounded, so that a
  // run does not spend its time allocating).
  if (!dib) dib = gdi::Dib::Create(x % 300, y % 300, depth);
  if (!dib) return 0;
  auto dc = gdi::Dc::CreateImage(16, 16);
  if (dc) dib->DrawStretched(*dc, dest);
  dib->SetPixel(x, y, colour);
  if (x >= 0 && y >= 0 && x < dib->width() && y < dib->height() && dib->bits_per_pixel() >= 24 &&
      dib->Pixel(x, y) != (colour & 0xFFFFFFu))
    __builtin_trap();
  dib->Pixel(-x - 1, y);
  auto copy = dib->Clone();
  if (copy && (copy->width() != dib->width() || copy->height() != dib->height())) __builtin_trap();
  return 0;
}
