/*
 * Converts between the ways a place in the page view is named: page index, spread and side, slot
 * in the grid of columns, window pixels and page units. Forward, a page index becomes a slot, and
 * ViewPlaceSlot turns that into pixels from the layout's scale, scroll and first visible slot;
 * ViewPageAtPoint runs the way back from a pixel. The visibility tests and point moves build on
 * the forward path. Neither record nor layout is written, so results hold for the layout as it
 * stands and must be asked for again after a scroll or zoom.
 */
#include "wordproc/app/page_place.h"

#include <algorithm>

namespace {

// The layout's scale, read once per call.
struct Grid {
  int32_t across;  // A: 1, 2 or 4
  int32_t shift;   // 1 when the first page stands in the second column
  int32_t g, gy;   // pixels per inch across and down
  int32_t h;       // half an inch across
  int32_t pair;    // the gap inside a pair of columns
  int32_t w, ht;   // page size in pixels
  bool facing;
};

Grid GridOf(const PageLayout* layout, const DocRecord* doc) {
  Grid grid;
  grid.across = ViewPagesAcross(doc);
  grid.shift = doc->first_page_right && grid.across > 1 ? 1 : 0;
  grid.g = layout->ppi_x;
  grid.gy = layout->ppi_y;
  grid.h = grid.g >> 1;
  grid.facing = doc->facing_pages != 0;
  grid.pair = grid.facing ? grid.h : grid.g;
  grid.w = layout->page_width;
  grid.ht = layout->page_height;
  return grid;
}

// Distance of a column's left edge from the row's left edge.
int32_t ColumnOffset(const Grid& grid, int32_t column) {
  // Columns pair up as 0-1 and 2-3 with a full inch between the pairs. Facing pages 793 pixels
  // wide at 96 ppi start at 0, 841, 1730 and 2571.
  switch (column) {
    case 1:
      return grid.w + grid.pair;
    case 2:
      return 2 * grid.w + grid.pair + grid.g;
    case 3:
      return 3 * grid.w + 2 * grid.pair + grid.g;
    default:
      return 0;
  }
}

// Rounds down for negative a too, where plain division rounds toward zero: -1 by 2 gives -1, which
// puts slot -1 in column 1 of the row above. b must be positive.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void ViewPlaceSlot(int32_t slot, int32_t* x, int32_t* y, int32_t* left, int32_t* right,
                   const PageLayout* layout, const DocRecord* doc) {
  const Grid grid = GridOf(layout, doc);
  const int32_t first = layout->first_visible_row;
  const int32_t x0 = layout->visible_left - layout->scroll_x;
  const int32_t y0 = layout->visible_top - layout->scroll_y;
  // first_visible_row holds a slot number, so it is divided like slot itself. Its row stands at
  // visible_top when scroll_y is 0; rows above it come out negative.
  const int32_t rows = FloorDiv(slot, grid.across) - FloorDiv(first, grid.across);
  const int32_t column = slot - FloorDiv(slot, grid.across) * grid.across;
  const int32_t px = x0 + ColumnOffset(grid, column);
  const int32_t py = y0 + rows * (grid.ht + grid.gy);
  if (x) *x = px;
  if (y) *y = py;
  int32_t l = kNoLeftLimit, r = kNoRightLimit;
  if (doc->pages_across == 2 || doc->pages_across == 4) {
    // Limits lie halfway across a gap, so neighbours meet at one pixel. Facing pairs have half an
    // inch between them, hence the quarter inch taken off: at 96 ppi column 0 ends at 793 + 48 -
    // 24 = 817 and column 1 begins at 841 - 48 + 24 = 817. The outer sides keep the no-limit
    // values.
    const int32_t quarter = grid.facing ? grid.g >> 2 : 0;
    switch (column) {
      case 0:
        r = px + grid.w + grid.h - quarter;
        break;
      case 1:
        l = px - grid.h + quarter;
        if (grid.across == 4) r = px + grid.w + grid.h;
        break;
      case 2:
        l = px - grid.h;
        r = px + grid.w + grid.h - quarter;
        break;
      default:
        l = px - grid.h + quarter;
        break;
    }
  }
  if (left) *left = l;
  if (right) *right = r;
}

