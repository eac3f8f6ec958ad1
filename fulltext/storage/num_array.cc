/*
 * Finds, grows, fills and shrinks an array whose numbers are spread over an ordered row of slot
 * blocks. An index is resolved by walking the segment counts, so a lookup costs more as segments
 * are added. NumArrayReserve raises the counts at once and records a window of slots in the
 * append_* fields, which NumArrayAppend and NumArrayTakeRoom then use up without allocating. A new
 * reservation replaces the window and truncation closes it, so one reservation must be filled
 * before the next is made.
 */
#include "fulltext/storage/num_array.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/heap.h"

namespace {

constexpr uint16_t kRoomMask = 0x7FFF;

int Room(const NumSegment& s) { return s.room & kRoomMask; }
bool FrontRoom(const NumSegment& s) { return (s.room & kNumRoomFront) != 0; }
// With front room the first value lies past the free slots: a room of 2 puts value 0 at slots[2].
int32_t* Values(const NumSegment& s) { return s.slots + (FrontRoom(s) ? Room(s) : 0); }

// Finds the segment of an index; false beyond the end.
bool Locate(const NumArray* a, int32_t index, int* segment, int* local) {
  if (index < 0 || index >= a->total) return false;
  for (int i = 0; i < a->segment_count; i++) {
    if (index < a->segments[i].count) {
      *segment = i;
      *local = index;
      return true;
    }
    // Rebases the index on the next segment: with counts 3 and 5, index 4 becomes local index 1 of
    // the second. A segment emptied by removals is passed over, as no index is below its count of
    // 0.
    index -= a->segments[i].count;
  }
  return false;
}

// Moves a segment's free room to the other side of its values.
void FlipRoom(NumSegment* s, bool front) {
  if (FrontRoom(*s) == front) return;
  int room = Room(*s);
  if (room > 0) {
    if (front) {
      // Source and target can overlap, hence memmove.
      std::memmove(s->slots + room, s->slots, sizeof(int32_t) * s->count);
    } else {
      std::memmove(s->slots, s->slots + room, sizeof(int32_t) * s->count);
    }
  }
  s->room = static_cast<uint16_t>(room | (front ? kNumRoomFront : 0));
}

}  // namespace

int NumArrayNew(Gsv* gsv, NumArray** out) {
  *out = static_cast<NumArray*>(HEAP_alloc(gsv, gsv->heap, sizeof(NumArray), kColourDefault));
  return *out != nullptr ? 0 : -2;
}

void NumArrayFree(Gsv* gsv, NumArray* a) {
  if (a == nullptr) return;
  NumArrayTruncate(gsv, a, 0);
  HEAP_free(gsv, gsv->heap, a);
}

int32_t NumArrayCount(Gsv*, const NumArray* a) { return a->total; }

int32_t NumArrayGet(Gsv*, const NumArray* a, int32_t index) {
  int seg = 0;
  int local = 0;
  if (!Locate(a, index, &seg, &local)) return 0;
  return Values(a->segments[seg])[local];
}

int NumArraySet(Gsv*, NumArray* a, int32_t index, int32_t value) {
  int seg = 0;
  int local = 0;
  if (!Locate(a, index, &seg, &local)) return -2;
  Values(a->segments[seg])[local] = value;
  return 0;
}

