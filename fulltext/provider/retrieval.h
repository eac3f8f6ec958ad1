// Retrieval: a compiled query run partition by partition over the search's
// collections, each partition's matching rows handed to a row callback (by
// default added to the search's ranked result list).
//
// The query set (the selection query) restricts (bits), the ranking query
// scores (bytes); either may be missing. The result set (the restriction
// set, the reader-security sets of the task and the session, or a set made
// from them) narrows the rows further, and partitions outside the number map
// of document-id ranges are only counted. Rows that the session's reader may
// not read (the document's "_READLIST" names other readers only) are left
// out.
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
struct KbGraph;
struct Nmap;
struct ResultList;
struct Retrieval;
struct KeyColumnSpec;

inline constexpr int kMsgRetTable = -30592;  // the handle table cannot be had
inline constexpr int kMsgRetTableFull = -30589;
inline constexpr int kMsgRetBlockLimit = -28479;
inline constexpr int kMsgRetRowsLimit = -30590;
inline constexpr int kMsgRetSecurity = -30460;  // the security set could not be installed
inline constexpr int kRetNameSize = 39;
inline constexpr int kRetHandleSlots = 256;

// Retrieval flags added from the preference "_retrieval".
inline constexpr uint32_t kRetFlagReversed = 1;
inline constexpr uint32_t kRetFlagTwo = 2;

// The task's reader-security set, and the field its users are tested on.
inline constexpr char kRetSecuritySet[] = "$SECURITY";
inline constexpr char kRetSecurityField[] = "_SECURITY";
// A preference: set, a ranked list over a base list of kind 2 keeps every
// row (no result limit).
inline constexpr char kRetUnlimitedPref[] = "_retrieval_unlimited";

// A batch of rows of one partition, or the end (count -1, part null). 0, a
// positive answer to stop the retrieval, or a negative one when the batch
// could not be taken (the retrieval fails).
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
  uint32_t selection;  // compiled selection query (topic node), 0 none
  const char* security_set;
  const char* query_set;
  uint32_t ranking;  // compiled ranking query, 0 none
  const KeyColumnSpec* sort;
  const char* further[2];  // named sets of other callers; further[0] narrows the result set
  int32_t limit;
  void* search;
  uint8_t runs_now;
  uint8_t follow;
  // The collections searched (null: every registered partition) and the
  // session's reader name (null: no read lists apply).
  Coll* const* collections;
  int32_t collection_count;
  const char* reader;
  int32_t base_kind;  // the kind of the document list under the result list
};

struct Retrieval {
  uint32_t handle;  // sequence << 16 | slot
  uint32_t flags;
  void* task;
  int32_t walk;  // partition-walk cursor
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
  char further[2][kRetNameSize];
  Nmap* ranges;  // document-id ranges the walk evaluates
  // A following search's walks: the ids of every partition a walk has
  // already taken (so that a later walk delivers only new rows), and
  // whether the current partition holds some of them.
  Nmap* seen;
  uint8_t partly_seen;
  uint8_t listing;       // non-zero while the walk lists its partitions
  uint8_t topics_stale;  // the system topics changed: the next walk rebuilds its topic data
  // What the partition loop uses: the query set's access object (the
  // descriptor's), the ranking query's (owned).
  PartSearchEngine engine;
  AccessObject* selection;
  AccessObject* ranking;
  uint8_t result_from_query;  // the result set repeats the query set
  Coll* const* collections;
  int32_t collection_count;
  char* reader;
};

// Makes a retrieval object for a search; with `list`, a ranked result list
// (limit from the setup) is made and handed out. 0 or -2.
int RetOptions(Gsv* gsv, Retrieval** out, ResultList** list, const RetSetup* setup);
// Runs the partition loop to its end or until stopped. 0 or -2.
int RetEngRun(Gsv* gsv, Retrieval* retrieval);
// Task mode: runs the retrieval as the task "RetEngAcalc" would (counting a
// reference while it runs). There are no threads, so it runs here, to its
// end. 0 or -2.
int RetEngLookup(Gsv* gsv, void* task, Retrieval* retrieval);
// The result set of a retrieval from its setup: the restriction set, the
// task's "$SECURITY" set, the session's security set, the selection query
// and a field test on the first further set, one of them as it is or all
// under an And node made into an unnamed set. 0 or -2.
int RetResultSet(Gsv* gsv, Retrieval* retrieval, const RetSetup* setup, int kind);
void RetEngFree(Gsv* gsv, Retrieval* retrieval);
// Attributes: 1 handle, 2 result list, 3 status, 4 progress, 5 flags, 6
// query set name, 7 result set name, 8 task, 9 row callback, 10 its value.
// 0, or 1 for an unknown kind.
int RetEngNode(Gsv* gsv, Retrieval* retrieval, int kind, intptr_t* out);
// Sets kind 3, 5, 9 or 10 (11 accepted and ignored). 0, or 1.
int RetEngSet(Gsv* gsv, Retrieval* retrieval, int kind, intptr_t value);
// Records a partition that contributes no rows: counted, and its id ranges
// put into the number map.
void RetStatsAdd(Gsv* gsv, Retrieval* retrieval, Part* part);
// Adds a batch to the result list (the default row callback). 0 or -2.
int RetRowsAdd(Gsv* gsv, Retrieval* retrieval, Part* part, const uint16_t* rows, const uint8_t* scores,
               int32_t count);
