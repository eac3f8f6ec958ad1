/*
 * Checks the picture readers by round trip. Small pictures are computed from formulas of (x, y),
 * encoded as BMP by hand or as other formats by the library writers, decoded with ReadPicture and
 * compared with the colour the same formula predicts. A second table feeds in broken files, which
 * must give an error and no bitmap. The last two tests cover resolution and reading from disk.
 * Encoder helpers and expectation functions come in pairs, so a change to one side needs the same
 * change to the other.
 */
#include "platform/imaging/picture.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/imaging/picture_test_writers.h"

namespace imaging {
namespace {

using testing::Bytes;

// At this width BMP rows need padding at every depth below 32 that is used here: 39 bytes of
// 24-bit pixels are stored as 40, and 13 bytes of 8-bit indexes as 16.
constexpr int kW = 13;
// Braced byte lists refuse an implicit narrowing from int, so colour parts pass through this cast.
std::uint8_t B(int v) { return static_cast<std::uint8_t>(v); }
constexpr int kH = 11;

// The colour of the test pattern at (x, y).
gdi::Colour PatternAt(int x, int y) {
  // Red follows x alone and green y alone, so swapped axes or flipped rows show up. Both stay
  // within a byte (12 * 19 = 228, 10 * 23 = 230), while blue wraps: at (12, 10) 880 becomes 112.
  return gdi::Rgb((x * 19) & 255, (y * 23) & 255, (x * y * 7 + 40) & 255);
}
// A smooth variant for the lossy format.
gdi::Colour SmoothAt(int x, int y) { return gdi::Rgb(40 + x * 12, 60 + y * 10, 200 - x * 5 - y * 4); }

// A 4-colour palette and indexes over it.
const Bytes kPalette = {255, 0, 0, 0, 128, 0, 0, 0, 255, 250, 250, 10};
// Neighbours in a row always differ: row 0 reads 0 1 2 3 0 and row 1 starts 2 3 0 1.
int IndexAt(int x, int y) { return (x + 2 * y) % 4; }
// The palette is a flat list of RGB triples, so index 3 starts at byte 9 and gives (250, 250, 10).
gdi::Colour PaletteColour(int i) {
  return gdi::Rgb(kPalette[3 * i], kPalette[3 * i + 1], kPalette[3 * i + 2]);
}

// One byte per pixel, top row first and without padding, which is the layout the library writers
// expect.
Bytes Indexes() {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out.push_back(static_cast<std::uint8_t>(IndexAt(x, y)));
  return out;
}

// With `alpha` set each pixel takes four bytes instead of three. The ramp added here must stay
// equal to the one in AlphaOverWhite.
Bytes Rgb(std::function<gdi::Colour(int, int)> at, bool alpha = false) {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = at(x, y);
      out.insert(out.end(), {B(gdi::RedOf(c)), B(gdi::GreenOf(c)), B(gdi::BlueOf(c))});
      if (alpha) out.push_back(static_cast<std::uint8_t>((x * 20) & 255));
    }
  return out;
}

// The pattern over white with alpha x * 20, as the readers show it.
gdi::Colour AlphaOverWhite(int x, int y) {
  // Column 0 is fully transparent and shows as white. The ramp ends at 240 in column 12, so no
  // column is fully opaque.
  const int a = (x * 20) & 255;
  const gdi::Colour c = PatternAt(x, y);
  // Adding 127 before the division rounds to the nearest value: 19 at alpha 20 gives 60432 / 255 =
  // 236.
  auto mix = [&](int v) { return (v * a + (255 - a) * 255 + 127) / 255; };
  return gdi::Rgb(mix(gdi::RedOf(c)), mix(gdi::GreenOf(c)), mix(gdi::BlueOf(c)));
}

// The directory must exist already, because the tests open files in it without creating it.
std::string Output(const std::string& name) { return std::string(KRO_TEST_OUTPUT) + "/" + name; }

// A BMP by hand: header, optional masks, palette (BGRA quads) and pixels.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const Bytes& palette_quads,
          const Bytes& pixels, const Bytes& masks = {}, std::int32_t ppm = 0) {
  Bytes out = {'B', 'M'};
  // BMP fields are little-endian, so the lowest byte goes out first.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  // Where the pixels start, counted from the beginning of the file. A four-colour palette adds 16
  // bytes to the 54 of the two headers, giving 70.
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(masks.size() + palette_quads.size());
  u32(offset + static_cast<std::uint32_t>(pixels.size()));
  u32(0);
  u32(offset);
  u32(40);
  u32(static_cast<std::uint32_t>(width));
  // A negative height marks rows stored top-down. The cast keeps its two's complement bits, so -11
  // is written as 0xFFFFFFF5.
  u32(static_cast<std::uint32_t>(height));
  u16(1);
  u16(bits);
  u32(compression);
  u32(static_cast<std::uint32_t>(pixels.size()));
  u32(static_cast<std::uint32_t>(ppm));
  u32(static_cast<std::uint32_t>(ppm));
  // The colour count, at byte 46 of the file. The BmpPaletteBiggerThanDepth case patches this
  // field by its offset, so the order of the fields above matters.
  u32(static_cast<std::uint32_t>(palette_quads.size() / 4));
  u32(0);
  out.insert(out.end(), masks.begin(), masks.end());
  out.insert(out.end(), palette_quads.begin(), palette_quads.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Turns the RGB triples into the blue, green, red, zero order of a BMP palette.
Bytes PaletteQuads() {
  Bytes q;
  for (std::size_t i = 0; i < kPalette.size(); i += 3)
    q.insert(q.end(), {kPalette[i + 2], kPalette[i + 1], kPalette[i], 0});
  return q;
}

// Rows of `bits`-bit palette indexes, bottom-up unless `top_down`.
Bytes IndexRows(int bits, bool top_down) {
  // Rows are padded to whole 32-bit units: 13 pixels of 4 bits are 52 bits, which round up to 64
  // bits or 8 bytes.
  const int row_bytes = ((kW * bits + 31) / 32) * 4;
  Bytes out(static_cast<std::size_t>(row_bytes) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    // Bottom-up files hold the last picture row first, so row 0 lands in stored row 10.
    const int stored = top_down ? y : kH - 1 - y;
    for (int x = 0; x < kW; ++x) {
      const int bit = x * bits;
      // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts by 4 and
      // x = 1 by 0; with 8 bits the shift is 0. The buffer starts zeroed, so OR is enough to merge
      // the pixels.
      out[stored * row_bytes + bit / 8] |= static_cast<std::uint8_t>(IndexAt(x, y) << (8 - bits - bit % 8));
    }
  }
  return out;
}

Bytes Bgr24Rows(bool top_down) {
  const int row_bytes = ((kW * 24 + 31) / 32) * 4;
  // Filling with zeros also sets the padding, here one byte after the 39 pixel bytes of each row.
  Bytes out(static_cast<std::size_t>(row_bytes) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    const int stored = top_down ? y : kH - 1 - y;
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = PatternAt(x, y);
      std::uint8_t* p = &out[stored * row_bytes + 3 * x];
      p[0] = gdi::BlueOf(c);
      p[1] = gdi::GreenOf(c);
      p[2] = gdi::RedOf(c);
    }
  }
  return out;
}

// RLE8 (or RLE4) of the index pattern: each row as runs of one pixel, with
// an absolute run for the first six pixels, then end of line.
Bytes RleRows(bool four) {
  Bytes out;
  // The coded stream starts with the bottom row of the picture, hence the downward loop.
  for (int y = kH - 1; y >= 0; --y) {
    // A zero followed by a count of three or more starts an absolute run, whose pixels are listed
    // literally. Six pixels take 6 bytes in RLE8, already a multiple of 16 bits, but only 3 in
    // RLE4, which is why only that branch pads.
    out.insert(out.end(), {0, 6});
    if (four) {
      for (int x = 0; x < 6; x += 2)
        out.push_back(static_cast<std::uint8_t>(IndexAt(x, y) << 4 | IndexAt(x + 1, y)));
      out.push_back(0);  // pad to 16 bits
    } else {
      for (int x = 0; x < 6; ++x) out.push_back(static_cast<std::uint8_t>(IndexAt(x, y)));
    }
    for (int x = 6; x < kW; ++x) {
      const int i = IndexAt(x, y);
      // A run byte in RLE4 holds two indexes that are used in turn, so both halves get the same
      // one: index 2 is written as 0x22. A run of one pixel uses just the high half.
      out.insert(out.end(), {1, static_cast<std::uint8_t>(four ? (i << 4 | i) : i)});
    }
    out.insert(out.end(), {0, 0});
  }
  // Zero then one ends the bitmap, as zero then zero ends a line above.
  out.insert(out.end(), {0, 1});
  return out;
}

Bytes Rgb16Rows() {
  const int row_bytes = ((kW * 16 + 31) / 32) * 4;
  Bytes out(static_cast<std::size_t>(row_bytes) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = PatternAt(x, y);
      // Keeps the top five bits of each part, with red in bits 10 to 14 and the highest bit clear.
      // The colour (19, 23, 47) at (1, 1) becomes 2, 2 and 5, so the word is 0x0845.
      const std::uint16_t v = static_cast<std::uint16_t>((gdi::RedOf(c) >> 3) << 10 |
                                                         (gdi::GreenOf(c) >> 3) << 5 | gdi::BlueOf(c) >> 3);
      out[(kH - 1 - y) * row_bytes + 2 * x] = v & 0xFF;
      out[(kH - 1 - y) * row_bytes + 2 * x + 1] = v >> 8;
    }
  return out;
}
// What is left of the pattern after Rgb16Rows drops three bits per part. Five-bit values are
// stretched back to 0..255 with rounding: 19 becomes 2, then (510 + 15) / 31 = 16. Bmp16 allows no
// tolerance, so the reader must round to the same result.
gdi::Colour Pattern555(int x, int y) {
  const gdi::Colour c = PatternAt(x, y);
  auto q = [](int v) { return ((v >> 3) * 255 + 15) / 31; };
  return gdi::Rgb(q(gdi::RedOf(c)), q(gdi::GreenOf(c)), q(gdi::BlueOf(c)));
}

// Needs no row padding, since four-byte pixels always fill whole 32-bit units. Rows are bottom-up
// only, so it must be paired with a positive height.
Bytes Bgra32Rows() {
  Bytes out;
  for (int y = kH - 1; y >= 0; --y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = PatternAt(x, y);
      out.insert(out.end(), {B(gdi::BlueOf(c)), B(gdi::GreenOf(c)), B(gdi::RedOf(c)),
                             static_cast<std::uint8_t>((x * 20) & 255)});
    }
  return out;
}
// Bmp places these 16 bytes between the 40-byte header and the pixels, which moves the pixel
// offset from 54 to 70.
const Bytes kBgraMasks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};

