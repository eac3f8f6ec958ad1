#include "platform/gdi/dc.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/gdi/region.h"
#include "platform/gdi/testing/ppm.h"

namespace gdi {
namespace {

constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);

// Writes the picture beside the test program's output so a person can look.
void Keep(const Dc& dc) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dc.WritePng(std::string(KRO_TEST_OUTPUT) + "/" + info->test_suite_name() + "." + info->name() + ".png");
}

// The pixels of row y (or column x) from a to b inclusive that are `colour`.
std::vector<int> RowHits(const Dc& dc, int y, int from, int to, Colour colour) {
  std::vector<int> hits;
  for (int x = from; x <= to; ++x) {
    if (dc.Pixel(x, y) == colour) hits.push_back(x);
  }
  return hits;
}

int CountColour(const Dc& dc, const Rect& r, Colour colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += dc.Pixel(x, y) == colour;
  }
  return n;
}

TEST(DcTest, LinesLeaveTheirEndPixelOut) {
  auto dc = Dc::CreateImage(40, 40);
  dc->SelectPen(Pen::Cosmetic(PenStyle::kSolid, kBlack));
  dc->MoveTo({5, 5});
  dc->LineTo({15, 5});
  EXPECT_EQ(RowHits(*dc, 5, 0, 39, kBlack), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(dc->GetCurrentPosition(), (Point{15, 5}));
  // Right to left leaves the left end out instead.
  dc->MoveTo({15, 10});
  dc->LineTo({5, 10});
  EXPECT_EQ(RowHits(*dc, 10, 0, 39, kBlack), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // A diagonal touches one pixel per column.
  dc->MoveTo({20, 20});
  dc->LineTo({30, 25});
  EXPECT_EQ(CountColour(*dc, {20, 20, 31, 26}, kBlack), 10);
  EXPECT_EQ(dc->Pixel(20, 20), kBlack);
  EXPECT_EQ(dc->Pixel(30, 25), kWhite);
  // A zero-length line draws nothing.
  dc->MoveTo({35, 35});
  dc->LineTo({35, 35});
  EXPECT_EQ(dc->Pixel(35, 35), kWhite);
  Keep(*dc);
}

TEST(DcTest, OnePixelDashesAndDotsLeaveGapsUntouched) {
  auto dc = Dc::CreateImage(120, 30);
  dc->FillRect({0, 0, 120, 30}, Brush::Solid(kBlue));
  // On an opaque background the gaps take the background colour.
  dc->SelectPen(Pen::Cosmetic(PenStyle::kDot, kRed));
  dc->SetBkColor(kBlack);
  dc->MoveTo({0, 25});
  dc->LineTo({10, 25});
  EXPECT_EQ(RowHits(*dc, 25, 0, 9, kBlack), (std::vector<int>{3, 4, 5, 9}));
  dc->SetBkMode(BkMode::kTransparent);
  dc->SelectPen(Pen::Cosmetic(PenStyle::kDash, kRed));
  dc->MoveTo({0, 5});
  dc->LineTo({100, 5});
  dc->SelectPen(Pen::Cosmetic(PenStyle::kDot, kRed));
  dc->MoveTo({0, 10});
  dc->LineTo({100, 10});
  dc->SelectPen(Pen::Geometric(2, kRed, LineCap::kRound, LineJoin::kRound, true));
  dc->MoveTo({0, 20});
  dc->LineTo({100, 20});
  const auto dash = RowHits(*dc, 5, 0, 119, kRed);
  const auto dot = RowHits(*dc, 10, 0, 119, kRed);
  EXPECT_GT(dash.size(), 50u);
  EXPECT_LT(dash.size(), 100u);
  EXPECT_EQ(dc->Pixel(0, 5), kRed);
  EXPECT_EQ(dc->Pixel(20, 5), kBlue);  // a gap keeps what was there
  EXPECT_EQ(dot.size(), 51u);
  EXPECT_EQ(dc->Pixel(3, 10), kBlue);
  // Two pixels wide is solid along its whole length.
  EXPECT_GE(RowHits(*dc, 20, 0, 119, kRed).size(), 100u);
  Keep(*dc);
}

TEST(DcTest, InvertingTwiceRestoresThePicture) {
  auto dc = Dc::CreateImage(30, 30);
  dc->FillRect({0, 0, 15, 30}, Brush::Solid(Rgb(10, 200, 30)));
  dc->InvertRect({5, 5, 25, 25});
  EXPECT_EQ(dc->Pixel(10, 10), Rgb(245, 55, 225));
  EXPECT_EQ(dc->Pixel(20, 10), kBlack);
  EXPECT_EQ(dc->Pixel(25, 10), kWhite);  // right edge exclusive
  dc->InvertRect({5, 5, 25, 25});
  EXPECT_EQ(dc->Pixel(10, 10), Rgb(10, 200, 30));
  // Lines with the NOT raster operation invert as well, whatever the pen colour.
  dc->SetROP2(Rop2::kNot);
  dc->SelectPen(Pen::Cosmetic(PenStyle::kSolid, kRed));
  dc->MoveTo({0, 2});
  dc->LineTo({30, 2});
  EXPECT_EQ(dc->Pixel(1, 2), Rgb(245, 55, 225));
  EXPECT_EQ(dc->Pixel(20, 2), kBlack);
}

// Inverted lines on an image are flipped in place; on a target that is no
// plain image they go through cairo. Both paint the same pixels, clip
// included, and drawing twice restores the picture.
TEST(DcTest, InvertedLinesPaintAlikeInPlaceAndThroughCairo) {
  constexpr int kW = 60, kH = 40;
  const Colour kPaper = Rgb(250, 250, 250), kInk = Rgb(10, 200, 30);
  cairo_surface_t* parent = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(parent, 0, 0, kW, kH);
  auto through_cairo = Dc::CreateForSurface(sub, kW, kH, 96);
  cairo_surface_destroy(sub);
  auto in_place = Dc::CreateImage(kW, kH);
  ASSERT_NE(through_cairo, nullptr);
  Region clip({0, 0, 25, 40});
  clip.Union(Region({30, 5, 60, 30}));
  // An outline, a dashed line whose gaps invert too (opaque background) and
  // a dotted one on a transparent background.
  auto figures = [&](Dc& dc) {
    dc.SetROP2(Rop2::kNot);
    dc.SelectBrush(Brush::Null());
    dc.SetBkMode(BkMode::kOpaque);
    dc.SelectPen(Pen::Cosmetic(PenStyle::kSolid, kRed));
    dc.Rectangle({3, 3, 55, 35});
    dc.SelectPen(Pen::Cosmetic(PenStyle::kDash, kRed));
    dc.MoveTo({0, 39});
    dc.LineTo({59, 1});
    dc.SetBkMode(BkMode::kTransparent);
    dc.SelectPen(Pen::Cosmetic(PenStyle::kDot, kRed));
    dc.MoveTo({0, 20});
    dc.LineTo({59, 23});
  };
  for (Dc* dc : {through_cairo.get(), in_place.get()}) {
    dc->FillRect({0, 0, kW, kH}, Brush::Solid(kPaper));
    dc->FillRect({10, 0, 40, 20}, Brush::Solid(kInk));
    dc->SelectClipRgn(&clip);
    figures(*dc);
  }
  cairo_surface_flush(parent);
  const unsigned char* data = cairo_image_surface_get_data(parent);
  const int stride = cairo_image_surface_get_stride(parent);
  int inverted = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
      const Colour want = Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      ASSERT_EQ(in_place->Pixel(x, y), want) << x << "," << y;
      inverted += want != kPaper && want != kInk;
    }
  EXPECT_GT(inverted, 100);
  EXPECT_EQ(in_place->Pixel(27, 3), kInk) << "between the clip's rectangles";
  figures(*in_place);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(in_place->Pixel(x, y), x >= 10 && x < 40 && y < 20 ? kInk : kPaper) << x << "," << y;
  cairo_surface_destroy(parent);
}

TEST(DcTest, FillsCoverLeftToRightMinusOne) {
  auto dc = Dc::CreateImage(20, 20);
  dc->FillRect({2, 3, 6, 8}, Brush::Solid(kRed));
  EXPECT_EQ(CountColour(*dc, {0, 0, 20, 20}, kRed), 4 * 5);
  EXPECT_EQ(dc->Pixel(5, 7), kRed);
  EXPECT_EQ(dc->Pixel(6, 7), kWhite);
  dc->FillRect({10, 10, 10, 15}, Brush::Solid(kRed));  // empty
  EXPECT_EQ(CountColour(*dc, {0, 0, 20, 20}, kRed), 20);
  // Rectangle with a one-pixel pen: border on the outermost pixels inside.
  dc->SelectPen(Pen::Cosmetic(PenStyle::kSolid, kBlack));
  dc->SelectBrush(Brush::Solid(kBlue));
  dc->Rectangle({10, 10, 15, 16});
  EXPECT_EQ(dc->Pixel(10, 10), kBlack);
  EXPECT_EQ(dc->Pixel(14, 15), kBlack);
  EXPECT_EQ(dc->Pixel(15, 15), kWhite);
  EXPECT_EQ(dc->Pixel(12, 12), kBlue);
}

TEST(DcTest, TwipsMappingPutsYUpAndScalesByTheResolution) {
  auto dc = Dc::CreateImage(200, 200, 96);
  dc->SetMapMode(MapMode::kTwips);
  EXPECT_EQ(dc->LogicalToDevice({1440, -1440}), (Point{96, 96}));
  EXPECT_EQ(dc->LogicalToDevice({15, -15}), (Point{1, 1}));
  dc->SetViewportOrg({10, 20});
  dc->SetWindowOrg({1440, 0});
  EXPECT_EQ(dc->LogicalToDevice({1440, -720}), (Point{10, 68}));
  EXPECT_EQ(dc->DeviceToLogical({10, 68}), (Point{1440, -720}));
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kLogPixelsX), 96);
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kSizePalette), 0);
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kRasterCaps) & kRasterCapPalette, 0);
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kTechnology), kTechnologyRasterDisplay);
  auto hi = Dc::CreateImage(10, 10, 192);
  hi->SetMapMode(MapMode::kTwips);
  EXPECT_EQ(hi->LogicalToDevice({1440, -720}), (Point{192, 96}));
}

