// Width tables of 50 fonts (4 styles x 256 characters each) and 10,000 text
// runs drawn and measured, through the core's drawing layer and, beside it,
// through pango layouts as a program using pango directly would.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/gfont.h"
#include "core/gtext.h"
#include "core/testing/drawing_host.h"
#include "platform/gdi/codepage.h"
#include "platform/gdi/font_catalog.h"

namespace {

// Three jobs are timed in pairs, core against pango: filling width tables, drawing runs and
// measuring runs. Both sides of a pair take their input from Fonts() or Runs(), which return the
// same values at each call, and prepare their host, context or layout before the timed loop. The
// core side selects a font into the host's handle with GSetFont and unselects it before deleting
// it. The pango side converts its text to UTF-8 beforehand, since pango takes no other encoding.
constexpr int kFonts = 50;
constexpr int kRuns = 10000;
constexpr const char* kFaces[] = {"Times New Roman", "Arial", "Courier New", "MS Sans Serif", "DejaVu Serif"};

// The face points at a literal in kFaces, so a choice can be copied freely and owns nothing.
struct FontChoice {
  const char* face;
  int32_t size;  // internal units
};

// 50 fonts: five faces at ten sizes from 8 to 26 points.
std::vector<FontChoice> Fonts() {
  std::vector<FontChoice> fonts;
  // The remainder picks the face and the quotient the size: i = 7 gives Courier New at (8 + 2 * 1)
  // * 1000 = 10000, which is 10 points, and i = 49 gives DejaVu Serif at 26000.
  for (int i = 0; i < kFonts; ++i) fonts.push_back({kFaces[i % 5], (8 + 2 * (i / 5)) * 1000});
  return fonts;
}

// Runs of 20 to 60 Windows-1252 characters, words and spaces, from a fixed seed.
std::vector<std::string> Runs() {
  std::mt19937 random(1234);
  // The last five are accented letters in Windows-1252. Each is one byte here, so a run's size is
  // its number of characters, but two bytes once converted to UTF-8.
  const std::string letters = "etaoinshrdlucmfwypvbgkqjxzETAOINSHRDLU\xE9\xE8\xE0\xFC\xF6";
  std::vector<std::string> runs;
  runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    std::string run;
    const int length = 20 + static_cast<int>(random() % 41);
    while (static_cast<int>(run.size()) < length) {
      // About one character in six is a space. A letter draws a second random number, so changing
      // this line alters the runs that follow too.
      run.push_back(random() % 6 == 0 ? ' ' : letters[random() % letters.size()]);
    }
    runs.push_back(run);
  }
  return runs;
}

