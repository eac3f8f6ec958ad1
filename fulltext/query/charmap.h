// Character maps: conversion between an application's character set and the
// engine's internal one.
//
// A character map is a driver of class "CMap": either a pair of 256-byte
// tables (import: application to internal, export: the reverse) registered
// from a charmap definition file, or a library whose "Import" and "Export"
// entries convert whole strings. A null map copies texts unchanged.
//
// Each task keeps a character-map state (made on first use, freed when the
// task ends): the heap "CMap" of converted copies and a conversion buffer of
// 1024 bytes that grows by doubling up to kCmapBufferMax. Conversions use
// that buffer and are not re-entrant within a task.
#ifndef FULLTEXT_QUERY_CHARMAP_H_
#define FULLTEXT_QUERY_CHARMAP_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/gsv.h"

struct Driver;

inline constexpr size_t kCmapBufferFirst = 1024;
inline constexpr size_t kCmapBufferMax = 0x7FF0;
inline constexpr int kCmapColour = 0x3E;
inline constexpr char kCmapClass[] = "CMap";

// Messages.
inline constexpr int kMsgCmapExportMemory = -31731;  // (text)
inline constexpr int kMsgCmapImportMemory = -31732;  // (text)
inline constexpr int kMsgCmapNoTable = -31738;       // (name)
inline constexpr int kMsgCmapFile = -31740;          // names the sort of file in reader messages
inline constexpr int kMsgCmapTextLong = -31749;      // a text passes byte 256
inline constexpr int kMsgCmapDuplicate = -31758;     // (name)
inline constexpr int kMsgCmapNoMemory = -31808;

// One table of a definition file; registered as a "CMap" driver under its
// name. Lives in the task heap for the task's life once registered.
struct CmapTable {
  CmapTable* next;
  char* name;
  uint8_t import_table[256];
  uint8_t export_table[256];
  void* entries[7];  // the registered entry table: class, two pairs, end
};

// A loaded map (task heap); free with CmapFree.
struct Charmap {
  Driver* driver;
  const uint8_t* import_table;  // null when the driver converts by function
  const uint8_t* export_table;
  void* import_fn;  // "Import": (handle, out, text, size) -> bytes needed
  void* export_fn;
};

// Makes the task's state (heap "CMap" and the 1024-byte buffer); 0 or -2.
int CmapInit(Gsv* gsv);
// Frees the task's state and the definition tables it keeps.
void CmapDone(Gsv* gsv);

// Attaches the "CMap" driver of that name. An empty or null name gives no map
// (*out null, 0). 0, or the attach's -2 with *out null.
int CmapLoad(Gsv* gsv, const char* name, Charmap** out);
void CmapFree(Gsv* gsv, Charmap* map);
// The import (direction 0) or export (1) table of the named map; 0 or -2.
// The table belongs to the registered definition and lives with the task.
int CmapTableGet(Gsv* gsv, const char* name, int direction, const uint8_t** out);
// The import or export table of the named map, or null after -31738 (name).
const uint8_t* LngTableGet(Gsv* gsv, const char* name);
const uint8_t* LngTableGetExport(Gsv* gsv, const char* name);

// A converted copy of the text in `heap` with `colour` (the "CMap" heap with
// colour 0x3E when heap is null or colour negative), or null: for a null
// text, a failed conversion, or memory (after -31732 / -31731 with the text).
// Copies are cut to kCmapBufferMax bytes.
char* CmapImportDup(Gsv* gsv, struct Heap* heap, int colour, Charmap* map, const char* text);
char* CmapExportDup(Gsv* gsv, struct Heap* heap, int colour, Charmap* map, const char* text);
// A copy in the "CMap" heap (a null text copies as ""); null for memory.
char* CmapStrDup(Gsv* gsv, const char* text);
void CmapStrFree(Gsv* gsv, char* text);

// Converts into `out` (size bytes, terminator included): the bytes written.
// An empty text writes "" and gives 1; without a map the text is copied.
int CmapExportBuf(Gsv* gsv, Charmap* map, char* out, const char* text, uint16_t size);
int CmapImportBuf(Gsv* gsv, Charmap* map, char* out, const char* text, uint16_t size);
// The same, also giving the source bytes consumed (terminator counted).
int CmapExportN(Gsv* gsv, Charmap* map, char* out, const char* text, int size, int* consumed);
int CmapImportN(Gsv* gsv, Charmap* map, char* out, const char* text, int size, int* consumed);

// Converts a counted run of n bytes (NULs included) in the import (direction
// 0) or export direction into `out` (size bytes, no terminator): the bytes the
// whole conversion needs, which may exceed the size (then the output is cut),
// or -1 when the map cannot convert.
long CmapConvertBytes(Gsv* gsv, Charmap* map, int direction, char* out, const char* bytes, size_t n,
                      size_t size);

// Converts an array of strings (import for direction 0, export for 1) into a
// new heap "CMapArr0" that the caller destroys: *out is a pointer array of
// `count` entries, null where the source is null. 0 or -2 (nothing kept).
int CmapArrayNew(Gsv* gsv, Charmap* map, int direction, const char* const* strings, int count, char*** out,
                 struct Heap** heap);
// The same into a given heap; on failure the copies made are freed. 0 or -2.
int CmapArrayFill(Gsv* gsv, Charmap* map, int direction, const char* const* strings, int count, char*** out,
                  struct Heap* heap);

// The release chain of interface objects: every object begins with its link.
struct ApiReleaseLink {
  ApiReleaseLink* next;
};
// Puts `second` at the head of `first`'s release chain.
void ApiCtxSwap(ApiReleaseLink* first, ApiReleaseLink* second);

// Reads a charmap definition file and registers each table as a "CMap"
// driver. 0 with *out the list (kept by the task), or -2 with *out null and
// nothing registered or kept.
int CmapDefLoad(Gsv* gsv, const char* path, CmapTable** out);

// Copies the `key` entries (offset, counted text) of a table node into a
// 256-byte buffer, each at its offset or, with offset 0, after the one before.
// The number of bytes placed, or -1 (nothing posted) when an entry would pass
// the buffer's end; entries before it are already copied.
int CmapFillText(Gsv* gsv, CdbNode* table, int32_t key, uint8_t* buffer);

#endif  // FULLTEXT_QUERY_CHARMAP_H_
