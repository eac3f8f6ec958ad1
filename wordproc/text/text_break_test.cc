#include "wordproc/text/text_break.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/gtext.h"
#include "platform/gdi/dc.h"
#include "spell/qmspell.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {
namespace {

class TextBreakTest : public LayoutTest {};

// The breaking rules, each on one paragraph in a column made just wide
// enough for what should stay on the first line.
TEST_F(TextBreakTest, BreaksWhereTheRulesSay) {
  struct Case {
    const char* name;
    std::string text;
    std::string fits;  // the widest text the column holds
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"after a space", "hello world", "hello wor", {"hello ", "world"}},
      {"after a hyphen", "well-known", "well-kno", {"well-", "known"}},
      {"trailing space fits", "hello ", "hello", {"hello "}},
      {"two spaces, second fits", "ab cd  ", "ab cd", {"ab cd  "}},
      {"no-break space holds",
       "ab\xA0"
       "cd ef",
       "ab\xA0"
       "cd e",
       {"ab\xA0"
        "cd ",
        "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* frame = FrameFor(c.fits);
    TextStory* s = FrameStory(frame);
    ASSERT_EQ(StoryBuild(s, frame, Paras({c.text})), 0);
    Plain(s);
    LayOutAll(s);
    EXPECT_STORY_OK(s);
    EXPECT_EQ(LineTexts(FirstPara(s)), c.lines);
    Drop(frame);
  }
}

// What the fit test answers for a line in a column that holds "hello wor".
TEST_F(TextBreakTest, FitAnswersByWhatTheLineHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool hyphenate;
    int32_t answer;
  };
  const std::string long_word(300, 'm');
  const std::vector<Case> cases = {
      {"too wide", {"hello world"}, false, kFitCut},
      {"ends inside a word", {"hello wo", "rld"}, false, kFitCutBack},
      {"one word goes on", {"hellowo", "rld"}, false, kFitFits},
      {"one word, hyphenating", {"hellowo", "rld"}, true, kFitCut},
      {"ends with a space", {"hello ", "world"}, false, kFitFits},
      {"ends with a hyphen", {"well-", "known"}, false, kFitFits},
      {"next line empty", {"hello wo", ""}, false, kFitFits},
      {"one character", {"W"}, false, kFitFits},
      {"more than twice the column", {long_word}, false, kFitNewLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* frame = FrameFor(c.name == std::string("one character") ? "" : "hello wor");
    TextStory* s = FrameStory(frame);
    ParaSpec spec;
    for (const std::string& l : c.lines) spec.lines.push_back(LineSpec{l, 0});
    ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
    Plain(s);
    record->hyphenate = c.hyphenate ? 1 : 0;
    Paragraph* p = FirstPara(s);
    TextLine* line = FirstLine(p);
    EXPECT_EQ(TextLineFit(line, p, 0, 0, s->top_margin / 1000 + line->height, s, frame), c.answer);
    Drop(frame);
  }
  record->hyphenate = 0;
}

// A word longer than the column is cut into the longest pieces that fit,
// with or without the one-search cut, in every block layout.
TEST_F(TextBreakTest, LongWordSplitsIntoLongestFittingPieces) {
  std::string word;
  for (int i = 0; i < 300; ++i) word += static_cast<char>('a' + (i * 7) % 26);
  Object* frame = FrameFor("abcdefghijklmnopqrst");
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({word})), 0);
  Plain(s);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  const std::vector<std::string> lines = LineTexts(FirstPara(s));
  ASSERT_GT(lines.size(), 5u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    joined += lines[i];
    EXPECT_LE(Width(lines[i]), AreaWidth(frame)) << i;
    if (i + 1 < lines.size()) {
      EXPECT_GT(Width(lines[i] + lines[i + 1][0]), AreaWidth(frame)) << i;
    }
  }
  EXPECT_EQ(joined, word);
}

