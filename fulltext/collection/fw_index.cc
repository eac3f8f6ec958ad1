// Word index tables: the generic operations over every list format.
#include "fulltext/collection/fw_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Null until FwScoreInstall runs. FwScoreScale and FwScoreCombine test the table and the hook
// itself on each call, so a table with only one hook set works too.
const FwScoreHooks* g_score = nullptr;

// Auxiliary value `ordinal` (little-endian, `width` bytes) of a buffer, 0
// when it lies outside.
int32_t AuxAt(const uint8_t* buffer, uint32_t size, int width, int32_t ordinal) {
  if (buffer == nullptr || width <= 0 || ordinal < 0) return 0;
  // The product is taken in 64 bits so a large ordinal cannot wrap round and pass the size test.
  // With width 2, ordinal 3 reads bytes 6 and 7, and a buffer of 7 bytes yields 0.
  const uint64_t at = static_cast<uint64_t>(ordinal) * static_cast<uint32_t>(width);
  if (at + static_cast<uint32_t>(width) > size) return 0;
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v |= static_cast<uint32_t>(buffer[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Pushes the message, then yields -2 through the comma. Callers with another error code write
// "NoMemory(gsv), code" and drop the -2.
int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgFwMemory), -2; }

}  // namespace

// Frees only the list and auxiliary buffers. The cursors themselves stay allocated, and
// FwCursorReset gives back the block that holds them.
void FwFreeChainBuffers(Gsv* gsv, FwCursor* chain) {
  for (FwCursor* c = chain; c != nullptr; c = c->next) FwBufFree(gsv, c);
}

// Marks the documents of a chain through each cursor's format.
int FwMarkChain(Gsv* gsv, FwIndex* idx, FwCursor* chain, uint8_t* marks, const uint16_t* weights,
                uint16_t* count) {
  int marked = 0;
  for (FwCursor* c = chain; c != nullptr; c = c->next) {
    const FwFormat* f = FwCursorFormat(idx, c);
    if (f->load(gsv, idx, c, 0) != 0) {
      FwFreeChainBuffers(gsv, chain);
      return -2;
    }
    // kFwEndDoc stands for "no document yet", so the first occurrence starts a document without
    // finish() recording one before it.
    uint16_t doc = kFwEndDoc;
    uint32_t n = 0;
    // Closes the document whose occurrences were just counted. Without weights, marks is a bitmap
    // with one bit per document; with weights it holds one score byte per document, so the caller
    // must size it to match.
    auto finish = [&] {
      if (doc == kFwEndDoc || n == 0) return;
      if (weights == nullptr) {
        // Document 10 lands in byte 1 as bit 2, the value 4.
        const uint8_t bit = static_cast<uint8_t>(1 << (doc & 7));
        if (!(marks[doc >> 3] & bit)) marked++;
        marks[doc >> 3] |= bit;
      } else {
        uint8_t s = FwScoreScale(static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFF)), weights[doc]);
        // The count is raised before the mark is written, and only for an unmarked document, so
        // one found by several cursors counts once. Later finds merge their score into the earlier
        // one.
        if (marks[doc] == 0) marked++;
        marks[doc] = marks[doc] != 0 ? FwScoreCombine(marks[doc], s) : s;
      }
    };
    for (;;) {
      int r = f->next(gsv, idx, c);
      if (r < 0) {
        FwFreeChainBuffers(gsv, chain);
        return -2;
      }
      // The end of the list also closes a document. Without finish() on this path the last
      // document of each list would be lost.
      if (r == 1 || c->doc != doc) {
        finish();
        if (r == 1) break;
        doc = c->doc;
        n = 0;
      }
      n++;
    }
    FwBufFree(gsv, c);
  }
  if (count != nullptr) *count = static_cast<uint16_t>(std::min(marked, 0xFFFF));
  return 0;
}

// ---------------------------------------------------------------------------

