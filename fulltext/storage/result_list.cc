/*
 * Implements two kinds of search result list behind one operation table, and a document-list kind
 * that presents either of them. The sorted list keeps document keys in two key trees, one shown
 * and one collecting batches; the score list keeps them in one array per relevance score. Batches
 * arrive through AddBatch and stay out of view until Settle, except the first, which is settled at
 * once. Both kinds share the counters in the ResultList head, which a failed batch puts back. The
 * Rk functions forward document access to the underlying list once a handle has been turned into a
 * key.
 */
#include "fulltext/storage/result_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/key_tree.h"
#include "fulltext/storage/num_array.h"
#include "fulltext/storage/number_map.h"

namespace {

constexpr int kScoreMax = 100;
// The low 24 bits of a score list handle are the index in a bucket; the bits above are the bucket.
constexpr uint32_t kIndexMask = 0x00FFFFFF;
constexpr int kModeResolve = 1;  // modes whose low four bits exceed this resolve first

// The array holds three runs in this order: hidden entries put in front since the last settle, the
// visible ones, and entries appended since then. With hidden 2, count 5 and an array of 10, the
// visible entries are indices 2 to 6 and three more wait behind them.
struct Bucket {
  NumArray* elements;  // made on first use
  int32_t total;       // visible entries of all buckets of higher score
  int32_t hidden;      // entries in front of the visible ones
  int32_t count;       // visible entries
};

// Batches go into `pending` while readers see `main`, which SlSettle replaces with a copy of
// `pending`. The head must stay the first member, because Sorted casts a ResultList pointer back
// to this type.
struct SortedList {
  ResultList head;
  KeyTree* main;
  KeyTree* pending;
  Nmap* scores;  // document key -> relevance, for a relevance key; or null
  bool score_ref;
  bool second_ref;
};

// Buckets 1 to 100 hold the listed documents by score. Bucket 0 takes those with score 0, which
// are stored but never shown. The head must stay first here too, for the cast in Score.
struct ScoreList {
  ResultList head;
  Bucket buckets[kResultBuckets];
  int32_t last_base;
  bool score_ref;
  bool second_ref;
};

SortedList* Sorted(ResultList* l) { return reinterpret_cast<SortedList*>(l); }
ScoreList* Score(ResultList* l) { return reinterpret_cast<ScoreList*>(l); }

bool Named(const char* name) { return name[0] == '$' || name[0] == '#'; }

// Copies a field name and takes a reference on a named descriptor.
bool TakeName(Gsv* gsv, char* to, const char* from) {
  STR_copy(gsv, to, from, kResultFieldChars);
  // True only when a reference was really taken, so that ReleaseNames gives back exactly those.
  return to[0] != '\0' && Named(to) && DlfdRef(gsv, to) == 0;
}

void InitHead(Gsv* gsv, ResultList* l, const ResultListOps* ops, const ResultListDesc* d, bool* score_ref,
              bool* second_ref) {
  l->ops = ops;
  l->documents = d->documents;
  *score_ref = TakeName(gsv, l->score_field, d->score_field);
  *second_ref = TakeName(gsv, l->second_field, d->second_field);
  l->sort = d->sort;
  l->flags = d->flags;
  l->maximum = d->maximum > 0 ? d->maximum : kResultMaximumDefault;
  l->two = 2;
  l->one = 1;
  // -1 stands for no recorded change; otherwise the field counts the leading entries that are
  // still the same as before.
  l->unchanged = -1;
}

void ReleaseNames(Gsv* gsv, ResultList* l, bool score_ref, bool second_ref) {
  if (score_ref) DlfdRelease(gsv, l->score_field);
  if (second_ref) DlfdRelease(gsv, l->second_field);
}

// A snapshot of the head's counters, taken on entry to AddBatch so that each failure path can
// restore them.
struct Counters {
  int32_t held, settled, added, offered, unchanged;
};
Counters Save(const ResultList* l) {
  return Counters{l->held, l->settled, l->added, l->offered, l->unchanged};
}
void Restore(ResultList* l, const Counters& c) {
  l->held = c.held;
  l->settled = c.settled;
  l->added = c.added;
  l->offered = c.offered;
  l->unchanged = c.unchanged;
}
// Stops at zero: a counter of 2 lowered by 5 becomes 0.
void Lower(int32_t* counter, int32_t by) { *counter = std::max(0, *counter - by); }

// The common tail of `Remove`: flags or the status.
int RemoveResult(const uint8_t* failed, int n, uint8_t* flags) {
  // With a flags array the failures are reported per key and the status is 0; without one, a
  // single failure makes the whole call return -2.
  bool any = false;
  for (int i = 0; i < n; i++) {
    if (flags != nullptr) flags[i] = failed[i];
    any = any || failed[i] != 0;
  }
  return flags != nullptr ? 0 : (any ? -2 : 0);
}

// ===========================================================================
// The sorted list
// ===========================================================================

int SlFree(Gsv* gsv, ResultList* l) {
  // The names must be released before the record is freed, as their text lies inside it.
  // ResultSortedNew also comes here with a partly built list.
  SortedList* s = Sorted(l);
  ReleaseNames(gsv, l, s->score_ref, s->second_ref);
  KtreeFree(gsv, s->main);
  KtreeFree(gsv, s->pending);
  NmapFree(gsv, s->scores);
  HEAP_free(gsv, gsv->heap, s);
  return 0;
}

// The keys are document keys. Since a key can sit in the shown tree, the pending tree or both, it
// is removed from each tree that has it but counted once. A key repeated in the call is found in
// neither tree the second time and marked as failed.
int SlRemove(Gsv* gsv, ResultList* l, const int32_t* keys, int n, int mode, const char* data,
             uint8_t* flags) {
  SortedList* s = Sorted(l);
  if (n <= 0) return 0;
  auto* failed =
      static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(n), kColourResultSorted));
  // Only failures are written into this array, so the block has to start out zeroed.
  if (failed == nullptr) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  for (int i = 0; i < n; i++) {
    const int32_t key = keys[i];
    const bool in_main = KtreeHas(gsv, s->main, key) != 0;
    const bool in_pending = KtreeHas(gsv, s->pending, key) != 0;
    // References are resolved before the entry is deleted, so a document whose resolving fails
    // stays listed. The test looks at the low four bits only: mode 0x12 resolves, mode 0x11 does
    // not.
    if ((!in_main && !in_pending) ||
        ((mode & 0x0F) > kModeResolve && SdbRecResolveRefs(gsv, l, key, mode, data, 0) != 0)) {
      failed[i] = 1;
      continue;
    }
    if ((in_main && KtreeDelete(gsv, s->main, key, key) != 0) ||
        (in_pending && KtreeDelete(gsv, s->pending, key, key) != 0)) {
      failed[i] = 1;
      continue;
    }
    Lower(&l->held, 1);
    Lower(&l->settled, 1);
    Lower(&l->added, 1);
    Lower(&l->offered, 1);
  }
  int r = RemoveResult(failed, n, flags);
  HEAP_free_huge(gsv, gsv->heap, failed);
  return r;
}

