#include "fulltext/runtime/fio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/runtime/file_lock.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/page_cache_test_util.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/in_stream.h"
#include "fulltext/runtime/name_hash.h"

namespace {

using FioTest = FioTask;

TEST_F(FioTest, HandleBitsPickTheDriver) {
  struct Case {
    FioHandle handle;
    const char* driver;
  };
  const Case cases[] = {
      {0x01000005, "VDEV"},  {0x02000007, "UIO"},   {0x03000007, "UIO"},   {0x41000005, "Cache"},
      {0x42000001, "Cache"}, {0x00000003, nullptr}, {0x05000001, nullptr},
  };
  for (const Case& c : cases) {
    const FioDriver* d = FIO_driver(c.handle);
    if (c.driver == nullptr) {
      EXPECT_EQ(d, nullptr) << std::hex << c.handle;
    } else {
      ASSERT_NE(d, nullptr) << std::hex << c.handle;
      EXPECT_STREQ(d->name, c.driver);
    }
  }
  FioHandle h;
  EXPECT_EQ(FIO_open(gsv, 0, &h, Path("x").c_str(), kFioCreate, 0, nullptr), -2);  // no device 0
  EXPECT_EQ(FIO_open(gsv, kFioFlagVdir, &h, Path("x").c_str(), kFioCreate, 0, nullptr),
            -2);  // none registered
}

TEST_F(FioTest, PlainFileStdioFamily) {
  FioHandle h = IO_fopen(gsv, Path("a").c_str(), kFioCreate);
  ASSERT_NE(h, 0u);
  EXPECT_EQ((h & kFioDeviceMask) >> kFioDeviceShift, 2u);
  EXPECT_EQ(IO_fwrite(gsv, h, "hello world", 11), 11);
  EXPECT_EQ(IO_fseek(gsv, h, 6, 0), 6);
  char buf[16] = {};
  EXPECT_EQ(IO_fread(gsv, h, buf, 5), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(IO_fsize(gsv, h), 11);
  EXPECT_EQ(IO_fsync(gsv, h), 0);
  EXPECT_EQ(IO_fclose(gsv, h), 0);
  EXPECT_EQ(ReadFile("a"), "hello world");
  // Create-new refuses an existing file; read access does not create.
  FioHandle h2;
  EXPECT_NE(FIO_open(gsv, kFioDevPlain, &h2, Path("a").c_str(), kFioCreate | kFioCreateNew | kFioNoWait, 0,
                     nullptr),
            0);
  EXPECT_EQ(IO_fopen(gsv, Path("none").c_str(), kFioRead | kFioNoWait), 0u);
  EXPECT_FALSE(IO_access(gsv, Path("none").c_str()));
}

TEST_F(FioTest, MissingFileFailsAtOnceWithItsMessage) {
  FioHandle h;
  msgs.clear();
  EXPECT_EQ(FIO_open(gsv, kFioDevPlain, &h, Path("none").c_str(), kFioRead, 0, nullptr), -2);
  EXPECT_TRUE(Posted(kMsgOpen));
  msgs.clear();
  EXPECT_EQ(FIO_open(gsv, kFioDevPlain, &h, Path("none").c_str(), kFioRead | kFioNoWait, 0, nullptr), -2);
  EXPECT_TRUE(msgs.empty());
}

TEST_F(FioTest, PooledAndCachedStdioFile) {
  FioHandle h = IO_fopen(gsv, Path("p").c_str(), kFioCreate | kFopenPooled);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(h & kFioCacheBit);
  EXPECT_EQ((h & kFioDeviceMask) >> kFioDeviceShift, 1u);
  std::string text(5000, 'x');
  EXPECT_EQ(IO_fwrite(gsv, h, text.data(), 5000), 5000);
  EXPECT_EQ(IO_fsize(gsv, h), 5000);
  EXPECT_EQ(IO_fseek(gsv, h, 4998, 0), 4998);
  char two[3] = {};
  EXPECT_EQ(IO_fread(gsv, h, two, 10), 2);
  EXPECT_STREQ(two, "xx");
  EXPECT_EQ(IO_fclose(gsv, h), 0);
  // Closing wrote the dirty blocks.
  EXPECT_EQ(ReadFile("p"), text);
}

TEST_F(FioTest, OneHandleCacheReusesTheHandle) {
  WriteFile("e", "data");
  IO_keepopen(gsv, 1);
  int opened = gsv->io->opened;
  EXPECT_EQ(IO_exists(gsv, Path("e").c_str()), 1);
  EXPECT_EQ(IO_exists(gsv, Path("e").c_str()), 1);
  EXPECT_EQ(gsv->io->opened, opened + 1);
  FioHandle cached = gsv->io->cached;
  ASSERT_NE(cached, 0u);
  // A read open of the same file takes the cached handle over.
  FioHandle h = IO_fopen(gsv, Path("e").c_str(), kFioRead);
  EXPECT_EQ(h, cached);
  EXPECT_EQ(gsv->io->cached, 0u);
  EXPECT_EQ(gsv->io->opened, opened + 1);
  IO_fclose(gsv, h);
  // An open for update closes the cached handle and opens anew.
  EXPECT_EQ(IO_exists(gsv, Path("e").c_str()), 1);
  FioHandle u = IO_fopen(gsv, Path("e").c_str(), kFioUpdate);
  EXPECT_NE(u, 0u);
  EXPECT_EQ(gsv->io->cached, 0u);
  EXPECT_EQ(gsv->io->opened, opened + 3);
  IO_fclose(gsv, u);
  EXPECT_EQ(IO_exists(gsv, Path("missing").c_str()), 0);
  EXPECT_EQ(IO_keepopen(gsv, 0), 1);
}

TEST_F(FioTest, EmptySlotsDefaultOrReport) {
  FioHandle h = IO_fopen(gsv, Path("s").c_str(), kFioCreate);
  ASSERT_NE(h, 0u);
  // UIO has no set mode, reference count or set size of its own.
  EXPECT_EQ(FIO_setmode(gsv, h, 1, 0, 1), kMsgNoOperation);
  EXPECT_EQ(FIO_refcount(gsv, h), kMsgNoOperation);
  EXPECT_EQ(FIO_setsize(gsv, h, 3000, kSizeAbsolute | kSizeZeroFill), 3000);
  EXPECT_EQ(FIO_size(gsv, h), 3000);
  EXPECT_EQ(FIO_setsize(gsv, h, 100, kSizeAbsolute), 3000);  // files never shrink here
  uint32_t v = 0;
  EXPECT_EQ(FIO_put32(gsv, h, 8, 0xDEADBEEF), 0);
  EXPECT_EQ(FIO_get32(gsv, h, 8, &v), 0);
  EXPECT_EQ(v, 0xDEADBEEFu);
  uint16_t in[3] = {1, 2, 3};
  uint16_t out[3] = {};
  EXPECT_EQ(FIO_put16n(gsv, h, 20, 3, in), 3);
  EXPECT_EQ(FIO_get16n(gsv, h, 20, 3, out), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(FIO_get16n(gsv, h, 20, 0, out), 0);
  // A partial first block goes through the Compound getblock and putblock.
  char buf[2000];
  EXPECT_EQ(FIO_readlist(gsv, h, nullptr, 0), 0);
  EXPECT_EQ(CmpRead(gsv, &kUioDriver, h, 1000, 2000, buf), 2000);
  EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  EXPECT_EQ(FIO_openkind(gsv, 9, 0, &h, Path("s").c_str(), 0, 0, nullptr), -2);
}

TEST_F(FioTest, CompoundListsGatherIntoTheStagingBuffer) {
  FioHandle h = IO_fopen(gsv, Path("l").c_str(), kFioCreate);
  std::string data(100 * 1024, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(IO_fwrite(gsv, h, data.data(), static_cast<int64_t>(data.size())),
            static_cast<int64_t>(data.size()));
  std::vector<char> a(40 * 1024), b(40 * 1024);
  FioRange two[2] = {{0, 40 * 1024, a.data(), nullptr}, {40 * 1024, 40 * 1024, nullptr, b.data()}};
  EXPECT_EQ(FIO_readlist(gsv, h, two, 2), 0);
  EXPECT_EQ(std::memcmp(b.data(), data.data() + 40 * 1024, b.size()), 0);
  std::vector<char> small(16 * 1024);
  FioRange sixteen[16];
  for (int i = 0; i < 16; i++) sixteen[i] = FioRange{i * 1024, 1024, small.data() + i * 1024, nullptr};
  EXPECT_EQ(FIO_readlist(gsv, h, sixteen, 16), 0);
  EXPECT_EQ(std::memcmp(small.data(), data.data(), small.size()), 0);
  FioRange beyond = {99 * 1024, 4096, small.data(), nullptr};
  EXPECT_EQ(FIO_readlist(gsv, h, &beyond, 1), -2);
  EXPECT_TRUE(Posted(kMsgReadList));
  IO_fclose(gsv, h);
}

namespace {

// A driver of raw moves only, whose files are strings by handle. A move on
// handle 1 first runs a gathered write list of its own on handle 2, as a
// block cache does when the move makes it evict and flush another file.
std::string g_files[3];
const FioDriver* g_nesting = nullptr;

void NestedList(Gsv* gsv) {
  std::vector<char> a(1024, 'x'), b(1024, 'y');
  FioRange two[2] = {{0, 1024, a.data(), nullptr}, {1024, 1024, b.data(), nullptr}};
  EXPECT_EQ(CmpWriteList(gsv, g_nesting, 2, two, 2), 0);
}

int64_t NestingRead(Gsv* gsv, const FioDriver*, FioHandle h, int64_t position, int64_t count, void* buffer) {
  if (h == 1) NestedList(gsv);
  std::memcpy(buffer, g_files[h].data() + position, static_cast<size_t>(count));
  return count;
}

int64_t NestingWrite(Gsv* gsv, const FioDriver*, FioHandle h, int64_t position, int64_t count,
                     const void* buffer) {
  if (h == 1) NestedList(gsv);
  std::string& file = g_files[h];
  if (file.size() < static_cast<size_t>(position + count)) file.resize(static_cast<size_t>(position + count));
  std::memcpy(file.data() + position, buffer, static_cast<size_t>(count));
  return count;
}

}  // namespace

// A move that comes back into the list functions while it stages its
// ranges keeps its own bytes.
TEST_F(FioTest, NestedListsKeepTheirOwnStagedBytes) {
  FioDriver driver{};
  driver.name = "Nesting";
  driver.raw_read = NestingRead;
  driver.raw_write = NestingWrite;
  g_nesting = &driver;
  std::vector<char> a(1024), b(1024);
  for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<char>(i * 7), b[i] = static_cast<char>(i * 13);
  FioRange two[2] = {{0, 1024, a.data(), nullptr}, {1024, 1024, b.data(), nullptr}};
  ASSERT_EQ(CmpWriteList(gsv, &driver, 1, two, 2), 0);
  EXPECT_EQ(g_files[1], std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()));
  EXPECT_EQ(g_files[2], std::string(1024, 'x') + std::string(1024, 'y'));
  std::vector<char> c(1024), d(1024);
  FioRange back[2] = {{0, 1024, c.data(), nullptr}, {1024, 1024, d.data(), nullptr}};
  ASSERT_EQ(CmpReadList(gsv, &driver, 1, back, 2), 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(d, b);
  g_nesting = nullptr;
}

TEST_F(FioTest, TouchRewritesTheFirstByte) {
  WriteFile("t", "abc");
  EXPECT_EQ(FIO_touch(gsv, kFioDevPlain, Path("t").c_str()), 0);
  EXPECT_EQ(ReadFile("t"), "abc");
  EXPECT_EQ(FIO_touch(gsv, kFioDevPlain, (dir + "/no/such").c_str()), kMsgTouch);
}

TEST_F(FioTest, PooledFilesShareASlot) {
  FioHandle a, b;
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &a, Path("v").c_str(), kFioCreate, 0, nullptr), 0);
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &b, Path("v").c_str(), kFioUpdate, 0, nullptr), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(FIO_refcount(gsv, a), 2);
  // Writing 10 bytes at 100 of an empty file leaves 0..99 zero.
  EXPECT_EQ(FIO_write(gsv, a, 100, 10, "0123456789"), 10);
  EXPECT_EQ(FIO_size(gsv, a), 110);
  EXPECT_EQ(FIO_close(gsv, a, 0), 0);
  EXPECT_NE(PfSlot(gsv, b), nullptr);
  char buf[10];
  EXPECT_EQ(FIO_read(gsv, b, 100, 10, buf), 10);  // reopened on demand
  EXPECT_EQ(FIO_close(gsv, b, 0), 0);
  EXPECT_EQ(PfSlot(gsv, b), nullptr);
  std::string text = ReadFile("v");
  EXPECT_EQ(text, std::string(100, '\0') + "0123456789");
  EXPECT_EQ(DlfdHandleName(gsv, 0x02000007), std::string("0x2000007"));
}

// A pooled file open to read only is read through a mapping after a few
// reads: the bytes are the file's, also where it grew past what was mapped;
// a small file, or one open for update, keeps its system calls.
TEST_F(FioTest, ReadOnlyPooledFilesReadThroughAMapping) {
  std::string data(100000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + i / 251);
  WriteFile("big", data);
  WriteFile("small", data.substr(0, 20000));
  WriteFile("upd", data);
  struct Case {
    const char* name;
    int access;
    bool mapped;
  };
  for (const Case& c :
       {Case{"big", kFioRead, true}, Case{"small", kFioRead, false}, Case{"upd", kFioUpdate, false}}) {
    const std::string want = ReadFile(c.name);
    FioHandle h;
    ASSERT_EQ(FIO_open(gsv, kFioDevPool, &h, Path(c.name).c_str(), c.access, 0, nullptr), 0) << c.name;
    for (int i = 0; i < 3 * kPoolMapAfterReads; i++) {
      const int64_t at = (i * 7919) % static_cast<int64_t>(want.size() - 1000);
      std::string buf(1000, '?');
      ASSERT_EQ(FIO_read(gsv, h, at, 1000, buf.data()), 1000) << c.name << " " << at;
      ASSERT_EQ(buf, want.substr(static_cast<size_t>(at), 1000)) << c.name << " " << at;
    }
    EXPECT_EQ(PfSlot(gsv, h)->map != nullptr, c.mapped) << c.name;
    // A read longer than the mapping serves goes to the system call.
    std::string whole(want.size(), '?');
    ASSERT_EQ(FIO_read(gsv, h, 0, static_cast<int64_t>(whole.size()), whole.data()),
              static_cast<int64_t>(whole.size()));
    EXPECT_EQ(whole, want) << c.name;
    FIO_close(gsv, h, 0);
  }
  // Grown by another writer: a read past the mapped bytes reads the file.
  FioHandle h;
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &h, Path("big").c_str(), kFioRead, 0, nullptr), 0);
  std::string buf(1000, '?');
  for (int i = 0; i < kPoolMapAfterReads; i++) ASSERT_EQ(FIO_read(gsv, h, 0, 1000, buf.data()), 1000);
  ASSERT_NE(PfSlot(gsv, h)->map, nullptr);
  std::ofstream(Path("big"), std::ios::binary | std::ios::app) << std::string(500, 'z');
  EXPECT_EQ(FIO_read(gsv, h, 99800, 1000, buf.data()), 700);
  EXPECT_EQ(buf.substr(0, 700), data.substr(99800) + std::string(500, 'z'));
  FIO_close(gsv, h, 0);
  EXPECT_EQ(PfSlot(gsv, h), nullptr);
}

