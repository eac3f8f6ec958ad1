/*
 * Implements the editing commands on page objects: select all, copy, paste, duplicate, add to all
 * pages, cut and erase. Each command is one message function that gets the DocWorld as self and
 * picks its work by message: execute, undo, free the step, or report its state on an event.
 * Commands that can also work on text offer themselves to the active object first and turn to
 * whole objects only when it answers kErrNoText. Cut and Erase keep what they took in the step's
 * EraseUndo, either as a text record or as a list of objects, and share the code that restores or
 * frees it. ObjectCommandsRegister completes the registration table before handing it over and
 * ties the object clipboard to the text clipboard; ObjectCommandsUnregister undoes both.
 */
#include "wordproc/objects/edit_commands.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/events.h"
#include "core/geometry.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"

using scrivane::objects::CoreText;
using scrivane::objects::CountUpdate;
using scrivane::objects::HostCall;
using scrivane::objects::kStateDisabled;
using scrivane::objects::kUpdateMade;
using scrivane::objects::kUpdateUndone;
using scrivane::objects::ReportCommandState;
using scrivane::objects::SendObject;
using scrivane::objects::SlotAttribute;
using scrivane::objects::WaitCursor;

namespace {

constexpr uint32_t kEvSelc = KROFourCC("Selc");
constexpr uint32_t kEvActD = KROFourCC("ActD");
constexpr uint32_t kEvActO = KROFourCC("ActO");
constexpr uint32_t kEvLock = KROFourCC("Lock");
constexpr uint32_t kGroupType = KROFourCC("GROU");
constexpr uint32_t kTableType = KROFourCC("TABL");
// The masters are addressed by page numbers at the very top of the 16-bit range, passed to
// WorldPageOf like ordinary page numbers.
constexpr uint16_t kMasterRightPage = 65535;
constexpr uint16_t kMasterLeftPage = 65534;
constexpr int32_t kLinkedNext = 0;
constexpr int32_t kLinkedPrevious = 1;
// Longest chain followed to its first frame (a guard against a cycle).
constexpr int kMaxChain = 100000;
constexpr uint32_t kKeepName = KROCommandKeepName;
constexpr uint32_t kKeepNameUndoable = KROCommandKeepName | KROCommandUndoable;

// A claims list ends with a pair of zeros.
constexpr KROEventClaim kClaimsSelection[] = {{kEvSelc, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsEdit[] = {{kEvLock, 0}, {kEvActO, 0}, {kEvSelc, 0}, {kEvActD, 0}, {0, 0}};

DocWorld* World(void* self) { return static_cast<DocWorld*>(self); }

// A page's selected list links objects through their hostnode member, so the member's offset has
// to be taken off to reach the object. Nodes of page->objects are cast directly instead; mixing up
// the two lists gives a wrong pointer.
Object* ObjectOfHostNode(SListNode* node) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

void Status(DocWorld* world, int32_t number) {
  HostCall(world, scrivane::objects::kHostOpStatus, reinterpret_cast<intptr_t>(CoreText(number)), 0, 0);
}

// The state a command reports on an event (message 34).
void Report(void* pointer, DocWorld* world, bool disabled) {
  // Without a delivery or a claimer there is nobody to report for, and nothing is sent. A state of
  // 0 stands for an enabled command.
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  if (delivery && delivery->claimer)
    ReportCommandState(world, delivery->claimer, disabled ? kStateDisabled : 0);
}

// Offers the command to the active object: true with *answer set when the
// object took it.
bool Offer(DocWorld* world, void* data, int32_t code, int32_t* answer) {
  if (!world->active) return false;
  *answer = SendObject(world->active, KROMsgTextCommand, data, code);
  // Any answer but kErrNoText, errors included, means that the object took the command. When this
  // returns false for an object without text, *answer holds kErrNoText, so callers must set their
  // own result before returning it.
  return *answer != kErrNoText;
}

// Asks for a neighbour in both directions, since the first frame of a chain has only a next one
// and the last only a previous one.
bool IsLinked(Object* object) {
  for (int32_t direction : {kLinkedNext, kLinkedPrevious}) {
    Object* other = nullptr;
    SendObject(object, KROMsgLinked, &other, direction);
    if (other) return true;
  }
  return false;
}

// The first frame of the object's chain.
Object* ChainStart(Object* object) {
  Object* at = object;
  for (int i = 0; i < kMaxChain; ++i) {
    Object* previous = nullptr;
    SendObject(at, KROMsgLinked, &previous, kLinkedPrevious);
    // The walk ends at a frame without a predecessor: from C in the chain A, B, C it goes to B,
    // then A, and returns A. A ring that leads back to the starting object stops here; one that
    // does not pass through it is stopped by kMaxChain.
    if (!previous || previous == object) break;
    at = previous;
  }
  return at;
}

// The selected objects of every selected page, each page front to back.
std::vector<Object*> SelectedFrontToBack(DocWorld* world) {
  std::vector<Object*> out;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    // Goes through page->objects and tests each state, rather than through page->selected, so that
    // the result follows the stacking order.
    for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
      auto* object = reinterpret_cast<Object*>(n);
      if (ObjectSelectionState(object) != kSelectNone) out.push_back(object);
    }
  }
  return out;
}

bool NothingToTake(DocWorld* world) {
  // An active object makes the command available whatever the counts say, because its text may be
  // taken. Otherwise a single locked object in the selection blocks the whole of it.
  return !world->active && (world->selected_count == 0 || world->locked_count > 0);
}

// Whether another object on a page shares the object's From Left attribute.
bool HasCopies(DocWorld* world, Object* object) {
  // Copies on several pages share their attributes, so the users of the From Left attribute lead
  // to all of them. An object without that attribute counts as having no copies.
  Attribute* from_left = SlotAttribute(object, kSlotFromLeft);
  if (!from_left) return false;
  for (SListNode* n = SListFirst(&from_left->users); n; n = SListNext(n)) {
    Object* other = reinterpret_cast<AttributeUser*>(n)->object;
    // Users that belong to another document or lie on no page are passed over, such as clones
    // whose document has been cleared.
    if (other != object && other->document == world && ObjectIsOnPage(world, other)) return true;
  }
  return false;
}

// Fills the clipboard with copies of the selected objects (their documents
// cleared). 1 when nothing is selected; a failed clone empties the clipboard
// and is returned.
int32_t CopySelection(DocWorld* world) {
  // Both clipboards are emptied before the selection is looked at, so text and objects are not
  // held at the same time. A call with nothing selected therefore returns 1 with the old contents
  // gone.
  TextScrapRelease(world->owner);
  ObjectList* clipboard = ObjectClipboard();
  ObjectClipboardRelease();
  if (ObjectListFillFromSelection(clipboard, world)) return 1;
  for (Object* object : SelectedFrontToBack(world)) {
    Object* copy = nullptr;
    if (int32_t err = ObjectClone(&copy, object, 2)) {
      ObjectClipboardRelease();
      return err;
    }
    // The clone lies on no page, so it must not name a document or owner, link into a selection
    // list or count as active. ObjectListPaste works from these detached objects later.
    copy->document = nullptr;
    copy->owner = nullptr;
    copy->hostnode.succ = copy->hostnode.pred = nullptr;
    copy->flags &= static_cast<uint8_t>(~kObjectActive);
    // Adding at the tail keeps the front to back order in which the objects were collected.
    SListAddBefore(&copy->node, &clipboard->objects.tail);
  }
  return 0;
}

// Takes the selection off the pages into the undo list; a failure half-way
// puts what was taken back on its own pages.
int32_t TakeIntoUndo(DocWorld* world, EraseUndo* undo, int32_t all_copies) {
  if (ObjectListFillFromSelection(&undo->list, world)) return 1;
  const int32_t err = ObjectListTakeSelection(&undo->list, world, 0, all_copies);
  if (err) {
    // Only a list that already received objects is pasted back, with the same arguments UndoTaken
    // uses. The list is then reset, so the failed step holds nothing to restore.
    if (!SListIsEmpty(&undo->list.objects)) ObjectListPaste(&undo->list, world, 0, 1, 0);
    ObjectListInit(&undo->list);
  }
  return err;
}

// Messages 38 and 4 of "Erase" and "Cut".
int32_t UndoTaken(DocWorld* world, EraseUndo* undo) {
  // When text was taken, the list's storage was handed to the frame as its record, so only that
  // frame can interpret it. The list must not be looked at as objects in this case.
  if (undo->text_object) return SendObject(undo->text_object, KROMsgCommandUndo, &undo->list, kTextCodeErase);
  if (undo->list.use_count == 0 || SListIsEmpty(&undo->list.objects)) return 0;  // nothing was taken
  if (int32_t err = SelectionClearExcept(world, nullptr)) return err;
  const int32_t err = ObjectListPaste(&undo->list, world, 0, 1, 0);
  if (err) return err;
  // The objects are on the pages again. Resetting the list keeps a later FreeTaken from releasing
  // them.
  ObjectListInit(&undo->list);
  CountUpdate(world, kUpdateUndone);
  return 0;
}

void FreeTaken(EraseUndo* undo) {
  // A set text_object decides who frees the data: the frame that filled the record, or
  // ObjectListRelease for objects that were taken off the pages.
  if (undo->text_object) {
    constexpr int32_t kMsgFreeTextUndo = 40;
    SendObject(undo->text_object, kMsgFreeTextUndo, &undo->list, kTextCodeErase);
    undo->text_object = nullptr;
    return;
  }
  ObjectListRelease(&undo->list);
}

EraseUndo* UndoOf(void* pointer) {
  return pointer ? static_cast<EraseUndo*>(UndoStepData(static_cast<UndoStep*>(pointer))) : nullptr;
}

int32_t SelectAllMsgFunc(void* self, int32_t message, void*, intptr_t) {
  if (message != KROMsgCommandExecute) return 0;
  DocWorld* world = World(self);
  int32_t answer = 0;
  if (Offer(world, nullptr, kTextCodeSelectAll, &answer)) return answer;
  if (world->active) {
    // The active object is first turned into a plainly selected one, so that the result is a
    // selection of whole objects. This is reached only when it did not take the command as text.
    if (int32_t err = ObjectSelect(world->active, kSelectOn, nullptr)) return err;
  }
  // The last slot of world->pages is left out, as in AddToAllPages, and slots without a page are
  // skipped.
  const int32_t pages = KROArrayCount(world->pages) - 1;
  for (int32_t i = 0; i < pages; ++i) {
    DocPage* page = world->pages[i];
    if (!page) continue;
    // Results of ObjectSelect are ignored here, so one object that cannot be selected does not
    // keep the others from it.
    for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n))
      ObjectSelect(reinterpret_cast<Object*>(n), kSelectOn, nullptr);
  }
  return 0;
}

