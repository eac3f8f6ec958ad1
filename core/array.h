// Growable arrays (KROArray).
//
// The caller holds a pointer to element 0. Four unsigned 16-bit words stand in
// front of the data: count (elements in use), capacity (elements the block
// holds), element size (bytes) and growth (spare elements added when the block
// is reallocated). The whole block is capacity × element size + 8 bytes, from
// _MemNew. Counts, capacities and sizes are therefore limited to 65535: a call
// that would need more fails like an allocation failure and changes nothing.
//
// The first argument of every call is the address of the caller's element
// pointer, which the call updates when the block moves; position pointers the
// caller holds are invalid after a move. The caller owns the array and frees it
// with _ArrayDelete. int32_t results are 0, or 2 (error state "Out of memory").
#ifndef CORE_ARRAY_H_
#define CORE_ARRAY_H_

#include <cstdint>

#include "platform/export.h"

typedef struct KROArrayHeader {
  uint16_t count;
  uint16_t capacity;
  uint16_t elemsize;
  uint16_t growth;
} KROArrayHeader;

// The most elements, and the largest element size, an array can have.
inline constexpr int32_t kArrayMaxCount = 65535;

// Allocates count + growth elements, count of them in use (zero-filled); a
// negative growth allocates count elements and keeps its magnitude as growth.
KRO_EXPORT int32_t _ArrayNew(void** array, int32_t elemsize, int32_t count, int32_t growth);
// Frees the block when *array is not null and sets it to null.
KRO_EXPORT void _ArrayDelete(void** array);
// Sets the count to new_count, reallocating when the block is too small or
// more than twice the growth would lie unused.
KRO_EXPORT int32_t _ArrayResize(void** array, int32_t new_count);
// Opens a gap of n uninitialised elements at position (a pointer to an element
// of the array, or just past its end).
KRO_EXPORT int32_t _ArrayInsert(void** array, void* position, int32_t n);
// Removes n elements at position, moving the rest down.
KRO_EXPORT void _ArrayRemove(void** array, void* position, int32_t n);

// The header in front of an array's data.
inline KROArrayHeader* KROArrayHead(void* array) {
  return reinterpret_cast<KROArrayHeader*>(static_cast<char*>(array) - sizeof(KROArrayHeader));
}
// Elements in use; 0 for a null array.
inline int32_t KROArrayCount(const void* array) {
  return array ? KROArrayHead(const_cast<void*>(array))->count : 0;
}

#endif  // CORE_ARRAY_H_
