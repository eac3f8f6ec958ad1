/*
 * Checks number maps through lookups after sets, removals and merges, with expected values worked
 * out by hand or kept in a set. The fixture holds two maps that start null and are freed after
 * each test, so a test creates just those it needs. Tables of cases cover the value widths and the
 * stepping rules, and a seeded random run compares presence number by number and checks the tree
 * after each operation.
 */
#include "fulltext/storage/number_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/avl_tree.h"

namespace {

class NmapTest : public TaskTest {
 protected:
  void TearDown() override {
    NmapFree(gsv, map);
    NmapFree(gsv, other);
    TaskTest::TearDown();
  }
  Nmap* map = nullptr;
  Nmap* other = nullptr;
};

TEST_F(NmapTest, LookupGivesLengthOffsetAndValue) {
  ASSERT_EQ(NmapNew(gsv, &map, 0, 2), 0);
  ASSERT_EQ(NmapSet(gsv, map, 10, 5, 7), 0);
  uint32_t length = 0, offset = 0, value = 0;
  ASSERT_EQ(NmapLookup(gsv, map, 12, &length, &offset, &value), 0);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(value, 7u);
  // The range covers 10 to 14, so 15 is the first number outside it.
  EXPECT_EQ(NmapLookup(gsv, map, 15, &length, &offset, &value), -2);
  EXPECT_EQ(NmapLookup(gsv, map, 10, nullptr, nullptr, nullptr), 0);
}

TEST_F(NmapTest, ValuesByWidth) {
  struct Case {
    int width;
    // Only width 2 loses bits: 0x12345 & 0xFFFF is 0x2345.
    uint32_t stored, want;
  } cases[] = {{2, 0x12345, 0x2345}, {4, 0xDEADBEEF, 0xDEADBEEF}, {8, 0xCAFEF00D, 0xCAFEF00D}};
  for (const Case& c : cases) {
    Nmap* m = nullptr;
    ASSERT_EQ(NmapNew(gsv, &m, 1, c.width), 0);
    NmapSet(gsv, m, 100, 1, c.stored);
    uint32_t value = 0;
    ASSERT_EQ(NmapLookup(gsv, m, 100, nullptr, nullptr, &value), 0);
    EXPECT_EQ(value, c.want) << c.width;
    NmapFree(gsv, m);
  }
}

TEST_F(NmapTest, OddWidthIsAnInternalErrorButStillAMap) {
  ASSERT_EQ(NmapNew(gsv, &map, 1, 3), 0);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "Internal error: Nmap type");
  ASSERT_EQ(NmapSet(gsv, map, 5, 3, 99), 0);
  // A marker that differs from the stored 99, so that both a read and a zeroing of the output
  // would show.
  uint32_t value = 42;
  ASSERT_EQ(NmapLookup(gsv, map, 6, nullptr, nullptr, &value), 0);
  EXPECT_EQ(value, 42u);                     // untouched, as for width 0
  ASSERT_EQ(NmapRemove(gsv, map, 6, 1), 0);  // works as a width-0 map
}

TEST_F(NmapTest, RemoveCutsPlainMapsButNeverValuedOnes) {
  ASSERT_EQ(NmapNew(gsv, &map, 1, 0), 0);
  NmapSet(gsv, map, 10, 5, 0);
  // Takes 11 and 12 out of 10..14, which leaves the two ranges 10..10 and 13..14.
  ASSERT_EQ(NmapRemove(gsv, map, 11, 2), 0);
  for (uint32_t n : {10u, 13u, 14u}) EXPECT_EQ(NmapLookup(gsv, map, n, nullptr, nullptr, nullptr), 0) << n;
  for (uint32_t n : {11u, 12u}) EXPECT_EQ(NmapLookup(gsv, map, n, nullptr, nullptr, nullptr), -2) << n;

  ASSERT_EQ(NmapNew(gsv, &other, 1, 4), 0);
  NmapSet(gsv, other, 10, 5, 3);
  EXPECT_EQ(NmapRemove(gsv, other, 11, 2), -2);
  // Trimming the last number off counts as a cut too, and is refused like a hole in the middle.
  EXPECT_EQ(NmapRemove(gsv, other, 14, 1), -2);
  EXPECT_EQ(NmapRemove(gsv, other, 10, 5), 0);  // a whole range goes without a cut
  EXPECT_EQ(NmapLookup(gsv, other, 12, nullptr, nullptr, nullptr), -2);
}

TEST_F(NmapTest, JoinedRangesKeepTheFirstValue) {
  ASSERT_EQ(NmapNew(gsv, &map, 1, 4), 0);
  NmapSet(gsv, map, 10, 5, 1);
  // 15 touches the end of 10..14, so both become one range of length 10 that starts at 10 and
  // keeps the value 1.
  NmapSet(gsv, map, 15, 5, 2);
  uint32_t length = 0, value = 0;
  ASSERT_EQ(NmapLookup(gsv, map, 17, &length, nullptr, &value), 0);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(value, 1u);
  // This range starts before the joined one, so its value 9 replaces the 1 although it was written
  // last.
  NmapSet(gsv, map, 5, 5, 9);
  ASSERT_EQ(NmapLookup(gsv, map, 17, &length, nullptr, &value), 0);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(value, 9u);
}

