// Index build: the chunk's word table, the documents' token streams, and the
// writing of words, zones, side tables and stamps.
#include "fulltext/collection/idx_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/gateway.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColourNode = 53;
// Words and sentences each take eight bits of a packed position, (para << 16) | (sent << 8) |
// word, so both limits are 255, the largest value that does not spill into the part above.
constexpr int32_t kMaxWordsPerSentence = 255;
constexpr int32_t kMaxSentencesPerParagraph = 255;
// Counts are kept in 16 bits. IdxDocumentsIndex caps a document's count here before NumwordsSet
// narrows it; without the cap 70000 words would be stored as 4464.
constexpr int32_t kNumwordsMax = 65520;
// The top bit of a node's check. CheckValue leaves it clear for words, so a word and a zone with
// the same text stay two nodes.
constexpr uint16_t kZoneBit = 0x8000;
// PartDeletedBits counts a document with a bit above the low 24 of "_SECURITY" as deleted, so
// setting this one also takes the document out of the live set.
constexpr uint32_t kFailedBit = 0x80000000u;

// Must be a power of two, because a slot is found as tag & (slots - 1). Doubling in LookupGrow
// keeps it one. At 32 bytes a slot the first table takes 512 KB.
constexpr uint32_t kLookupFirstSlots = 16384;

}  // namespace

// The chunk's words and zone names by text: an open-addressed table over a
// 64-bit hash of the bytes beside the bucket chains, so that finding a word
// probes a slot or two instead of walking its bucket's nodes.
// A slot holds the text of a short word itself, and a word's newest record
// and ordinal, so that adding an occurrence reads one line of the table and
// no node. While the table is in use a word's newest record is the slot's;
// its node's is brought up to date before anything reads it there. Texts
// are at most 250 bytes here.
struct IdxSlot {
  uint32_t tag;      // the hash's low 32 bits; the slot is tag & mask
  // Above 0 it is an index into the records; 0 means the word has no record, and -1 marks a stop
  // word that is kept without records.
  int32_t newest;    // words: the newest record
  uint32_t ordinal;  // words: the node's ordinal
  uint8_t length;    // text length
  uint8_t zone;
  // Texts of up to ten bytes are compared here without touching the node; a longer one is compared
  // through node->text. Ten bytes also bring the slot to 4 + 4 + 4 + 1 + 1 + 10 + 8 = 32.
  char text[10];      // the first bytes of the text
  IdxWordNode* node;  // null: a free slot
};
static_assert(sizeof(IdxSlot) == 32, "two slots a cache line");
struct IdxLookup {
  IdxSlot* slots;
  // The number of slots less one. The slots must stay a power of two, and at least one must stay
  // free, or a probe for a missing text would not end.
  uint32_t mask;
  uint32_t count;
};

namespace {

// Takes the text eight bytes at a time and pads the last piece with zeros. The length goes into
// the starting value, so padding does not make a short text equal to a longer one, and so does the
// zone flag, so a zone and a word of the same text usually start at different slots.
uint64_t TextHash(const char* text, size_t length, bool zone) {
  constexpr uint64_t kMul = 0x9FB21C651E98DF25ull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(length) * 0xFF51AFD7ED558CCDull) ^
               (zone ? 0x5BD1E995u : 0u);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t v;
    std::memcpy(&v, text + i, 8);
    h = (h ^ v) * kMul;
    h ^= h >> 29;
  }
  if (i < length) {
    uint64_t v = 0;
    std::memcpy(&v, text + i, length - i);
    h = (h ^ v) * kMul;
    h ^= h >> 29;
  }
  // A multiplication carries upwards only, and slots are picked by the low bits, so the upper half
  // is folded down at the end.
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

// Clears the caller's pointer, so a second call does nothing. It also takes a table whose slot
// array could not be had, which is how LookupNew cleans up after itself.
void LookupFree(Gsv* gsv, IdxLookup*& l) {
  if (l == nullptr) return;
  if (l->slots != nullptr) HEAP_free_huge(gsv, gsv->heap, l->slots);
  HEAP_free(gsv, gsv->heap, l);
  l = nullptr;
}

// A table of `slots` free slots, or null.
IdxLookup* LookupNew(Gsv* gsv, uint32_t slots) {
  auto* l = static_cast<IdxLookup*>(HEAP_alloc(gsv, gsv->heap, sizeof(IdxLookup), 53));
  if (l == nullptr) return nullptr;
  l->slots = static_cast<IdxSlot*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(IdxSlot) * slots, 53));
  l->mask = slots - 1;
  l->count = 0;
  if (l->slots == nullptr) return LookupFree(gsv, l), nullptr;
  // Zeroing is what makes the slots free, since a null node marks a free slot.
  std::memset(l->slots, 0, sizeof(IdxSlot) * slots);
  return l;
}

// Puts a slot at the first free place from its own, without looking for an equal text. The caller
// must know that the text is not there yet and that a free slot exists; LookupGrow ensures both by
// moving distinct slots into a table twice the size.
void LookupPut(IdxLookup* l, const IdxSlot& slot) {
  uint32_t i = slot.tag & l->mask;
  while (l->slots[i].node != nullptr) i = (i + 1) & l->mask;
  l->slots[i] = slot;
  l->count++;
}

// The words' newest records from the table into their nodes, or back.
void LookupToNodes(FwBuild* b) {
  if (IdxLookup* l = b->lookup) {
    for (uint32_t i = 0; i <= l->mask; i++) {
      // Zones are left out because IdxZoneMark keeps a zone's newest record in the node. The
      // slot's value for a zone stays 0, and copying it would cut the zone's chain off.
      if (l->slots[i].node != nullptr && !l->slots[i].zone) l->slots[i].node->newest = l->slots[i].newest;
    }
  }
}
// The way back, needed after IdxDocRollback has changed the nodes: the slots would otherwise still
// point at records taken back.
void LookupFromNodes(FwBuild* b) {
  if (IdxLookup* l = b->lookup) {
    for (uint32_t i = 0; i <= l->mask; i++) {
      if (l->slots[i].node != nullptr && !l->slots[i].zone) l->slots[i].newest = l->slots[i].node->newest;
    }
  }
}

// Doubles the table before it gets more than half full; without memory the
// build goes on with the bucket chains alone.
void LookupGrow(Gsv* gsv, FwBuild* b) {
  IdxLookup* l = b->lookup;
  // With 16384 slots the table stays as it is up to a count of 8191. At 8192 the test is 8193 * 2
  // = 16386 > 16384, and the table goes to 32768. Keeping it half empty keeps probes short and
  // makes sure they meet a free slot.
  if ((l->count + 1) * 2 <= l->mask + 1) return;
  IdxLookup* bigger = LookupNew(gsv, (l->mask + 1) * 2);
  if (bigger != nullptr) {
    for (uint32_t i = 0; i <= l->mask; i++) {
      // The tag holds 32 bits of the hash, enough to place the slot under the wider mask without
      // hashing the text again.
      if (l->slots[i].node != nullptr) LookupPut(bigger, l->slots[i]);
    }
  }
  // The newest records live in the slots while the table is in use, so they must reach the nodes
  // before the slots are freed. NodeFind can then go on with the buckets, because NodeNew links a
  // node into its bucket even while the table is in use.
  if (bigger == nullptr) LookupToNodes(b);
  LookupFree(gsv, b->lookup);
  b->lookup = bigger;
}

// A 15-bit filter that spares most byte compares along a chain, with the top bit telling zones
// from words. An empty text is fine, as its terminator is the first byte.
uint16_t CheckValue(uint16_t hash, const char* text, bool zone) {
  uint16_t check = static_cast<uint16_t>(((hash & 0x7FFF) ^ static_cast<uint8_t>(text[0])) & 0x7FFF);
  return zone ? static_cast<uint16_t>(check | kZoneBit) : check;
}

