// Dragging a selection of 200 rectangles: 1,000 drag steps through the
// selection layer, each removing the 200 outlines drawn at the last step and
// drawing them at the new offset on the page view's window (inverting).
// Beside it: the page area the selection covers repainted straight with
// cairo at each step (the page's white, then the 200 rectangles stroked at
// the new offset) on an image surface of the window's size.
//
// The world is the mouse tests' fixture (the program's world, page view and
// the drawing tools' rectangles), set up outside a test.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/testing/mouse_fixture.h"

namespace {

constexpr int kObjects = 200;
constexpr int kSteps = 1000;

// A rectangle of the grid: 20 across, 10 down, 0.3 x 0.3 inch each.
GRect Cell(int i) {
  const int32_t x = 80000 + (i % 20) * 22000, y = 80000 + (i / 20) * 30000;
  return GRect{x, y, x + 20000, y + 20000};
}

class DragWorld : public scrivane::testing::MouseTest {
 public:
  void Open() {
    SetUp();
    for (int i = 0; i < kObjects; ++i) ObjectSelect(Rect(Cell(i)), kSelectOn, nullptr);
    PaintAll();
  }
  void Close() { TearDown(); }
  void TestBody() override {}
  // One drag of kSteps steps, ended with Escape (nothing moves). Shift
  // keeps the rest of the selection.
  void Drag() {
    const GRect first = Cell(0);
    Press(first.left + 5000, first.top + 5000, kModShift);
    if (world->selected_count != kObjects || world->mouse.mode != kMouseMove) std::abort();
    for (int step = 1; step <= kSteps; ++step) {
      const int32_t d = (step % 50) * units;
      Move(first.left + 5000 + d, first.top + 5000 + d / 2);
    }
    SelectionKeyInput(world, 27, 0, nullptr, 0);
    Release(first.left + 5000, first.top + 5000);
  }
  int32_t Units() const { return units; }
};

void BM_SelectionDragSteps(benchmark::State& state) {
  DragWorld w;
  w.Open();
  for (auto _ : state) w.Drag();
  state.counters["steps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSteps);
  w.Close();
}
BENCHMARK(BM_SelectionDragSteps)->Unit(benchmark::kMillisecond);

void BM_CairoRepaintSteps(benchmark::State& state) {
  // The window of the fixture: 1200 x 900 at 96 pixels per inch, 750 units
  // per pixel; the selection covers about 440 x 300 pixels.
  constexpr double kUnits = 750.0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 900);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1.0);
  for (auto _ : state) {
    for (int step = 1; step <= kSteps; ++step) {
      const double d = (step % 50);
      const double dx = d, dy = d / 2;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, 80000 / kUnits, 80000 / kUnits, 440000 / kUnits + 50, 300000 / kUnits + 25);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (int i = 0; i < kObjects; ++i) {
        const GRect r = Cell(i);
        cairo_rectangle(cr, r.left / kUnits + dx + 0.5, r.top / kUnits + dy + 0.5,
                        (r.right - r.left) / kUnits, (r.bottom - r.top) / kUnits);
      }
      cairo_stroke(cr);
      cairo_surface_flush(surface);
    }
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["steps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSteps);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoRepaintSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
