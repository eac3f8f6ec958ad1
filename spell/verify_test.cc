/*
 * Tests of the word check and of the language, suffix and word-list routines, run on the built
 * dictionary data. A fixture opens the sources of one language; a word then goes through
 * QMSPELL_isword, whose result holds the source kind times 256 plus the flag of the entry found.
 * Other expectations read the shared verify state and the error ring, where index 0 is the latest
 * error. Library state is global, so the tests outside the fixtures that load a language reset it
 * before and after.
 */
#include <gtest/gtest.h>

#include <string>

#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/spell_testutil.h"
#include "spell/verify.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

int IsWord(std::string w) { return QMSPELL_isword(U(w)); }

class VerifyTest : public testing::BuiltLanguageTest {
 protected:
  // Holds the user dictionary file of a test. gtest builds a fixture object for each test, so no
  // file is carried over from one to the next.
  testing::TempDir dir_;
};

struct CaseRow {
  const char* language;
  const char* word;
  // Says only whether the word passes; the source kind and flag in the result are not compared.
  bool accepted;
};

// Lower-case entries take every case but mixed; names only capitalised or in
// capitals; capitals-only entries only in capitals; mixed case only as stored.
const CaseRow kCaseRows[] = {
    {"english", "house", true},
    {"english", "House", true},
    {"english", "HOUSE", true},
    {"english", "hOuse", false},
    {"english", "paris", false},
    {"english", "Paris", true},
    {"english", "PARIS", true},
    {"english", "nasa", false},
    {"english", "Nasa", false},
    {"english", "NASA", true},
    {"english", "houze", false},
    {"english", "quickly", true},
    {"english", "QUICKLY", true},
    {"english", "Quickly", true},
    {"german", "Haus", true},
    {"german", "haus", false},
    {"german", "HAUS", true},
    {"german", "und", true},
    {"german", "Und", true},
    {"german", "UND", true},
    {"german", "hAUS", false},
    {"german", "Hauz", false},
    {"german", "sch\x94n", true},
    {"german", "SCH\x99N", true},
    // Abbreviations, taken from the Hunspell dictionaries, and initials.
    {"english", "e.g.", true},
    {"english", "a.m.", true},
    {"english", "etc.", true},
    {"english", "e.q.", false},
    {"german", "z.", true},
    {"german", "B.", true},
    {"german", "bzw.", true},
    {"german", "Dr.", true},
    {"german", "bzx.", false},
    {"french", "Mme", true},
    {"french", "Mlle", true},
    {"french", "Mmx", false},
    // Known misspellings are not taken for compounds; the right words stay.
    {"german", "Standart", false},
    {"german", "Wiederstand", false},
    {"german", "Wiederstands", false},
    {"german", "Standard", true},
    {"german", "Standarte", true},
    {"german", "Widerstand", true},
};

