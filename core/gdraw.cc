/*
 * Turns coordinates in internal units into device pixels and draws lines, rectangles, ellipses and
 * polygons with them through the handle's device context. The setters store pen, colour, dash and
 * mode in the GInfo, and the drawing calls read them from there, so attributes must be set before
 * the call that uses them. Single lines go through LineTo, which also moves the pen, so that
 * successive calls join up; ellipses and polygons select their own pens and brushes and leave the
 * pen position alone. Code that selects a pen or brush puts the old one back, and a changed raster
 * mode goes back to copy.
 */
#include "core/gdraw.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/gdraw_internal.h"
#include "platform/gdi/window.h"

namespace kro::gdraw {

// Adding half a pixel less one before the division makes an exact half round down: with s = 750,
// 375 gives 749 / 750 = 0 and 376 gives 750 / 750 = 1. Division truncates towards zero, so -375
// gives 0 and -1125 gives -751 / 750 = -1.
int32_t PixelLength(int64_t v, int32_t s) {
  if (s <= 0) s = 1;  // the host keeps pixel sizes positive; never divide by 0
  const int64_t p = (v + (s >> 1) - 1) / s;
  // Half the 32-bit range leaves room for the device offset that ToPixelX and ToPixelY add
  // afterwards.
  return static_cast<int32_t>(std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min() / 2,
                                                  std::numeric_limits<int32_t>::max() / 2));
}

// The origin is added in 64 bits, before rounding, so a large coordinate cannot wrap; the offset
// is already in pixels and comes after.
int32_t ToPixelX(const GInfo* g, int32_t x) {
  return PixelLength(static_cast<int64_t>(x) + g->origin_x, g->pixel_x) + g->offset_x;
}

int32_t ToPixelY(const GInfo* g, int32_t y) {
  return PixelLength(static_cast<int64_t>(y) + g->origin_y, g->pixel_y) + g->offset_y;
}

int32_t GridY(const GInfo* g, int32_t y) {
  // The remainder has the sign of y, so the grid position moves towards zero: with 750 units per
  // pixel, 1125 gives 750 and -1125 gives -750.
  const int32_t py = g->pixel_y > 0 ? g->pixel_y : 1;
  return y - y % py;
}

int32_t RaisedSize(const GHostRecord* host) {
  return host && host->raised_size ? host->raised_size : kDefaultRaisedSize;
}

int32_t SmallCapsSize(const GHostRecord* host) {
  return host && host->small_caps_size ? host->small_caps_size : kDefaultSmallCapsSize;
}

int32_t LayoutPpiX(const PageLayout* layout) {
  return layout && layout->ppi_x > 0 ? layout->ppi_x : kDefaultPixelsPerInch;
}
int32_t LayoutPpiY(const PageLayout* layout) {
  return layout && layout->ppi_y > 0 ? layout->ppi_y : kDefaultPixelsPerInch;
}
int32_t DevicePpiX(const PageLayout* layout) {
  return layout && layout->device_ppi_x > 0 ? layout->device_ppi_x : kDefaultPixelsPerInch;
}
int32_t DevicePpiY(const PageLayout* layout) {
  return layout && layout->device_ppi_y > 0 ? layout->device_ppi_y : kDefaultPixelsPerInch;
}

std::unique_ptr<gdi::Dc> MeasuringDc(const PageLayout* layout) {
  // A view that yields no context falls through to the image as well, so callers need no separate
  // case for it.
  if (layout && layout->view) {
    if (auto dc = layout->view->GetDc()) return dc;
  }
  return gdi::Dc::CreateImage(1, 1, DevicePpiX(layout));
}

}  // namespace kro::gdraw

using kro::gdraw::PaletteColour;
using kro::gdraw::PenX;
using kro::gdraw::PenY;
using kro::gdraw::ToPixelX;
using kro::gdraw::ToPixelY;