int32_t CopyMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (message == KROMsgEvent) {
    Report(pointer, world, world->selected_count == 0);
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  // A frame of a chain holds only part of its story's text: nothing to copy
  // on its own.
  if (world->active && IsLinked(world->active)) return 1;
  WaitCursor(world, true);
  int32_t answer = 0;
  // Text in the active object goes first; whole objects are copied only when it has none or no
  // object is active. Both ways come back to the one place that ends the wait cursor.
  if (!Offer(world, nullptr, kTextCodeCopy, &answer)) answer = CopySelection(world);
  WaitCursor(world, false);
  return answer;
}

// A text paste is a step: the frame keeps the pasted range and the
// selection it replaced in the step's record, and takes the paste back from
// it. Pasted objects leave nothing to take back.
int32_t PasteMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  auto* step =
      pointer ? static_cast<TextUndoStepData*>(UndoStepData(static_cast<UndoStep*>(pointer))) : nullptr;
  switch (message) {
    case KROMsgCommandUndo:
      // After a paste of objects the step names no frame, and undoing it does nothing and answers
      // 0.
      if (!step || !step->object) return 0;
      SendObject(step->object, kMsgTextUndo, step, kTextCodePaste);
      CountUpdate(world, kUpdateUndone);
      return 0;
    case KROMsgCommandFreeStep:
      if (step && step->object) SendObject(step->object, kMsgTextFreeUndo, step, kTextCodePaste);
      // Clearing the object makes a repeated free, or an undo after it, do nothing.
      if (step) step->object = nullptr;
      return 0;
    case KROMsgCommandExecute:
      break;
    default:
      return 0;
  }
  ObjectList* clipboard = ObjectClipboard();
  WaitCursor(world, true);
  int32_t answer = 0;
  // Objects on the clipboard take precedence; text is pasted only when there are none.
  // CopySelection drops the text scrap, and the hook set in ObjectCommandsRegister lets the text
  // side drop the objects.
  if (SListIsEmpty(&clipboard->objects)) {
    if (world->active) {
      // The chain's first frame is looked up before the paste runs, and goes into the step only
      // when the paste succeeded. Undo is then sent to that frame, whichever frame of the chain
      // was active.
      Object* first = ChainStart(world->active);
      if (!Offer(world, step ? &step->record : nullptr, kTextCodePaste, &answer)) {
        // The active object has no text, so the kErrNoText left in answer is replaced by the plain
        // refusal 1.
        answer = 1;
      } else if (answer == 0 && step) {
        step->object = first;
        step->code = kTextCodePaste;
      }
    } else {
      Status(world, kMsgClipboardEmpty);
      answer = 1;
    }
  } else {
    // The old selection is cleared first, and the objects then go to the first visible page, as
    // told by the host.
    SelectionClearExcept(world, nullptr);
    const auto page = static_cast<int32_t>(HostCall(world, scrivane::objects::kHostOpFirstVisible, 0, 0, 0));
    answer = ObjectListPaste(clipboard, world, page, 0, 1);
    CountUpdate(world, kUpdateMade);
  }
  WaitCursor(world, false);
  return answer;
}

