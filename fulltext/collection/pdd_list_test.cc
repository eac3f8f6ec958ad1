/*
 * Tests the partition list against real files: which revisions a sweep touches, how a refresh
 * picks and loads a directory revision, and how replace, append, remove, commit and merge change
 * the list. The fixtures build on each other: PddListTest sets the folders, and PddLoadTest adds
 * the style, the part set and helpers that write partition files and directory revisions. A load
 * test writes partitions first, then the revision that lists them, then refreshes and compares the
 * list as plain rows. File times are set by hand, because a refresh decides by time whether to
 * read the table again.
 */
#include "fulltext/collection/pdd_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

TEST(PddSweepWindow, CoversTheNewestRevisionsAcrossTheWrap) {
  // With 10 kept and 5 current the window wraps: 0 to 5 and 99999995 to 99999999 are in, 6 and
  // 99999994 are out. At 20 there is no wrap: 10 is out, 11 is in, and so is 21, which is newer
  // than the current one. With 0 kept the current revision still counts.
  struct Case {
    int32_t current, keep, d;
    bool checked;
  } cases[] = {
      {5, 10, 0, true},        {5, 10, 5, true},        {5, 10, 6, false},   {5, 10, 99999994, false},
      {5, 10, 99999995, true}, {5, 10, 99999999, true}, {20, 10, 10, false}, {20, 10, 11, true},
      {20, 10, 20, true},      {20, 10, 21, true},      {20, 0, 20, true},   {20, 0, 19, false},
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
    // Ten kept revisions make the window wrap below zero for the current revision 5 of the sweep
    // test.
    coll->policy->keep_revisions = 10;
  }
  void TearDown() override {
    // The two strings belong to the task heap, so they are freed before the base class tears that
    // down; the check covers a base setup that did not get far enough.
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
  // Sets both file times to one fixed moment long past, so a later touch gives a greater time
  // without any waiting.
  void Age(const std::string& name) {
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
};

TEST_F(PddListTest, SweepTouchesTheWindowAndKeepsTheCurrentRevision) {
  // With revision 5 current, 3, 5 and 99999996 lie in the window of ten and 7 lies outside it.
  for (const char* n : {"00000003", "00000005", "00000007", "99999996"}) {
    WriteFile(std::string("c/pdd/") + n + ".pdd", "x");
    Age(std::string("c/pdd/") + n + ".pdd");
  }
  WriteFile("c/pdd/notes.pdd", "x");
  // A revision in the window that cannot be opened is removed.
  std::filesystem::create_directory(Path("c/folder"));
  // Revision 4 is a link to a folder: the name fits the window, but it cannot be opened as a file
  // to touch.
  std::filesystem::create_symlink(Path("c/folder"), Path("c/pdd/00000004.pdd"));
  SetPath(&coll->current_pdd, Path("c/pdd/00000005.pdd"));
  // The four files were aged alike, so one time serves as the mark for each of them.
  const int64_t old = Time("c/pdd/00000007.pdd");
  msgs.clear();
  ASSERT_EQ(PddSweep(coll), 0);
  EXPECT_GT(Time("c/pdd/00000003.pdd"), old);
  EXPECT_GT(Time("c/pdd/00000005.pdd"), old);
  EXPECT_GT(Time("c/pdd/99999996.pdd"), old);
  EXPECT_EQ(Time("c/pdd/00000007.pdd"), old);
  // is_symlink looks at the link itself, so this shows the link gone, while the folder it pointed
  // to must survive.
  EXPECT_FALSE(std::filesystem::is_symlink(Path("c/pdd/00000004.pdd")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("c/folder")));
  char* name = PartPathName(coll, 42, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), Path("c/parts/00000042"));
  HEAP_free(gsv, gsv->heap, name);

  // The current revision that cannot be touched survives; the sweep fails.
  std::filesystem::remove(Path("c/pdd/00000005.pdd"));
  // A folder in place of the current revision makes the touch fail without file permissions, which
  // would not stop a test run as root.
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
  // Leading zeros do not make the number octal, the extension may be absent, and dots in a folder
  // name are not taken for one.
  EXPECT_EQ(PartNumberOf("/a/b/00000042.ddd"), 42);
  EXPECT_EQ(PartNumberOf("..parts/00000007"), 7);
  EXPECT_EQ(PartNumberOf("00000000"), 0);
}

// A collection folder with partitions and directory revisions.
class PddLoadTest : public PddListTest {
 protected:
  void SetUp() override {
    PddListTest::SetUp();
    for (const char* d : {"c/style", "c/parts"}) std::filesystem::create_directories(Path(d));
    SetPath(&coll->path, Path("c"));
    SetPath(&coll->style_ref, "../style/style");
    SetPath(&coll->temp_pdd, Path("c/pdd/temp.pdd"));
    SetPath(&coll->parts_suffix, "/parts");
    SetPath(&coll->state_file, Path("c/collectn.stp"));
    ASSERT_EQ(PddDescriptorWrite(gsv, Path("c/style/style.pdd").c_str()), 0);
    PartSetInitRecord record{};
    ASSERT_EQ(PartSetInit(gsv, &record), 0);
  }
  void TearDown() override {
    if (gsv != nullptr && coll != nullptr) {
      // The list goes before the part set, since its entries point to partitions registered there.
      PddRelease(coll);
      PartSetFree(gsv);
      for (char** p : {&coll->temp_pdd, &coll->parts_suffix, &coll->state_file}) HEAP_freeif(gsv, *p);
    }
    PddListTest::TearDown();
  }
  // c/parts/<number>.ddd with `rows` documents and no ids yet, on the
  // collection's style.
  void Partition(int number, int rows) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d", number);
    WriteFile("c/style/style.ddd",
              "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n }\n"
              " data-table: hdr\n {\n  varwidth: _DOCIDX idx\n }\n}\n$$\n");
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(std::string("c/parts/") + name + ".ddd").c_str(), 0, kSdbUpdate,
                        "../style/style.ddd"),
              0);
    const int id = SdbFieldFind(gsv, t, "_DOCID");
    for (int r = 0; r < rows; r++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, id, r, 0), 0);
    const char none[4] = {0, 0, 0, 0};
    ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, none, 4), 0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  // Writes revision <revision>.pdd listing the partitions, ids assigned from 1.
  void Directory(int revision, const std::vector<int>& numbers) {
    // The names are complete before the first c_str is taken, because a growing vector moves its
    // strings and could leave the pointers in add dangling.
    std::vector<std::string> names;
    for (int n : numbers) {
      char name[32];
      std::snprintf(name, sizeof name, "../parts/%08d", n);
      names.push_back(name);
    }
    std::vector<const char*> add;
    for (const std::string& n : names) add.push_back(n.c_str());
    add.push_back(nullptr);
    char path[32];
    std::snprintf(path, sizeof path, "c/pdd/%08d.pdd", revision);
    const std::string full = Path(path);
    PddBuildArgs a{};
    a.path = full.c_str();
    a.add_list = add.data();
    a.create_mode = -1;
    a.id_base = 0;
    a.no_side_list = 1;
    a.coll = coll;
    // The lambda runs only when the build fails and puts the posted messages into the test output.
    ASSERT_EQ(PddBuild(gsv, &a), 0) << [&] {
      std::string t;
      for (auto& m : msgs) t += m.text + "\n";
      return t;
    }();
  }
  // The part of an entry that can be compared by value; its pointers may differ from one load to
  // the next.
  struct Row {
    int32_t number;
    uint32_t first_id;
    uint16_t count;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Entries() {
    std::vector<Row> out;
    for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
      // A loaded entry must also have its partition opened, which is checked here on behalf of the
      // callers.
      EXPECT_NE(e->part, nullptr);
      out.push_back(Row{e->number, e->first_id, e->count});
    }
    return out;
  }
  // Looks a partition up among the registered ones by its path; a null result is how the tests see
  // that it was dropped.
  Part* Find(int number) {
    char name[kPathMax];
    return PartFind(gsv, PartPathName(coll, number, name), 0);
  }
};

