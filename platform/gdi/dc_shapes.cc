// Device contexts: lines, shapes, fills and paths.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/gdi/dc.h"

namespace gdi {
namespace {

// Device coordinates handed to cairo stay within +-kLimit pixels (cairo's
// fixed-point range is about 8 million); geometry beyond is clipped first.
constexpr double kLimit = 1 << 22;

// Runs of one-pixel styled lines: on, off (in pixels along the major axis).
constexpr std::array<int, 2> kDashRun = {18, 6};
constexpr std::array<int, 2> kDotRun = {3, 3};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

double ClampCoord(double v) { return std::clamp(v, -kLimit, kLimit); }

void SetSourceColour(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

cairo_line_cap_t CairoCap(LineCap cap) {
  switch (cap) {
    case LineCap::kRound: return CAIRO_LINE_CAP_ROUND;
    case LineCap::kSquare: return CAIRO_LINE_CAP_SQUARE;
    case LineCap::kFlat: return CAIRO_LINE_CAP_BUTT;
  }
  return CAIRO_LINE_CAP_ROUND;
}

cairo_line_join_t CairoJoin(LineJoin join) {
  switch (join) {
    case LineJoin::kRound: return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::kMiter: return CAIRO_LINE_JOIN_MITER;
    case LineJoin::kBevel: return CAIRO_LINE_JOIN_BEVEL;
  }
  return CAIRO_LINE_JOIN_ROUND;
}

// Clips the segment to the square of +-kLimit (Liang-Barsky); false when
// nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + kLimit, kLimit - x0, y0 + kLimit, kLimit - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  if (t0 > t1) return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

struct DPoint {
  double x, y;
};

// Sutherland-Hodgman against the square of +-kLimit.
std::vector<DPoint> ClipPolygon(std::vector<DPoint> points) {
  for (int edge = 0; edge < 4 && !points.empty(); ++edge) {
    const auto inside = [edge](const DPoint& p) {
      switch (edge) {
        case 0: return p.x >= -kLimit;
        case 1: return p.x <= kLimit;
        case 2: return p.y >= -kLimit;
        default: return p.y <= kLimit;
      }
    };
    const auto cross = [edge](const DPoint& a, const DPoint& b) {
      const double bound = (edge % 2 == 0) ? -kLimit : kLimit;
      if (edge < 2) {
        const double t = (bound - a.x) / (b.x - a.x);
        return DPoint{bound, a.y + t * (b.y - a.y)};
      }
      const double t = (bound - a.y) / (b.y - a.y);
      return DPoint{a.x + t * (b.x - a.x), bound};
    };
    std::vector<DPoint> out;
    out.reserve(points.size() + 4);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const DPoint& a = points[i];
      const DPoint& b = points[(i + 1) % points.size()];
      if (inside(a)) {
        out.push_back(a);
        if (!inside(b)) out.push_back(cross(a, b));
      } else if (inside(b)) {
        out.push_back(cross(a, b));
      }
    }
    points = std::move(out);
  }
  return points;
}

// Adds an open polyline (device coordinates) to the path, each segment
// clipped to the square of +-kLimit; a segment cut at its start begins a new
// figure.
void AppendOpenPath(cairo_t* cr, const std::vector<DPoint>& dev) {
  bool have_end = false;
  DPoint end{0, 0};
  for (std::size_t i = 1; i < dev.size(); ++i) {
    double x0 = dev[i - 1].x, y0 = dev[i - 1].y, x1 = dev[i].x, y1 = dev[i].y;
    if (!ClipSegment(x0, y0, x1, y1)) {
      have_end = false;
      continue;
    }
    if (!have_end || x0 != end.x || y0 != end.y) cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    end = {x1, y1};
    have_end = true;
  }
}

// Keeps the path being built between BeginPath and EndPath aside while
// something is drawn directly.
class PendingPath {
 public:
  PendingPath(cairo_t* cr, bool open) : cr_(cr), path_(open ? cairo_copy_path(cr) : nullptr) {
    cairo_new_path(cr_);
  }
  ~PendingPath() {
    cairo_new_path(cr_);
    if (path_) {
      cairo_append_path(cr_, path_);
      cairo_path_destroy(path_);
    }
  }
  PendingPath(const PendingPath&) = delete;
  PendingPath& operator=(const PendingPath&) = delete;

