// Knowledge-base graphs of topic names through an attached knowledge base,
// of query texts and of words, with their depth limits and node bound.
#include "fulltext/query/kb_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_rows_test_util.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/query/topset_test_util.h"

namespace {

// Fixture with one knowledge base attached as "thes". The attached file is empty; the topics come
// from the `rows` map, which the rows gateway reads through g_rows, so a test can add names to the
// map after SetUp and still see them expand.
class KbGraphTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    // The rows and the gateway must be in place before KbAttach, and TearDown detaches before it
    // takes them away again, so the link does not outlive what serves its topics.
    g_rows = &rows;
    KbSetGatewayOps(&kRowsOps);
    WriteFile("thes.skb", "");
    const std::string path = Path("thes.skb");
    const KbAttachRequest attach{0, path.c_str(), "thes"};
    ASSERT_EQ(KbAttach(gsv, &session, &link, &attach), 0);
    // These options decide how unmarked text parses: single words as Stem, phrases as Phrase,
    // combinations as Accrue. Because request.config points at them, the graphs do not depend on
    // the session's own defaults.
    PqOptSet(&options, kOptDefLeaf, kOpRowStem);
    PqOptSet(&options, kOptDefPhrase, kOpRowPhrase);
    PqOptSet(&options, kOptDefComb, kOpRowAccrue);
    PqOptSet(&options, kOptAutoOp, 1);
    request.config = &options;
  }
  void TearDown() override {
    // The link is still null when the attach in SetUp failed, and TearDown runs in that case too.
    if (link != nullptr) KbDetach(gsv, link);
    KbSetGatewayOps(nullptr);
    g_rows = nullptr;
    TopsetTask::TearDown();
  }
  // The children of a node as "text" of each, in order.
  std::vector<int32_t> Children(const KbGraph* g, int32_t node) {
    std::vector<int32_t> out;
    const KbGraphNode& n = g->nodes[node];
    for (int32_t i = 0; i < n.child_count; i++) out.push_back(g->edges[n.children[i]].node);
    return out;
  }
  static std::string Text(const char* text) { return text != nullptr ? text : "(none)"; }

  // "pets" names itself to exercise the stop inside a name's own expansion, and "birds" is a comma
  // list that gives a second level with two leaves.
  std::map<std::string, std::string> rows = {
      {"pets", "{pets} Or cat Or {birds}"},
      {"birds", "tit, robin"},
  };
  int session = 0;
  KbLink* link = nullptr;
  PqOptions options;
  KbGraphRequest request;
};

