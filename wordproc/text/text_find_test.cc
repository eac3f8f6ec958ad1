/*
 * Tests pattern compiling on plain buffers first, then searching and replacing on a story built by
 * the editing fixture. The story tests build paragraphs, place a caret or a selection, call the
 * engine and compare the outcome as paragraph and index pairs, which do not depend on where lines
 * break. Searches that follow one another run without moving the caret, because a search goes on
 * from where the last one stopped. The tests that swap the text services put the saved set back
 * before they end.
 */
#include "wordproc/text/text_find.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

using RunList = std::vector<std::pair<uint32_t, int>>;
using Texts_ = std::vector<std::string>;

// A selection as (paragraph, index) of both ends.
struct Span {
  // Paragraphs count from 0 and the end index is exclusive: "cat" in "the cat" is from 4, to 7.
  int32_t para, from, end_para, to;
  bool operator==(const Span&) const = default;
};
// Lets gtest print a failed comparison as "(0,4)-(0,7)" instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "(" << s.para << "," << s.from << ")-(" << s.end_para << "," << s.to << ")";
}

class FindTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    // A fatal failure or a skip in the base set-up only returns from that function, so it is
    // tested here before commands are registered on a fixture that is not ready.
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(ObjectCommandsRegister(), 0);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the commands go while the base fixture still stands.
    ObjectCommandsUnregister();
    EditingTest::TearDown();
  }
  // Takes 1 off the list's node number so that paragraphs count from 0, as the expected spans do.
  int32_t Number(const Paragraph* p) { return SListNodeNumber(&story->paras, const_cast<Paragraph*>(p)) - 1; }
  Span Selected() {
    return Span{Number(story->sel_start.para), static_cast<int32_t>(TextPositionIndex(story->sel_start)),
                Number(story->sel_end.para), static_cast<int32_t>(TextPositionIndex(story->sel_end))};
  }
  // Searches without interaction, so a miss gives no beep or message, and checks the story's
  // structure after the search whether or not it found anything.
  int32_t Find(const char* text, int32_t backward = 0, int32_t whole = 0, int32_t match_case = 0) {
    const int32_t found = TextFind(text, backward, whole, match_case, story, frame, 0);
    EXPECT_STORY_OK(story);
    return found;
  }
  // Replace All as the Replace dialog runs it: batch replacements of each
  // non-interactive find, one layout at the end.
  int32_t ReplaceAll(const char* find, const char* replace, int32_t whole = 0, int32_t match_case = 0) {
    int32_t count = 0;
    // A selection that already exists is taken as the first match and replaced without comparing
    // it with the find text. Returning here leaves replace_batch untouched, as it is set only
    // below.
    if (SelectionEmptyNow() && !TextFind(find, 0, whole, match_case, story, frame, 0)) return 0;
    story->replace_batch = 1;
    // Replace, then find again from the caret the replacement left. A find that succeeds with an
    // empty selection is not replaced or counted.
    for (;;) {
      if (!SelectionEmptyNow()) {
        TextReplaceRange(replace, find, story, frame);
        ++count;
      }
      if (!TextFind(find, 0, whole, match_case, story, frame, 0)) break;
    }
    TextSetCaretAt(story->caret.para, story->caret.line, story->caret.offset, 0, story, frame);
    TextRelayoutAll(story, 1);
    story->replace_batch = 0;
    return count;
  }
  // Both ends must agree in paragraph, line and offset; equal offsets on two different lines are
  // still a selection.
  bool SelectionEmptyNow() const {
    return story->sel_start.para == story->sel_end.para && story->sel_start.line == story->sel_end.line &&
           story->sel_start.offset == story->sel_end.offset;
  }
  // A run without a font gives an empty face and size 0, so size is written on both paths.
  std::string FaceAt(int32_t para, uint32_t index, int32_t* size) {
    GFont* font = StoryFontOf(story, ParaFindRun(Para(para), index)->font);
    *size = font ? font->spec.size : 0;
    return font ? font->spec.face : "";
  }
};

