#include "spell/thesaurus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "spell/error_ring.h"
#include "spell/lexicon_file.h"
#include "spell/spell_testutil.h"
#include "spell/thesaurus_format.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

using testing::TempDir;

struct Lines {
  char buf[80][256] = {};
  char* ptr[80];
  Lines() {
    for (int i = 0; i < 80; ++i) ptr[i] = buf[i];
  }
};

std::vector<std::string> List(char** list) {
  std::vector<std::string> out;
  for (char** p = list; p != nullptr && *p != nullptr; ++p) out.push_back(*p);
  return out;
}

class ThesaurusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QMSPELL_thesclose();
    if (lex_ != nullptr) QMSPELL_lexclose(lex_);
    testing::ResetLibrary();
  }
  bool Open(const std::string& language, const std::string& path) {
    if (!testing::UseBuiltLanguage(language)) return false;
    std::string p = path;
    lex_ = QMSPELL_lexopen(0, 0, p.data(), 0);
    return lex_ != nullptr && QMSPELL_thesopen(lex_) == 1;
  }
  // A word's entry in the active language's coding.
  static std::vector<uint8_t> Encoded(const std::string& w) {
    uint8_t enc[kEncodedMax];
    const int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w.c_str()), enc, sizeof enc, false);
    return std::vector<uint8_t>(enc, enc + std::max(n, 0));
  }
  // A lexicon of the sorted entries, written to `path` and opened without
  // a thesaurus (its bytes in `bytes`); null when it cannot be made.
  static LEX* PlainLexicon(const std::vector<LexEntry>& entries, const std::string& path,
                           std::vector<uint8_t>* bytes) {
    LexiconOptions opt;
    opt.language = 1;
    opt.k1 = State().active_phon->k1;
    std::string error;
    *bytes = LexiconEncode(opt, entries, &error);
    EXPECT_FALSE(bytes->empty()) << error;
    if (bytes->empty()) return nullptr;
    testing::WriteBytes(path, *bytes);
    std::string p = path;
    return QMSPELL_lexopen(0, 0, p.data(), 0);
  }
  // The number of an entry in a lexicon, -1 when it has none.
  static long EntryNumber(LEX& lex, const std::vector<uint8_t>& e) {
    long found = -1;
    LexiconWalk(lex, e, [&](const uint8_t* w, int l, const uint8_t*, int, long n) {
      if (static_cast<size_t>(l) == e.size() && std::memcmp(w, e.data(), e.size()) == 0) found = n;
      return false;
    });
    return found;
  }
  // The plain lexicon (closed here) with the thesaurus of `src` attached,
  // written to `path` and opened with it as English's thesaurus.
  bool OpenAttached(LEX* plain, const std::vector<uint8_t>& lexicon, ThesaurusSource src,
                    const std::string& path) {
    src.places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
    const long end = (plain->first_block + plain->block_count) * 1024L;
    QMSPELL_lexclose(plain);
    testing::WriteBytes(path, ThesaurusAttach(lexicon, end, ThesaurusEncode(src)));
    std::string p = path;
    lex_ = QMSPELL_lexopen(0, 0, p.data(), 0);
    if (lex_ == nullptr || QMSPELL_thesopen(lex_) != 1) return false;
    QMSPELL_engsetths();
    return true;
  }
  LEX* lex_ = nullptr;
};

struct BuiltCase {
  const char* language;
  void (*setter)();
  const char* word;
  const char* part;     // the first meaning line starts "1) " and this
  const char* synonym;  // found in one of the lists of the first meanings
};

TEST_F(ThesaurusTest, BuiltThesauriGiveMeaningsAndSynonyms) {
  const BuiltCase cases[] = {
      {"english", QMSPELL_engsetths, "happy", "1) adj", "glad"},
      {"english", QMSPELL_engsetths, "Dog", "1) noun", "Frump"},  // the looked-up word's capital passes on
      {"german", QMSPELL_grmsetths, "Haus", "1) ", "Heim"},
      // French blocks hold more than 512 short words when not capped: every
      // synonym must come back as itself, not as a neighbour's number.
      {"french", QMSPELL_frnsetths, "maison", "1) n", "entreprise"},
  };
  for (const BuiltCase& c : cases) {
    ASSERT_TRUE(Open(c.language, testing::BuiltFile(c.language, "Thesaurus"))) << c.language;
    c.setter();
    Lines lines;
    std::string w = c.word;
    int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
    ASSERT_GT(n, 0) << c.word;
    EXPECT_EQ(std::string(lines.buf[0]).rfind(c.part, 0), 0u) << lines.buf[0];
    bool found = false;
    for (int m = 1; m <= n && !found; ++m) {
      char** lists[kThesGroups];
      ASSERT_NE(QMSPELL_thesinfo(m, lists), nullptr);
      for (char** l : lists)
        for (const std::string& s : List(l)) {
          EXPECT_NE(s, c.word);  // the word itself is never among its synonyms
          found = found || s == c.synonym;
        }
    }
    EXPECT_TRUE(found) << c.word;
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
    testing::ResetLibrary();
  }
}

