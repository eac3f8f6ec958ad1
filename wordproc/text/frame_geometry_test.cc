/*
 * Checks how a text frame's story follows changes to its size, margins, columns and gap. Most
 * tests build a frame with MakeFrame, send new slot values with Change and then look at the slots,
 * the story or the paragraphs; the clamping test calls ParaClampIndents directly. Change goes
 * through the attribute protocol, so the frame itself decides whether the story hears of it. The
 * frames start at 504000 by 360000 with margins of 3600, and the expected numbers are worked out
 * from these.
 */
#include "wordproc/text/frame_geometry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

class FrameGeometryTest : public TextTest {
 protected:
  // A frame that was never positioned leaves its story alone when its slots change, as the last
  // test shows, so it is sent its own bounds once.
  Object* MakeFrame(int32_t columns = 1, int32_t gap = 18000) {
    Object* frame = NewFrame({.columns = columns, .gap = gap});
    GRect rect = frame->bounds;
    EXPECT_EQ(SendFrame(frame, KROMsgSetPosition, &rect, 0), 0);  // marks the geometry as changed
    return frame;
  }
  // Changes slots of the frame through the change protocol.
  static int32_t Change(Object* frame, const std::vector<std::pair<int32_t, int32_t>>& values) {
    void* args[8] = {};
    int32_t buffers[4];
    int i = 0;
    for (auto [slot, value] : values) {
      buffers[i] = value;
      args[2 * i] = FrameSlotAttribute(frame, slot);
      args[2 * i + 1] = &buffers[i];
      ++i;
    }
    return AttributeChange(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], nullptr);
  }
};

TEST_F(FrameGeometryTest, GeometryThatLeavesNoRoomIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> change;
    // Expected values after the change; a refused one shows the starting values again.
    int32_t width, left, right, height, top;
  } cases[] = {
      {"narrower than a sixth of an inch", {{kSlotWidth, 11000}}, 504000, 3600, 3600, 360000, 3600},
      {"margins leaving too little",
       {{kSlotLeftMargin, 250000}, {kSlotRightMargin, 250000}},
       504000,
       3600,
       3600,
       360000,
       3600},
      {"just enough", {{kSlotWidth, 19200}}, 19200, 3600, 3600, 360000, 3600},
      {"margins leaving too little height", {{kSlotTopMargin, 359500}}, 504000, 3600, 3600, 360000, 3600},
      {"a wider left margin", {{kSlotLeftMargin, 13600}}, 504000, 13600, 3600, 360000, 3600},
  };
  // 19200 less two margins of 3600 is exactly 12000 and passes. A top margin of 359500 leaves
  // 360000 − 359500 − 3600 = −3100 for the text and is put back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* frame = MakeFrame();
    TextStory* story = FrameStory(frame);
    ASSERT_EQ(Change(frame, c.change), 0);
    EXPECT_EQ(FrameSlot(frame, kSlotWidth), c.width);
    EXPECT_EQ(FrameSlot(frame, kSlotLeftMargin), c.left);
    EXPECT_EQ(FrameSlot(frame, kSlotRightMargin), c.right);
    EXPECT_EQ(FrameSlot(frame, kSlotHeight), c.height);
    EXPECT_EQ(FrameSlot(frame, kSlotTopMargin), c.top);
    // Slots and story are checked separately, because a refusal writes them by different ways: the
    // slots through the protocol, the story directly.
    EXPECT_EQ(story->width, c.width);
    EXPECT_EQ(story->left_margin, c.left);
    EXPECT_EQ(story->top_margin, c.top);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(FrameGeometryTest, ColumnsThatNoLongerFitAreReduced) {
  struct Case {
    int32_t columns, gap, width;
    int32_t columns_after, gap_after;
  } cases[] = {
      {3, 18000, 100000, 2, 18000},  // 92800 of text: two half-inch columns and a gap fit
      {3, 36000, 100000, 2, 18000},  // the gap shrinks to a quarter inch
      {3, 18000, 60000, 1, 18000},  {3, 36000, 187200, 3, 36000},  // 180000 of text: exactly room for three
      {3, 36000, 187199, 2, 18000}, {2, 18000, 97200, 2, 18000},   // exactly two
  };
  // The text is the width less 7200. At 60000 that is 52800, too little for two columns, which
  // need 90000, so one remains. At 187199 it is 179999, one unit short of three columns with gaps
  // of 36000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Object* frame = MakeFrame(c.columns, c.gap);
    TextStory* story = FrameStory(frame);
    ASSERT_EQ(Change(frame, {{kSlotWidth, c.width}}), 0);
    EXPECT_EQ(FrameSlot(frame, kSlotColumns), c.columns_after);
    // The gap is replaced only when a column is lost: three columns that just fit keep 36000.
    EXPECT_EQ(FrameSlot(frame, kSlotGap), c.gap_after);
    EXPECT_EQ(story->columns, c.columns_after);
    EXPECT_EQ(story->gap, c.gap_after);
  }
}

