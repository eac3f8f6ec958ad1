/*
 * Checks the text helpers together with the name hashes and the wildcard functions, mostly through
 * tables of cases run in a loop that print the failing input. Tests that need a task record use
 * the TaskTest fixture under the name TextTest, while those of functions without a task argument
 * are plain tests. The functions that cut text in place get local char arrays, since string
 * literals must not be written to.
 */
#include "fulltext/runtime/str_util.h"

#include <cstring>
#include <string>

#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/runtime/wildcard.h"

namespace {

using TextTest = TaskTest;

// The less obvious cases are "010", which stays decimal, "+5", where the plus sign already stops
// the reading, and 4294967295, which is one below 2^32 and so wraps to -1.
TEST(StrAtolTest, ReadsDecimalAndHexadecimal) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"  -42abc", -42}, {"0x1F", 31}, {"x1f", 31},  {"X1F", 31}, {"010", 10},
               {"", 0},           {"+5", 0},    {"\t\n7", 7}, {"-", 0},    {"4294967295", -1}};
  for (auto c : cases) EXPECT_EQ(STR_atol(c.text), c.value) << c.text;
  EXPECT_EQ(HEX_digit('a'), 10);
  EXPECT_EQ(HEX_digit('F'), 15);
  EXPECT_EQ(HEX_digit('g'), -2);
}

