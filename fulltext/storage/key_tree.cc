/*
 * Keeps document keys sorted by values that are not stored in the tree but read from the document
 * list, in a B-tree whose leaves form a doubly linked chain. Inner nodes record the size of each
 * subtree, so positions are found on the way down. Inserting sorts a batch, merges it leaf by leaf
 * and cuts the tree back to its bound; deleting takes out positions or document keys and packs
 * thin neighbours together. Searches overwrite value buffers that belong to the tree, so calls on
 * one tree must not overlap. Node number 0 stands for no node.
 */
#include "fulltext/storage/key_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/pool.h"
#include "fulltext/storage/sdb.h"

namespace {

constexpr uint8_t kLeafFlag = 0x01;
constexpr uint32_t kNodesPerChunk = 8;
constexpr int kFieldCacheSlots = 8;
// Batch entries merged into one leaf per step, in leaf capacities: bounds
// the merge buffer and the nodes one step can add.
constexpr int kMergeLeaves = 8;
// Nodes one step may take: the leaves of a merge plus splits up the path.
constexpr int kReserveMax = 96;
// Records a node can hold while it is being split: 85 children plus the
// leaves one merge step adds.
constexpr int kRecordsMax = 128;
// Comparison types of the ordering conditions (KeyColumnMap mirrors them
// for ascending keys): the relation of the probe to the entry.
constexpr int kCondAfter = 4;      // probe > entry for a descending key: the entry sorts after
constexpr int kCondAtOrAfter = 5;  // probe >= entry: the entry sorts at or after

// In a leaf, third and fourth are the next and the previous leaf; in an inner node they are the
// first child and the number of entries below it. An inner node's count is of its stored records,
// one fewer than its children.
struct NodeHeader {
  uint16_t count;
  uint8_t flag;
  uint8_t pad;
  uint32_t third;
  uint32_t fourth;
};
static_assert(sizeof(NodeHeader) == kBtreeHeaderBytes);

// The key is the document key of the first entry below the child and serves as separator: a search
// reads that document's fields to compare with it. The size counts the entries below the child.
struct InnerEntry {
  uint32_t key;
  uint32_t child;
  uint32_t size;
};
static_assert(sizeof(InnerEntry) == kBtreeInnerEntry);

}  // namespace

struct BtreeNode {
  NodeHeader h;
  uint8_t data[kBtreeEntryBytes];
};
static_assert(sizeof(BtreeNode) == kBtreeNodeBytes);

struct FieldCacheSlot {
  const Part* part;
  DlstFieldDesc* descs;  // key_count entries
  bool filled;
};

// What is in probe survives a search, while EntrySatisfies overwrites scratch at each entry it
// looks at. Values needed for longer must therefore not be left in scratch.
struct KeyTree {
  uint32_t root;
  int32_t bound;
  int32_t size;
  uint16_t level;
  Dlst* documents;
  FieldListEntry* keys;
  DlstValue* probe;      // key_count values of the document searched for
  DlstValue* scratch;    // key_count values of an entry being compared
  KtreeCursor marks[3];  // start mark, end mark, walk
  uint8_t key_count;
  uint8_t entry_size;
  bool field_keys;     // some key reads a field
  KtreeScoreFn score;  // relevance of the keys of no name, or null
  void* score_user;
  Pool* nodes;
  FieldCacheSlot cache[kFieldCacheSlots];
  int cache_next;
};

