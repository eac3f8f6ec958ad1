// The style sheets' two long operations: committing one changed style in a
// 300-page document with 50 styles, whose paragraphs use them in turn (the
// paragraphs of the changed style are re-formatted and the story laid out
// again), and importing 250 styles from another document's file into the
// working list. No other program does this work, so there is no peer: the
// figures stand alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/wordproc/bench_body.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/style_sheets.h"
#include "wordproc/text/testing/story_layout.h"

namespace {

using namespace scrivane;

constexpr int kPages = 300;
constexpr int kPageChars = 3500;
constexpr int kStyles = 50;
constexpr int kImported = 250;

std::vector<std::string> Texts(int bytes) {
  std::mt19937 rng(113);
  std::vector<std::string> out;
  int total = 0;
  while (total < bytes) {
    out.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(out.back().size());
  }
  return out;
}

// The document with the dialogs' view of it: the body is the current text
// object and the frames are found as the program finds them.
struct Program : wordproc_bench::BodyDocument {
  Program() {
    DialogServices services;
    services.text_object = [](DocWorld* world) { return world->active; };
    services.next_text_object = &DocNextTextObject;
    services.find_frame = &DocFindFrame;
    services.program_text = &ProgramCatalogueText;
    DialogSetServices(&services);
  }
  ~Program() override { DialogSetServices(nullptr); }
  TextStory* OpenWithStyles(const std::vector<std::string>& texts) {
    TextStory* s = Open(texts);
    StyleListInit(record);  // "Normal", now that the world exists
    return s;
  }
};

Program& TheProgram() {
  static Program program;
  return program;
}

// Adds styles 2 to count to the document, each a copy of Normal with its own
// left indent.
void AddStyles(DocRecord* record, int count, const char* prefix) {
  const auto* normal = reinterpret_cast<const StyleEntry*>(SListFirst(&record->styles));
  for (int n = 2; n <= count; ++n) {
    StyleEntry* s = StyleCopy(normal);
    s->number = s->based_on = s->following = n;
    std::snprintf(s->name, sizeof s->name, "%s %d", prefix, n);
    s->indents[0] = 1000 * n;
    SListAddBefore(s, &record->styles.tail);
  }
}

void BM_CommitOneChangedStyle(benchmark::State& state) {
  auto& program = TheProgram();
  TextStory* s = program.OpenWithStyles(Texts(kPages * kPageChars));
  AddStyles(program.record, kStyles, "Style");
  int i = 0;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n), ++i)
    ParaOf(n)->style = static_cast<uint8_t>(1 + i % kStyles);
  scrivane::testing::LayOutStory(s);
  StyleSheetData* block = nullptr;
  if (StyleSheetDataGet(program.world, &block) != 0) {
    state.SkipWithError("no block");
    return;
  }
  int32_t indent = 0;
  for (auto _ : state) {
    StyleEntry* w = StyleWorkingAt(program.record, 7);
    w->indents[0] = 20000 + (indent++ % 2) * 1000;
    w->mark = kStyleMarkChanged;
    benchmark::DoNotOptimize(StyleSheetDataApply(program.world));
  }
  StyleSheetDataFree(program.world, block);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitOneChangedStyle)->Unit(benchmark::kMillisecond);

void BM_Import250Styles(benchmark::State& state) {
  auto& program = TheProgram();
  program.OpenWithStyles(Texts(2000));
  AddStyles(program.record, kImported + 1, "Imported");
  MemoryByteFile file;
  NativeWrite(program.record, 0, 0, &file);
  const std::vector<uint8_t> bytes = file.bytes();
  while (SListLength(&program.record->styles) > 1)
    StyleFree(static_cast<StyleEntry*>(SListRemTail(&program.record->styles)));
  StyleSheetData* block = nullptr;
  if (StyleSheetDataGet(program.world, &block) != 0) {
    state.SkipWithError("no block");
    return;
  }
  for (auto _ : state) {
    MemoryByteFile in(bytes);
    DocReadImportStyles(program.record, &in);
    StyleImportMerge(program.world, block);
    state.PauseTiming();
    StyleSheetDataFree(program.world, block);
    StyleSheetDataGet(program.world, &block);
    state.ResumeTiming();
  }
  StyleSheetDataFree(program.world, block);
  state.SetItemsProcessed(state.iterations() * kImported);
}
BENCHMARK(BM_Import250Styles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
