// Mouse presses, drags and releases in a text frame, and the selection's
// bookkeeping.
#include "wordproc/text/text_select.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "core/gdraw.h"
#include "core/gtext.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kViewOpUpdateWindow = 10;

// The paragraph need not be compared, since a line belongs to one paragraph. Two cleared
// positions, both with a null line, count as the same.
bool SamePosition(const TextPosition& a, const TextPosition& b) {
  return a.line == b.line && a.offset == b.offset;
}
constexpr int32_t kHostOpUpdateViews = 20;
// Mouse moves change the selection only while mouse_tracking holds this value; Press sets it, and
// a release or cancel sets it back to 0.
constexpr uint8_t kTrackingMouse = 2;
constexpr uint32_t kEvTYDO = KROFourCC("TYDO");

Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
TextLine* NextLineOf(const TextLine* l) { return LineOf(SListNext(l)); }

constexpr int32_t kViewOpDrawNow = 13;
// The highlight's extra width past a paragraph's end when the pilcrow cannot
// be measured (internal units).
constexpr int32_t kPilcrowFallback = 8000;

// Clamps a 64-bit result into 32 bits, so callers must do their sums in int64_t before passing
// them in. The lowest value is INT32_MIN + 1, which can still be negated.
int32_t Clip(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }
Paragraph* PrevPara(const Paragraph* p) {
  // The list's head node has no predecessor of its own, so a pred without a pred means p is the
  // first paragraph.
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}

// A walk position over the lines: the line's bottom (points from its frame's
// top), column, chain index and frame.
struct Walk {
  int32_t bottom = 0;
  int32_t column = 0;
  int32_t chain = 0;
  // Null once the chain has no frame for the index. The walk may go on with a null frame, but
  // PaintAt then draws nothing.
  Object* frame = nullptr;
};

// Where the caret line stands.
Walk CaretWalk(TextStory* s, Object* frame) {
  Walk w;
  w.bottom = s->caret_bottom;
  w.column = s->caret_column;
  w.chain = s->caret_frame;
  Object* any = frame ? frame : s->current_frame;
  // caret_frame is an index counted along the chain, so the search starts at the chain's first
  // frame and not at the frame passed in.
  w.frame = any ? TextChainFindFrame(s, TextChainFirst(s, any), s->caret_frame, 0) : nullptr;
  return w;
}

// The next line in story order, its bottom, column and frame.
bool StepForward(TextStory* s, TextLine** l, Paragraph** p, Walk* w) {
  // At a paragraph's last line the walk goes on with the first line of the next paragraph. At the
  // end of the story it returns false and leaves line, paragraph and walk as they were.
  TextLine* next = NextLineOf(*l);
  Paragraph* np = *p;
  if (!next) {
    np = NextPara(*p);
    if (!np) return false;
    next = FirstLine(np);
  }
  w->bottom += next->height;
  // The fit test gets the address of bottom, so it can correct the value when the line moves to
  // another column or frame.
  const int32_t code = TextLineFitsFrame(next, np, &w->bottom, w->column, s, w->frame);
  if (code == kFlowNextColumn) ++w->column;
  // Running out of columns counts as a frame change. With two columns, a step from column 1 gives
  // 2, which becomes column 0 of the next frame in the chain.
  if (code == kFlowNextFrame || w->column >= std::max<int32_t>(1, s->columns)) {
    w->column = 0;
    ++w->chain;
    w->frame = w->frame ? TextChainFindFrame(s, w->frame, w->chain, 0) : nullptr;
  }
  *l = next;
  *p = np;
  return true;
}

// The line before in story order; a line that began a column goes back to
// the bottom of the column (or frame) before.
bool StepBack(TextStory* s, TextLine** l, Paragraph** p, Walk* w) {
  // The first line of a paragraph steps to the last line of the paragraph before. At the start of
  // the story nothing is changed and false comes back.
  TextLine* up = *l == FirstLine(*p) ? nullptr : LineOf((*l)->node.pred);
  Paragraph* up_para = *p;
  if (!up) {
    up_para = PrevPara(*p);
    if (!up_para) return false;
    up = LineOf(up_para->lines.tailpred);
  }
  // The top of the current line is the bottom of the line above: a line with bottom 40 and height
  // 12 puts the line above at 28. TextLineAtColumnTop may replace this when a column boundary lies
  // between them.
  int32_t bottom = w->bottom - (*l)->height;
  if ((w->column > 0 || w->chain > 0) && w->frame) {
    Object* before = w->frame;
    // From column 0 the line above may stand in the frame before; from a later column it can only
    // stand in the same frame.
    if (w->column == 0) before = TextChainFindFrameBack(s, w->frame, w->chain - 1, 0);
    if (before && TextLineAtColumnTop(up, &bottom, s, before)) {
      if (w->column == 0) {
        --w->chain;
        w->frame = before;
        w->column = up->column;
      } else {
        --w->column;
      }
    }
  }
  w->bottom = bottom;
  *l = up;
  *p = up_para;
  return true;
}

