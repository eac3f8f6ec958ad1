// A page of 500 mixed shapes (boxes with borders, rounded boxes, circles,
// ellipses, polygons, regular polygons, curves, freehand lines and lines
// with dashes and arrowheads) drawn through the shapes' message functions
// into an image at 100 % and 200 % and into a PDF file at 600 dots per
// inch, beside the same outlines, fills and dashes drawn straight with
// cairo.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/gattr.h"
#include "core/gdraw.h"
#include "core/geometry.h"
#include "core/objects.h"
#include "platform/gdi/dc.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "wordproc/objects/attribute_types.h"

namespace {

using namespace drawing_tools;

constexpr int kShapes = 500;
constexpr int32_t kPageWidth = 595440, kPageHeight = 843336;

void SetSlot(Object* o, int32_t slot, int32_t value) {
  Attribute* a = plugins::SlotAttribute(o, slot);
  if (!a) return;
  if (a->def->datasize == 1) {
    a->value[0] = static_cast<unsigned char>(value);
  } else {
    std::memcpy(a->value, &value, 4);
  }
}

// The page: shapes made, placed and styled once.
struct Page {
  Page() {
    kro::CoreStartup();
    GroupTypesRegister();
    DrawingToolsRegister();
    std::mt19937 random(80);
    const uint32_t types[] = {kRectangle, kRoundRect, kCircle, kEllipse, kPolygon,
                              kRegularPolygon, kCurve, kFreehand, kLine};
    for (int i = 0; i < kShapes; ++i) {
      const uint32_t type = types[i % 9];
      Object* o = nullptr;
      if (ObjectNew(&o, type, 1) != 0) continue;
      const int32_t x = static_cast<int32_t>(random() % (kPageWidth - 80000)) + 10000;
      const int32_t y = static_cast<int32_t>(random() % (kPageHeight - 80000)) + 10000;
      const int32_t w = static_cast<int32_t>(random() % 60000) + 8000;
      const int32_t h = static_cast<int32_t>(random() % 60000) + 8000;
      GRect r{x, y, x + w, y + h};
      if (type == kPolygon || type == kFreehand) {
        plugins::SendObject(o, KROMsgInitSlot, nullptr, 0);
        for (int k = 0; k < 12; ++k) {
          GRect step{x, y, x + static_cast<int32_t>(random() % w), y + static_cast<int32_t>(random() % h)};
          plugins::SendObject(o, KROMsgChanging, &step, -1);
        }
      }
      plugins::SendObject(o, KROMsgSetPosition, &r, 2);
      if (type == kLine) {
        SetSlot(o, kLineStyleSlot, i % kLineStyles);
        SetSlot(o, kLineStartArrowSlot, i % kArrowheads);
        SetSlot(o, kLineEndArrowSlot, (i / 3) % kArrowheads);
      }
      if (type == kRectangle) {
        SetSlot(o, kBoxFillSlot, 0x00C0FF);
        int32_t style = i % 6;
        Attribute* border = plugins::SlotAttribute(o, kSlotBorderStyle);
        border->def->msgfunc(border, KROMsgAttribValue, &style, 0);
      } else if (IsClosed(type)) {
        SetSlot(o, type == kRoundRect ? kBoxFillSlot : kFillSlot, 0x40C040);
      }
      SetSlot(o, ThicknessSlotOf(type), (i % 4) * 1000 + 1);
      shapes.push_back(o);
    }
  }
  ~Page() {
    for (Object*& o : shapes) ObjectDelete(&o);
    DrawingToolsUnregister();
    GroupTypesUnregister();
    kro::CoreShutdown();
  }
  std::vector<Object*> shapes;
};

Page& ThePage() {
  static Page page;
  return page;
}

GInfo Handle(gdi::Dc* dc, int32_t upp) {
  GInfo g;
  std::memset(&g, 0, sizeof g);
  g.dc = dc;
  g.pixel_x = g.pixel_y = upp;
  g.clip_right = g.clip_bottom = INT32_MAX / 2;
  g.clip_left = g.clip_top = INT32_MIN / 2;
  g.reserved1 = 1;
  g.draw_mode = kGDrawModeCopy;
  g.dash = kGDashSolid;
  GSetPenThickness(&g, 1);
  return g;
}

void DrawShapes(GInfo* g) {
  KRODrawRecord record{g, {0, 0, kPageWidth, kPageHeight}, 0};
  for (Object* o : ThePage().shapes) ShapeMsgFunc(o, KROMsgDraw, &record, 2);
}

void BM_ShapesOnScreen(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  const int32_t upp = 72000 * 100 / (96 * zoom);
  auto dc = gdi::Dc::CreateImage(kPageWidth / upp + 1, kPageHeight / upp + 1);
  GInfo g = Handle(dc.get(), upp);
  for (auto _ : state) DrawShapes(&g);
  benchmark::DoNotOptimize(dc->Pixel(10, 10));
}
BENCHMARK(BM_ShapesOnScreen)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ShapesPrinted(benchmark::State& state) {
  const std::string path = "/tmp/drawing_tools_bench.pdf";
  for (auto _ : state) {
    auto dc = gdi::Dc::CreatePdf(path, kPageWidth / 120, kPageHeight / 120, 600);
    GInfo g = Handle(dc.get(), 120);
    DrawShapes(&g);
    dc->Finish();
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ShapesPrinted)->Unit(benchmark::kMillisecond);

// The peer: the shapes' outlines drawn straight with cairo, in device
// pixels, filled and stroked, dashed where the line is.
struct Outline {
  std::vector<GPoint> points;
  bool closed;
  int32_t fill, colour, thickness, style;
};

std::vector<Outline>& Outlines() {
  static std::vector<Outline> outlines = [] {
    std::vector<Outline> out;
    for (Object* o : ThePage().shapes)
      out.push_back({drawing_tools::Outline(o), IsClosed(TypeOf(o)), FillColour(o), StrokeColour(o), Thickness(o),
                     LineStyle(o)});
    return out;
  }();
  return outlines;
}

void Source(cairo_t* cr, int32_t colour) {
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

void CairoShapes(cairo_t* cr, double upp) {
  static const double kDashes[kLineStyles][4] = {{0}, {4, 2}, {7, 2}, {4, 2, 2, 2}, {7, 2, 2, 2}};
  static const int kCounts[kLineStyles] = {0, 2, 2, 4, 4};
  for (const Outline& s : Outlines()) {
    if (s.points.size() < 2) continue;
    cairo_new_path(cr);
    cairo_move_to(cr, s.points[0].x / upp, s.points[0].y / upp);
    for (size_t i = 1; i < s.points.size(); ++i) cairo_line_to(cr, s.points[i].x / upp, s.points[i].y / upp);
    if (s.closed) cairo_close_path(cr);
    if (s.closed && s.fill != kGColourNone) {
      Source(cr, s.fill);
      cairo_fill_preserve(cr);
    }
    if (s.thickness > 0 && s.colour != kGColourNone) {
      const double width = std::max(1.0, s.thickness / upp);
      double dashes[4];
      for (int k = 0; k < kCounts[s.style]; ++k) dashes[k] = kDashes[s.style][k] * width;
      cairo_set_dash(cr, dashes, kCounts[s.style], 0);
      cairo_set_line_width(cr, width);
      Source(cr, s.colour);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
  }
}

void BM_CairoOnScreen(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  const double upp = 72000.0 * 100 / (96 * zoom);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kPageWidth / upp) + 1,
                                                        static_cast<int>(kPageHeight / upp) + 1);
  cairo_t* cr = cairo_create(surface);
  Outlines();
  for (auto _ : state) CairoShapes(cr, upp);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoOnScreen)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_CairoPrinted(benchmark::State& state) {
  const std::string path = "/tmp/drawing_tools_bench_cairo.pdf";
  Outlines();
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageWidth / 1000.0, kPageHeight / 1000.0);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 72.0 / 600, 72.0 / 600);
    CairoShapes(cr, 120);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_CairoPrinted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
