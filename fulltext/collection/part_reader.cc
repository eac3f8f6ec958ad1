/*
 * Runs one search over one partition. PartSearch settles whether the partition can be used,
 * PartReaderNew allocates bit sets and score bytes sized to its rows, and PartReaderRun passes
 * them through the installed evaluation: selection first, then scoring over what was selected,
 * then the item callback. PartValidate opens tables lazily and caches the cursors inside the
 * reader, so what it hands out lives only as long as the reader. The search's statistics and
 * word-list chain are shared by the readers of that search.
 */
#include "fulltext/collection/part_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Null until PartEvalInstall is called; until then a run that needs a restriction or scoring query
// ends with -2, while one without queries still reaches the item callback.
PartEvalFn g_eval = nullptr;

// Asks for at least one byte, so that a null result can be read as out of memory even for an empty
// block.
uint8_t* Block(Gsv* gsv, size_t bytes) {
  return static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes == 0 ? 1 : bytes, kColourPartReader));
}

// Nulls the caller's pointer as well, which makes a second release harmless; PartReaderRun relies
// on this when it releases blocks that PartReaderFree visits again.
void Release(Gsv* gsv, uint8_t** block) {
  if (*block != nullptr) HEAP_free_huge(gsv, gsv->heap, *block);
  *block = nullptr;
}

// Resets the cursor first, so position starts at 0 and a retry after a failure begins clean. All
// three fields must exist; the row count is taken from TINV.
int CursorOpen(Gsv* gsv, SdbTable* table, TopicIndexCursor* cursor) {
  *cursor = TopicIndexCursor{};
  cursor->table = table;
  cursor->tinv = SdbFieldFind(gsv, table, "TINV");
  cursor->stamp = SdbFieldFind(gsv, table, "STAMP");
  cursor->flag = SdbFieldFind(gsv, table, "FLAG");
  if (cursor->tinv < 0 || cursor->stamp < 0 || cursor->flag < 0) return -2;
  const int32_t rows = SdbNumRecords(gsv, table, cursor->tinv);
  if (rows < 0) return -2;
  cursor->rows = rows;
  return 0;
}

}  // namespace

void PartEvalInstall(PartEvalFn eval) { g_eval = eval; }

void PartReaderMask(PartReader* reader, uint8_t* block, int kind) {
  const uint32_t first = reader->first;
  const uint32_t end = first + reader->rows;
  if (kind == kEvalBits) {
    // Walks whole bytes rather than stopping at the row count, so the spare bits of the last byte
    // are cleared too. With 10 rows, first 3 and rows 4, bits 0 to 15 are visited and 3 to 6
    // survive: 0xFF 0xFF becomes 0x78 0x00.
    for (uint32_t r = 0; r < static_cast<uint32_t>(reader->bit_bytes) * 8; r++) {
      if (r < first || r >= end) block[r >> 3] &= static_cast<uint8_t>(~(1u << (r & 7)));
    }
    return;
  }
  const size_t clear = static_cast<size_t>(reader->count - reader->rows);
  std::memset(block + (first == 0 ? reader->rows : 0), 0, clear);
}

int PartReaderNew(Gsv* gsv, PartReader** out, PartSearchEngine* search, Part* part, uint16_t first,
                  uint16_t rows) {
  *out = nullptr;
  auto* r = static_cast<PartReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(PartReader), kColourPartReader));
  if (r == nullptr) return MSG_push(gsv, kMsgError, kMsgAccessNoMemory), -2;
  r->search = search;
  r->part = part;
  r->handle = part->handle;
  r->count = part->count;
  // Rounds up to whole bytes: 1001 rows need 126.
  r->bit_bytes = static_cast<uint16_t>((part->count + 7) / 8);
  // 0 rows, or as many as the partition holds, is the whole partition; a
  // range past its end is cut there.
  if (rows == 0 || rows == part->count) {
    r->first = 0;
    r->rows = part->count;
  } else {
    // With 1000 documents, first 900 and rows 200 give 100 rows; first 1200 gives first 1000 and
    // no rows, which leaves a restriction without any bit set.
    r->first = first < part->count ? first : part->count;
    r->rows = static_cast<uint16_t>(std::min<uint32_t>(rows, part->count - r->first));
  }
  const bool partial = r->rows != r->count;
  int width = 1;
  bool want_result = true;
  bool want_scores = false;
  if (search != nullptr) {
    width = search->mode == 2 && search->score_width > 0 ? search->score_width : 1;
    // Without a result block every row counts as selected, so a search with no restriction needs
    // none unless its mode is 1.
    want_result = search->restriction != nullptr || search->mode == 1;
    want_scores = search->scoring != nullptr;
  }
  bool ok = true;
  if (partial) {
    r->restriction = Block(gsv, r->bit_bytes);
    if (r->restriction == nullptr) {
      ok = false;
    } else {
      std::memset(r->restriction, 0xFF, r->bit_bytes);
      PartReaderMask(r, r->restriction, kEvalBits);
    }
  }
  if (ok && want_result) {
    r->result = Block(gsv, r->bit_bytes);
    ok = r->result != nullptr;
    if (ok) std::memset(r->result, 0, r->bit_bytes);
  }
  if (ok && want_scores) {
    // Sized by the partition's full count even for a partial range, because scores are indexed by
    // row number: width 4 and 1000 documents take 4000 bytes.
    r->scores = Block(gsv, static_cast<size_t>(width) * r->count);
    ok = r->scores != nullptr;
    if (ok) std::memset(r->scores, 0, static_cast<size_t>(width) * r->count);
  }
  if (!ok) {
    MSG_push(gsv, kMsgError, kMsgAccessNoMemory);
    // The non-zero result keeps this reader out of the search's statistics while the blocks
    // already allocated are freed.
    PartReaderFree(gsv, r, -2);
    return -2;
  }
  if (search != nullptr) {
    int position = 0;
    // A missing word-list cache is no error: the reader goes on with a null wld, and
    // PartReaderFree then has nothing to give back.
    if (WldCacheFor(gsv, part, &search->wld_chain, &r->wld, &position) == 0) {
      r->wld_position = static_cast<uint8_t>(position);
    } else {
      r->wld = nullptr;
    }
  }
  *out = r;
  return 0;
}

