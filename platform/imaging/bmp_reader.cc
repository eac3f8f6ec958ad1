// Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8,
// bit-field masks, bottom-up and top-down rows, and the core (12-byte),
// info (40-byte) and later headers.
#include <bit>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_canvas.h"
#include "platform/win/byte_io.h"

namespace imaging {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr double kInchesPerMetre = 39.3701;

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  void Set(std::uint32_t m) {
    mask = m;
    shift = m ? std::countr_zero(m) : 0;
    max = m ? (m >> shift) : 0;
  }
  std::uint32_t Of(std::uint32_t v) const {
    if (!max) return 0;
    return (((v & mask) >> shift) * 255 + max / 2) / max;
  }
};

// Checks that masks are contiguous runs of bits that do not overlap.
bool MasksValid(const Channel* c, int n) {
  std::uint32_t seen = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t m = c[i].mask;
    // A run of ones plus one shares no bit with the run: 0x1F & 0x20 is 0, while a mask with a
    // hole such as 0x1B gives 0x1B & 0x1C = 0x18 and is refused. Zero masks pass, as a channel may
    // be absent.
    if (m && ((m >> c[i].shift) & ((m >> c[i].shift) + 1)) != 0) return false;
    if (seen & m) return false;
    seen |= m;
  }
  return true;
}

// Decodes RLE8 or RLE4 data into palette indexes (one byte a pixel, row 0
// first as stored); pixels the data skips keep index 0.
bool DecodeRle(const std::uint8_t* p, std::size_t size, bool four, int width, int height,
               std::vector<std::uint8_t>* indexes, std::string* error) {
  indexes->assign(static_cast<std::size_t>(width) * height, 0);
  std::size_t at = 0;
  // The position is 64-bit and may stand one past a row or past the last row between commands;
  // only writes need it inside, so the bounds are tested just before each run.
  std::int64_t x = 0, y = 0;
  auto past = [&]() {
    *error = "The bitmap's compressed data runs past its rows.";
    return false;
  };
  while (true) {
    // Each turn takes at least two bytes, so the loop ends. Success needs the end-of-bitmap code:
    // data that fills all rows but stops without it counts as truncated.
    if (at + 2 > size) {
      *error = "The bitmap is truncated.";
      return false;
    }
    const std::uint32_t count = p[at], value = p[at + 1];
    at += 2;
    if (count > 0) {
      if (y >= height || x + count > width) return past();
      std::uint8_t* row = indexes->data() + y * width;
      for (std::uint32_t i = 0; i < count; ++i) {
        // An RLE4 run alternates the two nibbles, high one first: count 5 with value 0x12 gives 1,
        // 2, 1, 2, 1. RLE8 repeats the whole byte.
        row[x++] = four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      continue;
    }
    if (value == 1) return true;  // end of bitmap
    if (value == 2) {             // move by (dx, dy)
      if (at + 2 > size) {
        *error = "The bitmap is truncated.";
        return false;
      }
      // The move is relative to the current position and only goes right and up the stored rows.
      // Landing exactly on width or height is allowed, since nothing is written until the next
      // run's own check.
      x += p[at];
      y += p[at + 1];
      at += 2;
      if (x > width || y > height) return past();
      continue;
    }
    // An absolute run of `value` pixels, padded to a 16-bit boundary.
    const std::size_t bytes = four ? (value + 1) / 2 : value;
    // Only the bytes that carry pixels must be present here; if the pad byte is cut off, the check
    // at the top of the loop reports it.
    if (at + bytes > size) {
      *error = "The bitmap is truncated.";
      return false;
    }
    if (y >= height || x + value > width) return past();
    std::uint8_t* row = indexes->data() + y * width;
    for (std::uint32_t i = 0; i < value; ++i) {
      const std::uint8_t b = p[at + (four ? i / 2 : i)];
      row[x++] = four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b;
    }
    // Rounds the step up to an even count: five RLE4 pixels fill 3 bytes and advance by 4.
    at += (bytes + 1) & ~std::size_t{1};
  }
}

}  // namespace

