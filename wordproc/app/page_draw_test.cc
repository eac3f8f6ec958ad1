/*
 * Checks page drawing from both ends: what redraw requests leave in the record's queue, and which
 * pixels, palette calls and clip bounds come out when the window paints. A registered test type,
 * whose message function fills its bounds, puts one box on a page, so that page contents can be
 * told from blank white. Tests that need boxes build a world before setting up the pages; then
 * they scroll, paint and read the window back pixel by pixel. Expected numbers rest on 72000 units
 * an inch, which makes 750 units a pixel at 96 ppi.
 */
#include "wordproc/app/page_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/registry.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/system_values.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/testing/page_view_fixture.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/page_objects.h"

namespace scrivane::testing {
namespace {

constexpr uint32_t kPaintedBox = KROFourCC("PVBX");
const gdi::Colour kWorkspace = gdi::GetSysColour(gdi::SystemColour::kAppWorkspace);

std::vector<int32_t> g_draw_now_modes;

// A drawing type that fills its bounds in a colour of its page.
int32_t BoxMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  // The fill differs by page, 0x204080 on page 0 and 0x5050A0 on page 1, so a box drawn on the
  // wrong page shows. The diagonal makes the image change from row to row; a band copied to the
  // wrong height would go unnoticed in a plain fill.
  if (message == KROMsgDraw && value == kDrawFull) {
    auto* record = static_cast<KRODrawRecord*>(pointer);
    GFillRect(record->g, &o->bounds, static_cast<int32_t>(0x00204080 + o->page * 0x301020));
    GSetPenColour(record->g, 0x000000FF);
    GDrawLine(record->g, o->bounds.left, o->bounds.top, o->bounds.right, o->bounds.bottom);
    return 0;
  }
  if (message == KROMsgDraw && value == kDrawMarks) {  // a handle at the marks' top left
    auto* record = static_cast<KRODrawRecord*>(pointer);
    GRect mark{};
    ObjectMarkRect(o, nullptr, &mark, nullptr);
    const GRect handle{mark.left, mark.top, mark.left + 3000, mark.top + 3000};
    GFillRect(record->g, &handle, 0);
    return 0;
  }
  if (message == 29 && pointer) {  // drawn at once: a bar at the box's top left
    auto* g = static_cast<GInfo*>(pointer);
    g_draw_now_modes.push_back(g->draw_mode);
    const GRect bar{o->bounds.left, o->bounds.top, o->bounds.left + 7200, o->bounds.top + 7200};
    GFillRect(g, &bar, 0);
    return 0;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

// Subject and argument are left out, so requests that differ in these compare equal; the case
// about arguments relies on the number of entries instead.
struct Queued {
  int32_t page;
  GRect rect;
  int32_t flags;
  friend bool operator==(const Queued& a, const Queued& b) {
    return a.page == b.page && a.flags == b.flags && std::memcmp(&a.rect, &b.rect, sizeof(GRect)) == 0;
  }
};

std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << "{page " << q.page << " " << q.rect.left << "," << q.rect.top << "," << q.rect.right << ","
             << q.rect.bottom << " flags " << q.flags << "}";
}

class PageDrawTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    static const uint32_t kSlots[] = {kAttrMeasure,   kGroupPosition, kAttrMeasure,
                                      kGroupPosition, kAttrMeasure,   kGroupPosition,
                                      kAttrMeasure,   kGroupPosition, 0};
    ASSERT_EQ(
        KRORegister(KRORegObject, TagData{kPaintedBox}, KRORegName, reinterpret_cast<TagData>("Painted"),
                    KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegMsgFunc,
                    reinterpret_cast<TagData>(&BoxMsg), KRORegDataSize, TagData{0}, KRORegTypeValue,
                    TagData{0x02020202}, TagEnd),
        0);
  }
  void TearDown() override {
    // Boxes go first, while their type is registered and their page lists exist: deselected,
    // unlinked, then deleted. The world they name as owner is freed after them, and the type is
    // unregistered once no box is left.
    for (Object* o : boxes_) {
      ObjectSetSelected(o, kSelectNone);
      SListRemove(o);
      ObjectDelete(&o);
    }
    DocRecordListsFree(record);
    DocWorldFree(&record->world);
    KROUnregister(KRORegObject, TagData{kPaintedBox}, TagEnd);
    PageViewTest::TearDown();
  }

