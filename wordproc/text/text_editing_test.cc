/*
 * Builds small stories through the editing fixture, runs one editing operation on them and
 * compares the paragraphs' texts, often with runs, caret and a check of the whole story's
 * structure. The tests share the fixture's world, frame, story and record, so a loop over cases
 * calls Fresh before it builds the next story. Deletions are undone either by the core's "Undo"
 * command, which covers the recorded step as well, or by calling TextUndo directly. The larger
 * tests reach one result in two ways, or keep a plain model beside the story, and require both to
 * agree.
 */
#include "wordproc/text/text_editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/memory.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/object_list.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_select.h"

namespace scrivane::testing {
namespace {

using RunList = std::vector<std::pair<uint32_t, int>>;

class TextEditingTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this test
    // the commands would be registered on a world that was not fully set up.
    if (HasFatalFailure()) return;
    ASSERT_EQ(ObjectCommandsRegister(), 0);
  }
  void TearDown() override {
    // The commands go before the base fixture takes its world down, the reverse of the order in
    // SetUp.
    ObjectCommandsUnregister();
    EditingTest::TearDown();
  }
  // Runs the step recorded in the core, so a test using it fails if the deletion recorded none,
  // which a direct call of TextUndo would not show.
  int32_t Undo() { return CommandExecuteByName(world, "Undo", 0); }
};

TEST_F(TextEditingTest, TheObjectEditCommandsReachTheActiveFrame) {
  Build({"one two", "three"});
  // Objects copied while no frame is active fill the object clipboard.
  Object* drawing = NewDrawing(0, 1000, 1000, 5000, 5000);
  world->active = nullptr;
  // With no active frame, "Copy" has only the selected drawing to act on. The drawing is
  // deselected again before the frame becomes active, so the later commands work on text alone.
  ObjectSetSelected(drawing, kSelectOn);
  ASSERT_EQ(CommandExecuteByName(world, "Copy", 0), 0);
  EXPECT_FALSE(SListIsEmpty(&ObjectClipboard()->objects));
  ObjectSetSelected(drawing, kSelectNone);
  world->active = frame;
  // Copying text empties it.
  Select(0, 0, 0, 3);
  ASSERT_EQ(CommandExecuteByName(world, "Copy", 0), 0);
  EXPECT_TRUE(SListIsEmpty(&ObjectClipboard()->objects));
  ASSERT_EQ(CommandExecuteByName(world, "SelectAll", 0), 0);
  EXPECT_EQ(story->sel_start.para, Para(0));
  EXPECT_EQ(story->sel_start.offset, 0);
  EXPECT_EQ(story->sel_end.para, Para(1));
  EXPECT_EQ(story->sel_end.offset, 5);
  ASSERT_EQ(CommandExecuteByName(world, "Erase", 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three"}));
  SListRemove(drawing);
  ObjectDelete(&drawing);
}

// A deletion itself executes "Erase" with kEraseRecordOnly to record its step. This checks that an
// ordinary "Erase" with argument 0 straight afterwards still deletes: "one two three" loses "one
// ", then "two ", and "three" stays.
TEST_F(TextEditingTest, EraseRightAfterADeletionDeletesTheNewSelection) {
  Build({"one two three"});
  Select(0, 0, 0, 4);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"two three"}));
  Select(0, 0, 0, 4);
  ASSERT_EQ(CommandExecuteByName(world, "Erase", 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"three"}));
}

