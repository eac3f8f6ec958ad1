// The story's text blocks and the elementary edits on them: making room for
// bytes and closing gaps across the fixed-size blocks, typing one character
// with its formatting run, deleting one character, splitting a paragraph at
// the caret (Enter), joining two paragraphs and setting a paragraph's
// justification.
//
// Edits move bytes only inside one block and whole lines between neighbouring
// blocks. After every operation the story's invariants hold; an insertion
// that cannot be made (1200 blocks, or no memory) answers -1 and leaves the
// text as it was.
#ifndef WORDPROC_TEXT_TEXT_EDIT_H_
#define WORDPROC_TEXT_TEXT_EDIT_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// Makes room for n bytes at pointer inside block, which holds line of
// paragraph. With at_line_start the bytes go in front of the line (its start
// moves instead of its length growing). 0, or -1 when no room can be made.
int32_t TextBlockInsert(int32_t n, int32_t block, uint8_t* pointer, TextLine* line, Paragraph* paragraph,
                        int32_t at_line_start, TextStory* story);
// Removes n bytes at pointer inside block (line of paragraph), then pulls
// whole lines back from the next block while they fit. 0, or -1.
int32_t TextBlockDelete(int32_t n, int32_t block, uint8_t* pointer, TextLine* line, Paragraph* paragraph,
                        int32_t at_line_start, TextStory* story);
// Frees at once every block that lies wholly between the blocks of first
// (of first_para) and last (of last_para), two lines with text whose range
// goes: the lines between that stood in those blocks are emptied and point at
// the end of first's block; the later blocks move down. The number of blocks
// freed. A range deletion that empties many blocks calls it before deleting
// what is left, so that no block pulls back the emptied lines of the others.
int32_t TextBlockDropInside(TextLine* first, Paragraph* first_para, TextLine* last, Paragraph* last_para,
                            TextStory* story);
// Index of the block that holds the line (an empty line stands for the
// nearest non-empty line before it); 0 when none does.
int32_t TextLineBlock(TextLine* line, Paragraph* paragraph, TextStory* story);
// TextLineBlock trying the blocks near and near + 1 before all the others
// (TextLineBlock tries the caret's block): the same answer, found at once
// when the caller knows where the line about is.
int32_t TextLineBlockNear(TextLine* line, Paragraph* paragraph, int32_t near, TextStory* story);

// Whether a byte may stand in a story's text (1-6, 9, 32-127, 160-255).
bool TextCharAllowed(uint8_t character);
// What a plain string may carry: while mail merge substitutes and restores
// its fields (TextPlainFieldMarks on), also the bytes that mark them (0x81
// to 0x83); at all other times what a story may hold.
bool TextPlainCharAllowed(uint8_t character);
void TextPlainFieldMarks(int32_t on);

// Stores one character at the caret with the typing format; the caret stays
// in front of it. 0; -1 when the character is refused or no room can be made
// (nothing changes then).
int32_t TextInsertCharAt(uint8_t character, TextStory* story, Object* frame);
// Types count characters: each is stored and the caret steps over it; then
// the lines from the caret are laid out again. 0, or -1 at the first refused
// character (those before it stay).
int32_t TextInsertChar(const uint8_t* characters, int32_t count, TextStory* story, Object* frame);
// The typing font from the story's typing font description, made the
// current font; null when it cannot be made (the current font stays).
GFont* TextTypingFont(TextStory* story, Object* frame);
// Delete key: removes the character at the caret, joining the next paragraph
// at a paragraph's end. 0; -1 (signalled, nothing changed) at the story's end.
int32_t TextDeleteChar(TextStory* story);
// Backspace: removes the character before the caret. 0; -1 at the story's
// start.
int32_t TextBackspace(TextStory* story);
// Enter: splits the caret paragraph at the caret; the caret goes to the start
// of the new (second) paragraph. With break_flag the break after stays with
// the first. 0, or 2 when memory runs out (nothing changes then).
int32_t TextSplitParagraph(TextStory* story, Object* frame, int32_t redraw, int32_t break_flag);
// Appends next (which must follow paragraph) to paragraph and frees it.
void TextJoinParagraphs(Paragraph* paragraph, Paragraph* next, TextStory* story);
// Sets the justification (0 left, 1 centred, 2 right, 3 full) of the caret
// paragraph or of the selected ones, and publishes 'Just'.
void TextSetJustification(TextStory* story, Object* frame, int32_t justification, int32_t redraw);

// Drops the document's pending text-undo step (its scrap paragraphs) and
// sets the undo state to 0.
void TextUndoFlush(TextStory* story);

// Refreshes the caret's pointer and block from its line and offset.
void TextCaretRefresh(TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_EDIT_H_