int SlSettle(Gsv* gsv, ResultList* l) {
  SortedList* s = Sorted(l);
  KeyTree* copy = nullptr;
  // The copy is made before the old tree is freed, so running out of memory leaves the shown list
  // as it was.
  if (KtreeCopy(gsv, s->pending, &copy) != 0) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  KtreeFree(gsv, s->main);
  s->main = copy;
  l->held = KtreeSize(gsv, s->pending);
  // Equal counters mark that no offered batch is waiting.
  l->settled = l->offered;
  return 0;
}

// The list is flat: only the root has children, and an entry's handle is its document key.
int32_t SlGetEntry(Gsv* gsv, ResultList* l, int32_t parent, int32_t position) {
  if (parent != kResultSortedRoot) return 0;
  return KtreeAt(gsv, Sorted(l)->main, position);
}

int32_t SlGetCount(Gsv* gsv, ResultList* l, int32_t parent) {
  return parent == kResultSortedRoot ? KtreeSize(gsv, Sorted(l)->main) : 0;
}

int32_t SlGetRoot(Gsv*, ResultList*) { return kResultSortedRoot; }

// A key that is only in the pending tree is not a valid handle yet.
int SlGetKey(Gsv* gsv, ResultList* l, int32_t handle, int32_t* key) {
  *key = handle != kResultSortedRoot && KtreeHas(gsv, Sorted(l)->main, handle) ? handle : 0;
  return *key != 0 ? 0 : -2;
}

// Handle and key are the same number here, so a lookup in the tree is enough and the start
// position is not used.
int32_t SlFindKey(Gsv* gsv, ResultList* l, int32_t, int32_t key) {
  return KtreeHas(gsv, Sorted(l)->main, key) ? key : 0;
}

int SlIsRoot(Gsv*, ResultList*, int32_t handle) { return handle == kResultSortedRoot ? 1 : 0; }
int32_t SlGetParent(Gsv*, ResultList*, int32_t handle) {
  return handle == kResultSortedRoot ? 0 : kResultSortedRoot;
}

int SlMarkAll(Gsv* gsv, ResultList* l, const char* name) {
  KeyTree* t = Sorted(l)->main;
  int r = 0;
  KtreeWalkStart(gsv, t);
  // Key 0 ends the walk. A document that cannot be written does not stop it; the rest are still
  // marked and the result is -2.
  for (int32_t key = KtreeWalkNext(gsv, t); key != 0; key = KtreeWalkNext(gsv, t)) {
    if (DlstPutLong(gsv, l->documents, key, name, 1) != 0) r = -2;
  }
  return r;
}

int SlAddBatch(Gsv* gsv, ResultList* l, const int32_t* offsets, int32_t base, int32_t n, int32_t offered,
               const uint8_t* scores) {
  SortedList* s = Sorted(l);
  const Counters saved = Save(l);
  // Must be worked out before the counters rise. Only a batch that meets both counters at zero is
  // settled at once.
  const bool first_batch = l->added == 0 && l->offered == 0;
  l->added += n;
  l->offered += offered;
  // A batch without hits still counts its offered documents.
  if (n <= 0) return 0;
  // A relevance key reads the documents' scores, which must be known before
  // they go into the tree.
  if (s->scores != nullptr) {
    for (int32_t i = 0; i < n; i++) {
      // A document's key is the batch base plus its offset: base 500 and offset 3 give key 503.
      const auto key = static_cast<uint32_t>(base + offsets[i]);
      // An earlier score for the same document is dropped first, so the newest batch decides.
      NmapRemove(gsv, s->scores, key, 1);
      if (NmapSet(gsv, s->scores, key, 1, scores != nullptr ? scores[i] : 100u) != 0) {
        Restore(l, saved);
        return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
      }
    }
  }
  // Every document of the batch goes into the pending tree, whose bound
  // keeps the best `maximum`; taking only the first `maximum` documents of
  // a batch would lose better ones that come later in it.
  const int32_t take = n;
  // Keys are passed on in pieces to bound the buffer. If a piece were 1000 keys, a batch of 2500
  // would take three inserts of 1000, 1000 and 500, all from the same block.
  const int32_t piece = std::min(take, kResultKeyPiece);
  auto* keys = static_cast<int32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(piece), kColourResultSorted));
  if (keys == nullptr) {
    Restore(l, saved);
    return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  }
  int r = 0;
  for (int32_t at = 0; at < take && r == 0; at += piece) {
    const int32_t m = std::min(piece, take - at);
    for (int32_t i = 0; i < m; i++) keys[i] = base + offsets[at + i];
    r = KtreeInsert(gsv, s->pending, m, keys);
  }
  HEAP_free_huge(gsv, gsv->heap, keys);
  if (r != 0) {
    Restore(l, saved);
    return -2;
  }
  const int32_t rank = KtreeRank(gsv, s->pending, base + offsets[0]);
  // The mark only moves down: with 12 recorded, rank 7 makes it 7 and rank 20 leaves it. A
  // negative rank changes nothing.
  if (rank >= 0 && (l->unchanged < 0 || rank < l->unchanged)) l->unchanged = rank;
  if (first_batch && SlSettle(gsv, l) != 0) {
    Restore(l, saved);
    return -2;
  }
  return 0;
}

// Ranks shown to callers start at 1, with 0 for the root; the tree counts from 0.
int32_t SlGetRank(Gsv* gsv, ResultList* l, int32_t handle) {
  if (handle == kResultSortedRoot) return 0;
  const int32_t rank = KtreeRank(gsv, Sorted(l)->main, handle);
  return rank >= 0 ? rank + 1 : -2;
}

