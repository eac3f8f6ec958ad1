// Elementary edits at the caret: typing one character with its formatting
// run, Delete, Backspace, Enter, joining paragraphs and justification.
#include "wordproc/text/text_edit.h"

#include <cstring>

#include "core/events.h"
#include "core/definitions.h"
#include "core/gfont.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr uint32_t kEvJust = KROFourCC("Just");
// This value also goes back to the caller as the result of TextSplitParagraph, so it is part of
// that function's contract and not just a report code.
constexpr int32_t kErrOutOfMemoryCode = 2;

// Adds up the line lengths on each call, so the result is right only while every line's length is
// up to date. It is also the index just past the last character, which is how the run code uses
// it.
int32_t ParaLength(const Paragraph* p) {
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}

// There is no check for an empty list: a paragraph must keep at least one line, and likewise at
// least one run for LastRun.
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
TextRun* LastRun(const Paragraph* p) { return RunOf(p->runs.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
Paragraph* PrevPara(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  // The list header stands before the first node and has no predecessor itself, so a pred without
  // a pred means the paragraph is the story's first.
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}
TextRun* NextRun(const TextRun* r) { return RunOf(SListNext(r)); }
void TakeFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) ++font->use_count;
}

// The selection collapses onto the caret.
void CollapseSelection(TextStory* s) {
  const TextPosition at{s->caret.para, s->caret.line, s->caret.offset};
  s->sel_start = s->sel_end = s->sel_anchor = at;
}

// Moves the text position only. The caret's bottom, column and frame are left alone, so a caller
// that changes lines must also call FitCaretLine or CaretLineUp.
void PlaceCaret(TextStory* s, Paragraph* p, TextLine* l, int32_t offset) {
  s->caret.para = p;
  s->caret.line = l;
  s->caret.offset = static_cast<uint16_t>(offset);
  s->caret.goal_offset = s->caret.offset;
  TextCaretRefresh(s);
}

// The typing format as a run (font number, style bytes, colours, format
// bytes and the pending marker).
TextRun TypingRun(TextStory* s) {
  // The run is a plain value for comparing and for use as a model: it is in no list and holds
  // neither a font use nor a marker reference.
  TextRun t{};
  DocRecord* doc = s->document;
  t.font =
      static_cast<uint8_t>(s->font && doc->host.font_number ? doc->host.font_number(s->font, &doc->host) : 0);
  // Number 0 means that no font number was found; the first run of the caret paragraph then
  // supplies one.
  if (!t.font) t.font = FirstRun(s->caret.para)->font;
  t.style1 = s->style1;
  t.style2 = s->style2;
  t.text_colour = s->text_colour;
  t.back_colour = s->back_colour;
  t.format1 = s->format1;
  t.format2 = s->format2;
  t.marker_kind = s->pending_marker_kind;
  t.marker_number = s->pending_marker_number;
  return t;
}

// A new run with the format of model, starting at start, holding one use of
// its font (and a reference to its marker when with_marker).
TextRun* MakeRun(TextStory* s, const TextRun& model, uint32_t start, bool with_marker) {
  // The run comes back unlinked. The caller must put it in a list or give it to RunDelete.
  TextRun* run = TextRunNew();
  if (!run) return nullptr;
  run->start = start;
  run->font = model.font;
  run->style1 = model.style1;
  run->style2 = model.style2;
  run->text_colour = model.text_colour;
  run->back_colour = model.back_colour;
  run->format1 = model.format1;
  run->format2 = model.format2;
  TakeFontUse(s, run->font);
  if (with_marker && model.marker_kind != kMarkerNone) {
    run->marker_kind = model.marker_kind;
    run->marker_number = model.marker_number;
    // The call gets only the run and the document, so the marker's kind and number must be in the
    // run by now.
    TextMarkerRefAdd(run, s->document);
  }
  return run;
}

// The typing format becomes that of the run.
void TakeTypingFormat(TextStory* s, const TextRun* run) {
  // The font and the pending marker are not taken over; only the style, colour and format bytes
  // are.
  s->style1 = run->style1;
  s->style2 = run->style2;
  s->text_colour = run->text_colour;
  s->back_colour = run->back_colour;
  s->format1 = run->format1;
  s->format2 = run->format2;
  s->typing_pending = 0;
}

