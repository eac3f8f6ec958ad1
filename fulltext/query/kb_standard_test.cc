// The standard knowledge bases over topic sets on disk: opening by name,
// stamps, upgrades and the task start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/driver_manager.h"

namespace {

// Fixture for sets written to real files: each test makes its sets, closes them and then lets the
// registry open them by path.
class KbStandardTest : public TopsetTask {
 protected:
  // Writes a set with stamps and one topic of the given name.
  void MakeSet(const std::string& file, uint32_t kb_class, int major, int minor, const char* topic) {
    std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
    Kb* kb = Open(file, kb_class | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(KbInfoSet(gsv, kb, kKbInfoStampMajor, major), 0);
    ASSERT_EQ(KbInfoSet(gsv, kb, kKbInfoStampMinor, minor), 0);
    TpcNodeId n = 0;
    ASSERT_EQ(TpcNodeNew(gsv, kb, &n, topic, kOpRowOr), 0);
    // Closed here so that the test's own open starts from the file and not from a set still in
    // use.
    TpcSetClose(gsv, kb);
  }
  // Gives 0 for a null knowledge base as well as for an unknown name, so callers can compare with
  // 0 without checking the pointer first.
  TpcNodeId Named(Kb* kb, const char* name) {
    intptr_t n = 0;
    return kb != nullptr && TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &n) == 0
               ? static_cast<TpcNodeId>(n)
               : 0;
  }
  // Stands in for the definition reader: it merges nothing, but notes the backup path and whether
  // it was given a user set together with a system set. Returning 0 lets the upgrade finish.
  static int Merge(Gsv*, Kb* kb, const char* path, Kb* system) {
    merged_path = path;
    merged_into_user = (kb->flags & kKbUserClass) != 0 && system != nullptr;
    return 0;
  }
  // Static because the reader is a plain function pointer and cannot reach the fixture object.
  // Nothing resets these between tests.
  static inline std::string merged_path;
  static inline bool merged_into_user = false;
};

TEST_F(KbStandardTest, SystemFolderAndUserFileOpenUnderTheWorkingBase) {
  // Both sets carry stamp 3.1, so they open together without an upgrade.
  MakeSet("sys/00000001.std", kKbSystemClass, 3, 1, "shipped");
  MakeSet("mine.utd", kKbUserClass, 3, 1, "own");
  // The system path names a folder in which the set is found, the user path the set file itself.
  ASSERT_EQ(KbOpenByName(gsv, Path("sys").c_str(), Path("mine.utd").c_str()), 0);
  Kb* system = KbByClass(gsv, kKbClassSystem, 0);
  Kb* user = KbByClass(gsv, kKbClassUser, 0);
  ASSERT_NE(system, nullptr);
  ASSERT_NE(user, nullptr);
  EXPECT_NE(Named(system, "shipped"), 0u);
  EXPECT_NE(Named(user, "own"), 0u);
  Kb* working = KbDefault(gsv, nullptr);
  ASSERT_EQ(working, KbByClass(gsv, kKbClassWorking, 0));
  EXPECT_NE(Named(working, "own"), 0u);  // the working base lies over the user set
  KbRegistry* r = KbRegistryGet(gsv, false);
  // The first index picks the set (0 system, 1 user), the second the part of the stamp (0 major, 1
  // minor).
  EXPECT_EQ(r->topic_state.stamps[0][0], 3u);
  EXPECT_EQ(r->topic_state.stamps[1][1], 1u);

  // The system overlay refuses every change.
  Kb* overlay = KbByClass(gsv, kKbClassOverlay, 1);
  ASSERT_NE(overlay, nullptr);
  // The overlay shows the system set's rows under its own handle base, so the row bits of the
  // system node joined with that base name the same topic through the overlay.
  const TpcNodeId shipped = overlay->slot.handle_base | (Named(system, "shipped") & kTpcRowMask);
  msgs.clear();
  EXPECT_NE(TpcNodeRename(gsv, shipped, "changed"), 0);
  EXPECT_TRUE(Posted(kMsgTpcBaseRow));
  KbRegistryFree(gsv);
  EXPECT_EQ(KbByClass(gsv, kKbClassSystem, 0), nullptr);
}

TEST_F(KbStandardTest, OutOfDateUserSetIsKeptWithoutADefinitionReader) {
  MakeSet("sys/00000001.std", kKbSystemClass, 4, 0, "shipped");
  MakeSet("mine.utd", kKbUserClass, 3, 0, "own");
  // Kept to show, byte by byte, that an upgrade without a reader leaves the user file alone.
  const std::string before = ReadFile("mine.utd");
  KbSetDefinitionReader(gsv, nullptr);
  msgs.clear();
  // System 4.0 against user 3.0 starts an upgrade, which stops for want of a reader. The stamps
  // still differ at the next open, yet the call returns 0.
  ASSERT_EQ(KbOpenByName(gsv, Path("sys").c_str(), Path("mine.utd").c_str()), 0);
  EXPECT_TRUE(Posted(kMsgKbUpgrading));
  EXPECT_TRUE(Posted(kMsgKbStampMajor));  // from the second, checking open
  EXPECT_FALSE(Posted(kMsgKbUpgraded));
  EXPECT_EQ(ReadFile("mine.utd"), before);
  // A major difference leaves neither set: the working base is an empty one.
  EXPECT_EQ(KbByClass(gsv, kKbClassSystem, 0), nullptr);
  EXPECT_NE(KbDefault(gsv, nullptr), nullptr);
}

TEST_F(KbStandardTest, OutOfDateUserSetIsRebuiltFromTheSystemSet) {
  MakeSet("sys/00000001.std", kKbSystemClass, 4, 2, "shipped");
  MakeSet("mine.utd", kKbUserClass, 4, 1, "own");
  // The reader is kept in the registry record, so the record is made first.
  KbRegistryInit(gsv);
  KbSetDefinitionReader(gsv, Merge);
  msgs.clear();
  // Here only the minor stamps differ, 4.2 against 4.1, and that too is enough for a rebuild.
  ASSERT_EQ(KbOpenByName(gsv, Path("sys").c_str(), Path("mine.utd").c_str()), 0);
  EXPECT_TRUE(Posted(kMsgKbUpgrading));
  EXPECT_TRUE(Posted(kMsgKbUpgraded));
  EXPECT_FALSE(Posted(kMsgKbStampMinor));  // quiet on the first open, current on the second
  // The backup lies beside the user set, with the extension ".utd" replaced by ".ubk".
  EXPECT_EQ(merged_path, Path("mine.ubk"));
  EXPECT_TRUE(merged_into_user);
  Kb* user = KbByClass(gsv, kKbClassUser, 0);
  ASSERT_NE(user, nullptr);
  // The rebuilt user set starts as a copy of the system set, hence the system topic in it. The
  // topic "own" could come back only through the reader, and Merge adds nothing.
  EXPECT_NE(Named(user, "shipped"), 0u);
  EXPECT_NE(KbByClass(gsv, kKbClassSystem, 0), nullptr);
}

TEST_F(KbStandardTest, TaskStartOpensTheSetsOfItsPreferences) {
  MakeSet("sys/00000001.std", kKbSystemClass, 1, 1, "shipped");
  MakeSet("mine.utd", kKbUserClass, 1, 1, "own");
  KbQueryInstallHooks();
  const std::string prefs = Path("defaults");
  // The preferences name the system folder and the user file, the same two paths KbOpenByName
  // takes.
  WriteFile("defaults", "$control: 1\nsys_topics: \"" + Path("sys") + "\"\nusr_topics: \"" +
                            Path("mine.utd") + "\"\n$$\n");
  ASSERT_EQ(ENG_topicsinit(gsv, prefs.c_str()), 0);
  EXPECT_NE(Named(KbByClass(gsv, kKbClassSystem, 0), "shipped"), 0u);
  EXPECT_NE(Named(KbByClass(gsv, kKbClassUser, 0), "own"), 0u);
}

TEST_F(KbStandardTest, SessionTopicSlotsOpenAndRefreshTheSystemSet) {
  MakeSet("sys/00000001.std", kKbSystemClass, 1, 1, "shipped");
  KbQueryInstallHooks();
  SessionServices services{};
  KbSessionServices(&services);
  TaskRoot root{};
  // The slots take a session root; the task is the one field set here.
  root.task = gsv;
  ASSERT_EQ(services.topics_open(&root, Path("sys").c_str(), 1), 0);
  EXPECT_NE(Named(KbByClass(gsv, kKbClassSystem, 0), "shipped"), 0u);

  // A newer set appears and the one loaded changes on disk: a refresh loads
  // the newest.
  MakeSet("sys/00000002.std", kKbSystemClass, 1, 2, "newer");
  // Moved five seconds ahead, so the change shows even where file times are coarse.
  const auto later = std::filesystem::last_write_time(Path("sys/00000001.std")) + std::chrono::seconds(5);
  std::filesystem::last_write_time(Path("sys/00000001.std"), later);
  services.topics_refresh(&root, 1);
  // Looked up again, since the refresh puts another set in place of the one opened before.
  Kb* system = KbByClass(gsv, kKbClassSystem, 0);
  EXPECT_NE(Named(system, "newer"), 0u);
  EXPECT_EQ(Named(system, "shipped"), 0u);
  // The stamps follow the newly loaded set: the system minor goes from 1 to 2.
  EXPECT_EQ(KbRegistryGet(gsv, false)->topic_state.stamps[0][1], 2u);
  services.topics_close(&root);
}

}  // namespace
