// Cleaning a real collection: files planted with set times, judged against
// the collection's reference time.
#include "fulltext/collection/coll_clean.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr int64_t kUnixRef = 1700000000;  // the reference time, as system seconds
constexpr int64_t kDay = 86400;

class CleanTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    c->reference_time = static_cast<uint32_t>(kUnixRef + kEngineEpochOffset);
    c->highest_part = 1000;
    c->policy->housekeeping_age = 600;
    original_pdd = c->current_pdd != nullptr ? c->current_pdd : "";
    SetCurrentPdd("00000003.pdd");
  }
  void SetCurrentPdd(const std::string& name) {
    Plant("c/pdd/" + name, 10 * kDay);
    HEAP_freeif(gsv, c->current_pdd);
    c->current_pdd = HEAP_strdup(gsv, gsv->heap, Path("c/pdd/" + name).c_str(), kColourApi);
  }
  // A file modified `age` seconds before the reference time.
  void Plant(const std::string& rel, int64_t age) {
    if (!std::filesystem::exists(Path(rel))) WriteFile(rel, "x");
    const timespec times[2] = {{kUnixRef - age, 0}, {kUnixRef - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0) << rel;
  }
  std::string original_pdd;
  bool Has(const std::string& rel) { return std::filesystem::exists(Path(rel)); }
};

TEST_F(CleanTest, RemovesOnlyOldSupersededAndUnnamedFiles) {
  struct Case {
    const char* file;
    int64_t age;
    bool survives;
  };
  const std::vector<Case> cases = {
      {"c/pdd/00000001.pdd", 601, false},  // superseded and old
      {"c/pdd/00000002.pdd", 599, true},   // superseded, young
      {"c/assists/00000001.wld", 601, false},
      {"c/assists/00000002.wld", 100 * kDay, true},  // the current word list
      {"c/assists/00000040.abt", 601, false},
      {"c/assists/00000050.abt", 100 * kDay, true},  // the current about file
      {"c/temp/t0000001.tmp", 2 * kDay, false},      // temp: a day, whatever the policy
      {"c/temp/t0000002.tmp", kDay - 3600, true},
      {"c/parts/00000005.ddd", 601, false},  // orphan of a broken merge
      {"c/parts/00000005.mrg", 601, false},
      {"c/parts/00000006.ddd", 100 * kDay, true},  // orphan without ".mrg"
      {"c/parts/00000007.ddd", 100 * kDay, true},  // reserved by a running job
      {"c/parts/00000007.mrg", 100 * kDay, true},
  };
  for (const Case& k : cases) Plant(k.file, k.age);
  ASSERT_EQ(ReservedNumberAdd(c, 7), 0);
  EXPECT_EQ(CollClean(c), 1);
  for (const Case& k : cases) EXPECT_EQ(Has(k.file), k.survives) << k.file;
  EXPECT_TRUE(Has("c/pdd/00000003.pdd"));
  // A reserved number is no orphan; the numbers held are those found.
  EXPECT_EQ(c->orphan_count, 2);
}

TEST_F(CleanTest, TempFilesNamedByTheLogOrTheQueueSurvive) {
  c->policy->housekeeping_age = 7 * kDay;
  std::filesystem::remove(Path("c/pdd/00000003.pdd"));
  HEAP_freeif(gsv, c->current_pdd);
  c->current_pdd = HEAP_strdup(gsv, gsv->heap, original_pdd.c_str(), kColourApi);
  for (const char* f : {"c/temp/t0000003.blk", "c/temp/t0000004.blk", "c/temp/t0000005.blk"}) {
    WriteFile(f, "SrkQgwKey: x\n<<EOD>>\n");
  }
  // One bulk file is named by a running transaction, one by a queued
  // request file; the third by nobody.
  ASSERT_EQ(Submit(kReqBulkAdd, {"temp/t0000003.blk"}, 0, 0, 1), 0);
  c->service_mode = kWorkAllowAdd;
  TransNode* running = nullptr;
  int blocked = 0;
  ASSERT_EQ(WorkStart(root, c, &running, &blocked), 0) << Log();
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(Submit(kReqBulkAdd, {Path("c/temp/t0000004.blk")}, 0, 0, 1), 0);
  for (const char* f : {"c/temp/t0000003.blk", "c/temp/t0000004.blk", "c/temp/t0000005.blk"})
    Plant(f, 2 * kDay);
  EXPECT_EQ(CollClean(c), 0);
  EXPECT_TRUE(Has("c/temp/t0000003.blk"));
  EXPECT_TRUE(Has("c/temp/t0000004.blk"));
  EXPECT_FALSE(Has("c/temp/t0000005.blk"));
  TransLockFileRelease(root, c, running->number);
  TransFree(running);
}

TEST_F(CleanTest, ReferenceTimeZeroAndOptimizeRun) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  auto plant_real = [&](const std::string& rel, int64_t age) {
    WriteFile(rel, "x");
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0);
  };
  plant_real("c/pdd/00000001.pdd", 2 * kDay);
  plant_real("c/assists/00000001.wld", 2 * kDay);
  plant_real("c/assists/00000002.wld", 0);
  plant_real("c/parts/00000005.ddd", 2 * kDay);
  plant_real("c/parts/00000005.mrg", 2 * kDay);
  plant_real("c/temp/t0000001.tmp", 2 * kDay);
  // Reference time 0: nothing superseded is old; then the time becomes now
  // and orphans and temp files are judged against it.
  c->reference_time = 0;
  EXPECT_EQ(CollClean(c), 1);
  EXPECT_TRUE(Has("c/pdd/00000001.pdd"));
  EXPECT_TRUE(Has("c/assists/00000001.wld"));
  EXPECT_FALSE(Has("c/parts/00000005.mrg"));
  EXPECT_FALSE(Has("c/temp/t0000001.tmp"));
  EXPECT_NE(c->reference_time, 0u);
  // The optimize entry's run: every superseded file is old, however young.
  plant_real("c/pdd/00000002.pdd", 0);
  plant_real("c/parts/00000008.ddd", 0);
  plant_real("c/parts/00000008.mrg", 0);
  c->reference_time = 0xFFFFFFFFu;
  EXPECT_EQ(CollClean(c), 1);
  for (const char* f :
       {"c/pdd/00000001.pdd", "c/pdd/00000002.pdd", "c/assists/00000001.wld", "c/parts/00000008.ddd"}) {
    EXPECT_FALSE(Has(f)) << f;
  }
  EXPECT_TRUE(Has("c/pdd/00000003.pdd"));
}

TEST_F(CleanTest, AtMostAHundredOrphansARun) {
  for (int n = 100; n < 250; n++) {
    char name[64];
    std::snprintf(name, sizeof name, "c/parts/%08d.mrg", n);
    Plant(name, kDay);
  }
  EXPECT_EQ(CollClean(c), 1);
  EXPECT_EQ(Files("c/parts").size(), 50u);
  EXPECT_EQ(CollClean(c), 1);
  EXPECT_TRUE(Files("c/parts").empty());
  EXPECT_EQ(CollClean(c), 0);
}

TEST_F(CleanTest, MissingFolderFailsTheRun) {
  std::filesystem::remove_all(Path("c/temp"));
  EXPECT_EQ(CollClean(c), -2);
}

}  // namespace
