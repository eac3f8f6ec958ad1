/*
 * Exercises the document world through its public calls: building it from several page setups,
 * appending and trimming pages, changing the setup, finding frames, and running out of memory on
 * the way. Most tests get their world from the fixture's MakeWorld, then compare the world's page
 * array with the page count kept in the record, since the two must move together. Many checks lean
 * on the order of a page's list, so front() of its frames is a footer and back() is the body of
 * the last cell. Where a test needs a second world, it frees the record's world first. The last
 * two tests make one chosen allocation fail and check that nothing leaks or changes.
 */
#include "wordproc/app/doc_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "platform/win/prompts.h"
#include "wordproc/app/testing/world_fixture.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/text_frame.h"

namespace scrivane::testing {
namespace {

namespace script = kro::win::prompt_script;

// The sheet of one cell, 8.27 by 11.713 inches at kInch units to the inch; a setup with two cells
// across is 2 * kWidth wide.
constexpr int32_t kWidth = 595440;
constexpr int32_t kHeight = 843336;
constexpr int32_t kInch = 72000;

// What the geometry tests compare per frame: its role slot and its position in sheet coordinates.
struct FrameShape {
  int32_t role;
  GRect rect;
};

// Keeps the order of the page's list, so an index in the result also tests whether footers,
// headers and bodies lie in the right sequence.
std::vector<FrameShape> Shapes(DocPage* page) {
  std::vector<FrameShape> out;
  for (Object* f : WorldTest::Frames(page)) {
    GRect r;
    ObjectGetPosition(f, &r);
    out.push_back({WorldTest::Slot(f, kFrameRole), r});
  }
  return out;
}

using DocWorldTest = WorldTest;

TEST_F(DocWorldTest, AOneSidedDocumentHasOnePageAndOnlyARightMaster) {
  DocWorld* world = MakeWorld(Setup());
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->owner, record);
  EXPECT_EQ(DocPageCount(world), 1);
  // DocPageCount leaves the end marker out, so a one-page world has two array entries and the
  // second is null.
  EXPECT_EQ(world->pages[1], nullptr) << "the array ends with a null entry";
  EXPECT_NE(world->right_master, nullptr);
  EXPECT_EQ(world->left_master, nullptr);
  EXPECT_EQ(record->page_count, 1);
  EXPECT_EQ(world->cells_per_page, 1);
  EXPECT_EQ(world->one, 1);
  EXPECT_NE(world->palette, nullptr);
  // Page 0's body frame took the selection and is the text object.
  Object* body = DocFindFrame(world, kRoleBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->page, 0);
  EXPECT_EQ(world->active, body);
  EXPECT_EQ(DocGetTextObject(world), body);
  // Its story lays text out over the frame's size, not the size a frame
  // has before it is placed.
  const TextStory* story = FrameStory(body);
  ASSERT_NE(story, nullptr);
  EXPECT_EQ(story->width, Slot(body, kSlotWidth));
  EXPECT_EQ(story->height, Slot(body, kSlotHeight));
}

TEST_F(DocWorldTest, TheCoreReachesTheDocumentsFontsThroughTheWorld) {
  DocWorld* world = MakeWorld(Setup());
  // Taken as a baseline because a new world already holds uses of the default font; the checks
  // below count from here rather than from zero.
  const int32_t in_use = record->default_font->use_count;  // the stories' text holds uses too
  GFont* font = nullptr;
  // With no spec the call answers the record's default font and adds one use, instead of making a
  // font.
  ASSERT_EQ(GFontNew(&font, nullptr, world), 0);
  EXPECT_EQ(font, record->default_font);
  EXPECT_EQ(font->use_count, in_use + 1);
  // Gives back the use just taken. The default font stays in the record's list, which is why the
  // list has two entries once Courier New joins it.
  GFontDelete(&font);
  GFontSpec spec{};
  std::strcpy(spec.face, "Courier New");
  spec.size = 10000;
  ASSERT_EQ(GFontNew(&font, &spec, world), 0);
  EXPECT_EQ(GFontGetID(font), 2);
  EXPECT_EQ(SListLength(&record->fonts), 2);
  GFontDelete(&font);
  EXPECT_EQ(SListLength(&record->fonts), 1) << "a font made on demand goes with its last user";
}

// Both flags together make page 0 a right page and page 1 a left one; without kPageFirstRight the
// sides swap, which the second half checks.
TEST_F(DocWorldTest, FacingPagesStartOnTheRightMaster) {
  DocWorld* world = MakeWorld(Setup(1, kPageFirstRight | kPageFacing));
  ASSERT_NE(world->left_master, nullptr);
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  EXPECT_EQ(DocPageCount(world), 2);
  EXPECT_EQ(record->page_count, 2);
  EXPECT_EQ(DocMasterSideForPage(world, 0), 0);
  EXPECT_EQ(DocMasterSideForPage(world, 1), 1);
  // A page's frames share their attributes with their master's.
  Object* page0 = Frames(world->pages[0]).back();
  Object* page1 = Frames(world->pages[1]).back();
  // Sharing is tested by the identity of the attribute behind slot 0, not by equal values, so a
  // frame with its own equal copy would fail.
  EXPECT_EQ(KROAttrFromValue(page0->slots[0]),
            KROAttrFromValue(Frames(world->right_master).back()->slots[0]));
  EXPECT_EQ(KROAttrFromValue(page1->slots[0]), KROAttrFromValue(Frames(world->left_master).back()->slots[0]));
  // The story flows from page 0 into page 1.
  Object* next = nullptr;
  page0->def->msgfunc(page0, KROMsgLinked, &next, 0);
  EXPECT_EQ(next, page1);
  // Right and left pages copy different masters, yet their bodies must share a single story, or
  // text could not flow from one side to the other.
  EXPECT_EQ(Story(page0), Story(page1));
  EXPECT_EQ(Story(page0), Story(Frames(world->left_master).back()));
  // With the first page on the left, page 0 takes the left master.
  DocWorldFree(&record->world);
  world = MakeWorld(Setup(1, kPageFacing));
  EXPECT_EQ(DocMasterSideForPage(world, 0), 1);
  EXPECT_EQ(KROAttrFromValue(Frames(world->pages[0]).back()->slots[0]),
            KROAttrFromValue(Frames(world->left_master).back()->slots[0]));
}

TEST_F(DocWorldTest, MasterFramesLieFootersHeadersBodiesWithTheirGeometry) {
  // The body covers the whole cell from 0 and its inch of margin sits in a slot. The header runs
  // from 36000 to 72000, and the footer from 843336 - 72000 = 771336 to 843336 - 36000 = 807336,
  // so both lie within the body's margins.
  const int32_t body_top = 0, header_top = 36000, footer_top = kHeight - kInch;
  struct Case {
    const char* what;
    int32_t across;
    std::vector<FrameShape> shapes;
  } cases[] = {
      {"one cell",
       1,
       {{2, {0, footer_top, kWidth, kHeight - 36000}},
        {1, {0, header_top, kWidth, kInch}},
        {0, {0, body_top, kWidth, kHeight}}}},
      {"two cells, the left cell first",
       2,
       {{2, {0, footer_top, kWidth, kHeight - 36000}},
        {2, {kWidth, footer_top, 2 * kWidth, kHeight - 36000}},
        {1, {0, header_top, kWidth, kInch}},
        {1, {kWidth, header_top, 2 * kWidth, kInch}},
        {0, {0, body_top, kWidth, kHeight}},
        {0, {kWidth, body_top, 2 * kWidth, kHeight}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocWorld* world = MakeWorld(Setup(c.across));
    std::vector<FrameShape> shapes = Shapes(world->right_master);
    ASSERT_EQ(shapes.size(), c.shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
      EXPECT_EQ(shapes[i].role, c.shapes[i].role) << i;
      EXPECT_TRUE(GRectEqual(&shapes[i].rect, &c.shapes[i].rect))
          << i << ": " << shapes[i].rect.left << "," << shapes[i].rect.top << "," << shapes[i].rect.right
          << "," << shapes[i].rect.bottom;
    }
    // With two cells this is the right cell's body, the last in the list. The margin is expected
    // on bodies only: the footer at the front has a top margin of 0.
    Object* body = Frames(world->right_master).back();
    EXPECT_EQ(Slot(body, kFrameTopMargin), kInch);
    EXPECT_EQ(Slot(body, kFrameColumns), 1);
    EXPECT_EQ(Slot(Frames(world->right_master).front(), kFrameTopMargin), 0);
    for (Object* f : Frames(world->right_master)) EXPECT_EQ(f->flags & kObjectMasterCopy, kObjectMasterCopy);
    // Every body frame of the document shares the one story.
    ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
    Attribute* story = Story(body);
    // Page 1 exists only because of the append above, so this covers both a page built with the
    // world and one added later.
    for (DocPage* page : {world->right_master, world->pages[0], world->pages[1]}) {
      for (Object* f : Frames(page))
        if (Slot(f, kFrameRole) == kRoleBody) {
          EXPECT_EQ(Story(f), story);
        }
    }
    // The record holds one world at a time, so this one goes before the next case makes its own.
    DocWorldFree(&record->world);
  }
}

TEST_F(DocWorldTest, CellsDivideTheSheet) {
  DocWorld* world = MakeWorld(Setup(2));
  struct Point {
    int32_t x, y, cell;
  } two_by_one[] = {{-5, 100, 0}, {kWidth - 1, 100, 0}, {kWidth + 1, 100, 1}, {3 * kWidth, 100, 1}};
  for (const Point& p : two_by_one) EXPECT_EQ(DocCellFromPoint(world, p.x, p.y), p.cell) << p.x;
  GRect r;
  DocGetCellRect(world, &r, 1);
  const GRect right{kWidth, 0, 2 * kWidth, kHeight};
  EXPECT_TRUE(GRectEqual(&r, &right));
  // A 2 x 2 label sheet.
  world->setup.down = 2;
  // Cells count along a row first and then down, so the lower left is 2 and the lower right 3.
  // Changing the setup in place is enough here, as the cell functions work from its current
  // values.
  Point two_by_two[] = {
      {10, kHeight - 10, 2}, {kWidth + 10, kHeight - 10, 3}, {kWidth + 10, 10, 1}, {10, 10, 0}};
  for (const Point& p : two_by_two) EXPECT_EQ(DocCellFromPoint(world, p.x, p.y), p.cell) << p.x << "," << p.y;
  DocGetCellRect(world, &r, 2);
  // Cell height is the sheet's height divided by the rows, 843336 / 2 = 421668, so the second row
  // runs from 421668 to 843336.
  const GRect lower_left{0, kHeight / 2, kWidth, 2 * (kHeight / 2)};
  EXPECT_TRUE(GRectEqual(&r, &lower_left));
  world->setup.down = 1;
  DocSetOnePageAcross(world, 1);
  EXPECT_TRUE(world->setup.flags & kPageOneAcross);
  // The flag is still set from the call above. With a single cell per page, asking for it again
  // must clear it, even though the argument is 1.
  world->cells_per_page = 1;
  DocSetOnePageAcross(world, 1);
  EXPECT_FALSE(world->setup.flags & kPageOneAcross);
}

TEST_F(DocWorldTest, AnObjectLeftOffThePageIsPushedBack) {
  DocWorld* world = MakeWorld(Setup());
  // Lies at the left edge. A shift of 108000 would put it between -108000 and -72000, wholly off
  // the page, so it has to be pushed back until its right edge is at 7200.
  Object* off = NewDrawing(0, 0, 0, 36000, 36000);
  Object* on = NewDrawing(0, 300000, 300000, 36000, 36000);
  // Copied from the current setup so that only the offsets differ. The cell layout stays the same,
  // so the objects survive and the pointers to them remain usable after the change.
  PageSetup moved = world->setup;
  moved.offset_left = 108000;  // everything moves 1.5 inches left
  moved.offset_top = 0;
  ASSERT_EQ(DocApplyPageSetup(world, &moved), 0);
  GRect r;
  ObjectGetPosition(off, &r);
  EXPECT_EQ(r.right, kPushBack) << "its right edge lies 0.1 inch inside the page";
  EXPECT_EQ(r.top, 0);
  ObjectGetPosition(on, &r);
  EXPECT_EQ(r.left, 300000 - 108000);
  EXPECT_EQ(world->setup.offset_left, 108000);
  // A locked position moves too and stays locked.
  ObjectLockAttributes(on, 0, 3, 1);
  moved.offset_left = 0;
  ASSERT_EQ(DocApplyPageSetup(world, &moved), 0);
  ObjectGetPosition(on, &r);
  EXPECT_EQ(r.left, 300000);
  EXPECT_TRUE(ObjectIsLocked(on));
}

// Trimming works from the end: of pages 0 to 3, page 3 is empty and goes, and page 2 stops it with
// the answer 1 because of the drawing. Page 1 stays too, though it is empty, as only trailing
// pages are removed.
TEST_F(DocWorldTest, TrimmingKeepsATrailingPageWithAnObjectOfItsOwn) {
  DocWorld* world = MakeWorld(Setup());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(record->page_count, 4);
  NewDrawing(2, 1000, 1000, 1000, 1000);
  EXPECT_EQ(DocTrimPages(world, 0), 1);
  EXPECT_EQ(DocPageCount(world), 3);
  EXPECT_EQ(world->pages[3], nullptr);
  EXPECT_EQ(record->page_count, 3);
  // The chain now ends on page 2.
  Object* last = Frames(world->pages[2]).back();
  // Starts as a non-null pointer so that the null found below can only have been written by the
  // message.
  Object* next = last;
  last->def->msgfunc(last, KROMsgLinked, &next, 0);
  EXPECT_EQ(next, nullptr);
  // Deletes the drawing that held page 2, after which trimming can go down to page 0 and answers
  // 0.
  DocHasPageObjects(world, 1);
  EXPECT_EQ(DocTrimPages(world, 0), 0);
  EXPECT_EQ(DocPageCount(world), 1);
}

TEST_F(DocWorldTest, ChangingTheCellLayoutAsksAndRebuilds) {
  DocWorld* world = MakeWorld(Setup());
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  PageSetup two = Setup(2);
  EXPECT_EQ(DocConfirmLayoutChange(world, &two), 1) << "nothing would be lost";
  EXPECT_EQ(host->requests, 0);
  Object* mine = NewDrawing(1, 1000, 1000, 1000, 1000);
  ASSERT_NE(mine, nullptr);
  // The answer must be queued before the call that shows the question. No leaves the change
  // refused with 0, while Yes lets it go ahead with 1.
  script::Push(IDNO);
  EXPECT_EQ(DocConfirmLayoutChange(world, &two), 0);
  script::Push(IDYES);
  EXPECT_EQ(DocConfirmLayoutChange(world, &two), 1);
  ASSERT_EQ(script::Shown().size(), 2u);
  EXPECT_EQ(script::Shown()[0].text,
            "All objects will be lost if\nthe page layout is changed.\nDo you wish to continue?");
  EXPECT_EQ(script::Shown()[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
  // Changing a margin leaves the cells alone, so the answer is 1 without a question, although page
  // 1 still holds the drawing.
  PageSetup same = world->setup;
  same.margin_left = 36000;
  EXPECT_EQ(DocConfirmLayoutChange(world, &same), 1);

  // A new cell layout rebuilds the masters and pages, so the two pages become one and the drawing
  // is deleted; its pointer must not be used from here on.
  ASSERT_EQ(DocApplyPageSetup(world, &two), 0);
  EXPECT_EQ(DocPageCount(world), 1);
  EXPECT_EQ(record->page_count, 1);
  EXPECT_EQ(world->cells_per_page, 2);
  EXPECT_EQ(DocHasPageObjects(world, 0), 0) << "the user's objects went";
  std::vector<FrameShape> shapes = Shapes(world->right_master);
  ASSERT_EQ(shapes.size(), 6u);
  const int32_t roles[] = {2, 2, 1, 1, 0, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(shapes[i].role, roles[i]) << i;
  EXPECT_EQ(shapes[4].rect.left, 0);
  EXPECT_EQ(shapes[5].rect.left, kWidth);
  EXPECT_EQ(Story(Frames(world->right_master)[4]), Story(Frames(world->right_master)[5]));
  // Page 0 is rebuilt from the new master and so repeats all six of its frames, three for each
  // cell.
  EXPECT_EQ(Frames(world->pages[0]).size(), 6u);
  // And back to one cell.
  PageSetup one = Setup();
  ASSERT_EQ(DocApplyPageSetup(world, &one), 0);
  shapes = Shapes(world->right_master);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[2].rect.right, kWidth);
  EXPECT_EQ(world->cells_per_page, 1);
  // To facing pages: a left master joins the story.
  PageSetup facing = Setup(1, kPageFirstRight | kPageFacing);
  ASSERT_EQ(DocApplyPageSetup(world, &facing), 0);
  ASSERT_NE(world->left_master, nullptr);
  EXPECT_EQ(Story(Frames(world->left_master).back()), Story(Frames(world->right_master).back()));
}

TEST_F(DocWorldTest, TheTextObjectIsTheActiveTextFrameOnly) {
  DocWorld* world = MakeWorld(Setup());
  Object* drawing = NewDrawing(0, 1000, 1000, 1000, 1000);
  Object* body = world->active;
  // The body took the selection when page 0 was built, so it is deselected before the drawing is
  // made the active object.
  ObjectSetSelected(body, kSelectNone);
  ObjectSetSelected(drawing, kSelectActive);
  EXPECT_EQ(world->active, drawing);
  EXPECT_EQ(DocGetTextObject(world), nullptr);
  // The walk over text frames skips drawings and master copies: the page's
  // own frames are copies of the master's, so none is yielded.
  Object* walk = nullptr;
  EXPECT_EQ(DocNextTextObject(world, &walk, 0), 1);
  EXPECT_EQ(walk, nullptr);
}

TEST_F(DocWorldTest, FindFrameBySelector) {
  DocWorld* world = MakeWorld(Setup(1, kPageFirstRight | kPageFacing));
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  // A selector is the role in bits 0-1 plus the two flags: the left master's footer, for example,
  // is 4 + 8 + 2 = 14.
  struct Case {
    int32_t selector;
    DocPage* page;
    int32_t role;
  } cases[] = {
      {kRoleBody, world->pages[0], kRoleBody},
      {kRoleHeader, world->pages[0], kRoleHeader},
      {kRoleHeader | kFindLeft, world->pages[1], kRoleHeader},  // page 0 is a right page
      {kFindMaster | kRoleFooter, world->right_master, kRoleFooter},
      {kFindMaster | kFindLeft | kRoleFooter, world->left_master, kRoleFooter},
  };
  for (const Case& c : cases) {
    Object* f = DocFindFrame(world, c.selector);
    ASSERT_NE(f, nullptr) << c.selector;
    EXPECT_EQ(Slot(f, kFrameRole), c.role) << c.selector;
    // The role alone cannot tell the pages apart, since each has a frame for it, so the frame
    // found is also looked up by pointer in the expected page.
    bool on_page = false;
    for (Object* o : Frames(c.page)) on_page |= o == f;
    EXPECT_TRUE(on_page) << c.selector;
  }
}

TEST_F(DocWorldTest, LeftPageHeadersAndFootersAreKnownByTheirStory) {
  DocWorld* world = MakeWorld(Setup(1, kPageFirstRight | kPageFacing));
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  for (int32_t role : {kRoleHeader, kRoleFooter}) {
    EXPECT_EQ(DocLeftPageFrame(DocFindFrame(world, role)), 0) << "page 0 is a right page";
    EXPECT_EQ(DocLeftPageFrame(DocFindFrame(world, role | kFindLeft)), 1) << "page 1 is a left page";
    EXPECT_EQ(DocLeftPageFrame(DocFindFrame(world, kFindMaster | kFindLeft | role)), 1);
  }
  EXPECT_EQ(DocLeftPageFrame(DocFindFrame(world, kRoleBody)), 0) << "only headers and footers";
  // One-sided: no page is a left page.
  DocWorldFree(&record->world);
  world = MakeWorld(Setup(1, 0));
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  EXPECT_EQ(DocLeftPageFrame(DocFindFrame(world, kRoleHeader)), 0);
  // The front of the list is the footer, so with the header above this covers both roles in a
  // one-sided document.
  EXPECT_EQ(DocLeftPageFrame(world->pages[1] ? Frames(world->pages[1]).front() : nullptr), 0);
}

TEST_F(DocWorldTest, AFailedWorldLeavesNothingAllocated) {
  const PageSetup setups[] = {Setup(), Setup(2), Setup(1, kPageFirstRight | kPageFacing)};
  for (const PageSetup& setup : setups) {
    const long before = kro::MemAllocations();
    DocWorld* world = nullptr;
    ASSERT_EQ(DocWorldNew(&world, &setup, record), 0);
    // The allocations a successful build makes, read before the world is freed; this bounds the
    // loop so that each of them fails once.
    const long needed = kro::MemAllocations() - before;
    DocWorldFree(&world);
    record->page_count = 0;
    // Measured with no world alive, so each round below must come back to exactly this number of
    // blocks, whether the build failed or not.
    const long live = kro::MemLiveBlocks();
    for (long n = 1; n <= needed; ++n) {
      kro::MemFailAt(n);
      int32_t err = DocWorldNew(&world, &setup, record);
      // Disarms the failure at once, so that the cleanup and the checks run with a working
      // allocator.
      kro::MemFailAt(0);
      if (err == 0) {
        DocWorldFree(&world);
      } else {
        // 2, or 1 where the host could not give the variables' block.
        EXPECT_TRUE(err == kErrOutOfMemory || err == 1) << n << ": " << err;
        EXPECT_EQ(world, nullptr) << n;
        EXPECT_EQ(record->page_count, 0) << n;
      }
      // The count is cleared by hand after each round, because the check above for a failed build
      // expects it to start from 0.
      record->page_count = 0;
      EXPECT_EQ(kro::MemLiveBlocks(), live) << n;
    }
  }
}

TEST_F(DocWorldTest, AFailedPageLeavesThePagesAsTheyWere) {
  DocWorld* world = MakeWorld(Setup());
  const long live = kro::MemLiveBlocks();
  // Has no upper bound: n grows until it passes the last allocation an append makes, and the
  // append then succeeds. Each failed try must leave one page and the same live blocks, so the
  // next starts from the same state.
  for (long n = 1;; ++n) {
    kro::MemFailAt(n);
    int32_t err = DocAppendPage(world, 1, 0);
    kro::MemFailAt(0);
    if (err == 0) break;
    EXPECT_EQ(DocPageCount(world), 1) << n;
    EXPECT_EQ(record->page_count, 1) << n;
    EXPECT_EQ(kro::MemLiveBlocks(), live) << n;
  }
  EXPECT_EQ(DocPageCount(world), 2);
}

}  // namespace
}  // namespace scrivane::testing
