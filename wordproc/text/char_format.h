// Character formatting of a story: applying a change of font, size, style
// bits or colours to the selection (TextApplyCharFormat), the style commands,
// the story's typing format and the document's repeat memory, and the undo
// records of a character-format step and of a typing step.
//
// Undo records. A formatting or typing command makes its record before it
// changes anything and leaves it in the document world's pending-undo slot
// (DocWorld::pending_undo); the command's core undo step takes it from there
// and owns it from then on. The step hands it back through the frame's
// messages 38 (undo: the Apply functions) and 40 (free: the Free functions),
// as a holder: the address of the step's record pointer. Records keep
// positions as numbers (paragraph from 0, line in the paragraph from 0,
// offset), never pointers into the story, so an undo after any re-layout
// lands where the step was made. Records are allocated with MemCalloc; a
// failed allocation leaves the slot empty and the change goes ahead without
// an undo record.
#ifndef WORDPROC_TEXT_CHAR_FORMAT_H_
#define WORDPROC_TEXT_CHAR_FORMAT_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// Character change mask bits (TextApplyCharFormat, TextSetTypingFormat and the
// repeat memory). "Current format" is the story's typing format; "typing
// font spec" its font description (TextStory::typing_spec).
inline constexpr uint32_t kCharSetStyle = 0x1;     // style bits of the value's low byte on (0: all off)
inline constexpr uint32_t kCharClearStyle = 0x2;   // style bits of the value's low byte off (0: all off)
inline constexpr uint32_t kCharAssignStyle = 0x4;  // style byte := the value's low byte
inline constexpr uint32_t kCharRaise = 0x8;        // superscript and subscript from the current format
inline constexpr uint32_t kCharFont = 0x10;        // the current core font
inline constexpr uint32_t kCharTextColour = 0x20;
inline constexpr uint32_t kCharBackColour = 0x40;
inline constexpr uint32_t kCharFormat1 = 0x80;
inline constexpr uint32_t kCharFormat2 = 0x100;
inline constexpr uint32_t kCharFace = 0x200;       // face, weight, reserved word, font flag
inline constexpr uint32_t kCharSize = 0x400;       // size from the typing font spec
inline constexpr uint32_t kCharSizeUp = 0x800;     // one point larger
inline constexpr uint32_t kCharSizeDown = 0x1000;  // one point smaller, never below 3 points
inline constexpr uint32_t kCharQuiet = 0x2000;     // also an empty selection; no redraw
inline constexpr uint32_t kCharQuiet2 = 0x4000;
inline constexpr uint32_t kCharSmallCaps = 0x8000;
inline constexpr uint32_t kCharStrike = 0x10000;
inline constexpr uint32_t kCharScale = 0x20000;    // weight, reserved word, font flag and scale
inline constexpr uint32_t kCharSpacing = 0x40000;  // weight, reserved word, font flag and spacing

// Bits of a run's second style byte.
inline constexpr uint8_t kStyle2Superscript = 1;
inline constexpr uint8_t kStyle2Subscript = 2;
inline constexpr uint8_t kStyle2SmallCaps = 4;
inline constexpr uint8_t kStyle2Strike = 8;

// The smallest size a size change leaves (3 points) and its step (1 point).
inline constexpr int32_t kCharSizeMin = 3000;
inline constexpr int32_t kCharSizeStep = 1000;

// Kinds of the repeat memory (DocRecord::repeat).
inline constexpr int32_t kRepeatNone = 0;
inline constexpr int32_t kRepeatChar = 1;
inline constexpr int32_t kRepeatPara = 2;

// Applies the mask to the selection (value: the style byte for 0x1, 0x2,
// 0x4). Nothing with an empty selection unless 0x2000 or 0x4000 is set. Out
// of memory: the error signal; the runs changed so far keep the change.
void TextApplyCharFormat(TextStory* story, Object* frame, uint32_t mask, uint32_t value);
// TextSetTypingFormat (declared in para_format.h) takes the masked fields of
// the repeat memory into the typing format and applies them to a selection.

// Style commands: change the typing format's style bytes, apply them to a
// selection, and record them in the repeat memory. bits 0: plain.
void TextSetStyleBits(TextStory* story, Object* frame, uint8_t bits, int32_t on);
void TextSetPlain(TextStory* story, Object* frame, int32_t on);
void TextSetSuperscript(TextStory* story, Object* frame, int32_t on);
void TextSetSubscript(TextStory* story, Object* frame, int32_t on);
void TextSetSmallCaps(TextStory* story, Object* frame, int32_t on);

// The character-format undo record of the selection (all its paragraphs'
// runs) into the pending slot; SetRange stores the caret and selection.
void CharUndoBegin(TextStory* story, Object* frame);
void CharUndoSetRange(TextStory* story, Object* frame);
// Restores the saved runs, selection, caret and style bytes.
void CharUndoApply(TextStory* story, Object* frame, void** holder);
void CharUndoFree(void** holder);

// Typing undo. Begin with mode 171 appends text to the pending record (the
// typing joined the pending step); any other mode makes a new record with the
// caret and selection before typing. SetRange stores the positions after
// typing and whether a text-undo step (a deletion) is held.
inline constexpr int32_t kTypingNewStep = 170;
inline constexpr int32_t kTypingJoined = 171;
inline constexpr int32_t kTypingTextMax = 199;
void TypingUndoBegin(const char* text, int32_t length, TextStory* story, Object* frame, int32_t mode);
void TypingUndoSetRange(TextStory* story, int32_t deletion);
// Removes the typed text, gives a deletion back, restores the selection.
void TypingUndoApply(TextStory* story, Object* frame, void** holder);
void TypingUndoFree(void** holder);

// Paste undo. Begin, before the paste deletes a selection, makes the record
// in the holder with a copy of the selection and where the paste starts;
// SetEnd stores where the pasted text ends. Apply removes the pasted text and
// puts the replaced selection back.
void PasteUndoBegin(TextStory* story, Object* frame, void** holder);
void PasteUndoSetEnd(TextStory* story, void** holder);
void PasteUndoApply(TextStory* story, Object* frame, void** holder);
void PasteUndoFree(void** holder);

// Frees any kind of format or typing record in a holder (the world's pending
// slot when a command did not take it).
void TextUndoRecordFree(void** holder);

// A text position as numbers, which survive a re-layout: paragraph from the
// story's first (0), line in the paragraph (0), offset in the line.
typedef struct NumberedPosition {
  int32_t para;
  int32_t line;
  uint16_t offset;
} NumberedPosition;
NumberedPosition TextNumberPosition(const TextPosition& at, TextStory* story);
TextPosition TextPositionOfNumber(const NumberedPosition& at, TextStory* story);
// Character index of a position in its paragraph, and back.
uint32_t TextPositionIndex(const TextPosition& at);
TextPosition TextPositionAtIndex(Paragraph* paragraph, uint32_t index);

// True for a story of one empty paragraph, and for a paragraph of one empty
// line.
bool StoryIsEmpty(const TextStory* story);
bool ParaIsEmpty(const Paragraph* paragraph);

// The formatting and typing text commands (object message 27): the
// character steps 76-81 and 158 and typed text 170 and 171. 0 done, -1 not a
// command of this family.
int32_t TextFormatCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument);

#endif  // WORDPROC_TEXT_CHAR_FORMAT_H_
