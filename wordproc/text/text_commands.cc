/*
 * Carries out the commands of a text frame: typing, inserted text, fonts, indents, bullets, breaks
 * and fields. TextFrameCommand receives a command number, drops the pending text undo where
 * needed, and calls a handler here or passes the number to TextEditCommand and then
 * TextFormatCommand. Several handlers put their edits between a begin call and a set-range call
 * that record one undo step. Typing comes in through TextTypingCommand, which runs a follow-up
 * command once the typing step is complete. The handlers share the story's caret, selection and
 * typing format, and the document's undo state, typed count and repeat memory.
 */
#include "wordproc/text/text_commands.h"

#include <algorithm>
#include <cstring>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kHostOpChange = 4;
constexpr int32_t kViewOpUpdateWindow = 10;
constexpr uint32_t kEvActiveDocument = KROFourCC("ActD");
constexpr uint32_t kEvFastFormat = KROFourCC("FFor");
constexpr int32_t kCursorNormal = 0;
constexpr int32_t kCursorPainter = 12;
constexpr char kAutoCorrection[] = "AutoCorrection";
constexpr char kFastFormat[] = "FastFormat";

// The word check's buffer: 255 characters and the NUL.
constexpr int32_t kWordMax = 256;
constexpr uint8_t kNoBreakSpace = 160;

// The document whose typing replaced a word and owes "AutoCorrection".
DocWorld* g_correction_pending = nullptr;

DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }
void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOf(s), kHostOpBusy, 0, on, 0); }
void Changed(TextStory* s) { TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
TextLine* PrevLineOf(const TextLine* l) {
  // The list's head node has no predecessor of its own, so a predecessor without one is the head
  // and the line is the first.
  SListNode* pred = l->node.pred;
  return pred && pred->pred ? LineOf(pred) : nullptr;
}

bool SelectionEmpty(const TextStory* s) {
  return s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
         s->sel_start.offset == s->sel_end.offset;
}
// SelectionEmpty alone would accept ends that differ while the start has no paragraph; code that
// deletes or walks the selection needs a real start.
bool HasSelection(const TextStory* s) { return s->sel_start.para && !SelectionEmpty(s); }
TextPosition CaretAt(const TextStory* s) {
  return TextPosition{s->caret.para, s->caret.line, s->caret.offset};
}

// Space, no-break space, tab and the two marker characters end a word.
bool WordSeparator(uint8_t c) { return c == ' ' || c == kNoBreakSpace || c == kCharTab || c == 5 || c == 6; }
// What the word check cuts from a word's end.
bool TrailingPunctuation(uint8_t c) {
  return WordSeparator(c) || c == ',' || c == '.' || c == '!' || c == '?' || c == ':' || c == ';';
}

// The commands that drop the pending text-undo scrap before they run.
bool FlushesUndo(int32_t command) {
  // Commands not listed keep the scrap. Among them are the typing commands 170 and 171, which
  // manage their own step in TypeText, while inserted text, 147, is listed.
  switch (command) {
    case 30:
    case 45:
    case 46:
    case 47:
    case 50:
    case 51:
    case 52:
    case 55:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 122:
    case 129:
    case 130:
    case 131:
    case 132:
    case 133:
    case 143:
    case 144:
    case 145:
    case 146:
    case 147:
    case 148:
    case 149:
    case 155:
    case 156:
    case 157:
    case 158:
    case 160:
    case 161:
    case 162:
    case 163:
    case 164:
    case 165:
      return true;
    default:
      return false;
  }
}

void SetCursor(TextStory* s, int32_t cursor) {
  if (const auto& hook = TextGetServices().set_cursor) hook(WorldOf(s), cursor);
}

// The selection's or the caret's paragraphs, first to last.
template <typename Body>
void ForEachPara(TextStory* s, Body body) {
  // With no selection the body runs once, for the caret's paragraph.
  if (SelectionEmpty(s)) {
    body(s->caret.para);
    return;
  }
  // Read before the first call, so the walk still ends at the right paragraph if the body moves
  // the selection. That last paragraph is included, because the test comes after the body.
  Paragraph* last = s->sel_end.para;
  for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
    body(p);
    if (p == last) break;
  }
}

// A paragraph step: the record before the body, the range after it.
template <typename Body>
void ParaStep(TextStory* s, Object* frame, Body body) {
  // The body is a separate function, so a return inside it still reaches ParaUndoSetRange and the
  // step is completed.
  ParaUndoBegin(s, frame);
  body();
  ParaUndoSetRange(s, frame);
}