// Removes runs that cover nothing (each but the first starting where the
// next one starts, or at or beyond the paragraph's end), then runs equal to
// the one before.
void TidyRuns(Paragraph* p, TextStory* s) {
  // A paragraph always keeps one run, since the first goes only when another follows. With starts
  // 0, 5, 5 and length 9, the middle run covers nothing and is removed; the last one keeps the
  // text from 5 on.
  const uint32_t length = static_cast<uint32_t>(ParaLength(p));
  for (TextRun* r = FirstRun(p); r;) {
    TextRun* next = NextRun(r);
    // Asked anew for each run, and before the deletion, because removing the first run makes its
    // successor the first.
    const bool first = r == FirstRun(p);
    if ((!first && r->start >= length) || (next && next->start <= r->start)) {
      RunDelete(r, s);
      // next is not null here: a first run can be deleted only through the second condition, which
      // needs a next run. The successor must start at 0 so that the paragraph's beginning stays
      // covered.
      if (first) next->start = 0;
    }
    r = next;
  }
  ParaMergeRuns(p, s);
}

// The frame edits act in: the story's current frame, else its message frame.
Object* EditFrame(TextStory* s) { return s->current_frame ? s->current_frame : s->message_frame; }

// The caret line's bottom moved to bottom: fits the line to its column, on
// to the next column or frame when it no longer fits.
void FitCaretLine(TextStory* s, Object* frame, int32_t bottom) {
  Object* where = frame ? frame : EditFrame(s);
  const int32_t fit = TextLineFitsFrame(s->caret.line, s->caret.para, &bottom, s->caret_column, s, where);
  // An answer of 1 means the next column, as long as there is one. With two columns, a caret in
  // column 0 goes to column 1, while a caret in column 1 goes to column 0 of the next frame. Any
  // other answer but 0 goes straight to the next frame.
  if (fit == 1 && s->caret_column + 1 < s->columns) {
    ++s->caret_column;
  } else if (fit != 0) {
    s->caret_column = 0;
    // The frame number advances even when the chain has no such frame; in that case no view is
    // activated.
    ++s->caret_frame;
    if (where) {
      if (Object* next = TextChainFindFrame(s, where, s->caret_frame, 0)) {
        s->message_frame = next;
        TextViewCall(next, kViewOpActivate, reinterpret_cast<intptr_t>(next), 0);
      }
    }
  }
  s->caret_bottom = bottom;
}

// The style that follows the paragraph's style, applied to the caret
// paragraph and the typing format.
void ApplyNextStyle(TextStory* s, Paragraph* from) {
  DocRecord* doc = s->document;
  const StyleEntry* current = nullptr;
  for (SListNode* n = SListFirst(&doc->styles); n; n = SListNext(n))
    if (reinterpret_cast<StyleEntry*>(n)->number == from->style) current = reinterpret_cast<StyleEntry*>(n);
  // An unknown style, one without a follower, or one that follows itself leaves the new paragraph
  // as the split made it.
  if (!current || current->following == 0 || current->following == current->number) return;
  for (SListNode* n = SListFirst(&doc->styles); n; n = SListNext(n)) {
    auto* next = reinterpret_cast<StyleEntry*>(n);
    if (next->number != current->following) continue;
    if (ParaApplyStyle(next, s->caret.para, s, kStyleApply, current) != 0) {
      TextReportError(kErrOutOfMemoryCode, doc);
      return;
    }
    // The number is recorded only once the style has been applied, so a failure leaves the
    // paragraph's old style number in place.
    s->caret.para->style = static_cast<uint8_t>(next->number);
    TextSetTypingFontFromStyle(s, next);
    return;
  }
}

// One character back, within the paragraph or onto the end of the previous
// one; false at the story's start.
// The caret goes from line from up to up, the line before it in story order:
// its place is that line's bottom, at the end of the column before when from
// began a column.
void CaretLineUp(TextStory* s, TextLine* from, TextLine* up) {
  // Inside a column the line above ends where this one begins: a bottom of 120 and a height of 20
  // give 100. In the first column of the first frame there is nothing to wrap back to, and this
  // value stands.
  int32_t bottom = s->caret_bottom - from->height;
  if (s->caret_column > 0 || s->caret_frame > 0) {
    Object* frame = EditFrame(s);
    Object* before = frame;
    // From column 0 the column before lies in the previous frame of the chain; from any other
    // column it lies in the same frame.
    if (s->caret_column == 0 && frame) before = TextChainFindFrameBack(s, frame, s->caret_frame - 1, 0);
    if (before && TextLineAtColumnTop(up, &bottom, s, before)) {
      if (s->caret_column == 0) {
        --s->caret_frame;
        s->current_frame = before;
        // The column in the earlier frame is read from the line itself, as the caret's own column
        // number says nothing about that frame.
        s->caret_column = up->column;
      } else {
        --s->caret_column;
      }
    }
  }
  s->caret_bottom = bottom;
}

