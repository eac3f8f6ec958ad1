/*
 * Checks the bit vector functions and the index sort against hand-worked bytes and against slow
 * reference results. Random inputs come from fixed seeds, so a failure repeats. Lengths are chosen
 * to reach the word loops, the leftover bytes and the partial last byte.
 */
#include "fulltext/storage/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "fulltext/runtime/fio_test_util.h"

namespace {

using BitsTest = FioTask;

TEST_F(BitsTest, CombineByTruthTable) {
  // Bits written low first: 0b0011 is target 1100 read from bit 0 up.
  struct Case {
    int code;
    uint8_t result;
  } cases[] = {
      {kBitsAnd, 0b0001}, {kBitsCopy, 0b0101}, {kBitsOr, 0b0111}, {kBitsNor, 0b1000}, {kBitsNand, 0b1110}};
  for (const Case& c : cases) {
    // The low four bits of target and source run through (1,1), (1,0), (0,1) and (0,0) from bit 0
    // up, so the result nibble equals the operation code itself. The second byte must stay
    // untouched.
    uint8_t target[2] = {0b0011, 0xA5};
    const uint8_t source[2] = {0b0101, 0x0F};
    ASSERT_EQ(BitsOp(gsv, target, source, 4, c.code), 0) << c.code;
    // Only four bits belong to the vector; the operation works on the whole byte, and NOR, for
    // one, also sets the upper four.
    EXPECT_EQ(target[0] & 0x0F, c.result) << c.code;
    EXPECT_EQ(target[1], 0xA5) << c.code;  // past the vector
  }
  // Long vectors are combined eight bytes at a time, the rest byte by byte.
  std::mt19937 rng(5);
  // These lengths give 8, 17, 21 and 125 bytes: words alone, then words with 1, 5 and 5 bytes left
  // over.
  for (const int32_t bits : {64, 130, 163, 1000}) {
    // One byte more than needed is allocated, and the expected vector leaves it unchanged to catch
    // a write past the end.
    std::vector<uint8_t> a(static_cast<size_t>(bits + 7) / 8 + 1), b(a.size());
    for (size_t i = 0; i < a.size(); i++)
      a[i] = static_cast<uint8_t>(rng()), b[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want = a;
    for (size_t i = 0; i + 1 < a.size(); i++) want[i] &= b[i];
    ASSERT_EQ(BitsOp(gsv, a.data(), b.data(), bits, kBitsAnd), 0) << bits;
    EXPECT_EQ(a, want) << bits;
  }
  uint8_t target = 0x33;
  const uint8_t source = 0xFF;
  msgs.clear();
  EXPECT_EQ(BitsOp(gsv, &target, &source, 8, 3), -2);
  EXPECT_EQ(target, 0x33);
  ASSERT_FALSE(msgs.empty());
  EXPECT_NE(msgs.back().text.find("Bad bit combo 3"), std::string::npos);
}

TEST_F(BitsTest, AndAnyCountAndRule) {
  uint8_t target[2] = {0x00, 0xF0};
  uint8_t mask[2] = {0x00, 0xFF};
  EXPECT_EQ(BitsAndAny(target, mask, 2, 12), 0);  // bits 12 to 15 of the mask are ignored
  target[1] = 0xF8;
  // The previous call cut this byte down to 0x0F, so it is set again.
  mask[1] = 0xFF;
  EXPECT_EQ(BitsAndAny(target, mask, 2, 12), 1);
  EXPECT_EQ(target[1], 0x08);

  const uint8_t v[3] = {0xFF, 0x01, 0xFF};
  // The counts are 8 + 1 + 8 = 17 for all bytes, 8 + 1 for nine bits, and 8 + 1 + 4 = 13 when half
  // of the last byte counts.
  EXPECT_EQ(BitsCount(v, 24), 17);
  EXPECT_EQ(BitsCount(v, 9), 9);
  EXPECT_EQ(BitsCount(v, 20), 13);
  EXPECT_EQ(BitsCount(v, 0), 0);

  // Rule 0b0110: a set bit takes (low 0, high 1), a clear one (low 1, high 0).
  uint8_t bits[2] = {0x00, 0x02};
  // Bit 9 is bit 1 of byte 1 and starts set: the high choice keeps it, then the low choice clears
  // it.
  EXPECT_EQ(BitRule(bits, 9, 0b0110, 0), 0x02);
  EXPECT_EQ(BitRule(bits, 9, 0b0110, 1), 0);
  EXPECT_EQ(bits[1], 0x00);
  EXPECT_EQ(BitRule(bits, 3, 0b0110, 1), 0x08);
  EXPECT_EQ(bits[0], 0x08);
  EXPECT_EQ(BitRule(bits, 4, 0b0110, 0), 0);
}

int CompareKey(Gsv*, const void* a, const void* b) {
  return *static_cast<const int*>(a) / 10 - *static_cast<const int*>(b) / 10;  // ties within a ten
}

TEST_F(BitsTest, IndexSortIsStable) {
  std::mt19937 rng(35);
  // Sizes 0 and 1 need no merge pass; 2 and 7 take an odd number of passes and 64 and 1000 an even
  // one, so the result ends in either work array.
  for (int count : {0, 1, 2, 7, 64, 1000}) {
    std::vector<int> values(count);
    // Values below 100 give only ten distinct keys, so large inputs are full of ties and a lost
    // order shows up.
    for (int& v : values) v = static_cast<int>(rng() % 100);
    int32_t* index = nullptr;
    ASSERT_EQ(IndexSort(gsv, values.data(), count, sizeof(int), CompareKey, &index), 0);
    std::vector<int32_t> expect(count);
    std::iota(expect.begin(), expect.end(), 0);
    std::stable_sort(expect.begin(), expect.end(),
                     [&](int32_t a, int32_t b) { return values[a] / 10 < values[b] / 10; });
    EXPECT_EQ(std::vector<int32_t>(index, index + count), expect) << count;
    IndexSortFree(gsv, index);
  }
  IndexSortFree(gsv, nullptr);
}

TEST(BitsCountTest, WordCountsMatchBitByBitOverRandomVectors) {
  std::mt19937 rng(35);
  std::vector<uint8_t> v(200);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  v[3] = 0xFF;
  v[150] = 0;
  // Uneven steps of 1 to 13 bits mix whole-byte and partial-byte lengths up to the full 1600 bits.
  for (int32_t bits = 0; bits <= 1600; bits += 1 + static_cast<int32_t>(rng() % 13)) {
    int32_t expected = 0;
    for (int32_t i = 0; i < bits; i++) expected += (v[i >> 3] >> (i & 7)) & 1;
    ASSERT_EQ(BitsCount(v.data(), bits), expected) << bits;
  }
  // Every byte set: the word sums at their largest.
  std::vector<uint8_t> ones(64, 0xFF);
  EXPECT_EQ(BitsCount(ones.data(), 512), 512);
  // Starts one byte into the buffer, so word reads are off their natural alignment. The 500 bits
  // use 62 bytes and 4 bits, ending in the buffer's last byte.
  EXPECT_EQ(BitsCount(ones.data() + 1, 500), 500);
}

}  // namespace
