/*
 * Wraps the record chain functions in a named table with a fixed number of buckets. The creator
 * passes the offsets of key, link and hash inside its records, and every later call works through
 * the chain description built from them. The wrapper itself adds the name and the posting of
 * misses.
 */
#include "fulltext/storage/name_hash_table.h"

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/record_chain.h"
#include "fulltext/storage/storage_defs.h"

struct NameHash {
  RecordChain chain;  // 4096 buckets
  char name[17];      // 16 characters and a NUL
};

int NameHashNew(Gsv* gsv, NameHash** out, const char* name, uint32_t key_offset, uint32_t link_offset,
                uint32_t hash_offset, int key_inline) {
  *out = nullptr;
  auto* table = static_cast<NameHash*>(HEAP_alloc(gsv, gsv->heap, sizeof(NameHash), kColourDefault));
  void** buckets = nullptr;
  if (table != nullptr) {
    buckets = static_cast<void**>(
        HEAP_alloc_huge(gsv, gsv->heap, kNameHashBuckets * sizeof(void*), kColourDefault));
  }
  // Also reached when the first allocation failed, since `buckets` is then still null.
  if (buckets == nullptr) {
    if (table != nullptr) HEAP_free(gsv, gsv->heap, table);
    MSG_push(gsv, kMsgError, kMsgNameHashNoMemory);
    return kMsgNameHashNoMemory;
  }
  table->chain =
      RecordChain{buckets, kNameHashBuckets, key_offset, hash_offset, link_offset, key_inline == 0};
  STR_copy(gsv, table->name, name, sizeof table->name);
  *out = table;
  return 0;
}

void NameHashFree(Gsv* gsv, NameHash* table) {
  if (table == nullptr) return;
  // The bucket pointer lives in the table, so it has to be freed first.
  HEAP_free_huge(gsv, gsv->heap, table->chain.buckets);
  HEAP_free(gsv, gsv->heap, table);
}

// The chain runs through the record, which must stay at its address until it is removed.
int NameHashAdd(Gsv* gsv, NameHash* table, void* record) {
  ChainInsert(gsv, table->chain, record);
  return 0;
}

void* NameHashFind(Gsv* gsv, NameHash* table, const char* key, int report) {
  void* record = ChainFind(gsv, table->chain, key);
  if (record == nullptr && report != 0) MSG_push(gsv, kMsgError, kMsgNameHashNotFound, table->name, key);
  return record;
}

int NameHashRemove(Gsv* gsv, NameHash* table, void* record, int report) {
  if (ChainRemove(table->chain, record)) return 0;
  if (report != 0)
    MSG_push(gsv, kMsgError, kMsgNameHashNotFound, table->name, ChainKey(table->chain, record));
  return -2;
}

void* NameHashNext(Gsv*, NameHash* table, uintptr_t* cursor) { return ChainNext(table->chain, cursor); }
