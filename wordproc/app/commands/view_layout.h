// The view-mode commands of a document window: zoom to 100 %, zoom in and
// out by 10, fit page width, fit whole page, one, two or four pages across,
// and the rulers toggle; the zoom computation every layout change goes
// through (ViewRefresh); and the Zoom Custom command.
//
// Everything works on the document's current layout (host.layout), which the
// view's command prologue has made the layout of the window the user works
// in.
#ifndef WORDPROC_APP_COMMANDS_VIEW_LAYOUT_H_
#define WORDPROC_APP_COMMANDS_VIEW_LAYOUT_H_

#include <cstdint>

#include "wordproc/app/app_record.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Codes of ViewModeCommand (the message functions of the core commands
// "Zoom100", "ZoomIn", "ZoomOut", "FitWidth", "FitPage", "ShowRulers",
// "OnePageAcross", "TwoPagesAcross" and "FourPagesAcross" pass them).
inline constexpr int32_t kModeZoom100 = 83;
inline constexpr int32_t kModeZoomIn = 85;
inline constexpr int32_t kModeZoomOut = 86;
inline constexpr int32_t kModeFitWidth = 87;
inline constexpr int32_t kModeFitPage = 88;
inline constexpr int32_t kModeRulers = 89;
inline constexpr int32_t kModeOneAcross = 136;
inline constexpr int32_t kModeTwoAcross = 137;
inline constexpr int32_t kModeFourAcross = 138;
// The answer for an unknown code.
inline constexpr int32_t kErrUnknownViewMode = 603;

// Zoom settings: fit width, fit page; anything else is a percentage.
inline constexpr int32_t kZoomFitWidth = 1;
inline constexpr int32_t kZoomFitPage = 2;
inline constexpr int32_t kZoomMin = 25;
inline constexpr int32_t kZoomMax = 200;
inline constexpr int32_t kZoomStep = 10;

// 0, or kErrUnknownViewMode (nothing changes).
int32_t ViewModeCommand(DocRecord* doc, int32_t code);
// Sets the current layout's zoom (kZoomFitWidth, kZoomFitPage or a
// percentage, clamped to 25..200), keeps the same document point at the
// window's edge, fills the window near the end of the document, centres in
// the fit modes (and horizontally when `centre`), and redraws.
void ViewRefresh(int32_t zoom, int32_t centre, DocRecord* doc);
// Both rulers off when either is shown; else the rulers last chosen (both
// when none was).
void RulersToggle(DocRecord* doc);
// After printing, a palette or a style change: the layout's window redrawn,
// the other views updated, the layout made current.
void ViewAfterPrint(DocRecord* doc, PageLayout* layout);
// Frees the document's pending text-undo scrap.
void DocUndoScrapFree(DocRecord* doc);

// The Zoom Custom command of a view: opens the one Zoom Custom window
// (nothing when one is open); the layout's focus flag stays 0 while it is
// open.
void ViewZoomCustom(AppRecord* app, DocRecord* doc, PageLayout* layout);
// The Zoom Custom window went: the record cleared, the focus flag restored.
void ZoomCustomClosed(AppRecord* app);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_VIEW_LAYOUT_H_
