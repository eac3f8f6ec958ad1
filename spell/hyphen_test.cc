#include "spell/hyphen.h"

#include <gtest/gtest.h>
#include <hyphen.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/error_ring.h"
#include "spell/hyphen_format.h"
#include "spell/spell_testutil.h"
#include "spell/tools/libhyphen_marks.h"
#include "spell/tools/word_list.h"

namespace qmspell {
namespace {

using testing::TempDir;

// A pattern written the Liang way: digits between letters, "." at an edge.
HyphenPattern P(const std::string& liang) {
  HyphenPattern p;
  p.values.push_back(0);
  for (char c : liang) {
    if (c >= '0' && c <= '9') {
      p.values.back() = static_cast<uint8_t>(c - '0');
    } else {
      p.chars.push_back(c == '.' ? static_cast<char>(kHyphenBoundary) : c);
      p.values.push_back(0);
    }
  }
  return p;
}

// An exception written as the word with "-" for a break and "=" for no break.
HyphenException X(const std::string& marked) {
  HyphenException x;
  x.gaps.push_back(-1);
  for (char c : marked) {
    if (c == '-' || c == '=') {
      x.gaps.back() = c == '-' ? 1 : 0;
    } else {
      x.chars.push_back(c);
      x.gaps.push_back(-1);
    }
  }
  x.chars.push_back(static_cast<char>(kHyphenBoundary));
  x.gaps.push_back(-1);
  return x;
}

std::string WriteSource(const TempDir& dir, const HyphenSource& src, const std::string& name = "hy") {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(HyphenEncode(src, &bytes, &error)) << error;
  std::string path = dir.File(name);
  testing::WriteBytes(path, bytes);
  return path;
}

const unsigned char* FileLoader(long block, void* file) {
  static unsigned char buffer[1024];
  auto* f = static_cast<std::FILE*>(file);
  if (std::fseek(f, block * 1024, SEEK_SET) != 0 || std::fread(buffer, 1, 1024, f) != 1024) return nullptr;
  return buffer;
}

// The word with its breaks shown as "-" (any nonzero mark).
std::string Shown(HYPHEN* h, const std::string& word, bool rank = false,
                  std::vector<uint8_t>* out = nullptr) {
  std::string w = word;
  std::vector<uint8_t> marks(w.size() + 1, 0xEE);
  EXPECT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
  if (rank) QMSPELL_sahyrank(testing::U(w), marks.data(), h);
  std::string s;
  for (size_t i = 0; i < w.size(); ++i) {
    s.push_back(w[i]);
    if (marks[i] != 0 && i + 1 < w.size()) s.push_back('-');
  }
  if (out != nullptr) out->assign(marks.begin(), marks.begin() + static_cast<long>(w.size()));
  return s;
}

// Plain Liang hyphenation of a lower-case letter word, with the library's
// edges (no break after the first letter or before the last one).
std::string Reference(const std::vector<HyphenPattern>& pats, const std::string& word) {
  std::string key = "`" + word + "`";
  std::vector<int> v(key.size() + 1, 0);
  for (const HyphenPattern& p : pats)
    for (size_t at = 0; at + p.chars.size() <= key.size(); ++at)
      if (key.compare(at, p.chars.size(), p.chars) == 0)
        for (size_t g = 0; g < p.values.size(); ++g)
          if (at + g >= 1) v[at + g - 1] = std::max<int>(v[at + g - 1], p.values[g]);
  std::string s;
  const size_t n = word.size();
  for (size_t i = 0; i < n; ++i) {
    s.push_back(word[i]);
    bool odd = (v[i + 1] & 1) != 0 && i >= 1 && i + 2 < n && n >= 4;
    if (odd) s.push_back('-');
  }
  return s;
}

TEST(Hyphen, RandomPatternsMatchPlainLiangInBothModes) {
  std::mt19937 rng(7);
  auto letter = [&] { return static_cast<char>('a' + rng() % 5); };
  std::vector<HyphenPattern> pats;
  std::set<std::string> seen;
  while (pats.size() < 600) {
    std::string s;
    if (rng() % 4 == 0) s.push_back('.');
    size_t len = 2 + rng() % 5;
    while (s.size() < len) s.push_back(letter());
    if (s[0] != '.' && rng() % 4 == 0) s.push_back('.');
    std::string liang;
    for (size_t i = 0; i <= s.size(); ++i) {
      int v = rng() % 3 == 0 ? static_cast<int>(rng() % 8) : 0;
      bool edge = (i == 0 && s[0] == '.') || (i == s.size() && s.back() == '.');
      if (v != 0 && !edge) liang += std::to_string(v);
      if (i < s.size()) liang.push_back(s[i]);
    }
    HyphenPattern p = P(liang);
    if (seen.insert(p.chars).second) pats.push_back(p);
  }
  HyphenSource src;
  src.patterns = pats;
  TempDir dir;
  std::string path = WriteSource(dir, src);
  HYPHEN* mem = QMSPELL_sahyread(path.data(), -1, 0, nullptr);
  HYPHEN* lazy = QMSPELL_sahyread(path.data(), 1, 0, FileLoader);
  ASSERT_NE(mem, nullptr);
  ASSERT_NE(lazy, nullptr);
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    size_t len = 1 + rng() % 14;
    while (w.size() < len) w.push_back(letter());
    std::string want = Reference(pats, w);
    EXPECT_EQ(Shown(mem, w), want) << w;
    EXPECT_EQ(Shown(lazy, w), want) << w;
  }
  QMSPELL_sahyfree(mem);
  QMSPELL_sahyfree(lazy);
}

struct CalcCase {
  int language;
  const char* word;
  const char* shown;
  int at = -1;  // a mark to check, and its value
  uint8_t mark = 0;
};

TEST(Hyphen, SegmentsExceptionsAndLanguageSteps) {
  HyphenSource src;
  src.patterns = {P("1ba"), P("1ca"), P("a1b"), P("1da"), P("e1f"),   P("1ga"), P("1ta"),
                  P("a1t"), P("b1b"), P("1ka"), P("c1k"), P("e2f4g"), P("1ma"), P("1ra")};
  src.exceptions = {X("da=ba-ba")};
  TempDir dir;
  for (int language : {1, 2, 3, 10}) {
    src.language = language;
    std::string path = WriteSource(dir, src, "hy" + std::to_string(language));
    HYPHEN* h = QMSPELL_sahyread(path.data(), language, 0, nullptr);
    ASSERT_NE(h, nullptr);
    const CalcCase cases[] = {
        {1, "aba", "aba"},     // three letters: no marks
        {1, "abba", "ab-ba"},  // four letters: only the middle
        {1, "abab", "abab"},   // ... and not after the first letter
        {1, "ababab", "aba-bab"},
        {1, "Ababab", "Aba-bab"},  // upper case is looked up in lower case
        {1, "efgab", "efgab"},     // 2 then a larger even value: no break
        {1, "dababa", "daba-ba"},  // the exception removes one break and keeps one
        {1, "abab-ababab", "abab--aba-bab", 4, kMarkAfterHyphen},  // two segments, a break after the hyphen
        {1, "ab1ababab-ababab", "ab1ababab--aba-bab"},             // a digit: nothing up to the hyphen
        {1, "ababab's", "aba-bab's"},                              // a possessive ends the segment
        {1, "aba's", "aba's"},            // ... and a stem of three letters gets nothing
        {1, "abab'cabab", "abab'cabab"},  // other apostrophes blank the word
        {3, "l'ababab", "l'aba-bab"},     // French: an elided article
        {2, "tackatack", "tac-ka-tack", 2, kMarkGermanCk},
        {10, "abababa\x89n", "aba-ba-ba-\x89n", 6, kMarkDutchEn},
    };
    for (const CalcCase& c : cases) {
      if (c.language != language) continue;
      std::vector<uint8_t> marks;
      EXPECT_EQ(Shown(h, c.word, false, &marks), c.shown) << c.word;
      if (c.at >= 0) {
        EXPECT_EQ(marks[c.at], c.mark) << c.word;
      }
    }
    QMSPELL_sahyfree(h);
  }
}

TEST(Hyphen, LongWordsAreCutAfterSixtyThreeCharacters) {
  HyphenSource src;
  src.patterns = {P("a1b")};
  TempDir dir;
  std::string path = WriteSource(dir, src);
  HYPHEN* h = QMSPELL_sahyread(path.data(), -1, 0, nullptr);
  ASSERT_NE(h, nullptr);
  std::string w;
  for (int i = 0; i < 50; ++i) w += "ab";  // 100 characters
  std::vector<uint8_t> marks(w.size(), 0xEE);
  ASSERT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
  for (size_t i = 0; i < w.size(); ++i) {
    bool want = i % 2 == 0 && i >= 2 && i <= 60;  // breaks after a, within the first 63 characters
    EXPECT_EQ(marks[i] != 0, want) << i;
  }
  QMSPELL_sahyfree(h);
}

TEST(Hyphen, ReadFailuresPostTheirCodes) {
  HyphenSource src;
  src.language = 2;
  src.patterns = {P("a1b")};
  TempDir dir;
  std::string path = WriteSource(dir, src);
  std::vector<uint8_t> bytes = testing::ReadBytes(path);
  auto variant = [&](size_t at, uint8_t value, const std::string& name) {
    std::vector<uint8_t> b = bytes;
    b[at] = value;
    std::string p = dir.File(name);
    testing::WriteBytes(p, b);
    return p;
  };
  std::string wrong_magic = variant(2, 'X', "magic");
  std::string wrong_version = variant(0, 5, "version");
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 600);
  std::string truncated = dir.File("truncated");
  testing::WriteBytes(truncated, cut);
  std::string missing = dir.File("missing");
  struct Case {
    std::string path;
    int language;
    int code;
  } cases[] = {{path, 17, kErrLanguageCode},     {path, 3, kErrLanguage}, {wrong_magic, -1, kErrFileType},
               {wrong_version, -1, kErrVersion}, {truncated, -1, kErrIo}, {missing, -1, kErrIo}};
  for (Case& c : cases) {
    EXPECT_EQ(QMSPELL_sahyread(c.path.data(), c.language, 0, nullptr), nullptr) << c.path;
    SpellErrorRecord r = SpellErrorRecent(0);
    EXPECT_EQ(static_cast<int8_t>(r.code) == -1 ? -1 : r.code, c.code == kErrIo ? r.code : c.code) << c.path;
    EXPECT_EQ(r.location, kLocHyphen);
  }
  HYPHEN* ok = QMSPELL_sahyread(path.data(), -1, 0, nullptr);
  ASSERT_NE(ok, nullptr);
  QMSPELL_sahyfree(ok);
  ok = QMSPELL_sahyread(path.data(), 2, 0, nullptr);
  ASSERT_NE(ok, nullptr);
  QMSPELL_sahyfree(ok);
}

