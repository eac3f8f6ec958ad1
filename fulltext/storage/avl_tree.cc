/*
 * Keeps disjoint runs of numbers in a height-balanced tree ordered by key, each run with a payload
 * that callbacks fill, read and release. AvlWrite adds or joins runs and AvlDelete shortens,
 * splits or removes them; both relink nodes through Link and restore the heights with the fix-ups
 * and Rebalance. Lookups start from Floor or AtOrAfter and walk on with Successor. Finds, reads,
 * counts, writes and deletes share one current node, so they can move the position from which
 * AvlNext continues. With the debug flag set, writes and deletes also verify the structure.
 */
#include "fulltext/storage/avl_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/storage_defs.h"

namespace {

constexpr uint8_t kRightChild = 0x01;  // node flag: the node is its parent's right child
// Ends are exclusive and may reach this value at most, so the greatest number a run can hold is
// 0xFFFFFFFE and an end still fits 32 bits.
constexpr uint64_t kNumberLimit = 0xFFFFFFFF;
constexpr uint32_t kLocalPayload = 64;  // joins build payloads up to this size on the stack

// The payload follows in the same block, so run has to stay the last field. Range pointers given
// to callers and callbacks point into the node and die with it.
struct AvlNode {
  AvlNode* left;
  AvlNode* right;
  AvlNode* parent;
  int16_t balance;  // right height - left height
  uint8_t flags;
  AvlRange run;  // key, count, then the payload
};

}  // namespace

struct AvlHead {
  AvlNode* root;
  // The position for AvlNext; null once the walk has passed the last run.
  AvlNode* current;
  int32_t kind;
  uint16_t payload_size;
  uint32_t max_run;
  AvlCallbacks cb;
};

namespace {

uint64_t End(const AvlNode* n) { return static_cast<uint64_t>(n->run.key) + n->run.count; }

// A range is empty when its count is 0 or it reaches past the last number.
bool EmptyRange(const AvlRange* r) {
  // The sum is taken in 64 bits: key 0xFFFFFFF0 with count 0x20 gives 0x100000010 and is refused,
  // where 32 bits would wrap to 0x10.
  return r->count == 0 || static_cast<uint64_t>(r->key) + r->count > kNumberLimit;
}

bool Checking(Gsv* gsv) { return (gsv->debug & kDebugTreeCheck) != 0; }

// Whether touching runs may join into a run of `length` numbers.
bool MayJoin(const AvlHead* t, uint64_t length) {
  // Asked only for runs that touch; overlapping runs are joined whatever the limit. With max_run
  // 100, touching runs of 60 and 50 stay apart because 110 is too long.
  return t->max_run != kAvlRunNever && (t->max_run == kAvlRunAlways || length <= t->max_run);
}

AvlNode* NewNode(Gsv* gsv, AvlHead* t, uint32_t key, uint32_t count) {
  // Only key and count are set below. The links, balance and flags are expected to come zeroed
  // from the heap, as the insertion fix-up needs a leaf with balance 0.
  auto* n =
      static_cast<AvlNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(AvlNode) + t->payload_size, kColourRangeTree));
  if (n == nullptr) {
    MSG_push(gsv, kMsgError, kMsgAvlNoMemory);
    return nullptr;
  }
  n->run.key = key;
  n->run.count = count;
  return n;
}

void FreeNode(Gsv* gsv, AvlHead* t, AvlNode* n) {
  // The callback comes first, while the payload it may have to release still exists.
  if (t->cb.free != nullptr) t->cb.free(gsv, &n->run);
  HEAP_free(gsv, gsv->heap, n);
}

int Merge(Gsv* gsv, AvlHead* t, AvlRange* source, AvlNode* dest, int kind, uint32_t source_offset,
          uint32_t dest_offset, uint32_t count) {
  // Offsets are counted in numbers from the key of each side, and kind tells the callback the form
  // of the source payload. Nothing to merge counts as success.
  if (t->cb.merge == nullptr || count == 0) return 0;
  return t->cb.merge(gsv, source, &dest->run, kind, source_offset, dest_offset, count);
}