// The range runs from offset 5 of "first part" to offset 6 of "second tail", leaving "first" and "
// tail". The styled run began at 7 in the second paragraph, so it lands at 7 - 6 + 5 = 6 in the
// joined one. The joined paragraph keeps justification 2, that of the paragraph where the range
// starts.
TEST_F(TextEditingTest, DeletionAcrossParagraphsKeepsTheFirstFormatAndTheTailRuns) {
  Build({"first part", "second tail"});
  Para(0)->justification = 2;
  Para(1)->justification = 1;
  Style(1, 7, 11, 1);
  Select(0, 5, 1, 6);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first tail"}));
  EXPECT_EQ(Para(0)->justification, 2);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {6, 1}}));
  EXPECT_EQ(CaretIndex(), 5);
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, DeletionEdgesKeepTheStoryWhole) {
  // The cases put the range's ends on paragraph edges: everything, inside one paragraph, from one
  // paragraph's end to another's start over a whole one between, a start to the next start, and a
  // start in an empty paragraph. In the last, "" joins "ef", the rest of "def" after offset 1.
  struct Case {
    std::vector<std::string> texts;
    int32_t from_para, from, to_para, to;
    std::vector<std::string> left;
  } cases[] = {
      {{"all", "of", "it"}, 0, 0, 2, 2, {""}},         {{"abc", "def"}, 0, 1, 0, 2, {"ac", "def"}},
      {{"abc", "def", "ghi"}, 0, 3, 2, 0, {"abcghi"}}, {{"abc", "def"}, 0, 0, 1, 0, {"def"}},
      {{"abc", "", "def"}, 1, 0, 2, 1, {"abc", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.front());
    Fresh();
    Build(c.texts);
    Select(c.from_para, c.from, c.to_para, c.to);
    ASSERT_EQ(TextDeleteRange(story, frame), 0);
    EXPECT_EQ(Texts(), c.left);
    EXPECT_STORY_OK(story);
  }
  Caret(0, 0);
  EXPECT_EQ(TextDeleteRange(story, frame), -1);  // nothing selected
}

// Text over two blocks, all of it deleted: the line left starts block 0,
// which the caret's block then is.
TEST_F(TextEditingTest, DeletingAllOfALongStoryLeavesItAsNew) {
  Build({""});
  ASSERT_EQ(TextInsertPlain(std::string(1500, 'e').c_str(), story, frame, 0), 0);
  // Makes sure that 1500 characters really need a second block; otherwise the later check that
  // this block is gone would prove nothing.
  ASSERT_NE(story->block_start[1], nullptr);
  Select(0, 0, 0, 1500);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
  EXPECT_EQ(story->block_start[1], nullptr);
  EXPECT_STORY_OK(story);
}

// A deletion over many full blocks, with empty paragraphs, a styled run and
// a marked run behind the range, leaves the story as deleting the same range
// about a paragraph at a time from its end (no deletion then spans more than
// two blocks); the blocks then hold exactly the lines' bytes, the drop
// position inside the range ends at its start, and Undo restores the text.
TEST_F(TextEditingTest, ADeletionOverManyBlocksEndsAsDeletingItPieceByPiece) {
  // The fixed seed gives the same paragraphs on each run, so a failing case can be repeated.
  std::mt19937 rng(29);
  std::vector<std::string> texts;
  for (int i = 0; i < 120; ++i)
    texts.push_back(i % 17 == 5 ? "" : Words(rng, 30 + static_cast<int>(rng() % 40)));
  // The first paragraph of each block, as InBlocks fills them.
  std::vector<int32_t> block_first;
  int32_t previous_block = -1;
  const std::vector<ParaSpec> specs = InBlocks(texts);
  for (size_t i = 0; i < specs.size(); ++i) {
    // A paragraph opens a block when its first line lies in another block than the first line of
    // the paragraph before. Starting from -1 makes paragraph 0 count too.
    if (specs[i].lines[0].block == previous_block) continue;
    previous_block = specs[i].lines[0].block;
    block_first.push_back(static_cast<int32_t>(i));
  }
  // The case "whole blocks" reads entry 9 of this list, and the test needs a story long enough for
  // its ranges to span many blocks.
  ASSERT_GT(block_first.size(), 10u);
  const int32_t last = static_cast<int32_t>(texts.size()) - 1;
  auto length = [&](int32_t para) { return static_cast<int32_t>(texts[static_cast<size_t>(para)].size()); };
  struct Case {
    const char* name;
    int32_t from_para, from, to_para, to;
  } cases[] = {
      {"inside paragraphs", 3, 5, 100, 7},
      {"whole blocks", block_first[2], 0, block_first[9] - 1, length(block_first[9] - 1)},
      {"all", 0, 0, last, length(last)},
      {"to the end", 10, 4, last, length(last)},
      {"from the start", 0, 0, 91, 3},
  };
  struct Outcome {
    std::vector<std::string> texts;
    std::vector<std::vector<int>> lines;
    std::vector<std::tuple<int32_t, uint32_t, int, int>> runs;
    std::pair<int32_t, int32_t> caret, drop;
  };
  // Counts the paragraphs in front of p, since pointers from two separately built stories cannot
  // be compared. A paragraph that is not in the list gives the number of paragraphs.
  auto index_of = [&](const Paragraph* p) {
    int32_t n = 0;
    for (SListNode* q = SListFirst(&story->paras); q && ParaOf(q) != p; q = SListNext(q)) ++n;
    return n;
  };
  // Turns a line and an offset in it into an offset in the paragraph by adding the lengths of the
  // lines before. With lines of 10 and 12 characters in front, offset 4 in the third line gives
  // 26.
  auto offset_in = [](const TextPosition& at) {
    int32_t n = at.offset;
    for (SListNode* l = SListFirst(&at.para->lines); l && LineOf(l) != at.line; l = SListNext(l))
      n += LineOf(l)->length;
    return n;
  };
  // Bytes the lines hold against bytes the blocks hold.
  auto bytes = [&]() {
    // The sum over the blocks stops at the first empty slot, so it relies on the used blocks
    // standing together at the front. Equal sums mean that a deletion left no unowned bytes in a
    // block.
    int64_t in_lines = 0, in_blocks = 0;
    for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p))
      for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l)) in_lines += LineOf(l)->length;
    for (int32_t b = 0; b < KROArrayCount(story->block_start) && story->block_start[b]; ++b)
      in_blocks += story->block_end[b] - story->block_start[b];
    return std::make_pair(in_lines, in_blocks);
  };
  // The first paragraph where two texts differ; empty when they agree.
  auto differ = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
      if (i >= a.size() || i >= b.size() || a[i] != b[i])
        return "paragraph " + std::to_string(i) + ": \"" + (i < a.size() ? a[i] : "(none)") +
               "\" against \"" + (i < b.size() ? b[i] : "(none)") + "\"";
    return std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    // Way 0 deletes the range at once, undoes that and deletes it again; way 1 removes the same
    // range in small pieces. Each starts from a freshly built story.
    for (int way = 0; way < 2; ++way) {
      SCOPED_TRACE(way);
      Fresh();
      BuildParas(specs);
      // Styling characters 2 to 9 splits the paragraph behind the range, and the second run, the
      // styled one, gets the marker. Both must come through the deletion unchanged. Ranges that
      // reach the last paragraph have nothing behind them to style.
      if (c.to_para < last) {
        Style(c.to_para + 1, 2, 9, 1);
        RunOf(SListNext(FirstRun(Para(c.to_para + 1))))->marker_kind = kMarkerIndex;
      }
      const int32_t middle = (c.from_para + c.to_para) / 2;
      story->drop = At(middle, length(middle) / 2);
      if (way == 0) {
        Select(c.from_para, c.from, c.to_para, c.to);
        ASSERT_EQ(TextDeleteRange(story, frame), 0);
        EXPECT_STORY_OK(story);
        EXPECT_EQ(bytes().first, bytes().second);
        ASSERT_EQ(Undo(), 0);
        EXPECT_EQ(differ(Texts(), texts), "");
        EXPECT_STORY_OK(story);
        EXPECT_EQ(bytes().first, bytes().second);
        // The first deletion moved the drop position, so it is set again; the second deletion then
        // starts from the same position as the piecewise way.
        story->drop = At(middle, length(middle) / 2);
        Select(c.from_para, c.from, c.to_para, c.to);
        ASSERT_EQ(TextDeleteRange(story, frame), 0);
      } else {
        int32_t end_para = c.to_para, end = c.to;
        // Works backwards from the range's end. For 3:5 to 100:7 it deletes 100:0 to 100:7, then
        // from the middle of paragraph 99 to 100:0, which joins the two, then 99:0 to that middle,
        // and so on. In paragraph 3 it stops at offset 5.
        while (end_para > c.from_para || end > c.from) {
          int32_t para = end_para, at = 0;
          if (end_para == c.from_para) {
            at = c.from;
          } else if (end == 0) {
            para = end_para - 1;
            at = static_cast<int32_t>(ParaText(Para(para)).size()) / 2;
            // The middle of the first paragraph may lie before the range's start, and deleting
            // from there would remove text that has to stay.
            if (para == c.from_para) at = std::max(at, c.from);
          }
          Select(para, at, end_para, end);
          ASSERT_EQ(TextDeleteRange(story, frame), 0)
              << para << ":" << at << " to " << end_para << ":" << end;
          end_para = para;
          end = at;
        }
      }
      EXPECT_STORY_OK(story);
      EXPECT_EQ(bytes().first, bytes().second);
      Outcome& o = outcome[way];
      o.texts = Texts();
      for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p)) {
        o.lines.emplace_back();
        for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l))
          o.lines.back().push_back(LineOf(l)->length);
      }
      for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p))
        for (SListNode* r = SListFirst(&ParaOf(p)->runs); r; r = SListNext(r))
          o.runs.emplace_back(index_of(ParaOf(p)), RunOf(r)->start, RunOf(r)->style1, RunOf(r)->marker_kind);
      o.caret = {index_of(story->caret.para), CaretIndex()};
      o.drop = {index_of(story->drop.para), offset_in(story->drop)};
      TextUndoFlush(story);
    }
    EXPECT_EQ(differ(outcome[0].texts, outcome[1].texts), "");
    EXPECT_EQ(outcome[0].lines, outcome[1].lines);
    EXPECT_EQ(outcome[0].runs, outcome[1].runs);
    EXPECT_EQ(outcome[0].caret, outcome[1].caret);
    // The drop position in the range ends where the range was.
    EXPECT_EQ(outcome[0].drop, std::make_pair(c.from_para, c.from));
    // Builds the expected text from the original strings alone, so a mistake made alike by both
    // ways still shows: the first paragraph up to the range, joined to the end paragraph's tail,
    // then the paragraphs after it.
    std::vector<std::string> left(texts.begin(), texts.begin() + c.from_para + 1);
    left.back() = left.back().substr(0, static_cast<size_t>(c.from)) +
                  texts[static_cast<size_t>(c.to_para)].substr(static_cast<size_t>(c.to));
    left.insert(left.end(), texts.begin() + c.to_para + 1, texts.end());
    EXPECT_EQ(differ(outcome[0].texts, left), "");
  }
}

