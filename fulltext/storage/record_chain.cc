/*
 * Keeps singly linked bucket chains inside records whose layout is known only by the offsets in
 * RecordChain. Insertion stores the folded hash in the record, and removal and iteration find the
 * bucket again from that stored value. The hash field must therefore stay untouched while a record
 * is chained.
 */
#include "fulltext/storage/record_chain.h"

#include <cstring>

#include "fulltext/runtime/name_hash.h"

namespace {

uint8_t* At(void* record, uint32_t offset) { return static_cast<uint8_t*>(record) + offset; }

// Copied bytewise, like the other field accessors, because the record is untyped memory and the
// offset is chosen by the table.
uint16_t StoredHash(const RecordChain& chain, void* record) {
  uint16_t hash;
  std::memcpy(&hash, At(record, chain.hash_offset), sizeof hash);
  return hash;
}

void SetHash(const RecordChain& chain, void* record, uint16_t hash) {
  std::memcpy(At(record, chain.hash_offset), &hash, sizeof hash);
}

void* Link(const RecordChain& chain, void* record) {
  void* next;
  std::memcpy(&next, At(record, chain.link_offset), sizeof next);
  return next;
}

void SetLink(const RecordChain& chain, void* record, void* next) {
  std::memcpy(At(record, chain.link_offset), &next, sizeof next);
}

void* FirstFrom(const RecordChain& chain, uint32_t bucket) {
  for (; bucket < chain.bucket_count; ++bucket) {
    if (chain.buckets[bucket] != nullptr) return chain.buckets[bucket];
  }
  return nullptr;
}

}  // namespace

const char* ChainKey(const RecordChain& chain, void* record) {
  if (!chain.key_by_pointer) return reinterpret_cast<const char*>(At(record, chain.key_offset));
  const char* key;
  std::memcpy(&key, At(record, chain.key_offset), sizeof key);
  return key;
}

void ChainInsert(Gsv* gsv, RecordChain& chain, void* record) {
  uint16_t hash = HashNameFold(gsv, ChainKey(chain, record));
  SetHash(chain, record, hash);
  // The mask works as a modulo only for a power of two: with 64 buckets, hash 0x1234 lands in
  // bucket 0x34. A duplicate key is not rejected; the newer record goes in front and is found
  // first.
  void*& head = chain.buckets[hash & (chain.bucket_count - 1)];
  SetLink(chain, record, head);
  head = record;
}

void* ChainFind(Gsv* gsv, const RecordChain& chain, const char* key) {
  uint16_t hash = HashNameFold(gsv, key);
  for (void* r = chain.buckets[hash & (chain.bucket_count - 1)]; r != nullptr; r = Link(chain, r)) {
    // Comparing the 16-bit hashes first spares the collating compare for most other records of the
    // bucket.
    if (StoredHash(chain, r) == hash && gsv->lng.fold_compare(gsv, ChainKey(chain, r), key) == 0) return r;
  }
  return nullptr;
}

bool ChainRemove(RecordChain& chain, void* record) {
  // Walks the address of each link, not the record, so that the bucket head and a link inside a
  // record are replaced in the same way.
  void** link = &chain.buckets[StoredHash(chain, record) & (chain.bucket_count - 1)];
  while (*link != nullptr && *link != record) link = reinterpret_cast<void**>(At(*link, chain.link_offset));
  if (*link == nullptr) return false;
  void* next = Link(chain, record);
  std::memcpy(link, &next, sizeof next);
  SetLink(chain, record, nullptr);
  SetHash(chain, record, 0);
  return true;
}

void ChainUnlinkAll(RecordChain& chain) {
  for (uint32_t b = 0; b < chain.bucket_count; ++b) {
    for (void* r = chain.buckets[b]; r != nullptr;) {
      // Read before SetLink clears it, or the rest of the bucket would be lost.
      void* next = Link(chain, r);
      SetLink(chain, r, nullptr);
      SetHash(chain, r, 0);
      r = next;
    }
    chain.buckets[b] = nullptr;
  }
}

void* ChainNext(const RecordChain& chain, uintptr_t* cursor) {
  if (*cursor == kChainCursorEnd) return nullptr;
  void* current = *cursor == 0 ? FirstFrom(chain, 0) : reinterpret_cast<void*>(*cursor);
  if (current == nullptr) {
    *cursor = kChainCursorEnd;
    return nullptr;
  }
  // The cursor already holds the next record, so the caller may remove the returned one, but not
  // the one the cursor names.
  void* following = Link(chain, current);
  if (following == nullptr) {
    following = FirstFrom(chain, (StoredHash(chain, current) & (chain.bucket_count - 1)) + 1);
  }
  *cursor = following != nullptr ? reinterpret_cast<uintptr_t>(following) : kChainCursorEnd;
  return current;
}
