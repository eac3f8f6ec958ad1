/*
 * Links and unlinks caller-owned nodes in a doubly linked list whose header stands in for a node
 * at both ends. Real nodes thus have a neighbour on either side, and the link functions need no
 * test for an empty list or an end. Walks stop at the node whose successor is null, which is the
 * header's tail word.
 */
#include "core/slist.h"

namespace {

SListNode* N(void* p) { return static_cast<SListNode*>(p); }

// The header seen as the node in front of the first node, and its tail word
// seen as the node behind the last one.
SListNode* HeadSentinel(SList* list) { return reinterpret_cast<SListNode*>(&list->head); }
// Seen from here, succ is the null tail word and pred is tailpred, so adding before this node
// appends.
SListNode* TailSentinel(SList* list) { return reinterpret_cast<SListNode*>(&list->tail); }

}  // namespace

void SListNew(SList* list) {
  list->head = TailSentinel(list);
  list->tail = nullptr;
  list->tailpred = HeadSentinel(list);
}

void* SListAddBefore(void* node, void* before) {
  SListNode* n = N(node);
  SListNode* b = N(before);
  n->succ = b;
  n->pred = b->pred;
  b->pred->succ = n;
  b->pred = n;
  return node;
}

void* SListAddAfter(void* node, void* after) {
  SListNode* n = N(node);
  SListNode* a = N(after);
  n->pred = a;
  n->succ = a->succ;
  a->succ->pred = n;
  a->succ = n;
  return node;
}

void SListMove(void* after, void* first, void* last) {
  SListNode* f = N(first);
  SListNode* l = N(last);
  SListNode* a = N(after);
  // Unlink the chain.
  f->pred->succ = l->succ;
  l->succ->pred = f->pred;
  // Link it behind after.
  f->pred = a;
  l->succ = a->succ;
  a->succ->pred = l;
  a->succ = f;
}

// The node keeps its old links, so removing it twice would damage the list.
void SListRemove(void* node) {
  SListNode* n = N(node);
  n->pred->succ = n->succ;
  n->succ->pred = n->pred;
}

void* SListRemHead(SList* list) {
  SListNode* n = list->head;
  if (!n->succ) return nullptr;
  SListRemove(n);
  return n;
}

void* SListRemTail(SList* list) {
  SListNode* n = list->tailpred;
  if (!n->pred) return nullptr;  // the header itself: the list is empty
  SListRemove(n);
  return n;
}

int32_t SListLength(SList* list) {
  int32_t count = 0;
  for (SListNode* n = list->head; n->succ; n = n->succ) ++count;
  return count;
}

int32_t SListNodeNumber(SList* list, void* node) {
  int32_t number = 1;
  for (SListNode* n = list->head; n->succ; n = n->succ, ++number) {
    if (n == node) return number;
  }
  return 0;
}

void* SListFindNumber(SList* list, int32_t index) {
  // The countdown below would pass a negative index by without a match.
  if (index < 0) return nullptr;
  for (SListNode* n = list->head; n->succ; n = n->succ) {
    if (index-- == 0) return n;
  }
  return nullptr;
}

int32_t SListEnum(SList* list, SListEnumFunc function, void* a, void* b) {
  SListNode* n = list->head;
  while (SListNode* next = n->succ) {
    int32_t result = function(n, a, b);
    if (result) return result;
    n = next;
  }
  return 0;
}

void* SListAddSort(SList* list, void* node, SListCompareFunc compare) {
  for (SListNode* n = list->head; n->succ; n = n->succ) {
    if (compare(list, n, node) > 0) return SListAddBefore(node, n);
  }
  return SListAddBefore(node, TailSentinel(list));
}
