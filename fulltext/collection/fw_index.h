// Word index tables: the occurrence lists of a partition's words and zones,
// the method table `FwFormat` through which every reader and writer reaches
// a list, cursors over lists, and the generic operations over a table.
//
// Two list formats exist. The flat one (field "FWCOUNT") stores positions as
// word numbers, every number in 1 to 4 bytes (FwNumPut); the paragraph one
// (field "FWDATA") stores packed paragraph, sentence and word numbers. Zone
// lists ("FWZONEDATA") always use the flat one. Every decoder checks each
// number against the bytes left; a damaged list gives a message and -2.
//
// Functions return 0 or a negative message number after posting it unless
// they say otherwise.
#ifndef FULLTEXT_COLLECTION_FW_INDEX_H_
#define FULLTEXT_COLLECTION_FW_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

// Messages of the word index.
inline constexpr int kMsgFwWarnFeature = -28200;  // (operator name)
inline constexpr int kMsgFwTooManyRows = -28201;  // (word, count, operator name)
inline constexpr int kMsgFwSortedMany = -28202;   // (pattern, count, root name)
inline constexpr int kMsgFwSortedRange = -28203;  // (pattern, size, root name)
inline constexpr int kMsgFwSortedMatch = -28204;  // (pattern)
inline constexpr int kMsgFwSortedHigh = -28205;   // (pattern)
inline constexpr int kMsgFwSortedLow = -28206;    // (pattern)
inline constexpr int kMsgFwLookup = -28207;       // (word)
inline constexpr int kMsgFwLookupMemory = -28208;
inline constexpr int kMsgFwConcatEmpty = -28209;  // (word, 0)
inline constexpr int kMsgFwRows = -28210;
inline constexpr int kMsgFwUnionSize = -28211;
inline constexpr int kMsgFwConcatSize = -28213;  // (word, size)
inline constexpr int kMsgFwWordSize = -28214;    // (word, occurrences, documents)
inline constexpr int kMsgFwUnion = -28215;       // (table path, first row)
inline constexpr int kMsgFwRead = -28216;        // (table path, first row)
inline constexpr int kMsgFwMark = -28217;        // (table path, first row)
inline constexpr int kMsgFwRowCount = -28218;    // (count)
inline constexpr int kMsgFwNoRows = -28219;
inline constexpr int kMsgFwNoList = -28220;      // (table path)
inline constexpr int kMsgFwTreeKind = -28221;    // (kind)
inline constexpr int kMsgFwTreeExists = -28222;  // (kind)
inline constexpr int kMsgFwAuxWidth = -28223;    // (width field name)
inline constexpr int kMsgFwMemory = -28224;

inline constexpr uint16_t kFwEndDoc = 0xFFFF;         // current document at the end of a list
inline constexpr int32_t kFwMaxPosition = 536870911;  // largest number a list can hold
inline constexpr int32_t kFwMaxDoc = 65520;           // largest document number of a partition
inline constexpr int kFwMaxRows = 10000;              // words of one cursor chain
inline constexpr uint32_t kFwUnionMax = 0x400000;     // bytes of a union's sources
inline constexpr int kFwColourList = 52;

// ---------------------------------------------------------------------------
// The number encoding: 1 to 4 bytes, lowest 7-bit group first.

// Bytes FwNumPut writes for a value.
inline int FwNumSize(uint32_t value) { return value < 128 ? 1 : value < 16384 ? 2 : value < 2097152 ? 3 : 4; }
// Writes a value of at most kFwMaxPosition and returns the bytes written.
int FwNumPut(uint8_t* out, uint32_t value);
// Reads one number at *p, never past `end`: 0 and the pointer moved on, or
// -1 when the number runs past the end.
inline int FwNumGet(const uint8_t** p, const uint8_t* end, uint32_t* out) {
  const uint8_t* s = *p;
  if (s >= end) return -1;
  uint32_t b0 = s[0];
  if (!(b0 & 0x80)) {
    *out = b0;
    *p = s + 1;
    return 0;
  }
  if (end - s < 2) return -1;
  uint32_t b1 = s[1];
  if (!(b1 & 0x80)) {
    *out = (b0 & 0x7F) | (b1 << 7);
    *p = s + 2;
    return 0;
  }
  if (end - s < 3) return -1;
  uint32_t b2 = s[2];
  if (!(b2 & 0x80)) {
    *out = (b0 & 0x7F) | ((b1 & 0x7F) << 7) | (b2 << 14);
    *p = s + 3;
    return 0;
  }
  if (end - s < 4) return -1;
  *out = (b0 & 0x7F) | ((b1 & 0x7F) << 7) | ((b2 & 0x7F) << 14) | (static_cast<uint32_t>(s[3]) << 21);
  *p = s + 4;
  return 0;
}

