/*
 * Builds, changes and frees the layout of one document: its master pages, its pages and the frames
 * on them. Master frames are made from the page setup; DocAddPage clones the objects of the
 * fitting master onto a page and links the body frames so that text runs on from page to page.
 * Finding a body frame relies on list order: the bodies are the last objects of a page, the right
 * cell's very last. DocApplyPageSetup shifts objects when the layout stays the same, and otherwise
 * rebuilds the masters and starts again with one page.
 */
#include "wordproc/app/doc_world.h"

#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/document.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/text_frame.h"

namespace {

using scrivane::objects::SendObject;
using scrivane::objects::SlotAttribute;
using scrivane::objects::SlotValue;

// Room for the first page and the null entry that ends the page array.
constexpr int32_t kPageArrayRoom = 2;
constexpr int32_t kPageArrayGrowth = 25;
constexpr int32_t kHostOpRequester = 9;
constexpr intptr_t kVariableTables = 2;
// The choices of the layout question: a Yes/No box.
constexpr char kChoiceYes[] = "yes";
constexpr char kChoiceNo[] = "no";

Object* AsObject(SListNode* n) { return reinterpret_cast<Object*>(n); }

// The empty test is needed because tailpred of an empty list points at the list head, not at an
// object.
Object* LastObject(DocPage* page) {
  return page && !SListIsEmpty(&page->objects) ? AsObject(page->objects.tailpred) : nullptr;
}

// The list head is the one node without a predecessor, so the first object of a page gives null
// here instead of the head taken for an object.
Object* Previous(Object* o) {
  SListNode* p = o->node.pred;
  return p && p->pred ? AsObject(p) : nullptr;
}

// Trimming, the layout question and the removal of page objects take an object without this flag
// for the page's own content, so frames built for a master must carry it.
bool IsMasterCopy(const Object* o) { return (o->flags & kObjectMasterCopy) != 0; }

// The value to write into a slot's attribute before the object is in a
// document (no change protocol).
void SetSlot(Object* o, int32_t slot, int32_t value) {
  Attribute* a = SlotAttribute(o, slot);
  if (!a) return;
  // A larger attribute gets its first four bytes set and a one-byte attribute the low byte of the
  // value; other sizes are left as they are.
  if (a->def->datasize >= 4) {
    std::memcpy(a->value, &value, 4);
  } else if (a->def->datasize == 1) {
    a->value[0] = static_cast<uint8_t>(value);
  }
}

int32_t NewPage(DocPage** out) {
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(DocPage))) return err;
  std::memset(block, 0, sizeof(DocPage));
  auto* page = static_cast<DocPage*>(block);
  SListNew(&page->objects);
  SListNew(&page->selected);
  *out = page;
  return 0;
}

// Deselects and deletes every object of the page, then frees the record.
void PageFree(DocPage** slot) {
  DocPage* page = *slot;
  if (!page) return;
  // Takes the first object each time until the list is empty, so no link of a deleted object is
  // read.
  while (SListNode* n = SListFirst(&page->objects)) {
    Object* o = AsObject(n);
    ObjectSetSelected(o, kSelectNone);
    SListRemove(o);
    ObjectDelete(&o);
  }
  // A page is in a list of pages only while its node has a predecessor. DocAddPage clears the node
  // for this test.
  if (page->node.pred) SListRemove(page);
  void* block = page;
  _MemDelete(&block, sizeof(DocPage));
  *slot = nullptr;
}

void DeleteObject(Object* o) {
  ObjectSetSelected(o, kSelectNone);
  SListRemove(o);
  ObjectDelete(&o);
}

// Owner and document are set before the message goes out, so the object's handler can already
// reach its document.
int32_t Adopt(DocWorld* world, Object* o) {
  o->owner = world;
  o->document = world;
  return SendObject(o, KROMsgAdopt, nullptr, 1);
}

// One text frame per cell of a role on a master page (MasterFramesNew): the
// right cell's first when there are two, each linked at the head.
int32_t MasterFramesNew(DocWorld* world, DocPage* page, uint16_t master, GRect rect, int32_t role) {
  const PageSetup& s = world->setup;
  int32_t left_margin = s.margin_left;
  int32_t right_margin = s.margin_right;
  for (;;) {
    Object* frame = nullptr;
    if (int32_t err = ObjectNew(&frame, kTextFrameType, 1)) return err;
    frame->owner = world;
    frame->page = master;
    frame->flags |= kObjectMasterCopy;
    SetSlot(frame, kFrameLeftMargin, left_margin);
    SetSlot(frame, kFrameRightMargin, right_margin);
    SetSlot(frame, kFrameTopMargin, role == kRoleBody ? s.margin_top : 0);
    SetSlot(frame, kFrameBottomMargin, role == kRoleBody ? s.margin_bottom : 0);
    if (role == kRoleBody) {
      SetSlot(frame, kFrameColumns, s.columns);
      SetSlot(frame, kFrameGap, s.gap);
    } else {
      SetSlot(frame, kFrameRole, role);
    }
    int32_t err = Adopt(world, frame);
    SListAddAfter(frame, &page->objects);
    if (!err) err = SendObject(frame, KROMsgSetPosition, &rect, 0);
    if (err) return err;  // the frame is on the page: freeing the page frees it
    // A left edge of 0 means that this was the only cell or the left one. With two cells of 6000
    // the first round makes the frame at 6000 to 12000, the second the one at 0 to 6000.
    if (rect.left == 0) return 0;
    // The left cell: the same at x = 0, margins exchanged when mirrored.
    const int32_t width = rect.right - rect.left;
    rect.left = 0;
    rect.right = width;
    if (s.flags & kPageMirror) std::swap(left_margin, right_margin);
  }
}