// A read through the mapping of a file out of the page cache brings in the
// pages it reads, not the window around them that the system reads for a
// fault by default (megabytes on some devices), also where it spans several
// pages. The first open of a file to read only asks for its start at once.
TEST_F(FioTest, MappedReadsOfAnUncachedFileReadOnlyTheirPages) {
  constexpr int64_t kMb = 1 << 20;
  std::string data(8 * kMb, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 4093);
  WriteFile("cold", data);
  const std::string path = Path("cold");
  DropFromCache(path);
  if (ResidentPages(path, 0) != 0) GTEST_SKIP() << "the file system keeps the file's pages";
  FioHandle h;
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &h, path.c_str(), kFioRead, 0, nullptr), 0);
  std::string buf(1000, '?');
  ASSERT_EQ(FIO_read(gsv, h, 0, 1000, buf.data()), 1000);
  const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(ResidentBetween(path, 0, kPoolHeadRead), kPoolHeadRead / page);
  for (int i = 0; i < kPoolMapAfterReads; i++) ASSERT_EQ(FIO_read(gsv, h, 0, 1000, buf.data()), 1000);
  ASSERT_NE(PfSlot(gsv, h)->map, nullptr);
  ASSERT_EQ(ResidentPages(path, 4 * kMb), 0);
  struct Read {
    int64_t at, count, pages;  // the pages it spans
  };
  const Read reads[] = {
      {5 * kMb + 100, 1000, 1}, {6 * kMb - 100, 1000, 2}, {7 * kMb - 3 * page / 2, 3 * page, 4}};
  int64_t pages = 0;
  for (const Read& r : reads) {
    std::string got(static_cast<size_t>(r.count), '?');
    ASSERT_EQ(FIO_read(gsv, h, r.at, r.count, got.data()), r.count);
    EXPECT_EQ(got, data.substr(static_cast<size_t>(r.at), static_cast<size_t>(r.count))) << r.at;
    pages += r.pages;
    EXPECT_EQ(ResidentPages(path, 4 * kMb), pages) << r.at;
  }
  FIO_close(gsv, h, 0);
}

