// A document of the word processor as the text benchmarks open it: the
// program's services, one document of one page and a free frame on it whose
// story a benchmark fills with paragraphs, laid out, on a 1200-pixel image
// to measure and paint on.
#ifndef BENCH_WORDPROC_BENCH_DOCUMENT_H_
#define BENCH_WORDPROC_BENCH_DOCUMENT_H_

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/wordproc/bench_program.h"
#include "core/array.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "platform/ui/wx_start.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"

namespace wordproc_bench {

using namespace scrivane;

// The handle the page view paints with at once, while a benchmark wants it.
inline GInfo* g_paint = nullptr;

// The page view's painting at once (operation 13): the frame's message 29
// with the view's handle; everything else answered 0.
inline intptr_t PaintingView(void* object, int32_t operation, intptr_t, intptr_t b) {
  if (operation == 13 && g_paint) {
    auto* frame = static_cast<Object*>(object);
    return frame->def->msgfunc(frame, kMsgDrawCaret, g_paint, b);
  }
  return 0;
}

// The program's services, one document of one page and a free frame on it
// whose story the benchmarks fill; a 1200-pixel screen to paint on.
struct DocumentProgram {
  wordproc_bench::ProgramServices services_;
  DocumentProgram() {
    kro::ui::StartGui(kro::ui::GuiChoice::kHeadless);
    previous_view = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&PaintingView));
    dc = gdi::Dc::CreateImage(1200, 1200);
  }
  ~DocumentProgram() {
    Close();
    KROSetVariable(KROV_VIEWSERVICE, previous_view);
    kro::ui::StopGui();
  }

  // A new document whose frame's story holds texts, one paragraph each,
  // laid out.
  TextStory* Open(const std::vector<std::string>& texts, int32_t height) {
    Close();
    scrivane::testing::NewDocRecord("Times New Roman", &record);
    PageSetup setup{};
    setup.width = 595440;
    setup.height = 843336;
    setup.margin_top = setup.margin_bottom = setup.margin_left = setup.margin_right = 72000;
    setup.columns = 1;
    setup.gap = 18000;
    setup.across = setup.down = 1;
    DocWorldNew(&world, &setup, record);
    record->world = world;
    g = GInfo{};
    scrivane::testing::SetUpMeasuring(world, record, dc.get(), &layout, &g);
    g_paint = &g;
    ObjectNew(&frame, kTextFrameId, 1);
    frame->owner = frame->document = world;
    SListAddAfter(frame, &world->pages[0]->objects);
    const int32_t values[] = {72000, 72000, 451440, height};
    for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(frame, slot, values[slot]);
    for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
      FrameSlotSet(frame, slot, 3600);
    FrameSlotSet(frame, kSlotColumns, 1);
    frame->bounds = GRect{72000, 72000, 72000 + 451440, 72000 + height};
    ObjectAdopt(nullptr, frame, 1);
    TextStory* s = FrameStory(frame);
    s->current_frame = frame;
    world->active = frame;
    s->measure_handle = &g;
    // Room in the block tables for the whole text.
    const int32_t blocks = static_cast<int32_t>(texts.size()) + kTextBlockMax / 2;
    const int32_t tables = std::min(blocks, kTextBlockMax);
    _ArrayResize(reinterpret_cast<void**>(&s->block_start), tables);
    _ArrayResize(reinterpret_cast<void**>(&s->block_end), tables);
    for (int32_t i = s->block_capacity; i < tables; ++i) s->block_start[i] = s->block_end[i] = nullptr;
    s->block_capacity = static_cast<uint16_t>(tables);
    std::vector<scrivane::testing::ParaSpec> paras;
    int32_t block = 0, used = 0;
    for (const std::string& t : texts) {
      // Blocks filled to nine tenths, as a story that was typed.
      if (used + static_cast<int32_t>(t.size()) > BlockCapacity(block) * 9 / 10) {
        ++block;
        used = 0;
      }
      used += static_cast<int32_t>(t.size());
      paras.push_back({{{t, block}}});
    }
    scrivane::testing::StoryBuild(s, frame, paras);
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
      ::Paragraph* p = ParaOf(n);
      p->first_indent = p->left_indent = s->left_margin;
      p->right_indent = s->right_margin;
    }
    scrivane::testing::LayOutStory(s);
    Caret(s, FirstPara(s), FirstLine(FirstPara(s)), 0);
    return s;
  }
  void Close() {
    if (!record) return;
    if (frame) TextUndoFlush(FrameStory(frame));
    TextClipScrapShutdown();
    scrivane::testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
    frame = nullptr;
  }
  static void Caret(TextStory* s, ::Paragraph* p, TextLine* l, int32_t offset) {
    TextSetCaretAt(p, l, offset, 0, s, s->current_frame);
    TextCaretRefresh(s);
    s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, l, static_cast<uint16_t>(offset)};
  }

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* frame = nullptr;
  intptr_t previous_view = 0;
};

}  // namespace wordproc_bench

#endif  // BENCH_WORDPROC_BENCH_DOCUMENT_H_
