// Paragraph formatting of the selection, the paragraph change request, indent
// validation and the paragraph undo record.
#include "wordproc/text/para_format.h"

#include <algorithm>
#include <cstring>

#include "core/definitions.h"
#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr uint32_t kEvActiveDocument = KROFourCC("ActD");
constexpr uint32_t kEvJust = KROFourCC("Just");
constexpr int32_t kHostOpChange = 4;
constexpr int32_t kMsgRequest = 55;
constexpr intptr_t kRequestOwnerChanged = 3;
// ParaUndoSetRange, ParaUndoApply and ParaUndoFree compare this tag before they use the untyped
// record, since the pending slot can also hold a record of another kind.
constexpr uint32_t kRecordPara = 2;
// Least text width the indents leave (one inch).
constexpr int32_t kMinTextWidth = 72000;

// Null for a story without a document, so callers test the result before they raise an event or
// set a state.
DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }
void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOf(s), kHostOpBusy, 0, on, 0); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }

bool SelectionEmpty(const TextStory* s) {
  // A selection with either end unset counts as empty.
  return !s->sel_start.para || !s->sel_end.para ||
         (s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
          s->sel_start.offset == s->sel_end.offset);
}

// The last selected paragraph: the end paragraph is left out when the
// selection ends at its very start (and it is not also the first).
Paragraph* LastSelected(const TextStory* s) {
  Paragraph* end = s->sel_end.para;
  // Example: a selection from the middle of paragraph 2 to the very start of paragraph 4 covers
  // nothing of 4, so paragraph 3 is returned.
  if (end != s->sel_start.para && s->sel_end.offset == 0 && s->sel_end.line == FirstLine(end))
    return ParaOf(end->node.pred);
  return end;
}

// A frame passed in wins, then the current frame, then the message frame. The result can still be
// null, which is why ParaApplyToSelection tests it before setting the ruler source.
Object* FrameOf(TextStory* s, Object* frame) {
  if (frame) return frame;
  return s->current_frame ? s->current_frame : s->message_frame;
}

int32_t ClampIndent(const TextStory* s, int32_t x) { return std::max(x, ColumnMinIndent(s)); }

// Justification has no mask bit and is not copied here; TextPublishParaState hands it to
// TextSetJustification. kParaFirstOffset is left to the caller, because its result depends on each
// paragraph's own left indent.
void CopyFields(const Paragraph* model, Paragraph* p, uint32_t mask) {
  if (mask & kParaTabs) TabListCopy(const_cast<SList*>(&model->tabs), &p->tabs);
  if (mask & kParaFirstIndent) p->first_indent = model->first_indent;
  if (mask & kParaLeftIndent) p->left_indent = model->left_indent;
  if (mask & kParaRightIndent) p->right_indent = model->right_indent;
  if (mask & kParaSpacing) {
    p->spacing = model->spacing;
    p->spacing_mode = model->spacing_mode;
  }
  if (mask & kParaSpaceBefore) p->space_before = model->space_before;
  if (mask & kParaSpaceAfter) p->space_after = model->space_after;
  if (mask & kParaTabGroup) {
    p->tab_interval = model->tab_interval;
    p->format1 = model->format1;
    p->format2 = model->format2;
  }
  if (mask & kParaNoHyphenation) p->no_hyphenation = model->no_hyphenation;
  if (mask & kParaKeepTogether) p->keep_together = model->keep_together;
}

// Positions are kept as paragraph, line and offset numbers, which RestorePositions resolves
// against the story as it stands at that moment.
struct ParaUndoRecord {
  uint32_t kind;
  NumberedPosition caret;
  NumberedPosition sel_start;
  NumberedPosition sel_end;
  SList formats;  // Paragraph records holding only formats and tab stops
};

void FreeParaRecord(ParaUndoRecord* r) {
  while (auto* p = static_cast<Paragraph*>(SListRemHead(&r->formats))) {
    SListFreeAll(&p->tabs);
    MemRelease(p);
  }
  MemRelease(r);
}

void StorePositions(TextStory* s, ParaUndoRecord* r) {
  r->caret = TextNumberPosition(TextPosition{s->caret.para, s->caret.line, s->caret.offset}, s);
  if (SelectionEmpty(s)) {
    // Two equal positions stand for "no selection"; RestorePositions recognises them by comparing
    // start with end and then collapses the selection to the caret.
    r->sel_start = r->sel_end = NumberedPosition{};
  } else {
    r->sel_start = TextNumberPosition(s->sel_start, s);
    r->sel_end = TextNumberPosition(s->sel_end, s);
  }
}