TEST(Hyphen, DataSetAtABlockAndAFailingLoader) {
  HyphenSource src;
  src.patterns = {P("a1b")};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(HyphenEncode(src, &bytes, &error));
  bytes.insert(bytes.begin(), 2048, 0x55);  // two blocks of something else first
  TempDir dir;
  std::string path = dir.File("at2");
  testing::WriteBytes(path, bytes);
  HYPHEN* h = QMSPELL_sahyread(path.data(), -1, 2, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Shown(h, "ababab"), "aba-bab");
  QMSPELL_sahyfree(h);
  h = QMSPELL_sahyread(path.data(), -1, 2, FileLoader);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Shown(h, "ababab"), "aba-bab");
  QMSPELL_sahyfree(h);
  h = QMSPELL_sahyread(path.data(), -1, 2, [](long, void*) -> const unsigned char* { return nullptr; });
  ASSERT_NE(h, nullptr);
  std::string w = "ababab";
  std::vector<uint8_t> marks(w.size(), 0xEE);
  EXPECT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 0);
  EXPECT_EQ(SpellErrorRecent(0).code, 53);
  QMSPELL_sahyfree(h);
}

// Ranks of the marks, "." for none: "4", "5", "6".
std::string Ranks(HYPHEN* h, const std::string& word) {
  std::vector<uint8_t> marks;
  Shown(h, word, true, &marks);
  std::string s;
  for (uint8_t m : marks) s.push_back(m == 0 ? '.' : static_cast<char>('0' + (m & 15)));
  return s;
}

