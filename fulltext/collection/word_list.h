// A collection's word list: the merged word table of its partitions, kept
// in the assists folder under a numbered "????????.wld" name (the highest
// number is current). The handle is reference-counted, one per collection.
#ifndef FULLTEXT_COLLECTION_WORD_LIST_H_
#define FULLTEXT_COLLECTION_WORD_LIST_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct SdbTable;

inline constexpr int kMsgWldNoMemory = -28480;
inline constexpr int kWldMaxParts = 255;

struct WordList {
  uint32_t header_value;  // FWIDX rows 3 and 4
  uint16_t refs;
  uint8_t part_count;           // 2..255
  int32_t parts[kWldMaxParts];  // partition numbers by position - 1
  char* assists;                // <c>/assists
  char* path;                   // the word-list file
  SdbTable* table;
  int32_t words;
  int f_word;
  int f_span;
  int f_case;  // -1 when absent
  int f_stem;
  int f_sound;
};

// The current word list of the collection at `collection_path`, or null.
WordList* WldOpen(Gsv* gsv, const char* collection_path);
void WldFree(Gsv* gsv, WordList* list);
void WldRef(Gsv* gsv, WordList* list);
void WldRelease(Gsv* gsv, WordList* list);
// -2 when the assists folder holds a numbered word list other than the
// loaded one (or none is loaded); 0 when there is nothing newer.
int WldChanged(Gsv* gsv, WordList* list, const char* collection_path);

#endif  // FULLTEXT_COLLECTION_WORD_LIST_H_

// ---------------------------------------------------------------------------
// The per-search cache of word-list expansions.

struct Part;
struct Heap;

inline constexpr int kWldBuckets = 128;
inline constexpr int32_t kWldMaxExpansion = 8192;

struct WldCacheEntry {
  WldCacheEntry* next;
  char* word;
  int kind;             // the match kind, with 0x200 for a case-sensitive lookup
  uint32_t* expansion;  // sections from the highest position down, ended by 0; null: too many
  int32_t cursor;       // the section the last lookup reached
};

struct WldCache {
  WldCache* prev;
  WldCache* next;
  WordList* list;  // referenced
  int32_t refs;    // starts at the list's partition count
  WldCacheEntry* buckets[kWldBuckets];
};

// Finds or makes, in the chain, the cache of the word list of the
// partition's collection and gives the partition's 1-based position in that
// list. -2 when the collection has no word list or it does not list the
// partition.
int WldCacheFor(Gsv* gsv, Part* part, WldCache** chain, WldCache** cache, int* position);
// Drops one reference; at 0 unlinks the cache, releases the list and frees
// every entry.
void WldCacheRelease(Gsv* gsv, WldCache** chain, WldCache* cache);
// The word numbers of `word` in the partition at `position`: a block {n,
// numbers...} from `heap` (the task heap when null), freed with
// HEAP_free_huge. 0, or -2 when the word's expansion is too large.
int WldCacheLookup(Gsv* gsv, WldCache* cache, int position, const char* word, int code, Heap* heap,
                   int32_t** result);

// The "words.wld" beside a partition directory: mode 1 adds the tables
// matching `add_pattern` to the existing list, mode 2 builds it from the
// partitions named one a line in `list` ("@" and the side-list path), mode 3
// removes it. 0 or -2.
int WordListBuild(Gsv* gsv, int mode, const char* list, const char* add_pattern, char* buffer);
// Writes the built-in word-list descriptor. 0 or -2.
int WldDescriptorWrite(Gsv* gsv, const char* path);
