// Fields: the current time and date as text in the document's styles, page
// and note numbers in the document's number style, and the show functions
// that line drawing calls to draw or measure the updating fields.
//
// Show modes: 0 insert the text at the caret, 1 draw it at the drawing
// handle's current position, 2 answer its width.
#ifndef WORDPROC_TEXT_TEXT_FIELDS_H_
#define WORDPROC_TEXT_TEXT_FIELDS_H_

#include <cstdint>

#include "core/gfont.h"

struct Object;
struct TextStory;

inline constexpr int32_t kFieldInsert = 0;
inline constexpr int32_t kFieldDraw = 1;
inline constexpr int32_t kFieldMeasure = 2;
// A field's text fits in this many bytes (the longest roman numeral of a
// 16-bit number is 83 characters).
inline constexpr int32_t kFieldTextMax = 84;

// Local time as fields read it.
typedef struct FieldTime {
  int32_t year;   // four digits
  int32_t month;  // 1-12
  int32_t day;
  int32_t hour;  // 0-23
  int32_t minute;
  int32_t second;
} FieldTime;
// The clock fields read; null restores the system's local time.
typedef void (*FieldClockFunc)(FieldTime* out);
void FieldSetClock(FieldClockFunc clock);
void FieldNow(FieldTime* out);

// The current time (date) in the document's time (date) style; a style
// outside the tables writes the empty text. out holds kFieldTextMax bytes.
void FieldFormatTime(char* out, TextStory* story);
void FieldFormatDate(char* out, TextStory* story);
// The number in the document's number style.
void FormatNumberStyle(uint16_t number, char* out, TextStory* story);

// Mode 0 inserts the current time (date) as plain characters at the caret;
// 1 draws it; 2 answers its width. 0 in modes 0 and 1.
int32_t FieldInsertTime(GInfo* g, TextStory* story, Object* frame, int32_t mode);
int32_t FieldInsertDate(GInfo* g, TextStory* story, Object* frame, int32_t mode);
// Insert the updating time (field character 3) and date (2) at the caret.
void FieldInsertUpdatingTime(TextStory* story, Object* frame);
void FieldInsertUpdatingDate(TextStory* story, Object* frame);
// Insert the page number (1) and the page count (4); only in a header or
// footer frame (the story's message frame), else only the caret position
// is shown again.
void FieldInsertPageNumber(TextStory* story);
void FieldInsertPageCount(TextStory* story);
// End the caret paragraph with a page break (only in a page's main text;
// the frames the story fills are counted again) or a column break (not in
// a header or footer frame).
void TextInsertPageBreak(TextStory* story);
void TextInsertColumnBreak(TextStory* story);

// Formats number into buffer and draws it (any mode but 2) or answers its
// width (mode 2).
int32_t FieldShowNumber(GInfo* g, char* buffer, Object* frame, int32_t mode, int32_t number);
// The printed number of the frame's page (of the last page), shown as above.
int32_t FieldShowPageNumber(GInfo* g, char* buffer, Object* frame, int32_t mode);
int32_t FieldShowPageCount(GInfo* g, char* buffer, Object* frame, int32_t mode);

// The number of a note mark (the story's current marker number): the
// document's first note number plus the id (anchors, from 2048 on, count
// from 2048; the end of the note area, 4095, shows nothing). Mode 2 answers the width; any other mode
// draws at the pen and answers 0.
int32_t NoteDrawNumber(GInfo* g, TextStory* story, Object* frame, int32_t mode);

#endif  // WORDPROC_TEXT_TEXT_FIELDS_H_
