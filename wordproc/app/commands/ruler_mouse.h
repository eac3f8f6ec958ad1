// Mouse interaction of the horizontal ruler: pressing an indent marker or a
// tab stop drags it (with an inverting guide line down the page area), a
// press on the ruler's marker band beside the markers adds a tab stop of the
// current tab type, and a tab stop released below the ruler goes. Dragging
// past the window's edge scrolls it by 40 pixels a tick.
//
// The markers are the document's ruler marks (kind, position from the page's
// left edge; a right page of a facing spread counts from the spread's left),
// filled by the ruler's text frame (object messages 43-45 and 59).
#ifndef WORDPROC_APP_COMMANDS_RULER_MOUSE_H_
#define WORDPROC_APP_COMMANDS_RULER_MOUSE_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"
#include "wordproc/app/view_input.h"

namespace scrivane {

// Drag modes of the markers: left and first-line indent together, left
// indent alone, first-line indent, right indent; the tab stops drag with
// their kind's mode 1, 2, 4 or 8.
inline constexpr int32_t kDragBothIndents = 0x30000;
inline constexpr int32_t kDragLeftIndent = 0x20000;
inline constexpr int32_t kDragFirstIndent = 0x10000;
inline constexpr int32_t kDragRightIndent = 0x40000;
// Pixels a drag scrolls the window by at its edge.
inline constexpr int32_t kRulerScrollStep = 40;

// Every mouse event and tick of the view, before the page area has it.
void RulerMouseEvent(const ViewInputEvent* event, DocRecord* doc);
// One step of the drag of marker `index` in `mode`.
void RulerDrag(const ViewInputEvent* event, int32_t mode, int32_t index, DocRecord* doc);
// Moves marker `index` by `delta` pixels (0: only the guide line is drawn
// again) and answers its new x.
int32_t RulerMoveMarker(int32_t mode, int32_t index, int32_t delta, DocRecord* doc);
// Draws the inverting guide line at x down the page area; drawing it twice
// removes it.
void RulerGuideLine(int32_t x, DocRecord* doc);
// The x pixel of a ruler position; false when its page is missing.
bool RulerMarkerX(const DocRecord* doc, int32_t position, int32_t* x);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_RULER_MOUSE_H_
