/*
 * Decides where the lines of a paragraph end and moves characters between neighbouring lines to
 * match. TextLineFit measures a line against its column's limits, and TextLineCut or TextLineCutAt
 * pushes its tail to the next line; TextPullTest looks for text that can come back up, and
 * TextLinePull moves it. Both directions end in MoveToNext or MoveToLine, which keep the text
 * blocks, the caret, the selection and the drop position in step, after which the heights are
 * measured again. The story's pull_count carries a length from TextPullTest to TextLinePull, so
 * that test must come directly before the pull.
 */
#include "wordproc/text/text_break.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/gtext.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_services.h"

namespace {

// Raised text: a marker of kind 1 below this number is measured raised.
constexpr uint16_t kRaisedMarkerLimit = 4096;
// The points of a height that spacing mode 0 takes from a font's height (in
// internal units): height ÷ 833 is 1.2 times the height in points.
constexpr int32_t kHeightDivisor = 833;
// A word longer than this, split by rule, may come up in pieces.
constexpr int32_t kRuleWordMin = 6;
// Characters of a hyphenated start that code 2 brings up.
constexpr int32_t kRulePiece = 3;
// Bytes of the longest word handed to the hyphenator.
constexpr int32_t kHyphenWordMax = 254;

// One hyphenator serves all stories; while it is null, HyphenateWord reports no break points.
TextHyphenator g_hyphenator = nullptr;

bool IsBreakChar(uint8_t c) { return c == kCharSpace || c == kCharTab || c == kCharHyphen; }

TextLine* NextInPara(TextLine* line) { return LineOf(SListNext(line)); }
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }

bool HyphenationOn(TextStory* s, const Paragraph* p) {
  return s->document && s->document->hyphenate && !p->no_hyphenation;
}

// The step from one column to the next, gap included. A width of 504000, margins of 3600, a gap of
// 18000 and two columns give (18000 + 504000 - 7200) / 2 = 257400, of which 239400 holds text.
int32_t ColumnWidth(const TextStory* s) {
  const int32_t n = std::max<int32_t>(1, s->columns);
  return static_cast<int32_t>((int64_t{s->gap} + s->width - s->left_margin - s->right_margin) / n);
}

// The right limit of a line after text repel (only the right limit moves).
int32_t RepelNarrow(TextLine* line, Paragraph* p, int32_t chain, int32_t column, int32_t bottom, int32_t left,
                    int32_t right, TextStory* s, Object* frame) {
  if (!frame || (line->generated & kLineGenerated)) return right;
  // The cache names a frame already found to have nothing that repels text, which saves asking the
  // view again for each line.
  if (s->repel_cache_on && s->repel_cache == frame) return right;
  GRect bounds = frame->bounds;
  if (!TextViewCall(frame, kViewOpRepelAny, reinterpret_cast<intptr_t>(&bounds), 0)) {
    if (s->repel_cache_on) s->repel_cache = frame;
    return right;
  }
  int32_t top = 0, bot = 0;
  // The span leaves out the space before and after the paragraph, so an object beside that space
  // alone does not narrow the line.
  TextLineSpan(line, p, &top, &bot, bottom);
  auto L = [&](int32_t kind, int32_t col) { return TextRepelLeft(chain, col, top, bot, kind, s, frame); };
  auto R = [&](int32_t kind, int32_t col) { return TextRepelRight(chain, col, top, bot, kind, s, frame); };
  // Can only lower the right limit, but marks the line as narrowed even when the limit stays where
  // it was.
  auto narrow = [&](int32_t limit) {
    if (limit < right) {
      right = limit;
    }
    line->narrowed = 1;
  };
  line->narrowed = 0;
  const int32_t l1 = L(1, column), r1 = R(1, column);
  // A span whose right end lies at or before the line's left limit leaves the line at full width.
  if (l1 < right) {
    if (r1 != kRepelNoneRight && r1 <= left) return right;
  } else if (r1 != kRepelNoneRight) {  // else no room past the end: go on, as when drawing
    if (r1 > left) {
      narrow(R(2, column));
      return right;
    }
  }
  // A free side at or past the end holds no text, as when no span remains.
  int32_t l4 = L(4, column);
  const int32_t r4 = R(4, column);
  if (l4 >= right) l4 = kRepelNoneLeft;
  // With no free side at all, the first column still takes a limit from the repel call; a later
  // column keeps its full width and is only marked.
  if (l4 == kRepelNoneLeft && r4 == kRepelNoneRight) {
    if (column == 0)
      narrow(R(2, 0));
    else
      line->narrowed = 1;
    return right;
  }
  int32_t pl = L(0, column), pr = R(0, column);
  if (pl == kRepelNoneLeft || pr == kRepelNoneRight) {
    // The second pair replaces the first only when both its ends exist and its left end lies
    // beyond its right end.
    const int32_t l2 = L(2, column), r2 = R(2, column);
    if (l2 != kRepelNoneLeft && r2 != kRepelNoneRight && l2 > r2) {
      pl = l2;
      pr = r2;
    }
  }
  if (pl < pr) {
    narrow(R(2, column));
    return right;
  }
  const int32_t r0 = R(0, column);
  if (r0 < right) narrow(r0);
  return right;
}

