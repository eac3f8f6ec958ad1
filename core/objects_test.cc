/*
 * Drives the object and attribute functions against small registered object types and checks both
 * their results and their side effects. The fixture supplies a document, a page and a host, and
 * collects the messages objects receive, the undo data changes and the calls made to the view. A
 * test therefore builds a box, clears these recordings, performs one operation and compares what
 * was recorded since. Clearing matters because building a box and earlier steps leave entries of
 * their own. Allocation failures are provoked with kro::MemFailAt, whose argument picks the
 * allocation to fail and whose 0 switches this off again.
 */
#include "core/objects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/gattr.h"
#include "core/geometry.h"
#include "core/object_io.h"
#include "core/testing/drawing_host.h"
#include "core/testing/object_fixture.h"

namespace {

using kro::testing::kBoxSlots;
using kro::testing::kBoxType;
using kro::testing::kColourType;
using kro::testing::kFrameType;
using kro::testing::kGroupPos;
using kro::testing::kSlotColour;
using kro::testing::kSlotText;
using kro::testing::ObjectTest;

// Takes references so that a braced GRect temporary can be compared, which GRectEqual's pointer
// parameters do not allow directly.
bool Eq(const GRect& a, const GRect& b) { return GRectEqual(&a, &b); }

// A slot points at the attribute's value, so the attribute itself is recovered from that pointer
// first. AttributeChange writes the old value back into the buffer it is given; here that is the
// by-value parameter, so the caller never sees it. Use AttributeChange directly where the old
// value matters.
int32_t Change(Object* o, int32_t slot, int32_t value) {
  return AttributeChange(KROAttrFromValue(o->slots[slot]), &value, nullptr);
}

TEST_F(ObjectTest, NewWithoutInitHasEmptySlotsAndHearsNothing) {
  Object* o = nullptr;
  ASSERT_EQ(ObjectNew(&o, kBoxType, 0), 0);
  for (int i = 0; i < kBoxSlots; ++i) EXPECT_EQ(o->slots[i], nullptr);
  EXPECT_TRUE(messages.empty());
  // The private data begins directly behind the last slot pointer, so its place depends on the
  // number of slots of the type.
  EXPECT_EQ(o->data, static_cast<void*>(&o->slots[kBoxSlots]));
  ObjectDelete(&o);
  EXPECT_EQ(o, nullptr);
}

TEST_F(ObjectTest, NewWithInitFillsEverySlotThenSendsCopy) {
  Object* o = nullptr;
  ASSERT_EQ(ObjectNew(&o, kBoxType, 1), 0);
  // One message for each slot, in slot order, and then a single closing one, hence the extra 1.
  ASSERT_EQ(messages.size(), size_t(kBoxSlots) + 1);
  for (int i = 0; i < kBoxSlots; ++i) {
    EXPECT_EQ(messages[i].message, KROMsgInitSlot);
    EXPECT_EQ(messages[i].value, i);
  }
  EXPECT_EQ(messages.back().message, KROMsgNew);
  // The value tells how the object came about: 1 for a new one, while the clone test below sees 2
  // or 3.
  EXPECT_EQ(messages.back().value, 1);
  EXPECT_EQ(Value(o, kSlotStandOff), kDefaultStandOff);
  EXPECT_EQ(Value(o, kSlotBorderWidth), kDefaultBorderWidth);
  EXPECT_EQ(Value(o, kSlotBorderColour), 0);
  // The text slot holds a pointer to characters rather than a number, so it is read as char** and
  // starts out null.
  EXPECT_EQ(*static_cast<char**>(o->slots[kSlotText]), nullptr);
  EXPECT_EQ(o->document, nullptr);
  ObjectDelete(&o);

  EXPECT_EQ(ObjectNew(&o, KROFourCC("ZZZZ"), 1), kErrObjectMissing);
  EXPECT_EQ(Error().second, "Cannot create an object ZZZZ - definition not found");
  Attribute* a = nullptr;
  EXPECT_EQ(AttributeNew(&a, KROFourCC("ZZZZ"), 1), kErrAttributeMissing);
  EXPECT_EQ(Error().second, "Attribute not found");
}

// Sweeps the point of failure: round n makes allocation n fail, and the first round that succeeds
// proves that there are no more allocations to try. No count has to be kept up to date here when
// creation or cloning starts to allocate more.
TEST_F(ObjectTest, EveryAllocationFailureOfCreationAndCloningLeavesNothing) {
  for (long n = 1;; ++n) {
    Object* o = nullptr;
    kro::MemFailAt(n);
    int32_t err = ObjectNew(&o, kBoxType, 1);
    // Switched off at once, so that the checks and deletions that follow cannot run into the
    // provoked failure.
    kro::MemFailAt(0);
    if (err == 0) {
      // The object from the first successful round serves as the source for a sweep of its own in
      // each of the three clone modes.
      for (int mode = 0; mode < 3; ++mode) {
        for (long k = 1;; ++k) {
          Object* c = nullptr;
          kro::MemFailAt(k);
          int32_t e = ObjectClone(&c, o, mode);
          kro::MemFailAt(0);
          if (e == 0) {
            ObjectDelete(&c);
            // Leaves only the sweep over k; the next clone mode follows.
            break;
          }
          EXPECT_EQ(e, kErrOutOfMemory);
          EXPECT_EQ(c, nullptr);
        }
      }
      ObjectDelete(&o);
      break;
    }
    EXPECT_EQ(err, kErrOutOfMemory);
    EXPECT_EQ(o, nullptr);
  }
}

TEST_F(ObjectTest, AnIdenticalValueChangesNothingAndSendsNothing) {
  Object* o = NewBox(100, 200, 3000, 4000);
  // Shown, as in the next test, where a different width does reach view call 2. The count of 0
  // below is thus owed to the equal value.
  o->flags |= kObjectShown;
  messages.clear();
  EXPECT_EQ(Change(o, kSlotWidth, 3000), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(data_changes.empty());
  EXPECT_EQ(host->ViewCount(2), 0);
}

TEST_F(ObjectTest, ARealChangeNotifiesRecordsUndoAndMovesTheBounds) {
  Object* o = NewBox(100, 200, 3000, 4000);
  o->flags |= kObjectShown;
  messages.clear();
  int32_t width = 500;  // below the minimum: message 21 clamps it
  ASSERT_EQ(AttributeChange(Attr(o, kSlotWidth), &width, nullptr), 0);
  EXPECT_EQ(width, 3000);  // the caller's buffer holds the old value
  EXPECT_EQ(Value(o, kSlotWidth), kMinObjectSize);
  ASSERT_EQ(Sent(KROMsgChanging).size(), 1u);
  ASSERT_EQ(Sent(KROMsgChanged).size(), 1u);
  EXPECT_EQ(Sent(KROMsgChanged)[0].slots, std::vector<int32_t>{kSlotWidth});
  ASSERT_EQ(data_changes.size(), 1u);
  EXPECT_EQ(data_changes[0].object, o);
  // The record pairs the slot with its old value, 3000, which is what undoing needs, not with the
  // clamped new one.
  EXPECT_EQ(data_changes[0].changes, (std::vector<std::pair<int32_t, int32_t>>{{kSlotWidth, 3000}}));
  EXPECT_EQ(host->ViewCount(2), 1);
  // The clamped width counts, not the requested one: 500 becomes 1000, so the right edge is 100 +
  // 1000 = 1100.
  EXPECT_EQ(o->bounds.right, 100 + kMinObjectSize);
  EXPECT_EQ(Sent(KROMsgMoved).size(), 1u);
  EXPECT_GE(host->ViewCount(1), 1);  // the old and new areas are redrawn
  // The undo step was kept.
  ASSERT_NE(kro::DocumentUndoList(&doc), nullptr);
  EXPECT_EQ(kro::DocumentUndoList(&doc)->count, 1);

  // Flag 6 (no undo) and no document: nothing recorded.
  o->flags |= kObjectNoUndo;
  EXPECT_EQ(Change(o, kSlotHeight, 5000), 0);
  // Still the single record of the width change; the height change succeeded without adding one.
  EXPECT_EQ(data_changes.size(), 1u);
}

TEST_F(ObjectTest, ALockedAttributeRefusesTheWholeChange) {
  Object* o = NewBox(100, 200, 3000, 4000);
  messages.clear();
  // The locked attribute comes second in the call below, so the locks have to be checked for the
  // whole list before the first value is written.
  Attr(o, kSlotHeight)->flags |= kAttrLocked;
  int32_t width = 9000, height = 9000;
  EXPECT_EQ(AttributeChange(Attr(o, kSlotWidth), &width, Attr(o, kSlotHeight), &height, nullptr),
            kErrAttributeLocked);
  EXPECT_EQ(Value(o, kSlotWidth), 3000);  // the pair before the locked one is untouched too
  EXPECT_EQ(Value(o, kSlotHeight), 4000);
  // On refusal the buffer keeps the requested value; the old value is swapped in only when the
  // change takes place.
  EXPECT_EQ(width, 9000);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(data_changes.empty());
}

TEST_F(ObjectTest, ChangeFailuresLeaveEveryValueAsItWas) {
  Object* a = NewBox(0, 0, 3000, 3000);
  Object* b = nullptr;
  ASSERT_EQ(ObjectClone(&b, a, 1), 0);  // shares every attribute
  SListAddAfter(b, &page.objects);
  messages.clear();
  // Two change records of two items each are made before anything changes:
  // a failure there changes nothing.
  for (long n = 1; n <= 6; ++n) {
    int32_t width = 7000, height = 8000;
    kro::MemFailAt(n);
    EXPECT_EQ(AttributeChange(Attr(a, kSlotWidth), &width, Attr(a, kSlotHeight), &height, nullptr),
              kErrOutOfMemory);
    kro::MemFailAt(0);
    EXPECT_EQ(Value(a, kSlotWidth), 3000);
    // Both objects share the attributes, so reading the width through one and the height through
    // the other covers both values for both objects.
    EXPECT_EQ(Value(b, kSlotHeight), 3000);
    EXPECT_TRUE(messages.empty());
  }
  // The undo step of the first object cannot be made: the change stands, the
  // failure is reported, and the second object still hears of it.
  int32_t width = 7000, height = 8000;
  kro::MemFailAt(7);
  EXPECT_EQ(AttributeChange(Attr(a, kSlotWidth), &width, Attr(a, kSlotHeight), &height, nullptr),
            kErrOutOfMemory);
  kro::MemFailAt(0);
  EXPECT_EQ(Value(b, kSlotWidth), 7000);
  EXPECT_EQ(Value(b, kSlotHeight), 8000);
  // Both users heard, each once with both slots.
  ASSERT_EQ(Sent(KROMsgChanged).size(), 2u);
  for (const auto& m : Sent(KROMsgChanged))
    EXPECT_EQ(m.slots, (std::vector<int32_t>{kSlotWidth, kSlotHeight}));
  // Two objects heard of the change but only one record exists, because the step for the first
  // object was the one that failed.
  EXPECT_EQ(data_changes.size(), 1u);
}

TEST_F(ObjectTest, CloneModesShareOrCopyAttributes) {
  Object* source = NewBox(0, 0, 3000, 3000);
  Object* other = NewBox(0, 0, 3000, 3000);
  // The colour is shared with another object; the text is the source's own.
  ASSERT_EQ(ObjectConnectAttrib(other, Attr(source, kSlotColour), kSlotColour, 1), 0);
  Attr(source, kSlotStandOff)->flags |= kAttrPersistent;
  struct Case {
    int32_t mode;
    bool colour_shared;
    bool text_shared;
    bool persistent_shared;
    intptr_t copy_value;
  };
  // Mode 0 shares an attribute that already has several users or is persistent and copies the
  // rest: the colour has two users and is shared, the text has one and is copied. Mode 1 shares
  // all three, mode 2 copies all three. The last column is the value sent with the new message, 3
  // for the fully sharing mode and 2 otherwise.
  const Case cases[] = {{0, true, false, true, 2}, {1, true, true, true, 3}, {2, false, false, false, 2}};
  for (const Case& c : cases) {
    messages.clear();
    Object* clone = nullptr;
    ASSERT_EQ(ObjectClone(&clone, source, c.mode), 0);
    EXPECT_EQ(clone->slots[kSlotColour] == source->slots[kSlotColour], c.colour_shared) << c.mode;
    EXPECT_EQ(clone->slots[kSlotText] == source->slots[kSlotText], c.text_shared) << c.mode;
    EXPECT_EQ(clone->slots[kSlotStandOff] == source->slots[kSlotStandOff], c.persistent_shared) << c.mode;
    EXPECT_EQ(Value(clone, kSlotWidth), 3000);
    EXPECT_EQ(clone->document, source->document);
    EXPECT_TRUE(GRectEqual(&clone->bounds, &source->bounds));
    // Cloning sends no message per slot, unlike creation; the clone hears one message, and its
    // pointer names the source.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, KROMsgNew);
    EXPECT_EQ(messages[0].pointer, source);
    EXPECT_EQ(messages[0].value, c.copy_value);
    EXPECT_EQ(Attr(clone, kSlotWidth)->flags & kAttrLocked, 0);
    // The clones of modes 0 and 1 share the persistent attribute. If one lived on, the attribute
    // would still have a user after the source is dropped below.
    ObjectDelete(&clone);
  }
  // The persistent attribute outlives its last user.
  Attribute* kept = Attr(source, kSlotStandOff);
  Drop(source);
  EXPECT_TRUE(SListIsEmpty(&kept->users));
  // With no user left the attribute can be deleted, and the test has to do it because no object
  // refers to it any more.
  EXPECT_EQ(AttributeDelete(&kept), 0);
  // The shared colour stays with the other object.
  EXPECT_EQ(SListLength(&Attr(other, kSlotColour)->users), 1);
}

TEST_F(ObjectTest, AttributesInUseCannotBeDeleted) {
  Object* o = NewBox(0, 0, 3000, 3000);
  Attribute* a = Attr(o, kSlotWidth);
  EXPECT_EQ(AttributeDelete(&a), kErrAttributeInUse);
  EXPECT_EQ(Error().second, "Attribute Number is in use - cannot delete");
  // A refused deletion leaves the caller's pointer in place instead of setting it to null.
  EXPECT_EQ(a, Attr(o, kSlotWidth));
}

TEST_F(ObjectTest, ReplacingASlotInADocumentTellsTheObject) {
  Object* o = NewBox(0, 0, 3000, 3000);
  o->flags |= kObjectShown;
  Attribute* fresh = nullptr;
  ASSERT_EQ(AttributeNew(&fresh, kColourType, 1), 0);
  int32_t red = 0xFF;
  // Written straight into the value while the attribute has no users, so there is nobody to
  // notify.
  std::memcpy(fresh->value, &red, 4);
  messages.clear();
  ASSERT_EQ(ObjectConnectAttrib(o, fresh, kSlotColour, 1), 0);
  // Further messages may follow the pair, so only a minimum is asked for and the first two are
  // checked for their order.
  ASSERT_EQ(messages.size() >= 2, true);
  EXPECT_EQ(messages[0].message, KROMsgChanging);
  EXPECT_EQ(messages[1].message, KROMsgChanged);
  EXPECT_EQ(messages[1].slots, std::vector<int32_t>{kSlotColour});
  EXPECT_EQ(host->ViewCount(17), 1);  // a colour changed: the palette hears once
  EXPECT_EQ(host->ViewCount(2), 1);
  EXPECT_EQ(Value(o, kSlotColour), 0xFF);
  // Outside a document nothing is sent.
  Object* loose = NewBox(0, 0, 3000, 3000, false);
  messages.clear();
  ASSERT_EQ(ObjectConnectAttrib(loose, fresh, kSlotColour, 1), 0);
  EXPECT_TRUE(messages.empty());
  // The same attribute now sits in a slot of both boxes, and its list of users counts them both.
  EXPECT_EQ(SListLength(&fresh->users), 2);
  EXPECT_EQ(ObjectDisconnectAttrib(loose, kSlotColour, 1), fresh);
  // The first call emptied the slot and handed back the attribute; a second one finds nothing and
  // answers null.
  EXPECT_EQ(ObjectDisconnectAttrib(loose, kSlotColour, 1), nullptr);
  Drop(loose);
}

TEST_F(ObjectTest, BreakLinksGivesPrivateCopiesAllOrNone) {
  Object* a = NewBox(0, 0, 3000, 3000);
  Object* b = nullptr;
  ASSERT_EQ(ObjectClone(&b, a, 1), 0);
  SListAddAfter(b, &page.objects);
  // The same clone is used again after a failure, so a failed attempt must leave it in a state
  // from which a later one can succeed.
  for (long n = 1;; ++n) {
    kro::MemFailAt(n);
    int32_t err = ObjectBreakLinks(b, kSlotFromLeft, kSlotHeight);
    kro::MemFailAt(0);
    if (err == 0) break;
    EXPECT_EQ(err, kErrOutOfMemory);
  }
  for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot) {
    EXPECT_NE(a->slots[slot], b->slots[slot]);
    EXPECT_EQ(Value(b, slot), Value(a, slot));
  }
  // The range given above includes both its ends, slots 0 to 3. The colour lies outside it and
  // remains shared.
  EXPECT_EQ(a->slots[kSlotColour], b->slots[kSlotColour]);
}

TEST_F(ObjectTest, PositionLocksAndChangeQuestions) {
  Object* o = NewBox(100, 200, 3000, 4000);
  GRect r;
  ObjectGetPosition(o, &r);
  // The slots hold left, top, width and height, so the far edges are sums: 100 + 3000 = 3100 and
  // 200 + 4000 = 4200.
  EXPECT_TRUE(Eq(r, GRect{100, 200, 3100, 4200}));
  EXPECT_EQ(ObjectIsLocked(o), 0);
  o->flags |= kObjectShown;
  ObjectLockAttributes(o, kSlotFromLeft, kSlotFromLeft, 1);
  ObjectLockAttributes(o, kSlotHeight, kSlotHeight, 1);
  EXPECT_EQ(host->ViewCount(2), 2);
  // The answer has one bit per locked slot, 1 shifted left by the slot number: From Left is slot 0
  // and gives 1, Height is slot 3 and gives 8.
  EXPECT_EQ(ObjectGetDefAttrs(o, &r), 8 | 1);
  // Two locked slots out of the four position slots are enough for the object to count as locked.
  EXPECT_EQ(ObjectIsLocked(o), 1);
  EXPECT_EQ(ObjectIsAttribLocked(o, kSlotHeight), 1);
  ObjectLockAttributes(o, kSlotFromLeft, kSlotHeight, 0);
  EXPECT_EQ(ObjectIsLocked(o), 0);

  // A change list made by hand with one item, the width going from 1 to 2. The questions below are
  // answered from this list; the object's own width is not touched.
  int32_t old_width = 1, new_width = 2;
  KROChangeItem item{{}, &old_width, &new_width, kSlotWidth};
  SList changes;
  SListNew(&changes);
  SListAddAfter(&item, &changes);
  EXPECT_EQ(ObjectIsAttribChanging(&changes, kSlotWidth), &item);
  EXPECT_EQ(ObjectIsAttribChanging(&changes, kSlotHeight), nullptr);
  // The list of slots ends with -1, because 0 is a valid slot. One match among them is enough for
  // a 1.
  EXPECT_EQ(ObjectAreAttribsChanging(&changes, kSlotHeight, kSlotWidth, -1), 1);
  EXPECT_EQ(ObjectAreAttribsChanging(&changes, kSlotHeight, -1), 0);
  EXPECT_EQ(ObjectIsAttribGroupChanging(o, &changes, kGroupPos), 1);
  EXPECT_EQ(ObjectIsAttribGroupChanging(o, &changes, KROFourCC("NONE")), 0);
  // The last argument selects the old value with 1 and the new one with 0. A slot that is not in
  // the list yields the object's current value, so a caller can use the result without asking
  // first whether the slot changes.
  EXPECT_EQ(ObjectGetChangingPtr(o, kSlotWidth, &changes, 1), &old_width);
  EXPECT_EQ(ObjectGetChangingPtr(o, kSlotWidth, &changes, 0), &new_width);
  EXPECT_EQ(ObjectGetChangingPtr(o, kSlotHeight, &changes, 1), o->slots[kSlotHeight]);
}

TEST_F(ObjectTest, DefaultMessagesAnswerAsTheTableSays) {
  Object* o = NewBox(1000, 2000, 30000, 40000);
  struct Clamp {
    int32_t slot;
    int32_t in;
    int32_t out;
  };
  // Sizes, stand-off and border width are forced into their limits, but a position may be
  // negative: From Left keeps its -5.
  const Clamp clamps[] = {{kSlotWidth, 500, 1000},   {kSlotHeight, 60000000, kMaxObjectSize},
                          {kSlotStandOff, -5, 0},    {kSlotStandOff, 20000000, kMaxStandOff},
                          {kSlotBorderWidth, -1, 0}, {kSlotFromLeft, -5, -5}};
  for (const Clamp& c : clamps) {
    int32_t v = c.in;
    // The handler corrects the proposed value in place, which is how AttributeChange ends up
    // storing a clamped width.
    ObjectMsgFunc(o, KROMsgChanging, &v, c.slot);
    EXPECT_EQ(v, c.out) << c.slot;
  }
  // Slot -2 stands for a whole rectangle that is made square by its longer side. This one is 30
  // wide and 10 high, so its bottom moves to 10 + 30 = 40.
  GRect square{10, 10, 40, 20};
  ObjectMsgFunc(o, KROMsgChanging, &square, -2);
  EXPECT_TRUE(Eq(square, GRect{10, 10, 40, 40}));
  // Dragged the other way, from (40, 20) up and to the left. The starting corner stays, the height
  // grows to 30 and reaches 20 - 30 = -10, and the edges come back in ascending order.
  GRect reversed{40, 20, 10, 10};
  ObjectMsgFunc(o, KROMsgChanging, &reversed, -2);
  EXPECT_TRUE(Eq(reversed, GRect{10, -10, 40, 20}));

  EXPECT_EQ(ObjectMsgFunc(o, KROMsgState, nullptr, 2), 1);
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgState, nullptr, 5), 5);
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgText, nullptr, 0), kErrNoText);
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgTextCommand, nullptr, 0), kErrNoText);
  // Starts as a non-null pointer so that the null written by the handler can be noticed.
  void* next = o;
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgLinked, &next, 0), 0);
  EXPECT_EQ(next, nullptr);
  void* record[3] = {};
  ObjectMsgFunc(o, KROMsgIdentify, record, 0);
  EXPECT_EQ(record[2], o);

  char name[kSlotNameBytes];
  const std::pair<int32_t, const char*> names[] = {{0, "From Left"}, {1, "From Top"}, {2, "Width"},
                                                   {3, "Height"},    {4, "Number"},   {5, "Stand Off"},
                                                   {6, "Border"},    {9, "Colour"}};
  for (const auto& [slot, text] : names) {
    ObjectMsgFunc(o, KROMsgSlotName, name, slot);
    EXPECT_STREQ(name, text);
  }

  // The box spans 1000 to 31000 across. Its left and top edges belong to it and its right edge
  // does not, so x = 31000 is already a miss.
  GPoint inside{1000, 2000}, outside{31000, 2000};
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &inside, 0), kHitObject);
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &outside, 0), 0);
  // The same rule for rectangles, asked with value 1: the first overlaps the box by 1000 units,
  // the second only shares the edge at 31000.
  GRect touch{30000, 0, 40000, 3000}, clear{31000, 0, 40000, 3000};
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &touch, 1), 1);
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &clear, 1), 0);

  GRect position{};
  ObjectMsgFunc(o, KROMsgBounds, &position, 2);
  EXPECT_TRUE(Eq(position, GRect{1000, 2000, 31000, 42000}));

  // Message 41: text beside the bounds keeps the stand-off.
  GRect span{0, 10000, 100000, 11000};
  ObjectMsgFunc(o, KROMsgRepelSpan, &span, 1);
  // With a stand-off of 18000 the right end becomes 1000 - 18000 = -17000. That lies left of the
  // span's start at 0, so no room for text is left on that side.
  EXPECT_EQ(span.right, 1000 - kDefaultStandOff);
}