int SlCompareHandles(Gsv* gsv, ResultList* l, int32_t a, int32_t b) {
  if (a == kResultSortedRoot) return -1;
  if (b == kResultSortedRoot) return 1;
  return KtreeCompare(gsv, Sorted(l)->main, a, b);
}

// Unlike SlGetRank this gives a position counted from 0, with -1 left in *rank on failure.
int SlGetRankOfKey(Gsv* gsv, ResultList* l, int32_t parent, int32_t key, int32_t* rank) {
  *rank = -1;
  if (parent != kResultSortedRoot) return -2;
  const int32_t r = KtreeRank(gsv, Sorted(l)->main, key);
  if (r < 0) return -2;
  *rank = r;
  return 0;
}

int SlRemoveRange(Gsv* gsv, ResultList* l, int32_t first, int32_t count) {
  SortedList* s = Sorted(l);
  const int32_t main_before = KtreeSize(gsv, s->main);
  const int32_t pending_before = KtreeSize(gsv, s->pending);
  if (KtreeRemoveKeys(gsv, s->main, first, count) != 0 ||
      KtreeRemoveKeys(gsv, s->pending, first, count) != 0) {
    return -2;
  }
  // The two trees can lose different numbers of keys. If `main` loses 3 and `pending` 5, `held`
  // drops by 3 and the other counters by 5.
  const int32_t gone = pending_before - KtreeSize(gsv, s->pending);
  Lower(&l->held, main_before - KtreeSize(gsv, s->main));
  Lower(&l->settled, gone);
  Lower(&l->added, gone);
  Lower(&l->offered, gone);
  return 0;
}

int32_t SlGetKeys(Gsv* gsv, ResultList* l, int32_t count, int32_t** out) {
  KeyTree* t = Sorted(l)->main;
  *out = nullptr;
  int32_t n = count < 0 ? KtreeSize(gsv, t) : count;
  // At least one slot is allocated, so an empty list still yields a block. A null *out therefore
  // means failure, and the caller owns the block otherwise.
  n = std::max(n, 1);
  auto* keys = static_cast<int32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(n), kColourResultSorted));
  if (keys == nullptr) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), 0;
  int32_t got = KtreeKeys(gsv, t, keys, n);
  if (got < 0) got = 0;
  *out = keys;
  return got;
}

// Filled by position, so the order must match the members of ResultListOps, as in kScoreOps below.
const ResultListOps kSortedOps = {
    SlFree,    SlRemove,         SlSettle,       SlGetEntry,    SlGetCount, SlGetRoot,
    SlGetKey,  SlFindKey,        SlIsRoot,       SlGetParent,   SlMarkAll,  SlAddBatch,
    SlGetRank, SlCompareHandles, SlGetRankOfKey, SlRemoveRange, SlGetKeys,
};

// ===========================================================================
// The score list
// ===========================================================================

bool Ascending(const ResultList* l) { return (l->flags & kResultAscending) != 0; }
// A bucket has no array until its first entry, and counts as empty until then.
int32_t Size(Gsv* gsv, const Bucket& b) { return b.elements != nullptr ? NumArrayCount(gsv, b.elements) : 0; }
// Bucket 100 with index 5 gives 0x64000005. Since the bucket stays at 100 or less, the sign bit is
// never set.
int32_t Handle(int bucket, int32_t index) {
  return static_cast<int32_t>(static_cast<uint32_t>(bucket) << 24 | static_cast<uint32_t>(index));
}

// Splits a handle; false for the root or a handle that names no entry.
bool Parse(Gsv* gsv, ScoreList* s, int32_t handle, int* bucket, int32_t* index) {
  if (handle == kResultScoreRoot) return false;
  const uint32_t h = static_cast<uint32_t>(handle);
  *bucket = static_cast<int>(h >> 24);
  *index = static_cast<int32_t>(h & kIndexMask);
  // Checked against the whole array, so hidden and appended entries pass as well; callers that
  // need a visible entry have to test that themselves. Bucket 0 is refused.
  return *bucket >= 1 && *bucket <= kScoreMax && *index < Size(gsv, s->buckets[*bucket]);
}

// Visible entries before a bucket in list order.
int32_t Before(ScoreList* s, int bucket) {
  // The stored totals count from the highest score down, which suits the descending order only;
  // ascending order has to add up the lower buckets.
  if (!Ascending(&s->head)) return s->buckets[bucket].total;
  int32_t n = 0;
  for (int b = 1; b < bucket; b++) n += s->buckets[b].count;
  return n;
}

// Has to run after each change of the visible counts, since Before and Visible read the totals.
// With 3 entries in bucket 100 and 2 in bucket 99, the totals are 0 for 100, 3 for 99 and 5 for 98
// and below as far as those are empty.
void Retotal(ScoreList* s) {
  int32_t above = 0;
  for (int b = kScoreMax; b >= 1; b--) {
    s->buckets[b].total = above;
    above += s->buckets[b].count;
  }
  s->buckets[0].total = above;
}

int32_t Visible(const ScoreList* s) { return s->buckets[1].total + s->buckets[1].count; }

int ScFree(Gsv* gsv, ResultList* l) {
  ScoreList* s = Score(l);
  ReleaseNames(gsv, l, s->score_ref, s->second_ref);
  for (Bucket& b : s->buckets) NumArrayFree(gsv, b.elements);
  HEAP_free(gsv, gsv->heap, s);
  return 0;
}

// Removes the entry at an index of a bucket's array; the visible count or
// the hidden head shrinks with it.
void TakeOut(Gsv* gsv, Bucket* b, int32_t index, int32_t* visible_removed) {
  // Entries behind the index move down by one, so handles to them no longer fit. An entry appended
  // but not yet settled lies past both runs, so no count changes for it.
  NumArrayRemove(gsv, b->elements, index);
  if (index < b->hidden) {
    b->hidden--;
  } else if (index < b->hidden + b->count) {
    b->count--;
    (*visible_removed)++;
  }
}

