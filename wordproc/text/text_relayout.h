// Chain walking, invalidation of what changed, the re-layout passes and
// caret placement, numbered positions and Go To.
//
// Passes open the story's measuring context (a handle lent by the page
// view) around their work and close it on every path; they answer 0, or -1
// when the layout driver failed.
#ifndef WORDPROC_TEXT_TEXT_RELAYOUT_H_
#define WORDPROC_TEXT_TEXT_RELAYOUT_H_

#include <cstdint>
#include <functional>

#include "core/grect.h"

struct GInfo;
struct Object;
struct Paragraph;
struct TextLine;
struct TextStory;

// Walks from a story's start keep the places they passed per story and
// check them against the lines as they go, so a walk gives the same places
// and leaves the lines as a full walk would. on = 0 walks in full (for
// comparison); a freed story's places are forgotten.
void TextLineCacheUse(int32_t on);
// Holds a story's lines (on = 1) or lets them go (on = 0); holds nest.
// Walks under a hold take the places that an earlier walk under it checked
// as they stand, without checking them again, while the text's records
// have not changed since (TextRecordsChangeCount). Callers that only show
// or select text between two walks hold.
void TextLinesHold(TextStory* story, int32_t on);
void TextLineCacheForget(const TextStory* story);

// The first and last frames of frame's chain; null for a null frame.
Object* TextChainFirst(TextStory* story, Object* frame);
Object* TextChainLast(TextStory* story, Object* frame);

// Invalidates every visible frame of the chain in strips of 24000 units;
// with update_now the window repaints at once.
void TextChainInvalidate(TextStory* story, Object* frame, int32_t update_now);
// Invalidates a column's band from top to bottom (internal units from the
// frame's top); nothing when a handle is given.
void TextInvalidateColumnBand(int32_t top, int32_t bottom, int32_t chain, int32_t column, TextStory* story,
                              Object* frame, GInfo* g);

// Lays the paragraph of line out again from its first line (line's bottom
// at y); *result is 1 when a line changed.
int32_t TextLayoutFromLine(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                           int32_t* result, TextStory* story, int32_t changed_only);
// Lays out every paragraph (only the changed ones while the story's
// relayout_suppress is set), then places the caret again.
int32_t TextRelayoutParagraphs(TextStory* story);
// Lays the whole story out again; with redraw, redraws the chain.
int32_t TextRelayoutAll(TextStory* story, int32_t redraw);

// The chain index of the frame that holds line, by a walk from the story's
// start (the caret stays).
int32_t TextLineChainIndex(TextStory* story, TextLine* line);

// Breaks a paragraph of generated text (its characters one run of memory
// outside the story's blocks, from its first line's start, as long as its
// lines together) into lines of the story's frame width, in one column, and
// measures their heights. Every line takes the first line's generated word.
// 0, or 2 when memory runs out (the paragraph keeps the lines made so far,
// its text whole).
int32_t TextBreakGeneratedPara(Paragraph* paragraph, TextStory* story, Object* frame);

// Places the caret at offset of line (its paragraph found by the walk) and
// finds its frame and column.
void TextSetCaretAt(Paragraph* paragraph, TextLine* line, int32_t offset, int32_t flag, TextStory* story,
                    Object* frame);

// Calls visit for every line of the story in text order with the chain
// index of the frame that holds it, as the caret placement finds it.
void TextVisitLineFrames(TextStory* story, Object* frame,
                         const std::function<void(TextLine*, int32_t)>& visit);

// Numbered positions: paragraph number from the story's first (0), line
// number from the paragraph's first. Numbers beyond the story clamp to its
// last paragraph and line.
void ParaLineToIndex(int32_t* para_number, int32_t* line_number, Paragraph* paragraph, TextLine* line,
                     TextStory* story);
void IndexToParaLine(int32_t para_number, int32_t line_number, Paragraph** paragraph, TextLine** line,
                     TextStory* story);
