/*
 * Moves drawing objects between the pages' lists and free-standing lists, and keeps the clipboard
 * list, which is set up on first use. A fill sets the page counts and starts an empty list, a take
 * then moves the selected objects into it, and a paste puts them, or clones of them, back onto
 * pages. An object is linked into one list at a time through its node. It keeps its page number
 * while it is off the page, which is how a paste can return it.
 */
#include "wordproc/objects/object_list.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "core/array.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"

using scrivane::objects::CloseInspector;
using scrivane::objects::SendObject;
using scrivane::objects::SlotValue;

namespace {

constexpr uint16_t kMasterBit = 0x8000;

ObjectList g_clipboard{0, 0, 0, 0, {nullptr, nullptr, nullptr}};
bool g_clipboard_ready = false;

// The list header a node is linked into: the walk ends at the header's tail
// word, whose successor is null.
SList* ListOf(SListNode* node) {
  // A null successor marks a node that is in no list, which is why both pointers are cleared
  // wherever a node is taken out here.
  if (!node || !node->succ) return nullptr;
  SListNode* at = node;
  while (at->succ) at = at->succ;
  return reinterpret_cast<SList*>(reinterpret_cast<char*>(at) - offsetof(SList, tail));
}

bool IsMasterPage(uint16_t page) { return (page & kMasterBit) != 0; }

// The objects to take for one selected object: itself, or with all copies
// every object on a page that shares its From Left attribute.
void Handled(DocWorld* world, Object* object, bool all_copies, std::vector<Object*>* out,
             std::unordered_set<Object*>* seen) {
  Attribute* from_left = all_copies ? scrivane::objects::SlotAttribute(object, kSlotFromLeft) : nullptr;
  if (!from_left) {
    if (seen->insert(object).second) out->push_back(object);
    return;
  }
  for (SListNode* n = SListFirst(&from_left->users); n; n = SListNext(n)) {
    Object* copy = reinterpret_cast<AttributeUser*>(n)->object;
    // The users of an attribute can belong to other documents; those are passed over, while the
    // selected object itself gets through both tests.
    if (copy->document != world && copy != object) continue;
    if (copy != object && !ObjectIsOnPage(world, copy)) continue;  // kept by an undo step
    // Two selected objects that share the attribute lead to the same users, so the set keeps each
    // from being taken twice.
    if (seen->insert(copy).second) out->push_back(copy);
  }
}

}  // namespace

ObjectList* ObjectClipboard() {
  if (!g_clipboard_ready) {
    ObjectListInit(&g_clipboard);
    g_clipboard_ready = true;
  }
  return &g_clipboard;
}

void ObjectClipboardRelease() {
  if (g_clipboard_ready) ObjectListRelease(&g_clipboard);
}

void ObjectListInit(ObjectList* list) {
  list->use_count = list->first_page = list->last_page = list->count = 0;
  SListNew(&list->objects);
}

void ObjectListRelease(ObjectList* list) {
  if (list->use_count == 0) return;
  if (--list->use_count != 0) return;
  // Each object is unlinked before it is deleted, so the loop reads no node of a deleted object.
  while (void* node = SListRemHead(&list->objects)) {
    auto* object = static_cast<Object*>(node);
    object->node.succ = object->node.pred = nullptr;
    ObjectDelete(&object);
  }
  list->first_page = list->last_page = list->count = 0;
}

int32_t ObjectListFillFromSelection(ObjectList* list, DocWorld* world) {
  const int32_t pages = world ? SListLength(&world->selected_pages) : 0;
  if (pages == 0) return 1;
  auto* first = reinterpret_cast<DocPage*>(SListFirst(&world->selected_pages));
  auto* last = reinterpret_cast<DocPage*>(world->selected_pages.tailpred);
  list->count = static_cast<uint16_t>(pages);
  list->use_count = 1;
  list->first_page = static_cast<uint16_t>(WorldPageNumber(world, first));
  list->last_page = static_cast<uint16_t>(WorldPageNumber(world, last));
  // The header is reset without deleting what was linked, so a list that still holds objects has
  // to be released first.
  SListNew(&list->objects);
  return 0;
}

