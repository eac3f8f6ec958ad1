// Retrieval: a compiled query run partition by partition over the search's
// collections, each partition's matching rows handed to a row callback (by
// default added to the search's ranked result list).
//
// The selection query restricts (bits), the ranking query scores (bytes);
// either may be missing. Rows that the session's reader may not read (the
// document's "_READLIST" names other readers only) are left out.
//
// Ownership: RetOptions makes the object (task heap) with one reference;
// RetEngFree drops one and frees it at zero. The result list handed out
// belongs to the caller.
#ifndef FULLTEXT_PROVIDER_RETRIEVAL_H_
#define FULLTEXT_PROVIDER_RETRIEVAL_H_

#include <cstdint>

#include "fulltext/collection/part_reader.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/dlst.h"  // RetLabel
#include "fulltext/storage/part.h"

struct Coll;
struct ResultList;
struct Retrieval;
struct KeyColumnSpec;

inline constexpr int kMsgRetTable = -30592;      // the handle table cannot be had
inline constexpr int kMsgRetTableFull = -30589;
inline constexpr int kMsgRetBlockLimit = -28479;
inline constexpr int kMsgRetRowsLimit = -30590;
inline constexpr int kRetNameSize = 39;
inline constexpr int kRetHandleSlots = 256;

// Retrieval flags added from the preference "_retrieval".
inline constexpr uint32_t kRetFlagReversed = 1;
inline constexpr uint32_t kRetFlagTwo = 2;

// A batch of rows of one partition, or the end (count -1, part null). 0, or
// non-zero to stop the retrieval.
using RetRowFn = int (*)(Gsv* gsv, intptr_t value, Retrieval* retrieval, Part* part, const uint16_t* rows,
                         const uint8_t* scores, int32_t count);

// The retrieval setup a search builds.
struct RetSetup {
  uint32_t options;
  uint8_t byte1;
  uint8_t refine;
  uint8_t byte2;
  uint8_t option;
  const char* restriction_set;
  uint32_t selection;         // compiled selection query (topic node), 0 none
  const char* security_set;
  const char* query_set;
  uint32_t ranking;           // compiled ranking query, 0 none
  const KeyColumnSpec* sort;
  const char* further[2];
  int32_t limit;
  void* search;
  uint8_t runs_now;
  uint8_t follow;
  // The collections searched (null: every registered partition) and the
  // session's reader name (null: no read lists apply).
  Coll* const* collections;
  int32_t collection_count;
  const char* reader;
};

struct Retrieval {
  uint32_t handle;       // sequence << 16 | slot
  uint32_t flags;
  void* task;
  int32_t walk;          // partition-walk cursor
  RetRowFn rows;
  intptr_t rows_value;
  char result_set[kRetNameSize];
  char query_set[kRetNameSize];
  char security_set[kRetNameSize];
  char restriction_set[kRetNameSize];
  void* sort;
  uint32_t doc_total;
  uint16_t parts_visited;
  uint16_t parts_total;
  int16_t status;
  uint8_t refs;
  uint8_t handed_out;
  uint8_t refine;
  uint8_t option;
  ResultList* list;
  void* search;
  uint8_t runs_now;
  uint8_t follow;
  uint8_t stop;
  // What the partition loop uses.
  PartSearchEngine engine;
  AccessObject* selection;
  AccessObject* ranking;
  Coll* const* collections;
  int32_t collection_count;
  char* reader;
};

// Makes a retrieval object for a search; with `list`, a ranked result list
// (limit from the setup) is made and handed out. 0 or -2.
int RetOptions(Gsv* gsv, Retrieval** out, ResultList** list, const RetSetup* setup);
// Runs the partition loop to its end or until stopped. 0 or -2.
int RetEngRun(Gsv* gsv, Retrieval* retrieval);
void RetEngFree(Gsv* gsv, Retrieval* retrieval);
// Attributes: 1 handle, 2 result list, 3 status, 4 progress, 5 flags, 6
// query set name, 7 result set name, 8 task, 9 row callback, 10 its value.
// 0, or 1 for an unknown kind.
int RetEngNode(Gsv* gsv, Retrieval* retrieval, int kind, intptr_t* out);
// Sets kind 3, 5, 9 or 10 (11 accepted and ignored). 0, or 1.
int RetEngSet(Gsv* gsv, Retrieval* retrieval, int kind, intptr_t value);
// Records a partition that contributes no rows.
void RetStatsAdd(Gsv* gsv, Retrieval* retrieval, Part* part);
// Adds a batch to the result list (the default row callback). 0 or -2.
int RetRowsAdd(Gsv* gsv, Retrieval* retrieval, Part* part, const uint16_t* rows, const uint8_t* scores,
               int32_t count);
// The document id of a partition row: from the partition's id ranges, else
// its internal number.
uint32_t RetRowId(const Part* part, uint16_t row);
// Forgets the task's retrieval handles (its exit).
void RetEngFreeAll(Gsv* gsv);

// Terms of a weighted query.
struct RetTerm {
  const char* text;
  void* context;   // the term's knowledge base or parser
  int16_t weight;  // -1 required, -2 excluded, 0..100
};
struct RetTermList {
  uint16_t size;
  uint16_t version;  // 0x0120
  int32_t kind;      // 1 thesaurus terms, 2 query terms
  uint16_t count;
  const RetTerm* terms;
};
inline constexpr uint16_t kRetVersion = 0x0120;
// Builds the query text of a term list into a task heap text (HEAP_free).
// 0, -14 for a count of 0 or 0xFFFF, -22 without memory.
int RetQueryBuild(Gsv* gsv, const RetTermList* terms, char** text);
// The weight prefix of a piece: the Not text when negated, then
// "[.%2.2d]" for a weight below 100; "prefix piece". A task heap text.
char* RetWeightPrefix(Gsv* gsv, const char* piece, int weight, int negated);

// The names of a document's visible fields, last field first: not empty,
// not beginning with '_', no '_' as third-to-last character (names of two
// characters or fewer pass) and with a value at the row; with `label_first`
// the retrieval label 1 leads. A task heap array of task heap texts, freed
// with DocFieldNamesFree. 0 or -2.
int DocFieldNames(Gsv* gsv, SdbTable* table, int32_t row, int label_first, char*** names, int* count);
void DocFieldNamesFree(Gsv* gsv, char** names, int count);

// The read list and dissemination list writers of a document row.
inline constexpr int kMsgDissTooLong = -28544;
inline constexpr int kMsgDissFailed = -28543;
inline constexpr int32_t kReadListMax = 16383;
inline constexpr int32_t kDissMax = 16384;
// Adds the user to the row's read list (field default "_READLIST") unless
// the list names the user already as a whole entry. 0 or -2.
int DocReadListAdd(Gsv* gsv, SdbTable* table, int32_t row, const char* field, const char* user);
// 1 when the read list text names the user as a whole entry.
bool ReadListHas(const char* list, const char* user);
// Appends "<user<+topic+>item>item>\n" to the row's "_DISSEMINEE". 0 or -2.
int DocDisseminate(Gsv* gsv, SdbTable* table, int32_t row, const char* user, const char* topic,
                   const char* items);

#endif  // FULLTEXT_PROVIDER_RETRIEVAL_H_