// Paints a line unless it lies beyond the chain's frames.
void PaintAt(TextStory* s, TextLine* l, Paragraph* p, const Walk& w) {
  // A frames_in_chain of 0 sets no limit; otherwise valid chain indexes run from 0 to
  // frames_in_chain - 1.
  if (!w.frame || (s->frames_in_chain > 0 && w.chain >= s->frames_in_chain)) return;
  TextPaintHighlightLine(l, p, w.bottom, w.chain, w.column, s, w.frame);
}

// Paints l and each following line up to and including end_line. The walk comes by value, so the
// caller's copy still describes the line it began with.
void TextPaintLinesForward(TextLine* l, Paragraph* p, Walk w, TextLine* end_line, TextStory* s) {
  for (;;) {
    PaintAt(s, l, p, w);
    if (l == end_line || !StepForward(s, &l, &p, &w)) return;
  }
}

// The counterpart that runs upwards and includes start_line. It too works on its own copy of the
// walk, which TextSetSelection relies on.
void TextPaintLinesBack(TextLine* l, Paragraph* p, Walk w, TextLine* start_line, TextStory* s) {
  for (;;) {
    PaintAt(s, l, p, w);
    if (l == start_line || !StepBack(s, &l, &p, &w)) return;
  }
}

// Whether line a lies strictly before line b in story order.
bool LineBefore(TextLine* a, Paragraph* pa, TextLine* b, Paragraph* pb) {
  // The order is strict: a line is not before itself. Within one paragraph the lines are searched
  // from a onwards, and across paragraphs the paragraph list alone decides.
  if (a == b) return false;
  if (pa == pb) {
    for (TextLine* l = NextLineOf(a); l; l = NextLineOf(l))
      if (l == b) return true;
    return false;
  }
  for (Paragraph* p = NextPara(pa); p; p = NextPara(p))
    if (p == pb) return true;
  return false;
}

// Whether line l of p lies strictly between the lines of a and b.
bool LineInside(TextLine* l, Paragraph* p, const TextPosition& a, const TextPosition& b) {
  return LineBefore(a.line, a.para, l, p) && LineBefore(l, p, b.line, b.para);
}

// The x extent (internal units from the frame's left) that a selection from
// a to b highlights on line l; false when it highlights nothing there.
bool Extent(TextLine* l, Paragraph* p, const TextHighlightRecord* r, GInfo* g, TextStory* s, Object* frame,
            const TextPosition& a, const TextPosition& b, int32_t* left, int32_t* right) {
  // Cleared or equal ends highlight nothing, which also covers a saved selection that was never
  // set.
  if (!a.line || !b.line || SamePosition(a, b)) return false;
  const bool has_start = l == a.line, has_end = l == b.line;
  if (!has_start && !has_end && !LineInside(l, p, a, b)) return false;
  // Gives the x position after count characters of the line, using the same bottom, chain and
  // column the line is drawn with.
  auto measure = [&](int32_t count) {
    return TextLineMeasure(l, p, p->justification, 1, 0, r->bottom, count, r->chain, r->column, s, frame, g);
  };
  *left = measure(has_start ? a.offset : 0);
  if (has_end) {
    *right = measure(b.offset);
  } else {
    *right = measure(l->length);
    // Only a selection that ends on a later line gets here. An empty paragraph in the middle of a
    // selection thus still shows a highlight one pilcrow wide.
    if (l == LineOf(p->lines.tailpred)) {
      // The selection runs on past the paragraph's end: one pilcrow wider.
      TextRun* run = RunOf(p->runs.tailpred);
      TextSetRunFont(g, run, run->style2, s, frame);
      const int32_t pilcrow = GGetTextLength(g, "\xB6", 1);
      *right += pilcrow > 0 ? pilcrow : kPilcrowFallback;
    }
  }
  // A selection that starts at the very end of a line inside a paragraph has no width there and
  // counts as no highlight.
  return *right > *left;
}

// Adds up the lengths of the lines before this one. With a position's offset added, this gives the
// index in the paragraph that ParaFindRun takes.
int32_t LineIndexOf(const Paragraph* p, const TextLine* line) {
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l && LineOf(l) != line; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}

TextPosition CaretPosition(const TextStory* s) {
  return TextPosition{s->caret.para, s->caret.line, s->caret.offset};
}
bool SelectionEmpty(const TextStory* s) { return SamePosition(s->sel_start, s->sel_end); }

// Whether a lies before b in story order.
bool Before(const TextPosition& a, const TextPosition& b) {
  // On the same line the offsets decide, and equal positions are not before one another. Callers
  // that want "at or before" test SamePosition as well or negate the swapped call.
  if (a.line == b.line) return a.offset < b.offset;
  if (a.para == b.para) {
    for (TextLine* l = a.line; l; l = NextLineOf(l))
      if (l == b.line) return true;
    return false;
  }
  for (Paragraph* p = a.para; p; p = NextPara(p))
    if (p == b.para) return true;
  return false;
}

void PlaceCaret(TextStory* s, const TextPosition& at) {
  s->caret.para = at.para;
  s->caret.line = at.line;
  s->caret.offset = at.offset;
  // The goal offset follows the new offset, so an older goal does not outlive this placement.
  // Column, frame index and bottom are not written here; HitCaret stores those itself.
  s->caret.goal_offset = at.offset;
  TextCaretRefresh(s);
}

