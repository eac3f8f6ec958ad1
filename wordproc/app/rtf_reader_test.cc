// The RTF reader on small fixtures, through the open dispatcher, and on
// pandoc's own RTF.
#include "wordproc/app/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/testing/document_fixture.h"
#include "wordproc/app/testing/pandoc.h"
#include "wordproc/text/testing/story_check.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using Bytes = std::vector<uint8_t>;

// The length comes from the string and not from a closing zero byte, and high bytes such as \xEF
// pass through unchanged.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The helpers flatten a read document into strings and numbers, so a case can compare a whole
// paragraph list, run list or tab list at once and a failure prints all of it.
class RtfReaderTest : public testing::DocumentTest {
 protected:
  // Reads rtf into a new document; *answer gets RtfRead's answer.
  DocRecord* Read(const std::string& rtf, int32_t* answer) {
    // RtfRead imports into a new, empty document, so each read makes its own. The byte file is
    // local and ends with this call, while the record goes back to the test.
    DocRecord* r = NewDoc();
    MemoryByteFile file(B(rtf));
    *answer = RtfRead(r, 0, &file);
    return r;
  }
  DocRecord* ReadOk(const std::string& rtf) {
    // Zero is kRtfNoMemory, so an answer that was left unset cannot pass for kRtfReadOk.
    int32_t answer = 0;
    DocRecord* r = Read(rtf, &answer);
    EXPECT_EQ(answer, kRtfReadOk) << rtf;
    // Frames 13 and 14 take the text of \header and \footer. Checking every one of these stories
    // after each good read means a fixture about body text also catches damage done to a header or
    // footer.
    for (int32_t selector : {0, 13, 5, 14, 6})
      EXPECT_STORY_OK(FrameStory(DocFindFrame(r->world, selector))) << rtf;
    return r;
  }
  static Paragraph* Para(DocRecord* r, int i) {
    // The index counts from 0 and the paragraph has to exist, because the tests use the result
    // without a null check.
    SListNode* n = SListFirst(&Body(r)->paras);
    while (i-- > 0 && n) n = SListNext(n);
    return ParaOf(n);
  }
  // "start:style1/style2" of every run of a paragraph.
  static std::vector<std::string> Runs(Paragraph* p) {
    std::vector<std::string> out;
    // "2:134/0" is a run from character 2 whose first style byte is 128 + 4 + 2, which is double
    // underline, underline and italic, and whose second byte is empty.
    for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n))
      out.push_back(std::to_string(RunOf(n)->start) + ":" + std::to_string(RunOf(n)->style1) + "/" +
                    std::to_string(RunOf(n)->style2));
    return out;
  }
  static std::string FaceOf(DocRecord* r, const TextRun* run) {
    // A run holds the document's own font number, not the file's \f number, so the face has to be
    // looked up through the record. A number with no font gives an empty name.
    GFont* font = DocFontFind(run->font, &r->host);
    return font ? font->spec.face : "";
  }
  static std::vector<std::string> Tabs(Paragraph* p) {
    std::vector<std::string> out;
    // The head is tested first because a paragraph may have no tab list at all. "1@108000" is a
    // stop of kind 1 at 108000 units, which is the 72000 margin plus 720 twips of 50 units.
    for (SListNode* n = p->tabs.head ? SListFirst(&p->tabs) : nullptr; n; n = SListNext(n))
      out.push_back(std::to_string(TabOf(n)->kind) + "@" + std::to_string(TabOf(n)->position));
    return out;
  }
};