  std::vector<Queued> Queue() const {
    std::vector<Queued> out;
    for (SListNode* n = SListFirst(&record->redraw_queue); n; n = SListNext(n)) {
      auto* r = reinterpret_cast<RedrawRequest*>(n);
      out.push_back({r->page, r->rect, r->flags});
    }
    return out;
  }

  // A world of `count` pages with a painted box on each.
  void World(int count) {
    MakeWorld(Setup(1, 0));
    for (int i = 1; i < count; ++i) ASSERT_EQ(DocAppendPage(record->world, 0, 0), 0);
    record->page_count = static_cast<uint16_t>(DocPageCount(record->world));
    for (int i = 0; i < count; ++i) {
      Object* o = nullptr;
      ASSERT_EQ(ObjectNew(&o, kPaintedBox, 1), 0);
      o->owner = o->document = record->world;
      o->page = static_cast<uint16_t>(i);
      // Left and bottom edges move with the page: 72000 and 300000 on page 0, 79200 and 336000 on
      // page 1. A page painted with another's box gives a different picture.
      o->bounds = GRect{72000 + i * 7200, 100000, 400000, 300000 + i * 36000};
      SListAddAfter(o, &record->world->pages[i]->objects);
      boxes_.push_back(o);
    }
  }

  std::vector<gdi::Colour> Pixels() const {
    std::vector<gdi::Colour> out;
    for (int y = 0; y < layout.client_height; ++y)
      for (int x = 0; x < layout.client_width; ++x) out.push_back(At(x, y));
    return out;
  }

  std::vector<Object*> boxes_;
};

// Queues two or three requests per case and compares the whole queue, order included. Edges are
// inclusive, so a strip starting at 3001 continues one ending at 3000, while one starting at 3002
// leaves unit 3001 uncovered and stays apart. Containment may cross urgency: an urgent request
// that covers a plain one replaces it, though adjacent strips of unequal urgency remain two.
TEST_F(PageDrawTest, RedrawRequestsMergeByTheQueueRules) {
  Pages(3);
  const GRect a{1000, 1000, 5000, 3000};
  struct Op {
    GRect rect;
    int32_t flags, argument, from_view;
  };
  // The two lower-right cases differ in from_view: with 1 they become their bounding box,
  // 1000..8000 by 1000..6000, with 0 they stay two. The wider strip stays separate even with 1, as
  // it sticks out left and right of a rectangle that sticks out above and below it. In the last
  // case the first two merge into rows 1000..3000, which then hold the third's 1500..2500.
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<Queued> want;
  } cases[] = {
      {"same rectangle twice", {{a, 0, 0, 0}, {a, 0, 0, 0}}, {{0, a, 0}}},
      {"adjacent strips",
       {{a, 0, 0, 0}, {{1000, 3001, 5000, 4000}, 0, 0, 0}},
       {{0, {1000, 1000, 5000, 4000}, 0}}},
      {"strips a unit apart stay",
       {{a, 0, 0, 0}, {{1000, 3002, 5000, 4000}, 0, 0, 0}},
       {{0, a, 0}, {0, {1000, 3002, 5000, 4000}, 0}}},
      {"side by side",
       {{a, 0, 0, 0}, {{5001, 1000, 6000, 3000}, 0, 0, 0}},
       {{0, {1000, 1000, 6000, 3000}, 0}}},
      {"only equal urgency merges",
       {{a, 0, 0, 0}, {{1000, 3001, 5000, 4000}, kRedrawUrgent, 0, 0}},
       {{0, {1000, 3001, 5000, 4000}, kRedrawUrgent}, {0, a, 0}}},
      {"urgent swallows what it contains",
       {{a, 0, 0, 0}, {{0, 0, 9000, 9000}, kRedrawUrgent, 0, 0}},
       {{0, {0, 0, 9000, 9000}, kRedrawUrgent}}},
      {"lower right overlap, invalidation",
       {{a, 0, 0, 1}, {{3000, 2000, 8000, 6000}, 0, 0, 1}},
       {{0, {1000, 1000, 8000, 6000}, 0}}},
      {"lower right overlap, paint",
       {{a, 0, 0, 0}, {{3000, 2000, 8000, 6000}, 0, 0, 0}},
       {{0, a, 0}, {0, {3000, 2000, 8000, 6000}, 0}}},
      {"wider on both sides",
       {{a, 0, 0, 1}, {{500, 1500, 6000, 2500}, 0, 0, 1}},
       {{0, a, 0}, {0, {500, 1500, 6000, 2500}, 0}}},
      {"arguments never merge", {{a, 0, 7, 0}, {a, 0, 7, 0}}, {{0, a, 0}, {0, a, 0}}},
      {"a grown request takes what it now holds",
       {{{1000, 1000, 2000, 2000}, 0, 0, 0},
        {{1000, 2001, 2000, 3000}, 0, 0, 0},
        {{1000, 1500, 2000, 2500}, 0, 0, 0}},
       {{0, {1000, 1000, 2000, 3000}, 0}}},
  };
  for (const Case& c : cases) {
    for (const Op& op : c.ops) ViewQueueRedraw(record, 0, &op.rect, op.flags, 0, op.argument, op.from_view);
    EXPECT_EQ(Queue(), c.want) << c.name;
    // Empties the queue by hand between cases. Unlinking alone would leave the pool slot marked as
    // taken; clearing it by index suits pool requests, as heap ones carry kRedrawFromHeap instead.
    while (auto* r = reinterpret_cast<RedrawRequest*>(SListFirst(&record->redraw_queue))) {
      SListRemove(r);
      record->redraw_in_use[r->pool_index] = 0;
    }
  }
}

