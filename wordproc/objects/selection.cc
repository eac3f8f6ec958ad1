/*
 * Moves objects in and out of their page's selection list and keeps the world's summary in step:
 * the list of pages with a selection, the counts, the active object and the events. Events for
 * lock and empty selection are raised only when the state flips, not for each object.
 */
#include "wordproc/objects/selection.h"

#include "core/array.h"
#include "core/events.h"

namespace {

DocWorld* WorldOf(const Object* object) {
  return static_cast<DocWorld*>(object->document ? object->document : object->owner);
}

void Raise(DocWorld* world, uint32_t id) { EventsRaise(world, id, 0); }

// The page's number in its world: its index, or the master number.
int32_t PageNumberOf(DocWorld* world, DocPage* page) {
  if (page == world->right_master) return kMasterRight;
  if (page == world->left_master) return kMasterLeft;
  const int32_t count = KROArrayCount(world->pages);
  for (int32_t i = 0; i < count; ++i)
    if (world->pages[i] == page) return i;
  // One above the 16-bit range, so it cannot be mistaken for a page or master number.
  return 0x10000;
}

}  // namespace

int32_t WorldPageNumber(DocWorld* world, DocPage* page) { return PageNumberOf(world, page); }

DocPage* WorldPageOf(DocWorld* world, uint16_t page) {
  if (!world) return nullptr;
  if (page == kMasterRight) return world->right_master;
  if (page == kMasterLeft) return world->left_master;
  // The array's last entry is the null end marker.
  return page < KROArrayCount(world->pages) ? world->pages[page] : nullptr;
}

int32_t ObjectSelectionState(const Object* object) {
  if (!object->hostnode.pred) return kSelectNone;
  return (object->flags & kObjectActive) ? kSelectActive : kSelectOn;
}

int32_t ObjectSetSelected(Object* object, int32_t state) {
  DocWorld* world = WorldOf(object);
  if (state == kSelectActive) {
    object->flags |= kObjectActive;
    // Several frames of a chain can carry the active flag, so the world's pointer is taken only
    // while it is free.
    if (world && !world->active) {
      world->active = object;
      Raise(world, kEventActiveObject);
    }
  } else {
    object->flags &= static_cast<uint8_t>(~kObjectActive);
    if (world && world->active == object) {
      world->active = nullptr;
      Raise(world, kEventActiveObject);
    }
    if (world && world->blinking == object) world->blinking = nullptr;
  }
  const bool selected = object->hostnode.pred != nullptr;
  DocPage* page = WorldPageOf(world, object->page);
  if (state == kSelectNone) {
    if (!selected) return 0;
    SListRemove(&object->hostnode);
    // A null pred is what marks an object as unselected, so the links must be cleared after the
    // removal.
    object->hostnode.succ = object->hostnode.pred = nullptr;
    if (!world) return 1;
    --world->selected_count;
    Raise(world, kEventSelection);
    if (ObjectIsLocked(object) && --world->locked_count == 0) Raise(world, kEventLock);
    // The page leaves the list with its last selected object; a null node.pred means it was not
    // linked.
    if (page && SListIsEmpty(&page->selected) && page->node.pred) {
      SListRemove(&page->node);
      page->node.succ = page->node.pred = nullptr;
      if (SListIsEmpty(&world->selected_pages)) Raise(world, kEventSelectionEmpty);
    }
    return 1;
  }
  // A switch between selected and active was finished above and returns 0, since list membership
  // stays the same.
  if (selected || !world || !page) return 0;
  if (SListIsEmpty(&page->selected)) {
    if (SListIsEmpty(&world->selected_pages)) {
      SListAddBefore(page, &world->selected_pages.tail);
      Raise(world, kEventSelectionEmpty);
    } else {
      const int32_t number = PageNumberOf(world, page);
      // Keeps pages in ascending order: with pages 1 and 4 listed, page 3 goes in before 4.
      SListNode* before = nullptr;
      for (SListNode* n = SListFirst(&world->selected_pages); n && !before; n = SListNext(n))
        if (PageNumberOf(world, reinterpret_cast<DocPage*>(n)) > number) before = n;
      SListAddBefore(page,
                     before ? static_cast<void*>(before) : static_cast<void*>(&world->selected_pages.tail));
    }
  }
  ++world->selected_count;
  // The newest selection goes to the front of the page's list.
  SListAddAfter(&object->hostnode, &page->selected);
  Raise(world, kEventSelection);
  if (ObjectIsLocked(object) && world->locked_count++ == 0) Raise(world, kEventLock);
  return 1;
}
