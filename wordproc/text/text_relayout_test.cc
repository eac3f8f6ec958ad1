/*
 * Checks re-layout, caret placement, invalidation, hit testing and the line cache by running them
 * on small stories and comparing the outcome with a second source: a story laid out by LayOutAll,
 * a full walk with the cache off, or figures worked out from the frame geometry. The fixture
 * builds chains of linked frames and fills them with fixed-seed words, so two stories of equal
 * size hold equal text and can be compared line by line. What gets invalidated reaches the tests
 * through a view function that appends to a vector behind a global pointer, set up and cleared
 * with each test. Heights and line bottoms count thousands of the internal units that frame slots
 * and rectangles use, hence the many factors of 1000. Caret placement writes to the story and to
 * its lines, so tests that ask twice put the lines back between the two walks.
 */
#include "wordproc/text/text_relayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/events.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/testing/story_check.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_frame_key.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

// One rectangle handed to the view, with the object it was for. The rectangle is kept by value
// because the view gets just a pointer to it, which need not outlive the call.
struct Invalidation {
  Object* object;
  GRect rect;
};
// The view service is a plain function with no room for test data, so it finds the running test's
// vector through this pointer. While it is null, VisibleView drops what it is told.
std::vector<Invalidation>* g_invalidations = nullptr;

// A view that calls every rectangle visible and keeps what is invalidated.
intptr_t VisibleView(void* object, int32_t operation, intptr_t a, intptr_t /*b*/) {
  // Answering 1 to operation 3 makes frames count as visible; with 0 here the invalidating code
  // would have no reason to report rectangles. Operation 1 carries a GRect pointer in its first
  // argument, and a null one is passed over.
  if (operation == 3) return 1;
  if (operation == 1 && g_invalidations && a)
    g_invalidations->push_back({static_cast<Object*>(object), *reinterpret_cast<GRect*>(a)});
  return 0;
}

// Fixture on top of LayoutTest that records invalidations and can swap in VisibleView. A test that
// looks at the invalidations calls UseVisibleView first, and clears the vector after building its
// story so that rectangles from the set-up are not counted.
class TextRelayoutTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    g_invalidations = &invalidations;
  }
  void TearDown() override {
    // Cleared before the base class takes its objects down, so anything invalidated on the way is
    // not added to the vector. The view service also goes back before LayoutTest::TearDown runs.
    g_invalidations = nullptr;
    if (view_set_) KROSetVariable(KROV_VIEWSERVICE, previous_view_);
    LayoutTest::TearDown();
  }
  // Keeps the replaced service for TearDown. Call it once in a test: a second call would save
  // VisibleView itself as the previous view, and TearDown would then leave it installed.
  void UseVisibleView() {
    previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&VisibleView));
    view_set_ = true;
  }
  // Links each new frame behind the one before it by a message to the earlier frame, so the vector
  // index equals the chain index that tests compare with caret_frame. The frames share one
  // geometry and therefore one place on the page; tests tell them apart by pointer, not by
  // position.
  std::vector<Object*> Chain(int32_t count, const FrameGeometry& geometry) {
    std::vector<Object*> frames;
    for (int32_t i = 0; i < count; ++i) {
      frames.push_back(NewFrame(geometry));
      if (i > 0) {
        EXPECT_EQ(SendFrame(frames[i - 1], kMsgLink, frames[i], 0), 0);
      }
    }
    return frames;
  }
  // A story of count paragraphs of words, laid out over frames.
  TextStory* Filled(const std::vector<Object*>& frames, int count, bool lay_out = true) {
    TextStory* s = FrameStory(frames[0]);
    // The seed is fixed and the generator is made anew in each call, so two stories filled with
    // the same count get the same words. The comparisons of a story under test with an expected
    // one rest on that.
    std::mt19937 rng(11);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(Words(rng, 25));
    EXPECT_EQ(StoryBuild(s, frames[0], InBlocks(texts)), 0);
    Plain(s);
    // With lay_out false the story has its text but has not been through the driver, which leaves
    // the breaking into lines to the pass under test.
    if (lay_out) LayOutAll(s);
    return s;
  }
  // Keeps the order of arrival, which the strip tests need when they check the strips from top to
  // bottom.
  std::vector<Invalidation> On(Object* frame) const {
    std::vector<Invalidation> out;
    for (const Invalidation& i : invalidations)
      if (i.object == frame) out.push_back(i);
    return out;
  }

  std::vector<Invalidation> invalidations;

 private:
  intptr_t previous_view_ = 0;
  bool view_set_ = false;
};

TEST_F(TextRelayoutTest, ChainAndLaterFramesAreInvalidatedInStrips) {
  UseVisibleView();
  FrameGeometry first;
  FrameGeometry tall;
  tall.top = 400000;
  tall.height = 60000;
  std::vector<Object*> frames = Chain(1, first);
  Object* second = NewFrame(tall);
  ASSERT_EQ(SendFrame(frames[0], kMsgLink, second, 0), 0);
  TextStory* s = Filled({frames[0], second}, 2);
  invalidations.clear();

  TextChainInvalidate(s, second, 0);
  std::vector<Invalidation> strips = On(second);
  // A height of 60000 needs three strips of 24000. They start at 400000, 424000 and 448000, and
  // the last one ends at 472000, past the frame's bottom at 460000: strips are whole and are not
  // cut to the frame.
  ASSERT_EQ(strips.size(), 3u);
  for (size_t k = 0; k < strips.size(); ++k) {
    EXPECT_EQ(strips[k].rect.top, tall.top + 24000 * static_cast<int32_t>(k));
    EXPECT_EQ(strips[k].rect.bottom, tall.top + 24000 * static_cast<int32_t>(k + 1));
    EXPECT_EQ(strips[k].rect.left, tall.left);
    EXPECT_EQ(strips[k].rect.right, tall.left + tall.width);
  }
  EXPECT_FALSE(On(frames[0]).empty());

  invalidations.clear();
  Paragraph* p = FirstPara(s);
  // The y handed over is the bottom of the first line in thousands: the top margin plus the line's
  // height. Chain index and column are both 0, so the invalidation starts at the very top of the
  // text.
  TextInvalidateFrom(FirstLine(p), p, s->top_margin / 1000 + FirstLine(p)->height, 0, 0, s, frames[0]);
  // The later frame's strips come after the lines' rectangles, which every
  // frame showing the story repeats.
  strips = On(second);
  ASSERT_GE(strips.size(), 5u);
  // Drops the line rectangles that come first and keeps the last five. Here the strips are 12000
  // high, so 60000 makes exactly five, and the last one ends on the frame's bottom, unlike the
  // 24000 strips above.
  strips.erase(strips.begin(), strips.end() - 5);
  EXPECT_EQ(strips[0].rect.bottom - strips[0].rect.top, 12000);
  for (size_t k = 0; k < strips.size(); ++k)
    EXPECT_EQ(strips[k].rect.top, tall.top + 12000 * static_cast<int32_t>(k));
  EXPECT_EQ(strips.back().rect.bottom, tall.top + tall.height);
  // The lines of the first frame were invalidated, not the frame whole.
  for (const Invalidation& i : On(frames[0])) EXPECT_LT(i.rect.bottom - i.rect.top, first.height);
}

TEST_F(TextRelayoutTest, FrameOfNoHeightIsNotInvalidated) {
  UseVisibleView();
  FrameGeometry flat;
  flat.height = 0;
  Object* frame = NewFrame(flat);
  TextChainInvalidate(FrameStory(frame), frame, 0);
  EXPECT_TRUE(On(frame).empty());
}

TEST_F(TextRelayoutTest, EmptiedColumnBottomIsInvalidatedDownToTheLastDrawnBottom) {
  UseVisibleView();
  Object* frame = NewFrame();
  TextStory* s = Filled({frame}, 4);
  invalidations.clear();
  // The lowest place text may reach in a column: the frame's height less the bottom inset, in
  // internal units. It is held in 64 bits like the products with 1000 that it is compared with.
  const int64_t column_bottom = int64_t{FrameSlot(frame, kSlotHeight)} - TextFrameBottomInset(s, frame);
  // Bottom of the last line of paragraph index n.
  auto bottom_of = [&](int n) {
    // Adds up line heights from the top margin, in thousands. The sum holds for paragraphs that
    // stand one under another in the first column, which is why the story is kept to four of them.
    int32_t bottom = s->top_margin / 1000;
    int i = 0;
    for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)), ++i) {
      for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l)) bottom += LineOf(l)->height;
      if (i == n) return bottom;
    }
    return bottom;
  };
  auto drop_last = [&]() {
    Paragraph* last = ParaOf(s->paras.tailpred);
    // The paragraph is unlinked before it is freed; the other way round the list would still lead
    // to released memory when the next walk comes by.
    SListRemove(last);
    ParaFree(last, s);
  };
  drop_last();
  Paragraph* last = ParaOf(s->paras.tailpred);
  const int32_t b1 = bottom_of(2);
  // Four paragraphs less one leaves index 2 as the last. No bottom drawn since is on record, so
  // the band runs from that line's bottom b1 to the bottom of the column, and the call also writes
  // the room below the line into space_left.
  TextInvalidateColumnTails(b1, LineOf(last->lines.tailpred), last, 0, 0, 3, s, frame, nullptr);
  ASSERT_EQ(invalidations.size(), 1u);
  EXPECT_EQ(invalidations[0].rect.top, FrameSlot(frame, kSlotFromTop) + b1 * 1000);
  EXPECT_EQ(invalidations[0].rect.bottom, FrameSlot(frame, kSlotFromTop) + column_bottom);
  EXPECT_EQ(LineOf(last->lines.tailpred)->space_left, (column_bottom - int64_t{b1} * 1000) / 1000);

  invalidations.clear();
  drop_last();
  last = ParaOf(s->paras.tailpred);
  const int32_t b2 = bottom_of(1);
  // After the second removal the text ends at b2. What lies under b1 was invalidated by the first
  // call and is empty by now, so the band reaches from b2 down to b1 and no further. This shows
  // that the first call recorded b1 for the column.
  TextInvalidateColumnTails(b2, LineOf(last->lines.tailpred), last, 0, 0, 3, s, frame, nullptr);
  ASSERT_EQ(invalidations.size(), 1u);
  EXPECT_EQ(invalidations[0].rect.top, FrameSlot(frame, kSlotFromTop) + b2 * 1000);
  EXPECT_EQ(invalidations[0].rect.bottom, FrameSlot(frame, kSlotFromTop) + b1 * 1000);

  // Without mode bit 0, or with a drawing handle, nothing is invalidated.
  invalidations.clear();
  TextInvalidateColumnTails(b2, LineOf(last->lines.tailpred), last, 0, 0, 2, s, frame, nullptr);
  TextInvalidateColumnTails(b2, LineOf(last->lines.tailpred), last, 0, 0, 3, s, frame, &g);
  EXPECT_TRUE(invalidations.empty());
}

