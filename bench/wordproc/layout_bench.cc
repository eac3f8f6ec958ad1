// The layout driver beside PangoLayout: laying out 300 pages of generated
// text (fixed seed, 12-point serif, two columns) in a document's main text
// beside Pango breaking the same paragraphs at the same width; a 100 KB word
// without spaces poured into a narrow column; keep-together over 300 pages;
// and one character typed at the start of a 300-page story (insertion and
// layout from the caret), with its median and 99th percentile.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/core_startup.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_draw.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_program.h"

namespace {

using namespace scrivane;

constexpr int kPages = 300;
constexpr int kPageChars = 3500;
constexpr int32_t kBodyMargin = 72000;
constexpr int32_t kGap = 18000;
constexpr int kTyped = 200;

std::string Paragraph(std::mt19937& rng) {
  static const char* const kWords[] = {"the",     "layout", "of",     "a",     "story",     "flows", "into",
                                       "columns", "and",    "frames", "while", "lines",     "break", "at",
                                       "spaces",  "words",  "stay",   "whole", "paragraph", "text"};
  std::string out;
  const int words = 30 + static_cast<int>(rng() % 90);
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[rng() % 20];
  }
  return out;
}

std::vector<std::string> Paragraphs(int pages) {
  std::mt19937 rng(300);
  std::vector<std::string> out;
  int bytes = 0;
  while (bytes < pages * kPageChars) {
    out.push_back(Paragraph(rng));
    bytes += static_cast<int>(out.back().size());
  }
  return out;
}

// The program's services as the word processor starts them, with one
// document whose world has the given columns in its body frames.
struct Program {
  wordproc_bench::ProgramServices services_;
  Program() {
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    dc = gdi::Dc::CreateImage(16, 16);
  }
  ~Program() {
    Close();
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
  }

  // A new document of one page; its body frames have `columns` columns.
  void Open(int32_t columns) {
    Close();
    scrivane::testing::NewDocRecord("Times New Roman", &record);
    PageSetup s{};
    s.width = 595440;
    s.height = 843336;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = kBodyMargin;
    s.header = s.footer = 36000;
    s.columns = columns;
    s.gap = kGap;
    s.across = s.down = s.flags = 1;
    DocWorldNew(&world, &s, record);
    record->world = world;
    g = GInfo{};
    scrivane::testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
  }
  void Close() {
    if (!record) return;
    scrivane::testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
  }

  // Fills the story of frame with one-line paragraphs, in the default font,
  // indents at the frame's margins.
  TextStory* Fill(Object* frame, const std::vector<std::string>& texts, bool one_line = true) {
    TextStory* s = FrameStory(frame);
    s->width = FrameSlot(frame, kSlotWidth);
    s->height = FrameSlot(frame, kSlotHeight);
    s->columns = static_cast<uint16_t>(std::max(1, FrameSlot(frame, kSlotColumns)));
    s->gap = FrameSlot(frame, kSlotGap);
    s->measure_handle = &g;
    scrivane::testing::StoryFillParagraphs(s, frame, texts);
    (void)one_line;
    return s;
  }

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  intptr_t previous_view = 0;
};

Program& TheProgram() {
  static Program program;
  return program;
}

// Every paragraph from its first line, as the whole-story pass does (the
// layout tests' own walk); then the chain is flowed and the pages counted.
void LayOutAll(TextStory* s) { scrivane::testing::LayOutStory(s); }

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = Paragraphs(kPages);
  return texts;
}

// A new two-column document whose body holds the generated text, laid out.
TextStory* LaidOutBody(Program& program, Object** body = nullptr) {
  program.Open(2);
  Object* frame = DocFindFrame(program.world, kRoleBody);
  if (body != nullptr) *body = frame;
  TextStory* s = program.Fill(frame, Texts());
  LayOutAll(s);
  return s;
}

