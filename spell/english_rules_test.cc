/*
 * Sends whole words through QMSPELL_isword for both languages and checks the answer, the status
 * byte where a refused word should be marked, and the verification state's typed copy. That copy
 * must equal the input again, because the part checks cut it at hyphens and at a final full stop.
 */
#include "spell/english_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "spell/spell_testutil.h"
#include "spell/verify.h"

namespace qmspell {
namespace {

class EnglishRulesTest : public testing::BuiltLanguageTest {};

struct SeparatorCase {
  const char* word;
  int parts;     // 8192 or 16384 when accepted, 0 when refused
  int wrong_at;  // a status byte that must carry bit 128, or -1
};

TEST_P(EnglishRulesTest, PossessivesAndCompoundsArePartByPart) {
  // "Happy's." is one part, 8192, as its stop is set aside; "dog's-body" splits at the hyphen into
  // two, 16384.
  const SeparatorCase cases[] = {
      {"happy's", 8192, -1}, {"dogs'", 8192, -1}, {"Happy's.", 8192, -1},    {"dog'x", 0, 0},
      {"dog'", 0, 3},        {"dgo's", 0, 0},     {"well-known", 16384, -1}, {"dog's-body", 16384, -1},
      {"well-knwon", 0, 5},  {"dog-", 0, 3},
  };
  for (const SeparatorCase& c : cases) {
    std::string w = c.word;
    int r = QMSPELL_isword(testing::U(w));
    if (c.parts == 0) {
      EXPECT_EQ(r, 0) << c.word;
    } else {
      EXPECT_NE(r & kFoundSeparators, 0) << c.word;
      EXPECT_EQ(r & c.parts, c.parts) << c.word;
    }
    if (c.wrong_at >= 0) {
      EXPECT_NE(SpellVerifyState().status[c.wrong_at] & kStatusWrong, 0) << c.word;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(SpellVerifyState().typed),
                 c.word);  // the word is put back whole
  }
}

INSTANTIATE_TEST_SUITE_P(EnglishAndBritish, EnglishRulesTest, ::testing::Values("english", "british"));

}  // namespace
}  // namespace qmspell
