/*
 * Joins the selected objects of a page into a group, breaks groups up again, and locks or unlocks
 * the position and size of selected objects. Each command's message function reports whether the
 * command is available on KROMsgEvent, works on KROMsgCommandExecute and answers other messages
 * with 0. Work goes page by page, so objects of different pages never share a group. The loops run
 * over copies of the page and selection lists, because selecting, grouping and ungrouping change
 * those lists. An object's one list node links it either into its page or into a group, so it must
 * leave one list before it enters the other.
 */
#include "wordproc/objects/group_commands.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/geometry.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/object_list.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"

using scrivane::objects::CloseInspector;
using scrivane::objects::CountUpdate;
using scrivane::objects::kStateDisabled;
using scrivane::objects::kUpdateMade;
using scrivane::objects::ReportCommandState;
using scrivane::objects::SendObject;
using scrivane::objects::SlotAttribute;
using scrivane::objects::SlotValue;
using scrivane::objects::WaitCursor;

namespace {

// Lock mask bits of ObjectGetDefAttrs, by slot 0 to 3.
constexpr int32_t kLockBits[4] = {8, 4, 2, 1};

DocWorld* World(void* self) { return static_cast<DocWorld*>(self); }

// A page's selected list runs through the hostnode member inside each object, so the object begins
// that member's offset before the node. The nodes of a page's objects list need no such step.
Object* ObjectOfHostNode(SListNode* node) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

void Report(void* pointer, DocWorld* world, bool disabled) {
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  if (delivery && delivery->claimer)
    ReportCommandState(world, delivery->claimer, disabled ? kStateDisabled : 0);
}

std::vector<DocPage*> SelectedPages(DocWorld* world) {
  std::vector<DocPage*> pages;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p))
    pages.push_back(reinterpret_cast<DocPage*>(p));
  return pages;
}

// Walks the page's objects instead of its selected list, so the result is in stacking order, front
// first, whatever order the objects were selected in. GroupPage relies on this for the order of
// the members.
std::vector<Object*> SelectedOf(DocPage* page) {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    auto* object = reinterpret_cast<Object*>(n);
    if (ObjectSelectionState(object) != kSelectNone) out.push_back(object);
  }
  return out;
}

// Writes a slot's value of an object that is on no page yet.
void SetSlot(Object* object, int32_t slot, int32_t value) {
  Attribute* a = SlotAttribute(object, slot);
  if (!a) return;
  // Writes straight into the attribute without telling the object, so layout and redrawing are
  // left to the caller. Values of four bytes or more get their first four bytes set, one-byte
  // values the low byte, and other sizes stay unchanged.
  if (a->def->datasize >= 4) {
    std::memcpy(a->value, &value, 4);
  } else if (a->def->datasize == 1) {
    a->value[0] = static_cast<unsigned char>(value);
  }
}

// Whether another object shares the object's From Left attribute (it was
// added to all pages).
bool SharesPosition(Object* object) {
  Attribute* from_left = SlotAttribute(object, kSlotFromLeft);
  return from_left && SListLength(&from_left->users) > 1;
}

