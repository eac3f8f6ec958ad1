// Character formatting, the style commands, the typing format, and the
// character and typing undo records.
#include "wordproc/text/char_format.h"

#include <algorithm>
#include <cstring>

#include "core/definitions.h"
#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

// Changes the character format of a selection or of the text typed next, and keeps the undo
// records for character, typing and paste steps. A command sets the wanted format in the story
// first; TextApplyCharFormat then splits the runs at the selection edges and copies that format
// into the runs between them, and the same format goes into the document's repeat memory. Undo
// follows a fixed order: a Begin function records the state before the change, a second call
// stores the place after it, and Apply works from that later place. Character and typing records
// wait in one pending slot of the world, while a paste record lives in a holder its caller
// supplies.
constexpr uint32_t kEvActiveDocument = KROFourCC("ActD");
constexpr int32_t kHostOpChange = 4;
constexpr int32_t kMsgRequest = 55;
constexpr intptr_t kRequestOwnerChanged = 3;
constexpr int32_t kErrOutOfMemoryCode = 2;
// Kinds of undo record, the first word of each.
constexpr uint32_t kRecordChar = 1;
constexpr uint32_t kRecordPara = 2;
constexpr uint32_t kRecordTyping = 3;
constexpr uint32_t kRecordPaste = 4;

// Text commands of this family.
constexpr int32_t kCmdPlain = 76;
constexpr int32_t kCmdBold = 77;
constexpr int32_t kCmdItalic = 78;
constexpr int32_t kCmdUnderline = 79;
constexpr int32_t kCmdSuperscript = 80;
constexpr int32_t kCmdSubscript = 81;
constexpr int32_t kCmdSmallCaps = 158;
constexpr uint32_t kEvSmallCaps = KROFourCC("SCap");

// A story without a document has no world; PendingSlot and RaiseActive rely on this null to do
// nothing.
DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }
void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOf(s), kHostOpBusy, 0, on, 0); }
void Changed(TextStory* s) { TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0); }
void RaiseActive(TextStory* s) {
  if (DocWorld* world = WorldOf(s)) EventsRaise(world, kEvActiveDocument, 0);
}

Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
TextRun* NextRun(const TextRun* r) { return RunOf(SListNext(r)); }
// Needs a paragraph that has at least one line, since the list's tail pointer is followed without
// a test for an empty list.
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }

uint32_t ParaLength(const Paragraph* p) {
  uint32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
    n += static_cast<uint32_t>(LineOf(l)->length);
  return n;
}

bool SelectionEmpty(const TextStory* s) {
  return s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
         s->sel_start.offset == s->sel_end.offset;
}

// The null tests come first because two unset ends would compare equal, and one unset end would
// pass for a selection. A range whose ends coincide counts as no selection.
bool HasSelection(const TextStory* s) { return s->sel_start.para && s->sel_end.para && !SelectionEmpty(s); }

// The slot belongs to the world, not to the story, so stories that share a world also share the
// one pending record. Null when the story has no document or the document no world.
void** PendingSlot(TextStory* s) {
  DocWorld* world = WorldOf(s);
  return world ? &world->pending_undo : nullptr;
}

// Font uses of run font numbers.
void TakeFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) ++font->use_count;
}
// Gives back one use through the host, which must match a use taken earlier by TakeFontUse or by
// font_create. A number without a font is passed over.
void ReleaseFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) s->document->host.font_release(font, &s->document->host);
}

// The typing font description.
GFontSpec TypingSpec(const TextStory* s) {
  GFontSpec spec{};
  static_assert(sizeof spec <= sizeof s->typing_spec, "the typing description holds a font description");
  // The story keeps the description as raw storage, so it is copied out rather than read through a
  // cast pointer; the assertion above keeps the copy inside that storage.
  std::memcpy(&spec, s->typing_spec, sizeof spec);
  return spec;
}

// A new run at index with the format of from (one more font use).
TextRun* SplitRun(TextStory* s, TextRun* from, uint32_t index) {
  // The caller picks an index inside the run's text. A run stores only its start, so the new run
  // takes over from index up to the next run while the old one ends there: splitting a run that
  // starts at 0 at index 5 leaves 0 to 4 in the old run.
  TextRun* made = TextRunNew();
  if (!made) return nullptr;
  // The structure copy below also overwrites the list links, so the new run's own node is set
  // aside and put back before the run is inserted.
  const SListNode node = made->node;
  *made = *from;
  made->node = node;
  made->start = index;
  TakeFontUse(s, made->font);
  // The copy refers to the same marker as its source, so the marker needs a reference for the
  // second run too.
  if (made->marker_kind != kMarkerNone) TextMarkerRefAdd(made, s->document);
  SListAddAfter(made, from);
  return made;
}

