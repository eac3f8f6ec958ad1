/*
 * Checks the scroll position, the returned amounts, the moved window image and the scroll bars
 * against pixel values worked out by hand. The tests set up a window size, a page count and a zoom
 * through the fixture, then call the scroll functions on its layout and record. Absolute vertical
 * positions are compared as row times pitch plus offset, because the position is stored in two
 * parts.
 */
#include "wordproc/app/page_scroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace scrivane::testing {
namespace {

// A page of 843336 units at 750 units per pixel gives 1124 whole pixels; the gap of one inch adds
// 96.
constexpr int kPitch = 1124 + 96;  // row pitch at 100 % on 96 ppi

using PageScrollTest = PageViewTest;

// Each case starts from an offset and checks the row slot, the remaining offset and the distance
// really covered. A cut scroll reports less than was asked: from 30 up to the limit of -96 is
// -126, not -500.
TEST_F(PageScrollTest, VerticalScrollingStepsRowsAndStopsAtTheEnds) {
  struct Case {
    const char* name;
    int pages, across, height, offset, dy;
    int want_row, want_offset, want_dy;
  } cases[] = {
      {"more than a pitch steps two rows", 10, 0, 900, 50, 2 * kPitch - 40, 2, 10, 2 * kPitch - 40},
      {"two across steps two slots a row", 10, 2, 900, 50, 2 * kPitch - 40, 4, 10, 2 * kPitch - 40},
      {"back above the first row stops an inch up", 10, 0, 900, 30, -500, 0, -96, -126},
      {"past the end stops with the last row in view", 3, 0, 900, 0, 100000, 2, 3 * kPitch - 900 - 2 * kPitch,
       3 * kPitch - 900},
      {"a short document does not scroll down", 1, 0, 2000, 0, 500, 0, 0, 0},
      {"a short document scrolls up to its bottom", 1, 0, 2000, 0, -5000, 0, kPitch - 96 - 2000,
       kPitch - 96 - 2000},
  };
  for (const Case& c : cases) {
    Client(1200, c.height);
    Pages(c.pages, c.across);
    layout.scroll_y = c.offset;
    int32_t dx = 0, dy = c.dy;
    ViewScrollBy(&dx, &dy, kScrollPositionOnly, &layout, record);
    EXPECT_EQ(layout.first_visible_row, c.want_row) << c.name;
    EXPECT_EQ(layout.scroll_y, c.want_offset) << c.name;
    EXPECT_EQ(dy, c.want_dy) << c.name;
  }
  // Asking: a document taller than the window can scroll.
  Client(1200, 900);
  // Ten rows are far taller than 900 pixels. dy starts at 0 because asking writes it only for a
  // yes, and the row must stay where it was.
  Pages(10);
  int32_t dx = 0, dy = 0;
  ViewScrollBy(&dx, &dy, kScrollAsk, &layout, record);
  EXPECT_EQ(dy, 1);
  EXPECT_EQ(layout.first_visible_row, 0);
}

// Two 793 pixel pages and a 96 pixel gap make a row of 1682, wider than the 600 pixel window, so
// both limits include 48 pixels of space.
TEST_F(PageScrollTest, HorizontalScrollingKeepsHalfAnInchBesideTheRow) {
  Client(600, 900);
  Pages(2, 2);
  int32_t dx = -1000, dy = 0;
  ViewScrollBy(&dx, &dy, kScrollPositionOnly, &layout, record);
  EXPECT_EQ(layout.scroll_x, -48);
  dx = 5000;
  ViewScrollBy(&dx, &dy, kScrollPositionOnly, &layout, record);
  EXPECT_EQ(layout.scroll_x, 2 * 793 + 96 + 48 - 600);
  // Measured from the left limit reached before: 1130 - (-48) = 1178.
  EXPECT_EQ(dx, 2 * 793 + 96 + 48 - 600 + 48);
}

// Compares each pixel after a scroll with a full repaint, which covers both the moved content and
// the newly exposed strips.
TEST_F(PageScrollTest, ScrollingTheWindowMovesItsContentToTheRepaintedImage) {
  Client(900, 700);
  Pages(4, 2);
  layout.scroll_x = layout.scroll_y = -20;
  PaintAll();
  // Both amounts are smaller than the window and within the limits, so the content is moved
  // instead of invalidated, and neither amount is cut.
  int32_t dx = 37, dy = 211;
  ViewScrollBy(&dx, &dy, kScrollWindow, &layout, record);
  ASSERT_EQ(dx, 37);
  ASSERT_EQ(dy, 211);
  std::vector<gdi::Colour> moved;
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 900; ++x) moved.push_back(At(x, y));
  PaintAll();
  std::vector<gdi::Colour> repainted;
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 900; ++x) repainted.push_back(At(x, y));
  EXPECT_EQ(moved, repainted);
}