namespace {

// One child of an internal node as a record; the first child's key is not
// stored in its node and reads as 0.
struct Rec {
  uint32_t key;
  uint32_t child;
  uint32_t size;
};

int LeafCap(const KeyTree* t) { return static_cast<int>(kBtreeEntryBytes / t->entry_size); }

BtreeNode* Node(Gsv* gsv, const KeyTree* t, uint32_t n) {
  return static_cast<BtreeNode*>(PoolGet(gsv, t->nodes, n));
}
bool IsLeaf(const BtreeNode* b) { return (b->h.flag & kLeafFlag) != 0; }
uint8_t* LeafEntry(const KeyTree* t, BtreeNode* b, int i) {
  return b->data + static_cast<size_t>(i) * t->entry_size;
}
uint32_t LeafKey(const KeyTree* t, BtreeNode* b, int i) {
  uint32_t k;
  std::memcpy(&k, LeafEntry(t, b, i), 4);
  return k;
}
InnerEntry* Inner(BtreeNode* b) { return reinterpret_cast<InnerEntry*>(b->data); }

// Gives the header child and the stored entries one form, so that children can be moved about
// without treating the first apart. A node with count 0 still yields one record.
int Records(BtreeNode* b, Rec* out) {
  out[0] = Rec{0, b->h.third, b->h.fourth};
  InnerEntry* e = Inner(b);
  for (int i = 0; i < b->h.count; i++) out[i + 1] = Rec{e[i].key, e[i].child, e[i].size};
  return b->h.count + 1;
}
// The key of recs[0] has no place in the node and is dropped: a caller that needs it for the
// parent must save it. n must be at least 1.
void WriteRecords(BtreeNode* b, const Rec* recs, int n) {
  b->h.flag = 0;
  b->h.third = recs[0].child;
  b->h.fourth = recs[0].size;
  InnerEntry* e = Inner(b);
  for (int i = 1; i < n; i++) e[i - 1] = InnerEntry{recs[i].key, recs[i].child, recs[i].size};
  b->h.count = static_cast<uint16_t>(n - 1);
}
uint32_t NodeSize(const KeyTree* t, BtreeNode* b) {
  if (IsLeaf(b)) return b->h.count;
  uint32_t s = b->h.fourth;
  for (int i = 0; i < b->h.count; i++) s += Inner(b)[i].size;
  (void)t;
  return s;
}
uint32_t FirstKey(Gsv* gsv, const KeyTree* t, uint32_t n) {
  BtreeNode* b = Node(gsv, t, n);
  while (!IsLeaf(b)) b = Node(gsv, t, b->h.third);
  return b->h.count > 0 ? LeafKey(t, b, 0) : 0;
}

// Nodes for n entries of a node of `cap` entries.
int FillNodes(int n, int cap) {
  if (n <= 0) return 0;
  // Leaves room for growth by asking for the nodes that 1.2 times n entries would fill. With cap
  // 100, 84 entries fit one node (100 places), while 85 need two (102 places).
  return (n * 120 / 100 - 1) / cap + 1;
}
// Sizes differ by at most one, the larger pieces first: 10 entries over 3 nodes give 4, 3 and 3.
int PieceSize(int n, int nodes, int i) { return n / nodes + (i < n % nodes ? 1 : 0); }

// --- Fields ----------------------------------------------------------------

const DlstFieldDesc* FieldDescs(Gsv* gsv, KeyTree* t, int32_t key) {
  const Part* part = nullptr;
  // Field numbers are looked up per part. Without field keys the part stays null, and one cache
  // slot serves every document.
  if (t->field_keys) {
    Part* p = nullptr;
    int32_t row = 0;
    if (DlstGetEntry(gsv, t->documents, key, &p, &row) != 0 || p == nullptr || p->docs == nullptr)
      return nullptr;
    part = p;
  }
  for (FieldCacheSlot& slot : t->cache) {
    if (slot.filled && slot.part == part) return slot.descs;
  }
  // Slots are reused in turn, so a returned array keeps its content until later misses come round
  // to its slot.
  FieldCacheSlot& slot = t->cache[t->cache_next];
  t->cache_next = (t->cache_next + 1) % kFieldCacheSlots;
  for (int i = 0; i < t->key_count; i++) {
    if (t->keys[i].flags & (kSortDocKey | kSortScore)) {
      slot.descs[i] = DlstFieldDesc{0, kDlstOwnId};
    } else {
      int field = SdbFieldFind(gsv, part->docs, t->keys[i].name);
      slot.descs[i] = DlstFieldDesc{field, 0};
    }
  }
  slot.part = part;
  slot.filled = true;
  return slot.descs;
}

int ReadFields(Gsv* gsv, KeyTree* t, int32_t key, DlstValue* out) {
  const DlstFieldDesc* descs = FieldDescs(gsv, t, key);
  if (descs == nullptr) return -2;
  for (int i = 0; i < t->key_count; i++) {
    // A field the lookup did not find was cached as a negative number, and fails the whole read
    // here.
    if (descs[i].flags == 0 && descs[i].field < 0) return -2;
  }
  const int r = DlstGetFields(gsv, t->documents, key, descs, out, t->key_count);
  if (r != 0) return r;
  for (int i = 0; i < t->key_count; i++) {
    // Score keys were read as the document's own id just to fill their place. The score replaces
    // that value, or 100 does when there is no scorer.
    if ((t->keys[i].flags & kSortScore) == 0) continue;
    out[i] = DlstValue{};
    out[i].type = 0x10;  // a signed number
    out[i].value = t->score != nullptr ? t->score(gsv, t->score_user, key) : 100;
  }
  return 0;
}

// Does the entry whose values are `entry` satisfy `cond` against `probe`?
bool Satisfies(Gsv* gsv, const KeyTree* t, const DlstValue* probe, const DlstValue* entry, int cond) {
  // The first key on which the values differ decides. For kCondAfter with probe 5 and entry 7, an
  // ascending key maps the condition to 2, and 5 < 7 holds; a descending key keeps 4, and 5 > 7
  // fails. A failed comparison (-2) counts as not satisfied.
  for (int i = 0; i < t->key_count; i++) {
    int s = DlstValueCompare(gsv, &probe[i], &entry[i]);
    if (s == -2) return false;
    if (s == 0) continue;
    switch (KeyColumnMap(static_cast<int>(t->keys[i].flags), cond)) {
      case 2:
        return s < 0;
      case 3:
        return s <= 0;
      case 4:
        return s > 0;
      default:
        return s >= 0;
    }
  }
  // A tie on every key puts the entry at the probe's place but not after it.
  return cond == kCondAtOrAfter;
}

bool EntrySatisfies(Gsv* gsv, KeyTree* t, const DlstValue* probe, uint32_t key, int cond) {
  // An entry that cannot be read counts as not satisfying, so a search goes on to its right.
  if (ReadFields(gsv, t, static_cast<int32_t>(key), t->scratch) != 0) return false;
  return Satisfies(gsv, t, probe, t->scratch, cond);
}

// Tree-order sign of a against b over read values.
int OrderSign(Gsv* gsv, const KeyTree* t, const DlstValue* a, const DlstValue* b) {
  for (int i = 0; i < t->key_count; i++) {
    int s = DlstValueCompare(gsv, &a[i], &b[i]);
    // A failed comparison counts as a tie, and the next key decides.
    if (s == -2) s = 0;
    if (s != 0) return (t->keys[i].flags & kSortDescending) ? -s : s;
  }
  return 0;
}

// Binary search over a node's entries for the first at which `cond` holds.
int BtreeNodeSearch(Gsv* gsv, KeyTree* t, BtreeNode* b, const DlstValue* probe, int cond, int lo = 0) {
  int hi = b->h.count;
  // Relies on the condition being false up to some entry and true from there on, which the sort
  // order gives. When it holds nowhere, the answer is the count. In an inner node the answer is
  // also the record index of the child to descend into, since record 0 has no stored key.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    uint32_t key = IsLeaf(b) ? LeafKey(t, b, mid) : Inner(b)[mid].key;
    if (EntrySatisfies(gsv, t, probe, key, cond)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// --- Paths -----------------------------------------------------------------

struct PathStep {
  uint32_t node;
  int child;  // record index taken (0 = header child)
};

// Descends to the leaf that holds the first entry satisfying `cond`; returns
// the leaf's depth (index into path) and the upper-bound separator (0 with
// has_upper false when the leaf is the last).
int Descend(Gsv* gsv, KeyTree* t, const DlstValue* probe, int cond, PathStep* path, uint32_t* upper,
            bool* has_upper) {
  uint32_t n = t->root;
  int depth = 0;
  *has_upper = false;
  for (;;) {
    BtreeNode* b = Node(gsv, t, n);
    if (IsLeaf(b)) {
      path[depth] = PathStep{n, 0};
      return depth;
    }
    int pos = BtreeNodeSearch(gsv, t, b, probe, cond);
    // The separator to the right of the chosen child bounds what may go into the leaf. Deeper
    // levels overwrite it with a tighter one; a level where the last child is taken leaves the
    // bound found above it.
    if (pos < b->h.count) {
      *upper = Inner(b)[pos].key;
      *has_upper = true;
    }
    path[depth++] = PathStep{n, pos};
    n = pos == 0 ? b->h.third : Inner(b)[pos - 1].child;
  }
}

// Position of the first entry satisfying `cond`, 0..size.
int32_t SeekPosition(Gsv* gsv, KeyTree* t, const DlstValue* probe, int cond, KtreeCursor* cursor) {
  uint32_t n = t->root;
  int32_t before = 0;
  for (;;) {
    BtreeNode* b = Node(gsv, t, n);
    if (IsLeaf(b)) {
      int i = BtreeNodeSearch(gsv, t, b, probe, cond);
      if (cursor != nullptr) {
        // Past this leaf's end the first match is the next leaf's first entry; with no next leaf
        // there is none and the cursor is null. The position returned is the same number either
        // way.
        if (i >= b->h.count && b->h.third != 0) {
          *cursor = KtreeCursor{b->h.third, 0};
        } else if (i >= b->h.count) {
          *cursor = KtreeCursor{0, 0};
        } else {
          *cursor = KtreeCursor{n, i};
        }
      }
      return before + i;
    }
    int pos = BtreeNodeSearch(gsv, t, b, probe, cond);
    // Entries below the children to the left come before the chosen one. With child sizes 40, 50
    // and 30 and pos 2, the header gives 40 and the loop 50, so 90 entries are passed.
    if (pos > 0) {
      before += static_cast<int32_t>(b->h.fourth);
      for (int i = 0; i < pos - 1; i++) before += static_cast<int32_t>(Inner(b)[i].size);
    }
    n = pos == 0 ? b->h.third : Inner(b)[pos - 1].child;
  }
}

// --- Freeing ---------------------------------------------------------------

void UnlinkLeaf(Gsv* gsv, KeyTree* t, BtreeNode* b) {
  // The neighbours are joined around the leaf through its own links, so this has to happen before
  // the node is cleared.
  if (b->h.fourth != 0) Node(gsv, t, b->h.fourth)->h.third = b->h.third;
  if (b->h.third != 0) Node(gsv, t, b->h.third)->h.fourth = b->h.fourth;
}

void FreeSubtree(Gsv* gsv, KeyTree* t, uint32_t n) {
  BtreeNode* b = Node(gsv, t, n);
  if (IsLeaf(b)) {
    UnlinkLeaf(gsv, t, b);
  } else {
    // The parent's record of this node is left as it is, for the caller to drop.
    Rec recs[kRecordsMax];
    int m = Records(b, recs);
    for (int i = 0; i < m; i++) FreeSubtree(gsv, t, recs[i].child);
  }
  std::memset(b, 0, sizeof *b);
  PoolRelease(gsv, t->nodes, b, n);
}

void MakeEmpty(Gsv* gsv, KeyTree* t) {
  if (t->root != 0) FreeSubtree(gsv, t, t->root);
  t->root = 0;
  t->size = 0;
  t->level = 0;
}

// --- Re-packing --------------------------------------------------------------

bool Underfull(const KeyTree* t, BtreeNode* b) {
  int cap = IsLeaf(b) ? LeafCap(t) : static_cast<int>(kBtreeInnerCapacity);
  return b->h.count * 2 < cap;
}

// Re-packs runs of adjacent underfull children of the records into fewer
// nodes where the filling rule gives fewer. Updates recs and *n.
void RepackRuns(Gsv* gsv, KeyTree* t, Rec* recs, int* n) {
  int i = 0;
  while (i < *n) {
    if (!Underfull(t, Node(gsv, t, recs[i].child))) {
      i++;
      continue;
    }
    // A run grows as long as the next neighbour is underfull too. Leaves of 30, 20 and 40 entries
    // with cap 100 total 90, which FillNodes puts into 2 nodes of 45.
    int j = i;
    while (j < *n && Underfull(t, Node(gsv, t, recs[j].child))) j++;
    int len = j - i;
    BtreeNode* first = Node(gsv, t, recs[i].child);
    const bool leaf = IsLeaf(first);
    const int cap = leaf ? LeafCap(t) : static_cast<int>(kBtreeInnerCapacity);
    int total = 0;
    for (int k = i; k < j; k++) {
      BtreeNode* b = Node(gsv, t, recs[k].child);
      total += leaf ? b->h.count : b->h.count + 1;
    }
    int nodes = FillNodes(total, cap);
    // A lone node, or a run that would need as many nodes as it has, is left alone.
    if (len < 2 || nodes >= len) {
      i = j;
      continue;
    }
    // Gather: underfull nodes hold less than half a node each.
    uint8_t gathered[(kBtreeInnerCapacity + 1) * kBtreeEntryBytes / 2 + kBtreeEntryBytes];
    Rec* grecs = reinterpret_cast<Rec*>(gathered);
    size_t at = 0;
    // The content is copied out first because the target nodes are among the sources. For leaves
    // `at` counts bytes, for inner nodes it counts records.
    for (int k = i; k < j; k++) {
      BtreeNode* b = Node(gsv, t, recs[k].child);
      if (leaf) {
        size_t bytes = static_cast<size_t>(b->h.count) * t->entry_size;
        std::memcpy(gathered + at, b->data, bytes);
        at += bytes;
      } else {
        int m = Records(b, grecs + at);
        // An inner node does not store its first child's key. The parent's separator for the node
        // is that key, and it is needed once the child stops being the first in its node.
        grecs[at].key = recs[k].key;
        at += static_cast<size_t>(m);
      }
    }
    // Distribute into the first `nodes` children; free the rest.
    size_t from = 0;
    for (int k = 0; k < nodes; k++) {
      uint32_t num = recs[i + k].child;
      BtreeNode* b = Node(gsv, t, num);
      int piece = PieceSize(total, nodes, k);
      if (leaf) {
        std::memcpy(b->data, gathered + from * t->entry_size, static_cast<size_t>(piece) * t->entry_size);
        b->h.count = static_cast<uint16_t>(piece);
        // The first node still begins where the run began, so its separator stays; the others take
        // the key of their new first entry.
        recs[i + k].key = k == 0 ? recs[i].key : LeafKey(t, b, 0);
        recs[i + k].size = static_cast<uint32_t>(piece);
      } else {
        Rec part[kRecordsMax];
        std::memcpy(part, grecs + from, sizeof(Rec) * static_cast<size_t>(piece));
        uint32_t key = part[0].key;
        WriteRecords(b, part, piece);
        recs[i + k].key = k == 0 ? recs[i].key : key;
        recs[i + k].size = NodeSize(t, b);
      }
      from += static_cast<size_t>(piece);
    }
    for (int k = nodes; k < len; k++) {
      BtreeNode* b = Node(gsv, t, recs[i + k].child);
      if (leaf) UnlinkLeaf(gsv, t, b);
      std::memset(b, 0, sizeof *b);
      PoolRelease(gsv, t->nodes, b, recs[i + k].child);
    }
    std::memmove(recs + i + nodes, recs + j, sizeof(Rec) * static_cast<size_t>(*n - j));
    *n -= len - nodes;
    i += nodes;
  }
}

// Removes positions lo..hi (within the subtree) from node n; returns the
// number removed. The caller frees a node it covers wholly.
uint32_t RemoveRange(Gsv* gsv, KeyTree* t, uint32_t n, uint32_t lo, uint32_t hi) {
  BtreeNode* b = Node(gsv, t, n);
  if (IsLeaf(b)) {
    uint32_t count = b->h.count;
    if (lo >= count) return 0;
    hi = std::min(hi, count - 1);
    std::memmove(LeafEntry(t, b, static_cast<int>(lo)), LeafEntry(t, b, static_cast<int>(hi + 1)),
                 static_cast<size_t>(count - hi - 1) * t->entry_size);
    b->h.count = static_cast<uint16_t>(count - (hi - lo + 1));
    return hi - lo + 1;
  }
  Rec recs[kRecordsMax];
  int m = Records(b, recs);
  Rec kept[kRecordsMax];
  int k = 0;
  uint32_t base = 0;
  uint32_t removed = 0;
  for (int i = 0; i < m; i++) {
    Rec r = recs[i];
    uint32_t r_lo = base;
    uint32_t r_hi = base + r.size - 1;
    base += r.size;
    // Size 0 is tested first because r_hi would then wrap or fall below r_lo.
    if (r.size == 0 || r_hi < lo || r_lo > hi) {
      kept[k++] = r;
    } else if (lo <= r_lo && r_hi <= hi) {
      FreeSubtree(gsv, t, r.child);
      removed += r.size;
    } else {
      // The range is turned into places within the child: for a child at positions 40 to 89 and a
      // range of 60 to 200, places 20 to 49 go, which is 30 entries.
      uint32_t a = lo > r_lo ? lo - r_lo : 0;
      uint32_t z = std::min(hi, r_hi) - r_lo;
      uint32_t gone = RemoveRange(gsv, t, r.child, a, z);
      removed += gone;
      r.size -= gone;
      // A child that lost its first entry needs a new separator. It can be read now because the
      // levels below have been rewritten.
      if (a == 0) r.key = FirstKey(gsv, t, r.child);
      kept[k++] = r;
    }
  }
  if (k > 0) RepackRuns(gsv, t, kept, &k);
  if (k > 0) WriteRecords(b, kept, k);
  return removed;
}

void CollapseRoot(Gsv* gsv, KeyTree* t) {
  if (t->root == 0) return;
  if (t->size == 0) {
    MakeEmpty(gsv, t);
    return;
  }
  // A root left with one child gives its place to that child, and this repeats until the root is a
  // leaf or has at least two children.
  for (;;) {
    BtreeNode* b = Node(gsv, t, t->root);
    if (IsLeaf(b) || b->h.count > 0) return;
    uint32_t child = b->h.third;
    std::memset(b, 0, sizeof *b);
    PoolRelease(gsv, t->nodes, b, t->root);
    t->root = child;
    t->level--;
  }
}

void RemovePositions(Gsv* gsv, KeyTree* t, int32_t from, int32_t to) {
  if (t->root == 0 || from > to || from >= t->size) return;
  to = std::min(to, t->size - 1);
  // Freeing the whole tree here means that RemoveRange is not asked to empty the root and leave it
  // without children.
  if (from == 0 && to == t->size - 1) {
    MakeEmpty(gsv, t);
    return;
  }
  uint32_t gone = RemoveRange(gsv, t, t->root, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  t->size -= static_cast<int32_t>(gone);
  CollapseRoot(gsv, t);
}

// --- Building and inserting --------------------------------------------------

// Takes `count` nodes from the pool into `stash`; on failure gives back what
// it took and answers false.
bool Reserve(Gsv* gsv, KeyTree* t, uint32_t* stash, int count) {
  for (int i = 0; i < count; i++) {
    if (PoolNew(gsv, t->nodes, &stash[i]) == nullptr) {
      for (int k = 0; k < i; k++) PoolRelease(gsv, t->nodes, nullptr, stash[k]);
      return false;
    }
  }
  return true;
}

// Builds the tree bottom-up from n sorted entries. 0 or -2 (tree unchanged).
int BuildFrom(Gsv* gsv, KeyTree* t, const uint8_t* entries, int n) {
  const int cap = LeafCap(t);
  const int leaves = FillNodes(n, cap);
  int total = leaves;
  int levels = 1;
  // Each pass counts the nodes of the level above. 1000 entries with 100 to a leaf need 12 leaves
  // and, when those fit one inner node, one root: 13 nodes and 2 levels.
  for (int r = leaves; r > 1; levels++) {
    r = FillNodes(r, static_cast<int>(kBtreeInnerCapacity));
    total += r;
  }
  auto* stash = static_cast<uint32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * static_cast<size_t>(total), kColourKeyTree));
  auto* recs = static_cast<Rec*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(Rec) * static_cast<size_t>(leaves), kColourKeyTree));
  // Every node is taken before the first is filled, so running out of memory leaves the tree as it
  // was.
  if (stash == nullptr || recs == nullptr || !Reserve(gsv, t, stash, total)) {
    if (stash != nullptr) HEAP_free_huge(gsv, gsv->heap, stash);
    if (recs != nullptr) HEAP_free_huge(gsv, gsv->heap, recs);
    return -2;
  }
  int used = 0;
  size_t from = 0;
  for (int k = 0; k < leaves; k++) {
    uint32_t num = stash[used++];
    BtreeNode* b = Node(gsv, t, num);
    int piece = PieceSize(n, leaves, k);
    std::memcpy(b->data, entries + from * t->entry_size, static_cast<size_t>(piece) * t->entry_size);
    b->h.count = static_cast<uint16_t>(piece);
    b->h.flag = kLeafFlag;
    b->h.fourth = k > 0 ? recs[k - 1].child : 0;
    if (k > 0) Node(gsv, t, recs[k - 1].child)->h.third = num;
    recs[k] = Rec{LeafKey(t, b, 0), num, static_cast<uint32_t>(piece)};
    from += static_cast<size_t>(piece);
  }
  int r = leaves;
  while (r > 1) {
    int nodes = FillNodes(r, static_cast<int>(kBtreeInnerCapacity));
    int at = 0;
    for (int k = 0; k < nodes; k++) {
      uint32_t num = stash[used++];
      BtreeNode* b = Node(gsv, t, num);
      int piece = PieceSize(r, nodes, k);
      // recs is reused for the level above: place k is written after the records from `at` on have
      // gone into the node, and k never passes `at`. The first record's key goes up with the new
      // node, as WriteRecords does not store it.
      WriteRecords(b, recs + at, piece);
      recs[k] = Rec{recs[at].key, num, NodeSize(t, b)};
      at += piece;
    }
    r = nodes;
  }
  t->root = recs[0].child;
  t->size = n;
  t->level = static_cast<uint16_t>(levels);
  HEAP_free_huge(gsv, gsv->heap, stash);
  HEAP_free_huge(gsv, gsv->heap, recs);
  return 0;
}

