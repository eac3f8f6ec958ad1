// Printing 100 pages: through the view's print loop onto the PDF printer
// (print information, the printer's context, OnPrint per page, the file
// written beside its name and renamed), beside drawing the same pages
// straight onto a cairo PDF surface.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/ui/printing.h"
#include "platform/ui/view.h"

namespace {

// Measures how long a 100-page PDF takes to produce by two routes that put the same blocks and
// text on every page. One route hands a view to its print loop, which asks the view to prepare and
// then has it draw page by page. The other issues cairo and pango calls directly. The constants
// and the position and colour formulas are shared or repeated in both routes, so a change to one
// page must be made to the other or the times stop being comparable.
constexpr int kPages = 100;
constexpr int kDpi = 600;
constexpr int kBlocks = 60;
constexpr int kTextLines = 50;
constexpr const char* kLine = "The quick brown fox jumps over the lazy dog 0123456789";

std::string OutputPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// The page both ways draw: coloured blocks and lines of 12-point text.
class PrintView : public kro::ui::CView {
 public:
  PrintView() {
    gdi::LogFont request;
    request.height = -100;  // 12 points at 600 pixels per inch
    request.SetFace("Arial");
    font_ = gdi::Font::Create(request);
  }
  BOOL OnPreparePrinting(kro::ui::CPrintInfo* pInfo) override {
    pInfo->SetMaxPage(kPages);
    // The output path must be set before DoPreparePrinting takes over the print information, and
    // it must match the name that the benchmark removes afterwards.
    pInfo->m_pPD->m_strOutput = OutputPath("kro_print_bench_layer.pdf");
    return DoPreparePrinting(pInfo);
  }
  void OnPrint(gdi::Dc* dc, kro::ui::CPrintInfo*) override {
    for (int i = 0; i < kBlocks; ++i) {
      // The multipliers scatter the blocks without randomness, so each page and each run is
      // identical. For i = 11, x is 300 + 4367 % 4000 = 667 and y is 300 + 2783 = 3083.
      const int x = 300 + (i * 397) % 4000;
      const int y = 300 + (i * 253) % 6000;
      dc->FillRect({x, y, x + 300, y + 200}, gdi::Brush::Solid(gdi::Rgb(i % 256, (i * 7) % 256, 200)));
    }
    dc->SelectFont(font_.get());
    for (int i = 0; i < kTextLines; ++i) dc->TextOut({600, 600 + i * 120}, kLine);
  }

 private:
  std::unique_ptr<gdi::Font> font_;
};

void BM_PrintThroughLoop(benchmark::State& state) {
  PrintView view;
  for (auto _ : state) {
    if (!view.PrintDocument(TRUE)) state.SkipWithError("the print failed");
  }
  std::filesystem::remove(OutputPath("kro_print_bench_layer.pdf"));
  // Counting pages as items makes the reported rate pages per second.
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PrintThroughLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PrintStraightOnCairo(benchmark::State& state) {
  const std::string path = OutputPath("kro_print_bench_cairo.pdf");
  int width = 0;
  int height = 0;
  kro::ui::PaperPixels(kro::ui::DEVMODE(), &width, &height);
  // A cairo PDF surface is sized in points, 72 to the inch, so one 600-dpi pixel is 0.12 point.
  // Scaling the context by the same factor lets the drawing below use the view's pixel coordinates
  // unchanged.
  const double scale = 72.0 / kDpi;
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width * scale, height * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Arial");
    // An absolute size is in user units, here pixels, so 100 matches the view's font height of
    // -100.
    pango_font_description_set_absolute_size(font, 100 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, kLine, -1);
    for (int page = 0; page < kPages; ++page) {
      for (int i = 0; i < kBlocks; ++i) {
        const int x = 300 + (i * 397) % 4000;
        const int y = 300 + (i * 253) % 6000;
        cairo_set_source_rgb(cr, (i % 256) / 255.0, ((i * 7) % 256) / 255.0, 200 / 255.0);
        cairo_rectangle(cr, x, y, 300, 200);
        cairo_fill(cr);
      }
      // The last block's colour is still the source here, so the text would come out in it without
      // this reset.
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (int i = 0; i < kTextLines; ++i) {
        cairo_move_to(cr, 600, 600 + i * 120);
        pango_cairo_show_layout(cr, layout);
      }
      cairo_show_page(cr);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the file's completion falls within the timed
    // iteration.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PrintStraightOnCairo)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
