/*
 * Checks the query parser by comparing printed trees, token kinds and posted messages with
 * expected values. Most texts go through Parse, which runs scanner and grammar and turns the tree
 * into a short string; Tokens drives the scanner alone. Runs within a test share one parser, and
 * node spans are offsets into its current text, so a tree has to be printed or read before the
 * next run loads another text. Parse also empties the message list first, so message checks
 * concern the latest run.
 */
#include "fulltext/query/phrase_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

// GoogleTest builds a fresh fixture for each test, so no options or nodes carry over between
// tests. The parser is made after the base SetUp and freed before the base TearDown, because both
// calls take gsv.
class PhraseParserTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a parser that
    // was not made.
    ASSERT_EQ(PqParse(gsv, &parser), 0);
  }
  void TearDown() override {
    PqFree(gsv, parser);
    TaskTest::TearDown();
  }

  // The tree in a compact form: Op/distance(children), leaves as their text
  // (with "Op:" unless `_Leaf`), relational leaves as field<op>'value';
  // "!" for Not, "~" for Case, "*" for Many, ">" for Order, "^" closed,
  // "[w]" a weight and "#n" a count.
  std::string Print(const PqNode* node) {
    // Works recursively: modifier marks first, then the node by its kind, then closed mark, weight
    // and count. The expected strings in the tests depend on this order, e.g. `[.25] (a, b)` gives
    // `_Comb(a,b)^[25]`.
    std::string out;
    if (node->not_flag) out += "!";
    if (node->case_flag) out += "~";
    if (node->many_flag) out += "*";
    if (node->order_flag) out += ">";
    // The low byte of op is the row; higher bits carry flags such as kOpNot and must be masked off
    // before the name is looked up.
    std::string name = OpInternalName(static_cast<int>(node->op & 0xFF));
    if (node->kind == kPqWordLeaf) {
      if ((node->op & 0xFF) != kOpRowLeaf) out += name + ":";
      out += std::string(parser->text + node->span.start, node->span.length);
    } else if (node->kind == kPqRelational) {
      // Negation of a relation sits in op, apart from not_flag, and prints after the field: `date
      // != 1` becomes date, then "!" and "=", then '1'.
      if (node->op & kOpNot) name = "!" + name;
      out += std::string(parser->text + node->span.start, node->span.length) + name + "'" + node->value + "'";
    } else {
      out += name;
      if (node->distance != 0) out += "/" + std::to_string(node->distance);
      out += "(";
      for (uint32_t i = 0; i < node->child_count; i++) {
        if (i > 0) out += ",";
        out += Print(node->children[i]);
      }
      out += ")";
    }
    if (node->closed && node->kind == kPqOperator) out += "^";
    // A weight of 0 is a real weight and is printed, since "none" is 127, outside 0..100. For
    // counts, 0 itself means none.
    if (node->weight != kPqNoWeight) out += "[" + std::to_string(node->weight) + "]";
    if (node->count != 0) out += "#" + std::to_string(node->count);
    return out;
  }

  std::string Parse(const std::string& text, const PqOptions& options = PqOptions{}) {
    msgs.clear();
    // Every failure gives the same "error", so a test that cares about the reason must also check
    // the posted message.
    if (PqRun(gsv, parser, &options, text.c_str()) != 0) return "error";
    return Print(parser->root);
  }

  // Bypasses PqRun: the options are set by hand and PqStrDup loads the text, from whose start the
  // scan then runs. The end token is not recorded.
  std::vector<int> Tokens(const std::string& text, const PqOptions& options = PqOptions{}) {
    std::vector<int> tokens;
    parser->options = options;
    EXPECT_NE(PqStrDup(gsv, parser, text.c_str()), nullptr);
    PqValue value;
    // The cap of 64 tokens ends the loop even if the scanner failed to reach the end of the text.
    for (int t = PqScan(gsv, parser, &value); t != kPqEnd && tokens.size() < 64;
         t = PqScan(gsv, parser, &value)) {
      tokens.push_back(t);
      // The error token is kept as the last entry, so that tests can expect it.
      if (t == kPqScanError) break;
    }
    return tokens;
  }

  PqParser* parser = nullptr;
};

