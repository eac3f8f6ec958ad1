// Moving the caret by character and by line, keeping a goal x so that
// vertical moves stay in one column of text.
#include <algorithm>
#include <cstdlib>

#include "wordproc/text/text_caret.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

// Operation numbers passed to TextViewCall: the first brings the view up to date after a move, the
// second asks it to bring a rectangle into sight.
constexpr int32_t kViewOpUpdate = 10;
constexpr int32_t kViewOpReveal = 4;

// Characters word moves pass over: space, tab, no-break space and the two
// marker characters.
bool IsSeparator(uint8_t c) { return c == ' ' || c == kCharTab || c == 0xA0 || c == 5 || c == 6; }

// The character after the caret is a separator (none at a line's end).
bool AtSeparator(const TextStory* s) {
  return s->caret.offset < s->caret.line->length && IsSeparator(s->caret.line->start[s->caret.offset]);
}
bool AtLineEnd(const TextStory* s) { return s->caret.offset >= s->caret.line->length; }
bool AtParaStart(const TextStory* s) {
  return s->caret.offset == 0 && s->caret.line == FirstLine(s->caret.para);
}
// True only past the last character of the paragraph's last line; the end of an earlier line does
// not count, so word moves can run on across wrapped lines.
bool AtParaEnd(const TextStory* s) { return AtLineEnd(s) && !LineOf(SListNext(s->caret.line)); }

// A caret position noted before a step. The word loops compare it with the caret afterwards
// through Moved and stop when a step was refused, since they would otherwise never end.
struct Mark {
  TextLine* line;
  uint16_t offset;
};
Mark Here(const TextStory* s) { return Mark{s->caret.line, s->caret.offset}; }
bool Moved(const TextStory* s, Mark m) { return s->caret.line != m.line || s->caret.offset != m.offset; }

TextLine* NextInPara(TextLine* line) { return LineOf(SListNext(line)); }
// Takes the tail's predecessor without a test, so the paragraph must hold at least one line.
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
Paragraph* PrevPara(const Paragraph* p) {
  // The list's head node has no predecessor of its own. A pred without a pred is therefore that
  // head and not a paragraph, which means p is the first one.
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}

// Answers the x of an offset in the caret's line without moving the caret or the goal x, so
// Vertical can try offsets one after another.
int32_t XAt(TextStory* s, int32_t offset) {
  Paragraph* p = s->caret.para;
  return TextLineMeasure(s->caret.line, p, p->justification, 1, 0, s->caret_bottom, offset, s->caret_frame,
                         s->caret_column, s, s->current_frame, nullptr);
}