// The run's font with the changed description fields of mask, or the run's
// own when no font can be made.
void ChangeRunFontSpec(TextStory* s, TextRun* run, uint32_t mask) {
  GFont* old = StoryFontOf(s, run->font);
  DocRecord* doc = s->document;
  if (!old || !doc->host.font_create) return;
  GFontMetrics metrics{};
  // The change starts from the run's own description, so a selection with mixed fonts keeps its
  // differences: changing the size leaves each run its own face.
  GFontGetMetrics(old, &metrics);
  GFontSpec spec = metrics.spec;
  const GFontSpec typing = TypingSpec(s);
  if (mask & kCharSize) spec.size = typing.size;
  // The size can be negative, so the steps work on its absolute value: from -12, one step up gives
  // 12 plus kCharSizeStep. Stepping down stops at kCharSizeMin.
  if (mask & kCharSizeUp) spec.size = std::abs(spec.size) + kCharSizeStep;
  if (mask & kCharSizeDown) spec.size = std::max(kCharSizeMin, std::abs(spec.size) - kCharSizeStep);
  if (mask & kCharFace) {
    std::memcpy(spec.face, typing.face, sizeof spec.face);
    // Ends the face name inside its array even when the copied name fills it.
    spec.face[sizeof spec.face - 1] = 0;
  }
  if (mask & (kCharFace | kCharScale | kCharSpacing)) {
    spec.weight = typing.weight;
    spec.reserved = typing.reserved;
    spec.flag = typing.flag;
  }
  if (mask & kCharScale) spec.scale = typing.scale;
  if (mask & kCharSpacing) spec.spacing = typing.spacing;
  GFont* made = doc->host.font_create(&spec, 0, &doc->host);
  if (!made) return;  // that run keeps its font
  // Runs store their font as one byte, and 0 stands for no font, so a font with number 0 cannot be
  // used here.
  const uint8_t number = static_cast<uint8_t>(GFontGetID(made));
  if (number == run->font || number == 0) {
    // font_create hands over a use of the font. The run already holds its own use of this font, or
    // cannot take the font, so the extra one goes back.
    doc->host.font_release(made, &doc->host);
    return;
  }
  // The use that came with the new font becomes the run's, which is why only the old font is
  // released and no further use is taken.
  ReleaseFontUse(s, run->font);
  run->font = number;
}

// Style bits arrive in value, but the other attributes are read from the story, so callers must
// update the story before they apply a mask.
void ChangeRun(TextStory* s, TextRun* run, uint32_t mask, uint32_t value) {
  const uint8_t v = static_cast<uint8_t>(value);
  // A value of 0 clears the whole byte, for setting and clearing alike. Otherwise only the given
  // bits move: with style1 at 1, setting 2 gives 3, and clearing 1 from that leaves 2.
  if (mask & kCharSetStyle) run->style1 = v ? static_cast<uint8_t>(run->style1 | v) : 0;
  if (mask & kCharClearStyle) run->style1 = v ? static_cast<uint8_t>(run->style1 & ~v) : 0;
  if (mask & kCharAssignStyle) run->style1 = v;
  auto take_bits = [&](uint8_t bits) {
    // Replaces just the named bits with the story's, so changing small caps leaves a run's
    // superscript and strike bits as they were.
    run->style2 = static_cast<uint8_t>((run->style2 & ~bits) | (s->style2 & bits));
  };
  if (mask & kCharRaise) take_bits(kStyle2Superscript | kStyle2Subscript);
  if (mask & kCharSmallCaps) take_bits(kStyle2SmallCaps);
  if (mask & kCharStrike) take_bits(kStyle2Strike);
  if (mask & kCharFormat1) run->format1 = s->format1;
  if (mask & kCharFormat2) run->format2 = s->format2;
  if ((mask & kCharFont) && s->font) {
    const uint8_t number = static_cast<uint8_t>(GFontGetID(s->font));
    if (number && number != run->font) {
      ReleaseFontUse(s, run->font);
      run->font = number;
      // Here the font comes from the story and not from font_create, so the run has to take a use
      // of its own.
      TakeFontUse(s, number);
    }
  }
  if (mask & (kCharSize | kCharSizeUp | kCharSizeDown | kCharFace | kCharScale | kCharSpacing))
    ChangeRunFontSpec(s, run, mask);
  if (mask & kCharTextColour) run->text_colour = s->text_colour;
  if (mask & kCharBackColour) run->back_colour = s->back_colour;
}

// Stores the story's current format together with the mask that says which parts of it count. The
// order of the style array is shared with TextSetTypingFormat, which reads the same places back,
// so the two must change together.
void RecordRepeat(TextStory* s, uint32_t mask) {
  DocRecord* doc = s->document;
  RepeatMemory& repeat = doc->repeat;
  repeat.kind = kRepeatChar;
  repeat.font = TypingSpec(s);
  // An empty face name means that the typing description was not filled in, so the current font's
  // description is kept instead.
  if (!repeat.font.face[0] && s->font) repeat.font = s->font->spec;
  repeat.char_mask = mask;
  repeat.style[0] = s->style1;
  repeat.style[1] = s->style2;
  repeat.style[2] = s->format1;
  repeat.style[3] = s->format2;
  repeat.style[4] = s->text_colour;
  repeat.style[5] = s->back_colour;
  if (const auto& hook = TextGetServices().repeat_update_state) hook(doc);
}

