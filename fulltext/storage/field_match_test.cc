/*
 * Tests field matching against a brute-force model. A table is filled with seeded random rows, an
 * operand is drawn as text, and the bit vector from SdbFieldMatchBits is compared with a
 * row-by-row answer from SdbValueCompare. The same comparison runs with the indexes current and
 * again with the fields marked stale, so both ways of answering must agree with one model. Further
 * tests cover a grouped index, the combining of results, reported errors and the count that
 * answers from the bounds. Create and Fill come first in each test, and the data and operands
 * share one generator, so the order of draws shapes both.
 */
#include "fulltext/storage/field_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/num.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_index.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

// Each field has a data table of its own, covering the data types with an index. Bounds are kept
// for s2, d4, f8 and vt and left out for the rest, so tests run with and without them. fc differs
// from ft just in its case-sensitive index.
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: a\n {\n  fixwidth: s2 2 SIGNED-INTEGER\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: b\n {\n  fixwidth: u1 1 UNSIGNED-INTEGER\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: c\n {\n  fixwidth: d4 4 DATE\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: d\n {\n  fixwidth: x4 4 XDATE\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: e\n {\n  fixwidth: f8 8 FLOAT\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    " data-table: f\n {\n  fixwidth: ft 4 TEXT\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: g\n {\n  fixwidth: fc 4 TEXT\n  {\n   indexed: yes\n   case-sensitive: yes\n  }\n }\n"
    " data-table: h\n {\n  varwidth: vt vtf\n  {\n   indexed: yes\n   minmax: yes\n  }\n }\n"
    "}\n$$\n";

// More than kMatchRowsPerCall, so a scan of the whole field passes the wait hook's interval, and
// no multiple of 8: 150 rows fill 18 bytes and 6 bits of the next.
constexpr int32_t kRows = 150;
constexpr int32_t kDay = 86400;
// 1,036,800,000, which leaves room in an int32_t for the few days that are added to it.
constexpr int32_t kBase = kDay * 12000;

class FieldMatchTest : public SdbTableTest {
 protected:
  // The fixed seed restarts the sequence for each test. An extra draw anywhere shifts all the
  // values and operands drawn after it.
  std::mt19937 rng{35};

  // Zero to three letters out of two in both cases, so empty words, repeated words and words that
  // differ in case alone, such as "aB" and "Ab", turn up among the rows and operands.
  std::string Word() {
    static const char kLetters[] = "aAbB";
    std::string w(rng() % 4, 'a');
    for (char& c : w) c = kLetters[rng() % 4];
    return w;
  }
  // Operand texts of a field: stored values' texts and values between them.
  std::string OperandText(const char* name) {
    // The upper four bits are the data type; the lower four, masked off here, tell how the field
    // is stored.
    const int type = SdbFieldType(gsv, t, F(name)) & 0xF0;
    char text[64];
    switch (type) {
      case kSdbSigned:
        // -6 to 6, while Fill stores -5 to 5: the operand can lie one step outside the stored
        // range at either end, where all rows or none match.
        return std::to_string(static_cast<int>(rng() % 13) - 6);
      case kSdbUnsigned:
        // Multiples of 25 up to 225. Fill stops at 200, so 225 can lie above every row and still
        // fits the one-byte field.
        return std::to_string(rng() % 10 * 25);
      case kSdbDate: {
        // Day 7 lies past the last stored day, 6. Half of the draws are whole days; the others may
        // add one or two hours and so fall among the stored times of a day.
        const uint32_t time = kBase + kDay * (rng() % 8) + (rng() % 2 ? 0 : 3600 * (rng() % 3));
        DATE_tostr(gsv, nullptr, time, text, sizeof text);
        return text;
      }
      case kSdbXdate: {
        // Counted in minutes, 1440 to a day, from day 730000; the sum stays near 1.05 billion and
        // fits an int32_t.
        const int32_t minutes = 1440 * 730000 + 1440 * static_cast<int32_t>(rng() % 8) + (rng() % 2 ? 0 : 60);
        DATE_tostr_checked(gsv, nullptr, minutes, text, sizeof text);
        return text;
      }
      case kSdbFloat:
        // The sign belongs to the whole part, so "-4" with ".5" is -4.5, beyond the lowest stored
        // -3.5. A zero whole part gives 0 or 0.5, so -0.5 does not occur.
        return std::to_string(static_cast<int>(rng() % 9) - 4) + (rng() % 2 ? ".5" : "");
      default:
        return Word();
    }
  }
  // The ASSERT macros return from this function alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. Small value ranges force duplicates: s2 has
  // 11 possible values for 150 rows, so some value fills at least 14 rows.
  void Fill() {
    for (int32_t row = 0; row < kRows; row++) {
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("s2"), row, static_cast<int32_t>(rng() % 11) - 5), 0);
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("u1"), row, static_cast<int32_t>(rng() % 9 * 25)), 0);
      const int32_t time =
          kBase + kDay * static_cast<int32_t>(rng() % 7) + (rng() % 2 ? 0 : 60 * (rng() % 120));
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("d4"), row, time), 0);
      const int32_t minutes =
          1440 * 730000 + 1440 * static_cast<int32_t>(rng() % 7) + static_cast<int32_t>(rng() % 3) * 30;
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("x4"), row, minutes), 0);
      NumValue n{};
      // The row receives the 8 bytes NUM_parse produced, the same form Converted gives the
      // operand, so equal numbers are compared in one representation.
      ASSERT_EQ(
          NUM_parse(gsv, (std::to_string(static_cast<int>(rng() % 7) - 3) + (rng() % 2 ? ".5" : "")).c_str(),
                    &n),
          0);
      ASSERT_EQ(SdbFieldWrite(gsv, t, F("f8"), row, n.b, 8), 0);
      for (const char* name : {"ft", "fc", "vt"})
        ASSERT_EQ(SdbFieldWriteStr(gsv, t, F(name), row, Word().c_str()), 0);
    }
  }
  // The operand as SdbFieldMatchBits converts it.
  std::vector<uint8_t> Converted(int type, const std::string& text) {
    // Eight bytes suit a float, which returns early; the integer and date types fill the first
    // four and are cut to that size at the end.
    std::vector<uint8_t> out(8, 0);
    int32_t v = 0;
    switch (type) {
      case kSdbDate: {
        EngTime time = 0;
        EXPECT_EQ(DATE_parse(gsv, text.c_str(), &time), 0) << text;
        v = static_cast<int32_t>(time);
        break;
      }
      case kSdbXdate: {
        LongTime time = 0;
        EXPECT_EQ(DATE_parseabs(gsv, text.c_str(), &time), 0) << text;
        v = time;
        break;
      }
      case kSdbFloat: {
        NumValue n{};
        EXPECT_EQ(NUM_parse(gsv, text.c_str(), &n), 0);
        std::memcpy(out.data(), n.b, 8);
        return out;
      }
      case kSdbText:
        // No terminating zero is included: Model passes the vector's size as the operand's length,
        // which is 0 for an empty word.
        return std::vector<uint8_t>(text.begin(), text.end());
      default:
        v = std::stoi(text);
    }
    std::memcpy(out.data(), &v, 4);
    out.resize(4);
    return out;
  }
  // Brute force: every row's stored value against the operand by data type.
  std::vector<bool> Model(const char* name, int op, const std::string& text, int32_t first, int32_t end) {
    const int field = F(name);
    const int type = SdbFieldType(gsv, t, field) & 0xF0;
    const std::vector<uint8_t> operand = Converted(type, text);
    std::vector<bool> out;
    for (int32_t row = first; row < end; row++) {
      // Reading at most 299 bytes into the zeroed buffer keeps a zero at its end, which the strlen
      // below relies on.
      uint8_t value[300] = {};
      int32_t size = SdbFieldSize(gsv, t, field, row);
      EXPECT_EQ(SdbFieldRead(gsv, t, field, row, value, sizeof value - 1), 0);
      // A text counts up to its first zero, so "ab" in a 4-byte field is compared as two bytes
      // whatever size the field reports.
      if (type == kSdbText) size = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(value)));
      out.push_back(SdbValueCompare(gsv, type, op, value, size, operand.data(),
                                    static_cast<int32_t>(operand.size())) != 0);
    }
    return out;
  }
  std::vector<bool> Match(const char* name, int op, const std::string& text, int32_t first, int32_t end) {
    // The 0xA5 filling makes stale bits visible: the copying mode has to replace them, clear bits
    // included, or the result differs from the model.
    std::vector<uint8_t> bits((kRows + 7) / 8 + 1, 0xA5);
    uint8_t scratch[64];
    EXPECT_EQ(SdbFieldMatchBits(gsv, t, F(name), first, end, op, text.c_str(), bits.data(), scratch,
                                sizeof scratch, kBitsCopy),
              0)
        << name << " " << op << " " << text;
    std::vector<bool> out;
    // Bit 0 stands for row `first`, not row 0, and each byte fills from its low bit. With first
    // 10, row 19 is i = 9: byte 1, bit 1.
    for (int32_t i = 0; i < end - first; i++) out.push_back((bits[i >> 3] >> (i & 7)) & 1);
    return out;
  }
  void CompareAll(const char* label) {
    static const int kOps[] = {kOpCmpEqual, kOpCmpGreater, kOpCmpLess, kOpCmpGreaterEqual, kOpCmpLessEqual};
    for (const char* name : {"s2", "u1", "d4", "x4", "f8", "ft", "fc", "vt"}) {
      const bool text = (SdbFieldType(gsv, t, F(name)) & 0xF0) == kSdbText;
      for (int round = 0; round < 12; round++) {
        const std::string operand = OperandText(name);
        // Ranges start at row 0 to 19 and end at 131 to 150, so they are never empty, hold at
        // least 112 rows and often begin or end inside a byte.
        const int32_t first = static_cast<int32_t>(rng() % 20);
        const int32_t end = kRows - static_cast<int32_t>(rng() % 20);
        std::vector<int> ops;
        for (int op : kOps) {
          ops.push_back(op);
          ops.push_back(op | kOpCmpNot);
          // The case flag applies to texts alone. A text field thus gets 15 variants of the five
          // comparisons and four pattern operators, 19 tests a round, against 10 for other types.
          if (text) ops.push_back(op | kOpCmpCase);
        }
        if (text) {
          for (int op : {kOpCmpSubstring, kOpCmpStarts, kOpCmpEnds, kOpCmpMatches}) ops.push_back(op);
        }
        for (int op : ops) {
          // Stops at the first difference; the message carries the field, operator, operand and
          // rows needed to repeat it.
          ASSERT_EQ(Match(name, op, operand, first, end), Model(name, op, operand, first, end))
              << label << " " << name << " op " << op << " '" << operand << "' rows " << first << ".." << end;
        }
      }
    }
  }
};

