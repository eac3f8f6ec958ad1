// Layout driver and caret calls the edits make, until the driver and the
// caret family fill them in. Each body changes nothing: frames needed and the
// caret's column and frame stay as they were, and line heights as the story
// builder or the file set them.
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_layout.h"

void TextHeightChanged(int32_t, TextStory*) {}
void TextFlowChain(TextStory*, Object*, int32_t) {}
int32_t TextLineFitsFrame(TextLine*, Paragraph*, int32_t*, int32_t, TextStory*, Object*) { return 0; }
Object* TextChainFindFrame(TextStory*, Object* frame, int32_t, int32_t) { return frame; }
void TextLineHeight(TextLine*, Paragraph*, TextStory*) {}
void TextCaretChanged(Paragraph*, int32_t, TextStory*, Object*) {}