namespace {

gdi::Rop2 RopOf(const GInfo* g) {
  // Inverting takes no account of the pen colour; it flips what is already on the device.
  return g->draw_mode == kGDrawModeInvert ? gdi::Rop2::kNot : gdi::Rop2::kCopyPen;
}

// The pen of ellipse and polygon outlines.
gdi::Pen OutlinePen(const GInfo* g) {
  return gdi::Pen::Geometric(g->pen_pixels_x, PaletteColour(g->pen_colour), gdi::LineCap::kRound,
                             gdi::LineJoin::kMiter, true);
}

void SetPen(GInfo* g, int32_t x, int32_t y) {
  // Stored relative to the base, so that PenX and PenY give back the same x and y: with a base of
  // 5000, x = 100 is kept as -4900.
  g->pen_x = x - g->pen_base_x;
  g->pen_y = y - g->pen_base_y;
}

// Steps 1-7 of drawing a line from the pen to (x, y); `dashed` lets the dash
// pattern apply.
void LineTo(GInfo* g, int32_t x, int32_t y, bool dashed) {
  // Without a device context only the pen moves, so a sequence of lines still ends where it
  // should.
  gdi::Dc* dc = g->dc;
  if (dc) {
    dc->SetROP2(RopOf(g));
    int32_t x0 = ToPixelX(g, PenX(g)), y0 = ToPixelY(g, PenY(g));
    int32_t x1 = ToPixelX(g, x), y1 = ToPixelY(g, y);
    // The larger coordinate on each axis loses one pixel, whichever end holds it, so a line covers
    // the same pixels in both directions: 10 to 50 and 50 to 10 both cover 10 to 49. An axis on
    // which the ends agree is left alone, so a line of zero length still gives one pixel.
    if (!(g->line_flags & kGLineKeepEnds)) {
      if (x0 != x1) (x0 > x1 ? x0 : x1) -= 1;
      if (y0 != y1) (y0 > y1 ? y0 : y1) -= 1;
    }
    const gdi::Colour colour = PaletteColour(g->pen_colour);
    gdi::Pen pen;
    // Dashes need a pen exactly one pixel wide; wider lines are solid whatever the pattern. Of the
    // patterns that are not solid, kGDashDashed gives dashes and any other value gives dots.
    if (!dashed || g->dash == kGDashSolid || g->pen_pixels_x != 1) {
      pen = gdi::Pen::Geometric(g->pen_pixels_x, colour, gdi::LineCap::kRound, gdi::LineJoin::kRound, true);
    } else {
      pen = gdi::Pen::Cosmetic(g->dash == kGDashDashed ? gdi::PenStyle::kDash : gdi::PenStyle::kDot, colour);
      // Otherwise the gaps of the styled pen would be painted in the background colour.
      dc->SetBkMode(gdi::BkMode::kTransparent);
    }
    // Skips only when both ends lie beyond the same side. The limits are inclusive, so an end
    // exactly on one counts as inside, and a diagonal line that misses the box at a corner is
    // still drawn.
    const bool skip =
        !g->no_clip_test &&
        ((x0 < g->clip_left && x1 < g->clip_left) || (x0 > g->clip_right && x1 > g->clip_right) ||
         (y0 < g->clip_top && y1 < g->clip_top) || (y0 > g->clip_bottom && y1 > g->clip_bottom));
    if (!skip) {
      const gdi::Pen old = dc->SelectPen(pen);
      dc->MoveTo({x0, y0});
      dc->LineTo({x1, y1});
      // The device leaves the last pixel out. In invert mode it is inverted
      // like the rest, so that drawing a line twice takes it away again.
      if (g->draw_mode == kGDrawModeInvert) {
        dc->InvertRect({x1, y1, x1 + 1, y1 + 1});
      } else {
        dc->SetPixel({x1, y1}, colour);
      }
      dc->SelectPen(old);
    }
    dc->SetROP2(gdi::Rop2::kCopyPen);
  }
  // The pen takes the full end point in units, not the trimmed pixel, and does so for skipped
  // lines too; the next line starts from here.
  SetPen(g, x, y);
}

// Points converted to device pixels, into a buffer of the thread's that is
// reused from call to call (the device never calls back into these).
std::vector<gdi::Point>& ToPixels(const GInfo* g, const GPoint* points, int32_t count) {
  // The result stays valid only until the next call on the same thread. The extra reserved place
  // is for the closing point that GDrawPolygon appends.
  thread_local std::vector<gdi::Point> out;
  out.clear();
  out.reserve(static_cast<std::size_t>(count) + 1);
  for (int32_t i = 0; i < count; ++i) out.push_back({ToPixelX(g, points[i].x), ToPixelY(g, points[i].y)});
  return out;
}

}  // namespace

void GMove(GInfo* g, int32_t x, int32_t y) { SetPen(g, x, y); }

