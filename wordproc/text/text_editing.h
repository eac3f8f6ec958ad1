// Editing a story beyond typing: deleting the selection, the one-step text
// undo that restores what the last deletion removed, the keyboard deletions
// by word and to a line's end, transposing two characters, swapping letter
// case, copying and pasting a paragraph format, and the frame's text
// commands for these (Erase, Cut, Copy, Paste, CopyFormat, PasteFormat).
//
// The document's undo record (DocRecord): undo_state 0 none, 2 after a
// deletion (typing uses 1); undo_scrap the deleted text without field codes
// and marker runs; typed_count the characters typed since, at most 250.
// A deletion records its step in the core by executing "Erase" with
// kEraseRecordOnly; undoing that step sends the frame message 38 with text
// command 28, which runs TextUndo.
#ifndef WORDPROC_TEXT_TEXT_EDITING_H_
#define WORDPROC_TEXT_TEXT_EDITING_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// The argument of "Erase" that only records the text-undo step.
inline constexpr intptr_t kEraseRecordOnly = 777;
// Text commands handled here.
inline constexpr int32_t kTextCmdErase = 28;
inline constexpr int32_t kTextCmdSelectAll = 30;
inline constexpr int32_t kTextCmdCut = 45;
inline constexpr int32_t kTextCmdCopy = 46;
inline constexpr int32_t kTextCmdPaste = 47;
inline constexpr int32_t kTextCmdCopyFormat = 148;
inline constexpr int32_t kTextCmdPasteFormat = 149;
// Most characters typed after a deletion that its undo removes again.
inline constexpr int32_t kTypedCountMax = 250;

// Deletes the selection. 0; -1 for an empty selection (a beep) or when the
// story's blocks failed.
int32_t TextDeleteRange(TextStory* story, Object* frame);
// TextDeleteRange with the wait cursor, busy state and status text, then a
// redraw of the chain.
void TextDeleteSelection(int32_t cut, TextStory* story);
// Restores the last deletion's text at the caret after removing what was
// typed since; nothing without a held step. With status_flag "Undoing..."
// shows meanwhile.
void TextUndo(TextStory* story, int32_t status_flag);
// Sets the undo state to 2 and records the step in the core ("Erase").
void TextEraseUndoStep(TextStory* story);
// While on, deletions record no "Erase" step: typing that replaces a
// selection runs inside its own "Typing" step, which undoes the deletion
// too; a step recorded then would make the core drop the typing step it is
// running, and with it the record the typing fills. Calls nest.
void TextEraseStepHold(int32_t on);

// Keyboard deletions: nothing while the mouse tracks; with a selection they
// delete it.
void TextDeleteWordLeft(TextStory* story, Object* frame);
void TextDeleteWordRight(TextStory* story, Object* frame);
void TextDeleteToLineStart(TextStory* story, Object* frame);
void TextDeleteToLineEnd(TextStory* story, Object* frame);
// Both selection ends and the anchor become the caret.
void TextCollapseSelection(TextStory* story);
// Swaps the two characters before the caret (across a line's start);
// refused with a flash where that would join words.
void TextTranspose(TextStory* story, Object* frame);
// Swaps the case of the selected letters but the first of each sentence.
void TextToggleCase(TextStory* story, Object* frame);
// The caret paragraph's format into the document's format clipboard.
void TextCopyFormat(TextStory* story);
// The format clipboard onto the selected paragraphs; nothing when empty.
void TextPasteFormat(TextStory* story);

// Flashes the main window and beeps.
void TextSignalErrorBeep(TextStory* story);
// Beeps.
void TextSignalBeep(TextStory* story);

// The frame's text commands of this family (message 27): 0 done, 1 refused,
// -1 not a command of this family.
int32_t TextEditCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument);

#endif  // WORDPROC_TEXT_TEXT_EDITING_H_
