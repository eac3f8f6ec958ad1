/*
 * Paints one text frame, either its whole contents or its selection. The entry point saves the
 * drawing state, turns on clipping and hands over to the contents step, which chooses guides,
 * lines, footnotes or caret from the device kind and the story's draw mode. Body lines come from a
 * walk through the linked frames that carries y, chain index, column and current frame from
 * paragraph to paragraph. Without a draw record the same walk invalidates lines instead. Frame
 * geometry and update rectangles are in thousandths of a point, while line heights and the walk's
 * y are whole points, hence the many factors of 1000.
 */
#include "wordproc/text/text_draw.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/gattr.h"
#include "core/gdraw.h"
#include "core/registry.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

// Line dash and pen thickness are not in this list, so TextDrawFrame saves and restores those two
// by hand.
constexpr int32_t kAllAttrs[] = {kGAttrPenX,      kGAttrPenY,   kGAttrPenColour, kGAttrFillColour,
                                 kGAttrDrawMode,  kGAttrTextFg, kGAttrTextBg,    kGAttrTextMode,
                                 kGAttrTextStyle, kGAttrFont,   kGAttrKerning,   kGAttrTracking,
                                 kGAttrEnd};
constexpr uint16_t kDashDotted = 0xAAAA;
constexpr int32_t kGuideDrawMode = 13;
// The inactive border's system colour, the margin guides' pen.
constexpr uint32_t kInactiveBorder = 0xB4B4B4;

