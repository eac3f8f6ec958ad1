// Moving the caret by character and by line, keeping a goal x so that
// vertical moves stay in one column of text.
#include <algorithm>
#include <cstdlib>

#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr int32_t kViewOpUpdate = 10;

TextLine* NextInPara(TextLine* line) { return LineOf(SListNext(line)); }
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
Paragraph* PrevPara(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}

int32_t XAt(TextStory* s, int32_t offset) {
  Paragraph* p = s->caret.para;
  return TextLineMeasure(s->caret.line, p, p->justification, 1, 0, s->caret_bottom, offset, s->caret_frame,
                         s->caret_column, s, s->current_frame, nullptr);
}

// Moves the caret one line up (-1) or down (1) at the goal x.
void Vertical(TextStory* s, Object* frame, int32_t direction, int32_t redraw) {
  Paragraph* p = s->caret.para;
  TextLine* l = s->caret.line;
  if (!p || !l) return;
  TextLine* target = nullptr;
  Paragraph* tp = p;
  if (direction < 0) {
    if (l != FirstLine(p)) {
      target = LineOf(l->node.pred);
    } else if (Paragraph* pp = PrevPara(p)) {
      tp = pp;
      target = LastLine(pp);
    }
  } else {
    if (TextLine* n = NextInPara(l)) {
      target = n;
    } else if (Paragraph* np = NextPara(p)) {
      tp = np;
      target = FirstLine(np);
    }
  }
  if (!target) {
    TextSignalError(s);
    return;
  }
  if (redraw) TextHideCaret(s);
  const int32_t goal_x = s->goal_x;
  const uint16_t goal_offset = s->caret.goal_offset;
  const uint16_t goal_column = s->caret.goal_column;
  const int32_t want = std::min<int32_t>(goal_offset, target->length);
  TextSetCaretAt(tp, target, want, 0, s, frame);
  s->goal_x = goal_x;
  s->caret.goal_offset = goal_offset;
  if (s->caret_column != goal_column) {
    s->goal_x = s->caret_x;
    s->caret.goal_offset = s->caret.offset;
  } else {
    const int32_t len = s->caret.line->length;
    int32_t off = s->caret.offset;
    int32_t x = XAt(s, off);
    if (x < s->goal_x) {
      while (x < s->goal_x && off < len) {
        const int32_t before = x;
        x = XAt(s, ++off);
        if (x > s->goal_x && std::abs(s->goal_x - before) < std::abs(x - s->goal_x)) {
          x = before;
          --off;
          break;
        }
      }
    } else if (x > s->goal_x) {
      while (x > s->goal_x && off > 0) {
        const int32_t before = x;
        x = XAt(s, --off);
        if (x < s->goal_x && std::abs(before - s->goal_x) < std::abs(s->goal_x - x)) {
          x = before;
          ++off;
          break;
        }
      }
    }
    s->caret.offset = static_cast<uint16_t>(off);
    TextCaretClamp(s);
    s->caret_x = x;
  }
  s->caret.goal_column = s->caret_column;
  TextSyncCaretFormat(s, s->current_frame);
  if (redraw && TextCaretReveal(s)) TextViewCall(s->current_frame, kViewOpUpdate, 0, 0);
}

}  // namespace

void TextCaretUp(TextStory* story, Object* frame, int32_t redraw) { Vertical(story, frame, -1, redraw); }
void TextCaretDown(TextStory* story, Object* frame, int32_t redraw) { Vertical(story, frame, 1, redraw); }

void TextCaretLeft(TextStory* story, Object* frame, int32_t interactive) {
  TextStory* s = story;
  if (!s->caret.line) return;
  if (s->caret.offset == 0) {
    if (s->caret.line == FirstLine(s->caret.para) && !PrevPara(s->caret.para)) {
      if (interactive) TextSignalError(s);
      return;
    }
    s->caret.goal_offset = 32767;
    s->goal_x = 2147483647;
    TextCaretUp(s, frame, interactive);
    s->caret.goal_offset = s->caret.offset;
    s->goal_x = s->caret_x;
    return;
  }
  if (interactive) TextHideCaret(s);
  --s->caret.offset;
  s->caret.goal_offset = s->caret.offset;
  TextCaretSetX(s, s->current_frame);
  s->caret.goal_column = s->caret_column;
  if (interactive && TextCaretReveal(s)) TextViewCall(s->current_frame, kViewOpUpdate, 0, 0);
  TextSyncCaretFormat(s, s->current_frame);
}

void TextCaretRight(TextStory* story, Object* frame, int32_t interactive, int32_t redraw) {
  TextStory* s = story;
  if (!s->caret.line) return;
  if (s->caret.offset >= s->caret.line->length) {
    if (!NextInPara(s->caret.line) && !NextPara(s->caret.para)) {
      if (interactive) TextSignalError(s);
      return;
    }
    s->caret.offset = 0;
    s->caret.goal_offset = 0;
    s->goal_x = 0;
    TextCaretDown(s, frame, redraw);
    s->goal_x = s->caret_x;
    return;
  }
  if (interactive) TextHideCaret(s);
  ++s->caret.offset;
  s->caret.goal_offset = s->caret.offset;
  TextCaretSetX(s, s->current_frame);
  s->caret.goal_column = s->caret_column;
  if (redraw && TextCaretReveal(s)) TextViewCall(s->current_frame, kViewOpUpdate, 0, 0);
  TextSyncCaretFormat(s, s->current_frame);
}
