// Documents through the engine interface: single fields read and written by
// document id, a document found by key or id, batches of fields for many
// documents or search results, and deletion by id.
//
// Every field goes to the task's document list of all documents (kind 3),
// with the document id as its key. Each entry runs its completion callback
// (value, result record or null, status) when one is given.
#ifndef FULLTEXT_PROVIDER_SRK_DOC_H_
#define FULLTEXT_PROVIDER_SRK_DOC_H_

#include <cstdint>

#include "fulltext/provider/srk_search.h"

struct Heap;

inline constexpr int32_t kSrkDocTextMax = 16384;  // a text value's buffer
inline constexpr int32_t kSrkDocTextDefault = 1024;
inline constexpr int32_t kSrkBatchValues = 65536;  // values of one batch
inline constexpr uint16_t kSrkBatchValueSize = 132;
inline constexpr int kSrkDocKeyMax = 256;
inline constexpr char kSrkDocIdField[] = "_SrkDocId";
inline constexpr char kSrkDosTypeField[] = "_SrkDosType";
inline constexpr char kSrkKeyField[] = "SrkQgwKey";

// Value types of field requests and writes.
inline constexpr int32_t kSrkValueInteger = 1;
inline constexpr int32_t kSrkValueRaw = 2;
inline constexpr int32_t kSrkValueText = 3;

using SrkDocCompletion = void*;  // (value, record, short status)

struct SrkDocFieldRequest {
  SrkArgHeader header;
  SrkDocCompletion completion;
  intptr_t completion_value;
  uint32_t doc_id;
  const char* field;
  int32_t type;
  int32_t buffer_size;
  char* buffer;  // the caller's, or null
};
struct SrkDocFieldValue {
  SrkArgHeader header;
  SrkSession* session;
  uint32_t doc_id;
  char* field;
  int32_t type;
  int32_t length[2];
  void* value;
  int32_t integer;
  int32_t own_buffer;  // yes when `value` is the engine's
};
struct SrkDocFieldWrite {
  SrkArgHeader header;
  SrkDocCompletion completion;
  intptr_t completion_value;
  uint32_t doc_id;
  const char* field;
  int32_t type;
  int32_t integer;
  int32_t length;
  const void* data;
};
struct SrkDocFindRecord {
  SrkArgHeader header;
  SrkDocCompletion completion;
  intptr_t completion_value;
  Coll* collection;  // or null: every open collection
  const char* key;
  uint32_t doc_id;
};
struct SrkDocFindResult {
  SrkArgHeader header;
  SrkSession* session;
  Coll* collection;
  char* key;
  uint32_t doc_id;
};
struct SrkDocBatchRequest {
  SrkArgHeader header;
  SrkDocCompletion completion;
  intptr_t completion_value;
  SrkSearch* search;
  int32_t first;  // with a search: first result number and count
  int32_t count;
  int32_t id_count;  // without a search
  const uint32_t* ids;
  uint16_t field_count;
  const char* const* fields;
  uint16_t value_size;  // 0 means 132
};
// The shorter form of the batch request ends after the field names.
inline constexpr size_t kSrkBatchShortSize = offsetof(SrkDocBatchRequest, value_size);
struct SrkDocBatch {
  SrkArgHeader header;
  SrkSession* session;
  int32_t rows;
  int32_t fields;
  char** values;  // rows × fields, row-major
  Heap* heap;     // "SrkDocReadBatch", holds every text
};
struct SrkDocDeleteRecord {
  SrkArgHeader header;
  int32_t count;
  const uint32_t* ids;
};

extern "C" {
int16_t SrkDocGetInfo(SrkSession* session, const SrkDocFieldRequest* request, SrkDocFieldValue** out);
// The field-paragraph filter's fetch: a document's "_cairn_fieldpara" map
// in a huge block of the task heap (0), 1 when the document has none, -2.
int DocFieldParaFetch(Gsv* gsv, void* owner, int32_t doc_id, uint8_t** map, size_t* size);
int16_t SrkDocInfoFree(SrkDocFieldValue* info);
int16_t SrkDocSetField(SrkSession* session, const SrkDocFieldWrite* record);
int16_t SrkDocFind(SrkSession* session, const SrkDocFindRecord* record, SrkDocFindResult** out);
int16_t SrkDocFindFree(SrkDocFindResult* result);
int16_t SrkDocReadBatch(SrkSession* session, const SrkDocBatchRequest* request, SrkDocBatch** out);
int16_t SrkDocBatchFree(SrkDocBatch* batch);
int16_t SrkDocDelete(SrkSession* session, const SrkDocDeleteRecord* record);
}

// The type of a document: the extension of its key, "CV3" for a document
// of a database, else the extension of "DOC_FN"; empty without one.
int DocDosType(Gsv* gsv, Dlst* list, int32_t row, char* out, int size);
// At most three characters of the extension of the last path component of
// the field's text.
int DocExtension(Gsv* gsv, Dlst* list, int32_t row, const char* field, char* out, int size);

#endif  // FULLTEXT_PROVIDER_SRK_DOC_H_
