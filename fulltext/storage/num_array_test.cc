/*
 * Exercises number arrays through their public calls and compares the contents, read back index by
 * index, with expected lists. The fixture makes one array per test and frees it before the task is
 * torn down. The tests cover reservations at both ends, a longer mixed run against a vector model,
 * and allocation failures in the middle of a reservation.
 */
#include "fulltext/storage/num_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"

namespace {

class NumArrayTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(NumArrayNew(gsv, &a), 0);
  }
  void TearDown() override {
    NumArrayFree(gsv, a);
    TaskTest::TearDown();
  }
  std::vector<int32_t> All() const {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < NumArrayCount(gsv, a); i++) v.push_back(NumArrayGet(gsv, a, i));
    return v;
  }
  NumArray* a = nullptr;
};

TEST_F(NumArrayTest, FrontAndBackReservations) {
  ASSERT_EQ(NumArrayReserve(gsv, a, 3, 0), 0);
  for (int32_t v : {10, 11, 12}) ASSERT_EQ(NumArrayAppend(gsv, a, v), 0);
  EXPECT_EQ(NumArrayAppend(gsv, a, 13), -2);  // past the reserved room
  // The only segment has its room at the back, so this front reservation adds a segment before it.
  ASSERT_EQ(NumArrayReserve(gsv, a, 2, 1), 0);
  for (int32_t v : {1, 2}) ASSERT_EQ(NumArrayAppend(gsv, a, v), 0);
  EXPECT_EQ(NumArrayAppend(gsv, a, 3), -2);
  EXPECT_EQ(All(), (std::vector<int32_t>{1, 2, 10, 11, 12}));
  EXPECT_EQ(NumArrayGet(gsv, a, 0), 1);
  EXPECT_EQ(NumArrayGet(gsv, a, 5), 0);
  EXPECT_EQ(NumArraySet(gsv, a, 5, 9), -2);
  ASSERT_EQ(NumArraySet(gsv, a, 4, 99), 0);
  // Removal closes the gap toward the room, in either kind of segment.
  ASSERT_EQ(NumArrayRemove(gsv, a, 0), 0);
  // The array is now 2, 10, 11, 99, so index 2 drops the 11 from the back-room segment, after the
  // first removal hit the front-room one.
  ASSERT_EQ(NumArrayRemove(gsv, a, 2), 0);
  EXPECT_EQ(NumArrayRemove(gsv, a, 3), -2);
  EXPECT_EQ(All(), (std::vector<int32_t>{2, 10, 99}));
  ASSERT_EQ(NumArrayTruncate(gsv, a, 0), 0);
  EXPECT_EQ(a->segment_count, 0);
  EXPECT_EQ(a->segments, nullptr);
  EXPECT_EQ(NumArrayCount(gsv, a), 0);
}

TEST_F(NumArrayTest, SegmentsStayWithinTheirSizeAtEitherEnd) {
  std::vector<int32_t> model;
  for (int round = 0; round < 40; round++) {
    const bool front = round % 3 == 1;
    // Sizes run from 1 to 90, so no single reservation is large enough to earn a segment above
    // kNumSegmentMax, and the size check below can hold for each segment.
    const int32_t c = 1 + (round * 37) % 90;
    ASSERT_EQ(NumArrayReserve(gsv, a, c, front ? 1 : 0), 0);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < c; i++) values.push_back(round * 1000 + i);
    // Even rounds take the first half of the room in one piece, as the score
    // list does; appends fill the rest, and nothing is left to take.
    size_t at = 0;
    if (round % 2 == 0) {
      const int32_t half = c / 2;
      int32_t* slots = NumArrayTakeRoom(gsv, a, half);
      ASSERT_NE(slots, nullptr);
      for (; at < static_cast<size_t>(half); at++) slots[at] = values[at];
    }
    for (; at < values.size(); at++) ASSERT_EQ(NumArrayAppend(gsv, a, values[at]), 0);
    EXPECT_EQ(NumArrayTakeRoom(gsv, a, 1), nullptr);
    // Front values go in as a block in their own order, because a front window is filled upwards
    // as well.
    model.insert(front ? model.begin() : model.end(), values.begin(), values.end());
  }
  EXPECT_EQ(All(), model);
  for (int i = 0; i < a->segment_count; i++) EXPECT_LE(a->segments[i].count, kNumSegmentMax);
  ASSERT_EQ(NumArrayTruncate(gsv, a, 700), 0);
  model.resize(700);
  EXPECT_EQ(All(), model);
}

TEST_F(NumArrayTest, AFailedReservationChangesNothing) {
  ASSERT_EQ(NumArrayReserve(gsv, a, 2, 0), 0);
  ASSERT_EQ(NumArrayAppend(gsv, a, 5), 0);
  ASSERT_EQ(NumArrayAppend(gsv, a, 6), 0);
  // Raising n moves the failure from the longer segment array towards the block of slots. In the
  // latter case the new front record is already in place and has to be taken out again.
  for (long n = 0; n < 3; n++) {
    HEAP_failafter(n);
    int r = NumArrayReserve(gsv, a, 600, 1);
    // Switched off before the checks, so that neither they nor the teardown run with failures
    // armed.
    HEAP_failafter(-1);
    if (r == 0) break;
    EXPECT_EQ(All(), (std::vector<int32_t>{5, 6}));
  }
}

}  // namespace