// Connects the body frame's story slot to the story of the frame that owns it.
int32_t JoinStory(Object* frame, Object* owner) {
  Attribute* story = SlotAttribute(owner, kFrameText);
  // Does nothing when the two frames already share one story attribute, and reports success when
  // the owner has none.
  if (!story || SlotAttribute(frame, kFrameText) == story) return 0;
  return ObjectConnectAttrib(frame, story, kFrameText, 1);
}

int32_t MasterPageNew(DocWorld* world, uint16_t master, DocPage** out) {
  *out = nullptr;
  DocPage* page = nullptr;
  if (int32_t err = NewPage(&page)) return err;
  const PageSetup& s = world->setup;
  const int32_t cw = s.width / (s.across > 0 ? s.across : 1);
  const int32_t x = s.across > 1 ? cw : 0;
  // The rectangles describe the right cell, or the only one. With a header of 700 and a top margin
  // of 1000 the header frame is 300 high.
  const GRect body{x, 0, x + cw, s.height};
  const GRect header{x, s.header, x + cw, s.margin_top};
  const GRect footer{x, s.height - s.margin_bottom, x + cw, s.height - s.footer};
  // The body comes first because MasterFramesNew adds each frame at the head of the list: what is
  // made first ends up last, where LastObject, RightBody and LeftBody look for it.
  int32_t err = MasterFramesNew(world, page, master, body, kRoleBody);
  if (!err && s.across > 1) {
    Object* right = LastObject(page);
    err = JoinStory(Previous(right), right);
  }
  if (!err) err = MasterFramesNew(world, page, master, header, kRoleHeader);
  if (!err) err = MasterFramesNew(world, page, master, footer, kRoleFooter);
  if (err) {
    // The frames made so far are on the page already and go with it.
    PageFree(&page);
    return err;
  }
  *out = page;
  return 0;
}

// The body frames of a master or page: the last object and, with two cells,
// its predecessor.
Object* RightBody(DocPage* page) { return LastObject(page); }
Object* LeftBody(DocWorld* world, DocPage* page) {
  Object* right = LastObject(page);
  return right && world->setup.across > 1 ? Previous(right) : right;
}

// Tells whether the object may be moved by itself. If a master object uses the same position
// attribute, moving the master has moved this object too, and a second change would shift it
// twice. Only the attribute for the left position is looked at.
bool OwnPosition(const Object* o) {
  Attribute* a = SlotAttribute(o, kSlotFromLeft);
  if (!a) return false;
  for (SListNode* n = SListFirst(&a->users); n; n = SListNext(n)) {
    const Object* user = reinterpret_cast<AttributeUser*>(n)->object;
    if (user != o && user->page >= kMasterLeft) return false;
  }
  return true;
}

// Moves the objects of a page after a change of printer offsets and pushes
// back onto the page what no longer overlaps it.
int32_t PageMoveObjects(DocPage* page, uint16_t number, const PageSetup& setup, bool all, int32_t dx,
                        int32_t dy) {
  if (!page) return 0;
  int32_t result = 0;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    Object* o = AsObject(n);
    // The page number is renewed for every object on the page, master copies included, before any
    // of them is skipped.
    o->page = number;
    if (IsMasterCopy(o)) continue;
    if (!all && !OwnPosition(o)) continue;
    GRect r;
    ObjectGetPosition(o, &r);
    const GRect old = r;
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    // True when the moved rectangle no longer overlaps the page at all. A right edge at -50 is
    // moved by 50 plus kPushBack, so that kPushBack units show at the left edge; a left edge
    // beyond the width ends kPushBack units inside the right edge.
    if (!(r.left < setup.width && r.right > 0 && r.top < setup.height && r.bottom > 0)) {
      int32_t px = 0, py = 0;
      if (r.right <= 0) px = (0 - r.right) + kPushBack;
      if (r.left >= setup.width) px = (setup.width - r.left) - kPushBack;
      if (r.bottom <= 0) py = (0 - r.bottom) + kPushBack;
      if (r.top >= setup.height) py = (setup.height - r.top) - kPushBack;
      r.left += px, r.right += px, r.top += py, r.bottom += py;
    }
    if (r.left == old.left && r.top == old.top) continue;
    Attribute* from_left = SlotAttribute(o, kSlotFromLeft);
    Attribute* from_top = SlotAttribute(o, kSlotFromTop);
    if (!from_left || !from_top) continue;
    // The lock bit is lifted just for this change, and the saved flags go back whether it succeeds
    // or fails.
    const uint8_t left_flags = from_left->flags;
    const uint8_t top_flags = from_top->flags;
    from_left->flags &= static_cast<uint8_t>(~kAttrLocked);
    from_top->flags &= static_cast<uint8_t>(~kAttrLocked);
    int32_t x = r.left, y = r.top;
    int32_t err = AttributeChange(from_left, &x, from_top, &y, nullptr);
    from_left->flags = left_flags;
    from_top->flags = top_flags;
    // Keeps the first error but goes on, so one object that cannot be moved does not hold up the
    // rest.
    if (err && !result) result = err;
  }
  return result;
}