// The record slot of a path step in its node.
void SetRecord(BtreeNode* b, int idx, uint32_t key, uint32_t size) {
  if (idx == 0) {
    b->h.fourth = size;
  } else {
    Inner(b)[idx - 1].key = key;
    Inner(b)[idx - 1].size = size;
  }
}
uint32_t RecordSize(BtreeNode* b, int idx) { return idx == 0 ? b->h.fourth : Inner(b)[idx - 1].size; }
uint32_t RecordChild(BtreeNode* b, int idx) { return idx == 0 ? b->h.third : Inner(b)[idx - 1].child; }

// Merges entries [i, j) of the sorted batch into the leaf at the end of the
// path. 0 or -2 (tree unchanged).
int MergeStep(Gsv* gsv, KeyTree* t, PathStep* path, int depth, const uint8_t* entries,
              const DlstValue* values, int i, int j, uint8_t* buf) {
  const int cap = LeafCap(t);
  const int es = t->entry_size;
  const int kc = t->key_count;
  const uint32_t leaf_num = path[depth].node;
  BtreeNode* leaf = Node(gsv, t, leaf_num);
  const int c = leaf->h.count;
  // Merge by binary search of each batch entry among the leaf's entries;
  // a new entry goes after the entries it ties with. A document the leaf
  // already holds there is not added twice.
  int p = 0;
  int take = 0;
  size_t out = 0;
  for (int b = i; b < j; b++) {
    // The batch is sorted, so each search can start at p, where the last one ended. The leaf
    // entries from p up to q are copied before the new one.
    int q = BtreeNodeSearch(gsv, t, leaf, values + static_cast<size_t>(b) * kc, kCondAfter, p);
    std::memcpy(buf + out * es, LeafEntry(t, leaf, p), static_cast<size_t>(q - p) * es);
    out += static_cast<size_t>(q - p);
    p = q;
    if (q > 0 && std::memcmp(LeafEntry(t, leaf, q - 1), entries + static_cast<size_t>(b) * es, 4) == 0)
      continue;
    std::memcpy(buf + out * es, entries + static_cast<size_t>(b) * es, static_cast<size_t>(es));
    out++;
    take++;
  }
  // Each batch entry was already in the leaf, so neither sizes nor nodes change.
  if (take == 0) return 0;
  std::memcpy(buf + out * es, LeafEntry(t, leaf, p), static_cast<size_t>(c - p) * es);
  const int m = c + take;
  Rec up[kReserveMax];
  int nup = 0;
  int d = depth - 1;  // level of the node that receives `up`
  if (m <= cap) {
    std::memcpy(leaf->data, buf, static_cast<size_t>(m) * es);
    leaf->h.count = static_cast<uint16_t>(m);
  } else {
    // A full leaf of 100 with 800 new entries makes 900, which FillNodes spreads over 11 leaves:
    // ten of them are new, and their records have to go into the parent.
    const int k = FillNodes(m, cap);
    // Count the nodes this step needs, then take them all before changing
    // anything.
    int needed = k - 1;
    int extra = k - 1;
    for (int e = depth - 1; e >= 0 && extra > 0; e--) {
      int r = Node(gsv, t, path[e].node)->h.count + 1 + extra;
      // An inner node has one child more than it has stored entries, hence the + 1. Where the new
      // records fit, the levels above need no node.
      if (r <= static_cast<int>(kBtreeInnerCapacity) + 1) {
        extra = 0;
        break;
      }
      int kp = FillNodes(r, static_cast<int>(kBtreeInnerCapacity));
      needed += kp - 1;
      extra = kp - 1;
    }
    if (extra > 0) needed += 1;  // a new root
    uint32_t stash[kReserveMax];
    if (needed > kReserveMax || !Reserve(gsv, t, stash, needed)) return -2;
    int used = 0;
    // The old next link is saved because the loop overwrites it; the last new leaf takes it over
    // afterwards.
    const uint32_t next = leaf->h.third;
    uint32_t prev = leaf_num;
    size_t from = 0;
    // The first piece stays in the old leaf, so the link from the previous leaf and the child
    // number in the parent remain right.
    for (int x = 0; x < k; x++) {
      uint32_t num = x == 0 ? leaf_num : stash[used++];
      BtreeNode* b = Node(gsv, t, num);
      int piece = PieceSize(m, k, x);
      std::memcpy(b->data, buf + from * es, static_cast<size_t>(piece) * es);
      b->h.count = static_cast<uint16_t>(piece);
      b->h.flag = kLeafFlag;
      if (x > 0) {
        b->h.fourth = prev;
        Node(gsv, t, prev)->h.third = num;
      }
      prev = num;
      up[nup++] = Rec{LeafKey(t, b, 0), num, static_cast<uint32_t>(piece)};
      from += static_cast<size_t>(piece);
    }
    Node(gsv, t, prev)->h.third = next;
    if (next != 0) Node(gsv, t, next)->h.fourth = prev;
    // Replace the leaf's record in its parent by the new records, splitting
    // parents that overflow.
    while (nup > 1 && d >= 0) {
      BtreeNode* pb = Node(gsv, t, path[d].node);
      Rec recs[kRecordsMax];
      int r = Records(pb, recs);
      int idx = path[d].child;
      // New entries go behind the entry that a separator names, so that entry stays first and the
      // old key still fits. For the header child the key reads 0 and is not stored.
      up[0].key = recs[idx].key;
      std::memmove(recs + idx + nup, recs + idx + 1, sizeof(Rec) * static_cast<size_t>(r - idx - 1));
      std::memcpy(recs + idx, up, sizeof(Rec) * static_cast<size_t>(nup));
      r += nup - 1;
      if (r <= static_cast<int>(kBtreeInnerCapacity) + 1) {
        WriteRecords(pb, recs, r);
        nup = 0;
        d--;
        break;
      }
      int kp = FillNodes(r, static_cast<int>(kBtreeInnerCapacity));
      nup = 0;
      int at = 0;
      // An overflowing parent is split the same way, with the first piece keeping its number. The
      // records of the pieces then replace its own record one level up.
      for (int x = 0; x < kp; x++) {
        uint32_t num = x == 0 ? path[d].node : stash[used++];
        BtreeNode* b = Node(gsv, t, num);
        int piece = PieceSize(r, kp, x);
        WriteRecords(b, recs + at, piece);
        up[nup++] = Rec{recs[at].key, num, NodeSize(t, b)};
        at += piece;
      }
      d--;
    }
    // Records left over here mean that the root itself was split. The tree grows by one level, and
    // no path above remains to be updated.
    if (nup > 1) {
      uint32_t num = stash[used++];
      up[0].key = 0;
      WriteRecords(Node(gsv, t, num), up, nup);
      t->root = num;
      t->level++;
      d = -1;
    }
  }
  // Sizes and separators along the rest of the path.
  for (int e = std::min(d, depth - 1); e >= 0; e--) {
    BtreeNode* pb = Node(gsv, t, path[e].node);
    int idx = path[e].child;
    uint32_t child = RecordChild(pb, idx);
    uint32_t size = RecordSize(pb, idx) + static_cast<uint32_t>(take);
    SetRecord(pb, idx, idx > 0 ? FirstKey(gsv, t, child) : 0, size);
  }
  t->size += take;
  return 0;
}

