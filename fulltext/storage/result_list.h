// Result lists: the bounded, ordered sets of document keys that a search
// fills batch by batch and then reads by rank. Two kinds share one head and
// one 17-operation method table:
//   the score list orders documents by a score from 1 to 100 held in 100
//     buckets of number arrays (num_array.h);
//   the sorted list orders them by sort fields through two key trees
//     (key_tree.h), the main tree that readers see and the pending tree that
//     batches go into until the next settle.
// Above either stands a document list of kind "ResultKey" (kResultKeyOps):
// its state is the result list and its user word the search record.
//
// Handles name entries. In the sorted list a handle is the document key and
// the root is -1. In the score list a handle is the bucket (the score) in
// bits 24 to 31 and the index in the bucket's array in bits 0 to 23; the
// root is 0x7B000000. A handle whose bucket or index is out of range, or
// that names an entry no longer there, answers 0 or -2, never a read outside
// the list.
//
// Scores: a score above 100 is counted in bucket 100; a score of 0 stays in
// bucket 0, which no reader visits.
//
// Failures return -2; exhausted memory posts -30400 at level 2. A failing
// tree or bucket operation leaves the list's counters as they were before
// the failing step, and the trees keep every invariant.
//
// Ownership: a list is made by ResultSortedNew or ResultScoreNew and freed by
// its `Free` (the ResultKey list's `Destroy` calls it). The head, the trees,
// the bucket arrays and the copied sort specification live in the task heap
// (colour 48 sorted, 47 score). Named score fields ("$" or "#") hold a
// descriptor reference while the list lives.
#ifndef FULLTEXT_STORAGE_RESULT_LIST_H_
#define FULLTEXT_STORAGE_RESULT_LIST_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/table_helpers.h"
#include "fulltext/storage/dlst.h"

struct ResultList;
struct KeyTree;
struct NumArray;

inline constexpr int kColourResultScore = 47;
inline constexpr int kColourResultSorted = 48;
inline constexpr int32_t kResultMaximumDefault = 500;
inline constexpr int32_t kResultSortedRoot = -1;
inline constexpr int32_t kResultScoreRoot = 0x7B000000;
inline constexpr int kResultBuckets = 101;
inline constexpr int32_t kResultKeyPiece = 15360;
inline constexpr int kResultFieldChars = 32;

// Flags of the score list.
inline constexpr int32_t kResultAscending = 0x80;
inline constexpr int32_t kResultReversedDocs = 0x40;

// Messages.
inline constexpr int kMsgResultNoMemory = -30400;
inline constexpr int kMsgResultAccess = -30525;  // (list name, key)
inline constexpr int kMsgResultSortRec = -30592;

// The change callback (ResultKey `Delete` calls it with code 2).
using ResultCallback = int (*)(Gsv* gsv, intptr_t user, Dlst* list, int code);

struct ResultListOps {
  int (*Free)(Gsv*, ResultList*);
  // keys, n, mode, data, flags (byte i set to 1 for a failed key).
  int (*Remove)(Gsv*, ResultList*, const int32_t* keys, int n, int mode, const char* data, uint8_t* flags);
  int (*Settle)(Gsv*, ResultList*);
  int32_t (*GetEntry)(Gsv*, ResultList*, int32_t parent, int32_t position);
  int32_t (*GetCount)(Gsv*, ResultList*, int32_t parent);
  int32_t (*GetRoot)(Gsv*, ResultList*);
  // The document key at the handle, 0 when there is none (status -2).
  int (*GetKey)(Gsv*, ResultList*, int32_t handle, int32_t* key);
  int32_t (*FindKey)(Gsv*, ResultList*, int32_t from, int32_t key);
  int (*IsRoot)(Gsv*, ResultList*, int32_t handle);
  int32_t (*GetParent)(Gsv*, ResultList*, int32_t handle);
  int (*MarkAll)(Gsv*, ResultList*, const char* name);
  // offsets, base, n, offered, scores (score list only; may be null).
  int (*AddBatch)(Gsv*, ResultList*, const int32_t* offsets, int32_t base, int32_t n, int32_t offered,
                  const uint8_t* scores);
  int32_t (*GetRank)(Gsv*, ResultList*, int32_t handle);
  int (*CompareHandles)(Gsv*, ResultList*, int32_t a, int32_t b);
  // 0 with the 0-based position, or -2 with -1 when absent.
  int (*GetRankOfKey)(Gsv*, ResultList*, int32_t parent, int32_t key, int32_t* rank);
  int (*RemoveRange)(Gsv*, ResultList*, int32_t first, int32_t count);
  // A new array (engine heap, huge block) the caller frees; the count, 0 on
  // failure with *out null.
  int32_t (*GetKeys)(Gsv*, ResultList*, int32_t count, int32_t** out);
};

// The head common to both kinds.
struct ResultList {
  const ResultListOps* ops;
  Dlst* documents;
  char score_field[kResultFieldChars];
  char second_field[kResultFieldChars];
  const KeyColumnSpec* sort;  // ended by a null name
  int32_t held;
  int32_t settled;
  int32_t added;
  int32_t offered;
  int32_t maximum;
  int32_t searched;
  int32_t to_search;
  int32_t reserved;
  int32_t flags;
  int32_t two;
  int32_t one;
  ResultCallback callback;
  intptr_t user_data;
  int32_t unchanged;
};

// What the sorted and score constructors take.
struct ResultListDesc {
  Dlst* documents;
  const char* score_field;    // may be null
  const char* second_field;   // may be null
  const KeyColumnSpec* sort;  // ended by a null name; kept by pointer
  int32_t flags;
  int32_t maximum;  // 0 means 500
};

// 0 with *out, or -2 (nothing left behind).
int ResultSortedNew(Gsv* gsv, const ResultListDesc* desc, ResultList** out);
int ResultScoreNew(Gsv* gsv, const ResultListDesc* desc, ResultList** out);

// The retrieval layer's record beside a result list.
struct ResultSortRec {
  const KeyColumnSpec* sort;
  uint8_t options;
  uint8_t kind;   // 2 reversed document order, else 1
  uint8_t plain;  // neither a sort specification nor a result list
  uint8_t pad;
};
int ResultSortRecNew(Gsv* gsv, const KeyColumnSpec* sort, uint8_t options, int reversed, int plain,
                     ResultSortRec** out);
void ResultSortRecFree(Gsv* gsv, ResultSortRec* rec);

// Resolves, before a removal, the document's values of the list's named
// fields: runs the documents' bulk operation for the key with mode and
// data; unless `kind` is 2, each of the two field names that begins with
// "$" or "#" is then looked up through field access (mode 0). 0 or a status.
int SdbRecResolveRefs(Gsv* gsv, ResultList* list, int32_t key, int mode, const char* data, int kind);

// The progress in percent of the search a "ResultKey" list's user word
// names; the search layer installs it (without it, 100).
using ResultProgressFn = int (*)(intptr_t search);
void ResultSetProgressSource(ResultProgressFn source);

// The document-list kind above a result list.
extern const DlstOps kResultKeyOps;

#endif  // FULLTEXT_STORAGE_RESULT_LIST_H_
