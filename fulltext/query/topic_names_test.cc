/*
 * Runs tables of names and weight texts through the checks and conversions and compares each
 * result with the expected one. Refusals are tested together with the message they post, and small
 * buffers show where a text is cut.
 */
#include "fulltext/query/topic_names.h"

#include <gtest/gtest.h>

#include "fulltext/runtime/test_task.h"

namespace {

class TopicNamesTest : public TaskTest {};

TEST_F(TopicNamesTest, QuotedNameCheck) {
  // The shortest valid form has four characters, as in 'xy'. A valid name still fails when another
  // kind is asked for, as 'ab' does under the double quote.
  struct Case {
    const char* name;
    int kind;
    int result;
  } cases[] = {
      {"\"ab\"", 0, 1},
      {"'xy'", kQuoteApostrophe, 1},
      {"@soundex@", kQuoteAt, 1},
      {"\"a\"", kQuoteDouble, -2},
      {"'x'", 0, -2},
      {"\"\"", 0, -2},
      {"\"a", 0, -2},
      {"\"a b\"", 0, -2},
      {"'ab'", kQuoteDouble, -2},
      {"plain", 0, -2},
      {"\"ab'", 0, -2},
      {"", 0, -2},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or a message from an earlier refusal would make a valid name look
    // refused.
    msgs.clear();
    EXPECT_EQ(TpcQuotedNameCheck(gsv, c.name, c.kind, true), c.result) << c.name;
    EXPECT_EQ(Posted(kMsgTpcBadQuoted), c.result != 1) << c.name;
  }
  msgs.clear();
  EXPECT_EQ(TpcQuotedNameCheck(gsv, "\"", 0, false), -2);
  EXPECT_TRUE(msgs.empty());
}

TEST_F(TopicNamesTest, QuoteAndUnquote) {
  struct Case {
    const char* name;
    int kind;
    const char* out;
  } cases[] = {
      {"topic", kQuoteDouble, "\"topic\""},
      {"topic", kQuoteAt, "@topic@"},
      {"\"topic\"", 0, "topic"},
      {"'ab'", 0, "ab"},
      {"\"\"", 0, "\"\""},
      {"\"ab'", 0, "\"ab'"},
      {"plain", 0, "plain"},
      {"", kQuoteApostrophe, "''"},
  };
  char out[32];
  for (const Case& c : cases) {
    EXPECT_STREQ(TpcNameQuote(gsv, c.name, out, sizeof out, c.kind), c.out) << c.name;
  }
  char small[4];
  // Four bytes hold the opening quote, two letters and the end, so the closing quote is lost when
  // the text is cut.
  EXPECT_STREQ(TpcNameQuote(gsv, "longer", small, sizeof small, kQuoteDouble), "\"lo");
  EXPECT_EQ(LexQuoteKind("@x"), kQuoteAt);
  EXPECT_EQ(LexQuoteKind("x"), 0);
  EXPECT_EQ(LexQuoteChar(kQuoteApostrophe), '\'');
  EXPECT_EQ(LexQuoteChar(7), 0);
}

TEST_F(TopicNamesTest, WeightTexts) {
  char out[kTpcWeightTextSize];
  EXPECT_STREQ(TpcWeightText(gsv, out, 0), "");
  EXPECT_STREQ(TpcWeightText(gsv, out, 75), "75");
  // The full number needs 11 characters and the buffer takes 7, the minus sign included.
  EXPECT_STREQ(TpcWeightText(gsv, out, -1234567890L), "-123456");  // cut to the buffer
  struct Case {
    const char* text;
    long weight;
  } cases[] = {{"[50]", 50}, {"50", 50}, {"[", 0}, {"", 0}, {"[x", 0}, {"[-3]", -3}};
  for (const Case& c : cases) EXPECT_EQ(TpcWeightParse(c.text), c.weight) << c.text;
  EXPECT_EQ(TpcWeightParse(nullptr), 0);
}

}  // namespace