// A range over the whole text of paragraphs, without the last one's end,
// leaves that paragraph empty; Undo then puts the text back in front of it
// (removing it too joined the paragraph after to the restored text).
TEST_F(TextEditingTest, DeletingTheTextOfWholeParagraphsKeepsTheLastOnesEnd) {
  const std::vector<std::string> texts{"aa", "bb", "cc", "dd"};
  // The end offset decides what remains. From 1:0 to 2:2 the range stops before the end of "cc",
  // so an empty paragraph stays between "aa" and "dd"; from 1:0 to 3:0 it takes in the end of
  // "cc", and "dd" moves up directly behind "aa".
  struct Case {
    int32_t from_para, from, to_para, to;
    std::vector<std::string> left;
  } cases[] = {
      {1, 0, 2, 2, {"aa", "", "dd"}},
      {1, 0, 1, 2, {"aa", "", "cc", "dd"}},
      {1, 0, 3, 2, {"aa", ""}},
      {0, 0, 2, 2, {"", "dd"}},
      {3, 0, 3, 2, {"aa", "bb", "cc", ""}},
      {1, 0, 3, 0, {"aa", "dd"}},
      {0, 0, 3, 2, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.left));
    Fresh();
    Build(texts);
    // The break is set on the paragraph in which the range ends, and undo must put it back on that
    // paragraph, not on a neighbour.
    Para(c.to_para)->break_after = 1;
    Select(c.from_para, c.from, c.to_para, c.to);
    ASSERT_EQ(TextDeleteRange(story, frame), 0);
    EXPECT_EQ(Texts(), c.left);
    EXPECT_EQ(CaretIndex(), 0);
    EXPECT_STORY_OK(story);
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(Texts(), texts);
    EXPECT_EQ(Para(c.to_para)->break_after, 1);
    EXPECT_STORY_OK(story);
  }
}

