// The RTF, plain-text and tagged-text writers, the save dispatcher's branches,
// and round trips through our reader and pandoc.
#include "wordproc/app/rtf_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/rtf_reader.h"
#include "wordproc/app/testing/document_fixture.h"
#include "wordproc/app/testing/pandoc.h"
#include "wordproc/app/text_writer.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_check.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using testing::LineSpec;
using testing::ParaSpec;

// Gives the tests documents built from literal paragraphs and the writers' output as a string to
// compare. The helpers change paragraph and run records directly, without the editing commands, so
// they must keep the fonts' use counts right themselves.
class WriterTest : public testing::DocumentTest {
 protected:
  // A document with the paragraphs (each a list of line records).
  DocRecord* Doc(const std::vector<ParaSpec>& paras) {
    DocRecord* r = NewDoc();
    EXPECT_EQ(testing::StoryBuild(Body(r), BodyFrame(r), paras), 0);
    return r;
  }
  // The i-th paragraph of the body, counted from 0. The walk stops at the end of the list, so i
  // has to be below the number of paragraphs.
  static Paragraph* Para(DocRecord* r, int i) {
    SListNode* n = SListFirst(&Body(r)->paras);
    while (i-- > 0 && n) n = SListNext(n);
    return ParaOf(n);
  }
  using Writer = int32_t (*)(DocRecord*, int32_t, int32_t, ByteFile*);
  // Runs a writer with from at 0, which selects the body story, into a file in memory.
  static std::string Write(Writer writer, DocRecord* r) {
    MemoryByteFile file;
    EXPECT_EQ(writer(r, 0, 0, &file), kWriteOk);
    return std::string(file.bytes().begin(), file.bytes().end());
  }
  // Appends a run that starts at character start. Its format comes from the last run (tailpred is
  // the node before the list's end), then the styles and font are replaced. Because the run goes
  // to the end of the list, calls must come in rising order of start.
  static void AddRun(DocRecord* r, Paragraph* p, uint32_t start, uint8_t style1, uint8_t style2,
                     uint8_t font) {
    TextRun* run = TextRunNew();
    ASSERT_NE(run, nullptr);
    RunCopyFormat(RunOf(p->runs.tailpred), run, Body(r));
    run->start = start;
    run->style1 = style1;
    run->style2 = style2;
    // The new font gains its reference before the copied one loses its own. When both numbers are
    // the same, the count goes up and down again and does not touch zero in between.
    DocFontAddRef(DocFontFind(font, &r->host));
    DocFontRelease(DocFontFind(run->font, &r->host), &r->host);
    run->font = font;
    SListAddBefore(run, &p->runs.tail);
  }
  // Changes the run at character 0 in place: a built paragraph has that run already, so AddRun is
  // for the later ones. The font references move in the same order as there.
  static void SetFirstRun(DocRecord* r, Paragraph* p, uint8_t style1, uint8_t style2, uint8_t font) {
    TextRun* run = FirstRun(p);
    run->style1 = style1;
    run->style2 = style2;
    DocFontAddRef(DocFontFind(font, &r->host));
    DocFontRelease(DocFontFind(run->font, &r->host), &r->host);
    run->font = font;
  }
  // A new numbered font of the document.
  static uint8_t Font(DocRecord* r, const char* face, int32_t size) {
    // The record starts as zeros and the copy leaves out its last byte, so a face name too long
    // for the field is cut but still ends in a zero. Sizes are in thousandths of a point: 10000 is
    // 10 points, which the RTF shows as \fs20 in half points.
    GFontSpec spec{};
    std::strncpy(spec.face, face, sizeof spec.face - 1);
    spec.size = size;
    spec.weight = 400;
    spec.scale = 100 << 16;
    GFont* font = DocFontCreate(&spec, 0, r);
    EXPECT_NE(font, nullptr);
    return static_cast<uint8_t>(font->number);
  }
};

