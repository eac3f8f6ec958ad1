#include "spell/user_dict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

constexpr int kCreate = 16;

class UserDictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
    path_ = dir_.File("user.dic");
  }
  void TearDown() override { testing::ResetLibrary(); }

  // Every word the dictionary enumerates, with its flag.
  static std::vector<std::pair<std::string, int>> All(CLAM* d) {
    std::vector<std::pair<std::string, int>> out;
    unsigned char buf[256];
    int flag = 0;
    for (int r = QMSPELL_clamnext(buf, &flag, 1, d); r >= 0; r = QMSPELL_clamnext(buf, &flag, 0, d))
      out.push_back({reinterpret_cast<char*>(buf), flag});
    return out;
  }
  static int Lookup(CLAM* d, const std::string& w) {
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w.c_str()), enc, sizeof enc, false);
    return UserDictLookupEncoded(*d, enc, n);
  }

  testing::TempDir dir_;
  std::string path_;
};

// Distinct lower-case words from a number (its digits in base 26, scrambled).
std::string Word(int i) {
  std::string w;
  unsigned x = static_cast<unsigned>(i) * 2654435761u % 1000003u;
  do {
    w.push_back(static_cast<char>('a' + x % 26));
    x /= 26;
  } while (x > 0);
  return w + static_cast<char>('a' + i % 7);
}

TEST_F(UserDictTest, NewDictionaryIsOneBlockWithNoWords) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SearchPathCount(), 1);
  EXPECT_TRUE(All(d).empty());
  unsigned char buf[64];
  int flag;
  EXPECT_EQ(QMSPELL_clamnext(buf, &flag, 1, d), -2);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
  EXPECT_EQ(SearchPathCount(), 0);
  auto bytes = testing::ReadBytes(path_);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(bytes[1], 1);
}

TEST_F(UserDictTest, FiftyThousandAddsStayOrderedAfterReopen) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  std::set<std::string> words;
  for (int i = 0; i < 50000; ++i) {
    std::string w = Word(i);
    if (!words.insert(w).second) continue;
    ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0) << i;
  }
  EXPECT_GT(d->blocks, 100);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
  QMSPELL_memfree();

  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  auto all = All(d);
  ASSERT_EQ(all.size(), words.size());
  std::set<std::string> back;
  for (auto& [w, f] : all) {
    EXPECT_EQ(f, 1);
    back.insert(w);
  }
  EXPECT_EQ(back, words);
  // Enumeration follows encoded order; every word is found by descent.
  for (const std::string& w : words) ASSERT_EQ(Lookup(d, w), 1) << w;
  EXPECT_EQ(Lookup(d, "notaword"), 0);
  // Re-adding with another flag changes the flag, not the count.
  std::string first = *words.begin();
  EXPECT_EQ(QMSPELL_clamadd(U(first), 2, d), 0);
  EXPECT_EQ(Lookup(d, first), 2);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>(first.c_str())), 2);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>(std::string(64, 'a').c_str())), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrWordTooLong);
  EXPECT_EQ(All(d).size(), words.size());
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, RemovedWordsAreSkippedAndTheirPlacesReused) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    words.push_back(Word(i));
    QMSPELL_clamadd(U(words.back()), 1, d);
  }
  const size_t total = All(d).size();
  const long blocks = d->blocks;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(QMSPELL_clamadd(U(words[i]), 0, d), 0);  // remove
  EXPECT_EQ(All(d).size(), total - 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(QMSPELL_clamadd(U(words[i]), 1, d), 0);  // add again
  EXPECT_EQ(All(d).size(), total);
  EXPECT_EQ(d->blocks, blocks);  // the removed entries' places took them back
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

int AlwaysLoose(const uint8_t*) { return 1; }
std::vector<uint8_t> g_target;
int AcceptTarget(const uint8_t*, const uint8_t* visited) {
  return std::strlen(reinterpret_cast<const char*>(visited)) == g_target.size() &&
                 std::memcmp(visited, g_target.data(), g_target.size()) == 0
             ? 0
             : 1;
}

TEST_F(UserDictTest, LoosePassWalksTheWordsSoundKey) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  for (std::string w : {"paris", "pores", "london"}) ASSERT_EQ(QMSPELL_clamadd(U(w), w == "paris" ? 2 : 1, d), 0);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 0);
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>("paris"), enc, sizeof enc, false);
  g_target.assign(enc, enc + n);
  SpellRules().loose_pass = AlwaysLoose;
  SpellRules().loose_compare = AcceptTarget;
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 2);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("landan")), 0);  // another key's words stay out
  ASSERT_EQ(QMSPELL_setenglish(), 0);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 0);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, ReadOnlyFilesOpenReadOnly) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  std::string w = "hello";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  d = QMSPELL_clamopen(5, 64 | 2, C(path_));
  ASSERT_NE(d, nullptr);
  std::string x = "world";
  EXPECT_EQ(QMSPELL_clamadd(U(x), 1, d), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrReadOnly);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocUserDict);
  EXPECT_EQ(All(d).size(), 1u);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, DamagedAndTruncatedFilesFailCleanly) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  for (int i = 0; i < 2000; ++i) {
    std::string w = Word(i);
    QMSPELL_clamadd(U(w), 1, d);
  }
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  QMSPELL_memfree();
  const auto good = testing::ReadBytes(path_);
  ASSERT_GT(good.size(), 3u * 1024);
  std::string bad = dir_.File("bad.dic");
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> edits;
    size_t size;
    int open_code;  // 0: opens, damage shows later
  } cases[] = {
      {"version", {{0, 7}}, good.size(), kErrVersion},
      {"language", {{1, 3}}, good.size(), kErrLanguage},
      {"short file", {}, 100, '5'},
      {"root child out of range", {{4, 0xFF}, {5, 0x7F}}, good.size(), 0},
      {"used bytes", {{2, 0xFF}, {3, 0x7F}}, good.size(), 0},
  };
  for (const Case& c : cases) {
    auto data = good;
    data.resize(c.size);
    for (auto [at, v] : c.edits) data[at] = v;
    testing::WriteBytes(bad, data);
    CLAM* b = QMSPELL_clamopen(5, 2, C(bad));
    if (c.open_code != 0) {
      EXPECT_EQ(b, nullptr) << c.what;
      EXPECT_EQ(SpellErrorRecent(0).code, c.open_code) << c.what;
      EXPECT_EQ(SearchPathCount(), 0);
      continue;
    }
    ASSERT_NE(b, nullptr) << c.what;
    All(b);
    EXPECT_NE(QMSPELL_cl_corrupt(b), 0) << c.what;
    std::string w = "anything";
    EXPECT_EQ(QMSPELL_clamadd(U(w), 1, b), -1);
    EXPECT_EQ(SpellErrorRecent(0).code, kErrDamaged);
    EXPECT_EQ(UserDictLookup(*b, reinterpret_cast<const uint8_t*>("anything")), 0);
    EXPECT_EQ(SpellErrorRecent(0).code, kErrDamaged);
    QMSPELL_clamclose(b);
    QMSPELL_memfree();
  }
  // A version-5 header: read-only keeps it, writable rewrites it to 6.
  auto data = good;
  data[0] = 5;
  testing::WriteBytes(bad, data);
  CLAM* b = QMSPELL_clamopen(5, 64 | 2, C(bad));
  ASSERT_NE(b, nullptr);
  QMSPELL_clamclose(b);
  EXPECT_EQ(testing::ReadBytes(bad)[0], 5);
  b = QMSPELL_clamopen(5, 2, C(bad));
  ASSERT_NE(b, nullptr);
  QMSPELL_clamclose(b);
  EXPECT_EQ(testing::ReadBytes(bad)[0], 6);
  data[0] = 1;  // (language, 0): version 5, refused with open flag 128
  data[1] = 0;
  testing::WriteBytes(bad, data);
  EXPECT_EQ(QMSPELL_clamopen(5, 128 | 2, C(bad)), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrVersion);
}