// The built English meanings carry WordNet's glosses, and a meaning lists
// each synonym once over all its groups (lazy's "slow" once, not once as a
// similar term and again in group 0).
TEST_F(ThesaurusTest, BuiltEnglishMeaningsHaveGlossesAndNoSynonymTwice) {
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  QMSPELL_engsetths();
  struct {
    const char* word;
    const char* gloss;  // in one of its meaning lines
  } cases[] = {{"lazy", "moving slowly and gently"},
               {"lazy", "disinclined to work or exertion"},
               {"happy", "enjoying or showing or marked by joy or pleasure"}};
  for (const auto& c : cases) {
    Lines lines;
    std::string w = c.word;
    const int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
    ASSERT_GT(n, 0) << c.word;
    bool glossed = false;
    for (int m = 1; m <= n; ++m) {
      glossed = glossed || std::string(lines.buf[m - 1]).find(c.gloss) != std::string::npos;
      char** lists[kThesGroups];
      ASSERT_NE(QMSPELL_thesinfo(m, lists), nullptr);
      std::set<std::string> seen;
      for (char** l : lists)
        for (const std::string& s : List(l))
          EXPECT_TRUE(seen.insert(s).second) << c.word << " " << m << ": " << s;
    }
    EXPECT_TRUE(glossed) << c.word << ": " << lines.buf[0];
  }
  QMSPELL_thesclose();
}

// The word number of a word of the built English lexicon.
long NumberOf(LEX* lex, const char* word) {
  uint8_t folded[64], enc[kEncodedMax];
  std::string w = word;
  QMSPELL_doflags(testing::U(w), folded, 64);
  int len = SpellEncodeWord(folded, enc, sizeof enc, false);
  long found = -1;
  LexiconWalk(*lex, std::vector<uint8_t>(enc, enc + len),
              [&](const uint8_t* e, int l, const uint8_t*, int, long n) {
                if (l == len && std::memcmp(e, enc, static_cast<size_t>(l)) == 0) found = n;
                return false;
              });
  return found;
}

// Phrases among the synonyms are words of the thesaurus file's own lexicon,
// shown as typed: oven keeps its one meaning, a phrase looked up in turn has
// its meanings, and the Dictionary, which the speller verifies and suggests
// from, holds none of them.
TEST_F(ThesaurusTest, BuiltThesauriHoldTheirPhrasesInTheirOwnLexicon) {
  struct {
    const char* language;
    void (*setter)();
    const char* word;
    const char* phrase;  // among the synonyms of one of its meanings
  } cases[] = {{"english", QMSPELL_engsetths, "oven", "kitchen appliance"},
               {"english", QMSPELL_engsetths, "kitchen appliance", "home appliance"},
               {"german", QMSPELL_grmsetths, "abwesend", "nicht daheim"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(Open(c.language, testing::BuiltFile(c.language, "Thesaurus")));
    c.setter();
    Lines lines;
    std::string w = c.word;
    const int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
    ASSERT_GT(n, 0);
    bool found = false;
    for (int m = 1; m <= n; ++m) {
      char** lists[kThesGroups];
      ASSERT_NE(QMSPELL_thesinfo(m, lists), nullptr);
      for (char** l : lists)
        for (const std::string& s : List(l)) found = found || s == c.phrase;
    }
    EXPECT_TRUE(found);
    EXPECT_GE(NumberOf(lex_, c.phrase), 0);
    std::string dict = testing::BuiltFile(c.language, "Dictionary");
    LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(NumberOf(plain, c.phrase), -1);
    QMSPELL_lexclose(plain);
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
    testing::ResetLibrary();
  }
  // Oven's one synonym is that phrase.
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  QMSPELL_engsetths();
  Lines lines;
  std::string oven = "oven";
  ASSERT_EQ(QMSPELL_thesword(oven.data(), 1, 40, lines.ptr), 1);
  char** lists[kThesGroups];
  ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
  std::vector<std::string> all;
  for (char** l : lists)
    for (const std::string& s : List(l)) all.push_back(s);
  EXPECT_EQ(all, (std::vector<std::string>{"kitchen appliance"}));
}

// A thesaurus of 45 meanings for "dog" over the built English lexicon, in
// both layouts: paging, group selection and the errors of QMSPELL_thesinfo.
TEST_F(ThesaurusTest, PagingAndGroupsInBothLayouts) {
  for (bool layout_b : {false, true}) {
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
    std::string dict = testing::BuiltFile("english", "Dictionary");
    LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
    ASSERT_NE(plain, nullptr);
    long dog = NumberOf(plain, "dog"), cat = NumberOf(plain, "cat"), hound = NumberOf(plain, "hound");
    long puppy = NumberOf(plain, "puppy");
    ASSERT_GE(std::min({dog, cat, hound, puppy}), 0);
    ThesaurusSource src;
    src.layout_b = layout_b;
    src.max_meanings = 60;
    src.places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
    for (int i = 0; i < 45; ++i) {
      ThesaurusMeaning m;
      m.part_of_speech = i % 2 == 0 ? 5 : 10;
      m.groups[0] = {cat, dog, hound};
      if (i == 0) m.groups[3] = {puppy};
      src.entries[dog].push_back(m);
    }
    src.entries[cat].push_back(ThesaurusMeaning{5, {{dog}, {}, {}, {}, {}}, {}});
    long end = (plain->first_block + plain->block_count) * 1024L;
    QMSPELL_lexclose(plain);
    std::vector<uint8_t> file = ThesaurusAttach(testing::ReadBytes(dict), end, ThesaurusEncode(src));
    ASSERT_FALSE(file.empty());
    TempDir dir;
    std::string path = dir.File("th");
    testing::WriteBytes(path, file);
    lex_ = QMSPELL_lexopen(0, 0, path.data(), 0);
    ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
    EXPECT_EQ(QMSPELL_thesopen(lex_), 0);  // one thesaurus at a time
    QMSPELL_engsetths();
    EXPECT_EQ(QMSPELL_thesinfo(1, nullptr), nullptr);
    EXPECT_EQ(SpellErrorRecent(0).code, 109);
    Lines lines;
    std::string w = "dog";
    ASSERT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), 40);
    EXPECT_STREQ(lines.buf[0], "1) noun       ");
    EXPECT_STREQ(lines.buf[1], "2) verb       ");
    ASSERT_EQ(QMSPELL_thesword(w.data(), 41, 40, lines.ptr), 5);  // the same search goes on
    EXPECT_STREQ(lines.buf[0], "41) noun      ");
    EXPECT_EQ(QMSPELL_thesword(w.data(), 100, 10, lines.ptr), -1);
    char** lists[kThesGroups];
    ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
    EXPECT_EQ(List(lists[0]), (std::vector<std::string>{"cat", "hound"}));
    EXPECT_EQ(List(lists[3]), (std::vector<std::string>{"puppy"}));
    EXPECT_EQ(QMSPELL_thesinfo(46, lists), nullptr);
    EXPECT_EQ(SpellErrorRecent(0).code, 108);
    // Only group 0, and only nouns.
    QMSPELL_thescntrl((1L << 16) | (1L << 5));
    ASSERT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), 23);
    ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
    EXPECT_EQ(List(lists[0]).size(), 2u);
    for (int g = 1; g < kThesGroups; ++g) EXPECT_EQ(lists[g], nullptr);
    for (std::string none :
         {"zebra", "dog cat", "dog xqzt"})  // no entry; phrases have no meanings of their own
      EXPECT_EQ(QMSPELL_thesword(none.data(), 1, 40, lines.ptr), 0) << none;
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
    testing::ResetLibrary();
  }
}

