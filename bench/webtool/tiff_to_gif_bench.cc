// TIFF to GIF through the imaging kit, beside ImageMagick's convert on the
// same files: a bilevel, a grey, a palette and a small RGB picture, and a
// 2048 x 2048 RGB one that must be quantized.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "webtool/pagekeep/bitmap_export.h"

// Five generated TIFFs are converted to GIF in two ways: by a library call inside this process,
// and by starting convert as a child process in each iteration, so that figure also includes
// process start and exit. Both benchmarks pick a picture by index from one table and share its
// source file, which whichever runs first writes before its timed loop begins.
extern char** environ;

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    // mkdtemp fills in the X's in place, so the template must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/tiff_gif_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

struct Picture {
  const char* name;
  uint32_t width, height;
  uint16_t bits, samples, photometric;
};

// The benchmarks' range argument indexes this table, so a new entry also needs a wider DenseRange
// in both registrations.
constexpr Picture kPictures[] = {
    {"bilevel.tif", 1024, 768, 1, 1, PHOTOMETRIC_MINISBLACK},
    {"grey.tif", 640, 480, 8, 1, PHOTOMETRIC_MINISBLACK},
    {"palette.tif", 640, 480, 8, 1, PHOTOMETRIC_PALETTE},
    {"rgb.tif", 320, 240, 8, 3, PHOTOMETRIC_RGB},
    {"rgb2048.tif", 2048, 2048, 8, 3, PHOTOMETRIC_RGB},
};

std::string Make(const Picture& p) {
  const std::string path = Dir() + "/" + p.name;
  // The library may call a benchmark function several times while settling its iteration count; a
  // file already written is reused.
  if (access(path.c_str(), F_OK) == 0) return path;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint16_t> map(3 * 256);
  for (int i = 0; i < 256; ++i) {
    // Colour map entries are 16 bits wide, and multiplying by 257 stretches 0..255 over the full
    // range: 255 * 257 = 65535.
    map[i] = static_cast<uint16_t>(i * 257);
    map[256 + i] = static_cast<uint16_t>((255 - i) * 257);
    map[512 + i] = static_cast<uint16_t>((i * 7 % 256) * 257);
  }
  if (p.photometric == PHOTOMETRIC_PALETTE)
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  // Bits are rounded up to whole bytes: 1024 bilevel pixels take 128 bytes, 320 RGB pixels take
  // 960.
  const size_t row_bytes = (size_t{p.width} * p.bits * p.samples + 7) / 8;
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t y = 0; y < p.height; ++y) {
    // The pattern depends only on position, so each run converts the same pixels. Byte 10 of row
    // 20 is 130 ^ (200 >> 6) = 129.
    for (size_t x = 0; x < row_bytes; ++x) row[x] = static_cast<uint8_t>((x * 3 + y * 5) ^ (x * y >> 6));
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
  return path;
}

void BM_ImagingKit(benchmark::State& state) {
  const Picture& p = kPictures[state.range(0)];
  const std::string tiff = Make(p), gif = tiff + ".kit.gif";
  for (auto _ : state) {
    if (pagekeep::convert_image_file(tiff.c_str(), gif.c_str()) != 0)
      state.SkipWithError("conversion failed");
  }
  state.SetLabel(p.name);
}

void BM_ImageMagickConvert(benchmark::State& state) {
  const Picture& p = kPictures[state.range(0)];
  std::string tiff = Make(p), gif = tiff + ".im.gif";
  std::string program = "convert";
  for (auto _ : state) {
    std::vector<char*> argv{program.data(), tiff.data(), gif.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("convert cannot be run");
      break;
    }
    int status = 0;
    // Waiting inside the loop makes the iteration cover the whole conversion and reaps the child.
    waitpid(pid, &status, 0);
  }
  state.SetLabel(p.name);
}

BENCHMARK(BM_ImagingKit)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickConvert)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
