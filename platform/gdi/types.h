// Plain value types of the drawing layer: points, rectangles, colours and the
// numbered constants that callers pass to the device context.
//
// Colours are 0x00BBGGRR. A top byte of 0x02 marks a palette-relative colour;
// the layer draws on true-colour devices only ("no palette device"), so that
// byte is dropped and the colour used as it stands.
#ifndef PLATFORM_GDI_TYPES_H_
#define PLATFORM_GDI_TYPES_H_

#include <cstdint>

namespace gdi {

using Colour = std::uint32_t;

constexpr Colour Rgb(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }
// The palette-relative form of a colour (top byte 0x02).
constexpr Colour PaletteRgb(Colour c) { return (c & 0x00FFFFFF) | 0x02000000; }

constexpr Colour kBlack = Rgb(0, 0, 0);
constexpr Colour kWhite = Rgb(255, 255, 255);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return left >= right || top >= bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Mapping modes: text (1 logical unit = 1 device pixel, y down) and twips
// (1 logical unit = 1/1440 inch, y up).
enum class MapMode { kText, kTwips };

// Binary raster operations for pens and fills.
enum class Rop2 { kCopyPen, kNot };

// Raster operations of the bit-block transfers.
enum class Rop { kSrcCopy, kSrcAnd, kSrcInvert };

enum class BkMode { kTransparent, kOpaque };

// Vertical text alignment of the reference point; text is always left-aligned.
enum class TextAlign { kTop, kBaseline };

enum class PolyFillMode { kAlternate, kWinding };

// Device capabilities that callers ask for.
enum class DeviceCap {
  kLogPixelsX,       // pixels per logical inch across
  kLogPixelsY,       // pixels per logical inch down
  kHorzRes,          // width of the drawing surface in pixels
  kVertRes,          // height in pixels
  kHorzSize,         // width in millimetres
  kVertSize,         // height in millimetres
  kBitsPixel,        // colour bits per pixel (24)
  kPlanes,           // colour planes (1)
  kNumColors,        // -1: more than 8 bits per pixel
  kSizePalette,      // 0: no palette device (256 under the test switch, palette.h)
  kRasterCaps,       // kRasterCaps* bits
  kTechnology,       // kTechnology* value
  kPhysicalWidth,    // the paper's width in pixels (a printer's)
  kPhysicalHeight,   // its height
  kPhysicalOffsetX,  // from the paper's left edge to the printable area, pixels
  kPhysicalOffsetY,  // from its top edge
};

constexpr int kRasterCapBitBlt = 0x0001;
constexpr int kRasterCapStretchBlt = 0x0800;
constexpr int kRasterCapDiBits = 0x0080;
constexpr int kRasterCapPalette = 0x0100;  // set only under the test switch of palette.h

constexpr int kTechnologyRasterDisplay = 1;
constexpr int kTechnologyRasterPrinter = 2;

// Font weights.
constexpr int kWeightNormal = 400;
constexpr int kWeightBold = 700;

// Character sets of a font request.
constexpr int kCharsetAnsi = 0;
constexpr int kCharsetDefault = 1;
constexpr int kCharsetSymbol = 2;

constexpr int kTwipsPerInch = 1440;

}  // namespace gdi

#endif  // PLATFORM_GDI_TYPES_H_
