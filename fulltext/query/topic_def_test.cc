// Topic definition files read into topic sets on disk.
#include "fulltext/query/topic_def.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_show_test_util.h"
#include "fulltext/query/topset_test_util.h"

namespace {

// Keeps one writable user set open during each test. A test that closes the set itself sets kb to
// null, and TearDown then leaves it alone, so the set is not closed twice.
class TopicDefTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
  }
  void TearDown() override {
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  // Reads a definition file of the given body; the result of TpcDefRead.
  int Read(const std::string& body, int* match = nullptr, Kb* system = nullptr, int mode = 0) {
    // The control header and the closing "$$" are added here, so a case gives only its entries.
    WriteFile("t.tdf", "$control: 1\n" + body + "$$\n");
    int m = 0;
    return TpcDefRead(gsv, kb, Path("t.tdf").c_str(), system, match != nullptr ? match : &m, mode, 0);
  }
  // Kind 2 of TpcNodeResolve looks a topic up by name and takes the name's address as an integer.
  // A null set and a failed lookup both come out as 0, the same value as no topic.
  TpcNodeId Named(Kb* in, const char* name) {
    intptr_t n = 0;
    return in != nullptr && TpcNodeResolve(gsv, in, 2, reinterpret_cast<intptr_t>(name), &n) == 0
               ? static_cast<TpcNodeId>(n)
               : 0;
  }
  std::string Messages() {
    std::string out;
    for (const CapturedMsg& m : msgs) out += "\n" + std::to_string(m.number) + " " + m.text;
    return out;
  }
  std::string Show(const char* name) { return TopicShow(gsv, Named(kb, name)); }
  Kb* kb = nullptr;
};

TEST_F(TopicDefTest, EntriesBecomeTopicsAndReferencesConnect) {
  ASSERT_EQ(Read(": animals Or\n"
                 "{\n"
                 "  : pets\n"  // used before its definition
                 "  : \"[0.5]\" fish Stem\n"
                 "  : \"~\" snakes\n"  // never defined: made with the parent's operator
                 "}\n"
                 ": pets Or\n"
                 "{\n"
                 "  : \"\\\"cat\\\"\"\n"
                 "  : \"'dogs'\"\n"
                 "  : \"\\\"new york city\\\"\"\n"
                 "  : \"@smith@\"\n"
                 "}\n"
                 ": pets-in-ny And\n"
                 "{\n"
                 "  : pets\n"
                 "  : city In\n"
                 "  {\n"
                 "    zonespec: \"(title, body)\"\n"
                 "  }\n"
                 "  : cheap Field\n"
                 "  {\n"
                 "    definition: \"price < 10\"\n"
                 "  }\n"
                 "}\n"),
            0)
      << Messages();
  EXPECT_EQ(Show("animals"), "Or{animals}({pets},[50]Stem:fish,!{snakes})");
  // The quote character picks the leaf operator: "cat" becomes Word, 'dogs' Stem and @smith@
  // Soundex. The three words of "new york city" turn into one Phrase with a Word leaf for each.
  EXPECT_EQ(Show("pets"), "Or{pets}(Word:cat,Stem:dogs,Phrase(Word:new,Word:york,Word:city),Soundex:smith)");
  // "snakes" takes Or from its parent and has no children. It costs a warning only, which is why
  // the read above still returns 0.
  EXPECT_EQ(Show("snakes"), "Or{snakes}");
  EXPECT_TRUE(Posted(kMsgDefWarnNamed));  // -30651 about "snakes"
  EXPECT_EQ(Show("pets-in-ny"), "And{pets-in-ny}({pets},{city},{cheap})");
  EXPECT_EQ(Show("city"), "In{city}:(title, body)");
}

