/*
 * Runs the view-mode and Zoom Custom commands on the fixture's record and layout and checks the
 * zoom, scroll, ruler and preference fields they leave. The fixture attaches an AppRecord and
 * installs a shell callback that only counts view updates, so a count of 0 shows that a command
 * returned early. The installed callbacks are global, so they are removed again before a test
 * ends.
 */
#include "wordproc/app/commands/view_layout.h"

#include <gtest/gtest.h>

#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace scrivane::testing {
namespace {

class ViewLayoutTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    record->app = &app;
    updates = 0;
    // A local struct is enough, because ViewSetShellCalls copies it.
    ViewShellCalls calls;
    calls.update_views = [](DocRecord*, void*, int32_t) { ++updates; };
    ViewSetShellCalls(&calls);
  }
  void TearDown() override {
    ViewSetShellCalls(nullptr);
    // The record must not go on pointing at app, which is a member of this fixture and goes with
    // it.
    record->app = nullptr;
    PageViewTest::TearDown();
  }
  AppRecord app{};
  // Static because the callback is a plain function pointer, so its lambda cannot capture the
  // fixture.
  static inline int updates = 0;
};

TEST_F(ViewLayoutTest, ZoomInAndOutStepByTenWithinTheLimits) {
  struct Case {
    int32_t from;
    int32_t code;
    int32_t to;
    int updates;  // 0: nothing happened
  } cases[] = {
      {195, kModeZoomIn, 200, 1}, {200, kModeZoomIn, 200, 0}, {100, kModeZoomIn, 110, 1},
      {30, kModeZoomOut, 25, 1},  {26, kModeZoomOut, 25, 1},  {25, kModeZoomOut, 25, 0},
  };
  for (const Case& c : cases) {
    Zoom(c.from);
    // Cleared after the starting zoom is set, so that only the command's own update counts.
    updates = 0;
    EXPECT_EQ(ViewModeCommand(record, c.code), 0);
    SCOPED_TRACE(c.from);
    EXPECT_EQ(layout.zoom, c.to);
    EXPECT_EQ(updates, c.updates);
    EXPECT_EQ(layout.ppi_x, (96 * c.to + 50) / 100);
    EXPECT_EQ(layout.units_per_pixel_x, 72000 / layout.ppi_x);
    // At a limit the command returns before it writes the setting, so the record and the
    // preferences are checked only after a real step.
    if (c.updates) {
      EXPECT_EQ(record->zoom, c.to);
      EXPECT_EQ(app.prefs.zoom, c.to);
    }
  }
}

TEST_F(ViewLayoutTest, FitModesComputeTheZoomAndClampIt) {
  // The page is 793 by 1124 pixels at 96 ppi, and the margin adds 24 each way. In the last case
  // the width alone would allow 1200 x 100 / 817 = 146.
  struct Case {
    int width, height;
    int32_t code;
    int32_t zoom;
  } cases[] = {
      {600, 900, kModeFitWidth, 73},    // 600 x 100 / (793 + 24)
      {100, 900, kModeFitWidth, 25},    // 12 clamped
      {3000, 900, kModeFitWidth, 200},  // 367 clamped
      {1200, 600, kModeFitPage, 52},    // the height decides: 600 x 100 / (1124 + 24)
  };
  for (const Case& c : cases) {
    Client(c.width, c.height);
    Zoom(100);
    EXPECT_EQ(ViewModeCommand(record, c.code), 0);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(layout.zoom, c.zoom);
    EXPECT_EQ(record->zoom, c.code == kModeFitWidth ? kZoomFitWidth : kZoomFitPage);  // the mode is kept
  }
  // A page narrower than the window is centred.
  Client(1200, 900);
  ViewModeCommand(record, kModeFitPage);
  EXPECT_EQ(layout.scroll_x, -((layout.visible_width - layout.page_width) / 2));
}

TEST_F(ViewLayoutTest, PagesAcrossAlignTheFirstPageAndEndAFitMode) {
  // Twelve pages keep the aligned rows away from the end (4 + 2 and 4 + 4 are below 12), so the
  // fill loop in ViewRefresh does not move them again.
  Pages(12);
  layout.first_visible_row = 5;
  ViewModeCommand(record, kModeFitWidth);
  ASSERT_EQ(record->zoom, kZoomFitWidth);
  EXPECT_EQ(ViewModeCommand(record, kModeTwoAcross), 0);
  EXPECT_EQ(layout.first_visible_row, 4);  // pages 4 and 5
  EXPECT_EQ(record->pages_across, 2);
  EXPECT_EQ(app.prefs.pages_across, 2);
  EXPECT_EQ(record->zoom, layout.zoom);  // a percentage again
  // The same mode again does nothing.
  layout.first_visible_row = 5;
  updates = 0;
  EXPECT_EQ(ViewModeCommand(record, kModeTwoAcross), 0);
  EXPECT_EQ(layout.first_visible_row, 5);
  EXPECT_EQ(updates, 0);
  layout.first_visible_row = 7;
  ViewModeCommand(record, kModeFourAcross);
  EXPECT_EQ(layout.first_visible_row, 4);  // pages 4 to 7
  EXPECT_EQ(record->flag_byte & 2, 0);
  // One page across is stored as 0, not 1, and is the one mode that sets the flag bit.
  ViewModeCommand(record, kModeOneAcross);
  EXPECT_EQ(record->pages_across, 0);
  EXPECT_EQ(record->flag_byte & 2, 2);
}