// The left and right limits of a line in its column (internal units).
void LineLimits(TextLine* line, Paragraph* p, int32_t chain, int32_t column, int32_t bottom, TextStory* s,
                Object* frame, int32_t* left, int32_t* right) {
  int64_t l = s->left_margin;
  int64_t r = int64_t{s->width} - p->right_indent;
  DocRecord* doc = s->document;
  // On odd frames of a mirrored chain the two margins change places. The paragraph's own right
  // indent still counts: if it equals the right margin, the limit becomes the width less the left
  // margin.
  if (doc && doc->mirrored && (chain & 1)) {
    l = s->right_margin;
    r = int64_t{s->width} + s->right_margin - p->right_indent - s->left_margin;
  }
  const int32_t n = std::max<int32_t>(1, s->columns);
  // With the step of 257400, margins and indent of 3600 and a width of 504000, column 0 runs from
  // 3600 to 243000 and column 1 from 261000 to 500400, which leaves the gap of 18000 between them.
  if (n > 1 && column < n) {
    const int64_t w = ColumnWidth(s);
    r -= (n - column - 1) * w;
    l += column * w;
  }
  *left = static_cast<int32_t>(std::clamp<int64_t>(l, INT32_MIN + 1, INT32_MAX - 1));
  *right = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN + 1, INT32_MAX - 1));
  *right = RepelNarrow(line, p, chain, column, bottom, *left, *right, s, frame);
}

// The x after count characters of the line from its text area's start.
int32_t EndX(TextLine* line, Paragraph* p, int32_t chain, int32_t column, int32_t bottom, int32_t count,
             TextStory* s, Object* frame) {
  return TextLineMeasure(line, p, 0, 1, 0, bottom, count, chain, column, s, frame, nullptr);
}

// Width of the first count characters of the line.
int32_t PrefixWidth(TextLine* line, Paragraph* p, int32_t chain, int32_t column, int32_t bottom,
                    int32_t count, TextStory* s, Object* frame) {
  if (count <= 0) return 0;
  return TextLineMeasure(line, p, 0, 0, 0, bottom, count, chain, column, s, frame, nullptr);
}

// The remembered index is only a hint and may come from another story, so it is tested against
// this story's tables before use. A pointer at the very end of a block's capacity counts as
// inside; -1 means no block holds it.
int32_t BlockIndexOf(const TextStory* s, const uint8_t* pointer) {
  const int32_t count = KROArrayCount(s->block_start);
  auto holds = [&](int32_t i) {
    return s->block_start[i] && pointer >= s->block_start[i] &&
           pointer <= s->block_start[i] + BlockCapacity(i);
  };
  // Breaking works along the story: the block found last comes first.
  static thread_local int32_t last = 0;
  if (last < count && holds(last)) return last;
  for (int32_t i = 0; i < count && s->block_start[i]; ++i)
    if (holds(i)) return last = i;
  return -1;
}

// The block of a non-empty line, or of an empty one by its neighbours.
int32_t LineBlockIndex(TextStory* s, TextLine* line, Paragraph* p) {
  // An empty line's start may be out of date, so its block is found through TextLineBlock, which
  // looks back to the nearest line with text and resets the empty lines it passed.
  if (line->length > 0) {
    const int32_t b = BlockIndexOf(s, line->start);
    if (b >= 0) return b;
  }
  return TextLineBlock(line, p, s);
}

// Frees the blocks at the end of the tables that hold nothing.
void DropEmptyTail(TextStory* s) {
  int32_t count = 0;
  while (count < KROArrayCount(s->block_start) && s->block_start[count]) ++count;
  // Works backwards and stops at the first block that holds text. Block 0 is never freed, and the
  // slots are set to null because scans of the tables stop at the first null.
  for (int32_t i = count - 1; i > 0 && s->block_end[i] == s->block_start[i]; --i) {
    MemRelease(s->block_start[i]);
    s->block_start[i] = s->block_end[i] = nullptr;
  }
}

bool IsStoryLastLine(TextStory* s, TextLine* line, Paragraph* p) {
  return !SListNext(line) && !SListNext(p) && p == ParaOf(s->paras.tailpred);
}

