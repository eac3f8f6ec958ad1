// Doubly linked lists with a sentinel header.
//
// The header is three pointer words: head (first node), tail (always null) and
// tail predecessor (last node). An empty list has its head pointing at the
// header's own tail word and its tail predecessor pointing at the header, so
// the header is the sentinel at both ends: a node is a real node exactly when
// its successor is non-null. A node begins with two pointer words, successor
// then predecessor; the user's data follows.
//
// Nodes belong to the caller: no list function allocates or frees, so none can
// fail. Node arguments are void* so that callers pass their own records, which
// begin with an SListNode.
#ifndef CORE_SLIST_H_
#define CORE_SLIST_H_

#include <cstdint>

#include "platform/export.h"

typedef struct SListNode {
  struct SListNode* succ;
  struct SListNode* pred;
} SListNode;

typedef struct SList {
  SListNode* head;
  SListNode* tail;  // always null
  SListNode* tailpred;
} SList;

// Visitor of SListEnum: non-zero stops the walk.
typedef int32_t (*SListEnumFunc)(void* node, void* a, void* b);
// Order of SListAddSort: greater than 0 when existing orders after added.
typedef int32_t (*SListCompareFunc)(SList* list, void* existing, void* added);

// Makes the list empty.
KRO_EXPORT void SListNew(SList* list);
// Links node in front of before; returns node.
KRO_EXPORT void* SListAddBefore(void* node, void* before);
// Links node behind after (the list header as after puts it at the head);
// returns node.
KRO_EXPORT void* SListAddAfter(void* node, void* after);
// Unlinks the chain first..last (both included) and links it behind after.
KRO_EXPORT void SListMove(void* after, void* first, void* last);
// Unlinks node.
KRO_EXPORT void SListRemove(void* node);
// Unlinks and returns the first (last) node, or null when the list is empty.
KRO_EXPORT void* SListRemHead(SList* list);
KRO_EXPORT void* SListRemTail(SList* list);
// Number of nodes.
KRO_EXPORT int32_t SListLength(SList* list);
// 1-based position of node, 0 when it is not in the list.
KRO_EXPORT int32_t SListNodeNumber(SList* list, void* node);
// Node at 0-based index, or null beyond the end.
KRO_EXPORT void* SListFindNumber(SList* list, int32_t index);
// Calls function(node, a, b) from head to tail, fetching each successor before
// the call (the function may unlink its node); returns the first non-zero
// result, 0 when every node was visited.
KRO_EXPORT int32_t SListEnum(SList* list, SListEnumFunc function, void* a, void* b);
// Inserts node in front of the first node for which compare(list, that node,
// node) > 0, else at the tail: equal keys keep their insertion order.
KRO_EXPORT void* SListAddSort(SList* list, void* node, SListCompareFunc compare);

// The first real node, or null for an empty list; and the successor of a real
// node, or null at the end. For walking loops.
inline SListNode* SListFirst(const SList* list) { return list->head->succ ? list->head : nullptr; }
inline SListNode* SListNext(const void* node) {
  SListNode* next = static_cast<const SListNode*>(node)->succ;
  return next && next->succ ? next : nullptr;
}
inline bool SListIsEmpty(const SList* list) { return list->head->succ == nullptr; }

#endif  // CORE_SLIST_H_
