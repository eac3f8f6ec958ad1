/*
 * Checks the places where words are looked up: the in-memory cache, the core lexicon and the
 * block-structured lexicon file, together with the search path they are entered on. The lexicon
 * tests encode a word list to bytes, write it to a temporary file, open it, look words up and walk
 * them, then repeat the opening with damaged copies. Lexicon entries are made with
 * SpellEncodeWord, so English must be active before they are built. The search path, the language
 * rule slots and the error ring are shared by the whole library, so sources are closed and changed
 * rules put back within the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "spell/core_lexicon.h"
#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"
#include "spell/word_cache.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

// Starts from an empty library with English active, so search path counts begin at zero, and
// resets again afterwards. The directory holds the files that the tests write.
class WordSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  }
  void TearDown() override { testing::ResetLibrary(); }
  testing::TempDir dir_;
};

// Fills a cache of 12 bytes to the last byte, then shows that a new word is refused while the flag
// of a word already there can still change.
TEST_F(WordSourcesTest, CacheKeepsWordsSortedAndLimitsItsSize) {
  // Records are flag + word + zero: "ab" needs 4 bytes.
  CACHE* c = QMSPELL_cshopen(1, 2, 12, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SearchPathCount(), 1);
  std::string zz = "zz", ab = "ab", mm = "mm", x = "x";
  EXPECT_EQ(QMSPELL_cshadd(U(zz), 1, c), 0);
  EXPECT_EQ(QMSPELL_cshadd(U(ab), 0, c), 0);
  EXPECT_EQ(QMSPELL_cshadd(U(mm), 2, c), 0);  // exactly full: 12 bytes
  // The one-letter word needs 3 bytes and none are left. The error names the cache, not the search
  // path, which can also report a full table.
  EXPECT_EQ(QMSPELL_cshadd(U(x), 1, c), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrTableFull);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocCache);
  EXPECT_EQ(QMSPELL_cshadd(U(mm), 3, c), 0);  // present: only its flag changes
  // Flag 0 is a valid answer for a word that is present; absence is -1. A caller must not treat 0
  // as not found.
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("ab")), 0);
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("mm")), 3);
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("m")), -1);
  unsigned char buf[64];
  std::vector<std::pair<std::string, int>> seen;
  // A last argument of 1 starts from the first record and 0 goes on from the last position. The
  // result is the record's flag, and -3 marks the end.
  for (int r = QMSPELL_cshnext(buf, c, 1); r != -3; r = QMSPELL_cshnext(buf, c, 0))
    seen.push_back({reinterpret_cast<char*>(buf), r});
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"ab", 0}, {"mm", 3}, {"zz", 1}}));
  QMSPELL_cshclose(c);
  EXPECT_EQ(SearchPathCount(), 0);
}

// Enumeration reads the records as they stand at each call: words added or
// changed after an enumeration started show, and the position is a byte
// offset into the sorted records.
TEST_F(WordSourcesTest, CacheEnumerationFollowsLaterAdditions) {
  CACHE* c = QMSPELL_cshopen(1, 2, 64, 0);
  ASSERT_NE(c, nullptr);
  auto add = [&](std::string w, int flag) { return QMSPELL_cshadd(U(w), flag, c); };
  // Restarts the enumeration on each call, so it gives the present contents whatever position was
  // left before.
  auto all = [&] {
    unsigned char buf[64];
    std::vector<std::pair<std::string, int>> seen;
    for (int r = QMSPELL_cshnext(buf, c, 1); r != -3; r = QMSPELL_cshnext(buf, c, 0))
      seen.push_back({reinterpret_cast<char*>(buf), r});
    return seen;
  };
  ASSERT_EQ(add("mm", 1), 0);
  EXPECT_EQ(all(), (std::vector<std::pair<std::string, int>>{{"mm", 1}}));
  ASSERT_EQ(add("ab", 2), 0);
  ASSERT_EQ(add("mm", 0), 0);
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("ab")), 2);
  EXPECT_EQ(all(), (std::vector<std::pair<std::string, int>>{{"ab", 2}, {"mm", 0}}));
  // After the first record (4 bytes), a word sorted before it moves the
  // records on: the next call reads "ab" again.
  unsigned char buf[64];
  ASSERT_EQ(QMSPELL_cshnext(buf, c, 1), 2);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "ab");
  // The saved position is 4. With "aa" added the records stand at 0 for "aa", 4 for "ab" and 8 for
  // "mm", so the next call reads "ab" a second time and this enumeration never shows "aa".
  ASSERT_EQ(add("aa", 7), 0);
  ASSERT_EQ(QMSPELL_cshnext(buf, c, 0), 2);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "ab");
  ASSERT_EQ(QMSPELL_cshnext(buf, c, 0), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "mm");
  EXPECT_EQ(QMSPELL_cshnext(buf, c, 0), -3);
  QMSPELL_cshclose(c);
}

// Enough words to grow the hash table several times: every word keeps its
// latest flag, words never added (prefixes, extensions) stay absent, and the
// enumeration still comes out in byte order.
TEST_F(WordSourcesTest, CacheFindsEveryWordAfterGrowing) {
  // The limit is far above the need: 3000 records of at most 9 bytes take under 27000 bytes, so no
  // add can fail for lack of room.
  CACHE* c = QMSPELL_cshopen(1, 2, 1 << 20, 0);
  ASSERT_NE(c, nullptr);
  std::vector<std::string> words;
  // 100003 is prime, so the 3000 numbers are distinct and no word replaces another. Their order is
  // scattered, so adds fall in the middle of the sorted records too.
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(i * 7919 % 100003));
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(QMSPELL_cshadd(U(words[i]), 1 + i % 5, c), 0);
  // Sets every third word to flag 0 through a second add, which must find the existing record and
  // not make another.
  for (size_t i = 0; i < words.size(); i += 3) ASSERT_EQ(QMSPELL_cshadd(U(words[i]), 0, c), 0);
  for (size_t i = 0; i < words.size(); ++i) {
    const auto* w = reinterpret_cast<const uint8_t*>(words[i].c_str());
    ASSERT_EQ(CacheLookup(*c, w), i % 3 == 0 ? 0 : static_cast<int>(1 + i % 5)) << words[i];
    // The words are a w and digits, so one ending in x cannot be among them.
    const std::string longer = words[i] + "x";
    EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>(longer.c_str())), -1);
  }
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("w")), -1);
  EXPECT_EQ(CacheLookup(*c, reinterpret_cast<const uint8_t*>("")), -1);
  unsigned char buf[64];
  std::vector<std::string> seen;
  for (int r = QMSPELL_cshnext(buf, c, 1); r != -3; r = QMSPELL_cshnext(buf, c, 0))
    seen.push_back(reinterpret_cast<char*>(buf));
  std::vector<std::string> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  // Equal lists also prove that the second adds left no duplicates.
  EXPECT_EQ(seen, sorted);
  QMSPELL_cshclose(c);
}

// Fills the search path and shows that its limit holds for sources on the path, not for caches as
// such.
TEST_F(WordSourcesTest, SearchPathTakesThirtyTwoSources) {
  std::vector<CACHE*> caches;
  for (int i = 0; i < 32; ++i) caches.push_back(QMSPELL_cshopen(i, 2, 64, 0));
  for (CACHE* c : caches) ASSERT_NE(c, nullptr);
  EXPECT_EQ(QMSPELL_cshopen(33, 2, 64, 0), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrTableFull);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocSearchPath);
  // Usage 2 keeps a bit after the mask and needs a place; usage 5 keeps none, so this cache opens
  // although the path is full.
  CACHE* off_path = QMSPELL_cshopen(33, 5, 64, 0);  // usage AND NOT 5 is 0: not on the path
  EXPECT_NE(off_path, nullptr);
  QMSPELL_cshclose(off_path);
  for (CACHE* c : caches) QMSPELL_cshclose(c);
  EXPECT_EQ(SearchPathCount(), 0);
}

// Writes a core lexicon and reads it back with its flags, then tries wrong headers, damaged packed
// data and a cut file. Words of 15 letters are the longest accepted.
TEST_F(WordSourcesTest, CoreLexiconRoundTripsAndRefusesLongWords) {
  std::vector<CoreWord> words = {{"a", 1},        {"i", 2},    {"the", 1},
                                 {"teh", 5},      {"tha", 1},  {"zebra", 1},
                                 {"paris", 2},    {"nasa", 3}, {"abcdefghijklmno", 1},
                                 {"\x82t\x82", 1}};
  for (int i = 0; i < 200; ++i) words.push_back({"w" + std::to_string(1000 + i), 1});
  std::vector<uint8_t> file = CoreLexiconEncode(1, words, 8);
  ASSERT_FALSE(file.empty());
  std::string path = dir_.File("core");
  testing::WriteBytes(path, file);
  COREHEAD head{};
  // Language -1 asks for no particular one. Reading does not enter the lexicon on the search path;
  // clxopen does that below.
  CORELEX* lex = QMSPELL_clxread(C(path), -1, 0, &head);
  ASSERT_NE(lex, nullptr);
  EXPECT_EQ(head.words, words.size());
  EXPECT_EQ(head.language, 1);
  for (const CoreWord& w : words)
    EXPECT_EQ(CoreLexiconLookup(*lex, reinterpret_cast<const uint8_t*>(w.word.c_str())), w.flag) << w.word;
  EXPECT_EQ(CoreLexiconLookup(*lex, reinterpret_cast<const uint8_t*>("thb")), 0);
  EXPECT_EQ(CoreLexiconLookup(*lex, reinterpret_cast<const uint8_t*>("aaa")), 0);
  // Sixteen letters give 0, the same answer as an absent word, so only the error ring tells the
  // two apart.
  EXPECT_EQ(CoreLexiconLookup(*lex, reinterpret_cast<const uint8_t*>("abcdefghijklmnop")), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocCoreLex);
  std::vector<std::string> threes;
  CoreLexiconWalk(*lex, 3, [&](const uint8_t* w, int) {
    threes.emplace_back(reinterpret_cast<const char*>(w), 3);
    return true;
  });
  // The walk gives the words of one length in unsigned byte order, so the word starting with 0x82
  // comes after those starting with t.
  EXPECT_EQ(threes, (std::vector<std::string>{"teh", "tha", "the", "\x82t\x82"}));
  EXPECT_EQ(QMSPELL_clxopen(3, 3, lex), lex);
  EXPECT_EQ(SearchPathCount(), 1);
  // Closing takes the lexicon off the path but does not release it; clxfree does that and has to
  // come second.
  QMSPELL_clxclose(lex);
  EXPECT_EQ(SearchPathCount(), 0);
  QMSPELL_clxfree(lex);

  // Wrong language, version, marker and truncation.
  std::string p2 = dir_.File("bad");
  struct Case {
    size_t at;
    uint8_t v;
    int lang;
    int code;
  } cases[] = {{0, 1, -1, kErrVersion}, {1, 0, -1, kErrFileType}, {1, 2, 1, kErrLanguage}, {1, 2, -1, -2}};
  // The same changed byte gives two results: language 2 is refused when 1 is asked for and
  // accepted when the argument is -1. A code of -2 marks the row that must succeed.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file;
    bad[c.at] = c.v;
    testing::WriteBytes(p2, bad);
    CORELEX* r = QMSPELL_clxread(C(p2), c.lang, 0, nullptr);
    if (c.code == -2) {
      EXPECT_NE(r, nullptr);  // any language is taken when none is asked for
      QMSPELL_clxfree(r);
      continue;
    }
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(SpellErrorRecent(0).code, c.code);
    EXPECT_EQ(SpellErrorRecent(0).location, kLocCoreLex);
  }
  // Damaged packed data: a character index past the table.
  std::vector<uint8_t> garbled = file;
  // The packed words begin after a 14-byte header and the character table, whose size the header
  // read above gives.
  const size_t packed_at = 14 + head.chars;
  for (size_t k = packed_at; k < packed_at + 8; ++k) garbled[k] = 0xFF;
  testing::WriteBytes(p2, garbled);
  CORELEX* g = QMSPELL_clxread(C(p2), -1, 0, nullptr);
  // Reading succeeds because the packed data is decoded at lookup, and the damage is reported from
  // there.
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(CoreLexiconLookup(*g, reinterpret_cast<const uint8_t*>("a")), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrFileType);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocCoreLex);
  QMSPELL_clxfree(g);
  std::vector<uint8_t> cut(file.begin(), file.end() - 3);
  testing::WriteBytes(p2, cut);
  EXPECT_EQ(QMSPELL_clxread(C(p2), -1, 0, nullptr), nullptr);
  // The file on disk is still the cut one, yet the error names the language code, so the argument
  // is refused before the file's damage counts.
  EXPECT_EQ(QMSPELL_clxread(C(p2), 17, 0, nullptr), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguageCode);
}

// A loose rule for tests: accepts exactly the visited word g_loose_target.
std::vector<uint8_t> g_loose_target;
int AlwaysLoose(const uint8_t*) { return 1; }
// Returns 0 for a match, like a comparison, and ignores the word being looked up. The lengths are
// compared first, so a word that merely starts with the target is not accepted.
int AcceptTarget(const uint8_t*, const uint8_t* visited) {
  return std::strlen(reinterpret_cast<const char*>(visited)) == g_loose_target.size() &&
                 std::memcmp(visited, g_loose_target.data(), g_loose_target.size()) == 0
             ? 0
             : 1;
}
// A failed encoding returns -1; taking at least 0 turns that into an empty vector instead of a
// range that ends before it starts.
std::vector<uint8_t> Encoded(const char* w) {
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w), enc, sizeof enc, false);
  return std::vector<uint8_t>(enc, enc + std::max(n, 0));
}

// Builds a lexicon of encoded English words.
std::vector<LexEntry> EncodeAll(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& words) {
  // Entries must ascend by their encoded bytes, which start with the sound key, so the order
  // differs from that of the plain words. The map sorts them and keeps one entry per encoding.
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> sorted;
  for (const auto& [w, flags] : words) {
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w.c_str()), enc, sizeof enc, false);
    EXPECT_GT(n, 2) << w;
    sorted[std::vector<uint8_t>(enc, enc + n)] = flags;
  }
  std::vector<LexEntry> out;
  for (auto& [w, f] : sorted) out.push_back({w, f});
  return out;
}

// Builds a lexicon of several blocks, looks up and walks all its entries, swaps in loose matching
// rules, and then opens damaged copies.
TEST_F(WordSourcesTest, LexiconFileFindsEveryWordAcrossBlocksAndSections) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // Writes i in base 7 with the lowest digit first, one letter per digit: 0 gives "aing", 7
    // gives "aeing" and 8 gives "eeing". The test for an empty word is what gives 0 its one
    // letter.
    for (int k = i; k > 0 || w.empty(); k /= 7) w.push_back(static_cast<char>("aeiostr"[k % 7]));
    words.push_back({w + "ing", {1}});
  }
  words.push_back({std::string("b\x82l") + char(8) + "BeL", {16}});
  words.push_back({"paris", {2}});
  // One entry may carry several flags: this word is valid in lower case and capitalised.
  words.push_back({"polish", {1, 2}});
  words.push_back({"verb", {1, 130}});
  std::vector<LexEntry> entries = EncodeAll(words);
  LexiconOptions opt;
  opt.language = 1;
  opt.k1 = State().active_phon->k1;
  std::string error;
  std::vector<uint8_t> file = LexiconEncode(opt, entries, &error);
  ASSERT_FALSE(file.empty()) << error;
  std::string path = dir_.File("lex");
  testing::WriteBytes(path, file);
  LEX* lex = QMSPELL_lexopen(4, 3, C(path), 0);
  ASSERT_NE(lex, nullptr);
  // Guards the purpose of the test: with too few blocks the lookups would not cross from one block
  // to another.
  EXPECT_GT(lex->block_count, 3);
  for (const LexEntry& e : entries) {
    std::vector<uint8_t> flags;
    ASSERT_TRUE(LexiconLookup(*lex, e.word.data(), static_cast<int>(e.word.size()), &flags));
    std::vector<uint8_t> want = e.flags;
    if (want.size() == 1 && want[0] == 1) want = {1};
    EXPECT_EQ(flags, want);
  }
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>("zzzz"), enc, sizeof enc, false);
  std::vector<uint8_t> flags;
  // True means that the search ran without error. An absent word is shown by the empty flags, so
  // callers must check both.
  ASSERT_TRUE(LexiconLookup(*lex, enc, n, &flags));
  EXPECT_TRUE(flags.empty());
  // The walk gives every entry in order, numbered by block and place.
  size_t k = 0;
  long last_number = -1;
  ASSERT_TRUE(LexiconWalk(*lex, {}, [&](const uint8_t* w, int len, const uint8_t*, int, long number) {
    EXPECT_LT(k, entries.size());
    // A failed EXPECT does not stop the callback, so the index needs its own test before the entry
    // is read.
    if (k < entries.size()) {
      EXPECT_EQ(std::vector<uint8_t>(w, w + len), entries[k].word);
    }
    EXPECT_GT(number, last_number);
    last_number = number;
    ++k;
    return true;
  }));
  EXPECT_EQ(k, entries.size());
  // A language whose loose pass accepts "paris" for "peris" (same sound key).
  ASSERT_EQ(Encoded("peris")[0], Encoded("paris")[0]);
  ASSERT_EQ(Encoded("peris")[1], Encoded("paris")[1]);
  std::vector<uint8_t> loose;
  // With the normal English rules the near miss is not found, so the match further down is owed to
  // the swapped rules.
  EXPECT_TRUE(LexiconLookupWord(*lex, reinterpret_cast<const uint8_t*>("peris"), &loose));
  EXPECT_TRUE(loose.empty());
  g_loose_target = Encoded("paris");
  SpellRules().loose_pass = AlwaysLoose;
  SpellRules().loose_compare = AcceptTarget;
  // The flags come from the accepted entry, "paris" with 2, not from the word asked for.
  EXPECT_TRUE(LexiconLookupWord(*lex, reinterpret_cast<const uint8_t*>("peris"), &loose));
  EXPECT_EQ(loose, std::vector<uint8_t>{2});
  // The target is now a word that the lexicon lacks. The vector still holds 2 from the lookup
  // before, so this also shows that old flags are cleared.
  g_loose_target = Encoded("zzzzz");
  EXPECT_TRUE(LexiconLookupWord(*lex, reinterpret_cast<const uint8_t*>("peris"), &loose));
  EXPECT_TRUE(loose.empty());
  // The rule slots are global, and the lookups below would otherwise still go through the loose
  // rules.
  ASSERT_EQ(QMSPELL_setenglish(), 0);  // the English slots again

  std::vector<uint8_t> query;
  EXPECT_TRUE(LexiconWordQuery(*lex, reinterpret_cast<const uint8_t*>("verb"), &query));
  EXPECT_EQ(query, std::vector<uint8_t>{1});  // the class byte is not a flag
  EXPECT_TRUE(LexiconLookupWord(*lex, reinterpret_cast<const uint8_t*>("polish"), &query));
  EXPECT_EQ(query, (std::vector<uint8_t>{1, 2}));
  // Sixty-four letters are one more than the 63-byte limit on words. Here false means an error,
  // unlike the empty result for an absent word.
  EXPECT_FALSE(
      LexiconWordQuery(*lex, reinterpret_cast<const uint8_t*>(std::string(64, 'a').c_str()), &query));
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLexicon);
  QMSPELL_lexclose(lex);
  EXPECT_EQ(SearchPathCount(), 0);

  // Damage: version, language, string area, entry coding.
  struct Case {
    size_t at;
    uint8_t v;
    int code;
  } cases[] = {{259, 5, kErrVersion}, {256, 2, kErrLanguage}, {269, 0xFF, kErrFileType}, {271, 0xFF, kErrIo}};
  // Changes one header byte per copy. The row with kErrIo expects the character '5' as its code,
  // which the comparison below puts in its place.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file;
    bad[c.at] = c.v;
    std::string p = dir_.File("badlex");
    testing::WriteBytes(p, bad);
    EXPECT_EQ(QMSPELL_lexopen(4, 3, C(p), 0), nullptr) << c.at;
    EXPECT_EQ(SpellErrorRecent(0).code, c.code == kErrIo ? '5' : c.code) << c.at;
    EXPECT_EQ(SpellErrorRecent(0).location, kLocLexicon);
  }
  EXPECT_EQ(QMSPELL_lexopen(4, 3, C(path), 1000), nullptr);
  // A damaged data block: lookups and walks fail with 98 at 74.
  std::vector<uint8_t> bad = file;
  long blocks = 0;
  {
    LEX* l = QMSPELL_lexopen(4, 3, C(path), 0);
    ASSERT_NE(l, nullptr);
    // Takes the number of the first data block from the undamaged file, since the damage has to
    // fall on data and not on the header areas checked at opening.
    blocks = l->first_block;
    QMSPELL_lexclose(l);
  }
  // Blocks are 1024 bytes. The first 7 bytes of this one stay as they were and the rest is
  // overwritten, so opening still succeeds and the fault appears when the block is read.
  for (size_t k = 7; k < 1024; ++k) bad[blocks * 1024 + k] = 255;  // flag pairs with no word
  std::string p = dir_.File("badblock");
  testing::WriteBytes(p, bad);
  LEX* l = QMSPELL_lexopen(4, 3, C(p), 0);
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(LexiconWalk(*l, {}, [](const uint8_t*, int, const uint8_t*, int, long) { return true; }));
  EXPECT_EQ(SpellErrorRecent(0).code, kErrFileType);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLexicon);
  QMSPELL_lexclose(l);
  // The refused opens earlier in the test must not have left an entry on the path either.
  EXPECT_EQ(SearchPathCount(), 0);
}

}  // namespace
}  // namespace qmspell
