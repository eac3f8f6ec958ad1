/*
 * Lays out, measures and draws single lines of paragraph text in a frame, with one walk serving
 * both measuring and drawing so that widths and pen positions agree. A line first gets its
 * horizontal area from indents, columns, mirrored margins and repelling objects; the walk then
 * goes run by run, selects fonts, splits runs at tabs (and at spaces when justified) and passes
 * the pieces to a routine that replaces code bytes with field text. The story carries state
 * between calls: the measuring handle, its font cache, the frame remembered as free of repel, and
 * the current style and marker. Line y, height and baseline are in units 1000 times coarser than
 * drawing coordinates, hence the multiplications by 1000.
 */
#include "wordproc/text/text_line.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/gattr.h"
#include "core/gfont.h"
#include "core/gtext.h"
#include "core/host_services.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr uint32_t kMsgDateCode = 265;
constexpr uint32_t kMsgTimeCode = 266;
constexpr int32_t kDotSpace = 2400;
constexpr int32_t kDotNoBreak = 6000;
constexpr int32_t kMarkerBar = 2400;
constexpr uint32_t kPilcrowColour = 0x00B4B4B4;
constexpr int32_t kPilcrowFallback = 8000;
// Added to the pen before the next default stop is sought, so a stop less than 5 units ahead is
// passed over for the one after it.
constexpr int32_t kGridSlack = 5;
constexpr uint8_t kStyleUnderline = 4;
constexpr uint8_t kStyle2Strike = 8;
constexpr int32_t kMarkerCap = 4800;
constexpr int32_t kMarkerCapHeight = 1200;
constexpr uint32_t kWhite = 0xFFFFFF;
// The colour value that means no background: the run's box is then not filled and the text
// background is set to white.
constexpr int32_t kColourNone = -2;
// Leader characters drawn as one run at most.
constexpr int32_t kLeaderPiece = 255;

// Attribute lists saved around measuring contexts, marker codes and dots.
constexpr int32_t kMeasureAttrs[] = {kGAttrFont,    kGAttrTextStyle, kGAttrTextFg,
                                     kGAttrTextBg,  kGAttrDrawMode,  kGAttrTextMode,
                                     kGAttrKerning, kGAttrTracking,  kGAttrEnd};
constexpr int32_t kMarkerAttrs[] = {kGAttrPenX, kGAttrPenY, kGAttrFillColour, kGAttrDrawMode, kGAttrEnd};
constexpr int32_t kTabMarkAttrs[] = {kGAttrPenX,     kGAttrPenY,   kGAttrFillColour,
                                     kGAttrDrawMode, kGAttrScaleC, kGAttrEnd};

// The lower bound is INT32_MIN + 1, so a clipped x is always greater than INT32_MIN, which
// LineWalk::Run uses as "no limit" for its resume position.
int32_t Clip64(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

DocRecord* Doc(TextStory* s) { return s->document; }

// The result is the step from one column to the next, gap included. With a width of 100000,
// margins of 10000 each, a gap of 10000 and two columns it is (100000 + 10000 - 20000) / 2 =
// 45000: 35000 of text and 10000 of gap.
int32_t ColumnWidth(const TextStory* s) {
  const int32_t n = std::max<int32_t>(1, s->columns);
  return Clip64((int64_t{s->width} + s->gap - s->left_margin - s->right_margin) / n);
}

// Margins mirror on left pages: odd chain indexes, and the header and
// footer frames of left pages.
int32_t MirrorShift(TextStory* s, int32_t chain, Object* frame) {
  if (!Doc(s) || !Doc(s)->mirrored) return 0;
  bool left = (chain & 1) != 0;
  if (!left && frame && IsHeaderFooterFrame(frame)) {
    const auto hook = TextGetServices().left_page_frame;
    left = hook && hook(frame) != 0;
  }
  // Callers add this to both edges of an area, so the area moves without changing its width. It is
  // negative when the left margin is the larger one.
  return left ? s->right_margin - s->left_margin : 0;
}

// Bookmark runs numbered below 0x1000 get bit 0 set and bit 1 cleared in the style used for the
// font. The run itself stays unchanged, so code that selects a run's font must go through here to
// get matching widths.
uint8_t RunStyle2(const TextRun* run) {
  uint8_t style2 = run->style2;
  if (run->marker_kind == kMarkerBookmark && run->marker_number < 0x1000) style2 = (style2 & ~2) | 1;
  return style2;
}

DocWorld* WorldOf(TextStory* s) { return Doc(s) ? Doc(s)->world : nullptr; }

// The first stored byte lands in the lowest bits: 0x11, 0x22, 0x33 gives 0x332211. The story must
// have a document, since it is used here without a test.
uint32_t DisplayColour(TextStory* s, int32_t entry) {
  const uint8_t* c = Doc(s)->display_colours[entry];
  return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
}

bool CodesShown(GInfo* g, TextStory* s) { return g && g->kind == 0 && Doc(s) && Doc(s)->show_codes; }

const char* CatalogueText(uint32_t number) {
  const char* text = nullptr;
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text),
               static_cast<intptr_t>(*TextCatalogueHandle()), static_cast<intptr_t>(number));
  // Callers take strlen of the result, so a missing message becomes an empty string rather than
  // null.
  return text ? text : "";
}

// Text of the current run: its index range in the line.
struct Span {
  TextRun* run;
  int32_t end;  // line offset where the run's text ends
};

// One walk over a line: draws (with draw set) or only advances the pen.
class LineWalk {
 public:
  LineWalk(GInfo* g, TextLine* line, Paragraph* p, TextStory* s, Object* frame, bool draw)
      : g_(g), line_(line), p_(p), s_(s), frame_(frame), draw_(draw) {
    // Offsets in this class count from the line's start, while runs are found by paragraph index;
    // adding index0_ turns one into the other.
    index0_ = static_cast<uint32_t>(ParaCharIndex(line->start, line, FirstLine(p), s));
    frame_left_ = frame ? frame->bounds.left : 0;
    last_line_ = line == LineOf(p->lines.tailpred);
  }

  // Where the line lies, for the background measure of drawing.
  void SetPlace(int32_t y, int32_t chain, int32_t column) {
    y_ = y;
    chain_ = chain;
    column_ = column;
  }

  // The hyphen ending the line when hyphenation is on and the line breaks
  // inside a word.
  bool HyphenEnds() const {
    if (last_line_ || !Doc(s_) || !Doc(s_)->hyphenate || p_->no_hyphenation || line_->length <= 0)
      return false;
    // A break inside a word is inferred from the line's last character alone: a space, a tab or a
    // hyphen already there means that no hyphen is added.
    const uint8_t c = line_->start[line_->length - 1];
    return c != kCharSpace && c != kCharTab && c != kCharHyphen;
  }

  // Selects the font of the run at a line offset; the run's end.
  Span Select(int32_t pos) {
    // Besides the font, this leaves the run's style and marker number in the story. A run without
    // a marker keeps the number of the last marked run.
    TextRun* run = ParaFindRun(p_, index0_ + static_cast<uint32_t>(pos));
    const uint8_t style2 = RunStyle2(run);
    s_->current_style2 = style2;
    if (run->marker_kind != kMarkerNone) s_->current_marker = run->marker_number;
    TextSetRunFont(g_, run, style2, s_, frame_);
    const int32_t span = RunSpan(run, index0_ + static_cast<uint32_t>(pos));
    // Comparing the span with the room left, instead of adding it to pos first, avoids overflow
    // for a very long span. In a line of 40 characters at pos 10, a span of 25 ends at 35 and one
    // of 30 or more ends at 40.
    const int32_t end = span >= line_->length - pos ? line_->length : pos + span;
    return Span{run, end};
  }

