#include "core/avl.h"

namespace {

AVLNode* N(void* p) { return static_cast<AVLNode*>(p); }

// Balance as a signed factor: +1 later side taller, 0 balanced, -1 earlier
// side taller.
int Factor(const AVLNode* n) { return 1 - static_cast<int>(n->balance & kAVLBalanceMask); }
void SetFactor(AVLNode* n, int factor) {
  n->balance = (n->balance & ~kAVLBalanceMask) | static_cast<uint32_t>(1 - factor);
}

// Rebalances *p whose factor is +2 (later side two taller). Returns true when
// the subtree's height is one less than before the imbalance arose.
bool FixLaterHeavy(AVLNode** p) {
  AVLNode* a = *p;
  AVLNode* b = a->later;
  if (Factor(b) >= 0) {  // single rotation
    a->later = b->earlier;
    b->earlier = a;
    *p = b;
    if (Factor(b) == 0) {
      SetFactor(a, +1);
      SetFactor(b, -1);
      return false;
    }
    SetFactor(a, 0);
    SetFactor(b, 0);
    return true;
  }
  AVLNode* c = b->earlier;  // double rotation
  b->earlier = c->later;
  a->later = c->earlier;
  c->later = b;
  c->earlier = a;
  SetFactor(a, Factor(c) == +1 ? -1 : 0);
  SetFactor(b, Factor(c) == -1 ? +1 : 0);
  SetFactor(c, 0);
  *p = c;
  return true;
}

// Mirror of FixLaterHeavy for a factor of -2.
bool FixEarlierHeavy(AVLNode** p) {
  AVLNode* a = *p;
  AVLNode* b = a->earlier;
  if (Factor(b) <= 0) {
    a->earlier = b->later;
    b->later = a;
    *p = b;
    if (Factor(b) == 0) {
      SetFactor(a, -1);
      SetFactor(b, +1);
      return false;
    }
    SetFactor(a, 0);
    SetFactor(b, 0);
    return true;
  }
  AVLNode* c = b->later;
  b->later = c->earlier;
  a->earlier = c->later;
  c->earlier = b;
  c->later = a;
  SetFactor(a, Factor(c) == -1 ? +1 : 0);
  SetFactor(b, Factor(c) == +1 ? -1 : 0);
  SetFactor(c, 0);
  *p = c;
  return true;
}

// The later subtree of *p grew by one; returns whether *p grew.
bool LaterGrew(AVLNode** p) {
  int f = Factor(*p) + 1;
  if (f == 2) {
    FixLaterHeavy(p);
    return false;
  }
  SetFactor(*p, f);
  return f == 1;
}

bool EarlierGrew(AVLNode** p) {
  int f = Factor(*p) - 1;
  if (f == -2) {
    FixEarlierHeavy(p);
    return false;
  }
  SetFactor(*p, f);
  return f == -1;
}

// The later subtree of *p shrank by one; returns whether *p shrank.
bool LaterShrank(AVLNode** p) {
  int f = Factor(*p) - 1;
  if (f == -2) return FixEarlierHeavy(p);
  SetFactor(*p, f);
  return f == 0;
}

bool EarlierShrank(AVLNode** p) {
  int f = Factor(*p) + 1;
  if (f == 2) return FixLaterHeavy(p);
  SetFactor(*p, f);
  return f == 0;
}

struct AddContext {
  AVLTree* tree;
  AVLCompareFunc compare;
};

// Inserts n below *p; returns whether the subtree grew.
bool Insert(AVLNode** p, AVLNode* n, const AddContext& ctx) {
  if (!*p) {
    *p = n;
    return true;
  }
  int32_t c = ctx.compare(ctx.tree, n, *p);
  if (c == 0) return false;  // duplicate: dropped
  if (c < 0) return Insert(&(*p)->earlier, n, ctx) && EarlierGrew(p);
  return Insert(&(*p)->later, n, ctx) && LaterGrew(p);
}

// Unlinks the earliest node below *p into *out; returns whether *p shrank.
bool RemoveEarliest(AVLNode** p, AVLNode** out) {
  if (!(*p)->earlier) {
    *out = *p;
    *p = (*p)->later;
    return true;
  }
  return RemoveEarliest(&(*p)->earlier, out) && EarlierShrank(p);
}

struct RemoveContext {
  AVLTree* tree;
  const void* key;
  AVLCompareFunc compare;
  bool removed = false;
};

// Removes the node equal to the key below *p; returns whether *p shrank.
bool Remove(AVLNode** p, RemoveContext& ctx) {
  AVLNode* t = *p;
  if (!t) return false;
  int32_t c = ctx.compare(ctx.tree, t, ctx.key);
  if (c > 0) return Remove(&t->earlier, ctx) && EarlierShrank(p);
  if (c < 0) return Remove(&t->later, ctx) && LaterShrank(p);
  ctx.removed = true;
  if (!t->earlier) {
    *p = t->later;
    return true;
  }
  if (!t->later) {
    *p = t->earlier;
    return true;
  }
  // The earliest node of the later subtree takes t's place, links and balance.
  AVLNode* m = nullptr;
  bool shrank = RemoveEarliest(&t->later, &m);
  m->later = t->later;
  m->earlier = t->earlier;
  m->balance = (m->balance & ~kAVLBalanceMask) | (t->balance & kAVLBalanceMask);
  *p = m;
  return shrank && LaterShrank(p);
}

int32_t Walk(AVLTree* tree, AVLNode* n, bool latest_first, AVLEnumFunc f, void* a, void* b) {
  if (!n) return 0;
  AVLNode* first = latest_first ? n->later : n->earlier;
  AVLNode* second = latest_first ? n->earlier : n->later;
  if (int32_t r = Walk(tree, first, latest_first, f, a, b)) return r;
  if (int32_t r = f(tree, n, a, b)) return r;
  return Walk(tree, second, latest_first, f, a, b);
}

}  // namespace

void AVLNew(AVLTree* tree, const AVLDescriptor* descriptor) {
  tree->root = nullptr;
  tree->descriptor = descriptor;
}

void* _AVLFind(AVLTree* tree, const void* key, AVLCompareFunc compare) {
  if (!compare) compare = tree->descriptor->compare;
  AVLNode* n = tree->root;
  while (n) {
    int32_t c = compare(tree, n, key);
    if (c == 0) return n;
    n = c > 0 ? n->earlier : n->later;
  }
  return nullptr;
}

int32_t _AVLAdd(AVLTree* tree, void* node) {
  AVLNode* n = N(node);
  n->later = nullptr;
  n->earlier = nullptr;
  n->balance = (n->balance & ~kAVLBalanceMask) | kAVLBalanced;
  Insert(&tree->root, n, AddContext{tree, tree->descriptor->compare});
  return 0;
}

int32_t _AVLRemove(AVLTree* tree, const void* key, AVLCompareFunc compare) {
  RemoveContext ctx{tree, key, compare ? compare : tree->descriptor->compare};
  Remove(&tree->root, ctx);
  return ctx.removed ? 1 : 0;
}

int32_t _AVLEnum(AVLTree* tree, int32_t direction, AVLEnumFunc function, void* a, void* b) {
  return Walk(tree, tree->root, direction != 0, function, a, b);
}
