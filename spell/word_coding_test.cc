/*
 * Checks word coding against built language data: folding to case flags and back, refusal codes,
 * loading and closing phonetic data, sound keys, and letter codes with their decoding. A typed
 * word goes through doflags to its folded form, through SpellEncodeWord to key and codes, and back
 * through SpellDecodeCodes. The active language, the loaded data and the error ring are state
 * shared inside the library, so a language must be active before a word is coded, and the fixture
 * resets the library after each test. An error is read right after the call that filed it, because
 * entry 0 is the most recent one.
 */
#include "spell/word_coding.h"
#include "spell/alphabet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"

namespace qmspell {
namespace {

using testing::U;

// One row of the folding table. The flags are the sum of the kCase values: "etc." is lower case 1
// plus final stop 4, so 5, and "E.G." is capitals 3 plus abbreviation 8, so 11.
struct FoldCase {
  const char* language;
  std::string word;
  int flags;
  std::string folded;
};

// Resets after the test, not before it, so that a language left active or still loaded cannot
// change the next test's load counts.
class WordCodingTest : public ::testing::Test {
 protected:
  void TearDown() override { testing::ResetLibrary(); }
};

// Folds each word under its own language and, for regular words, rebuilds the typed word from the
// folded form and the flags. "a.b.c" does not end in a stop and so is not of the form l.l.; it is
// irregular and keeps its stops.
TEST_F(WordCodingTest, CaseFlagsAndFoldedForms) {
  // Byte 8 is joined on as a char because a hex escape in front of "BeLow" would take the B and
  // the e as further hex digits.
  const std::string below = std::string("below") + char(8) + "BeLow";
  const FoldCase cases[] = {
      {"english", "RADAR", 3, "radar"},
      {"english", "Paris", 2, "paris"},
      {"english", "etc.", 5, "etc"},
      {"english", "e.g.", 9, "eg"},
      {"english", "E.G.", 11, "eg"},
      {"english", "BeLow", 16, below},
      {"english", "3d", 16, std::string("3d") + char(8) + "3d"},
      {"english", "a.b.c", 16, std::string("a.b.c") + char(8) + "a.b.c"},
      {"dutch", "IJssel", 2, "ijssel"},
      {"dutch", "bijna", 1, "bijna"},
      {"dutch", "iJssel", 16, std::string("ijssel") + char(8) + "iJssel"},
      {"swiss_german", "Aerger", 2, "\x84rger"},
  };
  for (const FoldCase& c : cases) {
    // The rows change language, so the library is emptied before the next one is made active.
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage(c.language));
    std::string w = c.word;
    unsigned char out[64];
    EXPECT_EQ(QMSPELL_doflags(U(w), out, 64), c.flags) << c.word;
    // The comparison reads up to the zero byte, so it also shows that doflags ended the folded
    // form.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.folded) << c.word;
    // The display form gives the word back.
    if (!(c.flags & kCaseIrregular)) {
      // Irregular words are left out because their folded form already carries the word as typed
      // after byte 8. For the others the flags must hold what folding removed: "etc" with 5 has to
      // come back as "etc.".
      unsigned char shown[200];
      QMSPELL_undoflags(out, c.flags, shown);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(shown)), c.word);
    }
  }
}

