/*
 * Tests the numbered-file, topic-set, index-path and stamp functions on real files in the
 * fixture's folder, with a fake registry in place of the knowledge-base layer. The fake holds the
 * topic state and counts opens, frees and stale marks; since its operations are plain function
 * pointers, they reach the running test's fake through the global g_fake. Set-up installs the
 * fake, and tear-down closes the system set while the fake is still installed. The system topic
 * set test depends on the order of its steps, as later checks build on counters left by earlier
 * ones.
 */
#include "fulltext/collection/topics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// A knowledge-base registry that only holds the topic state and counts what
// the topic-set layer asks of it.
struct FakeRegistry {
  KbTopicState state{};
  int opened = 0;
  int freed = 0;
  int stale = 0;
  intptr_t root = 1;
  intptr_t next_root = 1;  // the root node the next open gives
};
FakeRegistry* g_fake = nullptr;

// The entries follow the field order of KbRegistryOps; init is null because the code under test
// does not call it. by_class gives null until the first open, like a session with nothing loaded.
const KbRegistryOps kFakeOps{
    nullptr,
    [](Gsv*) { g_fake->freed++; },
    [](Gsv*, const char*, const char*) {
      g_fake->opened++;
      g_fake->root = g_fake->next_root;
      return 0;
    },
    [](Gsv*, int, int) -> void* { return g_fake->opened > 0 ? g_fake : nullptr; },
    [](Gsv*, void*) { return g_fake->root; },
    [](Gsv*) { return &g_fake->state; },
    [](Gsv*) { g_fake->stale++; },
};

class TopicsTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    g_fake = &fake;
    KbRegistrySetOps(&kFakeOps);
    root.task = gsv;
  }
  void TearDown() override {
    // Closing has to come before the table is withdrawn: without the table the record could not be
    // found and would stay allocated.
    if (gsv != nullptr) SysTopicsClose(&root);
    KbRegistrySetOps(nullptr);
    g_fake = nullptr;
    CollTask::TearDown();
  }
  std::string Latest(const std::string& folder, const char* pattern, const char* ext, int* rc = nullptr) {
    // The preset text shows whether a miss left out alone.
    char out[kPathMax] = "unchanged";
    const int r = NumberedFileLatest(gsv, Path(folder).c_str(), out, pattern, ext);
    if (rc != nullptr) *rc = r;
    return out;
  }
  std::string Next(const std::string& folder, const char* pattern, const char* ext) {
    char out[kPathMax] = "";
    EXPECT_EQ(NumberedFileNext(gsv, Path(folder).c_str(), out, pattern, ext), 0);
    return out;
  }
  void Files(const std::string& folder, std::initializer_list<const char*> names) {
    // Runs even for an empty list, which is how a test gets an empty folder.
    std::filesystem::create_directories(Path(folder));
    for (const char* n : names) WriteFile(folder + "/" + n, "x");
  }
  FakeRegistry fake;
  TaskRoot root{};
};

TEST_F(TopicsTest, NumbersWrap) {
  EXPECT_TRUE(NumberedNewer(99999999, 1));
  EXPECT_FALSE(NumberedNewer(1, 99999999));
  EXPECT_TRUE(NumberedNewer(5, 6));
  EXPECT_FALSE(NumberedNewer(6, 5));
  EXPECT_FALSE(NumberedNewer(7, 7));
  // Both edges of the window: 55555554 ahead is newer, 55555555 is not, and going back to 0 takes
  // at least 55555556.
  EXPECT_TRUE(NumberedNewer(0, 55555554));
  EXPECT_FALSE(NumberedNewer(0, 55555555));
  EXPECT_TRUE(NumberedNewer(55555556, 0));
  EXPECT_FALSE(NumberedNewer(55555555, 0));

  // Whichever order the folder lists them in.
  for (auto names : {std::vector<const char*>{"99999999.abt", "00000001.abt"},
                     std::vector<const char*>{"00000001.abt", "99999999.abt"}}) {
    std::filesystem::remove_all(Path("a"));
    std::filesystem::create_directories(Path("a"));
    for (const char* n : names) WriteFile(std::string("a/") + n, "x");
    EXPECT_EQ(Latest("a", "????????.abt", "abt"), Path("a/00000001.abt"));
    EXPECT_EQ(Next("a", "????????.abt", "abt"), Path("a/00000002.abt"));
  }
  Files("b", {"99999999.abt"});
  // 99999999 + 1 wraps to 0.
  EXPECT_EQ(Next("b", "????????.abt", "abt"), Path("b/00000000.abt"));
}

