#include "fulltext/collection/pdd_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/runtime/paths.h"

namespace {

TEST(PddSweepWindow, CoversTheNewestRevisionsAcrossTheWrap) {
  struct Case {
    int32_t current, keep, d;
    bool checked;
  } cases[] = {
      {5, 10, 0, true},         {5, 10, 5, true},         {5, 10, 6, false},
      {5, 10, 99999994, false}, {5, 10, 99999995, true},  {5, 10, 99999999, true},
      {20, 10, 10, false},      {20, 10, 11, true},       {20, 10, 20, true},
      {20, 10, 21, true},      {20, 0, 20, true},        {20, 0, 19, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PddSweepChecks(c.current, c.keep, c.d), c.checked) << c.current << " " << c.keep << " " << c.d;
  }
}

class PddListTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    std::filesystem::create_directories(Path("c/pdd"));
    SetPath(&coll->pdd_dir, Path("c/pdd"));
    SetPath(&coll->parts_dir, Path("c/parts"));
    coll->policy->keep_revisions = 10;
  }
  void TearDown() override {
    if (gsv != nullptr && coll != nullptr) {
      HEAP_freeif(gsv, coll->pdd_dir);
      HEAP_freeif(gsv, coll->parts_dir);
    }
    CollTask::TearDown();
  }
  int64_t Time(const std::string& name) {
    int64_t t = 0;
    IO_filetime_ns(gsv, Path(name).c_str(), &t);
    return t;
  }
  void Age(const std::string& name) {
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
};

TEST_F(PddListTest, SweepTouchesTheWindowAndKeepsTheCurrentRevision) {
  for (const char* n : {"00000003", "00000005", "00000007", "99999996"}) {
    WriteFile(std::string("c/pdd/") + n + ".pdd", "x");
    Age(std::string("c/pdd/") + n + ".pdd");
  }
  WriteFile("c/pdd/notes.pdd", "x");
  // A revision in the window that cannot be opened is removed.
  std::filesystem::create_directory(Path("c/folder"));
  std::filesystem::create_symlink(Path("c/folder"), Path("c/pdd/00000004.pdd"));
  SetPath(&coll->current_pdd, Path("c/pdd/00000005.pdd"));
  const int64_t old = Time("c/pdd/00000007.pdd");
  msgs.clear();
  ASSERT_EQ(PddSweep(coll), 0);
  EXPECT_GT(Time("c/pdd/00000003.pdd"), old);
  EXPECT_GT(Time("c/pdd/00000005.pdd"), old);
  EXPECT_GT(Time("c/pdd/99999996.pdd"), old);
  EXPECT_EQ(Time("c/pdd/00000007.pdd"), old);
  EXPECT_FALSE(std::filesystem::is_symlink(Path("c/pdd/00000004.pdd")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("c/folder")));
  char* name = PartPathName(coll, 42, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), Path("c/parts/00000042"));
  HEAP_free(gsv, gsv->heap, name);

  // The current revision that cannot be touched survives; the sweep fails.
  std::filesystem::remove(Path("c/pdd/00000005.pdd"));
  std::filesystem::create_directory(Path("c/pdd/00000005.pdd"));
  msgs.clear();
  EXPECT_EQ(PddSweep(coll), -2);
  EXPECT_TRUE(std::filesystem::exists(Path("c/pdd/00000005.pdd")));
  EXPECT_FALSE(msgs.empty());
  // A directory folder that cannot be scanned fails the sweep.
  SetPath(&coll->pdd_dir, Path("c/none"));
  EXPECT_EQ(PddSweep(coll), -2);
}

TEST(PartNumber, LastComponentWithoutExtension) {
  EXPECT_EQ(PartNumberOf("/a/b/00000042.ddd"), 42);
  EXPECT_EQ(PartNumberOf("..parts/00000007"), 7);
  EXPECT_EQ(PartNumberOf("00000000"), 0);
}

}  // namespace
