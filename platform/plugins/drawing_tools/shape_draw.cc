// Drawing of the shape types through the core's G... functions: fills,
// strokes in the five line styles, the ten arrowheads and the drag
// feedback.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/gattr.h"
#include "core/geometry.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

namespace {

// Turns a shape object's stored geometry into fills and strokes on a GInfo handle. DrawShape reads
// the type, thickness and colours, fills first and strokes after, so the outline lies on top of
// the fill. Lines and point outlines go through StrokePath, which draws the path whole or has
// Dashes cut it into pieces; two-point pieces end up as filled quads in Band. Functions that
// change pen colour or dash rely on a PenState in the same call or a caller to put them back,
// while the two feedback functions change and restore only the thickness.
constexpr double kPi = 3.14159265358979323846;

// Dash patterns of line styles 1-4 in units of the stroke width: on, off, ...
struct Pattern {
  int count;
  int steps[4];
};
// Indexed directly by line style. Entry 0 has no steps and must not reach Dashes, whose step index
// is taken modulo the count. The other counts are even, so the on/off flag still agrees with the
// step index after each wrap. Style 1 at a unit of 2000 gives 8000 on, 4000 off.
constexpr Pattern kPatterns[kLineStyles] = {
    {0, {0, 0, 0, 0}}, {2, {4, 2, 0, 0}}, {2, {7, 2, 0, 0}}, {4, {4, 2, 2, 2}}, {4, {7, 2, 2, 2}}};

// Pen, fill colour, thickness and dash, restored when it goes.
class PenState {
 public:
  explicit PenState(GInfo* g)
      : g_(g), pen_(g->pen_colour), fill_(g->fill_colour), thickness_(g->pen_thickness), dash_(g->dash) {}
  ~PenState() {
    GSetPenColour(g_, pen_);
    GSetFillColour(g_, fill_);
    GSetPenThickness(g_, thickness_);
    GSetLineDash(g_, dash_);
  }
  // A copy would put the saved values back a second time when it went out of scope.
  PenState(const PenState&) = delete;
  PenState& operator=(const PenState&) = delete;

 private:
  GInfo* g_;
  uint32_t pen_, fill_;
  int32_t thickness_;
  uint16_t dash_;
};

// Steps from a point along a direction and sideways from it; (ux, uy) must have length 1 for the
// distances to be true. The sideways axis is (-uy, ux): from (100, 100) with direction (1, 0), 10
// along and 5 across gives (110, 105).
GPoint At(GPoint a, double ux, double uy, double along, double across) {
  return {Clip(std::llround(a.x + ux * along - uy * across)),
          Clip(std::llround(a.y + uy * along + ux * across))};
}

int32_t ArrowSize(int32_t thickness) { return std::max(thickness * 3, 4500); }

// A segment with square ends: a filled band for strokes wider than a hairline.
void Band(GInfo* g, GPoint a, GPoint b, int32_t thickness, int32_t colour) {
  if (thickness <= 1) {
    GSetPenColour(g, static_cast<uint32_t>(colour));
    GSetPenThickness(g, 1);
    GDrawLine(g, a.x, a.y, b.x, b.y);
    return;
  }
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len = std::hypot(dx, dy);
  // A segment without length has no direction, and the division below would fail.
  if (len == 0) return;
  const double ux = dx / len, uy = dy / len, h = thickness / 2.0;
  // The corners run round the band, out along one side and back along the other, so the polygon
  // does not cross itself.
  const GPoint quad[4] = {At(a, ux, uy, 0, h), At(b, ux, uy, 0, h), At(b, ux, uy, 0, -h),
                          At(a, ux, uy, 0, -h)};
  GFillPolygon(g, quad, 4, colour);
}

void Disc(GInfo* g, GPoint c, int32_t diameter, int32_t colour) {
  // The integer halving drops an odd unit: a diameter of 4501 gives a radius of 2250.
  const int32_t r = diameter / 2;
  const GRect box{Clip(int64_t(c.x) - r), Clip(int64_t(c.y) - r), Clip(int64_t(c.x) + r),
                  Clip(int64_t(c.y) + r)};
  GFillEllipse(g, &box, colour);
}

// Where a dash pattern stands along a path.
struct DashState {
  const Pattern* pattern;
  int32_t unit;
  int step = 0;
  double left = 0;  // of the current step
  // Starts true because the first step of a pattern is a dash, and flips at each step change.
  bool on = true;
};

// Moves the pattern on by a distance without drawing.
void Skip(DashState& d, double distance) {
  double period = 0;
  for (int i = 0; i < d.pattern->count; ++i) period += double(d.pattern->steps[i]) * d.unit;
  if (period <= 0) return;
  // Whole periods leave the state as it was, so only the remainder is walked and a long distance
  // costs no more than a short one. With 4000 on and 2000 off, skipping 13000 from the start
  // leaves 1000 to walk and 3000 of the first dash.
  distance = std::fmod(distance, period);
  while (distance > 0) {
    if (d.left > distance) {
      d.left -= distance;
      return;
    }
    distance -= d.left;
    d.step = (d.step + 1) % d.pattern->count;
    d.left = double(d.pattern->steps[d.step]) * d.unit;
    d.on = !d.on;
  }
}

// The part [t0, t1] of the segment a-b that lies in the area, or false.
bool ClipSegment(GPoint a, GPoint b, const double area[4], double* t0, double* t1) {
  *t0 = 0;
  *t1 = 1;
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  // Each edge of the area gives one p and q pair, and the segment is inside that edge where p * t
  // <= q. From (0, 0) to (100, 0) with an area from x 20 to 60, the left edge gives t0 = 0.2 and
  // the right edge t1 = 0.6.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - area[0], area[2] - a.x, a.y - area[1], area[3] - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is either wholly outside it or not limited by
    // it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      *t0 = std::max(*t0, r);
    } else {
      *t1 = std::min(*t1, r);
    }
  }
  // A segment that only touches the area at one point counts as outside.
  return *t0 < *t1;
}