// A character step around the typing font command (the caret stays shown).
template <typename Body>
void FontStep(TextStory* s, Object* frame, Body body) {
  CharUndoBegin(s, frame);
  body();
  CharUndoSetRange(s, frame);
}

// Counts a character typed after a deletion, or deletes the selection it
// replaces.
void CountOrDelete(TextStory* s, Object* frame) {
  DocRecord* doc = s->document;
  if (!HasSelection(s)) {
    // Counts only while the document has an undo state, and stops at kTypedCountMax instead of
    // running past it.
    if (doc->undo_state && doc->typed_count < kTypedCountMax) ++doc->typed_count;
  } else {
    TextDeleteRange(s, frame);
    // The text that replaces the selection is already the first thing typed, so the count starts
    // at 1, not 0.
    doc->typed_count = 1;
  }
}

bool WordCheckOn(const DocRecord* doc) {
  return doc->autocorrect || doc->capitalise_days || doc->spell_as_you_type;
}

// The edits of typed text: a selection is replaced, the new text taking the
// format of its first character; Enter splits the paragraph. 1 when the
// word check replaced a word.
int32_t TypeEdits(TextStory* s, Object* frame, const char* text, int32_t n, bool enter) {
  DocRecord* doc = s->document;
  int32_t replaced = 0;
  if (enter) {
    CountOrDelete(s, frame);
    TextTrackSelection(s, frame, 1, 0);
    // At the very start of a paragraph no word stands before the caret, so there is nothing to
    // check.
    const bool at_para_start = s->caret.offset == 0 && s->caret.line == FirstLine(s->caret.para);
    if (!at_para_start && WordCheckOn(doc)) {
      // The word before the paragraph end is checked as if a space ended it.
      const uint8_t space = ' ';
      // The answer 0 means the space went in. Only then is there a word end to check and a space
      // for TextBackspace to take out again before the split.
      if (TextInsertChar(&space, 1, s, frame) == 0) {
        replaced = TextCheckTypedWord(" ", s);
        TextBackspace(s);
      }
    }
    TextSplitParagraph(s, frame, 2, 0);
    return replaced;
  }
  if (!HasSelection(s)) {
    // There is no selection on this path, so this call only counts.
    CountOrDelete(s, frame);
  } else {
    TextDeleteSelectionKeepingFormat(s, frame);
    doc->typed_count = 1;
  }
  TextInsertChar(reinterpret_cast<const uint8_t*>(text), n, s, frame);
  if (WordCheckOn(doc)) replaced = TextCheckTypedWord(text, s);
  return replaced;
}

// Typed text (170, 171) as one typing step.
void TypeText(TextStory* s, Object* frame, const char* text, int32_t command) {
  const int32_t n = text ? static_cast<int32_t>(strnlen(text, kTypingTextMax)) : 0;
  // Line feed as the first byte means Enter. The loop below then starts at index 1, because the
  // line feed is a request to split and not a character for the story.
  const bool enter = n > 0 && static_cast<uint8_t>(text[0]) == 10;
  // A character the story cannot hold is refused before anything changes,
  // and the step records nothing its undo would take away.
  bool allowed = n > 0;
  // One refused character refuses the whole text; the loop stops at the first.
  for (int32_t i = enter ? 1 : 0; i < n && allowed; ++i)
    allowed = TextCharAllowed(static_cast<uint8_t>(text[i]));
  TypingUndoBegin(text, allowed ? n : 0, s, frame, command);
  if (!allowed) {
    if (n > 0) TextSignalError(s);
    return;
  }
  // The typing step undoes a replaced selection too: no "Erase" step goes
  // in while the core runs this one.
  TextEraseStepHold(1);
  // TypeEdits reports a replaced word by its return value, so the hold is released below on each
  // of its paths before the correction is noted.
  const int32_t replaced = TypeEdits(s, frame, text, n, enter);
  TextEraseStepHold(0);
  TypingUndoSetRange(s, s->document->undo_state != 0);
  // "AutoCorrection" runs once the core has finished the typing step (run
  // from inside it, the command would free the step the core is filling).
  if (replaced) g_correction_pending = WorldOf(s);
}

// Inserted text (147): each character as if typed, the deletions recorded.
void InsertText(TextStory* s, Object* frame, const char* text) {
  DocRecord* doc = s->document;
  // Goes byte by byte so that the word check sees each separator as it arrives. TextCheckTypedWord
  // reads only the first byte of what it is given, so passing the rest of the string does no harm.
  for (const char* c = text; c && *c; ++c) {
    CountOrDelete(s, frame);
    TextInsertChar(reinterpret_cast<const uint8_t*>(c), 1, s, frame);
    if (WordCheckOn(doc)) TextCheckTypedWord(c, s);
    // Runs inside the loop, so a deletion made for this character is recorded before the next one
    // is inserted.
    if (doc->undo_state) TextEraseUndoStep(s);
  }
  Changed(s);
}