// The first line of a frame settles the previous frame's column bottoms;
// a line further down leaves them alone.
TEST_F(TextRelayoutTest, FrameTopLineSettlesThePreviousFrame) {
  UseVisibleView();
  FrameGeometry geometry;
  geometry.height = 90000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(2, geometry);
  TextStory* s = Filled(frames, 12);
  ASSERT_EQ(s->frames_in_chain, 2);
  Paragraph* p = nullptr;
  TextLine* line = nullptr;
  int32_t index = 1, column = 0;
  Object* f = frames[1];
  // The index is read and written: it goes in as the frame asked for and comes back as the frame
  // found. The assertions after it make sure the text really reaches the second frame and was not
  // clamped to an earlier one.
  TextFrameStartLine(&p, &line, &index, &column, s, &f);
  ASSERT_EQ(index, 1);
  ASSERT_EQ(f, frames[1]);
  // A line that stands first in its column has its bottom at the top margin plus its own height.
  // This y is what marks the line as the frame's top line for the call below.
  const int32_t y = s->top_margin / 1000 + line->height;
  uint32_t* record = FrameLink(frames[0])->column_state;
  // With both recorded bottoms at zero the previous frame counts as not settled, so the next call
  // has to treat both columns. The records are in internal units, as the comparison with
  // top_margin and the frame's height shows.
  record[0] = record[1] = 0;
  invalidations.clear();
  TextInvalidateColumnTails(y, line, p, 1, 0, 3, s, frames[1], nullptr);
  EXPECT_EQ(On(frames[0]).size(), 2u) << "both columns of the first frame end above their bottom";
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(record[c], static_cast<uint32_t>(s->top_margin)) << c;
    EXPECT_LE(record[c], static_cast<uint32_t>(geometry.height)) << c;
  }
  // Recorded now: nothing more to invalidate there.
  invalidations.clear();
  TextInvalidateColumnTails(y, line, p, 1, 0, 3, s, frames[1], nullptr);
  EXPECT_TRUE(On(frames[0]).empty());
  // Zeroed again so that a call which did settle the previous frame would show up as new
  // invalidations; without this the last expectation would pass for the wrong reason.
  record[0] = record[1] = 0;
  TextLine* next = line;
  Paragraph* np = p;
  // The second line of the frame may belong to the next paragraph, when the frame starts with a
  // paragraph's last line. Its bottom is y plus its own height, so it no longer matches a top
  // line.
  if (TextLine* n = LineOf(SListNext(next))) {
    next = n;
  } else {
    np = ParaOf(SListNext(p));
    next = FirstLine(np);
  }
  TextInvalidateColumnTails(y + next->height, next, np, 1, 0, 3, s, frames[1], nullptr);
  EXPECT_TRUE(On(frames[0]).empty());
}

// The lines of every paragraph: texts, columns and space left.
std::vector<std::string> Shape(TextStory* s) {
  // Lines are described by text instead of by pointer, because the two stories compared own
  // different records. The chain index is left out; Places below adds it, along with the line
  // bottoms.
  std::vector<std::string> out;
  for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      TextLine* l = LineOf(n);
      out.push_back(std::string(reinterpret_cast<const char*>(l->start), l->length) + "|" +
                    std::to_string(l->column) + "|" + std::to_string(l->space_left));
    }
  return out;
}

TEST_F(TextRelayoutTest, WholeStoryPassGivesTheDriversLines) {
  FrameGeometry geometry;
  geometry.height = 200000;
  geometry.columns = 2;
  std::vector<Object*> a = Chain(6, geometry);
  std::vector<Object*> b = Chain(6, geometry);
  TextStory* expected = Filled(a, 60);
  // Same text over an equal chain, but not laid out, so any line that TextRelayoutAll breaks or
  // places differently from LayOutAll shows up in the shapes.
  TextStory* story = Filled(b, 60, false);
  TextRelayoutAll(story, 1);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(Shape(story), Shape(expected));
  EXPECT_EQ(story->frames_needed, expected->frames_needed);
  EXPECT_GT(story->frames_needed, 2);
  // A pass that raised the nesting count and left without lowering it would end with a different
  // figure here.
  EXPECT_EQ(story->document->layout_nesting, expected->document->layout_nesting);
  // Laid out, a second pass changes nothing.
  TextRelayoutAll(story, 0);
  EXPECT_EQ(Shape(story), Shape(expected));
}

TEST_F(TextRelayoutTest, ChangedParagraphsAndCaretReflowGiveTheDriversLines) {
  FrameGeometry geometry;
  geometry.height = 150000;
  geometry.columns = 2;
  std::vector<Object*> a = Chain(4, geometry);
  std::vector<Object*> b = Chain(4, geometry);
  std::vector<Object*> c = Chain(4, geometry);
  TextStory* expected = Filled(a, 12);
  // The selection spans the whole story.
  TextStory* changed = Filled(b, 12, false);
  Paragraph* last = ParaOf(changed->paras.tailpred);
  changed->sel_start = TextPosition{FirstPara(changed), FirstLine(FirstPara(changed)), 0};
  // The selection ends at offset 0 of the last paragraph, yet the shapes compared include that
  // paragraph, so this pass has to lay it out as well. Paragraph spacing differs: there a
  // selection that ends at offset 0 leaves the paragraph out.
  changed->sel_end = TextPosition{last, FirstLine(last), 0};
  changed->caret = TextCaret{FirstPara(changed), FirstLine(FirstPara(changed)), nullptr, 0, 0, 0};
  EXPECT_EQ(TextRedrawChanged(changed, 1), 0);
  EXPECT_EQ(Shape(changed), Shape(expected));
  EXPECT_STORY_OK(changed);
  // Paragraph by paragraph from the caret.
  TextStory* caret = Filled(c, 12, false);
  // Goes from the first paragraph to the last, since the place of a paragraph depends on the
  // heights of those before it. When the caret reaches a paragraph, the text above has its final
  // lines.
  for (Paragraph* p = FirstPara(caret); p; p = ParaOf(SListNext(p))) {
    TextSetCaretAt(p, FirstLine(p), 0, 0, caret, c[0]);
    EXPECT_EQ(TextReflowAtCaret(caret), 0);
  }
  EXPECT_EQ(Shape(caret), Shape(expected));
}

TEST_F(TextRelayoutTest, CaretPlacementFindsEachLinesColumnAndFrame) {
  FrameGeometry geometry;
  geometry.height = 150000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(6, geometry);
  TextStory* s = Filled(frames, 16);
  ASSERT_GT(s->frames_needed, 1);
  // The text must not need more than the six frames made, because the chain index found for a line
  // is used below to index the vector of frames.
  ASSERT_LE(s->frames_needed, 6);
  int32_t chain = 0, column = 0;
  for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p))) {
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      TextLine* l = LineOf(n);
      // The paragraph is null, so the walk has to find it from the line, and the frame given is
      // the fourth whichever frame holds the line. Current and message frame must still come out
      // as the line's own frame. Offset 3 is cut to the length of shorter lines.
      TextSetCaretAt(nullptr, l, 3, 0, s, frames[3]);
      ASSERT_EQ(s->caret.line, l);
      EXPECT_EQ(s->caret.para, p);
      EXPECT_EQ(s->caret.offset, std::min<int>(3, l->length));
      const int32_t bottom = s->caret_bottom, at_column = s->caret_column, at_chain = s->caret_frame;
      EXPECT_EQ(s->current_frame, frames[at_chain]);
      EXPECT_EQ(s->message_frame, frames[at_chain]);
      // The layout driver's own flow to the caret agrees.
      Paragraph* first = FirstPara(s);
      // Start values for a flow from the top of the story: nothing run so far, the bottom of the
      // first line, chain index 0 and column 0.
      int32_t running = 0, b = s->top_margin / 1000 + FirstLine(first)->height, ch = 0, co = 0;
      // The driver's flow takes its frame from layout_frame, which has to be the first of the
      // chain at the start. It is set back to null afterwards, the state in which passes leave it.
      s->layout_frame = frames[0];
      TextCaretRelocate(FirstLine(first), first, &running, &b, &ch, &co, s);
      s->layout_frame = nullptr;
      EXPECT_EQ(s->caret_bottom, bottom);
      EXPECT_EQ(s->caret_column, at_column);
      EXPECT_EQ(s->caret_frame, at_chain);
      // Chain index and column only move forward through the story.
      EXPECT_TRUE(at_chain > chain || (at_chain == chain && at_column >= column));
      chain = at_chain;
      column = at_column;
    }
  }
  // Chain indices count from 0, so the index of the last line's frame is one less than the number
  // of frames the text needs.
  EXPECT_EQ(chain + 1, s->frames_needed);
}

