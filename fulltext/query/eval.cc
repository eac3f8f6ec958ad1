/*
 * Evaluates a query tree over one partition into a vector of bits or score bytes, and turns such
 * vectors into sorted row lists. EvalNode is the centre: it clears the vector, tries the stored
 * topic result, otherwise dispatches by operator class, may store what came out, and applies the
 * candidates last. EvalWordsAhead and EvalPrefetch ask for the word reads of coming partitions
 * beforehand and change no result. The rest serves callers of that core: readers that fill stored
 * topics, named sets, document lengths, fixed-point weights and the result list. EvalInstall
 * connects the evaluator to the layers that call it through hooks.
 */
#include "fulltext/query/eval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/topic_index.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/pos_eval.h"
#include "fulltext/query/score.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/query/eval_internal.h"

using namespace ftq_eval;

// Fills ctx->vector for one node. A negative return leaves the vector zero where evaluation
// failed, so a caller does not meet half a result there. Zero or a positive value is success, and
// the evaluator's value is passed on as it is.
int EvalNode(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx) {
  if (node == nullptr || ctx == nullptr || ctx->reader == nullptr || ctx->vector == nullptr) return -2;
  std::memset(ctx->vector, 0, VectorBytes(ctx));
  // A negative pair means that the node has no stored form; it is then evaluated each time and not
  // stored.
  const int pair = CachePair(node);
  TopicIndexCursor* cache = pair >= 0 ? CacheCursor(gsv, ctx->reader, pair) : nullptr;
  if (cache != nullptr && CacheLoad(gsv, node, ctx, cache) == 1) {
    if (ctx->candidates != nullptr) Restrict(ctx);
    return 0;
  }
  int r = -2;
  const int op_class = AccessOpClass(gsv, node->op);
  // Only a word leaf gets ctx->rows. The clearing is done in the caller's own context and outlasts
  // this call.
  if (op_class != kOpClassWord) ctx->rows = nullptr;
  switch (op_class) {
    case kOpClassCombiner:
      r = EvalCombiner(gsv, parameter, node, ctx);
      break;
    case kOpClassProximity:
      r = EvalProx(gsv, node, ctx);
      break;
    case kOpClassWord:
      r = EvalWord(gsv, node, ctx);
      break;
    case kOpClassRelational:
      r = EvalRelational(gsv, parameter, node, ctx);
      break;
    default:
      return -2;
  }
  if (r < 0) {
    std::memset(ctx->vector, 0, VectorBytes(ctx));
    return r;
  }
  // A stored result holds every document: it is made without candidates.
  if (cache != nullptr && ctx->store > 0 && ctx->candidates == nullptr && r == 0 &&
      EvalCacheStore(gsv, node, ctx) != 0) {
    // The node fails when its result cannot be stored, even though the vector has been worked out.
    return -2;
  }
  if (ctx->candidates != nullptr) Restrict(ctx);
  return r;
}

