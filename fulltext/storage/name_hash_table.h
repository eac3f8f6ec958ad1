// Name hash tables: 4096 buckets of caller-owned records keyed by text, for
// builders that collect many records in memory (the synonym builder keeps one
// record per word). Like hash_table.h, the chains run through the records:
// the table allocates nothing per record. The key lies in the record itself
// or is pointed to from it.
//
// Ownership: the creator owns the table; its bucket array is a huge block of
// the task heap (default colour). The records stay the caller's.
#ifndef FULLTEXT_STORAGE_NAME_HASH_TABLE_H_
#define FULLTEXT_STORAGE_NAME_HASH_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct NameHash;

inline constexpr uint32_t kNameHashBuckets = 4096;
inline constexpr uintptr_t kNameHashCursorEnd = ~uintptr_t{0};

// Makes a table named by at most 16 characters of `name`. `key_inline`
// non-zero: the key text lies at `key_offset` in each record; zero: a
// pointer to it lies there. 0, or -27834 posted at level Error (nothing
// allocated) with *out null.
int NameHashNew(Gsv* gsv, NameHash** out, const char* name, uint32_t key_offset, uint32_t link_offset,
                uint32_t hash_offset, int key_inline);
// Frees the buckets and the table; null is ignored.
void NameHashFree(Gsv* gsv, NameHash* table);
// Stores the record's hash and pushes it at the head of its bucket;
// duplicates are not checked. 0.
int NameHashAdd(Gsv* gsv, NameHash* table, void* record);
// The first record of the key, or null; with `report`, a miss posts -27833
// (Error; table name, key).
void* NameHashFind(Gsv* gsv, NameHash* table, const char* key, int report);
// Unlinks the record and clears its link and hash. 0, or -2 when it is not
// in its bucket's chain (-27833 posted with `report`).
int NameHashRemove(Gsv* gsv, NameHash* table, void* record, int report);
// The record at the cursor (start at 0), bucket by bucket, each chain from
// its head; the cursor moves to the following record or to -1 after the
// last; a cursor of -1 returns null.
void* NameHashNext(Gsv* gsv, NameHash* table, uintptr_t* cursor);

#endif  // FULLTEXT_STORAGE_NAME_HASH_TABLE_H_