  // Width of the offsets [from, to) run by run; the font of from's run stays
  // selected afterwards only when restore is given.
  int32_t RangeWidth(int32_t from, int32_t to) {
    // Each run is measured in its own font, so the font of the last run measured is the one
    // selected on return. A caller in the middle of another run has to call Select again before it
    // measures or draws.
    int64_t width = 0;
    for (int32_t pos = from; pos < to;) {
      const Span span = Select(pos);
      const int32_t end = std::min(span.end, to);
      width += TextMeasureCodedText(g_, line_->start + pos, end - pos, end - pos, s_, frame_);
      pos = end;
    }
    return Clip64(width);
  }

  // Without trailing spaces (the last one and one before it).
  int32_t TrimmedEnd(int32_t from, int32_t to) const {
    // At most two spaces are dropped: "ab" followed by three spaces ends at 3, so one space still
    // counts towards the width.
    int32_t end = to;
    for (int i = 0; i < 2 && end > from && line_->start[end - 1] == kCharSpace; ++i) --end;
    return end;
  }

  // Draws or measures [from, to) within one run at x; the width.
  int32_t Piece(int32_t from, int32_t to, int32_t x) {
    if (to <= from) return 0;
    // The run's font must already be selected. The width returned is the measured one in drawing
    // too, and the pen is set afresh from x, so drawing follows the measured positions and not
    // wherever the last text call left the pen.
    const int32_t width = TextMeasureCodedText(g_, line_->start + from, to - from, to - from, s_, frame_);
    if (draw_) {
      GMove(g_, frame_left_ + x, baseline_);
      TextDrawChars(g_, line_->start + from, to - from, line_, s_, frame_);
    }
    return width;
  }

  // The fit query before a piece of a fit test: true when it ends the
  // measuring.
  bool FitStops(int32_t from, int32_t to, int32_t x) {
    // Asked only while measuring with the story's fit test on and while x is still inside the fit
    // width. When it returns true, Run gives back the x where this piece begins.
    if (draw_ || !s_->fit_test || x >= s_->fit_width || to <= from) return false;
    return TextFitChars(g_, line_->start + from, to - from, s_, frame_, x, from) != 0;
  }

  // The marker code of a run starting at pos, on a screen with codes shown:
  // a bar on the pen, with caps for notes (top and bottom) and index
  // entries (top).
  void MarkerCode(TextRun* run, int32_t pos, int32_t x) {
    if (!draw_ || !CodesShown(g_, s_) || run->marker_kind == kMarkerNone) return;
    // A run carried over from the line before started at an earlier index, so its code is shown
    // only on the line where it begins.
    if (run->start != index0_ + static_cast<uint32_t>(pos)) return;
    intptr_t saved[5];
    GPushAttrs(g_, kMarkerAttrs, saved);
    const uint32_t colour = DisplayColour(s_, 3);
    GSetFillColour(g_, colour);
    // The text foreground is not in kMarkerAttrs, so its old value is kept by hand and put back
    // before the attributes are popped.
    const uint32_t fg = GSetTextFgColour(g_, colour);
    GFontMetrics m{};
    if (g_->font) GFontGetMetrics(g_->font, &m);
    const int32_t cx = frame_left_ + x;
    const int32_t top = baseline_ - m.ascent;
    // The bar is centred on the pen: at cx 10000 it reaches from 8800 to 11200, and from the
    // font's ascent down to the baseline.
    const GRect bar{cx - kMarkerBar / 2, top, cx + kMarkerBar / 2, baseline_};
    GFillRect(g_, &bar, static_cast<int32_t>(colour));
    if (run->marker_kind == kMarkerNote || run->marker_kind == kMarkerIndex) {
      const GRect cap{cx - kMarkerCap / 2, top, cx + kMarkerCap / 2, top + kMarkerCapHeight};
      GFillRect(g_, &cap, static_cast<int32_t>(colour));
    }
    if (run->marker_kind == kMarkerNote) {
      const GRect foot{cx - kMarkerCap / 2, baseline_ - kMarkerCapHeight, cx + kMarkerCap / 2, baseline_};
      GFillRect(g_, &foot, static_cast<int32_t>(colour));
    }
    GSetTextFgColour(g_, fg);
    GPopAttrs(g_, kMarkerAttrs, saved);
  }

  // The run's colours; with a background, the box from the pen to where the
  // step ends is filled first.
  void RunColours(TextRun* run, int32_t step_end, int32_t x) {
    if (!draw_) return;
    DocWorld* world = WorldOf(s_);
    const int32_t fg = TextColourValue(world, 0, run->text_colour);
    const int32_t bg = TextColourValue(world, 2, run->back_colour);
    GSetTextFgColour(g_, static_cast<uint32_t>(fg));
    GSetTextBgColour(g_, bg == kColourNone ? kWhite : static_cast<uint32_t>(bg));
    if (bg == kColourNone) return;
    // The box's right edge comes from a measuring walk from the line's start up to step_end, so it
    // includes tab gaps and widened spaces that the plain text width would miss.
    const int32_t end_x =
        TextLineMeasure(line_, p_, p_->justification, 1, 0, y_, step_end, chain_, column_, s_, frame_, g_);
    // The measuring walk selected fonts on this same handle, so the run about to be drawn is
    // selected again, through its last character.
    Select(step_end > 0 ? step_end - 1 : 0);
    GSetTextFgColour(g_, static_cast<uint32_t>(fg));
    GSetFillColour(g_, static_cast<uint32_t>(bg));
    if (end_x > x) TextFillRunBackground(line_, g_, frame_left_ + x, baseline_, end_x - x, frame_);
  }

  // The hyphen at the line's end, in the foreground of the last run; with
  // measure_only it is not drawn.
  int32_t Hyphen(int32_t x, bool measure_only = false) {
    if (!HyphenEnds()) return 0;
    // The hyphen takes the font of the run that holds the line's last character, so it matches the
    // word it breaks.
    Select(line_->length - 1);
    const int32_t width = GGetTextLength(g_, "-", 1);
    if (draw_ && !measure_only) {
      GMove(g_, frame_left_ + x, baseline_);
      GDrawText(g_, "-", 1);
    }
    return width;
  }

  // Spaces drawn through a widened gap so that underline and strike run on.
  void FillGap(TextRun* run, int32_t x, int32_t gap) {
    if (!draw_ || gap <= 0) return;
    // A widened gap holds no characters, so a line under or through the text would break off
    // there. Runs with neither style leave the gap blank.
    if (!(run->style1 & kStyleUnderline) && !(run->style2 & kStyle2Strike)) return;
    const int32_t tracking = g_->tracking;
    // Tracking is switched off so that the spaces measure and draw at their bare width; the old
    // value is restored at the end.
    GSetFixedTracking(g_, 0);
    // At least 1, because the width is a divisor and the loop's step; zero would divide by zero.
    const int32_t space = std::max(1, GGetTextLength(g_, " ", 1));
    // After the first space the positions snap to multiples of the space width. With x 250, a gap
    // of 300 and a space of 100, spaces go at 250, 300, 400 and 500; the last may reach past the
    // gap's end.
    for (int32_t at = x; at < x + gap; at = (at / space + 1) * space) {
      GMove(g_, frame_left_ + at, baseline_);
      GDrawText(g_, " ", 1);
    }
    GSetFixedTracking(g_, tracking);
  }