// Also decides the state of AddToAllPages, so the two commands are greyed out together: without a
// selection, or while a page frame is active.
bool DuplicateDisabled(DocWorld* world) {
  return world->selected_count == 0 || (world->active && (world->active->flags & kObjectPageFrame));
}

// Connects the clone's colour slots that hold a colour to the source's
// colour attributes.
int32_t ShareColours(Object* clone, Object* source) {
  for (int32_t slot = 0; slot < clone->def->attribcount; ++slot) {
    AttributeDef* type = clone->def->slots[slot].attribute;
    if (!type || type->id != kAttrColour) continue;
    Attribute* mine = SlotAttribute(clone, slot);
    Attribute* theirs = SlotAttribute(source, slot);
    // A slot that already shares the source's attribute needs no connection.
    if (!mine || !theirs || mine == theirs) continue;
    int32_t value = 0;
    std::copy_n(mine->value, sizeof value, reinterpret_cast<unsigned char*>(&value));
    // A slot without a colour keeps the clone's own attribute. Connecting it would tie the two
    // objects together, and a colour given to one could show in the other.
    if (value == -2) continue;
    if (int32_t err = ObjectConnectAttrib(clone, theirs, slot, 1)) return err;
  }
  return 0;
}

int32_t DuplicateOne(DocWorld* world, Object* source, int32_t state) {
  // The source leaves the selection here and the clone enters it at the end, so a finished
  // duplicate takes over the source's place in the selection.
  if (int32_t err = ObjectSelect(source, kSelectNone, nullptr)) return err;
  Object* clone = nullptr;
  if (int32_t err = ObjectClone(&clone, source, 2)) return err;
  clone->hostnode.succ = clone->hostnode.pred = nullptr;
  clone->flags &= static_cast<uint8_t>(~kObjectActive);
  clone->owner = world;
  clone->document = world;
  clone->page = source->page;
  // The front of a page is the head of its list, so inserting before the source puts the clone
  // directly in front of it.
  SListAddBefore(&clone->node, &source->node);
  // The position slots run from 0 to kSlotHeight, cut down to what the type has: one with two
  // attributes gives last = 1, and one with none gives -1 and skips both calls. Breaking these
  // links lets the clone move without moving the source.
  const int32_t last = std::min<int32_t>(kSlotHeight, clone->def->attribcount - 1);
  int32_t err = last >= 0 ? ObjectBreakLinks(clone, 0, last) : 0;
  if (last >= 0) ObjectLockAttributes(clone, 0, last, 0);
  GRect rect;
  ObjectGetPosition(source, &rect);
  GRectOffset(&rect, kDuplicateOffset, kDuplicateOffset);
  // If the shifted corner would come too close to the far edge, it is moved back by twice the
  // offset. A source at x thus gets its duplicate at x - kDuplicateOffset instead of x +
  // kDuplicateOffset; both directions are decided separately.
  if (rect.left > world->setup.width - kDuplicateEdge) GRectOffset(&rect, -2 * kDuplicateOffset, 0);
  if (rect.top > world->setup.height - kDuplicateEdge) GRectOffset(&rect, 0, -2 * kDuplicateOffset);
  clone->bounds = GRect{0, 0, 0, 0};
  // The remaining steps run only while err is 0, so the first failure is kept and leads to the one
  // cleanup below.
  if (!err) err = SendObject(clone, KROMsgAdopt, nullptr, 1);
  if (!err) err = ShareColours(clone, source);
  if (!err) err = SendObject(clone, KROMsgSetPosition, &rect, 0);
  if (err) {
    // The clone is already in the page's list and has to be taken out before it is deleted, or the
    // list would keep a node in freed memory.
    SListRemove(&clone->node);
    ObjectDelete(&clone);
    return err;
  }
  ObjectSetSelected(clone, state);
  ObjectInvalidate(clone, 1);
  return 0;
}

