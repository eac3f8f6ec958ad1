// The page view's rulers: the vertical ruler beside the pages (16 pixels)
// and the horizontal ruler above them (26 pixels) with unit ticks and
// numbers, and the tab and indent markers of the current text frame on the
// horizontal one.
//
// Marker list: up to kRulerMarkPairs pairs (kind, position) of 32-bit
// values ended by kMarkEnd; positions are page x in internal units.
#ifndef WORDPROC_APP_PAGE_RULERS_H_
#define WORDPROC_APP_PAGE_RULERS_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/column_geometry.h"

// Object message that asks the ruler source to refresh its marker list.
inline constexpr int32_t kMsgRulerRefresh = 42;
// Ruler sizes in pixels.
inline constexpr int32_t kVerticalRulerWidth = 16;
inline constexpr int32_t kHorizontalRulerHeight = 26;

// Copies a marker list (cut at kRulerMarkPairs pairs) into the source's
// document, which shows the source's page on the ruler.
void ViewSetRulerTabs(Object* source, const int32_t* list);
// Has the horizontal ruler strip painted again.
void ViewInvalidateHRuler(DocRecord* doc);
// Draws the shown rulers for the update rectangle (window pixels, right and
// bottom exclusive) on the layout's paint context, then updates the scroll
// bars.
void ViewDrawRulers(DocRecord* doc, PageLayout* layout, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);

#endif  // WORDPROC_APP_PAGE_RULERS_H_
