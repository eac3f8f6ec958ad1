// What the layout driver asks of the redraw and caret families: refreshing
// lines and emptied column bottoms, taking the typing format from the caret
// and keeping the caret in view.
#ifndef WORDPROC_TEXT_TEXT_REDRAW_H_
#define WORDPROC_TEXT_TEXT_REDRAW_H_

#include <cstdint>

struct GInfo;
struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Draws the line at once with a handle, else invalidates its rectangle (flag:
// the caret line).
void TextLineRefresh(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                     TextStory* story, Object* frame, GInfo* g, int32_t flag);
// Invalidates the bottoms of columns that lines left (mode bit 0).
void TextInvalidateColumnTails(int32_t y, TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column,
                               int32_t mode, TextStory* story, Object* frame, GInfo* g);
// Invalidates the lines from line to the end of its frame, then every later
// frame of the chain.
void TextInvalidateFrom(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                        TextStory* story, Object* frame);
// Takes the typing format from the run at the caret.
void TextSyncCaretFormat(TextStory* story, Object* frame);
// Scrolls the caret into view; non-zero when it scrolled.
int32_t TextCaretReveal(TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_REDRAW_H_
