/*
 * Joins the world fixture's record to a page layout and an image window, so that page drawing can
 * be checked by its pixels. SetUp links the layout to the record and then applies a default zoom,
 * client size and page count, which a test may change by calling the same methods again. Painting
 * runs through the callback that Client installs: it sets the layout's paint_dc, draws, and clears
 * it again.
 */
#include "wordproc/app/testing/page_view_fixture.h"

#include <gtest/gtest.h>

#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/unit_conversion.h"

namespace scrivane::testing {

void PageViewTest::SetUp() {
  WorldTest::SetUp();
  ASSERT_EQ(DocRecordListsInit(record), 0);
  record->page_width = record->host.page_width = 595440;
  record->page_height = 843336;
  // The link comes before Zoom, because Zoom passes only the record to ViewUpdatePageSize.
  record->host.layout = &layout;
  layout.units_per_inch = kPageLayoutUnitsPerInch;
  Zoom(100);
  Client(1200, 900);
  Pages(1);
}

void PageViewTest::TearDown() {
  DocRecordListsFree(record);
  // Cleared before the window is destroyed, so the layout is not left pointing at freed memory.
  layout.view = nullptr;
  window.reset();
  WorldTest::TearDown();
}

void PageViewTest::Pages(int count, int across, bool facing, bool first_right) {
  record->page_count = static_cast<uint16_t>(count);
  record->pages_across = static_cast<int16_t>(across);
  record->facing_pages = facing ? 1 : 0;
  record->first_page_right = first_right ? 1 : 0;
}

void PageViewTest::Zoom(int zoom, int device_ppi) {
  layout.zoom = zoom;
  layout.device_ppi_x = layout.device_ppi_y = device_ppi;
  // Adding 50 rounds to the nearest pixel: 96 at zoom 75 gives 7250 / 100 = 72, and so 1000 units
  // per pixel. The result must not be zero, as the next line divides by it.
  layout.ppi_x = layout.ppi_y = (device_ppi * zoom + 50) / 100;
  layout.units_per_pixel_x = layout.units_per_pixel_y = kPageLayoutUnitsPerInch / layout.ppi_x;
  ViewUpdatePageSize(record);
}

void PageViewTest::Client(int width, int height, bool rulers) {
  window = gdi::ImageWindow::Create(width, height);
  ASSERT_NE(window, nullptr);
  window->set_paint([this](gdi::Dc& dc, const gdi::Rect& update) {
    layout.paint_dc = &dc;
    if (layout.ruler_width || layout.ruler_height) {
      ViewDrawRulers(record, &layout, update.left, update.top, update.right, update.bottom);
      // The ruler strips are drawn first and then cut out of the clip region, so the pages cannot
      // paint over them.
      dc.ExcludeClipRect({0, 0, layout.ruler_width, layout.client_height});
      dc.ExcludeClipRect({0, 0, layout.client_width, layout.ruler_height});
    }
    ViewDrawPages(record, &layout, update.left, update.top, update.right, update.bottom, 0, 0, -1, -1);
    // Queued redraws come after the pages, which would otherwise cover them.
    ViewDrawPending(record, &layout, 0);
    layout.offscreen_paint = 0;
    layout.paint_dc = nullptr;
  });
  layout.view = window.get();
  record->vertical_ruler = record->horizontal_ruler = rulers ? 1 : 0;
  layout.ruler_width = rulers ? 16 : 0;
  layout.ruler_height = rulers ? 26 : 0;
  layout.client_width = width;
  layout.client_height = height;
  layout.visible_left = layout.ruler_width;
  layout.visible_top = layout.ruler_height;
  // With rulers, a 1200 by 900 client leaves 1184 by 874 from (16, 26). The right and bottom edges
  // below are the last pixels inside, 1199 and 899.
  layout.visible_width = width - layout.visible_left;
  layout.visible_height = height - layout.visible_top;
  layout.visible_right = width - 1;
  layout.visible_bottom = height - 1;
  layout.scroll_x = layout.scroll_y = 0;
  layout.first_visible_row = 0;
}

void PageViewTest::Paint() { window->UpdateNow(); }

void PageViewTest::PaintAll() {
  window->Invalidate(nullptr);
  Paint();
}

void PageViewTest::SavePng(const std::string& suffix) const {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The name is relative, so the image lands in the working directory as suite.test plus the
  // suffix.
  window->image().WritePng(std::string(info->test_suite_name()) + "." + info->name() + suffix + ".png");
}

}  // namespace scrivane::testing
