/*
 * Checks how a story is set up, styled, queried and torn down inside the document that the shared
 * fixture provides. Two methods recur: allocations are made to fail one after another to show that
 * nothing is left behind, and font use counts are compared to show that what a run takes is given
 * back. Most styles are built on the stack by a small helper type and handed straight to the style
 * code, while the default style is looked up in the document's own list. Expected indents are
 * worked out from frame margins of 3600 internal units.
 */
#include "wordproc/text/story_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "core/memory.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

class StorySetupTest : public TextTest {};

TEST_F(StorySetupTest, AFreshStoryIsOneEmptyParagraphWithTheCaretAtItsStart) {
  for (Object* frame : {Body(), NewFrame()}) {
    const bool styled = frame != Body();  // the world's frames came before "Normal"
    TextStory* story = FrameStory(frame);
    ASSERT_NE(story->document, nullptr);
    EXPECT_STORY_OK(story);
    ASSERT_EQ(SListLength(&story->paras), 1);
    Paragraph* p = FirstPara(story);
    ASSERT_EQ(SListLength(&p->lines), 1);
    TextLine* line = FirstLine(p);
    EXPECT_EQ(line->length, 0);
    // Even an empty line points into the story's text block, so the caret has an address before
    // there is any text.
    EXPECT_EQ(line->start, story->block_start[0]);
    EXPECT_GT(line->height, 0);
    EXPECT_EQ(story->caret.line, line);
    EXPECT_EQ(story->caret.offset, 0);
    EXPECT_EQ(story->caret.pointer, line->start);
    EXPECT_EQ(story->frames_needed, 1);
    EXPECT_EQ(story->last_frame_height, line->height);
    // The margin is in internal units, 1000 to one unit of line height, so it is divided before
    // the height is added: the body's 72000 counts as 72.
    EXPECT_EQ(story->caret_bottom, story->top_margin / 1000 + line->height);
    EXPECT_EQ(story->caret_x, p->left_indent);
    EXPECT_EQ(story->font, record->default_font);
    EXPECT_EQ(FirstRun(p)->font, record->default_font->number);
    if (!styled) continue;
    // The typing format is the first style's ("Normal", the default font).
    auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
    EXPECT_EQ(p->style, normal->number);
    EXPECT_EQ(story->text_colour, normal->char_bytes[kStyleTextColour]);
    EXPECT_EQ(story->back_colour, normal->char_bytes[kStyleBackColour]);
    // The paragraph's indent is measured from the frame's edge, the style's from the margin, hence
    // the sum.
    EXPECT_EQ(p->first_indent, story->left_margin + normal->indents[1]);
  }
  EXPECT_TRUE(FrameStory(Body())->main_text);
  EXPECT_EQ(FrameStory(Body())->top_margin, 72000) << "the page's margins";
}

TEST_F(StorySetupTest, AFailureAtAnyStepLeavesNothing) {
  Object* frame = NewFrame({}, false);
  TextStory* story = FrameStory(frame);
  const int32_t uses = record->default_font->use_count;
  bool done = false;
  // Fails the nth allocation of the set-up, with n rising until adoption succeeds because n lies
  // past the last one. If the set-up made 12 allocations, passes 1 to 12 would fail and pass 13
  // would end the loop. The same frame serves every pass, which relies on a failed attempt leaving
  // its story unset.
  for (long n = 1; n < 100 && !done; ++n) {
    SCOPED_TRACE(n);
    const long live = kro::MemLiveBlocks();
    kro::MemFailAt(n);
    const int32_t err = SendFrame(frame, KROMsgAdopt, nullptr, 1);
    // Disarmed before the checks, so that no allocation of theirs can be the one that fails.
    kro::MemFailAt(0);
    if (err == 0) {
      done = true;
      break;
    }
    EXPECT_EQ(err, kErrOutOfMemory);
    EXPECT_EQ(story->document, nullptr);
    EXPECT_EQ(kro::MemLiveBlocks(), live);
    EXPECT_EQ(record->default_font->use_count, uses);
  }
  ASSERT_TRUE(done);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(story->frames_in_chain, 1);
  // Freeing the story gives back every block and font use.
  const int32_t before_free = record->default_font->use_count;
  StoryFree(story);
  EXPECT_EQ(story->document, nullptr);
  // This shows that the story held at least one use of the default font, and the next check that
  // the count is back to its value before adoption. Without this one, a story that took no use at
  // all would pass.
  EXPECT_LT(record->default_font->use_count, before_free);
  EXPECT_EQ(record->default_font->use_count, uses);
}

