/*
 * Runs searches over the partitions of collections and prepares what such searches need.
 * RetOptions turns a setup record into a Retrieval holding named sets, query objects, a score
 * list, an id map and the engine hooks; RetEngRun then walks the partitions with PartSearch. Each
 * evaluated partition comes back through RetItem, which filters its rows and hands them to the row
 * callback, by default into the score list. Retrievals sit in a slot table per Gsv and are counted
 * by reference, so RetEngFree gives up their resources only with the last reference. The later
 * functions build weighted query text, rewrite topic trees for security sets, and edit
 * per-document read lists and dissemination entries.
 */
#include "fulltext/provider/retrieval.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/kb.h"
#include "fulltext/query/kb_graph.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/sysmem.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/avl_tree.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The slots of one Gsv. A handle joins the slot index (low 16 bits) and the sequence (high 16
// bits), so a slot that is used again gives out a different handle.
struct HandleTable {
  Retrieval* slots[kRetHandleSlots] = {};
  uint16_t sequence = 0;  // the last one given
};

// Only RetEngNew makes an entry, through the subscript; the other functions use find, so asking
// about a Gsv without retrievals adds nothing. RetEngFreeAll erases the entry.
std::map<Gsv*, HandleTable>& Tables() {
  static std::map<Gsv*, HandleTable> tables;
  return tables;
}

// The destination must hold kRetNameSize bytes. Longer text is cut to fit with its ending NUL, and
// a null text becomes an empty name, which here means "no set".
void Copy(char* out, const char* text) {
  std::snprintf(out, kRetNameSize, "%s", text != nullptr ? text : "");
}

// Takes the lowest free slot. The sequence and the slot change only after the allocation
// succeeded, so a failure leaves both as they were. The caller still has to set the reference
// count, which starts at zero.
int RetEngNew(Gsv* gsv, Retrieval** out) {
  HandleTable& t = Tables()[gsv];
  int slot = -1;
  for (int i = 0; i < kRetHandleSlots && slot < 0; i++) {
    if (t.slots[i] == nullptr) slot = i;
  }
  if (slot < 0) return MSG_push(gsv, kMsgError, kMsgRetTableFull), -2;
  auto* r = static_cast<Retrieval*>(HEAP_alloc(gsv, gsv->heap, sizeof(Retrieval), kColourDefault));
  if (r == nullptr) return MSG_push(gsv, kMsgError, kMsgRetTable), -2;
  *r = Retrieval{};
  // Wraps from 0xFFFF to 1 and not to 0, so that a handle is nonzero even in slot 0.
  t.sequence = t.sequence == 0xFFFF ? 1 : static_cast<uint16_t>(t.sequence + 1);
  // Sequence 3 in slot 5 gives 0x00030005.
  r->handle = static_cast<uint32_t>(t.sequence) << 16 | static_cast<uint32_t>(slot);
  t.slots[slot] = r;
  *out = r;
  return 0;
}

// Last step of freeing: the slot must be cleared before the memory goes, or RetEngFind would
// return a dangling pointer.
void RetEngRelease(Gsv* gsv, Retrieval* r) {
  auto it = Tables().find(gsv);
  if (it != Tables().end()) {
    const uint32_t slot = r->handle & 0xFFFF;
    // The slot is cleared only while it still holds this very retrieval, so a slot taken by
    // another one is left alone.
    if (slot < kRetHandleSlots && it->second.slots[slot] == r) it->second.slots[slot] = nullptr;
  }
  HEAP_free(gsv, gsv->heap, r);
}

// The rows of the session's reader: a row whose read list names other
// readers only is dropped.
void ReadListFilter(Gsv* gsv, Retrieval* r, Part* part, std::vector<uint16_t>* rows,
                    std::vector<uint8_t>* scores) {
  // Without a reader name, a document table or the field, no row is filtered.
  if (r->reader == nullptr || part->docs == nullptr) return;
  const int f = SdbFieldFind(gsv, part->docs, "_READLIST");
  if (f < 0) return;
  // One byte longer than the largest read and zeroed before each one, so the text ends in a NUL
  // for ReadListHas and nothing of the previous row's list shows through.
  std::vector<char> text(kReadListMax + 1);
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); i++) {
    const int32_t size = SdbFieldSize(gsv, part->docs, f, (*rows)[i]);
    bool allowed = true;
    if (size > 0) {
      const int32_t n = std::min<int32_t>(size, kReadListMax);
      std::memset(text.data(), 0, text.size());
      // A list that starts with a NUL names nobody and leaves the row open to every reader; a list
      // that fails to read drops the row.
      allowed = SdbFieldRead(gsv, part->docs, f, (*rows)[i], text.data(), n) == 0 &&
                (text[0] == 0 || ReadListHas(text.data(), r->reader));
    }
    // Kept rows move down in place. `kept` never passes `i`, so no row is overwritten before it
    // was looked at. Scores, when there are any, must move in step, since the two vectors are
    // matched by index. The other filters compact the same way.
    if (allowed) {
      (*rows)[kept] = (*rows)[i];
      if (!scores->empty()) (*scores)[kept] = (*scores)[i];
      kept++;
    }
  }
  rows->resize(kept);
  if (!scores->empty()) scores->resize(kept);
}

// Drops the rows of deleted documents (bit 31 of "_SECURITY"): they stay
// in the partition until it is merged away.
void DeletedFilter(Gsv* gsv, Part* part, std::vector<uint16_t>* rows, std::vector<uint8_t>* scores) {
  // The cheap ways out come first. The test for an empty vector is also needed by minmax_element
  // below, whose results are dereferenced.
  if (part->docs == nullptr || rows->empty() || PartNoneDeleted(gsv, part->docs)) return;
  const int f = SdbFieldFind(gsv, part->docs, "_SECURITY");
  if (f < 0 || rows->empty()) return;
  // Many rows: the values of the rows' span in one read.
  std::vector<uint8_t> span;
  const auto [low, high] = std::minmax_element(rows->begin(), rows->end());
  const int32_t first = *low;
  const int32_t end = static_cast<int32_t>(*high) + 1;
  // The single read pays off only for many rows, and it needs four-byte values and a field with
  // records up to the highest row. For rows between 10 and 50, first is 10 and end is 51, so the
  // span takes 41 * 4 = 164 bytes.
  if (rows->size() >= 32 && end > first && SdbFieldWidth(gsv, part->docs, f) == 4 &&
      SdbNumRecords(gsv, part->docs, f) >= end) {
    span.resize(static_cast<size_t>(end - first) * 4);
    if (SdbFieldReadRows(gsv, part->docs, f, first, end, span.data(), static_cast<int32_t>(span.size())) !=
        0) {
      // An empty span sends every row below to the read of a single value, so a failed block read
      // costs time but decides nothing.
      span.clear();
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); i++) {
    int32_t value = 0;
    const int32_t row = (*rows)[i];
    // Row 12 of a span that starts at row 10 lies at byte (12 - 10) * 4 = 8. The comma expression
    // stores the value and yields true.
    const bool read =
        !span.empty() && row >= first && row < end
            ? (value = SdbGetUInt(span.data() + static_cast<size_t>(row - first) * 4, 4, 1), true)
            : SdbFieldReadInt(gsv, part->docs, f, row, &value) == 0;
    if (read && (static_cast<uint32_t>(value) & kSecurityDeleted) != 0) continue;
    (*rows)[kept] = (*rows)[i];
    if (!scores->empty()) (*scores)[kept] = (*scores)[i];
    kept++;
  }
  rows->resize(kept);
  if (!scores->empty()) scores->resize(kept);
}

// Keeps the rows that the named set holds: a stored set by the rows'
// document ids, a set made from a query by evaluating it over the
// partition. 0 or -2.
int SetFilter(Gsv* gsv, const char* name, PartReader* reader, std::vector<uint16_t>* rows,
              std::vector<uint8_t>* scores) {
  // Both kinds of set end as a bitmap with one bit a row, which the loop at the end applies. A
  // descriptor with neither a stored set nor an access object leaves the bitmap zero, so all rows
  // are dropped.
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  // Rounded up to whole bytes, plus one spare: 10 rows take (10 + 7) / 8 + 1 = 3 bytes.
  std::vector<uint8_t> bits((reader->count + 7u) / 8 + 1, 0);
  if (d->set != nullptr) {
    for (uint16_t row : *rows) {
      uint32_t value = 0;
      // The stored set is keyed by document id, not by row, hence RetRowId. `value` starts at zero
      // for each row, so an id without an entry counts as outside the set.
      KtabGet(gsv, d->set, RetRowId(reader->part, row), &value);
      // Row 10 is bit 2 of byte 1, because 10 >> 3 is 1 and 10 & 7 is 2. The loop below tests the
      // same bit.
      if (value != 0) bits[row >> 3] |= static_cast<uint8_t>(1u << (row & 7));
    }
  } else if (d->access != nullptr) {
    // The query runs over the whole partition, not just over the rows still in hand, and fills the
    // bitmap that the loop below reads.
    EvalContext ctx{};
    ctx.reader = reader;
    ctx.vector = bits.data();
    ctx.kind = kEvalBits;
    if (EvalNode(gsv, 0, static_cast<AccessObject*>(d->access), &ctx) < 0) return -2;
  }
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); i++) {
    const uint16_t row = (*rows)[i];
    if ((bits[row >> 3] & (1u << (row & 7))) == 0) continue;
    (*rows)[kept] = row;
    if (!scores->empty()) (*scores)[kept] = (*scores)[i];
    kept++;
  }
  rows->resize(kept);
  if (!scores->empty()) scores->resize(kept);
  return 0;
}

