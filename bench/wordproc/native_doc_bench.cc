// Native documents beside an office suite: opening a generated document of
// 50, 300 and 1000 pages with the native reader, laying its body out and
// saving it again with the native writer, side by side with the office
// suite's headless conversion of the same text to its own document format
// ("soffice --headless --convert-to odt"). The suite comes from the
// benchmark-only package list; without it its runs are skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/core_startup.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "bench/wordproc/bench_program.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

// A page of the generated documents holds this much text and ends with a
// page break, so that the largest (1000 pages) stays within what one story
// holds (1200 blocks of 2000 bytes).
constexpr int kPageChars = 1800;

// The fixed seed makes the text the same in each run, and one generator runs through all the
// pages, so a shorter document's text is the beginning of a longer one's. A paragraph has 30 to
// 119 words (30 plus 0 to 89); with no word over 9 letters it is at most 119 * 9 + 118 = 1189
// bytes, so its length fits a line's int16_t.
std::vector<std::string> Paragraphs(int pages) {
  static const char* const kWords[] = {"the",     "layout", "of",     "a",     "story",     "flows", "into",
                                       "columns", "and",    "frames", "while", "lines",     "break", "at",
                                       "spaces",  "words",  "stay",   "whole", "paragraph", "text"};
  std::mt19937 rng(50);
  std::vector<std::string> out;
  for (int page = 0; page < pages; ++page) {
    int bytes = 0;
    while (bytes < kPageChars) {
      std::string p;
      const int words = 30 + static_cast<int>(rng() % 90);
      for (int i = 0; i < words; ++i) {
        if (i) p += ' ';
        p += kWords[rng() % 20];
      }
      bytes += static_cast<int>(p.size());
      out.push_back(std::move(p));
    }
    // There is a last paragraph to mark, since bytes starts at 0 and the loop above runs at least
    // once per page. Fill turns the mark into a paragraph break.
    out.back() += '\f';  // the page ends here
  }
  return out;
}

// Adapts MarkerRefRelease to the service's signature, which also passes a story that the release
// does not need.
int32_t MarkerRelease(TextStory*, TextRun* run, DocRecord* document) {
  return MarkerRefRelease(run, document);
}

void AddMarkerServices(TextServices* services) {
  services->marker_ref_add = &MarkerRefAdd;
  services->marker_ref_release = &MarkerRelease;
}

// The program's services with one document at a time.
struct Program {
  // Declared first, so the services exist before the constructor's body runs and go away only
  // after the destructor's body has closed the document.
  wordproc_bench::ProgramServices services_{&AddMarkerServices};
  Program() {
    TextSetMarkerChunkReader(&NativeReadMarkerChunk);
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    previous_host = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
    dc = gdi::Dc::CreateImage(16, 16);
    // The process id keeps two runs at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("native_doc_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  ~Program() {
    // The document is closed while the services and variables it was opened under are still in
    // place.
    Close();
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
    KROSetVariable(KROV_HOSTSERVICE, previous_host);
    TextSetMarkerChunkReader(nullptr);
    fs::remove_all(dir);
  }

  void Open() {
    Close();
    scrivane::testing::NewDocRecord("Times New Roman", &record);
    MarkersInit(record);
    SListNew(&record->note_texts);
    // Lengths are in thousandths of a point: a page of 595.44 by 843.336 points with margins of 72
    // points, one inch. These fields are set before DocumentPageGeometry runs, because DocWorldNew
    // takes the record's geometry afterwards.
    record->page_width = record->host.page_width = 595440;
    record->page_height = 843336;
    record->margin_top = record->margin_bottom = record->margin_left = record->margin_right = 72000;
    record->header_distance = record->footer_distance = 36000;
    record->columns = 1;
    record->column_gap = 18000;
    record->pages_across = 2;
    record->zoom = 100;
    DocumentPageGeometry(record);
    DocWorldNew(&world, &record->geometry.setup, record);
    record->world = world;
    g = GInfo{};
    scrivane::testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
  }
  void Close() {
    // With no document open this does nothing, so Open and the destructor can call it at any time.
    if (!record) return;
    MarkersFree(record);
    scrivane::testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
  }
  // Sets the measuring handle and the size again on each call, so it has to be called after a read
  // and before the layout.
  TextStory* Body() {
    Object* frame = DocFindFrame(world, 0);
    TextStory* s = FrameStory(frame);
    s->measure_handle = &g;
    s->width = FrameSlot(frame, kSlotWidth);  // the frame's text area as it is now
    s->height = FrameSlot(frame, kSlotHeight);
    return s;
  }

