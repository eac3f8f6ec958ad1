// Note-id tables: sets of note ids named by a handle, walked in ascending order.
//
// The creator owns the table and frees it with CairnIdTableFree. Ids with the
// top bit set (deleted notes, CAIRN_NOTE_ID_DELETED) sort after all others.
// Calls on an unknown handle return CAIRN_ERR_BAD_HANDLE.
#ifndef PLATFORM_CAIRN_CAIRN_IDTABLE_H_
#define PLATFORM_CAIRN_CAIRN_IDTABLE_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes an empty table; the handle goes to *table.
CAIRN_API CairnStatus CairnIdTableCreate(CairnMemHandle* table);
// Adds `id`; *inserted (may be null) is 1 when it was not there yet.
CAIRN_API CairnStatus CairnIdTableInsert(CairnMemHandle table, CairnNoteId id, int* inserted);
// Removes `id`; *removed (may be null) is 1 when it was there.
CAIRN_API CairnStatus CairnIdTableDelete(CairnMemHandle table, CairnNoteId id, int* removed);
// Walks the table: with `first` non-zero gives the smallest id, else the next
// id after the one given last. Returns 1 and sets *id, or 0 at the end (and for
// a bad handle).
CAIRN_API int CairnIdTableNext(CairnMemHandle table, int first, CairnNoteId* id);
// The number of ids, 0 for a bad handle.
CAIRN_API uint32_t CairnIdTableCount(CairnMemHandle table);
// 1 when `id` is in the table, else 0.
CAIRN_API int CairnIdTableIsMember(CairnMemHandle table, CairnNoteId id);
// Frees the table.
CAIRN_API CairnStatus CairnIdTableFree(CairnMemHandle table);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_IDTABLE_H_