int FwNumPut(uint8_t* out, uint32_t value) {
  // Seven bits per byte, lowest first, with the top bit set when another byte follows. 300 becomes
  // 0xAC 0x02: 44 with the flag, then 2 times 128. The buffer needs room for four bytes.
  if (value < 128) {
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  out[0] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  if (value < 16384) {
    out[1] = static_cast<uint8_t>(value >> 7);
    return 2;
  }
  out[1] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
  if (value < 2097152) {
    out[2] = static_cast<uint8_t>(value >> 14);
    return 3;
  }
  out[2] = static_cast<uint8_t>(0x80 | ((value >> 14) & 0x7F));
  // The fourth byte has no follow flag and carries eight bits, so the largest number that fits is
  // 2^29 - 1. Higher bits are dropped.
  out[3] = static_cast<uint8_t>((value >> 21) & 0xFF);
  return 4;
}

// Keeps the pointer and not a copy, so the table must live as long as scoring can run. Null
// returns to the built-in rules.
void FwScoreInstall(const FwScoreHooks* hooks) { g_score = hooks; }

// Without a hook, a document with at least one occurrence scores 100 whatever its weight.
uint8_t FwScoreScale(uint16_t count, uint16_t weight) {
  if (g_score != nullptr && g_score->scale != nullptr) return g_score->scale(count, weight);
  return count == 0 ? 0 : 100;
}

uint8_t FwScoreCombine(int a, int b) {
  if (g_score != nullptr && g_score->combine != nullptr) return g_score->combine(a, b);
  return static_cast<uint8_t>(std::max(a, b));
}

// Always returns -2, so a caller can report and leave in one statement. Both idx and cur may be
// null; a given cursor is parked at the end and flagged damaged.
int FwListDamaged(Gsv* gsv, FwIndex* idx, FwCursor* cur, int number) {
  MSG_push(gsv, kMsgError, number, idx != nullptr && idx->table != nullptr ? SdbGetPath(gsv, idx->table) : "",
           cur != nullptr ? cur->row : -1);
  if (cur != nullptr) {
    cur->doc = kFwEndDoc;
    cur->damaged = 1;
  }
  return -2;
}

// Clears the whole index first, so settings made before the call are lost. The list column decides
// the format: FWCOUNT is looked for first, and FWDATA only when it is absent. A table with neither
// gives the positive kMsgFwNoList, while a failed auxiliary lookup gives -2.
int FwIndexOpen(Gsv* gsv, FwIndex* idx, SdbTable* table, Part* part, int aux) {
  *idx = FwIndex{};
  idx->table = table;
  idx->aux1_field = idx->aux0_field = idx->zone_field = -1;
  idx->part_handle = 0xFFFF;
  idx->row = -1;
  int f = SdbFieldFind(gsv, table, "FWCOUNT");
  if (f >= 0) {
    idx->format = &kFwFlat;
  } else {
    f = SdbFieldFind(gsv, table, "FWDATA");
    if (f < 0) return MSG_push(gsv, kMsgError, kMsgFwNoList, SdbGetPath(gsv, table)), kMsgFwNoList;
    idx->format = &kFwPara;
  }
  idx->list_field = f;
  // A missing zone column does not fail the open. It shows up later, when FwListLoad returns -2
  // for a zone cursor.
  const int z = SdbFieldFind(gsv, table, "FWZONEDATA");
  idx->zone_field = z >= 0 ? z : -1;
  if (part != nullptr) {
    idx->part_handle = part->handle;
    idx->part_owner = part->owner;
    idx->first_doc = static_cast<int32_t>(part->base);
    // The occurrence filter the application gave when it opened the
    // partition's collection.
    if (const auto* coll = static_cast<const Coll*>(part->owner)) {
      // Held as an integer because the field carries either one of the small built-in codes or a
      // function address. FwFilterCall tells them apart.
      idx->filter = reinterpret_cast<intptr_t>(coll->occurrence_filter);
      idx->filter_owner = coll->occurrence_context;
    }
  }
  // A filter brings in the aux1 column even when the caller asked for no auxiliary values.
  if (aux || idx->filter != 0) {
    if (FwAuxFields(gsv, table, 1, &idx->aux1_field, &idx->aux1_width) != 0) return -2;
  }
  if (aux) {
    if (FwAuxFields(gsv, table, 0, &idx->aux0_field, &idx->aux0_width) != 0) return -2;
    // Tells FwOccurrencesRead that the aux0 column has been looked up. When aux is 0 the flag
    // stays clear and that lookup happens on the first read.
    idx->aux0_looked = true;
  }
  return 0;
}

// The largest value the column can take, in bytes. It is the smaller of the field's own maximum
// and what its size column can express, or 0x7FFFFFFF when neither sets a bound.
uint32_t FwListLimit(Gsv* gsv, FwIndex* idx, int zone) {
  const int field = zone ? idx->zone_field : idx->list_field;
  const SdbFieldSlot* slot = field >= 0 ? SdbFieldDesc(gsv, idx->table, field) : nullptr;
  if (slot == nullptr) return 0x7FFFFFFF;
  uint32_t limit = slot->field->max_file_size != 0 ? slot->field->max_file_size : 0x7FFFFFFF;
  // The size column bounds a value too.
  const int sz = slot->field->sz;
  const int width = sz >= 0 ? SdbFieldWidth(gsv, idx->table, sz) : 4;
  // A two-byte size column caps the value at 65535. Width 4 is left out because shifting a 32-bit
  // one by 32 is undefined.
  if (width > 0 && width < 4) limit = std::min<uint32_t>(limit, (1u << (8 * width)) - 1);
  return limit;
}

// Fills in only the buffers that are null and have a size, so a list already in the cursor is
// kept. On failure all three are freed, those held before the call included.
int FwBufAlloc(Gsv* gsv, FwCursor* cur) {
  struct Want {
    uint8_t** p;
    uint32_t size;
  } wants[3] = {{&cur->list, cur->list_size}, {&cur->aux1, cur->aux1_size}, {&cur->aux0, cur->aux0_size}};
  for (Want& w : wants) {
    if (*w.p == nullptr && w.size > 0) {
      *w.p = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, w.size, kFwColourList));
      if (*w.p == nullptr) {
        FwBufFree(gsv, cur);
        return NoMemory(gsv), kMsgFwMemory;
      }
    }
  }
  return 0;
}

