/*
 * Calls both services through their entry points on a document world built by the page view
 * fixture, and checks answers, written-back values and the world's state. The fixture installs
 * HostServiceFunc in its core variable, a shell whose hooks write to a ShellRecord, and an object
 * type that can repel text; TearDown undoes all three. Host service tests come first, then those
 * of the view service, whose objects are themselves placed through the host service. Tests that
 * alter shared core state, such as the Undo command or the flags variable, save it and put it
 * back.
 */
#include "wordproc/app/host_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <cstring>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "wordproc/app/page_place.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/testing/drawing_host.h"
#include "core/variables.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/testing/page_view_fixture.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/selection_mouse.h"

namespace scrivane {
namespace {

constexpr uint32_t kRepeller = KROFourCC("RPEL");

// Counts the messages that close an undo step; other messages to the replaced Undo function are
// answered with 0 and not counted.
int g_close_steps = 0;
int32_t UndoMsg(void*, int32_t message, void*, intptr_t) {
  if (message == kMsgCloseUndoStep) ++g_close_steps;
  return 0;
}

struct ShellRecord {
  std::vector<std::string> status;
  std::vector<int> changed;
  std::vector<int> waits;
};
// The hooks are plain function pointers, so their lambdas cannot capture the fixture; they reach
// the running test's record through this pointer.
ShellRecord* g_shell = nullptr;

class ServiceTest : public testing::PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
    g_shell = &shell_;
    HostShell hooks;
    hooks.wait_cursor = [](int32_t on) { g_shell->waits.push_back(on); };
    hooks.document_changed = [](DocWorld*, int32_t modified) { g_shell->changed.push_back(modified); };
    hooks.status = [](const char* text, int32_t mode) {
      // The mode is kept in front of the text, as in "2:page 3 of four"; a null text is recorded
      // as "clear" without its mode.
      g_shell->status.push_back(text ? std::to_string(mode) + ":" + text : "clear");
    };
    hooks.clip_art_folder = [] { return "ClipArt"; };
    HostSetShell(&hooks);
    // Six pairs of attribute type and group, ended by 0. Their order is the one Repeller fills:
    // left, top, width, height, repel mode, stand-off.
    static const uint32_t kSlots[] = {kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrRepel,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      0};
    // The type value packs the outsets one to a byte, lowest first: 1, 2, 3 and 4 pixels for left,
    // top, right and bottom. The invalidation test relies on these numbers.
    ASSERT_EQ(KRORegister(KRORegObject, TagData{kRepeller}, KRORegName, reinterpret_cast<TagData>("Repeller"),
                          KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegTypeValue,
                          TagData{0x04030201}, TagEnd),
              0);
    world = MakeWorld(Setup(1, 0));
  }
  void TearDown() override {
    // The hooks go first, so nothing is recorded into a fixture that is being taken down. The
    // world goes before the object type, since objects of that type may still lie on its pages.
    HostSetShell(nullptr);
    g_shell = nullptr;
    KROSetVariable(KROV_HOSTSERVICE, previous_);
    DocWorldFree(&record->world);
    KROUnregister(KRORegObject, TagData{kRepeller}, TagEnd);
    PageViewTest::TearDown();
  }

  intptr_t Host(int32_t op, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
    return HostServiceFunc(world, op, a, b, c);
  }

  // A repelling object on page 0: bounds as given, repel mode, stand-off.
  Object* Repeller(GRect r, int32_t mode, int32_t standoff = 0) {
    Object* o = nullptr;
    EXPECT_EQ(ObjectNew(&o, kRepeller, 1), 0);
    // The slots hold a width and a height, not the right and bottom edges, hence the subtractions.
    int32_t values[6] = {r.left, r.top, r.right - r.left, r.bottom - r.top, mode, standoff};
    for (int i = 0; i < 6; ++i) {
      // The mode is stored as a single byte, the other five values as 32-bit words.
      if (i == kSlotTextRepel) {
        *static_cast<uint8_t*>(o->slots[i]) = static_cast<uint8_t>(mode);
      } else {
        std::memcpy(o->slots[i], &values[i], 4);
      }
    }
    EXPECT_EQ(Host(kHostPlace, reinterpret_cast<intptr_t>(o), 0), 0);
    // Placing works the bounds out afresh from the object, so the wanted rectangle is set again
    // afterwards to have exactly the given numbers.
    o->bounds = r;
    return o;
  }

