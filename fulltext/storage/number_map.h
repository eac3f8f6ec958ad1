// Number maps: which ranges of 32-bit numbers are present, optionally with
// one value per range. A thin layer over a range tree (avl_tree.h) whose
// runs are the map's ranges.
//
// Value widths: 0 (no value), 2 (16-bit), 4 and 8 (32-bit through this
// interface; the upper half of a width-8 record stays zero). Any other width
// is reported as the internal error "Nmap type" and the map then works as a
// width-0 map with that record size. A map with values refuses every change
// that would cut one of its ranges (-2); a write that joins ranges keeps the
// value of the range that starts first.
//
// Ownership: the creator owns the map and frees it with NmapFree. Head and
// tree live in the task heap (head colour 30, tree colour 33).
#ifndef FULLTEXT_STORAGE_NUMBER_MAP_H_
#define FULLTEXT_STORAGE_NUMBER_MAP_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct AvlHead;

struct Nmap {
  AvlHead* tree;
  int32_t width;  // value width in bytes
};

// Range-record kinds handed to the tree as its kind, by width.
inline constexpr int kNmapKindNone = 0;
inline constexpr int kNmapKind16 = 4;
inline constexpr int kNmapKind32 = 5;
inline constexpr int kNmapKind64 = 6;

// Makes a map; `merge_touching` non-zero joins touching ranges, zero never.
// 0, or -2 with *out null: -31805 (Error) when the head cannot be allocated,
// the tree's own message when the tree cannot be made.
int NmapNew(Gsv* gsv, Nmap** out, int merge_touching, int width);
// Frees the tree, its records and the head; null is accepted.
void NmapFree(Gsv* gsv, Nmap* map);
// The range holding `number`: its length, the number's offset in it and its
// value (untouched for width 0); each output may be null. 0, or -2 when no
// range holds the number (nothing posted).
int NmapLookup(Gsv* gsv, Nmap* map, uint32_t number, uint32_t* length, uint32_t* offset, uint32_t* value);
// Adds start .. start + length - 1 with the value; AvlWrite's result.
int NmapSet(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value);
// Removes start .. start + length - 1; AvlDelete's result (-2 when a map with
// values would have to cut a range).
int NmapRemove(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length);
// Writes every range of the source into the target, in order; -2 at the
// first failing write.
int NmapMerge(Gsv* gsv, Nmap* target, Nmap* source);
// Moves over the run *position .. *position + *count - 1. When the first
// stored range at or after the position covers the run's head, the head is
// consumed (position moves past it, count drops); otherwise the covered part
// must reach the run's end and *count becomes the gap before it. 1 when no
// range touches the run (nothing changes), 0, or -2 after the internal error
// "Nmap invalid range %ld %ld" when the covered part lies inside the run.
int NmapStep(Gsv* gsv, Nmap* map, uint32_t* position, uint32_t* count);
// The value (by `map`'s width) of the range of `next_map` holding high + 1 or
// the first after it; failing that, when `low` is given, of the range of
// `map` holding *low - 1 or the last before it. 0, or -2 when neither exists.
int NmapNeighbour(Gsv* gsv, Nmap* map, Nmap* next_map, const uint32_t* low, uint32_t high, uint32_t* value);
// Prints the tree on the task's display.
void NmapDump(Gsv* gsv, Nmap* map);

#endif  // FULLTEXT_STORAGE_NUMBER_MAP_H_
