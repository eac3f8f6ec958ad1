/*
 * Walks a topic tree depth first from its roots, through the operations in the caller's table, and
 * numbers the unstamped nodes that the stamp test accepts. An explicit stack holds the nodes still
 * to come, and a visited set lets a shared node count once. The running counter is a local and
 * goes back to the tree after the walk has succeeded.
 */
#include "fulltext/collection/topic_stamp.h"

#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Bound of the links followed: a tree whose link chains loop cannot keep
// the walk going.
constexpr long kWalkMax = 50L * 1000 * 1000;

}  // namespace

int TopicStampAssign(Gsv* gsv, TopicTree* tree, int32_t start) {
  if (tree == nullptr || tree->ops == nullptr) return -2;
  const TopicTreeOps& ops = *tree->ops;
  void* t = tree->tree;
  int32_t counter = 0;
  if (ops.tree_get(gsv, t, kTreeCounter, &counter) != 0) return -2;
  // With a stored counter of 40, a start of -100 raises it to 100 and the first new number is 101;
  // -10 leaves 40 and the first is 41.
  if (start > 0) {
    counter = start;
  } else if (start < 0 && counter < -start) {
    counter = -start;
  }
  int32_t roots = 0;
  if (ops.tree_get(gsv, t, kTreeRootCount, &roots) != 0) return -2;
  const bool mark_mode = (tree->flags & kTreeMarkMode) != 0;
  try {
    std::unordered_set<uint32_t> visited;
    std::vector<uint32_t> stack;
    long steps = 0;
    auto get = [&](uint32_t h, int a, int32_t* v) { return ops.get(gsv, t, h, a, v) == 0; };
    auto set = [&](uint32_t h, int a, int32_t v) { return ops.set(gsv, t, h, a, v) == 0; };
    for (int32_t i = 0; i < roots; i++) {
      uint32_t root = 0;
      int32_t links = 0;
      if (ops.root(gsv, t, i, &root) != 0 || !get(root, kStampRootLinks, &links)) return -2;
      if (links != 0) continue;
      stack.push_back(root);
      while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        // A node linked from two parents can be on the stack twice; the second pop ends here, so
        // its values and number are set once. Handle 0 is skipped as well.
        if (node == 0 || !visited.insert(node).second) continue;
        if (mark_mode) {
          if (!set(node, kStampValueA, 1)) return -2;
        } else if (!set(node, kStampValueA, -1) || !set(node, kStampValueB, -1)) {
          return -2;
        }
        int32_t stamp = 0;
        int32_t op = 0;
        int32_t flags = 0;
        if (!get(node, kStampNumber, &stamp) || !get(node, kStampOperator, &op) ||
            !get(node, kStampFlags, &flags)) {
          return -2;
        }
        if (stamp == 0 && ops.stamp_test(gsv, static_cast<uint32_t>(op), static_cast<uint32_t>(flags)) == 1) {
          if (!set(node, kStampNumber, ++counter)) return -2;
        }
        // Children go on the stack last first, so the first is numbered first.
        std::vector<uint32_t> children;
        int32_t link = 0;
        if (!get(node, kStampFirstLink, &link)) return -2;
        while (link != 0) {
          if (++steps > kWalkMax) return -2;
          int32_t target = 0;
          // The target is read first, because the second read replaces link with the handle of the
          // next link.
          if (!get(static_cast<uint32_t>(link), kStampLinkTarget, &target) ||
              !get(static_cast<uint32_t>(link), kStampLinkNext, &link)) {
            return -2;
          }
          children.push_back(static_cast<uint32_t>(target));
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
      }
    }
  } catch (const std::bad_alloc&) {
    return -2;
  }
  return ops.tree_set(gsv, t, kTreeCounter, counter) == 0 ? 0 : -2;
}
