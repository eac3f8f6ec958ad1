// The shapes driven by the messages the selection layer and the property
// pages send: placement, end points, control points, adjusting, point paths,
// hit tests and undo through the program's "DataChange".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/geometry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"

inline bool operator==(const KROPointRecord& a, const KROPointRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline std::ostream& operator<<(std::ostream& out, const KROPointRecord& r) {
  return out << "{" << r.start_x << "," << r.start_y << " " << r.end_x << "," << r.end_y << "}";
}

namespace drawing_tools::testing {
namespace {

using plugins::SendObject;

KROPointRecord Ends(Object* o) {
  KROPointRecord r{};
  EXPECT_EQ(SendObject(o, KROMsgBounds, &r, 2), 0);
  return r;
}

std::vector<std::pair<int32_t, int32_t>> Points(const Object* o) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const GPoint& p : ListPoints(o)) out.emplace_back(p.x, p.y);
  return out;
}

// A press at the path's first point, a drag step to each further point (the
// new rectangle adjusted, then the previous one again, as the selection
// layer does) and the release's placement.
void Drag(Object* o, const std::vector<GPoint>& path) {
  ASSERT_EQ(SendObject(o, KROMsgInitSlot, nullptr, 0), 0);
  const GPoint down = path[0];
  GRect last{};
  for (size_t i = 1; i < path.size(); ++i) {
    GRect now{down.x, down.y, path[i].x, path[i].y};
    SendObject(o, KROMsgChanging, &now, -1);
    if (i > 1) {
      GRect again{down.x, down.y, path[i - 1].x, path[i - 1].y};
      SendObject(o, KROMsgChanging, &again, -1);
    }
    last = now;
  }
  ASSERT_EQ(SendObject(o, KROMsgSetPosition, &last, 2), 0);
}

TEST_F(ShapeTest, LineEndPointsRoundTripAndMoveOneAtATime) {
  Object* line = Add(kLine, {110000, 20000, 10000, 70000});  // dragged right to left
  KROPointRecord ends = Ends(line);
  EXPECT_EQ(ends, (KROPointRecord{110000, 20000, 10000, 70000}));
  EXPECT_EQ(Get(line, kSlotFromLeft), 10000);
  EXPECT_EQ(Get(line, kSlotWidth), 100000);
  EXPECT_EQ(Get(line, kSlotHeight), 50000);

  KROPointRecord moved = ends;
  moved.start_x = 200000;
  moved.start_y = 5000;
  ASSERT_EQ(SendObject(line, KROMsgSetPosition, &moved, 2), 0);
  EXPECT_EQ(Ends(line), (KROPointRecord{200000, 5000, 10000, 70000}));
  EXPECT_EQ(Get(line, kSlotFromTop), 5000);
  EXPECT_EQ(Get(line, kSlotWidth), 190000);
  // The bounds hold the position and the stroke.
  EXPECT_LE(line->bounds.left, 10000);
  EXPECT_GE(line->bounds.right, 200000);

  // A move by the selection layer (a rectangle) carries both ends.
  GRect position;
  ObjectGetPosition(line, &position);
  GRectOffset(&position, 7200, -1000);
  ASSERT_EQ(SendObject(line, KROMsgSetPosition, &position, 0), 0);
  EXPECT_EQ(Ends(line), (KROPointRecord{207200, 4000, 17200, 69000}));
  // Its drag outline at its bounds moved keeps its slope.
  GRect dragged = line->bounds;
  GRectOffset(&dragged, 1000, 2000);
  const std::vector<GPoint> outline = OutlineIn(line, dragged);
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].x, 208200);
  EXPECT_EQ(outline[0].y, 6000);
  EXPECT_EQ(outline[1].x, 18200);
}