  // The gap of the tab at offset pos, pen at x: the new x.
  int32_t Tab(int32_t pos, int32_t x, int32_t column, int32_t* shift, int32_t* resume) {
    // Takes the first stop right of the pen, or a grid stop if there is none, then shifts back for
    // stops that align the text after them. shift receives how much of that text lies before the
    // stop, and resume the x from which justified spaces may be widened again.
    int32_t stop_x = 0;
    uint16_t kind = 0;
    for (int32_t i = 0;; ++i) {
      int32_t position = 0;
      TabStop* stop = ColumnTabStop(i, &position, p_, column, s_, frame_);
      if (!stop) break;
      // A stop exactly at the pen does not count, so the tab goes on to a later one.
      if (position > x) {
        stop_x = position;
        kind = stop->kind;
        break;
      }
    }
    // A stop found with kind 0 is handled like no stop at all and falls back to the grid.
    if (!kind) {
      // Default stops on a grid.
      if (p_->tab_interval <= 1) {
        // Without a usable interval the tab takes no room; this also keeps a zero interval out of
        // the division below.
        stop_x = x;
      } else {
        const bool page = frame_ && (frame_->flags & 4) && Doc(s_);
        const int64_t origin =
            page ? -int64_t{Doc(s_)->ruler_origin_x} : int64_t{std::min(column, 31)} * ColumnWidth(s_);
        const int64_t want = int64_t{x} + kGridSlack - origin;
        // Rounds up to the next grid stop. With an interval of 1000 and origin 0, x 1990 gives
        // want 1995, k goes from 1 to 2 and the stop is 2000; x 1996 gives want 2001 and the stop
        // is 3000.
        int64_t k = want / p_->tab_interval;
        if (k * p_->tab_interval < want) ++k;
        if (want < 0 && k * p_->tab_interval >= want + p_->tab_interval) --k;
        stop_x = Clip64(origin + k * p_->tab_interval);
      }
    }
    int32_t new_x = stop_x;
    if (kind == kTabRight || kind == kTabCentred || kind == kTabDecimal) {
      // The text that is aligned runs to the next tab or to the line's end, and may cross several
      // runs, which is why it is measured with RangeWidth.
      int32_t next = pos + 1;
      while (next < line_->length && line_->start[next] != kCharTab) ++next;
      int32_t upto = next;
      // Only the part before the first decimal separator is put left of the stop. Without a
      // separator the whole stretch is, just as at a right tab.
      if (kind == kTabDecimal && Doc(s_)) {
        for (int32_t i = pos + 1; i < next; ++i)
          if (static_cast<char>(line_->start[i]) == Doc(s_)->decimal_separator) {
            upto = i;
            break;
          }
      }
      const int32_t width = RangeWidth(pos + 1, upto);
      const int64_t gap = int64_t{stop_x} - x;
      if (kind == kTabCentred) {
        // Half the text must fit between pen and stop. With the pen at 3000, the stop at 5000 and
        // a width of 1000, the text starts at 4500 and resume is 5500. With a width of 5000 it
        // starts at the pen and resume is 7000, the pen mirrored about the stop.
        if (width < 2 * gap) {
          new_x = stop_x - width / 2;
          *resume = stop_x + width / 2;
        } else {
          new_x = x;
          *resume = Clip64(2 * int64_t{stop_x} - x);
        }
        *shift = width / 2;
      } else {
        // Text wider than the gap starts at the pen and runs past the stop; otherwise it ends at
        // the stop. With the pen at 3000 and the stop at 5000, a width of 1500 starts at 3500.
        new_x = width > gap ? x : stop_x - width;
        *resume = stop_x;
        *shift = width;
      }
    } else {
      // A left tab lifts the limit on widening. A grid stop leaves resume as an earlier tab set
      // it.
      if (kind == kTabLeft) *resume = INT32_MIN;
      *shift = 0;
    }
    // The pen never moves back, whatever stop was worked out.
    if (new_x < x) new_x = x;
    if (draw_) DrawTabGap(x, new_x - x, ParaFindRun(p_, index0_ + static_cast<uint32_t>(pos)));
    return new_x;
  }

  void DrawTabGap(int32_t x, int32_t gap, TextRun* run) {
    // TextDrawTab reads the start of the gap from the pen, so the pen has to be placed before the
    // call.
    GMove(g_, frame_left_ + x, baseline_);
    TextDrawTab(g_, line_, p_, 1, run ? run->text_colour : 0, run ? run->back_colour : 0, baseline_, gap, s_,
                frame_);
  }

  // The walk: the x after count characters (kMeasureWholeLine: the line's
  // end less the last aligning tab's shift).
  int32_t Run(int32_t justification, int32_t start_x, int32_t area_start, int32_t area_end, int32_t count,
              int32_t column) {
    // Justification 1 centres, 2 aligns right, 3 widens spaces to fill the area, and other values
    // start at start_x. Drawing and measuring take the same steps, so measuring up to an offset
    // gives the x at which drawing puts that character.
    const int32_t len = line_->length;
    const int32_t limit = std::clamp(count, 0, static_cast<int32_t>(len));
    int32_t tabs = 0, last_tab = -1;
    for (int32_t i = 0; i < len; ++i)
      if (line_->start[i] == kCharTab) {
        ++tabs;
        last_tab = i;
      }
    int32_t just = justification;
    // With a tab in the line, centred and right-aligned text falls back to a plain start, since
    // the tab stops then set the positions.
    if ((just == 1 || just == 2) && tabs) just = 0;
    const bool last_line = line_ == LineOf(p_->lines.tailpred);
    // A paragraph's last line is not stretched.
    if (just == 3 && last_line) just = 0;
    int64_t x = start_x;
    if (just == 1 || just == 2) {
      // The line's width as TextMeasureLineWidth takes it.
      const int32_t width = Clip64(int64_t{RangeWidth(0, TrimmedEnd(0, len))} + Hyphen(0, true));
      // In an area from 0 to 10000, a width of 6000 centres at 2000 and aligns right at 4000. A
      // line wider than the area hangs out evenly on both sides when centred, while right
      // alignment does not start left of start_x.
      if (just == 1)
        x = area_start + ((int64_t{area_end} - area_start - width) >> 1);
      else
        x = std::max<int64_t>(x, int64_t{area_end} - width);
    }
    // Gaps to widen: the spaces after the last tab but the trailing ones.
    int32_t spaces = 0;
    if (just == 3) {
      const int32_t end = TrimmedEnd(last_tab + 1, len);
      for (int32_t i = last_tab + 1; i < end; ++i)
        if (line_->start[i] == kCharSpace) ++spaces;
    }
    // resume begins below any clipped x, so without an aligning tab widening is allowed from the
    // start.
    int32_t resume = INT32_MIN, shift = 0;
    for (int32_t pos = 0; pos < limit;) {
      const Span span = Select(pos);
      const int32_t run_end = std::min(span.end, limit);
      if (draw_) {
        GSetTextMode(g_, 1);
        GSetDrawMode(g_, kGDrawModeCopy);
        MarkerCode(span.run, pos, Clip64(x));
        RunColours(span.run, span.end, Clip64(x));
      }
      while (pos < run_end) {
        if (line_->start[pos] == kCharTab) {
          x = Tab(pos, Clip64(x), column, &shift, &resume);
          // Tab may have measured text in later runs, so this run's font is selected again before
          // the walk goes on.
          Select(pos);
          ++pos;
          continue;
        }
        int32_t piece_end = pos;
        while (piece_end < run_end && line_->start[piece_end] != kCharTab) ++piece_end;
        // Only text after the last tab is spread; earlier stretches keep their natural widths so
        // that the tab stops hold.
        if (just == 3 && pos > last_tab) {
          // Word by word, each with its following space.
          int32_t word_end = pos;
          while (word_end < piece_end && line_->start[word_end] != kCharSpace) ++word_end;
          if (word_end < piece_end) ++word_end;
          if (FitStops(pos, word_end, Clip64(x))) return Clip64(x);
          x += Piece(pos, word_end, Clip64(x));
          pos = word_end;
          if (line_->start[word_end - 1] == kCharSpace && spaces > 0) {
            // Spaces inside the stretch that a tab aligned are not widened, as that would pull the
            // text off its stop.
            if (x >= resume) {
              const int32_t rest = RangeWidth(word_end, TrimmedEnd(word_end, len));
              // Measuring the rest of the line changed the font, and FillGap needs that of the
              // space just drawn.
              Select(word_end - 1);
              // The gap is worked out anew at each space from the room still left, so rounding
              // does not add up: 1001 units over two spaces become 500 and then 501. If the text
              // is already too wide the gap is not positive and nothing is added.
              const int64_t gap = (int64_t{area_end} - x - rest) / spaces;
              if (gap > 0) {
                FillGap(span.run, Clip64(x), Clip64(gap));
                x += gap;
              }
            }
            // Counted down even when the space was not widened, so the divisor stays the number of
            // spaces still to come, this one included.
            --spaces;
          }
          continue;
        }
        if (FitStops(pos, piece_end, Clip64(x))) return Clip64(x);
        x += Piece(pos, piece_end, Clip64(x));
        pos = piece_end;
      }
    }
    // The hyphen: drawn at the line's end, measured only beyond it.
    if (draw_ ? limit >= len : count > len) x += Hyphen(Clip64(x));
    if (count >= kMeasureWholeLine) x -= shift;
    return Clip64(x);
  }