// The high style byte's bits under keep, set to bits, applied with mask.
void SetHighBits(TextStory* s, Object* frame, uint8_t keep_mask, uint8_t bits, uint32_t mask) {
  Changed(s);
  // The bits in keep_mask are the ones replaced; the others stay. The story must hold the new bits
  // before TextApplyCharFormat runs, because ChangeRun copies them from there.
  s->style2 = static_cast<uint8_t>((s->style2 & ~keep_mask) | bits);
  if (HasSelection(s)) TextApplyCharFormat(s, frame, mask, 0);
  RecordRepeat(s, mask);
  TextPublishStyle(s);
}

// --- Undo records ---------------------------------------------------------------

struct CharParaCopy {
  // The node has to stay the first member, since list nodes are cast straight to this type.
  SListNode node;
  SList runs;  // ScrapRun
};

// Holds the two style bytes and, for a selection, one copy of the run list for each selected
// paragraph. The positions are first taken before the change and then overwritten by
// CharUndoSetRange.
struct CharUndoRecord {
  uint32_t kind;
  uint8_t style1;
  uint8_t style2;
  NumberedPosition caret;
  NumberedPosition sel_start;
  NumberedPosition sel_end;
  SList paras;  // CharParaCopy
};

// A place as paragraph number and character index in that paragraph, which
// line breaks do not move.
struct ParaPlace {
  int32_t para;
  uint32_t index;
};

// Start and end enclose the pasted text. They are paragraph places rather than line numbers
// because pasting can move the line breaks before the undo comes.
struct PasteUndoRecord {
  uint32_t kind;
  ParaPlace start;
  ParaPlace end;
  int32_t replaced;  // the scrap holds the selection the paste replaced
  TextScrap scrap;
};

// The after positions tell the undo where the typed text ends, and the before positions where to
// return once a deletion has been taken back as well.
struct TypingUndoRecord {
  uint32_t kind;
  NumberedPosition caret_after;
  NumberedPosition start_after;
  NumberedPosition end_after;
  NumberedPosition caret_before;
  NumberedPosition start_before;
  NumberedPosition end_before;
  int32_t deletion;
  // The extra byte holds the terminating zero, which TypingUndoBegin and TypingUndoApply need to
  // find the text's length.
  char text[kTypingTextMax + 1];
  int32_t spare;
};

void StorePositions(TextStory* s, NumberedPosition* caret, NumberedPosition* start, NumberedPosition* end) {
  *caret = TextNumberPosition(TextPosition{s->caret.para, s->caret.line, s->caret.offset}, s);
  // Without a selection both ends become zero, which RestorePositions recognises by their being
  // equal.
  if (HasSelection(s)) {
    *start = TextNumberPosition(s->sel_start, s);
    *end = TextNumberPosition(s->sel_end, s);
  } else {
    *start = *end = NumberedPosition{};
  }
}

// Puts the caret and selection back; an all-zero selection is an empty one at
// the caret.
void RestorePositions(TextStory* s, const NumberedPosition& caret, const NumberedPosition& start,
                      const NumberedPosition& end) {
  // The caret is placed first because an empty selection takes its position from it. The numbers
  // are read against the present layout, so the text must be as it was when they were stored.
  TextPositionFromIndex(caret.para, caret.line, caret.offset, s);
  TextCaretRefresh(s);
  const TextPosition at{s->caret.para, s->caret.line, s->caret.offset};
  const bool empty = start.para == end.para && start.line == end.line && start.offset == end.offset;
  if (empty) {
    s->sel_start = s->sel_end = s->sel_anchor = at;
    return;
  }
  s->sel_start = s->sel_anchor = TextPositionOfNumber(start, s);
  s->sel_end = TextPositionOfNumber(end, s);
}

// Also copes with a half-built record: CharUndoBegin links each paragraph copy before filling it,
// so the runs copied so far are found here.
void FreeCharRecord(CharUndoRecord* r) {
  while (auto* copy = static_cast<CharParaCopy*>(SListRemHead(&r->paras))) {
    while (void* run = SListRemHead(&copy->runs)) MemRelease(run);
    MemRelease(copy);
  }
  MemRelease(r);
}

// Takes a stale record out of the pending slot before a new one goes in.
void ClearPending(TextStory* s) {
  if (void** slot = PendingSlot(s)) TextUndoRecordFree(slot);
}

void AfterUndo(TextStory* s, Object* frame) {
  // Layout comes first, because showing the caret and redrawing depend on where the lines now
  // break; the caret's format is then taken from the restored text and published.
  TextRelayoutAll(s, 0);
  TextCaretReveal(s);
  TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0);
  TextChainInvalidate(s, frame, 0);
  TextSyncCaretFormat(s, frame);
  TextPublishStyle(s);
  RaiseActive(s);
}

}  // namespace

// --- Positions ------------------------------------------------------------------

