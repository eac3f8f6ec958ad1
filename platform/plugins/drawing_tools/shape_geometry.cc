// Outlines, bounds, hit tests and text flow of the shape types.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/geometry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::SlotValue;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCurveSteps = 32;
constexpr int kEllipseSteps = 72;
constexpr int kCornerSteps = 8;

// Maps p from rectangle a into rectangle b.
GPoint MapPoint(GPoint p, const GRect& a, const GRect& b) {
  // Scales the offset from a0 by the ratio of the two lengths. With a from 10 to 20 and b from 100
  // to 300, 15 becomes 100 + 5 * 200 / 10 = 200. A source without length can't be divided by, so
  // the point is only shifted.
  auto axis = [](int32_t v, int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    const int64_t from = int64_t(a1) - a0, to = int64_t(b1) - b0;
    if (from == 0) return Clip(int64_t(b0) + (int64_t(v) - a0));
    return Clip(int64_t(b0) +
                static_cast<int64_t>(std::llround(double(int64_t(v) - a0) * double(to) / double(from))));
  };
  return {axis(p.x, a.left, a.right, b.left, b.right), axis(p.y, a.top, a.bottom, b.top, b.bottom)};
}

}  // namespace

// Sums are formed in 64 bits and passed through here, so that a coordinate from extreme slot
// values lands on the limit instead of wrapping round.
int32_t Clip(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kFar, kFar)); }
int32_t ClipSize(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kFar)); }

int32_t Coord(const Object* o, int32_t slot) { return Clip(SlotValue(o, slot)); }

// A negative width or height counts as 0, so right is at least left and bottom at least top.
// Callers rely on that order when they halve sizes or use them as upper limits.
GRect Position(const Object* o) {
  const int32_t left = Coord(o, kSlotFromLeft), top = Coord(o, kSlotFromTop);
  return {left, top, Clip(int64_t(left) + ClipSize(SlotValue(o, kSlotWidth))),
          Clip(int64_t(top) + ClipSize(SlotValue(o, kSlotHeight)))};
}

int32_t ColourSlotOf(uint32_t type) {
  if (type == kLine) return kLineColourSlot;
  if (type == kCurve || type == kFreehand) return kCurveColourSlot;
  return kOutlineColourSlot;
}

int32_t ThicknessSlotOf(uint32_t type) {
  if (type == kCurve || type == kFreehand) return kCurveThicknessSlot;
  return kOutlineThicknessSlot;  // the line's slot 8 too
}

bool HasPointSlots(uint32_t type) { return type == kLine || type == kCurve; }
bool HasPointList(uint32_t type) { return type == kPolygon || type == kFreehand; }
// Closed is what remains after the open types, so a new open type has to be named here or it gets
// a fill, an inside and a closing edge.
bool IsClosed(uint32_t type) { return type != kLine && type != kCurve && type != kFreehand; }

// Limited at each read, because the slot may hold a value that did not pass through the changing
// message.
int32_t Thickness(const Object* o) {
  return std::clamp(SlotValue(o, ThicknessSlotOf(TypeOf(o))), 0, kMaxThickness);
}

int32_t StrokeColour(const Object* o) { return SlotValue(o, ColourSlotOf(TypeOf(o))); }

int32_t FillColour(const Object* o) {
  const uint32_t type = TypeOf(o);
  if (!IsClosed(type)) return kGColourNone;
  return SlotValue(o, type == kRectangle || type == kRoundRect ? kBoxFillSlot : kFillSlot);
}

int32_t LineStyle(const Object* o) {
  const int32_t style = TypeOf(o) == kLine ? SlotValue(o, kLineStyleSlot) : 0;
  return style < kLineStyles ? style : 0;
}

// Gives 0, no arrowhead, for other shape types and for codes outside the table, so the result can
// serve as an index below kArrowheads.
int32_t Arrowhead(const Object* o, int32_t slot) {
  const int32_t code = TypeOf(o) == kLine ? SlotValue(o, slot) : 0;
  return code >= 0 && code < kArrowheads ? code : 0;
}