TEST_F(TextRelayoutTest, NumberedPositionsClampToTheStory) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"one", "two", "three"})), 0);
  Plain(s);
  LayOutAll(s);
  struct Case {
    int32_t para, line;
    int32_t want_para;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {5, 0, 2}, {1, 9, 1}, {-1, 0, 0}};
  for (const Case& c : cases) {
    Paragraph* p = nullptr;
    TextLine* l = nullptr;
    IndexToParaLine(c.para, c.line, &p, &l, s);
    int32_t pn = -1, ln = -1;
    ParaLineToIndex(&pn, &ln, p, l, s);
    EXPECT_EQ(pn, c.want_para) << c.para;
    EXPECT_EQ(ln, 0) << c.para;
  }
  TextPositionFromIndex(7, 3, 400, s);
  int32_t pn = -1, ln = -1;
  TextPositionToIndex(&pn, &ln, s);
  EXPECT_EQ(pn, 2);
  EXPECT_EQ(s->caret.offset, 5);  // "three"
  // Unknown records number as 0.
  ParaLineToIndex(&pn, &ln, nullptr, nullptr, s);
  EXPECT_EQ(pn, 0);
  EXPECT_EQ(ln, 0);
}

TEST_F(TextRelayoutTest, GoToAndFrameKeys) {
  FrameGeometry geometry;
  geometry.height = 100000;
  std::vector<Object*> frames = Chain(4, geometry);
  TextStory* s = Filled(frames, 12);
  ASSERT_GE(s->frames_needed, 3);
  Paragraph* last_para = ParaOf(s->paras.tailpred);
  TextLine* last_line = LineOf(last_para->lines.tailpred);

  // The chain has indices 0 to 3, so 7 lies past its end and the caret goes to the end of the last
  // line.
  TextGoToPosition(7, s, frames[0]);
  EXPECT_EQ(s->caret.line, last_line);
  EXPECT_EQ(s->caret.offset, last_line->length);

  TextGoToPosition(1, s, frames[0]);
  EXPECT_EQ(s->caret_frame, 1);
  EXPECT_EQ(s->current_frame, frames[1]);
  // Kept as the mark that decides what the previous-frame key does: on this line it leaves for
  // frame 0, anywhere else in the frame it comes back to this line.
  TextLine* first_of_1 = s->caret.line;
  EXPECT_EQ(s->caret.offset, 0);
  // From frame 1's first line the key goes to frame 0.
  TextGoToPrevFrame(s, frames[1]);
  EXPECT_EQ(s->caret_frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(FirstPara(s)));
  // From the middle of frame 1 it goes to frame 1's first line.
  TextLine* middle = nullptr;
  Paragraph* mp = nullptr;
  // The search places the caret on line after line and reads the frame from it, as a line does not
  // itself carry its chain index. It takes the first line in frame 1 that is not the frame's top
  // line.
  for (Paragraph* p = FirstPara(s); p && !middle; p = ParaOf(SListNext(p)))
    for (SListNode* n = SListFirst(&p->lines); n && !middle; n = SListNext(n)) {
      TextSetCaretAt(p, LineOf(n), 0, 0, s, frames[0]);
      if (s->caret_frame == 1 && LineOf(n) != first_of_1) {
        middle = LineOf(n);
        mp = p;
      }
    }
  ASSERT_NE(middle, nullptr);
  TextSetCaretAt(mp, middle, 0, 0, s, frames[0]);
  ASSERT_EQ(s->caret_frame, 1);
  ASSERT_NE(s->caret.line, first_of_1);
  TextGoToPrevFrame(s, frames[1]);
  EXPECT_EQ(s->caret_frame, 1);
  EXPECT_EQ(s->caret.line, first_of_1);

  TextGoToNextFrame(s, frames[1]);
  EXPECT_EQ(s->caret_frame, 2);
  TextGoToFirstFrame(s, frames[2]);
  EXPECT_EQ(s->caret_frame, 0);
  EXPECT_EQ(TextChainFirst(s, frames[2]), frames[0]);
  EXPECT_EQ(TextChainLast(s, frames[1]), frames[3]);
  EXPECT_EQ(TextChainFirst(s, nullptr), nullptr);
}

// The keys that move the caret reach it through the frame's key message;
// a frame that is not the current one hands the key on.
TEST_F(TextRelayoutTest, KeyMessagesMoveTheCaret) {
  FrameGeometry geometry;
  geometry.height = 100000;
  std::vector<Object*> frames = Chain(3, geometry);
  TextStory* s = Filled(frames, 8);
  ASSERT_GE(s->frames_needed, 2);
  Paragraph* first = FirstPara(s);
  TextSetCaretAt(first, FirstLine(first), 0, 0, s, frames[0]);
  Paragraph* last_para = ParaOf(s->paras.tailpred);
  TextLine* last_line = LineOf(last_para->lines.tailpred);
  // The steps run in order and each starts where the one before left the caret, so a row cannot be
  // moved or dropped alone. Page Down, for one, reaches frame 1 because Alt+Up has just returned
  // to frame 0.
  struct Step {
    int32_t code;
    uint16_t modifiers;
    int32_t frame;   // expected caret chain index
    int32_t offset;  // expected offset, -1 the line's end
    bool story_end;
  } steps[] = {
      {39, 0, 0, 1, false},          // Right
      {35, 0, 0, -1, false},         // End
      {36, 0, 0, 0, false},          // Home
      {40, kKeyAlt, 1, 0, false},    // Alt+Down: the next frame
      {38, kKeyAlt, 0, 0, false},    // Alt+Up: back to frame 0
      {34, 0, 1, 0, false},          // Page Down
      {35, kKeyCtrl, -1, -1, true},  // Ctrl+End: the story's end
      {36, kKeyCtrl, 0, 0, false},   // Ctrl+Home
  };
  for (const Step& step : steps) {
    TextKeyRecord key{nullptr, 0, step.modifiers};
    // The key goes to the frame that holds the caret at that moment, which changes from step to
    // step. Sent to a fixed frame, keys would be passed on unused once the caret had left it.
    ASSERT_EQ(SendFrame(s->current_frame, kMsgKey, &key, step.code), 0);
    if (step.story_end) {
      EXPECT_EQ(s->caret.line, last_line) << step.code;
    } else {
      EXPECT_EQ(s->caret_frame, step.frame) << step.code;
    }
    EXPECT_EQ(s->caret.offset, step.offset < 0 ? s->caret.line->length : step.offset) << step.code;
  }
  // Down and back up return to the same place.
  TextLine* at = s->caret.line;
  TextKeyRecord plain{nullptr, 0, 0};
  SendFrame(s->current_frame, kMsgKey, &plain, 40);
  EXPECT_NE(s->caret.line, at);
  SendFrame(s->current_frame, kMsgKey, &plain, 38);
  EXPECT_EQ(s->caret.line, at);
  // Another frame of the chain leaves the caret alone.
  SendFrame(frames[2], kMsgKey, &plain, 39);
  EXPECT_EQ(s->caret.offset, 0);
}

