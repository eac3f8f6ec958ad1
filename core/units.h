// Units: lengths and other quantities as text and back.
//
// Every quantity is a 32-bit integer in its internal scale: lengths in
// 1/72000 inch (1000 per point), angles and percentages in 16.16 fixed point,
// times in 1/1000 s, sizes in bytes. A unit code (KROUnit) picks the scale,
// the number of decimals and the suffix; unit 0 stands for the current unit,
// core variable 2. Suffixes are texts of the host's catalogue for the core
// (variable 17) and the decimal separator is variable 18.
//
// The caller owns every text buffer. Nothing here writes into the text it is
// asked to parse.
#ifndef CORE_UNITS_H_
#define CORE_UNITS_H_

#include <cstdint>

#include "platform/export.h"

enum KROUnit : int32_t {
  KROUnitCurrent = 0,
  KROUnitPoint = 1,
  KROUnitPica = 2,
  KROUnitMillimetre = 3,
  KROUnitCentimetre = 4,
  KROUnitInch = 5,
  KROUnitFoot = 6,
  KROUnitNumber = 7,
  KROUnitDegree = 8,   // 16.16 fixed point
  KROUnitPercent = 9,  // 16.16 fixed point
  KROUnitMinute = 10,
  KROUnitKilobyte = 11,
  KROUnitMegabyte = 12,
};
inline constexpr int32_t kKROUnitCount = 13;

// Error codes.
inline constexpr int32_t kErrUnknownUnit = 609;  // the text named no known unit
inline constexpr int32_t kErrTextTooLong = 611;  // the text did not fit the buffer

// Formats value in unit (0: the current unit) into out, at most size - 1
// characters and a NUL. 0, or 611 when the text was cut to fit.
KRO_EXPORT int32_t KROFormatUnits(char* out, int32_t value, int32_t size, int32_t unit);
// Parses a number with an optional unit suffix; text without a suffix is in
// unit (0: the current unit). *value always receives the result. *out_unit,
// when given, receives the unit the text named, the default unit when it
// named none, or -1 for an unknown suffix. 0, or 609 for an unknown suffix
// (the default unit is used).
KRO_EXPORT int32_t KROParseUnits(const char* text, int32_t* value, int32_t unit, int32_t* out_unit);
// KROFormatUnits in the current unit.
KRO_EXPORT int32_t KROUnitsToString(int32_t value, char* out, int32_t size);
// The parsed value (unit 0: the current unit); the status is dropped.
KRO_EXPORT int32_t KROStringToUnits(const char* text, int32_t unit);
// The name of a unit ("Inches", "Points" ...; unit 0 names the current unit)
// into out, at most size - 1 characters; empty for an unknown unit. Returns 0.
KRO_EXPORT int32_t KROGetUnitName(int32_t unit, char* out, int32_t size);

#endif  // CORE_UNITS_H_
