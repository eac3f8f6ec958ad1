/*
 * Keeps sets of 32-bit keys, with an optional value for each, as runs in a range tree, and
 * supplies the callbacks that maintain the payload behind each run. The public calls put a key
 * range in front of a value, an output pointer or a pair of counters and hand it to the tree,
 * which calls back for the runs concerned. A payload is stored as a single value for as long as
 * possible: a differing partial write gives the run its own array, and a later uniform write may
 * fold it back. Beside the tree stands a sorted side list, searched before the tree on single-key
 * access; spilling fills it from the tree and then empties the tree.
 */
#include "fulltext/storage/keyed_table.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/avl_tree.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/storage_defs.h"

namespace {

// A range handed to the tree: key and count, then the user data.
struct WriteRange {
  // The head must stay first with the payload right behind it, because MergeRun reaches a caller's
  // range and a run of the tree through the same Payload call.
  AvlRange head;
  KtabRun run;
};
struct ReadRange {
  // ReadRun gets only a pointer to this head and casts it back to the whole record, so the head
  // has to be the first field. CountRange depends on the same layout.
  AvlRange head;
  uint8_t* output;
};
struct CountRange {
  AvlRange head;
  uint32_t* counters;  // [0] members, [1] members with a non-zero value
};

KtabRun* Payload(AvlRange* run) { return static_cast<KtabRun*>(AvlData(run)); }
// Meaningful only in the state kKtabArray; in the other states the field holds a plain number, not
// an address.
uint8_t* ArrayOf(const KtabRun* p) { return reinterpret_cast<uint8_t*>(p->value); }

// Bits are numbered from the least significant end: bit 10 is in byte 1 under the mask 4.
bool GetBit(const uint8_t* bits, uint32_t i) { return ((bits[i / 8] >> (i % 8)) & 1) != 0; }
void PutBit(uint8_t* bits, uint32_t i, bool on) {
  if (on) {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
  } else {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] & ~(1u << (i % 8)));
  }
}

// Bits are rounded up to whole bytes, so 10 members take 2 bytes in kind 2, and a full run of 2048
// takes 256 bytes there and 2048 in kind 3.
size_t ArrayBytes(int kind, uint32_t count) { return kind == kKtabBits ? (count + 7) / 8 : count; }

// The value of member `offset` of a run in the payload's terms (100 for a
// true bit); kind 1 members read as 100.
uint32_t ValueAt(int kind, const KtabRun* p, uint32_t offset) {
  // Comes before any use of p, since callers pass a null payload for kind 1.
  if (kind == kKtabMembers) return kKtabTrue;
  switch (p->state) {
    case kKtabUniform:
      return static_cast<uint32_t>(p->value);
    case kKtabArray:
      return kind == kKtabBits ? (GetBit(ArrayOf(p), offset) ? kKtabTrue : 0) : ArrayOf(p)[offset];
    default:
      return 0;
  }
}

// The value a caller sees: 1 or 0 in kinds 1 and 2, the byte in kind 3.
uint32_t Visible(int kind, uint32_t value) { return kind == kKtabBytes ? value : (value != 0 ? 1 : 0); }

// Gives a run its own array, filled from its uniform value (zeros for the
// zero and unset states). False when memory runs out.
template <int kKind>
bool MakeArray(Gsv* gsv, AvlRange* run) {
  // State and value change only once the allocation has succeeded, so a failure leaves the run as
  // it was. Only the uniform state writes into the new block; the other states count on it
  // arriving zeroed.
  KtabRun* p = Payload(run);
  size_t bytes = ArrayBytes(kKind, run->count);
  auto* array = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourKeyedTable));
  if (array == nullptr) return false;
  if (p->state == kKtabUniform) {
    if (kKind == kKtabBits) {
      for (uint32_t i = 0; i < run->count; ++i) PutBit(array, i, true);
    } else {
      std::memset(array, static_cast<int>(p->value), bytes);
    }
  }
  p->value = reinterpret_cast<uintptr_t>(array);
  p->state = kKtabArray;
  return true;
}

