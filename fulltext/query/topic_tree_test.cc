// Topic trees built into a topic set on disk, name expansion through an
// attached knowledge base, word sets, hyphen variants and leaf texts.
#include "fulltext/query/topic_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/query/kb_rows_test_util.h"
#include "fulltext/query/score_text.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_show_test_util.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

// Each test gets a newly created topic set in kb. Build turns a query into a root node, and Show
// turns that root into the notation of the expected trees, where "~" marks an operator with Case
// and "*" one with Many.
class TopicTreeTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
  }
  void TearDown() override {
    // Closing the set still uses gsv, so it comes before the base class teardown. kb stays null
    // when SetUp could not open the set.
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  // Builds without a name prefix and checks the status against the expected one, adding the
  // captured messages to a failure. The root's weight and Not flag are discarded; a failed build
  // gives back root 0.
  TpcNodeId Build(const std::string& text, const PqOptions& options, int expect = 0) {
    TpcNodeId root = 0;
    int weight = 0;
    int not_flag = 0;
    const int r = TpcTreeBuild(gsv, &options, text.c_str(), kb, nullptr, &root, &weight, &not_flag);
    EXPECT_EQ(r, expect) << text << Messages();
    return root;
  }
  std::string Show(TpcNodeId node) { return TopicShow(gsv, node); }
  // With these options a single word becomes a Stem, adjacent words a Phrase and a comma list an
  // Accrue. Tests start here and change single option words, so a change to these defaults alters
  // nearly all the expected trees.
  static PqOptions Defaults() {
    PqOptions o;
    PqOptSet(&o, kOptDefLeaf, kOpRowStem);
    PqOptSet(&o, kOptDefPhrase, kOpRowPhrase);
    PqOptSet(&o, kOptDefComb, kOpRowAccrue);
    PqOptSet(&o, kOptAutoOp, 1);
    return o;
  }
  std::string Messages() {
    std::string out;
    for (const CapturedMsg& m : msgs) out += "\n" + std::to_string(m.number) + " " + m.text;
    return out;
  }
  Kb* kb = nullptr;
};

TEST_F(TopicTreeTest, OptionsShapeTheTree) {
  struct Case {
    const char* text;
    int word;
    int32_t value;
    const char* tree;
  } cases[] = {
      {"cat", -1, 0, "Stem:cat"},
      {"new york", -1, 0, "Phrase(Stem:new,Stem:york)"},
      {"cat, dog", -1, 0, "Accrue(Stem:cat,Stem:dog)"},
      // A hyphen becomes one Wildcard word with "[-]" in its place.
      {"e-mail", kOptAutoHyphen, 1, "Wildcard:e[-]mail"},
      {"e-mail", -1, 0, "Stem:e-mail"},
      {"ca*", kOptAutoWild, 1, "Wildcard:ca*"},
      {"Case cat", -1, 0, "~Word:cat"},
      {"cat", kOptForceCase, 1, "Stem:cat"},  // Stem takes no Case
      {"\"cat\"", kOptForceCase, 1, "~Word:cat"},
      {"cat <Phrase> dog", kOptForceMany, 1, "*Phrase(Stem:cat,Stem:dog)"},
      // A default field drops proximity operators and makes bare words field tests.
      {"cat <Near> dog, fish", -1, 0, "Accrue(Stem:fish)"},
  };
  for (const Case& c : cases) {
    PqOptions o = Defaults();
    // -1 stands for "no option changed" and must not reach PqOptSet, which expects a word number.
    if (c.word >= 0) PqOptSet(&o, c.word, c.value);
    // The default field is switched on by comparing the query text, so an edit to that row of the
    // table has to be repeated here. In its tree the whole Near part is gone, and the Accrue stays
    // although one child is left.
    if (std::string(c.text) == "cat <Near> dog, fish") o.builder_texts[0] = "title";
    const TpcNodeId root = Build(c.text, o);
    EXPECT_EQ(Show(root), c.tree) << c.text;
  }
  PqOptions o = Defaults();
  o.builder_texts[0] = "title";
  PqOptSet(&o, kOptDefLeaf, kOpRowEqual);
  // With Equal as the leaf operator the bare word turns into a relation node: the field name comes
  // from the default field and the value from the query. The value is returned as heap text that
  // the caller must free.
  const TpcNodeId field = Build("cats", o);
  char name[65] = {};
  OpCode op = 0;
  char* value = nullptr;
  ASSERT_EQ(TpcRelNodeGet(gsv, field, name, sizeof name, &op, &value), 0);
  EXPECT_STREQ(name, "title");
  EXPECT_STREQ(value, "cats");
  HEAP_free(gsv, gsv->heap, value);
}