// Nulls each pointer, so a second call does nothing more. The size fields and stored keep their
// old values; FwListLoad resets them itself.
void FwBufFree(Gsv* gsv, FwCursor* cur) {
  for (uint8_t** p : {&cur->list, &cur->aux1, &cur->aux0}) {
    if (*p != nullptr) HEAP_free_huge(gsv, gsv->heap, *p);
    *p = nullptr;
  }
  cur->ptr = nullptr;
  cur->doc = kFwEndDoc;
}

void FwCursorReset(Gsv* gsv, FwCursor* cur) {
  FwCursor* chain = cur->next;
  FwCursor* block = chain;
  // The buffers go before the block, since the pointers to them lie in the block's cursors.
  // FwCursorsForRows puts every cursor after the first in one allocation, so cur->next is its
  // address and one free releases them all.
  for (FwCursor* c = chain; c != nullptr; c = c->next) FwBufFree(gsv, c);
  if (block != nullptr) HEAP_free_huge(gsv, gsv->heap, block);
  FwBufFree(gsv, cur);
  // The filter value and zone flag outlive the reset, so the cursor can be used again for the same
  // kind of list.
  const int32_t value = cur->filter_value;
  const uint8_t zone = cur->zone;
  *cur = FwCursor{};
  cur->filter_value = value;
  cur->zone = zone;
  cur->doc = kFwEndDoc;
}

namespace {

// On success the caller owns the buffer, which has reserve + 1 spare bytes behind the value; *size
// counts only the value. The extra byte keeps the request above zero for an empty value. On
// failure *out stays null.
int ReadValue(Gsv* gsv, SdbTable* table, int field, int32_t row, uint8_t** out, uint32_t* size,
              uint32_t reserve) {
  *out = nullptr;
  *size = 0;
  const int32_t n = SdbFieldSize(gsv, table, field, row);
  if (n < 0) return -2;
  auto* buffer = static_cast<uint8_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(n) + reserve + 1, kFwColourList));
  if (buffer == nullptr) return NoMemory(gsv);
  if (n > 0) {
    const int r = n >= 0x8000 ? SdbFieldReadLarge(gsv, table, field, row, buffer, n)
                              : SdbFieldRead(gsv, table, field, row, buffer, n);
    if (r != 0) {
      HEAP_free_huge(gsv, gsv->heap, buffer);
      return -2;
    }
  }
  *out = buffer;
  *size = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

// Loads the row in cur->row and drops whatever the cursor held. stored is the length in the table
// and list_size adds the reserve: 100 bytes with a reserve of 4 give 100 and 104. A missing
// auxiliary column is no error and leaves its size at 0.
int FwListLoad(Gsv* gsv, FwIndex* idx, FwCursor* cur, int aux1, int aux0, uint32_t reserve) {
  FwBufFree(gsv, cur);
  cur->list_size = cur->aux1_size = cur->aux0_size = cur->stored = 0;
  const int field = cur->zone ? idx->zone_field : idx->list_field;
  if (field < 0) return -2;
  if (ReadValue(gsv, idx->table, field, cur->row, &cur->list, &cur->stored, reserve) != 0) return -2;
  cur->list_size = cur->stored + reserve;
  if (aux1 && idx->aux1_field >= 0 && idx->aux1_width > 0 &&
      ReadValue(gsv, idx->table, idx->aux1_field, cur->row, &cur->aux1, &cur->aux1_size, 0) != 0) {
    FwBufFree(gsv, cur);
    return -2;
  }
  if (aux0 && idx->aux0_field >= 0 && idx->aux0_width > 0 &&
      ReadValue(gsv, idx->table, idx->aux0_field, cur->row, &cur->aux0, &cur->aux0_size, 0) != 0) {
    FwBufFree(gsv, cur);
    return -2;
  }
  return 0;
}