// Expected shape: "pets" at depth 0 with the children "pets" (plain), "cat" and "birds" at depth
// 1, then "tit" and "robin" under "birds" at depth 2.
TEST_F(KbGraphTest, TopicsExpandOnceWithEdgesBothWays) {
  KbGraph* g = nullptr;
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "pets", nullptr, &request, &g), 0);
  const KbGraphNode& root = g->nodes[g->root];
  EXPECT_EQ(Text(root.key), "pets");
  EXPECT_EQ(Text(root.qualified), "thes:pets");
  EXPECT_EQ(root.link, link);
  // The call passed a null link, so this value was filled in from the link that supplied the
  // topic.
  EXPECT_EQ(g->link, link);
  EXPECT_EQ(Text(root.op_text), OpName(gsv, kOpRowOr, 0));
  const std::vector<int32_t> kids = Children(g, g->root);
  ASSERT_EQ(kids.size(), 3u);
  // The inner mention of "pets" is a plain node.
  const KbGraphNode& inner = g->nodes[kids[0]];
  // A null key tells an unexpanded mention from an expanded topic such as "birds" below, which has
  // its name in key.
  EXPECT_EQ(inner.key, nullptr);
  EXPECT_EQ(Text(inner.word), "pets");
  EXPECT_EQ(Text(inner.op_text), OpName(gsv, kOpRowTopic, 0));
  EXPECT_EQ(Text(g->nodes[kids[1]].word), "cat");
  EXPECT_EQ(Text(g->nodes[kids[1]].expression), "'cat'");
  const KbGraphNode& birds = g->nodes[kids[2]];
  EXPECT_EQ(Text(birds.key), "birds");
  EXPECT_EQ(Text(birds.expression), "{birds}");
  EXPECT_EQ(birds.depth, 1);
  const std::vector<int32_t> leaves = Children(g, kids[2]);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(Text(g->nodes[leaves[1]].word), "robin");
  EXPECT_EQ(g->nodes[leaves[1]].depth, 2);
  // Every child edge has its parent edge with the same weight and kind.
  for (int32_t node = 0; node < g->node_count; node++) {
    const KbGraphNode& n = g->nodes[node];
    for (int32_t i = 0; i < n.child_count; i++) {
      const KbGraphEdge& down = g->edges[n.children[i]];
      const KbGraphNode& child = g->nodes[down.node];
      // In this graph a child hangs under exactly one parent; the assertion also guards the
      // parents[0] index on the next line.
      ASSERT_EQ(child.parent_count, 1);
      const KbGraphEdge& up = g->edges[child.parents[0]];
      EXPECT_EQ(up.node, node);
      EXPECT_EQ(up.weight, down.weight);
      EXPECT_EQ(up.kind, kKbGraphPlain);
    }
  }
  KbGraphFree(gsv, g);
}

// The root counts as level 1 for a positive limit. Limit 1 therefore keeps the root's three edges
// but leaves "birds", whose depth field is 1, without children, while limit 2 brings "tit" and
// "robin" back.
TEST_F(KbGraphTest, DepthLimitsCutDeeperLevels) {
  const struct {
    int depth;
    size_t bird_children;
    const char* bird_expression;
  } cases[] = {
      {kKbGraphNoLimit, 2, "{birds}"},
      {kKbGraphFirstLevel, 0, "tit, robin"},  // the text kept, not parsed
      {kKbGraphShallow, 0, "{birds}"},
      {1, 0, "{birds}"},
      {2, 2, "{birds}"},
  };
  for (const auto& c : cases) {
    request.depth = c.depth;
    KbGraph* g = nullptr;
    ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "pets", nullptr, &request, &g), 0) << c.depth;
    const std::vector<int32_t> kids = Children(g, g->root);
    // The root's three children are there under each limit tried; the limits differ only in what
    // hangs below them.
    ASSERT_EQ(kids.size(), 3u) << c.depth;
    EXPECT_EQ(Children(g, kids[2]).size(), c.bird_children) << c.depth;
    EXPECT_EQ(Text(g->nodes[kids[2]].key), "birds") << c.depth;
    KbGraphFree(gsv, g);
  }
  // Under the first-level limit the nested topic keeps its expansion text.
  request.depth = kKbGraphFirstLevel;
  KbGraph* g = nullptr;
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "pets", nullptr, &request, &g), 0);
  EXPECT_EQ(Text(g->nodes[Children(g, g->root)[2]].expression), "{birds}");
  KbGraphFree(gsv, g);
}

