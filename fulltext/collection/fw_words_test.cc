/*
 * Checks the word tables end to end: it writes sorted words into a table, builds the side tables
 * and search trees over them, and compares what lookups return with a model computed row by row in
 * the test. The helpers of the fixture carry the common path: a generator makes words, Fill sorts
 * and stores them, and Lookup turns a result block into a vector of rows. Order matters
 * throughout, since words must be in place before a side table is written and a side table before
 * the tree over it. Several tests write one table twice with equal word counts, so that answers
 * kept from the first contents would show as wrong rows.
 */
#include "fulltext/collection/fw_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "fulltext/collection/fw_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sorted_search.h"

namespace {

// Holds the helpers the tests share. Because Fill returns the words in the order it stored them,
// an index into that vector is also the row number, and the models below rely on this when they
// collect rows.
class FwWordsTest : public FwTask {
 protected:
  // Sorts the words by the session's word compare and writes them as rows.
  std::vector<std::string> Fill(SdbTable* t, std::vector<std::string> words) {
    // The order must come from the session's word compare, not from the bytes, because "FWWORD" is
    // searched as a list sorted by that compare. A plain std::sort could put capitals or accented
    // letters in places where a binary search would miss them.
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
      return gsv->lng.compare(gsv, a.c_str(), b.c_str()) < 0;
    });
    const int f = SdbFieldFind(gsv, t, "FWWORD");
    for (size_t row = 0; row < words.size(); row++) {
      EXPECT_EQ(SdbFieldWriteStr(gsv, t, f, static_cast<int32_t>(row), words[row].c_str()), 0);
    }
    return words;
  }
  // Gives n distinct words of 2 to 10 letters, the same ones for the same seed. The set drops
  // repeats, so the loop runs until n different words exist, and they come back in byte order. The
  // first two letters are drawn from a to d only, which leaves 16 possible beginnings and so many
  // words under each prefix.
  static std::vector<std::string> RandomWords(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<std::string> out;
    while (out.size() < n) {
      std::string w;
      const int len = 2 + static_cast<int>(rng() % 9);
      for (int i = 0; i < len; i++) w.push_back(static_cast<char>('a' + rng() % (i < 2 ? 4 : 26)));
      out.insert(w);
    }
    return {out.begin(), out.end()};
  }
  // Every case variant of a word, the first `n` of them.
  static std::vector<std::string> CaseVariants(const std::string& word, size_t n) {
    std::vector<std::string> out;
    // Bit i of the counter capitalises letter i, so variant 0 is the word itself, variant 1 has
    // its first letter capitalised and variant 2 its second. For "ab" and n = 4 the list is "ab",
    // "Ab", "aB", "AB". A word of k letters has 2^k variants, after which the list would repeat.
    for (uint32_t bits = 0; out.size() < n; bits++) {
      std::string w = word;
      for (size_t i = 0; i < w.size(); i++) {
        if (bits & (1u << i)) w[i] = static_cast<char>(w[i] - 'a' + 'A');
      }
      out.push_back(w);
    }
    return out;
  }
  // Passes no field and no heap, so the block comes from the task heap and is freed there. A null
  // result becomes {-1}, which no list of rows equals, so that a failed lookup can be told from
  // one that matched nothing and gives an empty vector.
  std::vector<int32_t> Lookup(SdbTable* t, const std::string& word, int code, int expect = 0) {
    int32_t* result = nullptr;
    EXPECT_EQ(FwWordLookup(gsv, t, -1, word.c_str(), nullptr, &result, code), expect) << word;
    if (result == nullptr) return {-1};
    std::vector<int32_t> rows(result + 1, result + 1 + result[0]);
    HEAP_free_huge(gsv, gsv->heap, result);
    return rows;
  }
  // Counts over all messages captured so far, so a test that needs a fresh count has to clear them
  // first.
  int Count(int number) const {
    return static_cast<int>(
        std::count_if(msgs.begin(), msgs.end(), [&](const CapturedMsg& m) { return m.number == number; }));
  }
  void ReadIdx(SdbTable* t, int32_t row, uint8_t out[3]) {
    // The bytes are cleared first so that a row past the end of "FWIDX" reads as zeros, the same
    // as a header of depth 0, which means no tree.
    out[0] = out[1] = out[2] = 0;
    const int f = SdbFieldFind(gsv, t, "FWIDX");
    if (row < SdbNumRecords(gsv, t, f)) {
      ASSERT_EQ(SdbFieldRead(gsv, t, f, row, out, 3), 0);
    }
  }
};