int FwCursorsForRows(Gsv* gsv, FwIndex*, FwCursor* first, const FwRowList* rows, int32_t filter_value,
                     int report) {
  if (rows == nullptr || rows->count == 0) return MSG_push(gsv, kMsgError, kMsgFwNoRows), kMsgFwNoRows;
  // The sign of count is only a marker here, and FwOccurrencesRead takes a negative one to mean
  // zone rows. Its magnitude is the number of rows.
  const int32_t n = rows->count < 0 ? -rows->count : rows->count;
  if (n > kFwMaxRows) {
    // report governs only the message; kMsgFwRows comes back either way.
    if (report) MSG_push(gsv, kMsgError, kMsgFwRowCount, n);
    return kMsgFwRows;
  }
  first->row = rows->rows[0];
  first->filter_value = filter_value;
  // Any chain already hanging here is dropped without being freed, so the first cursor must come
  // in fresh or reset.
  first->next = nullptr;
  if (n == 1) return 0;
  // The remaining n - 1 cursors share one block with the second row's cursor at its start.
  // FwCursorReset and FwRowsUnion rely on this when they free first->next.
  auto* block = static_cast<FwCursor*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(FwCursor) * static_cast<size_t>(n - 1), kFwColourList));
  if (block == nullptr) return NoMemory(gsv), kMsgFwMemory;
  FwCursor* prev = first;
  for (int32_t i = 1; i < n; i++) {
    FwCursor* c = &block[i - 1];
    *c = FwCursor{};
    c->row = rows->rows[i];
    c->filter_value = filter_value;
    c->zone = first->zone;
    c->doc = kFwEndDoc;
    prev->next = c;
    prev = c;
  }
  return 0;
}

int FwRowsUnion(Gsv* gsv, FwIndex* idx, FwCursor* cur, const FwRowList* rows, int32_t filter_value,
                int report) {
  int r = FwCursorsForRows(gsv, idx, cur, rows, filter_value, report);
  if (r == 0) r = FwCursorFormat(idx, cur)->unite(gsv, idx, cur);
  // The chain goes; the first cursor keeps the union.
  FwCursor* chain = cur->next;
  if (chain != nullptr) {
    for (FwCursor* c = chain; c != nullptr; c = c->next) FwBufFree(gsv, c);
    HEAP_free_huge(gsv, gsv->heap, chain);
    cur->next = nullptr;
  }
  if (r != 0) {
    FwBufFree(gsv, cur);
    // Too many rows and an oversized union are results the caller may want to handle, so they pass
    // through unchanged and stay silent when report is 0. Other failures are always reported and
    // become -2.
    if (report || (r != kMsgFwRows && r != kMsgFwUnionSize)) {
      MSG_push(gsv, kMsgError, kMsgFwUnion, SdbGetPath(gsv, idx->table),
               rows && rows->count ? rows->rows[0] : -1);
    }
    return r == kMsgFwRows || r == kMsgFwUnionSize ? r : -2;
  }
  return 0;
}

int FwRowsMark(Gsv* gsv, FwIndex* idx, int zone, const FwRowList* rows, int32_t filter_value, uint8_t* marks,
               const uint16_t* weights, uint16_t* count, int report) {
  FwCursor cur{};
  cur.zone = static_cast<uint8_t>(zone);
  cur.doc = kFwEndDoc;
  int r = FwCursorsForRows(gsv, idx, &cur, rows, filter_value, report);
  if (r == 0) r = FwCursorFormat(idx, &cur)->mark_docs(gsv, idx, &cur, marks, weights, count);
  // Runs on success and failure alike, because the local cursor owns the block that
  // FwCursorsForRows may have made.
  FwCursorReset(gsv, &cur);
  if (r != 0 && r != kMsgFwRows) {
    MSG_push(gsv, kMsgError, kMsgFwMark, SdbGetPath(gsv, idx->table),
             rows && rows->count ? rows->rows[0] : -1);
    return -2;
  }
  return r;
}

