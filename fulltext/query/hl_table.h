// Highlight tables: the terms of a query (words, case-exact words, stems,
// soundex codes, wildcard patterns, zone names), each with the list of its
// hits in one document. The query's word nodes mark all their hits, its
// proximity nodes only the hits that take part in a match; the marked hits
// are what a caller shows.
//
// Hits are loaded either by a caller that reads a document's words itself
// (HLtabMatchWord at the table's position counters) or from a partition's
// occurrence data (HLtabHitAdd). A hit's position is paragraph << 16 |
// sentence << 8 | word, a flat word number, or a character offset when the
// caller loads hits by offset.
//
// Ownership: HLtabCreate makes the table, its pools and its heap in the task
// heap; HLtabFree releases them all.
#ifndef FULLTEXT_QUERY_HL_TABLE_H_
#define FULLTEXT_QUERY_HL_TABLE_H_

#include <cstdint>

#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

struct Heap;
struct Pool;

inline constexpr int kMsgHltabMemory = -28416;
inline constexpr int kHltabBuckets = 64;
inline constexpr uint16_t kHltabMark = 0x8000;
// Term codes (rows of the operator table; a case-exact word is row 3).
inline constexpr int kHltabCaseWord = 3;
inline constexpr int kHltabZone = 43;

struct HLtabHit {
  HLtabHit* next;  // in its term's list
  uint32_t position;
  int32_t value;    // 0 none
  uint16_t length;  // bit 15 is the mark
  uint32_t order;   // recording order, from 1
};

struct HLtabTerm {
  HLtabTerm* next;  // in its bucket or list
  char* text;
  char* key;            // the text; its stem for Stem; its soundex code for Soundex
  uint32_t code;        // 3, 18, 19, 20, 22 (| Case), 43
  uint32_t caller_key;  // 0 matches any
  HLtabHit* hits;
};

struct HLtab {
  Pool* hit_pool;
  Pool* term_pool;
  Heap* heap;  // "HLTAB": the term texts
  HLtabTerm* buckets[kHltabBuckets];
  HLtabTerm* wildcards;
  HLtabTerm* soundex;  // Stem and Soundex terms
  HLtabTerm* last[4];  // the last-matched term per word kind
  int32_t hit_count;
  int32_t iteration;  // recording order reached by HLtabNextMarked
  int32_t result;     // 1 when the last marking found anything, else -1
  uint16_t paragraph;
  uint16_t sentence;
  uint16_t word;
  uint8_t ignore_case;
  int32_t words;
  int32_t stems;
  int32_t case_words;
  int32_t zones;
};

int HLtabCreate(Gsv* gsv, HLtab** out);
void HLtabFree(Gsv* gsv, HLtab* table);
// Zeroes the position counters and the iteration; `ignore_case` other than
// -1 sets the switch; with `drop_hits` every hit goes.
void HLtabReset(Gsv* gsv, HLtab* table, int drop_hits, int ignore_case);
// Adds a term unless an equal one exists. 0 (an empty text too), -2 for a
// code a table does not hold or without memory.
int HLtabAdd(Gsv* gsv, HLtab* table, const char* text, uint32_t code, uint32_t key);
HLtabTerm* HLtab_find(Gsv* gsv, HLtab* table, const char* text, uint32_t code, uint32_t key);
// Records a hit of a term (newest first). 0 or -2.
int HLtabHitAdd(Gsv* gsv, HLtab* table, HLtabTerm* term, uint32_t position, uint16_t length, int32_t value);
// The hits a document word adds at the current position (which then moves
// on by one word); 0 on a memory failure.
int HLtabMatchWord(Gsv* gsv, HLtab* table, const char* word);
void HLtabSetValue(HLtab* table, int32_t value);
// Every term's hit list in document order.
void HLtabOrder(HLtab* table);
// The next marked hit in recording order (its mark cleared): its value, or
// position << 16 | length; at the end 0, the table reset.
uint32_t HLtabNextMarked(Gsv* gsv, HLtab* table, int drop_hits);
// Marks every hit of a word node's term; their number.
int HLtabMark(Gsv* gsv, uint32_t node, HLtab* table);
// Marks the hits that take part in the proximity node's matches over the
// whole document; the number of matches.
int HLtabMarkProximity(Gsv* gsv, uint32_t node, HLtab* table, int flat);

#endif  // FULLTEXT_QUERY_HL_TABLE_H_