namespace {

// Calls `fn` with the text and match code of each of the node's word
// leaves and proximity texts; `depth` counts the combiners above the node.
template <typename Fn>
void LeafWords(Gsv* gsv, AccessObject* node, const Fn& fn, int depth) {
  // Words deeper than the limit are merely not asked for ahead; the search reads them at their
  // turn.
  if (node == nullptr || depth > kEvalPrefetchDepth) return;
  switch (AccessOpClass(gsv, node->op)) {
    case kOpClassWord: {
      const char* word = LeafWordText(node, nullptr);
      if (word != nullptr) fn(word, MatchCode(node->op));
      break;
    }
    case kOpClassProximity: {
      const auto* table = static_cast<const ProxTable*>(node->data);
      if (table == nullptr) break;
      // Starts at 1, so entry 0 is not handed out although texts_used counts it: with texts_used
      // 3, entries 1 and 2 are.
      for (int32_t t = 1; t < table->texts_used; t++) {
        const ProxText& text = table->texts[t];
        fn(table->pool + text.offset, MatchCode(text.op));
      }
      break;
    }
    case kOpClassCombiner: {
      const auto* p = static_cast<const CombProgram*>(node->data);
      if (p == nullptr) break;
      for (int32_t i = 0; i < p->simple_count; i++) LeafWords(gsv, p->simple[i], fn, depth + 1);
      for (int32_t i = 0; i < p->nary_count; i++) LeafWords(gsv, p->nary[i], fn, depth + 1);
      break;
    }
    default:
      break;
  }
}

// The word leaves of the trees whose match code `keep` takes, each text
// and code once.
template <typename Keep>
std::vector<std::pair<const char*, int>> TreeWords(Gsv* gsv, AccessObject* const* trees, size_t tree_count,
                                                   const Keep& keep) {
  // The pairs keep the pointers they are given, not copies, so the trees must stay alive as long
  // as the list is used.
  std::vector<std::pair<const char*, int>> words;
  for (size_t t = 0; t < tree_count; t++) {
    LeafWords(
        gsv, trees[t],
        [&](const char* word, int code) {
          if (!keep(code)) return;
          for (const auto& [w, c] : words) {
            if (c == code && std::strcmp(w, word) == 0) return;
          }
          words.emplace_back(word, code);
        },
        0);
  }
  return words;
}

// One word of one partition asked ahead: its lookup, then the list of each
// row it found.
struct AheadChain {
  // Borrowed from the index array in EvalWordsAhead, which must not move while chains exist.
  FwIndex* idx = nullptr;
  const char* word = nullptr;
  int code = kFwMatchWord;
  std::vector<int32_t> rows;
  size_t lists = 0;  // rows whose list has been read or asked for
  // Set once a lookup ran through without a miss, that is, when rows is complete.
  bool looked = false;
  bool placed = false;  // the list place of rows[lists] has been read
  bool done = false;
};

// The chain's next reads, under the probe, until one of them has to be
// asked for. A failure that asked for nothing ends the chain: the search's
// own reads meet it and report it.
void AheadStep(Gsv* gsv, AheadChain* c, PfProbe* probe) {
  // A call under the probe counts as done only if it left probe->misses unchanged. Otherwise its
  // answer is not relied on, the chain stops here, and the next round makes the same call again
  // once the reads have been sent.
  if (!c->looked) {
    int32_t* rows = nullptr;
    const uint32_t misses = probe->misses;
    const int r = FwWordLookup(gsv, c->idx->table, -1, c->word, nullptr, &rows, c->code);
    // The first element is the count: {3, 10, 20, 30} gives the rows 10, 20 and 30. After a miss
    // the set may be partial, which does no harm because the repeated lookup replaces it.
    if (r == 0 && rows != nullptr) c->rows.assign(rows + 1, rows + 1 + rows[0]);
    RowsFree(gsv, rows);
    if (probe->misses != misses) return;
    c->looked = true;
    if (r != 0) c->rows.clear();
  }
  for (; c->lists < c->rows.size(); c->lists++, c->placed = false) {
    const int32_t row = c->rows[c->lists];
    if (!c->placed) {
      const uint32_t misses = probe->misses;
      // The size is not used. The call is made for what it has to read, the place of the row's
      // list.
      SdbFieldSize(gsv, c->idx->table, c->idx->list_field, row);
      if (probe->misses != misses) return;
      c->placed = true;
    }
    // With its place read, what this asks for is the list itself, which
    // nothing here waits on: the next row's reads go on at once.
    FwCursor cur{};
    cur.row = row;
    FwListLoad(gsv, c->idx, &cur, 0, 0, 4);
    // Only the read is wanted, so whatever buffer the load gave the cursor is released at once.
    FwBufFree(gsv, &cur);
    PfProbeStep(probe);
  }
  c->done = true;
}

}  // namespace

// Makes the keys once per search, so that EvalPrefetch can use them for partition after partition.
// The whole match code must equal kFwMatchWord here, while EvalWordsAhead looks at its low byte
// alone.
void EvalAheadMake(Gsv* gsv, AccessObject* const* trees, size_t tree_count, EvalAhead* out) {
  const std::vector<std::pair<const char*, int>> words =
      TreeWords(gsv, trees, tree_count, [](int code) { return code == kFwMatchWord; });
  out->keys.resize(words.size());
  for (size_t i = 0; i < words.size(); i++) FwListedKeyMake(gsv, words[i].first, &out->keys[i]);
}

void EvalPrefetch(Gsv* gsv, const EvalAhead& ahead, Part* part, int stage) {
  // A partition whose word index is not open is passed over; nothing is opened here.
  if (part == nullptr || part->words == nullptr) return;
  for (const FwListedKey& key : ahead.keys) FwListedPrefetchKey(gsv, part->words, key, stage);
}

