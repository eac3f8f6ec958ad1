// Word tables: the search trees of "FWIDX", the side tables "CASEDEX",
// "STEMDEX" and "SOUNDEX", and word lookup by match kind.
//
// A word table (a partition's word index or a collection word list) keeps
// its words in "FWWORD" in the order of the session language's word compare.
// A side table lists "FWWORD" rows in the order of a key of the word (its
// case fold, stem or soundex code) with bit 23 flipped at every new key.
#ifndef FULLTEXT_COLLECTION_FW_WORDS_H_
#define FULLTEXT_COLLECTION_FW_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

inline constexpr uint32_t kFwGroupBit = 0x800000;
inline constexpr uint32_t kFwRowMask = 0xFF7FFFFF;
inline constexpr int kFwTreeMinWords = 4096;
inline constexpr int kFwTreeFirstRow = 16;
inline constexpr int kFwKeyMax = 31;  // characters of a tree node's key
inline constexpr int kFwColourResult = 51;

// Reads the text of "FWWORD" (or any text field) at a row into `out`, cut to
// size - 1 characters.
int FwWordRead(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, size_t size);

// Builds one search tree into "FWIDX": kind 0 over "FWWORD", 1 over the
// "STEMDEX" order; depth 0 chooses. 0 also when the table is too small.
int FwTreeBuild(Gsv* gsv, SdbTable* table, int kind, int depth);
// The "FWWORD" tree, and the stem tree with flag 0x02, when the table has
// "FWIDX".
int FwTreesBuild(Gsv* gsv, SdbTable* table, uint32_t flags);

// The lower bound of `text` among the positions of `field` (through the
// side table `order` when it is not negative): the first place whose value
// is not below the text under `compare` (the word compare when null). The
// values compared are the words (`kind` 0), their stems (1) or their case
// folds (2). The "FWIDX" tree narrows the search when the table has one.
// 0 when the value at *place equals the text, 1 when not, -2.
int FwidxFieldValues(Gsv* gsv, SdbTable* table, int order, int field, int kind, LngCompareFn compare,
                     const char* text, int32_t* place);

// The words of `field` in row order as the lookups keep them in memory for
// the unchanged table, or null while they keep none; a call counts as one
// lookup of the words in their own order. Valid until the table is written.
void* FwWordsListed(Gsv* gsv, SdbTable* table, int field);
// A row's word from FwWordsListed's copy, as FwWordRead reads it; 0, or -2
// for a row past the copy. (A SortedValueFn.)
int FwListedWord(Gsv* gsv, void* listed, int32_t row, char* out, int32_t size);

// The value of the side table `order` at `place`: from the lookups' copy of
// the order in memory when they keep one for the unchanged table, else read.
int FwOrderRead(Gsv* gsv, SdbTable* table, int order, int32_t place, int32_t* value);
// The values of the side table `order` from that copy (*count of them), or
// null while the lookups keep none for the unchanged table. Valid until the
// table is written.
const int32_t* FwOrderEntries(Gsv* gsv, SdbTable* table, int order, int32_t* count);

// FwidxFieldValues's answer for a side table `order` from the lookups' copy
// of the order in memory, when the copy lists a value with the text's own
// bytes (its fold for kind 2) equal to it: true with the place, and with the
// row named there in *row when the place's run of equal keys (one group bit)
// is that place alone, else -1. False when the copy does not settle it.
bool FwListedPlace(Gsv* gsv, SdbTable* table, int order, int field, int kind, LngCompareFn compare,
                   const char* text, int32_t* place, int32_t* row);
// A word as a lookup through those copies of case folds looks for it (its
// fold, the fold's length and hash), made once for the many partitions of a
// search.
struct FwListedKey {
  char folded[256];
  uint32_t n;
  uint32_t hash;
};
void FwListedKeyMake(Gsv* gsv, const char* word, FwListedKey* key);
// Asks the processor, without waiting, for what a lookup of the key's word
// through those copies reads, so that one soon after finds it in the cache:
// `stage` 0 the word's slot, 1 (once that slot has come in) the places of
// the row it names, 2 (once those have come in) the first
// kFwListPrefetchBytes of the row's values, its list. A search over many
// partitions calls them for the partitions after the one it evaluates.
// Changes nothing; nothing where the table keeps no copy.
inline constexpr int32_t kFwListPrefetchBytes = 1024;
void FwListedPrefetchKey(Gsv* gsv, SdbTable* table, const FwListedKey& key, int stage);

// The fields FwWordLookup uses in a word table: "FWWORD", its row count, and
// the side tables "CASEDEX", "STEMDEX" and "SOUNDEX" where usable for
// lookups (-1 where not, kFwSideUnchecked until looked at).
inline constexpr int kFwSideUnchecked = -3;
struct FwLookupFields {
  int word;
  int32_t words;
  int side[3];
};
// The fields kept with the lookups' memo for the unchanged table: true with
// *out, false when none are kept.
bool FwLookupFieldsKept(Gsv* gsv, SdbTable* table, FwLookupFields* out);
void FwLookupFieldsKeep(Gsv* gsv, SdbTable* table, const FwLookupFields& fields);

// Side-index descriptions: how each side table's key is made, compared and
// copied (partition merge rebuilds the side tables with them).
struct FwSideIndex {
  const char* field;
  uint32_t flag;  // build flag
  int status;     // status message number
  int (*key)(Gsv* gsv, const char* word, char* out, size_t size);
  int (*compare)(Gsv* gsv, const char* a, const char* b);
  void (*copy)(char* out, const char* key);
};
extern const FwSideIndex kFwSideIndexes[3];

// Writes the side table of description `which` (0 CASEDEX, 1 STEMDEX,
// 2 SOUNDEX) from the table's "FWWORD" rows: row numbers ordered by key
// (ties in row order) with the group bit.
int FwSideTableWrite(Gsv* gsv, SdbTable* table, int which);
// The same from the table's words read once by FwWordsRead, so that the
// side tables of one table share one reading of its words.
int FwWordsRead(Gsv* gsv, SdbTable* table, std::vector<std::string>* words);
int FwSideTableWrite(Gsv* gsv, SdbTable* table, int which, const std::vector<std::string>& words);

// Match codes of word lookup.
inline constexpr int kFwMatchCase = 3;
inline constexpr int kFwMatchWord = 18;
inline constexpr int kFwMatchStem = 19;
inline constexpr int kFwMatchSoundex = 20;
inline constexpr int kFwMatchThesaurus = 21;
inline constexpr int kFwMatchWildcard = 22;
inline constexpr int kFwMatchTypo = 35;
inline constexpr int kFwMatchSuggest = 36;
inline constexpr int kFwCaseModifier = 0x200;

// The rows of a word table matching `word` by the match code: *result a
// block {n, row1 .. rown} (ascending) from `heap` (the task heap when null),
// freed with HEAP_free_huge. 0 or -2 with a null result.
int FwWordLookup(Gsv* gsv, SdbTable* table, int field, const char* word, Heap* heap, int32_t** result,
                 int code);
// Warns once per task about a missing feature of an operator: 1 when it
// warned now, 0 when it had warned before.
int FwFeatureWarn(Gsv* gsv, int code);

#endif  // FULLTEXT_COLLECTION_FW_WORDS_H_
