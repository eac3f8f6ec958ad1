/*
 * Checks the two text conversions against each other and against known pairs, including input that
 * is not valid UTF-8.
 */
#include "platform/win/codepage.h"

#include <gtest/gtest.h>

namespace kro::win {
namespace {

TEST(Codepage, EveryByteSurvivesARoundTrip) {
  std::string all;
  // Byte 0 is left out; the bytes Windows-1252 leaves undefined are included.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Codepage, ConvertsTheCharactersBetweenTheTwo) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xe9", "caf\xc3\xa9"},
      {"\x80 \x93quoted\x94", "\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d"},
      {"\x9f", "\xc5\xb8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
  // No byte for it: '?'. Not UTF-8 at all: the bytes as they stand.
  EXPECT_EQ(Utf8ToCp1252("\xe4\xb8\x80 \xf0\x9f\x98\x80"), "? ?");
  // 0xE9 would lead three bytes, but a space follows; 0xC3 would lead two, but the text ends.
  EXPECT_EQ(Utf8ToCp1252("caf\xe9 \xc3"), "caf\xe9 \xc3");
  EXPECT_EQ(Utf8ToCp1252("\xc0\xaf"), "\xc0\xaf");          // overlong form
  EXPECT_EQ(Utf8ToCp1252("\xed\xa0\x80"), "\xed\xa0\x80");  // surrogate
}

}  // namespace
}  // namespace kro::win