// One page's group; true when a group was made, *error on a failed creation.
bool GroupPage(DocWorld* world, DocPage* page, int32_t* error) {
  Object* group = nullptr;
  if (int32_t err = ObjectNew(&group, kGroupType, 1)) {
    *error = err;
    return false;
  }
  // The list must not be empty, since its first object supplies the page number. The caller makes
  // sure of this by skipping pages with fewer than two selected objects.
  std::vector<Object*> selected = SelectedOf(page);
  group->page = selected.front()->page;
  group->owner = world;
  SList* members = GroupMembers(group);
  SListNode* place = nullptr;
  int32_t mask = 0, repel = 0;
  bool repels = false, flows = false;
  GRect attributes{}, bounds{};
  for (Object* object : selected) {
    // Objects that refuse to be deselected stay on the page, and so do those sharing their
    // position with copies on other pages. The latter are already deselected by then.
    if (ObjectSelect(object, kSelectNone, nullptr) != 0) continue;
    if (SharesPosition(object)) continue;
    // Remembers what lies just in front of the first object taken, before removal clears the
    // links. That neighbour was not taken itself, so it is still on the page when the group is
    // inserted behind it.
    if (!place) place = object->node.pred;
    CloseInspector(object);
    SListRemove(&object->node);
    object->node.succ = object->node.pred = nullptr;
    GRect position{};
    const int32_t locks = ObjectGetDefAttrs(object, &position);
    const bool first = SListIsEmpty(members);
    SListAddBefore(&object->node, &members->tail);
    // The group collects the locks of all its members. If one has mask 8 and another mask 1, the
    // result is 9, and slots 0 and 3 of the group are locked further down.
    mask |= locks;
    const int32_t value = SlotValue(object, kSlotTextRepel);
    repel |= value;
    repels = repels || value != 0;
    // The first member sets both boxes outright, so the zeroed starting rectangles take no part in
    // the union.
    if (first) {
      attributes = position;
      bounds = object->bounds;
    } else {
      GRectFastUnion(&attributes, &position);
      GRectFastUnion(&bounds, &object->bounds);
    }
    flows = flows || (object->def->flags & KROObjectFlowsText);
  }
  // A group needs two members. When skipping has left a single one, it returns to the page, and
  // the empty group is then deleted just as if nothing had been taken.
  if (SListLength(members) == 1) {
    auto* only = static_cast<Object*>(SListRemHead(members));
    SListAddAfter(&only->node, &page->objects);
    ObjectInvalidate(only, 1);
  }
  if (SListIsEmpty(members)) {
    ObjectDelete(&group);
    return false;
  }
  group->document = world;
  SListAddAfter(&group->node, place ? static_cast<void*>(place) : static_cast<void*>(&page->objects));
  // Bit 0 wins over the members' other values: 1 and 2 combine to 3 and give the group 1, while
  // members that all have 2 give 2.
  if (repels) SetSlot(group, kSlotTextRepel, (repel & 1) ? 1 : 2);
  // The slots come from the members' positions, not from their bounds. Members reaching from 10000
  // to 30000 and from 50000 to 70000 give From Left 10000 and a width of 60000.
  SetSlot(group, kSlotFromLeft, attributes.left);
  SetSlot(group, kSlotFromTop, attributes.top);
  SetSlot(group, kSlotWidth, attributes.right - attributes.left);
  SetSlot(group, kSlotHeight, attributes.bottom - attributes.top);
  group->bounds = bounds;
  for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot)
    if (mask & kLockBits[slot]) ObjectLockAttributes(group, slot, slot, 1);
  if (repels) ObjectRepelRect(group, &group->bounds, 1);
  if (flows) SendObject(group, KROMsgRelayout, nullptr, 0);
  ObjectInvalidate(group, 1);
  ObjectSelect(group, kSelectOn, nullptr);
  return true;
}

bool GroupEnabled(DocWorld* world) {
  if (world->active) return false;
  for (DocPage* page : SelectedPages(world))
    if (SListLength(&page->selected) >= 2) return true;
  return false;
}

bool SomeGroupSelected(DocWorld* world) {
  for (DocPage* page : SelectedPages(world))
    for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n))
      if (ObjectIsGroup(ObjectOfHostNode(n))) return true;
  return false;
}

void Ungroup(DocWorld* world, Object* group) {
  ObjectSelect(group, kSelectNone, nullptr);
  SetSlot(group, kSlotTextRepel, 0);
  SList* members = GroupMembers(group);
  std::vector<Object*> placed;
  // Each member is put directly before the group, so A, B and C end up as A, B, C, group and keep
  // their order at the group's old depth. The group stays on the page as the anchor until all are
  // placed.
  while (auto* member = static_cast<Object*>(SListRemHead(members))) {
    member->node.succ = member->node.pred = nullptr;
    member->page = group->page;
    member->document = world;
    member->owner = world;
    SListAddBefore(&member->node, &group->node);
    placed.push_back(member);
  }
  for (Object* member : placed) ObjectSelect(member, kSelectOn, nullptr);
  ObjectRepelRect(group, &group->bounds, 1);
  for (Object* member : placed)
    if (member->def->flags & KROObjectFlowsText) SendObject(member, KROMsgRelayout, nullptr, 0);
  // Comes last because the steps above still use the group's node, page and bounds. Its member
  // list is empty by now.
  ObjectUnlinkFromPage(group, 1);
  ObjectDelete(&group);
}

