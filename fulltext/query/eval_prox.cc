// Query evaluation: proximity over the positions of its leaves.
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

namespace ftq_eval {

constexpr uint32_t kNoDoc = 0x10000;  // past every document

// One word row of a leaf, read document by document: documents are found by
// skipping through the list, positions are decoded only for the documents
// visited. After the positions of a document the cursor stands on the first
// occurrence of the next one, kept as pending.
struct ProxRow {
  FwCursor c{};
  bool pending = false;
  uint32_t pending_position = 0;
  uint32_t pending_last = 0;  // a zone instance's last position
};

struct ProxLeaf {
  std::vector<ProxRow> rows;
  FwPositions positions;       // of `doc`, ascending
  std::vector<PosSpan> zones;  // a zone leaf's instances in `doc`
  uint32_t doc = kNoDoc;
};

struct ProxRun {
  std::vector<ProxLeaf> leaves;  // by text index
  uint16_t doc = 0;
  uint16_t count = 0;  // documents of the partition
  FwIndex* idx = nullptr;
  int failed = 0;  // the text whose list did not decode
};

// The first document at or after `doc` in which a row of a leaf occurs,
// kNoDoc past its last, or -1 for a list that does not decode.
inline int64_t ProxRowSeek(Gsv* gsv, ProxRun& run, ProxRow& row, uint32_t doc) {
  FwCursor& c = row.c;
  if (c.doc == kFwEndDoc) return kNoDoc;
  if (c.doc < doc) {
    row.pending = false;
    const FwFormat* f = FwCursorFormat(run.idx, &c);
    if (doc >= kFwEndDoc || f->seek_doc(gsv, run.idx, &c, static_cast<uint16_t>(doc)) != 0) {
      if (c.damaged) return -1;
      if (c.doc == kFwEndDoc || c.doc < doc) {
        c.doc = kFwEndDoc;
        return kNoDoc;
      }
    }
  }
  if (c.doc >= run.count) {
    FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
    return -1;
  }
  return c.doc;
}

// The same for the leaf: the least over its rows.
int64_t ProxLeafSeek(Gsv* gsv, ProxRun& run, int text, uint32_t doc) {
  ProxLeaf& leaf = run.leaves[static_cast<size_t>(text)];
  int64_t best = kNoDoc;
  for (ProxRow& row : leaf.rows) {
    const int64_t next = ProxRowSeek(gsv, run, row, doc);
    if (next < 0) return -1;
    best = std::min(best, next);
  }
  return best;
}

// Reads the leaf's positions in `doc` (none when it does not occur there).
int ProxLeafRead(Gsv* gsv, ProxRun& run, int text, uint32_t doc) {
  ProxLeaf& leaf = run.leaves[static_cast<size_t>(text)];
  if (leaf.doc == doc) return 0;
  leaf.doc = doc;
  leaf.positions.clear();
  leaf.zones.clear();
  if (ProxLeafSeek(gsv, run, text, doc) < 0) return -2;
  for (ProxRow& row : leaf.rows) {
    FwCursor& c = row.c;
    const FwFormat* f = FwCursorFormat(run.idx, &c);
    if (c.doc != doc) continue;
    auto keep = [&](uint32_t position, uint32_t last) {
      leaf.positions.push_back(position);
      if (c.zone) leaf.zones.push_back({position, last});
    };
    if (row.pending) keep(row.pending_position, row.pending_last);
    row.pending = false;
    if (!c.zone) {
      const int r = FwDocPositions(gsv, run.idx, &c, &leaf.positions);
      if (r < 0) return -2;
      if (r == 0) {
        if (c.doc >= run.count) {
          FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
          return -2;
        }
        row.pending = true;
        row.pending_position = static_cast<uint32_t>(c.position);
        row.pending_last = static_cast<uint32_t>(c.last);
      }
      continue;
    }
    for (;;) {
      const int r = f->next(gsv, run.idx, &c);
      if (r == 1) break;
      if (r < 0) return -2;
      if (c.doc != doc) {
        if (c.doc >= run.count) {
          FwListDamaged(gsv, run.idx, &c, kMsgFwRead);
          return -2;
        }
        row.pending = true;
        row.pending_position = static_cast<uint32_t>(c.position);
        row.pending_last = static_cast<uint32_t>(c.last);
        break;
      }
      keep(static_cast<uint32_t>(c.position), static_cast<uint32_t>(c.last));
    }
  }
  if (leaf.rows.size() > 1) {
    std::sort(leaf.positions.begin(), leaf.positions.end());
    std::sort(leaf.zones.begin(), leaf.zones.end(), [](const PosSpan& a, const PosSpan& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
  }
  return 0;
}

// The leaf of a text read for the current document, or null (the failing
// text is kept).
const ProxLeaf* ProxLeafHere(Gsv* gsv, PosState* state, int text) {
  auto* run = static_cast<ProxRun*>(state->user);
  if (text <= 0 || static_cast<size_t>(text) >= run->leaves.size()) return nullptr;
  if (ProxLeafRead(gsv, *run, text, run->doc) != 0) {
    if (run->failed == 0) run->failed = text;
    return nullptr;
  }
  return &run->leaves[static_cast<size_t>(text)];
}

int ProxLeafPositions(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                      std::vector<uint32_t>* out) {
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  const FwPositions& positions = leaf->positions;
  out->clear();
  for (auto it = std::lower_bound(positions.begin(), positions.end(), low);
       it != positions.end() && *it <= high; ++it) {
    out->push_back(*it);
  }
  return 0;
}

// The same positions, where the leaf holds them.
int ProxLeafView(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high, const uint32_t** out,
                 size_t* count) {
  *out = nullptr;
  *count = 0;
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  const FwPositions& positions = leaf->positions;
  auto first = std::lower_bound(positions.begin(), positions.end(), low);
  auto last = first;
  if (high == 0xFFFFFFFFu) {
    last = positions.end();
  } else {
    while (last != positions.end() && *last <= high) ++last;
  }
  *out = positions.data() + (first - positions.begin());
  *count = static_cast<size_t>(last - first);
  return 0;
}

// The instances of a zone leaf that reach into [low, high].
int ProxZoneInstances(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                      std::vector<PosSpan>* out) {
  const ProxLeaf* leaf = ProxLeafHere(gsv, state, text);
  if (leaf == nullptr) return -2;
  out->clear();
  for (const PosSpan& z : leaf->zones) {
    if (z.end >= low && z.start <= high) out->push_back(z);
  }
  return 0;
}

// The zone rows of a zone list ("name" or "{a,b}"): every "FWZONE" row
// whose text equals one of the names, case folded.
std::vector<int32_t> ZoneRows(Gsv* gsv, FwIndex* idx, const char* list) {
  std::vector<int32_t> rows;
  const int field = SdbFieldFind(gsv, idx->table, "FWZONE");
  if (field < 0 || idx->zone_field < 0) return rows;
  std::vector<std::string> names;
  std::string text = list;
  if (!text.empty() && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at) names.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  const int32_t count = SdbNumRecords(gsv, idx->table, field);
  char zone[256];
  for (int32_t r = 0; r < count; r++) {
    if (FwWordRead(gsv, idx->table, field, r, zone, sizeof zone) != 0) continue;
    for (const std::string& name : names) {
      if (gsv->lng.compare(gsv, zone, name.c_str()) == 0) {
        rows.push_back(r);
        break;
      }
    }
  }
  return rows;
}

int64_t ProxNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc, int depth);

// ProxNextDoc of a child item at `depth`: a leaf of one row is sought here,
// without the calls.
inline int64_t ProxChildNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc,
                                int depth) {
  if (item > 0 && item < table->items_used && depth <= 64 && table->items[item].child < 0) {
    const auto text = static_cast<size_t>(-table->items[item].child);
    if (text < run.leaves.size() && run.leaves[text].rows.size() == 1) {
      return ProxRowSeek(gsv, run, run.leaves[text].rows[0], doc);
    }
  }
  return ProxNextDoc(gsv, table, run, item, doc, depth);
}

// The first document at or after `doc` in which an item can match: a
// leaf's next document, the least of the children's for Any and Or, the
// first that every child shares otherwise. kNoDoc when there is none; -1
// for a list that does not decode.
int64_t ProxNextDoc(Gsv* gsv, const ProxTable* table, ProxRun& run, int item, uint32_t doc, int depth) {
  if (item <= 0 || item >= table->items_used || depth > 64) return kNoDoc;
  const ProxItem& it = table->items[item];
  if (it.child < 0) {
    const auto text = static_cast<size_t>(-it.child);
    if (text >= run.leaves.size() || run.leaves[text].rows.empty()) return kNoDoc;
    return ProxLeafSeek(gsv, run, static_cast<int>(text), doc);
  }
  const uint32_t row = Row(it.op);
  const bool any = row == kOpRowAny || row == kOpRowOr;
  if (it.child <= 0 || it.child >= table->items_used) return kNoDoc;
  if (any) {
    int64_t best = kNoDoc;
    for (int c = it.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
         c = table->items[c].next, guard++) {
      const int64_t next = ProxChildNextDoc(gsv, table, run, c, doc, depth + 1);
      if (next < 0) return -1;
      best = std::min(best, next);
    }
    return best;
  }
  // Every child at one document: move the target up until all agree.
  uint32_t target = doc;
  for (;;) {
    bool agreed = true;
    for (int c = it.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
         c = table->items[c].next, guard++) {
      const int64_t next = ProxChildNextDoc(gsv, table, run, c, target, depth + 1);
      if (next < 0) return -1;
      if (next >= kNoDoc) return kNoDoc;
      if (next != target) {
        target = static_cast<uint32_t>(next);
        agreed = false;
        break;
      }
    }
    if (agreed) return target;
  }
}

// The first candidate at or after `doc`, or kNoDoc.
uint32_t NextCandidate(const uint8_t* candidates, uint32_t doc, uint32_t count) {
  if (candidates == nullptr) return doc < count ? doc : kNoDoc;
  const size_t bytes = (count + 7u) / 8;
  while (doc < count) {
    // Eight bytes without a candidate at a time.
    if ((doc & 63) == 0 && (doc >> 3) + 8 <= bytes) {
      uint64_t word;
      std::memcpy(&word, candidates + (doc >> 3), sizeof word);
      if (word == 0) {
        doc += 64;
        continue;
      }
    }
    const uint8_t byte = static_cast<uint8_t>(candidates[doc >> 3] >> (doc & 7));
    if (byte != 0) return doc + static_cast<uint32_t>(__builtin_ctz(byte));
    doc = (doc | 7) + 1;
  }
  return kNoDoc;
}

void ProxRunFree(Gsv* gsv, ProxRun& run) {
  for (ProxLeaf& leaf : run.leaves) {
    for (ProxRow& row : leaf.rows) FwBufFree(gsv, &row.c);
  }
}

// What the evaluation of a proximity node keeps from one partition to the
// next: the leaves' rows and positions and the evaluator's buffers, with the
// room they grew to. An evaluation takes one off the thread's spares and
// puts it back when it ends, so that another search run while it waits
// (TASK_wait) takes another.
struct ProxScratch {
  ProxRun run;
  PosBuffers buffers;
  // ProxCommonDocs's leaves and bits.
  std::vector<const ProxLeaf*> leaves;
  std::vector<uint8_t> common, leaf;
};

constexpr size_t kProxSpares = 4;
thread_local std::vector<std::unique_ptr<ProxScratch>> t_prox_spares;

class ProxScratchHold {
 public:
  ProxScratchHold() {
    if (!t_prox_spares.empty()) {
      scratch_ = std::move(t_prox_spares.back());
      t_prox_spares.pop_back();
    } else {
      scratch_ = std::make_unique<ProxScratch>();
    }
  }
  ~ProxScratchHold() {
    if (t_prox_spares.size() < kProxSpares) t_prox_spares.push_back(std::move(scratch_));
  }
  ProxScratchHold(const ProxScratchHold&) = delete;
  ProxScratchHold& operator=(const ProxScratchHold&) = delete;
  ProxScratch& operator*() const { return *scratch_; }