// Reads the values of `n` entries and sorts entries and values into the
// tree's order (ties keep their batch order). With `last`, the values of
// the last entry of a tree at its bound, entries that do not sort before it
// are left out as they are read, so that a full tree costs one read and one
// comparison per rejected entry and no memory for it; *count becomes the
// number kept (the out arrays are null when none is). 0 or -2.
int SortBatch(Gsv* gsv, KeyTree* t, const uint8_t* entries, int* count, const DlstValue* last,
              uint8_t** out_entries, DlstValue** out_values) {
  const int n_in = *count;
  const int kc = t->key_count;
  const int es = t->entry_size;
  const size_t value_bytes = sizeof(DlstValue) * static_cast<size_t>(kc);
  *out_entries = nullptr;
  *out_values = nullptr;
  // The kept entries' values and batch indexes grow with what is kept.
  DlstValue* values = nullptr;
  uint32_t* order = nullptr;
  int room = 0;
  auto release = [&]() {
    if (values != nullptr) HEAP_free_huge(gsv, gsv->heap, values);
    if (order != nullptr) HEAP_free_huge(gsv, gsv->heap, order);
  };
  auto grow = [&](int want) {
    auto* v = static_cast<DlstValue*>(
        HEAP_realloc_huge(gsv, gsv->heap, values, value_bytes * static_cast<size_t>(want), kColourKeyTree));
    if (v == nullptr) return false;
    values = v;
    // When this second request fails, values already holds the moved block, so release() frees the
    // right one. The room is raised after both requests succeed.
    auto* o = static_cast<uint32_t*>(HEAP_realloc_huge(
        gsv, gsv->heap, order, sizeof(uint32_t) * static_cast<size_t>(want), kColourKeyTree));
    if (o == nullptr) return false;
    order = o;
    room = want;
    return true;
  };
  // Against a full tree many entries may be left out, so room starts at 64 at most and doubles
  // when it is used up. Otherwise each entry is kept, and the whole room is taken at once.
  if (!grow(last != nullptr ? std::min(n_in, 64) : n_in)) {
    release();
    return -2;
  }
  int kept = 0;
  for (int i = 0; i < n_in; i++) {
    int32_t key;
    std::memcpy(&key, entries + static_cast<size_t>(i) * es, 4);
    // An entry whose fields cannot be read keeps zeroed values.
    DlstValue* v = t->scratch;
    std::memset(v, 0, value_bytes);
    ReadFields(gsv, t, key, v);
    // Kept when the tree's last entry sorts strictly after it. One that ties would go behind the
    // last entry and be cut off by the bound.
    if (last != nullptr && !Satisfies(gsv, t, v, last, kCondAfter)) continue;
    if (kept == room && !grow(std::min(n_in, room * 2))) {
      release();
      return -2;
    }
    std::memcpy(values + static_cast<size_t>(kept) * kc, v, value_bytes);
    order[kept] = static_cast<uint32_t>(i);
    kept++;
  }
  *count = 0;
  if (kept == 0) {
    release();
    return 0;
  }
  auto* sorted =
      static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(kept) * es, kColourKeyTree));
  auto* sorted_values = static_cast<DlstValue*>(
      HEAP_alloc_huge(gsv, gsv->heap, value_bytes * static_cast<size_t>(kept), kColourKeyTree));
  auto* ranks = static_cast<uint32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * static_cast<size_t>(kept), kColourKeyTree));
  if (sorted == nullptr || sorted_values == nullptr || ranks == nullptr) {
    if (ranks != nullptr) HEAP_free_huge(gsv, gsv->heap, ranks);
    if (sorted != nullptr) HEAP_free_huge(gsv, gsv->heap, sorted);
    if (sorted_values != nullptr) HEAP_free_huge(gsv, gsv->heap, sorted_values);
    release();
    return -2;
  }
  // Sort positions of the kept arrays; `order` maps them to the batch.
  for (int i = 0; i < kept; i++) ranks[i] = static_cast<uint32_t>(i);
  std::stable_sort(ranks, ranks + kept, [&](uint32_t a, uint32_t b) {
    return OrderSign(gsv, t, values + static_cast<size_t>(a) * kc, values + static_cast<size_t>(b) * kc) < 0;
  });
  // A document given twice is taken once.
  int k = 0;
  for (int i = 0; i < kept; i++) {
    const uint32_t at = ranks[i];
    const uint8_t* e = entries + static_cast<size_t>(order[at]) * es;
    // Each entry is compared with the one kept just before it, by the document key in its first
    // four bytes: 7, 7, 9 becomes 7, 9.
    if (k > 0 && std::memcmp(sorted + static_cast<size_t>(k - 1) * es, e, 4) == 0) continue;
    std::memcpy(sorted + static_cast<size_t>(k) * es, e, static_cast<size_t>(es));
    std::memcpy(sorted_values + static_cast<size_t>(k) * kc, values + static_cast<size_t>(at) * kc,
                value_bytes);
    k++;
  }
  *count = k;
  HEAP_free_huge(gsv, gsv->heap, ranks);
  release();
  *out_entries = sorted;
  *out_values = sorted_values;
  return 0;
}