int32_t GMoveX(GInfo* g, int32_t x) {
  // The previous position is returned with the pen base added, in the same terms as the argument,
  // so passing it back restores the pen.
  const int32_t previous = PenX(g);
  g->pen_x = x - g->pen_base_x;
  return previous;
}

int32_t GMoveY(GInfo* g, int32_t y) {
  const int32_t previous = PenY(g);
  g->pen_y = y - g->pen_base_y;
  return previous;
}

void GMoveRel(GInfo* g, int32_t dx, int32_t dy) {
  // A relative move needs no pen base, since the base cancels out.
  g->pen_x += dx;
  g->pen_y += dy;
}

int32_t GMoveRelX(GInfo* g, int32_t dx) {
  const int32_t previous = PenX(g);
  g->pen_x += dx;
  return previous;
}

int32_t GMoveRelY(GInfo* g, int32_t dy) {
  const int32_t previous = PenY(g);
  g->pen_y += dy;
  return previous;
}

uint16_t GSetLineDash(GInfo* g, uint16_t pattern) { return std::exchange(g->dash, pattern); }

void GDrawLineTo(GInfo* g, int32_t x, int32_t y) { LineTo(g, x, y, true); }

void GDrawLine(GInfo* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GMove(g, x1, y1);
  GDrawLineTo(g, x2, y2);
}

namespace {

// A solid polyline on a printer: the lines that LineTo would draw, each run
// of them that the clip test keeps as one figure, so that a shape's outline is
// one path in the file rather than a path for every line and end pixel.
void PrintPolyLine(GInfo* g, const GPoint* points, int32_t count) {
  // The caller has checked that there is a device context, that there are at least two points and
  // that the mode is not invert.
  gdi::Dc* dc = g->dc;
  dc->SetROP2(gdi::Rop2::kCopyPen);
  const gdi::Colour colour = PaletteColour(g->pen_colour);
  const gdi::Pen old = dc->SelectPen(
      gdi::Pen::Geometric(g->pen_pixels_x, colour, gdi::LineCap::kRound, gdi::LineJoin::kRound, true));
  // Holds the pixels of the figure being gathered; `end` is the trimmed end of its latest line.
  // Thread-local so that its storage is reused, hence the clear before use.
  thread_local std::vector<gdi::Point> run;
  run.clear();
  gdi::Point end{};
  // Polyline leaves out the last pixel, as LineTo does on the device, so it is set separately. An
  // empty run draws nothing, which makes it harmless to flush after several skipped lines in a
  // row.
  const auto flush = [&] {
    if (run.size() >= 2) {
      run.back() = end;
      dc->Polyline(run);
      dc->SetPixel(end, colour);
    }
    run.clear();
  };
  gdi::Point from{ToPixelX(g, points[0].x), ToPixelY(g, points[0].y)};
  for (int32_t i = 1; i < count; ++i) {
    const gdi::Point to{ToPixelX(g, points[i].x), ToPixelY(g, points[i].y)};
    int32_t x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    // The same trimming and clip test as in LineTo; the two must agree, or a shape would print
    // differently from how it appears on screen.
    if (!(g->line_flags & kGLineKeepEnds)) {
      if (x0 != x1) (x0 > x1 ? x0 : x1) -= 1;
      if (y0 != y1) (y0 > y1 ? y0 : y1) -= 1;
    }
    const bool skip =
        !g->no_clip_test &&
        ((x0 < g->clip_left && x1 < g->clip_left) || (x0 > g->clip_right && x1 > g->clip_right) ||
         (y0 < g->clip_top && y1 < g->clip_top) || (y0 > g->clip_bottom && y1 > g->clip_bottom));
    if (skip) {
      // A skipped line breaks the outline, so the next line kept starts a new figure instead of
      // being joined across the gap.
      flush();
    } else {
      if (run.empty()) {
        run.push_back({x0, y0});
      } else {
        // The trimmed end of the previous line gives way to the untrimmed corner: for a line from
        // x = 10 to 50 followed by one going down, the stored 49 becomes 50.
        run.back() = from;  // a corner: the lines meet at its pixel
      }
      run.push_back({x1, y1});
      end = {x1, y1};
    }
    // Advances after skipped lines too, so the next line starts at its own first point.
    from = to;
  }
  flush();
  dc->SelectPen(old);
  // Leaves the pen at the last point, as drawing line by line would.
  SetPen(g, points[count - 1].x, points[count - 1].y);
}

}  // namespace