// The range starts at the end of "keep", behind text that stays, so "gone" disappears as a
// paragraph and leaves no empty one. Its break then has to move to "keep", or the break before
// "next" would be lost.
TEST_F(TextEditingTest, ARemovedEndParagraphPassesItsBreakBack) {
  Build({"keep", "gone", "next"});
  Para(1)->break_after = 1;
  Select(0, 4, 1, 4);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"keep", "next"}));
  EXPECT_EQ(Para(0)->break_after, 1);
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, UndoThroughTheCoreRestoresTheDeletionOnce) {
  Build({"one two", "three", "four five"});
  Para(1)->break_after = 1;
  Para(1)->justification = 3;
  Style(1, 0, 3, 1);
  Select(0, 4, 2, 5);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one five"}));
  EXPECT_EQ(record->undo_state, 2);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three", "four five"}));
  EXPECT_EQ(Para(1)->break_after, 1);
  EXPECT_EQ(Para(1)->justification, 3);
  EXPECT_EQ(Runs(Para(1)), (RunList{{0, 1}, {3, 0}}));
  EXPECT_EQ(record->undo_state, 0);
  EXPECT_STORY_OK(story);
  // The step is used up, so only the text is checked here and not the command's result. A second
  // restore would insert the deleted text twice.
  Undo();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three", "four five"}));
}

