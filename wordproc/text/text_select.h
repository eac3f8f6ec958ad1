// The mouse in text and the selection's bookkeeping: placing the caret at a
// click, extending the selection while the button is held, selecting a word
// on a double click and a line on a triple click or a click left of it,
// widening a drag by words or lines, Shift-click; and the selection
// operations every editing family uses.
#ifndef WORDPROC_TEXT_TEXT_SELECT_H_
#define WORDPROC_TEXT_TEXT_SELECT_H_

#include <cstdint>

#include "core/grect.h"
#include "wordproc/text/text_story.h"

struct GInfo;

// The mouse record of object message 1: the point in internal units of the
// page, modifiers (1 Shift, 2 Alt, 4 Ctrl) and the click count.
typedef struct TextMouseRecord {
  int32_t x;
  int32_t y;
  uint16_t modifiers;
  uint16_t clicks;
} TextMouseRecord;

// Mouse phases (any other value acts as a press).
inline constexpr intptr_t kMousePress = 1;
inline constexpr intptr_t kMouseRelease = 2;
inline constexpr intptr_t kMouseMove = 4;
inline constexpr intptr_t kMouseCancel = 5;
inline constexpr uint16_t kMouseShift = 1;
inline constexpr uint16_t kMouseCtrl = 4;

// Selection units of a drag.
inline constexpr uint8_t kUnitCharacters = 0;
inline constexpr uint8_t kUnitWords = 1;
inline constexpr uint8_t kUnitLines = 2;

// Object message 1 to a text frame; answers 0.
int32_t TextFrameMouse(TextStory* story, Object* frame, const TextMouseRecord* record, intptr_t phase);
// The selection runs from the anchor to the caret.
void TextExtendToCaret(TextStory* story, Object* frame);
// Repaints the highlight of the lines from start to end.
void TextSetSelection(TextLine* start_line, Paragraph* start_para, TextLine* end_line, Paragraph* end_para,
                      TextStory* story, Object* frame);
// What the highlight painter hands the view (operation 13) to have one line
// painted at once: the frame's message 29 then paints it with the view's
// drawing handle (TextDrawHighlightRecord).
typedef struct TextHighlightRecord {
  TextLine* line;
  Paragraph* para;
  int32_t column;
  int32_t chain;   // chain index of the line's frame
  int32_t bottom;  // the line's bottom, points from the frame's top
  GRect frame_rect;
} TextHighlightRecord;
// Has one line's highlight brought from the saved selection to the current
// one: only the parts of the line where the two differ are inverted.
void TextPaintHighlightLine(TextLine* line, Paragraph* paragraph, int32_t bottom, int32_t chain,
                            int32_t column, TextStory* story, Object* frame);
// Paints a line handed over by the view with its drawing handle.
void TextDrawHighlightRecord(TextStory* story, Object* frame, GInfo* g, const TextHighlightRecord* record);

// Both selection ends become the saved selection (as painted).
void TextSaveSelection(TextStory* story);
// Empties the selection: both ends null.
void TextSelectionClear(TextStory* story);
// Selects the word at the caret; mode 1 also leaves out punctuation around it.
void TextSelectWord(int32_t mode, TextStory* story, Object* frame);
// The record of object message 58: text dragged from another frame (or
// this one) dropped at a page point.
typedef struct TextDropRecord {
  GPoint point;
  Object* source;  // the text frame the text comes from
} TextDropRecord;
// Object message 58 (copy 1 keeps the source text, 0 moves it): the
// source's selection is pasted at the point and selected there. 0.
int32_t TextFrameDrop(TextStory* story, Object* frame, const TextDropRecord* record, intptr_t copy);

// Format painter states (TextStory::format_painter).
inline constexpr uint8_t kPainterOff = 0;
inline constexpr uint8_t kPainterWaiting = 1;
inline constexpr uint8_t kPainterHolding = 2;

// The byte at caret + offset (-1 or -2), reading back across a block start;
// 0 before the story's first byte.
uint8_t TextCharAtCaret(int32_t offset, TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_SELECT_H_
