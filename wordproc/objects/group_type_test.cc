/*
 * Runs the group and lock commands on shapes of a fixture document and checks page order,
 * selection, geometry and locks afterwards. A test makes shapes, selects them, calls Run with a
 * command name and reads the page back through On and Members. Hit tests, resizing and text spans
 * bypass the commands and message the group directly. Tests that build new groups for each case
 * rebuild the fixture in between.
 */
#include "wordproc/objects/group_type.h"

#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/objects/host_calls.h"
#include "core/events.h"
#include "wordproc/objects/group_commands.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/testing/edit_fixture.h"

namespace scrivane::testing {
namespace {

using GroupTest = EditTest;

std::vector<Object*> Members(Object* group) {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(GroupMembers(group)); n; n = SListNext(n))
    out.push_back(reinterpret_cast<Object*>(n));
  return out;
}

int32_t Hit(Object* o, int32_t x, int32_t y, int32_t sub) {
  KROHitRecord hit{x, y, 1, 1, 0, 0, 0, 0, 0};
  return scrivane::objects::SendObject(o, KROMsgHitTest, &hit, sub);
}

TEST_F(GroupTest, GroupingSelectsTheGroupAndUngroupingSelectsTheMembers) {
  // Later shapes lie behind earlier ones, so the page starts as front, a, b, back.
  Object* front = Shape(2, 300000, 300000);
  Object* a = Shape(2, 10000, 20000, 50000, 40000);
  Object* b = Shape(2, 100000, 200000, 60000, 70000);
  Object* back = Shape(2, 0, 0);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Group"), 0);
  std::vector<Object*> page = On(2);
  ASSERT_EQ(page.size(), 3u);
  Object* group = page[1];  // where its first member was
  ASSERT_TRUE(ObjectIsGroup(group));
  EXPECT_EQ(page[0], front);
  EXPECT_EQ(page[2], back);
  EXPECT_EQ(Members(group), (std::vector<Object*>{a, b}));
  EXPECT_EQ(ObjectSelectionState(group), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(a), kSelectNone);
  EXPECT_EQ(world.selected_count, 1);
  const GRect r = Position(group);
  EXPECT_EQ(r.left, 10000);
  EXPECT_EQ(r.top, 20000);
  // The right edge is b's 100000 + 60000 and the bottom its 200000 + 70000; left and top come from
  // a.
  EXPECT_EQ(r.right, 160000);
  EXPECT_EQ(r.bottom, 270000);
  ASSERT_EQ(Run("Ungroup"), 0);
  EXPECT_EQ(On(2), (std::vector<Object*>{front, a, b, back}));
  EXPECT_EQ(ObjectSelectionState(a), kSelectOn);
  EXPECT_EQ(ObjectSelectionState(b), kSelectOn);
  EXPECT_EQ(world.selected_count, 2);
  EXPECT_EQ(Run("Ungroup"), 1);  // no group selected
}

TEST_F(GroupTest, OnlyTwoOrMoreGroupableObjectsMakeAGroup) {
  struct Case {
    bool refusing_partner;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    Object* behind = Shape(4, 0, 0);
    Object* lone = Shape(4, 100000, 0);
    Object* partner = c.refusing_partner ? Make(kRefusingType, 4, 200000, 0, 72000, 72000) : nullptr;
    Select(lone);
    if (partner) Select(partner);
    EXPECT_EQ(Run("Group"), 1);
    std::vector<Object*> page = On(4);
    for (Object* o : page) EXPECT_FALSE(ObjectIsGroup(o));
    if (partner) {
      // The groupable one went to the front, deselected; the refusing one
      // stays selected.
      EXPECT_EQ(page, (std::vector<Object*>{lone, behind, partner}));
      EXPECT_EQ(ObjectSelectionState(lone), kSelectNone);
      EXPECT_EQ(ObjectSelectionState(partner), kSelectOn);
    } else {
      EXPECT_EQ(page, (std::vector<Object*>{behind, lone}));
    }
    // The fixture is rebuilt by hand so that the next case starts on fresh pages. SetUp comes
    // last, which leaves the framework a live fixture for its own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(GroupTest, ResizingMapsTheMembersAndAFlatGroupKeepsThem) {
  struct Case {
    int32_t height;  // of both members
    int32_t new_width;
    int32_t want_second_left, want_second_right;
  } cases[] = {
      {50000, 300000, 300000, 400000},  // twice as wide: distances from the left edge double
      {0, 300000, 300000, 400000},      // horizontal lines: height 0
  };
  // The group spans 100000..250000, so a width of 300000 doubles it: b's left edge is 100000 from
  // the group's and moves to 100000 + 200000. With height 0 the vertical factor is 1, and the tops
  // must stay at 50000.
  for (const Case& c : cases) {
    Object* a = Shape(1, 100000, 50000, 50000, c.height);
    Object* b = Shape(1, 200000, 50000, 50000, c.height);
    Select(a);
    Select(b);
    ASSERT_EQ(Run("Group"), 0);
    Object* group = On(1)[0];
    ASSERT_TRUE(ObjectIsGroup(group));
    GRect r = Position(group);
    ASSERT_EQ(r.right - r.left, 150000);
    r.right = r.left + c.new_width;
    ASSERT_EQ(scrivane::objects::SendObject(group, KROMsgSetPosition, &r, 0), 0);
    EXPECT_EQ(Position(a).left, 100000);
    EXPECT_EQ(Position(a).right, 200000);
    EXPECT_EQ(Position(b).left, c.want_second_left);
    EXPECT_EQ(Position(b).right, c.want_second_right);
    EXPECT_EQ(Position(b).top, 50000);
    EXPECT_EQ(Position(b).bottom - Position(b).top, c.height);
    EXPECT_EQ(Members(group).size(), 2u);
    // The mark set while the group moves its members must be gone again.
    EXPECT_EQ(a->flags & kObjectGroupPositioned, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(GroupTest, TheEmptyAreaIsNoHitButTheHandlesWorkWhenSelected) {
  Object* a = Shape(0, 0, 0, 50000, 50000);
  Object* b = Shape(0, 150000, 150000, 50000, 50000);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Group"), 0);
  Object* group = On(0)[0];
  // The group spans 0..200000 both ways, so (100000, 100000) lies inside it but on neither member.
  // That point must miss in both modes, while the corner at (0, 0) answers with a handle because
  // the group is still selected.
  struct Case {
    int32_t x, y, sub, want;
  } cases[] = {
      {100000, 100000, 0, 0},                          // between the members
      {10000, 10000, 0, kHitObject},                   // on a member
      {170000, 170000, 0, kHitObject}, {0, 0, 2, 15},  // the top left handle of the selected group
      {100000, 100000, 2, 0},                          // selected, but still nothing between
      {300000, 300000, 0, 0},                          // outside
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hit(group, c.x, c.y, c.sub), c.want) << c.x << "," << c.y << " " << c.sub;
}

TEST_F(GroupTest, LocksReachEveryDepthAndLockNeedsASelection) {
  CommandDef* lock = CommandFindDef("Lock");
  ASSERT_NE(lock, nullptr);
  KROEventDelivery delivery{&world, nullptr, lock};
  lock->msgfunc(&world, KROMsgEvent, &delivery, 0);
  EXPECT_TRUE(lock->state & kCommandStateDisabledBit);  // nothing selected
  EXPECT_EQ(Run("Lock"), 1);

  Object* a = Shape(0, 0, 0);
  Object* b = Shape(0, 100000, 0);
  Object* c = Shape(0, 200000, 0);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Group"), 0);
  // The first group is still selected, so adding c and grouping again nests it inside the outer
  // group.
  Select(c);
  ASSERT_EQ(Run("Group"), 0);
  Object* outer = On(0)[0];
  ASSERT_EQ(Members(outer).size(), 2u);
  lock->msgfunc(&world, KROMsgEvent, &delivery, 0);
  EXPECT_FALSE(lock->state & kCommandStateDisabledBit);
  ASSERT_EQ(Run("Lock"), 0);
  // Only the selected outer group counts here, although its members are locked as well.
  EXPECT_EQ(world.locked_count, 1);
  for (Object* o : {outer, a, b, c}) EXPECT_EQ(ObjectGetDefAttrs(o, nullptr), 0xF);
  ASSERT_EQ(Run("Unlock"), 0);
  for (Object* o : {outer, a, b, c}) EXPECT_EQ(ObjectGetDefAttrs(o, nullptr), 0);
  // Only From Left (8) and From Top (4) are locked, which makes 0xC; width and height stay free.
  ObjectSetOriginLock(outer, 1);
  for (Object* o : {outer, a, b, c}) EXPECT_EQ(ObjectGetDefAttrs(o, nullptr), 0xC);
}

TEST_F(GroupTest, TheGroupCombinesTheMembersRepelAndLocks) {
  struct Case {
    int32_t repel[2];
    int32_t locks[2];  // lock masks, From Left in bit 3
    int32_t want_repel, want_locks;
  } cases[] = {
      {{0, 0}, {0, 0}, 0, 0},     {{1, 0}, {8, 0}, 1, 8},
      {{2, 0}, {8, 1}, 2, 9},     {{2, 5}, {4, 2}, 1, 6},  // bit 0 of 2 | 5 is set
      {{2, 6}, {0xF, 0}, 2, 0xF},
  };
  // The expected locks are the members' masks combined by or, such as 4 | 2 = 6. The repel values
  // are combined too, but only one mode results: 1 if bit 0 is set, else 2 if bit 1 is. So 2 and 6
  // give 2, without the contour bit.
  for (const Case& c : cases) {
    Object* members[2];
    for (int i = 0; i < 2; ++i) {
      members[i] = Shape(6, i * 100000, 0);
      SetSlot(members[i], kSlotTextRepel, c.repel[i]);
      for (int32_t slot = 0; slot < 4; ++slot)
        if (c.locks[i] & (8 >> slot)) ObjectLockAttributes(members[i], slot, slot, 1);
      Select(members[i]);
    }
    ASSERT_EQ(Run("Group"), 0);
    Object* group = On(6)[0];
    EXPECT_EQ(kro::SlotInt(group, kSlotTextRepel), c.want_repel);
    EXPECT_EQ(ObjectGetDefAttrs(group, nullptr), c.want_locks);
    TearDown();
    SetUp();
  }
}

TEST_F(GroupTest, InContourModesTheMembersNarrowTheTextSpan) {
  Object* a = Shape(0, 0, 0, 50000, 50000);
  Object* b = Shape(0, 0, 100000, 200000, 50000);
  Select(a);
  Select(b);
  ASSERT_EQ(Run("Group"), 0);
  Object* group = On(0)[0];
  SetSlot(group, kSlotStandOff, 1000);
  struct Case {
    int32_t mode;
    int32_t want_left;  // of a line beside the first member, text on the right
  } cases[] = {{2, 201000}, {6, 51000}};
  // Mode 2 clears the whole group: 200000 + 1000 of stand-off. In mode 6 the line at 10000..20000
  // meets only a, as b starts at 100000, so the text begins at 50000 + 1000. The stand-off was set
  // on the group alone and must reach the members.
  for (const Case& c : cases) {
    SetSlot(group, kSlotTextRepel, c.mode);
    GRect line{0, 10000, 600000, 20000};
    EXPECT_EQ(scrivane::objects::SendObject(group, KROMsgRepelSpan, &line, 2), 0);
    EXPECT_EQ(line.left, c.want_left) << c.mode;
  }
  EXPECT_EQ(kro::SlotInt(a, kSlotTextRepel), 0);  // the member's own mode is back
}

TEST_F(GroupTest, GroupsNestedAThousandDeepDrawHitScaleLockAndFree) {
  constexpr int kDepth = 1000;
  Object* inner = Shape(0, 10000, 10000, 20000, 20000);
  SListRemove(inner);
  Object* outer = inner;
  for (int i = 0; i < kDepth; ++i) {
    Object* group = nullptr;
    ASSERT_EQ(ObjectNew(&group, kGroupType, 1), 0);
    SListAddBefore(&outer->node, &GroupMembers(group)->tail);
    SetSlot(group, kSlotFromLeft, 10000);
    SetSlot(group, kSlotFromTop, 10000);
    SetSlot(group, kSlotWidth, 20000);
    SetSlot(group, kSlotHeight, 20000);
    // Drawing and hit testing skip a member whose bounds miss, so each wrapper takes over the
    // bounds of what it holds.
    group->bounds = outer->bounds;
    group->owner = group->document = &world;
    outer = group;
  }
  SListAddAfter(&outer->node, &pages[0].objects);
  KRODrawRecord draw{nullptr, {0, 0, 100000, 100000}, 0};
  EXPECT_EQ(scrivane::objects::SendObject(outer, KROMsgDraw, &draw, 2), 0);
  EXPECT_EQ(Hit(outer, 15000, 15000, 0), kHitObject);
  EXPECT_EQ(Hit(outer, 5000, 5000, 0), 0);
  // The size grows from 20000 to 40000. Each level maps its member from the same old to the same
  // new rectangle, so the factor of 2 does not build up and the innermost shape ends at 50000.
  GRect twice{10000, 10000, 50000, 50000};
  ASSERT_EQ(scrivane::objects::SendObject(outer, KROMsgSetPosition, &twice, 0), 0);
  EXPECT_EQ(Position(inner).right, 50000);
  EXPECT_EQ(Position(inner).bottom, 50000);
  GroupLockMembers(outer, 1);
  EXPECT_EQ(ObjectGetDefAttrs(inner, nullptr), 0xF);
  // Freed with the page at the end of the test.
}

}  // namespace
}  // namespace scrivane::testing