// A new node in the chunk heap at the head of its bucket.
IdxWordNode* NodeNew(Gsv* gsv, FwBuild* b, const char* text, size_t len, uint16_t hash, bool zone) {
  // Node and text share one block, with the text right behind the node. The copy takes len + 1
  // bytes, so text must end in a zero byte at text[len].
  auto* n = static_cast<IdxWordNode*>(HEAP_alloc(gsv, b->heap, sizeof(IdxWordNode) + len + 1, kColourNode));
  if (n == nullptr) return nullptr;
  std::memset(n, 0, sizeof(IdxWordNode));
  n->text = reinterpret_cast<char*>(n + 1);
  std::memcpy(n->text, text, len + 1);
  n->check = CheckValue(hash, text, zone);
  // Counts the terminator, unlike the length in a slot; NodeFind compares it with len + 1.
  n->length = static_cast<uint16_t>(len + 1);
  n->row = -1;
  // Words are numbered from 1 in the order they are first met. Zones get 0, the number by which
  // StageWords passes over their records.
  n->ordinal = zone ? 0 : ++b->node_count;
  // The mask works as a remainder only while kIdxBuckets is a power of two.
  const uint32_t bucket = hash & (kIdxBuckets - 1);
  n->next = b->buckets[bucket];
  b->buckets[bucket] = n;
  // Zones are also linked on a chain of their own, so ZonesClose need not walk the buckets of
  // words.
  if (zone) {
    n->next_zone = b->zones;
    b->zones = n;
  }
  return n;
}

// The node of a word or zone name, made in the chunk heap when missing.
// *newest (when asked) is where the word's newest record is kept, *ordinal
// its ordinal.
IdxWordNode* NodeFind(Gsv* gsv, FwBuild* b, const char* text, bool zone, int32_t** newest = nullptr,
                      uint32_t* ordinal = nullptr) {
  const size_t len = std::strlen(text);
  // Growing comes before the probe, because it replaces the slots. For the same reason a pointer
  // handed out through newest may point into a table that the next call frees, and must be used
  // before then.
  if (b->lookup != nullptr) LookupGrow(gsv, b);
  if (IdxLookup* l = b->lookup) {
    const uint32_t tag = static_cast<uint32_t>(TextHash(text, len, zone));
    const bool inline_text = len <= sizeof(IdxSlot::text);
    uint32_t i = tag & l->mask;
    IdxSlot* slot;
    // Linear probing: the loop stops at the matching slot or at the first free one, which is then
    // the place for a new text. Slots are not removed one by one, so a free slot proves that the
    // text is missing.
    for (; (slot = &l->slots[i])->node != nullptr; i = (i + 1) & l->mask) {
      if (slot->tag == tag && slot->length == len && slot->zone == zone &&
          std::memcmp(inline_text ? slot->text : slot->node->text, text, len) == 0) {
        break;
      }
    }
    if (slot->node == nullptr) {
      IdxWordNode* n = NodeNew(gsv, b, text, len, HashName(gsv, text), zone);
      // The slot is filled only once the node exists, so running out of memory leaves the table
      // unchanged.
      if (n == nullptr) return nullptr;
      slot->tag = tag;
      slot->newest = 0;
      slot->ordinal = n->ordinal;
      slot->length = static_cast<uint8_t>(len);
      slot->zone = zone ? 1 : 0;
      slot->node = n;
      std::memcpy(slot->text, text, std::min(len, sizeof slot->text));
      l->count++;
    }
    // A word's live value is in the slot, a zone's in the node, so the caller is given the place
    // that counts and can write through it.
    if (newest != nullptr) *newest = zone ? &slot->node->newest : &slot->newest;
    if (ordinal != nullptr) *ordinal = slot->ordinal;
    return slot->node;
  }
  const uint16_t hash = HashName(gsv, text);
  const uint16_t check = CheckValue(hash, text, zone);
  const uint32_t bucket = hash & (kIdxBuckets - 1);
  // A found node moves to the front of its chain: frequent words are found
  // at once.
  for (IdxWordNode **link = &b->buckets[bucket], *n = *link; n != nullptr; link = &n->next, n = n->next) {
    if (n->check == check && n->length == len + 1 && std::memcmp(n->text, text, len) == 0) {
      // A node already at the head is left alone. Otherwise its predecessor's link is set past it
      // before its own next is overwritten.
      if (link != &b->buckets[bucket]) {
        *link = n->next;
        n->next = b->buckets[bucket];
        b->buckets[bucket] = n;
      }
      if (newest != nullptr) *newest = &n->newest;
      if (ordinal != nullptr) *ordinal = n->ordinal;
      return n;
    }
  }
  IdxWordNode* n = NodeNew(gsv, b, text, len, hash, zone);
  if (n != nullptr && newest != nullptr) *newest = &n->newest;
  if (n != nullptr && ordinal != nullptr) *ordinal = n->ordinal;
  return n;
}

int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgIdxNoMemory), -2; }

bool IsZone(const IdxWordNode* n) { return (n->check & kZoneBit) != 0; }

// Stores the low width bytes of a value, lowest byte first. With width 2, value 0x1234 at index 3
// puts 0x34 in byte 6 and 0x12 in byte 7. Bits above the width are dropped, and without a buffer
// or a width nothing is stored.
void PutAux(uint8_t* values, int width, int32_t index, int32_t value) {
  if (values == nullptr || width <= 0) return;
  uint8_t* p = values + static_cast<size_t>(index) * static_cast<size_t>(width);
  for (int i = 0; i < width; i++) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Runs the stop list over a word: true when the word is to be skipped.
struct StopReader {
  const char* text;
  size_t at;
  size_t length;
};
// Feeds the scanner the bytes of the word, then one newline, then -1. For "the" it gives t, h, e,
// newline, -1; stepping at beyond length records that the newline has been given.
int StopRead(void* argument) {
  auto* r = static_cast<StopReader*>(argument);
  if (r->at < r->length) return static_cast<uint8_t>(r->text[r->at++]);
  if (r->at == r->length) return r->at++, '\n';
  return -1;
}
// The word is lowered and scanned as a line of its own, and counts as listed when the first token
// is kIdxStopSkip. Without a stop list no word is listed.
bool StopListed(Gsv* gsv, FwBuild* b, const char* text) {
  if (b->stop == nullptr) return false;
  char lower[kIdxWordMax + 2];
  size_t n = std::min(std::strlen(text), sizeof lower - 1);
  for (size_t i = 0; i < n; i++)
    lower[i] = static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(text[i])]);
  lower[n] = 0;
  StopReader r{lower, 0, n};
  const char* token = nullptr;
  // The scanner is shared by the words, so it is rewound to start each one afresh.
  ScanRewind(gsv, b->stop);
  return ScanNextToken(gsv, b->stop, &token, StopRead, &r) == kIdxStopSkip;
}

bool NoIndexName(Gsv* gsv, const char* name) { return gsv->lng.fold_compare(gsv, name, "NoIndex") == 0; }

// A missing field, a row beyond the records and a failed read give the same fallback, so a caller
// cannot tell them from a stored value that equals it.
int32_t ReadInt(Gsv* gsv, SdbTable* t, int field, int32_t row, int32_t otherwise) {
  if (field < 0) return otherwise;
  const int32_t rows = SdbNumRecords(gsv, t, field);
  if (rows <= row) return otherwise;
  int32_t v = otherwise;
  if (SdbFieldReadInt(gsv, t, field, row, &v) != 0) return otherwise;
  return v;
}

// Extending to row records makes row the next one to write; a row equal to the count is simply
// appended.
int WriteIntAt(Gsv* gsv, SdbTable* t, int field, int32_t row, int32_t value) {
  if (SdbNumRecords(gsv, t, field) < row && SdbFieldExtend(gsv, t, field, row) != 0) return -2;
  return SdbFieldWriteInt(gsv, t, field, row, value) == 0 ? 0 : -2;
}

// Marks a document as failed: bit 31 of its "_SECURITY" value.
void MarkFailed(Gsv* gsv, SdbTable* docs, int security, int32_t d) {
  // Without the field there is nowhere to keep the mark. Otherwise the bit is added to the value
  // already there, so the lower bits survive.
  if (security < 0) return;
  const int32_t v = ReadInt(gsv, docs, security, d, 0);
  WriteIntAt(gsv, docs, security, d, static_cast<int32_t>(static_cast<uint32_t>(v) | kFailedBit));
}