// The pieces of a path that a dash pattern leaves on, within the area the
// handle draws into; the pattern runs on through what lies outside, so that
// every part of the page shows the same dashes.
// Each piece goes to `out` as it is found, in one buffer that is reused.
template <typename Out>
void Dashes(const std::vector<GPoint>& path, bool closed, int32_t unit, int32_t style, const double area[4],
            Out&& out) {
  // The style must be one of the dashed ones, since an empty pattern would make the step modulo
  // divide by zero.
  DashState d{&kPatterns[style], unit};
  d.left = double(d.pattern->steps[0]) * unit;
  // A closed path counts its first point again at the end, which adds the closing segment.
  const size_t count = path.size() + (closed && !path.empty() ? 1 : 0);
  const auto point = [&](size_t i) { return i < path.size() ? path[i] : path.front(); };
  std::vector<GPoint> current;
  auto at = [](GPoint a, GPoint b, double t) {
    return GPoint{Clip(std::llround(a.x + (double(b.x) - a.x) * t)),
                  Clip(std::llround(a.y + (double(b.y) - a.y) * t))};
  };
  auto flush = [&]() {
    // The span points into the reused buffer, so the receiver may use it only during the call. A
    // lone point is dropped.
    if (current.size() >= 2) out(std::span<const GPoint>(current));
    current.clear();
  };
  for (size_t i = 0; i + 1 < count; ++i) {
    const GPoint a0 = point(i), b = point(i + 1);
    const double full = std::hypot(double(b.x) - a0.x, double(b.y) - a0.y);
    double t0 = 0, t1 = 0;
    if (full == 0) continue;
    if (!ClipSegment(a0, b, area, &t0, &t1)) {
      flush();
      // The pattern still advances by the full length, or the dashes would shift with the area
      // being painted.
      Skip(d, full);
      continue;
    }
    if (t0 > 0) {
      flush();
      Skip(d, full * t0);
    }
    GPoint a = at(a0, b, t0);
    const GPoint end = at(a0, b, t1);
    double len = full * (t1 - t0);
    // When a dash is already under way, it carries on round the corner from the last point pushed,
    // and its start must not be added again.
    if (d.on && current.empty()) current.push_back(a);
    while (len > 0) {
      // A dash that ends exactly at the segment end leaves zero here, and the next segment makes
      // the switch. With 4000 on and 2000 off, a segment of 10000 yields the pieces 0 to 4000 and
      // 6000 to 10000.
      if (d.left >= len) {
        d.left -= len;
        if (d.on) current.push_back(end);
        break;
      }
      const GPoint cut = at(a, end, d.left / len);
      if (d.on) {
        current.push_back(cut);
        flush();
      } else {
        // The gap ends here, so the cut becomes the first point of the next dash.
        current.assign(1, cut);
      }
      len -= d.left;
      d.on = !d.on;
      d.step = (d.step + 1) % d.pattern->count;
      d.left = double(d.pattern->steps[d.step]) * unit;
      a = cut;
    }
    if (t1 < 1) {
      flush();
      Skip(d, full * (1 - t1));
    }
  }
  flush();
}

