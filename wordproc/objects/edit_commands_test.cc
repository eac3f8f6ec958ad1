/*
 * Runs the object edit commands by name through the fixture and checks what they leave behind: the
 * page lists, the selection, the commands' results and the calls made to the host. Page lists are
 * read front to back and often compared by pointer, so a test can tell a restored object from a
 * copy of it and sees a changed stacking order. Tests that loop over a table of cases bring the
 * world back to a known state after each case, because objects, selection and undo steps would
 * otherwise carry over into the next one.
 */
#include "wordproc/objects/edit_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/objects/host_calls.h"
#include "core/memory.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/object_list.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/testing/edit_fixture.h"

namespace scrivane::testing {
namespace {

// Host call codes whose recorded calls the tests count through Calls, together with the argument
// the call was made with.
constexpr int32_t kHostWait = 3;
constexpr int32_t kHostStatus = 11;

using EditCommandsTest = EditTest;

TEST_F(EditCommandsTest, PasteTwiceGivesTwoSetsAtTheCopiedCoordinatesOnTheFirstVisiblePage) {
  Object* a = Shape(3, 10000, 20000);
  Object* b = Shape(3, 50000, 60000);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Copy"), 0);
  ASSERT_EQ(Run("Paste"), 0);
  ASSERT_EQ(Run("Paste"), 0);
  // The recording host shows page 0 as the first visible page.
  std::vector<Object*> pasted = On(0);
  // Two pastes of two objects give four. The newer set lies in front, so indexes 0 and 1 are the
  // second paste and 2 and 3 the first. Within a set the copied order holds, which is why even
  // indexes are copies of a and odd ones copies of b.
  ASSERT_EQ(pasted.size(), 4u);
  for (size_t i = 0; i < pasted.size(); ++i) {
    EXPECT_EQ(Position(pasted[i]).left, i % 2 ? 50000 : 10000) << i;
    EXPECT_EQ(pasted[i]->page, 0);
    EXPECT_EQ(pasted[i]->document, &world);
  }
  // Only the second set stays selected; the sources are untouched.
  EXPECT_EQ(world.selected_count, 2);
  EXPECT_EQ(ObjectSelectionState(pasted[0]), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(pasted[2]), kSelectNone);
  EXPECT_EQ(On(3), (std::vector<Object*>{a, b}));
}

// The offset is kDuplicateOffset, 18000, and each axis picks its direction by itself: 72000
// becomes 90000, while 600000 near the right edge becomes 582000 and 780000 near the bottom
// becomes 762000, with the other coordinate still moving forwards.
TEST_F(EditCommandsTest, DuplicateMovesAQuarterInchAwayFromTheEdgesAndSharesColours) {
  struct Case {
    int32_t left, top, want_left, want_top;
  } cases[] = {
      {72000, 72000, 90000, 90000},
      {600000, 72000, 582000, 90000},  // near the right edge: to the left
      {72000, 780000, 90000, 762000},  // near the bottom: upwards
  };
  for (const Case& c : cases) {
    Object* source = Shape(1, c.left, c.top);
    Select(source);
    ASSERT_EQ(Run("Duplicate"), 0);
    std::vector<Object*> page = On(1);
    ASSERT_EQ(page.size(), 2u);
    Object* copy = page[0];  // just in front of the source
    EXPECT_EQ(page[1], source);
    EXPECT_EQ(Position(copy).left, c.want_left) << c.left;
    EXPECT_EQ(Position(copy).top, c.want_top) << c.top;
    // The colour attribute is one shared object, so the slot pointers are equal. The position
    // attributes must differ, or moving the copy would move its source as well.
    EXPECT_EQ(copy->slots[kShapeColour], source->slots[kShapeColour]);
    EXPECT_NE(copy->slots[kSlotFromLeft], source->slots[kSlotFromLeft]);
    EXPECT_EQ(ObjectSelectionState(copy), kSelectOn);
    EXPECT_EQ(ObjectSelectionState(source), kSelectNone);
    // The next case expects exactly two objects on page 1, so both go here. An object is
    // deselected and taken off the page's list before it is deleted, so neither the selection nor
    // the list keeps a pointer to it. The loop runs over the vector, not over the list it is
    // changing.
    for (Object* o : page) {
      ObjectSetSelected(o, kSelectNone);
      SListRemove(o);
      ObjectDelete(&o);
    }
  }
}

TEST_F(EditCommandsTest, AnActiveFrameTakesTheCommandsAsTextCommands) {
  struct Case {
    const char* command;
    bool linked;
    int32_t result;
    std::vector<int32_t> taken;
  } cases[] = {
      {"Copy", false, 0, {kTextCodeCopy}},
      {"Copy", true, 1, {}},  // a frame of a chain refuses
      {"SelectAll", false, 0, {kTextCodeSelectAll}},
      {"Paste", false, 0, {kTextCodePaste}},
      {"Cut", false, 0, {kTextCodeCut}},
      {"Erase", false, 0, {kTextCodeErase}},
  };
  // Serves two purposes: it is the link target that makes the frame part of a chain, and the
  // unselected bystander that shows no command fell through to the objects.
  Object* other = Shape(0, 300000, 300000);
  for (const Case& c : cases) {
    Object* frame = Make(kFrameType, 0, 0, 0, 100000, 100000);
    // Making the frame active, not just selected, is what lets it be offered the command before
    // the selected objects are considered.
    ObjectSetSelected(frame, kSelectActive);
    frame_link = c.linked ? other : nullptr;
    frame_commands.clear();
    EXPECT_EQ(Run(c.command), c.result) << c.command;
    EXPECT_EQ(frame_commands, c.taken) << c.command;
    // The frame worked on its text: the objects stay as they were.
    EXPECT_EQ(ObjectSelectionState(other), kSelectNone) << c.command;
    EXPECT_EQ(ObjectSelectionState(frame), kSelectActive) << c.command;
    // The steps of Cut and Erase name the frame: they go before it does.
    CommandFindDef("Undo")->msgfunc(&world, KROMsgCommandCloseStep, nullptr, 0);
    ObjectSetSelected(frame, kSelectNone);
    SListRemove(frame);
    ObjectDelete(&frame);
  }
}

// The shape is shared by the pages and the master after "AddToAllPages", so "Erase" has to ask how
// far it should reach. The answer decides what goes: choice 1 empties page 1 only, choice 2 also
// empties page 4 and the master, and choice 0 removes nothing yet still gives result 0.
TEST_F(EditCommandsTest, ErasingACopyOnAllPagesAsksAndUndoRestoresWhatWasErased) {
  struct Case {
    int32_t choice;
    int32_t result;
    size_t left_on_page_1, left_on_page_4, left_on_master;
  } cases[] = {
      {1, 0, 0, 1, 1},  // "Selected"
      {2, 0, 0, 0, 0},  // "All Pages"
      {0, 0, 1, 1, 1},  // Cancel
  };
  for (const Case& c : cases) {
    Object* shape = Shape(1, 10000, 10000);
    Select(shape);
    ASSERT_EQ(Run("AddToAllPages"), 0);
    ASSERT_EQ(On(&master).size(), 1u);
    ASSERT_EQ(On(4).size(), 1u);
    const int asked = host->requests;
    choice = c.choice;
    EXPECT_EQ(Run("Erase"), c.result);
    // Exactly one question is asked, however many pages hold a copy.
    EXPECT_EQ(host->requests, asked + 1);
    EXPECT_EQ(On(1).size(), c.left_on_page_1) << c.choice;
    EXPECT_EQ(On(4).size(), c.left_on_page_4) << c.choice;
    EXPECT_EQ(On(&master).size(), c.left_on_master) << c.choice;
    // Undo brings back all that went, each on its own page.
    EXPECT_EQ(Undo(), 0);
    EXPECT_EQ(On(1).size(), 1u);
    EXPECT_EQ(On(4).size(), 1u);
    EXPECT_EQ(On(&master).size(), 1u);
    // Rebuilds the whole fixture, since the copies and undo steps of one case would spoil the
    // counts of the next. Ending on SetUp leaves a live world for the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(EditCommandsTest, UndoingEraseReturnsEachObjectToItsPageSelectedInFront) {
  Object* back1 = Shape(1, 0, 0);
  Object* a = Shape(1, 10000, 0);
  Object* b = Shape(1, 20000, 0);
  Object* c = Shape(5, 30000, 0);
  Object* back5 = Shape(5, 40000, 0);
  // The selection order b, a, c differs on purpose from the page order a, b, so the check after
  // the undo shows that objects return in their stacking order and not in the order they were
  // selected.
  Select(b);
  Select(a);
  Select(c);
  ASSERT_EQ(Run("Erase"), 0);
  EXPECT_EQ(On(1), (std::vector<Object*>{back1}));
  EXPECT_EQ(On(5), (std::vector<Object*>{back5}));
  EXPECT_EQ(world.selected_count, 0);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(On(1), (std::vector<Object*>{a, b, back1}));
  EXPECT_EQ(On(5), (std::vector<Object*>{c, back5}));
  for (Object* o : {a, b, c}) EXPECT_EQ(ObjectSelectionState(o), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(back1), kSelectNone);
  // Nothing selected or a locked selection: status text and 1.
  ObjectSetSelected(a, kSelectNone);
  ObjectSetSelected(b, kSelectNone);
  ObjectSetSelected(c, kSelectNone);
  EXPECT_EQ(Run("Erase"), 1);
  // Locks slots 0 to 3, the position and size. As a is the only selected object, the whole
  // selection is locked and the command refuses.
  ObjectLockAttributes(a, 0, 3, 1);
  Select(a);
  EXPECT_EQ(Run("Erase"), 1);
  // One status text for each of the two refusals. The count runs from the start of the test, so it
  // also shows that the successful erase and its undo posted none.
  EXPECT_EQ(Calls(kHostStatus, 0), 2);
  EXPECT_EQ(On(1).size(), 3u);
}

// Page numbers count from 0. With facing pages and the first page on the right, page 1 is a left
// page, so its copies go to pages 1, 3, 5, 7 and 9 and to the left master. If the first page is a
// left one, the same odd pages are right pages and the main master takes the copy.
TEST_F(EditCommandsTest, AddToAllPagesFollowsTheSideRuleAndRefusesGroupsAndTables) {
  struct Case {
    int32_t flags;
    uint16_t page;
    std::set<int> pages;
    bool left_master;
  } cases[] = {
      {0, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {kPageFacing | kPageFirstRight, 1, {1, 3, 5, 7, 9}, true},   // page 1 is a left page
      {kPageFacing | kPageFirstRight, 2, {0, 2, 4, 6, 8}, false},  // a right page
      {kPageFacing, 1, {1, 3, 5, 7, 9}, false},                    // first page left: page 1 right
  };
  for (const Case& c : cases) {
    world.setup.flags = c.flags;
    world.left_master = (c.flags & kPageFacing) ? &left_master : nullptr;
    Object* shape = Shape(c.page, 0, 0);
    Select(shape);
    ASSERT_EQ(Run("AddToAllPages"), 0);
    std::set<int> holding;
    for (int p = 0; p < kPages; ++p)
      if (!On(p).empty()) holding.insert(p);
    EXPECT_EQ(holding, c.pages) << c.flags << " " << c.page;
    EXPECT_EQ(On(&left_master).size(), c.left_master ? 1u : 0u);
    EXPECT_EQ(On(&master).size(), c.left_master ? 0u : 1u);
    // Every copy shares the position: a second run adds nothing.
    const size_t before = On(0).size() + On(1).size();
    ASSERT_EQ(Run("AddToAllPages"), 0);
    EXPECT_EQ(On(0).size() + On(1).size(), before);
    TearDown();
    SetUp();
  }
  // A group or a table stops the command with its status texts.
  static const uint32_t kTableSlots[] = {kAttrMeasure,   kGroupPosition, kAttrMeasure,
                                         kGroupPosition, kAttrMeasure,   kGroupPosition,
                                         kAttrMeasure,   kGroupPosition, 0};
  // Registers a table type for this test alone. Its slot list holds four attribute and default
  // pairs and ends with 0.
  ASSERT_EQ(
      KRORegister(KRORegObject, TagData{KROFourCC("TABL")}, KRORegName, reinterpret_cast<TagData>("Table"),
                  KRORegDepends, reinterpret_cast<TagData>(kTableSlots), TagEnd),
      0);
  for (uint32_t type : {kGroupType, KROFourCC("TABL")}) {
    Object* o = Make(type, 2, 0, 0, 72000, 72000);
    Select(o);
    const int statuses = Calls(kHostStatus, 0);
    EXPECT_EQ(Run("AddToAllPages"), 1);
    // The refusal of a group is spread over two status texts and that of a table takes one, so the
    // counts are compared as differences from before the run.
    EXPECT_EQ(Calls(kHostStatus, 0) - statuses, type == kGroupType ? 2 : 1);
    EXPECT_EQ(On(3).size(), 0u);
    ObjectSetSelected(o, kSelectNone);
  }
  // The objects have to go before the table type is unregistered, because an object still refers
  // to its type's definition when it is deleted.
  for (int p = 0; p < kPages; ++p)
    for (Object* o : On(p)) {
      SListRemove(o);
      ObjectDelete(&o);
    }
  KROUnregister(KRORegObject, TagData{KROFourCC("TABL")}, TagEnd);
}

TEST_F(EditCommandsTest, EveryCommandKeepsTheWaitCursorBalanced) {
  Object* a = Shape(0, 0, 0);
  Object* b = Shape(0, 100000, 0);
  Select(a);
  Select(b);
  for (const char* command :
       {"Copy", "Paste", "Duplicate", "Group", "Ungroup", "Cut", "Paste", "Erase", "Paste"}) {
    // The result is ignored, as a command with nothing to do must balance the cursor too.
    // Comparing after each command names the one that left it on.
    Run(command);
    EXPECT_EQ(Calls(kHostWait, scrivane::objects::kWaitOn), Calls(kHostWait, scrivane::objects::kWaitOff))
        << command;
  }
  // Without this the test would also pass if no command ever touched the cursor, with 0 equal to
  // 0.
  EXPECT_GT(Calls(kHostWait, scrivane::objects::kWaitOn), 5);
}

TEST_F(EditCommandsTest, CutIsUndoableAfterTheClipboardWasEmptied) {
  Object* a = Shape(2, 0, 0);
  Object* b = Shape(2, 100000, 0);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Cut"), 0);
  EXPECT_TRUE(On(2).empty());
  // The clipboard holds copies, while the cut objects themselves belong to the undo step. That is
  // why the undo below gives back the very pointers a and b.
  EXPECT_EQ(SListLength(&ObjectClipboard()->objects), 2);
  // Copying text empties the object clipboard.
  ObjectClipboardRelease();
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(On(2), (std::vector<Object*>{a, b}));
  EXPECT_EQ(world.selected_count, 2);
}

TEST_F(EditCommandsTest, ACutThatRunsOutOfMemoryLeavesEveryObjectOnItsPage) {
  std::vector<Object*> shapes;
  for (int i = 0; i < 4; ++i) {
    shapes.push_back(Shape(3, i * 80000, 0));
    Select(shapes.back());
  }
  bool done = false;
  // Moves the failing allocation one further each round until a cut gets through without meeting
  // it, so each allocation on the way is made to fail once. The limit of 200 only stops a cut that
  // never succeeds, which the check on done then reports.
  for (long n = 1; n < 200 && !done; ++n) {
    kro::MemFailAt(n);
    const int32_t result = Run("Cut");
    // Switched off before anything else runs, so that the undo and the checks cannot hit the
    // planned failure.
    kro::MemFailAt(0);
    if (result == 0) {
      done = true;
      ASSERT_EQ(Undo(), 0);
    } else {
      EXPECT_EQ(result, kErrOutOfMemory) << n;
      EXPECT_TRUE(SListIsEmpty(&ObjectClipboard()->objects)) << n;
    }
    // Holds after a failed cut and after a successful one that was undone: same objects, same
    // order, still selected. The next round relies on this, as it cuts the same selection again.
    EXPECT_EQ(On(3), shapes) << n;
    for (Object* o : shapes) EXPECT_EQ(ObjectSelectionState(o), kSelectOn) << n;
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace scrivane::testing