TEST_F(TopicTreeTest, AccrueWeightsFallWithTheChildCount) {
  const struct {
    int n;
    int weight;
  } table[] = {{0, 50},  {7, 50},  {8, 49}, {11, 39}, {12, 36},
               {24, 20}, {25, 20}, {99, 6}, {100, 5}, {5000, 5}};
  // The rows pin both ends of the curve: 0 and 7 children both give 50, the first drop is at 8,
  // and 100 or 5000 children both give the floor of 5.
  for (const auto& t : table) EXPECT_EQ(TpcAccrueWeight(t.n), t.weight) << t.n;

  PqOptions o = Defaults();
  PqOptSet(&o, kOptAccrueWeights, 1);
  // Twelve words make twelve children, so by the table above each link must weigh 36 rather than
  // 50.
  const TpcNodeId root = Build("a, b, c, d, e, f, g, h, i, j, k, l", o);
  ASSERT_NE(root, 0u);
  int children = 0;
  // The index is raised before each further fetch, so when the twelfth link has been checked
  // children is 12, the next fetch gives 0 and the loop ends with the exact count.
  for (TpcLinkId link = TpcNthChildLink(gsv, root, 0); link != 0;
       link = TpcNthChildLink(gsv, root, ++children)) {
    TpcLinkWeightRecord w{};
    ASSERT_EQ(TpcLinkWeight(gsv, link, &w), 0);
    EXPECT_EQ(w.weight, 36);
  }
  EXPECT_EQ(children, 12);
  // Without word 11 the links carry no weight.
  const TpcNodeId plain = Build("a, b", Defaults());
  TpcLinkWeightRecord w{};
  ASSERT_EQ(TpcLinkWeight(gsv, TpcNthChildLink(gsv, plain, 0), &w), 0);
  // 127 is the value for "no weight", not a very high weight.
  EXPECT_EQ(w.weight, 127);
}

