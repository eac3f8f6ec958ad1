#include "wordproc/text/text_scrap.h"

#include "wordproc/text/story_setup.h"

int32_t ParaMergeRuns(Paragraph* paragraph, TextStory* story) {
  int32_t removed = 0;
  SListNode* n = SListFirst(&paragraph->runs);
  while (n) {
    SListNode* next = SListNext(n);
    if (next && RunFormatEqual(RunOf(n), RunOf(next))) {
      RunDelete(RunOf(next), story);
      ++removed;
      continue;  // the run may equal its new neighbour too
    }
    n = next;
  }
  return removed;
}

void TextScrapFree(TextScrap* scrap, TextStory* story) {
  if (scrap->memory) {
    MemRelease(scrap->memory);
    scrap->memory = nullptr;
  }
  scrap->length = 0;
  if (scrap->paras.head) ParaListFree(&scrap->paras, story, story != nullptr);
}
