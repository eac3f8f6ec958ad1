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
  uint32_t header_value;   // FWIDX rows 3 and 4
  uint16_t refs;
  uint8_t part_count;      // 2..255
  int32_t parts[kWldMaxParts];  // partition numbers by position - 1
  char* assists;           // <c>/assists
  char* path;              // the word-list file
  SdbTable* table;
  int32_t words;
  int f_word;
  int f_span;
  int f_case;              // -1 when absent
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