TEST(DcTest, ClippingIntersectsExcludesAndRestores) {
  auto dc = Dc::CreateImage(40, 40);
  dc->SaveDC();
  dc->IntersectClipRect({10, 10, 30, 30});
  dc->ExcludeClipRect({15, 15, 20, 20});
  EXPECT_EQ(dc->GetClipBox(), (Rect{10, 10, 30, 30}));
  dc->FillRect({0, 0, 40, 40}, Brush::Solid(kRed));
  EXPECT_EQ(dc->Pixel(5, 5), kWhite);
  EXPECT_EQ(dc->Pixel(10, 10), kRed);
  EXPECT_EQ(dc->Pixel(17, 17), kWhite);
  EXPECT_EQ(dc->Pixel(30, 30), kWhite);
  // Lines are clipped the same way.
  dc->SelectPen(Pen::Cosmetic(PenStyle::kSolid, kBlue));
  dc->MoveTo({0, 35});
  dc->LineTo({40, 35});
  EXPECT_EQ(dc->Pixel(5, 35), kWhite);
  EXPECT_TRUE(dc->RestoreDC(-1));
  EXPECT_FALSE(dc->RestoreDC(-1));
  EXPECT_EQ(dc->GetClipBox(), (Rect{0, 0, 40, 40}));
  dc->FillRect({0, 0, 40, 40}, Brush::Solid(kBlue));
  EXPECT_EQ(dc->Pixel(5, 5), kBlue);
  Region region(Rect{0, 0, 5, 5});
  region.Union(Region(Rect{35, 35, 40, 40}));
  dc->SelectClipRgn(&region);
  dc->FillRect({0, 0, 40, 40}, Brush::Solid(kRed));
  EXPECT_EQ(CountColour(*dc, {0, 0, 40, 40}, kRed), 50);
}

