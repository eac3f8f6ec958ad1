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
// The collection a kind-6 list was made for, or null (also for other kinds).
void* GenericListCollection(Dlst* list);

// Fields that the generic driver sends to the layers above instead of the
// table: the list's collection's dispatch fields (its gateway table's fields)
// and names beginning with "$" or "#" (named descriptors). Each hook answers
// 1 when the name is not one of its fields, else 0 or -2.
struct GenericFieldHooks {
  int (*dispatch)(Gsv* gsv, Dlst* list, int32_t key, void* collection, const char* name, int mode,
                  DlstIo* io);
  int (*descriptor)(Gsv* gsv, Dlst* list, int32_t key, const char* name, int mode, DlstIo* io);
};
void GenericFieldsInstall(const GenericFieldHooks* hooks);
// The dispatch hook for a document of `collection` at `key` of `list`: 1 when
// none is installed or the name is not one of its fields, else 0 or -2.
int GenericDispatchAccess(Gsv* gsv, Dlst* list, int32_t key, void* collection, const char* name, int mode,
                          DlstIo* io);

// Modes 1 to 9 of `Access` on field `field` of `table` at `row` (the io
// record of dlst.h). Mode 1 gives -2 for a negative size; mode 9 gives -2
// for a field that is not a dispatch field. Other modes: -2, nothing posted.
int DlstTableAccess(Gsv* gsv, SdbTable* table, int field, int32_t row, int mode, DlstIo* io);

#endif  // FULLTEXT_STORAGE_GENERIC_SDB_H_
