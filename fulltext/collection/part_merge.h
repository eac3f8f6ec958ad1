// Partition merge: several partitions (document table "ddd" and word index
// "did") become one new partition. Words are merged into one sorted list
// with renumbered occurrences, document rows are appended input after input,
// the topic index is merged and, when asked, the partition directory is
// rebuilt. The copy mode compacts one partition without its deleted
// documents.
//
// A merge writes only new table files; the inputs stay as they were until
// the caller enters the output into a new partition directory revision, and
// a failed merge removes what it wrote.
#ifndef FULLTEXT_COLLECTION_PART_MERGE_H_
#define FULLTEXT_COLLECTION_PART_MERGE_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgMergeMapOpen = -28031;
inline constexpr int kMsgMergeMapIo = -28030;
inline constexpr int kMsgPartMergeNoStyle = -28023;
inline constexpr int kMsgPartMergeNoOutput = -28022;
inline constexpr int kMsgPartMergeNoInputs = -28021;
inline constexpr int kMsgPartMergeTwoForms = -28020;
inline constexpr int kMsgPartMergeNotListed = -28019;  // (input)
inline constexpr int kMsgPartMergePacking = -28018;    // level 4
inline constexpr int kMsgTopicMergeNoTarget = -28017;
inline constexpr int kMsgTopicMergeNoSources = -28016;
inline constexpr int kMsgTopicMergeNoDir = -28015;
inline constexpr int kMsgTopicMergeStamps = -28013;  // (source path)
inline constexpr int kMsgDocMergeNoMemory = -28012;
inline constexpr int kMsgDocMergeNoOutput = -28011;
inline constexpr int kMsgDocMergeNoInputs = -28010;
inline constexpr int kMsgDocMergeOutputOpen = -28009;  // (path)
inline constexpr int kMsgDocMergeInputOpen = -28008;   // (path)
inline constexpr int kMsgDocMergeEmptyPlan = -28007;
inline constexpr int kMsgDocMergeNoField = -28006;      // (field, input)
inline constexpr int kMsgDocMergeNoDocIdx = -28005;     // (input)
inline constexpr int kMsgDocMergeContentOpen = -28004;  // (name)
inline constexpr int kMsgDocMergeContentName = -28003;
inline constexpr int kMsgDocMergeContentRead = -28002;   // (chunk)
inline constexpr int kMsgDocMergeContentWrite = -28001;  // (bytes)
inline constexpr int kMsgDocMergeContent = -28000;
inline constexpr int kMsgTopicIndexCreate = -26565;  // (collection)

inline constexpr int kMergeMaxDocs = 65520;
inline constexpr int kMergeMaxInputs = 255;

// Told about the new partition whose topic index could not be carried over
// (collection, the new partition's number): non-zero fails the merge.
using PartTopicIndexFn = int (*)(Coll* coll, int32_t number);

struct PartMergeRequest {
  char* output;           // output partition path without extension (kPathMax bytes); emptied when
                          // copy mode finds nothing to keep
  const char* style;      // style base path: its "ddd" and "did" descriptors
  const char* topic_set;  // or null: no topic-index step
  const char* temp_dir;   // for the word-number map file
  int progress;
  int container;              // pack the new tables into containers afterwards
  int copy_mode;              // compact the single input without its deleted documents
  const char* const* inputs;  // input paths without extension
  const char* input_block;    // or the same as NUL-separated texts ended by an empty one
  int32_t input_count;
  int32_t marker;        // negative: an empty "mrg" marker beside every input
  int32_t size_limit;    // word-index size limit; 0 or negative: what the list field holds
  uint32_t flags;        // word-merge flags; 0: 0x40CF
  uint32_t remove;       // word-merge flags to remove
  const char* pdd_path;  // partition directory to update, or null
  int pdd_option;
  int secured;  // leave out the content of deleted documents
  int no_refresh;
  Coll* coll;
  PartTopicIndexFn topic_callback;
};

// 0, or -2 after a message; the inputs are left untouched either way.
int PartMerge(Gsv* gsv, PartMergeRequest* request);

// Takes a new table into place: with no name only closes it; else renames
// the existing table of that name beside the new one to "_pmerge_" and the
// new table to the name. 0 or -2.
int PartMergeSwap(Gsv* gsv, SdbTable* table, const char* name);

// `path` as seen from the directory of `base` into out (kPathMax bytes).
char* PathRelative(const char* path, const char* base, char* out);

// Writes the empty merge marker "<input>.mrg". 0 or -2.
int MergeMarkInput(Gsv* gsv, const char* input);

struct DocMergeRequest {
  const char* output;
  SdbTable* output_table;  // instead of the path
  const char* const* inputs;
  SdbTable* const* input_tables;  // instead of the names
  int32_t input_count;
  int progress;
  const char* extension;  // of the input names; null: "ddd"
  int32_t stamp;
  int32_t marker;
  int secured;
  int attachments;  // leave out the attachment fields, copy "DOC_DT" through text
  int no_refresh;
  const uint8_t* deleted;  // copy mode: rows left out
};

int DocTableMerge(Gsv* gsv, const DocMergeRequest* request);

// Squeeze copy of one partition's word index into an open new table.
struct SqueezeRequest {
  const char* source;  // partition path (its "did" is read)
  SdbTable* target;
  uint32_t built;          // the new build time
  int32_t ddd_stamp;       // the new document-table stamp
  const uint8_t* deleted;  // bit d & 7 of byte d >> 3 for a deleted document
  uint32_t flags;          // 0: 0x6F
  uint32_t remove;
};

int PartSqueezeCopy(Gsv* gsv, const SqueezeRequest* request);
// One entry per document: 0xFFFF for a deleted one, else its number among
// the kept ones. 0 or -28224.
int PartRenumberMap(Gsv* gsv, uint16_t** out, const uint8_t* deleted, int32_t count);

// Topic indexes of several partitions merged into the new partition's.
struct TopicMergeRequest {
  const char* directory;  // the folder of the source partitions
  int32_t source_count;
  const char* const* sources;  // partition name patterns matched against its "ddd" files
  const char* name;            // the new partition's name (path), or
  SdbTable* target;            // an open target table
  int kind;                    // 16 system, 32 user; 0: 16
  uint32_t did_stamp;
  int skip;
  Coll* coll;
  PartTopicIndexFn callback;
  const char* topic_set;  // the set the indexes belong to, or null
};

// Writes one merged topic row: the evaluation layer's writer (installed by
// it); the default stores the row as merged.
using TopicRowWriteFn = int (*)(Gsv* gsv, SdbTable* table, int32_t row, uint32_t stamp, const uint8_t* values,
                                int32_t documents, int form);
void TopicRowWriterSet(TopicRowWriteFn fn);
int TopicIdxMerge(Gsv* gsv, const TopicMergeRequest* request);

#endif  // FULLTEXT_COLLECTION_PART_MERGE_H_