// Keeps a position on its character when count characters at the end of line
// (now length long) move to the front of to.
void FollowCut(TextPosition& pos, TextLine* line, TextLine* to, int32_t length, int32_t count) {
  // A line of 14 cut to 10 sends 4 characters on: offset 12 becomes offset 2 on the next line, and
  // offset 3 there becomes 7. Offset 10 itself stays at the end of the shortened line.
  if (pos.line == line && pos.offset > length) {
    pos.line = to;
    pos.offset = static_cast<uint16_t>(pos.offset - length);
  } else if (pos.line == to) {
    pos.offset = static_cast<uint16_t>(pos.offset + count);
  }
}

// The same when count characters at the front of next move to the end of
// line (old_length long before).
void FollowPull(TextPosition& pos, TextLine* line, TextLine* next, int32_t old_length, int32_t count) {
  if (pos.line != next) return;
  // With 4 characters pulled behind a line of 10, offset 2 on the next line becomes offset 12 on
  // this one, and offset 6 there becomes 2. Offset 4 stays on the next line, at its start.
  if (pos.offset < count) {
    pos.line = line;
    pos.offset = static_cast<uint16_t>(old_length + pos.offset);
  } else {
    pos.offset = static_cast<uint16_t>(pos.offset - count);
  }
}

// The stored pointers repeat line start plus offset, so this must run after each change to a
// line's start or to a position's offset.
void RefreshPointers(TextStory* s) {
  TextCaretRefresh(s);
  if (s->sel_start.line) s->sel_start_pointer = s->sel_start.line->start + s->sel_start.offset;
  if (s->sel_end.line) s->sel_end_pointer = s->sel_end.line->start + s->sel_end.offset;
  if (s->drop.line) s->drop_pointer = s->drop.line->start + s->drop.offset;
}

void FollowAllCut(TextStory* s, TextLine* line, TextLine* to, int32_t length, int32_t count,
                  int32_t* caret_moved) {
  // The caret is a record of another type and goes through a temporary position. Its paragraph
  // stays the same, since both lines belong to one paragraph. The flag is only ever set here, so a
  // caller can gather it over several moves.
  TextPosition caret{s->caret.para, s->caret.line, s->caret.offset};
  FollowCut(caret, line, to, length, count);
  if (caret.line != s->caret.line && caret_moved) *caret_moved = 1;
  s->caret.line = caret.line;
  s->caret.offset = caret.offset;
  FollowCut(s->sel_start, line, to, length, count);
  FollowCut(s->sel_end, line, to, length, count);
  FollowCut(s->sel_anchor, line, to, length, count);
  FollowCut(s->drop, line, to, length, count);
}

// Moves the last count characters of line to the front of next (the line
// after it in paragraph p). 0, or -1 when a block operation failed.
int32_t MoveToNext(TextLine* line, TextLine* next, Paragraph* p, int32_t count, TextStory* s,
                   int32_t* caret_moved) {
  // Four cases follow, from cheapest to dearest: both lines in one block, the next line joining
  // this block, the characters moving to the next block, and a new line record when neither block
  // has room.
  const int32_t b = LineBlockIndex(s, line, p);
  const int32_t keep = line->length - count;
  const bool same = next->length == 0 || BlockIndexOf(s, next->start) == b;
  if (same) {
    // The lines adjoin in memory, so no byte moves, only the border. With 14 characters at 0 and 5
    // at 14, keeping 10 makes the next line start at 10 with a length of 9.
    next->start = line->start + keep;
    next->length = static_cast<int16_t>(next->length + count);
    line->length = static_cast<int16_t>(keep);
    FollowAllCut(s, line, next, keep, count, caret_moved);
    RefreshPointers(s);
    return 0;
  }
  const int32_t nb = BlockIndexOf(s, next->start);
  const int32_t used = static_cast<int32_t>(s->block_end[b] - s->block_start[b]);
  if (used + next->length <= BlockCapacity(b)) {
    // The next line joins this block behind the moved characters.
    uint8_t* const old = next->start;
    const int32_t n = next->length;
    // Copied before the deletion below, which closes the gap and overwrites the old bytes. The
    // line is the last one in its block, so the copy lands right behind the characters being
    // moved.
    std::memcpy(s->block_end[b], old, static_cast<size_t>(n));
    s->block_end[b] += n;
    uint8_t* const start = line->start + keep;
    if (IsStoryLastLine(s, next, p)) {
      // As the first line of its block and the last of the story, the next line is alone there, so
      // the block can simply be marked empty; DropEmptyTail then frees it.
      s->block_end[nb] = s->block_start[nb];
    } else if (TextBlockDelete(n, nb, old, next, p, 1, s) != 0) {
      // The copy already stands in this block, so the records are switched to it even though the
      // failure is reported.
      next->start = start;
      next->length = static_cast<int16_t>(n + count);
      line->length = static_cast<int16_t>(keep);
      FollowAllCut(s, line, next, keep, count, caret_moved);
      RefreshPointers(s);
      return -1;
    }
    next->start = start;
    next->length = static_cast<int16_t>(n + count);
    line->length = static_cast<int16_t>(keep);
    DropEmptyTail(s);
  } else if (count + next->length < kBlockCapacity) {
    // Room at the start of the next block.
    if (TextBlockInsert(count, nb, next->start, next, p, 0, s) != 0) return -1;
    // The start is read again here because the insertion may have moved the next line to another
    // block. The insertion has also lengthened that line by count already, so only this line's
    // length and block end remain to be reduced.
    std::memcpy(next->start, line->start + keep, static_cast<size_t>(count));
    line->length = static_cast<int16_t>(keep);
    s->block_end[b] -= count;
  } else {
    // The moved characters and the next line would not fit one block: they
    // become a line of their own, where they are.
    auto* own = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!own) return -1;
    own->start = line->start + keep;
    own->length = static_cast<int16_t>(count);
    own->generated = line->generated;
    own->column = line->column;
    SListAddAfter(own, line);
    line->length = static_cast<int16_t>(keep);
    // The new line has no positions on it yet, so the count is 0 and only positions beyond the
    // kept part move to it.
    FollowAllCut(s, line, own, keep, 0, caret_moved);
    RefreshPointers(s);
    // Measured here because TextLineCutAt measures only the line it cut when a new line came
    // between.
    TextLineHeight(own, p, s);
    return 0;
  }
  FollowAllCut(s, line, next, keep, count, caret_moved);
  RefreshPointers(s);
  return 0;
}

