// The samples of the pages' owner-drawn combo boxes: colours, line
// thicknesses, line styles, border styles and arrowheads. Each item is a
// small sample at its left and its text behind it.
#ifndef WORDPROC_OBJECTS_INSPECTOR_OWNER_DRAW_H_
#define WORDPROC_OBJECTS_INSPECTOR_OWNER_DRAW_H_

#include <memory>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/ui/dialog.h"

namespace scrivane {

enum class SampleKind { kColour, kThickness, kLineStyle, kBorderStyle, kArrowhead };

// The arrowhead strip: ten 28 x 14 cells of bitmap 276.
inline constexpr UINT kArrowheadBitmap = 276;
inline constexpr int kArrowCellWidth = 28;
inline constexpr int kArrowCellHeight = 14;

// The sample width of an item rectangle: (height - 1) x 1.8, truncated.
int SampleWidth(const kro::ui::RECT& r);

// What one item shows.
struct SampleItem {
  SampleKind kind = SampleKind::kColour;
  std::string text;
  gdi::Colour colour = gdi::kWhite;   // colour items; -2 (no colour) shows a white box
  gdi::Bitmap* arrowheads = nullptr;  // arrowhead items
};

// Draws one item as the owner-drawn combo asks (the draw structure's
// context, rectangle, item, action and state).
void DrawSampleItem(const kro::ui::DRAWITEMSTRUCT& draw, const SampleItem& item);

// The item height of an owner-drawn combo: the text height of the context's
// default font.
UINT SampleItemHeight(const gdi::Dc& dc);

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_OWNER_DRAW_H_