  // Has to be called before a drawing Run, since the baseline otherwise stays 0; a measuring walk
  // does not use it.
  void SetBaseline(int32_t baseline) { baseline_ = baseline; }

 private:
  GInfo* g_;
  TextLine* line_;
  Paragraph* p_;
  TextStory* s_;
  Object* frame_;
  bool draw_;
  // Paragraph index of the line's first character.
  uint32_t index0_ = 0;
  int32_t frame_left_ = 0;
  int32_t baseline_ = 0;
  bool last_line_ = false;
  // Used only by RunColours, to measure with the same place and repel as the line being drawn.
  int32_t y_ = 0, chain_ = 0, column_ = 0;
};

// Left and right limits for a line's text, counted from the frame's left edge.
struct Area {
  int32_t start;
  int32_t end;
};

// Works out where the line's text may lie: indents and columns first, then the repel limits. With
// repel it also sets the line's narrowed flag, so even a measuring call can change the line.
Area TextArea(TextLine* line, Paragraph* p, int32_t y, int32_t chain, int32_t column, TextStory* s,
              Object* frame, bool repel) {
  int32_t n = std::max<int32_t>(1, s->columns);
  int32_t c = column;
  // A column number above 31 stands for text across the full width, so the columns are ignored.
  if (c > 31) {
    n = 1;
    c = 0;
  }
  int64_t start = p->left_indent;
  int64_t end = int64_t{s->width} - p->right_indent;
  const int32_t mirror = MirrorShift(s, chain, frame);
  start += mirror;
  end += mirror;
  if (n > 1) {
    const int64_t w = ColumnWidth(s);
    // With a width of 100000, two columns a step of 45000 apart and both indents 10000, column 0
    // spans 10000 to 45000 and column 1 spans 55000 to 90000.
    start += c * w;
    end -= (n - 1 - c) * w;
  }
  // On the first line the first indent replaces the left one instead of being added to it.
  if (line == FirstLine(p)) start += int64_t{p->first_indent} - p->left_indent;
  Area a{Clip64(start), Clip64(end)};
  // Leaves before narrowed is reset, so a measure without repel keeps the flag from the last call
  // that asked for it.
  if (!repel || !frame) return a;
  line->narrowed = 0;
  GRect bounds = frame->bounds;
  if (!TextViewCall(frame, kViewOpRepelAny, reinterpret_cast<intptr_t>(&bounds), 0)) {
    // The measuring context remembers a frame free of repel.
    if (s->measure_handle && s->repel_cache_on) s->repel_cache = frame;
    return a;
  }
  // The band asked about is the line's full height, ending at y.
  const int32_t top = y - line->height, bottom = y;
  auto L = [&](int32_t mode, int32_t col) { return TextRepelLeft(chain, col, top, bottom, mode, s, frame); };
  auto R = [&](int32_t mode, int32_t col) { return TextRepelRight(chain, col, top, bottom, mode, s, frame); };
  // From here the limits are queried in a fixed order of modes and the first case that matches
  // decides, so the order of these blocks is part of the result.
  const int32_t l1 = L(1, column), r1 = R(1, column);
  // The right limit lies at or before the area's start, so there is no room on that side; the text
  // keeps the area's end and its start moves to the mode 2 left limit.
  if (l1 < a.end && r1 != kRepelNoneRight && r1 <= a.start) {
    const int32_t l2 = L(2, column);
    if (l2 > a.start) {
      a.start = l2;
      line->narrowed = 1;
    }
    return a;
  }
  // An object whose free side lies past the end leaves no room there: with
  // nothing else limiting the right, the cascade goes on to place the text
  // on its other side rather than over it.
  if (l1 >= a.end && r1 != kRepelNoneRight) {
    if (r1 > a.start) {
      const int32_t r2 = R(2, column);
      if (r2 < a.end) {
        a.end = r2;
        line->narrowed = 1;
      }
      return a;
    }
  }
  // A free side at or past the end holds no text, as when no span remains.
  int32_t l4 = L(4, column);
  const int32_t r4 = R(4, column);
  if (l4 >= a.end) l4 = kRepelNoneLeft;
  if (l4 == kRepelNoneLeft && r4 == kRepelNoneRight) {
    // With no span left, column 0 gives way at its end and the other columns at their start. The
    // line counts as narrowed even if neither edge moves.
    if (column == 0) {
      const int32_t r2 = R(2, 0);
      if (r2 < a.end) a.end = r2;
    } else {
      const int32_t l2 = L(2, column);
      if (l2 > a.start) a.start = l2;
    }
    line->narrowed = 1;
    return a;
  }
  int32_t l0 = L(0, column), r0 = R(0, column);
  bool last_resort = false;
  if (l0 == kRepelNoneLeft || r0 == kRepelNoneRight) {
    // Crossed limits, with the left one beyond the right one, rule out the two-sided case below
    // and leave the mode 0 limits to decide.
    const int32_t l2 = L(2, column), r2 = R(2, column);
    if (l2 != kRepelNoneLeft && r2 != kRepelNoneRight && l2 > r2)
      last_resort = true;
    else {
      l0 = L(0, column);
      r0 = R(0, column);
    }
  }
  if (!last_resort && l0 < r0) {
    const int32_t l2 = L(2, column), r2 = R(2, column);
    bool changed = false;
    if (l2 > a.start) {
      a.start = l2;
      changed = true;
    }
    if (r2 < a.end) {
      a.end = r2;
      changed = true;
    }
    if (changed) {
      line->narrowed = 1;
      return a;
    }
  }
  if (l0 > a.start) {
    // Held at the area's end, so a left limit beyond it gives an empty area and not one whose
    // start lies past its end.
    a.start = std::min(l0, a.end);
    line->narrowed = 1;
  }
  if (r0 != kRepelNoneRight && r0 < a.end) {
    a.end = r0;
    line->narrowed = 1;
  }
  return a;
}