// Sums of slots and margins are made in 64 bits and narrowed here. The lower bound is INT32_MIN +
// 1, so that a result can still be negated.
int32_t Clip(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

// Rounds towards zero to a whole point: 2700 becomes 2000, and -2700 becomes -2000.
int32_t Truncated(int32_t v) { return v / 1000 * 1000; }

bool IsFooter(const Object* frame) {
  return IsHeaderFooterFrame(frame) && FrameSlot(frame, kSlotHeaderFooter) == 2;
}
bool IsHeader(const Object* frame) {
  return IsHeaderFooterFrame(frame) && FrameSlot(frame, kSlotHeaderFooter) == 1;
}

// Margins swap on left pages when the document mirrors them.
bool Mirrored(TextStory* s, Object* frame) {
  if (!s->document || !s->document->mirrored || !IsPageFrame(frame)) return false;
  // An odd chain index settles it. With an even one, only a header or footer frame can still count
  // as left, and then only if the hook is set and says so.
  if (FrameLink(frame)->index & 1) return true;
  if (!IsHeaderFooterFrame(frame)) return false;
  const auto hook = TextGetServices().left_page_frame;
  return hook && hook(frame) != 0;
}

// Needs a story with a document. It leaves the dash, thickness, colours and draw mode changed, for
// TextDrawFrame to put back.
void DrawGuides(TextStory* s, Object* frame, GInfo* g) {
  DocRecord* doc = s->document;
  const int32_t fl = FrameSlot(frame, kSlotFromLeft), ft = FrameSlot(frame, kSlotFromTop);
  const int32_t fw = FrameSlot(frame, kSlotWidth), fh = FrameSlot(frame, kSlotHeight);
  GSetDrawMode(g, kGuideDrawMode);
  GSetPenThickness(g, 1);
  GSetFillColour(g, 0);
  if (!doc->margin_guides_hidden) {
    GSetLineDash(g, kDashDotted);
    GSetPenColour(g, kInactiveBorder);
    int32_t lm = s->left_margin, rm = s->right_margin;
    if (Mirrored(s, frame)) std::swap(lm, rm);
    const int32_t px = std::max(1, g->pixel_x), py = std::max(1, g->pixel_y);
    const int32_t left = Clip(int64_t{fl} + lm);
    // The right guide stays at least one pixel inside the frame. With a frame from 0 to 288000 and
    // 750 units per pixel, a margin of 0 gives 287250, while a margin of 18000 gives 270000.
    const int32_t right = Clip(std::min(int64_t{fl} + fw - rm, int64_t{fl} + fw - px));
    const int32_t top = Truncated(Clip(int64_t{ft} + s->top_margin));
    // Keeps the bottom guide one and a half pixels above the page's end. With a page height of
    // 792000 and a pixel of 750 the limit is 790875, which the next step truncates to 790000.
    int64_t bottom = std::min<int64_t>(int64_t{ft} + fh - TextFrameBottomInset(s, frame),
                                       int64_t{doc->page_height} - (3 * int64_t{py}) / 2);
    const int32_t b = Truncated(Clip(bottom));
    GDrawLine(g, left, top, left, b);
    GDrawLine(g, right, top, right, b);
    if (!IsFooter(frame)) GDrawLine(g, left, top, right, top);
    if (!IsHeader(frame)) GDrawLine(g, left, b, right, b);
  }
  GSetLineDash(g, kGDashSolid);
  if (!doc->frame_guides_hidden && !IsPageFrame(frame)) {
    // The three colour bytes are packed lowest first: 0x12, 0x34, 0x56 give 0x563412.
    GSetPenColour(g, uint32_t{doc->display_colours[1][0]} | uint32_t{doc->display_colours[1][1]} << 8 |
                         uint32_t{doc->display_colours[1][2]} << 16);
    GRect r = frame->bounds;
    GDrawRect(g, &r);
  }
}

constexpr uint32_t kLineType = KROFourCC("LINE");
constexpr uint8_t kSeparatorInUse = 0x40;
constexpr int32_t kMsgBracket = 31;
constexpr int32_t kSeparatorDrop = 2000;
constexpr int32_t kNotesDrop = 4000;
constexpr int32_t kFullWidthColumn = 32;
// The low 15 bits of a line's generated field hold the chain index of the frame it stands in. The
// top bit must be masked off before comparing.
constexpr uint16_t kGeneratedChain = 0x7FFF;

// The separator above the footnotes: a temporary line object of the drawing
// tools, when that type is registered; y is its centre.
void DrawSeparator(TextStory* s, Object* frame, KRODrawRecord* record, const NoteSeparator& sep, int32_t y) {
  if (!ObjectFindDef(kLineType)) return;
  Object* line = nullptr;
  if (ObjectNew(&line, kLineType, 1) != 0 || !line) return;
  const int32_t fl = FrameSlot(frame, kSlotFromLeft), fw = FrameSlot(frame, kSlotWidth);
  int32_t lm = s->left_margin, rm = s->right_margin;
  if (Mirrored(s, frame)) std::swap(lm, rm);
  const int32_t x0 = Clip(int64_t{fl} + lm);
  int32_t x1 = Clip(int64_t{fl} + fw - rm);
  // Half width keeps the left end: from 18000 to 270000 the right end moves to 144000.
  if (!sep.full_width) x1 -= (x1 - x0) / 2;
  line->flags |= kSeparatorInUse;
  GRect bounds{x0, y, x1, y};
  line->def->msgfunc(line, KROMsgSetPosition, &bounds, 2);
  // Thickness, ending styles, line style and colour in one change.
  int32_t thickness = sep.thickness, left_end = sep.left_end, right_end = sep.right_end;
  int32_t style = sep.line_style, colour = sep.colour;
  void* a[5] = {};
  // Slots for thickness, left end, right end, line style and colour, in the order of the
  // AttributeChange arguments below. A slot the type doesn't have gives null, and one null drops
  // the whole change.
  const int32_t slots[5] = {8, 9, 10, 6, 7};
  for (int i = 0; i < 5; ++i)
    a[i] = slots[i] < line->def->attribcount ? KROAttrFromValue(line->slots[slots[i]]) : nullptr;
  if (a[0] && a[1] && a[2] && a[3] && a[4])
    AttributeChange(a[0], &thickness, a[1], &left_end, a[2], &right_end, a[3], &style, a[4], &colour,
                    nullptr);
  // A nonzero answer to the opening bracket refuses the drawing, and then no closing bracket is
  // sent either.
  if (line->def->msgfunc(line, kMsgBracket, nullptr, 1) == 0) {
    line->def->msgfunc(line, KROMsgDraw, record, 2);
    line->def->msgfunc(line, kMsgBracket, nullptr, 0);
  }
  line->flags &= static_cast<uint8_t>(~kSeparatorInUse);
  ObjectDelete(&line);
}

// The footnote area of a page main text frame: the separator and the note
// lines that stand in this frame.
void DrawFootnotes(TextStory* s, Object* frame, KRODrawRecord* record) {
  const int32_t reserve = FrameLink(frame)->bottom_reserve;
  if (!IsMainTextFrame(frame) || reserve == 0) return;
  const NoteSeparator sep = TextNoteSeparator(s->document);
  const int64_t ft = FrameSlot(frame, kSlotFromTop), fh = FrameSlot(frame, kSlotHeight);
  // The reserve lies directly above the bottom margin: a frame from 0 to 300000 with a margin of
  // 18000 and a reserve of 60000 has its area from 222000 to 282000.
  const int64_t area_top = ft + fh - s->bottom_margin - reserve;
  int64_t y0 = area_top;
  const int64_t y1 = ft + fh - s->bottom_margin;
  if (sep.left_end || sep.right_end) y0 -= 2 * int64_t{sep.thickness};
  if (y1 < record->rect.top || y0 > record->rect.bottom) return;
  DrawSeparator(s, frame, record, sep, Clip(sep.thickness / 2 + area_top + kSeparatorDrop));
  const int32_t chain = FrameLink(frame)->index;
  // This y includes the frame's own top, whereas the body walk measures from that top. Each line's
  // height is added before it is drawn, so y is then the line's bottom.
  int32_t y = Clip((sep.thickness + area_top + kNotesDrop) / 1000);
  SList* notes = &s->document->note_texts;
  // A list that was not set up yet has a null head and must not be walked.
  if (!notes->head) return;
  for (SListNode* n = SListFirst(notes); n; n = SListNext(n)) {
    // The cast relies on the list node being the first member of NoteText.
    auto* note = reinterpret_cast<NoteText*>(n);
    // Stopping here relies on the notes being ordered by first_page. Notes that ended in an
    // earlier frame are merely skipped.
    if (note->first_page > chain) break;
    if (note->last_page < chain || !note->paras.head) continue;
    for (Paragraph* p = ParaOf(SListFirst(&note->paras)); p; p = ParaOf(SListNext(p))) {
      for (TextLine* l = FirstLine(p); l; l = LineOf(SListNext(l))) {
        // Lines standing in other frames add no height, so the part of a split note that continues
        // here starts at the top of the area.
        if ((l->generated & kGeneratedChain) != chain) continue;
        y += l->height;
        TextLineRefresh(l, p, y, chain, kFullWidthColumn, s, frame, record->g, 0);
      }
    }
  }
}

}  // namespace

