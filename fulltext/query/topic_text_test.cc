// Query texts of topic trees built in a topic set on disk.
#include "fulltext/query/topic_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

// Each test gets its own topic set, opened for create and read-write, and the helpers below build
// nodes in it.
class TopicTextTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("t.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, so kb may still be null. The set is
    // closed before the base class tears down the task it was opened in.
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  // TpcNodeNew takes one text, so word is used for word expansion operators and name for the
  // others; the argument that does not apply is dropped.
  TpcNodeId Node(OpCode op, const char* word = "", const char* name = "") {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, OpIsWordExpansion(gsv, op) ? word : name, op), 0);
    return n;
  }
  // A failed ASSERT here leaves just this helper, and the test body runs on without the link.
  void Link(TpcNodeId parent, TpcNodeId child, int weight = 127, int not_flag = 0) {
    TpcLinkId link = 0;
    const TpcLinkWeightRecord w{static_cast<uint8_t>(not_flag), static_cast<uint8_t>(weight), 0};
    ASSERT_EQ(TpcLinkNew(gsv, &link, parent, child, -1, &w, 0), 0);
  }
  // A failed build is reported through EXPECT and yields root 0, because TpcTreeBuild clears the
  // root first.
  TpcNodeId Parsed(const std::string& text) {
    PqOptions o;
    PqOptSet(&o, kOptDefLeaf, kOpRowWord);
    PqOptSet(&o, kOptDefPhrase, kOpRowPhrase);
    PqOptSet(&o, kOptDefComb, kOpRowAccrue);
    PqOptSet(&o, kOptAutoOp, 1);
    TpcNodeId root = 0;
    int weight = 0;
    int not_flag = 0;
    EXPECT_EQ(TpcTreeBuild(gsv, &o, text.c_str(), kb, nullptr, &root, &weight, &not_flag), 0) << text;
    return root;
  }
  // The filler bytes make a missing terminator visible: the returned text would run on into 0x7f
  // characters. Passing "kb" as the knowledge base name is what strips "kb:" from names.
  std::string Render(TpcNodeId node, int full = 1, size_t size = 4096) {
    std::string buffer(size, '\x7f');
    ObjAttrText(gsv, node, buffer.data(), static_cast<int32_t>(size), "kb", full);
    return buffer.c_str();
  }
  Kb* kb = nullptr;
};

TEST_F(TopicTextTest, CombinersRenderInfixOrPrefix) {
  const TpcNodeId either = Node(kOpRowOr);
  Link(either, Node(kOpRowWord, "cat"));
  Link(either, Node(kOpRowWord, "dog"));
  EXPECT_EQ(Render(either), "(\"cat\" <Or> \"dog\")");

  // A weight other than the operator's default goes in brackets, and the
  // operand it weighs between parentheses.
  const TpcNodeId both = Node(kOpRowAnd);
  Link(both, Node(kOpRowWord, "cat"));
  Link(both, Node(kOpRowWord, "dog"), 50);
  EXPECT_EQ(Render(both), "(\"cat\" <And> [0.50](\"dog\"))");

  // Under Accrue 50 is the default and stays unwritten; Not is written.
  const TpcNodeId accrue = Node(kOpRowAccrue);
  Link(accrue, Node(kOpRowStem, "fish"), 50);
  Link(accrue, Node(kOpRowStem, "bird"), 127, 1);
  EXPECT_EQ(Render(accrue), "<Accrue>('fish', <Not> 'bird')");

  // A combiner without children says nothing.
  EXPECT_EQ(Render(Node(kOpRowOr)), "");
}

