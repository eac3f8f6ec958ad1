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

// ThePage() makes the shapes once, on first use, and both sides work from them. One side sends
// each shape a draw message with a GInfo from Handle; the other replays copies of the shapes'
// outlines and styles, gathered once by Outlines(), through CairoShapes. Coordinates stay in page
// units, 72000 to the inch, and are divided by upp, the units per device pixel, which is what sets
// screen zoom and print apart. Types must be registered before shapes are made and outlive them,
// an order that Page keeps.
constexpr int kShapes = 500;
constexpr int32_t kPageWidth = 595440, kPageHeight = 843336;

// Writes straight into the attribute's storage, sending no message. A one-byte attribute keeps the
// low eight bits; any other must have room for four bytes. A shape without the slot is left as it
// is.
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
    const uint32_t types[] = {kRectangle,      kRoundRect, kCircle,   kEllipse, kPolygon,
                              kRegularPolygon, kCurve,     kFreehand, kLine};
    for (int i = 0; i < kShapes; ++i) {
      const uint32_t type = types[i % 9];
      Object* o = nullptr;
      // A type that cannot be made is skipped, so the list may be shorter than kShapes.
      if (ObjectNew(&o, type, 1) != 0) continue;
      // Keeps boxes on the page: x is at most 525439 and w at most 67999, which ends at 593438,
      // inside 595440. The height works out the same way.
      const int32_t x = static_cast<int32_t>(random() % (kPageWidth - 80000)) + 10000;
      const int32_t y = static_cast<int32_t>(random() % (kPageHeight - 80000)) + 10000;
      const int32_t w = static_cast<int32_t>(random() % 60000) + 8000;
      const int32_t h = static_cast<int32_t>(random() % 60000) + 8000;
      GRect r{x, y, x + w, y + h};
      // These two types are given their points by messages: after the slots are set up, twelve
      // change messages each bring a rectangle from the start point to a random point in the box.
      // The position is set after that.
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
        // The border style goes through the attribute's own message function instead of being
        // stored by SetSlot.
        int32_t style = i % 6;
        Attribute* border = plugins::SlotAttribute(o, kSlotBorderStyle);
        border->def->msgfunc(border, KROMsgAttribValue, &style, 0);
      } else if (IsClosed(type)) {
        SetSlot(o, type == kRoundRect ? kBoxFillSlot : kFillSlot, 0x40C040);
      }
      // Thicknesses are 1, 1001, 2001 or 3001 units. The first is far below one pixel at the
      // scales used here and so ends up as a hairline on the cairo side.
      SetSlot(o, ThicknessSlotOf(type), (i % 4) * 1000 + 1);
      shapes.push_back(o);
    }
  }
  ~Page() {
    // Shapes go first, then the registrations are undone in the reverse of the order in which the
    // constructor made them.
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

// Makes a drawing handle for a device context it does not own, so the context must outlive it.
GInfo Handle(gdi::Dc* dc, int32_t upp) {
  GInfo g;
  std::memset(&g, 0, sizeof g);
  g.dc = dc;
  g.pixel_x = g.pixel_y = upp;
  // Half the integer range is as good as no clipping, yet right minus left is 1073741823 +
  // 1073741824 = 2147483647, which still fits in 32 bits.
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
  // Gives 750 units per pixel at 100 % and 375 at 200 %. The extra pixel in the image size makes
  // up for the part the division drops: 595440 / 750 is 793, so the image is 794 wide.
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
    // At 600 dots per inch a dot is 72000 / 600 = 120 units, so the page is 4962 by 7027 dots.
    // Creating and finishing the file are part of the measured work.
    auto dc = gdi::Dc::CreatePdf(path, kPageWidth / 120, kPageHeight / 120, 600);
    GInfo g = Handle(dc.get(), 120);
    DrawShapes(&g);
    dc->Finish();
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ShapesPrinted)->Unit(benchmark::kMillisecond);

// The peer: the shapes' outlines drawn straight with cairo, in device
// pixels, filled and stroked, dashed where the line is; the rectangles with
// their border styles (double lines, dashes, shadow) and the lines with
// their arrowheads, of the same sizes as the shapes draw them.
struct Outline {
  // In page units. For border styles 1 and 5, CairoShapes takes points 0 and 2 as the top left and
  // bottom right corners, so their order matters.
  std::vector<GPoint> points;
  bool closed;
  int32_t fill, colour, thickness, style;
  int32_t border = -1;         // a rectangle's border style
  int32_t arrows[2] = {0, 0};  // a line's arrowheads at its start and end
};

std::vector<Outline>& Outlines() {
  static std::vector<Outline> outlines = [] {
    std::vector<Outline> out;
    for (Object* o : ThePage().shapes) {
      // The values follow the order of the fields. The function is qualified because this file's
      // struct has the same name.
      Outline s{drawing_tools::Outline(o), IsClosed(TypeOf(o)), FillColour(o),
                StrokeColour(o),           Thickness(o),        LineStyle(o)};
      // Repeats the i % 6 of the Page constructor. The two agree as long as the outlines are
      // gathered in the order of the shapes and no shape was skipped there.
      if (TypeOf(o) == kRectangle) s.border = static_cast<int32_t>(out.size() % 6);
      if (TypeOf(o) == kLine) {
        s.arrows[0] = Arrowhead(o, kLineStartArrowSlot);
        s.arrows[1] = Arrowhead(o, kLineEndArrowSlot);
      }
      out.push_back(std::move(s));
    }
    return out;
  }();
  return outlines;
}

// Red is in the low byte: 0x00C0FF is red 255, green 192, blue 0.
void Source(cairo_t* cr, int32_t colour) {
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       ((colour >> 16) & 0xFF) / 255.0);
}

