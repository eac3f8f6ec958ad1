// The view's commands: a zoom change from 25 % to 200 % on a document whose
// font list holds 50 fonts (every width table is dropped and built again)
// with the window redrawn, beside PangoLayout laying out and drawing the
// same visible text at the new scale; and 1,000 steps of a ruler drag of the
// left indent (each step moves the marker through the text frame and draws
// the guide line).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/core_startup.h"
#include "core/gfont.h"
#include "core/gtext.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/image_window.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/commands/ruler_mouse.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_program.h"
#include "wordproc/text/text_story.h"

namespace {

using namespace scrivane;

// Times a zoom change and a ruler drag on a one-page document in an image window, and gives the
// zoom a Pango peer that lays out the same generated paragraphs. The two view benchmarks share a
// single Document, built on first use, whose record, page layout and window point to one another.
// Zoom and scroll therefore carry over from one benchmark to the next, and each sets the zoom it
// needs before timing. The Pango benchmark shares only the texts.
constexpr int kWidth = 1200;
constexpr int kHeight = 900;
constexpr int kFonts = 50;
constexpr int kParagraphs = 40;
constexpr int kDragSteps = 1000;
constexpr int32_t kMargin = 72000;

// The fixed seed makes each call return the same 40 paragraphs of 40 to 79 words, so the document
// and the Pango benchmark get equal text without sharing a copy.
std::vector<std::string> Texts() {
  static const char* const kWords[] = {"the",     "view", "zooms", "and",    "its",   "pages",  "show",
                                       "text",    "in",   "every", "window", "while", "rulers", "mark",
                                       "indents", "tabs", "stay",  "where",  "they",  "were"};
  std::mt19937 rng(52);
  std::vector<std::string> out;
  for (int p = 0; p < kParagraphs; ++p) {
    std::string t;
    const int words = 40 + static_cast<int>(rng() % 40);
    for (int i = 0; i < words; ++i) {
      if (i) t += ' ';
      t += kWords[rng() % 20];
    }
    out.push_back(t);
  }
  return out;
}

// The program's services, one document of one A4 page whose body holds the
// text (laid out), its font list with 50 more fonts, and a window on it with
// both rulers, painted as the view paints.
struct Document {
  // Declared first, so the services exist before the constructor body runs and are destroyed after
  // the other members.
  wordproc_bench::ProgramServices services_;
  Document() {
    // The former value is kept, and the destructor puts it back.
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    measure_dc = gdi::Dc::CreateImage(16, 16);
    scrivane::testing::NewDocRecord("Liberation Serif", &record);
    PageSetup s{};
    s.width = 595440;
    s.height = 843336;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = kMargin;
    s.header = s.footer = 36000;
    s.columns = 1;
    s.gap = 18000;
    s.across = s.down = s.flags = 1;
    DocWorldNew(&world, &s, record);
    record->world = world;
    // The page width is held both in the record and in its host part, and the two are set together
    // to stay equal.
    record->page_width = record->host.page_width = 595440;
    record->page_height = 843336;
    record->page_count = static_cast<uint16_t>(DocPageCount(world));
    // Must come before Fill, which hands g to the story as its measuring handle and lays the text
    // out with it.
    scrivane::testing::SetUpMeasuring(world, record, measure_dc.get(), &measure_layout, &g);
    for (int i = 0; i < kFonts; ++i) {
      GFontSpec font{};
      std::strcpy(font.face, i % 2 ? "Liberation Sans" : "Liberation Serif");
      // Sizes run from 8 to 57 points in thousandths, with the two faces taking turns, so no two
      // of the 50 fonts are alike.
      font.size = (8 + i) * 1000;
      font.scale = 100 << 16;
      fonts.push_back(DocFontCreate(&font, 0, record));
    }
    body = DocFindFrame(world, kRoleBody);
    Fill();
    DocRecordListsInit(record);
    window = gdi::ImageWindow::Create(kWidth, kHeight);
    // The callback captures this, so the Document must not be moved once the window exists. The
    // static in TheDocument keeps it in place.
    window->set_paint([this](gdi::Dc& dc, const gdi::Rect& update) {
      // The paint device is lent to the layout for this one paint only. It is cleared at the end,
      // so that no pointer to a device that may be gone stays behind.
      layout.paint_dc = &dc;
      ViewDrawRulers(record, &layout, update.left, update.top, update.right, update.bottom);
      ViewDrawPages(record, &layout, update.left, update.top, update.right, update.bottom, 0, 0, -1, -1);
      ViewDrawPending(record, &layout, 0);
      layout.offscreen_paint = 0;
      layout.paint_dc = nullptr;
    });
    // ViewUpdatePageSize, called at the end of ViewLayoutRulersFor, is given only the record, so
    // the layout must be attached to it before that call.
    record->host.layout = &layout;
    record->horizontal_ruler = record->vertical_ruler = 1;
    layout.view = window.get();
    layout.units_per_inch = kPageLayoutUnitsPerInch;
    layout.device_ppi_x = layout.device_ppi_y = 96;
    layout.client_width = kWidth;
    layout.client_height = kHeight;
    // The right and bottom edges are the last pixels inside the window, 1199 and 899, hence the -
    // 1.
    layout.visible_right = kWidth - 1;
    layout.visible_bottom = kHeight - 1;
    ViewLayoutRulersFor(100);
    record->ruler_drag = -1;
  }
  ~Document() {
    DocRecordListsFree(record);
    scrivane::testing::FreeDocRecord(record);
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
  }
  // Sets the layout for a zoom by hand, with the view scrolled back to the top left. The visible
  // area is the client area less the ruler strips. The page size comes last, once the new scale is
  // in place.
  void ViewLayoutRulersFor(int32_t zoom) {
    layout.ruler_width = kVerticalRulerWidth;
    layout.ruler_height = kHorizontalRulerHeight;
    layout.visible_left = layout.ruler_width;
    layout.visible_top = layout.ruler_height;
    layout.visible_width = kWidth - layout.ruler_width;
    layout.visible_height = kHeight - layout.ruler_height;
    layout.zoom = zoom;
    // Rounds to the nearest whole pixel count: 25 % gives 24 pixels an inch, 100 % gives 96 and
    // 200 % gives 192. A zoom of 0 would give 0 and make the next line divide by zero.
    layout.ppi_x = layout.ppi_y = (96 * zoom + 50) / 100;
    // At 96 pixels an inch a pixel covers 750 units, at 192 it covers 375.
    layout.units_per_pixel_x = layout.units_per_pixel_y = 72000 / layout.ppi_x;
    layout.scroll_x = layout.scroll_y = 0;
    layout.first_visible_row = 0;
    ViewUpdatePageSize(record);
  }
  // The body's story gets the paragraphs, laid out.
  void Fill() {
    TextStory* s = FrameStory(body);
    // Width, height and measuring handle have to be in the story before LayOutStory breaks the
    // paragraphs into lines.
    s->width = FrameSlot(body, kSlotWidth);
    s->height = FrameSlot(body, kSlotHeight);
    s->measure_handle = &g;
    scrivane::testing::StoryFillParagraphs(s, body, Texts());
    scrivane::testing::LayOutStory(s);
  }

