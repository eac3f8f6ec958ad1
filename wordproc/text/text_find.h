// Find and replace in a story: compiling a find or replace text with
// backslash escapes and an optional format specification into a pattern,
// searching forward or backward from the caret, replacing the selected match,
// and reporting.
//
// The engine keeps no state between calls: a search starts from the caret
// and the selection the last call left, and selects what it finds. Callers
// (the Find and Replace dialog, Replace All, mail merge, the speller) keep
// their texts and options themselves. A caller replacing many matches sets
// the story's replace_batch flag around the loop and lays the whole story out
// once at the end (TextRelayoutAll).
//
// Texts come from users and merge data: a pattern is cut at 255 bytes, a
// format escape keeps at most 31 characters of face and 9 of size, a lone
// trailing backslash ends the text; nothing reads or writes past a buffer.
#ifndef WORDPROC_TEXT_TEXT_FIND_H_
#define WORDPROC_TEXT_TEXT_FIND_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// Pattern tokens (bytes of a compiled pattern besides ordinary characters).
inline constexpr uint8_t kFindParaEnd = 7;    // the end of a paragraph that has a successor
inline constexpr uint8_t kFindAnyChar = 8;    // any one character
inline constexpr uint8_t kFindAnyChars = 14;  // characters up to the next token, or to a word's end
// The paragraph mark byte of find texts, and the longest pattern.
inline constexpr uint8_t kFindMarkByte = 0xB6;
inline constexpr int32_t kPatternMax = 255;
// Longest selection text a replacement of the selection copies.
inline constexpr int32_t kReplaceSelectionMax = 254;
// A fast replacement grows the text by at most this many bytes.
inline constexpr int32_t kReplaceFastGrowth = 29;

// The format wanted by a find text, or given by a replace text.
inline constexpr int32_t kFindFaceMax = 31;
inline constexpr int32_t kFindSizeDigits = 9;
typedef struct FindFormatSpec {
  uint8_t style;  // 1 bold, 2 italic, 4 underline
  uint8_t raise;  // 1 superscript, 2 subscript
  char face[kFindFaceMax + 1];
  uint16_t size;            // points; 0: none given
  int32_t style_not_given;  // 1 until a style escape is read
  int32_t font_not_given;   // 1 until a font escape is read
} FindFormatSpec;

// Compiles a find text into out (kPatternMax + 1 bytes, NUL-terminated); the
// format escapes go into spec (reset first) when given. 1 when the pattern
// holds anything but plain characters (paragraph marks, wildcards, field
// codes, format escapes), else 0.
int32_t FindPatternCompile(char* out, const char* text, FindFormatSpec* spec);
// The same for a replace text, where a question mark and an escaped asterisk
// stand for themselves.
int32_t FindReplaceCompile(char* out, const char* text, FindFormatSpec* spec);

// A position while stepping through the story.
typedef struct FindPosition {
  TextLine* line;
  Paragraph* para;
  uint8_t* pointer;
  int32_t offset;
} FindPosition;
// Steps one character on: 1 the next character of the paragraph, 2 moved
// into the next paragraph, 3 at a paragraph end (token 7 and another
// paragraph follows), 0 the end of the story.
int32_t TextStepLine(FindPosition* at, TextStory* story, int32_t token);
// Steps one character back: 1 in the same paragraph, 2 into the previous
// paragraph, 3 at the previous paragraph's end (token 7), 0 the story start.
int32_t TextStepBack(FindPosition* at, int32_t token);
// 1 when the text between the two positions of one paragraph has a space, a
// tab or a paragraph edge on both sides (punctuation is no boundary).
int32_t IsWholeWord(TextLine* start_line, int32_t start_offset, TextLine* end_line, int32_t end_offset);

// Searches from the caret (backward: from the selection start). 1 found
// (the match is selected; the caret at its end, backward at its start), 0
// not found (no wrap; interactive: a beep and "Text not found").
int32_t TextFind(const char* find, int32_t backward, int32_t whole_word, int32_t match_case, TextStory* story,
                 Object* frame, int32_t interactive);

// The find argument of TextReplaceRange that means "the selection itself";
// kReplaceSelectionPlain also leaves the replace text's format escapes out.
inline const char* const kReplaceSelection = nullptr;
inline const char* const kReplaceSelectionPlain = reinterpret_cast<const char*>(static_cast<intptr_t>(-1));
// Replaces the selection by the replace text. find: the find text whose
// match is selected (its paragraph mark and format-only cases change what a
// replacement does), or one of the kReplaceSelection values.
void TextReplaceRange(const char* replace, const char* find, TextStory* story, Object* frame);
// Shows "Replaced %d occurrence(s)" with the count.
void TextReportReplaced(int32_t count, TextStory* story, Object* frame);

#endif  // WORDPROC_TEXT_TEXT_FIND_H_