void PartReaderFree(Gsv* gsv, PartReader* reader, int result) {
  if (reader == nullptr) return;
  PartSearchEngine* s = reader->search;
  if (reader->wld != nullptr && s != nullptr) WldCacheRelease(gsv, &s->wld_chain, reader->wld);
  // Counts the partition only after success, and with all its documents, even when the reader
  // covered a partial range.
  if (s != nullptr && result == 0) {
    s->parts_seen++;
    s->docs_seen += reader->count;
  }
  Release(gsv, &reader->restriction);
  Release(gsv, &reader->result);
  Release(gsv, &reader->scores);
  for (void*& w : reader->work) {
    if (w != nullptr) HEAP_free_huge(gsv, gsv->heap, w);
    w = nullptr;
  }
  if (reader->doc_lengths != nullptr) HEAP_free_huge(gsv, gsv->heap, reader->doc_lengths);
  HEAP_free(gsv, gsv->heap, reader);
}

namespace {

// A partition whose tables are there but do not open is damaged: the search
// fails rather than answer without its documents, and the collection is
// marked for repair, so that its next update checks it and rebuilds what it
// lost. One whose document table is gone was superseded by a merge since
// the set was loaded: its documents are in the partition that replaced it.
int PartDamaged(Gsv* gsv, Part* part) {
  // Returns 0 when the document table is gone, so the caller may pass the partition over, and -2
  // when it must fail. Without a path the two can't be told apart, which counts as failure.
  if (part->path == nullptr) return -2;
  char docs[kPathMax + 8];
  std::snprintf(docs, sizeof docs, "%s.ddd", part->path);
  if (access(docs, F_OK) != 0) return 0;
  auto* coll = static_cast<Coll*>(part->owner);
  // A collection already marked for repair or down keeps its mark.
  if (coll != nullptr && coll->state_mark != kCollMarkRepair && coll->state_mark != kCollMarkDown) {
    CollMarkState(coll, kCollMarkRepair);
  }
  (void)gsv;
  return -2;
}

}  // namespace

int PartValidate(Gsv* gsv, PartReader* reader, int kind, void** out) {
  *out = nullptr;
  Part* part = reader->part;
  // Reads the partition's pointer anew at each call, since PartTablesOpen may fill it in between.
  auto table_of = [&]() -> SdbTable* {
    switch (kind) {
      case kValidateDocs:
        return part->docs;
      case kValidateWords:
        return part->words;
      case kValidateSystemTopics:
        return part->system_topics;
      default:
        return part->user_topics;
    }
  };
  if (kind != kValidateDocs && kind != kValidateWords && kind != kValidateSystemTopics &&
      kind != kValidateUserTopics) {
    IERR_report(gsv, 1, "PartValidate: kind %d", kind);
    return -2;
  }
  if (part->state == kPartFailed) return PartDamaged(gsv, part);
  if (table_of() == nullptr) {
    if (PartTablesOpen(gsv, part, kind) < 0 && part->state == kPartFailed) {
      PartDamaged(gsv, part);
      return -2;
    }
    // Also reached when opening failed without putting the partition into the failed state: the
    // table then counts as absent.
    if (table_of() == nullptr) return 1;
  }
  switch (kind) {
    case kValidateDocs:
      *out = reader;
      return 0;
    case kValidateWords:
      // The flag is set only after a successful open, so a failed one is tried again at the next
      // call.
      if (!reader->words_open) {
        if (FwIndexOpen(gsv, &reader->words, part->words, part, 0) != 0) return -2;
        reader->words_open = true;
      }
      *out = &reader->words;
      return 0;
    default: {
      const int i = kind == kValidateSystemTopics ? 0 : 1;
      if (!reader->topics_open[i]) {
        if (CursorOpen(gsv, table_of(), &reader->topics[i]) != 0) return -2;
        reader->topics_open[i] = true;
      }
      *out = &reader->topics[i];
      return 0;
    }
  }
}

