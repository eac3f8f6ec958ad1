/*
 * Checks number formatting and parsing through the public unit functions, mostly with tables of
 * cases. The fixture installs a RecordingHost, which supplies the suffixes used in formatting;
 * parsing matches suffixes against a fixed list of its own, so the two directions can differ.
 * Tests that depend on the current unit or another separator set the core variable themselves.
 */
#include "core/units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/testing/core_fixture.h"
#include "core/testing/recording_host.h"
#include "core/variables.h"

namespace {

using kro::testing::RecordingHost;

class UnitsTest : public kro::testing::CoreTest {
 protected:
  // The host is created after the base set-up and destroyed before the base tear-down, so its
  // destructor restores the service variables while the base fixture is still in place.
  void SetUp() override {
    CoreTest::SetUp();
    host_ = std::make_unique<RecordingHost>();
    KROSetVariable(KROV_CATALOG, 1);
    KROSetVariable(KROV_DECIMALSEP, '.');
  }
  void TearDown() override {
    host_.reset();
    CoreTest::TearDown();
  }
  // Returns a copy of the text, so the local buffer may go; a result cut at 31 characters shows
  // only in the status.
  static std::string Format(int32_t value, int32_t unit, int32_t* status = nullptr) {
    char text[32];
    int32_t s = KROFormatUnits(text, value, sizeof text, unit);
    if (status) *status = s;
    return text;
  }
  std::unique_ptr<RecordingHost> host_;
};

TEST_F(UnitsTest, EveryUnitFormatsAndParsesBack) {
  struct Case {
    int32_t unit;
    int32_t value;
    const char* text;
    int32_t parse_status;  // K and M suffixes are not parsed back
  };
  // Each value must survive rounding to the printed decimals. For example, 35433 is about 12.49998
  // mm, prints as 12.5, and 12.5 mm is 35433.07, which rounds back to 35433.
  const Case cases[] = {
      {KROUnitPoint, 1500, "1.5 pt", 0},
      {KROUnitPoint, 2000, "2 pt", 0},
      {KROUnitPica, 18000, "1.5 pc", 0},
      {KROUnitMillimetre, 35433, "12.5 mm", 0},
      {KROUnitCentimetre, 72000, "2.54 cm", 0},
      {KROUnitInch, 72000, "1.00 in", 0},
      {KROUnitInch, -36000, "-0.50 in", 0},
      {KROUnitFoot, 1296000, "1.500 ft", 0},
      {KROUnitNumber, 42, "42", 0},
      {KROUnitDegree, 90 << 16, "90\xB0", 0},
      {KROUnitPercent, 3309568, "50.5%", 0},
      {KROUnitMinute, 90000, "1.5 min", 0},
      {KROUnitKilobyte, 2048, "2K", kErrUnknownUnit},
      {KROUnitMegabyte, 1572864, "1.5M", kErrUnknownUnit},
  };
  for (const Case& c : cases) {
    int32_t status = -1;
    EXPECT_EQ(Format(c.value, c.unit, &status), c.text) << c.unit;
    EXPECT_EQ(status, 0);
    int32_t value = 0;
    // Without an out-unit pointer, degrees, percent and minutes skip the suffix check, which is
    // why their rows expect 0. For K and M the suffix is unknown, yet the number is still scaled
    // by the default unit, so the value matches despite the error.
    EXPECT_EQ(KROParseUnits(c.text, &value, c.unit, nullptr), c.parse_status) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(UnitsTest, TheDecimalSeparatorComesFromItsVariable) {
  KROSetVariable(KROV_DECIMALSEP, ',');
  EXPECT_EQ(Format(72000, KROUnitInch), "1,00 in");
  EXPECT_EQ(Format(1500, KROUnitPoint), "1,5 pt");
  int32_t value = 0;
  // The parser takes a comma or a point whatever the variable holds, and the named suffix wins
  // over the inch default.
  EXPECT_EQ(KROParseUnits("1,5 pt", &value, KROUnitInch, nullptr), 0);
  EXPECT_EQ(value, 1500);
}

TEST_F(UnitsTest, UnitZeroIsTheCurrentUnit) {
  KROSetVariable(KROV_NUMBERFORMAT, KROUnitPoint);
  char text[16];
  EXPECT_EQ(KROUnitsToString(1500, text, sizeof text), 0);
  EXPECT_STREQ(text, "1.5 pt");
  EXPECT_EQ(KROStringToUnits("12", 0), 12000);
  // A suffix in the text overrides the current unit, so this is inches although points are
  // current.
  EXPECT_EQ(KROStringToUnits("1 in", 0), 72000);
}

TEST_F(UnitsTest, AShortBufferGetsTheStartOfTheText) {
  char text[4];
  // Filling with a nonzero character makes a missing terminator show up in the comparison below.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(KROFormatUnits(text, 72000, sizeof text, KROUnitInch), kErrTextTooLong);
  EXPECT_STREQ(text, "1.0");
  // The exact fit: text length = size - 1.
  char exact[5];
  EXPECT_EQ(KROFormatUnits(exact, 2000, sizeof exact, KROUnitPoint), 0);
  EXPECT_STREQ(exact, "2 pt");
  // With size 0 the function returns before it touches the buffer, as there is no room even for
  // the terminator.
  EXPECT_EQ(KROFormatUnits(exact, 2000, 0, KROUnitPoint), kErrTextTooLong);
  // A long catalogue suffix is cut, never written past the working buffer.
  host_->catalogue[444] = std::string(500, 'p');
  // This buffer is larger than the formatter's 64-byte working buffer, so the suffix is cut there
  // and the status stays 0: only a cut at the caller's own size is reported.
  char big[200];
  EXPECT_EQ(KROFormatUnits(big, 2000, sizeof big, KROUnitPoint), 0);
  EXPECT_LT(std::strlen(big), sizeof big);
  EXPECT_EQ(std::string(big, 2), "2p");
}

TEST_F(UnitsTest, ParsingTable) {
  struct Case {
    const char* text;
    int32_t unit;
    // Selects whether an out-unit pointer is passed; when it is false, named is not compared.
    bool want_unit;
    int32_t status;
    int32_t value;
    int32_t named;
  };
  // Rounds as the parser does for positive numbers: 70866.14 becomes 70866.
  const int32_t cm = static_cast<int32_t>(2.5 * 72000 / 2.54 + 0.5);
  // An unknown suffix still yields a value in the default unit: "50%" without the pointer is 50
  // inches, 3600000. Results beyond 32 bits stop at the limits: -99999 inches would be -7199928000
  // and becomes INT32_MIN.
  const Case cases[] = {
      {"2,5 cm", KROUnitInch, true, 0, cm, KROUnitCentimetre},
      {"12", KROUnitPoint, true, 0, 12000, KROUnitPoint},
      {"3 po", KROUnitPoint, true, 0, 216000, KROUnitInch},
      {"3\"", KROUnitPoint, true, 0, 216000, KROUnitInch},
      {"1 pd", KROUnitPoint, true, 0, 864000, KROUnitFoot},
      {"1'", KROUnitPoint, true, 0, 864000, KROUnitFoot},
      {"2 min", KROUnitPoint, true, 0, 120000, KROUnitMinute},
      {"45\xB0", KROUnitNumber, true, 0, 45 << 16, KROUnitDegree},
      {"50%", KROUnitInch, false, kErrUnknownUnit, 3600000, 0},  // % needs the out-unit pointer
      {"50%", KROUnitInch, true, 0, 50 << 16, KROUnitPercent},
      {"50 PT", KROUnitPoint, true, kErrUnknownUnit, 50000, -1},  // case matters
      {"5 pt ", KROUnitPoint, true, kErrUnknownUnit, 5000, -1},   // trailing spaces
      {"5 in", KROUnitPercent, false, 0, 5 << 16, 0},             // percent ignores any suffix
      {"-1.7", KROUnitNumber, true, 0, -2, KROUnitNumber},        // rounds like 1.7
      {"1.7", KROUnitNumber, true, 0, 2, KROUnitNumber},
      {"-0.5", KROUnitNumber, true, 0, -1, KROUnitNumber},
      {"abc", KROUnitPoint, true, kErrUnknownUnit, 0, -1},
      {"", KROUnitPoint, true, 0, 0, KROUnitPoint},
      {"99999999999999999999999999999999999", KROUnitInch, true, 0, INT32_MAX, KROUnitInch},
      {"-99999 in", KROUnitPoint, true, 0, INT32_MIN, KROUnitInch},
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.text);
    // No case expects these start values, so an output left unwritten fails the comparison.
    int32_t value = 12345, named = 99;
    EXPECT_EQ(KROParseUnits(text, &value, c.unit, c.want_unit ? &named : nullptr), c.status) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    if (c.want_unit) {
      EXPECT_EQ(named, c.named) << c.text;
    }
    EXPECT_STREQ(text, c.text);  // the caller's text is never changed
  }
}

TEST_F(UnitsTest, UnitNamesNameTheUnitAskedFor) {
  char name[32];
  KROGetUnitName(KROUnitInch, name, sizeof name);
  EXPECT_STREQ(name, "Inches");
  KROGetUnitName(KROUnitCentimetre, name, sizeof name);
  EXPECT_STREQ(name, "Centimetres");
  KROSetVariable(KROV_NUMBERFORMAT, KROUnitPoint);
  KROGetUnitName(0, name, sizeof name);
  EXPECT_STREQ(name, "Points");
  // An out-of-range unit gives an empty name here, whereas formatting and parsing fall back to
  // KROUnitNumber.
  KROGetUnitName(99, name, sizeof name);
  EXPECT_STREQ(name, "");
  char small[4];
  KROGetUnitName(KROUnitMillimetre, small, sizeof small);
  EXPECT_STREQ(small, "Mil");
}

}  // namespace
