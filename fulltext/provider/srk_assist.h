// Word assist through the engine interface: assist objects (type 7) that
// look at the vocabulary of a collection's assist word list and of the
// knowledge bases attached to a session: wildcard lists and alphabetical
// windows of words, expansions of a term, and the relation graph of a topic.
//
// Every entry checks its handle (0xFFF5), its record's size (0xFFF6) and its
// root (0xFFF5, busy 0xFFEB), runs its worker and, when the record names a
// completion callback, calls it with the callback argument, the result and
// the status. Every text in and out goes through the session's charmap.
// Results are the caller's until their Free entry, which checks the result's
// size word (0xFFF6) and its assist (0xFFF5).
#ifndef FULLTEXT_PROVIDER_SRK_ASSIST_H_
#define FULLTEXT_PROVIDER_SRK_ASSIST_H_

#include <cstdint>

#include "fulltext/provider/srk_api.h"

inline constexpr int32_t kSrkAssist = 7;
// A collection count that keeps the current choice.
inline constexpr uint16_t kSrkAssistKeep = 0xFFFF;
// Pseudo-sources over the assist word list's orders.
inline constexpr intptr_t kAssistWordOrder = -1;   // "FWWORD"
inline constexpr intptr_t kAssistStemOrder = -2;   // "STEMDEX"
inline constexpr intptr_t kAssistCaseOrder = -3;   // "CASEDEX"
inline constexpr intptr_t kAssistSoundOrder = -4;  // "SOUNDEX"
// Word-request and answer kinds.
inline constexpr int32_t kAssistWindow = 10;
inline constexpr int32_t kAssistWildcard = 11;
inline constexpr uint16_t kAssistDefaultWords = 128;
// Info request word asking for the word-source state or the source list.
inline constexpr int32_t kAssistInfoAsk = 11;

struct SrkAssist {
  int32_t type;  // kSrkAssist
  void* release;
  SrkSession* session;
  SrkAssist* next;  // the session's assists, newest first
  intptr_t user;
  uint16_t collection_count;  // kept only when given explicitly
  Coll** collections;
  Coll* word_source;  // the first collection whose assist word list serves
  uint16_t source_count;
  intptr_t* sources;  // knowledge-base links and pseudo-sources
};

using SrkAssistDone = long (*)(intptr_t argument, intptr_t result, intptr_t status);

struct SrkAssistSetup {
  SrkArgHeader header;
  intptr_t user;
  uint16_t collection_count;  // 0 all of the session's, kSrkAssistKeep the current
  void* const* collections;
  uint16_t source_count;  // 0 all knowledge bases attached to the session
  void* const* sources;
};

struct SrkAssistInfoRequest {
  SrkArgHeader header;
  SrkAssistDone done;
  intptr_t done_argument;
  int32_t ask_sources;  // kAssistInfoAsk: the source list
  int32_t ask_state;    // kAssistInfoAsk: the word-source state
};
struct SrkAssistInfo {
  uint32_t size;
  SrkAssist* assist;
  intptr_t user;
  uint16_t has_words;  // 1 when the word source holds words
  Coll* word_source;
  uint16_t source_count;
  intptr_t* sources;
};

struct SrkAssistWordRequest {
  SrkArgHeader header;
  SrkAssistDone done;
  intptr_t done_argument;
  intptr_t source;  // a knowledge-base link, or kAssistWordOrder
  intptr_t user;
  int32_t kind;  // 0, kAssistWindow or kAssistWildcard
  const char* pattern;
  uint16_t position;  // thousandths, without a pattern
  uint16_t before;
  uint16_t maximum;  // 0 means kAssistDefaultWords
};
struct SrkAssistWordList {
  uint32_t size;
  SrkAssist* assist;
  intptr_t user;
  intptr_t source;
  int32_t rows;  // words of the word table
  char* pattern;
  int32_t kind;
  uint16_t start;  // thousandths
  uint16_t span;   // thousandths; 1000 for a wildcard list
  int32_t index;   // the requested word's place in the window, or -1
  int32_t count;   // -1 for an empty answer
  char** words;
};

struct SrkAssistExpandRequest {
  SrkArgHeader header;
  SrkAssistDone done;
  intptr_t done_argument;
  const char* term;  // "C:", "N:" or "P:" may lead
  int32_t maximum;
  uint16_t source_count;  // 0: the assist's sources
  const intptr_t* sources;
};
struct SrkAssistExpansion {
  uint32_t size;
  SrkAssist* assist;
  char* term;
  int32_t offered;
  int32_t count;
  char** words;
  intptr_t* word_sources;
  int32_t capacity;
};

struct SrkAssistRelationRequest {
  SrkArgHeader header;
  SrkAssistDone done;
  intptr_t done_argument;
  const char* term;
  intptr_t source;
  const char* second;
};
struct KbGraph;
struct SrkAssistRelationSet {
  uint32_t size;
  SrkAssist* assist;
  char* term;
  char* second;
  intptr_t source;
  KbGraph* graph;
};

extern "C" {
int16_t SrkAssistNew(SrkSession* session, SrkAssist** out, const SrkAssistSetup* setup);
int16_t SrkAssistSet(SrkAssist* assist, const SrkAssistSetup* setup);
int16_t SrkAssistFree(SrkAssist* assist);
int16_t SrkAssistGetInfo(SrkAssist* assist, const SrkAssistInfoRequest* request, SrkAssistInfo** out);
int16_t SrkAssistInfoFree(SrkAssistInfo* info);
int16_t SrkAssistWords(SrkAssist* assist, const SrkAssistWordRequest* request, SrkAssistWordList** out);
int16_t SrkAssistWordsFree(SrkAssistWordList* words);
int16_t SrkAssistExpand(SrkAssist* assist, const SrkAssistExpandRequest* request, SrkAssistExpansion** out);
int16_t SrkAssistExpandFree(SrkAssistExpansion* expansion);
int16_t SrkAssistRelations(SrkAssist* assist, const SrkAssistRelationRequest* request,
                           SrkAssistRelationSet** out);
int16_t SrkAssistRelationsFree(SrkAssistRelationSet* relations);
}

// The workers behind the entries, for other engine code.
int AssistSet(Gsv* gsv, SrkAssist* assist, const SrkAssistSetup* setup);
int AssistWords(Gsv* gsv, SrkAssist* assist, const SrkAssistWordRequest* request, SrkAssistWordList** out);
int AssistExpand(Gsv* gsv, SrkAssist* assist, const SrkAssistExpandRequest* request,
                 SrkAssistExpansion** out);
int AssistRelations(Gsv* gsv, SrkAssist* assist, const SrkAssistRelationRequest* request,
                    SrkAssistRelationSet** out);
// Frees every assist of a session (when the session goes).
void AssistSessionRelease(Gsv* gsv, SrkSession* session);
// A collection is closing: every assist of the root forgets it (one that took
// its words from it has no word source until set up again).
void AssistCollectionGone(TaskRoot* root, Coll* coll);

#endif  // FULLTEXT_PROVIDER_SRK_ASSIST_H_
