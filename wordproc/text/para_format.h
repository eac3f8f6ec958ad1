// Paragraph formatting: copying changed fields of the selection start
// paragraph to every selected paragraph, the document's paragraph change
// request of the Paragraph dialog and the ruler, indent validation, the
// paragraph-format undo record, and the typing format.
//
// The paragraph undo record follows the rules of the character records
// (char_format.h): made before the change into the world's pending slot,
// positions as numbers, handed back through the frame's messages 38 and 40.
#ifndef WORDPROC_TEXT_PARA_FORMAT_H_
#define WORDPROC_TEXT_PARA_FORMAT_H_

#include <cstdint>

struct Object;
struct Paragraph;
struct TextStory;

// Paragraph change mask (ParaApplyToSelection).
inline constexpr uint32_t kParaTabs = 0xFFFF;  // any of these: the tab stops
inline constexpr uint32_t kParaFirstIndent = 0x10000;
inline constexpr uint32_t kParaLeftIndent = 0x20000;
inline constexpr uint32_t kParaRightIndent = 0x40000;
inline constexpr uint32_t kParaSpacing = 0x80000;  // line-spacing mode and value
inline constexpr uint32_t kParaSpaceBefore = 0x100000;
inline constexpr uint32_t kParaSpaceAfter = 0x200000;
inline constexpr uint32_t kParaTabGroup = 0x400000;  // tab interval, both further format bytes
inline constexpr uint32_t kParaNoHyphenation = 0x800000;
inline constexpr uint32_t kParaKeepTogether = 0x1000000;
inline constexpr uint32_t kParaFirstOffset = 0x2000000;  // first-line indent as an offset from the left
inline constexpr uint32_t kParaAllFields = 0x1FFFFFF;

// A byte field of the change request holding this means "unchanged".
inline constexpr uint8_t kParaUnchanged = 255;
// Indent bits of the change request.
inline constexpr uint8_t kIndentLeft = 1;
inline constexpr uint8_t kIndentFirst = 2;
inline constexpr uint8_t kIndentRight = 4;

// The document's paragraph change request (DocRecord::para_change_request),
// filled by the Paragraph dialog and the ruler, applied by
// TextPublishParaState.
typedef struct ParaChangeRequest {
  uint8_t spacing_flag;  // non-zero: apply the spacing mode and value
  uint8_t spacing_mode;
  uint8_t spacing_value;
  uint8_t space_before;
  uint8_t space_after;
  uint8_t indent_bits;  // kIndent...
  int32_t first_indent;
  int32_t left_indent;
  int32_t right_indent;
  int32_t tab_interval;
  uint8_t tab_group;  // non-zero: apply the tab interval and the further bytes
  uint8_t justification;
  uint8_t no_hyphenation;
  uint8_t keep_together;
  uint8_t format1;
  uint8_t format2;
} ParaChangeRequest;

// Makes the paragraph undo record of the selection (or the caret paragraph)
// in the pending slot; SetRange stores the caret and selection in it.
void ParaUndoBegin(TextStory* story, Object* frame);
void ParaUndoSetRange(TextStory* story, Object* frame);
// Phase 1 restores only the positions, 2 only the formats, any other both.
void ParaUndoApply(TextStory* story, Object* frame, void** holder, int32_t phase);
void ParaUndoFree(void** holder);

// Copies the fields of mask from the selection start paragraph (the caret
// paragraph) to every selected one, then lays them out again.
void ParaApplyToSelection(TextStory* story, Object* frame, uint32_t mask);
// Applies the document's ParaChangeRequest to the selection and publishes the
// justification.
void TextPublishParaState(TextStory* story);
// Clamps the indents to the column and to a text width of at least one inch.
void ParaValidateIndents(Paragraph* paragraph, TextStory* story);

// Applies the typing format's fields of mask to the selection or caret.
void TextSetTypingFormat(TextStory* story, Object* frame, uint32_t mask);

#endif  // WORDPROC_TEXT_PARA_FORMAT_H_
