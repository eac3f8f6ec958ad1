/*
 * Sets up one document for the whole process and hands the same frame and story to every fuzz
 * input. The first TextStoryHost call runs Start, which aborts when a setup step reports failure;
 * later calls return the same static pair. Since inputs share that story, each must end with
 * EmptyStory, which brings it back to one paragraph with an empty first line. g_host lets
 * EmptyStory reach the recordings of the host that Start made.
 */
#include "fuzz/wordproc/text_story_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/core_startup.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_check.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace fuzz {
namespace {

// Null until Start runs, so EmptyStory needs a TextStoryHost call before it.
scrivane::testing::WorldHost* g_host = nullptr;

TextHost Start() {
  if (kro::CoreStartup() != 0) std::abort();
  static scrivane::testing::WorldHost host;
  g_host = &host;
  if (GroupTypesRegister() != 0 || TextFrameRegister() != 0) std::abort();
  DocRecord* record = nullptr;
  if (scrivane::testing::NewDocRecord("Arial", &record) != 0) std::abort();
  PageSetup setup{};
  setup.width = 595440;
  setup.height = 843336;
  setup.margin_top = setup.margin_bottom = setup.margin_left = setup.margin_right = 72000;
  setup.columns = 1;
  setup.gap = 18000;
  setup.across = setup.down = 1;
  DocWorld* world = nullptr;
  if (DocWorldNew(&world, &setup, record) != 0) std::abort();
  record->world = world;
  Object* frame = nullptr;
  if (ObjectNew(&frame, kTextFrameId, 1) != 0) std::abort();
  frame->owner = frame->document = world;
  frame->page = 0;
  SListAddAfter(frame, &world->pages[0]->objects);
  const int32_t values[] = {72000, 72000, 504000, 360000};
  for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(frame, slot, values[slot]);
  for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
    FrameSlotSet(frame, slot, 3600);
  FrameSlotSet(frame, kSlotColumns, 1);
  // The bounds restate the four slot values as edges: 72000 + 504000 = 576000 and 72000 + 360000 =
  // 432000. A change to one needs the other.
  frame->bounds = GRect{72000, 72000, 576000, 432000};
  if (ObjectAdopt(nullptr, frame, 1) != 0) std::abort();
  TextStory* story = FrameStory(frame);
  story->current_frame = frame;
  world->active = frame;
  return TextHost{frame, story};
}

}  // namespace

TextHost& TextStoryHost() {
  static TextHost host = Start();
  return host;
}

void CheckStory(const TextStory* story) {
  const std::string broken = scrivane::testing::StoryCheck(story);
  if (!broken.empty()) {
    std::fprintf(stderr, "story broken: %s\n", broken.c_str());
    std::abort();
  }
}

void EmptyStory(TextHost& host) {
  TextStory* s = host.story;
  TextSelectAll(s, host.frame, 0);
  // With nothing selected the delete is skipped, and a story the input left empty still goes
  // through the checks below.
  const bool empty = s->sel_start.line == s->sel_end.line && s->sel_start.offset == s->sel_end.offset;
  if (!empty && TextDeleteRange(s, host.frame) != 0) std::abort();
  TextUndoFlush(s);
  CheckStory(s);
  if (SListNext(FirstPara(s)) || FirstLine(FirstPara(s))->length != 0) std::abort();
  // The host records every call; one input's calls are not kept.
  g_host->recording().calls.clear();
  g_host->recording().view_calls.clear();
}

}  // namespace fuzz