// The bytes this process has asked of storage (read_bytes of
// /proc/self/io, counted as the requests are made), or -1 without it.
int64_t StorageReadBytes() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("read_bytes: ", 0) == 0) return std::atoll(line.c_str() + 12);
  }
  return -1;
}

// Asking ahead for a file's start asks storage for its first kPoolHeadRead
// bytes and nothing past them, and keeps no descriptor or slot: the first
// open and reads of that start then ask for nothing more. A file the pool
// holds already, or a missing name, asks for nothing.
TEST_F(FioTest, HeadAheadAsksForTheStartOfAFileNotYetOpen) {
  const std::string data(1 << 20, 'h');
  WriteFile("ahead", data);
  WriteFile("held", data);
  const std::string ahead = Path("ahead");
  const std::string held = Path("held");
  FioHandle h;
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &h, held.c_str(), kFioRead, 0, nullptr), 0);
  DropFromCache(ahead);
  DropFromCache(held);
  if (ResidentPages(ahead, 0) != 0 || ResidentPages(held, 0) != 0 || StorageReadBytes() < 0) {
    FIO_close(gsv, h, 0);
    GTEST_SKIP() << "the file system keeps the files' pages, or reads are not counted";
  }
  const int fds = OpenFds();
  msgs.clear();
  const int64_t before = StorageReadBytes();
  PfHeadAhead(gsv, held.c_str());
  PfHeadAhead(gsv, Path("missing").c_str());
  PfHeadAhead(gsv, "");
  EXPECT_EQ(StorageReadBytes(), before);
  PfHeadAhead(gsv, ahead.c_str());
  EXPECT_EQ(StorageReadBytes(), before + kPoolHeadRead);
  EXPECT_EQ(OpenFds(), fds);
  EXPECT_EQ(PfLookup(gsv, ahead.c_str(), HashName(gsv, ahead.c_str())), nullptr);
  EXPECT_TRUE(msgs.empty());
  FioHandle a;
  ASSERT_EQ(FIO_open(gsv, kFioDevPool, &a, ahead.c_str(), kFioRead, 0, nullptr), 0);
  std::string buf(1000, '?');
  ASSERT_EQ(FIO_read(gsv, a, 5000, 1000, buf.data()), 1000);
  EXPECT_EQ(buf, data.substr(5000, 1000));
  EXPECT_EQ(StorageReadBytes(), before + kPoolHeadRead);
  EXPECT_EQ(ResidentPages(ahead, kPoolHeadRead), 0);
  FIO_close(gsv, a, 0);
  FIO_close(gsv, h, 0);
}