// The id ranges of a partition: {first id, count} pairs.
std::vector<std::pair<uint32_t, uint32_t>> IdRanges(const Part* part) {
  // The ranges array holds pairs of first id and count and ends at a first id of 0. Rows it does
  // not cover count on from the partition's base. With pairs {100, 5} and {200, 3}, base 1000 and
  // 10 rows, the last pair returned is {1008, 2}. RetRowId must follow the same numbering.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t covered = 0;
  for (const uint32_t* p = part->ranges; p != nullptr && p[0] != 0 && covered < part->count; p += 2) {
    out.emplace_back(p[0], p[1]);
    covered += p[1];
  }
  if (covered < part->count) out.emplace_back(part->base + covered, part->count - covered);
  return out;
}

// True when a document id of the partition lies in the number map.
bool InRanges(Gsv* gsv, Nmap* map, const Part* part) {
  // A null map restricts nothing. Otherwise ids are probed one at a time until the first hit, so a
  // partition wholly outside the map costs one lookup for each of its documents.
  if (map == nullptr) return true;
  for (const auto& [first, count] : IdRanges(part)) {
    // The end test uses the unsigned difference, not first + count, so it still stops where a
    // range reaches the top of the 32-bit ids and `id` wraps to 0.
    for (uint32_t id = first; id - first < count; id++) {
      if (NmapLookup(gsv, map, id, nullptr, nullptr, nullptr) == 0) return true;
    }
  }
  return false;
}

// How much of a partition a following search's earlier walks have taken.
enum class Seen { kNone, kSome, kAll };

// Reports kAll only when each nonempty range lies inside a single run of the map. A range covered
// by two separate runs gives kSome, which costs a search but loses nothing, as SeenFilter then
// drops the delivered rows. A partition without documents gives kNone.
Seen SeenOf(Gsv* gsv, Nmap* seen, const Part* part) {
  bool some = false, all = true;
  for (const auto& [first, count] : IdRanges(part)) {
    if (count == 0) continue;
    // Computed in 64 bits, since first + count may pass the 32-bit limit.
    const uint64_t end = uint64_t{first} + count;
    const AvlRange* run = AvlFind(gsv, seen->tree, first, 1);
    // A run that begins at or after the end of the range does not touch it.
    if (run == nullptr || run->key >= end) {
      all = false;
      continue;
    }
    some = true;
    // For ids 100 to 109, a run of five from 100 ends at 105, short of 110, so the range is seen
    // only in part.
    if (run->key > first || uint64_t{run->key} + run->count < end) all = false;
  }
  return all && some ? Seen::kAll : some ? Seen::kSome : Seen::kNone;
}

// Records all ids of the partition, not just those that matched: a following search has then
// judged all of these documents and does not look at them again.
int SeenAdd(Gsv* gsv, Nmap* seen, const Part* part) {
  for (const auto& [first, count] : IdRanges(part)) {
    if (count > 0 && NmapSet(gsv, seen, first, count, 0) != 0) return -2;
  }
  return 0;
}

// Drops the rows an earlier walk delivered already (a partition made by a
// merge holds documents of partitions taken before).
void SeenFilter(Gsv* gsv, Retrieval* r, Part* part, std::vector<uint16_t>* rows,
                std::vector<uint8_t>* scores) {
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); i++) {
    // A lookup result of 0 means that the id is in the map. The row must first become a document
    // id, since row numbers hold only within one partition and a merge gives the documents new
    // ones.
    if (NmapLookup(gsv, r->seen, RetRowId(part, (*rows)[i]), nullptr, nullptr, nullptr) == 0) continue;
    (*rows)[kept] = (*rows)[i];
    if (!scores->empty()) (*scores)[kept] = (*scores)[i];
    kept++;
  }
  rows->resize(kept);
  if (!scores->empty()) scores->resize(kept);
}

// Declared ahead because RetItem compares the row callback with it to choose its unsorted path.
int RetRowCallbackDefault(Gsv* gsv, intptr_t, Retrieval* r, Part* part, const uint16_t* rows,
                          const uint8_t* scores, int32_t count);

// The item callback of the partition readers: the evaluated rows go to the
// row callback.
int RetItem(Gsv* gsv, void* user, PartSearchEngine*, PartReader* reader) {
  // First the partition's rows and scores are gathered in one of four ways, then the filters thin
  // them, then the row callback takes them. Rows and scores have equal length throughout.
  auto* r = static_cast<Retrieval*>(user);
  std::vector<uint16_t> rows;
  std::vector<uint8_t> scores;
  // This path needs both the default callback and a list without a sort order of its own; another
  // callback gets its rows sorted by score from the next branch.
  if (reader->scores != nullptr && r->rows == RetRowCallbackDefault && r->list != nullptr &&
      r->list->sort == nullptr) {
    // A score list files each row under its score itself: the scored rows
    // go in document order, unsorted.
    const uint32_t bytes = (reader->count + 7) / 8;
    rows.reserve(reader->result != nullptr ? reader->selected : reader->count);
    for (uint32_t at = 0; at < bytes; at++) {
      // Without a result bitmap every row is a candidate, so the byte is taken as all ones.
      unsigned bits = reader->result != nullptr ? reader->result[at] : 0xFFu;
      // Each round clears the lowest set bit. The byte 0b00010010 at index 2 gives rows 17 and 20.
      for (; bits != 0; bits &= bits - 1) {
        const uint32_t d = at * 8 + static_cast<uint32_t>(__builtin_ctz(bits));
        // The last byte can hold bits past the final row: with 10 rows, two bytes are read and
        // rows 10 to 15 must be passed over. A score of zero counts as no match.
        if (d >= reader->count || reader->scores[d] == 0) continue;
        rows.push_back(static_cast<uint16_t>(d));
        scores.push_back(reader->scores[d]);
      }
    }
  } else if (reader->scores != nullptr) {
    ResultListRequest request{};
    request.values = reader->scores;
    request.kind = kEvalBytes;
    request.candidates = reader->result;
    request.descending = 1;
    // Builds the rows in descending order of score, limited to the candidates in the bitmap. They
    // are copied out because the request's own arrays go with ResultListFree.
    if (ResultListBuild(gsv, &request, reader) != 0) return -2;
    for (int32_t i = 0; i < request.count; i++) {
      rows.push_back(request.rows[i]);
      scores.push_back(reader->scores[request.rows[i]]);
    }
    ResultListFree(gsv, &request);
  } else if (reader->result == nullptr) {
    // Neither scores nor a bitmap means that nothing restricted the partition, so all its rows
    // match, each with the score 100.
    rows.resize(reader->count);
    for (uint32_t d = 0; d < reader->count; d++) rows[d] = static_cast<uint16_t>(d);
    scores.assign(rows.size(), 100);
  } else {
    // The set bits, eight bytes at a time: a sparse result passes its empty
    // words without a test of each byte.
    rows.reserve(reader->selected);
    const uint32_t bytes = (reader->count + 7) / 8;
    // Reading eight bytes as one word puts bit n of the word at row at * 8 + n only when the
    // lowest byte comes first in memory.
    static_assert(std::endian::native == std::endian::little);
    uint32_t at = 0;
    // Stops before a word that would reach past the bitmap. For 100 rows there are 13 bytes: one
    // full word here, then five single bytes in the loop below.
    for (; at + 8 <= bytes; at += 8) {
      uint64_t word;
      std::memcpy(&word, reader->result + at, 8);
      for (; word != 0; word &= word - 1) {
        const uint32_t d = at * 8 + static_cast<uint32_t>(__builtin_ctzll(word));
        if (d < reader->count) rows.push_back(static_cast<uint16_t>(d));
      }
    }
    for (; at < bytes; at++) {
      for (unsigned bits = reader->result[at]; bits != 0; bits &= bits - 1) {
        const uint32_t d = at * 8 + static_cast<uint32_t>(__builtin_ctz(bits));
        if (d < reader->count) rows.push_back(static_cast<uint16_t>(d));
      }
    }
    scores.assign(rows.size(), 100);
  }
  // RetResultSet sets result_from_query when the result set is the selection query alone; such a
  // set is not applied to the rows here.
  if (!rows.empty() && r->result_set[0] != 0 && !r->result_from_query &&
      SetFilter(gsv, r->result_set, reader, &rows, &scores) != 0) {
    return -2;
  }
  // A query set of stored documents restricts here (one made from a query
  // restricted the evaluation).
  if (!rows.empty() && r->query_set[0] != 0 && r->selection == nullptr &&
      SetFilter(gsv, r->query_set, reader, &rows, &scores) != 0) {
    return -2;
  }
  // RetEngRun raises partly_seen only around the search of a partition that overlaps earlier
  // walks, so other partitions are spared a lookup for each row.
  if (!rows.empty() && r->partly_seen) SeenFilter(gsv, r, reader->part, &rows, &scores);
  DeletedFilter(gsv, reader->part, &rows, &scores);
  ReadListFilter(gsv, r, reader->part, &rows, &scores);
  // Counted before the return for empty rows, so that a partition without matches still moves the
  // progress on.
  r->parts_visited++;
  if (r->parts_visited > r->parts_total) r->parts_total = r->parts_visited;
  r->doc_total += reader->count;
  if (rows.empty()) return 0;
  // The callback's answer has three meanings: negative fails the search, zero goes on, and
  // positive sets `stop`, which ends the walk before the next partition without an error.
  const int answer = r->rows(gsv, r->rows_value, r, reader->part, rows.data(), scores.data(),
                             static_cast<int32_t>(rows.size()));
  // Rows that could not be added fail the search: it must not end as if
  // they had not matched.
  if (answer < 0) return -2;
  if (answer != 0) r->stop = 1;
  return 0;
}

