// Helpers for the TIFF export library's tests, benchmark and fuzz seeds:
// rich-text records of a bitmap built the way the database stores them.
#ifndef ADDONS_TIFFEXPORT_TIFFX_TESTUTIL_H_
#define ADDONS_TIFFEXPORT_TIFFX_TESTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/win/byte_io.h"

#include "platform/cairn/cairn_composite.h"

namespace tiffx::test {

inline std::vector<uint8_t> U16s(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) kro::AppendLe16(out, v);
  return out;
}

// A run of records; each record of odd length is followed by one zero pad.
class CdRecords {
 public:
  CdRecords& Add(uint16_t signature, const std::vector<uint8_t>& body) {
    return AddWithLength(signature, static_cast<uint32_t>(CAIRN_RECORD_HEAD_SIZE + body.size()), body);
  }
  // A record whose head claims `length` whatever the body holds.
  CdRecords& AddWithLength(uint16_t signature, uint32_t length, const std::vector<uint8_t>& body) {
    uint8_t head[CAIRN_RECORD_HEAD_SIZE];
    CairnRecordHeadWrite(head, signature, length);
    bytes_.insert(bytes_.end(), head, head + CAIRN_RECORD_HEAD_SIZE);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if ((CAIRN_RECORD_HEAD_SIZE + body.size()) & 1) bytes_.push_back(0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The records as a CD file: the bytes 1, 0 and the records.
  std::vector<uint8_t> CdFile() const {
    std::vector<uint8_t> file{1, 0};
    file.insert(file.end(), bytes_.begin(), bytes_.end());
    return file;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Bytes of one stored row before coding.
inline uint32_t PlainRowBytes(uint16_t width, uint16_t bits_per_pixel) {
  return bits_per_pixel == 1 ? (uint32_t{width} + 7) / 8 : uint32_t{width} * (bits_per_pixel / 8);
}

// Packs one row into runs: a count byte n < 128 and n + 1 literal bytes, or
// 257 - n (n > 128) repeats of the next byte.
inline std::vector<uint8_t> PackRow(const uint8_t* row, uint32_t size) {
  std::vector<uint8_t> out;
  uint32_t at = 0;
  while (at < size) {
    uint32_t run = 1;
    while (at + run < size && run < 128 && row[at + run] == row[at]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[at]);
      at += run;
      continue;
    }
    uint32_t literal = 0;
    while (at + literal < size && literal < 128) {
      if (at + literal + 2 < size && row[at + literal] == row[at + literal + 1] &&
          row[at + literal] == row[at + literal + 2]) {
        break;
      }
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), row + at, row + at + literal);
    at += literal;
  }
  return out;
}

struct TestBitmap {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bits_per_pixel = 8;
  uint16_t row_coding = CAIRN_ROW_PLAIN;
  std::vector<uint8_t> rows;    // height plain rows, PlainRowBytes each
  std::vector<uint8_t> colors;  // 3 bytes (red, green, blue) per colour
  uint16_t pattern_count = 0;
  uint16_t rows_per_segment = 0xFFFF;
};

inline TestBitmap MakeBitmap(uint16_t width, uint16_t height, uint16_t bits_per_pixel,
                             uint16_t row_coding = CAIRN_ROW_PLAIN) {
  TestBitmap b;
  b.width = width;
  b.height = height;
  b.bits_per_pixel = bits_per_pixel;
  b.row_coding = row_coding;
  return b;
}

inline std::vector<uint8_t> HeaderBody(const TestBitmap& b, uint16_t segment_count) {
  uint16_t samples = b.bits_per_pixel == 16 ? 3 : 1;
  uint16_t bits_per_sample = b.bits_per_pixel == 16 ? 5 : b.bits_per_pixel;
  return U16s({b.width, b.height, b.bits_per_pixel, samples, bits_per_sample, segment_count,
               static_cast<uint16_t>(b.colors.size() / 3), b.pattern_count, b.row_coding});
}

inline std::vector<uint8_t> SegmentBody(uint16_t scan_lines, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body = U16s({scan_lines, static_cast<uint16_t>(data.size()), 0, 0, 0, 0});
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

// The records of a graphic holding `b`: the graphic, the bitmap header, the
// segments, the colour table and the pattern table.
inline CdRecords BitmapRecords(const TestBitmap& b) {
  uint32_t row_bytes = PlainRowBytes(b.width, b.bits_per_pixel);
  std::vector<std::vector<uint8_t>> segments;
  std::vector<uint16_t> lines;
  for (uint32_t y = 0; y < b.height; ++y) {
    std::vector<uint8_t> coded(b.rows.begin() + y * row_bytes, b.rows.begin() + (y + 1) * row_bytes);
    if (b.row_coding == CAIRN_ROW_PACKED) coded = PackRow(coded.data(), row_bytes);
    if (segments.empty() || lines.back() == b.rows_per_segment ||
        segments.back().size() + coded.size() > 0xFFFF) {
      segments.emplace_back();
      lines.push_back(0);
    }
    segments.back().insert(segments.back().end(), coded.begin(), coded.end());
    ++lines.back();
  }
  CdRecords r;
  r.Add(CAIRN_SIG_GRAPHIC,
        U16s({static_cast<uint16_t>(b.width * 15), static_cast<uint16_t>(b.height * 15), 0}));
  r.Add(CAIRN_SIG_BITMAP_HEADER, HeaderBody(b, static_cast<uint16_t>(segments.size())));
  for (size_t s = 0; s < segments.size(); ++s)
    r.Add(CAIRN_SIG_BITMAP_SEGMENT, SegmentBody(lines[s], segments[s]));
  if (!b.colors.empty()) r.Add(CAIRN_SIG_COLOR_TABLE, b.colors);
  if (b.pattern_count) r.Add(CAIRN_SIG_PATTERN_TABLE, std::vector<uint8_t>(24u * b.pattern_count, 0x55));
  return r;
}

// Pseudo-random bytes from a fixed seed.
inline std::vector<uint8_t> Bytes(size_t count, uint32_t seed, uint8_t mask = 0xFF) {
  std::vector<uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16) & mask;
  }
  return out;
}

inline std::vector<uint8_t> GreyRamp() {
  std::vector<uint8_t> c;
  for (int i = 0; i < 256; ++i) c.insert(c.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  return c;
}

// Rows with long runs, for the packed coding.
inline std::vector<uint8_t> RunRows(size_t count, uint32_t seed) {
  std::vector<uint8_t> out = Bytes(count, seed);
  for (size_t i = 0; i < count; ++i) {
    if ((i / 50) % 2 == 0) out[i] = static_cast<uint8_t>(i / 50);
  }
  return out;
}

struct FormCase {
  const char* name;
  TestBitmap bitmap;
  uint16_t photometric;
  uint16_t samples;
  uint16_t bits_per_sample;
};

// The six bitmaps of the export tests: bilevel, grey, palette, 16-bit RGB,
// packed palette and packed bilevel.
inline std::vector<FormCase> FormCases() {
  std::vector<FormCase> cases;
  {
    TestBitmap b = MakeBitmap(100, 5, 1);
    b.rows = Bytes(13 * 5, 1);
    b.rows_per_segment = 2;
    cases.push_back({"Bilevel100PixelsWide", b, 1, 1, 1});
  }
  {
    TestBitmap b = MakeBitmap(37, 4, 8);
    b.rows = Bytes(37 * 4, 2);
    b.colors = GreyRamp();
    cases.push_back({"GreyRamp", b, 1, 1, 8});
  }
  {
    TestBitmap b = MakeBitmap(21, 6, 8);
    b.rows = Bytes(21 * 6, 3, 0x07);  // indexes 5..7 lie past the table: black
    b.colors = {255, 0, 0, 0, 255, 0, 0, 0, 255, 17, 34, 51, 250, 251, 252};
    b.pattern_count = 2;
    cases.push_back({"Palette", b, 3, 1, 8});
  }
  {
    TestBitmap b = MakeBitmap(9, 3, 16);
    b.rows = Bytes(18 * 3, 4);
    const uint16_t fixed[] = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000, 0x8000};
    for (size_t i = 0; i < std::size(fixed); ++i) {
      b.rows[2 * i] = static_cast<uint8_t>(fixed[i]);
      b.rows[2 * i + 1] = static_cast<uint8_t>(fixed[i] >> 8);
    }
    cases.push_back({"Rgb16", b, 2, 3, 8});
  }
  {
    TestBitmap b = MakeBitmap(300, 40, 8, CAIRN_ROW_PACKED);
    b.rows = RunRows(300 * 40, 5);
    b.colors = Bytes(3 * 256, 6);
    b.rows_per_segment = 7;
    cases.push_back({"PackedPalette", b, 3, 1, 8});
  }
  {
    TestBitmap b = MakeBitmap(75, 9, 1, CAIRN_ROW_PACKED);
    b.rows = RunRows(10 * 9, 7);
    b.colors = {0, 0, 0, 255, 255, 255};  // a bilevel bitmap's table plays no part
    cases.push_back({"PackedBilevelWithColors", b, 1, 1, 1});
  }
  return cases;
}

// The colour libtiff should give for pixel (x, y).
inline void ExpectedRgb(const TestBitmap& b, uint32_t x, uint32_t y, uint8_t rgb[3]) {
  uint32_t row_bytes = PlainRowBytes(b.width, b.bits_per_pixel);
  const uint8_t* row = b.rows.data() + y * row_bytes;
  if (b.bits_per_pixel == 1) {
    uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    rgb[0] = rgb[1] = rgb[2] = v;
  } else if (b.bits_per_pixel == 16) {
    unsigned p = row[2 * x] | row[2 * x + 1] << 8;
    rgb[0] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
    rgb[1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
    rgb[2] = static_cast<uint8_t>((p & 31) << 3);
  } else {
    uint8_t i = row[x];
    for (int c = 0; c < 3; ++c) rgb[c] = 3u * i + c < b.colors.size() ? b.colors[3u * i + c] : 0;
  }
}

}  // namespace tiffx::test

#endif  // ADDONS_TIFFEXPORT_TIFFX_TESTUTIL_H_
