// Lexicon lookups against the entry-by-entry walk: every built language's
// words are found with their flags and their near neighbours are not, and
// damaged data blocks answer as an in-order search of their entries does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>

#include "spell/error_ring.h"
#include "spell/lexicon_file.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/spell_testutil.h"
#include "spell/tools/language_build.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

using Flags = std::vector<uint8_t>;
using Word = std::vector<uint8_t>;

// Every entry of the lexicon with the flags a lookup gives for it.
std::map<Word, Flags> WalkAll(QmLex& lex) {
  std::map<Word, Flags> all;
  EXPECT_TRUE(LexiconWalk(lex, {}, [&](const uint8_t* w, int len, const uint8_t* f, int nf, long) {
    all[Word(w, w + len)] = nf == 0 ? Flags{1} : Flags(f, f + nf);
    return true;
  }));
  return all;
}

Flags Lookup(QmLex& lex, const Word& w, bool* ok) {
  Flags flags{99};
  *ok = LexiconLookup(lex, w.data(), static_cast<int>(w.size()), &flags);
  return flags;
}

class LexiconLookupAll : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { testing::ResetLibrary(); }
};

TEST_P(LexiconLookupAll, FindsEveryWalkedWordAndNoNeighbour) {
  testing::ResetLibrary();
  ASSERT_TRUE(testing::UseBuiltLanguage(GetParam()));
  std::string dict = testing::BuiltFile(GetParam(), "Dictionary");
  LEX* lex = QMSPELL_lexopen(4, 3, testing::C(dict), 0);
  ASSERT_NE(lex, nullptr);
  std::map<Word, Flags> all = WalkAll(*lex);
  ASSERT_GT(all.size(), 1000u);
  // The built index words ascend: searches start among their first byte's.
  EXPECT_EQ(lex->index_start.size(), 257u);
  long wrong = 0, n = 0;
  auto expect = [&](const Word& w) {
    bool ok = false;
    Flags got = Lookup(*lex, w, &ok);
    auto it = all.find(w);
    Flags want = it == all.end() ? Flags{} : it->second;
    if ((!ok || got != want) && ++wrong <= 5)
      ADD_FAILURE() << GetParam() << ": entry " << n << " answers wrongly";
    // The numbered lookup answers as the lookup and the numbering each do.
    Flags numbered_flags;
    long number = 0;
    const bool numbered =
        LexiconLookupNumbered(*lex, w.data(), static_cast<int>(w.size()), &numbered_flags, &number);
    const long want_number = LexiconNumberOf(*lex, w.data(), static_cast<int>(w.size()));
    if ((numbered != ok || numbered_flags != got || (number != kLexNumberUnknown && number != want_number)) &&
        ++wrong <= 5)
      ADD_FAILURE() << GetParam() << ": entry " << n << " is numbered wrongly";
  };
  for (const auto& [w, flags] : all) {
    expect(w);
    if (n++ % 5 != 0) continue;
    // Neighbours: one code longer, shorter, and the last byte one lower.
    Word longer = w;
    longer.push_back(1);
    expect(longer);
    if (w.size() > 2) expect(Word(w.begin(), w.end() - 1));
    Word lower = w;
    if (lower.back() > 1) --lower.back();
    expect(lower);
  }
  EXPECT_EQ(wrong, 0);
  // Every word by its number, and a block's decoding holds it at its place.
  EXPECT_TRUE(LexiconWalk(*lex, {}, [&](const uint8_t* w, int len, const uint8_t* f, int nf, long number) {
    Word word;
    Flags flags;
    const bool found = LexiconEntryOf(*lex, number, &word, &flags);
    if ((!found || word != Word(w, w + len) || flags != Flags(f, f + nf)) && ++wrong <= 5)
      ADD_FAILURE() << GetParam() << ": number " << number << " gives another word";
    const LexDecodedBlock& slot =
        lex->decoded[static_cast<size_t>(number / kPlacesPerBlock) % lex->decoded.size()];
    const size_t place = static_cast<size_t>(number % kPlacesPerBlock);
    if (slot.block == number / kPlacesPerBlock && !slot.scan) {
      const LexWordList::Entry& e = slot.words.entries.at(place);
      const uint8_t* b = slot.words.bytes.data() + e.at;
      if ((Word(b, b + e.length) != word || Flags(b + e.length, b + e.length + e.flag_count) != flags) &&
          ++wrong <= 5)
        ADD_FAILURE() << GetParam() << ": number " << number << " decoded at another place";
    }
    return true;
  }));
  EXPECT_EQ(wrong, 0);
  // Every word by its folded text answers as by its encoding: the first pass
  // finds most words through the text of their decoded blocks, the second
  // all of them, after blocks have left their slots where the file has more.
  const QmPhon& phon = *State().active_phon;
  size_t by_text = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [w, flags] : all) {
      const std::string text = SpellDecodeCodes(phon, w.data() + 2, w.data() + w.size());
      uint8_t enc[kEncodedMax];
      const int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(text.c_str()), enc, sizeof enc,
                                    (lex->flags & kLexFixedKey) != 0);
      if (n != static_cast<int>(w.size()) || !std::equal(w.begin(), w.end(), enc))
        continue;  // not its text's coding
      ++by_text;
      Flags got;
      if ((!LexiconLookupWord(*lex, reinterpret_cast<const uint8_t*>(text.c_str()), &got) || got != flags) &&
          ++wrong <= 5)
        ADD_FAILURE() << GetParam() << ": pass " << pass << ": " << text << " found by its text wrongly";
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(by_text, all.size());  // most words over both passes
  // Below every word.
  bool ok = false;
  EXPECT_EQ(Lookup(*lex, Word{0, 0}, &ok), Flags{});
  EXPECT_TRUE(ok);
  QMSPELL_lexclose(lex);
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, LexiconLookupAll,
                         ::testing::Values("english", "german", "french", "spanish", "italian", "british",
                                           "swedish", "danish", "norwegian", "dutch", "portuguese",
                                           "brazilian", "canadian_french", "swiss_german", "nynorsk",
                                           "finnish"));

class LexiconDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibrary();
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  }
  void TearDown() override { testing::ResetLibrary(); }
  testing::TempDir dir_;
};

// Words in the order of their codes, a few data blocks' worth.
std::vector<LexEntry> SampleEntries() {
  std::map<Word, Flags> sorted;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int k = i; k > 0 || w.empty(); k /= 7) w.push_back("aeiostr"[k % 7]);
    w += "ing";
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w.c_str()), enc, sizeof enc, false);
    if (n > 2) sorted[Word(enc, enc + n)] = Flags{static_cast<uint8_t>(1 + i % 3)};
  }
  std::vector<LexEntry> out;
  for (auto& [w, f] : sorted) out.push_back({w, f});
  return out;
}

// Sets a file's modification time `seconds` into the past.
void Age(const std::string& path, int seconds) {
  timespec times[2] = {};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A lexicon file's decoding kept from its close answers the next open only
// while the file is unchanged: a file changed in place (same size, header
// and index words, one flag of block 1 another) is read afresh, and answers
// as a first open of the changed file does; a file changed lately is not
// kept at all.
TEST_F(LexiconDamage, KeptDecodingFollowsTheFile) {
  LexiconOptions opt;
  opt.language = 1;
  opt.k1 = State().active_phon->k1;
  std::string error;
  const std::vector<uint8_t> file = LexiconEncode(opt, SampleEntries(), &error);
  ASSERT_FALSE(file.empty()) << error;
  std::string path = dir_.File("lexicon");
  auto answers = [&](std::string at, std::map<Word, Flags>* words) {
    LEX* lex = QMSPELL_lexopen(4, 0, testing::C(at), 0);
    EXPECT_NE(lex, nullptr);
    if (lex == nullptr) return std::map<Word, Flags>{};
    if (words->empty()) *words = WalkAll(*lex);
    std::map<Word, Flags> out;
    for (const auto& [w, f] : *words) {
      bool ok = false;
      out[w] = Lookup(*lex, w, &ok);
      EXPECT_TRUE(ok);
    }
    QMSPELL_lexclose(lex);
    return out;
  };
  // One flag of block 1 changes; the file keeps its size and head.
  testing::WriteBytes(path, file);
  LEX* probe = QMSPELL_lexopen(4, 0, testing::C(path), 0);
  ASSERT_NE(probe, nullptr);
  const long data = probe->first_block * kBlockSize + kBlockSize;
  QMSPELL_lexclose(probe);
  std::vector<uint8_t> changed = file;
  long at = data + kLexiconSections;
  while (at + 1 < data + kBlockSize && !(changed[at] == 255 && changed[at + 1] >= 1 && changed[at + 1] <= 3))
    ++at;
  ASSERT_LT(at + 1, data + kBlockSize);
  changed[at + 1] = static_cast<uint8_t>(changed[at + 1] % 3 + 1);
  testing::WriteBytes(dir_.File("fresh"), changed);
  std::map<Word, Flags> words;
  const std::map<Word, Flags> want = answers(dir_.File("fresh"), &words);
  ASSERT_GT(want.size(), 1000u);
  Age(path, 60);
  const std::map<Word, Flags> first = answers(path, &words);
  ASSERT_NE(want, first);
  EXPECT_EQ(answers(path, &words), first);  // kept and taken again
  // In place: the same file, size and head, old again at another time.
  testing::WriteBytes(path, changed);
  Age(path, 30);
  EXPECT_EQ(answers(path, &words), want);
  EXPECT_EQ(answers(path, &words), want);
  // Changed lately: opens read it afresh each time.
  testing::WriteBytes(path, file);
  EXPECT_EQ(answers(path, &words), first);
  testing::WriteBytes(path, changed);
  EXPECT_EQ(answers(path, &words), want);
}

TEST_F(LexiconDamage, DamagedSectionStartRefusesOnlyWordsPastIt) {
  std::vector<LexEntry> entries = SampleEntries();
  LexiconOptions opt;
  opt.language = 1;
  opt.k1 = State().active_phon->k1;
  std::string error;
  std::vector<uint8_t> file = LexiconEncode(opt, entries, &error);
  ASSERT_FALSE(file.empty()) << error;
  std::string good_path = dir_.File("good");
  testing::WriteBytes(good_path, file);
  LEX* good = QMSPELL_lexopen(4, 0, testing::C(good_path), 0);
  ASSERT_NE(good, nullptr);
  ASSERT_GT(good->block_count, 2);
  // Block 1's third section start becomes a letter code, which no entry
  // may start with.
  const long data = good->first_block * kBlockSize + kBlockSize;
  ASSERT_NE(file[data + 2], 0) << "block 1 has fewer than three sections";
  int at = 0;
  for (int k = 0; k < 3; ++k) at += file[data + k] + opt.section_step;
  std::vector<uint8_t> bad_file = file;
  bad_file[data + at] = 1;
  std::string bad_path = dir_.File("bad");
  testing::WriteBytes(bad_path, bad_file);
  LEX* bad = QMSPELL_lexopen(4, 0, testing::C(bad_path), 0);
  ASSERT_NE(bad, nullptr);

  // The words of block 1 in order: those up to its second section start are
  // found, the search for any later one reaches the damaged third start.
  std::vector<Word> block1;
  ASSERT_TRUE(LexiconWalk(*good, {}, [&](const uint8_t* w, int len, const uint8_t*, int, long number) {
    if (number / kPlacesPerBlock == 1) block1.emplace_back(w, w + len);
    return number / kPlacesPerBlock <= 1;
  }));
  ASSERT_GT(block1.size(), 20u);
  long found = 0, refused = 0;
  bool refusing = false;
  for (const Word& w : block1) {
    bool ok_good = false, ok_bad = false;
    Flags want = Lookup(*good, w, &ok_good);
    Flags got = Lookup(*bad, w, &ok_bad);
    ASSERT_TRUE(ok_good);
    ASSERT_FALSE(want.empty());
    if (ok_bad) {
      // Once refusing starts (the search reaches the damaged start), it
      // goes on to the block's end.
      EXPECT_FALSE(refusing);
      EXPECT_EQ(got, want);
      ++found;
    } else {
      refusing = true;
      EXPECT_EQ(SpellErrorRecent(0).code, kErrFileType);
      EXPECT_EQ(SpellErrorRecent(0).location, kLocLexicon);
      ++refused;
    }
  }
  EXPECT_GT(found, 5);
  EXPECT_GT(refused, 5);
  // Other blocks are untouched.
  bool ok = false;
  EXPECT_EQ(Lookup(*bad, entries.front().word, &ok), entries.front().flags);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Lookup(*bad, entries.back().word, &ok), entries.back().flags);
  EXPECT_TRUE(ok);
  QMSPELL_lexclose(bad);
  QMSPELL_lexclose(good);
}

}  // namespace
}  // namespace qmspell
