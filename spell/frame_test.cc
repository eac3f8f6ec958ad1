/*
 * Checks the error ring, the file layer and the fixed or failing answers of the public calls. The
 * tests share State() and the ring, so those that depend on either call ResetLibrary first. Ring
 * positions are compared with an index read beforehand, not with a fixed number.
 */
#include <gtest/gtest.h>

#include "spell/error_ring.h"
#include "spell/file_layer.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"

namespace qmspell {
namespace {

TEST(SpellFrame, ErrorRingRunsDownwardsAndWraps) {
  testing::ResetLibrary();
  // Index runs 30, 29 ... 0, 31, 30: after 33 posts the first one is overwritten.
  const int start = SpellErrorIndex();
  for (int i = 0; i < 33; ++i) SpellErrorPost(97 + (i % 10), 66 + (i % 5));
  // C++ remainders keep the sign, hence the added 32: a start of 31 gives -2, then 30.
  EXPECT_EQ(SpellErrorIndex(), ((start - 33) % 32 + 32) % 32);
  EXPECT_EQ(SpellErrorRecent(0).code, 97 + 32 % 10);
  // Entry 0 is the newest post (i = 32, code 99) and entry 31 the oldest left (i = 1, code 98).
  EXPECT_EQ(SpellErrorRecent(31).code, 97 + 1 % 10);
}

TEST(SpellFrame, IoErrorIsStoredAsItsCharacter) {
  testing::ResetLibrary();
  EXPECT_EQ(SpellFileOpen("/nonexistent/qmspell/file", FileMode::kRead), nullptr);
  // The failed open left '3' behind, and posting kErrIo stores that character instead of -1.
  SpellErrorPost(kErrIo, kLocLexicon);
  EXPECT_EQ(SpellErrorRecent(0).code, '3');
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLexicon);
}

TEST(SpellFrame, AllocOfZeroGivesOneZeroedByte) {
  auto* p = static_cast<uint8_t*>(SpellAlloc(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  SpellFree(p);
  SpellFree(nullptr);
}

TEST(SpellFrame, FixedAnswersAndFreshMemfree) {
  testing::ResetLibrary();
  QMSPELL_memfree();  // on a fresh library: creates and releases an empty cache
  EXPECT_EQ(State().cache, nullptr);
  EXPECT_EQ(QMSPELL_LockSpeller(), 0);
  EXPECT_EQ(QMSPELL_getsclang(), 0);
  EXPECT_EQ(QMSPELL_setphon(nullptr), 0);
  EXPECT_EQ(QMSPELL_cshdelete(nullptr, nullptr), 0);
  EXPECT_EQ(QMSPELL_cshword(nullptr, nullptr), 0);
  EXPECT_EQ(QMSPELL_tokstring(nullptr, nullptr), 0);
  EXPECT_EQ(QMSPELL_thstatus(), 0);
  // Pins the structure's size, so an added field or changed padding fails here.
  EXPECT_EQ(sizeof(COREHEAD), 14u);
}

TEST(SpellFrame, LanguageSettersNeedLoadedData) {
  testing::ResetLibrary();
  const int before = SpellErrorIndex();
  // Numbers 0 and 17 are refused silently, while the named setter below also posts kErrNotLoaded.
  EXPECT_EQ(QMSPELL_setlanguage(0), -1);
  EXPECT_EQ(QMSPELL_setlanguage(17), -1);
  EXPECT_EQ(SpellErrorIndex(), before);  // nothing posted
  EXPECT_EQ(QMSPELL_setgerman(), -1);
  EXPECT_EQ(SpellErrorRecent(0).code, kErrNotLoaded);
  EXPECT_EQ(SpellErrorRecent(0).location, kLocLanguage);
  EXPECT_EQ(State().active_language, 0);
  ASSERT_TRUE(testing::UseBuiltLanguage("german"));
  EXPECT_EQ(QMSPELL_setenglish(), -1);
  EXPECT_EQ(State().active_language, 2);  // a failed setter changes nothing
}

}  // namespace
}  // namespace qmspell
