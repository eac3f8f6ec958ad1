// Text scraps: copying a selection out, pasting it in, and merging equal
// neighbouring runs.
#ifndef WORDPROC_TEXT_TEXT_SCRAP_H_
#define WORDPROC_TEXT_TEXT_SCRAP_H_

#include <cstdint>

#include "wordproc/text/text_story.h"

// Joins each run into the one before it when their formats are equal (the
// later one's font use is released). Answers the number of runs removed.
int32_t ParaMergeRuns(Paragraph* paragraph, TextStory* story);

// The selection into scrap; 0 ok, 1 failure.
int32_t TextCopyToScrap(TextScrap* scrap, TextStory* story, Object* frame, int32_t raw);
// Inserts scrap at the caret; 0 ok, 1 failure.
int32_t TextPasteScrap(TextScrap* scrap, TextStory* story, Object* frame, int32_t force_format);
// Frees the scrap's block and paragraphs (releasing run fonts when story is
// given).
void TextScrapFree(TextScrap* scrap, TextStory* story);

#endif  // WORDPROC_TEXT_TEXT_SCRAP_H_