// Line spacing value 0 (single) or 16 (double), every other byte kept.
void LineSpacing(TextStory* s, Object* frame, uint8_t value) {
  ParaStep(s, frame, [&] {
    Busy(s, 1);
    TextUndoFlush(s);
    Changed(s);
    TextSetParaSpacing(s, kParaUnchanged, value, kParaUnchanged, kParaUnchanged);
    TextChainInvalidate(s, frame, 0);
    Busy(s, 0);
  });
}

// One tab interval to the right (direction 1) or left (-1).
void Indent(TextStory* s, Object* frame, int32_t direction) {
  ParaStep(s, frame, [&] {
    Busy(s, 1);
    Changed(s);
    // Taken before the paragraphs change; it decides below between redrawing the changed
    // paragraphs and laying out from the caret.
    const bool selected = HasSelection(s);
    ForEachPara(s, [&](Paragraph* p) {
      // Both indents are measured from the same origin, so moving them together keeps a hanging
      // indent hanging. With an interval of 720, indents of 0 and 720 become 720 and 1440.
      p->first_indent += direction * p->tab_interval;
      p->left_indent += direction * p->tab_interval;
      ParaValidateIndents(p, s);
    });
    if (selected)
      TextRedrawChanged(s, 1);
    else
      TextLayoutFromCaret(s, 1);
    TextChainInvalidate(s, frame, 0);
    Busy(s, 0);
  });
}

void FastFormat(TextStory* s, Object* frame) {
  // The command is a toggle: a second run switches the painter off and does nothing else.
  if (s->format_painter) {
    TextFormatPainterOff(s);
    return;
  }
  s->format_painter = 1;
  int32_t state = 1;
  // Publishes the painter's state to the event's listeners; TextFormatPainterOff publishes 0 for
  // the same event.
  EventSetState(WorldOf(s), kEvFastFormat, &state);
  SetCursor(s, kCursorPainter);
  TextHideSelection(nullptr, s, frame);
}

// "FindAgain": the next match of the stored find text from the caret.
void FindAgain(TextStory* s, Object* frame) {
  DocRecord* doc = s->document;
  if (!doc->find_text[0]) {
    TextSignalError(s);
    return;
  }
  TextFind(doc->find_text, doc->find_backward, doc->find_whole_word, doc->find_match_case, s, frame, 1);
}

// Sorting paragraphs belongs to the writing tools; without them it flashes.
void SortSelected(TextStory* s, int32_t order) {
  if (const auto& sort = TextGetServices().sort_paragraphs)
    sort(WorldOf(s), order);
  else
    TextSignalError(s);
}

// Moves selection ends and the remembered caret offset on the bullet
// paragraph's first line back (delta < 0) or on (delta > 0) by the two
// bullet characters.
void ShiftBulletLine(TextStory* s, TextLine* line, int32_t delta, int32_t* caret_line,
                     int32_t* caret_offset) {
  // Only an end lying on the given line moves; ends elsewhere in the paragraph or in other
  // paragraphs are left alone.
  auto shift = [&](TextPosition& at) {
    if (at.line != line) return;
    if (delta < 0) {
      // The offset is unsigned, so going back must not pass zero. With delta -2, offsets 0 to 2
      // become 0 and offset 5 becomes 3.
      at.offset = at.offset < 3 ? 0 : static_cast<uint16_t>(at.offset + delta);
    } else {
      const int32_t moved = at.offset + delta;
      // Past the line's end the position carries on into the next line: offset 9 on a line of
      // length 10 moves to 11, which is offset 1 of the next line. Without a next line it stops at
      // this line's end.
      if (moved <= line->length) {
        at.offset = static_cast<uint16_t>(moved);
      } else if (TextLine* next = LineOf(SListNext(line))) {
        at.line = next;
        at.offset = static_cast<uint16_t>(std::min<int32_t>(moved - line->length, next->length));
      } else {
        at.offset = static_cast<uint16_t>(line->length);
      }
    }
  };
  shift(s->sel_start);
  shift(s->sel_end);
  shift(s->sel_anchor);
  // The caller passes a non-zero line when the caret is in another paragraph, so only a caret on
  // the bullet's own line is adjusted.
  if (*caret_line != 0) return;
  if (delta < 0 && *caret_offset > 1) *caret_offset = std::max(0, *caret_offset + delta);
  if (delta > 0) *caret_offset = std::min<int32_t>(*caret_offset + delta, line->length);
}

