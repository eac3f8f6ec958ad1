// Find, Replace All and Bold over long stories beside a GtkTextBuffer holding
// the same text: a forward and a backward search through 5 MB of text (the
// story's block tables hold about 2 MB, so its search runs over it again
// until 5 MB have been searched, as the buffer's does); Replace All of 10,000
// hits in a 300-page story, run as the Replace dialog runs it (batch
// replacements, one layout at the end), beside a search-and-replace loop on
// the buffer; and Bold over the whole of 300 pages beside
// gtk_text_buffer_apply_tag. Replace and Bold alternate direction between
// iterations (the two marker words, on and off), so every iteration does the same work.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "platform/ui/wx_start.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_document.h"
#include "bench/wordproc/find_text.h"

namespace {

using namespace scrivane;

constexpr int kPageChars = 3500;
constexpr int kPages = 300;
constexpr int kSearchedBytes = 5 << 20;
constexpr int kStoryBytes = 3 << 19;  // 1.5 MB: the block tables hold about 2 MB
constexpr int kHits = 10000;
// A frame as tall as the layout allows (points).
constexpr int32_t kTallFrame = 30000 * 1000;
// Words the generated text never holds: one at the search story's end (the
// forward search's goal) and one at its start (the backward search's).
constexpr char kRare[] = "quixotic";
constexpr char kRareFirst[] = "zephyrous";

using wordproc_bench::Joined;
using wordproc_bench::kMarkA;
using wordproc_bench::kMarkB;
using wordproc_bench::Paragraphs;

using Program = wordproc_bench::DocumentProgram;

Program& TheProgram() {
  static Program program;
  return program;
}

// The search story: ~2 MB with the rare word at its very end.
std::vector<std::string>& SearchParas() {
  static std::vector<std::string> paras = [] {
    auto p = Paragraphs(kStoryBytes, 0);
    p.back() += " ";
    p.back() += kRare;
    p.front().insert(0, std::string(kRareFirst) + " ");
    return p;
  }();
  return paras;
}
int32_t Passes() {
  static const int32_t passes = [] {
    size_t bytes = 0;
    for (const auto& p : SearchParas()) bytes += p.size() + 1;
    return static_cast<int32_t>((kSearchedBytes + bytes - 1) / bytes);
  }();
  return passes;
}

void Search(benchmark::State& state, bool backward, bool match_case) {
  Program& program = TheProgram();
  TextStory* s = program.Open(SearchParas(), kTallFrame);
  for (auto _ : state) {
    for (int32_t i = 0; i < Passes(); ++i) {
      if (backward) {
        ::Paragraph* last = ParaOf(s->paras.tailpred);
        TextLine* line = LineOf(last->lines.tailpred);
        Program::Caret(s, last, line, line->length);
      } else {
        Program::Caret(s, FirstPara(s), FirstLine(FirstPara(s)), 0);
      }
      if (!TextFind(backward ? kRareFirst : kRare, backward, 0, match_case, s, program.frame, 0))
        state.SkipWithError("not found");
    }
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kSearchedBytes);
}

void BM_FindForward5MB(benchmark::State& state) { Search(state, false, true); }
BENCHMARK(BM_FindForward5MB)->Unit(benchmark::kMillisecond);
void BM_FindForward5MBAnyCase(benchmark::State& state) { Search(state, false, false); }
BENCHMARK(BM_FindForward5MBAnyCase)->Unit(benchmark::kMillisecond);

void GtkSearch(benchmark::State& state, bool backward, GtkTextSearchFlags flags) {
  const std::string text = Joined(SearchParas());
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  for (auto _ : state) {
    for (int32_t i = 0; i < Passes(); ++i) {
      GtkTextIter from, start, end;
      if (backward)
        gtk_text_buffer_get_end_iter(buffer, &from);
      else
        gtk_text_buffer_get_start_iter(buffer, &from);
      const gboolean found =
          backward ? gtk_text_iter_backward_search(&from, kRareFirst, flags, &start, &end, nullptr)
                   : gtk_text_iter_forward_search(&from, kRare, flags, &start, &end, nullptr);
      if (!found) state.SkipWithError("not found");
    }
  }
  g_object_unref(buffer);
  state.SetBytesProcessed(int64_t{state.iterations()} * kSearchedBytes);
}

void BM_GtkForwardSearch5MB(benchmark::State& state) { GtkSearch(state, false, GTK_TEXT_SEARCH_TEXT_ONLY); }
BENCHMARK(BM_GtkForwardSearch5MB)->Unit(benchmark::kMillisecond);
void BM_GtkForwardSearch5MBAnyCase(benchmark::State& state) {
  GtkSearch(state, false,
            static_cast<GtkTextSearchFlags>(GTK_TEXT_SEARCH_TEXT_ONLY | GTK_TEXT_SEARCH_CASE_INSENSITIVE));
}
BENCHMARK(BM_GtkForwardSearch5MBAnyCase)->Unit(benchmark::kMillisecond);

void BM_FindBackward5MB(benchmark::State& state) { Search(state, true, true); }
BENCHMARK(BM_FindBackward5MB)->Unit(benchmark::kMillisecond);
void BM_GtkBackwardSearch5MB(benchmark::State& state) { GtkSearch(state, true, GTK_TEXT_SEARCH_TEXT_ONLY); }
BENCHMARK(BM_GtkBackwardSearch5MB)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& ReplaceParas() {
  static const auto paras = Paragraphs(kPages * kPageChars, kHits);
  return paras;
}

// Replace All as the Replace dialog runs it.
int32_t ReplaceAll(TextStory* s, Object* frame, const char* find, const char* replace) {
  int32_t count = 0;
  Program::Caret(s, FirstPara(s), FirstLine(FirstPara(s)), 0);
  if (!TextFind(find, 0, 1, 1, s, frame, 0)) return 0;
  s->replace_batch = 1;
  for (;;) {
    TextReplaceRange(replace, find, s, frame);
    ++count;
    if (!TextFind(find, 0, 1, 1, s, frame, 0)) break;
  }
  TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, frame);
  TextRelayoutAll(s, 1);
  s->replace_batch = 0;
  return count;
}

