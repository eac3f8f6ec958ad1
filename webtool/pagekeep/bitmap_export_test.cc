/*
 * Checks the way from bitmap records to GIF pixels in two parts. The conversion tests write TIFF
 * files with libtiff, convert them and compare what giflib reads back with what the picture
 * readers see in the TIFF. The collector tests split a record stream into its records, feed them
 * to a GraphicCollector and look at the GIF and at the files left in the folder. Each test works
 * in a temporary folder of its own, but the export library's load count is shared by the whole
 * process, so the tests that read it depend on what ran before.
 */
#include "webtool/pagekeep/bitmap_export.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/imaging/picture.h"

namespace pagekeep {
namespace {

using tiffx::test::MakeBitmap;
using tiffx::test::TestBitmap;

// Gives each test a new folder under /tmp and removes it with its contents afterwards, so files
// left by a failed check do not reach the next test.
class BitmapExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a literal.
    char pattern[] = "/tmp/bitmapXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Writes a TIFF of `samples` samples per pixel (1 grey or palette, 3 RGB).
void WriteTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
               uint16_t photometric, const std::vector<uint8_t>& rows,
               const std::vector<uint16_t>& map = {}) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  if (!map.empty()) {
    // A TIFF colour map holds one table per channel, each with 2^bits entries. With 8 bits the
    // reds start at 0, the greens at 256 and the blues at 512, which is how the test's map is laid
    // out.
    const size_t n = size_t{1} << bits;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  // Rows are packed and rounded up to whole bytes: 20 pixels of 1 bit take (20 + 7) / 8 = 3 bytes,
  // 10 RGB pixels of 8 bits take 30. The caller's buffer must hold this many bytes for every row.
  const size_t row_bytes = (size_t{width} * bits * samples + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(TIFFWriteScanline(tiff, const_cast<uint8_t*>(rows.data() + y * row_bytes), y, 0), 1);
  }
  TIFFClose(tiff);
}

// The colours (0x00RRGGBB) of a GIF's pixels and its palette size.
bool ReadGifPixels(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  // The colours are looked up in the global map below, so a GIF without one, or with more than one
  // image, is reported as unreadable.
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SColorMap != nullptr;
  if (ok) {
    *width = gif->SWidth;
    *height = gif->SHeight;
    const SavedImage& image = gif->SavedImages[0];
    pixels->clear();
    for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[image.RasterBits[i]];
      pixels->push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// The colours of a picture file through the picture readers.
std::vector<uint32_t> PicturePixels(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  imaging::Picture picture;
  EXPECT_TRUE(imaging::ReadPictureFile(path, &bytes, &error)) << error;
  EXPECT_TRUE(imaging::ReadPicture(bytes, &picture, &error)) << error;
  std::vector<uint32_t> out;
  // The empty result makes the caller's comparison of sizes fail, so an unreadable picture cannot
  // pass as a match.
  if (!picture.dib) return out;
  for (int y = 0; y < picture.dib->height(); ++y) {
    for (int x = 0; x < picture.dib->width(); ++x) {
      const gdi::Colour c = picture.dib->Pixel(x, y);
      out.push_back(uint32_t(gdi::RedOf(c)) << 16 | uint32_t(gdi::GreenOf(c)) << 8 |
                    uint32_t(gdi::BlueOf(c)));
    }
  }
  return out;
}

// Sums the differences of the three 8-bit channels, from 0 for equal colours to 765 for black
// against white. 0xFF0000 against 0x00FF00 gives 255 + 255 = 510.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
  return d;
}

TEST_F(BitmapExportTest, TiffsOfEveryDepthBecomeGifsWithTheirPixels) {
  std::vector<uint8_t> bilevel(3 * 5), grey(16 * 4), palette(6 * 3), rgb(10 * 10 * 3), rich(64 * 64 * 3);
  for (size_t i = 0; i < bilevel.size(); ++i) bilevel[i] = static_cast<uint8_t>(i * 37);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 4);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 4);
  // Every row has one colour, 10 higher in each channel than the row above. Row 0 is (0, 100,
  // 200); in row 6 the last channel is 260, which wraps to 4 in a byte.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i % 3) * 100 + (i / 30) * 10);
  for (size_t i = 0; i < rich.size(); ++i) rich[i] = static_cast<uint8_t>(i * 7 + i / 192);
  std::vector<uint16_t> map(3 * 256, 0);
  map[0] = 0xFFFF;                 // index 0 red
  map[256 + 1] = 0xFFFF;           // index 1 green
  map[512 + 2] = 0xFFFF;           // index 2 blue
  map[3] = map[256 + 3] = 0x8000;  // index 3 olive
  const struct {
    const char* name;
    uint32_t width, height;
    uint16_t bits, samples, photometric;
    const std::vector<uint8_t>* rows;
    bool palette;
    bool quantized;
  } cases[] = {
      {"bilevel.tif", 20, 5, 1, 1, PHOTOMETRIC_MINISBLACK, &bilevel, false, false},
      {"grey.TIFF", 16, 4, 8, 1, PHOTOMETRIC_MINISBLACK, &grey, false, false},
      {"palette.tif", 6, 3, 8, 1, PHOTOMETRIC_PALETTE, &palette, true, false},
      {"rgb.tif", 10, 10, 8, 3, PHOTOMETRIC_RGB, &rgb, false, false},
      {"rich.tif", 64, 64, 8, 3, PHOTOMETRIC_RGB, &rich, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tiff = Path(c.name), gif = tiff + ".gif";
    WriteTiff(tiff, c.width, c.height, c.bits, c.samples, c.photometric, *c.rows,
              c.palette ? map : std::vector<uint16_t>{});
    ASSERT_EQ(convert_image_file(tiff.c_str(), gif.c_str()), 0);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadGifPixels(gif, &width, &height, &pixels));
    EXPECT_EQ(width, int(c.width));
    EXPECT_EQ(height, int(c.height));
    const std::vector<uint32_t> expected = PicturePixels(tiff);
    ASSERT_EQ(pixels.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, Distance(pixels[i], expected[i]));
    // The case marked quantized may be off by up to 191, summed over the channels of its worst
    // pixel; the others must match exactly.
    if (c.quantized) {
      EXPECT_LT(worst, 3 * 64);
    } else {
      EXPECT_EQ(worst, 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(gif.c_str(), &st), 0);
    // The GIF must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The cases cover a source that is no picture, a source that does not exist, a destination with an
// unknown extension, one whose format is known but not written, and one in a folder that does not
// exist. In each the result must be 1 and the destination absent.
TEST_F(BitmapExportTest, ConversionFailuresGiveOneAndLeaveNoFile) {
  const std::string garbage = Path("garbage.tif");
  std::ofstream(garbage) << "not a picture at all";
  std::vector<uint8_t> grey(4, 9);
  const std::string good = Path("good.tif");
  WriteTiff(good, 2, 2, 8, 1, PHOTOMETRIC_MINISBLACK, grey);
  const struct {
    std::string source, destination;
  } cases[] = {
      {garbage, Path("a.gif")},    {Path("missing.tif"), Path("b.gif")},
      {good, Path("c.xyz")},       {good, Path("d.tif")},  // TIFF is read, never written
      {good, Path("nodir/e.gif")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_image_file(c.source.c_str(), c.destination.c_str()), 1)
        << c.source << " " << c.destination;
    EXPECT_FALSE(std::filesystem::exists(c.destination)) << c.destination;
  }
  EXPECT_EQ(convert_image_file(nullptr, "x.gif"), 1);
}

TEST_F(BitmapExportTest, CdFilePadsOddPartRecordsButNotTheFirst) {
  std::vector<uint8_t> record(101, 0xAB);
  GraphicCollector collector;
  ASSERT_TRUE(collector.Start(dir_.c_str(), record.data(), 101));
  const std::string cd = collector.cd_path();
  // rfind with position 0 matches only at the start, so this asks whether the file name begins
  // with the prefix given to temp_file_name.
  EXPECT_EQ(std::filesystem::path(cd).filename().string().rfind("CD", 0), 0u) << cd;
  collector.Append(record.data(), 101);
  collector.Append(record.data(), 4);
  collector.Abandon();
  EXPECT_FALSE(std::filesystem::exists(cd));

  // The same collector starts again after Abandon, which must have cleared both the file and the
  // path.
  ASSERT_TRUE(collector.Start(dir_.c_str(), record.data(), 101));
  collector.Append(record.data(), 101);
  // Closing writes out what stdio still buffers, so the size on disk can be measured; the path
  // stays valid until Finish.
  ASSERT_TRUE(collector.Close());
  // The lead bytes 1, 0; the first record as it is; the part padded to 102.
  EXPECT_EQ(std::filesystem::file_size(collector.cd_path()), 2u + 101u + 102u);
  const std::string written = collector.cd_path();
  std::string gif;
  EXPECT_EQ(collector.Finish(&gif), 2);  // no bitmap in these records: the export fails
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_FALSE(std::filesystem::exists(written + ".TIF"));
}

TEST_F(BitmapExportTest, TwoBitmapsLoadTheExportLibraryOnceAndGiveGifs) {
  const int loads = export_library_loads();
  TestBitmap a = MakeBitmap(12, 3, 8);
  // The pixels run through indexes 0, 1 and 2, which the colour table makes red, green and blue;
  // the first three GIF pixels are checked against that below.
  a.rows.assign(12 * 3, 0);
  for (size_t i = 0; i < a.rows.size(); ++i) a.rows[i] = static_cast<uint8_t>(i % 3);
  a.colors = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  TestBitmap b = MakeBitmap(17, 2, 1);
  // 17 pixels of 1 bit need 3 bytes a row, for 2 rows.
  b.rows.assign(3 * 2, 0x5A);
  for (const TestBitmap* bitmap : {&a, &b}) {
    const std::vector<uint8_t> bytes = tiffx::test::BitmapRecords(*bitmap).bytes();
    // Split the stream into its records: the first starts the graphic.
    GraphicCollector collector;
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
      // The record's length is the four bytes from offset 2, lowest first. Bytes 65 00 00 00 (hex)
      // give 101.
      const uint32_t length =
          bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 | uint32_t(bytes[at + 5]) << 24;
      if (first) {
        ASSERT_TRUE(collector.Start(dir_.c_str(), bytes.data() + at, length));
      } else {
        collector.Append(bytes.data() + at, length);
      }
      first = false;
      // In the stream an odd record is followed by a pad byte that its length does not count, so a
      // length of 101 moves on by 102. Append writes its own pad, which is why only `length` bytes
      // are passed to it.
      at += length + (length & 1);
    }
    std::string gif;
    ASSERT_EQ(collector.Finish(&gif), 0);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadGifPixels(gif, &width, &height, &pixels)) << gif;
    EXPECT_EQ(width, bitmap->width);
    EXPECT_EQ(height, bitmap->height);
    if (bitmap == &a) {
      EXPECT_EQ(pixels[0], 0xFF0000u);
      EXPECT_EQ(pixels[1], 0x00FF00u);
      EXPECT_EQ(pixels[2], 0x0000FFu);
    }
    // Without its last four characters the GIF's path is the path of the collected file; both that
    // file and the TIFF beside it must be gone.
    EXPECT_FALSE(std::filesystem::exists(gif.substr(0, gif.size() - 4) + ".TIF"));
    EXPECT_FALSE(std::filesystem::exists(gif.substr(0, gif.size() - 4)));
  }
  // An earlier test may have loaded the library already, so this test may add 0 or 1 loads; the
  // total for the process must be exactly 1.
  EXPECT_LE(export_library_loads() - loads, 1);
  EXPECT_EQ(export_library_loads(), 1);
}

// The six bitmaps of the export library's tests, through the real library
// and the imaging kit: giflib reads back the same pixels (bitmaps of up to
// 256 colours keep them exactly).
TEST_F(BitmapExportTest, GifsOfTheExportTestBitmapsKeepTheirPixels) {
  for (const tiffx::test::FormCase& c : tiffx::test::FormCases()) {
    SCOPED_TRACE(c.name);
    const TestBitmap& b = c.bitmap;
    const std::vector<uint8_t> bytes = tiffx::test::BitmapRecords(b).bytes();
    GraphicCollector collector;
    bool first = true;
    for (size_t at = 0; at < bytes.size();) {
      const uint32_t length =
          bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 | uint32_t(bytes[at + 5]) << 24;
      if (first) {
        ASSERT_TRUE(collector.Start(dir_.c_str(), bytes.data() + at, length));
      } else {
        collector.Append(bytes.data() + at, length);
      }
      first = false;
      at += length + (length & 1);
    }
    std::string gif;
    ASSERT_EQ(collector.Finish(&gif), 0);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadGifPixels(gif, &width, &height, &pixels)) << gif;
    ASSERT_EQ(width, b.width);
    ASSERT_EQ(height, b.height);
    int wrong = 0;
    for (uint32_t y = 0; y < b.height; ++y) {
      for (uint32_t x = 0; x < b.width; ++x) {
        uint8_t rgb[3];
        tiffx::test::ExpectedRgb(b, x, y, rgb);
        const uint32_t expected = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        // Counts every wrong pixel but reports only the first three, so a wholly wrong picture
        // does not flood the output.
        if (pixels[y * b.width + x] != expected && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixels[y * b.width + x] << " not "
                        << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace pagekeep
