/*
 * Turns the messages sent to a group object into work on its member list, which hangs at the
 * object's data pointer. GroupMsgFunc picks a helper by message and sub-code, and what no helper
 * answers goes on to ObjectMsgFunc. The helpers mostly send the same message on to the members
 * through SendObject, so a member that is itself a group repeats the step one level down. Freeing
 * and locking avoid that recursion by flattening the lists or gathering the groups in a vector. A
 * changed position reaches the members through PositionChanged and GroupScaleMembers.
 */
#include "wordproc/objects/group_type.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/geometry.h"
#include "core/memory.h"
#include "core/object_file.h"
#include "core/object_io.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"

using scrivane::objects::SendObject;

namespace {

constexpr int32_t kDrawWhole = 2;
constexpr int32_t kBoundsExtend = 1;
constexpr int32_t kHitRectangle = 1;
constexpr int32_t kHitSelected = 2;
constexpr int32_t kHitPoint = 0;
// Bit of a Text Repel value: the text follows the outline, not the bounds.
constexpr int32_t kRepelContour = 4;

// The casts from node to object hold only while the list node is the first field of Object.
Object* Next(Object* member) { return reinterpret_cast<Object*>(SListNext(&member->node)); }
Object* First(SList* list) { return reinterpret_cast<Object*>(SListFirst(list)); }

// Message 0 with sub-code 2: the members back to front.
int32_t DrawMembers(Object* group, KRODrawRecord* record) {
  SList* members = GroupMembers(group);
  // The walk starts at the last member and stops at the list's head node, the one without a
  // predecessor. The front member is drawn last and ends up on top.
  for (SListNode* n = members->tailpred; n && n->pred; n = n->pred) {
    auto* member = reinterpret_cast<Object*>(n);
    if (!GRectOverlap(&member->bounds, &record->rect)) continue;
    if (int32_t err = SendObject(member, KROMsgDraw, record, kDrawWhole)) return err;
  }
  return 0;
}

// Message 3: the members of a source group cloned in order.
int32_t CopyMembers(Object* group, Object* source, intptr_t value) {
  SList* members = GroupMembers(group);
  // The list is set up before anything can fail, so that a group without a source is a valid empty
  // one and the free message below finds a proper list.
  SListNew(members);
  if (!source) return 0;
  const bool share = value == 3;
  for (Object* member = First(GroupMembers(source)); member; member = Next(member)) {
    Object* clone = nullptr;
    int32_t err = ObjectClone(&clone, member, share ? 1 : 0);
    if (err) {
      GroupMsgFunc(group, KROMsgFree, group->data, 0);
      return err;
    }
    clone->node.succ = clone->node.pred = nullptr;
    clone->hostnode.succ = clone->hostnode.pred = nullptr;
    // Only a value of 3 leaves the position locks as cloned; other copies start with all four
    // position attributes unlocked.
    if (!share) ObjectLockAttributes(clone, kSlotFromLeft, kSlotHeight, 0);
    SListAddBefore(&clone->node, &members->tail);
  }
  return 0;
}

// Message 4: members of member groups move up to this list first, so that
// nesting of any depth is freed without recursion.
void FreeMembers(Object* group) {
  SList* members = GroupMembers(group);
  if (!members->head) return;  // never set up
  while (Object* member = First(members)) {
    // Take a list G, x where G holds a and b. Node b leaves G's tail for the front of this list,
    // then a, giving a, b, G, x. G is then unlinked and deleted with no members left, and the loop
    // starts again at a.
    if (ObjectIsGroup(member)) {
      SList* inner = GroupMembers(member);
      while (void* node = SListRemTail(inner)) SListAddAfter(node, members);
    }
    SListRemove(&member->node);
    member->node.succ = member->node.pred = nullptr;
    ObjectDelete(&member);
  }
}

// Message 5: a change of the position maps the members along.
void PositionChanged(Object* group, SList* changes) {
  if (!ObjectAreAttribsChanging(changes, kSlotFromLeft, kSlotFromTop, kSlotWidth, kSlotHeight, -1)) return;
  int32_t old_values[4];
  for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot) {
    // The old values come from the change list, while the object already holds the new ones. The
    // slot number doubles as the array index, so the slots must run from 0 to 3 in the order left,
    // top, width, height.
    void* value = ObjectGetChangingPtr(group, slot, changes, 1);
    old_values[slot] = 0;
    if (value) std::memcpy(&old_values[slot], value, sizeof old_values[slot]);
  }
  const GRect old_rect{old_values[0], old_values[1], old_values[0] + old_values[2],
                       old_values[1] + old_values[3]};
  GRect new_rect;
  ObjectGetPosition(group, &new_rect);
  GroupScaleMembers(group, &new_rect, &old_rect);
}

