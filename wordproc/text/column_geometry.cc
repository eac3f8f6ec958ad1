/*
 * Converts between a paragraph's indents and tab stops, which are measured within one column, and
 * the ruler's marks, which are positions in the frame and include the offset of the caret's
 * column. RulerMarksBuild writes the marks as pairs of kind and position: three indent marks, two
 * gap edges when there are several columns, the tab stops in list order, then implicit tabs. That
 * order matters, because a tab mark's index is turned back into a tab stop's index by subtracting
 * the marks before it. During a drag RulerMarkMoved changes the paragraph at the selection's
 * start, and RulerMarksApply then carries the result to the whole selection.
 */
#include "wordproc/text/column_geometry.h"

#include <algorithm>
#include <cstring>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_services.h"

namespace {

// Masks of ParaApplyToSelection by mark kind.
constexpr uint32_t kMaskTabs = 0xFFFF;
constexpr uint32_t kMaskFirstIndent = 0x10000;
constexpr uint32_t kMaskLeftIndent = 0x20000;
constexpr uint32_t kMaskBothIndents = 0x30000;
constexpr uint32_t kMaskRightIndent = 0x40000;

// A column count below 1 is taken as 1, which also keeps the division in ColumnStep from dividing
// by zero.
int32_t Columns(const TextStory* story) { return story->columns < 1 ? 1 : story->columns; }

int32_t ColumnOffset(const TextStory* story, int32_t column) {
  return Columns(story) > 1 ? ColumnStep(story) * column : 0;
}

int32_t LowIndent(const Paragraph* p) { return std::min(p->first_indent, p->left_indent); }

// The tab mark kinds must stay consecutive and in the order of the tab stop kinds, since marks are
// made from stops by adding the difference.
bool IsTabMark(int32_t kind) { return kind >= kMarkLeftTab && kind <= kMarkDecimalTab; }

// Index of the tab stop a tab mark stands for.
int32_t TabIndexOfMark(const TextStory* story, int32_t mark) { return mark - (Columns(story) > 1 ? 5 : 3); }

// Does not check for room: callers that add a variable number of marks test the count first.
void Put(int32_t* marks, int32_t* count, int32_t kind, int32_t position) {
  marks[2 * *count] = kind;
  marks[2 * *count + 1] = position;
  ++*count;
}

}  // namespace

// The distance from one column's start to the next, column plus gap. n columns have n - 1 gaps, so
// one gap is added before dividing. Width 600, margins 50, gap 20 and two columns give (600 - 100
// + 20) / 2 = 260, a column of 240 and its gap.
int32_t ColumnStep(const TextStory* story) {
  return (story->width - story->left_margin - story->right_margin + story->gap) / Columns(story);
}

// The last position inside the column, hence the -1. With the numbers of ColumnStep and a right
// indent of 50, column 1 ends at 549 and column 0 one step earlier, at 289.
int32_t ColumnRightEdge(const Paragraph* paragraph, const TextStory* story, int32_t column) {
  const int32_t n = Columns(story);
  const int32_t edge = story->width - paragraph->right_indent - 1;
  return n > 1 ? edge - ColumnStep(story) * (n - column - 1) : edge;
}

// With several columns an indent may reach into half the gap beside the margin: margin 50 and gap
// 20 give 40. A single column may use the space down to the edge, 0.
int32_t ColumnMinIndent(const TextStory* story) {
  return Columns(story) > 1 ? story->left_margin - (story->gap >> 1) : 0;
}

int32_t ColumnMinRightIndent(const TextStory* story) {
  return Columns(story) > 1 ? story->right_margin - (story->gap >> 1) : 0;
}

// Removes the stops that are not strictly between the smaller indent and the right edge. Stop
// positions carry no column offset, so column 0's edge serves for whichever column the caret is
// in.
void ColumnClipTabs(Paragraph* paragraph, TextStory* story, Object* frame) {
  (void)frame;
  const int32_t low = LowIndent(paragraph);
  const int32_t high = ColumnRightEdge(paragraph, story, 0);
  SListNode* n = SListFirst(&paragraph->tabs);
  while (n) {
    // The next node is read first, because the current one may be freed below.
    SListNode* next = SListNext(n);
    const int32_t position = TabOf(n)->position;
    if (!(low < position && position < high)) {
      SListRemove(n);
      MemRelease(n);
    }
    n = next;
  }
}

