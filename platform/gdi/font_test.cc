/*
 * Checks that font requests resolve to the expected faces and that metrics, advances, text extents
 * and family listings match those faces. Most tests build a request with one helper, create a font
 * from it and compare exact numbers, so they depend on the Liberation and DejaVu faces being
 * found. Two tests also select the font into an image context, to count inked pixels or to measure
 * a run.
 */
#include "platform/gdi/font.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_catalog.h"

namespace gdi {
namespace {

// The sign of the height matters: -240 asks for an em of 240 units, a positive value for a whole
// cell of that height.
LogFont Request(std::string_view face, int height, int weight = kWeightNormal, bool italic = false) {
  LogFont lf;
  lf.SetFace(face);
  lf.height = height;
  lf.weight = weight;
  lf.italic = italic;
  return lf;
}

// Lookup ignores case, an unknown name falls back to Liberation Sans, and a face asked for by its
// real name is kept.
TEST(FontTest, WindowsFacesMapToMetricCompatibleFaces) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {
      {"Times New Roman", "Liberation Serif"},
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
      {"MS Sans Serif", "DejaVu Sans"},
      {"arial", "Liberation Sans"},
      {"No Such Face At All", "Liberation Sans"},
      {"", "Liberation Sans"},
      {"DejaVu Serif", "DejaVu Serif"},
  };
  for (const auto& c : cases) {
    auto font = Font::Create(Request(c.face, -240));
    EXPECT_EQ(font->family(), c.family) << c.face;
  }
}

TEST(FontTest, BoldAndItalicRequestsFindTheirFaces) {
  // Bold widens the face, so its advances differ from the regular face's.
  auto regular = Font::Create(Request("Arial", -2048));
  auto bold = Font::Create(Request("Arial", -2048, kWeightBold));
  auto italic = Font::Create(Request("Times New Roman", -2048, kWeightNormal, true));
  // The letter a is equally wide in both weights, so only t tells them apart: 682 against 569
  // design units.
  EXPECT_EQ(regular->DesignAdvance('a'), 1139);
  EXPECT_EQ(bold->DesignAdvance('a'), 1139);
  EXPECT_EQ(regular->DesignAdvance('t'), 569);
  EXPECT_EQ(bold->DesignAdvance('t'), 682);
  EXPECT_EQ(italic->DesignAdvance('t'), 569);
}

// A face is loaded once and shared by its fonts of every size: a font made
// after another of its face has gone still draws, keeps its own size, and
// fonts of another weight or slant get their own face.
TEST(FontTest, FontsOfOneFaceShareTheFaceButNotTheSize) {
  // Counts every pixel that differs from the paper, so antialiased edges count too. The paper
  // colour is read from a corner before any text is drawn.
  const auto inked = [](const Font& font) {
    auto dc = Dc::CreateImage(60, 40);
    const Colour paper = dc->Pixel(59, 39);
    dc->SelectFont(&font);
    dc->TextOut({2, 2}, "Wg");
    int dark = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) dark += dc->Pixel(x, y) != paper;
    return dark;
  };
  // The block destroys the first font before the next of its face is made; only its ink count
  // outlives it.
  int first_ink = 0;
  {
    auto first = Font::Create(Request("Arial", -20));
    first_ink = inked(*first);
  }
  auto again = Font::Create(Request("Arial", -20));
  auto larger = Font::Create(Request("Arial", -30));
  EXPECT_GT(first_ink, 0);
  EXPECT_EQ(inked(*again), first_ink);
  EXPECT_GT(inked(*larger), first_ink);
  // Heights of 20 and 30 give the same shared font object, so the size has to be kept outside it.
  EXPECT_EQ(again->pango_font(), larger->pango_font());
  EXPECT_EQ(larger->request().height, -30);
  EXPECT_EQ(larger->Metrics(30).height, larger->Height(30));
  // 1854 / 2048 of an em of 30 is 27.16, rounded to 27.
  EXPECT_EQ(larger->Metrics(30).ascent, 27);

  auto bold = Font::Create(Request("Arial", -30, kWeightBold));
  auto italic = Font::Create(Request("Arial", -30, kWeightNormal, true));
  // Weight and slant are part of what identifies a shared face, so neither request may get the
  // regular one.
  EXPECT_NE(bold->pango_font(), larger->pango_font());
  EXPECT_NE(italic->pango_font(), larger->pango_font());
  EXPECT_NE(bold->DesignAdvance('t'), larger->DesignAdvance('t'));
  EXPECT_TRUE(bold->Metrics(30).weight == kWeightBold && italic->Metrics(30).italic);
  EXPECT_FALSE(larger->Metrics(30).italic);
}

TEST(FontTest, FaceNamesAreCutAt31Bytes) {
  LogFont lf;
  lf.SetFace(std::string(40, 'x'));
  EXPECT_EQ(lf.Face().size(), kMaxFaceName);
}