TEST_F(NmapTest, StepConsumesCoveredHeadsAndReportsGaps) {
  ASSERT_EQ(NmapNew(gsv, &map, 1, 0), 0);
  NmapSet(gsv, map, 20, 10, 0);
  struct Case {
    uint32_t position, count;
    int rc;
    uint32_t want_position, want_count;
  } cases[] = {
      {20, 15, 0, 30, 5},  // covered head consumed
      {15, 15, 0, 15, 5},  // a gap of 5 before the range
      {22, 3, 0, 25, 0},   // wholly covered
      {30, 5, 1, 30, 5},   // nothing at or after
      {0, 10, 1, 0, 10},   // the range starts after the run
      {15, 10, 0, 15, 5},  // the part reaches the run's end
  };
  for (const Case& c : cases) {
    uint32_t position = c.position, count = c.count;
    EXPECT_EQ(NmapStep(gsv, map, &position, &count), c.rc) << c.position << "+" << c.count;
    EXPECT_EQ(position, c.want_position) << c.position << "+" << c.count;
    EXPECT_EQ(count, c.want_count) << c.position << "+" << c.count;
  }
  // Emptied so that the last message can only come from the step below.
  msgs.clear();
  // The range 20..29 has uncovered numbers on both sides in 10..39. Neither the head nor the tail
  // is covered, and the message shows position and count unchanged.
  uint32_t position = 10, count = 30;  // the range lies inside the run
  EXPECT_EQ(NmapStep(gsv, map, &position, &count), -2);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "Internal error: Nmap invalid range 10 30");
}

TEST_F(NmapTest, NeighbourLooksAfterHighThenBeforeLow) {
  ASSERT_EQ(NmapNew(gsv, &map, 0, 4), 0);
  ASSERT_EQ(NmapNew(gsv, &other, 0, 4), 0);
  NmapSet(gsv, map, 5, 2, 50);
  NmapSet(gsv, other, 40, 2, 400);
  uint32_t value = 0;
  // The search starts at 21 and takes the next range of the second map, 40..41.
  ASSERT_EQ(NmapNeighbour(gsv, map, other, nullptr, 20, &value), 0);
  EXPECT_EQ(value, 400u);
  uint32_t low = 30;
  // Nothing in the second map lies at or after 46, so the search goes back from 29 in the first
  // map and finds 5..6.
  ASSERT_EQ(NmapNeighbour(gsv, map, other, &low, 45, &value), 0);
  EXPECT_EQ(value, 50u);
  EXPECT_EQ(NmapNeighbour(gsv, map, other, nullptr, 45, &value), -2);
  // Now the backward search starts at 2, below the first map's only range.
  low = 3;
  EXPECT_EQ(NmapNeighbour(gsv, map, other, &low, 45, &value), -2);
}

TEST_F(NmapTest, RandomSetRemoveMergeMatchASetModel) {
  ASSERT_EQ(NmapNew(gsv, &map, 1, 0), 0);
  // This map does not join touching ranges, unlike the first, so merging it feeds the target many
  // separate pieces that have to be joined there.
  ASSERT_EQ(NmapNew(gsv, &other, 0, 0), 0);
  std::set<uint32_t> model, other_model;
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(4242);
  for (int step = 0; step < 2000; ++step) {
    uint32_t start = rng() % 500;
    uint32_t length = 1 + rng() % 12;
    switch (rng() % 5) {
      case 0:
        ASSERT_EQ(NmapRemove(gsv, map, start, length), 0);
        for (uint32_t n = start; n < start + length; ++n) model.erase(n);
        break;
      case 1:
        ASSERT_EQ(NmapSet(gsv, other, start, length, 0), 0);
        for (uint32_t n = start; n < start + length; ++n) other_model.insert(n);
        break;
      case 2:
        // Merges are kept rare; with one on more steps the first map would soon fill up and
        // removals would hardly show.
        if (step % 50 == 0) {
          ASSERT_EQ(NmapMerge(gsv, map, other), 0);
          model.insert(other_model.begin(), other_model.end());
        }
        break;
      default:
        ASSERT_EQ(NmapSet(gsv, map, start, length, 0), 0);
        for (uint32_t n = start; n < start + length; ++n) model.insert(n);
        break;
    }
    ASSERT_EQ(AvlCheck(gsv, map->tree, "nmap"), 0);
    // Starts go up to 499 and lengths to 12, so 510 is the highest number used and the scan to 519
    // also sees the empty space behind it.
    for (uint32_t n = 0; n < 520; ++n) {
      ASSERT_EQ(NmapLookup(gsv, map, n, nullptr, nullptr, nullptr) == 0, model.count(n) == 1)
          << "step " << step << " number " << n;
    }
  }
}

}  // namespace
