// Searches and query-parser configurations of the engine interface.
//
// A search compiles its selection and ranking texts through a parser
// configuration, runs the retrieval over its collections (at once, or on
// the next service step when asynchronous) and keeps the results in a
// result list read back by rank, or hands them in row batches to the
// application's status callback (row mode).
//
// A parser selector is 0 or -1 for the root's default configuration, -2 the
// topic configuration, -3 the free-text configuration, else a parser handle.
// The three built-in configurations are made at session start and freed at
// session end (the search_prep and search_unprep slots).
//
// Result numbers count from 0 in rank order.
#ifndef FULLTEXT_PROVIDER_SRK_SEARCH_H_
#define FULLTEXT_PROVIDER_SRK_SEARCH_H_

#include <cstdint>

#include "fulltext/provider/api_frame.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/query/kb.h"
#include "fulltext/runtime/prefs.h"

struct Coll;
struct ResultList;
struct KeyColumnSpec;

inline constexpr int kMsgSrchTime = -26431;  // Status: search time in milliseconds
inline constexpr int32_t kSrchLimitDefault = 500;
inline constexpr int32_t kSrchLimitAll = 0x7FFFFFFF;
inline constexpr int32_t kSrchLimitSorted = 15000;
inline constexpr int16_t kSrchLimitLowered = 16;
inline constexpr int kSrchSortWords = 16;
// A collection's document ids: 2^24 from (number - 1) << 24.
inline constexpr uint64_t kSrchFollowSpan = uint64_t{1} << 24;
// The ids the number map of a search holds only where its collections do.
inline constexpr uint64_t kSrchIdsCleared = 0x7FFFFFFF;
inline constexpr uint16_t kSrchMaskAll = 31;
// Report kind bits of the status mask.
inline constexpr uint16_t kSrchDone = 2;
inline constexpr uint16_t kSrchRunning = 4;
inline constexpr uint16_t kSrchDropped = 8;
inline constexpr uint16_t kSrchRefresh = 16;
inline constexpr intptr_t kParserBuiltinName = -2;  // the built-in grammar

// A query-parser configuration (type 5).
struct SrkParser {
  int32_t type;
  void* release;
  SrkParser* next;  // the session's parsers, newest first
  TaskRoot* root;
  SrkSession* session;  // null for the root's built-in configurations
  QpOptions* options;   // task heap; its deffield is its own copy
  char* grammar;        // task heap, (char*)-2 the built-in grammar, or null
  char* second_text;    // the second text of the parser record (task heap)
};

struct SrkParserRecord {
  SrkArgHeader header;
  SrkParser* base;      // 0 for the default configuration
  const char* leaf_op;  // null keep, -1 or "" none, else an operator text
  const char* phrase_op;
  const char* combiner_op;
  const char* default_field;
  const char* second_text;
  int32_t automatch;  // yes/no, 0 keep
  int32_t autowild;
  int32_t autohyphen;
  int32_t autoop;
  int32_t after_autoop[2];
  int32_t force_case;
  int32_t force_many;
  int32_t after_force_many;
  int32_t after_force_oparg;
  const char* grammar;  // -1 none, -2 built-in, null the base's
};

// A sort key: the field (empty for relevance) and 1 for descending.
struct SrkSortKey {
  char* field;
  int32_t descending;
};

// A search (type 4).
struct SrkSearch {
  int32_t type;
  void* release;
  SrkSearch* next;  // the session's searches, newest first
  intptr_t user_value;
  SrkSession* session;
  char* selection_text;
  char* restriction_set;
  char* query_set;
  uint32_t selection;  // compiled (topic node), 0 none
  char* ranking_text;
  uint32_t ranking;
  PtrList collections;
  PtrList kb_links;
  char* sort_text;
  int32_t limit;
  SrkCallback status_callback;
  intptr_t status_user;
  uint16_t status_mask;
  uint8_t follow;
  uint8_t keep_order;
  Dlst* result_list;  // a "ResultKey" list over the ranked list; null in row mode
  Retrieval* retrieval;
  char* score_field;
  int32_t cursor;
  SrkSortKey* sort_keys;
  uint16_t sort_count;
  int64_t start_tick;  // non-zero while pending or running
  // What the retrieval needs while the search lives.
  KeyColumnSpec* sort_spec;  // ended by a null name; null for relevance
  Coll** colls;              // the flattened collections (task heap)
  int32_t coll_count;
  uint8_t pending;  // an asynchronous retrieval not yet run
  uint8_t row_mode;
  uint8_t stale;  // its collections' partitions changed since its walk
};

struct SrkSearchRecord {
  SrkArgHeader header;
  intptr_t user_value;
  SrkSearch* refine;
  const char* restriction_set;
  const char* selection;
  intptr_t selection_parser;
  const char* query_set;
  const char* ranking;
  intptr_t ranking_parser;
  uint16_t term_count;
  const RetTerm* terms;
  uint32_t option_word;  // the second byte is the retrieval option
  int32_t limit;         // 0: 500; -1 and >= 0x7FFFFFFF: all
  const char* sort;      // "field asc|desc ..." pairs
  SrkCallback status_callback;
  intptr_t status_user;
  uint16_t status_mask;  // 0 means 31
  int32_t async;         // yes/no
  int32_t follow;        // yes/no; needs async
  int32_t keep_order;    // anything but no asks it
  int32_t unused;
  int32_t row_mode;           // yes/no; needs a status callback
  uint16_t collection_count;  // 0xFFFF none, 0 the session's defaults
  void* const* collections;
  uint16_t kb_count;  // 0xFFFF none, 0 the session's query links
  void* const* kb_links;
};