// On entry *y must already be the bottom of line, in points from the frame's top. At the
// paragraph's end it is the bottom of the last line, and the caller adds the next paragraph's
// first height. A record requires a frame.
int32_t TextDrawParaLines(TextLine* line, Paragraph* paragraph, int32_t* y, int32_t* chain, int32_t* column,
                          TextStory* story, Object** in_use, KRODrawRecord* record, Object* frame) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  const int32_t columns = std::max<int32_t>(1, s->columns);
  GInfo* g = record ? record->g : nullptr;
  int64_t rect_top = 0, rect_bottom = 0;
  bool screen = false;
  if (record) {
    const int32_t ft = FrameSlot(frame, kSlotFromTop);
    rect_top = int64_t{record->rect.top} - ft;
    rect_bottom = int64_t{record->rect.bottom} - ft;
    screen = g && g->kind == 0 && s->draw_mode == 0;
  }
  const int32_t index = frame ? FrameLink(frame)->index : -1;
  for (TextLine* l = line;;) {
    const int64_t h = l->height;
    const int64_t bottom = *y;
    bool below = false;
    if (record) {
      bool visible;
      if (screen) {
        // The screen allows half a line of slack above the line. With height 12 and bottom 30 the
        // line counts from 12 to 30; the other branch allows a full height on both sides, from 6
        // to 42.
        visible = bottom * 1000 > rect_top && (bottom - h - h / 2) * 1000 <= rect_bottom;
        below = (bottom - h - h / 2) * 1000 > rect_bottom;
      } else {
        visible = (bottom + h) * 1000 > rect_top && (bottom - 2 * h) * 1000 <= rect_bottom;
        below = (bottom - 2 * h) * 1000 > rect_bottom;
      }
      if (*chain == index && visible && g) {
        // A line that meets the rectangle merely through the slack above it is drawn only if it
        // holds a character code of 0xA0 or higher.
        bool draw = (bottom - h) * 1000 < rect_bottom;
        for (int32_t i = 0; i < l->length && !draw; ++i) draw = l->start[i] >= 0xA0;
        if (draw) TextDrawLine(l, p, *y, *chain, *column, g, s, frame);
      }
      // Being below the rectangle ends the walk only in the last column, because an earlier column
      // is followed by one that starts higher up.
      if (*chain > index || (*chain == index && below && *column >= columns - 1)) return -1;
    } else if (*in_use && *chain < s->frames_in_chain) {
      TextInvalidateColumnTails(*y, l, p, *chain, *column, 3, s, *in_use, nullptr);
      TextLineRefresh(l, p, *y, *chain, *column, s, *in_use, nullptr, 0);
    }
    TextLine* next = LineOf(SListNext(l));
    if (!next) return 0;
    l = next;
    *y += l->height;
    // Nothing else in this loop resets y for a new column or frame, so TextLineFitsFrame gets it
    // by pointer.
    const int32_t code = TextLineFitsFrame(l, p, y, *column, s, *in_use);
    if (code == kFlowNextColumn) ++*column;
    // Running out of columns counts as a change of frame: with two columns, a step on from column
    // 1 gives 2, which becomes column 0 of the next chain index.
    if (code == kFlowNextFrame || *column >= columns) {
      *column = 0;
      ++*chain;
      *in_use = *in_use ? TextChainFindFrame(s, *in_use, *chain, 0) : nullptr;
      if (record && *chain > index) return -1;
    }
  }
}

