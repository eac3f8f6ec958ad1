/*
 * Reorders the selected objects of each selected page and switches their watermark flag. An order
 * command copies the page's object list into a vector, works out the new order there and, if
 * anything moved, writes it back by relinking every object. Index 0 of such a vector is the front
 * object. The single-step moves use overlap to decide how far an object goes, while the other two
 * gather the selected objects toward one end. On an event the commands report whether they apply
 * instead of acting.
 */
#include "wordproc/objects/order_commands.h"

#include <algorithm>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/geometry.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection_drag.h"

using namespace scrivane::objects;

namespace {

enum class Order { kForward, kBackward, kFront, kBack };

constexpr int32_t kHitTouches = 1;

DocWorld* World(void* self) { return static_cast<DocWorld*>(self); }

bool Selected(const Object* o) { return ObjectSelectionState(o) != kSelectNone; }
// A page frame never counts as a watermark, even with the flag set.
bool Watermark(const Object* o) { return (o->flags & kObjectWatermark) && !IsPageFrame(o); }

std::vector<DocPage*> SelectedPages(DocWorld* world) {
  std::vector<DocPage*> pages;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p))
    pages.push_back(reinterpret_cast<DocPage*>(p));
  return pages;
}

std::vector<Object*> ObjectsOf(DocPage* page) {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n))
    out.push_back(reinterpret_cast<Object*>(n));
  return out;
}

// Takes each object out and appends it at the tail, so after one pass the page has the given
// order: A B C with order B A C goes through A C B and C B A to B A C. The vector has to name
// every object of the page, as one left out would end up in front of the rest.
void Relink(DocPage* page, const std::vector<Object*>& order) {
  for (Object* o : order) {
    SListRemove(o);
    SListAddBefore(o, &page->objects.tail);
  }
}

// The index of the first page frame (the back end of the list).
size_t FirstFrame(const std::vector<Object*>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsPageFrame(list[i])) return i;
  return list.size();
}

void Repaint(Object* o) { ObjectInvalidate(o, 0); }

// A overlaps B: bounds that meet, and each says the other's position
// touches it. The intersection is repainted on A's page.
bool Overlap(DocWorld* world, Object* a, Object* b) {
  GRect area = a->bounds;
  if (!GRectIntersect(&area, &b->bounds)) return false;
  GRect b_position = ObjectPosition(b), a_position = ObjectPosition(a);
  if (SendObject(a, KROMsgHitTest, &b_position, kHitTouches) == 0) return false;
  if (SendObject(b, KROMsgHitTest, &a_position, kHitTouches) == 0) return false;
  const PageViewHooks* hooks = PageViewGetHooks();
  // The step moves repaint an object themselves just when no overlap was found, since this already
  // covers the area that changes.
  if (hooks && hooks->invalidate_page_rect && world->owner && !(a->page & 0x8000)) {
    int32_t spread = 0, side = 0;
    SpreadOfCell(world, a->page, 0, &spread, &side);
    hooks->invalidate_page_rect(world->owner, spread, &area, 0, 0);
  }
  return true;
}

// Puts the object in front of the one now at `to`. Moving index 0 to 3 in A B C D erases A first,
// which shifts D to index 2, so `to` drops by one and the result is B C A D.
void MoveTo(std::vector<Object*>& list, size_t from, size_t to) {
  Object* o = list[from];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  if (to > from) --to;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), o);
}

size_t IndexOf(const std::vector<Object*>& list, const Object* o) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), o) - list.begin());
}

// Selected objects already at the front stay, and the others follow them in their old order. With
// S1 a S2 b S3 and then a frame, where S marks a selected object, the marker is 1 and the result
// is S1 S2 S3 a b and the frame.
bool BringToFront(DocPage* page) {
  std::vector<Object*> list = ObjectsOf(page);
  const size_t frames = FirstFrame(list);
  size_t marker = 0;
  while (marker < frames && Selected(list[marker])) ++marker;
  std::vector<Object*> moving;
  for (size_t i = marker; i < frames; ++i)
    if (Selected(list[i])) moving.push_back(list[i]);
  if (moving.empty()) return false;
  std::vector<Object*> order(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(marker));
  order.insert(order.end(), moving.begin(), moving.end());
  for (size_t i = marker; i < list.size(); ++i)
    if (i >= frames || !Selected(list[i])) order.push_back(list[i]);
  Relink(page, order);
  for (Object* o : moving) Repaint(o);
  return true;
}

