/*
 * Wraps a record chain in a named table: creation allocates the table and its bucket array, and
 * the calls that insert, find, remove and walk pass on to the Chain functions. What is added here
 * is the table's name and the posting of messages when a required record is absent.
 */
#include "fulltext/storage/hash_table.h"

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/record_chain.h"
#include "fulltext/storage/storage_defs.h"

struct HashTable {
  RecordChain chain;  // 64 buckets, colour 30
  char name[16];
};

int HashCreate(Gsv* gsv, HashTable** out, const char* name, uint32_t name_offset, uint32_t link_offset,
               uint32_t hash_offset) {
  auto* table = static_cast<HashTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(HashTable), kColourTables));
  void** buckets = nullptr;
  if (table != nullptr) {
    buckets = static_cast<void**>(HEAP_alloc(gsv, gsv->heap, kHashBuckets * sizeof(void*), kColourTables));
  }
  // Covers both failures at once, since `buckets` stays null when the table itself could not be
  // allocated; the table is given back only if it exists.
  if (buckets == nullptr) {
    if (table != nullptr) HEAP_free(gsv, gsv->heap, table);
    MSG_push(gsv, kMsgError, kMsgHashNoMemory);
    return -2;
  }
  // The chain takes the hash offset before the link offset, the reverse of this function's
  // parameters.
  table->chain = RecordChain{buckets, kHashBuckets, name_offset, hash_offset, link_offset, true};
  STR_copy(gsv, table->name, name, sizeof table->name);
  *out = table;
  return 0;
}

int HashInsert(Gsv* gsv, HashTable* table, void* record) {
  ChainInsert(gsv, table->chain, record);
  return 0;
}

void* HashFind(Gsv* gsv, HashTable* table, const char* name, int required) {
  void* record = ChainFind(gsv, table->chain, name);
  if (record == nullptr && required != 0) MSG_push(gsv, kMsgError, kMsgHashNotFound, table->name, name);
  return record;
}

int HashRemove(Gsv* gsv, HashTable* table, void* record, int required) {
  if (ChainRemove(table->chain, record)) return 0;
  // The name in the message is read from the record itself, so the record must still be readable
  // even when it is not chained.
  if (required != 0) MSG_push(gsv, kMsgError, kMsgHashNotFound, table->name, ChainKey(table->chain, record));
  return -2;
}

void* HashNext(Gsv*, HashTable* table, uintptr_t* cursor) { return ChainNext(table->chain, cursor); }

void HashClear(Gsv* gsv, HashTable* table) {
  if (table == nullptr) return;
  // Unlinking walks the buckets, so it must come before they are freed; the table goes last
  // because it holds the pointer to them.
  ChainUnlinkAll(table->chain);
  HEAP_free(gsv, gsv->heap, table->chain.buckets);
  HEAP_free(gsv, gsv->heap, table);
}