uint32_t TextPositionIndex(const TextPosition& at) {
  // Adds the lengths of the lines before the position's own line. With lines of 10 and 8
  // characters, offset 3 in the second gives 13.
  uint32_t n = 0;
  for (SListNode* l = SListFirst(&at.para->lines); l && LineOf(l) != at.line; l = SListNext(l))
    n += static_cast<uint32_t>(LineOf(l)->length);
  return n + at.offset;
}

TextPosition TextPositionAtIndex(Paragraph* paragraph, uint32_t index) {
  // Inverse of TextPositionIndex, except at a line break, where the end of one line and the start
  // of the next share an index and the later line wins. With lines of 10 and 8, index 10 is offset
  // 0 of the second line and 18 is its end.
  for (SListNode* n = SListFirst(&paragraph->lines); n; n = SListNext(n)) {
    TextLine* l = LineOf(n);
    const uint32_t length = static_cast<uint32_t>(l->length);
    if (index < length || (index == length && !SListNext(n)))
      return {paragraph, l, static_cast<uint16_t>(index)};
    index -= length;
  }
  // An index beyond the text ends up at the end of the last line.
  TextLine* last = LastLine(paragraph);
  return {paragraph, last, static_cast<uint16_t>(last->length)};
}

NumberedPosition TextNumberPosition(const TextPosition& at, TextStory* story) {
  NumberedPosition out{};
  // An unset position becomes all zeros.
  if (!at.para || !at.line) return out;
  ParaLineToIndex(&out.para, &out.line, at.para, at.line, story);
  out.offset = at.offset;
  return out;
}

TextPosition TextPositionOfNumber(const NumberedPosition& at, TextStory* story) {
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  IndexToParaLine(at.para, at.line, &p, &l, story);
  if (!p || !l) return TextPosition{};
  // The line may have become shorter since the number was taken, so the offset is held to its
  // present length.
  return TextPosition{p, l, static_cast<uint16_t>(std::min<int32_t>(at.offset, l->length))};
}

// --- Applying a character format --------------------------------------------------

void TextApplyCharFormat(TextStory* story, Object* /*frame*/, uint32_t mask, uint32_t value) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return;
  // A quiet call also works without a selection, at the caret if no selection start is set, and
  // leaves out the redraw.
  const bool quiet = (mask & (kCharQuiet | kCharQuiet2)) != 0;
  if (!HasSelection(s) && !quiet) return;
  TextPosition from =
      s->sel_start.para ? s->sel_start : TextPosition{s->caret.para, s->caret.line, s->caret.offset};
  TextPosition to = s->sel_end.para ? s->sel_end : from;
  if (!from.para || !from.line || !to.line) return;
  Busy(s, 1);
  // Both ends are turned into paragraph indexes, the measure that run starts use.
  const uint32_t start_index = TextPositionIndex(from);
  const uint32_t end_index = TextPositionIndex(to);
  Paragraph* const first = from.para;
  Paragraph* const last = to.para;
  bool failed = false;

  // A boundary at the selection end keeps the text behind it as it was.
  if (end_index < ParaLength(last)) {
    // With one run from 0 and characters 3 to 6 selected, the end index is 7: this split gives
    // runs at 0 and 7, and the one below adds a run at 3. Only the run at 3 is then changed. An
    // edge that already falls on a run start needs no split.
    TextRun* covering = ParaFindRun(last, end_index);
    if (covering->start < end_index && !SplitRun(s, covering, end_index)) failed = true;
  }
  // The run covering the selection start splits there.
  if (!failed && start_index < ParaLength(first)) {
    TextRun* covering = ParaFindRun(first, start_index);
    if (covering->start < start_index && !SplitRun(s, covering, start_index)) failed = true;
  }

  const bool empty_at_start = first == last && start_index == end_index && start_index == 0;
  for (Paragraph* p = first; p && !failed; p = NextPara(p)) {
    const uint32_t lo = p == first ? start_index : 0;
    const bool is_last = p == last;
    // An empty paragraph still has a run at 0 that holds its format, but the test against an end
    // index of 0 would leave it out. This lets it in when the last paragraph is empty or when a
    // quiet call stands at index 0.
    const bool include_end = is_last && end_index == 0 && (empty_at_start || ParaLength(last) == 0);
    for (TextRun* r = FirstRun(p); r;) {
      // Fetched beforehand, because r may be deleted below.
      TextRun* next = NextRun(r);
      const bool inside =
          r->start >= lo && (!is_last || r->start < end_index || (include_end && r->start == 0));
      if (inside) {
        ChangeRun(s, r, mask, value);
        // The first run's predecessor is the list head and not a run, so it must not be compared.
        TextRun* prev = r == FirstRun(p) ? nullptr : RunOf(r->node.pred);
        // The earlier run simply extends over the deleted one's text, so equal neighbours become
        // one run.
        if (prev && RunFormatEqual(prev, r)) RunDelete(r, s);
      } else if (is_last && r->start >= end_index) {
        break;
      }
      r = next;
    }
    if (is_last) break;
  }
  // The loop stops before the run behind the selection, which may now have the same format as the
  // last changed run; this joins them. After a failed split it also joins pieces of the last
  // paragraph that are still alike.
  ParaMergeRuns(last, s);
  Busy(s, 0);
  if (failed) {
    TextSignalError(s);
    return;
  }
  // The selected paragraphs, laid out again and redrawn.
  if (!quiet) TextRedrawChanged(s, 1);
  RaiseActive(s);
}

