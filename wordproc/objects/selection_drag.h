// The drag steps of the selection layer's mouse modes, and what the press and
// the release share with them: page geometry, the selection's move limits,
// the feedback drawing and the work a release does (moving, resizing,
// creating, the rubber band, dropping content). Internal to the selection
// layer (selection_mouse.cc, selection_keys.cc).
#ifndef WORDPROC_OBJECTS_SELECTION_DRAG_H_
#define WORDPROC_OBJECTS_SELECTION_DRAG_H_

#include <cstdint>
#include <vector>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane::objects {

// The view's units per pixel ({1, 1} without a view).
GPoint UnitsPerPixel(DocWorld* world);
// Ordinary pages of the world.
int32_t PageCountOf(const DocWorld* world);
int32_t CellsOf(const DocWorld* world);
// Whether b lies at least `pixels` from a (the sum of the x and y distances
// against pixels x (units per pixel x + units per pixel y)), in 64 bits.
bool FarFrom(DocWorld* world, GPoint a, GPoint b, int32_t pixels);
// The same window position relative to another page and cell.
void MovePointToPage(DocWorld* world, GPoint* point, int32_t from_page, int32_t from_cell, int32_t to_page,
                     int32_t to_cell);
// The cell of a page that holds a point (0 when pages are one cell).
int32_t DocCellOf(const DocWorld* world, int32_t x, int32_t y);
// The page view's spread and side of a page's cell.
void SpreadOfCell(DocWorld* world, int32_t page, int32_t cell, int32_t* spread, int32_t* side);
// The object's position (From Left, From Top, Width, Height).
GRect ObjectPosition(const Object* object);
// A position whose edges named by the mask (8 left, 4 top, 2 right, 1
// bottom) moved by (dx, dy), kept in order.
GRect ResizedRect(GRect position, int32_t edges, int32_t dx, int32_t dy);
bool IsPageFrame(const Object* object);
// The selected objects, page by page in list order.
std::vector<Object*> SelectedObjects(DocWorld* world);

// Sets a mode: clears the feedback flag, sets the cursor (13 while fast
// format is on) and brings the window up to date.
void SetMouseMode(DocWorld* world, int32_t mode, int32_t cursor);
// The selection's extent limits and, for a cell, its move limits; the
// extent's bits go to the state.
void SelectionLimits(DocWorld* world, int32_t cell);
// Draws the selection's outlines offset by (offset) on the pages page_delta
// away from their own (inverting).
void DrawMoveOutlines(DocWorld* world, GPoint offset, int32_t page_delta);
// The point feedback of a handle or special spot.
void DrawPointFeedback(Object* object, GPoint point, int32_t code);
// A point adjusted by an object (message 21 with -4 constrained, else -3).
GPoint AdjustedPoint(Object* object, GPoint point, bool constrained);
// One drag step (pointer move, tick, the release's final step); the active
// object's answer in mode 6, else 0.
int32_t DragStep(DocWorld* world, const PagePoint* point, uint16_t modifiers, bool final, bool forced);

// What a release that is not a click does.
void BandSelect(DocWorld* world, uint16_t modifiers);
void CreateFromTool(DocWorld* world, uint16_t modifiers);
int32_t DropContent(DocWorld* world);

}  // namespace scrivane::objects

#endif  // WORDPROC_OBJECTS_SELECTION_DRAG_H_