// A word far wider than any block: the layout never loses, reorders or
// crowds more than a block into a line.
TEST_F(TextBreakTest, WordAcrossBlocksKeepsEveryCharacter) {
  std::string word;
  for (int i = 0; i < 4500; ++i) word += static_cast<char>('a' + (i * 11) % 26);
  Object* frame = FrameFor("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  TextStory* s = FrameStory(frame);
  ParaSpec spec;
  spec.lines = {{word.substr(0, 990), 0}, {word.substr(990, 1990), 1}, {word.substr(2980), 2}};
  ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
  Plain(s);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  std::string joined;
  for (const std::string& l : LineTexts(FirstPara(s))) {
    EXPECT_LE(l.size(), 60u);
    joined += l;
  }
  EXPECT_EQ(joined, word);
}

// Hyphenation by rule: a long word after a line ending in a space comes up
// as its first three letters when they and a hyphen fit.
TEST_F(TextBreakTest, RuleHyphenationBringsUpThreeLetters) {
  const std::string line = "aaa ";
  Object* frame = FrameFor(line + "abc-");
  TextStory* s = FrameStory(frame);
  ParaSpec spec;
  spec.lines = {{line, 0}, {"abcdefghijkl", 0}};
  ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
  Plain(s);
  record->hyphenate = 1;
  Paragraph* p = FirstPara(s);
  TextLine* first = FirstLine(p);
  TextLine* next = LineOf(SListNext(first));
  TextLineHeight(first, p, s);
  TextLineHeight(next, p, s);
  const int32_t bottom = s->top_margin / 1000 + first->height;
  EXPECT_EQ(TextPullTest(next, first, p, 0, 0, bottom, s, frame), kPullThree);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(LineTexts(p)[0], "aaa abc");
  // Switched off in the paragraph, the word stays whole.
  p->no_hyphenation = 1;
  EXPECT_EQ(TextPullTest(LineOf(SListNext(first)), first, p, 0, 0, bottom, s, frame), kPullNothing);
  Drop(frame);
}

// By rule, a long word that began on the line comes up one character at a
// time while the character and the hyphen drawn after it fit.
TEST_F(TextBreakTest, RuleHyphenationBringsUpOneCharacterWithItsHyphen) {
  record->hyphenate = 1;
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "room for d-" : "room for d only");
    Object* frame = FrameFor(room ? "xx abcd-" : "xx abcd");
    TextStory* s = FrameStory(frame);
    ParaSpec spec;
    spec.lines = {{"xx abc", 0}, {"defghijk", 0}};
    ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
    Plain(s);
    Paragraph* p = FirstPara(s);
    TextLine* first = FirstLine(p);
    const int32_t bottom = s->top_margin / 1000 + first->height;
    EXPECT_EQ(TextPullTest(LineOf(SListNext(first)), first, p, 0, 0, bottom, s, frame),
              room ? kPullOne : kPullNothing);
    Drop(frame);
  }
  record->hyphenate = 0;
}

// The engine path with the built English hyphenation data, through an
// adapter with the spelling glue's interface.
HYPHEN* g_english = nullptr;

void EnglishHyphenator(uint8_t* word, uint8_t* points, TextStory* /*story*/) {
  if (QMSPELL_LockSpeller() != 0) return;
  size_t n = std::strlen(reinterpret_cast<char*>(word));
  uint8_t* w = word;
  uint8_t* m = points;
  auto quote = [](uint8_t c) { return c == '"' || c == '\'' || c == 0xB4; };
  if (n >= 3) {
    if (quote(w[0])) {
      m[1] = 0;
      ++w;
      ++m;
      --n;
    }
    if (n > 0 && (std::strchr("!?.,;:", w[n - 1]) || quote(w[n - 1]))) {
      w[--n] = 0;
      if (n > 0 && quote(w[n - 1])) w[--n] = 0;
    }
  }
  QMSPELL_sahycalc(w, m, g_english);
  QMSPELL_sahyrank(w, m, g_english);
  for (size_t i = n; i-- > 0;)
    if (QMSPELL_sahyspcl(m[i])) m[i] = 0;
  QMSPELL_FreeSpeller();
}