// Here `keys` holds handles, not document keys as in the sorted list; the document key is read
// from the bucket when references must be resolved.
int ScRemove(Gsv* gsv, ResultList* l, const int32_t* keys, int n, int mode, const char* data,
             uint8_t* flags) {
  ScoreList* s = Score(l);
  if (n <= 0) return 0;
  // Pairs (handle, caller's index), taken from the highest handle down so
  // that the indices still to be removed keep their places.
  auto* pairs = static_cast<int64_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(int64_t) * static_cast<size_t>(n), kColourResultScore));
  auto* failed =
      static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(n), kColourResultScore));
  if (pairs == nullptr || failed == nullptr) {
    if (pairs != nullptr) HEAP_free_huge(gsv, gsv->heap, pairs);
    if (failed != nullptr) HEAP_free_huge(gsv, gsv->heap, failed);
    return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  }
  // The handle fills the upper half so that sorting goes by bucket and index, and the caller's
  // index in the lower half tells where to report. Among equal handles the first mention sorts
  // lowest and is therefore reached last.
  for (int i = 0; i < n; i++) pairs[i] = static_cast<int64_t>(static_cast<uint32_t>(keys[i])) << 32 | i;
  std::sort(pairs, pairs + n);
  for (int k = n - 1; k >= 0; k--) {
    const int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(pairs[k] >> 32));
    const int i = static_cast<int>(pairs[k] & 0xFFFFFFFF);
    int bucket = 0;
    int32_t index = 0;
    // A handle given twice removes its entry once, for its first mention.
    const bool repeated = k > 0 && (pairs[k - 1] >> 32) == (pairs[k] >> 32);
    if (repeated || !Parse(gsv, s, handle, &bucket, &index)) {
      failed[i] = 1;
      continue;
    }
    Bucket& b = s->buckets[bucket];
    const int32_t key = NumArrayGet(gsv, b.elements, index);
    if ((mode & 0x0F) > kModeResolve && SdbRecResolveRefs(gsv, l, key, mode, data, 0) != 0) {
      failed[i] = 1;
      continue;
    }
    int32_t visible = 0;
    TakeOut(gsv, &b, index, &visible);
    Lower(&l->held, 1);
    Lower(&l->settled, 1);
    Lower(&l->added, 1);
    Lower(&l->offered, 1);
  }
  // Once after the loop is enough, as the removals work with the counts and not with the totals.
  Retotal(s);
  int r = RemoveResult(failed, n, flags);
  HEAP_free_huge(gsv, gsv->heap, pairs);
  HEAP_free_huge(gsv, gsv->heap, failed);
  return r;
}

// Makes each stored entry of buckets 1 to 100 visible, then cuts the list back to the maximum.
// Nothing happens when no documents were offered since the last settle.
int ScSettle(Gsv* gsv, ResultList* l) {
  ScoreList* s = Score(l);
  if (l->offered == l->settled) return 0;
  // Leading buckets untouched since the last settle.
  int32_t unchanged = 0;
  // Walks the buckets in list order up to the first one with entries waiting in front or behind.
  // If bucket 100 has 4 settled entries and bucket 99 has new ones, `unchanged` becomes 4; with no
  // waiting entries at all it becomes -1.
  bool reached_end = true;
  for (int k = 0; k < kScoreMax; k++) {
    const int b = Ascending(l) ? 1 + k : kScoreMax - k;
    const Bucket& bk = s->buckets[b];
    if (bk.hidden != 0 || Size(gsv, bk) != bk.hidden + bk.count) {
      reached_end = false;
      break;
    }
    unchanged += bk.count;
  }
  l->unchanged = reached_end ? -1 : unchanged;
  // This has to follow the walk above, which recognises new entries by the very fields that are
  // reset here.
  for (int b = kScoreMax; b >= 1; b--) {
    s->buckets[b].hidden = 0;
    s->buckets[b].count = Size(gsv, s->buckets[b]);
  }
  Retotal(s);
  l->held = Visible(s);
  l->settled = l->offered;
  // The surplus goes from the end of the list: lowest scores first, or highest first in ascending
  // order. With a maximum of 200, 230 held, 10 in bucket 1 and 50 in bucket 2, bucket 1 is emptied
  // and bucket 2 keeps 30.
  if (l->held > l->maximum) {
    int32_t excess = l->held - l->maximum;
    for (int k = 0; k < kScoreMax && excess > 0; k++) {
      const int b = Ascending(l) ? kScoreMax - k : 1 + k;
      Bucket& bk = s->buckets[b];
      const int32_t cut = std::min(excess, bk.count);
      // Also skips buckets that have no array yet.
      if (cut == 0) continue;
      // `hidden` is 0 by now, so the visible count equals the array size and the cut falls on the
      // bucket's last entries.
      NumArrayTruncate(gsv, bk.elements, bk.count - cut);
      bk.count -= cut;
      excess -= cut;
    }
    Retotal(s);
    l->held = Visible(s);
  }
  return 0;
}

// Steps over whole buckets until the position falls into one. In descending order with 3 entries
// in bucket 100, position 4 is the second visible entry of bucket 99. The handle names a place in
// the array, so it goes stale when entries are put in front of it or removed before it.
int32_t ScGetEntry(Gsv*, ResultList* l, int32_t parent, int32_t position) {
  ScoreList* s = Score(l);
  if (parent != kResultScoreRoot || position < 0) return 0;
  for (int k = 0; k < kScoreMax; k++) {
    const int b = Ascending(l) ? 1 + k : kScoreMax - k;
    const Bucket& bk = s->buckets[b];
    if (position < bk.count) return Handle(b, bk.hidden + position);
    position -= bk.count;
  }
  return 0;
}

int32_t ScGetCount(Gsv*, ResultList* l, int32_t parent) {
  return parent == kResultScoreRoot ? Visible(Score(l)) : 0;
}

int32_t ScGetRoot(Gsv*, ResultList*) { return kResultScoreRoot; }

int ScGetKey(Gsv* gsv, ResultList* l, int32_t handle, int32_t* key) {
  ScoreList* s = Score(l);
  *key = 0;
  // The root answers with the first visible entry of the highest filled bucket, whichever way the
  // list is ordered.
  if (handle == kResultScoreRoot) {
    for (int b = kScoreMax; b >= 1; b--) {
      const Bucket& bk = s->buckets[b];
      if (bk.count > 0) {
        *key = NumArrayGet(gsv, bk.elements, bk.hidden);
        return 0;
      }
    }
    return -2;
  }
  int bucket = 0;
  int32_t index = 0;
  if (!Parse(gsv, s, handle, &bucket, &index)) return -2;
  *key = NumArrayGet(gsv, s->buckets[bucket].elements, index);
  return 0;
}