// The area the handle draws into, in page units, with room for a stroke.
void DrawArea(const GInfo* g, int32_t thickness, double area[4]) {
  const double px = std::max(g->pixel_x, 1), py = std::max(g->pixel_y, 1);
  // Strokes whose centre line lies just outside the area can still reach into it, hence the margin
  // of the thickness plus four pixels.
  const double grow = thickness + 4 * std::max(px, py);
  // Turns a device pixel into page units: with clip 100, offset 20, pixels of 750 units and origin
  // 0, the edge is 60000 before the margin is taken off.
  area[0] = (double(g->clip_left) - g->offset_x) * px - g->origin_x - grow;
  area[1] = (double(g->clip_top) - g->offset_y) * py - g->origin_y - grow;
  // The added 1 takes in the full width of the last pixel.
  area[2] = (double(g->clip_right) + 1 - g->offset_x) * px - g->origin_x + grow;
  area[3] = (double(g->clip_bottom) + 1 - g->offset_y) * py - g->origin_y + grow;
  // With clip testing off or an area turned inside out, very wide bounds stand in for it.
  if (g->no_clip_test || area[0] > area[2] || area[1] > area[3]) {
    area[0] = area[1] = -4.0 * kFar;
    area[2] = area[3] = 4.0 * kFar;
  }
}

void StrokePiece(GInfo* g, std::span<const GPoint> piece, bool closed, int32_t thickness, int32_t colour) {
  if (piece.size() < 2) return;
  // Paths with corners go to the pen in one call, while a single thick segment goes to Band for
  // its square ends.
  if (thickness <= 1 || piece.size() > 2 || closed) {
    GSetPenColour(g, static_cast<uint32_t>(colour));
    GSetPenThickness(g, thickness <= 1 ? 1 : thickness);
    if (closed) {
      GDrawPolygon(g, piece.data(), static_cast<int32_t>(piece.size()));
    } else {
      GDrawPolyLine(g, piece.data(), static_cast<int32_t>(piece.size()));
    }
    return;
  }
  Band(g, piece[0], piece[1], thickness, colour);
}

}  // namespace

// How far the line must stop short of the tip, so that its square end does not show past the point
// of a filled triangle. The values have to match the triangle lengths in DrawArrowhead: at
// thickness 1000, 4500 for codes 4 and 8 and 9000 for code 5.
int32_t ArrowSetBack(int32_t code, int32_t thickness) {
  switch (code) {
    case 4:
    case 8:
      return ArrowSize(thickness);
    case 5:
      return ArrowSize(thickness) * 2;
    default:
      return 0;
  }
}

// Twice the size covers the longest head, code 5; the strokes of code 6 run only 1.5 sizes.
int32_t ArrowReach(int32_t thickness) { return ArrowSize(thickness) * 2; }

void StrokePath(GInfo* g, const std::vector<GPoint>& path, bool closed, int32_t thickness, int32_t colour,
                int32_t style) {
  if (thickness <= 0 || colour == kGColourNone || path.size() < 2) return;
  PenState keep(g);
  // The dashes are cut into separate pieces here, so a dash left on the handle must not break them
  // up again.
  GSetLineDash(g, kGDashSolid);
  // An unknown style is drawn solid, which also keeps the empty pattern out of Dashes.
  if (style <= 0 || style >= kLineStyles) {
    StrokePiece(g, path, closed, thickness, colour);
    return;
  }
  // A unit is at least one pixel, or the dashes of a hairline would be too short to see. With
  // thickness 1 and pixels of 750 units, style 1 has dashes of 3000.
  const int32_t unit = std::max({thickness, g->pixel_x, g->pixel_y, 1});
  double area[4];
  DrawArea(g, thickness, area);
  Dashes(path, closed, unit, style, area, [&](std::span<const GPoint> piece) {
    if (piece.size() == 2) {
      Band(g, piece[0], piece[1], thickness, colour);
    } else {
      StrokePiece(g, piece, false, thickness, colour);
    }
  });
}

