/*
 * Checks the sorted index and the bounds of a field against plain in-memory models. The first
 * fixture writes the same values to a table field and to a vector, then compares the index field
 * with a stable sort of row numbers and the bound fields with the vector's extremes. Writes either
 * keep the index current or, with kSdbNoIndexUpdate set, leave the field stale until
 * SdbUpdateMinMax rebuilds it. The second fixture takes its expected order from IdxCompare itself,
 * so the built order and the search order must agree under several languages.
 */
#include "fulltext/storage/sdb_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

// One field per data table, so every field has its own row count and can be appended without
// touching the others. sv and tv have an index and bounds, fv just an index, mv just bounds.
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: si\n {\n  fixwidth: sv 2 SIGNED-INTEGER\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: tx\n {\n  varwidth: tv tvf\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: fx\n {\n  fixwidth: fv 4 TEXT\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: mm\n {\n  fixwidth: mv 4 UNSIGNED-INTEGER\n  {\n   minmax: yes\n  }\n }\n"
    "}\n$$\n";

// Tests push every value they write to the table into the matching vector as well; CheckAll relies
// on the two staying in step.
class SdbIndexTest : public SdbTableTest {
 protected:
  // The rows in the order the index field gives.
  std::vector<int32_t> IndexRows(int field) {
    // The index field lives in the same data table as the field, so its record count is the number
    // of rows to expect.
    const int ix = SdbFieldIndexField(gsv, t, field);
    std::vector<int32_t> rows(static_cast<size_t>(SdbNumRecords(gsv, t, ix)));
    for (size_t i = 0; i < rows.size(); i++) {
      EXPECT_EQ(SdbFieldReadInt(gsv, t, ix, static_cast<int32_t>(i), &rows[i]), 0);
      // Bit 23 is a group mark, not part of the row number, and would break the comparison if it
      // stayed in.
      rows[i] &= kIdxRowMask;
    }
    return rows;
  }
  // Sorts row numbers by their values. Starting from 0, 1, 2... with a stable sort leaves equal
  // values in ascending row order: {3, 1, 3} gives {1, 0, 2}.
  template <typename V>
  static std::vector<int32_t> StableOrder(const std::vector<V>& values) {
    std::vector<int32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return values[a] < values[b]; });
    return order;
  }
  // Reads at most 299 bytes into a zeroed buffer of 300, so the text is terminated even when the
  // read fills its limit.
  std::string Text(int field, int32_t row) {
    char buf[300] = {};
    EXPECT_EQ(SdbFieldRead(gsv, t, field, row, buf, 299), 0);
    return buf;
  }
  int32_t Int(int field, int32_t row) {
    int32_t v = 0;
    EXPECT_EQ(SdbFieldReadInt(gsv, t, field, row, &v), 0);
    return v;
  }
  bool Stale(int field) { return SdbFieldState(gsv, t, field) & kSdbStateStale; }
  // Zero to four letters from a to d. The small range makes duplicates and empty texts frequent,
  // the longest word fits the 4 bytes of fv, and lowercase letters alone let std::string's < stand
  // in for the collating compare.
  static std::string Word(std::mt19937& rng) {
    std::string w(rng() % 5, 'a');
    for (char& c : w) c = static_cast<char>('a' + rng() % 4);
    return w;
  }
  // The model of every field: signed, var text, fixed text, unsigned.
  std::vector<int32_t> sv, mv;
  // Element i is the value last written at row i.
  std::vector<std::string> tv, fv;

  // The ASSERTs leave just this function, so a caller that must stop at the first mismatch wraps
  // the call in ASSERT_NO_FATAL_FAILURE.
  void CheckAll(bool exact_minmax) {
    const int s = F("sv"), tx = F("tv"), fx = F("fv"), m = F("mv");
    ASSERT_EQ(IndexRows(s), StableOrder(sv));
    ASSERT_EQ(IndexRows(tx), StableOrder(tv));
    ASSERT_EQ(IndexRows(fx), StableOrder(fv));
    // The bounds sit in row 0 of their own fields; with no value written there is nothing to
    // compare them with.
    if (!sv.empty()) {
      EXPECT_EQ(Int(SdbFieldFind(gsv, t, "sv_MI"), 0), *std::min_element(sv.begin(), sv.end()));
      EXPECT_EQ(Int(SdbFieldFind(gsv, t, "sv_MX"), 0), *std::max_element(sv.begin(), sv.end()));
    }
    if (!tv.empty()) {
      EXPECT_EQ(Text(SdbFieldFind(gsv, t, "tv_MI"), 0), *std::min_element(tv.begin(), tv.end()));
      EXPECT_EQ(Text(SdbFieldFind(gsv, t, "tv_MX"), 0), *std::max_element(tv.begin(), tv.end()));
    }
    if (!mv.empty()) {
      // Without an index a rewrite can only widen the bounds.
      const auto [low, high] = std::minmax_element(mv.begin(), mv.end());
      // The field is unsigned but is read through a signed int32_t, hence the casts on both sides.
      const auto mi = static_cast<uint32_t>(Int(SdbFieldFind(gsv, t, "mv_MI"), 0));
      const auto mx = static_cast<uint32_t>(Int(SdbFieldFind(gsv, t, "mv_MX"), 0));
      // With rows {5, 900}, rewriting 900 to 10 may leave the maximum at 900. That still covers
      // every row, so after rewrites the bounds need not be tight.
      if (exact_minmax) {
        EXPECT_EQ(mi, static_cast<uint32_t>(*low));
        EXPECT_EQ(mx, static_cast<uint32_t>(*high));
      } else {
        EXPECT_LE(mi, static_cast<uint32_t>(*low));
        EXPECT_GE(mx, static_cast<uint32_t>(*high));
      }
    }
    for (int f : {s, tx, fx, m}) EXPECT_FALSE(Stale(f));
  }
};

// step % 4 picks the field, so the first 100 steps append 25 rows to each. Everything is checked
// after every step, which ties a failure to the single write that caused it.
TEST_F(SdbIndexTest, WritesKeepTheIndexAStableSortAndTheBounds) {
  Create(kDesc);
  std::mt19937 rng(35);
  // Appends first, then appends and rewrites mixed.
  for (int step = 0; step < 400; step++) {
    // From step 100 on, about two steps in three rewrite an existing row.
    const bool rewrite = step >= 100 && rng() % 3 != 0;
    // An append writes at the current row count, one past the last row.
    auto row_of = [&](size_t rows) {
      return static_cast<int32_t>(rewrite && rows > 0 ? rng() % rows : rows);
    };
    switch (step % 4) {
      case 0: {
        const int32_t row = row_of(sv.size());
        // Just 41 values, -20 to 20, so ties soon appear and the row order among equals gets
        // tested.
        const int32_t v = static_cast<int32_t>(rng() % 41) - 20;
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("sv"), row, v), 0);
        if (row == static_cast<int32_t>(sv.size()))
          sv.push_back(v);
        else
          sv[row] = v;
        break;
      }
      case 1: {
        const int32_t row = row_of(tv.size());
        const std::string w = Word(rng);
        ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("tv"), row, w.c_str()), 0);
        if (row == static_cast<int32_t>(tv.size()))
          tv.push_back(w);
        else
          tv[row] = w;
        break;
      }
      case 2: {
        const int32_t row = row_of(fv.size());
        const std::string w = Word(rng);
        ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("fv"), row, w.c_str()), 0);
        if (row == static_cast<int32_t>(fv.size()))
          fv.push_back(w);
        else
          fv[row] = w;
        break;
      }
      default: {
        const int32_t row = row_of(mv.size());
        const int32_t v = static_cast<int32_t>(rng() % 1000);
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("mv"), row, v), 0);
        if (row == static_cast<int32_t>(mv.size()))
          mv.push_back(v);
        else
          mv[row] = v;
        break;
      }
    }
    // Until step 100 there are appends alone, and those keep even the bounds of mv exact.
    ASSERT_NO_FATAL_FAILURE(CheckAll(step < 100)) << "step " << step;
  }
  // A rebuild gives the same index and exact bounds.
  for (const char* name : {"sv", "tv", "fv", "mv"})
    ASSERT_EQ(SdbFieldSetState(gsv, t, F(name), kSdbStateStale, 1), 0);
  // Rebuilds stale fields alone, which is why the loop above marks all four first.
  ASSERT_EQ(SdbUpdateMinMax(gsv, t), 0);
  CheckAll(true);
}

