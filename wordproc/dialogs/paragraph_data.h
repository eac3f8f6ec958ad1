// The paragraph format block of the Paragraph Format dialog: spacing before
// and after, line height and spacing, the three indents, justification,
// keep-together and hyphenation of the selected paragraphs (marked where
// they differ), or of the style being edited (mode 1).
#ifndef WORDPROC_DIALOGS_PARAGRAPH_DATA_H_
#define WORDPROC_DIALOGS_PARAGRAPH_DATA_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

struct StyleEntry;
struct TextStory;

namespace scrivane {

inline constexpr int32_t kParaModeSelection = 0;
inline constexpr int32_t kParaModeStyle = 1;

// Codes of before, after and lineHeight.
inline constexpr int32_t kParaAuto = 0x7FFFFFFB;
inline constexpr int32_t kParaEightLpi = 0x7FFFFFFC;
inline constexpr int32_t kParaSixLpi = 0x7FFFFFFD;
inline constexpr int32_t kParaLoose = 0x7FFFFFF8;
inline constexpr int32_t kParaMixed = 0x7FFFFFFF;
inline constexpr uint16_t kParaMixed16 = 0xFFFF;
inline constexpr uint8_t kParaMixed8 = 0xFF;
// The largest exact line height the line byte can hold, in points.
inline constexpr int32_t kParaExactMaxPoints = 4095;

typedef struct ParagraphData {
  int32_t before;         // 1/1000 point; 0 none; kParaAuto
  uint16_t before_state;  // 0, or kParaMixed16
  int32_t after;
  uint16_t after_state;
  int32_t line_height;     // a code above, or an exact height in 1/1000 point
  uint16_t line_kind;      // 0 auto or loose, 1 six, 2 eight lines per inch, 3 exact
  uint16_t spacing;        // 0 single, 1 double, 2 one and a half
  int32_t left;            // from the story's left indent origin (style: absolute)
  int32_t first_line;      // from the left indent
  int32_t right;           // from the story's right indent origin (style: absolute)
  uint16_t justification;  // 0 left, 1 right, 2 centred, 3 full
  uint8_t keep_together;
  uint8_t hyphenate;  // 1 allowed
  int32_t mode;       // kParaModeSelection or kParaModeStyle
} ParagraphData;

int32_t ParagraphDataGet(DocWorld* world, ParagraphData** out, int32_t mode);
// Copies every field of block into the story's live block.
int32_t ParagraphDataSet(DocWorld* world, const ParagraphData* block);
int32_t ParagraphDataApply(DocWorld* world, ParagraphData* block);
int32_t ParagraphDataFree(DocWorld* world, ParagraphData* block);

// The spacing and line bytes of a line height and spacing index (exact
// heights: at least 1 point, at most kParaExactMaxPoints).
struct LineBytes {
  uint8_t spacing;
  uint8_t line;
};
LineBytes ParaLineBytes(int32_t line_height, uint16_t spacing);
// The before or after byte of a length (at most 254, 127 points).
uint8_t ParaSpaceByte(int32_t value);

void StyleInheritParagraph(StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived,
                           TextStory* story);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_PARAGRAPH_DATA_H_
