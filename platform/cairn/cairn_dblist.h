// Lists of databases: the member databases of a multi-database search set
// (a database of mode CAIRN_DB_MODE_MULTI).
//
// A multi-database database names its members in its own documents: each
// document with a text item CAIRN_DB_MEMBER_ITEM holds the name of one member
// in the data folder (as STODbOpen takes it). Whatever makes such a database
// writes these documents with the ordinary note calls. A list holds, for each
// member that exists and opens, its name and its database id, in note-id
// order; names that leave the data folder and members that do not open are
// left out.
#ifndef PLATFORM_CAIRN_CAIRN_DBLIST_H_
#define PLATFORM_CAIRN_CAIRN_DBLIST_H_

#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_DB_MEMBER_ITEM "$DbMember"

// Kinds of CairnDbListCreate.
#define CAIRN_DBLIST_MEMBERS 1  // the member databases of a multi-database database

// One database of a list.
typedef struct CairnDbListEntry {
  char path[CAIRN_MAX_PATH];  // its name in the data folder
  CairnId8 id;                // its database id (STODbIDGet)
} CairnDbListEntry;

// Called for each entry of a list; a non-zero status stops the walk, which
// returns it. The entry is valid only during the call.
typedef CairnStatus (*CairnDbListCallback)(void* context, const CairnDbListEntry* entry);

// A new list (a memory handle the caller frees with CairnMemFree) of the
// databases of `kind` belonging to the database named `path`. A database of
// another mode than CAIRN_DB_MODE_MULTI has no members (an empty list).
// `flags` are accepted and not used: every list carries names and ids.
// CAIRN_ERR_BAD_ARGUMENT for another kind or a null argument; the statuses of
// STODbOpen for the database itself.
CAIRN_API CairnStatus CairnDbListCreate(const char* path, uint16_t kind, uint16_t flags,
                                        CairnMemHandle* list);
// Calls `callback` for each entry of a list in order. CAIRN_ERR_BAD_HANDLE
// for a handle that is not a live list.
CAIRN_API CairnStatus CairnDbListWalk(CairnMemHandle list, CairnDbListCallback callback, void* context);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_DBLIST_H_
