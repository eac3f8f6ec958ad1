/*
 * Exercises object selection through ObjectSetSelected and checks the page list, the counters and
 * the events it leaves behind. A command named Watch claims four selection events, and its
 * function logs the name of each one delivered to it. Events() drains the queue into that log and
 * hands it over, so an expectation covers just what was raised since the previous call. A test
 * that skips Events() after a change will find the older names in its next check.
 */
#include "wordproc/objects/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/events.h"
#include "core/registry.h"
#include "wordproc/objects/testing/objects_fixture.h"

namespace scrivane::testing {
namespace {

std::vector<std::string> g_events;

// Runs as the message function of the Watch command. The log is a file-level variable because a
// plain function pointer has no access to the fixture.
int32_t Watcher(void*, int32_t message, void* pointer, intptr_t) {
  if (message == KROMsgEvent) {
    auto* delivery = static_cast<KROEventDelivery*>(pointer);
    g_events.push_back(delivery->event->name);
  }
  return 0;
}

class SelectionTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The zero pair ends the list. Static storage keeps its address valid after SetUp returns.
    static const KROEventClaim kClaims[] = {
        {kEventSelectionEmpty, 0}, {kEventSelection, 0}, {kEventLock, 0}, {kEventActiveObject, 0}, {0, 0}};
    ASSERT_EQ(KRORegister(KRORegEvent, TagData{kEventSelectionEmpty}, KRORegName, kro::testing::D("NSel"),
                          KRORegEvent, TagData{kEventSelection}, KRORegName, kro::testing::D("Selc"),
                          KRORegEvent, TagData{kEventLock}, KRORegName, kro::testing::D("Lock"), KRORegEvent,
                          TagData{kEventActiveObject}, KRORegName, kro::testing::D("ActO"), KRORegCommand,
                          kro::testing::D("Watch"), KRORegMsgFunc, kro::testing::F(Watcher), KRORegClaims,
                          kro::testing::D(kClaims), TagEnd),
              0);
    g_events.clear();
  }
  void TearDown() override {
    // The watching command is named ahead of the events it claims, and all go before the base
    // fixture deselects and deletes the boxes.
    KROUnregister(KRORegCommand, kro::testing::D("Watch"), KRORegEvent, TagData{kEventSelectionEmpty},
                  KRORegEvent, TagData{kEventSelection}, KRORegEvent, TagData{kEventLock}, KRORegEvent,
                  TagData{kEventActiveObject}, TagEnd);
    ObjectsTest::TearDown();
  }
  // The events delivered since the last call, in order.
  std::vector<std::string> Events() {
    // EventPop returns 0 as long as it handled an event, so the empty loop runs until the queue is
    // dry.
    while (EventPop(&world) == 0) {
    }
    std::vector<std::string> out;
    // Swapping with an empty vector both returns the log and resets it for the next call.
    out.swap(g_events);
    return out;
  }
  std::vector<int> SelectedPages() {
    std::vector<int> out;
    // The list node is cast straight to its page, and subtracting the array start turns the
    // address into a page index. This holds only for pages in the fixture's own array.
    for (SListNode* n = SListFirst(&world.selected_pages); n; n = SListNext(n))
      out.push_back(static_cast<int>(reinterpret_cast<DocPage*>(n) - pages));
    return out;
  }
};

using Strings = std::vector<std::string>;

