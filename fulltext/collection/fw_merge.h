// The word-table merge: several word index tables (a build's chunk tables,
// or the partitions of a merge) joined into one, words in the session's word
// order with their occurrence lists shifted by the documents of the tables
// before them, side tables and search trees rebuilt, "NUMWORDS" appended and
// zones merged like words.
#ifndef FULLTEXT_COLLECTION_FW_MERGE_H_
#define FULLTEXT_COLLECTION_FW_MERGE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgMergeManyInputs = -28024;  // (count, 255, word)
inline constexpr int kMsgMergeNoWords = -28025;     // (name), level 4
inline constexpr int kMsgMergeInputOpen = -28026;   // (name)
inline constexpr int kMsgMergeNoInputs = -28027;
inline constexpr int kMsgMergeOutputOpen = -28028;  // (name)
inline constexpr int kMsgMergeNoOutput = -28029;
inline constexpr int kMsgMergeMoreDocs = -27999;  // (65520)

// Word-merge flags.
inline constexpr uint32_t kFwMergeCasedex = 0x1;
inline constexpr uint32_t kFwMergeStemdex = 0x2;
inline constexpr uint32_t kFwMergeSoundex = 0x4;
inline constexpr uint32_t kFwMergeTrees = 0x8;
inline constexpr uint32_t kFwMergeNumwords = 0x40;
inline constexpr uint32_t kFwMergeZones = 0x80;
inline constexpr uint32_t kFwMergeSpans = 0x2000;  // "FWSPAN" and "PARTNUM"
inline constexpr uint32_t kFwMergeOccurrences = 0x4000;
inline constexpr uint32_t kFwMergeDefaultFlags = 0x40CF;

struct FwMergeRequest {
  SdbTable* output;  // the output table, or null to open `output_path`
  const char* output_path;
  const char* word_field;     // null: "FWWORD"
  const char* const* inputs;  // table paths without extension
  int32_t input_count;
  const char* extension;  // null: "did"
  const char* temp_dir;
  int progress;
  int flush;
  int drop_inputs;      // remove the input tables after a good merge
  uint32_t size_limit;  // 0: 0x200000
  uint32_t stamp;       // T: FWIDX rows 3-4
  uint32_t built;       // T + 1: FWIDX rows 5-6
  uint32_t flags;       // 0: kFwMergeDefaultFlags
  uint32_t remove;      // flags to clear
};

// 0, or -2 after the step's message.
int FwMerge(Gsv* gsv, const FwMergeRequest* request);

#endif  // FULLTEXT_COLLECTION_FW_MERGE_H_
