// Bit vectors over a row range: bit i (row first + i) is bit i mod 8, least
// significant first, of byte i / 8; bits past the count in the last byte are
// not part of the vector.
#ifndef FULLTEXT_STORAGE_BITS_H_
#define FULLTEXT_STORAGE_BITS_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

// Four-bit truth tables of BitsOp over (target bit, source bit): bit 0 gives
// the result for (1, 1), bit 1 for (1, 0), bit 2 for (0, 1), bit 3 for (0, 0).
inline constexpr int kBitsAnd = 1;
inline constexpr int kBitsCopy = 5;
inline constexpr int kBitsOr = 7;
inline constexpr int kBitsNor = 8;
inline constexpr int kBitsNand = 14;

// Combines the source into the target; another code is an internal error
// (the target unchanged) and -2.
int BitsOp(Gsv* gsv, uint8_t* target, const uint8_t* source, int32_t bits, int code);
// Ands the mask into the target, the mask's bits past `bits` ignored; 1 when
// any bit is left.
int BitsAndAny(uint8_t* target, uint8_t* mask, int32_t bytes, int32_t bits);
int32_t BitsCount(const uint8_t* vector, int32_t bits);
// Sets or clears one bit by a four-bit rule (bits 0 and 1 apply when the bit
// is set, 2 and 3 when clear; `low` takes the lower of the pair): the bit's
// mask when set, else 0.
int BitRule(uint8_t* vector, int32_t bit, int rule, int low);

// A stable merge sort of `count` elements of `size` bytes: a new array of
// element numbers in order (equal elements in their first order), freed with
// IndexSortFree; 0, or -2 with none.
using IndexCompare = int (*)(Gsv* gsv, const void* a, const void* b);
int IndexSort(Gsv* gsv, const void* elements, int32_t count, int32_t size, IndexCompare compare,
              int32_t** out);
void IndexSortFree(Gsv* gsv, int32_t* index);

#endif  // FULLTEXT_STORAGE_BITS_H_
