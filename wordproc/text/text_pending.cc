// Functions of the engine that later work fills in. Each body changes
// nothing, so the frame type, the story setup and the column code run in
// full before the caret, selection, layout and scrap families exist.
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"

void TextHideCaret(TextStory*) {}
void TextSignalError(TextStory*) {}