// Works in file order: header, channel masks, palette, then pixels. The fields are checked before
// the canvas is made, and *picture is assigned only at the end, so a failure leaves it as it was.
bool ReadBmp(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  const std::uint8_t* file = bytes.data();
  const std::size_t size = bytes.size();
  if (size < kFileHeaderBytes + 12 || file[0] != 'B' || file[1] != 'M') {
    *error = "The bitmap's header is truncated.";
    return false;
  }
  const std::uint64_t pixel_offset = kro::GetLe32(file + 10);
  const std::uint8_t* info = file + kFileHeaderBytes;
  const std::uint32_t info_size = kro::GetLe32(info);
  std::int64_t width, height;
  std::uint32_t bits, compression = kBiRgb, colours_used = 0;
  double x_ppi = 0, y_ppi = 0;
  bool core = info_size == 12;
  // The core header has unsigned 16-bit sizes and neither compression nor resolution, so such a
  // file is bottom-up and keeps the defaults set above.
  if (core) {
    width = static_cast<uint32_t>(kro::GetLe16(info + 4));
    height = static_cast<uint32_t>(kro::GetLe16(info + 6));
    bits = static_cast<uint32_t>(kro::GetLe16(info + 10));
  } else {
    if (info_size < 40 || info_size > 1024 || kFileHeaderBytes + info_size > size) {
      *error = "The bitmap's header is damaged.";
      return false;
    }
    width = static_cast<std::int32_t>(kro::GetLe32(info + 4));
    height = static_cast<std::int32_t>(kro::GetLe32(info + 8));
    bits = static_cast<uint32_t>(kro::GetLe16(info + 14));
    compression = kro::GetLe32(info + 16);
    const std::int32_t xppm = static_cast<std::int32_t>(kro::GetLe32(info + 24));
    const std::int32_t yppm = static_cast<std::int32_t>(kro::GetLe32(info + 28));
    // Pixels per metre become pixels per inch: 2835 / 39.3701 is about 72. Unless both values are
    // positive, both resolutions stay 0, which means unknown.
    if (xppm > 0 && yppm > 0) {
      x_ppi = xppm / kInchesPerMetre;
      y_ppi = yppm / kInchesPerMetre;
    }
    colours_used = kro::GetLe32(info + 32);
  }
  const bool top_down = height < 0;
  // Height is held in 64 bits, so negating even the lowest 32-bit value does not overflow.
  if (top_down) height = -height;

  // Channel masks: given after a 40-byte header, inside a longer one.
  Channel channels[4];
  std::size_t palette_at = kFileHeaderBytes + info_size;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bits != 16 && bits != 32) {
      *error = "The bitmap's compression does not fit its depth.";
      return false;
    }
    const int n = compression == kBiAlphaBitfields ? 4 : 3;
    // The masks start 40 bytes into the info header in both layouts. After a 40-byte header they
    // are extra data and push the palette on by 12 or 16 bytes; a longer header already counts
    // them in its own size.
    const std::uint8_t* masks = info + 40;
    if (info_size != 40 && info_size < 40u + 4 * n) {
      *error = "The bitmap's header is damaged.";
      return false;
    }
    if (info_size == 40) {
      if (palette_at + 4 * n > size) {
        *error = "The bitmap's header is truncated.";
        return false;
      }
      palette_at += 4 * n;
    }
    for (int i = 0; i < n; ++i) channels[i].Set(kro::GetLe32(masks + 4 * i));
    // A header of 56 bytes or more has room for a fourth mask at offset 52, so alpha is picked up
    // even when the compression promises only three.
    if (info_size >= 56 && n == 3) channels[3].Set(kro::GetLe32(masks + 12));
    if (!MasksValid(channels, 4)) {
      *error = "The bitmap's colour masks are damaged.";
      return false;
    }
  } else if (bits == 16) {
    // Without masks, 16-bit pixels are 5-5-5 with the top bit unused.
    channels[0].Set(0x7C00);
    channels[1].Set(0x03E0);
    channels[2].Set(0x001F);
  } else if (bits == 32) {
    // Plain 32-bit pixels ignore their top byte: the alpha mask stays 0, so has_alpha is false and
    // they are drawn opaque.
    channels[0].Set(0xFF0000);
    channels[1].Set(0xFF00);
    channels[2].Set(0xFF);
  }
  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      *error = "The bitmap's depth is not supported.";
      return false;
  }
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  // Each RLE kind fits just one depth and only bottom-up rows; the RLE branch below relies on
  // this, as it flips the rows without looking at top_down.
  if ((compression == kBiRle8 && bits != 8) || (compression == kBiRle4 && bits != 4) ||
      (!rle && compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) ||
      (rle && top_down)) {
    *error = "The bitmap's compression is not supported.";
    return false;
  }

  // The palette.
  std::uint32_t palette[256];
  std::uint32_t palette_size = 0;
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    // Zero means a full table, for example 16 entries at 4 bits, so the palette has at least one
    // entry. The upper limit keeps the loop inside palette[256].
    palette_size = colours_used == 0 ? most : colours_used;
    if (palette_size > most) {
      *error = "The bitmap's palette is damaged.";
      return false;
    }
    // Core palettes store three bytes an entry, later ones four with the last unused; both are in
    // blue, green, red order.
    const std::size_t entry = core ? 3 : 4;
    if (palette_at + entry * palette_size > size) {
      *error = "The bitmap's palette is truncated.";
      return false;
    }
    for (std::uint32_t i = 0; i < palette_size; ++i) {
      const std::uint8_t* e = file + palette_at + entry * i;
      palette[i] = PixelWord(e[2], e[1], e[0]);
    }
  }

  std::unique_ptr<gdi::Dib> dib =
      NewPictureCanvas(width, height, static_cast<int>(bits), error, CanvasStart::kUnpainted);
  if (!dib) return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Must come before the subtraction below, which would wrap around for an offset beyond the file.
  if (pixel_offset >= size) {
    *error = "The bitmap is truncated.";
    return false;
  }
  const std::uint8_t* pixels = file + pixel_offset;
  const std::size_t pixel_bytes = size - pixel_offset;
  const bool has_alpha = channels[3].mask != 0;

  if (rle) {
    std::vector<std::uint8_t> indexes;
    if (!DecodeRle(pixels, pixel_bytes, compression == kBiRle4, w, h, &indexes, error)) return false;
    for (int y = 0; y < h; ++y) {
      // Decoded row 0 is the bottom of the picture, so rows are flipped here. Pixels the data
      // skipped hold index 0 and show the first palette colour.
      std::uint32_t* out = PictureRow(*dib, h - 1 - y);
      const std::uint8_t* in = indexes.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (in[x] >= palette_size) {
          *error = "The bitmap uses a colour outside its palette.";
          return false;
        }
        out[x] = palette[in[x]];
      }
    }
  } else {
    // Rows are padded to 4 bytes: five 24-bit pixels are 120 bits, which take 15 bytes and occupy
    // 16.
    const std::uint64_t row_bytes = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    if (row_bytes * static_cast<std::uint64_t>(h) > pixel_bytes) {
      // The last row may lack its padding.
      const std::uint64_t last = (static_cast<std::uint64_t>(w) * bits + 7) / 8;
      // Accepts a file that ends right after the last stored row's pixels: two of those 16-byte
      // rows need 16 + 15 = 31 bytes.
      if (row_bytes * (h - 1) + last > pixel_bytes) {
        *error = "The bitmap is truncated.";
        return false;
      }
    }
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* in = pixels + row_bytes * static_cast<std::uint64_t>(y);
      std::uint32_t* out = PictureRow(*dib, top_down ? y : h - 1 - y);
      if (bits <= 8) {
        const int per_byte = 8 / bits;
        for (int x = 0; x < w; ++x) {
          const std::uint32_t b = in[x / per_byte];
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0; at 1 bit, x = 0 shifts by 7.
          const int shift = 8 - bits * (x % per_byte + 1);
          const std::uint32_t index = (b >> shift) & ((1u << bits) - 1);
          if (index >= palette_size) {
            *error = "The bitmap uses a colour outside its palette.";
            return false;
          }
          out[x] = palette[index];
        }
      } else if (bits == 24) {
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = in + 3 * x;
          out[x] = PixelWord(p[2], p[1], p[0]);
        }
      } else {
        for (int x = 0; x < w; ++x) {
          const std::uint32_t v =
              bits == 16 ? static_cast<uint32_t>(kro::GetLe16(in + 2 * x)) : kro::GetLe32(in + 4 * x);
          const std::uint32_t r = channels[0].Of(v), g = channels[1].Of(v), b = channels[2].Of(v);
          out[x] = has_alpha ? PixelOverWhite(r, g, b, channels[3].Of(v)) : PixelWord(r, g, b);
        }
      }
    }
  }
  FinishPictureCanvas(*dib);
  picture->dib = std::move(dib);
  picture->source_bits = static_cast<int>(bits);
  picture->x_ppi = x_ppi;
  picture->y_ppi = y_ppi;
  return true;
}

}  // namespace imaging
