// Setting a story up and tearing it down, new paragraphs in the document's
// default format, paragraph styles, and the story queries of the frame
// (first line text, text height).
//
// The document's defaults as a new paragraph reads them (DocRecord):
//   default_tab_interval, default_tabs (a kind of 0 ends them);
//   default_style_bytes: line spacing value, spacing mode, space before,
//     space after, further format bytes 1 and 2;
//   default_para_bytes: justification, keep together, no hyphenation, and
//     the runs' second further format byte;
//   default_run_bytes: the runs' style byte and first further format byte;
//   host.default_font: the runs' font number.
// A style entry's bytes are read the same way: para_bytes as the first three
// default_para_bytes, spacing as default_style_bytes, char_bytes as style
// bytes 1 and 2, further bytes 1 and 2, text and background colour; indents
// as left, first line, right (from the margins) and the tab interval.
//
// Every run holds one use of its font entry; ParaListFree with release_fonts
// and ParaFree drop it.
#ifndef WORDPROC_TEXT_STORY_SETUP_H_
#define WORDPROC_TEXT_STORY_SETUP_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

struct StyleEntry;

// Sets the story up on frame, which must be in a document. 0, or the error
// (2 when memory runs out) with the story's document pointer left null and
// nothing allocated.
int32_t StoryInit(TextStory* story, Object* frame);
// Frees everything the story owns; the document pointer becomes null.
void StoryFree(TextStory* story);
// Applies the style named by core catalogue message 600 to the caret
// paragraph and takes the typing format from it.
void StoryApplyDefaultStyle(TextStory* story, Object* frame);

// A new paragraph in the document's default format (take_font: its run takes
// a use of the font entry), or null when memory runs out.
Paragraph* ParaNew(TextStory* story, Object* frame, int32_t take_font);
// Frees an unlinked paragraph with its tab stops, lines and runs (releasing
// the runs' fonts when the story is initialised).
void ParaFree(Paragraph* paragraph, TextStory* story);
void ParaListFree(SList* list, TextStory* story, int32_t release_fonts);

// Modes of ParaApplyStyle.
inline constexpr int32_t kStyleApply = 0;
inline constexpr int32_t kStyleApplyRelative = -1;
inline constexpr int32_t kStyleTypingOnly = 2;
inline constexpr int32_t kStyleCharactersOnly = 3;
// Applies a style to a paragraph; a positive mode (other than 2 and 3) also
// clamps the indents to the column. previous: the style the paragraph had,
// or null. 0, or 2 when memory runs out.
int32_t ParaApplyStyle(const StyleEntry* style, Paragraph* paragraph, TextStory* story, int32_t mode,
                       const StyleEntry* previous);
// Gives a paragraph of a scrap (indents relative to the margins) the style's
// paragraph format and number, and its run and font description the style's
// character format. 0, or 2 when memory runs out.
int32_t ScrapParaApplyStyle(const StyleEntry* style, Paragraph* paragraph, TextRun* run, GFontSpec* spec,
                            TextStory* story);
// Makes the style's font and format the typing format and the repeat memory.
void TextSetTypingFontFromStyle(TextStory* story, const StyleEntry* style);

// Message 53: with copy, the first line's text, NUL-terminated, into out;
// without, its length + 1 as a 32-bit value into out (0 for an empty line).
int32_t StoryFirstLineText(TextStory* story, Object* frame, void* out, int32_t copy);
// Message 54: the story holds exactly text afterwards (a replace text:
// backslash escapes, 0xB6 and backslash-n paragraph marks).
void StorySetText(TextStory* story, Object* frame, const char* text);
// Message 55, sub-code 0: top + bottom margin + 1000 × the heights of all
// lines, internal units.
int32_t StoryTextHeight(TextStory* story, Object* frame);

// The repeat mask of a style's character part.
inline constexpr uint32_t kRepeatStyleMask = 0x1FC;
// Core catalogue text naming the default style.
inline constexpr int32_t kMsgDefaultStyleName = 600;

#endif  // WORDPROC_TEXT_STORY_SETUP_H_
