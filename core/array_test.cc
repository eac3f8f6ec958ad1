/*
 * Tests the array calls, and the stack calls from core/stack.h, by checking counts, capacities,
 * contents and error results. The fixture compares the number of live blocks before and after each
 * test, so a test that does not free its array fails. Allocation failures are injected with
 * kro::MemFailAt, which is armed anew for each call that is meant to meet one.
 */
#include "core/array.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/error_state.h"
#include "core/memory.h"
#include "core/stack.h"

namespace {

struct Shape {
  int count, capacity, growth;
};

Shape ShapeOf(void* a) {
  KROArrayHeader* h = KROArrayHead(a);
  return {h->count, h->capacity, h->growth};
}

// Reads the elements as int, so it suits only arrays made with sizeof(int); a null array gives an
// empty vector.
std::vector<int> Contents(void* a) {
  auto* p = static_cast<int*>(a);
  return std::vector<int>(p, p + KROArrayCount(a));
}

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = kro::MemLiveBlocks(); }
  void TearDown() override {
    // Ends failure injection and clears the error state first, so that neither carries over into
    // the next test.
    kro::MemFailAt(0);
    ErrClear();
    EXPECT_EQ(kro::MemLiveBlocks(), live_);
  }
  long live_ = 0;
};

TEST_F(ArrayTest, NegativeGrowthAllocatesExactlyAndGrowsOnFirstInsert) {
  void* a = nullptr;
  ASSERT_EQ(_ArrayNew(&a, sizeof(int), 3, -8), 0);
  EXPECT_EQ(ShapeOf(a).capacity, 3);
  EXPECT_EQ(ShapeOf(a).growth, 8);
  EXPECT_EQ(KROArrayHead(a)->elemsize, sizeof(int));
  EXPECT_EQ(Contents(a), (std::vector<int>{0, 0, 0}));  // zero-filled
  int* p = static_cast<int*>(a);
  p[0] = 1, p[1] = 2, p[2] = 3;
  // The block is full at 3, so this insert reallocates to 4 + 8 = 12 elements.
  ASSERT_EQ(_ArrayInsert(&a, static_cast<int*>(a) + 1, 1), 0);
  // The insert moved the block, so p is stale and the address is taken from a again.
  static_cast<int*>(a)[1] = 9;
  EXPECT_EQ(ShapeOf(a).capacity, 12);
  EXPECT_EQ(ShapeOf(a).count, 4);
  EXPECT_EQ(Contents(a), (std::vector<int>{1, 9, 2, 3}));
  _ArrayDelete(&a);
  EXPECT_EQ(a, nullptr);
}

TEST_F(ArrayTest, ResizeReallocatesOnlyOutsideTheSlack) {
  // Each case starts with a capacity of from_count + growth, 14 in the first four. The last goes
  // from 10 spare-free elements to 0, which leaves a block with only its header.
  struct Case {
    int from_count, growth, to;
    Shape after;
  } cases[] = {
      {10, 4, 9, {9, 14, 4}},    // within capacity, at most 2 × growth unused: count only
      {10, 4, 14, {14, 14, 4}},  // up to the capacity
      {10, 4, 15, {15, 19, 4}},  // beyond: new block of count + growth
      {10, 4, 5, {5, 9, 4}},     // 9 unused > 8: shrinks to count + growth
      {10, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    void* a = nullptr;
    ASSERT_EQ(_ArrayNew(&a, sizeof(int), c.from_count, c.growth), 0);
    std::iota(static_cast<int*>(a), static_cast<int*>(a) + c.from_count, 0);
    ASSERT_EQ(_ArrayResize(&a, c.to), 0);
    Shape s = ShapeOf(a);
    EXPECT_EQ(s.count, c.after.count);
    EXPECT_EQ(s.capacity, c.after.capacity);
    // Checks only the elements present both before and after, since _ArrayResize does not
    // initialise added ones.
    for (int i = 0; i < std::min(c.from_count, c.to); ++i) EXPECT_EQ(static_cast<int*>(a)[i], i);
    _ArrayDelete(&a);
  }
}

TEST_F(ArrayTest, InsertAndRemoveMoveTheTail) {
  void* a = nullptr;
  ASSERT_EQ(_ArrayNew(&a, sizeof(int), 0, 2), 0);
  // Every insert is an append at the end position. With growth 2 the capacity goes 2, 5, 8, 11
  // while ten elements are added.
  for (int i = 0; i < 10; ++i) {
    int n = KROArrayCount(a);
    ASSERT_EQ(_ArrayInsert(&a, static_cast<int*>(a) + n, 1), 0);
    static_cast<int*>(a)[n] = i;
  }
  EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  _ArrayRemove(&a, static_cast<int*>(a) + 2, 3);
  EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 5, 6, 7, 8, 9}));
  // Capacity 11 less count 7 is exactly twice the growth, so the removal was done in place.
  EXPECT_LE(ShapeOf(a).capacity - ShapeOf(a).count, 2 * 2);
  // Only 2 elements follow index 5. Removing them would leave 6 unused, more than 4, so this call
  // takes the reallocating path.
  _ArrayRemove(&a, static_cast<int*>(a) + 5, 10);  // at most to the end
  EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 5, 6, 7}));
  _ArrayRemove(&a, static_cast<int*>(a) + 9, 1);  // beyond the count: nothing
  EXPECT_EQ(KROArrayCount(a), 5);
  _ArrayDelete(&a);
}