TEST_F(StorySetupTest, ParaNewTakesTheDocumentDefaults) {
  record->default_tab_interval = 36000;
  record->default_tabs[0] = {kTabLeft, 36000};
  record->default_tabs[1] = {kTabDecimal, 108000};
  record->default_tabs[2] = {0, 144000};  // a kind of 0 ends the table
  // Distinct values expose swapped fields: 8 is the spacing, 1 its mode, 12 and 6 the space before
  // and after, 7 and 9 the paragraph's two format bytes.
  const uint8_t style_bytes[6] = {8, 1, 12, 6, 7, 9};
  std::memcpy(record->default_style_bytes, style_bytes, 6);
  // The first three bytes go to the paragraph, but the fourth, 5, goes to its run as format2. The
  // run's format1 comes from the other table, default_run_bytes.
  const uint8_t para_bytes[4] = {3, 1, 1, 5};
  std::memcpy(record->default_para_bytes, para_bytes, 4);
  // This one byte fills both style1 and style2 of the new run.
  record->default_run_bytes[0] = 2;
  record->default_run_bytes[1] = 4;
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  // The run takes a font use here because ParaFree gives one back when the story is initialised;
  // without it the count would end one too low.
  Paragraph* p = ParaNew(story, frame, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->first_indent, 3600);
  EXPECT_EQ(p->left_indent, 3600);
  EXPECT_EQ(p->right_indent, 3600);
  EXPECT_EQ(p->tab_interval, 36000);
  ASSERT_EQ(SListLength(&p->tabs), 2);
  EXPECT_EQ(TabOf(p->tabs.tailpred)->kind, kTabDecimal);
  EXPECT_EQ(TabOf(p->tabs.tailpred)->position, 108000);
  EXPECT_EQ(p->spacing, 8);
  EXPECT_EQ(p->spacing_mode, 1);
  EXPECT_EQ(p->space_before, 12);
  EXPECT_EQ(p->space_after, 6);
  EXPECT_EQ(p->format1, 7);
  EXPECT_EQ(p->format2, 9);
  EXPECT_EQ(p->justification, 3);
  EXPECT_EQ(p->keep_together, 1);
  EXPECT_EQ(p->no_hyphenation, 1);
  EXPECT_EQ(p->break_after, 0);
  TextRun* run = FirstRun(p);
  EXPECT_EQ(run->start, 0u);
  EXPECT_EQ(run->font, record->host.default_font);
  EXPECT_EQ(run->style1, 2);
  EXPECT_EQ(run->style2, 2);
  EXPECT_EQ(run->format1, 4);
  EXPECT_EQ(run->format2, 5);
  EXPECT_EQ(FirstLine(p)->start, story->block_start[0]);
  EXPECT_GT(FirstLine(p)->height, 0);
  ParaFree(p, story);
  // Every failed allocation answers null and leaves nothing.
  for (long n = 1; n < 10; ++n) {
    const long live = kro::MemLiveBlocks();
    kro::MemFailAt(n);
    Paragraph* q = ParaNew(story, frame, 1);
    kro::MemFailAt(0);
    // A paragraph comes back once n lies past ParaNew's last allocation. Nothing failed in that
    // pass, so the paragraph has to be freed before leaving the loop.
    if (q) {
      ParaFree(q, story);
      break;
    }
    EXPECT_EQ(kro::MemLiveBlocks(), live) << n;
  }
}

// A style on the stack: kind, number, indents (left, first, right, tab
// interval), a tab stop, spacing and character bytes, and a face.
struct TestStyle {
  StyleEntry entry{};
  StyleTab tab{};
  // The tab stop is a member linked into the entry's own list, so nothing is allocated for it. The
  // object must stay where it was built: a copy's list would still point into the original.
  TestStyle(int32_t kind, int32_t number, uint8_t style_byte, const char* face = "Arial", int32_t size = 12) {
    SListNew(&entry.tabs);
    entry.kind = kind;
    entry.number = number;
    entry.indents[0] = 36000;
    entry.indents[1] = 18000;
    entry.indents[2] = 7200;
    entry.indents[3] = 24000;
    tab.kind = kTabRight;
    tab.position = 200000;
    SListAddBefore(&tab, &entry.tabs.tail);
    const uint8_t spacing[6] = {16, 0, 4, 2, 0, 0};
    std::memcpy(entry.spacing, spacing, 6);
    entry.para_bytes[0] = 1;  // centred
    entry.char_bytes[0] = style_byte;
    std::strcpy(entry.face, face);
    // The style's size is a thousandth of the font description's: 10 here becomes 10000 there.
    entry.size = size;
    entry.scales[0] = 100;
  }
};