// Removes the tab stops at or left of x.
void DropTabsUpTo(Paragraph* p, int32_t x) {
  for (SListNode* n = SListFirst(&p->tabs); n;) {
    // Fetched before the stop may be released, since the walk cannot read a freed node.
    SListNode* next = SListNext(n);
    auto* tab = reinterpret_cast<TabStop*>(n);
    if (tab->position <= x) {
      SListRemove(n);
      MemRelease(tab);
    }
    n = next;
  }
}

// The first tab stop becomes a left stop at x; the later stops before it go.
void FirstTabAt(Paragraph* p, int32_t x) {
  auto* first = reinterpret_cast<TabStop*>(SListFirst(&p->tabs));
  // A first stop at or left of x is moved to x. One to the right is kept, and a new stop goes in
  // before it, so the list stays in ascending order.
  if (!first || first->position > x) {
    auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    // Without memory the paragraph keeps its tab stops as they were.
    if (!tab) return;
    if (first)
      SListAddBefore(tab, first);
    else
      SListAddBefore(tab, &p->tabs.tail);
    first = tab;
  }
  first->kind = kTabLeft;
  first->position = x;
  // Moving the first stop right can carry it past later ones, which would break the order. With
  // stops at 300, 500 and 900 and x at 720, 300 becomes 720, 500 is removed and 900 stays.
  for (SListNode* n = SListNext(first); n;) {
    SListNode* next = SListNext(n);
    if (reinterpret_cast<TabStop*>(n)->position < x) {
      SListRemove(n);
      MemRelease(n);
    }
    n = next;
  }
}

void ToggleBullet(TextStory* s, Object* frame, Paragraph* p, bool bullet_mode) {
  DocRecord* doc = s->document;
  // The caret as paragraph and line numbers and offset.
  int32_t caret_para = 0, caret_line = 0, para_number = 0, first_line = 0;
  // Kept as numbers because the edits below can replace the lines that the caret points to;
  // TextPositionFromIndex turns them back into a position at the end.
  int32_t caret_offset = s->caret.offset;
  TextPositionToIndex(&caret_para, &caret_line, s);
  ParaLineToIndex(&para_number, &first_line, p, FirstLine(p), s);
  // Only the caret on this paragraph's first line moves with the bullet.
  int32_t caret_line_here = caret_para == para_number ? caret_line : 1;
  // Placing the caret collapses the selection; the selection is kept.
  struct Kept {
    TextStory* s;
    TextPosition start, end, anchor;
    void Back() {
      s->sel_start = start;
      s->sel_end = end;
      s->sel_anchor = anchor;
    }
    void Take() {
      start = s->sel_start;
      end = s->sel_end;
      anchor = s->sel_anchor;
    }
  } kept{s, s->sel_start, s->sel_end, s->sel_anchor};
  // Puts the caret before the paragraph's first character, where bullets are inserted and deleted,
  // and restores the selection that this collapses.
  auto caret_to_start = [&] {
    TextSetCaretAt(p, FirstLine(p), 0, 0, s, frame);
    TextCaretRefresh(s);
    kept.Back();
  };
  caret_to_start();
  TextLine* first = FirstLine(p);
  const int32_t interval = p->tab_interval;
  const bool bulleted =
      first->length > 2 && first->start[0] == doc->bullet_char && first->start[1] == kCharTab;
  // A hanging paragraph has its later lines indented exactly one tab interval further than its
  // first line.
  const bool hanging = p->left_indent == p->first_indent + interval;
  // The bullet command decides by the text and the hanging-indent command by the indents. Either
  // one removes what it finds or otherwise adds it, so running the command again takes its effect
  // back.
  if ((bullet_mode && bulleted) || (!bullet_mode && hanging)) {
    if (bullet_mode) {
      // The caret stands at offset 0, so the two deletions take out the bullet character and the
      // tab after it.
      TextDeleteChar(s);
      TextDeleteChar(s);
      kept.Back();
      ShiftBulletLine(s, FirstLine(p), -2, &caret_line_here, &caret_offset);
    }
    // Has to come before the indent shrinks, because the stop that the bullet added lies at the
    // old left indent. With first indent 0, interval 720 and left indent 720, the stop at 720 goes
    // and the left indent returns to 0.
    DropTabsUpTo(p, p->left_indent);
    p->left_indent -= interval;
  } else {
    if (bullet_mode) {
      // The tab goes in first and the bullet is then inserted in front of it, so the bullet font
      // set in between applies to the bullet and not to the tab.
      const uint8_t tab = kCharTab;
      TextInsertChar(&tab, 1, s, frame);
      caret_to_start();
      if (doc->bullet_font) {
        doc->repeat = RepeatMemory{};
        std::memcpy(s->typing_spec, &doc->bullet_font->spec, sizeof doc->bullet_font->spec);
        s->typing_pending = 1;
      }
      const uint8_t bullet = doc->bullet_char;
      TextInsertChar(&bullet, 1, s, frame);
      // The insertions may have changed the selection, so the saved ends are put back before they
      // are shifted past the two new characters.
      kept.Back();
      ShiftBulletLine(s, FirstLine(p), 2, &caret_line_here, &caret_offset);
    }
    // A paragraph that already hangs keeps its left indent when it gains a bullet; otherwise the
    // text would move in by a second interval.
    if (!hanging) p->left_indent += interval;
    // A stop at the left indent makes the text after the bullet's tab start where the wrapped
    // lines start.
    if (bullet_mode) FirstTabAt(p, p->left_indent);
  }
  ParaValidateIndents(p, s);
  // Saves the ends as ShiftBulletLine left them. Placing the caret next collapses the selection,
  // and the copy saved earlier would bring back unshifted ends.
  kept.Take();
  TextPositionFromIndex(caret_para, caret_line, caret_offset, s);
  TextCaretRefresh(s);
  kept.Back();
}

}  // namespace