int RetRowCallbackDefault(Gsv* gsv, intptr_t, Retrieval* r, Part* part, const uint16_t* rows,
                          const uint8_t* scores, int32_t count) {
  // A negative count or a null partition is RetEngRun's signal that the walk is over, not a batch.
  // The list's callback then gets 0 as its last argument, where RetRowsAdd passes 1 after a batch.
  if (count < 0 || part == nullptr) {
    if (r->list != nullptr && r->list->callback != nullptr) {
      return r->list->callback(gsv, r->list->user_data, r->list->documents, 0);
    }
    return 0;
  }
  return RetRowsAdd(gsv, r, part, rows, scores, count) == 0 ? 0 : -2;
}

// Whether every value of a partition's open tables reads: a search that
// failed over a partition whose tables read through failed for its query
// (a named set that does not exist, say), not for damage.
bool PartReadsThrough(Gsv* gsv, Part* part) {
  // Reads every value of up to four tables, which is slow; RetEngRun asks only after a search has
  // failed. A partition already marked as failed is not read at all.
  if (part->state == kPartFailed) return false;
  std::vector<char> buffer;
  for (SdbTable* table : {part->docs, part->words, part->system_topics, part->user_topics}) {
    if (table == nullptr) continue;
    for (int field = 0; field < table->desc->field_count; field++) {
      const int kind = SdbFieldType(gsv, table, field) & 0x0F;
      // Only the fixed and variable width kinds, told by the low four bits of the type, hold
      // values to read here; other fields are passed over.
      if (kind != kSdbFixwidth && kind != kSdbVarwidth) continue;
      const int32_t rows = SdbNumRecords(gsv, table, field);
      if (rows < 0) return false;
      for (int32_t row = 0; row < rows; row++) {
        const int32_t size = SdbFieldSize(gsv, table, field, row);
        if (size < 0) return false;
        // One buffer serves all rows. Each read is offered one byte more than the value's size, so
        // the buffer must have that byte too.
        buffer.resize(static_cast<size_t>(size) + 1);
        if (SdbFieldRead(gsv, table, field, row, buffer.data(), size + 1) != 0) return false;
      }
    }
  }
  return true;
}

// Every partition of the retrieval's collections, in order (all registered
// ones without collections).
// The partitions a search walks. A collection whose partition list does not
// load (marked DOWN or for repair, or its directory unreadable) or one of
// whose partitions does not open sets `damaged`: the search fails rather
// than answer without their documents.
std::vector<Part*> Partitions(Gsv* gsv, Retrieval* r, bool* damaged) {
  std::vector<Part*> parts;
  *damaged = false;
  // Without collections the registered partitions are taken as they are; nothing is refreshed or
  // opened, and `damaged` stays false.
  if (r->collections == nullptr) {
    int32_t cursor = 0;
    for (Part* p = PartNext(gsv, &cursor); p != nullptr; p = PartNext(gsv, &cursor)) parts.push_back(p);
    return parts;
  }
  for (int32_t i = 0; i < r->collection_count; i++) {
    Coll* c = r->collections[i];
    if (c == nullptr) continue;
    // A collection that fails to refresh is passed over, but the loop goes on, so that the other
    // collections are still refreshed and marked. The caller refuses the whole search because of
    // `damaged`.
    if (const int refreshed = PddRefresh(c); refreshed != 0) {
      // Only a collection marked as up changes to repair, so a mark set for another reason is not
      // overwritten.
      if (refreshed == 3 && c->state_mark == kCollMarkUp) CollMarkState(c, kCollMarkRepair);
      *damaged = true;
      continue;
    }
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
      if (e->part == nullptr && PddEntryOpen(c, e) != 0) {
        // One whose tables are gone was superseded since the list was read.
        char path[kPathMax + 8];
        PartPathName(c, e->number, path);
        std::strcat(path, ".ddd");
        // Tells a partition that was merged away from a damaged one: if its table file no longer
        // exists, it is skipped without failing the search.
        if (access(path, F_OK) != 0) continue;
        if (c->state_mark == kCollMarkUp) CollMarkState(c, kCollMarkRepair);
        *damaged = true;
        continue;
      }
      if (e->part != nullptr) parts.push_back(e->part);
    }
  }
  return parts;
}

}  // namespace

namespace {

// A set made from a topic node: its access object goes to a new descriptor
// named `name`, or, when `name` is empty, to an unnamed one whose name lands
// there. 0 or -2.
int SetFromNode(Gsv* gsv, uint32_t node, char* name) {
  // `name` must be a writable buffer, since the descriptor's name can be written into it.
  // RetOptions relies on this by passing an empty query set name.
  AccessObject* access = nullptr;
  if (AccessNew(gsv, &access, node, nullptr) != 0) return -2;
  DlfdCreate block{};
  block.kind = 3;  // no stored set: the node decides
  block.access = access;
  if (DlfdNew(gsv, name, &block) != 0) {
    // The access object belongs to this function until DlfdNew succeeds, so it must be freed here
    // on failure.
    AccessFree(gsv, access);
    return -2;
  }
  return 0;
}

// Copies a set name into the retrieval and references the set. 0 or -2.
int SetTake(Gsv* gsv, char* field, const char* name) {
  Copy(field, name);
  if (DlfdRef(gsv, field) != 0) {
    // A name left in the field would make SetDrop release a reference that was never taken.
    field[0] = 0;
    return -2;
  }
  return 0;
}

// An empty field holds no reference. Clearing the name afterwards makes a second call do nothing.
void SetDrop(Gsv* gsv, char* field) {
  if (field[0] != 0) DlfdRelease(gsv, field);
  field[0] = 0;
}

// Links `child` under `parent` with no weight; the link, 0 on failure.
TpcLinkId LinkUnder(Gsv* gsv, TpcNodeId parent, TpcNodeId child) {
  TpcLinkId link = 0;
  const TpcLinkWeightRecord weight{0, 127, 0};
  return TpcLinkAdd(gsv, &link, parent, child, -1, &weight) == 0 ? link : 0;
}

// A field test "name > 0" on a named set: the set's documents.
TpcNodeId SetTest(Gsv* gsv, Kb* kb, const char* name) {
  // Gives 0 on failure. The node is temporary, and the caller passes it to TempNodesFree once the
  // set has been made.
  TpcNodeId node = 0;
  return TpcRelNodeNew(gsv, kb, &node, nullptr, name, kOpCmpGreater, "0") == 0 ? node : 0;
}

// Frees the temporary nodes of a set: the links of `top` first, so that no
// node of the caller's goes with it.
void TempNodesFree(Gsv* gsv, TpcNodeId top, const std::vector<TpcLinkId>& links,
                   const std::vector<TpcNodeId>& nodes) {
  for (TpcLinkId link : links) TpcLinkRemove(gsv, link);
  if (top != 0) TpcNodeFreeIfUnused(gsv, top);
  for (TpcNodeId node : nodes) TpcNodeFreeIfUnused(gsv, node);
}

}  // namespace

// A named restriction set decides alone. Otherwise up to four parts are counted: the standard
// security set, a named security set, the selection query and the first further set. None leaves
// the name empty, one is used directly, and several are joined under an And node. r->further must
// be filled before the call, as RetOptions does.
int RetResultSet(Gsv* gsv, Retrieval* r, const RetSetup* setup, int) {
  r->result_set[0] = 0;
  if (setup->restriction_set != nullptr && setup->restriction_set[0] != 0) {
    return SetTake(gsv, r->result_set, setup->restriction_set);
  }
  const uint32_t query = setup->selection;
  Kb* kb = query != 0 ? KbOfHandle(gsv, query) : nullptr;
  std::vector<TpcNodeId> temps;
  TpcNodeId further = 0;
  // The test node for the further set needs a knowledge base, which comes only from the selection
  // query; without a query this part is left out.
  if (r->further[0][0] != 0 && kb != nullptr) {
    further = SetTest(gsv, kb, r->further[0]);
    if (further != 0) temps.push_back(further);
  }
  // The standard security set joins only when the setup asks for no refinement, option or byte
  // setting, and only if such a set exists.
  const bool t = setup->refine == 0 && setup->option == 0 && setup->byte1 == 0 && setup->byte2 == 0 &&
                 DlfdFind(gsv, kRetSecuritySet, 0) != nullptr;
  const bool sec = setup->security_set != nullptr && setup->security_set[0] != 0;
  const bool q = query != 0;
  const bool n = further != 0;
  // Adds the flags as 0 or 1. A named security set with a selection query gives 2, so both go
  // under an And node, the set as a "name > 0" test and the query as itself.
  const int parts = t + sec + q + n;
  int status = 0;
  if (parts == 0) {
    return 0;
  } else if (parts == 1 && t) {
    status = SetTake(gsv, r->result_set, kRetSecuritySet);
  } else if (parts == 1 && sec) {
    status = SetTake(gsv, r->result_set, setup->security_set);
  } else if (parts == 1) {
    status = SetFromNode(gsv, q ? query : further, r->result_set);
    // Tells RetItem that the result set is the query itself and needs no row filter.
    r->result_from_query = q;
  } else if (kb == nullptr) {
    status = -2;  // sets without a query: no knowledge base to join them in
  } else {
    TpcNodeId top = 0;
    std::vector<TpcLinkId> links;
    status = TpcNodeNew(gsv, kb, &top, nullptr, kOpRowAnd) == 0 ? 0 : -2;
    std::vector<TpcNodeId> children;
    if (status == 0 && t) children.push_back(SetTest(gsv, kb, kRetSecuritySet));
    if (status == 0 && sec) children.push_back(SetTest(gsv, kb, setup->security_set));
    for (TpcNodeId c : children) temps.push_back(c);
    if (q) children.push_back(query);
    if (n) children.push_back(further);
    for (TpcNodeId c : children) {
      const TpcLinkId link = status == 0 && c != 0 ? LinkUnder(gsv, top, c) : 0;
      // One child without a link fails the whole set: an And missing one of its parts would admit
      // more documents than it should.
      if (link == 0) status = -2;
      links.push_back(link);
    }
    // The set is made while the links still hold the tree together; only after that are the links
    // and the And node let go.
    if (status == 0) status = SetFromNode(gsv, top, r->result_set);
    // No nodes are passed here because the test nodes are all in `temps`, which is freed below, so
    // each is freed once. The caller's query is in neither list and loses only its link.
    TempNodesFree(gsv, top, links, {});
  }
  TempNodesFree(gsv, 0, {}, temps);
  return status;
}