// A count outside the range becomes the default, not the nearest limit. The changing message
// clamps instead, so the two treat the same bad number differently.
int32_t Sides(const Object* o) {
  const int32_t sides = SlotValue(o, kSidesSlot);
  return sides < kMinSides || sides > kMaxSides ? kDefaultSides : sides;
}

// The four slots lie side by side in the order start x, start y, end x, end y, from a first slot
// that depends on the type.
KROPointRecord EndPoints(const Object* o) {
  const int32_t first = TypeOf(o) == kLine ? kLinePointSlot : kCurvePointSlot;
  return {Coord(o, first), Coord(o, first + 1), Coord(o, first + 2), Coord(o, first + 3)};
}

// A quadratic Bezier curve cut into 32 straight steps, 33 points with both ends. The control point
// pulls the path without lying on it: with start and end at 0 and control at 100, the middle (t =
// 0.5) is 2 * 0.5 * 0.5 * 100 = 50. Points are appended to out, which is not cleared.
void FlattenCurve(GPoint start, GPoint control, GPoint end, std::vector<GPoint>& out) {
  for (int i = 0; i <= kCurveSteps; ++i) {
    const double t = double(i) / kCurveSteps, u = 1 - t;
    const double x = u * u * start.x + 2 * u * t * control.x + t * t * end.x;
    const double y = u * u * start.y + 2 * u * t * control.y + t * t * end.y;
    out.push_back({Clip(std::llround(x)), Clip(std::llround(y))});
  }
}

// Sets 72 points 5 degrees apart, beginning at the middle of the right side. The first is not
// repeated at the end, so users must treat the path as closed. Appends to out like FlattenCurve.
void FlattenEllipse(const GRect& r, std::vector<GPoint>& out) {
  const double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
  const double rx = (double(r.right) - r.left) / 2, ry = (double(r.bottom) - r.top) / 2;
  for (int i = 0; i < kEllipseSteps; ++i) {
    const double a = 2 * kPi * i / kEllipseSteps;
    out.push_back({Clip(std::llround(cx + rx * std::cos(a))), Clip(std::llround(cy + ry * std::sin(a)))});
  }
}

// The stored points stay as they were, together with the frame they belong to; moving or resizing
// the shape changes only its position slots, and the points are mapped from frame to position at
// each call. Empty when there is no list.
std::vector<GPoint> ListPoints(const Object* o) {
  std::vector<GPoint> out;
  const ShapeData* d = Data(o);
  if (!d->points || d->count <= 0) return out;
  const GRect position = Position(o);
  out.reserve(static_cast<size_t>(d->count));
  for (int32_t i = 0; i < d->count; ++i) out.push_back(MapPoint(d->points[i], d->frame, position));
  return out;
}

namespace {

// What an outline is made from: the type, the slots that place and shape it
// and the point list as stored. An outline is kept with its shape under all
// of these, compared in full, so that no change (nor another shape made
// later at a freed shape's address) can find an old one.
constexpr int32_t kOutlineSlots = 15;  // slots 0-14

// Type 0 marks an entry that has not been filled yet.
struct OutlineInputs {
  uint32_t type = 0;
  int32_t slots[kOutlineSlots] = {};
  GRect frame{};
  std::vector<GPoint> list;
};

void ReadInputs(const Object* o, OutlineInputs& in) {
  in.type = TypeOf(o);
  // Every slot that MakeOutline reads has to lie within this range. One beyond it could change
  // without the kept outline being made again.
  for (int32_t i = 0; i < kOutlineSlots; ++i) in.slots[i] = SlotValue(o, i);
  const ShapeData* d = Data(o);
  // Clearing comes first because the caller reuses the same object for many shapes, and one
  // without a list must not inherit the last one's points or frame.
  in.list.clear();
  in.frame = {};
  if (HasPointList(in.type) && d->points && d->count > 0) {
    in.frame = d->frame;
    in.list.assign(d->points, d->points + d->count);
  }
}

// The sizes are compared before the points, so the last memcmp stays within both lists. It is
// skipped for empty lists, whose data() may be null.
bool SameInputs(const OutlineInputs& a, const OutlineInputs& b) {
  return a.type == b.type && std::memcmp(a.slots, b.slots, sizeof a.slots) == 0 &&
         std::memcmp(&a.frame, &b.frame, sizeof a.frame) == 0 && a.list.size() == b.list.size() &&
         (a.list.empty() || std::memcmp(a.list.data(), b.list.data(), a.list.size() * sizeof(GPoint)) == 0);
}

struct KeptOutline {
  OutlineInputs inputs;
  std::vector<GPoint> outline;
};

// A static inside the function is built on first use, and the language makes that first use
// thread-safe, whatever the order in which other globals start.
std::mutex& OutlinesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keyed by the shape's address; to be touched only while OutlinesMutex is held. Entries leave only
// through ForgetOutline.
std::unordered_map<const Object*, KeptOutline>& KeptOutlines() {
  static std::unordered_map<const Object*, KeptOutline> kept;
  return kept;
}

// Types whose outline is worth keeping: made of many points or of a point
// list. (Lines, boxes, circles and ellipses draw from their slots.)
bool KeepsOutline(uint32_t type) {
  return type == kRoundRect || type == kRegularPolygon || type == kPolygon || type == kFreehand ||
         type == kCurve;
}

std::vector<GPoint> MakeOutline(const Object* o);

}  // namespace