// Writes a field value token into the document table at row d: 0, 1 when
// the field is not in the table, -2 when it cannot be written.
int FieldValueWrite(Gsv* gsv, SdbTable* docs, const IdxToken* t, int32_t d, int* field_out) {
  *field_out = -1;
  if (t == nullptr || t->text == nullptr) return 1;
  const int field = SdbFieldFind(gsv, docs, t->text);
  if (field < 0) return 1;
  *field_out = field;
  if (SdbNumRecords(gsv, docs, field) < d && SdbFieldExtend(gsv, docs, field, d) != 0) return -2;
  int rc;
  // The token's form picks the kind of write: no data means the integer in value, data with length
  // 0 means text ended by a zero byte, and a length means that many raw bytes.
  if (t->data == nullptr) {
    rc = SdbFieldWriteInt(gsv, docs, field, d, t->value);
  } else if (t->length == 0) {
    rc = SdbFieldWriteText(gsv, docs, field, d, static_cast<const char*>(t->data)) < 0 ? -2 : 0;
  } else {
    rc = SdbFieldWrite(gsv, docs, field, d, t->data, t->length);
  }
  return rc == 0 ? 0 : -2;
}

// The row counts from the chunk's first document. The count is a high-water mark, so rows written
// in rising order leave no gap below it.
void NumwordsSet(FwBuild* b, uint16_t row, int32_t count) {
  b->numwords[row] = static_cast<uint16_t>(count);
  if (row >= b->numwords_count) b->numwords_count = row + 1;
}

// A new table states its auxiliary widths (Location, then Qualify).
int AuxWidthsInit(Gsv* gsv, SdbTable* words, int width0, int width1) {
  const char* names[2] = {"Location_Bytes", "Qualify_Bytes"};
  const int widths[2] = {width0, width1};
  for (int i = 0; i < 2; i++) {
    const int f = SdbFieldFind(gsv, words, names[i]);
    // Only a field without records is written, so widths that a table already states are kept, and
    // calling this again does no harm.
    if (f >= 0 && SdbNumRecords(gsv, words, f) == 0 && SdbFieldWriteInt(gsv, words, f, 0, widths[i]) != 0) {
      return -2;
    }
  }
  return 0;
}

}  // namespace

namespace {
IdxGatewayHooks g_gateway{};
}  // namespace

// Takes a copy, so the caller's structure may go away afterwards. Null clears the hooks, and
// IdxGatewayFields then fetches nothing.
void IdxSetGatewayHooks(const IdxGatewayHooks* hooks) {
  g_gateway = hooks != nullptr ? *hooks : IdxGatewayHooks{};
}

// Asks the gateway for one row by the document's stored key and writes the returned columns into
// the fields of the same names. A missing key or a failed write gives -2, which ends the whole
// indexing call.
int IdxGatewayFields(Gsv* gsv, FwBuild* b, SdbTable* docs, int32_t row) {
  const int key_field = SdbFieldFind(gsv, docs, "SrkQgwKey");
  if (key_field < 0) return -2;
  char key[257];
  if (row >= SdbNumRecords(gsv, docs, key_field) ||
      SdbFieldToText(gsv, docs, key_field, row, key, sizeof key, 0) < 0) {
    return -2;
  }
  if (g_gateway.read == nullptr) return 0;  // no gateway layer: nothing to fetch
  const char* keys[1] = {key};
  GwReadRequest request{};
  request.header.size = sizeof(GwReadRequest);
  request.header.version = 0x0120;
  request.row_count = 1;
  request.keys = keys;
  request.field_count = static_cast<uint16_t>(b->gateway_field_count);
  request.field_names = b->gateway_fields;
  char** values = nullptr;
  int rows = 0, columns = 0;
  void* result = nullptr;
  // A read that fails is not an error for the build: the document is indexed with its gateway
  // fields as they were.
  if (g_gateway.read(gsv, b->gateway_table, &request, &values, &rows, &columns, &result) != 0) return 0;
  int rc = 0;
  // Column c belongs to field name c, so the loop stops at the shorter of the two lists. A name
  // the document table lacks is passed over.
  for (int c = 0; rows > 0 && values != nullptr && c < columns && c < b->gateway_field_count; c++) {
    const int field = SdbFieldFind(gsv, docs, b->gateway_fields[c]);
    if (field < 0) continue;
    // A value fills at most one slot.
    char value[kIdxGatewaySlot];
    std::snprintf(value, sizeof value, "%s", values[c] != nullptr ? values[c] : "");
    if ((SdbNumRecords(gsv, docs, field) < row && SdbFieldExtend(gsv, docs, field, row) != 0) ||
        SdbFieldWriteText(gsv, docs, field, row, value) < 0) {
      rc = -2;
      break;
    }
  }
  // A failed write leaves the loop with break and not with a return, so the result is released on
  // that way as well.
  if (g_gateway.release != nullptr) g_gateway.release(gsv, b->gateway_table, result);
  return rc;
}

// Prepares an empty chunk. The large blocks are kept from chunk to chunk and only cleared, while
// the heap for nodes is made anew after IdxChunkEnd. It must run before words or zones are added.
int IdxChunkBegin(Gsv* gsv, FwBuild* b) {
  if (b->buckets == nullptr) {
    b->buckets =
        static_cast<IdxWordNode**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(IdxWordNode*) * kIdxBuckets, 53));
    if (b->buckets == nullptr) return NoMemory(gsv), -2;
  }
  std::memset(b->buckets, 0, sizeof(IdxWordNode*) * kIdxBuckets);
  b->zones = nullptr;
  // One count for each value a 16-bit document row can take, so NumwordsSet needs no bounds test.
  if (b->numwords == nullptr) {
    b->numwords = static_cast<uint16_t*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint16_t) * 65536, 53));
    if (b->numwords == nullptr) return NoMemory(gsv), -2;
  }
  b->numwords_count = 0;
  if (b->heap == nullptr) {
    b->heap = HEAP_create(gsv, 60, 60, "FWI");
    if (b->heap == nullptr) return NoMemory(gsv), -2;
  }
  // The record owners and the word lookup; without them the words are
  // found and gathered through their chains.
  if (b->owners != nullptr && b->owners_capacity < b->capacity) {
    // A larger record capacity needs a larger owner array. Its contents belong to the chunk
    // before, so it is dropped and not copied.
    HEAP_free_huge(gsv, gsv->heap, b->owners);
    b->owners = nullptr;
  }
  if (b->owners == nullptr) {
    b->owners = static_cast<uint32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * (static_cast<size_t>(b->capacity) + 1), 53));
    b->owners_capacity = b->owners != nullptr ? b->capacity : 0;
  }
  if (b->lookup == nullptr) {
    b->lookup = LookupNew(gsv, kLookupFirstSlots);
  } else {
    // The table keeps the size it has grown to; only its slots are emptied. When it was lost for
    // want of memory, the branch above tries for a new one.
    std::memset(b->lookup->slots, 0, sizeof(IdxSlot) * (b->lookup->mask + 1));
    b->lookup->count = 0;
  }
  b->node_count = 0;
  // Record 0 is never handed out, because a next or newest of 0 means that there is no record.
  b->used = 1;
  b->noindex = 0;
  b->words = b->words_tail = nullptr;
  b->word_count = 0;
  b->last_zone[0] = 0;
  b->docs_done = b->paragraphs = b->sentences = b->positions = 0;
  return 0;
}

// Destroying the heap frees the nodes and their texts in one go. The buckets, zone chain, table
// and list of written words point into it, so they are emptied here too; the large blocks stay for
// the next chunk.
void IdxChunkEnd(Gsv* gsv, FwBuild* b) {
  if (b->heap != nullptr) HEAP_destroy(gsv, b->heap);
  b->heap = nullptr;
  if (b->buckets != nullptr) std::memset(b->buckets, 0, sizeof(IdxWordNode*) * kIdxBuckets);
  b->zones = nullptr;
  if (b->lookup != nullptr) {
    std::memset(b->lookup->slots, 0, sizeof(IdxSlot) * (b->lookup->mask + 1));
    b->lookup->count = 0;
  }
  b->words = b->words_tail = nullptr;
  b->word_count = 0;
}

// Ends the chunk and gives back the large blocks listed here. Pointers, widths and capacities are
// reset together, so a later IdxChunkBegin or WexAuxBuffers allocates again.
void IdxBuildRelease(Gsv* gsv, FwBuild* b) {
  IdxChunkEnd(gsv, b);
  for (void** p : {reinterpret_cast<void**>(&b->buckets), reinterpret_cast<void**>(&b->numwords),
                   reinterpret_cast<void**>(&b->aux0_values), reinterpret_cast<void**>(&b->aux1_values),
                   reinterpret_cast<void**>(&b->owners), reinterpret_cast<void**>(&b->staging),
                   reinterpret_cast<void**>(&b->aux1_staging), reinterpret_cast<void**>(&b->aux0_staging)}) {
    if (*p != nullptr) HEAP_free_huge(gsv, gsv->heap, *p);
    *p = nullptr;
  }
  LookupFree(gsv, b->lookup);
  b->aux0_width = b->aux1_width = 0;
  b->owners_capacity = b->staging_capacity = 0;
  b->staging_width0 = b->staging_width1 = 0;
}

