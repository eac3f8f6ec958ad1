// Index build: a new partition's documents, read as token streams, become
// its word index (word and zone rows with their occurrence lists, the side
// tables, "NUMWORDS", the "FWIDX" stamps and trees), and its document table
// is finished (index dates, failed-document marks, an invalidated document
// index). The build driver of the query layer owns the loop over chunks and
// calls these operations in order; the small partition stamps ("_PARTDESC",
// "_DDDSTAMP") and the deleted-document bits serve merge and copy too.
//
// Functions return 0 or -2 after posting their message unless they say
// otherwise.
#ifndef FULLTEXT_COLLECTION_IDX_BUILD_H_
#define FULLTEXT_COLLECTION_IDX_BUILD_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/collection/fw_index.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

struct Scanner;
struct Coll;

// Messages of index build.
inline constexpr int kMsgIdxZoneName = -28184;   // (document, position)
inline constexpr int kMsgIdxZoneEnd = -28185;    // (zone name)
inline constexpr int kMsgIdxCutShort = -28186;   // (document, end)
inline constexpr int kMsgIdxDocOpen = -28187;    // (document, end)
inline constexpr int kMsgIdxDocTooBig = -28188;  // (document, end)
inline constexpr int kMsgIdxHalved = -28189;     // (capacity, half)
inline constexpr int kMsgIdxWordLong = -28190;   // (text, 250)
inline constexpr int kMsgIdxStream = -28191;     // (document, end, code)
inline constexpr int kMsgIdxSentenceLong = -28193;
inline constexpr int kMsgIdxParagraphLong = -28194;
inline constexpr int kMsgIdxNoMemory = -28199;
inline constexpr int kStatusIdxDoc = 4292;    // (document, end, paragraphs, sentences, words, used, capacity)
inline constexpr int kStatusIdxChunk = 4293;  // (documents, paragraphs, sentences, words)
inline constexpr int kStatusIdxWords = 4294;
inline constexpr int kStatusIdxWord = 4295;  // (number, total, text)
inline constexpr int kStatusIdxSide = 4296;
inline constexpr int kStatusIdxSkipFailed = 4303;  // (document, end)

// Build flags.
inline constexpr uint32_t kIdxCasedex = 0x01;
inline constexpr uint32_t kIdxStemdex = 0x02;
inline constexpr uint32_t kIdxSoundex = 0x04;
inline constexpr uint32_t kIdxTrees = 0x08;
inline constexpr uint32_t kIdxKeepStop = 0x10;
inline constexpr uint32_t kIdxAux = 0x20;
inline constexpr uint32_t kIdxNumwords = 0x40;
inline constexpr uint32_t kIdxZones = 0x80;
inline constexpr uint32_t kIdxDefaultFlags = 0xEF;

inline constexpr int kIdxBuckets = 8192;
inline constexpr int kIdxWordMax = 250;  // characters of an indexed word
inline constexpr int32_t kIdxDefaultCapacity = 200000;
inline constexpr uint32_t kIdxDefaultLimit = 0x200000;
inline constexpr int32_t kIdxMinCapacity = 16384;

// Token codes of a document token stream.
enum IdxTokenCode : int {
  kIdxTokEnd = -1,
  kIdxTokNotIndexed = 258,
  kIdxTokCutShort = 299,
  kIdxTokParagraph = 301,
  kIdxTokSentence = 302,
  kIdxTokWord = 303,
  kIdxTokWordValues = 308,
  kIdxTokField = 340,
  kIdxTokZone = 341,
};

// The current token's record. Words (303) fill `text`; 308 adds the values;
// a field value (340) gives its name in `text`, the integer, the length and
// the bytes (none: store the integer; length 0: the bytes are a text); a zone
// mark (341) its name and flags (bit 0 end, bit 1 marker).
struct IdxToken {
  const char* text;
  int32_t qualify;
  int32_t location;
  uint8_t same_position;  // 308: the next word takes this word's position
  uint8_t values_valid;   // 308: the values hold for the following words
  int32_t value;          // 340
  int32_t length;         // 340
  const void* data;       // 340
  uint16_t zone_flags;    // 341
};