void ParaRemoveTab(int32_t index, Paragraph* paragraph) {
  if (index < 0) return;
  if (void* stop = SListFindNumber(&paragraph->tabs, index)) {
    SListRemove(stop);
    MemRelease(stop);
  }
}

// Stop positions are stored for column 0, and the caller gets the position shifted to the given
// column. position is left untouched when the stop isn't found, and the returned stop still
// belongs to the paragraph.
TabStop* ColumnTabStop(int32_t index, int32_t* position, Paragraph* paragraph, int32_t column,
                       TextStory* story, Object* frame) {
  (void)frame;
  if (index < 0) return nullptr;
  auto* stop = static_cast<TabStop*>(SListFindNumber(&paragraph->tabs, index));
  if (stop && position) *position = stop->position + ColumnOffset(story, column);
  return stop;
}

// Describes the paragraph at the selection's start. out needs space for kRulerMarkMax pairs and
// one more word for the end mark.
void RulerMarksBuild(int32_t* out, TextStory* story, Object* frame) {
  Paragraph* p = TextSelectionStartPara(story);
  const int32_t k = story->caret_column;
  const int32_t x0 = FrameSlot(frame, kSlotFromLeft);
  const int32_t offset = ColumnOffset(story, k);
  const int32_t right_edge = ColumnRightEdge(p, story, k);
  int32_t count = 0;
  Put(out, &count, kMarkFirstIndent, p->first_indent + offset + x0);
  Put(out, &count, kMarkLeftIndent, p->left_indent + offset + x0);
  Put(out, &count, kMarkRightIndent, right_edge + x0);
  // These two marks move the first tab stop from mark index 3 to 5. TabIndexOfMark depends on both
  // numbers, so a mark added before the tabs must be counted there too.
  if (Columns(story) > 1) {
    const int32_t half = story->gap / 2;
    // The paragraph's indent cancels out in both gap edges, which therefore follow the margins
    // alone. Margins 50, gap 20 and a step of 260 put column 0's edges at 40 and 299, before the
    // frame's offset.
    Put(out, &count, kMarkGapEdge,
        p->first_indent + offset + story->left_margin - p->first_indent - half + x0);
    Put(out, &count, kMarkGapEdge, right_edge + half + p->right_indent - story->right_margin + x0);
  }
  bool any_stop = false;
  int32_t start = 0;
  for (SListNode* n = SListFirst(&p->tabs); n && count < kRulerMarkMax; n = SListNext(n)) {
    const int32_t kind = kMarkLeftTab + TabOf(n)->kind - kTabLeft;
    Put(out, &count, kind, TabOf(n)->position + offset + x0);
    const int32_t position = TabOf(n)->position + offset;
    // Looks for the farthest stop rather than the last one, since RulerTabAdd appends new stops
    // without sorting them by position.
    if (!any_stop || position > start) start = position;
    any_stop = true;
  }
  if (!any_stop) start = (p->first_indent < p->left_indent ? p->first_indent : p->left_indent) + offset;
  // An interval of 0 would divide by zero below and the loop would not advance.
  if (p->tab_interval > 1 && count < kRulerMarkMax) {
    const int64_t base = int64_t{offset} - story->document->ruler_origin_x;
    int64_t candidate = base;
    // The first multiple of the interval beyond the start by the slack.
    if (candidate < int64_t{start} + kImplicitTabSlack) {
      // Adding the interval less 1 rounds the division up. If the start plus slack lies 105 beyond
      // the base and the interval is 36, (105 + 35) / 36 gives 3 steps, so the first implicit tab
      // is at 108.
      const int64_t steps =
          (int64_t{start} + kImplicitTabSlack - base + p->tab_interval - 1) / p->tab_interval;
      candidate = base + steps * p->tab_interval;
    }
    while (count < kRulerMarkMax && candidate <= right_edge) {
      Put(out, &count, kMarkImplicitTab, static_cast<int32_t>(candidate) + x0);
      start = static_cast<int32_t>(candidate);
      // With an interval smaller than the slack, multiples are skipped until the next mark is at
      // least the slack away from the last.
      candidate += p->tab_interval;
      while (candidate < int64_t{start} + kImplicitTabSlack) candidate += p->tab_interval;
    }
  }
  out[2 * count] = kMarkEnd;
}