TEST_F(WriterTest, PlainTextLineEnds) {
  DocRecord* r = Doc({{{{"ab"}}}, {{{"c"}}}});
  // text_option1 picks the line end, 1 for CR LF and 0 for LF alone. text_option2 at 1 ends just
  // the paragraphs; at 0 the layout's lines get an end too.
  r->text_option1 = 1;
  r->text_option2 = 1;
  EXPECT_EQ(Write(&TextFileWrite, r), "ab\r\nc\r\n");
  r->text_option1 = 0;
  EXPECT_EQ(Write(&TextFileWrite, r), "ab\nc\n");
  // A line end after every line keeps the layout's lines.
  DocRecord* lines = Doc({{{{"one "}, {"two "}, {"three"}}}, {{{""}}}});
  lines->text_option1 = 1;
  lines->text_option2 = 0;
  EXPECT_EQ(Write(&TextFileWrite, lines), "one \r\ntwo \r\nthree\r\n\r\n");
  lines->text_option2 = 1;
  EXPECT_EQ(Write(&TextFileWrite, lines), "one two three\r\n\r\n");
}

TEST_F(WriterTest, TaggedTextNamesEachChangeOfStyle) {
  DocRecord* r = Doc({{{{"a"}}}, {{{"b"}, {"c"}}}, {{{"d"}}}, {{{"e"}}}, {{{"f"}}}, {{{"g"}}}, {{{"h"}}}});
  // The tag follows the style number, not the name: 2 after 2 writes nothing, while 0, 1 and 10
  // give {Normal} and, being different numbers, give it three times in a row. The two lines of the
  // second paragraph come out joined as bc.
  const uint8_t styles[] = {2, 2, 0, 1, 10, 9, 7};
  for (int i = 0; i < 7; ++i) Para(r, i)->style = styles[i];
  EXPECT_EQ(Write(&TaggedTextWrite, r),
            "{Heading 1}a\r\nbc\r\n{Normal}d\r\n{Normal}e\r\n{Normal}f\r\n{Table Text}g\r\n{List 2}h\r\n");
}

TEST_F(WriterTest, RtfOfASmallDocumentIsExact) {
  DocRecord* r = Doc({{{{"ab"}}}, {{{"c"}}}});
  // The whole output is compared, so a changed space or order of words shows here. The bare
  // carriage return before \par is not text: RTF readers ignore it.
  EXPECT_EQ(Write(&RtfWrite, r),
            "{\\rtf1\\ansi {\\fonttbl{\\f0\\fnil Arial;}\n}"
            "\\paperw11908 \\paperh16866 \\margl1440 \\margr1440 \\margt1440 \\margb1440 \n"
            "\\pard \\plain \\f0 ab\r\\par \\pard \\plain \\f0 c\r\\par }");
  // A page break after the last paragraph would end on an empty page.
  Para(r, 1)->break_after = 1;
  EXPECT_EQ(Write(&RtfWrite, r).substr(Write(&RtfWrite, r).size() - 8), "c\r\\par }");
  Para(r, 0)->break_after = 1;
  EXPECT_NE(Write(&RtfWrite, r).find("ab\r\\page "), std::string::npos);
}