 private:
  cairo_t* cr_;
  cairo_path_t* path_;
};

}  // namespace

void Dc::LogPoints(const char* op, std::span<const Point> points) {
  if (!logging_) return;
  std::vector<std::int64_t> args;
  args.reserve(points.size() * 2);
  for (const Point& p : points) {
    args.push_back(p.x);
    args.push_back(p.y);
  }
  (sink_ ? *sink_ : calls_).push_back(DcCall{op, std::move(args), {}});
}

void Dc::AppendPath(std::span<const Point> points, bool close) {
  std::vector<DPoint> dev;
  dev.reserve(points.size());
  for (const Point& p : points) dev.push_back({DevX(p.x), DevY(p.y)});
  if (close) {
    dev = ClipPolygon(std::move(dev));
    if (dev.empty()) return;
    cairo_move_to(cr_, dev[0].x, dev[0].y);
    for (std::size_t i = 1; i < dev.size(); ++i) cairo_line_to(cr_, dev[i].x, dev[i].y);
    cairo_close_path(cr_);
    return;
  }
  AppendOpenPath(cr_, dev);
}

void Dc::SetFillRule() {
  cairo_set_fill_rule(cr_, state_.fill_mode == PolyFillMode::kAlternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                          : CAIRO_FILL_RULE_WINDING);
}

double Dc::PenWidth() const {
  if (!state_.pen.geometric) return 1;
  return std::max(1.0, std::round(state_.pen.width * ScaleX()));
}

void Dc::SetOperatorFor(Colour colour) {
  if (state_.rop2 == Rop2::kNot) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr_, 1, 1, 1);
  } else {
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    SetSourceColour(cr_, colour);
  }
}

void Dc::RasterLine(int x0, int y0, int x1, int y1, PenStyle style) {
  RasterPixels(x0, y0, x1, y1, style, false);
  // On an opaque background the gaps of a styled line take the background colour.
  if (style != PenStyle::kSolid && state_.bk_mode == BkMode::kOpaque) RasterPixels(x0, y0, x1, y1, style, true);
}

void Dc::RasterPixels(int x0, int y0, int x1, int y1, PenStyle style, bool gaps) {
  const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
  if (dx == 0 && dy == 0) return;
  const Rect vis = VisibleBox();
  if (vis.IsEmpty()) return;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t steps = x_major ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t major0 = x_major ? x0 : y0;
  const std::int64_t minor0 = x_major ? y0 : x0;
  const std::int64_t major_dir = (x_major ? dx : dy) > 0 ? 1 : -1;
  const std::int64_t minor_delta = x_major ? dy : dx;
  const std::int64_t lo = x_major ? vis.left : vis.top;
  const std::int64_t hi = (x_major ? vis.right : vis.bottom) - 1;
  const std::int64_t minor_lo = x_major ? vis.top : vis.left;
  const std::int64_t minor_hi = (x_major ? vis.bottom : vis.right) - 1;
  // Steps i whose major coordinate lies on the surface.
  std::int64_t first = major_dir > 0 ? lo - major0 : major0 - hi;
  std::int64_t last = major_dir > 0 ? hi - major0 : major0 - lo;
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, steps - 1);
  const std::array<int, 2>* run = style == PenStyle::kDash ? &kDashRun : style == PenStyle::kDot ? &kDotRun : nullptr;
  const int period = run ? (*run)[0] + (*run)[1] : 1;

  cairo_new_path(cr_);
  bool any = false;
  std::int64_t run_start = 0, run_minor = 0, run_len = 0;
  const auto flush = [&] {
    if (run_len == 0) return;
    const std::int64_t a = major0 + major_dir * run_start;
    const std::int64_t b = major0 + major_dir * (run_start + run_len - 1);
    const double from = static_cast<double>(std::min(a, b));
    const double len = static_cast<double>(run_len);
    if (x_major) {
      cairo_rectangle(cr_, from, static_cast<double>(run_minor), len, 1);
    } else {
      cairo_rectangle(cr_, static_cast<double>(run_minor), from, 1, len);
    }
    any = true;
    run_len = 0;
  };
  for (std::int64_t i = first; i <= last; ++i) {
    if (run && ((i % period) >= (*run)[0]) != gaps) {
      flush();
      continue;
    }
    const std::int64_t minor = minor0 + FloorDiv(2 * i * minor_delta + steps, 2 * steps);
    if (minor < minor_lo || minor > minor_hi) {
      flush();
      continue;
    }
    if (run_len > 0 && minor == run_minor && i == run_start + run_len) {
      ++run_len;
    } else {
      flush();
      run_start = i;
      run_minor = minor;
      run_len = 1;
    }
  }
  flush();
  if (!any) return;
  SetOperatorFor(gaps ? state_.bk_colour : state_.pen.colour);
  cairo_fill(cr_);
}