// Message 20: a group is hit only where a member is hit, but its handles
// work everywhere while it is selected.
int32_t HitMembers(Object* group, void* pointer, intptr_t value) {
  // The default test looks at the group as a whole, and a miss there is final. For a selected
  // group an answer other than kHitObject is a handle and stands; any other hit must still be
  // confirmed by a member.
  const int32_t answer = ObjectMsgFunc(group, KROMsgHitTest, pointer, value);
  if (answer == 0) return 0;
  if (value == kHitSelected && answer != kHitObject) return answer;
  // The members are tested plainly: their own handles do not count.
  const intptr_t sub = value == kHitRectangle ? kHitRectangle : kHitPoint;
  for (Object* member = First(GroupMembers(group)); member; member = Next(member)) {
    if (sub == kHitRectangle) {
      if (!GRectOverlap(&member->bounds, static_cast<GRect*>(pointer))) continue;
    } else {
      const auto* point = static_cast<const int32_t*>(pointer);
      if (!GRectPoint(&member->bounds, point[0], point[1])) continue;
    }
    if (int32_t hit = SendObject(member, KROMsgHitTest, pointer, sub)) return hit;
  }
  return 0;
}

// Message 30: the members' colours, counted or written one member after the
// other.
int32_t MemberColours(Object* group, KROPaletteQuery* query, intptr_t value) {
  // The copy walks along the caller's colour array while query keeps the total. With members of 2
  // and 3 colours, a writing call gives the second one the array from entry 2 on, and the count
  // ends at 5.
  KROPaletteQuery copy = *query;
  query->count = 0;
  for (Object* member = First(GroupMembers(group)); member; member = Next(member)) {
    copy.count = 0;
    if (SendObject(member, KROMsgColours, &copy, value) != 0) continue;
    query->count += copy.count;
    if (value == 1) copy.colours += copy.count;
  }
  return query->count == 0 ? 1 : 0;
}

// Message 31: the members join or leave the document with the group.
int32_t AdoptMembers(Object* group, intptr_t value) {
  int32_t answer = 0;
  for (Object* member = First(GroupMembers(group)); member; member = Next(member)) {
    member->page = group->page;
    if (value) {
      // The document must be set before the colours are snapped and the member is told. An error
      // does not stop the loop: the first one is kept and returned, and the group's own default
      // step is then left out.
      member->document = group->document;
      ObjectSnapColours(member);
      if (int32_t err = SendObject(member, KROMsgAdopt, nullptr, value); err && !answer) answer = err;
    } else {
      // On leaving, the member is told while its document is still set; its answer is dropped.
      SendObject(member, KROMsgAdopt, nullptr, 0);
      member->document = nullptr;
      if (member->def->attribcount > 0) ObjectBreakLinks(member, 0, member->def->attribcount - 1);
    }
  }
  if (answer) return answer;
  return ObjectMsgFunc(group, KROMsgAdopt, nullptr, value);
}

// Saves the members outside the group's own record. The data pass only leaves the saver a request
// naming the data form and the group; the deferred step writes the members.
int32_t SaveMembers(Object* group, KROSaver* saver, intptr_t value) {
  switch (value) {
    case kro::kSaveSizePass:
      return 0;
    case kro::kSaveDataPass: {
      // The members follow in the object's data form.
      void* block = nullptr;
      if (int32_t err = _MemNew(&block, sizeof(KRODeferRequest))) return err;
      auto* request = static_cast<KRODeferRequest*>(block);
      *request = KRODeferRequest{nullptr, nullptr, kObjectDataForm, nullptr, group};
      saver->pending = request;
      return 0;
    }
    case kro::kSaveDeferred:
      return KROSaveObjects(saver, GroupMembers(group), 0);
    case kro::kSaveClearMarks:
      return KROSaveClearAttribs(saver, GroupMembers(group), 0);
    default:
      return ObjectMsgFunc(group, KROMsgSave, saver, value);
  }
}