TEST_F(WriterTest, RtfParagraphAndCharacterWords) {
  // The second paragraph holds the bytes that need treatment: backslash and braces get a
  // backslash, E9 becomes \'e9, bytes 1, 2 and 3 turn into the words for page number, date and
  // time, and byte 5 comes out as a space.
  DocRecord* r = Doc({{{{"one"}, {"two"}}}, {{{"x\\{}\xE9\x01\x02\x03\x05y"}}}, {{{"styled"}}}});
  const uint8_t small = Font(r, "Arial", 10000);
  const uint8_t times = Font(r, "Times New Roman", 12000);
  Paragraph* p = Para(r, 0);
  p->justification = 2;
  // Positions have 72000 units to the inch and go out less 72000, in twips of 50 units. The left
  // indent gives 36000 / 50 = 720, the first line (72000 - 108000) / 50 = -720 from it, and the
  // right indent 1000 / 50 = 20.
  p->left_indent = 72000 + 36000;
  p->first_indent = 72000;
  p->right_indent = 72000 + 1000;
  p->space_before = 1;
  p->space_after = 12;
  // Mode 3 is an exact height, whose bits above the eighth lie in the upper half of spacing_mode.
  // Here that is 1 * 256 + 4 = 260 points, in twips \sl5200.
  p->spacing_mode = 3 | 0x10;
  p->spacing = 4;
  p->break_after = 1;
  // Kinds 1 to 4 come out as left, right, centred and decimal stops. The positions lose the same
  // 72000 as the indents: 144000 gives 72000 / 50 = 1440.
  for (auto [kind, at] : {std::pair<uint16_t, int32_t>{1, 108000}, {2, 144000}, {3, 180000}, {4, 216000}}) {
    auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    tab->kind = kind;
    tab->position = at;
    SListAddBefore(tab, &p->tabs.tail);
  }
  SetFirstRun(r, Para(r, 2), 0, 0, small);
  AddRun(r, Para(r, 2), 1, 4 | 0x80, 0, small);
  AddRun(r, Para(r, 2), 2, 1 | 2, 4 | 8, times);
  AddRun(r, Para(r, 2), 3, 0, 1, times);
  AddRun(r, Para(r, 2), 4, 0, 2, times);
  // Font 1 has 12 points like the Times runs before it, so the expected words name the face \f0
  // again but no size.
  AddRun(r, Para(r, 2), 5, 0, 0, 1);
  const std::string rtf = Write(&RtfWrite, r);
  // Two sizes of one face share the first entry.
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil Arial;}\n{\\f1\\fnil Times New Roman;}\n}"), std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\pard \\plain \\f0 \\qr \\fi-720 \\li720 \\ri20 \\sb0 \\sa120 \\sl5200 "
                     "\\tx720 \\tqr\\tx1440 \\tqc\\tx2160 \\tqdec\\tx2880 one\rtwo\r\\page "),
            std::string::npos)
      << rtf;
  // "\plain" sets the default face and 12 points: each paragraph names its
  // face again, and its size unless it is 12 points.
  EXPECT_NE(rtf.find("\\pard \\plain \\f0 x\\\\\\{\\}\\'e9\\chpgn \\chdate \\chtime  y\r\\par "),
            std::string::npos)
      << rtf;
  EXPECT_NE(
      rtf.find(
          "\\pard \\plain \\fs20 \\f0 s\\ul t\\ul0 \\b \\i \\scaps \\strike \\fs24 \\f1 y\\b0 \\i0 \\scaps0 "
          "\\strike0 \\super l\\nosupersub \\sub e\\nosupersub \\f0 d\r\\par }"),
      std::string::npos)
      << rtf;
  // Space values: one line is "\sb0 ", any other v is (v >> 1) * 20.
  Para(r, 0)->space_before = 12;
  EXPECT_NE(Write(&RtfWrite, r).find("\\sb120 "), std::string::npos);
}

TEST_F(WriterTest, WritersWithoutABodyOrAFileAnswerTheirErrors) {
  DocRecord* r = NewDoc();
  DocWorld* world = r->world;
  // Without a world there is no body frame to find, so the writers have to answer before their
  // first byte.
  r->world = nullptr;
  for (Writer w : {Writer{&RtfWrite}, Writer{&TextFileWrite}, Writer{&TaggedTextWrite}}) {
    MemoryByteFile file;
    EXPECT_EQ(w(r, 0, 0, &file), kWriteCannotSave);
    EXPECT_TRUE(file.bytes().empty());
  }
  r->world = world;
  // The writers' second paragraph list.
  ParaSpec spec{{LineSpec{"body"}}};
  ASSERT_EQ(testing::StoryBuild(Body(r), BodyFrame(r), {spec}), 0);
  MemoryByteFile empty;
  // With from at 1 the text comes from the record's second list, which is empty here: success and
  // no bytes, although the body has a paragraph.
  EXPECT_EQ(TextFileWrite(r, 1, 0, &empty), kWriteOk);
  EXPECT_TRUE(empty.bytes().empty());
}

