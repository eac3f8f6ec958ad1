// A fixture for tests of the page view: the document record of the world
// fixture with its redraw queue and handles, a page layout whose scale
// follows the zoom rule (pixels per inch = (device ppi x zoom + 50) / 100,
// units per pixel = 72000 / pixels per inch) and an image window the view
// paints into as the view's paint handler does.
#ifndef WORDPROC_APP_TESTING_PAGE_VIEW_FIXTURE_H_
#define WORDPROC_APP_TESTING_PAGE_VIEW_FIXTURE_H_

#include <memory>
#include <string>

#include "platform/gdi/image_window.h"
#include "wordproc/app/testing/world_fixture.h"

namespace scrivane::testing {

class PageViewTest : public WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The record's page grid: page count, pages across (0, 2, 4), facing,
  // first page right. Without a world the count is set directly.
  void Pages(int count, int across = 0, bool facing = false, bool first_right = false);
  // Zoom and display resolution; recomputes the page size in pixels.
  void Zoom(int zoom, int device_ppi = 96);
  // A client area of width x height pixels (an image window), rulers shown
  // or not; no scroll, the first row at the top.
  void Client(int width, int height, bool rulers = false);
  // Paints what is invalid as the view's paint handler does: rulers, pages,
  // then the queued redraws.
  void Paint();
  // Invalidates the whole client area and paints it.
  void PaintAll();
  // Writes the window's image beside the test's output, named after the test
  // and the suffix.
  void SavePng(const std::string& suffix) const;
  gdi::Colour At(int x, int y) const { return window->image().Pixel(x, y); }

  PageLayout layout{};
  std::unique_ptr<gdi::ImageWindow> window;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_PAGE_VIEW_FIXTURE_H_