// The search works on local copies, and the caret is written only when a place is found, so a
// false result leaves it untouched.
bool StepLeft(TextStory* s) {
  Paragraph* p = s->caret.para;
  TextLine* l = s->caret.line;
  int32_t offset = s->caret.offset;
  for (;;) {
    if (offset > 0) {
      // CaretLineUp needs the line the caret is leaving, so it must run before PlaceCaret replaces
      // that line. The same order holds for the step to the previous paragraph.
      if (l != s->caret.line) CaretLineUp(s, s->caret.line, l);
      PlaceCaret(s, p, l, offset - 1);
      return true;
    }
    if (l != FirstLine(p)) {
      // The end of the previous line is the same text position.
      l = LineOf(l->node.pred);
      // For example, from offset 0 after a line of length 10 the search goes on at offset 10 of
      // that line and lands at 9.
      offset = l->length;
      continue;
    }
    Paragraph* prev = PrevPara(p);
    if (!prev) return false;
    CaretLineUp(s, s->caret.line, LastLine(prev));
    // The paragraph's end counts as one step, so no character is passed here. A Delete at this
    // place then joins the two paragraphs, which is how Backspace works at a paragraph's start.
    PlaceCaret(s, prev, LastLine(prev), LastLine(prev)->length);
    return true;
  }
}

}  // namespace

bool TextCharAllowed(uint8_t c) {
  return (c >= kCharPageNumber && c <= kCharMarker2) || c == kCharTab || (c >= 32 && c <= 127) || c >= 160;
}

namespace {
// One flag for the whole program, not one for each story. It is set and cleared, not counted, so
// nested use does not stack.
int32_t g_plain_field_marks = 0;
}  // namespace

// Only this check looks at the flag. Typing goes through TextCharAllowed, so the field marks
// cannot be typed even while the flag is on.
bool TextPlainCharAllowed(uint8_t c) {
  return TextCharAllowed(c) || (g_plain_field_marks && c >= 0x81 && c <= 0x83);
}

void TextPlainFieldMarks(int32_t on) { g_plain_field_marks = on; }

GFont* TextTypingFont(TextStory* story, Object* /*frame*/) {
  DocRecord* doc = story->document;
  GFontSpec spec{};
  static_assert(sizeof spec <= sizeof story->typing_spec, "the typing description holds a font description");
  std::memcpy(&spec, story->typing_spec, sizeof spec);
  // Without a face name there is no description to build from, and the current font serves.
  if (!spec.face[0]) return story->font;
  if (!doc->host.font_create) return nullptr;
  GFont* font = doc->host.font_create(&spec, 0, &doc->host);
  if (!font) return nullptr;
  // The old font is released only after the new one exists, so a failed creation leaves the story
  // with a usable font.
  if (story->font && doc->host.font_release) doc->host.font_release(story->font, &doc->host);
  story->font = font;
  story->font_id = static_cast<uint8_t>(GFontGetID(font));
  // The current font of the measuring context, whose cache no longer holds.
  if (story->measure_handle) {
    GSetFont(story->measure_handle, font);
    story->font_cache.valid = 0;
  }
  return font;
}

