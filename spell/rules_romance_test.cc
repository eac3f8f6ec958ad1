#include <gtest/gtest.h>

#include <string>

#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/rule_lists.h"
#include "spell/rules_romance.h"
#include "spell/spell_testutil.h"
#include "spell/tools/language_build.h"
#include "spell/tools/word_list.h"
#include "spell/verify.h"

namespace qmspell {
namespace {

using testing::U;

struct Row {
  const char* language;
  const char* word;  // UTF-8
  bool accepted;
};

// Pronouns attached to verbs, with the built data (words the lists lack
// are accepted through the clitic analysis, by the second walk).
const Row kCliticRows[] = {
    // Italian.
    {"italian", "dammelo", true},
    {"italian", "parlarne", true},
    {"italian", "dammi", true},
    {"italian", "fammelo", true},
    {"italian", "cantarne", true},
    {"italian", "cantarlo", true},
    {"italian", "parlandone", true},
    {"italian", "cantarzo", false},
    {"italian", "cantarrne", false},
    {"italian", "tavolone", false},
    {"italian", "dell'acqua", true},
    {"italian", "dell'zio", false},
    {"italian", "l'acqua", true},
    {"italian", "un'acqua", true},
    {"italian", "xyz'acqua", false},
    {"italian", "xyzq'", false},
    {"italian", "acqua-acqua", true},
    {"italian", "acqua-", false},
    // Spanish.
    {"spanish", "dámelo", true},
    {"spanish", "dámela", true},
    {"spanish", "comprarlo", true},
    {"spanish", "cómpralo", true},
    {"spanish", "comprándolo", true},
    {"spanish", "comprarzo", false},
    {"spanish", "dámezo", false},
    {"spanish", "compra-lo", false},
    {"spanish", "l'compra", false},
    // Portuguese and Brazilian.
    {"portuguese", "dá-lo-ei", true},
    {"portuguese", "dá-lo", true},
    {"portuguese", "vendê-lo", true},
    {"portuguese", "dá-zo-ei", false},
    {"portuguese", "xyzá-lo", false},
    {"portuguese", "dá-se-lo", false},
    {"brazilian", "dá-lo-ei", true},
    {"brazilian", "dá-lo", true},
    {"brazilian", "vendê-lo", true},
    {"brazilian", "dá-zo-ei", false},
};

class RomanceTest : public testing::BuiltLanguageTest {
 protected:
  int IsWord(const std::string& utf8) {
    std::string w = RuleText(utf8);
    return QMSPELL_isword(U(w));
  }
};

TEST_P(RomanceTest, CliticsOfTheBuiltData) {
  for (const Row& row : kCliticRows) {
    if (std::string(row.language) != GetParam()) continue;
    int r = IsWord(row.word);
    EXPECT_EQ(r != 0, row.accepted) << row.word << " gives " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, RomanceTest,
                         ::testing::Values("italian", "spanish", "portuguese", "brazilian"));

TEST(RomanceRules, ItalianSuggestionsKeepTheElidedPrefixes) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("italian"));
  testing::BuiltSources src = testing::OpenBuiltSources("italian");
  ASSERT_TRUE(src.ok());
  std::string w = "dell'acqau";
  bool found = false;
  for (unsigned char** s = QMSPELL_correct(U(w)); *s != nullptr; ++s) {
    std::string got(reinterpret_cast<char*>(*s));
    EXPECT_EQ(got.rfind("dell'", 0), 0u) << got;
    found |= got == "dell'acqua";
  }
  EXPECT_TRUE(found);
  testing::CloseBuiltSources(src);
  testing::ResetLibrary();
}

// Misspelt forms with pronouns attached get the right form among their
// suggestions through the inflected candidates of the entries' classes.
struct SuggestRow {
  const char* language;
  const char* typed;   // UTF-8
  const char* wanted;  // UTF-8
};
const SuggestRow kCliticSuggestions[] = {
    {"italian", "damelo", "dammelo"},       {"italian", "parlarme", "parlarne"},
    {"spanish", "damelo", "dámelo"},        {"spanish", "damelos", "dámelos"},
    {"spanish", "compralo", "cómpralo"},    {"spanish", "comprandolo", "comprándolo"},
    {"portuguese", "da-lo-ei", "dá-lo-ei"}, {"portuguese", "vende-lo", "vendê-lo"},
    {"brazilian", "da-lo", "dá-lo"},
};

TEST_P(RomanceTest, MisspeltCliticFormsGetTheirSuggestion) {
  for (const SuggestRow& row : kCliticSuggestions) {
    if (std::string(row.language) != GetParam()) continue;
    std::string typed = RuleText(row.typed), wanted = RuleText(row.wanted);
    std::string all;
    bool found = false;
    for (unsigned char** s = QMSPELL_correct(U(typed)); *s != nullptr; ++s) {
      all += std::string(reinterpret_cast<char*>(*s)) + " ";
      found |= wanted == reinterpret_cast<char*>(*s);
    }
    EXPECT_TRUE(found) << row.typed << " gives " << all;
  }
}

TEST(RomanceRules, ItalianElisionTestFollowsTheMask) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("italian"));
  ASSERT_EQ(QMSPELL_setitalian(), 0);
  struct {
    const char* word;
    int mask;
    bool allowed;
  } rows[] = {{"acqua", 63, true},  {"acqua", 4, false},  {"isola", 4, true},  {"zio", 127, false},
              {"hanno", 65, true},  {"hanno", 32, false}, {"hotel", 32, true}, {"hotel", 64, false},
              {"\"uomo", 16, true}, {"", 127, false},     {"h", 127, false},   {"Èra", 2, true}};
  for (const auto& row : rows) {
    std::string w = RuleText(row.word);
    EXPECT_EQ(ItalianElisionTest(U(w), row.mask) != 0, row.allowed) << row.word << " " << row.mask;
  }
  testing::ResetLibrary();
}

