/*
 * Runs the comparison functions and CondParse over tables of inputs paired with expected results.
 * Each row feeds one call, and the failing row is printed with the expectation. The day test
 * changes the session's GMT offset and the parser test installs an operator table, and both put
 * the setting back at their end because later checks read the same session state.
 */
#include "fulltext/storage/op_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/prefs.h"

namespace {

using OpCompareTest = FioTask;

// The rows combine an operator with N and C by OR. Negation applies only to a known operator: 29 |
// N turns a failed Starts into 1, while 33 | N still gives 0. Operator 32 on texts gives 0 even
// for equal strings.
TEST_F(OpCompareTest, TextCases) {
  constexpr int N = kOpCmpNot, C = kOpCmpCase;
  struct Case {
    int code;
    const char* value;
    const char* operand;
    int result;
  } cases[] = {
      {23, "abc", "ABC", 1},
      {23 | C, "abc", "ABC", 0},
      {23, "abc", "ab", 0},
      {23 | N, "abc", "ab", 1},
      {23 | N, "abc", "abc", 0},
      {24, "abc", "ab", 1},
      {25, "ab", "abc", 1},
      {26, "abc", "abc", 1},
      {27, "abd", "abc", 0},
      {24, "b", "abc", 1},
      {28, "concatenate", "Cat", 1},
      {28 | C, "concatenate", "Cat", 0},
      {28, "abc", "", 1},
      {28, "ab", "abc", 0},
      {29, "Starship", "star", 1},
      {29, "st", "star", 0},
      {29 | N, "st", "star", 1},
      {30, "Starship", "SHIP", 1},
      {30 | C, "Starship", "SHIP", 0},
      {31, "Report.txt", "r*.TXT", 1},
      {31 | C, "Report.txt", "r*.TXT", 0},
      {32, "abc", "abc", 0},
      {33, "abc", "abc", 0},
      {33 | N, "abc", "abc", 0},
      {23, nullptr, "", 1},
  };
  // Codes are printed in hex so that the flags stand apart from the operator: 23 | N shows as 117.
  for (const Case& c : cases) {
    EXPECT_EQ(OpCmpText(gsv, c.code, c.value, -1, c.operand, -1), c.result)
        << std::hex << c.code << " " << (c.value ? c.value : "(null)") << " " << c.operand;
  }
  // Lengths count, not zeros.
  EXPECT_EQ(OpCmpText(gsv, 23, "ab\0x", 4, "ab", 2), 0);
  // The value is only "ab", so it cannot start with "abc", although the bytes after it in memory
  // would match.
  EXPECT_EQ(OpCmpText(gsv, 29, "abcdef", 2, "abc", 3), 0);
}

// The security rows show that a value with the top bit set is refused even to a user with all bits
// set, that 0 is open to a user with no rights, and that 0x100 is granted by 0x300 but not by
// 0x200 or 0xFF.
TEST_F(OpCompareTest, NumbersAndSecurity) {
  EXPECT_EQ(OpCmpSigned(gsv, 25, -1, 0), 1);
  // The bits of -1 read as 4294967295 here, so the comparison with 0 turns out the other way from
  // the signed one above.
  EXPECT_EQ(OpCmpUnsigned(gsv, 25, 0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(OpCmpSigned(gsv, 34, 7, 7), 1);  // Contains of numbers is equality
  EXPECT_EQ(OpCmpSigned(gsv, 28, 7, 7), 0);  // text-only rows never hold
  EXPECT_EQ(OpCmpSigned(gsv, 28 | kOpCmpNot, 7, 7), 0);
  EXPECT_EQ(OpCmpSigned(gsv, 32, 0, 0), 0);  // the security test is unsigned only
  struct Case {
    uint32_t value, user;
    int result;
  } cases[] = {
      {0, 0, 1},
      {0, 0xFFFFFFFF, 1},
      {0x80000000, 0xFFFFFFFF, 0},
      {0x80000005, 0xFF, 0},
      {0x100, 0x300, 1},
      {0x100, 0x200, 0},
      {0x5, 5, 1},
      {0x5, 4, 0},
      {0x800000, 0x800000, 1},
      {0x100, 0xFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpCmpUnsigned(gsv, kOpCmpSecurity, c.value, c.user), c.result)
        << std::hex << c.value << " " << c.user;
  }
}

// The offset is in minutes. With 60, local midnight falls at midnight - 3600, so midnight itself
// is a plain instant and midnight - 1800 (00:30 local) lies inside the day that starts at midnight
// - 3600.
TEST_F(OpCompareTest, DaysAndMinutesFollowTheOffset) {
  const int64_t midnight = 20000 * 86400LL;
  struct Case {
    int gmtoff;
    int code;
    int64_t value, time;
    int result;
  } cases[] = {
      {0, 23, midnight + 3600, midnight, 1},      // inside the day
      {0, 23, midnight + 3600, midnight + 1, 0},  // 00:00:01 is an instant
      {0, 24, midnight + 3600, midnight, 0},      // not after the day
      {0, 24, midnight + 86400, midnight, 1},
      {0, 27, midnight + 86399, midnight, 1},
      {0, 25, midnight - 1, midnight, 1},
      {60, 23, midnight + 3600, midnight, 0},  // midnight GMT is 01:00 local
      {60, 23, midnight - 1800, midnight - 3600, 1},
  };
  for (const Case& c : cases) {
    DATE_setgmtoff(gsv, c.gmtoff);
    EXPECT_EQ(OpCmpDay(gsv, c.code, c.value, c.time), c.result)
        << c.gmtoff << " " << c.code << " " << c.value;
    // The minute form is checked only when no seconds are lost. midnight + 1 divided by 60 would
    // become midnight itself, stand for the whole day and break that row's expected 0.
    if (c.time % 60 == 0 && c.value % 60 == 0) {
      EXPECT_EQ(OpCmpMinute(gsv, c.code, c.value / 60, c.time / 60), c.result) << c.gmtoff << " " << c.code;
    }
  }
  // With offset 0, minute 0 is a midnight and covers minutes 0 to 1439; minute 1 is no midnight
  // and equals only itself.
  DATE_setgmtoff(gsv, 0);
  EXPECT_EQ(OpCmpMinute(gsv, 23, 1439, 0), 1);
  EXPECT_EQ(OpCmpMinute(gsv, 23, 1441, 1), 0);
  // The interval is half open: 10 belongs to [10, 20) and 20 does not. In the last check has_high
  // is 0, so the high bound of 0 is ignored.
  EXPECT_EQ(OpCmpTime(gsv, 23, 10, 10, 20, 1), 1);
  EXPECT_EQ(OpCmpTime(gsv, 23, 20, 10, 20, 1), 0);
  EXPECT_EQ(OpCmpTime(gsv, 26, 10, 10, 20, 1), 1);
  EXPECT_EQ(OpCmpTime(gsv, 23, 10, 10, 0, 0), 1);
}

// The query layer installs the operator names; a small table stands in here.
uint32_t Lookup(Gsv*, const char* name) {
  if (std::strcmp(name, "Starts") == 0) return 29;
  if (std::strcmp(name, "=") == 0) return 23;
  // A name that is known but has a non-relational code, which is what makes CondParse post
  // kMsgCondOperator.
  if (std::strcmp(name, "And") == 0) return 5;
  return 0;
}
bool Many(Gsv*, uint32_t) { return false; }
const PrefOpTable kOps{Lookup, Many};

// The rows cover surplus blanks, quotes that must close with the same character they opened with,
// an apostrophe inside an unquoted value, and each way to fail. Two adjacent backquotes come back
// unchanged, while one alone counts as unclosed.
TEST_F(OpCompareTest, ConditionsParse) {
  PREF_setoptable(&kOps);
  struct Case {
    const char* text;
    int result;
    const char* field;
    int op;
    const char* value;
    int message = 0;
  } cases[] = {
      {"  title   Starts  'abc'  ", 0, "title", 29, "abc"},
      {"t = \"two words\"", 0, "t", 23, "two words"},
      {"t = ``", 0, "t", 23, "``"},
      {"t = `x", -2, "t", 0, nullptr, kMsgCondQuote},
      {"t = 'a\"", -2, "t", 0, nullptr, kMsgCondQuote},
      {"t = '", -2, "t", 0, nullptr, kMsgCondQuote},
      {"t = it's", 0, "t", 23, "it's"},
      {"t = ", -2, "t", 0, nullptr},
      {"t And x", -2, "t", 0, nullptr, kMsgCondOperator},
      {"t Nosuch x", -2, "t", 0, nullptr},
      {"   ", -2, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    // CondParse works in place and returns a pointer into the text, so each row needs a writable
    // copy that outlives the checks.
    std::string text = c.text;
    char field[16] = "?";
    int op = 0;
    char* value = nullptr;
    // Emptied for each row so that the last message can only come from this call.
    msgs.clear();
    EXPECT_EQ(CondParse(gsv, text.data(), field, sizeof field, &op, &value), c.result) << c.text;
    if (c.message != 0) {
      ASSERT_FALSE(msgs.empty()) << c.text;
      EXPECT_EQ(msgs.back().number, c.message) << c.text;
    }
    // The field is checked on failure too, since the name is cut out before the operator is
    // judged; the initial "?" shows that an empty name is really stored.
    EXPECT_STREQ(field, c.field) << c.text;
    if (c.result != 0) continue;
    EXPECT_EQ(op, c.op) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
  }
  // A long name is cut to the field size.
  std::string text = "abcdefghijklmnopqrstuvwxyz = 1";
  // Eight bytes leave room for seven characters and the closing zero.
  char field[8];
  int op;
  char* value;
  ASSERT_EQ(CondParse(gsv, text.data(), field, sizeof field, &op, &value), 0);
  EXPECT_STREQ(field, "abcdefg");
  PREF_setoptable(nullptr);
}

}  // namespace