Bytes PngPattern16() {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = PatternAt(x, y);
      for (int v : {gdi::RedOf(c), gdi::GreenOf(c), gdi::BlueOf(c)}) {
        // PNG stores 16-bit samples high byte first, so the pattern value goes before its filler:
        // 19 is written as 0x13 0x7F.
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(0x7F);  // the low byte is dropped
      }
    }
  return out;
}

// The largest value is 12 * 17 + 10 * 3 = 234, so the cast loses nothing and GreyAt needs no mask.
Bytes GreyRows() {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out.push_back(static_cast<std::uint8_t>(x * 17 + y * 3));
  return out;
}
gdi::Colour GreyAt(int x, int y) {
  const int g = x * 17 + y * 3;
  return gdi::Rgb(g, g, g);
}

Bytes GifIndexesTransparent() {
  Bytes out = Indexes();
  out[0] = 3;  // the transparent index at (0, 0) ...
  return out;
}
gdi::Colour GifTransparentAt(int x, int y) {
  // Repeats the patch made in GifIndexesTransparent. Pixels whose index was 3 from the start, such
  // as (3, 0), turn white as well.
  const int i = x == 0 && y == 0 ? 3 : IndexAt(x, y);
  return i == 3 ? gdi::Rgb(255, 255, 255) : PaletteColour(i);
}