// Takes doflags through its refusals. Each returns -1, and the reason has to be read from the
// error ring.
TEST_F(WordCodingTest, RefusalsCarryTheirCodes) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  unsigned char out[64];
  std::string empty, with8 = std::string("ab") + char(8) + "c", long32(32, 'a'), long31(31, 'a');
  EXPECT_EQ(QMSPELL_doflags(U(empty), out, 32), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrEmptyWord);
  // The size counts the closing zero: 32 letters need 33 bytes and are refused at size 32, while
  // 31 letters and the zero fill it exactly.
  EXPECT_EQ(QMSPELL_doflags(U(long32), out, 32), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
  EXPECT_EQ(QMSPELL_doflags(U(long31), out, 32), 1);
  // Byte 8 separates the folded form from the typed one, so a word that already contains it could
  // not be split again and is refused.
  EXPECT_EQ(QMSPELL_doflags(U(with8), out, 32), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrTypedFormByte);
  // The word would fit easily; it is the size that is refused, since 65 is more than the 64 bytes
  // doflags accepts.
  EXPECT_EQ(QMSPELL_doflags(U(long31), out, 65), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrBadArgument);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLanguage);
  // Typed Dutch ligatures fold to two letters each: a word of them that will
  // not fit is refused, not overrun.
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("dutch"));
  // The word itself is 63 bytes, but its 62 ligatures fold to 124 letters, so a length check on
  // the input alone would let it pass.
  std::string ligatures(62, static_cast<char>(200));
  ligatures += "X";  // irregular: the typed form follows the folded one
  unsigned char wide[64];
  EXPECT_EQ(QMSPELL_doflags(U(ligatures), wide, 64), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
  std::string three(3, static_cast<char>(200));
  // Three bytes grow to six letters, which fit, and the ligatures count as lower case.
  EXPECT_EQ(QMSPELL_doflags(U(three), wide, 64), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wide)), "ijijij");
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  // An irregular word that would not fit twice is refused, not overrun.
  std::string mixed = "aBcdefghijklmnopq";
  // Seventeen letters and a zero would fit in 20 bytes, but the irregular form needs 17 + 1 + 17 +
  // 1 = 36.
  unsigned char small[20];
  EXPECT_EQ(QMSPELL_doflags(U(mixed), small, 20), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
}

// Loading the same language twice counts two uses, and the data stays until the second close.
// Damaged files must be refused without leaving a language loaded.
TEST_F(WordCodingTest, LanguageDataLoadsCountUsesAndRefusesDamage) {
  std::string path = testing::BuiltFile("english", "Phonetics");
  // A language argument of 0 takes whatever language the file holds; 1 and 2 demand that one, and
  // this file is language 1. The refused third load adds no use, which the closes below rely on.
  EXPECT_EQ(QMSPELL_phonread(testing::C(path), 0, 0), 0);
  EXPECT_EQ(QMSPELL_phonread(testing::C(path), 1, 0), 0);
  EXPECT_EQ(QMSPELL_phonread(testing::C(path), 2, 0), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguage);
  EXPECT_EQ(QMSPELL_phonclose(1), 0);
  EXPECT_NE(PhonLoaded(1), nullptr);
  EXPECT_EQ(QMSPELL_phonclose(1), 0);
  EXPECT_EQ(PhonLoaded(1), nullptr);
  // Both uses are given back by now, so a further close is an error and does not take the count
  // below zero.
  EXPECT_EQ(QMSPELL_phonclose(1), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(QMSPELL_phonclose(0), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrBadArgument);

  testing::TempDir dir;
  const std::vector<uint8_t> good = testing::ReadBytes(path);
  struct Damage {
    size_t at;
    uint8_t value;
    int code;
  } damages[] = {{0, 2, kErrVersion},
                 {2, 'X', kErrFileType},
                 {1, 0, kErrLanguage},
                 {1, 17, kErrLanguage},
                 {20, 3, kErrFileType} /* letter-code table size */,
                 {10, 0, kErrFileType} /* radix 0 */};
  // Each round changes a fresh copy of the good file, so one damage cannot hide another. Language
  // bytes 0 and 17 lie just outside the range 1 to 16.
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad = good;
    bad[d.at] = d.value;
    // The radix takes two bytes, and both must be cleared to make it zero.
    if (d.at == 10) bad[11] = 0;
    std::string p = dir.File("bad");
    testing::WriteBytes(p, bad);
    EXPECT_EQ(QMSPELL_phonread(testing::C(p), 0, 0), -1) << d.at;
    EXPECT_EQ(SpellErrorRecent(0).code, d.code) << d.at;
    EXPECT_EQ(SpellErrorRecent(0).location, kLocLanguage);
  }
  // The first 100 bytes still carry a good header, so the refusal comes from data that ends too
  // early.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
  std::string p = dir.File("cut");
  testing::WriteBytes(p, cut);
  EXPECT_EQ(QMSPELL_phonread(testing::C(p), 0, 0), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, '5');
  // After all the refusals no language code may hold data, not even partly read data.
  for (int code = 1; code <= 16; ++code) EXPECT_EQ(PhonLoaded(code), nullptr);
}

