// What the document view makes of window input: key codes and typed
// characters for the selection layer, the input record of mouse messages and
// timer ticks, whether a point lies in the page area, the vertical and
// horizontal scroll positions the scroll bars ask for, and the 256-colour
// logical palette of palette displays.
//
// The selection layer and the ruler handler are reached through
// ViewInputHandlers; until they are installed, input goes nowhere.
#ifndef WORDPROC_APP_VIEW_INPUT_H_
#define WORDPROC_APP_VIEW_INPUT_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

// ViewInputEvent, its kinds, phases and modifier bits are in doc_record.h.

// Where the view's input goes.
struct ViewInputHandlers {
  // The ruler handler: every mouse event but a double click, and each tick.
  void (*ruler)(DocRecord* doc, ViewInputEvent* event) = nullptr;
  // The selection layer: mouse events and ticks (the record converts the
  // position to document coordinates).
  void (*mouse)(DocRecord* doc, ViewInputEvent* event) = nullptr;
  // The selection layer's key input: a key (text null) or a typed text (key 0).
  void (*key)(DocWorld* world, int32_t key, const char* text, int32_t modifiers) = nullptr;
};
// Installs the handlers (copied; null removes them) and reads them.
void ViewSetInputHandlers(const ViewInputHandlers* handlers);
const ViewInputHandlers& ViewGetInputHandlers();

// The page point of a mouse event or tick: the page under the pointer, its
// cell, and the point measured from the page's corner.
void ViewPointOfEvent(const DocRecord* doc, const ViewInputEvent* event, PagePoint* out);
// The selection layer's mouse handler: the event's page point to
// SelectionMouseEvent.
void ViewSelectionMouse(DocRecord* doc, ViewInputEvent* event);

// The selection layer's code of a pressed key: Return becomes 68; Backspace,
// Tab, Shift, Ctrl, Alt, Escape, Page Up and Down, End, Home, the arrows and
// Delete pass unchanged; every other key is 0.
int32_t ViewKeyCode(int32_t virtual_key);
// Whether a typed character goes on as text: not Return, Backspace, Escape,
// nor Tab unless Ctrl is down.
bool ViewCharPassed(int32_t ch, bool ctrl_down);
// An input record stamped with the current time.
ViewInputEvent ViewMakeEvent(int32_t kind, int16_t phase, uint16_t modifiers, int32_t x, int32_t y);
// Whether a client point lies in the page area (rulers excluded, the client
// edges included).
bool ViewInPageArea(const PageLayout* layout, int32_t x, int32_t y);

// Rows of pages the vertical scroll bar covers: the page count, or for two
// and four pages across the count with the geometry's extra page, rounded up.
int32_t ViewScrollRows(const DocRecord* doc);

// Where a vertical scroll bar request moves the view: the first page of the
// top row and the offset into its row, from the scroll code (SB_ codes), the
// thumb position and the bar's range. False when the request moves nothing.
bool ViewVScrollTarget(const PageLayout* layout, const DocRecord* doc, int32_t code, int32_t thumb,
                       int32_t range_min, int32_t range_max, int32_t* page, int32_t* offset);
// Carries out a vertical scroll request (ViewVScrollTarget, then the page
// view shows the target).
void ViewVScroll(PageLayout* layout, DocRecord* doc, int32_t code, int32_t thumb, int32_t range_min,
                 int32_t range_max);
// The same for the horizontal bar: the new horizontal position.
bool ViewHScrollTarget(const PageLayout* layout, const DocRecord* doc, int32_t code, int32_t thumb,
                       int32_t range_min, int32_t range_max, int32_t* position);
void ViewHScroll(PageLayout* layout, DocRecord* doc, int32_t code, int32_t thumb, int32_t range_min,
                 int32_t range_max);

// The 256-entry logical palette (red, green, blue): the document's 24
// colours, then ramps of each primary and mix, then greys.
void ViewLogicalPalette(const DocWorld* world, uint8_t out[256][3]);

#endif  // WORDPROC_APP_VIEW_INPUT_H_