int32_t LoadMembers(Object* group, KROLoader* loader, intptr_t value) {
  switch (value) {
    case kro::kLoadData:
      return 0;
    case kro::kLoadFormBegins:
      FreeMembers(group);  // a second member form replaces the first
      // This also covers a group whose list was never set up, which FreeMembers leaves untouched.
      SListNew(GroupMembers(group));
      if (loader->form != kObjectDataForm) return 0;
      return KROLoadObjects(loader, GroupMembers(group), group);
    case kro::kLoadFormEnds:
    case kro::kLoadFormChunk:
      return 0;
    default:
      return ObjectMsgFunc(group, KROMsgLoad, loader, value);
  }
}

// Message 41 in a contour mode (bit 2 of the Text Repel value): the text
// keeps clear of the members' own outlines rather than of the group's
// rectangle. Each member is asked with the group's mode and stand-off in
// place of its own, which it gets back afterwards.
int32_t RepelMembers(Object* group, GRect* span, intptr_t flags) {
  Attribute* group_mode = scrivane::objects::SlotAttribute(group, kSlotTextRepel);
  Attribute* group_standoff = scrivane::objects::SlotAttribute(group, kSlotStandOff);
  for (Object* member = First(GroupMembers(group)); member; member = Next(member)) {
    Attribute* mode = scrivane::objects::SlotAttribute(member, kSlotTextRepel);
    Attribute* standoff = scrivane::objects::SlotAttribute(member, kSlotStandOff);
    // Values are exchanged only between attributes of the same definition, so that size and layout
    // agree on both sides.
    const bool swap_mode = mode && group_mode && mode->def == group_mode->def;
    const bool swap_standoff = standoff && group_standoff && standoff->def == group_standoff->def;
    unsigned char saved_mode[8] = {}, saved_standoff[8] = {};
    const size_t mode_bytes = swap_mode ? std::min<size_t>(mode->def->datasize, sizeof saved_mode) : 0;
    const size_t standoff_bytes =
        swap_standoff ? std::min<size_t>(standoff->def->datasize, sizeof saved_standoff) : 0;
    std::memcpy(saved_mode, mode ? mode->value : saved_mode, mode_bytes);
    std::memcpy(saved_standoff, standoff ? standoff->value : saved_standoff, standoff_bytes);
    if (mode_bytes) std::memcpy(mode->value, group_mode->value, mode_bytes);
    if (standoff_bytes) std::memcpy(standoff->value, group_standoff->value, standoff_bytes);
    // The same span goes to one member after another, so their effects add up. A member group that
    // was given the mode has the contour bit too, and hands mode and stand-off on to its own
    // members.
    SendObject(member, KROMsgRepelSpan, span, flags);
    if (mode_bytes) std::memcpy(mode->value, saved_mode, mode_bytes);
    if (standoff_bytes) std::memcpy(standoff->value, saved_standoff, standoff_bytes);
  }
  return 0;
}

// Every group at every depth below group, group itself first.
std::vector<Object*> GroupsBelow(Object* group) {
  std::vector<Object*> groups{group};
  // The vector grows while it is walked; an index survives push_back where an iterator might not.
  for (size_t i = 0; i < groups.size(); ++i)
    for (Object* member = First(GroupMembers(groups[i])); member; member = Next(member))
      if (ObjectIsGroup(member)) groups.push_back(member);
  return groups;
}

}  // namespace

bool ObjectIsGroup(const Object* object) { return object && object->def && object->def->id == kGroupType; }

SList* GroupMembers(Object* group) { return static_cast<SList*>(group->data); }