TEST_F(FwWordsTest, CasedexGroupsWordsThatDifferOnlyInCase) {
  SdbTable* t = Create("s.did", "fws");
  // The two spellings of apple take rows 0 and 1 in either order, and pear takes row 2, which is
  // all the checks below depend on.
  std::vector<std::string> words = Fill(t, {"pear", "apple", "APPLE"});
  ASSERT_EQ(words[2], "pear");
  ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
  const int f = SdbFieldFind(gsv, t, "CASEDEX");
  std::vector<int32_t> v(3);
  for (int32_t k = 0; k < 3; k++) ASSERT_EQ(SdbFieldReadInt(gsv, t, f, k, &v[static_cast<size_t>(k)]), 0);
  // The low 23 bits are the row, and equal keys stay in row order, so the apples are listed as 0,
  // 1. Both have bit 23 clear because they share one key; pear starts a new key, which flips the
  // bit and gives 0x800002.
  EXPECT_EQ(v[0] & 0x7FFFFF, 0);
  EXPECT_EQ(v[1] & 0x7FFFFF, 1);
  EXPECT_EQ(v[0] & 0x800000, 0);
  EXPECT_EQ(v[1] & 0x800000, 0);
  EXPECT_EQ(v[2], 2 | 0x800000);
}

TEST_F(FwWordsTest, TreeDepthFollowsTheWordCount) {
  SdbTable* small = Create("t1.did", "fwf");
  // One word fewer than kFwTreeMinWords: the build still succeeds, but leaves no tree.
  Fill(small, RandomWords(4095, 1));
  ASSERT_EQ(FwTreeBuild(gsv, small, 0, 0), 0);
  uint8_t head[3];
  ReadIdx(small, 1, head);
  EXPECT_EQ(head[0], 0);

  SdbTable* t = Create("t2.did", "fwf");
  Fill(t, RandomWords(4096, 2));
  ASSERT_EQ(FwTreesBuild(gsv, t, 0), 0);
  ReadIdx(t, 1, head);
  // A header holds the depth in its first byte and the row of the first node in the next two, low
  // byte first. Depth 7 leaves 4096 / 128 = 32 words to a leaf, where depth 8 would leave 16.
  EXPECT_EQ(head[0], 7);
  EXPECT_EQ(head[1] | (head[2] << 8), 16);
  // A binary tree of depth 7 has 2^7 - 1 = 127 nodes, stored from row 16 on, so the field ends at
  // 143 records.
  EXPECT_EQ(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "FWIDX")), 16 + 127);
  // A second build over the same order is refused rather than replacing the tree, and kinds other
  // than 0 and 1 are refused too.
  EXPECT_EQ(FwTreeBuild(gsv, t, 0, 0), kMsgFwTreeExists);
  EXPECT_EQ(FwTreeBuild(gsv, t, 2, 0), kMsgFwTreeKind);
}

TEST_F(FwWordsTest, TreeSearchFindsEveryWord) {
  SdbTable* t = Create("big.did", "fwf");
  std::vector<std::string> words = Fill(t, RandomWords(50000, 3));
  ASSERT_EQ(FwTreeBuild(gsv, t, 0, 0), 0);
  uint8_t head[3];
  ReadIdx(t, 1, head);
  ASSERT_EQ(head[0], 11);  // 50000 / 2048 >= 20
  const int f = SdbFieldFind(gsv, t, "FWWORD");
  // Every row is looked up, not a sample, so words lying at the edges between two nodes' ranges
  // are covered as well.
  for (size_t row = 0; row < words.size(); row++) {
    int32_t place = -1;
    ASSERT_EQ(FwidxFieldValues(gsv, t, -1, f, 0, nullptr, words[row].c_str(), &place), 0) << words[row];
    ASSERT_EQ(place, static_cast<int32_t>(row)) << words[row];
  }
  // Absent words give the lower bound.
  for (const std::string& w : RandomWords(2000, 4)) {
    // The model uses the same compare as the table. Some of these words may be in the table by
    // chance, so the expected return is worked out: 0 when the word at the place is equal, 1
    // otherwise. A word above all others has its place at the end, which must not be dereferenced.
    auto it =
        std::lower_bound(words.begin(), words.end(), w, [&](const std::string& a, const std::string& b) {
          return gsv->lng.compare(gsv, a.c_str(), b.c_str()) < 0;
        });
    int32_t place = -1;
    const int r = FwidxFieldValues(gsv, t, -1, f, 0, nullptr, w.c_str(), &place);
    ASSERT_EQ(place, it - words.begin()) << w;
    EXPECT_EQ(r, it != words.end() && *it == w ? 0 : 1);
  }
}

