/*
 * Exercises the text engine's record operations on small hand-built lists and stories: run lookup,
 * character indexes, tab stop and run copying, choice of paragraph and run at the caret, format
 * comparison, and the byte form of the frame's chain record. The story tests share a fixture that
 * makes a new frame in SetUp and takes its story; they then add runs or build paragraphs before
 * calling the operation under test. Font uses and list lengths are checked as well as copied
 * values, since the operations also own or release records. The chain record test needs no story
 * and runs without the fixture.
 */
#include "wordproc/text/text_story.h"

#include <gtest/gtest.h>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

class TextStoryTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this test
    // the code below would go on with a half-made fixture.
    if (HasFatalFailure()) return;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    ASSERT_NE(story->document, nullptr);
  }
  // Adds runs at the starts given (the paragraph's first run stays).
  void AddRuns(Paragraph* p, std::initializer_list<uint32_t> starts) {
    // Runs are appended at the list's end, so the starts must be given ascending and above the
    // first run's 0 to keep the list sorted for ParaFindRun.
    for (uint32_t start : starts) {
      TextRun* run = TextRunNew();
      ASSERT_NE(run, nullptr);
      RunCopyFormat(FirstRun(p), run, story);
      run->start = start;
      // Set after the copy, which would overwrite it with the first run's style.
      run->style1 = static_cast<uint8_t>(start);  // a format of its own
      SListAddBefore(run, &p->runs.tail);
    }
  }
  void AddTabs(SList* list, std::initializer_list<int32_t> positions) {
    for (int32_t position : positions) {
      auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      ASSERT_NE(stop, nullptr);
      stop->kind = kTabLeft;
      stop->position = position;
      SListAddBefore(stop, &list->tail);
    }
  }
  Object* frame = nullptr;
  TextStory* story = nullptr;
};

TEST_F(TextStoryTest, RunLookupsFindTheFormattingRun) {
  Paragraph* p = FirstPara(story);
  AddRuns(p, {5, 9});
  EXPECT_STORY_OK(story);
  struct Case {
    uint32_t index;
    uint32_t run_start;
    int32_t span;
  } cases[] = {
      {0, 0, 5}, {4, 0, 1}, {5, 5, 4}, {8, 5, 1}, {9, 9, kRunSpanOpen}, {1000, 9, kRunSpanOpen},
  };
  // With runs at 0, 5 and 9, index 4 falls in the run at 0 and has 5 - 4 = 1 character left, while
  // index 5 already belongs to the next run. From 9 on the last run answers, however large the
  // index.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TextRun* run = ParaFindRun(p, c.index);
    EXPECT_EQ(run->start, c.run_start);
    EXPECT_EQ(RunSpan(run, c.index), c.span);
  }
  EXPECT_EQ(RunSpan(FirstRun(p), 0), 5) << "from the run's start when the index lies before it";
}

TEST_F(TextStoryTest, CharIndexCountsAcrossBlocks) {
  ASSERT_EQ(
      StoryBuild(story, frame,
                 {ParaSpec{{{"Before ", 0}}}, ParaSpec{{{"one two ", 0}, {"three four ", 1}, {"five", 2}}}}),
      0);
  EXPECT_STORY_OK(story);
  Paragraph* p = ParaOf(SListNext(FirstPara(story)));
  TextLine* first = FirstLine(p);
  TextLine* second = LineOf(SListNext(first));
  TextLine* third = LineOf(SListNext(second));
  // The count starts at the paragraph's own first line, so the 7 characters of "Before " don't
  // enter. The lines before the third hold 8 and 11 characters, giving 8 + 11 + 2 = 21 for its
  // third character.
  EXPECT_EQ(ParaCharIndex(first->start + 3, first, first, story), 3);
  EXPECT_EQ(ParaCharIndex(second->start + 6, second, first, story), 8 + 6);
  EXPECT_EQ(ParaCharIndex(third->start + 2, third, first, story), 8 + 11 + 2);
}

TEST_F(TextStoryTest, TabListCopyOverwritesAndTrims) {
  SList source, target;
  SListNew(&source);
  SListNew(&target);
  AddTabs(&source, {1000, 2000, 3000});
  AddTabs(&target, {9, 8, 7, 6, 5});
  // The first three of the five target stops are overwritten and the other two freed; the second
  // copy below goes the other way, from three stops to five.
  ASSERT_EQ(TabListCopy(&source, &target), 0);
  EXPECT_EQ(SListLength(&target), 3);
  EXPECT_TRUE(TabListEqual(&source, &target));
  AddTabs(&source, {4000, 5000});
  EXPECT_FALSE(TabListEqual(&source, &target));
  ASSERT_EQ(TabListCopy(&source, &target), 0) << "growing appends";
  EXPECT_TRUE(TabListEqual(&source, &target));
  SListFreeAll(&source);
  SListFreeAll(&target);
}

TEST_F(TextStoryTest, RunCopyFormatTakesAFontUseAndMendsAMissingNumber) {
  GFont* font = record->default_font;
  TextRun source{};
  source.font = 77;  // no such entry
  source.style1 = 3;
  source.text_colour = 4;
  TextRun* copy = TextRunNew();
  ASSERT_NE(copy, nullptr);
  SListAddBefore(copy, &FirstPara(story)->runs.tail);
  // Read just before the copy, so the difference of 1 is the use taken by RunCopyFormat alone.
  // Font 77 is not in the list, so the use falls on the entry that number 1 stands for.
  const int32_t uses = font->use_count;
  RunCopyFormat(&source, copy, story);
  EXPECT_EQ(copy->font, 1);
  EXPECT_EQ(copy->style1, 3);
  EXPECT_EQ(copy->text_colour, 4);
  EXPECT_EQ(font->use_count, uses + 1);
  RunDelete(copy, story);
  EXPECT_EQ(font->use_count, uses);
}

