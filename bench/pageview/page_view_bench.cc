// A full window (1920 x 1080) of A4 pages four across at 200 %, repainted
// through the page view in off-screen bands, beside the same workspace,
// frames, shadows and white pages filled straight with cairo; and 10,000
// redraw requests of a simulated drag queued and turned into invalidations.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <memory>

#include "core/memory.h"
#include "platform/gdi/image_window.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/unit_conversion.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPages = 40;
constexpr int kDragSteps = 10000;

// A document record and a view of it at 200 %, four across.
struct View {
  View() {
    void* block = nullptr;
    _MemNew(&block, sizeof(DocRecord));
    std::memset(block, 0, sizeof(DocRecord));
    doc = static_cast<DocRecord*>(block);
    DocRecordListsInit(doc);
    doc->page_width = doc->host.page_width = 595440;
    doc->page_height = 843336;
    doc->page_count = kPages;
    doc->pages_across = 4;
    doc->host.layout = &layout;
    layout.zoom = 200;
    layout.device_ppi_x = layout.device_ppi_y = 96;
    layout.ppi_x = layout.ppi_y = 192;
    layout.units_per_pixel_x = layout.units_per_pixel_y = 72000 / 192;
    ViewUpdatePageSize(doc);
    window = gdi::ImageWindow::Create(kWidth, kHeight);
    window->set_paint([this](gdi::Dc& dc, const gdi::Rect& update) {
      layout.paint_dc = &dc;
      ViewDrawPages(doc, &layout, update.left, update.top, update.right, update.bottom, 0, 0, -1, -1);
      ViewDrawPending(doc, &layout, 0);
      layout.offscreen_paint = 0;
      layout.paint_dc = nullptr;
    });
    layout.view = window.get();
    layout.client_width = layout.visible_width = kWidth;
    layout.client_height = layout.visible_height = kHeight;
    layout.visible_right = kWidth - 1;
    layout.visible_bottom = kHeight - 1;
    layout.scroll_x = layout.scroll_y = -16;
  }
  ~View() {
    DocRecordListsFree(doc);
    void* block = doc;
    _MemDelete(&block, sizeof(DocRecord));
  }
  DocRecord* doc = nullptr;
  PageLayout layout{};
  std::unique_ptr<gdi::ImageWindow> window;
};

void BM_PageViewRepaint(benchmark::State& state) {
  View view;
  for (auto _ : state) {
    view.window->Invalidate(nullptr);
    view.layout.offscreen_paint = 1;
    view.window->UpdateNow();
  }
  benchmark::DoNotOptimize(view.window->image().Pixel(100, 100));
}
BENCHMARK(BM_PageViewRepaint)->Unit(benchmark::kMillisecond);

void Fill(cairo_t* cr, double l, double t, double r, double b, double grey) {
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_fill(cr);
}

// The same picture: workspace, then per page its white area, its frame and
// its shadow, straight on a cairo image.
void BM_CairoRepaint(benchmark::State& state) {
  View view;  // for the page places only
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const PageLayout& layout = view.layout;
  const int w = layout.page_width, h = layout.page_height, s = layout.ppi_x / 6, sy = layout.ppi_y / 6;
  for (auto _ : state) {
    Fill(cr, 0, 0, kWidth, kHeight, 0.5);
    for (int slot = 0; slot < kPages; ++slot) {
      int32_t x = 0, y = 0;
      ViewPlaceSlot(slot, &x, &y, nullptr, nullptr, &layout, view.doc);
      if (y > kHeight) break;
      if (x > kWidth) continue;
      Fill(cr, x - 1, y - 1, x + w + 1, y + h + 1, 0);
      Fill(cr, x + w, y + sy, x + w + s, y + h + sy, 0);
      Fill(cr, x + s, y + h, x + w + s, y + h + sy, 0);
      Fill(cr, x, y, x + w, y + h, 1);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoRepaint)->Unit(benchmark::kMillisecond);

// A box 1 inch square dragged across a page in small steps: each step
// invalidates where it was and where it is.
void BM_DragRequests(benchmark::State& state) {
  View view;
  for (auto _ : state) {
    for (int i = 0; i < kDragSteps; ++i) {
      const int32_t x = 72000 + (i % 400) * 750, y = 72000 + (i % 300) * 750;
      const GRect old_box{x - 750, y - 750, x + 72000 - 750, y + 72000 - 750};
      const GRect new_box{x, y, x + 72000, y + 72000};
      ViewInvalidatePageRect(view.doc, 0, &old_box, 0, 0);
      ViewInvalidatePageRect(view.doc, 0, &new_box, 0, 0);
    }
    view.window->UpdateNow();
  }
  state.SetItemsProcessed(state.iterations() * kDragSteps * 2);
}
BENCHMARK(BM_DragRequests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
