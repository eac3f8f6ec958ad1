// Page placement: how the page view numbers and pairs pages and where each
// page lies in the view window at the layout's zoom and scroll position.
//
// Pages stand in a grid of one, two or four per row (the record's pages
// across 0, 2 or 4; one per row in one-page mode, view mode 1), optionally
// as facing pages: spreads of a left and a right page whose coordinates run
// from 0 to twice the page width, the right page starting at the page width
// (the spread offset). With the first page right, the first page stands
// alone on the right of the first spread and, with two or four across, in
// the second column of the first row.
//
// Index spaces: a page index runs from 0 to the page count - 1, with
// kPageEmptyLeft for the empty left side of the first spread and
// kPagePastEnd for a place after the last page; a slot counts grid places
// row by row. Pixels are window pixels, 32-bit; units are internal units
// (1/72000 inch). Pixels to units multiply by the units per pixel, units to
// pixels divide and truncate toward zero.
//
// Every function reads the record's page settings and, unless one is given,
// its current layout (host.layout), which must be set.
#ifndef WORDPROC_APP_PAGE_PLACE_H_
#define WORDPROC_APP_PAGE_PLACE_H_

#include <cstdint>

#include "core/grect.h"
#include "wordproc/doc/doc_record.h"

inline constexpr int32_t kPageEmptyLeft = -1;
inline constexpr int32_t kPagePastEnd = -2;

// Row classes of ViewPlacePage (bits: a single row is both).
inline constexpr int32_t kRowFirst = 1;
inline constexpr int32_t kRowLast = 2;

// Limits given for a column without a neighbour on that side.
inline constexpr int32_t kNoLeftLimit = -2147483647;
inline constexpr int32_t kNoRightLimit = 2147483647;

// PagePoint and its flags are in doc_record.h.

// The view mode that shows one page at a time (printing and preview).
inline constexpr int32_t kViewOnePage = 1;

// Pages per row of the grid: 1, 2 or 4 (1 in one-page mode).
int32_t ViewPagesAcross(const DocRecord* doc);
// Rows of the grid: the page count plus the first-page-right shift, divided
// by the pages across, rounded up.
int32_t ViewRowCount(const DocRecord* doc);

int32_t SpreadToPageIndex(const DocRecord* doc, int32_t spread, int32_t side, int32_t checked);
void PageIndexToSpread(const DocRecord* doc, int32_t index, int32_t* spread, int32_t* side);
// The number printed on a page; the number of the last page.
int32_t ViewPageNumber(const DocRecord* doc, int32_t spread, int32_t side);
int32_t ViewLastPageNumber(const DocRecord* doc);

// Slot to page index (kPageEmptyLeft, kPagePastEnd) and back (kPagePastEnd
// as input means the last page).
int32_t ViewSlotToPageIndex(const DocRecord* doc, int32_t slot);
int32_t ViewPageIndexToSlot(const DocRecord* doc, int32_t index);

// Places a page: its top-left pixel in *x, *y and the hit-test limits in
// the middle of the gaps on either side (kNoLeftLimit, kNoRightLimit when
// none); returns its row class (kRowFirst, kRowLast bits, 0 between).
int32_t ViewPlacePage(int32_t index, int32_t* x, int32_t* y, int32_t* left, int32_t* right,
                      const PageLayout* layout, const DocRecord* doc);
// ViewPlacePage for a slot of the grid, with or without a page.
void ViewPlaceSlot(int32_t slot, int32_t* x, int32_t* y, int32_t* left, int32_t* right,
                   const PageLayout* layout, const DocRecord* doc);
// The spread and side of the first visible row's first slot.
void ViewFirstVisibleSpread(const DocRecord* doc, int32_t* spread, int32_t* side);

// Width in pixels of a full row of pages, with the half-inch margin when
// `with_margin` is non-zero.
int32_t ViewContentWidth(const PageLayout* layout, const DocRecord* doc, int32_t with_margin);

void ViewGetUnitsPerPixel(const DocRecord* doc, GPoint* out);
int32_t ViewPixelsToUnitsX(int32_t pixels, const PageLayout* layout);
int32_t ViewPixelsToUnitsY(int32_t pixels, const PageLayout* layout);
int32_t ViewUnitsToPixelsX(int32_t units, const PageLayout* layout);
int32_t ViewUnitsToPixelsY(int32_t units, const PageLayout* layout);
// The point moved toward zero onto the pixel grid; right pages of a spread
// are measured from the spread offset.
void ViewSnapPointToPixels(const DocRecord* doc, GPoint* out, int32_t x, int32_t y);

// 1 when any pixel of the page lies in the visible area; side -1 tests the
// left page and, with facing pages, the right one too.
int32_t ViewIsPageVisible(const DocRecord* doc, int32_t spread, int32_t side);
// 1 when any part of a rectangle of a spread (units, right and bottom
// exclusive) lies in the visible area.
int32_t ViewIsPageRectVisible(const DocRecord* doc, const GRect* rect, int32_t spread);

// The page under a window point.
void ViewPageAtPoint(const DocRecord* doc, PagePoint* out, GPoint pixel);
// Turns a point relative to one page into the same window position relative
// to another; the second form moves between the left sides of two spreads.
void ViewMovePointToPage(const DocRecord* doc, GPoint* point, int32_t from_spread, int32_t to_spread,
                         int32_t from_side, int32_t to_side);
void ViewMovePointToSpread(const DocRecord* doc, GPoint* point, int32_t from_spread, int32_t to_spread);

// The page's top-left pixel moved by the page offsets (left, top): where
// page unit (0, 0) lies in the window.
void ViewPageOrigin(int32_t index, int32_t* x, int32_t* y, const PageLayout* layout, const DocRecord* doc);

#endif  // WORDPROC_APP_PAGE_PLACE_H_