void TextDrawVisibleLines(TextStory* story, Object* frame, KRODrawRecord* record) {
  TextStory* s = story;
  if (!s->para_list || !record || !record->g) return;
  const int32_t index = FrameLink(frame)->index;
  Paragraph* p = nullptr;
  TextLine* line = nullptr;
  int32_t chain = index, column = 0;
  Object* f = frame;
  TextFrameStartLine(&p, &line, &chain, &column, s, &f);
  // A start line that belongs to another chain index means there is nothing to draw in this frame.
  if (chain != index) return;
  int32_t y = s->top_margin / 1000 + line->height;
  for (;;) {
    if (TextDrawParaLines(line, p, &y, &chain, &column, s, &f, record, frame) != 0) break;
    Paragraph* np = ParaOf(SListNext(p));
    if (!np) break;
    p = np;
    line = FirstLine(np);
    y += line->height;
    // The step between paragraphs needs the same flow check as between lines, but a change of
    // frame simply ends the loop, as one frame is drawn here.
    const int32_t code = TextLineFitsFrame(line, p, &y, column, s, f);
    if (code == kFlowNextColumn) ++column;
    if (code == kFlowNextFrame || column >= std::max<int32_t>(1, s->columns)) break;
  }
}

void TextDrawFrameContents(TextStory* story, Object* frame, KRODrawRecord* record,
                           KRODrawRecord* /*original*/) {
  TextStory* s = story;
  // The rectangle may be rounded below, and the caller's record must keep its own.
  KRODrawRecord copy = *record;
  GInfo* g = copy.g;
  if (!g || !s->document) return;
  if (g->kind != 0) {
    if (s->draw_mode != 0) return;
    TextDrawVisibleLines(s, frame, &copy);
    DrawFootnotes(s, frame, &copy);
    return;
  }
  if (s->draw_mode == 1) {
    // An empty selection shows as the caret, when it is shown.
    const bool empty = s->sel_start.line == s->sel_end.line && s->sel_start.offset == s->sel_end.offset;
    if (!empty)
      TextDrawVisibleLines(s, frame, &copy);
    else if (s->caret_shown)
      TextDrawSelection(g, s, frame, 0);
    return;
  }
  if (s->draw_mode != 0) return;
  // At 1000 units per pixel a band from 30500 to 30900 becomes 30000 to 30000. The bounds are
  // rounded before the frame's top is subtracted.
  if (g->pixel_y >= 1000) {
    copy.rect.top = Truncated(copy.rect.top);
    copy.rect.bottom = Truncated(copy.rect.bottom);
  }
  // Guides go first, so the text is painted over them.
  if (s->document->show_margins && !s->owner) DrawGuides(s, frame, g);
  TextDrawVisibleLines(s, frame, &copy);
  DrawFootnotes(s, frame, &copy);
}

NoteSeparator TextNoteSeparator(const DocRecord* document) {
  NoteSeparator sep{};
  if (!document) return sep;
  const uint8_t* block = document->note_settings;
  // The settings are a plain byte block, so the two 32-bit values are copied out without assuming
  // alignment.
  std::memcpy(&sep.thickness, block + kNoteThicknessAt, sizeof sep.thickness);
  std::memcpy(&sep.colour, block + kNoteColourAt, sizeof sep.colour);
  sep.line_style = block[kNoteLineStyleAt];
  sep.full_width = block[kNoteFullWidthAt];
  sep.left_end = block[kNoteLeftEndAt];
  sep.right_end = block[kNoteRightEndAt];
  return sep;
}

int32_t TextDrawFrame(TextStory* story, Object* frame, KRODrawRecord* record, KRODrawRecord* original) {
  if (!story || !frame || !record || !record->g) return 0;
  GInfo* g = record->g;
  GSaveAttrs(g, kAllAttrs);
  const uint16_t dash = g->dash;
  const int32_t thickness = g->pen_thickness;
  const auto clip = TextGetServices().set_clip;
  // The hook is optional. When set, it is called with 1 before drawing and 0 after, so no path
  // between the two calls may return early.
  if (clip) clip(g, frame, 1);
  if (story->draw_mode == 2)
    TextDrawSelection(g, story, frame, 2);
  else
    TextDrawFrameContents(story, frame, record, original);
  if (clip) clip(g, frame, 0);
  GSetLineDash(g, dash);
  GSetPenThickness(g, thickness);
  GRestoreAttrs(g, kAllAttrs);
  return 0;
}
