// The spelling glue over the real library and built data: the data files
// and their failures, the user dictionary, the character sets, hyphenation.
#include "wordproc/dialogs/spell_glue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wordproc/dialogs/testing/spell_fixture.h"

namespace scrivane {
namespace {

using testing::SpellTest;

// Both helpers take the lexicons or the speller for themselves and give them back before they
// return, so the tests call them while holding neither.
class SpellGlueTest : public SpellTest {
 protected:
  // The user dictionary's words with their flags, read straight from the file.
  std::vector<std::pair<std::string, int>> UserEntries() {
    // The list comes back empty when the dictionary has no entries, and also when the lexicons or
    // the file do not open.
    std::vector<std::pair<std::string, int>> out;
    std::string path = SpellFile("User_Dictionary");
    if (!SpellLexiconsAcquire(record)) return out;
    CLAM* user = QMSPELL_clamopen(5, 0x40, path.data());
    if (!user) {
      // The lexicons were acquired above, so this early return has to release them too.
      SpellLexiconsRelease(record);
      return out;
    }
    unsigned char word[256] = {};
    int flags = 0;
    // A first of 1 starts the listing and 0 goes on from the entry before; a nonzero return ends
    // the loop.
    for (int first = 1; QMSPELL_clamnext(word, &flags, first, user) == 0; first = 0)
      out.emplace_back(reinterpret_cast<char*>(word), flags);
    QMSPELL_clamclose(user);
    SpellLexiconsRelease(record);
    return out;
  }
  std::vector<std::string> Suggestions(const char* word) {
    std::vector<std::string> out;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 1);
    SpellMakeSuggestions(word, &Speller().user, Speller().ignored, story);
    SList* list = SpellSuggestionList(story);
    // The cast relies on the list node lying at the start of StringNode. The texts are copied out
    // because the nodes are freed right after the loop.
    for (SListNode* n = SListFirst(list); n; n = SListNext(n))
      out.push_back(reinterpret_cast<StringNode*>(n)->text);
    SListFreeNodes(list);
    scrivane::SpellerClose(kSpellerFull, record);
    return out;
  }
};

TEST_F(SpellGlueTest, EachMissingFileGivesItsMessageAndLeavesNothingOpen) {
  const struct {
    const char* file;
    // Compared in order: the first two files give their own code and then kSpellErrInit, the other
    // three a single code.
    std::vector<int32_t> codes;
  } cases[] = {
      {"Phonetics", {kSpellErrPhonetics, kSpellErrInit}},
      {"Corelex2", {kSpellErrCoreLexicon, kSpellErrInit}},
      {"Dictionary", {kSpellErrDictionary}},
      {"User_Dictionary", {kSpellErrUserDictionary}},
      {"Environment", {kSpellErrEnvironment}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The file is moved aside and not deleted, so that it can be put back for the successful open
    // at the end of the round.
    const std::string path = SpellFile(c.file), away = path + ".away";
    std::filesystem::rename(path, away);
    rec.codes.clear();
    // Counted just before the failing open: a file opened ahead of the missing one and left open
    // would make the count after it higher.
    const int before = testing::OpenDescriptors();
    EXPECT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 0);
    EXPECT_EQ(rec.codes, c.codes);
    EXPECT_EQ(record->speller, nullptr) << "without checking as one types the lexicons close";
    EXPECT_EQ(Speller().verified, nullptr);
    EXPECT_EQ(Speller().user, nullptr);
    EXPECT_EQ(Speller().lexicon, nullptr);
    EXPECT_EQ(testing::OpenDescriptors(), before);
    std::filesystem::rename(away, path);
    // A later run opens.
    ASSERT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 1);
    // The next round needs closed lexicons, since open ones are not read again and would not
    // notice the next missing file.
    scrivane::SpellerClose(kSpellerFull, record);
  }
  // Checking as one types keeps the lexicons through a failed run.
  record->spell_as_you_type = 1;
  // With Environment missing the run fails although the lexicons can open, which is why
  // record->speller is expected to stay set.
  std::filesystem::rename(SpellFile("Environment"), SpellFile("Env.away"));
  EXPECT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 0);
  EXPECT_NE(record->speller, nullptr);
  std::filesystem::rename(SpellFile("Env.away"), SpellFile("Environment"));
  record->spell_as_you_type = 0;
}