void GDrawPolyLine(GInfo* g, const GPoint* points, int32_t count) {
  // With fewer than two points the pen does not move either.
  if (!points || count < 2) return;
  // Inverted outlines take the line-by-line path even on a printer, because PrintPolyLine draws in
  // copy mode only.
  if (g->dc && g->dc->IsPrinting() && g->draw_mode != kGDrawModeInvert) {
    PrintPolyLine(g, points, count);
    return;
  }
  GMove(g, points[0].x, points[0].y);
  // Polylines are solid whatever dash pattern the handle holds.
  for (int32_t i = 1; i < count; ++i) LineTo(g, points[i].x, points[i].y, false);
}

void GDrawRect(GInfo* g, const GRect* rect) {
  // The outline is a hairline whatever the pen thickness, which is put back at the end. The dash
  // pattern still applies, and the pen finishes at the top-left corner.
  const int32_t thickness = GSetPenThickness(g, 1);
  GMove(g, rect->left, rect->top);
  GDrawLineTo(g, rect->right, rect->top);
  GDrawLineTo(g, rect->right, rect->bottom);
  GDrawLineTo(g, rect->left, rect->bottom);
  GDrawLineTo(g, rect->left, rect->top);
  GSetPenThickness(g, thickness);
}

void GFillRect(GInfo* g, const GRect* rect, int32_t colour) {
  if (!g->dc || rect->right <= rect->left || rect->bottom <= rect->top) return;
  int32_t l = ToPixelX(g, rect->left), r = ToPixelX(g, rect->right);
  int32_t t = ToPixelY(g, rect->top), b = ToPixelY(g, rect->bottom);
  // From here r and b are the last pixels inside: edges at pixels 10 and 20 fill 10 to 19. When
  // both edges round to the same pixel nothing is taken off, so a very thin rectangle still fills
  // one pixel.
  if (r != l) --r;
  if (b != t) --b;
  if (const PageLayout* layout = g->layout) {
    l = std::max<int32_t>(l, layout->visible_left);
    t = std::max<int32_t>(t, layout->visible_top);
    r = std::min<int32_t>(r, layout->visible_right);
    b = std::min<int32_t>(b, layout->visible_bottom);
  }
  // Clamping can push the edges past each other when the rectangle lies outside the visible area.
  if (l > r || t > b) return;
  // The device rectangle excludes its right and bottom edges, so one is added back.
  const gdi::Rect box{l, t, r + 1, b + 1};
  // Inverting ignores the colour argument.
  if (g->draw_mode == kGDrawModeInvert) {
    g->dc->InvertRect(box);
    return;
  }
  const uint32_t c = colour == kGColourFill ? g->fill_colour : static_cast<uint32_t>(colour);
  // Ties the brush origin to the device offset, within 0 to 7: an offset of 3 gives 7 - 5 = 2 and
  // one of -2 gives 7 - 2 = 5.
  g->dc->SetBrushOrg({7 - ((-g->offset_x) & 7), 7 - ((-g->offset_y) & 7)});
  g->dc->FillRect(box, gdi::Brush::Solid(PaletteColour(c)));
}

namespace {

// The pixel box of an ellipse: right and bottom one past left and top when
// they would coincide.
gdi::Rect EllipseBox(const GInfo* g, const GRect* rect) {
  const int32_t l = ToPixelX(g, rect->left), t = ToPixelY(g, rect->top);
  int32_t r = ToPixelX(g, rect->right), b = ToPixelY(g, rect->bottom);
  if (r == l) r = l + 1;
  if (b == t) b = t + 1;
  return {l, t, r, b};
}

}  // namespace

void GDrawEllipse(GInfo* g, const GRect* rect) {
  if (!g->dc) return;
  const gdi::Rect box = EllipseBox(g, rect);
  gdi::Dc* dc = g->dc;
  dc->SetROP2(RopOf(g));
  const gdi::Pen old_pen = dc->SelectPen(OutlinePen(g));
  // An arc that starts and ends at the same point is the whole ellipse, and unlike Ellipse it
  // leaves the inside unfilled. For a box from 10 to 50 across, the point is at x = 30.
  const gdi::Point top{box.left + (box.right - box.left) / 2, box.top};
  dc->Arc(box, top, top);
  dc->SelectPen(old_pen);
  dc->SetROP2(gdi::Rop2::kCopyPen);
}

