/*
 * Runs the user dictionary through its QMSPELL_clam* calls on files in a temporary directory and
 * checks the outcome by listing, lookup, error code and the bytes on disk. Word() turns a number
 * into a repeatable scattered word, so a test can grow the tree past one block without a word
 * list. All() lists the words in order while Lookup() descends from the root, which covers both
 * ways into the tree. Damage is made by editing a closed file or by making a write fail during an
 * add.
 */
#include "spell/user_dict.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"
#include "spell/word_coding.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

using testing::C;
using testing::U;

constexpr int kCreate = 16;

class UserDictTest : public ::testing::Test {
 protected:
  // The library keeps its state in globals, so a search path or rule hook left by one test would
  // reach the next. The language comes before any open, which checks it against the file's
  // language byte.
  void SetUp() override {
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
    path_ = dir_.File("user.dic");
  }
  void TearDown() override { testing::ResetLibrary(); }

  // Every word the dictionary enumerates, with its flag.
  static std::vector<std::pair<std::string, int>> All(CLAM* d) {
    // Any negative return ends the loop, so a listing cut short by damage (-1) looks like one that
    // reached its end (-2); tests that care ask QMSPELL_cl_corrupt afterwards. The buffer is
    // reused by each call, hence the copy into a string.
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
  // The product wraps at 32 bits and is cut below 1000003, which needs at most five base-26
  // digits, so a word has at most six letters. For i = 1 the remainder is 427799, with digits 21,
  // 21, 8 and 24 from the lowest, and the last letter is 'a' + 1: "vviyb". For i = 0 the loop
  // still runs once, giving "aa".
  unsigned x = static_cast<unsigned>(i) * 2654435761u % 1000003u;
  do {
    w.push_back(static_cast<char>('a' + x % 26));
    x /= 26;
  } while (x > 0);
  return w + static_cast<char>('a' + i % 7);
}

// A new file already holds the lowest key with value 0, and the listing has to pass over it. The
// search path count shows that an open adds the dictionary as a source and a close removes it.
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
  // The count is compared as well as the set, because building the set below would hide a word
  // listed twice.
  ASSERT_EQ(all.size(), words.size());
  std::set<std::string> back;
  for (auto& [w, f] : all) {
    EXPECT_EQ(f, 1);
    back.insert(w);
  }
  EXPECT_EQ(back, words);
  // Enumeration follows encoded order; every word is found by descent.
  for (const std::string& w : words) ASSERT_EQ(Lookup(d, w), 1) << w;
  // Eight letters, two more than Word() can give, so this word cannot have been added by chance.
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

// Adding with flag 0 is how a word is removed: its entry stays in the leaf with value 0. Adding
// the word again finds that entry and sets its flag, so no leaf grows and no block is split.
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
// Returns 0 to accept and 1 to refuse. The visited word arrives in encoded form, which is why the
// test encodes its target first.
int AcceptTarget(const uint8_t*, const uint8_t* visited) {
  return std::strlen(reinterpret_cast<const char*>(visited)) == g_target.size() &&
                 std::memcmp(visited, g_target.data(), g_target.size()) == 0
             ? 0
             : 1;
}

TEST_F(UserDictTest, LoosePassWalksTheWordsSoundKey) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  for (std::string w : {"paris", "pores", "london"})
    ASSERT_EQ(QMSPELL_clamadd(U(w), w == "paris" ? 2 : 1, d), 0);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 0);
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>("paris"), enc, sizeof enc, false);
  g_target.assign(enc, enc + n);
  SpellRules().loose_pass = AlwaysLoose;
  SpellRules().loose_compare = AcceptTarget;
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 2);
  // The hook would still accept paris here, so the 0 shows that the walk never leaves the sound
  // key of landan.
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("landan")),
            0);  // another key's words stay out
  ASSERT_EQ(QMSPELL_setenglish(), 0);
  EXPECT_EQ(UserDictLookup(*d, reinterpret_cast<const uint8_t*>("peris")), 0);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, ReadOnlyFilesOpenReadOnly) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  std::string w = "hello";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  // 64 is kClamReadOnly. The open succeeds; the refusal comes with the add, which must leave the
  // single word as it was.
  d = QMSPELL_clamopen(5, 64 | 2, C(path_));
  ASSERT_NE(d, nullptr);
  std::string x = "world";
  EXPECT_EQ(QMSPELL_clamadd(U(x), 1, d), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrReadOnly);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocUserDict);
  EXPECT_EQ(All(d).size(), 1u);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