// Word characters for selection: anything but the separators.
bool Separator(uint8_t c) {
  return c == kCharSpace || c == kCharTab || c == kCharNoBreakSpace || c == kCharMarker || c == kCharMarker2;
}
bool Punctuation(uint8_t c) {
  switch (c) {
    case '[':
    case '\\':
    case ']':
    case '^':
    case '_':
    case '{':
    case '|':
    case '}':
    case '~':
    case 0xA8:
    case 0xB4:
      return true;
    default:
      return c < 0x41;
  }
}

// Widens the caret by the drag's unit.
void WidenByUnit(TextStory* s, Object* frame) {
  if (s->select_unit == kUnitCharacters) return;
  TextLine* l = s->caret.line;
  const TextPosition caret = CaretPosition(s);
  // The caret counts as after the anchor when the two are equal, so the widening then goes
  // forwards.
  const bool after = !Before(caret, s->sel_anchor);
  int32_t o = s->caret.offset;
  if (s->select_unit == kUnitLines) {
    o = after ? l->length : 0;
  } else if (after) {
    // While the caret is still within the word first picked, it goes to that word's end, so the
    // word stays whole. In "one two three" with "two" picked (4 to 7), offset 5 becomes 7, offset
    // 9 runs on to 13, and offset 2 goes back to 0.
    if (Before(caret, s->second_anchor) || SamePosition(caret, s->second_anchor)) {
      PlaceCaret(s, s->second_anchor);
      return;
    }
    while (o < l->length && !Separator(l->start[o])) ++o;
  } else {
    while (o > 0 && !Separator(l->start[o - 1])) --o;
  }
  (void)frame;
  PlaceCaret(s, TextPosition{s->caret.para, l, static_cast<uint16_t>(o)});
}

// Selects the caret's line: unit 2, anchor and start at its start, end and
// second anchor at its end.
void SelectLine(TextStory* s, Object* frame) {
  s->select_unit = kUnitLines;
  TextLine* l = s->caret.line;
  const TextPosition start{s->caret.para, l, 0};
  const TextPosition end{s->caret.para, l, static_cast<uint16_t>(l->length)};
  s->sel_anchor = s->sel_start = start;
  // The caret is set to the line's end before TextSetSelection, which starts its walk over the
  // lines from the caret line.
  PlaceCaret(s, end);
  s->sel_end = s->second_anchor = end;
  TextSetSelection(l, s->caret.para, l, s->caret.para, s, frame);
  TextSaveSelection(s);
}

void HitCaret(TextStory* s, Object* frame, const TextMouseRecord* r) {
  Paragraph* para = nullptr;
  TextLine* line = nullptr;
  uint8_t* pointer = nullptr;
  int32_t x = 0, bottom = 0, column = 0, index = 0;
  uint16_t offset = 0;
  Object* hit_frame = frame;
  TextHitTest(&para, &line, &pointer, &x, &offset, &bottom, &column, &index, s, &hit_frame,
              GPoint{r->x, r->y}, frame, nullptr, 0);
  // Without a hit the caret and its column, frame index and bottom keep their old values.
  if (!para || !line) return;
  PlaceCaret(s, TextPosition{para, line, offset});
  // These three fields must describe the same line as the caret, because CaretWalk takes them as
  // the starting point for painting highlights.
  s->caret_column = static_cast<uint16_t>(column);
  s->caret_frame = static_cast<uint16_t>(index);
  s->caret_bottom = bottom;
  if (hit_frame) s->current_frame = hit_frame;
  TextCaretClamp(s);
}

