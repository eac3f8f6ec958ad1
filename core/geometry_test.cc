#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool Same(const GRect& a, const GRect& b) { return GRectEqual(&a, &b); }

TEST(Geometry, RectanglePredicates) {
  const GRect r{0, 0, 10, 10};
  EXPECT_EQ(GRectPoint(&r, 0, 0), 1);
  EXPECT_EQ(GRectPoint(&r, 10, 3), 0);  // right edge is outside
  EXPECT_EQ(GRectPoint(&r, 3, 10), 0);
  GPoint p{9, 9};
  EXPECT_EQ(GPointInRect(&p, &r), 1);
  const GRect empties[] = {{0, 0, 0, 10}, {0, 5, 10, 5}, {5, 0, 4, 10}};
  for (const GRect& e : empties) EXPECT_EQ(GRectEmpty(&e), 1);
  EXPECT_EQ(GRectEmpty(&r), 0);
  const GRect inner{0, 0, 10, 5}, outer{-1, 0, 10, 10};
  EXPECT_EQ(GRectInRect(&inner, &r), 1);  // edges may touch
  EXPECT_EQ(GRectInRect(&outer, &r), 0);
  const GRect touching{10, 0, 20, 10}, crossing{9, 9, 20, 20};
  EXPECT_EQ(GRectOverlap(&touching, &r), 0);
  EXPECT_EQ(GRectOverlap(&crossing, &r), 1);
}

TEST(Geometry, UnionIntersectionAndSort) {
  GRect a{0, 0, 0, 0};
  const GRect b{0, 0, 10, 10};
  GRectUnion(&a, &b);
  EXPECT_TRUE(Same(a, b));
  const GRect thin{15, 0, 15, 10};  // zero width, non-zero height still counts
  GRectUnion(&a, &thin);
  EXPECT_TRUE(Same(a, (GRect{0, 0, 15, 10})));
  const GRect nothing{30, 30, 30, 30};
  GRectUnion(&a, &nothing);
  EXPECT_TRUE(Same(a, (GRect{0, 0, 15, 10})));

  GRect i{0, 0, 10, 10};
  const GRect other{5, 5, 20, 20};
  EXPECT_EQ(GRectIntersect(&i, &other), 1);
  EXPECT_TRUE(Same(i, (GRect{5, 5, 10, 10})));
  const GRect far{50, 50, 60, 60};
  EXPECT_EQ(GRectIntersect(&i, &far), 0);

  GRect s{10, 20, 0, 5};
  EXPECT_EQ(GRectSort(&s), 1);
  EXPECT_TRUE(Same(s, (GRect{0, 5, 10, 20})));
  EXPECT_EQ(GRectSort(&s), 0);

  GRect g{10, 10, 20, 20};
  GRectGrow(&g, 2, -3);
  EXPECT_TRUE(Same(g, (GRect{8, 13, 22, 17})));
  GRect o;
  GRectOffsetCopy(&o, &g, 1, 1);
  EXPECT_TRUE(Same(o, (GRect{9, 14, 23, 18})));
}

TEST(Geometry, PointsJoinAlignAndConstrain) {
  GRect r{0, 0, 10, 10};
  const GPoint edge{10, 3};
  GRectPointUnion(&r, &edge);
  EXPECT_TRUE(Same(r, (GRect{0, 0, 11, 10})));
  const GPoint pts[] = {{-5, 2}, {3, 12}};
  GRectPolygonUnion(&r, pts, 2);
  EXPECT_TRUE(Same(r, (GRect{-5, 0, 11, 13})));

  GPoint p{10, 2};
  const GPoint origin{0, 0};
  GPointAlign(&p, &origin);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 0);
  GPoint q{2, 10};
  GPointAlign(&q, &origin);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 10);

  GPoint c{50, -4};
  const GRect box{0, 0, 10, 10};
  GPointConstrain(&c, &box);
  EXPECT_EQ(c.x, 10);  // the right value itself is allowed
  EXPECT_EQ(c.y, 0);
}

