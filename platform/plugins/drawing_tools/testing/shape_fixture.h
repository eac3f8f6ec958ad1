// A page view with the drawing tools registered: the program's host and
// view services, its commands (so that "DataChange" and "Undo" are the real
// ones), a one-page world and helpers that make shapes on its first page.
#ifndef PLATFORM_PLUGINS_DRAWING_TOOLS_TESTING_SHAPE_FIXTURE_H_
#define PLATFORM_PLUGINS_DRAWING_TOOLS_TESTING_SHAPE_FIXTURE_H_

#include <string>
#include <vector>

#include "platform/plugins/drawing_tools/shape.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace drawing_tools::testing {

class ShapeTest : public scrivane::testing::PageViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new shape of that type on page 0, not yet placed.
  Object* Add(uint32_t type);
  // A new shape placed by message 8 with 2 (a rectangle, or for lines and
  // curves the end points).
  Object* Add(uint32_t type, const GRect& r);
  // Changes one slot through AttributeChange.
  void Set(Object* o, int32_t slot, int32_t value);
  // Writes a slot's value without asking anybody, as a loaded file may.
  static void Poke(Object* o, int32_t slot, int32_t value);
  static int32_t Get(const Object* o, int32_t slot);
  // The window pixel of a page point, by the unit-to-pixel rule.
  int PixelX(int32_t x) const;
  int PixelY(int32_t y) const;
  // Prints the world's page objects to stem.pdf at 600 dots per inch, then
  // rasterises its first page at the screen's 96 into rgb; false, with the
  // failing step reported, when a step fails.
  bool PrintedPage(const std::string& stem, int* width, int* height, std::vector<unsigned char>* rgb);

  DocWorld* world = nullptr;
  std::vector<Object*> shapes;

 private:
  intptr_t previous_host_ = 0;
  intptr_t previous_view_ = 0;
};

}  // namespace drawing_tools::testing

#endif  // PLATFORM_PLUGINS_DRAWING_TOOLS_TESTING_SHAPE_FIXTURE_H_