void Press(TextStory* s, Object* frame, const TextMouseRecord* r, intptr_t phase) {
  // Shift extends; Ctrl does instead where the document says so.
  const uint16_t extend = s->document->ctrl_extends ? kMouseCtrl : kMouseShift;
  const bool shift = phase == kMousePress && (r->modifiers & extend);
  if (shift) {
    // With nothing selected yet, the extension starts from the caret as it stood before this
    // press, so the anchor must be set before HitCaret moves it.
    if (SelectionEmpty(s)) {
      s->sel_anchor = s->sel_start = s->sel_end = CaretPosition(s);
      TextHideSelection(nullptr, s, frame);
    }
    s->mouse_tracking = kTrackingMouse;
    // The saved ends must match what is on screen before the extension, since drawing inverts only
    // the difference between saved and current ends.
    TextSaveSelection(s);
    HitCaret(s, frame, r);
    TextExtendToCaret(s, frame);
    TextSaveSelection(s);
    return;
  }
  s->mouse_tracking = kTrackingMouse;
  const bool double_click = r->clicks > 1;
  TextHideSelection(nullptr, s, frame);
  TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
  // The old ends and the old caret are copied before TextClickCaret places the caret; the tests
  // for a double or triple click compare against them.
  const TextPosition old_start = s->sel_start, old_end = s->sel_end;
  const TextPosition old_caret = CaretPosition(s);
  // Cleared ends are equal as well, but without a line they do not count as an empty selection
  // here.
  const bool was_empty = SamePosition(old_start, old_end) && old_start.line;
  TextSaveSelection(s);
  // A click places the caret: the text changes under it no longer follow
  // the deletion the text undo would restore.
  TextUndoFlush(s);
  const int32_t side = TextClickCaret(s, frame, GPoint{r->x, r->y}, frame);
  const bool left_of_line = side == -1;
  if (was_empty) {
    // A double click picks a word only if the second press lands where the first one left the
    // caret. Otherwise it just places the caret.
    if (double_click && SamePosition(CaretPosition(s), old_caret)) {
      TextSelectWord(1, s, frame);
      s->select_unit = kUnitWords;
    } else {
      s->select_unit = kUnitCharacters;
    }
    if (left_of_line) SelectLine(s, frame);
    return;
  }
  // Repaints the lines of the old range. The old ends were saved above, so whatever no longer
  // belongs to the selection is inverted back.
  TextSetSelection(old_start.line, old_start.para, old_end.line, old_end.para, s, frame);
  TextSaveSelection(s);
  if (left_of_line) s->select_unit = kUnitWords;
  if (s->select_unit != kUnitWords) return;
  const TextPosition caret = CaretPosition(s);
  // A further click after a word was picked: on one of the old selection's end lines and not left
  // of its start offset, it widens the word to the whole line.
  const bool triple = double_click && (caret.line == old_start.line || caret.line == old_end.line) &&
                      caret.offset >= old_start.offset;
  if (left_of_line || triple)
    SelectLine(s, frame);
  else
    s->select_unit = kUnitCharacters;
}

void Move(TextStory* s, Object* frame, const TextMouseRecord* r) {
  const TextPosition before = CaretPosition(s);
  HitCaret(s, frame, r);
  // A move that stays on the same character changes nothing, so nothing is repainted.
  if (SamePosition(before, CaretPosition(s))) return;
  // When revealing the caret reports a change, the window is updated and the point is hit-tested
  // again, because the same mouse point may then lie over other text.
  if (TextCaretReveal(s)) {
    TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
    HitCaret(s, frame, r);
  }
  // The caret must be widened to the word or line before TextExtendToCaret, which takes it as the
  // moving end of the selection.
  WidenByUnit(s, frame);
  TextExtendToCaret(s, frame);
  TextSaveSelection(s);
}

// The format painter at a release: pick the format up at the selection start
// (or the caret), or paint the picked-up one onto the caret paragraph.
void FormatPainter(TextStory* s, Object* frame) {
  DocRecord* doc = s->document;
  if (s->format_painter == kPainterWaiting) {
    TextCopyFormat(s);
    const TextPosition at = s->sel_start.line ? s->sel_start : CaretPosition(s);
    if (!at.para) return;
    TextRun* run = ParaFindRun(at.para, static_cast<uint32_t>(LineIndexOf(at.para, at.line) + at.offset));
    if (!run) return;
    // The order of these six bytes must match the fields array used for painting below.
    const uint8_t bytes[6] = {run->style1,      run->style2,  run->text_colour,
                              run->back_colour, run->format1, run->format2};
    std::memcpy(s->painter_bytes, bytes, sizeof bytes);
    s->painter_font = GFontSpec{};
    if (GFont* font = StoryFontOf(s, run->font)) s->painter_font = font->spec;
    s->format_painter = kPainterHolding;
    return;
  }
  // Apply to the caret paragraph: its first run takes the format, later runs
  // that shared the first run's old values follow it.
  Paragraph* p = s->caret.para;
  if (!p) return;
  TextRun* first = FirstRun(p);
  // A copy is needed because the first pass of the loop overwrites the first run, while the later
  // runs are compared with its old values.
  const TextRun old = *first;
  uint8_t font = first->font;
  GFontSpec spec = s->painter_font;
  // The picked-up font is compared and requested at weight 400, whatever weight it was picked up
  // with.
  spec.weight = 400;
  if (spec.face[0] && doc->host.font_create) {
    GFont* current = StoryFontOf(s, first->font);
    const bool same = current && std::memcmp(&current->spec, &spec, sizeof spec) == 0;
    if (!same) {
      if (GFont* made = doc->host.font_create(&spec, 0, &doc->host)) {
        const int32_t number = doc->host.font_number ? doc->host.font_number(made, &doc->host) : made->number;
        // A run keeps its font number in one byte, so only 1 to 255 can be stored. For other
        // numbers the new font is given back and the old one stays.
        if (number > 0 && number <= 255) {
          font = static_cast<uint8_t>(number);
        } else if (doc->host.font_release) {
          doc->host.font_release(made, &doc->host);
        }
      }
    }
  }
  uint8_t TextRun::*const fields[6] = {&TextRun::style1,      &TextRun::style2,  &TextRun::text_colour,
                                       &TextRun::back_colour, &TextRun::format1, &TextRun::format2};
  // Each field is decided by itself. If the runs hold 1, 0, 1 in style1 and the painter holds 4,
  // they become 4, 0, 4.
  for (TextRun* r = first; r; r = RunOf(SListNext(r))) {
    for (int i = 0; i < 6; ++i)
      if (r == first || r->*fields[i] == old.*fields[i]) r->*fields[i] = s->painter_bytes[i];
    if (font != old.font && (r == first || r->font == old.font)) {
      // The run's use moves to the new font entry.
      if (GFont* gone = StoryFontOf(s, r->font)) doc->host.font_release(gone, &doc->host);
      // The first run takes over the use that came with creating the font; each later run that
      // switches adds one of its own.
      if (r != first)
        if (GFont* taken = StoryFontOf(s, font)) ++taken->use_count;
      r->font = font;
    }
  }
  // Painting can leave neighbouring runs with equal formats, so merging waits until the loop over
  // the runs is done.
  ParaMergeRuns(p, s);
  TextPasteFormat(s);
  TextRedrawChanged(s, 1);
  (void)frame;
}

}  // namespace