// Header faults are found by the open, which then returns null. Faults inside the tree are found
// only when a walk reads the block, so those files open and are marked damaged later.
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
    // File offsets and the bytes to put there. 0xFF, 0x7F reads as 0x7FFF, or 32767: at offset 4
    // it is the first child number of the inner root and lies beyond the file, at offset 2 it is a
    // used count larger than a 1024-byte block.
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
    // Called only for its walk: reading the spoiled block is what sets the damage mark tested
    // next.
    All(b);
    EXPECT_NE(QMSPELL_cl_corrupt(b), 0) << c.what;
    std::string w = "anything";
    EXPECT_EQ(QMSPELL_clamadd(U(w), 1, b), -1);
    EXPECT_EQ(SpellErrorRecent(0).code, kErrDamaged);
    // Once the mark is set, a lookup answers 0 and records the damage, so the dictionary counts as
    // not holding the word.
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
  // As an open flag 128 is kClamRefuseOld; the same value in the state byte is kClamDamaged, so
  // keep the two apart.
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
    // Set afresh before each add, so earlier adds cannot use up the allowance, and lifted right
    // after it, so that the close and the reopen can write.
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
  // Only the words closed before the failure are required. Those added since the reopen may or may
  // not be in the file.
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
  // Three blocks of zeros, 3072 bytes, now follow the tree. The open must leave them out of its
  // block count, and the later adds must succeed although they lie where new blocks would go.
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
  // The file keeps English in its language byte, so under German the open must refuse it and leave
  // the search path empty.
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  EXPECT_EQ(QMSPELL_clamopen(5, 2, C(path_)), nullptr);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrLanguage);
  EXPECT_EQ(SearchPathCount(), 0);
}

// A second open for writing, here or in another process, gets the dictionary
// read-only: two writers each caching their own blocks would overwrite each
// other's splits.
TEST_F(UserDictTest, ASecondWriterOpensReadOnly) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  ASSERT_NE(d, nullptr);
  // The open does not report that writing was denied; the caller learns it from the first add,
  // which fails with kErrReadOnly.
  CLAM* e = QMSPELL_clamopen(6, 2, C(path_));
  ASSERT_NE(e, nullptr);
  std::string w = "hello";
  EXPECT_EQ(QMSPELL_clamadd(U(w), 1, e), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrReadOnly);
  // Creating over a file another writer holds fails and empties nothing.
  EXPECT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  EXPECT_EQ(QMSPELL_clamopen(7, kCreate | 2, C(path_)), nullptr);
  EXPECT_EQ(QMSPELL_clamclose(e), 0);
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Lookup(d, "hello"), 1);
  std::string x = "world";
  EXPECT_EQ(QMSPELL_clamadd(U(x), 1, d), 0);  // the lock went with the close
  EXPECT_EQ(QMSPELL_clamclose(d), 0);
}

TEST_F(UserDictTest, TwoWriterProcessesLoseNoAcknowledgedWord) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(QMSPELL_clamclose(d), 0);
    QMSPELL_memfree();
    // Each child sends a byte on ready once its open is done, then blocks on go. The parent writes
    // to go only after reading two bytes, so both opens come before the first add.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = fork();
      ASSERT_GE(kids[k], 0);
      if (kids[k] == 0) {
        // Both open before either adds, then each adds its own 3,000 words
        // and lists the ones acknowledged.
        CLAM* mine = QMSPELL_clamopen(5 + k, 2, C(path_));
        char c = 1;
        // _exit skips destructors and exit handlers, so the fixture and test framework copied by
        // the fork do not clean up or report a second time.
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
        std::ofstream acked(dir_.File("acked" + std::to_string(k)));
        for (int i = 0; i < 3000 && mine != nullptr; ++i) {
          // The number ranges start 100000 apart to give the children different words; the equal
          // counts at the end depend on that.
          std::string w = Word(k * 100000 + i);
          if (QMSPELL_clamadd(U(w), 1, mine) == 0) acked << w << "\n";
        }
        // Needed because _exit does not flush the stream; without it the last acknowledged words
        // could be missing from the list.
        acked.close();
        int closed = mine == nullptr ? 0 : QMSPELL_clamclose(mine);
        _exit(closed == 0 ? 0 : 1);
      }
    }
    char c;
    for (int k = 0; k < 2; ++k) ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (pid_t kid : kids) {
      int status = 0;
      ASSERT_EQ(waitpid(kid, &status, 0), kid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    d = QMSPELL_clamopen(5, 2, C(path_));
    ASSERT_NE(d, nullptr);
    std::set<std::string> back;
    for (auto& [word, f] : All(d)) back.insert(word);
    EXPECT_EQ(QMSPELL_cl_corrupt(d), 0);
    size_t acked = 0;
    for (int k = 0; k < 2; ++k) {
      std::ifstream in(dir_.File("acked" + std::to_string(k)));
      for (std::string w; std::getline(in, w); ++acked) EXPECT_TRUE(back.count(w)) << w;
    }
    EXPECT_EQ(back.size(), acked);
    EXPECT_GE(acked, 3000u);  // one of the two wrote
    QMSPELL_clamclose(d);
    QMSPELL_memfree();
  }
}

