// What the layout tests and the layout benchmark share: the screen and the
// measuring context lines are laid out with, and a whole-story layout as the
// re-layout passes do it.
#ifndef WORDPROC_TEXT_TESTING_STORY_LAYOUT_H_
#define WORDPROC_TEXT_TESTING_STORY_LAYOUT_H_

#include <cstdint>

#include "core/gdraw.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {

// A 1200-pixel square screen at 96 pixels an inch and 100%, and a measuring
// context for the world's document drawing into dc at its scale.
inline void SetUpMeasuring(DocWorld* world, DocRecord* record, gdi::Dc* dc, PageLayout* layout, GInfo* g) {
  layout->zoom = 100;
  layout->ppi_x = layout->ppi_y = layout->device_ppi_x = layout->device_ppi_y = 96;
  layout->units_per_pixel_x = layout->units_per_pixel_y = 750;
  layout->visible_right = layout->visible_bottom = 1199;
  layout->visible_width = layout->visible_height = 1200;
  g->world = world;
  g->document = record;
  g->host = &record->host;
  g->layout = layout;
  g->dc = dc;
  g->pixel_x = g->pixel_y = 750;
  g->clip_right = g->clip_bottom = 1199;
  g->kind = 1;
}

// Lays the story out paragraph by paragraph from its first line, starting
// at the chain's first frame and moving on to the next column or frame where
// a paragraph's first line does not fit; then flows the chain and recounts
// the frames. 0, or the first error a paragraph's layout gave (the story is
// then left as it stood, unflowed).
inline int32_t LayOutStory(TextStory* s) {
  Object* frame = s->current_frame;
  while (FrameLink(frame)->prev) frame = FrameLink(frame)->prev;
  s->layout_frame = frame;
  int32_t running = 0, chain = 0, column = 0, changed = 0;
  ::Paragraph* p = FirstPara(s);
  TextLineHeight(FirstLine(p), p, s);
  int32_t bottom = s->top_margin / 1000 + FirstLine(p)->height;
  for (;;) {
    const int32_t error =
        TextLayout(s, &changed, &running, &bottom, &chain, &column, FirstLine(p), p, kLayoutParagraph, 0, 0);
    if (error != 0) return error;
    ::Paragraph* np = ParaOf(SListNext(p));
    if (!np) break;
    TextLineHeight(FirstLine(np), np, s);
    bottom += FirstLine(np)->height;
    Object* f = s->layout_frame;
    const int32_t code = TextLineFitsFrame(FirstLine(np), np, &bottom, column, s, f);
    if (code == kFlowNextColumn) ++column;
    if (code == kFlowNextFrame || column >= s->columns) {
      column = 0;
      ++chain;
      s->layout_frame = TextChainFindFrame(s, f, chain, 0);
    }
    p = np;
  }
  s->layout_frame = nullptr;
  TextFlowChain(s, frame, 0);
  TextHeightChanged(kHeightRecount, s);
  return 0;
}

}  // namespace scrivane::testing

#endif  // WORDPROC_TEXT_TESTING_STORY_LAYOUT_H_