// Without this option a bare `And` or `Near` is an ordinary word, and `a And b` parses as a phrase
// of three words.
PqOptions OperatorWords() {
  PqOptions o;
  o.operator_words = 1;
  return o;
}

// The cases pin several rules. Equal operators merge into one node, but a parenthesized one is
// closed and stays nested: `a And (b And c)`. Of repeated weights the last wins ([.5] [.7] gives
// 70), of repeated counts the first ([3] [4] gives 3). Weights or counts out of range are dropped
// while the text still parses. In puts the zone before the content, the order in which Inside in
// pos_eval.cc reads its spans.
TEST_F(PhraseParserTest, BuildsTrees) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      // Merging and binding.
      {"a And b And c", "And(a,b,c)"},
      {"a, b, c", "_Comb(a,b,c)"},
      {"a b And c", "And(_Phrs(a,b),c)"},
      {"a Or b And c", "Or(a,And(b,c))"},
      {"a And b Or c", "Or(And(a,b),c)"},
      {"a And (b And c)", "And(a,And(b,c)^)"},
      {"a <Near/3> b Phrase c", "Near(a,Phrase(b,c))"},
      {"a Sentence b Paragraph c", "Paragraph(Sentence(a,b),c)"},
      {"a And b, c Or d", "_Comb(And(a,b),Or(c,d))"},
      {"Near(a, b)", "Near(a,b)^"},
      {"<Near/3>(a, b)", "Near/3(a,b)^"},
      {"And(a)", "And(a)^"},
      {"Or((a, b))", "Or(a,b)^"},
      {"Or(((a)))", "Or(a)^"},
      {"Complement(a Or b)", "Complement(Or(a,b)^)^"},
      {"(a)", "a"},
      // Leaves.
      {"'running'", "Stem:running"},
      {"\"new york\"", "Phrase(Word:new,Word:york)"},
      {"\" york \"", "Word:york"},
      {"@smith@", "Soundex:smith"},
      {"{my topic}", "Topic:my topic"},
      {"<Stem> run", "Stem:run"},
      {"<Stem>(run)", "Stem:run"},
      {"`a``b`", "a`b"},
      {"don't stop", "_Phrs(don't,stop)"},
      // Weights and counts.
      {"[.5] apple", "apple[50]"},
      {"[1.5] apple", "apple"},
      {"apple [3]", "apple#3"},
      {"[.5] [.7] apple", "apple[70]"},
      {"apple [3] [4]", "apple#3"},
      {"apple [x]", "apple"},
      {"apple [99999999999]", "apple"},
      {"a And b [2]", "And(a,b#2)"},
      {"[.25] (a, b)", "_Comb(a,b)^[25]"},
      // Prefix operators and Not.
      {"a Not b", "And(a,!b)"},
      {"Not Not a", "a"},
      {"Not a", "!a"},
      {"Not a And b", "And(!a,b)"},
      {"Case a", "~a"},
      {"Many <Stem> run", "*Stem:run"},
      {"Order (a, b)", ">_Comb(a,b)^"},
      // Commas.
      {"a ,", "a"},
      {", a", "a"},
      {"a,,b", "_Comb(a,b)"},
      // Relations and zones.
      {"title = x", "title='x'"},
      {"title = new york", "title='new york'"},
      {"> 5", ">'5'"},
      {"a <b", "a<'b'"},
      {"date != 1", "date!='1'"},
      {"Field(title <= \"x y\")", "title<='x y'"},
      {"1 Through 9", "And(>='1',<='9')"},
      {"a In title", "In(title,a)^"},
      {"a In (title, body)", "In(_Comb(title,body)^,a)^"},
      {"a And b In title", "And(a,In(title,b)^)"},
      // Syntax errors.
      {"a Not b Not c", "error"},
      {"a = b Through c", "error"},
      {"\"x\" = y", "error"},
      {"(a", "error"},
      {"a)", "error"},
      {"(a) (b)", "error"},
      {"", "error"},
      {",", "error"},
      {"And a", "error"},
      {"a In", "error"},
      {"Field(a)", "error"},
      {"<Bogus> a", "error"},
      {"a ! b", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text, OperatorWords()), c.tree) << c.text;
  }
}

