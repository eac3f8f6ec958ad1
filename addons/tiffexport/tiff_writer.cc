#include "addons/tiffexport/tiff_writer.h"

#include <cstring>
#include <vector>

#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/win/byte_io.h"

namespace tiffx {
namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint16_t kTiffMagic = 42;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kBaseEntries = 15;
// The colour map: 256 SHORTs per channel, three channels.
constexpr uint32_t kColorMapEntries = 256;
constexpr uint32_t kColorMapShorts = 3 * kColorMapEntries;
constexpr uint32_t kRgbSamples = 3;
// Rows are decoded into a buffer of this many bytes, which goes to the file
// in one write whenever it is full; a file of up to twice as many bytes
// (header, strip and directory) gets a buffer of its size and one write.
// Larger buffers cost more in fresh pages than they save in writes.
constexpr uint32_t kWriteChunk = 1024 * 1024;

enum TiffType : uint16_t { kShort = 3, kLong = 4 };

enum TiffTag : uint16_t {
  kSubfileType = 255,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kMinSampleValue = 280,
  kMaxSampleValue = 281,
  kPlanarConfiguration = 284,
  kColorMap = 320,
};

constexpr uint16_t kSubfileFullImage = 1;
constexpr uint16_t kNoCompression = 1;
constexpr uint16_t kMinIsBlack = 1;
constexpr uint16_t kRgb = 2;
constexpr uint16_t kPaletteColor = 3;
constexpr uint16_t kFillMsbFirst = 1;
constexpr uint16_t kTopLeft = 1;
constexpr uint16_t kChunky = 1;

// 16-bit pixels: 5 bits per channel, red highest.
constexpr unsigned kRedShift = 10;
constexpr unsigned kGreenShift = 5;
constexpr unsigned kChannelMask = 0x1F;
constexpr unsigned kChannelScale = 3;

// A SHORT value sits in the low two bytes of the entry's value field, which in
// little-endian order is the same four bytes as the LONG of that value.
void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  kro::AppendLe16(out, tag);
  kro::AppendLe16(out, type);
  kro::AppendLe32(out, count);
  kro::AppendLe32(out, value);
}

uint32_t OutputBitsPerPixel(TiffForm form) {
  switch (form) {
    case TiffForm::kBilevel:
      return 1;
    case TiffForm::kRgb:
      return 8 * kRgbSamples;
    default:
      return 8;
  }
}

uint64_t OutputRowBytes(uint16_t width, uint32_t bits_per_pixel) {
  return (uint64_t{width} * bits_per_pixel + 7) / 8;
}

// Gathers bytes into chunks before they go to the file.
class ChunkWriter {
 public:
  ChunkWriter(CairnFileHandle file, MemBlock& buffer) : file_(file), buffer_(buffer) {}
  CairnStatus Put(const uint8_t* data, uint32_t count) {
    if (used_ + count > buffer_.size()) {
      CairnStatus status = Flush();
      if (status) return status;
      if (count > buffer_.size()) return CairnFileWrite(file_, data, count);
    }
    std::memcpy(buffer_.data() + used_, data, count);
    used_ += count;
    return CAIRN_NOERROR;
  }
  // Room for `count` bytes at the end of the buffer, flushed first when the
  // buffer lacks it; null when `count` is larger than the buffer.
  uint8_t* Reserve(uint32_t count, CairnStatus* status) {
    *status = CAIRN_NOERROR;
    if (count > buffer_.size()) return nullptr;
    if (used_ + count > buffer_.size()) *status = Flush();
    return *status ? nullptr : buffer_.data() + used_;
  }
  void Commit(uint32_t count) { used_ += count; }
  CairnStatus Flush() {
    CairnStatus status = used_ ? CairnFileWrite(file_, buffer_.data(), used_) : CAIRN_NOERROR;
    used_ = 0;
    return status;
  }

 private:
  CairnFileHandle file_;
  MemBlock& buffer_;
  uint32_t used_ = 0;
};

