// The text commands of the frame being edited (object message 27): the
// dispatch by command number, the typing path with its word check, and the
// small command bodies that live with it: font and size of the typing
// format, justification, line spacing, indents, bullets and hanging indents,
// the format painter and the repeat of the last format change.
//
// Command numbers are shared with the program's command table.
#ifndef WORDPROC_TEXT_TEXT_COMMANDS_H_
#define WORDPROC_TEXT_TEXT_COMMANDS_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

struct DocWorld;

// Command numbers with a body here.
inline constexpr int32_t kCmdRepeat = 50;
inline constexpr int32_t kCmdFindAgain = 52;
inline constexpr int32_t kCmdNoteReference = 55;
inline constexpr int32_t kCmdPageBreak = 59;
inline constexpr int32_t kCmdColumnBreak = 60;
inline constexpr int32_t kCmdPageNumber = 61;
inline constexpr int32_t kCmdPageCount = 62;
inline constexpr int32_t kCmdDate = 63;
inline constexpr int32_t kCmdTime = 64;
inline constexpr int32_t kCmdUpdatingDate = 65;
inline constexpr int32_t kCmdUpdatingTime = 66;
inline constexpr int32_t kCmdLeftJustify = 117;
inline constexpr int32_t kCmdRightJustify = 118;
inline constexpr int32_t kCmdCentreJustify = 119;
inline constexpr int32_t kCmdFullJustify = 120;
inline constexpr int32_t kCmdSingleSpace = 121;
inline constexpr int32_t kCmdDoubleSpace = 122;
inline constexpr int32_t kCmdSizeUp = 129;
inline constexpr int32_t kCmdSizeDown = 130;
inline constexpr int32_t kCmdFastFormat = 131;
inline constexpr int32_t kCmdSwapCase = 132;
inline constexpr int32_t kCmdSwapCharacters = 133;
inline constexpr int32_t kCmdSetFont = 143;
inline constexpr int32_t kCmdSetFontSize = 144;
inline constexpr int32_t kCmdSortAscending = 145;
inline constexpr int32_t kCmdSortDescending = 146;
inline constexpr int32_t kCmdInsertText = 147;
inline constexpr int32_t kCmdBulletPoint = 155;
inline constexpr int32_t kCmdIndentRight = 156;
inline constexpr int32_t kCmdIndentLeft = 157;
inline constexpr int32_t kCmdHangingIndent = 165;

// Changes of TextTypingFontCommand's size mode: one point larger or smaller;
// any other value takes the document's chosen size.
inline constexpr int32_t kTypingFontLarger = -1;
inline constexpr int32_t kTypingFontSmaller = -2;

// Carries out text command number with its argument (a number or a
// NUL-terminated text); numbers without a body do nothing.
void TextFrameCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument);

// Executes a program command on the document as the program does (a format
// painter that is on goes off first). 1 when the command is not known.
int32_t TextDocCommand(DocWorld* world, const char* name, intptr_t argument);

// Runs the program command "Typing" with the text; when the word check
// replaced a word, then "AutoCorrection", a step of its own.
int32_t TextTypingCommand(DocWorld* world, const char* text);

// After a typed space, line feed, tab or no-break space: looks the word
// before it up in the AutoCorrect list and the day and month names, or
// spell-checks it, as the document's settings ask. 1 when a word was
// replaced.
int32_t TextCheckTypedWord(const char* typed, TextStory* story);
// Deletes the selection with the caret at its start, the typing format
// becoming that of the first character deleted (what typed or inserted text
// over a selection takes).
void TextDeleteSelectionKeepingFormat(TextStory* story, Object* frame);

// The typing format's size (reset 0: change kTypingFontLarger,
// kTypingFontSmaller or the chosen size) or font (reset non-zero: change 0
// takes the chosen font name), applied to the selection and remembered for
// "Repeat".
void TextTypingFontCommand(TextStory* story, Object* frame, int32_t change, int32_t reset);
// Justification 0 left, 1 centred, 2 right, 3 full as a paragraph step.
void TextJustifyCommand(TextStory* story, Object* frame, int32_t value);
// Switches bullets (command 155) or hanging indents (165) on or off for the
// caret paragraph or each selected one.
void TextBulletCommand(TextStory* story, Object* frame, int32_t command);
// Applies the last character or paragraph change again; beeps when there is
// none.
void TextRepeatFormat(TextStory* story, Object* frame);
// Ends the format painter ("FastFormat" off, the normal cursor).
void TextFormatPainterOff(TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_COMMANDS_H_
