/*
 * Checks the view's input helpers against tables of inputs and expected results, and its scroll
 * requests against a laid-out document. The scroll tests share a fixture that has the page view
 * set the vertical bar and then reads the range back, so a request is worked out against the range
 * the view itself would use. ViewVScrollTarget takes a const layout and only reports where a
 * request leads; ViewVScroll is then called to see the layout really move.
 */
#include "wordproc/app/view_input.h"

#include <gtest/gtest.h>

#include "platform/gdi/image_window.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace scrivane::testing {
namespace {

TEST(ViewKeys, KeyCodesForTheSelectionLayer) {
  // Space (32), Insert (45), A (65) and F1 (112) stand for the keys that yield 0.
  struct Case {
    int key, code;
  } const cases[] = {{13, 68}, {8, 8},   {9, 9},   {16, 16}, {17, 17}, {18, 18}, {27, 27}, {33, 33},
                     {36, 36}, {37, 37}, {40, 40}, {46, 46}, {32, 0},  {45, 0},  {65, 0},  {112, 0}};
  for (const Case& c : cases) EXPECT_EQ(ViewKeyCode(c.key), c.code) << c.key;
}

TEST(ViewKeys, TypedCharactersPassedAsText) {
  struct Case {
    int ch;
    bool ctrl, passed;
  } const cases[] = {{9, true, true},   {9, false, false},  {13, false, false}, {13, true, false},
                     {8, false, false}, {27, false, false}, {'a', false, true}, {0xE9, false, true}};
  for (const Case& c : cases) EXPECT_EQ(ViewCharPassed(c.ch, c.ctrl), c.passed) << c.ch << " ctrl " << c.ctrl;
}

TEST(ViewPalette, RampsAndGreys) {
  uint8_t p[256][3];
  ViewLogicalPalette(nullptr, p);
  // With no document given, the checks start past the 24 document colours. Red's ramp begins at 24
  // in steps of 16, so entry 39 is 15 * 16 = 240; the greys begin at 216 in steps of 8, so entry
  // 247 is 31 * 8 = 248.
  struct Case {
    int index, r, g, b;
  } const cases[] = {{24, 0, 0, 0},     {39, 240, 0, 0},     {41, 0, 16, 0},       {71, 0, 0, 240},
                     {87, 240, 240, 0}, {120, 0, 128, 128},  {151, 128, 240, 128}, {215, 128, 240, 240},
                     {216, 0, 0, 0},    {247, 248, 248, 248}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(p[c.index][0], c.r);
    EXPECT_EQ(p[c.index][1], c.g);
    EXPECT_EQ(p[c.index][2], c.b);
  }
}

class ViewScrollTest : public PageViewTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since the next line writes through record.
    PageViewTest::SetUp();
    record->geometry.last = 1;
  }
  // The vertical bar's range as the page view sets it.
  gdi::ScrollInfo Bar() {
    ViewUpdateScrollBars(&layout, record);
    return window->scroll_info(gdi::ScrollBar::kVertical);
  }
};

TEST_F(ViewScrollTest, RowsCountTheGeometrysExtraPage) {
  struct Case {
    // With geometry.last at 1, 4 pages two across make (4 + 1) / 2, rounded up to 3 rows; with 0
    // across the page count stands alone.
    int pages, across, rows;
  } const cases[] = {{5, 0, 5}, {5, 2, 3}, {4, 2, 3}, {1, 2, 1}, {5, 4, 2}, {7, 4, 2}, {8, 4, 3}};
  for (const Case& c : cases) {
    Pages(c.pages, c.across);
    EXPECT_EQ(ViewScrollRows(record), c.rows) << c.pages << " pages " << c.across << " across";
  }
}