uint32_t LastLeaf(Gsv* gsv, const KeyTree* t) {
  uint32_t n = t->root;
  for (;;) {
    BtreeNode* b = Node(gsv, t, n);
    if (IsLeaf(b)) return n;
    n = b->h.count == 0 ? b->h.third : Inner(b)[b->h.count - 1].child;
  }
}
}  // namespace

int KtreeNew(Gsv* gsv, const KtreeDesc* desc, KeyTree** out) {
  *out = nullptr;
  // The first four bytes of an entry are its document key, so a smaller entry is refused.
  if (desc == nullptr || desc->entry_size < 4) return -2;
  auto* t = static_cast<KeyTree*>(HEAP_alloc(gsv, gsv->heap, sizeof(KeyTree), kColourKeyTree));
  if (t == nullptr) return -2;
  t->documents = desc->documents;
  t->bound = desc->bound;
  t->entry_size = desc->entry_size;
  uint8_t count = desc->key_count;
  int r;
  // A compiled list is a ready array of FieldListEntry and is duplicated. Otherwise KeyColumnSpec
  // records are turned into such an array, and the call can change count through its pointer.
  if (desc->flags & kKtreeCompiled) {
    r = FieldListDup(gsv, static_cast<const FieldListEntry*>(desc->sort), count, &t->keys);
    if (r == 0 && count > 0) {
      for (int i = 0; i < count; i++)
        t->keys[i].flags = static_cast<const FieldListEntry*>(desc->sort)[i].flags;
    }
  } else {
    r = FieldListFromRecords(gsv, static_cast<const KeyColumnSpec*>(desc->sort), &t->keys, &count,
                             desc->flags & (kKtreeAddDocKey | kKtreeDocKeyDesc));
  }
  t->key_count = count;
  t->score = desc->score;
  t->score_user = desc->score_user;
  for (int i = 0; r == 0 && i < count; i++) {
    // A key with an empty name sorts by score, so it is not looked up as a field.
    if (t->keys[i].name != nullptr && t->keys[i].name[0] == '\0') t->keys[i].flags |= kSortScore;
  }
  if (r == 0 && count > 0) {
    t->probe = static_cast<DlstValue*>(HEAP_alloc(gsv, gsv->heap, sizeof(DlstValue) * count, kColourKeyTree));
    t->scratch =
        static_cast<DlstValue*>(HEAP_alloc(gsv, gsv->heap, sizeof(DlstValue) * count, kColourKeyTree));
  }
  // A failed allocation is noted rather than acted on at once: the one test below covers them
  // together, and KtreeFree takes down what was made. A tree without keys fails there too.
  bool cache = true;
  for (FieldCacheSlot& slot : t->cache) {
    if (r != 0 || count == 0) break;
    slot.descs = static_cast<DlstFieldDesc*>(
        HEAP_alloc(gsv, gsv->heap, sizeof(DlstFieldDesc) * count, kColourKeyTree));
    if (slot.descs == nullptr) cache = false;
  }
  if (r == 0 && count > 0 && cache && t->probe != nullptr && t->scratch != nullptr &&
      PoolCreate(gsv, &t->nodes, kBtreeNodeBytes, kNodesPerChunk) == 0) {
    for (int i = 0; i < count; i++) {
      if ((t->keys[i].flags & (kSortDocKey | kSortScore)) == 0) t->field_keys = true;
    }
    *out = t;
    return 0;
  }
  KtreeFree(gsv, t);
  return -2;
}

