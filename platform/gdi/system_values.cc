/*
 * Supplies system colours from a fixed table and ruler fonts from a cache keyed by resolution.
 */
#include "platform/gdi/system_values.h"

#include <map>
#include <memory>

namespace gdi {
namespace {

struct SystemColourRow {
  SystemColour which;
  Colour colour;
};

constexpr SystemColourRow kSystemColours[] = {
    {SystemColour::kAppWorkspace, Rgb(128, 128, 128)}, {SystemColour::kInactiveBorder, Rgb(192, 192, 192)},
    {SystemColour::kHighlight, Rgb(0, 0, 128)},        {SystemColour::kHighlightText, Rgb(255, 255, 255)},
    {SystemColour::kButtonFace, Rgb(192, 192, 192)},   {SystemColour::kWindow, Rgb(255, 255, 255)},
    {SystemColour::kWindowText, Rgb(0, 0, 0)},
};

constexpr const char* kRulerFace = "Arial";
constexpr int kRulerPoints = 6;
constexpr int kPointsPerInch = 72;

}  // namespace

Colour GetSysColour(SystemColour which) {
  for (const SystemColourRow& row : kSystemColours)
    if (row.which == which) return row.colour;
  // A colour without a row in the table comes out black.
  return kBlack;
}

const Font* RulerFont(int dpi) {
  // The map is never freed, so the returned pointers stay valid even while static objects are
  // destroyed at exit.
  static std::map<int, std::unique_ptr<Font>>* fonts = new std::map<int, std::unique_ptr<Font>>;
  auto& slot = (*fonts)[dpi];
  if (!slot) {
    LogFont request;
    request.SetFace(kRulerFace);
    // Negative, so it sets the em height. Adding half of 72 rounds to nearest: at 105 dpi, 666 /
    // 72 gives 9, where 630 / 72 would cut 8.75 to 8.
    request.height = -(kRulerPoints * dpi + kPointsPerInch / 2) / kPointsPerInch;
    slot = Font::Create(request);
  }
  return slot.get();
}

}  // namespace gdi