// Misspellings that keep the sound must land under the key of the right word, or a search by key
// would miss it.
TEST_F(WordCodingTest, DoubledLettersShareTheirWordsSoundKey) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  auto key = [](const char* w) {
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w), enc, sizeof enc, false);
    EXPECT_GT(n, 2);
    // The length is given because a key byte may be zero and would otherwise end the string early.
    return std::string(reinterpret_cast<char*>(enc), 2);
  };
  EXPECT_EQ(key("accommodate"), key("accomodate"));
  EXPECT_EQ(key("receive"), key("recieve"));
  EXPECT_NE(key("receive"), key("zebra"));
  // Bytes that no sound rule matches come out as plain pairs.
  uint8_t form[kPhoneticMax];
  ASSERT_EQ(SpellPhoneticForm(reinterpret_cast<const uint8_t*>("12'"), form, sizeof form), 6);
  // The literal is split because the digit 2 would be read as part of the hex escape before it.
  // Three characters give three pairs, so six bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(form), 6), std::string("1\x0b"
                                                                       "2\x0b'\x0b"));
  // A doubled letter is coded as the letter and the doubling code.
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>("ll"), enc, sizeof enc, false);
  // Two key bytes, the code of l and the doubling code make 4; the closing zero is not counted.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(enc[3], kCodeDouble);
  EXPECT_EQ(SpellDecodeCodes(*State().active_phon, enc + 2, enc + n), "ll");
}

// Codes compared in place with a text say what decoding them and comparing
// says: doubled letters, a typed form after its mark, a text one letter
// short or long, another word, and words the coding changes.
TEST_F(WordCodingTest, CodesDecodeToTheTextTheirDecodingGives) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  const QmPhon& phon = *State().active_phon;
  for (std::string typed : {"dog", "ll", "balloon", "accommodate", "o'clock", "self-control", "McDonald",
                            "DOG", "Dog", "c\x85t", "x"}) {
    uint8_t folded[kMaxWord];
    ASSERT_GE(QMSPELL_doflags(testing::U(typed), folded, kMaxWord), 0) << typed;
    // Both the folded and the typed form are encoded. For "McDonald" the folded one holds byte 8
    // and the raw typed form, which takes the path after the typed-form code.
    for (const uint8_t* word :
         {static_cast<const uint8_t*>(folded), static_cast<const uint8_t*>(testing::U(typed))}) {
      uint8_t enc[kEncodedMax];
      const int n = SpellEncodeWord(word, enc, sizeof enc, false);
      ASSERT_GT(n, 2) << typed;
      const std::string decoded = SpellDecodeCodes(phon, enc + 2, enc + n);
      const std::string text = reinterpret_cast<const char*>(word);
      // The decoded string goes in beside the text because coding may change a word, and then the
      // original text must not match.
      std::vector<std::string> others = {text, decoded, decoded + "s", "cat", ""};
      // An empty string has no last letter to drop or repeat, so it gets no such variants.
      if (!decoded.empty())
        others.push_back(decoded.substr(0, decoded.size() - 1)), others.push_back(decoded + decoded.back());
      for (const std::string& other : others) {
        EXPECT_EQ(SpellCodesDecodeTo(phon, enc + 2, enc + n, other.c_str()), decoded == other)
            << typed << " as " << other;
        // With the end one byte earlier no zero byte stands there, so the end pointer alone has to
        // stop the reading.
        EXPECT_EQ(SpellCodesDecodeTo(phon, enc + 2, enc + n - 1, other.c_str()),
                  SpellDecodeCodes(phon, enc + 2, enc + n - 1) == other)
            << typed << " cut, as " << other;
      }
    }
  }
}