TEST_F(ObjectTest, SetPositionChangesTheFourSlotsAsOneStep) {
  Object* o = NewBox(1000, 2000, 30000, 40000);
  messages.clear();
  GRect target{5000, 6000, 15000, 26000};
  ASSERT_EQ(ObjectMsgFunc(o, KROMsgSetPosition, &target, 0), 0);
  GRect now;
  ObjectGetPosition(o, &now);
  EXPECT_TRUE(GRectEqual(&now, &target));
  // One message naming all four slots shows that they went through a single change; four separate
  // changes would have sent four.
  ASSERT_EQ(Sent(KROMsgChanged).size(), 1u);
  EXPECT_EQ(Sent(KROMsgChanged)[0].slots, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(GRectEqual(&o->bounds, &target));
  // Mode 1: the rectangle is a new bounding rectangle; the margins stay.
  o->bounds = GRect{4000, 5000, 16000, 27000};
  GRect moved{14000, 5000, 26000, 27000};
  ASSERT_EQ(ObjectMsgFunc(o, KROMsgSetPosition, &moved, 1), 0);
  ObjectGetPosition(o, &now);
  // The margin of 1000 is taken off the new bounds on each side: 14000 + 1000 = 15000 on the left
  // and 26000 - 1000 = 25000 on the right.
  EXPECT_TRUE(Eq(now, GRect{15000, 6000, 25000, 26000}));
}

TEST_F(ObjectTest, BoundsChangesRedrawTheDifferences) {
  Object* o = NewBox(0, 0, 10000, 10000);
  // Emptied because the check below looks at the first recorded call by its index.
  host->view_calls.clear();
  messages.clear();
  GRect grown{0, 0, 20000, 10000};
  ObjectSetBounding(o, &grown, 0, 0);
  ASSERT_EQ(host->ViewCount(1), 1);
  // Only the right edge moved, from 10000 to 20000, so just the added strip is redrawn.
  EXPECT_TRUE(Eq(host->view_calls[0].rect, GRect{10000, 0, 20000, 10000}));
  EXPECT_EQ(host->ViewCount(16), 1);
  ASSERT_EQ(Sent(KROMsgMoved).size(), 1u);
  // Apart: both redrawn whole.
  host->view_calls.clear();
  GRect apart{50000, 50000, 60000, 60000};
  ObjectSetBounding(o, &apart, 0, 0);
  EXPECT_EQ(host->ViewCount(1), 2);
  // Mode -1 stores without drawing.
  host->view_calls.clear();
  GRect quiet{0, 0, 1000, 1000};
  ObjectSetBounding(o, &quiet, 0, -1);
  EXPECT_EQ(host->ViewCount(1), 0);
  EXPECT_TRUE(GRectEqual(&o->bounds, &quiet));
}

TEST_F(ObjectTest, RepellingObjectsTellTextFramesWhereToReLayOut) {
  Object* frame = nullptr;
  ASSERT_EQ(ObjectNew(&frame, kFrameType, 1), 0);
  // The frame is set up by hand: its bounds, its document and its place on the page are what the
  // search for affected text frames has to go by.
  frame->bounds = GRect{0, 0, 100000, 100000};
  frame->document = &doc;
  SListAddAfter(frame, &page.objects);
  Object* box = NewBox(20000, 20000, 10000, 10000);
  int32_t repel = 1;
  ASSERT_EQ(AttributeChange(Attr(box, kSlotTextRepel), &repel, nullptr), 0);
  messages.clear();
  host->calls.clear();
  GRect area{20000, 20000, 30000, 30000};
  ObjectRepelRect(box, &area, 1);
  EXPECT_EQ(host->Count(10), 1);  // the page looked up
  // Collects the rectangles of the re-layout messages and checks on the way that the frame, and
  // not the box, received them.
  auto relayouts = [&] {
    std::vector<GRect> out;
    for (const auto& m : messages) {
      if (m.message == KROMsgRelayout) {
        EXPECT_EQ(m.self, frame);
        out.push_back(m.rect);
      }
    }
    return out;
  };
  // Grown by the stand-off (18000) and cut to the frame.
  messages.clear();
  ObjectRepelRect(box, &area, 1);
  auto first = relayouts();
  ASSERT_EQ(first.size(), 1u);
  // 20000 - 18000 = 2000 and 30000 + 18000 = 48000. Both lie within the frame's 0 to 100000, so
  // the cut takes nothing away here.
  EXPECT_TRUE(Eq(first[0], GRect{2000, 2000, 48000, 48000}))
      << first[0].left << " " << first[0].top << " " << first[0].right << " " << first[0].bottom;
  // Moving the box re-lays out both the old and the new place.
  messages.clear();
  GRect moved{40000, 40000, 50000, 50000};
  ObjectSetBounding(box, &moved, 0, 0);
  auto second = relayouts();
  // The old area reaches from 2000 to 48000 and the new one from 22000 to 68000. They are merged,
  // so the frame is asked once, for 2000 to 68000.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(Eq(second[0], GRect{2000, 2000, 68000, 68000}));
}

TEST_F(ObjectTest, HandlesAreFoundThroughTheView) {
  Object* o = NewBox(10000, 10000, 10000, 10000);
  const GPoint points[] = {{10000, 10000}, {20000, 20000}};
  KROHitRecord hit{20050, 19950, 100, 100, 0, 0, 0, 0, 0};
  // The hit lies 50 units from the second point in both directions. The answer is the first code
  // plus the index of the point, 7 + 1 = 8, and 0 is kept for no handle.
  EXPECT_EQ(ObjectWhichHandle(o, &hit, points, 2, 7), 8);
  EXPECT_EQ(hit.detail, kHitDetailHandle);
  EXPECT_EQ(hit.anchor_x, 20000);
  KROHitRecord miss{15000, 15000, 100, 100, 0, 0, 0, 0, 0};
  EXPECT_EQ(ObjectWhichHandle(o, &miss, points, 2, 7), 0);
  // The point is 5000 units from both handles but inside the box, so the answer falls back to the
  // object itself.
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &miss, 2), kHitObject);
}