// Each case pairs a whole file with the exact list of body paragraphs. In the literals "\\10b" is
// a backslash followed by the digits 1 and 0, not a control byte. The spaces case has four escapes
// and one raw byte between a and z, hence five spaces.
TEST_F(RtfReaderTest, TextParagraphsAndSymbols) {
  struct Case {
    const char* name;
    std::string rtf;
    std::vector<std::string> paras;
  } cases[] = {
      {"capitals", "{\\RTF1 hello}", {"hello"}},
      {"trailing par leaves no empty paragraph", "{\\rtf1 a\\par}", {"a"}},
      {"a deliberate empty paragraph stays", "{\\rtf1 a\\par\\par}", {"a", ""}},
      {"par in a footnote does nothing", "{\\rtf1 a{\\footnote x\\par y}b}", {"ab"}},
      {"backslash hyphen ends the paragraph", "{\\rtf1 a\\-b}", {"a", "b"}},
      {"unknown symbol ends the paragraph", "{\\rtf1 a\\:b}", {"a", "b"}},
      {"backslash line feed is dropped", "{\\rtf1 a\\\nb\r\nc}", {"abc"}},
      {"escaped characters", "{\\rtf1 \\\\\\{\\}\\~\\_\\'e9\\'E9}", {"\\{}\xA0-\xE9\xE9"}},
      {"tab and fields", "{\\rtf1 a\\tab b\\chpgn\\chdate\\chtime}", {"a\tb\x01\x02\x03"}},
      {"unicode words are unknown", "{\\rtf1 caf\\u233?}", {"caf?"}},
      {"bytes outside the alphabet become spaces", "{\\rtf1 a\\'00\\'05\\'85\\'9f\x85z}", {"a     z"}},
      {"skipped destinations drop text",
       "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255;}{\\info{\\title T}}{\\*\\unknown "
       "x{y}z}a}",
       {"a"}},
      {"known word after star is read", "{\\rtf1 {\\*\\comment hidden}a\\page b}", {"a", "b"}},
      {"row and sect end paragraphs", "{\\rtf1 a\\cell b\\row c\\sect d}", {"ab", "c", "d"}},
      {"10 and 13 symbols end paragraphs", "{\\rtf1 a\\10b\\13c}", {"a", "b", "c"}},
      {"unmatched closing brace is ignored", "{\\rtf1 a}}b", {"ab"}},
      {"a cut file keeps its text", "{\\rtf1 a\\par b", {"a", "b"}},
      {"a group closed into a story that went on", "{\\rtf1 a\\par b\\info}c", {"a", "bc"}},
  };
  for (const Case& c : cases) {
    // A new document for every case keeps the text of one fixture out of the next.
    DocRecord* r = ReadOk(c.rtf);
    EXPECT_EQ(Texts(Body(r)), c.paras) << c.name;
  }
}

TEST_F(RtfReaderTest, NotRtfFallsBackToPlainText) {
  // The signature has to be complete and start at the first byte: a leading space, a byte order
  // mark and a file cut off after "{\rt" are each refused.
  for (const std::string& head :
       {std::string(" {\\rtf1 x}"), std::string("\xEF\xBB\xBF{\\rtf1 x}"), std::string("{\\rt")}) {
    int32_t answer = 0;
    Read(head, &answer);
    EXPECT_EQ(answer, kRtfNotRtf) << head;
    // The dispatcher gets a fresh document, since the one above has already been through a refused
    // read. It still succeeds, and the save format shows that the bytes were taken as plain text.
    DocRecord* r = NewDoc();
    MemoryByteFile file(B(head));
    ASSERT_EQ(DocOpenFile(r, 0, &file), 0);
    EXPECT_EQ(r->save_format, kFormatText);
  }
  DocRecord* r = NewDoc();
  MemoryByteFile file(B("{\\rtf1 rich}"));
  ASSERT_EQ(DocOpenFile(r, 0, &file), 0);
  EXPECT_EQ(r->save_format, kFormatRtf);
  EXPECT_EQ(Texts(Body(r)), std::vector<std::string>{"rich"});
}

// A run is listed where the format of the text changes, with bold 1, italic 2 and underline 4 in
// the first byte, and superscript 1, subscript 2, small capitals 4 and strike-through 8 in the
// second. The nesting case has 16 opening braces and 15 closing ones: the 16th opening brace adds
// no level, so the first closing brace already ends the bold.
TEST_F(RtfReaderTest, CharacterFormattingGivesRuns) {
  struct Case {
    const char* name;
    std::string rtf;
    std::vector<std::string> runs;
  } cases[] = {
      {"b0 and b1", "{\\rtf1 a\\b b\\b0 c\\b1 d}", {"0:0/0", "1:1/0", "2:0/0", "3:1/0"}},
      {"bold group then plain", "{\\rtf1 {\\b bold} plain}", {"0:1/0", "4:0/0"}},
      {"italic underline double",
       "{\\rtf1 \\i a\\ul b\\uldb c\\ulnone d}",
       {"0:2/0", "1:6/0", "2:134/0", "3:2/0"}},
      {"ul0 clears double underline", "{\\rtf1 \\uld a\\ul0 b}", {"0:132/0", "1:0/0"}},
      {"second style byte",
       "{\\rtf1 \\super a\\nosupersub\\sub b\\plain\\scaps c\\scaps0\\strike d}",
       {"0:0/1", "1:0/2", "2:0/4", "3:0/8"}},
      {"changes without text make no run", "{\\rtf1 a\\b\\i\\b0\\i0 b}", {"0:0/0"}},
      {"groups past 15 levels are ignored",
       "{\\rtf1 " + std::string(15, '{') + "\\b a}b" + std::string(13, '}') + "}",
       {"0:1/0", "1:0/0"}},
  };
  for (const Case& c : cases) {
    DocRecord* r = ReadOk(c.rtf);
    EXPECT_EQ(Runs(Para(r, 0)), c.runs) << c.name;
  }
}

