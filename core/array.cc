/*
 * Implements growable arrays whose header lies directly in front of element 0, so the caller's
 * element pointer is all that is needed to find the block. Calls that change the count work in
 * place while the block suits the new count. Otherwise they build a new block, copy the elements
 * into it, free the old block and only then update the caller's pointer. Growth that cannot be
 * allocated therefore leaves the array intact, while shrinking falls back to the old block.
 */
#include "core/array.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/memory.h"

namespace {

constexpr uint32_t kHeaderBytes = sizeof(KROArrayHeader);

char* Data(void* array) { return static_cast<char*>(array); }

// With capacity and elemsize both at most 65535 the result is at most 4294836233, which still fits
// in 32 bits.
uint32_t BlockBytes(uint32_t capacity, uint32_t elemsize) { return kHeaderBytes + capacity * elemsize; }

// Capacity for count elements in use plus growth spare ones, within the limit.
uint32_t CapacityFor(uint32_t count, uint32_t growth) {
  return std::min<uint32_t>(count + growth, kArrayMaxCount);
}

// A new block for capacity elements with the header copied from old; null on
// failure. quiet leaves the error state alone (the caller has a fallback).
void* NewBlock(const KROArrayHeader& old, uint32_t capacity, bool quiet) {
  // No elements are copied here and the new header still carries the old count; the caller must
  // fill in both.
  void* block = nullptr;
  uint32_t bytes = BlockBytes(capacity, old.elemsize);
  // The two allocators report in opposite ways: MemNewQuiet returns true on success, _MemNew
  // returns 0.
  if (quiet ? !kro::MemNewQuiet(&block, bytes) : _MemNew(&block, bytes) != 0) return nullptr;
  auto* head = static_cast<KROArrayHeader*>(block);
  *head = old;
  head->capacity = static_cast<uint16_t>(capacity);
  return head + 1;
}

void FreeBlock(void* array) {
  void* block = KROArrayHead(array);
  _MemDelete(&block, 0);
}

// Index of position within the array's elements, -1 when it is not at an
// element boundary within 0..count.
int32_t IndexOf(void* array, void* position) {
  KROArrayHeader* h = KROArrayHead(array);
  std::ptrdiff_t offset = static_cast<char*>(position) - Data(array);
  if (h->elemsize == 0 || offset < 0 || offset % h->elemsize != 0) return -1;
  std::ptrdiff_t index = offset / h->elemsize;
  // An index equal to count is accepted so that _ArrayInsert can append.
  return index <= h->count ? static_cast<int32_t>(index) : -1;
}

}  // namespace

int32_t _ArrayNew(void** array, int32_t elemsize, int32_t count, int32_t growth) {
  if (elemsize <= 0 || elemsize > kArrayMaxCount || count < 0 || count > kArrayMaxCount) {
    return kro::OutOfMemory();
  }
  uint32_t capacity;
  if (growth < 0) {
    growth = -growth;
    capacity = static_cast<uint32_t>(count);
  } else {
    capacity = CapacityFor(static_cast<uint32_t>(count), std::min(growth, kArrayMaxCount));
  }
  // The magnitude has to fit the 16-bit growth field of the header.
  growth = std::min(growth, kArrayMaxCount);
  void* block = nullptr;
  uint32_t bytes = BlockBytes(capacity, static_cast<uint32_t>(elemsize));
  if (int32_t err = _MemNew(&block, bytes)) return err;
  // Only creation zeroes elements; those added later by _ArrayResize or _ArrayInsert are
  // uninitialised.
  std::memset(block, 0, bytes);
  auto* head = static_cast<KROArrayHeader*>(block);
  head->count = static_cast<uint16_t>(count);
  head->capacity = static_cast<uint16_t>(capacity);
  head->elemsize = static_cast<uint16_t>(elemsize);
  head->growth = static_cast<uint16_t>(growth);
  *array = head + 1;
  return 0;
}

void _ArrayDelete(void** array) {
  if (!array || !*array) return;
  FreeBlock(*array);
  *array = nullptr;
}