// Asks the frame's view to shrink a rectangle and reports the edge that moved, counted from the
// frame's left. An edge that did not move gives the "none" value, which callers must test for
// before they treat the result as a position.
int32_t RepelLimit(bool left, int32_t chain, int32_t column, int32_t top, int32_t bottom, int32_t mode,
                   TextStory* s, Object* frame) {
  const int32_t none = left ? kRepelNoneLeft : kRepelNoneRight;
  // Text in header and footer frames is not repelled.
  if (!frame || IsHeaderFooterFrame(frame)) return none;
  static constexpr int32_t kLeftWords[] = {0, 2, 8, 0, 6};
  static constexpr int32_t kRightWords[] = {1, 3, 9, 0, 7};
  // The tables are indexed by mode; mode 3 is refused here, so its entries are never read.
  if (mode < 0 || mode > 4 || mode == 3) return none;
  const int32_t fl = frame->bounds.left, ft = frame->bounds.top;
  GRect band{};
  if (s->columns <= 1 || column > 31) {
    band.left = fl;
    band.right = fl + s->width + 1;
  } else {
    const int32_t w = ColumnWidth(s);
    // The band takes in the gap before the column. With a left margin of 10000, a step of 45000
    // and a gap of 10000, column 1 starts at 45000 and runs one unit past 90000.
    band.left = fl + s->left_margin + column * w - s->gap + MirrorShift(s, chain, frame);
    band.right = band.left + w + 1;
  }
  band.top = Clip64(int64_t{ft} + int64_t{top} * 1000);
  band.bottom = Clip64(int64_t{ft} + int64_t{bottom} * 1000 + 1);
  // The view writes its answer into the copy; band keeps the original edges for the comparison
  // below.
  GRect r = band;
  if (!TextViewCall(frame, kViewOpRepel, reinterpret_cast<intptr_t>(&r),
                    left ? kLeftWords[mode] : kRightWords[mode]))
    return none;
  if (left) return r.left > band.left ? r.left - fl : none;
  return r.right < band.right ? r.right - fl : none;
}

// The coded-text walk of TextDrawCodedText and TextMeasureCodedText.
int32_t Coded(GInfo* g, const uint8_t* text, int32_t count, TextStory* s, Object* frame, bool draw) {
  // Splits the text at code bytes: ordinary stretches go out as they are, and codes become field
  // text, marks or nothing. Drawing and measuring share the branches, so both add up the same
  // widths, and the font must already be selected.
  if (!g || count <= 0) return 0;
  const bool screen = g->kind == 0;
  const bool codes = CodesShown(g, s);
  int64_t width = 0;
  std::vector<GRect> dots;
  // Taken before the first draw, because drawing text moves the pen while the dots and bars are
  // placed by summed widths from the start.
  const int32_t pen0 = g->pen_x + g->pen_base_x;
  char buffer[kFieldTextMax];
  auto plain = [&](int32_t from, int32_t to) {
    if (to <= from) return;
    const char* t = reinterpret_cast<const char*>(text + from);
    if (draw && codes) {
      for (int32_t i = from; i < to; ++i) {
        if (text[i] != kCharSpace && text[i] != kCharNoBreakSpace) continue;
        // The text before the space is measured to find the space's middle: with pen0 at 1000,
        // 3000 before it and a space of 3000, the centre is 5500 and a dot of 2400 covers 4300 to
        // 6700.
        const int32_t before = GGetTextLength(g, t, i - from);
        const int32_t sw = GGetTextLength(g, reinterpret_cast<const char*>(text + i), 1);
        const int32_t size = text[i] == kCharNoBreakSpace ? kDotNoBreak : kDotSpace;
        const int32_t cx = Clip64(int64_t{pen0} + width + before + sw / 2);
        const int32_t base = g->pen_y + g->pen_base_y;
        const GRect dot{cx - size / 2, base - size, cx + size / 2, base};
        // Dots are collected and filled after the text is out; once kDotBatch are held, further
        // ones are filled at once.
        if (static_cast<int32_t>(dots.size()) < kDotBatch)
          dots.push_back(dot);
        else
          GFillRect(g, &dot, static_cast<int32_t>(DisplayColour(s, 0)));
      }
    }
    const int32_t w = GGetTextLength(g, t, to - from);
    if (draw) GDrawText(g, t, to - from);
    width += w;
  };
  auto field_text = [&](const char* t) {
    const int32_t w = GGetTextLength(g, t, static_cast<int32_t>(std::strlen(t)));
    if (draw) GDrawText(g, t, static_cast<int32_t>(std::strlen(t)));
    width += w;
  };
  int32_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t c = text[i];
    const bool code = (c >= kCharPageNumber && c <= kCharMarker2) || (c >= 0x80 && c <= 0x83);
    if (!code) continue;
    plain(from, i);
    // from marks where the next ordinary stretch begins. Moving it past the code byte keeps that
    // byte from being drawn or measured as a character.
    from = i + 1;
    switch (c) {
      case kCharPageNumber:
      case kCharPageCount: {
        const int32_t mode = screen ? kFieldMeasure : kFieldMeasure;
        const int32_t w = c == kCharPageNumber ? FieldShowPageNumber(g, buffer, frame, mode)
                                               : FieldShowPageCount(g, buffer, frame, mode);
        if (draw) GDrawText(g, buffer, static_cast<int32_t>(std::strlen(buffer)));
        width += w;
        break;
      }
      case kCharDate:
        // The screen shows a fixed catalogue text in place of the date, while other outputs get
        // the date itself, so the line's width can differ between the two.
        if (screen) {
          field_text(CatalogueText(kMsgDateCode));
        } else {
          width += FieldInsertDate(g, s, frame, kFieldMeasure);
          if (draw) FieldInsertDate(g, s, frame, kFieldDraw);
        }
        break;
      case kCharTime:
        if (screen) {
          field_text(CatalogueText(kMsgTimeCode));
        } else {
          width += FieldInsertTime(g, s, frame, kFieldMeasure);
          if (draw) FieldInsertTime(g, s, frame, kFieldDraw);
        }
        break;
      case kCharMarker2: {
        // A note mark: its number.
        const int32_t w = NoteDrawNumber(g, s, frame, kFieldMeasure);
        if (draw) NoteDrawNumber(g, s, frame, kFieldDraw);
        width += w;
        break;
      }
      case kCharMarker:
        if (draw && codes && s->pending_marker_kind == kMarkerBookmark) {
          GFontMetrics m{};
          if (g->font) GFontGetMetrics(g->font, &m);
          const int32_t space = GGetTextLength(g, " ", 1);
          // Centred half a space before the current position. The bar adds no width, so showing
          // codes does not shift the text.
          const int32_t cx = Clip64(int64_t{pen0} + width - space / 2);
          const int32_t base = g->pen_y + g->pen_base_y;
          const GRect bar{cx - kMarkerBar / 2, base - m.ascent, cx + kMarkerBar / 2, base};
          GFillRect(g, &bar, static_cast<int32_t>(DisplayColour(s, 3)));
        }
        break;
      case 0x81:
        // A hidden merge span: skipped up to its end.
        while (i + 1 < count && text[i + 1] != 0x82 && text[i + 1] != 0x81 && text[i + 1] != 0x83) ++i;
        // i stays on the span's last hidden byte, so the next turn meets the closing code with an
        // empty stretch before it. For a, 0x81, x, y, 0x82, b only a and b count; without a
        // closing code the rest of the text is hidden.
        from = i + 1;
        break;
      // The remaining codes have no width and draw nothing.
      default:
        break;
    }
  }
  plain(from, count);
  for (const GRect& dot : dots) GFillRect(g, &dot, static_cast<int32_t>(DisplayColour(s, 0)));
  return Clip64(width);
}

