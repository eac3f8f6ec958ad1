// The text engine beside the toolkit's text stack: 100,000 single-character
// insertions at random places of a 300-page story beside the same insertions
// into a GtkTextBuffer; measuring 100,000 lines beside PangoLayout measuring
// the same texts at the same widths; drawing 10,000 lines into an image
// beside pango_cairo_show_layout.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/testing/drawing_host.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_line.h"

namespace {

// Times three text operations, each beside a library peer: insertion at random places, line
// measuring and line drawing. Story writes its paragraphs straight into text blocks. Lines puts
// such a story on the drawing host's fonts and copies its texts into strings, which the Pango
// benchmarks use instead of the story. Fixed random seeds give both sides equal text. Building is
// kept out of the timing, by PauseTiming where insertions change the text and each iteration needs
// a fresh one.
constexpr int kInsertions = 100000;
constexpr int kMeasured = 100000;
constexpr int kDrawn = 10000;
constexpr int kLineChars = 64;
// About 3,000 characters a page.
constexpr int kStoryParas = 300 * 3000 / kLineChars;
constexpr int32_t kWidth = 468000;  // 6.5 inches

// Adds words until 64 characters are reached, then cuts to exactly 64, so the last word may be
// broken off. Each call draws on from the caller's generator: two generators with the same seed
// give the same lines in the same order, which keeps Story and the GtkTextBuffer text alike.
std::string LineText(std::mt19937& rng) {
  static const char* kWords[] = {"the",  "quick", "brown", "fox",  "jumps",
                                 "over", "lazy",  "dogs",  "text", "engine"};
  std::string s;
  while (static_cast<int>(s.size()) < kLineChars) {
    s += kWords[rng() % 10];
    s += ' ';
  }
  s.resize(kLineChars);
  return s;
}

// A bare story of one-line paragraphs over as many blocks as it needs.
struct Story {
  // Needs at least one paragraph, because the caret is set on all[0]. A line holds no text of its
  // own: it points into its block, so the block must stay in place as long as the line does.
  explicit Story(int paras, uint8_t font = 1) {
    void* block = nullptr;
    _MemNew(&block, sizeof(DocRecord));
    std::memset(block, 0, sizeof(DocRecord));
    doc = static_cast<DocRecord*>(block);
    s.document = doc;
    s.columns = 1;
    s.width = kWidth;
    SListNew(&s.paras);
    s.para_list = &s.paras;
    const int32_t tables = kTextBlockMax;
    // Both tables get room for kTextBlockMax entries at once, so NewBlock can index them by block
    // number without growing them.
    _ArrayNew(reinterpret_cast<void**>(&s.block_start), sizeof(uint8_t*), tables, kBlockTableStep);
    _ArrayNew(reinterpret_cast<void**>(&s.block_end), sizeof(uint8_t*), tables, kBlockTableStep);
    s.block_capacity = static_cast<uint16_t>(tables);
    std::mt19937 rng(7);
    int32_t b = 0;
    NewBlock(0);
    for (int i = 0; i < paras; ++i) {
      const std::string text = LineText(rng);
      // Fills a block to nine tenths at most, which leaves room for later insertions. If the
      // capacity were 1,000 bytes, the limit would be 900: 14 lines make 896, and a fifteenth
      // would make 960, so it opens the next block.
      if (s.block_end[b] - s.block_start[b] + kLineChars > BlockCapacity(b) * 9 / 10) NewBlock(++b);
      Paragraph* p = TextParaNew();
      auto* line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
      TextRun* run = TextRunNew();
      run->font = font;
      // Taken before block_end moves on, so the line starts at the first free byte and the lines
      // of a block follow each other without gaps.
      line->start = s.block_end[b];
      line->length = kLineChars;
      line->height = 14;
      line->baseline = 11;
      std::memcpy(line->start, text.data(), kLineChars);
      s.block_end[b] += kLineChars;
      SListAddBefore(line, &p->lines.tail);
      SListAddBefore(run, &p->runs.tail);
      p->right_indent = 3600;
      p->left_indent = p->first_indent = 3600;
      SListAddBefore(p, &s.paras.tail);
      all.push_back(p);
    }
    s.caret = TextCaret{all[0], FirstLine(all[0]), FirstLine(all[0])->start, 0, 0, 0};
    s.font = nullptr;
  }
  void NewBlock(int32_t b) {
    // The slack lies beyond BlockCapacity, so the nine-tenths test in the constructor does not
    // count it as room.
    s.block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
    s.block_end[b] = s.block_start[b];
  }
  TextStory s{};
  DocRecord* doc = nullptr;
  std::vector<Paragraph*> all;
};

void BM_StoryInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Insertions lengthen the lines and use up the blocks' free room, so each iteration starts
    // from a new story, and the generator restarts to choose the same places again.
    Story story(kStoryParas);
    story.s.style1 = 0;
    std::mt19937 rng(1);
    state.ResumeTiming();
    for (int i = 0; i < kInsertions; ++i) {
      Paragraph* p = story.all[rng() % story.all.size()];
      TextLine* line = FirstLine(p);
      story.s.caret.para = p;
      story.s.caret.line = line;
      // The length is read afresh for each insertion, and the + 1 lets the place after the last
      // character be drawn too: a line of 64 characters gives offsets 0 to 64.
      story.s.caret.offset = static_cast<uint16_t>(rng() % (line->length + 1));
      // Paragraph, line and offset were just set by hand, so the caret must be refreshed before
      // the insertion uses it.
      TextCaretRefresh(&story.s);
      if (TextInsertCharAt('x', &story.s, nullptr) != 0) state.SkipWithError("insertion failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kInsertions);
}
BENCHMARK(BM_StoryInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GtkTextBufferInsert(benchmark::State& state) {
  std::mt19937 text_rng(7);
  std::string text;
  for (int i = 0; i < kStoryParas; ++i) text += LineText(text_rng) + "\n";
  for (auto _ : state) {
    state.PauseTiming();
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
    std::mt19937 rng(1);
    // GTK counts offsets in characters, not bytes. The text is plain ASCII, so its byte size
    // serves as the character count.
    int length = static_cast<int>(text.size());
    state.ResumeTiming();
    for (int i = 0; i < kInsertions; ++i) {
      GtkTextIter at;
      // An insertion invalidates iterators held on the buffer, so each one starts from an offset,
      // looked up within the timing.
      gtk_text_buffer_get_iter_at_offset(buffer, &at,
                                         static_cast<int>(rng() % static_cast<uint32_t>(length + 1)));
      gtk_text_buffer_insert(buffer, &at, "x", 1);
      ++length;
    }
    state.PauseTiming();
    g_object_unref(buffer);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInsertions);
}
BENCHMARK(BM_GtkTextBufferInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lines on the drawing host's fonts.
struct Lines {
  Lines() : host(100, 1200, 1200), story(kMeasured / 100, 0) {
    GFont* font = host.Font("DejaVu Sans", 12000);
    // The story was built with font number 0. The host's font gets its number only here, so the
    // runs are changed before any line is measured or drawn.
    for (Paragraph* p : story.all) FirstRun(p)->font = static_cast<uint8_t>(font->number);
    host.g.world = host.world;
    for (Paragraph* p : story.all)
      texts.emplace_back(reinterpret_cast<char*>(FirstLine(p)->start),
                         static_cast<size_t>(FirstLine(p)->length));
  }
  kro::testing::DrawingHost host;
  Story story;
  std::vector<std::string> texts;
};

void BM_LineMeasure(benchmark::State& state) {
  Lines lines;
  // As in a layout pass: the handle is the story's measuring handle, whose
  // font cache spares selecting the font of every run.
  lines.story.s.measure_handle = &lines.host.g;
  // Starts with an empty cache, so nothing held from before stands in for the first font
  // selection.
  lines.story.s.font_cache.valid = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kMeasured; ++i) {
      Paragraph* p = lines.story.all[static_cast<size_t>(i) % lines.story.all.size()];
      sum += TextLineMeasure(FirstLine(p), p, 0, 1, 0, 14, kMeasureWholeLine, 0, 0, &lines.story.s, nullptr,
                             &lines.host.g);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMeasured);
  lines.story.s.measure_handle = nullptr;
}
BENCHMARK(BM_LineMeasure)->Unit(benchmark::kMillisecond);

// The caller owns the layout and must unref it. The width is the story's less its two indents of
// 3,600: (468000 - 7200) / 1000 gives 460 in whole numbers, then scaled to Pango units.
PangoLayout* NewLayout(cairo_t* cr) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 12");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, (kWidth - 7200) / 1000 * PANGO_SCALE);
  return layout;
}

void BM_PangoMeasure(benchmark::State& state) {
  Lines lines;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 1200);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = NewLayout(cr);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kMeasured; ++i) {
      const std::string& t = lines.texts[static_cast<size_t>(i) % lines.texts.size()];
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
      int w = 0, h = 0;
      // Pango lays text out lazily. Setting the text drops the old layout, and asking for the size
      // is what makes it do the work.
      pango_layout_get_size(layout, &w, &h);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kMeasured);
}
BENCHMARK(BM_PangoMeasure)->Unit(benchmark::kMillisecond);

