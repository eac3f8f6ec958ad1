// Drawing a text frame when the page view paints it: the margin and frame
// guides and the lines of the story that fall into the frame and the update
// rectangle.
#ifndef WORDPROC_TEXT_TEXT_DRAW_H_
#define WORDPROC_TEXT_TEXT_DRAW_H_

#include <cstdint>

struct KRODrawRecord;
struct Object;
struct TextStory;

// Draws the frame's part of the story into the record's handle, clipped to
// the frame, restoring every drawing attribute it changes. 0.
int32_t TextDrawFrame(TextStory* story, Object* frame, KRODrawRecord* record, KRODrawRecord* original);
// Guides (on the screen) and the lines meeting the record's rectangle.
void TextDrawFrameContents(TextStory* story, Object* frame, KRODrawRecord* record, KRODrawRecord* original);
// Draws every line of frame that meets the record's rectangle.
void TextDrawVisibleLines(TextStory* story, Object* frame, KRODrawRecord* record);

#endif  // WORDPROC_TEXT_TEXT_DRAW_H_