TEST(FindPatternCompileTest, EscapesAndBadInput) {
  struct Case {
    std::string text;
    std::string want;
    int32_t special;
  };
  const std::string long_text(400, 'x');
  // The wanted text for "a?c" is split before the "c" because a hex escape swallows every hex
  // digit after it: "\x08c" would be one escape, not byte 8 and a letter. The last case feeds 400
  // bytes and expects the first 255.
  const std::vector<Case> cases = {
      {"plain", "plain", 0},
      {"a?c",
       "a\x08"
       "c",
       1},
      {"mo\\*", "mo\x0e", 1},
      {"one\\ntwo\xb6", "one\x07two\x07", 1},
      {"\\t\\bs\\bx\\\\\\?", "\t\xa0x\\?", 0},
      {"\\ud\\ut\\pn\\pc", "\x02\x03\x01\x04", 1},
      {"end\\", "end", 0},
      {"\\s:bi:bold\\s:u:", "bold", 1},
      {long_text, long_text.substr(0, 255), 0},
  };
  for (const Case& c : cases) {
    char out[kPatternMax + 1];
    FindFormatSpec spec;
    EXPECT_EQ(FindPatternCompile(out, c.text.c_str(), &spec), c.special) << c.text;
    EXPECT_EQ(std::string(out), c.want) << c.text;
  }
  // In a replace text the wildcards stand for themselves.
  char out[kPatternMax + 1];
  // The same two characters in a find text would compile to tokens 8 and 14 and return 1. The null
  // spec shows that a caller may do without the format.
  EXPECT_EQ(FindReplaceCompile(out, "a?\\*", nullptr), 0);
  EXPECT_STREQ(out, "a?*");
}

TEST(FindPatternCompileTest, FormatEscapesKeepTheirLimits) {
  struct Case {
    const char* text;
    uint8_t style, raise;
    const char* face;
    uint16_t size;
  };
  // Style bits add up: "bu" is 1 + 4 = 5. A size with a stray letter ("12x") gives 0, not 12, and
  // an oversized number ends at 65535, the top of the 16-bit field. The 36-letter face keeps 31
  // letters, up to the small "e". The last case has no closing colon and still yields its face.
  const Case cases[] = {
      {"\\s:bu:", 5, 0, "", 0},
      {"\\S:hI:", 2, 1, "", 0},
      {"\\f:Arial:12:", 0, 0, "Arial", 12},
      {"\\f:Arial:12x:", 0, 0, "Arial", 0},
      {"\\f:Arial:1234567890123:", 0, 0, "Arial", 65535},
      {"\\f:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij:9:", 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 9},
      {"\\f:Arial", 0, 0, "Arial", 0},
  };
  for (const Case& c : cases) {
    char out[kPatternMax + 1];
    FindFormatSpec spec;
    EXPECT_EQ(FindPatternCompile(out, c.text, &spec), 1) << c.text;
    EXPECT_EQ(spec.style, c.style) << c.text;
    EXPECT_EQ(spec.raise, c.raise) << c.text;
    EXPECT_STREQ(spec.face, c.face) << c.text;
    EXPECT_EQ(spec.size, c.size) << c.text;
    // These texts hold nothing but an escape, so no byte of it may reach the pattern.
    EXPECT_STREQ(out, "");
  }
}

