#include "fulltext/storage/vdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/fio_test_util.h"

namespace {

uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

class VdirTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    VdirInstall();
  }
  // A container file opened for update: plain (device 2) or pooled and cached.
  FioHandle OpenBox(const std::string& name, bool cached = false, int access = kFioUpdate) {
    FioHandle h = 0;
    EXPECT_EQ(FIO_openkind(gsv, cached ? 2 : 3, cached ? 1 : 0, &h, Path(name).c_str(), access, 0, nullptr),
              0);
    return h;
  }
  int OpenMember(FioHandle box, const char* name, FioHandle* out, int access = kFioUpdate,
                 bool cached = false) {
    FioAttr attrs[2] = {{kFioAttrContainer, box}, {0, 0}};
    return FIO_open(gsv, kFioFlagVdir | (cached ? kFioFlagCache : 0), out, name, access, 0, attrs);
  }
  // The u16 slot `s` of entry `i` of a kind-1 or kind-2 image.
  static uint16_t Slot(const std::string& image, int i, int s) {
    return Le16(image, kVdirMappedDirOffset + i * kVdirMappedEntrySize + 12 + 2 * s);
  }
};

TEST(VdirFormat, GoldenHeaders) {
  VdirHeader h;
  uint8_t block[kVdirBlock];
  // Kind 1: entry 1 named "ab" of 0x01020304 bytes, slot 0 = 0x0102, slot 23 = 0xA0B0.
  VdirHeaderInit(&h, kVdirMapped);
  std::memcpy(h.entries[1].name, "ab", 3);
  h.entries[1].size = 0x01020304;
  h.entries[1].slots[0] = 0x0102;
  h.entries[1].slots[23] = 0xA0B0;
  VdirEncode(h, block);
  uint8_t expect[kVdirBlock] = {0x74, 0x57, 0x62, 0x63};
  const uint8_t entry1[] = {'a', 'b', 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0x02, 0x01};
  std::memcpy(expect + 124, entry1, sizeof entry1);
  expect[124 + 12 + 46] = 0xB0;
  expect[124 + 12 + 47] = 0xA0;
  EXPECT_EQ(std::memcmp(block, expect, kVdirBlock), 0);
  VdirHeader back;
  ASSERT_EQ(VdirDecode(block, &back), 0);
  EXPECT_EQ(back.entries[1].size, 0x01020304u);
  EXPECT_EQ(back.entries[1].slots[23], 0xA0B0);

  // Kind 2 differs only in the magic.
  h.kind = kVdirMapped2;
  VdirEncode(h, block);
  expect[3] = 0x64;
  EXPECT_EQ(std::memcmp(block, expect, kVdirBlock), 0);

  // Kind 3: entry 48 (the last) at 44 + 48 * 20.
  VdirHeaderInit(&h, kVdirPacked);
  std::memcpy(h.entries[48].name, "$$v", 4);
  h.entries[48].size = 5;
  h.entries[48].offset = 0x800;
  VdirEncode(h, block);
  uint8_t packed[kVdirBlock] = {0x14, 0x57, 0x62, 0x65};
  const uint8_t entry48[] = {'$', '$', 'v', 0, 5, 0, 0, 0, 0x00, 0x08, 0, 0};
  std::memcpy(packed + 44 + 48 * 20, entry48, sizeof entry48);
  EXPECT_EQ(std::memcmp(block, packed, kVdirBlock), 0);
  ASSERT_EQ(VdirDecode(block, &back), 0);
  EXPECT_EQ(back.entries[48].offset, 0x800u);

  // A name without its zero within four bytes is damage; other magics are not containers.
  std::memcpy(block + 44, "abcd", 4);
  EXPECT_EQ(VdirDecode(block, &back), -2);
  block[0] = 'x';
  EXPECT_EQ(VdirDecode(block, &back), -1);
}

TEST_F(VdirTest, FirstWriteOpenMakesAKindOneContainer) {
  FioHandle box = OpenBox("t.ddd", false, kFioCreate);
  FioHandle m;
  ASSERT_EQ(OpenMember(box, "$$$", &m), 0);
  EXPECT_EQ(m & kFioVdirBit, kFioVdirBit);
  EXPECT_EQ(VdirContainerOf(m), box);
  EXPECT_EQ(FIO_close(gsv, m, 0), 0);
  EXPECT_EQ(FIO_close(gsv, box, 0), 0);
  std::string image = ReadFile("t.ddd");
  ASSERT_EQ(image.size(), 1024u);
  EXPECT_EQ(image.substr(0, 4), "tWbc");
  EXPECT_EQ(image.substr(64, 4), std::string("$$$\0", 4));
  // A read open of a short file finds nothing.
  WriteFile("short", "tW");
  box = OpenBox("short");
  EXPECT_EQ(OpenMember(box, "$$$", &m, kFioRead), -2);
  EXPECT_TRUE(Posted(kMsgVdirNoMember));
  FIO_close(gsv, box, 0);
}