  DocWorld* world = nullptr;
  ShellRecord shell_;

 private:
  intptr_t previous_ = 0;
};

TEST_F(ServiceTest, ChangeCounterClosesThePendingUndoStep) {
  // The core's own "Undo" command, its message function watched.
  CommandDef* undo = CommandFindDef("Undo");
  ASSERT_NE(undo, nullptr);
  // The command belongs to the core and is shared, so its function and state are kept here and
  // restored at the end.
  const MsgFunc saved = undo->msgfunc;
  const uint8_t saved_state = undo->state;
  undo->msgfunc = &UndoMsg;
  undo->state &= static_cast<uint8_t>(~kCommandStateDisabled);
  // A negative counter restarts at 1 (from -3, not to -2). A replay value of -1 changes the count
  // as usual but sends no close message, and neither undoing nor redoing closes a step.
  struct Case {
    int32_t counter, replay;
    intptr_t sub;
    int32_t expected, closes;
  } cases[] = {
      {-3, 0, kChangeMade, 1, 1},  {4, 0, kChangeMade, 5, 1},   {4, -1, kChangeMade, 5, 0},
      {4, 0, kChangeSaved, 0, 1},  {4, -1, kChangeSaved, 0, 0}, {4, 0, kChangeUndone, 3, 0},
      {4, 0, kChangeRedone, 5, 0},
  };
  for (const Case& c : cases) {
    world->change_counter = c.counter;
    world->undo_replay = c.replay;
    g_close_steps = 0;
    EXPECT_EQ(Host(kHostChangeCounter, 0, c.sub), 0);
    EXPECT_EQ(world->change_counter, c.expected) << c.counter << " " << c.sub;
    EXPECT_EQ(g_close_steps, c.closes) << c.counter << " " << c.sub << " " << c.replay;
  }
  EXPECT_EQ(shell_.changed, (std::vector<int>{1, 1, 1, 1, 1}));  // made, undone and redone mark the document

  // A disabled Undo command gets no close message, although the change itself would call for one.
  undo->state |= kCommandStateDisabled;
  g_close_steps = 0;
  world->undo_replay = 0;
  Host(kHostChangeCounter, 0, kChangeMade);
  EXPECT_EQ(g_close_steps, 0);
  undo->state = saved_state;
  undo->msgfunc = saved;
}

TEST_F(ServiceTest, ABlockKeepsItsPlaceWhenResizingFails) {
  // Block 1 holds the core's variables of the world; block 2 is free here.
  EXPECT_NE(Host(kHostBlocks, 0, 0), 0);
  EXPECT_EQ(Host(kHostBlocks, 0, 3), 0);
  // For the second block the codes are 3 to read, 4 to resize and 5 to free.
  auto* block = reinterpret_cast<void*>(Host(kHostBlocks, 64, 4));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Host(kHostBlocks, 0, 3), reinterpret_cast<intptr_t>(block));
  kro::MemFailAt(1);
  // The failed resize answers 0, yet the next read gives the old address: 0 from a resize does not
  // mean that the block is gone.
  EXPECT_EQ(Host(kHostBlocks, 1 << 20, 4), 0);
  kro::MemFailAt(0);
  EXPECT_EQ(Host(kHostBlocks, 0, 3), reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(Host(kHostBlocks, 0, 5), 0);
  EXPECT_EQ(Host(kHostBlocks, 0, 3), 0);
}

TEST_F(ServiceTest, PlacingOnAPageBeyondTheEndAppendsPages) {
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocPageCount(world), 3);
  Object* o = nullptr;
  ASSERT_EQ(ObjectNew(&o, testing::kDrawingType, 1), 0);
  // Pages are numbered from 0, so page 7 needs eight; with three present, five are appended.
  EXPECT_EQ(Host(kHostPlace, reinterpret_cast<intptr_t>(o), 7), 0);
  EXPECT_EQ(DocPageCount(world), 8);
  EXPECT_EQ(o->page, 7);
  EXPECT_EQ(o->owner, world);
  EXPECT_EQ(reinterpret_cast<Object*>(SListFirst(&world->pages[7]->objects)), o);

  Object* m = nullptr;
  ASSERT_EQ(ObjectNew(&m, testing::kDrawingType, 1), 0);
  EXPECT_EQ(Host(kHostPlace, reinterpret_cast<intptr_t>(m), 0x8123), 0);  // any master number: the right one
  EXPECT_EQ(m->page, kMasterRight);
  EXPECT_EQ(reinterpret_cast<Object*>(SListFirst(&world->right_master->objects)), m);
}

