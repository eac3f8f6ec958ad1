/*
 * Checks font records, text measuring and text drawing of the core through a DrawingHost, which
 * supplies the handle, the layout and the font callbacks. Tests set a font and a style on the
 * handle, which fills the record's slots, then compare those slots, the returned widths, pixels,
 * or the calls a recording context has logged. A test that brings its own context installs it with
 * UseDc and puts the host's image back before that context is destroyed. At zoom 100 the expected
 * numbers use pixels of 750 units or 15 twips.
 */
#include "core/gtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gdraw_internal.h"
#include "core/testing/drawing_host.h"

namespace {

using kro::testing::DrawingHost;

constexpr int32_t kTwelvePoints = 12000;

// Files are named after the suite and the test, so a test that keeps several pictures must pass
// different suffixes or they overwrite each other.
void Keep(const gdi::Dc& dc, const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dc.WritePng(std::string(KRO_TEST_OUTPUT) + "/" + info->test_suite_name() + "." + info->name() + suffix +
              ".png");
}

std::vector<gdi::DcCall> CallsNamed(const gdi::Dc& dc, const std::string& op) {
  std::vector<gdi::DcCall> out;
  for (const auto& c : dc.calls()) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

TEST(GFontTest, NewFontsShareRecordsAndHaveAMinimumSize) {
  DrawingHost h(100, 10, 10);
  // All three are below the minimum once the sign is dropped: 0, 2000 and 2999 are raised to 3000.
  for (int32_t size : {0, -2000, 2999}) {
    GFont* f = h.Font("Arial", size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->spec.size, kGFontMinSize);
    GFontDelete(&f);
    EXPECT_EQ(f, nullptr);
  }
  GFont* a = h.Font("Arial", -kTwelvePoints);
  GFont* b = h.Font("arial", kTwelvePoints);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->use_count, 2);
  // The loop above has already released records, so later counts are compared with this starting
  // value.
  const int freed = h.freed;
  GFontDelete(&a);
  EXPECT_EQ(h.freed, freed);
  GFontDelete(&b);
  EXPECT_EQ(h.freed, freed + 1);
}

TEST(GFontTest, NewFontWithoutDescriptionClonesTheDefaultOrFails) {
  DrawingHost h(100, 10, 10);
  // A non-null start value shows that a failing call clears the output.
  GFont* font = reinterpret_cast<GFont*>(1);
  h.host.default_font = 7;
  EXPECT_EQ(GFontNew(&font, nullptr, h.world), 1);  // no font 7: an error, not a crash
  EXPECT_EQ(font, nullptr);
  GFont* arial = h.Font("Arial", kTwelvePoints);
  h.host.default_font = static_cast<uint8_t>(GFontGetID(arial));
  EXPECT_EQ(GFontNew(&font, nullptr, h.world), 0);
  EXPECT_EQ(font, arial);
  EXPECT_EQ(arial->use_count, 2);
  GFont* found = nullptr;
  EXPECT_EQ(GFontGetHandle(&found, arial->number, h.world), 0);
  EXPECT_EQ(found, arial);
  GFontGetHandle(&found, 200, h.world);
  EXPECT_EQ(found, nullptr);
  // Arial already takes the one place allowed, so the host refuses a second face and GFontNew
  // returns 1.
  h.max_fonts = 1;
  GFontSpec spec{};
  std::strcpy(spec.face, "Courier New");
  spec.size = kTwelvePoints;
  GFont* refused = nullptr;
  EXPECT_EQ(GFontNew(&refused, &spec, h.world), 1);
  GFontDelete(&font);
  GFontDelete(&arial);
}

TEST(GFontTest, WidthTablesComeFromTheFaceAtTheZoom) {
  DrawingHost h(100, 10, 10);
  GFont* font = h.Font("Arial", kTwelvePoints);
  GSetFont(&h.g, font);
  ASSERT_NE(font->widths[0], nullptr);
  // Arial's A is 1366 of 2048 units: 960 twips at 1440, 160 twips at 12 points.
  EXPECT_EQ(font->widths[0]['A'], 160);
  // An a of 1139 units gives 800 twips at one inch, and 800 * 12000 / 72000 truncates to 133.
  EXPECT_EQ(font->widths[0]['a'], 133);
  EXPECT_EQ(font->widths[0][160], font->widths[0][' ']);
  EXPECT_EQ(font->widths[1], nullptr);  // styles are built when first used
  // At another zoom the host drops the tables; they are built again with the
  // same widths of the page.
  h.SetZoom(200);
  EXPECT_EQ(font->widths[0], nullptr);
  GSetFont(&h.g, font);
  EXPECT_EQ(font->widths[0]['A'], 160);
  // These values are also the table indexes. Each call builds the table of its style, which the
  // bold comparison below relies on.
  for (int32_t style = 0; style < 4; ++style) {
    GSetTextStyle(&h.g, style);
    EXPECT_EQ(font->widths[style][160], font->widths[style][32]) << style;
  }
  EXPECT_GT(font->widths[1]['t'], font->widths[0]['t']);  // bold is wider
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GFontTest, ItalicSmallCapitalsMakeOnlyWhatTheyNeed) {
  DrawingHost h(100, 10, 10);
  GFont* font = h.Font("Times New Roman", kTwelvePoints);
  // Assigning the field directly skips GSetFont, so nothing is built for the plain style and the
  // null checks below can hold.
  h.g.font = font;
  // 0x402 is small capitals with italic, so index 2 is filled; the returned 0 is the earlier
  // style.
  EXPECT_EQ(GSetTextStyle(&h.g, 0x402), 0);
  EXPECT_NE(font->normal[2], nullptr);
  EXPECT_NE(font->small_caps[2], nullptr);
  EXPECT_NE(font->widths[2], nullptr);
  EXPECT_EQ(font->raised[2], nullptr);
  EXPECT_EQ(font->normal[0], nullptr);
  EXPECT_EQ(font->widths[0], nullptr);
  // Full height is 240 twips; small capitals 70 percent of it.
  EXPECT_EQ(font->normal[2]->request().height, -240);
  EXPECT_EQ(font->small_caps[2]->request().height, -168);
  EXPECT_TRUE(font->small_caps[2]->request().italic);
  EXPECT_EQ(font->normal[2]->family(), "Liberation Serif");
  GFontDelete(&font);
}

TEST(GFontTest, AnglesOfAFullTurnAreUpright) {
  DrawingHost h(100, 10, 10);
  GFontSpec spec{};
  std::strcpy(spec.face, "Arial");
  spec.size = kTwelvePoints;
  for (int32_t degrees : {360, 90}) {
    // The angle sits in the high 16 bits: 90 becomes 900 tenths of a degree, and 360 becomes 0.
    spec.angle = degrees << 16;
    GFont* font = nullptr;
    ASSERT_EQ(GFontNew(&font, &spec, h.world), 0);
    GSetFont(&h.g, font);
    EXPECT_EQ(font->normal[0]->request().escapement, degrees == 360 ? 0 : 900);
    GSetFont(&h.g, nullptr);
    GFontDelete(&font);
  }
}

TEST(GFontTest, MetricsArePlainWhateverTheStyle) {
  DrawingHost h(100, 10, 10);
  GFont* font = h.Font("Arial", kTwelvePoints);
  GSetTextStyle(&h.g, kGStyleBold);
  GSetFont(&h.g, font);
  GFontMetrics m;
  GFontGetMetrics(font, &m);
  EXPECT_STREQ(m.spec.face, "Arial");
  // The values are twips times 50. Ascent 217 and descent 51 make a height of 268; less the
  // internal leading of 28, that is the 240 twips of 12 points.
  EXPECT_EQ(m.ascent, 217 * 50);
  EXPECT_EQ(m.descent, 51 * 50);
  EXPECT_EQ(m.internal_leading, 28 * 50);
  EXPECT_EQ(m.external_leading, 8 * 50);
  EXPECT_EQ(m.line_height, (268 + 8) * 50);
  EXPECT_EQ(font->metrics_cached, 1);
  GFontGetMetrics(nullptr, &m);
  EXPECT_EQ(m.ascent, 0);
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GTextTest, DrawnWidthIsTheMeasuredWidthAtEveryZoomAndStyle) {
  for (int zoom : {100, 200}) {
    // The canvas grows with the zoom so that the nine styles fit: the last baseline, at 180000
    // units, is pixel 240 of 260 at zoom 100.
    DrawingHost h(zoom, 9 * zoom, 260 * zoom / 100);
    GFont* font = h.Font("Times New Roman", kTwelvePoints);
    GSetFont(&h.g, font);
    // The bytes above 0x7F check that characters index the table as unsigned values.
    const char* text = "The quick brown fox \xE9t\xE9 \x80 jumps";
    int32_t y = 20000;
    for (int32_t style : {0, 1, 2, 3, kGStyleSmallCaps, kGStyleSuperscript, kGStyleSubscript | kGStyleBold,
                          kGStyleUnderline | kGStyleStrikeOut, kGStyleUnderline | kGStyleDoubleUnderline}) {
      GSetTextStyle(&h.g, style);
      GMove(&h.g, 5000, y);
      const int32_t measured = GGetTextLength(&h.g, text, -1);
      EXPECT_EQ(GDrawText(&h.g, text, -1), measured) << style;
      EXPECT_EQ(kro::gdraw::PenX(&h.g), 5000 + measured) << style;
      EXPECT_EQ(kro::gdraw::PenY(&h.g), y);
      // This measures through a temporary handle and context of its own and must agree with the
      // handle's result.
      EXPECT_EQ(GFontTextLength(font, text, -1, style), measured) << style;
      y += 20000;
    }
    Keep(*h.image, std::to_string(zoom));
    // Empty runs draw nothing and leave the pen.
    GMove(&h.g, 100, 100);
    EXPECT_EQ(GDrawText(&h.g, "", 0), 0);
    EXPECT_EQ(kro::gdraw::PenX(&h.g), 100);
    GSetFont(&h.g, nullptr);
    EXPECT_EQ(GDrawText(&h.g, "abc", 3), 0);
    EXPECT_EQ(GGetTextLength(&h.g, "abc", 3), 0);
    GFontDelete(&font);
  }
}

// A line laid out at one zoom must fit at every other: runs measure the same
// in units whatever the zoom, and the drawn glyphs end where the run was
// measured to end.
TEST(GTextTest, RunsMeasureTheSameAtEveryZoom) {
  const char* text = "The quick brown fox jumps over the lazy dog, été and 1234567890";
  int32_t at_100 = 0;
  // Zoom 100 comes first because its plain width is the reference for the others.
  for (int zoom : {100, 15, 25, 37, 113, 200}) {
    DrawingHost h(zoom, 10, 10);
    auto dc = gdi::Dc::CreateRecording(200, 200);
    h.UseDc(dc.get());
    GFont* font = h.Font("Arial", kTwelvePoints);
    GSetFont(&h.g, font);
    EXPECT_EQ(GGetTextLength(&h.g, "A", 1), 8000) << zoom;  // 160 twips
    for (int32_t style : {0, kGStyleBold, kGStyleSmallCaps, kGStyleSuperscript}) {
      GSetTextStyle(&h.g, style);
      const int32_t width = GGetTextLength(&h.g, text, -1);
      if (zoom == 100 && style == 0) at_100 = width;
      if (style == 0) {
        EXPECT_EQ(width, at_100) << zoom;
      }
      EXPECT_EQ(GFontTextLength(font, text, -1, style), width) << zoom << " " << style;
      // The advances drawn add up to the measured width at the zoom.
      dc->ClearCalls();
      GMove(&h.g, 0, 20000);
      GDrawText(&h.g, text, -1);
      int64_t drawn = 0;
      // The first two arguments are x and y, and the advances follow. Small capitals make several
      // calls, so all are added.
      for (const gdi::DcCall& call : CallsNamed(*dc, "ExtTextOut"))
        for (size_t k = 2; k < call.args.size(); ++k) drawn += call.args[k];
      // Width over 50 is page twips; the ratio of the two resolutions scales them, and half the
      // divisor rounds to the nearest. With a ratio of 2, 160 twips become 320.
      const int64_t expected =
          (int64_t{width} / 50 * h.layout.ppi_x + h.layout.device_ppi_x / 2) / h.layout.device_ppi_x;
      EXPECT_LE(std::llabs(drawn - expected), 1) << zoom << " " << style;
    }
    // `dc` is declared after `h` and is destroyed first, so the handle must stop using it here.
    h.UseDc(h.image.get());
    GSetFont(&h.g, nullptr);
    GFontDelete(&font);
  }
}

TEST(GTextTest, LongRunsDrawAndMeasure) {
  DrawingHost h(100, 50, 50);
  GFont* font = h.Font("Courier New", kTwelvePoints);
  GSetFont(&h.g, font);
  const std::string run(10000, 'x');
  const int32_t one = GGetTextLength(&h.g, "x", 1);
  EXPECT_EQ(GGetTextLength(&h.g, run.c_str(), 10000), one * 10000);
  GMove(&h.g, 0, 20000);
  EXPECT_EQ(GDrawText(&h.g, run.c_str(), 10000), one * 10000);
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GTextTest, SmallCapitalsDrawInPieces) {
  DrawingHost h(100, 10, 10);
  auto dc = gdi::Dc::CreateRecording(200, 100);
  h.UseDc(dc.get());
  GFont* font = h.Font("Arial", kTwelvePoints);
  GSetTextStyle(&h.g, kGStyleSmallCaps);
  GSetFont(&h.g, font);
  dc->ClearCalls();
  GMove(&h.g, 0, 36000);
  // A space equals its own upper case, so it joins the B, and the run splits into a, B with the
  // space, and c.
  const int32_t width = GDrawText(&h.g, "aB c", 4);
  const auto pieces = CallsNamed(*dc, "ExtTextOut");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "A");
  EXPECT_EQ(pieces[1].text, "B ");
  EXPECT_EQ(pieces[2].text, "C");
  const int32_t* t = font->widths[0];
  EXPECT_EQ(pieces[0].args[2], t['A'] * 70 / 100);
  EXPECT_EQ(pieces[1].args,
            (std::vector<int64_t>{pieces[0].args[0] + t['A'] * 70 / 100, pieces[0].args[1], t['B'], t[' ']}));
  EXPECT_EQ(pieces[2].args[0], pieces[1].args[0] + t['B'] + t[' ']);
  // The fonts selected before each piece: small, normal, small.
  std::vector<int64_t> heights;  // of the font selected when each piece is drawn
  // Calls are walked in order, remembering the height last selected, to pair each piece with its
  // font.
  int64_t selected = 0;
  for (const auto& c : dc->calls()) {
    if (c.op == "SelectFont") selected = c.args[0];
    if (c.op == "ExtTextOut") heights.push_back(selected);
  }
  EXPECT_EQ(heights, (std::vector<int64_t>{-168, -240, -168}));
  EXPECT_EQ(width, (t['A'] * 70 / 100 + t['B'] + t[' '] + t['C'] * 70 / 100) * 50);
  h.UseDc(h.image.get());
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GTextTest, RaisedTextUsesTheRaisedSizeAndMovesTheBaseline) {
  DrawingHost h(100, 10, 10);
  auto dc = gdi::Dc::CreateRecording(200, 200);
  h.UseDc(dc.get());
  GFont* font = h.Font("Arial", kTwelvePoints);
  GSetTextStyle(&h.g, kGStyleSuperscript);
  GSetFont(&h.g, font);
  dc->ClearCalls();
  GMove(&h.g, 0, 72000);  // baseline at pixel 96
  GDrawText(&h.g, "Ab", 2);
  auto runs = CallsNamed(*dc, "ExtTextOut");
  ASSERT_EQ(runs.size(), 1u);
  const int32_t* t = font->widths[0];
  // Up by 42 percent of five sixths of 12 points: 4200 units, 6 pixels.
  EXPECT_EQ(runs[0].args, (std::vector<int64_t>{0, -90 * 15, t['A'] * 58 / 100, t['b'] * 58 / 100}));
  EXPECT_EQ(font->raised[0]->request().height, -240 * 58 / 100);
  // Subscript shares the raised font and the plain table already built; only the baseline moves
  // the other way.
  GSetTextStyle(&h.g, kGStyleSubscript);
  dc->ClearCalls();
  GMove(&h.g, 0, 72000);
  GDrawText(&h.g, "A", 1);
  runs = CallsNamed(*dc, "ExtTextOut");
  ASSERT_EQ(runs.size(), 1u);
  // 1260 units are 1.68 pixels and round to 2. The y is negative because heights grow upwards in
  // the twips mapping.
  EXPECT_EQ(runs[0].args[1], -(96 + 2) * 15);  // down by 42 percent of a quarter: 1260 units
  h.UseDc(h.image.get());
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GTextTest, UnderlineDefaultsToOnePointAndRunsPastTheText) {
  DrawingHost h(100, 200, 60);
  GFont* font = h.Font("Arial", kTwelvePoints);
  GSetTextStyle(&h.g, kGStyleUnderline);
  GSetFont(&h.g, font);
  GMove(&h.g, 7500, 30000);  // pixel (10, 40)
  const int32_t width = GDrawText(&h.g, "under", 5);
  Keep(*h.image);
  // Thickness and offset 1000: one pixel, at grid(30000) + grid(1000) = 30750.
  const int y = 41;
  // The line runs one thickness past the text and its right end is exclusive, hence the -1.
  const int last = kro::gdraw::ToPixelX(&h.g, 7500 + width + 1000) - 1;
  for (int x = 10; x <= last; ++x) EXPECT_EQ(h.image->Pixel(x, y), gdi::kBlack) << x;
  EXPECT_EQ(h.image->Pixel(last + 1, y), gdi::kWhite);
  EXPECT_EQ(h.g.pen_thickness, 1);
  // The pen moves by the text width only, without the extra thickness of the line.
  EXPECT_EQ(kro::gdraw::PenX(&h.g), 7500 + width);
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GTextTest, ColouredTextOnAPrinterIsAFilledOutline) {
  DrawingHost h(100, 10, 10);
  const std::string path = std::string(KRO_TEST_OUTPUT) + "/gtext_print.pdf";
  auto pdf = gdi::Dc::CreatePdf(path, 850, 1100, 96);
  ASSERT_NE(pdf, nullptr);
  pdf->set_logging(true);
  h.UseDc(pdf.get());
  GFont* font = h.Font("Times New Roman", kTwelvePoints);
  GSetFont(&h.g, font);
  // On a printer a colour other than black goes through a path that is filled; black is drawn as
  // plain text.
  for (uint32_t colour : {0x0000FFu, 0u}) {
    pdf->ClearCalls();
    GSetTextFgColour(&h.g, colour);
    GMove(&h.g, 36000, 36000);
    GDrawText(&h.g, "Print", 5);
    EXPECT_EQ(CallsNamed(*pdf, "BeginPath").size(), colour ? 1u : 0u);
    EXPECT_EQ(CallsNamed(*pdf, "FillPath").size(), colour ? 1u : 0u);
  }
  h.UseDc(h.image.get());
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

}  // namespace

namespace {

// A document whose options were never set holds 0 for both sizes; text then
// takes the usual sizes instead of collapsing to nothing.
TEST(GTextTest, UnsetSizePercentagesFallBackToTheUsualSizes) {
  kro::testing::DrawingHost h(100, 10, 10);
  h.host.raised_size = 0;
  h.host.small_caps_size = 0;
  GFont* font = h.Font("Arial", 12000);
  GSetFont(&h.g, font);
  // The pointer stays valid for both styles: each uses the plain table, and nothing here drops the
  // cache.
  const int32_t* t = font->widths[0];
  GSetTextStyle(&h.g, kGStyleSuperscript);
  // 160 * 58 / 100 is 92 twips, or 4600 units; multiplying by 50 first would give 4640.
  EXPECT_EQ(GGetTextLength(&h.g, "A", 1), t['A'] * 58 / 100 * 50);
  GSetTextStyle(&h.g, kGStyleSmallCaps);
  // The small letter is measured as its capital: 112 twips, or 5600 units.
  EXPECT_EQ(GGetTextLength(&h.g, "a", 1), t['A'] * 70 / 100 * 50);
  EXPECT_EQ(font->small_caps[0]->request().height, -240 * 70 / 100);
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

}  // namespace