// Builds the retrieval step by step with one reference, which is the caller's. On failure it
// returns -2 with *out null, and RetEngFree undoes the steps taken so far.
int RetOptions(Gsv* gsv, Retrieval** out, ResultList** list, const RetSetup* setup) {
  *out = nullptr;
  if (list != nullptr) *list = nullptr;
  Retrieval* r = nullptr;
  if (RetEngNew(gsv, &r) != 0) return -2;
  r->refs = 1;
  r->search = setup->search;
  r->runs_now = setup->runs_now;
  r->follow = setup->follow;
  r->flags = setup->options;
  // The preference comes back as an integer whose two low bits add to the setup's flags. They must
  // be merged before the list is made, which reads the reversed flag.
  const intptr_t pref = PREF_getstr(gsv, "_retrieval");
  if ((pref & 1) != 0) r->flags |= kRetFlagTwo;
  if ((pref & 2) != 0) r->flags |= kRetFlagReversed;
  r->refine = setup->refine;
  r->option = setup->option;
  Copy(r->restriction_set, setup->restriction_set);
  Copy(r->security_set, setup->security_set);
  // Only the pointer is kept, so the caller's array must live as long as the retrieval; each run
  // reads it again.
  r->collections = setup->collections;
  r->collection_count = setup->collection_count;
  r->rows = RetRowCallbackDefault;
  // Works on a half-built retrieval because the fields start out zeroed and a step that fails
  // resets its own pointer before coming here.
  auto fail = [&] {
    RetEngFree(gsv, r);
    return -2;
  };
  if (setup->reader != nullptr && *setup->reader != 0) {
    // The retrieval keeps a copy of its own, since ReadListFilter uses the name in every walk;
    // RetEngFree frees it.
    r->reader = HEAP_strdup(gsv, gsv->heap, setup->reader, kColourDefault);
    if (r->reader == nullptr) return fail();
  }
  for (int i = 0; i < 2; i++) {
    if (setup->further[i] != nullptr && setup->further[i][0] != 0 &&
        SetTake(gsv, r->further[i], setup->further[i]) != 0) {
      return fail();
    }
  }
  // Has to follow the loop above, because it reads the first further set from the retrieval.
  if (RetResultSet(gsv, r, setup, 3) != 0) return fail();
  // The query set: the one named, else one made from the selection query.
  if (setup->query_set != nullptr && setup->query_set[0] != 0) {
    if (SetTake(gsv, r->query_set, setup->query_set) != 0) return fail();
  } else if (setup->selection != 0 && SetFromNode(gsv, setup->selection, r->query_set) != 0) {
    return fail();
  }
  if (r->query_set[0] != 0) {
    Dlfd* d = DlfdFind(gsv, r->query_set, 1);
    if (d == nullptr) return fail();
    // Stays null for a set of stored documents, and RetItem then filters the rows by the query set
    // instead. The object is borrowed and must not be freed through this pointer.
    r->selection = static_cast<AccessObject*>(d->access);  // the descriptor's
  }
  // Ranked by the selection query itself: the readers score the query set's
  // object, which they then evaluate once.
  const bool ranks_selection = setup->ranking != 0 && setup->ranking == setup->selection &&
                               (setup->query_set == nullptr || setup->query_set[0] == 0) &&
                               r->selection != nullptr;
  if (setup->ranking != 0 && !ranks_selection && AccessNew(gsv, &r->ranking, setup->ranking, nullptr) != 0) {
    r->ranking = nullptr;
    return fail();
  }
  // A caller that passes no list pointer gets a retrieval without a score list. RetRowsAdd then
  // ignores the rows, so such a caller installs its own callback with RetEngSet.
  if (list != nullptr) {
    ResultListDesc desc{};
    desc.maximum = setup->limit;
    // The preference lifts the limit only for base kind 2.
    if (setup->base_kind == 2 && PREF_gettext(gsv, kRetUnlimitedPref) != nullptr) desc.maximum = INT32_MAX;
    desc.flags = (r->flags & kRetFlagReversed) != 0 ? kResultReversedDocs : 0;
    if (ResultScoreNew(gsv, &desc, &r->list) != 0) return fail();
    *list = r->list;
    // From here on the list belongs to the caller, and RetEngFree leaves it alone.
    r->handed_out = 1;
  }
  // The number map: every id, or only those of a stored result set.
  if (NmapNew(gsv, &r->ranges, 1, 0) != 0) {
    r->ranges = nullptr;
    return fail();
  }
  // The map lets RetEngRun skip partitions that hold no document of the set. Only runs with a
  // nonzero value belong to it, the same rule that SetFilter applies to single rows. A set made
  // from a query has no stored ids, so it gets the full range.
  Dlfd* stored = r->result_set[0] != 0 ? DlfdFind(gsv, r->result_set, 0) : nullptr;
  if (stored != nullptr && stored->set != nullptr) {
    uint32_t cursor = 0, first = 0, count = 0, value = 0;
    while (KtabNextRun(gsv, stored->set, &cursor, &first, &count, &value) == 0) {
      if (value != 0 && NmapSet(gsv, r->ranges, first, count, 0) != 0) return fail();
    }
  } else if (NmapSet(gsv, r->ranges, 0, 0xFFFFFFFFu, 0) != 0) {
    return fail();
  }
  // Only a following search walks more than once and needs to remember the documents of earlier
  // walks.
  if (r->follow && NmapNew(gsv, &r->seen, 1, 0) != 0) {
    r->seen = nullptr;
    return fail();
  }
  // Without a selection there is no restriction, and without a ranking no scoring object. Both
  // pointers are borrowed by the engine, and RetItem gets the retrieval back through `user`.
  r->engine.restriction = r->selection;
  r->engine.scoring = ranks_selection ? r->selection : r->ranking;
  r->engine.item = RetItem;
  r->engine.user = r;
  *out = r;
  return 0;
}

// Unopened partitions whose lookups' reads are asked for together.
constexpr size_t kRetWordsAheadParts = 8;
// Partitions after the one searched whose word lookups are prefetched, one
// stage of EvalPrefetch each.
constexpr size_t kRetPrefetchParts = 3;