int32_t DuplicateMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (message == KROMsgEvent) {
    Report(pointer, world, DuplicateDisabled(world));
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  int32_t state = kSelectOn;
  if (world->active) {
    if (world->active->flags & kObjectPageFrame) return 1;
    if (IsLinked(world->active)) return 1;
    // The duplicate of an active object becomes the active one itself; otherwise duplicates are
    // just selected.
    state = kSelectActive;
  }
  WaitCursor(world, true);
  // The sources are collected first because DuplicateOne deselects each source and selects its
  // clone. Walking the live selected lists meanwhile would lose the place or meet the new clones.
  std::vector<Object*> sources;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n))
      sources.push_back(ObjectOfHostNode(n));
  }
  int32_t last_error = 0;
  bool copied = false;
  for (Object* source : sources) {
    if (int32_t err = DuplicateOne(world, source, state)) {
      // A failure does not stop the remaining objects. The last error is returned, and the update
      // is still counted if at least one duplicate was made.
      last_error = err;
    } else {
      copied = true;
    }
  }
  if (copied) CountUpdate(world, kUpdateMade);
  WaitCursor(world, false);
  return last_error;
}

// The master side of a page: 0 the right master, 1 the left one (only with
// facing pages).
int32_t MasterSide(const DocWorld* world, int32_t page) {
  if (!world->left_master) return 0;
  // With kPageFirstRight page 0 gives 0 (right) and page 1 gives 1 (left); without it page 0 gives
  // 1 % 2 = 1 (left) and page 1 gives 0.
  return ((world->setup.flags & kPageFirstRight) ? page : page + 1) % 2;
}