TEST_F(FindTest, FindsAsTheRulesSay) {
  struct Step {
    const char* find;
    int32_t backward, whole, match_case;
    bool found;
    Span selection;
  };
  struct Case {
    Texts_ texts;
    int32_t caret;
    std::vector<Step> steps;
  };
  // In the first case the "cat" at 13 is refused because a comma follows it and the one at 18
  // because it begins "catalogue", so the second step lands on 28. In "a mouse, here" the open
  // wildcard stops at the comma: the match is 2 to 7.
  const std::vector<Case> cases = {
      // Whole words need spaces, tabs or paragraph edges; no wrap.
      {{"the cat sat, cat, catalogue cat"},
       0,
       {{"cat", 0, 1, 0, true, {0, 4, 0, 7}},
        {"cat", 0, 1, 0, true, {0, 28, 0, 31}},
        {"cat", 0, 1, 0, false, {}}}},
      {{"xx ABC abc"}, 0, {{"abc", 0, 0, 0, true, {0, 3, 0, 6}}}},
      {{"xx ABC abc"}, 0, {{"abc", 0, 0, 1, true, {0, 7, 0, 10}}}},
      {{"ac abc a-c"},
       0,
       {{"a?c", 0, 0, 0, true, {0, 3, 0, 6}},
        {"a?c", 0, 0, 0, true, {0, 7, 0, 10}},
        {"a?c", 0, 0, 0, false, {}}}},
      {{"a mouse, here"}, 0, {{"mo\\*", 0, 0, 0, true, {0, 2, 0, 7}}}},
      {{"so a1b then"}, 0, {{"a\\*b", 0, 0, 0, true, {0, 3, 0, 6}}}},
      {{"two", "words"}, 0, {{"two words", 0, 0, 0, false, {}}}},
      {{"two", "words"}, 0, {{"two\\nwords", 0, 0, 0, true, {0, 0, 1, 5}}}},
      {{"end", "next"}, 0, {{"d\xb6n", 0, 0, 0, true, {0, 2, 1, 1}}}},
      // Backward: the previous match, caret at its start.
      {{"cat and cat and dog"},
       19,
       {{"cat", 1, 0, 0, true, {0, 8, 0, 11}},
        {"cat", 1, 0, 0, true, {0, 0, 0, 3}},
        {"cat", 1, 0, 0, false, {}}}},
      {{"one", "two", "three"}, 0, {{"two", 0, 0, 0, true, {1, 0, 1, 3}}}},
  };
  for (const Case& c : cases) {
    Fresh();
    Build(c.texts);
    Caret(0, c.caret);
    // The caret is not reset between steps; the second step finds the next match only because the
    // first left the caret at the end of its own.
    for (const Step& s : c.steps) {
      const int32_t found = Find(s.find, s.backward, s.whole, s.match_case);
      ASSERT_EQ(found, s.found ? 1 : 0) << s.find << " in " << c.texts[0];
      if (!s.found) {
        // A failed search must also drop the selection of the match before it. The step's span is
        // a placeholder then, so it is not compared.
        EXPECT_TRUE(SelectionEmptyNow());
        continue;
      }
      EXPECT_EQ(Selected(), s.selection) << s.find;
      // The caret ends on the side the search was heading for, so that repeating the search moves
      // past this match.
      const TextPosition& at = s.backward ? story->sel_start : story->sel_end;
      EXPECT_EQ(story->caret.line, at.line);
      EXPECT_EQ(story->caret.offset, at.offset);
    }
  }
}

TEST_F(FindTest, AMatchRunsOverASoftLineBreak) {
  // A new frame fitted to "alpha two " makes "words" wrap. The fixture's frame, story and active
  // frame all move to it, since the helpers work on those members.
  frame = FrameFor("alpha two ");
  story = FrameStory(frame);
  story->current_frame = frame;
  world->active = frame;
  Build({"alpha two words here"});
  ASSERT_GE(SListLength(&Para(0)->lines), 2);
  ASSERT_EQ(ParaText(Para(0)), "alpha two words here");
  EXPECT_EQ(Find("two words"), 1);
  EXPECT_EQ(Selected(), (Span{0, 6, 0, 15}));
  // Differing line records prove that the match really crossed the break; the index span alone
  // would look the same on one line.
  EXPECT_NE(story->sel_start.line, story->sel_end.line);
  // The last character of the line before counts as the character before.
  Caret(0, 0);
  EXPECT_EQ(Find("words", 0, 1), 1);
  EXPECT_EQ(Selected(), (Span{0, 10, 0, 15}));
}