// Makes `child` the parent's left or right child (the root for a null parent).
void Link(AvlHead* t, AvlNode* parent, AvlNode* child, bool right) {
  // Only the new parent's side is written. The old parent keeps its pointer until another Link
  // overwrites it, so callers must relink both ends. The root has a null parent and a clear
  // right-child flag.
  if (parent == nullptr) {
    t->root = child;
  } else if (right) {
    parent->right = child;
  } else {
    parent->left = child;
  }
  if (child != nullptr) {
    child->parent = parent;
    child->flags =
        static_cast<uint8_t>((child->flags & ~kRightChild) | (parent != nullptr && right ? kRightChild : 0));
  }
}

AvlNode* Leftmost(AvlNode* n) {
  while (n->left != nullptr) n = n->left;
  return n;
}

AvlNode* Successor(AvlNode* n) {
  // Without a right subtree, the successor is the first ancestor reached from its left side. From
  // the last run the climb ends at the root, whose parent is null.
  if (n->right != nullptr) return Leftmost(n->right);
  while (n->parent != nullptr && (n->flags & kRightChild) != 0) n = n->parent;
  return n->parent;
}

AvlNode* RotateLeft(AvlHead* t, AvlNode* x) {
  AvlNode* r = x->right;
  // Parent and side are read first because linking x under r overwrites them. The left subtree of
  // r lies between x and r in order, so it can become x's right subtree. Balances are left to
  // Rebalance.
  AvlNode* parent = x->parent;
  bool right = (x->flags & kRightChild) != 0;
  Link(t, x, r->left, true);
  Link(t, r, x, false);
  Link(t, parent, r, right);
  return r;
}

AvlNode* RotateRight(AvlHead* t, AvlNode* x) {
  AvlNode* l = x->left;
  AvlNode* parent = x->parent;
  bool right = (x->flags & kRightChild) != 0;
  Link(t, x, l->right, false);
  Link(t, l, x, true);
  Link(t, parent, l, right);
  return l;
}

// Restores the balance of `x` (balance +2 or -2). Returns true when the
// subtree got lower (always after an insertion's rotation).
bool Rebalance(AvlHead* t, AvlNode* x) {
  if (x->balance > 0) {
    AvlNode* r = x->right;
    if (r->balance >= 0) {
      RotateLeft(t, x);
      // This arises only after a deletion. With a left subtree of height h and r's two subtrees at
      // h+1, the result is still h+3 high, so nothing above has to change.
      if (r->balance == 0) {
        x->balance = 1;
        r->balance = -1;
        return false;
      }
      x->balance = 0;
      r->balance = 0;
      return true;
    }
    // Here r leans inward, so its left child rl rises to the top and its subtrees are shared out:
    // the left one to x, the right one to r. If rl leaned right, its left subtree is one lower and
    // x ends at -1.
    AvlNode* rl = r->left;
    RotateRight(t, r);
    RotateLeft(t, x);
    x->balance = rl->balance > 0 ? -1 : 0;
    r->balance = rl->balance < 0 ? 1 : 0;
    rl->balance = 0;
    return true;
  }
  // The mirror image of the case above, with sides and signs exchanged.
  AvlNode* l = x->left;
  if (l->balance <= 0) {
    RotateRight(t, x);
    if (l->balance == 0) {
      x->balance = -1;
      l->balance = 1;
      return false;
    }
    x->balance = 0;
    l->balance = 0;
    return true;
  }
  AvlNode* lr = l->right;
  RotateLeft(t, l);
  RotateRight(t, x);
  x->balance = lr->balance < 0 ? 1 : 0;
  l->balance = lr->balance > 0 ? -1 : 0;
  lr->balance = 0;
  return true;
}