 private:
  std::unique_ptr<ProxScratch> scratch_;
};

// The run of a new evaluation over `count` documents and `texts` leaves:
// every leaf without rows, positions or a document.
void ProxRunStart(ProxRun& run, FwIndex* idx, uint16_t count, size_t texts) {
  run.idx = idx;
  run.count = count;
  run.doc = 0;
  run.failed = 0;
  for (ProxLeaf& leaf : run.leaves) {
    leaf.rows.clear();
    leaf.positions.clear();
    leaf.zones.clear();
    leaf.doc = kNoDoc;
  }
  run.leaves.resize(texts);
}

int ProxFail(Gsv* gsv, ProxRun& run, const ProxTable* table, int text) {
  ProxRunFree(gsv, run);
  if (text > 0 && text < table->texts_used) {
    const ProxText& t = table->texts[text];
    char name[kOpNameSize];
    std::snprintf(name, sizeof name, "%s", OpName(gsv, t.op, 0));
    MSG_push(gsv, kMsgError, kMsgEvalScorer, name, table->pool + t.offset);
  }
  return -2;
}

// When the walk visits only the documents that every word of a proximity
// occurs in (ProxCommonDocs): the longest list, in bytes a document of the
// partition, and its length over the shortest one's.
constexpr uint64_t kProxCommonBytes = 1;
constexpr uint64_t kProxCommonSpread = 16;

// Where every child of the root is a leaf of word rows, a document can
// match only where all of them occur: each row's list is read through once
// (FwDocCounts, on a copy of its cursor) for the documents it occurs in, and
// the scratch's `common` gets a bit for each document every leaf occurs in,
// and that `candidates` (when given) has. The walk then visits only those
// documents, rather than stepping from one list to the other document by
// document.
// False, with nothing set, for any other root, and for a list that does not
// decode: the walk meets it and reports it.
bool ProxCommonDocs(Gsv* gsv, const ProxTable* table, ProxScratch& scratch, uint32_t count,
                    const uint8_t* candidates) {
  const ProxItem& root = table->items[1];
  const uint32_t op = Row(root.op);
  if (op == kOpRowAny || op == kOpRowOr || root.child <= 0 || root.child >= table->items_used) return false;
  const ProxRun& run = scratch.run;
  std::vector<const ProxLeaf*>& leaves = scratch.leaves;
  leaves.clear();
  uint64_t least = UINT64_MAX, most = 0;
  for (int c = root.child, guard = 0; c > 0 && c < table->items_used && guard < table->items_used;
       c = table->items[c].next, guard++) {
    const int child = table->items[c].child;
    if (child >= 0 || static_cast<size_t>(-child) >= run.leaves.size()) return false;
    const ProxLeaf& leaf = run.leaves[static_cast<size_t>(-child)];
    if (leaf.rows.empty()) return false;
    uint64_t stored = 0;
    for (const ProxRow& row : leaf.rows) {
      if (row.c.zone) return false;
      stored += row.c.stored;
    }
    least = std::min(least, stored);
    most = std::max(most, stored);
    leaves.push_back(&leaf);
  }
  // A long list is passed faster by the walk's skips than read through,
  // and a short one beside it leaves the walk few steps.
  if (leaves.size() < 2 || most > uint64_t{count} * kProxCommonBytes || most > least * kProxCommonSpread) {
    return false;
  }
  const size_t bytes = (count + 7u) / 8;
  std::vector<uint8_t>& common = scratch.common;
  std::vector<uint8_t>& leaf_bits = scratch.leaf;
  if (candidates != nullptr) {
    common.assign(candidates, candidates + bytes);
  } else {
    common.assign(bytes, 0xFF);
  }
  const uint16_t levels = MSG_setlevels(gsv, 0);
  bool sound = true;
  for (const ProxLeaf* leaf : leaves) {
    leaf_bits.assign(bytes, 0);
    for (const ProxRow& row : leaf->rows) {
      FwCursor copy = row.c;  // the list stays the row's
      copy.next = nullptr;
      if (FwDocCounts(gsv, run.idx, &copy, count, nullptr, leaf_bits.data()) != 0) sound = false;
    }
    BitsOp(gsv, common.data(), leaf_bits.data(), static_cast<int32_t>(count), kBitsAnd);
  }
  MSG_setlevels(gsv, levels);
  return sound;
}

// The two texts of a root that is a phrase of two word leaves, read straight
// by ProxPhrasePairHere where only whether a document holds the phrase
// counts; false for any other root.
bool ProxPhrasePair(const ProxTable* table, const ProxRun& run, int* first, int* second) {
  const ProxItem& root = table->items[1];
  if (Row(root.op) != kOpRowPhrase) return false;
  const int kids[2] = {root.child,
                       root.child > 0 && root.child < table->items_used ? table->items[root.child].next : 0};
  int texts[2];
  for (int k = 0; k < 2; k++) {
    if (kids[k] <= 0 || kids[k] >= table->items_used) return false;
    const ProxItem& leaf = table->items[kids[k]];
    if (leaf.child >= 0 || Row(leaf.op) == kOpRowIn) return false;
    texts[k] = -leaf.child;
    if (texts[k] >= table->texts_used || static_cast<size_t>(texts[k]) >= run.leaves.size()) return false;
  }
  const int third = table->items[kids[1]].next;
  if (third > 0 && third < table->items_used) return false;
  *first = texts[0];
  *second = texts[1];
  return true;
}

// The phrase matches of two leaves of flat positions in `doc`, as the
// position evaluation counts them: each position of the first whose next
// one is among the second's; with `one`, 1 at the first. The first leaf is
// read first and the second only when the first occurs, as the evaluation
// reads them. -1, the failing text kept in the run, for a list that does
// not decode.
int ProxPhrasePairHere(Gsv* gsv, ProxRun& run, int first, int second, uint32_t doc, bool one) {
  if (ProxLeafRead(gsv, run, first, doc) != 0) {
    if (run.failed == 0) run.failed = first;
    return -1;
  }
  const FwPositions& a = run.leaves[static_cast<size_t>(first)].positions;
  if (a.empty()) return 0;
  if (ProxLeafRead(gsv, run, second, doc) != 0) {
    if (run.failed == 0) run.failed = second;
    return -1;
  }
  const FwPositions& b = run.leaves[static_cast<size_t>(second)].positions;
  if (b.empty()) return 0;
  int matches = 0;
  if (std::is_sorted(a.begin(), a.end()) && std::is_sorted(b.begin(), b.end())) {
    // Both ascending, as a leaf's positions are: one walk through the two.
    auto at = b.begin();
    for (const uint32_t p : a) {
      const uint32_t next = p + 1;
      while (at != b.end() && *at < next) ++at;
      if (at == b.end()) break;
      if (*at == next) {
        if (one) return 1;
        if (matches < 0x7FFFFFFF) matches++;
      }
    }
    return matches;
  }
  const bool scan = a.size() * b.size() <= 64 || !std::is_sorted(b.begin(), b.end());
  for (const uint32_t p : a) {
    const uint32_t next = p + 1;
    if (scan ? std::find(b.begin(), b.end(), next) != b.end()
             : std::binary_search(b.begin(), b.end(), next)) {
      if (one) return 1;
      if (matches < 0x7FFFFFFF) matches++;
    }
  }
  return matches;
}

int EvalProx(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  const auto* table = static_cast<const ProxTable*>(node->data);
  if (table == nullptr || table->items_used < 2) return -2;
  PartReader* reader = ctx->reader;
  int status = 0;
  FwIndex* idx = Words(gsv, reader, &status);
  if (status < 0) return -2;
  if (idx == nullptr) return 0;
  const bool flat = (idx->format->flags & 0xFF) == 1;
  const ProxScratchHold scratch;
  ProxRun& run = (*scratch).run;
  ProxRunStart(run, idx, reader->count, static_cast<size_t>(std::max(table->texts_used, 1)));
  for (int32_t t = 1; t < table->texts_used; t++) {
    const ProxText& text = table->texts[t];
    if (Row(text.op) == kOpRowIn) {
      ProxLeaf& leaf = run.leaves[static_cast<size_t>(t)];
      int r = 0;
      for (int32_t row : ZoneRows(gsv, idx, table->pool + text.offset)) {
        leaf.rows.emplace_back();
        FwCursor& c = leaf.rows.back().c;
        c.doc = kFwEndDoc;
        c.row = row;
        c.zone = 1;
        if ((r = kFwFlat.load(gsv, idx, &c, 0)) != 0) break;
      }
      if (r != 0) return ProxFail(gsv, run, table, t);
      continue;
    }
    int32_t* rows = nullptr;
    if (LeafRows(gsv, reader, idx, text.op, table->pool + text.offset, &rows) != 0 || rows == nullptr)
      continue;
    ProxLeaf& leaf = run.leaves[static_cast<size_t>(t)];
    leaf.rows.resize(static_cast<size_t>(std::max(rows[0], 0)));
    int r = 0;
    for (int32_t i = 1; i <= rows[0] && r == 0; i++) {
      FwCursor& c = leaf.rows[static_cast<size_t>(i - 1)].c;
      c.doc = kFwEndDoc;
      c.row = rows[i];
      r = idx->format->load(gsv, idx, &c, 0);
    }
    RowsFree(gsv, rows);
    if (r != 0) return ProxFail(gsv, run, table, t);
  }
  const uint32_t root_op = table->items[1].op;
  const bool counted = (node->op & kOpMany) != 0 || (root_op & kOpMany) != 0;
  const bool near_score = Row(root_op) == kOpRowNear && !counted;
  if (ctx->kind == kEvalBytes && counted && EvalDocLengths(gsv, reader) != 0) {
    ProxRunFree(gsv, run);
    return -2;
  }
  int flags = flat ? kPosFlat : 0;
  if (ctx->kind == kEvalBits || (!counted && !near_score)) {
    flags |= kPosFirst;
  } else if (counted) {
    flags |= kPosCount;
  }
  PosState state{};
  state.buffers = &(*scratch).buffers;
  state.table = table;
  state.leaf = ProxLeafPositions;
  state.leaf_view = ProxLeafView;
  state.zone = ProxZoneInstances;
  state.user = &run;
  // Only the documents that can hold a match are visited.
  const uint8_t* candidates = ctx->store > 0 ? nullptr : ctx->candidates;
  if (flat && ProxCommonDocs(gsv, table, *scratch, reader->count, candidates)) {
    candidates = (*scratch).common.data();
  }
  int pair_first = 0, pair_second = 0;
  const bool pair =
      flat && (flags & (kPosFirst | kPosCount)) != 0 && ProxPhrasePair(table, run, &pair_first, &pair_second);
  const bool pair_one = (flags & kPosFirst) != 0;
  uint32_t visited = 0;
  for (uint32_t from = 0;;) {
    from = NextCandidate(candidates, from, reader->count);
    if (from >= kNoDoc) break;
    const int64_t next = ProxNextDoc(gsv, table, run, 1, from, 0);
    if (next < 0) return ProxFail(gsv, run, table, 0);
    if (next >= reader->count) break;
    const auto doc = static_cast<uint16_t>(next);
    from = doc + 1u;
    if (!Candidate(candidates, doc)) continue;
    if (++visited % kEvalYieldEvery == 0) {
      const int answer = TASK_wait(gsv, 0, 0, 0, 0);
      if (answer != 0) {
        ProxRunFree(gsv, run);
        return answer;
      }
    }
    run.doc = doc;
    const int n = pair ? ProxPhrasePairHere(gsv, run, pair_first, pair_second, doc, pair_one)
                       : PosEval(gsv, &state, 1, flags, 0, 0xFFFFFFFFu);
    if (run.failed != 0) return ProxFail(gsv, run, table, run.failed);
    if (n < 0) {
      ProxRunFree(gsv, run);
      return -2;
    }
    if (n == 0) continue;
    uint8_t value = 100;
    if (ctx->kind == kEvalBytes) {
      if (counted) {
        value = ScoreScale(static_cast<uint16_t>(std::min(n, 0xFFFF)), reader->doc_lengths[doc]);
      } else if (near_score) {
        value = static_cast<uint8_t>(std::min(n, 100));
      }
    }
    Put(ctx, doc, value);
  }
  ProxRunFree(gsv, run);
  return 0;
}

}  // namespace ftq_eval
