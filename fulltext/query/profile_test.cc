/*
 * Runs query profiles from end to end: queries go in as profile-language text, engine query text
 * or topic trees, documents are fed as tokens, and the hits, scores, network nodes and messages
 * are compared with expected values. Doc builds a token list and replays it through a reader that
 * the feed pulls from, and the Scores helper joins the feed to the taking of hits. PrfHitsGet also
 * resets the document state, so tests that feed directly call it before the next independent
 * document and look at candidates or attribute values before it. Pool counters show that freed
 * queries and failed calls give their nodes, links and leaves back.
 */
#include "fulltext/query/profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/query/prf_internal.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"

namespace {

// A document as tokens: words, breaks, attributes and zone marks, replayed
// by a reader of the common reader head (the token-list reader lives with
// the document readers above this layer).
class Doc {
 public:
  // Splits on blanks, with "|" as a sentence break and "||" as a paragraph break, so "a | d || e"
  // becomes the tokens 303, 302, 303, 301, 303. The marks have to stand alone between blanks to be
  // recognised.
  Doc& Words(const std::string& text) {
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
      if (w == "|") {
        Add(302, nullptr);
      } else if (w == "||") {
        Add(301, nullptr);
      } else {
        Add(303, Keep(w));
      }
    }
    return *this;
  }
  Doc& Attr(const std::string& name, const char* text, long number = 0) {
    auto& w = words_.emplace_back();
    w[0] = reinterpret_cast<intptr_t>(Keep(name));
    w[1] = number;
    // The length stays 0 even when a text is given; the text itself ends with its null byte.
    w[2] = 0;
    w[3] = text != nullptr ? reinterpret_cast<intptr_t>(Keep(text)) : 0;
    return Add(340, nullptr, static_cast<int>(words_.size() - 1));
  }
  Doc& Zone(const std::string& name, int mark) {
    // emplace_back value-initializes the array, so the two words a zone mark does not set are 0.
    auto& w = words_.emplace_back();
    w[0] = reinterpret_cast<intptr_t>(Keep(name));
    w[1] = mark;
    return Add(341, nullptr, static_cast<int>(words_.size() - 1));
  }
  Doc& Token(int kind) { return Add(kind, nullptr); }

  // Rewinds on each call, so one Doc can be fed several times. The reader lives inside the Doc and
  // its data points into the Doc's storage, so the Doc must stay alive and in place during the
  // feed.
  TokenReader* Reader() {
    reader_.self = this;
    reader_.at = 0;
    return &reader_.head;
  }

 private:
  struct Tok {
    int kind;
    const char* text;
    int words;
  };
  // The head must stay the first member: the feed hands Next a TokenReader pointer, and Next casts
  // it back to the whole Reader_.
  struct Reader_ {
    TokenReader head{kReaderTokenList, nullptr, nullptr, Next, nullptr};
    Doc* self = nullptr;
    size_t at = 0;
  };
  static int Next(Gsv*, TokenReader* r) {
    auto* me = reinterpret_cast<Reader_*>(r);
    Doc* d = me->self;
    // The position is not moved at the end, so further reads answer -1 again.
    if (me->at >= d->toks_.size()) return -1;
    const Tok& t = d->toks_[me->at++];
    // An index of 0 or more selects an array of values; -1 selects the text, which is null for
    // breaks and bare tokens.
    r->data =
        t.words >= 0 ? static_cast<const void*>(d->words_[static_cast<size_t>(t.words)].data()) : t.text;
    return t.kind;
  }
  Doc& Add(int kind, const char* text, int words = -1) {
    toks_.push_back({kind, text, words});
    return *this;
  }
  const char* Keep(const std::string& s) { return texts_.emplace_back(s).c_str(); }

  // Tokens keep raw pointers to these characters. Appending to a deque leaves existing elements
  // where they are, while a growing vector would move the strings and break the pointers of short
  // ones, which are stored inside the string object.
  std::deque<std::string> texts_;
  std::deque<std::array<intptr_t, 4>> words_;
  std::vector<Tok> toks_;
  Reader_ reader_;
};

class ProfileTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(PrfCreate(gsv, nullptr, &prf, -1, nullptr), 0);
  }
  void TearDown() override {
    // gtest calls TearDown even when an ASSERT in SetUp failed, so the profile may still be null
    // here.
    PrfFree(prf);
    TaskTest::TearDown();
  }
  PrfQuery* Add(const std::string& text, int threshold = 0) {
    PrfQuery* q = nullptr;
    EXPECT_EQ(PrfQueryAdd(prf, &q, kPrfLanguage, text.c_str(), threshold), 0) << text << Messages();
    return q;
  }
  std::string Messages() const {
    std::string out;
    for (const CapturedMsg& m : msgs) out += " [" + std::to_string(m.number) + " " + m.text + "]";
    return out;
  }
  // Feeds a document and answers the score of each query (-1: no hit).
  std::vector<int> Scores(Doc& doc, const std::vector<PrfQuery*>& queries) {
    EXPECT_EQ(PrfDocFeed(prf, doc.Reader(), 0), 0) << Messages();
    PrfQuery* hits = nullptr;
    EXPECT_EQ(PrfHitsGet(prf, &hits), 0);
    // -1 marks a query that is not in the hit chain, which keeps it apart from any reported score.
    std::vector<int> out(queries.size(), -1);
    for (PrfQuery* h = hits; h != nullptr; h = PrfQueryNext(h)) {
      // Hits of queries outside the list are dropped, so a test may leave other queries in the
      // profile. There is no early exit, so a query listed twice fills both places.
      for (size_t i = 0; i < queries.size(); i++) {
        if (queries[i] == h) out[i] = PrfQueryScore(h);
      }
    }
    return out;
  }
  int Score(Doc& doc, PrfQuery* q) { return Scores(doc, {q})[0]; }
  // Steps over the root link to the node it leads to. Equal targets mean that two queries share
  // one node of the network.
  PrfNode* Target(PrfQuery* q) { return q->root->target; }
  // Searches every message captured since msgs was last cleared, not just the latest, and accepts
  // the text anywhere inside a message.
  bool LastError(const std::string& text) const {
    for (const CapturedMsg& m : msgs) {
      if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Prf* prf = nullptr;
};

// ---------------------------------------------------------------------------
// The language.

TEST_F(ProfileTest, WeightsAndNegationBecomeLinks) {
  // Weight and negation belong to the link and not to the leaf, so one leaf can serve several
  // queries that weigh or negate it differently.
  PrfQuery* q = Add(R"((Accrue 50"apple", !"pear"))");
  auto* c = reinterpret_cast<PrfComb*>(Target(q));
  ASSERT_EQ(c->node.kind, kPrfKindCombiner);
  PrfLink* a = c->children;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->weight, 50);
  EXPECT_EQ(a->flags & kPrfLinkNegated, 0);
  auto* leaf = reinterpret_cast<LtabLeaf*>(a->target);
  EXPECT_EQ(leaf->code, kOpRowWord);
  EXPECT_STREQ(leaf->text, "apple");
  ASSERT_NE(a->next_sibling, nullptr);
  EXPECT_NE(a->next_sibling->flags & kPrfLinkNegated, 0);
  // Of the two operands the negated "pear" is not counted, which leaves 1.
  EXPECT_EQ(c->non_negated, 1);
}

TEST_F(ProfileTest, BothOperatorFormsShareOneNode) {
  PrfQuery* a = Add(R"(Near/10("x", "y"))");
  PrfQuery* b = Add(R"((Near/10 "x", "y"))");
  EXPECT_EQ(Target(a), Target(b));
  EXPECT_EQ(reinterpret_cast<PrfComb*>(Target(a))->distance, 10);
  // Sharing needs the same distance and the same operand order: Near/9 differs in the first, and
  // "y", "x" in the second, so each gets a node of its own.
  EXPECT_NE(Target(Add(R"((Near/9 "x", "y"))")), Target(a));
  EXPECT_NE(Target(Add(R"((Near/10 "y", "x"))")), Target(a));
}

TEST_F(ProfileTest, CapitalsStayOnlyWithCase) {
  // Without /Case the text is folded when the query is added, so the leaf holds "apple". With
  // /Case the capital stays and the leaf gets a different code, which keeps the two leaves apart.
  auto* plain = reinterpret_cast<LtabLeaf*>(Target(Add(R"("Apple")")));
  auto* exact = reinterpret_cast<LtabLeaf*>(Target(Add(R"("Apple"/Case)")));
  EXPECT_STREQ(plain->text, "apple");
  EXPECT_EQ(plain->code, kOpRowWord);
  EXPECT_STREQ(exact->text, "Apple");
  EXPECT_EQ(exact->code, kOpCodeCaseWord);
}

TEST_F(ProfileTest, ZoneItemGivesInNodeWithZoneFirst) {
  auto* c = reinterpret_cast<PrfComb*>(Target(Add(R"(title:"word")")));
  ASSERT_EQ(c->node.kind, kPrfKindProximity);
  // The mask keeps the operator's row and drops whatever the code carries in its higher bits.
  EXPECT_EQ(c->code & 0xFF, kOpRowIn);
  ASSERT_EQ(c->children->target->kind, kPrfKindZone);
  EXPECT_STREQ(reinterpret_cast<LtabLeaf*>(c->children->target)->text, "title");
  EXPECT_STREQ(reinterpret_cast<LtabLeaf*>(c->children->next_sibling->target)->text, "word");
}