int32_t TextTypingCommand(DocWorld* world, const char* text) {
  // Cleared at the start so that a note left by an earlier command cannot start a correction here.
  g_correction_pending = nullptr;
  const int32_t answer = TextDocCommand(world, kCommandTyping, reinterpret_cast<intptr_t>(text));
  if (DocWorld* corrected = g_correction_pending) {
    // Cleared before the command runs, so typing triggered by it starts without the old note. The
    // caller still gets the typing command's answer, not the correction's.
    g_correction_pending = nullptr;
    TextDocCommand(corrected, kAutoCorrection, 0);
  }
  return answer;
}

int32_t TextDocCommand(DocWorld* world, const char* name, intptr_t argument) {
  CommandDef* command = CommandFindDef(name);
  // An unknown name answers 1 and leaves the format painter on, since the lookup comes before the
  // painter is dealt with.
  if (!command) return 1;
  // Any other command first runs FastFormat, which toggles the active painter off. FastFormat
  // itself is excepted because it would run twice, and the second run would turn the painter on
  // again.
  if (world && world->fast_format && std::strcmp(name, kFastFormat) != 0)
    CommandExecuteByName(world, kFastFormat, 0);
  return CommandExecute(world, command, argument);
}

void TextDeleteSelectionKeepingFormat(TextStory* story, Object* frame) {
  TextStory* s = story;
  TextSetCaretAt(s->sel_start.para, s->sel_start.line, s->sel_start.offset, 0, s, frame);
  TextCaretRefresh(s);
  // Copied by value, and the font metrics below are read now too, because the deletion can remove
  // the run that holds this format.
  const TextRun format = *ParaFindRun(s->sel_start.para, TextPositionIndex(s->sel_start));
  GFont* font = StoryFontOf(s, format.font);
  GFontMetrics metrics{};
  if (font) GFontGetMetrics(font, &metrics);
  TextDeleteRange(s, frame);
  // If the font cannot be found the typing font stays as it was; the styles, colours and format
  // bytes are still taken over.
  if (font) {
    std::memcpy(s->typing_spec, &metrics.spec, sizeof metrics.spec);
    s->typing_pending = 1;
  }
  s->style1 = format.style1;
  s->style2 = format.style2;
  s->text_colour = format.text_colour;
  s->back_colour = format.back_colour;
  s->format1 = format.format1;
  s->format2 = format.format2;
}