void GFillEllipse(GInfo* g, const GRect* rect, int32_t colour) {
  if (!g->dc || colour == kGColourNone) return;
  const uint32_t c = colour == kGColourFill ? g->fill_colour : static_cast<uint32_t>(colour);
  const gdi::Rect box = EllipseBox(g, rect);
  gdi::Dc* dc = g->dc;
  dc->SetROP2(RopOf(g));
  dc->SetBrushOrg({7 - ((-g->offset_x) & 7), 7 - ((-g->offset_y) & 7)});
  const gdi::Brush old_brush = dc->SelectBrush(gdi::Brush::Solid(PaletteColour(c)));
  // Ellipse draws its rim with the selected pen, so a pen in the fill colour keeps the handle's
  // pen colour out of the fill.
  const gdi::Pen old_pen = dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kSolid, PaletteColour(c)));
  dc->Ellipse(box);
  dc->SelectPen(old_pen);
  dc->SelectBrush(old_brush);
  dc->SetROP2(gdi::Rop2::kCopyPen);
}

void GDrawFillEllipse(GInfo* g, const GRect* rect) {
  GRect fill = *rect;
  const int32_t t = g->pen_thickness;
  // Pulls the fill in under the outline. A thickness of 2250 moves left and top in by 1125, and
  // right and bottom in by 1125 + 562 = 1687. A hairline needs no inset.
  if (t != 1) {
    fill.left += t >> 1;
    fill.top += t >> 1;
    fill.right -= (t >> 1) + (t >> 2);
    fill.bottom -= (t >> 1) + (t >> 2);
  }
  // Fill first, so that the outline lies on top of its edge.
  GFillEllipse(g, &fill, kGColourFill);
  GDrawEllipse(g, rect);
}

void GDrawPolygon(GInfo* g, const GPoint* points, int32_t count) {
  if (!g->dc || !points || count < 2) return;
  std::vector<gdi::Point>& pixels = ToPixels(g, points, count);
  // Closes the outline by returning to the first point.
  pixels.push_back(pixels.front());
  gdi::Dc* dc = g->dc;
  dc->SetROP2(RopOf(g));
  const gdi::Pen old_pen = dc->SelectPen(OutlinePen(g));
  dc->Polyline(pixels);
  dc->SelectPen(old_pen);
  dc->SetROP2(gdi::Rop2::kCopyPen);
}

void GFillPolygon(GInfo* g, const GPoint* points, int32_t count, int32_t colour) {
  if (!g->dc || !points || count < 1) return;
  const uint32_t c = colour == kGColourFill ? g->fill_colour : static_cast<uint32_t>(colour);
  thread_local std::vector<gdi::Point> kept;
  kept.clear();
  kept.reserve(static_cast<std::size_t>(count));
  int32_t source[2] = {0, 0};  // index in `points` of the first two kept points
  for (int32_t i = 0; i < count; ++i) {
    const gdi::Point p{ToPixelX(g, points[i].x), ToPixelY(g, points[i].y)};
    // Drops a point only when it lands on the same pixel as the one kept just before it; a later
    // return to an earlier pixel is kept.
    if (!kept.empty() && kept.back() == p) continue;
    if (kept.size() < 2) source[kept.size()] = i;
    kept.push_back(p);
  }
  if (kept.size() == 2) {
    // Thinner than a pixel: a hairline between the two points as given.
    const int32_t pen_x = g->pen_x, pen_y = g->pen_y;
    // GDrawLine works from the handle's own attributes, so they are set for the hairline and then
    // restored, along with the pen position that it moves.
    const uint32_t pen_colour = GSetPenColour(g, c);
    const int32_t thickness = GSetPenThickness(g, 1);
    const uint16_t dash = GSetLineDash(g, kGDashSolid);
    // The original units are used, not the kept pixels, because GDrawLine converts and trims them
    // itself.
    const GPoint& a = points[source[0]];
    const GPoint& b = points[source[1]];
    GDrawLine(g, a.x, a.y, b.x, b.y);
    GSetLineDash(g, dash);
    GSetPenThickness(g, thickness);
    GSetPenColour(g, pen_colour);
    g->pen_x = pen_x;
    g->pen_y = pen_y;
    return;
  }
  // A single kept point means that the whole shape fell on one pixel, and nothing is drawn.
  if (kept.size() < 3) return;
  gdi::Dc* dc = g->dc;
  dc->SetROP2(RopOf(g));
  const gdi::Brush old_brush = dc->SelectBrush(gdi::Brush::Solid(PaletteColour(c)));
  // Without a null pen, Polygon would also outline the shape with whatever pen is selected.
  const gdi::Pen old_pen = dc->SelectPen(gdi::Pen::Null());
  dc->Polygon(kept);
  dc->SelectPen(old_pen);
  dc->SelectBrush(old_brush);
  dc->SetROP2(gdi::Rop2::kCopyPen);
}

