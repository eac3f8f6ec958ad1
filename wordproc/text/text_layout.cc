/*
 * Breaks paragraphs into lines and flows the lines through columns and linked frames, adding or
 * trimming pages as the text needs. TextLayout cuts lines that are too long, pulls text up where
 * there is room, and carries a position of bottom, column and chain index that TextLineFitsFrame
 * and Step move on. TextHeightChanged turns height changes into a number of needed frames, which
 * AddPages and TextTrimFrames bring the chain to. TextFlowChain and TextKeepTogether work from
 * existing line heights without breaking lines again. The story's layout_frame belongs to the
 * position, so whoever saves or restores one must do so with the other.
 */
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_notes.h"

#include <algorithm>

#include "core/host_services.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kSlotHeight = 3;
constexpr int32_t kViewOpAppendPage = 6;
constexpr int32_t kViewOpTrimPages = 14;
constexpr int32_t kHostOpStatus = 11;
constexpr intptr_t kStatusKeep = 1;
constexpr uint32_t kMsgFormatting = 515;  // "Formatting document..."

TextLine* NextInPara(TextLine* line) { return LineOf(SListNext(line)); }
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
// The list head can be reached through pred but has no pred itself; testing for that keeps the
// head from being taken for a paragraph.
Paragraph* PrevPara(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}

// The line before line in story order, with the break after its paragraph
// when it ends one; null for the story's first line.
TextLine* FlowPrevious(TextLine* line, Paragraph* p, int32_t* brk) {
  *brk = 0;
  if (line != FirstLine(p)) return LineOf(line->node.pred);
  Paragraph* pp = PrevPara(p);
  if (!pp) return nullptr;
  *brk = pp->break_after;
  return LastLine(pp);
}

// The next line in story order; false at the story's end.
bool StoryNext(TextLine** line, Paragraph** p) {
  if (TextLine* n = NextInPara(*line)) {
    *line = n;
    return true;
  }
  Paragraph* np = NextPara(*p);
  // Line and paragraph stay as they were at the story's end, so a caller can go on using the last
  // line.
  if (!np) return false;
  *p = np;
  *line = FirstLine(np);
  return true;
}

int32_t FrameHeight(const Object* frame) { return frame ? FrameSlot(frame, kSlotHeight) : 0; }

// The bottom of a frame's text area (internal units from its top).
int64_t TextBottom(TextStory* s, Object* frame) {
  return int64_t{FrameHeight(frame)} - TextFrameBottomInset(s, frame);
}
// Frame sizes and margins count in thousandths of a point, line heights and bottoms in whole
// points. The division drops the fraction: a text area ending at 700900 gives 700.
int32_t TextBottomPoints(TextStory* s, Object* frame) {
  return static_cast<int32_t>(TextBottom(s, frame) / 1000);
}

bool AtColumnTop(const TextStory* s, int32_t bottom, int32_t height) {
  return (int64_t{bottom} - height) * 1000 <= s->top_margin;
}

Object* MessageFrame(TextStory* s) { return s->message_frame ? s->message_frame : s->current_frame; }

Object* ChainFirst(Object* frame) {
  while (frame && FrameLink(frame)->prev) frame = FrameLink(frame)->prev;
  return frame;
}
Object* ChainLast(Object* frame) {
  while (frame && FrameLink(frame)->next) frame = FrameLink(frame)->next;
  return frame;
}

bool OnRealPage(const Object* frame) { return frame && frame->page != kMasterRight; }

// The position of a walk over the lines.
struct Flow {
  // Height run up so far. TextLineRecheck and TextLayout fill it to save their caller's value; the
  // other walks leave it 0.
  int32_t running = 0;
  // Bottom edge of the current line, in points from the top of the frame.
  int32_t bottom = 0;
  // Place in the chain counted from 0, matched against the index in each frame's link.
  int32_t chain = 0;
  int32_t column = 0;
  Object* frame = nullptr;
};

// Moves the position on after a flow answer.
void Step(TextStory* s, int32_t code, int32_t* chain, int32_t* column, Object** frame) {
  // With one column a move to the next column is a move to the next frame, as column 1 already
  // reaches the count. The search adds no page: when the chain is too short the frame stays the
  // last one while the chain index counts on, which is how TextFlowChain learns how many frames
  // are needed.
  if (code == kFlowNextColumn) ++*column;
  if (code == kFlowNextFrame || *column >= std::max<int32_t>(1, s->columns)) {
    *column = 0;
    ++*chain;
    *frame = TextChainFindFrame(s, *frame, *chain, 0);
  }
}

// Asks the view for a page after frame; true when one came.
bool AppendPage(TextStory* s, Object* frame) {
  DocRecord* doc = s->document;
  if (doc) doc->creating_pages = 1;
  TextViewCall(frame, kViewOpAppendPage, 0, 0);
  if (doc) doc->creating_pages = 0;
  // Success is read from the link, as the view's own answer is not used.
  return FrameLink(frame)->next != nullptr;
}

// New pages after the main text's last frame until the chain holds the
// frames the text needs, or no page comes; one page per frame missing at
// most.
// The pages a document in the minimum page count mode keeps whatever its
// text needs; 0 in the other mode.
int32_t MinimumFrames(const TextStory* s) {
  return s->document && s->document->min_page_mode > 0 ? s->document->min_page_mode : 0;
}