int32_t TextInsertCharAt(uint8_t character, TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!TextCharAllowed(character)) {
    TextSignalError(s);
    return -1;
  }
  TextCaretRefresh(s);
  Paragraph* p = s->caret.para;
  TextLine* l = s->caret.line;
  const uint32_t index = static_cast<uint32_t>(ParaCharIndex(s->caret.pointer, l, FirstLine(p), s));
  const bool at_end = l == LastLine(p) && s->caret.offset == l->length;
  // Overtype replaces the byte in place. At the paragraph's end there is nothing to replace, so
  // room is made there as in insert mode.
  if (!(s->document->overtype && !at_end)) {
    if (TextBlockInsert(1, s->caret_block, s->caret.pointer, l, p, 0, s) != 0) {
      TextCaretRefresh(s);
      return -1;
    }
    // A run that starts at the caret moves too, so the new character first falls to the run before
    // it: with runs at 0 and 5 and the caret at 5, the second moves to 6. The run at 0 never
    // moves, or the paragraph's start would be uncovered.
    for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n))
      if (RunOf(n)->start >= index && RunOf(n)->start > 0) ++RunOf(n)->start;
    // Making room can move whole lines to a neighbouring block, so the old pointer must not be
    // written through.
    TextCaretRefresh(s);
  }
  *s->caret.pointer = character;

  // Must come before TypingRun, which reads the font number from the story's current font.
  if (s->typing_pending) TextTypingFont(s, frame);
  if (index == 0 && character != kCharMarker && character != kCharMarker2)
    s->pending_marker_kind = kMarkerNone;
  const TextRun typing = TypingRun(s);
  TextRun* run = ParaFindRun(p, index);
  if (RunFormatEqual(run, &typing)) {
    s->typing_pending = 0;
    return 0;
  }
  // True when the new character is the paragraph's last, so no text is left behind it for the old
  // run to cover.
  const bool tail_empty = index + 1 >= static_cast<uint32_t>(ParaLength(p));
  TextRun* made = MakeRun(s, typing, index, true);
  if (!made) {
    TextReportError(kErrOutOfMemoryCode, s->document);
    // The character is already stored, so this still counts as success; it simply keeps the format
    // of the run around it.
    return 0;
  }
  if (run->start >= index) {
    // The new run takes the old one's place; the old one starts after it.
    SListAddBefore(made, run);
    run->start = index + 1;
    TextRun* next = NextRun(run);
    // The old run goes when it has no text left. Overtyping at 5 with runs at 0, 5 and 6 moves it
    // to 6, where the next run already starts.
    if (tail_empty || (next && next->start <= run->start)) RunDelete(run, s);
  } else {
    SListAddAfter(made, run);
    TextRun* next = NextRun(made);
    // Typing inside a run splits it in three. With one run at 0, ten characters and index 4, the
    // new run starts at 4 and a copy of the old format resumes at 5. The copy carries no marker.
    if (!tail_empty && !(next && next->start == index + 1)) {
      TextRun plain = *run;
      if (TextRun* rest = MakeRun(s, plain, index + 1, false)) {
        SListAddAfter(rest, made);
      } else {
        // Without the third run the new format would spread over the text behind the character, so
        // the new run is taken out again.
        RunDelete(made, s);
        TextReportError(kErrOutOfMemoryCode, s->document);
        return 0;
      }
    }
  }
  ParaMergeRuns(p, s);
  s->typing_pending = 0;
  TextUpdateCaretFont(s, frame);
  return 0;
}

int32_t TextInsertChar(const uint8_t* characters, int32_t count, TextStory* story, Object* frame) {
  TextHideCaret(story);
  for (int32_t i = 0; i < count; ++i) {
    if (TextInsertCharAt(characters[i], story, frame) != 0) return -1;
    // TextInsertCharAt leaves the caret in front of the character, so without this step the next
    // one would land before it.
    TextCaretRight(story, frame, 0, 1);
  }
  CollapseSelection(story);
  TextLayoutFromCaret(story, 1);
  return 0;
}

