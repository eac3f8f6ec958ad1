/*
 * Keeps the view's position as a first visible slot plus a pixel offset from that slot's row, and
 * a horizontal pixel offset. ViewScrollBy changes these three values and limits them to the
 * document. ViewScrollToRect converts page units to window pixels, works out a distance for each
 * axis and hands it to ViewScrollBy, then refreshes the scroll bars. The point and rectangle entry
 * points only pick its arguments. ViewScrollBy leaves the bars alone, so a direct caller must
 * follow it with ViewUpdateScrollBars.
 */
#include "wordproc/app/page_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/window.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"

namespace {

// Units between the top of a page and the top of the page below it, beyond
// the page height (one inch).
constexpr int32_t kRowGapUnits = 72000;
// Smallest horizontal step of a two-axis scroll to a rectangle (pixels).
constexpr int32_t kMinHorizontalStep = 72;

// Distances are worked out in 64 bits and saturate here, so a far target becomes the largest
// scroll instead of wrapping to the opposite direction.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Works in rows and converts back to slots at the end. The offset is relative to the first visible
// row and may be negative, which shows space above that row. The amounts written back are those
// left after the limits, which the window move below relies on.
void ViewScrollBy(int32_t* dx, int32_t* dy, int32_t mode, PageLayout* layout, DocRecord* doc) {
  const int32_t across = ViewPagesAcross(doc);
  const int64_t pitch = std::max(layout->page_height + layout->ppi_y, 1);
  const int64_t rows = ViewRowCount(doc);
  const int32_t h = layout->ppi_x >> 1;
  // Horizontal range.
  const int64_t row_width = ViewContentWidth(layout, doc, 0);
  const int64_t width = layout->visible_width;
  // A row that fits may slide between the left edge (0) and the right edge (row_width - width,
  // negative). A wider row gets half an inch of space on both sides: a 1682 pixel row in a 600
  // pixel window at 96 ppi allows -48 to 1130.
  int64_t low = row_width - width, high = 0;
  if (row_width >= width) low = -h, high = row_width + h - width;
  const int64_t x = std::clamp<int64_t>(int64_t{layout->scroll_x} + *dx, low, std::max(low, high));
  // Vertical offsets.
  const int64_t total = rows * pitch;
  const int64_t height = layout->visible_height;
  int64_t first_row = layout->first_visible_row / across;
  int64_t smallest = 0, largest = 0;
  if (total < height) {
    // All rows fit, so the lowest position puts the last page's bottom at the window's bottom: one
    // 1124 pixel page in 2000 pixels gives 1220 - 96 - 2000 = -876.
    smallest = total - layout->ppi_y - height;
  } else {
    smallest = -layout->ppi_x;
    // This limit is relative to first_row, so the loops below must shift it by a pitch whenever
    // they change the row.
    largest = (rows - first_row) * pitch - height;
  }
  // Leaves *dy untouched when the answer is no, so the caller must set it to 0 beforehand.
  if (mode == kScrollAsk) {
    if (total >= height && largest != 0) *dy = 1;
    return;
  }
  const int64_t before = first_row * pitch + layout->scroll_y;
  int64_t offset = layout->scroll_y + int64_t{*dy};
  if (total < height) {
    offset = std::clamp<int64_t>(offset + first_row * pitch, smallest, largest);
    first_row = 0;
  } else {
    // Carries whole pitches from the offset into the row. With a pitch of 1220, an offset of 2450
    // becomes two rows further and 10. When the end limit is already negative this is skipped, and
    // the loop after it steps back rows until the end can be reached.
    if (largest >= 0) {
      while (offset >= pitch) offset -= pitch, largest -= pitch, ++first_row;
      while (offset < smallest && first_row > 0) offset += pitch, largest += pitch, --first_row;
      if (offset < smallest) offset = smallest;
    }
    while (largest < 0 && first_row > 0) --first_row, largest += pitch, offset += pitch;
    // Stops at the document's end. Three rows of 1220 in a 900 pixel window end at row 2 with
    // offset 3660 - 900 - 2440 = 320.
    if (offset > largest) offset = largest;
  }
  *dy = Clamp32(first_row * pitch + offset - before);
  *dx = Clamp32(x - layout->scroll_x);
  layout->scroll_x = Clamp32(x);
  layout->scroll_y = Clamp32(offset);
  // Stored as a slot, not a row: row 2 with two pages across is slot 4.
  layout->first_visible_row = static_cast<uint16_t>(first_row * across);
  if (mode != kScrollWindow) return;
  gdi::Window* window = layout->view;
  if (window) {
    // Moving pixels helps only while some old content may stay in view; a longer jump repaints the
    // whole window.
    if (std::abs(*dx) <= layout->visible_width && std::abs(*dy) <= layout->visible_height) {
      const gdi::Rect area{layout->visible_left, layout->visible_top, layout->visible_right + 1,
                           layout->visible_bottom + 1};
      // Content moves against the view, hence the negated amounts. The rulers lie outside this
      // area and follow separately, each along its own axis only.
      window->ScrollContent(-*dx, -*dy, area);
      if (doc->vertical_ruler && layout->ruler_width > 0 && *dy)
        window->ScrollContent(0, -*dy,
                              {0, layout->visible_top, layout->visible_left, layout->visible_bottom + 1});
      if (doc->horizontal_ruler && layout->ruler_height > 0 && *dx)
        window->ScrollContent(-*dx, 0,
                              {layout->visible_left, 0, layout->visible_right + 1, layout->visible_top});
    } else {
      window->Invalidate(nullptr);
    }
  }
  ViewRefreshDrawHandle(doc);
  if (window) window->UpdateNow();
}

// Reduces the rectangle to one page's coordinates, measures it in window pixels, then scrolls.
// With test set it returns before any state changes.
int32_t ViewScrollToRect(PageLayout* layout, DocRecord* doc, int32_t spread, int32_t side, int32_t left,
                         int32_t top, int32_t right, int32_t bottom, int32_t mode, int32_t centre,
                         int32_t test) {
  if (mode == 3) mode = kScrollRectBoth;
  const int64_t pw = doc->page_width, ph = doc->page_height;
  int64_t l = int64_t{left} + doc->extra_offsets[2], r = int64_t{right} + doc->extra_offsets[2];
  int64_t t = int64_t{top} + doc->extra_offsets[0], b = int64_t{bottom} + doc->extra_offsets[0];
  // In spread coordinates, a left edge at or beyond the page width belongs to the right page; the
  // width is then taken off to make it page relative.
  if (side < 0) side = doc->facing_pages && left >= pw ? 1 : 0;
  if (doc->facing_pages && side == 1 && l >= pw) l -= pw, r -= pw;
  int32_t index = SpreadToPageIndex(doc, spread, side, 0);
  if (index == kPageEmptyLeft) index = SpreadToPageIndex(doc, spread, 1, 0);
  const int32_t last = std::max<int32_t>(doc->page_count - 1, 0);
  const int32_t across = ViewPagesAcross(doc);
  // The bottom edge selects the row, so the top may turn negative when the rectangle spans rows.
  // With rows of 915336 units, a bottom of 2205672 moves two rows on and becomes 375000.
  const int64_t row_units = ph + kRowGapUnits;
  while (b >= row_units && index <= last) b -= row_units, t -= row_units, index += across;
  if (index > last) {
    index = last;
    b = ph + kRowGapUnits - 1;
    t = std::min(t, b);
  }
  const int32_t row_class = ViewPlacePage(index, nullptr, nullptr, nullptr, nullptr, layout, doc);
  if ((row_class & kRowFirst) && b < t) b = t;
  if (row_class & kRowLast) t = std::min(t, row_units - 1), b = std::min(b, row_units - 1);
  // A scroll by zero still applies the limits, which can pull the view back into range. It must
  // come before the page is placed below, or the distances would be measured from an outdated
  // position.
  if (layout->page_height < layout->visible_height && !test) {
    int32_t zero_x = 0, ask = 0;
    ViewScrollBy(&zero_x, &ask, kScrollAsk, layout, doc);
    if (ask == 1) {
      int32_t nx = 0, ny = 0;
      ViewScrollBy(&nx, &ny, kScrollWindow, layout, doc);
      ViewUpdateScrollBars(layout, doc);
    }
  }
  int32_t x = 0, y = 0;
  ViewPlacePage(index, &x, &y, nullptr, nullptr, layout, doc);
  // At least 1, so a layout without a scale cannot cause a division by zero.
  const int64_t ux = std::max(layout->units_per_pixel_x, 1), uy = std::max(layout->units_per_pixel_y, 1);
  const int64_t pl = x + l / ux, pr = x + r / ux, pt = y + t / uy, pb = y + b / uy;
  const int64_t vt = layout->visible_top, vb = layout->visible_top + layout->visible_height - 1;
  const int64_t vl = layout->visible_left, vr = layout->visible_left + layout->visible_width - 1;
  // One axis: the amount that brings [low, high] into [view_low, view_high].
  auto amount = [&](int64_t low, int64_t high, int64_t view_low, int64_t view_high,
                    bool to_start) -> int64_t {
    int64_t a = 0;
    if (to_start) {
      a = low - view_low;
    } else if (low < view_low) {
      a = low - view_low;
    } else if (high > view_high) {
      // The smaller distance wins, so a rectangle larger than the view stops with its start at the
      // view's start: 100 to 1200 in a view of 0 to 899 moves 100, not 301.
      a = std::min(high - view_high, low - view_low);
    }
    const int64_t free = (view_high - view_low + 1) - (high - low + 1);
    // The edge is already aligned at this point, so half of the free space further in the same
    // direction centres it. A rectangle that needs no scroll is not centred.
    if (centre && a != 0 && free > 0) a += a < 0 ? -free / 2 : free / 2;
    return a;
  };
  int64_t ay = mode == kScrollRectHorizontal ? 0 : amount(pt, pb, vt, vb, mode == kScrollRectVertical);
  int64_t ax = mode == kScrollRectVertical ? 0 : amount(pl, pr, vl, vr, mode == kScrollRectHorizontal);
  if (mode == kScrollRectBoth && ax != 0)
    ax = ax < 0 ? std::min<int64_t>(ax, -kMinHorizontalStep) : std::max<int64_t>(ax, kMinHorizontalStep);
  if (test) return ax != 0 || ay != 0 ? 1 : 0;
  if (ay != 0) {
    int32_t dx = Clamp32(ax), dy = Clamp32(ay);
    ViewScrollBy(&dx, &dy, kScrollWindow, layout, doc);
    ViewUpdateScrollBars(layout, doc);
  } else if (ax != 0) {
    int32_t dx = Clamp32(ax), dy = 0;
    ViewScrollBy(&dx, &dy, kScrollWindow, layout, doc);
    ViewUpdateScrollBars(layout, doc);
  }
  ViewRefreshDrawHandle(doc);
  return 1;
}

// Treats the point as an empty rectangle. Without a layout the answer is 0.
int32_t ViewScrollToPoint(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return 0;
  return ViewScrollToRect(layout, doc, spread, side, point->x, point->y, point->x, point->y, kScrollRectBoth,
                          0, 0);
}

// The first call only measures; the second one scrolls.
int32_t ViewAutoScrollToPoint(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return 0;
  if (!ViewScrollToRect(layout, doc, spread, side, point->x, point->y, point->x, point->y, kScrollRectBoth, 0,
                        1))
    return 0;
  return ViewScrollToPoint(doc, spread, side, point);
}

int32_t ViewScrollToPageRect(DocRecord* doc, int32_t spread, const GRect* rect) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return 0;
  return ViewScrollToRect(layout, doc, spread, -1, rect->left, rect->top, rect->right, rect->bottom,
                          kScrollRectBoth, 1, 0);
}