// Builds one chain for each word in each partition, so 3 partitions and 2 words make 6, and steps
// them all in rounds. The reads that the chains miss in one round are sent together, instead of
// each chain waiting for its own. A call while another probe is set does nothing.
void EvalWordsAhead(Gsv* gsv, AccessObject* const* trees, size_t tree_count, Part* const* parts,
                    size_t count) {
  if (count == 0 || PfProbing(gsv) != nullptr) return;
  // The words looked up as themselves, by case or by stem: a lookup of
  // each reads a few places of the word index.
  const std::vector<std::pair<const char*, int>> words = TreeWords(gsv, trees, tree_count, [](int code) {
    // The low byte of the code is the kind of match. The higher bits do not affect this choice but
    // stay in the code that the lookup gets.
    const int kind = code & 0xFF;
    return kind == kFwMatchWord || kind == kFwMatchCase || kind == kFwMatchStem;
  });
  if (words.empty()) return;
  // What fails here is met again by the search's own reads, which report it.
  const uint16_t levels = MSG_setlevels(gsv, 0);
  // Sized once and not grown afterwards, because each chain holds a pointer to one of its
  // elements.
  std::vector<FwIndex> indexes(count);
  std::vector<AheadChain> chains;
  for (size_t i = 0; i < count; i++) {
    Part* part = parts[i];
    if (part == nullptr || part->state == kPartFailed) continue;
    if (part->words == nullptr) {
      // Opened now rather than at its turn; one that does not open is left
      // as it was, for its turn to open and report.
      const auto state = part->state;
      if (PartTablesOpen(gsv, part, kValidateWords) < 0 && part->state == kPartFailed) {
        PartTablesClose(gsv, part);
        part->state = state;
      }
      if (part->words == nullptr) continue;
    }
    // An index that does not open only costs its partition the reading ahead.
    if (FwIndexOpen(gsv, &indexes[i], part->words, part, 0) != 0) continue;
    for (const auto& [word, code] : words) {
      chains.emplace_back();
      chains.back().idx = &indexes[i];
      chains.back().word = word;
      chains.back().code = code;
    }
  }
  PfProbe probe;
  PfProbeSet(gsv, &probe);
  for (int round = 0; round < kEvalAheadRounds && !chains.empty(); round++) {
    const uint32_t misses = probe.misses;
    for (AheadChain& c : chains) {
      if (c.done) continue;
      PfProbeStep(&probe);
      AheadStep(gsv, &c, &probe);
    }
    PfProbeSend(gsv, &probe);
    // AheadStep leaves a chain unfinished only after a miss, so a round without one has finished
    // them all.
    if (probe.misses == misses) break;
  }
  // The probe is a local variable, so the task must let go of it before the return. There is no
  // early return after the levels were lowered, so both settings are put back on every path.
  PfProbeSet(gsv, nullptr);
  MSG_setlevels(gsv, levels);
}

// Stores the vector without its zero bytes at either end. For the bytes 0 0 5 0 7 0, first is 2
// and end is 5, so the run is 5 0 7 and the form holds the offset 2, plus kTopicRowBytes for a
// byte vector. A vector of zeros gets kTopicRowEmpty and a run of length 0. A node without a cache
// is no error and returns 0.
int EvalCacheStore(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  const int pair = CachePair(node);
  TopicIndexCursor* c = pair >= 0 ? CacheCursor(gsv, ctx->reader, pair) : nullptr;
  if (c == nullptr) return 0;
  const size_t length = VectorBytes(ctx);
  size_t first = 0;
  while (first < length && ctx->vector[first] == 0) first++;
  size_t end = length;
  while (end > first && ctx->vector[end - 1] == 0) end--;
  uint16_t form = kTopicRowEmpty;
  if (first < end) {
    // A later start is pulled back, not refused: a run that begins at 40000 is stored from 32767
    // on, with the zeros between as part of it.
    first = std::min<size_t>(first, 0x7FFF);  // the form keeps 15 bits of offset
    form = static_cast<uint16_t>(first | (ctx->kind == kEvalBytes ? kTopicRowBytes : 0));
  }
  // The node's own slot is the row in all three fields. Each is extended first if it is too short:
  // with slot 5 and 3 rows it grows to 6.
  const int32_t slot = node->stamp;
  for (int f : {c->stamp, c->flag, c->tinv}) {
    const int32_t rows = SdbNumRecords(gsv, c->table, f);
    if (rows < 0 || (rows <= slot && SdbFieldExtend(gsv, c->table, f, slot + 1) != 0)) return -2;
  }
  // Gives the write a valid address when the run is empty.
  const uint8_t none = 0;
  const uint8_t* run = first < end ? ctx->vector + first : &none;
  const auto size = static_cast<int32_t>(first < end ? end - first : 0);
  // The stamp goes last and the first failure ends the chain of writes, so a slot whose run or
  // form was not written does not receive the new stamp.
  if (SdbFieldWrite(gsv, c->table, c->tinv, slot, run, size) != 0 ||
      SdbFieldWriteInt(gsv, c->table, c->flag, slot, form) != 0 ||
      SdbFieldWriteInt(gsv, c->table, c->stamp, slot, static_cast<int32_t>(CacheStamp(node))) != 0) {
    return -2;
  }
  // The open cursor must know of the new slot too, or its row count would lag behind the table.
  c->rows = std::max(c->rows, slot + 1);
  return 0;
}

