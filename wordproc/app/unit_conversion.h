// Conversion of internal lengths (1/72000 inch) into the program's display
// units and into pixels.
//
// The program's units are numbered 0 to 7; the document's measure is one of
// 0 (inch), 1 (centimetre), 2 (pica), 3 (point) and 5 (millimetre). Unit 4 is
// the pixel at a given resolution. Arithmetic truncates toward zero like the
// rest of the layout code.
#ifndef WORDPROC_APP_UNIT_CONVERSION_H_
#define WORDPROC_APP_UNIT_CONVERSION_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

namespace scrivane {

enum DisplayUnit : int32_t {
  kUnitInch = 0,
  kUnitCentimetre = 1,
  kUnitPica = 2,
  kUnitPoint = 3,
  kUnitPixel = 4,
  kUnitMillimetre = 5,
};

// Internal units per unit; for the pixel 72000 / pixels_per_inch. Only the low
// byte of unit counts. 0 for a unit the table does not have, and for the pixel
// at a resolution of 0.
int32_t UnitsPerUnit(int32_t unit, uint16_t pixels_per_inch);
// length × 1000 / units per unit, truncated toward zero: the length in
// thousandths of the unit. Results beyond the 32-bit range are clamped to it;
// an unknown unit gives 0.
int32_t UnitsToThousandths(int32_t length, int32_t unit, uint16_t pixels_per_inch);
// The length in whole pixels: UnitsToThousandths in the pixel unit, / 1000.
int32_t UnitsToPixels(int32_t length, uint16_t pixels_per_inch);

}  // namespace scrivane

// The record's current layout gets the page size in pixels: page size x
// pixels per inch / 72000, truncated. 32-bit, so pages of any size fit.
void ViewUpdatePageSize(DocRecord* doc);

#endif  // WORDPROC_APP_UNIT_CONVERSION_H_