// A file whose writes fail from the n-th on.
class FailingFile final : public ByteFile {
 public:
  explicit FailingFile(int fail_at) : fail_at_(fail_at) {}
  int64_t Read(void*, size_t) override { return -1; }
  int64_t Write(const void*, size_t n) override {
    // The count starts at 0 and goes on after a failure, so a fail_at of 0 refuses the first write
    // and those after it.
    return writes_++ >= fail_at_ ? -1 : static_cast<int64_t>(n);
  }
  int64_t Seek(int64_t, SeekFrom) override { return 0; }
  int Flush() override { return 0; }

 private:
  int fail_at_;
  int writes_ = 0;
};

TEST_F(WriterTest, SaveDispatchesByFormatAndKeepsTheOldFileOnFailure) {
  DocRecord* r = Doc({{{{"ab"}}}, {{{"c"}}}});
  Para(r, 0)->style = 2;
  const std::string path = (dir_ / "saved").string();
  auto save = [&](uint8_t format) {
    r->save_format = format;
    return DocSaveToPath(
        r, path.c_str(),
        [](DocRecord* d, void* stream, void*) {
          // The writer fills memory first, and the stream gets the bytes once it has succeeded.
          // The callback answers 0 for success.
          MemoryByteFile bytes;
          const int32_t result = DocSave(d, 0, 0, &bytes);
          if (result != kWriteOk) return 1;
          return std::fwrite(bytes.bytes().data(), 1, bytes.bytes().size(), static_cast<FILE*>(stream)) ==
                         bytes.bytes().size()
                     ? 0
                     : 1;
        },
        nullptr);
  };
  r->text_option1 = 1;
  r->text_option2 = 1;
  ASSERT_TRUE(save(kFormatText));
  EXPECT_EQ(ReadFile(path), "ab\r\nc\r\n");
  ASSERT_TRUE(save(kFormatTaggedText));
  EXPECT_EQ(ReadFile(path), "{Heading 1}ab\r\n{Normal}c\r\n");
  ASSERT_TRUE(save(kFormatRtf));
  EXPECT_EQ(ReadFile(path).substr(0, 12), "{\\rtf1\\ansi ");
  ASSERT_TRUE(save(2));
  EXPECT_EQ(r->save_format, kFormatNative);
  EXPECT_EQ(ReadFile(path).substr(0, 4), "FORM");
  const std::string native = ReadFile(path);
  // Any other format writes nothing and is reported; the file stays.
  kro::win::prompt_script::SetDefault(MB_OK, IDOK);
  EXPECT_FALSE(save(7));
  EXPECT_EQ(ReadFile(path), native);
  // A failing write is a failed save, whichever write fails.
  for (uint8_t format : {kFormatText, kFormatTaggedText, kFormatRtf}) {
    r->save_format = format;
    FailingFile failing(0);
    EXPECT_EQ(DocSave(r, 0, 0, &failing), kWriteFileError) << int(format);
  }
}

