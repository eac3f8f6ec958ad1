// A document of the word processor whose page body holds a benchmark's
// story: the program's services with the program's own view service (so the
// body's chain gains the pages its text needs), one A4 document and the
// body's story filled with paragraphs, measured on a small image, the body
// the active object.
#ifndef BENCH_WORDPROC_BENCH_BODY_H_
#define BENCH_WORDPROC_BENCH_BODY_H_

#include <memory>
#include <string>
#include <vector>

#include "bench/wordproc/bench_program.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_frame.h"

namespace wordproc_bench {

struct BodyDocument {
  ProgramServices services_;
  BodyDocument() {
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
    dc = gdi::Dc::CreateImage(16, 16);
  }
  virtual ~BodyDocument() {
    Close();
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
  }
  // A new document whose body story holds texts, one paragraph each (not
  // laid out yet); the body is active.
  TextStory* Open(const std::vector<std::string>& texts) {
    Close();
    scrivane::testing::NewDocRecord("Times New Roman", &record);
    Opened();
    PageSetup s{};
    s.width = 595440;
    s.height = 843336;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = 72000;
    s.columns = 1;
    s.gap = 18000;
    s.across = s.down = s.flags = 1;
    DocWorldNew(&world, &s, record);
    record->world = world;
    g = GInfo{};
    scrivane::testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
    frame = DocFindFrame(world, kRoleBody);
    story = FrameStory(frame);
    story->width = FrameSlot(frame, kSlotWidth);
    story->height = FrameSlot(frame, kSlotHeight);
    story->columns = 1;
    story->measure_handle = &g;
    scrivane::testing::StoryFillParagraphs(story, frame, texts);
    world->active = frame;
    story->current_frame = frame;
    return story;
  }
  void Close() {
    if (!record) return;
    Closing();
    scrivane::testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
  }
  // What a benchmark adds to the record when it is made and before it goes.
  virtual void Opened() {}
  virtual void Closing() {}

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* frame = nullptr;
  TextStory* story = nullptr;
  intptr_t previous_view = 0;
};

}  // namespace wordproc_bench

#endif  // BENCH_WORDPROC_BENCH_BODY_H_
