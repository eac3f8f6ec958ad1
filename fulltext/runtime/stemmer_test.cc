/*
 * Runs the built-in stemmers and the sound code through the function pointers in gsv->lng, the way
 * the engine reaches them, rather than by name. Use selects a language for the task and Stem calls
 * whatever stemmer that selection installed, so a test has to call Use before Stem. One test
 * compares stems row by row, one shrinks the output buffer under the rules, and the last checks
 * sound codes with the language the fixture left selected.
 */
#include "fulltext/runtime/stemmer.h"

#include <string>

#include "fulltext/runtime/language.h"
#include "fulltext/runtime/test_task.h"

namespace {

class StemmerTest : public TaskTest {
 protected:
  void Use(const char* language) {
    LngDef pick{};
    pick.name = language;
    LngSelect(gsv, &pick);
  }
  // The buffer is filled with '#' so that a missing terminator shows up: the byte at the returned
  // length must be 0, not the fill. The length excludes the NUL and so has to stay below `size`.
  std::string Stem(const char* word, int size = 64) {
    std::string out(static_cast<size_t>(size), '#');
    const int n = gsv->lng.stem(gsv, out.data(), word, size);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0) << word;
    EXPECT_LT(n, size);
    return out.substr(0, static_cast<size_t>(n));
  }
};

TEST_F(StemmerTest, BuiltInLanguagesStemByTheirRules) {
  struct Case {
    const char* language;
    const char* word;
    const char* stem;
  } cases[] = {
      {"english", "running", "RUNN"},
      {"english", "BERRIES", "BERRY"},
      {"english", "PROCESS", "PROCESS"},
      {"english", "GLASS", "GLAS"},
      {"english", "ABLY", "ABLY"},
      {"english", "ably", "ABLY"},
      {"english", "REASONABLY", "REASON"},
      {"english", "CARRIED", "CARRY"},
      {"english", "SOLVE", "SOLV"},
      {"english", "DISSOLVED", "DISSOLUT"},
      {"english", "ACTIVITY", "ACTIVITY"},
      {"english", "RUN", "RUN"},
      {"7bit", "jumping", "JUMP"},
      {"deutsch", "H\x84user", "HAUS"},
      {"deutsch", "H\x8EUSER", "HAUS"},
      {"deutsch", "GELAUFEN", "LAUF"},
      {"deutsch", "ZEITUNGEN", "ZEIT"},
      {"deutsch",
       "Stra\xE1"
       "e",
       "STRASS"},
      {"deutsch", "M\x99GLICHKEIT", "MOG"},
      {"espanol", "RAPIDAMENTE", "RAPID"},
      {"espanol", "canciones", "CANCIONE"},
      {"espanol", "naci\xA2n", "NACION"},
      {"espanol", "HABLADOR", "HABL"},
      {"espanol", "casa", "CASA"},
      {"svenska", "FLICKORNA", "FLICKOR"},
      {"svenska", "SKOLAN", "SKOLAN"},
      {"svenska", "KORTET", "KORTET"},
      {"svenska", "BER\x8ETTELSE", "BER\x8ETT"},
      {"svenska", "V\x91RDINNA", "V\x92RD"},
      {"svenska", "TIDNINGARNA", "TIDNINGAR"},
      {"svenska", "L\x99SNINGEN", "L\x99SNING"},
      {"norsk", "HUSENE", "HUSENE"},
      {"sv8859", "tidningarna", "TIDNINGAR"},
      // The Swedish rows that differ from the rest.
      {"svenska", "UTBILDNINGARNA", "UTBILD"},
      {"svenska", "OMEDVETENHET", "OMEDVET"},
      {"svenska", "DIREKTOR", "DIREKT"},
      {"svenska", "PRESIDENT", "PRESID"},
      {"svenska", "KVINNORS", "KVINNOR"},
  };
  // The language is selected again for each row, since neighbouring rows may belong to different
  // stemmers.
  for (const Case& c : cases) {
    Use(c.language);
    EXPECT_EQ(Stem(c.word), c.stem) << c.language << " " << c.word;
  }
}

TEST_F(StemmerTest, RulesWriteOnlyWithinTheOutput) {
  Use("english");
  // OLV becomes OLUT: one more byte than the word.
  EXPECT_EQ(Stem("DISSOLVED", 10), "DISSOLUT");
  // DISSOLUT needs nine bytes with its NUL. In eight the replacement is not applied, and the seven
  // letters DISSOLV remain.
  EXPECT_EQ(Stem("DISSOLVED", 8), "DISSOLV");
  EXPECT_EQ(Stem("RUNNING", 4), "RUN");  // cut to the buffer, then stemmed as far as it goes
  EXPECT_EQ(Stem("ANYTHING", 1), "");
  Use("deutsch");
  // Umlauts before the stem's last vowels are written out, when that fits.
  EXPECT_EQ(Stem("\x9A"
                 "BERGR\x99SSE",
                 64),
            "UEBERGROSS");
  // No stem is compared here; the checks inside Stem do the work at each size. Size 1 is the
  // smallest that can hold the terminator.
  for (int size = 1; size < 12; size++)
    Stem(
        "\x9A"
        "BERGR\x99SSE",
        size);
  for (const char* word : {"GEGEGEGEGEGEN", "ABANANANT", "SSSSSSSSS", "\xE1\xE1\xE1\xE1\xE1\xE1", "T", "EN",
                           "ZUZUZUZUZUZUZUZEN", "ERINNERUNGEN", "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E"}) {
    for (int size = 1; size < 20; size++) Stem(word, size);
  }
  Use("espanol");
  // The word has 12 letters, so the last size, 13, is the first that holds it whole.
  for (int size = 1; size < 14; size++) Stem("RAPIDAMENTES", size);
}

TEST_F(StemmerTest, SoundCodes) {
  struct Case {
    const char* word;
    const char* text;
  } cases[] = {
      {"ROBERT", "R-163"},  {"RUPERT", "R-163"}, {"rubin", "R-150"}, {"ASHCRAFT", "A-226"},
      {"TYMCZAK", "T-522"}, {"A", "A-000"},      {"B2B", "B-710"},
  };
  for (const Case& c : cases) {
    // ASHCRAFT expects 2 for S and again for C, so an H between two letters of the same digit
    // keeps both.
    const uint32_t code = gsv->lng.soundex(gsv, c.word);
    EXPECT_STREQ(gsv->lng.soundex_text(gsv, code), c.text) << c.word;
  }
  EXPECT_EQ(gsv->lng.soundex(gsv, "ROBERT"), gsv->lng.soundex(gsv, "RUPERT"));
  // 'R' is 0x52, so the code is 0x52163: each decimal digit sits in its own hex digit.
  EXPECT_EQ(gsv->lng.soundex(gsv, "ROBERT"), static_cast<uint32_t>('R') * 0x1000 + 0x163);
}

}  // namespace