// A merge record keeps the caret as numbers over its re-layout and puts it
// back; a changed style is applied again to the paragraphs that have it.
TEST_F(TextRelayoutTest, MergeAndStyleRequests) {
  FrameGeometry geometry;
  geometry.height = 100000;
  std::vector<Object*> frames = Chain(3, geometry);
  TextStory* s = Filled(frames, 8);
  auto* third = ParaOf(static_cast<SListNode*>(SListFindNumber(&s->paras, 3)));
  TextLine* second_line = LineOf(SListNext(FirstLine(third)));
  ASSERT_NE(second_line, nullptr);
  TextSetCaretAt(third, second_line, 2, 0, s, frames[0]);
  // The caret's place is noted here, on the second line at offset 2. It is then moved to the start
  // of the story, so the restore below has something to undo.
  EXPECT_EQ(SendFrame(frames[0], kMsgRequest, nullptr, kRequestMergeStart), 0);
  TextSetCaretAt(FirstPara(s), FirstLine(FirstPara(s)), 0, 0, s, frames[0]);
  EXPECT_EQ(SendFrame(frames[0], kMsgRequest, nullptr, kRequestMergeRestore), 0);
  EXPECT_EQ(s->caret.line, second_line);
  EXPECT_EQ(s->caret.offset, 2);
  EXPECT_EQ(SendFrame(frames[0], kMsgRequest, nullptr, kRequestMergeRelayout), 0);
  EXPECT_EQ(s->caret.para, third);
  // The line is looked up again through its paragraph, because a re-layout may make new line
  // records. What carries over is the number of the line, not its address.
  EXPECT_EQ(s->caret.line, LineOf(SListNext(FirstLine(third))));
  EXPECT_EQ(s->caret.offset, 2);
  EXPECT_STORY_OK(s);
  // The style of number 1 again on the paragraphs that have it.
  auto* style = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  ASSERT_NE(style, nullptr);
  Paragraph* first = FirstPara(s);
  first->style = static_cast<uint8_t>(style->number);
  const int32_t indent = first->left_indent;
  // Moves the indent away from what it was, so that applying the style again has a visible effect
  // and change.changed becomes 1.
  first->left_indent = indent + 36000;
  TextStyleChange change{style, nullptr, nullptr, 0};
  EXPECT_EQ(SendFrame(frames[0], kMsgRequest, &change, kRequestStyleChanged), 1);
  EXPECT_EQ(change.changed, 1);
  EXPECT_NE(first->left_indent, indent + 36000);
  EXPECT_STORY_OK(s);
  // A style no paragraph has changes nothing.
  StyleEntry other = *style;
  // All paragraphs are given style 3, so number 77 matches none of them. The request then answers
  // 0 and leaves changed at 0.
  other.number = 77;
  for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p))) p->style = 3;
  TextStyleChange deleted{&other, nullptr, style, 0};
  EXPECT_EQ(SendFrame(frames[0], kMsgRequest, &deleted, kRequestStyleChangedAgain), 0);
  EXPECT_EQ(deleted.changed, 0);
}

TEST_F(TextRelayoutTest, ParagraphSpacing) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"one", "two", "three"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p0 = FirstPara(s);
  Paragraph* p1 = ParaOf(SListNext(p0));
  Paragraph* p2 = ParaOf(SListNext(p1));
  TextSetCaretAt(p0, FirstLine(p0), 0, 0, s, frame);
  // With the selection collapsed the spacing goes to the caret's paragraph alone.
  s->sel_start = s->sel_end = TextPosition{p0, FirstLine(p0), 0};
  // Exact spacing given a value without a mode becomes font-size spacing.
  p0->spacing_mode = 3;
  p0->spacing = 12;
  // 0xFF keeps a field as it is, so just the value 20 is given. The paragraph had mode 3 with 12,
  // and a value without a mode turns 3 into 4. The next call names mode 3 itself, and then the
  // mode stays 3.
  TextSetParaSpacing(s, 0xFF, 20, 0xFF, 0xFF);
  EXPECT_EQ(p0->spacing_mode, 4);
  EXPECT_EQ(p0->spacing, 20);
  // With a new mode, the mode given holds.
  TextSetParaSpacing(s, 3, 24, 0xFF, 0xFF);
  EXPECT_EQ(p0->spacing_mode, 3);
  EXPECT_EQ(FirstLine(p0)->height, 24);
  EXPECT_EQ(s->caret_bottom, s->top_margin / 1000 + 24);
  // A selection ending at the start of a paragraph leaves it out.
  s->sel_start = TextPosition{p0, FirstLine(p0), 1};
  // The end stands at offset 0 of the third paragraph, so no character of it is selected and its
  // space_before stays 0. The first paragraph is selected from offset 1 and still gets the value,
  // since spacing belongs to whole paragraphs.
  s->sel_end = TextPosition{p2, FirstLine(p2), 0};
  TextSetParaSpacing(s, 0xFF, 0xFF, 8, 0xFF);
  EXPECT_EQ(p0->space_before, 8);
  EXPECT_EQ(p1->space_before, 8);
  EXPECT_EQ(p2->space_before, 0);
  EXPECT_STORY_OK(s);
}

// Where each line stands: its text, chain index, column and bottom, as the
// caret placed on it finds them.
std::vector<std::string> Places(TextStory* s, Object* frame) {
  // Placing the caret on each line is how the chain index and the bottom are read, so the call
  // leaves the caret on the story's last line. Callers that go on working with the caret put it
  // back first.
  std::vector<std::string> out;
  for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      TextLine* l = LineOf(n);
      TextSetCaretAt(p, l, 0, 0, s, frame);
      out.push_back(std::string(reinterpret_cast<const char*>(l->start), l->length) + "|" +
                    std::to_string(s->caret_frame) + "|" + std::to_string(s->caret_column) + "|" +
                    std::to_string(s->caret_bottom));
    }
  return out;
}

// Doubling the spacing of paragraphs in the middle of a two-column chain
// moves their lines on over columns and frames, to where a layout from
// scratch puts them; going back to single spacing moves them back.
TEST_F(TextRelayoutTest, SpacingChangeMovesLinesAsAFreshLayout) {
  FrameGeometry geometry;
  geometry.height = 150000;
  geometry.columns = 2;
  std::vector<Object*> a = Chain(6, geometry);
  std::vector<Object*> b = Chain(6, geometry);
  TextStory* expected = Filled(a, 30, false);
  // Here the spacing is written before the first layout, so the expected story is broken and
  // placed once with the final heights. The story under test gets there by moving lines that were
  // already laid out.
  for (int k : {5, 6, 7}) ParaOf(static_cast<SListNode*>(SListFindNumber(&expected->paras, k)))->spacing = 16;
  LayOutAll(expected);
  TextStory* s = Filled(b, 30);
  const std::vector<std::string> single = Places(s, b[0]);
  auto* first = ParaOf(static_cast<SListNode*>(SListFindNumber(&s->paras, 5)));
  auto* last = ParaOf(static_cast<SListNode*>(SListFindNumber(&s->paras, 7)));
  TextSetCaretAt(first, FirstLine(first), 0, 0, s, b[0]);
  s->sel_start = TextPosition{first, FirstLine(first), 0};
  // Offset 1 instead of 0, because a selection that ends at a paragraph's start would leave
  // paragraph 7 out.
  s->sel_end = TextPosition{last, FirstLine(last), 1};
  TextSetParaSpacing(s, 0xFF, 16, 0xFF, 0xFF);
  EXPECT_STORY_OK(s);
  // The re-measured lines know the room left below them.
  auto room = [](TextStory* story) {
    std::vector<int32_t> out;
    for (int k : {5, 6, 7}) {
      Paragraph* p = ParaOf(static_cast<SListNode*>(SListFindNumber(&story->paras, k)));
      for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) out.push_back(LineOf(n)->space_left);
    }
    return out;
  };
  EXPECT_EQ(room(s), room(expected));
  EXPECT_EQ(Places(s, b[0]), Places(expected, a[0]));
  // Places has left the caret at the end of the story, so it goes back to the first changed
  // paragraph. The selection still covers the three paragraphs, and a spacing of 0 restores the
  // places taken down at the start.
  TextSetCaretAt(first, FirstLine(first), 0, 0, s, b[0]);
  TextSetParaSpacing(s, 0xFF, 0, 0xFF, 0xFF);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(Places(s, b[0]), single);
}

std::vector<int32_t> g_lspc;
// Keeps just the event-state messages that set a value, in the order they arrive. The value is
// read through the record's pointer during the call, and other messages are answered with 0 and
// dropped.
int32_t LSpcMsg(void*, int32_t message, void* pointer, intptr_t set) {
  if (message == KROMsgEventState && set)
    g_lspc.push_back(*static_cast<KROEventStateRecord*>(pointer)->value);
  return 0;
}

// The spacing of the selection start paragraph is published: exact spacing
// as 0, single as 1, double as 2; a range applied from the selection start
// leaves the caret at that paragraph's start.
TEST_F(TextRelayoutTest, SpacingIsPublishedAndRangeFromSelectionStart) {
  constexpr uint32_t kLSpc = KROFourCC("LSpc");
  ASSERT_EQ(
      KRORegister(KRORegEvent, TagData{kLSpc}, KRORegMsgFunc, reinterpret_cast<TagData>(&LSpcMsg), TagEnd),
      0);
  g_lspc.clear();
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"one", "two", "three", "four"})), 0);
  Plain(s);
  LayOutAll(s);
  std::vector<Paragraph*> p;
  for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q))) p.push_back(q);
  TextSetCaretAt(p[3], FirstLine(p[3]), 2, 0, s, frame);
  s->sel_start = s->sel_end = TextPosition{p[3], FirstLine(p[3]), 2};
  TextSetParaSpacing(s, 1, 16, 0xFF, 0xFF);
  TextSetParaSpacing(s, 1, 0, 0xFF, 0xFF);
  TextSetParaSpacing(s, 3, 14, 0xFF, 0xFF);
  TextSetParaSpacing(s, 1, 8, 0xFF, 0xFF);
  // One entry for each call above: 16 in mode 1 is double and gives 2, 0 in mode 1 is single and
  // gives 1, 14 in mode 3 is exact and gives 0. The last, 8 in mode 1, is neither single nor
  // double and gives 0 too.
  EXPECT_EQ(g_lspc, (std::vector<int32_t>{2, 1, 0, 0}));

  g_lspc.clear();
  s->sel_start = TextPosition{p[1], FirstLine(p[1]), 2};
  s->sel_end = TextPosition{p[2], FirstLine(p[2]), 3};
  // The caret stands in the fourth paragraph when this is called, outside the selection. The last
  // argument moves it to the start of the selection's first paragraph, and the fourth keeps the 8
  // it was given before.
  ASSERT_EQ(TextApplyParaSpacingRange(s, 1, 16, 0xFF, 0xFF, 1), 0);
  EXPECT_EQ(p[1]->spacing, 16);
  EXPECT_EQ(p[2]->spacing, 16);
  EXPECT_EQ(p[3]->spacing, 8);
  EXPECT_EQ(s->caret.para, p[1]);
  EXPECT_EQ(s->caret.offset, 0);
  EXPECT_EQ(g_lspc, std::vector<int32_t>{2});
  // The caret paragraph's number and the numbered caret survive re-layout.
  int32_t caret_para = -1, caret_line = -1, number = -1;
  TextParaIndex(p[2], &caret_para, &caret_line, &number, s);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(caret_para, 1);
  EXPECT_EQ(caret_line, 0);
  EXPECT_STORY_OK(s);
  KROUnregister(KRORegEvent, TagData{kLSpc}, TagEnd);
}

