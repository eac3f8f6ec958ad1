/*
 * Turns one key sent to the edited frame into caret moves, selection changes, deletions, text
 * commands or typed characters. TextFrameKey offers the key to the Shift extension first, then to
 * the Alt, Ctrl and plain tables, and the first that claims it ends the search. ShiftExtend calls
 * TextFrameKey again for the move itself and then stretches the selection to the new caret. They
 * share the story's mouse_tracking field: while it is non-zero a selection is being extended and
 * Collapse leaves it alone. Typed characters go out through TextTypeKey, which runs a command
 * instead of editing the story directly.
 */
#include "wordproc/text/text_frame_key.h"

#include "core/commands.h"
#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_commands.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr int32_t kBackspace = 8;
constexpr int32_t kTab = 9;
constexpr int32_t kEsc = 27;
constexpr int32_t kPageUp = 33;
constexpr int32_t kPageDown = 34;
constexpr int32_t kEnd = 35;
constexpr int32_t kHome = 36;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kRight = 39;
constexpr int32_t kDown = 40;
constexpr int32_t kDelete = 46;
constexpr int32_t kEnterAlt = 67;
constexpr int32_t kEnter = 68;
constexpr int32_t kF10 = 121;

// KeyChar widens through an unsigned byte, so this character arrives as 160 and not as a negative
// number.
constexpr uint8_t kNoBreakSpace = 160;
// Put in mouse_tracking while Shift and a key extend the selection; the code here tests that field
// for zero or non-zero and does not compare it with this value.
constexpr uint8_t kTrackingKeyboard = 1;

constexpr int32_t kHostOpChange = 4;
constexpr int32_t kViewOpUpdateWindow = 10;
constexpr uint32_t kEvTyping = KROFourCC("TYDO");

// Collapsing the selection to its start (1) or end (2).
constexpr int32_t kToStart = 1;
constexpr int32_t kToEnd = 2;

DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }

// Compares line and offset and leaves the paragraph out, because a line belongs to a single
// paragraph.
bool Selected(const TextStory* s) {
  return s->sel_start.line != s->sel_end.line || s->sel_start.offset != s->sel_end.offset;
}

void RaiseTyping(TextStory* s) {
  if (DocWorld* world = WorldOf(s)) EventsRaise(world, kEvTyping, 0);
}

void ReportChange(TextStory* s) { TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0); }

// Collapses unless a selection is being extended.
void Collapse(TextStory* s, Object* frame, int32_t direction) {
  if (!s->mouse_tracking) TextTrackSelection(s, frame, 2, direction);
}

// The keyboard deletions by word or to a line's end: the selection goes
// when there is one; a held text-undo step records the core's step.
template <typename Extent>
void KeyDelete(TextStory* s, Object* frame, Extent extent) {
  // Cleared before the deletion, so a Shift extension does not outlive the text it covered.
  s->mouse_tracking = 0;
  if (Selected(s))
    TextDeleteSelection(0, s);
  else
    extent(s, frame);
  if (s->document && s->document->undo_state) TextEraseUndoStep(s);
}

// The character a key produced, or -1.
int32_t KeyChar(const TextKeyRecord* key) {
  // The unsigned cast keeps bytes from 128 up positive: byte 0xA0 gives 160, where a signed char
  // would give a negative number and read as no character. Further characters of the record are
  // ignored.
  return key && key->text && key->count != 0 ? static_cast<uint8_t>(key->text[0]) : -1;
}

// True means the key is used up; false lets TextFrameKey offer it to CtrlKey. The two word
// deletions leave flushing and selection handling to KeyDelete.
bool AltKey(TextStory* s, Object* frame, int32_t code) {
  switch (code) {
    case kLeft:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToStart);
      TextCaretWordLeft(s, frame);
      return true;
    case kRight:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToEnd);
      TextCaretWordRight(s, frame, 1, 0);
      return true;
    case kUp:
      RaiseTyping(s);
      TextUndoFlush(s);
      if (Selected(s)) Collapse(s, frame, kToStart);
      TextGoToPrevFrame(s, frame);
      return true;
    case kDown:
      RaiseTyping(s);
      TextUndoFlush(s);
      if (Selected(s)) Collapse(s, frame, kToEnd);
      TextGoToNextFrame(s, frame);
      return true;
    case kBackspace:
      RaiseTyping(s);
      KeyDelete(s, frame, TextDeleteWordLeft);
      return true;
    case kDelete:
      RaiseTyping(s);
      KeyDelete(s, frame, TextDeleteWordRight);
      return true;
    case kF10:
      RaiseTyping(s);
      // A plain key has had its tracking cleared by ShiftExtend, so non-zero here means Shift is
      // held: the key is then used up without touching the case.
      if (!s->mouse_tracking) {
        TextUndoFlush(s);
        TextToggleCase(s, frame);
      }
      return true;
    default:
      return false;
  }
}