int KtreeFree(Gsv* gsv, KeyTree* tree) {
  if (tree == nullptr) return 0;
  // The nodes go with their pool, so the tree is not walked.
  PoolFree(gsv, tree->nodes);
  FieldListFree(gsv, tree->keys, tree->key_count);
  for (FieldCacheSlot& slot : tree->cache) HEAP_freeif(gsv, slot.descs);
  HEAP_freeif(gsv, tree->probe);
  HEAP_freeif(gsv, tree->scratch);
  HEAP_free(gsv, gsv->heap, tree);
  return 0;
}

int32_t KtreeSize(Gsv*, const KeyTree* tree) { return tree->size; }
int KtreeLevel(Gsv*, const KeyTree* tree) { return tree->level; }

int KtreeInsert(Gsv* gsv, KeyTree* t, int32_t count, const void* entries) {
  if (count <= 0) return 0;
  // With the tree at its bound, entries that do not sort before its last
  // entry would be cut again at once: they are left out before sorting.
  const DlstValue* last = nullptr;
  // The last entry's values stay in probe while SortBatch runs, which reads into scratch. If they
  // cannot be read, no entry is left out early and the cut at the end does the work.
  if (t->bound > 0 && t->root != 0 && t->size >= t->bound) {
    BtreeNode* b = Node(gsv, t, LastLeaf(gsv, t));
    if (ReadFields(gsv, t, static_cast<int32_t>(LeafKey(t, b, b->h.count - 1)), t->probe) == 0)
      last = t->probe;
  }
  uint8_t* sorted = nullptr;
  DlstValue* values = nullptr;
  int n = count;
  if (SortBatch(gsv, t, static_cast<const uint8_t*>(entries), &n, last, &sorted, &values) != 0) return -2;
  const int kc = t->key_count;
  // Sorted entries beyond the bound would be cut again whatever the tree holds.
  if (t->bound > 0) n = std::min(n, t->bound);
  int r = 0;
  if (n == 0) {
    // Nothing sorts before the last entry.
  } else if (t->root == 0) {
    r = BuildFrom(gsv, t, sorted, n);
  } else {
    const int cap = LeafCap(t);
    // Holds one full leaf plus the eight leaf capacities of batch entries that a step may take.
    auto* buf = static_cast<uint8_t*>(HEAP_alloc_huge(
        gsv, gsv->heap, static_cast<size_t>(cap) * (kMergeLeaves + 1) * t->entry_size, kColourKeyTree));
    if (buf == nullptr) r = -2;
    for (int i = 0; i < n && r == 0;) {
      PathStep path[32];
      uint32_t upper = 0;
      bool has_upper = false;
      const DlstValue* probe = values + static_cast<size_t>(i) * kc;
      // Each step descends afresh, as the step before may have split nodes on the path.
      int depth = Descend(gsv, t, probe, kCondAfter, path, &upper, &has_upper);
      if (has_upper && ReadFields(gsv, t, static_cast<int32_t>(upper), t->probe) != 0) has_upper = false;
      int j = i + 1;
      // Entries that sort before the separator right of the leaf belong in the same leaf. One that
      // ties with it goes behind it, further right, and so ends the step.
      while (j < n && j - i < cap * kMergeLeaves &&
             (!has_upper || Satisfies(gsv, t, values + static_cast<size_t>(j) * kc, t->probe, kCondAfter))) {
        j++;
      }
      r = MergeStep(gsv, t, path, depth, sorted, values, i, j, buf);
      i = j;
    }
    if (buf != nullptr) HEAP_free_huge(gsv, gsv->heap, buf);
  }
  if (sorted != nullptr) HEAP_free_huge(gsv, gsv->heap, sorted);
  if (values != nullptr) HEAP_free_huge(gsv, gsv->heap, values);
  // With a bound of 100 and 107 entries, positions 100 to 106 go. When a step fails, the entries
  // of the earlier steps stay in the tree, so the cut is made in that case as well.
  if (t->bound > 0 && t->size > t->bound) RemovePositions(gsv, t, t->bound, t->size - 1);
  return r;
}

