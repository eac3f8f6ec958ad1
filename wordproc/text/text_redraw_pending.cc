// The redraw and caret functions the layout driver calls, until their own
// families define them: weak, so that those definitions take their place
// without a change here. Each does nothing.
#include "wordproc/text/text_redraw.h"

__attribute__((weak)) void TextLineRefresh(TextLine*, Paragraph*, int32_t, int32_t, int32_t, TextStory*, Object*,
                                           GInfo*, int32_t) {}
__attribute__((weak)) void TextInvalidateColumnTails(int32_t, TextLine*, Paragraph*, int32_t, int32_t, int32_t,
                                                     TextStory*, Object*, GInfo*) {}
__attribute__((weak)) void TextInvalidateFrom(TextLine*, Paragraph*, int32_t, int32_t, int32_t, TextStory*,
                                              Object*) {}
__attribute__((weak)) void TextSyncCaretFormat(TextStory*, Object*) {}
__attribute__((weak)) int32_t TextCaretReveal(TextStory*) { return 0; }