TEST_F(ProfileTest, BadTextsAreParseErrorsAndLeaveNothing) {
  const struct {
    const char* text;
    const char* report;  // the text the report shows from the failing token on
  } cases[] = {
      {R"("a", "b")", ", \"b\""},
      {R"((And "a", "bcd)", "\"bcd"},
      {R"((And "a" "b"))", "\"b\")"},
      {R"((Frobnicate "a"))", ""},
      {R"([title = "x")", ""},
      {R"(title:)", ""},
      {"#", "#"},
      {"", ""},
      {R"((And "a", )", ""},
  };
  for (const auto& c : cases) {
    msgs.clear();
    PrfQuery* q = nullptr;
    EXPECT_EQ(PrfQueryAdd(prf, &q, kPrfLanguage, c.text, 0), -2) << c.text;
    EXPECT_EQ(q, nullptr);
    // Cases with an empty report check just the result -2 and the null query.
    if (*c.report != 0) {
      EXPECT_TRUE(LastError(std::string("chars: ") + c.report)) << c.text << Messages();
    }
  }
  // Nothing of the failed texts is left in the tables.
  EXPECT_EQ(prf->ntab->comb->used, 0u);
  EXPECT_EQ(prf->ntab->link->used, 0u);
  EXPECT_EQ(prf->ltab->leaf->used, 0u);
  EXPECT_EQ(prf->ltab->zones->entries, 0u);
}

// The text opens 6000 And groups around a single leaf. Nesting beyond the parser's bound must come
// back as an ordinary parse error with a message, and the leaf pool must be empty afterwards.
TEST_F(ProfileTest, DeepNestingIsRefusedWithoutRecursion) {
  std::string text;
  for (int i = 0; i < 6000; i++) text += "(And ";
  text += "\"a\"";
  for (int i = 0; i < 6000; i++) text += ")";
  PrfQuery* q = nullptr;
  EXPECT_EQ(PrfQueryAdd(prf, &q, kPrfLanguage, text.c_str(), 0), -2);
  EXPECT_TRUE(LastError("parser stack overflow"));
  EXPECT_EQ(prf->ltab->leaf->used, 0u);
}

// ---------------------------------------------------------------------------
// The leaf table.

TEST_F(ProfileTest, WordsReachEveryLeafTheySatisfy) {
  PrfQuery* word = Add(R"("running")");
  PrfQuery* stem = Add(R"('running')");
  PrfQuery* exact = Add(R"("Apple"/Case)");
  PrfQuery* folded = Add(R"("apple")");
  PrfQuery* lower_exact = Add(R"("apple"/Case)");
  Doc d;
  d.Words("Apple running");
  // The one token "Apple" must reach both the folded leaf "apple" and the exact leaf "Apple", but
  // not the exact leaf "apple". In the same way "running" reaches its word leaf and its stem leaf.
  EXPECT_EQ(Scores(d, {word, stem, exact, folded, lower_exact}), (std::vector<int>{100, 100, 100, 100, -1}));
}

TEST_F(ProfileTest, WildcardsMeetOnlyTheWordsTheirBucketsAllow) {
  // A pattern with a fixed first letter can be passed over for words that start differently, while
  // one that starts with a star has to be tried on each word.
  PrfQuery* a = Add(R"(%a*%)");
  PrfQuery* ing = Add(R"(%*ing%)");
  PrfQuery* again = Add(R"(%A*%)");  // ignore-case: the same pattern
  EXPECT_EQ(Target(a), Target(again));
  EXPECT_EQ(prf->ltab->wild_count, 2);
  WildSet* w = prf->ltab->wild;
  Doc d1;
  d1.Words("banana bongo");
  EXPECT_EQ(Scores(d1, {a, ing}), (std::vector<int>{-1, -1}));
  EXPECT_EQ(w->tested, 2);  // '*ing' for each word, 'a*' for neither
  Doc d2;
  d2.Words("Apple sing");
  EXPECT_EQ(Scores(d2, {a, ing}), (std::vector<int>{100, 100}));
  // With /Case the capital counts: "apple" meets a* alone, while "Apricot" meets both patterns.
  PrfQuery* exact = Add(R"(%Ap*%/Case)");
  Doc d3;
  d3.Words("apple");
  EXPECT_EQ(Scores(d3, {a, exact}), (std::vector<int>{100, -1}));
  Doc d4;
  d4.Words("Apricot");
  EXPECT_EQ(Scores(d4, {a, exact}), (std::vector<int>{100, 100}));
}

TEST_F(ProfileTest, ZoneMarksMustAlternate) {
  PrfQuery* q = Add(R"(title:"x")");
  Doc ok;
  ok.Zone("title", 0).Words("x").Zone("title", 1);
  EXPECT_EQ(Score(ok, q), 100);
  Doc outside;
  // "x" stands before the zone opens and the zone holds just "y", so the In test fails although
  // both the zone and the word occur.
  outside.Words("x").Zone("title", 0).Words("y").Zone("title", 1);
  EXPECT_EQ(Score(outside, q), -1);
  Doc twice;
  twice.Zone("title", 0).Words("x").Zone("title", 1).Zone("title", 1);
  EXPECT_EQ(PrfDocFeed(prf, twice.Reader(), 0), -2);
  // The zone order status is 10, which is not negative, so it is posted as -26562 and not as
  // -26563.
  EXPECT_TRUE(Posted(kMsgPrfStatus));
  PrfQuery* hits = nullptr;
  // This clears the refused feed and the zone's marks, so the mark loaded next counts as the first
  // one of a document.
  PrfHitsGet(prf, &hits);
  EXPECT_EQ(ltabZoneLoad(prf, "title", 1, 0), kPrfZoneOrder);  // a first mark that closes
  EXPECT_EQ(ltabZoneLoad(prf, "other", 1, 0), 0);              // a zone no query names
}