// The marker is the rearmost unselected object that is no frame, and selected objects in front of
// it go directly behind it. S1 a S2 b S3 gives marker 3 and the order a b S1 S2 S3; S3 was already
// behind and stays.
bool SendToBack(DocPage* page) {
  std::vector<Object*> list = ObjectsOf(page);
  size_t marker = list.size();
  for (size_t i = list.size(); i-- > 0;) {
    if (!Selected(list[i]) && !IsPageFrame(list[i])) {
      marker = i;
      break;
    }
  }
  if (marker == list.size()) return false;
  std::vector<Object*> moving;
  for (size_t i = 0; i < marker; ++i)
    if (Selected(list[i])) moving.push_back(list[i]);
  if (moving.empty()) return false;
  std::vector<Object*> order;
  for (size_t i = 0; i <= marker; ++i)
    if (!Selected(list[i])) order.push_back(list[i]);
  order.insert(order.end(), moving.begin(), moving.end());
  order.insert(order.end(), list.begin() + static_cast<std::ptrdiff_t>(marker) + 1, list.end());
  Relink(page, order);
  for (Object* o : moving) Repaint(o);
  return true;
}

// Takes the selected objects from front to back. Each goes directly in front of the nearest
// unselected object it overlaps, watermarks aside, or in front of the marker if it overlaps none.
// With a S1 S2 and no overlaps the marker is a: S1 moves to give S1 a S2, then S2 to give S1 S2 a,
// so their order is kept.
bool MoveForward(DocWorld* world, DocPage* page) {
  std::vector<Object*> list = ObjectsOf(page);
  const size_t frames = FirstFrame(list);
  size_t m = 0;
  while (m < frames && Selected(list[m])) ++m;
  if (m >= frames) return false;
  Object* marker = list[m];
  const std::vector<Object*> candidates(list.begin() + static_cast<std::ptrdiff_t>(m) + 1,
                                        list.begin() + static_cast<std::ptrdiff_t>(frames));
  bool moved = false;
  for (Object* o : candidates) {
    if (!Selected(o)) continue;
    const size_t at = IndexOf(list, o);
    Object* over = nullptr;
    for (size_t j = at; j-- > 0;) {
      Object* other = list[j];
      if (Watermark(other) || Selected(other)) continue;
      if (Overlap(world, o, other)) {
        over = other;
        break;
      }
    }
    const size_t to = IndexOf(list, over ? over : marker);
    if (to < at) {
      MoveTo(list, at, to);
      moved = true;
      if (!over) Repaint(o);
    }
    // A later object that overlaps nothing moves up to this object, not to the front of the page.
    if (over) marker = over;
  }
  if (moved) Relink(page, list);
  return moved;
}

bool MoveBackward(DocWorld* world, DocPage* page) {
  std::vector<Object*> list = ObjectsOf(page);
  size_t m = list.size();
  for (size_t i = list.size(); i-- > 0;) {
    if (!Selected(list[i]) && !IsPageFrame(list[i])) {
      m = i;
      break;
    }
  }
  if (m == list.size()) return false;
  Object* marker = list[m];
  std::vector<Object*> candidates(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(m));
  // Handled from back to front, so that objects moved behind the same marker keep their order: S1
  // S2 a becomes S1 a S2 and then a S1 S2.
  std::reverse(candidates.begin(), candidates.end());
  bool moved = false;
  for (Object* o : candidates) {
    if (!Selected(o)) continue;
    const size_t at = IndexOf(list, o);
    Object* under = nullptr;
    for (size_t j = at + 1; j < list.size() && !IsPageFrame(list[j]); ++j) {
      Object* other = list[j];
      if (Watermark(other) || Selected(other)) continue;
      if (Overlap(world, o, other)) {
        under = other;
        break;
      }
    }
    const size_t behind = IndexOf(list, under ? under : marker) + 1;
    // An index of at + 1 would put the object back where it is, so only a larger one counts as a
    // move.
    if (behind > at + 1) {
      MoveTo(list, at, behind);
      moved = true;
      if (!under) Repaint(o);
    }
    if (under) marker = under;
  }
  if (moved) Relink(page, list);
  return moved;
}