// Re-laying out from where a frame starts changes nothing in a laid-out
// story, invalidates the chain and, with an index past the chain, takes the
// last frame.
TEST_F(TextRelayoutTest, ReflowFromFrameStart) {
  UseVisibleView();
  FrameGeometry geometry;
  geometry.height = 60000;
  std::vector<Object*> frames = Chain(3, geometry);
  TextStory* s = Filled(frames, 20);
  TextSetCaretAt(FirstPara(s), FirstLine(FirstPara(s)), 0, 0, s, frames[0]);
  std::vector<std::vector<std::string>> before;
  for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q))) before.push_back(LineTexts(q));
  // The chain has indices 0 to 2, and 9 stands for any index past it. The line texts must stay the
  // same for each start, since the story was laid out before and nothing in it has changed.
  for (int32_t index : {0, 1, 2, 9}) {
    invalidations.clear();
    EXPECT_EQ(TextReflowFrameStart(index, s), 0) << index;
    EXPECT_FALSE(invalidations.empty()) << index;
    std::vector<std::vector<std::string>> after;
    for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q))) after.push_back(LineTexts(q));
    EXPECT_EQ(after, before) << index;
    EXPECT_STORY_OK(s);
  }
  // The frame's relayout message: whole (0, 2, other) or from a frame where
  // repel changed.
  GRect area = frames[1]->bounds;
  for (intptr_t value : {0, 2, 3, 1}) {
    EXPECT_EQ(SendFrame(frames[0], KROMsgRelayout, nullptr, value), 0) << value;
    EXPECT_STORY_OK(s);
  }
  // Passing a rectangle makes this the request for a changed area. repel_frame has to be null
  // again afterwards, or a later pass would still find the frame of this one.
  EXPECT_EQ(SendFrame(frames[1], KROMsgRelayout, &area, 0), 0);
  EXPECT_EQ(s->repel_frame, nullptr);
  std::vector<std::vector<std::string>> after;
  for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q))) after.push_back(LineTexts(q));
  EXPECT_EQ(after, before);
}

// Refreshing from the caret invalidates the caret line and the rest of its
// paragraph, nothing before it.
TEST_F(TextRelayoutTest, RefreshFromCaretInvalidatesTheRestOfTheParagraph) {
  UseVisibleView();
  FrameGeometry geometry;
  std::vector<Object*> frames = Chain(1, geometry);
  TextStory* s = Filled(frames, 4);
  Paragraph* p = ParaOf(SListNext(FirstPara(s)));
  TextLine* second = LineOf(SListNext(FirstLine(p)));
  ASSERT_NE(second, nullptr);
  TextSetCaretAt(p, second, 1, 0, s, frames[0]);
  s->sel_start = s->sel_end = TextPosition{p, second, 1};
  invalidations.clear();
  TextRefreshFromCaret(s, frames[0]);
  ASSERT_FALSE(invalidations.empty());
  const int32_t ft = FrameSlot(frames[0], kSlotFromTop);
  // The top edge of the caret line on the page: its bottom less its height, in thousands, times
  // 1000, plus the frame's top. A rectangle whose bottom lies above this would cover text before
  // the caret, which had no reason to be redrawn.
  const int32_t caret_top = ft + (s->caret_bottom - second->height) * 1000;
  for (const Invalidation& i : invalidations) EXPECT_GE(i.rect.bottom, caret_top);
  EXPECT_EQ(s->caret_x, s->goal_x);
}

std::string LineText(TextLine* l) { return std::string(reinterpret_cast<const char*>(l->start), l->length); }

GRect g_revealed{};
// Stands in for the view when the caret is to be revealed: it keeps the rectangle of operation 4
// and answers 1, which TextCaretReveal hands on as its own result.
intptr_t RevealView(void*, int32_t operation, intptr_t a, intptr_t) {
  if (operation == 4 && a) {
    g_revealed = *reinterpret_cast<GRect*>(a);
    return 1;
  }
  return 0;
}

// Home, End and word moves over "alpha beta  gamma" / "delta", and the
// rectangle revealed around the caret.
TEST_F(TextRelayoutTest, CaretMovesByWordAndToLineEnds) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"alpha beta  gamma", "delta"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p0 = FirstPara(s);
  Paragraph* p1 = ParaOf(SListNext(p0));
  // The offsets in the table below rest on this length. "alpha" covers 0 to 5, "beta" 6 to 10, two
  // spaces follow, and "gamma" runs from 12 to 17.
  ASSERT_EQ(FirstLine(p0)->length, 17);
  // The Stay moves pass 1 to Home and End, which then keep the caret at a line end it has already
  // reached; with 0 they go on to the line before or after. The digit of the Right moves is the
  // last argument of TextCaretWordRight: from offset 7, 0 leads to the next word at 12, 1 to the
  // end of "beta" at 10, and 2 takes one space along and stops at 11.
  enum Move { kHome, kHomeStay, kEnd, kEndStay, kWordLeft, kRight0, kRight1, kRight2 };
  struct Case {
    Move move;
    Paragraph* from_para;
    int32_t from;
    Paragraph* to_para;
    int32_t to;
  } cases[] = {
      {kRight0, p0, 7, p0, 12},   {kRight1, p0, 7, p0, 10},   {kRight2, p0, 7, p0, 11},
      {kRight0, p0, 14, p0, 17},  {kRight0, p0, 5, p0, 6},    {kWordLeft, p0, 14, p0, 12},
      {kWordLeft, p0, 12, p0, 6}, {kWordLeft, p0, 3, p0, 0},  {kWordLeft, p1, 0, p0, 17},
      {kHome, p0, 7, p0, 0},      {kEnd, p0, 7, p0, 17},      {kHomeStay, p0, 0, p0, 0},
      {kHome, p1, 0, p0, 0},      {kEndStay, p0, 17, p0, 17}, {kEnd, p0, 17, p1, 5},
  };
  for (const Case& c : cases) {
    TextSetCaretAt(c.from_para, FirstLine(c.from_para), c.from, 0, s, frame);
    switch (c.move) {
      case kHome:
        TextCaretHome(s, frame, 0);
        break;
      case kHomeStay:
        TextCaretHome(s, frame, 1);
        break;
      case kEnd:
        TextCaretEnd(s, frame, 0);
        break;
      case kEndStay:
        TextCaretEnd(s, frame, 1);
        break;
      case kWordLeft:
        TextCaretWordLeft(s, frame);
        break;
      case kRight0:
        TextCaretWordRight(s, frame, 0, 0);
        break;
      case kRight1:
        TextCaretWordRight(s, frame, 0, 1);
        break;
      case kRight2:
        TextCaretWordRight(s, frame, 0, 2);
        break;
    }
    EXPECT_EQ(s->caret.para, c.to_para) << c.move << " from " << c.from;
    EXPECT_EQ(s->caret.offset, c.to) << c.move << " from " << c.from;
  }
  // The revealed rectangle spans the caret line and 12000 units either side.
  const intptr_t previous = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&RevealView));
  TextSetCaretAt(p1, FirstLine(p1), 2, 0, s, frame);
  EXPECT_EQ(TextCaretReveal(s), 1);
  KROSetVariable(KROV_VIEWSERVICE, previous);
  const int32_t fl = FrameSlot(frame, kSlotFromLeft), ft = FrameSlot(frame, kSlotFromTop);
  EXPECT_EQ(g_revealed.left, fl + s->caret_x - 12000);
  // The right and bottom edges lie one unit beyond the last unit covered, hence 12001 on the right
  // and the extra 1 at the bottom.
  EXPECT_EQ(g_revealed.right, fl + s->caret_x + 12001);
  EXPECT_EQ(g_revealed.top, ft + (s->caret_bottom - FirstLine(p1)->height) * 1000);
  EXPECT_EQ(g_revealed.bottom, ft + s->caret_bottom * 1000 + 1);
}