// The inputs are read afresh at each call and compared with those the kept outline was made from,
// so nothing has to announce a slot change. A type that isn't kept goes straight to MakeOutline
// without the lock.
std::vector<GPoint> Outline(const Object* o) {
  if (!KeepsOutline(TypeOf(o))) return MakeOutline(o);
  // One per thread, so it can be filled before the lock is taken, and its list memory is reused
  // from call to call.
  thread_local OutlineInputs now;
  ReadInputs(o, now);
  std::lock_guard<std::mutex> lock(OutlinesMutex());
  KeptOutline& kept = KeptOutlines()[o];
  if (kept.inputs.type == 0 || !SameInputs(kept.inputs, now)) {
    // Runs with the mutex held. MakeOutline must therefore not call Outline or ForgetOutline,
    // which would lock the same non-recursive mutex again.
    kept.outline = MakeOutline(o);
    // Done after the outline is made: if that throws, the entry still has its old inputs and the
    // next call tries again. The swap also hands the old list's memory back to this thread.
    std::swap(kept.inputs, now);
  }
  // The copy is made before the lock is released; a reference could see another thread replace the
  // outline.
  return kept.outline;
}

// Harmless for a shape that has no entry, such as a line or one that was not drawn.
void ForgetOutline(const Object* o) {
  std::lock_guard<std::mutex> lock(OutlinesMutex());
  KeptOutlines().erase(o);
}

namespace {

std::vector<GPoint> MakeOutline(const Object* o) {
  std::vector<GPoint> out;
  const GRect p = Position(o);
  switch (TypeOf(o)) {
    case kLine: {
      const KROPointRecord e = EndPoints(o);
      out = {{e.start_x, e.start_y}, {e.end_x, e.end_y}};
      break;
    }
    case kCurve: {
      const KROPointRecord e = EndPoints(o);
      FlattenCurve({e.start_x, e.start_y}, {Coord(o, kCurvePointSlot + 4), Coord(o, kCurvePointSlot + 5)},
                   {e.end_x, e.end_y}, out);
      break;
    }
    case kCircle: {
      // A circle goes by its width alone, so a height slot that differs does not turn it into an
      // ellipse.
      const int32_t d = ClipSize(SlotValue(o, kSlotWidth));
      FlattenEllipse({p.left, p.top, Clip(int64_t(p.left) + d), Clip(int64_t(p.top) + d)}, out);
      break;
    }
    case kEllipse:
      FlattenEllipse(p, out);
      break;
    case kRoundRect: {
      const int32_t w = p.right - p.left, h = p.bottom - p.top;
      // The radius is at most half the shorter side, so that neighbouring corners can't overlap: a
      // box of 90000 by 50000 with a corner of 40000 gets 25000. The upper limit is not negative,
      // as std::clamp needs, because Position keeps the sides ordered.
      const int32_t r = std::clamp(SlotValue(o, kCornerSlot), 0, std::min(w, h) / 2);
      const GPoint centres[4] = {{p.right - r, p.top + r},
                                 {p.right - r, p.bottom - r},
                                 {p.left + r, p.bottom - r},
                                 {p.left + r, p.top + r}};
      for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= kCornerSteps; ++i) {
          // Each corner is a quarter turn of nine points, 36 in all. Corner 0 runs from -90 to 0
          // degrees about the top right centre, and the order of centres has to follow the angle
          // or the path would cross itself.
          const double a = -kPi / 2 + kPi / 2 * (c + double(i) / kCornerSteps);
          out.push_back({static_cast<int32_t>(centres[c].x + std::lround(r * std::cos(a))),
                         static_cast<int32_t>(centres[c].y + std::lround(r * std::sin(a)))});
        }
      }
      break;
    }
    case kRegularPolygon: {
      const int32_t n = Sides(o);
      const double d = ClipSize(SlotValue(o, kSlotWidth));
      const double cx = p.left + d / 2, cy = p.top + d / 2;
      // From 65536ths of a degree to radians: a slot value of 983040 is 15 degrees, about 0.262.
      const double angle = SlotValue(o, kAngleSlot) / 65536.0 * kPi / 180;
      for (int i = 0; i < n; ++i) {
        // The quarter turn back puts the first corner at the top when the angle is 0. All corners
        // lie on the circle whose diameter is the width.
        const double a = angle - kPi / 2 + 2 * kPi * i / n;
        out.push_back(
            {Clip(std::llround(cx + d / 2 * std::cos(a))), Clip(std::llround(cy + d / 2 * std::sin(a)))});
      }
      break;
    }
    case kPolygon:
    case kFreehand:
      out = ListPoints(o);
      break;
    default:  // rectangle
      out = {{p.left, p.top}, {p.right, p.top}, {p.right, p.bottom}, {p.left, p.bottom}};
      break;
  }
  return out;
}

}  // namespace

