#include "core/units.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/counted_string.h"
#include "core/host_services.h"
#include "core/variables.h"

namespace {

struct UnitRow {
  double scale;     // internal units per unit
  int decimals;     // digits after the point
  bool strip;       // "up to" decimals: trailing zeros and point go
  int32_t message;  // catalogue message of the suffix; 0 none
  const char* name;
};

// Indexed by unit code; row 0 is never used (unit 0 is the current unit).
constexpr UnitRow kUnits[kKROUnitCount] = {
    {1, 0, false, 0, ""},
    {1000, 1, true, 444, "Points"},
    {12000, 2, true, 445, "Picas"},
    {72000 / 25.4, 1, true, 443, "Millimetres"},
    {72000 / 2.54, 2, false, 442, "Centimetres"},
    {72000, 2, false, 441, "Inches"},
    {864000, 3, false, 446, "Feet"},
    {1, 0, false, 0, "Number"},
    {65536, 1, true, 449, "Degrees"},
    {65536, 1, true, 448, "Percent"},
    {60000, 1, true, 447, "Minutes"},
    {1024, 0, false, 451, "Kilobytes"},
    {1048576, 1, true, 450, "Megabytes"},
};

// Room for the formatted number with its suffix: a 32-bit value divided by
// the smallest scale has at most ten digits, a sign and three decimals, and
// catalogue suffixes are a few characters; longer suffixes are cut.
constexpr int kWorkBytes = 64;
// The copy of a number being parsed: integer digits beyond any 32-bit value
// saturate; further decimals are dropped.
constexpr int kNumberBytes = 64;
constexpr int kMaxIntegerDigits = 30;

// Suffixes the parser knows, case-sensitive. Degree and percent only count
// when the caller asked for the unit the text named.
struct Suffix {
  const char* text;
  int32_t unit;
  bool needs_out_unit;
};
constexpr Suffix kSuffixes[] = {
    {"pt", KROUnitPoint, false},      {"pc", KROUnitPica, false},    {"mm", KROUnitMillimetre, false},
    {"cm", KROUnitCentimetre, false}, {"in", KROUnitInch, false},    {"po", KROUnitInch, false},
    {"\"", KROUnitInch, false},       {"ft", KROUnitFoot, false},    {"pd", KROUnitFoot, false},
    {"'", KROUnitFoot, false},        {"min", KROUnitMinute, false}, {"\xB0", KROUnitDegree, true},
    {"%", KROUnitPercent, true},
};

int32_t Resolve(int32_t unit) {
  if (unit == KROUnitCurrent) unit = static_cast<int32_t>(KROGetVariable(KROV_NUMBERFORMAT));
  return unit > 0 && unit < kKROUnitCount ? unit : KROUnitNumber;
}

char DecimalSeparator() {
  auto c = static_cast<char>(KROGetVariable(KROV_DECIMALSEP));
  return c ? c : '.';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t RoundToInt(double v) {
  // Half away from zero, the same for both signs.
  double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

}  // namespace

int32_t KROFormatUnits(char* out, int32_t value, int32_t size, int32_t unit) {
  const UnitRow& row = kUnits[Resolve(unit)];
  char work[kWorkBytes];
  int n = std::snprintf(work, sizeof work, "%.*f", row.decimals, value / row.scale);
  if (n < 0 || n >= kWorkBytes) n = 0, work[0] = '\0';
  if (row.strip && std::strchr(work, '.')) {
    while (n > 0 && work[n - 1] == '0') work[--n] = '\0';
    if (n > 0 && work[n - 1] == '.') work[--n] = '\0';
  }
  // The separator belongs to the number, never to the suffix.
  if (char* point = std::strchr(work, '.')) *point = DecimalSeparator();
  if (row.message) strnzcpy(work + n, kro::CoreMessage(row.message), kWorkBytes - n);
  if (size <= 0) return kErrTextTooLong;
  int32_t length = static_cast<int32_t>(std::strlen(work));
  strnzcpy(out, work, size);
  return length < size ? 0 : kErrTextTooLong;
}

int32_t KROParseUnits(const char* text, int32_t* value, int32_t unit, int32_t* out_unit) {
  if (!text) text = "";
  // The leading number: spaces, a sign, digits, one point or comma, digits.
  // It is read from a copy in C form, so the caller's text stays as it is.
  const char* p = text;
  while (*p == ' ') ++p;
  char digits[kNumberBytes];
  int n = 0;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') {
    if (negative) digits[n++] = '-';
    ++p;
  }
  int integer_digits = 0;
  for (; IsDigit(*p); ++p) {
    if (integer_digits++ < kMaxIntegerDigits) digits[n++] = *p;
  }
  if (integer_digits > kMaxIntegerDigits) n = 0;  // beyond any 32-bit value: saturate below
  if (*p == '.' || *p == ',') {
    ++p;
    if (n + 1 < kNumberBytes) digits[n++] = '.';
    for (; IsDigit(*p); ++p) {
      if (n + 1 < kNumberBytes) digits[n++] = *p;
    }
  }
  while (*p == ' ') ++p;
  digits[n] = '\0';
  double number = 0;
  if (integer_digits > kMaxIntegerDigits) {
    number = negative ? -1e30 : 1e30;
  } else {
    std::from_chars(digits, digits + n, number);  // no digits reads as 0
  }
  const char* suffix = p;

  int32_t default_unit = Resolve(unit);
  int32_t named = default_unit;
  int32_t status = 0;
  bool ignores_suffix = !out_unit && (default_unit == KROUnitDegree || default_unit == KROUnitPercent ||
                                      default_unit == KROUnitMinute);
  if (*suffix && !ignores_suffix) {
    named = -1;
    for (const Suffix& s : kSuffixes) {
      if (std::strcmp(suffix, s.text) == 0 && (out_unit || !s.needs_out_unit)) {
        named = s.unit;
        break;
      }
    }
    if (named < 0) status = kErrUnknownUnit;
  }
  if (out_unit) *out_unit = named;
  *value = RoundToInt(number * kUnits[named < 0 ? default_unit : named].scale);
  return status;
}

int32_t KROUnitsToString(int32_t value, char* out, int32_t size) {
  return KROFormatUnits(out, value, size, KROUnitCurrent);
}

int32_t KROStringToUnits(const char* text, int32_t unit) {
  int32_t value = 0;
  KROParseUnits(text, &value, unit, nullptr);
  return value;
}

int32_t KROGetUnitName(int32_t unit, char* out, int32_t size) {
  if (unit == KROUnitCurrent) unit = static_cast<int32_t>(KROGetVariable(KROV_NUMBERFORMAT));
  strnzcpy(out, unit > 0 && unit < kKROUnitCount ? kUnits[unit].name : "", size);
  return 0;
}
