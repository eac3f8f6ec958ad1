// What the readers share: the size check done before any pixel is
// allocated, and direct access to a Dib's rows (32-bit native xRGB words).
#ifndef PLATFORM_IMAGING_PICTURE_CANVAS_H_
#define PLATFORM_IMAGING_PICTURE_CANVAS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/bitmap.h"

namespace imaging {

// How a new picture starts: white, for a reader that may leave pixels
// unwritten, or unpainted, for one that writes every pixel before it succeeds.
enum class CanvasStart { kWhite, kUnpainted };

// A picture of the size, or null with `*error` set when the size is empty or
// over the limits. `dib_bits` is the Dib depth to record.
std::unique_ptr<gdi::Dib> NewPictureCanvas(std::int64_t width, std::int64_t height, int dib_bits,
                                           std::string* error, CanvasStart start = CanvasStart::kWhite);

// The first pixel word of row `y`. Call FinishPictureCanvas after writing.
std::uint32_t* PictureRow(gdi::Dib& dib, int y);
void FinishPictureCanvas(gdi::Dib& dib);

// An opaque pixel word of red, green and blue.
inline std::uint32_t PixelWord(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Red, green and blue with alpha (all 0..255), shown over white.
inline std::uint32_t PixelOverWhite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  const std::uint32_t white = (255 - a) * 255;
  return PixelWord((r * a + white + 127) / 255, (g * a + white + 127) / 255, (b * a + white + 127) / 255);
}

// The Dib depth nearest to a file's bits per pixel.
int DibBitsFor(int source_bits);

}  // namespace imaging

#endif  // PLATFORM_IMAGING_PICTURE_CANVAS_H_