// Fits the outline into a rectangle that is being dragged, without changing the shape's slots. A
// rectangle of the same size as the bounds is a move and shifts the points; another size is a
// resize and scales them.
std::vector<GPoint> OutlineIn(const Object* o, const GRect& r) {
  // The bounds moved (a selection being dragged): the outline moves with them.
  const GRect& b = o->bounds;
  if (!GRectEmpty(&b) && r.right - r.left == b.right - b.left && r.bottom - r.top == b.bottom - b.top) {
    std::vector<GPoint> out = Outline(o);
    for (GPoint& p : out) p = {Clip(int64_t(p.x) + r.left - b.left), Clip(int64_t(p.y) + r.top - b.top)};
    return out;
  }
  // Taken before the sorting, so that the direction of the drag survives. A curve shows only the
  // straight line between its ends here.
  if (TypeOf(o) == kLine || TypeOf(o) == kCurve) return {{r.left, r.top}, {r.right, r.bottom}};
  GRect sorted = r;
  GRectSort(&sorted);
  std::vector<GPoint> out = Outline(o);
  if (TypeOf(o) == kCircle || TypeOf(o) == kEllipse) {
    out.clear();
    FlattenEllipse(sorted, out);
    return out;
  }
  // A polygon or freehand shape without points yet is shown as the rectangle itself.
  if (out.empty())
    return {{sorted.left, sorted.top},
            {sorted.right, sorted.top},
            {sorted.right, sorted.bottom},
            {sorted.left, sorted.bottom}};
  GRect from = Position(o);
  if (TypeOf(o) == kRegularPolygon) {
    // The corners were laid out in a square as wide as the shape, so they must be scaled from that
    // square. The position's height may differ and would stretch them.
    const int32_t d = ClipSize(SlotValue(o, kSlotWidth));
    from.right = Clip(int64_t(from.left) + d);
    from.bottom = Clip(int64_t(from.top) + d);
  }
  for (GPoint& p : out) p = MapPoint(p, from, sorted);
  return out;
}

// The order is a contract with the hit test, which turns an index in this list into the handle
// number: a curve has start 0, end 1 and control point 2.
std::vector<GPoint> PointHandles(const Object* o) {
  switch (TypeOf(o)) {
    case kLine: {
      const KROPointRecord e = EndPoints(o);
      return {{e.start_x, e.start_y}, {e.end_x, e.end_y}};
    }
    case kCurve: {
      const KROPointRecord e = EndPoints(o);
      return {{e.start_x, e.start_y},
              {e.end_x, e.end_y},
              {Coord(o, kCurvePointSlot + 4), Coord(o, kCurvePointSlot + 5)}};
    }
    case kPolygon:
      return ListPoints(o);
    default:
      return {};
  }
}

