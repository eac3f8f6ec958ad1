#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/compound.h"
#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/spell_testutil.h"
#include "spell/verify.h"

namespace qmspell {
namespace {

using testing::U;

struct WordRow {
  const char* language;
  const char* word;  // in the internal alphabet
  bool accepted;
};

// Compounds the word lists do not hold, and splits the rules refuse.
const WordRow kCompoundRows[] = {
    // German: the linking s after -ung, -heit, ...; function words never end
    // a compound; a part may not repeat; old spellings with a shortened
    // triple consonant.
    {"german", "Zeitungsartikel", true},
    {"german",
     "Zeitungsbr\x81"
     "cke",
     true},
    {"german",
     "Zeitungbr\x81"
     "cke",
     false},
    {"german",
     "Kampfbr\x81"
     "cke",
     true},
    {"german",
     "KAMPFBR\x9a"
     "CKE",
     true},
    {"german",
     "kampfbr\x81"
     "cke",
     false},
    {"german", "Kaffeeund", false},
    {"german", "Kaffeeder", false},
    {"german", "Kampfkampf", false},
    {"german", "Ballett\x84nzer", true},
    {"german", "Bettuch", true},
    {"german", "Stoffarbe", true},
    {"german", "Stoffolie", true},      // old spelling: stoff + folie
    {"german", "Stofffolie", false},    // three f before a vowel: not analysed
    {"german", "Balletttruppe", true},  // three t before a consonant: analysed
    {"german", "Kaffeezxq", false},
    {"german", "Bundesauto", true},  // a part may begin with bu
    {"german",
     "Kaffee-Br\x81"
     "cke",
     true},
    {"german", "Kaffee-Brxcke", false},
    {"german", "Kaffee-", false},
    // Swiss German writes ss for the sharp s.
    {"swiss_german", "Kaffeestrasse", true},
    {"swiss_german",
     "Kaffeestra\xe1"
     "e",
     false},
    {"swiss_german",
     "Zeitungsbr\x81"
     "cke",
     true},
    {"swiss_german",
     "Zeitungbr\x81"
     "cke",
     false},
    // Dutch: en and s between parts, never two elements in a row.
    {"dutch", "fietsdeur", true},
    {"dutch", "boekenfiets", true},
    {"dutch", "kastsdeur", true},
    {"dutch", "kastsedeur", false},
    {"dutch", "fietsfiets", false},
    {"dutch", "fietsxqz", false},
    // Danish, Norwegian, Nynorsk: s or e after a part.
    {"danish", "husn\xedgle", true},
    {"danish", "bilsn\xedgle", true},
    {"danish", "bilbil", false},
    {"norwegian", "bilhus", true},
    {"norwegian", "bilb\x86t", true},
    {"norwegian", "husxqzw", false},
    {"nynorsk", "bilb\x86t", true},
    {"nynorsk", "bilbil", false},
    // Swedish: s or a vowel after a part.
    {"swedish", "bild\x94rr", true},
    {"swedish", "bilsd\x94rr", true},
    {"swedish", "bilbil", false},
    // Finnish: n after a part.
    {"finnish", "autotalo", true},
    {"finnish", "talonovi", true},
    {"finnish", "talotalo", false},
};

class CompoundTest : public testing::BuiltLanguageTest {};

TEST_P(CompoundTest, AcceptsAndRefusesCompoundsOfTheBuiltData) {
  for (const WordRow& row : kCompoundRows) {
    if (std::string(row.language) != GetParam()) continue;
    std::string w = row.word;
    int r = QMSPELL_isword(U(w));
    EXPECT_EQ(r != 0, row.accepted) << row.word << " gives " << r;
  }
}

// A compound is reported as found by the second walk of a compounding
// language, with the flag of its last part.
TEST_P(CompoundTest, CompoundsAreReportedAsFoundByTheSecondWalk) {
  const std::pair<const char*, const char*> compounds[] = {{"german",
                                                            "Zeitungsbr\x81"
                                                            "cke"},
                                                           {"swiss_german",
                                                            "Zeitungsbr\x81"
                                                            "cke"},
                                                           {"dutch", "fietsdeur"},
                                                           {"danish", "husn\xedgle"},
                                                           {"norwegian", "bilhus"},
                                                           {"nynorsk", "bilb\x86t"},
                                                           {"swedish", "bild\x94rr"},
                                                           {"finnish", "autotalo"}};
  for (const auto& [language, word] : compounds) {
    if (std::string(language) != GetParam()) continue;
    std::string w = word;
    int r = QMSPELL_isword(U(w));
    EXPECT_NE(r & kFoundCompound, 0) << word << " gives " << r;
    EXPECT_EQ(r & 0xF00, kSourceLexicon * 256) << word;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, CompoundTest,
                         ::testing::Values("german", "swiss_german", "dutch", "danish", "norwegian",
                                           "nynorsk", "swedish", "finnish"));

// Dutch compares accents loosely: capitals typed without their accents and
// accented letters where the list has none.
TEST(DutchLoose, AccentsOfCapitalsAreFolded) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("dutch"));
  testing::BuiltSources src = testing::OpenBuiltSources("dutch");
  ASSERT_TRUE(src.ok());
  const std::pair<const char*, bool> rows[] = {{"CAFE", true},  {"caf\x82", true}, {"cafe", false},
                                               {"Cafe", false}, {"CAFX", false},   {"IDEEEN", true}};
  for (const auto& [word, accepted] : rows) {
    std::string w = word;
    int r = QMSPELL_isword(U(w));
    EXPECT_EQ(r != 0, accepted) << word << " gives " << r;
  }
  std::string w = "CAFE";
  EXPECT_NE(QMSPELL_isword(U(w)) & kFoundAccentVariant, 0);
  testing::CloseBuiltSources(src);
  testing::ResetLibrary();
}

// Words made of many short lexicon words and linking letters end quickly
// and give an answer (the analysis remembers positions that lead nowhere).
TEST(CompoundTable, LongAmbiguousWordsTerminate) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("dutch"));
  testing::BuiltSources src = testing::OpenBuiltSources("dutch");
  ASSERT_TRUE(src.ok());
  for (std::string w : {"eeneneeneneeneneeneneeneneenen", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                        "sssssssssssssssssssssssssssss", "boekenboekenboekenboekenboeken"}) {
    int r = QMSPELL_isword(U(w));
    EXPECT_GE(r, 0) << w;
  }
  testing::CloseBuiltSources(src);
  testing::ResetLibrary();
}