// Ties the build to a words table and must come before IdxDocumentsIndex, which reads case_field
// and the auxiliary widths. Only "FWWORD" is required.
int IdxBuildFields(Gsv* gsv, FwBuild* b, SdbTable* words) {
  b->word_field = SdbFieldFind(gsv, words, "FWWORD");
  if (b->word_field < 0) return MSG_push(gsv, kMsgError, kMsgIdxNoWordField, SdbGetPath(gsv, words)), -2;
  struct {
    const char* name;
    int* field;
    uint32_t flag;
  } optional[] = {{"CASEDEX", &b->case_field, kIdxCasedex},
                  {"SOUNDEX", &b->sound_field, kIdxSoundex},
                  {"STEMDEX", &b->stem_field, kIdxStemdex},
                  {"NUMWORDS", &b->numwords_field, kIdxNumwords},
                  {"FWZONE", &b->zone_field, kIdxZones}};
  for (auto& o : optional) {
    *o.field = SdbFieldFind(gsv, words, o.name);
    // A table without the field cannot hold that index, so its flag is turned off and the later
    // steps leave it out.
    if (*o.field < 0) b->flags &= ~o.flag;
  }
  if (AuxWidthsInit(gsv, words, 0, 0) != 0) return -2;
  int f1 = -1, w1 = 0, f0 = -1, w0 = 0;
  if (FwAuxFields(gsv, words, 1, &f1, &w1) != 0 || FwAuxFields(gsv, words, 0, &f0, &w0) != 0) return -2;
  // Clearing the flag must come before the WexAuxBuffers calls below, which read it to decide that
  // no buffers are needed.
  if (f1 < 0 && f0 < 0) b->flags &= ~kIdxAux;
  if (WexAuxBuffers(gsv, b, words, 1, &b->aux1_values) != 0 ||
      WexAuxBuffers(gsv, b, words, 0, &b->aux0_values) != 0) {
    return -2;
  }
  return 0;
}

int WexAuxBuffers(Gsv* gsv, FwBuild* b, SdbTable* words, int table, uint8_t** buffer) {
  int field = -1, width = 0;
  if (FwAuxFields(gsv, words, table, &field, &width) != 0) return -2;
  if (!(b->flags & kIdxAux)) width = 0;
  // Table 1 takes the qualify values and table 0 the locations. The buffer is replaced only when
  // its width changes; it holds capacity + 1 values, so that index 0 can stay unused as in the
  // records.
  int* have = table == 1 ? &b->aux1_width : &b->aux0_width;
  // One value per occurrence record.
  if (*have == width && (*buffer != nullptr || width == 0)) return 0;
  if (*buffer != nullptr) HEAP_free_huge(gsv, gsv->heap, *buffer);
  *buffer = nullptr;
  *have = width;
  if (width == 0) return 0;
  *buffer = static_cast<uint8_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(b->capacity + 1) * static_cast<size_t>(width), 53));
  if (*buffer == nullptr) return NoMemory(gsv), -2;
  return 0;
}

// Adds one occurrence at the head of the word's chain. A word skipped as a stop word, as too long
// or inside a "NoIndex" zone also returns 0. On -2 the document's records have already been taken
// off the chains, and the caller has to reset used.
int IdxWordAdd(Gsv* gsv, FwBuild* b, const char* text, uint16_t doc, int32_t position, int32_t location,
               int32_t qualify) {
  if (b->noindex > 0) return 0;
  const bool keep_stop = (b->flags & kIdxKeepStop) != 0;
  const bool stop = StopListed(gsv, b, text);
  if (stop && !keep_stop) return 0;
  if (std::strlen(text) > static_cast<size_t>(kIdxWordMax)) {
    MSG_push(gsv, kMsgStatus, kMsgIdxWordLong, text, kIdxWordMax);
    return 0;
  }
  int32_t* newest = nullptr;
  uint32_t ordinal = 0;
  IdxWordNode* n = NodeFind(gsv, b, text, false, &newest, &ordinal);
  if (n == nullptr) return IdxDocRollback(gsv, b, doc), -2;
  // A kept stop word gets a node but no record. The -1 makes IdxWordsWrite pick the node up, where
  // 0 would drop it.
  if (stop) {
    *newest = -1;
    return 0;
  }
  // Indexes run from 1 to capacity, so with a capacity of 100 the last record is 100 and the next
  // word, finding used at 101, is refused.
  if (b->used > b->capacity) return IdxDocRollback(gsv, b, doc), -2;
  const int32_t k = b->used++;
  FwOccRecord& r = b->records[k];
  // Chains run from the newest record to the oldest. A newest of 0 or -1 becomes 0, the end of the
  // chain.
  r.next = *newest > 0 ? *newest : 0;
  r.position = position;
  r.doc = doc;
  r.flags = 0;
  PutAux(b->aux1_values, b->aux1_width, k, qualify);
  PutAux(b->aux0_values, b->aux0_width, k, location);
  // Names the word that record k belongs to, so StageWords can gather the words without following
  // their chains.
  if (b->owners != nullptr) b->owners[k] = ordinal;
  *newest = k;
  return 0;
}

// A zone instance takes two records. Opened at position 10 with used at 5, record 5 holds the
// start and document and links to the older instance, while record 6 links to 5, holds -1 as its
// end and carries the zone flags in place of the document. Closing at 14 puts 14 into record 6.
// The node's newest is the second record of the pair.
int IdxZoneMark(Gsv* gsv, FwBuild* b, const IdxToken* zone, uint16_t doc, int32_t position) {
  const char* name = zone != nullptr && zone->text != nullptr ? zone->text : "";
  const uint16_t flags = zone != nullptr ? zone->zone_flags : 0;
  const bool end = (flags & 1) != 0;
  if (*name == 0) {
    // An end without a name closes the zone named by the latest start. A start without a name, or
    // such an end before a start was named, is an error that takes the document back.
    if (!end || b->last_zone[0] == 0) {
      MSG_push(gsv, kMsgError, kMsgIdxZoneName, doc + 1, position);
      return IdxDocRollback(gsv, b, doc), -2;
    }
    name = b->last_zone;
  } else if (!end) {
    std::snprintf(b->last_zone, sizeof b->last_zone, "%s", name);
  }
  // Counts nesting, and IdxWordAdd drops words while the depth is above 0. The depth does not go
  // below 0 on an end too many.
  if (NoIndexName(gsv, name)) {
    if (end) {
      if (b->noindex > 0) b->noindex--;
    } else {
      b->noindex++;
    }
  }
  if (std::strlen(name) > static_cast<size_t>(kIdxWordMax)) {
    MSG_push(gsv, kMsgStatus, kMsgIdxWordLong, name, kIdxWordMax);
    return 0;
  }
  char copy[kIdxWordMax + 1];
  std::snprintf(copy, sizeof copy, "%s", name);
  IdxWordNode* n = NodeFind(gsv, b, copy, true);
  if (n == nullptr) return IdxDocRollback(gsv, b, doc), -2;
  if (!end) {
    // Both records must fit. With a capacity of 100 a start is taken while used is 99, filling 99
    // and 100, and refused at 100.
    if (b->used + 1 > b->capacity) return IdxDocRollback(gsv, b, doc), -2;
    const int32_t first = b->used++, second = b->used++;
    b->records[first] = FwOccRecord{n->newest > 0 ? n->newest : 0, position, doc, 0};
    b->records[second] = FwOccRecord{first, -1, flags, 0};
    // Owner 0 keeps zone records out of the staging, which is for words.
    if (b->owners != nullptr) b->owners[first] = b->owners[second] = 0;
    n->newest = second;
    b->open_zones++;
    return 0;
  }
  // Close the newest open instance of this document.
  int32_t prev_second = 0;
  // Goes from pair to pair, newest first: s is the second record, f the first, and the next of f
  // leads to the older pair. The document is read from f, because s holds flags there. A pair of
  // another document ends the search, since documents are added in order.
  for (int32_t s = n->newest; s > 0;) {
    const int32_t f = b->records[s].next;
    if (b->records[f].doc != doc) break;
    if (b->records[s].position == -1) {
      if (position == b->records[f].position) {
        // An empty instance leaves nothing.
        const int32_t older = b->records[f].next;
        // Unlinks the pair: either the node now starts at the older one, or the first record of
        // the newer pair is linked past it. The two records stay in the buffer unused.
        if (prev_second == 0) {
          n->newest = older;
        } else {
          b->records[b->records[prev_second].next].next = older;
        }
      } else {
        b->records[s].position = position;
      }
      if (b->open_zones > 0) b->open_zones--;
      return 0;
    }
    prev_second = s;
    s = b->records[f].next;
  }
  MSG_push(gsv, kMsgWarn, kMsgIdxZoneEnd, name);
  return 0;
}

