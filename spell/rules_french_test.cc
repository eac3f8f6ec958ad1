/*
 * Exercises the French rules on built language data, through the public calls and directly. The
 * parameterised tests run for both French and Canadian French and convert their UTF-8 input with
 * RuleText first. The plain tests select a language themselves and reset the library before and
 * after, because the language and its rule slots are state that the tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/rule_lists.h"
#include "spell/rules_french.h"
#include "spell/spell_testutil.h"
#include "spell/verify.h"

namespace qmspell {
namespace {

using testing::U;

class FrenchTest : public testing::BuiltLanguageTest {
 protected:
  // Answers the flag bits of QMSPELL_isword, which are 0 for a refused word.
  int IsWord(const std::string& utf8) {
    std::string w = RuleText(utf8);
    return QMSPELL_isword(U(w));
  }
};

struct Row {
  const char* word;  // UTF-8
  int expected;      // the separators answer, 0 refused
};

// Elision, inversion and hyphenated words (both French data sets hold the
// same list).
const Row kSeparatorRows[] = {
    {"l'homme", 8192},
    {"l'école", 8192},
    {"L'homme", 8192},
    {"l'hibou", 0},
    {"j'y", 8192},
    {"qu'il", 8192},
    {"jusqu'ici", 8192},
    {"x'homme", 0},
    {"l'zzzq", 0},
    {"l'", 0},
    {"j'homme", 8192},
    {"l'\"homme", 8192},
    {"a-t-il", 8192},
    {"parle-t-elle", 8192},
    {"vend-il", 8192},
    {"parle-il", 0},
    {"vend-t-il", 0},
    {"l'a-t-il", 8192},
    {"x'a-t-il", 0},
    {"parle-t-on", 8192},
    {"homme-table", 16384},
    {"homme-", 0},
    {"-homme", 0},
    {"homme-zzzq", 0},
    {"l'homme-table", 16384},
};

TEST_P(FrenchTest, ElisionAndInversion) {
  for (const Row& row : kSeparatorRows) {
    int r = IsWord(row.word);
    // Other flag bits can come with the answer, so only 8192 (one part) and 16384 (several parts)
    // are compared.
    int answer = r == 0 ? 0 : r & (8192 | 16384);
    EXPECT_EQ(answer, row.expected) << row.word << " gives " << r;
    if (row.expected != 0) {
      EXPECT_NE(r & kFoundSeparators, 0) << row.word;
    }
  }
}

TEST_P(FrenchTest, WrongPartsAreMarked) {
  EXPECT_EQ(IsWord("l'hibou"), 0);
  // A reference to the shared state, so after the next IsWord it shows the marks of that word.
  const VerifyState& v = SpellVerifyState();
  EXPECT_EQ(v.status[0], kStatusBeforeApostrophe);
  // Prefix and word are each fine alone and only their meeting is refused, so the joiner alone is
  // marked wrong.
  EXPECT_EQ(v.status[1], kStatusJoiner | kStatusWrong);
  EXPECT_EQ(v.status[2], kStatusFound);
  EXPECT_EQ(IsWord("parle-il"), 0);
  // Index 5 is the hyphen: after the e of "parle" it would need the euphonic t.
  EXPECT_EQ(v.status[5], kStatusJoiner | kStatusWrong);
  EXPECT_EQ(v.status[6], kStatusFound);
}

// Capitals typed without their accents: only French compares loosely.
TEST_P(FrenchTest, CapitalsWithoutAccents) {
  const bool french = std::string(GetParam()) == "french";
  int r = IsWord("Ecole");
  EXPECT_EQ(r != 0, french) << r;
  if (french) {
    EXPECT_NE(r & kFoundAccentVariant, 0);
  }
  // For a word in lower case AccentTest answers 0, so French allows no loose match either.
  EXPECT_EQ(IsWord("ecole"), 0);
  EXPECT_EQ(IsWord("ETAT") != 0, french);
  EXPECT_NE(IsWord("École"), 0);
  // Folding forgives only the accent; the last letter still has to match.
  EXPECT_EQ(IsWord("Ecolz"), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, FrenchTest, ::testing::Values("french", "canadian_french"));

// Suggestions for the word after an elided prefix keep the prefix, and only
// words the prefix may stand before are offered.
TEST_P(FrenchTest, SuggestionsKeepTheElidedPrefix) {
  auto offered = [](const std::string& utf8) {
    std::string w = RuleText(utf8);
    std::vector<std::string> out;
    for (unsigned char** s = QMSPELL_correct(U(w)); *s != nullptr; ++s)
      out.emplace_back(reinterpret_cast<char*>(*s));
    return out;
  };
  std::vector<std::string> got = offered("l'homem");
  ASSERT_FALSE(got.empty());
  EXPECT_NE(std::find(got.begin(), got.end(), "l'homme"), got.end());
  for (const std::string& s : got) {
    // Searching backwards from position 0 can match only at the start of the word.
    EXPECT_EQ(s.rfind("l'", 0), 0u) << s;
    std::string after = s.substr(2);
    EXPECT_NE(FrenchElisionTest(reinterpret_cast<const uint8_t*>(after.c_str()), 1), 0) << s;
  }
  // The capital typed in the prefix has to come back in the offered word.
  got = offered("L'homem");
  EXPECT_NE(std::find(got.begin(), got.end(), "L'homme"), got.end());
}

// The French thesaurus setter gives Canadian French the loose comparison
// until the language is selected again.
TEST(FrenchRules, ThesaurusSetterGivesCanadianFrenchTheAccentPair) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("canadian_french"));
  testing::BuiltSources src = testing::OpenBuiltSources("canadian_french");
  ASSERT_TRUE(src.ok());
  std::string w = RuleText("Ecole");
  EXPECT_EQ(QMSPELL_isword(U(w)), 0);
  // The same bytes were refused just above, so only this setter can account for the new answer.
  QMSPELL_frnsetths();
  EXPECT_NE(QMSPELL_isword(U(w)) & kFoundAccentVariant, 0);
  ASSERT_EQ(QMSPELL_setcanadian_french(), 0);
  EXPECT_EQ(QMSPELL_isword(U(w)), 0);
  testing::CloseBuiltSources(src);
  testing::ResetLibrary();
}

TEST(FrenchRules, ElisionTest) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("french"));
  // The last rows hold the edge cases: no text is refused, a lone "h" leaves nothing to find among
  // the h aspiré words, and "iérarchie" stands in that list but starts with a vowel, so the list
  // is not consulted.
  struct {
    const char* word;
    int cls;
    bool allowed;
  } rows[] = {{"y", 1, true},      {"Y", 1, true},       {"homme", 1, true},    {"hibou", 1, false},
              {"Hibou", 2, false}, {"\"homme", 1, true}, {"école", 2, true},    {"table", 1, false},
              {"", 1, false},      {"h", 1, true},       {"iérarchie", 1, true}};
  for (const auto& row : rows) {
    std::string w = RuleText(row.word);
    EXPECT_EQ(FrenchElisionTest(U(w), row.cls) != 0, row.allowed) << row.word;
  }
  testing::ResetLibrary();
}

TEST(FrenchRules, CaseRepairOfOfferedWords) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("french"));
  ASSERT_EQ(QMSPELL_setfrench(), 0);
  std::string typed = RuleText("ETAT"), accented = RuleText("ÉTAT");
  std::string a = RuleText("État"), b = RuleText("Ça"), c = RuleText("Été");
  uint8_t* list[] = {U(a), U(b), U(c), nullptr};
  // The typed word holds É itself, so the list must stay as it is. This call has to come first,
  // since the next one changes the same strings in place.
  FrenchCaseRepair(U(accented), 3, list);
  EXPECT_EQ(a, RuleText("État"));
  FrenchCaseRepair(U(typed), 3, list);
  EXPECT_EQ(a, "Etat");
  EXPECT_EQ(b, RuleText("Ça"));
  // Only the capital loses its accent; the é at the end is in lower case and stays.
  EXPECT_EQ(c, RuleText("Eté"));
  // Only with French current.
  std::string d = RuleText("État");
  uint8_t* other[] = {U(d), nullptr};
  ASSERT_TRUE(testing::UseBuiltLanguage("canadian_french"));
  ASSERT_EQ(QMSPELL_setcanadian_french(), 0);
  FrenchCaseRepair(U(typed), 3, other);
  EXPECT_EQ(d, RuleText("État"));
  testing::ResetLibrary();
}

}  // namespace
}  // namespace qmspell
