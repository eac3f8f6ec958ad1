// What the search's halves share: collections opened for a search record,
// and the result tables of catalog and multi-database searches
// (ftq_search_catalog.cc), which FTQSearch fills hit by hit.
#ifndef FULLTEXT_PROVIDER_FTQ_SEARCH_INTERNAL_H_
#define FULLTEXT_PROVIDER_FTQ_SEARCH_INTERNAL_H_

#include <cstdint>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"

// Statuses of searches.
inline constexpr uint16_t kFtqTooManyHits = 0x0F1E;  // more than 5000 hits for a result table
inline constexpr uint16_t kFtqRefinedAway = 0x0F22;  // a refinement left no hit
inline constexpr uint16_t kFtqNoNotes = 0x0F32;      // a search without an index got no notes

// Opens the collection in `path` for a search (the application word counts
// extra openers); a failure is returned mapped when `report` is set, else 0
// with *out null.
uint16_t FTQCollOpen(SrkSession* session, const char* path, Coll** out, int report);
// Closes one opener of the collection.
void FTQCollClose(Coll* coll);
// Frees what a search record holds of the provider's: its engine search,
// one opener of each of its collections, the collection and id-pair
// arrays, the translated query, the item definitions and the note-id
// table. The session and the core's platform state are left alone.
void FtqSearchRecordFree(FTQSearchHandle* search);

// Opens the collections of the member databases of a multi-database search
// into the record's collection and id-pair arrays (allocating them), keeping
// those whose index format is 5 or more.
uint16_t FtqMultiDbCollectionsOpen(FTQSearchHandle* search);

// The result table of a catalog or multi-database search: 62-byte entries,
// then their texts, at most 1062 entries or 65406 bytes.
struct FtqCatalogTable;
// Starts a table for the record (its catalog settings are prepared on the
// first call for a record whose first collection carries "CAIRN_CATALOG").
uint16_t FtqCatalogTableNew(FTQSearchHandle* search, FtqCatalogTable** out);
// Adds the entry of document `doc` (its key as read, the engine score, and
// for a multi-database search the member database's id pair, else null).
// *full is set, and nothing added, once the entry would pass the limits.
uint16_t FtqCatalogTableAdd(FtqCatalogTable* table, SrkSession* session, uint32_t doc, const char* key,
                            uint8_t score, const uint32_t* id_pair, bool* full);
// The finished table (count, flags, entries, texts), handed to the caller.
uint16_t FtqCatalogTableFinish(FtqCatalogTable* table, CairnMemHandle* result);
void FtqCatalogTableFree(FtqCatalogTable* table);
// The revision time of a catalog entry read from a "_RevisionDate" text
// written day-month-year with a month abbreviation ("05-Mar-97 10:20:30");
// zero for a text without one.
CairnTime FtqRevisionTime(const char* text);

#endif  // FULLTEXT_PROVIDER_FTQ_SEARCH_INTERNAL_H_
