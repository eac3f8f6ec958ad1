// Showing the caret: its x, drawing and hiding it, and the blink step with
// the caret's position in the status bar.
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_caret.h"

#include <cstdio>
#include <cstring>

#include "core/gdraw.h"
#include "core/host_services.h"
#include "core/units.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr int32_t kViewOpDrawNow = 13;
constexpr int32_t kHostOpStatus = 11;
constexpr intptr_t kStatusPane2 = 2;
constexpr int32_t kCaretHalfWidth = 7200;
constexpr int32_t kInvertMode = 10;
constexpr uint16_t kDashDotted = 0xAAAA;
constexpr uint32_t kMsgSecondMode = 230;
constexpr uint32_t kMsgOvertype = 229;

// Answers an empty string when the host supplies no text, so the result can go straight into a
// "%s".
const char* ProgramText(uint32_t number) {
  const char* text = nullptr;
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text), KROGetVariable(KROV_CATALOG),
               number);
  return text ? text : "";
}

bool NothingSelected(const TextStory* s) {
  return s->sel_start.line == s->sel_end.line && s->sel_start.offset == s->sel_end.offset;
}

}  // namespace

void TextCaretClamp(TextStory* story) {
  TextStory* s = story;
  if (!s->caret.line) return;
  if (s->caret.offset > s->caret.line->length) s->caret.offset = static_cast<uint16_t>(s->caret.line->length);
  s->caret.pointer = s->caret.line->start + s->caret.offset;
  // The block number needs the paragraph as well as the line; without one the old number stays.
  if (s->caret.para) s->caret_block = static_cast<uint16_t>(TextLineBlock(s->caret.line, s->caret.para, s));
}

void TextCaretSetX(TextStory* story, Object* frame) {
  TextStory* s = story;
  TextCaretClamp(s);
  if (!s->caret.line || !s->caret.para) return;
  Paragraph* p = s->caret.para;
  // A null frame means the story's current frame. The goal x follows the caret, so a caller that
  // wants to keep its goal must save it first, as vertical moves do.
  s->caret_x = TextLineMeasure(s->caret.line, p, p->justification, 1, 0, s->caret_bottom, s->caret.offset,
                               s->caret_frame, s->caret_column, s, frame ? frame : s->current_frame, nullptr);
  s->goal_x = s->caret_x;
}

void TextDrawSelection(GInfo* g, TextStory* story, Object* frame, int32_t mode) {
  TextStory* s = story;
  if (!frame || !s->caret.line) return;
  const int32_t left = FrameSlot(frame, kSlotFromLeft), top = FrameSlot(frame, kSlotFromTop);
  const int32_t x = left + s->caret_x;
  const int32_t y0 = top + (s->caret_bottom - s->caret.line->height) * 1000;
  const int32_t y1 = top + s->caret_bottom * 1000;
  // Without a handle nothing is drawn here. The view is asked to draw the strip of 7200 units on
  // either side of the caret, and the byte flips to record the new state.
  if (!g) {
    GRect r{x - kCaretHalfWidth, y0, x + kCaretHalfWidth, y1};
    TextViewCall(frame, kViewOpDrawNow, reinterpret_cast<intptr_t>(&r), 0);
    s->caret_shown = s->caret_shown ? 0 : 1;
    return;
  }
  if (mode != 0 && mode != -1) {
    // The drop caret of a text drag: one dotted line over the drop line.
    if (!s->drop.line) return;
    const int32_t dx = left + s->drop_x;
    GSetPenThickness(g, 1);
    GSetPenColour(g, 0);
    GSetLineDash(g, kDashDotted);
    GSetDrawMode(g, kInvertMode);
    GDrawLine(g, dx, top + (s->drop_bottom - s->drop.line->height) * 1000, dx, top + s->drop_bottom * 1000);
    return;
  }
  // Several frames may show one story; only the current one, and only if it holds the caret, draws
  // it.
  if (frame != s->current_frame || FrameLink(frame)->index != s->caret_frame) return;
  GSetPenThickness(g, 1);
  GSetPenColour(g, 0);
  GSetLineDash(g, kGDashSolid);
  GSetDrawMode(g, kInvertMode);
  GDrawLine(g, x, y0, x, y1);
  // The second line lies one device pixel to the left. The least step of 1 keeps the two lines
  // apart when the handle gives no pixel size, since inverting the same line twice would erase it.
  const int32_t px = g->pixel_x > 0 ? g->pixel_x : 1;
  GDrawLine(g, x - px, y0, x - px, y1);
}

void TextHideSelection(GInfo* g, TextStory* story, Object* frame) {
  TextStory* s = story;
  // Hiding is the same toggle as showing, so a caret that is not shown must not reach it, or it
  // would appear.
  if (!s->caret_shown) return;
  if (NothingSelected(s))
    TextDrawSelection(g, s, frame, -1);
  else
    s->caret_shown = 0;
  // Drawing through a handle leaves the byte alone, so it is cleared here; without a handle the
  // toggle has already set it to 0.
  if (g) s->caret_shown = 0;
}

void TextHideCaret(TextStory* story) { TextHideSelection(nullptr, story, story->current_frame); }

void TextSignalError(TextStory*) {
  // The callback may be unset, and then a refused edit gives no sign.
  if (const auto& flash = TextGetServices().flash) flash();
}

void TextShowPosition(TextStory* story, Object* frame) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || !s->caret.line || !NothingSelected(s) || s->format_painter) return;
  // With blinking off a shown caret is left alone and stays on the screen; with it on, each call
  // flips the caret.
  if (doc->caret_blink || !s->caret_shown) TextDrawSelection(nullptr, s, frame, 0);
  if (doc->position_display_off) return;
  char from_left[20] = "";
  char from_top[20] = "";
  // A failed conversion leaves an empty field in the status text instead of half a number.
  if (KROFormatUnits(from_left, s->caret_x + doc->ruler_origin_x + FrameSlot(frame, kSlotFromLeft), 20, 0) !=
      0)
    from_left[0] = 0;
  if (KROFormatUnits(from_top,
                     doc->ruler_origin_y + (s->caret_bottom - s->caret.line->height) * 1000 +
                         FrameSlot(frame, kSlotFromTop),
                     20, 0) != 0)
    from_top[0] = 0;
  char extra[160] = "";
  if (doc->second_mode) std::snprintf(extra, sizeof extra, "%s", ProgramText(kMsgSecondMode));
  if (doc->overtype) {
    // The second text goes behind whatever the first one left, within the space that remains.
    const size_t used = std::strlen(extra);
    std::snprintf(extra + used, sizeof extra - used, "     %s", ProgramText(kMsgOvertype));
  }
  // Program message 227.
  char text[400];
  // Columns count from 0 inside the story and from 1 on the screen. The frame index is added to
  // the first page number: frame 2 with first page 5 shows page 7.
  std::snprintf(text, sizeof text, "From Left: %s    From Top: %s    Column %d    Page %d%s", from_left,
                from_top, s->caret_column + 1, s->caret_frame + doc->first_page_number, extra);
  TextHostCall(doc->world, kHostOpStatus, reinterpret_cast<intptr_t>(text), kStatusPane2, 0);
}