TEST(DcTest, EllipsesFillInsideTheirBox) {
  auto dc = Dc::CreateImage(60, 40);
  dc->SelectBrush(Brush::Solid(kRed));
  dc->SelectPen(Pen::Geometric(3, kBlack, LineCap::kRound, LineJoin::kMiter, true));
  dc->Ellipse({10, 5, 50, 35});
  EXPECT_EQ(dc->Pixel(30, 20), kRed);
  EXPECT_EQ(dc->Pixel(10, 5), kWhite);  // corner of the box
  EXPECT_EQ(dc->Pixel(30, 5), kBlack);  // the pen stays inside the frame
  EXPECT_EQ(dc->Pixel(30, 4), kWhite);
  EXPECT_EQ(dc->Pixel(30, 34), kBlack);
  EXPECT_EQ(dc->Pixel(30, 35), kWhite);
  EXPECT_EQ(dc->Pixel(10, 20), kBlack);
  EXPECT_EQ(dc->Pixel(9, 20), kWhite);
  // A full arc over the same box draws the same outline, no fill.
  auto arc = Dc::CreateImage(60, 40);
  arc->SelectPen(Pen::Geometric(3, kBlack, LineCap::kRound, LineJoin::kMiter, true));
  arc->Arc({10, 5, 50, 35}, {30, 5}, {30, 5});
  EXPECT_EQ(arc->Pixel(30, 5), kBlack);
  EXPECT_EQ(arc->Pixel(10, 20), kBlack);
  EXPECT_EQ(arc->Pixel(30, 20), kWhite);
  Keep(*dc);
}

