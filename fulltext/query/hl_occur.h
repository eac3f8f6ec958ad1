// Highlight occurrences: the hits of a query in one document of a
// partition, read from the partition's word index, and the leaf sets that
// collect a compiled query's word and phrase leaves into a highlight table.
//
// A leaf set holds the leaves of a compiled query (classes 2 and 3 of the
// access layer: proximity nodes and words), entered into its highlight
// table; marking runs the table's word or proximity marking per leaf.
#ifndef FULLTEXT_QUERY_HL_OCCUR_H_
#define FULLTEXT_QUERY_HL_OCCUR_H_

#include <cstdint>

#include "fulltext/query/hl_table.h"
#include "fulltext/runtime/gsv.h"

struct Dlst;

inline constexpr int kLeafSetNameSize = 32;

struct LeafSet {
  char name[kLeafSetNameSize];  // the named descriptor of the compiled query
  int32_t count;
  uint32_t* leaves;  // task heap
  HLtab* table;      // null without leaves
};

// The leaves of the query named `name` (an empty name gives an empty set),
// or, with a text, of the text compiled into a new named descriptor. 0 or
// -2 (-28416 posted without memory).
int LeafSetNew(Gsv* gsv, LeafSet** out, const char* name, const char* text);
// The same over a compiled tree of the caller's.
int LeafSetFromTree(Gsv* gsv, LeafSet** out, uint32_t tree);
void LeafSetFree(Gsv* gsv, LeafSet* set);
// Marks the hits of every leaf whose bit is set in `bits` (every leaf
// without bits); `argument` non-zero for flat positions. The sum of the
// markings; the table records 1 when it is non-zero, else -1.
int LeafSetMark(Gsv* gsv, LeafSet* set, const uint8_t* bits, intptr_t argument);
// Adds the leaves under `node` to the set (the walk of LeafSetNew). 0 or -2.
int LeafSetCollect(Gsv* gsv, LeafSet* set, uint32_t node);

// A hit of HighlightOccurrences.
struct HlNode {
  HlNode* next;
  uint32_t position;  // flat word number or paragraph << 16 | sentence << 8 | word
  char* text;         // modes 1 and 2
  int32_t value;      // auxiliary value 0, or the word row in modes 1 and 2
  uint16_t span;      // the word's length minus 1
};
using HlTextConvert = char* (*)(Gsv* gsv, intptr_t argument, const char* text);
using HlTextRelease = void (*)(Gsv* gsv, char* text);

// The hits of the compiled query `tree` in the document `entry` of the
// document list: mode 0 by position, 1 by position with the words, 2 one
// per word (by row) with the words. 0 with the list (empty without a
// partition), or -2 with none.
int HighlightOccurrences(Gsv* gsv, Dlst* list, int32_t entry, uint32_t tree, int options, int mode,
                         HlNode** out, int* flat, HlTextConvert convert, intptr_t argument,
                         HlTextRelease release);
void HighlightListFree(Gsv* gsv, HlNode* list, int with_text, HlTextRelease release);

#endif  // FULLTEXT_QUERY_HL_OCCUR_H_