TEST_F(TextRelayoutTest, CaretMovesByCharacterAndLine) {
  FrameGeometry geometry;
  geometry.height = 60000;
  geometry.columns = 2;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  // A short line between two long ones makes the caret lose its offset on the way down. The
  // fillers then push the text into the second column for the last part.
  std::vector<std::string> texts = {"the first long line", "short", "the third long line"};
  for (int i = 0; i < 8; ++i) texts.push_back("filler " + std::to_string(i));
  ASSERT_EQ(StoryBuild(s, frame, Paras(texts)), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p0 = FirstPara(s);
  Paragraph* p1 = ParaOf(SListNext(p0));
  Paragraph* p2 = ParaOf(SListNext(p1));
  // Right at a line's end goes to offset 0 of the next; left comes back.
  TextSetCaretAt(p0, FirstLine(p0), FirstLine(p0)->length, 0, s, frame);
  TextCaretRight(s, frame, 1, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p1));
  EXPECT_EQ(s->caret.offset, 0);
  TextCaretLeft(s, frame, 1);
  EXPECT_EQ(s->caret.line, FirstLine(p0));
  EXPECT_EQ(s->caret.offset, FirstLine(p0)->length);
  // Down through a short line and back keeps the x.
  TextSetCaretAt(p0, FirstLine(p0), 10, 0, s, frame);
  // The goal column is set by hand to the column the caret stands in, so that the vertical moves
  // start from a matching goal.
  s->caret.goal_column = s->caret_column;
  const int32_t x0 = s->caret_x;
  TextCaretDown(s, frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p1));
  // Offset 10 does not exist in "short", so the caret stops at its end, 5. The x it aims for must
  // stay x0; if it became the x of this line end, the way back up could not return to offset 10.
  EXPECT_EQ(s->caret.offset, 5);
  TextCaretDown(s, frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p2));
  // The nearest offset to x0 on the third line.
  int32_t best = 0, best_d = INT32_MAX;
  for (int32_t k = 0; k <= FirstLine(p2)->length; ++k) {
    const int32_t x =
        TextLineMeasure(FirstLine(p2), p2, 0, 1, 0, s->caret_bottom, k, 0, 0, s, frame, nullptr);
    // The strict comparison keeps the first of two equally near offsets, and the caret move has to
    // choose the same one.
    if (std::abs(x - x0) < best_d) {
      best_d = std::abs(x - x0);
      best = k;
    }
  }
  EXPECT_EQ(s->caret.offset, best);
  TextCaretUp(s, frame, 0);
  TextCaretUp(s, frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p0));
  EXPECT_EQ(s->caret.offset, 10);
  EXPECT_EQ(s->caret_x, x0);
  // Down from a column's last line goes to the next column.
  Paragraph* p = p0;
  TextSetCaretAt(p, FirstLine(p), 0, 0, s, frame);
  // Steps on until a paragraph starts in the second column. The texts are one short line each, so
  // the paragraph before it holds the last line of the first column.
  while (s->caret_column == 0 && ParaOf(SListNext(p))) {
    p = ParaOf(SListNext(p));
    TextSetCaretAt(p, FirstLine(p), 0, 0, s, frame);
  }
  ASSERT_EQ(s->caret_column, 1);
  Paragraph* last0 = ParaOf(p->node.pred);
  TextSetCaretAt(last0, FirstLine(last0), 0, 0, s, frame);
  TextCaretDown(s, frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p));
  EXPECT_EQ(s->caret_column, 1);
  // At the story's ends nothing moves.
  TextSetCaretAt(p0, FirstLine(p0), 0, 0, s, frame);
  TextCaretLeft(s, frame, 1);
  TextCaretUp(s, frame, 0);
  EXPECT_EQ(s->caret.line, FirstLine(p0));
  EXPECT_EQ(s->caret.offset, 0);
}

TEST_F(TextRelayoutTest, TypedCharactersStayInOrder) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"ab"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  TextSetCaretAt(p, FirstLine(p), 1, 0, s, frame);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, FirstLine(p), 1};
  // Three characters typed at offset 1 of "ab" have to give "axyzb" with the caret at 1 + 3 = 4.
  // Inserting them one by one at a caret that stood still would turn them round.
  const uint8_t typed[] = {'x', 'y', 'z'};
  ASSERT_EQ(TextInsertChar(typed, 3, s, frame), 0);
  EXPECT_EQ(LineText(FirstLine(p)), "axyzb");
  EXPECT_EQ(s->caret.offset, 4);
  EXPECT_STORY_OK(s);
}

// The line cache gives every walk's answer and leaves the lines as the
// full walk does, over a fixed-seed run of typing, paragraph splits and
// joins, spacing and break changes, each followed by caret placements and
// frame starts asked both ways.
TEST_F(TextRelayoutTest, LineCacheAnswersAsTheFullWalk) {
  FrameGeometry geometry;
  geometry.height = 120000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(5, geometry);
  TextStory* s = Filled(frames, 24);
  std::mt19937 rng(46);
  // The two fields that a walk writes on the lines it passes. They are part of what the cached
  // walk must reproduce, besides the caret's place.
  struct Mark {
    int32_t space_left;
    uint8_t column;
  };
  auto marks = [&] {
    std::vector<Mark> out;
    for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
      for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
        out.push_back({LineOf(n)->space_left, LineOf(n)->column});
    return out;
  };
  // Expects the same lines in the same order as when the marks were taken, so no edit may come
  // between marks and restore.
  auto restore = [&](const std::vector<Mark>& m) {
    size_t i = 0;
    for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
      for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n), ++i) {
        LineOf(n)->space_left = m[i].space_left;
        LineOf(n)->column = m[i].column;
      }
  };
  auto same_marks = [](const std::vector<Mark>& a, const std::vector<Mark>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].space_left != b[i].space_left || a[i].column != b[i].column) return false;
    return true;
  };
  auto random_line = [&](Paragraph** para) {
    const int32_t count = SListLength(&s->paras);
    Paragraph* p =
        ParaOf(static_cast<SListNode*>(SListFindNumber(&s->paras, static_cast<int32_t>(rng() % count))));
    const int32_t lines = SListLength(&p->lines);
    *para = p;
    return LineOf(static_cast<SListNode*>(SListFindNumber(&p->lines, static_cast<int32_t>(rng() % lines))));
  };
  for (int step = 0; step < 150; ++step) {
    Paragraph* p = nullptr;
    TextLine* l = random_line(&p);
    // The modulus is the length plus one, so the end of the line can be drawn too and an empty
    // line gives 0 instead of a division by zero.
    TextSetCaretAt(p, l, static_cast<int32_t>(rng() % (l->length + 1)), 0, s, frames[0]);
    // Selection and anchor are collapsed onto the caret so that the edit below acts at this one
    // place. A selection left over from an earlier step could point at lines that have since been
    // freed.
    s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};
    switch (rng() % 5) {
      case 0: {
        const uint8_t typed[] = {'w', 'o', 'r', 'd', ' '};
        ASSERT_EQ(TextInsertChar(typed, 5, s, s->current_frame), 0);
        break;
      }
      case 1:
        ASSERT_EQ(TextSplitParagraph(s, s->current_frame, 0, 0), 0);
        break;
      case 2:
        // The remainder is taken first and then multiplied, so the spacing is 0, 8 or 16.
        TextSetParaSpacing(s, 0xFF, static_cast<uint8_t>(rng() % 3 * 8), 0xFF, 0xFF);
        break;
      case 3:
        p->break_after = static_cast<uint8_t>(rng() % 2);
        // break_after is written straight into the paragraph, past the editing calls, so the whole
        // story is laid out again before the lines are checked.
        ASSERT_EQ(TextRelayoutAll(s, 0), 0);
        break;
      default:
        if (s->caret.offset > 0) TextBackspace(s);
        break;
    }
    ASSERT_EQ(StoryCheck(s), "") << "step " << step;
    // Ask both ways from the same lines.
    for (int ask = 0; ask < 4; ++ask) {
      Paragraph* qp = nullptr;
      TextLine* ql = random_line(&qp);
      const std::vector<Mark> before = marks();
      TextLineCacheUse(1);
      TextSetCaretAt(qp, ql, 0, 0, s, frames[0]);
      const std::tuple<int32_t, int32_t, int32_t, Object*> cached{s->caret_bottom, s->caret_column,
                                                                  s->caret_frame, s->current_frame};
      const std::vector<Mark> after_cached = marks();
      // The full walk has to start from the lines as the cached walk found them. Otherwise it
      // would meet marks that the cached walk had already set, and a mark missed there would go
      // unseen.
      restore(before);
      TextLineCacheUse(0);
      TextSetCaretAt(qp, ql, 0, 0, s, frames[0]);
      const std::tuple<int32_t, int32_t, int32_t, Object*> full{s->caret_bottom, s->caret_column,
                                                                s->caret_frame, s->current_frame};
      // The switch holds for the whole program, not for one story, so it goes back on before the
      // assertions, which can leave the test early.
      TextLineCacheUse(1);
      ASSERT_EQ(cached, full) << "step " << step;
      ASSERT_TRUE(same_marks(after_cached, marks())) << "step " << step;
      // The first line of a frame.
      int32_t index = static_cast<int32_t>(rng() % 5), column = 0;
      Paragraph* fp[2] = {};
      TextLine* fl[2] = {};
      Object* ff[2] = {frames[0], frames[0]};
      // The index is written as well as read, so each way gets its own copy; one shared variable
      // would hand the result of the first walk to the second.
      int32_t fi[2] = {index, index};
      for (int way = 0; way < 2; ++way) {
        TextLineCacheUse(way == 0 ? 1 : 0);
        TextFrameStartLine(&fp[way], &fl[way], &fi[way], &column, s, &ff[way]);
      }
      TextLineCacheUse(1);
      ASSERT_EQ(fl[0], fl[1]) << "step " << step;
      ASSERT_EQ(ff[0], ff[1]) << "step " << step;
    }
  }
  EXPECT_GT(s->frames_needed, 2);
}