// Turns an array run whose members share one value back into a uniform run.
template <int kKind>
void Compact(Gsv* gsv, AvlRange* run) {
  KtabRun* p = Payload(run);
  const uint8_t* array = ArrayOf(p);
  uint32_t first = ValueAt(kKind, p, 0);
  // Members are compared one by one rather than by whole bytes, so unused bits in the last byte of
  // a kind 2 array have no influence. With bytes 5, 5, 7, writing 5 at offset 2 makes the run
  // uniform 5 and frees its array.
  for (uint32_t i = 1; i < run->count; ++i) {
    if (ValueAt(kKind, p, i) != first) return;
  }
  HEAP_free_huge(gsv, gsv->heap, const_cast<uint8_t*>(array));
  // A shared value of 0 must become the zero state, because CountRun takes every member of a
  // uniform run as non-zero.
  p->state = first != 0 ? kKtabUniform : kKtabZero;
  p->value = first;
}

// Copies payload from a source (a caller's range or a run, of `source_kind`)
// into a run of a kind-2 or kind-3 tree.
template <int kKind>
int MergeRun(Gsv* gsv, AvlRange* source, AvlRange* dest, int source_kind, uint32_t source_offset,
             uint32_t dest_offset, uint32_t count) {
  // These defaults stand for a source of kind 1, which has no payload to read: its members arrive
  // as uniform 100.
  uint32_t state = kKtabUniform;
  uint32_t value = kKtabTrue;
  const uint8_t* source_array = nullptr;
  if (source_kind == kKtabBits || source_kind == kKtabBytes) {
    const KtabRun* s = Payload(source);
    state = s->state;
    if (state == kKtabUnset) return -2;
    if (state == kKtabArray) {
      source_array = ArrayOf(s);
    } else {
      value = state == kKtabZero ? 0 : static_cast<uint32_t>(s->value);
    }
  }
  // Brings a single value into the destination's terms before it is compared or stored. A byte of
  // 7 going into a kind 2 run becomes 100, and a 0 switches to the zero state so that uniform
  // always means non-zero.
  if (state != kKtabArray) {
    if (kKind == kKtabBits && value != 0) value = kKtabTrue;
    value &= 0xFF;
    if (value == 0) state = kKtabZero;
  }

  KtabRun* d = Payload(dest);
  // Handles the cases that need no array. A run in its first merge takes a single value whole,
  // without regard to offset or count, and a write that repeats the value already held changes
  // nothing.
  switch (d->state) {
    case kKtabUnset:
      if (state != kKtabArray) {
        d->state = state;
        d->value = value;
        return 0;
      }
      break;
    case kKtabUniform:
      if (state == kKtabUniform && value == d->value) return 0;
      break;
    case kKtabZero:
      if (state == kKtabZero) return 0;
      break;
    default:
      break;
  }
  if (source_array == nullptr && dest_offset == 0 && count == dest->count) {
    // A uniform source over the whole run: the run takes its value.
    if (d->state == kKtabArray) HEAP_free_huge(gsv, gsv->heap, ArrayOf(d));
    d->state = state;
    d->value = value;
    return 0;
  }
  if (d->state != kKtabArray && !MakeArray<kKind>(gsv, dest)) return -2;
  // MakeArray updates the payload in place, so d already shows the new array here.
  uint8_t* out = ArrayOf(d);

  if (source_array == nullptr) {
    if (kKind == kKtabBits) {
      for (uint32_t i = 0; i < count; ++i) PutBit(out, dest_offset + i, value != 0);
    } else {
      std::memset(out + dest_offset, static_cast<int>(value), count);
    }
    // A partial uniform write may have overwritten the last differing member, so the run is
    // checked for folding. Merges from an array skip this check and may leave an array of equal
    // values, which readers handle member by member.
    Compact<kKind>(gsv, dest);
    return 0;
  }
  // Source and destination kinds may differ. Bits copied into bytes become 100 or 0, and any
  // non-zero byte copied into bits becomes a set bit.
  bool source_bits = source_kind == kKtabBits;
  for (uint32_t i = 0; i < count; ++i) {
    bool on;
    uint8_t byte;
    if (source_bits) {
      on = GetBit(source_array, source_offset + i);
      byte = on ? kKtabTrue : 0;
    } else {
      byte = source_array[source_offset + i];
      on = byte != 0;
    }
    if (kKind == kKtabBits) {
      PutBit(out, dest_offset + i, on);
    } else {
      out[dest_offset + i] = byte;
    }
  }
  return 0;
}