// Moves the first count characters of next to the end of line. 0 or -1.
int32_t MoveToLine(TextLine* line, TextLine* next, Paragraph* p, int32_t count, TextStory* s,
                   int32_t* caret_moved) {
  // Saved before the length changes, because the positions are moved afterwards and need the old
  // end of the line.
  const int32_t old_length = line->length;
  auto follow = [&] {
    TextPosition caret{s->caret.para, s->caret.line, s->caret.offset};
    FollowPull(caret, line, next, old_length, count);
    if (caret.line != s->caret.line && caret_moved) *caret_moved = 1;
    s->caret.line = caret.line;
    s->caret.offset = caret.offset;
    FollowPull(s->sel_start, line, next, old_length, count);
    FollowPull(s->sel_end, line, next, old_length, count);
    FollowPull(s->sel_anchor, line, next, old_length, count);
    FollowPull(s->drop, line, next, old_length, count);
    RefreshPointers(s);
  };
  if (line->length == 0) line->start = next->start;  // an empty line goes where the characters are
  const int32_t nb = BlockIndexOf(s, next->start);
  const int32_t b = line->length == 0 ? nb : LineBlockIndex(s, line, p);
  if (b == nb) {
    // Within one block only the border between the lines moves; the bytes stay where they are.
    line->length = static_cast<int16_t>(line->length + count);
    next->start += count;
    next->length = static_cast<int16_t>(next->length - count);
    follow();
    return 0;
  }
  const int32_t used = static_cast<int32_t>(s->block_end[b] - s->block_start[b]);
  if (used + count <= BlockCapacity(b)) {
    // The line is the last in its block, so appending at the used end extends it. The copy must
    // come before the deletion, which closes the gap in the next block.
    std::memcpy(s->block_end[b], next->start, static_cast<size_t>(count));
    s->block_end[b] += count;
    line->length = static_cast<int16_t>(line->length + count);
    if (TextBlockDelete(count, nb, next->start, next, p, 0, s) != 0) return -1;
  } else {
    // This line moves to the start of the next block, in front of the
    // characters it takes.
    const int32_t n = line->length;
    if (TextBlockInsert(n, nb, next->start, next, p, 0, s) != 0) return -1;
    std::memcpy(next->start, line->start, static_cast<size_t>(n));
    s->block_end[b] -= n;
    // The insertion lengthened the next line by this line's text, and that part is now handed
    // over. A line of 10 taking 4 from a line of 20 sees the latter grow to 30, then the two end
    // at 14 and 16.
    line->start = next->start;
    line->length = static_cast<int16_t>(n + count);
    next->start += n + count;
    next->length = static_cast<int16_t>(next->length - n - count);
  }
  follow();
  return 0;
}

// 1 when the two lines' heights changed in sum after re-measuring them.
int32_t Remeasure(TextLine* line, TextLine* next, Paragraph* p, TextStory* s) {
  const int32_t before = line->height + (next ? next->height : 0);
  TextLineHeight(line, p, s);
  if (next) TextLineHeight(next, p, s);
  return line->height + (next ? next->height : 0) != before ? 1 : 0;
}

}  // namespace

void TextSetHyphenator(TextHyphenator hyphenator) { g_hyphenator = hyphenator; }

