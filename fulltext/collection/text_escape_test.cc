/*
 * Checks the escapes in both directions, their size limits, and removal by pattern. The Escape and
 * Unescape helpers wrap the buffer calls in strings, so that most cases are plain tables of input
 * and expected output. A round trip over the bytes 1 to 255 then ties the two directions together.
 */
#include "fulltext/collection/text_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/fio_test_util.h"

namespace {

using EscapeTest = FioTask;

// `consumed` receives how far into the text the call got, which shows where a full buffer stopped
// it.
std::string Escape(Gsv* gsv, const std::string& text, size_t n, size_t* consumed = nullptr) {
  std::string out(n + 8, '#');
  const char* rest = TextEscape(gsv, out.data(), n, text.c_str());
  if (consumed != nullptr) *consumed = static_cast<size_t>(rest - text.c_str());
  return std::string(out.c_str());
}

// The '#' filling makes the check of out[written] meaningful: a zero there can only come from the
// call. Cutting by `written` keeps zero bytes inside the result.
std::string Unescape(Gsv* gsv, const std::string& text, size_t n = 512) {
  std::string out(n + 1, '#');
  const size_t written = TextUnescape(gsv, out.data(), n, text.c_str());
  EXPECT_EQ(out[written], 0);
  return out.substr(0, written);
}

TEST_F(EscapeTest, EscapesAndLimits) {
  struct Case {
    std::string text;
    size_t n;
    std::string out;
    size_t consumed;
  };
  const Case cases[] = {
      {"A\t\"\x01", 64, "A\\t\\\"\\001", 4},
      {"\b\n\v\f\r'\\\x7f\xff\x80\xfe", 64, "\\b\\n\\v\\f\\r\\'\\\\\\177\\377\x80\xfe", 11},
      // Six places: an escape needs five free, so "\001" stops after "AB".
      {"AB\x01", 6, "AB", 2},
      {"A\x01", 6, "A\\001", 2},
      {"ABCDEFG", 6, "ABCDE", 5},
      {"ABC", 1, "", 0},
      {"ABC", 2, "A", 1},
  };
  for (const Case& c : cases) {
    size_t consumed = 0;
    EXPECT_EQ(Escape(gsv, c.text, c.n, &consumed), c.out) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  // No room at all: nothing is written or consumed.
  char untouched[2] = {'#', '#'};
  const char* text = "x";
  EXPECT_EQ(TextEscape(gsv, untouched, 0, text), text);
  EXPECT_EQ(untouched[0], '#');
}

TEST_F(EscapeTest, Unescapes) {
  struct Case {
    std::string text;
    std::string out;
  };
  // Digits are taken up to the limit of each form: "\x414" is 0x41, 'A', and then '4'.
  const Case cases[] = {
      {"\\x4g", std::string("\x04g")},
      {"\\q", "q"},
      {"\\x", "x"},
      {"\\xZ", "xZ"},
      {"\\x414", "A4"},
      {"\\101\\0\\7x", std::string("A\0\ax", 4)},
      {"\\777", "\xff"},
      {"\\1234", "S4"},
      {"\\b\\f\\n\\r\\t\\v", "\b\f\n\r\t\v"},
      {"end\\", "end"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Unescape(gsv, c.text), c.out) << c.text;
  EXPECT_EQ(Unescape(gsv, "abcdef", 3), "abc");
  // The limit counts bytes written, not characters read: two of the three escapes fit.
  EXPECT_EQ(Unescape(gsv, "\\n\\n\\n", 2), "\n\n");
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('g'), -2);
}

TEST_F(EscapeTest, EveryByteRoundTrips) {
  std::string all;
  for (int c = 1; c < 256; c++) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(Unescape(gsv, Escape(gsv, one, 8)), one) << c;
    all += one;
  }
  // 255 bytes of at most four characters each, plus the zero, need no more than 1021 places, so
  // nothing is cut off.
  const std::string escaped = Escape(gsv, all, 2048);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(Unescape(gsv, escaped, 1024), all);
  EXPECT_EQ(Unescape(gsv, Escape(gsv, "", 8)), "");  // byte 0 ends a text both ways
}

TEST_F(EscapeTest, DirRemoveMatching) {
  for (const char* f : {"a.tmp", "b.tmp", "c.keep", "d.tmp.keep"}) WriteFile(f, "x");
  std::filesystem::create_directory(Path("sub.tmp"));
  // The pattern carries the directory because it is matched against full paths, and it must cover
  // the whole path, so d.tmp.keep stays.
  ASSERT_EQ(DirRemoveMatching(gsv, dir.c_str(), (dir + "/*.tmp").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("a.tmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("b.tmp")));
  EXPECT_TRUE(std::filesystem::exists(Path("c.keep")));
  EXPECT_TRUE(std::filesystem::exists(Path("d.tmp.keep")));
  EXPECT_TRUE(std::filesystem::exists(Path("sub.tmp")));  // a failed removal is ignored
  EXPECT_EQ(DirRemoveMatching(gsv, Path("missing").c_str(), "*"), -2);
}

}  // namespace