int EvalReaderNew(Gsv* gsv, void* part, void** out) {
  *out = nullptr;
  PartReader* reader = nullptr;
  if (PartReaderNew(gsv, &reader, nullptr, static_cast<Part*>(part), 0, 0) != 0) return -2;
  // An empty partition still gets one byte, so a null pointer means only that memory ran out.
  reader->scores = static_cast<uint8_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, reader->count == 0 ? 1 : reader->count, kColourPartReader));
  void* cursor = nullptr;
  if (reader->scores == nullptr || reader->result == nullptr ||
      PartValidate(gsv, reader, kValidateSystemTopics, &cursor) != 0 || cursor == nullptr) {
    // The message for memory is posted here; either way the reader is freed and the caller's
    // pointer stays null.
    if (reader->scores == nullptr) NoMemory(gsv);
    PartReaderFree(gsv, reader, -2);
    return -2;
  }
  *out = reader;
  return 0;
}

void EvalReaderFree(Gsv* gsv, void* reader) { PartReaderFree(gsv, static_cast<PartReader*>(reader), 0); }

// Arity 1 gets the bit vector and its length in bytes; any other arity gets the scores, one byte
// for each document.
uint8_t* EvalReaderTarget(Gsv*, void* reader, int arity, size_t* length) {
  auto* r = static_cast<PartReader*>(reader);
  *length = arity == 1 ? r->bit_bytes : r->count;
  return arity == 1 ? r->result : r->scores;
}

// The kind of vector is told by its address, so target must be the buffer that EvalReaderTarget
// gave out for this reader. The context has no candidates and asks for storing, which together let
// EvalNode keep the result.
int EvalReaderRun(Gsv* gsv, void* reader, AccessObject* object, uint8_t* target) {
  auto* r = static_cast<PartReader*>(reader);
  EvalContext ctx{};
  ctx.reader = r;
  ctx.vector = target;
  ctx.kind = target == r->result ? kEvalBits : kEvalBytes;
  ctx.store = 1;
  return EvalNode(gsv, 0, object, &ctx) < 0 ? -2 : 0;
}

// A descriptor is backed by a stored set or by a query tree, and the set is taken first. One with
// neither gives an empty result and 0; an unknown name gives -2.
int EvalNamedSet(Gsv* gsv, intptr_t parameter, const char* name, EvalContext* ctx) {
  if (ctx == nullptr || ctx->reader == nullptr || ctx->vector == nullptr) return -2;
  std::memset(ctx->vector, 0, VectorBytes(ctx));
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  const Part* part = ctx->reader->part;
  const uint32_t count = ctx->reader->count;
  if (d->set != nullptr) {
    // The stored set over the partition's document numbers.
    const bool bytes = KtabKind(d->set) == 3;
    // The spare byte of the bit form keeps the buffer from being empty: 20 documents need 3 bytes
    // and get 4.
    std::vector<uint8_t> stored(bytes ? count : (count + 7) / 8 + 1, 0);
    if (count > 0 && KtabRead(gsv, d->set, part->base, count, stored.data()) != 0) return -2;
    for (uint32_t doc = 0; doc < count; doc++) {
      // Byte sets carry their own scores. In a bit set a member counts 100: document 10 is bit 2
      // of byte 1.
      const uint8_t v = bytes ? stored[doc] : ((stored[doc >> 3] >> (doc & 7)) & 1) != 0 ? 100 : 0;
      if (v != 0) Put(ctx, doc, v);
    }
  } else if (d->access != nullptr) {
    // The copy shares the vector but drops the candidates, so the definition is evaluated whole,
    // which EvalNode requires before it stores a result. The candidates are applied below, once
    // for both kinds of descriptor.
    EvalContext own = *ctx;
    own.candidates = nullptr;
    if (EvalNode(gsv, parameter, static_cast<AccessObject*>(d->access), &own) < 0) return -2;
  }
  if (ctx->candidates != nullptr) Restrict(ctx);
  return 0;
}

// A stored set answers for the single document. A query tree has to be run over the whole
// partition to get one value, which makes this the costly path.
int EvalNamedDoc(Gsv* gsv, const char* name, uint32_t doc, int32_t* result) {
  *result = 0;
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  if (d->set != nullptr) {
    uint32_t value = 0;
    if (KtabGet(gsv, d->set, doc, &value) != 0) return -2;
    *result = KtabKind(d->set) == 3 ? static_cast<int32_t>(value) : value != 0 ? 100 : 0;
    return 0;
  }
  if (d->access == nullptr) return 0;
  // Evaluated over the partition that holds the document.
  Part* part = nullptr;
  uint32_t row = 0;
  if (PartSetDocMapLookup(gsv, doc, &part, &row) != 0 || part == nullptr || row >= part->count) return -2;
  PartReader* reader = nullptr;
  if (PartReaderNew(gsv, &reader, nullptr, part, 0, 0) != 0) return -2;
  // The row was checked against the count, so there is at least one element and the pointer is not
  // null.
  std::vector<uint8_t> values(part->count, 0);
  EvalContext ctx{};
  ctx.reader = reader;
  ctx.vector = values.data();
  ctx.kind = kEvalBytes;
  const int r = EvalNamedSet(gsv, 0, name, &ctx);
  // Freed before the outcome is looked at, so that both ways out release the reader.
  PartReaderFree(gsv, reader, 0);
  if (r != 0) return -2;
  *result = values[row];
  return 0;
}