// Removes `count` members at `offset` from an array run, closing the gap.
template <int kKind>
int SplitRun(Gsv*, AvlRange* run, uint32_t offset, uint32_t count) {
  KtabRun* p = Payload(run);
  if (p->state != kKtabArray) return 0;
  uint8_t* array = ArrayOf(p);
  // Needs run->count to be still the length before the removal. With 10 members, offset 2 and
  // count 3, rest is 5 and members 5 to 9 move to 2 to 6.
  uint32_t rest = run->count - offset - count;
  if (kKind == kKtabBytes) {
    std::memmove(array + offset, array + offset + count, rest);
  } else {
    // Going upwards matters: each bit is read from `count` places ahead of where it is written, so
    // none is overwritten before it has been moved.
    for (uint32_t i = 0; i < rest; ++i) PutBit(array, offset + i, GetBit(array, offset + count + i));
  }
  return 0;
}

// Also takes a null run, standing for keys that are not members, and writes zeros for it, so old
// contents of the output do not show through. In kinds 1 and 2 only the bits of the stretch are
// touched.
template <int kKind>
int ReadRun(Gsv*, AvlRange* range, AvlRange* run, uint32_t range_offset, uint32_t run_offset,
            uint32_t length) {
  uint8_t* out = reinterpret_cast<ReadRange*>(range)->output;
  const KtabRun* p = run != nullptr && kKind != kKtabMembers ? Payload(run) : nullptr;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t v = run == nullptr ? 0 : ValueAt(kKind, p, run_offset + i);
    if (kKind == kKtabBytes) {
      out[range_offset + i] = static_cast<uint8_t>(v);
    } else {
      PutBit(out, range_offset + i, v != 0);
    }
  }
  return 0;
}

// Adds to the counters instead of setting them, so one range can gather totals over several runs;
// the caller must start them at 0. Zero and unset runs add members but no non-zero values.
template <int kKind>
int CountRun(Gsv*, AvlRange* range, AvlRange* run, uint32_t, uint32_t run_offset, uint32_t length) {
  uint32_t* counters = reinterpret_cast<CountRange*>(range)->counters;
  counters[0] += length;
  if (kKind == kKtabMembers) {
    counters[1] += length;
    return 0;
  }
  const KtabRun* p = Payload(run);
  if (p->state == kKtabUniform) {
    counters[1] += length;
  } else if (p->state == kKtabArray) {
    for (uint32_t i = 0; i < length; ++i) counters[1] += ValueAt(kKind, p, run_offset + i) != 0 ? 1 : 0;
  }
  return 0;
}

// Resetting the state along with the value keeps a second call from freeing the same array again.
void FreeRun(Gsv* gsv, AvlRange* run) {
  KtabRun* p = Payload(run);
  if (p->state == kKtabArray) HEAP_free_huge(gsv, gsv->heap, ArrayOf(p));
  p->state = kKtabUnset;
  p->value = 0;
}

