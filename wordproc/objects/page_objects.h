// Selecting objects through their message functions, their selection marks,
// hit testing a page and drawing a page's objects for the page view.
//
// The state itself is set by ObjectSetSelected (selection.h); here the
// object is asked (message 22: which state do you accept, 23: take it), its
// marks are toggled on screen in the inverting mode, and a state change of
// an active object runs along its chain (message 26). Coordinates are
// internal units of the object's page.
//
// The page view lies above this layer: it installs its drawing and
// placement calls here at start-up (PageViewSetHooks). Until it has, nothing
// is drawn on screen and marks are not snapped to pixels.
#ifndef WORDPROC_OBJECTS_PAGE_OBJECTS_H_
#define WORDPROC_OBJECTS_PAGE_OBJECTS_H_

#include <cstdint>

#include "core/gdraw.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/selection.h"

// Flag bits of an object used here (beside kObjectActive, kObjectMasterCopy
// and kObjectWatermark of the core): a frame the page layout made, and lying
// in the area being redrawn.
inline constexpr uint8_t kObjectPageFrame = 0x04;
inline constexpr uint8_t kObjectInRedraw = 0x08;

// Sub-codes of object message 0.
inline constexpr int32_t kDrawFull = 2;
inline constexpr int32_t kDrawMarks = 4;
// Marks styles (the draw record's sixth word with kDrawMarks).
inline constexpr int32_t kMarksPlain = 1;
inline constexpr int32_t kMarksEditing = 2;
// Modifier bit of mouse input.
inline constexpr uint16_t kModifierCtrl = 4;

// The page view's calls this layer makes (page_place.h, page_draw.h).
typedef struct PageViewHooks {
  int32_t (*begin_draw)(GInfo** out, DocRecord* doc, int32_t spread, int32_t side, int32_t no_palette);
  void (*end_draw)(GInfo** slot);
  int32_t (*is_page_rect_visible)(const DocRecord* doc, const GRect* rect, int32_t spread);
  void (*snap_point)(const DocRecord* doc, GPoint* out, int32_t x, int32_t y);
  void (*units_per_pixel)(const DocRecord* doc, GPoint* out);
  int32_t (*redraw_offscreen)(DocRecord* doc, GInfo* g);
  void (*invalidate_page_rect)(DocRecord* doc, int32_t spread, const GRect* rect, int32_t first,
                               int32_t value);
  void (*page_to_spread)(const DocRecord* doc, int32_t index, int32_t* spread, int32_t* side);
  // The mouse layer's: scrolling toward a point (page_scroll.h), the window
  // brought up to date, a point moved from one page to another.
  int32_t (*auto_scroll)(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point);
  int32_t (*scroll_to_point)(DocRecord* doc, int32_t spread, int32_t side, const GPoint* point);
  void (*update_window)(DocRecord* doc);
  void (*move_point_to_page)(const DocRecord* doc, GPoint* point, int32_t from_spread, int32_t to_spread,
                             int32_t from_side, int32_t to_side);
} PageViewHooks;

// Installs the page view's calls (copied); null removes them.
void PageViewSetHooks(const PageViewHooks* hooks);
// The installed calls, or null before the page view installed them.
const PageViewHooks* PageViewGetHooks();

// Asks the object for a state and tells it, then sets the state and toggles
// its marks; 0, the object's error, or 1 when the object refuses.
int32_t ObjectSelect(Object* object, int32_t state, SelectRecord* record);
// The object chooses the state it accepts: *state is the wish on entry and
// the state in force on return. 0 or the error of the change.
int32_t ObjectRequestSelection(Object* object, int32_t* state, SelectRecord* record);
// Deselects everything but `keep` (may be null); 0 or the active object's
// error.
int32_t SelectionClearExcept(DocWorld* world, Object* keep);
// Makes an object just placed on a page the one selected object of its
// document (what the core's ObjectSelectPlaced runs in the program); 0, 1
// when it has no document, or the error of the change.
int32_t SelectionSelectPlaced(Object* object);
// Has the page view repaint the object's bounds (with_marks 0) or its mark
// rectangle (1); nothing for master-page objects.
void ObjectInvalidate(Object* object, int32_t with_marks);
// The rectangle the object's marks cover: its corners snapped to pixels,
// widened by the type's mark margins (pixels). `units_per_pixel` may be null:
// the view's values are used.
void ObjectMarkRect(Object* object, DocWorld* owner, GRect* out, const GPoint* units_per_pixel);
// Draws feedback of the object on every cell of its page (inverting, except
// for sub-code kDrawFull).
void ObjectDrawFeedback(Object* object, KRODrawRecord* record, int32_t sub_code);
// The object under the record's point on a page, its hit code in *code (0
// for a weak hit), or null.
Object* PageHitTest(DocWorld* world, int32_t page, KROHitRecord* hit, int32_t* code);
// Draws the objects of the page the record's sixth word names that overlap
// its rectangle: watermarks first, then the rest, back to front, then on the
// screen the marks of the selected ones. 0, or the page view's refusal.
int32_t PageDrawObjects(DocWorld* world, KRODrawRecord* record);

#endif  // WORDPROC_OBJECTS_PAGE_OBJECTS_H_