TEST_F(PageDrawTest, BandedRequestsAreCutIntoBandsAndMergedRequestsTakeTheFlags) {
  Pages(3);
  const GRect tall{0, 0, 1000, 50000};
  // A band is 24000 units high, so rows 0 to 50000 give 0..23999, 24000..47999 and a short last
  // band 48000..50000 that keeps the request's inclusive bottom.
  ViewQueueRedraw(record, 1, &tall, kRedrawBanded, 0, 0, 1);
  ASSERT_EQ(Queue().size(), 3u);  // bands of a third of an inch at 96 ppi
  EXPECT_EQ(Queue()[1].rect.top, 24000);
  EXPECT_EQ(Queue()[2].rect.bottom, 50000);
  const GRect wide{0, 0, 5000, 23999};  // contains the first band: unbanded, it clears the flags
  ViewQueueRedraw(record, 1, &wide, 0, 0, 0, 0);
  EXPECT_EQ(Queue()[0].flags, 0);
  EXPECT_EQ(Queue()[0].rect.right, 5000);
}

TEST_F(PageDrawTest, PoolRequestsThenHeapAndStaleRequestsAreDropped) {
  Pages(3);
  const long before = kro::MemLiveBlocks();
  // One request more than the pool holds. The rectangles span 10 units and start 1000 apart, so no
  // two touch or merge, and the extra one has to come from the heap.
  for (int i = 0; i <= kRedrawPoolSize; ++i) {
    const GRect r{i * 1000, i * 1000, i * 1000 + 10, i * 1000 + 10};
    ViewQueueRedraw(record, i % 3, &r, 0, 0, 0, 0);
  }
  EXPECT_EQ(kro::MemLiveBlocks(), before + 1);
  auto* last = reinterpret_cast<RedrawRequest*>(record->redraw_queue.tailpred);
  EXPECT_EQ(last->pool_index, kRedrawFromHeap);
  // A request that cannot be allocated is not queued.
  kro::MemFailAt(1);
  const GRect lost{900000, 900000, 900010, 900010};
  ViewQueueRedraw(record, 0, &lost, 0, 0, 0, 0);
  kro::MemFailAt(0);
  EXPECT_EQ(Queue().size(), static_cast<size_t>(kRedrawPoolSize + 1));
  // With one page left, the requests for pages 1 and 2 are stale. Dropping them must release them
  // as drawing does: the heap block goes back and the pool slots read 0 again.
  record->page_count = 1;  // pages 1 and 2 vanished
  ViewDrawPending(record, &layout, 0);
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
  EXPECT_EQ(kro::MemLiveBlocks(), before);
  for (int i = 0; i < kRedrawPoolSize; ++i) EXPECT_EQ(record->redraw_in_use[i], 0);
}

