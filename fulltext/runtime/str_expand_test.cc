/*
 * Tests the template expander and the STR_sscanf scanner. The expander's fixture supplies names
 * from the table, a getter, the callback and the environment, so one list of templates reaches
 * each source; Expand returns the text and leaves the result code in `last`. The scanner tests
 * need no more than the plain task fixture and pass their destinations directly, because the type
 * of each destination is part of what they check.
 */
#include "fulltext/runtime/str_expand.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_sscanf.h"
#include "fulltext/runtime/test_task.h"

namespace {

class ExpandTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The environment belongs to the whole process, so TearDown removes the variable again.
    setenv("FTQ_TEST_ENV", "fromenv", 1);
  }
  void TearDown() override {
    unsetenv("FTQ_TEST_ENV");
    TaskTest::TearDown();
  }
  std::string Expand(const char* text, const char* dollar = nullptr) {
    char out[128];
    last = STR_expand(gsv, text, out, sizeof out, dollar, vars, Lookup, this);
    return out;
  }
  static int Lookup(Gsv*, void*, const char* name, char* out, size_t room) {
    // The comma operator drops snprintf's length and returns the kind: 0 for a text, 1 for a path.
    // PATH thus takes the expander's copying branch even without a format.
    if (std::strcmp(name, "CB") == 0) return std::snprintf(out, room, "cbvalue"), 0;
    if (std::strcmp(name, "NUM") == 0) return std::snprintf(out, room, "40"), 0;
    if (std::strcmp(name, "PATH") == 0) return std::snprintf(out, room, "/a/b"), 1;
    return -1;
  }
  static const char* Getter(Gsv*, void*) { return "got"; }
  ExpandVar vars[3] = {{"NAME", "tabled", nullptr, nullptr, nullptr},
                       {"LAZY", nullptr, Getter, nullptr, nullptr},
                       {nullptr, nullptr, nullptr, nullptr, nullptr}};
  int last = 0;
};