TEST_F(StorySetupTest, ApplyingAStyleByMode) {
  // The indents follow from TestStyle. Plain application adds the margin: 18000 + 3600 = 21600,
  // 36000 + 3600 = 39600 and 7200 + 3600 = 10800. The relative mode stores the bare values, and
  // the typing and character modes leave the indents at the margins. Clamping gives the same
  // figures as plain application because this frame is wide enough.
  struct Case {
    const char* name;
    int32_t mode;
    int32_t first, left, right;  // expected, with margins of 3600
    bool paragraph_part;
    bool runs_change;
  } cases[] = {
      {"apply", kStyleApply, 21600, 39600, 10800, true, true},
      {"relative", kStyleApplyRelative, 18000, 36000, 7200, true, true},
      {"typing only", kStyleTypingOnly, 3600, 3600, 3600, false, false},
      {"characters only", kStyleCharactersOnly, 3600, 3600, 3600, false, true},
      {"clamped to the column", 1, 21600, 39600, 10800, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh story for each mode keeps one case's style from satisfying the checks of the next.
    Object* frame = NewFrame();
    TextStory* story = FrameStory(frame);
    story->current_frame = frame;
    Paragraph* p = FirstPara(story);
    TestStyle style(kStyleAny, 7, 1);
    ASSERT_EQ(ParaApplyStyle(&style.entry, p, story, c.mode, nullptr), 0);
    EXPECT_EQ(p->first_indent, c.first);
    EXPECT_EQ(p->left_indent, c.left);
    EXPECT_EQ(p->right_indent, c.right);
    // Comparing two truth values tests both directions: the style must arrive in modes with a
    // paragraph part and stay out in the others.
    EXPECT_EQ(p->style == 7, c.paragraph_part);
    EXPECT_EQ(p->justification == 1, c.paragraph_part);
    EXPECT_EQ(SListLength(&p->tabs) == 1 && TabOf(SListFirst(&p->tabs))->kind == kTabRight, c.paragraph_part);
    EXPECT_EQ(FirstRun(p)->style1 == 1, c.runs_change);
    if (c.mode == kStyleTypingOnly) {
      EXPECT_EQ(story->style1, 1) << "the typing format takes the style";
    }
    EXPECT_STORY_OK(story);
  }
}

TEST_F(StorySetupTest, ClampedIndentsLeavingNoRoomBecomeZero) {
  Object* frame = NewFrame({.width = 100000});
  TextStory* story = FrameStory(frame);
  story->current_frame = frame;
  TestStyle style(kStyleParagraphs, 3, 0);
  // From the frame's edge the left indent would be 80000 + 3600 = 83600 and the right 7200 + 3600
  // = 10800, which leaves 5600 of the 100000 width. Both then fall to 0, not back to the margins.
  style.entry.indents[0] = style.entry.indents[1] = 80000;
  ASSERT_EQ(ParaApplyStyle(&style.entry, FirstPara(story), story, 1, nullptr), 0);
  EXPECT_EQ(FirstPara(story)->left_indent, 0);
  EXPECT_EQ(FirstPara(story)->right_indent, 0);
  EXPECT_TRUE(SListIsEmpty(&FirstPara(story)->tabs)) << "the stop lies beyond the narrow column";
}

TEST_F(StorySetupTest, RunsFollowTheStyleAndEqualNeighboursMerge) {
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  ASSERT_EQ(StoryBuild(story, frame, Paras({"abcdefghij"})), 0);
  Paragraph* p = FirstPara(story);
  // Runs at 0 (style byte 0), 3 (byte 5: its own), 6 (byte 0, colour 9).
  for (auto [start, byte, colour] : {std::tuple{3u, 5, 0}, std::tuple{6u, 0, 9}}) {
    TextRun* run = TextRunNew();
    RunCopyFormat(FirstRun(p), run, story);
    run->start = start;
    run->style1 = static_cast<uint8_t>(byte);
    // A colour of 0 in the table keeps the one copied from the first run, so the run at 3 differs
    // in its style byte and the run at 6 in its colour.
    if (colour) run->text_colour = static_cast<uint8_t>(colour);
    SListAddBefore(run, &p->runs.tail);
  }
  const uint8_t colour = FirstRun(p)->text_colour;
  TestStyle plain(kStyleAny, 2, 0);
  // The helper leaves the text colour at 0; taking the first run's keeps the colour from changing
  // along with the style byte.
  plain.entry.char_bytes[kStyleTextColour] = colour;
  TestStyle bold(kStyleAny, 4, 1);
  bold.entry.char_bytes[kStyleTextColour] = colour;
  ASSERT_EQ(ParaApplyStyle(&bold.entry, p, story, kStyleApply, nullptr), 0);
  // Without a previous style: bytes equal to the first run's old ones follow.
  ASSERT_EQ(SListLength(&p->runs), 3);
  EXPECT_EQ(FirstRun(p)->style1, 1);
  EXPECT_EQ(RunOf(SListNext(FirstRun(p)))->style1, 5) << "a format of its own stays";
  // Colour 9 does not stop the last run's style byte from following, since that byte matched the
  // first run's old 0.
  EXPECT_EQ(RunOf(p->runs.tailpred)->style1, 1);
  // With a previous style: only what equals it follows; runs that end equal merge.
  RunOf(SListNext(FirstRun(p)))->style1 = 1;
  // With the line above, this makes the three runs match the bold style in style byte and colour,
  // so they go from 1 to 0 together and collapse into one.
  RunOf(p->runs.tailpred)->text_colour = colour;
  ASSERT_EQ(ParaApplyStyle(&plain.entry, p, story, kStyleApply, &bold.entry), 0);
  ASSERT_EQ(SListLength(&p->runs), 1) << "equal neighbours merge";
  EXPECT_EQ(FirstRun(p)->style1, 0);
  EXPECT_STORY_OK(story);
}

TEST_F(StorySetupTest, AStyleFontReplacesTheRunsFontOnce) {
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  Paragraph* p = FirstPara(story);
  TestStyle courier(kStyleAny, 5, 0, "Courier New", 10);
  // Counted once the frame exists, so that a font its story brought in is not mistaken for the new
  // entry.
  const int32_t fonts = SListLength(&record->fonts);
  ASSERT_EQ(ParaApplyStyle(&courier.entry, p, story, kStyleApply, nullptr), 0);
  GFont* font = StoryFontOf(story, FirstRun(p)->font);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->spec.face, "Courier New");
  EXPECT_EQ(font->spec.size, 10000);
  EXPECT_EQ(SListLength(&record->fonts), fonts + 1);
  EXPECT_EQ(font->use_count, 1) << "one use: the run's";
  ASSERT_EQ(ParaApplyStyle(&courier.entry, p, story, kStyleApply, nullptr), 0);
  EXPECT_EQ(font->use_count, 1) << "an identical font is not replaced";
}

