/*
 * Draws through the handle of a DrawingHost and reads the pixels back from its image, to pin down
 * which pixels each primitive covers. Coordinates are mostly whole multiples of the handle's pixel
 * size, so the expected columns and rows can be read straight from the numbers. One test uses a
 * recording device context instead and looks at the calls made on it. Tests that set pen, mode or
 * clip fields do so on their own host, so no state passes from one test to another.
 */
#include "core/gdraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gdraw_internal.h"
#include "core/gtext.h"
#include "core/testing/drawing_host.h"

namespace {

using kro::testing::DrawingHost;

constexpr gdi::Colour kBlack = gdi::kBlack;
constexpr gdi::Colour kWhite = gdi::kWhite;
constexpr uint32_t kRed = 0x0000FF;

// Saves the image under the name of the running test, so it must be called from inside a test
// body. A test that saves once per zoom needs a suffix, or the second picture would replace the
// first.
void Keep(const gdi::Dc& dc, const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dc.WritePng(std::string(KRO_TEST_OUTPUT) + "/" + info->test_suite_name() + "." + info->name() + suffix +
              ".png");
}

// Both ends of the range are included and the colour must match exactly, so a blended pixel does
// not count.
std::vector<int> RowHits(const gdi::Dc& dc, int y, int from, int to, gdi::Colour colour) {
  std::vector<int> hits;
  for (int x = from; x <= to; ++x) {
    if (dc.Pixel(x, y) == colour) hits.push_back(x);
  }
  return hits;
}

std::vector<int> Span(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(GDrawTest, UnitsRoundToTheNearestPixelAndAHalfRoundsDown) {
  DrawingHost h(100, 10, 10);  // 750 units per pixel
  // The cases sit on either side of the halfway points: 1125 gives 1499 / 750 = 1 and 1126 gives
  // 1500 / 750 = 2. The negative ones show truncation towards zero: -375 gives -1 / 750 = 0.
  const struct {
    int32_t v;
    int32_t pixel;
  } cases[] = {{0, 0},    {374, 0},  {375, 0},  {376, 1},    {750, 1},   {1124, 1},
               {1125, 1}, {1126, 2}, {-375, 0}, {-1125, -1}, {72000, 96}};
  for (const auto& c : cases) EXPECT_EQ(kro::gdraw::ToPixelX(&h.g, c.v), c.pixel) << c.v;
  h.g.origin_x = 750;
  h.g.offset_x = 5;
  // The origin goes in before rounding and the offset after it: 750 units make pixel 1, plus 5 is
  // 6.
  EXPECT_EQ(kro::gdraw::ToPixelX(&h.g, 0), 6);
  // Device offsets are 32-bit: no wrap at 16 bits.
  h.g.origin_x = 0;
  h.g.offset_x = 70000;
  EXPECT_EQ(kro::gdraw::ToPixelX(&h.g, 750), 70001);
}

// A horizontal line from a to b covers round(a) .. round(b) - 1, at any zoom.
TEST(GDrawTest, LinesLoseTheirFarEndPixelUnlessTheHostKeepsIt) {
  for (int zoom : {100, 200}) {
    DrawingHost h(zoom, 200, 100);
    // Scaling by the pixel size makes the same pixel numbers hold at both zooms.
    const int32_t s = h.g.pixel_x;
    GDrawLine(&h.g, 10 * s, 10 * s, 50 * s, 10 * s);
    EXPECT_EQ(RowHits(*h.image, 10, 0, 199, kBlack), Span(10, 49)) << zoom;
    GDrawLine(&h.g, 60 * s, 5 * s, 60 * s, 9 * s);  // vertical
    EXPECT_EQ(h.image->Pixel(60, 8), kBlack);
    EXPECT_EQ(h.image->Pixel(60, 9), kWhite);
    // With both ends on one pixel no axis is trimmed, so the line does not vanish.
    GDrawLine(&h.g, 70 * s, 20 * s, 70 * s, 20 * s);  // zero length: one pixel
    EXPECT_EQ(RowHits(*h.image, 20, 60, 80, kBlack), std::vector<int>{70});
    h.g.line_flags = kGLineKeepEnds;
    GDrawLine(&h.g, 10 * s, 30 * s, 50 * s, 30 * s);
    EXPECT_EQ(RowHits(*h.image, 30, 0, 199, kBlack), Span(10, 50));
    // The same line in internal units is twice as long at 200 percent.
    h.g.line_flags = 0;
    // 7500 units are 10 pixels at 750 units each and 20 at 375; the row, 30000 units down, moves
    // from 40 to 80 in the same way.
    GDrawLine(&h.g, 0, 40 * 750, 7500, 40 * 750);
    const int y = zoom == 100 ? 40 : 80;
    EXPECT_EQ(RowHits(*h.image, y, 0, 199, kBlack).size(), zoom == 100 ? 10u : 20u);
    Keep(*h.image, std::to_string(zoom));
  }
}

TEST(GDrawTest, DashesApplyOnlyToOnePixelLines) {
  DrawingHost h(100, 200, 40);
  const int32_t s = h.g.pixel_x;
  GSetPenColour(&h.g, kRed);
  EXPECT_EQ(GSetLineDash(&h.g, kGDashDashed), kGDashSolid);
  GDrawLine(&h.g, 0, 5 * s, 150 * s, 5 * s);
  GSetLineDash(&h.g, 0x00FF);  // any other pattern is dotted
  GDrawLine(&h.g, 0, 10 * s, 150 * s, 10 * s);
  // 1500 units round to (1500 + 374) / 750 = 2 pixels, which rules out the dash pen although the
  // dotted pattern is still set.
  GSetPenThickness(&h.g, 2 * s);  // two pixels: solid whatever the pattern
  EXPECT_EQ(h.g.pen_pixels_x, 2);
  GDrawLine(&h.g, 0, 20 * s, 150 * s, 20 * s);
  const auto dashed = RowHits(*h.image, 5, 0, 199, gdi::Rgb(255, 0, 0));
  const auto dotted = RowHits(*h.image, 10, 0, 199, gdi::Rgb(255, 0, 0));
  // Of the 150 pixels a solid line would cover, dashes must leave some out yet cover more than
  // half, and dots must cover roughly half. The bounds are loose so that the exact rhythm of the
  // device's pen does not matter.
  EXPECT_GT(dashed.size(), 75u);
  EXPECT_LT(dashed.size(), 145u);
  EXPECT_LT(dotted.size(), 80u);
  EXPECT_GT(dotted.size(), 40u);
  EXPECT_EQ(RowHits(*h.image, 20, 0, 199, gdi::Rgb(255, 0, 0)).size(), 150u);
  Keep(*h.image);
}

TEST(GDrawTest, InvertedLinesDrawnTwiceLeaveNothing) {
  DrawingHost h(100, 60, 60);
  const int32_t s = h.g.pixel_x;
  GSetDrawMode(&h.g, kGDrawModeInvert);
  // The first pass turns the lines black and the second must turn them back. This includes the end
  // pixel, which LineTo inverts separately; setting it to the pen colour would leave a black dot
  // after the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    GDrawLine(&h.g, 5 * s, 5 * s, 40 * s, 30 * s);
    GDrawLine(&h.g, 5 * s, 50 * s, 40 * s, 50 * s);
    if (pass == 0) {
      EXPECT_EQ(h.image->Pixel(5, 50), kBlack);
      // The far end at 40 is trimmed to 39, so this is the pixel inverted on its own.
      EXPECT_EQ(h.image->Pixel(39, 50), kBlack);
    }
  }
  for (int y = 0; y < 60; ++y) EXPECT_EQ(RowHits(*h.image, y, 0, 59, kWhite).size(), 60u) << y;
}

TEST(GDrawTest, RectanglesOutlineAndFillByThePixelRules) {
  DrawingHost h(100, 60, 60);
  const int32_t s = h.g.pixel_x;
  const GRect r{10 * s, 10 * s, 20 * s, 16 * s};
  GDrawRect(&h.g, &r);
  // Top and bottom rows span left..right-1; the right column is at right.
  EXPECT_EQ(RowHits(*h.image, 10, 0, 59, kBlack),
            (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  // The bottom side runs from right to left, but it is still the larger end, 20, that loses its
  // pixel.
  EXPECT_EQ(RowHits(*h.image, 16, 0, 59, kBlack), Span(10, 19));
  EXPECT_EQ(h.image->Pixel(20, 15), kBlack);
  // The right side stops at row 15 and the bottom side at column 19, so neither reaches this
  // corner.
  EXPECT_EQ(h.image->Pixel(20, 16), kWhite);
  // GDrawRect must put back the thickness it replaced.
  EXPECT_EQ(h.g.pen_thickness, 1);

  GSetFillColour(&h.g, kRed);
  const GRect f{30 * s, 30 * s, 40 * s, 35 * s};
  GFillRect(&h.g, &f, kGColourFill);
  EXPECT_EQ(RowHits(*h.image, 30, 0, 59, gdi::Rgb(255, 0, 0)), Span(30, 39));
  EXPECT_EQ(h.image->Pixel(35, 34), gdi::Rgb(255, 0, 0));
  // The bottom edge at 35 is left out, so rectangles that share an edge do not overlap.
  EXPECT_EQ(h.image->Pixel(35, 35), kWhite);
  // Zero width fills nothing, unlike a rectangle with some width that rounds to a single pixel.
  const GRect empty{45 * s, 45 * s, 45 * s, 50 * s};
  GFillRect(&h.g, &empty, 0);
  EXPECT_EQ(h.image->Pixel(45, 46), kWhite);
  GSetDrawMode(&h.g, kGDrawModeInvert);
  GFillRect(&h.g, &f, 0x00FF00);
  // Red inverted is cyan; the green passed as the colour plays no part.
  EXPECT_EQ(h.image->Pixel(35, 32), gdi::Rgb(0, 255, 255));
  // Fills are clamped to the visible area.
  GSetDrawMode(&h.g, kGDrawModeCopy);
  // The limit is inclusive: the rectangle would reach column 59, and column 49 is the last one
  // painted.
  h.layout.visible_right = 49;
  const GRect wide{0, 50 * s, 60 * s, 52 * s};
  GFillRect(&h.g, &wide, 0);
  EXPECT_EQ(h.image->Pixel(49, 50), kBlack);
  EXPECT_EQ(h.image->Pixel(50, 50), kWhite);
  Keep(*h.image);
}

TEST(GDrawTest, FillsSetTheBrushOriginFromTheDeviceOffset) {
  DrawingHost h(100, 20, 20);
  auto dc = gdi::Dc::CreateRecording(20, 20);
  h.UseDc(dc.get());
  h.g.offset_x = 3;
  h.g.offset_y = -2;
  const GRect r{0, 0, 7500, 7500};
  GFillRect(&h.g, &r, 0);
  ASSERT_FALSE(dc->calls().empty());
  // The origin has to be set before the fill that uses it, so it is the first call recorded.
  const auto& call = dc->calls()[0];
  EXPECT_EQ(call.op, "SetBrushOrg");
  // -3 & 7 is 5, which gives 2 across; 2 & 7 is 2, which gives 5 down.
  EXPECT_EQ(call.args, (std::vector<int64_t>{7 - ((-3) & 7), 7 - (2 & 7)}));
}

TEST(GDrawTest, EllipsesAndPolygons) {
  DrawingHost h(100, 80, 80);
  const int32_t s = h.g.pixel_x;
  GSetFillColour(&h.g, kRed);
  const GRect box{10 * s, 10 * s, 50 * s, 40 * s};
  // kGColourNone must leave the middle of the box untouched, although a fill colour is set.
  GFillEllipse(&h.g, &box, kGColourNone);
  EXPECT_EQ(h.image->Pixel(30, 25), kWhite);
  // 2250 units make a pen three pixels wide, enough for the fill to be pulled in under the
  // outline.
  GSetPenThickness(&h.g, 3 * s);
  GDrawFillEllipse(&h.g, &box);
  EXPECT_EQ(h.image->Pixel(30, 25), gdi::Rgb(255, 0, 0));
  EXPECT_EQ(h.image->Pixel(30, 10), kBlack);  // outline inside the box
  EXPECT_EQ(h.image->Pixel(30, 9), kWhite);
  EXPECT_EQ(h.image->Pixel(11, 11), kWhite);

  // Two of three points on one pixel: a hairline, and the pen stays put.
  GMove(&h.g, 1234, 5678);
  // The second point is 10 units further on, and 7510 and 45010 still round to pixels 10 and 60.
  // It is dropped, leaving two points and so the hairline.
  const GPoint thin[] = {{10 * s, 60 * s}, {10 * s + 10, 60 * s + 10}, {60 * s, 60 * s}};
  GFillPolygon(&h.g, thin, 3, kGColourFill);
  EXPECT_EQ(RowHits(*h.image, 60, 0, 79, gdi::Rgb(255, 0, 0)), Span(10, 59));
  EXPECT_EQ(kro::gdraw::PenX(&h.g), 1234);
  EXPECT_EQ(kro::gdraw::PenY(&h.g), 5678);
  // The hairline is drawn with thickness 1, so the earlier thickness must come back.
  EXPECT_EQ(h.g.pen_thickness, 3 * s);

  // Polygons of any size: no fixed point buffer.
  std::vector<GPoint> star;
  // The x values alternate between pixels 60 and 75, so no two neighbours share a pixel and all
  // 2000 points reach the device.
  for (int i = 0; i < 2000; ++i) star.push_back({(60 + (i % 2) * 15) * s, (45 + (i % 3) * 5) * s});
  GDrawFillPolygon(&h.g, star.data(), static_cast<int32_t>(star.size()));
  GSetPenThickness(&h.g, 1);
  const GPoint triangle[] = {{5 * s, 70 * s}, {25 * s, 70 * s}, {5 * s, 79 * s}};
  GDrawPolygon(&h.g, triangle, 3);
  EXPECT_EQ(h.image->Pixel(5, 70), kBlack);
  // This pixel is inside the triangle; GDrawPolygon must not fill it, even though a fill colour is
  // set.
  EXPECT_EQ(h.image->Pixel(8, 72), kWhite);  // outline only
  Keep(*h.image);
}

TEST(GDrawTest, PenMovesReturnThePreviousPosition) {
  DrawingHost h(100, 10, 10);
  // A base other than zero shows that callers never see it: positions go in and come back without
  // it, and only the raw pen_x holds the difference.
  h.g.pen_base_x = 5000;
  h.g.pen_base_y = -300;
  GMove(&h.g, 100, 200);
  EXPECT_EQ(GMoveX(&h.g, 900), 100);
  EXPECT_EQ(GMoveY(&h.g, 50), 200);
  EXPECT_EQ(GMoveRelX(&h.g, 10), 900);
  EXPECT_EQ(GMoveRelY(&h.g, -10), 50);
  GMoveRel(&h.g, 1, 1);
  // The x goes 100, 900, 910, 911 and the y 200, 50, 40, 41.
  EXPECT_EQ(kro::gdraw::PenX(&h.g), 911);
  EXPECT_EQ(kro::gdraw::PenY(&h.g), 41);
  EXPECT_EQ(h.g.pen_x, 911 - 5000);
}

TEST(GDrawTest, PixelGridMeasuresRightPagesFromTheirOwnEdge) {
  DrawingHost h(100, 10, 10);
  h.host.page_width = 612100;  // not a multiple of the pixel size
  GPoint p;
  // Measured from the page edge, 1125 snaps down to 750. Measured from zero, the same x would give
  // 612750 instead of 612850.
  GGetPixelPosition(&h.g, &p, 612100 + 1125, 1125);
  EXPECT_EQ(p.x, 612100 + 750);
  EXPECT_EQ(p.y, 750);
  // Negative positions snap towards zero, not downwards.
  GGetPixelPosition(&h.g, &p, -1125, -1125);
  EXPECT_EQ(p.x, -750);
  EXPECT_EQ(p.y, -750);
  GGetPixelSize(&h.g, &p);
  EXPECT_EQ(p.x, 750);
}

TEST(GDrawTest, LinesBeyondTheClipBoxAreSkippedButThePenMoves) {
  DrawingHost h(100, 40, 40);
  const int32_t s = h.g.pixel_x;
  h.g.clip_left = 10;
  // The line covers columns 0 to 7, wholly left of the limit at 10.
  GDrawLine(&h.g, 0, 5 * s, 8 * s, 5 * s);
  EXPECT_EQ(RowHits(*h.image, 5, 0, 39, kBlack).size(), 0u);
  // A skipped line must still move the pen, or the next GDrawLineTo would start in the wrong
  // place.
  EXPECT_EQ(kro::gdraw::PenX(&h.g), 8 * s);
  h.g.no_clip_test = 1;
  GDrawLine(&h.g, 0, 6 * s, 8 * s, 6 * s);
  EXPECT_EQ(RowHits(*h.image, 6, 0, 39, kBlack).size(), 8u);
}

TEST(GDrawTest, AttributeSettersReturnThePreviousValues) {
  DrawingHost h(100, 10, 10);
  // The value returned is the previous thickness, 1 for a new handle, and not the colour.
  EXPECT_EQ(GSetPenStyle(&h.g, 0x123456, 3000), 1);
  EXPECT_EQ(h.g.pen_colour, 0x123456u);
  // (3000 + 374) / 750 = 4 whole pixels.
  EXPECT_EQ(h.g.pen_pixels_x, 4);
  EXPECT_EQ(GSetPenColours(&h.g, 1, 2, kGDrawModeInvert), kGDrawModeCopy);
  EXPECT_EQ(GSetTextFgColour(&h.g, 7), 0u);
  GSetTextColours(&h.g, 8, 9, 3);
  EXPECT_EQ(h.g.text_bg, 9u);
  // GSetTextColours returns nothing, so the mode it stored is read through the next setter's
  // result.
  EXPECT_EQ(GSetTextMode(&h.g, 0), 3);
  h.g.kind = 4;
  h.g.draw_flags = 18;
  EXPECT_EQ(GGetGHandleType(&h.g), 4);
  EXPECT_EQ(GGetDrawFlags(&h.g), 18);
  EXPECT_EQ(GSetPenThickness(&h.g, 1), 3000);
  EXPECT_EQ(h.g.pen_pixels_x, 1);
}

}  // namespace

namespace {

// One page of everything, at 100 and 200 percent: each check is at the pixel
// the unit-to-pixel rule gives for the coordinate drawn.
TEST(GDrawTest, ASceneAtTwoZoomsLandsOnThePixelsTheRuleGives) {
  for (int zoom : {100, 200}) {
    // Four inches of content fit in both images: 384 of 400 pixels at 100 percent and 768 of 800
    // at 200.
    DrawingHost h(zoom, 4 * zoom, 4 * zoom);
    GInfo* g = &h.g;
    // Used for rows as well as columns, which holds as long as the handle has the same pixel size,
    // origin and offset on both axes.
    const auto px = [&](int32_t v) { return kro::gdraw::ToPixelX(g, v); };
    const int32_t inch = 72000;
    // A hairline rectangle from 0.1 to 1.1 inches.
    const GRect rect{inch / 10, inch / 10, inch + inch / 10, inch + inch / 10};
    GDrawRect(g, &rect);
    EXPECT_EQ(h.image->Pixel(px(rect.left), px(rect.top)), kBlack) << zoom;
    EXPECT_EQ(h.image->Pixel(px(rect.right) - 1, px(rect.top)), kBlack);
    EXPECT_EQ(h.image->Pixel(px(rect.right), px(rect.top) + 2), kBlack);
    EXPECT_EQ(h.image->Pixel(px(rect.right) + 1, px(rect.top) + 2), kWhite);
    // A filled ellipse in red with a black outline two points thick.
    GSetFillColour(g, kRed);
    // 2000 units become 3 pixels at 100 percent and 5 at 200.
    GSetPenThickness(g, 2000);
    const GRect oval{inch + inch / 5, inch / 10, 2 * inch, inch};
    GDrawFillEllipse(g, &oval);
    const int cx = (px(oval.left) + px(oval.right)) / 2, cy = (px(oval.top) + px(oval.bottom)) / 2;
    EXPECT_EQ(h.image->Pixel(cx, cy), gdi::Rgb(255, 0, 0));
    EXPECT_EQ(h.image->Pixel(cx, px(oval.top)), kBlack);
    EXPECT_EQ(h.image->Pixel(cx, px(oval.top) - 1), kWhite);
    // The corner of the bounding box lies outside the curve, so neither fill nor outline may reach
    // it.
    EXPECT_EQ(h.image->Pixel(px(oval.left) + 1, px(oval.top) + 1), kWhite);
    // Back to a hairline, since the dashed line below needs a pen one pixel wide.
    GSetPenThickness(g, 1);
    // A filled triangle.
    const GPoint tri[] = {{inch / 10, 2 * inch}, {inch, 2 * inch}, {inch / 10, 3 * inch}};
    // Colours are stored as 0x00BBGGRR, so this is blue.
    GSetFillColour(g, 0xFF0000);
    GFillPolygon(g, tri, 3, kGColourFill);
    EXPECT_EQ(h.image->Pixel(px(inch / 10) + 2, px(2 * inch) + 2), gdi::Rgb(0, 0, 255));
    // The right angle is at the top left, so the opposite corner of the box lies beyond the
    // slanted side and stays white.
    EXPECT_EQ(h.image->Pixel(px(inch) - 2, px(3 * inch) - 2), kWhite);
    // A dashed line and an inverted band.
    GSetLineDash(g, kGDashDashed);
    GDrawLine(g, 2 * inch, 2 * inch, 3 * inch, 2 * inch);
    GSetLineDash(g, kGDashSolid);
    EXPECT_EQ(h.image->Pixel(px(2 * inch), px(2 * inch)), kBlack);
    int gaps = 0;
    // The count stops short of the last pixel of the line, so every white pixel found is a gap
    // between dashes.
    for (int x = px(2 * inch); x < px(3 * inch) - 1; ++x) gaps += h.image->Pixel(x, px(2 * inch)) == kWhite;
    EXPECT_GT(gaps, 0);
    GSetDrawMode(g, kGDrawModeInvert);
    const GRect band{2 * inch, 2 * inch + inch / 4, 3 * inch, 2 * inch + inch / 2};
    GFillRect(g, &band, 0);
    // Back to copy mode before the text is drawn.
    GSetDrawMode(g, kGDrawModeCopy);
    EXPECT_EQ(h.image->Pixel(px(band.left), px(band.top)), kBlack);
    EXPECT_EQ(h.image->Pixel(px(band.right), px(band.top)), kWhite);
    // Text on a baseline at 3.5 inches.
    GFont* font = h.Font("Arial", 24000);
    GSetFont(g, font);
    GMove(g, 2 * inch, 3 * inch + inch / 2);
    // The width returned is in internal units, so it is added to the start before conversion to
    // pixels.
    const int32_t width = GDrawText(g, "Text", 4);
    // Looks for ink two pixels above the baseline. Anything that is not white counts, so smoothed
    // edges of letters do too.
    int ink = 0;
    for (int x = px(2 * inch); x < px(2 * inch + width); ++x)
      ink += h.image->Pixel(x, px(3 * inch + inch / 2) - 2) != kWhite;
    EXPECT_GT(ink, 0);
    // Just past the returned width there must be no ink, which ties the width to what was drawn.
    EXPECT_EQ(h.image->Pixel(px(2 * inch + width) + 2, px(3 * inch + inch / 2) - 2), kWhite);
    // Deselected before it is deleted, so the handle does not go on pointing to a released font.
    GSetFont(g, nullptr);
    GFontDelete(&font);
    Keep(*h.image, std::to_string(zoom));
  }
}

}  // namespace