TEST_F(VdirTest, BlocksMapThroughIndexAndDoubleIndexBlocks) {
  FioHandle box = OpenBox("b", false, kFioCreate);
  FioHandle m;
  ASSERT_EQ(OpenMember(box, "dat", &m), 0);
  // Byte 20000 is member block 19: slot 15's index block, entry 4.
  ASSERT_EQ(FIO_write(gsv, m, 20000, 1, "x"), 1);
  std::string image = ReadFile("b");
  EXPECT_EQ(image.size(), 3u * 1024);  // header, index block, data block
  for (int s = 0; s < 15; s++) {
    EXPECT_EQ(Slot(image, 0, s), 0) << s;
  }
  uint16_t index = Slot(image, 0, 15);
  ASSERT_NE(index, 0);
  uint16_t data = Le16(image, index * 1024u + 2 * 4);
  EXPECT_EQ(image[data * 1024u + 20000 % 1024], 'x');
  std::string zeros(19456, 1);
  EXPECT_EQ(FIO_read(gsv, m, 0, 19456, zeros.data()), 19456);
  EXPECT_EQ(zeros, std::string(19456, '\0'));
  EXPECT_EQ(FIO_size(gsv, m), 20001);

  // Member block 4110 (the 4111th) is the last entry of slot 22's index
  // block; block 4111 (the 4112th) is reached through the double index block.
  ASSERT_EQ(FIO_write(gsv, m, 4110 * 1024LL, 1, "y"), 1);
  image = ReadFile("b");
  EXPECT_NE(Slot(image, 0, 22), 0);
  EXPECT_EQ(Slot(image, 0, 23), 0);
  EXPECT_NE(Le16(image, Slot(image, 0, 22) * 1024u + 2 * 511), 0);
  ASSERT_EQ(FIO_write(gsv, m, 4111 * 1024LL, 1, "z"), 1);
  image = ReadFile("b");
  uint16_t dbl = Slot(image, 0, 23);
  ASSERT_NE(dbl, 0);
  uint16_t idx = Le16(image, dbl * 1024u);
  ASSERT_NE(idx, 0);
  uint16_t blk = Le16(image, idx * 1024u);
  EXPECT_EQ(image[blk * 1024u], 'z');
  char c = 0;
  EXPECT_EQ(FIO_read(gsv, m, 4111 * 1024LL, 1, &c), 1);
  EXPECT_EQ(c, 'z');
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
}

TEST_F(VdirTest, SeventeenthMemberIsRefusedQuietly) {
  FioHandle box = OpenBox("full", false, kFioCreate);
  FioHandle m;
  for (int i = 0; i < 16; i++) {
    std::string name = "m" + std::to_string(i);
    ASSERT_EQ(OpenMember(box, name.c_str(), &m), 0) << i;
    FIO_close(gsv, m, 0);
  }
  msgs.clear();
  EXPECT_EQ(OpenMember(box, "m16", &m), -2);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(OpenMember(box, "m15", &m), 0);  // an existing one still opens
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
}

