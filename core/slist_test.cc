/*
 * Checks the lists through nodes that live in local arrays, since the list functions do not
 * allocate. Items carry a sequence number, and Seqs reads these from head to tail, so an expected
 * order can be written as a plain vector. Removals at the tail check the backward links, which
 * Seqs does not follow.
 */
#include "core/slist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
  // Must stay the first member: the list hands back node pointers that are cast to Item.
  SListNode node;
  int key;
  int seq;
};

std::vector<int> Seqs(SList* list) {
  std::vector<int> out;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) out.push_back(reinterpret_cast<Item*>(n)->seq);
  return out;
}

TEST(SList, EmptyListRemovesNothingAndKeepsHeader) {
  SList list;
  SListNew(&list);
  // Copies the three header words for comparison; its pointers still lead into the original list.
  SList before = list;
  EXPECT_EQ(SListRemHead(&list), nullptr);
  EXPECT_EQ(SListRemTail(&list), nullptr);
  EXPECT_EQ(list.head, before.head);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.tailpred, before.tailpred);
  EXPECT_EQ(SListLength(&list), 0);
  EXPECT_EQ(SListFindNumber(&list, 0), nullptr);
  EXPECT_TRUE(SListIsEmpty(&list));
}

TEST(SList, PositionsCountFromOneAndIndexesFromZero) {
  SList list;
  SListNew(&list);
  Item items[3] = {{{}, 0, 0}, {{}, 0, 1}, {{}, 0, 2}};
  for (Item& i : items) SListAddBefore(&i, &list.tail);  // at the tail
  Item stranger{};
  EXPECT_EQ(SListLength(&list), 3);
  EXPECT_EQ(SListNodeNumber(&list, &items[0]), 1);
  EXPECT_EQ(SListNodeNumber(&list, &items[2]), 3);
  EXPECT_EQ(SListNodeNumber(&list, &stranger), 0);
  EXPECT_EQ(SListFindNumber(&list, 0), &items[0]);
  EXPECT_EQ(SListFindNumber(&list, 2), &items[2]);
  EXPECT_EQ(SListFindNumber(&list, 3), nullptr);
  EXPECT_EQ(SListFindNumber(&list, -1), nullptr);
  // The header as "after" inserts at the head.
  Item first{{}, 0, 9};
  SListAddAfter(&first, &list);
  EXPECT_EQ(Seqs(&list), (std::vector<int>{9, 0, 1, 2}));
  EXPECT_EQ(SListRemHead(&list), &first);
  EXPECT_EQ(SListRemTail(&list), &items[2]);
  EXPECT_EQ(Seqs(&list), (std::vector<int>{0, 1}));
}

// Positive when the existing key is larger, which puts the added node in front of it.
int32_t ByKey(SList*, void* existing, void* added) {
  return static_cast<Item*>(existing)->key - static_cast<Item*>(added)->key;
}
int32_t NeverAfter(SList*, void*, void*) { return 0; }

// In the first case the keys 3, 1, 2, 1, 3, 1 get the numbers 0 to 5. The ones come out first as
// 1, 3, 5, then the two as 2, then the threes as 0, 4.
TEST(SList, AddSortKeepsInsertionOrderOfEqualKeys) {
  struct Case {
    std::vector<int> keys;
    SListCompareFunc compare;
    std::vector<int> order;  // seqs after inserting keys in order
  } cases[] = {
      {{3, 1, 2, 1, 3, 1}, ByKey, {1, 3, 5, 2, 0, 4}},
      {{5, 5, 5}, ByKey, {0, 1, 2}},
      {{9, 1, 5}, NeverAfter, {0, 1, 2}},  // never positive: always the tail
  };
  for (const Case& c : cases) {
    SList list;
    SListNew(&list);
    // Sized up front, because growing the vector would move nodes that are already linked.
    std::vector<Item> items(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      items[i].key = c.keys[i];
      items[i].seq = static_cast<int>(i);
      SListAddSort(&list, &items[i], c.compare);
    }
    EXPECT_EQ(Seqs(&list), c.order);
  }
}

int32_t UnlinkOdd(void* node, void* a, void*) {
  auto* item = static_cast<Item*>(node);
  ++*static_cast<int*>(a);
  if (item->seq % 2) SListRemove(node);
  return 0;
}

int32_t StopAtThree(void* node, void*, void*) { return static_cast<Item*>(node)->seq == 3 ? 42 : 0; }

TEST(SList, EnumMayUnlinkTheVisitedNodeAndStopsOnNonZero) {
  SList list;
  SListNew(&list);
  Item items[6];
  for (int i = 0; i < 6; ++i) {
    items[i] = Item{{}, 0, i};
    SListAddBefore(&items[i], &list.tail);
  }
  int visited = 0;
  EXPECT_EQ(SListEnum(&list, UnlinkOdd, &visited, nullptr), 0);
  // All six were visited although three unlinked themselves on the way.
  EXPECT_EQ(visited, 6);
  EXPECT_EQ(Seqs(&list), (std::vector<int>{0, 2, 4}));
  // Puts item 3 back between 2 and 4, so the next walk has something to stop at.
  SListAddBefore(&items[3], &items[4]);
  EXPECT_EQ(SListEnum(&list, StopAtThree, nullptr, nullptr), 42);
}

TEST(SList, MoveRelinksAChain) {
  SList a, b;
  SListNew(&a);
  SListNew(&b);
  Item items[5];
  for (int i = 0; i < 5; ++i) {
    items[i] = Item{{}, 0, i};
    SListAddBefore(&items[i], &a.tail);
  }
  Item anchor{{}, 0, 7};
  SListAddAfter(&anchor, &b);
  SListMove(&anchor, &items[1], &items[3]);
  EXPECT_EQ(Seqs(&a), (std::vector<int>{0, 4}));
  EXPECT_EQ(Seqs(&b), (std::vector<int>{7, 1, 2, 3}));
  SListMove(&b, &items[2], &items[3]);  // within a list, to its head
  EXPECT_EQ(Seqs(&b), (std::vector<int>{2, 3, 7, 1}));
  // Item 1 is last after the move, so tailpred was updated as well.
  EXPECT_EQ(SListRemTail(&b), &items[1]);
}

}  // namespace
