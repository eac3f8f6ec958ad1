// The layout driver: flowing the story's lines into columns and frames.
#ifndef WORDPROC_TEXT_TEXT_LAYOUT_H_
#define WORDPROC_TEXT_TEXT_LAYOUT_H_

#include <cstdint>

struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Lays the lines out again from the caret line, redrawing what changed.
void TextLayoutFromCaret(TextStory* story, int32_t changed);
// Adds a height change (points) to the frame bookkeeping; 32767 recounts.
void TextHeightChanged(int32_t delta, TextStory* story);
// Recomputes the frames the text needs by flowing every line (from the
// story's start, or from the caret).
void TextFlowChain(TextStory* story, Object* frame, int32_t from_caret);
// Whether a line whose bottom is *bottom fits its column: 0 it fits, 1 it
// moves to the next column, 2 to the next frame (*bottom updated).
int32_t TextLineFitsFrame(TextLine* line, Paragraph* paragraph, int32_t* bottom, int32_t column, TextStory* story,
                          Object* frame);
// The first frame of the chain from frame whose chain index is at least
// index (with extend, new pages are made for the main text).
Object* TextChainFindFrame(TextStory* story, Object* frame, int32_t index, int32_t extend);
// Sets the line's height and baseline from its fonts and spacing.
void TextLineHeight(TextLine* line, Paragraph* paragraph, TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_LAYOUT_H_
