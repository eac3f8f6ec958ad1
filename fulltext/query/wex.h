// The word-index build run: a new partition's document table becomes its
// word index, chunk by chunk within the occurrence buffer. One chunk is
// written into the word index itself; several go to run tables beside it
// that are joined at the end by the word-table merge. The stop list (".stp",
// words not indexed) or index list (".go", only its words indexed) beside the
// word index compiles into scanner rules.
#ifndef FULLTEXT_QUERY_WEX_H_
#define FULLTEXT_QUERY_WEX_H_

#include <cstdint>

#include "fulltext/collection/idx_build.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgWexNoList = -28196;  // (path)
inline constexpr int kMsgWexNoStyle = -28197;
inline constexpr int kStatusWexList = 4288;      // (path)
inline constexpr int kStatusWexListKept = 4289;  // (path)
inline constexpr int kStatusWexTables = 4290;    // (document table, word index)
inline constexpr int kStatusWexMerge = 4291;     // (runs)
inline constexpr int kStatusWexSingle = 4302;

struct WexState {
  FwBuild build;
  FwOccRecord* records;
  int32_t capacity;
  uint32_t budget;
  uint32_t field_flags;
  char base[kPathMax];  // the word index's path without extension
  char** runs;          // run table paths
  int32_t run_count;
  char list_path[kPathMax];  // the compiled word list, or empty
  int list_patterns;
  IdxTokenStream* stream;  // the style's document token stream
  void* style;             // the style record taken by WexStart
};

struct WexRequest {
  void* list;             // the documents' list
  const char* docs_path;  // the document table, when `docs` is null
  SdbTable* docs;
  const char* words_path;  // the word index, when `words` is null (created)
  SdbTable* words;
  const char* words_style;  // descriptor of new word tables (run tables too)
  uint32_t budget;          // occurrence records; 0: 200000
  uint32_t size_limit;      // bytes of one list; 0: 0x200000
  const char* base;         // base name of the word index, or null
  const char* run_dir;      // where run tables go; null: beside the word index
  IdxTokenStream* stream;   // the documents' token stream, or null for the style's
  WexState* state;
};

// The style's document token stream, installed by the provider layer: 0 with
// *stream and *style (released with `release`), or non-zero.
struct WexStyleHooks {
  int (*get)(Gsv* gsv, IdxTokenStream** stream, void** style);
  int (*release)(Gsv* gsv, void* style);
};
void WexSetStyleHooks(const WexStyleHooks* hooks);

int WexStart(Gsv* gsv, WexRequest* request);
int WexFree(Gsv* gsv, WexRequest* request);
int WexRun(Gsv* gsv, WexRequest* request);
// Loads the stop or index list beside `base` (base.stp, else base.go).
int WexWordList(Gsv* gsv, WexState* state, const char* base);
int WexFields(Gsv* gsv, WexState* state, SdbTable* words);
int WexMergeRuns(Gsv* gsv, WexState* state, SdbTable* words, uint32_t budget, uint32_t stamp,
                 const char* base);

#endif  // FULLTEXT_QUERY_WEX_H_