int32_t RulerMarksQuery(TextStory* story, Object* frame) {
  if (!story->document) return 0;
  // A local array, so the marks a hook receives are valid during its call and must be copied to be
  // kept.
  int32_t marks[kRulerMarkWords];
  RulerMarksBuild(marks, story, frame);
  if (const auto& hook = TextGetServices().set_ruler_tabs) {
    hook(frame, marks);
  } else {
    std::memcpy(story->document->ruler_marks, marks, sizeof marks);
  }
  return 0;
}

// Writes the dragged mark's value straight into the paragraph and puts the corrected position back
// into the mark, so the ruler shows where the limits stopped it. The other selected paragraphs
// wait for RulerMarksApply.
int32_t RulerMarkMoved(TextStory* story, Object* frame, RulerChange* change) {
  if (!story->document || !change || !change->marks || change->index < 0 || change->index >= kRulerMarkMax)
    return 0;
  Paragraph* p = TextSelectionStartPara(story);
  const int32_t n = Columns(story);
  const int32_t k = story->caret_column;
  const int32_t w = story->width;
  const int32_t step = ColumnStep(story);
  const int32_t x0 = FrameSlot(frame, kSlotFromLeft);
  const int32_t offset = ColumnOffset(story, k);
  const int32_t kind = change->marks[2 * change->index];
  int32_t* mark = &change->marks[2 * change->index + 1];
  // The width less the steps of the other columns. Less both indents it leaves one column's text
  // width: 600 - 260 = 340, and 340 - 50 - 50 = 240.
  const int32_t room_base = w - (n > 1 ? step * (n - 1) : 0);
  switch (kind) {
    case kMarkLeftIndent:
    case kMarkFirstIndent: {
      auto indent_at = [&](int32_t position) {
        return std::max(position - x0 - offset, ColumnMinIndent(story));
      };
      int32_t indent = indent_at(change->new_position);
      // A move that leaves too little room is dropped as a whole: the indent is taken from the old
      // position again, not clamped to the limit.
      if (room_base - p->right_indent - indent < kMinIndentRoom) indent = indent_at(change->old_position);
      (kind == kMarkLeftIndent ? p->left_indent : p->first_indent) = indent;
      *mark = indent + offset + x0;
      break;
    }
    case kMarkRightIndent: {
      // The inverse of ColumnRightEdge: position 289 in column 0 gives 600 - 289 - 1 - 260 = 50.
      auto right_at = [&](int32_t position) {
        return std::max(x0 + w - position - 1 - (n > 1 ? step * (n - k - 1) : 0),
                        ColumnMinRightIndent(story));
      };
      int32_t right = right_at(change->new_position);
      // The larger of the two left-hand indents belongs to the narrowest line, so that one decides
      // whether there is room.
      if (room_base - right - std::max(p->first_indent, p->left_indent) < kMinIndentRoom)
        right = right_at(change->old_position);
      p->right_indent = right;
      *mark = ColumnRightEdge(p, story, k) + x0;
      break;
    }
    default: {
      if (!IsTabMark(kind)) break;
      auto* stop = static_cast<TabStop*>(SListFindNumber(&p->tabs, TabIndexOfMark(story, change->index)));
      if (!stop) break;
      const int32_t low = LowIndent(p);
      const int32_t high = ColumnRightEdge(p, story, 0);
      int32_t position = change->new_position - x0 - offset;
      // Clamping to one inside the limits keeps the stop within the strict bounds that
      // ColumnClipTabs tests, so it isn't removed when the drag is applied.
      if (position <= low) position = low + 1;
      if (position >= high) position = high - 1;
      stop->position = position;
      *mark = position + offset + x0;
      break;
    }
  }
  return 0;
}

