// The document record's side of page-count changes.
#ifndef WORDPROC_APP_DOCUMENT_H_
#define WORDPROC_APP_DOCUMENT_H_

#include <cstdint>

#include "wordproc/app/doc_record.h"

// Pages were added (positive change, in cells) or removed (negative): the
// record's page count and its geometry block's count follow. The view's
// redraw of the changed pages joins when the view exists; until the view is
// ready there is nothing more to do. The page index is not used.
void DocPagesChanged(DocRecord* record, int32_t page, int32_t change);

#endif  // WORDPROC_APP_DOCUMENT_H_