// Without `other` the rectangle is not centred.
int32_t ViewScrollToRectPair(DocRecord* doc, int32_t spread, const GRect* rect, int32_t other_spread,
                             const GRect* other) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return 0;
  const int32_t centre = other && !ViewIsPageRectVisible(doc, other, other_spread) ? 1 : 0;
  return ViewScrollToRect(layout, doc, spread, -1, rect->left, rect->top, rect->right, rect->bottom,
                          kScrollRectBoth, centre, 0);
}

// Shifts positions so that the lowest one the view can take maps to about 0, since view positions
// may be negative. Uses doubles for the vertical bar because the height of a long document is
// scaled before it is cut to int.
void ViewUpdateScrollBars(PageLayout* layout, DocRecord* doc) {
  gdi::Window* window = layout->view;
  if (!window) return;
  const int32_t across = ViewPagesAcross(doc);
  const double pitch = layout->page_height + layout->ppi_y;
  const double total = ViewRowCount(doc) * pitch;
  const double gap = layout->ppi_y;
  const double height = layout->visible_height;
  const double above = (layout->first_visible_row / across) * pitch + layout->scroll_y;
  gdi::ScrollInfo vertical;
  if (height >= total) {
    vertical.page = static_cast<int>(total - gap);
    vertical.max = static_cast<int>(height);
    // With a 1124 pixel page in 2000 pixels, the view's range of -876 to 0 becomes 0 to 876.
    vertical.pos = static_cast<int>(above + (height - (total - gap)));
  } else {
    double page = height, range = total + gap, pos = above + gap;
    if (range > kScrollBarRange) {
      // One factor for page, position and range keeps the thumb in proportion: for a range of
      // 92352, a page of 900 becomes 319.
      const double scale = kScrollBarRange / range;
      page *= scale;
      pos *= scale;
      range = kScrollBarRange;
    }
    vertical.page = static_cast<int>(page);
    vertical.max = static_cast<int>(range);
    vertical.pos = static_cast<int>(pos);
  }
  window->SetScrollInfo(gdi::ScrollBar::kVertical, vertical);
  const int32_t h = layout->ppi_x >> 1;
  const int64_t content = ViewContentWidth(layout, doc, 1);
  const int64_t width = layout->visible_width;
  gdi::ScrollInfo horizontal;
  if (width >= content) {
    horizontal.page = static_cast<int>(content - h);
    // The same shift as for the vertical bar, with half an inch in place of the gap.
    horizontal.max = static_cast<int>(width);
    horizontal.pos = static_cast<int>(layout->scroll_x + (width - (content - h)));
  } else {
    horizontal.page = static_cast<int>(width);
    horizontal.max = static_cast<int>(content + h);
    horizontal.pos = static_cast<int>(layout->scroll_x + h);
  }
  window->SetScrollInfo(gdi::ScrollBar::kHorizontal, horizontal);
}