TEST_F(ObjectTest, AdoptionGivesTheChildTheParentsDocument) {
  Object* parent = NewBox(0, 0, 1000, 1000);
  parent->page = 3;
  Object* child = NewBox(0, 0, 1000, 1000, false);
  EXPECT_EQ(ObjectAdopt(parent, child, 1), 0);
  EXPECT_EQ(child->document, &doc);
  EXPECT_EQ(child->page, 3);
  EXPECT_EQ(ObjectAdopt(parent, child, 0), 0);
  EXPECT_EQ(child->document, nullptr);
  Drop(child);
}

TEST_F(ObjectTest, DeletingAShownObjectTellsTheView) {
  Object* o = NewBox(0, 0, 1000, 1000);
  o->flags |= kObjectShown;
  host->view_calls.clear();
  messages.clear();
  Drop(o);
  ASSERT_EQ(host->ViewCount(2), 1);
  // View call 2 also follows changes of values and locks in the tests above; for a deletion its b
  // is -1.
  EXPECT_EQ(host->view_calls[0].b, -1);
  ASSERT_EQ(Sent(KROMsgFree).size(), 1u);
}

}  // namespace

namespace {

using kro::testing::DrawingHost;

TEST_F(ObjectTest, DefaultDrawingOutlinesAndMarksThePosition) {
  DrawingHost h(100, 100, 100);                // 750 units per pixel
  KROSetVariable(KROV_TYPEVALUE, 0x02020202);  // handle squares of 5 pixels
  // In pixels the box starts at (10, 10) and is 71 wide and 51 high. Pixel (10, 30) is therefore
  // on its left edge and (40, 30) well inside.
  Object* o = NewBox(10 * 750, 10 * 750, 71 * 750, 51 * 750);
  KRODrawRecord record{&h.g, {0, 0, 100 * 750, 100 * 750}, 0};
  ObjectMsgFunc(o, KROMsgDraw, &record, 0);
  EXPECT_NE(h.image->Pixel(10, 30), gdi::kWhite);  // the left edge
  EXPECT_EQ(h.image->Pixel(40, 30), gdi::kWhite);  // the inside
  DrawingHost marks(100, 100, 100);
  GSetFillColour(&marks.g, 0);
  record.g = &marks.g;
  record.mode = kDrawModeNoHandles;
  // Value 4 draws the position marks, where 0 drew the outline. The mode set above suppresses
  // them, so the corner stays white and the same image can be used for the next call.
  ObjectMsgFunc(o, KROMsgDraw, &record, 4);
  EXPECT_EQ(marks.image->Pixel(10, 10), gdi::kWhite);
  record.mode = 0;
  ObjectMsgFunc(o, KROMsgDraw, &record, 4);
  EXPECT_NE(marks.image->Pixel(10, 10), gdi::kWhite);
  EXPECT_EQ(marks.image->Pixel(40, 30), gdi::kWhite);
  // The variable belongs to neither the box nor the drawing host and would outlast both, so it is
  // put back to 0.
  KROSetVariable(KROV_TYPEVALUE, 0);
}

}  // namespace