// Writes the rows of every segment in order, `height` rows in all. Rows of
// one or eight bits are decoded straight into the write buffer.
CairnStatus WriteRows(const BitmapState& state, TiffForm form, ChunkWriter& writer) {
  const CairnCdBitmapHeader& h = state.header();
  uint32_t out_row = static_cast<uint32_t>(OutputRowBytes(h.width, OutputBitsPerPixel(form)));
  uint32_t in_row = h.bits_per_pixel == 8 ? h.width : h.bits_per_pixel == 16 ? 2u * h.width : out_row;
  MemBlock input;
  CairnStatus status = input.Allocate(in_row);
  if (status) return status;
  uint32_t rows = 0;
  for (const SegmentEntry& segment : state.segments()) {
    if (rows == h.height) break;
    if (segment.data_size == 0) continue;
    const void* src = CairnMemLock(segment.data);
    if (!src) return CAIRN_ERR_BAD_HANDLE;
    uint32_t left = segment.data_size;
    for (uint16_t line = 0; line < segment.scan_lines && left > 0 && rows < h.height; ++line) {
      uint8_t* out = writer.Reserve(out_row, &status);
      if (status) break;
      uint8_t* decoded = form == TiffForm::kRgb || !out ? input.data() : out;
      status = CairnBitmapDecodeRow(&src, &left, h.row_coding, h.width, h.bits_per_pixel, decoded);
      if (status) break;
      if (form == TiffForm::kRgb && out) {
        for (uint32_t x = 0; x < h.width; ++x) {
          unsigned pixel = decoded[2 * x] | decoded[2 * x + 1] << 8;
          out[3 * x] = static_cast<uint8_t>(((pixel >> kRedShift) & kChannelMask) << kChannelScale);
          out[3 * x + 1] = static_cast<uint8_t>(((pixel >> kGreenShift) & kChannelMask) << kChannelScale);
          out[3 * x + 2] = static_cast<uint8_t>((pixel & kChannelMask) << kChannelScale);
        }
      }
      if (out) {
        writer.Commit(out_row);
      } else {
        // A row wider than the buffer (only a 16-bit one can be) goes alone.
        status = writer.Put(decoded, out_row);
        if (status) break;
      }
      ++rows;
    }
    CairnMemUnlock(segment.data);
    if (status) return status;
  }
  return rows < h.height ? CAIRN_ERR_BITMAP_DATA : CAIRN_NOERROR;
}

// The directory and the arrays after it, for a directory at `ifd_offset`.
std::vector<uint8_t> Directory(const BitmapState& state, TiffForm form, uint32_t ifd_offset,
                               uint32_t pixel_bytes) {
  const CairnCdBitmapHeader& h = state.header();
  bool palette = form == TiffForm::kPalette;
  uint16_t samples = form == TiffForm::kRgb ? kRgbSamples : 1;
  uint16_t bits_per_sample = form == TiffForm::kBilevel ? 1 : 8;
  uint16_t photometric = form == TiffForm::kRgb ? kRgb : palette ? kPaletteColor : kMinIsBlack;
  uint32_t entries = kBaseEntries + (palette ? 1 : 0);
  uint32_t after = ifd_offset + 2 + entries * kEntryBytes + 4;

  std::vector<uint8_t> out;
  kro::AppendLe16(out, static_cast<uint16_t>(entries));
  PutEntry(out, kSubfileType, kShort, 1, kSubfileFullImage);
  PutEntry(out, kImageWidth, kShort, 1, h.width);
  PutEntry(out, kImageLength, kShort, 1, h.height);
  PutEntry(out, kBitsPerSample, kShort, samples, samples == 1 ? bits_per_sample : after);
  PutEntry(out, kCompression, kShort, 1, kNoCompression);
  PutEntry(out, kPhotometric, kShort, 1, photometric);
  PutEntry(out, kFillOrder, kShort, 1, kFillMsbFirst);
  PutEntry(out, kStripOffsets, kLong, 1, kHeaderBytes);
  PutEntry(out, kOrientation, kShort, 1, kTopLeft);
  PutEntry(out, kSamplesPerPixel, kShort, 1, samples);
  PutEntry(out, kRowsPerStrip, kLong, 1, h.height);
  PutEntry(out, kStripByteCounts, kLong, 1, pixel_bytes);
  PutEntry(out, kMinSampleValue, kShort, 1, 0);
  PutEntry(out, kMaxSampleValue, kShort, 1, (1u << bits_per_sample) - 1);
  PutEntry(out, kPlanarConfiguration, kShort, 1, kChunky);
  if (palette) PutEntry(out, kColorMap, kShort, kColorMapShorts, after);
  kro::AppendLe32(out, 0);  // no next directory

  if (samples == kRgbSamples) {
    for (uint16_t k = 0; k < kRgbSamples; ++k) kro::AppendLe16(out, bits_per_sample);
  }
  if (palette) {
    std::span<const uint8_t> colors = state.colors();
    uint32_t known = static_cast<uint32_t>(colors.size() / kColorBytes);
    for (uint32_t channel = 0; channel < 3; ++channel) {
      for (uint32_t i = 0; i < kColorMapEntries; ++i) {
        kro::AppendLe16(out, i < known ? static_cast<uint16_t>(colors[i * kColorBytes + channel] * 257u) : 0);
      }
    }
  }
  return out;
}

}  // namespace

