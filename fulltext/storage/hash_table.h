// Hash tables: caller-owned records found by name, case-blind.
//
// A table chains its records through fields of the records themselves, at
// offsets given at creation: a pointer to the record's NUL-terminated name,
// a 16-bit field where the table keeps the record's folded name hash, and a
// pointer that links the records of one of 64 buckets. Names hash with
// HashNameFold and compare with the task's case-blind collating compare, so
// names that differ only in case are one name. A new record goes to the head
// of its bucket; the table does not refuse two records of one name (callers
// look a name up before they insert it).
//
// Ownership: the creator owns the table (task heap, colour 30) and frees it
// with HashClear. The records stay the caller's: the table never allocates
// or frees one, and a record belongs to at most one table at a time. While
// chained, its hash and link fields belong to the table; after removal or
// HashClear both are 0. Nothing here locks: a table belongs to one task.
#ifndef FULLTEXT_STORAGE_HASH_TABLE_H_
#define FULLTEXT_STORAGE_HASH_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct HashTable;

inline constexpr uint32_t kHashBuckets = 64;
inline constexpr uintptr_t kHashCursorEnd = ~uintptr_t{0};

// Makes a table; the name (cut to 15 characters) is used in messages only.
// Mind the order of the offsets: name pointer, chain link, then 16-bit hash.
// 0, or -2 after posting -31807 (Error) with *out left as it was.
int HashCreate(Gsv* gsv, HashTable** out, const char* name, uint32_t name_offset, uint32_t link_offset,
               uint32_t hash_offset);
// Stores the record's hash and pushes it on its bucket. 0.
int HashInsert(Gsv* gsv, HashTable* table, void* record);
// The first record of the name, or null; when absent and `required` is
// non-zero, -31806 (Error; table name, name) is posted.
void* HashFind(Gsv* gsv, HashTable* table, const char* name, int required);
// Unchains the record (found by identity in the bucket its stored hash
// names). 0, or -2 when it is not chained there, after -31806 (table name,
// record name) when `required` is non-zero.
int HashRemove(Gsv* gsv, HashTable* table, void* record, int required);
// The record at the cursor, buckets 0 to 63 each from its head. The cursor
// starts at 0, then holds the record that comes next, and kHashCursorEnd
// once the walk is over (a cursor at the end returns null at once).
void* HashNext(Gsv* gsv, HashTable* table, uintptr_t* cursor);
// Unchains every record, then frees the table; null is accepted.
void HashClear(Gsv* gsv, HashTable* table);

#endif  // FULLTEXT_STORAGE_HASH_TABLE_H_