namespace {

int32_t PageCount(const DocRecord* doc) { return doc->page_count; }

}  // namespace

int32_t ViewPagesAcross(const DocRecord* doc) {
  if (doc->view_mode == kViewOnePage) return 1;
  // Settings other than 2 and 4 count as 1, so the result is a power of two, which the row mask in
  // ViewPlacePage needs.
  return doc->pages_across == 2 || doc->pages_across == 4 ? doc->pages_across : 1;
}

int32_t ViewRowCount(const DocRecord* doc) {
  const int32_t across = ViewPagesAcross(doc);
  // The blank place before a first page on the right counts too: four pages two across then fill
  // five places and need three rows, not two.
  const int32_t places = PageCount(doc) + (doc->first_page_right && across > 1 ? 1 : 0);
  return (places + across - 1) / across;
}

int32_t SpreadToPageIndex(const DocRecord* doc, int32_t spread, int32_t side, int32_t checked) {
  int32_t index = spread;
  // With the first page on the right, spread 0 has nothing on its left: side 0 gives -1 and so
  // kPageEmptyLeft, side 1 gives page 0, and spread 1 starts with page 1. Without facing pages the
  // side is ignored.
  if (doc->facing_pages) index = side + 2 * spread - (doc->first_page_right ? 1 : 0);
  if (index < 0) return kPageEmptyLeft;
  if (checked && index >= PageCount(doc)) return kPagePastEnd;
  return index;
}

void PageIndexToSpread(const DocRecord* doc, int32_t index, int32_t* spread, int32_t* side) {
  int32_t s = index, d = 0;
  if (doc->facing_pages) {
    const int32_t i = doc->first_page_right ? index + 1 : index;
    s = i >> 1;
    d = i & 1;
  }
  if (spread) *spread = s;
  if (side) *side = d;
}

int32_t ViewPageNumber(const DocRecord* doc, int32_t spread, int32_t side) {
  return SpreadToPageIndex(doc, spread, side, 0) + doc->first_page_number;
}

int32_t ViewLastPageNumber(const DocRecord* doc) { return doc->first_page_number + PageCount(doc) - 1; }

int32_t ViewSlotToPageIndex(const DocRecord* doc, int32_t slot) {
  // Slots have the blank place with several columns, whereas facing spreads have it in one column
  // as well, so slot and spread numbers do not convert by a fixed rule.
  const int32_t shift = doc->first_page_right && ViewPagesAcross(doc) > 1 ? 1 : 0;
  const int32_t index = slot - shift;
  if (index < 0) return kPageEmptyLeft;
  return index >= PageCount(doc) ? kPagePastEnd : index;
}

int32_t ViewPageIndexToSlot(const DocRecord* doc, int32_t index) {
  const int32_t shift = doc->first_page_right && ViewPagesAcross(doc) > 1 ? 1 : 0;
  if (index == kPagePastEnd) index = std::max(PageCount(doc) - 1, 0);
  return std::max(index + shift, 0);
}

int32_t ViewPlacePage(int32_t index, int32_t* x, int32_t* y, int32_t* left, int32_t* right,
                      const PageLayout* layout, const DocRecord* doc) {
  if (index == kPagePastEnd) index = std::max(PageCount(doc) - 1, 0);
  ViewPlaceSlot(ViewPageIndexToSlot(doc, index), x, y, left, right, layout, doc);
  const int32_t last = std::max(PageCount(doc) - 1, 0);
  const int32_t across = ViewPagesAcross(doc);
  int32_t row_class = 0;
  if (across == 1) {
    if (index <= 0) row_class |= kRowFirst;
    if (index >= last) row_class |= kRowLast;
  } else {
    const int32_t shift = doc->first_page_right ? 1 : 0;
    // Clears the column part of a slot and leaves the first slot of its row. Two across with the
    // shift and last page 3: page 3 in slot 4 gives 4, page 2 in slot 3 gives 2 and is not in the
    // last row.
    const int32_t mask = ~(across - 1);
    if (index < across) row_class |= kRowFirst;
    if (((index + shift) & mask) == ((last + shift) & mask)) row_class |= kRowLast;
  }
  return row_class;
}