// Scans the visible entries in list order, because a bucket is not indexed by key; `from` is a
// list position, and entries before it are passed over.
int32_t ScFindKey(Gsv* gsv, ResultList* l, int32_t from, int32_t key) {
  ScoreList* s = Score(l);
  int32_t position = 0;
  for (int k = 0; k < kScoreMax; k++) {
    const int b = Ascending(l) ? 1 + k : kScoreMax - k;
    const Bucket& bk = s->buckets[b];
    for (int32_t i = 0; i < bk.count; i++, position++) {
      if (position >= from && NumArrayGet(gsv, bk.elements, bk.hidden + i) == key)
        return Handle(b, bk.hidden + i);
    }
  }
  return 0;
}

int ScIsRoot(Gsv*, ResultList*, int32_t handle) { return handle == kResultScoreRoot ? 1 : 0; }
int32_t ScGetParent(Gsv*, ResultList*, int32_t handle) {
  return handle == kResultScoreRoot ? 0 : kResultScoreRoot;
}

// Continues after a failed write, so the other documents are still marked.
int ScMarkAll(Gsv* gsv, ResultList* l, const char* name) {
  ScoreList* s = Score(l);
  int r = 0;
  for (int b = 1; b <= kScoreMax; b++) {
    const Bucket& bk = s->buckets[b];
    for (int32_t i = bk.hidden + bk.count - 1; i >= bk.hidden; i--) {
      if (DlstPutLong(gsv, l->documents, NumArrayGet(gsv, bk.elements, i), name, 1) != 0) r = -2;
    }
  }
  return r;
}

// A score byte above 100 joins bucket 100; a score of 0 goes to bucket 0 and out of sight.
int BucketOf(int score) { return std::min(score, kScoreMax); }

// Works in two phases: all the room is reserved first, then the keys are written, which cannot
// fail. An error can thus be undone by giving back the reserved room and the counters.
int ScAddBatch(Gsv* gsv, ResultList* l, const int32_t* offsets, int32_t base, int32_t n, int32_t offered,
               const uint8_t* scores) {
  ScoreList* s = Score(l);
  const Counters saved = Save(l);
  const bool first_batch = l->added == 0 && l->offered == 0;
  l->added += n;
  l->offered += offered;
  if (n <= 0) return 0;
  uint8_t* read = nullptr;
  // Scores come from the caller if given, else from the score field, else each document counts as
  // 100.
  if (scores == nullptr && l->score_field[0] != '\0') {
    int32_t largest = 0;
    // The field is read for the whole span from the base, one byte per document: offsets 0, 4 and
    // 9 need 10 bytes. The bytes are then picked by offset, not by place in the batch.
    for (int32_t i = 0; i < n; i++) largest = std::max(largest, offsets[i]);
    read = static_cast<uint8_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(largest) + 1, kColourResultScore));
    if (read == nullptr) {
      Restore(l, saved);
      return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
    }
    if (DlstWrite(gsv, l->documents, base, largest + 1, l->score_field, read) != 0) {
      HEAP_free_huge(gsv, gsv->heap, read);
      Restore(l, saved);
      return -2;
    }
  }
  auto score_of = [&](int32_t i) -> int {
    if (scores != nullptr) return BucketOf(scores[i]);
    if (read != nullptr) return BucketOf(read[offsets[i]]);
    return kScoreMax;
  };
  // Room per bucket: in front of the bucket's entries for a batch of higher
  // document numbers than the last (behind them with the reversed order).
  int32_t want[kResultBuckets] = {};
  int32_t room[kResultBuckets] = {};
  int32_t reserved[kResultBuckets] = {};
  // Counted beforehand so that each bucket can be given all its room before any key is written.
  // `read` must live until the fill loop, which asks for the same scores again.
  for (int32_t i = 0; i < n; i++) want[score_of(i)]++;
  // With a last base of 1000, base 2000 goes in front and base 500 behind; the reversed flag swaps
  // both.
  const bool front = (base > s->last_base) != ((l->flags & kResultReversedDocs) != 0);
  // One reservation holds at most kNumReserveMost numbers, so a bucket's
  // room is taken in pieces: behind the entries in batch order, in front of
  // them from the last piece to the first, so that either way the pieces
  // lie in batch order. Each piece's slots are handed out as it is made; a
  // later piece never moves an earlier one, since each piece after a
  // bucket's first needs a segment of its own.
  int32_t* first[kResultBuckets] = {};
  std::vector<int32_t*> pieces[kResultBuckets];  // when there are several
  int r = 0;
  for (int b = 0; b < kResultBuckets && r == 0; b++) {
    if (want[b] == 0) continue;
    Bucket& bk = s->buckets[b];
    if (bk.elements == nullptr && NumArrayNew(gsv, &bk.elements) != 0) {
      r = -2;
      break;
    }
    // A handle has 24 bits for the index: no bucket grows past them.
    const int32_t limit = std::min(front ? l->maximum : std::max(0, l->maximum - Size(gsv, bk)),
                                   static_cast<int32_t>(kIndexMask) - Size(gsv, bk));
    // In front, a batch may bring up to the full maximum, since ScSettle cuts from the tail.
    // Behind, only the space left counts: with a maximum of 200 and 180 stored, 20 fit.
    room[b] = std::max(0, std::min(want[b], limit));
    // Rounds up: if one reservation held 1000 numbers, room for 2500 would take three pieces, the
    // last of 500.
    const int32_t count = (room[b] + kNumReserveMost - 1) / kNumReserveMost;
    if (count > 1) pieces[b].assign(static_cast<size_t>(count), nullptr);
    for (int32_t k = 0; k < count; k++) {
      // In front, each new piece lands before the previous one, so three pieces are made in the
      // order 2, 1, 0 and end up as 0, 1, 2.
      const int32_t piece = front ? count - 1 - k : k;
      const int32_t size = std::min(kNumReserveMost, room[b] - piece * kNumReserveMost);
      int32_t* slots = nullptr;
      if (NumArrayReserve(gsv, bk.elements, size, front ? 1 : 0) == 0) {
        // Counted as soon as the reservation succeeds, so that the undo below also covers a piece
        // whose slots could not be fetched.
        reserved[b] += size;
        slots = NumArrayTakeRoom(gsv, bk.elements, size);
      }
      if (slots == nullptr) {
        r = -2;
        break;
      }
      if (count > 1) pieces[b][static_cast<size_t>(piece)] = slots;
      if (piece == 0) first[b] = slots;
    }
  }
  if (r != 0) {
    // Give back the room taken so far.
    for (int k = 0; k < kResultBuckets; k++) {
      if (reserved[k] == 0) continue;
      Bucket& bk = s->buckets[k];
      // Room in front starts at index 0, so removing index 0 once per reserved slot leaves the
      // older entries; room behind is simply cut off the end.
      if (front) {
        for (int32_t i = 0; i < reserved[k]; i++) NumArrayRemove(gsv, bk.elements, 0);
      } else {
        NumArrayTruncate(gsv, bk.elements, Size(gsv, bk) - reserved[k]);
      }
    }
    if (read != nullptr) HEAP_free_huge(gsv, gsv->heap, read);
    Restore(l, saved);
    return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  }
  // Every reservation is made: now fill them in batch order.
  int32_t filled[kResultBuckets] = {};
  for (int32_t i = 0; i < n; i++) {
    const int k = score_of(i);
    // Once the room is used up, further documents for that bucket are dropped, so the earlier ones
    // of the batch are kept.
    if (filled[k] >= room[k]) continue;
    const int32_t at = filled[k]++;
    // `pieces` is filled only when a bucket has more than one piece, and a position past the first
    // piece occurs only then.
    int32_t* const slot = at < kNumReserveMost
                              ? first[k] + at
                              : pieces[k][static_cast<size_t>(at / kNumReserveMost)] + at % kNumReserveMost;
    *slot = base + offsets[i];
  }
  for (int k = 0; k < kResultBuckets; k++) {
    // Raising `hidden` keeps the old visible entries in view at their shifted indices. Appended
    // entries need no mark, as they lie beyond hidden + count.
    if (front) s->buckets[k].hidden += room[k];
  }
  if (read != nullptr) HEAP_free_huge(gsv, gsv->heap, read);
  // Reached only on success, so a failed batch does not influence where the next one goes.
  s->last_base = base;
  if (first_batch) ScSettle(gsv, l);
  return 0;
}

