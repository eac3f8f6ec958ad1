/*
 * Exercises text moving into and out of a story: a selection copied to a scrap, a scrap pasted at
 * the caret, and escaped plain strings turned into paragraphs and back. A test lays out paragraphs
 * with Build, sets a selection or caret by paragraph and index, runs the copy, paste or insert
 * call, and compares the resulting texts, runs and caret. Paragraph-level data such as
 * justification, page breaks and style numbers is checked too, since a paste may split the caret's
 * paragraph. Scraps and paragraph lists that a test makes itself are freed by that test.
 */
#include "wordproc/text/text_scrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wordproc/app/doc_fonts.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_editing.h"

namespace scrivane::testing {
namespace {

using TextScrapTest = EditingTest;

TEST_F(TextScrapTest, MarkerRunsAndCodesStayOnlyInARawScrap) {
  Build(
      {std::string("ab\x05"
                   "cd")});
  // A note hangs on the marker character.
  Paragraph* p = Para(0);
  // Styling 2..3 cuts the marker byte into a run of its own, so the marker fields set below touch
  // neither "ab" nor "cd".
  Style(0, 2, 3, 0);
  TextRun* marker = ParaFindRun(p, 2);
  marker->marker_kind = kMarkerNote;
  marker->marker_number = 7;
  Style(0, 3, 5, 1);
  Select(0, 0, 0, 5);

  TextCopyCommand(0, story, frame);
  Paragraph* copied = ParaOf(SListFirst(&TextClipScrap()->paras));
  EXPECT_EQ(ParaText(copied), "abcd");
  // "cd" began at 3 in the story; with the marker byte dropped its run starts at 2, and only two
  // runs are left.
  EXPECT_EQ(Runs(copied), (std::vector<std::pair<uint32_t, int>>{{0, 0}, {2, 1}}));
  EXPECT_EQ(ClipboardText(), "abcd");

  TextScrap raw{};
  SListNew(&raw.paras);
  // The last argument 1 asks for a raw copy, which keeps the marker byte and its run; the
  // clipboard copy above dropped both.
  ASSERT_EQ(TextCopyToScrap(&raw, story, frame, 1), 0);
  Paragraph* kept = ParaOf(SListFirst(&raw.paras));
  EXPECT_EQ(ParaText(kept), std::string("ab\x05"
                                        "cd"));
  // Three runs: "ab", the marker, "cd". The second must still carry the note kind.
  ASSERT_EQ(SListLength(&kept->runs), 3);
  EXPECT_EQ(RunOf(SListNext(FirstRun(kept)))->marker_kind, kMarkerNote);
  TextScrapFree(&raw, story);
}

TEST_F(TextScrapTest, TwoParagraphScrapSplitsTheCaretParagraph) {
  Build({"A", "B", "XY"});
  Para(1)->justification = 2;
  Para(2)->justification = 1;
  Select(0, 0, 1, 1);
  TextCopyCommand(0, story, frame);
  Caret(2, 1);
  TextPasteCommand(story);
  // "XY" is cut at the caret: "X" takes the scrap's first paragraph, and the scrap's last
  // paragraph takes the tail "Y".
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "B", "XA", "BY"}));
  EXPECT_EQ(Para(2)->justification, 1);  // the caret paragraph's
  EXPECT_EQ(Para(3)->justification, 2);  // the scrap's second
  EXPECT_EQ(story->caret.para, Para(3));
  // The caret ends behind the pasted "B" and before the old tail "Y".
  EXPECT_EQ(CaretIndex(), 1);
  EXPECT_STORY_OK(story);

  // A page break after the caret paragraph stays at its end: once, after
  // the tail.
  Para(3)->break_after = 1;
  Caret(3, 1);
  TextPasteCommand(story);
  // The same scrap now cuts "BY" at 1, giving "B" + "A" and "B" + "Y".
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "B", "XA", "BA", "BY"}));
  EXPECT_EQ(Para(3)->break_after, 0);
  EXPECT_EQ(Para(4)->break_after, 1);
}

TEST_F(TextScrapTest, PasteInsideAWordKeepsTheFormatsOnBothSides) {
  Build({"bold", "plain"});
  Style(0, 0, 4, 1);
  Select(0, 0, 0, 4);
  TextCopyCommand(0, story, frame);
  Caret(1, 2);
  TextPasteCommand(story);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"bold", "plboldain"}));
  // The pasted run covers 2 to 6, and the plain format resumes at 6 for "ain", so the word has
  // three runs.
  EXPECT_EQ(Runs(Para(1)), (std::vector<std::pair<uint32_t, int>>{{0, 0}, {2, 1}, {6, 0}}));
  EXPECT_EQ(CaretIndex(), 6);
  // A null line in sel_start means that no selection is left after the paste.
  EXPECT_EQ(story->sel_start.line, nullptr);
  EXPECT_STORY_OK(story);
}