// Clears only the first point, so the caller must hand in zeroed points to read "no break" when no
// engine runs.
void HyphenateWord(uint8_t* word, uint8_t* points, TextStory* story) {
  points[0] = 0;
  if (!story->document || !story->document->hyphenator || !g_hyphenator) return;
  g_hyphenator(word, points, story);
}

// Zeroed first, so a missing font adds nothing to a line's height instead of leaving stray values.
void TextFontMetrics(GFont* font, GFontMetrics* metrics) {
  *metrics = GFontMetrics{};
  if (font) GFontGetMetrics(font, metrics);
}

void TextLineSpan(TextLine* line, Paragraph* paragraph, int32_t* top, int32_t* bottom, int32_t line_bottom) {
  *top = line_bottom - line->height;
  *bottom = line_bottom;
  // An odd value means a space of one line and is read back as half the height: a 12-unit line
  // doubled to 24 gives 12. An even value counts in halves, so 12 gives 6.
  auto part = [&](uint8_t value) { return (value & 1) ? line->height / 2 : value / 2; };
  if (line == FirstLine(paragraph)) *top += part(paragraph->space_before);
  if (line == LastLine(paragraph)) *bottom -= part(paragraph->space_after);
}

// The hyphen is measured in the font of the line's last character, since it would stand right
// behind it. For a line starting at index 20 with 10 characters, that is index 29. The measuring
// handle keeps that font afterwards, and without a handle the width is 0.
int32_t TextHyphenWidth(Paragraph* paragraph, TextLine* line, TextStory* story) {
  GInfo* g = story->measure_handle;
  if (!g) return 0;
  const int32_t index = ParaCharIndex(line->start, line, FirstLine(paragraph), story);
  const int32_t end = line->length > 0 ? index + line->length - 1 : index;
  TextRun* run = ParaFindRun(paragraph, static_cast<uint32_t>(end));
  TextSetRunFont(g, run, run->style2, story, nullptr);
  return GGetTextLength(g, "-", 1);
}

// Works out height and baseline from the spacing mode, adds the paragraph's space before and after
// on its first and last line, and reports a change. Modes 1 to 3 take fixed figures; the others
// take the largest values over the runs the line touches.
void TextLineHeight(TextLine* line, Paragraph* paragraph, TextStory* story) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  const int32_t mode = p->spacing_mode & 15;
  const int32_t value = p->spacing;
  int32_t height = 0, baseline = 0;
  switch (mode) {
    case 1:
      height = value == 16 ? 24 : value == 8 ? 18 : 12;
      baseline = 9;
      break;
    case 2:
      height = value == 16 ? 18 : 9;
      baseline = 7;
      break;
    case 3:
      height = value;
      // The baseline lies three quarters down: a fixed height of 24 puts it at 18.
      baseline = value * 3 / 4;
      break;
    default: {
      const bool raise = !s->document || s->document->raised_percent == 0;
      const uint32_t index = static_cast<uint32_t>(ParaCharIndex(line->start, line, FirstLine(p), s));
      const uint32_t end = index + static_cast<uint32_t>(std::max<int16_t>(line->length, 0));
      // Starts with the run found at the line's first index, so an empty line still gets the
      // height of one run.
      for (TextRun* run = ParaFindRun(p, index); run;) {
        GFontMetrics m;
        TextFontMetrics(StoryFontOf(s, run->font), &m);
        int32_t hc, bc;
        // Mode 4 uses the font size alone: 12000 / 833 gives 14. The other modes reaching this
        // point use the font's full line height.
        if (mode == 4) {
          hc = m.spec.size / kHeightDivisor;
          bc = m.ascent / 1000;
        } else {
          hc = m.line_height / kHeightDivisor;
          bc = (m.ascent + m.internal_leading) / 1000;
        }
        height = std::max(height, hc);
        baseline = std::max(baseline, bc);
        if (raise) {
          const int32_t script = run->style2 & 3;
          const bool raised =
              script == 1 || (run->marker_kind == kMarkerBookmark && run->marker_number < kRaisedMarkerLimit);
          if (raised) {
            // Raised text needs a third of its height above the baseline. With a height of 15 and
            // a baseline of 12, t is 17, so the baseline moves to 17 and the height to 20.
            const int32_t t = hc / 3 + bc;
            if (t > baseline) {
              height += t - baseline;
              baseline = t;
            }
          } else if (script == 2) {
            // Lowered text grows only downwards: height 15 and baseline 12 give 5 + 15 - 12 + 12 =
            // 20, and the baseline stays.
            const int32_t lowered = hc / 3 + hc - bc + baseline;
            if (lowered > height) height = lowered;
          }
        }
        TextRun* next = RunOf(SListNext(run));
        if (!next || next->start >= end) break;
        run = next;
      }
      // Only the height is scaled, so the extra spacing falls below the baseline.
      if (value == 8)
        height = height * 3 / 2;
      else if (value == 16)
        height *= 2;
      break;
    }
  }
  // Kept before the space before is added, so that one line of space after means one plain line.
  // With 15 and both spaces odd, the height goes to 30 and then to 45, not 60.
  const int32_t plain = height;
  if (line == FirstLine(p) && p->space_before) {
    if (p->space_before & 1) {
      // Must come before the doubling, because the baseline moves down by one undoubled line.
      baseline += height;
      height *= 2;
    } else {
      height += p->space_before / 2;
      baseline += p->space_before / 2;
    }
  }
  if (line == LastLine(p) && p->space_after) {
    if (p->space_after & 1)
      height += plain;
    else
      height += p->space_after / 2;
  }
  const int32_t delta = height - line->height;
  if (delta != 0) TextRecordsChanged();
  line->height = height;
  line->baseline = baseline;
  // Generated lines keep their new height but do not report it to the story.
  if (delta != 0 && !(line->generated & kLineGenerated)) TextHeightChanged(delta, s);
}

