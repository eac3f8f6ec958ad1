// The TIFF export beside libtiff. Both read the same CD file and decode its
// rows with the core's row decoder; the export writes the TIFF with its own
// writer, the peer with libtiff (one uncompressed strip, as the export
// writes).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "addons/tiffexport/ktiffx.h"
#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/cairn_composite.h"

namespace {

using tiffx::test::BitmapRecords;
using tiffx::test::MakeBitmap;
using tiffx::test::PlainRowBytes;
using tiffx::test::TestBitmap;

// The directory is made on the first call and shared by every later one, as both statics are
// initialised once. mkdtemp fills in the X's in place, so the pattern has to be a writable array.
const std::string& WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tiffx_bench_XXXXXX";
    if (!mkdtemp(pattern)) abort();
    static std::string to_remove = pattern;
    // The handler captures nothing and reaches the path through the static, which was constructed
    // before this registration and so is destroyed only after the handler has run. The error_code
    // overload keeps a failed removal from throwing during exit.
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return to_remove;
  }();
  return dir;
}

// A photo-like bitmap from a fixed seed: smooth gradients with noise, so the
// packed coding finds runs and literals both.
TestBitmap Photo(uint16_t width, uint16_t height, uint16_t bits, uint16_t coding) {
  TestBitmap b = MakeBitmap(width, height, bits, coding);
  // A segment closes after 16 rows, or sooner when its 16-bit size would overflow: plain rows of
  // 4096 bytes close at 15, since 16 * 4096 = 65536 exceeds 0xFFFF.
  b.rows_per_segment = 16;
  uint32_t row_bytes = PlainRowBytes(width, bits);
  b.rows.resize(size_t{row_bytes} * height);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t i = 0; i < row_bytes; ++i) {
      seed = seed * 1103515245u + 12345u;
      uint32_t noise = (seed >> 16) & 3;
      // The base value changes every 8 bytes and every 4 rows, and where the two noise bits are 0,
      // about one byte in four, a random byte is added. At i = 16, y = 8 the base is 2 + 2 = 4.
      b.rows[size_t{y} * row_bytes + i] =
          static_cast<uint8_t>((i / 8 + y / 4) + (noise == 0 ? seed >> 24 : 0));
    }
  }
  // Only 8-bit pixels index a table. Its entries are not (i, i, i), so the bitmap counts as a
  // palette and not as grey.
  if (bits == 8) {
    for (int i = 0; i < 256; ++i)
      b.colors.insert(b.colors.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  }
  return b;
}