void AddPages(TextStory* s, Object* frame) {
  const int32_t wanted = std::max(s->frames_needed, MinimumFrames(s));
  // The number of tries is fixed before the loop: 5 wanted and 3 present allow two pages at most.
  // The loop ends sooner when one page brings several frames or none comes.
  for (int32_t missing = wanted - s->frames_in_chain; missing > 0; --missing)
    if (s->frames_in_chain >= wanted || !AppendPage(s, ChainLast(frame))) break;
}

void RecordCaret(TextStory* s, TextLine* line, int32_t bottom, int32_t chain, int32_t column, Object* frame) {
  // Walks can call this for each line they pass; just the caret's own line has an effect.
  if (line != s->caret.line) return;
  s->caret_bottom = bottom;
  s->caret_column = static_cast<uint16_t>(column);
  s->caret_frame = static_cast<uint16_t>(chain);
  if (frame) s->current_frame = frame;
}

// Positions on a line about to go move to the end of line.
void MovePositionsOff(TextStory* s, TextLine* gone, TextLine* line) {
  // TextLayout frees the line right after this, so a position left on it would point to released
  // memory. The paragraph stays as it is, because both lines belong to the same one.
  if (s->caret.line == gone) {
    s->caret.line = line;
    s->caret.offset = static_cast<uint16_t>(line->length);
  }
  for (TextPosition* pos : {&s->sel_start, &s->sel_end, &s->sel_anchor, &s->drop}) {
    if (pos->line != gone) continue;
    pos->line = line;
    pos->offset = static_cast<uint16_t>(line->length);
  }
}

// Flows from the story's start to target and answers its position.
Flow FlowTo(TextStory* s, TextLine* target) {
  Flow f;
  f.frame = ChainFirst(MessageFrame(s));
  Paragraph* p = FirstPara(s);
  TextLine* line = FirstLine(p);
  // The first line is placed without a test, as nothing comes before it: a margin of 3600 and a
  // height of 12 give 3 + 12 = 15.
  f.bottom = s->top_margin / 1000 + line->height;
  while (line != target && StoryNext(&line, &p)) {
    f.bottom += line->height;
    const int32_t code = TextLineFitsFrame(line, p, &f.bottom, f.column, s, f.frame);
    Step(s, code, &f.chain, &f.column, &f.frame);
  }
  return f;
}

// Where the cut loop's first cuts may go at once. The loop cuts a line back
// one break point at a time (one character at a time without break points)
// and fits it again until it fits; every cut whose line, less the trailing
// spaces the fit leaves out, ends beyond the longest prefix that fits cannot
// fit, so those cuts are made in one. The answer is the length the loop
// would reach first with a chance to fit, or -1 to cut one at a time (tabs,
// whose stops depend on what follows, and text repel, which narrows each
// line by its height).
int32_t CutTarget(TextLine* line, Paragraph* p, TextStory* s, Object* frame, int32_t chain, int32_t column,
                  int32_t bottom) {
  const uint8_t* t = line->start;
  const int32_t len = line->length;
  if (len < 3 || !frame || (line->generated & kLineGenerated) || std::find(t, t + len, kCharTab) != t + len)
    return -1;
  GRect bounds = frame->bounds;
  if (!(s->repel_cache_on && s->repel_cache == frame) &&
      TextViewCall(frame, kViewOpRepelAny, reinterpret_cast<intptr_t>(&bounds), 0))
    return -1;
  // The longest prefix whose end lies within the right limit.
  const int32_t right = s->fit_width;
  // The search below relies on a longer prefix not measuring narrower than a shorter one.
  auto fits = [&](int32_t count) {
    return TextLineMeasure(line, p, 0, 1, 0, bottom, count, chain, column, s, frame, nullptr) <= right;
  };
  int32_t lo = 0, hi = len;
  while (lo < hi) {
    // Rounded up so that the range shrinks each time: with lo 4 and hi 5 this tries 5, where
    // rounding down would try 4 again without end.
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  const int32_t longest = lo;
  bool breaks = false;
  // The first and last characters are left out, so one word followed by a single space counts as
  // having no break point.
  for (int32_t i = 1; i < len - 1 && !breaks; ++i) breaks = t[i] == kCharSpace || t[i] == kCharHyphen;
  if (!breaks) {
    // One character per cut: the line fits (answer 0) only once it is one
    // character long when it hyphenates or starts with a break character,
    // else once it is within the limit.
    const bool hyphenate = s->document->hyphenate && !p->no_hyphenation;
    if (hyphenate || t[0] == kCharSpace || t[0] == kCharHyphen) return 1;
    // At least one character stays on the line and at least one goes, so a cut makes progress even
    // when not a single character fits.
    return std::clamp(longest, 1, len - 1);
  }
  // Trailing spaces the fit leaves out of a line of count characters.
  auto trimmed = [&](int32_t count) {
    // Takes off two spaces at most: a count of 6 ending in two spaces gives 4, and ending in one
    // gives 5.
    if (count < 1 || t[count - 1] != kCharSpace) return count;
    return count >= 3 && t[count - 2] == kCharSpace ? count - 2 : count - 1;
  };
  // Takes the cut loop's steps on the length alone and moves no text until the right break point
  // is found.
  int32_t cut = TextLineCutPoint(t, len);
  while (cut > 1 && trimmed(cut) > longest) cut = TextLineCutPoint(t, cut);
  return cut >= 1 ? cut : -1;
}

}  // namespace