TEST_F(TopicTreeTest, ListTextPutsTheTreeUnderIn) {
  PqOptions o = Defaults();
  // The list text becomes the argument of a new In root, and the tree that the query would give by
  // itself becomes its child. Reading the list back gives two values without parentheses, comma or
  // blank.
  o.builder_texts[1] = "(title, body)";
  const TpcNodeId root = Build("cat", o);
  EXPECT_EQ(Show(root), "In:(title, body)(Stem:cat)");
  char** values = nullptr;
  int count = 0;
  ASSERT_EQ(TpcNodeGetList(gsv, root, &values, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(values[0], "title");
  EXPECT_STREQ(values[1], "body");
  TpcListFree(gsv, values, count);
}

// The captured messages are not cleared between builds, so each Posted check looks for a different
// number. The status is the final failure, while a dropped part shows as a separate warning.
TEST_F(TopicTreeTest, FailuresPostTheirNumbersAndLeaveNothing) {
  PqOptions o = Defaults();
  Build("", o, kMsgTpcEmptyText);
  // The parenthesis is never closed, so this fails in the parser, before there is a tree to
  // convert.
  Build("(cat", o, kMsgTpcParseFailed);
  // Not under an operator that is not an evidence combiner fails the tree.
  Build("cat <Near> Not dog", o, kMsgTpcBuildFailed);
  EXPECT_TRUE(Posted(kMsgTpcNotPlace));
  // Every word dropped: no node.
  PqOptSet(&o, kOptDefLeaf, 0);
  Build("cat", o, kMsgTpcNoNode);
  EXPECT_TRUE(Posted(kMsgTpcNoLeafOp));
  // Unknown topics are dropped without "autocreate" and made with it.
  o = Defaults();
  // The unknown topic is the whole query. Dropping it posts a warning, and the build then fails
  // because nothing is left to be the root.
  Build("{pets}", o, kMsgTpcNoNode);
  EXPECT_TRUE(Posted(kMsgTpcUnknownName));
  PqOptSet(&o, kOptAutoCreate, 1);
  const TpcNodeId pets = Build("{pets}", o);
  EXPECT_EQ(Show(pets), "Accrue{pets}");
  // A modifier the operator refuses is reported and left off.
  OpCode op = kOpRowStem;
  // The arguments ask for Case and leave Many and Order alone. A refusal still returns 0, so the
  // message and the unchanged operator are the signs of it.
  EXPECT_EQ(TpcModApply(gsv, &op, 1, 0, 0), 0);
  EXPECT_EQ(op, kOpRowStem);
  EXPECT_TRUE(Posted(kMsgTpcModifier));
}

TEST_F(TopicTreeTest, NamesExpandThroughAttachedKnowledgeBasesOnce) {
  // "pets" mentions itself, which would expand forever if a name under expansion were opened
  // again; "birds" checks that a nested name is still expanded.
  std::map<std::string, std::string> rows = {
      {"pets", "{pets} Or cat Or {birds}"},
      {"birds", "tit, robin"},
  };
  g_rows = &rows;
  KbSetGatewayOps(&kRowsOps);
  WriteFile("pets.skb", "");
  int session = 0;
  KbLink* link = nullptr;
  const std::string path = Path("pets.skb");
  const KbAttachRequest request{0, path.c_str(), "thes"};
  ASSERT_EQ(KbAttach(gsv, &session, &link, &request), 0);

  TpcExpander* expander = nullptr;
  // With count 0 the expander works over the links attached to the session, so it must be given
  // the same session address as KbAttach.
  ASSERT_EQ(TpcExpanderNew(gsv, &session, &expander, 0, nullptr), 0);
  PqOptions o = Defaults();
  // Auto-creation lets the inner "pets" become a topic node; without it the unknown name would be
  // dropped from the Or.
  PqOptSet(&o, kOptAutoCreate, 1);
  TpcExpanderSetOptions(expander, &o);
  TpcHookSave saved{};
  TpcNameHookInstall(kb, expander, &saved);
  const TpcNodeId root = Build("{pets}", o);
  // The hook is taken out before the lookup below and before the expander is freed, so that kb
  // does not keep a pointer to it.
  TpcNameHookRestore(kb, &saved);
  intptr_t inner = 0;
  ASSERT_EQ(TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>("pets"), &inner), 0);
  EXPECT_EQ(TopicShow(gsv, static_cast<TpcNodeId>(inner)), "Or{pets}");
  // The inner mention of "pets" stays a plain topic (made with its parent's
  // operator); "birds" expands inside.
  EXPECT_EQ(Show(root), "Or({pets},Stem:cat,Accrue(Stem:tit,Stem:robin))");
  // A name no file holds is not found; "thes:" names the link.
  char* text = nullptr;
  // A name that is not found pushes nothing, so no pop follows. The successful call below needs
  // both: the text is freed and the name is popped.
  EXPECT_EQ(TpcExpansion(gsv, expander, "fish", &text, 1), 1);
  ASSERT_EQ(TpcExpansion(gsv, expander, "thes:birds", &text, 1), 0);
  EXPECT_STREQ(text, "tit, robin");
  HEAP_free(gsv, gsv->heap, text);
  TpcExpansionPop(gsv, expander);
  EXPECT_EQ(TpcExpansion(gsv, expander, "other:birds", &text, 1), 1);
  // The expander goes before the link it searches. The gateway and g_rows are reset last, because
  // rows is local to this test and the pointer would outlive it.
  TpcExpanderFree(gsv, expander);
  EXPECT_EQ(KbDetach(gsv, link), 0);
  KbSetGatewayOps(nullptr);
  g_rows = nullptr;
}

TEST_F(TopicTreeTest, WordSetsMatchWholeWordsByCase) {
  for (int case_flag : {0, 1}) {
    WordSet* set = nullptr;
    ASSERT_EQ(WordSetNew(gsv, &set, case_flag), 0);
    // The list mixes a comment line, an empty line and a CRLF ending; "and" must match without its
    // carriage return.
    ASSERT_EQ(WordSetAddList(gsv, set, "# stop words\nthe\n\nand\r\nof\n"), 0);
    // This first lookup builds the set, which is why adding a word at the end of the loop is
    // refused.
    EXPECT_EQ(WordSetHas(gsv, set, "the"), 1);
    EXPECT_EQ(WordSetHas(gsv, set, "The"), case_flag == 0 ? 1 : 0);
    EXPECT_EQ(WordSetHas(gsv, set, "and"), 1);
    // Neither a longer word nor a mere prefix of "the" may match.
    EXPECT_EQ(WordSetHas(gsv, set, "then"), 0);
    EXPECT_EQ(WordSetHas(gsv, set, "th"), 0);
    EXPECT_EQ(WordSetHas(gsv, set, "# stop words"), 0);
    EXPECT_EQ(WordSetAddList(gsv, set, "late\n"), -2);  // built already
    WordSetFree(gsv, set);
  }
}

TEST_F(TopicTreeTest, HyphenMarksGiveEveryJoining) {
  KbSetClass(gsv, kKbClassWorking, kb);  // variants go to the default knowledge base
  struct Case {
    const char* pattern;
    int result;
    const char* tree;
  } cases[] = {
      {"e[-]mail", 0, "Any(Stem:email,Phrase(Stem:e,Stem:mail),Stem:e-mail)"},
      {"[-]e[-]mail", 0, "Any(Stem:email,Phrase(Stem:e,Stem:mail),Stem:e-mail)"},
      {"a[-]b[-]c[-]d", 0,
       "Any(Stem:abc-d,Phrase(Stem:ab,Stem:c-d),Phrase(Stem:a,Stem:bc-d),Phrase(Stem:a,Stem:b,Stem:c-d),"
       "Stem:a-b-c-d)"},
      {"email", 1, ""},
  };
  // Each mark can be joined, split into phrase words or kept as a hyphen. With three marks the
  // first two are joined or split in 2 x 2 = 4 ways while the third stays a hyphen, and the fully
  // hyphenated word makes five variants. A leading mark adds none, and a pattern without marks
  // returns 1 and makes no node.
  for (const Case& c : cases) {
    TpcNodeId node = 0;
    ASSERT_EQ(HyphenExpand(gsv, kOpRowStem, c.pattern, 0, &node), c.result) << c.pattern << Messages();
    if (c.result == 0) {
      EXPECT_EQ(Show(node), c.tree) << c.pattern;
    }
  }
  // Case asks for Word leaves with Case; Many goes to the Any.
  TpcNodeId node = 0;
  ASSERT_EQ(HyphenExpand(gsv, kOpRowWildcard | kOpCase | kOpMany, "a[-]b", 0, &node), 0);
  EXPECT_EQ(Show(node), "*Any(~Word:ab,Phrase(~Word:a,~Word:b),~Word:a-b)");
  // TearDown closes kb, so it must not remain the working knowledge base.
  KbSetClass(gsv, kKbClassWorking, nullptr);
}

TEST_F(TopicTreeTest, ScoreAndLeafTexts) {
  char score[8];
  const struct {
    int score;
    const char* text;
  } scores[] = {{127, "1.00"}, {5, "0.05"}, {50, "0.50"}, {100, "1.00"}, {0, "0.00"}, {0x80 | 7, "0.07"}};
  // 127, the value for no weight, prints like 100, and the 0x80 bit is ignored: 0x80 | 7 prints as
  // 0.07.
  for (const auto& s : scores) EXPECT_STREQ(ScoreFormat(gsv, s.score, score), s.text) << s.score;

  char buffer[64];
  // Text values are put in backquotes and numbers are not. The operator's name is taken from
  // OpName, so the expectation follows the operator table.
  EXPECT_EQ(std::string(TpcRelText(gsv, buffer, sizeof buffer, "title", kOpRowEqual, "new york")),
            "(title " + std::string(OpName(gsv, kOpRowEqual, 0)) + " `new york`)");
  EXPECT_EQ(std::string(TpcRelText(gsv, buffer, sizeof buffer, "year", kOpRowEqual, "1999")),
            "(year " + std::string(OpName(gsv, kOpRowEqual, 0)) + " 1999)");
  // A buffer that is too short for the function yields an empty string, not a cut one; the leaf
  // text below behaves the same way.
  EXPECT_STREQ(TpcRelText(gsv, buffer, 20, "title", kOpRowEqual, "x"), "");
  const std::string stem = OpName(gsv, kOpRowStem, 0);
  const std::string many = OpName(gsv, kOpRowMany, 0);
  EXPECT_EQ(std::string(TpcLeafText(gsv, buffer, sizeof buffer, "run", kOpRowStem | kOpMany, 2)),
            many + " " + stem + " `run` [2]");
  EXPECT_STREQ(TpcLeafText(gsv, buffer, 22, "run", kOpRowStem, 0), "");
}

}  // namespace
