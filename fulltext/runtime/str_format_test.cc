/*
 * Checks the formatter by comparing whole output strings, mostly from tables of format and
 * expected text. The fixture's Fmt helper formats through the typed STR_sprintf and keeps the
 * return code aside, while the tests for cutting and for C argument lists call the functions
 * directly to control the buffer. Errors are observed through the messages that the task fixture
 * gathers.
 */
#include "fulltext/runtime/str_format.h"

#include <cstring>
#include <string>

#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/test_task.h"

namespace {

class StrFormatTest : public TaskTest {
 protected:
  template <typename... A>
  std::string Fmt(const char* format, const A&... args) {
    char buf[256];
    last = STR_sprintf(gsv, buf, sizeof buf, format, args...);
    // Building the string stops at the first NUL, so this relies on the formatter terminating the
    // buffer after a failure too.
    return buf;
  }
  // Result of the latest Fmt call, overwritten by the next one.
  int last = 0;
};

TEST_F(StrFormatTest, Conversions) {
  const char* null_text = nullptr;
  struct Case {
    std::string got, want;
  } cases[] = {
      {Fmt("%d|%i|%u", -42, 7, 3000000000u), "-42|7|3000000000"},
      {Fmt("%x %X %o", 255, 255, 8), "ff FF 10"},
      {Fmt("%x", -1), "ffffffff"},
      {Fmt("%lx", -1L), "ffffffffffffffff"},
      {Fmt("%ld", 1L << 40), "1099511627776"},
      {Fmt("%5.3d|", 7), "  007|"},
      {Fmt("%-5d|", 7), "7    |"},
      {Fmt("%05d", -7), "-0007"},
      {Fmt("%-05d", -7), "-0007"},
      {Fmt("%+d % d", 5, 5), "+5  5"},
      {Fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
      {Fmt("%*d|", -4, 1), "1   |"},
      {Fmt("%.0d|%d", 0, 0), "0|0"},
      {Fmt("%c%c", 'o', 'k'), "ok"},
      {Fmt("%s|%.2s|%5s|%-5s|%05s", "abc", "abc", "ab", "ab", "ab"), "abc|ab|   ab|ab   |000ab"},
      {Fmt("%s", null_text), "<nil>"},
      {Fmt("%.2s", null_text), "<n"},
      {Fmt("%r %R %r", 1994, 1994, 0), "mcmxciv MCMXCIV 0"},
      {Fmt("%r %r", 4, 65536), "iv 65536"},
      {Fmt("%%d"), "%d"},
      {Fmt("%$2s %$1s", "a", "b"), "b a"},
      {Fmt("%$1s at %$2d chars: %$3s", "word", 12, "x"), "word at 12 chars: x"},
      {Fmt("%$1*$2d|", 7, 4), "   7|"},
      {Fmt("%v", "/a/b"), "/a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(StrFormatTest, InvalidFormatsStopAndReport) {
  int local_int = 0;
  // The Fmt calls run while the table is built, so their reports are already posted before the
  // loop starts.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Fmt("ab%qcd", 1), "ab"},       // unknown letter
      {Fmt("x%$2s", "a", "b"), "x"},  // entry 1 is empty
      {Fmt("%$1s %d", "a", 2), ""},   // a plain conversion after a positional one
      {Fmt("%s", 5), ""},             // a text conversion fed a number
      {Fmt("%d", "text"), ""},        // a number conversion fed a text
      {Fmt("%d %d", 1), "1 "},        // a conversion that cannot be fed
      {Fmt("%$$d"), ""},              // no value callback
      {Fmt("50%"), "50"},             // a lone '%' at the end
      {Fmt("%f", "text"), ""},        // a numeric value fed a text
      {Fmt("%t", &local_int), ""},    // a start time fed another pointer
  };
  for (const Case& c : cases) {
    msgs.clear();
    EXPECT_EQ(c.got, c.want);
  }
  // Leaves only the report of the next call to be counted.
  msgs.clear();
  EXPECT_EQ(Fmt("ok %q"), "ok ");
  EXPECT_EQ(last, -2);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].level, kMsgError);
  EXPECT_EQ(msgs[0].text, "Internal error: STR_sprintf: Invalid format (ok %q)");
}

TEST_F(StrFormatTest, OutputIsCutToTheBuffer) {
  char buf[8];
  // The filler shows whether a byte beyond the given size was touched.
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(STR_sprintf(gsv, buf, 1, "%s", "abc"), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'z');
  EXPECT_EQ(STR_sprintf(gsv, buf, 0, "%s", "abc"), 0);
  // The full text would be nine spaces and a 1; size 5 keeps four spaces, and the result is 4, not
  // 10.
  EXPECT_EQ(STR_sprintf(gsv, buf, 5, "%10d", 1), 4);
  EXPECT_STREQ(buf, "    ");
  EXPECT_EQ(STR_sprintf(gsv, buf, 8, "%s", "abcdefghijkl"), 7);
  EXPECT_STREQ(buf, "abcdefg");
}

TEST_F(StrFormatTest, ElapsedTimeAndNumericValues) {
  uint32_t start = ENG_tickcount() - 12345;
  std::string t = Fmt("%t", &start);
  // Compares just "12.3", which leaves about 54 ms for the clock to move on between the two
  // readings.
  EXPECT_EQ(t.substr(0, 4), "12.3");
  uint32_t reset = ENG_tickcount() - 5000;
  // The zero flag moves the start to the present, so the next reading is below one second instead
  // of about five.
  Fmt("%0t", &reset);
  EXPECT_EQ(Fmt("%t", &reset).substr(0, 2), "0.");
  NumValue v;
  ASSERT_EQ(NUM_parse(gsv, "1.5", &v), 0);
  EXPECT_EQ(Fmt("[%f]", &v), "[1.5]");
}

TEST_F(StrFormatTest, CArgumentListsReadTheirKindsFromTheFormat) {
  char buf[64];
  // The star adds an int of its own, so the list is read as text, int, long, int, int.
  STR_sprintf_c(gsv, buf, sizeof buf, "%s=%d %lx %*d", "n", -3, 255L, 3, 7);
  EXPECT_STREQ(buf, "n=-3 ff   7");
  // The arguments are read in entry order, int then text, although the text prints first.
  STR_sprintf_c(gsv, buf, sizeof buf, "%$2s-%$1d", 4, "x");
  EXPECT_STREQ(buf, "x-4");
}

TEST_F(StrFormatTest, RomanDigitsAndFixedWidthDigits) {
  char out[8];
  struct {
    int digit;
    const char* want;
  } cases[] = {{0, ""}, {3, "iii"}, {4, "iv"}, {5, "v"}, {8, "viii"}, {9, "ix"}};
  for (auto c : cases) {
    int n = STR_roman(gsv, out, c.digit, 'x', 'v', 'i');
    // STR_roman writes no NUL, so the test adds it.
    out[n] = 0;
    EXPECT_STREQ(out, c.want);
  }
  char buf[16];
  // The three calls chain through p: "07", then "3456", then "9", seven characters in all.
  char* p = buf;
  STR_digits2(gsv, &p, 7);
  STR_digits4(gsv, &p, 123456);
  STR_digits1(gsv, &p, 19);
  EXPECT_STREQ(buf, "0734569");
  EXPECT_EQ(p, buf + 7);
}

}  // namespace