// Fix-up after `n` was linked in as a leaf.
void InsertFixup(AvlHead* t, AvlNode* n) {
  AvlNode* child = n;
  for (AvlNode* p = n->parent; p != nullptr; child = p, p = p->parent) {
    p->balance = static_cast<int16_t>(p->balance + ((child->flags & kRightChild) != 0 ? 1 : -1));
    // The leaf filled the lower side, so this subtree is as high as before and its ancestors keep
    // their balance.
    if (p->balance == 0) return;
    if (p->balance == 2 || p->balance == -2) {
      // One rotation gives the subtree the height it had before the insertion, so the climb can
      // stop.
      Rebalance(t, p);
      return;
    }
  }
}

// Fix-up after the `right` (or left) subtree of `p` got lower.
void DeleteFixup(AvlHead* t, AvlNode* p, bool right) {
  while (p != nullptr) {
    p->balance = static_cast<int16_t>(p->balance + (right ? -1 : 1));
    // The node was even before: one side got lower, but the other still sets the height.
    if (p->balance == 1 || p->balance == -1) return;
    // Parent and side are saved now, because a rotation puts another node in p's place.
    AvlNode* parent = p->parent;
    bool p_right = (p->flags & kRightChild) != 0;
    // Balance 0 means the higher side shrank, so the subtree is lower and the climb goes on. After
    // a rotation it goes on only if Rebalance reports a lower subtree.
    if (p->balance != 0 && !Rebalance(t, p)) return;
    p = parent;
    right = p_right;
  }
}

// Unlinks node `d` from the tree and frees it; the current node moves to d's
// in-order successor first.
void DelNode(Gsv* gsv, AvlHead* t, AvlNode* d) {
  // The successor has to be found while d is still linked. Later steps move nodes but never copy
  // one run into another, so this pointer and those held by callers stay valid.
  t->current = Successor(d);
  AvlNode* fix = nullptr;
  bool fix_right = false;
  if (d->left != nullptr && d->right != nullptr) {
    // The rightmost node of the left subtree takes d's place.
    AvlNode* r = d->left;
    while (r->right != nullptr) r = r->right;
    // When r is d's own left child it keeps its left subtree, and the height is lost on r's left
    // side. Otherwise r's left subtree fills the gap r leaves, and the loss is on the right side
    // of r's old parent.
    if (r->parent == d) {
      fix = r;
      fix_right = false;
    } else {
      fix = r->parent;
      fix_right = true;
      Link(t, r->parent, r->left, true);
      Link(t, r, d->left, false);
    }
    Link(t, r, d->right, true);
    // r takes over d's position and so its balance. This has to precede the fix-up, which may
    // start at r itself.
    r->balance = d->balance;
    Link(t, d->parent, r, (d->flags & kRightChild) != 0);
  } else {
    // With at most one child, that child or null moves up. If d was the root, fix is null and no
    // fix-up is needed.
    AvlNode* child = d->left != nullptr ? d->left : d->right;
    fix = d->parent;
    fix_right = (d->flags & kRightChild) != 0;
    Link(t, d->parent, child, fix_right);
  }
  DeleteFixup(t, fix, fix_right);
  FreeNode(gsv, t, d);
}

int CheckHeights(Gsv* gsv, AvlNode* n, const char* label, int* height) {
  if (n == nullptr) {
    *height = 0;
    return 0;
  }
  int lh = 0;
  int rh = 0;
  // The subtrees are checked first, so heights are counted up from the leaves instead of being
  // trusted from the balance fields.
  if (CheckHeights(gsv, n->left, label, &lh) != 0 || CheckHeights(gsv, n->right, label, &rh) != 0) return -2;
  *height = 1 + std::max(lh, rh);
  auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  if (rh - lh < -1 || rh - lh > 1) {
    return MSG_push(gsv, kMsgFatal, kMsgAvlHeights, label, addr(n), lh, rh);
  }
  if (n->balance != rh - lh) {
    return MSG_push(gsv, kMsgFatal, kMsgAvlBalance, label, n->balance, addr(n), lh, rh);
  }
  for (AvlNode* child : {n->left, n->right}) {
    if (child == nullptr) continue;
    bool right = child == n->right;
    if (((child->flags & kRightChild) != 0) != right) {
      return MSG_push(gsv, kMsgFatal, kMsgAvlRightFlag, label, static_cast<unsigned>(child->flags),
                      addr(child), addr(n), addr(n->left), addr(n->right));
    }
    if (child->parent != n) {
      return MSG_push(gsv, kMsgFatal, kMsgAvlParent, label, addr(child->parent), addr(child), addr(n),
                      addr(child->left), addr(child->right));
    }
  }
  return 0;
}

