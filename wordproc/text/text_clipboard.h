// The clipboard scrap and the clipboard: one scrap per program that Cut and
// Copy fill and Paste reads, with its busy flag; the clipboard protocol (the
// private format "ScrivaneClip" announced and never rendered, plus CF_TEXT
// both ways) through the GUI layer's clipboard; and the Cut, Copy and Paste
// commands of a text frame.
//
// The private format on the clipboard means the program's own clipboard
// scrap is the clipboard's content; the scrap never leaves the process.
// Everything here runs on the user-interface thread.
#ifndef WORDPROC_TEXT_TEXT_CLIPBOARD_H_
#define WORDPROC_TEXT_TEXT_CLIPBOARD_H_

#include <cstdint>
#include <string>

#include "wordproc/text/text_story.h"

// The program's clipboard scrap (lives until TextClipScrapShutdown).
TextScrap* TextClipScrap();
// Frees it at program exit.
void TextClipScrapShutdown();
// The number of the private clipboard format.
uint32_t TextClipFormat();

// Set and clear the clipboard scrap's busy flag.
void ClipScrapLock(TextStory* story);
void ClipScrapUnlock(TextStory* story);
// Whether the busy flag is set.
bool ClipScrapBusy();
// Frees the clipboard scrap under its busy flag (a copy of drawing objects
// takes the clipboard's place).
void TextScrapRelease(DocRecord* document);
// What a text copy calls first: the program's drawing-object clipboard is
// released (the program holds copied text or copied objects, never both).
// Installed by the drawing-object layer; null by default.
void TextClipSetObjectRelease(void (*release)());

// The copy of a selection to the clipboard while it is being built: whether
// the clipboard could be opened, and the text gathered.
struct TextClipText {
  bool open = false;
  std::string text;
};
// Opens the clipboard (no owner window).
void TextClipBegin(TextClipText* clip);
// When it was opened: empties it, announces the private format, puts the
// text gathered as CF_TEXT and closes it.
void TextClipFinish(TextClipText* clip);
// When the clipboard holds another program's text and not the private
// format: pastes that text at the caret as a plain string and answers true
// (*answer the paste's result). False when the program's own scrap is the
// clipboard's content, or the clipboard holds no text.
bool TextClipPasteForeign(TextStory* story, Object* frame, int32_t* answer);

// Copy (cut 0) or the copy step of Cut (cut 1) of the selection into the
// clipboard scrap, with status text; an empty selection beeps.
void TextCopyCommand(int32_t cut, TextStory* story, Object* frame);
// Copy, then delete the selection.
void TextCutCommand(TextStory* story, Object* frame);
// Drops the selection (the caret stays) and pastes the clipboard at the caret.
void TextPasteCommand(TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_CLIPBOARD_H_
