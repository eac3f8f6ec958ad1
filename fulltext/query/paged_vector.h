// Paged vectors: growable arrays of fixed-size elements kept in 1024-byte
// pages, so that they grow without moving their contents.
//
// The record lives in the task heap, its pages and page table in system
// memory; PvFree releases all of them. Element indexes are not checked by
// PvGet and PvPut: the caller keeps them below the count. Failures return -2
// and leave the vector as it was.
#ifndef FULLTEXT_QUERY_PAGED_VECTOR_H_
#define FULLTEXT_QUERY_PAGED_VECTOR_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr size_t kPvPageBytes = 1024;
inline constexpr int kPvYieldReason = 333;  // reason handed to the yield callback by PvMove

struct PagedVector {
  Gsv* gsv;
  uint32_t width;     // bytes per element
  uint32_t per_page;  // kPvPageBytes / width
  uint8_t** pages;
  uint32_t page_count;
  uint32_t count;  // elements
};

// (task, vector, context, key, element) -> < 0 when the key sorts before the
// element, 0 when equal, > 0 after.
using PvCompareFn = int (*)(Gsv*, PagedVector*, void* context, int32_t key, int32_t element);

// 0 with *out, or -2 with *out null.
int PvNew(Gsv* gsv, PagedVector** out, uint32_t count, uint32_t width);
void PvFree(Gsv* gsv, PagedVector* vector);
// Grows or shrinks to `count` elements (pages added or freed); 0 or -2.
int PvResize(Gsv* gsv, PagedVector* vector, uint32_t count);
uint32_t PvCount(Gsv* gsv, const PagedVector* vector);
void PvGet(Gsv* gsv, const PagedVector* vector, uint32_t index, void* element);
void PvPut(Gsv* gsv, PagedVector* vector, uint32_t index, const void* element);
// The 32-bit element at index (width 4).
int32_t PvGetInt(Gsv* gsv, const PagedVector* vector, uint32_t index);
void PvSetInt(Gsv* gsv, PagedVector* vector, uint32_t index, int32_t value);
// Makes the vector a copy of the source (same width); 0 or -2.
int PvCopy(Gsv* gsv, PagedVector* vector, const PagedVector* source);
// Inserts at index (index == count appends); 0 or -2.
int PvInsert(Gsv* gsv, PagedVector* vector, uint32_t index, const void* element);
// Moves count elements from `from` to `to` one at a time, growing the vector
// when needed; after each element the yield callback is asked (reason 333)
// and a non-zero answer ends the move with -2.
int PvMove(Gsv* gsv, PagedVector* vector, uint32_t from, uint32_t to, uint32_t count);
// Removes the element at index; 0.
int PvDelete(Gsv* gsv, PagedVector* vector, uint32_t index);
// Binary search of a sorted vector of 32-bit elements: 0 when found, 1 when
// not. *position is the last element sorting before the key (-1 when none),
// or the found element's index; *element (may be null) the element there.
int PvSearch(Gsv* gsv, PagedVector* vector, PvCompareFn compare, void* context, int32_t key,
             int32_t* position, int32_t* element);
// Linear search from the end: 0 with *position, or 1.
int PvFindValue(Gsv* gsv, const PagedVector* vector, int32_t value, int32_t* position);
// kind 0: binary search, *result the position; 1: linear search for the key
// as a value, *result the position; 2: binary search, *result the element;
// 3: *result the element at position `key`. The search's answer, or -2.
int PvQuery(Gsv* gsv, PagedVector* vector, PvCompareFn compare, void* context, int kind, int32_t key,
            int32_t* result);
// mode 0: delete the element equal to value; 1: insert value after the
// binary-search position of key; 2: delete, then insert (with at least two
// elements). 0, or -2 on failure or when deleting from an empty vector.
int PvUpdate(PagedVector* vector, PvCompareFn compare, void* context, int32_t value, int32_t key, int mode);

#endif  // FULLTEXT_QUERY_PAGED_VECTOR_H_
