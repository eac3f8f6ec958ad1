// Keyed tables: the engine's document sets. A set of 32-bit keys (document
// numbers) in which every member may carry a value, a score out of 100.
//
// Kinds, by the type given to KtabNew:
//   type 0, kind 1: membership only; touching runs always join.
//   type 1, kind 2: one bit per member, read as 1 or 0 (stored as 100 or 0).
//   type 8, kind 3: one byte per member (0..255).
// The members are held as runs in a range tree (avl_tree.h); in kinds 2 and
// 3 a run holds at most 2048 keys and carries a `KtabRun` payload: a uniform
// value, all zero, or an array of its own (bits or bytes, exactly one entry
// per member). A side list can take over the membership (KtabSpill): a
// number map of former runs and an ascending array of keys with one byte of
// value each, which KtabGet, KtabSet and KtabRead consult first.
//
// Ownership: the creator owns the table and frees it with KtabFree; the
// table owns its tree, its run arrays (task heap, colour 37) and its side
// list (default colour), including a key array handed over by KtabSpill.
// Failures return -2; the messages are the tree's (-31808), -31800 (side
// list out of memory) and -31799 (spill failed). Payload failures (a run
// without a value, a failed array allocation) return -2 without a message.
// A KtabNextRun walk moves the tree's current node: nothing that relies on
// the current node may run on the table between two steps.
#ifndef FULLTEXT_STORAGE_KEYED_TABLE_H_
#define FULLTEXT_STORAGE_KEYED_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct AvlHead;
struct Nmap;

inline constexpr int kKtabMembers = 1;  // kinds
inline constexpr int kKtabBits = 2;
inline constexpr int kKtabBytes = 3;
inline constexpr uint32_t kKtabMaxRun = 2048;  // keys per run in kinds 2 and 3
inline constexpr uint32_t kKtabTrue = 100;     // the value of a true bit
inline constexpr uint32_t kKtabMaxSideKeys = 0xFFFF;
inline constexpr uint32_t kKtabCursorEnd = 0xFFFFFFFF;

// Run payload of kinds 2 and 3.
enum KtabState : uint32_t {
  kKtabUnset = 0,    // a new run before its first merge
  kKtabUniform = 1,  // every member has `value` (non-zero)
  kKtabZero = 2,     // every member has value 0
  kKtabArray = 3,    // `value` points to the run's own array
};
struct KtabRun {
  uintptr_t value;
  uint32_t state;
};

struct KtabSide {
  Nmap* map;        // former runs, touching ranges joined
  uint32_t* keys;   // ascending
  uint8_t* values;  // one per key
  uint16_t count;
};

struct Ktab {
  AvlHead* tree;
  KtabSide* side;
};

// 0 with a new empty table of type 0, 1 or 8; -2 with *out null for another
// type or when memory runs out (the partial table is freed).
int KtabNew(Gsv* gsv, Ktab** out, int type);
// Frees tree, side list and table; null is accepted. 0.
int KtabFree(Gsv* gsv, Ktab* table);
// Empties the tree and resets the side list (no keys, an empty side map). 0.
int KtabClear(Gsv* gsv, Ktab* table);
// The table's kind (1, 2 or 3).
int KtabKind(const Ktab* table);
// *value: 0 for a non-member; 1 in kind 1; 1 or 0 in kind 2; the byte in
// kind 3. A side key answers from its side value. Always 0.
int KtabGet(Gsv* gsv, Ktab* table, uint32_t key, uint32_t* value);
// Makes the key a member with the value (kind 2: non-zero is true); a side
// key only changes its side value (low byte). AvlWrite's result.
int KtabSet(Gsv* gsv, Ktab* table, uint32_t key, uint32_t value);
// Makes `count` keys from `first` members. `values` below 256 is one value
// for all (0 false or zero); otherwise it is the address of `count` values:
// bits, least significant first, in kind 2, bytes in kind 3. An array whose
// values are all zero is written as the value 0. AvlWrite's result.
int KtabWrite(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uintptr_t values);
// Fills `output` for the range: bits in kinds 1 and 2 (bit i of the range in
// byte i / 8 under 1 << (i % 8)), bytes in kind 3, zero for non-members; then
// the side keys of the range set their bit (kinds 1, 2) or store their side
// value (kind 3). Always 0.
int KtabRead(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uint8_t* output);
// Removes the range from the side map, zeroes the side values of side keys
// in it (they stay listed) and deletes it from the tree; AvlDelete's result.
int KtabRemove(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count);
// Counts the range's members and those with a non-zero value (side list and
// tree). 1 when some keys are not members, 0 when all are, -2 when the tree
// walk fails.
int KtabCount(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uint32_t* members, uint32_t* nonzero);
// The next stretch of members with one value from *cursor (start at 0),
// running on through touching runs. 0 with the stretch (the cursor becomes
// first + count); -1 at the end (cursor set to 0xFFFFFFFF); -2 for a cursor
// of 0xFFFFFFFF or a run without a value state.
int KtabNextRun(Gsv* gsv, Ktab* table, uint32_t* cursor, uint32_t* first, uint32_t* count, uint32_t* value);
// Merges the source's side map into the destination's, replaces the
// destination's side arrays by copies of the source's when it has side keys,
// then writes every run of the source into the destination with the source's
// kind. The third argument is ignored. 0, or -2 (after -31800 when the side
// arrays could not be copied).
int KtabCopy(Gsv* gsv, Ktab* destination, Ktab* source, int ignored);
// Moves the membership into the side list: `keys` (ascending, at most 65535,
// a block of the task heap taken with HEAP_alloc_huge) become the side keys
// with their current values, every run of the tree goes into the side map and
// the tree is emptied. On success the table owns `keys`; on failure the
// caller keeps them and -2 is returned after -31799 (Error).
int KtabSpill(Gsv* gsv, Ktab* table, uint32_t* keys, uint32_t count);

#endif  // FULLTEXT_STORAGE_KEYED_TABLE_H_