// ---------------------------------------------------------------------------
// Records.

struct FwIndex;
struct FwCursor;

// Index build's occurrence record. A zone instance takes two: the first with
// the document and the start position, the second with the start token's
// flags in `doc` and the end position. Index 0 ends every chain.
struct FwOccRecord {
  int32_t next;
  int32_t position;
  uint16_t doc;
  uint16_t flags;
};

// The block handed to an occurrence filter for every occurrence.
struct FwFilterBlock {
  uint16_t size;     // 36
  uint16_t version;  // 0x0120
  void* part_owner;
  void* filter_owner;
  int32_t filter_value;
  int32_t aux;       // the occurrence's auxiliary value 1
  int32_t doc_id;    // the partition's first document number + document
  int32_t position;  // flat position, or packed paragraph, sentence and word
  uint16_t zero;
  // Paragraph format: the unpacked position.
  int32_t paragraph;
  int32_t sentence;
  int32_t word;
};
// An occurrence filter; the occurrence is kept when the low 16 bits of the
// answer are non-zero.
using FwFilterFn = int (*)(void* owner, FwFilterBlock* block);
inline constexpr intptr_t kFwFilterEqual = -1;      // aux value = filter value
inline constexpr intptr_t kFwFilterAnd = -2;        // aux value AND filter value
inline constexpr intptr_t kFwFilterFieldPara = -3;  // the field-paragraph filter

// Result of `Window`.
struct FwWindowHit {
  int32_t first;
  int32_t last;
  uint16_t doc;  // the cursor's document afterwards
};

// Result of `Count`: flat lists fill docs and words (occurrences).
struct FwCounts {
  int32_t docs;
  int32_t paragraphs;
  int32_t sentences;
  int32_t words;
};

// The method table of an occurrence format.
struct FwFormat {
  int32_t kind;    // 1 flat, 0 paragraph
  uint32_t flags;  // byte 0: 1 for flat positions; byte 1: the largest empty stored size
  // 0: reads the cursor's row (and, when `aux`, its auxiliary values) and rewinds.
  int (*load)(Gsv*, FwIndex*, FwCursor*, int aux);
  // 1: 0 on the document, -2 past it or at the end.
  int (*seek_doc)(Gsv*, FwIndex*, FwCursor*, uint16_t doc);
  // 2: 0 on the next occurrence, 1 at the end, -2 for a damaged list.
  int (*next)(Gsv*, FwIndex*, FwCursor*);
  // 3: marks documents in `marks` (bits, or score bytes with `weights`).
  int (*mark_docs)(Gsv*, FwIndex*, FwCursor*, uint8_t* marks, const uint16_t* weights, uint16_t* count);
  // 4: the chain merged into the first cursor's list.
  int (*unite)(Gsv*, FwIndex*, FwCursor*);
  void* reserved;
  // 6: occurrences of `doc` in [from, to]: the count, or -2.
  int (*window)(Gsv*, FwIndex*, FwCursor*, uint16_t doc, int32_t from, int32_t to, int first_only,
                FwWindowHit* hit);
  // 7: 0, 1 without records, 2 when the list reaches `limit`, negative.
  int (*encode)(Gsv*, FwIndex*, FwCursor*, const FwOccRecord* records, int32_t first, int32_t docs,
                int32_t count, uint32_t limit);
  // 8: 0, or the total size (positive) when it exceeds `limit`.
  int (*concat)(Gsv*, FwIndex*, FwCursor* target, FwCursor* const* sources, const uint16_t* offsets, int n,
                uint32_t limit, const uint8_t* deleted);
  // 9: counts from the cursor's document (doc < 0) or of one document.
  int (*count)(Gsv*, FwIndex*, FwCursor*, int32_t doc, FwCounts* out);
  // 10: appends the list's line to `line` and writes it.
  int (*dump)(Gsv*, FwIndex*, FwCursor*, char* line, size_t size, int detail);
  // 11: the three sizes 0 (paragraph: the empty list).
  int (*clear_sizes)(Gsv*, FwIndex*, FwCursor*);
  // 12, 13: the number of documents kept.
  int (*renumber_aux)(Gsv*, FwIndex*, FwCursor*, const uint16_t* map, const uint8_t* deleted);
  int (*renumber)(Gsv*, FwIndex*, FwCursor*, const uint16_t* map);
};