// Opens the file at `path` through the pool to read, reads its start and
// drops it from the page cache: false (nothing left open) where its pages
// stay, or where the page cache or the storage reads cannot be asked.
bool OpenOutOfMemory(Gsv* gsv, const std::string& path, FioHandle* h) {
  if (FIO_open(gsv, kFioDevPool, h, path.c_str(), kFioRead, 0, nullptr) != 0) return false;
  char start[100];
  const bool read = FIO_read(gsv, *h, 0, sizeof start, start) == static_cast<int64_t>(sizeof start);
  DropFromCache(path);
  if (!read || ResidentPages(path, 0) != 0 || StorageReadBytes() < 0 || !PageCacheCanBeAsked(path)) {
    FIO_close(gsv, *h, 0);
    return false;
  }
  return true;
}

// Under a probe a read of pages not in memory asks storage for just those
// pages and fails at once, and so does every later read of the same step,
// without asking; the next step reads them, and pages found in memory are
// read as usual. Without the probe reads wait as before.
TEST_F(FioTest, ProbedReadsAskForWhatIsNotInMemoryInsteadOfWaiting) {
  std::string data(1 << 20, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + i / 4093);
  WriteFile("probed", data);
  const std::string path = Path("probed");
  FioHandle h;
  if (!OpenOutOfMemory(gsv, path, &h)) {
    GTEST_SKIP() << "the file system keeps the file's pages, or the page cache cannot be asked";
  }
  std::string buf(1000, '?');
  const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  PfProbe probe;
  PfProbeSet(gsv, &probe);
  msgs.clear();
  int64_t before = StorageReadBytes();
  const int64_t at = 300 * 1024 - 100;  // spans two pages
  EXPECT_LT(FIO_read(gsv, h, at, 1000, buf.data()), 0);
  EXPECT_EQ(probe.misses, 1u);
  EXPECT_EQ(StorageReadBytes(), before);                         // gathered, not sent yet
  EXPECT_LT(FIO_read(gsv, h, 700 * 1024, 1000, buf.data()), 0);  // the step has missed
  EXPECT_EQ(probe.misses, 1u);
  PfProbeSend(gsv, &probe);
  EXPECT_EQ(probe.requests, 1u);
  EXPECT_EQ(StorageReadBytes(), before + 2 * page);
  PfProbeStep(&probe);
  for (int twice = 0; twice < 2; twice++) {
    buf.assign(1000, '?');
    ASSERT_EQ(FIO_read(gsv, h, at, 1000, buf.data()), 1000);
    EXPECT_EQ(buf, data.substr(static_cast<size_t>(at), 1000));
  }
  EXPECT_EQ(probe.misses, 1u);
  EXPECT_EQ(StorageReadBytes(), before + 2 * page);
  PfProbeSet(gsv, nullptr);
  EXPECT_EQ(PfProbing(gsv), nullptr);
  before = StorageReadBytes();
  ASSERT_EQ(FIO_read(gsv, h, 700 * 1024, 1000, buf.data()), 1000);
  EXPECT_EQ(buf, data.substr(700 * 1024, 1000));
  EXPECT_GT(StorageReadBytes(), before);
  EXPECT_EQ(probe.misses, 1u);
  EXPECT_TRUE(msgs.empty());
  FIO_close(gsv, h, 0);
}