// A caret that moved down past the chain's last frame: a page main text
// frame asks for the pages up to the caret's, whose frame becomes the
// current and message frame.
void EnterCaretFrame(TextStory* s) {
  Object* at = s->current_frame;
  // Works forward only: with the current frame at index 0 and the caret in frame 1 it goes on,
  // with both at 1 it returns.
  if (!at || FrameLink(at)->index >= s->caret_frame) return;
  Object* found = TextChainFindFrame(s, at, s->caret_frame, 1);
  if (!found || found == at || FrameLink(found)->index != s->caret_frame) return;
  s->current_frame = found;
  s->message_frame = found;
  if (!s->owner) TextViewCall(found, kViewOpActivate, reinterpret_cast<intptr_t>(found), 0);
  // The x has to be measured again for the new frame. This also overwrites goal_x, which is why
  // Vertical puts its saved goal back after this call.
  TextCaretSetX(s, found);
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
  // On the story's first or last line the move is refused before the caret is hidden or any goal
  // is touched.
  if (!target) {
    TextSignalError(s);
    return;
  }
  if (redraw) TextHideCaret(s);
  // The goals are saved because placing the caret and entering another frame set them anew, and a
  // run of vertical moves must keep aiming at the x where it began.
  const int32_t goal_x = s->goal_x;
  const uint16_t goal_offset = s->caret.goal_offset;
  const uint16_t goal_column = s->caret.goal_column;
  // The goal offset is a first guess, cut to the line: goal offset 40 on a line of 25 characters
  // starts the search at 25.
  const int32_t want = std::min<int32_t>(goal_offset, target->length);
  TextSetCaretAt(tp, target, want, 0, s, frame);
  if (direction > 0) EnterCaretFrame(s);
  s->goal_x = goal_x;
  s->caret.goal_offset = goal_offset;
  // In another column the old goal x means nothing, so the place reached becomes the new goal.
  if (s->caret_column != goal_column) {
    s->goal_x = s->caret_x;
    s->caret.goal_offset = s->caret.offset;
  } else {
    const int32_t len = s->caret.line->length;
    int32_t off = s->caret.offset;
    int32_t x = XAt(s, off);
    // Steps right until x reaches the goal, then keeps the nearer of the last two offsets. With
    // goal 5000, 4800 before and 5400 after, 200 is less than 400, so it steps back; at an equal
    // distance the later offset stays.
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
      // The mirror search to the left: goal 5000, 5300 before and 4600 after keeps the offset at
      // 5300.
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
    // Refreshes the caret pointer and block for the offset found. TextCaretSetX would do that too,
    // but it would replace the goal x with the caret's x.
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
    // Goals beyond any line make the upward move land at the previous line's end: the offset is
    // cut to that line's length and no x exceeds the goal. The real position then replaces them,
    // or the next vertical move would aim far right.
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
    // With goal offset and goal x at 0 the downward move lands on the next line's first character.
    // The goal x is then taken from the caret, because an indented line does not start at x 0.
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

void TextCaretHome(TextStory* story, Object* frame, int32_t stay) {
  TextStory* s = story;
  if (!s->caret.line) return;
  if (s->caret.offset == 0) {
    if (stay) return;
    // At a line's start this goes to the end of the previous line. Offset 0 afterwards means that
    // line is empty or the story's start refused the move, and in both cases nothing is left to
    // do.
    TextCaretLeft(s, frame, 1);
    if (s->caret.offset == 0) return;
  }
  // Offset 1 followed by a step left reaches 0 through TextCaretLeft, so x, goals, format and
  // display are updated as for an ordinary move.
  s->caret.offset = 1;
  TextCaretLeft(s, frame, 1);
}

void TextCaretEnd(TextStory* story, Object* frame, int32_t stay) {
  TextStory* s = story;
  if (!s->caret.line) return;
  if (AtLineEnd(s)) {
    if (stay) return;
    // Goes to the next line's start, which on an empty line is its end as well. At the story's end
    // the move is refused and the steps below bring the caret back to the same place.
    TextCaretRight(s, frame, 1, 1);
    if (s->caret.line->length == 0) return;
  }
  if (s->caret.line->length == 0) return;
  s->caret.offset = static_cast<uint16_t>(s->caret.line->length - 1);
  TextCaretRight(s, frame, 1, 1);
}

void TextCaretWordLeft(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->caret.line) return;
  TextHideCaret(s);
  // From a line's start the first step crosses to the line before. If that was another paragraph
  // the move ends there, at its end.
  if (s->caret.offset == 0) {
    Paragraph* before = s->caret.para;
    TextCaretLeft(s, frame, 1);
    if (s->caret.para != before || AtParaStart(s)) return;
  }
  TextCaretLeft(s, frame, 1);
  for (Mark m = Here(s); AtSeparator(s); m = Here(s)) {
    TextCaretLeft(s, frame, 0);
    if (!Moved(s, m)) break;
  }
  // Runs back to the separator before the word. In "one two" from offset 7 the caret goes to 3,
  // the space, and the step right below puts it on 4.
  for (Mark m = Here(s); !AtSeparator(s) && !AtParaStart(s); m = Here(s)) {
    TextCaretLeft(s, frame, 0);
    if (!Moved(s, m)) break;
  }
  // Back onto the word's first character; a word at the paragraph's start
  // is already there.
  if (AtSeparator(s)) {
    TextCaretRight(s, frame, 0, 0);
    // When that separator was the last character of its line, the word begins on the next line, so
    // the caret goes on to that line's start.
    if (AtLineEnd(s) && !AtParaEnd(s)) TextCaretRight(s, frame, 0, 0);
  }
  if (TextCaretReveal(s)) TextViewCall(s->current_frame, kViewOpUpdate, 0, 0);
}

void TextCaretWordRight(TextStory* story, Object* frame, int32_t flag, int32_t mode) {
  TextStory* s = story;
  if (!s->caret.line) return;
  TextHideCaret(s);
  // A line's end is no separator here, so a word that continues on the next line is followed. In
  // "one two" from offset 0 mode 1 ends at 3, modes 0 and 2 at 4.
  for (Mark m = Here(s); !AtSeparator(s) && !AtParaEnd(s); m = Here(s)) {
    TextCaretRight(s, frame, 0, 0);
    if (!Moved(s, m)) break;
  }
  if (mode == 2) {
    TextCaretRight(s, frame, flag, 0);
    if (AtLineEnd(s) && !AtParaEnd(s)) TextCaretRight(s, frame, 0, 0);
  } else if (mode == 0) {
    // A line's end inside the paragraph is passed like a separator, because the next word starts
    // on the following line. At the paragraph's end the caret stays.
    for (Mark m = Here(s); (AtSeparator(s) || AtLineEnd(s)) && !AtParaEnd(s); m = Here(s)) {
      TextCaretRight(s, frame, 0, 0);
      if (!Moved(s, m)) break;
    }
  }
  if (flag && TextCaretReveal(s)) TextViewCall(s->current_frame, kViewOpUpdate, 0, 0);
}

// Asks the view to show a rectangle round the caret and answers 1 when the view returns nonzero,
// which callers take as the sign to update it. Without a frame or caret line it answers 0.
int32_t TextCaretReveal(TextStory* story) {
  TextStory* s = story;
  Object* frame = s->current_frame;
  if (!frame || !s->caret.line) return 0;
  const int32_t fl = FrameSlot(frame, kSlotFromLeft), ft = FrameSlot(frame, kSlotFromTop);
  GRect r;
  r.left = fl + std::max(0, s->caret_x - 12000);
  r.right = fl + s->caret_x + 12001;
  // The caret lies in a later frame than the current one, so its own height is no use here; the
  // lowest 72000 units of the current frame are shown instead.
  if (s->caret_frame > FrameLink(frame)->index) {
    const int32_t h = FrameSlot(frame, kSlotHeight);
    r.top = ft + h - 72000;
    r.bottom = ft + h - 1;
  } else {
    // Line heights are scaled by 1000 to frame units: bottom 30 and height 12 give the span from
    // 18000 to 30001 below the frame's top.
    r.top = ft + (s->caret_bottom - s->caret.line->height) * 1000;
    r.bottom = ft + s->caret_bottom * 1000 + 1;
  }
  return TextViewCall(frame, kViewOpReveal, reinterpret_cast<intptr_t>(&r), 0) != 0 ? 1 : 0;
}