void RestorePositions(TextStory* s, const ParaUndoRecord* r) {
  // The caret goes first, because an empty selection is rebuilt from the caret's restored
  // position.
  TextPositionFromIndex(r->caret.para, r->caret.line, r->caret.offset, s);
  TextCaretRefresh(s);
  const TextPosition at{s->caret.para, s->caret.line, s->caret.offset};
  const bool empty = r->sel_start.para == r->sel_end.para && r->sel_start.line == r->sel_end.line &&
                     r->sel_start.offset == r->sel_end.offset;
  if (empty) {
    s->sel_start = s->sel_end = s->sel_anchor = at;
  } else {
    s->sel_start = s->sel_anchor = TextPositionOfNumber(r->sel_start, s);
    s->sel_end = TextPositionOfNumber(r->sel_end, s);
  }
}

Paragraph* FormatCopy(const Paragraph* p) {
  auto* copy = static_cast<Paragraph*>(MemCalloc(1, sizeof(Paragraph)));
  if (!copy) return nullptr;
  // The lists must be set up before ParaCopyFormat can add tab stops. Lines and runs stay empty,
  // so FreeParaRecord has only the tab stops to free.
  SListNew(&copy->lines);
  SListNew(&copy->runs);
  SListNew(&copy->tabs);
  if (ParaCopyFormat(p, copy, 1) != 0) {
    SListFreeAll(&copy->tabs);
    MemRelease(copy);
    return nullptr;
  }
  // These fields are copied by hand here and in RestoreFormat. A field added to one must be added
  // to the other, or undo will not bring it back.
  copy->justification = p->justification;
  copy->spacing = p->spacing;
  copy->spacing_mode = p->spacing_mode;
  copy->space_before = p->space_before;
  copy->space_after = p->space_after;
  copy->no_hyphenation = p->no_hyphenation;
  copy->keep_together = p->keep_together;
  return copy;
}

// Puts a saved format back: every field, the break and the tab stops.
void RestoreFormat(const Paragraph* saved, Paragraph* p) {
  ParaCopyFormat(saved, p, 1);
  p->justification = saved->justification;
  p->spacing = saved->spacing;
  p->spacing_mode = saved->spacing_mode;
  p->space_before = saved->space_before;
  p->space_after = saved->space_after;
  p->no_hyphenation = saved->no_hyphenation;
  p->keep_together = saved->keep_together;
}

}  // namespace

// --- Applying a paragraph change ----------------------------------------------------------------

void ParaApplyToSelection(TextStory* story, Object* frame, uint32_t mask) {
  TextStory* s = story;
  if (!s->document || !s->para_list || !s->caret.para) return;
  frame = FrameOf(s, frame);
  // The model is the paragraph whose fields are spread over the selection; the caller has already
  // written the new values into it.
  Paragraph* model = TextSelectionStartPara(s);
  if (!model) return;
  const bool offset_mode = (mask & kParaFirstOffset) != 0;
  const int32_t offset = model->first_indent;
  // In offset mode the model's first indent holds an offset, read above before it is replaced here
  // by a real indent. An offset of -18000 gives 18000 for a left indent of 36000 and 54000 for one
  // of 72000, unless the column minimum is higher.
  if (offset_mode) model->first_indent = ClampIndent(s, model->left_indent + offset);
  // Paired with Busy(s, 0) below; a return added between the two would leave the busy state on.
  Busy(s, 1);
  TextHideSelection(nullptr, s, frame);
  if (SelectionEmpty(s)) {
    // The typing styles and colour are saved around the reflow, so that text typed next keeps them
    // whatever the reflow sets.
    const uint8_t style1 = s->style1, style2 = s->style2, colour = s->text_colour;
    TextReflowAtCaret(s);
    s->style1 = style1;
    s->style2 = style2;
    s->text_colour = colour;
  } else {
    Paragraph* last = LastSelected(s);
    for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
      // The model already has the values, and copying it to itself would make TabListCopy's source
      // and target the same list.
      if (p != model) CopyFields(model, p, mask);
      if (offset_mode) p->first_indent = ClampIndent(s, p->left_indent + offset);
      ColumnClipTabs(p, s, frame);
      if (p == last) break;
    }
    TextRedrawChanged(s, 1);
  }
  if (frame) TextSetRulerSource(s, frame);
  bool redrawn = false;
  // A non-zero result means the keep-together pass has already redrawn, so the chain is not
  // invalidated a second time.
  if (mask & kParaKeepTogether) redrawn = TextKeepTogether(1, s) != 0;
  if (!redrawn) TextChainInvalidate(s, frame, 0);
  Busy(s, 0);
  if (DocWorld* world = WorldOf(s)) EventsRaise(world, kEvActiveDocument, 0);
}

