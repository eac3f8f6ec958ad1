/*
 * The tests run formatting, typing and paragraph commands on a story built from a list of strings,
 * then compare the paragraphs' runs, texts and indents with written-out values. Commands are run
 * by their registered names through the document world, or the text functions are called directly
 * where a dialog's sequence or a single rule is under test. Tests of undo follow one path: build,
 * select, change, check, run "Undo", and compare with the state before the change. Where a test
 * makes its own undo record, Begin comes before the change and SetRange after it, and the command
 * run last takes the record over.
 */
#include "wordproc/text/char_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"

namespace scrivane::testing {
namespace {

using RunList = std::vector<std::pair<uint32_t, int>>;
// A run as (start, style byte, face, size).
using FontRun = std::tuple<uint32_t, int, std::string, int32_t>;

class FormatTest : public EditingTest {
 protected:
  // A fatal assertion in the base SetUp ends just that function, so failure and skipping are
  // tested here before anything is registered.
  void SetUp() override {
    EditingTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ProgramListsSet(nullptr, 0);
    ASSERT_EQ(ProgramCommandsRegister(), 0);
    ASSERT_EQ(ObjectCommandsRegister(), 0);
  }
  // The undo list is emptied while the commands are still registered, because CommandMessage finds
  // "Undo" by name. world may be null when the base SetUp stopped early. Unregistering runs in the
  // reverse order of SetUp.
  void TearDown() override {
    if (world) CommandMessage("Undo", 55);
    ObjectCommandsUnregister();
    ProgramCommandsUnregister();
    EditingTest::TearDown();
  }
  // Empties the undo list, as the host does after a change.
  void CommandMessage(const char* name, int32_t message) {
    if (CommandDef* def = CommandFindDef(name)) def->msgfunc(world, message, nullptr, 0);
  }
  int32_t Run(const char* name, intptr_t argument = 0) {
    return DocCommandExecuteByName(world, name, argument);
  }
  int32_t Undo() { return Run("Undo"); }

  // Resolves the font of a run to face and size, so that lists taken before and after an undo
  // compare by what the font is. A font that can't be found gives "?" and 0 instead of a crash.
  std::vector<FontRun> FontRuns(const Paragraph* p) {
    std::vector<FontRun> out;
    for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n)) {
      const TextRun* r = RunOf(n);
      GFont* font = StoryFontOf(story, r->font);
      out.emplace_back(r->start, r->style1, font ? font->spec.face : "?", font ? font->spec.size : 0);
    }
    return out;
  }
  int32_t SizeAt(int32_t para, uint32_t index) {
    GFont* font = StoryFontOf(story, ParaFindRun(Para(para), index)->font);
    return font ? font->spec.size : 0;
  }
  // The font description the repeat memory and typing format carry.
  void RepeatFont(const char* face, int32_t size) {
    // Clears the whole repeat memory first, so a test that needs char_mask must set it after this
    // call. The cleared face array also supplies the closing zero that strncpy leaves out for a
    // long name.
    RepeatMemory& repeat = record->repeat;
    repeat = RepeatMemory{};
    repeat.kind = kRepeatChar;
    std::strncpy(repeat.font.face, face, sizeof repeat.font.face - 1);
    repeat.font.size = size;
    repeat.font.weight = 400;
    repeat.font.scale = 100 << 16;
  }
  // Gives the characters [from, to) of paragraph para a font of that size.
  void Size(int32_t para, uint32_t from, uint32_t to, int32_t size) {
    // kCharSize takes its size from the typing font spec, so the wanted size is written there
    // before the mask is applied. The selection made here stays, and callers select again
    // afterwards.
    Select(para, static_cast<int32_t>(from), para, static_cast<int32_t>(to));
    GFontSpec spec = StoryFontOf(story, FirstRun(Para(para))->font)->spec;
    spec.size = size;
    std::memcpy(story->typing_spec, &spec, sizeof spec);
    TextApplyCharFormat(story, frame, kCharSize, 0);
  }
};

