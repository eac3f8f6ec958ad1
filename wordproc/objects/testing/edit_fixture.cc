/*
 * Builds a document in which the edit commands can run against simple test objects and scripted
 * answers. SetUp adds object types, commands and master pages to the base fixture's world; tests
 * then place objects with Make, select them, and run commands by name. The message functions and
 * the requester are plain functions, so they share data with the tests through EditTest's static
 * members, which SetUp resets. TearDown empties the pages while the object types are still
 * registered.
 */
#include "wordproc/objects/testing/edit_fixture.h"

#include <cstring>

#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/selection.h"

namespace scrivane::testing {

int32_t EditTest::choice = 0;
std::vector<int32_t> EditTest::frame_commands;
Object* EditTest::frame_link = nullptr;

namespace {

// Handles two messages itself and passes the rest to ObjectMsgFunc. A link query gets frame_link
// only for value 0; other values get null, so a frame has at most one linked object.
int32_t FrameMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgTextCommand) {
    EditTest::frame_commands.push_back(static_cast<int32_t>(value));
    return 0;
  }
  if (message == KROMsgLinked) {
    *static_cast<Object**>(pointer) = value == 0 ? EditTest::frame_link : nullptr;
    return 0;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

// Asked to move to kSelectNone, it answers with the state already in the record instead of the
// requested one, which is how it refuses. Other state changes take the normal path.
int32_t RefusingMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgState && value == kSelectNone) return static_cast<SelectRecord*>(pointer)->state;
  return ObjectMsgFunc(self, message, pointer, value);
}

// The answer goes out through the first argument, which may be null; the return value is 0
// whatever the choice.
intptr_t Requester(void*, int32_t, intptr_t a, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  if (a) *reinterpret_cast<int32_t*>(a) = EditTest::choice;
  return 0;
}

constexpr uint32_t pos = kGroupPosition;
// Pairs of attribute type and group, ended by 0. The pair's place is the slot index: the colour is
// the seventh pair, so slot 6, which kShapeColour must match.
const uint32_t kShapeSlots[] = {kAttrMeasure, pos,          kAttrMeasure, pos,        kAttrMeasure,
                                pos,          kAttrMeasure, pos,          kAttrRepel, pos,
                                kAttrMeasure, pos,          kAttrColour,  pos,        0};

// Deselects while the object still exists, because the page's selected list links through a node
// inside the object. The loop ends when the list has no head left.
void FreePage(DocPage* page) {
  while (auto* o = static_cast<Object*>(SListRemHead(&page->objects))) {
    ObjectSetSelected(o, kSelectNone);
    ObjectDelete(&o);
  }
}

}  // namespace

void EditTest::SetUp() {
  ObjectsTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so without this check the
  // code below could use a host that was never made.
  if (HasFatalFailure()) return;
  choice = 0;
  frame_commands.clear();
  frame_link = nullptr;
  host->requester = &Requester;
  struct TypeRow {
    uint32_t id;
    MsgFunc f;
  } types[] = {{kShapeType, &ObjectMsgFunc}, {kFrameType, &FrameMsg}, {kRefusingType, &RefusingMsg}};
  for (const TypeRow& t : types) {
    ASSERT_EQ(KRORegister(KRORegObject, TagData{t.id}, KRORegName, reinterpret_cast<TagData>("Test"),
                          KRORegMsgFunc, reinterpret_cast<TagData>(t.f), KRORegDepends,
                          reinterpret_cast<TagData>(kShapeSlots), TagEnd),
              0);
  }
  ASSERT_EQ(ObjectCommandsRegister(), 0);
  // Both lists need their sentinels before an object can be added or the list walked. Only the
  // right master is attached to the world here.
  for (DocPage* m : {&master, &left_master}) {
    SListNew(&m->objects);
    SListNew(&m->selected);
  }
  world.right_master = &master;
  world.setup.width = 612000;
  world.setup.height = 792000;
}

void EditTest::TearDown() {
  // Undo is told to close its step before the pages are emptied and the commands withdrawn. The
  // lookup may find nothing if SetUp stopped early.
  if (CommandDef* undo = CommandFindDef("Undo")) undo->msgfunc(&world, KROMsgCommandCloseStep, nullptr, 0);
  for (int i = 0; i < kPages; ++i) FreePage(&pages[i]);
  FreePage(&master);
  FreePage(&left_master);
  // The objects are gone, so the world must not keep a pointer to one during the rest of the
  // teardown.
  world.active = nullptr;
  ObjectCommandsUnregister();
  for (uint32_t id : {kShapeType, kFrameType, kRefusingType})
    KROUnregister(KRORegObject, TagData{id}, TagEnd);
  ObjectsTest::TearDown();
}

// Returns null after recording a test failure if the object can't be created.
Object* EditTest::Make(uint32_t type, uint16_t page, int32_t left, int32_t top, int32_t width,
                       int32_t height) {
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, type, 1), 0);
  if (!o) return nullptr;
  SetSlot(o, kSlotFromLeft, left);
  SetSlot(o, kSlotFromTop, top);
  SetSlot(o, kSlotWidth, width);
  SetSlot(o, kSlotHeight, height);
  o->owner = o->document = &world;
  o->page = page;
  // The stored bounds are derived from the four position slots, so this has to follow the SetSlot
  // calls.
  ObjectGetPosition(o, &o->bounds);
  SListAddBefore(o, &WorldPageOf(&world, page)->objects.tail);
  return o;
}

void EditTest::Select(Object* o) { ObjectSetSelected(o, kSelectOn); }

int32_t EditTest::Run(const char* command, intptr_t argument) {
  return CommandExecuteByName(&world, command, argument);
}

std::vector<Object*> EditTest::On(DocPage* page) const {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n))
    out.push_back(reinterpret_cast<Object*>(n));
  return out;
}

// Works the position out afresh rather than returning the stored bounds, so it also reflects slots
// changed since.
GRect EditTest::Position(Object* o) {
  GRect r;
  ObjectGetPosition(o, &r);
  return r;
}

// Writes the bytes in place, with no message to the object and no update of its bounds. A one-byte
// attribute keeps the low byte of the value; any other size receives four bytes and must have room
// for them.
void EditTest::SetSlot(Object* o, int32_t slot, int32_t value) {
  Attribute* a = KROAttrFromValue(o->slots[slot]);
  if (a->def->datasize == 1) {
    a->value[0] = static_cast<unsigned char>(value);
  } else {
    std::memcpy(a->value, &value, 4);
  }
}

// Counts only calls that reached the recording host. Operations WorldHost answers itself, such as
// the requester, don't appear here.
int EditTest::Calls(int32_t operation, intptr_t b) const {
  int n = 0;
  for (const auto& c : host->recording().calls) n += c.operation == operation && c.b == b;
  return n;
}

}  // namespace scrivane::testing