void DrawArrowhead(GInfo* g, GPoint tip, GPoint from, int32_t code, int32_t thickness, int32_t colour) {
  if (code <= 0 || code >= kArrowheads || colour == kGColourNone) return;
  const double dx = double(tip.x) - from.x, dy = double(tip.y) - from.y;
  // If both ends coincide, the head points right, as though the line came from the left.
  const double len = std::hypot(dx, dy);
  // Unit vector pointing back from the tip along the line.
  const double ux = len > 0 ? -dx / len : -1, uy = len > 0 ? -dy / len : 0;
  const int32_t s = ArrowSize(thickness);
  const int32_t w = std::max(thickness, 1);
  PenState keep(g);
  GSetLineDash(g, kGDashSolid);
  auto stroke = [&](GPoint a, GPoint b) { StrokePath(g, {a, b}, false, w, colour, 0); };
  switch (code) {
    case 1:  // rounded end
      if (thickness > 1) Disc(g, tip, thickness, colour);
      break;
    case 2: {  // box
      const GPoint box[4] = {At(tip, ux, uy, -s / 2.0, -s / 2.0), At(tip, ux, uy, s / 2.0, -s / 2.0),
                             At(tip, ux, uy, s / 2.0, s / 2.0), At(tip, ux, uy, -s / 2.0, s / 2.0)};
      GFillPolygon(g, box, 4, colour);
      break;
    }
    case 3:  // circle
      Disc(g, tip, s, colour);
      break;
    case 4:    // short arrow
    case 5:    // long arrow
    case 8: {  // dimension: short arrow against a stop bar
      const double length = code == 5 ? 2.0 * s : s;
      // For a line running right to (0, 0) at thickness 1000, the short arrow's base corners are
      // (-4500, -2250) and (-4500, 2250).
      const GPoint triangle[3] = {tip, At(tip, ux, uy, length, s / 2.0), At(tip, ux, uy, length, -s / 2.0)};
      GFillPolygon(g, triangle, 3, colour);
      // The stop bar crosses the tip and is twice as wide as the triangle's base.
      if (code == 8) stroke(At(tip, ux, uy, 0, s), At(tip, ux, uy, 0, -s));
      break;
    }
    case 6: {  // open arrowhead
      const double a = kPi / 6;
      const double c = std::cos(a) * s * 1.5, d = std::sin(a) * s * 1.5;
      stroke(tip, At(tip, ux, uy, c, d));
      stroke(tip, At(tip, ux, uy, c, -d));
      break;
    }
    case 7:  // feathered tail: three pairs of slanting strokes
      for (int i = 0; i < 3; ++i) {
        // The pairs start at the tip, half a size and a full size back, and each slants forward,
        // so the first reaches half a size beyond the tip.
        const double base = i * s / 2.0;
        stroke(At(tip, ux, uy, base, 0), At(tip, ux, uy, base - s / 2.0, s / 2.0));
        stroke(At(tip, ux, uy, base, 0), At(tip, ux, uy, base - s / 2.0, -s / 2.0));
      }
      break;
    case 9:  // splat: a burst of eight rays of two lengths
      for (int i = 0; i < 8; ++i) {
        // The rays start at 22.5 degrees and ignore the line's direction.
        const double a = kPi / 4 * i + kPi / 8;
        const double r = (i % 2 ? 0.6 : 1.0) * s;
        stroke(tip,
               {Clip(std::llround(tip.x + r * std::cos(a))), Clip(std::llround(tip.y + r * std::sin(a)))});
      }
      break;
    default:
      break;
  }
}