void DumpNode(Gsv* gsv, const AvlNode* n, int indent, char letter) {
  if (n == nullptr) return;
  auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  MSG_displayf(
      gsv,
      "%*s%c:: Key: %lu, Range: %lu, Node: 0x%lx, LL: 0x%lx, RL: 0x%lx, PL: 0x%lx, Bal: %d, Flag: 0x%x\n",
      indent, "", letter, n->run.key, n->run.count, addr(n), addr(n->left), addr(n->right), addr(n->parent),
      static_cast<int>(n->balance), static_cast<unsigned>(n->flags));
  DumpNode(gsv, n->left, indent + 4, 'L');
  DumpNode(gsv, n->right, indent + 4, 'R');
}

void FreeSubtree(Gsv* gsv, AvlHead* t, AvlNode* n) {
  while (n != nullptr) {
    // Recursion goes down the left side only, and the right side is followed by the loop. The
    // right link is read before its node is freed.
    FreeSubtree(gsv, t, n->left);
    AvlNode* right = n->right;
    FreeNode(gsv, t, n);
    n = right;
  }
}

// The run with the greatest key <= number (floor), or null.
AvlNode* Floor(const AvlHead* t, uint32_t number) {
  // Going right remembers the node as the best so far. With keys 10, 20 and 30, number 25 gives
  // the run at 20 even if that run ends at 22; callers test the end themselves.
  AvlNode* best = nullptr;
  for (AvlNode* n = t->root; n != nullptr;) {
    if (n->run.key <= number) {
      best = n;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return best;
}

// The run holding the number, or the first run after it.
AvlNode* AtOrAfter(const AvlHead* t, uint32_t number) {
  AvlNode* n = Floor(t, number);
  // Runs do not overlap, so only the floor can hold the number.
  if (n != nullptr && End(n) > number) return n;
  if (n != nullptr) return Successor(n);
  return t->root != nullptr ? Leftmost(t->root) : nullptr;
}

int MaybeCheck(Gsv* gsv, AvlHead* t, const char* label) {
  return Checking(gsv) ? AvlCheck(gsv, t, label) : 0;
}

}  // namespace

int AvlNew(Gsv* gsv, AvlHead** out, int kind, uint32_t max_run, uint32_t payload_size,
           const AvlCallbacks& callbacks) {
  *out = nullptr;
  if (payload_size > kAvlMaxPayload) return -2;
  auto* t = static_cast<AvlHead*>(HEAP_alloc(gsv, gsv->heap, sizeof(AvlHead), kColourRangeTree));
  if (t == nullptr) return MSG_push(gsv, kMsgError, kMsgAvlNoMemory);
  t->kind = kind;
  t->max_run = max_run;
  t->payload_size = static_cast<uint16_t>(payload_size);
  // The callbacks are copied into the head, so the caller's structure need not outlive this call.
  t->cb = callbacks;
  *out = t;
  return 0;
}

int AvlKind(const AvlHead* tree) { return tree->kind; }

int AvlClear(Gsv* gsv, AvlHead* tree) {
  if (tree == nullptr) return -2;
  FreeSubtree(gsv, tree, tree->root);
  // The head stays usable, and the tree can be filled again.
  tree->root = nullptr;
  tree->current = nullptr;
  return 0;
}

void AvlFree(Gsv* gsv, AvlHead* tree) {
  if (tree == nullptr) return;
  AvlClear(gsv, tree);
  HEAP_free(gsv, gsv->heap, tree);
}

AvlRange* AvlFind(Gsv*, AvlHead* tree, uint32_t number, int direction) {
  // With runs 10..14 and 20..24, number 17 finds nothing for direction 0, the run at 20 for a
  // positive one and the run at 10 for a negative one. A search without result also clears the
  // current node.
  AvlNode* floor = Floor(tree, number);
  AvlNode* found = nullptr;
  if (floor != nullptr && End(floor) > number) {
    found = floor;
  } else if (direction > 0) {
    found = floor != nullptr ? Successor(floor) : (tree->root != nullptr ? Leftmost(tree->root) : nullptr);
  } else if (direction < 0) {
    found = floor;
  }
  tree->current = found;
  return found != nullptr ? &found->run : nullptr;
}

AvlRange* AvlFirst(Gsv*, AvlHead* tree) {
  tree->current = tree->root != nullptr ? Leftmost(tree->root) : nullptr;
  return tree->current != nullptr ? &tree->current->run : nullptr;
}

AvlRange* AvlNext(Gsv*, AvlHead* tree) {
  if (tree->current == nullptr) return nullptr;
  tree->current = Successor(tree->current);
  return tree->current != nullptr ? &tree->current->run : nullptr;
}

int AvlReadFirst(Gsv* gsv, AvlHead* tree, AvlRange* range, bool skip) {
  if (EmptyRange(range)) return -2;
  uint64_t end = static_cast<uint64_t>(range->key) + range->count;
  AvlNode* n = AtOrAfter(tree, range->key);
  tree->current = n;
  // With skip, the start moves up to the first stored number. Asked for key 5 and count 20 over
  // the run 10..14, the range becomes key 10, count 15, and is cut to count 5 after the read.
  if (skip) {
    if (n == nullptr || n->run.key >= end) return -2;
    if (n->run.key > range->key) {
      range->count = static_cast<uint32_t>(end - n->run.key);
      range->key = n->run.key;
    }
  } else if (n == nullptr || n->run.key > range->key) {
    return -2;
  }
  uint64_t stop = std::min(end, End(n));
  auto length = static_cast<uint32_t>(stop - range->key);
  // The callback still sees the uncut count and gets the length to read separately. If it fails, a
  // start moved by skip stays moved.
  if (tree->cb.read != nullptr &&
      tree->cb.read(gsv, range, &n->run, 0, range->key - n->run.key, length) != 0) {
    return -2;
  }
  if (End(n) < end) range->count = length;
  return 0;
}

int AvlRead(Gsv* gsv, AvlHead* tree, AvlRange* range) {
  if (EmptyRange(range)) return -2;
  AvlReadFn read = tree->cb.read;
  // A null run tells the callback that the stretch is a gap. For key 5, count 20 and the run
  // 10..14 there are three calls: a gap of 5 at offset 0, the run's 5 at offset 5, and a gap of 10
  // at offset 10.
  auto call = [&](AvlNode* run, uint64_t from, uint64_t to) {
    if (read == nullptr || to <= from) return 0;
    uint32_t run_offset = run != nullptr ? static_cast<uint32_t>(from - run->run.key) : 0;
    return read(gsv, range, run != nullptr ? &run->run : nullptr, static_cast<uint32_t>(from - range->key),
                run_offset, static_cast<uint32_t>(to - from));
  };
  uint64_t end = static_cast<uint64_t>(range->key) + range->count;
  uint64_t pos = range->key;
  for (AvlNode* n = AtOrAfter(tree, range->key); n != nullptr && n->run.key < end; n = Successor(n)) {
    tree->current = n;
    if (n->run.key > pos && call(nullptr, pos, n->run.key) != 0) return -2;
    uint64_t from = std::max<uint64_t>(pos, n->run.key);
    uint64_t to = std::min(end, End(n));
    if (call(n, from, to) != 0) return -2;
    pos = to;
    if (pos >= end) break;
  }
  if (pos < end && call(nullptr, pos, end) != 0) return -2;
  return 0;
}

int AvlCount(Gsv* gsv, AvlHead* tree, AvlRange* range) {
  if (EmptyRange(range)) return -2;
  uint64_t end = static_cast<uint64_t>(range->key) + range->count;
  // Gaps are passed over without a call, and the totals are the callback's business; the tree adds
  // nothing up itself.
  for (AvlNode* n = AtOrAfter(tree, range->key); n != nullptr && n->run.key < end; n = Successor(n)) {
    tree->current = n;
    uint64_t from = std::max<uint64_t>(range->key, n->run.key);
    uint64_t to = std::min(end, End(n));
    if (tree->cb.count != nullptr &&
        tree->cb.count(gsv, range, &n->run, static_cast<uint32_t>(from - range->key),
                       static_cast<uint32_t>(from - n->run.key), static_cast<uint32_t>(to - from)) != 0) {
      return -2;
    }
  }
  return 0;
}

int AvlWrite(Gsv* gsv, AvlHead* tree, AvlRange* range, int source_kind) {
  if (EmptyRange(range)) return -2;
  if (MaybeCheck(gsv, tree, "Enter AvlWrite:") != 0) return -2;
  if (source_kind == kAvlTreeKind) source_kind = tree->kind;
  const uint32_t a = range->key;
  const uint32_t n = range->count;
  const uint64_t e = static_cast<uint64_t>(a) + n;

  // The first run the write reaches: the run at or before a when it overlaps
  // or may join at a, else the run after a when it starts before e or may
  // join at e.
  AvlNode* floor = Floor(tree, a);
  AvlNode* after =
      floor != nullptr ? Successor(floor) : (tree->root != nullptr ? Leftmost(tree->root) : nullptr);
  AvlNode* m = nullptr;
  if (floor != nullptr &&
      (End(floor) > a || (End(floor) == a && MayJoin(tree, uint64_t{floor->run.count} + n)))) {
    m = floor;
    if (End(floor) >= e) {
      // Inside one run: only the payload changes.
      tree->current = floor;
      return Merge(gsv, tree, range, floor, source_kind, 0, a - floor->run.key, n);
    }
  } else if (after != nullptr &&
             (after->run.key < e || (after->run.key == e && MayJoin(tree, uint64_t{after->run.count} + n)))) {
    m = after;
  }

  if (m == nullptr) {
    // A new leaf: the left child of the run after a, or the right child of the floor.
    AvlNode* leaf = NewNode(gsv, tree, a, n);
    if (leaf == nullptr) return -2;
    // One of the two places is free. If the run after a has a left subtree, the floor is the
    // rightmost node in it and so has no right child; if there is no run after a, the floor is the
    // last node.
    if (tree->root == nullptr) {
      Link(tree, nullptr, leaf, false);
    } else if (after != nullptr && after->left == nullptr) {
      Link(tree, after, leaf, false);
    } else {
      Link(tree, floor, leaf, true);
    }
    InsertFixup(tree, leaf);
    tree->current = leaf;
    if (MaybeCheck(gsv, tree, "End AvlWrite:") != 0) return -2;
    // The leaf is already linked when its payload is filled, which is why a failure has to go
    // through DelNode.
    int rc = Merge(gsv, tree, range, leaf, source_kind, 0, 0, n);
    if (rc != 0) DelNode(gsv, tree, leaf);  // a failed write leaves the tree as it was
    return rc;
  }

  // Join: the new run starts at min(m, a) and absorbs every following run
  // that starts before e, or at e when it may join; a run reaching beyond e
  // ends the walk and keeps its tail.
  const uint32_t key = std::min(m->run.key, a);
  AvlNode* last = m;
  uint32_t absorbed = 0;
  // Runs 10..14, 18..19 and 25..39 with a write of 12..27 give one run with key 10 and count 30:
  // two runs are absorbed and last is the one at 25.
  if (End(m) <= e) {
    for (AvlNode* r = Successor(m); r != nullptr; r = Successor(r)) {
      if (!(r->run.key < e || (r->run.key == e && MayJoin(tree, uint64_t{r->run.count} + e - key)))) break;
      ++absorbed;
      last = r;
      if (End(r) > e) break;
    }
  }
  const uint64_t new_end = std::max(End(last), e);
  // The joined run is built aside: in a local node when its payload is
  // small (it then moves into m, which keeps its place), else in a new node
  // that takes m's place.
  alignas(AvlNode) unsigned char local[sizeof(AvlNode) + kLocalPayload] = {};
  // The small case needs no allocation and leaves m's node where it is in the tree.
  const bool in_place = tree->payload_size <= kLocalPayload;
  AvlNode* joined = in_place ? reinterpret_cast<AvlNode*>(local) : NewNode(gsv, tree, key, 0);
  if (joined == nullptr) return -2;
  joined->run.key = key;
  joined->run.count = static_cast<uint32_t>(new_end - key);
  int rc = 0;
  // Up to three pieces are merged: m's numbers before a, the new range, and the last run's numbers
  // from e on. In the example these are 10..11, 12..27 and 28..39; the run 18..19 is fully covered
  // and contributes nothing. No tree node changes until all have succeeded.
  if (m->run.key < a) rc = Merge(gsv, tree, &m->run, joined, tree->kind, 0, 0, a - m->run.key);
  if (rc == 0) rc = Merge(gsv, tree, range, joined, source_kind, 0, a - key, n);
  if (rc == 0 && End(last) > e) {
    rc = Merge(gsv, tree, &last->run, joined, tree->kind, static_cast<uint32_t>(e - last->run.key),
               static_cast<uint32_t>(e - key), static_cast<uint32_t>(End(last) - e));
  }
  if (rc != 0) {
    if (in_place) {
      // Merges that succeeded may have given the new payload something to release, so the callback
      // runs for the local node too.
      if (tree->cb.free != nullptr) tree->cb.free(gsv, &joined->run);
    } else {
      FreeNode(gsv, tree, joined);
    }
    return -2;
  }
  // Each deletion frees the run just after m, so the successor is looked up afresh every time. The
  // deletions may rotate m, but do not free it.
  for (uint32_t i = 0; i < absorbed; ++i) DelNode(gsv, tree, Successor(m));
  if (in_place) {
    // The old payload is released before it is overwritten. The bytes then move over from the
    // local node, which is therefore not released itself.
    if (tree->cb.free != nullptr) tree->cb.free(gsv, &m->run);
    // A lower key keeps the order, because the run before m ends at a or earlier.
    m->run.key = joined->run.key;
    m->run.count = joined->run.count;
    std::memcpy(AvlData(&m->run), AvlData(&joined->run), tree->payload_size);
    tree->current = m;
  } else {
    // Links and balance are taken from m only now, since the deletions above may have changed
    // them. The shape stays the same, so no fix-up follows.
    joined->balance = m->balance;
    AvlNode* parent = m->parent;
    bool right = (m->flags & kRightChild) != 0;
    Link(tree, joined, m->left, false);
    Link(tree, joined, m->right, true);
    Link(tree, parent, joined, right);
    FreeNode(gsv, tree, m);
    tree->current = joined;
  }
  return MaybeCheck(gsv, tree, "End AvlWrite:");
}

namespace {

// Removes [a, e) from the inside of run n: the tail after e moves to a new
// node, linked as n's in-order successor. 0 or -2.
int avlSplit(Gsv* gsv, AvlHead* tree, AvlNode* n, uint64_t a, uint64_t e) {
  const uint64_t k = n->run.key;
  const uint64_t run_end = End(n);
  AvlNode* tail = NewNode(gsv, tree, static_cast<uint32_t>(e), static_cast<uint32_t>(run_end - e));
  if (tail == nullptr) return -2;
  // The tail is copied before the split callback cuts the run from a on. Removing 15..19 from the
  // run 10..29 copies 10 numbers from offset 10, then cuts 15 numbers at offset 5, leaving 10..14
  // and 20..29.
  if (Merge(gsv, tree, &n->run, tail, tree->kind, static_cast<uint32_t>(e - k), 0,
            static_cast<uint32_t>(run_end - e)) != 0 ||
      (tree->cb.split != nullptr &&
       tree->cb.split(gsv, &n->run, static_cast<uint32_t>(a - k), static_cast<uint32_t>(run_end - a)) != 0)) {
    FreeNode(gsv, tree, tail);
    return -2;
  }
  n->run.count = static_cast<uint32_t>(a - k);
  // The tail belongs directly after n: as its right child if that place is free, else to the left
  // of the first node in the right subtree.
  if (n->right == nullptr) {
    Link(tree, n, tail, true);
  } else {
    Link(tree, Leftmost(n->right), tail, false);
  }
  InsertFixup(tree, tail);
  return MaybeCheck(gsv, tree, "End avlSplit:");
}

}  // namespace

int AvlDelete(Gsv* gsv, AvlHead* tree, AvlRange* range) {
  if (EmptyRange(range)) return -2;
  if (MaybeCheck(gsv, tree, "Enter AvlDelete:") != 0) return -2;
  const uint64_t a = range->key;
  const uint64_t e = a + range->count;
  AvlNode* n = AtOrAfter(tree, range->key);
  tree->current = n;
  // Runs are handled one by one from the left, and a failure part way leaves the earlier cuts in
  // place. A range that meets no run is a success.
  while (n != nullptr && n->run.key < e) {
    const uint64_t k = n->run.key;
    const uint64_t run_end = End(n);
    // The range lies strictly inside one run, so no other run can be affected.
    if (k < a && e < run_end) return avlSplit(gsv, tree, n, a, e);
    if (k < a) {
      // Cut the tail from a on.
      if (tree->cb.split != nullptr && tree->cb.split(gsv, &n->run, static_cast<uint32_t>(a - k),
                                                      static_cast<uint32_t>(run_end - a)) != 0) {
        return -2;
      }
      n->run.count = static_cast<uint32_t>(a - k);
      if (run_end == e) break;
      n = Successor(n);
      tree->current = n;
      continue;
    }
    if (run_end <= e) {
      DelNode(gsv, tree, n);
      if (MaybeCheck(gsv, tree, "Successful avlDelnode(gsv, ) in AvlDelete:") != 0) return -2;
      if (run_end == e) break;
      // n is freed by now; DelNode has left its successor as the current node.
      n = tree->current;
      continue;
    }
    // Cut the head up to e.
    if (tree->cb.split != nullptr && tree->cb.split(gsv, &n->run, 0, static_cast<uint32_t>(e - k)) != 0) {
      return -2;
    }
    // Raising the key in place keeps the order, since e is still below this run's end and the next
    // run starts no earlier than that.
    n->run.key = static_cast<uint32_t>(e);
    n->run.count = static_cast<uint32_t>(run_end - e);
    break;
  }
  return 0;
}

int AvlCopy(Gsv* gsv, AvlHead* destination, AvlHead* source) {
  for (AvlRange* run = AvlFirst(gsv, source); run != nullptr; run = AvlNext(gsv, source)) {
    // Runs are written into whatever the destination already holds, and may join there under its
    // own limit. The source's kind goes along because the payload has that tree's form. A failure
    // keeps the runs copied so far.
    if (AvlWrite(gsv, destination, run, source->kind) != 0) return -2;
  }
  return 0;
}

void AvlDump(Gsv* gsv, AvlHead* tree) {
  if (tree == nullptr || tree->root == nullptr) {
    MSG_displayf(gsv, "<Empty Tree>\n");
    return;
  }
  DumpNode(gsv, tree->root, 0, ' ');
}

int AvlCheck(Gsv* gsv, AvlHead* tree, const char* label) {
  int height = 0;
  // The root is tested apart, because CheckHeights compares parent links only from a node to its
  // children. Key order and overlaps are not examined.
  if (tree->root != nullptr && tree->root->parent != nullptr) {
    auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    MSG_push(gsv, kMsgFatal, kMsgAvlParent, label, addr(tree->root->parent), addr(tree->root), uintptr_t{0},
             addr(tree->root->left), addr(tree->root->right));
    AvlDump(gsv, tree);
    return -2;
  }
  if (CheckHeights(gsv, tree->root, label, &height) != 0) {
    AvlDump(gsv, tree);
    return -2;
  }
  return 0;
}
