// Document settings at size: the statistics count of a 500-page document
// (fixed seed) beside `wc -w` and `wc -m` over the same text as a plain
// file (each run of wc includes starting it), and a page-size change of a
// 300-page document (A4 to US Letter and back: the pages rebuilt and every
// frame laid out again).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/wordproc/bench_program.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document_settings.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_frame.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

constexpr int kPageChars = 3000;

// The generator is seeded anew on every call, so equal page counts give equal text. That is what
// lets PlainFile() write the same 500 pages the story holds without sharing a buffer with it.
std::vector<std::string> Paragraphs(int pages) {
  static const char* const kWords[] = {"pages", "turn",  "as",    "the",   "paper", "changes", "its",
                                       "size",  "while", "words", "flow",  "over",  "many",    "frames",
                                       "and",   "every", "count", "stays", "exact", "always"};
  std::mt19937 rng(93);
  std::vector<std::string> out;
  int bytes = 0;
  // The paragraph that crosses the limit is kept whole, so the text runs slightly over: 500 pages
  // ask for 500 * 3000 = 1,500,000 bytes. Paragraph breaks are not counted.
  while (bytes < pages * kPageChars) {
    std::string p;
    const int words = 40 + static_cast<int>(rng() % 60);
    // A space goes before each word but the first, so a paragraph has exactly words - 1 spaces.
    // The 20 must stay equal to the length of kWords.
    for (int i = 0; i < words; ++i) p += std::string(i ? " " : "") + kWords[rng() % 20];
    bytes += static_cast<int>(p.size());
    out.push_back(std::move(p));
  }
  return out;
}

struct Program {
  wordproc_bench::ProgramServices services_;
  Program() {
    // The call hands back the former value, which the destructor puts back.
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    dc = gdi::Dc::CreateImage(16, 16);
    DialogServices calls;
    calls.text_object = &DocGetTextObject;
    calls.next_text_object = &DocNextTextObject;
    calls.find_frame = &DocFindFrame;
    DialogSetServices(&calls);
    DocumentSettingsInstall();
  }
  ~Program() {
    // The document goes first, while the services installed by the constructor are still in place;
    // these are then taken down in reverse order.
    Close();
    DocumentSettingsRemove();
    DialogSetServices(nullptr);
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
  }
  // An A4 document whose body holds `pages` pages of text, laid out.
  TextStory* Open(int pages) {
    // One Program serves several benchmarks, so a document left by an earlier one is freed before
    // the next is made.
    Close();
    testing::NewDocRecord("Times New Roman", &record);
    // The page is described twice with the same figures: DocWorldNew takes the PageSetup below,
    // while DocumentPageGeometry is given only the record. Change both together.
    record->page_width = 595440;
    record->page_height = 843336;
    record->margin_top = record->margin_bottom = record->margin_left = record->margin_right = 72000;
    record->header_distance = record->footer_distance = 36000;
    // Entries 0 to 3 repeat the page margins, and 4 and 5 the header and footer distances set
    // above.
    for (int i = 0; i < 6; ++i) record->applied_margins[i] = i < 4 ? 72000 : 36000;
    record->columns = 1;
    record->column_gap = 18000;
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
    DocumentPageGeometry(record);
    g = GInfo{};
    testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
    body = DocFindFrame(world, kRoleBody);
    body->flags |= kObjectActive;
    world->active = body;
    TextStory* story = FrameStory(body);
    // The story takes its size and measuring handle before any text is laid out. The handle points
    // at the member g, so it stays valid for as long as this Program does.
    story->width = FrameSlot(body, kSlotWidth);
    story->height = FrameSlot(body, kSlotHeight);
    story->measure_handle = &g;
    story->current_frame = body;
    texts = Paragraphs(pages);
    testing::StoryFillParagraphs(story, body, texts);
    // Filling and layout both happen here, before a benchmark's loop, so neither is part of the
    // measured time.
    testing::LayOutStory(story);
    return story;
  }
  void Close() {
    // With no document open there is nothing to free, which is the case at the first Open.
    if (!record) return;
    testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
  }

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* body = nullptr;
  std::vector<std::string> texts;
  intptr_t previous_view = 0;
};

// Built on first use, so the wc benchmarks alone never start the word processor's services.
Program& TheProgram() {
  static Program program;
  return program;
}

void BM_StatisticsCount500Pages(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* story = program.Open(500);
  TextStatistics counts{};
  for (auto _ : state) {
    // Cleared in each pass, so the counters reported after the loop are those of a single count.
    counts = TextStatistics{};
    TextCountStatistics(&counts, story);
    benchmark::DoNotOptimize(counts.words);
  }
  state.counters["words"] = counts.words;
  state.counters["characters"] = counts.characters;
  state.counters["pages"] = counts.pages;
}
BENCHMARK(BM_StatisticsCount500Pages)->Unit(benchmark::kMillisecond);

// The same text as a plain file, one paragraph a line.
const fs::path& PlainFile() {
  // Written once per process, with the process id in the name to keep simultaneous runs apart. The
  // stream closes when the lambda returns, so the text is on file before wc reads it.
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("statistics_bench_" + std::to_string(getpid()) + ".txt");
    std::ofstream out(p);
    for (const std::string& t : Paragraphs(500)) out << t << '\n';
    return p;
  }();
  return path;
}

void Wc(benchmark::State& state, const char* option) {
  // PlainFile() is called here, ahead of the loop, so writing the file is not timed. Feeding wc by
  // redirection makes it print the number without a file name.
  const std::string command = std::string("wc ") + option + " < '" + PlainFile().string() + "'";
  long count = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe || std::fscanf(pipe, "%ld", &count) != 1) {
      if (pipe) pclose(pipe);
      state.SkipWithError("wc did not run");
      return;
    }
    // pclose waits for the command to end, so a pass covers its whole life.
    pclose(pipe);
  }
  state.counters["count"] = static_cast<double>(count);
}
void BM_WcWords500Pages(benchmark::State& state) { Wc(state, "-w"); }
void BM_WcChars500Pages(benchmark::State& state) { Wc(state, "-m"); }
BENCHMARK(BM_WcWords500Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcChars500Pages)->Unit(benchmark::kMillisecond);

void BM_PageSizeChange300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* story = program.Open(300);
  // Open starts at A4, so the first pass already changes the size, and the flip at the end of each
  // pass keeps every later one a real change: 3, 1, 3, 1, 3, 1.
  int16_t paper = 3;  // US Letter, then A4
  for (auto _ : state) {
    // The block is fetched afresh in each pass, so it carries the document's current settings and
    // only the paper differs when it is applied.
    PageSetupData* block = nullptr;
    if (PageSetupDataGet(program.record, &block) != 0) {
      state.SkipWithError("no block");
      return;
    }
    block->paper_index = paper;
    PageSetupUpdate(program.record, block, 0);
    PageSetupDataFree(program.record, block);
    paper = paper == 3 ? 1 : 3;
  }
  // Six passes are an even number, so the document is back at A4 when its chain of frames is
  // counted.
  state.counters["pages"] = story->frames_in_chain;
}
BENCHMARK(BM_PageSizeChange300Pages)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
