/*
 * Covers language selection and the compare handlers: a test fills an LngDef override, hands it to
 * LngSelect and then reads the tables or calls the handlers now standing in gsv->lng. Expected
 * collating orders start from one handwritten list of code page 850 letters, which Without, Latin1
 * and some insertions turn into the orders of the other languages; ExpectOrder then checks a
 * language's whole sortmap against its list. The last two tests install weight tables of their own
 * to reach ties that the built-in tables rarely give, and hold LngCompareKey against the compare
 * handler.
 */
#include "fulltext/runtime/language.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

using LanguageTest = TaskTest;

// Runs on the language the fixture's task starts with; nothing is selected here.
TEST_F(LanguageTest, EnglishTablesAndCompares) {
  ASSERT_STREQ(gsv->lng.name, "english");
  const LngDef& l = gsv->lng;
  EXPECT_EQ(l.ctype['7'], kCtypeDigit);
  EXPECT_EQ(l.ctype['\t'], kCtypeSpace);
  EXPECT_EQ(l.ctype[0x82], kCtypeLower);  // é
  EXPECT_EQ(l.ctype[0x90], kCtypeUpper);  // É
  EXPECT_EQ(l.toupper[0x82], 0x90);
  EXPECT_EQ(l.tolower[0x90], 0x82);
  // 0x98 is y with diaeresis, whose capital is not in code page 850, so it has to map to itself.
  EXPECT_EQ(l.toupper[0x98], 0x98);
  // A weight is the code's place in the collating order, counted from 1. '0' is the 17th code from
  // 0x20 on, 'A' follows the 33 codes 0x20..0x40 as number 34, and the ten forms of A put 'B' at
  // 44.
  EXPECT_EQ(l.sortmap['0'], 17);
  EXPECT_EQ(l.sortmap['A'], 34);
  EXPECT_EQ(l.sortmap['a'], 35);
  EXPECT_EQ(l.sortmap['B'], 44);
  EXPECT_NE(l.compare(gsv, "a", "A"), 0);
  EXPECT_EQ(l.fold_compare(gsv, "a", "A"), 0);
  EXPECT_LT(l.compare(gsv, "A", "a"), 0);        // ties broken by case
  EXPECT_LT(l.compare(gsv, "e", "\x90"), 0);     // É after e
  EXPECT_LT(l.compare(gsv, "\x90", "\x82"), 0);  // and before é
  EXPECT_LT(l.compare(gsv, "z", "\x8E"), 0);     // Ä after z
  // The texts differ at the fourth character, which a count of 3 must leave out.
  EXPECT_EQ(l.fold_compare_n(gsv, "abcX", "ABCy", 3), 0);
  char out[4];
  // Four bytes hold three characters and the terminator, and the result is the length written, not
  // the length of the source.
  EXPECT_EQ(l.uppercpy(gsv, out, "abcdef", sizeof out), 3);
  EXPECT_STREQ(out, "ABC");
}

TEST_F(LanguageTest, SelectingLanguages) {
  LngDef seven{};
  seven.name = "7BIT";
  seven.decimal = ',';
  LngSelect(gsv, &seven);
  // The name is matched without regard to case, but the task gets the record's own spelling.
  EXPECT_STREQ(gsv->lng.name, "7bit");
  EXPECT_EQ(gsv->lng.toupper[0x82], 0x82);
  EXPECT_EQ(gsv->lng.decimal, ',');
  LngDef custom{};
  custom.name = "klingon";
  static const uint8_t map[256] = {};
  custom.display_map = map;
  LngSelect(gsv, &custom);
  EXPECT_STREQ(gsv->lng.name, "klingon");  // the default tables under the new name
  EXPECT_EQ(gsv->lng.toupper['a'], 'A');
  EXPECT_EQ(gsv->lng.display_map, map);
  // The comma chosen above is gone: a selection starts from a fresh record, and a zero decimal in
  // the override leaves that record's point in place.
  EXPECT_EQ(gsv->lng.decimal, '.');
}