// Forms that occur only with a pronoun (classes a, b, c) are refused alone.
// The Portuguese suggestion filter judges a candidate by the class of the
// entry it came from: class z never, classes a-c only with a pronoun.
TEST(RomanceRules, PortugueseFilterReadsTheEntrysClass) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("portuguese"));
  const auto filter = SpellRules().suggest_filter;
  struct Case {
    const char* word;
    int class_byte;
    bool kept;
  } cases[] = {{"casa", 0, true},        {"casa", 128 + 25, false},  {"dá", 128 + 0, false},
               {"dá-lo", 128 + 0, true}, {"dá-lo", 128 + 25, false}, {"vende", 128 + 3, true}};
  for (const Case& c : cases) {
    std::string w = RuleText(c.word);
    EXPECT_EQ(filter(U(w), 1, c.class_byte) != 0, c.kept) << c.word << " " << c.class_byte;
  }
  testing::ResetLibrary();
}

TEST(RomanceRules, PortugueseVetoAndClassRows) {
  EXPECT_NE(PortugueseVeto(128 + 0), 0);
  EXPECT_NE(PortugueseVeto(128 + 2), 0);
  EXPECT_EQ(PortugueseVeto(128 + 3), 0);
  EXPECT_EQ(PortugueseVeto(0), 0);
  // dammelo: the row of class k takes mmelo (72); class n of Portuguese takes -lo-ei (20).
  EXPECT_TRUE(RomanceClassAllows(kItalian, 10, 72));
  EXPECT_TRUE(RomanceClassAllows(kPortuguese, 13, 20));
  EXPECT_FALSE(RomanceClassAllows(kPortuguese, 13, 10));
  EXPECT_FALSE(RomanceClassAllows(kItalian, 25, 0));  // rows beyond the table allow nothing
  EXPECT_FALSE(RomanceClassAllows(kSpanish, 8, 0));
  EXPECT_TRUE(RomanceClassAllows(kSpanish, 16, 24));  // Spanish rows by class & 15
}

// Data whose letter codes differ from the ones the rules name is refused
// when it is loaded, with 98 at 70; the same letters in the expected order load.
TEST(RomanceRules, LanguageDataWithOtherLetterCodesIsRefused) {
  testing::ResetLibrary();
  testing::TempDir dir;
  for (const char* name : {"spanish", "italian", "portuguese", "german"}) {
    tools::LanguageDef def = *tools::FindLanguage(name);
    std::string path = dir.File(std::string(name) + ".good");
    testing::WriteBytes(path, LanguageDataEncode(tools::MakeLanguageSpec(def, {""})));
    EXPECT_EQ(QMSPELL_phonread(path.data(), def.code, 0), 0) << name;
    QMSPELL_phonclose(def.code);
    def.letters = "zyxwvutsrqponmlkjihgfedcba";
    def.silent_code = 0;
    path = dir.File(name);
    testing::WriteBytes(path, LanguageDataEncode(tools::MakeLanguageSpec(def, {""})));
    EXPECT_EQ(QMSPELL_phonread(path.data(), def.code, 0), -1) << name;
    SpellErrorRecord last = SpellErrorRecent(0);
    EXPECT_EQ(last.code, kErrFileType) << name;
    EXPECT_EQ(last.location, kLocLanguage) << name;
    EXPECT_EQ(PhonLoaded(def.code), nullptr) << name;
  }
  testing::ResetLibrary();
}

}  // namespace
}  // namespace qmspell