void FwOccurrencesFree(Gsv* gsv, Heap* heap, FwOccNode* list) {
  while (list != nullptr) {
    // The link is read before its node is freed. The heap must be the one given to
    // FwOccurrencesRead, with null meaning gsv->heap in both.
    FwOccNode* next = list->next;
    HEAP_free(gsv, heap != nullptr ? heap : gsv->heap, list);
    list = next;
  }
}

int FwOccurrencesRead(Gsv* gsv, FwIndex* idx, const FwRowList* rows, int32_t filter_value, uint16_t doc,
                      Heap* heap, FwOccNode** out, int want_rows, int report) {
  *out = nullptr;
  if (heap == nullptr) heap = gsv->heap;
  const bool zone = rows != nullptr && rows->count < 0;
  // Zone lists take no value from aux0, so the lookup is skipped for them. Its result is kept in
  // the index for later reads.
  if (!zone && !idx->aux0_looked) {
    if (FwAuxFields(gsv, idx->table, 0, &idx->aux0_field, &idx->aux0_width) != 0) return -2;
    idx->aux0_looked = true;
  }
  FwCursor cur{};
  cur.zone = zone;
  cur.doc = kFwEndDoc;
  // Common exit for errors: it frees the nodes reachable from *out and resets the cursor. The
  // exits inside the loop therefore store head in *out first, or the nodes gathered so far would
  // leak.
  auto fail = [&](int r) {
    FwOccurrencesFree(gsv, heap, *out);
    *out = nullptr;
    FwCursorReset(gsv, &cur);
    if (report || (r != kMsgFwRows && r != kMsgFwUnionSize)) {
      MSG_push(gsv, kMsgError, kMsgFwRead, SdbGetPath(gsv, idx->table),
               rows && rows->count ? rows->rows[0] : -1);
    }
    return r == kMsgFwRows || r == kMsgFwUnionSize ? r : -2;
  };
  int r = FwCursorsForRows(gsv, idx, &cur, rows, filter_value, report);
  if (r != 0) return fail(r);
  const int text_field = SdbFieldFind(gsv, idx->table, zone ? "FWZONE_SZ" : "FWWORD_SZ");
  if (text_field < 0) return fail(-2);
  FwOccNode* head = nullptr;
  FwOccNode** tail = &head;
  int words = 0;
  for (FwCursor* c = &cur; c != nullptr; c = c->next, words++) {
    const FwFormat* f = FwCursorFormat(idx, c);
    if (f->load(gsv, idx, c, 1) != 0) return *out = head, fail(-2);
    int32_t length = 0;
    if (SdbFieldReadInt(gsv, idx->table, text_field, c->row, &length) != 0) return *out = head, fail(-2);
    if (f->seek_doc(gsv, idx, c, doc) == 0 && c->doc == doc) {
      for (;;) {
        int s = f->next(gsv, idx, c);
        if (s < 0) return *out = head, fail(-2);
        if (s == 1 || c->doc != doc) break;
        auto* node = static_cast<FwOccNode*>(HEAP_alloc(gsv, heap, sizeof(FwOccNode), kFwColourList));
        if (node == nullptr) return *out = head, NoMemory(gsv), fail(-2);
        node->position = c->position;
        // The stored size of the text counts its terminator, as FwWordWrite writes it, so "word"
        // is stored as 5 and gives 4.
        node->word = static_cast<uint16_t>(length > 0 ? length - 1 : 0);
        // The meaning of value depends on the call: the cursor's last for zones, the row number
        // when want_rows is set, and otherwise the aux0 entry at the occurrence's ordinal, 0 if
        // there is none.
        node->value = zone        ? c->last
                      : want_rows ? c->row
                                  : AuxAt(c->aux0, c->aux0_size, idx->aux0_width, c->ordinal);
        *tail = node;
        tail = &node->next;
      }
    }
    FwBufFree(gsv, c);
  }
  // Each row was appended as its own stretch, so several rows need merging. Occurrences at the
  // same position keep the order of the rows.
  if (words > 1 && head != nullptr) {
    // A stable merge sort of the list by position.
    std::vector<FwOccNode*> v;
    for (FwOccNode* n = head; n != nullptr; n = n->next) v.push_back(n);
    std::stable_sort(v.begin(), v.end(),
                     [](FwOccNode* a, FwOccNode* b) { return a->position < b->position; });
    for (size_t i = 0; i + 1 < v.size(); i++) v[i]->next = v[i + 1];
    v.back()->next = nullptr;
    head = v.front();
  }
  FwCursorReset(gsv, &cur);
  *out = head;
  return 0;
}