// --- Style commands -------------------------------------------------------------------

void TextSetStyleBits(TextStory* story, Object* frame, uint8_t bits, int32_t on) {
  TextStory* s = story;
  if (!s->document) return;
  Changed(s);
  // Runs receive only the change, so each keeps its other styles: turning on italic adds bit 2 to
  // a bold run and to a plain one alike. Zero bits use the assign mask and clear style1
  // completely.
  uint32_t mask = kCharAssignStyle;
  if (bits == 0) {
    s->style1 = 0;
  } else if (on) {
    s->style1 = static_cast<uint8_t>(s->style1 | bits);
    mask = kCharSetStyle;
  } else {
    s->style1 = static_cast<uint8_t>(s->style1 & ~bits);
    mask = kCharClearStyle;
  }
  if (HasSelection(s)) TextApplyCharFormat(s, frame, mask, bits);
  // Repeating assigns the whole style byte, whichever single bit was changed here, because the
  // repeat memory stores the resulting style1.
  RecordRepeat(s, kCharAssignStyle);
  TextPublishStyle(s);
}

void TextSetPlain(TextStory* story, Object* frame, int32_t /*on*/) { TextSetStyleBits(story, frame, 0, 0); }

void TextSetSuperscript(TextStory* story, Object* frame, int32_t on) {
  // Both position bits are cleared before one is set, so superscript and subscript exclude each
  // other; turning either off clears both.
  SetHighBits(story, frame, kStyle2Superscript | kStyle2Subscript, on ? kStyle2Superscript : 0, kCharRaise);
}

void TextSetSubscript(TextStory* story, Object* frame, int32_t on) {
  SetHighBits(story, frame, kStyle2Superscript | kStyle2Subscript, on ? kStyle2Subscript : 0, kCharRaise);
}

void TextSetSmallCaps(TextStory* story, Object* frame, int32_t on) {
  SetHighBits(story, frame, kStyle2SmallCaps, on ? kStyle2SmallCaps : 0, kCharSmallCaps);
}

// --- The typing format -----------------------------------------------------------------

void TextSetTypingFormat(TextStory* story, Object* frame, uint32_t mask) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc) return;
  const RepeatMemory& repeat = doc->repeat;
  constexpr uint32_t kFontBits =
      kCharFont | kCharFace | kCharSize | kCharSizeUp | kCharSizeDown | kCharScale | kCharSpacing;
  if (mask & kFontBits) {
    std::memcpy(s->typing_spec, &repeat.font, sizeof repeat.font);
    // Marks the description as not yet turned into a font. Without a selection the mark stays set
    // when this function applies no format.
    s->typing_pending = 1;
  }
  auto take_high = [&](uint8_t bits) {
    s->style2 = static_cast<uint8_t>((s->style2 & ~bits) | (repeat.style[1] & bits));
  };
  if (mask & kCharAssignStyle) s->style1 = repeat.style[0];
  if (mask & kCharRaise) take_high(kStyle2Superscript | kStyle2Subscript);
  if (mask & kCharSmallCaps) take_high(kStyle2SmallCaps);
  if (mask & kCharStrike) take_high(kStyle2Strike);
  if (mask & kCharTextColour) s->text_colour = repeat.style[4];
  if (mask & kCharBackColour) s->back_colour = repeat.style[5];
  if (mask & kCharFormat1) s->format1 = repeat.style[2];
  if (mask & kCharFormat2) s->format2 = repeat.style[3];
  if (HasSelection(s)) {
    if (mask & kCharFont) {
      // The current font from the description; a font that cannot be made
      // leaves the current one.
      TextTypingFont(s, frame);
      s->typing_pending = 0;
    } else if (mask & kFontBits) {
      s->typing_pending = 0;
    }
    TextApplyCharFormat(s, frame, mask, s->style1);
  }
  if (s->owner) s->owner->def->msgfunc(s->owner, kMsgRequest, frame, kRequestOwnerChanged);
  TextUpdateCaretFont(s, frame);
  TextPublishStyle(s);
}

// --- Character undo ----------------------------------------------------------------------

