/*
 * Feeds scripted mouse input to SelectionMouseEvent in a world with the object and tool commands
 * registered. Press, Move, Release and Tick each build a page point and an event, then pass both
 * on. Event() takes the time from a clock kept in the fixture, so timing depends on the number of
 * events sent and not on the machine. Position and On read back the result.
 */
#include "wordproc/objects/testing/mouse_fixture.h"

#include <gtest/gtest.h>

#include "core/array.h"
#include "core/commands.h"
#include "core/core_startup.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/tool_commands.h"

namespace scrivane::testing {

void MouseTest::SetUp() {
  ASSERT_EQ(kro::CoreStartup(), 0);
  ShapeTest::SetUp();
  ASSERT_EQ(ObjectCommandsRegister(), 0);
  ASSERT_EQ(ToolCommandsRegister(), 0);
  // The commands are registered by now; the mouse state is reset so that a test starts with no
  // press or drag in progress.
  SelectionMouseReset(world);
  units = layout.units_per_pixel_x;
}

void MouseTest::TearDown() {
  // The world may be null when SetUp failed early. The tool object and the selection are released
  // while their commands and types are still there, and the remaining steps undo SetUp in reverse.
  if (world) {
    ToolSelect(world, nullptr, 0);
    SelectionClearExcept(world, nullptr);
  }
  ToolCommandsUnregister();
  ObjectCommandsUnregister();
  ShapeTest::TearDown();
  kro::CoreShutdown();
}

// The page array has one entry more than there are pages, hence the subtraction. With one page and
// a count of 3, two pages are appended. Existing pages are never removed.
void MouseTest::PageCount(int count) {
  while (KROArrayCount(world->pages) - 1 < count) ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  Pages(count);
}

// Stamps the event with the current time, then advances the clock for the next one. With step
// 50000, an event at 950000 microseconds is followed by one at 0 in the next second. Set step
// before a call to change the gap after that event.
ViewInputEvent MouseTest::Event(int32_t kind, int16_t phase, uint16_t modifiers, bool double_click) {
  ViewInputEvent e{};
  e.kind = kind;
  e.phase = phase;
  e.modifiers = modifiers;
  e.seconds = seconds;
  e.microseconds = micros;
  e.double_click = double_click ? 1 : 0;
  micros += step;
  // A loop, since step may exceed a second: 2500000 from zero carries two seconds and leaves
  // 500000. Seconds wrap to 0 after 86399.
  while (micros >= 1000000) {
    micros -= 1000000;
    seconds = (seconds + 1) % 86400;
  }
  return e;
}

PagePoint MouseTest::At(int32_t x, int32_t y, int32_t page) const {
  PagePoint p{};
  p.x = x;
  p.y = y;
  p.page = page;
  return p;
}

void MouseTest::Press(int32_t x, int32_t y, uint16_t modifiers, int32_t page, bool double_click) {
  PagePoint p = At(x, y, page);
  ViewInputEvent e = Event(kInputButton, kPhaseDown, modifiers, double_click);
  SelectionMouseEvent(world, &p, &e);
}

void MouseTest::Move(int32_t x, int32_t y, uint16_t modifiers, int32_t page) {
  PagePoint p = At(x, y, page);
  ViewInputEvent e = Event(kInputMove, kPhaseNone, modifiers);
  SelectionMouseEvent(world, &p, &e);
}

void MouseTest::Release(int32_t x, int32_t y, uint16_t modifiers, int32_t page) {
  PagePoint p = At(x, y, page);
  ViewInputEvent e = Event(kInputButton, kPhaseUp, modifiers);
  SelectionMouseEvent(world, &p, &e);
}

// Repeats the last known position and page, so only time passes for the selection code.
void MouseTest::Tick() {
  PagePoint p = At(world->mouse.last.x, world->mouse.last.y, world->mouse.page);
  ViewInputEvent e = Event(kInputTick, kPhaseNone, 0);
  SelectionMouseEvent(world, &p, &e);
}

void MouseTest::DragFromTo(GPoint from, GPoint to, uint16_t modifiers, int32_t page, int32_t to_page) {
  // A negative target page means the drag stays on its starting page.
  if (to_page < 0) to_page = page;
  Press(from.x, from.y, modifiers, page);
  // Multiplying before dividing makes the third step land exactly on the end point: from 0 to 100
  // the steps are 33, 66 and 100. Only that last step and the release use the target page.
  for (int i = 1; i <= 3; ++i)
    Move(from.x + (to.x - from.x) * i / 3, from.y + (to.y - from.y) * i / 3, modifiers,
         i == 3 ? to_page : page);
  Release(to.x, to.y, modifiers, to_page);
}

Object* MouseTest::Rect(const GRect& r, int32_t page) {
  Object* o = Add(drawing_tools::kRectangle, r);
  // For another page the rectangle is unlinked, renumbered and put right after that list's head,
  // which is the front. The page must already exist, so call PageCount first.
  if (o && page != 0) {
    SListRemove(o);
    o->page = static_cast<uint16_t>(page);
    SListAddAfter(o, &world->pages[page]->objects);
  }
  return o;
}

// Computed from the slots, with right and bottom as left plus width and top plus height.
GRect MouseTest::Position(const Object* o) const {
  const int32_t left = Get(o, kSlotFromLeft), top = Get(o, kSlotFromTop);
  return GRect{left, top, left + Get(o, kSlotWidth), top + Get(o, kSlotHeight)};
}

std::vector<Object*> MouseTest::On(int32_t page) const {
  std::vector<Object*> out;
  // A page number outside the document gives an empty result; the extra array entry is not counted
  // as a page.
  if (page < 0 || page >= KROArrayCount(world->pages) - 1) return out;
  for (SListNode* n = SListFirst(&world->pages[page]->objects); n; n = SListNext(n))
    out.push_back(reinterpret_cast<Object*>(n));
  return out;
}

int32_t MouseTest::Run(const char* command, intptr_t argument) {
  return CommandExecuteByName(world, command, argument);
}

}  // namespace scrivane::testing