void Dc::DrawLine(Point from, Point to) {
  const Pen& pen = state_.pen;
  if (path_open_) {
    // A line continues the figure from the pen position.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, ClampCoord(DevX(from.x)), ClampCoord(DevY(from.y)));
    cairo_line_to(cr_, ClampCoord(DevX(to.x)), ClampCoord(DevY(to.y)));
    return;
  }
  if (pen.style == PenStyle::kNull) return;
  const int x0 = PixX(from.x), y0 = PixY(from.y), x1 = PixX(to.x), y1 = PixY(to.y);
  const double width = PenWidth();
  if (width <= 1) {
    RasterLine(x0, y0, x1, y1, pen.geometric ? PenStyle::kSolid : pen.style);
    return;
  }
  double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
  if (!ClipSegment(ax, ay, bx, by)) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, ax, ay);
  cairo_line_to(cr_, bx, by);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CairoCap(pen.cap));
  cairo_set_line_join(cr_, CairoJoin(pen.join));
  SetOperatorFor(pen.colour);
  cairo_stroke(cr_);
}

Point Dc::MoveTo(Point p) {
  Log("MoveTo", {p.x, p.y});
  if (path_open_) {
    cairo_move_to(cr_, ClampCoord(DevX(p.x)), ClampCoord(DevY(p.y)));
  }
  return std::exchange(state_.position, p);
}

void Dc::LineTo(Point p) {
  Log("LineTo", {p.x, p.y});
  DrawLine(state_.position, p);
  state_.position = p;
}

Colour Dc::SetPixel(Point p, Colour colour) {
  Log("SetPixel", {p.x, p.y, colour});
  if (path_open_) return colour;
  const int x = PixX(p.x), y = PixY(p.y);
  const Rect vis = VisibleBox();
  if (x < vis.left || x >= vis.right || y < vis.top || y >= vis.bottom) return colour;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x, y, 1, 1);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  SetSourceColour(cr_, colour);
  cairo_fill(cr_);
  return colour & 0x00FFFFFF;
}

void Dc::Polyline(std::span<const Point> points) {
  LogPoints("Polyline", points);
  if (points.size() < 2) return;
  const bool wide = !path_open_ && state_.pen.style != PenStyle::kNull && PenWidth() > 1;
  if (path_open_) {
    AppendPath(points, false);
    return;
  }
  if (!wide) {
    for (std::size_t i = 1; i < points.size(); ++i) DrawLine(points[i - 1], points[i]);
    return;
  }
  std::vector<DPoint> dev;
  dev.reserve(points.size());
  for (const Point& p : points) dev.push_back({PixX(p.x) + 0.5, PixY(p.y) + 0.5});
  cairo_new_path(cr_);
  AppendOpenPath(cr_, dev);
  cairo_set_line_width(cr_, PenWidth());
  cairo_set_line_cap(cr_, CairoCap(state_.pen.cap));
  cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::FillPolygonPixels(std::span<const Point> device_points) {
  std::vector<DPoint> pts;
  pts.reserve(device_points.size());
  for (const Point& p : device_points) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  pts = ClipPolygon(std::move(pts));
  if (pts.size() < 3) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, pts[0].x, pts[0].y);
  for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x, pts[i].y);
  cairo_close_path(cr_);
  SetFillRule();
  SetOperatorFor(state_.brush.colour);
  cairo_fill(cr_);
}

void Dc::Polygon(std::span<const Point> points) {
  LogPoints("Polygon", points);
  if (points.size() < 2) return;
  if (path_open_) {
    AppendPath(points, true);
    return;
  }
  std::vector<Point> dev;
  dev.reserve(points.size());
  for (const Point& p : points) dev.push_back({PixX(p.x), PixY(p.y)});
  if (!state_.brush.null && dev.size() >= 3) FillPolygonPixels(dev);
  if (state_.pen.style == PenStyle::kNull) return;
  if (PenWidth() <= 1) {
    const PenStyle style = state_.pen.geometric ? PenStyle::kSolid : state_.pen.style;
    for (std::size_t i = 0; i < dev.size(); ++i) {
      const Point& a = dev[i];
      const Point& b = dev[(i + 1) % dev.size()];
      RasterLine(a.x, a.y, b.x, b.y, style);
    }
    return;
  }
  std::vector<DPoint> outline;
  outline.reserve(dev.size());
  for (const Point& p : dev) outline.push_back({p.x + 0.5, p.y + 0.5});
  outline = ClipPolygon(std::move(outline));
  if (outline.size() < 2) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, outline[0].x, outline[0].y);
  for (std::size_t i = 1; i < outline.size(); ++i) cairo_line_to(cr_, outline[i].x, outline[i].y);
  cairo_close_path(cr_);
  cairo_set_line_width(cr_, PenWidth());
  cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::EllipsePath(double cx, double cy, double rx, double ry) {
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, std::max(rx, 1e-3), std::max(ry, 1e-3));
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr_);
  cairo_restore(cr_);
}