// Adobe CMYK, stored inverted: C' = red, M' = green, Y' = blue, K' = 200.
Bytes CmykRows() {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = SmoothAt(x, y);
      out.insert(out.end(), {B(gdi::RedOf(c)), B(gdi::GreenOf(c)), B(gdi::BlueOf(c)), 200});
    }
  return out;
}
gdi::Colour CmykAt(int x, int y) {
  const gdi::Colour c = SmoothAt(x, y);
  // With inverted inks each part is simply scaled by the stored black: red 40 gives 40 * 200 / 255
  // = 31. The truncation is covered by the tolerance of the JpegCmyk case.
  return gdi::Rgb(gdi::RedOf(c) * 200 / 255, gdi::GreenOf(c) * 200 / 255, gdi::BlueOf(c) * 200 / 255);
}

// A TIFF colour map holds all reds, then all greens, then all blues, 256 entries each for 8-bit
// indexes. Multiplying by 257 repeats the byte in both halves of the 16-bit entry, so 128 becomes
// 0x8080 and 255 becomes 65535. The entries past the fourth stay black.
std::vector<std::uint16_t> TiffPalette() {
  std::vector<std::uint16_t> map(768, 0);
  for (int i = 0; i < 4; ++i) {
    map[i] = kPalette[3 * i] * 257;
    map[256 + i] = kPalette[3 * i + 1] * 257;
    map[512 + i] = kPalette[3 * i + 2] * 257;
  }
  return map;
}