TEST_F(TextEditingTest, UndoRemovesTheTypedCharactersFirst) {
  Build({"hello world"});
  Select(0, 5, 0, 11);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  ASSERT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>("!!!"), 3, story, frame), 0);
  // The insertion is called directly, so the test sets the count itself. TextUndo removes that
  // many characters first: "hello!!!" goes back to "hello", and then " world" is restored.
  record->typed_count = 3;
  EXPECT_EQ(Texts(), (std::vector<std::string>{"hello!!!"}));
  TextUndo(story, 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"hello world"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, AFailedUndoPasteKeepsTheStep) {
  Build({"keep this text"});
  Select(0, 4, 0, 9);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  // An allocation fails while the undo pastes. The text must stay as the deletion left it and the
  // state must stay 2, so that the same undo succeeds once the failure is switched off.
  kro::MemFailAt(1);
  TextUndo(story, 0);
  kro::MemFailAt(0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"keep text"}));
  EXPECT_EQ(record->undo_state, 2);
  EXPECT_STORY_OK(story);
  TextUndo(story, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"keep this text"}));
  EXPECT_EQ(record->undo_state, 0);
}

TEST_F(TextEditingTest, AClickBetweenDeletionAndUndoDropsTheUndo) {
  Build({"some words here"});
  Select(0, 4, 0, 10);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  TextMouseRecord click{FrameSlot(frame, kSlotFromLeft) + 10000, FrameSlot(frame, kSlotFromTop) + 10000, 0,
                        1};
  // A press and a release in the frame are enough to drop the held step. TextUndo is then called
  // directly and must leave the text alone, as the caret may no longer be where the text was
  // removed.
  TextFrameMouse(story, frame, &click, kMousePress);
  TextFrameMouse(story, frame, &click, kMouseRelease);
  TextUndo(story, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"some here"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, KeyboardDeletions) {
  // From caret 3, deleting the word to the right takes the space before it too, " two". From caret
  // 7, deleting to the left takes just "two", and both spaces around it stay.
  struct Case {
    void (*op)(TextStory*, Object*);
    int32_t caret;
    std::string left;
  } cases[] = {
      {&TextDeleteWordRight, 3, "one three"},
      {&TextDeleteWordLeft, 7, "one  three"},
      {&TextDeleteToLineEnd, 4, "one "},
      {&TextDeleteToLineStart, 8, "three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    Fresh();
    Build({"one two three"});
    Caret(0, c.caret);
    c.op(story, frame);
    EXPECT_EQ(Texts(), (std::vector<std::string>{c.left}));
    EXPECT_STORY_OK(story);
  }
  // With tracking on, the deletion must do nothing, so the "three" left by the last case stays
  // whole.
  story->mouse_tracking = 2;
  Caret(0, 0);
  TextDeleteToLineEnd(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"three"}));
}