int32_t TextCheckTypedWord(const char* typed, TextStory* story) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || !typed || !WordCheckOn(doc) || !s->caret.line) return 0;
  const uint8_t c = static_cast<uint8_t>(typed[0]);
  // Only a space, line feed, tab or no-break space finishes a word. After any other character the
  // word is still being typed and nothing is looked up.
  if (c != ' ' && c != 10 && c != kCharTab && c != kNoBreakSpace) return 0;
  Object* frame = s->current_frame ? s->current_frame : s->message_frame;
  // From here on each exit must go through finish, which lowers the count again and restores the
  // style values that moving the caret over the word can change.
  ++s->layout_nesting;
  const uint8_t style1 = s->style1, style2 = s->style2;
  const uint32_t pending = s->typing_pending;
  auto finish = [&](int32_t answer) {
    --s->layout_nesting;
    s->style1 = style1;
    s->style2 = style2;
    s->typing_pending = pending;
    TextPublishStyle(s);
    return answer;
  };
  // Step back over the separators that end the word; a separator after a
  // separator (or at a paragraph's start) ends no word.
  if (WordSeparator(TextCharAtCaret(-1, s))) {
    const bool at_first_line = s->caret.line == FirstLine(s->caret.para);
    if (at_first_line && s->caret.offset == 1) return finish(0);
    if (WordSeparator(TextCharAtCaret(-2, s))) return finish(0);
    // Stays within the current line: the loop ends at offset 0 and does not go back to the line
    // above.
    while (s->caret.offset > 0 && WordSeparator(s->caret.line->start[s->caret.offset - 1])) {
      --s->caret.offset;
      TextCaretRefresh(s);
    }
  }
  // Select the word and what follows it up to the next word.
  TextLine* prev = PrevLineOf(s->caret.line);
  // Word left is taken only if something precedes the caret in this paragraph, either on this line
  // or on a non-empty line before it.
  if (s->caret.offset > 0 || (prev && prev->length > 0 && s->caret.line != FirstLine(s->caret.para)))
    TextCaretWordLeft(s, frame);
  // Skips separators in front of the word, so that they do not become part of the text that is
  // looked up.
  while (s->caret.offset < s->caret.line->length && WordSeparator(s->caret.line->start[s->caret.offset])) {
    ++s->caret.offset;
    TextCaretRefresh(s);
  }
  s->sel_anchor = s->sel_start = CaretAt(s);
  TextCaretWordRight(s, frame, 0, 2);
  s->sel_end = CaretAt(s);
  char word[kWordMax] = {};
  // Gives up when the selection is empty or yields no text, and drops it, so the caller is not
  // left with a selection it did not make.
  if (SelectionEmpty(s) || TextGetSelection(word, kWordMax, 1, kSelectionRaw, s) == 0 || !word[0]) {
    TextTrackSelection(s, frame, 0, 0);
    return finish(0);
  }
  char suffix[kWordMax] = {};
  if (doc->autocorrect || doc->capitalise_days) {
    // The lists are searched without trailing punctuation, which is kept to be put back. For "teh,
    // " the word becomes "teh" and the suffix ", "; at least one character stays, so a word of
    // punctuation alone is not emptied.
    size_t end = std::strlen(word);
    while (end > 1 && TrailingPunctuation(static_cast<uint8_t>(word[end - 1]))) --end;
    std::strcpy(suffix, word + end);
    word[end] = 0;
  }
  char replacement[kWordMax] = {};
  bool found = false;
  const TextServices& tools = TextGetServices();
  // The correction list comes first; days and months are searched only if it had no match.
  if (doc->autocorrect) found = LibrarianLookup(tools.correction_list, nullptr, word, replacement) != 0;
  if (!found && doc->capitalise_days)
    found = LibrarianLookup(nullptr, tools.day_month_list, word, replacement) != 0;
  replacement[kWordMax - 1] = 0;
  // The replacement and the suffix must fit the word buffer together; a
  // longer one is not made.
  if (found && std::strlen(replacement) + std::strlen(suffix) < static_cast<size_t>(kWordMax)) {
    // While undo is active, the pending text undo is dropped before the replacement changes the
    // text.
    if (doc->undo_state) TextUndoFlush(s);
    // The selection covers the word and what follows it, so the replacement has to bring the
    // suffix along: "teh, " corrected to "the" goes in as "the, ".
    std::strcat(replacement, suffix);
    TextReplaceRange(replacement, kReplaceSelectionPlain, s, frame);
    TextTrackSelection(s, frame, 2, 0);
    return finish(1);
  }
  if (doc->spell_as_you_type) {
    // Only a word that was not replaced gets this far. The speller is closed after each successful
    // open, even when no speller object exists to run the check.
    if (SpellerOpen(3, doc)) {
      if (doc->speller) SpellCheckRun(word, 3, s, frame);
      SpellerClose(3, doc);
    }
  }
  TextTrackSelection(s, frame, 0, 0);
  return finish(0);
}

