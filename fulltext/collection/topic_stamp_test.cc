#include "fulltext/collection/topic_stamp.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A tree in memory: node and link attributes by handle.
struct MemTree {
  std::map<int, int32_t> tree;
  std::vector<uint32_t> roots;
  std::map<uint32_t, std::map<int, int32_t>> attrs;
  uint32_t next_link = 1000;

  void Link(uint32_t parent, uint32_t child) {
    // Appended at the end of the parent's chain.
    int32_t* at = &attrs[parent][kStampFirstLink];
    while (*at != 0) at = &attrs[static_cast<uint32_t>(*at)][kStampLinkNext];
    *at = static_cast<int32_t>(next_link);
    attrs[next_link][kStampLinkTarget] = static_cast<int32_t>(child);
    next_link++;
  }
};

const TopicTreeOps kMemOps = {
    [](Gsv*, void* t, int a, int32_t* v) {
      *v = static_cast<MemTree*>(t)->tree[a];
      return 0;
    },
    [](Gsv*, void* t, int a, int32_t v) {
      static_cast<MemTree*>(t)->tree[a] = v;
      return 0;
    },
    [](Gsv*, void* t, int i, uint32_t* node) {
      *node = static_cast<MemTree*>(t)->roots.at(static_cast<size_t>(i));
      return 0;
    },
    [](Gsv*, void* t, uint32_t h, int a, int32_t* v) {
      *v = static_cast<MemTree*>(t)->attrs[h][a];
      return 0;
    },
    [](Gsv*, void* t, uint32_t h, int a, int32_t v) {
      if (h == 99) return -2;  // a node whose attributes cannot be written
      static_cast<MemTree*>(t)->attrs[h][a] = v;
      return 0;
    },
    // Operator 5 is the evidence combiner; flag 2 forces a stamp, 4 forbids one.
    [](Gsv*, uint32_t op, uint32_t flags) {
      return (flags & 4) != 0 ? 0 : (flags & 2) != 0 ? 1 : op != 5 ? 1 : 0;
    },
};

// Root 1 (combiner) over 2 and 3; 3 over 4 and back over 2 (shared);
// root 5 already stamped 7; 6 a combiner forced by its flag.
MemTree Sample() {
  MemTree m;
  m.tree[kTreeCounter] = 40;
  m.roots = {1, 5, 6};
  m.tree[kTreeRootCount] = 3;
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u}) m.attrs[n][kStampOperator] = 6;
  m.attrs[1][kStampOperator] = 5;
  m.attrs[6][kStampOperator] = 5;
  m.attrs[6][kStampFlags] = 2;
  m.attrs[5][kStampNumber] = 7;
  m.Link(1, 2);
  m.Link(1, 3);
  m.Link(3, 4);
  m.Link(3, 2);
  return m;
}

TEST(TopicStampTest, NewTopicsTakeTheNextNumbersAndOldStampsStay) {
  struct Case {
    int32_t start;
    int32_t first;
  } cases[] = {{-100, 101}, {0, 41}, {-10, 41}, {500, 501}};
  for (const Case& c : cases) {
    MemTree m = Sample();
    TopicTree tree{&kMemOps, &m, 0};
    ASSERT_EQ(TopicStampAssign(nullptr, &tree, c.start), 0);
    EXPECT_EQ(m.attrs[1][kStampNumber], 0) << c.start;  // a combiner gets none
    EXPECT_EQ(m.attrs[2][kStampNumber], c.first) << c.start;
    EXPECT_EQ(m.attrs[3][kStampNumber], c.first + 1) << c.start;
    EXPECT_EQ(m.attrs[4][kStampNumber], c.first + 2) << c.start;
    EXPECT_EQ(m.attrs[5][kStampNumber], 7) << c.start;
    EXPECT_EQ(m.attrs[6][kStampNumber], c.first + 3) << c.start;
    EXPECT_EQ(m.tree[kTreeCounter], c.first + 3) << c.start;
    EXPECT_EQ(m.attrs[4][kStampValueA], -1);
    EXPECT_EQ(m.attrs[4][kStampValueB], -1);
  }
  // The mark mode sets only value A.
  MemTree m = Sample();
  TopicTree tree{&kMemOps, &m, kTreeMarkMode};
  ASSERT_EQ(TopicStampAssign(nullptr, &tree, 0), 0);
  EXPECT_EQ(m.attrs[4][kStampValueA], 1);
  EXPECT_EQ(m.attrs[4][kStampValueB], 0);
}

TEST(TopicStampTest, RootsWithLinksAreSkippedAndFailuresStopTheWalk) {
  MemTree m = Sample();
  m.attrs[1][kStampRootLinks] = 1;  // 1 is not a root of its own
  TopicTree tree{&kMemOps, &m, 0};
  ASSERT_EQ(TopicStampAssign(nullptr, &tree, 0), 0);
  EXPECT_EQ(m.attrs[2][kStampNumber], 0);
  EXPECT_EQ(m.attrs[6][kStampNumber], 41);

  MemTree bad = Sample();
  bad.Link(4, 99);
  TopicTree failing{&kMemOps, &bad, 0};
  EXPECT_EQ(TopicStampAssign(nullptr, &failing, 0), -2);
  EXPECT_EQ(bad.tree[kTreeCounter], 40);  // the counter is not stored
}

}  // namespace
