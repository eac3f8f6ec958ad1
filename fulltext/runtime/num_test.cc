/*
 * Checks the number conversions from outside: text to exact bytes, bytes to printed text,
 * ordering, and arithmetic on unpacked values. Most tests go through NUM_parse and then look at
 * the result with the fixture's Bytes and Text, so a wrong parse also shows up in the printing
 * checks. The arithmetic test starts from NUM_fromlong and reads results back with NUM_tolong.
 */
#include "fulltext/runtime/num.h"

#include <string>

#include "fulltext/runtime/test_task.h"

namespace {

class NumTest : public TaskTest {
 protected:
  std::string Bytes(const NumValue& v) {
    // Sixteen hex digits and a NUL. Each call writes its own NUL, which the next pair overwrites.
    char out[17];
    for (int i = 0; i < 8; i++) std::snprintf(out + 2 * i, 3, "%02X", v.b[i]);
    return out;
  }
  std::string Text(const NumValue& v) {
    char buf[64];
    NUM_format(gsv, &v, buf, sizeof buf);
    return buf;
  }
};

// The byte strings can be worked out by hand: 12.5 is 1.5625 x 2^3, so the exponent is 1023 + 3 =
// 0x402 and the fraction 0.5625 starts with the hex digit 9, giving 4029.
TEST_F(NumTest, TextsToBigEndianBinary64AndBack) {
  struct Case {
    const char* text;
    int result;
    const char* bytes;  // null: not checked
    const char* printed;
  } cases[] = {
      {"1", 0, "3FF0000000000000", "1.0"},
      {"1.5", 0, "3FF8000000000000", "1.5"},
      {"-2", 0, "C000000000000000", "-2.0"},
      {"0.1", 0, nullptr, "0.1"},
      {"0.00001", 0, nullptr, "0.00001"},
      {"12,5", 0, "4029000000000000", "12.5"},
      {"12.5", 0, "4029000000000000", "12.5"},
      {"  + 7 ", 0, "401C000000000000", "7.0"},
      {"5%", 0, nullptr, "0.05"},
      {"1e3", 0, "408F400000000000", "1000.0"},
      {"1E-3", 0, nullptr, "0.001"},
      {"10000000000", 0, nullptr, "1.0e10"},
      {"1e-10", 0, nullptr, "1.0e-10"},
      {"9.9999999999e12", 0, nullptr, "1.0e13"},
      {"3000000000", 0, nullptr, "3000000000.0"},
      {"-0", 0, "0000000000000000", "0.0"},
      {"0.000", 0, "0000000000000000", "0.0"},
      {"12abc", 0, "4028000000000000", "12.0"},
      {"1e999", 0, "7FF0000000000000", "ERR"},
      {"1e-999", 0, "0000000000000000", "0.0"},
      {"abc", -2, "0000000000000000", "0.0"},
      {"", -2, "0000000000000000", "0.0"},
      {"-", -2, "0000000000000000", "0.0"},
      {"1.2.3", -2, "0000000000000000", "0.0"},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the check below: bytes and text are compared for rejected input
    // too, which works because NUM_parse writes eight zero bytes then.
    NumValue v;
    EXPECT_EQ(NUM_parse(gsv, c.text, &v), c.result) << c.text;
    if (c.bytes != nullptr) {
      EXPECT_EQ(Bytes(v), c.bytes) << c.text;
    }
    EXPECT_EQ(Text(v), c.printed) << c.text;
  }
}

// Texts at the edges of binary64 read to the nearest value, with their sign.
TEST_F(NumTest, TextsAtTheLimitsReadToTheNearestValue) {
  // Near 2^53 neighbouring values are 2 apart. 2^53 + 1 lies halfway and goes to the even 2^53,
  // while 2^53 + 3 goes up to 2^53 + 4, two steps above, hence the final 2.
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"1.7976931348623157e308", "7FEFFFFFFFFFFFFF"},  // the largest finite value
      {"-1.7976931348623157e308", "FFEFFFFFFFFFFFFF"},
      {"1.7976931348623158e308", "7FEFFFFFFFFFFFFF"},   // rounds down to it
      {"1.8e308", "7FF0000000000000"},                  // past it: the special value
      {"-1e309", "FFF0000000000000"},                   // a negative overflow stays negative
      {"2.2250738585072014e-308", "0010000000000000"},  // the smallest normal value
      {"-2.2250738585072014e-308", "8010000000000000"},
      {"1e-320", "0000000000000000"},  // below it: zero, unsigned
      {"-1e-320", "0000000000000000"},
      {"9007199254740993", "4340000000000000"},      // 2^53 + 1: ties to even
      {"9007199254740995", "4340000000000002"},      // 2^53 + 3: rounds up
      {"18446744073709551615", "43F0000000000000"},  // 2^64 - 1 rounds to 2^64
      {"0.1", "3FB999999999999A"},
      {"123456789012345678901234567890", "45F8EE90FF6C373E"},
      {"0.30000000000000004", "3FD3333333333334"},
      {"1e22", "4480F0CF064DD592"},
      {"1e23", "44B52D02C7E14AF6"},
      {"5e-324", "0000000000000000"},
      {"100000000000000000000000000000000000000000000000000e-50", "3FF0000000000000"},
      {"0.0000000000000000000000000000000000000000000000000001e52", "3FF0000000000000"},
  };
  for (const Case& c : cases) {
    NumValue v;
    EXPECT_EQ(NUM_parse(gsv, c.text, &v), 0) << c.text;
    EXPECT_EQ(Bytes(v), c.bytes) << c.text;
  }
  // Overflows keep their sign, so they must sort on opposite sides of zero although both print as
  // "ERR".
  NumValue neg, zero, pos;
  ASSERT_EQ(NUM_parse(gsv, "-1e309", &neg), 0);
  ASSERT_EQ(NUM_parse(gsv, "0", &zero), 0);
  ASSERT_EQ(NUM_parse(gsv, "1e309", &pos), 0);
  EXPECT_EQ(NUM_compare(gsv, &neg, &zero), -1);
  EXPECT_EQ(NUM_compare(gsv, &pos, &zero), 1);
  EXPECT_EQ(NUM_compare(gsv, &neg, &pos), -1);
  EXPECT_EQ(Text(neg), "ERR");
  // A million digits read in one pass.
  NumValue big;
  // The trailing zeros raise the scale by 1000000 and the exponent lowers it by as much, which
  // leaves the single digit 1 with scale 0.
  EXPECT_EQ(NUM_parse(gsv, ("1" + std::string(1000000, '0') + "e-1000000").c_str(), &big), 0);
  EXPECT_EQ(Bytes(big), "3FF0000000000000");
}