// Answers 1 when the definition has to be evaluated and 0 when it need not be. In doubt the answer
// is 1, and the return is still 0; only a query other than kKbQueryDefinition gives -2.
int KbDefinitionQuery(Gsv* gsv, Kb* kb, uint32_t node, int query, int32_t* result) {
  *result = 0;
  if (query != kKbQueryDefinition) return -2;
  if (kb == nullptr || (kb->flags & kKbFlagDefinitions) == 0) return 0;
  // A link stands for the definition of its target.
  uint32_t handle = node;
  // Followed for one step: the target's handle goes to the operator read as it is.
  if ((node & kTpcLinkBit) != 0) {
    int32_t target = 0;
    if (kb->ops.GetValue == nullptr || kb->ops.GetValue(gsv, kb, node, kAccessAttrLinkTarget, &target) != 0) {
      *result = 1;
      return 0;
    }
    handle = static_cast<uint32_t>(target);
  }
  int32_t op = 0;
  if (kb->ops.GetValue == nullptr || kb->ops.GetValue(gsv, kb, handle, kAccessAttrOperator, &op) != 0 ||
      op == 0) {
    *result = 1;  // a definition that cannot be read is evaluated
    return 0;
  }
  // Field definitions are tests of the document table: always evaluated.
  *result = AccessOpClass(gsv, static_cast<uint32_t>(op)) == kOpClassRelational ? 1 : 0;
  return 0;
}

int PidxMapNew(Gsv* gsv, Nmap** map) { return NmapNew(gsv, map, 0, 4); }

void PidxMapFree(Gsv* gsv, Nmap* map) { NmapFree(gsv, map); }

// Clears the range before setting it, so a new value replaces an old one. PidxMapAdd sets without
// clearing.
int PidxMapSet(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value) {
  if (map == nullptr || length == 0) return -2;
  NmapRemove(gsv, map, start, length);
  return NmapSet(gsv, map, start, length, value) == 0 ? 0 : -2;
}

int PidxMapAdd(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value) {
  if (map == nullptr || length == 0) return -2;
  return NmapSet(gsv, map, start, length, value) == 0 ? 0 : -2;
}

int64_t PidxOffset(Gsv* gsv, Nmap* map, uint32_t number) {
  uint32_t offset = 0, value = 0;
  if (map == nullptr || NmapLookup(gsv, map, number, nullptr, &offset, &value) != 0) return -1;
  // Widened before adding, so the sum of two 32-bit numbers cannot wrap. An offset of 20 and a
  // value of 1000 give 1020, and -1 stays free to mean that there is no mapping.
  return static_cast<int64_t>(offset) + value;
}

namespace {

// The counts of rows 0 to `rows` of a fixed-width integer field in one read
// of the span; false (nothing written) when the field is not one, or the
// read failed, so that the caller reads row by row. The tables of a
// partition being searched are finished, so the span holds every row.
bool DocLengthsSpan(Gsv* gsv, SdbTable* table, int field, int32_t rows, uint16_t* lengths) {
  // The low half of the type byte tells how the field is stored and the high half what it holds.
  // Widths above 4 are refused because a value is taken out as 32 bits.
  const int type = SdbFieldType(gsv, table, field);
  const int width = SdbFieldWidth(gsv, table, field);
  const int kind = type & 0xF0;
  if ((type & 0x0F) != kSdbFixwidth || (kind != kSdbSigned && kind != kSdbUnsigned) || width < 1 ||
      width > 4) {
    return false;
  }
  std::vector<uint8_t> span(static_cast<size_t>(rows) * static_cast<size_t>(width));
  if (SdbFieldReadRows(gsv, table, field, 0, rows, span.data(), static_cast<int32_t>(span.size())) != 0) {
    return false;
  }
  const int is_unsigned = kind != kSdbSigned;
  for (int32_t r = 0; r < rows; r++) {
    const int32_t v = SdbGetUInt(span.data() + static_cast<size_t>(r) * width, width, is_unsigned);
    // Held to what the array can store: 70000 becomes 65535, and a negative count becomes 0.
    lengths[r] = static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
  }
  return true;
}

// The word counts of a partition's documents, kept beside the table that
// holds them for as long as it is not written.
struct LengthsMemo {
  // The memo holds for one generation of the table, one field and one number of rows;
  // EvalDocLengths compares all three before it uses the counts.
  uint32_t generation = 0;
  int field = -1;
  std::vector<uint16_t> lengths;
};

// Passed to both SdbMemoFind and SdbMemoKeep, so a memo looked up with this function is one that
// was kept with it.
void LengthsMemoFree(Gsv*, void* memo) { delete static_cast<LengthsMemo*>(memo); }

}  // namespace