TEST_P(VerifyTest, CaseRulesOfTheBuiltData) {
  for (const CaseRow& row : kCaseRows) {
    // A run takes the rows of its own parameter only. A row in a language that the instantiation
    // below does not list would be skipped in silence, so a new language has to be added in both
    // places.
    if (std::string(row.language) != GetParam()) continue;
    int r = IsWord(row.word);
    EXPECT_EQ(r != 0, row.accepted) << row.word << " gives " << r;
    const VerifyState& v = SpellVerifyState();
    // A refused word carries kStatusFound as well, so it is the kStatusWrong bit that tells the
    // two outcomes apart.
    EXPECT_EQ(v.status[0], row.accepted ? kStatusFound : kStatusFound | kStatusWrong) << row.word;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, VerifyTest, ::testing::Values("english", "german", "french"));

// A suite of its own, instantiated with English alone, since the words, kinds and flags expected
// here belong to the English data.
class EnglishVerifyTest : public VerifyTest {};

TEST_P(EnglishVerifyTest, ResultCarriesSourceKindAndFlag) {
  // "the" is a common word: the core lexicon (kind 2) answers first.
  EXPECT_EQ(IsWord("the"), 2 * 256 + 1);
  // The low byte is the flag of the entry, not the form of the typed word: "The" has form 2 but
  // matches the entry with flag 1, so both calls give 2 * 256 + 1 = 513.
  EXPECT_EQ(IsWord("The"), 2 * 256 + 1);
  // Too long for the core lexicon: the lexicon file (kind 4) holds it.
  EXPECT_EQ(IsWord("characterizations") & 0xF00, 4 * 256);
}

TEST_P(EnglishVerifyTest, UserDictionaryWordsAreAccepted) {
  std::string path = dir_.File("user.dic");
  CLAM* clam = QMSPELL_clamopen(5, 2 | 16, C(path));
  ASSERT_NE(clam, nullptr);
  // Shows that no built source knows the word, so the later hits can come only from the user
  // dictionary.
  EXPECT_EQ(IsWord("zorbulon"), 0);
  std::string w = "zorbulon", name = "qwertania";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, clam), 0);
  ASSERT_EQ(QMSPELL_clamadd(U(name), 2, clam), 0);
  EXPECT_EQ(IsWord("zorbulon"), 8 * 256 + 1);
  // The entry with flag 1 also serves the capitalised word and still reports 1; the name added
  // with flag 2 reports 2.
  EXPECT_EQ(IsWord("Zorbulon"), 8 * 256 + 1);
  EXPECT_EQ(IsWord("Qwertania"), 8 * 256 + 2);
  // Held only in another case form: refused, and the second walk is not made.
  EXPECT_EQ(IsWord("qwertania"), 0);
  // The source is recorded although the word was refused; 5 is the id given to QMSPELL_clamopen
  // above.
  EXPECT_EQ(SpellVerifyState().matched_source, 5);
  QMSPELL_clamclose(clam);
}

TEST_P(EnglishVerifyTest, VetoCacheRefusesEvenWhenALaterSourceHoldsTheWord) {
  // A veto source put before the others: usage 2 | 8.
  testing::CloseBuiltSources(src_);
  CACHE* veto = QMSPELL_cshopen(1, 2 | 8, 256, 0);
  ASSERT_NE(veto, nullptr);
  src_ = testing::OpenBuiltSources("english");
  std::string house = "house", paris = "paris";
  // The cache is still empty here, so a veto source without the word lets the later sources
  // answer.
  EXPECT_NE(IsWord("house"), 0);
  ASSERT_EQ(QMSPELL_cshadd(U(house), 0, veto), 0);
  EXPECT_EQ(IsWord("house"), 0);
  // A flag that does not fit in a veto source also refuses at once.
  ASSERT_EQ(QMSPELL_cshadd(U(paris), 3, veto), 0);
  EXPECT_EQ(IsWord("Paris"), 0);
  // Form 3 (all capitals) fits the entry with flag 3, so the veto does not strike; form 2 of
  // "Paris" does not fit it and was refused.
  EXPECT_NE(IsWord("PARIS"), 0);
  QMSPELL_cshclose(veto);
}

TEST_P(EnglishVerifyTest, AbbreviationsAndStopsFollowTheMatrix) {
  CACHE* c = QMSPELL_cshopen(1, 2, 256, 0);
  ASSERT_NE(c, nullptr);
  std::string etc = "xyzq";
  // Flag 5 is form 1 (lower case) with a final stop, which adds 4. The stop is in the flag and not
  // in the stored word.
  ASSERT_EQ(QMSPELL_cshadd(U(etc), 5, c), 0);
  EXPECT_EQ(IsWord("xyzq."), 1 * 256 + 5);
  // Form 6, capitalised with a stop, fits an entry of 5; the result again gives the entry's flag
  // and not 6.
  EXPECT_EQ(IsWord("Xyzq."), 1 * 256 + 5);
  // Form 1 fits entries of flag 1 only, so an entry that wants its stop refuses the bare word.
  EXPECT_EQ(IsWord("xyzq"), 0);
  QMSPELL_cshclose(c);
}