// The generated document of the round trips: words with the characters RTF
// escapes, runs of every style, fonts of two faces and two sizes, indents,
// spacing, tab stops and page breaks. Superscript and subscript close a
// paragraph only, so that pandoc (which does not read \nosupersub) sees them.
void Generate(DocRecord* r, TextStory* s, Object* frame, int pages, uint8_t fonts[3]) {
  // A fixed seed: std::mt19937 gives the same numbers everywhere, so a failing paragraph number
  // means the same paragraph in the next run.
  std::mt19937 rng(51);
  std::vector<std::string> texts;
  for (int i = 0; i < pages * 12; ++i) {
    std::string t = testing::Words(rng, 20 + static_cast<int>(rng() % 40));
    if (i % 7 == 0) t += " C:\\path {braces} caf\xE9";
    texts.push_back(t);
  }
  ASSERT_EQ(testing::StoryFillParagraphs(s, frame, texts), 0);
  int i = 0;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n), ++i) {
    Paragraph* p = ParaOf(n);
    const auto length = static_cast<uint32_t>(texts[static_cast<size_t>(i)].size());
    p->justification = static_cast<uint8_t>(rng() % 4);
    p->left_indent = 72000 + static_cast<int32_t>(rng() % 40) * 1800;
    // Steps of 1800 units are exactly 36 twips, so the division by 50 loses nothing and the reader
    // can give back the same number. The first line lies up to ten steps either side of the left
    // indent, but not below 72000.
    p->first_indent = p->left_indent + (static_cast<int32_t>(rng() % 21) - 10) * 1800;
    if (p->first_indent < 72000) p->first_indent = 72000;
    p->right_indent = 72000 + static_cast<int32_t>(rng() % 20) * 1800;
    // Even values, at most 254: the writer halves the value, so 12 and 13 would both write \sb120
    // and an odd one could not come back.
    p->space_before = static_cast<uint8_t>((rng() % 128) * 2);
    p->space_after = static_cast<uint8_t>((rng() % 128) * 2);
    if (rng() % 2) {
      p->spacing_mode = 4;
      p->spacing = 0;
    } else {
      // An exact 50 points is "\sl1000", which RTF reads as automatic.
      int32_t height = 6 + static_cast<int32_t>(rng() % 400);
      if (height == 50) ++height;
      // For a height of 300 the upper part is 300 >> 8 = 1, which gives mode 3 | 16 = 19, and the
      // low byte is 300 - 256 = 44.
      p->spacing_mode = static_cast<uint8_t>(3 | ((height >> 8) << 4));
      p->spacing = static_cast<uint8_t>(height);
    }
    p->break_after = rng() % 10 == 0 ? 1 : 0;
    // The stops begin beyond both indents and rise by at least 18000, so the list is in order with
    // no two at one place.
    int32_t at = std::max(p->left_indent, p->first_indent);
    for (int t = static_cast<int>(rng() % 5); t > 0; --t) {
      at += 18000 + static_cast<int32_t>(rng() % 10) * 1800;
      auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      tab->kind = static_cast<uint16_t>(1 + rng() % 4);
      tab->position = at;
      SListAddBefore(tab, &p->tabs.tail);
    }
    // Runs: a few plain styles, then perhaps a raised or lowered end.
    uint8_t previous[3] = {255, 255, 255};
    uint32_t start = 0;
    while (start < length) {
      uint8_t style1 = static_cast<uint8_t>(rng() % 8);
      uint8_t style2 = static_cast<uint8_t>((rng() % 4) * 4);
      uint8_t font = fonts[rng() % 3];
      // A run that starts in the last 30 characters is the last and reaches to the end. A step is
      // 5 to 44 characters, so it can also jump past the end; the loop then stops without a raised
      // or lowered run.
      const bool last = start + 30 >= length;
      if (last && rng() % 2) style2 |= static_cast<uint8_t>(1 + rng() % 2);
      // Two equal neighbours would write no words between them, and a reader could not tell where
      // one ends. Flipping the lowest bit of style1 keeps them apart.
      if (style1 == previous[0] && style2 == previous[1] && font == previous[2]) style1 ^= 1;
      if (start == 0) {
        TextRun* run = FirstRun(p);
        run->style1 = style1;
        run->style2 = style2;
        DocFontAddRef(DocFontFind(font, &r->host));
        DocFontRelease(DocFontFind(run->font, &r->host), &r->host);
        run->font = font;
      } else {
        TextRun* run = TextRunNew();
        RunCopyFormat(FirstRun(p), run, s);
        run->start = start;
        run->style1 = style1;
        run->style2 = style2;
        DocFontAddRef(DocFontFind(font, &r->host));
        DocFontRelease(DocFontFind(run->font, &r->host), &r->host);
        run->font = font;
        SListAddBefore(run, &p->runs.tail);
      }
      previous[0] = style1, previous[1] = style2, previous[2] = font;
      if (last) break;
      start += 5 + static_cast<uint32_t>(rng() % 40);
    }
  }
}