TEST_F(RtfReaderTest, ParagraphFormatting) {
  // Four paragraphs in one file show what \pard resets and what carries over: b and c start with
  // \pard, while d has none and takes its tab stops from c.
  DocRecord* r = ReadOk(
      "{\\rtf1 \\qc\\li720\\fi-360\\ri1440\\sb2600\\sa240\\sl-240 a\\par"
      "\\pard\\qj\\sl240\\sb-100 b\\par"
      "\\pard\\sl1000\\tqr\\tx1440\\tx720 c\\par "
      "d}");
  Paragraph* a = Para(r, 0);
  EXPECT_EQ(a->justification, 1);
  // Indents are stored from the page edge, so the 72000 margin is added to 720 twips of 50 units,
  // which is 36000.
  EXPECT_EQ(a->left_indent, 72000 + 36000);
  // \fi is relative to the left indent: 108000 less 360 twips, or 18000, gives 90000.
  EXPECT_EQ(a->first_indent, 72000 + 36000 - 18000);
  EXPECT_EQ(a->right_indent, 72000 + 72000);
  // Space is kept as twice the points in one byte. 2600 twips are 130 points, which would be 260,
  // so the value stops at 254, or 127 points. The 240 twips after the paragraph are 12 points and
  // give 24.
  EXPECT_EQ(a->space_before, 254);
  EXPECT_EQ(a->space_after, 24);
  // A negative \sl gives the same result as a positive one: -240 here and 240 in the next
  // paragraph both become mode 3 with 12 points.
  EXPECT_EQ(a->spacing_mode, 3);
  EXPECT_EQ(a->spacing, 12);
  Paragraph* b = Para(r, 1);
  EXPECT_EQ(b->justification, 3);
  EXPECT_EQ(b->left_indent, 72000);
  EXPECT_EQ(b->spacing_mode, 3);
  EXPECT_EQ(b->spacing, 12);
  EXPECT_EQ(b->space_before, 0);  // negative space is no space
  Paragraph* c = Para(r, 2);
  // \sl1000 would be 50 points, but the paragraph ends in mode 4 with no value, the same mode that
  // the oversized \sl gives in PageSettingsAndBadValues.
  EXPECT_EQ(c->spacing_mode, 4);
  EXPECT_EQ(c->spacing, 0);
  // The stops were written as 1440 and then 720 but are stored in rising order. \tqr applies to
  // the one \tx after it, so the stop at 144000 is of kind 2 and the later one falls back to kind
  // 1.
  EXPECT_EQ(Tabs(c), (std::vector<std::string>{"1@108000", "2@144000"}));
  // A new paragraph copies the tab stops before it.
  EXPECT_EQ(Tabs(Para(r, 3)), Tabs(c));
  // A tab stop in the style sheet goes to the first paragraph.
  DocRecord* s = ReadOk("{\\rtf1{\\stylesheet{\\s0\\tx720 Normal;}}a}");
  EXPECT_EQ(Tabs(Para(s, 0)), std::vector<std::string>{"1@108000"});
}