TEST(DcTest, PolygonsOfAnySizeAndFarCoordinatesFill) {
  auto dc = Dc::CreateImage(50, 50);
  dc->SelectPen(Pen::Null());
  dc->SelectBrush(Brush::Solid(kRed));
  const Point triangle[] = {{0, 0}, {40, 0}, {0, 40}};
  dc->Polygon(triangle);
  EXPECT_EQ(dc->Pixel(5, 5), kRed);
  EXPECT_EQ(dc->Pixel(30, 30), kWhite);
  // Vertices far outside the device are clipped, not wrapped.
  const Point far[] = {{45, -2000000000}, {49, -2000000000}, {49, 2000000000}, {45, 2000000000}};
  dc->SelectBrush(Brush::Solid(kBlue));
  dc->Polygon(far);
  EXPECT_EQ(dc->Pixel(46, 25), kBlue);
  EXPECT_EQ(dc->Pixel(44, 25), kWhite);
  // Thousands of points.
  std::vector<Point> many;
  for (int i = 0; i < 5000; ++i) many.push_back({10 + (i % 2) * 10, 45 - i % 3});
  dc->Polygon(many);
  // A wide line towards a far point keeps its slope on the surface.
  dc->SelectPen(Pen::Geometric(3, kBlack, LineCap::kRound, LineJoin::kRound, false));
  const Point far_line[] = {{0, 0}, {2000000000, 1000000000}};
  dc->Polyline(far_line);
  EXPECT_EQ(dc->Pixel(40, 20), kBlack);
  EXPECT_EQ(dc->Pixel(30, 30), kWhite);
  dc->SelectPen(Pen::Cosmetic(PenStyle::kSolid, kBlack));
  dc->MoveTo({-2000000000, 48});
  dc->LineTo({2000000000, 48});
  EXPECT_EQ(RowHits(*dc, 48, 0, 49, kBlack).size(), 50u);
  Keep(*dc);
}

TEST(DcTest, MemoryBitmapsBlitWithCopyAndAndXor) {
  auto screen = Dc::CreateImage(40, 20);
  auto memory = Dc::CreateMemory(screen.get());
  auto bitmap = Bitmap::Create(10, 10);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(memory->SelectBitmap(bitmap.get()), nullptr);
  memory->FillRect({0, 0, 10, 10}, Brush::Solid(Rgb(0x0F, 0xF0, 0xFF)));
  screen->FillRect({0, 0, 40, 20}, Brush::Solid(Rgb(0xFF, 0x3C, 0x00)));
  screen->BitBlt({0, 0, 10, 10}, *memory, {0, 0}, Rop::kSrcCopy);
  screen->BitBlt({10, 0, 20, 10}, *memory, {0, 0}, Rop::kSrcAnd);
  screen->BitBlt({20, 0, 30, 10}, *memory, {0, 0}, Rop::kSrcInvert);
  EXPECT_EQ(screen->Pixel(5, 5), Rgb(0x0F, 0xF0, 0xFF));
  EXPECT_EQ(screen->Pixel(15, 5), Rgb(0x0F, 0x30, 0x00));
  EXPECT_EQ(screen->Pixel(25, 5), Rgb(0xF0, 0xCC, 0xFF));
  EXPECT_EQ(screen->Pixel(35, 5), Rgb(0xFF, 0x3C, 0x00));
  // Stretching doubles each source pixel.
  memory->SetPixel({0, 0}, kBlack);
  screen->StretchBlt({0, 10, 20, 20}, *memory, {0, 0, 5, 5}, Rop::kSrcCopy);
  EXPECT_EQ(screen->Pixel(0, 10), kBlack);
  EXPECT_EQ(screen->Pixel(1, 11), kBlack);
  EXPECT_EQ(screen->Pixel(2, 12), Rgb(0x0F, 0xF0, 0xFF));
  EXPECT_EQ(memory->SelectBitmap(nullptr), bitmap.get());
}

