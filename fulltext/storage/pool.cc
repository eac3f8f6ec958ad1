/*
 * Hands out fixed-size elements from chunks and keeps the returned ones on a free list stored
 * inside the elements themselves. PoolNew takes the head of that list and calls AddChunk when it
 * is empty; PoolRelease pushes an element back. The list links by index, and ElementAt turns an
 * index into an address for every caller. Chunks stay in place, and only the array of chunk
 * pointers is reallocated.
 */
#include "fulltext/storage/pool.h"

#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/storage_defs.h"
#include "platform/win/byte_io.h"

// PoolCreate fills in only the first three fields; the others have to start as zero, so the record
// must come zeroed from the heap.
struct Pool {
  uint32_t element_size;
  uint32_t per_chunk;
  uint32_t chunk_size;
  uint32_t chunk_count;
  uint32_t chunk_capacity;
  uint8_t** chunks;    // chunk_capacity slots, null until the first chunk
  uint8_t* free_head;  // first free element, null when none
};

namespace {

// With 10 elements per chunk, index 11 gives chunk 1, slot 0. Index 0 gives null, which is how the
// end of the free list turns into a null head.
uint8_t* ElementAt(const Pool* pool, uint32_t index) {
  if (index == 0) return nullptr;
  uint32_t chunk = (index - 1) / pool->per_chunk;
  if (chunk >= pool->chunk_count) return nullptr;
  return pool->chunks[chunk] + static_cast<size_t>((index - 1) % pool->per_chunk) * pool->element_size;
}

// Adds one chunk and makes its elements the free list, in address order.
bool AddChunk(Gsv* gsv, Pool* pool) {
  if (pool->chunk_count == pool->chunk_capacity) {
    // The limit 0xFFF8 is a multiple of the growth step, so the array can reach exactly 65528
    // slots and the next step is refused.
    if (pool->chunk_capacity + kPoolChunkGrowth > kPoolMaxChunks) return false;
    uint32_t capacity = pool->chunk_capacity + kPoolChunkGrowth;
    // The chunk array may pass the heap's block limit: a huge block.
    auto** grown =
        static_cast<uint8_t**>(HEAP_alloc_huge(gsv, gsv->heap, capacity * sizeof(uint8_t*), kColourPool));
    if (grown == nullptr) return false;
    if (pool->chunks != nullptr) {
      std::memcpy(grown, pool->chunks, pool->chunk_count * sizeof(uint8_t*));
      HEAP_free_huge(gsv, gsv->heap, pool->chunks);
    }
    pool->chunks = grown;
    pool->chunk_capacity = capacity;
  }
  // If this fails, the grown array stays in the pool and serves the next attempt.
  auto* chunk = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, pool->chunk_size, kColourPool));
  if (chunk == nullptr) return false;
  // Taken before chunk_count goes up: with 3 chunks of 10 present, the new chunk starts at index
  // 31.
  uint32_t first = pool->chunk_count * pool->per_chunk + 1;
  pool->chunks[pool->chunk_count++] = chunk;
  for (uint32_t k = 0; k < pool->per_chunk; ++k) {
    uint8_t* element = chunk + static_cast<size_t>(k) * pool->element_size;
    kro::PutLe32(element, k + 1 < pool->per_chunk ? first + k + 1 : 0);
    kro::PutLe32(element + 4, first + k);
  }
  // Replacing the head loses nothing, because PoolNew calls this only when the free list is empty.
  pool->free_head = chunk;
  return true;
}

}  // namespace

int PoolCreate(Gsv* gsv, Pool** out, uint32_t element_size, uint32_t per_chunk) {
  *out = nullptr;
  if (element_size < kPoolMinElement) element_size = kPoolMinElement;
  if (element_size % 2 != 0) ++element_size;
  if (element_size > kHeapMaxBlock) return -2;
  if (per_chunk == 0) per_chunk = kPoolChunkTarget / element_size;
  // An element larger than 1024 bytes gives 0 in the division above and gets a chunk of its own.
  if (per_chunk == 0) per_chunk = 1;
  // Multiplied in 64 bits so that a large per_chunk cannot wrap past the check.
  if (static_cast<uint64_t>(per_chunk) * element_size > kHeapMaxBlock) return -2;
  auto* pool = static_cast<Pool*>(HEAP_alloc(gsv, gsv->heap, sizeof(Pool), kColourPool));
  if (pool == nullptr) return -2;
  pool->element_size = element_size;
  pool->per_chunk = per_chunk;
  pool->chunk_size = element_size * per_chunk;
  *out = pool;
  return 0;
}

void* PoolNew(Gsv* gsv, Pool* pool, uint32_t* index) {
  if (pool->free_head == nullptr && !AddChunk(gsv, pool)) return nullptr;
  uint8_t* element = pool->free_head;
  // The link and the index must be read before the memset wipes them.
  pool->free_head = ElementAt(pool, kro::GetLe32(element));
  if (index != nullptr) *index = kro::GetLe32(element + 4);
  std::memset(element, 0, pool->element_size);
  return element;
}

void PoolRelease(Gsv*, Pool* pool, void* element, uint32_t index) {
  auto* at = static_cast<uint8_t*>(element);
  if (at == nullptr) at = ElementAt(pool, index);
  if (at == nullptr || index == 0) return;
  uint32_t next = 0;
  // The old head's own index is read from its second word, since the link stores an index and not
  // an address.
  if (pool->free_head != nullptr) next = kro::GetLe32(pool->free_head + 4);
  kro::PutLe32(at, next);
  kro::PutLe32(at + 4, index);
  pool->free_head = at;
}

void* PoolGet(Gsv*, Pool* pool, int64_t index) {
  // Checked before narrowing; otherwise 2^32 + 1 would turn into index 1.
  if (index <= 0 || index > UINT32_MAX) return nullptr;
  return ElementAt(pool, static_cast<uint32_t>(index));
}

uint32_t PoolFreeCount(Gsv*, Pool* pool) {
  uint32_t count = 0;
  for (uint8_t* at = pool->free_head; at != nullptr; at = ElementAt(pool, kro::GetLe32(at))) ++count;
  return count;
}

uint32_t PoolElementSize(const Pool* pool) { return pool->element_size; }
uint32_t PoolPerChunk(const Pool* pool) { return pool->per_chunk; }

void PoolFree(Gsv* gsv, Pool* pool) {
  if (pool == nullptr) return;
  // The chunks go first, as their addresses are known only from the array.
  for (uint32_t c = 0; c < pool->chunk_count; ++c) HEAP_free(gsv, gsv->heap, pool->chunks[c]);
  if (pool->chunks != nullptr) HEAP_free_huge(gsv, gsv->heap, pool->chunks);
  HEAP_free(gsv, gsv->heap, pool);
}
