/*
 * Checks mouse selection, highlight painting, the format painter, drops and the cloning of a frame
 * by sending real messages to a text frame and reading back the story. The fixture installs a view
 * service that paints at once, so each mouse event leaves its InvertRect calls in the recorded
 * drawing log. A test notes the log's length before an action and then looks only at what was
 * added. Page points are measured from character positions, so no test depends on fixed
 * coordinates, and the story's structure is checked after each mouse event.
 */
#include "wordproc/text/text_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {
namespace {

// The drawing handle for PaintingView, which is a plain function and cannot reach the fixture. It
// is set only while a test runs; when null, the view answers 0 and nothing is painted.
GInfo* g_paint = nullptr;

// A view that paints at once (operation 13) as the page view does: the
// frame's message 29 with the view's handle in inverting mode.
intptr_t PaintingView(void* object, int32_t operation, intptr_t /*a*/, intptr_t b) {
  // b goes through untouched: it carries the highlight record that the frame's own painter filled
  // in.
  if (operation == 13 && g_paint) return SendFrame(static_cast<Object*>(object), kMsgDrawCaret, g_paint, b);
  return 0;
}

class TextSelectTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so it has to be asked
    // for here before g is used.
    if (HasFatalFailure()) return;
    g_paint = &g;
    previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&PaintingView));
  }
  void TearDown() override {
    // The view variable outlives the test, so the former service goes back before the base takes
    // the story down; calls made during that no longer reach PaintingView.
    KROSetVariable(KROV_VIEWSERVICE, previous_view_);
    g_paint = nullptr;
    EditingTest::TearDown();
  }

  // The page point inside the character at index of paragraph para.
  // The caret is left where it was.
  GPoint PointAt(int32_t para, int32_t index) {
    // Placing the caret is used as the measuring tool, which overwrites all of these fields. They
    // are saved here and written back once the point is known, so that a drag under way is not
    // disturbed.
    const TextCaret caret = story->caret;
    const int32_t bottom = story->caret_bottom, x = story->caret_x, goal = story->goal_x;
    const uint16_t column = story->caret_column, chain = story->caret_frame;
    const TextPosition at = At(para, index);
    TextSetCaretAt(at.para, at.line, at.offset, 0, story, frame);
    // caret_x is already in page units, while caret_bottom is in points and is scaled by 1000.
    // Going 1000 right lands inside the character and 3000 up lands above the line's bottom: a
    // caret_bottom of 24 gives 21000 below the frame's top.
    const GPoint point{frame->bounds.left + story->caret_x + 1000,
                       frame->bounds.top + story->caret_bottom * 1000 - 3000};
    story->caret = caret;
    story->caret_bottom = bottom;
    story->caret_x = x;
    story->goal_x = goal;
    story->caret_column = column;
    story->caret_frame = chain;
    return point;
  }
  // A point well left of the line holding the character.
  GPoint LeftOf(int32_t para, int32_t index) {
    GPoint point = PointAt(para, index);
    // Only x changes, so the point still belongs to the same line by its height.
    point.x = frame->bounds.left + story->left_margin - 9000;
    return point;
  }
  void Mouse(GPoint point, intptr_t phase, uint16_t clicks = 1, uint16_t modifiers = 0) {
    TextMouseRecord record{point.x, point.y, modifiers, clicks};
    EXPECT_EQ(SendFrame(frame, kMsgMouse, &record, phase), 0);
    EXPECT_STORY_OK(story);
  }
  void Click(GPoint point, uint16_t clicks = 1, uint16_t modifiers = 0) {
    Mouse(point, kMousePress, clicks, modifiers);
    Mouse(point, kMouseRelease, clicks, modifiers);
  }
  std::string Selected() {
    char out[256];
    // A zero answer becomes an empty string, so "" in a test means that nothing is selected.
    return TextGetSelection(out, sizeof out, 0, kSelectionRaw, story) ? std::string(out) : std::string();
  }
  // The highlight rectangles (left, top, right, bottom in device pixels)
  // inverted since mark; the caret, two pixels wide, is not one.
  std::vector<std::vector<int64_t>> Inverted(size_t mark) {
    std::vector<std::vector<int64_t>> out;
    const auto& calls = dc->calls();
    for (size_t i = mark; i < calls.size(); ++i)
      if (calls[i].op == "InvertRect" && calls[i].args[2] - calls[i].args[0] > 2)
        out.push_back(calls[i].args);
    return out;
  }
  // Their top edges: the lines painted.
  std::set<int64_t> InvertedLines(size_t mark) {
    std::set<int64_t> tops;
    // A set, so that several rectangles on one line count as one line.
    for (const auto& r : Inverted(mark)) tops.insert(r[1]);
    return tops;
  }

 private:
  intptr_t previous_view_ = 0;
};

