/*
 * Checks the code page conversions on single bytes, on a round trip of the byte values 1 to 255,
 * and on malformed or unmappable UTF-8.
 */
#include "platform/gdi/codepage.h"

#include <gtest/gtest.h>

namespace gdi {
namespace {

TEST(CodepageTest, HighBytesMapToTheirUnicodeCharacters) {
  EXPECT_EQ(Cp1252ToUnicode(0x80), U'\u20AC');
  EXPECT_EQ(Cp1252ToUnicode(0x93), U'\u201C');
  EXPECT_EQ(Cp1252ToUnicode(0xA0), U'\u00A0');
  EXPECT_EQ(Cp1252ToUnicode(0xE9), U'\u00E9');
  EXPECT_EQ(Cp1252ToUnicode(0x81), U'\u0081');
}

TEST(CodepageTest, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodepageTest, MalformedOrForeignUtf8BecomesTheFallback) {
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");     // cut sequence
  // 0xE2 lacks its second continuation byte and 0x82 cannot start a sequence, so each byte becomes
  // a fallback of its own.
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "??");  // cut three-byte sequence
  EXPECT_EQ(Utf8ToCp1252("\xFF"
                         "b"),
            "?b");
  // One well-formed character gives one fallback, however many bytes it took.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD", '_'), "_");  // a CJK character
  EXPECT_EQ(Utf8ToCp1252("\xC3"
                         "A"),
            "?A");  // bad continuation byte
}

}  // namespace
}  // namespace gdi
