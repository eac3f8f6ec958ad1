// The document's style entries: a paragraph or character style and its tab
// stops, the constants of the style box, and the modes of applying a style.
//
// A style list is an SList of StyleEntry records; the list owns its entries
// and each entry owns its tab list. Entries are allocated zeroed with the
// core's allocator (_MemNew) and freed with StyleFree (wordproc/app/styles.h).
#ifndef WORDPROC_DOC_STYLE_RECORDS_H_
#define WORDPROC_DOC_STYLE_RECORDS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

inline constexpr int kStyleNameBytes = 32;
inline constexpr int kStyleFaceBytes = 60;
// Character bytes that hold colour-list indexes (wordproc/objects/colours.h):
// the text colour in the plain list, the background in the list led by "None".
inline constexpr int kStyleTextColour = 4;
inline constexpr int kStyleBackColour = 5;

// Core catalogue texts.
inline constexpr uint32_t kMsgNoStyle = 550;
inline constexpr uint32_t kMsgNormalStyle = 551;

// The face and size of "Normal" when the document's default font cannot be
// opened.
inline constexpr char kStyleDefaultFace[] = "Dadoriz Book";
inline constexpr int32_t kStyleDefaultSize = 12;
inline constexpr int16_t kStyleNormalWidth = 100;

// Style kinds.
inline constexpr int32_t kStyleAny = 0;
inline constexpr int32_t kStyleCharacters = 1;
inline constexpr int32_t kStyleParagraphs = 2;

typedef struct StyleTab {
  SListNode node;
  int32_t kind;
  int32_t position;  // 1/1000 point
  int32_t spare;
} StyleTab;

typedef struct StyleEntry {
  SListNode node;
  int32_t number;              // paragraphs refer to their style by it (one byte)
  char name[kStyleNameBytes];  // zero-terminated; the file form keeps 20 bytes
  SList tabs;                  // StyleTab
  int32_t indents[4];          // left, first line, right, a fourth measure; 1/1000 point
  uint8_t para_bytes[3];
  uint8_t spacing[6];
  uint8_t char_bytes[6];       // kStyleTextColour and kStyleBackColour are list indexes
  char face[kStyleFaceBytes];  // zero-terminated
  int32_t size;                // whole points
  int32_t font_value;          // a further value of the font, from its metrics
  int16_t scales[2];           // the first is 100 for normal width
  int32_t based_on;            // style numbers, 0 none
  int32_t following;
  int32_t third;
  int32_t kind;  // kStyleAny, kStyleCharacters, kStyleParagraphs
  int32_t mark;  // the style dialogs' work mark: 1 changed, 10 visited; not stored
} StyleEntry;

// The style box: row 0 is "No Style", row n the list's n-th entry.
inline constexpr uint32_t kMsgNewStyle = 552;
// The style number of a row beyond the list.
inline constexpr int32_t kStyleBeyondList = 32000;
// Longest row text with its NUL.
inline constexpr int kStyleRowBytes = 40;

// Modes of StyleApply: 0 the style, 1 the paragraphs' character formatting
// removed first, 2 without the wait cursor, 10 applied afresh (no previous
// style, no re-layout at the caret).
inline constexpr int32_t kStyleModeNormal = 0;
inline constexpr int32_t kStyleModeClearCharacters = 1;
inline constexpr int32_t kStyleModeQuiet = 2;
inline constexpr int32_t kStyleModeFresh = 10;

#endif  // WORDPROC_DOC_STYLE_RECORDS_H_