TEST_F(VdirTest, PackPlacesMembersOnBlockBoundaries) {
  FioHandle src = OpenBox("src", false, kFioCreate);
  const int sizes[] = {0, 1, 1025};
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; i++) {
    FioHandle m;
    ASSERT_EQ(OpenMember(src, names[i], &m), 0);
    std::string bytes(sizes[i], static_cast<char>('A' + i));
    if (sizes[i] > 0) {
      ASSERT_EQ(FIO_write(gsv, m, 0, sizes[i], bytes.data()), sizes[i]);
    }
    FIO_close(gsv, m, 0);
  }
  FioHandle dst = OpenBox("dst", false, kFioCreate);
  ASSERT_EQ(VdirPack(gsv, dst, src), 0);
  VdirListing* list;
  ASSERT_EQ(VdirList(gsv, dst, &list), 0);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(list->kind, kVdirPacked);
  const uint32_t offsets[] = {0, 1024, 2048};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(list->names[i], names[i]);
    EXPECT_EQ(list->sizes[i], static_cast<uint32_t>(sizes[i]));
    EXPECT_EQ(list->offsets[i], offsets[i]);
  }
  VdirListFree(gsv, list);
  FIO_close(gsv, src, 0);
  EXPECT_EQ(ReadFile("dst").size(), 3073u);

  // A packed member is rewritten inside its size only; reads stop at its end.
  FioHandle m;
  ASSERT_EQ(OpenMember(dst, "c", &m), 0);
  EXPECT_EQ(FIO_write(gsv, m, 1020, 5, "vwxyz"), 5);
  EXPECT_EQ(FIO_write(gsv, m, 1024, 2, "no"), kMsgVdirNoGrow);
  std::string buf(10, 0);
  EXPECT_EQ(FIO_read(gsv, m, 1020, 10, buf.data()), 5);
  EXPECT_EQ(buf.substr(0, 5), "vwxyz");
  EXPECT_EQ(FIO_sync(gsv, m, kSyncEmpty), kMsgVdirNoTruncate);
  FIO_close(gsv, m, 0);

  // Appending: an existing name is left alone; a new one lands at the next boundary.
  WriteFile("extra", "12345");
  FioHandle extra = OpenBox("extra");
  EXPECT_EQ(VdirAppend(gsv, dst, extra, "c"), 1);
  EXPECT_EQ(VdirAppend(gsv, dst, extra, "d"), 0);
  ASSERT_EQ(OpenMember(dst, "d", &m, kFioRead), 0);
  EXPECT_EQ(FIO_read(gsv, m, 0, 10, buf.data()), 5);
  EXPECT_EQ(buf.substr(0, 5), "12345");
  FIO_close(gsv, m, 0);
  FIO_close(gsv, extra, 0);
  FIO_close(gsv, dst, 0);
  EXPECT_EQ(ReadFile("dst").size(), 4096u + 5);  // at the next boundary after 3,073
}

TEST_F(VdirTest, PackCopiesMembersLargerThanACopyPieceWhole) {
  // Sizes around and well past a copy piece, behind a one-byte member so
  // that the copies start off any page boundary of the target.
  FioHandle src = OpenBox("bigsrc", false, kFioCreate);
  const int sizes[] = {1, kVdirCopyPiece + 1, 3 * kVdirCopyPiece + 777};
  const char* names[] = {"a", "b", "c"};
  std::vector<std::string> contents;
  for (int i = 0; i < 3; i++) {
    std::string bytes(static_cast<size_t>(sizes[i]), 0);
    for (size_t k = 0; k < bytes.size(); k++) bytes[k] = static_cast<char>((k * 7 + k / 1024 + i) & 0xFF);
    FioHandle m;
    ASSERT_EQ(OpenMember(src, names[i], &m), 0);
    ASSERT_EQ(FIO_write(gsv, m, 0, sizes[i], bytes.data()), sizes[i]);
    FIO_close(gsv, m, 0);
    contents.push_back(bytes);
  }
  FioHandle dst = OpenBox("bigdst", false, kFioCreate);
  ASSERT_EQ(VdirPack(gsv, dst, src), 0);
  FIO_close(gsv, src, 0);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(names[i]);
    FioHandle m;
    ASSERT_EQ(OpenMember(dst, names[i], &m, kFioRead), 0);
    std::string back(contents[i].size() + 10, '?');
    EXPECT_EQ(FIO_read(gsv, m, 0, static_cast<int64_t>(back.size()), back.data()), sizes[i]);
    EXPECT_EQ(back.substr(0, contents[i].size()), contents[i]);
    FIO_close(gsv, m, 0);
  }
  FIO_close(gsv, dst, 0);
}

TEST_F(VdirTest, ContainerNearTheLimitRefusesTheNextBlock) {
  FioHandle box = OpenBox("big", false, kFioCreate);
  FioHandle m;
  ASSERT_EQ(OpenMember(box, "a", &m), 0);
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
  ASSERT_EQ(truncate(Path("big").c_str(), kVdirLimit - 1024), 0);  // sparse
  box = OpenBox("big");
  ASSERT_EQ(OpenMember(box, "a", &m), 0);
  EXPECT_EQ(FIO_write(gsv, m, 0, 1, "x"), kMsgVdirNoBlocks);
  EXPECT_TRUE(Posted(kMsgVdirNoBlocks));
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
}

