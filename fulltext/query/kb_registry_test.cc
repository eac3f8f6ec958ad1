/*
 * Tests the registry from its text helpers up to the task start: default names, link names, list
 * paths and references first, then the choice of a default knowledge base, the slot limit, list
 * files and opening with no usable set on disk. Results are checked both by return value and by
 * the numbers of the messages posted on the way, so several tests empty msgs before a step to keep
 * an earlier message from satisfying a later check. Heap texts that come back belong to the test,
 * which frees them on the task's heap. Records made by hand are taken out of the registry before
 * it is freed.
 */
#include "fulltext/query/kb_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/runtime/test_task.h"

namespace {

class KbRegistryTest : public TaskTest {
 protected:
  // Copies the heap text and frees it at once, so cases compare by value. A null result becomes
  // "<null>", which no real default name can equal because '<' would have been turned into '-'.
  std::string Name(const char* path) {
    char* name = KbDefaultName(gsv, path);
    std::string out = name != nullptr ? name : "<null>";
    if (name != nullptr) HEAP_free_huge(gsv, gsv->heap, name);
    return out;
  }
};

TEST_F(KbRegistryTest, DefaultNamesFromPaths) {
  // For "/x/a  !!b.c.d" the last component is "a  !!b.c.d"; dropping ".d" leaves "a  !!b.c", the
  // run of two blanks and two marks gives one '-', and the inner dot another: "a-b-c". A backslash
  // separates components too, and a separator at the end does not make the name empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/My KB!.std", "My-KB-"}, {"C:\\kbs\\thes.kb", "thes"},
      {"/data/terms/", "terms"},      {"plain", "plain"},
      {"/x/a  !!b.c.d", "a-b-c"},     {"/x/keep_this-one.std", "keep_this-one"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(Name(path), want) << path;
}

TEST_F(KbRegistryTest, LinkNamesAllowOnlyLettersDigitsDashAndUnderscore) {
  EXPECT_EQ(KbLinkNameCheck(gsv, "thes_2-a", "/p"), 0);
  // The empty name is refused although it holds no forbidden character.
  for (const char* bad : {"", "two words", "a:b", "x!"}) {
    // Emptied each round, so that every bad name has to post its own message.
    msgs.clear();
    EXPECT_EQ(KbLinkNameCheck(gsv, bad, "/p"), kApiBadValue) << bad;
    EXPECT_TRUE(Posted(kMsgKbBadLinkName)) << bad;
  }
}

TEST_F(KbRegistryTest, ListPaths) {
  EXPECT_STREQ(KbListPath("@/lists/all"), "/lists/all");
  // The extension matches in either case, but must end the path: a folder called "lists.kbm" does
  // not make a list.
  EXPECT_STREQ(KbListPath("/lists/all.KBM"), "/lists/all.KBM");
  EXPECT_EQ(KbListPath("/lists.kbm/all"), nullptr);
  EXPECT_EQ(KbListPath("/lists/thes.std"), nullptr);
}

TEST_F(KbRegistryTest, SpecParseSplitsReferences) {
  KbLink thes{kKbLinkType, 0, nullptr, nullptr, nullptr, nullptr, const_cast<char*>("Thes"), 0, nullptr};
  KbLink other{kKbLinkType, 0, nullptr, nullptr, nullptr, nullptr, const_cast<char*>("kb"), 0, nullptr};
  // Shares the name "kb" with the link before it but has type 0. The search starts at the last
  // link and meets this one first, so "kb:x" finds the other link only if the type is checked.
  KbLink dead{0, 0, nullptr, nullptr, nullptr, nullptr, const_cast<char*>("kb"), 0, nullptr};
  KbLink* links[] = {&thes, &other, &dead};
  // Names match without regard to case but over their whole length: "thes" finds "Thes", while
  // "th" and "thesx" do not. Blanks around both parts are dropped, so "  thes  :  big house  "
  // gives the word "big house". Without a reference, a word comes back only when trimming changed
  // the text.
  struct Case {
    const char* text;
    KbLink* current;
    KbLink* link;
    const char* word;  // null: nothing returned
    int not_found;
  } cases[] = {
      {"thes: big house", nullptr, &thes, "big house", 0},
      {"  thes  :  big house  ", nullptr, &thes, "big house", 0},
      {"kb:x", nullptr, &other, "x", 0},  // a one-character word splits too
      {":word", nullptr, nullptr, "word", 0},
      {".:word", &other, &other, "word", 0},
      {".:word", nullptr, nullptr, nullptr, 1},
      {"th:word", nullptr, nullptr, nullptr, 1},
      {"thesx:word", nullptr, nullptr, nullptr, 1},
      {"thes:", nullptr, nullptr, nullptr, 0},  // a colon at the end is no reference
      {"plain words", nullptr, nullptr, nullptr, 0},
      {"plain words  ", nullptr, nullptr, "plain words", 0},
  };
  for (const Case& c : cases) {
    // The outputs start with values no case expects, so a call that leaves one of them unset fails
    // the comparison.
    KbLink* link = reinterpret_cast<KbLink*>(1);
    char* word = reinterpret_cast<char*>(1);
    int not_found = -1;
    ASSERT_EQ(KbSpecParse(gsv, 3, links, c.text, &link, &word, &not_found, c.current), 0) << c.text;
    EXPECT_EQ(link, c.link) << c.text;
    EXPECT_EQ(not_found, c.not_found) << c.text;
    if (c.word == nullptr) {
      EXPECT_EQ(word, nullptr) << c.text;
    } else {
      ASSERT_NE(word, nullptr) << c.text;
      EXPECT_STREQ(word, c.word) << c.text;
      HEAP_free_huge(gsv, gsv->heap, word);
    }
  }
}

TEST_F(KbRegistryTest, DefaultWithNothingOpenReportsAndGoesOn) {
  // No registry has been made yet; the call must still report and return null.
  EXPECT_EQ(KbDefault(gsv, nullptr), nullptr);
  EXPECT_TRUE(Posted(-3));
  ASSERT_EQ(KbRegistryInit(gsv), 0);
  EXPECT_EQ(KbDefault(gsv, nullptr), nullptr);
  // The task still works after the report.
  Kb system{}, user{}, working{};
  KbSetClass(gsv, kKbClassSystem, &system);
  // Registering a set also makes it the current one, so it is found with no working knowledge
  // base.
  EXPECT_EQ(KbDefault(gsv, nullptr), &system);
  KbSetClass(gsv, kKbClassUser, &user);
  KbSetClass(gsv, kKbClassWorking, &working);
  // The working knowledge base wins over the current one, which is still the user set.
  EXPECT_EQ(KbDefault(gsv, nullptr), &working);
  // A knowledge base passed in comes back as it is, whatever is registered.
  EXPECT_EQ(KbDefault(gsv, &system), &system);
  KbSetClass(gsv, kKbClassWorking, nullptr);
  EXPECT_EQ(KbDefault(gsv, nullptr), &user);  // the current one
  EXPECT_EQ(KbByClass(gsv, kKbClassSystem, 0), &system);
  msgs.clear();
  EXPECT_EQ(KbByClass(gsv, kKbClassOverlay, 1), nullptr);
  EXPECT_TRUE(Posted(kMsgKbNoOverlay));
  msgs.clear();
  EXPECT_EQ(KbByClass(gsv, 7, 0), nullptr);
  EXPECT_TRUE(Posted(-3));
  // These records are no sets: the registry must not close them.
  KbSetClass(gsv, kKbClassSystem, nullptr);
  KbSetClass(gsv, kKbClassUser, nullptr);
  KbRegistryFree(gsv);
  EXPECT_EQ(KbByClass(gsv, kKbClassSystem, 0), nullptr);
}

TEST_F(KbRegistryTest, TheSixtySecondKnowledgeBaseIsRefused) {
  // Sized up front, so the records keep their addresses while they hold slots.
  std::vector<KbSlotRecord> slots(62);
  for (int i = 0; i < 61; i++) ASSERT_EQ(KbSlotAlloc(gsv, &slots[i]), 0) << i;
  msgs.clear();
  EXPECT_NE(KbSlotAlloc(gsv, &slots[61]), 0);
  EXPECT_TRUE(Posted(kMsgKbNoDefault));
  // Giving back one slot from the middle is enough for the refused record to succeed.
  ASSERT_EQ(KbSlotFree(gsv, &slots[5]), 0);
  EXPECT_EQ(KbSlotAlloc(gsv, &slots[61]), 0);
}

// Notes what the list walk hands over; fail names the entry whose attach is to return -2.
struct Attached {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string fail;
};

int Attach(Gsv*, void* context, const char* name, const char* path) {
  auto* a = static_cast<Attached*>(context);
  // Records before answering, so a failing entry is counted too. The path must not be null here,
  // which holds because the walk stops at an entry without one.
  a->entries.emplace_back(name != nullptr ? name : "", path);
  return a->fail == (name != nullptr ? name : "") ? -2 : 0;
}

TEST_F(KbRegistryTest, ListFilesAttachEachEntry) {
  const std::filesystem::path dir = std::filesystem::path(KRO_TEST_OUTPUT) / "kb_lists";
  std::filesystem::create_directories(dir);
  const std::string list = (dir / "all.kbm").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // list is read.
  std::ofstream(list) << "$control: 1\nkbases:\n{\n"
                         "kb: thes\n{\nkb-path: \"thes.std\"\n}\n"
                         "kb: abs\n{\nkb-path: \"/abs/x.std\"\n}\n"
                         "kb: bad\n{\nkb-path: \"bad.std\"\n}\n}\n";
  Attached a;
  a.fail = "bad";
  // One failed attach decides the result, even though the two before it succeeded.
  EXPECT_EQ(KbListAttach(gsv, list.c_str(), Attach, &a), -2);
  ASSERT_EQ(a.entries.size(), 3u);
  // A relative path is taken from the list file's folder; the absolute one below stays unchanged.
  EXPECT_EQ(a.entries[0].second, (dir / "thes.std").string());
  EXPECT_EQ(a.entries[1].second, "/abs/x.std");
  EXPECT_TRUE(Posted(kMsgKbListAttach));

  std::ofstream(list) << "$control: 1\nkbases:\n{\nkb: one\n{\nkb-path: \"one.std\"\n}\nkb: nopath\nkb: "
                         "late\n{\nkb-path: \"late.std\"\n}\n}\n";
  Attached b;
  msgs.clear();
  // An entry without a path ends the walk but is no failed attach, so the result is 0 and "late"
  // is not reached.
  EXPECT_EQ(KbListAttach(gsv, list.c_str(), Attach, &b), 0);
  EXPECT_EQ(b.entries.size(), 1u);  // the walk ends at the entry without a path
  EXPECT_TRUE(Posted(kMsgKbListNoPath));

  msgs.clear();
  EXPECT_NE(KbListAttach(gsv, (dir / "missing.kbm").string().c_str(), Attach, &b), 0);
  EXPECT_TRUE(Posted(kMsgKbListMissing));
}

}  // namespace

namespace {

TEST_F(KbRegistryTest, StandardKnowledgeBasesWithoutSetsOnDisk) {
  // With both paths null the user class is filled by an empty set in memory, while the system
  // class stays null.
  ASSERT_EQ(KbOpenByName(gsv, nullptr, nullptr), 0);
  Kb* working = KbByClass(gsv, kKbClassWorking, 0);
  Kb* user = KbByClass(gsv, kKbClassUser, 0);
  ASSERT_NE(working, nullptr);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(KbByClass(gsv, kKbClassSystem, 0), nullptr);
  EXPECT_EQ(KbDefault(gsv, nullptr), working);
  // The working knowledge base takes nodes; the empty set under it refuses.
  TpcNodeId node = 0;
  ASSERT_EQ(working->ops.NodeCreate(gsv, working, &node, "topic", 6), 0);
  // The handle alone leads back to the knowledge base that made the node.
  EXPECT_EQ(KbOfHandle(gsv, node), working);
  msgs.clear();
  EXPECT_NE(user->ops.NodeCreate(gsv, user, &node, "topic", 6), 0);
  EXPECT_TRUE(Posted(-30680));
  KbRegistryFree(gsv);
  EXPECT_EQ(KbByClass(gsv, kKbClassWorking, 0), nullptr);
  // Every slot came back.
  std::vector<KbSlotRecord> slots(61);
  // 61 is the full number of slots a task can hold, so one slot still held would make the last
  // allocation fail.
  for (auto& s : slots) ASSERT_EQ(KbSlotAlloc(gsv, &s), 0);
}

TEST_F(KbRegistryTest, SetsThatCannotBeOpenedAreReported) {
  msgs.clear();
  // A set that cannot be opened is reported and left out; the call still succeeds and provides a
  // working knowledge base.
  ASSERT_EQ(KbOpenByName(gsv, "/no/such/system", "/no/such/user.utd"), 0);
  EXPECT_TRUE(Posted(kMsgKbSystemOpen));
  EXPECT_TRUE(Posted(kMsgKbUserOpen));
  EXPECT_NE(KbByClass(gsv, kKbClassWorking, 0), nullptr);
}

}  // namespace

namespace {

TEST_F(KbRegistryTest, TaskStartOpensTheStandardKnowledgeBases) {
  // Installed before the start, which reaches the registry through these operations.
  KbQueryInstallHooks();
  ASSERT_EQ(ENG_topicsinit(gsv, nullptr), 0);
  EXPECT_NE(KbByClass(gsv, kKbClassWorking, 0), nullptr);
  EXPECT_NE(KbDefault(gsv, nullptr), nullptr);
}

}  // namespace