TEST_F(PageDrawTest, InvalidatingASpreadQueuesBothPagesAndInvalidatesTheWindow) {
  Pages(4, 2, true);
  const int32_t pw = record->page_width;
  const GRect across{pw - 7500, 75000, pw + 7500, 150000};
  ViewInvalidatePageRect(record, 0, &across, 0, 0);
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
  EXPECT_EQ(layout.offscreen_paint, 1);
  // In the window the facing pages stand half an inch apart, so the box runs from 793 - 10 to 793
  // + 48 + 10, the 10 being 7500 units. The added 1 turns inclusive edges into exclusive ones;
  // 75000 and 150000 units are pixels 100 and 200.
  const gdi::Rect box = window->invalid().Box();
  EXPECT_EQ(box, (gdi::Rect{793 - 10, 100, 793 + 48 + 10 + 1, 200 + 1}));
  // A suppressed view keeps its requests.
  window->Invalidate(nullptr);
  Paint();
  record->redraw_suppressed = 1;
  ViewInvalidatePageRect(record, 1, &across, 0, 0);
  // Rows 75000 to 150000 are 75001 units, just over three bands of 24000, hence a fourth.
  EXPECT_EQ(Queue().size(), 8u);  // four bands on each page
  record->redraw_suppressed = 0;
  ViewDrawPending(record, &layout, 1);
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
}

TEST_F(PageDrawTest, PaintingShowsFramesShadowsPagesAndWorkspace) {
  for (int zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    Zoom(zoom);
    Client(zoom == 100 ? 1800 : 3600, 1400);
    Pages(3, 2, true);
    // A scroll of -20 moves the first page 20 pixels right and down, which brings its frame and
    // some workspace around it into the window.
    layout.scroll_x = layout.scroll_y = -20;
    PaintAll();
    SavePng(std::to_string(zoom));
    const int w = layout.page_width, h = layout.page_height;
    const int s = layout.ppi_x / 6, sy = layout.ppi_y / 6;
    EXPECT_EQ(At(10, 10), kWorkspace);  // above the first row
    for (int index = 0; index < 3; ++index) {
      int32_t x = 0, y = 0;
      ViewPlacePage(index, &x, &y, nullptr, nullptr, &layout, record);
      SCOPED_TRACE(index);
      if (y + 2 * sy >= layout.client_height) continue;
      // The frame lies one pixel outside the page, at x - 1 and x + w. The shadow falls to the
      // lower right: beside the page it starts sy below the top edge, so one pixel higher is still
      // workspace, and under the page it starts s from the left edge.
      EXPECT_EQ(At(x - 1, y - 1), gdi::kBlack);
      EXPECT_EQ(At(x + w, y - 1), gdi::kBlack);
      EXPECT_EQ(At(x - 1, y + sy), gdi::kBlack);
      EXPECT_EQ(At(x + w, y + sy), gdi::kBlack);
      EXPECT_EQ(At(x + w + s - 1, y + sy), gdi::kBlack);  // shadow
      EXPECT_EQ(At(x + w + s, y + sy), kWorkspace);
      EXPECT_EQ(At(x + w + 2, y + sy - 1), kWorkspace);  // beside the page, above its shadow
      EXPECT_EQ(At(x, y), gdi::kWhite);
      EXPECT_EQ(At(x + w - 1, y + sy), gdi::kWhite);
      if (y + h + sy < layout.client_height) {
        EXPECT_EQ(At(x + w / 2, y + h), gdi::kBlack);
        EXPECT_EQ(At(x + w / 2, y + h + sy - 1), gdi::kBlack);
        EXPECT_EQ(At(x + w / 2, y + h + sy), kWorkspace);
        EXPECT_EQ(At(x + s - 1, y + h + 1), kWorkspace);
        EXPECT_EQ(At(x + w + s - 1, y + h + sy - 1), gdi::kBlack);
      }
    }
    // The slot of the missing fourth page is workspace.
    int32_t x = 0, y = 0;
    ViewPlaceSlot(3, &x, &y, nullptr, nullptr, &layout, record);
    if (y + 10 < layout.client_height) {
      EXPECT_EQ(At(x + 10, y + 10), kWorkspace);
    }
  }
}

