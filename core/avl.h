// Height-balanced binary trees (AVL).
//
// A tree header holds the root and a descriptor whose first word is the
// default compare function. A node begins with an AVLNode header: the link to
// the subtree of later keys, the link to the subtree of earlier keys and a
// balance word whose low two bits hold the balance (0 later side taller,
// 1 balanced, 2 earlier side taller); the upper 30 bits of that word belong to
// the caller and are never changed. The caller's data (with its key) follows.
//
// Nodes belong to the caller: no tree function allocates or frees, so none can
// fail. Recursion is bounded by the tree height (logarithmic).
#ifndef CORE_AVL_H_
#define CORE_AVL_H_

#include <cstdint>

#include "platform/export.h"

typedef struct AVLNode {
  struct AVLNode* later;    // subtree of later keys
  struct AVLNode* earlier;  // subtree of earlier keys
  uint32_t balance;         // low 2 bits: balance; upper 30 bits: the caller's
} AVLNode;

// Balance values held in the low two bits.
inline constexpr uint32_t kAVLLaterTaller = 0;
inline constexpr uint32_t kAVLBalanced = 1;
inline constexpr uint32_t kAVLEarlierTaller = 2;
inline constexpr uint32_t kAVLBalanceMask = 3;

struct AVLTree;
// Orders first against second: negative before, 0 equal, positive after. Find
// and remove call it as (tree, node in the tree, key); add as (tree, new node,
// node in the tree).
typedef int32_t (*AVLCompareFunc)(struct AVLTree* tree, const void* first, const void* second);
// Visitor of _AVLEnum: non-zero stops the walk.
typedef int32_t (*AVLEnumFunc)(struct AVLTree* tree, void* node, void* a, void* b);

typedef struct AVLDescriptor {
  AVLCompareFunc compare;  // the default compare function
} AVLDescriptor;

typedef struct AVLTree {
  AVLNode* root;
  const AVLDescriptor* descriptor;
} AVLTree;

// Makes an empty tree with that descriptor.
KRO_EXPORT void AVLNew(AVLTree* tree, const AVLDescriptor* descriptor);
// The node equal to key, or null; a null compare uses the descriptor's.
KRO_EXPORT void* _AVLFind(AVLTree* tree, const void* key, AVLCompareFunc compare);
// Inserts node (its links are cleared and its balance set to balanced) and
// rebalances; a node whose key is already in the tree is not inserted and the
// tree stays unchanged. Returns 0.
KRO_EXPORT int32_t _AVLAdd(AVLTree* tree, void* node);
// Unlinks the node equal to key and rebalances; 1 when a node was removed, 0
// when none matched. The node is not freed.
KRO_EXPORT int32_t _AVLRemove(AVLTree* tree, const void* key, AVLCompareFunc compare);
// Calls function(tree, node, a, b) in key order, earliest first for direction
// 0, latest first otherwise; returns the first non-zero result, else 0.
KRO_EXPORT int32_t _AVLEnum(AVLTree* tree, int32_t direction, AVLEnumFunc function, void* a, void* b);

#endif  // CORE_AVL_H_