// Accepts a null frame, since DocFindFrame and the body lookups can come back empty.
void PlaceFrame(Object* frame, int32_t x, int32_t top, int32_t width, int32_t height, int32_t left,
                int32_t right, int32_t mtop, int32_t mbottom, int32_t columns, int32_t gap) {
  if (frame) FrameSetGeometry(frame, x, top, width, height, left, right, mtop, mbottom, columns, gap);
}

// Lays the master frames out anew for the setup s. The lookups still read world->setup, so its
// cells across and facing flag must already agree with s; both ways through DocApplyPageSetup see
// to that. Header and footer pass 0 columns, which leaves their columns and gap unchanged.
void DocPlaceMasterFrames(DocWorld* world, const PageSetup& s) {
  const int32_t cw = s.width / (s.across > 0 ? s.across : 1);
  const int32_t x = s.across > 1 ? cw : 0;
  const int32_t header_height = s.margin_top - s.header;
  const int32_t footer_height = s.margin_bottom - s.footer;
  PlaceFrame(RightBody(world->right_master), x, 0, cw, s.height, s.margin_left, s.margin_right, s.margin_top,
             s.margin_bottom, s.columns, s.gap);
  PlaceFrame(DocFindFrame(world, kFindMaster | kRoleHeader), x, s.header, cw, header_height, s.margin_left,
             s.margin_right, 0, 0, 0, 0);
  PlaceFrame(DocFindFrame(world, kFindMaster | kRoleFooter), x, s.height - s.margin_bottom, cw, footer_height,
             s.margin_left, s.margin_right, 0, 0, 0, 0);
  // With one cell and no left master there is no left set of frames to place.
  if (!world->left_master && s.across < 2) return;
  // The left set lives on the left master when there is one, otherwise in the left cell of the
  // right master.
  Object* body = world->left_master ? RightBody(world->left_master) : LeftBody(world, world->right_master);
  PlaceFrame(body, 0, 0, cw, s.height, s.margin_left, s.margin_right, s.margin_top, s.margin_bottom,
             s.columns, s.gap);
  PlaceFrame(DocFindFrame(world, kFindMaster | kFindLeft | kRoleHeader), 0, s.header, cw, header_height,
             s.margin_left, s.margin_right, 0, 0, 0, 0);
  PlaceFrame(DocFindFrame(world, kFindMaster | kFindLeft | kRoleFooter), 0, s.height - s.margin_bottom, cw,
             footer_height, s.margin_left, s.margin_right, 0, 0, 0, 0);
}

