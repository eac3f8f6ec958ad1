// Line breaking and the vertical measure of a line: whether a line fits its
// column, where an overflowing line is cut and what moves to the next line,
// what of the next line may come up, and how high a line is.
//
// Widths come from the line measurer (TextLineMeasure), which borrows the
// story's measuring handle; heights and bottoms are whole points, x positions
// internal units from the frame's left edge.
//
// A line never holds 2000 characters or more: a cut whose moved characters
// would not fit the next line's block puts them on a new line of their own,
// and a pull never makes a line that long.
#ifndef WORDPROC_TEXT_TEXT_BREAK_H_
#define WORDPROC_TEXT_TEXT_BREAK_H_

#include <cstdint>

#include "core/gfont.h"
#include "wordproc/text/text_story.h"

// Answers of TextLineFit.
inline constexpr int32_t kFitFits = 0;
inline constexpr int32_t kFitCut = 1;
inline constexpr int32_t kFitCutBack = 2;  // fits, but ends inside a word: back to its last break
inline constexpr int32_t kFitNewLine = 3;  // insert a new line after it before cutting
// Answers of TextPullTest (and codes of TextLinePull).
inline constexpr int32_t kPullNothing = 0;
inline constexpr int32_t kPullWord = 1;
inline constexpr int32_t kPullThree = 2;  // a hyphenated start of three characters
inline constexpr int32_t kPullOne = 3;
inline constexpr int32_t kPullCount = 4;  // the story's pull count of characters
// A measure that a fit query blocked.
inline constexpr int32_t kMeasureBlocked = 2147483647;

// Whether the line fits its column at bottom (points): kFit... The story's
// fit width becomes the line's right limit.
int32_t TextLineFit(TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column, int32_t bottom,
                    TextStory* story, Object* frame);
// Moves the line's excess (after its last break point, or its last character
// when it has none) to the front of next. *caret_moved is set when the caret
// moved onto next. 1 when the two lines' heights changed in sum, 0 when not,
// -1 when a block operation failed (nothing moved then).
int32_t TextLineCut(TextLine* line, TextLine* next, Paragraph* paragraph, int32_t* running_height,
                    int32_t* bottom, TextStory* story, int32_t* caret_moved);
// Where a cut of the first length bytes of text goes: the length that stays,
// after its last break point (len - 1 without one).
int32_t TextLineCutPoint(const uint8_t* text, int32_t length);
// Cuts the line to its first length characters in one move (what repeated
// single-character cuts of a line without break points end with). As
// TextLineCut.
int32_t TextLineCutAt(TextLine* line, TextLine* next, Paragraph* paragraph, int32_t length, TextStory* story,
                      int32_t* caret_moved);
// What of next may come up onto the end of line, whose bottom is bottom:
// kPull...; for kPullCount the count is left in the story.
int32_t TextPullTest(TextLine* next, TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column,
                     int32_t bottom, TextStory* story, Object* frame);
// Moves characters from next's start to line's end by the code of
// TextPullTest. 1 when the heights changed in sum, 0 when not or when
// nothing moved, -1 on failure.
int32_t TextLinePull(int32_t code, TextLine* next, TextLine* line, Paragraph* paragraph, TextStory* story,
                     int32_t* caret_moved);
// Sets the line's height and baseline from the paragraph's spacing and its
// runs' fonts; a change of a non-generated line goes to TextHeightChanged.
void TextLineHeight(TextLine* line, Paragraph* paragraph, TextStory* story);
// The band of a line whose bottom is line_bottom, less the paragraph's space
// before (first line) and after (last line).
void TextLineSpan(TextLine* line, Paragraph* paragraph, int32_t* top, int32_t* bottom, int32_t line_bottom);
// Width of "-" in the font of the run at the line's end; 0 without a
// measuring handle.
int32_t TextHyphenWidth(Paragraph* paragraph, TextLine* line, TextStory* story);
// The metrics of a document font entry (internal units).
void TextFontMetrics(GFont* font, GFontMetrics* metrics);

// The hyphenation points of a zero-terminated word: a non-zero points[i]
// allows a hyphen after character i. points[0] is cleared first; without a
// hyphenation engine (the document's handle 0) or an installed hyphenator
// nothing more is written. The word buffer may be changed.
void HyphenateWord(uint8_t* word, uint8_t* points, TextStory* story);
// The spelling glue installs the hyphenator at start-up; null removes it.
typedef void (*TextHyphenator)(uint8_t* word, uint8_t* points, TextStory* story);
void TextSetHyphenator(TextHyphenator hyphenator);

#endif  // WORDPROC_TEXT_TEXT_BREAK_H_