void CharUndoBegin(TextStory* story, Object* /*frame*/) {
  TextStory* s = story;
  void** slot = PendingSlot(s);
  if (!slot || !s->para_list) return;
  // Frees whatever the slot still holds; if memory then runs out, the slot stays empty and the
  // step has no record.
  ClearPending(s);
  auto* r = static_cast<CharUndoRecord*>(MemCalloc(1, sizeof(CharUndoRecord)));
  if (!r) return;
  r->kind = kRecordChar;
  SListNew(&r->paras);
  r->style1 = s->style1;
  r->style2 = s->style2;
  StorePositions(s, &r->caret, &r->sel_start, &r->sel_end);
  if (HasSelection(s)) {
    // Whole paragraphs are copied, even where the selection covers only part of the first or last
    // one, so that undo can replace their run lists outright.
    for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
      auto* copy = static_cast<CharParaCopy*>(MemCalloc(1, sizeof(CharParaCopy)));
      if (!copy) {
        FreeCharRecord(r);
        return;
      }
      SListNew(&copy->runs);
      // Linked before its runs are added, so that FreeCharRecord reaches it if one of them cannot
      // be copied.
      SListAddBefore(copy, &r->paras.tail);
      for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n)) {
        // The copy carries a description of the font, from which CharUndoApply makes the font
        // again, so the record does not depend on the run's old font number.
        ScrapRun* run = ScrapRunFromRun(RunOf(n), s);
        if (!run) {
          FreeCharRecord(r);
          return;
        }
        SListAddBefore(run, &copy->runs.tail);
      }
      if (p == s->sel_end.para) break;
    }
  }
  *slot = r;
}

void CharUndoSetRange(TextStory* story, Object* /*frame*/) {
  void** slot = PendingSlot(story);
  auto* r = slot ? static_cast<CharUndoRecord*>(*slot) : nullptr;
  if (!r || r->kind != kRecordChar) return;
  // Taken again after the change because new formats can move line breaks; CharUndoApply reads
  // these numbers in the changed layout.
  StorePositions(story, &r->caret, &r->sel_start, &r->sel_end);
}

void CharUndoApply(TextStory* story, Object* frame, void** holder) {
  TextStory* s = story;
  auto* r = holder ? static_cast<CharUndoRecord*>(*holder) : nullptr;
  if (!r || r->kind != kRecordChar || !s->para_list) return;
  DocRecord* doc = s->document;
  // The selection must be back first, since it decides which paragraphs receive the saved runs.
  RestorePositions(s, r->caret, r->sel_start, r->sel_end);
  s->style1 = r->style1;
  s->style2 = r->style2;
  if (HasSelection(s)) {
    Paragraph* p = s->sel_start.para;
    // Copies and paragraphs advance together: the first copy belongs to the paragraph at the
    // selection start, the second to the one after it.
    for (SListNode* c = SListFirst(&r->paras); c && p; c = SListNext(c), p = NextPara(p)) {
      auto* copy = reinterpret_cast<CharParaCopy*>(c);
      // Without saved runs there is nothing to put in place, so the paragraph keeps the runs it
      // has.
      if (SListIsEmpty(&copy->runs)) continue;
      while (TextRun* run = RunOf(SListFirst(&p->runs))) RunDelete(run, s);
      for (SListNode* n = SListFirst(&copy->runs); n; n = SListNext(n)) {
        auto* saved = reinterpret_cast<ScrapRun*>(n);
        TextRun* run = TextRunNew();
        if (!run) break;
        const SListNode node = run->node;
        *run = saved->run;
        run->node = node;
        if (run->marker_kind != kMarkerNone) TextMarkerRefAdd(run, doc);
        GFont* font =
            doc->host.font_create ? doc->host.font_create(&saved->font.spec, 0, &doc->host) : nullptr;
        // The created font's use passes to the run. In the other branch the run falls back to the
        // story's font and has to take a use itself.
        if (font && GFontGetID(font)) {
          run->font = static_cast<uint8_t>(GFontGetID(font));
        } else {
          if (font) doc->host.font_release(font, &doc->host);
          run->font = s->font_id;
          TakeFontUse(s, run->font);
        }
        SListAddBefore(run, &p->runs.tail);
      }
      if (SListIsEmpty(&p->runs)) {
        // Not one run could be made: the paragraph keeps the typing format.
        TextRun* run = TextRunNew();
        if (run) {
          run->font = s->font_id;
          run->style1 = s->style1;
          run->style2 = s->style2;
          TakeFontUse(s, run->font);
          SListAddBefore(run, &p->runs.tail);
        }
      }
      // The paragraph's text must be covered from its first character, so the first run has to
      // start at 0.
      FirstRun(p)->start = 0;
      if (p == s->sel_end.para) break;
    }
  }
  AfterUndo(s, frame);
}

void CharUndoFree(void** holder) {
  if (!holder || !*holder) return;
  auto* r = static_cast<CharUndoRecord*>(*holder);
  if (r->kind == kRecordChar) FreeCharRecord(r);
  *holder = nullptr;
}

// --- Typing undo -------------------------------------------------------------------------