extern const FwFormat kFwFlat;
extern const FwFormat kFwPara;

struct Part;

struct FwIndex {
  const FwFormat* format;
  SdbTable* table;
  int list_field;  // "FWCOUNT" or "FWDATA"
  int aux1_field;  // "Qualify", -1 when absent
  int aux0_field;  // "Location", -1 when absent
  int zone_field;  // "FWZONEDATA", -1 when absent
  int aux1_width;  // 0 to 4
  int aux0_width;
  intptr_t filter;  // FwFilterFn, kFwFilter... or 0
  void* filter_owner;
  uint16_t part_handle;  // 0xFFFF without a partition
  void* part_owner;
  int32_t first_doc;
  int32_t row;       // the current word row, for FwWordRenumber
  bool aux0_looked;  // auxiliary value 0 has been looked up
};

struct FwCursor {
  const uint8_t* ptr;  // read pointer
  int32_t ordinal;     // occurrences passed
  int32_t position;    // zone lists: start of the current instance
  int32_t last;        // zone lists: last position of the current instance
  uint16_t doc;
  FwCursor* next;
  int32_t row;
  int32_t filter_value;
  uint8_t* list;
  uint32_t list_size;  // bytes held (stored size plus the end mark)
  uint8_t* aux1;
  uint32_t aux1_size;
  uint8_t* aux0;
  uint32_t aux0_size;
  uint8_t zone;
  // Decoder state.
  uint32_t stored;       // bytes of the stored list
  int32_t para_base;     // paragraph format: the escapes of the document so far
  int32_t first_of_doc;  // ordinal of the document's first occurrence
  uint8_t damaged;       // a decoder found the list damaged
};

// The format of a cursor: the flat one for zone cursors.
inline const FwFormat* FwCursorFormat(const FwIndex* idx, const FwCursor* cur) {
  return cur->zone ? &kFwFlat : idx->format;
}

// Score hooks for `MarkDocs` with weights, installed by the query layer;
// without them a counted document scores 100.
struct FwScoreHooks {
  uint8_t (*scale)(uint16_t count, uint16_t weight);
  uint8_t (*combine)(int a, int b);
};
void FwScoreInstall(const FwScoreHooks* hooks);
uint8_t FwScoreScale(uint16_t count, uint16_t weight);
uint8_t FwScoreCombine(int a, int b);

// ---------------------------------------------------------------------------
// Generic operations.

// Auxiliary values are found with FwAuxFields (fulltext/storage/fw_idx.h).
int FwIndexOpen(Gsv* gsv, FwIndex* idx, SdbTable* table, Part* part, int aux);
// Rows of one request: {count, rows ...}.
struct FwRowList {
  int32_t count;
  const int32_t* rows;
};
int FwCursorsForRows(Gsv* gsv, FwIndex* idx, FwCursor* first, const FwRowList* rows, int32_t filter_value,
                     int report);
int FwRowsUnion(Gsv* gsv, FwIndex* idx, FwCursor* cur, const FwRowList* rows, int32_t filter_value,
                int report);
int FwRowsMark(Gsv* gsv, FwIndex* idx, int zone, const FwRowList* rows, int32_t filter_value, uint8_t* marks,
               const uint16_t* weights, uint16_t* count, int report);

// One occurrence of FwOccurrencesRead.
struct FwOccNode {
  FwOccNode* next;
  int32_t position;
  uint16_t word;  // the length of the word's (zone's) text
  int32_t value;  // auxiliary value 0, the row, or a zone's last position
};
// Reads the occurrences of the rows (zone rows when rows->count < 0) inside
// one document into a list ordered by position; freed with FwOccurrencesFree.
int FwOccurrencesRead(Gsv* gsv, FwIndex* idx, const FwRowList* rows, int32_t filter_value, uint16_t doc,
                      Heap* heap, FwOccNode** out, int want_rows, int report);
void FwOccurrencesFree(Gsv* gsv, Heap* heap, FwOccNode* list);

// Encodes a word's record chain (newest first, as index build keeps it; it is
// reversed in place) with the build's auxiliary arrays (one value of the
// field's width per record). `limit` 0 takes what the list field can hold.
// 1 for a chain without records unless `keep_stop`, 0 when encoded, -2 when
// the list does not fit (-28214) or on failure.
int FwWordEncode(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwOccRecord* records, const char* word, int32_t first,
                 const uint8_t* aux1_values, const uint8_t* aux0_values, uint32_t limit, int keep_stop);