TEST_F(ShapeTest, CurveControlPointFromThePageAndFromAHandle) {
  Object* curve = Add(kCurve, {0, 0, 72000, 0});
  // A new curve bows away from its chord; slots and private words agree.
  const int32_t cx = Get(curve, kCurvePointSlot + 4), cy = Get(curve, kCurvePointSlot + 5);
  EXPECT_EQ(cx, 36000);
  EXPECT_NE(cy, 0);
  int32_t words[7];
  std::memcpy(words, curve->data, sizeof words);
  EXPECT_EQ(words[5], cx);
  EXPECT_EQ(words[6], cy);

  // The control page writes words 6 and 7 and sends message 8 with 3.
  words[5] = 50000;
  words[6] = 30000;
  std::memcpy(curve->data, words, sizeof words);
  KROControlRecord record{50000, 30000, {0, 0}, 25};
  ASSERT_EQ(SendObject(curve, KROMsgSetPosition, &record, 3), 0);
  EXPECT_EQ(Get(curve, kCurvePointSlot + 4), 50000);
  EXPECT_EQ(Get(curve, kCurvePointSlot + 5), 30000);
  EXPECT_EQ(Ends(curve), (KROPointRecord{0, 0, 72000, 0}));
  EXPECT_GT(Get(curve, kSlotHeight), 10000);  // the position follows the bow

  // The control point's handle, dragged by the selection layer.
  ObjectSetSelected(curve, kSelectOn);
  KROHitRecord hit{50000, 30000, layout.units_per_pixel_x, layout.units_per_pixel_y, 0, 0, 0, 0, 0};
  const int32_t code = SendObject(curve, KROMsgHitTest, &hit, 2);
  EXPECT_EQ(code, kFirstPointHandle + 2);
  EXPECT_EQ(hit.detail, kHitDetailHandle);
  GPoint to{40000, 60000};
  ASSERT_EQ(SendObject(curve, KROMsgSetPosition, &to, 3), 0);
  EXPECT_EQ(Get(curve, kCurvePointSlot + 4), 40000);
  EXPECT_EQ(Get(curve, kCurvePointSlot + 5), 60000);
  std::memcpy(words, curve->data, sizeof words);
  EXPECT_EQ(words[5], 40000);
  EXPECT_EQ(words[6], 60000);
}

TEST_F(ShapeTest, AdjustingKeepsDirectionSnapsAndSquares) {
  Object* line = Add(kLine);
  Object* box = Add(kRectangle);
  struct Case {
    Object* o;
    intptr_t code;
    GRect in, want;
  } cases[] = {
      {line, -1, {50000, 50000, 10000, 20000}, {50000, 50000, 10000, 20000}},  // not sorted
      {line, -2, {0, 0, 30000, 28000}, {0, 0, 30000, 30000}},                  // 45 degrees
      {line, -2, {0, 0, -30000, 2000}, {0, 0, -30000, 0}},                     // horizontal
      {box, -1, {50000, 50000, 10000, 20000}, {10000, 20000, 50000, 50000}},
      {box, -2, {0, 0, 30000, 10000}, {0, 0, 30000, 30000}},  // a square
  };
  for (Case& c : cases) {
    GRect r = c.in;
    SendObject(c.o, KROMsgChanging, &r, c.code);
    EXPECT_TRUE(GRectEqual(&r, &c.want)) << c.o->def->name << " " << c.code << " " << r.left << "," << r.top
                                         << "," << r.right << "," << r.bottom;
  }
  // A constrained end point snaps round the other end.
  Object* placed = Add(kLine, {0, 0, 72000, 0});
  ObjectSetSelected(placed, kSelectOn);
  KROHitRecord hit{72000, 0, layout.units_per_pixel_x, layout.units_per_pixel_y, 0, 0, 0, 0, 0};
  ASSERT_EQ(SendObject(placed, KROMsgHitTest, &hit, 2), kFirstPointHandle + 1);
  GPoint p{50000, 47000};
  SendObject(placed, KROMsgChanging, &p, -4);
  EXPECT_EQ(p.x, 50000);
  EXPECT_EQ(p.y, 50000);
  ASSERT_EQ(SendObject(placed, KROMsgSetPosition, &p, 3), 0);
  EXPECT_EQ(Ends(placed), (KROPointRecord{0, 0, 50000, 50000}));
}

