// Word expansion through assist files: the shipped WordNet thesaurus,
// settings that turn files off, and plain leaves when a word is not there.
#include "fulltext/query/thesaurus.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/collection/part_set.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_show_test_util.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Checks how a word becomes topic nodes, from the expansion call down to the state of a word leaf,
// against a shipped thesaurus and small databases built on the spot. Each test gets its own
// working knowledge base from the fixture, and results are compared as TopicShow text or by the
// operator of the state. The assist record keeps a table once it is open, so a test that has used
// one calls AssistClose before a changed setting or file can show.
constexpr OpCode kThesaurus = 21;

class ThesaurusTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data;" KRO_THESAURUS_DIR, nullptr), 0);
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    // ThesExpand takes no knowledge base argument, so the new one has to be the working base for
    // the expansions to land in it.
    KbSetClass(gsv, kKbClassWorking, kb);
  }
  // The assist tables go first, then the base is unhooked before it is closed, so the task never
  // points at a closed base. The null check covers a SetUp that stopped early.
  void TearDown() override {
    AssistClose(gsv);
    KbSetClass(gsv, kKbClassWorking, nullptr);
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  // Leaves the expansion's nodes in the knowledge base, so later steps can still find them there.
  std::string Expand(OpCode op, const char* word) {
    TpcNodeId node = 0;
    EXPECT_EQ(ThesExpand(gsv, op, word, 0, &node), 0) << word;
    return TopicShow(gsv, node);
  }
  Kb* kb = nullptr;
};

TEST_F(ThesaurusTest, CarExpandsToWordNetSynonyms) {
  const std::string car = Expand(kThesaurus, "car");
  for (const char* synonym :
       {"Stem:automobile", "Stem:motorcar", "Stem:railcar", "Phrase(Stem:cable,Stem:car)"}) {
    EXPECT_NE(car.find(synonym), std::string::npos) << synonym << " in " << car;
  }
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(car.rfind("Or(Any(", 0), 0u) << car;
  // A word the thesaurus does not hold is a leaf of the database's operator.
  EXPECT_EQ(Expand(kThesaurus, "qwxzzy"), "Stem:qwxzzy");
  EXPECT_EQ(Expand(kThesaurus | kOpMany, "qwxzzy"), "*Stem:qwxzzy");
  EXPECT_GT(ThesStampCheck(gsv, kThesaurus), 0);
  // Freed again, the tree goes and the shared leaves stay.
  TpcNodeId node = 0;
  // A second tree for car, beside the one Expand left behind; freeing it must leave the first
  // tree's hold on the automobile leaf.
  ASSERT_EQ(ThesExpand(gsv, kThesaurus, "car", 0, &node), 0);
  TpcNodeId leaf = 0;
  ASSERT_EQ(TpcNodeFindEqual(gsv, kb, &leaf, nullptr, "automobile", kOpRowStem, 0), 0);
  ThesExpandFree(gsv, node);
  EXPECT_EQ(TpcParentCount(gsv, leaf), 1);  // only the first expansion still holds it
}

TEST_F(ThesaurusTest, SettingsTurnFilesOffAndMissingFilesAreReportedOnce) {
  ASSERT_EQ(PREF_setstr(gsv, "thesaurus", "-"), 0);
  // Cleared so the count covers just the two expansions below: car posts the message, dog meets a
  // slot that has already failed and posts none, which gives 1.
  msgs.clear();
  EXPECT_EQ(Expand(kThesaurus, "car"), "Stem:car");
  EXPECT_EQ(Expand(kThesaurus, "dog"), "Stem:dog");
  int reported = 0;
  for (const CapturedMsg& m : msgs) reported += m.number == kMsgAssistMissing ? 1 : 0;
  EXPECT_EQ(reported, 1);

  // One setting serves the four word-list operators.
  ASSERT_EQ(PREF_setstr(gsv, "_assist_words", "-"), 0);
  SdbTable* table = nullptr;
  for (OpCode op : {kOpRowWord, kOpRowCase, kOpRowStem, kOpRowSoundex}) {
    EXPECT_EQ(ThesFileOpen(gsv, op, &table, nullptr), -2) << op;
    EXPECT_EQ(table, nullptr);
  }
  EXPECT_EQ(ThesStampCheck(gsv, kOpRowStem), -1);
  // A partition directory that is not there.
  EXPECT_EQ(AssistOpen(gsv, Path("none").c_str()), -2);
  EXPECT_TRUE(Posted(kMsgAssistDirectory));
}

