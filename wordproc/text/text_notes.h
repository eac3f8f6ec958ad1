// The document's note texts and note settings as the text engine sees them:
// the entries of the note-text list that a page main text frame shows in its
// footnote area, the separator settings, and the pages that the layout keeps
// for footnotes.
#ifndef WORDPROC_TEXT_TEXT_NOTES_H_
#define WORDPROC_TEXT_TEXT_NOTES_H_

#include <cstdint>

#include "core/slist.h"

struct DocRecord;

// One note's text (an entry of the document's note-text list): the note's
// id (0 for the first note, in reference order); the first and last chain
// index (page) its footnote reaches; the text as typed (backslash escapes,
// 0xB6 paragraph marks); the display text made from it; and, in footnote
// placement, its paragraphs, whose lines point into the display text and
// carry the chain index they stand in (the low 15 bits of their generated
// word). Allocated with MemCalloc; texts with MemCalloc too.
typedef struct NoteText {
  SListNode node;
  int32_t number;
  int32_t first_page;
  int32_t last_page;
  char* text;
  char* display;
  SList paras;
} NoteText;

// Note texts are cut to this many bytes.
inline constexpr int32_t kNoteTextMax = 999;

// The separator line above the footnotes.
struct NoteSeparator {
  int32_t thickness;  // 1/1000 point
  int32_t colour;
  uint8_t line_style;
  uint8_t left_end;  // ending styles, 0 none
  uint8_t right_end;
  uint8_t full_width;  // 0 half the text width, from the left
};

// Offsets in the note settings block (the first note number is the
// record's note_offset): the separator thickness and colour (32 bits each),
// then option bytes: placement (1 footnotes), line style, note style number,
// full width, left and right ending, one more.
inline constexpr int kNoteThicknessAt = 0;
inline constexpr int kNoteColourAt = 4;
inline constexpr int kNotePlacementAt = 8;
inline constexpr int kNoteLineStyleAt = 9;
inline constexpr int kNoteStyleAt = 10;
inline constexpr int kNoteFullWidthAt = 11;
inline constexpr int kNoteLeftEndAt = 12;
inline constexpr int kNoteRightEndAt = 13;
inline constexpr uint8_t kNotesAtFoot = 1;

NoteSeparator TextNoteSeparator(const DocRecord* document);

// Whether the document places its notes at the foot of the pages.
bool TextNotesAtFoot(const DocRecord* document);
// Whether the document places footnotes and has note texts.
bool TextFootnotesShown(const DocRecord* document);
// The number of pages the main text keeps for its footnotes: one past the
// last page of the last note text in footnote placement, else 0.
int32_t TextNotePagesKept(const DocRecord* document);

// A new zeroed note text with its empty paragraph list and a copy of text
// (cut at kNoteTextMax bytes); null when memory runs out.
NoteText* NoteTextNew(int32_t number, const char* text);
// Frees the note's paragraphs (their font uses given back to the document)
// and display text.
void NoteTextClearParas(NoteText* note, DocRecord* document);
// Frees an unlinked note text with its texts and paragraphs.
void NoteTextFree(NoteText* note, DocRecord* document);
// Frees every note text of the document's list (the list stays usable).
void NoteTextListFree(DocRecord* document);

#endif  // WORDPROC_TEXT_TEXT_NOTES_H_