TEST_F(TextSelectTest, ClicksSelectTheWordThenTheLine) {
  // Index 7 is the r of "word"; the double click has to leave out the bracket before it and the
  // bracket and comma after it.
  Build({"say (word), then more"});
  Click(PointAt(0, 7));
  Click(PointAt(0, 7), 2);
  EXPECT_EQ(Selected(), "word");
  Click(PointAt(0, 7), 3);
  EXPECT_EQ(Selected(), "say (word), then more");

  Click(PointAt(0, 1));
  EXPECT_EQ(Selected(), "");
  // The click count is 1 here: the position left of the text selects the line, not the number of
  // clicks.
  Click(LeftOf(0, 1));
  EXPECT_EQ(Selected(), "say (word), then more");
}

TEST_F(TextSelectTest, DragsGrowByTheUnitTheyStartedWith) {
  Build({"alpha beta gamma delta", "second line here", "third line there"});
  // Started with a double click: whole words both ways.
  Click(PointAt(0, 7));
  Mouse(PointAt(0, 7), kMousePress, 2);
  // Index 13 lies in "gamma" and index 2, used next, in "alpha". The word first clicked stays
  // selected whole on whichever side of it the mouse goes.
  Mouse(PointAt(0, 13), kMouseMove, 2);
  EXPECT_EQ(Selected(), "beta gamma");
  Mouse(PointAt(0, 2), kMouseMove, 2);
  EXPECT_EQ(Selected(), "alpha beta");
  Mouse(PointAt(0, 2), kMouseRelease, 2);

  // Started left of a line: whole lines.
  Mouse(LeftOf(1, 3), kMousePress);
  Mouse(PointAt(2, 4), kMouseMove);
  // The raw selection puts nothing between paragraphs, hence "herethird".
  EXPECT_EQ(Selected(), "second line herethird line there");
  Mouse(PointAt(2, 4), kMouseRelease);
}

TEST_F(TextSelectTest, DraggingBackPastTheAnchorRepaintsOnlyChangedLines) {
  Build({"first paragraph text", "second paragraph text", "third paragraph text"});
  Click(PointAt(0, 6));
  Mouse(PointAt(0, 6), kMousePress);
  Mouse(PointAt(2, 3), kMouseMove);
  EXPECT_EQ(InvertedLines(0).size(), 3u);

  size_t mark = dc->calls().size();
  Mouse(PointAt(2, 8), kMouseMove);
  EXPECT_EQ(InvertedLines(mark).size(), 1u);  // the third line alone

  mark = dc->calls().size();
  // The third line loses its highlight and the second loses the part after index 4, which makes
  // two lines.
  Mouse(PointAt(1, 4), kMouseMove);
  EXPECT_EQ(InvertedLines(mark).size(), 2u);  // the first line stays as it was

  mark = dc->calls().size();
  // The caret crosses the anchor at index 6. The first line changes from 6 onwards to 2 up to 6,
  // and the second goes off.
  Mouse(PointAt(0, 2), kMouseMove);
  EXPECT_EQ(Selected(), "rst ");
  // The ends are kept in text order, so the anchor is now the selection's end.
  EXPECT_EQ(story->sel_end.offset, 6);
  EXPECT_EQ(InvertedLines(mark).size(), 2u);  // the third line was already off
  Mouse(PointAt(0, 2), kMouseRelease);
}

