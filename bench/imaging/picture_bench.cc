// Picture import: decoding the same 4000 x 3000 picture stored as BMP, GIF,
// TIFF, PNG and JPEG, beside gdk-pixbuf's loaders reading the same bytes;
// and a decoded picture drawn stretched at 100 % and 200 %, beside cairo
// painting the same surface scaled.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_writers.h"

namespace {

using imaging::testing::Bytes;

// PhotoRgb makes the pixels, and Files() encodes them once into byte arrays held in memory, so
// that the decoders are timed without disk reads. Each format is then decoded by
// imaging::ReadPicture and by a gdk-pixbuf loader from the same array, and a failure ends that
// benchmark with its error. The drawing pair shares one smaller picture from DrawPicture() and
// differs in who paints it: the dib's own DrawStretched or a scaled cairo context.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture: smooth gradients with some grain.
Bytes PhotoRgb(int width, int height) {
  Bytes out(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t seed = 83;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give a grain of 0 to 7, added alike to the three channels.
      const int grain = static_cast<int>(seed >> 29);
      // The mask wraps instead of clamping: at x = 3999 of 4000 the gradient is 254, and a grain
      // of 7 makes 261, stored as 5.
      out[at++] = static_cast<std::uint8_t>((x * 255 / width + grain) & 255);
      out[at++] = static_cast<std::uint8_t>((y * 255 / height + grain) & 255);
      out[at++] = static_cast<std::uint8_t>(((x + y) / 30 * 7 + grain) & 255);
    }
  return out;
}

// Builds an uncompressed 24-bit BMP: a 14-byte file header, a 40-byte info header, then the pixels
// from offset 54. Fields not set here stay zero from the initial fill, which includes the
// compression field.
Bytes Bmp24(int width, int height, const Bytes& rgb) {
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (120 + 31) /
  // 32 * 4 = 16, while 4000 needs exactly 12000.
  const std::uint32_t row = ((static_cast<std::uint32_t>(width) * 24 + 31) / 32) * 4;
  const std::uint32_t pixels = row * height;
  Bytes out(54 + pixels, 0);
  // Copied with memcpy because offsets such as 2 and 10 are not aligned for 32-bit writes. It
  // stores the machine's own byte order, and BMP fields are little-endian.
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  out[26] = 1;
  out[28] = 24;
  for (int y = 0; y < height; ++y) {
    // A positive height in the header means rows run from the bottom up, so picture row 0 goes
    // last in the file.
    std::uint8_t* dst = &out[54 + static_cast<std::size_t>(height - 1 - y) * row];
    const std::uint8_t* src = &rgb[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      // BMP stores blue first, so red and blue change places.
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}

// The five files, made once.
const std::map<std::string, Bytes>& Files() {
  static const std::map<std::string, Bytes> files = [] {
    std::map<std::string, Bytes> f;
    const Bytes rgb = PhotoRgb(kWidth, kHeight);
    Bytes indexes(static_cast<std::size_t>(kWidth) * kHeight);
    Bytes palette;
    // GIF holds at most 256 colours, so the palette spreads three bits of red, three of green and
    // two of blue over the index.
    for (int i = 0; i < 256; ++i)
      palette.insert(palette.end(), {static_cast<std::uint8_t>((i >> 5) * 36),
                                     static_cast<std::uint8_t>(((i >> 2) & 7) * 36),
                                     static_cast<std::uint8_t>((i & 3) * 85)});
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      // Must match the palette's bit layout. The colour (200, 100, 50) gives 6 << 5 | 3 << 2 | 0 =
      // 204, and palette entry 204 is (216, 108, 0).
      indexes[i] = static_cast<std::uint8_t>((rgb[3 * i] >> 5) << 5 | (rgb[3 * i + 1] >> 5) << 2 |
                                             rgb[3 * i + 2] >> 6);
    }
    f["bmp"] = Bmp24(kWidth, kHeight, rgb);
    f["gif"] = imaging::testing::WriteGifBytes(kWidth, kHeight, indexes, palette, false, -1);
    f["tiff"] = imaging::testing::WriteTiffBytes("/tmp/picture_bench.tif", kWidth, kHeight, 3, rgb);
    f["png"] = imaging::testing::WritePngBytes(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, false, rgb);
    f["jpeg"] = imaging::testing::WriteJpegBytes(kWidth, kHeight, 3, rgb);
    std::remove("/tmp/picture_bench.tif");
    return f;
  }();
  return files;
}

void BM_Decode(benchmark::State& state, const char* format) {
  // The format is the key into Files(), and at() throws for one that is not there.
  const Bytes& file = Files().at(format);
  for (auto _ : state) {
    imaging::Picture picture;
    std::string error;
    if (!imaging::ReadPicture(file, &picture, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(picture.dib.get());
  }
  // Counts the decoded picture at four bytes a pixel, 48,000,000 per iteration, rather than the
  // file's size, so that rates can be compared across formats.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_DecodeGdkPixbuf(benchmark::State& state, const char* format) {
  const Bytes& file = Files().at(format);
  for (auto _ : state) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // The loader gets the file in one write; closing it tells it that no more data follows and
    // completes the decoding.
    if (!gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error) ||
        !gdk_pixbuf_loader_close(loader, &error)) {
      state.SkipWithError(error ? error->message : "gdk-pixbuf failed");
      if (error) g_error_free(error);
      g_object_unref(loader);
      return;
    }
    // The pixbuf belongs to the loader, so releasing the loader is enough.
    benchmark::DoNotOptimize(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// The bare word serves both as the benchmark's name and, made a string, as the key into Files().
// The expansion brings its own semicolons.
#define DECODE(format)                                                          \
  BENCHMARK_CAPTURE(BM_Decode, format, #format)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_DecodeGdkPixbuf, format, #format)->Unit(benchmark::kMillisecond);
DECODE(bmp)
DECODE(gif)
DECODE(tiff)
DECODE(png)
DECODE(jpeg)

// Drawing: a 1200 x 900 picture (from the PNG reader) into an image.
constexpr int kDrawWidth = 1200;
constexpr int kDrawHeight = 900;

const imaging::Picture& DrawPicture() {
  static const imaging::Picture picture = [] {
    imaging::Picture p;
    std::string error;
    const Bytes png = imaging::testing::WritePngBytes(kDrawWidth, kDrawHeight, 8, PNG_COLOR_TYPE_RGB, false,
                                                      PhotoRgb(kDrawWidth, kDrawHeight));
    imaging::ReadPicture(png, &p, &error);
    return p;
  }();
  return picture;
}

void BM_DrawPicture(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  auto dc = gdi::Dc::CreateImage(kDrawWidth * scale / 100, kDrawHeight * scale / 100);
  const gdi::Rect dest{0, 0, kDrawWidth * scale / 100, kDrawHeight * scale / 100};
  DrawPicture();  // decoded before timing
  for (auto _ : state) {
    DrawPicture().dib->DrawStretched(*dc, dest);
    // Nothing reads the image back, so the compiler is told that its memory is observed.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPicture)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_DrawCairo(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  cairo_surface_t* target = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(kDrawWidth * scale), static_cast<int>(kDrawHeight * scale));
  cairo_t* cr = cairo_create(target);
  for (auto _ : state) {
    // Without the save and restore the scale would build up: at 200 % the second iteration would
    // draw at four times the size.
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, DrawPicture().dib->surface(), 0, 0);
    // The filter belongs to the source pattern, so it has to be set again after each new source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(target);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_DrawCairo)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