TEST_F(KbGraphTest, QueryTextsNotEdgesAndFailures) {
  KbGraph* g = nullptr;
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, nullptr, "cat And Not dog", &request, &g), 0);
  const std::vector<int32_t> kids = Children(g, g->root);
  ASSERT_EQ(kids.size(), 2u);
  const KbGraphNode& root = g->nodes[g->root];
  EXPECT_EQ(g->edges[root.children[0]].kind, kKbGraphPlain);
  // Not is carried by the edge kind and adds no node of its own, which is why "cat And Not dog"
  // has just two children.
  EXPECT_EQ(g->edges[root.children[1]].kind, kKbGraphNot);
  EXPECT_EQ(Text(root.expression), "cat And Not dog");
  EXPECT_EQ(Text(g->text), "cat And Not dog");
  KbGraphFree(gsv, g);

  // A quoted phrase shows as one quoted expression; a field test as one.
  ASSERT_EQ(
      KbGraphFromText(gsv, &session, nullptr, nullptr, "(\"big cat\") Or (title = `new york`)", &request, &g),
      0);
  const std::vector<int32_t> parts = Children(g, g->root);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Text(g->nodes[parts[0]].expression), "\"big cat\"");
  const KbGraphNode& field = g->nodes[parts[1]];
  EXPECT_EQ(Text(field.field), "title");
  EXPECT_EQ(Text(field.word), "new york");
  KbGraphFree(gsv, g);

  EXPECT_EQ(KbGraphFromText(gsv, &session, nullptr, nullptr, "(cat", &request, &g), kKbGraphParseFailed);
  // g still holds the address of the graph freed above, so a null here shows that a failing call
  // resets *out itself.
  EXPECT_EQ(g, nullptr);
  // The text before the colon must name an attached link; "other" does not, so the result is -14
  // although "pets" exists in "thes".
  EXPECT_EQ(KbGraphFromText(gsv, &session, nullptr, "other:pets", nullptr, &request, &g),
            kKbGraphUnknownLink);
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "thes:birds", nullptr, &request, &g), 0);
  EXPECT_EQ(Text(g->nodes[g->root].qualified), "thes:birds");
  KbGraphFree(gsv, g);
  // A name nothing expands is one plain node.
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "fish", nullptr, &request, &g), 0);
  EXPECT_EQ(g->node_count, 1);
  EXPECT_EQ(Text(g->nodes[0].word), "fish");
  KbGraphFree(gsv, g);
}

// Level k holds 2^k mentions, so levels 0 to 12 already add up to 8191, one short of
// kKbGraphNodeMax, and the remaining levels cannot fit. The last name, t15, has no row and would
// be a leaf.
TEST_F(KbGraphTest, DoublingExpansionsStopAtTheNodeBound) {
  // Each level names the next twice: 2^15 nodes if nothing stopped it.
  for (int level = 0; level < 15; level++) {
    const std::string next = "{t" + std::to_string(level + 1) + "}";
    rows["t" + std::to_string(level)] = next + " Or " + next;
  }
  KbGraph* g = nullptr;
  EXPECT_EQ(KbGraphFromText(gsv, &session, nullptr, "t0", nullptr, &request, &g), -2);
  EXPECT_EQ(g, nullptr);
  EXPECT_TRUE(Posted(kMsgKbGraphNodes));
  // Cut off at a depth, the same names make a small graph.
  request.depth = 3;
  ASSERT_EQ(KbGraphFromText(gsv, &session, nullptr, "t0", nullptr, &request, &g), 0);
  // With limit 3 the edges of the first three levels remain, which links 1 + 2 + 4 + 8 = 15 nodes,
  // well under 32.
  EXPECT_LT(g->node_count, 32);
  KbGraphFree(gsv, g);
}

// Kind -1 takes the word from request.topic and needs no word list: the graph is a Word node with
// the word itself as its one child.
TEST_F(KbGraphTest, WordKinds) {
  KbGraph* g = nullptr;
  request.kind = -1;
  request.topic = "Cats";
  ASSERT_EQ(KbGraphRun(gsv, &session, &request, &g), 0);
  ASSERT_EQ(g->node_count, 2);
  EXPECT_EQ(Text(g->nodes[g->root].op_text), OpName(gsv, kOpRowWord, 0));
  EXPECT_EQ(Text(g->nodes[1].word), "Cats");
  KbGraphFree(gsv, g);
  for (int kind : {-5, -6, -3}) {  // -3 needs the word list
    request.kind = kind;
    EXPECT_EQ(KbGraphRun(gsv, &session, &request, &g), -2) << kind;
  }
}

}  // namespace
