// Handle tables: small 16-bit numbers (handles) standing for pointers.
//
// Slot 0 is never a handle: it heads the chain of free slots. Every other slot
// holds a stored pointer (even) or a free mark 2 * next + 1, where next is the
// next free slot and 0 ends the chain. Freed handles are reused last-freed
// first, before the table grows by 32 slots; a table holds at most 65535
// slots (handles 1 to 65534), and an add to a full table is refused.
//
// Ownership: the creator owns the table; the stored pointers stay the
// caller's and are never freed here. Slot array and record live in the task
// heap, colour 30. Nothing here locks: a table belongs to one task.
#ifndef FULLTEXT_STORAGE_HANDLE_TABLE_H_
#define FULLTEXT_STORAGE_HANDLE_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct HdlTab;

inline constexpr uint32_t kHdlTabGrowth = 32;
inline constexpr uint32_t kHdlTabMaxSlots = 0xFFFF;   // slot 0 included
inline constexpr uint32_t kHdlTabCursorEnd = 0xFFFF;  // HdlTabNext's cursor after the last

// 0 with a new empty table (one slot), or -2 with *out null after posting
// -31804 at level Error.
int HdlTabCreate(Gsv* gsv, HdlTab** out);
// Stores a pointer and returns its handle (1..65534). 0 when the table had to
// grow and could not (-31804 posted), when it is full (65535 slots, -31804
// posted), or for a null or odd pointer (nothing posted).
uint32_t HdlTabAdd(Gsv* gsv, HdlTab* table, void* pointer);
// The stored pointer, or null for handle 0, a free handle or one not below
// the slot count.
void* HdlTabGet(Gsv* gsv, HdlTab* table, uint32_t handle);
// 0, or -2 for handle 0, a handle not below the slot count, or a free one.
int HdlTabRemove(Gsv* gsv, HdlTab* table, uint32_t handle);
// The next stored pointer in ascending handle order, or null. The cursor
// starts at 0 (or 1); after a hit it holds the handle + 1; at the end it is
// set to 0xFFFF, and a cursor of 0xFFFF (or a null table) returns null.
void* HdlTabNext(Gsv* gsv, HdlTab* table, uint32_t* cursor);
// Number of slots, slot 0 included.
uint32_t HdlTabCount(const HdlTab* table);
// Frees the slot array and the table; null is accepted.
void HdlTabFree(Gsv* gsv, HdlTab* table);

#endif  // FULLTEXT_STORAGE_HANDLE_TABLE_H_