bool LockRefused(DocWorld* world, int32_t lock) {
  if (world->active && (world->active->flags & kObjectPageFrame)) return true;
  // Locking is refused when all selected objects are locked, which includes an empty selection
  // with 0 equal to 0; unlocking when none is. With three selected and one locked, both are
  // available.
  return lock ? world->locked_count == world->selected_count : world->locked_count == 0;
}

int32_t LockCommand(DocWorld* world, int32_t message, void* pointer, int32_t lock) {
  if (message == KROMsgEvent) {
    Report(pointer, world, LockRefused(world, lock));
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  if (LockRefused(world, lock)) return 1;
  KRODrawRecord marks{nullptr, {0, 0, 0, 0}, world->active ? kMarksEditing : kMarksPlain};
  for (DocPage* page : SelectedPages(world)) {
    std::vector<Object*> selected;
    for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n))
      selected.push_back(ObjectOfHostNode(n));
    for (Object* object : selected) {
      const bool locked = ObjectGetDefAttrs(object, nullptr) != 0;
      // Objects already in the wanted state are skipped. One locked slot is enough to count as
      // locked.
      if (locked == (lock != 0)) continue;
      ObjectMarkRect(object, nullptr, &marks.rect, nullptr);
      // The marks are drawn once before and once after the change with the same rectangle, so both
      // calls must stay around it.
      ObjectDrawFeedback(object, &marks, kDrawMarks);
      ObjectLockAttributes(object, kSlotFromLeft, kSlotHeight, lock);
      if (ObjectIsGroup(object)) GroupLockMembers(object, lock);
      ObjectDrawFeedback(object, &marks, kDrawMarks);
    }
  }
  // The whole selection now has one state, so the count can be set directly: with five selected
  // and two locked, locking gives 5 and unlocking 0. It is set before the event goes out, as
  // LockRefused reads it.
  world->locked_count = lock ? world->selected_count : 0;
  EventsRaise(world, kEventLock, 0);
  CountUpdate(world, kUpdateMade);
  return 0;
}

}  // namespace

int32_t GroupCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (message == KROMsgEvent) {
    Report(pointer, world, !GroupEnabled(world));
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  // Leaves before the wait cursor is turned on, so it needs no matching call to turn it off.
  if (world->active) return 1;
  WaitCursor(world, true);
  int32_t error = 0;
  bool made = false;
  for (DocPage* page : SelectedPages(world)) {
    if (SListLength(&page->selected) < 2) continue;
    if (GroupPage(world, page, &error)) made = true;
    if (error) break;
  }
  if (made) CountUpdate(world, kUpdateMade);
  WaitCursor(world, false);
  if (!made) return error ? error : 1;
  return 0;
}

int32_t UngroupCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (message == KROMsgEvent) {
    Report(pointer, world, !SomeGroupSelected(world));
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  WaitCursor(world, true);
  bool any = false;
  for (DocPage* page : SelectedPages(world)) {
    // The list is taken before any group is broken up. A group inside a group is selected when it
    // is released but is not in this list, so one run opens one level only.
    for (Object* object : SelectedOf(page)) {
      if (!ObjectIsGroup(object)) continue;
      Ungroup(world, object);
      any = true;
    }
  }
  if (any) CountUpdate(world, kUpdateMade);
  WaitCursor(world, false);
  return any ? 0 : 1;
}

int32_t LockCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return LockCommand(World(self), message, pointer, 1);
}

int32_t UnlockCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return LockCommand(World(self), message, pointer, 0);
}