TEST(Geometry, SegmentLengthAndAngle) {
  struct Case {
    GRect segment;
    double length;
    double angle;
  };
  const double pi = 3.1415926536;
  const Case cases[] = {
      {{0, 0, 3, 4}, 5, std::acos(0.6)},
      {{0, 0, -10, 0}, 10, pi},
      {{0, 0, 0, -10}, 10, std::acos(0.0) + pi},
      {{5, 5, 5, 5}, 0, 0},
  };
  for (const Case& c : cases) {
    double length = -1, angle = -1;
    LineCalcRTheta(&c.segment, &length, &angle);
    EXPECT_NEAR(length, c.length, 1e-9);
    EXPECT_NEAR(angle, c.angle, 1e-9);
  }
  LineCalcRTheta(&cases[0].segment, nullptr, nullptr);  // both outputs optional
}

TEST(Geometry, CircleHits) {
  const GPoint on_edge{3, 4};
  EXPECT_EQ(CircleHitPoint(0, 0, 5, &on_edge), kHitInside);
  const GPoint outside{4, 5};  // 6.4, and 5.66 truncated would still be inside
  EXPECT_EQ(CircleHitPoint(0, 0, 5, &outside), 0);

  struct Case {
    GRect r;
    int32_t hit;
  };
  const Case cases[] = {
      {{-10, -10, 10, 10}, 1},  // the circle lies inside
      {{3, -1, 20, 1}, 1},      // the left edge cuts it
      {{-1, 4, 1, 20}, 1},      // the top edge cuts it
      {{6, 6, 20, 20}, 0},      // no overlap of the bounding square
      {{4, 4, 20, 20}, 0},      // overlaps the square's corner, misses the circle
  };
  for (const Case& c : cases) EXPECT_EQ(CircleHitRect(0, 0, 5, &c.r), c.hit) << c.r.left << "," << c.r.top;

  int32_t x1 = -100, x2 = 100;
  EXPECT_EQ(CircleIntersectHLine(3, &x1, &x2, 0, 0, 5), 1);
  EXPECT_EQ(x1, -4);
  EXPECT_EQ(x2, 4);
  x1 = 10, x2 = 100;
  EXPECT_EQ(CircleIntersectHLine(3, &x1, &x2, 0, 0, 5), 0);
  EXPECT_EQ(x1, 10);
}

TEST(Geometry, CircleRepelTable) {
  struct Case {
    GRect span;
    int32_t side;
    GRect expect;
  };
  // Circle at (100, 100), radius 50.
  const Case cases[] = {
      {{0, 90, 300, 110}, 0, {0, 90, 50, 110}},     // centre within the band: right to the left edge
      {{0, 90, 300, 110}, 1, {150, 90, 300, 110}},  // text on the right
      {{0, 130, 300, 140},
       0,
       {0, 130, 60, 140}},                        // band below the centre: its top edge cuts the chord at 130
      {{0, 60, 300, 70}, 1, {140, 60, 300, 70}},  // band above: its bottom edge at 70
      {{0, 200, 300, 210}, 0, {0, 200, 300, 210}},  // clear of the circle
  };
  for (const Case& c : cases) {
    GRect span = c.span;
    EXPECT_EQ(CircleRepel(100, 100, 50, &span, c.side), 0);
    EXPECT_TRUE(Same(span, c.expect)) << span.left << " " << span.right;
  }
}

TEST(Geometry, RectangleRepelTable) {
  const GRect obstacle{100, 100, 200, 200};
  struct Case {
    GRect span;
    int32_t flags;
    int32_t standoff;
    GRect expect;
  };
  const Case cases[] = {
      {{0, 150, 500, 160}, 0, 10, {0, 150, 500, 160}},  // flags 0: untouched
      {{0, 150, 500, 160}, 1, 10, {0, 150, 90, 160}},   // text on the left
      {{0, 150, 500, 160}, 2, 10, {210, 150, 500, 160}},
      {{0, 85, 500, 95}, 1, 10, {0, 85, 90, 95}},   // within the stand-off above
      {{0, 80, 500, 90}, 1, 10, {0, 80, 500, 90}},  // clear of it
  };
  for (const Case& c : cases) {
    GRect span = c.span;
    RectangleRepelText(&obstacle, &span, c.flags, c.standoff);
    EXPECT_TRUE(Same(span, c.expect)) << span.left << " " << span.right;
  }
}