// Changes the masters from the current setup to the new one without storing it; the caller does
// that after success. Sizes and positions are not final here, as DocPlaceMasterFrames sets them
// afterwards.
int32_t DocRebuildMasters(DocWorld* world, const PageSetup& setup) {
  const PageSetup old = world->setup;
  if (!(setup.flags & kPageFacing) && world->left_master) PageFree(&world->left_master);
  if (old.across > 1 && setup.across < 2) {
    // The second frame of each role (the right cell's) goes.
    int seen[3] = {};
    std::vector<Object*> doomed;
    for (SListNode* n = SListFirst(&world->right_master->objects); n; n = SListNext(n)) {
      Object* o = AsObject(n);
      if (!IsMasterCopy(o) || o->def->id != kTextFrameType) continue;
      const int32_t role = SlotValue(o, kFrameRole);
      // The left cell's frame stands before the right cell's, so the second text frame of a role
      // is the right one. It is only noted here, because deleting it would break the walk.
      if (role >= 0 && role < 3 && ++seen[role] == 2) doomed.push_back(o);
    }
    for (Object* o : doomed) DeleteObject(o);
  } else if (old.across < 2 && setup.across > 1) {
    std::vector<Object*> originals;
    for (SListNode* n = SListFirst(&world->right_master->objects); n; n = SListNext(n))
      if (IsMasterCopy(AsObject(n))) originals.push_back(AsObject(n));
    Object* last = nullptr;
    for (Object* original : originals) {
      Object* clone = nullptr;
      if (int32_t err = ObjectClone(&clone, original, 2)) return err;
      clone->page = original->page;
      int32_t err = Adopt(world, clone);
      // The clone goes in front of its original and so becomes the left cell's frame, which keeps
      // the right body last in the list.
      SListAddBefore(clone, original);
      if (!err) err = SendObject(clone, KROMsgSetPosition, &original->bounds, 0);
      if (err) return err;
      last = clone;
    }
    if (last) {
      // The last original is the right body, so the last clone is the left one; both then show one
      // story.
      if (int32_t err = JoinStory(last, RightBody(world->right_master))) return err;
    }
  }
  if ((setup.flags & kPageFacing) && !world->left_master) {
    // MasterPageNew reads the setup from the world, so the new one is lent to it for this call and
    // taken back before the error is looked at.
    world->setup = setup;
    DocPage* left = nullptr;
    int32_t err = MasterPageNew(world, kMasterLeft, &left);
    world->setup = old;
    if (err) return err;
    // The world owns the new master from here on, even if joining the stories fails.
    world->left_master = left;
    if ((err = JoinStory(RightBody(left), RightBody(world->right_master)))) return err;
  }
  return 0;
}

}  // namespace

int32_t DocPageCount(const DocWorld* world) {
  // The array's count includes the null end: a count of 4 means 3 pages, and a count of 0 gives 0
  // instead of -1.
  const int32_t count = KROArrayCount(world->pages);
  return count > 0 ? count - 1 : 0;
}

// Builds the document in the order its parts need each other: palette and variable tables, page
// array, masters, then the first page cloned from them. After the first error the remaining steps
// are skipped and DocWorldFree takes down what exists; *out stays null unless everything
// succeeded.
int32_t DocWorldNew(DocWorld** out, const PageSetup* setup, DocRecord* owner) {
  *out = nullptr;
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(DocWorld))) return err;
  std::memset(block, 0, sizeof(DocWorld));
  auto* world = static_cast<DocWorld*>(block);
  world->owner = owner;
  world->setup = *setup;
  world->cells_per_page = setup->across * setup->down;
  world->view_flags &= ~kWorldRedrawSuppressed;
  world->one = 1;
  world->mouse.cursor = -1;  // the hover cursor is set by the first pointer move
  SListNew(&world->selected_pages);
  SListNew(&world->inspectors);

  PaletteSourceRow defaults[kPaletteEntries];
  const PaletteSourceRow* table = owner ? owner->prefs.palette : defaults;
  // Without an owning record there is no palette in the preferences, so the local table is filled
  // with the defaults instead.
  if (!owner) PaletteToPrefs(nullptr, defaults);
  int32_t err = PaletteCreate(world, table);
  for (int32_t kind = 0; !err && kind < kVariableTables; ++kind) err = VariablesConstruct(world, kind);
  void* pages = nullptr;
  if (!err) err = _ArrayNew(&pages, sizeof(DocPage*), kPageArrayRoom, kPageArrayGrowth);
  world->pages = static_cast<DocPage**>(pages);
  if (!err) err = MasterPageNew(world, kMasterRight, &world->right_master);
  if (!err && (setup->flags & kPageFacing)) {
    err = MasterPageNew(world, kMasterLeft, &world->left_master);
    if (!err) err = JoinStory(RightBody(world->left_master), RightBody(world->right_master));
  }
  if (!err) err = DocAddPage(world, 0, 0, 0);
  if (err) {
    DocWorldFree(&world);
    return err;
  }
  // The first sheet counts as one page when it has a single cell or when the document starts on
  // the right cell.
  const bool one_cell = (setup->flags & kPageFirstRight) || setup->across == 1;
  DocPagesChanged(owner, 0, one_cell ? 1 : 2);
  EventsRaise(world, kEventActiveDocument, 0);  // a lost notice is harmless
  DocSelectBodyChain(world);
  *out = world;
  return 0;
}

