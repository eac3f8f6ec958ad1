#include "wordproc/text/text_frame_key.h"

#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr int32_t kPageUp = 33;
constexpr int32_t kPageDown = 34;
constexpr int32_t kEnd = 35;
constexpr int32_t kHome = 36;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kRight = 39;
constexpr int32_t kDown = 40;

// Collapsing the selection to its start (1) or end (2).
constexpr int32_t kToStart = 1;
constexpr int32_t kToEnd = 2;

bool Selected(const TextStory* s) {
  return s->sel_start.line != s->sel_end.line || s->sel_start.offset != s->sel_end.offset;
}

void Collapse(TextStory* s, Object* frame, int32_t direction) { TextTrackSelection(s, frame, 2, direction); }

bool AltKey(TextStory* s, Object* frame, int32_t code) {
  switch (code) {
    case kLeft:
      Collapse(s, frame, kToStart);
      TextCaretWordLeft(s, frame);
      return true;
    case kRight:
      Collapse(s, frame, kToEnd);
      TextCaretWordRight(s, frame, 1, 0);
      return true;
    case kUp:
      if (Selected(s)) Collapse(s, frame, kToStart);
      TextGoToPrevFrame(s, frame);
      return true;
    case kDown:
      if (Selected(s)) Collapse(s, frame, kToEnd);
      TextGoToNextFrame(s, frame);
      return true;
    default:
      return false;
  }
}

bool CtrlKey(TextStory* s, Object* frame, int32_t code) {
  switch (code) {
    case kLeft:
      Collapse(s, frame, kToStart);
      TextCaretWordLeft(s, frame);
      return true;
    case kRight:
      Collapse(s, frame, kToEnd);
      TextCaretWordRight(s, frame, 1, 0);
      return true;
    case kHome:
      Collapse(s, frame, kToStart);
      TextGoToFirstFrame(s, frame);
      return true;
    case kEnd:
      Collapse(s, frame, kToEnd);
      TextCaretToStoryEnd(s, frame);
      return true;
    default:
      return false;
  }
}

void PlainKey(TextStory* s, Object* frame, int32_t code) {
  switch (code) {
    case kLeft:
      if (!Selected(s))
        TextCaretLeft(s, frame, 1);
      else
        Collapse(s, frame, kToStart);
      break;
    case kRight:
      if (!Selected(s))
        TextCaretRight(s, frame, 1, 1);
      else
        Collapse(s, frame, kToEnd);
      break;
    case kUp:
      Collapse(s, frame, kToStart);
      TextCaretUp(s, frame, 1);
      break;
    case kDown:
      Collapse(s, frame, kToEnd);
      TextCaretDown(s, frame, 1);
      break;
    case kHome:
      Collapse(s, frame, kToStart);
      TextCaretHome(s, frame, 1);
      break;
    case kEnd:
      Collapse(s, frame, kToEnd);
      TextCaretEnd(s, frame, 1);
      break;
    case kPageUp:
      if (Selected(s)) Collapse(s, frame, kToStart);
      TextGoToPrevFrame(s, frame);
      break;
    case kPageDown:
      if (Selected(s)) Collapse(s, frame, kToEnd);
      TextGoToNextFrame(s, frame);
      break;
    default:
      break;
  }
}

}  // namespace

void TextFrameKey(Object* frame, TextStory* story, const TextKeyRecord* key, int32_t code, int32_t /*inner*/) {
  TextStory* s = story;
  if (!s || !s->caret.line) return;
  const uint16_t modifiers = key ? key->modifiers : 0;
  if ((modifiers & kKeyAlt) && AltKey(s, frame, code)) return;
  if ((modifiers & kKeyCtrl) && CtrlKey(s, frame, code)) return;
  PlainKey(s, frame, code);
}