void BM_LineDraw(benchmark::State& state) {
  Lines lines;
  Object frame{};
  // One inch in from the left and top at 72,000 units an inch, 6.5 inches wide and 10 high.
  frame.bounds = GRect{72000, 72000, 72000 + kWidth, 72000 + 720000};
  for (auto _ : state) {
    for (int i = 0; i < kDrawn; ++i) {
      Paragraph* p = lines.story.all[static_cast<size_t>(i) % lines.story.all.size()];
      // The vertical position runs from 14 to 560 in steps of the line height and starts over
      // after 40 lines, which keeps the drawing inside the frame.
      TextDrawLine(FirstLine(p), p, 14 * (1 + i % 40), 0, 0, &lines.host.g, &lines.story.s, &frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDrawn);
}
BENCHMARK(BM_LineDraw)->Unit(benchmark::kMillisecond);

void BM_PangoDraw(benchmark::State& state) {
  Lines lines;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 1200);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = NewLayout(cr);
  for (auto _ : state) {
    for (int i = 0; i < kDrawn; ++i) {
      const std::string& t = lines.texts[static_cast<size_t>(i) % lines.texts.size()];
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
      // Starts at 96 pixels and steps by 19, near 14 points at 96 pixels an inch (18.67). The
      // fortieth line starts at 837, inside the 1,200-pixel image.
      cairo_move_to(cr, 96, 96 + 19 * (i % 40));
      pango_cairo_show_layout(cr, layout);
    }
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kDrawn);
}
BENCHMARK(BM_PangoDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