// Raises each indent to its column minimum first, then tests the text width that is left, and
// clips the tab stops last, once the indents are final.
void ParaValidateIndents(Paragraph* paragraph, TextStory* story) {
  TextStory* s = story;
  Paragraph* p = paragraph;
  const int32_t min_indent = ColumnMinIndent(s);
  p->right_indent = std::max(p->right_indent, ColumnMinRightIndent(s));
  p->first_indent = std::max(p->first_indent, min_indent);
  p->left_indent = std::max(p->left_indent, min_indent);
  const int32_t w = s->width;
  // Room above the full width means that the two indents add up to less than zero. The callers
  // subtract in 64 bits, so extreme indents cannot overflow.
  auto out_of_range = [w](int64_t room) { return room < kMinTextWidth || room > w; };
  // Example: a width of 432000 with left 360000 and right 36000 leaves 36000, less than 72000, so
  // both indents fall back to the story margins.
  if (out_of_range(int64_t{w} - p->right_indent - p->left_indent)) {
    p->left_indent = s->left_margin;
    p->right_indent = s->right_margin;
  }
  // Uses the right indent as settled above. The first indent gives way first; the right one
  // follows only if the line is still out of range with the first indent at the left margin.
  if (out_of_range(int64_t{w} - p->right_indent - p->first_indent)) {
    p->first_indent = s->left_margin;
    if (out_of_range(int64_t{w} - p->right_indent - s->left_margin)) p->right_indent = s->right_margin;
  }
  ColumnClipTabs(p, s, FrameOf(s, nullptr));
}

// Writes the requested values into the model paragraph, collects a mask bit for each, and lets
// ParaApplyToSelection carry them to the rest of the selection.
void TextPublishParaState(TextStory* story) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || !doc->para_change_request || !s->para_list || !s->caret.para) return;
  const auto& req = *static_cast<const ParaChangeRequest*>(doc->para_change_request);
  Object* frame = FrameOf(s, nullptr);
  Paragraph* model = TextSelectionStartPara(s);
  if (!model) return;
  uint32_t mask = 0;
  if (req.spacing_flag) {
    bool differs = false;
    if (SelectionEmpty(s)) {
      differs =
          s->caret.para->spacing != req.spacing_value || s->caret.para->spacing_mode != req.spacing_mode;
    } else {
      Paragraph* last = LastSelected(s);
      for (Paragraph* p = s->sel_start.para; p && !differs; p = NextPara(p)) {
        differs = p->spacing != req.spacing_value || p->spacing_mode != req.spacing_mode;
        if (p == last) break;
      }
    }
    // TextSetParaSpacing runs only if some selected paragraph differs. The mask bit is set either
    // way, which is harmless when all already have the requested spacing.
    if (differs) {
      model->spacing = req.spacing_value;
      model->spacing_mode = req.spacing_mode;
      TextSetParaSpacing(s, req.spacing_mode, req.spacing_value, req.space_before, req.space_after);
    }
    mask |= kParaSpacing;
  }
  if (req.space_before != kParaUnchanged) {
    model->space_before = req.space_before;
    mask |= kParaSpaceBefore;
  }
  if (req.space_after != kParaUnchanged) {
    model->space_after = req.space_after;
    mask |= kParaSpaceAfter;
  }
  // Must stay ahead of the first indent: validation raises first_indent to the column minimum and
  // would spoil a negative offset stored there.
  if (req.indent_bits & kIndentRight) {
    model->right_indent = req.right_indent;
    mask |= kParaRightIndent;
    ParaValidateIndents(model, s);
  }
  if (req.indent_bits & kIndentFirst) {
    model->first_indent = req.first_indent;
    if (req.indent_bits & kIndentLeft) {
      mask |= kParaFirstIndent;
      ParaValidateIndents(model, s);
    } else {
      // An offset from each paragraph's own left indent: the model keeps
      // the offset itself until ParaApplyToSelection takes it.
      mask |= kParaFirstOffset;
    }
  }
  // Cannot disturb an offset either, since kParaFirstOffset is chosen only when kIndentLeft is
  // clear.
  if (req.indent_bits & kIndentLeft) {
    model->left_indent = req.left_indent;
    mask |= kParaLeftIndent;
    ParaValidateIndents(model, s);
  }
  if (req.tab_group) {
    model->tab_interval = req.tab_interval;
    model->format1 = req.format1;
    model->format2 = req.format2;
    mask |= kParaTabGroup;
  }
  if (req.justification != kParaUnchanged) {
    model->justification = req.justification;
    TextSetJustification(s, frame, req.justification, 0);
  }
  if (req.no_hyphenation != kParaUnchanged) {
    model->no_hyphenation = req.no_hyphenation;
    mask |= kParaNoHyphenation;
  }
  if (req.keep_together != kParaUnchanged) {
    model->keep_together = req.keep_together;
    mask |= kParaKeepTogether;
  }
  ParaApplyToSelection(s, frame, mask);
  if (s->owner) s->owner->def->msgfunc(s->owner, kMsgRequest, frame, kRequestOwnerChanged);
  static constexpr int32_t kJustStates[] = {1, 4, 2, 8};
  // The mask keeps the index inside the table: justification 0, 1, 2, 3 gives state 1, 4, 2, 8. It
  // is published even when the request left the justification unchanged.
  int32_t state = kJustStates[model->justification & 3];
  if (DocWorld* world = WorldOf(s)) EventSetState(world, kEvJust, &state);
  TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0);
}