void TextPositionToIndex(int32_t* para_number, int32_t* line_number, TextStory* story);
void TextPositionFromIndex(int32_t para_number, int32_t line_number, int32_t offset, TextStory* story);

// The first line shown in the frame of chain index *index.
void TextFrameStartLine(Paragraph** paragraph, TextLine** line, int32_t* index, int32_t* column,
                        TextStory* story, Object** frame);
// Caret to the end of the story's last line.
void TextCaretToStoryEnd(TextStory* story, Object* frame);
// Caret to the first line of the frame of that chain index; past the last
// frame, to the story's end.
void TextGoToPosition(int32_t index, TextStory* story, Object* frame);
void TextGoToFirstFrame(TextStory* story, Object* frame);
void TextGoToNextFrame(TextStory* story, Object* frame);
// To the top of the caret's frame, or from its top to the previous frame.
void TextGoToPrevFrame(TextStory* story, Object* frame);

// Invalidates the lines of the selection: flag 1 to the selection end
// line, flag 0 from the selection start to the end of the chain.
void TextInvalidateSelection(TextStory* story, int32_t flag);
// Invalidates the caret line urgently.
void TextDrawCaret(TextStory* story, Object* frame);
// Lays one paragraph out again and places the caret.
int32_t TextReflowToPara(Paragraph* paragraph, TextStory* story);
// Lays the caret paragraph out again from the caret line and flows the chain.
int32_t TextReflowAtCaret(TextStory* story);
// Lays out the paragraphs of the selection and, with redraw, invalidates
// from the selection start on.
int32_t TextRedrawChanged(TextStory* story, int32_t redraw);
// Measures the heights of a paragraph's lines again from its first line
// (line, whose bottom y, chain index and column are given, leads there),
// moving each line on or back as its new height asks.
void TextRelayoutParaLines(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                           TextStory* story);
// Writes line spacing mode, line spacing value, space before and after
// (0xFF keeps a byte) on the caret paragraph or the selection's, and lays
// the lines out again.
int32_t TextSetParaSpacing(TextStory* story, uint8_t mode, uint8_t value, uint8_t before, uint8_t after);
// The same over the paragraphs of the selection; with from_selection_start
// the caret goes to the start of the selection start paragraph first and
// stays there.
int32_t TextApplyParaSpacingRange(TextStory* story, uint8_t mode, uint8_t value, uint8_t before,
                                  uint8_t after, int32_t from_selection_start);
// Lays the story out again from the paragraph where the frame of chain index
// starts, then keeps paragraphs together or invalidates the chain.
int32_t TextReflowFrameStart(int32_t index, TextStory* story);
// Hides the selection, invalidates the caret paragraph from the caret line
// and recomputes the caret's x.
void TextRefreshFromCaret(TextStory* story, Object* frame);
// The caret position in numbered form and the number of paragraph (the
// story's first is 0), which survive a re-layout.
void TextParaIndex(Paragraph* paragraph, int32_t* caret_para, int32_t* caret_line, int32_t* para_number,
                   TextStory* story);

// The text position at point (page coordinates) in frame hit: paragraph,
// line, pointer, x, offset, the line's bottom, column, chain index and frame.
// A point outside the text lands on the nearest line; beyond the text, on
// the story's last line. With side_flag: -1 more than 6000 units left of
// the line, 1 as far right of it, else 0.
int32_t TextHitTest(Paragraph** paragraph, TextLine** line, uint8_t** pointer, int32_t* x, uint16_t* offset,
                    int32_t* bottom, int32_t* column, int32_t* index, TextStory* story, Object** frame,
                    GPoint point, Object* hit, GInfo* g, int32_t side_flag);

// Places the caret at point (page coordinates) in frame hit and collapses
// the selection there; answers the hit test's side (-1 left of the line).
int32_t TextClickCaret(TextStory* story, Object* frame, GPoint point, Object* hit);

#endif  // WORDPROC_TEXT_TEXT_RELAYOUT_H_
