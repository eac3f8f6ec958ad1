// Helpers shared by the drawing-layer families (gdraw, gfont, gtext, gattr).
#ifndef CORE_GDRAW_INTERNAL_H_
#define CORE_GDRAW_INTERNAL_H_

#include <cstdint>
#include <memory>

#include "core/gdraw.h"
#include "platform/gdi/dc.h"

namespace kro::gdraw {

// Percentages used when the host record holds 0 (its options were never set).
inline constexpr int32_t kDefaultRaisedSize = 58;
inline constexpr int32_t kDefaultSmallCapsSize = 70;
// Pixels per inch assumed when a layout gives none.
inline constexpr int32_t kDefaultPixelsPerInch = 96;

// Internal units to a device pixel: trunc((v + (s >> 1) - 1) / s) with v the
// coordinate plus the origin, then the device offset added.
int32_t ToPixelX(const GInfo* g, int32_t x);
int32_t ToPixelY(const GInfo* g, int32_t y);
// A length in internal units to pixels by the same rounding, without origin
// or offset.
int32_t PixelLength(int64_t v, int32_t s);

// The pen position as given to GMove (relative to the origin).
inline int32_t PenX(const GInfo* g) { return g->pen_x + g->pen_base_x; }
inline int32_t PenY(const GInfo* g) { return g->pen_y + g->pen_base_y; }

// The y of GGetPixelPosition.
int32_t GridY(const GInfo* g, int32_t y);

inline gdi::Colour PaletteColour(uint32_t colour) { return gdi::PaletteRgb(colour & 0x00FFFFFF); }

int32_t RaisedSize(const GHostRecord* host);
int32_t SmallCapsSize(const GHostRecord* host);

// Pixels per inch of a layout (zoomed and the display's own), never 0.
int32_t LayoutPpiX(const PageLayout* layout);
int32_t LayoutPpiY(const PageLayout* layout);
int32_t DevicePpiX(const PageLayout* layout);
int32_t DevicePpiY(const PageLayout* layout);

// A device context to measure fonts on: the view window's, or a screen-like
// one at the layout's display resolution when there is no view.
std::unique_ptr<gdi::Dc> MeasuringDc(const PageLayout* layout);

}  // namespace kro::gdraw

#endif  // CORE_GDRAW_INTERNAL_H_
