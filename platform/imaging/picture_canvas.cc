/*
 * Makes the bitmap that a picture reader fills and lends out its rows as raw pixel words. A reader
 * creates the canvas once the size is known, writes through PictureRow and finishes with
 * FinishPictureCanvas, because cairo cannot see writes that bypass its drawing calls.
 */
#include "platform/imaging/picture_canvas.h"

#include <cairo.h>

#include "platform/imaging/picture.h"

namespace imaging {

std::unique_ptr<gdi::Dib> NewPictureCanvas(std::int64_t width, std::int64_t height, int dib_bits,
                                           std::string* error, CanvasStart start) {
  if (width <= 0 || height <= 0) {
    *error = "The picture is empty.";
    return nullptr;
  }
  // The sides come first, so a huge side is refused before the product is computed.
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels) {
    *error = "The picture is too large.";
    return nullptr;
  }
  auto dib = gdi::Dib::Create(static_cast<int>(width), static_cast<int>(height), dib_bits,
                              start == CanvasStart::kWhite);
  if (!dib) *error = "Not enough memory for the picture.";
  return dib;
}

std::uint32_t* PictureRow(gdi::Dib& dib, int y) {
  unsigned char* data = cairo_image_surface_get_data(dib.surface());
  const std::int64_t stride = cairo_image_surface_get_stride(dib.surface());
  // The stride counts bytes, so it is added before the cast.
  return reinterpret_cast<std::uint32_t*>(data + stride * y);
}

void FinishPictureCanvas(gdi::Dib& dib) { cairo_surface_mark_dirty(dib.surface()); }

int DibBitsFor(int source_bits) {
  if (source_bits <= 1) return 1;
  if (source_bits <= 4) return 4;
  if (source_bits <= 8) return 8;
  if (source_bits <= 16) return 16;
  if (source_bits <= 24) return 24;
  return 32;
}

}  // namespace imaging