TEST(DcTest, CopiesFollowTheClipAndClearWhatLiesOutsideTheSource) {
  auto screen = Dc::CreateImage(40, 30);
  auto memory = Dc::CreateMemory(screen.get());
  auto bitmap = Bitmap::Create(10, 10);
  ASSERT_NE(bitmap, nullptr);
  memory->SelectBitmap(bitmap.get());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      memory->SetPixel({x, y}, Rgb(static_cast<uint8_t>(20 * x), static_cast<uint8_t>(20 * y), 7));
  const Colour background = Rgb(0xFF, 0x3C, 0x00);
  screen->FillRect({0, 0, 40, 30}, Brush::Solid(background));
  // Two clip rectangles over a copy to (5, 5); then, unclipped, a copy whose
  // source starts three pixels left of the bitmap.
  Region clip(Rect{0, 0, 8, 30});
  clip.Union(Region(Rect{11, 9, 40, 12}));
  screen->SelectClipRgn(&clip);
  screen->BitBlt({5, 5, 15, 15}, *memory, {0, 0}, Rop::kSrcCopy);
  screen->SelectClipRgn(nullptr);
  screen->BitBlt({20, 15, 30, 25}, *memory, {-3, 0}, Rop::kSrcCopy);
  memory->SelectBitmap(nullptr);
  auto source = [](int x, int y) {
    return Rgb(static_cast<uint8_t>(20 * x), static_cast<uint8_t>(20 * y), 7);
  };
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      Colour want = background;
      const bool first = x >= 5 && x < 15 && y >= 5 && y < 15 && (x < 8 || (x >= 11 && y >= 9 && y < 12));
      if (first) want = source(x - 5, y - 5);
      if (x >= 20 && x < 30 && y >= 15 && y < 25) want = x < 23 ? kBlack : source(x - 23, y - 15);
      ASSERT_EQ(screen->Pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST(DcTest, BlitsWithinOneContextScroll) {
  auto dc = Dc::CreateImage(30, 30);
  dc->FillRect({0, 0, 10, 10}, Brush::Solid(kRed));
  // Move the content right and down by 5, as a scroll does.
  dc->BitBlt({5, 5, 30, 30}, *dc, {0, 0}, Rop::kSrcCopy);
  EXPECT_EQ(dc->Pixel(5, 5), kRed);
  EXPECT_EQ(dc->Pixel(14, 14), kRed);
  EXPECT_EQ(dc->Pixel(15, 15), kWhite);
  EXPECT_EQ(dc->Pixel(2, 2), kRed);  // the uncovered part keeps what it had
}

TEST(DcTest, PathsCollectShapesAndFillOnce) {
  auto dc = Dc::CreateImage(40, 40);
  dc->BeginPath();
  dc->Rectangle({5, 5, 15, 15});
  dc->FillRect({30, 30, 35, 35}, Brush::Solid(kBlue));  // draws at once, path untouched
  dc->MoveTo({20, 20});
  dc->LineTo({35, 20});
  dc->LineTo({20, 35});
  dc->EndPath();
  EXPECT_EQ(dc->Pixel(10, 10), kWhite);  // nothing drawn yet
  EXPECT_EQ(dc->Pixel(32, 32), kBlue);
  dc->SelectBrush(Brush::Solid(kRed));
  dc->FillPath();
  EXPECT_EQ(dc->Pixel(10, 10), kRed);
  EXPECT_EQ(dc->Pixel(22, 22), kRed);
  dc->FillPath();  // the path is gone
}

TEST(DcTest, RecordingContextListsItsCalls) {
  auto dc = Dc::CreateRecording(100, 100);
  dc->SetMapMode(MapMode::kTwips);
  dc->MoveTo({1, 2});
  dc->LineTo({3, 4});
  const std::int32_t advances[] = {100, 120};
  dc->ExtTextOut({10, -20}, "ab", advances);
  ASSERT_EQ(dc->calls().size(), 4u);
  EXPECT_EQ(dc->calls()[0].op, "SetMapMode");
  EXPECT_EQ(dc->calls()[2].op, "LineTo");
  EXPECT_EQ(dc->calls()[2].args, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(dc->calls()[3].op, "ExtTextOut");
  EXPECT_EQ(dc->calls()[3].text, "ab");
  EXPECT_EQ(dc->calls()[3].args, (std::vector<std::int64_t>{10, -20, 100, 120}));
}

TEST(DcTest, TextLandsOnTheBaselineAtTheGivenAdvances) {
  auto dc = Dc::CreateImage(300, 80, 96);
  LogFont lf;
  lf.SetFace("Arial");
  lf.height = -480;  // 24 points = 32 pixels at 96 dpi
  auto font = Font::Create(lf);
  dc->SetMapMode(MapMode::kTwips);
  dc->SelectFont(font.get());
  dc->SetBkMode(BkMode::kTransparent);
  dc->SetTextAlign(TextAlign::kBaseline);
  dc->SetTextColor(kBlack);
  // "II" with the second I placed 1440 twips (96 pixels) after the first.
  const std::int32_t advances[] = {1440, 0};
  dc->ExtTextOut({150, -900}, "II", advances);  // baseline at y = 60 pixels
  Keep(*dc);
  const auto ink_columns = [&](int from, int to) {
    std::vector<int> cols;
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < 80; ++y) {
        if (dc->Pixel(x, y) != kWhite) {
          cols.push_back(x);
          break;
        }
      }
    }
    return cols;
  };
  const auto first = ink_columns(0, 60);
  const auto second = ink_columns(60, 300);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front() - first.front(), 96);
  // The stem stands on the baseline: ink down to row 59, none below row 60.
  const int x = first.front() + 1;
  EXPECT_NE(dc->Pixel(x, 58), kWhite);
  EXPECT_EQ(dc->Pixel(x, 61), kWhite);
  EXPECT_NE(dc->Pixel(x, 60 - 22), kWhite);  // cap height of Arial is about 0.72 em
  EXPECT_EQ(dc->Pixel(x, 60 - 26), kWhite);
}