// ---------------------------------------------------------------------------
// The field table.

TEST_F(ProfileTest, FieldTestsShareAttributesAndTests) {
  PrfQuery* upper = Add(R"([TITLE = "x"])");
  PrfQuery* lower = Add(R"([title = "X"])");
  EXPECT_EQ(Target(upper), Target(lower));
  // The case flag makes a separate test on the same attribute: the name is still folded to
  // "title", but the value keeps its capital, so a lookup with "x" finds nothing.
  FtabTest* t = FtabFldInsert(prf, "Title", kOpRowEqual | kOpCase, "X");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(&t->node, Target(upper));
  EXPECT_EQ(FtabTestFind(prf, "title", kOpRowEqual | kOpCase, "X"), t);
  EXPECT_EQ(FtabTestFind(prf, "title", kOpRowEqual | kOpCase, "x"), nullptr);
  int attrs = 0;
  for (FtabAttr* a = prf->ftab->attrs; a != nullptr; a = a->next) attrs++;
  EXPECT_EQ(attrs, 1);
  EXPECT_STREQ(prf->ftab->attrs->name, "title");
  // This test was inserted directly and belongs to no query, so it has to be freed by hand.
  FtabTestFree(prf, t);
}

TEST_F(ProfileTest, AttributeValuesWakeTheirTestsOncePerDocument) {
  PrfQuery* q = Add(R"([title = "x"])");
  Doc untested;
  untested.Attr("author", "x").Words("a");
  EXPECT_EQ(Score(untested, q), -1);
  // An attribute that no query tests gets no entry in the field table when a document brings it.
  EXPECT_EQ(FtabLookup(prf, "author"), nullptr);
  Doc replaced;
  replaced.Attr("title", "y").Attr("title", "x");
  EXPECT_EQ(PrfDocFeed(prf, replaced.Reader(), 0), 0);
  // Two title values arrived, yet the query is listed once. This is checked before the hits are
  // taken, because that call resets the document state.
  EXPECT_EQ(prf->candidates, q);
  EXPECT_EQ(prf->candidates->next_candidate, nullptr);
  PrfQuery* hits = nullptr;
  PrfHitsGet(prf, &hits);
  EXPECT_EQ(hits, q);
  Doc other;
  // The trailing blank makes the value differ from "x", and the word "x" in the text does not
  // reach a field test.
  other.Attr("title", "x ").Words("x");
  EXPECT_EQ(Score(other, q), -1);
}

TEST_F(ProfileTest, ValuesParseAndFormatByType) {
  char text[64];
  ValueFormat(gsv, 80, text, sizeof text, 0);
  EXPECT_STREQ(text, "Invalid Date");
  // Type 32 is unsigned, so -1 is shown as its low 32 bits.
  ValueFormat(gsv, 32, text, sizeof text, -1);
  EXPECT_STREQ(text, "4294967295");
  ValueFormat(gsv, 16, text, sizeof text, -7);
  EXPECT_STREQ(text, "-7");
  // 0x53 is 80, the extended date, plus 3. 0xA0 is 160, which is not among the listed types, and
  // gives eight blanks, the same width as "VAR-xdat".
  SdbFieldTypeText(gsv, 0x53, text);
  EXPECT_STREQ(text, "VAR-xdat");
  SdbFieldTypeText(gsv, 0xA0, text);
  EXPECT_STREQ(text, "        ");
  FtabValue v{};
  EXPECT_EQ(ValueParse(gsv, 64, &v, "not a number"), -2);
  EXPECT_EQ(ValueParse(gsv, 16, &v, "42"), 0);
  EXPECT_EQ(v.integer, 42);

  // An extended-date attribute given as the number 0 shows "Invalid Date";
  // a text that does not parse stops the feed.
  Add(R"([when = "x"])");
  // The profile was made without a collection base, so the test sets the attribute's type itself.
  FtabLookup(prf, "when")->type = 80;
  Doc zero;
  zero.Attr("when", nullptr, 0);
  EXPECT_EQ(PrfDocFeed(prf, zero.Reader(), 0), 0);
  EXPECT_STREQ(FtabLookup(prf, "when")->value_text, "Invalid Date");
  PrfQuery* hits = nullptr;
  PrfHitsGet(prf, &hits);
  Doc bad;
  bad.Attr("when", "no date at all");
  EXPECT_EQ(PrfDocFeed(prf, bad.Reader(), 0), -2);
  PrfHitsGet(prf, &hits);
}

// ---------------------------------------------------------------------------
// Profiles.

