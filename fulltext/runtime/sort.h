// In-place sorts of arrays and linked lists. The array sorts are a quicksort
// (median of three from 6 elements, parts under 4 left alone) finished by an
// insertion pass; they are not stable. ListSort is stable. When the task has a
// yield callback the sorts tell it their progress (reasons 702, 704 and 705
// for arrays, 709 and 710 for lists) and ignore its answer.
#ifndef FULLTEXT_RUNTIME_SORT_H_
#define FULLTEXT_RUNTIME_SORT_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

using SortCmp = int (*)(Gsv*, const void* a, const void* b);
using SortU32Cmp = int (*)(Gsv*, uint32_t a, uint32_t b);
using SortU16Cmp = int (*)(Gsv*, uint16_t a, uint16_t b);

// Built-in orders of SORT_ulongs and SORT_ushorts.
enum SortKind : int {
  kSortUnsignedUp = 1,
  kSortUnsignedDown = 2,
  kSortSignedUp = 3,
  kSortSignedDown = 4,
};

// Elements of `size` bytes; the comparator gets pointers to two elements.
void SORT_array(Gsv* gsv, void* base, size_t count, size_t size, SortCmp cmp);
void SORT_ulongs(Gsv* gsv, uint32_t* values, size_t count, int kind);
void SORT_ulongs(Gsv* gsv, uint32_t* values, size_t count, SortU32Cmp cmp);
void SORT_ushorts(Gsv* gsv, uint16_t* values, size_t count, int kind);
void SORT_ushorts(Gsv* gsv, uint16_t* values, size_t count, SortU16Cmp cmp);
// The comparator gets the two pointers.
void SORT_pointers(Gsv* gsv, void** pointers, size_t count, SortCmp cmp);
// Sorts a singly linked list (link in the first word) ascending, stably. With
// keep_back_links each node's second word is overwritten.
void ListSort(Gsv* gsv, void** head, SortCmp cmp, int keep_back_links);

#endif  // FULLTEXT_RUNTIME_SORT_H_