TEST_F(ViewLayoutTest, ZoomingOutNearTheEndPullsEarlierRowsIntoView) {
  Pages(6);
  layout.first_visible_row = 5;  // the last page at the top
  layout.scroll_y = 30;
  Zoom(50);
  ViewModeCommand(record, kModeZoomOut);
  // Rows of 40 % pages are 337 + 38 pixels: the last page alone would leave
  // most of the window empty, so the row before it comes into view.
  EXPECT_EQ(layout.zoom, 40);
  EXPECT_EQ(layout.first_visible_row, 4);
  EXPECT_EQ(layout.scroll_y, 0);
  // Away from the end nothing moves.
  layout.first_visible_row = 2;
  layout.scroll_y = 30;
  // 2 + 1 is below the 6 pages, so the fill loop leaves the row alone. Going from 40 to 30 % takes
  // ppi_y from 38 to 29, and the scaled offset 22.9 is cut to 22.
  ViewModeCommand(record, kModeZoomOut);
  EXPECT_EQ(layout.first_visible_row, 2);
  EXPECT_EQ(layout.scroll_y, 22);  // scaled with the zoom (30 x 29 / 38)
}

TEST_F(ViewLayoutTest, AnUnknownCodeChangesNothing) {
  Zoom(120);
  // These lie just outside the valid codes: 84 is the gap between zoom 100 and zoom in, 90 follows
  // the rulers, and 135 and 139 enclose the pages-across codes.
  for (int32_t code : {0, 84, 90, 135, 139, -1}) {
    EXPECT_EQ(ViewModeCommand(record, code), kErrUnknownViewMode) << code;
    EXPECT_EQ(layout.zoom, 120);
  }
  EXPECT_EQ(updates, 0);
}

TEST_F(ViewLayoutTest, RulersComeBackAsLastChosen) {
  struct Case {
    uint8_t last_h, last_v;  // the last choice kept by the application
    uint8_t h, v;            // shown after off and on
  } cases[] = {{0, 0, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}};
  for (const Case& c : cases) {
    // A ruler has to be showing at the start, so that the first command hides and the second
    // restores.
    Client(1200, 900, true);
    app.last_horizontal_ruler = c.last_h;
    app.last_vertical_ruler = c.last_v;
    ViewModeCommand(record, kModeRulers);
    EXPECT_EQ(record->horizontal_ruler + record->vertical_ruler, 0);
    EXPECT_EQ(layout.visible_top, 0);
    EXPECT_EQ(app.prefs.horizontal_ruler, 0);
    ViewModeCommand(record, kModeRulers);
    SCOPED_TRACE(c.last_h * 10 + c.last_v);
    EXPECT_EQ(record->horizontal_ruler, c.h);
    EXPECT_EQ(record->vertical_ruler, c.v);
    EXPECT_EQ(layout.visible_top, c.h ? 26 : 0);
    EXPECT_EQ(layout.visible_left, c.v ? 16 : 0);
    // With no earlier choice the toggle records 1 and 1 in the application, so the sum is 2; an
    // earlier choice stays as it was.
    EXPECT_EQ(app.last_horizontal_ruler + app.last_vertical_ruler, c.h + c.v);
  }
}

TEST_F(ViewLayoutTest, ZoomCustomOpensOneWindowAndHoldsTheFocusFlag) {
  // The dialog callback is a plain function pointer too, so what it receives is passed out through
  // statics.
  static int made = 0;
  static char text[16];
  static int32_t pages = -1;
  ViewDialogCalls dialogs;
  dialogs.zoom_custom = [](AppRecord*, DocRecord*, PageLayout*, int32_t p, const char* zoom) -> void* {
    ++made;
    pages = p;
    std::snprintf(text, sizeof text, "%s", zoom);
    // Any non-null pointer can stand for the window, since the command only stores it and compares
    // it with null.
    return &made;
  };
  ViewSetDialogCalls(&dialogs);
  Zoom(75);
  record->pages_across = 4;
  layout.focus = 1;
  ViewZoomCustom(&app, record, &layout);
  EXPECT_EQ(made, 1);
  EXPECT_STREQ(text, "75%");
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(layout.focus, 0);
  ViewZoomCustom(&app, record, &layout);  // one is open: nothing
  EXPECT_EQ(made, 1);
  ZoomCustomClosed(&app);
  EXPECT_EQ(layout.focus, 1);
  EXPECT_EQ(app.zoom_dialog, nullptr);
  // Without a dialog the window closes at once and the flag comes back.
  ViewSetDialogCalls(nullptr);
  ViewZoomCustom(&app, record, &layout);
  EXPECT_EQ(app.zoom_dialog, nullptr);
  EXPECT_EQ(layout.focus, 1);
}

}  // namespace
}  // namespace scrivane::testing