TEST_F(TextTest, CopyTokenAndSplit) {
  char buf[4];
  EXPECT_EQ(STR_copy(gsv, buf, "abcdef", sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(STR_copy(gsv, buf, nullptr, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(STR_copy(gsv, nullptr, "x", 4), 0u);

  // The two leading commas and the doubled semicolon yield no empty tokens, because each call
  // first skips a whole run of separators.
  char line[] = ",,one,two;;three";
  char* cursor = line;
  EXPECT_STREQ(STR_token(gsv, &cursor, ",;"), "one");
  EXPECT_STREQ(STR_token(gsv, &cursor, ",;"), "two");
  EXPECT_STREQ(STR_token(gsv, &cursor, ",;"), "three");
  EXPECT_EQ(STR_token(gsv, &cursor, ",;"), nullptr);

  // The escaped blank stays inside the third field together with its backslash, while the quotes
  // around the second are dropped.
  char text[] = "a \"b c\" d\\ e";
  char* vec[8];
  int count = 0;
  STR_splitargs(gsv, text, vec, &count, 8);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(vec[0], "a");
  EXPECT_STREQ(vec[1], "b c");
  EXPECT_STREQ(vec[2], "d\\ e");
  EXPECT_EQ(vec[3], nullptr);
  char many[] = "1 2 3 4 5";
  STR_splitargs(gsv, many, nullptr, &count, 0);
  EXPECT_EQ(count, 5);
  STR_splitargs(gsv, nullptr, vec, &count, 8);
  EXPECT_EQ(count, 0);
}

TEST(Bytes24Test, LittleEndianRoundTrip) {
  uint8_t b[3];
  UTL_put24(b, 0x123456);
  EXPECT_EQ(b[0], 0x56);
  EXPECT_EQ(b[2], 0x12);
  EXPECT_EQ(UTL_get24(b), 0x123456u);
  // The ranges overlap: "abcd" moves up by one over "bcde" and the f stays, giving "aabcdf".
  char s[] = "abcdef";
  UTL_memmove(s + 1, s, 4);
  EXPECT_STREQ(s, "aabcdf");
  UTL_memmove(s, s + 1, -1);
  EXPECT_STREQ(s, "aabcdf");
}

// Feeds a C string to STR_escapechar one character at a time. The unsigned cast keeps a byte such
// as 0xFF distinct from the -1 that marks the end.
struct Reader {
  const char* p;
  static int Next(void* arg) {
    auto* r = static_cast<Reader*>(arg);
    return *r->p ? static_cast<unsigned char>(*r->p++) : -1;
  }
};

// "101x" is 1 * 64 + 0 * 8 + 1 = 65 and hands back the x that ended it. "777" reaches 511, over
// the limit of 255, so it is refused and the end of input is handed back. "x4" fails on its
// missing second digit and leaves next at -2.
TEST_F(TextTest, EscapeCharacters) {
  struct {
    const char* input;
    int value;
    int next;
  } cases[] = {{"n", 10, -2},
               {"t", 9, -2},
               {"e", 27, -2},
               {"101x", 65, 'x'},
               {"7", 7, -1},
               {"x41", 65, -2},
               {"x4", kMsgBadEscape, -2},
               {"777", kMsgBadEscape, -1},
               {"\n", 256, -2},
               {"q", 'q', -2},
               {"", -1, -2}};
  for (auto c : cases) {
    Reader r{c.input};
    int next;
    EXPECT_EQ(STR_escapechar(gsv, Reader::Next, &r, &next), c.value) << c.input;
    EXPECT_EQ(next, c.next) << c.input;
  }
}

TEST_F(TextTest, NameHashes) {
  EXPECT_EQ(HashName(gsv, ""), 1);
  EXPECT_EQ(HashNameFold(gsv, ""), 1);
  EXPECT_EQ(HashNameFold(gsv, "Name"), HashNameFold(gsv, "NAME"));
  // Folding goes to upper case: a name already in capitals has the same hash in both functions.
  EXPECT_EQ(HashNameFold(gsv, "NAME"), HashName(gsv, "NAME"));
  EXPECT_NE(HashName(gsv, "Name"), HashName(gsv, "NAME"));
  // One byte: h1 = T[x], h2 = T[(x + 1) ^ x].
  EXPECT_EQ(HashName(gsv, "A"), (0xA7 << 8) | 0x3D);
}

// The expected results are 1 for a pattern without active wildcards, 0 for a well-formed one with
// them and -2 for a malformed one. With dash or comma set, that character is refused outside its
// brackets or braces, so "a-b" fails where "[a-b]" passes.
TEST_F(TextTest, WildcardChecks) {
  struct {
    const char* pattern;
    int dash, comma, result;
  } cases[] = {{"word", 0, 0, 1}, {"wo*d", 0, 0, 0},  {"[ab", 0, 0, -2},    {"}", 0, 0, -2},
               {"]", 0, 0, -2},   {"{a,b}", 0, 0, 0}, {"{a{b}}", 0, 0, -2}, {"[a{]", 0, 0, -2},
               {"a\\*", 0, 0, 1}, {"a\\", 0, 0, -2},  {"a-b", 1, 0, -2},    {"[a-b]", 1, 0, 0},
               {"a,b", 0, 1, -2}, {"{a,b}", 0, 1, 0}};
  for (auto c : cases) EXPECT_EQ(STR_wildcheck(gsv, c.pattern, c.dash, c.comma), c.result) << c.pattern;
}

// The two brace cases show that the first fitting alternative is final: "{a,ab}c" takes the a,
// then finds b instead of c and does not go back to try ab. The pattern with many stars has no
// match, which would take very long if every split were tried. With limit 3 only the first three
// characters of "abcdef" count.
TEST_F(TextTest, WildcardMatches) {
  struct {
    const char* pattern;
    const char* word;
    int limit, fold, result;
  } cases[] = {
      {"a*c", "abbbc", -1, 0, 1},
      {"a?c", "ac", -1, 0, 0},
      {"[^a-c]x", "dx", -1, 0, 1},
      {"[^a-c]x", "bx", -1, 0, 0},
      {"{ab,a}c", "abc", -1, 0, 1},
      {"{a,ab}c", "abc", -1, 0, 0},
      {"*", "", -1, 0, 1},
      {"a*", "a", -1, 0, 1},
      {"*b*", "aaa", -1, 0, 0},
      {"ABC", "abc", -1, 1, 1},
      {"ABC", "abc", -1, 0, 0},
      {"a!c", "abc", -1, 0, 1},
      {"[-a]b", "-b", -1, 0, 1},
      {"a\\*", "a*", -1, 0, 1},
      {"a\\*", "ab", -1, 0, 0},
      {"abc", "abcdef", 3, 0, 1},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", -1, 0, 0},
      {"[ab", "a", -1, 0, 0},
      {"x{", "x", -1, 0, 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(STR_wildmatch(gsv, c.pattern, c.word, c.limit, c.fold), c.result) << c.pattern << " " << c.word;
  }
  EXPECT_EQ(STR_wildmatch(gsv, nullptr, "x", -1, 0), 1);
  EXPECT_EQ(STR_wildmatch(gsv, "x", nullptr, -1, 0), 0);
  char prefix[16];
  // Success needs literal text followed by one closing star; the prefix comes back with its
  // backslash removed.
  EXPECT_EQ(STR_wildprefix(gsv, "ab\\?c*", prefix), 1);
  EXPECT_STREQ(prefix, "ab?c");
  EXPECT_EQ(STR_wildprefix(gsv, "ab*c", prefix), 0);
  EXPECT_EQ(STR_wildprefix(gsv, "ab", prefix), 0);
}

}  // namespace
