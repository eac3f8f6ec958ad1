// Device contexts: lines, shapes, fills and paths.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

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
    case LineCap::kRound:
      return CAIRO_LINE_CAP_ROUND;
    case LineCap::kSquare:
      return CAIRO_LINE_CAP_SQUARE;
    case LineCap::kFlat:
      return CAIRO_LINE_CAP_BUTT;
  }
  return CAIRO_LINE_CAP_ROUND;
}

cairo_line_join_t CairoJoin(LineJoin join) {
  switch (join) {
    case LineJoin::kRound:
      return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::kMiter:
      return CAIRO_LINE_JOIN_MITER;
    case LineJoin::kBevel:
      return CAIRO_LINE_JOIN_BEVEL;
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

// Sutherland-Hodgman against the square of +-kLimit.
std::vector<DPoint> ClipPolygon(std::vector<DPoint> points) {
  if (std::all_of(points.begin(), points.end(), [](const DPoint& p) {
        return p.x >= -kLimit && p.x <= kLimit && p.y >= -kLimit && p.y <= kLimit;
      }))
    return points;
  for (int edge = 0; edge < 4 && !points.empty(); ++edge) {
    const auto inside = [edge](const DPoint& p) {
      switch (edge) {
        case 0:
          return p.x >= -kLimit;
        case 1:
          return p.x <= kLimit;
        case 2:
          return p.y >= -kLimit;
        default:
          return p.y <= kLimit;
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

// Adds path steps to the path being built.
void AppendPoints(cairo_t* cr, std::span<const PathPoint> points) {
  for (const PathPoint& p : points) {
    switch (p.op) {
      case PathPoint::Op::kMove:
        cairo_move_to(cr, p.x, p.y);
        break;
      case PathPoint::Op::kLine:
        cairo_line_to(cr, p.x, p.y);
        break;
      case PathPoint::Op::kClose:
        cairo_close_path(cr);
        break;
    }
  }
}

// An open polyline (device coordinates) as path steps, each segment clipped
// to the square of +-kLimit; a segment cut at its start begins a new figure.
void OpenPathInto(const std::vector<DPoint>& dev, std::vector<PathPoint>& out) {
  out.clear();
  out.reserve(dev.size() + 1);
  bool have_end = false;
  DPoint end{0, 0};
  for (std::size_t i = 1; i < dev.size(); ++i) {
    double x0 = dev[i - 1].x, y0 = dev[i - 1].y, x1 = dev[i].x, y1 = dev[i].y;
    // A segment within the square stays as it is (the clip would give back
    // its own end points).
    const bool inside = std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) <= kLimit;
    if (!inside && !ClipSegment(x0, y0, x1, y1)) {
      have_end = false;
      continue;
    }
    if (!have_end || x0 != end.x || y0 != end.y) out.push_back({x0, y0, PathPoint::Op::kMove});
    out.push_back({x1, y1, PathPoint::Op::kLine});
    end = {x1, y1};
    have_end = true;
  }
}

std::vector<PathPoint> OpenPath(const std::vector<DPoint>& dev) {
  std::vector<PathPoint> out;
  OpenPathInto(dev, out);
  return out;
}

// A closed figure (device coordinates) as path steps, into `out`.
void ClosedPathInto(const std::vector<DPoint>& dev, std::vector<PathPoint>& out) {
  out.clear();
  if (dev.empty()) return;
  out.reserve(dev.size() + 1);
  out.push_back({dev[0].x, dev[0].y, PathPoint::Op::kMove});
  for (std::size_t i = 1; i < dev.size(); ++i) out.push_back({dev[i].x, dev[i].y, PathPoint::Op::kLine});
  out.push_back({0, 0, PathPoint::Op::kClose});
}

std::vector<PathPoint> ClosedPath(const std::vector<DPoint>& dev) {
  std::vector<PathPoint> out;
  ClosedPathInto(dev, out);
  return out;
}

// A closed figure (move, lines, close) the other way round.
std::vector<PathPoint> Reversed(std::span<const PathPoint> figure) {
  std::vector<PathPoint> out;
  out.reserve(figure.size());
  if (figure.size() < 2) return {figure.begin(), figure.end()};
  out.push_back(figure.front());
  for (std::size_t i = figure.size() - 2; i >= 1; --i)
    out.push_back({figure[i].x, figure[i].y, PathPoint::Op::kLine});
  out.push_back(figure.back());
  return out;
}

// The corners of a single figure, without repeats, the last not the first.
void Corners(std::span<const PathPoint> figure, double shift, std::vector<DPoint>& out) {
  out.clear();
  for (std::size_t i = 0; i < figure.size(); ++i) {
    const PathPoint& p = figure[i];
    if ((p.op == PathPoint::Op::kMove) != (i == 0)) {  // one figure only
      out.clear();
      return;
    }
    if (p.op == PathPoint::Op::kClose) continue;
    const DPoint d{p.x - shift, p.y - shift};
    if (out.empty() || d.x != out.back().x || d.y != out.back().y) out.push_back(d);
  }
  while (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y) out.pop_back();
}

// True when the open path runs round the figure's corners through the centres
// of their pixels, back to where it began.
bool IsOutlineOf(std::span<const PathPoint> path, std::span<const PathPoint> figure) {
  if (path.size() < 4 || path.back().op != PathPoint::Op::kLine || path.front().x != path.back().x ||
      path.front().y != path.back().y) {
    return false;
  }
  thread_local std::vector<DPoint> a, b;
  Corners(path, 0.5, a);
  Corners(figure, 0, b);
  const std::size_t n = a.size();
  if (n < 3 || n != b.size()) return false;
  // The same corners in turn, from any one of them and either way round.
  for (std::size_t start = 0; start < n; ++start) {
    if (a[0].x != b[start].x || a[0].y != b[start].y) continue;
    for (const std::size_t step : {std::size_t{1}, n - 1}) {
      std::size_t i = 1;
      while (i < n && a[i].x == b[(start + i * step) % n].x && a[i].y == b[(start + i * step) % n].y) ++i;
      if (i == n) return true;
    }
  }
  return false;
}

// The turn of the polygon's outline at every corner: 1 when they all go
// clockwise on the screen (y down), -1 when all go the other way, 0 when the
// polygon is not convex, turns back on itself or has no area. A convex
// figure's x and y each change direction twice on the way round; a figure
// that winds round more than once changes them more often.
int ConvexTurn(const std::vector<DPoint>& points) {
  thread_local std::vector<DPoint> p;
  p.clear();
  p.reserve(points.size());
  for (const DPoint& q : points)
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  while (p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
  const std::size_t n = p.size();
  if (n < 3) return 0;
  int turn = 0, x_dir = 0, y_dir = 0, x_flips = 0, y_flips = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DPoint& a = p[i];
    const DPoint& b = p[(i + 1) % n];
    const DPoint& c = p[(i + 2) % n];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    const double cross = ux * vy - uy * vx;
    if (cross == 0) {
      if (ux * vx + uy * vy < 0) return 0;  // back along the same line
    } else {
      const int t = cross > 0 ? 1 : -1;
      if (turn != 0 && t != turn) return 0;
      turn = t;
    }
    if (ux != 0) {
      const int d = ux > 0 ? 1 : -1;
      if (x_dir != 0 && d != x_dir) ++x_flips;
      x_dir = d;
    }
    if (uy != 0) {
      const int d = uy > 0 ? 1 : -1;
      if (y_dir != 0 && d != y_dir) ++y_flips;
      y_dir = d;
    }
  }
  return x_flips <= 2 && y_flips <= 2 ? turn : 0;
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
  AppendPoints(cr_, close ? ClosedPath(ClipPolygon(std::move(dev))) : OpenPath(dev));
}

void Dc::FlushBatch() const {
  const BatchKind kind = batch_.kind;
  batch_.kind = BatchKind::kNone;
  // Nothing is added while a path is being built (BeginPath paints what is
  // pending), but keep such a path whole all the same.
  cairo_path_t* open = path_open_ ? cairo_copy_path(cr_) : nullptr;
  cairo_new_path(cr_);
  AppendPoints(cr_, batch_.points);
  batch_.points.clear();
  if (kind == BatchKind::kEllipse) {
    const Rect& d = batch_.box;
    const double l = ClampCoord(d.left), t = ClampCoord(d.top), r = ClampCoord(d.right),
                 b = ClampCoord(d.bottom);
    EllipsePath((l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2);
  }
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  SetSourceColour(cr_, batch_.colour);
  if (kind == BatchKind::kFill || kind == BatchKind::kEllipse) {
    // Figures that all turn the same way: the winding rule fills each whole.
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
    cairo_set_fill_rule(cr_, batch_.lone && batch_.rule == PolyFillMode::kAlternate
                                 ? CAIRO_FILL_RULE_EVEN_ODD
                                 : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, rule);
  } else {
    cairo_set_line_width(cr_, batch_.width);
    cairo_set_line_cap(cr_, CairoCap(batch_.cap));
    cairo_set_line_join(cr_, CairoJoin(batch_.join));
    cairo_stroke(cr_);
  }
  if (open) {
    cairo_append_path(cr_, open);
    cairo_path_destroy(open);
  }
}

void Dc::BatchFill(Colour colour, std::span<const PathPoint> figure, int turn) {
  if (batch_.kind != BatchKind::kFill || batch_.colour != colour || turn == 0 ||
      (batch_.lone && batch_.turn == 0)) {
    Flush();
    batch_.kind = BatchKind::kFill;
    batch_.colour = colour;
    batch_.lone = true;
    batch_.turn = turn;
    batch_.rule = state_.fill_mode;
    batch_.points.assign(figure.begin(), figure.end());
    return;
  }
  if (batch_.lone && batch_.turn < 0) batch_.points = Reversed(batch_.points);
  batch_.lone = false;
  if (turn < 0 && figure.size() >= 2) {
    // Reversed(figure), straight onto the batch.
    batch_.points.push_back(figure.front());
    for (std::size_t i = figure.size() - 2; i >= 1; --i)
      batch_.points.push_back({figure[i].x, figure[i].y, PathPoint::Op::kLine});
    batch_.points.push_back(figure.back());
  } else {
    batch_.points.insert(batch_.points.end(), figure.begin(), figure.end());
  }
}

void Dc::BatchStroke(Colour colour, double width, LineCap cap, LineJoin join,
                     std::span<const PathPoint> points) {
  // A figure filled just before its own outline at least two pixels wide:
  // filled through the centres of its corner pixels, it looks the same under
  // the outline, and the fill and the outline share one path in the file.
  if (batch_.kind == BatchKind::kFill && batch_.lone && width >= 2 && IsOutlineOf(points, batch_.points)) {
    batch_.points.assign(points.begin(), points.end());
    Flush();
  }
  if (batch_.kind != BatchKind::kStroke || batch_.colour != colour || batch_.width != width ||
      batch_.cap != cap || batch_.join != join) {
    Flush();
    batch_.kind = BatchKind::kStroke;
    batch_.colour = colour;
    batch_.width = width;
    batch_.cap = cap;
    batch_.join = join;
  }
  // With round ends and corners a line that starts where the last one ended
  // continues it: the stroke is every point within half the width of the
  // lines either way.
  if (cap == LineCap::kRound && join == LineJoin::kRound && !points.empty() && !batch_.points.empty() &&
      points.front().op == PathPoint::Op::kMove && batch_.points.back().op == PathPoint::Op::kLine &&
      points.front().x == batch_.points.back().x && points.front().y == batch_.points.back().y) {
    points = points.subspan(1);
  }
  batch_.points.insert(batch_.points.end(), points.begin(), points.end());
}

void Dc::SetFillRule() {
  cairo_set_fill_rule(
      cr_, state_.fill_mode == PolyFillMode::kAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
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
  if (kind_ == DcKind::kPdf) {
    VectorLine(x0, y0, x1, y1, style);
    return;
  }
  RasterPixels(x0, y0, x1, y1, style, false);
  // On an opaque background the gaps of a styled line take the background colour.
  if (style != PenStyle::kSolid && state_.bk_mode == BkMode::kOpaque)
    RasterPixels(x0, y0, x1, y1, style, true);
}

void Dc::VectorLine(int x0, int y0, int x1, int y1, PenStyle style) {
  // A printer gets the line as one stroke a pixel wide over the pixels the
  // screen sets: from the near edge of the first pixel to the far edge of the
  // last one along the major axis, the end pixel left out as on the screen.
  const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
  const double steps = std::max(std::fabs(dx), std::fabs(dy));
  if (steps == 0) return;
  const double ux = dx / steps, uy = dy / steps;
  double ax = x0 + 0.5 - 0.5 * ux, ay = y0 + 0.5 - 0.5 * uy;
  double bx = x0 + 0.5 + (steps - 0.5) * ux, by = y0 + 0.5 + (steps - 0.5) * uy;
  const double start_x = ax, start_y = ay;
  if (!ClipSegment(ax, ay, bx, by)) return;
  // Dashes and dots run along the major axis on the screen: the same runs
  // measured along the line, their phase kept where the clip cut the start.
  const double step = std::hypot(ux, uy);
  const double skipped = std::hypot(ax - start_x, ay - start_y);
  const std::array<int, 2>* run = style == PenStyle::kDash  ? &kDashRun
                                  : style == PenStyle::kDot ? &kDotRun
                                                            : nullptr;
  if (!run && BatchesPen()) {
    const PathPoint segment[2] = {{ax, ay, PathPoint::Op::kMove}, {bx, by, PathPoint::Op::kLine}};
    BatchStroke(state_.pen.colour, 1, LineCap::kFlat, LineJoin::kRound, segment);
    return;
  }
  Flush();
  const auto stroke = [&](Colour colour, bool gaps) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, ax, ay);
    cairo_line_to(cr_, bx, by);
    cairo_set_line_width(cr_, 1);
    cairo_set_line_cap(cr_, CairoCap(LineCap::kFlat));
    if (run) {
      const double on = (*run)[0] * step, off = (*run)[1] * step;
      const double dashes[2] = {gaps ? off : on, gaps ? on : off};
      cairo_set_dash(cr_, dashes, 2, skipped + (gaps ? off : 0));
    }
    SetOperatorFor(colour);
    cairo_stroke(cr_);
    if (run) cairo_set_dash(cr_, nullptr, 0, 0);
  };
  stroke(state_.pen.colour, false);
  if (run && state_.bk_mode == BkMode::kOpaque) stroke(state_.bk_colour, true);
}

void Dc::VectorPolyline(std::span<const Point> points) {
  // One stroke through the centres of the corner pixels, from the near edge
  // of the first pixel to the near edge of the last one, which is left out
  // as each line leaves it out.
  std::vector<DPoint> dev;
  dev.reserve(points.size());
  for (const Point& p : points) {
    const DPoint d{PixX(p.x) + 0.5, PixY(p.y) + 0.5};
    if (dev.empty() || d.x != dev.back().x || d.y != dev.back().y) dev.push_back(d);
  }
  if (dev.size() < 2) return;
  if (dev.size() >= 4 && dev.front().x == dev.back().x && dev.front().y == dev.back().y &&
      batch_.kind == BatchKind::kFill && batch_.lone) {
    // A one-pixel outline round the fill just before it: closed through the
    // centres of its pixels with square corners it sets the pixels the
    // screen sets, the fill through the same centres looks the same under
    // it, and the two share one path in the file.
    std::vector<PathPoint> ring = OpenPath(dev);
    if (IsOutlineOf(ring, batch_.points)) {
      ring.push_back({ring.front().x, ring.front().y, PathPoint::Op::kClose});
      batch_.points = ring;
      Flush();
      batch_.kind = BatchKind::kStroke;
      batch_.colour = state_.pen.colour;
      batch_.width = 1;
      batch_.cap = LineCap::kFlat;
      batch_.join = LineJoin::kMiter;
      batch_.points = std::move(ring);
      Flush();
      return;
    }
  }
  const auto major_step = [](const DPoint& a, const DPoint& b) {
    const double steps = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    return DPoint{(b.x - a.x) / steps, (b.y - a.y) / steps};
  };
  const DPoint first = major_step(dev[0], dev[1]);
  const DPoint last = major_step(dev[dev.size() - 2], dev.back());
  dev.front() = {dev.front().x - 0.5 * first.x, dev.front().y - 0.5 * first.y};
  dev.back() = {dev.back().x - 0.5 * last.x, dev.back().y - 0.5 * last.y};
  BatchStroke(state_.pen.colour, 1, LineCap::kFlat, LineJoin::kRound, OpenPath(dev));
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
  const std::array<int, 2>* run = style == PenStyle::kDash  ? &kDashRun
                                  : style == PenStyle::kDot ? &kDotRun
                                                            : nullptr;
  const int period = run ? (*run)[0] + (*run)[1] : 1;

  // The runs of pixels, each a row or column piece inside the visible box.
  std::vector<Rect> runs;
  std::int64_t run_start = 0, run_minor = 0, run_len = 0;
  const auto flush = [&] {
    if (run_len == 0) return;
    const std::int64_t a = major0 + major_dir * run_start;
    const std::int64_t b = major0 + major_dir * (run_start + run_len - 1);
    const int from = static_cast<int>(std::min(a, b));
    const int len = static_cast<int>(run_len);
    const int at = static_cast<int>(run_minor);
    runs.push_back(x_major ? Rect{from, at, from + len, at + 1} : Rect{at, from, at + 1, from + len});
    run_len = 0;
  };
  if (!run && minor_delta == 0) {
    // A solid level or upright line is one run.
    if (first <= last && minor0 >= minor_lo && minor0 <= minor_hi) {
      run_start = first;
      run_minor = minor0;
      run_len = last - first + 1;
    }
    first = last + 1;
  }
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
  if (runs.empty()) return;
  // Inverting through cairo's difference operator costs a composite per
  // line; the same bits flipped in place are what it paints.
  if (!gaps && state_.rop2 == Rop2::kNot && InvertRuns(runs)) return;
  cairo_new_path(cr_);
  for (const Rect& r : runs) cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
  SetOperatorFor(gaps ? state_.bk_colour : state_.pen.colour);
  cairo_fill(cr_);
}

bool Dc::InvertRuns(std::span<const Rect> runs) {
  cairo_surface_t* target = cairo_get_target(cr_);
  if (target != surface_ || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (ox != 0 || oy != 0 || sx != 1 || sy != 1 || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 ||
      m.x0 != 0 || m.y0 != 0) {
    return false;
  }
  // The context's own clip, whoever set it, as whole pixels.
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
  std::vector<Rect> clip;
  bool whole = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const Rect c{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.width),
                 static_cast<int>(r.y + r.height)};
    whole = c.left == r.x && c.top == r.y && c.right == r.x + r.width && c.bottom == r.y + r.height;
    clip.push_back(c);
  }
  cairo_rectangle_list_destroy(list);
  if (!whole) return false;
  unsigned char* data = cairo_image_surface_get_data(target);
  if (!data) return false;
  Flush();
  cairo_surface_flush(target);
  const int stride = cairo_image_surface_get_stride(target);
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  for (const Rect& run : runs) {
    for (const Rect& c : clip) {
      const int left = std::max({run.left, c.left, 0}), right = std::min({run.right, c.right, w});
      const int top = std::max({run.top, c.top, 0}), bottom = std::min({run.bottom, c.bottom, h});
      if (left >= right || top >= bottom) continue;
      for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // White less the pixel, fully opaque: the difference with opaque white.
        for (int x = left; x < right; ++x) row[x] = ~row[x] | 0xFF000000u;
      }
      cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
    }
  }
  return true;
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
  if (BatchesPen()) {
    const PathPoint segment[2] = {{ax, ay, PathPoint::Op::kMove}, {bx, by, PathPoint::Op::kLine}};
    BatchStroke(pen.colour, width, pen.cap, pen.join, segment);
    return;
  }
  Flush();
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
  if (Batches()) {
    // The pixel at the end of a wider line with round or square ends lies
    // inside that end already.
    if (batch_.kind == BatchKind::kStroke && batch_.colour == colour && batch_.width >= 2 &&
        batch_.cap != LineCap::kFlat && !batch_.points.empty()) {
      const PathPoint& end = batch_.points.back();
      if (end.op == PathPoint::Op::kLine && end.x == x + 0.5 && end.y == y + 0.5) return colour & 0x00FFFFFF;
    }
    // A pixel-long piece of a one-pixel line, which goes with the lines drawn
    // before it.
    const PathPoint piece[2] = {{static_cast<double>(x), y + 0.5, PathPoint::Op::kMove},
                                {x + 1.0, y + 0.5, PathPoint::Op::kLine}};
    BatchStroke(colour, 1, LineCap::kFlat, LineJoin::kRound, piece);
    return colour & 0x00FFFFFF;
  }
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
    const bool solid = state_.pen.geometric || state_.pen.style == PenStyle::kSolid;
    if (solid && state_.pen.style != PenStyle::kNull && BatchesPen()) {
      VectorPolyline(points);
      return;
    }
    for (std::size_t i = 1; i < points.size(); ++i) DrawLine(points[i - 1], points[i]);
    return;
  }
  std::vector<DPoint>& dev = scratch_points_;
  dev.clear();
  dev.reserve(points.size());
  for (const Point& p : points) dev.push_back({PixX(p.x) + 0.5, PixY(p.y) + 0.5});
  std::vector<PathPoint>& path = scratch_path_;
  OpenPathInto(dev, path);
  if (BatchesPen()) {
    BatchStroke(state_.pen.colour, PenWidth(), state_.pen.cap, state_.pen.join, path);
    return;
  }
  Flush();
  cairo_new_path(cr_);
  AppendPoints(cr_, path);
  cairo_set_line_width(cr_, PenWidth());
  cairo_set_line_cap(cr_, CairoCap(state_.pen.cap));
  cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::FillPolygonPixels(std::span<const Point> device_points) {
  // The buffers are kept in the context: a page of figures allocates nothing
  // once they have grown to the largest.
  std::vector<DPoint> pts = std::move(scratch_points_);
  pts.clear();
  pts.reserve(device_points.size());
  for (const Point& p : device_points) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  pts = ClipPolygon(std::move(pts));
  struct Keep {
    std::vector<DPoint>& from;
    std::vector<DPoint>& to;
    ~Keep() { to = std::move(from); }
  } keep{pts, scratch_points_};
  if (pts.size() < 3) return;
  if (BatchesPen()) {
    ClosedPathInto(pts, scratch_path_);
    BatchFill(state_.brush.colour, scratch_path_, ConvexTurn(pts));
    return;
  }
  Flush();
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
  std::vector<Point>& dev = scratch_device_;
  dev.clear();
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
  const std::vector<PathPoint> path = ClosedPath(outline);
  if (BatchesPen()) {
    BatchStroke(state_.pen.colour, PenWidth(), state_.pen.cap, state_.pen.join, path);
    return;
  }
  Flush();
  cairo_new_path(cr_);
  AppendPoints(cr_, path);
  cairo_set_line_width(cr_, PenWidth());
  cairo_set_line_join(cr_, CairoJoin(state_.pen.join));
  SetOperatorFor(state_.pen.colour);
  cairo_stroke(cr_);
}

void Dc::EllipsePath(double cx, double cy, double rx, double ry) const {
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
      Flush();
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
  Flush();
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
      Flush();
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
  const double l = ClampCoord(d.left), t = ClampCoord(d.top), rr = ClampCoord(d.right),
               b = ClampCoord(d.bottom);
  if (path_open_) {
    EllipsePath((l + rr) / 2, (t + b) / 2, (rr - l) / 2, (b - t) / 2);
    return;
  }
  if (d.IsEmpty()) return;
  if (!state_.brush.null) {
    Flush();
    // On a printer a one-pixel outline in the fill's own colour lies inside
    // the filled box already (the screen needs it for the edge pixels), and
    // the fill waits for an outline that may follow.
    const Pen& pen = state_.pen;
    const bool bare = pen.style == PenStyle::kNull ||
                      (pen.style == PenStyle::kSolid && PenWidth() <= 1 && pen.colour == state_.brush.colour);
    if (BatchesPen() && bare) {
      batch_.kind = BatchKind::kEllipse;
      batch_.colour = state_.brush.colour;
      batch_.box = d;
      return;
    }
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
  const auto angle = [&](Point p) { return std::atan2((DevY(p.y) - cy) / ry, (DevX(p.x) - cx) / rx); };
  const double a0 = angle(start);
  double a1 = angle(end);
  const bool whole = std::fabs(a1 - a0) < 1e-9;
  if (whole) a1 = a0 - 2 * std::numbers::pi;
  // The outline of the ellipse just filled: the fill takes the outline's path,
  // which the outline covers out to the box, and the two share it in the file.
  const bool shared =
      !path_open_ && whole && batch_.kind == BatchKind::kEllipse && batch_.box == d && BatchesPen();
  const Colour fill = batch_.colour;
  if (shared) {
    batch_.kind = BatchKind::kNone;
  } else if (!path_open_) {
    Flush();
  }
  if (!path_open_) cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, rx, ry);
  cairo_new_sub_path(cr_);
  // Counter-clockwise on the screen is the falling angle with y down.
  cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  cairo_restore(cr_);
  if (path_open_) return;
  if (shared) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    SetSourceColour(cr_, fill);
    cairo_fill_preserve(cr_);
  }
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
  const double l = ClampCoord(d.left), t = ClampCoord(d.top), rr = ClampCoord(d.right),
               b = ClampCoord(d.bottom);
  if (Batches() && !path_open_) {
    const PathPoint box[5] = {{l, t, PathPoint::Op::kMove},
                              {rr, t, PathPoint::Op::kLine},
                              {rr, b, PathPoint::Op::kLine},
                              {l, b, PathPoint::Op::kLine},
                              {0, 0, PathPoint::Op::kClose}};
    BatchFill(brush.colour, box, 1);
    return;
  }
  Flush();
  PendingPath keep(cr_, path_open_);
  cairo_rectangle(cr_, l, t, rr - l, b - t);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  SetSourceColour(cr_, brush.colour);
  cairo_fill(cr_);
}

void Dc::InvertRect(const Rect& r) {
  Log("InvertRect", {r.left, r.top, r.right, r.bottom});
  const Rect d = DeviceRect(r);
  if (d.IsEmpty()) return;
  Flush();
  PendingPath keep(cr_, path_open_);
  const double l = ClampCoord(d.left), t = ClampCoord(d.top);
  cairo_rectangle(cr_, l, t, ClampCoord(d.right) - l, ClampCoord(d.bottom) - t);
  cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_fill(cr_);
}

void Dc::BeginPath() {
  Log("BeginPath", {});
  Flush();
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
  Flush();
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
  Flush();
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
  Flush();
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