// The values a table's searches keep from their first probes follow the
// table: once its words are rewritten (same count), every search sees the
// new ones.
TEST_F(FwWordsTest, SearchesSeeRewrittenWords) {
  SdbTable* t = Create("re.did", "fwf");
  const int f = SdbFieldFind(gsv, t, "FWWORD");
  // Both passes write 3000 words to the same rows, so the row count gives no hint that the
  // contents changed.
  for (uint32_t seed : {5u, 6u}) {
    const std::vector<std::string> words = Fill(t, RandomWords(3000, seed));
    for (size_t row = 0; row < words.size(); row += 7) {
      int32_t place = -1;
      ASSERT_EQ(FwidxFieldValues(gsv, t, -1, f, 0, nullptr, words[row].c_str(), &place), 0)
          << seed << words[row];
      ASSERT_EQ(place, static_cast<int32_t>(row)) << seed << words[row];
    }
  }
}

TEST_F(FwWordsTest, StemTreeNarrowsStemLookups) {
  SdbTable* t = Create("st.did", "fws");
  std::vector<std::string> words = RandomWords(6000, 6);
  // Adds two endings to 600 words so that many stems have several rows, which makes up to 7200
  // words in all.
  for (size_t i = 0; i < 600; i++) words.push_back(words[i] + "ing"), words.push_back(words[i] + "s");
  // An ending may produce a word that is already listed. std::unique only drops neighbours, hence
  // the sort by bytes here; Fill then sorts again by the word compare.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  words = Fill(t, words);
  // The stem tree is built over the order in "STEMDEX", so this side table has to be written
  // before the trees.
  ASSERT_EQ(FwSideTableWrite(gsv, t, 1), 0);
  ASSERT_EQ(FwTreesBuild(gsv, t, 0x02), 0);
  uint8_t head[3];
  // The stem tree has its header in row 2, beside the word tree's in row 1.
  ReadIdx(t, 2, head);
  ASSERT_EQ(head[0], 8);  // 7200 / 256 >= 20
  std::vector<std::string> stems(words.size());
  char stem[256];
  for (size_t r = 0; r < words.size(); r++) {
    gsv->lng.stem(gsv, stem, words[r].c_str(), sizeof(stem));
    stems[r] = stem;
  }
  for (size_t q = 0; q < words.size(); q += 37) {
    // The model stems every word and compares it with the query's stem. Walking the rows upwards
    // gives them in ascending order, as the lookup's block has them.
    std::vector<int32_t> model;
    for (size_t r = 0; r < words.size(); r++) {
      if (gsv->lng.compare(gsv, stems[r].c_str(), stems[q].c_str()) == 0)
        model.push_back(static_cast<int32_t>(r));
    }
    ASSERT_EQ(Lookup(t, words[q], kFwMatchStem), model) << words[q];
  }
}