TEST(DcTest, EscapementTurnsTheBaseline) {
  auto dc = Dc::CreateImage(100, 100);
  LogFont lf;
  lf.SetFace("Arial");
  lf.height = -20;
  lf.escapement = 900;  // straight up
  auto font = Font::Create(lf);
  dc->SelectFont(font.get());
  dc->SetBkMode(BkMode::kTransparent);
  dc->SetTextAlign(TextAlign::kBaseline);
  dc->TextOut({50, 90}, "MMMM");
  Keep(*dc);
  int ink_left = 0, ink_right = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) (x <= 51 ? ink_left : ink_right) += dc->Pixel(x, y) != kWhite;
  }
  EXPECT_GT(ink_left, 50);
  EXPECT_EQ(ink_right, 0);  // text turned upright lies left of its baseline
}

TEST(DcTest, MetafilesPlayBackScaled) {
  MetafileRecorder recorder({0, 0, 20, 10});
  recorder.dc().FillRect({0, 0, 10, 10}, Brush::Solid(kRed));
  recorder.dc().FillRect({10, 0, 20, 10}, Brush::Solid(kBlue));
  auto metafile = recorder.Close();
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(metafile->bounds(), (Rect{0, 0, 20, 10}));
  auto copy = metafile->Clone();
  metafile.reset();
  auto dc = Dc::CreateImage(60, 30);
  copy->Play(*dc, {0, 0, 40, 20});
  EXPECT_EQ(dc->Pixel(5, 5), kRed);
  EXPECT_EQ(dc->Pixel(19, 19), kRed);
  EXPECT_EQ(dc->Pixel(21, 5), kBlue);
  EXPECT_EQ(dc->Pixel(39, 19), kBlue);
  EXPECT_EQ(dc->Pixel(41, 5), kWhite);
  copy->Play(*dc, {50, 0, 50, 10});  // empty: nothing
  EXPECT_EQ(dc->Pixel(50, 5), kWhite);
}