namespace {

TEST_F(ObjectTest, DefaultMessagesForCopyBlinkAdoptColoursAndData) {
  Object* o = NewBox(1000, 2000, 30000, 40000);
  std::memcpy(o->data, "12345678", 8);
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, o, 0), 0);  // message 3 copies the private data
  EXPECT_EQ(std::memcmp(copy->data, "12345678", 8), 0);
  ObjectDelete(&copy);

  host->view_calls.clear();
  ObjectMsgFunc(o, KROMsgBlink, nullptr, 0);
  ASSERT_EQ(host->ViewCount(13), 1);
  EXPECT_TRUE(Eq(host->view_calls[0].rect, o->bounds));

  // Leaving the document with text repel on re-lays out the text round it.
  int32_t repel = 2;
  ASSERT_EQ(AttributeChange(Attr(o, kSlotTextRepel), &repel, nullptr), 0);
  host->calls.clear();
  ObjectMsgFunc(o, KROMsgAdopt, nullptr, 0);
  // Call 10 is the page lookup that also accompanies the re-layout in the repelling test; here it
  // shows that the search for text frames took place.
  EXPECT_EQ(host->Count(10), 1);

  // Colours: the two colour slots, counted then written last slot first.
  uint32_t colours[4] = {0x99, 0, 0, 0};
  const uint32_t border = 0x11, fill = 0x99;
  // Written directly into the slots, past AttributeChange, so no messages or clamping come into
  // play.
  std::memcpy(o->slots[kSlotBorderColour], &border, 4);
  std::memcpy(o->slots[kSlotColour], &fill, 4);
  KROPaletteQuery query{colours, 0, 0, 1};
  ObjectMsgFunc(o, KROMsgColours, &query, 0);
  // Counting does not compare with the array: 0x99 is included although it is already there.
  EXPECT_EQ(query.count, 2);
  query.count = 0;  // no limit
  ObjectMsgFunc(o, KROMsgColours, &query, 1);
  // Writing starts at position 1. The colour slot comes first, its 0x99 is found at index 0 and
  // skipped, and then the border's 0x11 goes to index 1.
  EXPECT_EQ(query.count, 1);  // 0x99 is already in the array
  EXPECT_EQ(colours[1], 0x11u);

  // The private data is saved and loaded as it is.
  int file = 0;
  KROSaver saver{&file, &doc, 0, 0, 0, nullptr, nullptr};
  // Saving takes two calls: value 1 only reports the size, and value 2 writes the bytes.
  ObjectMsgFunc(o, KROMsgSave, &saver, 1);
  EXPECT_EQ(saver.size, 8);
  ObjectMsgFunc(o, KROMsgSave, &saver, 2);
  EXPECT_EQ(host->chunk, (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'}));
  host->chunk = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  KROLoader loader{&file, &doc, 0, 0, 0, nullptr, 0, 0};
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgLoad, &loader, 1), 0);
  EXPECT_EQ(std::memcmp(o->data, "abcdefgh", 8), 0);
  EXPECT_NE(ObjectMsgFunc(o, KROMsgLoad, &loader, 1), 0);  // nothing left to read

  // A selected object's handles answer with their code and point.
  KROHitRecord hit{1050, 2050, 100, 100, 0, 0, 0, 0, 0};
  EXPECT_EQ(ObjectMsgFunc(o, KROMsgHitTest, &hit, 2), 15);
  // The anchor is the handle's exact point, not the place of the hit, which was 50 units off in
  // both directions.
  EXPECT_EQ(hit.anchor_x, 1000);
  EXPECT_EQ(hit.anchor_y, 2000);

  // Message 14 with 1 unites the rectangle with the position.
  GRect r{0, 0, 10, 10};
  ObjectMsgFunc(o, KROMsgBounds, &r, 1);
  // The box covers 1000, 2000 to 31000, 42000, so the union keeps the left and top of 0 and takes
  // the box's right and bottom.
  EXPECT_TRUE(Eq(r, GRect{0, 0, 31000, 42000}));
}

}  // namespace