// The bottom margin, plus the frame's own reserve for a main text frame. Without a frame it is the
// margin alone.
int32_t TextFrameBottomInset(TextStory* story, Object* frame) {
  int32_t inset = story->bottom_margin;
  if (frame && IsMainTextFrame(frame)) inset += FrameLink(frame)->bottom_reserve;
  return inset;
}

// AddPages and TextTrimFrames watch this count to tell whether the view really added or removed
// frames.
void TextChainCountUp(TextStory* story) { ++story->frames_in_chain; }
void TextChainCountDown(TextStory* story) { --story->frames_in_chain; }

// Walks forward from frame to the one with the index and gives the last frame when the chain ends
// too soon. With extend set, a main text frame on a real page asks the view for more pages
// instead. A frame already at or past the index is answered as it is.
Object* TextChainFindFrame(TextStory* story, Object* frame, int32_t index, int32_t extend) {
  Object* f = frame;
  if (!f) return nullptr;
  while (FrameLink(f)->index < index) {
    Object* next = FrameLink(f)->next;
    if (!next) {
      if (!extend || !IsMainTextFrame(f) || !OnRealPage(f) || !AppendPage(story, f)) break;
      next = FrameLink(f)->next;
      if (!story->owner && story->current_frame)
        TextViewCall(story->current_frame, kViewOpActivate, reinterpret_cast<intptr_t>(story->current_frame),
                     0);
      story->message_frame = story->current_frame;
      // The new frame changes where text can go, so the text is flowed again from the caret before
      // the walk goes on. That flow searches without extend and cannot ask for further pages from
      // here.
      TextFlowChain(story, story->current_frame, 1);
    }
    f = next;
  }
  return f;
}

// Stops at the first frame, so an index before the start of the chain answers that one.
Object* TextChainFindFrameBack(TextStory* /*story*/, Object* frame, int32_t index, int32_t /*flag*/) {
  Object* f = frame;
  while (f && index < FrameLink(f)->index && FrameLink(f)->prev) f = FrameLink(f)->prev;
  return f;
}

// Expects *bottom to include the line's height already. The story's first line and a line at a
// column's top fit whatever their height, or a line taller than the column would be sent on for
// ever. When the line has to move, *bottom is rewritten for the top of the new column, but the
// column, chain and frame are left for the caller to change with Step.
int32_t TextLineFitsFrame(TextLine* line, Paragraph* paragraph, int32_t* bottom, int32_t column,
                          TextStory* story, Object* frame) {
  TextStory* s = story;
  int32_t brk = 0;
  TextLine* prev = FlowPrevious(line, paragraph, &brk);
  if (!prev) return kFlowFits;
  const int64_t text_bottom = TextBottom(s, frame);
  if (AtColumnTop(s, *bottom, line->height)) {
    line->space_left = 0;
    line->column = static_cast<uint8_t>(column);
    return kFlowFits;
  }
  // The line ends inside the text area and no break stands before it. With the text area ending at
  // 700 and the bottom at 695, 5 points are left under the line.
  if (int64_t{*bottom} * 1000 <= text_bottom && brk == 0) {
    line->space_left = static_cast<int32_t>(text_bottom / 1000 - *bottom);
    line->column = static_cast<uint8_t>(column);
    return kFlowFits;
  }
  // The bottom less the line's height is where the line before ends, so this is the room under
  // that one: 700 - 705 + 12 = 7. FlowLineToItsPlace and TextKeepCheck read it later to see
  // whether something fits back.
  prev->space_left = static_cast<int32_t>(text_bottom / 1000 - *bottom + line->height);
  prev->column = static_cast<uint8_t>(column);
  *bottom = s->top_margin / 1000 + line->height;
  // A break value of 1 asks for the next frame; other breaks and plain overflow ask for the next
  // column, which Step turns into the next frame after the last column.
  return brk == 1 ? kFlowNextFrame : kFlowNextColumn;
}

// For a walk that has stepped back one line: a bottom at or above the top margin means that the
// line really ends the column before. Its stored space gives its place there, so a text bottom of
// 700 and 7 points left make 693.
int32_t TextLineAtColumnTop(TextLine* line, int32_t* bottom, TextStory* story, Object* frame) {
  if (int64_t{*bottom} * 1000 > story->top_margin) return 0;
  *bottom = TextBottomPoints(story, frame) - line->space_left;
  return 1;
}

