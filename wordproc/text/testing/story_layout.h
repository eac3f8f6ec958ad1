// Lays a whole story out as the re-layout passes do: every paragraph from
// its first line, starting at the chain's first frame, moving on to the next
// column or frame where a paragraph's first line does not fit; then the chain
// is flowed and the frames recounted. Shared by the layout tests and the
// layout benchmark.
#ifndef WORDPROC_TEXT_TESTING_STORY_LAYOUT_H_
#define WORDPROC_TEXT_TESTING_STORY_LAYOUT_H_

#include <cstdint>

#include "wordproc/text/text_break.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {

// 0, or the first error a paragraph's layout gave (the story is then left
// as it stood, unflowed).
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