namespace {

// Encodes a chain in document and position order from `head`, then copies
// the auxiliary values of the records the list kept.
int EncodeForward(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwOccRecord* records, int32_t head, int32_t docs,
                  int32_t count, const uint8_t* aux1_values, const uint8_t* aux0_values, uint32_t limit,
                  int keep_stop, const char* word) {
  const bool zone = cur->zone;
  // A limit of 0 asks for the column's own maximum.
  if (limit == 0) limit = FwListLimit(gsv, idx, zone);
  const FwFormat* f = FwCursorFormat(idx, cur);
  const int r = f->encode(gsv, idx, cur, records, head, docs, count, limit);
  // The format's encode answers 1 for a word that is not to be stored, which keep_stop turns into
  // success, and 2 for a list that exceeds the limit.
  if (r == 1) return keep_stop ? 0 : 1;
  if (r == 2) {
    return MSG_push(gsv, kMsgError, kMsgFwWordSize, word != nullptr ? word : "", count, docs), -2;
  }
  if (r != 0) return r;
  if (zone || (cur->aux1_size == 0 && cur->aux0_size == 0)) return 0;
  if (FwBufAlloc(gsv, cur) != 0) return -2;
  // Auxiliary values in list order: the records the list kept.
  const int w1 = idx->aux1_width, w0 = idx->aux0_width;
  uint32_t o1 = 0, o0 = 0;
  int32_t doc = -1, pos = 0;
  // Index 0 ends a chain, so a real record never sits in slot 0.
  for (int32_t k = head; k != 0; k = records[k].next) {
    const FwOccRecord& rec = records[k];
    if (rec.doc != doc) {
      if (doc >= 0 && rec.doc < doc) continue;
      doc = rec.doc;
      pos = 0;
    }
    // These tests must drop exactly the records that encode drops, or the values slide against
    // their occurrences. Kind 1 takes positions that rise strictly from 1: with 3, 3, 5 the second
    // 3 is skipped.
    if (f->kind == 1 && (rec.position <= pos || rec.position > kFwMaxPosition)) continue;
    // For kind 0, pos is the lowest position still allowed, so 0 is valid. With 0, 0, 4 the first
    // 0 moves pos to 1, the second is skipped and 4 is kept.
    if (f->kind == 0 && rec.position < pos) continue;
    pos = f->kind == 1 ? rec.position : rec.position + 1;
    if (w1 > 0 && o1 + w1 <= cur->aux1_size) {
      // Values are looked up by record number k, not by place in the list. With no value array the
      // offset still advances and the buffer is left as allocated.
      if (aux1_values) memcpy(cur->aux1 + o1, aux1_values + static_cast<size_t>(k) * w1, w1);
      o1 += w1;
    }
    if (w0 > 0 && o0 + w0 <= cur->aux0_size) {
      if (aux0_values) memcpy(cur->aux0 + o0, aux0_values + static_cast<size_t>(k) * w0, w0);
      o0 += w0;
    }
  }
  return 0;
}

}  // namespace