TEST(DcTest, DeviceIndependentBitmapsDrawStretched) {
  auto dib = Dib::Create(2, 2, 24);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(Dib::Create(2, 2, 7), nullptr);
  EXPECT_EQ(Dib::Create(0, 2, 24), nullptr);
  dib->SetPixel(0, 0, kRed);
  dib->SetPixel(1, 1, kBlue);
  auto copy = dib->Clone();
  auto dc = Dc::CreateImage(20, 20);
  copy->DrawStretched(*dc, {0, 0, 20, 20});
  EXPECT_EQ(dc->Pixel(9, 9), kRed);
  EXPECT_EQ(dc->Pixel(10, 10), kBlue);
  EXPECT_EQ(dc->Pixel(15, 2), kWhite);
  // Without the picture layer's reader installed nothing reads PNG here.
  const std::string path = std::string(KRO_TEST_OUTPUT) + "/dib_roundtrip.png";
  ASSERT_TRUE(dc->WritePng(path));
  EXPECT_EQ(Dib::ReadPng(path), nullptr);
}

// The same drawing on the screen and on a printer: a printer paints runs of
// like fills and strokes together, which must not change what shows.
void DrawScene(Dc& dc) {
  dc.SelectPen(Pen::Null());
  // Overlapping boxes in turn: the later one is on top.
  dc.FillRect({10, 10, 50, 50}, Brush::Solid(kRed));
  dc.FillRect({30, 30, 70, 70}, Brush::Solid(kBlue));
  dc.FillRect({50, 50, 90, 90}, Brush::Solid(kRed));
  // A five-pointed star filled by the alternate rule keeps its hole beside a
  // convex figure of its colour.
  dc.SelectBrush(Brush::Solid(Rgb(0, 160, 0)));
  const Point triangle[] = {{100, 10}, {140, 10}, {100, 50}};
  dc.Polygon(triangle);
  const Point star[] = {{170, 10}, {190, 70}, {140, 32}, {200, 32}, {150, 70}};
  dc.Polygon(star);
  // A box drawn before the clip narrows is whole; the one after is cut.
  dc.FillRect({10, 100, 60, 130}, Brush::Solid(kBlue));
  dc.SaveDC();
  dc.IntersectClipRect({0, 0, 100, 200});
  dc.FillRect({70, 100, 130, 130}, Brush::Solid(kBlue));
  dc.RestoreDC(-1);
  // A filled figure with a wide outline, and one-pixel lines.
  dc.SelectBrush(Brush::Solid(kRed));
  dc.SelectPen(Pen::Geometric(6, kBlack, LineCap::kRound, LineJoin::kMiter, true));
  const Point hexagon[] = {{160, 100}, {200, 120}, {200, 160}, {160, 180}, {120, 160}, {120, 120}};
  dc.Polygon(hexagon);
  // A filled ellipse and then its outline, as the drawing layer draws them.
  dc.SelectPen(Pen::Null());
  dc.SelectBrush(Brush::Solid(kBlue));
  dc.Ellipse({100, 55, 136, 95});
  dc.SelectPen(Pen::Geometric(4, kBlack, LineCap::kRound, LineJoin::kMiter, true));
  dc.Arc({100, 55, 136, 95}, {118, 55}, {118, 55});
  dc.SelectPen(Pen::Cosmetic(PenStyle::kSolid, kBlack));
  const Point zigzag[] = {{10, 150}, {40, 180}, {70, 150}, {100, 180}};
  dc.Polyline(zigzag);
  dc.MoveTo({10, 190});
  dc.LineTo({100, 190});
  dc.SetPixel({100, 190}, kBlack);
  // A filled box and then a one-pixel border round it, as the border styles
  // draw one: on a printer fill and border share one paint.
  dc.FillRect({150, 184, 200, 196}, Brush::Solid(kRed));
  const Point border[] = {{150, 184}, {200, 184}, {200, 196}, {150, 196}, {150, 184}};
  dc.Polyline(border);
  // A strip cut at the device's limits, then a small figure that joins its
  // paint on a printer.
  dc.SelectPen(Pen::Null());
  dc.SelectBrush(Brush::Solid(kBlue));
  const Point strip[] = {{206, 150}, {210, 150}, {210, 2000000000}, {206, 2000000000}};
  dc.Polygon(strip);
  const Point square[] = {{212, 10}, {218, 10}, {218, 16}, {212, 16}};
  dc.Polygon(square);
}

