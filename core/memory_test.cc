/*
 * Checks both kinds of memory block, including their behaviour when an allocation is made to fail,
 * and then the byte-swapping helpers. The failure test works on counters shared by the whole
 * process, so it compares live blocks before and after, and turns the injection off again.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/byte_order.h"
#include "core/error_state.h"

namespace {

TEST(Memory, SizePrefixedBlocksKeepTheirSizeAndAlignment) {
  void* p = nullptr;
  ASSERT_EQ(_MemAlloc(&p, 10), 0);
  EXPECT_EQ(_MemSize(p), 10u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  std::memcpy(p, "0123456789", 10);
  // Growing from 10 to 4000 bytes may move the block, so both the stored size and the old contents
  // are checked again.
  ASSERT_EQ(_MemRealloc(&p, 4000), 0);
  EXPECT_EQ(_MemSize(p), 4000u);
  EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
  _MemFree(&p);
  EXPECT_EQ(p, nullptr);
  _MemFree(&p);  // a null pointer is left alone
  EXPECT_EQ(_MemSize(nullptr), 0u);
  ASSERT_EQ(_MemRealloc(&p, 3), 0);  // null: allocates
  EXPECT_EQ(_MemSize(p), 3u);
  _MemFree(&p);
}

TEST(Memory, FixedBlocksResizeAndDelete) {
  void* p = nullptr;
  ASSERT_EQ(_MemNew(&p, 8), 0);
  std::memcpy(p, "abcdefgh", 8);
  ASSERT_EQ(_MemResize(&p, 8, 100000), 0);
  EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
  _MemDelete(&p, 100000);
  EXPECT_EQ(p, nullptr);
}

TEST(Memory, FailedAllocationsReportOutOfMemoryAndKeepTheOldBlock) {
  long live = kro::MemLiveBlocks();
  void* p = nullptr;
  ASSERT_EQ(_MemAlloc(&p, 16), 0);
  void* before = p;
  using Call = int32_t (*)(void**);
  Call calls[] = {
      [](void** q) { return _MemRealloc(q, 64); },
      [](void** q) { return _MemResize(q, 16, 64); },
      [](void** q) {
        void* fresh = nullptr;
        int32_t err = _MemNew(&fresh, 4);
        if (!err) *q = fresh;
        return err;
      },
      [](void** q) {
        void* fresh = nullptr;
        int32_t err = _MemAlloc(&fresh, 4);
        if (!err) *q = fresh;
        return err;
      },
  };
  for (Call call : calls) {
    ErrClear();
    // The failure strikes before the real allocator is called. The _MemResize entry depends on
    // that: p came from _MemAlloc and points 16 bytes into its block, which realloc would not
    // accept.
    kro::MemFailAt(1);
    EXPECT_EQ(call(&p), kErrOutOfMemory);
    EXPECT_EQ(p, before);
    char text[32];
    EXPECT_EQ(ErrGetText(text, sizeof text), kErrOutOfMemory);
    EXPECT_STREQ(text, "Out of memory");
  }
  ErrClear();
  kro::MemFailAt(0);
  _MemFree(&p);
  EXPECT_EQ(kro::MemLiveBlocks(), live);
}

TEST(ByteOrder, SwapsBytes) {
  EXPECT_EQ(Short(0x0102), 0x0201);
  EXPECT_EQ(Short(0xFF00), 0x00FF);
  EXPECT_EQ(Long(0x01020304u), 0x04030201u);
  unsigned char bytes[4] = {1, 2, 3, 4};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  word = Long(word);
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[3], 1);
}

// "abcd" against "abzz" differs in the last two positions, so the result is 2. With count 0
// nothing may be exchanged, so the expected contents are the other way round.
TEST(ByteOrder, MemSwapCountsDifferingPositions) {
  struct Case {
    const char* a;
    const char* b;
    int count;
    int differing;
  } cases[] = {
      {"abcd", "abcd", 4, 0}, {"abcd", "abzz", 4, 2}, {"abcd", "wxyz", 4, 4}, {"abcd", "wxyz", 0, 0}};
  for (const Case& c : cases) {
    char a[5], b[5];
    std::memcpy(a, c.a, 5);
    std::memcpy(b, c.b, 5);
    EXPECT_EQ(MemSwap(a, b, c.count), c.differing);
    EXPECT_EQ(std::memcmp(a, c.count ? c.b : c.a, 4), 0);
    EXPECT_EQ(std::memcmp(b, c.count ? c.a : c.b, 4), 0);
  }
}

}  // namespace