// Fills reader->doc_lengths once; later calls return at once. It takes the counts from the memo,
// else from one read of the span, else row by row.
int EvalDocLengths(Gsv* gsv, PartReader* reader) {
  if (reader->doc_lengths != nullptr) return 0;
  const size_t n = reader->count == 0 ? 1 : reader->count;
  auto* lengths = static_cast<uint16_t*>(HEAP_alloc_huge(gsv, gsv->heap, n * 2, kColourPartReader));
  if (lengths == nullptr) return NoMemory(gsv);
  // The counts stand beside the documents, or in the word index; rows
  // without one count kEvalDefaultWords.
  SdbTable* docs = reader->part->docs;
  int f = docs != nullptr ? SdbFieldFind(gsv, docs, "NUMWORDS") : -1;
  if (f < 0 && reader->part->words != nullptr) {
    docs = reader->part->words;
    f = SdbFieldFind(gsv, docs, "NUMWORDS");
  }
  // A failed count of rows becomes 0, and a field with more rows than the partition has documents
  // is cut off, so the array is not overrun.
  const int32_t rows = f >= 0 ? std::clamp<int32_t>(SdbNumRecords(gsv, docs, f), 0, reader->count) : 0;
  // Documents past the stored rows get the default: with 10 documents and 7 rows, that is rows 7
  // to 9.
  std::fill(lengths + rows, lengths + n, kEvalDefaultWords);
  if (rows > 0) {
    auto* memo = static_cast<LengthsMemo*>(SdbMemoFind(docs, LengthsMemoFree));
    if (memo != nullptr && memo->generation == docs->generation && memo->field == f &&
        memo->lengths.size() == static_cast<size_t>(rows)) {
      std::copy(memo->lengths.begin(), memo->lengths.end(), lengths);
    } else {
      bool whole = DocLengthsSpan(gsv, docs, f, rows, lengths);
      if (!whole) {
        whole = true;
        for (int32_t r = 0; r < rows; r++) {
          int32_t v = 0;
          // Set first, so a row that cannot be read keeps the default. One such row makes the
          // counts unfit for the memo, but this search still uses them.
          lengths[r] = kEvalDefaultWords;
          if (SdbFieldReadInt(gsv, docs, f, r, &v) == 0) {
            lengths[r] = static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
          } else {
            whole = false;
          }
        }
      }
      // Counts read whole are kept for the next search of the partition.
      if (whole && memo == nullptr) {
        memo = new LengthsMemo;
        // The table owns the memo only when this returns true. Otherwise it is deleted here, and
        // the lengths are still good for this reader.
        if (!SdbMemoKeep(docs, memo, LengthsMemoFree)) {
          delete memo;
          memo = nullptr;
        }
      }
      if (memo != nullptr) {
        memo->generation = docs->generation;
        memo->field = f;
        if (whole) {
          memo->lengths.assign(lengths, lengths + rows);
        } else {
          // An emptied list cannot equal a row count above 0, so the next search reads the table
          // again.
          memo->lengths.clear();
        }
      }
    }
  }
  reader->doc_lengths = lengths;
  return 0;
}

// Scores of 0 to 100 become fractions of 0x8000. Tens and units are looked up apart and added: 57
// gives 16384 + 2294 = 18678. Only the low seven bits count, and anything from 100 up is exactly
// 0x8000.
uint16_t ScoreToFixed(int value) {
  static const uint16_t kTens[] = {0, 3277, 6554, 9830, 13107, 16384, 19661, 22938, 26214, 29491};
  static const uint16_t kUnits[] = {0, 328, 655, 983, 1311, 1638, 1966, 2294, 2621, 2949};
  const int p = value & 0x7F;
  if (p >= 100) return 0x8000;
  return static_cast<uint16_t>(kTens[p / 10] + kUnits[p % 10]);
}

// Dividing by 327, a little under a hundredth of 0x8000, makes up for the rounding in the tables,
// so each score comes back as it went in: 655 gives 2, where 328 would give 1. The cap is for
// inputs above 0x8000.
int FixedToScore(int value) { return std::min(100, std::max(0, value) / 327); }

uint16_t WeightToFixed(Gsv* gsv, const char* text) {
  const int w = ScoreParse(gsv, text);
  // Text that is no score gives full weight.
  return ScoreToFixed(w < 0 ? 100 : w);
}

