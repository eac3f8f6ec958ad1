#include "wordproc/app/commands/ruler_mouse.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/slist.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/page_view_fixture.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

namespace scrivane::testing {
namespace {

class RulerMouseTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    Start(1200);
  }
  // A world whose first body frame is the ruler's source, in a window of
  // `width` pixels with both rulers.
  void Start(int width) {
    if (!record->world) {
      ASSERT_NE(MakeWorld(Setup(1, 0)), nullptr);
      ASSERT_EQ(StyleListInit(record), 0);
      frame = NewFrame();
      ASSERT_NE(frame, nullptr);
      story = FrameStory(frame);
      ASSERT_NE(story, nullptr);
      ASSERT_EQ(StoryBuild(story, frame, Paras({"A paragraph the ruler shows"})), 0);
    }
    record->page_count = static_cast<uint16_t>(DocPageCount(record->world));
    Client(width, 900, true);
    para = TextSelectionStartPara(story);
    SListFreeAll(&para->tabs);
    Refresh();
    record->ruler_drag = -1;
  }
  // A free frame of seven inches an inch from the page's top left.
  Object* NewFrame() {
    Object* f = nullptr;
    EXPECT_EQ(ObjectNew(&f, kTextFrameId, 1), 0);
    if (!f) return nullptr;
    f->owner = f->document = record->world;
    f->page = 0;
    SListAddAfter(f, &record->world->pages[0]->objects);
    const int32_t values[] = {72000, 72000, 504000, 360000};
    for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(f, slot, values[slot]);
    for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
      FrameSlotSet(f, slot, 3600);
    FrameSlotSet(f, kSlotColumns, 1);
    FrameSlotSet(f, kSlotGap, 18000);
    f->bounds = GRect{72000, 72000, 576000, 432000};
    EXPECT_EQ(ObjectAdopt(nullptr, f, 1), 0);
    return f;
  }
  void Refresh() {
    objects::SendObject(frame, kMsgRulerQuery, nullptr, 0);
    record->ruler_frame = frame;
    record->ruler_page = 0;
  }
  int X(int slot) const {
    int32_t x = -1;
    EXPECT_TRUE(RulerMarkerX(record, record->ruler_marks[2 * slot + 1], &x));
    return x;
  }
  void Send(int32_t kind, int16_t phase, int x, int y, uint16_t modifiers = 0) {
    ViewInputEvent e = ViewMakeEvent(kind, phase, modifiers, x, y);
    RulerMouseEvent(&e, record);
  }
  // A press, a move by dx and a release at y.
  void Drag(int x, int y, int dx, int release_y, uint16_t modifiers = 0) {
    Send(kInputButton, kPhaseDown, x, y, modifiers);
    Send(kInputMove, kPhaseNone, x + dx, y, modifiers);
    Send(kInputButton, kPhaseUp, x + dx, release_y, modifiers);
  }
  int Tabs() const { return static_cast<int>(SListLength(&para->tabs)); }

  Object* frame = nullptr;
  TextStory* story = nullptr;
  Paragraph* para = nullptr;
};

// The marker band runs from y 13 to 26; the left indent's box is its lower half.
constexpr int kLowerBand = 24;
constexpr int kUpperBand = 14;

TEST_F(RulerMouseTest, TheLeftIndentCarriesTheFirstLineIndentUnlessShiftIsDown) {
  struct Case {
    uint16_t modifiers;
    int32_t first_moves;
  } cases[] = {{0, 15000}, {kModShift, 0}};
  for (const Case& c : cases) {
    para->left_indent = para->first_indent = 0;
    Refresh();
    const int x = X(1);
    Drag(x + 1, kLowerBand, 20, kLowerBand, c.modifiers);
    SCOPED_TRACE(c.modifiers);
    EXPECT_EQ(para->left_indent, 15000);  // 20 pixels of 750 units at 100 %
    EXPECT_EQ(para->first_indent, c.first_moves);
    EXPECT_EQ(record->ruler_drag, -1);
  }
}

TEST_F(RulerMouseTest, APressBesideTheMarkersAddsATabThatGoesWhenReleasedBelow) {
  const int x = X(1) + 150;
  Send(kInputButton, kPhaseDown, x, kUpperBand);
  EXPECT_GE(record->ruler_drag, 0);  // the new stop is dragged at once
  Send(kInputButton, kPhaseUp, x, kUpperBand);
  ASSERT_EQ(Tabs(), 1);
  EXPECT_EQ(record->ruler_drag, -1);
  // Pressed again and released below the ruler, it goes.
  int slot = 0;
  while (record->ruler_marks[2 * slot] != kMarkLeftTab) ++slot;
  Drag(X(slot), kUpperBand, 0, 200);
  EXPECT_EQ(Tabs(), 0);
  // A hundred markers: a press beside them adds nothing.
  for (int i = 0; i < kRulerMarkPairs; ++i) {
    record->ruler_marks[2 * i] = kMarkImplicitTab;
    record->ruler_marks[2 * i + 1] = 72000;
  }
  record->ruler_marks[2 * kRulerMarkPairs] = kMarkEnd;
  Drag(x, kUpperBand, 0, kUpperBand);
  EXPECT_EQ(Tabs(), 0);
  EXPECT_EQ(record->ruler_drag, -1);
}

TEST_F(RulerMouseTest, AMarkerWhosePageIsMissingEndsTheSearch) {
  const int x = X(1);
  const int32_t indent = para->left_indent;
  record->ruler_page = 3;  // the document has one page
  Drag(x + 1, kLowerBand, 20, kLowerBand);
  EXPECT_EQ(record->ruler_drag, -1);
  EXPECT_EQ(para->left_indent, indent);
}

TEST_F(RulerMouseTest, TheGuideLineDrawnTwiceLeavesTheWindowAsItWas) {
  PaintAll();
  auto column = [&] {
    std::vector<gdi::Colour> out;
    for (int y = 0; y < 900; ++y) out.push_back(At(400, y));
    return out;
  };
  const std::vector<gdi::Colour> before = column();
  RulerGuideLine(400, record);
  const std::vector<gdi::Colour> drawn = column();
  EXPECT_NE(drawn[300], before[300]);
  EXPECT_EQ(drawn[10], before[10]);  // not over the ruler
  RulerGuideLine(400, record);
  EXPECT_EQ(column(), before);
}

TEST_F(RulerMouseTest, ADragPastTheWindowScrollsFortyPixelsATick) {
  Start(600);  // narrower than the page: the view can scroll right
  layout.scroll_x = 0;
  // A new tab stop near the right edge, dragged at once.
  Send(kInputButton, kPhaseDown, 580, kUpperBand);
  ASSERT_GE(record->ruler_drag, 0);
  const int32_t slot = record->ruler_drag;
  const int32_t placed = record->ruler_marks[2 * slot + 1];
  // A tick past the window moves it 40 pixels on, past the edge: the view
  // scrolls 40 pixels.
  Send(kInputTick, kPhaseNone, 650, kUpperBand);
  EXPECT_EQ(layout.scroll_x, 40);
  EXPECT_EQ(record->ruler_marks[2 * slot + 1], placed + 40 * 750);
  Send(kInputTick, kPhaseNone, 300, kUpperBand);  // back inside: nothing
  EXPECT_EQ(layout.scroll_x, 40);
  EXPECT_EQ(record->ruler_marks[2 * slot + 1], placed + 40 * 750);
  Send(kInputButton, kPhaseUp, 300, kUpperBand);
  EXPECT_EQ(record->ruler_drag, -1);
  EXPECT_EQ(Tabs(), 1);
}

}  // namespace
}  // namespace scrivane::testing