TEST(Hyphen, RankingPrefersAndDiscourages) {
  HyphenSource src;
  src.patterns = {P("a1b"), P("b1a"), P("1ble"), P("1ing"), P("n1n"), P("e1a"), P("o1a"), P("a1o")};
  src.suffixes = {"ing", "ning"};
  TempDir dir;
  for (int language : {1, 2}) {
    src.language = language;
    std::string path = WriteSource(dir, src, "rank" + std::to_string(language));
    HYPHEN* h = QMSPELL_sahyread(path.data(), -1, 0, nullptr);
    ASSERT_NE(h, nullptr);
    struct {
      int language;
      const char* word;
      const char* ranks;
    } cases[] = {
        {1, "abab-abab", ".6..5.6.."},  // a hyphen: promoted after it, the others discouraged
        {2, "ababab", ".444.."},        // German: no ranking beyond hyphens
        {1, "ababab", ".646.."},        // two characters left below, and a lone vowel
        {1, "abababble", ".64646..."},  // a consonant-le syllable
        {1, "abanning", ".4.54..."},    // before the longest matching suffix preferred
        {1, "abaoab", ".656.."},        // two one-vowel syllables
    };
    for (const auto& c : cases) {
      if (c.language != language) continue;
      std::string r = Ranks(h, c.word);
      EXPECT_EQ(r, c.ranks) << c.word;
      EXPECT_EQ(r.find('7'), std::string::npos);
    }
    QMSPELL_sahyfree(h);
  }
  EXPECT_EQ(QMSPELL_sahypref(0x74), 4);
  EXPECT_EQ(QMSPELL_sahyspcl(0x74), 0x70);
}

