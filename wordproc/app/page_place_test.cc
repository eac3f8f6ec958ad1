#include "wordproc/app/page_place.h"

#include <gtest/gtest.h>

#include "wordproc/app/testing/page_view_fixture.h"
#include "wordproc/app/unit_conversion.h"

namespace scrivane::testing {
namespace {

// At 100 % on 96 ppi: g = gy = 96, 750 units per pixel, A4 is 793 x 1124.
constexpr int kW = 793, kH = 1124, kPitch = kH + 96;

using PagePlacementTest = PageViewTest;

TEST_F(PagePlacementTest, PageSizeInPixelsTruncatesAndFitsLargePages) {
  struct Case {
    int zoom, width, height, want_w, want_h;
  } cases[] = {
      {100, 595440, 843336, 793, 1124},
      {200, 595440, 843336, 1587, 2248},
      {100, 50 * 72000, 72000, 4800, 96},  // a 50-inch page is past 29.8 inches
      {100, 71999, 72000, 95, 96},
  };
  for (const Case& c : cases) {
    record->page_width = c.width;
    record->page_height = c.height;
    Zoom(c.zoom);
    EXPECT_EQ(layout.page_width, c.want_w) << c.width << " at " << c.zoom;
    EXPECT_EQ(layout.page_height, c.want_h) << c.height << " at " << c.zoom;
  }
}

TEST_F(PagePlacementTest, SpreadsAndPageIndexesConvertBothWays) {
  struct Case {
    bool facing, first_right;
    int spread, side, index;  // index as SpreadToPageIndex gives it, checked, 3 pages
  } cases[] = {
      {false, false, 2, 0, 2},
      {false, false, 3, 0, kPagePastEnd},
      {true, false, 0, 1, 1},
      {true, false, 1, 0, 2},
      {true, false, 1, 1, kPagePastEnd},
      {true, true, 0, 0, kPageEmptyLeft},
      {true, true, 0, 1, 0},
      {true, true, 1, 0, 1},
      {true, true, 1, 1, 2},
      {true, true, 2, 0, kPagePastEnd},
  };
  for (const Case& c : cases) {
    Pages(3, 2, c.facing, c.first_right);
    EXPECT_EQ(SpreadToPageIndex(record, c.spread, c.side, 1), c.index)
        << c.facing << c.first_right << " spread " << c.spread << " side " << c.side;
    if (c.index < 0) continue;
    int32_t spread = -9, side = -9;
    PageIndexToSpread(record, c.index, &spread, &side);
    EXPECT_EQ(spread, c.spread);
    EXPECT_EQ(side, c.side);
  }
  Pages(3, 2, true, true);
  EXPECT_EQ(ViewPageNumber(record, 1, 0), 1 + record->first_page_number);
  EXPECT_EQ(ViewSlotToPageIndex(record, 0), kPageEmptyLeft);
  EXPECT_EQ(ViewSlotToPageIndex(record, 4), kPagePastEnd);
  EXPECT_EQ(ViewPageIndexToSlot(record, kPagePastEnd), 3);
}

TEST_F(PagePlacementTest, PagesLieInTheGridWithTheirGaps) {
  struct Case {
    const char* name;
    int across;
    bool facing, first_right;
    int view_mode, index, x, y, left, right, row_class;
  } cases[] = {
      // Non-facing two across: pages and rows 96 pixels apart.
      {"two", 2, false, false, 0, 0, 0, 0, kNoLeftLimit, kW + 48, kRowFirst},
      {"two", 2, false, false, 0, 1, kW + 96, 0, kW + 48, kNoRightLimit, kRowFirst},
      {"two", 2, false, false, 0, 2, 0, kPitch, kNoLeftLimit, kW + 48, 0},
      {"two", 2, false, false, 0, 4, 0, 2 * kPitch, kNoLeftLimit, kW + 48, kRowLast},
      // Facing: half an inch inside a spread, the limit in its middle.
      {"facing", 2, true, false, 0, 1, kW + 48, 0, kW + 24, kNoRightLimit, kRowFirst},
      {"facing", 2, true, false, 0, 0, 0, 0, kNoLeftLimit, kW + 24, kRowFirst},
      // First page right: page 1 alone in the second column.
      {"right", 2, true, true, 0, 0, kW + 48, 0, kW + 24, kNoRightLimit, kRowFirst},
      {"right", 2, true, true, 0, 1, 0, kPitch, kNoLeftLimit, kW + 24, kRowFirst | kRowLast},
      {"right", 2, true, true, 0, 2, kW + 48, kPitch, kW + 24, kNoRightLimit, kRowLast},
      // Four across: pairs half an inch apart, an inch between the pairs.
      {"four", 4, true, false, 0, 1, kW + 48, 0, kW + 24, 2 * kW + 48 + 48, kRowFirst},
      {"four", 4, true, false, 0, 2, 2 * kW + 48 + 96, 0, 2 * kW + 48 + 48, 3 * kW + 48 + 96 + 24, kRowFirst},
      {"four", 4, true, false, 0, 3, 3 * kW + 96 + 96, 0, 3 * kW + 96 + 96 - 24, kNoRightLimit, kRowFirst},
      {"four", 4, false, false, 0, 4, 0, kPitch, kNoLeftLimit, kW + 48, kRowLast},
      // One across: no limits; one-page mode ignores the pages across.
      {"one", 0, false, false, 0, 2, 0, 2 * kPitch, kNoLeftLimit, kNoRightLimit, 0},
      {"one-page", 4, false, true, 1, 2, 0, 2 * kPitch, kNoLeftLimit, kW + 48, 0},
      {"one-page", 4, false, true, 1, 0, 0, 0, kNoLeftLimit, kW + 48, kRowFirst},
  };
  for (const Case& c : cases) {
    Pages(5, c.across, c.facing, c.first_right);
    if (c.name == std::string("right")) Pages(3, c.across, c.facing, c.first_right);
    record->view_mode = c.view_mode;
    int32_t x = 0, y = 0, left = 0, right = 0;
    const int32_t row_class = ViewPlacePage(c.index, &x, &y, &left, &right, &layout, record);
    SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.index));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(row_class, c.row_class);
  }
}