// A clone of source sharing all its attributes at the front of a page.
int32_t ShareOnto(DocWorld* world, Object* source, uint16_t number, Object** out) {
  DocPage* page = WorldPageOf(world, number);
  // A page that does not exist is no error: the result is 0 and *out stays as it was, so callers
  // start with a null pointer and test it.
  if (!page) return 0;
  Object* clone = nullptr;
  if (int32_t err = ObjectClone(&clone, source, 1)) return err;
  clone->hostnode.succ = clone->hostnode.pred = nullptr;
  clone->flags &= static_cast<uint8_t>(~kObjectActive);
  clone->owner = world;
  clone->document = world;
  clone->page = number;
  // Inserting right after the list's head makes the clone the frontmost object of the page.
  SListAddAfter(&clone->node, &page->objects);
  *out = clone;
  return 0;
}

int32_t AddToAllPages(DocWorld* world, Object* object, bool* added) {
  const int32_t side = MasterSide(world, object->page);
  Attribute* from_left = SlotAttribute(object, kSlotFromLeft);
  if (!from_left) return 0;
  // A single user means that the object has no copies yet, so it first gets one on the master page
  // of its side. On later runs the attribute has more users and this is skipped.
  if (SListLength(&from_left->users) == 1) {
    Object* master = nullptr;
    if (int32_t err = ShareOnto(world, object, side == 0 ? kMasterRightPage : kMasterLeftPage, &master))
      return err;
  }
  // Collects the pages that already hold a copy, the object's own page included. Running the
  // command again therefore fills only the gaps instead of stacking a second copy on a page.
  std::unordered_set<int32_t> holding;
  for (SListNode* n = SListFirst(&from_left->users); n; n = SListNext(n)) {
    Object* user = reinterpret_cast<AttributeUser*>(n)->object;
    if (user->document == world && ObjectIsOnPage(world, user)) holding.insert(user->page);
  }
  const int32_t pages = KROArrayCount(world->pages) - 1;
  const bool facing = (world->setup.flags & kPageFacing) != 0;
  const int32_t first_right = (world->setup.flags & kPageFirstRight) ? 1 : 0;
  const int32_t step = facing ? 2 : 1;
  // With facing pages only every second page belongs to the object's side. If page 0 is a right
  // page, side 1 starts at page 1 and side 0 at page 0; if page 0 is a left page, it is the other
  // way round.
  const int32_t start = facing && side == first_right ? 1 : 0;
  for (int32_t i = start; i < pages; i += step) {
    if (holding.count(i)) continue;
    Object* copy = nullptr;
    if (int32_t err = ShareOnto(world, object, static_cast<uint16_t>(i), &copy)) return err;
    // The page does not exist, so there is no clone to adopt or draw.
    if (!copy) continue;
    if (int32_t err = SendObject(copy, KROMsgAdopt, nullptr, 1)) return err;
    ObjectInvalidate(copy, 1);
    *added = true;
  }
  return 0;
}