int32_t TextLineFit(TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column, int32_t bottom,
                    TextStory* story, Object* frame) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  int32_t left = 0, right = 0;
  LineLimits(line, p, chain, column, bottom, s, frame, &left, &right);
  // The limit and the test flag are handed to the measuring code through the story. The flag is
  // put back at the end; the limit stays set.
  s->fit_width = right;
  const uint32_t was_running = s->fit_test;
  s->fit_test = 1;
  const int32_t len = line->length;
  int32_t end_x = EndX(line, p, chain, column, bottom, len, s, frame);
  int32_t answer = kFitFits;
  const uint8_t* t = line->start;
  if (end_x == kMeasureBlocked) {
    answer = kFitCut;
  } else if (len <= 1) {
    // A line of one character cannot be cut into anything smaller, so it fits even past the limit.
    answer = kFitFits;
  } else if (end_x > right) {
    // Trailing spaces (one, or two on a line of three or more) do not count.
    int32_t trimmed = len;
    if (t[trimmed - 1] == kCharSpace) {
      --trimmed;
      if (len >= 3 && t[trimmed - 1] == kCharSpace) --trimmed;
    }
    // Measured again without the trailing spaces: "word" followed by two spaces passes if its
    // first four characters fit.
    if (trimmed < len && EndX(line, p, chain, column, bottom, trimmed, s, frame) <= right) {
      answer = kFitFits;
    } else {
      const int64_t excess = int64_t{end_x} - right;
      // An overflow of at least a whole line's width asks for a new line. With a right limit of
      // 500400 and an indent of 3600, that starts at an end of 997200.
      answer = excess >= int64_t{right} - p->left_indent ? kFitNewLine : kFitCut;
    }
  } else {
    TextLine* next = NextInPara(line);
    // From here on the line is within its limit, and the question is whether its last word runs on
    // into the next line. A break character at the end, or no following text, settles that it does
    // not.
    if (IsBreakChar(t[len - 1]) || !next || next->length == 0) {
      answer = kFitFits;
    } else if (HyphenationOn(s, p)) {
      answer = kFitCut;
    } else {
      // Without hyphenation a split word has to go down whole, which needs an earlier break to cut
      // at. A line with none is filled by a single long word and stays as it is.
      answer = std::any_of(t, t + len, IsBreakChar) ? kFitCutBack : kFitFits;
    }
  }
  s->fit_test = was_running;
  return answer;
}

int32_t TextLineCutPoint(const uint8_t* text, int32_t length) {
  const uint8_t* t = text;
  const int32_t len = length;
  // Returns how many characters stay, searching backwards so that the least text goes down. "the
  // big cat" keeps 8, up to and including the second space. Trailing spaces are no place to cut,
  // as they would carry no word to the next line.
  for (int32_t i = len - 1; i >= 1; --i) {
    const uint8_t c = t[i];
    if (c == kCharSpace) {
      if (i < len - 2 || (i == len - 2 && t[len - 1] != kCharSpace && t[len - 1] != kCharTab)) return i + 1;
    } else if ((c == kCharTab || c == kCharHyphen) && i < len - 1) {
      return i + 1;
    }
  }
  // With no break to use, one character goes down, so repeated cuts still make progress. For a
  // single character this gives 0, which TextLineCut takes as nothing to do.
  return len - 1;
}