// The sound key sought among the keys of the skeleton's first byte, told
// apart by their first eight bytes, is the one the whole table gives, over
// every word of one to three letters and the word list's long words (whose
// skeletons reach the keys longer than eight bytes).
TEST_F(WordCodingTest, SoundKeyByFirstByteMatchesTheWholeTable) {
  std::vector<std::string> long_words;
  std::ifstream list("/usr/share/dict/american-english");
  for (std::string w; std::getline(list, w);)
    if (w.size() >= 9 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      long_words.push_back(w);
  ASSERT_GT(long_words.size(), 10000u);
  for (const char* language : {"english", "german", "french"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(testing::UseBuiltLanguage(language));
    auto* phon = const_cast<QmPhon*>(State().active_phon);
    // One start for each of the 256 byte values and one more that closes the last range. Without
    // this check both passes could use the whole table and prove nothing.
    ASSERT_EQ(phon->key_start.size(), 257u) << "the built keys ascend";
    const std::vector<int32_t> start = phon->key_start;
    auto key = [](const std::string& w) {
      // The key starts as zeros, so a word whose phonetic form fails gives the same key in both
      // passes instead of leftover bytes.
      uint8_t form[kPhoneticMax], k[2] = {};
      const int n = SpellPhoneticForm(reinterpret_cast<const uint8_t*>(w.c_str()), form, sizeof form);
      if (n >= 0) SpellSoundKey(form, n, k);
      return std::string(reinterpret_cast<char*>(k), 2);
    };
    std::vector<std::string> words;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz'";
    // With 27 characters this makes 27 + 729 + 19683 = 20439 short words.
    for (char a : letters) {
      words.push_back(std::string(1, a));
      for (char b : letters) {
        words.push_back(std::string{a, b});
        for (char c : letters) words.push_back(std::string{a, b, c});
      }
    }
    words.insert(words.end(), long_words.begin(), long_words.end());
    std::vector<std::string> bucketed;
    for (const std::string& w : words) bucketed.push_back(key(w));
    // An empty index sends SpellSoundKey through the whole table. The change is made in the active
    // language's own data, which is why the index was copied first and is put back after the
    // comparison.
    phon->key_start.clear();
    for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(bucketed[i], key(words[i])) << words[i];
    phon->key_start = start;
  }
}

// Pins letter codes to their characters. Dictionaries store these codes, so a changed number would
// make stored words decode to other letters.
TEST_F(WordCodingTest, LetterCodesFixedByTheRulesOfSpanishPortugueseItalianGerman) {
  struct Pin {
    const char* language;
    const char* letters;
    std::vector<int> codes;
  } pins[] = {
      {"spanish",
       "a\xa0"
       "e\x82i\xa1yo\xa2su\x81\xa3n",
       {10, 11, 15, 16, 20, 21, 26, 27, 28, 32, 34, 35, 36, 40}},
      {"italian", "er", {11, 36}},
  };
  for (const Pin& pin : pins) {
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage(pin.language));
    const QmPhon* p = State().active_phon;
    // The table holds two bytes per code with the character first, so Spanish code 11 is read at
    // index 22 and must be 0xA0. The cast is needed because a plain char above 127 may be
    // negative.
    for (size_t i = 0; i < pin.codes.size(); ++i)
      EXPECT_EQ(p->codes[2 * pin.codes[i]], static_cast<uint8_t>(pin.letters[i])) << pin.language << " " << i;
  }
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("portuguese"));
  const QmPhon* p = State().active_phon;
  const std::pair<int, uint8_t> pt[] = {{9, '-'},  {10, 'a'}, {13, 160}, {14, 194}, {19, 'e'},
                                        {26, 'i'}, {27, 161}, {31, 'm'}, {33, 'o'}, {40, 's'}};
  for (auto [code, ch] : pt) EXPECT_EQ(p->codes[2 * code], ch) << code;
  EXPECT_EQ(p->k1, 51);
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("spanish"));
  EXPECT_EQ(State().active_phon->k1, 43);
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  EXPECT_EQ(State().active_phon->codes[2 * 7], kPlainSound);  // code 7 is no character
  // Code 5 stands for the doubling mark, not for a letter of its own.
  EXPECT_EQ(State().active_phon->codes[2 * 5], kDoubleMark);
}

}  // namespace
}  // namespace qmspell