void BM_ReplaceAll10000(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* s = program.Open(ReplaceParas(), kTallFrame);
  bool forward = true;
  for (auto _ : state) {
    const int32_t n =
        forward ? ReplaceAll(s, program.frame, kMarkA, kMarkB) : ReplaceAll(s, program.frame, kMarkB, kMarkA);
    if (n != kHits) state.SkipWithError("wrong count");
    forward = !forward;
  }
}
BENCHMARK(BM_ReplaceAll10000)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_GtkReplaceAll10000(benchmark::State& state) {
  const std::string text = Joined(ReplaceParas());
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  bool forward = true;
  for (auto _ : state) {
    const char* find = forward ? kMarkA : kMarkB;
    const char* replace = forward ? kMarkB : kMarkA;
    int32_t count = 0;
    GtkTextIter at, start, end;
    gtk_text_buffer_get_start_iter(buffer, &at);
    while (gtk_text_iter_forward_search(&at, find, GTK_TEXT_SEARCH_TEXT_ONLY, &start, &end, nullptr)) {
      gtk_text_buffer_delete(buffer, &start, &end);
      gtk_text_buffer_insert(buffer, &start, replace, -1);
      at = start;
      ++count;
    }
    if (count != kHits) state.SkipWithError("wrong count");
    forward = !forward;
  }
  g_object_unref(buffer);
}
BENCHMARK(BM_GtkReplaceAll10000)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SelectAllBold300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* s = program.Open(ReplaceParas(), kTallFrame);
  bool on = true;
  for (auto _ : state) {
    TextSelectAll(s, program.frame, 0);
    TextApplyCharFormat(s, program.frame, on ? kCharSetStyle : kCharClearStyle, 1);
    on = !on;
  }
}
BENCHMARK(BM_SelectAllBold300Pages)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_GtkApplyTag300Pages(benchmark::State& state) {
  const std::string text = Joined(ReplaceParas());
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  GtkTextTag* bold = gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
  bool on = true;
  for (auto _ : state) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    if (on)
      gtk_text_buffer_apply_tag(buffer, bold, &start, &end);
    else
      gtk_text_buffer_remove_tag(buffer, bold, &start, &end);
    on = !on;
  }
  g_object_unref(buffer);
}
BENCHMARK(BM_GtkApplyTag300Pages)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  gtk_init_check(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