int32_t TextLineCutAt(TextLine* line, TextLine* next, Paragraph* paragraph, int32_t length, TextStory* story,
                      int32_t* caret_moved) {
  const int32_t count = line->length - length;
  if (count <= 0) return 0;
  const int32_t before = line->height + next->height;
  if (MoveToNext(line, next, paragraph, count, story, caret_moved) != 0) return -1;
  // A line of its own may have come between the two (measured already).
  const bool own = NextInPara(line) != next;
  TextLineHeight(line, paragraph, story);
  if (!own) TextLineHeight(next, paragraph, story);
  // An added line always counts as a change, even if the heights of the two old lines stay the
  // same in sum.
  return own || line->height + next->height != before ? 1 : 0;
}

int32_t TextLineCut(TextLine* line, TextLine* next, Paragraph* paragraph, int32_t* /*running_height*/,
                    int32_t* /*bottom*/, TextStory* story, int32_t* caret_moved) {
  if (line->length <= 0) return 0;
  const int32_t keep = TextLineCutPoint(line->start, line->length);
  if (keep <= 0) return 0;
  return TextLineCutAt(line, next, paragraph, keep, story, caret_moved);
}

// Answers with the code for TextLinePull. It finds the next line's first word and compares its
// width with the room left; if the word is too wide, it looks for a piece to hyphenate, and if it
// fits, it sees whether more can come up at once.
int32_t TextPullTest(TextLine* next, TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column,
                     int32_t bottom, TextStory* story, Object* frame) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  const int32_t next_bottom = bottom + next->height;
  int32_t left = 0, right = 0;
  LineLimits(line, p, chain, column, bottom, s, frame, &left, &right);
  if (next->length <= 0) return kPullWord;
  const int32_t end_x = EndX(line, p, chain, column, bottom, line->length, s, frame);
  // Computed in 64 bits, since the limits may lie near the ends of the 32-bit range.
  const int64_t space = int64_t{right} - end_x;
  const uint8_t* t = line->start;
  const int32_t len = line->length;
  const uint8_t* n = next->start;
  const int32_t nlen = next->length;

  // The next line's first word.
  int32_t word = nlen;  // characters of the word on the next line
  bool broken = false;
  for (int32_t i = 0; i < nlen; ++i) {
    const uint8_t c = n[i];
    // A space that belongs behind this line's last word comes up without a width test, matching
    // TextLineFit, which does not count trailing spaces.
    if (i == 0 && c == kCharSpace && len > 1 && t[len - 2] != kCharSpace && t[len - 1] != kCharTab)
      return kPullOne;
    if (i == 0 && c == kCharTab) {
      const int32_t with_tab = EndX(line, p, chain, column, bottom, kMeasureBeyondEnd, s, frame);
      return with_tab <= right ? kPullWord : kPullNothing;
    }
    if (c == kCharSpace || c == kCharTab) {
      // A space or tab is left out of the word's width, while a hyphen below is included: "and so"
      // gives 3, "well-known" gives 5.
      word = i;
      broken = true;
      break;
    }
    if (c == kCharHyphen) {
      word = i + 1;
      broken = true;
      break;
    }
  }
  int64_t width = PrefixWidth(next, p, chain, column, next_bottom, word, s, frame);
  int32_t word_chars = word;
  // Done only when this line has a break of its own. Otherwise the line is itself a piece of one
  // long word, and the next line's part is judged alone.
  if (!broken && std::any_of(t, t + len, IsBreakChar)) {
    // The word goes on into the following lines of the paragraph.
    for (TextLine* more = NextInPara(next); more; more = NextInPara(more)) {
      int32_t k = 0;
      while (k < more->length && !IsBreakChar(more->start[k])) ++k;
      if (k < more->length && more->start[k] == kCharHyphen) ++k;
      width += PrefixWidth(more, p, chain, column, next_bottom, k, s, frame);
      word_chars += k;
      if (k < more->length) break;
    }
  }

  if (width > space) {
    if (!HyphenationOn(s, p) || (word > 0 && n[word - 1] == kCharHyphen)) return kPullNothing;
    const bool line_ends_space = len > 0 && t[len - 1] == kCharSpace;
    // The part of the word that stands on this line.
    int32_t on_line = 0;
    if (len > 0 && !IsBreakChar(t[len - 1])) {
      while (on_line < len && !IsBreakChar(t[len - 1 - on_line])) ++on_line;
      // A word part behind an existing hyphen is not split again.
      if (on_line < len && t[len - 1 - on_line] == kCharHyphen) return kPullNothing;
    }
    const int32_t hyphen = TextHyphenWidth(p, line, s);
    if (!s->document->hyphenator) {
      const int32_t whole = on_line + word_chars;
      // Without an engine, the length of the word decides: 3 characters or fewer, counted over
      // both lines, are never split.
      if (whole <= kRulePiece) return kPullNothing;
      if (line_ends_space && word_chars > kRuleWordMin) {
        const int32_t piece =
            PrefixWidth(next, p, chain, column, next_bottom, std::min(kRulePiece, word), s, frame);
        // All three characters must come from the next line itself, and the hyphen behind them has
        // to fit too.
        return word >= kRulePiece && piece + hyphen <= space ? kPullThree : kPullNothing;
      }
      if (on_line > 0 && whole > kRuleWordMin) {
        // Part of the word is already up, so it grows one character at a time: "para" with "graph"
        // makes 9, more than 6, so the "g" comes up if it fits with a hyphen.
        const int32_t first = PrefixWidth(next, p, chain, column, next_bottom, 1, s, frame);
        return first + hyphen <= space ? kPullOne : kPullNothing;
      }
      return kPullNothing;
    }
    // The hyphenation engine: the line's part and the next line's part.
    const int32_t head = line_ends_space ? 0 : on_line;
    const int32_t tail = std::min(word, kHyphenWordMax - head);
    // Also catches a part on this line that fills the buffer by itself, before anything is copied.
    if (tail <= 0) return kPullNothing;
    uint8_t joined[kHyphenWordMax + 2] = {};
    uint8_t points[kHyphenWordMax + 2] = {};
    std::memcpy(joined, t + len - head, static_cast<size_t>(head));
    std::memcpy(joined + head, n, static_cast<size_t>(tail));
    joined[head + tail] = 0;
    HyphenateWord(joined, points, s);
    // Tries the farthest break first, so the longest piece that fits wins. A point at i allows a
    // break behind that character: with 4 characters on this line and 5 on the next, i runs from 7
    // down to 5, and i = 6 brings up 3. At least two come up and at least one stays.
    for (int32_t i = head + tail - 2; i >= head + 1; --i) {
      if (!points[i]) continue;
      const int32_t piece_len = i + 1 - head;
      int64_t piece = PrefixWidth(next, p, chain, column, next_bottom, piece_len, s, frame);
      if (head == 0) piece += hyphen;
      if (piece <= space) {
        s->pull_count = piece_len;
        return kPullCount;
      }
    }
    return kPullNothing;
  }

  // The word fits: perhaps the whole next line, or up to one of its spaces.
  const int32_t was_width = s->fit_width;
  const uint32_t was_running = s->fit_test;
  s->fit_test = 1;
  // For this one measurement the limit is the room left on the line above; both fields are
  // restored right after it.
  s->fit_width = static_cast<int32_t>(std::clamp<int64_t>(space, INT32_MIN + 1, INT32_MAX - 1));
  const int32_t whole = PrefixWidth(next, p, chain, column, next_bottom, nlen, s, frame);
  s->fit_test = was_running;
  s->fit_width = was_width;
  if (whole != kMeasureBlocked && whole <= space) {
    s->pull_count = nlen;
    return kPullCount;
  }
  int32_t spaces = 0, previous = -1;
  for (int32_t i = 0; i < nlen; ++i) {
    const uint8_t c = n[i];
    if (c == kCharTab || c == kCharHyphen) return kPullWord;
    if (c != kCharSpace) continue;
    // Finds the space before the first one that no longer fits. In "aa bb cc", if "aa bb" is too
    // wide, the pull takes 3 characters, "aa" and its space.
    if (++spaces >= 2 && PrefixWidth(next, p, chain, column, next_bottom, i, s, frame) > space) {
      s->pull_count = previous >= 0 ? previous + 1 : 1;
      return kPullCount;
    }
    previous = i;
  }
  // No such space was found, so just the first word comes up.
  return kPullWord;
}

