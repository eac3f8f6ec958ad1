/*
 * Answers the calls the core makes back into the program. HostServiceFunc turns its variable
 * arguments into a va_list, and HostServiceV picks a helper by operation number; numbers it does
 * not know go on to the requester service with the arguments still unread. The words a and b are
 * numbers or addresses depending on the operation, and the target is a document's world except for
 * chunk files. Two things are kept between calls: the copied shell hooks, which are tested for
 * null before use, and the Undo menu text.
 */
#include "wordproc/app/host_service.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/host_services.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/registry.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/objects/colours.h"

namespace scrivane {
namespace {

HostShell g_shell;
std::string g_undo_text;

// Page numbers of the master pages as page queries name them.
constexpr int32_t kQueryLeftMaster = -2;
constexpr int32_t kQueryRightMaster = -1;
constexpr uint16_t kMasterBit = 0x8000;
// Page numbers travel in the low 28 bits of operation 5's b.
constexpr intptr_t kPageNumberMask = 0x0FFFFFFF;

// The code b names both block and action: 0 to 2 act on the first block, 3 to 5 on the second, and
// b % 3 gives read, resize to a bytes, or free. So 4 resizes the second block. Resizing answers
// the new address, or 0 on failure.
intptr_t Blocks(DocWorld* world, intptr_t a, intptr_t b) {
  if (!world || b < 0 || b > 5) return 1;
  void*& block = world->host_blocks[b >= 3 ? 1 : 0];
  switch (b % 3) {
    case 0:
      return reinterpret_cast<intptr_t>(block);
    case 1: {
      // Resizing works on a copy of the pointer, so a failure leaves the stored block as it was. A
      // negative size is refused first, since the cast would make it huge.
      void* grown = block;
      if (a < 0 || _MemRealloc(&grown, static_cast<uint32_t>(a)) != 0) return 0;
      block = grown;
      return reinterpret_cast<intptr_t>(block);
    }
    default:
      _MemFree(&block);
      return 0;
  }
}

// Does nothing while undo_replay is -1, or when the Undo command is absent, disabled or has no
// message function.
void CloseUndoStep(DocWorld* world) {
  if (world->undo_replay == -1) return;
  CommandDef* undo = CommandFindDef("Undo");
  if (!undo || !undo->msgfunc || (undo->state & kCommandStateDisabled)) return;
  undo->msgfunc(world, kMsgCloseUndoStep, nullptr, 0);
}

intptr_t ChangeCounter(DocWorld* world, intptr_t sub) {
  if (!world) return 0;
  switch (sub) {
    case kChangeMade:
    case kChangeRedone:
      // The counter is 0 at the saved state and goes negative when undo passes back beyond it. A
      // new change from there starts at 1: plain counting would take -1 to 0 and make a changed
      // document look saved.
      world->change_counter = world->change_counter < 0 ? 1 : world->change_counter + 1;
      break;
    case kChangeUndone:
      --world->change_counter;
      break;
    case kChangeSaved:
      world->change_counter = 0;
      break;
    default:
      return 1;
  }
  if (sub != kChangeSaved && g_shell.document_changed) g_shell.document_changed(world, 1);
  if (sub == kChangeMade || sub == kChangeSaved) CloseUndoStep(world);
  return 0;
}

// Takes both ways of naming a master: -2 and -1 from queries, and the numbers objects keep in
// their page field. The masters come first because the range check would turn them away.
DocPage* PageOf(DocWorld* world, int32_t page) {
  if (page == kQueryLeftMaster || page == kMasterLeft) return world->left_master;
  if (page == kQueryRightMaster || page == kMasterRight) return world->right_master;
  if (page < 0 || page >= DocPageCount(world)) return nullptr;
  return world->pages[page];
}

// Finds the page, has the object adopted, links it into the page's list and then settles its
// position. A nonzero answer is an error from one of these steps.
intptr_t Place(DocWorld* world, Object* o, intptr_t b, bool snap) {
  if (!world || !o) return 1;
  auto number = static_cast<int32_t>(b & kPageNumberMask);
  DocPage* page = nullptr;
  // The left master is compared exactly before the bit is tested, because any other number with
  // that bit means the right master: 0x8123 ends up there.
  if (number == kMasterLeft) {
    page = world->left_master;
  } else if (number & kMasterBit) {
    number = kMasterRight;
    page = world->right_master;
  } else {
    while (DocPageCount(world) <= number) {
      if (int32_t err = DocAppendPage(world, 0, 0)) return err;
    }
    page = world->pages[number];
  }
  if (!page) return 1;
  o->page = static_cast<uint16_t>(number);
  o->owner = world;
  o->document = world;
  // Owner and page are set before this message so the object can use them while being adopted. If
  // it refuses, it is not linked.
  if (int32_t err = objects::SendObject(o, KROMsgAdopt, nullptr, 1)) return err;
  SListAddAfter(&o->node, &page->objects);
  ObjectGetPosition(o, &o->bounds);
  // The messages get a copy, so a handler that writes into the rectangle does not alter o->bounds;
  // the copy is renewed before the second message.
  GRect bounds = o->bounds;
  objects::SendObject(o, KROMsgBounds, &bounds, 0);
  bounds = o->bounds;
  intptr_t answer = objects::SendObject(o, KROMsgSetPosition, &bounds, 1);
  if (snap && !answer) answer = ObjectSnapColours(o);
  return answer;
}

intptr_t Pages(DocWorld* world, intptr_t a, intptr_t query) {
  if (!world || !a) return 1;
  switch (query) {
    case kro::kPagesCount:
      *reinterpret_cast<int32_t*>(a) = DocPageCount(world);
      return 0;
    case kro::kPagesRecord: {
      // The slot holds a page number on entry and the page's address, or 0, on return, so it must
      // be as wide as a pointer.
      auto* slot = reinterpret_cast<intptr_t*>(a);
      *slot = reinterpret_cast<intptr_t>(PageOf(world, static_cast<int32_t>(*slot)));
      return 0;
    }
    case kro::kPagesRect:
      *reinterpret_cast<GRect*>(a) = GRect{0, 0, world->setup.width, world->setup.height};
      return 0;
    case kPagesFirstMaster:
      *reinterpret_cast<int32_t*>(a) = world->left_master    ? kQueryLeftMaster
                                       : world->right_master ? kQueryRightMaster
                                                             : 0;
      return 0;
    case kPagesPrinterOffsets:
      *reinterpret_cast<GRect*>(a) = GRect{world->setup.offset_left, world->setup.offset_top,
                                           world->setup.offset_right, world->setup.offset_bottom};
      return 0;
    default:
      return 1;
  }
}

intptr_t Status(intptr_t format, intptr_t mode, va_list args) {
  if (!g_shell.status) return 0;
  if (!format) {
    g_shell.status(nullptr, static_cast<int32_t>(mode));
    return 0;
  }
  // Longer texts are cut to 255 characters and the NUL. The buffer ends with this call, so a shell
  // that keeps the text must copy it.
  char text[kStatusTextBytes];
  std::vsnprintf(text, sizeof text, reinterpret_cast<const char*>(format), args);
  g_shell.status(text, static_cast<int32_t>(mode));
  return 0;
}

// The words a and c change meaning with sub: addresses of 32-bit values for opening and stepping,
// a buffer and its byte count for reading and writing.
intptr_t ChunkFile(TagFile* file, intptr_t sub, intptr_t a, intptr_t c) {
  auto* a32 = reinterpret_cast<int32_t*>(a);
  auto* c32 = reinterpret_cast<int32_t*>(c);
  switch (sub) {
    case 0:
      return TagFileOpen(file);
    case 1:
      return TagFormOpen(file, a32, c32);
    case 2:
      return TagChunkOpen(file, a32, c32);
    case 3:
      return TagFileClose(file);
    case 4:
      return TagFormClose(file);
    case 5:
      return TagChunkClose(file);
    case 6:
      return TagChunkRead(file, reinterpret_cast<void*>(a), static_cast<int32_t>(c));
    case 7:
      return TagChunkWrite(file, reinterpret_cast<const void*>(a), static_cast<int32_t>(c));
    case 8:
    case 9:
      return TagGetNext(file, a32, c32);
    default:
      return 0;
  }
}

int32_t DefaultPlace(DocWorld* world, intptr_t a) {
  if (!world) return 0;
  DocRecord* doc = world->owner;
  int32_t page = 0;
  // At least 1, so that the division below cannot be by zero.
  const int32_t cells = std::max(world->cells_per_page, 1);
  if (doc && doc->host.layout) {
    int32_t spread = 0, side = 0;
    ViewFirstVisibleSpread(doc, &spread, &side);
    page = std::max(SpreadToPageIndex(doc, spread, side, 1), 0) / cells;
  }
  // The upper limit is applied first: with no pages it is -1, and the outer max then brings the
  // answer back to 0.
  page = std::max(0, std::min(page, DocPageCount(world) - 1));
  if (a) {
    auto* point = reinterpret_cast<GPoint*>(a);
    *point = GPoint{kDefaultPlaceOffset, kDefaultPlaceOffset};
    // When page 0 is the right half of a sheet, its top left corner lies at half the width.
    if (page == 0 && world->setup.across > 1 && (world->setup.flags & kPageFirstRight))
      point->x = world->setup.width / 2 + kDefaultPlaceOffset;
  }
  return page;
}

}  // namespace

void HostSetShell(const HostShell* shell) { g_shell = shell ? *shell : HostShell{}; }

const char* HostUndoText() { return g_undo_text.c_str(); }

intptr_t HostServiceV(void* target, int32_t operation, intptr_t a, intptr_t b, va_list args) {
  auto* world = static_cast<DocWorld*>(target);
  switch (operation) {
    case kHostBlocks:
      return Blocks(world, a, b);
    case kHostCatalogue:
      return HostOpenCatalogue(reinterpret_cast<uintptr_t*>(a), static_cast<uint32_t>(b),
                               va_arg(args, const char*));
    case kHostWaitCursor:
      if (g_shell.wait_cursor) g_shell.wait_cursor(static_cast<int32_t>(b & 1));
      return 0;
    case kHostChangeCounter:
      return ChangeCounter(world, b);
    case kHostPlace:
    case kHostPlaceSnap:
      return Place(world, reinterpret_cast<Object*>(a), b, operation == kHostPlaceSnap);
    case kHostPages:
      return Pages(world, a, b);
    case kHostStatus:
      return Status(a, b, args);
    case kHostChunkFile:
      return ChunkFile(static_cast<TagFile*>(target), b, a, va_arg(args, intptr_t));
    case kHostDefaultPlace:
      return DefaultPlace(world, a);
    case kHostColourDialog:
      return world ? ColourDefineNew(world, static_cast<int32_t>(b)) : 1;
    case kHostFolder: {
      const char* folder =
          b == kFolderClipArt && g_shell.clip_art_folder ? g_shell.clip_art_folder() : nullptr;
      if (a) *reinterpret_cast<const char**>(a) = folder;
      return 0;
    }
    case kHostMessage:
      return HostMessageText(reinterpret_cast<const char**>(a), static_cast<uintptr_t>(b),
                             static_cast<uint32_t>(va_arg(args, intptr_t)));
    case kHostUpdateViews:
      if (world && g_shell.document_changed) g_shell.document_changed(world, 0);
      return 0;
    case kHostUndoText:
      // The text is copied, so the caller's string may go away afterwards; null empties it.
      g_undo_text = a ? reinterpret_cast<const char*>(a) : "";
      return 0;
    default:
      return HostRequestV(target, operation, a, b, args);
  }
}

intptr_t HostServiceFunc(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  va_list args;
  va_start(args, b);
  intptr_t answer = HostServiceV(target, operation, a, b, args);
  va_end(args);
  return answer;
}

}  // namespace scrivane