int32_t ScGetRank(Gsv* gsv, ResultList* l, int32_t handle) {
  ScoreList* s = Score(l);
  if (handle == kResultScoreRoot) return 0;
  int bucket = 0;
  int32_t index = 0;
  if (!Parse(gsv, s, handle, &bucket, &index)) return -2;
  const Bucket& bk = s->buckets[bucket];
  // Parse also accepts entries that are not settled yet; these have no rank.
  if (index < bk.hidden || index >= bk.hidden + bk.count) return -2;
  // With 5 entries before the bucket, hidden 2 and index 3, the rank is 5 + 3 - 2 + 1 = 7.
  return Before(s, bucket) + index - bk.hidden + 1;
}

// Compares places without checking that the handles name entries. The root comes before everything
// else, then the bucket decides in list order, then the index.
int ScCompareHandles(Gsv*, ResultList* l, int32_t a, int32_t b) {
  if (a == kResultScoreRoot) return -1;
  if (b == kResultScoreRoot) return 1;
  const int ba = static_cast<int>(static_cast<uint32_t>(a) >> 24);
  const int bb = static_cast<int>(static_cast<uint32_t>(b) >> 24);
  if (ba == bb) {
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) & kIndexMask) -
                      static_cast<int32_t>(static_cast<uint32_t>(b) & kIndexMask);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
  }
  if (Ascending(l)) return ba < bb ? -1 : 1;
  return ba > bb ? -1 : 1;
}

// The document's score tells which single bucket to search. The rank counts from 0, unlike in
// ScGetRank.
int ScGetRankOfKey(Gsv* gsv, ResultList* l, int32_t parent, int32_t key, int32_t* rank) {
  ScoreList* s = Score(l);
  *rank = -1;
  if (parent != kResultScoreRoot) return -2;
  int bucket = kScoreMax;
  if (l->score_field[0] != '\0') {
    // Scores are read the way a batch reads them: one byte per document.
    uint8_t score = 0;
    // A score of 0 means the document is not in the visible list.
    if (DlstWrite(gsv, l->documents, key, 1, l->score_field, &score) != 0 || score < 1) return -2;
    bucket = BucketOf(score);
  }
  const Bucket& bk = s->buckets[bucket];
  for (int32_t i = 0; i < bk.count; i++) {
    if (NumArrayGet(gsv, bk.elements, bk.hidden + i) == key) {
      *rank = Before(s, bucket) + i;
      return 0;
    }
  }
  return -2;
}

int ScRemoveRange(Gsv* gsv, ResultList* l, int32_t first, int32_t count) {
  ScoreList* s = Score(l);
  const uint32_t lo = static_cast<uint32_t>(first);
  int32_t removed = 0;
  int32_t visible = 0;
  for (Bucket& bk : s->buckets) {
    // Goes backwards so that a removal does not shift entries still to be looked at. Bucket 0 is
    // included.
    for (int32_t i = Size(gsv, bk) - 1; i >= 0; i--) {
      const uint32_t key = static_cast<uint32_t>(NumArrayGet(gsv, bk.elements, i));
      // One unsigned comparison tests both ends: with first 100 and count 10, key 99 wraps to a
      // huge number and fails, as does 110.
      if (key - lo < static_cast<uint32_t>(count)) {
        TakeOut(gsv, &bk, i, &visible);
        removed++;
      }
    }
  }
  Retotal(s);
  // `held` counts visible entries only, while the other counters also cover the hidden and waiting
  // ones.
  Lower(&l->held, visible);
  Lower(&l->settled, removed);
  Lower(&l->added, removed);
  Lower(&l->offered, removed);
  return 0;
}