namespace {

// Where a line whose bottom is now *y goes: on to the next column or frame
// when it no longer fits, or back to the end of the column before when it
// starts a column and fits in the space left there. Answers the frame the
// line is in.
Object* FlowLineToItsPlace(TextLine* line, Paragraph* paragraph, int32_t* y, int32_t* chain, int32_t* column,
                           TextStory* s) {
  Object* frame = s->layout_frame ? s->layout_frame : s->current_frame;
  const int32_t code = TextLineFitsFrame(line, paragraph, y, *column, s, frame);
  if (code != kFlowFits) {
    Step(s, code, chain, column, &frame);
    s->layout_frame = frame;
  } else if (AtColumnTop(s, *y, line->height)) {
    int32_t brk = 0;
    TextLine* prev = FlowPrevious(line, paragraph, &brk);
    // Moving back needs a column to go back to, no break in between, and enough room left under
    // the line before.
    if (prev && brk == 0 && prev->space_left >= line->height && (*column > 0 || *chain > 0)) {
      Object* to = frame;
      // From a frame's first column the way back leads to the previous frame; from a later column
      // it stays in this one.
      if (*column == 0) {
        to = TextChainFindFrameBack(s, frame, *chain - 1, 0);
        --*chain;
      }
      *column = prev->column;
      const int32_t text_bottom = TextBottomPoints(s, to);
      *y = text_bottom - prev->space_left + line->height;
      prev->space_left = text_bottom - *y;
      line->column = static_cast<uint8_t>(*column);
      s->layout_frame = to;
      frame = to;
    }
  }
  return frame;
}

}  // namespace

void TextLineAdvance(TextLine* line, Paragraph* paragraph, int32_t delta, int32_t* running_height,
                     int32_t* bottom, int32_t* chain, int32_t* column, int32_t redraw, TextStory* story) {
  TextStory* s = story;
  *bottom += delta;
  *running_height += delta;
  // Generated lines add to the heights but are not fitted into columns here.
  if (line->generated & kLineGenerated) return;
  // Kept because TextCaretRelocate writes over both; the comparison below reports a caret that
  // changed frame or column.
  const int32_t old_chain = s->caret_frame, old_column = s->caret_column;
  FlowLineToItsPlace(line, paragraph, bottom, chain, column, s);
  if ((redraw || s->layout_running) && TextCaretInRange(line, paragraph, s)) {
    Object* was = s->redraw_frame;
    s->redraw_frame = s->layout_frame;
    TextCaretRelocate(line, paragraph, running_height, bottom, chain, column, s);
    s->redraw_frame = was;
    if (redraw) {
      TextCaretReveal(s);
      if (s->caret_frame != old_chain || s->caret_column != old_column)
        TextCaretChanged(s->caret.para, 0, s, s->current_frame);
    }
  }
}

void TextRelayoutLineHeight(TextLine* line, Paragraph* paragraph, int32_t* y, int32_t* chain, int32_t* column,
                            int32_t height_change, TextStory* story) {
  // Does the part of TextLineAdvance that places the line, without the running height or the
  // caret, and also notes the space left under it.
  TextStory* s = story;
  *y += height_change;
  if (line->generated & kLineGenerated) return;
  Object* frame = FlowLineToItsPlace(line, paragraph, y, chain, column, s);
  line->space_left = TextBottomPoints(s, frame) - *y;
}

void TextLineRecheck(TextLine* line, Paragraph* paragraph, int32_t* running_height, int32_t* bottom,
                     int32_t* chain, int32_t* column, int32_t redraw, TextStory* story) {
  TextLine* next = line;
  Paragraph* np = paragraph;
  if (!StoryNext(&next, &np)) return;
  // The next line is advanced for its effects on the lines and the caret, not to move the walk, so
  // the whole position goes back afterwards, layout_frame included.
  const Flow saved{*running_height, *bottom, *chain, *column, story->layout_frame};
  TextLineAdvance(next, np, next->height, running_height, bottom, chain, column, redraw, story);
  *running_height = saved.running;
  *bottom = saved.bottom;
  *chain = saved.chain;
  *column = saved.column;
  story->layout_frame = saved.frame;
}

void TextCaretRelocate(TextLine* line, Paragraph* paragraph, int32_t* /*running_height*/, int32_t* bottom,
                       int32_t* chain, int32_t* column, TextStory* story) {
  TextStory* s = story;
  // Works on a copy, so the caller's position stays where it is. If the caret is not ahead, the
  // walk ends on the last line and RecordCaret changes nothing.
  Flow f{0, *bottom, *chain, *column, s->layout_frame ? s->layout_frame : s->current_frame};
  TextLine* l = line;
  Paragraph* p = paragraph;
  while (l != s->caret.line && StoryNext(&l, &p)) {
    f.bottom += l->height;
    const int32_t code = TextLineFitsFrame(l, p, &f.bottom, f.column, s, f.frame);
    Step(s, code, &f.chain, &f.column, &f.frame);
  }
  RecordCaret(s, l, f.bottom, f.chain, f.column, f.frame);
}

// True when the caret is on the given line or anywhere after it in the story. A caret earlier in
// the same paragraph answers 0.
int32_t TextCaretInRange(TextLine* line, Paragraph* paragraph, TextStory* story) {
  if (story->caret.para == paragraph) {
    for (TextLine* l = line; l; l = NextInPara(l))
      if (l == story->caret.line) return 1;
    return 0;
  }
  for (Paragraph* p = NextPara(paragraph); p; p = NextPara(p))
    if (p == story->caret.para) return 1;
  return 0;
}

