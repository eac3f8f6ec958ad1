// Pools: fixed-size elements addressed by a 1-based index, carved from chunks
// that never move, so an element's address and index stay valid for the
// pool's whole life.
//
// Element k (from 0) of chunk c (from 0) has index c * per_chunk + k + 1. A
// free element holds the index of the next free element in its first 32 bits
// (0 ends the list) and its own index in the next 32 bits; a used element
// belongs wholly to the caller. Elements start at multiples of the element
// size from an 8-byte aligned chunk, so a caller that keeps pointers in its
// elements passes a size that is a multiple of 8.
//
// Ownership: the creator owns the pool and every element in it; PoolFree
// releases them all at once, in use or not. All memory is task heap memory
// of the pools colour. Nothing here locks: a pool belongs to one task.
#ifndef FULLTEXT_STORAGE_POOL_H_
#define FULLTEXT_STORAGE_POOL_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Pool;

inline constexpr uint32_t kPoolMinElement = 8;
inline constexpr uint32_t kPoolChunkTarget = 1024;  // default chunk bytes
inline constexpr uint32_t kPoolChunkGrowth = 8;     // chunk-array slots added at a time
inline constexpr uint32_t kPoolMaxChunks = 0xFFF8;  // chunk capacity stays within 16 bits

// Creates a pool. A size of 8 or less becomes 8, an odd size the next even
// number; 0 elements per chunk means 1024 / size. 0 with *out set, or -2 with
// *out null when the pool record cannot be allocated or one chunk would pass
// the heap's block limit (0x7FF0 bytes).
int PoolCreate(Gsv* gsv, Pool** out, uint32_t element_size, uint32_t per_chunk);
// A zero-filled element, its index stored through `index` when given; null
// when memory runs out or the pool has its largest number of chunks (nothing
// is posted).
void* PoolNew(Gsv* gsv, Pool* pool, uint32_t* index);
// Puts an element back; the most recently released is handed out first. The
// index must always be given; with a null element the element is found from
// it. An index that names no allocated element is ignored.
void PoolRelease(Gsv* gsv, Pool* pool, void* element, uint32_t index);
// The element of an index, or null when the index is 0 or below or its chunk
// has not been allocated. Free and used elements are not told apart.
void* PoolGet(Gsv* gsv, Pool* pool, int64_t index);
// Elements on the free list.
uint32_t PoolFreeCount(Gsv* gsv, Pool* pool);
// Bytes per element and elements per chunk, as the pool settled them.
uint32_t PoolElementSize(const Pool* pool);
uint32_t PoolPerChunk(const Pool* pool);
// Frees every chunk, the chunk array and the pool; null is accepted.
void PoolFree(Gsv* gsv, Pool* pool);

#endif  // FULLTEXT_STORAGE_POOL_H_