TEST_F(ServiceTest, PageQueries) {
  // Two names for the right master: -1 is the one page queries use, 65535 the one an object's page
  // field holds.
  for (intptr_t number : {intptr_t{-1}, intptr_t{65535}}) {
    // Pointer-sized, because the query writes the page's address over the number.
    intptr_t slot = number;
    EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&slot), 2), 0);
    EXPECT_EQ(slot, reinterpret_cast<intptr_t>(world->right_master));
  }
  int32_t value = 7;
  EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&value), kPagesFirstMaster), 0);
  // This world has no left master, so the right one is named as the first; with a left master the
  // answer would be -2.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&value), 1), 0);
  EXPECT_EQ(value, 1);
  GRect r{1, 1, 1, 1};
  EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&r), kPagesPrinterOffsets), 0);
  EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0);  // 0 by default
  world->setup.offset_left = 18000;
  world->setup.offset_top = 9000;
  EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&r), kPagesPrinterOffsets), 0);
  EXPECT_EQ(r.left, 18000);
  EXPECT_EQ(r.top, 9000);
  EXPECT_EQ(Host(kHostPages, reinterpret_cast<intptr_t>(&r), 6), 1);
}

TEST_F(ServiceTest, DefaultPlaceIsHalfAnInchIntoTheCurrentPage) {
  GPoint p{};
  EXPECT_EQ(Host(kHostDefaultPlace, reinterpret_cast<intptr_t>(&p)), 0);
  EXPECT_EQ(p.x, 36000);
  EXPECT_EQ(p.y, 36000);
  // Without an address for the point, just the page index comes back.
  EXPECT_EQ(Host(kHostDefaultPlace), 0);

  DocWorldFree(&record->world);
  world = MakeWorld(Setup(2, kPageFirstRight));
  EXPECT_EQ(Host(kHostDefaultPlace, reinterpret_cast<intptr_t>(&p)), 0);
  // With two pages across and the first on the right, page 0 fills the sheet's right half, so the
  // half inch counts from the middle. The last case shows that two across without the flag is not
  // enough.
  EXPECT_EQ(p.x, world->setup.width / 2 + 36000);
  EXPECT_EQ(p.y, 36000);

  DocWorldFree(&record->world);
  world = MakeWorld(Setup(2, 0));
  EXPECT_EQ(Host(kHostDefaultPlace, reinterpret_cast<intptr_t>(&p)), 0);
  EXPECT_EQ(p.x, 36000);
}

TEST_F(ServiceTest, ShellOperationsAndTexts) {
  Host(kHostWaitCursor, 0, 1);
  Host(kHostWaitCursor, 0, 0);
  EXPECT_EQ(shell_.waits, (std::vector<int>{1, 0}));

  EXPECT_EQ(HostServiceFunc(world, kHostStatus, reinterpret_cast<intptr_t>("page %d of %s"), 2, 3, "four"),
            0);
  EXPECT_EQ(HostServiceFunc(world, kHostStatus, 0, 0), 0);
  const std::string long_text(600, 'x');
  HostServiceFunc(world, kHostStatus, reinterpret_cast<intptr_t>("%s"), 1, long_text.c_str());
  ASSERT_EQ(shell_.status.size(), 3u);
  EXPECT_EQ(shell_.status[0], "2:page 3 of four");
  EXPECT_EQ(shell_.status[1], "clear");
  // Of the 600 letters, 255 survive, as the buffer of 256 also holds the NUL.
  EXPECT_EQ(shell_.status[2], "1:" + std::string(kStatusTextBytes - 1, 'x'));

  const char* folder = "unset";
  EXPECT_EQ(Host(kHostFolder, reinterpret_cast<intptr_t>(&folder), kFolderClipArt), 0);
  EXPECT_STREQ(folder, "ClipArt");
  EXPECT_EQ(Host(kHostFolder, reinterpret_cast<intptr_t>(&folder), 4), 0);
  // A kind without a folder overwrites the caller's pointer with null; the old value is not left
  // standing.
  EXPECT_EQ(folder, nullptr);

  EXPECT_EQ(Host(kHostUndoText, reinterpret_cast<intptr_t>("Undo Typing")), 0);
  EXPECT_STREQ(HostUndoText(), "Undo Typing");

  uintptr_t catalogue = 0;
  EXPECT_EQ(
      HostServiceFunc(nullptr, kHostCatalogue, reinterpret_cast<intptr_t>(&catalogue), 634, "qmcore.catalog"),
      0);
  ASSERT_NE(catalogue, 0u);
  const char* text = nullptr;
  EXPECT_EQ(HostServiceFunc(nullptr, kHostMessage, reinterpret_cast<intptr_t>(&text),
                            static_cast<intptr_t>(catalogue), 472),
            0);
  EXPECT_STREQ(text, ".");
  // The same operation with 0 for b closes the catalogue and clears the handle.
  HostServiceFunc(nullptr, kHostCatalogue, reinterpret_cast<intptr_t>(&catalogue), 0, "qmcore.catalog");
  EXPECT_EQ(catalogue, 0u);

  EXPECT_EQ(Host(22), 1);  // above 21: the requester service's, unknown there
  // The target here is a world and not a chunk file. That does no harm because sub-operation 10
  // matches no case and the target is not touched.
  EXPECT_EQ(Host(kHostChunkFile, 0, 10), 0);
}