TEST_F(ProfileTest, UntouchedQueriesAreNeverEvaluated) {
  PrfQuery* q = Add(R"((And "zzz", "yyy"))");
  // The document has no "a", so the negation would hold, but nothing in the document reaches that
  // leaf and the query is not reported. In the Accrue query below, "b" does the waking and the
  // negated part is then evaluated with it.
  PrfQuery* neg = Add(R"(!"a")");
  PrfQuery* through = Add(R"((Accrue "b", !"a"))");
  Doc d;
  d.Words("b c d");
  EXPECT_EQ(PrfDocFeed(prf, d.Reader(), 0), 0);
  EXPECT_EQ(prf->candidates, through);
  PrfQuery* hits = nullptr;
  PrfHitsGet(prf, &hits);
  EXPECT_EQ(hits, through);
  EXPECT_EQ(PrfQueryNext(hits), nullptr);
  // A generation still at 0 shows that the And node was not evaluated for this document.
  EXPECT_EQ(Target(q)->generation, 0);
  (void)neg;
}

TEST_F(ProfileTest, CombinersScoreInFixedPoint) {
  // An unweighted Accrue operand counts 50, so one gives 50 and two give 100 - 50 * 50 / 100 = 75.
  // And takes the lowest value (60 of 60 and 80), Or the highest, Product multiplies (0.5 * 0.5
  // gives 25) and Sum adds (20 + 30). A result of 0, as for Complement over a present word, is not
  // reported even with threshold 0. A weight on a bare term becomes the query's score.
  const struct {
    const char* query;
    const char* doc;
    int score;  // -1: not reported
  } cases[] = {
      {R"((Accrue "a", "b"))", "a b", 75},
      {R"((Accrue "a", "b"))", "a", 50},
      {R"((And 60"a", 80"b"))", "a b", 60},
      {R"((And "a", "b"))", "a", -1},
      {R"((Or 30"a", 70"b"))", "a b", 70},
      {R"((Accrue 100"a", "b"))", "a", 100},
      {R"((And "a", !"b"))", "a", 100},
      {R"((And "a", !"b"))", "a b", -1},
      {R"((Complement "a"))", "a", -1},
      {R"((YesNo 10"a"))", "a", 100},
      {R"((Product 50"a", 50"b"))", "a b", 25},
      {R"((Sum 20"a", 30"b"))", "a b", 50},
      {R"(40"a")", "a", 40},
  };
  for (const auto& c : cases) {
    PrfQuery* q = Add(c.query);
    Doc d;
    d.Words(c.doc);
    EXPECT_EQ(Score(d, q), c.score) << c.query << " over " << c.doc;
    PrfQueryFree(prf, q);
  }
}

TEST_F(ProfileTest, ThresholdsAndCountedLeaves) {
  // The query scores 75, which is below 80, so it is left out; the same text with threshold 0 is
  // reported.
  PrfQuery* high = Add(R"((Accrue "a", "b"))", 80);
  PrfQuery* zero = Add(R"((Accrue "a", "b"))", 0);
  PrfQuery* once = Add(R"("a"/Many)");
  PrfQuery* thrice = Add(R"("b"/Many)");
  // The document has 1 + 3 + 996 = 1000 words, with "a" once and "b" three times. A /Many score
  // starts high for a single occurrence, rises with the count and stays below 100 here.
  std::string text = "a b b b";
  for (int i = 0; i < 996; i++) text += " x";
  Doc d;
  d.Words(text);
  const std::vector<int> s = Scores(d, {high, zero, once, thrice});
  EXPECT_EQ(s[0], -1);
  EXPECT_EQ(s[1], 75);
  EXPECT_GE(s[2], 75);
  EXPECT_LT(s[2], s[3]);
  EXPECT_LT(s[3], 100);
}

TEST_F(ProfileTest, ProximityOperators) {
  // Distances count word positions: in "a b c" the outer words are 2 apart, so Near/2 hits and
  // Near/1 does not. For Near/10 the first document puts "z" 8 after "a" and the second 12 after
  // it, while plain Near accepts the 12. Phrase needs neighbours within one sentence, so the break
  // in "new | york" defeats it. Operand order matters for Phrase and with /Order; Sentence and
  // Near otherwise accept either order.
  const struct {
    const char* query;
    const char* doc;
    bool hit;
  } cases[] = {
      {R"((Phrase "new", "york"))", "in new york today", true},
      {R"((Phrase "new", "york"))", "new and york", false},
      {R"((Phrase "new", "york"))", "new | york", false},
      {R"((Phrase (Phrase "a", "b"), "c"))", "a b c", true},
      {R"((Sentence "a", "c"))", "a b c | d", true},
      {R"((Sentence "a", "d"))", "a b c | d", false},
      {R"((Paragraph "a", "d"))", "a b c | d", true},
      {R"((Paragraph "a", "e"))", "a | d || e", false},
      {R"((All "a", "e"))", "a | d || e", true},
      {R"((Sentence/Order "c", "a"))", "a b c", false},
      {R"((Sentence "c", "a"))", "a b c", true},
      {R"((Near/2 "a", "c"))", "a b c", true},
      {R"((Near/1 "a", "c"))", "a b c", false},
      {R"((Near/10 "a", "z"))", "a b c d e f g h z", true},
      {R"((Near/10 "a", "z"))", "a b c d e f g h i j k l z", false},
      {R"((Near "a", "z"))", "a b c d e f g h i j k l z", true},
      {R"((Near/Order "z", "a"))", "a b z", false},
      {R"((Any "q", "z"))", "a b z", true},
      {R"((Sentence "a", (Any "q", "z")))", "a b z", true},
  };
  for (const auto& c : cases) {
    PrfQuery* q = Add(c.query);
    Doc d;
    d.Words(c.doc);
    EXPECT_EQ(Score(d, q) > 0, c.hit) << c.query << " over " << c.doc;
    PrfQueryFree(prf, q);
  }
  // Every query of the loop has been freed, so nested nodes such as a Phrase inside a Phrase must
  // have gone with their parents.
  EXPECT_EQ(prf->ntab->comb->used, 0u);
  EXPECT_EQ(prf->ltab->leaf->used, 0u);
}