// One round trip. The file is held as a function so that it is encoded when the test runs, not
// while the table is built; the TIFF cases write to disk at that point.
struct ImportCase {
  // Becomes part of the test name, so it must be unique in its table and use only letters, digits
  // and underscores.
  const char* name;
  std::function<Bytes()> file;
  std::function<gdi::Colour(int, int)> expected;
  // Largest difference accepted in each colour part.
  int tolerance;
  // The depth ReadPicture must report for the file, which can differ from what a bitmap can
  // record: Png16 expects 48.
  int source_bits;
};

class ImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportTest, PixelsEqualTheSource) {
  const ImportCase& c = GetParam();
  const Bytes file = c.file();
  // A writer that fails can return no bytes; stopping here keeps that apart from a reader failure.
  ASSERT_FALSE(file.empty());
  Picture picture;
  std::string error;
  ASSERT_TRUE(ReadPicture(file, &picture, &error)) << error;
  // The size has to match before the loop below, which reads pixels up to kW and kH.
  ASSERT_EQ(picture.dib->width(), kW);
  ASSERT_EQ(picture.dib->height(), kH);
  EXPECT_EQ(picture.source_bits, c.source_bits);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour got = picture.dib->Pixel(x, y), want = c.expected(x, y);
      // An ASSERT stops at the first wrong pixel and prints its position, instead of reporting up
      // to 143 of them.
      ASSERT_NEAR(gdi::RedOf(got), gdi::RedOf(want), c.tolerance) << x << "," << y;
      ASSERT_NEAR(gdi::GreenOf(got), gdi::GreenOf(want), c.tolerance) << x << "," << y;
      ASSERT_NEAR(gdi::BlueOf(got), gdi::BlueOf(want), c.tolerance) << x << "," << y;
    }
}

gdi::Colour PaletteAt(int x, int y) { return PaletteColour(IndexAt(x, y)); }

