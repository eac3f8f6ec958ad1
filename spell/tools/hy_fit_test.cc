/*
 * Checks the hyphenation fitter on two levels. The first test builds words from marked spellings
 * with Marked, runs DropVowelessPieces on them and turns the result back into text with Shown. The
 * second fits a few patterns to random words, encodes them, writes them to a file and reads that
 * back through the library, so the breaks compared at the end have passed through the whole chain.
 * In both, breaks runs parallel to key, whose first and last bytes are boundaries.
 */
#include "spell/tools/hy_fit.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/hyphen.h"
#include "spell/spell_testutil.h"

namespace qmspell::tools {
namespace {

// A word written with "-" at its breaks (UTF-8), as the fitter sees it.
FitWord Marked(const std::string& marked) {
  FitWord w;
  w.key.push_back(static_cast<char>(kHyphenBoundary));
  std::vector<uint8_t> after;  // break after each letter
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] == '-') {
      // The mark belongs to the letter before it, so a spelling must not begin with "-": after
      // would still be empty here.
      after.back() = 1;
      continue;
    }
    uint32_t cp = static_cast<unsigned char>(marked[i]);
    // Two-byte sequences are enough for the letters used here: ü is C3 BC, and (3 << 6) | 3C gives
    // FC.
    if (cp >= 0xC0) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(marked[++i]) & 0x3F);
    w.key.push_back(static_cast<char>(AlphaFromUnicode(cp)));
    after.push_back(0);
  }
  w.key.push_back(static_cast<char>(kHyphenBoundary));
  w.breaks.assign(w.key.size(), 0);
  // The opening boundary shifts letters by one: in "stü-ck-zahl" the break after ü is after[2] and
  // lands in breaks[3].
  for (size_t i = 0; i < after.size(); ++i) w.breaks[i + 1] = after[i];
  return w;
}

std::string Shown(const FitWord& w) {
  std::string s;
  for (size_t k = 1; k + 1 < w.key.size(); ++k) {
    const uint32_t cp = AlphaToUnicode(static_cast<uint8_t>(w.key[k]));
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    if (w.breaks[k] != 0 && k + 2 < w.key.size()) s.push_back('-');
  }
  return s;
}

TEST(HyphenFit, PiecesWithoutAVowelJoinANeighbour) {
  const std::pair<const char*, const char*> cases[] = {
      {"stü-ck-zahl", "stück-zahl"},  // no onset "ckz": joins the piece before
      {"acke-r-flä-chen", "acker-flä-chen"},
      {"an-la-gen-t-ei-len", "an-la-gen-tei-len"},  // a consonant before a vowel opens the syllable
      {"haus-sch-lüs-sel", "haus-schlüs-sel"},      // "schl" opens a syllable
      {"ma-te-ri-a-ls", "ma-te-ri-als"},            // the last piece joins the one before
      {"st-ra-ße", "stra-ße"},                      // the first piece joins the one after
      {"zu-sam-men-ar-beit", "zu-sam-men-ar-beit"},
      {"pfft", "pfft"},
  };
  for (const auto& [given, expected] : cases) {
    FitWord w = Marked(given);
    EXPECT_EQ(DropVowelessPieces(&w), std::string(given) != expected) << given;
    EXPECT_EQ(Shown(w), expected);
  }
}

// Random breaks over random words: the fitted patterns and exceptions, once
// encoded and read by the library, give every word the breaks asked for.
TEST(HyphenFit, FittedFileGivesTheAskedBreaks) {
  std::mt19937 rng(11);
  HyphenSource src;
  src.language = 2;
  for (const char* liang : {"a1b", "b2c", "1ca", "d3", "e4a"}) {
    HyphenPattern p;
    p.values.push_back(0);
    for (const char* c = liang; *c != 0; ++c) {
      if (*c >= '0' && *c <= '9') {
        // A digit fills the slot before the next letter, so values stays one longer than chars:
        // "a1b" becomes ab with 0, 1, 0.
        p.values.back() = static_cast<uint8_t>(*c - '0');
      } else {
        p.chars.push_back(*c);
        p.values.push_back(0);
      }
    }
    if (p.chars.size() == 1) {
      p.chars.push_back('e');
      p.values.push_back(0);
    }
    src.patterns.push_back(p);
  }
  std::vector<FitWord> words;
  std::set<std::string> seen;
  while (words.size() < 400) {
    std::string w;
    const size_t n = 4 + rng() % 8;
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<char>('a' + rng() % 5));
    if (!seen.insert(w).second) continue;
    FitWord f;
    f.key = "`" + w + "`";
    f.breaks.assign(f.key.size(), 0);
    // Leaves at least two letters on either side of a break: with four letters the key has six
    // bytes and only m = 2 is tried.
    for (size_t m = 2; m + 4 <= f.key.size(); ++m) f.breaks[m] = static_cast<uint8_t>(rng() % 3 == 0);
    words.push_back(f);
  }
  FitReport report;
  std::string error;
  ASSERT_TRUE(FitToReference(&src, words, &report, &error)) << error;
  // Guards against an empty success: the starting patterns must get most words wrong, or the fit
  // had little to do.
  EXPECT_GT(report.differ_before, 300);
  EXPECT_EQ(report.differ_after, 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(HyphenEncode(src, &bytes, &error)) << error;
  testing::TempDir dir;
  std::string path = dir.File("fitted");
  testing::WriteBytes(path, bytes);
  HYPHEN* h = QMSPELL_sahyread(path.data(), 2, 0, nullptr);
  ASSERT_NE(h, nullptr);
  for (const FitWord& f : words) {
    std::string w = f.key.substr(1, f.key.size() - 2);
    std::vector<uint8_t> marks(w.size(), 0);
    ASSERT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
    std::string got = w, want = w;
    // Going backwards keeps the earlier insertion points valid while "-" is added.
    for (size_t i = w.size() - 1; i-- > 0;) {
      if (marks[i] != 0) got.insert(i + 1, "-");
      if (f.breaks[i + 1] != 0) want.insert(i + 1, "-");
    }
    EXPECT_EQ(got, want);
  }
  QMSPELL_sahyfree(h);
}

}  // namespace
}  // namespace qmspell::tools