// --- View service --------------------------------------------------------------

TEST_F(ServiceTest, InvalidationWidensByTheTypesOutsets) {
  Object* o = Repeller(GRect{100000, 100000, 200000, 200000}, 0);
  record->redraw_suppressed = 1;  // keep the requests queued to look at them
  // The bounding rectangle of what is queued; empties the queue.
  auto queued = [&] {
    // Starts inside out, so the first rectangle replaces all four edges; an empty queue would
    // leave it like this.
    GRect out{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    while (auto* r = reinterpret_cast<RedrawRequest*>(SListRemHead(&record->redraw_queue))) {
      out = GRect{std::min(out.left, r->rect.left), std::min(out.top, r->rect.top),
                  std::max(out.right, r->rect.right), std::max(out.bottom, r->rect.bottom)};
      // Requests come from a pool, and taking them off the queue by hand means that their places
      // must also be marked free by hand.
      record->redraw_in_use[r->pool_index] = 0;
    }
    return out;
  };
  GRect rect{100000, 100000, 200000, 200000};
  EXPECT_EQ(ViewServiceFunc(o, 1, reinterpret_cast<intptr_t>(&rect), 0), 0);
  const GRect plain = queued();
  // The 8 asks for the type's outsets to be added; the call before it, with 0, gives the plain
  // rectangle to compare with.
  EXPECT_EQ(ViewServiceFunc(o, 1, reinterpret_cast<intptr_t>(&rect), 8), 0);
  const GRect wide = queued();
  const int32_t ux = layout.units_per_pixel_x, uy = layout.units_per_pixel_y;
  // Left and top grow by the outset itself, 1 and 2 pixels; right and bottom grow by one pixel
  // more than theirs, 3 + 1 and 4 + 1.
  EXPECT_EQ(plain.left - wide.left, 1 * ux);  // outsets 1, 2, 3, 4 pixels
  EXPECT_EQ(plain.top - wide.top, 2 * uy);
  EXPECT_EQ(wide.right - plain.right, 4 * ux);
  EXPECT_EQ(wide.bottom - plain.bottom, 5 * uy);

  o->page = kMasterRight;  // a master's object draws on no page of its own
  EXPECT_EQ(ViewServiceFunc(o, 1, reinterpret_cast<intptr_t>(&rect), 8), 0);
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
  o->page = 0;
  // This flag keeps requests from being queued at all, while redraw_suppressed above lets them
  // queue up without being drawn.
  world->view_flags |= kWorldRedrawSuppressed;
  EXPECT_EQ(ViewServiceFunc(o, 1, reinterpret_cast<intptr_t>(&rect), 8), 0);
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
}

TEST_F(ServiceTest, PrintedPageNumbersFollowTheFirstPageNumber) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocPageCount(world), 5);
  Pages(5);  // the fixture's record starts with a page of its own
  record->first_page_number = 3;
  Object* o = Repeller(GRect{100000, 100000, 200000, 200000}, 0);
  int32_t number = -1;
  for (int32_t page : {0, 2, 4}) {
    o->page = static_cast<uint16_t>(page);
    EXPECT_EQ(ViewServiceFunc(o, 5, reinterpret_cast<intptr_t>(&number), 0), 0);
    // The printed number is the first page number plus the page's index: index 4 prints as 3 + 4 =
    // 7.
    EXPECT_EQ(number, 3 + page) << page;
  }
  EXPECT_EQ(ViewServiceFunc(o, 5, reinterpret_cast<intptr_t>(&number), 1), 0);
  EXPECT_EQ(number, 7) << "the last page's number";
  o->page = kMasterRight;
  EXPECT_EQ(ViewServiceFunc(o, 5, reinterpret_cast<intptr_t>(&number), 0), 0);
  EXPECT_EQ(number, 3) << "a master page answers as the first";
  EXPECT_EQ(ViewServiceFunc(o, 5, 0, 0), 0);  // no out word: nothing written
}