// The letters of the collating order lists, as the language definitions
// give them (after the codes 20..40).
const std::vector<uint8_t> kEnglishLetters = {
    0x41, 0x61, 0xB5, 0xA0, 0xB6, 0x83, 0xB7, 0x85, 0xC7, 0xC6, 0x42, 0x62, 0x43, 0x63, 0x80, 0x87, 0x44,
    0x64, 0x45, 0x65, 0x90, 0x82, 0xD3, 0x89, 0xD2, 0x88, 0xD4, 0x8A, 0x46, 0x66, 0x47, 0x67, 0x48, 0x68,
    0x49, 0x69, 0xD6, 0xA1, 0xD8, 0x8B, 0xD7, 0x8C, 0xDE, 0x8D, 0x4A, 0x6A, 0x4B, 0x6B, 0x4C, 0x6C, 0x4D,
    0x6D, 0x4E, 0x6E, 0xA5, 0xA4, 0x4F, 0x6F, 0xE0, 0xA2, 0xE2, 0x93, 0xE3, 0x95, 0xE5, 0xE4, 0x50, 0x70,
    0x51, 0x71, 0x52, 0x72, 0x53, 0x73, 0xE1, 0x54, 0x74, 0x55, 0x75, 0xE9, 0xA3, 0x9A, 0x81, 0xEA, 0x96,
    0xEB, 0x97, 0x56, 0x76, 0x57, 0x77, 0x58, 0x78, 0x59, 0x79, 0xED, 0xEC, 0x98, 0x5A, 0x7A, 0x8F, 0x86,
    0x8E, 0x84, 0x92, 0x91, 0x99, 0x94, 0x9D, 0x9B, 0xD1, 0xD0, 0xE8, 0xE7};

// Takes the list by value, so the shared kEnglishLetters stays whole, and keeps the order of the
// codes that remain.
std::vector<uint8_t> Without(std::vector<uint8_t> v, std::vector<uint8_t> gone) {
  std::erase_if(v, [&](uint8_t c) { return std::find(gone.begin(), gone.end(), c) != gone.end(); });
  return v;
}

// Re-encodes the list one code at a time, keeping its order: 0x82 becomes 0xE9, for example. It
// suits only codes with a one-byte form in ISO 8859-1, since the first output byte is taken as the
// answer.
std::vector<uint8_t> Latin1(const std::vector<uint8_t>& cp850) {
  std::vector<uint8_t> out;
  iconv_t cd = iconv_open("ISO-8859-1", "CP850");
  for (uint8_t c : cp850) {
    char in[1] = {static_cast<char>(c)};
    char o[4];
    // iconv advances both pointers and counts both lengths down, so all four are set anew for
    // every letter.
    char* ip = in;
    char* op = o;
    size_t il = 1, ol = sizeof o;
    iconv(cd, &ip, &il, &op, &ol);
    out.push_back(static_cast<uint8_t>(o[0]));
  }
  iconv_close(cd);
  return out;
}