TEST_F(VdirTest, EmptyKeepsNamesAndTheTableHeader) {
  FioHandle box = OpenBox("e", true, kFioCreate);
  FioHandle hdr, dat;
  ASSERT_EQ(OpenMember(box, "$$$", &hdr, kFioUpdate, true), 0);
  std::string head(300, 'h');
  head[0] = '3';
  ASSERT_EQ(FIO_write(gsv, hdr, 0, 300, head.data()), 300);
  ASSERT_EQ(OpenMember(box, "dat", &dat, kFioUpdate, true), 0);
  std::string data(5000, 'd');
  ASSERT_EQ(FIO_write(gsv, dat, 0, 5000, data.data()), 5000);
  ASSERT_EQ(FIO_sync(gsv, hdr, kSyncWrite), 0);
  ASSERT_EQ(FIO_sync(gsv, box, kSyncWrite), 0);
  ASSERT_EQ(VdirEmpty(gsv, box), 0);
  EXPECT_EQ(FIO_size(gsv, dat), 0);
  EXPECT_EQ(FIO_size(gsv, hdr), 256);
  std::string back(256, 0);
  EXPECT_EQ(FIO_read(gsv, hdr, 0, 256, back.data()), 256);
  EXPECT_EQ(back, head.substr(0, 256));
  FIO_close(gsv, hdr, 0);
  FIO_close(gsv, dat, 0);
  FIO_close(gsv, box, 0);
  std::string image = ReadFile("e");
  EXPECT_EQ(image.size(), 2048u);
  EXPECT_EQ(image.substr(64, 4), std::string("$$$\0", 4));
  EXPECT_EQ(image.substr(124, 4), std::string("dat\0", 4));
  // Only kind 1 can be emptied.
  FioHandle src = OpenBox("e");
  FioHandle dst = OpenBox("p", false, kFioCreate);
  ASSERT_EQ(VdirPack(gsv, dst, src), 0);
  EXPECT_EQ(VdirEmpty(gsv, dst), kMsgVdirNotEmptiable);
  FIO_close(gsv, src, 0);
  FIO_close(gsv, dst, 0);
}

TEST_F(VdirTest, CacheFlushesAndListsMapInOnePass) {
  FioHandle box = OpenBox("c", true, kFioCreate);
  FioHandle m1, m2;
  ASSERT_EQ(OpenMember(box, "m1", &m1, kFioUpdate, true), 0);
  ASSERT_EQ(OpenMember(box, "m2", &m2, kFioUpdate, true), 0);
  EXPECT_TRUE(m1 & kFioCacheBit);
  for (int b = 0; b < 3; b++)
    ASSERT_EQ(FIO_write(gsv, m1, b * 1024, 4, ("one" + std::to_string(b)).c_str()), 4);
  for (int b = 0; b < 3; b++)
    ASSERT_EQ(FIO_write(gsv, m2, b * 1024, 4, ("two" + std::to_string(b)).c_str()), 4);
  int64_t writes = gsv->cache->writes;
  EXPECT_EQ(CacheFlushContainer(gsv, box & ~kFioCacheBit, 1), 0);
  EXPECT_EQ(gsv->cache->writes, writes + 1);
  EXPECT_EQ(CacheFlushContainer(gsv, box & ~kFioCacheBit, 1), 1);  // nothing left
  // The member's size is what the cache held, not the whole last block.
  EXPECT_EQ(FIO_size(gsv, m1 & ~kFioCacheBit), 2048 + 4);

  // A list of whole-block pieces, one of them a hole, read in one pass.
  FioHandle raw;
  ASSERT_EQ(OpenMember(box, "m1", &raw, kFioRead), 0);
  ASSERT_EQ(FIO_write(gsv, m1, 5 * 1024, 4, "six5"), 4);
  ASSERT_EQ(FIO_sync(gsv, m1, kSyncWrite), 0);
  char a[1024], b[1024], c[1024];
  FioRange pieces[3] = {{0, 1024, a, nullptr}, {4 * 1024, 1024, b, nullptr}, {5 * 1024, 4, c, nullptr}};
  std::memset(b, 'q', sizeof b);
  EXPECT_EQ(FIO_readlist(gsv, raw, pieces, 3), 0);
  EXPECT_EQ(std::string(a, 4), "one0");
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1023], 0);
  EXPECT_EQ(std::string(c, 4), "six5");
  FIO_close(gsv, raw, 0);
  EXPECT_EQ(FIO_close(gsv, m1, 0), 0);
  EXPECT_EQ(FIO_close(gsv, m2, 0), 0);
  EXPECT_EQ(FIO_close(gsv, box, 0), 0);
  // Reopened without the cache, the data reads back.
  box = OpenBox("c");
  ASSERT_EQ(OpenMember(box, "m2", &m2, kFioRead), 0);
  char t[4];
  EXPECT_EQ(FIO_read(gsv, m2, 2048, 4, t), 4);
  EXPECT_EQ(std::string(t, 4), "two2");
  FIO_close(gsv, m2, 0);
  FIO_close(gsv, box, 0);
}