int KtreeDelete(Gsv* gsv, KeyTree* t, int32_t start, int32_t end) {
  if (t->root == 0 || (start == 0 && end == 0) || (start == kKtreeToEnd && end == kKtreeToEnd)) return 0;
  if (ReadFields(gsv, t, start, t->probe) != 0) return -2;
  // Start and end are documents whose values mark the range, ties included. With values 3, 5, 5, 8
  // and both ends of value 5, from is 1 and to is 3 - 1 = 2.
  int32_t from = SeekPosition(gsv, t, t->probe, kCondAtOrAfter, nullptr);
  int32_t to = t->size - 1;
  if (end != kKtreeToEnd) {
    // probe can be reused, as the start is already a position. An end that sorts before the start
    // gives a `to` below `from`, which RemovePositions ignores.
    if (ReadFields(gsv, t, end, t->probe) != 0) return -2;
    to = SeekPosition(gsv, t, t->probe, kCondAfter, nullptr) - 1;
  }
  RemovePositions(gsv, t, from, to);
  return 0;
}

namespace {

// Removes the entries of keys first .. last from the subtree; returns the
// number removed.
uint32_t RemoveKeysIn(Gsv* gsv, KeyTree* t, uint32_t n, uint32_t first, uint32_t last) {
  // The tree follows sort values, not document keys, so each leaf has to be looked through. No
  // fields are read on the way, so it also works for documents that can no longer be read.
  BtreeNode* b = Node(gsv, t, n);
  if (IsLeaf(b)) {
    int k = 0;
    for (int i = 0; i < b->h.count; i++) {
      uint32_t key = LeafKey(t, b, i);
      if (key >= first && key <= last) continue;
      if (k != i) std::memcpy(LeafEntry(t, b, k), LeafEntry(t, b, i), t->entry_size);
      k++;
    }
    uint32_t gone = b->h.count - static_cast<uint32_t>(k);
    b->h.count = static_cast<uint16_t>(k);
    return gone;
  }
  Rec recs[kRecordsMax];
  int m = Records(b, recs);
  int k = 0;
  uint32_t removed = 0;
  for (int i = 0; i < m; i++) {
    Rec r = recs[i];
    uint32_t gone = RemoveKeysIn(gsv, t, r.child, first, last);
    removed += gone;
    r.size -= gone;
    if (r.size == 0) {
      FreeSubtree(gsv, t, r.child);
      continue;
    }
    // A child that lost entries may now begin with another one, so its separator is read anew.
    if (gone > 0 || k == 0) r.key = FirstKey(gsv, t, r.child);
    recs[k++] = r;
  }
  if (removed > 0 && k > 0) RepackRuns(gsv, t, recs, &k);
  if (k > 0) WriteRecords(b, recs, k);
  return removed;
}

}  // namespace

int KtreeRemoveKeys(Gsv* gsv, KeyTree* t, int32_t first, int32_t count) {
  if (t->root == 0 || count <= 0) return 0;
  uint32_t lo = static_cast<uint32_t>(first);
  uint32_t hi = lo + static_cast<uint32_t>(count) - 1;
  // Document keys are compared as unsigned numbers. A first key of 0xFFFFFFFF with count 2 wraps
  // to 0, so the end is held at the highest key.
  if (hi < lo) hi = 0xFFFFFFFFu;
  uint32_t gone = RemoveKeysIn(gsv, t, t->root, lo, hi);
  t->size -= static_cast<int32_t>(gone);
  if (t->size == 0) {
    MakeEmpty(gsv, t);
    return 0;
  }
  BtreeNode* root = Node(gsv, t, t->root);
  if (!IsLeaf(root) && root->h.count == 0 && NodeSize(t, root) == 0) MakeEmpty(gsv, t);
  CollapseRoot(gsv, t);
  return 0;
}

int KtreeSeek(Gsv* gsv, KeyTree* t, int32_t key, KtreeCursor* cursor) {
  *cursor = KtreeCursor{0, 0};
  if (t->root == 0) return 0;
  if (ReadFields(gsv, t, key, t->probe) != 0) return -2;
  // The cursor may stand on another document that ties with the key, and is null when no entry
  // sorts at or after it.
  SeekPosition(gsv, t, t->probe, kCondAtOrAfter, cursor);
  return 0;
}

int32_t KtreeRank(Gsv* gsv, KeyTree* t, int32_t key) {
  if (t->root == 0 || ReadFields(gsv, t, key, t->probe) != 0) return -2;
  KtreeCursor c{};
  // The seek ends at the first entry with the same values. With ties at positions 4, 5 and 6 for
  // documents 30, 12 and 25, document 12 is found one step on, at rank 5.
  int32_t pos = SeekPosition(gsv, t, t->probe, kCondAtOrAfter, &c);
  // Entries that tie on every key: look along them for the document.
  while (c.leaf != 0) {
    BtreeNode* b = Node(gsv, t, c.leaf);
    if (c.index >= b->h.count) {
      c = KtreeCursor{b->h.third, 0};
      continue;
    }
    uint32_t k = LeafKey(t, b, c.index);
    if (k == static_cast<uint32_t>(key)) return pos;
    // The first entry that does not tie ends the run: the document is not among its equals, so it
    // has no rank.
    if (ReadFields(gsv, t, static_cast<int32_t>(k), t->scratch) != 0 ||
        OrderSign(gsv, t, t->probe, t->scratch) != 0) {
      return -2;
    }
    c.index++;
    pos++;
  }
  return -2;
}

// A document whose fields cannot be read ranks -2 and so counts as absent.
int KtreeHas(Gsv* gsv, KeyTree* t, int32_t key) { return KtreeRank(gsv, t, key) >= 0 ? 1 : 0; }

int32_t KtreeAt(Gsv* gsv, KeyTree* t, int32_t position) {
  if (t->root == 0 || position < 0 || position >= t->size) return 0;
  uint32_t n = t->root;
  uint32_t pos = static_cast<uint32_t>(position);
  for (;;) {
    BtreeNode* b = Node(gsv, t, n);
    if (IsLeaf(b)) return pos < b->h.count ? static_cast<int32_t>(LeafKey(t, b, static_cast<int>(pos))) : 0;
    Rec recs[kRecordsMax];
    int m = Records(b, recs);
    // With child sizes 40, 50 and 30, position 95 passes 40 and 50 and becomes place 5 in the
    // third child. The last child is taken without a size test.
    int i = 0;
    while (i < m - 1 && pos >= recs[i].size) pos -= recs[i++].size;
    n = recs[i].child;
  }
}

namespace {
uint32_t FirstLeaf(Gsv* gsv, const KeyTree* t) {
  uint32_t n = t->root;
  while (n != 0 && !IsLeaf(Node(gsv, t, n))) n = Node(gsv, t, n)->h.third;
  return n;
}
}  // namespace

int32_t KtreeKeys(Gsv* gsv, KeyTree* t, int32_t* out, int32_t most) {
  // An empty tree answers -1, which differs from the 0 that a `most` of 0 gives.
  if (t->root == 0) return -1;
  int32_t k = 0;
  for (uint32_t n = FirstLeaf(gsv, t); n != 0 && k < most;) {
    BtreeNode* b = Node(gsv, t, n);
    for (int i = 0; i < b->h.count && k < most; i++) out[k++] = static_cast<int32_t>(LeafKey(t, b, i));
    n = b->h.third;
  }
  return k;
}

int KtreeCompare(Gsv* gsv, KeyTree* t, int32_t a, int32_t b) {
  // An unreadable a answers -2. An unreadable b answers -1, as if a sorted first.
  if (ReadFields(gsv, t, a, t->probe) != 0) return -2;
  if (ReadFields(gsv, t, b, t->scratch) != 0) return -1;
  return OrderSign(gsv, t, t->probe, t->scratch);
}