// What a token stream is told when a document opens.
struct IdxDocContext {
  Gsv* gsv;
  void* list;      // the document list of the build
  SdbTable* docs;  // the document table
  int32_t row;
};

// A document token stream: opens a document (0 or an error), hands out
// token codes, and points `current` at the record of the last token (null
// reads as an empty text).
struct IdxTokenStream {
  int (*open)(Gsv* gsv, IdxTokenStream* stream, IdxDocContext* context);
  int (*next)(Gsv* gsv, IdxTokenStream* stream);
  const IdxToken* current;
};

// A word or zone of the chunk.
struct IdxWordNode {
  IdxWordNode* next;  // the bucket's next node
  int32_t newest;     // newest occurrence record; 0 none, -1 a kept stop word
  char* text;
  int32_t row;             // the "FWWORD" (or "FWZONE") row once written
  uint16_t check;          // bit 15 marks zone names
  uint16_t length;         // text length + 1
  IdxWordNode* written;    // the next written word, in row order
  uint32_t ordinal;        // words: 1, 2, ... in the order made; zones 0
  IdxWordNode* next_zone;  // zones: the chunk's next zone node
};

struct IdxLookup;

// Whether a word matches the build's stop list (101) or not (100).
inline constexpr int kIdxStopSkip = 101;
inline constexpr int kIdxStopKeep = 100;

// The build record.
struct FwBuild {
  uint32_t flags;
  IdxWordNode* words;  // written word nodes in row order
  IdxWordNode* words_tail;
  int32_t word_count;
  IdxTokenStream* stream;
  Scanner* stop;  // compiled stop or index list, or null
  char* stop_path;
  void* list;             // the documents' list
  IdxWordNode** buckets;  // kIdxBuckets heads
  IdxWordNode* zones;     // the chunk's zone nodes, newest first
  FwOccRecord* records;   // capacity + 1; record 0 unused
  int32_t capacity;
  int32_t used;        // records used, record 0 included
  int32_t noindex;     // open "NoIndex" zones
  int32_t open_zones;  // zone instances of the document not yet closed
  int word_field, zone_field, stem_field, sound_field, case_field, numwords_field;
  uint8_t* aux1_values;  // "Qualify", aux1_width bytes per record
  uint8_t* aux0_values;  // "Location"
  int aux1_width, aux0_width;
  char last_zone[64];
  char** tables;  // chunk tables made by the build
  int32_t table_count;
  Heap* heap;             // the chunk heap "FWI"
  Coll* coll;             // for progress, or null
  int32_t yield_every;    // the yield callback's document interval (1)
  uint8_t auto_location;  // Location counted from the text
  uint16_t* numwords;     // word counts of the chunk's documents, from its first
  int32_t numwords_count;
  // Totals of the chunk.
  int32_t docs_done, paragraphs, sentences, positions;
  // The word of every record (its node's ordinal, 0 for zone records), so
  // that writing gathers each word's records in one sweep of the buffer
  // instead of walking its chain; with the staging buffers they are made.
  uint32_t* owners;
  int32_t owners_capacity;
  uint32_t node_count;
  FwOccRecord* staging;
  uint8_t* aux1_staging;
  uint8_t* aux0_staging;
  int32_t staging_capacity;
  int staging_width1, staging_width0;
  IdxLookup* lookup;  // the chunk's words by text
  // Fields fetched for every document from the collection's gateway table
  // (its "DOCUMENTS" table) into the document table, when both are given.
  void* gateway_table;
  const char* const* gateway_fields;
  int32_t gateway_field_count;
};

// Indexes documents *first .. end - 1 of `docs` into the chunk, stopping
// before a document that does not fit; *first is then the first document
// not indexed.
int IdxDocumentsIndex(Gsv* gsv, FwBuild* build, SdbTable* docs, SdbTable* words, uint16_t* first,
                      uint16_t end);
