// The drawing tools and the order commands on the drawing tools' shapes in
// front of a page's body text frame.
#include <gtest/gtest.h>

#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/testing/mouse_fixture.h"
#include "wordproc/objects/tool_commands.h"

namespace scrivane::testing {
namespace {

using ToolCommandsTest = MouseTest;

TEST_F(ToolCommandsTest, ChoosingToolsKeepsReplacesOrDropsTheToolObject) {
  ASSERT_EQ(Run("ShowDrawingTools", 6), 0);
  Object* polygon = world->tool_object;
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(ToolCurrent(), 6);
  ASSERT_EQ(Run("ShowDrawingTools", 6), 0);
  EXPECT_EQ(world->tool_object, polygon) << "the same tool again keeps its object";
  ASSERT_EQ(Run("ShowDrawingTools", 4), 0);
  ASSERT_NE(world->tool_object, nullptr);
  EXPECT_EQ(world->tool_object->def->id, drawing_tools::kCircle);
  EXPECT_EQ(ToolCurrent(), 4);
  // No plug-in registers the table: the selection tool it is.
  Run("ShowDrawingTools", 13);
  EXPECT_EQ(world->tool_object, nullptr);
  EXPECT_EQ(ToolCurrent(), 0);
}

TEST_F(ToolCommandsTest, ToolZeroEndsTheEditingOfAFrameWhichStaysSelected) {
  // A text frame drawn with its tool is edited at once.
  ASSERT_EQ(Run("ShowDrawingTools", 11), 0);
  DragFromTo({150000, 150000}, {350000, 250000});
  Object* frame = On(0).front();
  ASSERT_EQ(frame->def->id, KROFourCC("QMTF"));
  ASSERT_EQ(world->active, frame);
  EXPECT_EQ(ToolCurrentIndex(world), -1) << "no tool shows while a frame is edited";
  ASSERT_EQ(Run("ShowDrawingTools", 0), 0);
  EXPECT_EQ(world->active, nullptr);
  EXPECT_EQ(ObjectSelectionState(frame), kSelectOn);
  EXPECT_EQ(ToolCurrent(), 0);
}

TEST_F(ToolCommandsTest, OrderCommandsMoveTheSelectionAndPageFramesStayAtTheBack) {
  // Three boxes side by side that overlap nothing, and a pair overlapping the
  // last.
  const GRect apart[3] = {
      {50000, 50000, 90000, 90000}, {150000, 50000, 190000, 90000}, {250000, 50000, 290000, 90000}};
  struct Case {
    const char* command;
    std::vector<int> selected;  // indexes into the made order, front first
    std::vector<int> want;      // the order afterwards, front first
    int32_t result;
  } cases[] = {
      {"BringToFront", {0}, {0, 1, 2}, 1},
      {"BringToFront", {2}, {2, 0, 1}, 0},
      {"BringToFront", {0, 2}, {0, 2, 1}, 0},
      {"SendToBack", {0}, {1, 2, 0}, 0},
      {"SendToBack", {2}, {0, 1, 2}, 1},
      // Nothing in front overlaps: just behind the leading selected run.
      {"MoveForward", {0, 2}, {0, 2, 1}, 0},
      {"MoveBackward", {0}, {1, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Object*> made;
    for (int i = 2; i >= 0; --i) made.insert(made.begin(), Rect(apart[i]));
    SelectionClearExcept(world, nullptr);
    for (int i : c.selected) ObjectSelect(made[i], kSelectOn, nullptr);
    EXPECT_EQ(Run(c.command), c.result) << c.command;
    const std::vector<Object*> on = On(0);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(on[i], made[c.want[i]]) << c.command << " at " << i;
    EXPECT_TRUE(on.back()->flags & kObjectPageFrame) << "the body frame stays at the back";
    SelectionClearExcept(world, nullptr);
    for (Object* o : made) {
      shapes.erase(std::find(shapes.begin(), shapes.end(), o));
      SListRemove(o);
      ObjectDelete(&o);
    }
  }
}

TEST_F(ToolCommandsTest, MoveForwardGoesAboveTheNearerOverlappingObjectOnly) {
  Object* under = Rect({100000, 100000, 200000, 200000});
  Object* nearer = Rect({120000, 120000, 220000, 220000});
  Object* farther = Rect({140000, 140000, 240000, 240000});
  // Made order puts the last made in front: farther, nearer, under.
  SelectionClearExcept(world, nullptr);
  ObjectSelect(under, kSelectOn, nullptr);
  ASSERT_EQ(Run("MoveForward"), 0);
  const std::vector<Object*> on = On(0);
  EXPECT_EQ(on[0], farther);
  EXPECT_EQ(on[1], under);
  EXPECT_EQ(on[2], nearer);
}

TEST_F(ToolCommandsTest, WatermarkClearsTheWholeSelectionAndBringsItToTheFront) {
  Object* back = Rect({100000, 100000, 200000, 200000});
  Object* front = Rect({300000, 100000, 400000, 200000});
  back->flags |= kObjectWatermark;
  SelectionClearExcept(world, nullptr);
  ObjectSelect(back, kSelectOn, nullptr);
  ObjectSelect(front, kSelectOn, nullptr);
  // The first selected object decides: the back one (selected last heads
  // the page's list)... set both the same way first.
  front->flags |= kObjectWatermark;
  ASSERT_EQ(Run("Watermark"), 0);
  EXPECT_FALSE(back->flags & kObjectWatermark);
  EXPECT_FALSE(front->flags & kObjectWatermark);
  ASSERT_EQ(Run("Watermark"), 0);
  EXPECT_TRUE(back->flags & kObjectWatermark);
  EXPECT_TRUE(front->flags & kObjectWatermark);
  EXPECT_EQ(Run("BringToFront"), 1) << "nothing unselected in front";
}

TEST_F(ToolCommandsTest, AWatermarkFirstInTheSelectionDisablesTheOrderCommandsUntilWatermarkClearsIt) {
  const char* const kOrder[] = {"BringToFront", "MoveForward", "MoveBackward", "SendToBack"};
  auto disabled = [&](const char* name) {
    CommandDef* def = CommandFindDef(name);
    EXPECT_NE(def, nullptr) << name;
    if (!def) return false;
    KROEventDelivery delivery{world, nullptr, def};
    def->msgfunc(world, KROMsgEvent, &delivery, 0);
    return (def->state & kCommandStateDisabledBit) != 0;
  };
  // Front to back: b, a, mark (then the body frame); mark and b selected,
  // mark last so that it heads the selection.
  Object* mark = Rect({100000, 100000, 200000, 200000});
  Object* a = Rect({300000, 100000, 400000, 200000});
  Object* b = Rect({500000, 100000, 600000, 200000});
  mark->flags |= kObjectWatermark;
  SelectionClearExcept(world, nullptr);
  ObjectSelect(b, kSelectOn, nullptr);
  // b is frontmost: only the two toward the back have anything to pass.
  for (const char* name : kOrder)
    EXPECT_EQ(disabled(name), name == kOrder[0] || name == kOrder[1]) << name << " with b first";
  ObjectSelect(mark, kSelectOn, nullptr);
  for (const char* name : kOrder) EXPECT_TRUE(disabled(name)) << name << " with the watermark first";

  ASSERT_EQ(Run("Watermark"), 0);
  EXPECT_FALSE(mark->flags & kObjectWatermark);
  EXPECT_FALSE(b->flags & kObjectWatermark);
  const std::vector<Object*> on = On(0);
  ASSERT_GE(on.size(), 3u);
  EXPECT_EQ(on[0], b);
  EXPECT_EQ(on[1], mark) << "the selection came to the front, keeping its order";
  EXPECT_EQ(on[2], a);
  EXPECT_TRUE(disabled("BringToFront")) << "nothing unselected in front any more";
  EXPECT_FALSE(disabled("SendToBack"));
}

}  // namespace
}  // namespace scrivane::testing
