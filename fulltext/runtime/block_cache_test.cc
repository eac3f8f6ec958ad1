#include "fulltext/runtime/block_cache.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/sysmem.h"

namespace {

class BlockCacheTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    ENG_end(gsv, 1);
    gsv = nullptr;
    EngOptions options{};
    options.cache_blocks = 10;  // raised to the least of 32
    Start(options);
  }
  // A pooled, cached file of `blocks` KB whose byte i is (i * 7) & 0xFF.
  FioHandle MakeFile(const std::string& name, int blocks) {
    std::string data(static_cast<size_t>(blocks) * 1024, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
    WriteFile(name, data);
    FioHandle h = 0;
    EXPECT_EQ(FIO_openkind(gsv, 2, 1, &h, Path(name).c_str(), kFioUpdate, 0, nullptr), 0);
    return h;
  }
  bool Cached(FioHandle h, int64_t position) {
    CacheFile* f;
    if (CacheFindHandle(gsv, h, &f) != 0) return false;
    BlockCache* c = gsv->cache;
    for (int i = 0; i < c->count; i++) {
      if (c->blocks[i].file == f && !c->blocks[i].unhooked && c->blocks[i].position == position) return true;
    }
    return false;
  }
  void ReadBlock(FioHandle h, int block) {
    char buf[1024];
    ASSERT_EQ(FIO_read(gsv, h, block * 1024, 1024, buf), 1024);
    EXPECT_EQ(static_cast<uint8_t>(buf[5]), static_cast<uint8_t>((block * 1024 + 5) * 7));
  }
};

TEST_F(BlockCacheTest, SizesFollowTheStartOption) {
  EXPECT_EQ(gsv->cache->count, 32);
  EXPECT_EQ(gsv->cache->candidate_capacity, 8);
  // With fewer than 16 buffers to be had the cache does not start.
  CacheFree(gsv);
  MEM_limit(gsv, gsv->live_blocks + 10);
  EXPECT_EQ(CacheInit(gsv, 100), -2);
  EXPECT_EQ(gsv->cache, nullptr);
  gsv->block_limit = 0;
  EXPECT_EQ(CacheInit(gsv, 0), 0);
  EXPECT_EQ(gsv->cache->count, 1024);
}

TEST_F(BlockCacheTest, ScriptedAccessCountsDeviceTransfers) {
  FioHandle h = MakeFile("a", 100);
  BlockCache* c = gsv->cache;
  for (int b = 0; b < 10; b++) ReadBlock(h, b);
  EXPECT_EQ(c->loads, 10);
  for (int b = 0; b < 10; b++) ReadBlock(h, b);
  EXPECT_EQ(c->loads, 10);  // all hits
  // Writes stay in the cache until a sync with flag 4.
  EXPECT_EQ(FIO_write(gsv, h, 3 * 1024 + 10, 3, "XYZ"), 3);
  EXPECT_EQ(FIO_write(gsv, h, 7 * 1024, 1024, std::string(1024, 'q').data()), 1024);
  EXPECT_EQ(c->writes, 0);
  EXPECT_NE(ReadFile("a").substr(3 * 1024 + 10, 3), "XYZ");
  EXPECT_EQ(FIO_sync(gsv, h, kSyncWrite), 0);
  EXPECT_EQ(c->writes, 1);  // both dirty blocks in one write list
  EXPECT_EQ(ReadFile("a").substr(3 * 1024 + 10, 3), "XYZ");
  EXPECT_EQ(ReadFile("a").substr(7 * 1024, 1024), std::string(1024, 'q'));
  EXPECT_EQ(c->loads, 10);
  // 40 more blocks through a 32-block cache: each is read once.
  for (int b = 50; b < 90; b++) ReadBlock(h, b);
  EXPECT_EQ(c->loads, 50);
  EXPECT_EQ(c->writes, 1);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
}

TEST_F(BlockCacheTest, EvictionTakesTheOldestBlocks) {
  FioHandle h = MakeFile("a", 100);
  for (int b = 0; b < 32; b++) ReadBlock(h, b);
  for (int round = 0; round < 3; round++) {
    for (int b = 0; b < 16; b++) ReadBlock(h, b);
  }
  for (int b = 40; b < 48; b++) ReadBlock(h, b);
  for (int b = 0; b < 16; b++) EXPECT_TRUE(Cached(h, b * 1024)) << b;
  int kept = 0;
  for (int b = 16; b < 32; b++) kept += Cached(h, b * 1024);
  EXPECT_EQ(kept, 8);
  FIO_close(gsv, h, 0);
}