void TextTypingFontCommand(TextStory* story, Object* frame, int32_t change, int32_t reset) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc) return;
  Changed(s);
  GFontMetrics current{};
  // Uses the story's loaded font or else looks it up by number. If neither is there the metrics
  // stay zero.
  if (GFont* font = s->font ? s->font : StoryFontOf(s, s->font_id)) GFontGetMetrics(font, &current);
  GFontSpec spec{};
  std::memcpy(&spec, s->typing_spec, sizeof spec);
  bool size_set = false;
  uint32_t mask = 0;
  if (reset == 0) {
    // Without a pending typing format the typing spec may be stale, so the face and its flag are
    // taken from the font now in use.
    if (!s->typing_pending) {
      std::memcpy(spec.face, current.spec.face, sizeof spec.face);
      spec.flag = current.spec.flag;
    }
    // Steps start from the pending size when there is one, so pressing larger twice before typing
    // grows by two steps and not by one.
    const int32_t from = s->typing_pending ? spec.size : current.spec.size;
    int32_t size = doc->chosen_size;
    if (change == kTypingFontLarger) {
      size = from + kCharSizeStep;
      mask = kCharSizeUp;
    } else if (change == kTypingFontSmaller) {
      size = from - kCharSizeStep;
      mask = kCharSizeDown;
    } else {
      mask = kCharSize;
    }
    // Applies to the chosen size as well as to the steps; nothing below kCharSizeMin gets through.
    spec.size = std::max(size, kCharSizeMin);
    size_set = true;
  } else {
    if (!s->typing_pending) spec.size = current.spec.size;
    if (change == 0) {
      // The face is cleared first and at most one byte less than its size is copied, so it always
      // ends in a NUL.
      std::memset(spec.face, 0, sizeof spec.face);
      std::memcpy(spec.face, doc->chosen_face, strnlen(doc->chosen_face, sizeof spec.face - 1));
      spec.flag = 0;
      mask = kCharFace;
    }
  }
  // With reset set, only change 0 has a meaning, which is the chosen face. Other values stop here,
  // before the repeat memory or the typing format is touched.
  if (change != 0 && !size_set) return;
  spec.reserved = 0;
  spec.angle = 0;
  spec.weight = 400;
  spec.spacing = current.spec.spacing;
  spec.scale = current.spec.scale;
  RepeatMemory& repeat = doc->repeat;
  // Remembers the font and the mask together, so that TextRepeatFormat can apply the same change
  // later; after a size step it repeats the step mask.
  repeat.kind = kRepeatChar;
  repeat.font = spec;
  repeat.char_mask = mask;
  TextSetTypingFormat(s, frame, mask);
  if (const auto& hook = TextGetServices().repeat_update_state) hook(doc);
  TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
}

void TextJustifyCommand(TextStory* story, Object* frame, int32_t value) {
  // The commands pass 0 for left, 1 for centre, 2 for right and 3 for full. The undo step is
  // complete before the event goes out.
  ParaStep(story, frame, [&] { TextSetJustification(story, frame, value, 1); });
  if (DocWorld* world = WorldOf(story)) EventsRaise(world, kEvActiveDocument, 0);
  Changed(story);
}

void TextBulletCommand(TextStory* story, Object* frame, int32_t command) {
  TextStory* s = story;
  if (!s->document || !s->caret.para) return;
  // Records no paragraph undo of its own; TextFrameCommand wraps the call in ParaStep.
  Busy(s, 1);
  TextUndoFlush(s);
  const bool bullet_mode = command == kCmdBulletPoint;
  const bool selected = HasSelection(s);
  // The selection's paragraphs are fixed before bullets move its ends.
  Paragraph* first = selected ? s->sel_start.para : s->caret.para;
  // With no selection the first and last paragraph are both the caret's, so the loop runs once.
  Paragraph* last = selected ? s->sel_end.para : s->caret.para;
  for (Paragraph* p = first; p; p = NextPara(p)) {
    ToggleBullet(s, frame, p, bullet_mode);
    if (p == last) break;
  }
  if (selected)
    TextRedrawChanged(s, 1);
  else
    TextLayoutFromCaret(s, 1);
  TextChainInvalidate(s, frame, 0);
  Busy(s, 0);
}

void TextRepeatFormat(TextStory* story, Object* frame) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  const RepeatMemory& repeat = doc->repeat;
  // Nothing remembered yet: beeps and leaves the document untouched.
  if (repeat.kind == kRepeatNone) {
    TextSignalErrorBeep(s);
    return;
  }
  TextUndoFlush(s);
  if (repeat.kind == kRepeatChar) {
    // The remembered font becomes the typing font first, because TextSetTypingFormat is given only
    // the mask of what to apply.
    std::memcpy(s->typing_spec, &repeat.font, sizeof repeat.font);
    TextSetTypingFormat(s, frame, repeat.char_mask);
  } else if (repeat.kind == kRepeatPara) {
    TextPublishParaState(s);
  }
  Changed(s);
}