// Entry point for the mouse in a text frame. Moves count only while tracking, release and cancel
// end the tracking, and any other phase is handled as a press. Afterwards the caret's paragraph,
// format and visibility are brought up to date for all phases alike.
int32_t TextFrameMouse(TextStory* story, Object* frame, const TextMouseRecord* record, intptr_t phase) {
  TextStory* s = story;
  if (!s->document || !s->caret.para || !record) return 0;
  EventsRaise(s->document->world, kEvTYDO, 0);
  // Kept so that TextCaretChanged is called only if the event took the caret to another paragraph.
  Paragraph* caret_para = s->caret.para;
  switch (phase) {
    case kMouseMove:
      if (s->mouse_tracking == kTrackingMouse) Move(s, frame, record);
      break;
    case kMouseRelease:
    case kMouseCancel:
      s->mouse_tracking = 0;
      break;
    default:
      Press(s, frame, record, phase);
      break;
  }
  if (s->caret.para != caret_para) TextCaretChanged(s->caret.para, 0, s, frame);
  if (phase != kMouseMove) s->font_id = 0;  // the caret's font is taken again
  TextSyncCaretFormat(s, frame);
  TextCaretReveal(s);
  TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
  // The painter acts on release, when the drag is over and the selection has its final ends. A
  // cancel does not trigger it.
  if (phase == kMouseRelease && s->format_painter != kPainterOff) FormatPainter(s, frame);
  if (phase == kMouseRelease || phase == kMouseCancel)
    TextHostCall(s->document->world, kHostOpUpdateViews, 0, 0, 0);
  return 0;
}

// Makes the selection run from the anchor to the caret and repaints the lines that changed. The
// saved ends must still describe the highlight on screen; the callers save the new ends
// afterwards.
void TextExtendToCaret(TextStory* story, Object* frame) {
  TextStory* s = story;
  const TextPosition caret = CaretPosition(s);
  const TextPosition old_start = s->sel_start, old_end = s->sel_end;
  if (Before(caret, s->sel_anchor)) {
    // When the caret lies before the anchor, a word or line selection ends at the second anchor,
    // so the unit picked first stays selected. With "two" at 4 to 7 and the caret dragged back to
    // 0, the selection is 0 to 7.
    s->sel_end =
        s->select_unit != kUnitCharacters && s->second_anchor.line ? s->second_anchor : s->sel_anchor;
    s->sel_start = caret;
  } else {
    s->sel_start = s->sel_anchor;
    s->sel_end = caret;
  }
  // One pass over the lines from the first moved end to the last: a line
  // painted twice would invert its change back.
  TextPosition from{}, to{};
  auto take = [&](const TextPosition& a) {
    if (!a.line) return;
    if (!from.line || Before(a, from)) from = a;
    if (!to.line || Before(to, a)) to = a;
  };
  if (!SamePosition(old_start, s->sel_start)) {
    take(old_start);
    take(s->sel_start);
  }
  if (!SamePosition(old_end, s->sel_end)) {
    take(old_end);
    take(s->sel_end);
  }
  if (from.line) TextSetSelection(from.line, from.para, to.line, to.para, s, frame);
}

// Repaints the highlight on the lines from start_line to end_line, which must be in story order.
// It sets no selection ends: what changes on a line follows from the saved and current ends in the
// story. The caret line is the one line whose place is stored, so each walk starts there.
void TextSetSelection(TextLine* start_line, Paragraph* start_para, TextLine* end_line, Paragraph* end_para,
                      TextStory* story, Object* frame) {
  TextStory* s = story;
  // A cleared position has a null line, so callers can pass the ends of an empty selection without
  // testing them first.
  if (!start_line || !end_line || !start_para || !end_para || !s->caret.line) return;
  Walk w = CaretWalk(s, frame);
  TextLine* l = s->caret.line;
  Paragraph* p = s->caret.para;
  if (LineBefore(l, p, start_line, start_para)) {
    // The caret lies before the range: walk on to it, then paint forward.
    while (l != start_line && StepForward(s, &l, &p, &w)) {
    }
    TextPaintLinesForward(l, p, w, end_line, s);
  } else if (!LineBefore(end_line, end_para, l, p)) {
    // The caret line lies inside the range: back to its start, then on
    // from the line after the caret line to its end.
    TextPaintLinesBack(l, p, w, start_line, s);
    // The backward pass worked on copies, so l, p and w still stand at the caret line. Stepping on
    // first keeps the caret line from being painted twice.
    if (l != end_line && StepForward(s, &l, &p, &w)) TextPaintLinesForward(l, p, w, end_line, s);
  } else {
    // The caret lies after the range: walk back to it, then paint back.
    while (l != end_line && StepBack(s, &l, &p, &w)) {
    }
    TextPaintLinesBack(l, p, w, start_line, s);
  }
}

