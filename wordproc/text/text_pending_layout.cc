// The caret call the edits make, until the caret family defines it: weak, so
// that its definition takes its place without a change here. It changes
// nothing.
#include "wordproc/text/text_caret.h"

__attribute__((weak)) void TextCaretChanged(Paragraph*, int32_t, TextStory*, Object*) {}
