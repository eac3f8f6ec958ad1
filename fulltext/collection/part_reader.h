// Partition readers: the working state of one search over one partition
// (bit sets over its rows, score bytes, the word-index cursor, the topic
// index cursors and the word-list cache), the run of the search's
// restriction and scoring queries over it, and the tables opened on demand.
//
// The evaluation itself belongs to the query layer, which installs it
// (PartEvalInstall); without it a reader runs no query.
//
// Ownership: PartReaderNew allocates the reader and its blocks in the task
// heap; PartReaderRun always frees it (PartReaderFree).
#ifndef FULLTEXT_COLLECTION_PART_READER_H_
#define FULLTEXT_COLLECTION_PART_READER_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/collection/fw_index.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/part.h"

struct WldCache;
struct PartReader;

inline constexpr int kColourPartReader = 57;
inline constexpr int kPartReaderWork = 17;

// Table kinds of PartValidate.
inline constexpr int kValidateDocs = 2;
inline constexpr int kValidateWords = 5;
inline constexpr int kValidateSystemTopics = 6;
inline constexpr int kValidateUserTopics = 7;

// Evaluation kinds: one bit per row, or one score byte per row.
inline constexpr int kEvalBits = 1;
inline constexpr int kEvalBytes = 8;

// The search as a reader sees it: the retrieval layer fills it.
struct PartSearchEngine {
  int mode;  // 1: scoring only; 2: scores of `score_width` bytes
  int score_width;
  AccessObject* restriction;  // may be null
  AccessObject* scoring;      // may be null
  // Called with the evaluated reader; 0 on success.
  int (*item)(Gsv* gsv, void* user, PartSearchEngine* engine, PartReader* reader);
  void* user;
  WldCache* wld_chain;  // the search's word-list caches
  // Statistics: partitions and documents seen.
  int32_t parts_seen;
  uint32_t docs_seen;
  int32_t table_status;  // a table-control status of the topic indexes
};

// A cursor over a partition's topic index.
struct TopicIndexCursor {
  SdbTable* table;
  int tinv;
  int stamp;
  int flag;
  int32_t rows;
  int32_t position;
};

struct PartReader {
  PartSearchEngine* search;
  Part* part;
  FwIndex words;
  bool words_open;
  TopicIndexCursor topics[2];  // system, user
  bool topics_open[2];
  bool topics_missing[2];  // looked for and not there
  uint16_t handle;
  uint16_t count;
  uint16_t bit_bytes;
  uint16_t first;
  uint16_t rows;
  uint16_t selected;
  uint8_t* restriction;  // partial ranges only
  uint8_t* result;
  uint8_t* scores;
  void* work[kPartReaderWork];
  WldCache* wld;
  uint8_t wld_position;
  uint16_t* doc_lengths;  // per-row word counts, loaded on first use
};

// The evaluation the query layer installs: evaluates `object` over the
// reader into `target` (bits or bytes by `kind`), limited to `candidates`
// (bits; null = every row). 0, or negative on failure.
using PartEvalFn = int (*)(Gsv* gsv, PartReader* reader, AccessObject* object, int kind, uint8_t* target,
                           const uint8_t* candidates);
void PartEvalInstall(PartEvalFn eval);

// Runs one partition for a search (rows 0 = all). 0, or -2 when it failed.
int PartSearch(Gsv* gsv, PartSearchEngine* search, Part* part, uint16_t first, uint16_t rows);
int PartReaderNew(Gsv* gsv, PartReader** out, PartSearchEngine* search, Part* part, uint16_t first,
                  uint16_t rows);
// Evaluates and hands the reader to the item callback; frees the reader.
int PartReaderRun(Gsv* gsv, PartReader* reader);
void PartReaderFree(Gsv* gsv, PartReader* reader, int result);
// The reader's cursor for a table kind, opening tables as needed: 0 with
// *out, 1 when the partition has no such table, -2 on failure. A failed
// partition gives 0 with a null pointer.
int PartValidate(Gsv* gsv, PartReader* reader, int kind, void** out);
// Kind 1: clears the bits of rows outside the range; kind 8: clears the
// score bytes outside it.
void PartReaderMask(PartReader* reader, uint8_t* block, int kind);

#endif  // FULLTEXT_COLLECTION_PART_READER_H_