// Binds the kind at compile time, so each table gets callbacks that match its own payload format.
template <int kKind>
AvlCallbacks ValueCallbacks() {
  AvlCallbacks cb;
  cb.split = SplitRun<kKind>;
  cb.merge = MergeRun<kKind>;
  cb.read = ReadRun<kKind>;
  cb.count = CountRun<kKind>;
  cb.free = FreeRun;
  return cb;
}

// The index of a side key, or -1.
long SideFind(const KtabSide* side, uint32_t key) {
  // An empty list gives begin equal to end and so -1. The index found serves both arrays, as keys
  // and values run in parallel.
  const uint32_t* begin = side->keys;
  const uint32_t* end = begin + side->count;
  const uint32_t* at = std::lower_bound(begin, end, key);
  return at != end && *at == key ? at - side->keys : -1;
}

// Clears pointers and count together, so that later searches see an empty list and a repeated call
// frees nothing.
void FreeSideArrays(Gsv* gsv, KtabSide* side) {
  if (side->keys != nullptr) HEAP_free_huge(gsv, gsv->heap, side->keys);
  if (side->values != nullptr) HEAP_free_huge(gsv, gsv->heap, side->values);
  side->keys = nullptr;
  side->values = nullptr;
  side->count = 0;
}

// Accepts null because KtabNew calls KtabFree on a table whose side record could not be allocated.
void FreeSide(Gsv* gsv, KtabSide* side) {
  if (side == nullptr) return;
  FreeSideArrays(gsv, side);
  NmapFree(gsv, side->map);
  HEAP_free(gsv, gsv->heap, side);
}

// The tree's value of a key, as KtabGet answers it.
uint32_t TreeGet(Gsv* gsv, Ktab* table, uint32_t key) {
  AvlRange* run = AvlFind(gsv, table->tree, key, 0);
  if (run == nullptr) return 0;
  int kind = KtabKind(table);
  const KtabRun* p = kind == kKtabMembers ? nullptr : Payload(run);
  return Visible(kind, ValueAt(kind, p, key - run->key));
}

// The payload of a uniform write: the value, or zero.
KtabRun Uniform(int kind, uint32_t value) {
  // Kind 3 keeps the low byte only: 300 is stored as 44, and 256 becomes 0 and therefore takes the
  // zero state.
  value = kind == kKtabBits ? (value != 0 ? kKtabTrue : 0) : value & 0xFF;
  return value != 0 ? KtabRun{value, kKtabUniform} : KtabRun{0, kKtabZero};
}

// Stops at the first non-zero member; an empty range counts as all zero.
bool AllZero(int kind, const uint8_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (kind == kKtabBits ? GetBit(values, i) : values[i] != 0) return false;
  }
  return true;
}

}  // namespace

int KtabKind(const Ktab* table) { return AvlKind(table->tree); }

int KtabNew(Gsv* gsv, Ktab** out, int type) {
  *out = nullptr;
  int kind;
  AvlCallbacks callbacks;
  switch (type) {
    case 0:
      kind = kKtabMembers;
      // Kind 1 runs carry no payload, so there is nothing to merge, split or free.
      callbacks.read = ReadRun<kKtabMembers>;
      callbacks.count = CountRun<kKtabMembers>;
      break;
    case 1:
      kind = kKtabBits;
      callbacks = ValueCallbacks<kKtabBits>();
      break;
    case 8:
      kind = kKtabBytes;
      callbacks = ValueCallbacks<kKtabBytes>();
      break;
    default:
      return -2;
  }
  auto* table = static_cast<Ktab*>(HEAP_alloc(gsv, gsv->heap, sizeof(Ktab), kColourKeyedTable));
  if (table == nullptr) return -2;
  // Limiting runs in kinds 2 and 3 bounds the array that a single differing member can force on a
  // run.
  uint32_t max_run = kind == kKtabMembers ? kAvlRunAlways : kKtabMaxRun;
  uint32_t payload = kind == kKtabMembers ? 0 : sizeof(KtabRun);
  if (AvlNew(gsv, &table->tree, kind, max_run, payload, callbacks) != 0) {
    HEAP_free(gsv, gsv->heap, table);
    return -2;
  }
  table->side = static_cast<KtabSide*>(HEAP_alloc(gsv, gsv->heap, sizeof(KtabSide), kColourDefault));
  if (table->side == nullptr || NmapNew(gsv, &table->side->map, 1, 0) != 0) {
    MSG_push(gsv, kMsgError, kMsgKtabSideNoMemory);
    KtabFree(gsv, table);
    return -2;
  }
  *out = table;
  return 0;
}

