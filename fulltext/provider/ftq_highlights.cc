// The hit positions of a search in one note, as "$Highlights_" items.
#include "fulltext/provider/ftq_provider.h"
#include "platform/cairn/cairn_status.h"

uint16_t FTQGetHighlights(FTQThreadBlock*, FTQSearchHandle*, CairnNoteHandle, CairnNoteId, uint16_t* count) {
  if (count) *count = 0;
  return CAIRN_ERR_NOT_SUPPORTED;
}
