// Showing the caret: its x, drawing and hiding it, and the blink step.
#ifndef WORDPROC_TEXT_TEXT_CARET_SHOW_H_
#define WORDPROC_TEXT_TEXT_CARET_SHOW_H_

#include <cstdint>

struct GInfo;
struct Object;
struct TextStory;

// Offset at most the line's length; the caret pointer follows.
void TextCaretClamp(TextStory* story);
// Clamps, then caret x = goal x = the x of the caret offset.
void TextCaretSetX(TextStory* story, Object* frame);
// Without a handle: asks the view to draw the caret at once and toggles the
// caret-shown byte. With one (mode 0 or -1): inverts a caret two device
// pixels wide, so that drawing it twice leaves nothing.
void TextDrawSelection(GInfo* g, TextStory* story, Object* frame, int32_t mode);
// Hides the shown caret; with a selection only clears the caret-shown byte.
void TextHideSelection(GInfo* g, TextStory* story, Object* frame);
// The blink step: toggles the caret (or shows it when blinking is off) and
// shows its position in the second status pane.
void TextShowPosition(TextStory* story, Object* frame);

#endif  // WORDPROC_TEXT_TEXT_CARET_SHOW_H_
