// Searching a database's index.
#include "fulltext/provider/ftq_search_internal.h"
#include "platform/cairn/cairn_status.h"

uint16_t FTQSearch(FTQThreadBlock*, FTQSearchHandle*, CairnMemHandle, const char*, CairnMemHandle*, CairnMemHandle*) {
  return CAIRN_ERR_NOT_SUPPORTED;
}

uint16_t FTQCloseSearch(FTQThreadBlock*, FTQSearchHandle*) { return 0; }

uint16_t FTQCollOpen(SrkSession*, const char*, Coll** out, int) {
  *out = nullptr;
  return CAIRN_ERR_NOT_SUPPORTED;
}

void FTQCollClose(Coll*) {}