void TypingUndoBegin(const char* text, int32_t length, TextStory* story, Object* /*frame*/, int32_t mode) {
  TextStory* s = story;
  void** slot = PendingSlot(s);
  if (!slot) return;
  // A missing text counts as length 0, and longer text is cut to what the record can hold.
  length = text ? std::clamp(length, 0, kTypingTextMax) : 0;
  if (mode == kTypingJoined) {
    auto* r = static_cast<TypingUndoRecord*>(*slot);
    if (!r || r->kind != kRecordTyping) return;
    // The joined text follows what the step already holds.
    const size_t held = std::strlen(r->text);
    // Only the room left is filled: with 3 places free and 5 new characters, 3 are added, and the
    // terminating zero still fits.
    const size_t n = std::min<size_t>(static_cast<size_t>(length), kTypingTextMax - held);
    std::memcpy(r->text + held, text, n);
    r->text[held + n] = 0;
    return;
  }
  ClearPending(s);
  auto* r = static_cast<TypingUndoRecord*>(MemCalloc(1, sizeof(TypingUndoRecord)));
  if (!r) return;
  r->kind = kRecordTyping;
  if (length) std::memcpy(r->text, text, static_cast<size_t>(length));
  r->text[length] = 0;
  StorePositions(s, &r->caret_before, &r->start_before, &r->end_before);
  r->spare = 0;
  *slot = r;
}

// Called once the text is in place; the caller's deletion value decides whether undo takes a
// second step.
void TypingUndoSetRange(TextStory* story, int32_t deletion) {
  void** slot = PendingSlot(story);
  auto* r = slot ? static_cast<TypingUndoRecord*>(*slot) : nullptr;
  if (!r || r->kind != kRecordTyping) return;
  StorePositions(story, &r->caret_after, &r->start_after, &r->end_after);
  r->deletion = deletion;
}

void TypingUndoApply(TextStory* story, Object* frame, void** holder) {
  TextStory* s = story;
  auto* r = holder ? static_cast<TypingUndoRecord*>(*holder) : nullptr;
  if (!r || r->kind != kRecordTyping || !s->para_list) return;
  // Starts where the typing ended, because the text is removed backwards from there, one backspace
  // for each recorded character. The loop ends early when a backspace reports failure.
  RestorePositions(s, r->caret_after, r->start_after, r->end_after);
  TextCollapseSelection(s);
  const size_t typed = std::strlen(r->text);
  for (size_t i = 0; i < typed; ++i)
    if (TextBackspace(s) != 0) break;
  if (r->deletion) {
    s->document->typed_count = 0;
    // The before positions were taken before the typing step, so they are restored only after this
    // further undo has run.
    TextUndo(s, 1);
    RestorePositions(s, r->caret_before, r->start_before, r->end_before);
  }
  AfterUndo(s, frame);
}

void TypingUndoFree(void** holder) {
  if (!holder || !*holder) return;
  auto* r = static_cast<TypingUndoRecord*>(*holder);
  if (r->kind == kRecordTyping) MemRelease(r);
  *holder = nullptr;
}

// --- Paste undo -------------------------------------------------------------------

namespace {

ParaPlace PlaceOf(const TextPosition& at, TextStory* s) {
  // An unset position gives index 0, since TextPositionIndex needs both a paragraph and a line.
  NumberedPosition n = TextNumberPosition(at, s);
  return ParaPlace{n.para, at.para && at.line ? TextPositionIndex(at) : 0};
}

TextPosition PositionOfPlace(const ParaPlace& place, TextStory* s) {
  TextPosition first = TextPositionOfNumber(NumberedPosition{place.para, 0, 0}, s);
  if (!first.para) return first;
  return TextPositionAtIndex(first.para, place.index);
}

}  // namespace

void PasteUndoBegin(TextStory* story, Object* frame, void** holder) {
  TextStory* s = story;
  if (!holder) return;
  PasteUndoFree(holder);
  auto* r = static_cast<PasteUndoRecord*>(MemCalloc(1, sizeof(PasteUndoRecord)));
  if (!r) return;
  r->kind = kRecordPaste;
  SListNew(&r->scrap.paras);
  if (HasSelection(s)) {
    r->start = PlaceOf(s->sel_start, s);
    // Undo puts the old selection back only if this copy succeeded, which is reported by 0.
    r->replaced = TextCopyToScrap(&r->scrap, s, frame, 0) == 0 ? 1 : 0;
  } else {
    r->start = PlaceOf(TextPosition{s->caret.para, s->caret.line, s->caret.offset}, s);
  }
  // Start and end coincide until PasteUndoSetEnd is called, and PasteUndoApply then finds nothing
  // to delete.
  r->end = r->start;
  *holder = r;
}

void PasteUndoSetEnd(TextStory* story, void** holder) {
  auto* r = holder ? static_cast<PasteUndoRecord*>(*holder) : nullptr;
  if (!r || r->kind != kRecordPaste) return;
  r->end = PlaceOf(TextPosition{story->caret.para, story->caret.line, story->caret.offset}, story);
}

