/*
 * Runs the height-balanced tree beside a std::map and recomputes its heights to prove order and
 * balance bits. One long random run compares contents, lookups, both walk directions and the
 * caller's bits; two short tests cover duplicates, absent keys, an empty tree and removal of a
 * node with two subtrees. The tree never owns nodes, so each must stay alive while it is linked.
 */
#include "core/avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Node {
  // Must stay the first member: the tests cast freely between AVLNode* and Node*.
  AVLNode avl;
  int key;
  int value;
};

int32_t CompareNodes(AVLTree*, const void* a, const void* b) {
  int x = static_cast<const Node*>(a)->key, y = static_cast<const Node*>(b)->key;
  return x < y ? -1 : x > y;
}
// The second argument is a bare int, so this suits find and remove but not add, which compares two
// nodes.
int32_t CompareKey(AVLTree*, const void* node, const void* key) {
  int x = static_cast<const Node*>(node)->key, y = *static_cast<const int*>(key);
  return x < y ? -1 : x > y;
}
const AVLDescriptor kDescriptor{CompareNodes};

// Checks order, balance bits and heights; returns the height.
int Check(const AVLNode* n, const int* lo, const int* hi, int* count) {
  if (!n) return 0;
  const Node* node = reinterpret_cast<const Node*>(n);
  if (lo) {
    EXPECT_GT(node->key, *lo);
  }
  if (hi) {
    EXPECT_LT(node->key, *hi);
  }
  ++*count;
  // Each key becomes a bound for everything below it, so a key misplaced several levels down is
  // caught, not just one wrong against its parent.
  int he = Check(n->earlier, lo, &node->key, count);
  int hl = Check(n->later, &node->key, hi, count);
  EXPECT_LE(std::abs(hl - he), 1);
  uint32_t bits = n->balance & kAVLBalanceMask;
  // Heights of 2 earlier and 1 later, for example, must give kAVLEarlierTaller.
  uint32_t want = hl > he ? kAVLLaterTaller : (hl == he ? kAVLBalanced : kAVLEarlierTaller);
  EXPECT_EQ(bits, want) << "at key " << node->key;
  return 1 + std::max(he, hl);
}

int32_t Collect(AVLTree*, void* node, void* a, void*) {
  static_cast<std::vector<int>*>(a)->push_back(static_cast<Node*>(node)->key);
  return 0;
}

TEST(AVL, RandomInsertAndRemoveMatchesStdMapAndStaysBalanced) {
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> key_of(0, 1999);
  AVLTree tree;
  AVLNew(&tree, &kDescriptor);
  std::map<int, std::unique_ptr<Node>> model;
  std::vector<std::unique_ptr<Node>> dropped;
  for (int step = 0; step < 20000; ++step) {
    int key = key_of(rng);
    if (rng() % 3) {
      auto node = std::make_unique<Node>();
      node->key = key;
      node->value = step;
      node->avl.balance = 0xABCD0000u;  // the caller's upper bits
      _AVLAdd(&tree, node.get());
      // _AVLAdd returns 0 for duplicates too, so the model decides whether the node went in.
      if (!model.count(key)) {
        model[key] = std::move(node);
      } else {
        dropped.push_back(std::move(node));  // duplicate: not in the tree
      }
    } else {
      EXPECT_EQ(_AVLRemove(&tree, &key, CompareKey), model.count(key) ? 1 : 0);
      // Erasing destroys the node, so it has to follow the removal from the tree.
      model.erase(key);
    }
    if (step % 1000 == 0 || step == 19999) {
      int count = 0;
      int height = Check(tree.root, nullptr, nullptr, &count);
      ASSERT_EQ(count, static_cast<int>(model.size()));
      // The 2 keeps the logarithm defined for an empty tree; 1000 nodes allow a height of 14.
      EXPECT_LE(height, 1.45 * std::log2(count + 2));
    }
  }
  for (auto& [key, node] : model) {
    EXPECT_EQ(_AVLFind(&tree, &key, CompareKey), node.get());
    EXPECT_EQ(node->avl.balance & ~kAVLBalanceMask, 0xABCD0000u);
  }
  std::vector<int> forward, backward, want;
  for (auto& [key, node] : model) want.push_back(key);
  _AVLEnum(&tree, 0, Collect, &forward, nullptr);
  _AVLEnum(&tree, 1, Collect, &backward, nullptr);
  EXPECT_EQ(forward, want);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(backward, want);
}

int32_t StopAt(AVLTree*, void* node, void* a, void*) {
  return static_cast<Node*>(node)->key == *static_cast<int*>(a) ? 7 : 0;
}

TEST(AVL, DuplicatesAbsentKeysAndEmptyTrees) {
  AVLTree tree;
  AVLNew(&tree, &kDescriptor);
  int missing = 5;
  EXPECT_EQ(_AVLFind(&tree, &missing, CompareKey), nullptr);
  EXPECT_EQ(_AVLRemove(&tree, &missing, CompareKey), 0);
  EXPECT_EQ(_AVLEnum(&tree, 0, StopAt, &missing, nullptr), 0);
  Node a{{}, 5, 1}, b{{}, 5, 2}, c{{}, 9, 3};
  EXPECT_EQ(_AVLAdd(&tree, &a), 0);
  EXPECT_EQ(_AVLAdd(&tree, &b), 0);  // same key: dropped
  _AVLAdd(&tree, &c);
  std::vector<int> keys;
  _AVLEnum(&tree, 0, Collect, &keys, nullptr);
  EXPECT_EQ(keys, (std::vector<int>{5, 9}));
  // CompareNodes reads both arguments as nodes, so the key given here is a node and not an int.
  EXPECT_EQ(_AVLFind(&tree, &a, nullptr), &a);  // the descriptor's compare
  int nine = 9;
  EXPECT_EQ(_AVLEnum(&tree, 0, StopAt, &nine, nullptr), 7);
  int absent = 6;
  EXPECT_EQ(_AVLRemove(&tree, &absent, CompareKey), 0);
  EXPECT_EQ(_AVLRemove(&tree, &missing, CompareKey), 1);
  EXPECT_EQ(_AVLFind(&tree, &missing, CompareKey), nullptr);
}

TEST(AVL, RemovingANodeWithTwoSubtreesKeepsTheSuccessorsUserBits) {
  AVLTree tree;
  AVLNew(&tree, &kDescriptor);
  Node nodes[7];
  int keys[7] = {40, 20, 60, 10, 30, 50, 70};
  for (int i = 0; i < 7; ++i) {
    // The index plus one sits above the two balance bits, so each node carries a different mark.
    nodes[i] = Node{{nullptr, nullptr, uint32_t(i + 1) << 2}, keys[i], i};
    _AVLAdd(&tree, &nodes[i]);
  }
  int root = 40;
  EXPECT_EQ(_AVLRemove(&tree, &root, CompareKey), 1);
  EXPECT_EQ(reinterpret_cast<Node*>(tree.root)->key, 50);  // earliest of the later subtree
  // Key 50 was the sixth node added; it must keep its own 6 and not take the removed root's 1.
  EXPECT_EQ(nodes[5].avl.balance >> 2, 6u);
  int count = 0;
  Check(tree.root, nullptr, nullptr, &count);
  EXPECT_EQ(count, 6);
}

}  // namespace