// --- Paragraph undo ----------------------------------------------------------------------------------

void ParaUndoBegin(TextStory* story, Object* /*frame*/) {
  TextStory* s = story;
  DocWorld* world = WorldOf(s);
  if (!world || !s->para_list || !s->caret.para) return;
  TextUndoRecordFree(&world->pending_undo);
  auto* r = static_cast<ParaUndoRecord*>(MemCalloc(1, sizeof(ParaUndoRecord)));
  if (!r) return;
  r->kind = kRecordPara;
  SListNew(&r->formats);
  StorePositions(s, r);
  Paragraph* from = SelectionEmpty(s) ? s->caret.para : s->sel_start.para;
  // Takes the real end paragraph, not LastSelected, so one that the change skips is saved too.
  // ParaUndoApply walks to the same end, which keeps formats and paragraphs paired.
  Paragraph* last = SelectionEmpty(s) ? s->caret.para : s->sel_end.para;
  for (Paragraph* p = from; p; p = NextPara(p)) {
    Paragraph* copy = FormatCopy(p);
    if (!copy) {
      FreeParaRecord(r);
      return;
    }
    SListAddBefore(copy, &r->formats.tail);
    if (p == last) break;
  }
  // Stored only when every copy has succeeded, so a half-filled record never reaches the pending
  // slot.
  world->pending_undo = r;
}

void ParaUndoSetRange(TextStory* story, Object* /*frame*/) {
  DocWorld* world = WorldOf(story);
  auto* r = world ? static_cast<ParaUndoRecord*>(world->pending_undo) : nullptr;
  // Does nothing when no paragraph record is pending.
  if (!r || r->kind != kRecordPara) return;
  StorePositions(story, r);
}

void ParaUndoApply(TextStory* story, Object* frame, void** holder, int32_t phase) {
  TextStory* s = story;
  auto* r = holder ? static_cast<ParaUndoRecord*>(*holder) : nullptr;
  if (!r || r->kind != kRecordPara || !s->para_list) return;
  // Must come before the formats, because the selection decides which paragraphs receive them.
  // Phase 2 skips this and uses the selection as it is.
  if (phase != 2) RestorePositions(s, r);
  if (phase == 1) return;
  if (SelectionEmpty(s)) {
    if (SListNode* first = SListFirst(&r->formats)) RestoreFormat(ParaOf(first), s->caret.para);
  } else {
    Paragraph* p = s->sel_start.para;
    // Saved formats are matched to paragraphs purely by order from the selection start; the walk
    // ends when either side runs out.
    for (SListNode* n = SListFirst(&r->formats); n && p; n = SListNext(n), p = NextPara(p)) {
      RestoreFormat(ParaOf(n), p);
      if (p == s->sel_end.para) break;
    }
  }
  // Every paragraph has its own saved format back; copying the first one's
  // fields over the others would undo the undo, so the story is only laid
  // out again.
  TextRelayoutAll(s, 0);
  TextChainInvalidate(s, FrameOf(s, frame), 0);
  TextCaretReveal(s);
  TextCaretChanged(s->caret.para, 1, s, FrameOf(s, frame));
  if (DocWorld* world = WorldOf(s)) EventsRaise(world, kEvActiveDocument, 0);
}

void ParaUndoFree(void** holder) {
  // The holder is cleared at the end, so a second call returns here.
  if (!holder || !*holder) return;
  auto* r = static_cast<ParaUndoRecord*>(*holder);
  if (r->kind == kRecordPara) FreeParaRecord(r);
  *holder = nullptr;
}