// The handle a measure runs on: the caller's, the story's measuring handle,
// or one opened on the document's window for the call (the measuring list
// pushed; the font cache forgotten, since fonts go into a borrowed context).
class MeasureHandle {
 public:
  MeasureHandle(GInfo* g, TextStory* story) : story_(story) {
    // With a borrowed handle own_ stays null, so the destructor neither restores attributes nor
    // closes it.
    if (g || story->measure_handle) {
      g_ = g ? g : story->measure_handle;
      return;
    }
    const TextServices& services = TextGetServices();
    // If no handle can be opened, get() returns null and the measuring functions answer 0.
    if (!services.begin_draw || !services.end_draw || !story->document) return;
    if (services.begin_draw(&own_, story->document) != 0 || !own_) {
      own_ = nullptr;
      return;
    }
    GPushAttrs(own_, kMeasureAttrs, saved_);
    story->font_cache.valid = 0;
    g_ = own_;
  }
  ~MeasureHandle() {
    if (!own_) return;
    // The attributes go back before end_draw, while the handle is still open.
    GPopAttrs(own_, kMeasureAttrs, saved_);
    story_->font_cache.valid = 0;
    TextGetServices().end_draw(&own_);
  }
  // Copying is ruled out because two owners would both close the same handle.
  MeasureHandle(const MeasureHandle&) = delete;
  MeasureHandle& operator=(const MeasureHandle&) = delete;
  GInfo* get() const { return g_; }

 private:
  TextStory* story_;
  GInfo* g_ = nullptr;
  GInfo* own_ = nullptr;
  // One slot for each attribute in kMeasureAttrs, the end mark not counted; a longer list needs
  // more slots here.
  intptr_t saved_[8] = {};
};

// The x extent of the selection on a line for its highlight: from the
// selection start (or the text area's start) to the selection end (or the
// line's end, widened by a pilcrow when the selection runs on past the
// paragraph's end).
void PaintHighlight(TextLine* line, Paragraph* p, int32_t y, int32_t chain, int32_t column, GInfo* g,
                    TextStory* s, Object* frame, int32_t part) {
  auto measure = [&](int32_t count) {
    return TextLineMeasure(line, p, p->justification, 1, 0, y, count, chain, column, s, frame, g);
  };
  const int32_t left = part == 2 || part == 4 ? measure(s->sel_start.offset) : measure(0);
  int32_t right = 0;
  if (part == 3 || part == 4) {
    right = measure(s->sel_end.offset);
  } else {
    right = measure(line->length);
    if (line == LineOf(p->lines.tailpred)) {
      // The paragraph's end is selected: one pilcrow wider.
      TextRun* run = RunOf(p->runs.tailpred);
      // The pilcrow is measured in the last run's font, the one that run's text is drawn with.
      TextSetRunFont(g, run, RunStyle2(run), s, frame);
      const int32_t pilcrow = GGetTextLength(g, "\xB6", 1);
      right += pilcrow > 0 ? pilcrow : kPilcrowFallback;
    }
  }
  if (right <= left) return;
  const int32_t fl = frame->bounds.left, ft = frame->bounds.top;
  const GRect box{Clip64(int64_t{fl} + left), Clip64(int64_t{ft} + (int64_t{y} - line->height) * 1000),
                  Clip64(int64_t{fl} + right), Clip64(int64_t{ft} + int64_t{y} * 1000)};
  const int32_t mode = GSetDrawMode(g, kGDrawModeInvert);
  GFillRect(g, &box, 0);
  GSetDrawMode(g, mode);
}

// Whether two selection positions are the same.
bool SamePosition(const TextPosition& a, const TextPosition& b) {
  return a.para == b.para && a.line == b.line && a.offset == b.offset;
}

// Whether line b lies after line a in paragraph p (both in p).
bool LineAfter(TextLine* a, TextLine* b) {
  // Walks the list forward from a, so a line does not count as after itself.
  for (SListNode* n = SListNext(a); n; n = SListNext(n))
    if (LineOf(n) == b) return true;
  return false;
}

}  // namespace

void TextDrawTab(GInfo* g, TextLine* line, Paragraph* paragraph, int32_t mode, int32_t foreground,
                 int32_t background, int32_t baseline, int32_t gap, TextStory* story, Object* frame) {
  (void)line;
  if (!g || !paragraph || !story || mode == 0 || gap <= 0) return;
  const int32_t frame_left = frame ? frame->bounds.left : 0;
  // The caller must have placed the pen at the gap's start; a relative move by 0 reads it without
  // moving it.
  const int32_t start = GMoveRelX(g, 0);  // the gap's start, where the pen goes back to
  const int32_t x = start - frame_left;
  const char leader[2] = {static_cast<char>(paragraph->format1), static_cast<char>(paragraph->format2)};
  const int32_t chars = leader[0] ? (leader[1] ? 2 : 1) : 0;
  // A single space as leader would leave no visible mark, so drawing is skipped.
  if (chars && !(chars == 1 && leader[0] == ' ')) {
    DocWorld* world = WorldOf(story);
    const uint32_t fg = GSetTextFgColour(g, static_cast<uint32_t>(TextColourValue(world, 0, foreground)));
    const int32_t bg = TextColourValue(world, 2, background);
    const uint32_t back = GSetTextBgColour(g, bg == kColourNone ? kWhite : static_cast<uint32_t>(bg));
    const int32_t lw = GGetTextLength(g, leader, chars);
    const int32_t widths[2] = {GGetTextLength(g, leader, 1),
                               chars == 2 ? GGetTextLength(g, leader + 1, 1) : 0};
    // The leader's width is a divisor below, and a first character without width would keep a
    // one-character leader from ever reaching the end.
    if (lw > 0 && widths[0] > 0) {
      // The first leader character on the grid of the leader's width counted
      // from the frame's left edge; then as many as fit, in pieces of at
      // most 255 characters.
      int32_t at = Clip64((int64_t{x} + lw - 1) / lw * lw);
      const int64_t end = int64_t{x} + gap;
      char piece[kLeaderPiece];
      int i = 0;
      while (true) {
        const int32_t piece_start = at;
        int32_t count = 0;
        while (count < kLeaderPiece) {
          // i runs on across pieces, so a two-character leader keeps alternating when a piece of
          // 255 ends on its first character.
          const int k = chars == 2 ? i % 2 : 0;
          if (int64_t{at} + widths[k] > end) break;
          piece[count++] = leader[k];
          at += widths[k];
          ++i;
        }
        if (count == 0) break;
        GMove(g, frame_left + piece_start, baseline);
        GDrawText(g, piece, count);
        // A piece that was not filled means that the gap's end was reached; a full one may have
        // more to follow.
        if (count < kLeaderPiece) break;
      }
    }
    GSetTextBgColour(g, back);
    GSetTextFgColour(g, fg);
  }
  GMove(g, start, baseline);
  if (CodesShown(g, story)) {
    // The tab mark: a triangle over the gap.
    intptr_t saved[5];
    GPushAttrs(g, kTabMarkAttrs, saved);
    GSetDrawMode(g, kGDrawModeCopy);
    GSetFillColour(g, DisplayColour(story, 0));
    GFontMetrics m{};
    if (g->font) GFontGetMetrics(g->font, &m);
    // Pen colour, dash and thickness are not in kTabMarkAttrs, so they are saved and put back by
    // hand.
    const uint32_t pen = GSetPenColour(g, DisplayColour(story, 0));
    const uint16_t dash = GSetLineDash(g, 0xFFFF);
    const int32_t thick = GSetPenThickness(g, 1);
    // The tip lies at the gap's right end at half the ascent, so the mark's length shows how far
    // the tab reaches.
    const GPoint points[] = {{start, baseline},
                             {start + gap, baseline - m.ascent / 2},
                             {start, baseline - m.ascent},
                             {start, baseline}};
    GDrawPolyLine(g, points, 4);
    GSetPenThickness(g, thick);
    GSetLineDash(g, dash);
    GSetPenColour(g, pen);
    GPopAttrs(g, kTabMarkAttrs, saved);
  }
}