TEST_F(TopicDefTest, AKnownTopicIsRedefined) {
  TpcNodeId pets = 0;
  TpcNodeId group = 0;
  TpcNodeId bird = 0;
  TpcLinkId link = 0;
  ASSERT_EQ(TpcNodeNew(gsv, kb, &pets, "pets", kOpRowAnd), 0);
  ASSERT_EQ(TpcNodeNew(gsv, kb, &group, nullptr, kOpRowOr), 0);
  ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &bird, nullptr, "bird", kOpRowWord, 0, 0), 0);
  // Builds pets over an unnamed group over the word "bird", so the redefinition has a child to
  // drop that nothing else holds.
  ASSERT_EQ(TpcLinkAdd(gsv, &link, pets, group, -1, nullptr), 0);
  ASSERT_EQ(TpcLinkAdd(gsv, &link, group, bird, -1, nullptr), 0);
  ASSERT_EQ(Read(": pets Or\n{\n  : \"\\\"cat\\\"\"\n}\n"), 0) << Messages();
  EXPECT_EQ(Named(kb, "pets"), pets);
  EXPECT_EQ(Show("pets"), "Or{pets}(Word:cat)");
  // The unnamed group lost its only parent and went, with its link to "bird".
  EXPECT_EQ(TpcParentCount(gsv, bird), 0);
}

