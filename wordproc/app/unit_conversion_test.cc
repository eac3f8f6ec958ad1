/*
 * Checks the conversions against worked values, including negative lengths, the ends of the 32-bit
 * range, and units or resolutions that give 0.
 */
#include "wordproc/app/unit_conversion.h"

#include <gtest/gtest.h>

#include <limits>

namespace scrivane {
namespace {

TEST(UnitConversion, UnitTable) {
  struct Case {
    int32_t unit;
    uint16_t ppi;
    int32_t per_unit;
  };
  // The pixel rows are 72000 / 96 = 750 and 72000 / 300 = 240. The millimetre row uses a
  // resolution of 0 to show that only the pixel depends on it.
  const Case cases[] = {
      {kUnitInch, 96, 72000},
      {kUnitCentimetre, 96, 28347},
      {kUnitPica, 96, 12000},
      {kUnitPoint, 96, 1000},
      {kUnitPixel, 96, 750},
      {kUnitPixel, 300, 240},
      {kUnitMillimetre, 0, 2835},
      {6, 96, 6000},
      {7, 96, 4800},
      {0x105, 96, 2835},  // only the low byte counts
      {8, 96, 0},
      {kUnitPixel, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitsPerUnit(c.unit, c.ppi), c.per_unit) << c.unit << "@" << c.ppi;
}

TEST(UnitConversion, LengthsTruncateTowardZero) {
  struct Case {
    int32_t length;
    int32_t unit;
    uint16_t ppi;
    int32_t thousandths;
  };
  // 36000 × 1000 / 28347 is about 1269.98, so both signs show the cut toward zero. In the last two
  // rows a pixel is one unit, and the result would be a thousand times the length.
  const Case cases[] = {
      {72000, kUnitInch, 96, 1000},
      {36000, kUnitCentimetre, 96, 1269},
      {-36000, kUnitCentimetre, 96, -1269},
      {1, kUnitPoint, 96, 1},
      {999, kUnitPica, 96, 83},
      {2147483, kUnitPoint, 96, 2147483},
      {100, 9, 96, 0},
      // Beyond the range the 32-bit product allows: clamped, never wrapped.
      {std::numeric_limits<int32_t>::max(), kUnitPixel, 65535, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int32_t>::min(), kUnitPixel, 65535, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnitsToThousandths(c.length, c.unit, c.ppi), c.thousandths) << c.length << " in " << c.unit;
  }
}

TEST(UnitConversion, Pixels) {
  EXPECT_EQ(UnitsToPixels(72000, 96), 96);
  // 71999 × 1000 / 750 is 95998 thousandths, which the second division cuts to 95.
  EXPECT_EQ(UnitsToPixels(71999, 96), 95);
  EXPECT_EQ(UnitsToPixels(595440, 96), 793);  // an A4 page's width
  EXPECT_EQ(UnitsToPixels(-72000, 96), -96);
  EXPECT_EQ(UnitsToPixels(72000, 0), 0);
}

}  // namespace
}  // namespace scrivane
