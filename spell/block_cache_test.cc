/*
 * Exercises the block cache on a real temporary file whose blocks are filled with their own
 * numbers, so the first byte of a buffer tells which block was read. The tests watch the read and
 * write counters in the shared library state to tell cache hits from file access, and read the
 * file back separately to see what was written. That shared state is reset before and after each
 * test.
 */
#include "spell/block_cache.h"

#include <gtest/gtest.h>

#include "spell/error_ring.h"
#include "spell/limits.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"

namespace qmspell {
namespace {

// The fixture's file has 200 blocks, twice the number of slots, so a test can force evictions.
// Block numbers stay below 256 and fit the fill byte.
class BlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibrary();
    std::vector<uint8_t> data(200 * kBlockSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / kBlockSize);
    path_ = dir_.File("blocks");
    testing::WriteBytes(path_, data);
    file_ = SpellFileOpen(path_.c_str(), FileMode::kUpdate);
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    // Must come before the close, because dirty slots still refer to the open file.
    SpellBlockFlush(file_);
    SpellFileClose(file_);
    testing::ResetLibrary();
  }
  testing::TempDir dir_;
  std::string path_;
  SpellFile* file_ = nullptr;
};

TEST_F(BlockCacheTest, ReadsOnceThenServesFromCache) {
  // The counter is compared with this starting value, so reads made earlier do not matter.
  const auto reads = State().reads;
  uint8_t* b = SpellBlockGet(7, file_, kBlockRead | kPriorityLexicon);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(State().reads, reads + 1);
  EXPECT_EQ(SpellBlockGet(7, file_, kBlockRead | kPriorityLexicon), b);
  EXPECT_EQ(State().reads, reads + 1);
  // Without the read bit a block comes zeroed.
  uint8_t* z = SpellBlockGet(150, file_, kPriorityLexicon);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(State().reads, reads + 1);
}

// With 100 user blocks cached, no slot has the lexicon class, so the first walk finds nothing. The
// second accepts class 0 and takes the tail, block 0.
TEST_F(BlockCacheTest, LexiconRequestTakesLeastRecentUserBlockOnSecondWalk) {
  for (int b = 0; b < kCacheSlots; ++b)
    ASSERT_NE(SpellBlockGet(b, file_, kBlockRead | kPriorityUserDict), nullptr);
  uint8_t* got = SpellBlockGet(120, file_, kBlockRead | kPriorityLexicon);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got[0], 120);
  EXPECT_FALSE(SpellBlockCached(file_, 0, nullptr));  // the least recently used went
  EXPECT_TRUE(SpellBlockCached(file_, 1, nullptr));
  EXPECT_TRUE(SpellBlockCached(file_, 99, nullptr));
}

// Block 0 is the oldest, but its class is too low for a lexicon request. Blocks 1 to 99 fill the
// other slots, and blocks 100 to 149 then evict blocks 1 to 50.
TEST_F(BlockCacheTest, LexiconBlocksEvictLexiconBlocksBeforeUserBlocks) {
  ASSERT_NE(SpellBlockGet(0, file_, kBlockRead | kPriorityUserDict), nullptr);
  for (int b = 1; b < 150; ++b) ASSERT_NE(SpellBlockGet(b, file_, kBlockRead | kPriorityLexicon), nullptr);
  EXPECT_TRUE(SpellBlockCached(file_, 0, nullptr));   // the user block survived
  EXPECT_FALSE(SpellBlockCached(file_, 1, nullptr));  // the oldest lexicon block went
  EXPECT_TRUE(SpellBlockCached(file_, 149, nullptr));
}

TEST_F(BlockCacheTest, DirtyBlocksAreWrittenBackOnEvictionAndFlush) {
  uint8_t* b = SpellBlockGet(3, file_, kBlockRead | kBlockChange | kPriorityLexicon);
  ASSERT_NE(b, nullptr);
  b[10] = 0xAB;
  bool dirty = false;
  ASSERT_TRUE(SpellBlockCached(file_, 3, &dirty));
  EXPECT_TRUE(dirty);
  const auto writes = State().writes;
  // The first 99 of these requests fill the remaining slots, and the hundredth evicts block 3,
  // which forces its write.
  for (int k = 100; k < 100 + kCacheSlots; ++k)
    ASSERT_NE(SpellBlockGet(k, file_, kBlockRead | kPriorityLexicon), nullptr);
  EXPECT_FALSE(SpellBlockCached(file_, 3, nullptr));
  EXPECT_EQ(State().writes, writes + 1);  // written back once, when evicted
  // The eviction writes through the stream but does not sync it, so its buffer is flushed before
  // the file is read separately.
  std::fflush(file_);
  EXPECT_EQ(testing::ReadBytes(path_)[3 * kBlockSize + 10], 0xAB);

  uint8_t* c = SpellBlockGet(4, file_, kBlockRead | kBlockChange | kPriorityLexicon);
  c[0] = 0xCD;
  EXPECT_EQ(SpellBlockFlush(file_), 0);
  EXPECT_FALSE(SpellBlockCached(file_, 4, nullptr));  // a file's flush also drops its blocks
  EXPECT_EQ(testing::ReadBytes(path_)[4 * kBlockSize], 0xCD);
  EXPECT_EQ(State().writes, writes + 2);
}

// Renumbering leaves the block at the head and dirty, so the write lands at block 180 while block
// 2 in the file keeps its old contents.
TEST_F(BlockCacheTest, WriteHeadNeedsADirtyBlockAndRenumberMovesIt) {
  ASSERT_NE(SpellBlockGet(2, file_, kBlockRead | kPriorityUserDict), nullptr);
  EXPECT_EQ(SpellBlockWriteHead(), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocBlockCache);
  uint8_t* b = SpellBlockGet(2, file_, kBlockRead | kBlockChange | kPriorityUserDict);
  b[0] = 0x77;
  EXPECT_EQ(SpellBlockRenumber(file_, 2, 180), 1);
  // The block is no longer known under number 2, so a second renumbering finds nothing.
  EXPECT_EQ(SpellBlockRenumber(file_, 2, 181), 0);
  EXPECT_EQ(SpellBlockWriteHead(), 1);
  std::fflush(file_);
  auto data = testing::ReadBytes(path_);
  EXPECT_EQ(data[180 * kBlockSize], 0x77);
  EXPECT_EQ(data[2 * kBlockSize], 2);
}

// Two attempts to write fail, first the flush and then the release, and the block must stay dirty
// through both. Once writes work again, the last release saves the same byte.
TEST_F(BlockCacheTest, FailedWriteBackFailsTheRequestAndKeepsTheBlock) {
  uint8_t* b = SpellBlockGet(3, file_, kBlockRead | kBlockChange | kPriorityUserDict);
  b[0] = 0x55;
  SpellFileFailWritesAfter(0);
  EXPECT_EQ(SpellBlockFlush(nullptr), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, '8');
  QMSPELL_memfree();  // a failed write-back releases nothing
  EXPECT_NE(State().cache, nullptr);
  // Turns the forced failures off again; the setting would otherwise also affect the release
  // below.
  SpellFileFailWritesAfter(-1);
  QMSPELL_memfree();
  EXPECT_EQ(State().cache, nullptr);
  EXPECT_EQ(testing::ReadBytes(path_)[3 * kBlockSize], 0x55);
}

}  // namespace
}  // namespace qmspell