TEST_F(TopicDefTest, StampsAreComparedAndTheFileIsReadEitherWay) {
  ASSERT_EQ(KbInfoSet(gsv, kb, kKbInfoStampMajor, 3), 0);
  ASSERT_EQ(KbInfoSet(gsv, kb, kKbInfoStampMinor, 1), 0);
  // The result is 1 only with both stamps in the file and, when a system set is given, both equal
  // to its 3 and 1. So 9 and 9 match with no system set, while 3 and 2 fail against it on the
  // minor stamp alone.
  const struct {
    const char* stamps;
    bool system;
    int match;
  } cases[] = {
      {"", false, 0},
      {"topic-major-id: 3\n", true, 0},
      {"topic-major-id: 9\ntopic-minor-id: 9\n", false, 1},
      {"topic-major-id: 3\ntopic-minor-id: 1\n", true, 1},
      {"topic-major-id: 3\ntopic-minor-id: 2\n", true, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new topic name for each case keeps the last check from being met by a topic of an earlier
    // case.
    const std::string topic = "t" + std::to_string(n++);
    int match = -1;
    ASSERT_EQ(Read(std::string(c.stamps) + ": " + topic + " Or\n{\n  : \"'x'\"\n}\n", &match,
                   c.system ? kb : nullptr),
              0)
        << c.stamps;
    EXPECT_EQ(match, c.match) << c.stamps;
    EXPECT_NE(Named(kb, topic.c_str()), 0u) << c.stamps;
  }
}

TEST_F(TopicDefTest, OperatorNamesHoldOnlyWhileTheFileIsRead) {
  // The opname line gives Or the second name Either for this read. Afterwards Either is unknown
  // again (0) while Or still works, so one file's names do not carry over into the next.
  ASSERT_EQ(Read("opname: \"Or Either\"\n: pets Either\n{\n  : \"'cat'\"\n}\n"), 0);
  EXPECT_EQ(Show("pets"), "Or{pets}(Stem:cat)");
  long distance = 0;
  EXPECT_EQ(OpLookup(gsv, "Either", &distance), 0u);
  EXPECT_EQ(OpLookup(gsv, "Or", &distance), kOpRowOr);
}

TEST_F(TopicDefTest, BadEntriesAreReportedAndTheRestIsRead) {
  // In the first three cases reading stops and the good topic is lost; in the others one entry
  // fails and the merge goes on. Both kinds return -2, so the result alone does not tell whether
  // anything was merged. A number of 0 means that the message is not checked.
  const struct {
    const char* body;
    int number;     // posted
    bool keeps_ok;  // the good topic after it was still read
  } cases[] = {
      {": a Or\n{\n  colour: red\n}\n", kMsgUnknownKey, false},
      {": \"\\\"cat\n", 0, false},  // a quoted text that never closes
      {"topic-major-id: many\n", 0, false},
      {": x Topic\n{\n  : \"'a'\"\n}\n", kMsgDefErrorNamed, true},
      {": cheap Field\n", kMsgDefErrorNamed, true},
      {": zones In\n", kMsgDefErrorNamed, true},
      {": a b c\n", kMsgDefErrorNamed, true},
      {": \"'a'\" And\n", kMsgDefErrorNamed, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    msgs.clear();
    const std::string ok = "ok" + std::to_string(n++);
    EXPECT_EQ(Read(std::string(c.body) + ": " + ok + " Or\n{\n  : \"'y'\"\n}\n"), -2) << c.body;
    if (c.number != 0) {
      EXPECT_TRUE(Posted(c.number)) << c.body;
    }
    EXPECT_EQ(Named(kb, ok.c_str()) != 0, c.keeps_ok) << c.body;
  }
  // A file that is not there.
  EXPECT_EQ(TpcDefRead(gsv, kb, Path("none.tdf").c_str(), nullptr, nullptr, 0, 0), -2);
}

TEST_F(TopicDefTest, ModeOneTakesIdsFromTheFile) {
  // In "70 3 2" the first number becomes the serial and the second the revision. The quoted leaf
  // is a new node too and brings its own ids.
  ASSERT_EQ(Read(": own Or\n{\n  ids: \"70 3 2\"\n  annotation: \"mine\"\n  : \"'x'\"\n  {\n"
                 "    ids: \"71 1 1\"\n  }\n}\n",
                 nullptr, nullptr, 1),
            0);
  const TpcNodeId own = Named(kb, "own");
  EXPECT_EQ(TpcNodeGet(gsv, own, kTpcSerial), 70);
  EXPECT_EQ(TpcNodeGet(gsv, own, kTpcRevision), 3);
  EXPECT_STREQ(TpcNodeGetText(gsv, own, 19), "mine");
  msgs.clear();
  // With mode 1, new nodes without ids fail the read instead of being numbered some other way.
  EXPECT_EQ(Read(": other Or\n{\n  : \"'x'\"\n}\n", nullptr, nullptr, 1), -2);
  EXPECT_TRUE(Posted(kMsgDefErrorNamed));
}

TEST_F(TopicDefTest, UpgradeCarriesTheUsersTopicsIntoTheRebuiltSet) {
  TpcSetClose(gsv, kb);
  kb = nullptr;
  auto make = [&](const std::string& file, uint32_t kb_class, int minor, const char* topic) {
    std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
    Kb* set = Open(file, kb_class | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(KbInfoSet(gsv, set, kKbInfoStampMajor, 4), 0);
    ASSERT_EQ(KbInfoSet(gsv, set, kKbInfoStampMinor, minor), 0);
    TpcNodeId n = 0;
    ASSERT_EQ(TpcNodeNew(gsv, set, &n, topic, kOpRowOr), 0);
    TpcSetClose(gsv, set);
  };
  // The system set is stamped 4.2 and the user's set 4.1, so opening them together below finds the
  // user's set one minor step behind.
  make("sys/00000001.std", kKbSystemClass, 2, "shipped");
  make("mine.utd", kKbUserClass, 1, "own");
  // The backup of the user's set, as definitions.
  WriteFile(
      "mine.ubk",
      "$control: 1\ntopic-major-id: 4\ntopic-minor-id: 1\n"
      ": own Or\n{\n  ids: \"5 1 0\"\n  : shipped\n  : \"'kittens'\"\n  {\n    ids: \"6 1 0\"\n  }\n}\n$$\n");
  msgs.clear();
  ASSERT_EQ(KbOpenByName(gsv, Path("sys").c_str(), Path("mine.utd").c_str()), 0);
  EXPECT_TRUE(Posted(kMsgKbUpgraded));
  Kb* user = KbByClass(gsv, kKbClassUser, 0);
  ASSERT_NE(user, nullptr);
  EXPECT_NE(Named(user, "shipped"), 0u);
  const TpcNodeId own = Named(user, "own");
  ASSERT_NE(own, 0u);
  // The set made above gave "own" no children, so both links can come only from the backup file.
  EXPECT_EQ(TopicShow(gsv, own), "Or{own}({shipped},Stem:kittens)");
}

}  // namespace