TEST_F(TextSelectTest, ShiftClickSelectsFromTheOldCaret) {
  Build({"one two three four"});
  Click(PointAt(0, 4));
  // The plain click left the caret at 4, which becomes the anchor; 4 up to 13 is "two three".
  Click(PointAt(0, 13), 1, kMouseShift);
  EXPECT_EQ(Selected(), "two three");
}

TEST_F(TextSelectTest, ASelectionPastAParagraphEndHighlightsThePilcrow) {
  Build({"end here", "next"});
  const size_t mark = dc->calls().size();
  Select(0, 0, 0, 8);
  TextSaveSelection(story);
  // Only differences from the saved selection are inverted. With both saved ends emptied, the
  // whole selected part of the line is painted and can be measured.
  story->saved_start = story->saved_end = TextPosition{};
  TextSetSelection(FirstLine(Para(0)), Para(0), FirstLine(Para(0)), Para(0), story, frame);
  const auto within = Inverted(mark);
  ASSERT_EQ(within.size(), 1u);

  const size_t mark2 = dc->calls().size();
  story->saved_start = story->saved_end = TextPosition{};
  // The end moves from behind the last character to the start of the next paragraph, so the
  // paragraph's end is now selected too.
  story->sel_end = At(1, 0);
  TextSetSelection(FirstLine(Para(0)), Para(0), FirstLine(Para(0)), Para(0), story, frame);
  const auto past = Inverted(mark2);
  ASSERT_EQ(past.size(), 1u);
  EXPECT_EQ(past[0][0], within[0][0]);
  EXPECT_GT(past[0][2], within[0][2]);  // wider by the pilcrow
}

TEST_F(TextSelectTest, CharAtCaretReadsBackAcrossABlockStart) {
  // Two paragraphs that fill block 0, a third in block 1.
  BuildParas(InBlocks({std::string(600, 'a'), std::string(399, 'b') + "z", "cd"}));
  ASSERT_GT(KROArrayCount(story->block_start), 1);
  Caret(2, 0);
  // With the caret still in block 0 the reads below would not cross a block start.
  ASSERT_EQ(story->caret_block, 1);
  EXPECT_EQ(TextCharAtCaret(-1, story), 'z');
  EXPECT_EQ(TextCharAtCaret(-2, story), 'b');
  Caret(2, 1);
  EXPECT_EQ(TextCharAtCaret(-1, story), 'c');
  Caret(0, 0);
  EXPECT_EQ(TextCharAtCaret(-1, story), 0);
}

TEST_F(TextSelectTest, FormatPainterPicksUpAndPaints) {
  Build({"bold text", "plain line"});
  Style(0, 0, 4, 1);
  // While waiting, the next click picks up the format under it; the click after that applies it to
  // the paragraph.
  story->format_painter = kPainterWaiting;
  Click(PointAt(0, 2));
  EXPECT_EQ(story->format_painter, kPainterHolding);
  EXPECT_EQ(story->painter_bytes[0], 1);
  Click(PointAt(1, 3));
  EXPECT_EQ(Runs(Para(1)), (std::vector<std::pair<uint32_t, int>>{{0, 1}}));
  EXPECT_EQ(story->format_painter, kPainterHolding);
  EXPECT_STORY_OK(story);
  // The picked-up format hangs on the record. It is released here and the field cleared, so that
  // no pointer to freed memory stays behind.
  MemRelease(record->format_clipboard);
  record->format_clipboard = nullptr;
}

