// Device contexts: construction, state, mapping, clipping and transfers.
// Lines and shapes are in dc_shapes.cc, text in dc_text.cc.
#include "platform/gdi/dc.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace gdi {
namespace {

constexpr double kMillimetresPerInch = 25.4;

// Coordinates are worked out in 64 bits and may leave the range of int; they stop at its ends
// instead of wrapping, so 2147483648 becomes 2147483647.
int ClampInt(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

Pen Pen::Cosmetic(PenStyle style, Colour colour) {
  Pen pen;
  pen.style = style;
  pen.colour = colour;
  return pen;
}

// A width of zero or less becomes 1, so a geometric pen has a positive width.
Pen Pen::Geometric(std::int32_t width, Colour colour, LineCap cap, LineJoin join, bool inside_frame) {
  Pen pen;
  pen.width = std::max<std::int32_t>(width, 1);
  pen.geometric = true;
  pen.colour = colour;
  pen.cap = cap;
  pen.join = join;
  pen.inside_frame = inside_frame;
  return pen;
}

Pen Pen::Null() {
  Pen pen;
  pen.style = PenStyle::kNull;
  return pen;
}

// Takes over one reference to `surface`, which the destructor gives back. Callers that keep their
// own handle pass in a fresh cairo_surface_reference. Only a recording context starts with call
// logging on.
Dc::Dc(DcKind kind, cairo_surface_t* surface, int width, int height, int dpi_x, int dpi_y)
    : kind_(kind), surface_(surface), width_(width), height_(height), dpi_x_(dpi_x), dpi_y_(dpi_y) {
  logging_ = kind == DcKind::kRecording;
  ResetCairo();
}

// Flush needs the cairo context and the surface, so it runs before either is released. A PDF
// surface is finished explicitly, which completes the file even if someone else still holds a
// reference to the surface.
Dc::~Dc() {
  if (glyphs_) pango_glyph_string_free(glyphs_);
  if (path_) cairo_path_destroy(path_);
  Flush();
  cairo_destroy(cr_);
  if (kind_ == DcKind::kPdf) cairo_surface_finish(surface_);
  cairo_surface_destroy(surface_);
}

std::unique_ptr<Dc> Dc::CreateImage(int width, int height, int dpi) {
  auto bitmap = Bitmap::Create(width, height);
  if (!bitmap || dpi <= 0) return nullptr;
  // The extra reference keeps the pixels alive after the local Bitmap is destroyed at the end of
  // this function.
  cairo_surface_t* surface = cairo_surface_reference(bitmap->surface());
  std::unique_ptr<Dc> dc(new Dc(DcKind::kImage, surface, width, height, dpi, dpi));
  dc->FillRect({0, 0, width, height}, Brush::Solid(kWhite));
  return dc;
}

// `width` and `height` are the whole sheet in device pixels, and the offsets are the margin on
// each side that cannot be printed. The context itself covers only the area between the margins,
// so offsets that leave nothing are refused.
std::unique_ptr<Dc> Dc::CreatePdf(const std::string& path, int width, int height, int dpi, int offset_x,
                                  int offset_y) {
  if (width <= 0 || height <= 0 || dpi <= 0 || offset_x < 0 || offset_y < 0 || 2 * offset_x >= width ||
      2 * offset_y >= height) {
    return nullptr;
  }
  // PDF surfaces are measured in points, 72 to the inch. At 600 dpi the scale is 0.12, and a sheet
  // 5100 pixels wide becomes 612 points.
  const double scale = 72.0 / dpi;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width * scale, height * scale);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // With this scale and offset on the surface, drawing code goes on working in device pixels, and
  // pixel (0, 0) falls on the corner of the printable area. The offset is given in points, hence
  // the multiplication.
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_surface_set_device_offset(surface, offset_x * scale, offset_y * scale);
  std::unique_ptr<Dc> dc(
      new Dc(DcKind::kPdf, surface, width - 2 * offset_x, height - 2 * offset_y, dpi, dpi));
  dc->offset_x_ = offset_x;
  dc->offset_y_ = offset_y;
  return dc;
}

std::unique_ptr<Dc> Dc::CreateForSurface(cairo_surface_t* surface, int width, int height, int dpi) {
  if (!surface || dpi <= 0) return nullptr;
  return std::unique_ptr<Dc>(
      new Dc(DcKind::kWindow, cairo_surface_reference(surface), width, height, dpi, dpi));
}

// Without a reference the context assumes 96 dpi. It starts on a 1 x 1 stock bitmap so that there
// is a surface to draw on before a bitmap is selected.
std::unique_ptr<Dc> Dc::CreateMemory(const Dc* reference) {
  const int dpi_x = reference ? reference->dpi_x_ : 96;
  const int dpi_y = reference ? reference->dpi_y_ : 96;
  auto stock = Bitmap::Create(1, 1);
  if (!stock) return nullptr;
  std::unique_ptr<Dc> dc(
      new Dc(DcKind::kMemory, cairo_surface_reference(stock->surface()), 1, 1, dpi_x, dpi_y));
  // Kept for the life of the context, because SelectBitmap(nullptr) goes back to it.
  dc->stock_bitmap_ = std::move(stock);
  if (reference) dc->logging_ = reference->logging_;
  return dc;
}

std::unique_ptr<Dc> Dc::CreateRecording(int width, int height, int dpi) {
  if (width <= 0 || height <= 0 || dpi <= 0) return nullptr;
  cairo_rectangle_t extents = {0, 0, static_cast<double>(width), static_cast<double>(height)};
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  return std::unique_ptr<Dc>(new Dc(DcKind::kRecording, surface, width, height, dpi, dpi));
}

// The size is taken from the right and bottom edges, not from the width and height of `bounds`, so
// coordinates go on counting from the surface's own origin when `bounds` starts elsewhere.
std::unique_ptr<Dc> Dc::CreateForRecordingSurface(cairo_surface_t* surface, const Rect& bounds, int dpi) {
  std::unique_ptr<Dc> dc(
      new Dc(DcKind::kMetafile, cairo_surface_reference(surface), bounds.right, bounds.bottom, dpi, dpi));
  return dc;
}

// Starts a new cairo context on the current surface. A new context knows neither the antialiasing
// setting nor the clip, so both are set again here; the rest of the drawing state lives in state_
// and is not touched. The constructor arrives here with no old context to flush.
void Dc::ResetCairo() {
  if (cr_) {
    Flush();
    cairo_destroy(cr_);
  }
  cr_ = cairo_create(surface_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  ApplyClip();
}

// A call goes to the sink when one is set and otherwise to this context's own list, never to both.
void Dc::LogCall(const char* op, std::initializer_list<std::int64_t> args, std::string_view text) {
  (sink_ ? *sink_ : calls_).push_back(DcCall{op, std::vector<std::int64_t>(args), std::string(text)});
}

int Dc::GetDeviceCaps(DeviceCap cap) const {
  switch (cap) {
    case DeviceCap::kLogPixelsX:
      return dpi_x_;
    case DeviceCap::kLogPixelsY:
      return dpi_y_;
    case DeviceCap::kHorzRes:
      return width_;
    case DeviceCap::kVertRes:
      return height_;
    case DeviceCap::kHorzSize:
      // Pixels to millimetres: 960 pixels at 96 dpi are 10 inches, which gives 254.
      return static_cast<int>(std::lround(width_ * kMillimetresPerInch / dpi_x_));
    case DeviceCap::kVertSize:
      return static_cast<int>(std::lround(height_ * kMillimetresPerInch / dpi_y_));
    case DeviceCap::kBitsPixel:
      return 24;
    case DeviceCap::kPlanes:
      return 1;
    case DeviceCap::kNumColors:
      return -1;
    case DeviceCap::kSizePalette:
      return PaletteDeviceForTesting() ? 256 : 0;
    case DeviceCap::kRasterCaps:
      return kRasterCapBitBlt | kRasterCapStretchBlt | kRasterCapDiBits |
             (PaletteDeviceForTesting() ? kRasterCapPalette : 0);
    case DeviceCap::kTechnology:
      return kind_ == DcKind::kPdf ? kTechnologyRasterPrinter : kTechnologyRasterDisplay;
    // Undoes the subtraction made in CreatePdf: a sheet of 5100 pixels with offsets of 100 has
    // width_ 4900 and reports 5100 again. Contexts without offsets report their plain size.
    case DeviceCap::kPhysicalWidth:
      return width_ + 2 * offset_x_;
    case DeviceCap::kPhysicalHeight:
      return height_ + 2 * offset_y_;
    case DeviceCap::kPhysicalOffsetX:
      return offset_x_;
    case DeviceCap::kPhysicalOffsetY:
      return offset_y_;
  }
  return 0;
}

// Takes device pixels, not logical units. Surfaces that are not images have no pixel memory to
// read and give black, as does a point outside the context.
Colour Dc::Pixel(int x, int y) const {
  if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) return kBlack;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t argb;
  std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
  return Rgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

bool Dc::WritePng(const std::string& path) const {
  Flush();
  cairo_surface_flush(surface_);
  if (cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE) {
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }
  // Other surfaces are rendered onto white first.
  auto image = Bitmap::Create(width_, height_);
  // The image starts black, so it is painted white before the surface is laid over it; otherwise
  // parts that were never drawn would come out black.
  if (!image) return false;
  cairo_t* cr = cairo_create(image->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return image->WritePng(path);
}

void Dc::EndPage() {
  Log("EndPage", {});
  Flush();
  cairo_show_page(cr_);
}

// Finishing writes out what the surface still holds, so the status is read only afterwards. Cairo
// contexts and surfaces keep their first error, so a failure in earlier drawing also shows up
// here. Nothing can be drawn on the surface afterwards.
bool Dc::Finish() {
  Flush();
  cairo_surface_flush(surface_);
  cairo_surface_finish(surface_);
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

// State ---------------------------------------------------------------------

int Dc::SaveDC() {
  // Copies what state_ holds: mapping, tools, colours, font and clip. The selected bitmap and
  // palette are kept outside it and are not saved. The returned level is the new depth of the
  // stack, 1 for the first save.
  saved_.push_back(state_);
  Log("SaveDC", {});
  return static_cast<int>(saved_.size());
}

bool Dc::RestoreDC(int level) {
  Log("RestoreDC", {level});
  // A negative level counts back from the newest save. With three saved states, -1 gives 3 + 1 - 1
  // = 3, the newest, and -2 gives 2. Zero and levels beyond the stack are refused with the state
  // unchanged.
  if (level < 0) level = static_cast<int>(saved_.size()) + 1 + level;
  if (level < 1 || level > static_cast<int>(saved_.size())) return false;
  state_ = saved_[static_cast<std::size_t>(level - 1)];
  // Drops the restored state and those saved after it: restoring level 2 of 3 leaves only level 1.
  // The clip is part of the state, so cairo has to be given it again.
  saved_.resize(static_cast<std::size_t>(level - 1));
  ApplyClip();
  return true;
}

// Only stored here; coordinates are converted when a call uses them. The clip is already in device
// pixels and so does not move when the mapping changes. Like the other setters, it returns the old
// value so that the caller can put it back.
MapMode Dc::SetMapMode(MapMode mode) {
  Log("SetMapMode", {static_cast<int>(mode)});
  return std::exchange(state_.map_mode, mode);
}

Point Dc::SetWindowOrg(Point origin) {
  Log("SetWindowOrg", {origin.x, origin.y});
  return std::exchange(state_.window_org, origin);
}

Point Dc::SetViewportOrg(Point origin) {
  Log("SetViewportOrg", {origin.x, origin.y});
  return std::exchange(state_.viewport_org, origin);
}

// Device pixels per logical unit. With 1440 twips to the inch, 96 dpi gives 1/15, so 150 twips are
// 10 pixels.
double Dc::ScaleX() const {
  return state_.map_mode == MapMode::kTwips ? static_cast<double>(dpi_x_) / kTwipsPerInch : 1.0;
}

double Dc::ScaleY() const {
  return state_.map_mode == MapMode::kTwips ? static_cast<double>(dpi_y_) / kTwipsPerInch : 1.0;
}

double Dc::DevX(double x) const { return (x - state_.window_org.x) * ScaleX() + state_.viewport_org.x; }

// In twips mode y grows upwards while device rows grow downwards, so the scaled distance from the
// window origin changes sign before the viewport origin is added.
double Dc::DevY(double y) const {
  const double d = (y - state_.window_org.y) * ScaleY();
  return (state_.map_mode == MapMode::kTwips ? -d : d) + state_.viewport_org.y;
}

// Text mode maps one unit to one pixel and stays in whole numbers, so no precision is lost. In
// twips mode the result is rounded to the nearest pixel: at 96 dpi, 22 twips (1.47) give 1 and 23
// twips (1.53) give 2.
int Dc::PixX(std::int64_t x) const {
  if (state_.map_mode == MapMode::kText) {
    return ClampInt(x - state_.window_org.x + state_.viewport_org.x);
  }
  return ClampInt(std::llround(DevX(static_cast<double>(x))));
}

int Dc::PixY(std::int64_t y) const {
  if (state_.map_mode == MapMode::kText) {
    return ClampInt(y - state_.window_org.y + state_.viewport_org.y);
  }
  return ClampInt(std::llround(DevY(static_cast<double>(y))));
}

Point Dc::LogicalToDevice(Point p) const { return {PixX(p.x), PixY(p.y)}; }

// The inverse of LogicalToDevice up to rounding. With both origins at zero in twips mode at 96
// dpi, pixel (10, 10) gives (150, -150).
Point Dc::DeviceToLogical(Point p) const {
  const double x = (p.x - state_.viewport_org.x) / ScaleX() + state_.window_org.x;
  double dy = (p.y - state_.viewport_org.y) / ScaleY();
  if (state_.map_mode == MapMode::kTwips) dy = -dy;
  return {ClampInt(std::llround(x)), ClampInt(std::llround(dy + state_.window_org.y))};
}

// The upward y axis of twips mode, or corners given in reverse, would turn the rectangle inside
// out; the swaps keep left <= right and top <= bottom for the clipping and transfer code.
Rect Dc::DeviceRect(const Rect& r) const {
  int l = PixX(r.left), rr = PixX(r.right), t = PixY(r.top), b = PixY(r.bottom);
  if (l > rr) std::swap(l, rr);
  if (t > b) std::swap(t, b);
  return {l, t, rr, b};
}

Pen Dc::SelectPen(const Pen& pen) {
  Log("SelectPen", {static_cast<int>(pen.style), pen.width, pen.geometric ? 1 : 0, pen.inside_frame ? 1 : 0,
                    static_cast<int>(pen.cap), static_cast<int>(pen.join), pen.colour});
  return std::exchange(state_.pen, pen);
}

Brush Dc::SelectBrush(const Brush& brush) {
  Log("SelectBrush", {brush.null ? 1 : 0, brush.colour});
  return std::exchange(state_.brush, brush);
}

Point Dc::SetBrushOrg(Point origin) {
  Log("SetBrushOrg", {origin.x, origin.y});
  return std::exchange(state_.brush_org, origin);
}

Rop2 Dc::SetROP2(Rop2 rop) {
  Log("SetROP2", {static_cast<int>(rop)});
  return std::exchange(state_.rop2, rop);
}

PolyFillMode Dc::SetPolyFillMode(PolyFillMode mode) {
  Log("SetPolyFillMode", {static_cast<int>(mode)});
  return std::exchange(state_.fill_mode, mode);
}

Colour Dc::SetTextColor(Colour colour) {
  Log("SetTextColor", {colour});
  return std::exchange(state_.text_colour, colour);
}

Colour Dc::SetBkColor(Colour colour) {
  Log("SetBkColor", {colour});
  return std::exchange(state_.bk_colour, colour);
}

BkMode Dc::SetBkMode(BkMode mode) {
  Log("SetBkMode", {static_cast<int>(mode)});
  return std::exchange(state_.bk_mode, mode);
}

TextAlign Dc::SetTextAlign(TextAlign align) {
  Log("SetTextAlign", {static_cast<int>(align)});
  return std::exchange(state_.text_align, align);
}

// The font is held as a bare pointer and stays the caller's. Saved states hold the same pointer,
// so it is needed for as long as a RestoreDC could bring it back.
const Font* Dc::SelectFont(const Font* font) {
  if (font) {
    Log("SelectFont",
        {font->request().height, font->request().weight, font->request().italic ? 1 : 0,
         font->request().escapement},
        font->request().Face());
  } else {
    Log("SelectFont", {0});
  }
  return std::exchange(state_.font, font);
}

// Clipping ------------------------------------------------------------------

void Dc::ApplyClip() {
  // Flushed first, so that drawing still pending is not cut by the new clip. The old clip is then
  // reset, because cairo_clip can only narrow the clip in force.
  Flush();
  cairo_reset_clip(cr_);
  // No clip and an empty clip differ: without one the whole surface can be drawn on, while a
  // region with no rectangles makes an empty path, which clips everything away.
  if (!state_.clip) return;
  cairo_new_path(cr_);
  for (const Rect& r : state_.clip->Rects()) cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr_);
}

// The region is copied and taken in device pixels, with no mapping applied, unlike the rectangles
// of IntersectClipRect and ExcludeClipRect. Null removes the clip.
void Dc::SelectClipRgn(const Region* region) {
  if (region) {
    const Rect box = region->Box();
    Log("SelectClipRgn", {box.left, box.top, box.right, box.bottom});
    state_.clip = *region;
  } else {
    Log("SelectClipRgn", {});
    state_.clip.reset();
  }
  ApplyClip();
}

void Dc::IntersectClipRect(const Rect& r) {
  Log("IntersectClipRect", {r.left, r.top, r.right, r.bottom});
  const Region rect(DeviceRect(r));
  if (state_.clip) {
    state_.clip->Intersect(rect);
  } else {
    state_.clip = rect;
    // The first rectangle is also cut to the surface, so the stored clip does not reach beyond it
    // and GetClipBox reports no more than can be drawn on.
    state_.clip->Intersect(Region(Rect{0, 0, width_, height_}));
  }
  ApplyClip();
}

void Dc::ExcludeClipRect(const Rect& r) {
  Log("ExcludeClipRect", {r.left, r.top, r.right, r.bottom});
  // Something has to be there to subtract from, so no clip is first written out as the whole
  // surface.
  if (!state_.clip) state_.clip = Region(Rect{0, 0, width_, height_});
  state_.clip->Subtract(Region(DeviceRect(r)));
  ApplyClip();
}

// In device pixels. When the clip lies wholly off the surface, the edges cross and the box comes
// out empty.
Rect Dc::VisibleBox() const {
  Rect box{0, 0, width_, height_};
  if (state_.clip) {
    const Rect c = state_.clip->Box();
    box = {std::max(box.left, c.left), std::max(box.top, c.top), std::min(box.right, c.right),
           std::min(box.bottom, c.bottom)};
  }
  return box;
}

// Converting the corners in twips mode turns top and bottom around, so each edge is picked again
// by size. The result is in logical units.
Rect Dc::GetClipBox() const {
  const Rect box = state_.clip ? state_.clip->Box() : Rect{0, 0, width_, height_};
  const Point a = DeviceToLogical({box.left, box.top});
  const Point b = DeviceToLogical({box.right, box.bottom});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Transfers -----------------------------------------------------------------

const Palette* Dc::SelectPalette(const Palette* palette, bool background) {
  Log("SelectPalette",
      {palette ? static_cast<std::int64_t>(palette->entries().size()) : 0, background ? 1 : 0});
  // The palette is only remembered, not owned, and no pixel changes.
  const Palette* previous = palette_;
  palette_ = palette;
  return previous;
}

int Dc::RealizePalette() {
  Log("RealizePalette", {});
  return 0;
}

// Only memory contexts can change their surface. Null is returned for the other kinds, and also
// when the stock bitmap was the one selected before.
Bitmap* Dc::SelectBitmap(Bitmap* bitmap) {
  if (kind_ != DcKind::kMemory) return nullptr;
  Log("SelectBitmap", {bitmap ? bitmap->width() : 0, bitmap ? bitmap->height() : 0});
  Bitmap* previous = bitmap_;
  bitmap_ = bitmap;
  Bitmap* target = bitmap ? bitmap : stock_bitmap_.get();
  // The old surface can be released here because the cairo context holds a reference of its own
  // until ResetCairo destroys it. The new one is referenced, so the bitmap's owner and this
  // context each give up their own share.
  cairo_surface_destroy(surface_);
  surface_ = cairo_surface_reference(target->surface());
  width_ = target->width();
  height_ = target->height();
  // A path kept from the old surface does not carry over to the new bitmap.
  if (path_) {
    cairo_path_destroy(path_);
    path_ = nullptr;
  }
  path_open_ = false;
  ResetCairo();
  return previous;
}

void Dc::BitBlt(const Rect& dest, const Dc& source, Point source_origin, Rop rop) {
  Log("BitBlt", {dest.left, dest.top, dest.right, dest.bottom, source_origin.x, source_origin.y,
                 static_cast<int>(rop)});
  const Rect d = DeviceRect(dest);
  const Point s = source.LogicalToDevice(source_origin);
  // The source takes its size from the destination in device pixels, so BitBlt does not scale even
  // when the two contexts have different mappings. Only the source origin goes through the
  // source's mapping.
  const Rect src{s.x, s.y, s.x + d.Width(), s.y + d.Height()};
  CombineBlit(d, source.surface_, src, rop);
}

void Dc::StretchBlt(const Rect& dest, const Dc& source, const Rect& source_rect, Rop rop) {
  Log("StretchBlt", {dest.left, dest.top, dest.right, dest.bottom, source_rect.left, source_rect.top,
                     source_rect.right, source_rect.bottom, static_cast<int>(rop)});
  // Each rectangle goes through the mapping of its own context. DeviceRect puts the edges in
  // order, so reversed corners do not mirror the picture.
  CombineBlit(DeviceRect(dest), source.surface_, source.DeviceRect(source_rect), rop);
}

// `dest` is in logical units but `area` is in pixels of `surface`. `op` is only the name under
// which the call is logged.
void Dc::StretchSurface(const Rect& dest, cairo_surface_t* surface, const Rect& area, const char* op) {
  Log(op, {dest.left, dest.top, dest.right, dest.bottom});
  if (dest.IsEmpty() || area.IsEmpty()) return;
  CombineBlit(DeviceRect(dest), surface, area, Rop::kSrcCopy);
}

// Returns false before a pixel is written when a condition does not hold, so the caller can still
// draw through cairo. It returns true even if the clip leaves nothing to copy. The caller makes
// sure that surface_ is an image and that `source` is a different surface, so the rows do not
// overlap.
bool Dc::CopyRows(const Rect& d, cairo_surface_t* source, const Rect& s) {
  // Straight copies between images of one format, with the source inside its
  // image and a clip of whole rectangles, move rows with memcpy: the same
  // bytes cairo's copy gives, without its per-call set-up.
  if (d.Width() != s.Width() || d.Height() != s.Height()) return false;
  if (cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface_);
  if (format != cairo_image_surface_get_format(source) ||
      (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)) {
    return false;
  }
  if (s.left < 0 || s.top < 0 || s.right > cairo_image_surface_get_width(source) ||
      s.bottom > cairo_image_surface_get_height(source)) {
    return false;
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // The clip rectangles come back in user coordinates, which are device pixels only while the
  // matrix is the identity.
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0) return false;
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr_);
  // Cairo gives an error status when the clip cannot be expressed as rectangles.
  if (clip->status != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  std::vector<Rect> areas;
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    const double l = std::max<double>(c.x, d.left), t = std::max<double>(c.y, d.top);
    const double r = std::min<double>(c.x + c.width, d.right), b = std::min<double>(c.y + c.height, d.bottom);
    const Rect a{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
    // The cast cuts off fractions, so a difference shows an edge between two pixels; cairo has to
    // decide those pixels.
    if (a.left != l || a.top != t || a.right != r || a.bottom != b) {  // a clip off the pixel grid
      cairo_rectangle_list_destroy(clip);
      return false;
    }
    const Rect inside{std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, width_),
                      std::min(a.bottom, height_)};
    if (!inside.IsEmpty()) areas.push_back(inside);
  }
  cairo_rectangle_list_destroy(clip);
  cairo_surface_flush(source);
  cairo_surface_flush(surface_);
  const unsigned char* in = cairo_image_surface_get_data(source);
  unsigned char* out = cairo_image_surface_get_data(surface_);
  const std::ptrdiff_t in_stride = cairo_image_surface_get_stride(source);
  const std::ptrdiff_t out_stride = cairo_image_surface_get_stride(surface_);
  for (const Rect& a : areas) {
    // Moves the source start by as much as the clip cut off the destination: with d.left 10,
    // a.left 15 and s.left 40, the copy starts at source column 45.
    const std::ptrdiff_t sx0 = s.left + (a.left - d.left), sy0 = s.top + (a.top - d.top);
    const std::ptrdiff_t row_bytes = std::ptrdiff_t{a.Width()} * 4;
    // Holds only when both strides equal the copied width, so there is neither padding nor an
    // uncopied pixel between rows.
    if (row_bytes == in_stride && row_bytes == out_stride) {
      // Whole rows of both images: one block.
      std::memcpy(out + a.top * out_stride, in + sy0 * in_stride,
                  static_cast<size_t>(row_bytes) * a.Height());
      cairo_surface_mark_dirty_rectangle(surface_, a.left, a.top, a.Width(), a.Height());
      continue;
    }
    for (int y = 0; y < a.Height(); ++y) {
      std::memcpy(out + (a.top + y) * out_stride + std::ptrdiff_t{a.left} * 4,
                  in + (sy0 + y) * in_stride + sx0 * 4, static_cast<size_t>(a.Width()) * 4);
    }
    cairo_surface_mark_dirty_rectangle(surface_, a.left, a.top, a.Width(), a.Height());
  }
  return true;
}

// Both rectangles are in device pixels. A transfer tries plain row copies first, then a cairo
// paint, and AND and XOR on images are worked out pixel by pixel at the end.
void Dc::CombineBlit(const Rect& d, cairo_surface_t* source, const Rect& s, Rop rop) {
  if (d.IsEmpty() || s.IsEmpty()) return;
  Flush();
  if (source == surface_) {
    // A transfer within one surface (scrolling): copy the source area first,
    // since cairo does not read and write one surface at once.
    const Rect area{std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, width_),
                    std::min(s.bottom, height_)};
    if (area.IsEmpty()) return;
    auto copy = Bitmap::Create(area.Width(), area.Height());
    if (!copy) return;
    cairo_surface_flush(surface_);
    cairo_t* cr = cairo_create(copy->surface());
    cairo_set_source_surface(cr, surface_, -area.left, -area.top);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The source rectangle in the coordinates of the copy, at its full size so that the scale
    // stays the same. With s.left -5 the copy starts at column 0 and the shifted left edge is
    // still -5. The copy is a surface of its own, so the call goes no deeper than once.
    const Rect shifted{s.left - area.left, s.top - area.top, s.right - area.left, s.bottom - area.top};
    CombineBlit(d, copy->surface(), shifted, rop);
    return;
  }
  // Destination pixels per source pixel: 50 source columns over 100 destination columns give 2.
  const double sx = static_cast<double>(d.Width()) / s.Width();
  const double sy = static_cast<double>(d.Height()) / s.Height();
  const bool image = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE;
  if (rop == Rop::kSrcCopy && image && CopyRows(d, source, s)) return;
  if (rop == Rop::kSrcCopy || !image) {
    // Copies, and on vector surfaces the nearest blend of the other two.
    cairo_save(cr_);
    cairo_rectangle(cr_, d.left, d.top, d.Width(), d.Height());
    cairo_clip(cr_);
    // The origin moves to the destination corner, the scale applies from there, and the source is
    // shifted by its own corner, so that source pixel (s.left, s.top) lands on (d.left, d.top).
    cairo_translate(cr_, d.left, d.top);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, source, -s.left, -s.top);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    // For pure black and white these blends equal the bitwise results: multiplying by white keeps
    // the destination and by black clears it, while the difference with white inverts it and with
    // black keeps it.
    cairo_set_operator(cr_, rop == Rop::kSrcCopy  ? CAIRO_OPERATOR_SOURCE
                            : rop == Rop::kSrcAnd ? CAIRO_OPERATOR_MULTIPLY
                                                  : CAIRO_OPERATOR_DIFFERENCE);
    cairo_paint(cr_);
    cairo_restore(cr_);
    return;
  }
  // AND and XOR are bitwise: combine the pixels in a scratch image, then copy
  // the result back through the clip.
  const Rect area{std::max(d.left, 0), std::max(d.top, 0), std::min(d.right, width_),
                  std::min(d.bottom, height_)};
  // The scratch image covers only the part of the destination on the surface, which also keeps the
  // pixel reads below inside the image.
  if (area.IsEmpty()) return;
  auto scratch = Bitmap::Create(area.Width(), area.Height());
  if (!scratch) return;
  cairo_t* cr = cairo_create(scratch->surface());
  // Keeps the picture in place when the destination was cut: with d.left -10 and area.left 0 the
  // drawing starts at -10, and the first ten columns fall outside the scratch image.
  cairo_translate(cr, d.left - area.left, d.top - area.top);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, source, -s.left, -s.top);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scratch->surface());
  cairo_surface_flush(surface_);
  unsigned char* out = cairo_image_surface_get_data(scratch->surface());
  const int out_stride = cairo_image_surface_get_stride(scratch->surface());
  const unsigned char* in = cairo_image_surface_get_data(surface_);
  const int in_stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < area.Height(); ++y) {
    auto* o = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
    const auto* i =
        reinterpret_cast<const std::uint32_t*>(in + static_cast<std::ptrdiff_t>(y + area.top) * in_stride +
                                               static_cast<std::ptrdiff_t>(area.left) * 4);
    for (int x = 0; x < area.Width(); ++x) {
      // Only the colour bits are combined, and the top byte is set to 0xFF, since XOR of two equal
      // top bytes would clear it. 0xFFFFFFFF XOR 0xFF0000FF gives 0xFFFFFF00.
      o[x] = 0xFF000000u | ((rop == Rop::kSrcAnd ? (o[x] & i[x]) : (o[x] ^ i[x])) & 0x00FFFFFFu);
    }
  }
  cairo_surface_mark_dirty(scratch->surface());
  // Written back through cr_ and not straight into memory, so that the clip still holds.
  cairo_save(cr_);
  cairo_set_source_surface(cr_, scratch->surface(), area.left, area.top);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr_, area.left, area.top, area.Width(), area.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace gdi
