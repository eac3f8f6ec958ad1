// Refinement sets and the release of a full-text search's platform state.
//
// A refinement set holds the notes a view's successive full-text searches
// may still find: the provider keeps only the hits that are members
// (CairnRefineIsMember) and hands its new result table back to the set,
// which takes it over (CairnRefineTakeTable). A new set restricts nothing:
// every note is a member until a table has been taken over. The set keeps
// the ids of the table it took in the table's order with their scores.
//
// Sets are named by 16-bit handles (0 is never one); the creator frees the
// set with CairnRefineFree. A search record's platform state is a memory
// block the core hands the record (CairnSearchStateNew) that names the
// record's refinement set; CairnSearchRelease, which the provider calls when
// the search closes, frees both. Calls on an unknown handle answer
// CAIRN_ERR_BAD_HANDLE, a table that is not a database-index result table
// CAIRN_ERR_BAD_ARGUMENT.
#ifndef PLATFORM_CAIRN_CAIRN_REFINE_H_
#define PLATFORM_CAIRN_CAIRN_REFINE_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes a set that restricts nothing; the handle goes to *set.
CAIRN_API CairnStatus CairnRefineCreate(uint16_t* set);
CAIRN_API CairnStatus CairnRefineFree(uint16_t set);
// *member (may be null) is 1 when `id` is in the set.
CAIRN_API CairnStatus CairnRefineIsMember(uint16_t set, CairnNoteId id, int* member);
// Takes over a database-index result table (u32 count, u16 flags with
// 0x0001 when score bytes follow the ids, u16 0, the ids, the scores): its
// ids become the set. The set owns the table from the call on and frees it,
// whatever the answer (a table handle that is not a memory block is left).
CAIRN_API CairnStatus CairnRefineTakeTable(uint16_t set, CairnMemHandle table);
// The ids of the set in the order of the table taken over: *count, and the
// n-th (from 0) with its score (0 when the table had none). A set that
// restricts nothing has none.
CAIRN_API CairnStatus CairnRefineCount(uint16_t set, uint32_t* count);
CAIRN_API CairnStatus CairnRefineEntry(uint16_t set, uint32_t n, CairnNoteId* id, uint8_t* score);

// A search record's platform state naming the refinement set `set` (0:
// none); freed, with the set, by CairnSearchRelease.
CAIRN_API CairnStatus CairnSearchStateNew(uint16_t set, CairnMemHandle* state);
// Releases what the core handed a search record (its platform state);
// 0 is accepted and releases nothing.
CAIRN_API CairnStatus CairnSearchRelease(CairnMemHandle state);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_REFINE_H_
