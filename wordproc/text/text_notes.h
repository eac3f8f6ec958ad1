// The notes a page main text frame shows in its footnote area: the entries
// of the document's note-text list and the separator settings of its note
// settings block.
#ifndef WORDPROC_TEXT_TEXT_NOTES_H_
#define WORDPROC_TEXT_TEXT_NOTES_H_

#include <cstdint>

#include "core/slist.h"

struct DocRecord;

// One note's text: the first and last chain index its lines reach and its
// paragraphs, whose lines carry the chain index they stand in (the low 15
// bits of their generated word).
typedef struct TextFootnote {
  SListNode node;
  int32_t first_chain;
  int32_t last_chain;
  SList paras;
} TextFootnote;

// The separator line above the footnotes.
struct NoteSeparator {
  int32_t thickness;   // 1/1000 point
  int32_t colour;
  uint8_t line_style;
  uint8_t left_end;    // ending styles, 0 none
  uint8_t right_end;
  uint8_t full_width;  // 0 half the text width, from the left
};

// Offsets in the note settings block: the first note number (16 bits), the
// separator thickness and colour (32 bits each), then option bytes:
// placement, line style, note style, full width, left and right ending.
inline constexpr int kNoteThicknessAt = 2;
inline constexpr int kNoteColourAt = 6;
inline constexpr int kNoteLineStyleAt = 11;
inline constexpr int kNoteFullWidthAt = 13;
inline constexpr int kNoteLeftEndAt = 14;
inline constexpr int kNoteRightEndAt = 15;

NoteSeparator TextNoteSeparator(const DocRecord* document);

#endif  // WORDPROC_TEXT_TEXT_NOTES_H_
