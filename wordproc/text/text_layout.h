// The layout driver: keeping a story's lines broken and flowed into the
// columns and frames of its chain after every change.
//
// Lines carry no coordinates. A line's place is found by walking the story
// from a known point with a running bottom (points from the frame's top), a
// column index, a chain index and the story's layout frame; each line is
// fitted to its column or moves to the next column or frame. Every height sum
// here is 32-bit, so frames of any height the program allows lay out.
//
// Bookkeeping: the story keeps how many frames its text needs and how much of
// the last one it fills. A page's main text grows and loses pages through the
// view service (operations 6 and 14) as that count changes; a refused page
// leaves the text overflowing the last frame.
#ifndef WORDPROC_TEXT_TEXT_LAYOUT_H_
#define WORDPROC_TEXT_TEXT_LAYOUT_H_

#include <cstdint>

struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Modes of TextLayout.
inline constexpr int32_t kLayoutUntilSettled = 0;  // until the first line that needs no change
inline constexpr int32_t kLayoutParagraph = 1;     // to the end of the paragraph
inline constexpr int32_t kLayoutNarrowed = 2;      // skip lines until the first narrowed one
inline constexpr int32_t kLayoutContinued = 3;     // as 1, into a following paragraph
inline constexpr int32_t kLayoutNoRepel = 10;      // as 1, without the text-repel continuation
inline constexpr int32_t kLayoutChangedOnly = 11;  // as 1; a continuation stops at a changed paragraph

// TextHeightChanged's delta that asks for a recount.
inline constexpr int32_t kHeightRecount = 32767;

// Answers of TextLineFitsFrame.
inline constexpr int32_t kFlowFits = 0;
inline constexpr int32_t kFlowNextColumn = 1;
inline constexpr int32_t kFlowNextFrame = 2;

// Re-breaks lines from line of paragraph, updating the position (running
// height, bottom, chain index, column; the layout frame in the story). Sets
// *changed to 1 when any line changed. 0, or -1 when an allocation or block
// operation failed (the text stays whole).
int32_t TextLayout(TextStory* story, int32_t* changed, int32_t* running_height, int32_t* bottom,
                   int32_t* chain, int32_t* column, TextLine* line, Paragraph* paragraph, int32_t mode,
                   int32_t redraw, int32_t step_back);
// Lays the lines out again from the caret line, redrawing what changed.
void TextLayoutFromCaret(TextStory* story, int32_t changed);

// The first frame from frame on (by next links) whose chain index is at least
// index. With extend, a page's main text frame that ends the chain asks for
// new pages while the index lies beyond it. Without, the chain's last frame
// when the index lies beyond it.
Object* TextChainFindFrame(TextStory* story, Object* frame, int32_t index, int32_t extend);
// Walks back from frame while index is below the frame's chain index.
Object* TextChainFindFrameBack(TextStory* story, Object* frame, int32_t index, int32_t flag);

// Whether line (its bottom at *bottom) fits its column of frame: kFlow...
// Sets its space left and column when it fits; when it moves, the line
// before it gets its space left and *bottom becomes the line's bottom at the
// top of a column.
int32_t TextLineFitsFrame(TextLine* line, Paragraph* paragraph, int32_t* bottom, int32_t column,
                          TextStory* story, Object* frame);
// 1 when *bottom lies at or above the column top; *bottom then becomes the
// bottom of line as the last line of its column. Else 0.
int32_t TextLineAtColumnTop(TextLine* line, int32_t* bottom, TextStory* story, Object* frame);
// Applies a height change of line to the position.
void TextLineAdvance(TextLine* line, Paragraph* paragraph, int32_t delta, int32_t* running_height,
                     int32_t* bottom, int32_t* chain, int32_t* column, int32_t redraw, TextStory* story);
// The same for a line whose height changed by height_change without the
// redraw and caret work: a line that no longer fits moves on a column or
// frame, one that became small enough at a column top moves back to the end
// of the column before; its space left is set from its new bottom.
void TextRelayoutLineHeight(TextLine* line, Paragraph* paragraph, int32_t* y, int32_t* chain, int32_t* column,
                            int32_t height_change, TextStory* story);
// Fits the line after line again and comes back to line's position.
void TextLineRecheck(TextLine* line, Paragraph* paragraph, int32_t* running_height, int32_t* bottom,
                     int32_t* chain, int32_t* column, int32_t redraw, TextStory* story);
// The bottom margin, plus the bottom reserve of a page's main text frame
// (internal units).
int32_t TextFrameBottomInset(TextStory* story, Object* frame);

// Recomputes frames needed and last frame height by flowing all lines from
// the story's start (or from the caret).
void TextFlowChain(TextStory* story, Object* frame, int32_t from_caret);
// Adds a height change (points) to the bookkeeping; kHeightRecount recounts.
// Grows or shrinks a page main text's pages.
void TextHeightChanged(int32_t delta, TextStory* story);
// Removes the pages the main text no longer needs.
void TextTrimFrames(TextStory* story);
void TextChainCountUp(TextStory* story);
void TextChainCountDown(TextStory* story);

// Flows from line to the caret line and puts the caret's bottom, column and
// frame there.
void TextCaretRelocate(TextLine* line, Paragraph* paragraph, int32_t* running_height, int32_t* bottom,
                       int32_t* chain, int32_t* column, TextStory* story);
// 1 when the caret is on line, after it in paragraph, or in a later
// paragraph.
int32_t TextCaretInRange(TextLine* line, Paragraph* paragraph, TextStory* story);

// Keep-together of one paragraph whose first line's position is given: 0
// nothing to do, 2 an automatic column break was set before it, 1 one was
// removed.
int32_t TextKeepCheck(TextLine* first, Paragraph* paragraph, int32_t bottom, int32_t chain, int32_t column,
                      Object* frame, int32_t full_relayout, TextStory* story);
// The keep-together pass over the whole story; 1 when anything changed.
int32_t TextKeepTogether(int32_t redraw, TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_LAYOUT_H_