TEST_F(PhraseParserTest, WarningsAndErrorsNameTheirMessages) {
  struct Case {
    const char* text;
    int message;
  } cases[] = {
      {"[1.5] apple", kMsgPqBadWeight},
      {"[.5] [.7] apple", kMsgPqWeightTwice},
      {"apple [3] [4]", kMsgPqCountTwice},
      {"apple [x]", kMsgPqBadCount},
      {"apple [99999999999]", kMsgPqBadCount},
      {"\"open", kMsgPqUnclosed},
      {"a (b", kMsgPqSyntax},
      {"<Bogus> a", kMsgPqBadOperator},
      {"a ! b", kMsgPqBadChar},
      {"\x1f\x25 a", kMsgPqBadRow},
      {"\"  \"", kMsgPqEmptyQuote},
  };
  for (const Case& c : cases) {
    // The tree is ignored because the list mixes errors with warnings, after which the text still
    // parses.
    Parse(c.text, OperatorWords());
    EXPECT_TRUE(Posted(c.message)) << c.text;
  }
  // An empty quote takes the error exit: no grammar message.
  EXPECT_EQ(Parse("a \"\""), "error");
  EXPECT_FALSE(Posted(kMsgPqSyntax));
  // The unclosed quote still makes its leaf, up to the line end.
  EXPECT_EQ(Parse("'open\nb"), "_Phrs(Stem:open,b)");
  EXPECT_EQ(Parse("'open"), "Stem:open");
}

