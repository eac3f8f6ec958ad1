#include "fulltext/collection/fw_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/fw_test_util.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/sorted_search.h"

namespace {

struct Narrowed {
  SdbTable* table;
  int field;
  int calls;
};

int NarrowByTree(Gsv* gsv, void* user, const char* head, size_t n, bool above, int32_t* lo, int32_t* hi) {
  auto* t = static_cast<Narrowed*>(user);
  t->calls++;
  return FwTreePrefixBound(gsv, t->table, t->field, head, n, above, lo, hi);
}

class FwTreeTest : public FwTask {
 protected:
  // Words of mixed case and accented letters (code page 850: e acute 0x82 /
  // 0x90, u umlaut 0x81 / 0x9A, a umlaut 0x84 / 0x8E), sorted by the word
  // compare and written as the rows of a table with its word tree.
  void Build(size_t count, uint32_t seed) {
    static const char kLetters[] = "abcdABCD\x82\x90\x81\x9A\x84\x8Ez";
    std::mt19937 rng(seed);
    std::set<std::string> unique;
    while (unique.size() < count) {
      std::string w;
      const int len = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < len; i++) w.push_back(kLetters[rng() % (sizeof(kLetters) - 1)]);
      unique.insert(w);
    }
    words.assign(unique.begin(), unique.end());
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
      return gsv->lng.compare(gsv, a.c_str(), b.c_str()) < 0;
    });
    table = Create("tree.did", "fwf");
    ASSERT_NE(table, nullptr);
    field = SdbFieldFind(gsv, table, "FWWORD");
    for (size_t row = 0; row < words.size(); row++) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, table, field, static_cast<int32_t>(row), words[row].c_str()), 0);
    }
    ASSERT_EQ(FwTreesBuild(gsv, table, 0), 0);
  }
  std::vector<int32_t> Search(const std::string& pattern, int flags, bool narrow) {
    Narrowed n{table, field, 0};
    int32_t* list = nullptr;
    const int r = narrow ? SortedFieldSearch(gsv, nullptr, &list, table, field, pattern.c_str(), flags,
                                             nullptr, nullptr, NarrowByTree, &n)
                         : SortedFieldSearch(gsv, nullptr, &list, table, field, pattern.c_str(), flags);
    EXPECT_EQ(r, 0) << pattern;
    std::vector<int32_t> rows;
    if (list != nullptr) {
      rows.assign(list + 1, list + 1 + list[0]);
      HEAP_free_huge(gsv, gsv->heap, list);
    }
    return rows;
  }
  std::vector<int32_t> Model(const std::string& pattern, int flags) {
    std::vector<int32_t> rows;
    for (size_t r = 0; r < words.size(); r++) {
      if (STR_wildmatch(gsv, pattern.c_str(), words[r].c_str(), -1, !(flags & kSortedCase)) == 1) {
        rows.push_back(static_cast<int32_t>(r));
      }
    }
    return rows;
  }
  // The first row whose first n characters compare above (or not below)
  // the head, found row by row.
  int32_t Bound(const std::string& head, bool above) {
    for (size_t r = 0; r < words.size(); r++) {
      const int c = gsv->lng.fold_compare_n(gsv, words[r].c_str(), head.c_str(), head.size());
      if (above ? c > 0 : c >= 0) return static_cast<int32_t>(r);
    }
    return static_cast<int32_t>(words.size());
  }
  std::vector<std::string> words;
  SdbTable* table = nullptr;
  int field = -1;
};

// The tree's range holds the bound a plain search finds, for heads of
// every length and case, heads between and beyond all words, and heads
// longer than any key; a word's own head leaves only a few rows.
TEST_F(FwTreeTest, PrefixBoundsLieInTheTreesRange) {
  Build(6000, 21);
  std::vector<std::string> heads = {"",
                                    "!",
                                    "a",
                                    "A",
                                    "\x82",
                                    "\x90",
                                    "zzzz",
                                    "\xFF",
                                    "ab",
                                    "aB\x81",
                                    "abcdabcdabcdabcdabcdabcdabcdabcdabcd"};
  for (size_t q = 0; q < words.size(); q += 37) {
    for (size_t n = 1; n <= words[q].size() + 1; n++) {
      std::string h = words[q].substr(0, n);
      heads.push_back(h);
      for (char& c : h) c = static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(c)]);
      heads.push_back(h);
    }
  }
  const auto count = static_cast<int32_t>(words.size());
  int32_t widest = 0;
  for (const std::string& head : heads) {
    for (bool above : {false, true}) {
      const int32_t want = Bound(head, above);
      int32_t lo = 0, hi = count;
      ASSERT_EQ(FwTreePrefixBound(gsv, table, field, head.c_str(), head.size(), above, &lo, &hi), 0) << head;
      ASSERT_LE(lo, want) << head << above;
      ASSERT_GE(hi, want) << head << above;
      if (head.size() == 1) widest = std::max(widest, hi - lo);
    }
  }
  // One letter is a prefix every key decides.
  EXPECT_LT(widest, count / 64);
}