// Takes the newest records of a document off the chains, which works because its records lie at
// the heads. Call it for the latest document only. Nodes made for the document stay with newest 0,
// and IdxWordsWrite passes over them. The used count is left for IdxDocumentsIndex to reset.
void IdxDocRollback(Gsv*, FwBuild* b, uint16_t doc) {
  LookupToNodes(b);
  for (int i = 0; i < kIdxBuckets; i++) {
    for (IdxWordNode* n = b->buckets[i]; n != nullptr; n = n->next) {
      // A zone's newest record is the second of a pair and holds flags where a word's holds the
      // document, so the test goes through its next to the first record, and whole pairs are taken
      // off.
      if (IsZone(n)) {
        while (n->newest > 0 && b->records[b->records[n->newest].next].doc == doc) {
          n->newest = b->records[b->records[n->newest].next].next;
        }
      } else {
        while (n->newest > 0 && b->records[n->newest].doc == doc) n->newest = b->records[n->newest].next;
      }
    }
  }
  LookupFromNodes(b);
  b->noindex = 0;
}

namespace {

// Closes the zones a document left open at its last position.
void ZonesClose(FwBuild* b, uint16_t doc, int32_t position) {
  for (IdxWordNode* n = b->zones; n != nullptr; n = n->next_zone) {
    int32_t prev_second = 0;
    for (int32_t s = n->newest; s > 0;) {
      const int32_t f = b->records[s].next;
      if (b->records[f].doc != doc) break;
      const int32_t older = b->records[f].next;
      if (b->records[s].position == -1) {
        // A zone with no position before the document's end is empty and is unlinked. prev_second
        // then stays at the last pair kept, the one whose link must be changed if the next pair is
        // empty too.
        if (position <= b->records[f].position) {
          if (prev_second == 0) {
            n->newest = older;
          } else {
            b->records[b->records[prev_second].next].next = older;
          }
          s = older;
          continue;
        }
        b->records[s].position = position;
      }
      prev_second = s;
      s = older;
    }
  }
}

struct DocState {
  int32_t position;  // flat: next position (from 1); packed: words so far
  // The parts of the packed position that the next word will get.
  int32_t para, sent, word;
  int32_t paragraphs, sentences, words;
  int32_t offset;             // bytes of text so far (automatic Location)
  int32_t location, qualify;  // values of 308 records that stay valid
  bool same;                  // the next word keeps the position
  int32_t kept;               // the position kept
};

}  // namespace

