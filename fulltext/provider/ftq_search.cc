// Searching a database's index.
#include "fulltext/provider/ftq_provider.h"
#include "platform/cairn/cairn_status.h"

uint16_t FTQSearch(FTQThreadBlock*, FTQSearchHandle*, CairnMemHandle, const char*, CairnMemHandle*, CairnMemHandle*) {
  return CAIRN_ERR_NOT_SUPPORTED;
}

uint16_t FTQCloseSearch(FTQThreadBlock*, FTQSearchHandle*) { return 0; }
