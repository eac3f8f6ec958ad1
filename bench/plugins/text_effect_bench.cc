// A 40-character circle text effect with 5 shadows drawn at 200 % through
// its message function, in the fonts of a drawing host, beside pango and
// cairo placing the same characters along the same circle, each turned to
// its tangent, for the text and each shadow.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/core_startup.h"
#include "core/gdraw.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/testing/drawing_host.h"
#include "platform/gdi/dc.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "platform/plugins/drawing_tools/text_effect.h"
#include "wordproc/objects/attribute_types.h"

namespace {

using namespace drawing_tools;

constexpr char kText[] = "Forty characters round a circle of text!";
// The peer below sizes its width table and both of its loops with a literal 40, and both
// benchmarks count 40 items for each layer, so a text of another length has to stop the build
// here.
static_assert(sizeof kText - 1 == 40);
constexpr int kShadows = 5;
constexpr int32_t kSize = 24000;  // 24 points
constexpr int32_t kBox = 288000;  // a four-inch circle
constexpr int kZoom = 200;
// At 200 % an inch is 192 pixels, so the four-inch box takes 768, and 200 more leave room for its
// offset and the shadows. The box ends at 338000 units, about 901 pixels, and the farthest shadow
// adds 20, inside the 968.
constexpr int kPixels = 4 * 192 + 200;
constexpr double kPi = 3.14159265358979323846;

// Writes a number into an attribute in the width its definition gives: one byte keeps only the low
// eight bits, anything else is written as four bytes. A slot the object lacks is passed over
// silently.
void SetSlot(Object* o, int32_t slot, int32_t value) {
  Attribute* a = plugins::SlotAttribute(o, slot);
  if (!a) return;
  if (a->def->datasize == 1) {
    a->value[0] = static_cast<unsigned char>(value);
  } else {
    std::memcpy(a->value, &value, 4);
  }
}

// The slot's value bytes hold a pointer to the text, not the text itself. The slot must exist and
// hold either null or a block that _MemFree accepts, because the old block is released before a
// fresh copy, terminator included, takes its place.
void SetText(Object* o, int32_t slot, const char* text) {
  Attribute* a = plugins::SlotAttribute(o, slot);
  char* old = nullptr;
  std::memcpy(&old, a->value, sizeof old);
  void* block = old;
  if (block) _MemFree(&block);
  block = nullptr;
  _MemAlloc(&block, static_cast<uint32_t>(std::strlen(text) + 1));
  std::memcpy(block, text, std::strlen(text) + 1);
  std::memcpy(a->value, &block, sizeof block);
}

// Holds the started core, the registered types and the one object for as long as the benchmark
// needs them. The types are registered before the object is created, and the destructor undoes the
// steps in reverse, so the object goes while its type is still registered.
struct Effect {
  Effect() : host(kZoom, kPixels, kPixels) {
    kro::CoreStartup();
    GroupTypesRegister();
    DrawingToolsRegister();
    ObjectNew(&object, kTextEffect, 1);
    GRect r{50000, 50000, 50000 + kBox, 50000 + kBox};
    plugins::SendObject(object, KROMsgSetPosition, &r, 0);
    SetText(object, kEffectContentsSlot, kText);
    SetText(object, kEffectTypefaceSlot, "Liberation Sans");
    SetSlot(object, kEffectTypeSlot, kEffectCircle);
    SetSlot(object, kEffectSizeSlot, kSize);
    SetSlot(object, kEffectBoldSlot, 1);
    SetSlot(object, kEffectShadowsSlot, kShadows);
    SetSlot(object, kEffectShadowAcrossSlot, 1500);
    SetSlot(object, kEffectShadowDownSlot, 1500);
    host.g.world = host.world;
  }
  ~Effect() {
    ObjectDelete(&object);
    DrawingToolsUnregister();
    GroupTypesUnregister();
    kro::CoreShutdown();
  }
  kro::testing::DrawingHost host;
  Object* object = nullptr;
};

// Built on the first call and kept until the program exits, so repeated runs of the benchmark
// don't pay for startup again.
Effect& TheEffect() {
  static Effect effect;
  return effect;
}

void BM_TextEffectCircle(benchmark::State& state) {
  Effect& e = TheEffect();
  // The rectangle is 400000 units a side, about 1067 pixels at this zoom, so it covers the whole
  // 968-pixel image.
  KRODrawRecord record{&e.host.g, {0, 0, 400000, 400000}, 0};
  for (auto _ : state) {
    const GRect page{0, 0, 400000, 400000};
    // Clearing to white is part of the timed work here, as cairo_paint is in the peer.
    GFillRect(&e.host.g, &page, 0xFFFFFF);
    TextEffectMsgFunc(e.object, KROMsgDraw, &record, 2);
  }
  benchmark::DoNotOptimize(e.host.image->Pixel(10, 10));
  state.SetItemsProcessed(state.iterations() * 40 * (kShadows + 1));
}
BENCHMARK(BM_TextEffectCircle)->Unit(benchmark::kMillisecond);

// The peer: one pango layout per character, shown turned at its place on
// the circle, for the text and each shadow, on a cairo image of the same size.
void BM_PangoCairoCircle(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPixels, kPixels);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Liberation Sans");
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  const double ppu = 192.0 / 72000;  // pixels per unit at 200 %
  // The absolute size is in device units times PANGO_SCALE: 24000 units are 64 pixels, so no font
  // resolution enters the result.
  pango_font_description_set_absolute_size(font, kSize * ppu * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  const double cx = (50000 + kBox / 2.0) * ppu, cy = cx, r = kBox / 2.0 * ppu;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Counts down so that the farthest shadow is painted first and the black text, layer 0 with no
    // offset, ends on top.
    for (int layer = kShadows; layer >= 0; --layer) {
      const double step = layer * 1500 * ppu;
      const double grey = layer ? 0.5 : 0;
      cairo_set_source_rgb(cr, grey, grey, grey);
      // The advances, then the characters centred on the top of the circle.
      double widths[40], total = 0;
      for (int i = 0; i < 40; ++i) {
        pango_layout_set_text(layout, &kText[i], 1);
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        widths[i] = double(w) / PANGO_SCALE;
        total += widths[i];
      }
      // Half of the arc the text leaves free. With r at 384 pixels the circumference is about
      // 2413, so a text 1600 wide would start about 406 along from the bottom and have its middle
      // at the top.
      double along = (2 * kPi * r - total) / 2;
      for (int i = 0; i < 40; ++i) {
        // Arc length divided by the radius gives radians, taken at the middle of the character so
        // that it is the middle that touches the tangent.
        const double a = kPi / 2 + (along + widths[i] / 2) / r;  // from the bottom, clockwise
        along += widths[i];
        const double x = cx + r * std::cos(a) + step, y = cy + r * std::sin(a) + step;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // At the top of the circle a is 3π/2, so the turn is a full 2π and the character stands
        // upright.
        cairo_rotate(cr, a + kPi / 2);
        pango_layout_set_text(layout, &kText[i], 1);
        // Pango draws from the layout's top left corner, so the start moves back half a width and
        // up 38.4 pixels to set the character about its point on the circle.
        cairo_move_to(cr, -widths[i] / 2, -kSize * ppu * 0.6);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
      }
    }
  }
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
  state.SetItemsProcessed(state.iterations() * 40 * (kShadows + 1));
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoCairoCircle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