// Liberation Sans keeps Arial's metrics: 2048 units per em, ascent 1854,
// descent 434, line gap 67.
TEST(FontTest, MetricsComeFromTheFaceTablesAtTheRequestedHeight) {
  // With an em of 2048 one logical unit is one design unit, so the table values appear unscaled.
  auto font = Font::Create(Request("Arial", -2048));
  const TextMetrics m = font->Metrics(2048);
  EXPECT_EQ(m.ascent, 1854);
  EXPECT_EQ(m.descent, 434);
  // The height is 1854 + 434 = 2288, and the internal leading is what exceeds the em: 2288 - 2048
  // = 240.
  EXPECT_EQ(m.height, 2288);
  EXPECT_EQ(m.internal_leading, 240);
  EXPECT_EQ(m.external_leading, 67);
  EXPECT_EQ(m.ave_char_width, 1187);  // the face's own average, not Arial's
  EXPECT_EQ(font->units_per_em(), 2048);

  const TextMetrics small = font->Metrics(240);  // 12 points in twips
  // Scaled by 240 / 2048, the ascent 217.27 rounds to 217 and the descent 50.86 to 51, which add
  // up to 268.
  EXPECT_EQ(small.ascent, 217);
  EXPECT_EQ(small.descent, 51);
  EXPECT_EQ(small.height, 268);
}

TEST(FontTest, PositiveHeightAsksForTheCellHeight) {
  auto font = Font::Create(Request("Arial", 2288));
  // A cell of 2288 units holds an em of 2048, so the argument 0 plays no part; a request of height
  // 0 takes its em from the argument instead.
  EXPECT_DOUBLE_EQ(font->EmHeight(0), 2048);
  auto zero = Font::Create(Request("Arial", 0));
  EXPECT_DOUBLE_EQ(zero->EmHeight(240), 240);
}

TEST(FontTest, ExtentIsTheSumOfRoundedAdvances) {
  auto dc = Dc::CreateImage(10, 10);
  auto font = Font::Create(Request("Arial", -240));
  dc->SetMapMode(MapMode::kTwips);
  dc->SelectFont(font.get());
  const std::string text = "Hello, world";
  int sum = 0;
  // Each advance is rounded before it is added, so a caller can place characters one by one and
  // end where the extent does. The cast keeps bytes above 0x7F from turning negative where char is
  // signed.
  for (char c : text) sum += font->Advance(static_cast<std::uint8_t>(c), 240);
  EXPECT_EQ(dc->GetTextExtentPoint32(text).cx, sum);
  EXPECT_EQ(dc->GetTextExtentPoint32(text).cy, 268);
  // Runs of any length measure; no fixed buffer.
  const std::string long_run(100000, 'm');
  EXPECT_EQ(dc->GetTextExtentPoint32(long_run).cx, 100000 * font->Advance('m', 240));
  EXPECT_EQ(dc->GetTextExtentPoint32("").cx, 0);
}

TEST(FontTest, NoBreakSpaceAndHighCharactersHaveGlyphs) {
  auto font = Font::Create(Request("Times New Roman", -240));
  EXPECT_EQ(font->DesignAdvance(0xA0), font->DesignAdvance(' '));
  // Glyph 0 is the missing-glyph box. Code 0x80 is the euro in Windows-1252 but a control
  // character in Unicode, so codes are taken as code page bytes.
  EXPECT_NE(font->Glyph(0x80), 0u);  // euro sign
  EXPECT_NE(font->Glyph(0xE9), 0u);  // e acute
}

TEST(FontTest, EnumeratesTheStylesOfAFamily) {
  auto& catalog = FontCatalog::Get();
  const auto faces = catalog.EnumFaces("Times New Roman");
  // Stops the test here on a wrong count, since the lines below index up to faces[3]. The order is
  // regular, bold, italic, bold italic.
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[0].face, "Times New Roman");
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_FALSE(faces[0].italic);
  EXPECT_EQ(faces[1].weight, 700);
  EXPECT_FALSE(faces[1].italic);
  EXPECT_TRUE(faces[2].italic);
  EXPECT_EQ(faces[2].weight, 400);
  EXPECT_EQ(faces[3].style, "Bold Italic");
  for (const auto& f : faces) {
    EXPECT_TRUE(f.true_type);
    EXPECT_EQ(f.em_size, 2048);
  }
  EXPECT_TRUE(catalog.EnumFaces("No Such Face").empty());
  const auto families = catalog.Families();
  // The list holds both the Windows names and the names of the faces that stand in for them.
  for (const char* name : {"Arial", "Courier New", "Liberation Serif", "DejaVu Sans", "Times New Roman"}) {
    EXPECT_NE(std::find(families.begin(), families.end(), name), families.end()) << name;
  }
}

}  // namespace
}  // namespace gdi