namespace {

int32_t DeleteChar(TextStory* story) {
  TextStory* s = story;
  TextHideCaret(s);
  TextCaretRefresh(s);
  Paragraph* p = s->caret.para;
  // At the end of a line the character is the next line's first; the
  // caret's place goes down with it.
  while (s->caret.offset == s->caret.line->length && s->caret.line != LastLine(p)) {
    TextLine* next = LineOf(SListNext(s->caret.line));
    PlaceCaret(s, p, next, 0);
    // The line is known to be a different one now, so the caret's bottom goes down by its height
    // and may pass into another column or frame.
    FitCaretLine(s, nullptr, s->caret_bottom + next->height);
  }
  TextLine* l = s->caret.line;
  // After the loop above, this holds only at the end of the paragraph's last line.
  if (s->caret.offset == l->length) {
    Paragraph* next = NextPara(p);
    if (!next) {
      TextSignalError(s);
      return -1;
    }
    bool recount_from_caret = false;
    // A join keeps the first paragraph and its format. An empty paragraph is removed instead, so
    // that the following text keeps its own format.
    if (l->length != 0 || l != FirstLine(p)) {
      TextJoinParagraphs(p, next, s);
    } else {
      // An empty single-line paragraph goes: its height leaves the
      // bookkeeping and the caret takes the next paragraph's first line.
      Object* frame = EditFrame(s);
      // Read now, because the paragraph is freed below.
      recount_from_caret = p->break_after != 0;
      TextHeightChanged(-l->height, s);
      // The next line takes the empty line's place: a bottom of 100, an empty line of 20 and a
      // next line of 30 give 110.
      const int32_t bottom = s->caret_bottom + FirstLine(next)->height - l->height;
      // The caret and the drop position must leave the paragraph before it is freed. The selection
      // ends are reset by CollapseSelection before the layout runs.
      PlaceCaret(s, next, FirstLine(next), 0);
      TextCaretChanged(next, 0, s, frame);
      if (s->drop.para == p) s->drop = TextPosition{next, FirstLine(next), 0};
      SListRemove(p);
      ParaFree(p, s);
      TakeTypingFormat(s, FirstRun(next));
      FitCaretLine(s, frame, bottom);
    }
    CollapseSelection(s);
    TextLayoutFromCaret(s, 1);
    TextFlowChain(s, EditFrame(s), recount_from_caret ? 1 : 0);
    return 0;
  }
  const uint32_t index = static_cast<uint32_t>(ParaCharIndex(s->caret.pointer, l, FirstLine(p), s));
  TextBlockDelete(1, s->caret_block, s->caret.pointer, l, p, 0, s);
  // Closing the gap can pull lines back from the next block, so pointer and block are worked out
  // again.
  TextCaretRefresh(s);
  // A run that starts at the deleted character stays put. With runs at 0, 5 and 6, deleting at 5
  // brings the last one to 5 as well, and TidyRuns then removes the emptied middle run.
  for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n))
    if (RunOf(n)->start > index) --RunOf(n)->start;
  TidyRuns(p, s);
  TextRun* first = FirstRun(p);
  // A paragraph with no text left must not hold on to its marker, so the reference is given up
  // along with the kind and number.
  if (ParaLength(p) == 0 && first->marker_kind != kMarkerNone) {
    RunReleaseMarker(first, s);
    first->marker_kind = kMarkerNone;
    first->marker_number = 0;
  }
  CollapseSelection(s);
  TextLayoutFromCaret(s, 1);
  return 0;
}

}  // namespace

int32_t TextDeleteChar(TextStory* story) {
  const int32_t result = DeleteChar(story);
  // A note mark may have gone.
  if (result == 0) TextNotesRepairDeleted(story->document);
  return result;
}

// Steps back and then deletes forward, so joining, removing an empty paragraph and repairing notes
// are all left to TextDeleteChar.
int32_t TextBackspace(TextStory* story) {
  TextHideCaret(story);
  TextCaretRefresh(story);
  if (!StepLeft(story)) {
    TextSignalError(story);
    return -1;
  }
  return TextDeleteChar(story);
}

void TextJoinParagraphs(Paragraph* paragraph, Paragraph* next, TextStory* story) {
  TextStory* s = story;
  // Must be measured before the lines move over, since ParaLength would then count the second
  // paragraph's text too.
  const uint32_t index = static_cast<uint32_t>(ParaLength(paragraph));
  paragraph->break_after = next->break_after;
  TextRecordsChanged();
  // When the formats match, the last run simply reaches on over the joined text. Otherwise the
  // runs are shifted: starts 0 and 4 behind twelve characters become 12 and 16.
  if (RunFormatEqual(FirstRun(next), LastRun(paragraph))) RunDelete(FirstRun(next), s);
  while (TextRun* run = static_cast<TextRun*>(SListRemHead(&next->runs))) {
    run->start += index;
    SListAddBefore(run, &paragraph->runs.tail);
  }
  while (TextLine* line = static_cast<TextLine*>(SListRemHead(&next->lines)))
    SListAddBefore(line, &paragraph->lines.tail);
  // Only the paragraph changes. The line objects themselves move across, so line and offset in
  // these positions remain valid.
  auto follow = [&](TextPosition& pos) {
    if (pos.para == next) pos.para = paragraph;
  };
  follow(s->drop);
  follow(s->sel_start);
  follow(s->sel_end);
  follow(s->sel_anchor);
  if (s->caret.para == next) s->caret.para = paragraph;
  SListRemove(next);
  ParaFree(next, s);
  // Clears what an empty side leaves behind: an empty second paragraph's run starts at the very
  // end of the text, and an empty first paragraph's run starts at 0 together with the one after
  // it.
  TidyRuns(paragraph, s);
}