// One walk over the partitions, 0 or -2, with the result also kept in r->status. A following
// search calls this again, and `seen` then holds back what earlier walks took. The row callback
// gets its end signal on every way out, so a consumer waiting for it is released after a failure
// too.
int RetEngRun(Gsv* gsv, Retrieval* r) {
  // The topic indexes the walk read were closed with the old topic set: its
  // table state starts again.
  if (r->topics_stale) {
    r->topics_stale = 0;
    r->engine.table_status = 0;
  }
  r->listing = 1;
  bool damaged = false;
  const std::vector<Part*> parts = Partitions(gsv, r, &damaged);
  r->listing = 0;
  // No partition is searched when one is damaged, so the callback sees the end signal and no rows.
  if (damaged) {
    r->rows(gsv, r->rows_value, r, nullptr, nullptr, nullptr, -1);
    r->status = -2;
    return -2;
  }
  // The partitions the walk will search whose word indexes are not open yet:
  // their files are likely not in memory.
  std::vector<Part*> unopened;
  for (Part* part : parts) {
    // The same tests as in the walk below, so that nothing is read ahead for partitions the walk
    // will skip.
    if (part->words == nullptr && part->state != kPartFailed && InRanges(gsv, r->ranges, part) &&
        (r->seen == nullptr || SeenOf(gsv, r->seen, part) != Seen::kAll)) {
      unopened.push_back(part);
    }
  }
  // Those word indexes open in turn as the walk reaches them: the starts of
  // all of them are asked for now, together.
  PartWordsAhead(gsv, parts.data(), parts.size());
  AccessObject* const trees[2] = {r->engine.restriction, r->engine.scoring};
  // When the ranking is the selection query both pointers are equal, and counting one tree avoids
  // fetching its words twice.
  const size_t tree_count = r->engine.scoring != r->engine.restriction ? 2 : 1;
  EvalAhead words_ahead;
  // A single partition has none after it to prefetch for; the prefetch loop below then makes no
  // calls either.
  if (parts.size() > 1) EvalAheadMake(gsv, trees, tree_count, &words_ahead);
  size_t ahead_next = 0;
  // A following search walks again over new partitions: progress counts
  // this walk.
  r->parts_visited = 0;
  // The count is 16 bits wide, so a larger number of partitions is held at 65535.
  r->parts_total = static_cast<uint16_t>(std::min<size_t>(parts.size(), 0xFFFF));
  int status = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    Part* part = parts[i];
    // Reaching the first of the next few unopened partitions: what their
    // lookups read is brought in from storage for all of them at once.
    if (ahead_next < unopened.size() && unopened[ahead_next] == part) {
      // With 20 unopened partitions this asks for 8, 8 and 4, each group when the walk reaches its
      // first member. `unopened` has the order of `parts`, so looking at one entry is enough.
      const size_t n = std::min(kRetWordsAheadParts, unopened.size() - ahead_next);
      EvalWordsAhead(gsv, trees, tree_count, unopened.data() + ahead_next, n);
      ahead_next += n;
    }
    // What the next three partitions' word lookups read comes into the
    // cache while this one is searched, a step of the lookups' chain of
    // reads a partition.
    for (size_t ahead = 1; ahead <= kRetPrefetchParts && i + ahead < parts.size(); ahead++) {
      // The next partition gets stage 2, the one after it stage 1 and the third stage 0. As the
      // walk moves on, a partition thus passes through stages 0, 1 and 2 before its own turn.
      const int stage = static_cast<int>(kRetPrefetchParts - ahead);
      EvalPrefetch(gsv, words_ahead, parts[i + ahead], stage);
    }
    // Checked before each partition. Rows already delivered stay with the consumer, but the search
    // ends as failed.
    if (MEM_limit(gsv, 0) != 0) {
      MSG_push(gsv, kMsgError, kMsgRetBlockLimit);
      status = -2;
      break;
    }
    // A stop asked for by the row callback is a normal end, so the status stays 0.
    if (r->stop) break;
    r->walk = part->sequence;
    const Seen seen = r->seen != nullptr ? SeenOf(gsv, r->seen, part) : Seen::kNone;
    if (seen == Seen::kAll || !InRanges(gsv, r->ranges, part)) {
      // A skipped partition is still counted, or the progress would not reach 100.
      RetStatsAdd(gsv, r, part);
    } else {
      r->partly_seen = seen == Seen::kSome ? 1 : 0;
      const int searched = PartSearch(gsv, &r->engine, part, 0, 0);
      // Reset at once, so the flag holds for this one partition and RetItem does not filter the
      // next one needlessly.
      r->partly_seen = 0;
      if (searched != 0) {
        // A partition the walk could not read through (a table shorter than
        // its rows, say) is damaged: its collection is marked for repair.
        auto* owner = static_cast<Coll*>(part->owner);
        // The full read of the tables stands last in the condition, so it happens only for a
        // failed search in a collection still marked as up and not after a stop.
        if (owner != nullptr && owner->state_mark == kCollMarkUp && !r->stop && !PartReadsThrough(gsv, part))
          CollMarkState(owner, kCollMarkRepair);
        status = -2;
        break;
      }
    }
    // Comes after the search, so a partition that failed is not recorded and a later walk takes it
    // again.
    if (r->seen != nullptr && SeenAdd(gsv, r->seen, part) != 0) {
      status = -2;
      break;
    }
  }
  // A null partition with the count -1 is the end signal that RetRowCallbackDefault looks for.
  r->rows(gsv, r->rows_value, r, nullptr, nullptr, nullptr, -1);
  r->status = static_cast<int16_t>(status);
  return status;
}

// The body of the task "RetEngAcalc".
int RetEngAcalc(Gsv* gsv, Retrieval* r) {
  // Holds a reference of its own during the run, so a RetEngFree from a callback cannot take the
  // retrieval away under it. The release afterwards may be the last one, which is why the status
  // is kept in a local variable.
  r->refs++;
  const int status = RetEngRun(gsv, r);
  RetEngFree(gsv, r);
  return status;
}

int RetEngLookup(Gsv* gsv, void* task, Retrieval* r) {
  if (r == nullptr) return -2;
  // Set before the run, so that RetEngWakeAll can signal the task of a following search.
  r->task = task;
  return RetEngAcalc(gsv, r);
}

// Drops one reference and releases everything when none is left. A count already at zero also
// releases, which covers a retrieval that never got its first reference.
void RetEngFree(Gsv* gsv, Retrieval* r) {
  if (r == nullptr) return;
  if (r->refs > 0) r->refs--;
  if (r->refs > 0) return;
  // Borrowed from the query set's descriptor, which is released below; freeing it here as well
  // would free it twice.
  r->selection = nullptr;  // the query set's
  AccessFree(gsv, r->ranking);
  SetDrop(gsv, r->result_set);
  SetDrop(gsv, r->query_set);
  for (char* further : r->further) SetDrop(gsv, further);
  NmapFree(gsv, r->ranges);
  NmapFree(gsv, r->seen);
  // Word-list caches left by partitions the walk did not reach.
  while (r->engine.wld_chain != nullptr) {
    WldCache* c = r->engine.wld_chain;
    // Releases the head of the chain once for each reference it still has. The count is read
    // beforehand and the loop ends as soon as the head changes, so a cache that is gone is not
    // touched.
    for (int32_t refs = c->refs; refs > 0 && r->engine.wld_chain == c; refs--) {
      WldCacheRelease(gsv, &r->engine.wld_chain, c);
    }
    // If the releases did not remove the head, the outer loop would never end.
    if (r->engine.wld_chain == c) break;
  }
  // A list given out by RetOptions is the caller's to free.
  if (r->list != nullptr && !r->handed_out) r->list->ops->Free(gsv, r->list);
  if (r->reader != nullptr) HEAP_free(gsv, gsv->heap, r->reader);
  // Must come last: it frees the memory that the lines above still read.
  RetEngRelease(gsv, r);
}

// Start with a cursor of 0 and call until null comes back. The cursor is a slot index moved past
// the one returned, so the caller may free that retrieval before the next call.
Retrieval* RetEngFind(Gsv* gsv, int32_t* cursor) {
  auto it = Tables().find(gsv);
  if (it == Tables().end() || *cursor < 0) return nullptr;
  for (int32_t i = *cursor; i < kRetHandleSlots; i++) {
    if (it->second.slots[i] != nullptr) {
      *cursor = i + 1;
      return it->second.slots[i];
    }
  }
  *cursor = kRetHandleSlots;
  return nullptr;
}

// Wakes only following searches that run in a task; without task mode there is nobody to signal.
void RetEngWakeAll(Gsv* gsv) {
  if (gsv->task_mode == 0) return;
  int32_t cursor = 0;
  while (Retrieval* r = RetEngFind(gsv, &cursor)) {
    if (r->follow && r->task != nullptr) TASK_signal(gsv, r->task, 0);
  }
}

// All retrievals are flagged before any is woken, so a woken search finds the flag set. RetEngRun
// clears it and resets the engine's table state.
void RetEngTopicsStale(Gsv* gsv) {
  int32_t cursor = 0;
  while (Retrieval* r = RetEngFind(gsv, &cursor)) r->topics_stale = 1;
  RetEngWakeAll(gsv);
}

void RetEngFreeAll(Gsv* gsv) {
  int32_t cursor = 0;
  while (Retrieval* r = RetEngFind(gsv, &cursor)) {
    // Forces the release whatever references are still held. This must not happen during a run, as
    // RetEngAcalc uses the retrieval again afterwards.
    r->refs = 1;
    RetEngFree(gsv, r);
  }
  // After the loop, because RetEngFind and RetEngRelease both need the table entry.
  Tables().erase(gsv);
}

// Reads one property chosen by number. An unknown kind returns 1 and leaves *out alone. Kinds 6
// and 7 give pointers to the name buffers inside the retrieval, valid only while it lives.
int RetEngNode(Gsv*, Retrieval* r, int kind, intptr_t* out) {
  switch (kind) {
    case 1:
      *out = static_cast<intptr_t>(r->handle);
      return 0;
    case 2:
      *out = reinterpret_cast<intptr_t>(r->list);
      return 0;
    case 3:
      *out = r->status;
      return 0;
    // Progress in percent, rounded down: 3 of 8 partitions give 37. A retrieval with no partitions
    // counts as done.
    case 4:
      *out = r->parts_total == 0 ? 100 : r->parts_visited * 100 / r->parts_total;
      return 0;
    case 5:
      *out = static_cast<intptr_t>(r->flags);
      return 0;
    case 6:
      *out = reinterpret_cast<intptr_t>(r->query_set);
      return 0;
    case 7:
      *out = reinterpret_cast<intptr_t>(r->result_set);
      return 0;
    case 8:
      *out = reinterpret_cast<intptr_t>(r->task);
      return 0;
    case 9:
      *out = reinterpret_cast<intptr_t>(r->rows);
      return 0;
    case 10:
      *out = r->rows_value;
      return 0;
    default:
      return 1;
  }
}

// Uses the numbers of RetEngNode, but only some of those can be set; other kinds return 1.
int RetEngSet(Gsv*, Retrieval* r, int kind, intptr_t value) {
  switch (kind) {
    case 3:
      r->status = static_cast<int16_t>(value);
      return 0;
    case 5:
      r->flags = static_cast<uint32_t>(value);
      return 0;
    case 9:
      // Zero brings back the default callback, so `rows` is never null and can be called without a
      // test.
      r->rows = value != 0 ? reinterpret_cast<RetRowFn>(value) : RetRowCallbackDefault;
      return 0;
    case 10:
      r->rows_value = value;
      return 0;
    // Accepted without effect.
    case 11:
      return 0;
    default:
      return 1;
  }
}