TEST_F(PddLoadTest, RefreshLoadsTheNewestRevisionAndSkipsAnUnchangedOne) {
  Partition(1, 3);
  Partition(2, 2);
  Directory(1, {1, 2});
  ASSERT_EQ(PddRefresh(coll), 0) << [&] {
    std::string t;
    for (auto& m : msgs) t += m.text + "\n";
    return t;
  }();
  EXPECT_EQ(std::string(coll->current_pdd), Path("c/pdd/00000001.pdd"));
  // Ids run on from 1: partition 1 holds 1 to 3, so partition 2 starts at 4.
  EXPECT_EQ(Entries(), (std::vector<Row>{{1, 1, 3}, {2, 4, 2}}));
  EXPECT_EQ(coll->highest_part, 2u);
  Part* one = Find(1);
  ASSERT_NE(one, nullptr);

  // The same file time: the table is not read again (a truncated file with
  // its old time restored would fail to load).
  const int64_t time = Time("c/pdd/00000001.pdd");
  WriteFile("c/pdd/00000001.pdd", "");
  struct timespec times[2] = {{time / 1000000000, time % 1000000000}, {time / 1000000000, time % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("c/pdd/00000001.pdd").c_str(), times, 0), 0);
  EXPECT_EQ(PddRefresh(coll), 0);
  EXPECT_EQ(Find(1), one);

  // A rewrite within the same second (one nanosecond later) is seen.
  times[0].tv_nsec = times[1].tv_nsec = (time + 1) % 1000000000;
  // Both fields come from time + 1, so a nanosecond part of 999999999 carries into the seconds.
  times[0].tv_sec = times[1].tv_sec = (time + 1) / 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, Path("c/pdd/00000001.pdd").c_str(), times, 0), 0);
  WriteFile("c/pdd/00000001.pdd", "damaged");
  // Writing the file changed its time, so the chosen one is set after the write.
  ASSERT_EQ(utimensat(AT_FDCWD, Path("c/pdd/00000001.pdd").c_str(), times, 0), 0);
  msgs.clear();
  EXPECT_EQ(PddRefresh(coll), 3);
  // A failed load leaves no old entries behind: the list is empty and its partitions are no longer
  // registered.
  EXPECT_EQ(PddEntries(coll), nullptr);
  EXPECT_EQ(Find(1), nullptr);

  // A revision written by a second process is picked up; the state file's
  // mark wins over any revision.
  Partition(3, 1);
  // The child works on its own copy of the collection's memory, so the parent can learn of
  // revision 2 only from the disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a commit does: the new revision, then the sweep touches the
    // revisions in use elsewhere.
    Directory(2, {1, 2, 3});
    if (PddSweep(coll) != 0) _exit(2);
    // A failed ASSERT in Directory returns from that helper alone, so the failure is carried out
    // in the exit code. _exit ends the child without running the test teardown a second time.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PddRefresh(coll), 0);
  // Partition 2 holds ids 4 and 5, so partition 3 starts at 6.
  EXPECT_EQ(Entries(), (std::vector<Row>{{1, 1, 3}, {2, 4, 2}, {3, 6, 1}}));
  EXPECT_EQ(coll->highest_part, 3u);
  // Setting the mark drops the loaded list at once, before the next refresh, which then returns
  // the mark itself.
  ASSERT_EQ(CollMarkState(coll, 2), 0);
  EXPECT_EQ(PddEntries(coll), nullptr);
  EXPECT_EQ(Find(1), nullptr);
  EXPECT_EQ(PddRefresh(coll), 2);
  ASSERT_EQ(CollStateClear(coll), 0);
  EXPECT_EQ(PddRefresh(coll), 0);
  EXPECT_EQ(Entries().size(), 3u);
}