// Glosses go through the prefix code and come back whole in both layouts:
// words that recur become symbols of their own, a meaning may have none, and
// one too long for its 255 bytes of code is cut at a word.
TEST_F(ThesaurusTest, GlossesComeBackInBothLayouts) {
  const std::string long_gloss = [] {
    std::string g;
    for (int i = 0; g.size() < 400; ++i)
      g += (i == 0 ? "" : " ") + std::string("qx") + std::to_string(i * 7919);
    return g;
  }();
  const std::vector<std::string> glosses = {"a domesticated carnivorous mammal", "",
                                            "informal term for a man; a mammal of the family",
                                            "mammal mammal", long_gloss};
  for (bool layout_b : {false, true}) {
    ASSERT_TRUE(testing::UseBuiltLanguage("english"));
    std::string dict = testing::BuiltFile("english", "Dictionary");
    LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
    ASSERT_NE(plain, nullptr);
    long dog = NumberOf(plain, "dog"), cat = NumberOf(plain, "cat");
    ASSERT_GE(std::min(dog, cat), 0);
    ThesaurusSource src;
    src.layout_b = layout_b;
    src.places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
    for (const std::string& g : glosses)
      src.entries[dog].push_back(ThesaurusMeaning{5, {{cat}, {}, {}, {}, {}}, g});
    long end = (plain->first_block + plain->block_count) * 1024L;
    QMSPELL_lexclose(plain);
    std::vector<uint8_t> file = ThesaurusAttach(testing::ReadBytes(dict), end, ThesaurusEncode(src));
    ASSERT_FALSE(file.empty());
    TempDir dir;
    std::string path = dir.File("th");
    testing::WriteBytes(path, file);
    lex_ = QMSPELL_lexopen(0, 0, path.data(), 0);
    ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
    QMSPELL_engsetths();
    Lines lines;
    std::string w = "dog";
    ASSERT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), static_cast<int>(glosses.size()));
    for (size_t i = 0; i < glosses.size(); ++i) {
      const std::string line = lines.buf[i];
      const std::string prefix = std::to_string(i + 1) + ") noun";
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      std::string shown = line.substr(prefix.size());
      shown.erase(0, shown.find_first_not_of(' '));
      if (i + 1 < glosses.size()) {
        EXPECT_EQ(shown, glosses[i]) << layout_b;
      } else {
        // Cut at a word, and no more than the thesaurus shows.
        EXPECT_FALSE(shown.empty());
        EXPECT_LE(shown.size(), static_cast<size_t>(kThesGlossShown) + 16);
        EXPECT_EQ(long_gloss.rfind(shown, 0), 0u) << shown;
      }
    }
    char** lists[kThesGroups];
    ASSERT_NE(QMSPELL_thesinfo(3, lists), nullptr);
    EXPECT_EQ(List(lists[0]), (std::vector<std::string>{"cat"}));
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
    testing::ResetLibrary();
  }
}