// Indexes documents from *first until end or until the records are full. On 0, *first is where the
// next chunk has to start, and end means that nothing is left. Failures of a single document are
// marked and passed over, while -2 gives up the run. IdxChunkBegin and IdxBuildFields must have
// run before.
int IdxDocumentsIndex(Gsv* gsv, FwBuild* b, SdbTable* docs, SdbTable* words, uint16_t* first, uint16_t end) {
  FwIndex idx{};
  if (FwIndexOpen(gsv, &idx, words, nullptr, 0) != 0) return -2;
  const bool flat = (idx.format->flags & 0xFF) != 0;
  // Without a "CASEDEX" field to tie the spellings together, words are folded through uppercpy
  // before they are added.
  const bool fold = b->case_field < 0;
  const int security = SdbFieldFind(gsv, docs, "_SECURITY");
  const int index_date = SdbFieldFind(gsv, docs, "_INDEX_DATE");
  const uint16_t chunk_first = *first;
  bool chunk_started = false;  // a document of this chunk holds records
  int32_t total_words = 0;
  // Lists and "NUMWORDS" of a chunk count documents from the chunk's first
  // one, so that joining the chunks shifts each by the documents before it.
  const uint16_t base = *first;
  bool stopped = false;
  for (uint32_t d32 = *first; d32 < end; d32++) {
    const uint16_t d = static_cast<uint16_t>(d32);
    const uint16_t rd = static_cast<uint16_t>(d - base);
    *first = d;
    // Reported at every fourth document on a scale from 20 to 100: document 51 of 100 gives 20 +
    // 4080 / 100 = 60.
    if ((d & 3) == 3)
      CollProgress(b->coll, 0, 1, 20 + static_cast<int32_t>(80 * static_cast<int64_t>(d) / end));
    if (security >= 0 && (static_cast<uint32_t>(ReadInt(gsv, docs, security, d, 0)) & kFailedBit)) {
      MSG_push(gsv, kMsgStatus, kStatusIdxSkipFailed, d + 1, end);
      // A skipped document still gets its row, with 0 words, so the rows of the counts go on
      // matching the documents.
      NumwordsSet(b, rd, 0);
      continue;
    }
    if (ENG_yield(gsv, 800) != 0) return -2;
    IdxDocContext ctx{gsv, b->list, docs, d};
    if (b->stream == nullptr || b->stream->open(gsv, b->stream, &ctx) != 0) {
      MSG_push(gsv, kMsgError, kMsgIdxDocOpen, d + 1, end);
      MarkFailed(gsv, docs, security, d);
      NumwordsSet(b, rd, 0);
      continue;
    }
    if (b->gateway_table != nullptr && b->gateway_field_count > 0 && IdxGatewayFields(gsv, b, docs, d) != 0) {
      return -2;
    }
    DocState s{};
    s.position = flat ? 1 : 0;
    bool failed = false, full = false, date_set = false;
    b->noindex = 0;
    b->open_zones = 0;
    // Remembered so that the records of a document that does not fit can be given back.
    const int32_t used_before = b->used;
    for (;;) {
      const int code = b->stream->next(gsv, b->stream);
      if (code == kIdxTokEnd) break;
      const IdxToken* t = b->stream->current;
      if (code < 0) {
        MSG_push(gsv, kMsgError, kMsgIdxStream, d + 1, end, code);
        failed = true;
        break;
      }
      if (code == kIdxTokCutShort) {
        MSG_push(gsv, kMsgStatus, kMsgIdxCutShort, d + 1, end);
        failed = true;
        break;
      }
      if (code == kIdxTokWord || code == kIdxTokWordValues) {
        const char* text = t != nullptr && t->text != nullptr ? t->text : "";
        char folded[kIdxWordMax + 2];
        if (fold) {
          // A word too long to index stays too long after the copy.
          gsv->lng.uppercpy(gsv, folded, text, static_cast<int>(sizeof folded));
          text = folded;
        }
        int32_t location = s.location, qualify = s.qualify;
        if (code == kIdxTokWordValues && t != nullptr) {
          location = t->location;
          qualify = t->qualify;
          // Values marked valid carry over to the plain words that follow; others apply to this
          // word alone.
          if (t->values_valid) s.location = t->location, s.qualify = t->qualify;
          // Explicit values end the automatic counting of offsets. The switch belongs to the build
          // and not to the document's state, and this function does not turn it on again, so it
          // stays off for later documents too.
          b->auto_location = 0;
        } else if (b->auto_location && b->aux0_width > 0) {
          location = s.offset;
        }
        if (b->auto_location) s.offset += static_cast<int32_t>(std::strlen(text));
        int32_t position;
        if (flat) {
          position = s.same ? s.kept : s.position;
        } else {
          // Words are numbered 0 to 255 in a sentence. In paragraph 0, sentence 2, word 255 has
          // position 767; the next would spill over, so it opens sentence 3 at position 768. A
          // full paragraph is split in the same way.
          if (s.word > kMaxWordsPerSentence) {
            MSG_push(gsv, kMsgInfo, kMsgIdxSentenceLong);
            s.sent++, s.word = 0;
            if (s.sent > kMaxSentencesPerParagraph)
              MSG_push(gsv, kMsgInfo, kMsgIdxParagraphLong), s.para++, s.sent = 0;
          }
          position = (s.para << 16) | (s.sent << 8) | s.word;
        }
        if (IdxWordAdd(gsv, b, text, rd, position, location, qualify) != 0) {
          full = true;
          break;
        }
        const bool keep = code == kIdxTokWordValues && t != nullptr && t->same_position;
        if (flat) {
          // A token that asks for it shares its position with the next word. If it stands at 7,
          // then kept is 7 and position moves to 8; the next word also gets 7, and the one after
          // it 8.
          if (s.same) {
            s.same = keep;
          } else if (keep) {
            s.same = true, s.kept = s.position, s.position++;
          } else {
            s.position++;
          }
        } else if (!(keep)) {
          // Leaving the word number alone is how a packed position is shared: the next word gets
          // the same three parts.
          s.word++, s.position++;
        }
        // Counts words that IdxWordAdd skipped as well, since it returns 0 for them.
        s.words++;
        if ((s.words % 5000) == 0 && TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
      } else if (code == kIdxTokZone) {
        // A zone mark takes the position the next word will get, so a zone around words 5 and 6
        // starts at 5 and ends at 7. Equal start and end therefore mean an empty zone.
        if (b->flags & kIdxZones) {
          if (IdxZoneMark(gsv, b, t, rd, flat ? s.position : ((s.para << 16) | (s.sent << 8) | s.word)) !=
              0) {
            full = true;
            break;
          }
        } else if (t != nullptr && t->text != nullptr && NoIndexName(gsv, t->text)) {
          // "NoIndex" zones keep their words out even when zones are not indexed.
          if (t->zone_flags & 1) {
            if (b->noindex > 0) b->noindex--;
          } else {
            b->noindex++;
          }
        }
      } else if (code == kIdxTokField) {
        int field = -1;
        if (FieldValueWrite(gsv, docs, t, d, &field) < 0) return -2;
        if (field >= 0 && field == index_date) date_set = true;
      } else if (code == kIdxTokSentence || code == kIdxTokParagraph) {
        if (b->auto_location) s.offset++;
        if (flat) {
          // A break uses up a position, so the last word before it and the first word after it are
          // not neighbours.
          s.position++;
          s.same = false;
        } else if (code == kIdxTokSentence) {
          s.sent++, s.word = 0;
          if (s.sent > kMaxSentencesPerParagraph)
            MSG_push(gsv, kMsgInfo, kMsgIdxParagraphLong), s.para++, s.sent = 0;
        } else {
          s.para++, s.sent = 0, s.word = 0;
        }
        if (code == kIdxTokSentence)
          s.sentences++;
        else
          s.paragraphs++;
      } else if (code != kIdxTokNotIndexed && b->auto_location) {
        // Text of other tokens still moves the offset on, so that the locations of later words
        // take it into account.
        if (t != nullptr && t->text != nullptr) s.offset += static_cast<int32_t>(std::strlen(t->text));
      }
    }
    if (full) {
      // IdxWordAdd or IdxZoneMark has already taken the records off the chains; this gives back
      // their space.
      b->used = used_before;
      if (d != chunk_first || chunk_started) {
        // The chunk ends before this document; the next one starts with it.
        *first = d;
        stopped = true;
        break;
      }
      MSG_push(gsv, kMsgWarn, kMsgIdxDocTooBig, d + 1, end);
      MSG_dumpstack(gsv);
      // Here the chunk holds nothing else, so the document would not fit a fresh chunk either. It
      // is passed over with a count of 0, because retrying it would go on without end.
      b->used = 1;
      NumwordsSet(b, rd, 0);
      *first = static_cast<uint16_t>(d + 1);
      continue;
    }
    if ((b->flags & kIdxZones) && b->open_zones > 0) ZonesClose(b, rd, flat ? s.position : s.words);
    b->open_zones = 0;
    chunk_started = chunk_started || b->used > 1;
    int32_t count = flat ? s.position : s.words;
    if (failed) {
      // Records added before the stream broke off stay in the chunk. The mark in "_SECURITY",
      // where the table has that field, is what sets the document apart.
      MarkFailed(gsv, docs, security, d);
      count = 0;
    } else {
      MSG_push(gsv, kMsgInfo, kStatusIdxDoc, d + 1, end, s.paragraphs, s.sentences, s.words, b->used,
               b->capacity);
      b->paragraphs += s.paragraphs;
      b->sentences += s.sentences;
      total_words += s.words;
    }
    b->docs_done++;
    NumwordsSet(b, rd, std::min(count, kNumwordsMax));
    // The current time is a fallback: a date given by the stream or already stored is kept.
    if (index_date >= 0 && !date_set) {
      const int32_t have = ReadInt(gsv, docs, index_date, d, 0);
      if (have == 0) {
        if (SdbNumRecords(gsv, docs, index_date) < d && SdbFieldFill(gsv, docs, index_date, d) != 0)
          return -2;
        if (SdbFieldWriteInt(gsv, docs, index_date, d, static_cast<int32_t>(TIME_now(gsv))) != 0) return -2;
      }
    }
    *first = static_cast<uint16_t>(d + 1);
    if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
  }
  // Documents passed over at the end leave *first at the last of them. Without this step the
  // caller would see work left and start another chunk.
  if (!stopped && *first < end) *first = end;
  b->positions += total_words;
  MSG_push(gsv, kMsgStatus, kStatusIdxChunk, b->docs_done, b->paragraphs, b->sentences, total_words);
  return 0;
}

namespace {

// Stages the records of every written word in one sweep of the buffer: the
// word's records, in the order added (document and position order), lie
// together in `b->staging`, linked forward, with their auxiliary values at
// the same indexes. `first` and `count` receive each word's stretch by its
// ordinal. False when the staging buffers cannot be had.
bool StageWords(Gsv* gsv, FwBuild* b, const std::vector<IdxWordNode*>& nodes, std::vector<int32_t>& first,
                std::vector<int32_t>& count) {
  // Each record in use needs an owner. Without them the caller encodes from the chains instead, so
  // false is not an error.
  if (b->owners == nullptr || b->owners_capacity < b->used - 1) return false;
  auto huge = [&](auto*& block, size_t size, bool again) {
    using T = std::remove_reference_t<decltype(*block)>;
    if (block != nullptr && !again) return true;
    if (block != nullptr) HEAP_free_huge(gsv, gsv->heap, block);
    block = static_cast<T*>(HEAP_alloc_huge(gsv, gsv->heap, size, 53));
    return block != nullptr;
  };
  const size_t slots = static_cast<size_t>(b->capacity) + 1;
  const bool grown = b->staging_capacity < b->capacity;
  const int w1 = b->aux1_values != nullptr ? b->aux1_width : 0;
  const int w0 = b->aux0_values != nullptr ? b->aux0_width : 0;
  // Setting the capacity to 0 on failure makes the next call allocate the buffers again, whatever
  // part of them was obtained this time.
  if (!huge(b->staging, sizeof(FwOccRecord) * slots, grown)) return b->staging_capacity = 0, false;
  if (w1 > 0 && !huge(b->aux1_staging, slots * static_cast<size_t>(w1), grown || w1 != b->staging_width1)) {
    return b->staging_capacity = 0, false;
  }
  if (w0 > 0 && !huge(b->aux0_staging, slots * static_cast<size_t>(w0), grown || w0 != b->staging_width0)) {
    return b->staging_capacity = 0, false;
  }
  b->staging_capacity = b->capacity;
  if (w1 > 0) b->staging_width1 = w1;
  if (w0 > 0) b->staging_width0 = w0;
  const uint32_t* owners = b->owners;
  const int32_t used = b->used;
  first.assign(static_cast<size_t>(b->node_count) + 1, 0);
  count.assign(static_cast<size_t>(b->node_count) + 1, 0);
  // First pass of a counting sort: the sizes of the words' stretches. Index 0 gathers the records
  // of zones and is not used.
  for (int32_t k = 1; k < used; k++) count[owners[k]]++;
  // Stretches in the order the words are written; a word not written keeps
  // first 0 and its records are not staged.
  std::vector<int32_t> next(static_cast<size_t>(b->node_count) + 1, 0);
  // Stretches start at 1, because 0 in first and next stands for a word that is not staged.
  int32_t at = 1;
  for (const IdxWordNode* n : nodes) {
    if (IsZone(n) || n->newest <= 0) continue;
    first[n->ordinal] = next[n->ordinal] = at;
    at += count[n->ordinal];
  }
  FwOccRecord* staging = b->staging;
  // Second pass. If word 1 owns records 1 and 3, word 2 owns record 2, and word 2 is written
  // first, then record 2 goes to place 1 and records 1 and 3 to places 2 and 3. Going through k in
  // rising order keeps each word's records in the order they were added.
  for (int32_t k = 1; k < used; k++) {
    const uint32_t o = owners[k];
    const int32_t q = next[o];
    if (o == 0 || q == 0) continue;
    next[o] = q + 1;
    staging[q] = b->records[k];
    staging[q].next = q + 1;
    if (w1 > 0)
      std::memcpy(b->aux1_staging + static_cast<size_t>(q) * w1, b->aux1_values + static_cast<size_t>(k) * w1,
                  w1);
    if (w0 > 0)
      std::memcpy(b->aux0_staging + static_cast<size_t>(q) * w0, b->aux0_values + static_cast<size_t>(k) * w0,
                  w0);
  }
  // The sweep links each record to the place after it, so the last of a stretch would run into the
  // next word; its link is cut here.
  for (size_t o = 1; o < first.size(); o++) {
    if (first[o] != 0 && count[o] > 0) staging[first[o] + count[o] - 1].next = 0;
  }
  return true;
}

}  // namespace

// Gathers the nodes, sorts them in the language's order and writes one row for each. A limit of 0
// means the default. It needs the chunk's nodes and records, so it must run before IdxChunkEnd.
int IdxWordsWrite(Gsv* gsv, FwBuild* b, SdbTable* words, uint32_t limit) {
  MSG_push(gsv, kMsgInfo, kStatusIdxWords);
  LookupToNodes(b);
  std::vector<IdxWordNode*> nodes;
  for (int i = 0; i < kIdxBuckets; i++) {
    for (IdxWordNode* n = b->buckets[i]; n != nullptr; n = n->next) {
      // A newest of 0 belongs to a text whose records were all taken back. Kept stop words hold -1
      // and stay in.
      if (n->newest != 0) nodes.push_back(n);
    }
  }
  // Texts the word compare finds equal keep one order, whatever the order of
  // their bucket's chain: bytes, then words before zones. Each text's sort
  // key is made once, when the language allows.
  std::vector<std::string> keys(nodes.size());
  bool keyed = true;
  // The nodes lie scattered over the chunk heap: each is asked for a few
  // ahead of its turn, here and in the writing loop below.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; keyed && i < nodes.size(); i++) {
    if (i + kAhead < nodes.size()) __builtin_prefetch(nodes[i + kAhead] + 1);  // the text follows its node
    keyed = LngCompareKey(gsv, nodes[i]->text, &keys[i]);
  }
  if (keyed) {
    struct Keyed {
      uint64_t head;
      uint32_t at;
    };
    std::vector<Keyed> order(nodes.size());
    // The heads are compared as integers and the whole keys only when heads are equal, so
    // LngKeyHead must order texts the same way as the keys do.
    for (size_t i = 0; i < order.size(); i++) order[i] = {LngKeyHead(keys[i]), static_cast<uint32_t>(i)};
    std::stable_sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& c) {
      if (a.head != c.head) return a.head < c.head;
      const int k = keys[a.at].compare(keys[c.at]);
      if (k != 0) return k < 0;
      const IdxWordNode* x = nodes[a.at];
      const IdxWordNode* y = nodes[c.at];
      const int bytes = std::strcmp(x->text, y->text);
      if (bytes != 0) return bytes < 0;
      return (x->check & kZoneBit) < (y->check & kZoneBit);
    });
    std::vector<IdxWordNode*> sorted(nodes.size());
    for (size_t i = 0; i < order.size(); i++) sorted[i] = nodes[order[i].at];
    nodes.swap(sorted);
  } else {
    // One text without a key sends the whole sort here, so that two ways of comparing are not
    // mixed in one order. Ties are broken as above.
    std::stable_sort(nodes.begin(), nodes.end(), [&](IdxWordNode* x, IdxWordNode* y) {
      const int c = gsv->lng.compare(gsv, x->text, y->text);
      if (c != 0) return c < 0;
      const int bytes = std::strcmp(x->text, y->text);
      if (bytes != 0) return bytes < 0;
      return (x->check & kZoneBit) < (y->check & kZoneBit);
    });
  }
  // Swapping with an empty vector releases the keys' memory before the staging buffers are asked
  // for.
  std::vector<std::string>().swap(keys);
  std::vector<int32_t> first, count;
  // Must follow the sort, as the stretches are laid out in the order of nodes.
  const bool staged = StageWords(gsv, b, nodes, first, count);
  FwIndex idx{};
  if (FwIndexOpen(gsv, &idx, words, nullptr, (b->flags & kIdxAux) ? 1 : 0) != 0) return -2;
  if (!(b->flags & kIdxAux)) idx.aux0_width = idx.aux1_width = 0;
  // The values were laid out with the build's widths, so the encoder has to step through them with
  // the same ones.
  idx.aux1_width = b->aux1_width;
  idx.aux0_width = b->aux0_width;
  const bool verbose = (gsv->level_mask & (1u << kMsgVerbose)) != 0;
  int32_t word_row = 0, zone_row = 0;
  const int keep_stop = (b->flags & kIdxKeepStop) ? 1 : 0;
  const uint32_t list_limit = limit != 0 ? limit : kIdxDefaultLimit;
  for (size_t i = 0; i < nodes.size(); i++) {
    IdxWordNode* n = nodes[i];
    if (i + kAhead < nodes.size()) __builtin_prefetch(nodes[i + kAhead]);
    if ((i & 31) == 31 && TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
    if (verbose && i % 100 == 0) {
      MSG_push(gsv, kMsgVerbose, kStatusIdxWord, static_cast<int32_t>(i), static_cast<int32_t>(nodes.size()),
               n->text);
    }
    FwCursor cur{};
    const bool zone = IsZone(n);
    if (zone && !(b->flags & kIdxZones)) continue;
    cur.zone = zone ? 1 : 0;
    int r;
    // Zones and kept stop words have no stretch in the staging. They go through the chain encoder,
    // a stop word with 0 as its empty chain.
    if (staged && !zone && n->newest > 0) {
      r = FwWordEncodeRun(gsv, &idx, &cur, b->staging, n->text, first[n->ordinal], count[n->ordinal],
                          b->aux1_width > 0 ? b->aux1_staging : nullptr,
                          b->aux0_width > 0 ? b->aux0_staging : nullptr, list_limit, keep_stop);
    } else {
      r = FwWordEncode(gsv, &idx, &cur, b->records, n->text, n->newest > 0 ? n->newest : 0,
                       zone ? nullptr : b->aux1_values, zone ? nullptr : b->aux0_values, list_limit,
                       keep_stop);
    }
    if (r < 0) return FwBufFree(gsv, &cur), -2;
    // Nothing is written for this text and no row number is used, so the word rows stay without
    // gaps.
    if (r == 1) continue;
    if (zone) {
      const int32_t row = zone_row++;
      if (FwWordWrite(gsv, &idx, &cur, row, b->zone_field, n->text) == 0) n->row = row;
    } else {
      // The number moves on only after the row is written. Words and zones are counted apart
      // because they go to different fields.
      const int32_t row = word_row;
      if (FwWordWrite(gsv, &idx, &cur, row, b->word_field, n->text) != 0) return FwBufFree(gsv, &cur), -2;
      word_row++;
      n->row = row;
      n->written = nullptr;
      // Links the words in row order, which lets IdxSideTablesWrite take the texts from memory.
      if (b->words_tail != nullptr)
        b->words_tail->written = n;
      else
        b->words = n;
      b->words_tail = n;
      b->word_count++;
    }
    FwBufFree(gsv, &cur);
    if (ENG_yield(gsv, 701) != 0) return -2;
  }
  return 0;
}