TEST_F(TopicsTest, NumberedNamesAndMisses) {
  // Names that are not eight digits are no revisions.
  Files("a", {"1234567.abt", "123456789.abt", "0000000x.abt", "00000004.wld", "00000002.abt"});
  // The pattern *.abt lets names of other lengths through, so it is the digit check that drops
  // them; 00000004.wld fails the pattern.
  EXPECT_EQ(Latest("a", "*.abt", "abt"), Path("a/00000002.abt"));
  // Nothing matches: out unchanged; an empty folder numbers from 0.
  Files("empty", {});
  EXPECT_EQ(Latest("empty", "????????.abt", "abt"), "unchanged");
  EXPECT_EQ(Next("empty", "????????.abt", "abt"), Path("empty/00000000.abt"));
  int rc = 0;
  EXPECT_EQ(Latest("missing", "????????.abt", "abt", &rc), "unchanged");
  EXPECT_EQ(rc, -2);
  // The extension is retried in lower case and written that way.
  Files("low", {"00000003.abt"});
  EXPECT_EQ(Latest("low", "????????.ABT", "ABT"), Path("low/00000003.abt"));
  EXPECT_EQ(Next("low", "????????.ABT", "ABT"), Path("low/00000004.abt"));
  Files("up", {"00000003.ABT", "00000009.abt"});
  // The upper-case match ends the search, so the higher 00000009.abt is not considered.
  EXPECT_EQ(Latest("up", "????????.ABT", "ABT"), Path("up/00000003.ABT"));
}

TEST_F(TopicsTest, TopicSetPathForms) {
  char out[kPathMax];
  // A folder of numbered files.
  Files("news", {"00000004.std", "00000005.std", "00000001.utd"});
  EXPECT_STREQ(TopsetFind(gsv, kTopicsSystem, Path("news").c_str(), out), Path("news/00000005.std").c_str());
  EXPECT_STREQ(TopsetFind(gsv, kTopicsUser, Path("news").c_str(), out), Path("news/00000001.utd").c_str());
  // A folder without numbered files names <folder>/systop/<name>.std.
  Files("legal/systop", {"legal.std"});
  EXPECT_STREQ(TopsetFind(gsv, kTopicsSystem, Path("legal").c_str(), out),
               Path("legal/systop/legal.std").c_str());
  EXPECT_EQ(TopsetFind(gsv, kTopicsUser, Path("legal").c_str(), out), nullptr);
  // A path with the set's extension is the file itself.
  WriteFile("own.std", "x");
  EXPECT_STREQ(TopsetFind(gsv, kTopicsSystem, Path("own.std").c_str(), out), Path("own.std").c_str());
  // The extension matches without regard to case, so the path is taken as a file itself; no file
  // has that spelling on a case-sensitive file system, and out gets the pattern.
  EXPECT_STREQ(TopsetFind(gsv, kTopicsSystem, Path("OWN.STD").c_str(), out), nullptr);
  EXPECT_EQ(std::string(out), Path("OWN.STD/????????.std"));
  EXPECT_TRUE(TopsetProbe(gsv, Path("news").c_str()));
  EXPECT_FALSE(TopsetProbe(gsv, Path("nothing").c_str()));
}