// Places the lines again with the heights they have, and leaves the number of frames needed and
// the height used in the last one. Starting from the caret saves walking the text before it, but
// relies on the stored caret position being current.
void TextFlowChain(TextStory* story, Object* frame, int32_t from_caret) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return;
  Flow f;
  f.frame = ChainFirst(frame ? frame : MessageFrame(s));
  Paragraph* p = FirstPara(s);
  TextLine* line = FirstLine(p);
  if (from_caret && s->caret.line) {
    line = s->caret.line;
    p = s->caret.para;
    f.bottom = s->caret_bottom;
    f.column = s->caret_column;
    f.chain = s->caret_frame;
    f.frame = TextChainFindFrame(s, f.frame, f.chain, 0);
  } else {
    f.bottom = s->top_margin / 1000 + line->height;
  }
  while (StoryNext(&line, &p)) {
    f.bottom += line->height;
    const int32_t code = TextLineFitsFrame(line, p, &f.bottom, f.column, s, f.frame);
    Step(s, code, &f.chain, &f.column, &f.frame);
  }
  // The chain index starts at 0, so a walk that ends at index 2 needs three frames.
  s->frames_needed = f.chain + 1;
  s->last_frame_height = f.bottom - s->top_margin / 1000;
}

void TextHeightChanged(int32_t delta, TextStory* story) {
  TextStory* s = story;
  const bool recount = delta == kHeightRecount;
  // The recount value is a marker and not a height, so it must not enter the sum below.
  if (recount) delta = 0;
  const int32_t n = std::max<int32_t>(1, s->columns);
  // The change is spread over the columns and rounded: 13 points in two columns count as (13 + 1)
  // / 2 = 7.
  s->last_frame_height += (delta + n / 2) / n;
  Object* mf = MessageFrame(s);
  if (!mf || !s->document) return;
  const bool main = IsMainTextFrame(mf) && OnRealPage(mf);
  int64_t text_height = int64_t{FrameHeight(mf)} - s->bottom_margin - s->top_margin;
  Object* last = main ? ChainLast(mf) : nullptr;
  if (main) {
    // With as many frames as needed the last one sets the limit, its reserve included; with more
    // than needed the first one does. A chain that is still too short uses the plain height
    // without a reserve.
    const int32_t count = FrameLink(last)->index + 1;
    if (count == s->frames_needed)
      text_height = TextBottom(s, last) - s->top_margin;
    else if (count > s->frames_needed)
      text_height = TextBottom(s, ChainFirst(mf)) - s->top_margin;
  }
  // A frame without room still holds one line per frame, so counts end.
  const int32_t points = static_cast<int32_t>(std::max<int64_t>(text_height / 1000, 1));
  // One call moves the count by one frame at most. With 600 points a frame, a height of 610
  // becomes one more frame holding 10.
  if (s->last_frame_height > points) {
    ++s->frames_needed;
    s->last_frame_height -= points;
    // When the caret is on the story's last line, that line starts the new frame whole, so its
    // full height counts and not the remainder.
    if (s->caret.line && s->caret.line == LastLine(ParaOf(s->paras.tailpred)))
      s->last_frame_height = s->caret.line->height;
    if (main) AddPages(s, mf);
  } else if (s->last_frame_height <= 0 && s->frames_needed >= 2) {
    // The opposite case: a height of -5 with 600 points a frame becomes 595 in the frame before.
    --s->frames_needed;
    s->last_frame_height += points;
    TextTrimFrames(s);
  }
  // A recount also brings the pages up to what the text needs.
  if (recount && main) AddPages(s, mf);
  if (recount) TextTrimFrames(s);
  // The minimum page count mode keeps its pages.
  if (main && s->frames_in_chain < MinimumFrames(s)) AddPages(s, mf);
}

void TextTrimFrames(TextStory* story) {
  TextStory* s = story;
  // Footnotes keep the pages up to the last page their texts reach, and the
  // minimum page count mode its count.
  auto kept = [s] { return std::max({s->frames_needed, TextNotePagesKept(s->document), MinimumFrames(s)}); };
  // The number to keep is worked out again for each round, since trimming can change what it
  // depends on.
  while (kept() < s->frames_in_chain) {
    Object* mf = MessageFrame(s);
    if (!mf || !IsMainTextFrame(mf) || !OnRealPage(mf)) return;
    const int32_t before = s->frames_in_chain;
    const int32_t keep_index = std::max<int32_t>(kept() - 1, 0);
    Object* keep = TextChainFindFrameBack(s, ChainLast(mf), keep_index, 0);
    // Pointers to frames about to be removed go to the last one kept before the view trims, or
    // they would be left pointing to freed frames.
    for (Object** f : {&s->current_frame, &s->message_frame, &s->layout_frame, &s->redraw_frame})
      if (*f && FrameLink(*f)->index > keep_index) *f = keep;
    DocRecord* doc = s->document;
    doc->creating_pages = 1;
    TextViewCall(keep, kViewOpTrimPages, 0, 0);
    doc->creating_pages = 0;
    if (!s->owner && s->message_frame)
      TextViewCall(s->message_frame, kViewOpActivate, reinterpret_cast<intptr_t>(s->message_frame), 0);
    // A view that removed nothing would keep this loop going for ever.
    if (s->frames_in_chain == before) return;
  }
}