// Returns 1 when the font was selected, and 0 when the cache showed it was already in place or
// there is no handle.
int32_t TextSetRunFont(GInfo* g, TextRun* run, uint8_t style2, TextStory* story, Object* /*frame*/) {
  if (!g) return 0;
  TextFontCache& cache = story->font_cache;
  const bool measuring = story->measure_handle && g == story->measure_handle;
  // style2 goes into the second byte: style1 4 with style2 1 gives 0x104.
  const int32_t style = run->style1 | (int32_t{style2} << 8);
  // The handle's present font and style are compared as well as the run's values, so a change made
  // to the handle elsewhere leads to a fresh selection.
  if (measuring && cache.valid && cache.font == run->font && cache.style1 == run->style1 &&
      cache.style2 == style2 && cache.tracking == run->format1 && cache.kerning == run->format2 &&
      g->font == cache.selected && g->text_style == style)
    return 0;
  GFont* font = nullptr;
  void* world =
      g->world ? g->world : (story->document ? static_cast<void*>(story->document->world) : nullptr);
  // If the font is not found the earlier one stays selected, while style, tracking and kerning are
  // still set.
  if (GFontGetHandle(&font, run->font, world) == 0 && font) GSetFont(g, font);
  GSetTextStyle(g, style);
  // format1 is read as a signed byte in thousands: 0xFF is -1 and gives a tracking of -1000.
  GSetFixedTracking(g, int32_t{static_cast<int8_t>(run->format1)} * 1000);
  GSetKerning(g, run->format2);
  // The cache describes the measuring handle only: a font selected into
  // another handle leaves the measuring handle's as it was.
  if (measuring)
    cache = TextFontCache{1, run->font, run->style1, style2, run->format1, run->format2, g->font};
  return 1;
}

void TextDrawChars(GInfo* g, const uint8_t* text, int32_t count, TextLine* /*line*/, TextStory* story,
                   Object* frame) {
  if (!g) return;
  // A count of 0 still sends an empty string to the handle; TextDrawLine uses this with a null
  // text pointer.
  if (count > 0)
    TextDrawCodedText(g, text, count, count, story, frame);
  else
    GDrawText(g, "", 0);
}

int32_t TextFitChars(GInfo* g, const uint8_t* text, int32_t count, TextStory* story, Object* /*frame*/,
                     int32_t x, int32_t first) {
  for (int32_t i = 0; i < count; ++i) {
    // Dropping the top bit makes bytes 0x80 to 0x9D fall below 30 too, so a piece with such codes
    // is not put to the query. Tabs are let through.
    const uint8_t c = text[i] & 0x7F;
    if (c < 30 && c != kCharTab) return 0;
  }
  const auto query = TextGetServices().text_fit;
  if (!query || count <= 0) return 0;
  const int32_t answer =
      query(g, reinterpret_cast<const char*>(text), count, Clip64(int64_t{story->fit_width} - x));
  // An answer of 0 or of the full count means that the piece does not end the line. Otherwise the
  // result is a line offset: 4 characters fitting in a piece that starts at 10 gives 14.
  if (answer <= 0 || answer >= count) return 0;
  return answer + first;
}

void TextFillRunBackground(TextLine* line, GInfo* g, int32_t x, int32_t baseline, int32_t width,
                           Object* /*frame*/) {
  if (!g || width <= 0) return;
  // The box covers the line's full height: with the baseline at 50000, a line baseline of 12 and a
  // height of 16 it reaches from 38000 to 54000. The fill colour is whatever the handle has, so it
  // must be set first.
  const int32_t top = Clip64(int64_t{baseline} - int64_t{line->baseline} * 1000);
  const GRect box{x, top, Clip64(int64_t{x} + width), Clip64(int64_t{top} + int64_t{line->height} * 1000)};
  GFillRect(g, &box, static_cast<int32_t>(g->fill_colour));
}

int32_t TextLineSelectionPart(TextLine* line, Paragraph* paragraph, TextStory* story) {
  const TextPosition& a = story->sel_start;
  const TextPosition& b = story->sel_end;
  // A selection that is incomplete or empty covers no line. The start is expected to come before
  // the end, since the tests below only walk forward.
  if (!a.para || !b.para || !a.line || !b.line || SamePosition(a, b)) return 0;
  const bool has_start = line == a.line, has_end = line == b.line;
  if (has_start && has_end) return 4;
  if (has_start) return 2;
  if (has_end) return 3;
  // Inside: after the start and before the end.
  if (paragraph == a.para && paragraph == b.para)
    return LineAfter(a.line, line) && LineAfter(line, b.line) ? 1 : 0;
  if (paragraph == a.para) return LineAfter(a.line, line) ? 1 : 0;
  if (paragraph == b.para) return LineAfter(line, b.line) ? 1 : 0;
  // Both ends lie in one paragraph and this line is in another, so it is outside.
  if (a.para == b.para) return 0;
  for (SListNode* n = SListNext(a.para); n && ParaOf(n) != b.para; n = SListNext(n))
    if (ParaOf(n) == paragraph) return 1;
  return 0;
}