TEST_F(TextBreakTest, EngineHyphenationTakesLastFittingPoint) {
  std::string path = std::string(KRO_BIN_DIR) + "/spell/english/Hyphenation";
  g_english = QMSPELL_sahyread(path.data(), 1, 0, nullptr);
  ASSERT_NE(g_english, nullptr) << path;
  TextSetHyphenator(&EnglishHyphenator);
  record->hyphenate = 1;
  record->hyphenator = g_english;
  Object* frame = FrameFor("aaa hyphen-");
  TextStory* s = FrameStory(frame);
  uint8_t word[] = "hyphenation";
  uint8_t points[sizeof word] = {};
  HyphenateWord(word, points, s);
  // The American patterns allow hy-phen-ation.
  EXPECT_NE(points[1], 0);
  EXPECT_NE(points[5], 0);
  EXPECT_EQ(points[2], 0);
  ParaSpec spec;
  spec.lines = {{"aaa ", 0}, {"hyphenation", 0}};
  ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
  Plain(s);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(LineTexts(FirstPara(s))[0], "aaa hyphen");
  TextSetHyphenator(nullptr);
  record->hyphenator = nullptr;
  QMSPELL_sahyfree(g_english);
  g_english = nullptr;
  Drop(frame);
}

// Line heights by spacing mode, value and paragraph spacing.
TEST_F(TextBreakTest, LineHeightFollowsSpacing) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"text"})), 0);
  Paragraph* p = FirstPara(s);
  TextLine* line = FirstLine(p);
  TextLineHeight(line, p, s);
  const int32_t single = line->height, base = line->baseline;
  ASSERT_GT(single, 0);
  struct Case {
    const char* name;
    uint8_t mode, value, before, after;
    int32_t height, baseline;
  };
  const std::vector<Case> cases = {
      {"double", 0, 16, 0, 0, single * 2, base},
      {"one and a half", 0, 8, 0, 0, single * 3 / 2, base},
      {"exact 20", 3, 20, 0, 0, 20, 15},
      {"table double", 1, 16, 0, 0, 24, 9},
      {"odd space before", 0, 0, 1, 0, single * 2, base + single},
      {"even space before", 0, 0, 12, 0, single + 6, base + 6},
      {"odd space after", 0, 0, 0, 3, single * 2, base},
      {"even space after", 0, 0, 0, 8, single + 4, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->spacing_mode = c.mode;
    p->spacing = c.value;
    p->space_before = c.before;
    p->space_after = c.after;
    TextLineHeight(line, p, s);
    EXPECT_EQ(line->height, c.height);
    EXPECT_EQ(line->baseline, c.baseline);
  }
  // A superscript run raises the line by a third of its height.
  p->spacing = p->spacing_mode = p->space_before = p->space_after = 0;
  FirstRun(p)->style2 = 1;
  TextLineHeight(line, p, s);
  GFontMetrics m;
  TextFontMetrics(StoryFontOf(s, FirstRun(p)->font), &m);
  const int32_t hc = m.line_height / 833, bc = (m.ascent + m.internal_leading) / 1000;
  const int32_t t = hc / 3 + bc;
  EXPECT_EQ(line->baseline, std::max(t, bc));
  EXPECT_EQ(line->height, hc + std::max(t - bc, 0));
  // Subscript lowers it instead.
  FirstRun(p)->style2 = 2;
  TextLineHeight(line, p, s);
  EXPECT_EQ(line->baseline, bc);
  EXPECT_EQ(line->height, std::max(hc, hc / 3 + hc - bc + bc));
  FirstRun(p)->style2 = 0;
  Drop(frame);
}

}  // namespace
}  // namespace scrivane::testing