int IdxSideTablesWrite(Gsv* gsv, FwBuild* b, SdbTable* words) {
  if (!(b->flags & (kIdxCasedex | kIdxStemdex | kIdxSoundex)) || b->word_count == 0) return 0;
  MSG_push(gsv, kMsgInfo, kStatusIdxSide);
  // CASEDEX, SOUNDEX, then STEMDEX.
  static const int kOrder[3] = {0, 2, 1};
  // The words as just written (rows 0 on, in the chain's order), else as
  // the table gives them back.
  std::vector<std::string> texts;
  const int word = SdbFieldFind(gsv, words, "FWWORD");
  const int32_t rows = word >= 0 ? SdbNumRecords(gsv, words, word) : -1;
  // The chain is used only if it accounts for the whole field: as many rows as words, and each
  // node's row equal to its place. A field that held other rows before is read back from the table
  // instead.
  bool chained = rows == b->word_count;
  for (const IdxWordNode* n = b->words; chained && n != nullptr; n = n->written) {
    chained = n->row == static_cast<int32_t>(texts.size());
    texts.emplace_back(n->text, strnlen(n->text, 255));  // as a 256-byte read gives it
  }
  if ((!chained || static_cast<int32_t>(texts.size()) != rows) && FwWordsRead(gsv, words, &texts) != 0)
    return -2;
  for (int which : kOrder) {
    if (!(b->flags & kFwSideIndexes[which].flag)) continue;
    MSG_push(gsv, kMsgVerbose, 4297 + (which == 0 ? 0 : which == 2 ? 2 : 1));
    if (FwSideTableWrite(gsv, words, which, texts) != 0) return -2;
  }
  MSG_push(gsv, kMsgInfo, 4300);
  return ENG_yield(gsv, 703) != 0 ? -2 : 0;
}