TEST_F(ViewScrollTest, LineStepsAreAQuarterInch) {
  Pages(5);
  layout.scroll_y = -16;
  const gdi::ScrollInfo bar = Bar();
  int32_t page = -1, offset = 0;
  ASSERT_TRUE(ViewVScrollTarget(&layout, record, 1, 0, bar.min, bar.max, &page, &offset));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(offset, -16 + 24);
  // Line up stops an inch above the first page, where the bar's range starts.
  layout.scroll_y = -90;
  ASSERT_TRUE(ViewVScrollTarget(&layout, record, 0, 0, bar.min, bar.max, &page, &offset));
  // A full quarter inch up from -90 would be -114, so the step is cut short at -96.
  EXPECT_EQ(offset, -layout.ppi_y);
  layout.scroll_y = -layout.ppi_y;
  EXPECT_FALSE(ViewVScrollTarget(&layout, record, 0, 0, bar.min, bar.max, &page, &offset));
  layout.scroll_y = -16;
  // A thumb release and an end-of-scroll move nothing.
  EXPECT_FALSE(ViewVScrollTarget(&layout, record, 4, 100, bar.min, bar.max, &page, &offset));
  EXPECT_FALSE(ViewVScrollTarget(&layout, record, 8, 0, bar.min, bar.max, &page, &offset));

  ViewVScroll(&layout, record, 1, 0, bar.min, bar.max);
  EXPECT_EQ(layout.scroll_y, 8);
}

TEST_F(ViewScrollTest, PageDownMovesByTheVisibleHeight) {
  Pages(5);
  layout.scroll_y = 0;
  const gdi::ScrollInfo bar = Bar();
  int32_t page = -1, offset = 0;
  ASSERT_TRUE(ViewVScrollTarget(&layout, record, 3, 0, bar.min, bar.max, &page, &offset));
  // One row is a page and an inch of gap. Joining page and offset into one distance lets the check
  // hold whichever page the target falls on.
  const int32_t pitch = layout.page_height + layout.ppi_y;
  EXPECT_EQ(page * pitch + offset, layout.visible_height);
}

TEST_F(ViewScrollTest, ThumbAtTheEndOfATallDocumentReachesTheLastPage) {
  Pages(60);
  const int32_t pitch = layout.page_height + layout.ppi_y;
  // The bar's range ends at 32767, so the document must be taller than that for thumb positions to
  // need scaling.
  ASSERT_GT(60 * pitch, 32767);
  const gdi::ScrollInfo bar = Bar();
  ASSERT_EQ(bar.max, 32767);
  int32_t page = -1, offset = 0;
  // The furthest position a thumb of this size can reach within the range.
  const int thumb_end = bar.max - bar.page + 1;
  ASSERT_TRUE(ViewVScrollTarget(&layout, record, 5, thumb_end, bar.min, bar.max, &page, &offset));
  // The last page's row fills the bottom of the window.
  EXPECT_GE(page, 58);
  EXPECT_LE(page, 59);
  // The 2 pixels allow for rounding when the thumb position is scaled up.
  EXPECT_GE(page * pitch + offset + layout.visible_height, 59 * pitch + layout.page_height - 2);
  ViewVScroll(&layout, record, 5, thumb_end, bar.min, bar.max);
  EXPECT_GE(layout.first_visible_row, 58);
}

TEST_F(ViewScrollTest, PageAreaIncludesTheClientEdgesButNotTheRulers) {
  Client(800, 600, true);
  struct Case {
    int x, y;
    bool in;
  } const cases[] = {{10, 100, false}, {100, 10, false},  {16, 26, true},
                     {800, 600, true}, {801, 300, false}, {300, 601, false}};
  for (const Case& c : cases) EXPECT_EQ(ViewInPageArea(&layout, c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST(ViewEvents, EventsCarryKindPhaseAndTime) {
  const ViewInputEvent e = ViewMakeEvent(kInputButton, kPhaseUp, kModShift | kModCtrl, 12, -3);
  // Literal numbers pin the values of the kinds, phases and modifier bits.
  EXPECT_EQ(e.kind, 8);
  EXPECT_EQ(e.phase, 2);
  EXPECT_EQ(e.modifiers, 5);
  EXPECT_EQ(e.x, 12);
  EXPECT_EQ(e.y, -3);
  EXPECT_EQ(e.double_click, 0);
  EXPECT_GE(e.seconds, 0);
  // The time is one of day, below 24 * 3600 seconds, and its fraction is in whole milliseconds.
  EXPECT_LT(e.seconds, 86400);
  EXPECT_EQ(e.microseconds % 1000, 0);
}

}  // namespace
}  // namespace scrivane::testing
