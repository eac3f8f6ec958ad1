// Footnotes printed beside an office suite: the program, on the GUI layer's
// headless driver, holds a 100-page text with 200 footnotes placed at the
// foot of their pages and prints it to PDF through its view's print loop,
// which rebuilds the note texts before the pages go out; the office suite
// converts a flat ODT of the same text and footnotes to PDF ("soffice
// --headless --convert-to pdf", from the benchmark-only package list;
// without it its run is skipped).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/wordproc/headless_program.h"
#include "bench/wordproc/notes_text.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/shell.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_story.h"

namespace {

using namespace scrivane;
using namespace notes_bench;
namespace fs = std::filesystem;

// The program with the text opened from a plain-text file (one paragraph a
// line) and the footnotes put in as the Notes dialog's Apply puts them: a
// reference at the end of every n-th paragraph, its text in note order.
struct Program : wordproc_bench::HeadlessProgram {
  Program() : HeadlessProgram("notes_print_bench") {
    if (!ok) return;
    const fs::path text = dir / "notes.txt";
    {
      std::ofstream out(text, std::ios::binary);
      for (const std::string& p : Paragraphs()) out << p << "\r\n";
    }
    doc = app->OpenDocumentFile(text.c_str());
    view = doc ? dynamic_cast<CScrivaneView*>(doc->views().front()) : nullptr;
    if (!view) {
      ok = false;
      return;
    }
    DocRecord* record = view->Record();
    record->note_settings[kNotePlacementAt] = kNotesAtFoot;
    DocWorld* world = record->world;
    Object* body = DocFindFrame(world, kRoleBody);
    if (!DocGetTextObject(world)) {
      body->flags |= kObjectActive;
      world->active = body;
    }
    TextStory* story = FrameStory(body);
    const int every = static_cast<int>(Paragraphs().size()) / kNotes;
    for (int note = 0; note < kNotes; ++note) {
      StoryCaretTo(story, StoryPlace{(note + 1) * every - 1, 100000});
      if (NoteInsert(story, 1) != note) break;
      SListAddBefore(NoteTextNew(note, FootnoteText(note).c_str()), &record->note_texts.tail);
      notes = note + 1;
    }
    NoteTextsRebuild(body, story);
    pdf = dir / "notes.pdf";
  }
  kro::ui::CDocument* doc = nullptr;
  CScrivaneView* view = nullptr;
  fs::path pdf;
  int notes = 0;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_ScrivaneRebuild200FootnotesPrintPdf(benchmark::State& state) {
  Program& program = TheProgram();
  if (!program.ok || program.notes != kNotes) {
    state.SkipWithError("the document with its notes could not be made");
    return;
  }
  for (auto _ : state)
    if (!program.view->PrintDocument(TRUE)) {
      state.SkipWithError("printing failed");
      break;
    }
  state.counters["pages"] = wordproc_bench::PdfPages(program.pdf);
  state.counters["notes"] = static_cast<double>(SListLength(&program.view->Record()->note_texts));
}
BENCHMARK(BM_ScrivaneRebuild200FootnotesPrintPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SofficeFlatOdtToPdf(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed (make bench installs it)");
    return;
  }
  Program& program = TheProgram();
  const fs::path odt = program.dir / "office_notes.fodt";
  if (!WriteFlatOdt(odt)) {
    state.SkipWithError("the flat ODT could not be written");
    return;
  }
  const std::string profile = "-env:UserInstallation=file://" + (program.dir / "office-profile").string();
  const std::string command = "soffice " + profile + " --headless --convert-to pdf --outdir " +
                              (program.dir / "office").string() + " " + odt.string() + " >/dev/null 2>&1";
  wordproc_bench::TimeCommand(state, command);
  state.counters["pages"] = wordproc_bench::PdfPages(program.dir / "office" / "office_notes.pdf");
}
BENCHMARK(BM_SofficeFlatOdtToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