// Tolerances follow the encoding: palette, grey and plain colour cases in lossless formats must
// match exactly, alpha ramps may be off by 1 or 2 from blending, and JPEG by 3 or 8 because it is
// lossy. The closing lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImportTest,
    ::testing::Values(
        ImportCase{"Bmp1",
                   [] {
                     const Bytes quads = PaletteQuads();
                     // Eight bytes are two palette quads, all that one bit per pixel can address.
                     Bytes two(quads.begin(), quads.begin() + 8);
                     // Only indexes 0 and 1 fit: keep the low bit.
                     const int row_bytes = ((kW + 31) / 32) * 4;
                     // Bit 7 of each byte is the leftmost pixel. Only odd indexes set a bit, so
                     // index 3 is drawn with colour 1 and index 2 with colour 0, which the
                     // expectation repeats.
                     Bytes out(static_cast<std::size_t>(row_bytes) * kH, 0);
                     for (int y = 0; y < kH; ++y)
                       for (int x = 0; x < kW; ++x)
                         if (IndexAt(x, y) & 1) out[(kH - 1 - y) * row_bytes + x / 8] |= 0x80 >> (x % 8);
                     return Bmp(kW, kH, 1, 0, two, out);
                   },
                   [](int x, int y) { return PaletteColour(IndexAt(x, y) & 1); }, 0, 1},
        ImportCase{"Bmp4", [] { return Bmp(kW, kH, 4, 0, PaletteQuads(), IndexRows(4, false)); }, PaletteAt,
                   0, 4},
        ImportCase{"Bmp8TopDown", [] { return Bmp(kW, -kH, 8, 0, PaletteQuads(), IndexRows(8, true)); },
                   PaletteAt, 0, 8},
        ImportCase{"Bmp8Rle", [] { return Bmp(kW, kH, 8, 1, PaletteQuads(), RleRows(false)); }, PaletteAt, 0,
                   8},
        ImportCase{"Bmp4Rle", [] { return Bmp(kW, kH, 4, 2, PaletteQuads(), RleRows(true)); }, PaletteAt, 0,
                   4},
        ImportCase{"Bmp16", [] { return Bmp(kW, kH, 16, 0, {}, Rgb16Rows()); }, Pattern555, 0, 16},
        ImportCase{"Bmp24", [] { return Bmp(kW, kH, 24, 0, {}, Bgr24Rows(false)); }, PatternAt, 0, 24},
        ImportCase{"Bmp24TopDown", [] { return Bmp(kW, -kH, 24, 0, {}, Bgr24Rows(true)); }, PatternAt, 0, 24},
        ImportCase{"Bmp32AlphaMasks", [] { return Bmp(kW, kH, 32, 6, {}, Bgra32Rows(), kBgraMasks); },
                   AlphaOverWhite, 1, 32},
        ImportCase{"GifPalette",
                   [] { return testing::WriteGifBytes(kW, kH, Indexes(), kPalette, false, -1); }, PaletteAt,
                   0, 2},
        ImportCase{"GifInterlaced",
                   [] { return testing::WriteGifBytes(kW, kH, Indexes(), kPalette, true, -1); }, PaletteAt, 0,
                   2},
        ImportCase{"GifTransparent",
                   [] { return testing::WriteGifBytes(kW, kH, GifIndexesTransparent(), kPalette, false, 3); },
                   GifTransparentAt, 0, 2},
        ImportCase{"TiffRgb",
                   [] { return testing::WriteTiffBytes(Output("rgb.tif"), kW, kH, 3, Rgb(PatternAt)); },
                   PatternAt, 0, 24},
        ImportCase{"TiffGrey",
                   [] { return testing::WriteTiffBytes(Output("grey.tif"), kW, kH, 1, GreyRows()); }, GreyAt,
                   0, 8},
        ImportCase{
            "TiffAlpha",
            [] { return testing::WriteTiffBytes(Output("rgba.tif"), kW, kH, 4, Rgb(PatternAt, true)); },
            AlphaOverWhite, 2, 32},
        ImportCase{
            "TiffPalette",
            [] { return testing::WriteTiffBytes(Output("pal.tif"), kW, kH, 1, Indexes(), TiffPalette()); },
            PaletteAt, 0, 8},
        ImportCase{"PngPalette",
                   [] {
                     return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_PALETTE, false, Indexes(),
                                                   kPalette);
                   },
                   PaletteAt, 0, 8},
        ImportCase{
            "PngPaletteTransparent",
            [] {
              // The second list holds one alpha per palette entry; the final zero makes index 3
              // transparent, so it is expected as white.
              return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_PALETTE, false, Indexes(), kPalette,
                                            {255, 255, 255, 0});
            },
            [](int x, int y) { return IndexAt(x, y) == 3 ? gdi::Rgb(255, 255, 255) : PaletteAt(x, y); }, 0,
            8},
        ImportCase{"PngGrey",
                   [] { return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_GRAY, false, GreyRows()); },
                   GreyAt, 0, 8},
        ImportCase{"PngAlpha",
                   [] {
                     return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_RGBA, false,
                                                   Rgb(PatternAt, true));
                   },
                   AlphaOverWhite, 1, 32},
        ImportCase{
            "Png16",
            [] { return testing::WritePngBytes(kW, kH, 16, PNG_COLOR_TYPE_RGB, false, PngPattern16()); },
            PatternAt, 0, 48},
        ImportCase{"PngInterlaced",
                   [] { return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_RGB, true, Rgb(PatternAt)); },
                   PatternAt, 0, 24},
        ImportCase{"JpegRgb", [] { return testing::WriteJpegBytes(kW, kH, 3, Rgb(SmoothAt)); }, SmoothAt, 8,
                   24},
        ImportCase{"JpegGrey", [] { return testing::WriteJpegBytes(kW, kH, 1, GreyRows()); }, GreyAt, 3, 8},
        ImportCase{"JpegCmyk", [] { return testing::WriteJpegBytes(kW, kH, 4, CmykRows()); }, CmykAt, 8, 32}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

// Damaged files: each fails with a message and gives no picture.
struct DamagedCase {
  const char* name;
  std::function<Bytes()> file;
};