TEST_F(ShapeTest, DragStepsGivePolygonAndFreehandPoints) {
  // A square traced with points on its edges: simplified to its corners.
  std::vector<GPoint> square;
  for (int i = 0; i <= 4; ++i) square.push_back({i * 10000, 0});
  for (int i = 1; i <= 4; ++i) square.push_back({40000, i * 10000});
  for (int i = 3; i >= 0; --i) square.push_back({i * 10000, 40000});
  square.push_back({300, 300});  // back near the start: closed
  Object* polygon = Add(kPolygon);
  Drag(polygon, square);
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Points(polygon), (P{{0, 0}, {40000, 0}, {40000, 40000}, {0, 40000}}));
  EXPECT_EQ(Get(polygon, kSlotWidth), 40000);

  // A freehand stroke in steps of 400 units: thinned to 1000 apart, the
  // last point kept.
  std::vector<GPoint> stroke;
  for (int i = 0; i <= 10; ++i) stroke.push_back({10000 + i * 400, 20000});
  Object* freehand = Add(kFreehand);
  Drag(freehand, stroke);
  EXPECT_EQ(Points(freehand), (P{{10000, 20000}, {11200, 20000}, {12400, 20000}, {14000, 20000}}));
  EXPECT_EQ(Get(freehand, kSlotHeight), 0);

  // Too short a path: the polygon takes the triangle of the rectangle.
  Object* small = Add(kPolygon);
  Drag(small, {{0, 0}, {20000, 10000}});
  EXPECT_EQ(Points(small), (P{{10000, 0}, {20000, 10000}, {0, 10000}}));

  // A resize maps the points into the new position.
  GRect bigger{0, 0, 80000, 40000};
  ASSERT_EQ(SendObject(polygon, KROMsgSetPosition, &bigger, 0), 0);
  EXPECT_EQ(Points(polygon), (P{{0, 0}, {80000, 0}, {80000, 40000}, {0, 40000}}));
}

// Outlines are kept between draws; whatever shapes one changes it: a slot
// written directly, a point changed in place, a move, and a new shape made
// where a deleted one was.
TEST_F(ShapeTest, KeptOutlinesFollowEveryChange) {
  Object* star = Add(kRegularPolygon, {0, 0, 60000, 60000});
  EXPECT_EQ(Outline(star).size(), static_cast<size_t>(kDefaultSides));
  for (const int32_t sides : {5, 8, 99}) {
    Poke(star, kSidesSlot, sides);
    EXPECT_EQ(Outline(star).size(), static_cast<size_t>(sides == 99 ? kDefaultSides : sides));
  }
  const GPoint top = Outline(star)[0];
  Poke(star, kAngleSlot, 45 << 16);
  EXPECT_NE(Outline(star)[0].x, top.x);
  const std::vector<GPoint> before = Outline(star);
  GRect moved{10000, 0, 70000, 60000};
  ASSERT_EQ(SendObject(star, KROMsgSetPosition, &moved, 0), 0);
  const std::vector<GPoint> after = Outline(star);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].x, before[i].x + 10000);

  Object* polygon = Add(kPolygon);
  Drag(polygon, {{0, 0}, {40000, 0}, {40000, 40000}, {0, 40000}, {200, 200}});
  ASSERT_EQ(Outline(polygon).size(), 4u);
  Data(polygon)->points[2] = {Data(polygon)->points[2].x / 2, Data(polygon)->points[2].y};
  const std::vector<GPoint> changed = Outline(polygon), listed = ListPoints(polygon);
  EXPECT_TRUE(changed.size() == listed.size() &&
              std::equal(changed.begin(), changed.end(), listed.begin(),
                         [](GPoint a, GPoint b) { return a.x == b.x && a.y == b.y; }));

  // Shapes made after others went get their own outlines, whatever their
  // address.
  const auto remove = [this](Object* o) {
    shapes.erase(std::find(shapes.begin(), shapes.end(), o));
    SListRemove(o);
    ObjectDelete(&o);
  };
  for (int i = 0; i < 3; ++i) {
    Object* gone = Add(kRegularPolygon, {0, 0, 60000, 60000});
    ASSERT_EQ(Outline(gone).size(), static_cast<size_t>(kDefaultSides));
    remove(gone);
    Object* curve = Add(kCurve, {0, 0, 30000, 30000});
    EXPECT_GT(Outline(curve).size(), static_cast<size_t>(kDefaultSides));
    remove(curve);
  }
}