// Selecting on pages 5, 2, 9 and 5 gives the list 2, 5, 9: a page is linked once however many of
// its objects are selected, while selected_count counts objects and reaches 4.
TEST_F(SelectionTest, SelectedPagesStayInPageOrder) {
  Object* five = NewBox(5);
  Object* two = NewBox(2);
  Object* nine = NewBox(9);
  Object* five_b = NewBox(5);
  for (Object* o : {five, two, nine, five_b}) EXPECT_EQ(ObjectSetSelected(o, kSelectOn), 1);
  EXPECT_EQ(SelectedPages(), (std::vector<int>{2, 5, 9}));
  EXPECT_EQ(world.selected_count, 4);
  // The most recently selected object leads its page's list.
  EXPECT_EQ(SListFirst(&pages[5].selected), &five_b->hostnode);
  // The return value tells whether anything changed, so repeating a state gives 0.
  EXPECT_EQ(ObjectSetSelected(five_b, kSelectOn), 0);
  EXPECT_EQ(ObjectSetSelected(two, kSelectNone), 1);
  EXPECT_EQ(ObjectSetSelected(two, kSelectNone), 0);
  // A null pred marks the object's selection node as unlinked.
  EXPECT_EQ(two->hostnode.pred, nullptr);
  // Page 2 leaves with its only selected object. Page 5 stays, as it still has two.
  EXPECT_EQ(SelectedPages(), (std::vector<int>{5, 9}));
  EXPECT_EQ(world.selected_count, 3);
}

// Selc follows each change, while NSel comes only when the count moves between 0 and 1: before
// Selc on the way in, after it on the way out.
TEST_F(SelectionTest, EventsFollowTheFirstAndLastSelection) {
  Object* a = NewBox(1);
  Object* b = NewBox(1);
  ObjectSetSelected(a, kSelectOn);
  EXPECT_EQ(Events(), (Strings{"NSel", "Selc"}));
  ObjectSetSelected(b, kSelectOn);
  EXPECT_EQ(Events(), (Strings{"Selc"}));
  ObjectSetSelected(a, kSelectNone);
  EXPECT_EQ(Events(), (Strings{"Selc"}));
  ObjectSetSelected(b, kSelectNone);
  EXPECT_EQ(Events(), (Strings{"Selc", "NSel"}));
  EXPECT_EQ(world.selected_count, 0);
}

// locked_count covers selected objects that are locked, so Lock is raised at 0 to 1 and at 1 to 0,
// but not when the second object joins or the first leaves.
TEST_F(SelectionTest, LockIsRaisedOnTheFirstAndLastLockedObject) {
  Object* a = NewBox(0);
  Object* b = NewBox(0);
  ObjectLockAttributes(a, 0, 3, 1);
  ObjectLockAttributes(b, 0, 3, 1);
  ObjectSetSelected(a, kSelectOn);
  // Exactly three names here also shows that locking the objects while unselected raised none of
  // the watched events.
  EXPECT_EQ(Events(), (Strings{"NSel", "Selc", "Lock"}));
  ObjectSetSelected(b, kSelectOn);
  EXPECT_EQ(Events(), (Strings{"Selc"}));
  EXPECT_EQ(world.locked_count, 2);
  ObjectSetSelected(a, kSelectNone);
  EXPECT_EQ(Events(), (Strings{"Selc"}));
  ObjectSetSelected(b, kSelectNone);
  EXPECT_EQ(Events(), (Strings{"Selc", "Lock", "NSel"}));
  EXPECT_EQ(world.locked_count, 0);
}

TEST_F(SelectionTest, TheActiveObjectIsTheFirstToBecomeActive) {
  Object* a = NewBox(0);
  Object* b = NewBox(0);
  EXPECT_EQ(ObjectSetSelected(a, kSelectActive), 1);
  EXPECT_EQ(world.active, a);
  EXPECT_EQ(ObjectSelectionState(a), kSelectActive);
  EXPECT_EQ(Events(), (Strings{"ActO", "NSel", "Selc"}));
  ObjectSetSelected(b, kSelectActive);
  EXPECT_EQ(world.active, a) << "one active object per document";
  // Set by hand to show that an object leaving the active state is dropped from blinking as well
  // as from active.
  world.blinking = a;
  ObjectSetSelected(a, kSelectOn);
  EXPECT_EQ(world.active, nullptr);
  EXPECT_EQ(world.blinking, nullptr);
  EXPECT_EQ(ObjectSelectionState(a), kSelectOn);
  EXPECT_EQ(a->flags & kObjectActive, 0);
}

}  // namespace
}  // namespace scrivane::testing