uint64_t TiffSizeBound(const CairnCdBitmapHeader& header) {
  uint32_t bits = header.bits_per_pixel == 16  ? OutputBitsPerPixel(TiffForm::kRgb)
                  : header.bits_per_pixel == 8 ? 8
                                               : 1;
  return kHeaderBytes + uint64_t{header.height} * OutputRowBytes(header.width, bits) + 2 +
         (kBaseEntries + 1) * kEntryBytes + 4 + 2 * kColorMapShorts;
}

TiffForm TiffChooseForm(const BitmapState& state) {
  const CairnCdBitmapHeader& h = state.header();
  if (h.bits_per_pixel == 16) return TiffForm::kRgb;
  if (h.bits_per_pixel != 8) return TiffForm::kBilevel;
  std::span<const uint8_t> colors = state.colors();
  if (h.color_count != kColorMapEntries || colors.size() != kColorMapEntries * kColorBytes) {
    return TiffForm::kPalette;
  }
  for (uint32_t i = 0; i < kColorMapEntries; ++i) {
    for (uint32_t c = 0; c < kColorBytes; ++c) {
      if (colors[i * kColorBytes + c] != i) return TiffForm::kPalette;
    }
  }
  return TiffForm::kGrey;
}

CairnStatus TiffWrite(const BitmapState& state, CairnFileHandle output) {
  TiffForm form = TiffChooseForm(state);
  // The pixels are as many bytes as the header promises, so the directory's
  // place is known before the first row: header, pixels and directory go out
  // in file order.
  const CairnCdBitmapHeader& h = state.header();
  uint64_t pixel_bytes = uint64_t{h.height} * OutputRowBytes(h.width, OutputBitsPerPixel(form));
  uint32_t ifd_offset = static_cast<uint32_t>(kHeaderBytes + pixel_bytes);
  std::vector<uint8_t> directory = Directory(state, form, ifd_offset, static_cast<uint32_t>(pixel_bytes));
  MemBlock buffer;
  uint64_t wanted = kHeaderBytes + pixel_bytes + directory.size();
  CairnStatus status =
      buffer.Allocate(static_cast<uint32_t>(wanted <= 2 * kWriteChunk ? wanted : kWriteChunk));
  if (!status) status = CairnFileSeek(output, 0);
  if (status) return status;
  ChunkWriter writer(output, buffer);
  std::vector<uint8_t> header;
  header.push_back('I');
  header.push_back('I');
  kro::AppendLe16(header, kTiffMagic);
  kro::AppendLe32(header, ifd_offset);
  status = writer.Put(header.data(), kHeaderBytes);
  if (!status) status = WriteRows(state, form, writer);
  if (!status) status = writer.Put(directory.data(), static_cast<uint32_t>(directory.size()));
  if (!status) status = writer.Flush();
  return status;
}

}  // namespace tiffx