TEST_F(BlockCacheTest, HeldBlocksAreNeverEvicted) {
  FioHandle h = MakeFile("a", 100);
  uint8_t* buf;
  void* block;
  ASSERT_EQ(FIO_getblock(gsv, h, 0, 0, &buf, &block), 0);
  std::memcpy(buf, "held", 4);
  for (int b = 1; b < 100; b++) ReadBlock(h, b);
  EXPECT_TRUE(Cached(h, 0));
  EXPECT_EQ(FIO_putblock(gsv, h, 0, 4, kBlockDirty, buf, block), 0);
  // Held blocks fill the cache: the next load finds no victim.
  std::vector<std::pair<uint8_t*, void*>> held;
  for (int b = 0; b < 32; b++) {
    ASSERT_EQ(FIO_getblock(gsv, h, b * 1024, 0, &buf, &block), 0) << b;
    held.emplace_back(buf, block);
  }
  char one[16];
  EXPECT_EQ(FIO_read(gsv, h, 50 * 1024, 16, one), kMsgCacheNoVictim);
  for (int b = 0; b < 32; b++) FIO_putblock(gsv, h, b * 1024, 0, 0, held[b].first, held[b].second);
  EXPECT_EQ(FIO_read(gsv, h, 50 * 1024, 16, one), 16);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  EXPECT_EQ(ReadFile("a").substr(0, 4), "held");
}

TEST_F(BlockCacheTest, SizesAndPositionsOfACachedFile) {
  FioHandle h;
  ASSERT_EQ(FIO_openkind(gsv, 2, 1, &h, Path("n").c_str(), kFioCreate, 0, nullptr), 0);
  char buf[8];
  EXPECT_EQ(FIO_read(gsv, h, 0, 8, buf), 0);  // at the logical size
  EXPECT_EQ(FIO_write(gsv, h, 0, 1, "a"), 1);
  EXPECT_EQ(FIO_size(gsv, h), 1);
  CacheFile* f;
  ASSERT_EQ(CacheFindHandle(gsv, h, &f), 0);
  EXPECT_EQ(f->disk_size, 0);  // only at write-back
  EXPECT_EQ(FIO_seek(gsv, h, 0, 2), 1);
  EXPECT_EQ(FIO_write(gsv, h, -1, 2, "bc"), 2);
  EXPECT_EQ(FIO_seek(gsv, h, 0, 1), 3);
  EXPECT_EQ(FIO_seek(gsv, h, 0, 7), -1);
  EXPECT_EQ(FIO_read(gsv, h, 1, 8, buf), 2);
  EXPECT_EQ(FIO_setsize(gsv, h, 100, kSizeAbsolute), 100);  // logical only
  EXPECT_EQ(f->disk_size, 0);
  EXPECT_EQ(FIO_sync(gsv, h, kSyncWrite), 0);
  EXPECT_EQ(f->disk_size, 100);
  EXPECT_EQ(ReadFile("n").substr(0, 3), "abc");
  EXPECT_EQ(ReadFile("n").size(), 100u);
  // Dropping without writing loses what was not synced.
  EXPECT_EQ(FIO_write(gsv, h, 0, 1, "z"), 1);
  EXPECT_EQ(FIO_close(gsv, h, kSyncDrop), 0);
  EXPECT_EQ(ReadFile("n").substr(0, 1), "a");
}

TEST_F(BlockCacheTest, LargeWritesBypassTheCacheWithoutStaleBlocks) {
  FioHandle h = MakeFile("a", 40);
  for (int b = 0; b < 30; b++) ReadBlock(h, b);
  std::string big(20 * 1024 + 100, 'B');
  EXPECT_EQ(FIO_write(gsv, h, 512, static_cast<int64_t>(big.size()), big.data()),
            static_cast<int64_t>(big.size()));
  std::string back(big.size(), 0);
  EXPECT_EQ(FIO_read(gsv, h, 512, static_cast<int64_t>(back.size()), back.data()),
            static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, big);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  EXPECT_EQ(ReadFile("a").substr(512, big.size()), big);
}

TEST_F(BlockCacheTest, WriteBackSurvivesEvictionAndClose) {
  FioHandle h = MakeFile("a", 10);
  // Dirty more blocks than the cache holds: eviction writes them back.
  for (int b = 0; b < 80; b++) {
    std::string text = "block" + std::to_string(b);
    ASSERT_EQ(FIO_write(gsv, h, b * 1024, static_cast<int64_t>(text.size()), text.data()),
              static_cast<int64_t>(text.size()));
  }
  EXPECT_EQ(FIO_size(gsv, h), 79 * 1024 + 7);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  std::string data = ReadFile("a");
  ASSERT_EQ(data.size(), 79u * 1024 + 7);
  for (int b = 0; b < 80; b++) {
    std::string text = "block" + std::to_string(b);
    EXPECT_EQ(data.substr(static_cast<size_t>(b) * 1024, text.size()), text);
  }
}