void PasteUndoApply(TextStory* story, Object* frame, void** holder) {
  TextStory* s = story;
  auto* r = holder ? static_cast<PasteUndoRecord*>(*holder) : nullptr;
  if (!r || r->kind != kRecordPaste || !s->para_list) return;
  const TextPosition from = PositionOfPlace(r->start, s);
  const TextPosition to = PositionOfPlace(r->end, s);
  if (!from.para || !to.para) return;
  DocWorld* world = WorldOf(s);
  // The steps stay while the paste is taken back.
  const int32_t replay = world ? world->undo_replay : 0;
  // Set for the deletion, the flush and the paste below, and put back afterwards. The early
  // returns lie above this line, so the old value is not lost.
  if (world) world->undo_replay = -1;
  TextSelectionClear(s);
  // Selects the pasted text with the caret at its start, which is where the replaced selection
  // goes back in.
  RestorePositions(s, TextNumberPosition(from, s), TextNumberPosition(from, s), TextNumberPosition(to, s));
  TextEraseStepHold(1);
  // Skipped when the paste left no text between its two places, as there would be no selection to
  // delete.
  if (!(from.para == to.para && from.line == to.line && from.offset == to.offset)) TextDeleteSelection(0, s);
  TextEraseStepHold(0);
  TextUndoFlush(s);
  if (r->replaced) TextPasteScrap(&r->scrap, s, frame, 0);
  if (world) world->undo_replay = replay;
  AfterUndo(s, frame);
}

void PasteUndoFree(void** holder) {
  if (!holder || !*holder) return;
  auto* r = static_cast<PasteUndoRecord*>(*holder);
  if (r->kind != kRecordPaste) return;
  TextScrapFree(&r->scrap, nullptr);
  MemRelease(r);
  *holder = nullptr;
}

// Chooses the matching free function by the record's first word, so each record type must keep its
// kind as the first member.
void TextUndoRecordFree(void** holder) {
  if (!holder || !*holder) return;
  switch (*static_cast<uint32_t*>(*holder)) {
    case kRecordChar:
      CharUndoFree(holder);
      break;
    case kRecordPara:
      ParaUndoFree(holder);
      break;
    case kRecordTyping:
      TypingUndoFree(holder);
      break;
    case kRecordPaste:
      PasteUndoFree(holder);
      break;
    default:
      *holder = nullptr;
      break;
  }
}

// --- Queries ----------------------------------------------------------------------------------

bool ParaIsEmpty(const Paragraph* paragraph) {
  SListNode* first = SListFirst(&paragraph->lines);
  // Exactly one line of length 0; a paragraph with no lines at all does not count as empty.
  return first && !SListNext(first) && LineOf(first)->length == 0;
}

bool StoryIsEmpty(const TextStory* story) {
  if (!story->para_list) return true;
  SListNode* first = SListFirst(&story->paras);
  // Two empty paragraphs already make a story that is not empty, because the break between them is
  // content.
  return first && !SListNext(first) && ParaIsEmpty(ParaOf(first));
}

// --- Commands ---------------------------------------------------------------------------------

namespace {

// A character step: the record before the body, the range after it.
template <typename Body>
void CharStep(TextStory* s, Object* frame, Body body) {
  // Must precede the body to catch the old formats, just as the range must follow it to match the
  // new line breaks.
  CharUndoBegin(s, frame);
  TextHideSelection(nullptr, s, frame);
  body();
  CharUndoSetRange(s, frame);
}

}  // namespace

// Returns 0 for a command it handles and -1 for another command or a story that has no document or
// paragraphs.
int32_t TextFormatCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return -1;
  const auto on = static_cast<int32_t>(argument);
  switch (command) {
    case kCmdPlain:
      // Comes before CharStep, whose CharUndoBegin frees a record still waiting in the pending
      // slot.
      TextUndoFlush(s);
      CharStep(s, frame, [&] { TextSetPlain(s, frame, on); });
      return 0;
    case kCmdBold:
    case kCmdItalic:
    case kCmdUnderline: {
      TextUndoFlush(s);
      // The bits of style1: bold is 1, italic 2 and underline 4, so bold with underline is 5.
      const uint8_t bit = command == kCmdBold ? 1 : command == kCmdItalic ? 2 : 4;
      CharStep(s, frame, [&] { TextSetStyleBits(s, frame, bit, on); });
      return 0;
    }
    case kCmdSuperscript:
      TextUndoFlush(s);
      CharStep(s, frame, [&] { TextSetSuperscript(s, frame, on); });
      return 0;
    case kCmdSubscript:
      TextUndoFlush(s);
      CharStep(s, frame, [&] { TextSetSubscript(s, frame, on); });
      return 0;
    case kCmdSmallCaps: {
      TextUndoFlush(s);
      int32_t state = 0;
      EventGetState(WorldOf(s), kEvSmallCaps, &state);
      // Small caps toggles from the published state and ignores the argument: state 0 turns it on,
      // and any other value turns it off.
      CharStep(s, frame, [&] { TextSetSmallCaps(s, frame, state == 0); });
      // Read back from the story so that the published state shows what was set; the next call
      // toggles from it.
      state = (s->style2 & kStyle2SmallCaps) ? 1 : 0;
      EventSetState(WorldOf(s), kEvSmallCaps, &state);
      return 0;
    }
    default:
      return -1;
  }
}
