/*
 * Registers a small set of attribute and object types for each test, and records the messages and
 * change records that the core sends to them. SetUp starts the core, registers the types and
 * builds a document with one page; TearDown undoes this in reverse, so that the base fixture's
 * check for leftover blocks comes last. The message functions are static and cannot reach a test
 * instance, so their records are static too and are emptied for each test.
 */
#include "core/testing/object_fixture.h"

#include <cstring>

namespace kro::testing {

std::vector<ObjectMessage> ObjectTest::messages;
std::vector<DataChangeSeen> ObjectTest::data_changes;

int32_t ObjectTest::BoxMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  // The pointer is stored as it came, but a rectangle or list of changed slots is copied below,
  // because tests look at the record after the call has returned.
  ObjectMessage m{self, message, pointer, value, {}, {}};
  if ((message == KROMsgRelayout || message == KROMsgMoved) && pointer)
    m.rect = *static_cast<GRect*>(pointer);
  if (message == KROMsgChanged && pointer) {
    for (SListNode* n = SListFirst(static_cast<SList*>(pointer)); n; n = SListNext(n)) {
      m.slots.push_back(reinterpret_cast<KROChangeItem*>(n)->slot);
    }
  }
  // Recorded before the default handler runs, so messages that the handler sends to a box in turn
  // come later in the list.
  messages.push_back(m);
  return ObjectMsgFunc(self, message, pointer, value);
}

int32_t ObjectTest::DataChangeMsg(void*, int32_t message, void*, intptr_t value) {
  if (message == KROMsgCommandExecute) {
    auto* record = reinterpret_cast<KROChangeRecord*>(value);
    DataChangeSeen seen{record->object, {}};
    for (SListNode* n = SListFirst(&record->changes); n; n = SListNext(n)) {
      auto* item = reinterpret_cast<KROChangeItem*>(n);
      int32_t old;
      // Takes only the first four bytes of the old value, which is the whole value for the 4-byte
      // number and colour types.
      std::memcpy(&old, item->old, sizeof old);
      seen.changes.emplace_back(item->slot, old);
    }
    data_changes.push_back(seen);
  }
  return 0;
}

void ObjectTest::SetUp() {
  CoreTest::SetUp();
  messages.clear();
  data_changes.clear();
  host = std::make_unique<RecordingHost>();
  constexpr uint32_t other = kGroupOther;
  // Pairs of attribute type and group, ended by 0. The eleven pairs match kBoxSlots: the first
  // four are the position, and pairs 9 and 10, counted from 0, are kSlotColour and kSlotText.
  static const uint32_t box_slots[] = {kLongType,   kGroupPos, kLongType,   kGroupPos, kLongType, kGroupPos,
                                       kLongType,   kGroupPos, kLongType,   other,     kLongType, other,
                                       kAttrBorder, other,     kColourType, other,     kLongType, other,
                                       kColourType, other,     kAttrString, other,     0};
  static const uint32_t frame_slots[] = {kLongType, other,     kLongType, other,     kLongType,
                                         other,     kLongType, other,     kLongType, other,
                                         kLongType, other,     0};
  // The slot tables name these types and groups, so they are registered before the objects.
  // Numbers used as data are wrapped in TagData to be passed pointer-sized in the variadic list.
  ASSERT_EQ(KRORegister(KRORegAttribGroup, TagData{kGroupPos}, KRORegName, D("Position"), KRORegAttribGroup,
                        TagData{kGroupOther}, KRORegName, D("Other"), KRORegAttribute, TagData{kLongType},
                        KRORegName, D("Number"), KRORegDataSize, TagData{4}, KRORegAttribute,
                        TagData{kColourType}, KRORegName, D("Colour"), KRORegDataSize, TagData{4}, TagEnd),
            0);
  ASSERT_EQ(KRORegister(KRORegObject, TagData{kBoxType}, KRORegName, D("Box"), KRORegDepends, D(box_slots),
                        KRORegMsgFunc, F(BoxMsg), KRORegFlags, TagData{KROObjectBordered}, KRORegDataSize,
                        TagData{8}, KRORegObject, TagData{kFrameType}, KRORegName, D("Frame"), KRORegDepends,
                        D(frame_slots), KRORegFlags, TagData{KROObjectFlowsText}, KRORegDataSize, TagData{0},
                        KRORegCommand, D("DataChange"), KRORegMsgFunc, F(DataChangeMsg), KRORegFlags,
                        TagData{KROCommandUndoable}, TagEnd),
            0);
  ASSERT_EQ(VariablesConstruct(&doc, 0), 0);
  doc.pages.push_back(&page);
  // Drops whatever was recorded during the setup, so a test sees only messages it caused.
  messages.clear();
}

void ObjectTest::TearDown() {
  // Takes the first node each time; the loop ends because Drop unlinks it, which relies on the
  // document pointer that NewBox sets.
  while (SListNode* n = SListFirst(&page.objects)) {
    auto* o = reinterpret_cast<Object*>(n);
    Drop(o);
  }
  VariablesDestruct(&doc, 0);
  // Object types go before the attributes and groups that their slots refer to.
  KROUnregister(KRORegObject, TagData{kBoxType}, KRORegObject, TagData{kFrameType}, KRORegCommand,
                D("DataChange"), KRORegAttribute, TagData{kLongType}, KRORegAttribute, TagData{kColourType},
                KRORegAttribGroup, TagData{kGroupPos}, KRORegAttribGroup, TagData{kGroupOther}, TagEnd);
  host.reset();
  CoreTest::TearDown();
}

Object* ObjectTest::NewBox(int32_t left, int32_t top, int32_t width, int32_t height, bool in_document) {
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, kBoxType, 1), 0);
  // EXPECT_EQ reports a failure but lets the function go on, so the null case has to leave here.
  if (!o) return nullptr;
  const int32_t values[4] = {left, top, width, height};
  std::memcpy(o->slots[kSlotFromLeft], &values[0], 4);
  std::memcpy(o->slots[kSlotFromTop], &values[1], 4);
  std::memcpy(o->slots[kSlotWidth], &values[2], 4);
  std::memcpy(o->slots[kSlotHeight], &values[3], 4);
  // The values were written straight into the slots, so the bounds have to be worked out from them
  // afterwards.
  ObjectGetPosition(o, &o->bounds);
  // A box kept out of the document is not on the page, so TearDown will not find it and the test
  // must drop it itself.
  if (in_document) {
    o->document = &doc;
    o->owner = &doc;
    SListAddAfter(o, &page.objects);
  }
  return o;
}

void ObjectTest::Drop(Object*& object) {
  // Only an object in a document and with a successor link is unlinked; a loose one goes straight
  // to deletion.
  if (object && object->document && object->node.succ) SListRemove(object);
  ObjectDelete(&object);
}

std::vector<ObjectMessage> ObjectTest::Sent(int32_t message) const {
  std::vector<ObjectMessage> out;
  // Copies the matches in the order they were sent, so the result stays valid when messages is
  // cleared.
  for (const auto& m : messages) {
    if (m.message == message) out.push_back(m);
  }
  return out;
}

}  // namespace kro::testing
