// The Formatting bar: filling the font box (every installed face with its
// kind and scripts, sorted by the locale's collation) beside `fc-list :
// family` listing the family names; and the style box's refresh on a caret
// move while 300 paragraphs are selected (every row's text and whether it is
// current), with the document's five styles.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/variables.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/format_bar.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_program.h"
#include "wordproc/text/text_story.h"

namespace {

using namespace scrivane;

constexpr int kParagraphs = 300;
constexpr int kStyles = 5;

void BM_FontBoxFill(benchmark::State& state) {
  std::setlocale(LC_COLLATE, "");
  size_t entries = 0;
  for (auto _ : state) {
    std::vector<std::string> true_type;
    const std::vector<FontEntry> list = FontListBuild(FontEnumerate(), true, false, &true_type);
    entries = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_FontBoxFill)->Unit(benchmark::kMillisecond);

// The peer: the font configuration tool listing the families.
void BM_FcListFamily(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    FILE* pipe = popen("fc-list : family", "r");
    if (!pipe) {
      state.SkipWithError("fc-list cannot be run");
      return;
    }
    char line[512];
    lines = 0;
    while (std::fgets(line, sizeof line, pipe)) ++lines;
    pclose(pipe);
  }
  state.counters["entries"] = static_cast<double>(lines);
}
BENCHMARK(BM_FcListFamily)->Unit(benchmark::kMillisecond);

// One document whose body story holds the paragraphs in "Normal", with four
// more styles; all paragraphs selected, the caret in the middle one.
struct Document {
  wordproc_bench::ProgramServices services_;
  Document() {
    scrivane::testing::NewDocRecord("Liberation Serif", &record);
    PageSetup s{};
    s.width = 595440;
    s.height = 843336;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = 72000;
    s.header = s.footer = 36000;
    s.columns = 1;
    s.gap = 18000;
    s.across = s.down = s.flags = 1;
    DocWorldNew(&world, &s, record);
    record->world = world;
    StyleListInit(record);
    auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
    for (int i = 2; i <= kStyles; ++i) {
      StyleEntry* e = StyleCopy(normal);
      e->number = i;
      std::snprintf(e->name, sizeof e->name, "Style %d", i);
      e->kind = i % 3;
      SListAddBefore(e, &record->styles.tail);
    }
    body = DocGetTextObject(world);
    story = FrameStory(body);
    story->width = FrameSlot(body, kSlotWidth);
    story->height = FrameSlot(body, kSlotHeight);
    std::mt19937 rng(53);
    std::vector<std::string> texts;
    for (int i = 0; i < kParagraphs; ++i) texts.push_back(scrivane::testing::Words(rng, 12));
    scrivane::testing::StoryBuild(story, body, scrivane::testing::InBlocks(texts));
    Paragraph* middle = nullptr;
    int i = 0;
    for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n), ++i) {
      ParaApplyStyle(normal, ParaOf(n), story, 0, nullptr);
      if (i == kParagraphs / 2) middle = ParaOf(n);
    }
    Paragraph* first = FirstPara(story);
    auto* last = ParaOf(story->paras.tailpred);
    story->caret.para = middle;
    story->caret.line = FirstLine(middle);
    story->caret.pointer = FirstLine(middle)->start;
    story->sel_start = {first, FirstLine(first), 0};
    story->sel_end = {last, FirstLine(last), static_cast<uint16_t>(FirstLine(last)->length)};
  }
  ~Document() { scrivane::testing::FreeDocRecord(record); }
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* body = nullptr;
  TextStory* story = nullptr;
};

// What the frame computes on each idle update: every row's text and the
// current row; the box is rebuilt only when they changed (here they do not).
void BM_StyleBoxRefresh(benchmark::State& state) {
  Document doc;
  std::vector<std::string> shown;
  for (auto _ : state) {
    const int32_t count = StyleCount(doc.record);
    int current = -1;
    bool same = static_cast<int32_t>(shown.size()) == count;
    for (int32_t i = 0; i < count; ++i) {
      char text[kStyleRowBytes];
      if (StyleDisplayName(i, text, doc.record) && current < 0) current = i;
      if (same && shown[static_cast<size_t>(i)] != text) same = false;
      if (!same && static_cast<int32_t>(shown.size()) < count) shown.emplace_back(text);
    }
    benchmark::DoNotOptimize(current);
  }
  state.counters["rows"] = static_cast<double>(StyleCount(doc.record));
}
BENCHMARK(BM_StyleBoxRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