  std::unique_ptr<gdi::Dc> measure_dc;
  PageLayout measure_layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* body = nullptr;
  std::vector<GFont*> fonts;
  std::unique_ptr<gdi::ImageWindow> window;
  PageLayout layout{};
  intptr_t previous_view = 0;
};

Document& TheDocument() {
  static Document document;
  return document;
}

void BM_ZoomTo200WithFiftyFonts(benchmark::State& state) {
  Document& d = TheDocument();
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed return to 25 %. Measuring a character in each font and painting the whole window
    // leaves the fonts in use at the small scale, so the timed part starts from the same state
    // each time.
    ViewRefresh(25, 0, d.record);
    for (GFont* f : d.fonts) GFontTextLength(f, "a", 1, 0);
    d.window->Invalidate(nullptr);
    d.window->UpdateNow();
    state.ResumeTiming();
    // The timed part covers the zoom change, one measurement in each of the 50 fonts and the
    // repaint.
    ViewRefresh(200, 0, d.record);
    // Every font's width table is built again at the new scale.
    for (GFont* f : d.fonts) GFontTextLength(f, "a", 1, 0);
    d.window->UpdateNow();
  }
  // Reads the zoom back from the layout, so the report shows the scale the view really ended at.
  state.counters["zoom"] = d.layout.zoom;
  benchmark::DoNotOptimize(d.window->image().Pixel(kWidth / 2, kHeight / 2));
}
BENCHMARK(BM_ZoomTo200WithFiftyFonts)->Unit(benchmark::kMillisecond);