TEST_F(StorySetupTest, TheDefaultStyleIsFoundByItsCatalogueName) {
  auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  StyleEntry* table = StyleCopy(normal);
  ASSERT_NE(table, nullptr);
  // The copy starts with the first style's name and number; the new name makes it the one to be
  // found, and the new number tells it from the original.
  std::strcpy(table->name, CoreMessageText(kMsgDefaultStyleName));
  table->number = 12;
  table->indents[0] = 9000;
  table->char_bytes[0] = 2;
  // Appended at the end, so a result of 12 shows that the search went by name and not by position.
  SListAddBefore(table, &record->styles.tail);
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  StoryApplyDefaultStyle(story, frame);
  EXPECT_EQ(FirstPara(story)->style, 12);
  EXPECT_EQ(FirstPara(story)->left_indent, 3600 + 9000);
  EXPECT_EQ(FirstRun(FirstPara(story))->style1, 2);
  EXPECT_EQ(story->style1, 2) << "the typing format follows";
  EXPECT_EQ(record->repeat.kind, 1);
}

TEST_F(StorySetupTest, StoryQueries) {
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  int32_t length = -1;
  // The length starts at -1, so reading 0 proves that the call wrote its answer.
  ASSERT_EQ(StoryFirstLineText(story, frame, &length, 0), 0);
  EXPECT_EQ(length, 0) << "an empty line";
  ASSERT_EQ(StoryBuild(story, frame, {ParaSpec{{{"Hello ", 0}, {"world", 0}}}, ParaSpec{{{"Next", 0}}}}), 0);
  ASSERT_EQ(StoryFirstLineText(story, frame, &length, 0), 0);
  // Six characters, counting the trailing space, plus the terminating NUL; "world" is on the
  // second line.
  EXPECT_EQ(length, 7);
  char text[16];
  ASSERT_EQ(StoryFirstLineText(story, frame, text, 1), 0);
  EXPECT_STREQ(text, "Hello ");
  const int32_t h = FirstLine(FirstPara(story))->height;
  // Both margins plus three lines, two in the first paragraph and one in the second. With a line
  // height of 14 this would be 7200 + 42000 = 49200.
  EXPECT_EQ(StoryTextHeight(story, frame), 3600 + 3600 + 1000 * 3 * h);
}

}  // namespace
}  // namespace scrivane::testing
