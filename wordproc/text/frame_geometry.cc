/*
 * Takes a change of a text frame's size, margins, columns or gap into its story and keeps the
 * paragraphs' indents and tab stops in step. TextFrameGeometryChanged collects old and new values
 * from the change list, puts back a width or height group that leaves too little room, and lowers
 * a column count that does not fit. Only then does it store the result and shift the indents by
 * the margins' movement, since the clamping reads the story's new geometry. Corrections go back to
 * the frame's slots through RestoreSlots, so that slots and story agree. Caret, layout and ruler
 * follow last, and only while no document-wide geometry update is running.
 */
#include "wordproc/text/frame_geometry.h"

#include <cstring>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"

namespace {

// Puts the slots' values back through the change protocol, with the story's
// re-entry flag set so that the frame ignores the notice.
void RestoreSlots(TextStory* story, Object* frame, const int32_t* slots, int32_t* values, int count) {
  // Attribute and value pointer alternate, the form AttributeChange takes, with a null after the
  // last pair. Two or three slots are supported: any count other than 2 sends three pairs.
  void* args[8] = {};
  for (int i = 0; i < count; ++i) {
    args[2 * i] = FrameSlotAttribute(frame, slots[i]);
    args[2 * i + 1] = &values[i];
  }
  story->geometry_reentry = 1;
  if (count == 2) {
    AttributeChange(args[0], args[1], args[2], args[3], nullptr);
  } else {
    AttributeChange(args[0], args[1], args[2], args[3], args[4], args[5], nullptr);
  }
  story->geometry_reentry = 0;
}

// Moves every tab stop of every paragraph by delta and clips it to its
// column.
void ShiftTabStops(TextStory* story, Object* frame, int32_t delta) {
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
    Paragraph* paragraph = ParaOf(n);
    // All stops of a paragraph move before the clip, which judges the new positions: with a delta
    // of 10000 and the right edge at 500399, a stop at 495000 becomes 505000 and is dropped.
    for (SListNode* t = SListFirst(&paragraph->tabs); t; t = SListNext(t)) TabOf(t)->position += delta;
    ColumnClipTabs(paragraph, story, frame);
  }
}

}  // namespace