// The asks of a round go out together: those of one file a few pages apart
// as one request that takes the pages between along, a page missed twice
// once, and asks far apart as requests of their own.
TEST_F(FioTest, ProbeSendsNearAsksOfOneFileAsOneRequest) {
  const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  std::string data(static_cast<size_t>(page) * 256, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 509);
  WriteFile("asks", data);
  const std::string path = Path("asks");
  FioHandle h;
  if (!OpenOutOfMemory(gsv, path, &h)) {
    GTEST_SKIP() << "the file system keeps the file's pages, or the page cache cannot be asked";
  }
  std::string buf(100, '?');
  PfProbe probe;
  PfProbeSet(gsv, &probe);
  const int64_t before = StorageReadBytes();
  // Pages 100 and 100 + kPfAskGap + 1 (near), page 100 again, page 200 (far).
  for (const int64_t p : {int64_t{100}, 101 + kPfAskGap, int64_t{100}, int64_t{200}}) {
    PfProbeStep(&probe);
    EXPECT_LT(FIO_read(gsv, h, p * page + 10, 100, buf.data()), 0) << p;
  }
  EXPECT_EQ(probe.misses, 4u);
  EXPECT_EQ(StorageReadBytes(), before);
  PfProbeSend(gsv, &probe);
  EXPECT_EQ(probe.requests, 2u);
  EXPECT_EQ(StorageReadBytes(), before + (kPfAskGap + 3) * page);
  // What was asked for is read without asking again.
  for (const int64_t p : {int64_t{100}, 101 + kPfAskGap, int64_t{200}}) {
    PfProbeStep(&probe);
    ASSERT_EQ(FIO_read(gsv, h, p * page + 10, 100, buf.data()), 100);
    EXPECT_EQ(buf, data.substr(static_cast<size_t>(p * page + 10), 100));
  }
  EXPECT_EQ(probe.misses, 4u);
  EXPECT_EQ(ResidentBetween(path, 100 * page, (102 + kPfAskGap) * page), kPfAskGap + 2);
  EXPECT_EQ(ResidentBetween(path, 200 * page, 201 * page), 1);
  // Asks left unsent when the probe ends go out then.
  PfProbeStep(&probe);
  EXPECT_LT(FIO_read(gsv, h, 50 * page, 100, buf.data()), 0);
  PfProbeSet(gsv, nullptr);
  EXPECT_EQ(probe.requests, 3u);
  EXPECT_EQ(StorageReadBytes(), before + (kPfAskGap + 4) * page);
  FIO_close(gsv, h, 0);
}