int32_t TextLinePull(int32_t code, TextLine* next, TextLine* line, Paragraph* paragraph, TextStory* story,
                     int32_t* caret_moved) {
  const int32_t nlen = next->length;
  int32_t count = 0;
  switch (code) {
    case kPullThree:
      count = kRulePiece;
      break;
    case kPullOne:
      count = 1;
      break;
    case kPullCount:
      // Valid only if the last TextPullTest on this story gave this code.
      count = story->pull_count;
      break;
    case kPullWord: {
      count = nlen;
      for (int32_t i = 0; i < nlen; ++i) {
        const uint8_t c = next->start[i];
        // A word takes its space or hyphen along but leaves a tab behind: 4 characters of "and
        // so", 3 if a tab follows "and". A tab at the very start comes up alone.
        if (c == kCharTab && i > 0) {
          count = i;
          break;
        }
        if (IsBreakChar(c)) {
          count = i + 1;
          break;
        }
      }
      break;
    }
    default:
      return 0;
  }
  // The fixed codes may ask for more than the next line holds, such as three characters from a
  // line of two.
  count = std::min(count, nlen);
  // A line stays below the block size.
  count = std::min(count, kBlockCapacity - 1 - line->length);
  if (count <= 0) return 0;
  if (MoveToLine(line, next, paragraph, count, story, caret_moved) != 0) return -1;
  return Remeasure(line, next, paragraph, story);
}