// What a search decoded stays with the thesaurus it came from: the same
// file rewritten with other meanings and opened again answers afresh.
TEST_F(ThesaurusTest, ReopenedThesaurusAnswersFromItsOwnData) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::string dict = testing::BuiltFile("english", "Dictionary");
  LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
  ASSERT_NE(plain, nullptr);
  long dog = NumberOf(plain, "dog"), cat = NumberOf(plain, "cat"), hound = NumberOf(plain, "hound");
  ASSERT_GE(std::min({dog, cat, hound}), 0);
  const long places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
  const long end = (plain->first_block + plain->block_count) * 1024L;
  QMSPELL_lexclose(plain);
  TempDir dir;
  std::string path = dir.File("th");
  struct Version {
    int meanings;
    long synonym;
    const char* shown;
  };
  for (const Version& v : {Version{3, cat, "cat"}, Version{1, hound, "hound"}, Version{2, cat, "cat"}}) {
    ThesaurusSource src;
    src.places = places;
    for (int i = 0; i < v.meanings; ++i)
      src.entries[dog].push_back(ThesaurusMeaning{5, {{v.synonym}, {}, {}, {}, {}}, {}});
    testing::WriteBytes(path, ThesaurusAttach(testing::ReadBytes(dict), end, ThesaurusEncode(src)));
    lex_ = QMSPELL_lexopen(0, 0, path.data(), 0);
    ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
    QMSPELL_engsetths();
    Lines lines;
    std::string w = "dog";
    EXPECT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), v.meanings);
    char** lists[kThesGroups];
    ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
    EXPECT_EQ(List(lists[0]), (std::vector<std::string>{v.shown}));
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
  }
}

struct InflectedCase {
  const char* word;
  const char* line;     // found in the first meaning line
  const char* synonym;  // found, inflected, in some group 0 list
};

// Inflected English words offer the meanings of their base forms, named as
// such, with the synonyms of group 0 brought into the same form.
TEST_F(ThesaurusTest, EnglishInflectedWordsUseTheirBaseForms) {
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  QMSPELL_engsetths();
  const InflectedCase cases[] = {
      {"mice", "plural of mouse", "shiners"}, {"ran", "past of run", "escaped"},
      {"went", "past of go", "moved"},        {"happier", "comparative of happy", "more felicitous"},
      {"dogs", "plural of dog", "frumps"},
  };
  for (const InflectedCase& c : cases) {
    Lines lines;
    std::string w = c.word;
    int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
    ASSERT_GT(n, 0) << c.word;
    EXPECT_NE(std::string(lines.buf[0]).find(c.line), std::string::npos) << lines.buf[0];
    bool found = false;
    for (int m = 1; m <= n && !found; ++m) {
      char** lists[kThesGroups];
      ASSERT_NE(QMSPELL_thesinfo(m, lists), nullptr);
      for (const std::string& s : List(lists[0]))
        found = found || s == c.synonym || s.find(std::string(c.synonym) + " or ") == 0;
    }
    EXPECT_TRUE(found) << c.word;
  }
}

// Irregular forms straight from the built English list: words found in any
// block, and words between, before and after the entries found in none.
TEST_F(ThesaurusTest, EnglishIrregularFormsFoundInTheirBlocks) {
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  const struct {
    const char* word;
    int code;  // -1: not in the list
    const char* targets;
  } cases[] = {
      {"went", 4, "go"},      {"mice", 28, "mouse"}, {"children", 28, "child"},
      {"geese", 28, "goose"}, {"", -1, ""},          {"a", -1, ""},
      {"wen", -1, ""},        {"wentz", -1, ""},     {"zzzzzz", -1, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[200];
    EXPECT_EQ(ThesIrregularLookup(reinterpret_cast<const uint8_t*>(c.word), out, sizeof out, 255), c.code)
        << c.word;
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.targets) << c.word;
  }
}