std::string CdFile(const TestBitmap& b, const std::string& name) {
  std::string path = WorkDir() + "/" + name;
  std::vector<uint8_t> bytes = BitmapRecords(b).CdFile();
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before its path is handed on.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The shapes measured: each depth, plain and packed rows, a large page.
constexpr int64_t kCases = 8;

TestBitmap Case(int64_t which) {
  switch (which) {
    case 0:
      return Photo(1024, 1024, 8, CAIRN_ROW_PLAIN);
    case 1:
      return Photo(1024, 1024, 8, CAIRN_ROW_PACKED);
    case 2:
      return Photo(1024, 1024, 16, CAIRN_ROW_PLAIN);
    case 3:
      return Photo(2048, 2048, 1, CAIRN_ROW_PLAIN);
    case 4:
      return Photo(4096, 4096, 8, CAIRN_ROW_PLAIN);
    case 5:
      return Photo(1024, 1024, 16, CAIRN_ROW_PACKED);
    case 6:
      return Photo(2048, 2048, 1, CAIRN_ROW_PACKED);
    // Takes index 7, the last below kCases.
    default: {
      // Grey: the identity colour table.
      TestBitmap b = Photo(1024, 1024, 8, CAIRN_ROW_PLAIN);
      // Photo has already filled in a palette; without the clear the ramp would follow it and make
      // a table of 512 entries.
      b.colors.clear();
      for (int i = 0; i < 256; ++i) b.colors.insert(b.colors.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
      return b;
    }
  }
}

// The names stand in the order of Case's switch, and `which` must lie in 0 to kCases - 1.
// RatioReporter pairs the two sides by these strings, so they must stay distinct.
const char* CaseName(int64_t which) {
  static const char* names[kCases] = {"palette8",        "palette8_packed", "rgb16",          "bilevel",
                                      "palette8_4096sq", "rgb16_packed",    "bilevel_packed", "grey8"};
  return names[which];
}

// Pixel bytes of the TIFF, each row rounded up to whole bytes, without header, directory or colour
// map. A 16-bit pixel becomes three 8-bit samples: 1024 x 1024 gives 3072 * 1024 = 3145728 bytes.
int64_t OutputBytes(const TestBitmap& b) {
  int64_t bits = b.bits_per_pixel == 16 ? 24 : b.bits_per_pixel;
  return (b.width * bits + 7) / 8 * int64_t{b.height};
}

// The CD file is built before the timed loop; each iteration then covers reading, decoding and
// writing, and writes to the same output path.
void BM_ExportTIFF(benchmark::State& state) {
  TestBitmap b = Case(state.range(0));
  std::string cd = CdFile(b, std::string("export_") + CaseName(state.range(0)));
  std::string out = cd + ".TIF";
  for (auto _ : state) {
    if (ExportTIFF(cd.c_str(), 3, nullptr, nullptr, out.c_str())) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(state.iterations() * OutputBytes(b));
  state.SetLabel(CaseName(state.range(0)));
}

// The peer: the same records, the same decoder, libtiff's writer.
struct Collected {
  CairnCdBitmapHeader header{};
  std::vector<std::vector<uint8_t>> segments;
  std::vector<uint16_t> lines;
  std::vector<uint8_t> colors;
};

// Gathers one record per call into the Collected behind `context`. The header has to come before
// the colour table, whose length is taken from the header's colour count; BitmapRecords writes
// them in that order.
uint16_t Collect(const void* record, uint16_t signature, uint32_t length, void* context) {
  auto* c = static_cast<Collected*>(context);
  const auto* p = static_cast<const uint8_t*>(record);
  switch (signature & 0xFF) {
    case CAIRN_SIG_BITMAP_HEADER:
      CairnStructConvert(CAIRN_STRUCT_BITMAP_HEADER, record, length, &c->header);
      break;
    case CAIRN_SIG_BITMAP_SEGMENT: {
      CairnCdSegment s;
      CairnStructConvert(CAIRN_STRUCT_SEGMENT, record, length, &s);
      // The row data starts at byte 18: 6 bytes of record head and the six SHORTs of the segment's
      // own fields.
      c->segments.emplace_back(p + 18, p + 18 + s.data_size);
      c->lines.push_back(s.scan_lines);
      break;
    }
    case CAIRN_SIG_COLOR_TABLE:
      c->colors.assign(p + 6, p + 6 + 3u * c->header.color_count);
      break;
    default:
      break;
  }
  return 0;
}

bool LibtiffExport(const std::string& cd, const std::string& out) {
  // The whole file in one read, as the export reads it.
  std::ifstream in(cd, std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so tellg gives the file's size.
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return false;
  Collected c;
  // Skips the bytes 1 and 0 that CdFile puts before the records.
  if (EnumCompositeBuffer(bytes.data() + 2, static_cast<uint32_t>(bytes.size() - 2), &Collect, &c))
    return false;
  const CairnCdBitmapHeader& h = c.header;
  bool rgb = h.bits_per_pixel == 16;
  // Every 8-bit bitmap goes this way, the grey ramp included, so it is written with a colour map.
  bool palette = h.bits_per_pixel == 8;
  TIFF* t = TIFFOpen(out.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t{h.width});
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t{h.height});
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, rgb || palette ? 8 : 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               rgb       ? PHOTOMETRIC_RGB
               : palette ? PHOTOMETRIC_PALETTE
                         : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // As many rows per strip as the image has gives a single strip, the layout the export writes.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t{h.height});
  std::vector<uint16_t> map(768, 0);
  if (palette) {
    for (size_t i = 0; i < c.colors.size() / 3 && i < 256; ++i) {
      // The map holds 256 reds, then 256 greens, then 256 blues. Multiplying by 257 repeats the
      // byte in both halves, so 255 becomes 65535 and 17 becomes 4369. Entries past the table stay
      // 0, which is black.
      for (int ch = 0; ch < 3; ++ch) map[ch * 256 + i] = static_cast<uint16_t>(c.colors[3 * i + ch] * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  std::vector<uint8_t> row(size_t{h.width} * 2 + 1), converted(size_t{h.width} * 3);
  uint32_t y = 0;
  for (size_t s = 0; s < c.segments.size(); ++s) {
    const void* src = c.segments[s].data();
    uint32_t left = static_cast<uint32_t>(c.segments[s].size());
    // A segment ends at its line count or when its bytes run out, whichever is first. `y` runs on
    // across segments and stops at the header's height.
    for (uint16_t line = 0; line < c.lines[s] && left && y < h.height; ++line, ++y) {
      // The decoder gets `src` and `left` by address, so each call carries on where the last row
      // ended.
      if (CairnBitmapDecodeRow(&src, &left, h.row_coding, h.width, h.bits_per_pixel, row.data()))
        return false;
      uint8_t* data = row.data();
      if (rgb) {
        for (uint32_t x = 0; x < h.width; ++x) {
          unsigned p = row[2 * x] | row[2 * x + 1] << 8;
          // Each 5-bit channel moves to the top of its byte with the low three bits 0, as
          // ExpectedRgb has it: 0x7C00 becomes (248, 0, 0).
          converted[3 * x] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
          converted[3 * x + 1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
          converted[3 * x + 2] = static_cast<uint8_t>((p & 31) << 3);
        }
        data = converted.data();
      }
      if (TIFFWriteScanline(t, data, y, 0) < 0) return false;
    }
  }
  // Closing writes out the directory, so it belongs inside the measured work.
  TIFFClose(t);
  // Segments with too few rows count as a failure.
  return y == h.height;
}

// Set up like BM_ExportTIFF, with the same label for the same shape; the file prefix keeps the two
// sides' files apart.
void BM_Libtiff(benchmark::State& state) {
  TestBitmap b = Case(state.range(0));
  std::string cd = CdFile(b, std::string("libtiff_") + CaseName(state.range(0)));
  std::string out = cd + ".TIF";
  for (auto _ : state) {
    if (!LibtiffExport(cd, out)) state.SkipWithError("libtiff export failed");
  }
  state.SetBytesProcessed(state.iterations() * OutputBytes(b));
  state.SetLabel(CaseName(state.range(0)));
}

// DenseRange includes its upper end, hence kCases - 1.
BENCHMARK(BM_ExportTIFF)->DenseRange(0, kCases - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtiff)->DenseRange(0, kCases - 1)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration by its label and kind, then prints
// the export's time over libtiff's for every shape and their median.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Leaves out the aggregate rows that repetitions add, so that Median works on single runs
      // only.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // Both sides carry the same label, so the side is told by the start of the benchmark's name.
      bool ours = run.benchmark_name().rfind("BM_ExportTIFF", 0) == 0;
      double cpu = run.GetAdjustedCPUTime();
      auto& times = ours ? ours_[run.report_label] : peer_[run.report_label];
      times.push_back(cpu);
    }
  }
  // The ratios wait until here because both sides of a shape must have run. A value below 1 means
  // the export used less CPU time than libtiff.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<double> ratios;
    std::printf("\nExportTIFF / libtiff, CPU time (median of repetitions):\n");
    for (int64_t k = 0; k < kCases; ++k) {
      const char* name = CaseName(k);
      // A filter on the command line can leave out one side of a shape; such a shape gets no
      // ratio.
      if (ours_[name].empty() || peer_[name].empty()) continue;
      double ratio = Median(ours_[name]) / Median(peer_[name]);
      ratios.push_back(ratio);
      std::printf("  %-16s %.2f\n", name, ratio);
    }
    if (!ratios.empty()) std::printf("  %-16s %.2f\n", "median", Median(ratios));
  }

 private:
  // Takes a copy, so sorting leaves the caller's list in order. The list must not be empty, which
  // both callers check. For 1, 2, 3, 4 it gives (2 + 3) / 2 = 2.5.
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> ours_, peer_;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the run can be given the ratio reporter.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