// The document id of a partition row: from the partition's id ranges, else
// its internal number.
uint32_t RetRowId(const Part* part, uint16_t row);
// Forgets the task's retrieval handles (its exit).
void RetEngFreeAll(Gsv* gsv);
// The next retrieval object of the task's handle table from *cursor (start
// at 0; the cursor moves past the object found); null after the last.
Retrieval* RetEngFind(Gsv* gsv, int32_t* cursor);
// Task mode: signals the task of every following retrieval, so that one
// waiting for new partitions walks again.
void RetEngWakeAll(Gsv* gsv);
// The system topics changed: every retrieval object of the task is marked
// stale, and the following ones are woken (the query layer's hook).
void RetEngTopicsStale(Gsv* gsv);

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
  // Thesaurus terms: the table fields handed to the lookup.
  int16_t field_count;
  const char* const* fields;
};
inline constexpr uint16_t kRetVersion = 0x0120;
// The built query (RetQueryFree).
struct RetQueryText {
  uint16_t size;
  uint16_t version;  // 0x0120
  void* session;
  char* text;  // task heap
};
// Builds the query text of a term list. Thesaurus terms (kind 1) are
// looked up as topics through the term's knowledge-base link (its
// `context`) and their expansion written out; query terms stand as they
// are. 0, -14 for a count of 0 or 0xFFFF, -22 without memory, else the
// failing term's status; *out null on failure.
int RetQueryBuild(Gsv* gsv, void* session, const RetTermList* terms, RetQueryText** out);
void RetQueryFree(Gsv* gsv, RetQueryText* text);
// Copies of `count` terms whose texts are converted in through the session's
// charmap (RetTermsFree). 0, or -2 with nothing left behind.
int RetTermsConvert(Gsv* gsv, void* session, int count, const RetTerm* terms, RetTerm** out);
void RetTermsFree(Gsv* gsv, RetTerm* terms, int count);
// The interface entries: the query text of a term list built in the
// session (texts in and out through its charmap); freed by SrkQueryFree.
struct SrkSession;
int16_t SrkQueryBuild(SrkSession* session, const RetTermList* terms, RetQueryText** out);
int16_t SrkQueryFree(RetQueryText* record);
// The weight prefix of a piece: the Not text when negated, then
// "[.%2.2d]" for a weight below 100; "prefix piece". A task heap text.
char* RetWeightPrefix(Gsv* gsv, const char* piece, int weight, int negated);
// The text of a thesaurus expansion from node `node` of the graph: a node
// with children "name(child, ...)", each child with its link's weight
// prefix; a node with a qualifier "operator name `qualifier`". A task heap
// text, or null without memory.
char* RetThesText(Gsv* gsv, const KbGraph* graph, int32_t node);

// A copy of a tree in retrieval form: every node's precedence at most its
// parent's (Any counting as All) and no combiner under an In node. *out 0
// when the tree is in form already, else the new tree (unnamed nodes in the
// tree's knowledge base). 0 or -2.
int RetTreeNormalize(Gsv* gsv, void* kb, uint32_t tree, uint32_t* out, int unused);
// Installs a reader-security set: the query and "_SECURITY" = user (unless
// the user is -1), together under And, made into the named set `name`
// (default "$SECURITY"); for user 0 the set becomes the task's current
// security set. Without query and user and with an empty name the current
// set is referenced. 0, or the failing status after -30460.
int ENG_setsecurity(Gsv* gsv, const char* name, intptr_t user, uint32_t query);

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