TEST_F(FindTest, FormatOnlySearchSelectsTheNextBoldStretch) {
  Build({"plain bold text more", "x"});
  Style(0, 6, 10, 1);
  // Style 3 is bold and italic (1 + 2): a search for bold accepts a run that has more than the
  // wanted style.
  Style(0, 16, 20, 3);
  EXPECT_EQ(Find("\\s:b:"), 1);
  EXPECT_EQ(Selected(), (Span{0, 6, 0, 10}));
  EXPECT_EQ(Find("\\s:b:"), 1);
  EXPECT_EQ(Selected(), (Span{0, 16, 0, 20}));
  EXPECT_EQ(Find("\\s:b:"), 0);
  // A text match with a wanted style skips the plain ones.
  Caret(0, 0);
  // The "e" of "text" at index 12 is plain and is passed over; the bold one ending "more" at 19
  // matches.
  EXPECT_EQ(Find("e\\s:b:"), 1);
  EXPECT_EQ(Selected(), (Span{0, 19, 0, 20}));
}

TEST_F(FindTest, ReplacementsKeepOrTakeTheFormat) {
  struct Case {
    int32_t from, to;
    const char* replace;
    const char* text;
    RunList runs;
  };
  const std::string forty(40, 'z');
  // Run pairs are start index and style. Putting 8 letters over 4 grows the text by 4, while 40
  // over 4 grows it by 36, past the limit of 29, and the italic run then ends at 4 + 40 = 44. The
  // last case starts in the plain run at 2, so its replacement comes out plain and the italic run
  // is gone.
  const std::vector<Case> cases = {
      // Up to 29 bytes longer in one run: the run's format stays.
      {4, 8, "sentence", "one sentence here", {{0, 0}, {4, 2}, {12, 0}}},
      {4, 8, "w", "one w here", {{0, 0}, {4, 2}, {5, 0}}},
      // Longer: the format of the run at the selection start.
      {4,
       8,
       "abcdefghijabcdefghijabcdefghijabcdefghij",
       "one abcdefghijabcdefghijabcdefghijabcdefghij here",
       {{0, 0}, {4, 2}, {44, 0}}},
      {2, 8, "ZZ", "onZZ here", {{0, 0}}},
  };
  for (const Case& c : cases) {
    Fresh();
    Build({"one word here"});
    Style(0, 4, 8, 2);
    Select(0, c.from, 0, c.to);
    TextReplaceRange(c.replace, kReplaceSelection, story, frame);
    EXPECT_EQ(Texts(), Texts_{c.text}) << c.replace;
    EXPECT_EQ(Runs(Para(0)), c.runs) << c.replace;
    const int32_t length = static_cast<int32_t>(std::strlen(c.replace));
    EXPECT_EQ(Selected(), (Span{0, c.from, 0, c.from + length}));
    EXPECT_STORY_OK(story);
  }
}

TEST_F(FindTest, AFontEscapeGivesTheInsertedTextItsFace) {
  Build({"one word here"});
  // The whole paragraph gets a known font first, so that the check at index 9 can show that text
  // after the insertion kept it.
  Select(0, 0, 0, 13);
  GFontSpec spec{};
  std::strcpy(spec.face, "Courier New");
  spec.size = 20000;
  std::memcpy(story->typing_spec, &spec, sizeof spec);
  TextApplyCharFormat(story, frame, kCharFace | kCharSize, 0);
  Select(0, 4, 0, 8);
  TextReplaceRange("text\\f:Arial:12:", kReplaceSelection, story, frame);
  EXPECT_EQ(Texts(), Texts_{"one text here"});
  int32_t size = 0;
  EXPECT_EQ(FaceAt(0, 5, &size), "Arial");
  // The escape asked for 12 points and the font holds 12000: font specs count in thousandths of a
  // point.
  EXPECT_EQ(size, 12000);
  EXPECT_EQ(FaceAt(0, 9, &size), "Courier New");
  EXPECT_EQ(size, 20000);
  EXPECT_STORY_OK(story);
}