void DrawShape(Object* o, GInfo* g) {
  const uint32_t type = TypeOf(o);
  const int32_t thickness = Thickness(o);
  const int32_t colour = StrokeColour(o);
  const int32_t fill = FillColour(o);
  PenState keep(g);
  if (type == kLine) {
    const KROPointRecord e = EndPoints(o);
    GPoint a{e.start_x, e.start_y}, b{e.end_x, e.end_y};
    const int32_t start = Arrowhead(o, kLineStartArrowSlot), end = Arrowhead(o, kLineEndArrowSlot);
    const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    const double back_a = ArrowSetBack(start, thickness), back_b = ArrowSetBack(end, thickness);
    // If the set-backs use up the whole length, only the heads are drawn. Two long arrows at
    // thickness 1000 need a line longer than 18000.
    if (len > 0 && back_a + back_b < len) {
      const double ux = (double(b.x) - a.x) / len, uy = (double(b.y) - a.y) / len;
      const GPoint from = At(a, ux, uy, back_a, 0), to = At(b, ux, uy, -back_b, 0);
      StrokePath(g, {from, to}, false, thickness, colour, LineStyle(o));
    } else if (len == 0 && thickness > 0 && colour != kGColourNone) {
      // A line without length shows as a dot as wide as the stroke.
      Disc(g, a, std::max(thickness, 1), colour);
    }
    if (thickness > 0) {
      // The heads take the true end points, not the shortened ones.
      DrawArrowhead(g, a, b, start, thickness, colour);
      DrawArrowhead(g, b, a, end, thickness, colour);
    }
    return;
  }
  const GRect position = Position(o);
  if (type == kCircle || type == kEllipse) {
    GRect box = position;
    // A circle takes its height from its width, measured from the top: a box 90000 wide and 80000
    // high with its top at 150000 ends at 240000.
    if (type == kCircle) box.bottom = Clip(int64_t(box.top) + (box.right - box.left));
    if (fill != kGColourNone) GFillEllipse(g, &box, fill);
    if (thickness > 0 && colour != kGColourNone) {
      GSetPenColour(g, static_cast<uint32_t>(colour));
      GSetPenThickness(g, thickness);
      GDrawEllipse(g, &box);
    }
    return;
  }
  if (type == kRectangle) {
    if (fill != kGColourNone) GFillRect(g, &position, fill);
    return;  // the border style draws the outline
  }
  // Circles, ellipses and rectangles are drawn from their position alone.
  const std::vector<GPoint> outline = Outline(o);
  if (IsClosed(type) && fill != kGColourNone && outline.size() >= 3)
    GFillPolygon(g, outline.data(), static_cast<int32_t>(outline.size()), fill);
  StrokePath(g, outline, IsClosed(type), thickness, colour, 0);
}

void DrawOutline(Object* o, GInfo* g, const GRect& r) {
  const std::vector<GPoint> outline = OutlineIn(o, r);
  // The call hands back the former thickness, which the last line restores.
  const int32_t thickness = GSetPenThickness(g, 1);
  if (IsClosed(TypeOf(o))) {
    GDrawPolygon(g, outline.data(), static_cast<int32_t>(outline.size()));
  } else {
    GDrawPolyLine(g, outline.data(), static_cast<int32_t>(outline.size()));
  }
  GSetPenThickness(g, thickness);
}

void DrawPointFeedback(Object* o, GInfo* g, GPoint point) {
  std::vector<GPoint> handles = PointHandles(o);
  const int32_t handle = Data(o)->handle;
  const int32_t thickness = GSetPenThickness(g, 1);
  if (handle >= 0 && static_cast<size_t>(handle) < handles.size()) {
    // Only this local list changes, so the shape keeps its own points during the drag.
    handles[static_cast<size_t>(handle)] = point;
    std::vector<GPoint> path;
    if (TypeOf(o) == kCurve) {
      // FlattenCurve takes the handles in the order first, third, second.
      FlattenCurve(handles[0], handles[2], handles[1], path);
    } else {
      path = handles;
    }
    if (TypeOf(o) == kPolygon) {
      GDrawPolygon(g, path.data(), static_cast<int32_t>(path.size()));
    } else {
      GDrawPolyLine(g, path.data(), static_cast<int32_t>(path.size()));
    }
  } else {
    // Without a valid handle index there is no outline to bend, so only a mark at the point is
    // drawn.
    GDrawHandle(g, point.x, point.y, 1);
  }
  GSetPenThickness(g, thickness);
}

}  // namespace drawing_tools