TEST_F(ShapeTest, HitTestsInsideOutsideAndNearStrokes) {
  Object* circle = Add(kCircle, {0, 0, 72000, 72000});
  Object* ellipse = Add(kEllipse, {0, 0, 144000, 72000});
  Object* u = Add(kPolygon);
  Drag(u, {{0, 0},
           {30000, 0},
           {30000, 30000},
           {20000, 30000},
           {20000, 10000},
           {10000, 10000},
           {10000, 30000},
           {0, 30000}});
  Object* line = Add(kLine, {0, 100000, 72000, 100000});
  Set(line, kLineThicknessSlot, 2000);
  Object* curve = Add(kCurve, {0, 200000, 72000, 200000});
  Poke(curve, kCurvePointSlot + 4, 36000);
  Poke(curve, kCurvePointSlot + 5, 236000);
  const int32_t margin = 3 * layout.units_per_pixel_x;
  struct Case {
    const char* name;
    Object* o;
    GPoint p;
    int32_t want;
  } cases[] = {
      {"circle centre", circle, {36000, 36000}, kHitObject},
      {"circle box corner", circle, {3000, 3000}, 0},
      {"ellipse centre", ellipse, {72000, 36000}, kHitObject},
      {"ellipse box corner", ellipse, {8000, 6000}, 0},
      {"polygon arm", u, {5000, 20000}, kHitObject},
      {"polygon notch", u, {15000, 20000}, 0},
      {"line within thickness and margin", line, {36000, 100000 + 1000 + margin - 100}, kHitObject},
      {"line beyond", line, {36000, 100000 + 1000 + margin + 500}, 0},
      {"curve on its path", curve, {36000, 218000}, kHitObject},
      {"curve at its control point", curve, {36000, 236000}, 0},
  };
  for (const Case& c : cases) {
    KROHitRecord hit{c.p.x, c.p.y, layout.units_per_pixel_x, layout.units_per_pixel_y, 0, 0, 0, 0, 0};
    EXPECT_EQ(SendObject(c.o, KROMsgHitTest, &hit, 0), c.want) << c.name;
  }
  // Does the rubber band touch it?
  GRect band{12000, 12000, 18000, 28000};
  EXPECT_EQ(SendObject(u, KROMsgHitTest, &band, 1), 0);
  GRect across{-5000, 95000, 5000, 105000};
  EXPECT_EQ(SendObject(line, KROMsgHitTest, &across, 1), 1);
}

TEST_F(ShapeTest, PageHitTestFindsRectangleHandlesAndPointHandles) {
  Object* box = Add(kRectangle, {72000, 72000, 216000, 144000});
  Object* line = Add(kLine, {300000, 72000, 400000, 172000});
  ObjectSetSelected(box, kSelectOn);
  ObjectSetSelected(line, kSelectOn);
  struct Case {
    GPoint p;
    int32_t code, detail;
  } cases[] = {
      {{72000, 72000}, 15, -1},
      {{215500, 72000}, 7, -1},
      {{215500, 143500}, 3, -1},
      {{72000, 143500}, 11, -1},
      {{144000, 100000}, kHitObject, -1},
      {{300000, 72000}, kFirstPointHandle, kHitDetailHandle},
      {{400000, 172000}, kFirstPointHandle + 1, kHitDetailHandle},
      {{350000, 122000}, kHitObject, -1},
  };
  for (const Case& c : cases) {
    KROHitRecord hit{c.p.x, c.p.y, 0, 0, 0, 0, 0, 0, 0};
    int32_t code = 0;
    Object* found = PageHitTest(world, 0, &hit, &code);
    ASSERT_NE(found, nullptr) << c.p.x << "," << c.p.y;
    EXPECT_EQ(code == 0 ? kHitObject : code, c.code) << c.p.x << "," << c.p.y;
    if (c.detail >= 0) {
      EXPECT_EQ(hit.detail, c.detail);
    }
  }
}

TEST_F(ShapeTest, MovedLineAndCurveComeBackWithUndo) {
  Object* line = Add(kLine, {10000, 10000, 80000, 40000});
  Object* curve = Add(kCurve, {10000, 100000, 80000, 100000});
  const KROPointRecord line_before = Ends(line), curve_before = Ends(curve);
  const int32_t control_before = Get(curve, kCurvePointSlot + 5);
  for (Object* o : {line, curve}) {
    SCOPED_TRACE(o->def->id == kLine ? "line" : "curve");
    GRect position;
    ObjectGetPosition(o, &position);
    GRectOffset(&position, 36000, 18000);
    ASSERT_EQ(SendObject(o, KROMsgSetPosition, &position, 0), 0);
    const KROPointRecord moved = Ends(o);
    const KROPointRecord before = o == line ? line_before : curve_before;
    EXPECT_EQ(moved.start_x, before.start_x + 36000);
    EXPECT_EQ(moved.end_y, before.end_y + 18000);
    ASSERT_EQ(CommandExecuteByName(world, "Undo", 0), 0);
    EXPECT_EQ(Ends(o), before);
    GRect back;
    ObjectGetPosition(o, &back);
    EXPECT_EQ(back.left, std::min(before.start_x, before.end_x));
  }
  EXPECT_EQ(Get(curve, kCurvePointSlot + 5), control_before);
}

}  // namespace
}  // namespace drawing_tools::testing