TEST_F(RtfReaderTest, FontsAndSizes) {
  DocRecord* r = ReadOk(
      "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}"
      "{\\f2\\fmodern{\\*\\panose 02070309020205020404}Courier New;}}"
      "\\f1\\fs20 a\\f7 b\\f2 c\\f1\\fs99999999999 d\\fs0 e}");
  Paragraph* p = Para(r, 0);
  std::vector<std::string> faces;
  // Walking all the runs also proves that no extra run appears: b stays in the run of a after the
  // unknown \f7, and e stays in the run of d after \fs0.
  for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n)) {
    GFont* font = DocFontFind(RunOf(n)->font, &r->host);
    faces.push_back(std::to_string(RunOf(n)->start) + ":" + FaceOf(r, RunOf(n)) + "/" +
                    std::to_string(font ? font->spec.size : 0));
  }
  // An unknown font number and sizes that do not fit keep the font.
  EXPECT_EQ(faces, (std::vector<std::string>{"0:Times New Roman/10000", "2:Courier New/10000",
                                             "3:Times New Roman/10000"}));
  // 45 entries keep 40.
  std::string table = "{\\rtf1{\\fonttbl";
  // The entries are \f0 to \f44, so \f39 is the fortieth and last one kept, and \f40 is the first
  // one dropped.
  for (int i = 0; i < 45; ++i) table += "{\\f" + std::to_string(i) + "\\fnil Face" + std::to_string(i) + ";}";
  DocRecord* t = ReadOk(table + "}\\f39 a\\f40 b}");
  EXPECT_EQ(FaceOf(t, FirstRun(Para(t, 0))), "Face39");
  // One run for both letters means that the dropped \f40 changed nothing and b stayed in Face39.
  EXPECT_EQ(SListLength(&Para(t, 0)->runs), 1);
  // The reader gives back every font use it took.
  EXPECT_EQ(r->default_font->use_count, t->default_font->use_count);
}

TEST_F(RtfReaderTest, FontWordsApplyWhateverComesBefore) {
  // Each paragraph's first run: face and size in 1/1000 points.
  auto faces = [&](DocRecord* r) {
    std::vector<std::string> out;
    for (SListNode* n = SListFirst(&Body(r)->paras); n; n = SListNext(n)) {
      GFont* font = DocFontFind(FirstRun(ParaOf(n))->font, &r->host);
      out.push_back(FaceOf(r, FirstRun(ParaOf(n))) + "/" + std::to_string(font ? font->spec.size : 0));
    }
    return out;
  };
  const std::string table =
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss DejaVu Sans;}{\\f1\\froman Times New Roman;}}";
  struct Case {
    const char* body;
    std::vector<std::string> want;
  } cases[] = {
      {"\\pard\\f0\\fs48 text\\par}", {"DejaVu Sans/24000"}},
      {"{\\pard\\f0\\fs48 text\\par}}", {"DejaVu Sans/24000"}},
      {"\\f1\\fs20 x\\par\\pard\\f0\\fs48 text\\par}", {"Times New Roman/10000", "DejaVu Sans/24000"}},
      {"\\f1\\fs20 x\\par\\pard\\fs48\\f0 text\\par}", {"Times New Roman/10000", "DejaVu Sans/24000"}},
      {"\\f1\\fs20 x\\par\\pard\\plain\\fs48\\f0 text\\par}", {"Times New Roman/10000", "DejaVu Sans/24000"}},
      {"\\pard\\b\\f0\\fs40 text\\par}", {"DejaVu Sans/20000"}},
      {"\\pard\\plain\\f0\\fs48 text\\par}", {"DejaVu Sans/24000"}},
      {"\\pard\\f1\\fs40 a\\par\\pard\\f0\\fs30 b\\par}", {"Times New Roman/20000", "DejaVu Sans/15000"}},
      // "\plain" is the default size again: a paragraph that names no size is
      // 12 points.
      {"\\pard\\plain\\f1\\fs40 a\\par\\pard\\plain\\f0 b\\par}",
       {"Times New Roman/20000", "DejaVu Sans/12000"}},
  };
  // The cases vary the order of \f and \fs and what stands before them: \pard, \plain, \b, an open
  // group or an earlier paragraph in another font. The face and the size must come out the same
  // each time.
  for (const Case& c : cases) EXPECT_EQ(faces(ReadOk(table + c.body)), c.want) << c.body;
}

TEST_F(RtfReaderTest, CharacterSetsAndTheAlphabet) {
  // Under \mac the raw bytes 8A and 80 are translated to E4 and C4. The escape \'8a is not
  // translated, and as 8A is outside the alphabet it is stored as a space.
  DocRecord* r = ReadOk("{\\rtf1\\mac \x8a\\'8a\x80}");
  EXPECT_EQ(Texts(Body(r)), std::vector<std::string>{"\xE4 \xC4"});
  // The same byte values mean other characters under \pc: 82 becomes E9 and E1 becomes DF.
  DocRecord* pc = ReadOk("{\\rtf1\\pc \x82\xE1}");
  EXPECT_EQ(Texts(Body(pc)), std::vector<std::string>{"\xE9\xDF"});
}