struct SrkSearchInfoRequest {
  SrkArgHeader header;
  void* completion;
  intptr_t completion_value;
  int32_t collections;  // yes/no
  int32_t kb_links;     // yes/no
};
struct SrkSearchInfo {
  SrkArgHeader header;
  SrkSession* session;
  SrkSearch* search;
  intptr_t user_value;
  char* result_set;
  char* query_set;
  int32_t limit;
  int32_t counters[3];  // result-list attributes 19, 20, 21
  uint16_t progress;    // tenths of a percent
  int32_t follow;       // yes/no
  int32_t keep_order;
  int32_t zero;
  int32_t row_mode;
  int32_t complete;
  uint16_t status_mask;
  SrkList collections;
  SrkList kb_links;
};
struct SrkSearchSettings {
  SrkArgHeader header;
  intptr_t user_value;   // 0 unchanged
  int32_t limit;         // 0 unchanged
  int32_t keep_order;    // yes/no, 0 unchanged
  int32_t stop;          // yes stops the retrieval
  uint16_t status_mask;  // 0 unchanged
};

// What the status callback gets.
struct SrkProgressRecord {
  SrkArgHeader header;  // version 0x0120
  SrkSession* session;
  SrkSearch* search;
  uint16_t zero;
  uint16_t kind;  // 2 done, 4 running, 8 rows dropped, 16 refresh
  // List reports.
  int32_t counters[3];
  int32_t progress;  // tenths of a percent
  int32_t zeros[3];
  int32_t changes;
  // Row batches.
  int32_t batch_rows[2];
  uint32_t row_base;
  int32_t row_count;
  uint32_t* doc_ids;
  uint8_t* scores;
};

extern "C" {
int16_t SrkSearchNew(SrkSession* session, SrkSearch** out, const SrkSearchRecord* record);
int16_t SrkSearchFree(SrkSearch* search);
int16_t SrkSearchGetInfo(SrkSearch* search, const SrkSearchInfoRequest* request, SrkSearchInfo** out);
int16_t SrkSearchInfoFree(SrkSearchInfo* info);
int16_t SrkSearchSet(SrkSearch* search, const SrkSearchSettings* settings);
int16_t SrkSearchRefresh(SrkSearch* search);
int16_t SrkSearchGetResult(SrkSearch* search, int32_t n, uint32_t* doc_id, uint8_t* score);
int16_t SrkSearchGetDoc(SrkSearch* search, int32_t value, int32_t* out);
int16_t SrkParserNew(SrkSession* session, SrkParser** out, const SrkParserRecord* record);
int16_t SrkParserFree(SrkParser* parser);
}

// Compiles a query text into a topic tree with the selector's configuration
// over the given knowledge-base links (count 0: the session's). 0 with a null
// tree for an empty text; -2 on failure (tree 0).
int QueryCompile(Gsv* gsv, SrkSession* session, intptr_t selector, const char* text, TpcNodeId* tree,
                 int link_count, KbLink* const* links);
int ParserBuiltinsNew(TaskRoot* root);
void ParserBuiltinsFree(TaskRoot* root);
SrkParser* ParserResolve(TaskRoot* root, intptr_t selector);
int ParserRelease(Gsv* gsv, SrkParser* parser);

int SrchRun(Gsv* gsv, SrkSession* session, SrkSearch** out, const SrkSearchRecord* record);
// Loads the document-id ranges of the search's collections into its
// retrieval's number map: a collection's whole range of 2^24 ids when the
// search follows, else its ids up to its next free one. 0 or -2.
int SrchRangesSet(Gsv* gsv, SrkSearch* search);
// The collection layer's hook (installed at engine start): marks stale every
// open search of the collection's root whose collections hold it. A stale
// following search walks the new partitions on the next service step.
void SrchCollChanged(Coll* coll);
// The collection layer's forget hook (installed at engine start): the id
// range of a released collection leaves every search's result list, and the
// collection the search's collections.
void SrchCollForget(Coll* coll, uint32_t first, uint32_t count, int also_unlink);
int SrchFree(Gsv* gsv, SrkSearch* search);
int SrchProgress(Gsv* gsv, SrkSearch* search, ResultList* list, int kind);
// Runs the retrieval of every pending search of the session; 1 when one ran.
int SrchServicePending(Gsv* gsv, SrkSession* session);
// The document id of result n (from 0) of a search's result list. 0 or -2.
int SrchResultId(Gsv* gsv, SrkSearch* search, int32_t n, uint32_t* id);
// Releases every search and parser configuration of a session.
void SrchSessionRelease(Gsv* gsv, SrkSession* session);
// The progress of a search for its result list (percent); 100 without one.
int SrchPercent(intptr_t search);
// Parses a sort text ("title asc date desc") into keys (task heap). 0, or -14.
int SrchSortParse(Gsv* gsv, const char* text, SrkSortKey** keys, uint16_t* count);
void SrchSortFree(Gsv* gsv, SrkSortKey* keys, uint16_t count);

#endif  // FULLTEXT_PROVIDER_SRK_SEARCH_H_