void BM_WidthTables_Core(benchmark::State& state) {
  kro::testing::DrawingHost host(100, 8, 8);
  const auto fonts = Fonts();
  for (auto _ : state) {
    for (const auto& f : fonts) {
      GFont* font = host.Font(f.face, f.size);
      for (int32_t style = 0; style < kGFontStyles; ++style) {
        // The style is set before the font is selected, so that each selection takes place under
        // the style whose widths are wanted.
        GSetTextStyle(&host.g, style);
        GSetFont(&host.g, font);
      }
      benchmark::DoNotOptimize(font->widths[3][65]);
      // The handle must let go of the font before it is deleted. Since the font is made anew in
      // each iteration, its tables cannot be carried over from the one before.
      GSetFont(&host.g, nullptr);
      GSetTextStyle(&host.g, 0);
      GFontDelete(&font);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFonts);
}
BENCHMARK(BM_WidthTables_Core)->Unit(benchmark::kMillisecond);

// The same tables through pango: each character laid out and measured.
void BM_WidthTables_Pango(benchmark::State& state) {
  PangoContext* context = gdi::FontCatalog::Get().context();
  const auto fonts = Fonts();
  // Converted once, outside the timing. Code 0 is replaced by a space.
  std::vector<std::string> characters;
  for (int c = 0; c < 256; ++c)
    characters.push_back(gdi::Cp1252ToUtf8(std::string(1, c ? static_cast<char>(c) : ' ')));
  for (auto _ : state) {
    for (const auto& f : fonts) {
      for (int style = 0; style < kGFontStyles; ++style) {
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, gdi::FontCatalog::Get().ResolveFace(f.face).c_str());
        // Bit 0 of the style is bold and bit 1 italic, so style 3 is both.
        pango_font_description_set_weight(desc, (style & 1) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(desc, (style & 2) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        // Thousandths of a point become pixels at 96 dots per inch, then pango units: 12000 gives
        // 12 * 96 / 72 = 16 pixels, or 16 * 1024 units.
        pango_font_description_set_absolute_size(desc, f.size / 1000.0 * 96 / 72 * PANGO_SCALE);
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, desc);
        int32_t table[256];
        for (int c = 0; c < 256; ++c) {
          // One layout serves the whole table. New text discards the old line layout, so asking
          // for the size below measures afresh.
          pango_layout_set_text(layout, characters[c].data(), static_cast<int>(characters[c].size()));
          int width = 0, height = 0;
          pango_layout_get_size(layout, &width, &height);
          table[c] = width;
        }
        benchmark::DoNotOptimize(table[65]);
        g_object_unref(layout);
        pango_font_description_free(desc);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kFonts);
}
BENCHMARK(BM_WidthTables_Pango)->Unit(benchmark::kMillisecond);

void BM_DrawRuns_Core(benchmark::State& state) {
  kro::testing::DrawingHost host(100, 800, 1000);
  const auto runs = Runs();
  GFont* font = host.Font("Times New Roman", 12000);
  GSetFont(&host.g, font);
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      // At 72000 units to the inch and 96 dots per inch, 7500 units are 10 pixels and 12000 are
      // 16, the left edge and row step of the pango version. After 60 rows the runs start again at
      // the top and overdraw earlier ones.
      GMove(&host.g, 7500, 12000 + (i % 60) * 12000);
      benchmark::DoNotOptimize(GDrawText(&host.g, runs[i].data(), static_cast<int32_t>(runs[i].size())));
    }
  }
  GSetFont(&host.g, nullptr);
  GFontDelete(&font);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_DrawRuns_Core)->Unit(benchmark::kMillisecond);

void BM_DrawRuns_Pango(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 1000);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  // Liberation Serif is designed with the same character widths as Times New Roman, the face the
  // core side asks for.
  pango_font_description_set_family(desc, "Liberation Serif");
  // 16 pixels are 12 points at 96 dots per inch, the same size as the core's 12000.
  pango_font_description_set_absolute_size(desc, 16 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  std::vector<std::string> runs;
  for (const auto& run : Runs()) runs.push_back(gdi::Cp1252ToUtf8(run));
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      pango_layout_set_text(layout, runs[i].data(), static_cast<int>(runs[i].size()));
      // Pango puts the top left corner of the layout at the current point, so this is the top of
      // the row, not its baseline.
      cairo_move_to(cr, 10, (i % 60) * 16);
      pango_cairo_show_layout(cr, layout);
    }
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_DrawRuns_Pango)->Unit(benchmark::kMillisecond);

void BM_MeasureRuns_Core(benchmark::State& state) {
  kro::testing::DrawingHost host(100, 8, 8);
  const auto runs = Runs();
  GFont* font = host.Font("Times New Roman", 12000);
  GSetFont(&host.g, font);
  for (auto _ : state) {
    // The sum gives the measured widths a use, so that the calls cannot be dropped as dead code.
    int64_t total = 0;
    for (const auto& run : runs)
      total += GGetTextLength(&host.g, run.data(), static_cast<int32_t>(run.size()));
    benchmark::DoNotOptimize(total);
  }
  GSetFont(&host.g, nullptr);
  GFontDelete(&font);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_MeasureRuns_Core)->Unit(benchmark::kMillisecond);

void BM_MeasureRuns_Pango(benchmark::State& state) {
  // Measuring needs no surface, so the layout comes straight from the catalog's context.
  PangoLayout* layout = pango_layout_new(gdi::FontCatalog::Get().context());
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, "Liberation Serif");
  pango_font_description_set_absolute_size(desc, 16 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  std::vector<std::string> runs;
  for (const auto& run : Runs()) runs.push_back(gdi::Cp1252ToUtf8(run));
  for (auto _ : state) {
    int64_t total = 0;
    for (const auto& run : runs) {
      pango_layout_set_text(layout, run.data(), static_cast<int>(run.size()));
      int width = 0, height = 0;
      pango_layout_get_size(layout, &width, &height);
      total += width;
    }
    benchmark::DoNotOptimize(total);
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_MeasureRuns_Pango)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
