/*
 * Keeps the ruler marks as rows of text and paints them on a device context. Both public functions
 * look the number up through Find, and the drawing asks RulerIconSize for its extent, so the text
 * rows are the single source of an icon's shape and size.
 */
#include "wordproc/res/ruler_icons.h"

#include <cstring>
#include <memory>

#include "platform/gdi/bitmap.h"

namespace scrivane::res {
namespace {

// Each icon as rows of pixels: '#' black, '+' white, '.' clear.
struct IconRows {
  int id;
  // Ends with a null pointer, which RulerIconSize counts up to; that leaves room for 11 rows at
  // most.
  const char* rows[12];
};

constexpr IconRows kIcons[] = {
    {kIconFirstLineIndent, {"#########", ".#+++++#.", "..#+++#..", "...#+#...", "....#....", nullptr}},
    {kIconLeftIndent,
     {"....#....", "...#+#...", "..#+++#..", ".#+++++#.", "#########", "#+++++++#", "#########", nullptr}},
    {kIconRightEdge, {"....#....", "...#+#...", "..#+++#..", ".#+++++#.", "#########", nullptr}},
    {kIconLeftTab, {"##.....", "##.....", "##.....", "##.....", "#######", "#######", nullptr}},
    {kIconRightTab, {".....##", ".....##", ".....##", ".....##", "#######", "#######", nullptr}},
    {kIconCentreTab, {"...##...", "...##...", "...##...", "...##...", "########", "########", nullptr}},
    {kIconDecimalTab, {"...##...", "...##...", "...##.##", "...##.##", "########", "########", nullptr}},
    {kIconDefaultTab, {"#..", "#..", "###", nullptr}},
};

const IconRows* Find(int id) {
  for (const IconRows& icon : kIcons)
    if (icon.id == id) return &icon;
  return nullptr;
}

}  // namespace

gdi::Size RulerIconSize(int id) {
  const IconRows* icon = Find(id);
  if (!icon) return {};
  int rows = 0;
  while (icon->rows[rows]) ++rows;
  // The first row gives the width for the whole icon, so the rows of an icon must be equally long.
  // The left tab gives {7, 6}.
  return {static_cast<int>(std::strlen(icon->rows[0])), rows};
}

void RulerIconDraw(gdi::Dc& dc, int id, int x, int y, gdi::Colour background) {
  const IconRows* icon = Find(id);
  if (!icon) return;
  const gdi::Size size = RulerIconSize(id);
  // 24 bits hold no transparency, which is why clear pixels are painted in the background colour.
  auto picture = gdi::Dib::Create(size.cx, size.cy, 24);
  if (!picture) return;
  for (int row = 0; row < size.cy; ++row)
    for (int column = 0; column < size.cx; ++column) {
      const char c = icon->rows[row][column];
      picture->SetPixel(column, row, c == '#' ? gdi::kBlack : c == '+' ? gdi::kWhite : background);
    }
  dc.StretchSurface({x, y, x + size.cx, y + size.cy}, picture->surface(), {0, 0, size.cx, size.cy},
                    "DrawIcon");
}

}  // namespace scrivane::res
