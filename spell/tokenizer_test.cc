/*
 * Drives the tokenizer the way a host does and checks the answers, along with the Roman numeral
 * check and the text environment the tokenizer draws on. A tokenizer test has a built language
 * opened, starts a TOKEN, feeds it characters and asks for descriptions once a token is complete.
 * Table tests leave that loop to one helper, which turns positions back into pieces of text; the
 * others feed by hand to look at single answers. The environment tests go from encoding and
 * decoding an image to registering it and counting its uses. The active language and the
 * environments are library-wide state, so the fixtures reset the library around their tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spell/error_ring.h"
#include "spell/qmspell.h"
#include "spell/rule_lists.h"
#include "spell/spell_testutil.h"
#include "spell/text_env.h"
#include "spell/tokenizer.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

// One expected or received description: the code and the piece of host text it covers. Equality
// compares both, so a right code on a wrong span still fails a row.
struct Desc {
  int code;
  std::string span;
  bool operator==(const Desc& o) const { return code == o.code && span == o.span; }
};

// Lets a failed comparison print a description readably, for example 11:Teh. The test framework
// calls it from its own templates, hence the attribute against an unused warning.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Desc& d) {
  return os << d.code << ":" << d.span;
}

class TokenizerTest : public ::testing::Test {
 protected:
  // Switches the whole library to one language: the old environment and sources are closed before
  // the reset, then the new ones are opened. An ASSERT here returns only from Open, so a caller
  // that loops over languages carries on with its next statement.
  void Open(const char* language) {
    // 0 stands for nothing open and a failed read leaves -1, so only a positive code is given
    // back.
    if (language_ > 0) QMSPELL_envclose(language_);
    language_ = 0;
    testing::CloseBuiltSources(src_);
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage(language));
    src_ = testing::OpenBuiltSources(language);
    ASSERT_TRUE(src_.ok());
    std::string env = testing::BuiltFile(language, "TextEnv");
    language_ = QMSPELL_envread(C(env), -1, 0);
    ASSERT_GT(language_, 0);
  }
  void SetUp() override { Open("english"); }
  void TearDown() override {
    if (language_ > 0) QMSPELL_envclose(language_);
    testing::CloseBuiltSources(src_);
    testing::ResetLibrary();
  }

  // Feeds the text and a final end, describing every token; spans are the
  // host positions cut from the text.
  std::vector<Desc> Describe(const std::string& text, int mode = 0) {
    // The token starts zeroed and mode 0 takes the active language, with the text treated as the
    // start of a sentence. That is why a lower-case first word in a table row yields code 12.
    TOKEN t{};
    EXPECT_EQ(QMSPELL_tokinit(&t, mode == 0 ? 0 : 1), 1);
    std::vector<Desc> out;
    size_t start = 0;  // host position of the token's first character
    auto describe = [&] {
      // The bound turns a description loop that never ends into a test failure instead of a hang.
      for (int guard = 0; guard < 100; ++guard) {
        int code = QMSPELL_tokdesc(&t);
        if (code == kTokDone || code == kTokError) {
          if (code == kTokError) out.push_back({code, ""});
          return;
        }
        // The tokenizer counts positions from the token's own first character, so the token's
        // place in the text is added. In "Teh cat" the second token starts at 4, and its positions
        // 0 and 3 become 4 and 7, which cuts "cat".
        size_t s = start + QMSPELL_tokspos(&t), e = start + QMSPELL_tokepos(&t);
        // A span that runs backwards or past the text becomes "?", which fails the comparison;
        // substr would throw on a start beyond the end.
        out.push_back({code, e >= s && e <= text.size() ? text.substr(s, e - s) : "?"});
        // The end-of-text code is the last one collected, so the lambda does not ask on for
        // kTokDone.
        if (code == kTokEndOfText) return;
      }
      ADD_FAILURE() << "no end of descriptions";
    };
    // Runs one step past the last character: that extra round feeds 0 with no skip, which ends the
    // text and completes the last token.
    for (size_t i = 0; i <= text.size(); ++i) {
      int c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
      // Must be read before the character is fed. While the state is 'B' the start moves along
      // with i, so it stays at the last index where the token had not yet begun.
      if (t.state == 'B') start = i;
      int r = QMSPELL_tokmake(c, 0, &t);
      if (r == kTokComplete) describe();
      // The error sticks in the token until a restart, so feeding the rest would add nothing.
      if (r == kTokError) {
        out.push_back({kTokError, ""});
        break;
      }
    }
    return out;
  }
  testing::BuiltSources src_;
  int language_ = 0;
};

struct TextRow {
  const char* text;
  std::vector<Desc> descriptions;  // up to the end of the text (6)
};

// Words with nothing to report leave no entry, so a row lists only remarks and the closing 6. One
// token can give several: the last one of the Roman numeral row yields 11 for "vx" and then 6 for
// "vx.", stop included. Code 12 covers just the first letter, hence the span "t".
TEST_F(TokenizerTest, DescribesTheTokensOfATable) {
  const TextRow rows[] = {
      {"The cat sat.", {{6, "sat."}}},
      {"Teh cat", {{11, "Teh"}, {6, "cat"}}},
      // Doubled words, also across case, not at a sentence start.
      {"He said the the word.", {{5, "the"}, {6, "word."}}},
      {"The cat. The cat", {{6, "cat"}}},
      {"the The cat", {{12, "t"}, {5, "The"}, {6, "cat"}}},
      // Numbers, dates and times.
      {"On 12/05/97 at 10:30 we paid $1,234.56 for the 3rd place.",
       {{8, "12/05/97"}, {9, "10:30"}, {7, "$1,234.56"}, {7, "3rd"}, {6, "place."}}},
      {"Pay 12/05/1997 now", {{10, "12/05/1997"}, {6, "now"}}},
      {"In the 1990s 25% of (12) rose", {{7, "1990s"}, {7, "25%"}, {7, "12"}, {6, "rose"}}},
      {"Call 555-1234-99 now", {{44, "555-1234-99"}, {6, "now"}}},
      // Roman numerals.
      {"Chapter xiv and XIV and iiii and vx.",
       {{13, "xiv"}, {13, "XIV"}, {11, "iiii"}, {11, "vx"}, {6, "vx."}}},
      // Brackets: both readings, only one, and brackets before a word.
      {"The word(s) and (house) fine", {{21, "word(s)"}, {6, "fine"}}},
      {"The hous(e) fine", {{23, "hous(e)"}, {6, "fine"}}},
      // Punctuation around words.
      {"The word!! and word--word", {{15, "!!"}, {5, "word"}, {6, "word"}}},
      {"A *word here", {{14, "*"}, {6, "here"}}},
      // Abbreviations: the stop ends a sentence, a lower-case word after it is flagged.
      {"See etc. then more", {{12, "t"}, {6, "more"}}},
      // List labels.
      {"a) first", {{16, "a"}, {12, "a"}, {6, "first"}}},
  };
  for (const TextRow& row : rows) EXPECT_EQ(Describe(row.text), row.descriptions) << row.text;
}

// A word that is elided before a vowel in French and Italian is flagged
// when it is written out (una amica for un'amica), not before a consonant;
// a final apostrophe standing for an accent is accepted in Italian.
TEST_F(TokenizerTest, ElisionAndApostropheAccentOfRomanceTexts) {
  // The rows begin with a capital so that code 12 stays out of the results. An elision remark and
  // the end of text may both fall on one word, as with "amica". In the row with "po'", the word
  // "di" is answered with 13 because its letters also read as a Roman numeral, 501.
  struct Row {
    const char* language;
    const char* text;  // UTF-8
    std::vector<Desc> descriptions;
  } rows[] = {
      {"italian", "Oggi una amica", {{30, "amica"}, {6, "amica"}}},
      {"italian", "Oggi una casa", {{6, "casa"}}},
      {"italian", "Oggi dell'acqua con un po' di pane", {{13, "di"}, {6, "pane"}}},
      {"italian", "Oggi perche' no", {{6, "no"}}},
      {"italian", "Oggi perchx' no", {{11, "perchx"}, {6, "no"}}},
      {"french", "Voici le ami", {{30, "ami"}, {6, "ami"}}},
      {"french", "Voici le chat", {{6, "chat"}}},
  };
  for (const Row& row : rows) {
    // The active language is library-wide, so each row opens its own, even when the row before
    // used the same one.
    Open(row.language);
    EXPECT_EQ(Describe(RuleText(row.text)), row.descriptions) << row.text;
  }
}

// Global because the hook is a plain function pointer and cannot carry a pointer to the test's own
// data.
std::vector<std::pair<std::string, int>> g_told;
void RecordWord(unsigned char* word, int flag, int result) {
  // Copies the word into a string, since the buffer belongs to the library and may not outlive the
  // call.
  g_told.push_back({reinterpret_cast<char*>(word), result});
  (void)flag;
}

TEST_F(TokenizerTest, WordAddedHookHearsOfSlowAndRefusedWords) {
  g_told.clear();
  QMSPELL_pusr_cshadd(reinterpret_cast<void*>(&RecordWord));
  // "the" comes from the core lexicon: not told; the long word from the
  // lexicon file and the refused one are.
  Describe("The characterizations teh");
  // Taken off before the checks: a failing ASSERT leaves the test at once and would otherwise
  // leave the hook registered.
  QMSPELL_pusr_cshadd(nullptr);
  ASSERT_EQ(g_told.size(), 2u);
  EXPECT_EQ(g_told[0].first, "characterizations");
  // The mask keeps bits 8 to 11 of the result, and of these only 1024 (0x400) may be set; the bits
  // outside it are not checked. The refused word below must give exactly 0.
  EXPECT_EQ(g_told[0].second & 0xF00, 1024);
  EXPECT_EQ(g_told[1], (std::pair<std::string, int>{"teh", 0}));
}

TEST_F(TokenizerTest, HyphensAndEndOfText) {
  // A doubled hyphen cuts the token; a single one stays inside it.
  TOKEN t{};
  ASSERT_EQ(QMSPELL_tokinit(&t, 0), 1);
  std::string in = "word--word";
  int completes = 0;
  // Adds 1 for each completed answer. The second word is never ended by a space or a 0, so the
  // doubled hyphen accounts for the single completion.
  for (char ch : in) completes += QMSPELL_tokmake(static_cast<unsigned char>(ch), 0, &t) == kTokComplete;
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw), t.count), "word");
}

TEST_F(TokenizerTest, SpansAddSkippedHostPositions) {
  TOKEN t{};
  ASSERT_EQ(QMSPELL_tokinit(&t, 0), 1);  // takes the active language
  // Without this second start the lower-case word would stand at a sentence start and bring code
  // 12 as well. Mode 1 keeps the language taken by mode 0.
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);  // not at a sentence start
  // "hous" + 3 hidden positions + "ee" + 40 hidden positions + " ": one token "housee".
  for (char ch : std::string("hous")) ASSERT_EQ(QMSPELL_tokmake(ch, 0, &t), kTokTaken);
  // Character 0 with a count reports hidden host positions; character 0 with a count of 0 would
  // end the text instead.
  ASSERT_EQ(QMSPELL_tokmake(0, 3, &t), kTokTaken);
  for (char ch : std::string("ee")) ASSERT_EQ(QMSPELL_tokmake(ch, 0, &t), kTokTaken);
  // 40 is more than the 31 positions one skip byte can hold, so this also covers a run that needs
  // more than one.
  ASSERT_EQ(QMSPELL_tokmake(0, 40, &t), kTokTaken);
  ASSERT_EQ(QMSPELL_tokmake(' ', 0, &t), kTokComplete);
  ASSERT_EQ(QMSPELL_tokdesc(&t), kTokMisspelt);
  EXPECT_EQ(QMSPELL_tokspos(&t), 0);
  EXPECT_EQ(QMSPELL_tokepos(&t), 9);  // 6 letters and the 3 positions inside, not the 40 after
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokDone);
  // Skipped positions before any character count nothing.
  EXPECT_EQ(QMSPELL_tokmake(0, 5, &t), kTokNothing);
}

TEST_F(TokenizerTest, RestartKeepsThePreviousWord) {
  TOKEN t{};
  ASSERT_EQ(QMSPELL_tokinit(&t, 0), 1);  // takes the active language
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);  // not at a sentence start
  // Feeds a word and the space that completes it, then returns the first description only.
  // kTokDone as the first answer means the word was accepted without remark.
  auto feed = [&](const std::string& w) {
    for (char ch : w) QMSPELL_tokmake(ch, 0, &t);
    EXPECT_EQ(QMSPELL_tokmake(' ', 0, &t), kTokComplete);
    return QMSPELL_tokdesc(&t);
  };
  EXPECT_EQ(feed("house"), kTokDone);
  // Mode 2 clears the token but remembers the word before it, so the second "house" counts as
  // doubled; mode 1 below drops that memory.
  ASSERT_EQ(QMSPELL_tokinit(&t, 2), 1);
  EXPECT_EQ(feed("house"), kTokRepeated);
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);  // forgets it
  EXPECT_EQ(feed("house"), kTokDone);
}

TEST_F(TokenizerTest, ErrorsStickUntilRestart) {
  TOKEN t{};
  ASSERT_EQ(QMSPELL_tokinit(&t, 0), 1);  // takes the active language
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);  // not at a sentence start
  // The buffer of 80 takes 79 characters. The 80th is refused, and from then on even a space or a
  // request for a description answers with the error, until mode 2 restarts the token.
  for (int i = 0; i < kTokenBuffer - 1; ++i) ASSERT_EQ(QMSPELL_tokmake('a', 0, &t), kTokTaken);
  EXPECT_EQ(QMSPELL_tokmake('a', 0, &t), kTokError);
  EXPECT_EQ(QMSPELL_tokmake(' ', 0, &t), kTokError);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokError);
  ASSERT_EQ(QMSPELL_tokinit(&t, 2), 1);
  for (char ch : std::string("house ")) QMSPELL_tokmake(ch, 0, &t);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokDone);
  // Describing a token that is not complete is an error.
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokError);
  // A token started in another language is refused.
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);
  ASSERT_EQ(QMSPELL_tokdesc(&t), kTokError);  // nothing collected
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);
  // The active language is English, code 1, so 2 no longer matches. The answers to the feeding are
  // ignored; the refusal is checked at the description.
  t.language = 2;
  for (char ch : std::string("house ")) QMSPELL_tokmake(ch, 0, &t);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokError);
}

TEST_F(TokenizerTest, StartingNeedsTheLanguagesEnvironment) {
  QMSPELL_envclose(language_);
  // Keeps TearDown from closing the environment a second time.
  language_ = 0;
  TOKEN t{};
  EXPECT_EQ(QMSPELL_tokinit(&t, 0), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocEnvironment);
}

// Each decimal place is read by itself, from thousands down: "mcmxcix" is m, cm, xc, ix, or 1999.
// At most three equal letters may follow one another, and a smaller letter is subtracted only
// within its own place, so "ic" and "xm" fail. Mixed case and empty text fail too.
TEST(RomanNumeralTest, DecadesOfOneCase) {
  const std::pair<const char*, bool> rows[] = {
      {"i", true},     {"iv", true},       {"ix", true},  {"xiv", true},   {"XIV", true},  {"mcmxcix", true},
      {"mmm", true},   {"lxxxviii", true}, {"cd", true},  {"iiii", false}, {"vx", false},  {"xIv", false},
      {"mmmm", false}, {"vv", false},      {"ic", false}, {"xm", false},   {"abc", false}, {"", false}};
  for (const auto& [text, ok] : rows) {
    std::string s = text;
    EXPECT_EQ(TokRomanNumeral(U(s), static_cast<int>(s.size())), ok) << text;
  }
}

// Opens no language by itself; a test that needs one asks for it, so the decoder tests run on
// images alone.
class TextEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLibrary(); }
  void TearDown() override { testing::ResetLibrary(); }
  testing::TempDir dir_;
};

TEST_F(TextEnvTest, EncodeDecodeRoundTripsAndSortsReversedTables) {
  TextEnvSpec plan;
  plan.language = 3;
  plan.tables[kLeadingForms] = {"l'", "qu'"};
  plan.tables[kTrailingForms] = {"s'", "'"};
  // The first byte of a closing entry is a flag and the mark follows it. Sorting passes over the
  // flag: the comma (0x2C) comes before the stop (0x2E), although its flag 8 is larger than 1.
  plan.tables[kClosing] = {std::string("\x01."), std::string("\x08,")};
  plan.decimal = ',';
  plan.thousands = '.';
  std::vector<uint8_t> image = TextEnvEncode(plan);
  ASSERT_FALSE(image.empty());
  QmDetEnv env;
  ASSERT_EQ(TextEnvDecode(image.data(), image.size(), -1, &env), 0);
  EXPECT_EQ(env.language, 3);
  EXPECT_EQ(env.decimal, ',');
  EXPECT_EQ(env.thousands, '.');
  EXPECT_STREQ(reinterpret_cast<const char*>(env.table[kLeadingForms][1]), "qu'");
  EXPECT_STREQ(reinterpret_cast<const char*>(env.table[kTrailingForms][0]), "'");  // sorted
  EXPECT_EQ(env.table[kTrailingForms][2], nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(env.table[kClosing][0]), "\x08,");  // sorted after the flag byte
  // A table without entries is still an array, with the null end mark in its first place, so a
  // loop over it needs no check of the table pointer.
  EXPECT_EQ(env.table[kOpening][0], nullptr);
}

TEST_F(TextEnvTest, DecoderRefusesWhatDoesNotHoldTogether) {
  TextEnvSpec plan;
  plan.language = 1;
  plan.tables[kOpening] = {"(", "\""};
  const std::vector<uint8_t> good = TextEnvEncode(plan);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int code;
  };
  std::vector<Case> cases;
  // Returns a copy of the good image with one byte changed, so that each case breaks a single
  // rule. The version is at 0, the language at 1, and each table has four bytes from offset 4 on,
  // with its string count first and its byte length two further.
  auto with = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  cases.push_back({"marker", with(3, 'X'), kErrFileType});
  cases.push_back({"version", with(0, 4), kErrVersion});
  cases.push_back({"language byte", with(1, 17), kErrLanguageCode});
  cases.push_back({"count larger than the strings", with(4 + 4 * kOpening, 3), kErrIo});
  cases.push_back({"bytes past the end", with(6 + 4 * kOpening, 200), kErrIo});
  cases.push_back({"string runs past its table", with(kTextEnvHeader + 1, 'x'), kErrIo});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), kErrIo});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 10), kErrIo});
  for (const Case& c : cases) {
    QmDetEnv env;
    EXPECT_EQ(TextEnvDecode(c.image.data(), c.image.size(), -1, &env), c.code) << c.what;
  }
  QmDetEnv env;
  // The image itself is intact; it is refused because language 2 was asked for and it holds 1.
  // Passing -1 accepts whichever language the image names.
  EXPECT_EQ(TextEnvDecode(good.data(), good.size(), 2, &env), kErrLanguage);
}

TEST_F(TextEnvTest, ReadingCountsUsesAndReportsFailures) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::string path = testing::BuiltFile("english", "TextEnv");
  EXPECT_EQ(QMSPELL_envread(C(path), -1, 0), 1);
  EXPECT_EQ(QMSPELL_envread(C(path), 1, 0), 1);  // a second use
  // A refused read adds no use, which matters for the count of closes further down.
  EXPECT_EQ(QMSPELL_envread(C(path), 2, 0), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguage);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocEnvironment);
  // At an offset inside a larger file.
  std::vector<uint8_t> image = testing::ReadBytes(path);
  // The filler bytes make offset 0 unreadable as an environment, so the read at 100 succeeds and
  // the read at 0 fails on the file type.
  std::vector<uint8_t> padded(100 + image.size(), 0xEE);
  std::copy(image.begin(), image.end(), padded.begin() + 100);
  std::string inside = dir_.File("inside");
  testing::WriteBytes(inside, padded);
  EXPECT_EQ(QMSPELL_envread(C(inside), -1, 100), 1);
  EXPECT_EQ(QMSPELL_envread(C(inside), -1, 0), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrFileType);
  std::string missing = dir_.File("missing");
  EXPECT_EQ(QMSPELL_envread(C(missing), -1, 0), -1);
  // Three uses: the environment goes at the third close.
  TOKEN t{};
  // The successful reads were two of the file itself and one at offset 100. After two closes one
  // use is left and a token can still start; the third removes the environment, and a fourth close
  // reports that nothing is loaded.
  QMSPELL_envclose(1);
  QMSPELL_envclose(1);
  EXPECT_EQ(QMSPELL_tokinit(&t, 0), 1);
  QMSPELL_envclose(1);
  EXPECT_EQ(QMSPELL_tokinit(&t, 0), 0);
  QMSPELL_envclose(1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  QMSPELL_envclose(17);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguageCode);
  // A damaged file is refused whole and registers nothing.
  std::vector<uint8_t> cut(image.begin(), image.end() - 5);
  std::string damaged = dir_.File("damaged");
  testing::WriteBytes(damaged, cut);
  EXPECT_EQ(QMSPELL_envread(C(damaged), -1, 0), -1);
  // Proves that nothing was registered, because the earlier closes had already removed the
  // environment for this language.
  EXPECT_EQ(QMSPELL_tokinit(&t, 0), 0);
}

TEST_F(TextEnvTest, HostRecordServesUntilClosedAndStaysTheHosts) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  // A host-built record: only "(" may open and "." close.
  static const unsigned char open_paren[] = "(", stop[] = "\x01.";
  static const unsigned char* const none[] = {nullptr};
  static const unsigned char* const opening[] = {open_paren, nullptr};
  static const unsigned char* const closing[] = {stop, nullptr};
  QmDetEnv env;
  env.language = 1;
  // Every table gets an ended, empty list first, so that no pointer is left unset; the two that
  // matter are then replaced.
  for (int i = 0; i < kTextEnvTables; ++i) env.table[i] = none;
  env.table[kOpening] = opening;
  env.table[kClosing] = closing;
  QMSPELL_envopen(&env);
  TOKEN t{};
  ASSERT_EQ(QMSPELL_tokinit(&t, 0), 1);
  ASSERT_EQ(QMSPELL_tokinit(&t, 1), 1);
  // Neither the quote nor the comma is in the host's tables, so the word is reported with wrong
  // punctuation before and after it, in text order.
  for (char ch : std::string("\"house, ")) QMSPELL_tokmake(ch, 0, &t);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokPunctBefore);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokMisspelt);  // no word source is open
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokPunctAfter);
  EXPECT_EQ(QMSPELL_tokdesc(&t), kTokDone);
  // Opened without a use: one close takes it off without freeing it.
  QMSPELL_envclose(1);
  EXPECT_EQ(QMSPELL_tokinit(&t, 0), 0);
  // After the close the record still points to the host's own table, as it did before opening.
  EXPECT_EQ(env.table[kOpening], opening);
}

TEST_F(TextEnvTest, EveryLanguageHasAnEnvironmentWithStopAndComma) {
  for (const char* name :
       {"english", "german", "french", "spanish", "italian", "british", "swedish", "danish", "norwegian",
        "dutch", "portuguese", "brazilian", "canadian_french", "swiss_german", "nynorsk", "finnish"}) {
    std::vector<uint8_t> image = testing::ReadBytes(testing::BuiltFile(name, "TextEnv"));
    QmDetEnv env;
    ASSERT_EQ(TextEnvDecode(image.data(), image.size(), -1, &env), 0) << name;
    bool stop = false, comma = false;
    for (int i = 0; env.table[kClosing][i] != nullptr; ++i) {
      std::string e = reinterpret_cast<const char*>(env.table[kClosing][i]);
      // The stop must carry flag 1 exactly, while the comma is accepted with any flag byte.
      stop = stop || (e == "\x01.");
      comma = comma || (e.size() == 2 && e[1] == ',');
    }
    EXPECT_TRUE(stop && comma) << name;
  }
}

}  // namespace
}  // namespace qmspell
