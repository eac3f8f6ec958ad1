#include "wordproc/text/text_editing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/memory.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/app/erase_command.h"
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
    if (HasFatalFailure()) return;
    ASSERT_EQ(EraseCommandRegister(), 0);
  }
  void TearDown() override {
    EraseCommandUnregister();
    EditingTest::TearDown();
  }
  int32_t Undo() { return CommandExecuteByName(world, "Undo", 0); }
};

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
  struct Case {
    std::vector<std::string> texts;
    int32_t from_para, from, to_para, to;
    std::vector<std::string> left;
  } cases[] = {
      {{"all", "of", "it"}, 0, 0, 2, 2, {""}},
      {{"abc", "def"}, 0, 1, 0, 2, {"ac", "def"}},
      {{"abc", "def", "ghi"}, 0, 3, 2, 0, {"abcghi"}},
      {{"abc", "def"}, 0, 0, 1, 0, {"def"}},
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
  ASSERT_NE(story->block_start[1], nullptr);
  Select(0, 0, 0, 1500);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
  EXPECT_EQ(story->block_start[1], nullptr);
  EXPECT_STORY_OK(story);
}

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
  Undo();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three", "four five"}));
}

TEST_F(TextEditingTest, UndoRemovesTheTypedCharactersFirst) {
  Build({"hello world"});
  Select(0, 5, 0, 11);
  ASSERT_EQ(TextDeleteRange(story, frame), 0);
  ASSERT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>("!!!"), 3, story, frame), 0);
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
  TextMouseRecord click{FrameSlot(frame, kSlotFromLeft) + 10000, FrameSlot(frame, kSlotFromTop) + 10000, 0, 1};
  TextFrameMouse(story, frame, &click, kMousePress);
  TextFrameMouse(story, frame, &click, kMouseRelease);
  TextUndo(story, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"some here"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, KeyboardDeletions) {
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
  Caret(0, 5);
  TextTranspose(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  story->caret.line = LineOf(SListNext(FirstLine(Para(0))));
  story->caret.offset = 0;
  TextCaretRefresh(story);
  TextTranspose(story, frame);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditingTest, ToggleCaseKeepsSentenceStarts) {
  Build({"hello. world", "next [x] {y}"});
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
    if (p2 < p1 || (p2 == p1 && i2 < i1)) {
      std::swap(p1, p2);
      std::swap(i1, i2);
    }
    const int op = static_cast<int>(rng() % 4);
    if (op == 0 && !(p1 == p2 && i1 == i2)) {  // delete
      Select(p1, i1, p2, i2);
      before_delete = model;
      ASSERT_EQ(TextDeleteRange(story, frame), 0);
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
      copied.assign(model.begin() + p1, model.begin() + p2 + 1);
      copied.back() = copied.back().substr(0, i2);
      copied.front() = p1 == p2 ? model[p1].substr(i1, i2 - i1) : copied.front().substr(i1);
    } else if (op == 2 && !copied.empty()) {  // paste at a caret
      Caret(p1, i1);
      TextUndoFlush(story);
      undo_held = false;
      TextPasteCommand(story);
      const std::string head = model[p1].substr(0, i1), tail = model[p1].substr(i1);
      std::vector<std::string> pasted = copied;
      pasted.front() = head + pasted.front();
      pasted.back() += tail;
      model.erase(model.begin() + p1);
      model.insert(model.begin() + p1, pasted.begin(), pasted.end());
    } else if (op == 3 && undo_held) {  // undo the last deletion
      TextUndo(story, 0);
      model = before_delete;
      undo_held = false;
    }
    ASSERT_EQ(Texts(), model);
    ASSERT_EQ(::scrivane::testing::StoryCheck(story), "") << op << " " << p1 << ":" << i1 << " " << p2 << ":" << i2;
  }
}

}  // namespace
}  // namespace scrivane::testing
