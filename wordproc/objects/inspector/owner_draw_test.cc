#include "wordproc/objects/inspector/owner_draw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gdi/system_values.h"
#include "platform/ui/resources.h"

namespace scrivane {
namespace {

using kro::ui::DRAWITEMSTRUCT;
using kro::ui::RECT;

constexpr gdi::Colour kHighlight = gdi::Rgb(0, 0, 128);

// One item drawn into a fresh white image; r is 200 x 20 at the origin
// unless given: W = 34, mid = 10.
class SampleTest : public ::testing::Test {
 protected:
  void Draw(SampleKind kind, int index, UINT state = 0, RECT r = {0, 0, 200, 20},
            gdi::Colour colour = gdi::kWhite, UINT action = kro::ui::ODA_DRAWENTIRE) {
    dc = gdi::Dc::CreateImage(220, 40);
    ASSERT_NE(dc, nullptr);
    dc->FillRect(gdi::Rect{0, 0, 220, 40}, gdi::Brush::Solid(gdi::kWhite));
    DRAWITEMSTRUCT draw;
    draw.CtlType = kro::ui::ODT_COMBOBOX;
    draw.itemID = static_cast<UINT>(index);
    draw.itemAction = action;
    draw.itemState = state;
    draw.hDC = dc.get();
    draw.rcItem = r;
    SampleItem item;
    item.kind = kind;
    item.colour = colour;
    item.arrowheads = arrowheads.get();
    DrawSampleItem(draw, item);
  }
  bool Black(int x, int y) const { return dc->Pixel(x, y) == gdi::kBlack; }
  // The row from x = 4 to 33 as '#' (black) and '.' (anything else).
  std::string Row(int y) const {
    std::string out;
    for (int x = 4; x < 34; ++x) out += Black(x, y) ? '#' : '.';
    return out;
  }