TEST_F(FieldMatchTest, MatchBitsEqualsBruteForceWithAndWithoutIndex) {
  Create(kDesc);
  ASSERT_NO_FATAL_FAILURE(Fill());
  // The index answers ordered tests itself.
  const int32_t zero = 0;
  uint8_t bits[(kRows + 7) / 8] = {};
  EXPECT_EQ(SdbFieldMatch(gsv, t, F("s2"), 0, kRows, kOpCmpGreater, &zero, bits, nullptr), 0);
  EXPECT_EQ(SdbFieldMatch(gsv, t, F("ft"), 0, kRows, kOpCmpLess, "ab", bits, nullptr), 0);
  // fc is ordered with case, but this operator lacks kOpCmpCase, so the index order does not fit
  // the test and 1 asks the caller to read the rows. On ft the same call is answered.
  EXPECT_EQ(SdbFieldMatch(gsv, t, F("fc"), 0, kRows, kOpCmpLess, "ab", bits, nullptr), 1);  // case differs
  // A substring test does not pick out a run of neighbouring places in a sorted index, so it too
  // is left to the rows.
  EXPECT_EQ(SdbFieldMatch(gsv, t, F("s2"), 0, kRows, kOpCmpSubstring, &zero, bits, nullptr), 1);
  ASSERT_NO_FATAL_FAILURE(CompareAll("indexed"));
  // Stale fields are read row by row.
  for (const char* name : {"s2", "u1", "d4", "x4", "f8", "ft", "fc", "vt"}) {
    // The state alone changes and the stored values stay, so Model remains valid for the second
    // pass.
    ASSERT_EQ(SdbFieldSetState(gsv, t, F(name), kSdbStateStale, 1), 0);
  }
  // The call that returned 0 above now returns 1, which shows that the second pass really reads
  // rows.
  EXPECT_EQ(SdbFieldMatch(gsv, t, F("s2"), 0, kRows, kOpCmpGreater, &zero, bits, nullptr), 1);
  ASSERT_NO_FATAL_FAILURE(CompareAll("scanned"));
}

