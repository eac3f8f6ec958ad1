/*
 * Pins the fixed-width readers and writers to literal byte sequences, then to each other, then to
 * the appending forms. The literal layouts come first because a round trip alone would still pass
 * if a Put and its Get shared the same wrong byte order. The later tests build on that and compare
 * values only.
 */
#include "platform/win/byte_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kro {
namespace {

TEST(ByteIoTest, WritesEachOrderByteByByte) {
  uint8_t b[8] = {};
  // One buffer serves all the widths: each Put overwrites from b[0], and the checks look only at
  // the bytes just written.
  PutLe16(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  PutBe16(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  PutLe32(b, 0x89ABCDEF);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89}));
  PutBe32(b, 0x89ABCDEF);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF}));
  PutBe64(b, 0x0102030405060708);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  PutLe64(b, 0x0102030405060708);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ByteIoTest, EveryWidthAndOrderRoundTrips) {
  // High bits set in every byte catch a sign extension or a lost shift.
  const uint64_t values[] = {0,      1,      0x7F,       0x80,       0xFF,
                             0x8000, 0xFFFF, 0x80000000, 0xFFFFFFFF, 0xF1E2D3C4B5A69788};
  for (uint64_t v : values) {
    uint8_t b[8];
    // The narrower widths test the low bits of the same value: 0xF1E2D3C4B5A69788 becomes 0x9788
    // here and 0xB5A69788 below.
    const auto v16 = static_cast<uint16_t>(v);
    const auto v32 = static_cast<uint32_t>(v);
    PutLe16(b, v16);
    EXPECT_EQ(GetLe16(b), v16);
    PutBe16(b, v16);
    EXPECT_EQ(GetBe16(b), v16);
    PutLe32(b, v32);
    EXPECT_EQ(GetLe32(b), v32);
    PutBe32(b, v32);
    EXPECT_EQ(GetBe32(b), v32);
    PutLe64(b, v);
    EXPECT_EQ(GetLe64(b), v);
    PutBe64(b, v);
    EXPECT_EQ(GetBe64(b), v);
    // The char overloads must give the same values even where plain char is signed.
    char c[4];
    PutBe32(c, v32);
    EXPECT_EQ(GetBe32(c), v32);
    PutLe32(c, v32);
    EXPECT_EQ(GetLe32(c), v32);
  }
}

TEST(ByteIoTest, AppendsMatchPuts) {
  std::vector<uint8_t> bytes;
  AppendLe16(bytes, 0xA1B2);
  AppendBe16(bytes, 0xA1B2);
  AppendLe32(bytes, 0xC1D2E3F4);
  AppendBe32(bytes, 0xC1D2E3F4);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(GetLe16(bytes.data()), 0xA1B2);
  EXPECT_EQ(GetBe16(bytes.data() + 2), 0xA1B2);
  EXPECT_EQ(GetLe32(bytes.data() + 4), 0xC1D2E3F4u);
  EXPECT_EQ(GetBe32(bytes.data() + 8), 0xC1D2E3F4u);
  // A string's value_type is char, so this covers the template's other kind of buffer.
  std::string text;
  AppendLe32(text, 0xC1D2E3F4);
  AppendBe16(text, 0xA1B2);
  ASSERT_EQ(text.size(), 6u);
  EXPECT_EQ(GetLe32(text.data()), 0xC1D2E3F4u);
  EXPECT_EQ(GetBe16(text.data() + 4), 0xA1B2);
}

}  // namespace
}  // namespace kro
