#include "fulltext/runtime/heap.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/sysmem.h"
#include "fulltext/runtime/test_task.h"

namespace {

class HeapTest : public TaskTest {
 protected:
  // Size of the block that holds a data pointer, from its header.
  static size_t BlockSize(void* p) {
    uint16_t w0;
    std::memcpy(&w0, static_cast<char*>(p) - 4, 2);
    return (w0 & 0x3FFFu) * 2u;
  }
  // Blocks of `sizes` bytes, each followed by a kept 8-byte block, then
  // freed: holes that cannot merge, in order.
  std::vector<void*> Holes(Heap* heap, std::initializer_list<size_t> sizes) {
    std::vector<void*> holes;
    for (size_t size : sizes) {
      holes.push_back(HEAP_alloc(gsv, heap, size, kColourDefault));
      EXPECT_NE(HEAP_alloc(gsv, heap, 8, kColourDefault), nullptr);
    }
    for (void* p : holes) EXPECT_EQ(HEAP_free(gsv, heap, p), 0);
    return holes;
  }
  bool InternalError() const {
    for (const CapturedMsg& m : msgs) {
      if (m.number == kMsgFormatArg && m.text.rfind("Internal error", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(HeapTest, AllocationSizesFollowTheLimits) {
  struct Case {
    size_t size;
    bool ok;
    size_t block;  // block size including the header, 0 when refused
  } cases[] = {
      {0, false, 0},
      {1, true, 8},
      {4, true, 8},
      {5, true, 16},
      {100, true, 104},
      {kHeapMaxBlock, true, kHeapMaxBlock + 8},
      {kHeapMaxBlock + 1, false, 0},
      {0x10000, false, 0},  // never taken modulo 2^16
      {0x10001, false, 0},
  };
  for (const Case& c : cases) {
    msgs.clear();
    void* p = HEAP_alloc(gsv, gsv->heap, c.size, kColourDefault);
    EXPECT_EQ(p != nullptr, c.ok) << c.size;
    if (p != nullptr) {
      EXPECT_EQ(BlockSize(p), c.block) << c.size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      auto* bytes = static_cast<unsigned char*>(p);
      for (size_t i = 0; i < c.size; i++) ASSERT_EQ(bytes[i], 0) << "not zero-filled";
      EXPECT_EQ(HEAP_free(gsv, gsv->heap, p), 0);
    } else {
      EXPECT_TRUE(InternalError()) << c.size;
    }
  }
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

TEST_F(HeapTest, BadFreesAreRefused) {
  void* p = HEAP_alloc(gsv, gsv->heap, 40, kColourDefault);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(HEAP_free(gsv, gsv->heap, p), 0);
  EXPECT_EQ(HEAP_free(gsv, gsv->heap, p), -2);  // double free
  EXPECT_EQ(HEAP_free(gsv, gsv->heap, nullptr), -2);
  int local = 0;
  EXPECT_EQ(HEAP_free(gsv, gsv->heap, &local), -2);  // not a heap block
  EXPECT_EQ(HEAP_freeif(gsv, nullptr), 0);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

TEST_F(HeapTest, ColoursAreKeptOnlyWhenAsked) {
  // With colours off, 13 and 62 both count as the default colour.
  void* p = HEAP_alloc(gsv, gsv->heap, 10, 13);
  ASSERT_NE(p, nullptr);
  p = HEAP_realloc(gsv, gsv->heap, p, 20, 62);
  ASSERT_NE(p, nullptr);
  // Colours 0..8 are always kept: a different colour fails and leaves the block.
  void* q = HEAP_alloc(gsv, gsv->heap, 10, 4);
  std::memcpy(q, "abc", 4);
  EXPECT_EQ(HEAP_realloc(gsv, gsv->heap, q, 20, 5), nullptr);
  EXPECT_STREQ(static_cast<char*>(q), "abc");
  void* r = HEAP_realloc(gsv, gsv->heap, q, 20, 4);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(static_cast<char*>(r), "abc");
  gsv->debug |= kDebugColours;
  void* s = HEAP_alloc(gsv, gsv->heap, 10, 13);
  EXPECT_EQ(HEAP_realloc(gsv, gsv->heap, s, 20, 62), nullptr);
  HEAP_free(gsv, gsv->heap, s);
  HEAP_free(gsv, gsv->heap, p);
  HEAP_free(gsv, gsv->heap, r);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

TEST_F(HeapTest, HugeBlocksStartAt8192) {
  void* small = HEAP_alloc_huge(gsv, gsv->heap, 8191, kColourDefault);
  void* huge = HEAP_alloc_huge(gsv, gsv->heap, 8192, kColourDefault);
  void* big = HEAP_alloc_huge(gsv, gsv->heap, 1 << 20, kColourDefault);
  ASSERT_TRUE(small && huge && big);
  EXPECT_EQ(BlockSize(small), 8200u);  // a page block
  // A huge block shrunk to 100 bytes stays huge.
  void* shrunk = HEAP_realloc_huge(gsv, gsv->heap, huge, 100, kColourDefault);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(HEAP_free(gsv, gsv->heap, shrunk), -2);  // not a page block
  EXPECT_EQ(HEAP_free_huge(gsv, gsv->heap, shrunk), 0);
  // A small block grown past the limit moves to a huge one, contents kept.
  std::memset(small, 'x', 8191);
  void* grown = HEAP_realloc_huge(gsv, gsv->heap, small, 100000, kColourDefault);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<char*>(grown)[8190], 'x');
  EXPECT_EQ(static_cast<char*>(grown)[8191], 0);
  EXPECT_EQ(HEAP_free_huge(gsv, gsv->heap, grown), 0);
  EXPECT_EQ(HEAP_free_huge(gsv, gsv->heap, big), 0);
  EXPECT_EQ(HEAP_free_huge(gsv, gsv->heap, big), -2);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

TEST_F(HeapTest, SubHeapsReturnTheirPages) {
  Heap* const chained = gsv->heap->next;  // heaps the task start made
  Heap* heap = HEAP_create(gsv, 0, 0, "a name longer than twenty-three characters");
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap->name, "a name longer than twen");
  int live = gsv->live_blocks;
  std::vector<void*> blocks;
  for (int i = 0; i < 200; i++) blocks.push_back(HEAP_alloc(gsv, heap, 300, kColourDefault));
  blocks.push_back(HEAP_alloc_huge(gsv, heap, 50000, kColourDefault));
  EXPECT_GT(gsv->live_blocks, live);
  for (void* b : blocks) ASSERT_EQ(HEAP_free_huge(gsv, heap, b), 0);
  EXPECT_EQ(heap->first_page, nullptr);
  EXPECT_EQ(gsv->live_blocks, live - 1);  // the first page went too
  // The task heap keeps its first page for good.
  EXPECT_NE(gsv->heap->first_page, nullptr);
  // Dropping a heap whole frees what it still holds.
  Heap* other = HEAP_create(gsv, 1, 1, "other");
  for (int i = 0; i < 50; i++) HEAP_alloc(gsv, other, 1000, kColourDefault);
  HEAP_alloc_huge(gsv, other, 100000, kColourDefault);
  EXPECT_EQ(HEAP_destroy(gsv, other), 0);
  EXPECT_EQ(HEAP_destroy(gsv, heap), 0);
  EXPECT_EQ(gsv->heap->next, chained);
}

TEST_F(HeapTest, CheckFindsACorruptedBlock) {
  gsv->level_mask = 0xFFFF;
  char* p = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, 16, kColourDefault));
  ASSERT_EQ(HEAP_check(gsv, gsv->heap, 1), 0);
  EXPECT_TRUE(Posted(kMsgFormatArg));  // the statistics line
  uint16_t saved;
  std::memcpy(&saved, p - 4, 2);
  uint16_t bad = 0x8000 | 3;  // a size that breaks the walk
  std::memcpy(p - 4, &bad, 2);
  msgs.clear();
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), -2);
  EXPECT_TRUE(InternalError());
  std::memcpy(p - 4, &saved, 2);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
  HEAP_free(gsv, gsv->heap, p);
}

// A system allocator that can be told to fail.
int g_fail_after = -1;
void* FailingAlloc(Gsv*, size_t size) {
  if (g_fail_after == 0) return nullptr;
  if (g_fail_after > 0) g_fail_after--;
  return std::malloc(size);
}
void PlainFree(Gsv*, void* p) { std::free(p); }

TEST_F(HeapTest, ReserveIsSpentOnceWhenTheSystemRunsOut) {
  ENG_end(gsv, 1);
  EngOptions options{};
  options.alloc_hook = FailingAlloc;
  options.free_hook = PlainFree;
  Start(options);
  // Fill the pages until a block needs a new page (a hole too small for a
  // block may stay), give that page back, then let the system refuse.
  std::vector<void*> blocks;
  for (;;) {
    HeapTotals before, after;
    HEAP_totals(gsv, gsv->heap, &before);
    void* p = HEAP_alloc(gsv, gsv->heap, 1000, kColourDefault);
    HEAP_totals(gsv, gsv->heap, &after);
    if (after.pages > before.pages) {
      HEAP_free(gsv, gsv->heap, p);
      break;
    }
    blocks.push_back(p);
  }
  g_fail_after = 0;
  msgs.clear();
  void* from_reserve = HEAP_alloc(gsv, gsv->heap, 4000, kColourDefault);
  EXPECT_NE(from_reserve, nullptr);
  EXPECT_TRUE(Posted(kMsgReserveSpent));
  EXPECT_EQ(gsv->heap->reserve_block, nullptr);
  EXPECT_EQ(HEAP_alloc(gsv, gsv->heap, 8000, kColourDefault), nullptr);  // nothing left
  g_fail_after = -1;
  HEAP_free(gsv, gsv->heap, from_reserve);  // re-arms the reserve
  EXPECT_NE(gsv->heap->reserve_block, nullptr);
  for (void* b : blocks) HEAP_free(gsv, gsv->heap, b);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

// Holes of 104, 64 and 32 bytes between kept blocks: each request takes the
// smallest hole that fits, split when more than 7 bytes remain.
TEST_F(HeapTest, RequestsTakeTheBestFittingHole) {
  Heap* heap = HEAP_create(gsv, 0, 0, "fit");
  const std::vector<void*> holes = Holes(heap, {100, 60, 28});
  EXPECT_EQ(HEAP_alloc(gsv, heap, 28, kColourDefault), holes[2]);  // exact
  EXPECT_EQ(HEAP_alloc(gsv, heap, 40, kColourDefault), holes[1]);  // 64 beats 104
  void* split = HEAP_alloc(gsv, heap, 50, kColourDefault);         // only 104 is left
  EXPECT_EQ(split, holes[0]);
  EXPECT_EQ(BlockSize(split), 56u);
  EXPECT_EQ(HEAP_alloc(gsv, heap, 40, kColourDefault), static_cast<char*>(holes[0]) + 56);  // the rest
  EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
  HEAP_destroy(gsv, heap);
}

// Holes whose sizes lie far apart (1,000, 3,000 and 12,000 bytes): a request
// finds the next size that has a hole however many sizes between have none.
TEST_F(HeapTest, BestFitSpansSizesWithoutHoles) {
  Heap* heap = HEAP_create(gsv, 0, 0, "far");
  const std::vector<void*> holes = Holes(heap, {996, 2996, 11996});
  EXPECT_EQ(HEAP_alloc(gsv, heap, 600, kColourDefault), holes[0]);
  EXPECT_EQ(HEAP_alloc(gsv, heap, 2000, kColourDefault), holes[1]);
  EXPECT_EQ(HEAP_alloc(gsv, heap, 8000, kColourDefault), holes[2]);
  EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
  HEAP_destroy(gsv, heap);
}

// Blocks spread over many pages and freed in any order merge back, and the
// emptied pages go back to the system.
TEST_F(HeapTest, FreeingEverythingInAnyOrderGivesThePagesBack) {
  Heap* heap = HEAP_create(gsv, 1, 1, "pages");
  std::mt19937 rng(99);
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; i++) blocks.push_back(HEAP_alloc(gsv, heap, 1 + rng() % 700, kColourDefault));
  HeapTotals t;
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  EXPECT_GT(t.pages, 20u);
  std::shuffle(blocks.begin(), blocks.end(), rng);
  for (void* p : blocks) ASSERT_EQ(HEAP_free(gsv, heap, p), 0);
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  EXPECT_EQ(t.pages, 0u);
  EXPECT_EQ(t.used_blocks, 0u);
  // The heap still serves after its last page went.
  void* again = HEAP_alloc(gsv, heap, 10, kColourDefault);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(HEAP_free(gsv, heap, again), 0);
  HEAP_destroy(gsv, heap);
}

// Small blocks go back onto the list of their size without merging, up to
// 256 of a size, and the next requests of that size take them back, newest
// first; their free neighbours stay apart while the page is in use, and the
// page still goes back when its last block does.
TEST_F(HeapTest, SmallBlocksComeBackFromTheListOfTheirSize) {
  Heap* heap = HEAP_create(gsv, 0, 0, "small");
  void* keeper = HEAP_alloc(gsv, heap, 1000, kColourDefault);
  std::vector<void*> small;
  for (int i = 0; i < 300; i++) small.push_back(HEAP_alloc(gsv, heap, 20, kColourDefault));
  for (void* p : small) ASSERT_EQ(HEAP_free(gsv, heap, p), 0);
  HeapTotals t;
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  EXPECT_EQ(t.used_blocks, 1u);
  EXPECT_EQ(t.free_blocks, 257u);  // 256 held, and the rest merged with the page's free end
  for (int i = 255; i >= 0; i--) {
    auto* p = static_cast<unsigned char*>(HEAP_alloc(gsv, heap, 20, kColourDefault));
    ASSERT_EQ(p, small[static_cast<size_t>(i)]);
    for (int k = 0; k < 20; k++) ASSERT_EQ(p[k], 0) << "not zero-filled";
  }
  EXPECT_EQ(HEAP_free(gsv, heap, small[0]), 0);
  EXPECT_EQ(HEAP_free(gsv, heap, small[0]), -2);  // a held block is not freed twice
  // A request between the sizes takes the smallest held block that fits.
  EXPECT_EQ(HEAP_alloc(gsv, heap, 12, kColourDefault), small[0]);
  EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
  for (int i = 0; i < 256; i++) ASSERT_EQ(HEAP_free(gsv, heap, small[static_cast<size_t>(i)]), 0);
  ASSERT_EQ(HEAP_free(gsv, heap, keeper), 0);
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  EXPECT_EQ(t.pages, 0u);
  HEAP_destroy(gsv, heap);
}

TEST_F(HeapTest, APageThatEmptiesTakesItsHeldBlocksOffTheirStack) {
  Heap* heap = HEAP_create(gsv, 0, 0, "two pages");
  // Blocks of one size until they stand on two pages.
  std::vector<void*> first, second;
  HeapTotals t;
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  const uint32_t pages = t.pages;
  while (second.size() < 41) {  // the last keeps the second page
    void* p = HEAP_alloc(gsv, heap, 60, kColourDefault);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
    (t.pages == pages ? first : second).push_back(p);
  }
  ASSERT_GE(first.size(), 40u);
  // Held in turn from both pages, so that the stack mixes them; then the
  // first page's last blocks go and the page with them.
  for (size_t i = 0; i < 40; i++) {
    ASSERT_EQ(HEAP_free(gsv, heap, first[i]), 0);
    ASSERT_EQ(HEAP_free(gsv, heap, second[i]), 0);
  }
  for (size_t i = 40; i < first.size(); i++) ASSERT_EQ(HEAP_free(gsv, heap, first[i]), 0);
  ASSERT_EQ(HEAP_check(gsv, heap, 0), 0);
  ASSERT_EQ(HEAP_totals(gsv, heap, &t), 0);
  EXPECT_EQ(t.pages, pages);
  EXPECT_EQ(t.used_blocks, 1u);
  // Only the second page's blocks come back, newest first.
  for (size_t i = 40; i-- > 0;) ASSERT_EQ(HEAP_alloc(gsv, heap, 60, kColourDefault), second[i]);
  EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
  HEAP_destroy(gsv, heap);
}

TEST_F(HeapTest, AMillionMixedOperationsKeepTheHeapSound) {
  std::mt19937 rng(1234);
  std::vector<std::pair<unsigned char*, size_t>> live;
  Heap* heap = HEAP_create(gsv, 0, 0, "mixed");
  for (int op = 0; op < 1000000; op++) {
    unsigned r = rng();
    if (live.size() < 64 || (r & 1)) {
      size_t size = (r >> 8) % 4 == 0 ? 1 + (r >> 12) % 4000 : 1 + (r >> 12) % 120;
      bool huge = (r >> 3) % 1000 == 0;
      if (huge) size = 8192 + (r >> 12) % 40000;
      auto* p = static_cast<unsigned char*>(huge ? HEAP_alloc_huge(gsv, heap, size, kColourDefault)
                                                 : HEAP_alloc(gsv, heap, size, kColourDefault));
      ASSERT_NE(p, nullptr);
      p[0] = static_cast<unsigned char>(size);
      p[size - 1] = static_cast<unsigned char>(size);
      live.emplace_back(p, size);
    } else {
      size_t i = (r >> 4) % live.size();
      auto [p, size] = live[i];
      ASSERT_EQ(p[0], static_cast<unsigned char>(size));
      ASSERT_EQ(p[size - 1], static_cast<unsigned char>(size));
      ASSERT_EQ(HEAP_free_huge(gsv, heap, p), 0);
      live[i] = live.back();
      live.pop_back();
    }
    if (live.size() > 2000) {
      for (auto [p, size] : live) HEAP_free_huge(gsv, heap, p);
      live.clear();
    }
  }
  EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
  HEAP_destroy(gsv, heap);
}

}  // namespace