void ViewPageOrigin(int32_t index, int32_t* x, int32_t* y, const PageLayout* layout, const DocRecord* doc) {
  int32_t px = 0, py = 0;
  // ViewPlacePage gives the page's corner; the extra offsets added here lead to where unit (0, 0)
  // falls. ViewPageAtPoint takes the same offsets off again.
  ViewPlacePage(index, &px, &py, nullptr, nullptr, layout, doc);
  *x = px + ViewUnitsToPixelsX(doc->extra_offsets[2], layout);
  *y = py + ViewUnitsToPixelsY(doc->extra_offsets[0], layout);
}

void ViewFirstVisibleSpread(const DocRecord* doc, int32_t* spread, int32_t* side) {
  const PageLayout* layout = doc->host.layout;
  PageIndexToSpread(doc, ViewSlotToPageIndex(doc, layout->first_visible_row), spread, side);
}

int32_t ViewContentWidth(const PageLayout* layout, const DocRecord* doc, int32_t with_margin) {
  const Grid grid = GridOf(layout, doc);
  int32_t width = grid.w;
  if (grid.across == 2) width = 2 * grid.w + grid.pair;
  if (grid.across == 4) width = 4 * grid.w + 2 * grid.pair + grid.g;
  return with_margin ? width + grid.h : width;
}

void ViewGetUnitsPerPixel(const DocRecord* doc, GPoint* out) {
  out->x = doc->host.layout->units_per_pixel_x;
  out->y = doc->host.layout->units_per_pixel_y;
}

int32_t ViewPixelsToUnitsX(int32_t pixels, const PageLayout* layout) {
  return pixels * layout->units_per_pixel_x;
}
int32_t ViewPixelsToUnitsY(int32_t pixels, const PageLayout* layout) {
  return pixels * layout->units_per_pixel_y;
}

int32_t ViewUnitsToPixelsX(int32_t units, const PageLayout* layout) {
  return layout->units_per_pixel_x > 0 ? units / layout->units_per_pixel_x : 0;
}
int32_t ViewUnitsToPixelsY(int32_t units, const PageLayout* layout) {
  return layout->units_per_pixel_y > 0 ? units / layout->units_per_pixel_y : 0;
}

void ViewSnapPointToPixels(const DocRecord* doc, GPoint* out, int32_t x, int32_t y) {
  const PageLayout* layout = doc->host.layout;
  const int32_t px = std::max(layout->units_per_pixel_x, 1);
  const int32_t py = std::max(layout->units_per_pixel_y, 1);
  const int32_t w = doc->page_width;
  // Right of the left page the pixel grid starts anew at w, which need not be a multiple of px.
  // With px 750 and w 595000, x 595800 snaps to 595750, where a single grid from 0 would give
  // 595500.
  out->x = x < w ? x - x % px : w + ((x - w) - (x - w) % px);
  out->y = y - y % py;
}

