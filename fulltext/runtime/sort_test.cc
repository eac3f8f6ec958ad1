/*
 * Checks the array sorts and ListSort on a task supplied by the TaskTest fixture. The array test
 * covers built-in orders and comparators, with std::sort and std::is_sorted as the reference for
 * random data. The list test counts yield callbacks and checks order, ties, cleared second words
 * and that no node is lost.
 */
#include "fulltext/runtime/sort.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

using SortTest = TaskTest;

TEST_F(SortTest, ArraysOfEverySizeAndOrder) {
  std::mt19937 rng(7);
  // The sizes lie on both sides of the limits at 4 and 6 elements, where partitioning and the
  // median of three begin.
  for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 10, 100, 1000}) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = rng() % 50;  // many ties
    auto want = v;
    std::sort(want.begin(), want.end());
    SORT_ulongs(gsv, v.data(), n, kSortUnsignedUp);
    EXPECT_EQ(v, want) << n;
    SORT_ulongs(gsv, v.data(), n, kSortUnsignedDown);
    EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << n;
  }
  // As signed values 0x8000 is -32768 and 0xFFFF is -1, so they come before 1, 3 and 5; the
  // unsigned comparator below then puts 0xFFFF last.
  uint16_t shorts[] = {5, 0xFFFF, 3, 0x8000, 1};
  SORT_ushorts(gsv, shorts, 5, kSortSignedUp);
  EXPECT_EQ(shorts[0], 0x8000);
  EXPECT_EQ(shorts[1], 0xFFFF);
  EXPECT_EQ(shorts[4], 5);
  SORT_ushorts(gsv, shorts, 5, [](Gsv*, uint16_t a, uint16_t b) { return a < b ? -1 : a > b ? 1 : 0; });
  EXPECT_EQ(shorts[4], 0xFFFF);

  struct Rec {
    int key;
    char pad[3];
  };
  std::vector<Rec> recs(257);
  for (auto& r : recs) r.key = static_cast<int>(rng() % 1000);
  SORT_array(gsv, recs.data(), recs.size(), sizeof(Rec), [](Gsv*, const void* a, const void* b) {
    // Keys lie between 0 and 999, so the difference cannot overflow.
    return static_cast<const Rec*>(a)->key - static_cast<const Rec*>(b)->key;
  });
  EXPECT_TRUE(
      std::is_sorted(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.key < b.key; }));

  const char* words[] = {"pear", "apple", "fig", "banana"};
  const void* ptrs[4] = {words[0], words[1], words[2], words[3]};
  SORT_pointers(gsv, const_cast<void**>(ptrs), 4, [](Gsv*, const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  });
  EXPECT_STREQ(static_cast<const char*>(ptrs[0]), "apple");
  EXPECT_STREQ(static_cast<const char*>(ptrs[3]), "pear");
}

// ListSort treats the first two words as link and back link, so next and back must stay in front.
struct Node {
  Node* next;
  void* back;
  int key;
  int order;
};

TEST_F(SortTest, ListSortIsStable) {
  std::vector<Node> nodes(40);
  for (size_t i = 0; i < nodes.size(); i++) {
    // Keys repeat as 0, 2, 4, 1, 3, eight nodes each, and back starts non-null so that its
    // clearing shows.
    nodes[i] = Node{i + 1 < nodes.size() ? &nodes[i + 1] : nullptr, &nodes[0], static_cast<int>((i * 7) % 5),
                    static_cast<int>(i)};
  }
  void* head = &nodes[0];
  int passes = 0;
  gsv->yield_user = &passes;
  gsv->yield = [](void* user, int reason) {
    if (reason == 709) ++*static_cast<int*>(user);
    return 1;  // the answer is ignored
  };
  ListSort(
      gsv, &head,
      [](Gsv*, const void* a, const void* b) {
        return static_cast<const Node*>(a)->key - static_cast<const Node*>(b)->key;
      },
      1);
  // One pass is reported for each node taken out.
  EXPECT_EQ(passes, 40);
  int count = 0;
  const Node* prev = nullptr;
  for (auto* n = static_cast<Node*>(head); n != nullptr; n = n->next, count++) {
    EXPECT_EQ(n->back, nullptr);
    if (prev != nullptr) {
      EXPECT_LE(prev->key, n->key);
      if (prev->key == n->key) {
        EXPECT_LT(prev->order, n->order);
      }
    }
    prev = n;
  }
  EXPECT_EQ(count, 40);
}

}  // namespace