TEST_F(FioTest, PoolKeepsAtMostItsLimitOfSystemFiles) {
  ENG_end(gsv, 1);
  gsv = nullptr;
  EngOptions options{};
  options.max_files = 5;
  Start(options);
  EXPECT_EQ(PfLimit(gsv), 5);
  int base = OpenFds();
  std::vector<FioHandle> handles;
  for (int i = 0; i < 50; i++) {
    FioHandle h;
    ASSERT_EQ(FIO_openkind(gsv, 2, 0, &h, Path("f" + std::to_string(i)).c_str(), kFioCreate, 0, nullptr), 0);
    ASSERT_EQ(FIO_write(gsv, h, 0, 4, "abcd"), 4);
    handles.push_back(h);
    EXPECT_LE(PfOpenCount(gsv), 5);
    EXPECT_LE(OpenFds() - base, 5);
  }
  // Reading the oldest file reopens it and closes another; the data is kept.
  for (FioHandle h : handles) {
    char buf[4];
    ASSERT_EQ(FIO_read(gsv, h, 0, 4, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_LE(OpenFds() - base, 5);
  }
  for (FioHandle h : handles) EXPECT_EQ(FIO_close(gsv, h, 0), 0);
  EXPECT_EQ(PfOpenCount(gsv), 0);
  // A reserved descriptor lowers the limit, and comes back.
  EXPECT_EQ(DlfdMakeRoom(gsv, 1), 0);
  EXPECT_EQ(PfLimit(gsv), 4);
  EXPECT_EQ(DlfdMakeRoom(gsv, -1), 0);
  EXPECT_EQ(PfLimit(gsv), 5);
  EXPECT_EQ(PfSetMax(gsv, 4), 1);  // the limit was given at start
}

TEST_F(FioTest, MaxFilesPreferenceLowersThePool) {
  EXPECT_EQ(PfLimit(gsv), 50);
  ASSERT_EQ(PREF_setstr(gsv, "_max_files", "5"), 0);
  ASSERT_EQ(PREF_apply(gsv), 0);
  EXPECT_EQ(PfLimit(gsv), 5);
  int base = OpenFds();
  std::vector<FioHandle> handles;
  for (int i = 0; i < 12; i++) {
    FioHandle h;
    ASSERT_EQ(FIO_openkind(gsv, 2, 0, &h, Path("m" + std::to_string(i)).c_str(), kFioCreate, 0, nullptr), 0);
    handles.push_back(h);
    EXPECT_LE(OpenFds() - base, 5);
  }
  for (FioHandle h : handles) FIO_close(gsv, h, 0);
}

TEST_F(FioTest, PoolLimitsAtStart) {
  struct Case {
    int max_files;
    int started;
    int limit;
  };
  const Case cases[] = {{0, 0, 50}, {5000, 0, 1024}, {3, -2, 0}};
  for (const Case& c : cases) {
    ENG_end(gsv, 1);
    gsv = nullptr;
    EngOptions options{};
    options.max_files = c.max_files;
    options.debug = kDebugIerrPosted;
    options.msg_callback = Capture;
    options.msg_user = this;
    msgs.clear();
    EXPECT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &options), c.started == 0 ? 0 : -2);
    if (c.started == 0) {
      EXPECT_EQ(PfLimit(gsv), c.limit);
    } else {
      EXPECT_TRUE(Posted(kMsgFewFiles));
      EXPECT_EQ(gsv, nullptr);
    }
  }
}

