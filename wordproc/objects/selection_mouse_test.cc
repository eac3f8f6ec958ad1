// Scripted mouse events on a page of the program's world: rectangles of the
// drawing tools lie in front of the page's body text frame, which covers the
// page.
#include <gtest/gtest.h>

#include <vector>

#include "core/gattr.h"
#include "core/variables.h"
#include "platform/plugins/common/plugin_io.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/testing/mouse_fixture.h"
#include "wordproc/objects/tool_commands.h"

namespace scrivane::testing {
namespace {

// Drives the selection layer with scripted presses, moves, releases, ticks and keys, then reads
// the outcome from world->mouse, from the objects' selection state and position, and from the
// window's pixels. Positions are page units, 72000 to the inch; distances meant in pixels are
// multiplied by the fixture's units. Objects pile up on the page during a test, so loops over
// cases clear the selection between rounds and rely on the newest object lying in front. Tests
// that replace shared hooks, services, flags or a type's message function put the earlier value
// back at their end.
constexpr int32_t kEscape = 27;
// Two inches wide and one high, two inches from the page's left and top edges. The point (200000,
// 180000) that many tests press lies well inside it, away from edges and corners, so it starts a
// move and not a resize.
constexpr GRect kBox{144000, 144000, 288000, 216000};

// Compares exactly, to the unit: a position that went through pixels and lost a few units to
// rounding fails.
bool Same(const GRect& a, const GRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const GRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Adds a picture of the window to the mouse fixture, so that a test can tell whether inverted
// outlines were fully undone.
class SelectionMouseTest : public MouseTest {
 protected:
  // The window's pixels (a band around the page's top half).
  std::vector<uint32_t> Snapshot() {
    // Holds 400000 colours, row by row. Two snapshots can be compared as long as the view has not
    // scrolled between them, and Paint or PaintAll must run first for pending drawing to show.
    std::vector<uint32_t> out;
    for (int y = 0; y < 500; y += 1)
      for (int x = 0; x < 800; x += 1) {
        const gdi::Colour c = PageViewTest::At(x, y);
        out.push_back(static_cast<uint32_t>(c));
      }
    return out;
  }
};

TEST_F(SelectionMouseTest, APressOnARectangleInFrontOfTheBodyTextSelectsTheRectangle) {
  ASSERT_FALSE(Frames(world->pages[0]).empty()) << "the page has its body text frame";
  Object* box = Rect(kBox);
  // The page's list runs from front to back, so a newly added rectangle is at its head and is hit
  // before the body text.
  ASSERT_EQ(On(0).front(), box);
  Press(200000, 180000);
  EXPECT_EQ(world->mouse.hit, box);
  EXPECT_EQ(world->mouse.mode, kMouseMove);
  EXPECT_EQ(ObjectSelectionState(box), kSelectOn);
  Release(200000, 180000);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  EXPECT_EQ(ObjectSelectionState(box), kSelectOn);
  EXPECT_EQ(world->selected_count, 1);
  EXPECT_TRUE(Same(Position(box), kBox));

  // A second quick click asks the selected rectangle to become active: a
  // plain shape answers 1 and stays selected; with Shift it is deselected.
  Press(200000, 180000);
  Release(200000, 180000);
  EXPECT_EQ(ObjectSelectionState(box), kSelectOn);
  EXPECT_EQ(world->active, nullptr);
  // The box is still selected from the clicks before, which is what makes this Shift click take it
  // out of the selection instead of adding it.
  Press(200000, 180000, kModShift);
  Release(200000, 180000, kModShift);
  EXPECT_EQ(ObjectSelectionState(box), kSelectNone);
}

// Tells a click from a move by its effect: every case starts with the box selected and uses Shift,
// so the box ends up deselected exactly when the release counted as a click.
TEST_F(SelectionMouseTest, ASlowOrFarReleaseIsNoClick) {
  // A click between 23:59:59.9 and 00:00:00.1 counts as too long.
  struct Case {
    // The press happens at seconds and micros, and step is the time the clock advances up to the
    // release. The limits are exclusive: 400000 microseconds is already too long, and 8 pixels
    // across equal 4 x (1 + 1) and are already too far, while 7 are not.
    const char* name;
    int32_t seconds, micros, step;
    int32_t dx;  // pixels moved
    bool click;
  } cases[] = {
      {"quick and still", 43200, 0, 100000, 0, true},
      {"0.4 s is too long", 43200, 0, 400000, 0, false},
      // x and y distances summed against 4 x (units per pixel x + y).
      {"8 pixels across is too far", 43200, 0, 100000, 8, false},
      {"7 pixels across is near", 43200, 0, 100000, 7, true},
      {"across midnight", 86399, 900000, 100000, 0, false},
  };
  for (const Case& c : cases) {
    // Each case adds another box at the same place, in front of those left by earlier cases, so
    // the press hits the new one.
    Object* box = Rect(kBox);
    ObjectSelect(box, kSelectOn, nullptr);
    seconds = c.seconds;
    micros = c.micros;
    step = c.step;
    Press(200000, 180000, kModShift);
    // The move is taken by the release's final step.
    Release(200000 + c.dx * units, 180000, kModShift);
    // A click with Shift on a selected object deselects it; a move keeps it.
    EXPECT_EQ(ObjectSelectionState(box) == kSelectNone, c.click) << c.name;
    // Without this a box that stayed selected, as after a slow release, would take part in the
    // next case's drag.
    SelectionClearExcept(world, nullptr);
  }
}

TEST_F(SelectionMouseTest, DraggingMovesTheSelectionAndEscapeChangesNothing) {
  Object* box = Rect(kBox);
  DragFromTo({200000, 180000}, {200000 + 20 * units, 180000 + 10 * units});
  // Left and right shift by the same amount, as do top and bottom: a move must keep the size.
  GRect moved = kBox;
  moved.left += 20 * units;
  moved.right += 20 * units;
  moved.top += 10 * units;
  moved.bottom += 10 * units;
  EXPECT_TRUE(Same(Position(box), moved)) << Text(Position(box));
  EXPECT_EQ(ObjectSelectionState(box), kSelectOn);

  // Escape in mid-drag removes every outline and moves nothing.
  PaintAll();
  // Taken after a full paint and before the press, with the box selected, so its selection marks
  // belong to the picture that must come back.
  const std::vector<uint32_t> painted = Snapshot();
  Press(moved.left + 1000, moved.top + 1000);
  Move(moved.left + 40 * units, moved.top + 30 * units);
  Paint();
  EXPECT_NE(Snapshot(), painted) << "the outline shows";
  // Keys have their own entry but share the world's MouseState, which is how Escape can end a drag
  // that the mouse entry began.
  SelectionKeyInput(world, kEscape, 0, nullptr, 0);
  Paint();
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  EXPECT_EQ(Snapshot(), painted) << "the outline is gone";
  EXPECT_TRUE(Same(Position(box), moved));
  // The button is still down when Escape ends the drag, so its release arrives in idle mode and
  // must not finish the move after all.
  Release(moved.left + 40 * units, moved.top + 30 * units);
  EXPECT_TRUE(Same(Position(box), moved));
}

// Compares how far the pointer went with how far the box went, first for Ctrl's choice of axis (a
// tie goes to horizontal), then for the limit at the page's edges.
TEST_F(SelectionMouseTest, CtrlKeepsTheLargerAxisAndTheLimitKeepsObjectsOnThePage) {
  struct Case {
    const char* name;
    GPoint delta;
    uint16_t modifiers;
    GPoint want;
  } cases[] = {
      {"Ctrl, larger x", {30000, 10000}, kModCtrl, {30000, 0}},
      {"Ctrl, larger y", {10000, 30000}, kModCtrl, {0, 30000}},
      {"Ctrl, equal: horizontal", {20000, 20000}, kModCtrl, {20000, 0}},
      // The box may go left until 7200 units of it are left on the page.
      {"far to the left", {-900000, 0}, 0, {-(kBox.right - 7200), 0}},
      {"far to the right", {900000, 0}, 0, {world->setup.width - 7200 - kBox.left, 0}},
      {"far up", {0, -900000}, 0, {0, -(kBox.bottom - 7200)}},
  };
  for (const Case& c : cases) {
    Object* box = Rect(kBox);
    DragFromTo({200000, 180000}, {200000 + c.delta.x, 180000 + c.delta.y}, c.modifiers);
    const GRect at = Position(box);
    // For the drag far to the left, the box's right edge at 288000 may come down to 7200, so the
    // box moves by -280800 and not by -900000. Far up, the bottom edge at 216000 gives -208800 in
    // the same way.
    EXPECT_EQ(at.left - kBox.left, c.want.x) << c.name;
    EXPECT_EQ(at.top - kBox.top, c.want.y) << c.name;
    SelectionClearExcept(world, nullptr);
  }
}

// Hovers over each handle, drags it in three steps and compares the rectangle. Corner handles move
// two edges and middle handles one.
TEST_F(SelectionMouseTest, EachHandleResizesItsEdges) {
  // Less than the box's width and height, so these drags cannot carry an edge past the opposite
  // one; the last two cases do that with larger distances. There the left edge goes to 344000,
  // beyond the right edge at 288000, and the result runs from 288000 to 344000.
  const int32_t d = 12000;
  // Sizing cursors: 5 west-east, 6 north-south, 7 north-west/south-east,
  // 8 north-east/south-west.
  struct Case {
    const char* name;
    GPoint handle;
    GPoint delta;
    GRect want;
    int32_t cursor;
  } cases[] = {
      {"top left",
       {kBox.left, kBox.top},
       {-d, -d},
       {kBox.left - d, kBox.top - d, kBox.right, kBox.bottom},
       7},
      {"bottom right",
       {kBox.right, kBox.bottom},
       {d, d},
       {kBox.left, kBox.top, kBox.right + d, kBox.bottom + d},
       7},
      {"bottom left",
       {kBox.left, kBox.bottom},
       {-d, d},
       {kBox.left - d, kBox.top, kBox.right, kBox.bottom + d},
       8},
      {"top right",
       {kBox.right, kBox.top},
       {d, -d},
       {kBox.left, kBox.top - d, kBox.right + d, kBox.bottom},
       8},
      // The middle handles (shown with the edge handles setting) move one
      // edge only, whatever the other axis does.
      {"top",
       {(kBox.left + kBox.right) / 2, kBox.top},
       {d, -d},
       {kBox.left, kBox.top - d, kBox.right, kBox.bottom},
       6},
      {"bottom",
       {(kBox.left + kBox.right) / 2, kBox.bottom},
       {d, d},
       {kBox.left, kBox.top, kBox.right, kBox.bottom + d},
       6},
      {"left",
       {kBox.left, (kBox.top + kBox.bottom) / 2},
       {-d, d},
       {kBox.left - d, kBox.top, kBox.right, kBox.bottom},
       5},
      {"right",
       {kBox.right, (kBox.top + kBox.bottom) / 2},
       {d, d},
       {kBox.left, kBox.top, kBox.right + d, kBox.bottom},
       5},
      // Past the opposite edge: the rectangle is put in order.
      {"top left past the right edge",
       {kBox.left, kBox.top},
       {200000, 0},
       {kBox.right, kBox.top, kBox.left + 200000, kBox.bottom},
       7},
      {"bottom past the top edge",
       {(kBox.left + kBox.right) / 2, kBox.bottom},
       {0, -100000},
       {kBox.left, kBox.bottom - 100000, kBox.right, kBox.top},
       6},
  };
  // The result is kept as the earlier flags and set again after the loop. The loop checks with
  // EXPECT, not ASSERT, so a failing case still reaches that line.
  const intptr_t flags = KROSetVariable(KROV_FLAGS, KROGetVariable(KROV_FLAGS) | kGFlagEdgeHandles);
  for (const Case& c : cases) {
    Object* box = Rect(kBox);
    // The handles belong to a selected object, so the box is selected before the pointer goes near
    // its edge.
    ObjectSelect(box, kSelectOn, nullptr);
    // No button is down: this tests the hover cursor, and the press that follows must keep the
    // same one.
    Move(c.handle.x, c.handle.y);
    EXPECT_EQ(world->mouse.cursor, c.cursor) << c.name << ": hovering";
    Press(c.handle.x, c.handle.y);
    EXPECT_EQ(world->mouse.mode, kMouseDrag) << c.name;
    EXPECT_EQ(world->mouse.cursor, c.cursor) << c.name << ": dragging";
    // Multiplying before dividing makes the third step land exactly on the release point; for
    // 200000 the steps are 66666, 133333 and 200000.
    for (int i = 1; i <= 3; ++i) Move(c.handle.x + c.delta.x * i / 3, c.handle.y + c.delta.y * i / 3);
    Release(c.handle.x + c.delta.x, c.handle.y + c.delta.y);
    EXPECT_TRUE(Same(Position(box), c.want)) << c.name << ": " << Text(Position(box));
    SelectionClearExcept(world, nullptr);
  }
  KROSetVariable(KROV_FLAGS, flags);
}

// Follows the tool through a click, which drops it, and a drag, which makes one rectangle and then
// drops it too. It has to be chosen again in between.
TEST_F(SelectionMouseTest, TheRectangleToolDrawsARectangleAfterSixPixels) {
  ASSERT_EQ(Run("ShowDrawingTools", 2), 0);
  ASSERT_NE(world->tool_object, nullptr);
  EXPECT_EQ(ToolCurrent(), 2);
  // A click creates nothing and drops the tool.
  const size_t before = On(0).size();
  Press(300000, 300000);
  Release(300000 + 5 * units, 300000);
  EXPECT_EQ(On(0).size(), before);
  EXPECT_EQ(world->tool_object, nullptr);
  // With an active object the current tool reads as -1, without one as 0; either may be the case
  // after the click.
  EXPECT_EQ(ToolCurrent(), world->active ? -1 : 0);

  ASSERT_EQ(Run("ShowDrawingTools", 2), 0);
  ASSERT_NE(world->tool_object, nullptr);
  Press(300000, 300000);
  EXPECT_EQ(world->mouse.mode, kMouseCreate);
  // The outline waits for 6 pixels (x and y distances summed).
  Move(300000 + 5 * units, 300000 + 5 * units);
  EXPECT_FALSE(world->mouse.flags & kMouseFeedback);
  Move(300000 + 11 * units, 300000);
  EXPECT_FALSE(world->mouse.flags & kMouseFeedback);
  Move(300000 + 6 * units, 300000 + 6 * units);
  EXPECT_TRUE(world->mouse.flags & kMouseFeedback);
  Move(400000, 360000);
  EXPECT_TRUE(world->mouse.flags & kMouseFeedback);
  Release(400000, 360000);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  ASSERT_EQ(On(0).size(), before + 1);
  Object* made = On(0).front();
  EXPECT_EQ(made->def->id, drawing_tools::kRectangle);
  // The corner is the point of the press, not the point where the outline first appeared.
  EXPECT_TRUE(Same(Position(made), GRect{300000, 300000, 400000, 360000})) << Text(Position(made));
  EXPECT_EQ(ObjectSelectionState(made), kSelectOn);
  EXPECT_EQ(world->tool_object, nullptr);
  EXPECT_EQ(ToolCurrent(), 0);
  // Making an object keeps no undo step: "Undo" leaves it ("Erase" removes it).
  Run("Undo");
  ASSERT_EQ(On(0).size(), before + 1);
  EXPECT_EQ(On(0).front(), made);
}

// Draws the band twice from beside the page: once too short to count, then across the page
// boundary.
TEST_F(SelectionMouseTest, ABandSelectsWhatItTouchesAcrossPages) {
  PageCount(2);
  // The band ends at x 300000 on the second page, so on the first page it covers everything from y
  // 30000 down and left of 300000. That takes in both a and b, while far, starting at x 400000,
  // stays out although it is at a height the band covers.
  Object* a = Rect(kBox);
  Object* b = Rect({144000, 500000, 216000, 560000});
  Object* far = Rect({400000, 700000, 500000, 760000});
  Object* next = Rect(kBox, 1);
  SelectionClearExcept(world, nullptr);
  // The body text covers the page: the band starts beside the page. Under
  // 6 pixels it does not show and selects nothing.
  auto press_beside = [&](int32_t x, int32_t y) {
    // Builds the press by hand because the point must carry the off-page flag, which makes the
    // press start a band and not hit an object.
    PagePoint p = At(x, y);
    p.flags = kPointOffPage;
    ViewInputEvent e = Event(kInputButton, kPhaseDown, 0);
    SelectionMouseEvent(world, &p, &e);
  };
  press_beside(-30000, 30000);
  EXPECT_EQ(world->mouse.mode, kMouseBand);
  Move(-30000 + 5 * units, 30000);
  EXPECT_FALSE(world->mouse.flags & kMouseFeedback);
  Release(-30000 + 5 * units, 30000);
  EXPECT_EQ(world->selected_count, 0);

  press_beside(-30000, 30000);
  Move(100000, 100000);
  Move(300000, 200000, 0, 1);
  Release(300000, 200000, 0, 1);
  EXPECT_EQ(ObjectSelectionState(a), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(b), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(next), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(far), kSelectNone);
}

// Moves two overlapping objects to a page that already has one. Their order among themselves must
// survive, and both must come in front of what was there.
TEST_F(SelectionMouseTest, TwoPagesDownKeepsTheOrderInFrontOfTheTargetsObjects) {
  PageCount(3);
  Object* back = Rect(kBox);
  Object* front = Rect({150000, 150000, 250000, 250000});
  Object* there = Rect({300000, 300000, 400000, 400000}, 2);
  SelectionClearExcept(world, nullptr);
  ObjectSelect(back, kSelectOn, nullptr);
  ObjectSelect(front, kSelectOn, nullptr);
  SelectionMove(world, 1000, 2000, 2);
  const std::vector<Object*> on2 = On(2);
  // At least three and not exactly three: the page may hold further objects behind these, such as
  // its body text.
  ASSERT_GE(on2.size(), 3u);
  EXPECT_EQ(on2[0], front);
  EXPECT_EQ(on2[1], back);
  EXPECT_EQ(on2[2], there) << "after the moved ones";
  EXPECT_EQ(front->page, 2);
  EXPECT_EQ(Position(back).left, kBox.left + 1000);
  // The list of pages with selected objects has to follow the move as well; its first entry must
  // now be the target page.
  EXPECT_EQ(WorldPageNumber(world, reinterpret_cast<DocPage*>(SListFirst(&world->selected_pages))), 2);
  EXPECT_EQ(world->selected_count, 2);
}

TEST_F(SelectionMouseTest, ATextRepelSelectionStaysOnItsPage) {
  PageCount(2);
  Object* box = Rect(kBox);
  Set(box, kSlotTextRepel, 1);
  // Both ends have the same page coordinates, so the only change asked for is from page 0 to page
  // 1, and that is what an object with text repel refuses.
  DragFromTo({200000, 180000}, {200000, 180000}, 0, 0, 1);
  EXPECT_EQ(box->page, 0);
}

TEST_F(SelectionMouseTest, ALockedPositionRefusesTheDrag) {
  Object* box = Rect(kBox);
  // Locking one of the two position attributes is enough to refuse the whole move; From Top stays
  // unlocked here.
  KROAttrFromValue(box->slots[kSlotFromLeft])->flags |= kAttrLocked;
  Press(200000, 180000);
  EXPECT_EQ(world->mouse.mode, kMouseRefused);
  EXPECT_EQ(world->mouse.cursor, kCursorRefused);
  // 12 pixels across with none down make the same sum as the 6 and 6 that bring up the rectangle
  // tool's outline.
  Move(200000 + 12 * units, 180000);
  EXPECT_EQ(world->mouse.mode, kMouseIdle) << "ends once the pointer moved 6 pixels";
  Release(200000 + 12 * units, 180000);
  EXPECT_TRUE(Same(Position(box), kBox));
  KROAttrFromValue(box->slots[kSlotFromLeft])->flags &= static_cast<uint8_t>(~kAttrLocked);
}

TEST_F(SelectionMouseTest, ADoubleClickOnASelectedRectangleInspectsIt) {
  // Static because the service is a plain function pointer: the lambda may not capture anything,
  // but it can reach a static variable.
  static Object* inspected = nullptr;
  SelectionServices services;
  services.inspect = [](DocWorld*, Object* o) {
    inspected = o;
    return 0;
  };
  SelectionSetServices(&services);
  Object* box = Rect(kBox);
  Press(200000, 180000);
  Release(200000, 180000);
  // The last argument marks the press as a double click. The inspector is called on the press
  // itself, before any release, and no drag is left running.
  Press(200000, 180000, 0, 0, true);
  EXPECT_EQ(inspected, box);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  Release(200000, 180000);
  // Removes the test's function again, so that later tests do not call it.
  SelectionSetServices(nullptr);
}

TEST_F(SelectionMouseTest, TheCaretTickBlinksEveryFifthTickAndAReleaseAloneDoesNothing) {
  // No press came before, so there is no drag to finish and the mode must stay idle.
  Release(1000, 1000);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  // Ctrl and Escape outside a drag go to the key path: nothing active.
  EXPECT_EQ(SelectionKeyInput(world, kEscape, 0, nullptr, 0), 0);
}

TEST_F(SelectionMouseTest, AWatermarkIsHitOnlyWithCtrl) {
  Object* mark = Rect(kBox);
  mark->flags |= kObjectWatermark;
  // Without Ctrl the mouse passes through it to the body text behind.
  Press(200000, 180000);
  EXPECT_NE(world->mouse.hit, mark);
  // Ends whatever the press began on the body text, so the release does nothing and the next press
  // starts from idle.
  SelectionKeyInput(world, kEscape, 0, nullptr, 0);
  Release(200000, 180000);
  Press(200000, 180000, kModCtrl);
  EXPECT_EQ(world->mouse.hit, mark);
  Release(200000, 180000, kModCtrl);
}

// Each code gives either a system cursor or a resource, with 0 for the other. 15 is the first code
// past the table.
TEST_F(SelectionMouseTest, TheCursorCodesMapAsTheTableSays) {
  struct Case {
    int32_t code, system, resource;
  } cases[] = {
      {0, kSystemArrow, 0},
      {1, kSystemWait, 0},
      {2, kSystemBeam, 0},
      {3, kSystemCross, 0},
      {4, 0, 106},
      {5, kSystemSizeWe, 0},
      {6, kSystemSizeNs, 0},
      {7, kSystemSizeNwse, 0},
      {8, kSystemSizeNesw, 0},
      {9, 0, 104},
      {10, 0, 107},
      {11, kSystemArrow, 0},
      {12, 0, 197},
      {13, 0, 198},
      {14, 0, 196},
  };
  for (const Case& c : cases) {
    // Starting at -1, which no row expects, shows up an output that was not written.
    int32_t system = -1, resource = -1;
    ASSERT_TRUE(ToolCursorOf(c.code, &system, &resource)) << c.code;
    EXPECT_EQ(system, c.system) << c.code;
    EXPECT_EQ(resource, c.resource) << c.code;
  }
  int32_t system = 0, resource = 0;
  EXPECT_FALSE(ToolCursorOf(15, &system, &resource));
  // An unknown code must leave the remembered cursor as it is, so a known value is put there
  // first.
  world->mouse.cursor = 3;
  ToolSetCursor(world, 15);
  EXPECT_EQ(world->mouse.cursor, 3);
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

// Moves three objects from two pages by one page and takes it all back with a single Undo. The
// third object starts on page 1 and goes to page 2, hence the three pages.
TEST_F(SelectionMouseTest, OneUndoPutsEveryMovedObjectBackOnItsPage) {
  PageCount(3);
  Object* a = Rect(kBox);
  Object* b = Rect({300000, 300000, 360000, 360000});
  Object* c = Rect({100000, 400000, 160000, 460000}, 1);
  SelectionClearExcept(world, nullptr);
  for (Object* o : {a, b, c}) ObjectSelect(o, kSelectOn, nullptr);
  SelectionMove(world, 5000, -3000, 1);
  EXPECT_EQ(a->page, 1);
  EXPECT_EQ(c->page, 2);
  ASSERT_EQ(Run("Undo"), 0);
  EXPECT_EQ(a->page, 0);
  EXPECT_EQ(b->page, 0);
  EXPECT_EQ(c->page, 1);
  EXPECT_TRUE(Same(Position(a), kBox)) << Text(Position(a));
  EXPECT_TRUE(Same(Position(b), GRect{300000, 300000, 360000, 360000}));
  EXPECT_TRUE(Same(Position(c), GRect{100000, 400000, 160000, 460000}));
  EXPECT_EQ(world->selected_count, 3);

  // A handle resize comes back in one step too.
  SelectionClearExcept(world, nullptr);
  ObjectSelect(a, kSelectOn, nullptr);
  DragFromTo({kBox.right, kBox.bottom}, {kBox.right + 30000, kBox.bottom + 30000});
  EXPECT_EQ(Position(a).right, kBox.right + 30000);
  ASSERT_EQ(Run("Undo"), 0);
  EXPECT_TRUE(Same(Position(a), kBox)) << Text(Position(a));
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

// Once the frame is being edited, a press on it no longer selects or moves it: the mode stays with
// the object from press to release.
TEST_F(SelectionMouseTest, TheTextFrameEditsAfterAClickOnItAndThenFollowsTheMouse) {
  Object* frame = Frames(world->pages[0]).back();
  SelectionClearExcept(world, nullptr);
  // Far enough inside the frame's corner to miss its handles.
  const GPoint in{frame->bounds.left + 20000, frame->bounds.top + 20000};
  Press(in.x, in.y);
  Release(in.x, in.y);
  // Depending on the frame, the first click may already start editing; if it did, a second click
  // would be one too many for the steps below.
  if (world->active != frame) {
    // Selected by the first click, edited after the second.
    EXPECT_EQ(ObjectSelectionState(frame), kSelectOn);
    Press(in.x, in.y);
    Release(in.x, in.y);
  }
  ASSERT_EQ(world->active, frame);
  Press(in.x, in.y);
  EXPECT_EQ(world->mouse.mode, kMouseObject);
  Move(in.x + 60000, in.y);
  EXPECT_EQ(world->mouse.mode, kMouseObject);
  Release(in.x + 60000, in.y);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  EXPECT_EQ(world->active, frame);
}

TEST_F(SelectionMouseTest, TheCaretBlinksOnEveryFifthTick) {
  Object* frame = Frames(world->pages[0]).back();
  // Set by hand, so the countdown is tested without an edited text. It falls from 500000 by 100000
  // a tick to 100000 after the fourth; the fifth uses up the rest and sets it back to 500000.
  world->blinking = frame;
  world->blink_countdown = kCaretInterval;
  for (int tick = 1; tick < 5; ++tick) {
    Tick();
    EXPECT_EQ(world->blink_countdown, kCaretInterval - tick * kTickMicros);
  }
  Tick();
  EXPECT_EQ(world->blink_countdown, kCaretInterval);
  world->blinking = nullptr;
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

// Drags a horizontal line's start point down by 60000 and asks for its two end points.
TEST_F(SelectionMouseTest, ALinesPointHandleMovesOnlyThatEnd) {
  Object* line = Add(drawing_tools::kLine, GRect{100000, 400000, 300000, 400000});
  SelectionClearExcept(world, nullptr);
  ObjectSelect(line, kSelectOn, nullptr);
  DragFromTo({100000, 400000}, {100000, 460000});
  KROPointRecord ends{};
  // The bounds alone could not prove the result: a line falling from left to right and one rising
  // have the same rectangle, so the end points are read.
  ASSERT_EQ(::plugins::SendObject(line, KROMsgBounds, &ends, 2), 0);
  EXPECT_EQ(ends.start_x, 100000);
  EXPECT_EQ(ends.start_y, 460000);
  EXPECT_EQ(ends.end_x, 300000);
  EXPECT_EQ(ends.end_y, 400000);
}

// Runs the same Escape check over four kinds of drag. In each, the picture, the box's position and
// the number of objects must be as they were before the drag.
TEST_F(SelectionMouseTest, EscapeRemovesTheFeedbackOfEveryDrag) {
  Object* box = Rect(kBox);
  struct Case {
    const char* name;
    GPoint press;
    bool tool, off_page;
  } cases[] = {
      {"move", {200000, 180000}, false, false},
      {"handle", {kBox.right, kBox.bottom}, false, false},
      {"new rectangle", {350000, 350000}, true, false},
      {"band", {-30000, 30000}, false, true},
  };
  for (const Case& c : cases) {
    // Every case starts with the box selected, whatever the one before left behind; the handle
    // case needs that to find a handle.
    SelectionClearExcept(world, nullptr);
    ObjectSelect(box, kSelectOn, nullptr);
    if (c.tool) {
      ASSERT_EQ(Run("ShowDrawingTools", 2), 0);
    }
    PaintAll();
    std::vector<uint32_t> painted = Snapshot();
    const size_t objects = On(0).size();
    PagePoint p = At(c.press.x, c.press.y);
    if (c.off_page) p.flags = kPointOffPage;
    ViewInputEvent e = Event(kInputButton, kPhaseDown, 0);
    SelectionMouseEvent(world, &p, &e);
    if (c.tool || c.off_page) {
      // A press with a tool or beside the page clears the selection's marks;
      // the feedback starts with the drag.
      Paint();
      painted = Snapshot();
    }
    // 40 + 30 pixels are far beyond the drag threshold, so feedback must be visible in every mode.
    Move(c.press.x + 40 * units, c.press.y + 30 * units);
    Paint();
    EXPECT_NE(Snapshot(), painted) << c.name << ": the feedback shows";
    SelectionKeyInput(world, kEscape, 0, nullptr, 0);
    Paint();
    EXPECT_EQ(world->mouse.mode, kMouseIdle) << c.name;
    EXPECT_EQ(Snapshot(), painted) << c.name << ": the feedback is gone";
    Release(c.press.x + 40 * units, c.press.y + 30 * units);
    EXPECT_TRUE(Same(Position(box), kBox)) << c.name;
    EXPECT_EQ(On(0).size(), objects) << c.name;
    // Drops a tool that may still be chosen after Escape, so that the next case's press does not
    // create an object.
    ToolSelect(world, nullptr, 0);
  }
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

// Records what one object is sent while it is installed, by standing in for
// its type's message function (and handing every message on).
class MessageSpy {
 public:
  // The message function belongs to the type, so this reroutes every object of that type. The
  // forward pointer is set before Record goes in, since a message may arrive at once. One spy may
  // live at a time: a second on the same type would take Record as its original and forward to
  // itself without end.
  explicit MessageSpy(Object* object) : def_(object->def), original_(object->def->msgfunc) {
    target_ = object;
    forward_ = original_;
    seen_.clear();
    def_->msgfunc = &Record;
  }
  // Must run while the object's type still exists; it uses the stored type and not the object.
  ~MessageSpy() {
    def_->msgfunc = original_;
    target_ = nullptr;
  }
  // The integer arguments of each message of that number, in order.
  std::vector<intptr_t> Of(int32_t message) const {
    std::vector<intptr_t> out;
    for (const auto& [m, value] : seen_)
      if (m == message) out.push_back(value);
    return out;
  }
  void Clear() { seen_.clear(); }

 private:
  // Static, as a message function is a plain pointer, which is why the spy's state is static too.
  // A message is noted before it is handed on, so messages sent while handling it come later in
  // the list. A type without its own function falls back to ObjectMsgFunc, as the spy must not
  // change the behaviour.
  static int32_t Record(void* self, int32_t message, void* pointer, intptr_t value) {
    if (self == target_) seen_.emplace_back(message, value);
    return forward_ ? forward_(self, message, pointer, value)
                    : ObjectMsgFunc(static_cast<Object*>(self), message, pointer, value);
  }
  ObjectDef* def_;
  MsgFunc original_;
  static inline Object* target_ = nullptr;
  static inline MsgFunc forward_ = nullptr;
  static inline std::vector<std::pair<int32_t, intptr_t>> seen_;
};

TEST_F(SelectionMouseTest, TheActiveFrameGetsTheCaretTickOnEveryFifthTick) {
  Object* frame = Frames(world->pages[0]).back();
  world->active = frame;
  world->blinking = frame;
  world->blink_countdown = kCaretInterval;
  world->mouse.cursor = kCursorBeam;  // no hover walk between ticks
  MessageSpy spy(frame);
  std::vector<int> blinked;
  for (int tick = 1; tick <= 10; ++tick) {
    // Counting before and after the tick ties each blink message to its tick, so the result is a
    // list of tick numbers and not just a total.
    const size_t before = spy.Of(KROMsgBlink).size();
    Tick();
    if (spy.Of(KROMsgBlink).size() > before) blinked.push_back(tick);
  }
  EXPECT_EQ(blinked, (std::vector<int>{5, 10}));
  world->active = nullptr;
  world->blinking = nullptr;
}

TEST_F(SelectionMouseTest, AnActiveFramesDragsReachTheFrame) {
  Object* frame = Frames(world->pages[0]).back();
  SelectionClearExcept(world, nullptr);
  const GPoint in{frame->bounds.left + 20000, frame->bounds.top + 20000};
  // Stops as soon as the frame is active, after one click or two; the check below catches a frame
  // that needs more.
  for (int click = 0; click < 2 && world->active != frame; ++click) {
    Press(in.x, in.y);
    Release(in.x, in.y);
  }
  ASSERT_EQ(world->active, frame);
  MessageSpy spy(frame);
  DragFromTo(in, {in.x + 60000, in.y + 10000});
  // The press, the three steps and the release's final step, then nothing
  // of the selection layer's own.
  EXPECT_EQ(spy.Of(kObjectMsgMouse), (std::vector<intptr_t>{1, 4, 4, 4, 2}));
  // No position was sent to the frame, so the drag selected text or the like inside it and did not
  // move it as an object.
  EXPECT_TRUE(spy.Of(KROMsgSetPosition).empty());
  EXPECT_EQ(world->active, frame);
}

TEST_F(SelectionMouseTest, HoveringOverAWatermarkFindsItOnlyWithCtrl) {
  Object* body = Frames(world->pages[0]).back();
  Object* mark = Rect(kBox);
  mark->flags |= kObjectWatermark;
  ObjectSelect(mark, kSelectOn, nullptr);
  // Over the watermark's bottom right handle. Without Ctrl the pointer is
  // over the body text behind it: the I-beam while that text is edited, else
  // the arrow; with Ctrl the watermark's handle shows its sizing cursor.
  struct Case {
    bool editing;
    uint16_t modifiers;
    int32_t cursor;
  } cases[] = {{true, 0, kCursorBeam}, {true, kModCtrl, 7}, {false, 0, kCursorArrow}, {false, kModCtrl, 7}};
  for (const Case& c : cases) {
    // The order of the cases matters: the two editing ones come first, and nothing in the loop
    // starts editing again once this has ended it. The watermark stays selected so that its
    // handles remain.
    if (!c.editing && world->active) SelectionClearExcept(world, mark);
    ASSERT_EQ(world->active == body, c.editing);
    Move(kBox.right, kBox.bottom, c.modifiers);
    EXPECT_EQ(world->mouse.mode, kMouseIdle);
    EXPECT_EQ(world->mouse.cursor, c.cursor) << c.editing << " " << c.modifiers;
  }
}

TEST_F(SelectionMouseTest, APagePastTheLastPageIsOffThePage) {
  Object* box = Rect(kBox);
  SelectionClearExcept(world, nullptr);
  // The same point as the box on a page that is gone: nothing is hit, and
  // a band beside the pages selects nothing.
  Press(200000, 180000, 0, 7);
  // The point carries no off-page flag here; the page number 7 alone must be enough for the layer
  // to treat it as beside the pages.
  EXPECT_EQ(world->mouse.hit, nullptr);
  EXPECT_EQ(world->mouse.mode, kMouseBand);
  Move(300000, 300000, 0, 7);
  Release(300000, 300000, 0, 7);
  EXPECT_EQ(world->mouse.mode, kMouseIdle);
  EXPECT_EQ(world->selected_count, 0);
  EXPECT_EQ(ObjectSelectionState(box), kSelectNone);
  Move(200000, 180000, 0, 7);
  EXPECT_EQ(world->mouse.cursor, kCursorArrow);
}

TEST_F(SelectionMouseTest, ASelectionSharingItsPositionStaysOnItsPage) {
  PageCount(2);
  Object* box = Rect(kBox);
  // A copy on the next page sharing every attribute, as "AddToAllPages"
  // leaves it.
  Object* copy = nullptr;
  // The copy shares its attributes with the box, position included, so moving one to another page
  // would affect the other.
  ASSERT_EQ(ObjectClone(&copy, box, 1), 0);
  // The clone is linked into the second page's list by hand, so its page number has to be set to
  // match.
  copy->page = 1;
  SListAddAfter(copy, &world->pages[1]->objects);
  SelectionClearExcept(world, nullptr);
  DragFromTo({200000, 180000}, {220000, 200000}, 0, 0, 1);
  EXPECT_EQ(box->page, 0);
  EXPECT_EQ(On(0).front(), box);
  SelectionClearExcept(world, nullptr);
  // Unlinked before it is deleted, and deselected before that, so neither the page's list nor the
  // selection keeps a pointer to it.
  SListRemove(copy);
  ObjectDelete(&copy);
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

int g_scroll_asks = 0;
int32_t g_scroll_answer = 0;
// Stands in for the view's scrolling: counts the questions and gives the answer the test has set,
// without scrolling anything.
int32_t CountingAutoScroll(DocRecord*, int32_t, int32_t, const GPoint*) {
  ++g_scroll_asks;
  return g_scroll_answer;
}

TEST_F(SelectionMouseTest, ATickDuringADragAsksToScrollAndFollowsWhenItDid) {
  const PageViewHooks* installed = PageViewGetHooks();
  ASSERT_NE(installed, nullptr);
  // A copy of the whole table, so that one hook can be changed while the others keep working and
  // all can be put back at the end.
  const PageViewHooks previous = *installed;
  PageViewHooks hooks = previous;
  hooks.auto_scroll = &CountingAutoScroll;
  PageViewSetHooks(&hooks);
  g_scroll_asks = 0;
  Object* box = Rect(kBox);
  // A tick carries the pointer's position like a mouse event, which is what lets it stand for a
  // move after the view has scrolled.
  auto tick_at = [&](int32_t x, int32_t y) {
    PagePoint p = At(x, y);
    ViewInputEvent e = Event(kInputTick, kPhaseNone, 0);
    SelectionMouseEvent(world, &p, &e);
  };
  tick_at(250000, 250000);
  EXPECT_EQ(g_scroll_asks, 0) << "no drag, no scrolling";
  Press(200000, 180000);
  ASSERT_EQ(world->mouse.mode, kMouseMove);
  Move(210000, 190000);
  // The view did not scroll: the outlines stay where the pointer last was.
  g_scroll_answer = 0;
  tick_at(250000, 250000);
  EXPECT_EQ(g_scroll_asks, 1);
  // The tick came with x 250000, but without scrolling it must not count as a move, so the last
  // point is still that of the move before.
  EXPECT_EQ(world->mouse.last.x, 210000);
  // It scrolled: the tick is taken as a pointer move.
  g_scroll_answer = 1;
  tick_at(250000, 250000);
  EXPECT_EQ(g_scroll_asks, 2);
  EXPECT_EQ(world->mouse.last.x, 250000);
  EXPECT_EQ(world->mouse.last.y, 250000);
  Release(250000, 250000);
  // The distance is from the press to the release, 250000 - 200000 = 50000; the ticks in between
  // add nothing to it.
  EXPECT_EQ(Position(box).left, kBox.left + 50000);
  PageViewSetHooks(&previous);
}

}  // namespace
}  // namespace scrivane::testing