// Walks under a hold of the lines answer as the full walk, nested holds
// keep the lines held, and a hold that ended trusts nothing: after a split
// near the story's start, a walk under a new hold sees the moved lines.
TEST_F(TextRelayoutTest, HeldLinesAnswerAsTheFullWalk) {
  FrameGeometry geometry;
  geometry.height = 120000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(5, geometry);
  TextStory* s = Filled(frames, 24);
  std::vector<std::pair<Paragraph*, TextLine*>> lines;
  for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) lines.emplace_back(p, LineOf(n));
  ASSERT_GT(lines.size(), 40u);
  using Answer = std::tuple<int32_t, int32_t, int32_t, Object*>;
  // The full answer is taken with the cache off for just that one walk, and the cache is on again
  // when the call returns.
  auto place = [&](size_t i, bool full) {
    TextLineCacheUse(full ? 0 : 1);
    TextSetCaretAt(lines[i].first, lines[i].second, 0, 0, s, frames[0]);
    TextLineCacheUse(1);
    return Answer{s->caret_bottom, s->caret_column, s->caret_frame, s->current_frame};
  };
  // Walks back to lines the held walks passed, and (onward) on to lines
  // after them, as a spelling check goes from word to word.
  auto held_walks_agree = [&](const char* when, bool onward = false) {
    TextLinesHold(s, 1);
    TextLinesHold(s, 1);
    // The first order begins with the last line, so one walk passes the whole story and the later
    // ones go back to places it has checked. The onward order begins near the start, so walks have
    // to go on from the checked places into lines not yet passed. The indices need a story of some
    // size, which the check for more than 40 lines secures.
    const std::vector<size_t> order =
        onward ? std::vector<size_t>{1, 4, 5, lines.size() / 2, lines.size() - 1, 2}
               : std::vector<size_t>{lines.size() - 1, lines.size() / 2, 3, lines.size() - 2, 0,
                                     lines.size() / 3};
    for (size_t i : order) {
      const Answer held = place(i, false);
      TextLinesHold(s, 0);  // one of two: still held
      const Answer still = place(i, false);
      TextLinesHold(s, 1);
      EXPECT_EQ(held, place(i, true)) << when << " line " << i;
      EXPECT_EQ(still, held) << when << " line " << i;
    }
    // Two releases match the two holds at the top; the release and renewed hold inside the loop
    // cancel out. One release too few would carry the hold into the next call.
    TextLinesHold(s, 0);
    TextLinesHold(s, 0);
  };
  held_walks_agree("before the split");
  held_walks_agree("onward", true);
  // The split moves every later line down; a trust kept from the held walks
  // would place the caret where the lines were.
  Paragraph* p = FirstPara(s);
  TextSetCaretAt(p, FirstLine(p), 2, 0, s, frames[0]);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};
  ASSERT_EQ(TextSplitParagraph(s, s->current_frame, 0, 0), 0);
  // The split makes new lines and may replace old ones, so the list is built again before any of
  // its pointers is used.
  lines.clear();
  for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q)))
    for (SListNode* n = SListFirst(&q->lines); n; n = SListNext(n)) lines.emplace_back(q, LineOf(n));
  held_walks_agree("after the split");
  TextLinesHold(s, 0);  // an end without a hold changes nothing
  EXPECT_EQ(place(lines.size() - 1, false), place(lines.size() - 1, true));
  // Edits while the lines are held end the trust: a split (new records) and
  // a re-layout that makes a line taller (a height alone).
  TextLinesHold(s, 1);
  for (int edit = 0; edit < 2; ++edit) {
    // Walks to the last line first, so that under the hold the places of the whole story have been
    // checked when the edit comes. Without this there would be nothing outdated to trust.
    place(lines.size() - 1, false);
    Paragraph* second = ParaOf(SListNext(FirstPara(s)));
    if (edit == 0) {
      TextSetCaretAt(second, FirstLine(second), 1, 0, s, frames[0]);
      s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};
      ASSERT_EQ(TextSplitParagraph(s, s->current_frame, 0, 0), 0);
    } else {
      const int32_t height = FirstLine(second)->height;
      // More space before the paragraph makes its first line taller while the text stays as it is.
      // The lines below move down by the difference, which a walk that trusted the earlier places
      // would miss; the assertion on the height makes sure the case really occurs.
      second->space_before = 24;
      ASSERT_EQ(TextReflowToPara(second, s), 0);
      ASSERT_GT(FirstLine(second)->height, height);
    }
    lines.clear();
    for (Paragraph* q = FirstPara(s); q; q = ParaOf(SListNext(q)))
      for (SListNode* n = SListFirst(&q->lines); n; n = SListNext(n)) lines.emplace_back(q, LineOf(n));
    EXPECT_EQ(place(lines.size() - 1, false), place(lines.size() - 1, true)) << "edit " << edit;
  }
  TextLinesHold(s, 0);
}

// When the chain changes under a cached story, the next cached walk still
// answers as the full walk and leaves the lines alike: a middle frame made
// taller, a frame added behind text that ran past the chain's end, the
// last frame taken off, a later frame made shorter.
TEST_F(TextRelayoutTest, LineCacheFollowsChainChanges) {
  FrameGeometry geometry;
  geometry.height = 120000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(3, geometry);
  TextStory* s = Filled(frames, 40);
  // The text has to need more than the three frames linked, so that the frame added later receives
  // lines which had run past the end of the chain.
  ASSERT_GT(s->frames_needed, 3);
  Object* spare = NewFrame(geometry);
  using Answer = std::tuple<int32_t, int32_t, int32_t, Object*>;
  auto lines = [&] {
    std::vector<std::pair<Paragraph*, TextLine*>> out;
    for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p)))
      for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) out.emplace_back(p, LineOf(n));
    return out;
  };
  auto marks = [&] {
    std::vector<std::pair<int32_t, uint8_t>> out;
    for (const auto& [p, l] : lines()) out.emplace_back(l->space_left, l->column);
    return out;
  };
  auto restore = [&](const std::vector<std::pair<int32_t, uint8_t>>& m) {
    size_t i = 0;
    for (const auto& [p, l] : lines()) {
      l->space_left = m[i].first;
      l->column = m[i++].second;
    }
  };
  // The caret placed on a line both ways, cached first.
  auto compare = [&](Paragraph* p, TextLine* l, const char* change) {
    const auto before = marks();
    Answer answer[2];
    std::vector<std::pair<int32_t, uint8_t>> after[2];
    for (int way = 0; way < 2; ++way) {
      // Both ways start from the same marks, and for the cached way this changes nothing. The
      // marks after each walk are kept apart, so a difference in the lines shows even where the
      // caret agrees.
      restore(before);
      TextLineCacheUse(way == 0 ? 1 : 0);
      TextSetCaretAt(p, l, 0, 0, s, frames[0]);
      answer[way] = {s->caret_bottom, s->caret_column, s->caret_frame, s->current_frame};
      after[way] = marks();
    }
    TextLineCacheUse(1);
    EXPECT_EQ(answer[0], answer[1]) << change;
    EXPECT_EQ(after[0], after[1]) << change;
  };
  // The changes build on one another: the frame taken off is the spare one linked by the entry
  // before, and the middle frame stays tall to the end. Their order is therefore part of the test.
  const struct {
    const char* change;
    std::function<void()> apply;
  } changes[] = {
      {"taller middle frame", [&] { FrameSlotSet(frames[1], kSlotHeight, 150000); }},
      {"frame added", [&] { ASSERT_EQ(SendFrame(frames[2], kMsgLink, spare, 0), 0); }},
      {"last frame off", [&] { ASSERT_EQ(SendFrame(frames[2], kMsgLink, nullptr, 0), 0); }},
      {"shorter last frame", [&] { FrameSlotSet(frames[2], kSlotHeight, 60000); }},
  };
  for (const auto& c : changes) {
    const auto all = lines();
    // Every line's step cached, then the chain changed.
    TextSetCaretAt(all.back().first, all.back().second, 0, 0, s, frames[0]);
    c.apply();
    compare(all.back().first, all.back().second, c.change);
    // Every ninth line is enough to land in different columns and frames. The last line was
    // compared just before, as the first cached walk after the change.
    for (size_t i = 0; i < all.size(); i += 9) compare(all[i].first, all[i].second, c.change);
  }
}

// Counts how often the measuring context was borrowed and given back, so that a pass which returns
// early without closing it shows as unequal counts.
struct Lending {
  GInfo* handle = nullptr;
  int begins = 0;
  int ends = 0;
};
// The services are plain functions, so they reach the counts through this pointer. It points at a
// local of the test and is set to null at its end.
Lending* g_lending = nullptr;
int32_t Lend(GInfo** out, DocRecord*) {
  ++g_lending->begins;
  *out = g_lending->handle;
  return 0;
}
// Clearing the caller's slot is what lets the test see, by a null measure_handle, that the story
// does not keep a handle it has returned.
void TakeBack(GInfo** slot) {
  ++g_lending->ends;
  *slot = nullptr;
}