TEST_F(FormatTest, BoldSplitsARunInThreeAndMergesItBack) {
  Build({"a word here"});
  Select(0, 3, 0, 5);
  ASSERT_EQ(Run("Bold"), 0);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {3, 1}, {5, 0}}));
  EXPECT_STORY_OK(story);
  world->format_state[0] = 0;  // the next "Bold" sets the bit again
  // The wider selection covers parts of three runs, 2-3 plain, 3-5 bold and 5-6 plain, which must
  // end as the single bold run 2-6.
  Select(0, 2, 0, 6);
  ASSERT_EQ(Run("Bold"), 0);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {2, 1}, {6, 0}}));
  Select(0, 0, 0, 11);
  world->format_state[0] = 0;
  ASSERT_EQ(Run("Bold"), 0);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 1}}));
  EXPECT_STORY_OK(story);
  // One undo takes back just the last "Bold", so the state with a bold run from 2 to 6 returns,
  // not the plain text.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {2, 1}, {6, 0}}));
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, SizeChangesStopAtThreePoints) {
  struct Case {
    int32_t size;
    uint32_t mask;
    int32_t want;
  };
  // A step is 1000: 3500 less 1000 would be 2500, so the floor of 3000 applies, and 3000 stays at
  // 3000. The floor does not hinder growing, 3000 to 4000.
  for (const Case& c : {Case{12000, kCharSizeDown, 11000}, Case{3500, kCharSizeDown, 3000},
                        Case{3000, kCharSizeDown, 3000}, Case{3000, kCharSizeUp, 4000}}) {
    Fresh();
    Build({"small text"});
    // The ten characters start in one size, so index 4, the last one selected below, and index 5,
    // the first one outside, show exactly where the change stops.
    Size(0, 0, 10, c.size);
    Select(0, 0, 0, 5);
    TextApplyCharFormat(story, frame, c.mask, 0);
    EXPECT_EQ(SizeAt(0, 4), c.want) << c.size;
    EXPECT_EQ(SizeAt(0, 5), c.size);
    // Equal neighbours merge.
    EXPECT_EQ(FontRuns(Para(0)).size(), c.want == c.size ? 1u : 2u);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(FormatTest, AStyleWithoutSelectionOnlyChangesTheNextTypedCharacter) {
  Build({"plain"});
  Caret(0, 5);
  ASSERT_EQ(Run("Bold"), 0);
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}}));
  EXPECT_EQ(story->style1 & 1, 1);
  EXPECT_EQ(record->repeat.kind, kRepeatChar);
  ASSERT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>("X"), 1, story, frame), 0);
  // The X typed at index 5 starts a bold run of its own, while the five characters before it stay
  // plain.
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {5, 1}}));
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, UndoOfAFontChangeRestoresEveryRunOfBothParagraphs) {
  Build({"alpha beta gamma", "delta epsilon"});
  Style(0, 0, 2, 4);
  Style(1, 8, 13, 2);
  const auto before0 = FontRuns(Para(0));
  const auto before1 = FontRuns(Para(1));
  Select(0, 6, 1, 5);
  // The Font dialog's road: the record, the change, the range, the command.
  CharUndoBegin(story, frame);
  RepeatFont("Courier New", 14000);
  TextSetTypingFormat(story, frame, kCharFont | kCharFace | kCharSize);
  CharUndoSetRange(story, frame);
  ASSERT_EQ(Run("Font"), 0);
  // The "Font" command's undo step now owns the record made by CharUndoBegin, so the pending slot
  // must be empty.
  EXPECT_EQ(world->pending_undo, nullptr);
  // Style bits on characters 0-2 and the selection's start at 6 cut the first paragraph into runs
  // at 0, 2 and 6, so the changed text is run 2. In the second paragraph the selection ends at 5,
  // and the changed text is run 0.
  EXPECT_EQ(std::get<2>(FontRuns(Para(0))[2]), "Courier New");
  EXPECT_EQ(std::get<3>(FontRuns(Para(1))[0]), 14000);
  EXPECT_STORY_OK(story);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(FontRuns(Para(0)), before0);
  EXPECT_EQ(FontRuns(Para(1)), before1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"alpha beta gamma", "delta epsilon"}));
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, TypingFormatFromTheRepeatMemoryReachesASelectionAndTheNextText) {
  Build({"one two three"});
  RepeatFont("Courier New", 16000);
  record->repeat.char_mask = kCharFont | kCharFace | kCharSize;
  Select(0, 4, 0, 7);
  TextSetTypingFormat(story, frame, record->repeat.char_mask);
  EXPECT_EQ(FontRuns(Para(0))[1], (FontRun{4, 0, "Courier New", 16000}));
  // Run 2 starts at 7, just past the selection, and must keep the face of the untouched run 0.
  EXPECT_EQ(std::get<2>(FontRuns(Para(0))[2]), std::get<2>(FontRuns(Para(0))[0]));
  Caret(0, 13);
  ASSERT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>("!"), 1, story, frame), 0);
  // The caret is at the end of the text, after a run in the old font, yet the typed character
  // takes the typing format and not its neighbour's font.
  EXPECT_EQ(FontRuns(Para(0)).back(), (FontRun{13, 0, "Courier New", 16000}));
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, TypingOverASelectionUndoesToTheSelection) {
  Build({"hello wide world"});
  Style(0, 6, 10, 1);
  Select(0, 6, 0, 10);
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>("big")), 0);
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>("ger")), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"hello bigger world"}));
  // "bigger" has six characters, so the bold run that was 6-10 now reaches from 6 to 12.
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {6, 1}, {12, 0}}));  // the replaced text's format
  EXPECT_STORY_OK(story);
  // The second "Typing" joined the step of the first, so one undo removes "bigger" whole and
  // brings back "wide" with its bold run and the selection.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"hello wide world"}));
  EXPECT_EQ(Runs(Para(0)), (RunList{{0, 0}, {6, 1}, {10, 0}}));
  EXPECT_EQ(story->sel_start.offset, 6);
  EXPECT_EQ(story->sel_end.offset, 10);
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, TypingUndoWithoutSelectionRemovesOnlyTheTypedText) {
  Build({"abc"});
  Caret(0, 3);
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>("de")), 0);
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>("f")), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"abcdef"}));
  // Both pieces of typing belong to one step here too: a single undo removes "de" and "f" and puts
  // the caret back at 3.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(CaretIndex(), 3);
  EXPECT_STORY_OK(story);
}