TEST_F(FwWordsTest, CaseLookupsIgnoreTheWordOrderTree) {
  // Capitalised words sort apart from their lower-case forms in the word
  // order but beside them in the case order, so the word tree cannot narrow
  // a case search.
  SdbTable* t = Create("ct.did", "fws");
  std::vector<std::string> words = RandomWords(6000, 8);
  // Adds a capitalised twin for every third of the first 3000 words, 1000 in all, so that a
  // case-blind lookup of such a word must return two rows.
  for (size_t i = 0; i < 3000; i += 3) words.push_back(CaseVariants(words[i], 2)[1]);
  words = Fill(t, words);
  ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
  ASSERT_EQ(FwTreesBuild(gsv, t, 0), 0);
  uint8_t head[3];
  ReadIdx(t, 1, head);
  // Makes sure a word tree exists; without one the lookups below would pass without showing
  // anything about it.
  ASSERT_GT(head[0], 0);
  for (size_t q = 0; q < words.size(); q += 29) {
    std::vector<int32_t> model;
    for (size_t r = 0; r < words.size(); r++) {
      if (gsv->lng.fold_compare(gsv, words[r].c_str(), words[q].c_str()) == 0)
        model.push_back(static_cast<int32_t>(r));
    }
    ASSERT_EQ(Lookup(t, words[q], kFwMatchWord), model) << words[q];
  }
}

// Repeated lookups keep the table's order in memory, and wildcard lookups
// read the words from there; rewriting the words and the case order (same
// count) must not leave either answering from the old ones.
TEST_F(FwWordsTest, RepeatedCaseLookupsFollowARewrittenTable) {
  SdbTable* t = Create("rc.did", "fws");
  for (uint32_t seed : {9u, 10u}) {
    std::vector<std::string> words = RandomWords(1500, seed);
    // Overwrites the next word with the capitalised form of this one instead of adding it, so the
    // table has 1500 rows under both seeds.
    for (size_t i = 0; i < 300; i += 3) words[i + 1] = CaseVariants(words[i], 2)[1];
    words = Fill(t, words);
    ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
    for (size_t q = 0; q < words.size(); q += 11) {
      std::vector<int32_t> model;
      for (size_t r = 0; r < words.size(); r++) {
        if (gsv->lng.fold_compare(gsv, words[r].c_str(), words[q].c_str()) == 0)
          model.push_back(static_cast<int32_t>(r));
      }
      ASSERT_EQ(Lookup(t, words[q], kFwMatchWord), model) << seed << words[q];
    }
    // Generated words have at most 10 letters and start with a to d, so this one is surely absent
    // and must give an empty list, not a failure.
    EXPECT_EQ(Lookup(t, "zzzzzzzzzzzz", kFwMatchWord), (std::vector<int32_t>{}));
    // Prefixes, and patterns whose words are tested one by one.
    for (size_t q = 0; q < words.size(); q += 97) {
      // The first pattern is a plain two-letter prefix. The second has a wildcard after one
      // letter, so words under that letter need testing; for a two-letter word substr(2, 1) is
      // empty and the pattern becomes, say, "a?*".
      for (const std::string& pattern :
           {words[q].substr(0, 2) + "*", words[q].substr(0, 1) + "?" + words[q].substr(2, 1) + "*"}) {
        std::vector<int32_t> model;
        for (size_t r = 0; r < words.size(); r++) {
          if (STR_wildmatch(gsv, pattern.c_str(), words[r].c_str(), -1, 1) == 1)
            model.push_back(static_cast<int32_t>(r));
        }
        ASSERT_EQ(Lookup(t, pattern, kFwMatchWildcard), model) << seed << pattern;
      }
    }
  }
}

// A table of more words than fit the slots of a megabyte keeps them in
// memory of its own kind; its lookups answer as the model does, also after
// the table is written again and its slots are made anew.
TEST_F(FwWordsTest, LookupsOfALargeTableAgreeWithTheModel) {
  SdbTable* t = Create("large.did", "fws");
  for (uint32_t seed : {21u, 22u}) {
    const std::vector<std::string> words = Fill(t, RandomWords(23000, seed));
    ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
    for (int round = 0; round < 2; round++) {
      for (size_t q = 0; q < words.size(); q += 229) {
        // The table holds only distinct lower-case words, so the capitalised query has exactly one
        // match, the row of the word it was made from.
        const std::string query = CaseVariants(words[q], 2)[1];
        FwListedKey key;
        FwListedKeyMake(gsv, query.c_str(), &key);
        for (int stage : {0, 1}) FwListedPrefetchKey(gsv, t, key, stage);
        ASSERT_EQ(Lookup(t, query, kFwMatchWord), (std::vector<int32_t>{static_cast<int32_t>(q)}))
            << seed << query;
      }
      EXPECT_EQ(Lookup(t, "zzzzzzzzzzzz", kFwMatchWord), (std::vector<int32_t>{}));
    }
  }
}

