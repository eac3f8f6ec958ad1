// Notes over a long text: 200 footnotes over a 100-page main text placed at
// the foot of their pages by a rebuild of the note texts, and the repair
// after one deletion that takes 100 references at once. The same footnotes
// rebuilt and printed by the program beside the office suite's conversion
// are in notes_print_bench.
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
#include "bench/wordproc/notes_text.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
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
using namespace notes_bench;

// Builds one document at a time in memory through a shared Program and times two operations on its
// footnotes. Each pass calls Open with the clock stopped, which closes the previous document, lays
// out the generated text and inserts the references with their note texts. The first benchmark
// then times NoteTextsRebuild; the second does that rebuild untimed and times the deletion of a
// selection spanning 100 references. The counters come from the document of the last pass.
void AddServices(TextServices* services) {
  services->marker_ref_add = &MarkerRefAdd;
  NotesFillTextServices(services);
}

struct Program {
  // Declared first, so the services exist before the constructor body runs and go away only after
  // the destructor has closed the document and the other members are gone.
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
    // The story keeps a pointer to the member g, so this Program must stay where it is while the
    // document is open.
    story->measure_handle = &g;
    story->current_frame = body;
    static const std::vector<std::string> texts = Paragraphs();
    testing::StoryFillParagraphs(story, body, texts);
    testing::LayOutStory(story);
    // Spreads the notes by whole division: 790 paragraphs would give 3, with references at indices
    // 2, 5, 8 and on to 599, and none after that. A paragraph has at most 791 bytes, so 300000
    // bytes need at least 380 paragraphs and the divisor in the loop cannot be 0.
    const int every = static_cast<int>(texts.size()) / kNotes;
    int note = 0;
    int index = 0;
    for (SListNode* n = SListFirst(&story->paras); n && note < kNotes; n = SListNext(n), ++index) {
      if (index % every != every - 1) continue;
      Paragraph* p = ParaOf(n);
      TextLine* last = LineOf(p->lines.tailpred);
      const TextPosition end{p, last, static_cast<uint16_t>(last->length)};
      // Both ends are the same position, which makes the selection a caret behind the paragraph's
      // last character.
      StorySelect(story, end, end);
      // References go in from the front of the text, so each new one must get the next number. Any
      // other answer ends the loop, and notes then shows how many were placed.
      if (NoteInsert(story, 1) != note) break;
      SListAddBefore(NoteTextNew(note, FootnoteText(note).c_str()), &record->note_texts.tail);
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
    // Indices 50 to 149 are 100 references. The end lies behind the last mark so that it is
    // deleted too, and at least 150 marks must exist.
    const TextPosition from = marks[50].at;
    const TextPosition to = AfterMark(marks[149]);
    StorySelect(s, from, to);
    state.ResumeTiming();
    TextDeleteSelection(0, s);
    state.PauseTiming();
    left = SListLength(&program.record->note_texts);
    TextUndoFlush(s);
    // The clock has to run again before the loop goes round, because the next pass begins by
    // pausing it.
    state.ResumeTiming();
  }
  state.counters["notes_left"] = left;
}
BENCHMARK(BM_RepairAfterDeleting100References)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