TEST_F(NumTest, StoredSpecialsAndNegativeZero) {
  NumValue inf{{0x7F, 0xF0, 0, 0, 0, 0, 0, 0}};
  // Exponent bits all set with a non-zero fraction. Unpacking drops the fraction, so this prints
  // just like an infinity.
  NumValue nan{{0xFF, 0xF8, 0, 0, 0, 0, 0, 1}};
  NumValue negzero{{0x80, 0, 0, 0, 0, 0, 0, 0}};
  char buf[8];
  EXPECT_EQ(NUM_format(gsv, &inf, buf, sizeof buf), -2);
  EXPECT_STREQ(buf, "ERR");
  EXPECT_EQ(NUM_format(gsv, &nan, buf, sizeof buf), -2);
  EXPECT_EQ(NUM_format(gsv, &negzero, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "0.0");
  // Two bytes hold one character and the NUL. Cutting is not an error, so the result stays 0.
  EXPECT_EQ(NUM_format(gsv, &negzero, buf, 2), 0);  // cut to the buffer
  EXPECT_STREQ(buf, "0");
}

TEST_F(NumTest, DecimalCharacterComesFromTheLanguage) {
  // Affects printing only: the parser takes both '.' and ',' as the point, so "2.25" still reads.
  gsv->lng.decimal = ',';
  NumValue v;
  NUM_parse(gsv, "2.25", &v);
  EXPECT_EQ(Text(v), "2,25");
}

// Compares each pair in both directions and each value with itself. The list is in rising order,
// so the indexes give the expected result; the negatives cover the reversed magnitude order and
// 1e999 the special value on top.
TEST_F(NumTest, CompareOrdersValues) {
  const char* ordered[] = {"-1e10", "-2", "-0.5", "0", "0.25", "1", "1e10", "1e999"};
  NumValue v[8];
  for (int i = 0; i < 8; i++) NUM_parse(gsv, ordered[i], &v[i]);
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) {
      int want = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(NUM_compare(gsv, &v[i], &v[j]), want) << ordered[i] << " vs " << ordered[j];
    }
  }
}

TEST_F(NumTest, UnpackedArithmetic) {
  int32_t out;
  EXPECT_EQ(NUM_tolong(NUM_addunpacked(NUM_fromlong(40), NUM_fromlong(2)), &out), 0);
  EXPECT_EQ(out, 42);
  // The operand with the larger exponent comes second here, so the addition swaps them and the
  // result takes the sign of -40.
  NUM_tolong(NUM_addunpacked(NUM_fromlong(2), NUM_fromlong(-40)), &out);
  EXPECT_EQ(out, -38);
  NUM_tolong(NUM_mulunpacked(NUM_fromlong(-6), NUM_fromlong(7)), &out);
  EXPECT_EQ(out, -42);
  // 100 / 7 is 14.28..., and the conversion cuts the fraction.
  NUM_tolong(NUM_divunpacked(NUM_fromlong(100), NUM_fromlong(7)), &out);
  EXPECT_EQ(out, 14);
  EXPECT_EQ(NUM_isspecial(NUM_divunpacked(NUM_fromlong(1), NUM_fromlong(0))), -1);
  // 2^30 x 2^30 = 2^60 has exponent 1083, above the 1054 that NUM_tolong accepts, so it reports -2
  // and stores 0.
  NumUnpacked big = NUM_mulunpacked(NUM_fromlong(1 << 30), NUM_fromlong(1 << 30));
  EXPECT_EQ(NUM_tolong(big, &out), -2);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(NUM_cmpunpacked(NUM_negunpacked(NUM_fromlong(0)), NUM_fromlong(0)), 0);
}

}  // namespace