TEST_F(PagePlacementTest, PlacementFollowsTheScrollPositionAndVisibleArea) {
  Pages(6, 2);
  layout.visible_left = 16;
  layout.visible_top = 26;
  layout.scroll_x = -16;
  layout.scroll_y = 100;
  layout.first_visible_row = 2;  // row 1
  int32_t x = 0, y = 0;
  ViewPlacePage(3, &x, &y, nullptr, nullptr, &layout, record);
  EXPECT_EQ(x, 16 + 16 + kW + 96);
  EXPECT_EQ(y, 26 - 100);
  ViewPlacePage(0, &x, &y, nullptr, nullptr, &layout, record);
  EXPECT_EQ(y, 26 - 100 - kPitch);  // a step backwards
  EXPECT_EQ(ViewContentWidth(&layout, record, 0), 2 * kW + 96);
  EXPECT_EQ(ViewContentWidth(&layout, record, 1), 2 * kW + 96 + 48);
}

TEST_F(PagePlacementTest, PointsFindTheirPage) {
  Client(2000, 2000);
  Pages(4, 2, true);
  const int32_t pw = record->page_width;
  struct Case {
    int x, y;
    int spread, side, flags, ux, uy;
  } cases[] = {
      {100, 200, 0, 0, 0, 75000, 150000},
      {kW + 48 + 59, 100, 0, 1, 0, pw + 59 * 750, 75000},
      // The gap inside a spread: the nearer page, not on it, clamped to its half.
      {kW + 10, 100, 0, 0, kPointOffPage, pw - 1, 75000},
      {kW + 40, 100, 0, 1, kPointOffPage, pw, 75000},
      // Between the rows: the nearer row.
      {100, kH + 30, 0, 0, kPointOffPage, 75000, (kH + 30) * 750},
      {100, kH + 60, 1, 0, kPointOffPage, 75000, -36 * 750},
      {100, kPitch + 10, 1, 0, 0, 75000, 7500},
      // Outside the visible area.
      {100, -5, 0, 0, kPointOutsideView | kPointOffPage, 75000, -3750},
  };
  for (const Case& c : cases) {
    PagePoint p{};
    ViewPageAtPoint(record, &p, GPoint{c.x, c.y});
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(p.spread, c.spread);
    EXPECT_EQ(p.side, c.side);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.x, c.ux);
    EXPECT_EQ(p.y, c.uy);
  }
}

TEST_F(PagePlacementTest, PointsMoveBetweenPagesByTheirPlaces) {
  Pages(4, 2);
  GPoint p{1000, 2000};
  ViewMovePointToPage(record, &p, 0, 1, 0, 0);  // to the page on its right
  EXPECT_EQ(p.x, 1000 - (kW + 96) * 750);
  EXPECT_EQ(p.y, 2000);
  ViewMovePointToSpread(record, &p, 1, 2);  // down a row, back to the left
  EXPECT_EQ(p.x, 1000 - (kW + 96) * 750 + (kW + 96) * 750);
  EXPECT_EQ(p.y, 2000 - kPitch * 750);
  // One across with facing pages: a side change moves by the page width.
  Pages(4, 0, true);
  GPoint q{1000, 2000};
  ViewMovePointToPage(record, &q, 0, 0, 0, 1);
  EXPECT_EQ(q.x, 1000 + record->page_width);
  EXPECT_EQ(q.y, 2000 - kPitch * 750);
  // The empty left side of the first spread stands for its right page.
  Pages(3, 2, true, true);
  GPoint r{1000, 2000};
  ViewMovePointToPage(record, &r, 0, 1, 0, 0);
  EXPECT_EQ(r.y, 2000 - kPitch * 750);
}

TEST_F(PagePlacementTest, VisibilityAndPixelGrid) {
  Pages(4, 0);
  EXPECT_EQ(ViewIsPageVisible(record, 0, 0), 1);
  EXPECT_EQ(ViewIsPageVisible(record, 1, 0), 0);  // starts at 1220, below the 900 rows
  GRect near{0, 0, 72000, 72000}, far{0, 800000, 72000, 843336};
  EXPECT_EQ(ViewIsPageRectVisible(record, &near, 0), 1);
  EXPECT_EQ(ViewIsPageRectVisible(record, &far, 0), 0);
  Pages(4, 2, true);
  GRect right{record->page_width + 1000, 0, record->page_width + 2000, 1000};
  EXPECT_EQ(ViewIsPageRectVisible(record, &right, 0), 1);
  GPoint snapped{};
  ViewSnapPointToPixels(record, &snapped, record->page_width + 1125, 1125);
  EXPECT_EQ(snapped.x, record->page_width + 750);
  EXPECT_EQ(snapped.y, 750);
  ViewSnapPointToPixels(record, &snapped, -1125, -1125);
  EXPECT_EQ(snapped.x, -750);  // toward zero
}

}  // namespace
}  // namespace scrivane::testing
