// Drawing a text frame when the page view paints it: the margin and frame
// guides and the lines of the story that fall into the frame and the update
// rectangle.
#ifndef WORDPROC_TEXT_TEXT_DRAW_H_
#define WORDPROC_TEXT_TEXT_DRAW_H_

#include <cstdint>

struct KRODrawRecord;
struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Draws the frame's part of the story into the record's handle, clipped to
// the frame, restoring every drawing attribute it changes. 0.
int32_t TextDrawFrame(TextStory* story, Object* frame, KRODrawRecord* record, KRODrawRecord* original);
// Guides (on the screen) and the lines meeting the record's rectangle.
void TextDrawFrameContents(TextStory* story, Object* frame, KRODrawRecord* record, KRODrawRecord* original);
// Walks one paragraph from line, moving y, chain index, column and the frame
// in use along. With a record, draws the lines of frame meeting its
// rectangle and answers -1 once the walk passed it; without one, invalidates
// each line instead. 0 at the paragraph's end.
int32_t TextDrawParaLines(TextLine* line, Paragraph* paragraph, int32_t* y, int32_t* chain, int32_t* column,
                          TextStory* story, Object** in_use, KRODrawRecord* record, Object* frame);
// Draws every line of frame that meets the record's rectangle.
void TextDrawVisibleLines(TextStory* story, Object* frame, KRODrawRecord* record);

#endif  // WORDPROC_TEXT_TEXT_DRAW_H_
