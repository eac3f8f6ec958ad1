// Layout driver and caret calls the edits make, until the driver and the
// caret family define them: weak, so that those definitions take their place
// without a change here. Each changes nothing: frames needed and the caret's
// column and frame stay as they were, and line heights as the story builder
// or the file set them.
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_layout.h"

__attribute__((weak)) void TextHeightChanged(int32_t, TextStory*) {}
__attribute__((weak)) void TextFlowChain(TextStory*, Object*, int32_t) {}
__attribute__((weak)) int32_t TextLineFitsFrame(TextLine*, Paragraph*, int32_t*, int32_t, TextStory*, Object*) {
  return 0;
}
__attribute__((weak)) Object* TextChainFindFrame(TextStory*, Object* frame, int32_t, int32_t) { return frame; }
__attribute__((weak)) void TextLineHeight(TextLine*, Paragraph*, TextStory*) {}
__attribute__((weak)) void TextCaretChanged(Paragraph*, int32_t, TextStory*, Object*) {}