void DocWorldFree(DocWorld** slot) {
  DocWorld* world = *slot;
  if (!world) return;
  // Object inspectors close with their document.
  scrivane::ObjectInspectorsCloseAll(world);
  // The undo command closes its open step while the pages and objects of this document still
  // exist.
  if (CommandDef* undo = CommandFindDef(kCommandUndo)) {
    if (undo->msgfunc) undo->msgfunc(world, KROMsgCommandCloseStep, nullptr, 0);
  }
  // A format record no command took (a ruler drag without its command).
  TextUndoRecordFree(&world->pending_undo);
  if (world->auxiliary) ObjectDelete(&world->auxiliary);
  // These pointers are cleared before the pages go, so that none of them points at a deleted
  // object during the teardown.
  world->active = nullptr;
  world->blinking = nullptr;
  const int32_t count = KROArrayCount(world->pages);
  // The count takes in the null end entry; PageFree passes over null slots.
  for (int32_t i = 0; i < count; ++i) PageFree(&world->pages[i]);
  void* pages = world->pages;
  _ArrayDelete(&pages);
  world->pages = nullptr;
  PageFree(&world->right_master);
  PageFree(&world->left_master);
  for (int32_t kind = 0; kind < kVariableTables; ++kind) VariablesDestruct(world, kind);
  PaletteFree(world);
  void* block = world;
  _MemDelete(&block, sizeof(DocWorld));
  *slot = nullptr;
}

// Cells are numbered along the rows from the top left. On a page of 12000 by 16000 with 2 by 2
// cells, cell 3 has left 6000, top 8000, right 12000 and bottom 16000. A remainder of the division
// belongs to no cell.
void DocGetCellRect(const DocWorld* world, GRect* out, int32_t cell) {
  const PageSetup& s = world->setup;
  const int32_t across = s.across > 0 ? s.across : 1;
  const int32_t down = s.down > 0 ? s.down : 1;
  const int32_t w = s.width / across;
  const int32_t h = s.height / down;
  out->left = (cell % across) * w;
  out->top = (cell / across) * h;
  out->right = out->left + w;
  out->bottom = out->top + h;
}

// The reverse of DocGetCellRect, with points off the page drawn to the nearest cell. With 2 by 2
// cells on 12000 by 16000, the point 7000, 9000 gives column 1 and row 1, so cell 1 + 1 * 2 = 3.
int32_t DocCellFromPoint(const DocWorld* world, int32_t x, int32_t y) {
  const PageSetup& s = world->setup;
  const int32_t across = s.across > 0 ? s.across : 1;
  const int32_t down = s.down > 0 ? s.down : 1;
  auto axis = [](int32_t v, int32_t size, int32_t cells) {
    if (cells <= 1) return 0;
    if (v > size) return cells - 1;
    if (v < 0) return 0;
    const int32_t step = size / cells;
    const int32_t i = step > 0 ? v / step : 0;
    // A point exactly on the far edge, or in the remainder of the division, would give one cell
    // too many.
    return i < cells ? i : cells - 1;
  };
  return axis(x, s.width, across) + axis(y, s.height, down) * across;
}

// Gives 1 for the left master and 0 for the right. Pages count from 0: when the first page is a
// right one, page 0 gives 0 and page 1 gives 1; otherwise page 0 gives 1. Without a left master
// the answer is 0 for all pages.
int32_t DocMasterSideForPage(const DocWorld* world, int32_t page) {
  if (!world->left_master) return 0;
  return ((world->setup.flags & kPageFirstRight) ? page : page + 1) % 2;
}

// The flag is kept only when a page has more than one cell, so cells_per_page must be up to date
// before the call.
void DocSetOnePageAcross(DocWorld* world, int32_t on) {
  if (on && world->cells_per_page > 1) {
    world->setup.flags |= kPageOneAcross;
  } else {
    world->setup.flags &= ~kPageOneAcross;
  }
}

// Returns 1 when the change may go ahead. It tests the same two conditions that make
// DocApplyPageSetup delete the pages' own objects, and asks only if there are such objects.
int32_t DocConfirmLayoutChange(DocWorld* world, const PageSetup* setup) {
  if (setup->across == world->setup.across &&
      (setup->flags & kPageFacing) == (world->setup.flags & kPageFacing)) {
    return 1;
  }
  if (!DocHasPageObjects(world, 0)) return 1;
  auto host = reinterpret_cast<HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  // With no host to ask, the change is refused rather than objects being lost without a question.
  if (!host) return 0;
  // Starts as a refusal, so a host that leaves the answer untouched does not count as a yes.
  int32_t answer = 0;
  host(world, kHostOpRequester, reinterpret_cast<intptr_t>(&answer), 0,
       scrivane::CoreMessageText(kMsgLayoutChange), scrivane::CoreMessageText(kMsgChoiceFormat), kChoiceYes,
       kChoiceNo);
  return answer == 1 ? 1 : 0;
}

// Looks through the masters and all pages for objects that are not master copies. With remove 0 it
// returns 1 at the first one and deletes nothing; otherwise it deletes them all and returns 0.
int32_t DocHasPageObjects(DocWorld* world, int32_t remove) {
  std::vector<DocPage*> pages = {world->right_master, world->left_master};
  const int32_t count = DocPageCount(world);
  for (int32_t i = 0; i < count; ++i) pages.push_back(world->pages[i]);
  for (DocPage* page : pages) {
    if (!page) continue;
    SListNode* n = SListFirst(&page->objects);
    while (n) {
      // Read before the object is deleted, as its link goes with it.
      SListNode* next = SListNext(n);
      Object* o = AsObject(n);
      if (!IsMasterCopy(o)) {
        if (!remove) return 1;
        DeleteObject(o);
      }
      n = next;
    }
  }
  return 0;
}