TEST_F(PageDrawTest, BandedOffscreenDrawingGivesTheDirectImage) {
  World(3);
  Pages(3, 2, false);
  // Both pages whole, and the second cut by the window's edge, so that its
  // bands are narrower than the bitmap the first page's bands grew.
  for (int width : {1800, 1100}) {
    // With 96 pixels between the columns the second page starts at 20 + 793 + 96 = 909: whole in a
    // width of 1800, cut after 191 pixels in 1100.
    SCOPED_TRACE(width);
    Client(width, 1400);
    layout.scroll_x = layout.scroll_y = -20;
    PaintAll();
    const std::vector<gdi::Colour> direct = Pixels();
    // Guards the comparison below, since two images that both lack the box would be equal too.
    ASSERT_NE(At(20 + 96 + 5, 20 + 133 + 5), gdi::kWhite);  // the box is drawn
    SavePng("direct" + std::to_string(width));
    Client(width, 1400);
    layout.scroll_x = layout.scroll_y = -20;
    window->Invalidate(nullptr);
    layout.offscreen_paint = 1;
    Paint();
    EXPECT_EQ(record->offscreen_exists, 1);
    EXPECT_EQ(Pixels(), direct);
    SavePng("banded" + std::to_string(width));
    // An invalidation repaints through the bitmap to the same image.
    ViewInvalidatePageRect(record, 1, &boxes_[1]->bounds, 0, 0);
    Paint();
    EXPECT_EQ(Pixels(), direct);
  }
}