void BM_Layout300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  int32_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    program.Open(2);
    Object* body = DocFindFrame(program.world, kRoleBody);
    TextStory* s = program.Fill(body, Texts());
    state.ResumeTiming();
    LayOutAll(s);
    pages = s->frames_needed;
  }
  state.counters["pages"] = pages;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Texts().size()));
}
BENCHMARK(BM_Layout300Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PangoBreak300Pages(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Times New Roman 12");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The column of the body frame: (width + gap - margins) / 2 - gap, less
  // the indents (the frame's margins).
  const int32_t column = (595440 + kGap - 2 * kBodyMargin) / 2 - kGap;
  pango_layout_set_width(layout, column / 1000 * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int64_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const std::string& t : Texts()) {
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
      lines += pango_layout_get_line_count(layout);
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Texts().size()));
}
BENCHMARK(BM_PangoBreak300Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LongWordNarrowColumn(benchmark::State& state) {
  Program& program = TheProgram();
  std::string word;
  for (int i = 0; i < 100000; ++i) word += static_cast<char>('a' + (i * 7) % 26);
  // One-line paragraphs of the block's size, joined into one word: the
  // layout sees one paragraph of many lines.
  for (auto _ : state) {
    state.PauseTiming();
    program.Open(1);
    Object* body = DocFindFrame(program.world, kRoleBody);
    FrameSlotSet(body, kSlotWidth, 2 * kBodyMargin + 72000);  // a one-inch column
    TextStory* s = program.Fill(body, {word.substr(0, 900)});
    // The rest of the word as further lines of the same paragraph.
    ::Paragraph* p = FirstPara(s);
    for (size_t at = 900; at < word.size(); at += 1700) {
      const std::string piece = word.substr(at, 1700);
      int32_t b = 0;
      while (s->block_start[b + 1]) ++b;
      if (s->block_end[b] - s->block_start[b] + static_cast<int32_t>(piece.size()) > BlockCapacity(b)) {
        ++b;
        if (b + 1 >= KROArrayCount(s->block_start)) {
          _ArrayResize(reinterpret_cast<void**>(&s->block_start), b + 40);
          _ArrayResize(reinterpret_cast<void**>(&s->block_end), b + 40);
          for (int32_t i = s->block_capacity; i < b + 40; ++i) s->block_start[i] = s->block_end[i] = nullptr;
          s->block_capacity = static_cast<uint16_t>(b + 40);
        }
        s->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
        s->block_end[b] = s->block_start[b];
      }
      auto* line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
      line->start = s->block_end[b];
      line->length = static_cast<int16_t>(piece.size());
      std::memcpy(line->start, piece.data(), piece.size());
      s->block_end[b] += piece.size();
      SListAddBefore(line, &p->lines.tail);
    }
    state.ResumeTiming();
    LayOutAll(s);
    state.counters["lines"] = static_cast<double>(SListLength(&p->lines));
  }
}
BENCHMARK(BM_LongWordNarrowColumn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeepTogether300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = LaidOutBody(program);
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) ParaOf(n)->keep_together = 1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(TextKeepTogether(0, s));
  }
}
BENCHMARK(BM_KeepTogether300Pages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypeAtStoryStart(benchmark::State& state) {
  Program& program = TheProgram();
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    Object* body = nullptr;
    TextStory* s = LaidOutBody(program, &body);
    s->caret_bottom = s->top_margin / 1000 + FirstLine(FirstPara(s))->height;
    s->caret_column = s->caret_frame = 0;
    s->current_frame = body;
    state.ResumeTiming();
    for (int i = 0; i < kTyped; ++i) {
      const auto start = std::chrono::steady_clock::now();
      TextInsertCharAt(static_cast<uint8_t>('a' + i % 26), s, body);
      ++s->caret.offset;
      TextCaretRefresh(s);
      s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};
      TextLayoutFromCaret(s, 1);
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(BM_TypeAtStoryStart)->Unit(benchmark::kMillisecond)->Iterations(2);

// 10,000 clicks on the first page of a 300-page story, at points of a fixed
// seed; beside Pango finding the index at points of the same paragraphs.
constexpr int kClicks = 10000;

void BM_HitTestClicks(benchmark::State& state) {
  Program& program = TheProgram();
  program.Open(2);
  Object* body = DocFindFrame(program.world, kRoleBody);
  TextStory* s = program.Fill(body, Texts());
  LayOutAll(s);
  const int32_t left = FrameSlot(body, kSlotFromLeft), top = FrameSlot(body, kSlotFromTop);
  const int32_t width = FrameSlot(body, kSlotWidth), height = FrameSlot(body, kSlotHeight);
  std::mt19937 rng(10);
  std::vector<GPoint> points;
  for (int i = 0; i < kClicks; ++i)
    points.push_back(
        GPoint{left + static_cast<int32_t>(rng() % width), top + static_cast<int32_t>(rng() % height)});
  for (auto _ : state) {
    for (const GPoint& pt : points) {
      ::Paragraph* p = nullptr;
      TextLine* l = nullptr;
      uint8_t* pointer = nullptr;
      int32_t x = 0, bottom = 0, column = 0, index = 0;
      uint16_t offset = 0;
      Object* frame = body;
      TextHitTest(&p, &l, &pointer, &x, &offset, &bottom, &column, &index, s, &frame, pt, body, &program.g,
                  1);
      benchmark::DoNotOptimize(offset);
    }
  }
  state.SetItemsProcessed(state.iterations() * kClicks);
}
BENCHMARK(BM_HitTestClicks)->Unit(benchmark::kMillisecond)->Iterations(1);

// Width of a body column in points.
constexpr double kColumnPoints = ((595440 + kGap - 2 * kBodyMargin) / 2 - kGap) / 1000.0;

// Pango layouts of the paragraphs of about one page (bytes of text at
// most), set in one column of the body in the face the document's font
// comes out as; the caller unrefs them.
std::vector<PangoLayout*> PangoPageLayouts(cairo_t* cr, int page_bytes = kPageChars) {
  PangoFontDescription* font = pango_font_description_from_string("Liberation Serif 12");
  const int32_t column = (595440 + kGap - 2 * kBodyMargin) / 2 - kGap;
  std::vector<PangoLayout*> layouts;
  int bytes = 0;
  for (const std::string& t : Texts()) {
    if (bytes > page_bytes) break;
    bytes += static_cast<int>(t.size());
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Points as the user space's units: the context's scale makes pixels.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, column / 1000 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
    layouts.push_back(layout);
  }
  pango_font_description_free(font);
  return layouts;
}

void BM_PangoXyToIndexClicks(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t* cr = cairo_create(surface);
  // The paragraphs of about one page.
  std::vector<PangoLayout*> layouts = PangoPageLayouts(cr);
  std::mt19937 rng(10);
  struct Click {
    PangoLayout* layout;
    int x, y;
  };
  std::vector<Click> clicks;
  for (int i = 0; i < kClicks; ++i) {
    PangoLayout* layout = layouts[rng() % layouts.size()];
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    clicks.push_back(
        Click{layout, static_cast<int>(rng() % std::max(w, 1)), static_cast<int>(rng() % std::max(h, 1))});
  }
  for (auto _ : state) {
    for (const Click& c : clicks) {
      int index = 0, trailing = 0;
      benchmark::DoNotOptimize(pango_layout_xy_to_index(c.layout, c.x, c.y, &index, &trailing));
    }
  }
  for (PangoLayout* layout : layouts) g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kClicks);
}
BENCHMARK(BM_PangoXyToIndexClicks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The caret placed at the end of a 300-page story (the walk from the
// story's start), with the line cache (1) and without it (0).
void BM_CaretAtStoryEnd(benchmark::State& state) {
  Program& program = TheProgram();
  program.Open(2);
  Object* body = DocFindFrame(program.world, kRoleBody);
  TextStory* s = program.Fill(body, Texts());
  LayOutAll(s);
  ::Paragraph* last = ParaOf(s->paras.tailpred);
  TextLine* line = LineOf(last->lines.tailpred);
  TextLineCacheUse(static_cast<int32_t>(state.range(0)));
  TextSetCaretAt(last, line, line->length, 0, s, body);
  for (auto _ : state) TextSetCaretAt(last, line, line->length, 0, s, body);
  TextLineCacheUse(1);
  state.counters["pages"] = s->frames_needed;
}
BENCHMARK(BM_CaretAtStoryEnd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole-story pass over 300 pages.
void BM_RelayoutAll300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  for (auto _ : state) {
    state.PauseTiming();
    program.Open(2);
    Object* body = DocFindFrame(program.world, kRoleBody);
    TextStory* s = program.Fill(body, Texts());
    state.ResumeTiming();
    TextRelayoutAll(s, 0);
    state.counters["pages"] = s->frames_needed;
  }
}
BENCHMARK(BM_RelayoutAll300Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

// Repainting the first page of a 300-page story at 100 % and 200 % (the
// frame draws its lines into an image) beside Pango drawing the same
// paragraphs with pango_cairo_show_layout.
void BM_RepaintPage(benchmark::State& state) {
  Program& program = TheProgram();
  program.Open(2);
  Object* body = DocFindFrame(program.world, kRoleBody);
  TextStory* s = program.Fill(body, Texts());
  LayOutAll(s);
  const int zoom = static_cast<int>(state.range(0));
  // The view's zoom: the layout's scale, and fonts made again at it.
  auto set_zoom = [&](int percent) {
    program.layout.zoom = percent;
    program.layout.ppi_x = program.layout.ppi_y = (96 * percent + 50) / 100;
    program.layout.units_per_pixel_x = program.layout.units_per_pixel_y = 72000 / program.layout.ppi_x;
    DocFontsRefresh(program.record);
    s->font_cache.valid = 0;
  };
  set_zoom(zoom);
  const int32_t pixel = program.layout.units_per_pixel_x;
  auto dc = gdi::Dc::CreateImage(595440 / pixel + 1, 843336 / pixel + 1);
  GInfo g = program.g;
  g.dc = dc.get();
  g.pixel_x = g.pixel_y = pixel;
  g.clip_right = 595440 / pixel;
  g.clip_bottom = 843336 / pixel;
  g.kind = 0;
  s->measure_handle = nullptr;
  KRODrawRecord record{&g, GRect{0, 0, 595440, 843336}, 0};
  for (auto _ : state) TextDrawFrame(s, body, &record, &record);
  if (const char* out = std::getenv("LAYOUT_BENCH_PNG"))
    dc->WritePng(std::string(out) + std::to_string(zoom) + ".png");
  s->measure_handle = &program.g;
  set_zoom(100);
}
BENCHMARK(BM_RepaintPage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PangoShowPage(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  const double scale = zoom / 100.0 * 96.0 / 72.0;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(595.44 * scale) + 1, static_cast<int>(843.336 * scale) + 1);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  // White paper, black text, as the frame draws.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // More paragraphs than the page holds: the two columns take what fits,
  // a paragraph going over a column's foot going on at the next one's head.
  std::vector<PangoLayout*> layouts = PangoPageLayouts(cr, 2 * kPageChars);
  const double top = kBodyMargin / 1000.0, bottom = 843.336 - kBodyMargin / 1000.0;
  for (auto _ : state) {
    double y = top;
    int column = 0;
    for (PangoLayout* layout : layouts) {
      int w = 0, h = 0;
      pango_layout_get_size(layout, &w, &h);
      const double height = static_cast<double>(h) / PANGO_SCALE;
      double shown = 0;  // of this paragraph, in earlier columns
      while (column < 2) {
        const double x = top + column * (kColumnPoints + kGap / 1000.0);
        const double room = bottom - y;
        const bool whole = height - shown <= room;
        cairo_save(cr);
        if (!whole || shown > 0) {
          cairo_rectangle(cr, x, y, kColumnPoints + 1, room);
          cairo_clip(cr);
        }
        cairo_move_to(cr, x, y - shown);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        if (whole) {
          y += height - shown;
          break;
        }
        shown += room;
        ++column;
        y = top;
      }
      if (column >= 2) break;
    }
    cairo_surface_flush(surface);
  }
  if (const char* out = std::getenv("LAYOUT_BENCH_PNG"))
    cairo_surface_write_to_png(surface, (std::string(out) + "pango" + std::to_string(zoom) + ".png").c_str());
  for (PangoLayout* layout : layouts) g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoShowPage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