TEST_F(TextScrapTest, AFullFontTableKeepsTheCaretFont) {
  Build({"text", "here"});
  Select(0, 0, 0, 4);
  TextScrap scrap{};
  SListNew(&scrap.paras);
  ASSERT_EQ(TextCopyToScrap(&scrap, story, frame, 0), 0);
  // Runs in a scrap are ScrapRun entries that carry a whole font description, so the paste has to
  // find or make a font in the document for it.
  auto* run = reinterpret_cast<ScrapRun*>(FirstRun(ParaOf(SListFirst(&scrap.paras))));
  std::strcpy(run->font.spec.face, "Unheard Of Face");
  // Fill the document's font table.
  std::vector<GFont*> made;
  // The loop ends at the first font the document refuses. 300 is more than the 8-bit font number
  // of a run can tell apart.
  for (int i = 0; i < 300; ++i) {
    GFontSpec spec{};
    std::snprintf(spec.face, sizeof spec.face, "Face %d", i);
    spec.size = 12000;
    GFont* f = DocFontCreate(&spec, 0, record);
    if (!f) break;
    made.push_back(f);
  }
  const uint8_t caret_font = FirstRun(Para(1))->font;
  Caret(1, 0);
  // A font that cannot be made does not fail the paste: it still returns 0 and the text goes in
  // with the font of the caret's run.
  ASSERT_EQ(TextPasteScrap(&scrap, story, frame, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"text", "texthere"}));
  for (SListNode* r = SListFirst(&Para(1)->runs); r; r = SListNext(r)) EXPECT_EQ(RunOf(r)->font, caret_font);
  EXPECT_STORY_OK(story);
  TextScrapFree(&scrap, story);
}