void TextUndoFlush(TextStory* story) {
  DocRecord* doc = story->document;
  if (!doc) return;
  // The scrap is freed only while the state says there is one; the reset to 0 keeps a second call
  // from freeing it again.
  if (doc->undo_state != 0) TextScrapFree(&doc->undo_scrap, story);
  doc->undo_state = 0;
  doc->typed_count = 0;
}

int32_t TextSplitParagraph(TextStory* story, Object* frame, int32_t redraw, int32_t break_flag) {
  TextStory* s = story;
  if (!frame) frame = EditFrame(s);
  TextCaretRefresh(s);
  Paragraph* p = s->caret.para;
  TextLine* l = s->caret.line;
  const int32_t offset = s->caret.offset;
  const uint32_t index = static_cast<uint32_t>(ParaCharIndex(s->caret.pointer, l, FirstLine(p), s));
  Paragraph* np = TextParaNew();
  auto* nl = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
  TextRun* nr = TextRunNew();
  // Everything the split needs is obtained before the text is touched. Up to here the line and the
  // run are in no list, so they are released separately from the new paragraph.
  if (!np || !nl || !nr || ParaCopyFormat(p, np, 0) != 0) {
    MemReleaseIfSet(nl);
    MemReleaseIfSet(nr);
    if (np) ParaFree(np, s);
    TextReportError(kErrOutOfMemoryCode, s->document);
    return kErrOutOfMemoryCode;
  }
  nl->height = l->height;
  nl->baseline = l->baseline;
  nl->column = l->column;
  // No bytes move in a split: the new line starts in the block where the text after the caret
  // already stands.
  nl->start = s->caret.pointer;
  SListAddBefore(nl, &np->lines.tail);
  // The typing format is held over the split.
  const uint8_t held_style1 = s->style1, held_style2 = s->style2;
  const uint32_t held_pending = s->typing_pending;
  // Every way out from here on must take this back, as the memory failure below does.
  ++s->layout_nesting;
  bool next_style = false;

  if (l == FirstLine(p) && offset == 0) {
    // An empty paragraph goes before the caret paragraph; the caret stays
    // with the text that was there.
    TextRun model = *FirstRun(p);
    model.style1 = s->style1;
    model.style2 = s->style2;
    if (s->typing_pending) model.font = TypingRun(s).font;
    TextRun* first = MakeRun(s, model, 0, false);
    // MakeRun supplies the run in this branch, complete with its font use, so the spare one is not
    // needed.
    MemRelease(nr);
    if (!first) {
      ParaFree(np, s);
      --s->layout_nesting;
      TextReportError(kErrOutOfMemoryCode, s->document);
      return kErrOutOfMemoryCode;
    }
    TextHeightChanged(nl->height, s);
    SListAddBefore(np, p);
    if (break_flag) {
      // The new empty paragraph is the first of the two here, so it takes the break when the flag
      // asks for that. Without the flag the break stays with the second, which already has it.
      np->break_after = p->break_after;
      p->break_after = 0;
      TextRecordsChanged();
    }
    SListAddBefore(first, &np->runs.tail);
    TextLineBlock(nl, np, s);
    // The new line is measured; the lines below move by the difference.
    // (TextLineHeight reports the change to the bookkeeping.)
    const int32_t old_height = nl->height;
    TextLineHeight(nl, np, s);
    // The bookkeeping was given the copied height above, so only the difference counts now: 20
    // copied and 24 measured move the caret's bottom by 4.
    const int32_t delta = nl->height - old_height;
    PlaceCaret(s, np, nl, 0);
    FitCaretLine(s, frame, s->caret_bottom + delta);
    TextHideCaret(s);
    // Caret down: onto the text that was there.
    PlaceCaret(s, p, l, 0);
    // The caret passes over the new line first and then steps down by this line's height, so a
    // change of column or frame is checked at each line.
    FitCaretLine(s, frame, s->caret_bottom + l->height);
  } else {
    TextHeightChanged(nl->height, s);
    SListAddAfter(np, p);
    // Has to come before the old line is shortened: a length of 10 split at 4 gives 6 here and 4
    // there.
    nl->length = static_cast<int16_t>(l->length - offset);
    l->length = static_cast<int16_t>(offset);
    if (SListNode* rest = SListNext(l)) SListMove(nl, rest, p->lines.tailpred);
    TextRecordsChanged();
    TextRun* covering = ParaFindRun(p, index);
    // A run that begins right at the split moves over whole, with what it holds. The first run
    // must stay, as a paragraph cannot be without one, so its format is copied instead.
    if (covering->start == index && covering != FirstRun(p)) {
      SListRemove(covering);
      covering->start = 0;
      SListAddBefore(covering, &np->runs.tail);
      MemRelease(nr);
    } else {
      RunCopyFormat(covering, nr, s);
      nr->start = 0;
      SListAddBefore(nr, &np->runs.tail);
    }
    for (SListNode* n = SListNext(FirstRun(p)); n;) {
      SListNode* following = SListNext(n);
      TextRun* run = RunOf(n);
      // With runs at 0, 4 and 9 and a split at 6, the run at 4 stays and was copied to 0 above;
      // the run at 9 moves over and starts at 3.
      if (run->start > index) {
        SListRemove(run);
        run->start -= index;
        SListAddBefore(run, &np->runs.tail);
      }
      n = following;
    }
    if (!break_flag) {
      np->break_after = p->break_after;
      p->break_after = 0;
      TextRecordsChanged();
    }
    // The following style applies only when the new paragraph is one empty line and the caller
    // passed 2 for redraw; text carried over by the split keeps its style.
    next_style = nl->length == 0 && np->lines.head == np->lines.tailpred && redraw == 2;
    // Caret down: the start of the new paragraph.
    PlaceCaret(s, np, nl, 0);
    if (nl->length == 0) TextLineBlock(nl, np, s);
    FitCaretLine(s, frame, s->caret_bottom + nl->height);
  }
  s->caret_x = 0;
  s->goal_x = 0;
  TextCaretRefresh(s);
  CollapseSelection(s);
  TextLayoutFromCaret(s, redraw ? 1 : 0);
  // The held format is put back before it is published, and before ApplyNextStyle, whose typing
  // format would otherwise be overwritten.
  s->style1 = held_style1;
  s->style2 = held_style2;
  s->typing_pending = held_pending;
  --s->layout_nesting;
  TextPublishStyle(s);
  if (next_style) ApplyNextStyle(s, p);
  return 0;
}