// Tries the key code first and the character second. A key without a character that the first
// table lacks answers false and falls to PlainKey, so Ctrl with Up moves one line up. A key with a
// character answers true even when nothing matches, so an unassigned Ctrl letter types nothing.
bool CtrlKey(TextStory* s, Object* frame, int32_t code, int32_t ch) {
  switch (code) {
    case kLeft:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToStart);
      TextCaretWordLeft(s, frame);
      return true;
    case kRight:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToEnd);
      TextCaretWordRight(s, frame, 1, 0);
      return true;
    case kHome:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToStart);
      TextGoToFirstFrame(s, frame);
      return true;
    case kEnd:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToEnd);
      TextCaretToStoryEnd(s, frame);
      return true;
    case kBackspace:
      RaiseTyping(s);
      KeyDelete(s, frame, TextDeleteToLineStart);
      return true;
    case kDelete:
      RaiseTyping(s);
      KeyDelete(s, frame, TextDeleteToLineEnd);
      return true;
    default:
      break;
  }
  if (ch < 0) return false;
  // Ctrl with a letter arrives as an ASCII control character, the letter's place in the alphabet:
  // L is 12, C is 3, R is 18 and J is 10.
  switch (ch) {
    case 12:
      RaiseTyping(s);
      TextJustifyCommand(s, frame, 0);
      break;
    case 3:
      RaiseTyping(s);
      TextJustifyCommand(s, frame, 1);
      break;
    case 18:
      RaiseTyping(s);
      TextJustifyCommand(s, frame, 2);
      break;
    case 10:
      RaiseTyping(s);
      TextJustifyCommand(s, frame, 3);
      break;
    case ',':
      RaiseTyping(s);
      TextTypingFontCommand(s, frame, kTypingFontSmaller, 0);
      break;
    case '.':
      RaiseTyping(s);
      TextTypingFontCommand(s, frame, kTypingFontLarger, 0);
      break;
    case kNoBreakSpace:
      // Without ctrl_extends the key is swallowed, as the function still answers true.
      if (s->document && s->document->ctrl_extends) TextTypeKey(s, frame, static_cast<uint8_t>(ch));
      break;
    default:
      break;
  }
  return true;
}

// The last table, which also gets the Alt and Ctrl keys that the others declined. Backspace and
// Delete flush the pending undo step and report the change before they remove anything, so keep
// that order when adding a deletion.
void PlainKey(TextStory* s, Object* frame, int32_t code, int32_t ch) {
  switch (code) {
    case kBackspace:
      RaiseTyping(s);
      s->mouse_tracking = 0;
      TextUndoFlush(s);
      ReportChange(s);
      if (Selected(s))
        TextDeleteSelection(0, s);
      else
        TextBackspace(s);
      return;
    case kDelete:
      RaiseTyping(s);
      s->mouse_tracking = 0;
      TextUndoFlush(s);
      ReportChange(s);
      if (Selected(s))
        TextDeleteSelection(0, s);
      else
        TextDeleteChar(s);
      return;
    case kLeft:
      RaiseTyping(s);
      TextUndoFlush(s);
      // With a selection and no extension the arrow just collapses it, and the caret does not step
      // further. While extending, the caret moves one character although a selection exists.
      if (s->mouse_tracking || !Selected(s))
        TextCaretLeft(s, frame, 1);
      else
        Collapse(s, frame, kToStart);
      return;
    case kRight:
      RaiseTyping(s);
      TextUndoFlush(s);
      if (s->mouse_tracking || !Selected(s))
        TextCaretRight(s, frame, 1, 1);
      else
        Collapse(s, frame, kToEnd);
      return;
    case kUp:
      RaiseTyping(s);
      TextUndoFlush(s);
      // Collapsing first makes the move count from the selection's start; Down uses its end for
      // the same reason.
      Collapse(s, frame, kToStart);
      TextCaretUp(s, frame, 1);
      return;
    case kDown:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToEnd);
      TextCaretDown(s, frame, 1);
      return;
    case kHome:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToStart);
      TextCaretHome(s, frame, 1);
      return;
    case kEnd:
      RaiseTyping(s);
      TextUndoFlush(s);
      Collapse(s, frame, kToEnd);
      TextCaretEnd(s, frame, 1);
      return;
    case kPageUp:
      // The undo scrap goes before the caret moves, as with every move.
      RaiseTyping(s);
      TextUndoFlush(s);
      if (Selected(s)) Collapse(s, frame, kToStart);
      TextGoToPrevFrame(s, frame);
      return;
    case kPageDown:
      RaiseTyping(s);
      TextUndoFlush(s);
      if (Selected(s)) Collapse(s, frame, kToEnd);
      TextGoToNextFrame(s, frame);
      return;
    case kEsc:
      RaiseTyping(s);
      if (!s->mouse_tracking) {
        TextUndoFlush(s);
        TextNoteGoToLast(s);
      }
      return;
    case kTab:
      TextTypeKey(s, frame, kTab);
      return;
    case kEnter:
    case kEnterAlt:
      // Both Enter codes type character 10, which TextTypeKey lets past its test for allowed
      // characters.
      TextTypeKey(s, frame, 10);
      return;
    default:
      if (ch >= 0) TextTypeKey(s, frame, static_cast<uint8_t>(ch));
      return;
  }
}