// Fills the slot at index, which must already exist in the page array; a page standing there is
// overwritten, not freed. The page enters the array only after every step has succeeded. The
// select argument has an effect only from the second page on, where the frames continue an
// existing chain.
int32_t DocAddPage(DocWorld* world, int32_t index, int32_t select, int32_t masters_only) {
  DocPage* page = nullptr;
  if (int32_t err = NewPage(&page)) return err;
  DocPage* master = DocMasterSideForPage(world, index) == 1 ? world->left_master : world->right_master;
  int32_t err = 0;
  for (SListNode* n = SListFirst(&master->objects); n && !err; n = SListNext(n)) {
    Object* original = AsObject(n);
    if (masters_only && !IsMasterCopy(original)) continue;
    Object* clone = nullptr;
    if ((err = ObjectClone(&clone, original, 1))) break;
    clone->page = static_cast<uint16_t>(index);
    // Adding at the end keeps the master's order, so the body frames are last here too. The clone
    // is on the page before it is adopted, so a failure there still frees it with the page.
    SListAddBefore(clone, &page->objects.tail);
    err = Adopt(world, clone);
  }
  const bool two_cells = world->setup.across > 1;
  Object* right = LastObject(page);
  Object* left = right && two_cells ? Previous(right) : right;
  if (!err && index > 0 && left) {
    DocPage* previous = world->pages[index - 1];
    // The previous page's right or only body runs on into this page's left one.
    if (Object* last = LastObject(previous)) err = SendObject(last, kMsgLink, left, 0);
    if (!err && select) {
      ObjectSetSelected(left, kSelectOn);
      if (right != left) ObjectSetSelected(right, kSelectOn);
    }
  }
  // Joins the two cells of one sheet. On a first sheet that starts on the right, the left cell
  // stays out of the chain.
  if (!err && two_cells && left && right && left != right &&
      !(index == 0 && (world->setup.flags & kPageFirstRight))) {
    err = SendObject(left, kMsgLink, right, 0);
  }
  if (err) {
    PageFree(&page);
    return err;
  }
  // An empty node tells PageFree that the page is in no list of pages.
  page->node = {};
  world->pages[index] = page;
  return 0;
}

// Makes room, adds the page and undoes the room on failure. With 3 pages the array grows from 4
// entries to 5, the new page gets index 3 and entry 4 is the null end; after a failure it has 4
// entries again.
int32_t DocAppendPage(DocWorld* world, int32_t select, int32_t masters_only) {
  const int32_t index = DocPageCount(world);
  void* pages = world->pages;
  if (int32_t err = _ArrayResize(&pages, index + 2)) return err;
  // Resizing may move the array, so the pointer is stored again each time.
  world->pages = static_cast<DocPage**>(pages);
  world->pages[index] = nullptr;
  world->pages[index + 1] = nullptr;
  if (int32_t err = DocAddPage(world, index, select, masters_only)) {
    pages = world->pages;
    _ArrayResize(&pages, index + 1);  // shrinking never fails
    world->pages = static_cast<DocPage**>(pages);
    return err;
  }
  DocPagesChanged(world->owner, index, world->setup.across);
  return 0;
}

// Removes pages from the end until the one at index is last, and returns 1 if a page with objects
// of its own stopped it. With 5 pages, index 1 and an own object on page 3, only page 4 goes and
// the result is 1.
int32_t DocTrimPages(DocWorld* world, int32_t index) {
  int32_t count = DocPageCount(world);
  int32_t removed = 0;
  int32_t stopped = 0;
  while (count - 1 > index) {
    DocPage* page = world->pages[count - 1];
    bool own = false;
    for (SListNode* n = SListFirst(&page->objects); n && !own; n = SListNext(n))
      own = !IsMasterCopy(AsObject(n));
    if (own) {
      stopped = 1;
      break;
    }
    PageFree(&world->pages[count - 1]);
    --count;
    ++removed;
  }
  if (removed) {
    void* pages = world->pages;
    _ArrayResize(&pages, count + 1);
    world->pages = static_cast<DocPage**>(pages);
    world->pages[count] = nullptr;
    // The change is counted in cells, not sheets: 3 sheets of two cells are reported as -6.
    DocPagesChanged(world->owner, count, -(world->setup.across * removed));
  }
  return stopped;
}

