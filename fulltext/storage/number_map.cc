/*
 * Turns map operations into calls on a range tree, where each record is a range followed by the
 * bytes of its value. The width chosen in NmapNew fixes the record size, the kind and the
 * callbacks, and later calls use it to decide how many value bytes to copy. Lookups, steps and
 * neighbour searches share AvlFind, whose last argument selects the holding range (0), that or the
 * next one (1), or that or the previous one (-1).
 */
#include "fulltext/storage/number_map.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/avl_tree.h"
#include "fulltext/storage/storage_defs.h"

namespace {

// A range as the tree takes it: start, length, then room for the value.
struct NmapRange {
  // The head comes first, so a pointer to it can be handed to the tree as the whole record.
  AvlRange head;
  uint8_t value[8];
};

// Ranges of a map with values are never cut.
int RefuseSplit(Gsv*, AvlRange*, uint32_t, uint32_t) { return -2; }

// Only a source that starts where the destination starts hands over its value.
template <size_t kBytes>
int MergeValue(Gsv*, AvlRange* source, AvlRange* destination, int, uint32_t, uint32_t, uint32_t) {
  if (source->key == destination->key) std::memcpy(AvlData(destination), AvlData(source), kBytes);
  return 0;
}

bool HasValues(const Nmap* map) { return map->width == 2 || map->width == 4 || map->width == 8; }

// The value of a run of `owner` read by the width of `map`, never beyond the
// owner's record.
uint32_t ReadValueOf(const Nmap* map, const Nmap* owner, const AvlRange* run) {
  if (!HasValues(map) || !HasValues(owner)) return 0;
  // The narrower width wins: a width-4 map reading a width-2 owner's record copies two bytes.
  // Width 8 reads four, like width 4.
  int width = std::min(map->width, owner->width);
  if (width == 2) {
    uint16_t v;
    std::memcpy(&v, AvlData(run), sizeof v);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, AvlData(run), sizeof v);
  return v;
}

uint32_t ReadValue(const Nmap* map, const AvlRange* run) {
  if (map->width == 2) {
    uint16_t v;
    std::memcpy(&v, AvlData(run), sizeof v);
    return v;
  }
  uint32_t v = 0;
  if (map->width == 4 || map->width == 8) std::memcpy(&v, AvlData(run), sizeof v);
  return v;
}

}  // namespace

int NmapNew(Gsv* gsv, Nmap** out, int merge_touching, int width) {
  *out = nullptr;
  auto* map = static_cast<Nmap*>(HEAP_alloc(gsv, gsv->heap, sizeof(Nmap), kColourTables));
  if (map == nullptr) {
    MSG_push(gsv, kMsgError, kMsgNmapNoMemory);
    return -2;
  }
  AvlCallbacks callbacks;
  int kind = kNmapKindNone;
  switch (width) {
    case 0:
      break;
    case 2:
      kind = kNmapKind16;
      callbacks.merge = MergeValue<2>;
      break;
    case 4:
      kind = kNmapKind32;
      callbacks.merge = MergeValue<4>;
      break;
    case 8:
      kind = kNmapKind64;
      callbacks.merge = MergeValue<8>;
      break;
    default:
      IERR_report(gsv, 0, "Nmap type");
      break;
  }
  if (callbacks.merge != nullptr) callbacks.split = RefuseSplit;
  // Capped at 8, the size of NmapRange's value, so that the tree's record never asks for more
  // bytes than NmapSet provides; a negative width becomes 0.
  uint32_t record = width > 0 ? static_cast<uint32_t>(std::min(width, 8)) : 0;
  if (AvlNew(gsv, &map->tree, kind, merge_touching != 0 ? kAvlRunAlways : kAvlRunNever, record, callbacks) !=
      0) {
    HEAP_free(gsv, gsv->heap, map);
    return -2;
  }
  // A width outside 0, 2, 4 and 8 keeps its record size but works as width 0.
  map->width = width;
  *out = map;
  return 0;
}