// The same for a run already in document and position order: `count`
// records linked from `head` on that lie at head .. head + count - 1, with
// auxiliary values at the same indexes.
int FwWordEncodeRun(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwOccRecord* records, const char* word,
                    int32_t head, int32_t count, const uint8_t* aux1_values, const uint8_t* aux0_values,
                    uint32_t limit, int keep_stop);
int FwWordWrite(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t row, int text_field, const char* text);
// Joins one word's lists from `n` sources into `target`: the empty sources
// are left out, and only a word empty in every source gets the empty list
// (-28209 at level 3). A joined list larger than `limit` (0: what the list
// field holds) fails with -28213 and -2.
int FwWordConcat(Gsv* gsv, FwIndex* idx, FwCursor* target, FwIndex* const* source_idx,
                 FwCursor* const* sources, const uint16_t* offsets, int n, uint32_t limit, const char* word,
                 const uint8_t* deleted);
int FwWordRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map, const uint8_t* deleted);
int FwZoneRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map);
int FwAuxText(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t ordinal, char* text, size_t size);
int FwFilterCall(Gsv* gsv, FwIndex* idx, FwFilterBlock* block);
int FwBufAlloc(Gsv* gsv, FwCursor* cur);
void FwBufFree(Gsv* gsv, FwCursor* cur);
void FwCursorReset(Gsv* gsv, FwCursor* cur);
// Reads the cursor's row into a buffer of stored size + `reserve`.
int FwListLoad(Gsv* gsv, FwIndex* idx, FwCursor* cur, int aux1, int aux0, uint32_t reserve);
// The largest list the index's list field (zone lists: "FWZONEDATA") holds.
uint32_t FwListLimit(Gsv* gsv, FwIndex* idx, int zone);
// Posts `number` with the table path and the cursor's row and returns -2.
int FwListDamaged(Gsv* gsv, FwIndex* idx, FwCursor* cur, int number);

// Helpers shared by the two formats: `Renumber` (slot 13 of both), marking
// a chain through `load` and `next`, freeing a chain's buffers.
int FwRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map);
int FwMarkChain(Gsv* gsv, FwIndex* idx, FwCursor* chain, uint8_t* marks, const uint16_t* weights,
                uint16_t* count);
void FwFreeChainBuffers(Gsv* gsv, FwCursor* chain);
// Counts the occurrences of every document from the cursor to the end of its
// list without keeping positions: `counts[doc]` (when given) rises by each,
// up to 0xFFFF, and the document's bit of `bits` (when given) is set. An
// occurrence in a document at or past `docs` makes the list damaged. 0, or
// -2 for a damaged list.
int FwDocCounts(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint32_t docs, uint16_t* counts, uint8_t* bits);
// An allocator that leaves the elements a vector grows by unset, for
// buffers that are written before they are read.
template <class T>
struct FwUnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = FwUnsetAllocator<U>;
  };
  FwUnsetAllocator() = default;
  template <class U>
  FwUnsetAllocator(const FwUnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// The positions of a document.
using FwPositions = std::vector<uint32_t, FwUnsetAllocator<uint32_t>>;
// Reads the occurrences of the cursor's document as calls of `next` would,
// appending their positions to `out`, and stops on the first occurrence of a
// later document: 0 there, 1 at the end of the list, -2 for a damaged list.
int FwDocPositions(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwPositions* out);

// ---------------------------------------------------------------------------
// Field-paragraph maps ("_cairn_fieldpara").

// Finds the entry holding `coordinate`: its field, the coordinate less the
// entry's shifted start, and the run of entries with that field ending there.
int FieldParaLookup(Gsv* gsv, const uint8_t* map, size_t size, uint32_t coordinate, int* field,
                    uint32_t* offset, int* run);
// Fetches a document's "_cairn_fieldpara" item for the field-paragraph filter
// (the provider installs it): 0 with a heap block the caller frees, 1 when the
// document has none, -2.
using FieldParaFetch = int (*)(Gsv* gsv, void* owner, int32_t doc_id, uint8_t** map, size_t* size);
void FieldParaInstall(FieldParaFetch fetch);
int FieldParaFilter(Gsv* gsv, FwCursor* cur, FwFilterBlock* block);

#endif  // FULLTEXT_COLLECTION_FW_INDEX_H_