namespace {

bool MeetsVisible(const PageLayout* layout, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return left <= right && top <= bottom && left <= layout->visible_right && right >= layout->visible_left &&
         top <= layout->visible_bottom && bottom >= layout->visible_top;
}

bool PageVisible(const DocRecord* doc, int32_t index) {
  if (index < 0) return false;
  const PageLayout* layout = doc->host.layout;
  int32_t x = 0, y = 0;
  ViewPlacePage(index, &x, &y, nullptr, nullptr, layout, doc);
  return MeetsVisible(layout, x, y, x + layout->page_width - 1, y + layout->page_height - 1);
}

// Whether a part of a page (units of that page, right and bottom exclusive)
// shows in the visible area.
bool PagePartVisible(const DocRecord* doc, int32_t index, int64_t left, int64_t top, int64_t right,
                     int64_t bottom) {
  if (index < 0 || left >= right || top >= bottom) return false;
  const PageLayout* layout = doc->host.layout;
  int32_t x = 0, y = 0;
  ViewPageOrigin(index, &x, &y, layout, doc);
  const int64_t ux = std::max(layout->units_per_pixel_x, 1), uy = std::max(layout->units_per_pixel_y, 1);
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
  // right and bottom are exclusive, so the last unit inside decides: 0 to 750 at 750 units a pixel
  // touches pixel 0, not pixel 1.
  return MeetsVisible(layout, clamp(x + left / ux), clamp(y + top / uy), clamp(x + (right - 1) / ux),
                      clamp(y + (bottom - 1) / uy));
}

}  // namespace

int32_t ViewIsPageVisible(const DocRecord* doc, int32_t spread, int32_t side) {
  if (side >= 0) return PageVisible(doc, SpreadToPageIndex(doc, spread, side, 1)) ? 1 : 0;
  if (PageVisible(doc, SpreadToPageIndex(doc, spread, 0, 1))) return 1;
  return doc->facing_pages && PageVisible(doc, SpreadToPageIndex(doc, spread, 1, 1)) ? 1 : 0;
}

int32_t ViewIsPageRectVisible(const DocRecord* doc, const GRect* rect, int32_t spread) {
  const int64_t pw = doc->page_width;
  if (!doc->facing_pages)
    return PagePartVisible(doc, SpreadToPageIndex(doc, spread, 0, 1), rect->left, rect->top, rect->right,
                           rect->bottom);
  // The rectangle is in spread units, with the right page starting at pw, and is cut there. With
  // pw 595000, 590000 to 600000 becomes 590000 to 595000 on the left page and 0 to 5000 on the
  // right. A part that misses its page comes out empty and counts as not visible.
  if (PagePartVisible(doc, SpreadToPageIndex(doc, spread, 0, 1), rect->left, rect->top,
                      std::min<int64_t>(rect->right, pw), rect->bottom))
    return 1;
  return PagePartVisible(doc, SpreadToPageIndex(doc, spread, 1, 1), std::max<int64_t>(rect->left, pw) - pw,
                         rect->top, int64_t{rect->right} - pw, rect->bottom)
             ? 1
             : 0;
}