// Breaks the text anew from line to the end of its paragraph, and goes on into later paragraphs
// when the view reports repel. On entry the position describes line; on return it describes the
// end of the first paragraph. Answers -1 as soon as a new line cannot be allocated or a cut or
// pull fails, else 0.
int32_t TextLayout(TextStory* story, int32_t* changed, int32_t* running_height, int32_t* bottom,
                   int32_t* chain, int32_t* column, TextLine* line, Paragraph* paragraph, int32_t mode,
                   int32_t redraw, int32_t step_back) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  if (!s->layout_frame) s->layout_frame = s->current_frame;
  // Read afresh at each use, because advancing a line can change layout_frame in the middle of the
  // pass.
  auto frame = [&] { return s->layout_frame; };
  const int32_t first_mode = mode;

  // An edit may let a word move up onto the line before.
  TextLine* back = nullptr;
  if (step_back && line != FirstLine(p)) {
    *bottom -= line->height;
    *running_height -= line->height;
    line = LineOf(line->node.pred);
    back = line;
    if (!(line->generated & kLineGenerated)) {
      Object* f = frame();
      // In a frame's first column the line before can be at the end of the previous frame, so that
      // frame is the one to test.
      if (*column == 0 && *chain > 0) f = TextChainFindFrameBack(s, f, *chain - 1, 0);
      int32_t b = *bottom;
      if ((*column > 0 || *chain > 0) && TextLineAtColumnTop(line, &b, s, f)) {
        *bottom = b;
        if (*column == 0) {
          --*chain;
          s->layout_frame = f;
          *column = line->column;
        } else {
          --*column;
        }
      }
    }
  }
  auto remeasure = [&](TextLine* l) {
    // The old height is already part of the position, so just the difference is passed on: a line
    // growing from 12 to 15 advances by 3.
    const int32_t old = l->height;
    TextLineHeight(l, p, s);
    if (l->height != old) {
      TextLineAdvance(l, p, l->height - old, running_height, bottom, chain, column, redraw, s);
      *changed = 1;
    }
  };
  remeasure(line);

  // The narrowed mode passes over lines until it meets one marked narrowed, and fits from there
  // on.
  bool fitting = mode != kLayoutNarrowed;
  bool settled = false;  // mode 0 found a line that needs no change
  bool continuing = false;
  Flow saved;
  TextLine* last = line;
  Paragraph* last_para = p;
  for (;;) {
    const bool generated = (line->generated & kLineGenerated) != 0;
    if (!fitting && line->narrowed) fitting = true;
    bool refresh = true;
    if (fitting && !settled) {
      s->fit_test = 1;
      const int32_t code = TextLineFit(line, p, *chain, *column, *bottom, s, frame());
      s->fit_test = 0;
      bool pull = code == kFitFits;
      if (code != kFitFits) {
        // The excess needs a line to go to: a paragraph's last line has none after it, and
        // kFitNewLine asks for a fresh one.
        if (!NextInPara(line) || code == kFitNewLine) {
          auto* fresh = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
          if (!fresh) return -1;
          // Begins empty where the cut line ends; each cut then moves its start back.
          fresh->start = line->start + line->length;
          fresh->generated = line->generated;
          fresh->column = line->column;
          SListAddAfter(fresh, line);
          *changed = 1;
        }
        int32_t again = code;
        bool first_cut = true;
        while (again != kFitFits) {
          TextLine* next = NextInPara(line);
          const int32_t old_height = line->height;
          const int32_t old_length = line->length;
          int32_t caret_moved = 0;
          int32_t length = -1;
          // One long cut is tried first; if the line is still too long, the rest goes one break
          // point at a time.
          if (first_cut) {
            length = CutTarget(line, p, s, frame(), *chain, *column, *bottom);
            first_cut = false;
          }
          const int32_t r = length > 0 ? TextLineCutAt(line, next, p, length, s, &caret_moved)
                                       : TextLineCut(line, next, p, running_height, bottom, s, &caret_moved);
          if (r < 0) return -1;
          *changed = 1;
          if (line->height != old_height)
            TextLineAdvance(line, p, line->height - old_height, running_height, bottom, chain, column, redraw,
                            s);
          // A cut that took nothing off would repeat without end.
          if (line->length == old_length) break;
          s->fit_test = 1;
          again = TextLineFit(line, p, *chain, *column, *bottom, s, frame());
          s->fit_test = 0;
        }
        TextLineRecheck(line, p, running_height, bottom, chain, column, redraw, s);
        const bool hyphenate = s->document->hyphenate && !p->no_hyphenation;
        TextLine* next = NextInPara(line);
        pull = code == kFitCutBack || hyphenate || (p->space_after && next && next == LastLine(p));
      }
      TextLine* next = NextInPara(line);
      if (pull && next) {
        int32_t test = TextPullTest(next, line, p, *chain, *column, *bottom, s, frame());
        // The line stepped back to lies before the edited one, so finding nothing to pull there
        // must neither settle the pass nor repaint it.
        if (test == kPullNothing) {
          // A line that was cut handed its excess on: the next line needs
          // fitting, so only a line that needed no change settles the pass.
          if (line == back)
            refresh = false;
          else if (mode == kLayoutUntilSettled && code == kFitFits)
            settled = true;
        } else {
          const int32_t old_height = line->height;
          while (test != kPullNothing) {
            const int32_t before = next->length;
            int32_t caret_moved = 0;
            const int32_t r = TextLinePull(test, next, line, p, s, &caret_moved);
            if (r < 0) return -1;
            *changed = 1;
            // The line has given up all its text. Its height is taken off, its successor fetched
            // and the caret and selection moved away before it is freed.
            if (next->length <= 0) {
              if (!(next->generated & kLineGenerated)) TextHeightChanged(-next->height, s);
              TextLine* gone = next;
              next = NextInPara(next);
              MovePositionsOff(s, gone, line);
              SListRemove(gone);
              MemRelease(gone);
            } else if (next->length == before) {
              break;  // nothing could move
            }
            if (!next) break;
            test = TextPullTest(next, line, p, *chain, *column, *bottom, s, frame());
          }
          TextCaretRefresh(s);
          if (line->height != old_height)
            TextLineAdvance(line, p, line->height - old_height, running_height, bottom, chain, column, redraw,
                            s);
        }
      }
    }

    last = line;
    last_para = p;
    if (line != LastLine(p)) {
      // Advance to the next line of the paragraph.
      if (mode != kLayoutUntilSettled) remeasure(line);
      if (!generated) line->space_left = TextBottomPoints(s, frame()) - *bottom;
      RecordCaret(s, line, *bottom, *chain, *column, frame());
      if (redraw && *changed && refresh) {
        TextInvalidateColumnTails(*bottom, line, p, *chain, *column, 3, s, frame(), nullptr);
        TextLineRefresh(line, p, *bottom, *chain, *column, s, frame(), nullptr, line == s->caret.line);
      }
      TextLine* next = NextInPara(line);
      *bottom += next->height;
      *running_height += next->height;
      Object* f = frame();
      const int32_t code = TextLineFitsFrame(next, p, bottom, *column, s, f);
      if (code != kFlowFits) {
        Step(s, code, chain, column, &f);
        s->layout_frame = f;
      }
      line = next;
      continue;
    }

    // The paragraph's last line finishes the paragraph.
    remeasure(line);
    // A paragraph of generated text ends the pass here, without recording space or caret.
    if (generated) break;
    line->space_left = TextBottomPoints(s, frame()) - *bottom;
    RecordCaret(s, line, *bottom, *chain, *column, frame());
    if (redraw && *changed) {
      TextInvalidateColumnTails(*bottom, line, p, *chain, *column, 3, s, frame(), nullptr);
      TextLineRefresh(line, p, *bottom, *chain, *column, s, frame(), nullptr, line == s->caret.line);
    }
    intptr_t answer = 0;
    if (*changed && frame() && !IsHeaderFooterFrame(frame()) && first_mode != kLayoutNoRepel) {
      answer = TextViewCall(frame(), kViewOpRepelAny, 0, 2);
      // An answer of 2 needs a second question: anything but 0 then means fitting the next
      // paragraph in full, and 0 means looking for narrowed lines alone.
      if (answer == 2) answer = TextViewCall(frame(), kViewOpRepelAny, 0, 1) ? 1 : 2;
      if (answer == 0 && frame() == s->repel_frame) answer = 2;
    }
    // Once the pass has gone on to later paragraphs, an answer of 0 no longer ends it; it
    // continues in narrowed mode.
    if (answer == 0 && !continuing) break;
    Paragraph* np = NextPara(p);
    if (!np || (first_mode == kLayoutChangedOnly && np->changed)) break;
    if (!continuing) {
      // Saved once, at the end of the first paragraph, so the caller gets that position back
      // however many paragraphs follow.
      saved = Flow{*running_height, *bottom, *chain, *column, frame()};
      continuing = true;
    }
    mode = answer == 1 ? kLayoutContinued : kLayoutNarrowed;
    fitting = mode != kLayoutNarrowed;
    settled = false;
    back = nullptr;
    p = np;
    line = FirstLine(np);
    *bottom += line->height;
    *running_height += line->height;
    Object* f = frame();
    const int32_t code = TextLineFitsFrame(line, p, bottom, *column, s, f);
    if (code != kFlowFits) {
      Step(s, code, chain, column, &f);
      s->layout_frame = f;
    }
  }

  // End of the pass.
  if (redraw && *changed) {
    TextLine* after = last;
    Paragraph* after_para = last_para;
    // Copies, since finding where the repaint starts must not move the caller's position. Without
    // a following line the repaint starts at the last one laid out.
    int32_t y = *bottom, ch = *chain, col = *column;
    Object* f = frame();
    if (StoryNext(&after, &after_para)) {
      y += after->height;
      const int32_t code = TextLineFitsFrame(after, after_para, &y, col, s, f);
      Step(s, code, &ch, &col, &f);
      TextInvalidateFrom(after, after_para, y, ch, col, s, f);
    } else {
      TextInvalidateFrom(last, last_para, y, ch, col, s, f);
    }
  }
  if (continuing) {
    *running_height = saved.running;
    *bottom = saved.bottom;
    *chain = saved.chain;
    *column = saved.column;
    s->layout_frame = saved.frame;
  }
  if (!s->format_sync_off) TextSyncCaretFormat(s, s->current_frame);
  if (s->caret.line) {
    TextCaretRefresh(s);
    // Cutting and pulling may have put the caret on another line, so its place across the line is
    // measured again.
    s->caret_x =
        TextLineMeasure(s->caret.line, s->caret.para, s->caret.para->justification, 1, 0, s->caret_bottom,
                        s->caret.offset, s->caret_frame, s->caret_column, s, s->current_frame, nullptr);
    s->goal_x = s->caret_x;
    s->caret.goal_column = s->caret_column;
  }
  if (redraw) TextCaretReveal(s);
  return 0;
}

