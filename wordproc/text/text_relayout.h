// Re-layout passes, chain invalidation and caret placement.
#ifndef WORDPROC_TEXT_TEXT_RELAYOUT_H_
#define WORDPROC_TEXT_TEXT_RELAYOUT_H_

#include <cstdint>

struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Lays the whole story out again; with redraw, redraws what moved.
void TextRelayoutAll(TextStory* story, int32_t redraw);
// Invalidates every frame of the chain.
void TextChainInvalidate(TextStory* story);
// Places the caret at offset of line (its paragraph found by the walk) and
// finds its frame and column.
void TextSetCaretAt(Paragraph* paragraph, TextLine* line, int32_t offset, int32_t flag, TextStory* story,
                    Object* frame);

#endif  // WORDPROC_TEXT_TEXT_RELAYOUT_H_
