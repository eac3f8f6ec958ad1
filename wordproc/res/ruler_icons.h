// The program's ruler icons (resources 153-160): the indent, edge and tab
// marks drawn on the horizontal ruler. Small two-colour pictures of our own.
#ifndef WORDPROC_RES_RULER_ICONS_H_
#define WORDPROC_RES_RULER_ICONS_H_

#include "platform/gdi/dc.h"

namespace scrivane::res {

inline constexpr int kIconFirstLineIndent = 153;
inline constexpr int kIconLeftIndent = 154;
inline constexpr int kIconRightEdge = 155;
inline constexpr int kIconLeftTab = 156;
inline constexpr int kIconRightTab = 157;
inline constexpr int kIconCentreTab = 158;
inline constexpr int kIconDecimalTab = 159;
inline constexpr int kIconDefaultTab = 160;

// The size of an icon; {0, 0} for a number that is not a ruler icon.
gdi::Size RulerIconSize(int id);
// Draws an icon with its top-left corner at (x, y) (logical units of the
// context); its clear pixels take `background`. On a recording context the
// call is "DrawIcon" with the destination rectangle. Nothing for an unknown
// number.
void RulerIconDraw(gdi::Dc& dc, int id, int x, int y, gdi::Colour background);

}  // namespace scrivane::res

#endif  // WORDPROC_RES_RULER_ICONS_H_
