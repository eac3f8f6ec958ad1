// Every shape drawn through the page view's PageDrawObjects into a real
// cairo surface at 100 % and 200 %: fills, the six border styles, the line
// styles, each arrowhead, a hairline and a 45 degree line at the pixels of
// the unit-to-pixel rule. The pictures go beside the test output.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/gdraw.h"
#include "platform/gdi/dc.h"
#include "wordproc/objects/page_objects.h"

#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"

namespace drawing_tools::testing {
namespace {

constexpr int32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
constexpr int32_t kPoint = 1000;

class ShapeDrawTest : public ShapeTest {
 protected:
  // A page with every kind of shape on it.
  void Build() {
    // Six boxes, one per border style, filled red with a 3 point blue border.
    for (int32_t style = 0; style < 6; ++style) {
      Object* box = Add(kRectangle, {36000 + style * 90000, 36000, 36000 + style * 90000 + 60000, 96000});
      int32_t index = style;
      Attribute* border = plugins::SlotAttribute(box, kSlotBorderStyle);
      ASSERT_EQ(border->def->msgfunc(border, KROMsgAttribValue, &index, 0), 0);
      Set(box, kBoxFillSlot, kRed);
      Set(box, kSlotBorderColour, kBlue);
      Set(box, kSlotBorderWidth, 3 * kPoint);
      boxes[style] = box;
    }
    // Filled shapes in a row.
    const uint32_t filled[] = {kRoundRect, kCircle, kEllipse, kRegularPolygon};
    for (int i = 0; i < 4; ++i) {
      Object* o = Add(filled[i], {36000 + i * 120000, 150000, 36000 + i * 120000 + 90000, 230000});
      Set(o, filled[i] == kRoundRect ? kBoxFillSlot : kFillSlot, kGreen);
      Set(o, ThicknessSlotOf(filled[i]), 2 * kPoint);
      fills[i] = o;
    }
    Object* polygon = Add(kPolygon);
    ASSERT_EQ(plugins::SendObject(polygon, KROMsgInitSlot, nullptr, 0), 0);
    GRect steps[] = {{500000, 150000, 560000, 150000}, {500000, 150000, 500000, 230000}};
    for (GRect& r : steps) plugins::SendObject(polygon, KROMsgChanging, &r, -1);
    GRect placed{500000, 150000, 500000, 230000};
    ASSERT_EQ(plugins::SendObject(polygon, KROMsgSetPosition, &placed, 2), 0);
    Set(polygon, kFillSlot, kGreen);
    Object* curve = Add(kCurve, {36000, 330000, 200000, 330000});
    Set(curve, kCurveThicknessSlot, 2 * kPoint);
    Object* freehand = Add(kFreehand, {250000, 280000, 400000, 340000});
    Set(freehand, kCurveThicknessSlot, 2 * kPoint);
    // Line styles 0-4, 2 points thick.
    for (int32_t style = 0; style < kLineStyles; ++style) {
      Object* line = Add(kLine, {36000, 380000 + style * 20000, 300000, 380000 + style * 20000});
      Set(line, kLineThicknessSlot, 2 * kPoint);
      Set(line, kLineStyleSlot, style);
      styles[style] = line;
    }
    // Each arrowhead at both ends.
    for (int32_t code = 0; code < kArrowheads; ++code) {
      Object* line = Add(kLine, {330000, 380000 + code * 20000, 540000, 380000 + code * 20000});
      Set(line, kLineStartArrowSlot, code);
      Set(line, kLineEndArrowSlot, code);
      Set(line, kLineColourSlot, kRed);
      arrows[code] = line;
    }
    hairline = Add(kLine, {36000, 620000, 300000, 620000});
    Set(hairline, kLineThicknessSlot, 1);
    diagonal = Add(kLine, {36000, 660000, 36000 + 150000, 660000 + 150000});
    Set(diagonal, kLineThicknessSlot, 1);
  }