// The steps build on each other: each scroll starts from the position the previous one left.
TEST_F(PageScrollTest, ScrollingToARectangleMovesOnlyWhenNeeded) {
  Client(600, 900);
  Pages(5);
  // A visible rectangle: no scroll, and a test says so.
  EXPECT_EQ(ViewScrollToRect(&layout, record, 0, 0, 75000, 75000, 150000, 150000, kScrollRectBoth, 0, 1), 0);
  // The answer is 1 although nothing moves; only a test call tells whether a scroll is needed.
  EXPECT_EQ(ViewScrollToRect(&layout, record, 0, 0, 75000, 75000, 150000, 150000, kScrollRectBoth, 0, 0), 1);
  EXPECT_EQ(layout.scroll_x, 0);
  EXPECT_EQ(layout.scroll_y, 0);
  // Ten pixels past the right edge scroll by 72.
  const int32_t x = (599 + 10) * 750;
  EXPECT_EQ(ViewScrollToRect(&layout, record, 0, 0, x, 75000, x, 75000, kScrollRectBoth, 0, 1), 1);
  ViewScrollToRect(&layout, record, 0, 0, x, 75000, x, 75000, kScrollRectBoth, 0, 0);
  EXPECT_EQ(layout.scroll_x, 72);
  // A rectangle three pages down: its bottom to the window's bottom.
  const int32_t top = 2 * (843336 + 72000) + 300000;
  ViewScrollToRect(&layout, record, 0, 0, 0, top, 1000, top + 75000, kScrollRectBoth, 0, 0);
  // The bottom lies 375000 / 750 = 500 pixels into the third row and lands on the window's last
  // pixel row, 899.
  EXPECT_EQ(layout.first_visible_row * kPitch + layout.scroll_y, 2 * kPitch + 500 - 899);
  // Vertical mode brings the top to the top; centring splits the free height.
  ViewScrollToRect(&layout, record, 1, 0, 0, 75000, 1000, 150000, kScrollRectVertical, 0, 0);
  EXPECT_EQ(layout.first_visible_row, 1);
  // The top is 75000 units into the page, and 75000 / 750 = 100.
  EXPECT_EQ(layout.scroll_y, 100);
  GRect r{0, 375000, 1000, 450000};
  // The rectangle covers pixel rows 500 to 600, both included, so 101 rows; the free height is 799
  // and half of it is 399.
  ViewScrollToPageRect(record, 3, &r);
  // Its bottom to the window's bottom, then up by half of the free height.
  EXPECT_EQ(layout.first_visible_row * kPitch + layout.scroll_y, 3 * kPitch + 600 - 899 + (900 - 101) / 2);
}

// Uses a document taller than a bar's range to show that only the bar is scaled, while row and
// offset keep exact pixels.
TEST_F(PageScrollTest, ScrollBarsScaleTallDocumentsAndPositionsStayExact) {
  Zoom(200);
  record->page_height = 11 * 72000;
  Zoom(200);
  Client(1200, 900);
  Pages(40);
  const int pitch = layout.page_height + layout.ppi_y;
  // At 200 % a pixel is 375 units, so 792000 units give 2112 pixels and the inch of gap gives 192.
  ASSERT_EQ(pitch, 2112 + 192);
  const double total = 40.0 * pitch + 192;
  ViewUpdateScrollBars(&layout, record);
  gdi::ScrollInfo v = window->scroll_info(gdi::ScrollBar::kVertical);
  EXPECT_EQ(v.max, kScrollBarRange);
  EXPECT_EQ(v.page, static_cast<int>(900 * kScrollBarRange / total));
  // At the document's top the bar is not at 0: the 192 pixels of space above the first page come
  // before it.
  EXPECT_EQ(v.pos, static_cast<int>(192 * kScrollBarRange / total));
  // 46087 pixels, more than the bar's whole range, must still split exactly into row 20 and offset
  // 7.
  int32_t dx = 0, dy = 20 * pitch + 7;
  ViewScrollBy(&dx, &dy, kScrollPositionOnly, &layout, record);
  EXPECT_EQ(layout.first_visible_row, 20);
  EXPECT_EQ(layout.scroll_y, 7);
  EXPECT_EQ(dy, 20 * pitch + 7);
  ViewUpdateScrollBars(&layout, record);
  v = window->scroll_info(gdi::ScrollBar::kVertical);
  EXPECT_EQ(v.pos, static_cast<int>((20.0 * pitch + 7 + 192) * kScrollBarRange / total));
  // A short document: the bar's page is its rows less one gap.
  Zoom(100);
  Client(1200, 2000);
  Pages(1);
  ViewUpdateScrollBars(&layout, record);
  v = window->scroll_info(gdi::ScrollBar::kVertical);
  EXPECT_EQ(v.max, 2000);
  EXPECT_EQ(v.page, layout.page_height);
  const gdi::ScrollInfo h = window->scroll_info(gdi::ScrollBar::kHorizontal);
  EXPECT_EQ(h.max, 1200);
  // The row fits the window, so the bar's page is the bare page width without side space.
  EXPECT_EQ(h.page, layout.page_width);
}

}  // namespace
}  // namespace scrivane::testing
