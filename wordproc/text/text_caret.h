// The caret and the selection of a story: caret font publishing, selection
// tracking and select-all.
#ifndef WORDPROC_TEXT_TEXT_CARET_H_
#define WORDPROC_TEXT_TEXT_CARET_H_

#include <cstdint>

struct Paragraph;
struct TextStory;
struct Object;

// Writes the caret's font face and size into the document's chosen font.
void TextUpdateCaretFont(TextStory* story, Object* frame);
// Finishes (mode 2) or collapses (mode 0, 1) the selection.
void TextTrackSelection(TextStory* story, Object* frame, int32_t mode, int32_t direction);
// Selects the whole story; the caret stays.
void TextSelectAll(TextStory* story, Object* frame, int32_t redraw);
// One character forward (interactive: signal at the story's end; redraw:
// reveal the caret).
void TextCaretRight(TextStory* story, Object* frame, int32_t interactive, int32_t redraw);
// One character back (interactive: signal at the story's start, hide and
// reveal the caret).
void TextCaretLeft(TextStory* story, Object* frame, int32_t interactive);
// One line up or down at the goal x (redraw: hide and reveal the caret).
void TextCaretUp(TextStory* story, Object* frame, int32_t redraw);
void TextCaretDown(TextStory* story, Object* frame, int32_t redraw);
// To the start or end of the caret line; with stay nothing when already
// there, else on to the previous line's start (the next line's end).
void TextCaretHome(TextStory* story, Object* frame, int32_t stay);
void TextCaretEnd(TextStory* story, Object* frame, int32_t stay);
// To the start of the previous word.
void TextCaretWordLeft(TextStory* story, Object* frame);
// Mode 0 to the start of the next word, 1 to the end of the current word, 2
// one character past it; flag reveals the caret.
void TextCaretWordRight(TextStory* story, Object* frame, int32_t flag, int32_t mode);
// Hides the caret while the text under it changes.
void TextHideCaret(TextStory* story);
// Flashes the main window for a refused edit.
void TextSignalError(TextStory* story);
// Makes paragraph the caret paragraph and publishes what changed.
void TextCaretChanged(Paragraph* paragraph, int32_t force, TextStory* story, Object* frame);
// The published line spacing of a paragraph: 0 exact (or one and a half),
// 1 single, 2 double.
int32_t TextLineSpacingState(const Paragraph* paragraph);
// Publishes 'Styl' and 'SCap' from the typing style bytes.
void TextPublishStyle(TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_CARET_H_