TEST_F(UserDictTest, InterruptedSplitMarksDamageAndKeepsEarlierWords) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  std::vector<std::string> before;
  for (int i = 0; i < 2000; ++i) {
    before.push_back(Word(i));
    ASSERT_EQ(QMSPELL_clamadd(U(before.back()), 1, d), 0);
  }
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  QMSPELL_memfree();
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  // Plain adds write nothing; the first add that splits a leaf writes its
  // reservation and new block, and the write after those fails.
  int failed_at = -1;
  for (int i = 2000; i < 20000 && failed_at < 0; ++i) {
    std::string w = Word(i);
    SpellFileFailWritesAfter(3);
    int r = QMSPELL_clamadd(U(w), 1, d);
    SpellFileFailWritesAfter(-1);
    if (r != 0) failed_at = i;
  }
  ASSERT_GE(failed_at, 0);
  EXPECT_NE(QMSPELL_cl_corrupt(d), 0);
  std::string w = "later";
  EXPECT_EQ(QMSPELL_clamadd(U(w), 1, d), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrDamaged);
  QMSPELL_clamclose(d);
  QMSPELL_memfree();
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  std::set<std::string> back;
  for (auto& [word, f] : All(d)) back.insert(word);
  for (const std::string& b : before) EXPECT_TRUE(back.count(b)) << b;
  QMSPELL_clamclose(d);
}

TEST_F(UserDictTest, ReservedZeroBlocksAreUncountedAndReused) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  for (int i = 0; i < 500; ++i) {
    std::string w = Word(i);
    QMSPELL_clamadd(U(w), 1, d);
  }
  const long blocks = d->blocks;
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  auto data = testing::ReadBytes(path_);
  data.resize(data.size() + 3 * 1024, 0);  // blocks reserved by an add that failed
  testing::WriteBytes(path_, data);
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->blocks, blocks);
  for (int i = 500; i < 2000; ++i) {
    std::string w = Word(i);
    ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  }
  EXPECT_EQ(All(d).size(), 2000u - 0);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, OpensCheckLanguageAndPath) {
  std::string missing = dir_.File("missing.dic");
  EXPECT_EQ(QMSPELL_clamopen(5, 2, C(missing)), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, '3');
  EXPECT_EQ(SpellErrorRecent(0).location, kLocUserDict);
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  EXPECT_EQ(QMSPELL_clamopen(5, 2, C(path_)), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguage);
  EXPECT_EQ(SearchPathCount(), 0);
}

}  // namespace
}  // namespace qmspell