void GDrawFillPolygon(GInfo* g, const GPoint* points, int32_t count) {
  GFillPolygon(g, points, count, kGColourFill);
  GDrawPolygon(g, points, count);
}

void GGetPixelSize(GInfo* g, GPoint* out) {
  out->x = g->pixel_x;
  out->y = g->pixel_y;
}

void GGetPixelPosition(GInfo* g, GPoint* out, int32_t x, int32_t y) {
  const int32_t px = g->pixel_x > 0 ? g->pixel_x : 1;
  const int32_t w = g->host ? g->host->page_width : 0;
  // From page_width onwards x is snapped from the right page's own left edge. With a page width of
  // 612100 and 750 units per pixel, 613225 lies 1125 in, which snaps to 750 and gives 612850.
  if (g->host && x >= w) {
    const int64_t d = static_cast<int64_t>(x) - w;
    out->x = static_cast<int32_t>(w + (d - d % px));
  } else {
    out->x = x - x % px;
  }
  out->y = kro::gdraw::GridY(g, y);
}

int32_t GSetPenThickness(GInfo* g, int32_t thickness) {
  const int32_t previous = g->pen_thickness;
  g->pen_thickness = thickness;
  // A thickness of 1 means one pixel at any zoom. Others are rounded like coordinates, so 3000 at
  // 750 units per pixel gives 4 and 300 gives 0. The widths are worked out here from the current
  // pixel size; if that changes, the thickness must be set again.
  if (thickness == 1) {
    g->pen_pixels_x = 1;
    g->pen_pixels_y = 1;
  } else {
    g->pen_pixels_x =
        static_cast<int16_t>(std::clamp(kro::gdraw::PixelLength(thickness, g->pixel_x), 0, 0x7FFF));
    g->pen_pixels_y =
        static_cast<int16_t>(std::clamp(kro::gdraw::PixelLength(thickness, g->pixel_y), 0, 0x7FFF));
  }
  return previous;
}

uint32_t GSetPenColour(GInfo* g, uint32_t colour) { return std::exchange(g->pen_colour, colour); }
uint32_t GSetFillColour(GInfo* g, uint32_t colour) { return std::exchange(g->fill_colour, colour); }
uint32_t GSetTextFgColour(GInfo* g, uint32_t colour) { return std::exchange(g->text_fg, colour); }
uint32_t GSetTextBgColour(GInfo* g, uint32_t colour) { return std::exchange(g->text_bg, colour); }

int32_t GSetDrawMode(GInfo* g, int32_t mode) {
  // Only the low eight bits of the mode are kept.
  return std::exchange(g->draw_mode, static_cast<uint8_t>(mode));
}

int32_t GSetPenStyle(GInfo* g, uint32_t colour, int32_t thickness) {
  // The previous colour is not returned; a caller that has to restore it must read it first.
  GSetPenColour(g, colour);
  return GSetPenThickness(g, thickness);
}

int32_t GSetPenColours(GInfo* g, uint32_t fill, uint32_t pen, int32_t mode) {
  GSetFillColour(g, fill);
  GSetPenColour(g, pen);
  // Only the previous mode comes back, not the two colours.
  return GSetDrawMode(g, mode);
}

void GSetTextColours(GInfo* g, uint32_t foreground, uint32_t background, int32_t mode) {
  GSetTextFgColour(g, foreground);
  GSetTextBgColour(g, background);
  GSetTextMode(g, mode);
}

int32_t GSetTextMode(GInfo* g, int32_t mode) {
  return std::exchange(g->text_mode, static_cast<uint8_t>(mode));
}

int32_t GGetGHandleType(GInfo* g) { return g->kind; }
int32_t GGetDrawFlags(GInfo* g) { return g->draw_flags; }