void NmapFree(Gsv* gsv, Nmap* map) {
  if (map == nullptr) return;
  AvlFree(gsv, map->tree);
  HEAP_free(gsv, gsv->heap, map);
}

int NmapLookup(Gsv* gsv, Nmap* map, uint32_t number, uint32_t* length, uint32_t* offset, uint32_t* value) {
  AvlRange* run = AvlFind(gsv, map->tree, number, 0);
  if (run == nullptr) return -2;
  if (length != nullptr) *length = run->count;
  if (offset != nullptr) *offset = number - run->key;
  // The kind is tested as well because an unsupported width such as 3 is non-zero but has kind
  // none, and must leave *value untouched.
  if (value != nullptr && map->width != 0 && AvlKind(map->tree) != kNmapKindNone)
    *value = ReadValue(map, run);
  return 0;
}

int NmapSet(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value) {
  NmapRange range{};
  range.head.key = start;
  range.head.count = length;
  if (map->width == 2) {
    // Narrowed first so that the two bytes stored are the low half on either byte order: 0x12345
    // is kept as 0x2345.
    auto v = static_cast<uint16_t>(value);
    std::memcpy(range.value, &v, sizeof v);
  } else {
    std::memcpy(range.value, &value, sizeof value);
  }
  return AvlWrite(gsv, map->tree, &range.head, kAvlTreeKind);
}

int NmapRemove(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length) {
  AvlRange range{start, length};
  return AvlDelete(gsv, map->tree, &range);
}

int NmapMerge(Gsv* gsv, Nmap* target, Nmap* source) { return AvlCopy(gsv, target->tree, source->tree); }

int NmapStep(Gsv* gsv, Nmap* map, uint32_t* position, uint32_t* count) {
  const uint64_t pos = *position;
  // Computed in 64 bits, since a run that reaches the top of the number space would wrap in 32.
  const uint64_t end = pos + *count;
  AvlRange* run = AvlFind(gsv, map->tree, *position, 1);
  if (*count == 0 || run == nullptr || run->key >= end) return 1;
  // Clips the stored range to the run. With 20..29 stored, the run 22..24 gives from 22 and to 25,
  // so the position becomes 25 and the count 0.
  const uint64_t from = std::max<uint64_t>(pos, run->key);
  const uint64_t to = std::min<uint64_t>(end, uint64_t{run->key} + run->count);
  if (from == pos) {
    *position = static_cast<uint32_t>(to);
    *count = static_cast<uint32_t>(end - to);
    return 0;
  }
  // A gap can be reported only if the covered part reaches the run's end: run 15..24 gives to 25,
  // equal to end, and a gap of 5. Otherwise numbers after the range would be lost from the result.
  if (to < end) {
    IERR_report(gsv, 0, "Nmap invalid range %ld %ld", *position, *count);
    return -2;
  }
  *count = static_cast<uint32_t>(from - pos);
  return 0;
}

int NmapNeighbour(Gsv* gsv, Nmap* map, Nmap* next_map, const uint32_t* low, uint32_t high, uint32_t* value) {
  AvlRange* run = nullptr;
  // Tracks which map the found range came from, as its record may be narrower than the reading
  // map's width.
  const Nmap* owner = next_map;
  // The guard keeps high + 1 from wrapping to 0, which would find the lowest range instead of
  // none; the test for *low != 0 does the same at the other end.
  if (high != UINT32_MAX) run = AvlFind(gsv, next_map->tree, high + 1, 1);
  if (run == nullptr && low != nullptr && *low != 0) {
    owner = map;
    run = AvlFind(gsv, map->tree, *low - 1, -1);
  }
  if (run == nullptr) return -2;
  if (value != nullptr) *value = ReadValueOf(map, owner, run);
  return 0;
}

void NmapDump(Gsv* gsv, Nmap* map) { AvlDump(gsv, map->tree); }