// Tells whether a header or footer frame shows the left side's text. The frame is judged by its
// story, so a copy on an ordinary page is recognised as well as the master frame itself.
int32_t DocLeftPageFrame(Object* frame) {
  auto* world = frame ? static_cast<DocWorld*>(frame->owner) : nullptr;
  if (!world) return 0;
  const bool facing = (world->setup.flags & kPageFacing) != 0;
  if (!facing && world->setup.across < 2) return 0;
  const int32_t role = SlotValue(frame, kFrameRole);
  if (role != kRoleHeader && role != kRoleFooter) return 0;
  Object* left = DocFindFrame(world, kFindMaster | kFindLeft | role);
  Object* right = DocFindFrame(world, kFindMaster | role);
  // When both sides share one story, or there is no separate left frame, the sides cannot be told
  // apart and the answer is 0.
  if (!left || left == right || (right && FrameStory(left) == FrameStory(right))) return 0;
  return FrameStory(left) == FrameStory(frame) ? 1 : 0;
}

// The low two bits of the selector are the role; the other bits choose the left side and the
// masters. Without kFindMaster the search takes the document's first pages. A result of null means
// that there is no such page or frame.
Object* DocFindFrame(DocWorld* world, int32_t selector) {
  const int32_t role = selector & 3;
  const bool left = (selector & kFindLeft) != 0;
  const bool facing = (world->setup.flags & kPageFacing) != 0;
  const bool two_cells = world->setup.across > 1;
  DocPage* page;
  if (selector & kFindMaster) {
    page = left && facing && world->left_master ? world->left_master : world->right_master;
  } else {
    page = DocPageCount(world) > 0 ? world->pages[0] : nullptr;
  }
  if (!page) return nullptr;
  if (role == kRoleBody) {
    Object* last = LastObject(page);
    // The text chain begins in the left cell, unless the document starts on the right cell.
    if (last && two_cells && !(world->setup.flags & kPageFirstRight)) return Previous(last);
    return last;
  }
  // With facing pages of one cell, page 0 shows only one side; the other side's header or footer
  // has to be looked for on page 1.
  if (!(selector & kFindMaster) && !two_cells && facing) {
    const int32_t wanted = left ? 1 : 0;
    if (wanted != DocMasterSideForPage(world, 0)) {
      page = DocPageCount(world) > 1 ? world->pages[1] : nullptr;
      if (!page) return nullptr;
    }
  }
  // The walk runs backwards and meets the right cell's frame first, so for the left cell one match
  // is passed over.
  bool skip = two_cells && left;
  for (SListNode* n = page->objects.tailpred; n && n->pred; n = n->pred) {
    Object* o = AsObject(n);
    if (!IsMasterCopy(o) || SlotValue(o, kFrameRole) != role) continue;
    if (skip) {
      skip = false;
      continue;
    }
    return o;
  }
  return nullptr;
}

Object* DocGetTextObject(DocWorld* world) {
  Object* active = world->active;
  if (!active) return nullptr;
  if (active->def->id == kTextFrameType) return active;
  if (active->def->id == kTableType) {
    Object* text = nullptr;
    // The table puts its text object into text; if it leaves it alone, the caller gets null.
    SendObject(active, kMsgTableText, &text, 2);
    return text;
  }
  return nullptr;
}

// Steps through the text objects in page order. A null *object starts at the first page, and
// passing the last result continues behind it. Returns 0 with the next object, or 1 with null at
// the end.
int32_t DocNextTextObject(DocWorld* world, Object** object, int32_t flags) {
  const int32_t count = DocPageCount(world);
  int32_t page_index = 0;
  SListNode* n = nullptr;
  if (*object) {
    // The walk goes on from the page number stored in the object, so that number has to match its
    // place in the page array.
    page_index = (*object)->page;
    n = SListNext(*object);
  } else if (count > 0) {
    n = SListFirst(&world->pages[0]->objects);
  }
  for (;;) {
    while (n) {
      Object* o = AsObject(n);
      const bool text = o->def->id == kTextFrameType || ((flags & 1) && (o->def->flags & kTypeHoldsText));
      if (text && !IsMasterCopy(o)) {
        *object = o;
        return 0;
      }
      n = SListNext(n);
    }
    if (++page_index >= count) break;
    n = SListFirst(&world->pages[page_index]->objects);
  }
  *object = nullptr;
  return 1;
}

// Sets position, size and margins in one change, then columns and gap in a second one if the first
// succeeded. A columns value of 0 means that both are left as they are. The arrays v and slots
// must keep the same order, since they are matched by index.
int32_t FrameSetGeometry(Object* frame, int32_t left, int32_t top, int32_t width, int32_t height,
                         int32_t left_margin, int32_t right_margin, int32_t top_margin, int32_t bottom_margin,
                         int32_t columns, int32_t gap) {
  int32_t v[8] = {left, top, width, height, top_margin, bottom_margin, left_margin, right_margin};
  const int32_t slots[8] = {kSlotFromLeft,   kSlotFromTop,       kSlotWidth,       kSlotHeight,
                            kFrameTopMargin, kFrameBottomMargin, kFrameLeftMargin, kFrameRightMargin};
  // Eight pairs of attribute and value take 16 entries; the 17th stays null and ends the list.
  void* pairs[17] = {};
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    Attribute* a = SlotAttribute(frame, slots[i]);
    // A missing attribute is left out and the later pairs move up, as a gap would end the list
    // early.
    if (!a) continue;
    pairs[2 * n] = a;
    pairs[2 * n + 1] = &v[i];
    ++n;
  }
  // The first argument of -1 says that the pairs come in an array instead of as separate
  // arguments.
  int32_t err = AttributeChange(reinterpret_cast<void*>(intptr_t{-1}), pairs);
  if (err || columns == 0) return err;
  Attribute* c = SlotAttribute(frame, kFrameColumns);
  Attribute* g = SlotAttribute(frame, kFrameGap);
  if (!c || !g) return 0;
  return AttributeChange(c, &columns, g, &gap, nullptr);
}