void ViewPageAtPoint(const DocRecord* doc, PagePoint* out, GPoint pixel) {
  const PageLayout* layout = doc->host.layout;
  const Grid grid = GridOf(layout, doc);
  *out = PagePoint{};
  if (pixel.x < layout->visible_left || pixel.x > layout->visible_right || pixel.y < layout->visible_top ||
      pixel.y > layout->visible_bottom)
    out->flags |= kPointOutsideView;
  const int32_t rows = std::max(ViewRowCount(doc), 1);
  const int32_t pitch = grid.ht + grid.gy;
  const int32_t first_row = layout->first_visible_row / grid.across;
  const int32_t top0 = layout->visible_top - layout->scroll_y;
  auto row_top = [&](int32_t row) { return top0 + (row - first_row) * pitch; };
  // The search starts at the first visible row and walks up or down from there; neighbouring rows
  // part halfway down the gap. Points above the first or below the last row stay with that row.
  int32_t row = std::min(first_row, rows - 1);
  while (row > 0 && pixel.y < row_top(row) - grid.gy / 2) --row;
  while (row < rows - 1 && pixel.y >= row_top(row) + grid.ht + grid.gy / 2) ++row;
  // The column whose limits hold the point, among the slots of the row that
  // hold a place of the document.
  const int32_t last_slot = ViewPageIndexToSlot(doc, kPagePastEnd);
  int32_t slot = row * grid.across;
  // Takes the first column whose right limit lies beyond the point. In a short last row the loop
  // ends at the last page's slot, which then also takes points to its right.
  for (int32_t column = 0; column < grid.across; ++column) {
    const int32_t candidate = row * grid.across + column;
    if (candidate > last_slot) break;
    slot = candidate;
    int32_t right = kNoRightLimit;
    ViewPlaceSlot(candidate, nullptr, nullptr, nullptr, &right, layout, doc);
    if (pixel.x < right) break;
  }
  int32_t x = 0, y = 0;
  ViewPlaceSlot(slot, &x, &y, nullptr, nullptr, layout, doc);
  const int32_t index = ViewSlotToPageIndex(doc, slot);
  PageIndexToSpread(doc, index == kPagePastEnd ? PageCount(doc) - 1 : index, &out->spread, &out->side);
  const int64_t pw = doc->page_width;
  int64_t ux = int64_t{pixel.x - x} * layout->units_per_pixel_x - doc->extra_offsets[2];
  const int64_t uy = int64_t{pixel.y - y} * layout->units_per_pixel_y - doc->extra_offsets[0];
  if (grid.facing && out->side == 1) ux += pw;
  int64_t low = 0, high = grid.facing ? 2 * pw : pw;
  if (grid.facing && grid.across > 1) {
    low = out->side == 1 ? pw : 0;
    high = low + pw;
  }
  if (ux < low || ux >= high || uy < 0 || uy >= doc->page_height) out->flags |= kPointOffPage;
  // Holds x within the page found, so that x alone still tells the side: 10 pixels left of a right
  // page at pw 595000 is 587500, returned as 595000 with kPointOffPage set. y is not held this
  // way.
  if (grid.facing && grid.across > 1) ux = std::clamp<int64_t>(ux, low, high - 1);
  out->x = static_cast<int32_t>(std::clamp<int64_t>(ux, INT32_MIN, INT32_MAX));
  out->y = static_cast<int32_t>(std::clamp<int64_t>(uy, INT32_MIN, INT32_MAX));
}

void ViewMovePointToPage(const DocRecord* doc, GPoint* point, int32_t from_spread, int32_t to_spread,
                         int32_t from_side, int32_t to_side) {
  const PageLayout* layout = doc->host.layout;
  int32_t from = SpreadToPageIndex(doc, from_spread, from_side, 0);
  // The side changes along with the index, because the x shift further down is worked out from the
  // sides.
  if (from == kPageEmptyLeft) from = SpreadToPageIndex(doc, from_spread, from_side = 1, 0);
  int32_t to = SpreadToPageIndex(doc, to_spread, to_side, 0);
  if (to == kPageEmptyLeft) to = SpreadToPageIndex(doc, to_spread, to_side = 1, 0);
  int32_t fx = 0, fy = 0, tx = 0, ty = 0;
  ViewPlacePage(from, &fx, &fy, nullptr, nullptr, layout, doc);
  ViewPlacePage(to, &tx, &ty, nullptr, nullptr, layout, doc);
  const int32_t pw = doc->page_width;
  point->y += (fy - ty) * layout->units_per_pixel_y;
  if (!doc->facing_pages) {
    point->x += (fx - tx) * layout->units_per_pixel_x;
  } else if (ViewPagesAcross(doc) == 1 && from_side != to_side) {
    // Facing pages in one column stand above each other at the same window x, so a change of side
    // is a shift by one page width.
    point->x += point->x < pw ? pw : -pw;
  } else {
    // Keeps the point at its place in the window. From a left page to the right one 841 pixels on,
    // at 750 units a pixel and pw 595000, x 600000 becomes 600000 - 630750 + 595000 = 564250,
    // which is 41 pixels left of the right page.
    point->x += (fx - tx) * layout->units_per_pixel_x + (to_side - from_side) * pw;
  }
}

void ViewMovePointToSpread(const DocRecord* doc, GPoint* point, int32_t from_spread, int32_t to_spread) {
  ViewMovePointToPage(doc, point, from_spread, to_spread, 0, 0);
}