void TextPaintHighlightLine(TextLine* line, Paragraph* paragraph, int32_t bottom, int32_t chain,
                            int32_t column, TextStory* story, Object* frame) {
  if (!frame) return;
  // The record lives on the stack, so the view may use it only during the call.
  TextHighlightRecord record{line, paragraph, column, chain, bottom, frame->bounds};
  TextViewCall(frame, kViewOpDrawNow, 0, reinterpret_cast<intptr_t>(&record));
  (void)story;
}

// Brings one line's highlight from the saved selection to the current one by inverting only the
// parts that differ. Painting a line again without saving in between would undo the change, so the
// ends must be saved once the lines are painted.
void TextDrawHighlightRecord(TextStory* story, Object* frame, GInfo* g, const TextHighlightRecord* record) {
  TextStory* s = story;
  if (!g || !record || !record->line) return;
  TextLine* l = record->line;
  Paragraph* p = record->para;
  int32_t old_left = 0, old_right = 0, new_left = 0, new_right = 0;
  const bool had = Extent(l, p, record, g, s, frame, s->saved_start, s->saved_end, &old_left, &old_right);
  const bool has = Extent(l, p, record, g, s, frame, s->sel_start, s->sel_end, &new_left, &new_right);
  if (had == has && (!had || (old_left == new_left && old_right == new_right))) return;
  const int32_t top = record->frame_rect.top, left = record->frame_rect.left;
  // Line bottoms and heights are in points and the frame rectangle is in thousandths of them. A
  // bottom of 40 with height 12 covers 28000 to 40000 below the frame's top.
  const int32_t y0 = Clip(int64_t{top} + (int64_t{record->bottom} - l->height) * 1000);
  const int32_t y1 = Clip(int64_t{top} + int64_t{record->bottom} * 1000);
  const int32_t mode = GSetDrawMode(g, kGDrawModeInvert);
  // Empty or reversed spans are skipped, so the code below can pass strips without checking their
  // width.
  auto invert = [&](int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    const GRect box{Clip(int64_t{left} + x0), y0, Clip(int64_t{left} + x1), y1};
    GFillRect(g, &box, 0);
  };
  // Separate extents are inverted whole: the old one disappears and the new one appears.
  if (!had || !has || old_right <= new_left || new_right <= old_left) {
    if (had) invert(old_left, old_right);
    if (has) invert(new_left, new_right);
  } else {
    // Overlapping extents differ only between their left edges and between their right edges.
    // Going from 0..500 to 0..800 inverts nothing on the left and 500..800 on the right.
    invert(std::min(old_left, new_left), std::max(old_left, new_left));
    invert(std::min(old_right, new_right), std::max(old_right, new_right));
  }
  GSetDrawMode(g, mode);
}

// Records the current ends as the ones on screen. TextDrawHighlightRecord measures its next change
// against them.
void TextSaveSelection(TextStory* story) {
  story->saved_start = story->sel_start;
  story->saved_end = story->sel_end;
}

// Clears only the current ends and their pointers. The anchors and the saved ends stay, so a
// highlight still on screen can be inverted away later.
void TextSelectionClear(TextStory* story) {
  story->sel_start = story->sel_end = TextPosition{};
  story->sel_start_pointer = story->sel_end_pointer = nullptr;
}

void TextSelectWord(int32_t mode, TextStory* story, Object* frame) {
  TextStory* s = story;
  s->select_unit = kUnitWords;
  TextSelectionClear(s);
  TextHideSelection(nullptr, s, frame);
  TextCaretRefresh(s);
  TextLine* l = s->caret.line;
  const uint8_t* t = l->start;
  // The search stays within the caret's line: back over separators, back to the word's start, then
  // forward over separators. In "foo bar" with the caret at 5, it goes back to 4 and the word ends
  // at 7. Mode 1 also skips punctuation at the start.
  int32_t o = s->caret.offset;
  while (o > 0 && Separator(t[o - 1])) --o;
  while (o > 0 && !Separator(t[o - 1])) --o;
  while (o < l->length && (Separator(t[o]) || (mode == 1 && Punctuation(t[o])))) ++o;
  const TextPosition start{s->caret.para, l, static_cast<uint16_t>(o)};
  int32_t e = o;
  while (e < l->length && !Separator(t[e])) ++e;
  // Mode 1 drops punctuation from the word's end, so "end." is picked as "end". The test against o
  // keeps the end from passing the start.
  if (mode == 1)
    while (e > o && Punctuation(t[e - 1])) --e;
  const TextPosition end{s->caret.para, l, static_cast<uint16_t>(e)};
  s->sel_anchor = s->sel_start = start;
  PlaceCaret(s, end);
  // The second anchor holds the word's end, so a later drag to the left can keep the whole word
  // selected.
  s->sel_end = s->second_anchor = end;
  TextSetSelection(l, s->caret.para, l, s->caret.para, s, frame);
  TextSaveSelection(s);
}