TEST_F(TextScrapTest, PlainStringsFollowTheEscapeSyntax) {
  Build({""});
  // The tab code gives a tab and the newline code starts a paragraph. The style code after "para"
  // is not at a paragraph's start, so it vanishes together with its argument.
  ASSERT_EQ(TextInsertPlain("one\\ttwo\\npara\\^x", story, frame, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one\ttwo", "para"}));
  EXPECT_STORY_OK(story);

  // Each pair gives a plain string and the bytes it must become. Unknown codes vanish with their
  // letters, and a raw 0x01 byte reads as a backslash.
  struct Case {
    const char* plain;
    std::string text;
  } cases[] = {
      {"a\\bsb",
       "a\xa0"
       "b"},
      {"\\bxy", "xy"},
      {"\\ud\\ut", "\x02\x03"},
      {"\\pn/\\pc", "\x01/\x04"},
      {"\\\\", "\\"},
      {"\\\xb6", "\xb6"},
      {"\\cx!", "!"},
      {"a\x01z", "a\\z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    // The first pass only measures: with no block and the flag 1 it returns the byte count. The
    // second pass, flag 0, fills a block of that size and links the paragraphs into the list.
    const int32_t size = TextPlainToScrap(c.plain, nullptr, nullptr, 1, story, frame);
    EXPECT_EQ(size, static_cast<int32_t>(c.text.size()));
    std::vector<uint8_t> block(static_cast<size_t>(size) + 1);
    SList list;
    SListNew(&list);
    ASSERT_EQ(TextPlainToScrap(c.plain, block.data(), &list, 0, story, frame), 0);
    ASSERT_EQ(SListLength(&list), 1);
    EXPECT_EQ(ParaText(ParaOf(SListFirst(&list))), c.text);
    ParaListFree(&list, nullptr, 0);
  }
  EXPECT_EQ(TextInsertPlain("\\^x\\cq", story, frame, 0), 1);  // no text: nothing changes
}

TEST_F(TextScrapTest, PlainStringStyleCodesStyleTheirParagraphs) {
  Build({""});
  // "Heading" (2): centred, bold.
  auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  StyleEntry* heading = StyleCopy(normal);
  ASSERT_NE(heading, nullptr);
  heading->number = 2;
  // Byte 0 of the paragraph bytes shows up below as justification 1, and byte 0 of the character
  // bytes as bit 0 of style1.
  heading->para_bytes[0] = 1;
  heading->char_bytes[0] = 1;
  SListAddBefore(heading, &record->styles.tail);
  // A code only counts at a paragraph's start; one naming no style is
  // ignored.
  ASSERT_EQ(TextInsertPlain("\\^\x02Title\xb6\\^\x01"
                            "Body\xb6"
                            "a\\^\x02"
                            "b\xb6\\^\x09"
                            "c\xb6\\^\x02",
                            story, frame, 1),
            0);
  // The last pilcrow opens a fifth paragraph, which stays empty because only a style code follows
  // it.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Title", "Body", "ab", "c", ""}));
  const std::vector<int> styles = {Para(0)->style, Para(1)->style, Para(2)->style, Para(3)->style};
  EXPECT_EQ(styles, (std::vector<int>{2, 1, Para(2)->style, Para(3)->style}));
  EXPECT_EQ(Para(0)->justification, 1);
  EXPECT_EQ(FirstRun(Para(0))->style1 & 1, 1);
  EXPECT_EQ(Para(1)->justification, normal->para_bytes[0]);
  EXPECT_EQ(FirstRun(Para(1))->style1 & 1, 0);
  // The code between "a" and "b" stands inside the paragraph, so it must not apply style 2.
  EXPECT_NE(Para(2)->style, 2);
  EXPECT_STORY_OK(story);
}

TEST_F(TextScrapTest, PasteInFrontOfAMarkKeepsTheMark) {
  // One string stays within the paragraph and the other splits it, so the mark must survive both
  // ways of pasting.
  for (const char* plain : {"xy", "x\xb6y"}) {
    SCOPED_TRACE(plain);
    Fresh();
    Build(
        {std::string("ab\x05"
                     "cd")});
    Style(0, 2, 3, 0);
    TextRun* marker = ParaFindRun(Para(0), 2);
    marker->marker_kind = kMarkerIndex;
    marker->marker_number = 7;
    Caret(0, 2);
    ASSERT_EQ(TextInsertPlain(plain, story, frame, 0), 0);
    // The mark moves with the tail into the last paragraph: index 4 in "abxy" plus mark, or index
    // 1 behind "y".
    const std::string text = Texts().back();
    const size_t at = text.find('\x05');
    ASSERT_NE(at, std::string::npos);
    const TextRun* run = ParaFindRun(ParaOf(story->paras.tailpred), static_cast<uint32_t>(at));
    EXPECT_EQ(run->start, at);
    EXPECT_EQ(run->marker_kind, kMarkerIndex);
    EXPECT_EQ(run->marker_number, 7);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(TextScrapTest, PlainStringLinesHoldSixtyBytes) {
  Build({""});
  const std::string long_text(150, 'w');
  const int32_t size = TextPlainToScrap(long_text.c_str(), nullptr, nullptr, 1, story, frame);
  ASSERT_EQ(size, 150);
  std::vector<uint8_t> block(150);
  SList list;
  SListNew(&list);
  ASSERT_EQ(TextPlainToScrap(long_text.c_str(), block.data(), &list, 0, story, frame), 0);
  std::vector<int> lengths;
  for (SListNode* l = SListFirst(&ParaOf(SListFirst(&list))->lines); l; l = SListNext(l))
    lengths.push_back(LineOf(l)->length);
  // 150 bytes make two full lines of 60 and a rest of 30.
  EXPECT_EQ(lengths, (std::vector<int>{60, 60, 30}));
  ParaListFree(&list, nullptr, 0);
}

TEST_F(TextScrapTest, SelectionAsPlainStringAndBack) {
  Build({"a\tb", "c"});
  Select(0, 0, 1, 1);
  char out[64];
  ASSERT_EQ(TextGetSelection(out, sizeof out, 0, kEscapeTab | kEscapeParagraph, story), 1);
  // The tab goes out as a code, while the end of a paragraph goes out as a bare 0xB6 byte.
  EXPECT_EQ(std::string(out),
            "a\\tb\xb6"
            "c");
  // With the third argument 1 the text stops at the end of the first selected paragraph.
  ASSERT_EQ(TextGetSelection(out, sizeof out, 1, kEscapeTab | kEscapeParagraph, story), 1);
  EXPECT_EQ(std::string(out), "a\\tb");
  Caret(0, 1);
  EXPECT_EQ(TextGetSelection(out, sizeof out, 0, kSelectionRaw, story), 0);
  EXPECT_EQ(out[0], 0);

  // Every code goes out escaped and comes back whole.
  Fresh();
  Build({std::string("p\x01 of \x04, \x02 \x03\xa0\\ \xb6"), "next"});
  Select(0, 0, 1, 4);
  const uint32_t all = kEscapeTab | kEscapeTime | kEscapeDate | kEscapeParagraph | kEscapePageNumber |
                       kEscapePageCount | kEscapeNoBreakSpace;
  ASSERT_EQ(TextGetSelection(out, sizeof out, 0, all, story), 1);
  // A 0xB6 byte within the text gets a backslash in front, which tells it from the bare one that
  // ends the paragraph.
  EXPECT_EQ(std::string(out), "p\\pn of \\pc, \\ud \\ut\\bs\\\\ \\\xb6\xb6next");
  const std::string exported = out;
  Fresh();
  Build({""});
  ASSERT_EQ(TextInsertPlain(exported.c_str(), story, frame, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("p\x01 of \x04, \x02 \x03\xa0\\ \xb6"), "next"}));

  // The buffer bounds the text: it stops when the text plus 4 reaches the size.
  Select(1, 0, 1, 4);
  char small[6];
  ASSERT_EQ(TextGetSelection(small, sizeof small, 0, 0, story), 1);
  // Two characters plus 4 reach the size of 6, so "next" is cut to "ne".
  EXPECT_EQ(std::string(small), "ne");
}

}  // namespace
}  // namespace scrivane::testing