  // Fills the body with one-line paragraphs at the frame's margins.
  void Fill(const std::vector<std::string>& texts) {
    Object* frame = DocFindFrame(world, 0);
    // Expects a document just opened: writing starts in block 0, and the first text goes into the
    // paragraph the story already has.
    TextStory* s = Body();
    int32_t b = 0;
    bool first = true;
    for (const std::string& t : texts) {
      // A text is not split between blocks. With 1500 bytes used of 2000, a text of 600 would make
      // 2100, so it starts the next block and the remaining 500 bytes stay unused.
      if (s->block_end[b] - s->block_start[b] + static_cast<int32_t>(t.size()) > BlockCapacity(b)) {
        ++b;
        // Both arrays grow together by 40 entries, and the new ones are cleared because resizing
        // is not relied on to do it. With 40 entries, b = 40 grows them to 80 and clears 40 to 79.
        if (b >= KROArrayCount(s->block_start)) {
          const int32_t had = KROArrayCount(s->block_start);
          _ArrayResize(reinterpret_cast<void**>(&s->block_start), had + 40);
          _ArrayResize(reinterpret_cast<void**>(&s->block_end), had + 40);
          for (int32_t i = had; i < had + 40; ++i) s->block_start[i] = s->block_end[i] = nullptr;
          s->block_capacity = static_cast<uint16_t>(had + 40);
        }
        s->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
        // End equal to start marks the block as empty.
        s->block_end[b] = s->block_start[b];
      }
      ::Paragraph* p = first ? FirstPara(s) : ParaNew(s, frame, 1);
      TextLine* line = FirstLine(p);
      const bool page_end = !t.empty() && t.back() == '\f';
      // The form feed is not stored: "abc\f" copies 3 bytes and sets break_after instead.
      const size_t n = t.size() - (page_end ? 1 : 0);
      // The line points into the block and has no text of its own, so the block must stay where it
      // is.
      line->start = s->block_end[b];
      line->length = static_cast<int16_t>(n);
      std::memcpy(line->start, t.data(), n);
      s->block_end[b] += n;
      if (page_end) p->break_after = 1;
      // Adding before the tail appends, which keeps the texts in order; the first paragraph is
      // already in the list.
      if (!first) SListAddBefore(p, &s->paras.tail);
      first = false;
    }
  }

  // The native file and the plain text of a generated document.
  const fs::path& Native(int pages) {
    // Each page count is generated once and then shared by both benchmarks. Generating opens and
    // closes the program's one document, so callers do this before opening their own.
    auto it = native.find(pages);
    if (it != native.end()) return it->second;
    const std::vector<std::string> texts = Paragraphs(pages);
    Open();
    Fill(texts);
    const fs::path path = dir / ("doc" + std::to_string(pages) + ".qmd");
    {
      PosixByteFile file(path.string(), PosixByteFile::Mode::kCreate);
      NativeWrite(record, 0, 0, &file);
    }
    std::ofstream text(dir / ("doc" + std::to_string(pages) + ".txt"));
    for (const std::string& t : texts) text << t << '\n';  // a page end stays a form feed
    Close();
    return native.emplace(pages, path).first->second;
  }

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  intptr_t previous_view = 0;
  intptr_t previous_host = 0;
  fs::path dir;
  // Page count to native file; the plain text lies beside it under the same base name.
  std::map<int, fs::path> native;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_NativeOpenLayOutSave(benchmark::State& state) {
  Program& program = TheProgram();
  const int pages = static_cast<int>(state.range(0));
  // Generated before the loop, so the time of making the document is not counted.
  const fs::path path = program.Native(pages);
  const std::string out = (program.dir / "saved.qmd").string();
  int32_t laid_out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed, and this includes closing the previous iteration's document.
    program.Open();
    state.ResumeTiming();
    PosixByteFile in(path.string(), PosixByteFile::Mode::kRead);
    if (NativeRead(0, program.record, &in) != kReadOk) {
      state.SkipWithError("the native reader failed");
      break;
    }
    TextStory* s = program.Body();
    scrivane::testing::LayOutStory(s);
    laid_out = s->frames_needed;
    // Both file objects are destroyed at the end of the loop's body, so closing them falls within
    // the timed part.
    PosixByteFile file(out, PosixByteFile::Mode::kCreate);
    if (NativeWrite(program.record, 0, 0, &file) != kWriteOk) {
      state.SkipWithError("the native writer failed");
      break;
    }
  }
  state.counters["pages"] = laid_out;
  // The size of the generated input, not of the saved copy.
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_NativeOpenLayOutSave)
    ->Arg(50)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SofficeConvertToOdt(benchmark::State& state) {
  Program& program = TheProgram();
  const int pages = static_cast<int>(state.range(0));
  // Called for the text file it writes beside the native one; the path it returns is not needed.
  program.Native(pages);
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed (make bench installs it)");
    return;
  }
  // A profile of its own under the temporary directory leaves the user's alone and is deleted with
  // that directory.
  const std::string profile = "-env:UserInstallation=file://" + (program.dir / "office-profile").string();
  const std::string command =
      "soffice " + profile + " --headless --convert-to odt --outdir " + (program.dir / "odt").string() + " " +
      (program.dir / ("doc" + std::to_string(pages) + ".txt")).string() + " >/dev/null 2>&1";
  // The first run makes the suite's profile; it is not timed.
  static bool warm = std::system(command.c_str()) == 0;
  // The warm-up runs once per process, with the command of whichever size comes first, so its
  // failure skips the later sizes too.
  if (!warm) {
    state.SkipWithError("soffice failed");
    return;
  }
  // Each iteration starts the suite as a new process, so its start-up is part of the time, while
  // the native run works inside this process.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
}
BENCHMARK(BM_SofficeConvertToOdt)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
