// Round trips of the built spelling data: for every language, every word of
// its Debian list that the tools kept is read back from the lexicon file, and
// every core lexicon word is found again.
#include <gtest/gtest.h>

#include <unordered_set>

#include "spell/core_lexicon.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"
#include "spell/tools/language_build.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

// TearDown also runs when an ASSERT leaves the test body early and the closing calls at its end
// are skipped.
class BuiltLanguage : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { testing::ResetLibrary(); }
};

// Collects every display form the lexicon file yields, then checks the word list and the core
// lexicon against that one set.
TEST_P(BuiltLanguage, LexiconListsEveryWordThatWentIn) {
  testing::ResetLibrary();
  const tools::LanguageDef* def = tools::FindLanguage(GetParam());
  ASSERT_NE(def, nullptr);
  std::vector<std::string> words;
  tools::ListStats stats;
  ASSERT_TRUE(tools::ReadWordList(*def, def->list, &words, &stats));
  // A list that came out nearly empty would let the checks below pass without testing much.
  ASSERT_GT(words.size(), 1000u);
  // Must come before the open: QMSPELL_lexopen refuses a file whose language is not the active
  // one.
  ASSERT_TRUE(testing::UseBuiltLanguage(def->name));

  std::string dict = testing::BuiltFile(def->name, "Dictionary");
  LEX* lex = QMSPELL_lexopen(4, 3, testing::C(dict), 0);
  ASSERT_NE(lex, nullptr);
  const QmPhon& phon = *State().active_phon;
  std::unordered_set<std::string> shown;
  long entries = 0;
  ASSERT_TRUE(LexiconWalk(*lex, {}, [&](const uint8_t* w, int len, const uint8_t* flags, int nflags, long) {
    ++entries;
    // The first two bytes are the word's key; its letter codes start after them.
    std::string folded = SpellDecodeCodes(phon, w + 2, w + len);
    // The encoder writes no flag for a word whose only flag is 1, so no flags here means 1.
    if (nflags == 0) shown.insert(tools::DisplayForm(folded, 1));
    for (int i = 0; i < nflags; ++i)
      if (flags[i] < 128) shown.insert(tools::DisplayForm(folded, flags[i]));
    return true;
  }));
  long missing = 0;
  for (const std::string& w : words) {
    tools::FoldedWord fw;
    if (!tools::FoldListWord(w, &fw)) continue;
    if (!shown.count(w)) {
      // Every missing word is counted, but only the first five are printed.
      if (++missing <= 5) ADD_FAILURE() << def->name << ": not read back: " << w;
    }
  }
  EXPECT_EQ(missing, 0);
  // One entry with several flags can stand for several list words, so there may be fewer entries
  // than words.
  EXPECT_GT(entries, static_cast<long>(words.size()) / 2);
  QMSPELL_lexclose(lex);

  std::string core_path = testing::BuiltFile(def->name, "Corelex2");
  COREHEAD head{};
  CORELEX* core = QMSPELL_clxread(testing::C(core_path), -1, 0, &head);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(head.language, def->code);
  long core_words = 0;
  for (int len = 1; len <= 15; ++len) {
    ASSERT_TRUE(CoreLexiconWalk(*core, len, [&](const uint8_t* w, int flag) {
      std::string word(reinterpret_cast<const char*>(w), len);
      // Walking and looking up must agree on the flag.
      EXPECT_EQ(CoreLexiconLookup(*core, reinterpret_cast<const uint8_t*>(word.c_str())), flag) << word;
      EXPECT_TRUE(shown.count(tools::DisplayForm(word, flag))) << word;
      ++core_words;
      return true;
    }));
  }
  // Also shows that no word falls outside lengths 1-15.
  EXPECT_EQ(core_words, head.words);
  EXPECT_GT(core_words, 1000);
  QMSPELL_clxfree(core);
}

// Each name must be one that FindLanguage knows, or the first assertion fails.
INSTANTIATE_TEST_SUITE_P(AllSixteen, BuiltLanguage,
                         ::testing::Values("english", "german", "french", "spanish", "italian", "british",
                                           "swedish", "danish", "norwegian", "dutch", "portuguese",
                                           "brazilian", "canadian_french", "swiss_german", "nynorsk",
                                           "finnish"));

}  // namespace
}  // namespace qmspell
