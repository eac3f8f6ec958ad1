/*
 * Checks the font and size boxes from text to pixels: twips become size texts and are read back, a
 * hand-made enumeration becomes sorted font entries, and single entries are drawn into image
 * contexts whose pixels are then sampled. The list tests share one set of eight faces, so the
 * counts and positions they expect depend on its contents and on the printer and double-byte
 * arguments. One test takes the faces from the font catalogue instead, and so needs the Liberation
 * fonts there.
 */
#include "wordproc/app/format_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/font_catalog.h"
#include "platform/gdi/system_values.h"

namespace scrivane {
namespace {

TEST(SizeTextTest, TwipsShowAsWholeOrHalfPointsAndTextsReadBack) {
  struct Case {
    int32_t twips;
    const char* text;
  };
  // Half a point is 10 twips, and a value midway between two half points goes up: 215 twips are
  // 21.5 half points, which become 22 and show as "11"; 205 are 20.5, become 21 and show as
  // "10.5".
  for (const Case& c : {Case{240, "12"}, Case{210, "10.5"}, Case{215, "11"}, Case{205, "10.5"}, Case{20, "1"},
                        Case{1440, "72"}, Case{32760, "1638"}}) {
    EXPECT_EQ(SizeText(c.twips), c.text) << c.twips;
  }
  struct Read {
    const char* text;
    int32_t twips;
    bool valid;
  };
  // Reading and range checking are separate steps: "0.5" reads as 10 twips and "1700" as 34000,
  // and only SizeValid refuses them for lying outside 20 to 32760. A number too large for the
  // result stops at the largest int32_t instead of wrapping round.
  for (const Read& r : {Read{"10.5", 210, true}, Read{" 12\t", 240, true}, Read{"0.5", 10, false},
                        Read{"1700", 34000, false}, Read{"1", 20, true}, Read{"1638", 32760, true},
                        Read{"", -1, false}, Read{" \t ", -1, false}, Read{"big", -2, false},
                        Read{"12pt", -2, false}, Read{"-4", 0, false}, Read{"1e30", 2147483647, false}}) {
    EXPECT_EQ(SizeFromText(r.text), r.twips) << r.text;
    EXPECT_EQ(SizeValid(SizeFromText(r.text)), r.valid) << r.text;
  }
}

TEST(SizeListTest, OutlineFacesGetTheSixteenSizesAndRasterFacesTheirOwn) {
  const std::vector<std::string> usual = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                          "20", "22", "24", "26", "28", "36", "48", "72"};
  EXPECT_EQ(SizeList(false, {}), usual);
  // The heights come unsorted and with 240 twice; sorted, made unique and divided by 20 they give
  // 8, 10 and 12 points.
  EXPECT_EQ(SizeList(true, {240, 160, 240, 200}), (std::vector<std::string>{"8", "10", "12"}));
}

// The last three fields are TrueType, raster and device. Mac Roman (77) and Hangul (129) fall out
// by character set, Fixedsys falls out on the screen as a raster face, and @Vertical falls out
// when double-byte support is on. That leaves four screen entries, two of them Caslon.
std::vector<FontEnumFace> TwoScripts() {
  return {
      {"Wingbats", "Symbol", kCharsetSymbol, 2, true, false, false},
      {"Caslon", "Western", kCharsetWestern, 18, true, false, false},
      {"Caslon", "Symbol", kCharsetSymbol, 18, true, false, false},
      {"Fixedsys", "Western", kCharsetWestern, 49, false, true, false},
      {"Mac Roman", "Western", kCharsetMac, 0, true, false, false},
      {"Hangul", "Korean", 129, 0, true, false, false},
      {"@Vertical", "Western", kCharsetWestern, 0, true, false, false},
      {"Arial", "Western", kCharsetWestern, 34, true, false, false},
  };
}

std::vector<std::string> Texts(const std::vector<FontEntry>& entries) {
  std::vector<std::string> texts;
  for (const FontEntry& e : entries) texts.push_back(e.text);
  return texts;
}

TEST(FontListTest, AFaceInTwoScriptsShowsBothAndOtherFacesTheirNameAlone) {
  std::vector<std::string> true_type;
  const std::vector<FontEntry> screen = FontListBuild(TwoScripts(), false, true, &true_type);
  EXPECT_EQ(Texts(screen),
            (std::vector<std::string>{"Arial", "Caslon (Symbol)", "Caslon (Western)", "Wingbats"}));
  for (const FontEntry& e : screen) EXPECT_EQ(e.item.kind, kFontTrueType) << e.text;
  // Four names for three faces: Caslon counts once for each of its scripts.
  EXPECT_EQ(true_type.size(), 4u);
  // Without double-byte support a name with the at sign is an ordinary face.
  EXPECT_EQ(FontListBuild(TwoScripts(), false, false, nullptr).size(), 5u);
  // On the printer raster faces count and every kind carries 0x100.
  true_type.clear();
  const std::vector<FontEntry> printer = FontListBuild(TwoScripts(), true, true, &true_type);
  ASSERT_EQ(printer.size(), 5u);
  // Fixedsys sorts between the two Caslon entries and Wingbats, hence position 3.
  EXPECT_EQ(printer[3].text, "Fixedsys");
  EXPECT_EQ(printer[3].item.kind, kFontOnPrinter);
  EXPECT_EQ(printer[0].item.kind, kFontOnPrinter | kFontTrueType);
  EXPECT_TRUE(true_type.empty()) << "only screen faces are listed as TrueType";
}

TEST(FontListTest, TheCaretFaceIsFoundByNameAndCharacterSetAndPickedTextsBecomeFormats) {
  const std::vector<FontEntry> list = FontListBuild(TwoScripts(), false, true, nullptr);
  // The list runs Arial, Caslon (Symbol), Caslon (Western), Wingbats. The default character set
  // accepts any script, so it stops at the first Caslon, position 1.
  EXPECT_EQ(FontEntryFind(list, "Caslon", kCharsetWestern), 2);
  EXPECT_EQ(FontEntryFind(list, "Caslon", kCharsetSymbol), 1);
  EXPECT_EQ(FontEntryFind(list, "Caslon", kCharsetDefault), 1);
  EXPECT_EQ(FontEntryFind(list, "Cas", kCharsetDefault), -1) << "a prefix alone is no face";
  EXPECT_EQ(FontEntryFind(list, "Garamond", kCharsetWestern), -1);

  ViewCharFormat f;
  ASSERT_TRUE(FontChosenFormat(list, "Caslon (Symbol)", &f));
  EXPECT_EQ(f.size, 60u);
  EXPECT_EQ(f.mask, kFormatMaskFace | kFormatMaskCharset);
  EXPECT_STREQ(f.face, "Caslon");
  EXPECT_EQ(f.charset, kCharsetSymbol);
  EXPECT_EQ(f.pitch, 18);
  const std::string long_name(40, 'G');
  ASSERT_TRUE(FontChosenFormat(list, long_name, &f));
  // The 40 letters match no entry, so the text itself becomes the face, cut to 31 characters to
  // leave room for the NUL.
  EXPECT_EQ(std::string(f.face), std::string(31, 'G'));
  EXPECT_EQ(f.charset, kCharsetDefault);
  EXPECT_EQ(f.pitch, 0);
  EXPECT_FALSE(FontChosenFormat(list, "", &f));
}

TEST(FontListTest, TheInstalledFacesAreListed) {
  std::vector<std::string> true_type;
  const std::vector<FontEntry> list = FontListBuild(FontEnumerate(), false, true, &true_type);
  const std::vector<std::string> texts = Texts(list);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Liberation Serif"), texts.end());
  EXPECT_NE(std::find(true_type.begin(), true_type.end(), "Liberation Sans"), true_type.end());
}

TEST(FontEntryDrawTest, SelectedEntriesAreHighlightedAndTrueTypeFacesMarked) {
  auto dc = gdi::Dc::CreateImage(200, 20);
  FontEntry e{"Arial", {"Arial", "Western", 0, 0, kFontTrueType}};
  FontEntryDraw(dc.get(), {0, 0, 200, 18}, e, true, true);
  const gdi::Colour highlight = gdi::GetSysColour(gdi::SystemColour::kHighlight);
  // Column 150 lies well past the short name and row 9 is mid-height, so this pixel shows the
  // background alone.
  EXPECT_EQ(dc->Pixel(150, 9), highlight);
  // The mark sits in the first 16 pixels: some of them are darker than the highlight.
  bool marked = false;
  // Starting at column 1 and row 2 keeps a focus rectangle along the entry's edge from passing for
  // a mark.
  for (int x = 1; x < 16; ++x)
    for (int y = 2; y < 16; ++y) marked = marked || dc->Pixel(x, y) != highlight;
  EXPECT_TRUE(marked);
  auto plain = gdi::Dc::CreateImage(200, 20);
  e.item.kind = 0;
  FontEntryDraw(plain.get(), {0, 0, 200, 18}, e, false, false);
  for (int x = 1; x < 16; ++x) EXPECT_EQ(plain->Pixel(x, 9), gdi::kWhite) << "no mark for a plain face";
  // The text begins 22 pixels in.
  bool text = false;
  for (int x = 22; x < 60; ++x)
    for (int y = 2; y < 16; ++y) text = text || plain->Pixel(x, y) != gdi::kWhite;
  EXPECT_TRUE(text);
}

}  // namespace
}  // namespace scrivane