// The English base-form rules straight, over the built thesaurus's lexicon
// and irregular forms: the first candidate and its inflection code.
TEST_F(ThesaurusTest, EnglishBaseFormsByTheSuffixRules) {
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  ThesRoutines r{};
  InstallEnglishThesaurus(r);
  const struct {
    const char* word;
    const char* base;  // null: no base form
    int code;
  } cases[] = {
      {"are", "be", 29},  // a suffix row as long as the word
      {"am", "be", 31},
      {"a", nullptr, 0},        // but no empty stem: not a plural of "um"
      {"reliable", "rely", 9},  // after i: + ate, then -y
      {"appreciable", "appreciate", 9},
      {"indices", "index", 0},  // after -ce: -x, -ex (code by the irregular list or the rules)
      {"matrices", "matrix", 0},
      {"happily", "happy", 17},
      {"flies", "fly", 0},
      {"stopped", "stop", 0},
      {"led", "lead", 0},  // irregular forms chosen by use
      {"leaves", "leaf", 0},
  };
  for (const auto& c : cases) {
    uint8_t* words[kThesCandidates];
    const ThesInflection* records[kThesCandidates];
    int found = r.base_forms(reinterpret_cast<const uint8_t*>(c.word), words, records);
    if (c.base == nullptr) {
      EXPECT_EQ(found, 0) << c.word;
      continue;
    }
    ASSERT_EQ(found, 1) << c.word;
    std::vector<std::string> bases;
    for (int k = 0; k < kThesCandidates && words[k] != nullptr; ++k) {
      bases.push_back(reinterpret_cast<char*>(words[k]));
      if (bases.back() == c.base && c.code != 0) {
        EXPECT_EQ(records[k]->code, c.code) << c.word;
      }
    }
    EXPECT_NE(std::find(bases.begin(), bases.end(), c.base), bases.end())
        << c.word << " -> " << bases.front();
  }
}

// Every meaning of common English words offers synonyms in group 0, the
// group the word processor shows, and French meanings carry the part of
// speech their synonyms have.
TEST_F(ThesaurusTest, MeaningsShowSynonymsInGroupZero) {
  const struct {
    const char* language;
    void (*setter)();
    std::vector<std::string> words;
  } sets[] = {
      {"english", QMSPELL_engsetths, {"beautiful", "big", "quick", "happy", "house", "run", "small", "old"}},
  };
  for (const auto& set : sets) {
    ASSERT_TRUE(Open(set.language, testing::BuiltFile(set.language, "Thesaurus")));
    set.setter();
    for (const std::string& word : set.words) {
      Lines lines;
      std::string w = word;
      int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
      ASSERT_GT(n, 0) << word;
      for (int m = 1; m <= n; ++m) {
        char** lists[kThesGroups];
        ASSERT_NE(QMSPELL_thesinfo(m, lists), nullptr);
        bool any = false;
        for (int g = 1; g < 4; ++g) any = any || !List(lists[g]).empty();
        if (any) {
          EXPECT_FALSE(List(lists[0]).empty()) << word << " " << lines.buf[m - 1];
        }
      }
    }
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
    testing::ResetLibrary();
  }
  ASSERT_TRUE(Open("french", testing::BuiltFile("french", "Thesaurus")));
  QMSPELL_frnsetths();
  Lines lines;
  std::string w = "maison";
  ASSERT_GT(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), 0);
  EXPECT_EQ(std::string(lines.buf[0]).find("adj"), std::string::npos) << lines.buf[0];
}

// Everything a look-up shows: each meaning line and its lists.
std::vector<std::string> Answer(const std::string& word) {
  std::vector<std::string> out;
  Lines lines;
  std::string w = word;
  const int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
  out.push_back(word + " " + std::to_string(n));
  for (int m = 1; m <= n; ++m) {
    char** lists[kThesGroups];
    const char* text = QMSPELL_thesinfo(m, lists);
    std::string shown = std::string(lines.buf[m - 1]) + " [" + (text != nullptr ? text : "-") + "]";
    for (char** l : lists) {
      shown += " |";
      for (const std::string& syn : List(l)) shown += " " + syn;
    }
    out.push_back(shown);
  }
  return out;
}

// The thesaurus keeps what it decodes of the lexicon and the section while
// open: a word looked up on a fresh open, again, and after a reopen in the
// other order shows the same meanings and synonyms each time.
TEST_F(ThesaurusTest, LookUpsAnswerAlikeFreshAndFromWhatIsKept) {
  const std::vector<std::string> words = {
      "happy",   "dogs",    "running",  "ran",       "geese",  "better",   "quickly",   "houses", "Dog",
      "walked",  "mice",    "children", "beautiful", "zebra",  "stronger", "carefully", "went",   "HOUSE",
      "thought", "brought", "ideas",    "matrices",  "knives", "studies",  "dancing",   "xqzt",   "oxen"};
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  QMSPELL_engsetths();
  std::vector<std::vector<std::string>> fresh;
  for (const std::string& w : words) fresh.push_back(Answer(w));
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(Answer(words[i]), fresh[i]) << words[i];
  QMSPELL_thesclose();
  ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
  QMSPELL_engsetths();
  for (size_t i = words.size(); i-- > 0;) EXPECT_EQ(Answer(words[i]), fresh[i]) << words[i];
  EXPECT_GT(fresh[0].size(), 2u);  // "happy" has meanings
}