TEST_F(FindTest, ParagraphMarksAndReplaceAll) {
  Build({"one", "two"});
  ASSERT_EQ(Find("\\n"), 1);
  // The find text is passed along because replacing a match of a paragraph mark is a case of its
  // own. Two marks in place of one leave an empty paragraph between the neighbours.
  TextReplaceRange("\\n\\n", "\\n", story, frame);
  EXPECT_EQ(Texts(), (Texts_{"one", "", "two"}));
  EXPECT_STORY_OK(story);

  Fresh();
  Build({"a cat, a cat", "cat cats"});
  // Four, as whole words are not asked for and the start of "cats" counts too.
  EXPECT_EQ(ReplaceAll("cat", "dog"), 4);
  EXPECT_EQ(Texts(), (Texts_{"a dog, a dog", "dog dogs"}));
  EXPECT_STORY_OK(story);

  Fresh();
  Build({"x x x", "x"});
  EXPECT_EQ(ReplaceAll("x", "longer words here"), 4);
  EXPECT_EQ(Texts(), (Texts_{"longer words here longer words here longer words here", "longer words here"}));
  EXPECT_STORY_OK(story);

  Fresh();
  Build({"a b"});
  EXPECT_EQ(ReplaceAll(" ", "\\n"), 1);
  EXPECT_EQ(Texts(), (Texts_{"a", "b"}));
  EXPECT_STORY_OK(story);
}

TEST_F(FindTest, SetTextLeavesExactlyTheText) {
  for (const Texts_& before : {Texts_{""}, Texts_{"old text", "more", "lines"}}) {
    Fresh();
    Build(before);
    // The backslash escape in the sent text is compiled, so it makes a second paragraph. Starting
    // from an empty story and from three paragraphs shows that nothing of the old text stays
    // behind.
    ASSERT_EQ(SendFrame(frame, KROMsgSetText, const_cast<char*>("new text\\nsecond"), 0), 0);
    EXPECT_EQ(Texts(), (Texts_{"new text", "second"}));
    EXPECT_TRUE(SelectionEmptyNow());
    EXPECT_STORY_OK(story);
  }
}

TEST_F(FindTest, AnInteractiveSearchPastTheLastMatchReportsTextNotFound) {
  // Static, so that the lambda can reach it without a capture; it is cleared next because it
  // outlives a repeated run of the test.
  static std::vector<int32_t> reported;
  reported.clear();
  TextServices services = TextGetServices();
  TextServices with = services;
  with.report_error = [](int32_t code, DocRecord*) { reported.push_back(code); };
  TextSetServices(&with);
  Build({"one cat", "two"});
  EXPECT_EQ(TextFind("cat", 0, 0, 0, story, frame, 1), 1);
  EXPECT_TRUE(reported.empty());
  // The caret stands after the only match, so this search runs to the end of the story and reports
  // exactly one error, code 8.
  EXPECT_EQ(TextFind("cat", 0, 0, 0, story, frame, 1), 0);
  TextSetServices(&services);
  EXPECT_EQ(reported, (std::vector<int32_t>{8}));
  EXPECT_TRUE(SelectionEmptyNow());
  EXPECT_STORY_OK(story);
}

TEST_F(FindTest, ReplacedCountIsShownWithTheCount) {
  static std::string shown;
  TextServices services = TextGetServices();
  TextServices with = services;
  with.show_text = [](const char* text, DocRecord*) { shown = text; };
  TextSetServices(&with);
  TextReportReplaced(12, story, frame);
  TextSetServices(&services);
  EXPECT_EQ(shown, "Replaced 12 occurrence(s)");
}

}  // namespace
}  // namespace scrivane::testing