// Once the case order is kept in memory, a lookup finds a word by the bytes
// of its fold: any case variant of a listed word, and of an absent one,
// answers as the table's model does, however often it is asked. Long words
// share their first dozen letters and differ after them.
TEST_F(FwWordsTest, CaseVariantLookupsAgreeWithTheModel) {
  SdbTable* t = Create("cv.did", "fws");
  std::vector<std::string> words = RandomWords(2000, 11);
  // Turns each run of three among the first 600 words into variants of its first word, for example
  // "abc", "Abc", "aBc", so that one fold has several rows.
  for (size_t i = 0; i < 600; i += 3) {
    const std::vector<std::string> v = CaseVariants(words[i], 3);
    words[i + 1] = v[1];
    words[i + 2] = v[2];
  }
  std::vector<std::string> absent;
  // Counts the words kept, and so decides both the ending and the list. Every fourth takes a
  // random tail and the others two letters made from k; every third goes to the absent words. With
  // k = 27 the word is "dodecahedronbb", and as 27 is divisible by 3 it is kept out of the table.
  size_t k = 0;
  for (const std::string& tail : RandomWords(400, 13)) {
    // Most of one length, with the same first bytes.
    const std::string two{static_cast<char>('a' + k % 26), static_cast<char>('a' + k / 26 % 26)};
    const std::string word = "dodecahedron" + (k % 4 == 0 ? tail : two);
    // Looks in both lists, so that no word is stored twice and none counted as absent is in the
    // table.
    if (std::find(words.begin(), words.end(), word) != words.end() ||
        std::find(absent.begin(), absent.end(), word) != absent.end()) {
      continue;
    }
    (k++ % 3 == 0 ? absent : words).push_back(word);
  }
  // The shared beginning is itself a word, so a lookup must tell it from the longer words that
  // start with it.
  words.push_back("dodecahedron");
  words = Fill(t, words);
  ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
  std::vector<std::string> queries;
  for (size_t q = 0; q < words.size(); q += 13) {
    for (const std::string& v : CaseVariants(words[q], 4)) queries.push_back(v);
  }
  for (const std::string& w : RandomWords(50, 12)) queries.push_back(CaseVariants(w, 2)[1]);
  for (const std::string& w : absent) queries.push_back(w);
  // Longer than the 256 bytes an FwListedKey has for the fold, so this query covers the case where
  // the word does not fit.
  queries.push_back(std::string(300, 'q'));
  // Rows past the table's, or none, are passed over.
  for (int32_t row : {-1, 1 << 30}) SdbRowPrefetch(gsv, t, row);
  for (int round = 0; round < 2; round++) {
    for (const std::string& query : queries) {
      // The prefetches ahead of a lookup, before the order is kept (round 0)
      // and after, change no answer.
      FwListedKey key;
      FwListedKeyMake(gsv, query.c_str(), &key);
      for (int stage : {0, 1}) FwListedPrefetchKey(gsv, t, key, stage);
      std::vector<int32_t> model;
      for (size_t r = 0; r < words.size(); r++) {
        if (gsv->lng.fold_compare(gsv, words[r].c_str(), query.c_str()) == 0)
          model.push_back(static_cast<int32_t>(r));
      }
      ASSERT_EQ(Lookup(t, query, kFwMatchWord), model) << round << query;
      // The case-sensitive lookup must narrow the same group to the rows whose bytes equal the
      // query, which may be none even when the case-blind lookup finds some.
      std::vector<int32_t> exact;
      for (size_t r = 0; r < words.size(); r++) {
        if (words[r] == query) exact.push_back(static_cast<int32_t>(r));
      }
      ASSERT_EQ(Lookup(t, query, kFwMatchCase), exact) << round << query;
    }
  }
}

