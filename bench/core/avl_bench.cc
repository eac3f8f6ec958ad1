// The core's AVL tree against std::map on the same keys: insert all, find
// all, remove all. Nodes are made up front for the tree (it never allocates);
// std::map allocates a node per insert, as its users would have it.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "core/avl.h"

namespace {

struct Node {
  AVLNode avl;
  uint32_t key;
};

int32_t CompareNodes(AVLTree*, const void* a, const void* b) {
  uint32_t x = static_cast<const Node*>(a)->key, y = static_cast<const Node*>(b)->key;
  return x < y ? -1 : x > y;
}
int32_t CompareKey(AVLTree*, const void* node, const void* key) {
  uint32_t x = static_cast<const Node*>(node)->key, y = *static_cast<const uint32_t*>(key);
  return x < y ? -1 : x > y;
}
const AVLDescriptor kDescriptor{CompareNodes};

std::vector<uint32_t> Keys(size_t n) {
  std::mt19937 rng(42);
  std::vector<uint32_t> keys(n);
  for (auto& k : keys) k = rng();
  return keys;
}

void BM_AvlInsertFindRemove(benchmark::State& state) {
  std::vector<uint32_t> keys = Keys(static_cast<size_t>(state.range(0)));
  std::vector<Node> nodes(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) nodes[i].key = keys[i];
  for (auto _ : state) {
    AVLTree tree;
    AVLNew(&tree, &kDescriptor);
    for (Node& n : nodes) _AVLAdd(&tree, &n);
    for (uint32_t k : keys) benchmark::DoNotOptimize(_AVLFind(&tree, &k, CompareKey));
    for (uint32_t k : keys) _AVLRemove(&tree, &k, CompareKey);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsertFindRemove(benchmark::State& state) {
  std::vector<uint32_t> keys = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::map<uint32_t, uint32_t> map;
    for (uint32_t k : keys) map.emplace(k, k);
    for (uint32_t k : keys) benchmark::DoNotOptimize(map.find(k));
    for (uint32_t k : keys) map.erase(k);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AvlInsertFindRemove)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapInsertFindRemove)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