TEST_F(TextEditingTest, TransposeSwapsAcrossLinesButNotAcrossWords) {
  Build({"abcd"});
  Caret(0, 4);
  TextTranspose(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"abdc"}));

  // A wrapped line whose previous line ends with a space (as built, not
  // laid out again).
  Fresh();
  ASSERT_EQ(StoryBuild(story, frame, {ParaSpec{{{"one "}, {"two"}}}}), 0);
  Plain(story);
  // Caret 5 stands behind the "t" of the second line, so the swap would exchange that "t" with the
  // space ending the first line and give "onet wo".
  Caret(0, 5);
  TextTranspose(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  // Index 4 is both the end of the first line and the start of the second, so the line is set
  // directly to choose the second. The swap there would exchange "e" and the space, giving "on
  // etwo", and is refused as well.
  story->caret.line = LineOf(SListNext(FirstLine(Para(0))));
  story->caret.offset = 0;
  TextCaretRefresh(story);
  TextTranspose(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, ToggleCaseKeepsSentenceStarts) {
  Build({"hello. world", "next [x] {y}"});
  // The "h", "w" and "n" open sentences and keep their case; a new paragraph counts as a new
  // sentence. The brackets and braces are there because in ASCII they differ by the same bit as
  // upper and lower case letters, so flipping that bit without testing for a letter would change
  // them.
  Select(0, 0, 1, 12);
  TextToggleCase(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"hELLO. wORLD", "nEXT [X] {Y}"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, ParagraphFormatCopiesAndPastes) {
  Build({"source", "target"});
  Caret(1, 0);
  TextPasteFormat(story);  // empty clipboard: nothing
  EXPECT_EQ(Para(1)->justification, 0);
  Para(0)->justification = 1;
  Para(0)->left_indent += 7200;
  Caret(0, 2);
  TextCopyFormat(story);
  Caret(1, 2);
  TextPasteFormat(story);
  EXPECT_EQ(Para(1)->justification, 1);
  EXPECT_EQ(Para(1)->left_indent, Para(0)->left_indent);
  EXPECT_STORY_OK(story);
  // The test frees the copied format itself and clears the pointer, so that the record does not
  // keep the address of freed memory.
  MemRelease(record->format_clipboard);
  record->format_clipboard = nullptr;
}

// Random selections, deletions, pastes and undos against a plain model of
// one string per paragraph.
TEST_F(TextEditingTest, RandomEditsMatchAPlainModel) {
  std::mt19937 rng(47);
  std::vector<std::string> model;
  for (int i = 0; i < 6; ++i) model.push_back(Words(rng, 12));
  Build(model);
  auto pick = [&](int32_t* para, int32_t* index) {
    *para = static_cast<int32_t>(rng() % model.size());
    *index = static_cast<int32_t>(rng() % (model[*para].size() + 1));
  };
  std::vector<std::string> copied;
  std::vector<std::string> before_delete;
  bool undo_held = false;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    int32_t p1, i1, p2, i2;
    pick(&p1, &i1);
    pick(&p2, &i2);
    // Puts the two random positions in story order, as the model's substr and erase calls need the
    // start first.
    if (p2 < p1 || (p2 == p1 && i2 < i1)) {
      std::swap(p1, p2);
      std::swap(i1, i2);
    }
    const int op = static_cast<int>(rng() % 4);
    if (op == 0 && !(p1 == p2 && i1 == i2)) {  // delete
      Select(p1, i1, p2, i2);
      before_delete = model;
      ASSERT_EQ(TextDeleteRange(story, frame), 0);
      // The joined string is made before the erase, while paragraph p2 still exists. With p1 equal
      // to p2 the erase covers nothing, and just the characters from i1 to i2 go.
      const std::string joined = model[p1].substr(0, i1) + model[p2].substr(i2);
      model.erase(model.begin() + p1 + 1, model.begin() + p2 + 1);
      model[p1] = joined;
      undo_held = true;
    } else if (op == 1 && !(p1 == p2 && i1 == i2)) {  // copy
      // Selecting moves the caret: the undo no longer applies.
      TextUndoFlush(story);
      undo_held = false;
      Select(p1, i1, p2, i2);
      TextCopyCommand(0, story, frame);
      // The last copied paragraph is cut at i2 and the first at i1. Within a single paragraph both
      // are the same string, so that one is taken from the model directly.
      copied.assign(model.begin() + p1, model.begin() + p2 + 1);
      copied.back() = copied.back().substr(0, i2);
      copied.front() = p1 == p2 ? model[p1].substr(i1, i2 - i1) : copied.front().substr(i1);
    } else if (op == 2 && !copied.empty()) {  // paste at a caret
      Caret(p1, i1);
      TextUndoFlush(story);
      undo_held = false;
      TextPasteCommand(story);
      // The paragraph is split at the caret, the first pasted one joining the head and the last
      // one the tail. Pasting "b" and "c" into "xy" at 1 gives "xb" and "cy".
      const std::string head = model[p1].substr(0, i1), tail = model[p1].substr(i1);
      std::vector<std::string> pasted = copied;
      pasted.front() = head + pasted.front();
      pasted.back() += tail;
      model.erase(model.begin() + p1);
      model.insert(model.begin() + p1, pasted.begin(), pasted.end());
    } else if (op == 3 && undo_held) {  // undo the last deletion
      // The model can go back to the copy taken before the last deletion because whatever moves
      // the caret in between clears undo_held. A second deletion replaces both the copy and the
      // held step.
      TextUndo(story, 0);
      model = before_delete;
      undo_held = false;
    }
    ASSERT_EQ(Texts(), model);
    ASSERT_EQ(::scrivane::testing::StoryCheck(story), "")
        << op << " " << p1 << ":" << i1 << " " << p2 << ":" << i2;
  }
}

// The view function gets no context argument, so the list it fills is reached through this
// pointer. While it is null, rectangles are dropped.
std::vector<std::tuple<Object*, GRect>>* g_rects = nullptr;

// A view that calls every rectangle visible and keeps what is invalidated.
intptr_t RecordingView(void* object, int32_t operation, intptr_t a, intptr_t /*b*/) {
  if (operation == 3) return 1;
  if (operation == 1 && g_rects && a)
    g_rects->emplace_back(static_cast<Object*>(object), *reinterpret_cast<GRect*>(a));
  return 0;
}

// A long paste and a long deletion over a chain of two-column frames leave
// the lines, the columns' recorded bottoms, the caret and the invalidated
// rectangles as the walk from the story's first line does.
TEST_F(TextEditingTest, LongPasteAndDeletionLayOutAsTheFullWalk) {
  const intptr_t previous = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&RecordingView));
  std::mt19937 rng(47);
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) texts.push_back(Words(rng, 10 + static_cast<int>(rng() % 30)));
  std::string pasted;
  for (int i = 0; i < 60; ++i) {
    if (i) pasted += static_cast<char>(kPlainParaMark);
    pasted += Words(rng, 5 + static_cast<int>(rng() % 40));
  }
  using LineMark = std::tuple<int, int, int, int, int, int>;
  struct Outcome {
    std::vector<std::string> texts;
    std::vector<LineMark> lines;
    std::vector<uint32_t> bottoms;
    std::tuple<int, int, int, int, int> caret;
    std::vector<std::tuple<int, int32_t, int32_t, int32_t, int32_t>> rects;
  };
  for (int op = 0; op < 2; ++op) {
    Outcome outcome[2];
    for (int way = 0; way < 2; ++way) {
      // Way 0 lays out with the line cache on and way 1 with it off; the second is the full walk
      // that gives the expected result.
      TextLineCacheUse(way == 0 ? 1 : 0);
      FrameGeometry geometry;
      geometry.height = 150000;
      geometry.columns = 2;
      std::vector<Object*> frames;
      for (int i = 0; i < 4; ++i) {
        geometry.top = 72000 + i * 10000;
        frames.push_back(NewFrame(geometry));
        if (i) {
          // Linking each frame to the one before makes a single chain, so the story flows through
          // four frames of two columns each.
          ASSERT_EQ(SendFrame(frames[i - 1], kMsgLink, frames[i], 0), 0);
        }
      }
      // The fixture's frame and story now point to the chain's first frame, so that helpers such
      // as Caret, Select and Texts work on this story.
      frame = frames[0];
      story = FrameStory(frame);
      story->current_frame = frame;
      world->active = frame;
      BuildParas(InBlocks(texts));
      std::vector<std::tuple<Object*, GRect>> rects;
      // Recording starts after the story is built, so just the rectangles invalidated by the paste
      // or the deletion are compared.
      g_rects = &rects;
      if (op == 0) {
        Caret(3, 5);
        ASSERT_EQ(TextInsertPlain(pasted.c_str(), story, frame, 0), 0);
      } else {
        Select(2, 4, 26, 3);
        ASSERT_EQ(TextDeleteRange(story, frame), 0);
      }
      g_rects = nullptr;
      EXPECT_STORY_OK(story);
      Outcome& o = outcome[way];
      o.texts = Texts();
      int pn = 0, caret_line = -1;
      for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p), ++pn) {
        int ln = 0;
        for (SListNode* n = SListFirst(&ParaOf(p)->lines); n; n = SListNext(n), ++ln) {
          const TextLine* l = LineOf(n);
          // The caret's line is kept as its number among all lines of the story, because the two
          // ways build separate line objects.
          if (l == story->caret.line) caret_line = static_cast<int>(o.lines.size());
          o.lines.emplace_back(pn, ln, l->length, l->height, l->space_left, l->column);
        }
      }
      for (Object* f : frames)
        o.bottoms.insert(o.bottoms.end(), FrameLink(f)->column_state, FrameLink(f)->column_state + 2);
      o.caret = {caret_line, story->caret.offset, story->caret_bottom, story->caret_column,
                 story->caret_frame};
      for (const auto& [object, r] : rects) {
        const int index = static_cast<int>(std::find(frames.begin(), frames.end(), object) - frames.begin());
        o.rects.emplace_back(index, r.left, r.top, r.right, r.bottom);
      }
      // Sorting and dropping duplicates leaves the set of rectangles, so the two ways may
      // invalidate in another order or repeat one. They must still agree on each frame and its
      // coordinates.
      std::sort(o.rects.begin(), o.rects.end());
      o.rects.erase(std::unique(o.rects.begin(), o.rects.end()), o.rects.end());
      TextUndoFlush(story);
    }
    // The cache was switched off for the second way, and the next round and later tests expect it
    // on.
    TextLineCacheUse(1);
    EXPECT_EQ(outcome[0].texts, outcome[1].texts) << "op " << op;
    EXPECT_EQ(outcome[0].lines, outcome[1].lines) << "op " << op;
    EXPECT_EQ(outcome[0].bottoms, outcome[1].bottoms) << "op " << op;
    EXPECT_EQ(outcome[0].caret, outcome[1].caret) << "op " << op;
    EXPECT_EQ(outcome[0].rects, outcome[1].rects) << "op " << op;
    if (op == 0) {
      EXPECT_GT(std::get<4>(outcome[0].caret), 0) << "the paste ends in a later frame";
      EXPECT_FALSE(outcome[0].rects.empty());
    }
  }
  KROSetVariable(KROV_VIEWSERVICE, previous);
}

}  // namespace
}  // namespace scrivane::testing