namespace {

// The bits of the rows whose score is not 0; runs of 64 zero scores are
// passed over whole.
void ScoredBits(const uint8_t* scores, uint32_t count, uint8_t* bits, uint32_t bit_bytes) {
  // Needed because the loop below skips blocks and words of zeros without writing their bytes.
  std::memset(bits, 0, bit_bytes);
  auto eight = [&](uint32_t first, uint32_t n) {
    uint8_t mask = 0;
    for (uint32_t j = 0; j < n; j++) mask |= static_cast<uint8_t>((scores[first + j] != 0 ? 1u : 0u) << j);
    bits[first / 8] = mask;
  };
  uint32_t first = 0;
  for (; first + 64 <= count; first += 64) {
    uint64_t words[8];
    // Copying avoids any alignment demand on the scores; only zero or non-zero is tested, so byte
    // order doesn't matter.
    std::memcpy(words, scores + first, sizeof words);
    uint64_t any = 0;
    for (uint64_t w : words) any |= w;
    if (any == 0) continue;
    for (uint32_t k = 0; k < 8; k++) {
      if (words[k] != 0) eight(first + 8 * k, 8);
    }
  }
  // Takes the rows after the last full 64: with 70 rows, one call for rows 64 to 69 writes byte 8.
  for (; first < count; first += 8) eight(first, std::min<uint32_t>(8, count - first));
}

}  // namespace

int PartReaderRun(Gsv* gsv, PartReader* reader) {
  PartSearchEngine* s = reader->search;
  int result = 0;
  const bool eval = g_eval != nullptr && s != nullptr;
  // A search ranked by its own selection query evaluates it once: the
  // scores over the candidates, and as the selection the documents that
  // scored. A combiner's match is its program's nonzero value and a leaf
  // that matches scores at least 1, so both sets are the same.
  const bool ranks_selection = s != nullptr && s->mode != 1 && s->restriction != nullptr &&
                               s->restriction == s->scoring && reader->scores != nullptr &&
                               reader->result != nullptr && (s->mode != 2 || s->score_width <= 1);
  // Restricted to one score byte per row, since ScoredBits reads the scores that way.
  if (ranks_selection) {
    if (!eval || g_eval(gsv, reader, s->scoring, kEvalBytes, reader->scores, reader->restriction) < 0) {
      result = -2;
    } else {
      ScoredBits(reader->scores, reader->count, reader->result, reader->bit_bytes);
    }
  } else if (s != nullptr && s->mode != 1) {
    if (s->restriction != nullptr) {
      if (!eval) {
        result = -2;
      } else {
        if (reader->restriction != nullptr)
          std::memcpy(reader->result, reader->restriction, reader->bit_bytes);
        const int r = g_eval(gsv, reader, s->restriction, kEvalBits, reader->result, reader->restriction);
        if (r < 0) result = -2;
      }
    } else if (reader->restriction != nullptr) {
      // With no restriction query the range itself is the selection. The block changes owner, and
      // the old pointer is nulled so that it isn't freed twice.
      Release(gsv, &reader->result);
      reader->result = reader->restriction;
      reader->restriction = nullptr;
    }
  }
  // Must follow the evaluations above, which use this block as their candidates.
  Release(gsv, &reader->restriction);
  if (result == 0) {
    if (reader->result != nullptr) {
      reader->selected = static_cast<uint16_t>(BitsCount(reader->result, reader->count));
    } else {
      reader->selected = reader->count;
    }
    // When nothing was selected the query is not run and the scores keep the zeros from
    // PartReaderNew.
    if (reader->selected > 0 && s != nullptr && s->scoring != nullptr && !ranks_selection) {
      if (!eval || g_eval(gsv, reader, s->scoring, kEvalBytes, reader->scores, reader->result) < 0)
        result = -2;
    }
  }
  if (result == 0 && s != nullptr && s->item != nullptr) {
    if (s->item(gsv, s->user, s, reader) != 0) result = -2;
  }
  // Frees the reader whatever the outcome, so the item callback must not keep pointers into it.
  PartReaderFree(gsv, reader, result);
  return result;
}

int PartSearch(Gsv* gsv, PartSearchEngine* search, Part* part, uint16_t first, uint16_t rows) {
  // Passed-over partitions still enter the statistics, as PartReaderFree does for those that ran.
  auto skip = [&] {
    if (search != nullptr) {
      search->parts_seen++;
      search->docs_seen += part->count;
    }
    return 0;
  };
  if (part->state == kPartFailed) return PartDamaged(gsv, part) != 0 ? -2 : skip();
  // A count of 0 may only mean not loaded yet, so it is loaded before the partition is taken as
  // empty.
  if (part->count == 0 && PartTablesOpen(gsv, part, kPartLoadCount) < 0) {
    return PartDamaged(gsv, part) != 0 ? -2 : skip();
  }
  if (part->count == 0) return skip();
  PartReader* reader = nullptr;
  if (PartReaderNew(gsv, &reader, search, part, first, rows) != 0) return skip();
  return PartReaderRun(gsv, reader);
}