// Reads the byte at an offset from the caret, with negative offsets looking back. Text lies in
// separate blocks, so an offset before the block's start continues at the end of the previous
// block. It returns 0 if there is no caret line or nothing that far back.
uint8_t TextCharAtCaret(int32_t offset, TextStory* story) {
  TextStory* s = story;
  if (!s->caret.line) return 0;
  TextCaretRefresh(s);
  const int32_t block = s->caret_block;
  const uint8_t* p = s->caret.pointer;
  const uint8_t* block_start = s->block_start[block];
  if (p + offset >= block_start) return p[offset];
  if (block == 0) return 0;
  const uint8_t* prev_end = s->block_end[block - 1];
  // With the caret 1 byte into its block and an offset of -3, this reads prev_end - 2. Only one
  // block back is searched.
  const uint8_t* at = prev_end + (p - block_start) + offset;
  return at >= s->block_start[block - 1] ? *at : 0;
}

// Ends the selection and leaves an empty one at the caret. Direction 1 first moves the caret to
// the old start, 2 to the old end, and 0 leaves it in place. Modes 1 and 2 hide the highlight
// beforehand, and mode 0 does not.
void TextTrackSelection(TextStory* story, Object* frame, int32_t mode, int32_t direction) {
  TextStory* s = story;
  if (SelectionEmpty(s) || !s->sel_start.line) {
    TextSaveSelection(s);
    return;
  }
  if (mode == 1 || mode == 2) TextHideSelection(nullptr, s, frame);
  const TextPosition start = s->sel_start, end = s->sel_end;
  if (direction == 1) PlaceCaret(s, start);
  if (direction == 2) PlaceCaret(s, end);
  if (direction) TextCaretReveal(s);
  // This has to come before TextSelectionClear, which wipes the ends of the range.
  if (mode == 2) TextInvalidateSelection(s, 1);
  TextSelectionClear(s);
  // The start, the end and the anchor all land on the caret, so a later extension begins there.
  s->sel_start = s->sel_end = s->sel_anchor = CaretPosition(s);
  TextSaveSelection(s);
  if (s->caret.para != start.para) TextCaretChanged(s->caret.para, 0, s, frame);
  s->font_id = 0;
  TextSyncCaretFormat(s, frame);
  if (mode == 1) {
    TextChainInvalidate(s, frame, 0);
    if (s->document) TextHostCall(s->document->world, kHostOpUpdateViews, 0, 0, 0);
  }
}

// Selects from the first line's start to the last line's end. The caret itself is not moved, and
// without redraw nothing is painted and the saved ends stay cleared.
void TextSelectAll(TextStory* story, Object* frame, int32_t redraw) {
  TextStory* s = story;
  if (!s->para_list || !FirstPara(s)) return;
  TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
  TextHideSelection(nullptr, s, frame);
  // With the saved ends cleared, a line counts as not highlighted, so each of the two painting
  // passes below inverts the full extent of the current selection.
  s->saved_start = s->saved_end = TextPosition{};
  if (redraw && !SelectionEmpty(s) && s->sel_start.line)
    TextSetSelection(s->sel_start.line, s->sel_start.para, s->sel_end.line, s->sel_end.para, s, frame);
  Paragraph* first = FirstPara(s);
  Paragraph* last = ParaOf(s->paras.tailpred);
  TextLine* last_line = LineOf(last->lines.tailpred);
  s->sel_start = s->sel_anchor = TextPosition{first, FirstLine(first), 0};
  s->sel_end = TextPosition{last, last_line, static_cast<uint16_t>(last_line->length)};
  s->font_id = 0;
  TextSyncCaretFormat(s, frame);
  if (redraw) {
    TextSetSelection(FirstLine(first), first, last_line, last, s, frame);
    TextSaveSelection(s);
    if (s->document) TextHostCall(s->document->world, kHostOpUpdateViews, 0, 0, 0);
  }
}