namespace {

// A text is cut to this many bytes before it is compared, so texts that differ only further on
// count as equal.
constexpr int kSortTextMax = 64;

// One sort key's values for the listed rows: numbers, or texts.
struct SortValues {
  // Chooses which of the two lists is filled; its index is the position in the row list as it
  // stood before this key.
  bool text = false;
  bool unsorted = false;  // the key leaves its runs as they are
  // The values are scores, so a long run can be sorted by counting.
  bool relevance = false;
  std::vector<int64_t> numbers;
  std::vector<std::string> texts;
};

// The values of a field key: by the field's data type; a field that keeps
// document order, or does not exist, leaves its runs unsorted.
int FieldValues(Gsv* gsv, PartReader* reader, const char* name, const std::vector<uint16_t>& rows,
                SortValues* out) {
  void* docs_out = nullptr;
  if (PartValidate(gsv, reader, kValidateDocs, &docs_out) < 0) return -2;
  SdbTable* docs = reader->part->docs;
  const int f = docs != nullptr ? SdbFieldFind(gsv, docs, name) : -1;
  if (f < 0) {
    out->unsorted = true;
    return 0;
  }
  const int type = SdbFieldType(gsv, docs, f);
  const int kind = type & 0x0F;
  if (type < 0 || kind == kSdbConstant || kind > kSdbAutoval) {
    out->unsorted = true;
    return 0;
  }
  const int data = type & 0xF0;
  const int32_t stored = SdbNumRecords(gsv, docs, f);
  out->text = data == kSdbText || data == kSdbFloat;
  for (uint16_t row : rows) {
    if (out->text) {
      char text[kSortTextMax + 1] = "";
      // A row past the stored ones has the empty text, or 0 in a number field.
      if (row < stored) SdbFieldToText(gsv, docs, f, row, text, sizeof text, 0);
      out->texts.emplace_back(text);
    } else {
      int32_t v = 0;
      if (row < stored) SdbFieldReadInt(gsv, docs, f, row, &v);
      // Widened by sign, so that an unsigned 0xFFFFFFFF sorts as 4294967295 and not as -1.
      out->numbers.push_back(data == kSdbSigned ? int64_t{v} : int64_t{static_cast<uint32_t>(v)});
    }
  }
  return 0;
}

}  // namespace