class ParaFormatTest : public FormatTest {
 protected:
  // Fields with an "unchanged" value get it, and the rest are zero, including indent_bits. A test
  // then sets just what it wants changed, and must set an indent bit along with an indent.
  ParaChangeRequest Unchanged() {
    ParaChangeRequest r{};
    r.space_before = r.space_after = r.justification = r.no_hyphenation = r.keep_together = kParaUnchanged;
    return r;
  }
};

TEST_F(ParaFormatTest, FirstLineOffsetFollowsEachParagraphsLeftIndentAndUndoes) {
  Build({"first paragraph", "second paragraph", "third"});
  Para(0)->left_indent = 36000;
  Para(1)->left_indent = 54000;
  const int32_t first0 = Para(0)->first_indent, first1 = Para(1)->first_indent;
  Select(0, 2, 1, 3);
  ParaChangeRequest request = Unchanged();
  request.indent_bits = kIndentFirst;
  request.first_indent = 18000;
  record->para_change_request = &request;
  ParaUndoBegin(story, frame);
  TextPublishParaState(story);
  ParaUndoSetRange(story, frame);
  ASSERT_EQ(Run("Paragraph"), 0);
  // The request lives on this test's stack, so the record's pointer is cleared once the change has
  // been made.
  record->para_change_request = nullptr;
  // The requested 18000 counts from the paragraph's own left indent: 36000 gives 54000 and 54000
  // gives 72000.
  EXPECT_EQ(Para(0)->first_indent, 36000 + 18000);
  EXPECT_EQ(Para(1)->first_indent, 54000 + 18000);
  // The third paragraph lies outside the selection. Its value is compared with the first
  // paragraph's old one, which works because freshly built paragraphs start with equal first
  // indents.
  EXPECT_EQ(Para(2)->first_indent, first0);
  EXPECT_STORY_OK(story);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Para(0)->first_indent, first0);
  EXPECT_EQ(Para(1)->first_indent, first1);
  EXPECT_EQ(Para(1)->left_indent, 54000);
  EXPECT_STORY_OK(story);
}

TEST_F(ParaFormatTest, IndentsLeavingUnderAnInchFallBackToTheMargins) {
  Build({"text"});
  const int32_t w = story->width;
  struct Case {
    int32_t first, left, right;
    bool left_reset, first_reset;
  };
  // The room is the width less the right indent and one of the other indents. In the second case
  // the left indent leaves 80000 - 10000 = 70000, under 72000, so left and right return to the
  // margins. In the third the first-line indent leaves 50000 - 10000 = 40000, so it alone is
  // reset. In the last the room is negative.
  for (const Case& c : {Case{10000, 10000, 10000, false, false}, Case{10000, w - 80000, 10000, true, false},
                        Case{w - 50000, 10000, 10000, false, true}, Case{10000, w, 10000, true, false}}) {
    Paragraph* p = Para(0);
    p->first_indent = c.first;
    p->left_indent = c.left;
    p->right_indent = c.right;
    ParaValidateIndents(p, story);
    EXPECT_EQ(p->left_indent == story->left_margin && p->right_indent == story->right_margin, c.left_reset)
        << c.left;
    EXPECT_EQ(p->first_indent == story->left_margin, c.first_reset) << c.first;
    EXPECT_GE(w - p->right_indent - p->left_indent, 72000);
  }
}

TEST_F(ParaFormatTest, JustifyThroughTheRequestPublishesIt) {
  Build({"one", "two"});
  Select(0, 0, 1, 2);
  ParaChangeRequest request = Unchanged();
  request.justification = 1;
  request.space_after = 12;
  record->para_change_request = &request;
  // No command is run: this call itself carries the request out on both selected paragraphs and
  // then publishes the result in format_state.
  TextPublishParaState(story);
  record->para_change_request = nullptr;
  EXPECT_EQ(Para(0)->justification, 1);
  EXPECT_EQ(Para(1)->justification, 1);
  EXPECT_EQ(Para(1)->space_after, 12);
  EXPECT_EQ(world->format_state[2], 4);
  EXPECT_STORY_OK(story);
}

TEST_F(FormatTest, EmptinessAsAFreshStory) {
  // Starting from -1 makes a request that nobody answers fail the test, since the answers expected
  // are 1 and 0.
  int32_t answer = -1;
  ASSERT_EQ(SendFrame(frame, kMsgRequest, &answer, kRequestIsEmpty), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(StoryIsEmpty(story));
  Build({"x"});
  ASSERT_EQ(SendFrame(frame, kMsgRequest, &answer, kRequestIsEmpty), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(ParaIsEmpty(Para(0)));
}

}  // namespace
}  // namespace scrivane::testing