TEST_F(ProfileTest, NearScoresFallWithTheWindow) {
  PrfQuery* q = Add(R"((Near/50 "a", "z"))");
  Doc close;
  close.Words("a z");
  Doc wide;
  // "z" comes 16 positions after "a", well within 50, so the query still hits but scores less than
  // the adjacent pair.
  wide.Words("a b c d e f g h i j k l m n o p z");
  const int near = Score(close, q);
  const int far = Score(wide, q);
  EXPECT_EQ(near, 100);
  EXPECT_GT(far, 0);
  EXPECT_LT(far, near);
}

TEST_F(ProfileTest, SharedNodesOutliveTheQueryFreed) {
  PrfQuery* a = Add(R"((Near/5 "x", "y"))");
  PrfQuery* b = Add(R"((Or (Near/5 "x", "y"), "z"))");
  PrfNode* near = Target(a);
  ASSERT_EQ(reinterpret_cast<PrfComb*>(Target(b))->children->target, near);
  // The two nodes are the shared Near and the Or; the three leaves counted below are "x", "y" and
  // "z". Freeing the first query changes neither count, because the Or still links to the Near.
  EXPECT_EQ(prf->ntab->comb->used, 2u);
  EXPECT_EQ(PrfQueryFree(prf, a), 0);
  EXPECT_EQ(prf->ntab->comb->used, 2u);
  EXPECT_EQ(prf->ltab->leaf->used, 3u);
  Doc d;
  d.Words("x y");
  EXPECT_EQ(Score(d, b), 100);
  EXPECT_EQ(PrfQueryFree(prf, b), 0);
  EXPECT_EQ(prf->ntab->comb->used, 0u);
  EXPECT_EQ(prf->ltab->leaf->used, 0u);
  EXPECT_EQ(prf->ntab->link->used, 0u);
  EXPECT_EQ(PrfQueryFree(prf, nullptr), -2);
}

TEST_F(ProfileTest, LongSentencesBreakAt256Words) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "w" + std::to_string(i) + " ";
  PrfQuery* first = Add(R"((Sentence "w0", "w255"))");
  PrfQuery* across = Add(R"((Sentence "w0", "w256"))");
  PrfQuery* second = Add(R"((Sentence "w256", "w299"))");
  Doc d;
  d.Words(text);
  // Without any break in the text, a sentence is closed after 256 words. It holds w0 to w255, and
  // w256 starts the next one, so the pair w0 and w256 is split while w256 and w299 stay together.
  EXPECT_EQ(Scores(d, {first, across, second}), (std::vector<int>{100, -1, 100}));
}

TEST_F(ProfileTest, FailedStreamsAreRefusedUntilHitsAreTaken) {
  PrfQuery* a = Add(R"("a")");
  Doc broken;
  broken.Words("a").Token(258);
  EXPECT_EQ(PrfDocFeed(prf, broken.Reader(), 0), -2);
  Doc next;
  next.Words("b");
  // The document itself is sound, but the earlier failure keeps the profile refusing feeds until
  // the hits are taken. The hits are then empty, although "a" had been read before the failed
  // token.
  EXPECT_EQ(PrfDocFeed(prf, next.Reader(), 0), -2);
  PrfQuery* hits = nullptr;
  EXPECT_EQ(PrfHitsGet(prf, &hits), 0);
  EXPECT_EQ(hits, nullptr);
  EXPECT_EQ(Score(next, a), -1);
  Doc odd;
  // -7 is not a token kind of the stream. Its status is negative, so it is posted as -26563.
  odd.Words("a").Token(-7);
  EXPECT_EQ(PrfDocFeed(prf, odd.Reader(), 0), -2);
  EXPECT_TRUE(Posted(kMsgPrfFailure));
  PrfHitsGet(prf, &hits);
  Doc fine;
  fine.Words("a");
  EXPECT_EQ(Score(fine, a), 100);
}