// Synonyms spread over the lexicon's blocks, long words and capitalised
// ones among them, come back as themselves on the first look-up and on
// later ones.
TEST_F(ThesaurusTest, SynonymsAcrossTheLexiconComeBackAsThemselves) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::string dict = testing::BuiltFile("english", "Dictionary");
  LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
  ASSERT_NE(plain, nullptr);
  const long dog = NumberOf(plain, "dog");
  ASSERT_GE(dog, 0);
  std::vector<long> numbers;
  std::vector<std::string> shown;
  for (const char* w : {"apple",
                        "banana",
                        "cherry",
                        "eagle",
                        "garden",
                        "harbor",
                        "island",
                        "kettle",
                        "lemon",
                        "mountain",
                        "needle",
                        "orange",
                        "pepper",
                        "river",
                        "silver",
                        "tiger",
                        "umbrella",
                        "valley",
                        "window",
                        "yellow",
                        "zipper",
                        "Paris",
                        "responsibilities",
                        "internationalization",
                        "characteristically",
                        "abbreviations"}) {
    const long n = NumberOf(plain, w);
    if (n < 0) continue;
    numbers.push_back(n);
    shown.push_back(w);
  }
  ASSERT_GE(numbers.size(), 20u);
  ThesaurusSource src;
  src.places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
  src.entries[dog].push_back(ThesaurusMeaning{5, {numbers, {}, {}, {}, {}}, {}});
  const long end = (plain->first_block + plain->block_count) * 1024L;
  QMSPELL_lexclose(plain);
  TempDir dir;
  std::string path = dir.File("th");
  testing::WriteBytes(path, ThesaurusAttach(testing::ReadBytes(dict), end, ThesaurusEncode(src)));
  lex_ = QMSPELL_lexopen(0, 0, path.data(), 0);
  ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
  QMSPELL_engsetths();
  for (std::string word : {"dog", "cat", "dog"}) {  // "cat" has no entry: the second "dog" searches afresh
    Lines lines;
    std::string w = word;
    if (QMSPELL_thesword(w.data(), 1, 40, lines.ptr) <= 0) continue;
    char** lists[kThesGroups];
    ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
    EXPECT_EQ(List(lists[0]), shown);
  }
}

// Whether a form is a word, as the language routines ask it during a
// search, is what the lexicon's word query says, the first time, again in
// the search, and in a later search that finds the words by their text; a
// word too long is refused with its error each time.
TEST_F(ThesaurusTest, FormsExistAsTheWordQuerySays) {
  ASSERT_TRUE(Open("english", testing::BuiltFile("english", "Thesaurus")));
  QMSPELL_engsetths();
  Lines lines;
  std::string w = "dogs";
  ASSERT_GT(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), 0);
  const std::string long_word(64, 'a');
  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 2) {
      std::string other = "happy";
      ASSERT_GT(QMSPELL_thesword(other.data(), 1, 40, lines.ptr), 0);
    }
    for (std::string form : {"dog",
                             "dogs",
                             "doggs",
                             "happier",
                             "xqzt",
                             "runned",
                             "ran",
                             "a",
                             "Paris",
                             "paris",
                             "o'clock",
                             "self-control",
                             "characteristic",
                             "characteristically",
                             "characteristicall",
                             "internationalization",
                             "internationalizatio",
                             "zygote",
                             "zygotes",
                             "dogg"}) {
      std::vector<uint8_t> flags;
      ASSERT_TRUE(LexiconWordQuery(*lex_, testing::U(form), &flags));
      const bool plain = std::find(flags.begin(), flags.end(), 1) != flags.end() ||
                         std::find(flags.begin(), flags.end(), 2) != flags.end();
      EXPECT_EQ(ThesWordExists(testing::U(form)), plain) << form << " pass " << pass;
    }
    std::string too_long = long_word;
    EXPECT_FALSE(ThesWordExists(testing::U(too_long)));
    EXPECT_EQ(SpellErrorRecent(0).code, 105);
  }
  EXPECT_TRUE(ThesWordExists(reinterpret_cast<const uint8_t*>("dog")));
  EXPECT_FALSE(ThesWordExists(reinterpret_cast<const uint8_t*>("doggs")));
}

// An entry whose letters read as a word but that is not that word's coding
// (here "dog" with a dropped code before its letters, sorted before the
// real "dog") is never taken for the word: the look-up finds the real entry
// on the first search and on later ones, when the words are found by text.
TEST_F(ThesaurusTest, AnEntryThatReadsAsAWordIsNotTakenForIt) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::vector<LexEntry> entries;
  for (const char* w : {"cat", "dog", "hound", "puppy", "ghost"}) entries.push_back({Encoded(w), {1}});
  std::vector<uint8_t> twin = Encoded("dog");
  ASSERT_GE(twin.size(), 3u);
  twin.insert(twin.begin() + 2, 1);  // code 1 reads as nothing
  ASSERT_EQ(SpellDecodeCodes(*State().active_phon, twin.data() + 2, twin.data() + twin.size()), "dog");
  entries.push_back({twin, {3}});
  std::sort(entries.begin(), entries.end(),
            [](const LexEntry& a, const LexEntry& b) { return a.word < b.word; });
  TempDir dir;
  std::vector<uint8_t> lexicon;
  LEX* plain = PlainLexicon(entries, dir.File("lexicon"), &lexicon);
  ASSERT_NE(plain, nullptr);
  const long dog = EntryNumber(*plain, Encoded("dog")), twin_number = EntryNumber(*plain, twin);
  const long cat = EntryNumber(*plain, Encoded("cat")), hound = EntryNumber(*plain, Encoded("hound"));
  const long puppy = EntryNumber(*plain, Encoded("puppy"));
  ASSERT_GE(std::min({dog, twin_number, cat, hound, puppy}), 0);
  ASSERT_LT(twin_number, dog);
  ThesaurusSource src;
  src.entries[dog].push_back(ThesaurusMeaning{5, {{cat, hound}, {}, {}, {}, {}}, {}});
  src.entries[twin_number].push_back(ThesaurusMeaning{10, {{puppy}, {}, {}, {}, {}}, {}});
  src.entries[cat].push_back(ThesaurusMeaning{5, {{dog}, {}, {}, {}, {}}, {}});
  ASSERT_TRUE(OpenAttached(plain, lexicon, src, dir.File("th")));
  for (const char* word : {"dog", "cat", "dog", "cat", "dog"}) {
    Lines lines;
    std::string w = word;
    ASSERT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), 1) << word;
    EXPECT_STREQ(lines.buf[0], "1) noun       ") << word;
    char** lists[kThesGroups];
    ASSERT_NE(QMSPELL_thesinfo(1, lists), nullptr);
    EXPECT_EQ(List(lists[0]), std::string(word) == "dog" ? (std::vector<std::string>{"cat", "hound"})
                                                         : (std::vector<std::string>{"dog"}))
        << word;
    EXPECT_TRUE(ThesWordExists(reinterpret_cast<const uint8_t*>("dog"))) << word;
  }
}