void TextLineRefresh(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                     TextStory* story, Object* frame, GInfo* g, int32_t flag) {
  // With a handle the line is drawn at once; without one its area is only marked for redrawing.
  if (g) {
    TextDrawLine(line, paragraph, y, chain, column, g, story, frame);
    return;
  }
  if (!frame) return;
  TextStory* s = story;
  int32_t n = std::max<int32_t>(1, s->columns);
  int64_t left = 0, right = s->width;
  if (n > 1 && column <= 31) {
    const int64_t w = ColumnWidth(s);
    const int32_t mirror = MirrorShift(s, chain, frame);
    // Inner edges lie in the middle of the gap, so neighbouring areas meet. With a width of
    // 100000, margins and gap of 10000 and a step of 45000, column 0 ends and column 1 starts at
    // 50000; the outer columns reach the frame's edges.
    if (column > 0) left = int64_t{s->left_margin} + column * w - s->gap / 2 + mirror;
    if (column < n - 1)
      right = int64_t{s->width} - (s->right_margin + (n - 1 - column) * w) + s->gap / 2 + mirror;
  }
  int64_t top = (int64_t{y} - line->height) * 1000;
  bool tall = (paragraph->spacing_mode & 0x0F) == 1 || (paragraph->spacing_mode & 0x0F) == 2;
  // Bytes from 0xA0 up, like spacing modes 1 and 2, extend the area upwards by half the line's
  // height: 6 more for a height of 12.
  for (int32_t i = 0; i < line->length && !tall; ++i) tall = line->start[i] >= 0xA0;
  if (tall) top -= int64_t{line->height / 2} * 1000;
  const int64_t bottom = int64_t{y} * 1000;
  const intptr_t flags = flag ? 2 : 0;
  auto invalidate = [&](Object* object) {
    // The offsets are applied to each object's own bounds, so one line can be marked in several
    // frames at different places.
    GRect r{Clip64(object->bounds.left + left), Clip64(object->bounds.top + top),
            Clip64(object->bounds.left + right), Clip64(object->bounds.top + bottom)};
    TextViewCall(object, kViewOpInvalidate, reinterpret_cast<intptr_t>(&r), flags);
  };
  invalidate(frame);
  if (IsMainTextFrame(frame)) return;
  // The other frames that show the story (the header frames of every page).
  Attribute* attribute = FrameSlotAttribute(frame, kSlotStory);
  if (!attribute) return;
  for (SListNode* n2 = SListFirst(&attribute->users); n2; n2 = SListNext(n2)) {
    Object* other = reinterpret_cast<AttributeUser*>(n2)->object;
    if (other && other != frame) invalidate(other);
  }
}

void TextDrawCodedText(GInfo* g, const uint8_t* text, int32_t count, int32_t count_limit, TextStory* story,
                       Object* frame) {
  Coded(g, text, std::min(count, count_limit), story, frame, true);
}

int32_t TextMeasureCodedText(GInfo* g, const uint8_t* text, int32_t count, int32_t count_limit,
                             TextStory* story, Object* frame) {
  return Coded(g, text, std::min(count, count_limit), story, frame, false);
}

int32_t TextRepelLeft(int32_t chain, int32_t column, int32_t top, int32_t bottom, int32_t mode,
                      TextStory* story, Object* frame) {
  return RepelLimit(true, chain, column, top, bottom, mode, story, frame);
}

int32_t TextRepelRight(int32_t chain, int32_t column, int32_t top, int32_t bottom, int32_t mode,
                       TextStory* story, Object* frame) {
  return RepelLimit(false, chain, column, top, bottom, mode, story, frame);
}

int32_t TextMeasureLineWidth(TextLine* line, Paragraph* paragraph, TextStory* story, Object* frame,
                             GInfo* g) {
  MeasureHandle handle(g, story);
  if (!handle.get()) return 0;
  LineWalk walk(handle.get(), line, paragraph, story, frame, false);
  // Tabs are not expanded to their stops here; widths that depend on the line's position come from
  // TextLineMeasure.
  int64_t width = walk.RangeWidth(0, walk.TrimmedEnd(0, line->length));
  width += walk.Hyphen(0);
  return Clip64(width);
}

int32_t TextCharWidth(const uint8_t* character, TextLine* line, Paragraph* paragraph, TextStory* story,
                      Object* frame, GInfo* g) {
  MeasureHandle handle(g, story);
  // A character outside this line's text gives 0, as does a missing handle.
  if (!handle.get() || character < line->start || character >= line->start + line->length) return 0;
  LineWalk walk(handle.get(), line, paragraph, story, frame, false);
  const int32_t pos = static_cast<int32_t>(character - line->start);
  return walk.RangeWidth(pos, pos + 1);
}

int32_t TextLineMeasure(TextLine* line, Paragraph* paragraph, int32_t justification, int32_t mode,
                        int32_t start_x, int32_t y, int32_t count, int32_t chain, int32_t column,
                        TextStory* story, Object* frame, GInfo* g) {
  MeasureHandle handle(g, story);
  if (!handle.get()) return 0;
  // Repel is not asked for generated lines, nor for the frame the measuring
  // context found free of it.
  const bool repel = !(line->generated & kLineGenerated) &&
                     !(story->measure_handle && story->repel_cache_on && story->repel_cache == frame);
  const Area area = TextArea(line, paragraph, y, chain, column, story, frame, repel);
  LineWalk walk(handle.get(), line, paragraph, story, frame, false);
  // Mode 1 starts at the area's left edge and other modes at the start_x given; the area still
  // serves for alignment and justification.
  return walk.Run(justification, mode == 1 ? area.start : start_x, area.start, area.end, count, column);
}

void TextDrawLine(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column, GInfo* g,
                  TextStory* story, Object* frame) {
  if (!g || !frame) return;
  TextStory* s = story;
  if (!(line->generated & kLineGenerated) && chain < s->frames_in_chain) {
    TextFrameLink* link = FrameLink(frame);
    const int32_t slot = std::min(column, kColumnStateWords - 1);
    // Keeps the lowest y drawn so far for the column and is only ever raised. Columns beyond the
    // last slot share it.
    if (link && static_cast<int32_t>(link->column_state[slot]) < y * 1000)
      link->column_state[slot] = y * 1000;
  }
  const Area area = TextArea(line, paragraph, y, chain, column, s, frame, true);
  if (g->kind == 0) {
    const int32_t part = TextLineSelectionPart(line, paragraph, s);
    // A nonzero draw mode inverts the selected part and leaves the text alone, so the highlight
    // can change without redrawing the line.
    if (s->draw_mode != 0) {
      // Only the selection highlight, where the line meets the selection.
      if (part != 0) PaintHighlight(line, paragraph, y, chain, column, g, s, frame, part);
      return;
    }
  }
  GSetTextMode(g, 2);
  GSetDrawMode(g, kGDrawModeCopy);
  if (Doc(s) && Doc(s)->text_colour_entry < 4)
    GSetTextFgColour(g, DisplayColour(s, Doc(s)->text_colour_entry));
  // With the frame's top at 0, y 40, a height of 16 and a line baseline of 12, the baseline lies
  // at (40 - 16 + 12) * 1000 = 36000.
  const int32_t baseline =
      Clip64(int64_t{frame->bounds.top} + (int64_t{y} - line->height + line->baseline) * 1000);
  GHostRecord* host = g->host;
  if (host) {
    // Underlines scale with the line: a baseline of 12 gives a thickness of 1000 and an offset of
    // 1500. Both are set back to 0 after the walk, so they apply to this line only.
    host->underline_thickness = line->baseline * 1000 / 12;
    host->underline_offset = host->underline_thickness * 3 / 2;
  }
  LineWalk walk(g, line, paragraph, s, frame, true);
  walk.SetBaseline(baseline);
  walk.SetPlace(y, chain, column);
  const int32_t end_x =
      walk.Run(paragraph->justification, area.start, area.start, area.end, line->length, column);
  const bool last = line == LineOf(paragraph->lines.tailpred);
  if (CodesShown(g, s)) {
    if (last) {
      const uint32_t fg = GSetTextFgColour(g, kPilcrowColour);
      // end_x is where the walk ended, and the font is still the one it left selected, so the
      // pilcrow follows the last character.
      GMove(g, frame->bounds.left + end_x, baseline);
      GDrawText(g, "\xB6", 1);
      GSetTextFgColour(g, fg);
    }
  } else if (g->kind != 0) {
    TextDrawChars(g, nullptr, 0, line, s, frame);
  }
  if (host) host->underline_thickness = host->underline_offset = 0;
}