TEST_F(ProfileTest, DumpsListTheNetwork) {
  Add(R"((Near/5 "x", [title = "t"]))");
  Add(R"(body:%x*%)");
  Doc d;
  d.Words("x y");
  PrfDocFeed(prf, d.Reader(), 0);
  // The dump comes out as posted messages, so earlier ones are cleared first. It runs before the
  // hits are taken, while the document's state is still in the tables.
  msgs.clear();
  PrfDump(prf, 2);
  EXPECT_TRUE(LastError("*Leaf Table Dump:"));
  EXPECT_TRUE(LastError("Ltab: Wildcards: 1"));
  EXPECT_TRUE(LastError("Attr: title(   -text)  Flds: 1"));
  EXPECT_TRUE(LastError("Ntab: Pool(Comb): (Mem,Alc,Fre,Pgs:"));
  EXPECT_TRUE(LastError("Qry 1: (Thr,Scr: 0 0)"));
  EXPECT_TRUE(LastError("x\t(-):(0x0 0) "));
  PrfQuery* hits = nullptr;
  PrfHitsGet(prf, &hits);
}

// Every allocation of adding a query, of feeding a document and of making a
// profile fails in turn: the call fails cleanly and leaves nothing behind.
TEST_F(ProfileTest, FailedAllocationsLeaveNothingHalfDone) {
  Add(R"((Near/5 "x", "y"))");
  // The Near part repeats the query already present, so a failed add must let go of the shared
  // node without removing it. The other operands cover a field test, a zone with a wildcard, a
  // stem, a soundex leaf and a negated weighted word.
  const char* text = R"((And (Near/5 "x", "y"), [title = "t"], body:%x*%, 'run', @sam@, !40"q"))";
  for (long n = 0;; n++) {
    msgs.clear();
    PrfQuery* q = nullptr;
    HEAP_failafter(n);
    const int r = PrfQueryAdd(prf, &q, kPrfLanguage, text, 0);
    const long seen = HEAP_failafter(-1);
    if (r == 0) {
      ASSERT_NE(q, nullptr);
      PrfQueryFree(prf, q);
      // When no more than n allocations were seen, the planned failure was not reached and every
      // position has been tried. Success with a higher count means the add got over a failed
      // allocation, so the loop goes on.
      if (seen <= n) break;
    } else {
      EXPECT_EQ(q, nullptr);
    }
    // These are the counts of the first query alone: one combination node, two leaves and three
    // links, namely the root link and one for each operand.
    EXPECT_EQ(prf->ntab->query->used, 1u) << n;
    EXPECT_EQ(prf->ntab->comb->used, 1u) << n;
    EXPECT_EQ(prf->ntab->link->used, 3u) << n;
    EXPECT_EQ(prf->ltab->leaf->used, 2u) << n;
    EXPECT_EQ(prf->ltab->wild_count, 0) << n;
    EXPECT_EQ(prf->ftab->attrs, nullptr) << n;
    ASSERT_LT(n, 10000);
  }
  PrfQuery* q = Add(R"((Accrue "x", "y"))");
  for (long n = 0;; n++) {
    Doc d;
    d.Words("x y z x y");
    HEAP_failafter(n);
    const int r = PrfDocFeed(prf, d.Reader(), 0);
    const long seen = HEAP_failafter(-1);
    PrfQuery* hits = nullptr;
    PrfHitsGet(prf, &hits);
    // A failed feed must report no hits, even if some words had already reached their leaves. The
    // fresh document after it must then score the usual 75, which shows that no partial state
    // remained.
    EXPECT_EQ(hits != nullptr, r == 0) << n;
    Doc again;
    again.Words("x y");
    EXPECT_EQ(Score(again, q), 75) << n;
    if (r == 0 && seen <= n) break;
    ASSERT_LT(n, 10000);
  }
  for (long n = 0;; n++) {
    Prf* other = nullptr;
    HEAP_failafter(n);
    const int r = PrfCreate(gsv, nullptr, &other, -1, nullptr);
    const long seen = HEAP_failafter(-1);
    EXPECT_EQ(r == 0, other != nullptr);
    // After a failed create this passes null, so PrfFree has to accept it.
    PrfFree(other);
    if (r == 0 && seen <= n) break;
    // Reached whenever the loop does not end, so a create that met a failed allocation must answer
    // -11 and may not succeed in spite of it.
    EXPECT_EQ(r, kPrfCreateFailed);
    ASSERT_LT(n, 10000);
  }
}

// ---------------------------------------------------------------------------
// Topic trees: conversion and export.