// Works out the face and size to show for the caret and stores them in the document. A pending
// typing format comes first, then the story's font, then the font of the run at the caret. Nothing
// happens while a layout is running or nested.
void TextUpdateCaretFont(TextStory* story, Object* /*frame*/) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || !s->caret.para || s->layout_running || s->layout_nesting) return;
  GFontSpec spec{};
  if (s->typing_pending) {
    static_assert(sizeof spec <= sizeof s->typing_spec, "the typing description holds a font description");
    std::memcpy(&spec, s->typing_spec, sizeof spec);
  } else if (s->font) {
    spec = s->font->spec;
  } else if (TextRun* run = ParaFindRun(
                 s->caret.para,
                 static_cast<uint32_t>(LineIndexOf(s->caret.para, s->caret.line) + s->caret.offset))) {
    if (GFont* font = StoryFontOf(s, run->font)) spec = font->spec;
  }
  // The former answer is kept so that fonts_answered is reset only when the face or size really
  // differs.
  char was_face[sizeof doc->chosen_face];
  std::memcpy(was_face, doc->chosen_face, sizeof was_face);
  const int32_t was_size = doc->chosen_size;
  std::memcpy(doc->chosen_face, spec.face, sizeof doc->chosen_face);
  doc->chosen_face[sizeof doc->chosen_face - 1] = 0;
  doc->chosen_size = spec.size;
  // A mixed selection shows empty boxes.
  [&] {
    const TextPosition a = s->sel_start, b = s->sel_end;
    if (!a.line || !b.line || SamePosition(a, b)) return;
    TextRun* run = ParaFindRun(a.para, static_cast<uint32_t>(LineIndexOf(a.para, a.line) + a.offset));
    const GFont* first = run ? StoryFontOf(s, run->font) : nullptr;
    if (!first) return;
    const uint32_t end_index = static_cast<uint32_t>(LineIndexOf(b.para, b.line) + b.offset);
    for (Paragraph* p = a.para; p; p = NextPara(p)) {
      for (TextRun* r = p == a.para ? run : FirstRun(p); r; r = RunOf(SListNext(r))) {
        // A run that starts at the selection's end is not part of it: with runs at 0 and 5 and an
        // end index of 5, the second is left out. A paragraph's first run is still looked at, even
        // when the end index is 0.
        if (p == b.para && r->start >= end_index && r != FirstRun(p)) break;
        const GFont* f = StoryFontOf(s, r->font);
        if (!f) continue;
        if (strcasecmp(f->spec.face, first->spec.face) != 0 || f->spec.flag != first->spec.flag)
          doc->chosen_face[0] = 0;
        if (f->spec.size != first->spec.size) doc->chosen_size = 0;
      }
      if (p == b.para) break;
    }
  }();
  // The tool bar's font and size boxes ask again once the caret's font changed.
  if (std::memcmp(was_face, doc->chosen_face, sizeof was_face) != 0 || was_size != doc->chosen_size)
    doc->fonts_answered = 0;
}

// Moves, or with copy set duplicates, the source frame's selection to the point of the drop, and
// leaves the inserted text selected. Source and target may be the same story. The result is 0 in
// every case, so it does not tell whether anything was dropped.
int32_t TextFrameDrop(TextStory* story, Object* frame, const TextDropRecord* record, intptr_t copy) {
  TextStory* s = story;
  if (!record || !record->source || !s->document) return 0;
  TextStory* source = FrameStory(record->source);
  if (!source || !source->sel_start.line || SamePosition(source->sel_start, source->sel_end)) return 0;
  DocWorld* world = s->document->world;
  // Switches the busy state on; each way out from here on has to switch it off again.
  TextHostCall(world, kHostOpBusy, 0, 1, 0);
  Paragraph* para = nullptr;
  TextLine* line = nullptr;
  uint8_t* pointer = nullptr;
  int32_t x = 0, bottom = 0, column = 0, index = 0;
  uint16_t offset = 0;
  Object* hit = frame;
  TextHitTest(&para, &line, &pointer, &x, &offset, &bottom, &column, &index, s, &hit, record->point, frame,
              nullptr, 0);
  const TextPosition at{para, line, offset};
  // The range includes its start but not its end, so a drop right behind the selected text still
  // goes ahead. A drop within the selection does nothing.
  const bool inside = source == s && !Before(at, source->sel_start) && Before(at, source->sel_end);
  if (!para || !line || inside) {
    TextHostCall(world, kHostOpBusy, 0, 0, 0);
    return 0;
  }
  // The place is kept in the story and read back from there, not from the local copy, because the
  // delete and the paste both change text before it is last used.
  s->drop = at;
  s->drop_active = 1;
  TextScrap drag{};
  SListNew(&drag.paras);
  // The text is copied before it is deleted, and if the copy fails the source text is left as it
  // is.
  if (TextCopyToScrap(&drag, source, record->source, 0) == 0) {
    if (!copy) TextDeleteSelection(0, source);
    // Collapses the source's selection before the caret goes to the drop place. In a move within
    // one story, the caret and the selection belong to the same story.
    TextTrackSelection(source, record->source, 0, 0);
    TextSetCaretAt(s->drop.para, s->drop.line, s->drop.offset, 0, s, frame);
    TextCaretRefresh(s);
    TextPasteScrap(&drag, s, frame, 0);
    TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
    // The pasted text runs from the drop place to the caret, which stands behind it after the
    // paste.
    s->sel_start = s->sel_anchor = s->drop;
    s->sel_end = CaretPosition(s);
    TextSetSelection(s->sel_start.line, s->sel_start.para, s->sel_end.line, s->sel_end.para, s, frame);
    TextSaveSelection(s);
    TextSyncCaretFormat(s, frame);
  }
  // Done whether or not the copy succeeded, since the scrap's list was set up in both cases.
  TextScrapFree(&drag, s);
  TextHostCall(world, kHostOpBusy, 0, 0, 0);
  TextUndoFlush(s);
  s->drop_active = 0;
  return 0;
}