void TextLayoutFromCaret(TextStory* story, int32_t changed) {
  TextStory* s = story;
  if (!s->document || !s->caret.line || !s->current_frame) return;
  s->layout_frame = s->current_frame;
  s->layout_running = 1;
  // The position is local and dropped afterwards; what the pass leaves behind is in the lines and
  // the story.
  int32_t ch = changed, running = 0, bottom = s->caret_bottom, chain = s->caret_frame,
          column = s->caret_column;
  TextLayout(s, &ch, &running, &bottom, &chain, &column, s->caret.line, s->caret.para, kLayoutUntilSettled, 1,
             1);
  s->layout_running = 0;
  // Cleared so that later calls fall back to the current frame and not to one left from this pass.
  s->layout_frame = nullptr;
}

// Answers 0 for no change, 1 when an automatic break before the paragraph was taken out and 2 when
// one was put in. The value 2 in break_after marks such a break; 1 and 3 are left as they are.
int32_t TextKeepCheck(TextLine* first, Paragraph* paragraph, int32_t bottom, int32_t /*chain*/,
                      int32_t /*column*/, Object* frame, int32_t full_relayout, TextStory* story) {
  TextStory* s = story;
  Paragraph* prev = PrevPara(paragraph);
  if (!prev || prev->break_after == 1 || prev->break_after == 3) return 0;
  int32_t answer = 0;
  if (prev->break_after != 2) {
    // A paragraph that already starts a column gains nothing by moving.
    if (AtColumnTop(s, bottom, first->height)) return 0;
    const int64_t text_bottom = TextBottom(s, frame);
    int64_t b = bottom;
    bool crosses = int64_t{bottom} * 1000 > text_bottom;
    for (TextLine* l = NextInPara(first); l && !crosses; l = NextInPara(l)) {
      b += l->height;
      crosses = b * 1000 > text_bottom;
    }
    if (!crosses) return 0;
    prev->break_after = 2;
    TextRecordsChanged();
    answer = 2;
  } else {
    int64_t total = 0;
    for (TextLine* l = first; l; l = NextInPara(l)) total += l->height;
    // Relies on the space noted under the line before, so the text has to be flowed up to here
    // first. The break goes when the paragraph is lower than that space; 40 points of text with 40
    // left keep it.
    if (total >= LastLine(prev)->space_left) return 0;
    prev->break_after = 0;
    TextRecordsChanged();
    answer = 1;
  }
  if (full_relayout) TextFlowChain(s, frame, 0);
  return answer;
}

