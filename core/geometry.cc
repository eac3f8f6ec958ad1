/*
 * Implements rectangle, circle and polygon tests, plus the narrowing of a text span around
 * obstacles, as plain functions that keep no state between calls. Coordinates are 32-bit integers,
 * while chords, outlines and edge crossings are worked out in double and brought back through
 * Clamp32. Hit tests run from cheap to costly: bounding boxes first, then chords, corners or
 * edges. For repel, PolygonRepel feeds each edge to LineClipRectH, which asks StandOffOutline
 * where the stand-off region meets the band and applies the answer through LimitSpan. Repel
 * results build up in the caller's span, so several obstacles can be applied one after another.
 */
#include "core/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Pi as the angle functions use it.
constexpr double kPi = 3.1415926536;
// An edge counts as steep (its x taken as constant) when its rise is more
// than this many times its run.
constexpr int64_t kSteepRatio = 10000;

constexpr int32_t kMinCoord = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxCoord = std::numeric_limits<int32_t>::max();

// Saturates before the cast, because converting an out-of-range double to int32_t is undefined.
// Values in range are truncated toward zero, so a caller that needs another rounding applies floor
// or ceil first.
int32_t Clamp32(double v) {
  if (v <= double(kMinCoord)) return kMinCoord;
  if (v >= double(kMaxCoord)) return kMaxCoord;
  return static_cast<int32_t>(v);
}

// Half the chord that the line y cuts from a circle, or a negative value when
// it misses.
double HalfChord(int32_t y, int32_t cy, int32_t radius) {
  double dy = double(y) - double(cy);
  double r = radius;
  // By Pythagoras: radius 5 with y 3 away from the centre gives 25 - 9 = 16, so half the chord is
  // 4. A tangent line gives 0, which still counts as a hit.
  double h = r * r - dy * dy;
  return h < 0 ? -1.0 : std::sqrt(h);
}

// The x of an edge at y (the edge spans y and is not horizontal).
double EdgeXAt(const GPoint& a, const GPoint& b, double y) {
  int64_t dx = int64_t(b.x) - a.x;
  int64_t dy = int64_t(b.y) - a.y;
  // A dx of 0 or a steep edge skips the interpolation and answers a.x. The division below relies
  // on the caller having skipped horizontal edges, where dy is 0.
  if (dx != 0 && std::llabs(dx) * kSteepRatio >= std::llabs(dy)) {
    return a.x + (y - a.y) * double(dx) / double(dy);
  }
  return a.x;
}