// Every word of the German list is accepted, the compounds longer than any
// lexicon word (32 letters and more) by the analysis; nonsense of that length
// is not, and a word too long for the typed copy is refused without harm.
TEST(CompoundTable, GermanAcceptsEveryListWordOfAnyLength) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  testing::BuiltSources src = testing::OpenBuiltSources("german");
  ASSERT_TRUE(src.ok());
  std::ifstream in("/usr/share/dict/ngerman");
  ASSERT_TRUE(in);
  std::string line;
  long words = 0, long_words = 0, refused = 0;
  while (std::getline(in, line)) {
    std::string w;
    for (size_t i = 0; i < line.size();) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool pair = c >= 0x80 && i + 1 < line.size();
      const uint32_t cp = pair ? ((c & 0x1F) << 6) | (static_cast<unsigned char>(line[i + 1]) & 0x3F) : c;
      i += pair ? 2 : 1;
      w.push_back(static_cast<char>(AlphaFromUnicode(cp)));
    }
    ++words;
    if (w.size() >= static_cast<size_t>(kVerifyWord)) ++long_words;
    if (QMSPELL_isword(U(w)) == 0 && ++refused <= 10) ADD_FAILURE() << "refused: " << line;
  }
  EXPECT_EQ(refused, 0) << "of " << words;
  EXPECT_GT(long_words, 10);
  for (std::string w : {std::string("Informationsverarbeitungsxqzprozess"), std::string(63, 'a'),
                        std::string(64, 'a'), std::string(200, 'a')})
    EXPECT_EQ(QMSPELL_isword(U(w)), 0) << w;
  testing::CloseBuiltSources(src);
  testing::ResetLibrary();
}

}  // namespace
}  // namespace qmspell