void TextFrameGeometryChanged(TextStory* story, Object* frame, SList* changes) {
  // Width and height are read afresh even when the call then finds nothing changed. The margins,
  // gap and columns keep the story's earlier values, which the entry_ copies hold for the deltas
  // further down.
  story->width = FrameSlot(frame, kSlotWidth);
  story->height = FrameSlot(frame, kSlotHeight);
  const int32_t entry_left = story->left_margin;
  const int32_t entry_right = story->right_margin;
  const int32_t entry_top = story->top_margin;
  const int32_t entry_gap = story->gap;
  const int32_t entry_columns = story->columns;
  // Old and new values of slots 2, 3 and 10-15.
  int32_t old_value[kSlotGap + 1];
  int32_t value[kSlotGap + 1];
  value[kSlotWidth] = old_value[kSlotWidth] = story->width;
  value[kSlotHeight] = old_value[kSlotHeight] = story->height;
  value[kSlotTopMargin] = old_value[kSlotTopMargin] = story->top_margin;
  value[kSlotBottomMargin] = old_value[kSlotBottomMargin] = story->bottom_margin;
  value[kSlotLeftMargin] = old_value[kSlotLeftMargin] = story->left_margin;
  value[kSlotRightMargin] = old_value[kSlotRightMargin] = story->right_margin;
  value[kSlotColumns] = old_value[kSlotColumns] = story->columns;
  value[kSlotGap] = old_value[kSlotGap] = story->gap;
  bool changed = false;
  const int32_t watched[] = {kSlotWidth,      kSlotHeight,      kSlotTopMargin, kSlotBottomMargin,
                             kSlotLeftMargin, kSlotRightMargin, kSlotColumns,   kSlotGap};
  for (int32_t slot : watched) {
    KROChangeItem* item = changes ? ObjectIsAttribChanging(changes, slot) : nullptr;
    if (!item) continue;
    std::memcpy(&old_value[slot], item->old, 4);
    std::memcpy(&value[slot], item->value, 4);
    // The story's width and height were just reloaded from the slots, so a new size is compared
    // with the slot as well as with the item's old value. For the other slots both comparisons are
    // the same.
    const int32_t held = slot == kSlotWidth    ? story->width
                         : slot == kSlotHeight ? story->height
                                               : old_value[slot];
    if (value[slot] != held || value[slot] != old_value[slot]) changed = true;
  }
  if (!changed) return;

  // These are references into value, so falling back to the old values also changes what the later
  // steps read.
  int32_t& w = value[kSlotWidth];
  int32_t& l = value[kSlotLeftMargin];
  int32_t& r = value[kSlotRightMargin];
  // The three go back together, even if one alone is at fault: margins of 250000 each in a width
  // of 504000 leave 4000, below 12000, and both return.
  if (w < kMinTextWidth || w - l - r < kMinTextWidth) {
    const int32_t slots[] = {kSlotWidth, kSlotLeftMargin, kSlotRightMargin};
    int32_t back[] = {old_value[kSlotWidth], old_value[kSlotLeftMargin], old_value[kSlotRightMargin]};
    RestoreSlots(story, frame, slots, back, 3);
    w = old_value[kSlotWidth];
    l = old_value[kSlotLeftMargin];
    r = old_value[kSlotRightMargin];
  }
  int32_t& h = value[kSlotHeight];
  int32_t& t = value[kSlotTopMargin];
  int32_t& b = value[kSlotBottomMargin];
  // Judged apart from the width, so a good new width stays when the height group is refused.
  if (h < kMinFrameHeight || h - t - b < kMinTextHeight) {
    const int32_t slots[] = {kSlotHeight, kSlotTopMargin, kSlotBottomMargin};
    int32_t back[] = {old_value[kSlotHeight], old_value[kSlotTopMargin], old_value[kSlotBottomMargin]};
    RestoreSlots(story, frame, slots, back, 3);
    h = old_value[kSlotHeight];
    t = old_value[kSlotTopMargin];
    b = old_value[kSlotBottomMargin];
  }
  story->width = w;
  story->height = h;
  story->top_margin = t;
  story->bottom_margin = b;

  int32_t columns = value[kSlotColumns] < 1 ? 1 : value[kSlotColumns];
  int32_t gap = value[kSlotGap];
  bool reduced = false;
  // n columns need (n − 1) gaps and n times 36000. Three columns with gap 36000 need 180000; for
  // 92800 of text the count falls to 2 and the gap to 18000, needing 90000, and the loop ends. One
  // column is accepted at any width that passed the check above. The 64-bit sums cannot overflow.
  while (columns > 1 &&
         int64_t{w} - l - r < int64_t{columns - 1} * gap + int64_t{columns} * kMinColumnWidth) {
    --columns;
    gap = kReducedGap;
    reduced = true;
  }
  if (reduced) {
    const int32_t slots[] = {kSlotColumns, kSlotGap};
    int32_t next[] = {columns, gap};
    RestoreSlots(story, frame, slots, next, 2);
  }
  story->gap = gap;
  story->columns = static_cast<uint16_t>(columns);
  story->left_margin = l;
  story->right_margin = r;

  // Width is compared with the item's old value because story->width was already overwritten on
  // entry.
  const bool moved = l != entry_left || r != entry_right || w != old_value[kSlotWidth] || gap != entry_gap ||
                     columns != entry_columns;
  // Called with zero deltas too: a narrower frame or another column count can still force indents
  // to be clamped and stops to be clipped.
  if (moved) ParaListShiftIndents(l - entry_left, l - entry_left, r - entry_right, story, frame);
  // A page set-up that moved the page's left margin takes the main text's
  // tab stops along with its indents, so that each keeps its place in the
  // text (both count from the frame's left edge).
  if (l != entry_left && IsMainTextFrame(frame) && story->document && story->document->geometry_updates > 0)
    ShiftTabStops(story, frame, l - entry_left);
  // Whole thousands only: a top margin going from 3600 to 13600 adds 10, one going from 3600 to
  // 4500 adds nothing.
  story->caret_bottom += (t - entry_top) / 1000;
  if (story->document && story->document->geometry_updates == 0) {
    TextSetCaretAt(story->caret.para, story->caret.line, story->caret.offset, 0, story, frame);
    TextRelayoutAll(story, 1);
    TextSetRulerSource(story, frame);
  }
}

int32_t ParaListShiftIndents(int32_t first_delta, int32_t left_delta, int32_t right_delta, TextStory* story,
                             Object* frame) {
  int32_t any = 0;
  // The |= calls ParaClampIndents for every paragraph, also after one has already reported a
  // change.
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n))
    any |= ParaClampIndents(ParaOf(n), first_delta, left_delta, right_delta, story, frame);
  return any;
}

// The answer reports a clamp or a reset, not the deltas: 3600 moved by 10000 to a permitted 13600
// answers 0.
int32_t ParaClampIndents(Paragraph* paragraph, int32_t first_delta, int32_t left_delta, int32_t right_delta,
                         TextStory* story, Object* frame) {
  int32_t changed = 0;
  // Both limits are worked out from the story, so its margins, gap and columns must be up to date
  // before this call.
  const int32_t low = ColumnMinIndent(story);
  const int32_t low_right = ColumnMinRightIndent(story);
  paragraph->first_indent += first_delta;
  if (paragraph->first_indent < low) {
    paragraph->first_indent = low;
    changed = 1;
  }
  paragraph->left_indent += left_delta;
  if (paragraph->left_indent < low) {
    paragraph->left_indent = low;
    changed = 1;
  }
  paragraph->right_indent += right_delta;
  if (paragraph->right_indent < low_right) {
    paragraph->right_indent = low_right;
    changed = 1;
  }
  const int32_t w = story->width;
  // With width 504000, right indent 3600 and first indent 490000, 10400 is left, below 12000, so
  // all three indents become 0 and not just the one that is too large.
  if (w - paragraph->right_indent - paragraph->first_indent < kMinTextWidth ||
      w - paragraph->right_indent - paragraph->left_indent < kMinTextWidth) {
    if (paragraph->first_indent || paragraph->left_indent || paragraph->right_indent) changed = 1;
    paragraph->first_indent = paragraph->left_indent = paragraph->right_indent = 0;
  }
  // Comes last because the clip compares with the final indents. Stops dropped here do not count
  // in the answer.
  ColumnClipTabs(paragraph, story, frame);
  return changed;
}