int FwWordEncode(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwOccRecord* records, const char* word, int32_t first,
                 const uint8_t* aux1_values, const uint8_t* aux0_values, uint32_t limit, int keep_stop) {
  // An empty chain is treated like a word that is not stored: 1, or 0 with keep_stop.
  if (first <= 0) return keep_stop ? 0 : 1;
  // Reverse the chain into document and position order.
  const bool zone = cur->zone;
  if (zone || (idx->aux1_width == 0 && idx->aux0_width == 0)) {
    // Without auxiliary values the chain is copied out in one walk and
    // encoded from the copy: the records of a word lie scattered over the
    // whole buffer, so one walk over them costs less than two.
    thread_local std::vector<FwOccRecord> forward;
    // Slot 0 is a dummy, since link 0 ends a chain; the copies take slots 1 to count. The caller's
    // records are not changed on this path.
    forward.assign(1, FwOccRecord{});
    int32_t count = 0, docs = 0, last_doc = -1;
    for (int32_t k = first; k != 0; k = records[k].next, count++) {
      // Zone records come in pairs, newest first, so only those at odd counts are compared. In a
      // chain of four these are the second and the fourth.
      if ((!zone || (count & 1)) && records[k].doc != last_doc) docs++, last_doc = records[k].doc;
      forward.push_back(records[k]);
    }
    std::reverse(forward.begin() + 1, forward.end());
    for (int32_t k = 1; k <= count; k++) forward[static_cast<size_t>(k)].next = k < count ? k + 1 : 0;
    if (limit == 0) limit = FwListLimit(gsv, idx, zone);
    const int r = FwCursorFormat(idx, cur)->encode(gsv, idx, cur, forward.data(), 1, docs, count, limit);
    // The vector lives as long as its thread, so its memory is given back once it has grown past
    // 1048576 records.
    if (forward.capacity() > (1u << 20)) std::vector<FwOccRecord>().swap(forward);
    if (r == 1) return keep_stop ? 0 : 1;
    if (r == 2) {
      return MSG_push(gsv, kMsgError, kMsgFwWordSize, word != nullptr ? word : "", count, docs), -2;
    }
    return r;
  }
  // One walk reverses the chain and counts its documents (for zones the
  // first record of each pair, the older one, holds the document).
  int32_t prev = 0;
  int32_t i = first;
  int32_t count = 0, docs = 0;
  int32_t last_doc = -1;
  while (i != 0) {
    const int32_t next = records[i].next;
    if (!zone || (count & 1)) {
      if (records[i].doc != last_doc) docs++, last_doc = records[i].doc;
    }
    // The chain is turned round in place because auxiliary values are found by record number,
    // which a copy would change. Afterwards first is the tail with link 0, so encoding again from
    // first would see a single record.
    records[i].next = prev;
    prev = i;
    i = next;
    count++;
  }
  return EncodeForward(gsv, idx, cur, records, prev, docs, count, aux1_values, aux0_values, limit, keep_stop,
                       word);
}

int FwWordEncodeRun(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwOccRecord* records, const char* word,
                    int32_t head, int32_t count, const uint8_t* aux1_values, const uint8_t* aux0_values,
                    uint32_t limit, int keep_stop) {
  if (count <= 0 || head <= 0) return keep_stop ? 0 : 1;
  // The run lies in order in one stretch: its documents in one sweep.
  int32_t docs = 0, last_doc = -1;
  // The sweep counts documents by array index, while EncodeForward follows the next links. The
  // links must therefore already run through the same records in order and end with 0.
  for (int32_t k = head; k < head + count; k++) {
    if (records[k].doc != last_doc) docs++, last_doc = records[k].doc;
  }
  return EncodeForward(gsv, idx, cur, records, head, docs, count, aux1_values, aux0_values, limit, keep_stop,
                       word);
}

int FwWordWrite(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t row, int text_field, const char* text) {
  const int field = cur->zone ? idx->zone_field : idx->list_field;
  if (field < 0) return -2;
  const uint8_t* bytes = cur->list != nullptr ? cur->list : reinterpret_cast<const uint8_t*>("");
  // Writes stored bytes and not list_size, so the reserve behind the list never reaches the table.
  if (SdbFieldWriteLarge(gsv, idx->table, field, row, bytes, static_cast<int32_t>(cur->stored)) != 0)
    return -2;
  if (!cur->zone) {
    // When the column exists but the cursor has no values, a zero-length value is written, so
    // nothing from an earlier write of the row remains. Zone lists leave both auxiliary columns
    // alone.
    if (idx->aux1_field >= 0 && idx->aux1_width > 0 &&
        SdbFieldWriteLarge(gsv, idx->table, idx->aux1_field, row, cur->aux1 ? cur->aux1 : bytes,
                           cur->aux1 ? static_cast<int32_t>(cur->aux1_size) : 0) != 0) {
      return -2;
    }
    if (idx->aux0_field >= 0 && idx->aux0_width > 0 &&
        SdbFieldWriteLarge(gsv, idx->table, idx->aux0_field, row, cur->aux0 ? cur->aux0 : bytes,
                           cur->aux0 ? static_cast<int32_t>(cur->aux0_size) : 0) != 0) {
      return -2;
    }
  }
  // The text goes last, and a failure at any step leaves the columns written before it as they
  // are.
  if (text_field >= 0 && text != nullptr) {
    if (SdbFieldWrite(gsv, idx->table, text_field, row, text, static_cast<int32_t>(strlen(text) + 1)) != 0) {
      return -2;
    }
  }
  return 0;
}