// Keeps a copy of each record, so that the test can look at it after the callback has returned;
// the context is the vector to fill.
long Changed(intptr_t record, intptr_t context) {
  auto* r = reinterpret_cast<PddEventRecord*>(record);
  auto* seen = reinterpret_cast<std::vector<PddEventRecord>*>(context);
  seen->push_back(*r);
  return 0;
}

TEST_F(PddLoadTest, ReplaceAMergedRunCommitAndReadBack) {
  for (int n : {1, 2, 3}) Partition(n, n == 1 ? 3 : n == 2 ? 2 : 1);
  Directory(1, {1, 2, 3});
  ASSERT_EQ(PddRefresh(coll), 0);
  std::vector<PddEventRecord> seen;
  coll->status_callback = reinterpret_cast<void*>(Changed);
  coll->status_context = &seen;
  coll->notify_mask = kPddEventChanged;
  Part* three = Find(3);
  ASSERT_NE(three, nullptr);
  const uint32_t next = coll->next_doc_id;

  // Partition 4 is the merge of 1 and 2 (five documents, the ids kept).
  Partition(4, 5);
  const std::string p1 = Path("c/parts/00000001"), p2 = Path("c/parts/00000002"),
                    p4 = Path("c/parts/00000004");
  const char* old[] = {p1.c_str(), p2.c_str(), nullptr};
  ASSERT_EQ(PddReplace(coll, p4.c_str(), old), 0);
  // Partition 4 takes over first id 1 of the run and covers 3 + 2 = 5 documents, so partition 3
  // keeps its first id 6.
  EXPECT_EQ(Entries(), (std::vector<Row>{{4, 1, 5}, {3, 6, 1}}));
  // The same pointer shows that a partition outside the replaced run stays open.
  EXPECT_EQ(Find(3), three);
  EXPECT_EQ(Find(1), nullptr);
  EXPECT_EQ(Find(2), nullptr);
  EXPECT_EQ(coll->next_doc_id, next);
  EXPECT_EQ(coll->highest_part, 4u);

  // Appending and removing, then the commit's temp.pdd installed by rename.
  Partition(5, 2);
  const std::string p5 = Path("c/parts/00000005"), p3 = Path("c/parts/00000003");
  const char* add[] = {p5.c_str(), nullptr};
  ASSERT_EQ(PddAppend(coll, add), 0);
  EXPECT_EQ(PddAppend(coll, nullptr), 0);
  const char* drop[] = {p3.c_str(), nullptr};
  ASSERT_EQ(PddRemove(coll, drop), 0);
  EXPECT_EQ(Find(3), nullptr);
  const uint32_t revision = coll->revision;
  ASSERT_EQ(PddCommit(coll, 0, 1), 0);
  EXPECT_EQ(coll->revision, revision + 1);
  // Replace, append, remove and commit together give a single event.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size, 56);
  EXPECT_EQ(seen[0].version, 0x0120);
  EXPECT_EQ(seen[0].event, 0x0800);
  EXPECT_EQ(seen[0].collection, coll);
  const std::vector<Row> committed = Entries();
  ASSERT_EQ(committed.size(), 2u);
  EXPECT_EQ(committed[1].number, 5);
  EXPECT_EQ(committed[1].count, 2);
  // Plays the last step of a commit: temp.pdd becomes the newest numbered revision, which the
  // refresh then picks.
  std::filesystem::rename(Path("c/pdd/temp.pdd"), Path("c/pdd/00000002.pdd"));
  ASSERT_EQ(PddSweep(coll), 0);
  EXPECT_EQ(PddRefresh(coll), 0);
  EXPECT_EQ(std::string(coll->current_pdd), Path("c/pdd/00000002.pdd"));
  EXPECT_EQ(Entries(), committed);
  EXPECT_EQ(seen.size(), 2u);
  // TearDown releases once more, so a second release must be harmless, as must freeing a null
  // list.
  PddRelease(coll);
  PddListFree(coll, nullptr);
}