int32_t _ArrayResize(void** array, int32_t new_count) {
  KROArrayHeader* h = KROArrayHead(*array);
  if (new_count < 0 || new_count > kArrayMaxCount) return kro::OutOfMemory();
  uint32_t n = static_cast<uint32_t>(new_count);
  // With capacity 14 and growth 4, counts 6 to 14 stay in place; 5 would leave 9 unused, more than
  // 8, and moves to a block of 9.
  if (n <= h->capacity && h->capacity - n <= 2u * h->growth) {
    h->count = static_cast<uint16_t>(n);
    return 0;
  }
  bool shrinking = n <= h->capacity;
  void* fresh = NewBlock(*h, CapacityFor(n, h->growth), shrinking);
  if (!fresh) {
    // When shrinking, the old block already holds n elements, so failing to get a smaller one is
    // no error.
    if (!shrinking) return kErrOutOfMemory;  // error state set by NewBlock
    h->count = static_cast<uint16_t>(n);
    return 0;
  }
  std::memcpy(fresh, *array, size_t{std::min<uint32_t>(h->count, n)} * h->elemsize);
  KROArrayHead(fresh)->count = static_cast<uint16_t>(n);
  FreeBlock(*array);
  *array = fresh;
  return 0;
}

int32_t _ArrayInsert(void** array, void* position, int32_t n) {
  KROArrayHeader* h = KROArrayHead(*array);
  int32_t index = IndexOf(*array, position);
  if (index < 0 || n <= 0) return 0;
  if (h->count + n > kArrayMaxCount) return kro::OutOfMemory();
  size_t size = h->elemsize;
  size_t tail = size_t{h->count - static_cast<uint32_t>(index)} * size;
  char* at = Data(*array) + size_t(index) * size;
  if (h->capacity - h->count >= n) {
    // Source and target overlap when the tail is longer than the gap, hence memmove.
    std::memmove(at + size_t(n) * size, at, tail);
    h->count = static_cast<uint16_t>(h->count + n);
    return 0;
  }
  uint32_t new_count = h->count + static_cast<uint32_t>(n);
  void* fresh = NewBlock(*h, CapacityFor(new_count, h->growth), false);
  if (!fresh) return kErrOutOfMemory;
  std::memcpy(fresh, *array, size_t(index) * size);
  // The tail goes straight to its final place behind the gap. at still points into the old block,
  // which must not be freed before this copy.
  std::memcpy(Data(fresh) + (size_t(index) + n) * size, at, tail);
  KROArrayHead(fresh)->count = static_cast<uint16_t>(new_count);
  FreeBlock(*array);
  *array = fresh;
  return 0;
}

void _ArrayRemove(void** array, void* position, int32_t n) {
  KROArrayHeader* h = KROArrayHead(*array);
  int32_t index = IndexOf(*array, position);
  if (index < 0 || n <= 0) return;
  // Cuts n at the end of the array; a position just past the last element gives 0 and nothing is
  // removed.
  n = std::min(n, h->count - index);
  if (n <= 0) return;
  size_t size = h->elemsize;
  char* at = Data(*array) + size_t(index) * size;
  size_t tail = size_t(h->count - index - n) * size;
  uint32_t new_count = h->count - static_cast<uint32_t>(n);
  // Tests the room unused after the removal. With capacity 11, count 7 and growth 2, removing 2
  // leaves 6 unused, more than 4, so the new block holds 5 + 2 = 7.
  if (h->capacity - h->count + n > 2 * h->growth) {
    void* fresh = NewBlock(*h, CapacityFor(new_count, h->growth), true);
    if (fresh) {
      std::memcpy(fresh, *array, size_t(index) * size);
      std::memcpy(Data(fresh) + size_t(index) * size, at + size_t(n) * size, tail);
      KROArrayHead(fresh)->count = static_cast<uint16_t>(new_count);
      FreeBlock(*array);
      *array = fresh;
      return;
    }
  }
  // Also reached when the smaller block could not be allocated, so a removal cannot fail.
  std::memmove(at, at + size_t(n) * size, tail);
  h->count = static_cast<uint16_t>(new_count);
}