// `keep` must not exceed the size, because resize would then append zeros instead of cutting.
Bytes Truncated(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}
// Overwrites bytes in place and leaves the length alone. Going past the end throws from at()
// rather than writing outside the buffer.
Bytes Patched(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
  for (std::uint8_t v : values) b.at(at++) = v;
  return b;
}

class DamagedTest : public ::testing::TestWithParam<DamagedCase> {};

// Besides the failure itself, this checks that no half-decoded bitmap is left in the result.
TEST_P(DamagedTest, FailsWithAnError) {
  Picture picture;
  std::string error;
  EXPECT_FALSE(ReadPicture(GetParam().file(), &picture, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(picture.dib, nullptr);
}

Bytes PngRgb() { return testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_RGB, false, Rgb(PatternAt)); }
Bytes Gif() { return testing::WriteGifBytes(kW, kH, Indexes(), kPalette, false, -1); }
Bytes Jpeg() { return testing::WriteJpegBytes(kW, kH, 3, Rgb(SmoothAt)); }
Bytes Tiff() { return testing::WriteTiffBytes(Output("damaged.tif"), kW, kH, 3, Rgb(PatternAt)); }

// The size cases approach the limits from two directions: BmpOversized has one very long side but
// only 40000 pixels, while BmpTooManyPixels asks for 900 million. Both carry just the 440 bytes of
// a small picture, so nothing near the claimed size is ever built here.
INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedTest,
    ::testing::Values(
        DamagedCase{"BmpTruncatedPixels",
                    [] {
                      Bytes b = Bmp(kW, kH, 24, 0, {}, Bgr24Rows(false));
                      // Fifty bytes are one whole 40-byte row and a quarter of the next.
                      return Truncated(b, b.size() - 50);
                    }},
        DamagedCase{"BmpTruncatedHeader",
                    [] { return Truncated(Bmp(kW, kH, 24, 0, {}, Bgr24Rows(false)), 30); }},
        DamagedCase{"BmpOversized", [] { return Bmp(40000, 1, 24, 0, {}, Bgr24Rows(false)); }},
        DamagedCase{"BmpTooManyPixels", [] { return Bmp(30000, 30000, 24, 0, {}, Bgr24Rows(false)); }},
        DamagedCase{"BmpBadPaletteIndex",
                    [] {
                      const Bytes quads = PaletteQuads();
                      Bytes three(quads.begin(), quads.begin() + 12);
                      return Bmp(kW, kH, 8, 0, three, IndexRows(8, false));  // index 3 has no colour
                    }},
        DamagedCase{"BmpRlePastTheRow",
                    [] {
                      // A run of 14 pixels in a row that holds 13, followed by the end of the
                      // bitmap.
                      return Bmp(kW, kH, 8, 1, PaletteQuads(), {14, 1, 0, 1});
                    }},
        DamagedCase{"BmpRleDeltaPastTheEnd",
                    [] {
                      // Zero then two is a delta: move 5 pixels right and 20 rows on, past the 11
                      // rows there are. The run of one pixel after it would then be written
                      // outside the picture.
                      return Bmp(kW, kH, 8, 1, PaletteQuads(), {0, 2, 5, 20, 1, 1, 0, 1});
                    }},
        DamagedCase{"BmpRleTruncated",
                    [] {
                      Bytes r = RleRows(false);
                      // Each coded row takes 24 bytes and the stream 266, so the 133 kept end
                      // inside the sixth row. Bmp records the shortened length, so the header
                      // agrees with the data.
                      r.resize(r.size() / 2);
                      return Bmp(kW, kH, 8, 1, PaletteQuads(), r);
                    }},
        DamagedCase{"BmpPaletteBiggerThanDepth",
                    [] {
                      Bytes b = Bmp(kW, kH, 4, 0, PaletteQuads(), IndexRows(4, false));
                      // Sets the colour count to 17, one more than 4-bit indexes can reach.
                      return Patched(b, 46, {17, 0, 0, 0});
                    }},
        DamagedCase{"BmpMasksPastShortHeader",
                    [] {
                      // A 44-byte header cannot hold the three colour masks.
                      return Patched(Bmp(kW, kH, 16, 3, {}, Rgb16Rows()), 14, {44});
                    }},
        DamagedCase{"GifTruncated",
                    [] {
                      Bytes b = Gif();
                      return Truncated(b, b.size() - 20);
                    }},
        DamagedCase{"GifOversized",
                    [] {
                      // Frame width field (image descriptor after the 13-byte header and 4-entry table).
                      return Patched(Gif(), 13 + 12 + 5, {0x40, 0x9C});
                    }},
        DamagedCase{"GifBadPaletteIndex",
                    [] {
                      // A table of two colours, coded with 2-bit codes: index 3 has no colour.
                      Bytes idx(kW * kH, 0);
                      idx[5] = 3;
                      return testing::WriteGifBytes(kW, kH, idx,
                                                    Bytes(kPalette.begin(), kPalette.begin() + 6), false, -1);
                    }},
        DamagedCase{"PngTruncated",
                    [] {
                      Bytes b = PngRgb();
                      // The closing IEND chunk is 12 bytes long, so cutting 30 also takes away
                      // part of the image data.
                      return Truncated(b, b.size() - 30);
                    }},
        DamagedCase{"PngOversized",
                    [] {
                      // The width sits after the 8-byte signature and the length and type of the
                      // IHDR chunk, big-endian; 0x9C40 is 40000.
                      return Patched(PngRgb(), 16, {0, 0, 0x9C, 0x40});
                    }},
        DamagedCase{"JpegTruncated",
                    [] {
                      Bytes b = Jpeg();
                      return Truncated(b, b.size() / 2);
                    }},
        DamagedCase{"JpegOversized",
                    [] {
                      Bytes b = Jpeg();
                      for (std::size_t i = 0; i + 8 < b.size(); ++i)
                        if (b[i] == 0xFF && b[i + 1] == 0xC0) return Patched(b, i + 7, {0x9C, 0x40});
                      return Bytes{};
                    }},
        DamagedCase{"TiffTruncated",
                    [] {
                      Bytes b = Tiff();
                      // libtiff writes the directory after the strips, so losing the back half
                      // damages the directory too.
                      return Truncated(b, b.size() / 2);
                    }},
        DamagedCase{"TiffOversized",
                    [] { return testing::WriteTiffBytes(Output("big.tif"), 40000, 1, 1, Bytes(40000, 0)); }},
        DamagedCase{"Unknown",
                    [] {
                      return Bytes{'h', 'e', 'l', 'l', 'o'};
                    }},
        DamagedCase{"Empty", [] { return Bytes{}; }}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Each format stores resolution in its own way, and the reader must return pixels per inch for all
// of them. 11811 pixels per metre in the BMP is 300 per inch; the GIF carries none and must report
// 0.
TEST(ImportTest, ResolutionComesFromTheFile) {
  struct {
    Bytes file;
    double ppi;
  } cases[] = {
      {Bmp(kW, kH, 24, 0, {}, Bgr24Rows(false), {}, 11811), 300.0},
      {testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_GRAY, false, GreyRows(), {}, {}, 150), 150.0},
      {testing::WriteJpegBytes(kW, kH, 1, GreyRows(), 200), 200.0},
      {Gif(), 0.0},
  };
  for (const auto& c : cases) {
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPicture(c.file, &picture, &error)) << error;
    // Whole pixels per metre cannot hold every value exactly: 150 per inch is stored as 5906,
    // which reads back as about 150.01.
    EXPECT_NEAR(picture.x_ppi, c.ppi, 0.1);
    EXPECT_NEAR(picture.y_ppi, c.ppi, 0.1);
  }
}

TEST(PictureFileTest, ReadsOnlyRegularFiles) {
  const std::string file = Output("regular.png");
  const Bytes png = PngRgb();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read back.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadPictureFile(file, &bytes, &error)) << error;
  EXPECT_EQ(bytes, png);
  // The drawing layer's PNG reading goes through the same reader.
  auto dib = gdi::Dib::ReadPng(file);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->width(), kW);
  // The bottom right pixel depends on both the row order and the full width being right.
  EXPECT_EQ(dib->Pixel(kW - 1, kH - 1), PatternAt(kW - 1, kH - 1));

  const std::string fifo = Output("picture.fifo");
  ::unlink(fifo.c_str());
  // mkfifo fails if the name exists, hence the unlink of what an earlier run left. Opening a FIFO
  // for reading normally waits for a writer, so a reader that did not guard against it would hang
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string(KRO_TEST_OUTPUT), Output("missing.png")}) {
    // Cleared for each path, so a message from the previous one cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(ReadPictureFile(path, &bytes, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_EQ(gdi::Dib::ReadPng(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace imaging