TEST_F(TextRelayoutTest, FailingPassClosesItsContextAndRestoresState) {
  FrameGeometry geometry;
  geometry.height = 120000;
  geometry.columns = 2;
  Lending lending{&g};
  g_lending = &lending;
  // A copy of the services in use with two entries replaced, so everything but the lending of the
  // context works as in the other tests.
  TextServices services = TextGetServices();
  services.begin_draw = &Lend;
  services.end_draw = &TakeBack;
  TextSetServices(&services);
  // Each allocation of the pass fails in turn, on a story not yet broken
  // into lines, until the failure lies beyond the pass.
  int failures = 0;
  int32_t answer = -1;
  bool past_last = false;
  for (long n = 1; n < 400 && !past_last; ++n) {
    // A new chain and story for each n, because a pass cut short leaves its story partly broken
    // into lines and the next round must start from the same state.
    std::vector<Object*> frames = Chain(2, geometry);
    TextStory* s = Filled(frames, 8, false);
    // Without a handle of its own the story has to borrow one, which is what puts the begin and
    // end calls in play.
    s->measure_handle = nullptr;  // the passes borrow their own
    const int32_t nesting = s->document->layout_nesting;
    lending.begins = lending.ends = 0;
    kro::MemFailAt(n);
    const long before = kro::MemAllocations();
    answer = TextRelayoutAll(s, 1);
    // Fewer than n allocations during the pass mean that the planned failure was not reached, so
    // the pass ran undisturbed. That ends the loop and allows the comparison with the driver's
    // lines.
    past_last = kro::MemAllocations() - before < n;
    // Switched off before the checks and the building of the next story, which allocate too and
    // would otherwise meet a failure meant for the pass.
    kro::MemFailAt(0);
    failures += answer == -1;
    EXPECT_TRUE(answer == 0 || answer == -1);
    EXPECT_GT(lending.begins, 0) << n;
    EXPECT_EQ(lending.begins, lending.ends) << n;
    EXPECT_EQ(s->measure_handle, nullptr) << n;
    EXPECT_EQ(s->layout_frame, nullptr) << n;
    EXPECT_EQ(s->document->layout_nesting, nesting) << n;
    EXPECT_STORY_OK(s);
    if (past_last) {
      // Through at last: the lines the driver gives.
      std::vector<Object*> fresh = Chain(2, geometry);
      s->measure_handle = &g;
      TextStory* expected = Filled(fresh, 8);
      EXPECT_EQ(Shape(s), Shape(expected));
    }
    if (HasFailure()) break;
  }
  // The answer of the last round. It is 0 when the loop ended on an undisturbed pass; together
  // with the count of failures it shows that both the failing and the successful path were taken.
  EXPECT_EQ(answer, 0);
  EXPECT_GT(failures, 0);
  g_lending = nullptr;
}

struct Hit {
  Paragraph* para = nullptr;
  TextLine* line = nullptr;
  uint8_t* pointer = nullptr;
  int32_t x = 0, bottom = 0, column = 0, index = 0, side = 0;
  uint16_t offset = 0;
  Object* frame = nullptr;
};

// Offsets are given from the frame's corner and turned into the page coordinates the hit test
// expects. The frame goes in as the one hit and comes back in h.frame as the one holding the line
// found, which may be another.
Hit HitAt(TextStory* s, Object* frame, int32_t dx, int32_t dy, int32_t side_flag = 1) {
  Hit h;
  h.frame = frame;
  const GPoint point{FrameSlot(frame, kSlotFromLeft) + dx, FrameSlot(frame, kSlotFromTop) + dy};
  h.side = TextHitTest(&h.para, &h.line, &h.pointer, &h.x, &h.offset, &h.bottom, &h.column, &h.index, s,
                       &h.frame, point, frame, nullptr, side_flag);
  return h;
}

TEST_F(TextRelayoutTest, HitTestFindsLinesAndOffsets) {
  FrameGeometry geometry;
  geometry.height = 200000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(2, geometry);
  TextStory* s = FrameStory(frames[0]);
  ASSERT_EQ(StoryBuild(s, frames[0], Paras({"first paragraph", "the last line"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* first = FirstPara(s);
  Paragraph* last = ParaOf(s->paras.tailpred);
  TextLine* last_line = FirstLine(last);
  const int32_t top = s->top_margin;
  // The bottom of the first line in internal units; TextLineMeasure gets it divided by 1000 again.
  const int32_t first_bottom = (top / 1000 + FirstLine(first)->height) * 1000;

  // Every character boundary of the first line hits itself.
  for (int32_t k = 0; k <= FirstLine(first)->length; ++k) {
    const int32_t xk = TextLineMeasure(FirstLine(first), first, 0, 1, 0, first_bottom / 1000, k, 0, 0, s,
                                       frames[0], s->measure_handle);
    // The point lies 2000 units above the line's bottom, inside the line, at the x measured for
    // offset k. Measuring and hit testing must be each other's inverse here, from offset 0 to the
    // end of the line.
    const Hit h = HitAt(s, frames[0], xk, first_bottom - 2000);
    EXPECT_EQ(h.line, FirstLine(first)) << k;
    EXPECT_EQ(h.offset, k) << k;
    EXPECT_EQ(h.pointer, FirstLine(first)->start + k);
    EXPECT_EQ(h.side, 0);
  }
  const int32_t width = FrameSlot(frames[0], kSlotWidth);
  // Points outside the text and where they land. Below the text, in the empty second column and in
  // the second frame the last line is taken, so column, index and frame come back as those of the
  // first frame. The side changes past 6000 units: 5000 left of the line gives 0, 7000 gives -1.
  // In the second frame the line comes from the story's end but the x still counts, so the left
  // margin gives offset 0.
  struct Case {
    const char* what;
    int32_t dx, dy;
    Object* frame;
    TextLine* line;
    int32_t offset;  // -1: the line's length
    int32_t side;
  } cases[] = {
      {"below the last line, far right", width / 2 - 20000, 190000, frames[0], last_line, -1, 1},
      {"empty second column", width - 30000, 5000, frames[0], last_line, -1, 1},
      {"above the first line", s->left_margin, 0, frames[0], FirstLine(first), 0, 0},
      {"just left of the line", s->left_margin - 5000, first_bottom - 2000, frames[0], FirstLine(first), 0,
       0},
      {"far left of the line", s->left_margin - 7000, first_bottom - 2000, frames[0], FirstLine(first), 0,
       -1},
      {"a frame the text does not reach", s->left_margin, 50000, frames[1], last_line, 0, 0},
  };
  for (const Case& c : cases) {
    const Hit h = HitAt(s, c.frame, c.dx, c.dy);
    EXPECT_EQ(h.line, c.line) << c.what;
    EXPECT_EQ(h.offset, c.offset < 0 ? h.line->length : c.offset) << c.what;
    EXPECT_EQ(h.side, c.side) << c.what;
    EXPECT_EQ(h.column, 0) << c.what;
    EXPECT_EQ(h.index, 0) << c.what;
    EXPECT_EQ(h.frame, frames[0]) << c.what;
  }
  // The same point as the far-left case, which answered -1, but with side_flag 0: the side is then
  // not worked out and the answer is 0.
  EXPECT_EQ(HitAt(s, frames[0], s->left_margin - 7000, first_bottom - 2000, 0).side, 0);
}

// A click puts the caret where the hit test lands and collapses the
// selection there.
TEST_F(TextRelayoutTest, ClickPlacesTheCaretAndCollapsesTheSelection) {
  FrameGeometry geometry;
  geometry.height = 200000;
  std::vector<Object*> frames = Chain(1, geometry);
  TextStory* s = FrameStory(frames[0]);
  ASSERT_EQ(StoryBuild(s, frames[0], Paras({"first paragraph", "the last line"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* first = FirstPara(s);
  Paragraph* last = ParaOf(s->paras.tailpred);
  // A selection over both paragraphs, none of whose ends lies where the click lands, so start, end
  // and anchor all have to move.
  s->sel_start = TextPosition{first, FirstLine(first), 1};
  s->sel_end = TextPosition{last, FirstLine(last), 3};
  // Far right of the short last line and well below it, so the click lands on that line's end and
  // the answer is 1.
  const GPoint below{FrameSlot(frames[0], kSlotFromLeft) + 400000,
                     FrameSlot(frames[0], kSlotFromTop) + 190000};
  EXPECT_EQ(TextClickCaret(s, frames[0], below, frames[0]), 1);
  EXPECT_EQ(s->caret.para, last);
  EXPECT_EQ(s->caret.line, FirstLine(last));
  EXPECT_EQ(s->caret.offset, FirstLine(last)->length);
  // The goals for later vertical moves must follow the click. With an old goal x, the next move up
  // or down would jump back towards the column the caret had before.
  EXPECT_EQ(s->caret.goal_offset, s->caret.offset);
  EXPECT_EQ(s->goal_x, s->caret_x);
  for (const TextPosition* p : {&s->sel_start, &s->sel_end, &s->sel_anchor}) {
    EXPECT_EQ(p->para, last);
    EXPECT_EQ(p->offset, s->caret.offset);
  }
  EXPECT_STORY_OK(s);
}

}  // namespace
}  // namespace scrivane::testing