void TextFormatPainterOff(TextStory* story) {
  story->format_painter = 0;
  int32_t state = 0;
  EventSetState(WorldOf(story), kEvFastFormat, &state);
  SetCursor(story, kCursorNormal);
}

void TextFrameCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  // The handlers use the caret's paragraph without testing it again, so a story with no document,
  // paragraph list or caret stops here.
  if (!doc || !s->para_list || !s->caret.para) return;
  // "Erase" also comes back while a deletion records its step; the
  // editing commands tell the two apart.
  if (command == kTextCmdErase) {
    // Handled before the flush below, so a deletion that is still recording its step does not lose
    // the pending scrap.
    TextEditCommand(s, frame, command, argument);
    return;
  }
  if (FlushesUndo(command)) TextUndoFlush(s);
  // The argument is a pointer only for the typing and insert commands; for the others it is a
  // number or unused, and this cast must not be read.
  const auto text = reinterpret_cast<const char*>(argument);
  switch (command) {
    case kTypingNewStep:
    case kTypingJoined:
      TypeText(s, frame, text, command);
      return;
    case kCmdInsertText:
      InsertText(s, frame, text);
      return;
    case kCmdRepeat:
      TextRepeatFormat(s, frame);
      return;
    case kCmdFindAgain:
      FindAgain(s, frame);
      return;
    case kCmdNoteReference:
      TextNoteGoToLast(s);
      return;
    case kCmdPageBreak:
      TextInsertPageBreak(s);
      return;
    case kCmdColumnBreak:
      TextInsertColumnBreak(s);
      return;
    case kCmdPageNumber:
      FieldInsertPageNumber(s);
      return;
    case kCmdPageCount:
      FieldInsertPageCount(s);
      return;
    case kCmdDate:
      FieldInsertDate(nullptr, s, frame, kFieldInsert);
      return;
    case kCmdTime:
      FieldInsertTime(nullptr, s, frame, kFieldInsert);
      return;
    case kCmdUpdatingDate:
      FieldInsertUpdatingDate(s, frame);
      return;
    case kCmdUpdatingTime:
      FieldInsertUpdatingTime(s, frame);
      return;
    case kCmdLeftJustify:
      TextJustifyCommand(s, frame, 0);
      return;
    case kCmdCentreJustify:
      TextJustifyCommand(s, frame, 1);
      return;
    case kCmdRightJustify:
      TextJustifyCommand(s, frame, 2);
      return;
    case kCmdFullJustify:
      TextJustifyCommand(s, frame, 3);
      return;
    case kCmdSingleSpace:
      LineSpacing(s, frame, 0);
      return;
    case kCmdDoubleSpace:
      LineSpacing(s, frame, 16);
      return;
    case kCmdSizeUp:
      TextTypingFontCommand(s, frame, kTypingFontLarger, 0);
      return;
    case kCmdSizeDown:
      TextTypingFontCommand(s, frame, kTypingFontSmaller, 0);
      return;
    case kCmdFastFormat:
      FastFormat(s, frame);
      return;
    case kCmdSwapCase:
      // Ignored while the mouse is being tracked, as is the swap below.
      if (!s->mouse_tracking) TextToggleCase(s, frame);
      return;
    case kCmdSwapCharacters:
      if (!s->mouse_tracking) TextTranspose(s, frame);
      return;
    case kCmdSetFont:
      // The argument picks the change and the final 1 selects the face branch, in which only
      // argument 0 has an effect. The size command below passes 0 for the size branch instead.
      FontStep(s, frame, [&] { TextTypingFontCommand(s, frame, static_cast<int32_t>(argument), 1); });
      return;
    case kCmdSetFontSize:
      FontStep(s, frame, [&] { TextTypingFontCommand(s, frame, static_cast<int32_t>(argument), 0); });
      return;
    case kCmdSortAscending:
    case kCmdSortDescending:
      SortSelected(s, command == kCmdSortDescending ? 1 : 0);
      return;
    case kCmdBulletPoint:
    case kCmdHangingIndent:
      ParaStep(s, frame, [&] { TextBulletCommand(s, frame, command); });
      return;
    case kCmdIndentRight:
      Indent(s, frame, 1);
      return;
    case kCmdIndentLeft:
      Indent(s, frame, -1);
      return;
    default:
      break;
  }
  // A negative answer means that the editing commands do not know the number; only then is it
  // offered to the formatting commands.
  if (TextEditCommand(s, frame, command, argument) >= 0) return;
  TextFormatCommand(s, frame, command, argument);
}