TEST_F(ServiceTest, RevealScrollsAPageRectangleIntoView) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  Client(600, 900);
  Zoom(100);
  Object* o = Repeller(GRect{100000, 100000, 200000, 200000}, 0);
  // Setting the field is enough here: the object stays in page 0's list, and the service goes by
  // the page number.
  o->page = 4;
  GRect caret{100000, 300000, 101000, 315000};
  int32_t spread = 4, side = 0;
  PageIndexToSpread(record, 4, &spread, &side);
  // Makes sure that the rectangle is out of view beforehand; otherwise the check after the call
  // would prove nothing.
  ASSERT_EQ(ViewIsPageRectVisible(record, &caret, spread), 0);
  EXPECT_EQ(ViewServiceFunc(o, 4, reinterpret_cast<intptr_t>(&caret), 0), 0);
  EXPECT_EQ(ViewIsPageRectVisible(record, &caret, spread), 1) << "the caret on page 5 shows";
  // A pair: the rectangle to show on this page, the other on page 0's object.
  Object* first = Repeller(GRect{0, 0, 1000, 1000}, 0);
  kro::ViewRevealPair pair{GRect{100000, 100000, 101000, 115000}, GRect{0, 0, 1000, 1000}, first};
  o->page = 1;
  // With b at 1 the address is that of a pair and not of a single rectangle.
  EXPECT_EQ(ViewServiceFunc(o, 4, reinterpret_cast<intptr_t>(&pair), 1), 0);
  PageIndexToSpread(record, 1, &spread, &side);
  EXPECT_EQ(ViewIsPageRectVisible(record, &pair.show, spread), 1);
  o->page = kMasterRight;  // a master's object shows on no page of its own
  // The scroll position is noted first, because the call answers 0 for a master's object too; only
  // an unmoved view shows that nothing was done.
  const int32_t row = layout.first_visible_row, y = layout.scroll_y;
  EXPECT_EQ(ViewServiceFunc(o, 4, reinterpret_cast<intptr_t>(&caret), 0), 0);
  EXPECT_EQ(layout.first_visible_row, row);
  EXPECT_EQ(layout.scroll_y, y);
}

TEST_F(ServiceTest, HandleSquaresAndHandleHits) {
  Object* o = Repeller(GRect{0, 0, 1000, 1000}, 0);
  layout.units_per_pixel_x = layout.units_per_pixel_y = 10;
  // The four sevens are filler that the call must overwrite.
  KROHandleRecord h{10, 10, {7, 7, 7, 7}, 1000, 2000};
  EXPECT_EQ(ViewServiceFunc(o, 8, reinterpret_cast<intptr_t>(&h), 0), 0);
  // At 10 units a pixel the square reaches 2 pixels to the left and up and 3 to the right and
  // down, so around x = 1000 it runs from 980 to 1030.
  EXPECT_EQ(h.extent[0], 1000 - 20);
  EXPECT_EQ(h.extent[1], 2000 - 20);
  EXPECT_EQ(h.extent[2], 1000 + 30);
  EXPECT_EQ(h.extent[3], 2000 + 30);

  // Corners at (0, 0) and (1000, 1000), a handle square of -20..30.
  auto hit = [&](int32_t x, int32_t y) {
    KROHandleProbe p{x, y, {-20, -20, 30, 30}, 0, 0, 1000, 1000};
    return ViewServiceFunc(o, 7, reinterpret_cast<intptr_t>(&p), 1);
  };
  const intptr_t flags = KROGetVariable(KROV_FLAGS);
  // Bit 1 of the flags variable turns the edge handles on. It is cleared here, so the first group
  // of probes can hit corners only.
  KROSetVariable(KROV_FLAGS, flags & ~intptr_t{1});
  // A corner's answer joins the bits of its two edges, which the second group shows singly: top 5,
  // bottom 1, left 10, right 2. Top left is 5 | 10 = 15, top right 5 | 2 = 7, bottom left 1 | 10 =
  // 11, bottom right 1 | 2 = 3.
  EXPECT_EQ(hit(0, 0), 15);
  EXPECT_EQ(hit(995, 0), 7);
  EXPECT_EQ(hit(0, 995), 11);
  EXPECT_EQ(hit(995, 995), 3);
  EXPECT_EQ(hit(500, 0), 0);  // the middle of the top edge, without edge handles
  EXPECT_EQ(hit(500, 500), 0);
  EXPECT_EQ(hit(-100, 0), 0);
  KROSetVariable(KROV_FLAGS, flags | 1);
  EXPECT_EQ(hit(500, 0), 5);
  EXPECT_EQ(hit(500, 995), 1);
  EXPECT_EQ(hit(0, 500), 10);
  EXPECT_EQ(hit(995, 500), 2);
  // The middle of the edge is at 500; 300 is 200 short of it, far outside the square of -20 to 30.
  EXPECT_EQ(hit(300, 0), 0);  // on the edge but away from its middle
  KROSetVariable(KROV_FLAGS, flags);
}