int32_t ScGetKeys(Gsv* gsv, ResultList* l, int32_t count, int32_t** out) {
  ScoreList* s = Score(l);
  *out = nullptr;
  int32_t n = count < 0 ? Visible(s) : count;
  n = std::max(n, 1);
  auto* keys = static_cast<int32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(n), kColourResultScore));
  if (keys == nullptr) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), 0;
  int32_t got = 0;
  // Keys are given from the highest score down, whatever the list's order. As in SlGetKeys, the
  // block has at least one slot and passes to the caller.
  for (int b = kScoreMax; b >= 1 && got < n; b--) {
    const Bucket& bk = s->buckets[b];
    for (int32_t i = 0; i < bk.count && got < n; i++)
      keys[got++] = NumArrayGet(gsv, bk.elements, bk.hidden + i);
  }
  *out = keys;
  return got;
}

// The relevance a batch brought for a document key.
int32_t SortedScore(Gsv* gsv, void* user, int32_t key) {
  const auto* s = static_cast<const SortedList*>(user);
  // Stays at 100 when the list has no score map.
  uint32_t value = 100;
  if (s->scores != nullptr) NmapLookup(gsv, s->scores, static_cast<uint32_t>(key), nullptr, nullptr, &value);
  return static_cast<int32_t>(value);
}

const ResultListOps kScoreOps = {
    ScFree,    ScRemove,         ScSettle,       ScGetEntry,    ScGetCount, ScGetRoot,
    ScGetKey,  ScFindKey,        ScIsRoot,       ScGetParent,   ScMarkAll,  ScAddBatch,
    ScGetRank, ScCompareHandles, ScGetRankOfKey, ScRemoveRange, ScGetKeys,
};

}  // namespace

int ResultSortedNew(Gsv* gsv, const ResultListDesc* desc, ResultList** out) {
  *out = nullptr;
  auto* s = static_cast<SortedList*>(HEAP_alloc(gsv, gsv->heap, sizeof(SortedList), kColourResultSorted));
  if (s == nullptr) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  ResultList* l = &s->head;
  InitHead(gsv, l, &kSortedOps, desc, &s->score_ref, &s->second_ref);
  // The tree's own copy of the sort columns: entries without a name take the
  // score field, or, when the list has none, the scores its batches bring.
  int n = 0;
  // The sort columns end at an entry with a null name; an empty name is a real column that stands
  // for relevance.
  for (const KeyColumnSpec* e = desc->sort; e != nullptr && e->name != nullptr; e++) n++;
  KeyColumnSpec* columns = nullptr;
  if (n > 0) {
    columns = static_cast<KeyColumnSpec*>(
        HEAP_alloc(gsv, gsv->heap, sizeof(KeyColumnSpec) * static_cast<size_t>(n), kColourResultSorted));
  }
  int kept = 0;
  // The tree description holds the column count in 8 bits, hence at most 255 columns.
  for (int i = 0; i < n && columns != nullptr && kept < 255; i++) {
    KeyColumnSpec e = desc->sort[i];
    if (e.name[0] == '\0') {
      if (l->score_field[0] != '\0') {
        // Points at the text in the list record, which lives as long as the trees.
        e.name = l->score_field;
      } else if (s->scores == nullptr && NmapNew(gsv, &s->scores, 0, 2) != 0) {
        // Leaves `kept` too small, which the check below takes as a failure. The map is made once,
        // even if several columns are unnamed.
        break;
      }
    }
    columns[kept++] = e;
  }
  KtreeDesc td{desc->documents,
               l->maximum,
               static_cast<uint16_t>(l->flags != 0 ? 3 : 1),
               static_cast<uint8_t>(kept),
               4,
               columns};
  td.score = SortedScore;
  // The record itself is passed, so SortedScore sees the current map at each call.
  td.score_user = s;
  bool made = (n == 0 || columns != nullptr) && kept == std::min(n, 255) &&
              KtreeNew(gsv, &td, &s->main) == 0 && KtreeNew(gsv, &td, &s->pending) == 0;
  // Freed on success as well, so the trees must not hold on to this array.
  HEAP_freeif(gsv, columns);
  if (!made) {
    KtreeFree(gsv, s->main);
    // Set to null so that SlFree does not free the tree again; it releases the names, the other
    // tree, the map and the record.
    s->main = nullptr;
    SlFree(gsv, l);
    return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  }
  *out = l;
  return 0;
}

// No bucket array is made here; ScAddBatch creates each one when its first document arrives. This
// relies on a zeroed record.
int ResultScoreNew(Gsv* gsv, const ResultListDesc* desc, ResultList** out) {
  *out = nullptr;
  auto* s = static_cast<ScoreList*>(HEAP_alloc(gsv, gsv->heap, sizeof(ScoreList), kColourResultScore));
  if (s == nullptr) return MSG_push(gsv, kMsgError, kMsgResultNoMemory), -2;
  InitHead(gsv, &s->head, &kScoreOps, desc, &s->score_ref, &s->second_ref);
  *out = &s->head;
  return 0;
}

// The record keeps the caller's `sort` pointer without copying, so the columns must outlive it.
int ResultSortRecNew(Gsv* gsv, const KeyColumnSpec* sort, uint8_t options, int reversed, int plain,
                     ResultSortRec** out) {
  *out = static_cast<ResultSortRec*>(HEAP_alloc(gsv, gsv->heap, sizeof(ResultSortRec), kColourDefault));
  if (*out == nullptr) return MSG_push(gsv, kMsgError, kMsgResultSortRec);
  (*out)->sort = sort;
  (*out)->options = options;
  (*out)->kind = reversed ? 2 : 1;
  (*out)->plain = plain ? 1 : 0;
  return 0;
}

void ResultSortRecFree(Gsv* gsv, ResultSortRec* rec) { HEAP_freeif(gsv, rec); }

// Applies the mode to one document of the underlying list, then, unless kind is 2, checks that the
// list's named score and second fields can still be found for it. A list without documents always
// fails.
int SdbRecResolveRefs(Gsv* gsv, ResultList* list, int32_t key, int mode, const char* data, int kind) {
  if (list->documents == nullptr) return -2;
  int r = DlstBulk(gsv, list->documents, &key, 1, mode, data, nullptr);
  if (r != 0 || kind == 2) return r;
  for (const char* name : {list->score_field, list->second_field}) {
    if (Named(name) && DlstFieldKind(gsv, list->documents, key, name, 0) < 0) return -2;
  }
  return 0;
}

// ===========================================================================
// The ResultKey document-list kind
// ===========================================================================