// Adds one word at a position; -2 when the buffer is full (the document is
// rolled back).
int IdxWordAdd(Gsv* gsv, FwBuild* build, const char* text, uint16_t doc, int32_t position, int32_t location,
               int32_t qualify);
int IdxZoneMark(Gsv* gsv, FwBuild* build, const IdxToken* zone, uint16_t doc, int32_t position);
void IdxDocRollback(Gsv* gsv, FwBuild* build, uint16_t doc);
// Writes every collected word and zone; `limit` 0 is the default.
int IdxWordsWrite(Gsv* gsv, FwBuild* build, SdbTable* words, uint32_t limit);
int IdxSideTablesWrite(Gsv* gsv, FwBuild* build, SdbTable* words);
int IdxDocTableFinish(Gsv* gsv, SdbTable* docs, int32_t count);

// Chunk set-up and teardown: the heap "FWI" and cleared buckets; the chunk's
// word nodes and records dropped.
int IdxChunkBegin(Gsv* gsv, FwBuild* build);
void IdxChunkEnd(Gsv* gsv, FwBuild* build);
// Frees the buckets and the auxiliary value arrays.
void IdxBuildRelease(Gsv* gsv, FwBuild* build);
// Resolves the word index's fields into the build, clearing the flag of each
// missing one; -28198 when "FWWORD" is missing.
int IdxBuildFields(Gsv* gsv, FwBuild* build, SdbTable* words);
// (Re)allocates the value array of auxiliary value `table` (1 "Qualify", 0
// "Location"; `buffer` is the build's array of it) when the word index's
// width of it changed: one value per occurrence record, none without the
// build's auxiliary flag. 0, or -2 (no memory, or an unreadable width).
int WexAuxBuffers(Gsv* gsv, FwBuild* build, SdbTable* words, int table, uint8_t** buffer);
inline constexpr int kMsgIdxNoWordField = -28198;  // (table path)
// Writes the chunk's "FWIDX" stamps (documents, the document table's stamp,
// the time and language), words, side tables and "NUMWORDS".
int IdxRunWrite(Gsv* gsv, FwBuild* build, SdbTable* docs, SdbTable* words, int32_t documents, uint32_t limit);

// Reading a document's fields through a gateway table, installed by the
// provider layer: `read` gives the rows x columns texts of the request's
// keys and its result (0), or refuses (non-zero); `release` frees the result.
struct GwReadRequest;
struct IdxGatewayHooks {
  int (*read)(Gsv* gsv, void* table, GwReadRequest* request, char*** values, int* rows, int* columns,
              void** result);
  void (*release)(Gsv* gsv, void* table, void* result);
};
void IdxSetGatewayHooks(const IdxGatewayHooks* hooks);
// Fetches the build's gateway fields of document `row` (its "SrkQgwKey")
// into the document table's fields of the same names; a refused read writes
// nothing. -2 without "SrkQgwKey", when the key cannot be read or a value
// cannot be written.
int IdxGatewayFields(Gsv* gsv, FwBuild* build, SdbTable* docs, int32_t row);
inline constexpr int kIdxGatewaySlot = 1024;  // bytes of one fetched value

int PartDescWrite(Gsv* gsv, SdbTable* table);
int DddStampSet(Gsv* gsv, SdbTable* table, int32_t value);
int DddStampGet(Gsv* gsv, SdbTable* table, int32_t* value);
// The deleted documents as a bit array of count / 8 + 1 bytes (heap block,
// the caller frees it), or null when the table has neither "_SECURITY" nor
// "_DELETE". count 0 takes the key field's rows.
int PartDeletedBits(Gsv* gsv, SdbTable* table, int32_t count, uint8_t** out);
// The rows of the document table's key field ("SrkQgwKey", "_DOCID",
// "DOCFORMAT" or "DOC"): -2 when none.
int32_t IdxDocCount(Gsv* gsv, SdbTable* docs);

#endif  // FULLTEXT_COLLECTION_IDX_BUILD_H_
