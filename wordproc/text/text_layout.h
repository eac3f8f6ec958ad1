// The layout driver: flowing the story's lines into columns and frames.
#ifndef WORDPROC_TEXT_TEXT_LAYOUT_H_
#define WORDPROC_TEXT_TEXT_LAYOUT_H_

#include <cstdint>

struct TextStory;

// Lays the lines out again from the caret line, redrawing what changed.
void TextLayoutFromCaret(TextStory* story, int32_t changed);

#endif  // WORDPROC_TEXT_TEXT_LAYOUT_H_