int32_t AddToAllPagesMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  if (message == KROMsgEvent) {
    Report(pointer, world, DuplicateDisabled(world));
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  bool added = false;
  int32_t result = 0;
  std::vector<DocPage*> pages;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p))
    pages.push_back(reinterpret_cast<DocPage*>(p));
  for (DocPage* page : pages) {
    std::vector<Object*> objects;
    // Walks from the back to the front, ending at the list head, which has no pred. Because
    // ShareOnto puts each clone in front, the order survives: with A in front of B, B is placed
    // first and A then lands before it.
    for (SListNode* n = page->objects.tailpred; n && n->pred; n = n->pred) {
      auto* object = reinterpret_cast<Object*>(n);
      if (ObjectSelectionState(object) != kSelectNone) objects.push_back(object);
    }
    for (Object* object : objects) {
      // A group or table ends the whole command with 1. Copies made before it was met stay on
      // their pages, which is why the update is counted from added and not from the result.
      if (object->def->id == kGroupType || object->def->id == kTableType) {
        if (object->def->id == kGroupType) {
          Status(world, kMsgNoGroupOnAllPages);
          Status(world, kMsgNoGroupOnAllPages2);
        } else {
          Status(world, kMsgNoTableOnAllPages);
        }
        result = 1;
        break;
      }
      if ((result = AddToAllPages(world, object, &added)) != 0) break;
    }
    if (result) break;
  }
  if (added) CountUpdate(world, kUpdateMade);
  return result;
}

