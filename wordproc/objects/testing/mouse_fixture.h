// A fixture for the selection layer's mouse, keys, tools and order
// commands: the drawing tools' shapes on the page view of a real world
// (with its body text frames), the program's commands, the object and tool
// commands, and scripted mouse events with fixed times. The core is started
// for each test, as the other tests of this folder do.
#ifndef WORDPROC_OBJECTS_TESTING_MOUSE_FIXTURE_H_
#define WORDPROC_OBJECTS_TESTING_MOUSE_FIXTURE_H_

#include <vector>

#include "platform/plugins/drawing_tools/testing/shape_fixture.h"

namespace scrivane::testing {

class MouseTest : public drawing_tools::testing::ShapeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds pages so that the world has `count`.
  void PageCount(int count);
  // Events at a time of day (seconds, microseconds); the clock starts at
  // noon and each event moves it on by `step` microseconds.
  ViewInputEvent Event(int32_t kind, int16_t phase, uint16_t modifiers, bool double_click = false);
  PagePoint At(int32_t x, int32_t y, int32_t page = 0) const;
  void Press(int32_t x, int32_t y, uint16_t modifiers = 0, int32_t page = 0, bool double_click = false);
  void Move(int32_t x, int32_t y, uint16_t modifiers = 0, int32_t page = 0);
  void Release(int32_t x, int32_t y, uint16_t modifiers = 0, int32_t page = 0);
  void Tick();
  // Press, three steps to the end, release.
  void DragFromTo(GPoint from, GPoint to, uint16_t modifiers = 0, int32_t page = 0, int32_t to_page = -1);
  // A rectangle placed on a page, front of the list.
  Object* Rect(const GRect& r, int32_t page = 0);
  GRect Position(const Object* o) const;
  // The objects of a page, front first.
  std::vector<Object*> On(int32_t page) const;
  int32_t Run(const char* command, intptr_t argument = 0);

  int32_t seconds = 12 * 3600;
  int32_t micros = 0;
  int32_t step = 50000;
  int32_t units = 0;  // units per pixel
};

}  // namespace scrivane::testing

#endif  // WORDPROC_OBJECTS_TESTING_MOUSE_FIXTURE_H_