TEST_F(FioTest, InputStreamsKeepTheirLimitAndDeleteWhenAsked) {
  WriteFile("s", "0123456789abcdefghij");
  InStream* s;
  ASSERT_EQ(InStreamOpen(gsv, &s, Path("s").c_str(), 0, 0, 10), 0);
  std::string got;
  for (int c; (c = InStreamGetc(s)) >= 0;) got += static_cast<char>(c);
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(InStreamTell(gsv, s), 10);
  InStreamFree(gsv, s);
  ASSERT_EQ(InStreamOpen(gsv, &s, Path("s").c_str(), 0, 5, kInStreamNoLimit), 0);
  EXPECT_EQ(InStreamGetc(s), '5');
  InStreamFree(gsv, s);
  // Start -1 reads from 0 and deletes the file at free.
  ASSERT_EQ(InStreamOpen(gsv, &s, Path("s").c_str(), 2, -1, kInStreamNoLimit), 0);
  EXPECT_EQ(STR_readline(gsv, s), kReadLine);
  EXPECT_STREQ(s->line, "0123456789abcdefghij");
  InStreamFree(gsv, s);
  EXPECT_FALSE(IO_access(gsv, Path("s").c_str()));
  EXPECT_EQ(InStreamOpen(gsv, &s, Path("s").c_str(), 0, 0, kInStreamNoLimit), kMsgStreamOpen);
  EXPECT_EQ(s, nullptr);
}