int32_t GroupMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* group = static_cast<Object*>(self);
  switch (message) {
    case KROMsgDraw:
      if (value == kDrawWhole && pointer) return DrawMembers(group, static_cast<KRODrawRecord*>(pointer));
      break;
    case KROMsgNew:
      return CopyMembers(group, static_cast<Object*>(pointer), value);
    case KROMsgFree:
      FreeMembers(group);
      return 0;
    case KROMsgChanged:
      if (value == 0 && pointer) PositionChanged(group, static_cast<SList*>(pointer));
      break;
    case KROMsgBounds:
      if (value == kBoundsExtend && pointer) {
        Object* member = First(GroupMembers(group));
        // An empty group leaves the caller's rectangle as it came. Otherwise the first member's
        // bounds replace it, which keeps its old contents out of the union.
        if (!member) return 0;
        auto* rect = static_cast<GRect*>(pointer);
        *rect = member->bounds;
        for (member = Next(member); member; member = Next(member)) GRectFastUnion(rect, &member->bounds);
        return 0;
      }
      break;
    case KROMsgHitTest:
      return HitMembers(group, pointer, value);
    case KROMsgColours:
      return MemberColours(group, static_cast<KROPaletteQuery*>(pointer), value);
    case KROMsgAdopt:
      return AdoptMembers(group, value);
    case KROMsgRepelSpan:
      // A mode of 6 has the contour bit and goes to the members; a mode of 2 lacks it and gets the
      // default treatment.
      if (pointer && (scrivane::objects::SlotValue(group, kSlotTextRepel) & kRepelContour))
        return RepelMembers(group, static_cast<GRect*>(pointer), value);
      break;
    case KROMsgRelayout:
      for (Object* member = First(GroupMembers(group)); member; member = Next(member))
        SendObject(member, KROMsgRelayout, pointer, value);
      return 0;
    case KROMsgSave:
      return SaveMembers(group, static_cast<KROSaver*>(pointer), value);
    case KROMsgLoad:
      return LoadMembers(group, static_cast<KROLoader*>(pointer), value);
    default:
      break;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

// Maps edges, not sizes, with one factor for each axis. Stretching 100000..250000 to
// 100000..400000 gives a factor of 2, so a member at 200000..250000 lands on 300000..400000. A
// flat group has no height to divide by and uses factor 1.
void GroupScaleMembers(Object* group, const GRect* new_rect, const GRect* old_rect) {
  const double old_width = static_cast<double>(old_rect->right) - old_rect->left;
  const double old_height = static_cast<double>(old_rect->bottom) - old_rect->top;
  const double sx =
      old_width != 0 ? (static_cast<double>(new_rect->right) - new_rect->left) / old_width : 1.0;
  const double sy =
      old_height != 0 ? (static_cast<double>(new_rect->bottom) - new_rect->top) / old_height : 1.0;
  auto map_x = [&](int32_t x) {
    return static_cast<int32_t>(new_rect->left + (static_cast<double>(x) - old_rect->left) * sx);
  };
  auto map_y = [&](int32_t y) {
    return static_cast<int32_t>(new_rect->top + (static_cast<double>(y) - old_rect->top) * sy);
  };
  for (Object* member = First(GroupMembers(group)); member; member = Next(member)) {
    member->page = group->page;
    GRect position;
    ObjectGetPosition(member, &position);
    GRect mapped{map_x(position.left), map_y(position.top), map_x(position.right), map_y(position.bottom)};
    // The former state of the flag is put back afterwards instead of plainly clearing it, so a
    // member that was already marked stays marked.
    const uint8_t had = member->flags & kObjectGroupPositioned;
    member->flags |= kObjectGroupPositioned;
    SendObject(member, KROMsgSetPosition, &mapped, 0);
    member->flags = static_cast<uint8_t>((member->flags & ~kObjectGroupPositioned) | had);
  }
}

// Nested groups are locked as members of the group above them; the locks of the group passed in
// are left alone.
void GroupLockMembers(Object* group, int32_t lock) {
  for (Object* inner : GroupsBelow(group))
    for (Object* member = First(GroupMembers(inner)); member; member = Next(member))
      ObjectLockAttributes(member, kSlotFromLeft, kSlotHeight, lock);
}

void ObjectSetOriginLock(Object* object, int32_t lock) {
  ObjectLockAttributes(object, kSlotFromLeft, kSlotFromTop, lock);
  if (!ObjectIsGroup(object)) return;
  for (Object* inner : GroupsBelow(object))
    for (Object* member = First(GroupMembers(inner)); member; member = Next(member))
      ObjectLockAttributes(member, kSlotFromLeft, kSlotFromTop, lock);
}
