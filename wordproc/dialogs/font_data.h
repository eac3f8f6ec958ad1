// The character format block of the Font dialog: the face, size, style
// bits, position, effects, colours, tracking, width and slant of the
// selection (or of the caret's typing format), each marked when it differs
// across the selection, or of the style being edited (mode 3).
#ifndef WORDPROC_DIALOGS_FONT_DATA_H_
#define WORDPROC_DIALOGS_FONT_DATA_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

struct ColourList;
struct StyleEntry;
struct TextStory;

namespace scrivane {

inline constexpr uint32_t kFontModeSelection = 0;
inline constexpr uint32_t kFontModeStyle = 3;

// Values of a field that differs across the selection.
inline constexpr uint16_t kMixed16 = 0xFFFF;
inline constexpr uint8_t kMixed8 = 0xFF;
inline constexpr int32_t kMixed32 = 0x7FFFFFFF;

// Width and slant lists of the dialog (percent, degrees).
inline constexpr int32_t kFontWidths[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
inline constexpr int32_t kFontSlants[] = {-45, -30, -20, -15, -10, -5, 0, 5, 10, 15, 20, 30, 45};
// The narrowest width applied, 16.16 percent.
inline constexpr int32_t kFontWidthMin = 10 << 16;

typedef struct FontData {
  uint32_t mode;        // kFontModeSelection or kFontModeStyle
  uint16_t name_state;  // 0: face_name holds; kMixed16
  char face_name[62];
  int32_t size;              // 1/1000 point
  uint16_t size_flag;        // always 0
  uint8_t style;             // 1 bold, 2 italic, 4 underline
  uint16_t position;         // 0 normal, 1 superscript, 2 subscript
  uint16_t text_colour;      // index in text_colours
  ColourList* text_colours;  // the document's text colour list
  uint16_t back_colour;      // index in back_colours (0: no colour)
  ColourList* back_colours;
  uint16_t run_byte;     // carried through unchanged
  int32_t tracking;      // 1/1000 point, whole points
  int32_t width;         // percent, 16.16
  uint16_t width_index;  // in kFontWidths; 3 for another value
  int32_t slant;         // degrees, 16.16
  uint16_t slant_index;  // in kFontSlants; 6 for another value
  uint8_t small_caps;
  uint8_t strikeout;
  uint16_t double_underline;  // 1: the underline is double
} FontData;

int32_t FontDataGet(DocWorld* world, FontData** out, uint32_t mode);
int32_t FontDataApply(DocWorld* world, FontData* block);
// Frees the block, then has the caret's font taken again.
int32_t FontDataFree(DocWorld* world, FontData* block);

// Passes a change of a base style's character format on to the styles
// based on derived, through every generation (each style visited once).
void StyleInheritFont(StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived, TextStory* story);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_FONT_DATA_H_