// Whether a form is a word is what the lexicon's word query says while
// only some blocks of a lexicon of several are kept, and once every block
// is kept whole and forms the index has not are taken for absent: words of
// every flag, words in blocks not yet kept, letters whose coding is that of
// other letters, and forms of no entry. Look-ups of words it has and has
// not go on answering between.
TEST_F(ThesaurusTest, FormsAnswerAsTheLexiconBeforeAndOnceEveryBlockIsKept) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::vector<LexEntry> entries;
  for (const char* w : {"cat", "dog", "hound", "puppy", "ghost", "kitten"})
    entries.push_back({Encoded(w), {1}});
  entries.push_back({Encoded("rome"), {3}});  // not a plain word
  entries.push_back({Encoded("cats"), {2}});
  // Filler words spread the entries over several blocks.
  std::vector<std::string> filler;
  for (int i = 0; i < 1600; ++i)
    filler.push_back(std::string{'b', static_cast<char>('a' + i % 26), 'o',
                                 static_cast<char>('a' + i / 26 % 26), static_cast<char>('a' + i / 676),
                                 'n'});
  for (const std::string& w : filler) entries.push_back({Encoded(w), {1}});
  std::sort(entries.begin(), entries.end(),
            [](const LexEntry& a, const LexEntry& b) { return a.word < b.word; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const LexEntry& a, const LexEntry& b) { return a.word == b.word; }),
                entries.end());
  TempDir dir;
  std::vector<uint8_t> lexicon;
  LEX* plain = PlainLexicon(entries, dir.File("lexicon"), &lexicon);
  ASSERT_NE(plain, nullptr);
  const long dog = EntryNumber(*plain, Encoded("dog")), cat = EntryNumber(*plain, Encoded("cat"));
  const long hound = EntryNumber(*plain, Encoded("hound"));
  ASSERT_GE(plain->block_count, 3);
  ASSERT_GE(std::min({dog, cat, hound}), 0);
  ThesaurusSource src;
  src.entries[dog].push_back(ThesaurusMeaning{5, {{cat, hound}, {}, {}, {}, {}}, {}});
  src.entries[cat].push_back(ThesaurusMeaning{5, {{dog}, {}, {}, {}, {}}, {}});
  ASSERT_TRUE(OpenAttached(plain, lexicon, src, dir.File("th")));
  auto forms_as_the_query_says = [&](const std::string& when) {
    std::vector<std::string> forms = {"cat",   "cats",   "dog",   "dogs",   "dogg",   "Dog",     "DOG",
                                      "rome",  "romes",  "hound", "hounds", "puppy",  "puppies", "kitten",
                                      "ghost", "ghosts", "xqzt",  "a",      "d\x94g", "c\x85t",  "c\x85ts"};
    for (size_t i = 0; i < filler.size(); i += 97)
      forms.push_back(filler[i]), forms.push_back(filler[i] + "s");
    for (const std::string& form : forms) {
      // Folded, and as typed: a capital codes as its small letter and an
      // accented letter outside the language as its base letter, so the
      // text does not come back from its coding.
      uint8_t folded[kMaxWord];
      std::string typed = form;
      ASSERT_GE(QMSPELL_doflags(testing::U(typed), folded, kMaxWord), 0);
      for (const uint8_t* asked :
           {static_cast<const uint8_t*>(folded), static_cast<const uint8_t*>(testing::U(typed))}) {
        std::vector<uint8_t> flags;
        ASSERT_TRUE(LexiconWordQuery(*lex_, asked, &flags));
        const bool plain_word = std::find(flags.begin(), flags.end(), 1) != flags.end() ||
                                std::find(flags.begin(), flags.end(), 2) != flags.end();
        EXPECT_EQ(ThesWordExists(asked), plain_word) << asked << " " << when;
      }
    }
  };
  // Each look-up's meaning lines and first meaning's synonyms.
  auto look_ups = [&] {
    std::vector<std::vector<std::string>> out;
    for (const char* word : {"dog", "xqzt", "Dog", "cats", "hounds", "cat"}) {
      Lines lines;
      std::string w = word;
      const int n = QMSPELL_thesword(w.data(), 1, 40, lines.ptr);
      std::vector<std::string> answer(lines.buf, lines.buf + std::max(n, 0));
      char** lists[kThesGroups];
      if (n > 0 && QMSPELL_thesinfo(1, lists) != nullptr) {
        const std::vector<std::string> first = List(lists[0]);
        answer.insert(answer.end(), first.begin(), first.end());
      }
      out.push_back(answer);
    }
    return out;
  };
  const std::vector<std::vector<std::string>> answers = look_ups();
  EXPECT_EQ(answers[0], (std::vector<std::string>{"1) noun       ", "cat", "hound"}));
  EXPECT_TRUE(answers[1].empty());
  EXPECT_EQ(answers[2], (std::vector<std::string>{"1) noun       ", "Cat", "Hound"}));
  forms_as_the_query_says("with some blocks kept");
  for (const std::string& w : filler) ThesWordExists(reinterpret_cast<const uint8_t*>(w.c_str()));
  EXPECT_EQ(look_ups(), answers);
  forms_as_the_query_says("with every block kept");
}