TEST_F(ServiceTest, BlinkingActiveObjectsAndUnknownOperations) {
  Object* a = Repeller(GRect{0, 0, 1000, 1000}, 0);
  Object* b = Repeller(GRect{0, 0, 1000, 1000}, 0);
  world->active = nullptr;
  EXPECT_EQ(ViewServiceFunc(a, 12, 0, 1), 0);
  EXPECT_EQ(world->blinking, a);
  EXPECT_EQ(world->blink_countdown, kBlinkPeriod);
  // An object can stop only its own blinking, so this call from b leaves a as it was.
  EXPECT_EQ(ViewServiceFunc(b, 12, 0, 0), 0);  // not the blinking one
  EXPECT_EQ(world->blinking, a);
  // The view's timer ticks through the selection layer count the period
  // down and reload it at zero, when the blinking object gets its blink
  // message.
  const auto tick = [&] {
    PagePoint point{};
    point.flags = kPointOffPage;
    ViewInputEvent event{};
    event.kind = kInputTick;
    world->mouse.cursor = 0;
    SelectionMouseEvent(world, &point, &event);
  };
  // The period is five ticks (500000 / 100000). Four of them leave one tick's worth, and the fifth
  // reaches zero and loads the full period again.
  for (int n = 1; n < kBlinkPeriod / kBlinkTick; ++n) tick();
  EXPECT_EQ(world->blink_countdown, kBlinkTick);
  tick();
  EXPECT_EQ(world->blink_countdown, kBlinkPeriod);
  EXPECT_EQ(ViewServiceFunc(a, 12, 0, 0), 0);
  EXPECT_EQ(world->blinking, nullptr);
  tick();  // nothing blinks

  EXPECT_EQ(ViewServiceFunc(a, 11, reinterpret_cast<intptr_t>(b), 0), 0);
  // The active object can be handed on only by one that carries the active flag; the call still
  // answers 0 when it does nothing.
  EXPECT_EQ(world->active, nullptr);  // a is not marked active
  a->flags |= kObjectActive;
  EXPECT_EQ(ViewServiceFunc(a, 11, reinterpret_cast<intptr_t>(b), 0), 0);
  EXPECT_EQ(world->active, b);
  world->active = nullptr;

  for (int32_t op : {0, 9, 16, 17, 19, -1}) EXPECT_EQ(ViewServiceFunc(a, op, 0, 0), 1) << op;
  EXPECT_EQ(ViewServiceFunc(a, 14, 0, 0), 1);  // not a master-page object
}