// Searches narrowed by the tree find the rows of the plain search and of a
// word-by-word match: prefixes that match nothing, everything, a case or
// accent variant, and patterns whose words are tested one by one.
TEST_F(FwTreeTest, NarrowedSearchesFindThePlainSearchsRows) {
  Build(5000, 22);
  std::vector<std::string> patterns = {"*",    "z*",  "zz*",     "\xFF*",
                                       "!*",   "A*",  "\x90*",   "\x82\x81*",
                                       "a?c*", "?b*", "ab[cd]*", "abcdabcdabcdabcdabcdabcdabcdabcdabcd*"};
  for (size_t q = 0; q < words.size(); q += 53) {
    const std::string& w = words[q];
    patterns.push_back(w.substr(0, 1) + "*");
    patterns.push_back(w.substr(0, 3) + "*");
    patterns.push_back(w + "*");
    std::string lower = w;
    for (char& c : lower) c = static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(c)]);
    patterns.push_back(lower.substr(0, 2) + "*");
    patterns.push_back(w.substr(0, 2) + "?*");
  }
  for (const std::string& pattern : patterns) {
    for (int flags : {0, kSortedCase}) {
      const std::vector<int32_t> model = Model(pattern, flags);
      if (model.size() >= static_cast<size_t>(kSortedMatchesMax)) continue;
      ASSERT_EQ(Search(pattern, flags, false), model) << pattern << flags;
      ASSERT_EQ(Search(pattern, flags, true), model) << pattern << flags;
    }
  }
}

// Word lookups of patterns answer the same through the tree (the first
// lookups of a table) and through the words kept in memory (later ones).
TEST_F(FwTreeTest, PatternLookupsAgreeBeforeAndAfterTheWordsAreKept) {
  Build(5000, 24);
  for (int round = 0; round < 3; round++) {
    for (size_t q = 7; q < words.size(); q += 401) {
      for (const std::string& pattern :
           {words[q].substr(0, 2) + "*", words[q].substr(0, 1) + "?*", std::string("z*")}) {
        int32_t* result = nullptr;
        ASSERT_EQ(FwWordLookup(gsv, table, -1, pattern.c_str(), nullptr, &result, kFwMatchWildcard), 0)
            << pattern;
        ASSERT_NE(result, nullptr);
        const std::vector<int32_t> rows(result + 1, result + 1 + result[0]);
        HEAP_free_huge(gsv, gsv->heap, result);
        const std::vector<int32_t> model = Model(pattern, 0);
        ASSERT_EQ(rows, model) << pattern << " round " << round;
      }
    }
  }
}

// A table too small for a tree, and a narrowing that fails, leave the
// search to all rows.
TEST_F(FwTreeTest, WithoutATreeTheSearchCoversAllRows) {
  Build(300, 23);
  int32_t lo = 0, hi = static_cast<int32_t>(words.size());
  EXPECT_EQ(FwTreePrefixBound(gsv, table, field, "ab", 2, false, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, static_cast<int32_t>(words.size()));
  auto fails = +[](Gsv*, void*, const char*, size_t, bool, int32_t* lo, int32_t* hi) {
    *lo = *hi = 0;
    return -2;
  };
  for (const std::string& pattern : {words[150].substr(0, 2) + "*", std::string("B*")}) {
    int32_t* list = nullptr;
    ASSERT_EQ(SortedFieldSearch(gsv, nullptr, &list, table, field, pattern.c_str(), 0, nullptr, nullptr,
                                fails, nullptr),
              0);
    std::vector<int32_t> rows;
    if (list != nullptr) {
      rows.assign(list + 1, list + 1 + list[0]);
      HEAP_free_huge(gsv, gsv->heap, list);
    }
    EXPECT_EQ(rows, Model(pattern, 0)) << pattern;
    EXPECT_EQ(Search(pattern, 0, true), Model(pattern, 0)) << pattern;
  }
}

}  // namespace
