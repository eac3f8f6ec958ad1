// The edit commands of the drawing objects: "SelectAll", "Paste", "Copy",
// "Duplicate", "AddToAllPages", "Cut" and "Erase".
//
// Each command first offers itself to the document's active object (object
// message 27 with its text command code); a text frame then acts on its text
// and its answer is the command's. Otherwise the command works on the
// selected objects. Results: 0, 1 when there was nothing to do or the command
// refused, or an object's error.
//
// "Erase" and "Cut" are undoable: their undo data (EraseUndo) owns the
// objects they took off the pages until the core frees the step (message 4)
// or undoes it (message 38), which puts each object back on its own page.
// "Cut" also fills the object clipboard with copies, so emptying the
// clipboard (copying text) loses nothing that can still be undone. "Paste"
// and "Duplicate" are not undoable.
//
// Executed with kEraseRecordOnly while a text frame is active, "Erase" only
// records the text engine's own deletion: the frame takes code 28 without
// deleting anything more, and undoing the step sends the chain's first frame
// message 38 with code 28.
#ifndef WORDPROC_OBJECTS_EDIT_COMMANDS_H_
#define WORDPROC_OBJECTS_EDIT_COMMANDS_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/objects/object_list.h"

// The undo data of "Erase" and "Cut": the objects taken off the pages, and
// the text object (the first frame of the edited chain) when a text frame
// did the work instead. The data size is this record's real size (a list
// header and pointers, 48 bytes on this 64-bit build).
typedef struct EraseUndo {
  ObjectList list;
  Object* text_object;
} EraseUndo;

// Text command codes offered to the active object.
inline constexpr int32_t kTextCodeErase = 28;
inline constexpr int32_t kTextCodeSelectAll = 30;
inline constexpr int32_t kTextCodeCut = 45;
inline constexpr int32_t kTextCodeCopy = 46;
inline constexpr int32_t kTextCodePaste = 47;

// Core catalogue texts.
inline constexpr int32_t kMsgEraseQuestion = 120;  // erase only the selected objects?
inline constexpr int32_t kMsgEraseChoices = 121;   // "Selected|All Pages|Cancel"
inline constexpr int32_t kMsgNothingSelected = 534;
inline constexpr int32_t kMsgClipboardEmpty = 535;
inline constexpr int32_t kMsgSelectionLocked = 536;
inline constexpr int32_t kMsgNoGroupOnAllPages = 537;
inline constexpr int32_t kMsgNoGroupOnAllPages2 = 538;
inline constexpr int32_t kMsgNoTableOnAllPages = 481;

// Distance a duplicate lies from its source (0.25 inch right and down), and
// how close to the page's edge it may begin.
inline constexpr int32_t kDuplicateOffset = 18000;
inline constexpr int32_t kDuplicateEdge = 7200;

// Registers and unregisters the seven commands; registering also makes a
// text copy empty the object clipboard, unregistering empties it. 0 or the
// core's error.
int32_t ObjectCommandsRegister();
void ObjectCommandsUnregister();

#endif  // WORDPROC_OBJECTS_EDIT_COMMANDS_H_