TEST_F(PddLoadTest, MergeOfARunGrowsTheNextNumberOnlyUpwards) {
  for (int n : {1, 2}) Partition(n, n == 1 ? 3 : 2);
  Partition(4, 4);
  Partition(5, 6);
  Directory(1, {1, 2});
  // Partitions 1 and 2 hold 3 + 2 = 5 documents. Four in the merged one leave the next number
  // alone, six push it up by one.
  struct Case {
    int number;
    uint16_t count;
    uint32_t growth;
  } cases[] = {{4, 4, 0}, {5, 6, 1}};
  for (const Case& c : cases) {
    // Each case starts from a fresh load: a directory time of 0 differs from the file's, so the
    // refresh reads the table again.
    PddRelease(coll);
    coll->directory_time = 0;
    coll->next_doc_id = CollFirstDocId(coll);
    ASSERT_EQ(PddRefresh(coll), 0);
    const uint32_t next = coll->next_doc_id;
    // PddMerge takes the entry over, so it must come from the task heap and is not freed here.
    auto* fresh = static_cast<PddEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(PddEntry), kColourApi));
    ASSERT_NE(fresh, nullptr);
    *fresh = PddEntry{};
    fresh->number = c.number;
    fresh->first_id = 1;
    fresh->count = c.count;
    ASSERT_EQ(PddMerge(coll, fresh, 0), 0) << c.number;
    EXPECT_EQ(coll->next_doc_id, next + c.growth) << c.number;
    EXPECT_EQ(Entries(), (std::vector<Row>{{c.number, 1, c.count}})) << c.number;
  }

  // A first id between two entries' ids fails; no entries are left.
  PddRelease(coll);
  coll->directory_time = 0;
  ASSERT_EQ(PddRefresh(coll), 0);
  auto* fresh = static_cast<PddEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(PddEntry), kColourApi));
  ASSERT_NE(fresh, nullptr);
  *fresh = PddEntry{};
  fresh->number = 4;
  // Id 2 lies inside partition 1's ids 1 to 3, so the new entry cannot stand for a run of whole
  // entries.
  fresh->first_id = 2;
  fresh->count = 4;
  msgs.clear();
  EXPECT_EQ(PddMerge(coll, fresh, 0), -2);
  EXPECT_EQ(PddEntries(coll), nullptr);
  EXPECT_TRUE(Posted(kMsgPddBadIds));
}

}  // namespace