// Sign of the turn a -> b -> c.
int Orientation(const GPoint& a, const GPoint& b, const GPoint& c) {
  int64_t v = (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Only a bounding box test, so it proves that p is on the segment only when Orientation has
// already answered 0 for the three points.
bool OnSegment(const GPoint& a, const GPoint& b, const GPoint& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool SegmentsCross(const GPoint& a, const GPoint& b, const GPoint& c, const GPoint& d) {
  int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  // Each segment's ends are on different sides of the other's line. An orientation of 0 also
  // differs from 1 or -1, so an end that just touches the other segment can pass here; collinear
  // segments give four zeros and are left to the box tests below.
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) ||
         (o3 == 0 && OnSegment(c, d, a)) || (o4 == 0 && OnSegment(c, d, b));
}

// Number of edges of a polygon, the closing edge included unless the first
// and last points already close it.
int32_t EdgeCount(const GPoint* points, int32_t count) {
  if (count < 2) return 0;
  // Callers take the end of edge i as points[(i + 1) % count]. For a closed polygon the count
  // stops one short, so the wrap from the last point to its equal first point is never visited.
  bool closed = points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
  return closed ? count - 1 : count;
}

// The text-side edge, at the line y, of the region within standoff of the
// segment (the segment swept by a disc, round ends). Side 0 wants the left
// edge, side set the right edge. False when the line misses the region.
bool StandOffOutline(const GRect& seg, int32_t standoff, int32_t side, double y, double* x) {
  bool found = false;
  double best = 0;
  auto take = [&](double v) {
    // Keeps the outermost candidate for the side: the largest x for side set, the smallest
    // otherwise.
    if (!found || (side ? v > best : v < best)) best = v;
    found = true;
  };
  double so = std::max(standoff, 0);
  // The round ends.
  const double ends[2][2] = {{double(seg.left), double(seg.top)}, {double(seg.right), double(seg.bottom)}};
  for (const auto& e : ends) {
    double dy = y - e[1];
    double h = so * so - dy * dy;
    if (h >= 0) take(side ? e[0] + std::sqrt(h) : e[0] - std::sqrt(h));
  }
  // The two sides of the swept band: the segment moved by the stand-off along
  // its normal, each way.
  double dx = double(seg.right) - seg.left;
  double dy = double(seg.bottom) - seg.top;
  double length = std::sqrt(dx * dx + dy * dy);
  // A horizontal segment has y1 == y2 below and would divide by zero. Its round ends already give
  // the extremes, so nothing is lost by skipping it.
  if (length > 0 && dy != 0) {
    // The normal scaled to the stand-off. For (0,0) to (1000,1000) and stand-off 10 it is about
    // (-7.07, 7.07); with sign 1, the shifted side meets y = 400 at x = 385.86, which LimitSpan
    // floors to 385.
    double nx = -dy / length * so, ny = dx / length * so;
    for (int sign = -1; sign <= 1; sign += 2) {
      double x1 = seg.left + sign * nx, y1 = seg.top + sign * ny;
      double x2 = seg.right + sign * nx, y2 = seg.bottom + sign * ny;
      if (y < std::min(y1, y2) || y > std::max(y1, y2)) continue;
      take(x1 + (y - y1) * (x2 - x1) / (y2 - y1));
    }
  }
  *x = best;
  return found;
}

// Rounds away from the obstacle, up for a left edge and down for a right edge, so rounding never
// eats into the stand-off. The max and min mean the span can only shrink, possibly until left
// passes right.
void LimitSpan(GRect* span, int32_t side, double x) {
  if (side) {
    span->left = std::max(span->left, Clamp32(std::ceil(x)));
  } else {
    span->right = std::min(span->right, Clamp32(std::floor(x)));
  }
}

}  // namespace

int32_t GRectEmpty(const GRect* r) { return r->left >= r->right || r->top >= r->bottom; }

int32_t GRectEqual(const GRect* a, const GRect* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

int32_t GRectPoint(const GRect* r, int32_t x, int32_t y) {
  return r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}

int32_t GPointInRect(const GPoint* point, const GRect* r) { return GRectPoint(r, point->x, point->y); }

int32_t GRectInRect(const GRect* a, const GRect* b) {
  return a->left >= b->left && a->top >= b->top && a->right <= b->right && a->bottom <= b->bottom;
}

int32_t GRectOverlap(const GRect* a, const GRect* b) {
  return a->left < b->right && a->right > b->left && a->top < b->bottom && a->bottom > b->top;
}

void GRectUnion(GRect* a, const GRect* b) {
  // A rectangle with no width but some height still extends a: {0, 0, 10, 10} joined with {15, 0,
  // 15, 10} becomes {0, 0, 15, 10}.
  if (b->left >= b->right && b->top >= b->bottom) return;
  if (GRectEmpty(a)) {
    *a = *b;
    return;
  }
  GRectFastUnion(a, b);
}

GRect* GRectFastUnion(GRect* a, const GRect* b) {
  a->left = std::min(a->left, b->left);
  a->top = std::min(a->top, b->top);
  a->right = std::max(a->right, b->right);
  a->bottom = std::max(a->bottom, b->bottom);
  return a;
}

// a is overwritten even when the answer is 0, and may then have its edges reversed: {5, 5, 10, 10}
// with {50, 50, 60, 60} leaves {50, 50, 10, 10}.
int32_t GRectIntersect(GRect* a, const GRect* b) {
  a->left = std::max(a->left, b->left);
  a->top = std::max(a->top, b->top);
  a->right = std::min(a->right, b->right);
  a->bottom = std::min(a->bottom, b->bottom);
  return !GRectEmpty(a);
}

void GRectOffset(GRect* r, int32_t dx, int32_t dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

void GRectOffsetCopy(GRect* out, const GRect* r, int32_t dx, int32_t dy) {
  *out = *r;
  GRectOffset(out, dx, dy);
}

void GRectGrow(GRect* r, int32_t dx, int32_t dy) {
  r->left -= dx;
  r->top -= dy;
  r->right += dx;
  r->bottom += dy;
}

int32_t GRectSort(GRect* r) {
  int32_t swapped = 0;
  if (r->left > r->right) {
    std::swap(r->left, r->right);
    swapped = 1;
  }
  if (r->top > r->bottom) {
    std::swap(r->top, r->bottom);
    swapped = 1;
  }
  return swapped;
}

void GPointConstrain(GPoint* point, const GRect* r) {
  // std::clamp needs its low bound not above its high one. For a reversed rectangle the max
  // collapses the range to left (or top).
  point->x = std::clamp(point->x, r->left, std::max(r->left, r->right));
  point->y = std::clamp(point->y, r->top, std::max(r->top, r->bottom));
}

void GPointAlign(GPoint* point, const GPoint* reference) {
  // Widened to 64 bits so that the difference of two far-apart coordinates cannot overflow.
  int64_t dx = std::llabs(int64_t(point->x) - reference->x);
  int64_t dy = std::llabs(int64_t(point->y) - reference->y);
  if (dx >= dy) {
    point->y = reference->y;
  } else {
    point->x = reference->x;
  }
}

void GRectPointUnion(GRect* r, const GPoint* point) {
  if (point->x < r->left) {
    r->left = point->x;
  } else if (point->x >= r->right) {
    r->right = point->x + 1;
  }
  if (point->y < r->top) {
    r->top = point->y;
  } else if (point->y >= r->bottom) {
    r->bottom = point->y + 1;
  }
}

// Starts from whatever r already holds, so the caller must seed it; PolygonHitRect uses the first
// point as a 1 by 1 rectangle.
void GRectPolygonUnion(GRect* r, const GPoint* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i) GRectPointUnion(r, &points[i]);
}

void LineCalcRTheta(const GRect* segment, double* length, double* angle) {
  double dx = double(segment->right) - segment->left;
  double dy = double(segment->bottom) - segment->top;
  double len = std::sqrt(dx * dx + dy * dy);
  double theta = 0;
  // acos covers only 0 to pi. For negative dy the direction is reversed and pi added back: (0,
  // -10) gives acos(0) + pi, three quarters of a turn.
  if (len > 0) theta = dy >= 0 ? std::acos(dx / len) : std::acos(-dx / len) + kPi;
  if (length) *length = len;
  if (angle) *angle = theta;
}

int32_t CircleIntersectHLine(int32_t y, int32_t* x1, int32_t* x2, int32_t cx, int32_t cy, int32_t radius) {
  double half = HalfChord(y, cy, radius);
  if (half < 0) return 0;
  int32_t start = Clamp32(cx - half);
  int32_t end = Clamp32(cx + half);
  // On entry x1 and x2 hold the range to test, and they are replaced only on a hit. The
  // comparisons are strict, so a chord that merely meets an end of the range is a miss.
  if (!(end > *x1 && *x2 > start)) return 0;
  *x1 = start;
  *x2 = end;
  return 1;
}

void CircleClipHLine(int32_t y, int32_t* left, int32_t* right, int32_t side, int32_t cx, int32_t cy,
                     int32_t radius) {
  // Works on copies, since a hit replaces the range with the chord's ends, while the caller's
  // range must only be narrowed.
  int32_t a = *left, b = *right;
  if (!CircleIntersectHLine(y, &a, &b, cx, cy, radius)) return;
  if (side) {
    *left = std::max(*left, b);
  } else {
    *right = std::min(*right, a);
  }
}

int32_t CircleRepel(int32_t cx, int32_t cy, int32_t radius, GRect* span, int32_t side) {
  // With the centre level with the band, the circle's full width falls inside it, so the whole
  // radius applies.
  if (span->top <= cy && cy <= span->bottom) {
    if (side) {
      span->left = std::max(span->left, Clamp32(double(cx) + radius));
    } else {
      span->right = std::min(span->right, Clamp32(double(cx) - radius));
    }
    return 0;
  }
  int64_t top_distance = std::llabs(int64_t(span->top) - cy);
  int64_t bottom_distance = std::llabs(int64_t(span->bottom) - cy);
  // Otherwise the band edge nearer the centre cuts the widest chord. For a circle at (100, 100)
  // with radius 50 and a band 130 to 140, the edge at 130 gives half chord 40, so text on the left
  // ends at 60.
  int32_t edge = top_distance >= bottom_distance ? span->bottom : span->top;
  CircleClipHLine(edge, &span->left, &span->right, side, cx, cy, radius);
  return 0;
}

int32_t CircleHitRect(int32_t cx, int32_t cy, int32_t radius, const GRect* r) {
  GRect square{Clamp32(double(cx) - radius), Clamp32(double(cy) - radius), Clamp32(double(cx) + radius),
               Clamp32(double(cy) + radius)};
  if (GRectInRect(&square, r)) return 1;
  if (!GRectOverlap(&square, r)) return 0;
  int32_t a = r->left, b = r->right;
  if (CircleIntersectHLine(r->top, &a, &b, cx, cy, radius)) return 1;
  a = r->left, b = r->right;
  if (CircleIntersectHLine(r->bottom, &a, &b, cx, cy, radius)) return 1;
  a = r->top, b = r->bottom;
  // The vertical sides reuse the horizontal test with x and y exchanged, hence cy before cx and a
  // range taken from top to bottom.
  if (CircleIntersectHLine(r->left, &a, &b, cy, cx, radius)) return 1;
  a = r->top, b = r->bottom;
  return CircleIntersectHLine(r->right, &a, &b, cy, cx, radius);
}

int32_t CircleHitPoint(int32_t cx, int32_t cy, int32_t radius, const GPoint* point) {
  double dx = double(point->x) - cx, dy = double(point->y) - cy;
  double distance = std::trunc(std::sqrt(dx * dx + dy * dy));
  return distance <= radius ? kHitInside : 0;
}

void LineClipRectH(GRect* span, int32_t standoff, int32_t side, const GRect* segment) {
  GRect box = *segment;
  GRectSort(&box);
  GRectGrow(&box, standoff, standoff);
  // An obstacle wholly beside the span leaves it alone.
  if (box.left > span->right || box.right < span->left) return;
  bool above = box.top < span->top;
  bool below = box.bottom > span->bottom;
  if (box.bottom < span->top || box.top > span->bottom) return;  // wholly above or below the band
  // With the grown box wholly inside the band, the region's leftmost and rightmost points are in
  // the band too, so the box edges are exact.
  if (!above && !below) {
    LimitSpan(span, side, side ? box.right : box.left);
    return;
  }
  // The band cuts the swept region: its text-side extreme lies at an end point
  // inside the band, or where the band's edges cut it.
  const double ends[2][2] = {{double(segment->left), double(segment->top)},
                             {double(segment->right), double(segment->bottom)}};
  for (const auto& e : ends) {
    if (e[1] >= span->top && e[1] <= span->bottom)
      LimitSpan(span, side, side ? e[0] + standoff : e[0] - standoff);
  }
  double x;
  // x is read only when the outline was found. For a segment ending at (300, 395), stand-off 10
  // and a band starting at 400, the round end reaches sqrt(100 - 25) = 8.66 left, so the right
  // edge becomes 291.
  if (above && StandOffOutline(*segment, standoff, side, span->top, &x)) LimitSpan(span, side, x);
  if (below && StandOffOutline(*segment, standoff, side, span->bottom, &x)) LimitSpan(span, side, x);
}

int32_t PolygonHitPoint(const GPoint* points, int32_t count, const GPoint* point) {
  int32_t edges = EdgeCount(points, count);
  bool inside = false;
  for (int32_t i = 0; i < edges; ++i) {
    const GPoint& a = points[i];
    const GPoint& b = points[(i + 1) % count];
    if (a.y == b.y) continue;  // horizontal edges never count
    // Half-open in y, so that a vertex on the ray counts once.
    if ((a.y > point->y) == (b.y > point->y)) continue;
    double x = EdgeXAt(a, b, point->y);
    // Counts crossings at or to the left of the point. A point on a vertical left edge is
    // therefore inside and one on a vertical right edge outside, as in GRectPoint.
    if (x <= point->x && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x)) inside = !inside;
  }
  return inside ? 1 : 0;
}

int32_t PolygonHitRect(const GPoint* points, int32_t count, GRect* r) {
  GRectSort(r);
  if (count < 1) return 0;
  GRect bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
  GRectPolygonUnion(&bounds, points + 1, count - 1);
  if (!GRectOverlap(&bounds, r)) return 0;
  if (GRectInRect(&bounds, r)) return 1;
  const GPoint corners[4] = {
      {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
  // Past the box tests, a hit needs either a rectangle corner inside the polygon or crossing
  // edges. The edge loop catches a rectangle that cuts right through with all its corners outside.
  for (const GPoint& c : corners) {
    if (PolygonHitPoint(points, count, &c)) return 1;
  }
  int32_t edges = EdgeCount(points, count);
  for (int32_t i = 0; i < edges; ++i) {
    const GPoint& a = points[i];
    const GPoint& b = points[(i + 1) % count];
    for (int k = 0; k < 4; ++k) {
      if (SegmentsCross(a, b, corners[k], corners[(k + 1) % 4])) return 1;
    }
  }
  return 0;
}

void PolygonRepel(const GPoint* points, int32_t count, GRect* span, int32_t standoff, int32_t side) {
  int32_t edges = EdgeCount(points, count);
  for (int32_t i = 0; i < edges; ++i) {
    const GPoint& a = points[i];
    const GPoint& b = points[(i + 1) % count];
    GRect segment{a.x, a.y, b.x, b.y};
    LineClipRectH(span, standoff, side, &segment);
  }
}

void RectangleRepelText(const GRect* r, GRect* span, int32_t flags, int32_t standoff) {
  if (!flags) return;
  // The obstacle's band grows by the stand-off, with strict comparisons: for a top of 100 and
  // stand-off 10, a span ending at 90 is left alone and one ending at 95 is narrowed.
  if (!(span->bottom > r->top - standoff && span->top < r->bottom + standoff)) return;
  if (flags & 2) {
    span->left = std::max(span->left, r->right + standoff);
  } else {
    span->right = std::min(span->right, r->left - standoff);
  }
}