// A file cut off inside the last entry's meanings gives that word no
// meanings, each time it is asked, where the whole file gives all three.
TEST_F(ThesaurusTest, CutOffEntryGivesNoMeanings) {
  ASSERT_TRUE(testing::UseBuiltLanguage("english"));
  std::string dict = testing::BuiltFile("english", "Dictionary");
  LEX* plain = QMSPELL_lexopen(0, 0, dict.data(), 0);
  ASSERT_NE(plain, nullptr);
  const long dog = NumberOf(plain, "dog"), cat = NumberOf(plain, "cat"), hound = NumberOf(plain, "hound");
  ASSERT_GE(std::min({dog, cat, hound}), 0);
  ThesaurusSource src;
  src.places = static_cast<long>(plain->block_count) * kPlacesPerBlock;
  src.max_synonyms = 4000;
  src.text_area = 60000;
  const long end = (plain->first_block + plain->block_count) * 1024L;
  QMSPELL_lexclose(plain);
  // Dog's entry ends the section: a short meaning, one of 3000 synonyms
  // (several blocks of word numbers), a short one.
  src.entries[dog].push_back(ThesaurusMeaning{5, {{cat}, {}, {}, {}, {}}, {}});
  src.entries[dog].push_back(ThesaurusMeaning{5, {std::vector<long>(3000, cat), {}, {}, {}, {}}, {}});
  src.entries[dog].push_back(ThesaurusMeaning{5, {{hound}, {}, {}, {}, {}}, {}});
  std::vector<uint8_t> file = ThesaurusAttach(testing::ReadBytes(dict), end, ThesaurusEncode(src));
  ASSERT_FALSE(file.empty());
  TempDir dir;
  std::string whole = dir.File("whole"), cut = dir.File("cut");
  testing::WriteBytes(whole, file);
  ASSERT_GT(file.size(), 3u * 1024);
  file.erase(file.end() - 3 * 1024, file.end());  // inside the long meaning's word numbers
  testing::WriteBytes(cut, file);
  for (const std::string& path : {whole, cut}) {
    lex_ = QMSPELL_lexopen(0, 0, const_cast<char*>(path.c_str()), 0);
    ASSERT_NE(lex_, nullptr);
    ASSERT_EQ(QMSPELL_thesopen(lex_), 1);
    QMSPELL_engsetths();
    Lines lines;
    std::string w = "dog";
    for (int again = 0; again < 2; ++again)
      EXPECT_EQ(QMSPELL_thesword(w.data(), 1, 40, lines.ptr), path == whole ? 3 : 0) << path;
    QMSPELL_thesclose();
    QMSPELL_lexclose(lex_);
    lex_ = nullptr;
  }
}

TEST(ThesaurusNamer, EnglishLinesAsTheRulesName) {
  struct {
    int part;
    int code;
    const char* base;
    const char* want;
  } cases[] = {
      {5, 0, "", "3) noun       a gloss"},
      {5, 27, "mouse", "3) noun       plural of mouse: a gloss"},
      {10, 3, "run", "3) verb       past of run: a gloss"},
      {0, 11, "happy", "3) adj        comparative of happy: a gloss"},
      {0, 17, "happy", "3) adverb      of happy, (adj) : a gloss"},
  };
  for (const auto& c : cases) {
    uint8_t out[200];
    ThesMeaningRecord r{static_cast<uint8_t>(c.part + 1), static_cast<uint8_t>(c.code),
                        reinterpret_cast<const uint8_t*>(c.base),
                        reinterpret_cast<const uint8_t*>("a gloss")};
    ThesEnglishNamer(reinterpret_cast<const uint8_t*>("mice"), out, 3, r);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.want);
  }
}

}  // namespace
}  // namespace qmspell
