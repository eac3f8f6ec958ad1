/*
 * Exercises the handle table through its public calls, with a fresh table for each test built on
 * the task that TaskTest sets up. Elements of `items` serve as the stored pointers, so a lookup
 * can be checked by address alone. The tests cover the order in which handles are given out and
 * reused, the refusal of bad handles and pointers, the cursor walk, and a table filled to its
 * limit.
 */
#include "fulltext/storage/handle_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/storage_defs.h"

namespace {

class HdlTabTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(HdlTabCreate(gsv, &table), 0);
  }
  void TearDown() override {
    // The table is freed while `gsv` is still set up, so this comes before the base class tears
    // the task down.
    HdlTabFree(gsv, table);
    TaskTest::TearDown();
  }
  HdlTab* table = nullptr;
  // Large enough to give handles 1 to 65534 an element each; the full-table test indexes it by
  // handle.
  std::vector<uint64_t> items = std::vector<uint64_t>(70000);
};

TEST_F(HdlTabTest, HandsOutInOrderAndGrowsByThirtyTwo) {
  // The count is of slots, not of stored items: a new table already has slot 0, which is never
  // given out as a handle.
  EXPECT_EQ(HdlTabCount(table), 1u);
  for (uint32_t h = 1; h <= 32; ++h) ASSERT_EQ(HdlTabAdd(gsv, table, &items[h]), h);
  EXPECT_EQ(HdlTabCount(table), 33u);
  // Handles 1 to 32 and slot 0 fill all 33 slots, so this add has to grow the table by 32, to 65.
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[33]), 33u);
  EXPECT_EQ(HdlTabCount(table), 65u);
  for (uint32_t h = 1; h <= 33; ++h) EXPECT_EQ(HdlTabGet(gsv, table, h), &items[h]);
}

TEST_F(HdlTabTest, FreedHandlesAreReusedLastFreedFirst) {
  for (uint32_t h = 1; h <= 10; ++h) HdlTabAdd(gsv, table, &items[h]);
  EXPECT_EQ(HdlTabRemove(gsv, table, 5), 0);
  EXPECT_EQ(HdlTabRemove(gsv, table, 5), -2);
  EXPECT_EQ(HdlTabRemove(gsv, table, 8), 0);
  EXPECT_EQ(HdlTabRemove(gsv, table, 2), 0);
  // Freed in the order 5, 8, 2, so they come back as 2, 8, 5. Only then is a new handle given out,
  // 11, since 1 to 10 are all in use again.
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[20]), 2u);
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[21]), 8u);
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[22]), 5u);
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[23]), 11u);
  EXPECT_EQ(HdlTabGet(gsv, table, 5), &items[22]);
}

TEST_F(HdlTabTest, GetAndRemoveRefuseBadHandles) {
  HdlTabAdd(gsv, table, &items[1]);
  HdlTabAdd(gsv, table, &items[2]);
  HdlTabRemove(gsv, table, 2);
  // In turn: the reserved 0, a freed handle, one inside the table but not yet given out, two past
  // its 33 slots, and one wider than 16 bits.
  for (uint32_t h : {0u, 2u, 3u, 33u, 40u, 0x10000u}) {
    EXPECT_EQ(HdlTabGet(gsv, table, h), nullptr) << h;
    EXPECT_EQ(HdlTabRemove(gsv, table, h), -2) << h;
  }
  EXPECT_EQ(HdlTabAdd(gsv, table, nullptr), 0u);
  // One byte past an aligned element gives an odd address, which the table refuses just as it
  // refuses null.
  EXPECT_EQ(HdlTabAdd(gsv, table, reinterpret_cast<char*>(&items[3]) + 1), 0u);
}

TEST_F(HdlTabTest, NextWalksUsedHandlesInOrder) {
  for (uint32_t h = 1; h <= 7; ++h) HdlTabAdd(gsv, table, &items[h]);
  for (uint32_t h : {1u, 3u, 4u, 5u, 6u}) HdlTabRemove(gsv, table, h);
  uint32_t cursor = 0;
  EXPECT_EQ(HdlTabNext(gsv, table, &cursor), &items[2]);
  // The cursor holds the handle to try next, not the next one in use: 3 was freed, and the
  // following call steps over 3 to 6 to reach 7.
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(HdlTabNext(gsv, table, &cursor), &items[7]);
  EXPECT_EQ(cursor, 8u);
  EXPECT_EQ(HdlTabNext(gsv, table, &cursor), nullptr);
  EXPECT_EQ(cursor, kHdlTabCursorEnd);
  EXPECT_EQ(HdlTabNext(gsv, table, &cursor), nullptr);
  cursor = 0;
  EXPECT_EQ(HdlTabNext(gsv, nullptr, &cursor), nullptr);
}

TEST_F(HdlTabTest, FullTableRefusesWithoutWrapping) {
  // Together with slot 0 these handles need 65535 slots. Steps of 32 from 1 reach 65505, and one
  // more full step would give 65537, beyond what 16 bits can number.
  for (uint32_t h = 1; h <= 65534; ++h) ASSERT_EQ(HdlTabAdd(gsv, table, &items[h]), h);
  EXPECT_EQ(HdlTabCount(table), kHdlTabMaxSlots);
  // Emptied so that the check below sees only what the refused add posts.
  msgs.clear();
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[1]), 0u);
  EXPECT_TRUE(Posted(kMsgHdlTabNoMemory));
  EXPECT_EQ(HdlTabGet(gsv, table, 1), &items[1]);
  EXPECT_EQ(HdlTabGet(gsv, table, 65534), &items[65534]);
  // A freed slot of a full table is still handed out again.
  ASSERT_EQ(HdlTabRemove(gsv, table, 700), 0);
  EXPECT_EQ(HdlTabAdd(gsv, table, &items[5]), 700u);
}

}  // namespace