TEST_F(RtfReaderTest, PageSettingsAndBadValues) {
  // The paper size stands inside \info, whose text is skipped, and must take effect all the same.
  // 12240 twips of 50 units are 612000.
  DocRecord* r =
      ReadOk("{\\rtf1{\\info\\paperw12240\\paperh15840}\\margl1800\\margr900\\margt720\\margb360 a}");
  EXPECT_EQ(r->page_width, 612000);
  EXPECT_EQ(r->page_height, 792000);
  EXPECT_EQ(r->margin_left, 90000);
  EXPECT_EQ(r->margin_right, 45000);
  EXPECT_EQ(r->margin_top, 36000);
  EXPECT_EQ(r->margin_bottom, 18000);
  // The settings also have to reach the record's RTF geometry and the world's setup, not just its
  // own page fields.
  EXPECT_EQ(r->rtf_geometry.page_width, 612000);
  EXPECT_EQ(r->world->setup.margin_left, 90000);
  // A page setting between texts moves the paragraphs read so far with the
  // margin and leaves the reader's place in the story whole.
  DocRecord* between = ReadOk("{\\rtf1 a\\par b\\margl2880 c\\par d}");
  EXPECT_EQ(Texts(Body(between)), (std::vector<std::string>{"a", "bc", "d"}));
  // \margl2880 is 144000, so paragraph a, read under the old margin of 72000, moves along with it.
  // Paragraph d, which begins after the change, starts from the new margin.
  EXPECT_EQ(Para(between, 0)->left_indent, 144000);
  EXPECT_EQ(Para(between, 2)->left_indent, 144000);
  DocRecord* bad =
      ReadOk("{\\rtf1\\paperw99999999999 \\paperh-5 \\margl80000 \\fs99999999999 \\sl9999999 a}");
  // The page keeps its size from before the read, as one value is too large and the other
  // negative. \margl80000 would be 4000000 units, which is out of bounds, so the margin stays at
  // 72000.
  EXPECT_EQ(bad->page_width, 595440);
  EXPECT_EQ(bad->page_height, 843336);
  EXPECT_EQ(bad->margin_left, 72000);
  EXPECT_EQ(Para(bad, 0)->spacing_mode, 4);
}