TEST_F(FrameGeometryTest, IndentsFollowTheMargins) {
  Object* frame = MakeFrame();
  TextStory* story = FrameStory(frame);
  ASSERT_EQ(StoryBuild(story, frame, Paras({"one", "two"})), 0);
  Paragraph* second = ParaOf(SListNext(FirstPara(story)));
  second->first_indent = 40000;
  second->left_indent = 20000;
  // The left margin moves by 10000 and the right one by −2000. Each indent moves by its margin's
  // delta, so the second paragraph keeps its own distances: 40000 becomes 50000 and 20000 becomes
  // 30000.
  ASSERT_EQ(Change(frame, {{kSlotLeftMargin, 13600}, {kSlotRightMargin, 1600}}), 0);
  EXPECT_EQ(FirstPara(story)->first_indent, 13600);
  EXPECT_EQ(FirstPara(story)->left_indent, 13600);
  EXPECT_EQ(FirstPara(story)->right_indent, 1600);
  EXPECT_EQ(second->first_indent, 50000);
  EXPECT_EQ(second->left_indent, 30000);
  EXPECT_STORY_OK(story);
}

TEST_F(FrameGeometryTest, APageSetUpTakesTheMainTextsTabStopsAlong) {
  Object* frame = MakeFrame();
  TextStory* story = FrameStory(frame);
  ASSERT_EQ(StoryBuild(story, frame, Paras({"one"})), 0);
  Paragraph* p = FirstPara(story);
  // Leaves the list with just the three stops added below.
  SListFreeAll(&p->tabs);
  for (int32_t position : {36000, 100000, 495000}) {
    auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    stop->position = position;
    SListAddBefore(stop, &p->tabs.tail);
  }
  auto positions = [&] {
    std::vector<int32_t> out;
    for (SListNode* n = SListFirst(&p->tabs); n; n = SListNext(n)) out.push_back(TabOf(n)->position);
    return out;
  };
  // A free frame's margin leaves its stops where they are.
  ASSERT_EQ(Change(frame, {{kSlotLeftMargin, 13600}}), 0);
  EXPECT_EQ(positions(), (std::vector<int32_t>{36000, 100000, 495000}));
  // The page's main text during a page set-up: the stops move with the
  // margin; one pushed past the column's right edge goes.
  frame->flags |= kObjectMasterCopy;
  // A counter above zero stands for a page set-up in progress. It also holds back the caret,
  // layout and ruler steps, so the checks below see the geometry work alone.
  ++story->document->geometry_updates;
  // The delta is 10000, from 13600 and not from 3600, as the story took in the first change.
  ASSERT_EQ(Change(frame, {{kSlotLeftMargin, 23600}}), 0);
  // Lowered again before the checks so that nothing after this point runs as part of a set-up.
  --story->document->geometry_updates;
  EXPECT_EQ(p->left_indent, 23600);
  EXPECT_EQ(positions(), (std::vector<int32_t>{46000, 110000})) << "495000 + 10000 passes the right edge";
  // The complement is computed as an int; the cast brings the mask back to the eight bits of
  // flags.
  frame->flags &= static_cast<uint8_t>(~kObjectMasterCopy);
  EXPECT_STORY_OK(story);
}

TEST_F(FrameGeometryTest, ClampingIndents) {
  // Two columns with a gap of 18000 put the lowest indent at 3600 − 9000 = −5400, where the second
  // row ends up.
  Object* frame = MakeFrame(2);
  TextStory* story = FrameStory(frame);
  Paragraph* p = FirstPara(story);
  struct Case {
    // Indents before, the deltas, then the indents and the answer expected. The first row answers
    // 0 because a shift alone is no clamp. In the last two, 504000 − 490000 − 3600 leaves 10400,
    // under 12000.
    int32_t first, left, right;
    int32_t df, dl, dr;
    int32_t first_after, left_after, right_after, answer;
  } cases[] = {
      {3600, 3600, 3600, 10000, 10000, 0, 13600, 13600, 3600, 0},
      {3600, 3600, 3600, -20000, -20000, -20000, -5400, -5400, -5400, 1},  // half the gap into the margin
      {480000, 3600, 3600, 10000, 0, 0, 0, 0, 0, 1},  // under 12000 of text: all three become 0
      {3600, 3600, 480000, 0, 0, 10000, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    p->first_indent = c.first;
    p->left_indent = c.left;
    p->right_indent = c.right;
    EXPECT_EQ(ParaClampIndents(p, c.df, c.dl, c.dr, story, frame), c.answer);
    EXPECT_EQ(p->first_indent, c.first_after);
    EXPECT_EQ(p->left_indent, c.left_after);
    EXPECT_EQ(p->right_indent, c.right_after);
  }
}

TEST_F(FrameGeometryTest, ChangesAreIgnoredWhileSuppressedOrBeforeTheGeometryMoved) {
  Object* frame = NewFrame();  // never positioned: no geometry change pending
  TextStory* story = FrameStory(frame);
  // The change itself succeeds with 0; only the story keeps its old width.
  ASSERT_EQ(Change(frame, {{kSlotWidth, 300000}}), 0);
  EXPECT_EQ(story->width, 504000);
  // Set by hand to stand for a pending geometry change, so that the next change is held back by
  // relayout_suppress alone.
  FrameLink(frame)->relayout = 1;
  story->relayout_suppress = 1;
  ASSERT_EQ(Change(frame, {{kSlotWidth, 200000}}), 0);
  EXPECT_EQ(story->width, 504000);
  story->relayout_suppress = 0;
  // Taken in without setting relayout again, so the change ignored under suppression has not used
  // up the pending mark.
  ASSERT_EQ(Change(frame, {{kSlotWidth, 250000}}), 0);
  EXPECT_EQ(story->width, 250000);
}

}  // namespace
}  // namespace scrivane::testing
