// The geometry of a multi-column frame: where each column's indents and tab
// stops lie, which tab stops survive a change, and the ruler marks of the
// caret paragraph that the horizontal ruler shows and lets the user drag or
// add (object messages 42 to 45).
//
// Indents and tab positions are stored for column 0, from the frame's left
// edge; column k lies k column steps further right. Ruler positions are from
// the page's left edge (the frame's From Left added).
#ifndef WORDPROC_TEXT_COLUMN_GEOMETRY_H_
#define WORDPROC_TEXT_COLUMN_GEOMETRY_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// Ruler mark kinds.
inline constexpr int32_t kMarkLeftIndent = 1;
inline constexpr int32_t kMarkFirstIndent = 2;
inline constexpr int32_t kMarkRightIndent = 3;
inline constexpr int32_t kMarkImplicitTab = 4;
inline constexpr int32_t kMarkLeftTab = 5;  // 5-8: left, right, centred, decimal
inline constexpr int32_t kMarkRightTab = 6;
inline constexpr int32_t kMarkCentreTab = 7;
inline constexpr int32_t kMarkDecimalTab = 8;
inline constexpr int32_t kMarkGapEdge = 9;
inline constexpr int32_t kMarkEnd = 0x8000;
// A mark list holds at most 99 marks and the terminator in a buffer of 100
// marks and a terminator word (2 × 100 + 1 words).
inline constexpr int32_t kRulerMarkMax = 99;
inline constexpr int32_t kRulerMarkWords = 201;

// The argument of messages 43, 44 and 45.
inline constexpr int32_t kRulerMoved = 0;
inline constexpr int32_t kRulerTabDropped = 1;
inline constexpr int32_t kRulerLeftWithFirst = 2;
typedef struct RulerChange {
  int32_t* marks;  // kind and position pairs, ended by kMarkEnd
  int32_t index;   // the mark concerned
  int32_t new_position;
  int32_t old_position;
  int32_t mode;  // kRuler...
} RulerChange;

// Half an inch: the least a column keeps; one inch: the least an indent
// keeps from the opposite one.
inline constexpr int32_t kMinIndentRoom = 72000;
// Implicit tab marks start this far beyond the start at least.
inline constexpr int32_t kImplicitTabSlack = 5;

// Column step W = (w − l − r + g) / n.
int32_t ColumnStep(const TextStory* story);
// Right edge of the caret paragraph's text in column k.
int32_t ColumnRightEdge(const Paragraph* paragraph, const TextStory* story, int32_t column);
// The lowest first-line or left indent, and right indent, allowed.
int32_t ColumnMinIndent(const TextStory* story);
int32_t ColumnMinRightIndent(const TextStory* story);

// Drops the tab stops not strictly between the smaller indent and the right
// edge of column 0.
void ColumnClipTabs(Paragraph* paragraph, TextStory* story, Object* frame);
// Removes the index-th tab stop (0-based); nothing when there is none.
void ParaRemoveTab(int32_t index, Paragraph* paragraph);
// The index-th tab stop and its position in the column, or null.
TabStop* ColumnTabStop(int32_t index, int32_t* position, Paragraph* paragraph, int32_t column,
                       TextStory* story, Object* frame);

// Fills out (kRulerMarkWords words) with the marks of the caret paragraph.
void RulerMarksBuild(int32_t* out, TextStory* story, Object* frame);
// Message 42: builds the document's mark list and hands it to the ruler.
int32_t RulerMarksQuery(TextStory* story, Object* frame);
// Message 43: a mark was dragged.
int32_t RulerMarkMoved(TextStory* story, Object* frame, RulerChange* change);
// Message 44: a drag ended.
int32_t RulerMarksApply(TextStory* story, Object* frame, RulerChange* change);
// Message 45: a new tab stop at the record's new position.
int32_t RulerTabAdd(TextStory* story, Object* frame, RulerChange* change);
// While the story is edited: the frame becomes the document's ruler source
// and the ruler is drawn again.
void TextSetRulerSource(TextStory* story, Object* frame);

#endif  // WORDPROC_TEXT_COLUMN_GEOMETRY_H_