TEST(DcTest, PrintedDrawingMatchesTheScreen) {
  constexpr int kWidth = 220, kHeight = 200;
  auto screen = Dc::CreateImage(kWidth, kHeight);
  DrawScene(*screen);
  Keep(*screen);
  const std::string base = std::string(KRO_TEST_OUTPUT) + "/DcTest.PrintedDrawing";
  {
    auto pdf = Dc::CreatePdf(base + ".pdf", kWidth, kHeight, 96);
    ASSERT_NE(pdf, nullptr);
    DrawScene(*pdf);
    ASSERT_TRUE(pdf->Finish());
  }
  ASSERT_EQ(std::system(("pdftoppm -r 96 -aa no -aaVector no '" + base + ".pdf' '" + base + "'").c_str()), 0);
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(testing::ReadPpm(base + "-1.ppm", &width, &height, &rgb));
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  const auto printed = [&](int x, int y) {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb(p[0], p[1], p[2]);
  };
  // Where the screen is sure, so is the page.
  EXPECT_EQ(printed(40, 40), kBlue);
  EXPECT_EQ(printed(60, 60), kRed);
  EXPECT_EQ(printed(20, 20), kRed);
  EXPECT_EQ(printed(170, 40), kWhite);  // the star's hole
  EXPECT_EQ(printed(170, 20), Rgb(0, 160, 0));
  EXPECT_EQ(printed(110, 20), Rgb(0, 160, 0));
  EXPECT_EQ(printed(20, 115), kBlue);
  EXPECT_EQ(printed(90, 115), kBlue);
  EXPECT_EQ(printed(110, 115), kWhite);  // outside the clip
  EXPECT_EQ(printed(160, 140), kRed);
  EXPECT_EQ(printed(200, 140), kBlack);
  EXPECT_EQ(printed(55, 190), kBlack);
  EXPECT_EQ(printed(118, 75), kBlue);
  EXPECT_EQ(printed(101, 75), kBlack);
  EXPECT_EQ(printed(118, 93), kBlack);
  for (const auto& [x, y, colour] : {std::tuple{175, 190, kRed},
                                     {151, 185, kRed},
                                     {199, 195, kRed},
                                     {175, 184, kBlack},
                                     {200, 190, kBlack},
                                     {175, 196, kBlack},
                                     {150, 190, kBlack},
                                     {150, 184, kBlack},
                                     {200, 196, kBlack},
                                     {201, 190, kWhite},
                                     {175, 197, kWhite}}) {
    EXPECT_EQ(printed(x, y), colour) << x << "," << y;
    EXPECT_EQ(screen->Pixel(x, y), colour) << x << "," << y;
  }
  for (const auto& [x, y, colour] : {std::tuple{208, 152, kBlue},
                                     {208, 198, kBlue},
                                     {205, 170, kWhite},
                                     {211, 170, kWhite},
                                     {208, 140, kWhite},
                                     {215, 13, kBlue},
                                     {211, 13, kWhite},
                                     {215, 17, kWhite}}) {
    EXPECT_EQ(printed(x, y), colour) << x << "," << y;
    EXPECT_EQ(screen->Pixel(x, y), colour) << x << "," << y;
  }
  int differ = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour a = screen->Pixel(x, y), b = printed(x, y);
      differ += std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) +
                    std::abs(BlueOf(a) - BlueOf(b)) >
                3 * 96;
    }
  }
  // Edges fall on a neighbouring pixel now and then.
  EXPECT_LT(differ, width * height / 50) << differ;
}

TEST(DcTest, PdfContextsPrintPages) {
  const std::string path = std::string(KRO_TEST_OUTPUT) + "/print.pdf";
  {
    auto dc = Dc::CreatePdf(path, 850, 1100, 100);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(dc->IsPrinting());
    EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kTechnology), kTechnologyRasterPrinter);
    LogFont lf;
    lf.SetFace("Times New Roman");
    lf.height = -240;
    auto font = Font::Create(lf);
    dc->SetMapMode(MapMode::kTwips);
    dc->SelectFont(font.get());
    dc->SetTextColor(kRed);
    dc->BeginPath();
    dc->TextOut({1440, -1440}, "Outlined");
    dc->EndPath();
    dc->SelectBrush(Brush::Solid(kRed));
    dc->FillPath();
    dc->EndPage();
  }
  std::ifstream in(path, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_EQ(Dc::CreatePdf("/no/such/dir/x.pdf", 10, 10), nullptr);
}

}  // namespace
}  // namespace gdi