TEST_F(FwWordsTest, DamagedTreeFailsTheSearch) {
  SdbTable* t = Create("dt.did", "fwf");
  std::vector<std::string> words = Fill(t, RandomWords(4096, 5));
  ASSERT_EQ(FwTreeBuild(gsv, t, 0, 0), 0);
  const int idx = SdbFieldFind(gsv, t, "FWIDX");
  const int f = SdbFieldFind(gsv, t, "FWWORD");
  // The root names an ancestor it does not have.
  const uint8_t bad[3] = {0, 0x31, 'A'};
  // Row 16 is where the nodes start, so every search through the tree meets this node first. The
  // search has to report -2 and post a message instead of answering from a wrong range.
  ASSERT_EQ(SdbFieldWrite(gsv, t, idx, 16, bad, 3), 0);
  int32_t place;
  EXPECT_EQ(FwidxFieldValues(gsv, t, -1, f, 0, nullptr, words[5].c_str(), &place), -2);
  EXPECT_TRUE(Posted(kMsgFwRead));
  // A header pointing past the field.
  const uint8_t head[3] = {13, 16, 0};
  ASSERT_EQ(SdbFieldWrite(gsv, t, idx, 1, head, 3), 0);
  EXPECT_EQ(FwidxFieldValues(gsv, t, -1, f, 0, nullptr, words[5].c_str(), &place), -2);
}

TEST_F(FwWordsTest, LookupFallsBackAndWarnsOncePerTask) {
  ASSERT_EQ(ENG_topicsinit(gsv, nullptr), 0);
  // Without CASEDEX the index holds folded words.
  SdbTable* t = Create("f.did", "fwf");
  Fill(t, {"APPLE", "PEAR", "PLUM"});
  // The query is folded before it is compared, so "apple" finds "APPLE" even when the exact case
  // is asked for.
  EXPECT_EQ(Lookup(t, "apple", kFwMatchWord | kFwCaseModifier), (std::vector<int32_t>{0}));
  EXPECT_EQ(Lookup(t, "Pear", kFwMatchCase), (std::vector<int32_t>{1}));
  // Two lookups asking for case leave one warning, and the two stem lookups below add just one
  // more: each feature is warned about once, and the count runs on through the test.
  EXPECT_EQ(Count(kMsgFwWarnFeature), 1);
  EXPECT_EQ(Lookup(t, "plum", kFwMatchStem), (std::vector<int32_t>{2}));
  EXPECT_EQ(Lookup(t, "plum", kFwMatchStem), (std::vector<int32_t>{2}));
  EXPECT_EQ(Count(kMsgFwWarnFeature), 2);
  EXPECT_EQ(Lookup(t, "fig", kFwMatchWord), (std::vector<int32_t>{}));
  // A code that names no kind of match gives an empty result and no error.
  EXPECT_EQ(Lookup(t, "apple", 0), (std::vector<int32_t>{}));
}

TEST_F(FwWordsTest, LookupThroughTheSideTables) {
  SdbTable* t = Create("k.did", "fws");
  std::vector<std::string> words =
      Fill(t, {"Apple", "apple", "apples", "applied", "pear", "Robert", "Rupert", "Rubin"});
  // With all three side tables present no lookup has to fall back, which the last check confirms
  // by the absence of the feature warning.
  for (int which = 0; which < 3; which++) ASSERT_EQ(FwSideTableWrite(gsv, t, which), 0);
  // Rows are found by spelling, so the test need not know where the word compare puts each word.
  auto row = [&](const std::string& w) {
    return static_cast<int32_t>(std::find(words.begin(), words.end(), w) - words.begin());
  };
  EXPECT_EQ(Lookup(t, "APPLE", kFwMatchWord), (std::vector<int32_t>{row("Apple"), row("apple")}));
  EXPECT_EQ(Lookup(t, "apple", kFwMatchWord | kFwCaseModifier), (std::vector<int32_t>{row("apple")}));
  // Stem and soundex: every word whose key equals the query's.
  for (const char* q : {"apple", "apples", "Rupert"}) {
    char want_stem[256], stem[256];
    gsv->lng.stem(gsv, want_stem, q, sizeof(want_stem));
    std::vector<int32_t> model;
    std::vector<int32_t> sound;
    for (size_t r = 0; r < words.size(); r++) {
      gsv->lng.stem(gsv, stem, words[r].c_str(), sizeof(stem));
      if (gsv->lng.compare(gsv, stem, want_stem) == 0) model.push_back(static_cast<int32_t>(r));
      if (gsv->lng.soundex(gsv, words[r].c_str()) == gsv->lng.soundex(gsv, q))
        sound.push_back(static_cast<int32_t>(r));
    }
    EXPECT_EQ(Lookup(t, q, kFwMatchStem), model) << q;
    EXPECT_EQ(Lookup(t, q, kFwMatchSoundex), sound) << q;
  }
  EXPECT_EQ(Lookup(t, "app*", kFwMatchWildcard),
            (std::vector<int32_t>{row("Apple"), row("apple"), row("apples"), row("applied")}));
  EXPECT_FALSE(Posted(kMsgFwWarnFeature));
}