TEST_F(TopicsTest, TopicIndexPaths) {
  char out[kPathMax];
  Files("news", {"00000007.std"});
  SetPath(&coll->topicidx_dir, Path("c/topicidx"));
  std::filesystem::create_directories(Path("c/topicidx"));
  EXPECT_STREQ(TopicIndexPath(coll, kTopicsSystem, Path("news").c_str(), "00000012", out, 0),
               Path("c/topicidx/news/00000007/00000012.sid").c_str());
  EXPECT_FALSE(std::filesystem::exists(Path("c/topicidx/news")));
  // The trailing slash must lead to the same news folder, which create 1 now makes.
  EXPECT_NE(TopicIndexPath(coll, kTopicsSystem, Path("news/").c_str(), "00000012", out, 1), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(Path("c/topicidx/news/00000007")));
  EXPECT_EQ(TopicIndexPath(coll, kTopicsUser, Path("news").c_str(), "00000012", out, 0), nullptr);  // no utd
  EXPECT_STREQ(out, "");
  // No system topic set open: none.
  EXPECT_EQ(TopicIndexPath(coll, kTopicsSystem, nullptr, "p", out, 0), nullptr);
  // A path-only collection keeps its indexes beside the set.
  coll->eng.state = kCollPathOnly;
  // /sets/news need not exist, since in this state the path is put together without looking for
  // the set's file.
  EXPECT_STREQ(TopicIndexPath(coll, kTopicsSystem, "/sets/news", "p1", out, 0), "/sets/news/sysind/p1.sid");
  EXPECT_STREQ(TopicIndexPath(coll, kTopicsUser, "/sets/news", "p1", out, 0), "/sets/news/usrind/p1.uid");
  // Opening the set gives the null set path below something to resolve to.
  ASSERT_EQ(SysTopicsOpen(&root, Path("news").c_str(), 1), 0);
  EXPECT_STREQ(TopicIndexPath(coll, kTopicsSystem, nullptr, "p1", out, 0),
               (Path("news") + "/sysind/p1.sid").c_str());
}

TEST_F(TopicsTest, StampChecks) {
  WriteFile("srk10.sid",
            "$control: 1\ndescriptor:\n{\n data-table: hdr\n {\n"
            "  fixwidth: TOPSTAMP_MAJ 4 SIGNED-INTEGER\n  fixwidth: TOPSTAMP_MIN 4 SIGNED-INTEGER\n"
            "  fixwidth: _DIDSTAMP 4 SIGNED-INTEGER\n }\n}\n$$\n");
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("p.sid").c_str(), 0, kSdbUpdate, "sid"), 0);
  fake.state.stamps[0][0] = 10;
  fake.state.stamps[0][1] = 20;
  fake.state.stamps[1][0] = 30;
  fake.state.stamps[1][1] = 40;
  ASSERT_EQ(TopStampCheck(gsv, t, 555, kTopicsSystem, 1), 0);
  EXPECT_EQ(TopStampCheck(gsv, t, 555, kTopicsSystem, 0), 0);
  EXPECT_EQ(TopStampCheck(gsv, t, 0, kTopicsSystem, 0), 0);
  EXPECT_EQ(TopStampCheck(gsv, t, 556, kTopicsSystem, 0), 1);
  // The user row holds 30 and 40 against the stored 10 and 20, so the major stamp fails first.
  EXPECT_EQ(TopStampCheck(gsv, t, 555, kTopicsUser, 0), 2);
  fake.state.stamps[0][1] = 21;
  EXPECT_EQ(TopStampCheck(gsv, t, 555, kTopicsSystem, 0), 3);
  fake.state.stamps[0][0] = 11;
  EXPECT_EQ(TopStampCheck(gsv, t, 555, kTopicsSystem, 0), 2);
  ASSERT_EQ(TopStampCheck(gsv, t, 0, kTopicsUser, 1), 0);
  EXPECT_EQ(TopStampCheck(gsv, t, 555, kTopicsUser, 0), 0);  // _DIDSTAMP kept
  ASSERT_EQ(SdbClose(gsv, t), 0);
  // A table without the stamps is out of date, and cannot take them.
  WriteFile("srk10.bad",
            "$control: 1\ndescriptor:\n{\n data-table: hdr\n {\n  fixwidth: X 4 SIGNED-INTEGER\n }\n}\n$$\n");
  ASSERT_EQ(SdbCreate(gsv, &t, Path("q.bad").c_str(), 0, kSdbUpdate, "bad"), 0);
  EXPECT_EQ(TopStampCheck(gsv, t, 1, kTopicsSystem, 0), 1);
  EXPECT_EQ(TopStampCheck(gsv, t, 0, kTopicsSystem, 0), 2);
  // The write fails at TOPSTAMP_MAJ, the first field it looks up.
  EXPECT_EQ(TopStampCheck(gsv, t, 0, kTopicsSystem, 1), -2);
  ASSERT_EQ(SdbClose(gsv, t), 0);
}