TEST_F(PageDrawTest, OneLiveBracketAtATimeAndOnlyOnVisiblePages) {
  Pages(3);
  GInfo* g = nullptr;
  ASSERT_EQ(ViewBeginDraw(&g, record, 0, 0, 0), 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->offset_x, 0);
  EXPECT_EQ(g->clip_right, layout.page_width - 1);  // clipped to the page
  EXPECT_EQ(g->draw_mode, kGDrawModeCopy);
  GInfo* second = nullptr;
  // The refused call leaves the first bracket open, so g is still the one to close.
  EXPECT_EQ(ViewBeginDraw(&second, record, 0, -1, 0), 1);
  EXPECT_EQ(second, nullptr);
  ViewEndDraw(&g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(ViewBeginDraw(&g, record, 2, 0, 0), 1);   // below the window
  EXPECT_EQ(ViewBeginDraw(&g, record, 5, -1, 0), 1);  // no such page
  ASSERT_EQ(ViewBeginDraw(&g, record, kDrawWholeWindow, -1, 0), 0);
  EXPECT_EQ(g->clip_bottom, layout.visible_bottom);
  ViewEndDraw(&g);
}

TEST_F(PageDrawTest, PaletteDisplaysSelectTheDocumentPaletteAndPutTheOldOneBack) {
  auto palette = gdi::Palette::Create(std::vector<gdi::Colour>(256, gdi::kWhite));
  record->palette = palette.get();
  Pages(2);
  window->set_logging(true);
  GInfo* g = nullptr;
  ASSERT_EQ(ViewBeginDraw(&g, record, 0, 0, 0), 0);
  EXPECT_EQ(g->dc->GetPalette(), nullptr);  // no palette device
  ViewEndDraw(&g);
  gdi::SetPaletteDeviceForTesting(true);
  ASSERT_EQ(ViewBeginDraw(&g, record, 0, 0, 0), 0);
  EXPECT_EQ(g->dc->GetPalette(), palette.get());
  ViewEndDraw(&g);
  std::vector<std::string> ops;
  // Logging was on before the first bracket, so the list also shows that a display without a
  // palette gets no palette call. The 256 matches the size of the document's palette; the select
  // with 0 puts back the earlier state, in which none was selected.
  for (const gdi::DcCall& call : window->calls())
    if (call.op.find("Palette") != std::string::npos)
      ops.push_back(call.op + (call.args.empty() ? "" : std::to_string(call.args[0])));
  EXPECT_EQ(ops, (std::vector<std::string>{"SelectPalette256", "RealizePalette", "SelectPalette0"}));
  // Off-screen drawing selects it into the bitmap's context.
  window->Invalidate(nullptr);
  layout.offscreen_paint = 1;
  Paint();
  ASSERT_NE(record->offscreen_dc, nullptr);
  EXPECT_EQ(record->offscreen_dc->GetPalette(), palette.get());
  // The switch is global and would carry into later tests; the record's bare pointer must go
  // before the local palette does.
  gdi::SetPaletteDeviceForTesting(false);
  record->palette = nullptr;
}

TEST_F(PageDrawTest, SelectionMarksToggleOnScreenAndRepaintWithThePage) {
  World(2);
  Pages(2);
  layout.scroll_x = layout.scroll_y = -20;
  PaintAll();
  // The marks reach 2 pixels beyond the box, whose corner lies at (96, 133).
  const int x = 20 + 94, y = 20 + 131;
  ASSERT_EQ(At(x + 1, y + 1), gdi::kWhite);
  ASSERT_EQ(ObjectSelect(boxes_[0], kSelectOn, nullptr), 0);
  EXPECT_EQ(At(x + 1, y + 1), gdi::kBlack);  // drawn at once, inverting
  ObjectInvalidate(boxes_[0], 1);
  Paint();
  EXPECT_EQ(At(x + 1, y + 1), gdi::kBlack);  // the repaint draws them too
  // Deselecting inverts once more. That erases the marks because the repaint drew them again; had
  // it left them out, this step would paint them instead, so both ways of drawing must agree.
  ASSERT_EQ(ObjectSelect(boxes_[0], kSelectNone, nullptr), 0);
  EXPECT_EQ(At(x + 1, y + 1), gdi::kWhite);
  EXPECT_EQ(record->immediate_busy, 0);
}

TEST_F(PageDrawTest, FarRectanglesAreClippedAndNothingCrashes) {
  World(2);
  Pages(2);
  // The edges fit int32_t, but the width of 4000000000 does not, so clipping has to come before
  // such differences are taken.
  const GRect far{-2000000000, -2000000000, 2000000000, 2000000000};
  ViewInvalidatePageRect(record, 0, &far, 1, 0);
  ViewInvalidatePageRect(record, 9, &far, 0, 0);
  Paint();
  EXPECT_TRUE(SListIsEmpty(&record->redraw_queue));
  EXPECT_EQ(At(5, 5), gdi::kWhite);
}

// Drawing at once (the caret) inverts on the live window, so that drawing
// twice leaves the page as it was, and closes its bracket.
TEST_F(PageDrawTest, DrawingAtOnceInvertsOnTheWindow) {
  World(1);
  Pages(1);
  layout.scroll_x = layout.scroll_y = -20;
  PaintAll();
  const std::vector<gdi::Colour> before = Pixels();
  g_draw_now_modes.clear();
  GRect rect = boxes_[0]->bounds;
  EXPECT_EQ(ViewServiceFunc(boxes_[0], 13, reinterpret_cast<intptr_t>(&rect), 0), 0);
  EXPECT_EQ(g_draw_now_modes, std::vector<int32_t>{10});
  EXPECT_NE(Pixels(), before);
  EXPECT_EQ(ViewServiceFunc(boxes_[0], 13, reinterpret_cast<intptr_t>(&rect), 0), 0);
  EXPECT_EQ(Pixels(), before);
  GInfo* g = nullptr;
  ASSERT_EQ(ViewBeginDraw(&g, record, 0, 0, 0), 0) << "the bracket was closed";
  // The same handle is lent again, so the inverting mode must not carry over into the next
  // bracket.
  EXPECT_EQ(g->draw_mode, kGDrawModeCopy);
  ViewEndDraw(&g);
}

}  // namespace
}  // namespace scrivane::testing
