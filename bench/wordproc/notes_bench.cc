// Notes beside an office suite: 200 footnotes over a 100-page main text
// (fixed seed), placed at the foot of their pages by a rebuild of the note
// texts; the office suite converts a flat ODT of the same text and
// footnotes to PDF ("soffice --headless --convert-to pdf", from the
// benchmark-only package list; without it its run is skipped). And the
// repair after one deletion that takes 100 references at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/wordproc/bench_program.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_notes.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

constexpr int kPages = 100;
constexpr int kNotes = 200;
constexpr int kPageChars = 3000;

std::vector<std::string> Paragraphs() {
  static const char* const kWords[] = {"notes", "stand",  "at",   "the",   "foot", "of",    "their",
                                       "pages", "while",  "text", "flows", "over", "many",  "frames",
                                       "and",   "numbers", "keep", "their", "order", "always"};
  std::mt19937 rng(92);
  std::vector<std::string> out;
  int bytes = 0;
  while (bytes < kPages * kPageChars) {
    std::string p;
    const int words = 40 + static_cast<int>(rng() % 60);
    for (int i = 0; i < words; ++i) p += std::string(i ? " " : "") + kWords[rng() % 20];
    bytes += static_cast<int>(p.size());
    out.push_back(std::move(p));
  }
  return out;
}

std::string NoteText(int i) { return "Footnote " + std::to_string(i + 1) + " explains a point of the text."; }

void AddServices(TextServices* services) {
  services->marker_ref_add = &MarkerRefAdd;
  NotesFillTextServices(services);
}

struct Program {
  wordproc_bench::ProgramServices services_{&AddServices};
  Program() {
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    dc = gdi::Dc::CreateImage(16, 16);
  }
  ~Program() {
    Close();
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
  }
  // A document whose body holds the text laid out, with a note reference at
  // the end of every n-th paragraph and its text in footnote placement.
  TextStory* Open() {
    Close();
    testing::NewDocRecord("Times New Roman", &record);
    MarkersInit(record);
    SListNew(&record->note_texts);
    SListNew(&record->free_note_numbers);
    record->note_offset = 1;
    record->note_settings[kNotePlacementAt] = kNotesAtFoot;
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
    g = GInfo{};
    testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
    body = DocFindFrame(world, kRoleBody);
    body->flags |= kObjectActive;
    world->active = body;
    TextStory* story = FrameStory(body);
    story->width = FrameSlot(body, kSlotWidth);
    story->height = FrameSlot(body, kSlotHeight);
    story->measure_handle = &g;
    story->current_frame = body;
    static const std::vector<std::string> texts = Paragraphs();
    testing::StoryFillParagraphs(story, body, texts);
    testing::LayOutStory(story);
    const int every = static_cast<int>(texts.size()) / kNotes;
    int note = 0;
    int index = 0;
    for (SListNode* n = SListFirst(&story->paras); n && note < kNotes; n = SListNext(n), ++index) {
      if (index % every != every - 1) continue;
      Paragraph* p = ParaOf(n);
      TextLine* last = LineOf(p->lines.tailpred);
      const TextPosition end{p, last, static_cast<uint16_t>(last->length)};
      StorySelect(story, end, end);
      if (NoteInsert(story, 1) != note) break;
      SListAddBefore(NoteTextNew(note, NoteText(note).c_str()), &record->note_texts.tail);
      ++note;
    }
    notes = note;
    return story;
  }
  void Close() {
    if (!record) return;
    NoteTextListFree(record);
    MarkersFree(record);
    while (void* node = SListRemHead(&record->free_note_numbers)) MemRelease(node);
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
  int notes = 0;
  intptr_t previous_view = 0;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_Rebuild200Footnotes100Pages(benchmark::State& state) {
  Program& program = TheProgram();
  int32_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open();
    state.ResumeTiming();
    NoteTextsRebuild(program.body, s);
    pages = s->frames_in_chain;
  }
  state.counters["pages"] = pages;
  state.counters["notes"] = program.notes;
}
BENCHMARK(BM_Rebuild200Footnotes100Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepairAfterDeleting100References(benchmark::State& state) {
  Program& program = TheProgram();
  int32_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open();
    NoteTextsRebuild(program.body, s);
    // From the 51st reference to the 150th, and everything between.
    const std::vector<NoteMark> marks = NoteMarksOf(s, kCharMarker2);
    const TextPosition from = marks[50].at;
    const TextPosition to = AfterMark(marks[149]);
    StorySelect(s, from, to);
    state.ResumeTiming();
    TextDeleteSelection(0, s);
    state.PauseTiming();
    left = SListLength(&program.record->note_texts);
    TextUndoFlush(s);
    state.ResumeTiming();
  }
  state.counters["notes_left"] = left;
}
BENCHMARK(BM_RepairAfterDeleting100References)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// The same text and footnotes as a flat ODT.
bool WriteFlatOdt(const fs::path& path) {
  const std::vector<std::string> texts = Paragraphs();
  const int every = static_cast<int>(texts.size()) / kNotes;
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
         "style:font-name=\"Times New Roman\" fo:font-size=\"12pt\"/></style:default-style></office:styles>"
         "<office:body><office:text>\n";
  int note = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    out << "<text:p>" << XmlEscape(texts[i]);
    if (note < kNotes && static_cast<int>(i) % every == every - 1) {
      out << "<text:note text:id=\"n" << note << "\" text:note-class=\"footnote\"><text:note-citation>"
          << note + 1 << "</text:note-citation><text:note-body><text:p>" << XmlEscape(NoteText(note))
          << "</text:p></text:note-body></text:note>";
      ++note;
    }
    out << "</text:p>\n";
  }
  out << "</office:text></office:body></office:document>\n";
  return out.good();
}

void BM_SofficeFlatOdtToPdf(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed (make bench installs it)");
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("notes_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path odt = dir / "notes.fodt";
  if (!WriteFlatOdt(odt)) {
    state.SkipWithError("the flat ODT could not be written");
    return;
  }
  const std::string profile = "-env:UserInstallation=file://" + (dir / "office-profile").string();
  const std::string command = "soffice " + profile + " --headless --convert-to pdf --outdir " +
                              (dir / "office").string() + " " + odt.string() + " >/dev/null 2>&1";
  // The first run makes the suite's profile; it is not timed.
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("soffice failed");
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
  const std::string info = "pdfinfo '" + (dir / "office" / "notes.pdf").string() + "' 2>/dev/null";
  if (FILE* pipe = popen(info.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
      if (std::string(line).rfind("Pages:", 0) == 0) state.counters["pages"] = std::atoi(line + 6);
    pclose(pipe);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SofficeFlatOdtToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