  std::unique_ptr<gdi::Dc> dc;
  std::unique_ptr<gdi::Bitmap> arrowheads;
};

TEST_F(SampleTest, ThicknessRowsByIndex) {
  const struct {
    int index;
    int first;  // rows that are black at x = 10, from mid = 10
    int last;
  } cases[] = {{0, 1, 0}, {1, 10, 10}, {2, 10, 10}, {3, 9, 10}, {4, 9, 11}, {5, 8, 12}, {6, 5, 14}};
  for (const auto& c : cases) {
    Draw(SampleKind::kThickness, c.index);
    for (int y = 2; y < 18; ++y)
      EXPECT_EQ(Black(10, y), y >= c.first && y <= c.last) << c.index << " row " << y;
    // The marks run from x = 4 to W (exclusive); the box is white inside.
    if (c.index > 0) {
      EXPECT_TRUE(Black(4, c.first));
      EXPECT_TRUE(Black(33, c.first));
      EXPECT_FALSE(Black(34, c.first));
      EXPECT_FALSE(Black(3, c.first));
    }
  }
}

TEST_F(SampleTest, LineStyleDashRuns) {
  const std::string runs[] = {
      "##############################",  // one bar
      "####..####..####..####..####..",  // dash 4 every 6
      "#######..#######..#######..###",  // dash 7 every 9
      "####..##..####..##..####..##..",  // dash 4, gap 2, dot 2, gap 2
      "#######..##..#######..##..####",  // dash 7, gap 2, dot 2, gap 2
  };
  for (int style = 0; style < 5; ++style) {
    Draw(SampleKind::kLineStyle, style);
    EXPECT_EQ(Row(9), runs[style]) << style;
    EXPECT_EQ(Row(10), runs[style]) << style;
    EXPECT_EQ(Row(8), std::string(30, '.')) << style;
    EXPECT_EQ(Row(11), std::string(30, '.')) << style;
  }
  // Border styles 2 to 4 are line styles 1 to 3.
  for (int style = 2; style <= 4; ++style) {
    Draw(SampleKind::kBorderStyle, style);
    EXPECT_EQ(Row(9), runs[style - 1]) << style;
  }
}

TEST_F(SampleTest, BorderDoubleBarsAndShadow) {
  Draw(SampleKind::kBorderStyle, 1);
  for (int y : {7, 8, 11, 12}) EXPECT_EQ(Row(y), std::string(30, '#')) << y;
  for (int y : {6, 9, 10, 13}) EXPECT_EQ(Row(y), std::string(30, '.')) << y;
  Draw(SampleKind::kBorderStyle, 5);
  // The bottom bar in rows 13 to 16, the right bar x 30 to 33 in rows 3 to 13.
  for (int y = 13; y < 17; ++y) EXPECT_EQ(Row(y), std::string(30, '#')) << y;
  EXPECT_EQ(Row(12), std::string(26, '.') + "####");
  EXPECT_EQ(Row(3), std::string(26, '.') + "####");
  EXPECT_EQ(Row(2), std::string(30, '.'));
  EXPECT_EQ(Row(17), std::string(30, '.'));
}

TEST_F(SampleTest, SampleWidthAndPaletteColourBox) {
  for (int height : {20, 16, 11}) {
    const RECT r{0, 0, 200, height};
    const int w = SampleWidth(r);
    EXPECT_EQ(w, static_cast<int>((height - 1) * 1.8));
    Draw(SampleKind::kColour, 3, 0, r, gdi::Rgb(255, 0, 0));
    const int mid = height / 2;
    EXPECT_TRUE(Black(2, mid));                                   // the box's left edge
    EXPECT_TRUE(Black(w + 1, mid));                               // its right edge
    EXPECT_EQ(dc->Pixel(w, mid), gdi::Rgb(255, 0, 0)) << height;  // palette-relative, drawn as plain RGB
    EXPECT_EQ(dc->Pixel(w + 2, mid), gdi::kWhite);
    EXPECT_TRUE(Black(5, 0 + 1));       // top edge at r.top + 1
    EXPECT_TRUE(Black(5, height - 2));  // bottom edge at r.bottom - 2
  }
  // No colour shows an empty white box.
  Draw(SampleKind::kColour, 0, 0, {0, 0, 200, 20}, static_cast<gdi::Colour>(-2));
  EXPECT_EQ(dc->Pixel(10, 10), gdi::kWhite);
}

TEST_F(SampleTest, SelectedItemsFillWithTheHighlightAndEmptyCombosOnlyFocus) {
  Draw(SampleKind::kThickness, 0, kro::ui::ODS_SELECTED);
  EXPECT_EQ(dc->Pixel(150, 10), kHighlight);
  EXPECT_EQ(dc->Pixel(10, 10), gdi::kWhite);  // inside the white box
  EXPECT_EQ(dc->Pixel(199, 19), kHighlight);
  EXPECT_EQ(dc->Pixel(200, 10), gdi::kWhite);

  // An empty combo: a focus frame when it has the focus, nothing else.
  Draw(SampleKind::kColour, -1, kro::ui::ODS_FOCUS | kro::ui::ODS_SELECTED);
  EXPECT_TRUE(Black(0, 0));
  EXPECT_FALSE(Black(1, 0));
  EXPECT_TRUE(Black(2, 0));
  EXPECT_FALSE(Black(10, 10));
  EXPECT_FALSE(Black(2, 10));  // no box
  Draw(SampleKind::kColour, -1, 0);
  for (int x = 0; x < 200; x += 7) EXPECT_EQ(dc->Pixel(x, 0), gdi::kWhite) << x;
  // A focus change alone draws only the frame.
  Draw(SampleKind::kThickness, 6, kro::ui::ODS_FOCUS, {0, 0, 200, 20}, gdi::kWhite, kro::ui::ODA_FOCUS);
  EXPECT_TRUE(Black(0, 0));
  EXPECT_FALSE(Black(10, 10));
}

TEST_F(SampleTest, ArrowheadCellIsCopiedWithSrcAnd) {
  arrowheads = kro::ui::LoadBitmapResource(kArrowheadBitmap);
  ASSERT_NE(arrowheads, nullptr);
  ASSERT_EQ(arrowheads->width(), 10 * kArrowCellWidth);
  ASSERT_EQ(arrowheads->height(), kArrowCellHeight);
  for (int index : {0, 3, 9}) {
    Draw(SampleKind::kArrowhead, index, kro::ui::ODS_SELECTED);
    int black = 0;
    for (int y = 0; y < kArrowCellHeight; ++y) {
      for (int x = 0; x < kArrowCellWidth; ++x) {
        const bool ink = arrowheads->Pixel(index * kArrowCellWidth + x, y) == gdi::kBlack;
        black += ink;
        EXPECT_EQ(dc->Pixel(2 + x, 1 + y), ink ? gdi::kBlack : kHighlight) << index << " " << x << "," << y;
      }
    }
    EXPECT_GT(black, 0) << index;
    EXPECT_FALSE(Black(10, 17)) << "no sample box";
  }
}

}  // namespace
}  // namespace scrivane
