// The caret functions the layout driver calls, until the caret family
// defines them: weak, so that those definitions take their place
// without a change here. Each does nothing.
#include "wordproc/text/text_redraw.h"

__attribute__((weak)) void TextSyncCaretFormat(TextStory*, Object*) {}
