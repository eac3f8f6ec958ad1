// The generic table driver: the document-list kind "Generic-SDB" (kind 6),
// which presents the rows of any record table as a document list, and the
// field access by mode that the partition key driver shares with it.
//
// A list borrows its table and its collection; freeing the list closes
// neither.
#ifndef FULLTEXT_STORAGE_GENERIC_SDB_H_
#define FULLTEXT_STORAGE_GENERIC_SDB_H_

#include <cstdint>

#include "fulltext/storage/dlst.h"

struct SdbTable;

// The method table of kind 6.
extern const DlstOps kGenericSdbOps;

// A kind-6 list over a table. With a negative row count the count is the row
// count of the first of "DOCFORMAT", "_DOCID" and "DOC" the table has; null
// when it has none or the list cannot be made.
Dlst* GenericListNew(Gsv* gsv, SdbTable* table, int32_t rows, void* collection);

// Modes 1 to 9 of `Access` on field `field` of `table` at `row` (the io
// record of dlst.h). Mode 1 gives -2 for a negative size; mode 9 gives -2
// for a field that is not a dispatch field. Other modes: -2, nothing posted.
int DlstTableAccess(Gsv* gsv, SdbTable* table, int field, int32_t row, int mode, DlstIo* io);

#endif  // FULLTEXT_STORAGE_GENERIC_SDB_H_