TEST_F(FioTest, LocksExcludeAndReportTheirState) {
  WriteFile("k", "x");
  std::string k = Path("k");
  EXPECT_EQ(FILE_lock(gsv, Path("missing").c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgFileLock));
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 0), 0);
  msgs.clear();
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgFileLock));
  EXPECT_EQ(FILE_locked(gsv, k.c_str(), 0), 0);
  // Opening and closing other descriptors of the file keeps the lock.
  FioHandle h = IO_fopen(gsv, k.c_str(), kFioRead);
  IO_fclose(gsv, h);
  Gsv* other;
  EngOptions options{};
  options.msg_callback = Capture;
  options.msg_user = this;
  ASSERT_EQ(ENG_start(&other, nullptr, nullptr, 0, &options), 0);
  EXPECT_EQ(FILE_locked(other, k.c_str(), 0), 0);  // another task of this process
  EXPECT_EQ(FILE_lock(other, k.c_str(), 0), -2);
  EXPECT_EQ(FILE_unlock(gsv, k.c_str(), 0), 0);
  EXPECT_EQ(FILE_locked(other, k.c_str(), 0), -2);
  EXPECT_EQ(FILE_lock(other, k.c_str(), 0), 0);
  ENG_end(other, 1);  // the task end releases its locks
  EXPECT_EQ(FILE_locked(gsv, k.c_str(), 0), -2);
  msgs.clear();
  EXPECT_EQ(FILE_unlock(gsv, k.c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgFileUnlock));
  EXPECT_EQ(FILE_locked(gsv, Path("missing").c_str(), 0), -2);
}

TEST_F(FioTest, SecondProcessWaitsForTheLockUntilTheFirstLetsGo) {
  WriteFile("k", "x");
  std::string k = Path("k");
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Gsv* task;
    EngOptions options{};
    options.debug = kDebugQuiet;
    if (ENG_start(&task, nullptr, nullptr, 0, &options) != 0 || FILE_lock(task, k.c_str(), 0) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(go[0], &c, 1) != 1) _exit(1);
    if (c == 'u') FILE_unlock(task, k.c_str(), 0);
    if (c == 'u') {
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (read(go[0], &c, 1) != 1) _exit(1);
    }
    _exit(0);  // dies holding whatever it holds
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 0), -2);  // no retries: fails at once
  EXPECT_EQ(FILE_locked(gsv, k.c_str(), 0), 0);
  // With retries the lock is had once the holder lets go.
  c = 'u';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 8), 0);
  EXPECT_EQ(FILE_unlock(gsv, k.c_str(), 0), 0);
  c = 'x';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
  close(go[1]);
}

TEST_F(FioTest, LockOfADeadProcessIsReleased) {
  WriteFile("k", "x");
  std::string k = Path("k");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Gsv* task;
    EngOptions options{};
    options.debug = kDebugQuiet;
    if (ENG_start(&task, nullptr, nullptr, 0, &options) != 0 || FILE_lock(task, k.c_str(), 0) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    usleep(300000);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 0), -2);
  // Retries every 250 ms until the holder has died.
  EXPECT_EQ(FILE_lock(gsv, k.c_str(), 20), 0);
  int status;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
