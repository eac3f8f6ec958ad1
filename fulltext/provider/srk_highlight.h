// Highlights through the engine interface: the positions of a query's hits
// in one indexed document, as word positions (flat word numbers) or, for
// paragraph-indexed documents, paragraph << 16 | sentence << 8 | word.
#ifndef FULLTEXT_PROVIDER_SRK_HIGHLIGHT_H_
#define FULLTEXT_PROVIDER_SRK_HIGHLIGHT_H_

#include <cstdint>

#include "fulltext/provider/srk_search.h"

inline constexpr int kMsgHlStreamToken = -28191;  // (document, 1, code)

struct SrkHighlightsRequest {
  SrkArgHeader header;
  void* completion;  // (value, result, short status), or null
  intptr_t completion_value;
  int32_t kind;       // 3 gives the engine kind 1, 4 kind 2, others 0
  SrkSearch* search;  // or null
  const char* query;  // or null: the search's query
  const char* relevance_field;
  uint32_t doc_id;
};

struct SrkHighlightPosition {
  SrkHighlightPosition* next;
  uint32_t position;
};

struct SrkHighlights {
  SrkArgHeader header;
  SrkSession* session;
  SrkSearch* search;
  char* query;
  uint32_t doc_id;
  int32_t kind;
  int32_t count;
  SrkHighlightPosition* positions;  // in document order
  uint16_t flat;                    // 1 for word positions, 0 for packed paragraph positions
};

// The streaming highlight: a document's text fed piece by piece turns a hit
// list (ascending positions, as HighlightOccurrences gives it) into
// character offsets. Each call's result replaces the last: entries with
// the offset in the low 24 bits (at most 0xFFFFFF) and the word's length in
// the high 8. A piece may end inside a word; the rest of it is kept for the
// next call. A null text ends the document.
struct HlStreamState;
struct HlNode;
struct SrkHighlightStreamBlock {
  SrkArgHeader header;
  SrkSession* session;
  const HlNode* hits;
  int32_t flat;   // 1 for flat positions, 0 packed
  int32_t count;  // of the last call
  uint32_t* entries;
  HlStreamState* state;
};

extern "C" {
int16_t HighlightStream(SrkHighlightStreamBlock* block, const char* text, int32_t length);
int16_t HighlightStreamFree(SrkHighlightStreamBlock* block);
// Copies the folder of the outside conversion filter library (what the
// "auto" and "autoicf" filters load) into `out` of `size` bytes: 0; -14
// without a text; failure when no folder holds the library or it does not
// fit.
int16_t FilterDirGet(SrkSession* session, char* out, int32_t size);
int16_t SrkHighlightsGet(SrkSession* session, const SrkHighlightsRequest* request, SrkHighlights** out);
int16_t SrkHighlightsFree(SrkHighlights* result);
}

#endif  // FULLTEXT_PROVIDER_SRK_HIGHLIGHT_H_
