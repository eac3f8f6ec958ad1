// Scrolling the page view: by pixel amounts, with the first visible row
// kept as a slot index plus a vertical offset; bringing a rectangle of a page
// into view; and the two scroll bars.
//
// Positive amounts move the view toward the right or the bottom of the
// document. The scroll bars' ranges stop at 32767: a taller document scales
// the bar's page size and position, while the view's own position (row and
// offset) stays exact at any height.
#ifndef WORDPROC_APP_PAGE_SCROLL_H_
#define WORDPROC_APP_PAGE_SCROLL_H_

#include <cstdint>

#include "core/grect.h"
#include "wordproc/doc/doc_record.h"

// Modes of ViewScrollBy.
inline constexpr int32_t kScrollPositionOnly = 0;  // update the position
inline constexpr int32_t kScrollWindow = 1;        // and move the window content, paint at once
inline constexpr int32_t kScrollAsk = 2;           // move nothing: *dy = 1 when the view can scroll down

// Modes of ViewScrollToRect.
inline constexpr int32_t kScrollRectBoth = 0;        // each axis as little as needed (3 too)
inline constexpr int32_t kScrollRectVertical = 1;    // the rectangle's top to the visible top
inline constexpr int32_t kScrollRectHorizontal = 2;  // its left to the visible left

// Largest range of a scroll bar.
inline constexpr int32_t kScrollBarRange = 32767;

// Scrolls by pixel amounts; *dx and *dy become the amounts scrolled.
void ViewScrollBy(int32_t* dx, int32_t* dy, int32_t mode, PageLayout* layout, DocRecord* doc);
// Brings a rectangle of a page (units; side -1: spread coordinates) into
// view. With test non-zero nothing moves and the answer says whether a
// scroll is needed; otherwise the answer is 1.
int32_t ViewScrollToRect(PageLayout* layout, DocRecord* doc, int32_t spread, int32_t side, int32_t left,
                         int32_t top, int32_t right, int32_t bottom, int32_t mode, int32_t centre,
                         int32_t test);
// A point brought into view; 1.
int32_t ViewScrollToPoint(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point);
// The mouse layer's auto-scroll: scrolls only when the point is out of view;
// 1 when the view scrolled.
int32_t ViewAutoScrollToPoint(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point);
// Go To: a rectangle of a spread brought into view, centred.
int32_t ViewScrollToPageRect(DocRecord* doc, int32_t spread, const GRect* rect);
// A rectangle of a spread brought into view, centred when `other` (a
// rectangle of the spread `other_spread`) is not visible.
int32_t ViewScrollToRectPair(DocRecord* doc, int32_t spread, const GRect* rect, int32_t other_spread,
                             const GRect* other);
// Recomputes both scroll bars of the layout's view window.
void ViewUpdateScrollBars(PageLayout* layout, DocRecord* doc);

#endif  // WORDPROC_APP_PAGE_SCROLL_H_