TEST(Geometry, SegmentRepelKeepsTheStandOff) {
  struct Case {
    GRect segment;
    GRect span;
    int32_t standoff;
    int32_t side;
    GRect expect;
  };
  const Case cases[] = {
      // A vertical segment through the band: its x less (more) the stand-off.
      {{100, 0, 100, 1000}, {0, 400, 1000, 420}, 10, 0, {0, 400, 90, 420}},
      {{100, 0, 100, 1000}, {0, 400, 1000, 420}, 10, 1, {110, 400, 1000, 420}},
      // A short segment wholly inside the band: its grown box.
      {{100, 405, 200, 415}, {0, 400, 1000, 420}, 0, 0, {0, 400, 100, 420}},
      // A segment wholly above the band: nothing.
      {{100, 0, 200, 100}, {0, 400, 1000, 420}, 10, 0, {0, 400, 1000, 420}},
      // An obstacle beside the span on the far side leaves the span alone.
      {{2000, 0, 2000, 1000}, {0, 400, 1000, 420}, 10, 0, {0, 400, 1000, 420}},
      {{-500, 0, -500, 1000}, {0, 400, 1000, 420}, 10, 0, {0, 400, 1000, 420}},
      // A diagonal 45-degree segment crossing the band from (0,0) to (1000,1000):
      // the left outline at y = 400 is 400 - 10 * sqrt(2).
      {{0, 0, 1000, 1000}, {0, 400, 1000, 420}, 10, 0, {0, 400, 385, 420}},
      {{0, 0, 1000, 1000}, {0, 400, 1000, 420}, 10, 1, {435, 400, 1000, 420}},
      // An end point just above the band: the round end reaches into it.
      {{300, 0, 300, 395}, {0, 400, 1000, 420}, 10, 0, {0, 400, 291, 420}},
  };
  for (const Case& c : cases) {
    GRect span = c.span;
    LineClipRectH(&span, c.standoff, c.side, &c.segment);
    EXPECT_TRUE(Same(span, c.expect))
        << c.segment.left << "," << c.segment.top << " -> " << span.left << " " << span.right;
  }
}

TEST(Geometry, PolygonsEvenOdd) {
  const GPoint triangle[] = {{0, 0}, {100, 0}, {0, 100}};
  const GPoint diamond[] = {{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}};  // closed by repeat
  // A square with a square hole, as one even-odd outline.
  const GPoint ring[] = {{0, 0},   {100, 0}, {100, 100}, {0, 100}, {0, 0},
                         {25, 25}, {75, 25}, {75, 75},   {25, 75}, {25, 25}};
  struct Case {
    const GPoint* points;
    int32_t count;
    GPoint p;
    int32_t inside;
  };
  const Case cases[] = {
      {triangle, 3, {10, 10}, 1}, {triangle, 3, {60, 60}, 0}, {triangle, 3, {200, 5}, 0},
      {diamond, 5, {70, 50}, 1},  // level with two vertices
      {diamond, 5, {-10, 50}, 0}, {diamond, 5, {95, 10}, 0},  {ring, 10, {10, 50}, 1},
      {ring, 10, {50, 50}, 0},    {ring, 10, {90, 90}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PolygonHitPoint(c.points, c.count, &c.p), c.inside) << c.p.x << "," << c.p.y;

  struct RectCase {
    GRect r;
    int32_t hit;
  };
  const RectCase rects[] = {
      {{-10, -10, 200, 200}, 1},                       // the polygon inside
      {{5, 5, 10, 10}, 1},                             // a corner inside the polygon
      {{60, 60, 90, 90}, 0},                           // in the bounds, beyond the hypotenuse
      {{40, -10, 60, 200}, 1},                         // edges cross
      {{300, 300, 400, 400}, 0}, {{10, 10, 5, 5}, 1},  // reversed corners are put in order
  };
  for (const RectCase& c : rects) {
    GRect r = c.r;
    EXPECT_EQ(PolygonHitRect(triangle, 3, &r), c.hit) << c.r.left << "," << c.r.top;
  }
}

TEST(Geometry, PolygonRepelUsesEveryEdge) {
  const GPoint square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  GRect span{0, 140, 1000, 160};
  PolygonRepel(square, 4, &span, 10, 0);
  EXPECT_EQ(span.right, 90);
  GRect right{0, 140, 1000, 160};
  PolygonRepel(square, 4, &right, 10, 1);
  EXPECT_EQ(right.left, 210);
}

}  // namespace