// "Cut": the clipboard gets copies as by "Copy", and the selection leaves
// the pages as by "Erase", into the step's undo data.
int32_t CutMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  DocWorld* world = World(self);
  EraseUndo* undo = UndoOf(pointer);
  switch (message) {
    case KROMsgEvent:
      Report(pointer, world, NothingToTake(world));
      return 0;
    case KROMsgCommandUndo:
      return undo ? UndoTaken(world, undo) : 1;
    case KROMsgCommandFreeStep:
      if (undo) FreeTaken(undo);
      return 0;
    case KROMsgCommandExecute:
      break;
    default:
      return 0;
  }
  // Without step data the cut could not be taken back, so it is refused.
  if (!undo) return 1;
  // The step is put into its empty state before anything can fail, so that an undo or free message
  // finds no text object and no objects.
  ObjectListInit(&undo->list);
  undo->text_object = nullptr;
  WaitCursor(world, true);
  int32_t answer = 0;
  // Looked up before the frame changes its text, and stored only after a successful cut. A set
  // text_object tells UndoTaken and FreeTaken that the data is a text record.
  Object* first = world->active ? ChainStart(world->active) : nullptr;
  if (Offer(world, &undo->list, kTextCodeCut, &answer)) {
    // The frame cut its text; undoing the step restores it.
    if (answer == 0) undo->text_object = first;
  } else {
    // The copies are made before anything leaves the pages, so a failed copy loses nothing. If
    // taking the objects off then fails, the clipboard is emptied again.
    answer = CopySelection(world);
    if (answer == 0) {
      CountUpdate(world, kUpdateMade);
      answer = TakeIntoUndo(world, undo, 0);
      if (answer) ObjectClipboardRelease();
    }
  }
  WaitCursor(world, false);
  return answer;
}

int32_t EraseMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  DocWorld* world = World(self);
  EraseUndo* undo = UndoOf(pointer);
  switch (message) {
    case KROMsgEvent: {
      Report(pointer, world, NothingToTake(world));
      auto* delivery = static_cast<KROEventDelivery*>(pointer);
      // An ActD event is passed on to the undo command as well, with the same delivery, provided
      // that such a command is registered and has a function.
      CommandDef* undo_command = CommandFindDef(kCommandUndo);
      if (delivery && delivery->event && delivery->event->id == kEvActD && undo_command &&
          undo_command->msgfunc)
        undo_command->msgfunc(world, KROMsgEvent, pointer, value);
      return 0;
    }
    case KROMsgCommandUndo:
      return undo ? UndoTaken(world, undo) : 1;
    case KROMsgCommandFreeStep:
      if (undo) FreeTaken(undo);
      return 0;
    case KROMsgCommandExecute:
      break;
    default:
      return 0;
  }
  if (!undo) return 1;
  ObjectListInit(&undo->list);
  undo->text_object = nullptr;
  if (world->active) {
    undo->text_object = ChainStart(world->active);
    int32_t answer = 0;
    if (Offer(world, &undo->list, kTextCodeErase, &answer)) {
      // Text that was not erased must not leave a text object behind, since undo and free would
      // then ask the frame for a record it did not complete.
      if (answer) undo->text_object = nullptr;
      return answer;
    }
    undo->text_object = nullptr;
  }
  // Reached only when there is no active object or it has no text.
  if (value == kEraseRecordOnly) return 1;  // no text to record: no step
  if (world->selected_count == 0 || world->locked_count > 0) {
    Status(world, world->selected_count == 0 ? kMsgNothingSelected : kMsgSelectionLocked);
    return 1;
  }
  int32_t all_copies = 0;
  bool shared = false;
  // One object with copies elsewhere is enough to ask the question, and it is asked once for the
  // whole selection.
  for (Object* object : SelectedFrontToBack(world)) {
    if (HasCopies(world, object)) {
      shared = true;
      break;
    }
  }
  if (shared) {
    // The choice starts as 0, which is also Cancel. Without a host service to ask, shared objects
    // are therefore left where they are.
    int32_t choice = 0;
    auto host = reinterpret_cast<::HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
    if (host) {
      host(world, scrivane::objects::kHostOpRequester, reinterpret_cast<intptr_t>(&choice), 0,
           CoreText(kMsgEraseQuestion), CoreText(kMsgEraseChoices));
    }
    if (choice == 0) return 0;  // Cancel: nothing is erased
    // Choice 2 takes the copies on the other pages along; any other choice but 0 takes the
    // selected objects only.
    all_copies = choice == 2 ? 1 : 0;
  }
  const int32_t err = TakeIntoUndo(world, undo, all_copies);
  if (err) return err;
  CountUpdate(world, kUpdateMade);
  return 0;
}