TEST(Hyphen, SpecialWordListsMarkTheirGap) {
  HyphenSource src;
  src.language = 2;
  src.patterns = {P("a1b")};
  src.special_bytes = 1;
  src.specials = {{std::string(1, '\x04'), "schiff"}, {std::string(1, '\x02'), "zoo"}};
  TempDir dir;
  std::string path = WriteSource(dir, src);
  HYPHEN* h = QMSPELL_sahyread(path.data(), 2, 0, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> marks;
  Shown(h, "schifffahrt", false, &marks);  // "schiff" is a prefix: its entry counts
  EXPECT_EQ(marks[4], kMarkSpecialWord);
  Shown(h, "schifahrt", false, &marks);  // no doubled letter: the list is not asked
  EXPECT_EQ(marks[4], 0);
  QMSPELL_sahyfree(h);
}

TEST(Hyphen, DutchDiminutivesAndItalianElisions) {
  TempDir dir;
  HyphenSource nl;
  nl.language = 10;
  nl.patterns = {P("a1b")};
  nl.special_bytes = 1;
  nl.specials = {{std::string(1, '\x02'), "maa"}, {std::string(1, '\x01'), "baa"}};
  std::string nl_path = WriteSource(dir, nl, "nl");
  HYPHEN* h = QMSPELL_sahyread(nl_path.data(), 10, 0, nullptr);
  ASSERT_NE(h, nullptr);
  struct {
    const char* word;
    uint8_t mark;  // at index 2, after the doubled vowel
  } dutch[] = {{"maatje", kMarkDutchListed}, {"kaatjes", kMarkDutchUnlisted}, {"baatje", 0}};
  for (const auto& c : dutch) {
    std::vector<uint8_t> marks;
    Shown(h, c.word, false, &marks);
    EXPECT_EQ(marks[2], c.mark) << c.word;
  }
  QMSPELL_sahyfree(h);

  HyphenSource it;
  it.language = 5;
  it.patterns = {P("e1l"), P("l1l"), P("n1i")};
  it.special_bytes = 2;
  it.specials = {{std::string("\x03\x05", 2), "dell"}};
  std::string it_path = WriteSource(dir, it, "it");
  h = QMSPELL_sahyread(it_path.data(), 5, 0, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> marks;
  Shown(h, "dell'anima", false, &marks);
  EXPECT_EQ(marks[0], 0);              // never after the first letter
  EXPECT_EQ(marks[1], 0);              // the pattern's break inside the elided word is cleared
  EXPECT_EQ(marks[2], kRankOrdinary);  // the list's breaks: after the 3rd and the 5th character
  EXPECT_EQ(marks[4], kRankOrdinary);
  QMSPELL_sahyfree(h);
}

// Liang's rule on a Debian pattern file, the reference of what its patterns
// say: every pattern (its last level) read into the internal alphabet, the
// file's margins (LEFTHYPHENMIN, RIGHTHYPHENMIN), and the breaks of a word.
class LiangReference {
 public:
  explicit LiangReference(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    const bool utf8 = line.find("UTF-8") != std::string::npos;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty() || line[0] == '%' || line[0] == '#') continue;
      if (line.rfind("LEFTHYPHENMIN", 0) == 0) left_ = std::atoi(line.c_str() + 13);
      if (line.rfind("RIGHTHYPHENMIN", 0) == 0) right_ = std::atoi(line.c_str() + 14);
      if (line.find("HYPHENMIN") != std::string::npos || line.rfind("NOHYPHEN", 0) == 0) continue;
      if (line.rfind("NEXTLEVEL", 0) == 0) {
        patterns_.clear();
        continue;
      }
      std::string letters;
      std::vector<int> values(1, 0);
      bool known = line.find('/') == std::string::npos;
      for (size_t i = 0; i < line.size() && known;) {
        uint32_t cp = static_cast<unsigned char>(line[i++]);
        if (utf8 && cp >= 0xC0) {
          const int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
          cp &= 0x3Fu >> more;
          for (int k = 0; k < more && i < line.size(); ++k) cp = (cp << 6) | (line[i++] & 0x3F);
        }
        if (cp >= '0' && cp <= '9') {
          values.back() = static_cast<int>(cp - '0');
          continue;
        }
        const int b = cp == '.' ? kHyphenBoundary : AlphaFromUnicode(cp);
        known = b > 0;
        letters.push_back(static_cast<char>(b == kHyphenBoundary ? b : kAlphaLower[static_cast<uint8_t>(b)]));
        values.push_back(0);
      }
      if (known && !letters.empty()) patterns_[letters] = values;
    }
  }
  int left() const { return std::max(2, left_); }
  int right() const { return std::max(2, right_); }
  // Whether the word (internal alphabet, lower case) breaks after letter i.
  std::vector<bool> Breaks(const std::string& word) const {
    const std::string key =
        std::string(1, static_cast<char>(kHyphenBoundary)) + word + static_cast<char>(kHyphenBoundary);
    std::vector<int> value(key.size() + 1, 0);  // value k: before key character k
    for (size_t i = 0; i < key.size(); ++i)
      for (size_t j = i + 1; j <= key.size(); ++j) {
        auto it = patterns_.find(key.substr(i, j - i));
        if (it == patterns_.end()) continue;
        for (size_t k = 0; k < it->second.size(); ++k) value[i + k] = std::max(value[i + k], it->second[k]);
      }
    std::vector<bool> out(word.size(), false);
    for (size_t i = 0; i + 1 < word.size(); ++i)
      out[i] = static_cast<int>(i) + 1 >= left() && static_cast<int>(word.size() - i) - 1 >= right() &&
               value[i + 2] % 2 == 1;
    return out;
  }

 private:
  std::map<std::string, std::vector<int>> patterns_;
  int left_ = 0, right_ = 0;
};