TEST_F(FieldMatchTest, GroupedIndexAnswersByItsRuns) {
  Create(kDesc);
  ASSERT_NO_FATAL_FAILURE(Fill());
  // Mark the runs of equal values by flipping bit 23 from one run to the next.
  const int field = F("s2"), ix = SdbFieldIndexField(gsv, t, field);
  // A place is a position in sorted order and the index holds the row found there. For values -5,
  // -5, -4 the marks are 0, 0 and kIdxGroupBit, and the next new value returns to 0.
  int32_t mark = 0, previous = 0;
  for (int32_t place = 0; place < kRows; place++) {
    int32_t row = 0, value = 0;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, ix, place, &row), 0);
    ASSERT_EQ(SdbFieldReadInt(gsv, t, field, row, &value), 0);
    // Place 0 has no predecessor, so the initial `previous` must not count as a change of value.
    if (place > 0 && value != previous) mark ^= kIdxGroupBit;
    previous = value;
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, ix, place, row | mark), 0);
  }
  // Set after the loop, once all places carry their marks, since this state is what declares the
  // index grouped.
  ASSERT_EQ(SdbFieldSetState(gsv, t, field, kSdbStateGrouped, 1), 0);
  // -6 and 6 have no run of their own, which tests an equality without matches and ordered tests
  // that take all rows or none.
  for (int v = -6; v <= 6; v++) {
    for (int op : {kOpCmpEqual, kOpCmpEqual | kOpCmpNot, kOpCmpGreater, kOpCmpLessEqual}) {
      const std::string operand = std::to_string(v);
      ASSERT_EQ(Match("s2", op, operand, 0, kRows), Model("s2", op, operand, 0, kRows)) << op << " " << v;
    }
  }
  // A write through the index makes it plain again.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, field, 3, 5), 0);
  EXPECT_EQ(SdbFieldState(gsv, t, field) & kSdbStateGrouped, 0);
  // Matches again after the write, as the result must be right once the index has lost its grouped
  // state.
  ASSERT_EQ(Match("s2", kOpCmpEqual, "5", 0, kRows), Model("s2", kOpCmpEqual, "5", 0, kRows));
}