// Every listed code weighs one more than the one before it; the codes 20..40
// come first, and every unlisted code follows in code order.
void ExpectOrder(Gsv* gsv, const char* language, const std::vector<uint8_t>& letters) {
  // The language stays selected after the check, so a caller that needs another one must select it
  // again.
  LngDef pick{};
  pick.name = language;
  LngSelect(gsv, &pick);
  const uint8_t* w = gsv->lng.sortmap;
  std::vector<uint8_t> all;
  for (int c = 0x20; c <= 0x40; c++) all.push_back(static_cast<uint8_t>(c));
  all.insert(all.end(), letters.begin(), letters.end());
  bool listed[256] = {};
  for (uint8_t c : all) listed[c] = true;
  // Code 0 is left out because the terminator must weigh 0, below everything else. The other 255
  // codes then fill the weights 1 to 255 exactly, provided `letters` has no duplicates.
  for (int c = 1; c < 256; c++) {
    if (!listed[c]) all.push_back(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(w[0], 0) << language;
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(w[all[i]], i + 1) << language << " code " << int(all[i]);
}

TEST_F(LanguageTest, CollatingOrdersFollowTheirLists) {
  ExpectOrder(gsv, "english", kEnglishLetters);
  ExpectOrder(gsv, "svenska", kEnglishLetters);
  ExpectOrder(gsv, "espanol", kEnglishLetters);
  // German moves two pairs from the end of the list to their base letters. After the insertion A
  // weighs 34, a 35, 0x8E 36 and 0x84 37, which shifts the accented forms of A up by two.
  std::vector<uint8_t> deutsch = Without(kEnglishLetters, {0x8E, 0x84, 0x99, 0x94});
  deutsch.insert(std::find(deutsch.begin(), deutsch.end(), 0x61) + 1, {0x8E, 0x84});
  deutsch.insert(std::find(deutsch.begin(), deutsch.end(), 0x6F) + 1, {0x99, 0x94});
  ExpectOrder(gsv, "deutsch", deutsch);
  // Norwegian shares the list up to and including z (0x7A); only the tail differs, with 0x92, 0x9D
  // and 0x8F and their small letters coming first.
  std::vector<uint8_t> norsk(kEnglishLetters.begin(),
                             std::find(kEnglishLetters.begin(), kEnglishLetters.end(), 0x7A) + 1);
  norsk.insert(norsk.end(),
               {0x92, 0x91, 0x9D, 0x9B, 0x8F, 0x86, 0x8E, 0x84, 0x99, 0x94, 0xD1, 0xD0, 0xE8, 0xE7});
  ExpectOrder(gsv, "norsk", norsk);
  // The letters keep their English order under their Latin-1 codes, while the unlisted codes
  // follow in the order of the Latin-1 table.
  ExpectOrder(gsv, "sv8859", Latin1(kEnglishLetters));
  LngDef seven{};
  seven.name = "7bit";
  LngSelect(gsv, &seven);
  // Here a code is its own weight, so 'A' weighs 65 and not 34, and ExpectOrder's numbering from
  // 0x20 does not apply.
  for (int c = 0; c < 256; c++) EXPECT_EQ(gsv->lng.sortmap[c], c);
}

TEST_F(LanguageTest, CaseTablesPairByPair) {
  // Code page 850 pairs (upper, lower) beyond A..Z.
  const uint8_t cp850[][2] = {{0x9A, 0x81}, {0x90, 0x82}, {0xB6, 0x83}, {0x8E, 0x84}, {0xB7, 0x85},
                              {0x8F, 0x86}, {0x80, 0x87}, {0xD2, 0x88}, {0xD3, 0x89}, {0xD4, 0x8A},
                              {0xD8, 0x8B}, {0xD7, 0x8C}, {0xDE, 0x8D}, {0x92, 0x91}, {0xE2, 0x93},
                              {0x99, 0x94}, {0xE3, 0x95}, {0xEA, 0x96}, {0xEB, 0x97}, {0x9D, 0x9B},
                              {0xB5, 0xA0}, {0xD6, 0xA1}, {0xE0, 0xA2}, {0xE9, 0xA3}, {0xA5, 0xA4},
                              {0xC7, 0xC6}, {0xD1, 0xD0}, {0xE5, 0xE4}, {0xE8, 0xE7}, {0xED, 0xEC}};
  for (const char* language : {"english", "deutsch", "svenska", "norsk", "espanol"}) {
    LngDef pick{};
    pick.name = language;
    LngSelect(gsv, &pick);
    const LngDef& l = gsv->lng;
    // Marks both halves of every pair, so that the loop below can demand that all other high codes
    // map to themselves.
    bool paired[256] = {};
    for (const auto& p : cp850) {
      EXPECT_EQ(l.toupper[p[1]], p[0]) << language;
      EXPECT_EQ(l.tolower[p[0]], p[1]) << language;
      EXPECT_EQ(l.ctype[p[0]], kCtypeUpper);
      EXPECT_EQ(l.ctype[p[1]], kCtypeLower);
      paired[p[0]] = paired[p[1]] = true;
    }
    for (int c = 0x80; c < 256; c++) {
      if (paired[c]) continue;
      EXPECT_EQ(l.toupper[c], c) << language << " " << c;
      EXPECT_EQ(l.tolower[c], c) << language << " " << c;
    }
    // Letters without a partner.
    for (int c : {0x98, 0xE1}) EXPECT_EQ(l.ctype[c], kCtypeLower);
  }
  LngDef sv{};
  sv.name = "sv8859";
  LngSelect(gsv, &sv);
  for (int c = 0x80; c < 256; c++) {
    // In Latin-1 the capitals are 0xC0..0xDE and the small letters 0xDF..0xFF, apart from the
    // signs 0xD7 and 0xF7 in the middle of the two ranges.
    const uint8_t want_class = (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? kCtypeUpper
                               : (c >= 0xDF && c != 0xF7)            ? kCtypeLower
                                                                     : 0;
    EXPECT_EQ(gsv->lng.ctype[c], want_class) << c;
    // Pairs lie 0x20 apart: 0xE9 raises to 0xC9. 0xDF and 0xFF are small letters without a
    // partner, so this range is narrower than the class above and they map to themselves.
    const bool lowers = c >= 0xE0 && c <= 0xFE && c != 0xF7;
    EXPECT_EQ(gsv->lng.toupper[c], lowers ? c - 0x20 : c) << c;
    const bool raises = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    EXPECT_EQ(gsv->lng.tolower[c], raises ? c + 0x20 : c) << c;
  }
}

TEST_F(LanguageTest, AccentedLettersCollateByLanguage) {
  LngDef pick{};
  pick.name = "deutsch";
  LngSelect(gsv, &pick);
  EXPECT_LT(gsv->lng.compare(gsv, "a", "\x8E"), 0);     // Ä directly after a
  EXPECT_LT(gsv->lng.compare(gsv, "\x84", "\xB5"), 0);  // ä before Á
  EXPECT_LT(gsv->lng.compare(gsv, "\x90", "\x82"), 0);  // É before é
  // Folding brings both to 0x8E, so they are equal here, while the plain compare on the next line
  // still tells them apart by case.
  EXPECT_EQ(gsv->lng.fold_compare(gsv, "\x84", "\x8E"), 0);
  EXPECT_NE(gsv->lng.compare(gsv, "\x84", "\x8E"), 0);
  // The second character decides: in the German order a weighs 35 and 0x84 weighs 37, with b
  // coming later still.
  EXPECT_LT(gsv->lng.compare(gsv, "Haus", "H\x84user"), 0);
  EXPECT_LT(gsv->lng.compare(gsv, "H\x84user", "Hbus"), 0);
  pick.name = "english";
  LngSelect(gsv, &pick);
  // The same word now sorts behind "Hzus", because the English order puts 0x84 after z.
  EXPECT_GT(gsv->lng.compare(gsv, "H\x84user", "Hzus"), 0);  // Ä after z
}

TEST_F(LanguageTest, ComparesEndAtEitherTextsEnd) {
  // Tables that weigh letters like the terminator, as a language file may.
  static uint8_t upper[256] = {};
  static uint8_t weights[256] = {};
  LngDef flat{};
  flat.name = "flat";
  flat.toupper = upper;
  flat.sortmap = weights;
  LngSelect(gsv, &flat);
  // Heap texts of their exact size, so that a read past either end is seen.
  const std::string longer = "abc";
  const std::string empty;
  std::vector<char> a(longer.begin(), longer.end() + 1), b(1, 0);
  // Every character weighs 0, so no position can decide and only the length is left: the text that
  // goes on is the greater. The walk has to notice the terminator itself, as its weight equals
  // that of a letter.
  EXPECT_GT(gsv->lng.compare(gsv, a.data(), b.data()), 0);
  EXPECT_LT(gsv->lng.fold_compare(gsv, b.data(), a.data()), 0);
  // The count exceeds both texts, so the compare must stop at a terminator and not at the count.
  EXPECT_GT(gsv->lng.fold_compare_n(gsv, a.data(), b.data(), 10), 0);
  EXPECT_EQ(gsv->lng.compare(gsv, a.data(), a.data()), 0);
}

// A sort key orders texts as the language's compare does, equal keys for
// texts it finds equal: every built-in language, tables that weigh letters
// like the terminator or alike, over random texts of a small alphabet (so
// that ties, prefixes and case pairs are common), and none for a compare
// of the caller's own.
TEST_F(LanguageTest, SortKeysOrderAsTheCompare) {
  static uint8_t zero[256] = {};
  static uint8_t coarse[256];
  // Leaves four weights: the terminator and '0' (48) both weigh 0, 'A' and 'z' both weigh 1, and
  // 0x84 weighs 2.
  for (int c = 0; c < 256; c++) coarse[c] = static_cast<uint8_t>(c / 64);
  std::vector<LngDef> languages;
  for (const char* name : {"english", "7bit", "deutsch", "svenska", "sv8859", "norsk", "espanol", "other"}) {
    LngDef d{};
    d.name = name;
    languages.push_back(d);
  }
  LngDef flat{};
  flat.name = "flat";
  flat.toupper = zero;
  flat.sortmap = zero;
  languages.push_back(flat);
  LngDef lumped{};
  lumped.name = "lumped";
  lumped.sortmap = coarse;
  languages.push_back(lumped);
  const char alphabet[] = {'a', 'A', 'b', 'B', 'z', '0', '\x84', '\x8E', '\x90', '\x82', '\xE1', ' '};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Seeds the list with an empty text, prefixes and case pairs, whatever the generator yields.
  std::vector<std::string> texts = {"", "a", "A", "ab", "aB", "Ab", "abc"};
  while (texts.size() < 400) {
    std::string t;
    // Lengths run from 0 to 5, short enough for duplicates and shared prefixes to turn up.
    for (uint32_t n = next() % 6; n > 0; n--) t += alphabet[next() % sizeof alphabet];
    texts.push_back(t);
  }
  for (const LngDef& d : languages) {
    LngSelect(gsv, &d);
    std::vector<std::string> keys(texts.size());
    // Keys belong to the language selected at the moment they are made, so they are built again
    // for each one.
    for (size_t i = 0; i < texts.size(); i++) ASSERT_TRUE(LngCompareKey(gsv, texts[i].c_str(), &keys[i]));
    for (size_t i = 0; i < texts.size(); i++) {
      for (size_t j = 0; j < texts.size(); j++) {
        const int c = gsv->lng.compare(gsv, texts[i].c_str(), texts[j].c_str());
        const int k = keys[i].compare(keys[j]);
        // Only the signs can be held against each other; the sizes of the two results have no
        // common meaning.
        ASSERT_EQ(c < 0, k < 0) << d.name << ": '" << texts[i] << "' '" << texts[j] << "'";
        ASSERT_EQ(c == 0, k == 0) << d.name << ": '" << texts[i] << "' '" << texts[j] << "'";
        const uint64_t hi = LngKeyHead(keys[i]), hj = LngKeyHead(keys[j]);
        // Equal heads prove nothing, as the keys may still differ after the eighth byte.
        if (hi != hj) {
          ASSERT_EQ(hi < hj, k < 0) << d.name << ": '" << texts[i] << "' '" << texts[j] << "'";
        }
      }
    }
  }
  LngDef own{};
  own.name = "english";
  // Reverses the order, so a key made from the tables would sort wrongly; the function must refuse
  // and leave the string as it was.
  own.compare = [](Gsv*, const char* a, const char* b) { return std::strcmp(b, a); };
  LngSelect(gsv, &own);
  std::string key = "kept";
  EXPECT_FALSE(LngCompareKey(gsv, "a", &key));
  EXPECT_EQ(key, "kept");
}

}  // namespace
