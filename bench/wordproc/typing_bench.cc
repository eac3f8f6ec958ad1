// One typed character at the start of a 300-page story, through the whole
// road of a keystroke: the key record handed to the selection layer's key
// entry, object message 2, the "Typing" command through the core (joining
// the pending typing step), the insertion, the layout from the caret and
// the invalidation requests. Beside it: the same character inserted at the
// start of a GtkTextBuffer holding the same text, and its changed paragraph
// laid out again with a PangoLayout of the same width and font.
//
// Each keystroke is timed on its own; both report the median and the 99th
// percentile (microseconds) as counters. The character is taken away again
// untimed, so every keystroke meets the same story.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/wordproc/bench_document.h"
#include "core/registry.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/text/text_edit.h"

namespace {

using namespace scrivane;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 300;
constexpr int kPageChars = 3500;
constexpr int kKeystrokes = 2000;
// A frame as tall as the layout allows (points).
constexpr int32_t kTallFrame = 30000 * 1000;
constexpr int32_t kTextWidth = 451440 - 2 * 3600;  // internal units

std::vector<std::string> StoryParas() {
  std::mt19937 rng(31);
  std::vector<std::string> out;
  int total = 0;
  while (total < kPages * kPageChars) {
    out.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(out.back().size());
  }
  return out;
}

void Report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_TypeAtStoryStart(benchmark::State& state) {
  static wordproc_bench::DocumentProgram program;
  ProgramListsSet(nullptr, 0);
  ProgramCommandsRegister();
  TextStory* s = program.Open(StoryParas(), kTallFrame);
  std::vector<double> micros;
  micros.reserve(kKeystrokes);
  for (auto _ : state) {
    for (int i = 0; i < kKeystrokes; ++i) {
      wordproc_bench::DocumentProgram::Caret(s, FirstPara(s), FirstLine(FirstPara(s)), 0);
      const auto start = Clock::now();
      SelectionKeyInput(program.world, 0, 0, "x", 1);
      const auto end = Clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      TextBackspace(s);
    }
  }
  Report(state, micros);
  program.Close();
  ProgramCommandsUnregister();
}
BENCHMARK(BM_TypeAtStoryStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GtkTextBufferTypeAndPangoLayout(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  std::string text;
  for (const std::string& p : StoryParas()) {
    if (!text.empty()) text += '\n';
    text += p;
  }
  gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<int>(text.size()));
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Times New Roman 12");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, kTextWidth * PANGO_SCALE / 1000);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  std::vector<double> micros;
  micros.reserve(kKeystrokes);
  for (auto _ : state) {
    for (int i = 0; i < kKeystrokes; ++i) {
      const auto start = Clock::now();
      GtkTextIter at, line_end;
      gtk_text_buffer_get_start_iter(buffer, &at);
      gtk_text_buffer_insert(buffer, &at, "x", 1);
      gtk_text_buffer_get_start_iter(buffer, &at);
      line_end = at;
      gtk_text_iter_forward_to_line_end(&line_end);
      char* para = gtk_text_buffer_get_text(buffer, &at, &line_end, FALSE);
      pango_layout_set_text(layout, para, -1);
      PangoRectangle ink, logical;
      pango_layout_get_extents(layout, &ink, &logical);
      benchmark::DoNotOptimize(logical.height);
      g_free(para);
      const auto end = Clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      GtkTextIter from, to;
      gtk_text_buffer_get_start_iter(buffer, &from);
      to = from;
      gtk_text_iter_forward_char(&to);
      gtk_text_buffer_delete(buffer, &from, &to);
    }
  }
  Report(state, micros);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(buffer);
}
BENCHMARK(BM_GtkTextBufferTypeAndPangoLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
