// The selection layer's mouse entry: the page view hands it every mouse
// event on a page and every timer tick of a document. It finds the object
// under the pointer, changes the selection, draws the rubber band and the
// drag outlines (inverting: drawing twice restores the screen), moves,
// resizes and creates objects and lets an edited object follow the mouse
// itself. All state is the world's MouseState (doc_record.h).
//
// Modes: 0 idle (hover cursor), 1 moving the selection, 2 dragging one
// object's handle, point or selected content, 3 creating an object with the
// current tool, 4 rubber band, 5 refused (a locked object or an immovable
// selection; ends once the pointer moves 6 pixels), 6 the active object
// follows the mouse.
#ifndef WORDPROC_OBJECTS_SELECTION_MOUSE_H_
#define WORDPROC_OBJECTS_SELECTION_MOUSE_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

inline constexpr int32_t kMouseIdle = 0;
inline constexpr int32_t kMouseMove = 1;
inline constexpr int32_t kMouseDrag = 2;
inline constexpr int32_t kMouseCreate = 3;
inline constexpr int32_t kMouseBand = 4;
inline constexpr int32_t kMouseRefused = 5;
inline constexpr int32_t kMouseObject = 6;

// MouseState::flags.
inline constexpr uint8_t kMouseFeedback = 0x01;      // feedback drawn (mode 2: moved)
inline constexpr uint8_t kMouseConstrained = 0x02;   // Ctrl when the feedback was drawn; copy a dropped text
inline constexpr uint8_t kMouseWasSelected = 0x04;   // the object under the press was selected
inline constexpr uint8_t kMouseOnPage = 0x08;        // the press was on a page
inline constexpr uint8_t kMouseNoneSelected = 0x20;  // nothing was selected when an object was made

// Object messages of the mouse layer.
inline constexpr int32_t kObjectMsgMouse = 1;  // MouseRecord; 1 press, 4 drag, 2 release
inline constexpr int32_t kObjectMsgStartPoints = 17;
inline constexpr int32_t kObjectMsgAdjust = 21;  // rectangle or point; -1 to -4
inline constexpr int32_t kObjectMsgTableText = 55;
inline constexpr int32_t kObjectMsgDrop = 58;
// Sub-codes of object message 0 besides those of page_objects.h.
inline constexpr int32_t kDrawOutline = 0;
inline constexpr int32_t kDrawNewOutline = 1;
inline constexpr int32_t kDrawPoint = 6;
// Sub-codes of message 8.
inline constexpr int32_t kPlaceMove = 0;
inline constexpr int32_t kPlaceFirst = 2;
inline constexpr int32_t kPlacePoint = 3;
// Hit codes with a meaning here.
inline constexpr int32_t kHitContent = 19;  // over the selected content (text that can be dragged)
inline constexpr int32_t kDetailSpecialSpot = 21;

// The least that any selected object keeps on the page while moving (0.1
// inch), the press-to-release limits of a click and the drag threshold.
inline constexpr int32_t kKeepOnPage = 7200;
inline constexpr int32_t kClickMicros = 400000;
inline constexpr int32_t kClickPixels = 4;
inline constexpr int32_t kDragPixels = 6;
// The caret: the interval and the timer's step (microseconds).
inline constexpr int32_t kCaretInterval = 500000;
inline constexpr int32_t kTickMicros = 100000;

// What the selection layer needs of the layers above it: the program's
// command execution, the current text object, the object inspector, the
// fast-format pick-up state and the GUI's cursors.
struct SelectionServices {
  int32_t (*execute_by_name)(DocWorld* world, const char* name, intptr_t argument) = nullptr;
  Object* (*text_object)(DocWorld* world) = nullptr;
  int32_t (*inspect)(DocWorld* world, Object* object) = nullptr;
  // Whether a text frame's story holds a picked-up format.
  bool (*format_picked_up)(Object* frame) = nullptr;
  // Shows a cursor: a system cursor (IDC_ number) when resource is 0, else
  // the program's cursor resource.
  void (*set_cursor)(DocWorld* world, int32_t system_cursor, int32_t resource) = nullptr;
};
// Installs the services (copied; null removes them) and reads them.
void SelectionSetServices(const SelectionServices* services);
const SelectionServices& SelectionGetServices();

// A selection move as the program's "DataChange" command records it (one
// undo step for every object moved): the object word is null, which tells it
// from the core's change record.
typedef struct ObjectMoveItem {
  Object* object;
  GRect position;  // From Left, From Top, right and bottom before the move
  uint16_t page;
} ObjectMoveItem;
typedef struct ObjectMoveRecord {
  SListNode node;
  Object* object;  // null
  int32_t count;
  ObjectMoveItem* items;
} ObjectMoveRecord;
// Puts each object back at its recorded position and page (selected as it
// was); 0 or the first object's error.
int32_t SelectionMoveUndo(DocWorld* world, const ObjectMoveItem* items, int32_t count);

// The one entry for mouse events and timer ticks; 0.
int32_t SelectionMouseEvent(DocWorld* world, PagePoint* point, ViewInputEvent* event);
// Moves every selected object by (dx, dy) and dpage pages; one undo step.
void SelectionMove(DocWorld* world, int32_t dx, int32_t dy, int32_t dpage);
// Forgets a drag in progress and the hover cursor (a document that opens).
void SelectionMouseReset(DocWorld* world);

#endif  // WORDPROC_OBJECTS_SELECTION_MOUSE_H_