namespace drawing_tools::testing {
namespace {

// Message 41 narrows a band of text lines by the shape kept at its
// stand-off: straight modes by the bounds, contour modes by the outline.
TEST_F(ShapeTest, TextFlowNarrowsTheSpanAtTheStandOff) {
  Object* box = Add(kRectangle, {100000, 100000, 200000, 200000});
  Object* circle = Add(kCircle, {100000, 300000, 200000, 400000});
  Object* line = Add(kLine, {100000, 500000, 200000, 600000});
  for (Object* o : {box, circle, line}) Set(o, kSlotStandOff, 9000);
  Set(box, kSlotTextRepel, 1);
  Set(circle, kSlotTextRepel, 6);
  Set(line, kSlotTextRepel, 5);
  struct Case {
    const char* name;
    Object* o;
    intptr_t flags;
    GRect band;
    int32_t left, right;
  } cases[] = {
      // Text left of the box stops at its left edge less the stand-off and half the border.
      {"box, text on the left", box, 1, {0, 150000, 500000, 160000}, 0, 100000 - 9000 - 500},
      {"box, band above it", box, 1, {0, 50000, 500000, 60000}, 0, 500000},
      // Text right of the circle starts beyond it at the band through its centre.
      {"circle through its centre", circle, 2, {0, 345000, 500000, 355000}, 200000 + 9000 + 500, 500000},
      // Near the circle's top the contour lets the text come closer.
      {"circle near its top", circle, 2, {0, 310000, 500000, 312000}, 0, 500000},
      // A sloping line: text on its left stops short of the line at that height.
      {"sloping line", line, 1, {0, 550000, 500000, 552000}, 0, 150000 - 9000},
  };
  for (const Case& c : cases) {
    GRect span = c.band;
    EXPECT_EQ(plugins::SendObject(c.o, KROMsgRepelSpan, &span, c.flags), 0) << c.name;
    const std::string name = c.name;
    if (name == "sloping line") {
      EXPECT_EQ(span.left, c.left);
      EXPECT_LT(span.right, c.right);
      EXPECT_GT(span.right, 100000 - 9000);
    } else if (name == "circle near its top") {
      EXPECT_GT(span.left, 150000);
      EXPECT_LT(span.left, 209500);
      EXPECT_EQ(span.right, c.right);
    } else {
      EXPECT_EQ(span.left, c.left) << c.name;
      EXPECT_EQ(span.right, c.right) << c.name;
    }
  }
}

}  // namespace
}  // namespace drawing_tools::testing

namespace drawing_tools::testing {
namespace {

// The footnote separator's use of a line outside any document: placed by
// message 8 with a flat rectangle, its five attributes set in one change,
// bracketed by message 31.
TEST_F(ShapeTest, ALineOutsideADocumentServesAsASeparator) {
  Object* line = nullptr;
  ASSERT_EQ(ObjectNew(&line, kLine, 1), 0);
  line->flags |= 0x40;
  GRect flat{72000, 700000, 72000 + 144000, 700000};
  ASSERT_EQ(SendObject(line, KROMsgSetPosition, &flat, 2), 0);
  int32_t thickness = 500, colour = 0x112233;
  uint8_t left = 0, right = 0, style = 0;
  ASSERT_EQ(AttributeChange(plugins::SlotAttribute(line, kLineThicknessSlot), &thickness,
                            plugins::SlotAttribute(line, kLineStartArrowSlot), &left,
                            plugins::SlotAttribute(line, kLineEndArrowSlot), &right,
                            plugins::SlotAttribute(line, kLineStyleSlot), &style,
                            plugins::SlotAttribute(line, kLineColourSlot), &colour, nullptr),
            0);
  EXPECT_EQ(SendObject(line, KROMsgAdopt, nullptr, 1), 0);
  EXPECT_EQ(Ends(line), (KROPointRecord{72000, 700000, 216000, 700000}));
  EXPECT_EQ(Get(line, kSlotHeight), 0);
  EXPECT_EQ(Thickness(line), 500);
  EXPECT_LE(line->bounds.top, 700000 - 250);
  SendObject(line, KROMsgAdopt, nullptr, 0);
  ObjectDelete(&line);
}

}  // namespace
}  // namespace drawing_tools::testing