TEST_F(BlockCacheTest, EvictionWritesTheLastDirtyBlockOfEachFile) {
  // Every file holds one dirty block, the highest it has: eviction must
  // still make room (it once kept choosing those blocks without freeing them).
  std::vector<FioHandle> files;
  for (int i = 0; i < 40; i++) {
    FioHandle h = 0;
    ASSERT_EQ(FIO_openkind(gsv, 2, 1, &h, Path("d" + std::to_string(i)).c_str(), kFioCreate, 0, nullptr), 0);
    ASSERT_EQ(FIO_write(gsv, h, 0, 4, "blk!"), 4) << i;
    files.push_back(h);
  }
  for (FioHandle h : files) EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  EXPECT_EQ(ReadFile("d0"), "blk!");
  EXPECT_EQ(ReadFile("d39"), "blk!");
}

TEST_F(BlockCacheTest, ReadOnlyFilesReadLargeRangesDirectly) {
  std::string data(20 * 1024, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  WriteFile("r", data);
  FioHandle h;
  ASSERT_EQ(FIO_openkind(gsv, 2, 1, &h, Path("r").c_str(), kFioRead, 0, nullptr), 0);
  std::string buf(8000, 0);
  EXPECT_EQ(FIO_read(gsv, h, 100, 8000, buf.data()), 8000);
  EXPECT_EQ(gsv->cache->loads, 0);
  EXPECT_EQ(static_cast<uint8_t>(buf[0]), static_cast<uint8_t>(100 * 7));
  FIO_close(gsv, h, 0);
}

// A read-only file's value-sized read whose first block is missing takes its
// bytes from the file below and loads nothing; a record-sized read loads its
// block, and a value read starting in a cached block is served through the
// cache.
TEST_F(BlockCacheTest, ReadOnlyValueReadsGoAroundOnAMiss) {
  std::string data(8 * 1024, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + i / 251);
  WriteFile("v", data);
  FioHandle h;
  ASSERT_EQ(FIO_openkind(gsv, 2, 1, &h, Path("v").c_str(), kFioRead, 0, nullptr), 0);
  struct Case {
    int64_t at, n, loads;  // loads after the read
  };
  const Case cases[] = {
      {1000, 1500, 0},                         // a value over two missing blocks
      {3 * 1024 + 5, kCacheValueRead, 0},      // the shortest value
      {3 * 1024 + 5, kCacheValueRead - 1, 1},  // a record: its block loaded
      {3 * 1024 + 900, 400, 2},                // starts in that block: the next one loaded
  };
  for (const Case& c : cases) {
    std::string buf(static_cast<size_t>(c.n), '?');
    EXPECT_EQ(FIO_read(gsv, h, c.at, c.n, buf.data()), c.n) << c.at;
    EXPECT_EQ(buf, data.substr(static_cast<size_t>(c.at), static_cast<size_t>(c.n))) << c.at;
    EXPECT_EQ(gsv->cache->loads, c.loads) << c.at;
  }
  FIO_close(gsv, h, 0);
}

// A large read of a file open for update goes around the cache as well: it
// loads nothing and evicts nothing, yet sees the cache's unwritten blocks and
// the zeros past what the file below holds.
TEST_F(BlockCacheTest, LargeReadsOfWritableFilesKeepOtherBlocks) {
  FioHandle small = MakeFile("small", 20);
  for (int b = 0; b < 20; b++) ReadBlock(small, b);
  FioHandle big = MakeFile("big", 40);
  ASSERT_EQ(FIO_write(gsv, big, 5 * 1024 + 3, 4, "ABCD"), 4);
  ASSERT_EQ(FIO_write(gsv, big, 40 * 1024 + 100, 2, "zz"), 2);  // past the file below
  const int64_t loads = gsv->cache->loads;
  std::string buf(42 * 1024, 'x');
  ASSERT_EQ(FIO_read(gsv, big, 1000, static_cast<int64_t>(buf.size()), buf.data()), 40 * 1024 + 102 - 1000);
  EXPECT_EQ(gsv->cache->loads, loads);
  for (int b = 0; b < 20; b++) EXPECT_TRUE(Cached(small, b * 1024)) << b;
  EXPECT_EQ(buf.substr(5 * 1024 + 3 - 1000, 4), "ABCD");
  EXPECT_EQ(static_cast<uint8_t>(buf[0]), static_cast<uint8_t>(1000 * 7));
  EXPECT_EQ(static_cast<uint8_t>(buf[5 * 1024 + 7 - 1000]), static_cast<uint8_t>((5 * 1024 + 7) * 7));
  EXPECT_EQ(buf.substr(40 * 1024 - 1000, 100), std::string(100, 0));
  EXPECT_EQ(buf.substr(40 * 1024 + 100 - 1000, 2), "zz");
  FIO_close(gsv, big, 0);
  FIO_close(gsv, small, 0);
}

// A cached block's bytes are what a read of the whole block gives, unwritten
// changes included; a block the cache lacks (unless loaded), one the file
// ends within, an uncached handle or a place off the blocks' starts give none.
TEST_F(BlockCacheTest, BlockBytesAreWhatAReadOfTheBlockGives) {
  FioHandle h = MakeFile("a", 4);
  EXPECT_EQ(CacheBlockBytes(gsv, h, 1024), nullptr);  // not read yet
  EXPECT_FALSE(Cached(h, 1024));
  const uint8_t* loaded = CacheBlockBytes(gsv, h, 1024, true);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded[5], static_cast<uint8_t>((1024 + 5) * 7));
  EXPECT_TRUE(Cached(h, 1024));
  EXPECT_EQ(FIO_write(gsv, h, 1024 + 10, 3, "XYZ"), 3);
  const uint8_t* bytes = CacheBlockBytes(gsv, h, 1024);
  ASSERT_NE(bytes, nullptr);
  std::string read(1024, 0);
  ASSERT_EQ(FIO_read(gsv, h, 1024, 1024, read.data()), 1024);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CacheBlockBytes(gsv, h, 1024)), 1024), read);
  EXPECT_EQ(read.substr(10, 3), "XYZ");
  EXPECT_EQ(FIO_seek(gsv, h, 0, 1), 2048);  // the position a read of the block leaves
  EXPECT_EQ(CacheBlockBytes(gsv, h, 1000), nullptr);
  EXPECT_EQ(CacheBlockBytes(gsv, h, -1024), nullptr);
  EXPECT_EQ(CacheBlockBytes(gsv, h & ~kFioCacheBit, 1024), nullptr);
  // The file now ends within its last block.
  ReadBlock(h, 3);
  ASSERT_NE(CacheBlockBytes(gsv, h, 3072), nullptr);
  EXPECT_EQ(FIO_setsize(gsv, h, 3500, kSizeAbsolute), 3500);
  EXPECT_EQ(CacheBlockBytes(gsv, h, 3072), nullptr);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
}