// Lists the rows that pass candidates and threshold, then sorts them key by key. Each key sorts
// only within the runs that the earlier keys left equal. With scores 5, 9, 5 and a descending key,
// the order becomes 9, 5, 5, and the next key sees only positions 1 and 2. Rows are kept in 16
// bits, which bounds the partition size this can serve.
int ResultListBuild(Gsv* gsv, ResultListRequest* request, PartReader* reader) {
  const uint32_t count = reader->count;
  // At least 1, so a document with the value 0 is not listed even when the request asks for a
  // threshold of 0.
  const int threshold = request->threshold <= 0 ? 1 : request->threshold;
  request->rows = nullptr;
  request->count = 0;
  auto value = [&](uint32_t d) -> int {
    if (request->kind == kEvalBits) return (request->values[d >> 3] >> (d & 7)) & 1;
    return request->values[d];
  };
  std::vector<uint16_t> rows;
  for (uint32_t d = 0; d < count; d++) {
    if (Candidate(request->candidates, d) && value(d) >= threshold) rows.push_back(static_cast<uint16_t>(d));
  }
  // Without keys, relevance in the request's direction.
  ResultListKey relevance{nullptr, request->descending, nullptr};
  const ResultListKey* keys = request->key_count > 0 ? request->keys : &relevance;
  // Bits carry no relevance to sort by: without keys they stay in document order.
  const int32_t key_count =
      request->key_count > 0 ? request->key_count : (request->kind == kEvalBytes ? 1 : 0);
  const char* label = RetLabel(gsv, 2);
  // Runs of rows that the keys so far leave equal: [begin, end) pairs.
  std::vector<std::pair<size_t, size_t>> runs;
  if (rows.size() > 1) runs.emplace_back(0, rows.size());
  uint32_t comparisons = 0;
  std::vector<size_t> order;
  for (int32_t k = 0; k < key_count && !runs.empty(); k++) {
    const ResultListKey& key = keys[k];
    SortValues sv;
    if (key.name == nullptr || key.name[0] == 0) {
      sv.relevance = true;
      for (uint16_t r : rows) sv.numbers.push_back(value(r));
    } else if (NamesDescriptor(key.name)) {
      std::vector<uint8_t> named(count + 8u, 0);
      EvalContext ctx{};
      ctx.reader = reader;
      ctx.vector = named.data();
      ctx.kind = kEvalBytes;
      // The rows were filtered already, so the named set is evaluated without candidates. Its
      // failure fails the list, which then stays null with count 0.
      if (EvalNamedSet(gsv, 0, key.name, &ctx) != 0) return -2;
      sv.relevance = true;
      for (uint16_t r : rows) sv.numbers.push_back(named[r]);
    } else if (label != nullptr && std::strcmp(key.name, label) == 0) {
      // This label stands for the row number itself, that is, the order within the partition.
      for (uint16_t r : rows) sv.numbers.push_back(r);
    } else if (FieldValues(gsv, reader, key.name, rows, &sv) != 0) {
      return -2;
    }
    // Rows and runs stay as they are, so the next key works on the same runs.
    if (sv.unsorted) continue;
    // Positions in `rows` carry their values along.
    std::vector<size_t> at(rows.size());
    // The positions are sorted rather than the rows, because the values are found by position. The
    // rows follow once all runs are done.
    for (size_t i = 0; i < at.size(); i++) at[i] = i;
    auto compare = [&](size_t a, size_t b) -> int {
      // Gives the task a turn during long sorts. Its answer is not used, so a sort runs to its
      // end.
      if (++comparisons % kEvalYieldEvery == 0) TASK_wait(gsv, 0, 0, 0, 0);
      int c = 0;
      if (sv.text) {
        const char* x = sv.texts[a].c_str();
        const char* y = sv.texts[b].c_str();
        c = key.compare != nullptr ? key.compare(gsv, x, y) : gsv->lng.compare(gsv, x, y);
      } else {
        c = sv.numbers[a] < sv.numbers[b] ? -1 : sv.numbers[a] > sv.numbers[b] ? 1 : 0;
      }
      return key.descending ? -c : c;
    };
    std::vector<std::pair<size_t, size_t>> next;
    for (const auto& [begin, end] : runs) {
      auto first = at.begin() + static_cast<ptrdiff_t>(begin);
      auto last = at.begin() + static_cast<ptrdiff_t>(end);
      // Long runs of scores skip the comparisons. Both branches are stable, so they leave equal
      // rows in the same order.
      if (sv.relevance && end - begin >= 32) {
        // Counting order: 101 buckets, stable.
        std::vector<std::vector<size_t>> buckets(101);
        for (auto it = first; it != last; ++it) {
          // The clamp keeps the bucket index within 0 to 100.
          buckets[static_cast<size_t>(std::clamp<int64_t>(sv.numbers[*it], 0, 100))].push_back(*it);
        }
        auto out = first;
        for (int b = 0; b <= 100; b++) {
          // Descending order walks the buckets from 100 down, but each bucket from its front, so
          // equal scores are not reversed.
          for (size_t i : buckets[static_cast<size_t>(key.descending ? 100 - b : b)]) *out++ = i;
        }
      } else {
        std::stable_sort(first, last, [&](size_t a, size_t b) { return compare(a, b) < 0; });
      }
      // Equal values now stand side by side, so comparing with the first of a group finds its end.
      // A group of one is settled and is dropped.
      for (size_t i = begin; i < end;) {
        size_t j = i + 1;
        while (j < end && compare(at[i], at[j]) == 0) j++;
        if (j - i > 1) next.emplace_back(i, j);
        i = j;
      }
    }
    std::vector<uint16_t> sorted(rows.size());
    for (size_t i = 0; i < at.size(); i++) sorted[i] = rows[at[i]];
    rows.swap(sorted);
    runs.swap(next);
  }
  // Documents that every key leaves equal: in document order, reversed, or
  // as they stand.
  if (request->ties == 1) {
    for (const auto& [begin, end] : runs) {
      std::reverse(rows.begin() + static_cast<ptrdiff_t>(begin), rows.begin() + static_cast<ptrdiff_t>(end));
    }
  }
  // An empty list is a success with a null pointer and count 0. The count is set only after the
  // copy, so a failed allocation leaves it 0 as well.
  if (!rows.empty()) {
    request->rows = static_cast<uint16_t*>(HEAP_alloc_huge(gsv, gsv->heap, rows.size() * 2, kColourDefault));
    if (request->rows == nullptr) return NoMemory(gsv);
    std::memcpy(request->rows, rows.data(), rows.size() * 2);
  }
  request->count = static_cast<int32_t>(rows.size());
  return 0;
}

// The caller's way to give back the list of ResultListBuild. The fields are reset, so a second
// call does nothing.
void ResultListFree(Gsv* gsv, ResultListRequest* request) {
  if (request->rows != nullptr) HEAP_free_huge(gsv, gsv->heap, request->rows);
  request->rows = nullptr;
  request->count = 0;
}

// Hands PartEvaluate to the partition layer as a function pointer, after the word leaf and topic
// hooks.
void EvalInstall() {
  LeafWordInstall();
  PartTopicsInstall();
  PartEvalInstall(PartEvaluate);
}