namespace {
// Copies the subtree of node n of `from` into `to`; the new node's number,
// or 0 when memory ran out. Leaves are chained through *last.
uint32_t CopyNode(Gsv* gsv, const KeyTree* from, KeyTree* to, uint32_t n, uint32_t* last) {
  uint32_t num = 0;
  auto* copy = static_cast<BtreeNode*>(PoolNew(gsv, to->nodes, &num));
  if (copy == nullptr) return 0;
  BtreeNode* b = Node(gsv, from, n);
  // The plain copy keeps a leaf's entries, but its links name nodes of the old pool and are made
  // anew. Leaves are reached from left to right, so *last is the previous one.
  std::memcpy(copy, b, sizeof *copy);
  if (IsLeaf(b)) {
    copy->h.fourth = *last;
    copy->h.third = 0;
    if (*last != 0) Node(gsv, to, *last)->h.third = num;
    *last = num;
    return num;
  }
  Rec recs[kRecordsMax];
  int m = Records(b, recs);
  for (int i = 0; i < m; i++) {
    uint32_t c = CopyNode(gsv, from, to, recs[i].child, last);
    // Nodes already made are not given back one by one, as KtreeCopy frees the whole copy.
    if (c == 0) return 0;
    recs[i].child = c;
    // Fetched again after the recursion, which took more nodes from the same pool.
    copy = Node(gsv, to, num);
  }
  WriteRecords(copy, recs, m);
  return num;
}
}  // namespace

int KtreeCopy(Gsv* gsv, KeyTree* t, KeyTree** out) {
  *out = nullptr;
  // KtreeNew duplicates the keys, while the document list and the score data are shared with the
  // source tree. The marks are not carried over, as they name nodes of the old pool.
  KtreeDesc desc{t->documents,  t->bound, kKtreeCompiled, t->key_count,
                 t->entry_size, t->keys,  t->score,       t->score_user};
  KeyTree* copy = nullptr;
  if (KtreeNew(gsv, &desc, &copy) != 0) return -2;
  if (t->root != 0) {
    uint32_t last = 0;
    copy->root = CopyNode(gsv, t, copy, t->root, &last);
    if (copy->root == 0) {
      KtreeFree(gsv, copy);
      return -2;
    }
  }
  copy->size = t->size;
  copy->level = t->level;
  *out = copy;
  return 0;
}

namespace {
// The walk cursor names the next entry to hand out by leaf number and index. It is not adjusted
// when entries are added or removed, so a walk must be started again after a change.
KtreeCursor& Walk(KeyTree* t) { return t->marks[2]; }
}  // namespace

void KtreeWalkStart(Gsv* gsv, KeyTree* t) { Walk(t) = KtreeCursor{t->root != 0 ? FirstLeaf(gsv, t) : 0, 0}; }

int32_t KtreeWalkNext(Gsv* gsv, KeyTree* t) {
  KtreeCursor& c = Walk(t);
  while (c.leaf != 0) {
    BtreeNode* b = Node(gsv, t, c.leaf);
    // A set end mark stops the walk before its entry is handed out.
    if (c.leaf == t->marks[1].leaf && c.index == t->marks[1].index && t->marks[1].leaf != 0) return 0;
    if (c.index < b->h.count) return static_cast<int32_t>(LeafKey(t, b, c.index++));
    c = KtreeCursor{b->h.third, 0};
  }
  return 0;
}

void KtreeWalkEnd(Gsv* gsv, KeyTree* t) {
  if (t->root == 0) {
    Walk(t) = KtreeCursor{0, 0};
    return;
  }
  uint32_t last = LastLeaf(gsv, t);
  Walk(t) = KtreeCursor{last, Node(gsv, t, last)->h.count - 1};
}

int32_t KtreeWalkPrev(Gsv* gsv, KeyTree* t) {
  KtreeCursor& c = Walk(t);
  while (c.leaf != 0) {
    BtreeNode* b = Node(gsv, t, c.leaf);
    if (c.index >= 0 && c.index < b->h.count) return static_cast<int32_t>(LeafKey(t, b, c.index--));
    uint32_t prev = b->h.fourth;
    // An index of -1 or beyond the count means that this leaf is done, and the cursor goes to the
    // last entry of the leaf before it.
    c = KtreeCursor{prev, prev != 0 ? Node(gsv, t, prev)->h.count - 1 : 0};
  }
  return 0;
}

namespace {
void DumpNode(Gsv* gsv, KeyTree* t, uint32_t n, int depth, const char* label) {
  BtreeNode* b = Node(gsv, t, n);
  MSG_displayf(gsv, "%*s%s (0x%lx):", depth * 4, "", label, static_cast<unsigned long>(n));
  if (IsLeaf(b)) {
    MSG_displayf(gsv, "[%d %d 0x%lx 0x%lx] ", static_cast<int>(b->h.count), static_cast<int>(b->h.flag),
                 static_cast<unsigned long>(b->h.third), static_cast<unsigned long>(b->h.fourth));
    // Entries are shown as 32-bit words, the last one filled up with zeros: 6 bytes give 2 words,
    // the second holding 2 bytes of data.
    const int words = (t->entry_size + 3) / 4;
    for (int i = 0; i < b->h.count; i++) {
      MSG_displayf(gsv, "{ ");
      for (int w = 0; w < words; w++) {
        int32_t v = 0;
        std::memcpy(&v, LeafEntry(t, b, i) + 4 * w, std::min(4, t->entry_size - 4 * w));
        MSG_displayf(gsv, "%ld ", static_cast<long>(v));
      }
      MSG_displayf(gsv, "} ");
    }
    MSG_displayf(gsv, "\n");
    return;
  }
  MSG_displayf(gsv, "[%d, %d, 0x%lx, %ld] ", static_cast<int>(b->h.count), static_cast<int>(b->h.flag),
               static_cast<unsigned long>(b->h.third), static_cast<long>(b->h.fourth));
  for (int i = 0; i < b->h.count; i++) {
    const InnerEntry& e = Inner(b)[i];
    MSG_displayf(gsv, "{%ld 0x%lx %ld} ", static_cast<long>(static_cast<int32_t>(e.key)),
                 static_cast<unsigned long>(e.child), static_cast<long>(e.size));
  }
  MSG_displayf(gsv, "\n");
  DumpNode(gsv, t, b->h.third, depth + 1, "Left");
  for (int i = 0; i < b->h.count; i++) {
    char name[24];
    std::snprintf(name, sizeof name, "K%ld", static_cast<long>(static_cast<int32_t>(Inner(b)[i].key)));
    DumpNode(gsv, t, Inner(b)[i].child, depth + 1, name);
    b = Node(gsv, t, n);
  }
}
}  // namespace

void KtreeDump(Gsv* gsv, KeyTree* t) {
  MSG_displayf(gsv, "Btree maximum size\t = %ld\n", static_cast<long>(t->bound));
  MSG_displayf(gsv, "Btree current size\t = %ld\n", static_cast<long>(t->size));
  MSG_displayf(gsv, "Btree current level\t = %d\n", static_cast<int>(t->level));
  if (t->root == 0) {
    MSG_displayf(gsv, "Empty Tree.\n");
    return;
  }
  MSG_displayf(gsv, "Format: [<totelem>, <flag>, <child | next>, <size | prev>] ");
  MSG_displayf(gsv, "{<key child size | key>}...\n");
  DumpNode(gsv, t, t->root, 0, "Root");
}

uint32_t KtreeRoot(const KeyTree* tree) { return tree->root; }

int KtreeNodeGet(Gsv* gsv, const KeyTree* tree, uint32_t node, KtreeNodeView* out) {
  // The view's data points into the node itself, so it holds good until that node is changed or
  // freed.
  BtreeNode* b = node != 0 ? Node(gsv, tree, node) : nullptr;
  if (b == nullptr) return -2;
  *out = KtreeNodeView{IsLeaf(b), b->h.count, b->h.third, b->h.fourth, b->data};
  return 0;
}

int KtreeLeafCapacity(const KeyTree* tree) { return LeafCap(tree); }
