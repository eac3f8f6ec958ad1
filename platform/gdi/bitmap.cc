/*
 * Makes, reads and writes the pixel images of the drawing layer, held as cairo image surfaces.
 * Bitmap::Create, Dib::Create and Dib::Clone get their pixels from NewImage, which maps big
 * pictures itself and leaves the rest to cairo; each object then owns one surface reference that
 * its destructor gives up. Code that touches the pixel memory directly flushes the surface first
 * and marks it dirty after writing, because cairo draws into the same memory. PNG reading goes
 * through a function pointer that has to be installed beforehand.
 */
#include "platform/gdi/bitmap.h"

#include <cairo.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/gdi/dc.h"

namespace gdi {
namespace {

// Largest side of a bitmap, in pixels (cairo's own limit).
constexpr int kMaxSide = 32767;

// RGB24 pixels are native 32-bit words with red in bits 16 to 23, green in 8 to 15 and blue in 0
// to 7, so the shifts hold for either byte order. The word 0x00FF8000 reads as red 255, green 128,
// blue 0.
Colour ReadPixel(cairo_surface_t* surface, int width, int height, int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return kBlack;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t argb;
  std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
  return Rgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Pictures of this many bytes or more get pixel memory of their own, mapped
// in large pages where the system offers them: a 4000 x 3000 picture then
// takes two dozen page faults instead of twelve thousand.
constexpr std::size_t kLargeImageBytes = std::size_t{4} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

struct Mapping {
  void* base;
  std::size_t size;
};

// Cairo tells user data apart by the address of the key, so the value of this object does not
// matter.
const cairo_user_data_key_t kMappingKey{};

// Runs when the last reference to the surface goes, so the pixels stay mapped for anyone who still
// holds one.
void Unmap(void* data) {
  auto* mapping = static_cast<Mapping*>(data);
  munmap(mapping->base, mapping->size);
  delete mapping;
}

// A zeroed image over its own mapping, or null when mapping fails (the
// caller then lets cairo allocate).
cairo_surface_t* NewMappedImage(cairo_format_t format, int width, int height, int stride, std::size_t bytes) {
  // Rounds up to whole large pages and adds one more, since mmap may return a base that is not
  // aligned to them and the start below can then move up by almost a page. A 4000 x 3000 picture
  // at 4 bytes a pixel needs 48,000,000 bytes, which fill 23 pages, so 24 are mapped.
  const std::size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage + kLargePage;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* start = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(base) + kLargePage - 1) /
                                                 kLargePage * kLargePage);
  madvise(start, size - static_cast<std::size_t>(start - static_cast<unsigned char*>(base)), MADV_HUGEPAGE);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(start, format, width, height, stride);
  auto* mapping = new Mapping{base, size};
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kMappingKey, mapping, &Unmap) != CAIRO_STATUS_SUCCESS) {
    // The surface goes first because it points into the mapping. The user data was not attached,
    // so destroying the surface does not unmap, and the explicit call releases the memory exactly
    // once.
    cairo_surface_destroy(surface);
    Unmap(mapping);
    return nullptr;
  }
  return surface;
}

cairo_surface_t* NewImage(cairo_format_t format, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const int stride = cairo_format_stride_for_width(format, width);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // 1024 x 1024 pixels make exactly 4 MiB and already take this path. A failed mapping drops
  // through to cairo's own allocation.
  if (stride > 0 && bytes >= kLargeImageBytes) {
    if (cairo_surface_t* surface = NewMappedImage(format, width, height, stride, bytes)) return surface;
  }
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  // Cairo reports failure with an error surface, not a null pointer, so the status decides.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height) {
  cairo_surface_t* surface = NewImage(CAIRO_FORMAT_RGB24, width, height);
  if (!surface) return nullptr;
  return std::unique_ptr<Bitmap>(new Bitmap(surface, width, height));
}

Bitmap::Bitmap(cairo_surface_t* surface, int width, int height)
    : surface_(surface), width_(width), height_(height) {}

Bitmap::~Bitmap() { cairo_surface_destroy(surface_); }

Colour Bitmap::Pixel(int x, int y) const { return ReadPixel(surface_, width_, height_, x, y); }

bool Bitmap::WritePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<Dib> Dib::Create(int width, int height, int bits_per_pixel, bool white) {
  switch (bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return nullptr;
  }
  // Whatever the depth, the pixels are stored as RGB24; bits_per_pixel is only remembered.
  cairo_surface_t* surface = NewImage(CAIRO_FORMAT_RGB24, width, height);
  if (!surface) return nullptr;
  if (white) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return std::unique_ptr<Dib>(new Dib(surface, width, height, bits_per_pixel));
}

namespace {
std::atomic<Dib::PngReader> png_reader{nullptr};
}  // namespace

void Dib::SetPngReader(PngReader reader) { png_reader.store(reader); }

std::unique_ptr<Dib> Dib::ReadPng(const std::string& path) {
  // Loaded once, so that the test and the call use the same pointer even if another thread
  // installs a reader in between.
  const PngReader reader = png_reader.load();
  return reader ? reader(path) : nullptr;
}

Dib::Dib(cairo_surface_t* surface, int width, int height, int bits_per_pixel)
    : surface_(surface), width_(width), height_(height), bits_per_pixel_(bits_per_pixel) {}

Dib::~Dib() { cairo_surface_destroy(surface_); }

std::unique_ptr<Dib> Dib::Clone() const {
  cairo_surface_t* surface = NewImage(CAIRO_FORMAT_RGB24, width_, height_);
  if (!surface) return nullptr;
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return std::unique_ptr<Dib>(new Dib(surface, width_, height_, bits_per_pixel_));
}

Colour Dib::Pixel(int x, int y) const { return ReadPixel(surface_, width_, height_, x, y); }

void Dib::SetPixel(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const std::uint32_t argb = 0xFF000000u | (static_cast<std::uint32_t>(RedOf(colour)) << 16) |
                             (static_cast<std::uint32_t>(GreenOf(colour)) << 8) |
                             static_cast<std::uint32_t>(BlueOf(colour));
  std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &argb, 4);
  cairo_surface_mark_dirty(surface_);
}

void Dib::DrawStretched(Dc& dc, const Rect& dest) const {
  dc.StretchSurface(dest, surface_, Rect{0, 0, width_, height_}, "StretchDIBits");
}

}  // namespace gdi
