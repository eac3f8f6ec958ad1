// Paragraph formatting: the paragraph undo record, copying a changed field to
// the selected paragraphs, and the typing format.
#ifndef WORDPROC_TEXT_PARA_FORMAT_H_
#define WORDPROC_TEXT_PARA_FORMAT_H_

#include <cstdint>

struct Object;
struct TextStory;

// Makes the paragraph undo record; stores the range of paragraphs it covers.
void ParaUndoBegin(TextStory* story, Object* frame);
void ParaUndoSetRange(TextStory* story, Object* frame);
// Copies the fields of mask from the caret paragraph to every selected one.
void ParaApplyToSelection(TextStory* story, Object* frame, uint32_t mask);
// Applies the typing format's fields of mask to the selection or caret.
void TextSetTypingFormat(TextStory* story, Object* frame, uint32_t mask);

#endif  // WORDPROC_TEXT_PARA_FORMAT_H_