// Selects the first body frame and every frame linked with it. The frame is asked twice beforehand
// and nothing is selected unless it agrees both times.
void DocSelectBodyChain(DocWorld* world) {
  Object* frame = DocFindFrame(world, kRoleBody);
  if (!frame) return;
  SelectRecord record{};
  record.reason = 2;
  if (SendObject(frame, KROMsgState, &record, kSelectActive) != kSelectActive) return;
  if (SendObject(frame, KROMsgState + 1, &record, kSelectActive) != 0) return;
  ObjectSetSelected(frame, kSelectActive);
  for (int32_t direction = 0; direction < 2; ++direction) {
    Object* next = frame;
    // The walk ends at a missing link or back at the first frame. The limit of 65536 steps ends it
    // in a ring that does not lead through the first frame.
    for (int guard = 0; guard < 0x10000; ++guard) {
      Object* linked = nullptr;
      SendObject(next, KROMsgLinked, &linked, direction);
      if (!linked || linked == frame) break;
      ObjectSetSelected(linked, kSelectActive);
      next = linked;
    }
  }
}

// Puts a new page setup into effect. While cells across and facing pages stay the same, objects
// are only shifted; a change in either deletes the pages' own objects and all pages but the first,
// which is then made anew. DocConfirmLayoutChange tests the same conditions, so a caller can ask
// beforehand.
int32_t DocApplyPageSetup(DocWorld* world, const PageSetup* setup) {
  const PageSetup old = world->setup;
  int32_t err = 0;
  if (setup->across == old.across && (setup->flags & kPageFacing) == (old.flags & kPageFacing)) {
    // Objects move against the change of the offset: a left offset raised from 300 to 500 gives
    // -200.
    const int32_t dx = old.offset_left - setup->offset_left;
    const int32_t dy = old.offset_top - setup->offset_top;
    err = PageMoveObjects(world->right_master, kMasterRight, *setup, true, dx, dy);
    int32_t e = PageMoveObjects(world->left_master, kMasterLeft, *setup, true, dx, dy);
    if (!err) err = e;
    const int32_t count = DocPageCount(world);
    for (int32_t i = 0; i < count; ++i) {
      // The pages come after the masters and without all, so objects that already moved with a
      // master object are passed over.
      e = PageMoveObjects(world->pages[i], static_cast<uint16_t>(i), *setup, false, dx, dy);
      if (!err) err = e;
    }
  } else {
    DocHasPageObjects(world, 1);
    const int32_t count = DocPageCount(world);
    // Page 0 stays for now, so that the page array is not empty while the masters are rebuilt.
    for (int32_t i = count - 1; i >= 1; --i) PageFree(&world->pages[i]);
    if (count > 1) {
      void* pages = world->pages;
      _ArrayResize(&pages, 2);
      world->pages = static_cast<DocPage**>(pages);
      world->pages[1] = nullptr;
      DocPagesChanged(world->owner, 1, -(old.across * (count - 1)));
    }
    err = DocRebuildMasters(world, *setup);
    if (!err) {
      // DocAddPage reads cells and flags from the world, so the new setup must be stored before
      // the first page is cloned.
      world->setup = *setup;
      world->cells_per_page = setup->across * setup->down;
      DocPage* old_page = world->pages[0];
      world->pages[0] = nullptr;
      err = DocAddPage(world, 0, 0, 0);
      if (err) {
        // The old first page is freed only once its replacement exists, so after a failure it can
        // go back into its slot together with the old setup.
        world->pages[0] = old_page;
        world->setup = old;
        world->cells_per_page = old.across * old.down;
      } else {
        PageFree(&old_page);
        DocSelectBodyChain(world);
      }
    }
  }
  if (err) return err;
  DocPlaceMasterFrames(world, *setup);
  world->setup = *setup;
  world->cells_per_page = setup->across * setup->down;
  // Comes after cells_per_page is set, because the flag just copied from the setup is dropped
  // again when a page has a single cell.
  DocSetOnePageAcross(world, setup->flags & kPageOneAcross);
  return 0;
}
