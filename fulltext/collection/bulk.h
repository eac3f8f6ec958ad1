// Bulk submit files: records of "name: value" lines ended by "<<EOD>>", one
// record per document. The reader takes a file apart line by line into named
// values; the record writer stores a bulk-add record in a row of the new
// partition's document table; bulk-delete batches collect document keys or
// document ids.
//
// Lines come from a character input stream in line mode: a line longer than
// 8,191 characters is cut and its rest read as a line of its own. Empty
// lines and lines beginning with "#" are skipped. A name is letters, digits,
// "_" and "-", at most 63 characters, followed at once by ":"; blanks after
// the colon and at the end go; a value quoted with one pair of equal quotes
// (" or ') loses them; backslash escapes are undone.
#ifndef FULLTEXT_COLLECTION_BULK_H_
#define FULLTEXT_COLLECTION_BULK_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/in_stream.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgBulkLine = -26416;     // (line or entry name)
inline constexpr int kMsgBulkUnknown = -26588;  // (field name, bulk file path)
inline constexpr int kBulkNameMax = 63;
inline constexpr size_t kBulkValueMax = 8193;  // unescaped characters kept

struct BulkEntry {
  BulkEntry* next;
  char name[kBulkNameMax + 1];
  char value[1];  // as long as needed
};

struct BulkUnknown {
  BulkUnknown* next;
  char name[kBulkNameMax + 1];
};

// Converts a value into the engine's character set (a heap copy the caller
// frees with HEAP_free), or null when the conversion fails.
using BulkConvertFn = char* (*)(Gsv* gsv, void* charmap, const char* text);

struct BulkReadState {
  int32_t document;      // the row the next record becomes (kept by the job)
  int64_t resume;        // byte offset after the last line read
  BulkEntry* entries;    // the current record's values, last line first
  BulkUnknown* unknown;  // names already reported as unknown in this file
  BulkEntry* key;        // the record's "SrkQgwKey" entry
  int32_t key_count;
  const char* path;  // the bulk file's path, for messages
  void* charmap;     // the gateway session's character map, or null
  BulkConvertFn convert;
  char name[64];
  char value[8196];
  char path_buffer[256];
};

// 0 with *entry a new entry (or null for a malformed line), 1 at "<<EOD>>",
// -1 at the end of the input, -2 on failure.
int BulkLineRead(Gsv* gsv, BulkReadState* state, InStream* stream, BulkEntry** entry);
// Reads one record: 0 at "<<EOD>>", -1 at the end of the input (the last
// record may end there too), -2 on failure.
int BulkRecordRead(Gsv* gsv, BulkReadState* state, InStream* stream);
// Collects up to `limit` "SrkQgwKey" or "_SrkDocId" entries across records:
// 0 at the limit, -1 at the end of the input, -2 on failure or when the two
// names are mixed.
int BulkDeleteRead(Gsv* gsv, BulkReadState* state, InStream* stream, int32_t limit);
// Writes the current record into row state->document of the document table.
int BulkRecordApply(Gsv* gsv, SdbTable* docs, BulkReadState* state);
// Records the outside content file of a dispatch field for a row.
int BulkVarFieldFile(Gsv* gsv, SdbTable* docs, int32_t row, const char* path, int fn_field, int sz_field);
// 1 when `name` addresses a dispatch field (mode 0: the name itself; mode 1:
// a name ending in "_FN" whose stem is one), with the field numbers of its
// "FN" (-1 when that is the key field itself) and "SZ" auxiliaries; else 0.
int BulkFnField(Gsv* gsv, SdbTable* docs, int mode, const char* name, int* fn_field, int* sz_field);
// Frees the entries and clears the key; with `whole`, also the unknown-name
// list and the state itself (a heap block).
void BulkStateClear(Gsv* gsv, BulkReadState* state, int whole);
// A new, cleared state (task heap), or null.
BulkReadState* BulkStateNew(Gsv* gsv, const char* path);

#endif  // FULLTEXT_COLLECTION_BULK_H_