TEST_F(SdbIndexTest, BuildAfterWritesThatLeftItStale) {
  Create(kDesc);
  // Writes now skip the index and the bounds and mark the field stale instead.
  t->flags |= kSdbNoIndexUpdate;
  std::mt19937 rng(8);
  for (int i = 0; i < 300; i++) {
    // Seven values over 300 rows give long runs of equal entries for the rebuild to keep in row
    // order.
    sv.push_back(static_cast<int32_t>(rng() % 7) - 3);
    tv.push_back(Word(rng));
    fv.push_back(Word(rng));
    mv.push_back(static_cast<int32_t>(rng() % 50000));
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("sv"), i, sv.back()), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("tv"), i, tv.back().c_str()), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("fv"), i, fv.back().c_str()), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("mv"), i, mv.back()), 0);
  }
  for (const char* name : {"sv", "tv", "fv", "mv"}) EXPECT_TRUE(Stale(F(name))) << name;
  // A stale field offers no index or bounds to the field tests.
  int32_t ix = 0, mi = 0, mx = 0;
  ASSERT_EQ(SdbFieldRange(gsv, t, F("sv"), &ix, &mi, &mx, nullptr), 0);
  EXPECT_EQ(ix, -1);
  EXPECT_EQ(mi, -1);
  ASSERT_EQ(SdbUpdateMinMax(gsv, t), 0);
  // Cleared after the rebuild, so the checks below see fields that are current again.
  t->flags &= ~kSdbNoIndexUpdate;
  CheckAll(true);
  ASSERT_EQ(SdbFieldRange(gsv, t, F("sv"), &ix, &mi, &mx, nullptr), 0);
  EXPECT_EQ(ix, SdbFieldFind(gsv, t, "sv_IX"));
  EXPECT_EQ(mx, SdbFieldFind(gsv, t, "sv_MX"));
}

