// Query profiles: many compiled queries matched against one document at a
// time, without an index. The queries share one network of nodes: leaves
// (the leaf table), field tests (the field table) and combination nodes,
// each held once however many queries use it. A document is fed as a token
// stream; only the queries that one of its words, zone marks or attribute
// values reached are evaluated when the hits are taken.
//
// Queries come either as engine query texts (compiled into topic trees and
// converted) or as texts of the profile language:
//
//   query:        item
//   item:         ['!'] [number] term
//   term:         '(' opname list ')' | opname '(' list ')'
//               | '[' word relation value ']'
//               | quoted-leaf modifiers | word ':' item | '{' text '{'
//   opname:       word { '/' word | '/' number }
//   list:         item { ',' item }
//   quoted-leaf:  "word" (Word), 'word' (Stem), @word@ (Soundex), %pattern% (Wildcard)
//
// A document's tokens: 303 a word (data: its text); 308 a word with values
// (data: intptr_t words: text, qualifier, location, bit 0 of the fourth set
// when it shares the previous word's position); 301 a paragraph break; 302 a
// sentence break; 340 an attribute (words: name, numeric value, length,
// text or null); 341 a zone mark (words: name, 0 opens and 1 closes); 257
// and 258 a failed stream; -1 the end.
#ifndef FULLTEXT_QUERY_PROFILE_H_
#define FULLTEXT_QUERY_PROFILE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/runtime/gsv.h"

struct Prf;
struct PrfQuery;
struct PrfLink;

inline constexpr int kMsgPrfNoMemory = -26561;  // (function)
inline constexpr int kMsgPrfStatus = -26562;    // (status, text, value)
inline constexpr int kMsgPrfFailure = -26563;   // (status, text, value)

// Profile statuses.
inline constexpr int kPrfNoMemory = -10;
inline constexpr int kPrfCreateFailed = -11;
inline constexpr int kPrfReaderFailed = -12;
inline constexpr int kPrfBaseFailed = -13;
inline constexpr int kPrfBadToken = -14;
inline constexpr int kPrfZoneOrder = 10;

// The field set of a profile-language text.
inline constexpr int kPrfLanguage = -101;

// Pools of zeroed fixed-size elements taken from chunks, with a free list.
struct PrfPool {
  uint16_t size;
  uint16_t count;
  uint32_t chunk_size;
  void* chunks;
  void* free_list;
  uint32_t chunk_count;
  uint32_t used;
};
int PrfPoolCreate(Gsv* gsv, PrfPool** out, int size, int count);
void PrfPoolFree(Gsv* gsv, PrfPool* pool);
void* PrfPoolNew(Gsv* gsv, PrfPool* pool);
void PrfPoolPut(Gsv* gsv, PrfPool* pool, void* element);
// The index of an element in its pool (chunk order), -1 when not in it.
long PrfPoolIndex(PrfPool* pool, const void* element);
// The element of an index, or null.
void* PrfPoolItem(PrfPool* pool, long index);
void PrfPoolStats(PrfPool* pool, long* used, long* free, long* chunks, long* bytes);
void PrfPoolDump(Gsv* gsv, PrfPool* pool, const char* name);

// Posts -26561 with the function's name; -10.
int PrfNoMemory(Gsv* gsv, const char* function);
// Posts -26562 (status >= 0) or -26563 with the status, text and value; the status.
int PrfError(Gsv* gsv, int status, const char* text, long value);

// A profile for an engine API session object (may be null), with the
// default field set for compiling queries and the collection base whose
// "ddd", "did" and "lex" tables it uses (null: none). 0 or -11.
int PrfCreate(Gsv* gsv, void* session, Prf** out, int field_set, const char* base);
void PrfFree(Prf* profile);
// Adds a query: field set -101 reads the text as profile language, others
// compile it as an engine query of the knowledge base `kb` (null: the
// default). 0 with *query, 1 when compilation fails, -2 when building fails.
int PrfQueryAdd(Prf* profile, PrfQuery** query, int field_set, const char* text, int threshold,
                Kb* kb = nullptr);
// Adds a compiled topic tree (released by the caller).
int PrfQueryAddTopic(Prf* profile, PrfQuery** query, TpcNodeId topic, int threshold);
int PrfQueryFree(Prf* profile, PrfQuery* query);
// The profile-language form of a query text; freed with PrfTextFree.
int PrfQueryText(Prf* profile, char** text, int field_set, const char* query_text, Kb* kb = nullptr);
void PrfTextFree(Prf* profile, char* text);
// Feeds one document read from `document`: 0, or -2 after a stream or load
// error (the feed then stays refused until PrfHitsGet).
int PrfDocFeed(Prf* profile, TokenReader* document, int option);
// The matching queries of the document fed (chained by PrfQueryNext), and
// the document state reset.
int PrfHitsGet(Prf* profile, PrfQuery** hits);
PrfQuery* PrfQueryNext(PrfQuery* query);
int PrfQueryScore(PrfQuery* query);
void PrfQuerySetValue(PrfQuery* query, intptr_t value);
intptr_t PrfQueryValue(PrfQuery* query);
void PrfDump(Prf* profile, int level);

// Export of a topic node as profile-language text.
struct TextBuf {
  char* text;
  long length;
  long capacity;  // -1 after a failed growth
};
void TextBufAppend(Gsv* gsv, TextBuf* buffer, const char* a, const char* b);
void TextBufAppendNum(Gsv* gsv, TextBuf* buffer, const char* text, long number);
int PrfExport(Prf* profile, TextBuf* buffer, const char* prefix, int weight, int negated, TpcNodeId node);
int PrfExportText(Prf* profile, char** text, TpcNodeId node);

// Value parsing and formatting of the field table by data type (0 text, 16
// signed, 32 unsigned, 48 date, 64 number, 80 extended date).
union FtabValue {
  struct {
    const char* text;
    long length;
  } t;
  long integer;
  int64_t time;
  uint8_t number[8];
};
int ValueParse(Gsv* gsv, int type, FtabValue* value, const char* text);
void ValueFormat(Gsv* gsv, int type, char* buffer, size_t size, long number);
void SdbFieldTypeText(Gsv* gsv, int type, char* buffer);

#endif  // FULLTEXT_QUERY_PROFILE_H_