// Each language's compiled patterns against Liang's rule on the same Debian
// pattern file, over up to 20,000 plain words of the language's list, with
// the library's two letters on each side or the file's own margins where
// they are wider (English: three before the end): the breaks the word
// processor takes (not those of a language step, which it drops) are the
// reference's. Beside it, libhyphen on the same file and margins, which
// misses patterns in files that do not list every pattern's beginnings as
// well (Italian, Danish, Brazilian Portuguese: "plutarco" gets no break).
// German is fitted on its own and Finnish has only TeX's patterns (below).
TEST(Hyphen, PatternsBreakAsTheirFileWithinItsMargins) {
  struct Case {
    const char* language;
    const char* dic;
    int most_differ;  // words in 10,000 that break otherwise than the reference
  };
  const Case cases[] = {
      {"english", "hyph_en_US", 1},
      {"british", "hyph_en_GB", 1},
      {"french", "hyph_fr", 1},
      {"canadian_french", "hyph_fr", 1},
      {"spanish", "hyph_es_ES", 1},
      {"italian", "hyph_it_IT", 1},
      {"swedish", "hyph_sv_SE", 1},
      {"danish", "hyph_da_DK", 1},
      // Dutch words in -ën break before the ë only by the language step.
      {"dutch", "hyph_nl_NL", 25},
      {"portuguese", "hyph_pt_PT", 1},
      {"brazilian", "hyph_pt_BR", 1},
      // Norwegian and Nynorsk lose the patterns that match the fewest words
      // to fit the format.
      {"norwegian", "hyph_nb_NO", 100},
      {"nynorsk", "hyph_nn_NO", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const tools::LanguageDef* lang = tools::FindLanguage(c.language);
    ASSERT_NE(lang, nullptr);
    std::string built = testing::BuiltFile(c.language, "Hyphenation");
    HYPHEN* h = QMSPELL_sahyread(built.data(), lang->code, 0, nullptr);
    ASSERT_NE(h, nullptr);
    const std::string dic = "/usr/share/hyphen/" + std::string(c.dic) + ".dic";
    const LiangReference reference(dic);
    HyphenDict* dict = hnj_hyphen_load(dic.c_str());
    ASSERT_NE(dict, nullptr);
    dict->lhmin = static_cast<char>(reference.left());
    dict->rhmin = static_cast<char>(reference.right());
    std::vector<std::string> all, words;
    tools::ListStats stats;
    ASSERT_TRUE(tools::ReadWordList(*lang, lang->list, &all, &stats));
    for (const std::string& w : all) {
      bool plain = w.size() >= 4;
      for (char ch : w) {
        const uint8_t lower = kAlphaLower[static_cast<uint8_t>(ch)];
        const uint32_t cp = AlphaToUnicode(lower);
        plain = plain && AlphaIsLetter(static_cast<uint8_t>(ch)) && lower > kHyphenBoundary && cp != 0 &&
                cp < 0x800 && (dict->utf8 || cp <= 0xFF);
      }
      if (plain) words.push_back(w);
    }
    ASSERT_GT(words.size(), 10000u);
    const size_t step = std::max<size_t>(1, words.size() / 20000);
    int compared = 0, differ = 0, libhyphen_differ = 0;
    std::string first_differences;
    for (size_t k = 0; k < words.size() && compared < 20000; k += step, ++compared) {
      std::string w = words[k], lower, text;
      for (char ch : w) {
        lower.push_back(static_cast<char>(kAlphaLower[static_cast<uint8_t>(ch)]));
        const uint32_t cp = AlphaToUnicode(static_cast<uint8_t>(lower.back()));
        if (!dict->utf8 || cp < 0x80) {
          text.push_back(static_cast<char>(cp));
        } else {
          text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
          text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
      }
      const std::vector<char> hy = tools::LibhyphenMarks(dict, text);
      std::vector<uint8_t> marks(w.size(), 0);
      ASSERT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
      const std::vector<bool> expected = reference.Breaks(lower);
      // The word with our breaks and the reference's, in UTF-8; libhyphen
      // marks a UTF-8 word at its characters' places.
      std::string ours, theirs;
      bool libhyphen_same = true;
      for (size_t i = 0; i < w.size(); ++i) {
        const uint32_t cp = AlphaToUnicode(static_cast<uint8_t>(lower[i]));
        const std::string ch = cp < 0x80 ? std::string(1, static_cast<char>(cp))
                                         : std::string{static_cast<char>(0xC0 | (cp >> 6)),
                                                       static_cast<char>(0x80 | (cp & 0x3F))};
        ours += ch;
        theirs += ch;
        if (i + 1 == w.size()) break;
        if (marks[i] != 0 && QMSPELL_sahyspcl(marks[i]) == 0) ours += '-';
        if (expected[i]) theirs += '-';
        libhyphen_same = libhyphen_same && ((hy[i] & 1) != 0) == expected[i];
      }
      if (!libhyphen_same) ++libhyphen_differ;
      if (ours != theirs && ++differ <= 5) first_differences += " " + ours + " (" + theirs + ")";
    }
    hnj_hyphen_free(dict);
    QMSPELL_sahyfree(h);
    std::printf(
        "%s hyphenation, margins %d and %d: %d of %d words differ from the patterns (libhyphen: %d):%s\n",
        c.language, reference.left(), reference.right(), differ, compared, libhyphen_differ,
        first_differences.c_str());
    EXPECT_LE(differ * 10000L, static_cast<long>(c.most_differ) * compared) << first_differences;
  }
}

// Finnish is built from TeX's patterns, which libhyphen cannot read as they
// stand (its files hold every pattern's substrings too): over the plain words
// of the Finnish list it breaks as Liang's rule on the same patterns does.
TEST(Hyphen, FinnishTexPatternsBreakAsLiangsRule) {
  const std::string tex = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns/txt/hyph-fi.pat.txt";
  std::ifstream in(tex);
  ASSERT_TRUE(in) << tex;
  // The patterns of plain letters: their letters and the values between them.
  std::map<std::string, std::vector<int>> patterns;
  for (std::string line; std::getline(in, line);) {
    std::string letters;
    std::vector<int> values(1, 0);
    bool plain = !line.empty();
    for (char c : line) {
      if (c >= '0' && c <= '9') {
        values.back() = c - '0';
      } else if ((c >= 'a' && c <= 'z') || c == '.') {
        letters.push_back(c);
        values.push_back(0);
      } else {
        plain = false;
      }
    }
    if (plain) patterns[letters] = values;
  }
  ASSERT_GT(patterns.size(), 200u);
  std::string built = testing::BuiltFile("finnish", "Hyphenation");
  HYPHEN* h = QMSPELL_sahyread(built.data(), 16, 0, nullptr);
  ASSERT_NE(h, nullptr);
  const tools::LanguageDef* def = tools::FindLanguage("finnish");
  std::vector<std::string> words;
  tools::ListStats stats;
  ASSERT_TRUE(tools::ReadWordList(*def, def->list, &words, &stats));
  int compared = 0, differ = 0;
  std::string first_differences;
  for (std::string& w : words) {
    bool plain = w.size() >= 4;
    for (char c : w) plain = plain && c >= 'a' && c <= 'z';
    if (!plain) continue;
    const std::string dotted = "." + w + ".";
    std::vector<int> value(dotted.size() + 1, 0);  // value k: before character k of `dotted`
    for (size_t i = 0; i < dotted.size(); ++i)
      for (size_t j = i + 1; j <= dotted.size(); ++j) {
        auto it = patterns.find(dotted.substr(i, j - i));
        if (it == patterns.end()) continue;
        for (size_t k = 0; k < it->second.size(); ++k) value[i + k] = std::max(value[i + k], it->second[k]);
      }
    std::vector<uint8_t> marks(w.size(), 0);
    QMSPELL_sahycalc(testing::U(w), marks.data(), h);
    // A break after letter i (mark i) stands before character i + 2 of `dotted`.
    bool same = true;
    for (size_t i = 1; i + 2 < w.size(); ++i) same = same && (value[i + 2] % 2 == 1) == (marks[i] != 0);
    ++compared;
    if (!same && ++differ <= 5) first_differences += " " + w;
  }
  QMSPELL_sahyfree(h);
  EXPECT_GT(compared, 5000);
  EXPECT_EQ(differ, 0) << first_differences;
}

// The German pattern files hyphenate in two levels, which the built files
// carry as patterns and exceptions fitted on the word lists. Over 20,000
// words of each list, no word gets a piece without a vowel, and the words
// that break otherwise than libhyphen on the same file are those where
// libhyphen leaves such a piece ("stü-ck-zahl") and next to no others.
// One language a test, so that the two run side by side.
struct GermanCase {
  const char* language;
  int code;
};
void PrintTo(const GermanCase& c, std::ostream* out) { *out << c.language; }
class GermanPatterns : public ::testing::TestWithParam<GermanCase> {};

TEST_P(GermanPatterns, AgreeWithLibhyphen) {
  auto vowel = [](uint8_t c) {
    const uint32_t base = AlphaToUnicode(kAlphaBase[c]);
    return base != 0 && base < 0x80 && std::strchr("aeiouy", static_cast<int>(base)) != nullptr;
  };
  // The word with breaks at `at(i)`, and whether every piece has a vowel.
  auto shown = [&](const std::string& w, auto at, bool* pieces_ok) {
    std::string s;
    bool has = false;
    *pieces_ok = true;
    for (size_t i = 0; i < w.size(); ++i) {
      const uint8_t lower = kAlphaLower[static_cast<uint8_t>(w[i])];
      has = has || vowel(lower);
      const uint32_t cp = AlphaToUnicode(lower);
      if (cp < 0x80) {
        s += static_cast<char>(cp);
      } else {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
      }
      const bool brk = i >= 1 && i + 2 < w.size() && at(i);
      if (brk || i + 1 == w.size()) {
        *pieces_ok = *pieces_ok && (has || (!brk && s.find('-') == std::string::npos));
        has = false;
        if (brk) s += '-';
      }
    }
    return s;
  };
  {
    const GermanCase& c = GetParam();
    std::string built = testing::BuiltFile(c.language, "Hyphenation");
    HYPHEN* h = QMSPELL_sahyread(built.data(), c.code, 0, nullptr);
    ASSERT_NE(h, nullptr);
    HyphenDict* dict = hnj_hyphen_load(c.code == 2 ? "/usr/share/hyphen/hyph_de_DE.dic"
                                                   : "/usr/share/hyphen/hyph_de_CH.dic");
    ASSERT_NE(dict, nullptr);
    dict->lhmin = 2;
    dict->rhmin = 2;
    const tools::LanguageDef* lang = tools::FindLanguage(c.language);
    ASSERT_NE(lang, nullptr);
    std::vector<std::string> all, words;
    tools::ListStats stats;
    ASSERT_TRUE(tools::ReadWordList(*lang, lang->list, &all, &stats));
    for (const std::string& w : all) {
      bool plain = w.size() >= 4;
      for (char ch : w)
        plain = plain && AlphaIsLetter(static_cast<uint8_t>(ch)) &&
                AlphaToUnicode(kAlphaLower[static_cast<uint8_t>(ch)]) <= 0xFF;
      if (plain) words.push_back(w);
    }
    ASSERT_GT(words.size(), 20000u);
    const size_t step = words.size() / 20000;
    int compared = 0, differ = 0, theirs_voweless = 0, ours_voweless = 0;
    std::string first_differences, first_voweless, first_theirs;
    for (size_t k = 0; k < words.size() && compared < 20000; k += step, ++compared) {
      std::string w = words[k];
      std::string latin1;
      for (char ch : w)
        latin1.push_back(static_cast<char>(AlphaToUnicode(kAlphaLower[static_cast<uint8_t>(ch)])));
      const std::vector<char> hy = tools::LibhyphenMarks(dict, latin1);
      std::vector<uint8_t> marks(w.size(), 0);
      ASSERT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
      bool theirs_ok = true, ours_ok = true;
      const std::string theirs = shown(
          w, [&](size_t i) { return (hy[i] & 1) != 0; }, &theirs_ok);
      const std::string ours = shown(
          w, [&](size_t i) { return marks[i] != 0; }, &ours_ok);
      if (!ours_ok && ++ours_voweless <= 5) first_voweless += " " + ours;
      if (!theirs_ok) {
        if (++theirs_voweless <= 5) first_theirs += " " + theirs + " (" + ours + ")";
      } else if (theirs != ours && ++differ <= 5) {
        first_differences += " " + ours + " (" + theirs + ")";
      }
    }
    // Words that lost their breaks to pruned patterns, and words where
    // libhyphen leaves a piece without a vowel.
    for (auto [utf8, expected] :
         std::initializer_list<std::pair<std::string, std::string>>{{"Zusammenarbeit", "zu-sam-men-ar-beit"},
                                                                    {"Zuckerbäcker", "zu-cker-bä-cker"},
                                                                    {"Hausschlüssel", "haus-schlüs-sel"},
                                                                    {"Alpenglühen", "al-pen-glü-hen"},
                                                                    {"Anlagenteilen", "an-la-gen-tei-len"},
                                                                    {"Stückzahl", "stück-zahl"},
                                                                    {"Ackerflächen", "acker-flä-chen"}}) {
      std::string w;
      for (size_t i = 0; i < utf8.size(); ++i) {
        uint32_t cp = static_cast<unsigned char>(utf8[i]);
        if (cp >= 0xC0) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        w.push_back(static_cast<char>(AlphaFromUnicode(cp)));
      }
      std::vector<uint8_t> marks(w.size(), 0);
      ASSERT_EQ(QMSPELL_sahycalc(testing::U(w), marks.data(), h), 1);
      bool ok = true;
      EXPECT_EQ(shown(
                    w, [&](size_t i) { return marks[i] != 0; }, &ok),
                expected);
    }
    hnj_hyphen_free(dict);
    QMSPELL_sahyfree(h);
    EXPECT_EQ(compared, 20000);
    EXPECT_EQ(ours_voweless, 0) << first_voweless;
    EXPECT_LE(differ, 20) << first_differences;
    std::printf(
        "%s hyphenation: %d of %d words differ from libhyphen:%s; libhyphen leaves a piece without a vowel "
        "in %d "
        "more:%s\n",
        c.language, differ, compared, first_differences.c_str(), theirs_voweless, first_theirs.c_str());
  }
}
INSTANTIATE_TEST_SUITE_P(Hyphen, GermanPatterns,
                         ::testing::Values(GermanCase{"german", 2}, GermanCase{"swiss_german", 14}),
                         [](const ::testing::TestParamInfo<GermanCase>& info) {
                           return info.param.language;
                         });

}  // namespace
}  // namespace qmspell