// The same visible text at 200 %: the paragraphs the window shows, laid out
// by Pango at twice the size in the body's column and drawn; the 50 font
// descriptions loaded at the new size.
void BM_PangoLayoutAt200(benchmark::State& state) {
  const std::vector<std::string> texts = Texts();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Serif 24");
  pango_layout_set_font_description(layout, font);
  // The body column at 200 %: (page width - margins) at 192 pixels an inch.
  const int column = (595440 - 2 * kMargin) * 192 / 72000;
  pango_layout_set_width(layout, column * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int paragraphs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFonts; ++i) {
      PangoFontDescription* d =
          pango_font_description_from_string(i % 2 ? "Liberation Sans" : "Liberation Serif");
      // Twice the document's sizes, so 16 to 114 points, with the faces taking turns in the same
      // order.
      pango_font_description_set_size(d, (8 + i) * 2 * PANGO_SCALE);
      if (PangoFont* f = pango_font_map_load_font(map, context, d)) g_object_unref(f);
      pango_font_description_free(d);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // One inch at 192 pixels an inch, the top margin at 200 %.
    double y = 192;
    paragraphs = 0;
    for (const std::string& t : texts) {
      // Stops at the first paragraph that would start below the image. One that starts inside and
      // runs past the bottom is still laid out and drawn whole.
      if (y > kHeight) break;
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
      cairo_move_to(cr, 192 + 16, y);
      pango_cairo_show_layout(cr, layout);
      int w = 0, h = 0;
      pango_layout_get_pixel_size(layout, &w, &h);
      y += h;
      ++paragraphs;
    }
    cairo_surface_flush(surface);
  }
  state.counters["paragraphs"] = paragraphs;
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoLayoutAt200)->Unit(benchmark::kMillisecond);

// Press the left indent, move it back and forth by a pixel 1,000 times,
// release where it started.
void BM_RulerDrag1000Steps(benchmark::State& state) {
  Document& d = TheDocument();
  // The zoom benchmark leaves the shared document at 200 %, so the scale and scroll position are
  // set again here.
  d.ViewLayoutRulersFor(100);
  // The query goes to the body before the loop reads ruler_marks, and the frame and page are
  // recorded so that the ruler code knows whose marks it is moving.
  objects::SendObject(d.body, kMsgRulerQuery, nullptr, 0);
  d.record->ruler_frame = d.body;
  d.record->ruler_page = d.body->page;
  for (auto _ : state) {
    int32_t x = 0;
    // Asked again in each iteration, so the press lands on the marker wherever the last release
    // left it.
    RulerMarkerX(d.record, d.record->ruler_marks[3], &x);
    // Two pixels above the visible page area, which starts right below the horizontal ruler, so
    // the pointer is on the ruler.
    const int y = d.layout.visible_top - 2;
    ViewInputEvent e = ViewMakeEvent(kInputButton, kPhaseDown, 0, x + 1, y);
    RulerMouseEvent(&e, d.record);
    for (int i = 1; i <= kDragSteps; ++i) {
      // Odd steps go to x + 21 and even ones back to x + 1, so each move differs from the one
      // before and none can pass as standing still. Step 1,000 is even, so the drag ends where it
      // was pressed.
      e = ViewMakeEvent(kInputMove, kPhaseNone, 0, x + 1 + (i % 2) * 20, y);
      RulerMouseEvent(&e, d.record);
    }
    e = ViewMakeEvent(kInputButton, kPhaseUp, 0, x + 1, y);
    RulerMouseEvent(&e, d.record);
  }
  // Counts the moves only. The press and the release are timed with them but not counted as items.
  state.SetItemsProcessed(state.iterations() * kDragSteps);
}
BENCHMARK(BM_RulerDrag1000Steps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