// A cached member loads its blocks past the container's cache, yet sees
// what that cache holds and has not written: the container's dirty blocks,
// and zeros past what reached the disk.
TEST_F(VdirTest, CachedMemberBlocksSeeTheContainersUnwrittenBlocks) {
  FioHandle box = OpenBox("u", true, kFioCreate);
  FioHandle raw, cached;
  ASSERT_EQ(OpenMember(box, "m", &raw, kFioUpdate), 0);
  std::string data(3000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 23);
  ASSERT_EQ(FIO_write(gsv, raw, 0, static_cast<int64_t>(data.size()), data.data()), 3000);
  ASSERT_EQ(OpenMember(box, "m", &cached, kFioRead, true), 0);
  ASSERT_TRUE(cached & kFioCacheBit);
  const int64_t loads = gsv->cache->loads;
  // Record-sized reads, which load the member's blocks (a longer read of a
  // read-only file goes around the cache on a miss).
  std::string back(3000, '?');
  for (int64_t at = 0; at < 3000; at += 30) EXPECT_EQ(FIO_read(gsv, cached, at, 30, back.data() + at), 30);
  EXPECT_EQ(back, data);
  EXPECT_EQ(gsv->cache->loads, loads + 3);  // the member's blocks only
  // Rewritten through the container's cache after the member dropped its
  // blocks: the next load sees the new bytes.
  ASSERT_EQ(FIO_close(gsv, cached, 0), 0);
  ASSERT_EQ(FIO_write(gsv, raw, 1500, 4, "ZZZZ"), 4);
  ASSERT_EQ(OpenMember(box, "m", &cached, kFioRead, true), 0);
  char four[4];
  EXPECT_EQ(FIO_read(gsv, cached, 1500, 4, four), 4);
  EXPECT_EQ(std::string(four, 4), "ZZZZ");
  // One long read, which goes around the member's cache, sees them too.
  ASSERT_EQ(FIO_close(gsv, cached, 0), 0);
  ASSERT_EQ(OpenMember(box, "m", &cached, kFioRead, true), 0);
  std::string whole(3000, '?');
  EXPECT_EQ(FIO_read(gsv, cached, 0, 3000, whole.data()), 3000);
  EXPECT_EQ(whole, data.substr(0, 1500) + "ZZZZ" + data.substr(1504));
  FIO_close(gsv, cached, 0);
  FIO_close(gsv, raw, 0);
  FIO_close(gsv, box, 0);
}

TEST_F(VdirTest, DamagedDirectoriesAreRefused) {
  struct Case {
    const char* what;
    int kind;
    void (*damage)(uint8_t* block);
    int message;
  };
  const Case cases[] = {
      {"name without zero", kVdirMapped, [](uint8_t* b) { std::memcpy(b + 64, "abcd", 4); },
       kMsgVdirNotContainer},
      {"slot at the block limit", kVdirMapped, [](uint8_t* b) { b[64 + 12] = 0xF0, b[64 + 13] = 0xFF; },
       kMsgVdirBeyondLimit},
      {"index block past the file", kVdirMapped, [](uint8_t* b) { b[64 + 12 + 30] = 9; },
       kMsgVdirBeyondLimit},
      {"packed member past the file", kVdirPacked, [](uint8_t* b) { b[44 + 4] = 100, b[44 + 9] = 4; },
       kMsgVdirNotContainer},
      {"oversized member", kVdirMapped, [](uint8_t* b) { b[64 + 7] = 0x7F; }, kMsgVdirNotContainer},
  };
  for (const Case& c : cases) {
    VdirHeader h;
    VdirHeaderInit(&h, c.kind);
    std::memcpy(h.entries[0].name, "a", 2);
    h.entries[0].size = 20000;
    uint8_t block[kVdirBlock];
    VdirEncode(h, block);
    c.damage(block);
    WriteFile("bad", std::string(reinterpret_cast<char*>(block), kVdirBlock));
    FioHandle box = OpenBox("bad");
    msgs.clear();
    FioHandle m;
    std::string buf(20000, 0);
    int64_t r = OpenMember(box, "a", &m, kFioRead);
    if (r == 0) {
      r = FIO_read(gsv, m, 0, 20000, buf.data());
      FIO_close(gsv, m, 0);
    }
    EXPECT_LT(r, 0) << c.what;
    EXPECT_TRUE(Posted(c.message)) << c.what;
    FIO_close(gsv, box, 0);
  }
}