int KtabFree(Gsv* gsv, Ktab* table) {
  if (table == nullptr) return 0;
  AvlFree(gsv, table->tree);
  FreeSide(gsv, table->side);
  HEAP_free(gsv, gsv->heap, table);
  return 0;
}

int KtabClear(Gsv* gsv, Ktab* table) {
  AvlClear(gsv, table->tree);
  KtabSide* side = table->side;
  FreeSideArrays(gsv, side);
  // Emptying the side map in place gives the fresh map without a step that
  // could run out of memory and leave the table without one.
  AvlClear(gsv, side->map->tree);
  return 0;
}

int KtabGet(Gsv* gsv, Ktab* table, uint32_t key, uint32_t* value) {
  long at = SideFind(table->side, key);
  *value = at >= 0 ? table->side->values[at] : TreeGet(gsv, table, key);
  return 0;
}

int KtabSet(Gsv* gsv, Ktab* table, uint32_t key, uint32_t value) {
  long at = SideFind(table->side, key);
  if (at >= 0) {
    table->side->values[at] = static_cast<uint8_t>(value);
    return 0;
  }
  WriteRange range{{key, 1}, Uniform(KtabKind(table), value)};
  return AvlWrite(gsv, table->tree, &range.head, kAvlTreeKind);
}

int KtabWrite(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uintptr_t values) {
  int kind = KtabKind(table);
  WriteRange range{{first, count}, {}};
  // Values and addresses share one parameter: anything below 256 is taken as a value, so an array
  // can never be passed by such an address.
  if (values < 256) {
    range.run = Uniform(kind, static_cast<uint32_t>(values));
  } else if (kind == kKtabMembers || AllZero(kind, reinterpret_cast<const uint8_t*>(values), count)) {
    range.run = Uniform(kind, 0);
  } else {
    // The caller's array is only borrowed for the call; MergeRun copies out of it into arrays the
    // runs own.
    range.run = KtabRun{values, kKtabArray};
  }
  return AvlWrite(gsv, table->tree, &range.head, kAvlTreeKind);
}

int KtabRead(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uint8_t* output) {
  ReadRange range{{first, count}, output};
  AvlRead(gsv, table->tree, &range.head);
  const KtabSide* side = table->side;
  int kind = KtabKind(table);
  // The end is kept in 64 bits because first + count can pass the 32-bit limit: 0xFFFFFFF0 plus
  // 0x20 would wrap to 0x10 and the loop would find no keys.
  const uint64_t end = uint64_t{first} + count;
  // Runs after the tree has been read, so that side values replace what the tree wrote for the
  // same keys.
  for (const uint32_t* k = std::lower_bound(side->keys, side->keys + side->count, first);
       k != side->keys + side->count && *k < end; ++k) {
    uint32_t i = *k - first;
    if (kind == kKtabBytes) {
      output[i] = side->values[k - side->keys];
    } else {
      PutBit(output, i, true);
    }
  }
  return 0;
}

int KtabRemove(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count) {
  KtabSide* side = table->side;
  NmapRemove(gsv, side->map, first, count);
  const uint64_t end = uint64_t{first} + count;
  for (uint32_t* k = std::lower_bound(side->keys, side->keys + side->count, first);
       k != side->keys + side->count && *k < end; ++k) {
    side->values[k - side->keys] = 0;
  }
  AvlRange range{first, count};
  return AvlDelete(gsv, table->tree, &range);
}

