// Searching a database's index.
#include "fulltext/provider/ftq_search_internal.h"
#include "platform/cairn/cairn_status.h"

uint16_t FTQSearch(FTQThreadBlock*, FTQSearchHandle*, CairnMemHandle, const char*, CairnMemHandle*, CairnMemHandle*) {
  return CAIRN_ERR_NOT_SUPPORTED;
}

uint16_t FTQCloseSearch(FTQThreadBlock*, FTQSearchHandle*) { return 0; }

uint16_t FTQCollOpen(SrkSession* session, const char* path, Coll** out, int report) {
  *out = nullptr;
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = path;
  r.style = "default";
  r.create = kSrkNo;
  r.add_to_defaults = kSrkNo;
  Coll* c = nullptr;
  const int16_t st = SrkCollectionOpen(session, &c, &r);
  if ((st != 0 && st != 1) || c == nullptr) {
    if (c != nullptr) SrkCollectionClose(c);
    return report ? FTQMapError(st < 0 ? st : -2) : 0;
  }
  *out = c;
  return 0;
}

void FTQCollClose(Coll* coll) {
  if (coll != nullptr) SrkCollectionClose(coll);
}
