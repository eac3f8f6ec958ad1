// Number arrays: growable arrays of 32-bit numbers held in segments of at
// most 512 numbers, into which room can be reserved at either end and then
// filled by appends. A reservation moves at most one segment's numbers.
//
// A segment is a block of 32-bit slots with its count and its free room; bit
// 15 of the room word set means the free slots lie before the values (front
// room), clear after them. A single reservation of more than 512 numbers
// gets a segment of its own of that size (at most 32,767).
//
// Ownership: the creator owns the array and frees it with NumArrayFree.
// Record, segment array and blocks live in the task heap (default colour).
// Failures return -2 without a message and leave the array as it was.
#ifndef FULLTEXT_STORAGE_NUM_ARRAY_H_
#define FULLTEXT_STORAGE_NUM_ARRAY_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr int kNumSegmentMax = 512;
inline constexpr uint16_t kNumRoomFront = 0x8000;
// The most numbers one reservation makes room for: a segment's room has 15
// bits.
inline constexpr int32_t kNumReserveMost = 0x7FFF;

struct NumSegment {
  int32_t* slots;  // HEAP_alloc_huge block
  uint16_t count;
  uint16_t room;  // low 15 bits free slots; kNumRoomFront: before the values
};

struct NumArray {
  int32_t total;
  NumSegment* segments;
  uint16_t segment_count;
  uint16_t append_segment;
  uint16_t append_position;
  uint16_t append_limit;
};

int NumArrayNew(Gsv* gsv, NumArray** out);
// Frees the blocks, the segment array and the array; null is accepted.
void NumArrayFree(Gsv* gsv, NumArray* array);
int32_t NumArrayCount(Gsv* gsv, const NumArray* array);
// The number at a 0-based index; 0 beyond the end.
int32_t NumArrayGet(Gsv* gsv, const NumArray* array, int32_t index);
int NumArraySet(Gsv* gsv, NumArray* array, int32_t index, int32_t value);
// Room for `count` numbers (at most kNumReserveMost) at the end (at_front 0)
// or the front, which the next appends fill in order. 0 or -2.
int NumArrayReserve(Gsv* gsv, NumArray* array, int32_t count, int at_front);
// Stores a value in the next reserved slot; -2 when the room is used up.
int NumArrayAppend(Gsv* gsv, NumArray* array, int32_t value);
// Hands out the next `count` reserved slots at once, for the caller to fill
// in order (as `count` appends would); null when fewer are left.
int32_t* NumArrayTakeRoom(Gsv* gsv, NumArray* array, int32_t count);
// Removes one number; later numbers move down one index. 0 or -2.
int NumArrayRemove(Gsv* gsv, NumArray* array, int32_t index);
// Keeps the first n numbers and frees the segments after them. 0.
int NumArrayTruncate(Gsv* gsv, NumArray* array, int32_t n);

#endif  // FULLTEXT_STORAGE_NUM_ARRAY_H_