Object* FirstSelected(DocWorld* world) {
  SListNode* p = SListFirst(&world->selected_pages);
  if (!p) return nullptr;
  // The selected list links objects through their host node, so the object's address has to be
  // computed from it, unlike in the object list.
  SListNode* n = SListFirst(&reinterpret_cast<DocPage*>(p)->selected);
  return n ? reinterpret_cast<Object*>(reinterpret_cast<char*>(n) - offsetof(Object, hostnode)) : nullptr;
}

bool Enabled(DocWorld* world, Order order) {
  Object* first = FirstSelected(world);
  if (!first || Watermark(first)) return false;
  if (world->selected_count == 0 || IsPageFrame(world->active)) return false;
  const bool toward_front = order == Order::kFront || order == Order::kForward;
  for (DocPage* page : SelectedPages(world)) {
    const std::vector<Object*> list = ObjectsOf(page);
    for (size_t i = 0; i < list.size(); ++i) {
      if (!Selected(list[i])) continue;
      // The neighbours toward the wanted end: for an object at index 2 of 5 that is 0 and 1 toward
      // the front, 3 and 4 toward the back. One unselected plain object there is enough.
      const size_t begin = toward_front ? 0 : i + 1, end = toward_front ? i : list.size();
      for (size_t j = begin; j < end; ++j)
        if (!Selected(list[j]) && !Watermark(list[j]) && !IsPageFrame(list[j])) return true;
    }
  }
  return false;
}

void ReportState(DocWorld* world, void* pointer, intptr_t state) {
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  if (delivery && delivery->claimer) ReportCommandState(world, delivery->claimer, state);
}

int32_t Changed(DocWorld* world, bool changed) {
  if (!changed) return 1;
  CountUpdate(world, kUpdateMade);
  EventsRaise(world, kEventSelection, 0);
  return 0;
}

int32_t OrderCommand(void* self, int32_t message, void* pointer, Order order) {
  DocWorld* world = World(self);
  if (!world) return 1;
  if (message == KROMsgEvent) {
    ReportState(world, pointer, Enabled(world, order) ? 0 : kStateDisabled);
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  bool changed = false;
  for (DocPage* page : SelectedPages(world)) {
    switch (order) {
      case Order::kFront:
        changed |= BringToFront(page);
        break;
      case Order::kBack:
        changed |= SendToBack(page);
        break;
      case Order::kForward:
        changed |= MoveForward(world, page);
        break;
      case Order::kBackward:
        changed |= MoveBackward(world, page);
        break;
    }
  }
  return Changed(world, changed);
}

}  // namespace

int32_t MoveForwardMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return OrderCommand(self, message, pointer, Order::kForward);
}

int32_t MoveBackwardMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return OrderCommand(self, message, pointer, Order::kBackward);
}

int32_t BringToFrontMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return OrderCommand(self, message, pointer, Order::kFront);
}

int32_t SendToBackMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  return OrderCommand(self, message, pointer, Order::kBack);
}

int32_t WatermarkMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (!world) return 1;
  Object* first = FirstSelected(world);
  if (message == KROMsgEvent) {
    intptr_t state = kStateDisabled;
    if (first && !IsPageFrame(first)) state = (first->flags & kObjectWatermark) ? kStateChecked : 0;
    ReportState(world, pointer, state);
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  std::vector<Object*> objects;
  for (Object* o : SelectedObjects(world))
    if (!IsPageFrame(o)) objects.push_back(o);
  if (objects.empty()) return 1;
  // The first object decides for all, so a mixed selection ends up uniform: if the first is a
  // watermark, the flag is cleared on every one.
  const bool clear = objects.front()->flags & kObjectWatermark;
  bool changed = false;
  for (Object* o : objects) {
    const uint8_t flags = clear ? static_cast<uint8_t>(o->flags & ~kObjectWatermark)
                                : static_cast<uint8_t>(o->flags | kObjectWatermark);
    if (flags == o->flags) continue;
    o->flags = flags;
    changed = true;
    Repaint(o);
  }
  // Objects that stop being watermarks also come to the front, together with the other selected
  // objects of their pages.
  if (clear)
    for (DocPage* page : SelectedPages(world)) changed |= BringToFront(page);
  return Changed(world, changed);
}