bool ObjectIsOnPage(DocWorld* world, Object* object) {
  DocPage* page = WorldPageOf(world, object->page);
  // The page number alone is not enough, since an object held in another list keeps it; the list
  // it is linked into must be that page's.
  return page && ListOf(&object->node) == &page->objects;
}

void ObjectUnlinkFromPage(Object* object, int32_t final) {
  if (object->node.succ) SListRemove(&object->node);
  object->node.succ = object->node.pred = nullptr;
  if (final) {
    SendObject(object, KROMsgAdopt, nullptr, 0);
  } else if (SlotValue(object, kSlotTextRepel)) {
    ObjectRepelRect(object, &object->bounds, 1);
  }
  CloseInspector(object);
}

int32_t ObjectListTakeSelection(ObjectList* list, DocWorld* world, int32_t final_removal,
                                int32_t all_copies) {
  // The objects are gathered before the first one moves, because unlinking rewrites the successors
  // that these walks follow.
  std::vector<Object*> taken;
  std::unordered_set<Object*> seen;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
      auto* object = reinterpret_cast<Object*>(n);
      if (ObjectSelectionState(object) != kSelectNone) Handled(world, object, all_copies != 0, &taken, &seen);
    }
  }
  int32_t err = 0;
  for (Object* object : taken) {
    if (!IsMasterPage(object->page)) ObjectSetSelected(object, kSelectNone);
    ObjectUnlinkFromPage(object, final_removal);
    if (!IsMasterPage(object->page)) ObjectInvalidate(object, 1);
    SListAddBefore(&object->node, &list->objects.tail);
    if (final_removal) {
      object->document = nullptr;
      // After the first error the remaining objects still move into the list, but no more links
      // are broken. With 5 attributes the range is slots 0 to 4.
      if (!err && object->def->attribcount > 0)
        err = ObjectBreakLinks(object, 0, object->def->attribcount - 1);
    }
  }
  world->active = nullptr;
  world->blinking = nullptr;
  return err;
}

int32_t ObjectListPaste(ObjectList* list, DocWorld* world, int32_t target_page, int32_t own_pages,
                        int32_t placing) {
  if (SListIsEmpty(&list->objects)) return kErrEmptyObjectList;
  // The last entry of the array is not a page: with 4 entries the pages are 0 to 2.
  const int32_t last_page = KROArrayCount(world->pages) - 2;
  Object* previous = nullptr;
  int32_t run_page = -1;
  SListNode* next = nullptr;
  for (SListNode* n = SListFirst(&list->objects); n; n = next) {
    // Read ahead, because with own_pages the node is about to be relinked into a page.
    next = SListNext(n);
    auto* source = reinterpret_cast<Object*>(n);
    // Runs follow the page numbers in the list, not the target. Sources A and B from page 2 and C
    // from page 3, cloned to one page, end up as C, A, B, because C starts a new run at the front.
    const bool new_run = !previous || source->page != run_page;
    run_page = source->page;
    int32_t number = own_pages ? source->page : target_page;
    DocPage* page = WorldPageOf(world, static_cast<uint16_t>(number));
    if (!page && last_page >= 0) {
      // The page went away meanwhile: the object lands on the last page
      // rather than being lost.
      number = last_page;
      page = WorldPageOf(world, static_cast<uint16_t>(number));
    }
    if (!page) return kErrEmptyObjectList;
    Object* object = source;
    if (own_pages) {
      SListRemove(&source->node);
    } else if (int32_t err = ObjectClone(&object, source, 2)) {
      return err;
    }
    object->node.succ = object->node.pred = nullptr;
    if (new_run) {
      // The header stands in for a node here, so adding after it makes the object the front one.
      SListAddAfter(&object->node, &page->objects);
    } else {
      SListAddAfter(&object->node, &previous->node);
    }
    previous = object;
    object->document = world;
    object->owner = world;
    object->page = static_cast<uint16_t>(number);
    if (placing) {
      if (int32_t err = SendObject(object, KROMsgAdopt, nullptr, 1)) return err;
      if (int32_t err = ObjectSnapColours(object)) return err;
    }
    if (!IsMasterPage(object->page)) {
      ObjectSetSelected(object, kSelectOn);
      ObjectInvalidate(object, 1);
    }
    if (SlotValue(object, kSlotTextRepel)) ObjectRepelRect(object, &object->bounds, 1);
  }
  return 0;
}