int32_t RulerMarksApply(TextStory* story, Object* frame, RulerChange* change) {
  if (!story->document || !change || !change->marks || change->index < 0 || change->index >= kRulerMarkMax)
    return 0;
  Paragraph* p = TextSelectionStartPara(story);
  // Read before any rebuild, because RulerMarksBuild overwrites the array and this index may then
  // hold a different mark.
  const int32_t kind = change->marks[2 * change->index];
  const bool moved = change->new_position != change->old_position;
  if (change->mode == kRulerTabDropped && IsTabMark(kind)) {
    ParaRemoveTab(TabIndexOfMark(story, change->index), p);
    RulerMarksBuild(change->marks, story, frame);
  } else if (moved) {
    // A moved indent can leave stops outside the text area. They are dropped before the marks are
    // rebuilt and the change goes to the selection.
    ColumnClipTabs(p, story, frame);
    RulerMarksBuild(change->marks, story, frame);
  }
  // An indent mark that was clicked but not moved changes nothing in the selection. Tab marks go
  // through even unmoved, which a newly added tab needs because its old and new positions are
  // equal.
  if (moved || change->mode != kRulerMoved || IsTabMark(kind)) {
    uint32_t mask = 0;
    if (IsTabMark(kind)) {
      mask = kMaskTabs;
    } else if (kind == kMarkLeftIndent) {
      mask = change->mode == kRulerLeftWithFirst ? kMaskBothIndents : kMaskLeftIndent;
    } else if (kind == kMarkFirstIndent) {
      mask = kMaskFirstIndent;
    } else if (kind == kMarkRightIndent) {
      mask = kMaskRightIndent;
    }
    // Gap edges and implicit tabs leave the mask at 0, so nothing is applied for them.
    if (mask) ParaApplyToSelection(story, frame, mask);
  }
  return 0;
}

int32_t RulerTabAdd(TextStory* story, Object* frame, RulerChange* change) {
  if (!story->document || !change || !change->marks) return 0;
  int32_t i = 0;
  // The first implicit tab or the end mark directly follows the real tab marks, and that is where
  // the new mark goes.
  while (i < kRulerMarkMax && change->marks[2 * i] != kMarkImplicitTab && change->marks[2 * i] != kMarkEnd)
    ++i;
  Paragraph* p = TextSelectionStartPara(story);
  if (SListLength(&p->tabs) >= kTabStopMax) return 0;
  const int32_t k = story->caret_column;
  const int32_t offset = ColumnOffset(story, k);
  const int32_t x = change->new_position - FrameSlot(frame, kSlotFromLeft);
  if (!(LowIndent(p) + offset < x && x < ColumnRightEdge(p, story, k))) return 0;
  auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
  if (!stop) return kErrOutOfMemory;
  const uint8_t tab_kind = story->document->current_tab_kind;
  stop->kind = tab_kind >= kTabLeft && tab_kind <= kTabDecimal ? tab_kind : kTabLeft;
  stop->position = x - offset;
  // Appending at the list's tail gives the stop the same place among the stops as its mark has
  // among the tab marks.
  SListAddBefore(stop, &p->tabs.tail);
  // Noted before the mark is overwritten: replacing an implicit tab leaves the end mark further
  // on, while replacing the end mark calls for a new one behind it.
  const bool was_end = change->marks[2 * i] == kMarkEnd;
  change->index = i;
  change->marks[2 * i] = kMarkLeftTab + stop->kind - kTabLeft;
  change->marks[2 * i + 1] = change->new_position;
  if (was_end) change->marks[2 * (i + 1)] = kMarkEnd;
  change->old_position = change->new_position;
  return 0;
}

// Makes this frame the one the ruler describes, provided the story is being edited, and asks for
// the horizontal ruler to be redrawn if the hook is set.
void TextSetRulerSource(TextStory* story, Object* frame) {
  if (!story->document || !story->editing) return;
  story->document->ruler_frame = frame;
  if (const auto& hook = TextGetServices().invalidate_hruler) hook(story->document);
}
