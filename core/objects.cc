// Objects: their life, their slots and their place on the page.
#include "core/objects.h"

#include <algorithm>
#include <cstring>

#include "core/error_state.h"
#include "core/geometry.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/registry.h"

namespace {

// Builds, copies and frees objects, keeps their slots tied to shared attributes, and reports
// changes of content or place to the object and the view. One zeroed block holds an object's
// header, its slot array and its private data. A slot points at an attribute's value, and the
// attribute's user list carries a matching record, so slot and record must change together.
// Creating and cloning fill slots through the connect call, and every way of freeing an object
// empties them through the disconnect call. Redraw requests and change notices reach the view
// through calls that carry addresses of locals.
size_t InstanceBytes(const ObjectDef* def) {
  return sizeof(Object) + sizeof(void*) * size_t(def->attribcount) + def->datasize;
}

// The zeroed block is what makes a half-built object safe to take apart: empty slots are null, and
// the null document keeps connecting quiet.
int32_t AllocateObject(Object** out, ObjectDef* def) {
  void* block = nullptr;
  size_t bytes = InstanceBytes(def);
  if (int32_t err = _MemNew(&block, static_cast<uint32_t>(bytes))) return err;
  std::memset(block, 0, bytes);
  auto* o = static_cast<Object*>(block);
  o->def = def;
  o->data = &o->slots[def->attribcount];
  *out = o;
  return 0;
}

// Lets go of every slot, last first, freeing what nobody else holds, and
// frees the instance.
void DestroyObject(Object* o) {
  // Runs before the block is freed because each disconnect reads the definition and slots through
  // o. Empty slots are skipped there. No message is sent to the object, so a caller that owes it
  // KROMsgFree sends that first.
  for (int32_t i = o->def->attribcount - 1; i >= 0; --i) ObjectDisconnectAttrib(o, i, 1);
  void* block = o;
  _MemDelete(&block, 0);
}

Attribute* SlotAttribute(Object* o, int32_t slot) {
  return slot >= 0 && slot < o->def->attribcount ? KROAttrFromValue(o->slots[slot]) : nullptr;
}

// An object holding the attribute in two slots has two user records, so the answer is then false.
// The cast relies on node being the first member of AttributeUser.
bool OnlyUser(Attribute* a, Object* o) {
  SListNode* first = SListFirst(&a->users);
  return first && !SListNext(first) && reinterpret_cast<AttributeUser*>(first)->object == o;
}

void Invalidate(Object* o, const GRect& r, int32_t mode) {
  GRect copy = r;
  kro::ViewCall(o, kro::kViewOpInvalidate, reinterpret_cast<intptr_t>(&copy), mode);
}

// Invalidates the parts of from that to does not cover.
void InvalidateOutside(Object* o, const GRect& from, const GRect& to, int32_t mode) {
  // GRectIntersect narrows inner to the common part. From {0,0,100,100} and to {50,50,150,150},
  // inner is {50,50,100,100}, and the strips sent are {0,0,100,50} on top and {0,50,50,100} on the
  // left. The side strips span only inner's height, so no strip overlaps another.
  GRect inner = from;
  if (!GRectIntersect(&inner, &to)) {
    Invalidate(o, from, mode);
    return;
  }
  if (from.top < inner.top) Invalidate(o, {from.left, from.top, from.right, inner.top}, mode);
  if (inner.bottom < from.bottom) Invalidate(o, {from.left, inner.bottom, from.right, from.bottom}, mode);
  if (from.left < inner.left) Invalidate(o, {from.left, inner.top, inner.left, inner.bottom}, mode);
  if (inner.right < from.right) Invalidate(o, {inner.right, inner.top, from.right, inner.bottom}, mode);
}

}  // namespace