GRect DrawnBounds(Object* o) {
  GRect r = Position(o);
  // A closed shape draws within its position; an open one along its path.
  const std::vector<GPoint> outline = IsClosed(TypeOf(o)) ? std::vector<GPoint>() : Outline(o);
  if (!outline.empty()) {
    r = {outline[0].x, outline[0].y, outline[0].x, outline[0].y};
    // The path may run in any direction, so each point widens the rectangle on whichever side it
    // needs. Starting from the first point keeps the position slots out of the result.
    for (const GPoint& p : outline) {
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
  }
  // Half the stroke, the arrowheads, and a little for the pixel grid.
  int32_t grow = Thickness(o) / 2 + 1500;
  if (TypeOf(o) == kLine && (Arrowhead(o, kLineStartArrowSlot) || Arrowhead(o, kLineEndArrowSlot)))
    grow = std::max(grow, ArrowReach(Thickness(o)) + 1500);
  return {Clip(int64_t(r.left) - grow), Clip(int64_t(r.top) - grow), Clip(int64_t(r.right) + grow),
          Clip(int64_t(r.bottom) + grow)};
}

// Finds the nearest point of the segment from a to b by projecting p on it and keeping t between
// the ends. For p (5, 3) and a segment from (0, 0) to (10, 0), t is 0.5 and the answer 9. When a
// and b coincide, t is 0 and it is the distance to a.
int64_t DistanceSquared(GPoint p, GPoint a, GPoint b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len = dx * dx + dy * dy;
  double t = len > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return static_cast<int64_t>(ex * ex + ey * ey);
}

bool NearPath(const std::vector<GPoint>& path, bool closed, GPoint p, int32_t reach) {
  const int64_t limit = int64_t(reach) * reach;
  const size_t n = path.size();
  if (n == 1) return DistanceSquared(p, path[0], path[0]) <= limit;
  // With four points an open path has segments 0 to 2; a closed one has a fourth, where the
  // remainder leads back to point 0. Written as i + 1 < n so that an empty path ends at once
  // instead of wrapping below zero.
  for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
    if (DistanceSquared(p, path[i], path[(i + 1) % n]) <= limit) return true;
  }
  return false;
}

int32_t HitPoint(Object* o, const KROHitRecord* hit) {
  const GPoint p{hit->x, hit->y};
  const uint32_t type = TypeOf(o);
  // The margin is given in pixels and multiplied by the units in a pixel, so it feels the same at
  // each zoom. The larger axis counts, and at least 1.
  const int32_t margin = kHitMarginPixels * std::max(std::max(hit->upp_x, hit->upp_y), 1);
  const int32_t reach = Thickness(o) / 2 + margin;
  const std::vector<GPoint> outline = Outline(o);
  if (!IsClosed(type)) return !outline.empty() && NearPath(outline, false, p, reach) ? kHitObject : 0;
  const GRect position = Position(o);
  switch (type) {
    case kCircle: {
      const int32_t d = ClipSize(SlotValue(o, kSlotWidth));
      if (CircleHitPoint(Clip(int64_t(position.left) + d / 2), Clip(int64_t(position.top) + d / 2),
                         d / 2 + Thickness(o) / 2, &p))
        return kHitObject;
      return 0;
    }
    case kEllipse: {
      const double rx = (double(position.right) - position.left) / 2 + Thickness(o) / 2;
      const double ry = (double(position.bottom) - position.top) / 2 + Thickness(o) / 2;
      // A flat ellipse with hardly any stroke has no radius to divide by.
      if (rx <= 0 || ry <= 0) return 0;
      const double dx = (p.x - (double(position.left) + position.right) / 2) / rx;
      const double dy = (p.y - (double(position.top) + position.bottom) / 2) / ry;
      return dx * dx + dy * dy <= 1.0 ? kHitObject : 0;
    }
    default:
      break;
  }
  // The inside counts as a hit whether or not the shape has a fill. After that the edges are tried
  // with the stroke and margin, which is also the only test for a polygon of two points.
  if (outline.size() >= 3 && PolygonHitPoint(outline.data(), static_cast<int32_t>(outline.size()), &p))
    return kHitObject;
  return outline.size() >= 2 && NearPath(outline, true, p, reach) ? kHitObject : 0;
}