void TextSetJustification(TextStory* story, Object* frame, int32_t justification, int32_t redraw) {
  TextStory* s = story;
  DocWorld* world = s->document ? s->document->world : nullptr;
  if (redraw) TextHostCall(world, kHostOpBusy, 0, 5, 0);
  // Indexed by the justification: one bit for each state, in an order of its own, so centred (1)
  // gives 4 and right (2) gives 2.
  static constexpr int32_t kStates[] = {1, 4, 2, 8};
  int32_t state = kStates[justification & 3];
  EventSetState(world, kEvJust, &state);
  const uint8_t value = static_cast<uint8_t>(justification & 3);
  const bool selected = s->sel_start.para != s->sel_end.para || s->sel_start.line != s->sel_end.line ||
                        s->sel_start.offset != s->sel_end.offset;
  if (!selected) {
    s->caret.para->justification = value;
    if (redraw) TextLayoutFromCaret(s, 1);
  } else {
    Paragraph* end = s->sel_end.para;
    // A selection that ends before a paragraph's first character holds none of its text. Selecting
    // from A to the very start of C changes A and B but not C.
    const bool end_excluded =
        end != s->sel_start.para && s->sel_end.offset == 0 && s->sel_end.line == FirstLine(end);
    // Walks forward only, so the selection's start must come before its end; otherwise the loop
    // would run on to the story's last paragraph.
    for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
      if (p == end && end_excluded) break;
      p->justification = value;
      if (p == end) break;
    }
    // The changed paragraphs need not begin at the caret, so the frame chain is invalidated
    // instead of laying out from the caret.
    if (redraw) TextChainInvalidate(s, s->current_frame, 0);
  }
  if (redraw) TextHostCall(world, kHostOpBusy, 0, 4, 0);
  (void)frame;
}