void Dc::ShapeOutline(const Rect& d, bool is_ellipse) {
  const Pen& pen = state_.pen;
  const double w = PenWidth();
  if (!is_ellipse && w <= 1) {
    const PenStyle style = pen.geometric ? PenStyle::kSolid : pen.style;
    const int r = std::max(d.left, d.right - 1), b = std::max(d.top, d.bottom - 1);
    RasterLine(d.left, d.top, r, d.top, style);
    RasterLine(r, d.top, r, b, style);
    RasterLine(r, b, d.left, b, style);
    RasterLine(d.left, b, d.left, d.top, style);
    if (r == d.left && b == d.top) {
      cairo_new_path(cr_);
      cairo_rectangle(cr_, d.left, d.top, 1, 1);
      SetOperatorFor(pen.colour);
      cairo_fill(cr_);
    }
    return;
  }
  // Inside the frame the centre line lies half a pen inside the box;
  // otherwise it runs through the centres of the box's edge pixels.
  const double inset = pen.inside_frame ? w / 2 : 0.5;
  const double left = ClampCoord(d.left + inset), top = ClampCoord(d.top + inset);
  const double right = ClampCoord(d.right - inset), bottom = ClampCoord(d.bottom - inset);
  cairo_new_path(cr_);
  if (is_ellipse) {
    EllipsePath((left + right) / 2, (top + bottom) / 2, std::max(0.0, (right - left) / 2),
                std::max(0.0, (bottom - top) / 2));
  } else {
    cairo_rectangle(cr_, left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
  }
  cairo_set_line_width(cr_, w);
  cairo_set_line_join(cr_, CairoJoin(pen.join));
  if (!pen.geometric && pen.style != PenStyle::kSolid) {
    const double on = pen.style == PenStyle::kDash ? kDashRun[0] : kDotRun[0];
    const double off = pen.style == PenStyle::kDash ? kDashRun[1] : kDotRun[1];
    const double dashes[2] = {on, off};
    cairo_set_dash(cr_, dashes, 2, 0);
  }
  SetOperatorFor(pen.colour);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Dc::Rectangle(const Rect& r) {
  Log("Rectangle", {r.left, r.top, r.right, r.bottom});
  const Rect d = DeviceRect(r);
  if (path_open_) {
    cairo_rectangle(cr_, ClampCoord(d.left), ClampCoord(d.top), ClampCoord(d.right) - ClampCoord(d.left),
                    ClampCoord(d.bottom) - ClampCoord(d.top));
    return;
  }
  if (!state_.brush.null) {
    // Without a pen the fill stops one pixel short of the right and bottom.
    const int shrink = state_.pen.style == PenStyle::kNull ? 1 : 0;
    const double l = ClampCoord(d.left), t = ClampCoord(d.top);
    const double w = ClampCoord(d.right - shrink) - l, h = ClampCoord(d.bottom - shrink) - t;
    if (w > 0 && h > 0) {
      cairo_new_path(cr_);
      cairo_rectangle(cr_, l, t, w, h);
      SetOperatorFor(state_.brush.colour);
      cairo_fill(cr_);
    }
  }
  if (state_.pen.style != PenStyle::kNull && !d.IsEmpty()) ShapeOutline(d, false);
}

void Dc::Ellipse(const Rect& r) {
  Log("Ellipse", {r.left, r.top, r.right, r.bottom});
  const Rect d = DeviceRect(r);
  const double l = ClampCoord(d.left), t = ClampCoord(d.top), rr = ClampCoord(d.right), b = ClampCoord(d.bottom);
  if (path_open_) {
    EllipsePath((l + rr) / 2, (t + b) / 2, (rr - l) / 2, (b - t) / 2);
    return;
  }
  if (d.IsEmpty()) return;
  if (!state_.brush.null) {
    cairo_new_path(cr_);
    EllipsePath((l + rr) / 2, (t + b) / 2, (rr - l) / 2, (b - t) / 2);
    SetOperatorFor(state_.brush.colour);
    cairo_fill(cr_);
  }
  if (state_.pen.style != PenStyle::kNull) ShapeOutline(d, true);
}

void Dc::Arc(const Rect& r, Point start, Point end) {
  Log("Arc", {r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y});
  const Rect d = DeviceRect(r);
  if (d.IsEmpty()) return;
  if (!path_open_ && state_.pen.style == PenStyle::kNull) return;
  const double w = path_open_ ? 1 : PenWidth();
  const double inset = (!path_open_ && state_.pen.inside_frame) ? w / 2 : 0.5;
  const double left = ClampCoord(d.left + inset), top = ClampCoord(d.top + inset);
  const double right = ClampCoord(d.right - inset), bottom = ClampCoord(d.bottom - inset);
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::max((right - left) / 2, 1e-3), ry = std::max((bottom - top) / 2, 1e-3);
  const auto angle = [&](Point p) {
    return std::atan2((DevY(p.y) - cy) / ry, (DevX(p.x) - cx) / rx);
  };
  const double a0 = angle(start);
  double a1 = angle(end);
  if (std::fabs(a1 - a0) < 1e-9) a1 = a0 - 2 * std::numbers::pi;
  if (!path_open_) cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, rx, ry);
  cairo_new_sub_path(cr_);
  // Counter-clockwise on the screen is the falling angle with y down.
  cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  cairo_restore(cr_);
  if (path_open_) return;
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, CairoCap(state_.pen.cap));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::FillRect(const Rect& r, const Brush& brush) {
  Log("FillRect", {r.left, r.top, r.right, r.bottom, brush.null ? 1 : 0, brush.colour});
  if (brush.null) return;
  const Rect d = DeviceRect(r);
  if (d.IsEmpty()) return;
  PendingPath keep(cr_, path_open_);
  const double l = ClampCoord(d.left), t = ClampCoord(d.top);
  cairo_rectangle(cr_, l, t, ClampCoord(d.right) - l, ClampCoord(d.bottom) - t);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  SetSourceColour(cr_, brush.colour);
  cairo_fill(cr_);
}

void Dc::InvertRect(const Rect& r) {
  Log("InvertRect", {r.left, r.top, r.right, r.bottom});
  const Rect d = DeviceRect(r);
  if (d.IsEmpty()) return;
  PendingPath keep(cr_, path_open_);
  const double l = ClampCoord(d.left), t = ClampCoord(d.top);
  cairo_rectangle(cr_, l, t, ClampCoord(d.right) - l, ClampCoord(d.bottom) - t);
  cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_fill(cr_);
}

void Dc::BeginPath() {
  Log("BeginPath", {});
  if (path_) {
    cairo_path_destroy(path_);
    path_ = nullptr;
  }
  cairo_new_path(cr_);
  path_open_ = true;
}

void Dc::EndPath() {
  Log("EndPath", {});
  if (!path_open_) return;
  if (path_) cairo_path_destroy(path_);
  path_ = cairo_copy_path(cr_);
  cairo_new_path(cr_);
  path_open_ = false;
}

void Dc::AbortPath() {
  Log("AbortPath", {});
  if (path_) cairo_path_destroy(path_);
  path_ = nullptr;
  path_open_ = false;
  cairo_new_path(cr_);
}

void Dc::FillPath() {
  Log("FillPath", {});
  if (path_open_) EndPath();
  if (!path_) return;
  cairo_new_path(cr_);
  cairo_append_path(cr_, path_);
  cairo_path_destroy(path_);
  path_ = nullptr;
  if (state_.brush.null) {
    cairo_new_path(cr_);
    return;
  }
  // Paths mostly carry glyph outlines (coloured text on a printer): smooth them.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  SetFillRule();
  SetOperatorFor(state_.brush.colour);
  cairo_fill(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

void Dc::StrokePath() {
  Log("StrokePath", {});
  if (path_open_) EndPath();
  if (!path_) return;
  cairo_new_path(cr_);
  cairo_append_path(cr_, path_);
  cairo_path_destroy(path_);
  path_ = nullptr;
  if (state_.pen.style == PenStyle::kNull) {
    cairo_new_path(cr_);
    return;
  }
  cairo_set_line_width(cr_, PenWidth());
  cairo_set_line_cap(cr_, CairoCap(state_.pen.cap));
  cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::StrokeAndFillPath() {
  Log("StrokeAndFillPath", {});
  if (path_open_) EndPath();
  if (!path_) return;
  cairo_path_t* copy = path_;
  path_ = nullptr;
  cairo_new_path(cr_);
  cairo_append_path(cr_, copy);
  if (!state_.brush.null) {
    SetFillRule();
    SetOperatorFor(state_.brush.colour);
    cairo_fill_preserve(cr_);
  }
  if (state_.pen.style != PenStyle::kNull) {
    cairo_set_line_width(cr_, PenWidth());
    cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
    SetOperatorFor(state_.pen.colour);
    cairo_stroke(cr_);
  }
  cairo_new_path(cr_);
  cairo_path_destroy(copy);
}

}  // namespace gdi