// Tests the geometry alone: neither the stroke nor a pixel margin is added, unlike in HitPoint.
int32_t HitRect(Object* o, GRect* r) {
  const uint32_t type = TypeOf(o);
  if (type == kCircle) {
    const GRect position = Position(o);
    const int32_t d = ClipSize(SlotValue(o, kSlotWidth));
    return CircleHitRect(Clip(int64_t(position.left) + d / 2), Clip(int64_t(position.top) + d / 2), d / 2, r);
  }
  const std::vector<GPoint> outline = Outline(o);
  if (outline.empty()) return 0;
  if (IsClosed(type) && outline.size() >= 3)
    return PolygonHitRect(outline.data(), static_cast<int32_t>(outline.size()), r) ? 1 : 0;
  if (outline.size() == 1) {
    GPoint p = outline[0];
    GRect sorted = *r;
    GRectSort(&sorted);
    return p.x >= sorted.left && p.x <= sorted.right && p.y >= sorted.top && p.y <= sorted.bottom;
  }
  for (size_t i = 0; i + 1 < outline.size(); ++i) {
    // Each segment is tested against its own copy, as the call takes a pointer it could write
    // through and the next segment needs the rectangle as given.
    GRect copy = *r;
    if (PolygonHitRect(&outline[i], 2, &copy)) return 1;
  }
  return 0;
}

// The result is what is left in span; the return value is 0 on every path. Nothing happens when
// the shape's mode or the flags are 0.
int32_t RepelSpan(Object* o, GRect* span, intptr_t flags) {
  const int32_t mode = SlotValue(o, kSlotTextRepel);
  if (!mode || !flags) return 0;
  const int32_t standoff = std::clamp(SlotValue(o, kSlotStandOff), 0, kMaxStandOff);
  const int32_t side = (flags & 2) ? 1 : 0;
  const uint32_t type = TypeOf(o);
  // Bit 4 of the mode asks for text along the outline: mode 5 has it, mode 1 does not. Rectangles
  // and freehand shapes use their box in either case.
  const bool contour = (mode & 4) && type != kRectangle && type != kFreehand;
  if (!contour) {
    const GRect position = Position(o);
    // The size slots of a line or curve do not describe its path, so the drawn bounds are used.
    // They include the stroke already, which is why only the other types grow below.
    GRect bounds = type == kLine || type == kCurve ? DrawnBounds(o) : position;
    if (type != kLine && type != kCurve) {
      const int32_t half = Thickness(o) / 2;
      GRectGrow(&bounds, half, half);
    }
    RectangleRepelText(&bounds, span, static_cast<int32_t>(flags & 3), standoff);
    return 0;
  }
  const int32_t half = Thickness(o) / 2;
  if (type == kCircle) {
    const GRect position = Position(o);
    const int32_t d = ClipSize(SlotValue(o, kSlotWidth));
    CircleRepel(Clip(int64_t(position.left) + d / 2), Clip(int64_t(position.top) + d / 2),
                Clip(int64_t(d) / 2 + half + standoff), span, side);
    return 0;
  }
  const std::vector<GPoint> outline = Outline(o);
  if (outline.empty()) return 0;
  if (!IsClosed(type)) {
    // Only lines and curves get here, since freehand shapes have gone the other way. Each segment
    // works on the span that the previous one left, so the cuts add up along the path.
    for (size_t i = 0; i + 1 < outline.size(); ++i) {
      const GRect segment{outline[i].x, outline[i].y, outline[i + 1].x, outline[i + 1].y};
      LineClipRectH(span, standoff + half, side, &segment);
    }
    if (outline.size() == 1) {
      const GRect segment{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
      LineClipRectH(span, standoff + half, side, &segment);
    }
    return 0;
  }
  PolygonRepel(outline.data(), static_cast<int32_t>(outline.size()), span, standoff + half, side);
  return 0;
}

}  // namespace drawing_tools