TEST_F(SdbIndexTest, LongTextValueLeavesTheIndexStale) {
  Create(kDesc);
  // Keeps the writes away from the index, so the long value first meets it in IdxBuild.
  t->flags |= kSdbNoIndexUpdate;
  const std::string long_value(300, 'x');
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("tv"), 0, "short"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("tv"), 1, long_value.c_str()), 0);
  // Drops what the writes posted, so msgs.back() below belongs to IdxBuild.
  msgs.clear();
  // Returns 0 although nothing was built: the warning and the stale bit that stays set are what
  // tell the caller.
  EXPECT_EQ(IdxBuild(gsv, t, F("tv"), SdbFieldFind(gsv, t, "tv_IX"), -1, -1), 0);
  ASSERT_TRUE(Posted(kMsgIdxLongValue));
  EXPECT_EQ(msgs.back().level, kMsgWarn);
  EXPECT_TRUE(Stale(F("tv")));
}

TEST_F(SdbIndexTest, LargeWriteLeavesTheIndexStale) {
  Create(kDesc);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("tv"), 0, "a"), 0);
  EXPECT_FALSE(Stale(F("tv")));
  // 36864 characters, written below with one more byte for the ending zero.
  const std::string large(0x9000, 'z');
  ASSERT_EQ(SdbFieldWriteLarge(gsv, t, F("tv"), 1, large.c_str(), static_cast<int32_t>(large.size()) + 1), 0);
  EXPECT_TRUE(Stale(F("tv")));
  void* block = nullptr;
  int32_t length = 0;
  ASSERT_EQ(SdbFieldReadLargeAlloc(gsv, t, F("tv"), 1, &block, &length), 0);
  ASSERT_EQ(length, static_cast<int32_t>(large.size()) + 1);
  EXPECT_EQ(std::string(static_cast<char*>(block)), large);
  // The read allocated the block from the huge heap and the caller owns it.
  HEAP_free_huge(gsv, gsv->heap, block);
  int32_t ix = 0, mi = 0, mx = 0;
  ASSERT_EQ(SdbFieldRange(gsv, t, F("tv"), &ix, &mi, &mx, nullptr), 0);
  EXPECT_EQ(ix, -1);
}