// What a paragraph is, as the round trips compare it.
std::vector<std::string> Describe(DocRecord* r, TextStory* s) {
  std::vector<std::string> out;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
    const Paragraph* p = ParaOf(n);
    std::string d;
    // The lines are joined, so a different line break in the layout is no difference. Fonts appear
    // below by face and size, since the two documents may number them differently.
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      d.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    for (SListNode* x = SListFirst(&p->runs); x; x = SListNext(x)) {
      const TextRun* run = RunOf(x);
      GFont* font = DocFontFind(run->font, &r->host);
      d += " run" + std::to_string(run->start) + ":" + std::to_string(run->style1) + "/" +
           std::to_string(run->style2) + "/" + (font ? font->spec.face : "?") + "@" +
           std::to_string(font ? font->spec.size : 0);
    }
    for (SListNode* t = p->tabs.head ? SListFirst(&p->tabs) : nullptr; t; t = SListNext(t))
      d += " tab" + std::to_string(TabOf(t)->kind) + "@" + std::to_string(TabOf(t)->position);
    d += " just" + std::to_string(p->justification) + " indent" + std::to_string(p->first_indent) + "," +
         std::to_string(p->left_indent) + "," + std::to_string(p->right_indent) + " space" +
         std::to_string(p->space_before) + "," + std::to_string(p->space_after) + " spacing" +
         std::to_string(p->spacing) + "," + std::to_string(p->spacing_mode) + " break" +
         std::to_string(p->break_after);
    out.push_back(d);
  }
  return out;
}

TEST_F(WriterTest, GeneratedDocumentRoundTripsThroughBothReaders) {
  DocRecord* r = NewDoc();
  uint8_t fonts[3] = {1, Font(r, "Times New Roman", 10000), Font(r, "Courier New", 14000)};
  Generate(r, Body(r), BodyFrame(r), 50, fonts);
  const std::string rtf = Write(&RtfWrite, r);
  // A failed ASSERT in Generate leaves that function but not this test, so the test asks before it
  // goes on.
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path path = dir_ / "generated.rtf";
  WriteFile(path, rtf);
  // Our reader gives the document back.
  DocRecord* back = NewDoc();
  MemoryByteFile file(std::span(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
  ASSERT_EQ(RtfRead(back, 0, &file), kRtfReadOk);
  EXPECT_STORY_OK(Body(back));
  const std::vector<std::string> want = Describe(r, Body(r)), got = Describe(back, Body(back));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
  // Pandoc reads the same paragraphs, text and styles (it has no page
  // breaks: a paragraph before one runs on into the next).
  if (!testing::PandocAvailable()) GTEST_SKIP() << "pandoc is not installed";
  // The comparison with our own reader is finished by now, so a machine without pandoc skips just
  // this second half.
  bool ok = false;
  const std::vector<testing::StyledPara> theirs = testing::PandocParagraphs(path.string(), &ok);
  ASSERT_TRUE(ok);
  std::vector<testing::StyledPara> ours;
  bool joined = false;
  for (SListNode* n = SListFirst(&Body(r)->paras); n; n = SListNext(n)) {
    const Paragraph* p = ParaOf(n);
    std::string text;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      text.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    std::vector<std::pair<uint8_t, uint8_t>> styles;
    for (uint32_t i = 0; i < text.size(); ++i) {
      const TextRun* run = ParaFindRun(const_cast<Paragraph*>(p), i);
      styles.emplace_back(run->style1, run->style2);
    }
    testing::StyledPara para = testing::StyledFromStory(text, styles);
    if (joined)
      ours.back().insert(ours.back().end(), para.begin(), para.end());
    else
      ours.push_back(para);
    // Set after its use above: it says whether the next paragraph belongs to the entry just
    // written.
    joined = p->break_after == 1;
  }
  ASSERT_EQ(theirs.size(), ours.size());
  // Spaces are compared as text only: pandoc moves them in and out of styles.
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(theirs[i].size(), ours[i].size()) << i;
    for (size_t c = 0; c < ours[i].size(); ++c) {
      EXPECT_EQ(theirs[i][c].code, ours[i][c].code) << i << ":" << c;
      if (ours[i][c].code != ' ') {
        EXPECT_EQ(theirs[i][c].styles, ours[i][c].styles) << i << ":" << c;
      }
    }
    // The first bad paragraph ends the loop, which keeps the report short.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace scrivane