TEST_F(TextSelectTest, CaretFontShowsEmptyBoxesForAMixedSelection) {
  Build({"one two three"});
  Caret(0, 2);
  TextUpdateCaretFont(story, frame);
  EXPECT_STRNE(record->chosen_face, "");
  EXPECT_GT(record->chosen_size, 0);
  // The middle word in another face.
  Style(0, 4, 7, 0);
  GFontSpec spec = StoryFontOf(story, FirstRun(Para(0))->font)->spec;
  std::strcpy(spec.face, "Courier New");
  spec.size = 9000;
  GFont* other = record->host.font_create(&spec, 0, &record->host);
  ASSERT_NE(other, nullptr);
  TextRun* middle = ParaFindRun(Para(0), 5);
  // The run gives up its old font before the number is overwritten, because afterwards that font
  // could no longer be found through the run.
  if (GFont* old = StoryFontOf(story, middle->font)) record->host.font_release(old, &record->host);
  middle->font = static_cast<uint8_t>(other->number);
  Select(0, 0, 0, 3);
  TextUpdateCaretFont(story, frame);
  EXPECT_STRNE(record->chosen_face, "");
  // Index 0 up to 9 takes in both faces and both sizes, so there is no single value to show; 0 up
  // to 3 above stayed within one.
  Select(0, 0, 0, 9);
  TextUpdateCaretFont(story, frame);
  EXPECT_STREQ(record->chosen_face, "");
  EXPECT_EQ(record->chosen_size, 0);
}

TEST_F(TextSelectTest, DroppedTextMovesOrCopiesAndIsSelected) {
  Build({"move these words", "target"});
  Object* source = frame;
  TextStory* from = story;
  // A move inside the story.
  Select(0, 5, 0, 11);
  // The point is at the end of "target", and "these " is taken out of the first paragraph and put
  // there.
  TextDropRecord drop{PointAt(1, 6), source};
  ASSERT_EQ(SendFrame(frame, kMsgDrop, &drop, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"move words", "targetthese "}));
  EXPECT_EQ(Selected(), "these ");
  EXPECT_STORY_OK(story);
  // A drop inside the selection does nothing.
  TextDropRecord inside{PointAt(1, 8), source};
  ASSERT_EQ(SendFrame(frame, kMsgDrop, &inside, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"move words", "targetthese "}));

  // A copy into another frame keeps the source.
  Fresh();
  Build({"into"});
  TextDropRecord copy{PointAt(0, 4), source};
  // The source is no longer the fixture's current story, so its selection is written directly into
  // the one kept in from.
  from->sel_start = from->sel_anchor = TextPosition{FirstPara(from), FirstLine(FirstPara(from)), 0};
  from->sel_end = TextPosition{FirstPara(from), FirstLine(FirstPara(from)), 4};
  ASSERT_EQ(SendFrame(frame, kMsgDrop, &copy, 1), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"intomove"}));
  EXPECT_EQ(ParaText(FirstPara(from)), "move words");
  EXPECT_STORY_OK(story);
  EXPECT_STORY_OK(from);
}

TEST_F(TextSelectTest, ACopiedFrameCarriesItsTextIntoTheDocument) {
  Build({"first", "second"});
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, frame, 2), 0);
  ASSERT_EQ(FrameStory(copy)->scrap_mode, kScrapOwned);
  // The clone is hung on the first page by hand, with owner and document set, before it is
  // adopted. Until then its text is still held in the owned scrap form, which adoption turns into
  // the document's own.
  copy->owner = copy->document = world;
  copy->page = 0;
  SListAddAfter(copy, &world->pages[0]->objects);
  ASSERT_EQ(ObjectAdopt(nullptr, copy, 1), 0);
  TextStory* s = FrameStory(copy);
  std::vector<std::string> texts;
  for (SListNode* p = SListFirst(&s->paras); p; p = SListNext(p)) texts.push_back(ParaText(ParaOf(p)));
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(s->scrap_mode, kScrapNone);
  EXPECT_STORY_OK(s);
}

}  // namespace
}  // namespace scrivane::testing