TEST_F(RtfReaderTest, HeadersFootersAndPageBreaks) {
  // \page inside the header neither splits its text nor sets a break, so "head" and "er" join up.
  // In the body the same word ends the paragraph and marks it.
  DocRecord* r = ReadOk("{\\rtf1{\\header head\\page er}{\\footer foot}{\\headerf dropped}a\\page b}");
  EXPECT_EQ(Texts(Body(r)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Para(r, 0)->break_after, 1);
  EXPECT_EQ(Para(r, 1)->break_after, 0);
  EXPECT_EQ(Texts(FrameStory(DocFindFrame(r->world, 13))), std::vector<std::string>{"header"});
  EXPECT_EQ(Texts(FrameStory(DocFindFrame(r->world, 14))), std::vector<std::string>{"foot"});
}

TEST_F(RtfReaderTest, TemplateQuestion) {
  const std::string rtf = "{\\rtf1{\\info{\\subject Tarrow Fiscalo Pro Report Template}}text}";
  // The answer is queued before the read, because the question comes up while RtfRead is running.
  kro::win::prompt_script::Push(IDCANCEL);
  int32_t answer = 0;
  Read(rtf, &answer);
  EXPECT_EQ(answer, kRtfCannotOpen);
  bool asked = false;
  for (const auto& shown : kro::win::prompt_script::Shown())
    asked = asked || shown.text.find("template document") != std::string::npos;
  EXPECT_TRUE(asked);
  kro::win::prompt_script::Push(IDOK);
  DocRecord* r = ReadOk(rtf);
  EXPECT_EQ(Texts(Body(r)), std::vector<std::string>{"text"});
  // Another subject asks nothing.
  kro::win::prompt_script::Reset();
  ReadOk("{\\rtf1{\\info{\\subject Minutes}}text}");
  EXPECT_TRUE(kro::win::prompt_script::Shown().empty());
}

TEST_F(RtfReaderTest, RunningOutOfMemoryKeepsWhatWasRead) {
  std::string rtf =
      "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}{\\header head\\par}";
  // The thirty paragraphs vary the tab position, the runs, the face and the size, from \fs20 to
  // \fs26, so that many different allocations happen and can be made to fail.
  for (int i = 0; i < 30; ++i)
    rtf += "\\pard\\tx" + std::to_string(720 + i * 10) + " para " + std::to_string(i) +
           " {\\b bold}\\f1\\fs" + std::to_string(20 + i % 4 * 2) + " text\\f0\\par ";
  rtf += "}";
  // Every allocation of a clean read fails in turn.
  long allocations = 0;
  {
    DocRecord* r = NewDoc();
    MemoryByteFile file(B(rtf));
    // The count starts after the document and the file exist, so it covers the allocations of the
    // read alone.
    const long before = kro::MemAllocations();
    ASSERT_EQ(RtfRead(r, 0, &file), kRtfReadOk);
    allocations = kro::MemAllocations() - before;
  }
  int failures = 0;
  for (long n = 1; n <= allocations; ++n) {
    DocRecord* r = NewDoc();
    MemoryByteFile file(B(rtf));
    // The failure is armed after the setup and disarmed right after the read, so that neither
    // NewDoc nor the story checks run into it.
    kro::MemFailAt(n);
    const int32_t answer = RtfRead(r, 0, &file);
    kro::MemFailAt(0);
    // Both answers are allowed, since the reader may get by without some of the allocations. The
    // count of failures below proves that at least one was reported.
    ASSERT_TRUE(answer == kRtfReadOk || answer == kRtfNoMemory) << n;
    failures += answer == kRtfNoMemory;
    for (int32_t selector : {0, 13, 5, 14, 6})
      ASSERT_EQ(testing::StoryCheck(FrameStory(DocFindFrame(r->world, selector))), "") << n;
  }
  EXPECT_GT(failures, 0);
}

TEST_F(RtfReaderTest, ReadsPandocsRtf) {
  if (!testing::PandocAvailable()) GTEST_SKIP() << "pandoc is not installed";
  const std::string md =
      "Plain **bold** *italic* [under]{.underline} [caps]{.smallcaps} ~~gone~~ x^2^ H~2~O\n\n"
      "Second paragraph with a \\\\ backslash and {braces}.\n";
  WriteFile(dir_ / "in.md", md);
  int status = -1;
  // The -s option makes pandoc write a complete file with its RTF header. Without that header the
  // read would end in kRtfNotRtf.
  const std::string rtf = testing::RunProgram(
      {"pandoc", "-s", "-f", "markdown", "-t", "rtf", (dir_ / "in.md").string()}, &status);
  ASSERT_EQ(status, 0);
  DocRecord* r = ReadOk(rtf);
  const std::vector<std::string> texts = Texts(Body(r));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Plain bold italic under caps gone x2 H2O");
  EXPECT_EQ(texts[1], "Second paragraph with a \\ backslash and {braces}.");
  // Each styled word carries its style.
  auto style_at = [&](const std::string& word) {
    // The word has to occur in the text, because the position is used unchecked. The first match
    // counts, which is why the two digits are looked up as "2 H" and "2O".
    const auto at = static_cast<uint32_t>(texts[0].find(word));
    const TextRun* run = ParaFindRun(Para(r, 0), at);
    return std::make_pair(run->style1, run->style2);
  };
  EXPECT_EQ(style_at("bold"), std::make_pair(uint8_t{1}, uint8_t{0}));
  EXPECT_EQ(style_at("italic"), std::make_pair(uint8_t{2}, uint8_t{0}));
  EXPECT_EQ(style_at("under"), std::make_pair(uint8_t{4}, uint8_t{0}));
  EXPECT_EQ(style_at("caps"), std::make_pair(uint8_t{0}, uint8_t{4}));
  EXPECT_EQ(style_at("gone"), std::make_pair(uint8_t{0}, uint8_t{8}));
  EXPECT_EQ(style_at("2 H"), std::make_pair(uint8_t{0}, uint8_t{1}));
  EXPECT_EQ(style_at("2O"), std::make_pair(uint8_t{0}, uint8_t{2}));
  EXPECT_EQ(style_at("Plain"), std::make_pair(uint8_t{0}, uint8_t{0}));
}

}  // namespace
}  // namespace scrivane