int FwWordConcat(Gsv* gsv, FwIndex* idx, FwCursor* target, FwIndex* const* source_idx,
                 FwCursor* const* sources, const uint16_t* offsets, int n, uint32_t limit, const char* word,
                 const uint8_t* deleted) {
  const FwFormat* f = FwCursorFormat(idx, target);
  // The second byte of the format's flags is the stored size of a list without entries. If it is
  // 2, sources of 2 bytes or fewer are passed over.
  const uint32_t empty = (f->flags >> 8) & 0xFF;
  std::vector<FwCursor*> kept;
  std::vector<uint16_t> kept_offsets;
  for (int k = 0; k < n; k++) {
    FwCursor* s = sources[k];
    // A source that already has a list is used as it is. Others are loaded here through their own
    // index, or idx if none is given, and keep their buffers after the call for the caller to
    // free.
    if (s->list == nullptr) {
      FwIndex* si = source_idx != nullptr && source_idx[k] != nullptr ? source_idx[k] : idx;
      if (FwListLoad(gsv, si, s, 1, 1, 4) != 0) return -2;
    }
    if (s->stored <= empty) continue;
    kept.push_back(s);
    // Offsets are compacted along with the sources, so entry i of both vectors belongs to the same
    // source after empty ones drop out.
    kept_offsets.push_back(offsets[k]);
  }
  // Nothing left to join is a warning and not an error: the target ends up empty and the call
  // returns 0.
  if (kept.empty()) {
    FwBufFree(gsv, target);
    f->clear_sizes(gsv, idx, target);
    MSG_push(gsv, kMsgWarn, kMsgFwConcatEmpty, word != nullptr ? word : "", 0);
    return 0;
  }
  if (limit == 0) limit = FwListLimit(gsv, idx, target->zone);
  const int r = f->concat(gsv, idx, target, kept.data(), kept_offsets.data(), static_cast<int>(kept.size()),
                          limit, deleted);
  if (r > 0) return MSG_push(gsv, kMsgError, kMsgFwConcatSize, word != nullptr ? word : "", r), -2;
  return r < 0 ? -2 : 0;
}

int FwWordRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map, const uint8_t* deleted) {
  // The row comes from the index and replaces the cursor's own, so idx->row must be set before the
  // call. Positive results of the format pass through; negative ones become -2.
  cur->row = idx->row;
  const int r = FwCursorFormat(idx, cur)->renumber_aux(gsv, idx, cur, map, deleted);
  return r < 0 ? -2 : r;
}

int FwZoneRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map) {
  cur->row = idx->row;
  cur->zone = 1;
  // Zone lists go through the flat format whatever idx->format says. The cursor keeps its zone
  // flag afterwards, even across FwCursorReset.
  const int r = kFwFlat.renumber(gsv, idx, cur, map);
  return r < 0 ? -2 : r;
}

int FwAuxText(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t ordinal, char* text, size_t size) {
  // A value of 0 and one outside the buffer look the same here, and neither is printed. 0x1f in
  // aux1 alone gives "[T:1f]"; with neither value the text is empty and the result is 0.
  const uint32_t v1 = static_cast<uint32_t>(AuxAt(cur->aux1, cur->aux1_size, idx->aux1_width, ordinal));
  const uint32_t v0 = static_cast<uint32_t>(AuxAt(cur->aux0, cur->aux0_size, idx->aux0_width, ordinal));
  text[0] = 0;
  if (v1 != 0 && v0 != 0) {
    STR_sprintf(gsv, text, static_cast<long>(size), "[TL:%lx,%lx]", static_cast<unsigned long>(v1),
                static_cast<unsigned long>(v0));
  } else if (v1 != 0) {
    STR_sprintf(gsv, text, static_cast<long>(size), "[T:%lx]", static_cast<unsigned long>(v1));
  } else if (v0 != 0) {
    STR_sprintf(gsv, text, static_cast<long>(size), "[L:%lx]", static_cast<unsigned long>(v0));
  } else {
    return 0;
  }
  return 1;
}

int FwFilterCall(Gsv* gsv, FwIndex* idx, FwFilterBlock* block) {
  // The result is a score, where the built-in tests give 100 for a match and 0 otherwise. Values
  // other than the listed codes are taken as a function address.
  switch (idx->filter) {
    case kFwFilterFieldPara:
      return FieldParaFilter(gsv, nullptr, block);
    case kFwFilterAnd:
      // One shared bit is enough: 6 against 3 shares bit 2 and passes, 5 against 2 shares none and
      // fails.
      return (block->aux & block->filter_value) != 0 ? 100 : 0;
    case kFwFilterEqual:
      return block->aux == block->filter_value ? 100 : 0;
    case 0:
      return 100;
    default:
      return reinterpret_cast<FwFilterFn>(idx->filter)(idx->filter_owner, block);
  }
}