int32_t TextKeepTogether(int32_t redraw, TextStory* story) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return 0;
  bool any = false;
  // Leftover automatic breaks count too, so they are still removed when no paragraph asks to be
  // kept together any more.
  for (Paragraph* p = FirstPara(s); p && !any; p = NextPara(p)) any = p->keep_together || p->break_after == 2;
  if (!any) return 0;
  DocWorld* world = s->document->world;
  TextHostCall(world, kHostOpBusy, 0, 1, 0);
  const char* status = nullptr;
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&status),
               KROGetVariable(KROV_CATALOG), kMsgFormatting);
  if (status) TextHostCall(world, kHostOpStatus, reinterpret_cast<intptr_t>(status), kStatusKeep, 0);
  int32_t changes = 0;
  // Starts at the second paragraph, because the break is stored on the one before.
  for (Paragraph* p = NextPara(FirstPara(s)); p; p = NextPara(p)) {
    Paragraph* prev = PrevPara(p);
    if (!p->keep_together) {
      if (prev->break_after == 2) {
        prev->break_after = 0;
        TextRecordsChanged();
        ++changes;
      }
      continue;
    }
    // Taking a break out moves the paragraph back, so it is placed and checked once more. Two
    // rounds are the limit, which keeps setting and clearing from alternating for ever.
    for (int32_t round = 0; round < 2; ++round) {
      // Flows from the story's start each time, because a break changed earlier shifts the lines
      // after it.
      const Flow f = FlowTo(s, FirstLine(p));
      const int32_t r = TextKeepCheck(FirstLine(p), p, f.bottom, f.chain, f.column, f.frame, 0, s);
      if (r) ++changes;
      if (r != 1) break;
    }
  }
  if (changes) {
    TextFlowChain(s, MessageFrame(s), 0);
    TextHeightChanged(kHeightRecount, s);
    if (redraw) {
      TextCaretReveal(s);
      TextChainInvalidate(s, MessageFrame(s), 0);
    }
  }
  // Undoes the status text and the busy state set above. Both early returns come before those are
  // set, so the calls stay paired.
  TextHostCall(world, kHostOpStatus, 0, kStatusKeep, 0);
  TextHostCall(world, kHostOpBusy, 0, 0, 0);
  return changes ? 1 : 0;
}