// Two cached files, small reads and writes at random places (more blocks
// than the cache holds, so that blocks are evicted, written back and loaded
// again, with syncs between): every read gives what was last written, and
// each file's counts of cached blocks by slot are those of its blocks in
// the hash, which look-ups trust to pass over the buckets.
TEST_F(BlockCacheTest, ReadsAndWritesAgreeWithTheFilesCountsOfCachedBlocks) {
  constexpr int kBlocks = 80;
  FioHandle handles[2] = {MakeFile("m0", kBlocks), MakeFile("m1", kBlocks)};
  std::string model[2];
  for (std::string& m : model) {
    m.assign(kBlocks * 1024, 0);
    for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<char>(i * 7);
  }
  auto counts_agree = [&](FioHandle h) {
    CacheFile* f;
    if (CacheFindHandle(gsv, h, &f) != 0) return false;
    uint8_t hooked[kCacheFileHookedSlots] = {};  // far fewer blocks than a count's top
    BlockCache* c = gsv->cache;
    for (int i = 0; i < c->count; i++) {
      const CacheBlock& b = c->blocks[i];
      if (b.file == f && !b.unhooked) hooked[(b.position / 1024) % kCacheFileHookedSlots]++;
    }
    return std::memcmp(hooked, f->hooked, sizeof hooked) == 0;
  };
  std::mt19937 rng(11);
  for (int step = 0; step < 4000; step++) {
    const int which = static_cast<int>(rng() % 2);
    const FioHandle h = handles[which];
    const auto at = static_cast<int64_t>(rng() % (kBlocks * 1024 - 200));
    const auto n = static_cast<int64_t>(1 + rng() % 150);
    if (rng() % 3 == 0) {
      std::string text(static_cast<size_t>(n), static_cast<char>('a' + step % 26));
      ASSERT_EQ(FIO_write(gsv, h, at, n, text.data()), n);
      model[which].replace(static_cast<size_t>(at), text.size(), text);
    } else {
      std::string buf(static_cast<size_t>(n), '?');
      ASSERT_EQ(FIO_read(gsv, h, at, n, buf.data()), n);
      ASSERT_EQ(buf, model[which].substr(static_cast<size_t>(at), static_cast<size_t>(n))) << step;
    }
    if (step % 500 == 499) {
      ASSERT_EQ(FIO_sync(gsv, h, 4), 0);
    }
    if (step % 50 == 0) {
      ASSERT_TRUE(counts_agree(handles[0])) << step;
      ASSERT_TRUE(counts_agree(handles[1])) << step;
    }
  }
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(FIO_close(gsv, handles[i], 0), 0);
    EXPECT_EQ(ReadFile("m" + std::to_string(i)), model[i]);
  }
}

}  // namespace