namespace kro::testing {
namespace {

TEST_F(ObjectTest, SlotValuesAreReadByTheirSize) {
  constexpr uint32_t kByteType = KROFourCC("BYTE");
  constexpr uint32_t kByteBox = KROFourCC("BYTB");
  // Pairs of attribute type and group, one pair per slot, ended by 0. The last pair uses the type
  // of one byte and is the slot the test reads.
  static const uint32_t slots[] = {kLongType, kGroupPos, kLongType, kGroupPos, kLongType, kGroupPos,
                                   kLongType, kGroupPos, kByteType, kGroupPos, 0};
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kByteType}, KRORegName, D("Byte"), KRORegDataSize,
                        TagData{1}, KRORegObject, TagData{kByteBox}, KRORegName, D("Byte box"), KRORegDepends,
                        D(slots), TagEnd),
            0);
  Object* o = nullptr;
  ASSERT_EQ(ObjectNew(&o, kByteBox, 1), 0);
  *static_cast<uint8_t*>(o->slots[kSlotTextRepel]) = 0xF2;
  // 0xF2 has its top bit set, so a signed read would give -14 instead of 242, and a read of four
  // bytes would take in memory beyond the value.
  EXPECT_EQ(SlotInt(o, kSlotTextRepel), 0xF2);
  ObjectDelete(&o);
  // Both types were registered by this test alone, so it removes them itself, after the object
  // that uses them is gone.
  KROUnregister(KRORegObject, TagData{kByteBox}, KRORegAttribute, TagData{kByteType}, TagEnd);
}

}  // namespace
}  // namespace kro::testing