int KtabCount(Gsv* gsv, Ktab* table, uint32_t first, uint32_t count, uint32_t* members, uint32_t* nonzero) {
  uint32_t side_members = 0;
  uint32_t side_nonzero = 0;
  uint32_t position = first;
  uint32_t rest = count;
  if (NmapStep(gsv, table->side->map, &position, &rest) == 0) {
    // Either the stretch began at `first` (the head was consumed) or it runs
    // to the range's end (rest is the gap before it).
    side_members = position != first ? position - first : count - rest;
    const KtabSide* side = table->side;
    const uint64_t end = uint64_t{first} + count;
    for (const uint32_t* k = std::lower_bound(side->keys, side->keys + side->count, first);
         k != side->keys + side->count && *k < end; ++k) {
      ++side_nonzero;
    }
  }
  uint32_t counters[2] = {0, 0};
  CountRange range{{first, count}, counters};
  // CountRun reaches the two counters through the range and adds to them; an empty range skips the
  // tree and leaves both at 0.
  if (count != 0 && AvlCount(gsv, table->tree, &range.head) != 0) return -2;
  *members = counters[0] + side_members;
  *nonzero = counters[1] + side_nonzero;
  return *members < count ? 1 : 0;
}

int KtabNextRun(Gsv* gsv, Ktab* table, uint32_t* cursor, uint32_t* first, uint32_t* count, uint32_t* value) {
  if (*cursor == kKtabCursorEnd) return -2;
  const int kind = KtabKind(table);
  // The last argument 1 also accepts a run that begins after the cursor, which is why start is the
  // larger of the two. Only the tree is walked, so side keys do not appear.
  AvlRange* run = AvlFind(gsv, table->tree, *cursor, 1);
  if (run == nullptr) {
    *cursor = kKtabCursorEnd;
    return -1;
  }
  auto payload = [&](AvlRange* r) -> const KtabRun* { return kind == kKtabMembers ? nullptr : Payload(r); };
  if (kind != kKtabMembers && Payload(run)->state == kKtabUnset) return -2;
  const uint32_t start = std::max(*cursor, run->key);
  const uint32_t v = Visible(kind, ValueAt(kind, payload(run), start - run->key));
  uint64_t end = start + 1;
  // Extends the stretch run by run. With keys 10 to 12 uniform 5 and 13 to 15 holding 5, 5, 0, the
  // first pass sets end to 13, the second stops at 15, and the result is first 10, count 5.
  for (;;) {
    const KtabRun* p = payload(run);
    const uint64_t run_end = uint64_t{run->key} + run->count;
    if (kind == kKtabMembers || p->state != kKtabArray) {
      end = run_end;  // a uniform run has v throughout
    } else {
      while (end < run_end && Visible(kind, ValueAt(kind, p, static_cast<uint32_t>(end - run->key))) == v)
        ++end;
      if (end < run_end) break;
    }
    // Steps on from the run that AvlFind made current, so no other lookup on this tree may be
    // added inside the loop. A gap before the next run ends the stretch.
    AvlRange* next = AvlNext(gsv, table->tree);
    if (next == nullptr || next->key != run_end) break;
    if (kind != kKtabMembers && Payload(next)->state == kKtabUnset) return -2;
    if (Visible(kind, ValueAt(kind, payload(next), 0)) != v) break;
    run = next;
    // The next run's first member has just been compared, so the scan of an array resumes at its
    // second.
    end = run_end + 1;
  }
  *first = start;
  *count = static_cast<uint32_t>(end - start);
  *value = v;
  *cursor = static_cast<uint32_t>(end);
  return 0;
}