// A Shift key without a character extends the selection from its anchor
// by the move the key makes. True when the key was handled so.
bool ShiftExtend(Object* frame, TextStory* s, const TextKeyRecord* key, int32_t code) {
  // Shift with a character, such as a capital letter, is ordinary typing: it ends the extension
  // and the caller goes on. Keys without Shift take this way too, which is what clears the
  // tracking between two extensions.
  if (!(key->modifiers & kKeyShift) || KeyChar(key) >= 0) {
    s->mouse_tracking = 0;
    return false;
  }
  // Just the first key of a run of Shift moves sets things up; later ones find the tracking on and
  // keep the anchor.
  if (s->mouse_tracking == 0) {
    s->mouse_tracking = kTrackingKeyboard;
    TextUndoFlush(s);
    if (!Selected(s)) {
      TextTrackSelection(s, frame, 1, 0);
      TextHideSelection(nullptr, s, frame);
      // Taken before the move, so the selection grows from where the caret stood.
      const TextPosition caret{s->caret.para, s->caret.line, s->caret.offset};
      s->sel_anchor = s->sel_start = s->sel_end = caret;
      TextSaveSelection(s);
    } else {
      TextHideSelection(nullptr, s, frame);
    }
  }
  // The final 1 keeps the inner call from coming back here, which would recurse without end.
  TextFrameKey(frame, s, key, code, 1);
  // A deletion or a typed character in the inner call clears the tracking, and then there is
  // nothing to extend.
  if (s->mouse_tracking) {
    TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
    TextExtendToCaret(s, frame);
    Paragraph* start = TextSelectionStartPara(s);
    if (s->caret.para != start) {
      Paragraph* caret_para = s->caret.para;
      // TextCaretChanged is called for the selection's first paragraph while the caret has none;
      // the real one is put back before the caret format is synced.
      s->caret.para = nullptr;
      TextCaretChanged(start, 0, s, frame);
      s->caret.para = caret_para;
      TextSyncCaretFormat(s, frame);
    }
    TextSaveSelection(s);
  }
  return true;
}

}  // namespace

// Typing a character: the "Typing" command joins it to the pending typing
// step or opens one.
void TextTypeKey(TextStory* story, Object* frame, uint8_t character) {
  TextStory* s = story;
  s->mouse_tracking = 0;
  // A character the story cannot hold is refused before it makes a step.
  if (character != 10 && !TextCharAllowed(character)) {
    TextSignalError(s);
    return;
  }
  DocWorld* world = WorldOf(s);
  const char text[2] = {static_cast<char>(character), 0};
  TextTypingCommand(world, text);
  (void)frame;
  if (!world) return;
  // While the marker is -1 the change report leaves the typing step open.
  world->undo_replay = -1;
  ReportChange(s);
  world->undo_replay = 0;
}

// Does nothing without a key, a story or a caret line. ShiftExtend has to run before the tables,
// because it sets or clears the tracking they test.
void TextFrameKey(Object* frame, TextStory* story, const TextKeyRecord* key, int32_t code, int32_t inner) {
  TextStory* s = story;
  if (!s || !s->caret.line || !key) return;
  if (inner == 0 && ShiftExtend(frame, s, key, code)) return;
  const int32_t ch = KeyChar(key);
  // Alt keys without an Alt meaning go on as Ctrl keys.
  if ((key->modifiers & kKeyAlt) && AltKey(s, frame, code)) return;
  // Alt with Home, for instance, is not in AltKey and so goes to the first frame as Ctrl with Home
  // does.
  if ((key->modifiers & (kKeyAlt | kKeyCtrl)) && CtrlKey(s, frame, code, ch)) return;
  PlainKey(s, frame, code, ch);
}