namespace {

ResultProgressFn g_progress_source = nullptr;

ResultList* Of(Dlst* d) { return static_cast<ResultList*>(d->state); }

int RkDestroy(Gsv* gsv, Dlst* d) {
  ResultList* l = Of(d);
  // Cleared before the list is freed, so a second destroy finds nothing and returns 0.
  d->state = nullptr;
  return l != nullptr ? l->ops->Free(gsv, l) : 0;
}

int RkGetInfo(Gsv*, Dlst* d, int code, intptr_t* out) {
  ResultList* l = Of(d);
  if (l == nullptr) return -2;
  switch (code) {
    case 19:
      *out = l->held;
      return 0;
    case 20:
      *out = l->added;
      return 0;
    case 21:
      *out = l->offered;
      return 0;
    case 23: {
      // The search record's progress, and the share of documents searched.
      int64_t progress = g_progress_source != nullptr && d->user != 0 ? g_progress_source(d->user) : 100;
      if (l->to_search > 0) progress = std::min<int64_t>(progress, 100LL * l->searched / l->to_search);
      *out = static_cast<intptr_t>(std::clamp<int64_t>(progress, 1, 100));
      return 0;
    }
    case 26:
      *out = l->unchanged;
      return 0;
    default:
      return -2;
  }
}

// Only code 26, the count of unchanged leading entries, can be written, so that a reader can reset
// it after taking the changes over.
int RkSetInfo(Gsv*, Dlst* d, int code, intptr_t value) {
  ResultList* l = Of(d);
  if (l == nullptr || code != 26) return -2;
  l->unchanged = static_cast<int32_t>(value);
  return 0;
}

// Despite its name, *key receives the entry's handle for document `id`, or 0 when it is not shown.
int RkFind(Gsv* gsv, Dlst* d, int32_t id, int32_t* key) {
  ResultList* l = Of(d);
  *key = l != nullptr ? l->ops->FindKey(gsv, l, 0, id) : 0;
  return *key != 0 ? 0 : -2;
}

int RkDelete(Gsv* gsv, Dlst* d, const int32_t* keys, int count, int mode, const char* name, uint8_t* flags) {
  ResultList* l = Of(d);
  if (l == nullptr) return -2;
  int r = l->ops->Remove(gsv, l, keys, count, mode, name, flags);
  // The callback runs even when some keys failed, since others may have been removed.
  if (l->callback != nullptr) l->callback(gsv, l->user_data, d, 2);
  return r;
}

int32_t RkGetBase(Gsv* gsv, Dlst* d, int32_t handle) {
  ResultList* l = Of(d);
  int32_t key = 0;
  if (l != nullptr) l->ops->GetKey(gsv, l, handle, &key);
  return key;
}

int RkGetPart(Gsv* gsv, Dlst* d, int32_t handle, Part** part, int32_t* row) {
  ResultList* l = Of(d);
  // The handle is first turned into the document's key, because the underlying list knows nothing
  // of result handles.
  int32_t key = RkGetBase(gsv, d, handle);
  if (key == 0 || l->documents == nullptr) return -2;
  return l->documents->ops->GetPart(gsv, l->documents, key, part, row);
}

// Returns -2 so that callers can post the message and fail in one statement.
int Refuse(Gsv* gsv, Dlst* d, int32_t handle) {
  MSG_push(gsv, kMsgError, kMsgResultAccess, DlstName(gsv, d), static_cast<long>(handle));
  return -2;
}

// Answers a pseudo-field of one integer: its type, size, value or text.
int AnswerNumber(Gsv* gsv, Dlst* d, int32_t handle, int mode, DlstIo* io, int32_t value, bool text_empty) {
  switch (mode) {
    case 0:
      io->type = kDlstIdType;
      return 0;
    case 1:
      io->value = 1;
      return 0;
    case 2:
      io->value = value;
      return 0;
    case 4:
      if (io->buffer == nullptr || io->length <= 0) return Refuse(gsv, d, handle);
      // The text form can be blank while the number form still gives the value, which is used for
      // a relevance that no field backs.
      if (text_empty) {
        io->buffer[0] = '\0';
      } else {
        std::snprintf(io->buffer, static_cast<size_t>(io->length), "%ld", static_cast<long>(value));
      }
      return 0;
    default:
      return Refuse(gsv, d, handle);
  }
}

// Two labels are answered by the list itself: the rank, and the relevance, for which an empty name
// also stands. Any other field is read from the underlying document. The rank is tried first, as
// it needs no document key and so works for the root, too.
int RkAccess(Gsv* gsv, Dlst* d, int32_t handle, const char* name, int mode, DlstIo* io) {
  ResultList* l = Of(d);
  if (l == nullptr) return Refuse(gsv, d, handle);
  const char* field = name != nullptr ? name : "";
  if (std::strcmp(field, RetLabel(gsv, 1)) == 0) {
    const int32_t rank = l->ops->GetRank(gsv, l, handle);
    if (rank < 0) return Refuse(gsv, d, handle);
    return AnswerNumber(gsv, d, handle, mode, io, rank, false);
  }
  if (field[0] == '\0' || std::strcmp(field, RetLabel(gsv, 0)) == 0) {
    // Without a score field each entry has relevance 100 as a number and an empty text.
    if (l->score_field[0] == '\0') return AnswerNumber(gsv, d, handle, mode, io, 100, true);
    // From here on the relevance is read like an ordinary field of the document.
    field = l->score_field;
  }
  int32_t key = 0;
  if (l->ops->GetKey(gsv, l, handle, &key) != 0 || key == 0 || l->documents == nullptr) {
    return Refuse(gsv, d, handle);
  }
  return l->documents->ops->Access(gsv, l->documents, key, field, mode, io);
}

}  // namespace

// Filled by position, so the order must follow the members of DlstOps.
const DlstOps kResultKeyOps = {
    kDlstResultKey, kDlstSrvSesKey, 0,         1,         "ResultKey", RkDestroy, RkGetInfo, RkSetInfo,
    RkFind,         RkDelete,       RkGetBase, RkGetPart, RkAccess,    nullptr,   nullptr,   nullptr,
};

// One source serves all lists of this kind; passing null brings back the fixed share of 100.
void ResultSetProgressSource(ResultProgressFn source) { g_progress_source = source; }