int KtabCopy(Gsv* gsv, Ktab* destination, Ktab* source, int) {
  KtabSide* to = destination->side;
  const KtabSide* from = source->side;
  if (NmapMerge(gsv, to->map, from->map) != 0) return -2;
  // A source without side keys leaves the destination's own side arrays in place.
  if (from->count > 0) {
    auto* keys = static_cast<uint32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, from->count * sizeof(uint32_t), kColourDefault));
    auto* values = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, from->count, kColourDefault));
    // Both copies must exist before the old arrays are freed, so a failed allocation leaves the
    // destination's side arrays intact.
    if (keys == nullptr || values == nullptr) {
      if (keys != nullptr) HEAP_free_huge(gsv, gsv->heap, keys);
      if (values != nullptr) HEAP_free_huge(gsv, gsv->heap, values);
      MSG_push(gsv, kMsgError, kMsgKtabSideNoMemory);
      return -2;
    }
    std::memcpy(keys, from->keys, from->count * sizeof(uint32_t));
    std::memcpy(values, from->values, from->count);
    FreeSideArrays(gsv, to);
    to->keys = keys;
    to->values = values;
    to->count = from->count;
  }
  return AvlCopy(gsv, destination->tree, source->tree);
}

int KtabSpill(Gsv* gsv, Ktab* table, uint32_t* keys, uint32_t count) {
  auto fail = [&]() { return MSG_push(gsv, kMsgError, kMsgKtabSpillFailed), -2; };
  if (count > kKtabMaxSideKeys || (count > 0 && keys == nullptr)) return fail();
  if (count == 0 && keys != nullptr) {
    // An empty key array is taken over as well: freed at once.
    HEAP_free_huge(gsv, gsv->heap, keys);
    keys = nullptr;
  }
  for (uint32_t i = 1; i < count; ++i) {
    // Equal neighbours are refused as well as descending ones, since SideFind's binary search
    // needs strictly ascending keys.
    if (keys[i - 1] >= keys[i]) return fail();
  }
  KtabSide* side = table->side;
  // Build the new side list aside, so that a failure changes nothing.
  uint8_t* values = nullptr;
  if (count > 0) {
    values = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, count, kColourDefault));
    if (values == nullptr) {
      MSG_push(gsv, kMsgError, kMsgKtabSideNoMemory);
      return fail();
    }
  }
  // Values are fetched while the tree is still filled, with an earlier side value taking
  // precedence. The loop must finish before the walk below, because TreeGet's lookups would move
  // the tree's current node.
  for (uint32_t i = 0; i < count; ++i) {
    long at = SideFind(side, keys[i]);
    values[i] = static_cast<uint8_t>(at >= 0 ? side->values[at] : TreeGet(gsv, table, keys[i]));
  }
  Nmap* map = nullptr;
  // Starts from the old side map, so membership from an earlier spill is kept and the tree's runs
  // are added to it.
  bool ok = NmapNew(gsv, &map, 1, 0) == 0 && NmapMerge(gsv, map, side->map) == 0;
  for (AvlRange* run = ok ? AvlFirst(gsv, table->tree) : nullptr; run != nullptr;
       run = AvlNext(gsv, table->tree)) {
    if (NmapSet(gsv, map, run->key, run->count, 0) != 0) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    MSG_push(gsv, kMsgError, kMsgKtabSideNoMemory);
    NmapFree(gsv, map);
    if (values != nullptr) HEAP_free_huge(gsv, gsv->heap, values);
    return fail();
  }
  // From here on no step reports failure, so the old list can be given up. The tree is cleared
  // last, and a former member that is not among the side keys then reads as 0 through KtabGet.
  FreeSideArrays(gsv, side);
  NmapFree(gsv, side->map);
  side->map = map;
  side->keys = count > 0 ? keys : nullptr;
  side->values = values;
  // Fits in 16 bits because larger counts were refused at the top.
  side->count = static_cast<uint16_t>(count);
  AvlClear(gsv, table->tree);
  return 0;
}
