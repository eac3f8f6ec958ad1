// The format dialogs' data blocks over long stories: FontDataGet and
// ParagraphDataGet over a 300-page selection of 50,000 runs (every run
// differs from its neighbour in colour, so the whole selection is compared),
// beside a bare walk over the same runs; and a paragraph Apply over 10,000
// selected paragraphs with its undo record, beside the formatting engine
// making the same change directly from its change request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/dialogs/font_data.h"
#include "wordproc/dialogs/paragraph_data.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_frame.h"
#include "bench/wordproc/bench_body.h"

namespace {

using namespace scrivane;

constexpr int kPages = 300;
constexpr int kPageChars = 3500;
constexpr int kRuns = 50000;
constexpr int kParagraphs = 10000;

std::vector<std::string> Texts(int bytes, int count) {
  std::mt19937 rng(87);
  std::vector<std::string> out;
  int total = 0;
  while (total < bytes || static_cast<int>(out.size()) < count) {
    out.push_back(scrivane::testing::Words(rng, count ? 6 : 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(out.back().size());
  }
  return out;
}

// One document whose body story holds texts, the body active.
using Program = wordproc_bench::BodyDocument;

Program& TheProgram() {
  static Program program;
  return program;
}

// Cuts every paragraph into runs of alternating colour until the story has
// count runs.
void CutRuns(TextStory* s, int count) {
  int paragraphs = 0;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) ++paragraphs;
  const int per = std::max(1, count / std::max(1, paragraphs));
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
    ::Paragraph* p = ParaOf(n);
    TextRun* first = FirstRun(p);
    uint32_t length = 0;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l)) length += LineOf(l)->length;
    TextRun* last = first;
    for (int i = 1; i < per; ++i) {
      TextRun* run = TextRunNew();
      const SListNode node = run->node;
      *run = *first;
      run->node = node;
      run->start = length * static_cast<uint32_t>(i) / static_cast<uint32_t>(per);
      run->text_colour = static_cast<uint8_t>(i % 2);
      if (GFont* font = StoryFontOf(s, run->font)) ++font->use_count;
      SListAddAfter(run, last);
      last = run;
    }
  }
}

void SelectAll(TextStory* s) {
  ::Paragraph* first = FirstPara(s);
  ::Paragraph* last = ParaOf(s->paras.tailpred);
  TextLine* end = LineOf(last->lines.tailpred);
  s->sel_start = TextPosition{first, FirstLine(first), 0};
  s->sel_end = TextPosition{last, end, static_cast<uint16_t>(end->length)};
  s->caret = TextCaret{};
  s->caret.para = last;
  s->caret.line = end;
  s->caret.offset = static_cast<uint16_t>(end->length);
}

TextStory* RunStory() {
  Program& program = TheProgram();
  TextStory* s = program.Open(Texts(kPages * kPageChars, 0));
  CutRuns(s, kRuns);
  scrivane::testing::LayOutStory(s);
  SelectAll(s);
  return s;
}

// Get and Free of a block over the whole selection.
template <typename Block, typename Mode>
void GetOverSelection(benchmark::State& state, int32_t (*get)(DocWorld*, Block**, Mode), Mode mode,
                      int32_t (*release)(DocWorld*, Block*)) {
  RunStory();
  DocWorld* world = TheProgram().world;
  for (auto _ : state) {
    Block* block = nullptr;
    get(world, &block, mode);
    benchmark::DoNotOptimize(block);
    release(world, block);
  }
  state.SetItemsProcessed(state.iterations() * kRuns);
}

void BM_FontDataGet(benchmark::State& state) {
  GetOverSelection<FontData, uint32_t>(state, &FontDataGet, kFontModeSelection, &FontDataFree);
}
BENCHMARK(BM_FontDataGet)->Unit(benchmark::kMillisecond);

void BM_ParagraphDataGet(benchmark::State& state) {
  GetOverSelection<ParagraphData, int32_t>(state, &ParagraphDataGet, kParaModeSelection, &ParagraphDataFree);
}
BENCHMARK(BM_ParagraphDataGet)->Unit(benchmark::kMillisecond);

// The floor: one pass over the same runs comparing their colours.
void BM_RunWalk(benchmark::State& state) {
  TextStory* s = RunStory();
  for (auto _ : state) {
    int differing = 0;
    const TextRun* first = FirstRun(FirstPara(s));
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n))
      for (SListNode* r = SListFirst(&ParaOf(n)->runs); r; r = SListNext(r))
        differing += RunOf(r)->text_colour != first->text_colour;
    benchmark::DoNotOptimize(differing);
  }
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_RunWalk)->Unit(benchmark::kMillisecond);

TextStory* ParagraphStory() {
  TextStory* s = TheProgram().Open(Texts(0, kParagraphs));
  scrivane::testing::LayOutStory(s);
  SelectAll(s);
  return s;
}

// Apply through the block: the undo record, the block and the engine.
void BM_ParagraphApply(benchmark::State& state) {
  TextStory* s = ParagraphStory();
  DocWorld* world = TheProgram().world;
  Object* frame = world->active;
  int flip = 0;
  for (auto _ : state) {
    ParaUndoBegin(s, frame);
    ParagraphData* block = nullptr;
    ParagraphDataGet(world, &block, kParaModeSelection);
    block->justification = static_cast<uint16_t>(flip++ % 2 ? 0 : 2);
    ParagraphDataApply(world, block);
    ParagraphDataFree(world, block);
    TextUndoRecordFree(&world->pending_undo);
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_ParagraphApply)->Unit(benchmark::kMillisecond);

// The same change made by the engine from its change request directly.
void BM_EngineParagraphChange(benchmark::State& state) {
  TextStory* s = ParagraphStory();
  DocWorld* world = TheProgram().world;
  DocRecord* doc = TheProgram().record;
  Object* frame = world->active;
  ParaChangeRequest request{};
  request.space_before = request.space_after = kParaUnchanged;
  request.no_hyphenation = request.keep_together = kParaUnchanged;
  void* kept = doc->para_change_request;
  doc->para_change_request = &request;
  int flip = 0;
  for (auto _ : state) {
    ParaUndoBegin(s, frame);
    request.justification = static_cast<uint8_t>(flip++ % 2 ? 0 : 1);
    TextPublishParaState(s);
    TextUndoRecordFree(&world->pending_undo);
  }
  doc->para_change_request = kept;
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_EngineParagraphChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
