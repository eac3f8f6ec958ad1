/*
 * Checks the suggestion code through its public entry and through its inner table and measures.
 * Most tests open a built language, pass a typed word to QMSPELL_correct, and then look either at
 * the returned list or at the ranked candidates and work count which that call leaves behind. That
 * state belongs to the latest call, so a test has to read it before it corrects another word. The
 * table test fills the candidate table by hand, and the last test calls the similarity measures
 * with no language open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/qmspell.h"
#include "spell/spell_testutil.h"
#include "spell/suggest.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

// Walks the returned pointer array up to its null end and copies each string, so that lists from
// two calls can be held and compared.
std::vector<std::string> Correct(std::string w) {
  std::vector<std::string> out;
  for (unsigned char** r = QMSPELL_correct(U(w)); *r != nullptr; ++r)
    out.push_back(reinterpret_cast<char*>(*r));
  return out;
}

// Starts every test in English. A test that needs another language calls Open again, which closes
// the current sources and resets the library before it selects the new one.
class SuggestTest : public ::testing::Test {
 protected:
  void Open(const char* language) {
    // Sources are closed before the library is reset, here and in TearDown alike. On the call from
    // SetUp, src_ is still in its initial state.
    testing::CloseBuiltSources(src_);
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage(language));
    src_ = testing::OpenBuiltSources(language);
    ASSERT_TRUE(src_.ok());
  }
  void SetUp() override { Open("english"); }
  void TearDown() override {
    testing::CloseBuiltSources(src_);
    testing::ResetLibrary();
  }
  testing::BuiltSources src_;
  testing::TempDir dir_;
};

TEST_F(SuggestTest, FirstSuggestionAndItsCase) {
  struct Row {
    const char* typed;
    const char* first;
  };
  // The three forms of teh make the same slip and differ only in case, which the suggestion must
  // follow. For paris the capital comes from the suggested word instead, and hte. must keep its
  // stop.
  const Row rows[] = {{"teh", "the"},
                      {"Teh", "The"},
                      {"TEH", "THE"},
                      {"recieve", "receive"},
                      {"acomodate", "accommodate"},
                      {"wrold", "world"},
                      {"paris", "Paris"},
                      {"definately", "definitely"},
                      {"Spellling", "Spelling"},
                      {"housse", "houses"},
                      {"hte.", "the."},
                      // One slip away beats a sound-alike two slips away.
                      {"mestruating", "menstruating"},
                      {"seapanes", "seaplanes"}};
  for (const Row& r : rows) {
    std::vector<std::string> got = Correct(r.typed);
    ASSERT_FALSE(got.empty()) << r.typed;
    EXPECT_EQ(got[0], r.first) << r.typed;
  }
}

// Words whose sound key differs from the typed word's are reached through
// the keys of its slips (conscious for concious) and the keys beside its
// own (connexion for conexion).
TEST_F(SuggestTest, WordsUnderOtherSoundKeysAreReached) {
  struct Row {
    const char* language;
    const char* typed;
    const char* wanted;
  };
  const Row rows[] = {{"english", "concious", "conscious"}, {"french", "conexion", "connexion"}};
  for (const Row& r : rows) {
    Open(r.language);
    std::vector<std::string> got = Correct(r.typed);
    // Only presence in the list is required, not a rank.
    EXPECT_NE(std::find(got.begin(), got.end(), r.wanted), got.end()) << r.typed;
  }
}

TEST_F(SuggestTest, CoreNearMissesScoreByKindOfEdit) {
  std::string teh = "teh";
  // Called directly because the returned strings are not needed: SuggestCandidates reads the table
  // this call filled.
  QMSPELL_correct(U(teh));
  const uint8_t* words[kSuggestSlots];
  uint32_t scores[kSuggestSlots];
  int n = SuggestCandidates(words, scores);
  ASSERT_GE(n, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[0]), "the");
  // A swap of two neighbours gets its full score of 65526, with nothing taken off.
  EXPECT_EQ(scores[0], kScoreSwap);
  for (int r = 1; r < n; ++r) EXPECT_LE(scores[r], scores[r - 1]);
}

TEST_F(SuggestTest, AccentOnlyDifferenceRanksFirst) {
  Open("french");
  std::string typed = "ecole";
  QMSPELL_correct(U(typed));
  const uint8_t* words[kSuggestSlots];
  uint32_t scores[kSuggestSlots];
  ASSERT_GE(SuggestCandidates(words, scores), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words[0])),
            "\x82"
            "cole");  // école
  // One accented letter differs, so 2 is taken off: 65535 - 2 = 65533, still above the 65526 of a
  // swap.
  EXPECT_EQ(scores[0], kScoreAccents - 2);
  // French capitals carry accents only where the typed word has one.
  std::vector<std::string> got = Correct("Ecole");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "Ecole");
  got = Correct(
      "\x90"
      "cole");  // École
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0],
            "\x90"
            "cole");
}

TEST_F(SuggestTest, DutchLigatureTypedIsShownInSuggestions) {
  Open("dutch");
  // The ligature is the single byte 0xC8, while the second spelling below uses two letters. Both
  // have the same swap of r and e, so only the form of the ligature may differ in the results.
  std::vector<std::string> got = Correct("\xC8zre");  // ĳzre, meant: ĳzer
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "\xC8zer");
  got = Correct("ijzre");  // typed without the ligature: shown without it
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "ijzer");
}

TEST_F(SuggestTest, UserDictionaryWordsOnlyFromSuggestionSources) {
  std::string path = dir_.File("user.dic");
  // Opened for verification only (usage 2), as the word processor opens it.
  CLAM* clam = QMSPELL_clamopen(5, 2 | 16, C(path));
  ASSERT_NE(clam, nullptr);
  std::string w = "zorbulon";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, clam), 0);
  auto has = [](const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  EXPECT_FALSE(has(Correct("zorbulom"), "zorbulon"));
  QMSPELL_clamclose(clam);
  // Reopening the same path with usage 3 adds bit 1 to the earlier 2, which makes the dictionary a
  // source of suggestions. The word added before the close must still be found.
  clam = QMSPELL_clamopen(5, 3, C(path));
  ASSERT_NE(clam, nullptr);
  EXPECT_TRUE(has(Correct("zorbulom"), "zorbulon"));
  // A word whose value is 0 is not a word of the dictionary.
  ASSERT_EQ(QMSPELL_clamadd(U(w), 0, clam), 0);
  // The changed value counts at once, without closing and reopening the dictionary.
  EXPECT_FALSE(has(Correct("zorbulom"), "zorbulon"));
  QMSPELL_clamclose(clam);
}

TEST_F(SuggestTest, TableKeepsSixteenBestAndMovesRepeatsUp) {
  SuggestReset();
  // Twenty words with scores 40000 to 40019 compete for sixteen slots, so w104 (40004) is the
  // lowest one kept.
  for (int i = 0; i < 20; ++i) {
    std::string w = "w" + std::to_string(100 + i);
    SuggestInsert(U(w), 40000 + i, 1);
  }
  const uint8_t* words[kSuggestSlots];
  uint32_t scores[kSuggestSlots];
  ASSERT_EQ(SuggestCandidates(words, scores), kSuggestSlots);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[0]), "w119");
  EXPECT_STREQ(reinterpret_cast<const char*>(words[15]), "w104");  // w100-w103 were evicted
  std::string again = "w110";
  // The score of w110 rises from 40010 to 50000, past the 40019 of w119. As no slot is added,
  // nothing is evicted and w104 stays last.
  SuggestInsert(U(again), 50000, 1);  // met again with a better score: moves up, no second slot
  ASSERT_EQ(SuggestCandidates(words, scores), kSuggestSlots);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[0]), "w110");
  EXPECT_EQ(scores[0], 50000u);
  int copies = 0;
  for (int r = 0; r < kSuggestSlots; ++r)
    copies += std::string(reinterpret_cast<const char*>(words[r])) == "w110";
  EXPECT_EQ(copies, 1);
  std::string low = "w999";
  SuggestInsert(U(low), 100, 1);  // below the sixteenth: dropped
  ASSERT_EQ(SuggestCandidates(words, scores), kSuggestSlots);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[15]), "w104");
}

TEST_F(SuggestTest, SuggestionsShareMostLettersWithTheTypedWord) {
  for (const char* typed : {"helo", "speling", "xqzv", "chararcterizations", "wrold"}) {
    std::string t = typed;
    for (const std::string& s : Correct(typed)) {
      int lcs = SuggestCommonLength(U(t), static_cast<int>(t.size()),
                                    reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
      // The bound follows the typed length: 18 letters in chararcterizations require 14 in common,
      // 7 in speling require 3, and 4 in helo require none.
      EXPECT_GE(lcs, static_cast<int>(t.size()) - 4) << typed << " -> " << s;
    }
  }
}

TEST_F(SuggestTest, WorkIsBoundedAndResultsRepeat) {
  // The first word has 31 letters, the longest that fits kSuggestWordMax with its closing zero.
  const std::vector<std::string> odd = {std::string(31, 'q'),
                                        "aeiouaeiouaeiouaeiouaeiouaeiou",
                                        "bcdfghjklmnpqrstvwxzbcdfghjklmn",
                                        "a",
                                        "-'-'-",
                                        "ab.cd.",
                                        "AbCdEfGhIjKlMnOpQrStUvWxYz"};
  for (const std::string& w : odd) {
    std::vector<std::string> first = Correct(w);
    // Read before the second call to Correct, which replaces the count.
    long spent = SuggestWorkSpent();
    EXPECT_LE(spent, kSuggestWorkBudget) << w;
    EXPECT_EQ(Correct(w), first) << w;
    EXPECT_EQ(SuggestWorkSpent(), spent) << w;
  }
  // Words that cannot be folded give an empty list.
  EXPECT_TRUE(Correct("").empty());
  EXPECT_TRUE(Correct(std::string(40, 'a')).empty());
}

TEST(SuggestMeasureTest, SimilarityOfEqualAndDifferentStrings) {
  const uint8_t a[] = "abcdef", b[] = "abcdeg", c[] = "zyxwvu";
  EXPECT_EQ(SuggestSimilarity(a, a, 6, 6), 65535u);
  EXPECT_GT(SuggestSimilarity(a, b, 6, 6), SuggestSimilarity(a, c, 6, 6));
  EXPECT_EQ(SuggestWeighted(a, a, 6, 6), 65535u);
  // The two strings have no letter in common, so the weighted measure must be exactly 0.
  EXPECT_EQ(SuggestWeighted(a, c, 6, 6), 0u);
  // The common part is abcde; only the last letters differ.
  EXPECT_EQ(SuggestCommonLength(a, 6, b, 6), 5);
}

}  // namespace
}  // namespace qmspell
