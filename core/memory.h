// Raw memory blocks: the one allocator of the core and of the word processor.
//
// Two kinds of block:
//  - fixed blocks (_MemNew/_MemResize/_MemDelete): plain process memory; the
//    caller remembers the size (the size given to _MemDelete is informational).
//  - size-prefixed blocks (_MemAlloc/_MemRealloc/_MemFree/_MemSize): a 32-bit
//    byte count sits directly in front of the caller's pointer. On this 64-bit
//    build the prefix area is 16 bytes, with the count in its last four, so the
//    caller's data stays aligned for pointers.
//
// The caller owns every block it gets and frees it with the matching call.
// Functions with an int32_t result return 0, or 2 after an allocation failure,
// in which case the error state holds code 2 "Out of memory" and the caller's
// pointer and block are unchanged.
#ifndef CORE_MEMORY_H_
#define CORE_MEMORY_H_

#include <cstdint>

#include "platform/export.h"

// Error code and text of every allocation failure.
inline constexpr int32_t kErrOutOfMemory = 2;
inline constexpr char kOutOfMemoryText[] = "Out of memory";

KRO_EXPORT int32_t _MemNew(void** out, uint32_t size);
KRO_EXPORT void _MemDelete(void** block, uint32_t size);
KRO_EXPORT int32_t _MemResize(void** block, uint32_t old_size, uint32_t new_size);

KRO_EXPORT int32_t _MemAlloc(void** out, uint32_t size);
KRO_EXPORT int32_t _MemRealloc(void** block, uint32_t new_size);
KRO_EXPORT void _MemFree(void** block);
KRO_EXPORT uint32_t _MemSize(const void* block);

namespace kro {

// Sets the error state to code 2 "Out of memory" and returns 2; every family
// that allocates reports its failures through this.
int32_t OutOfMemory();

// Allocates a fixed block like _MemNew but leaves the error state alone on
// failure (false); for callers that have a fallback when memory is short.
bool MemNewQuiet(void** out, uint32_t size);

// Test hooks. MemFailAt(n) makes the n-th allocation from now fail (1 = the
// next one); 0 turns failure injection off. MemAllocations() counts the
// allocations attempted so far, MemLiveBlocks() the blocks not yet freed.
void MemFailAt(long n);
long MemAllocations();
long MemLiveBlocks();

}  // namespace kro

#endif  // CORE_MEMORY_H_