// Counts a partition that the walk skipped, in the way RetItem counts one that was searched.
// Raising the total along with the visits keeps the progress from passing 100.
void RetStatsAdd(Gsv* gsv, Retrieval* r, Part* part) {
  r->parts_visited++;
  if (r->parts_visited > r->parts_total) r->parts_total = r->parts_visited;
  r->doc_total += part->count;
  if (r->ranges == nullptr) return;
  for (const auto& [first, count] : IdRanges(part)) {
    if (count > 0) NmapSet(gsv, r->ranges, first, count, 0);
  }
}

// Follows the same numbering as IdRanges. With pairs {100, 5} and {200, 3} and base 1000, row 6 is
// the second of the second pair and gives 201, while row 9 lies past both and gives 1009.
uint32_t RetRowId(const Part* part, uint16_t row) {
  uint32_t skipped = 0;
  for (const uint32_t* p = part->ranges; p != nullptr && p[0] != 0; p += 2) {
    if (row < skipped + p[1]) return p[0] + (row - skipped);
    skipped += p[1];
  }
  return part->base + row;
}

// Files a batch under document ids in place of row numbers. Having no list or no rows is a success
// that does nothing.
int RetRowsAdd(Gsv* gsv, Retrieval* r, Part* part, const uint16_t* rows, const uint8_t* scores,
               int32_t count) {
  if (r->list == nullptr || count <= 0) return 0;
  std::vector<int32_t> offsets(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++)
    offsets[static_cast<size_t>(i)] = static_cast<int32_t>(RetRowId(part, rows[i]));
  if (r->list->ops->AddBatch(gsv, r->list, offsets.data(), 0, count, count, scores) != 0) return -2;
  // Runs after the batch is in, so the callback sees the new document count. A nonzero answer
  // stops the walk but still returns 0, since these rows were added.
  if (r->list->callback != nullptr &&
      r->list->callback(gsv, r->list->user_data, r->list->documents, 1) != 0) {
    r->stop = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Weighted queries.

char* RetWeightPrefix(Gsv* gsv, const char* piece, int weight, int negated) {
  // Puts the optional Not operator and the optional weight before a piece of query text. Weight 5
  // and "cat" give "[.05] cat". The caller frees the result.
  std::string prefix;
  // Only the low byte counts, and a value of 100 or more writes no weight. So 100 and also -1,
  // which becomes 255, leave the piece bare.
  const int w = weight & 0xFF;
  if (negated) prefix = OpName(gsv, kOpRowNot, 0);
  if (w < 100) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "[.%2.2d]", w);
    prefix += (prefix.empty() ? "" : " ") + std::string(digits);
  }
  const std::string text = prefix.empty() ? piece : prefix + " " + piece;
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

namespace {

void AppendWeighted(Gsv* gsv, std::string* out, const std::string& piece, int weight, int negated) {
  char* text = RetWeightPrefix(gsv, piece.c_str(), weight, negated);
  if (text == nullptr) return;
  *out += text;
  HEAP_free(gsv, gsv->heap, text);
}

// The expansion of a node, walked at most `depth` levels further.
bool ThesText(Gsv* gsv, const KbGraph* g, int32_t node, int depth, std::string* out) {
  // The depth limit ends the recursion on a graph that leads back to itself. On any false return
  // `out` may hold part of the text, which RetThesText throws away.
  if (node < 0 || node >= g->node_count || depth > 64) return false;
  const KbGraphNode& n = g->nodes[node];
  const char* name = n.key != nullptr && n.key[0] != 0 ? n.key : n.word != nullptr ? n.word : "";
  // A node with a field is written as a test on that field: operator, name, then the field in
  // backquotes.
  if (n.field != nullptr && n.field[0] != 0) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s `%s`", n.op_text != nullptr ? n.op_text : "", name, n.field);
    *out += text;
  } else {
    *out += name;
  }
  // A leaf ends here. Children follow in parentheses, so "car" with a child "auto" of weight 50
  // becomes "car([.50] auto)".
  if (n.child_count <= 0) return true;
  *out += "(";
  for (int32_t i = 0; i < n.child_count; i++) {
    const int32_t e = n.children[i];
    if (e < 0 || e >= g->edge_count) return false;
    const KbGraphEdge& edge = g->edges[e];
    std::string child;
    if (!ThesText(gsv, g, edge.node, depth + 1, &child)) return false;
    if (i > 0) *out += ", ";
    AppendWeighted(gsv, out, child, edge.weight, edge.kind == kKbGraphNot);
  }
  *out += ")";
  return true;
}

// A term's piece of query text: thesaurus terms through their expansion.
int RetTermPiece(Gsv* gsv, void* session, int kind, const RetTerm& term, const char* text,
                 std::string* piece) {
  // Only kind 1 goes through the thesaurus; the text of other kinds is used as it stands.
  if (kind != 1) {
    *piece = text;
    return 0;
  }
  KbGraph* graph = nullptr;
  KbGraphRequest request;
  request.topic = text;
  request.link = static_cast<KbLink*>(term.context);
  const int r = KbGraphFromText(gsv, session, request.link, text, nullptr, &request, &graph);
  if (r != 0) return r;
  char* rendered = RetThesText(gsv, graph, graph->root);
  // The rendered text is a separate string, so the graph can go before the result is checked, and
  // it is freed on both ways out.
  KbGraphFree(gsv, graph);
  if (rendered == nullptr) return -22;
  *piece = rendered;
  HEAP_free(gsv, gsv->heap, rendered);
  return 0;
}

}  // namespace

// A missing graph or a failed walk gives an empty string, not null; null is left to mean that
// memory ran out. The caller frees the result.
char* RetThesText(Gsv* gsv, const KbGraph* graph, int32_t node) {
  std::string text;
  if (graph == nullptr || !ThesText(gsv, graph, node, 0, &text)) text.clear();
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

// Sorts the terms into required and weighted pieces and joins them into one query text. The caller
// gets a record to free with RetQueryFree. Errors are -14 for an unusable count, -22 for lack of
// memory, or the code from the thesaurus expansion.
int RetQueryBuild(Gsv* gsv, void* session, const RetTermList* terms, RetQueryText** out) {
  *out = nullptr;
  if (terms == nullptr || terms->count == 0 || terms->count == 0xFFFF) return -14;
  auto* record = static_cast<RetQueryText*>(HEAP_alloc(gsv, gsv->heap, sizeof(RetQueryText), kColourDefault));
  if (record == nullptr) return -22;
  *record = RetQueryText{sizeof(RetQueryText), kRetVersion, session, nullptr};
  std::vector<std::string> required, weighted;
  for (uint16_t i = 0; i < terms->count; i++) {
    const RetTerm& t = terms->terms[i];
    const char* s = t.text != nullptr ? t.text : "";
    while (*s == ' ' || *s == '\t') s++;
    // Blank terms are left out; if all are blank, the query text is empty and the call still
    // succeeds.
    if (*s == 0) continue;
    std::string piece;
    const int r = RetTermPiece(gsv, session, terms->kind, t, s, &piece);
    if (r != 0) {
      HEAP_free(gsv, gsv->heap, record);
      return r;
    }
    // The weight doubles as a marker: -2 excludes the term, -1 requires it, and other values are
    // its weight.
    if (t.weight == -2) {
      required.push_back(std::string(OpName(gsv, kOpRowNot, 0)) + " " + piece);
    } else if (t.weight == -1) {
      required.push_back(piece);
    } else {
      char prefix[16];
      // The two-digit form would write 100 as ".100", which reads as a tenth, so full weight has a
      // form of its own. A weight of 50 gives "[.50]".
      if (t.weight == 100) {
        std::snprintf(prefix, sizeof prefix, "[1.0]");
      } else {
        std::snprintf(prefix, sizeof prefix, "[.%2.2d]", t.weight);
      }
      weighted.push_back(prefix + piece);
    }
  }
  // A single piece stands without operator and parentheses; an empty group gives empty text.
  auto group = [&](const std::vector<std::string>& pieces, OpCode op) {
    std::string text;
    if (pieces.size() > 1) text = std::string(OpName(gsv, op, 0)) + "(";
    for (size_t i = 0; i < pieces.size(); i++) text += (i > 0 ? ", " : "") + pieces[i];
    if (pieces.size() > 1) text += ")";
    return text;
  };
  const std::string req = group(required, kOpRowAnd);
  const std::string wei = group(weighted, kOpRowAccrue);
  std::string query;
  if (!required.empty() && !weighted.empty()) {
    const std::string accrue = OpName(gsv, kOpRowAccrue, 0);
    const std::string conj = OpName(gsv, kOpRowAnd, 0);
    // The required part stands in both arms, so weighted terms alone do not match. A document with
    // only the required terms scores through the .10 arm, and one that has weighted terms too
    // scores through the 1.0 arm. For a required "a" and "b" at 50, the arms are [.10](a) and
    // [1.0] And((a), ([.50]b)).
    query = accrue + "([.10](" + req + "), [1.0]" + conj + "((" + req + "), (" + wei + ")))";
  } else {
    query = !required.empty() ? req : wei;
  }
  record->text = HEAP_strdup(gsv, gsv->heap, query.c_str(), kColourDefault);
  if (record->text == nullptr) {
    HEAP_free(gsv, gsv->heap, record);
    return -22;
  }
  *out = record;
  return 0;
}

// The text is a separate allocation and must go before the record that points to it.
void RetQueryFree(Gsv* gsv, RetQueryText* record) {
  if (record == nullptr) return;
  HEAP_freeif(gsv, record->text);
  HEAP_free(gsv, gsv->heap, record);
}

// Makes a copy of the term array with each text imported for the session. The caller frees it with
// RetTermsFree and the same count; a null text stays null.
int RetTermsConvert(Gsv* gsv, void* session, int count, const RetTerm* terms, RetTerm** out) {
  *out = nullptr;
  auto* copy = static_cast<RetTerm*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(RetTerm) * static_cast<size_t>(count) + 1, kColourDefault));
  if (copy == nullptr) return -2;
  for (int i = 0; i < count; i++) {
    copy[i] = terms[i];
    // The copied entry still points at the caller's text. Clearing it first keeps RetTermsFree
    // from ever freeing a string that belongs to the caller.
    copy[i].text = nullptr;
    if (terms[i].text == nullptr) continue;
    char* text = SesImport(gsv, static_cast<SrkSession*>(session), terms[i].text);
    if (text == nullptr) {
      // Entry i has no text yet, so only the i entries before it are passed for freeing.
      RetTermsFree(gsv, copy, i);
      return -2;
    }
    copy[i].text = text;
  }
  *out = copy;
  return 0;
}

