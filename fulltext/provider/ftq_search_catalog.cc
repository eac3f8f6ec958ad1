// Catalog and multi-database searches: the member databases' collections and
// the result table of rich entries.
#include "fulltext/provider/ftq_search_internal.h"
#include "platform/cairn/cairn_status.h"

uint16_t FtqMultiDbCollectionsOpen(FTQSearchHandle*) { return CAIRN_ERR_NOT_SUPPORTED; }

uint16_t FtqCatalogTableNew(FTQSearchHandle*, FtqCatalogTable** out) {
  *out = nullptr;
  return CAIRN_ERR_NOT_SUPPORTED;
}

uint16_t FtqCatalogTableAdd(FtqCatalogTable*, SrkSession*, uint32_t, const char*, uint8_t, const uint32_t*,
                            bool* full) {
  *full = true;
  return CAIRN_ERR_NOT_SUPPORTED;
}

uint16_t FtqCatalogTableFinish(FtqCatalogTable*, CairnMemHandle* result) {
  *result = 0;
  return CAIRN_ERR_NOT_SUPPORTED;
}

void FtqCatalogTableFree(FtqCatalogTable*) {}