// Rows 10, 20, 30, 40 give bounds 10 and 40. "Greater than 50" fails for every row and "at most
// 40" holds for every row, so both are decided. "Equal to 20" and "greater than 25" hold for some
// rows, and a substring test says nothing about a range, so these stay undecided.
TEST_F(SdbIndexTest, MinMaxTestDecidesFromTheBounds) {
  Create(kDesc);
  for (int32_t i = 0; i < 4; i++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("mv"), i, 10 + 10 * i), 0);  // 10..40
  const int mi = SdbFieldFind(gsv, t, "mv_MI"), mx = SdbFieldFind(gsv, t, "mv_MX");
  struct Case {
    int op;
    int32_t operand;
    int decided;  // 0 decided, 1 not
    int result;
  } cases[] = {
      {kOpCmpGreater, 50, 0, 0}, {kOpCmpLessEqual, 40, 0, 1},    {kOpCmpLess, 50, 0, 1},
      {kOpCmpGreater, 40, 0, 0}, {kOpCmpGreaterEqual, 10, 0, 1}, {kOpCmpLess, 10, 0, 0},
      {kOpCmpGreater, 5, 0, 1},  {kOpCmpEqual, 50, 0, 0},        {kOpCmpEqual | kOpCmpNot, 5, 0, 1},
      {kOpCmpEqual, 20, 1, 0},   {kOpCmpGreater, 25, 1, 0},      {kOpCmpSubstring, 50, 1, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, neither true nor false, so a decided test that forgets to set it fails.
    int result = -1;
    EXPECT_EQ(MinMaxTest(gsv, t, F("mv"), mi, mx, 0, c.op, &c.operand, &result), c.decided)
        << c.op << " " << c.operand;
    if (c.decided == 0) {
      EXPECT_EQ(result, c.result) << c.op << " " << c.operand;
    }
  }
  // Equal bounds answer by the one value.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("sv"), 0, 7), 0);
  int result = -1;
  const int32_t seven = 7, eight = 8;
  const int smi = SdbFieldFind(gsv, t, "sv_MI"), smx = SdbFieldFind(gsv, t, "sv_MX");
  EXPECT_EQ(MinMaxTest(gsv, t, F("sv"), smi, smx, 0, kOpCmpEqual, &seven, &result), 0);
  EXPECT_EQ(result, 1);
  // With a single possible value even a substring test can be decided, unlike in the table above.
  EXPECT_EQ(MinMaxTest(gsv, t, F("sv"), smi, smx, 0, kOpCmpSubstring, &eight, &result), 0);
  EXPECT_EQ(result, 0);
}

}  // namespace

