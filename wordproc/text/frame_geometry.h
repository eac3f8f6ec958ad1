// Changes of a text frame's text area (width, height, margins, columns, gap)
// and the indent arithmetic that keeps paragraphs inside their column.
#ifndef WORDPROC_TEXT_FRAME_GEOMETRY_H_
#define WORDPROC_TEXT_FRAME_GEOMETRY_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// The least width of a text area: a sixth of an inch.
inline constexpr int32_t kMinTextWidth = 12000;
inline constexpr int32_t kMinFrameHeight = 2000;
inline constexpr int32_t kMinTextHeight = 1000;
// The least width of a column, and the gap a reduced column count gets.
inline constexpr int32_t kMinColumnWidth = 36000;
inline constexpr int32_t kReducedGap = 18000;

// Takes the frame's changed geometry (the change list of message 5) into the
// story: refuses a text area too small, reduces columns that no longer fit,
// moves the indents with the margins and re-lays out.
void TextFrameGeometryChanged(TextStory* story, Object* frame, SList* changes);
// ParaClampIndents on every paragraph; 1 when any changed.
int32_t ParaListShiftIndents(int32_t first_delta, int32_t left_delta, int32_t right_delta, TextStory* story,
                             Object* frame);
// Adds the deltas to the indents and clamps them to the column; 1 when a
// clamp or reset changed an indent.
int32_t ParaClampIndents(Paragraph* paragraph, int32_t first_delta, int32_t left_delta, int32_t right_delta,
                         TextStory* story, Object* frame);

#endif  // WORDPROC_TEXT_FRAME_GEOMETRY_H_