TEST_F(FwWordsTest, LookupRefusesTenThousandRows) {
  // The limit is tested from both sides: 9999 matching rows are returned, 10000 are refused.
  // Fourteen letters have 2^14 = 16384 case variants, enough for both tables without repeats, and
  // all of them share one fold.
  for (size_t n : {9999u, 10000u}) {
    SdbTable* t = Create("v" + std::to_string(n) + ".did", "fws");
    Fill(t, CaseVariants("abcdefghijklmn", n));
    ASSERT_EQ(FwSideTableWrite(gsv, t, 0), 0);
    // Drops the messages of the earlier pass and of the setup, so that the one found below belongs
    // to this lookup.
    msgs.clear();
    std::vector<int32_t> rows = Lookup(t, "ABCDEFGHIJKLMN", kFwMatchWord, n == 9999 ? 0 : -2);
    if (n == 9999) {
      EXPECT_EQ(rows.size(), 9999u);
    } else {
      EXPECT_TRUE(Posted(kMsgFwTooManyRows));
      // Sorted-field search stops at 10000 matches as well.
      int32_t* list = nullptr;
      // This search reports too many matches with -1, where the word lookup gives -2, and it also
      // leaves the list null.
      EXPECT_EQ(SortedFieldSearch(gsv, nullptr, &list, t, SdbFieldFind(gsv, t, "FWWORD"), "abc*", 0), -1);
      EXPECT_TRUE(Posted(kMsgSortedMany));
      EXPECT_EQ(list, nullptr);
    }
  }
}

TEST_F(FwWordsTest, SortedFieldSearchTakesPrefixesAndTestsPatterns) {
  SdbTable* t = Create("w.did", "fwf");
  std::vector<std::string> words = Fill(t, {"ab", "abc", "abd", "abxc", "ac", "axc", "b", "bac"});
  const int f = SdbFieldFind(gsv, t, "FWWORD");
  // Turns the rows back into words so that the expectations read plainly. The count stands in
  // list[0], so the rows start at index 1, and a null list is taken as no match.
  auto search = [&](const char* pattern, int flags) {
    int32_t* list = nullptr;
    EXPECT_EQ(SortedFieldSearch(gsv, nullptr, &list, t, f, pattern, flags), 0) << pattern;
    std::vector<std::string> out;
    if (list != nullptr) {
      for (int32_t i = 1; i <= list[0]; i++) out.push_back(words[static_cast<size_t>(list[i])]);
      HEAP_free_huge(gsv, gsv->heap, list);
    }
    return out;
  };
  EXPECT_EQ(search("ab*", 0), (std::vector<std::string>{"ab", "abc", "abd", "abxc"}));
  // The question mark stands for exactly one character, so "ac" is too short and "abxc" too long.
  EXPECT_EQ(search("a?c", 0), (std::vector<std::string>{"abc", "axc"}));
  // Nothing precedes the star, so there is no prefix to narrow by and words from anywhere in the
  // table can match.
  EXPECT_EQ(search("*c", 0), (std::vector<std::string>{"abc", "abxc", "ac", "axc", "bac"}));
  // All the words are lower-case, so the same prefix in capitals finds nothing once case counts.
  EXPECT_EQ(search("AB*", kSortedCase), (std::vector<std::string>{}));
  EXPECT_EQ(search("z*", 0), (std::vector<std::string>{}));
}

}  // namespace