// Writes one chunk as a complete index. The order matters: the side tables use the word chain that
// IdxWordsWrite leaves behind, so they come after it.
int IdxRunWrite(Gsv* gsv, FwBuild* b, SdbTable* docs, SdbTable* words, int32_t documents, uint32_t limit) {
  int32_t stamp = 0;
  // The result is ignored on purpose of the default: a document table without a stamp gives 0.
  DddStampGet(gsv, docs, &stamp);
  if (AuxWidthsInit(gsv, words, b->aux0_width, b->aux1_width) != 0) return -2;
  if (FwIdxSetStamp(gsv, words, documents) != 0 || FwIdxSetCount3(gsv, words, stamp) != 0 ||
      FwIdxSetCount5(gsv, words, static_cast<int32_t>(TIME_now(gsv))) != 0) {
    return -2;
  }
  if (IdxWordsWrite(gsv, b, words, limit) != 0) return -2;
  if (IdxSideTablesWrite(gsv, b, words) != 0) return -2;
  if ((b->flags & kIdxNumwords) && b->numwords_field >= 0) {
    // The counts are widened to 32 bits, the form in which the field writer takes them.
    const std::vector<int32_t> counts(b->numwords, b->numwords + std::max(b->numwords_count, 0));
    if (SdbFieldWriteInts(gsv, words, b->numwords_field, 0, counts.data(), b->numwords_count) != 0) return -2;
  }
  return 0;
}

// Brings the per-document fields up to n records, so that a document which gave no value for a
// field still has a row there.
int IdxDocTableFinish(Gsv* gsv, SdbTable* docs, int32_t n) {
  const int count = SdbFieldCount(gsv, docs);
  if (count < 0) return -2;
  std::vector<uint8_t> marks(static_cast<size_t>(count) + 1, 0);
  if (SdbFieldMarks(gsv, docs, marks.data()) != 0) return -2;
  const int docid = SdbFieldFind(gsv, docs, "_DOCID");
  // Clearing the mark makes sure that the loop below does not pass the field over; "_SECURITY" is
  // treated likewise.
  if (docid >= 0) marks[static_cast<size_t>(docid)] = 0;
  const int security = SdbFieldFind(gsv, docs, "_SECURITY");
  if (security >= 0 && (SdbFieldType(gsv, docs, security) & 0x0F) != kSdbConstant) {
    int32_t v = 0;
    if (SdbNumRecords(gsv, docs, security) > 0) {
      if (SdbFieldReadInt(gsv, docs, security, 0, &v) != 0 ||
          SdbFieldWriteInt(gsv, docs, security, 0, v) != 0) {
        return -2;
      }
    }
    marks[static_cast<size_t>(security)] = 0;
  }
  for (int f = 0; f < count; f++) {
    if (marks[static_cast<size_t>(f)]) continue;
    // A field that holds one record, or a constant, applies to the whole table and is not filled
    // per document.
    if (SdbFieldMaxRecords(gsv, docs, f) == 1) continue;
    if ((SdbFieldType(gsv, docs, f) & 0x0F) == kSdbConstant) continue;
    if (SdbNumRecords(gsv, docs, f) < n && SdbFieldFill(gsv, docs, f, n) != 0) return -2;
  }
  const int docidx = SdbFieldFind(gsv, docs, "_DOCIDX");
  if (docidx >= 0) {
    const uint8_t zero[12] = {};
    if (SdbFieldWrite(gsv, docs, docidx, 0, zero, sizeof zero) != 0) return -2;
  }
  // Documents that failed are marked deleted already.
  return PartDeletedMarkSet(gsv, docs, n);
}

int PartDescWrite(Gsv* gsv, SdbTable* table) {
  const int field = SdbFieldFind(gsv, table, "_PARTDESC");
  if (field < 0) return -2;
  char when[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The local time goes into a structure of this call, not into storage shared with other threads.
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &tm);
  char text[256];
  const char* program = gsv->progname != nullptr ? gsv->progname : "ftq";
  std::snprintf(text, sizeof text, "%s (%s) - %s", program, "full-text engine 1.2.0", when);
  return SdbFieldWriteStr(gsv, table, field, 0, text) == 0 ? 0 : -2;
}

int DddStampSet(Gsv* gsv, SdbTable* table, int32_t value) {
  const int field = SdbFieldFind(gsv, table, "_DDDSTAMP");
  if (field < 0) return -2;
  return SdbFieldWriteInt(gsv, table, field, 0, value) == 0 ? 0 : -2;
}

int DddStampGet(Gsv* gsv, SdbTable* table, int32_t* value) {
  *value = 0;
  const int field = SdbFieldFind(gsv, table, "_DDDSTAMP");
  if (field < 0 || SdbNumRecords(gsv, table, field) < 1) return -2;
  return SdbFieldReadInt(gsv, table, field, 0, value) == 0 ? 0 : -2;
}

// The first of these fields that exists decides, even if a later one has more records. The count
// is cut to 16 bits, the width of a document number.
int32_t IdxDocCount(Gsv* gsv, SdbTable* docs) {
  for (const char* name : {"SrkQgwKey", "_DOCID", "DOCFORMAT", "DOC"}) {
    const int field = SdbFieldFind(gsv, docs, name);
    if (field >= 0) {
      const int32_t n = SdbNumRecords(gsv, docs, field);
      return n < 0 ? -2 : n & 0xFFFF;
    }
  }
  return -2;
}

// Builds a bitmap with a set bit for a deleted document. Returning 0 with *out null means that the
// table has neither field and so marks no deletions; otherwise *out is a block from the general
// heap, handed to the caller.
int PartDeletedBits(Gsv* gsv, SdbTable* table, int32_t count, uint8_t** out) {
  *out = nullptr;
  if (count == 0) count = IdxDocCount(gsv, table);
  if (count < 0) return -2;
  const int security = SdbFieldFind(gsv, table, "_SECURITY");
  const int del = security < 0 ? SdbFieldFind(gsv, table, "_DELETE") : -1;
  if (security < 0 && del < 0) return 0;
  // The extra byte covers a count that is not a multiple of 8 and keeps the block from being empty
  // at a count of 0.
  auto* bits = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, static_cast<size_t>(count) / 8 + 1, 53));
  if (bits == nullptr) return MSG_push(gsv, kMsgError, -28608), -2;
  std::memset(bits, 0, static_cast<size_t>(count) / 8 + 1);
  for (int32_t d = 0; d < count; d++) {
    bool deleted;
    if (security >= 0) {
      // Passes the security test when no bit above the low 24 is set.
      const uint32_t v = static_cast<uint32_t>(ReadInt(gsv, table, security, d, 0));
      deleted = (v & ~0x00FFFFFFu) != 0;
    } else {
      // "_DELETE" is read only when "_SECURITY" is missing. Anything but an empty text or "0"
      // means deleted, and a row beyond the records leaves the text empty.
      char text[8] = {};
      if (d < SdbNumRecords(gsv, table, del)) SdbFieldToText(gsv, table, del, d, text, sizeof text, 0);
      deleted = std::strcmp(text, "0") != 0 && text[0] != 0;
    }
    // Document 10 is bit 2 of byte 1.
    if (deleted) bits[d >> 3] = static_cast<uint8_t>(bits[d >> 3] | (1u << (d & 7)));
  }
  *out = bits;
  return 0;
}
