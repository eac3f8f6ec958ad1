#include "wordproc/app/document.h"

void DocPagesChanged(DocRecord* record, int32_t, int32_t change) {
  if (!record) return;
  record->page_count = static_cast<uint16_t>(record->page_count + change);
  record->geometry.page_count += change;
}