TEST_F(ThesaurusTest, ANamedDatabaseGivesItsOwnOperatorAndOptions) {
  WriteFile("pets.ctl",
            "$control: 1\nsynonyms:\n  /op_default = Word\n{\n  qparser:\n  {\n    op_defleaf: Word\n"
            "    op_defcomb: Or\n  }\n  list: \"cat, kitty\"\n}\n$$\n");
  SydControl* c = nullptr;
  ASSERT_EQ(SydReadControl(gsv, Path("pets.ctl").c_str(), &c), 0);
  ASSERT_EQ(SydBuildFile(gsv, Path("pets.syd").c_str(), c), 0);
  SydControlFree(gsv, c);
  // The setting names the database without its .syd extension.
  ASSERT_EQ(PREF_setstr(gsv, "thesaurus", Path("pets").c_str()), 0);
  EXPECT_EQ(Expand(kThesaurus, "kitty"), "Or(Word:cat,Word:kitty)");
  // A word outside the list still takes the database's default leaf operator, Word.
  EXPECT_EQ(Expand(kThesaurus, "dog"), "Word:dog");
  // A list row that names no synonym text: the database is refused whole.
  AssistClose(gsv);
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbOpen(gsv, &t, Path("pets.syd").c_str(), kSdbUpdate), 0);
  const uint8_t past[3] = {7, 0, 0};
  ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "EXPLIST"), 0, past, 3), 0);
  ASSERT_EQ(SdbClose(gsv, t), 0);
  // With the database refused its settings are gone too, so the leaf is Stem and not Word.
  EXPECT_EQ(Expand(kThesaurus, "kitty"), "Stem:kitty");
  EXPECT_TRUE(Posted(kMsgAssistMissing));
}

TEST_F(ThesaurusTest, PartitionStartOpensTheNameIndex) {
  KbQueryInstallHooks();
  ASSERT_EQ(PddDescriptorWrite(gsv, Path("srk10.pdd").c_str()), 0);
  ASSERT_EQ(IO_setsearchpath(gsv, Path("").c_str(), nullptr), 0);
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("dir.pdd").c_str(), 0, kSdbUpdate, "pdd"), 0);
  ASSERT_EQ(SdbClose(gsv, t), 0);
  SdbTable* table = nullptr;
  int field = -1;
  EXPECT_EQ(ThesFileOpen(gsv, 0, &table, &field), -2);  // no directory yet
  PREF_setstr(gsv, "part_index", Path("dir.pdd").c_str());
  // Starting the partition set opens the directory that part_index names, so the setting has to
  // come first.
  ASSERT_EQ(PartSetStart(gsv, 1), 0);
  ASSERT_EQ(ThesFileOpen(gsv, 0, &table, &field), 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(field, SdbFieldFind(gsv, table, "_PDD_PARTNAME"));
  // The comparison above would also hold if both sides were a negative "not found", so the sign is
  // checked separately.
  EXPECT_GE(field, 0);
  PartSetStop(gsv);
}

TEST_F(ThesaurusTest, WordLeavesOpenOnTheirExpansions) {
  KbQueryInstallHooks();
  const struct {
    OpCode op;
    const char* word;
    bool expanded;   // the state was rebuilt on an expansion tree
    OpCode leaf_op;  // else the operator the plain leaf keeps
  } cases[] = {
      {kThesaurus, "car", true, 0},
      {kOpRowWildcard, "e[-]mail", true, 0},
      {kOpRowWord, "car", false, kOpRowWord},
      {kOpRowWildcard, "car*", false, kOpRowWildcard},
  };
  for (const auto& c : cases) {
    TpcNodeId node = 0;
    ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &node, nullptr, c.word, c.op, 3, 0), 0) << c.word;
    AccessObject* state = nullptr;
    ASSERT_EQ(AccessNew(gsv, &state, node, nullptr), 0) << c.word;
    int32_t word_class = 0;
    const char* word = LeafWordText(state, &word_class);
    if (c.expanded) {
      // A rebuilt state carries an operator of the expansion tree, no longer one of the word
      // class; a plain leaf keeps its own operator, its text and class 3.
      EXPECT_NE(OpClass(gsv, state->op), kOpClassWord) << c.word;
    } else {
      EXPECT_EQ(state->op, c.leaf_op) << c.word;
      ASSERT_NE(word, nullptr);
      EXPECT_STREQ(word, c.word);
      EXPECT_EQ(word_class, 3);
    }
    AccessFree(gsv, state);
  }
  // Without a thesaurus the leaf is a Stem leaf.
  AssistClose(gsv);
  PREF_setstr(gsv, "thesaurus", "-");
  TpcNodeId node = 0;
  ASSERT_EQ(TpcNodeFindOrMake(gsv, kb, &node, nullptr, "car", kThesaurus, 0, 0), 0);
  AccessObject* state = nullptr;
  ASSERT_EQ(AccessNew(gsv, &state, node, nullptr), 0);
  // Only the low byte is compared, so bits above it in the operator do not matter.
  EXPECT_EQ(state->op & 0xFF, kOpRowStem);
  EXPECT_STREQ(LeafWordText(state, nullptr), "car");
  AccessFree(gsv, state);
}

}  // namespace