TEST_F(FieldMatchTest, ModesCombineAndErrorsAreReported) {
  Create(kDesc);
  ASSERT_NO_FATAL_FAILURE(Fill());
  std::vector<bool> low = Model("s2", kOpCmpLess, "0", 0, kRows),
                    high = Model("s2", kOpCmpGreater, "2", 0, kRows);
  std::vector<uint8_t> bits((kRows + 7) / 8, 0);
  uint8_t scratch[16];
  // The copy comes first because it replaces the vector, and the second call then adds its rows.
  // Values below 0 or above 2 end up set; 0, 1 and 2 stay clear.
  ASSERT_EQ(SdbFieldMatchBits(gsv, t, F("s2"), 0, -1, kOpCmpLess, "0", bits.data(), scratch, 16, kBitsCopy),
            0);
  ASSERT_EQ(SdbFieldMatchBits(gsv, t, F("s2"), 0, -1, kOpCmpGreater, "2", bits.data(), scratch, 16, kBitsOr),
            0);
  for (int32_t i = 0; i < kRows; i++) EXPECT_EQ(((bits[i >> 3] >> (i & 7)) & 1) != 0, low[i] || high[i]) << i;

  // `result` is the number returned and `message` one that must have been posted. They differ for
  // a text that does not convert: the conversion posts its own message, while the call returns
  // kMsgMatchRows.
  struct Case {
    const char* field;
    int op;
    const char* text;
    int32_t scratch;
    int result;
    int message;
  } cases[] = {
      {"s2", 5, "1", 16, kMsgMatchOperator, kMsgMatchOperator},
      {"d4", kOpCmpEqual, "not a date", 16, kMsgMatchRows, kMsgMatchDate},
      {"f8", kOpCmpEqual, "x1", 16, kMsgMatchRows, kMsgMatchNumber},
      {"f8", kOpCmpEqual, "1", 4, kMsgMatchScratch, kMsgMatchScratch},
  };
  for (const Case& c : cases) {
    // Without clearing, a message left by an earlier case could satisfy Posted.
    msgs.clear();
    EXPECT_EQ(SdbFieldMatchBits(gsv, t, F(c.field), 0, -1, c.op, c.text, bits.data(), scratch, c.scratch,
                                kBitsCopy),
              c.result)
        << c.field << " " << c.text;
    EXPECT_TRUE(Posted(c.message)) << c.field << " " << c.text;
  }
  // The count answers from the bounds or asks for a scan.
  int out = -1;
  // Stored values lie between -5 and 5, so the bounds settle both tests against 100: none is
  // greater, all are less. Zero lies inside the bounds, so the equality below returns 1, a request
  // to read rows and not an answer.
  EXPECT_EQ(SdbFieldMatchCount(gsv, t, F("s2"), kOpCmpGreater, "100", &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(SdbFieldMatchCount(gsv, t, F("s2"), kOpCmpLess, "100", &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(SdbFieldMatchCount(gsv, t, F("s2"), kOpCmpEqual, "0", &out), 1);
  msgs.clear();
  EXPECT_EQ(SdbFieldMatchCount(gsv, t, F("d4"), kOpCmpEqual, "not a date", &out), kMsgMatchCount);
  EXPECT_TRUE(Posted(kMsgMatchCount));
}

}  // namespace
