// Bucket chains that run through the caller's own records, shared by the hash
// tables (hash_table.h) and the name hash tables (name_hash_table.h). Internal
// to the storage kernel.
//
// A record holds, at offsets the table fixes, its key (a pointer to the text,
// or the text itself), a 16-bit hash field and a link to the next record of
// its bucket. The chain code never allocates or frees a record.
#ifndef FULLTEXT_STORAGE_RECORD_CHAIN_H_
#define FULLTEXT_STORAGE_RECORD_CHAIN_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct RecordChain {
  void** buckets;
  uint32_t bucket_count;  // a power of two
  uint32_t key_offset;
  uint32_t hash_offset;
  uint32_t link_offset;
  bool key_by_pointer;  // the record holds a pointer to its key text
};

inline constexpr uintptr_t kChainCursorEnd = ~uintptr_t{0};

const char* ChainKey(const RecordChain& chain, void* record);
// Stores the folded hash of the record's key and pushes it on its bucket.
void ChainInsert(Gsv* gsv, RecordChain& chain, void* record);
// The first record of the key's bucket whose stored hash and key (case-blind
// collating compare) match, or null.
void* ChainFind(Gsv* gsv, const RecordChain& chain, const char* key);
// Unlinks the record from the bucket its stored hash names and clears its
// hash and link. False when it is not chained there.
bool ChainRemove(RecordChain& chain, void* record);
// Unchains every record (hash and link cleared).
void ChainUnlinkAll(RecordChain& chain);
// The record at the cursor (0 before the first), moving the cursor to the
// following record or to kChainCursorEnd after the last; null at the end.
void* ChainNext(const RecordChain& chain, uintptr_t* cursor);

#endif  // FULLTEXT_STORAGE_RECORD_CHAIN_H_