constexpr double kPi = 3.14159265358979323846;

// An arrowhead at `tip` of a line coming from `from`, in page units.
void CairoArrowhead(cairo_t* cr, double upp, GPoint tip, GPoint from, int32_t code, int32_t thickness) {
  const double len = std::hypot(double(tip.x) - from.x, double(tip.y) - from.y);
  // A unit vector from the tip back along the line. A line of no length is treated as coming from
  // the left.
  const double ux = len > 0 ? (double(from.x) - tip.x) / len : -1,
               uy = len > 0 ? (double(from.y) - tip.y) / len : 0;
  // Heads are three times the line's thickness but at least 4500 units: 1001 gives 4500 and 2001
  // gives 6003. CairoShapes repeats this formula when it shortens lines, so the two must change
  // together.
  const double s = std::max(thickness * 3, 4500);
  // Places a point in the line's own frame, `along` running from the tip into the line and
  // `across` at right angles to it, so the cases below need not know the line's direction.
  const auto at = [&](double along, double across, bool move) {
    const double x = (tip.x + ux * along - uy * across) / upp, y = (tip.y + uy * along + ux * across) / upp;
    move ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  };
  const auto disc = [&](double diameter) {
    // Starts a new sub-path so that no line is drawn from the current point to the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, tip.x / upp, tip.y / upp, diameter / 2 / upp, 0, 2 * kPi);
  };
  cairo_new_path(cr);
  // The line was stroked just before, and its dashes and width would carry over. The colour is
  // meant to carry over and is not set here.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, std::max(1.0, std::max(thickness, 1) / upp));
  switch (code) {
    case 1:
      if (thickness <= 1) return;
      disc(thickness);
      cairo_fill(cr);
      return;
    case 2:
      at(-s / 2, -s / 2, true), at(s / 2, -s / 2, false), at(s / 2, s / 2, false), at(-s / 2, s / 2, false);
      cairo_fill(cr);
      return;
    case 3:
      disc(s);
      cairo_fill(cr);
      return;
    // Filled triangles with their point at the tip: code 5 is twice as long, and code 8 adds a bar
    // across the tip.
    case 4:
    case 5:
    case 8: {
      const double length = code == 5 ? 2 * s : s;
      at(0, 0, true), at(length, s / 2, false), at(length, -s / 2, false);
      cairo_fill(cr);
      if (code == 8) {
        at(0, s, true), at(0, -s, false);
        cairo_stroke(cr);
      }
      return;
    }
    case 6: {
      // An open head with arms of 1.5 * s at 30 degrees to the line: for s = 4500 each arm is 6750
      // long, reaching about 5846 along and 3375 across.
      const double c = std::cos(kPi / 6) * s * 1.5, d = std::sin(kPi / 6) * s * 1.5;
      at(c, d, true), at(0, 0, false), at(c, -d, false);
      cairo_stroke(cr);
      return;
    }
    case 7:
      // Three chevrons half a size apart, gathered into one path and stroked together.
      for (int i = 0; i < 3; ++i) {
        const double base = i * s / 2;
        at(base - s / 2, s / 2, true), at(base, 0, false), at(base - s / 2, -s / 2, false);
      }
      cairo_stroke(cr);
      return;
    case 9:
      for (int i = 0; i < 8; ++i) {
        // Eight spokes, long and short in turn, starting at 22.5 degrees. The angles are those of
        // the page and do not turn with the line.
        const double a = kPi / 4 * i + kPi / 8, r = (i % 2 ? 0.6 : 1.0) * s;
        cairo_move_to(cr, tip.x / upp, tip.y / upp);
        cairo_line_to(cr, (tip.x + r * std::cos(a)) / upp, (tip.y + r * std::sin(a)) / upp);
      }
      cairo_stroke(cr);
      return;
    default:
      return;
  }
}

void CairoBox(cairo_t* cr, double upp, double left, double top, double right, double bottom) {
  cairo_rectangle(cr, left / upp, top / upp, (right - left) / upp, (bottom - top) / upp);
}