// Angle brackets and the 0x1f byte followed by a row byte give operators whatever the word options
// say. The lower-case `and` shows that the boolean words match without regard to case.
TEST_F(PhraseParserTest, OperatorWordsFollowTheOptions) {
  PqOptions booleans;
  booleans.boolean_words = 1;
  struct Case {
    const char* text;
    const PqOptions options;
    const char* tree;
  } cases[] = {
      {"a And b", PqOptions{}, "_Phrs(a,And,b)"}, {"a and b", booleans, "And(a,b)"},
      {"a Near b", booleans, "_Phrs(a,Near,b)"},  {"a <Near> b", booleans, "Near(a,b)"},
      {"a Near b", OperatorWords(), "Near(a,b)"}, {"\x1f\x08", PqOptions{}, "error"},
      {"a \x1f\x08 b", PqOptions{}, "And(a,b)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text, c.options), c.tree) << c.text;
  }
}

TEST_F(PhraseParserTest, ScannerOptions) {
  PqOptions plain;
  plain.plain_words = 1;
  EXPECT_EQ(Parse("(a, b) And! \"c\"", plain), "_Phrs(a,b,And,c)");
  EXPECT_EQ(Parse("end... fin", plain), "_Phrs(end,fin)");

  PqOptions punctuated;
  punctuated.punctuated_leaves = 1;
  EXPECT_EQ(Parse("e-mail x", punctuated), "_Phrs(e-mail,x)");
  // The tree alone cannot show the option at work, since Print writes a `_Leaf` leaf as its bare
  // text; the token kind tells the ready leaf from a plain word.
  EXPECT_EQ(Tokens("e-mail x", punctuated), (std::vector<int>{kPqLeafToken, kPqWord}));

  PqOptions weights;
  weights.text_kind = kPqTextKindWeights;
  // `.5` reads as a weight, while the bare `0` stays a word.
  EXPECT_EQ(Tokens(".5 apple 0", weights), (std::vector<int>{kPqWeight, kPqWord, kPqWord}));

  struct Stops {
    // The word is built from pointer and length, so the callback does not count on a NUL after it.
    static bool Holds(void*, const char* word, size_t length) { return std::string(word, length) == "the"; }
  };
  // PqOptions holds a pointer to the list, not a copy, so the list must outlive the runs that use
  // it.
  PqStopList stops{Stops::Holds, nullptr};
  PqOptions stopped;
  stopped.stop_list = &stops;
  EXPECT_EQ(Parse("the cat the hat", stopped), "_Phrs(cat,hat)");
  // With every word stopped the grammar gets nothing to parse and fails as it does for an empty
  // text.
  EXPECT_EQ(Parse("the the", stopped), "error");
  EXPECT_TRUE(Posted(kMsgPqSyntax));
}

TEST_F(PhraseParserTest, ScansTokens) {
  // The `<` opens no operator here, so it becomes a relation, and the word read while looking for
  // one is held as pending and returned by the next call.
  EXPECT_EQ(Tokens("a <b"), (std::vector<int>{kPqWord, kPqRelop, kPqWord}));
  EXPECT_EQ(Tokens("<Near/3>"), (std::vector<int>{kPqNear}));
  EXPECT_EQ(Tokens("x<=1 y>=2 z!=3 w>4"),
            (std::vector<int>{kPqWord, kPqRelop, kPqWord, kPqWord, kPqRelop, kPqWord, kPqWord, kPqRelop,
                              kPqWord, kPqWord, kPqRelop, kPqWord}));
  EXPECT_EQ(Tokens("[.5] (a) , {t}"),
            (std::vector<int>{kPqWeight, kPqOpen, kPqWord, kPqClose, kPqComma, kPqLeafToken}));

  // Set up by hand because Tokens discards the token values, which are checked here.
  parser->options = PqOptions{};
  PqStrDup(gsv, parser, "<Near/3> a");
  PqValue value;
  ASSERT_EQ(PqScan(gsv, parser, &value), kPqNear);
  EXPECT_EQ(value.code, kOpRowNear);
  EXPECT_EQ(value.distance, 3);
  // `<Near/3>` is 8 characters long, so the position lies just past the closing bracket.
  EXPECT_EQ(PqPos(parser), 8u);

  // A long word is no operator, whatever it ends with.
  std::string long_word(200, 'x');
  // 200 characters exceed kPqLookupMax (63). Bare, such a text is still a word; in angle brackets,
  // where an operator name is needed, it is an error.
  EXPECT_EQ(Tokens(long_word + " And", OperatorWords()), (std::vector<int>{kPqWord, kPqAnd}));
  EXPECT_EQ(Tokens("<" + long_word + ">"), (std::vector<int>{kPqScanError}));
}

// Pins the edge of kPqStackSize (200): 199 parentheses parse, 200 fail. The much deeper texts
// check that prefix operators are bounded too and that the parser returns an error instead of
// exhausting the call stack.
TEST_F(PhraseParserTest, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
  EXPECT_EQ(Parse(nested(199)), "a");
  EXPECT_EQ(Parse(nested(200)), "error");
  EXPECT_TRUE(Posted(kMsgPqSyntax));
  std::string nots;
  for (int i = 0; i < 5000; i++) nots += "Not ";
  EXPECT_EQ(Parse(nots + "a", OperatorWords()), "error");
  EXPECT_EQ(Parse(std::string(100000, '(')), "error");
}

TEST_F(PhraseParserTest, PhraseTextsAndSpans) {
  ASSERT_EQ(Parse("alpha \"b c\" d"), "_Phrs(alpha,Phrase(Word:b,Word:c),d)");
  // The nested Phrase is flattened: its words b and c are joined with the same separator as the
  // outer ones.
  char* text = PqPhraseToStr(gsv, parser, parser->root, '+');
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "alpha+b+c+d");
  char buffer[4];
  // Four bytes hold three characters and the NUL, hence "alp". The null buffer below gets the
  // whole text as a new string in the parser heap.
  EXPECT_STREQ(PqSpanText(parser, parser->root->children[0]->span, buffer, sizeof buffer), "alp");
  EXPECT_STREQ(PqSpanText(parser, parser->root->children[0]->span, nullptr, 0), "alpha");

  ASSERT_EQ(Parse("a And b"), "_Phrs(a,And,b)");
  ASSERT_EQ(Parse("a And b", OperatorWords()), "And(a,b)");
  // An And node is neither a phrase nor a word leaf, so there is no text to join.
  EXPECT_EQ(PqPhraseToStr(gsv, parser, parser->root, ' '), nullptr);

  EXPECT_TRUE(PqIsWordChar(gsv, '?'));
  EXPECT_FALSE(PqIsWordChar(gsv, '#'));
}

}  // namespace
