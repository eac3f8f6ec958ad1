// Drawing and measuring one laid-out line. Both go through one walk over the
// line (text area, text repel, centring, justification, tab stops and coded
// text) that either draws or only advances the pen, so the caret, hit testing
// and line breaking agree to the unit with what is drawn.
//
// x positions are internal units from the frame's left edge; y positions of
// lines are whole points from the frame's top.
#ifndef WORDPROC_TEXT_TEXT_LINE_H_
#define WORDPROC_TEXT_TEXT_LINE_H_

#include <cstdint>

#include "core/gdraw.h"
#include "wordproc/text/text_story.h"

// Column index of footnote lines: drawn as if the frame had one column.
inline constexpr int32_t kFootnoteColumn = 32;
// TextLineMeasure counts: one position beyond the line's end, the whole line.
inline constexpr int32_t kMeasureBeyondEnd = 32766;
inline constexpr int32_t kMeasureWholeLine = 32767;
// Repel limits when nothing repels.
inline constexpr int32_t kRepelNoneLeft = -2147483647;
inline constexpr int32_t kRepelNoneRight = 2147483647;
// Space dots gathered before they are filled.
inline constexpr int32_t kDotBatch = 300;

// Draws the line at once with a graphics handle; without one, invalidates
// the line's rectangle through the view service (flag set: urgently), and
// the same rectangle in every other frame showing the story unless the
// frame is a page's main text frame. y is the line's bottom in points.
void TextLineRefresh(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                     TextStory* story, Object* frame, GInfo* g, int32_t flag);
// How the line meets the selection: 0 not at all (or nothing selected), 1
// wholly inside, 2 it holds the selection start only, 3 the end only, 4 both.
int32_t TextLineSelectionPart(TextLine* line, Paragraph* paragraph, TextStory* story);
// Draws count characters of coded text at the pen; count 0 draws the empty
// text (a flush of the text output).
void TextDrawChars(GInfo* g, const uint8_t* text, int32_t count, TextLine* line, TextStory* story,
                   Object* frame);
// Fills a tab's gap of `gap` units from the pen (on the baseline): with the
// paragraph's leader (one or two characters, not a lone space) on the grid
// of the leader's width from the frame's left edge, in the colours of the
// foreground and background indexes; with codes shown on a screen, the tab
// mark over it. The pen goes back to the gap's start. Mode 0 draws nothing.
void TextDrawTab(GInfo* g, TextLine* line, Paragraph* paragraph, int32_t mode, int32_t foreground,
                 int32_t background, int32_t baseline, int32_t gap, TextStory* story, Object* frame);
// Fills the line's box from x (absolute) over width with the fill colour.
void TextFillRunBackground(TextLine* line, GInfo* g, int32_t x, int32_t baseline, int32_t width,
                           Object* frame);
// Asks the program's text-fit query how many characters of a piece fit
// before the story's fit width; 0 when the piece holds a code (other than
// tab) or the query gives no usable answer, else the answer offset by first.
int32_t TextFitChars(GInfo* g, const uint8_t* text, int32_t count, TextStory* story, Object* frame, int32_t x,
                     int32_t first);

// Draws the line whose bottom lies y points below the frame's top.
void TextDrawLine(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column, GInfo* g,
                  TextStory* story, Object* frame);
// The x reached after count characters of the line. Mode 1 starts from the
// text area, mode 0 at start_x. 0 when no handle can be had.
int32_t TextLineMeasure(TextLine* line, Paragraph* paragraph, int32_t justification, int32_t mode,
                        int32_t start_x, int32_t y, int32_t count, int32_t chain, int32_t column,
                        TextStory* story, Object* frame, GInfo* g);
// Width of the line's text run by run (trailing spaces not counted).
int32_t TextMeasureLineWidth(TextLine* line, Paragraph* paragraph, TextStory* story, Object* frame, GInfo* g);
// Width of one character in the font of its run.
int32_t TextCharWidth(const uint8_t* character, TextLine* line, Paragraph* paragraph, TextStory* story,
                      Object* frame, GInfo* g);
// Selects the run's font and style (style2: the adjusted second style byte).
// 1 when a font was selected.
int32_t TextSetRunFont(GInfo* g, TextRun* run, uint8_t style2, TextStory* story, Object* frame);
// Draws (measures) text holding text codes; count_limit bounds the bytes
// looked at. The measure answers the width.
void TextDrawCodedText(GInfo* g, const uint8_t* text, int32_t count, int32_t count_limit, TextStory* story,
                       Object* frame);
int32_t TextMeasureCodedText(GInfo* g, const uint8_t* text, int32_t count, int32_t count_limit,
                             TextStory* story, Object* frame);
// The repel limits of a band of the frame (top and bottom in points) in a
// repel mode (0, 1, 2, 4); kRepelNone... when nothing repels.
int32_t TextRepelLeft(int32_t chain, int32_t column, int32_t top, int32_t bottom, int32_t mode,
                      TextStory* story, Object* frame);
int32_t TextRepelRight(int32_t chain, int32_t column, int32_t top, int32_t bottom, int32_t mode,
                       TextStory* story, Object* frame);

// View service operations of repel.
inline constexpr int32_t kViewOpInvalidate = 1;
inline constexpr int32_t kViewOpRepel = 15;
inline constexpr int32_t kViewOpRepelAny = 18;

#endif  // WORDPROC_TEXT_TEXT_LINE_H_
