/*
 * Converts internal lengths with integer arithmetic: into thousandths of a unit first, and from
 * there into whole pixels and the layout's page size.
 */
#include "wordproc/app/unit_conversion.h"

#include <algorithm>
#include <array>
#include <limits>

namespace scrivane {
namespace {

constexpr int32_t kUnitsPerInch = 72000;
constexpr int32_t kThousandths = 1000;

// Internal units per unit, by unit number; the pixel (4) is computed.
constexpr std::array<int32_t, 8> kUnitTable = {72000, 28347, 12000, 1000, 0, 2835, 6000, 4800};

}  // namespace

int32_t UnitsPerUnit(int32_t unit, uint16_t pixels_per_inch) {
  size_t index = static_cast<uint32_t>(unit) & 0xFFu;
  // Even the highest resolution, 65535, gives 1, so 0 comes only from a resolution of 0.
  if (index == kUnitPixel) return pixels_per_inch == 0 ? 0 : kUnitsPerInch / pixels_per_inch;
  return index < kUnitTable.size() ? kUnitTable[index] : 0;
}

int32_t UnitsToThousandths(int32_t length, int32_t unit, uint16_t pixels_per_inch) {
  int32_t per_unit = UnitsPerUnit(unit, pixels_per_inch);
  if (per_unit == 0) return 0;
  // Widened before the multiplication, since a length above 2147483 times 1000 no longer fits 32
  // bits.
  int64_t value = static_cast<int64_t>(length) * kThousandths / per_unit;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t UnitsToPixels(int32_t length, uint16_t pixels_per_inch) {
  return UnitsToThousandths(length, kUnitPixel, pixels_per_inch) / kThousandths;
}

}  // namespace scrivane

void ViewUpdatePageSize(DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return;
  // Clamped before the cast, which would otherwise turn 65536 into 0. A negative resolution
  // becomes 0 and gives a size of 0 pixels.
  auto ppi = [](int32_t value) { return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)); };
  layout->page_width = scrivane::UnitsToPixels(doc->page_width, ppi(layout->ppi_x));
  layout->page_height = scrivane::UnitsToPixels(doc->page_height, ppi(layout->ppi_y));
}