TEST_F(ServiceTest, TextRepelNarrowsTheLine) {
  // The line runs from 0 to 100000, and a case gives what is left of it. Mode 2 against bounds
  // ending at 30000 moves the left edge there, and a stand-off of 5000 moves it to 35000. Flag 1
  // searches from the right, 4 lets an equal edge count as inside, and 8 swaps the sides. When the
  // object covers the whole line the answer is 0 and left (110000) lies beyond right, so the
  // answer has to be looked at before the edges.
  struct Case {
    const char* name;
    GRect bounds;
    int32_t mode, standoff;
    intptr_t flags;
    intptr_t answer;
    int32_t left, right;  // the line afterwards (from 0-100000)
  } cases[] = {
      {"text on the left, searched from the left: passed over",
       {-10000, 0, 30000, 10000},
       1,
       0,
       0,
       1,
       0,
       100000},
      {"flag 8 flips the side", {-10000, 0, 30000, 10000}, 1, 0, 8, 1, 30000, 100000},
      {"flag 8 flips a contour's side", {80000, 0, 120000, 10000}, 6, 0, 9, 1, 0, 80000},
      {"text on the right", {-10000, 0, 30000, 10000}, 2, 0, 0, 1, 30000, 100000},
      {"stand-off widens", {-10000, 0, 30000, 10000}, 2, 5000, 0, 1, 35000, 100000},
      {"both sides", {-10000, 0, 30000, 10000}, 3, 0, 0, 1, 30000, 100000},
      {"inside the line, from the left: not used", {40000, 0, 60000, 10000}, 2, 0, 0, 1, 0, 100000},
      {"an equal edge is outside", {0, 0, 30000, 10000}, 2, 0, 0, 1, 0, 100000},
      {"flag 4: an equal edge is inside", {0, 0, 30000, 10000}, 2, 0, 4, 1, 30000, 100000},
      {"covers the line: no span", {-10000, 0, 110000, 10000}, 2, 0, 0, 0, 110000, 100000},
      {"searched from the right", {80000, 0, 120000, 10000}, 1, 0, 1, 1, 0, 80000},
      {"below the line", {-10000, 20000, 30000, 30000}, 2, 0, 0, 1, 0, 100000},
      {"repel off", {-10000, 0, 30000, 10000}, 0, 0, 2, 1, 0, 100000},
  };
  // Its mode is 0, so the asking object does not itself push text aside.
  Object* asking = Repeller(GRect{0, 0, 100000, 100000}, 0);
  for (const Case& c : cases) {
    Object* o = Repeller(c.bounds, c.mode, c.standoff);
    // The call narrows the rectangle in place, hence a fresh line for each case.
    GRect line{0, 0, 100000, 10000};
    EXPECT_EQ(ViewServiceFunc(asking, 15, reinterpret_cast<intptr_t>(&line), c.flags), c.answer) << c.name;
    EXPECT_EQ(line.left, c.left) << c.name;
    EXPECT_EQ(line.right, c.right) << c.name;
    // The object is unlinked before it is deleted and does not stay for the next case, where it
    // would narrow the line as well.
    SListRemove(o);
    ObjectDelete(&o);
  }
}

TEST_F(ServiceTest, RepellersAreFoundInTheirScope) {
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  Object* asking = Repeller(GRect{0, 0, 1000, 1000}, 0);
  Object* r = Repeller(GRect{50000, 50000, 60000, 60000}, 2);
  GRect near{55000, 55000, 70000, 70000}, far{0, 0, 1000, 1000};
  // With b at 0 the question is whether a repeller meets the rectangle: near shares 55000 to 60000
  // with it, while far ends at 1000.
  EXPECT_EQ(ViewServiceFunc(asking, 18, reinterpret_cast<intptr_t>(&near), 0), 1);
  EXPECT_EQ(ViewServiceFunc(asking, 18, reinterpret_cast<intptr_t>(&far), 0), 0);
  // Move the repeller to page 0 of three, the asker to page 1.
  SListRemove(asking);
  ASSERT_EQ(Host(kHostPlace, reinterpret_cast<intptr_t>(asking), 1), 0);
  EXPECT_EQ(ViewServiceFunc(asking, 18, 0, 1), 0);  // this page or later
  // The scope 2 starts a page earlier than scope 1, which is enough to reach the repeller on page
  // 0 from page 1.
  EXPECT_EQ(ViewServiceFunc(asking, 18, 0, 2), 1);  // from one page earlier
  SListRemove(asking);
  ASSERT_EQ(Host(kHostPlace, reinterpret_cast<intptr_t>(asking), 0), 0);
  EXPECT_EQ(ViewServiceFunc(asking, 18, 0, 2), 1);  // page 0 starts on itself
  asking->page = kMasterRight;
  EXPECT_EQ(ViewServiceFunc(asking, 18, 0, 1), 0);  // master objects look at nothing
  // Back to the page whose list still holds the object, so that field and list agree when the
  // world is freed.
  asking->page = 0;
  (void)r;
}

}  // namespace
}  // namespace scrivane