// Tags 9, 11 and 15 are given on every entry.
TagItem kCommandRegistration[] = {
    {KRORegCommand, reinterpret_cast<TagData>("SelectAll")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&SelectAllMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("Paste")},
    {KRORegFlags, kKeepNameUndoable},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&PasteMsgFunc)},
    {KRORegDataSize, sizeof(TextUndoStepData)},
    {KRORegCommand, reinterpret_cast<TagData>("Copy")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&CopyMsgFunc)},
    {KRORegClaims, 0},  // kClaimsSelection
    {KRORegCommand, reinterpret_cast<TagData>("Duplicate")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&DuplicateMsgFunc)},
    {KRORegClaims, 0},  // kClaimsSelection
    {KRORegCommand, reinterpret_cast<TagData>("AddToAllPages")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&AddToAllPagesMsgFunc)},
    {KRORegClaims, 0},  // kClaimsSelection
    {KRORegCommand, reinterpret_cast<TagData>("Cut")},
    {KRORegFlags, kKeepNameUndoable},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&CutMsgFunc)},
    {KRORegClaims, 0},  // kClaimsEdit
    {KRORegDataSize, sizeof(EraseUndo)},
    {KRORegCommand, reinterpret_cast<TagData>("Erase")},
    {KRORegFlags, kKeepNameUndoable},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&EraseMsgFunc)},
    {KRORegClaims, 0},  // kClaimsEdit
    {KRORegDataSize, sizeof(EraseUndo)},
    {TagEnd, 0},
};

// Unregistering goes by name alone, so a command added to the registration table needs its name
// here too.
TagItem kCommandUnregistration[] = {
    {KRORegCommand, reinterpret_cast<TagData>("SelectAll")},
    {KRORegCommand, reinterpret_cast<TagData>("Paste")},
    {KRORegCommand, reinterpret_cast<TagData>("Copy")},
    {KRORegCommand, reinterpret_cast<TagData>("Duplicate")},
    {KRORegCommand, reinterpret_cast<TagData>("AddToAllPages")},
    {KRORegCommand, reinterpret_cast<TagData>("Cut")},
    {KRORegCommand, reinterpret_cast<TagData>("Erase")},
    {TagEnd, 0},
};

}  // namespace

int32_t ObjectCommandsRegister() {
  ObjectClipboard();
  // The commands' claims (the entries left 0 above), in list order.
  const KROEventClaim* claims[] = {kClaimsSelection, kClaimsSelection, kClaimsSelection, kClaimsEdit,
                                   kClaimsEdit};
  // The table's claims entries are filled by position: the first three are Copy, Duplicate and
  // AddToAllPages, the last two Cut and Erase. A new command with a claims entry needs its list at
  // the matching place in claims, or the ones after it get the wrong events.
  size_t next = 0;
  for (TagItem& item : kCommandRegistration)
    if (item.tag == KRORegClaims && next < std::size(claims))
      item.data = reinterpret_cast<TagData>(scrivane::objects::ClaimsIfRegistered(claims[next++]));
  // The release hook is installed only after the registration has succeeded, so a failure leaves
  // the text clipboard without it.
  if (int32_t err = KRORegister(TagContinue, reinterpret_cast<TagData>(kCommandRegistration), TagEnd))
    return err;
  TextClipSetObjectRelease(&ObjectClipboardRelease);
  return 0;
}

void ObjectCommandsUnregister() {
  // The hook is removed first, so the text clipboard no longer calls into the object clipboard
  // once this is shut down.
  TextClipSetObjectRelease(nullptr);
  ObjectClipboardRelease();
  KROUnregister(TagContinue, reinterpret_cast<TagData>(kCommandUnregistration), TagEnd);
}