namespace {

// Covers the kinds of key an index orders: signed and unsigned integers, variable-width text
// without and with case, and fixed-width text.
const char kOrderDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: a\n {\n  fixwidth: si 4 SIGNED-INTEGER\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: b\n {\n  fixwidth: ui 4 UNSIGNED-INTEGER\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: c\n {\n  varwidth: bt btf\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: d\n {\n  varwidth: ct ctf\n  {\n   indexed: yes\n   case-sensitive: yes\n  }\n }\n"
    " data-table: e\n {\n  fixwidth: ft 6 TEXT\n  {\n   indexed: yes\n  }\n }\n"
    "}\n$$\n";

// A compare that is not table-driven: reversed byte order.
int ReversedCompareN(Gsv*, const char* a, const char* b, size_t n) { return -std::strncmp(a, b, n); }

// Keeps no vectors of its own; the expected order is read back from the table, so it reflects what
// was stored rather than what was passed in.
class IdxBuildOrderTest : public SdbIndexTest {
 protected:
  // Texts that share long prefixes, differ in case only, hold bytes above
  // 127, are prefixes of each other or are empty.
  static std::string RandomText(std::mt19937& rng) {
    static const char* const kStems[] = {"", "key", "Key0000", "KEY00001", "straSSe", "\xC4pfel", "a\xE9z"};
    std::string s = kStems[rng() % 7];
    static const char kTail[] = "aAbBzZ09\xE4\xC4\xE9\xC9 _~";
    const size_t n = rng() % 12;
    // sizeof counts the literal's ending zero, which must not be appended as a character.
    for (size_t i = 0; i < n; i++) s += kTail[rng() % (sizeof kTail - 1)];
    return s;
  }
  // The rows sorted stably by the compare the index searches with.
  std::vector<int32_t> Expected(int field) {
    const int32_t rows = SdbNumRecords(gsv, t, field);
    const SdbField* f = t->desc->slots[field].field;
    std::vector<std::vector<uint8_t>> values(static_cast<size_t>(rows));
    std::vector<int32_t> lengths(static_cast<size_t>(rows));
    for (int32_t row = 0; row < rows; row++) {
      // One byte more than the longest value, as IdxReadValue requires.
      values[row].resize(kIdxValueMax + 1);
      EXPECT_EQ(IdxReadValue(gsv, t, field, row, values[row].data(), &lengths[row]), 0);
    }
    std::vector<int32_t> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return IdxCompare(gsv, f, values[a].data(), lengths[a], values[b].data(), lengths[b]) < 0;
    });
    return order;
  }
  // The order depends on the current language, so all fields are marked stale and rebuilt each
  // time it changes.
  void BuildAndCompare(const char* label) {
    for (const char* name : {"si", "ui", "bt", "ct", "ft"}) {
      ASSERT_EQ(SdbFieldSetState(gsv, t, F(name), kSdbStateStale, 1), 0);
    }
    ASSERT_EQ(SdbUpdateMinMax(gsv, t), 0);
    for (const char* name : {"si", "ui", "bt", "ct", "ft"}) {
      EXPECT_EQ(IndexRows(F(name)), Expected(F(name))) << label << " " << name;
    }
  }
};

TEST_F(IdxBuildOrderTest, BuiltOrderMatchesTheCompareOverRandomData) {
  Create(kOrderDesc);
  t->flags |= kSdbNoIndexUpdate;
  std::mt19937 rng(35);
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 1};
  for (int32_t row = 0; row < 2000; row++) {
    // Every tenth row takes an extreme value; the rest fall in -32 to 31 and repeat often.
    const int32_t v = row % 10 == 0 ? kEdges[rng() % 5] : static_cast<int32_t>(rng() % 64) - 32;
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("si"), row, v), 0);
    // In the unsigned field -1 is stored as the largest value and INT32_MIN as the middle of the
    // range, so a signed compare would show up as a wrong order.
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("ui"), row,
                               row % 7 == 0 ? kEdges[rng() % 5] : static_cast<int32_t>(rng())),
              0);
    for (const char* name : {"bt", "ct", "ft"}) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, F(name), row, RandomText(rng).c_str()), 0);
    }
  }
  const LngDef saved = gsv->lng;
  // Each built-in language's tables, then a compare that is not table-driven.
  for (const char* language : {"english", "deutsch", "7bit", "sv8859"}) {
    const LngDef* lng = LngBuiltin(language);
    ASSERT_NE(lng, nullptr);
    gsv->lng = *lng;
    ASSERT_NO_FATAL_FAILURE(BuildAndCompare(language));
  }
  // The tables of the last language stay in place while both compares change, so a build that
  // still sorted by those tables would give the wrong order.
  gsv->lng.fold_compare_n = ReversedCompareN;
  gsv->lng.compare_n = ReversedCompareN;
  ASSERT_NO_FATAL_FAILURE(BuildAndCompare("driver compare"));
  gsv->lng = saved;
}

}  // namespace
