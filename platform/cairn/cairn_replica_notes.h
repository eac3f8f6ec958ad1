// Note store calls for replication and for the high-level API's view
// indexes: finding a note by UNID, storing a note under an originator id
// taken from another replica, and reading every note of a database in one
// pass.
//
// STONoteStoreReplica keeps the originator id it is given (sequence number
// and time are not raised), so that two replicas can compare their copies of
// a note; the store's own change time still moves, so modified-note tables
// see the write. STODbScanNotes reads under one read transaction; the
// pointers a callback receives are valid only during that callback.
#ifndef PLATFORM_CAIRN_CAIRN_REPLICA_NOTES_H_
#define PLATFORM_CAIRN_CAIRN_REPLICA_NOTES_H_

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// One note as STODbScanNotes hands it over.
typedef struct CairnScanItem {
  const char* name;  // not NUL-terminated
  uint16_t name_len;
  uint16_t type;
  uint16_t flags;
  const void* value;  // without the type word
  uint32_t value_len;
} CairnScanItem;

typedef struct CairnScanNote {
  CairnNoteId id;
  CairnOriginatorId oid;
  uint16_t note_class;
  uint16_t deleted;  // 1 for a deletion stub (no items)
  CairnTime created;
  CairnTime modified;
  const CairnScanItem* items;  // null when items were not asked for
  uint32_t item_count;
} CairnScanNote;

// Return non-zero to stop the scan (STODbScanNotes then gives
// CAIRN_ERR_CANCELLED).
typedef int (*CairnScanCallback)(const CairnScanNote* note, void* context);

// Calls `callback` for every note of a class in `class_mask`, in note-id
// order; deletion stubs only when `with_stubs` is 1, items only when
// `with_items` is 1.
CAIRN_API CairnStatus STODbScanNotes(CairnDbHandle db, uint16_t class_mask, int with_stubs, int with_items,
                                     CairnScanCallback callback, void* context);
// The note id of the note with that UNID, *deleted (may be null) 1 for a
// deletion stub. CAIRN_ERR_NOTE_NOT_FOUND when there is none.
CAIRN_API CairnStatus STONoteLocateByUnid(CairnDbHandle db, const CairnUnid* unid, CairnNoteId* id,
                                          int* deleted);
// Stores an open note (its items, class and flags) under `oid`: it replaces
// the note of that UNID (a stub included) or becomes a new note. With
// `deleted` 1 the note's items are dropped and a deletion stub is written
// (no note need exist before). The note handle then names the stored note.
CAIRN_API CairnStatus STONoteStoreReplica(CairnNoteHandle note, const CairnOriginatorId* oid, int deleted);
// Rewrites the database file without its free space (no transaction may be
// open on the handle).
CAIRN_API CairnStatus STODbCompact(CairnDbHandle db);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_REPLICA_NOTES_H_