TEST_P(EnglishVerifyTest, UnfoldableAndHyphenatedUnknownWordsAreRefused) {
  EXPECT_EQ(IsWord(""), 0);
  EXPECT_EQ(IsWord(std::string(32, 'a')), 0);
  EXPECT_EQ(IsWord("qzxv-wvkq"), 0);  // the separator rule answers 0 here
}

INSTANTIATE_TEST_SUITE_P(English, EnglishVerifyTest, ::testing::Values("english"));

TEST(VerifyEmptyPathTest, NoSourceAcceptsNothing) {
  testing::ResetLibrary();
  // The language is loaded but no source is opened, so even a common word has nothing to match.
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  EXPECT_EQ(IsWord("the"), 0);
  EXPECT_EQ(SpellVerifyState().status[0], kStatusFound | kStatusWrong);
  testing::ResetLibrary();
}

TEST(CaseMatrixTest, EntriesThatFitEachWordForm) {
  struct Row {
    int word;
    std::vector<int> fits;
  };
  // Read a row as a word form and the entry flags that accept it. Form 3 takes 1, 2, 3 and 11: a
  // word in capitals may stand for a lower-case, capitalised or capitals-only entry, and for the
  // abbreviation flag 11. The relation is one-way: form 1 does not take entry 3.
  const Row rows[] = {{1, {1}},    {2, {1, 2}},       {3, {1, 2, 3, 11}},
                      {5, {1, 5}}, {6, {1, 2, 5, 6}}, {7, {1, 2, 3, 5, 6, 7, 11}},
                      {9, {9}},    {10, {9, 10}},     {11, {9, 10, 11}},
                      {16, {16}},  {20, {16, 20}}};
  const int values[] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 20};
  for (const Row& r : rows)
    for (int e : values) {
      bool want = std::find(r.fits.begin(), r.fits.end(), e) != r.fits.end();
      EXPECT_EQ(SpellCaseFits(r.word, e), want) << r.word << " " << e;
    }
  // Form 4 is a final stop with no case bits, which is no word form: the answer is false and an
  // error is posted.
  EXPECT_FALSE(SpellCaseFits(4, 1));
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocCase);
}

TEST(LanguageSelectTest, FailedSetterKeepsStateAndUserDictionaryChanges) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  testing::TempDir dir;
  std::string path = dir.File("user.dic");
  CLAM* clam = QMSPELL_clamopen(5, 2 | 16, C(path));
  ASSERT_NE(clam, nullptr);
  std::string w = "zorbulon";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, clam), 0);
  EXPECT_EQ(QMSPELL_setgerman(), -1);  // not loaded
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLanguage);
  // The failed call must leave English in force, both in the reported code and in the state.
  EXPECT_EQ(QMSPELL_getsclang(), 0);
  EXPECT_EQ(State().active_language, kEnglish);
  // The change was written back before the cache went.
  EXPECT_EQ(IsWord("zorbulon"), 8 * 256 + 1);
  QMSPELL_clamclose(clam);
  CLAM* again = QMSPELL_clamopen(5, 2, C(path));
  ASSERT_NE(again, nullptr);
  // Opened afresh from the file, the dictionary still has the word, so the addition reached the
  // disk and not just the cache.
  EXPECT_EQ(IsWord("zorbulon"), 8 * 256 + 1);
  QMSPELL_clamclose(again);
  // Codes outside the range fail without posting: the ring index stays where it was, unlike the
  // failure of a language that is merely not loaded.
  int before = SpellErrorIndex();
  EXPECT_EQ(QMSPELL_setlanguage(0), -1);
  EXPECT_EQ(QMSPELL_setlanguage(17), -1);
  EXPECT_EQ(SpellErrorIndex(), before);
  testing::ResetLibrary();
}