TEST_F(ExpandTest, References) {
  struct {
    const char* text;
    const char* want;
    int result;
  } cases[] = {
      {"plain", "plain", 0},
      {"a $NAME b", "a tabled b", 0},
      {"${name}", "tabled", 0},  // names compare without regard to case
      {"$LAZY", "got", 0},
      {"$CB/$PATH", "cbvalue//a/b", 0},
      {"$FTQ_TEST_ENV", "fromenv", 0},
      {"${UNKNOWN:none}", "none", 0},
      {"${NAME?yes:no}", "yes", 0},
      {"${UNKNOWN?yes:no}", "no", 0},
      {"${NUM+2}", "42", 0},
      {"$(%5s)NAME|", "tabled|", 0},
      {"$(%8s)CB|", " cbvalue|", 0},
      {"$(%-4s)CB|$(%04d)NUM", "cbvalue|0040", 0},
      {"$UNKNOWN x", "$UNKNOWN x", 1},
      {"${UNKNOWN}", "$UNKNOWN", 1},
      {"cost $$5", "cost $5", 0},
      {"$ alone", "$ alone", 0},
      {"stop ${NAME", "stop ", 0},  // a broken reference ends the expansion
      {"stop $(%5sNAME", "stop ", 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(Expand(c.text), c.want) << c.text;
    // `last` belongs to the Expand call just above, so this check has to follow it.
    EXPECT_EQ(last, c.result) << c.text;
  }
  // Given a dollar value, "$$" stands for that value instead of a single '$'.
  EXPECT_EQ(Expand("price $$", "12"), "price 12");
}

TEST_F(ExpandTest, FormatsFromConfigurationCannotReadBeyondTheValue) {
  // Earlier messages are dropped so that the check below sees just those of this expansion.
  msgs.clear();
  // Output stops at the first conversion that has no argument.
  EXPECT_EQ(Expand("[$(%s%s%s%n)NAME]"), "[tabled]");
  EXPECT_FALSE(msgs.empty());  // reported as an invalid format
  // An invalid format drops the value, but expansion goes on: the closing bracket still appears.
  EXPECT_EQ(Expand("[$(%n)NAME]"), "[]");
  EXPECT_EQ(Expand("[$(%$2s)NAME]"), "[]");
  EXPECT_EQ(Expand("[$(<%s>)NAME]"), "[<tabled>]");
}

TEST_F(ExpandTest, FullBufferIsReported) {
  // Six bytes hold five characters and the NUL, so "tabled" is cut to "table".
  char out[6];
  EXPECT_EQ(STR_expand(gsv, "abcdefgh", out, sizeof out, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(STR_expand(gsv, "abcde", out, sizeof out, nullptr, nullptr, nullptr, nullptr),
            -2);  // fits exactly
  EXPECT_EQ(STR_expand(gsv, "$NAME", out, sizeof out, nullptr, vars, nullptr, nullptr), -2);
  EXPECT_STREQ(out, "table");
}

using ScanTest = TaskTest;

TEST_F(ScanTest, Conversions) {
  int32_t n = 0, m = 0, used = 0;
  int16_t h = 0;
  char word[8];
  EXPECT_EQ(STR_sscanf(gsv, "12 abc", "%d %s", &n, word), 2);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(STR_sscanf(gsv, "zz", "%x", &n), 0);
  // Unlike in C's sscanf, %n adds to the count: two numbers and the position make 3. The position
  // is 7, the length of "0x1f -7".
  EXPECT_EQ(STR_sscanf(gsv, "0x1f -7", "%x %hd%n", &n, &h, &used), 3);
  EXPECT_EQ(n, 31);
  EXPECT_EQ(h, -7);
  EXPECT_EQ(used, 7);
  EXPECT_EQ(STR_sscanf(gsv, "12345", "%3d%d", &n, &m), 2);
  EXPECT_EQ(n, 123);
  EXPECT_EQ(m, 45);
  // A literal that does not match before the first conversion gives -1, whereas a failed first
  // conversion, as with "zz" above, gives 0.
  EXPECT_EQ(STR_sscanf(gsv, "a=5", "b=%d", &n), -1);
  EXPECT_EQ(STR_sscanf(gsv, "a=5", "", &n), -1);
  // %*d consumes the 5 without storing or counting it, and %% matches the percent sign, so the
  // count is 1.
  EXPECT_EQ(STR_sscanf(gsv, "a=5 50%", "a=%*d %d%%", &n), 1);
  EXPECT_EQ(n, 50);
  // A text longer than its destination is cut, never overrun.
  EXPECT_EQ(STR_sscanf(gsv, "abcdefghijkl rest", "%s", word), 1);
  EXPECT_STREQ(word, "abcdefg");
  NumValue v;
  // The comma is read as a decimal point and the scan stops at 'x': -12.5 times 10 is -125.
  EXPECT_EQ(STR_sscanf(gsv, " -12,5e1x", "%f", &v), 1);
  char text[32];
  NUM_format(gsv, &v, text, sizeof text);
  EXPECT_STREQ(text, "-125.0");
}

TEST_F(ScanTest, InvalidFormats) {
  int32_t n;
  int16_t h;
  msgs.clear();
  EXPECT_EQ(STR_sscanf(gsv, "1", "%q", &n), -2);
  EXPECT_FALSE(msgs.empty());
  // The destination's type has to match the conversion exactly: 'h' wants an int16_t, plain %d an
  // int32_t. A mismatch in either direction gives -2.
  EXPECT_EQ(STR_sscanf(gsv, "1", "%hd", &n), -2);  // a 32-bit destination for 'h'
  EXPECT_EQ(STR_sscanf(gsv, "1", "%d", &h), -2);
  EXPECT_EQ(STR_sscanf(gsv, "1 2", "%d %d", &n), -2);  // a conversion without a destination
}

}  // namespace