TEST_F(SpellGlueTest, RefusedLockAndSecondOpen) {
  SpellLockRefuseForTests(true);
  EXPECT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 0);
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrInUse}));
  EXPECT_EQ(record->speller, nullptr);
  // The refusal lasts until it is switched off, and the second half needs an open that succeeds.
  SpellLockRefuseForTests(false);
  // Once open, the lexicons are not read again.
  ASSERT_EQ(SpellLexiconsOpen(record), 1);
  void* core = record->speller;
  // With Phonetics moved away a fresh read would fail, so a result of 1 with the same pointer
  // shows that the lexicons already held were used.
  std::filesystem::rename(SpellFile("Phonetics"), SpellFile("Phonetics.away"));
  EXPECT_EQ(SpellLexiconsOpen(record), 1);
  EXPECT_EQ(record->speller, core);
  std::filesystem::rename(SpellFile("Phonetics.away"), SpellFile("Phonetics"));
  EXPECT_EQ(SpellDoc(record)->language, 1) << "English";
}

TEST_F(SpellGlueTest, PathsOfTheProgramFolder) {
  char path[kSpellPathMax + 1];
  rec.folder = "";
  ASSERT_TRUE(SpellFilePath(kSpellPhonetics, path));
  EXPECT_STREQ(path, "Spell/Phonetics");
  // A path over 255 characters fails like a missing file.
  rec.folder = root_ + "/" + std::string(250, 'x');
  EXPECT_FALSE(SpellFilePath(kSpellPhonetics, path));
  EXPECT_EQ(SpellLexiconsOpen(record), 0);
  // Opening the lexicons directly gives the one code; through SpellerOpen a missing Phonetics file
  // gives kSpellErrInit after it.
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrPhonetics}));
}

TEST_F(SpellGlueTest, LanguageFollowsThePhonetics) {
  const struct {
    const char* language;
    int32_t code;
  } cases[] = {{"german", 2}, {"french", 3}, {"english", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    UseLanguage(c.language);
    ASSERT_EQ(SpellLexiconsOpen(record), 1);
    EXPECT_EQ(SpellDoc(record)->language, c.code);
    // Without the close, the next round's open would keep the lexicons of this language and the
    // code would not change.
    SpellLexiconsClose(record);
  }
}

TEST_F(SpellGlueTest, LearnedWordIsInTheFileAndNeverSuggested) {
  ASSERT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 1);
  SpellLearnWord("Zorbling", &Speller().user, Speller().ignored, record);
  scrivane::SpellerClose(kSpellerFull, record);
  ASSERT_EQ(SpellLexiconsAcquire(record), 1);  // as the options page does
  UserDictionaryLoadList(record);
  SpellLexiconsRelease(record);
  ASSERT_EQ(SListLength(&SpellDoc(record)->user_words), 1);
  EXPECT_STREQ(StringListItem(record, &SpellDoc(record)->user_words, 0), "Zorbling");
  // The misspelling lacks one letter of the learned word, so the word would be a close match if
  // the user dictionary fed the suggestions.
  for (const std::string& s : Suggestions("Zorblng")) EXPECT_NE(s, "Zorbling");
  EXPECT_EQ(UserEntries().size(), 1u);
  // Taken out through the options page, it stays as an entry of flags 0,
  // which the listing passes over.
  ASSERT_EQ(SpellLexiconsAcquire(record), 1);
  // With 1 as its last argument the call takes the word out, so the one entry counted above is
  // gone from the listing below.
  UserDictionaryAddWord(record, "Zorbling", 1);
  UserDictionaryLoadList(record);
  SpellLexiconsRelease(record);
  EXPECT_TRUE(UserEntries().empty());
  EXPECT_EQ(SListLength(&SpellDoc(record)->user_words), 0);
}

TEST_F(SpellGlueTest, CharacterTablesAreInverse) {
  char all[256], there[256], back[256];
  // Zero would end the string, so the values 1 to 255 fill the places 0 to 254 and the terminator
  // goes into the last one.
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
  all[255] = 0;
  SpellToSpellerChars(there, all);
  SpellFromSpellerChars(back, there);
  EXPECT_EQ(std::string(back), std::string(all));
  std::vector<bool> seen(256, false);
  // The cast keeps the index from going negative where char is signed and the character is above
  // 127.
  for (int i = 0; i < 255; ++i) seen[static_cast<uint8_t>(there[i])] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 255) << "a permutation";
  // Places 0 to 126 hold the characters 1 to 127: ASCII is the same in both sets.
  for (int i = 0; i < 127; ++i) EXPECT_EQ(there[i], all[i]);
}