// A packed container of three blocks with one member "a" of `size` bytes at
// `offset`: block 1 holds "first", block 2 "second".
std::string OneMemberImage(uint32_t offset, uint32_t size) {
  VdirHeader h;
  VdirHeaderInit(&h, kVdirPacked);
  std::memcpy(h.entries[0].name, "a", 2);
  h.entries[0].size = size;
  h.entries[0].offset = offset;
  std::string out(3 * kVdirBlock, '.');
  VdirEncode(h, reinterpret_cast<uint8_t*>(out.data()));
  out.replace(kVdirBlock, 5, "first");
  out.replace(2 * kVdirBlock, 6, "second");
  return out;
}

TEST_F(VdirTest, ReadsFollowEveryChangeOfTheHeader) {
  // A packed container of one member "a" at block 1, then rewritten under the
  // open member: moved to block 2 with other bytes, then damaged.
  WriteFile("p", OneMemberImage(kVdirBlock, 5));
  FioHandle box = OpenBox("p");
  FioHandle m;
  ASSERT_EQ(OpenMember(box, "a", &m, kFioRead), 0);
  char buf[16] = {};
  EXPECT_EQ(FIO_read(gsv, m, 0, sizeof buf, buf), 5);
  EXPECT_EQ(std::string(buf, 5), "first");
  EXPECT_EQ(FIO_size(gsv, m), 5);

  const std::string moved = OneMemberImage(2 * kVdirBlock, 6);
  ASSERT_EQ(FIO_write(gsv, box, 0, kVdirBlock, moved.data()), kVdirBlock);
  EXPECT_EQ(FIO_read(gsv, m, 0, sizeof buf, buf), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(FIO_size(gsv, m), 6);

  // A damaged name after good reads is refused.
  ASSERT_EQ(FIO_write(gsv, box, 44, 4, "abcd"), 4);
  msgs.clear();
  EXPECT_LT(FIO_read(gsv, m, 0, sizeof buf, buf), 0);
  EXPECT_TRUE(Posted(kMsgVdirNotContainer));
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
}

// Members of several cached containers read in turn, one container opened
// to read only: each read answers from its own container's header, and a
// header rewritten through the cache (the file itself unchanged) is followed
// at once.
TEST_F(VdirTest, ReadsInTurnFollowEachCachedContainersHeader) {
  constexpr int kBoxes = 3;
  FioHandle boxes[kBoxes];
  FioHandle members[kBoxes];
  for (int i = 0; i < kBoxes; i++) {
    const std::string name = "p" + std::to_string(i);
    WriteFile(name, OneMemberImage(kVdirBlock, 5));
    boxes[i] = OpenBox(name, true, i == 0 ? kFioRead : kFioUpdate);
    ASSERT_EQ(OpenMember(boxes[i], "a", &members[i], kFioRead), 0);
  }
  auto read = [&](int i) {
    char buf[16] = {};
    const int64_t n = FIO_read(gsv, members[i], 0, sizeof buf, buf);
    return n < 0 ? std::string("error") : std::string(buf, static_cast<size_t>(n));
  };
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < kBoxes; i++) EXPECT_EQ(read(i), "first") << round << i;
  }
  const std::string moved = OneMemberImage(2 * kVdirBlock, 6);
  ASSERT_EQ(FIO_write(gsv, boxes[1], 0, kVdirBlock, moved.data()), kVdirBlock);
  EXPECT_EQ(ReadFile("p1").substr(0, kVdirBlock), OneMemberImage(kVdirBlock, 5).substr(0, kVdirBlock));
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < kBoxes; i++) EXPECT_EQ(read(i), i == 1 ? "second" : "first") << round << i;
  }
  EXPECT_EQ(FIO_size(gsv, members[1]), 6);
  for (int i = 0; i < kBoxes; i++) {
    FIO_close(gsv, members[i], 0);
    FIO_close(gsv, boxes[i], kSyncDrop);
  }
}

}  // namespace