TEST_F(TopicTextTest, PhrasesQuoteTheirWordsUnlessAWordHoldsTheQuote) {
  EXPECT_EQ(Render(Parsed("\"new york\"")), "\"new york\"");
  const TpcNodeId phrase = Node(kOpRowPhrase);
  Link(phrase, Node(kOpRowWord, "say"));
  Link(phrase, Node(kOpRowWord, "\"hi\""));
  // The double quotes inside the second word rule out the quoted phrase form, so the prefix form
  // is used and that word is set in backquotes.
  EXPECT_EQ(Render(phrase), "<Phrase>(\"say\", <Word>`\"hi\"`)");
  // Words of two kinds are no phrase text either.
  const TpcNodeId mixed = Node(kOpRowPhrase);
  Link(mixed, Node(kOpRowWord, "big"));
  Link(mixed, Node(kOpRowStem, "apple"));
  EXPECT_EQ(Render(mixed), "<Phrase>(\"big\", 'apple')");
}

TEST_F(TopicTextTest, NamedNodesRenderByNameBelowTheTopOrWithoutFull) {
  const TpcNodeId pets = Node(kOpRowOr, "", "kb:pets");
  Link(pets, Node(kOpRowWord, "cat"));
  Link(pets, Node(kOpRowWord, "dog"));
  const TpcNodeId top = Node(kOpRowAnd);
  Link(top, pets);
  Link(top, Node(kOpRowWord, "food"));
  // full is 1 here, but it affects the top node alone; pets sits below it and stays a name.
  EXPECT_EQ(Render(top), "({pets} <And> \"food\")");
  EXPECT_EQ(Render(pets, 1), "(\"cat\" <Or> \"dog\")");
  EXPECT_EQ(Render(pets, 0), "{pets}");
  // Re-parsed, the text gives the same tree shape back.
  const TpcNodeId again = Parsed(Render(pets, 1));
  EXPECT_EQ(Render(again), "(\"cat\" <Or> \"dog\")");
}

TEST_F(TopicTextTest, SmallBuffersStopShortAndStayTerminated) {
  const TpcNodeId either = Node(kOpRowOr);
  for (const char* w : {"alpha", "beta", "gamma", "delta", "epsilon"}) Link(either, Node(kOpRowWord, w));
  // Words are cut but the punctuation still closes: the text has 14 characters, 15 bytes with its
  // terminator, within the 16 given.
  EXPECT_EQ(Render(either, 1, 16), "(\"al\" <Or> \"\")");
  for (size_t size : {1u, 2u, 5u, 16u, 17u, 40u}) {
    // Eight guard bytes follow the size that ObjAttrText is told about, and the loop below checks
    // that they keep their filler.
    std::string buffer(size + 8, '\x7f');
    ObjAttrText(gsv, either, buffer.data(), static_cast<int32_t>(size), nullptr, 1);
    const size_t length = std::strlen(buffer.c_str());
    EXPECT_LT(length, size) << size;
    // With one byte there is room for the terminator alone, so no opening parenthesis can be
    // expected.
    if (size > 1) {
      EXPECT_EQ(buffer[0], '(') << size;
    }
    for (size_t i = size; i < buffer.size(); i++)
      ASSERT_EQ(buffer[i], '\x7f') << size;  // nothing past the end
  }
}

TEST_F(TopicTextTest, AllocatedTextsMustFitWithRoomToSpare) {
  const TpcNodeId either = Node(kOpRowOr);
  Link(either, Node(kOpRowWord, "cat"));
  Link(either, Node(kOpRowWord, "dog"));
  // No buffer and length 0 select the kObjTextDefault block.
  char* text = ObjAttrText(gsv, either, nullptr, 0, nullptr, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "(\"cat\" <Or> \"dog\")");
  HEAP_free_huge(gsv, gsv->heap, text);
  // 19 characters and 256 to spare do not fit in 270 bytes.
  EXPECT_EQ(ObjAttrText(gsv, either, nullptr, 270, nullptr, 1), nullptr);
  // The text takes 19 bytes with its terminator; 256 more make 275, so 276 is enough.
  text = ObjAttrText(gsv, either, nullptr, 276, nullptr, 1);
  ASSERT_NE(text, nullptr);
  HEAP_free_huge(gsv, gsv->heap, text);
}

}  // namespace