namespace kro {

int32_t SlotInt(const Object* object, int32_t slot) {
  if (slot < 0 || slot >= object->def->attribcount || !object->slots[slot]) return 0;
  // Read no further than the value: a switch or a text-repel mode is one byte.
  const Attribute* a = KROAttrFromValue(object->slots[slot]);
  const auto* value = static_cast<const unsigned char*>(object->slots[slot]);
  // A byte of 0xFF reads as 255, while two bytes of 0xFFFF read as -1. Sizes 0 and 3 give 0, and
  // from 4 bytes up only the first four are read.
  if (a->def->datasize == 1) return value[0];
  if (a->def->datasize < 4) {
    int16_t v = 0;
    if (a->def->datasize == 2) std::memcpy(&v, value, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

int32_t SendObject(Object* object, int32_t message, void* pointer, intptr_t value) {
  MsgFunc f = object->def->msgfunc;
  return f ? f(object, message, pointer, value) : ObjectMsgFunc(object, message, pointer, value);
}

}  // namespace kro

int32_t ObjectNewType(Object** out, ObjectDef* def, int32_t init) {
  *out = nullptr;
  Object* o = nullptr;
  if (int32_t err = AllocateObject(&o, def)) return err;
  if (init == 1) {
    for (int32_t i = 0; i < def->attribcount; ++i) {
      AttributeDef* type = def->slots[i].attribute;
      // A slot without an attribute type stays null, and its object gets no KROMsgInitSlot for it.
      if (!type) continue;
      Attribute* a = nullptr;
      int32_t err = AttributeNewType(&a, type, 0);
      if (!err) {
        // The new object has no document yet, so connecting sends no messages and can fail only
        // before the attribute gains a user. The attribute is then still ours to delete.
        err = ObjectConnectAttrib(o, a, i, 1);
        if (err) AttributeDelete(&a);
      }
      // Sent once the attribute is in place, so the handler can already reach the value through
      // the object's slot.
      if (!err) err = kro::SendObject(o, KROMsgInitSlot, o->slots[i], i);
      if (err) {
        // KROMsgNew has not succeeded at this point, so the object is taken apart without
        // KROMsgFree.
        DestroyObject(o);
        return err;
      }
    }
    if (int32_t err = kro::SendObject(o, KROMsgNew, nullptr, 1)) {
      DestroyObject(o);
      return err;
    }
  }
  *out = o;
  return 0;
}

int32_t ObjectNew(Object** out, uint32_t id, int32_t init) {
  ObjectDef* def = ObjectFindDef(id);
  if (!def) {
    *out = nullptr;
    return ErrGen(kErrObjectMissing, "Cannot create an object %s - definition not found",
                  kro::FourCC(id).text);
  }
  return ObjectNewType(out, def, init);
}

int32_t ObjectClone(Object** out, Object* source, int32_t mode) {
  *out = nullptr;
  Object* o = nullptr;
  if (int32_t err = AllocateObject(&o, source->def)) return err;
  o->page = source->page;
  o->document = source->document;
  o->bounds = source->bounds;
  // The shown and active bits are dropped: source flags 0x43 become 0x40. The list nodes and owner
  // also stay zero, so the copy is in no page list yet.
  o->flags = source->flags & kObjectCloneFlags;
  for (int32_t i = 0; i < source->def->attribcount; ++i) {
    Attribute* a = SlotAttribute(source, i);
    if (!a) continue;
    // In mode 0 an attribute that fills two of the source's own slots counts as shared, and the
    // copy then shares it too.
    bool clone = mode == 2 || (mode == 0 && OnlyUser(a, source) && !(a->flags & kAttrPersistent));
    int32_t err = 0;
    if (clone) {
      Attribute* copy = nullptr;
      err = AttributeClone(&copy, a);
      if (!err) {
        // The copy may already have a document, but its slot is empty, so nothing is replaced and
        // no change messages go out. An error therefore means the attribute was not connected.
        err = ObjectConnectAttrib(o, copy, i, 1);
        if (err) AttributeDelete(&copy);
      }
    } else {
      err = ObjectConnectAttrib(o, a, i, 1);
    }
    if (err) {
      DestroyObject(o);
      return err;
    }
  }
  // The private data is still zero here; the source is passed so that the handler can take over
  // what it needs.
  if (int32_t err = kro::SendObject(o, KROMsgNew, source, mode == 1 ? 3 : 2)) {
    DestroyObject(o);
    return err;
  }
  *out = o;
  return 0;
}

void ObjectDelete(Object** object) {
  Object* o = object ? *object : nullptr;
  if (!o) return;
  // The view and then the object are told while slots and data are still intact; only afterwards
  // is anything freed.
  if (o->flags & kObjectShown) kro::ViewCall(o, kro::kViewOpChanged, 0, -1);
  kro::SendObject(o, KROMsgFree, o->data, 0);
  DestroyObject(o);
  *object = nullptr;
}

int32_t ObjectConnectAttrib(Object* object, Attribute* attribute, int32_t slot, int32_t free_old) {
  // Answers 0 without connecting anything, so the attribute stays with the caller.
  if (slot < 0 || slot >= object->def->attribcount || !attribute) return 0;
  void* block = nullptr;
  // Allocated before the slot is touched, so running out of memory leaves the old attribute in
  // place.
  if (int32_t err = _MemNew(&block, sizeof(AttributeUser))) return err;
  auto* user = static_cast<AttributeUser*>(block);
  user->object = object;
  user->slot = slot;
  // Disconnected without freeing, because the change item below points into the old value. If the
  // same attribute is connected again, its user record is merely renewed and no messages follow.
  Attribute* old = object->slots[slot] ? ObjectDisconnectAttrib(object, slot, 0) : nullptr;
  object->slots[slot] = attribute->value;
  SListAddAfter(user, &attribute->users);
  int32_t result = 0;
  if (old && old != attribute && object->document) {
    KROChangeItem item{};
    item.old = old->value;
    item.value = attribute->value;
    item.slot = slot;
    SList changes;
    SListNew(&changes);
    SListAddAfter(&item, &changes);
    kro::SendObject(object, KROMsgChanging, attribute->value, slot);
    // The list and its item live on this stack frame, so a handler must not keep them. The answer
    // becomes the result although the attribute is already connected; a nonzero result alone does
    // not mean the slot was left unchanged.
    result = kro::SendObject(object, KROMsgChanged, &changes, 0);
    if (object->flags & kObjectShown) {
      kro::ViewCall(object, kro::kViewOpChanged, reinterpret_cast<intptr_t>(attribute), slot);
    }
  }
  // Comes last, when no message or view call needs the old value any more.
  if (old && old != attribute && free_old && SListIsEmpty(&old->users) && !(old->flags & kAttrPersistent)) {
    AttributeDelete(&old);
  }
  return result;
}

Attribute* ObjectDisconnectAttrib(Object* object, int32_t slot, int32_t free) {
  Attribute* a = SlotAttribute(object, slot);
  if (!a) return nullptr;
  for (SListNode* n = SListFirst(&a->users); n; n = SListNext(n)) {
    auto* user = reinterpret_cast<AttributeUser*>(n);
    // Both object and slot must match, since the same object may hold the attribute in another
    // slot as well. The loop ends at once because the node it stands on has been freed.
    if (user->object == object && user->slot == slot) {
      SListRemove(user);
      void* block = user;
      _MemDelete(&block, 0);
      break;
    }
  }
  object->slots[slot] = nullptr;
  if (free && SListIsEmpty(&a->users) && !(a->flags & kAttrPersistent)) {
    // AttributeDelete clears the pointer it is given, so a copy is passed and the return value
    // still tells that the slot was filled.
    Attribute* doomed = a;
    AttributeDelete(&doomed);
  }
  return a;
}

// Works in two passes: all copies are made first, then connected, so a failed clone leaves every
// slot as it was. Because the user lists do not change in the first pass, an attribute shared by
// two slots of this object gives each slot its own copy.
int32_t ObjectBreakLinks(Object* object, int32_t first, int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, object->def->attribcount - 1);
  if (last < first) return 0;
  constexpr int kMaxSlots = 256;
  Attribute* copies[kMaxSlots] = {};
  // Keeps the index i - first inside copies: starting at slot 0, the last one handled is 255.
  if (last - first + 1 > kMaxSlots) last = first + kMaxSlots - 1;
  int32_t err = 0;
  for (int32_t i = first; i <= last && !err; ++i) {
    Attribute* a = SlotAttribute(object, i);
    if (!a || (OnlyUser(a, object) && !(a->flags & kAttrPersistent))) continue;
    err = AttributeClone(&copies[i - first], a);
  }
  if (err) {
    for (Attribute*& c : copies) AttributeDelete(&c);
    return err;
  }
  for (int32_t i = last; i >= first; --i) {
    Attribute* c = copies[i - first];
    if (!c) continue;
    int32_t e = ObjectConnectAttrib(object, c, i, 1);
    // An error with a user on the list came from the object's KROMsgChanged handler after
    // connecting, so the slot owns the copy and it must stay. The remaining slots are still done,
    // and the first error is returned.
    if (e && SListIsEmpty(&c->users)) AttributeDelete(&c);  // not connected
    if (e && !err) err = e;
  }
  return err;
}

void ObjectGetPosition(Object* object, GRect* out) {
  int32_t left = kro::SlotInt(object, kSlotFromLeft);
  int32_t top = kro::SlotInt(object, kSlotFromTop);
  // Saturated: a loaded width or height need not fit beside its position.
  auto end = [](int32_t from, int32_t length) {
    // The sum is formed in 64 bits: left 2147483000 with width 1000 gives 2147483647 instead of
    // wrapping to a negative edge.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{from} + length, INT32_MIN, INT32_MAX));
  };
  *out = GRect{left, top, end(left, kro::SlotInt(object, kSlotWidth)),
               end(top, kro::SlotInt(object, kSlotHeight))};
}

int32_t ObjectGetDefAttrs(Object* object, GRect* out) {
  if (out) ObjectGetPosition(object, out);
  int32_t mask = 0;
  for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot) {
    // Left gives 8, top 4, width 2 and height 1, so locked left and width give 10.
    if (ObjectIsAttribLocked(object, slot)) mask |= 8 >> slot;
  }
  return mask;
}

int32_t ObjectIsAttribLocked(Object* object, int32_t slot) {
  Attribute* a = SlotAttribute(object, slot);
  return a && (a->flags & kAttrLocked) ? 1 : 0;
}

int32_t ObjectIsLocked(Object* object) { return ObjectGetDefAttrs(object, nullptr) ? 1 : 0; }

void ObjectLockAttributes(Object* object, int32_t first, int32_t last, int32_t lock) {
  for (int32_t i = std::max(first, 0); i <= last && i < object->def->attribcount; ++i) {
    Attribute* a = SlotAttribute(object, i);
    if (!a) continue;
    uint8_t flags = lock ? (a->flags | kAttrLocked) : (a->flags & ~kAttrLocked);
    if (flags == a->flags) continue;
    // The bit sits in the attribute, so it holds for every object sharing it, while the view is
    // told about this object only.
    a->flags = flags;
    if (object->flags & kObjectShown) kro::ViewCall(object, kro::kViewOpChanged, 0, i);
  }
}

int32_t ObjectAdopt(Object* parent, Object* child, int32_t adopt) {
  if (adopt == 1 && parent) {
    child->document = parent->document;
    child->page = parent->page;
  }
  // On joining, the child already sees its new document and page; on leaving, it still sees the
  // old document. A nonzero answer to joining clears the document again, but the page stays.
  int32_t answer = kro::SendObject(child, KROMsgAdopt, nullptr, adopt);
  if (adopt == 0 || answer) child->document = nullptr;
  return answer;
}

int32_t ObjectBorderMessage(Object* object, int32_t message, void* pointer, intptr_t value) {
  Attribute* a = SlotAttribute(object, kSlotBorderStyle);
  // The slot's value is itself a pointer to the style, so a smaller value must not be read as one.
  // Objects without a border slot also end here.
  if (!a || a->def->datasize < sizeof(BorderDef*)) return 0;
  BorderDef* style;
  std::memcpy(&style, a->value, sizeof style);
  return style && style->msgfunc ? style->msgfunc(object, message, pointer, value) : 0;
}

// The view sizes one square around the origin, which is then tested at each point in turn; the
// first hit wins. Since 0 means no hit, first must be at least 1 for point 0 to be told apart.
int32_t ObjectWhichHandle(Object* object, KROHitRecord* hit, const GPoint* points, int32_t count,
                          int32_t first) {
  KROHandleRecord square{hit->upp_x, hit->upp_y, {0, 0, 0, 0}, 0, 0};
  kro::ViewCall(object, kro::kViewOpHandleSquare, reinterpret_cast<intptr_t>(&square), 0);
  for (int32_t i = 0; i < count; ++i) {
    KROHandleProbe probe{
        hit->x,      hit->y,      {square.extent[0], square.extent[1], square.extent[2], square.extent[3]},
        points[i].x, points[i].y, points[i].x,
        points[i].y};
    if (kro::ViewCall(object, kro::kViewOpHandleTest, reinterpret_cast<intptr_t>(&probe), 0)) {
      hit->detail = kHitDetailHandle;
      hit->anchor_x = points[i].x;
      hit->anchor_y = points[i].y;
      return first + i;
    }
  }
  return 0;
}

// Moving {0,0,100,100} to {10,0,110,100} redraws only {0,0,10,100} and {100,0,110,100}. When the
// rectangles do not overlap, the new one is redrawn only if whole is set.
void ObjectRedrawDifferences(Object* object, const GRect* old_rect, const GRect* new_rect, int32_t whole,
                             int32_t mode) {
  if (!GRectOverlap(old_rect, new_rect)) {
    Invalidate(object, *old_rect, mode);
    if (whole) Invalidate(object, *new_rect, mode);
    return;
  }
  InvalidateOutside(object, *old_rect, *new_rect, mode);
  InvalidateOutside(object, *new_rect, *old_rect, mode);
}

// Mode -1 suppresses the redraw requests, but changed bounds are still stored and announced.
void ObjectSetBounding(Object* object, const GRect* rect, int32_t redraw_whole, int32_t mode) {
  GRect old = object->bounds;
  GRect fresh = *rect;
  if (GRectEqual(&fresh, &old)) {
    if (mode != -1 && redraw_whole && object->document) {
      Invalidate(object, old, mode);
      kro::SendObject(object, KROMsgMoved, &old, mode);
    }
    return;
  }
  if (mode != -1 && object->document) {
    if (!redraw_whole) {
      if (!GRectEmpty(&old)) ObjectRedrawDifferences(object, &old, &fresh, 1, mode);
      bool resized = old.right - old.left != fresh.right - fresh.left ||
                     old.bottom - old.top != fresh.bottom - fresh.top;
      // A pure move never asks the border; only a change of width or height does.
      if ((object->def->flags & KROObjectBordered) && resized &&
          ObjectBorderMessage(object, KROMsgBorderMoves, nullptr, 0)) {
        // The border draws outside the bounds' strips: redraw both wholly.
        if (!GRectEmpty(&old)) Invalidate(object, old, mode);
        Invalidate(object, fresh, mode);
      }
    } else {
      if (!GRectEmpty(&old)) Invalidate(object, old, mode);
      Invalidate(object, fresh, mode);
    }
  }
  // Stored after the redraw requests and before the notices, so handlers find the new bounds in
  // the object and receive the old ones by pointer.
  object->bounds = fresh;
  if (object->document) {
    kro::ViewCall(object, kro::kViewOpBoundsChanged, reinterpret_cast<intptr_t>(&old), 0);
    kro::SendObject(object, KROMsgMoved, &old, mode);
  }
}

int32_t ObjectRepelRect(Object* object, const GRect* area, int32_t grow) {
  // The variable carries the page number in and the page record's address out. If it comes back
  // unchanged, no record was found.
  intptr_t page = object->page;
  kro::HostCallC(object->document, kro::kHostOpPages, reinterpret_cast<intptr_t>(&page), kro::kPagesRecord,
                 0);
  auto* record = reinterpret_cast<KROPage*>(page);
  if (!record || page == object->page) return 0;
  GRect region = *area;
  if (grow) {
    int32_t standoff = kro::SlotInt(object, kSlotStandOff);
    GRectGrow(&region, standoff, standoff);
  }
  int32_t answer = 0;
  for (SListNode* n = SListFirst(&record->objects); n; n = SListNext(n)) {
    auto* other = reinterpret_cast<Object*>(n);
    if (other == object || !(other->def->flags & KROObjectFlowsText)) continue;
    // Each object gets only the part of the region that lies within its own bounds. The function
    // returns the answer of the last object told, or 0 when there was none.
    GRect meet = region;
    if (!GRectIntersect(&meet, &other->bounds)) continue;
    answer = kro::SendObject(other, KROMsgRelayout, &meet, 0);
  }
  return answer;
}

namespace kro {
// Unlike ObjectDelete, this leaves the caller's pointer set, and that pointer must not be used
// afterwards.
void ObjectDiscard(Object* object) {
  if (object) DestroyObject(object);
}
}  // namespace kro

namespace {
KROObjectHostCalls g_host_calls{};
}  // namespace

void ObjectSetHostCalls(const KROObjectHostCalls* calls) {
  // The table is copied by value, so the caller's structure need not outlive the call. Null
  // restores the empty table, whose null members the two functions below test for.
  g_host_calls = calls ? *calls : KROObjectHostCalls{};
}

int32_t ObjectSelectPlaced(Object* object) {
  return g_host_calls.select_placed != nullptr && object != nullptr ? g_host_calls.select_placed(object) : 1;
}

int32_t ObjectDocumentFolder(void* document, char* buffer, int32_t size) {
  // The buffer and size are checked here, so an installed call always gets room for at least one
  // byte; the document is passed on unchecked.
  if (g_host_calls.document_folder == nullptr || buffer == nullptr || size <= 0) return 1;
  return g_host_calls.document_folder(document, buffer, size);
}