// Meant for arrays from RetTermsConvert, whose texts are heap strings; the const is cast away
// because they are owned here.
void RetTermsFree(Gsv* gsv, RetTerm* terms, int count) {
  if (terms == nullptr) return;
  for (int i = 0; i < count; i++) HEAP_freeif(gsv, const_cast<char*>(terms[i].text));
  HEAP_free(gsv, gsv->heap, terms);
}

// Clears *out before any check, so each failing call leaves it null if it was given. The count is
// tested only once the record itself has passed its check.
int16_t SrkQueryBuild(SrkSession* session, const RetTermList* terms, RetQueryText** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(terms, sizeof(RetTermList)) != 0) return kSrkBadRecord;
  if (out == nullptr) return kSrkMissingArg;
  if (terms->count == 0 || terms->count == 0xFFFF) return kSrkBadArg;
  return ApiRun(session->root, [&](Gsv* gsv) -> int {
    RetTerm* converted = nullptr;
    if (RetTermsConvert(gsv, session, terms->count, terms->terms, &converted) != 0) return kSrkNoMemory;
    // A copy of the list header points to the converted terms, so the caller's record is not
    // changed.
    RetTermList list = *terms;
    list.terms = converted;
    RetQueryText* built = nullptr;
    const int r = RetQueryBuild(gsv, session, &list, &built);
    // Freed before the result is looked at, so a failed build does not leak the converted terms.
    RetTermsFree(gsv, converted, terms->count);
    if (r != 0) return r;
    char* exported = SesExport(gsv, session, built->text);
    if (exported == nullptr) {
      RetQueryFree(gsv, built);
      return kSrkNoMemory;
    }
    // The internal text gives way to the exported one, and the record owns the new string, so
    // RetQueryFree releases it later.
    HEAP_free(gsv, gsv->heap, built->text);
    built->text = exported;
    *out = built;
    return 0;
  });
}

int16_t SrkQueryFree(RetQueryText* record) {
  // The size must match before the session pointer is read, since a record of another layout would
  // hold something else there.
  if (record == nullptr || record->size != sizeof(RetQueryText)) return kSrkBadRecord;
  auto* s = static_cast<SrkSession*>(record->session);
  if (!ApiLive(s, kSrkSession)) return kSrkBadHandle;
  return ApiRun(s->root, [&](Gsv* gsv) {
    RetQueryFree(gsv, record);
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Retrieval form of trees and reader security.

namespace {

int Precedence(Gsv* gsv, OpCode op) {
  // Any is ranked like All. The low byte of an operator code is the operator itself; the bits
  // above it are modifiers and do not count for this test.
  if ((op & 0xFF) == kOpRowAny) op = kOpRowAll;
  return OpPrecedence(gsv, op);
}

template <typename F>
void ForChildren(Gsv* gsv, TpcNodeId node, F fn) {
  int guard = 0;
  // The next link is read from the current one after fn returns, so fn must not remove the link it
  // is given. The guard ends the walk after 65536 links should the chain run in a circle.
  for (auto link = static_cast<TpcLinkId>(TpcNodeGet(gsv, node, kTpcFirstChild));
       link != 0 && guard < 0x10000;
       link = static_cast<TpcLinkId>(TpcNodeGet(gsv, link, kTpcLinkNextChild)), guard++) {
    fn(link, static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkChild)));
  }
}

// True when no node ranks above the nodes over it and no combiner lies beneath an In operator.
// `bound` is the lowest nonzero precedence on the way down: under a node of precedence 40, a child
// of 50 fails the test. Precedence 0 leaves the bound as it is.
bool InForm(Gsv* gsv, TpcNodeId node, int bound, bool under_list, int depth) {
  if (depth > 200) return false;
  const auto op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const int p = Precedence(gsv, op);
  if (p > bound) return false;
  if (under_list && OpIsCombiner(gsv, op)) return false;
  const bool list = under_list || (op & 0xFF) == kOpRowIn;
  bool ok = true;
  ForChildren(gsv, node, [&](TpcLinkId, TpcNodeId child) {
    if (ok) ok = InForm(gsv, child, std::min(bound, p == 0 ? bound : p), list, depth + 1);
  });
  return ok;
}

// A copy of a node: operator, argument, text and flag word. Nodes whose
// operator takes a text argument (word and relational leaves) are shared.
int RetNodeCopy(Gsv* gsv, Kb* kb, TpcNodeId node, OpCode op, TpcNodeId* out) {
  *out = 0;
  // Handing back the same node number tells RetTreeRewrite that the leaf is shared and not a copy.
  if (TpcNodeGet(gsv, node, kTpcFirstChild) == 0 && TpcNodeGetText(gsv, node, kTpcText) != nullptr) {
    *out = node;
    return 0;
  }
  if (TpcNodeNew(gsv, kb, out, nullptr, op) != 0) return -2;
  TpcNodeSet(gsv, *out, kTpcArgument, TpcNodeGet(gsv, node, kTpcArgument));
  TpcNodeSet(gsv, *out, kTpcFlags, TpcNodeGet(gsv, node, kTpcFlags));
  return 0;
}

// The rewritten copy of a node under `bound`: a combiner above the bound
// becomes All (And) or Any (the others), keeping its modifiers; a Phrase
// above it counts its matches (Many); links keep their weights.
int RetTreeRewrite(Gsv* gsv, Kb* kb, TpcNodeId node, int bound, TpcNodeId* out, int depth) {
  // Fails at the same depth at which InForm gives up, so a tree that is too deep is refused and
  // not half rewritten.
  if (depth > 200) return -2;
  auto op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const int p = Precedence(gsv, op);
  if (p > bound && OpIsCombiner(gsv, op)) {
    // The low byte is replaced and the modifier bits above it are carried over.
    op = ((op & 0xFF) == kOpRowAnd ? kOpRowAll : kOpRowAny) | (op & ~0xFFu);
  } else if (p > bound && (op & 0xFF) == kOpRowPhrase) {
    op |= kOpMany;
  }
  if (RetNodeCopy(gsv, kb, node, op, out) != 0) return -2;
  // A shared leaf has no children and must not be changed, as the original tree uses it too.
  if (*out == node) return 0;
  // Taken from the operator after its replacement, so the children are held to the rank the node
  // now has.
  const int next = std::min(bound, Precedence(gsv, op) == 0 ? bound : Precedence(gsv, op));
  int status = 0;
  ForChildren(gsv, node, [&](TpcLinkId link, TpcNodeId child) {
    if (status != 0) return;
    TpcNodeId copy = 0;
    TpcLinkWeightRecord weight{0, 127, 0};
    TpcLinkWeight(gsv, link, &weight);
    TpcLinkId added = 0;
    // The copy may hold what a checked link refuses (it is evaluated, not edited).
    if (RetTreeRewrite(gsv, kb, child, next, &copy, depth + 1) != 0 ||
        TpcLinkNew(gsv, &added, *out, copy, -1, &weight, 0) != 0) {
      status = -2;
    }
  });
  return status;
}

}  // namespace

// Returns 0 with *out still 0 when the tree already has the right form, and the caller then uses
// the original. Otherwise *out is a rewritten tree that the caller frees; the original is not
// altered.
int RetTreeNormalize(Gsv* gsv, void* kb_in, uint32_t tree, uint32_t* out, int) {
  *out = 0;
  if (tree == 0) return -2;
  if (InForm(gsv, tree, 1000, false, 0)) return 0;
  Kb* kb = kb_in != nullptr ? static_cast<Kb*>(kb_in) : KbOfHandle(gsv, tree);
  TpcNodeId copy = 0;
  if (RetTreeRewrite(gsv, kb, tree, 1000, &copy, 0) != 0) {
    // A partial copy is freed, but not when the "copy" is the caller's own node, which a shared
    // leaf can be.
    if (copy != 0 && copy != tree) TpcNodeFree(gsv, copy, 1);
    return -2;
  }
  *out = copy;
  return 0;
}

// Defines the security set from a user value, a query or both, under the given name or the
// standard one. A user of -1 means no user test. With no name, user or query, it only takes a
// reference to the current set, and having no current set is a success.
int ENG_setsecurity(Gsv* gsv, const char* name, intptr_t user, uint32_t query) {
  char set[kRetNameSize];
  Copy(set, name != nullptr && name[0] != 0 ? name : kRetSecuritySet);
  if (query == 0 && user == -1 && (name == nullptr || name[0] == 0)) {
    const char* current = DlfdSetCurrent(gsv, nullptr);
    if (current == nullptr || current[0] == 0) return 0;
    Copy(set, current);
    return DlfdRef(gsv, set) == 0 ? 0 : -2;
  }
  Kb* kb = query != 0 ? KbOfHandle(gsv, query) : KbDefault(gsv, nullptr);
  std::vector<TpcNodeId> temps;
  std::vector<TpcLinkId> links;
  TpcNodeId user_node = 0, top = 0, normal = 0;
  int status = 0;
  if (user != -1) {
    char value[32];
    std::snprintf(value, sizeof value, "%lu", static_cast<unsigned long>(user));
    status = kb != nullptr &&
                     TpcRelNodeNew(gsv, kb, &user_node, nullptr, kRetSecurityField, kOpCmpEqual, value) == 0
                 ? 0
                 : -2;
    if (user_node != 0) temps.push_back(user_node);
  }
  TpcNodeId node = query != 0 ? query : user_node;
  // With both parts given, a document must satisfy the query and the user test, so they are joined
  // under a temporary And node.
  if (status == 0 && query != 0 && user_node != 0) {
    status = TpcNodeNew(gsv, kb, &top, nullptr, kOpRowAnd) == 0 ? 0 : -2;
    for (TpcNodeId child : {query, user_node}) {
      const TpcLinkId link = status == 0 ? LinkUnder(gsv, top, child) : 0;
      if (link == 0) status = -2;
      links.push_back(link);
    }
    node = top;
  }
  if (status == 0 && node != 0) {
    status = RetTreeNormalize(gsv, kb, node, &normal, 0);
    // Uses the rewritten tree if there is one; a result of 0 means that the node already had the
    // right form.
    if (status == 0 && SetFromNode(gsv, normal != 0 ? normal : node, set) != 0) status = -2;
    // Only the user value 0 makes the new set the current one.
    if (status == 0 && user == 0) DlfdSetCurrent(gsv, set);
  }
  if (normal != 0) TpcNodeFree(gsv, normal, 1);  // its shared leaves keep their other parent
  TempNodesFree(gsv, top, links, temps);
  if (status != 0) MSG_push(gsv, kMsgError, kMsgRetSecurity);
  return status;
}

// ---------------------------------------------------------------------------
// Document fields.

int DocFieldNames(Gsv* gsv, SdbTable* table, int32_t row, int label_first, char*** names, int* count) {
  *names = nullptr;
  *count = 0;
  // Collects the names of fields that hold a value in this row, going from the last field to the
  // first, with an optional label in front. The result is a heap array of heap strings for
  // DocFieldNamesFree.
  std::vector<std::string> found;
  if (label_first) found.emplace_back(RetLabel(gsv, 1));
  for (int f = SdbFieldCount(gsv, table) - 1; f >= 0; f--) {
    const char* name = SdbFieldName(gsv, table, f);
    // Names that begin with an underscore, such as "_SECURITY", are internal and not listed.
    if (name == nullptr || *name == 0 || *name == '_') continue;
    const size_t n = std::strlen(name);
    // Also leaves out names with an underscore third from the end, that is, with a two-character
    // suffix: "TITLE_XX" is skipped and "TITLE" is listed.
    if (n > 2 && name[n - 3] == '_') continue;
    // The row is checked against the field's own record count first, since a field can have fewer
    // records than the table has rows.
    if (row >= SdbNumRecords(gsv, table, f) || SdbFieldSize(gsv, table, f, row) <= 0) continue;
    found.emplace_back(name);
  }
  auto* out =
      static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (found.size() + 1), kColourDefault));
  if (out == nullptr) return -2;
  for (size_t i = 0; i < found.size(); i++) {
    out[i] = HEAP_strdup(gsv, gsv->heap, found[i].c_str(), kColourDefault);
    if (out[i] == nullptr) {
      // Only the i names made so far are freed, together with the array.
      DocFieldNamesFree(gsv, out, static_cast<int>(i));
      return -2;
    }
  }
  *names = out;
  *count = static_cast<int>(found.size());
  return 0;
}

