// Scraps, the clipboard and selection painting beside a GtkTextBuffer holding
// the same text: pasting 1 MB of plain text at the caret; copying a 100-page
// selection to the clipboard and deleting it; and 1,000 steps of a drag
// selection over a laid-out story, painting only what changed at each step,
// beside the same drag repainting the whole selection at each step (and a
// GtkTextBuffer moving its selection bound the same 1,000 times). Under a
// display (xvfb-run) the GTK copy goes through its clipboard as ours does,
// and a GtkTextView lays out the pasted text as the story does; without one
// the copy only reads the text out and the view's paste is skipped.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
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
#include "platform/ui/wx_start.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_document.h"

namespace {

using namespace scrivane;

constexpr int kPageChars = 3500;
constexpr int kPastedBytes = 1 << 20;
constexpr int kCopiedPages = 100;
constexpr int kDragPages = 8;
constexpr int kDragSteps = 1000;
// A frame as tall as the layout allows (points), to hold the drag's story.
constexpr int32_t kTallFrame = 30000 * 1000;

// Paragraphs of generated words (fixed seed) adding up to bytes.
std::vector<std::string> Paragraphs(int bytes) {
  std::mt19937 rng(47);
  std::vector<std::string> out;
  int total = 0;
  while (total < bytes) {
    out.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(out.back().size());
  }
  return out;
}

using Program = wordproc_bench::DocumentProgram;
using wordproc_bench::g_paint;

Program& TheProgram() {
  static Program program;
  return program;
}

// The pasted text: paragraphs joined by the plain strings' paragraph mark.
const std::string& PastedPlain() {
  static const std::string text = [] {
    std::string out;
    for (const std::string& p : Paragraphs(kPastedBytes)) {
      if (!out.empty()) out += static_cast<char>(kPlainParaMark);
      out += p;
    }
    out.resize(kPastedBytes);
    return out;
  }();
  return text;
}

std::string AsLines(std::string text) {
  std::replace(text.begin(), text.end(), static_cast<char>(kPlainParaMark), '\n');
  return text;
}

void BM_PastePlain1MB(benchmark::State& state) {
  Program& program = TheProgram();
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open({""}, 360000);
    state.ResumeTiming();
    if (TextInsertPlain(PastedPlain().c_str(), s, program.frame, 0) != 0) state.SkipWithError("paste failed");
  }
  state.SetBytesProcessed(state.iterations() * kPastedBytes);
}
BENCHMARK(BM_PastePlain1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GtkTextBufferPaste1MB(benchmark::State& state) {
  const std::string text = AsLines(PastedPlain());
  for (auto _ : state) {
    state.PauseTiming();
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    state.ResumeTiming();
    gtk_text_buffer_insert_at_cursor(buffer, text.data(), static_cast<int>(text.size()));
    state.PauseTiming();
    g_object_unref(buffer);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kPastedBytes);
}
BENCHMARK(BM_GtkTextBufferPaste1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same paste into a GtkTextBuffer shown in a scrolled GtkTextView as
// wide as the frame's text, timed until the view has laid out every line (its idle
// validation run out), as the story's paste lays out its lines. Needs a
// display.
void BM_GtkTextViewPaste1MB(benchmark::State& state) {
  if (!gdk_display_get_default()) {
    state.SkipWithError("no display");
    return;
  }
  const std::string text = AsLines(PastedPlain());
  for (auto _ : state) {
    state.PauseTiming();
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, 444 * 96 / 72, 360 * 96 / 72);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    state.ResumeTiming();
    gtk_text_buffer_insert_at_cursor(buffer, text.data(), static_cast<int>(text.size()));
    while (gtk_events_pending()) gtk_main_iteration();
    state.PauseTiming();
    gtk_widget_destroy(window);
    while (gtk_events_pending()) gtk_main_iteration();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kPastedBytes);
}
BENCHMARK(BM_GtkTextViewPaste1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::vector<std::string>& CopiedTexts() {
  static const std::vector<std::string> texts = Paragraphs(kCopiedPages * kPageChars);
  return texts;
}

void BM_CopyDelete100Pages(benchmark::State& state) {
  Program& program = TheProgram();
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open(CopiedTexts(), 360000);
    TextSelectAll(s, program.frame, 0);
    state.ResumeTiming();
    TextCopyCommand(0, s, program.frame);
    if (TextDeleteRange(s, program.frame) != 0) state.SkipWithError("delete failed");
  }
  state.SetItemsProcessed(state.iterations() * kCopiedPages);
}
BENCHMARK(BM_CopyDelete100Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GtkTextBufferCopyDelete100Pages(benchmark::State& state) {
  std::string text;
  for (const std::string& p : CopiedTexts()) text += p + "\n";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  for (auto _ : state) {
    state.PauseTiming();
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    state.ResumeTiming();
    if (clipboard) {
      gtk_text_buffer_copy_clipboard(buffer, clipboard);
    } else {
      char* copied = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
      benchmark::DoNotOptimize(copied);
      g_free(copied);
    }
    gtk_text_buffer_delete_selection(buffer, FALSE, TRUE);
    state.PauseTiming();
    g_object_unref(buffer);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCopiedPages);
}
BENCHMARK(BM_GtkTextBufferCopyDelete100Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The drag: the pointer goes down line by line through the story, then back
// up past where it started.
struct Drag {
  std::vector<GPoint> points;
  GPoint start{};
};

Drag MakeDrag(TextStory* s, Object* frame) {
  std::vector<GPoint> lines;
  for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn))
    for (SListNode* ln = SListFirst(&ParaOf(pn)->lines); ln; ln = SListNext(ln)) {
      TextSetCaretAt(ParaOf(pn), LineOf(ln), LineOf(ln)->length / 2, 0, s, frame);
      lines.push_back({frame->bounds.left + s->caret_x, frame->bounds.top + s->caret_bottom * 1000 - 3000});
    }
  Drag drag;
  const size_t middle = lines.size() / 3;
  drag.start = lines[middle];
  for (int i = 0; i < kDragSteps; ++i) {
    // Down to two thirds, then back up past the start.
    const size_t span = lines.size() / 3;
    const size_t step = static_cast<size_t>(i) % (2 * span);
    const size_t at = step < span ? middle + step : middle + 2 * span - step - span / 2;
    GPoint point = lines[std::min(at, lines.size() - 1)];
    point.x += (i % 7) * 3000;
    drag.points.push_back(point);
  }
  return drag;
}

// Paints lines from..to of a selection on (saved empty) or off (saved the
// selection, the selection empty).
void PaintWhole(TextStory* s, Object* frame, const TextPosition& from, const TextPosition& to, bool on) {
  const TextPosition start = s->sel_start, end = s->sel_end;
  s->saved_start = on ? TextPosition{} : from;
  s->saved_end = on ? TextPosition{} : to;
  s->sel_start = on ? from : TextPosition{};
  s->sel_end = on ? to : TextPosition{};
  TextSetSelection(from.line, from.para, to.line, to.para, s, frame);
  s->sel_start = start;
  s->sel_end = end;
  TextSaveSelection(s);
}

void RunDrag(benchmark::State& state, bool whole) {
  Program& program = TheProgram();
  TextStory* s = program.Open(Paragraphs(kDragPages * kPageChars), kTallFrame);
  const Drag drag = MakeDrag(s, program.frame);
  for (auto _ : state) {
    TextMouseRecord press{drag.start.x, drag.start.y, 0, 1};
    TextFrameMouse(s, program.frame, &press, kMousePress);
    for (const GPoint& point : drag.points) {
      TextMouseRecord move{point.x, point.y, 0, 1};
      if (!whole) {
        TextFrameMouse(s, program.frame, &move, kMouseMove);
        continue;
      }
      // The whole old highlight off, the pointer followed without painting,
      // then the whole new highlight on.
      const TextPosition old_start = s->sel_start, old_end = s->sel_end;
      if (old_start.line && !(old_start.line == old_end.line && old_start.offset == old_end.offset))
        PaintWhole(s, program.frame, old_start, old_end, false);
      g_paint = nullptr;
      TextFrameMouse(s, program.frame, &move, kMouseMove);
      g_paint = &program.g;
      if (s->sel_start.line) PaintWhole(s, program.frame, s->sel_start, s->sel_end, true);
    }
    TextMouseRecord release{drag.points.back().x, drag.points.back().y, 0, 1};
    TextFrameMouse(s, program.frame, &release, kMouseRelease);
  }
  state.SetItemsProcessed(state.iterations() * kDragSteps);
}

void BM_DragPaintingTheDifference(benchmark::State& state) { RunDrag(state, false); }
BENCHMARK(BM_DragPaintingTheDifference)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DragRepaintingTheWholeSelection(benchmark::State& state) { RunDrag(state, true); }
BENCHMARK(BM_DragRepaintingTheWholeSelection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GtkTextBufferDragSelection(benchmark::State& state) {
  std::string text;
  for (const std::string& p : Paragraphs(kDragPages * kPageChars)) text += p + "\n";
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  const int length = static_cast<int>(text.size());
  for (auto _ : state) {
    GtkTextIter anchor, pointer;
    gtk_text_buffer_get_iter_at_offset(buffer, &anchor, length / 3);
    for (int i = 0; i < kDragSteps; ++i) {
      const int span = length / 3;
      const int step = (i * 97) % (2 * span);
      const int at = step < span ? length / 3 + step : length / 3 + 2 * span - step - span / 2;
      gtk_text_buffer_get_iter_at_offset(buffer, &pointer, std::clamp(at, 0, length));
      gtk_text_buffer_select_range(buffer, &pointer, &anchor);
    }
  }
  g_object_unref(buffer);
  state.SetItemsProcessed(state.iterations() * kDragSteps);
}
BENCHMARK(BM_GtkTextBufferDragSelection)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  gtk_init_check(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