TEST_F(UserDictTest, LoopingLeafLinksEndTheListingAsDamage) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  for (int i = 0; i < 2000; ++i) {
    std::string w = Word(i);
    ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  }
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  QMSPELL_memfree();
  auto data = testing::ReadBytes(path_);
  // Point the last leaf's link back at the first leaf after the root.
  long first_leaf = -1, last_leaf = -1;
  // Starts at block 1, because the root holds version and language where other blocks have their
  // link.
  for (size_t b = 1; b * 1024 < data.size(); ++b) {
    const uint8_t* blk = data.data() + b * 1024;
    if (!(kro::GetLe16(blk + 2) & kLeafBit)) continue;
    if (first_leaf < 0) first_leaf = static_cast<long>(b);
    if (kro::GetLe16(blk) == kUserDictNoLink) last_leaf = static_cast<long>(b);
  }
  ASSERT_GT(first_leaf, 0);
  ASSERT_GT(last_leaf, 0);
  kro::PutLe16(data.data() + last_leaf * 1024, static_cast<unsigned>(first_leaf));
  testing::WriteBytes(path_, data);
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  unsigned char buf[256];
  int flag = 0, listed = 0, r = QMSPELL_clamnext(buf, &flag, 1, d);
  // The cap ends the test if the loop goes undetected. Words may be listed more than once before
  // the damage is noticed, so the total is bounded and not compared with 2000.
  for (; r >= 0 && listed < 100000; r = QMSPELL_clamnext(buf, &flag, 0, d)) ++listed;
  // It must be -1 and not -2, or the listing would pass for a complete one.
  EXPECT_EQ(r, -1);
  EXPECT_LT(listed, 100000);
  EXPECT_NE(QMSPELL_cl_corrupt(d), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrDamaged);
  QMSPELL_clamclose(d);
}

TEST_F(UserDictTest, CloseAndFlushSyncWhatWasWritten) {
  CLAM* d = QMSPELL_clamopen(5, kCreate | 2, C(path_));
  std::string w = "hello";
  ASSERT_EQ(QMSPELL_clamadd(U(w), 1, d), 0);
  unsigned long syncs = State().syncs;
  ASSERT_EQ(SpellBlockFlush(nullptr), 0);  // the dirty root
  EXPECT_EQ(State().syncs, syncs + 1);
  ASSERT_EQ(SpellBlockFlush(nullptr), 0);  // nothing dirty: nothing to sync
  EXPECT_EQ(State().syncs, syncs + 1);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  // The add set the written mark and the flush did not clear it, so the close syncs once more.
  EXPECT_EQ(State().syncs, syncs + 2);
  d = QMSPELL_clamopen(5, 64 | 2, C(path_));  // read-only: nothing to sync
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  EXPECT_EQ(State().syncs, syncs + 2);
  // Opened for writing but only read: nothing to sync; an add syncs again.
  d = QMSPELL_clamopen(5, 2, C(path_));
  ASSERT_NE(d, nullptr);
  EXPECT_NE(UserDictLookup(*d, reinterpret_cast<const uint8_t*>(w.c_str())), 0);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  EXPECT_EQ(State().syncs, syncs + 2);
  d = QMSPELL_clamopen(5, 2, C(path_));
  std::string other = "world";
  ASSERT_EQ(QMSPELL_clamadd(U(other), 1, d), 0);
  ASSERT_EQ(QMSPELL_clamclose(d), 0);
  EXPECT_GT(State().syncs, syncs + 2);
}

}  // namespace
}  // namespace qmspell