void DocFieldNamesFree(Gsv* gsv, char** names, int count) {
  if (names == nullptr) return;
  for (int i = 0; i < count; i++) HEAP_free(gsv, gsv->heap, names[i]);
  HEAP_free(gsv, gsv->heap, names);
}

// ---------------------------------------------------------------------------
// Security lists.

bool ReadListHas(const char* list, const char* user) {
  // Compares whole names and minds upper and lower case: "ann" is not found in "anna, bob".
  // Blanks, tabs, commas and line ends separate names. An empty user matches nothing, so the empty
  // piece after a trailing separator cannot match either.
  if (list == nullptr || user == nullptr || *user == 0) return false;
  const size_t n = std::strlen(user);
  for (const char* p = list; *p != 0;) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\n' || *p == '\r') p++;
    const char* start = p;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != ',' && *p != '\n' && *p != '\r') p++;
    if (static_cast<size_t>(p - start) == n && std::strncmp(start, user, n) == 0) return true;
  }
  return false;
}

// Adds a user to a row's read list unless the name is there already. A null user means the "USER"
// preference. Returns 0 also when nothing is written, as with no user, no such field or a list
// that would grow too long; -2 is kept for storage errors.
int DocReadListAdd(Gsv* gsv, SdbTable* table, int32_t row, const char* field, const char* user) {
  if (user == nullptr) user = PREF_gettext(gsv, "USER");
  if (user == nullptr || *user == 0) return 0;
  if (field == nullptr || *field == 0) field = "_READLIST";
  const int f = SdbFieldFind(gsv, table, field);
  if (f < 0) return 0;
  std::vector<char> text(kReadListMax + 1, 0);
  int32_t size = row < SdbNumRecords(gsv, table, f) ? SdbFieldSize(gsv, table, f, row) : 0;
  if (size < 0) size = 0;
  if (size > kReadListMax) return 0;  // longer lists are left alone
  // A failed read must end here, or the write below would replace the whole list with the one new
  // name.
  if (size > 0 && SdbFieldRead(gsv, table, f, row, text.data(), size) != 0) return -2;
  if (ReadListHas(text.data(), user)) return 0;
  std::string list = text.data();
  // Adding "eve" to "ann bob" gives "ann bob eve".
  list += (list.empty() ? "" : " ") + std::string(user);
  if (static_cast<int32_t>(list.size()) > kReadListMax) return 0;
  // A row beyond the field's last record needs the field extended before it can be written.
  if (row >= SdbNumRecords(gsv, table, f) && SdbFieldExtend(gsv, table, f, row + 1) != 0) return -2;
  return SdbFieldWrite(gsv, table, f, row, list.c_str(), static_cast<int32_t>(list.size() + 1)) == 0 ? 0 : -2;
}

// Appends one entry to the row's "_DISSEMINEE" text. User "ann", topic "t1" and items "a, b" give
// "<ann<+t1+>a>b>" and a line end. Unlike DocReadListAdd, a missing field is an error here.
int DocDisseminate(Gsv* gsv, SdbTable* table, int32_t row, const char* user, const char* topic,
                   const char* items) {
  auto failed = [&] {
    // The general message follows any more exact one pushed before it, such as the one for excess
    // length.
    MSG_push(gsv, kMsgError, kMsgDissFailed);
    return -2;
  };
  if (user == nullptr) user = PREF_gettext(gsv, "USER");
  const int f = SdbFieldFind(gsv, table, "_DISSEMINEE");
  if (f < 0) return failed();
  // With no user given and none in the preferences, the word "TOPIC" stands in the user's place.
  std::string entry = "<" + std::string(user != nullptr && *user != 0 ? user : "TOPIC") + "<";
  if (topic != nullptr && *topic != 0) entry += "+" + std::string(topic) + "+";
  int n = 0;
  // Items are split at commas and blanks, and those after the first 32 are ignored. Empty pieces
  // between separators are not counted.
  for (const char* p = items != nullptr ? items : ""; *p != 0 && n < 32;) {
    while (*p == ',' || *p == ' ') p++;
    const char* start = p;
    while (*p != 0 && *p != ',' && *p != ' ') p++;
    if (p > start) {
      entry += ">" + std::string(start, static_cast<size_t>(p - start));
      n++;
    }
  }
  if (n > 0) entry += ">";
  entry += "\n";
  std::string current;
  const int32_t records = SdbNumRecords(gsv, table, f);
  const int32_t size = row < records ? SdbFieldSize(gsv, table, f, row) : 0;
  if (size > 0) {
    if (size > kDissMax) {
      MSG_push(gsv, kMsgError, kMsgDissTooLong);
      return failed();
    }
    std::vector<char> text(static_cast<size_t>(size) + 1, 0);
    if (SdbFieldRead(gsv, table, f, row, text.data(), size) != 0) return failed();
    current.assign(text.data(), static_cast<size_t>(size));
    // A NUL-ended text: its last NUL becomes a blank.
    while (!current.empty() && current.back() == 0) current.pop_back();
    // The blank parts the old entries from the new one; it is added only when some text remains
    // once the NULs are gone.
    if (!current.empty()) current += " ";
  }
  const std::string value = current + entry;
  // The limit includes the ending NUL that the write stores. The check comes before the field is
  // extended or written, so an entry that is too long leaves the row as it was.
  if (value.size() + 1 > static_cast<size_t>(kDissMax)) {
    MSG_push(gsv, kMsgError, kMsgDissTooLong);
    return failed();
  }
  if (row >= records && SdbFieldExtend(gsv, table, f, row + 1) != 0) return failed();
  if (SdbFieldWrite(gsv, table, f, row, value.c_str(), static_cast<int32_t>(value.size() + 1)) != 0)
    return failed();
  return 0;
}