// Plain texts come back as they are, in place and into another buffer;
// one library character among them is still converted.
TEST_F(SpellGlueTest, TextsFromTheLibraryInPlaceAndCopied) {
  for (const std::string& text : {std::string("1) noun       plural of zygote: "),
                                  std::string("caf\x82 au lait"), std::string(""), std::string("x")}) {
    std::string want = text;
    // The same accented letter is 0x82 in the library's set and 0xe9 in the document's; it is the
    // one byte in these texts that changes.
    for (char& c : want)
      if (c == '\x82') c = '\xe9';
    std::string in_place = text;
    SpellFromSpellerChars(in_place.data(), in_place.c_str());
    EXPECT_EQ(in_place, want);
    char copied[64];
    // The fill leaves no zero byte in the buffer, so a terminator that was not copied would show
    // as # characters after the text.
    std::memset(copied, '#', sizeof copied);
    SpellFromSpellerChars(copied, text.c_str());
    EXPECT_EQ(std::string(copied), want);
  }
}

TEST_F(SpellGlueTest, AccentedWordsReachTheLibrary) {
  // Two German words are split after the escape because a hex escape takes in all hex digits that
  // follow: the d and c of "dchen", or the final e, would become part of it.
  const struct {
    const char* language;
    const char* word;  // the document's character set
  } cases[] = {{"french", "caf\xe9"},
               {"french", "\xe9l\xe8ve"},
               {"german",
                "M\xe4"
                "dchen"},
               {"german",
                "Stra\xdf"
                "e"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    UseLanguage(c.language);
    ASSERT_EQ(scrivane::SpellerOpen(kSpellerFull, record), 1);
    char converted[64];
    SpellToSpellerChars(converted, c.word);
    EXPECT_NE(QMSPELL_isword(reinterpret_cast<unsigned char*>(converted)), 0) << "known";
    scrivane::SpellerClose(kSpellerFull, record);
  }
}

TEST_F(SpellGlueTest, HyphenationSkipsQuotesAndPunctuation) {
  ASSERT_NE(HyphenationOpen(record), nullptr);
  auto marks_of = [&](std::string word) {
    // 0xEE is neither 0 nor below 16, so a mark that HyphenateWord leaves unwritten fails the
    // checks below.
    std::vector<uint8_t> marks(word.size() + 1, 0xEE);
    scrivane::HyphenateWord(reinterpret_cast<uint8_t*>(word.data()), marks.data(), story);
    // HyphenateWord may shorten the word in place. Building the string from c_str() ends it at the
    // first zero byte, which makes the cut visible.
    return std::make_pair(std::string(word.c_str()), marks);
  };
  const auto [bare_word, bare] = marks_of("hyphenation");
  const auto [quoted_word, quoted] = marks_of("\"hyphenation.");
  EXPECT_EQ(quoted_word, "\"hyphenation") << "the full stop is cut off";
  EXPECT_EQ(quoted[0], 0);
  // The opening quote takes place 0, so the marks of the quoted word lie one place further on than
  // those of the bare word.
  for (size_t i = 0; i < bare_word.size(); ++i) EXPECT_EQ(quoted[i + 1], bare[i]) << i;
  // "hyphenation" has 11 letters; the twelfth mark belongs to the terminator and may still hold
  // the fill value.
  EXPECT_NE(std::count_if(bare.begin(), bare.begin() + 11, [](uint8_t m) { return m != 0; }), 0);
  for (size_t i = 0; i < bare_word.size(); ++i) EXPECT_LT(bare[i], 16) << "no special mark remains";
  // A refused lock flashes and leaves the word without break points.
  SpellLockRefuseForTests(true);
  const auto [refused_word, refused] = marks_of("hyphenation");
  for (size_t i = 0; i < refused_word.size(); ++i) EXPECT_EQ(refused[i], 0) << i;
  EXPECT_EQ(rec.flashes, 1);
  SpellLockRefuseForTests(false);
  HyphenationClose(record);
  // Without data every mark of the word is cleared.
  const auto [none_word, none] = marks_of("hyphenation");
  for (size_t i = 0; i < none_word.size(); ++i) EXPECT_EQ(none[i], 0) << i;
}

TEST_F(SpellGlueTest, MissingHyphenationIsReported) {
  std::filesystem::remove(SpellFile("Hyphenation"));
  EXPECT_EQ(HyphenationOpen(record), nullptr);
  // A missing Hyphenation file gives the same code as a missing Environment file.
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrEnvironment}));
}

}  // namespace
}  // namespace scrivane