TEST_F(TopicsTest, SystemTopicSet) {
  // 246 characters are accepted, 247 refused.
  const std::string base = Path("t");
  // Fills the name up so that base, slash and filler come to exactly 246.
  std::string ok = base + "/" + std::string(246 - base.size() - 1, 'x');
  std::string too_long = ok + "y";
  ASSERT_EQ(ok.size(), 246u);
  EXPECT_EQ(SysTopicsOpen(&root, too_long.c_str(), 1), -2);
  EXPECT_EQ(Texts(kMsgTopicsPathLong),
            (std::vector<std::string>{"Topic set path longer than 246 characters"}));
  // An optional set turns the same refusal into 0, and no record is made.
  EXPECT_EQ(SysTopicsOpen(&root, too_long.c_str(), 0), 0);
  EXPECT_EQ(fake.state.system, nullptr);
  msgs.clear();
  EXPECT_EQ(SysTopicsOpen(&root, ok.c_str(), 0), 0);
  EXPECT_TRUE(Posted(kMsgTopicsNoFile));  // nothing there: posted, closed
  EXPECT_EQ(fake.state.system, nullptr);
  // The messages were cleared above, so this shows that 246 characters passed the length check.
  EXPECT_FALSE(Posted(kMsgTopicsPathLong));
  // A required set with no file keeps its record, holding the pattern.
  EXPECT_EQ(SysTopicsOpen(&root, ok.c_str(), 1), 0);
  ASSERT_NE(fake.state.system, nullptr);
  EXPECT_EQ(fake.state.system->path, ok);
  SysTopicsClose(&root);

  // A set that is found is opened; a refresh reopens only when the current
  // file changed.
  fake.stale = 0;
  Files("news", {"00000001.std"});
  ASSERT_EQ(SysTopicsOpen(&root, Path("news").c_str(), 0), 0);
  ASSERT_NE(fake.state.system, nullptr);
  EXPECT_EQ(std::string(fake.state.system->current), Path("news/00000001.std"));
  EXPECT_EQ(fake.opened, 1);
  // The first open had no knowledge base to read, so the old root was 0 and differs from the new
  // root 1.
  EXPECT_EQ(fake.stale, 1);
  // The file's time is unchanged, so the refresh returns before any reopening.
  EXPECT_EQ(SysTopicsRefresh(&root, 1), 0);
  EXPECT_EQ(fake.opened, 1);
  // Moves the time ten seconds on, so it differs from the recorded one without waiting.
  auto touch = [&](const char* name) {
    const auto p = Path(std::string("news/") + name);
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(10));
  };
  Files("news", {"00000002.std"});
  // Adding 00000002.std is not enough: the refresh looks for a newer file once the time of the
  // current one has changed.
  touch("00000001.std");
  EXPECT_EQ(SysTopicsRefresh(&root, 1), 0);
  EXPECT_EQ(std::string(fake.state.system->current), Path("news/00000002.std"));
  EXPECT_EQ(fake.opened, 2);
  EXPECT_EQ(fake.stale, 1);  // the root node stayed the same
  // The next open moves the root from 1 to 2, which marks the engines stale a second time.
  fake.next_root = 2;
  Files("news", {"00000003.std"});
  touch("00000002.std");
  EXPECT_EQ(SysTopicsRefresh(&root, 1), 0);
  EXPECT_EQ(fake.stale, 2);
}

}  // namespace