// Picks the end segment or adds a new one, makes its room large enough, then turns c free slots
// into counted ones. A count of 0 succeeds early and leaves the current append window as it is.
int NumArrayReserve(Gsv* gsv, NumArray* a, int32_t c, int at_front) {
  if (c < 0 || c > kNumReserveMost) return -2;
  if (c == 0) return 0;
  const bool front = at_front != 0;
  int seg = front ? 0 : a->segment_count - 1;
  bool fresh = a->segment_count == 0;
  if (!fresh) {
    const NumSegment& s = a->segments[seg];
    // A front reservation needs a first segment that already has front room. A back reservation
    // may turn the last segment's room around, but not when that segment is also the first, which
    // keeps its room for further front reservations.
    fresh = (front && !FrontRoom(s)) || (!front && a->segment_count == 1 && FrontRoom(s)) ||
            s.count + c > kNumSegmentMax;
  }
  NumSegment* segments = a->segments;
  if (fresh) {
    if (a->segment_count == 0xFFFF) return -2;
    segments = static_cast<NumSegment*>(HEAP_realloc(
        gsv, gsv->heap, a->segments, sizeof(NumSegment) * (a->segment_count + 1u), kColourDefault));
    if (segments == nullptr) return -2;
    // Stored at once because the reallocation may have moved the array; a later failure only takes
    // the new record out again.
    a->segments = segments;
    if (front) {
      std::memmove(segments + 1, segments, sizeof(NumSegment) * a->segment_count);
      seg = 0;
    } else {
      seg = a->segment_count;
    }
    segments[seg] = NumSegment{nullptr, 0, static_cast<uint16_t>(front ? kNumRoomFront : 0)};
    a->segment_count++;
  }
  NumSegment& s = segments[seg];
  // Moves values only for a back reservation, since a front one arrives here with front room
  // already.
  FlipRoom(&s, front);
  if (Room(s) < c) {
    const int need = s.count + c;
    // Spare slots double the block up to 512: need 3 gives 3 extra, need 300 gives 212, and need
    // 600 gives none.
    const int extra = std::max(0, std::min(kNumSegmentMax - need, need));
    auto* block = static_cast<int32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(need + extra), kColourDefault));
    if (block == nullptr) {
      if (s.count == 0 && s.slots == nullptr) {
        // Drop the record just added.
        std::memmove(segments + seg, segments + seg + 1, sizeof(NumSegment) * (a->segment_count - seg - 1u));
        a->segment_count--;
      }
      return -2;
    }
    if (s.count > 0) {
      std::memcpy(block + (front ? need + extra - s.count : 0), Values(s), sizeof(int32_t) * s.count);
    }
    if (s.slots != nullptr) HEAP_free_huge(gsv, gsv->heap, s.slots);
    s.slots = block;
    s.room = static_cast<uint16_t>((extra + c) | (front ? kNumRoomFront : 0));
  }
  const int room_after = Room(s) - c;
  const int old_count = s.count;
  s.room = static_cast<uint16_t>(room_after | (front ? kNumRoomFront : 0));
  s.count = static_cast<uint16_t>(s.count + c);
  a->append_segment = static_cast<uint16_t>(seg);
  // The window starts where the new values belong: a front reservation of 2 from a room of 4
  // leaves room 2 and opens slots 2 and 3, directly before the older values.
  a->append_position = static_cast<uint16_t>(front ? room_after : old_count);
  a->append_limit = static_cast<uint16_t>(a->append_position + c);
  a->total += c;
  return 0;
}

int NumArrayAppend(Gsv*, NumArray* a, int32_t value) {
  if (a->append_segment >= a->segment_count || a->append_position >= a->append_limit) return -2;
  a->segments[a->append_segment].slots[a->append_position++] = value;
  return 0;
}

int32_t* NumArrayTakeRoom(Gsv*, NumArray* a, int32_t count) {
  if (count < 0 || a->append_segment >= a->segment_count || a->append_limit - a->append_position < count) {
    return nullptr;
  }
  int32_t* slots = a->segments[a->append_segment].slots + a->append_position;
  a->append_position = static_cast<uint16_t>(a->append_position + count);
  return slots;
}

int NumArrayRemove(Gsv*, NumArray* a, int32_t index) {
  int seg = 0;
  int local = 0;
  if (!Locate(a, index, &seg, &local)) return -2;
  NumSegment& s = a->segments[seg];
  int32_t* v = Values(s);
  if (FrontRoom(s)) {
    // The shorter gap move is not sought; the values on the room's side shift by one, so the freed
    // slot joins the free room.
    std::memmove(v + 1, v, sizeof(int32_t) * static_cast<size_t>(local));
  } else {
    std::memmove(v + local, v + local + 1, sizeof(int32_t) * static_cast<size_t>(s.count - local - 1));
  }
  s.room = static_cast<uint16_t>((Room(s) + 1) | (s.room & kNumRoomFront));
  s.count--;
  a->total--;
  // Slots handed out by the last reservation stay where they were.
  if (seg == a->append_segment) a->append_limit = a->append_position;
  return 0;
}

int NumArrayTruncate(Gsv* gsv, NumArray* a, int32_t n) {
  if (n < 0) n = 0;
  int keep = 0;
  int32_t left = n;
  while (keep < a->segment_count && left > 0) {
    NumSegment& s = a->segments[keep];
    if (s.count > left) s.count = static_cast<uint16_t>(left);
    left -= s.count;
    keep++;
  }
  for (int i = keep; i < a->segment_count; i++) {
    if (a->segments[i].slots != nullptr) HEAP_free_huge(gsv, gsv->heap, a->segments[i].slots);
  }
  a->segment_count = static_cast<uint16_t>(keep);
  if (keep == 0 && a->segments != nullptr) {
    HEAP_free(gsv, gsv->heap, a->segments);
    a->segments = nullptr;
  }
  a->total = std::min(a->total, n);
  // Closes the append window, which may point into a freed block or past the new end.
  a->append_segment = a->append_position = a->append_limit = 0;
  return 0;
}
