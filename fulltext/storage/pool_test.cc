/*
 * Exercises the pool through its public calls: size settling, refusal of oversized chunks, reuse
 * order, stable addresses and the chunk limit. The tests write into elements between calls, so a
 * link or index that leaked into used memory would show up as a wrong value.
 */
#include "fulltext/storage/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"

namespace {

using PoolTest = TaskTest;

// Size 9 becomes 10 and 1024 / 10 gives 102 per chunk; size 28 gives 36.
TEST_F(PoolTest, ElementSizeIsRaisedToEvenAndAtLeastEight) {
  struct Case {
    uint32_t size, per_chunk, want_size, want_per_chunk;
  } cases[] = {{1, 0, 8, 128}, {9, 0, 10, 102}, {8, 0, 8, 128}, {28, 0, 28, 36}, {16, 5, 16, 5}};
  for (const Case& c : cases) {
    Pool* pool = nullptr;
    ASSERT_EQ(PoolCreate(gsv, &pool, c.size, c.per_chunk), 0);
    EXPECT_EQ(PoolElementSize(pool), c.want_size) << c.size;
    EXPECT_EQ(PoolPerChunk(pool), c.want_per_chunk) << c.size;
    PoolFree(gsv, pool);
  }
}

TEST_F(PoolTest, ChunkPastTheHeapLimitIsRefused) {
  // Starts as a non-null pointer to show that a failed PoolCreate resets it; 1024 * 64 is 65536
  // bytes, above the 0x7FF0 limit.
  Pool* pool = reinterpret_cast<Pool*>(&msgs);
  EXPECT_EQ(PoolCreate(gsv, &pool, 1024, 64), -2);
  EXPECT_EQ(pool, nullptr);
}

TEST_F(PoolTest, ReleasedElementComesBackFirstAndZeroed) {
  Pool* pool = nullptr;
  ASSERT_EQ(PoolCreate(gsv, &pool, 16, 0), 0);
  uint32_t index = 0;
  auto* first = static_cast<uint8_t*>(PoolNew(gsv, pool, &index));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(index, 1u);
  // Overwrites the bytes that hold link and index while the element is free, so the release has to
  // write both anew.
  std::memset(first, 0xAB, 16);
  PoolRelease(gsv, pool, first, index);
  uint32_t again = 0;
  auto* second = static_cast<uint8_t*>(PoolNew(gsv, pool, &again));
  EXPECT_EQ(second, first);
  EXPECT_EQ(again, 1u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(second[i], 0) << i;
  PoolFree(gsv, pool);
}

TEST_F(PoolTest, IndexesStayStableAcrossChunksAndReleases) {
  Pool* pool = nullptr;
  ASSERT_EQ(PoolCreate(gsv, &pool, 24, 10), 0);  // 10 a chunk: 500 elements take 50 chunks
  std::vector<void*> at(501, nullptr);
  for (uint32_t want = 1; want <= 500; ++want) {
    uint32_t index = 0;
    void* element = PoolNew(gsv, pool, &index);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(index, want);
    std::memcpy(element, &want, sizeof want);
    at[want] = element;
  }
  // Release every third element (by index only), then reuse them: each comes
  // back at its own address under its own index, last released first.
  for (uint32_t i = 3; i <= 500; i += 3) PoolRelease(gsv, pool, nullptr, i);
  // The multiples of 3 from 3 to 498 number 166.
  EXPECT_EQ(PoolFreeCount(gsv, pool), 166u);
  // Runs backwards because the last release, 498, sits at the head of the free list.
  for (uint32_t i = 498; i >= 3; i -= 3) {
    uint32_t index = 0;
    void* element = PoolNew(gsv, pool, &index);
    ASSERT_EQ(index, i);
    ASSERT_EQ(element, at[i]);
    std::memcpy(element, &i, sizeof i);
  }
  EXPECT_EQ(PoolFreeCount(gsv, pool), 0u);
  // Reads the number back from each element, which proves that no two elements overlap and that
  // adding chunks moved none.
  for (uint32_t i = 1; i <= 500; ++i) {
    ASSERT_EQ(PoolGet(gsv, pool, i), at[i]);
    uint32_t stored = 0;
    std::memcpy(&stored, at[i], sizeof stored);
    EXPECT_EQ(stored, i);
  }
  PoolFree(gsv, pool);
}

TEST_F(PoolTest, ChunkCountStopsWithinSixteenBits) {
  Pool* pool = nullptr;
  // One element per chunk makes the chunk limit reachable with 65528 small allocations.
  ASSERT_EQ(PoolCreate(gsv, &pool, 8, 1), 0);  // one element a chunk
  uint32_t index = 0;
  for (uint32_t want = 1; want <= kPoolMaxChunks; ++want) {
    ASSERT_NE(PoolNew(gsv, pool, &index), nullptr) << want;
    ASSERT_EQ(index, want);
  }
  EXPECT_EQ(PoolNew(gsv, pool, &index), nullptr);
  // A failed PoolNew leaves the caller's index untouched, so it still holds the last good one.
  EXPECT_EQ(index, kPoolMaxChunks);
  // A released element is still handed out again.
  PoolRelease(gsv, pool, nullptr, 77);
  EXPECT_EQ(PoolNew(gsv, pool, &index), PoolGet(gsv, pool, 77));
  EXPECT_EQ(index, 77u);
  PoolFree(gsv, pool);
}

TEST_F(PoolTest, GetOutsideAllocatedChunksIsNull) {
  Pool* pool = nullptr;
  ASSERT_EQ(PoolCreate(gsv, &pool, 8, 4), 0);
  EXPECT_EQ(PoolGet(gsv, pool, 1), nullptr);  // no chunk yet
  ASSERT_NE(PoolNew(gsv, pool, nullptr), nullptr);
  EXPECT_EQ(PoolGet(gsv, pool, 0), nullptr);
  EXPECT_EQ(PoolGet(gsv, pool, -3), nullptr);
  // Index 4 shares the first chunk with the used element 1, while 5 would need a second chunk.
  EXPECT_NE(PoolGet(gsv, pool, 4), nullptr);  // same chunk, still free
  EXPECT_EQ(PoolGet(gsv, pool, 5), nullptr);
  EXPECT_EQ(PoolFreeCount(gsv, pool), 3u);
  PoolFree(gsv, pool);
  PoolFree(gsv, nullptr);
}

}  // namespace