TEST(LanguageSelectTest, NordicSetterLeavesTheOtherCompoundEntries) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  ASSERT_TRUE(testing::UseBuiltLanguage("danish"));
  // Works because both languages were loaded above; it makes the later switch to Danish a real
  // change of language.
  EXPECT_EQ(QMSPELL_setgerman(), 0);
  CompoundTable& t = SpellCompoundTable();
  // A lambda without captures converts to a plain function pointer, so its address can mark
  // entries the setter did not touch.
  int (*marker)() = [] { return 7; };
  for (int i = 0; i < kCompoundEntries; ++i) t.entry[i] = marker;
  EXPECT_EQ(QMSPELL_setdanish(), 0);
  EXPECT_EQ(SpellRules().compound_table, &t);
  // Entries 1, 2, 6, 7 and 8 are the Nordic ones.
  for (int i = 0; i < kCompoundEntries; ++i)
    EXPECT_EQ(t.entry[i] == marker, i == 0 || (i >= 3 && i <= 5)) << i;
  // English was never loaded after the reset, so this fails and Danish stays active.
  EXPECT_EQ(QMSPELL_setenglish(), -1);
  EXPECT_EQ(State().active_language, kDanish);
  testing::ResetLibrary();
}

TEST(RuleRoutinesTest, SuffixMatcherFirstAndLongest) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  // One data byte, then the suffix backwards, in ascending order: "ing", "s", "es", "sses", "zy".
  const uint8_t e1[] = "\x01s",
                e2[] =
                    "\x02"
                    "se",
                e3[] = "\x03sess", e4[] = "\x04gni", e5[] = "\x05yz";
  // Ordered by the reversed suffixes (gni, s, se, sess, yz). The results are indexes into this
  // table: 0 is "ing", 1 "s", 2 "es", 3 "sses".
  const uint8_t* const table[] = {e4, e1, e2, e3, e5, nullptr};
  struct Row {
    const char* word;
    int first, longest;
  };
  // "bosses" ends in "s", "es" and "sses": the first match is 1, the longest 3. "houses" stops at
  // 2 because "uses" is not "sses". A suffix must leave at least one letter of the word, so "s"
  // alone gives -1.
  const Row rows[] = {{"houses", 1, 2},  {"bosses", 1, 3}, {"walking", 0, 0},
                      {"house", -1, -1}, {"es", 1, 1},  // "es" would cover the whole word
                      {"s", -1, -1}};
  for (const Row& r : rows) {
    EXPECT_EQ(SpellSuffixMatch(reinterpret_cast<const uint8_t*>(r.word), table, 1, kSuffixFirst), r.first)
        << r.word;
    EXPECT_EQ(SpellSuffixMatch(reinterpret_cast<const uint8_t*>(r.word), table, 1, kSuffixLongest), r.longest)
        << r.word;
  }
  const uint8_t w1[] =
      "\x09"
      "ab",
                w2[] =
                    "\x09"
                    "house",
                w3[] =
                    "\x09"
                    "zed";
  const uint8_t* const list[] = {w1, w2, w3, nullptr};
  // The capital does not hinder the match, and the result is the index in the list, here 1.
  EXPECT_EQ(SpellListLookup(list, 1, reinterpret_cast<const uint8_t*>("House")), 1);
  EXPECT_EQ(SpellListLookup(list, 1, reinterpret_cast<const uint8_t*>("zed")), 2);
  // The start of a listed word is no match; the whole word must agree.
  EXPECT_EQ(SpellListLookup(list, 1, reinterpret_cast<const uint8_t*>("hous")), -1);
  EXPECT_EQ(SpellListLookup(list, 1, reinterpret_cast<const uint8_t*>("")), -1);
  testing::ResetLibrary();
}

}  // namespace
}  // namespace qmspell
