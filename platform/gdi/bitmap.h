// Pixel images: device-dependent bitmaps that memory device contexts draw
// into, and device-independent bitmaps (pictures) that are drawn stretched.
#ifndef PLATFORM_GDI_BITMAP_H_
#define PLATFORM_GDI_BITMAP_H_

#include <memory>
#include <string>

#include "platform/gdi/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gdi {

class Dc;

// A bitmap compatible with the screen: 24-bit colour, initially black.
class Bitmap {
 public:
  // Null when the size is not positive or the pixels cannot be allocated.
  static std::unique_ptr<Bitmap> Create(int width, int height);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour of a pixel; black outside the bitmap.
  Colour Pixel(int x, int y) const;
  // Writes the bitmap as a PNG file; false on failure.
  bool WritePng(const std::string& path) const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  Bitmap(cairo_surface_t* surface, int width, int height);
  cairo_surface_t* surface_;
  int width_;
  int height_;
};

// A device-independent bitmap: a picture with its own pixel format, drawn
// stretched into a rectangle of a device context.
class Dib {
 public:
  // Null when the size is not positive, the depth is not 1, 4, 8, 16, 24 or
  // 32 bits per pixel, or the pixels cannot be allocated. Pixels start white,
  // or black without `white` (for a caller that writes every pixel).
  static std::unique_ptr<Dib> Create(int width, int height, int bits_per_pixel, bool white = true);
  // A picture read from a PNG file through the reader the picture layer
  // installs (platform/imaging: InstallPngReader), so that one PNG decoder
  // serves the whole system; null when the file is not a readable PNG or no
  // reader is installed.
  static std::unique_ptr<Dib> ReadPng(const std::string& path);
  using PngReader = std::unique_ptr<Dib> (*)(const std::string& path);
  static void SetPngReader(PngReader reader);
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  // A copy of the picture; null when memory runs out.
  std::unique_ptr<Dib> Clone() const;

  int width() const { return width_; }
  int height() const { return height_; }
  int bits_per_pixel() const { return bits_per_pixel_; }
  Colour Pixel(int x, int y) const;
  void SetPixel(int x, int y, Colour colour);

  // Draws the whole picture stretched over `dest` (logical units of `dc`),
  // dropping eliminated pixels (no smoothing). Nothing for an empty rectangle.
  void DrawStretched(Dc& dc, const Rect& dest) const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  Dib(cairo_surface_t* surface, int width, int height, int bits_per_pixel);
  cairo_surface_t* surface_;
  int width_;
  int height_;
  int bits_per_pixel_;
};

}  // namespace gdi

#endif  // PLATFORM_GDI_BITMAP_H_