  Object* boxes[6] = {};
  Object* fills[4] = {};
  Object* styles[kLineStyles] = {};
  Object* arrows[kArrowheads] = {};
  Object* hairline = nullptr;
  Object* diagonal = nullptr;
};

TEST_F(ShapeDrawTest, EveryTypeAtTheUnitToPixelRule) {
  Build();
  for (int zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    Zoom(zoom);
    Client(zoom == 100 ? 900 : 1700, zoom == 100 ? 1200 : 2300);
    PaintAll();
    SavePng(std::to_string(zoom));
    const int32_t px = layout.units_per_pixel_x;
    // Fills inside, borders on the outline, the shadow below and right.
    for (int style = 0; style < 6; ++style) {
      SCOPED_TRACE(style);
      EXPECT_EQ(At(PixelX(66000 + style * 90000), PixelY(66000)), gdi::Rgb(255, 0, 0));
      const int32_t left = 36000 + style * 90000;
      EXPECT_EQ(At(PixelX(left + 1000), PixelY(36000 - 1000)), gdi::Rgb(0, 0, 255));  // on the top edge
    }
    // The double line: two blue runs with the fill between them.
    {
      const int32_t left = 36000 + 90000;
      std::string row;
      for (int x = PixelX(left - 4000); x <= PixelX(left + 4000); ++x) {
        const char c = At(x, PixelY(66000)) == gdi::Rgb(0, 0, 255) ? 'b' : 'r';
        if (row.empty() || row.back() != c) row += c;
      }
      EXPECT_EQ(row, "rbrbr");
    }
    EXPECT_EQ(At(PixelX(36000 + 5 * 90000 + 60000 + 5000), PixelY(96000 + 5000)),
              gdi::Rgb(0, 0, 255));                                                  // shadow
    EXPECT_EQ(At(PixelX(36000 + 60000 + 5000), PixelY(96000 + 5000)), gdi::kWhite);  // no shadow
    // Filled shapes: the centre is green.
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(At(PixelX(36000 + i * 120000 + 45000), PixelY(190000)), gdi::Rgb(0, 255, 0));
    }
    EXPECT_EQ(At(PixelX(36000 + 120000 + 2000), PixelY(152000)), gdi::kWhite);  // outside the circle
    EXPECT_EQ(At(PixelX(510000), PixelY(160000)), gdi::Rgb(0, 255, 0));         // in the triangle
    EXPECT_EQ(At(PixelX(550000), PixelY(220000)), gdi::kWhite);                 // beside it
    // The solid line is black all along, the dashed ones have gaps.
    for (int style = 0; style < kLineStyles; ++style) {
      SCOPED_TRACE(style);
      const int y = PixelY(380000 + style * 20000);
      int on = 0, off = 0;
      for (int x = PixelX(40000); x < PixelX(290000); ++x) (At(x, y) == gdi::kBlack ? on : off) += 1;
      EXPECT_GT(on, 0);
      if (style == 0) {
        EXPECT_EQ(off, 0);
      } else {
        EXPECT_GT(off, 0);
      }
    }
    // Arrowheads: none for code 0, a mark wider than the line for the rest.
    for (int32_t code = 0; code < kArrowheads; ++code) {
      SCOPED_TRACE(code);
      const int32_t y = 380000 + code * 20000;
      int marked = 0;
      for (int dy = 2; dy <= 4; ++dy)
        for (int x = PixelX(520000); x <= PixelX(541000); ++x)
          marked += At(x, PixelY(y) + dy * zoom / 100) == gdi::Rgb(255, 0, 0) ? 1 : 0;
      if (code <= 1) {
        EXPECT_EQ(marked, 0);
      } else {
        EXPECT_GT(marked, 0);
      }
    }
    // The hairline: one pixel row at the rule's pixel.
    const int hy = PixelY(620000);
    for (int x = PixelX(40000); x < PixelX(290000); x += 7) {
      EXPECT_EQ(At(x, hy), gdi::kBlack) << x;
      EXPECT_EQ(At(x, hy - 1), gdi::kWhite) << x;
      EXPECT_EQ(At(x, hy + 1), gdi::kWhite) << x;
    }
    // The 45 degree line: one pixel on each row, on the diagonal.
    const int dx0 = PixelX(36000), dy0 = PixelY(660000);
    for (int k = 1; k < 150000 / px - 1; ++k) {
      EXPECT_EQ(At(dx0 + k, dy0 + k), gdi::kBlack) << k;
      EXPECT_EQ(At(dx0 + k + 2, dy0 + k), gdi::kWhite) << k;
    }
  }
}

TEST_F(ShapeDrawTest, ThePrintedPageMatchesTheScreen) {
  Build();
  Zoom(100);
  Client(900, 1200);
  PaintAll();
  // The page printed to a PDF file at 600 dots per inch, objects only,
  // rasterised at the screen's resolution, shows what the screen shows.
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(PrintedPage(std::string(KRO_TEST_OUTPUT) + "/ShapeDrawTest.printed", &width, &height, &rgb));
  const int x0 = PixelX(0), y0 = PixelY(0);
  int compared = 0, differ = 0;
  for (int y = 0; y < std::min(height, layout.client_height - y0); ++y) {
    for (int x = 0; x < std::min(width, layout.client_width - x0); ++x) {
      const gdi::Colour screen = At(x0 + x, y0 + y);
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const int d = std::abs(p[0] - gdi::RedOf(screen)) + std::abs(p[1] - gdi::GreenOf(screen)) +
                    std::abs(p[2] - gdi::BlueOf(screen));
      ++compared;
      if (d > 3 * 96) ++differ;
    }
  }
  ASSERT_GT(compared, 700 * 1000);
  // Edges fall on neighbouring pixels now and then; shapes, fills and lines
  // are where the screen has them.
  EXPECT_LT(differ, compared / 100) << differ << " of " << compared;
}

TEST_F(ShapeDrawTest, BandedOffscreenPaintingGivesTheDirectImage) {
  Build();
  Client(900, 1200);
  PaintAll();
  std::vector<gdi::Colour> direct;
  for (int y = 0; y < layout.client_height; ++y)
    for (int x = 0; x < layout.client_width; ++x) direct.push_back(At(x, y));
  Client(900, 1200);
  window->Invalidate(nullptr);
  layout.offscreen_paint = 1;
  Paint();
  ASSERT_EQ(record->offscreen_exists, 1);
  size_t differ = 0;
  for (int y = 0, i = 0; y < layout.client_height; ++y)
    for (int x = 0; x < layout.client_width; ++x, ++i) differ += At(x, y) != direct[static_cast<size_t>(i)];
  EXPECT_EQ(differ, 0u);
  SavePng("banded");
}

TEST_F(ShapeDrawTest, OutOfRangeValuesDrawToDefinedShapes) {
  Object* polygon = Add(kPolygon);  // no points at all
  Object* regular = Add(kRegularPolygon, {36000, 36000, 108000, 108000});
  Object* line = Add(kLine, {36000, 200000, 300000, 200000});
  Object* far = Add(kEllipse, {0, 0, 1000, 1000});
  Object* flat = Add(kRectangle, {0, 300000, 1000, 301000});
  Poke(regular, kSidesSlot, 99);
  Poke(regular, kFillSlot, kGreen);
  Poke(line, kLineStyleSlot, 200);
  Poke(line, kLineStartArrowSlot, 77);
  Poke(line, kLineThicknessSlot, -5);
  Poke(far, kSlotFromLeft, INT32_MAX);
  Poke(far, kSlotWidth, INT32_MAX);
  Poke(flat, kSlotWidth, 0);
  Poke(flat, kSlotHeight, 0);
  Poke(flat, kSlotBorderWidth, INT32_MAX);
  EXPECT_EQ(Sides(regular), kDefaultSides);
  EXPECT_EQ(LineStyle(line), 0);
  EXPECT_EQ(Arrowhead(line, kLineStartArrowSlot), 0);
  EXPECT_EQ(Thickness(line), 0);
  EXPECT_LE(Position(far).right, kFar);
  for (Object* o : {polygon, regular, line, far, flat}) {
    GRect bounds = DrawnBounds(o);
    EXPECT_LE(bounds.left, bounds.right);
    o->bounds = bounds;
  }
  PaintAll();
  SavePng("bad");
  EXPECT_EQ(At(PixelX(72000), PixelY(72000)), gdi::Rgb(0, 255, 0));  // six sides, filled
  // A negative thickness draws no line.
  EXPECT_EQ(At(PixelX(150000), PixelY(200000)), gdi::kWhite);
  // A hit test of the empty polygon misses.
  KROHitRecord hit{0, 0, 750, 750, 0, 0, 0, 0, 0};
  EXPECT_EQ(plugins::SendObject(polygon, KROMsgHitTest, &hit, 0), 0);
}

}  // namespace
}  // namespace drawing_tools::testing