TEST_F(ArrayTest, CountsStopAt65535) {
  void* a = nullptr;
  EXPECT_EQ(_ArrayNew(&a, 1, 65536, 0), kErrOutOfMemory);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(_ArrayNew(&a, 65536, 1, 0), kErrOutOfMemory);
  // 65530 + 100 would be 65630.
  ASSERT_EQ(_ArrayNew(&a, 1, 65530, 100), 0);
  EXPECT_EQ(ShapeOf(a).capacity, 65535);  // spare room is cut at the limit
  ASSERT_EQ(_ArrayResize(&a, 65535), 0);
  EXPECT_EQ(ShapeOf(a).count, 65535);
  // The array is full at the limit, so the insert is refused before any allocation is tried.
  EXPECT_EQ(_ArrayInsert(&a, static_cast<char*>(a), 1), kErrOutOfMemory);
  EXPECT_EQ(_ArrayResize(&a, 65536), kErrOutOfMemory);
  EXPECT_EQ(ShapeOf(a).count, 65535);  // unchanged
  _ArrayDelete(&a);
}

TEST_F(ArrayTest, AllocationFailuresLeaveTheArrayAsItWas) {
  void* a = nullptr;
  // Growth 0 leaves no spare room, so the insert and the resize to 4 below both have to allocate.
  ASSERT_EQ(_ArrayNew(&a, sizeof(int), 3, 0), 0);
  std::iota(static_cast<int*>(a), static_cast<int*>(a) + 3, 1);
  void* before = a;
  kro::MemFailAt(1);
  EXPECT_EQ(_ArrayInsert(&a, a, 1), kErrOutOfMemory);
  EXPECT_EQ(a, before);
  kro::MemFailAt(1);
  EXPECT_EQ(_ArrayResize(&a, 4), kErrOutOfMemory);
  EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3}));
  // Shrinking still succeeds in place when the smaller block cannot be made.
  ErrClear();
  kro::MemFailAt(1);
  // 2 unused elements exceed twice a growth of 0, so a smaller block is tried; its failure must
  // stay hidden from the caller.
  EXPECT_EQ(_ArrayResize(&a, 1), 0);
  EXPECT_EQ(Contents(a), (std::vector<int>{1}));
  EXPECT_EQ(ErrGetText(nullptr, 0), 0);  // and reports nothing
  kro::MemFailAt(1);
  void* b = nullptr;
  EXPECT_EQ(_ArrayNew(&b, 4, 1, 1), kErrOutOfMemory);
  EXPECT_EQ(b, nullptr);
  _ArrayDelete(&a);
}

TEST_F(ArrayTest, StackPushesPopsAndResizes) {
  KROStack s;
  ASSERT_EQ(_StackConstruct(&s, sizeof(int), 2), 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(_StackPush(&s, &i), 0);
  EXPECT_EQ(KROStackDepth(&s), 5);
  // top points just past the last element, so it must follow array whenever the block moves.
  EXPECT_EQ(s.top, static_cast<int*>(s.array) + 5);
  int out = 0;
  _StackPop(&s, &out);
  EXPECT_EQ(out, 5);
  // Drops 4 and 3, so the next pop yields 2 and leaves only 1 on the stack.
  _StackPopN(&s, 2);
  _StackPop(&s, &out);
  EXPECT_EQ(out, 2);
  ASSERT_EQ(_StackResizeRelative(&s, 3), 0);
  EXPECT_EQ(KROStackDepth(&s), 4);
  EXPECT_EQ(s.top, static_cast<int*>(s.array) + 4);
  // Going down by more than the depth of 4 stops at 0.
  ASSERT_EQ(_StackResizeRelative(&s, -10), 0);
  EXPECT_EQ(KROStackDepth(&s), 0);
  out = 77;
  _StackPop(&s, &out);  // empty: nothing
  EXPECT_EQ(out, 77);
  int v = 3;
  kro::MemFailAt(1);
  ASSERT_EQ(_StackResizeRelative(&s, 40), kErrOutOfMemory);
  EXPECT_EQ(KROStackDepth(&s), 0);
  // The failed resize must leave the stack usable, so a push still succeeds.
  ASSERT_EQ(_StackPush(&s, &v), 0);
  _StackDestruct(&s);
  EXPECT_EQ(s.top, nullptr);
}

}  // namespace