void CairoShapes(cairo_t* cr, double upp) {
  // Dash and gap lengths are multiples of the line width: style 1 at 4 pixels gives 16 on and 8
  // off. A count of 0 means a solid line.
  static const double kDashes[kLineStyles][4] = {{0}, {4, 2}, {7, 2}, {4, 2, 2, 2}, {7, 2, 2, 2}};
  static const int kCounts[kLineStyles] = {0, 2, 2, 4, 4};
  for (const Outline& s : Outlines()) {
    if (s.points.size() < 2) continue;
    GPoint first = s.points.front(), last = s.points.back();
    if (s.arrows[0] || s.arrows[1]) {
      // The line gives way to arrows that end in a point.
      const auto back = [&](int32_t code) {
        const double size = std::max(s.thickness * 3, 4500);
        // Only the triangles need room, each exactly its own length, so that a thick line does not
        // show beside the point.
        return code == 4 || code == 8 ? size : code == 5 ? 2 * size : 0.0;
      };
      const double len = std::hypot(double(last.x) - first.x, double(last.y) - first.y);
      const double a = back(s.arrows[0]), b = back(s.arrows[1]);
      // A line too short for both heads keeps its full length: two heads of 4500 leave a line of
      // 8000 untouched.
      if (len > 0 && a + b < len) {
        const double ux = (double(last.x) - first.x) / len, uy = (double(last.y) - first.y) / len;
        first = {static_cast<int32_t>(s.points.front().x + ux * a),
                 static_cast<int32_t>(s.points.front().y + uy * a)};
        last = {static_cast<int32_t>(s.points.back().x - ux * b),
                static_cast<int32_t>(s.points.back().y - uy * b)};
      }
    }
    cairo_new_path(cr);
    cairo_move_to(cr, first.x / upp, first.y / upp);
    for (size_t i = 1; i + 1 < s.points.size(); ++i)
      cairo_line_to(cr, s.points[i].x / upp, s.points[i].y / upp);
    cairo_line_to(cr, last.x / upp, last.y / upp);
    if (s.closed) cairo_close_path(cr);
    if (s.closed && s.fill != kGColourNone) {
      Source(cr, s.fill);
      // Keeps the path, as the stroke below uses it again.
      cairo_fill_preserve(cr);
    }
    if (s.thickness > 0 && s.colour != kGColourNone) {
      const double width = std::max(1.0, s.thickness / upp);
      // Borders 2 to 4 are drawn as dash styles 1 to 3; otherwise the shape's own line style
      // applies.
      const int style = s.border >= 2 && s.border <= 4 ? s.border - 1 : s.style;
      double dashes[4];
      for (int k = 0; k < kCounts[style]; ++k) dashes[k] = kDashes[style][k] * width;
      cairo_set_dash(cr, dashes, kCounts[style], 0);
      cairo_set_line_width(cr, width);
      Source(cr, s.colour);
      if (s.border == 1) {
        // Two lines of a third of the width, a third outside and inside.
        const double third = std::max(s.thickness / 3, 1);
        const GPoint lt = s.points[0], rb = s.points[2];
        cairo_new_path(cr);
        CairoBox(cr, upp, lt.x - third, lt.y - third, rb.x + third, rb.y + third);
        CairoBox(cr, upp, lt.x + third, lt.y + third, rb.x - third, rb.y - third);
        cairo_set_line_width(cr, std::max(1.0, third / upp));
      } else if (s.border == 5) {
        // The shadow is two bars, right and below, set off by three thicknesses but at least 4000
        // units. Filling uses up the path, so the box is added again for the stroke.
        const double d = std::max(s.thickness * 3, 4000), half = s.thickness / 2;
        const GPoint lt = s.points[0], rb = s.points[2];
        cairo_new_path(cr);
        CairoBox(cr, upp, rb.x + half, lt.y + d, rb.x + half + d, rb.y + half + d);
        CairoBox(cr, upp, lt.x + d, rb.y + half, rb.x + half + d, rb.y + half + d);
        cairo_fill(cr);
        CairoBox(cr, upp, lt.x, lt.y, rb.x, rb.y);
      }
      cairo_stroke(cr);
      // Heads sit on the untrimmed ends, and each takes the opposite end for its direction.
      if (s.arrows[0]) CairoArrowhead(cr, upp, s.points.front(), s.points.back(), s.arrows[0], s.thickness);
      if (s.arrows[1]) CairoArrowhead(cr, upp, s.points.back(), s.points.front(), s.arrows[1], s.thickness);
    }
    // Drops a path that was kept after filling when no stroke followed.
    cairo_new_path(cr);
  }
}

void BM_CairoOnScreen(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  const double upp = 72000.0 * 100 / (96 * zoom);
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(kPageWidth / upp) + 1, static_cast<int>(kPageHeight / upp) + 1);
  cairo_t* cr = cairo_create(surface);
  // Called before the loop so that making the shapes and copying their outlines is not timed.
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
    cairo_surface_t* surface =
        cairo_pdf_surface_create(path.c_str(), kPageWidth / 1000.0, kPageHeight / 1000.0);
    cairo_t* cr = cairo_create(surface);
    // Lets CairoShapes work in dots of 1/600 inch: 595440 / 120 = 4962 dots, times 72 / 600, is
    // the page width of 595.44 points. Its least line width of 1 is then one printer dot.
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
