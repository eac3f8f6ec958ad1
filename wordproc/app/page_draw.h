// Page drawing and the redraw queue of the page view.
//
// Each document record holds two drawing handles: the live handle, lent by
// ViewBeginDraw/ViewEndDraw to code that draws at once into the window (one
// bracket at a time), and the redraw handle, through which queued redraws
// are drawn. Changes are not drawn where they happen: they queue redraw
// requests (ViewInvalidatePageRect), which merge with pending ones of the
// same page and become window invalidations; the next paint fills the pages
// and their surroundings (ViewDrawPages), queues the uncovered page areas
// and draws the queue (ViewDrawPending) through the drawing-object layer's
// PageDrawObjects, banded areas through an off-screen bitmap.
//
// Requests come from a pool of kRedrawPoolSize in the record, then from the
// heap; one that cannot be allocated is not queued. Rectangles of requests
// are page units with right and bottom inclusive. Pixels are 32-bit window
// pixels. Nothing here fails loudly: a stale request is dropped, a far
// rectangle clipped.
#ifndef WORDPROC_APP_PAGE_DRAW_H_
#define WORDPROC_APP_PAGE_DRAW_H_

#include <cstdint>

#include "core/gdraw.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

// Request flags.
inline constexpr int32_t kRedrawBanded = 1;
inline constexpr int32_t kRedrawUrgent = 2;

// The word processor's draw flags on a handle (GGetDrawFlags).
inline constexpr int32_t kDrawForPrinting = 1;  // printing or preview
inline constexpr int32_t kDrawCodes = 2;        // codes shown
inline constexpr int32_t kDrawFrameGuidesOff = 4;
inline constexpr int32_t kDrawMarginGuidesOff = 8;
inline constexpr int32_t kDrawGuides = 16;  // guides shown

// ViewBeginDraw's spread for the whole window without a page.
inline constexpr int32_t kDrawWholeWindow = -1;

// Sets up the record's redraw queue, its pool and its two handles, and
// installs the page view's calls in the drawing-object layer. 0, or 2 when
// memory runs out (nothing is left).
int32_t DocRecordListsInit(DocRecord* doc);
// Frees the queue, the handles, the off-screen bitmap and its context.
void DocRecordListsFree(DocRecord* doc);
// Installs the page view's calls in the drawing-object layer (once is
// enough; DocRecordListsInit does it).
void PageViewInstall();

// Lends the live handle for drawing a page (side -1: the left page, or the
// right one of a spread whose left side is empty; spread kDrawWholeWindow:
// the whole window). 0 with *out ready; 1 with *out null when there is
// nothing to draw on: the page is not visible or does not exist, the window
// gives no context, or a bracket is already open.
int32_t ViewBeginDraw(GInfo** out, DocRecord* doc, int32_t spread, int32_t side, int32_t no_palette);
// Closes the bracket: the window's palette back, the context released, the
// handle free again, *slot null.
void ViewEndDraw(GInfo** slot);
// Places the live handle's page again after a scroll while a bracket is open.
void ViewRefreshDrawHandle(DocRecord* doc);
// With on: saves the context's state and clips to the object's bounds
// within the current clip; with 0: puts both back.
void ViewSetClipRect(GInfo* g, Object* object, int32_t on);

// Queues a banded redraw of a rectangle of a spread (right and bottom
// inclusive; on both pages when it crosses the spread offset), urgent when
// `first` is non-zero, with `value` as the requests' argument; then turns
// the queue into window invalidations unless redraws are suppressed.
void ViewInvalidatePageRect(DocRecord* doc, int32_t spread, const GRect* rect, int32_t first, int32_t value);
// Queues one request for a page: rect in page units (inclusive), flags
// kRedrawBanded and kRedrawUrgent, the subject (0 screen, 1 printing). With
// from_view non-zero (ViewInvalidatePageRect) overlapping rectangles may
// also merge into their bounding rectangle.
void ViewQueueRedraw(DocRecord* doc, int32_t page, const GRect* rect, int32_t flags, int32_t subject,
                     int32_t argument, int32_t from_view);
// Works off the queue: with invalidate non-zero into window invalidations,
// else by drawing each request.
void ViewDrawPending(DocRecord* doc, PageLayout* layout, int32_t invalidate);
// Prepares the redraw handle for the request being drawn, off screen when it
// asks for it; 0 (the page's objects are drawn next).
int32_t ViewRedrawOffscreen(DocRecord* doc, GInfo* g);
// Has the view window paint at once.
void ViewUpdateWindow(DocRecord* doc);

// The paint routine: fills the workspace, the pages' frames and shadows
// within the update rectangle (window pixels, right and bottom exclusive) on
// the layout's paint context, fills the uncovered page parts white and
// queues their redraw (in off-screen bands when the layout asks for an
// off-screen paint). The last two arguments are kept for the callers (-1).
void ViewDrawPages(DocRecord* doc, PageLayout* layout, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t printing, int32_t full_redraw, int32_t reserved1,
                   int32_t reserved2);

// Band height (units) of off-screen painting at the layout's resolution.
int32_t ViewBandHeight(const PageLayout* layout);

#endif  // WORDPROC_APP_PAGE_DRAW_H_
