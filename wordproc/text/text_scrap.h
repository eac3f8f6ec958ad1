// Text scraps: detached copies of a piece of a story (paragraphs with their
// lines, runs and tab stops, and one block holding the copied bytes). A scrap
// carries text between places that must not share records: the clipboard,
// the text undo, a copied frame's private text and plain strings inserted as
// if typed.
//
// A scrap paragraph's first-line and left indents and tab positions are kept
// relative to the source frame's left text margin, its right indent to the
// right one; a paste adds the target's margins. Its lines point into the
// scrap's block. Its runs are ScrapRun records: starts relative to the
// copied text, and the description of the run's font, so that a paste into
// another document finds or makes the matching font entry there. A scrap
// holds no use of any font entry and no marker reference: freeing it
// releases nothing.
#ifndef WORDPROC_TEXT_TEXT_SCRAP_H_
#define WORDPROC_TEXT_TEXT_SCRAP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "wordproc/text/text_story.h"

// A run of a scrap paragraph: the run, then the font entry it named (only
// the number and the description are filled in).
typedef struct ScrapRun {
  TextRun run;
  GFont font;
} ScrapRun;

// Plain strings: lines of a scrap built from one are at most this long.
inline constexpr int32_t kPlainLineMax = 60;
// The paragraph mark of plain strings, and the byte that stands for a
// literal backslash in them.
inline constexpr uint8_t kPlainParaMark = 0xB6;
inline constexpr uint8_t kPlainBackslash = 1;
// Escape flags of TextGetSelection; kSelectionRaw writes every byte as it
// stands.
inline constexpr uint32_t kEscapeTab = 1;
inline constexpr uint32_t kEscapeTime = 2;
inline constexpr uint32_t kEscapeDate = 4;
inline constexpr uint32_t kEscapeParagraph = 8;
inline constexpr uint32_t kEscapePageNumber = 16;
inline constexpr uint32_t kEscapePageCount = 32;
inline constexpr uint32_t kEscapeNoBreakSpace = 64;
inline constexpr uint32_t kSelectionRaw = 0xFFFFFFFFu;

// Joins each run into the one before it when their formats are equal (the
// later one's font use is released). Answers the number of runs removed.
int32_t ParaMergeRuns(Paragraph* paragraph, TextStory* story);

// 2 when the scrap holds no paragraph, else 0.
int32_t ScrapIsEmpty(TextScrap* scrap, TextStory* story);
// A new scrap run with the run's format and its font's description; null
// when memory runs out.
ScrapRun* ScrapRunFromRun(TextRun* run, TextStory* story);
// A paragraph style number the document does not know becomes 1.
void ParaCheckStyle(Paragraph* paragraph, DocRecord* document);

// Copies the selection into scrap (whatever it held is freed first). Unless
// raw, marker runs and the field-marker codes 5 and 6 are left out. The
// clipboard scrap also puts the text on the clipboard. 0 ok; 1 when memory
// ran out (the scrap is then empty, the error signalled).
int32_t TextCopyToScrap(TextScrap* scrap, TextStory* story, Object* frame, int32_t raw);
// Inserts the scrap at the caret; the caret ends behind the pasted text with
// no selection. With force_format the caret paragraph takes the first scrap
// paragraph's format when the caret is at its start. The clipboard scrap
// pastes another program's text from the clipboard when that is what the
// clipboard holds. 0 ok (also for an empty scrap: a beep); 1 when memory or
// the story's blocks ran out (what was pasted so far stays).
int32_t TextPasteScrap(TextScrap* scrap, TextStory* story, Object* frame, int32_t force_format);
// Frees the scrap's block (length 0) and paragraphs; story may be null.
void TextScrapFree(TextScrap* scrap, TextStory* story);

// Pastes a NUL-terminated plain string with backslash escapes at the caret
// as if typed, in the story's typing format and the caret paragraph's
// format. 1 when the string yields no text (nothing changes) or memory runs
// out; else the paste's result.
int32_t TextInsertPlain(const char* string, TextStory* story, Object* frame, int32_t force_format);
// One pass over a plain string: with size_pass the bytes of text it yields;
// else builds the scrap paragraphs into list, their text into block (as
// many bytes as the size pass answered): 0, or 1 when memory runs out.
int32_t TextPlainToScrap(const char* string, uint8_t* block, SList* list, int32_t size_pass, TextStory* story,
                         Object* frame);
// The selection as a plain string in out (size bytes, NUL-terminated) with
// the escapes that flags select; one_paragraph stops at the first
// paragraph's end. 1 when text was written, 0 for an empty selection.
int32_t TextGetSelection(char* out, int32_t size, int32_t one_paragraph, uint32_t flags, TextStory* story);

// Another program's clipboard text (count bytes, up to a NUL) as a plain
// string: line ends become paragraph marks, a backslash stands for itself,
// a paragraph mark byte stays a character, and every byte outside the
// story's alphabet becomes a space.
std::string TextForeignToPlain(const char* text, size_t count);

#endif  // WORDPROC_TEXT_TEXT_SCRAP_H_