class ProfileTopicTest : public TopsetTask {
 protected:
  void SetUp() override {
    TopsetTask::SetUp();
    kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(PrfCreate(gsv, nullptr, &prf, -1, nullptr), 0);
  }
  void TearDown() override {
    PrfFree(prf);
    // The knowledge base may be null when SetUp stopped at its first ASSERT. The profile is freed
    // before the base is closed.
    if (kb != nullptr) TpcSetClose(gsv, kb);
    TopsetTask::TearDown();
  }
  TpcNodeId Word(const char* w, OpCode code = kOpRowWord) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, w, code), 0);
    return n;
  }
  // Builds an operator node and appends the children in the order given. A distance of 0 means
  // that none is set on the node.
  TpcNodeId Op(OpCode code, int distance, std::initializer_list<std::pair<TpcNodeId, int>> kids) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, nullptr, code), 0);
    if (distance != 0) {
      EXPECT_EQ(TpcNodeSetOp(gsv, n, 2, code, distance, 0), 0);
    }
    for (const auto& [k, weight] : kids) {
      TpcLinkId l = 0;
      TpcLinkWeightRecord w{0, static_cast<uint8_t>(weight), 0};
      EXPECT_EQ(TpcLinkAdd(gsv, &l, n, k, -1, &w), 0);
    }
    return n;
  }
  std::string Export(TpcNodeId n) {
    char* text = nullptr;
    EXPECT_EQ(PrfExportText(prf, &text, n), 0);
    // The text is copied before PrfTextFree releases it; a null text counts as empty.
    std::string out = text != nullptr ? text : "";
    PrfTextFree(prf, text);
    return out;
  }
  Kb* kb = nullptr;
  Prf* prf = nullptr;
};

TEST_F(ProfileTopicTest, ExportIsByteExact) {
  // A link weight of 127 is exported without a number, while 100 is written out like any other
  // weight, with an extra blank before it.
  EXPECT_EQ(Export(Op(kOpRowNear, 5, {{Word("alpha"), 127}, {Word("beta"), 127}})),
            R"((Near/5 "alpha", "beta"))");
  EXPECT_EQ(Export(Op(kOpRowNear, 5, {{Word("alpha"), 100}, {Word("beta"), 100}})),
            R"((Near/5  100"alpha",  100"beta"))");
  EXPECT_EQ(
      Export(Op(kOpRowAnd, 0, {{Word("x", kOpRowStem), 127}, {Word("y", kOpRowWildcard | kOpCase), 30}})),
      R"((And 'x',  30%y%/Case))");
}

TEST_F(ProfileTopicTest, ExportedTextReadsBackAsTheSameNetwork) {
  TpcNodeId tree =
      Op(kOpRowAccrue, 0,
         {{Op(kOpRowPhrase, 0, {{Word("new"), 127}, {Word("york"), 127}}), 127}, {Word("city"), 60}});
  PrfQuery* from_topic = nullptr;
  ASSERT_EQ(PrfQueryAddTopic(prf, &from_topic, tree, 0), 0);
  const std::string text = Export(tree);
  PrfQuery* from_text = nullptr;
  ASSERT_EQ(PrfQueryAdd(prf, &from_text, kPrfLanguage, text.c_str(), 0), 0) << text;
  // The network holds a node once, so equal targets show that the exported text was read back into
  // the very node the topic tree made.
  EXPECT_EQ(from_topic->root->target, from_text->root->target) << text;
}

TEST_F(ProfileTopicTest, ExpansionsWithoutAThesaurusBecomeStems) {
  PrfQuery* q = nullptr;
  // A word node with code 21 must end up as a plain stem leaf in a profile that has no collection
  // base.
  ASSERT_EQ(PrfQueryAddTopic(prf, &q, Word("Apple", 21), 0), 0);
  auto* leaf = reinterpret_cast<LtabLeaf*>(q->root->target);
  ASSERT_EQ(leaf->node.kind, kPrfKindLeaf);
  EXPECT_EQ(leaf->code, kOpRowStem);
  TpcNodeId rel = 0;
  ASSERT_EQ(TpcRelNodeNew(gsv, kb, &rel, nullptr, "Title", kOpRowEqual, "x"), 0);
  PrfQuery* t = nullptr;
  ASSERT_EQ(PrfQueryAddTopic(prf, &t, rel, 0), 0);
  EXPECT_EQ(t->root->target->kind, kPrfKindTest);
  EXPECT_NE(FtabLookup(prf, "title"), nullptr);
}

TEST_F(ProfileTopicTest, EngineQueriesCompileIntoTheNetwork) {
  PrfQuery* q = nullptr;
  // The lambda runs just when the assertion fails, and it gathers the captured messages for the
  // report.
  ASSERT_EQ(PrfQueryAdd(prf, &q, -1, "apple", 0, kb), 0) << [&] {
    std::string out;
    for (const CapturedMsg& m : msgs) out += " [" + std::to_string(m.number) + " " + m.text + "]";
    return out;
  }();
  PrfQuery* bad = nullptr;
  // The operator lacks an operand, so the text fails to compile and the result is 1, not the -2 of
  // a failure to build the network.
  EXPECT_EQ(PrfQueryAdd(prf, &bad, -1, "apple <And>", 0, kb), 1);
  EXPECT_EQ(bad, nullptr);
  char* text = nullptr;
  ASSERT_EQ(PrfQueryText(prf, &text, -1, "apple", kb), 0);
  EXPECT_NE(std::string(text).find("apple"), std::string::npos) << text;
  PrfTextFree(prf, text);
}

}  // namespace