TEST_F(TextStoryTest, SelectionStartParagraphAndCaretRun) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"first", "second", "third"})), 0);
  Paragraph* a = FirstPara(story);
  Paragraph* b = ParaOf(SListNext(a));
  Paragraph* c = ParaOf(SListNext(b));
  AddRuns(b, {3});
  auto at = [&](Paragraph* p, uint16_t offset) { return TextPosition{p, FirstLine(p), offset}; };
  auto caret = [&](Paragraph* p, uint16_t offset) {
    // The pointer is derived from the same offset, keeping the caret's two forms of its place in
    // step. Both helpers use the first line, so offsets must lie within it.
    story->caret = TextCaret{p, FirstLine(p), FirstLine(p)->start + offset, offset, 0, 0};
  };
  // A selection from a ending at b's start: commands apply to a.
  story->sel_start = at(a, 2);
  story->sel_end = at(b, 0);
  caret(b, 0);
  EXPECT_EQ(TextSelectionStartPara(story), a);
  EXPECT_EQ(TextRunAtCaret(0, story), FirstRun(b)) << "another paragraph: its first run";
  // The same ending at c's start, c being the last paragraph: c itself.
  story->sel_end = at(c, 0);
  caret(c, 0);
  EXPECT_EQ(TextSelectionStartPara(story), c);
  // No selection: the run of the character before the caret.
  caret(b, 4);
  story->sel_start = story->sel_end = at(b, 4);
  EXPECT_EQ(TextSelectionStartPara(story), b);
  // Paragraph b has runs at 0 and 3. The character before offset 4 has index 3 and so lies in the
  // second run; before offset 3 it is index 2, in the first.
  EXPECT_EQ(TextRunAtCaret(0, story)->start, 3u);
  caret(b, 3);
  story->sel_start = story->sel_end = at(b, 3);
  EXPECT_EQ(TextRunAtCaret(0, story)->start, 0u) << "before the caret";
  // Caret at a selection's start: the run after it.
  story->sel_end = at(b, 5);
  // The selection now covers offsets 3 to 5 with the caret at its start, so the character after
  // the caret decides: index 3, the second run. Passing 1 as the first argument gives the run
  // before the caret instead.
  EXPECT_EQ(TextRunAtCaret(0, story)->start, 3u);
  EXPECT_EQ(TextRunAtCaret(1, story)->start, 0u);
  caret(b, 0);
  story->sel_start = at(b, 0);
  EXPECT_EQ(TextRunAtCaret(0, story), FirstRun(b)) << "at the paragraph's start: its first run";
  story->sel_start = story->sel_end = at(b, 0);
  EXPECT_STORY_OK(story);
}

TEST_F(TextStoryTest, FormatComparisons) {
  Paragraph* p = FirstPara(story);
  Paragraph* q = ParaNew(story, frame, 1);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(ParaCopyFormat(p, q, 0), 0);
  EXPECT_TRUE(ParaFormatEqual(p, q));
  q->break_after = 1;
  q->style = 9;
  EXPECT_TRUE(ParaFormatEqual(p, q)) << "break and style number are not compared";
  // Flips the byte whatever value was copied, so the two paragraphs are sure to differ.
  q->keep_together ^= 1;
  EXPECT_FALSE(ParaFormatEqual(p, q));
  TextRun a{}, b{};
  EXPECT_TRUE(RunFormatEqual(&a, &b));
  b.marker_number = 1;
  EXPECT_FALSE(RunFormatEqual(&a, &b));
  b.start = 7;
  // Put back to 0 so that the start is the only difference left.
  b.marker_number = 0;
  EXPECT_TRUE(RunFormatEqual(&a, &b)) << "the start is no format";
  ParaFree(q, story);
}

TEST(TextFrameLinkFile, ChainPointersNeverReachTheFile) {
  TextFrameLink link{};
  link.next = reinterpret_cast<Object*>(0x1234);
  link.prev = reinterpret_cast<Object*>(0x5678);
  link.index = 3;
  link.column_state[0] = 0xA1B2C3D4;
  link.column_state[31] = 9;
  link.relayout = 1;
  link.bottom_reserve = -200;
  uint8_t bytes[kFrameLinkFileBytes];
  TextFrameLinkEncode(&link, bytes);
  // The two links take four bytes apiece in the file form, followed by the index at 8 and the
  // column words from 12, which is why byte 12 is the low byte of the first word.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
  EXPECT_EQ(bytes[12], 0xD4) << "little-endian";
  TextFrameLink back{};
  // A non-null value beforehand shows that decoding writes null itself and doesn't just leave the
  // field alone.
  back.next = reinterpret_cast<Object*>(0x1);
  TextFrameLinkDecode(bytes, &back);
  EXPECT_EQ(back.next, nullptr);
  EXPECT_EQ(back.index, 3);
  EXPECT_EQ(back.column_state[0], 0xA1B2C3D4u);
  EXPECT_EQ(back.column_state[31], 9u);
  EXPECT_EQ(back.relayout, 1u);
  EXPECT_EQ(back.bottom_reserve, -200);
}

}  // namespace
}  // namespace scrivane::testing
