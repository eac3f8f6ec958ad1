// Repaints of a 1920 x 1080 view: through the GUI layer (PaintOnCairo, which
// puts a drawing-layer context on the paint context's surface and calls
// OnDraw) and straight onto the toolkit's cairo context with the same content.
// The paint context is what GTK hands a widget: a context on a larger window
// surface, translated to the widget.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/ui/view.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Where the view sits in its window.
constexpr int kOffsetX = 8;
constexpr int kOffsetY = 60;
constexpr int kRectangles = 200;
constexpr int kTextLines = 40;
constexpr const char* kLine = "The quick brown fox jumps over the lazy dog 0123456789";

// The content both ways draw: a white page, coloured blocks, lines of text.
class BenchView : public kro::ui::CView {
 public:
  BenchView() {
    gdi::LogFont request;
    request.height = -16;
    request.SetFace("Arial");
    font_ = gdi::Font::Create(request);
  }
  void OnDraw(gdi::Dc* dc) override {
    dc->FillRect({0, 0, kWidth, kHeight}, gdi::Brush::Solid(gdi::kWhite));
    for (int i = 0; i < kRectangles; ++i) {
      const int x = (i * 97) % (kWidth - 60);
      const int y = (i * 53) % (kHeight - 40);
      dc->FillRect({x, y, x + 60, y + 40}, gdi::Brush::Solid(gdi::Rgb(i % 256, (i * 7) % 256, 200)));
    }
    dc->SelectFont(font_.get());
    for (int i = 0; i < kTextLines; ++i) dc->TextOut({20, 20 + i * 25}, kLine);
  }

 private:
  std::unique_ptr<gdi::Font> font_;
};

void DrawDirect(cairo_t* cr, PangoLayout* layout) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, kWidth, kHeight);
  cairo_fill(cr);
  for (int i = 0; i < kRectangles; ++i) {
    const int x = (i * 97) % (kWidth - 60);
    const int y = (i * 53) % (kHeight - 40);
    cairo_set_source_rgb(cr, (i % 256) / 255.0, ((i * 7) % 256) / 255.0, 200 / 255.0);
    cairo_rectangle(cr, x, y, 60, 40);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int i = 0; i < kTextLines; ++i) {
    cairo_move_to(cr, 20, 20 + i * 25);
    pango_cairo_show_layout(cr, layout);
  }
}

struct Window {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth + 2 * kOffsetX, kHeight + kOffsetY + kOffsetX);
  cairo_t* cr = nullptr;
  Window() {
    cr = cairo_create(surface);
    cairo_translate(cr, kOffsetX, kOffsetY);
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_clip(cr);
  }
  ~Window() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void BM_RepaintThroughLayer(benchmark::State& state) {
  Window window;
  BenchView view;
  for (auto _ : state) {
    view.PaintOnCairo(window.cr, kWidth, kHeight);
    cairo_surface_flush(window.surface);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepaintThroughLayer)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_RepaintStraightOnCairo(benchmark::State& state) {
  Window window;
  PangoLayout* layout = pango_cairo_create_layout(window.cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Arial");
  pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, kLine, -1);
  for (auto _ : state) {
    DrawDirect(window.cr, layout);
    cairo_surface_flush(window.surface);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepaintStraightOnCairo)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
