// The drawing tools and the cursors of the selection layer: the current tool
// (program-wide), the tool object of a document (the prototype of the next
// object drawn), the commands "Information", "MoveForward", "MoveBackward",
// "BringToFront", "SendToBack", "Watermark", "CreateObject" and
// "ShowDrawingTools", and the cursor codes.
//
// Tools: 0 the selection tool; 1 'LINE', 2 'RECT', 3 'RRCT', 4 'CIRC',
// 5 'ELLP', 6 'POLY', 7 'RPOL', 8 'BEZR', 9 'FRHD', 10 'PTXT', 11 'QMTF',
// 12 'PICT', 13 'TABL'. A tool whose type is not registered acts as the
// selection tool; -1 means no tool (an object is being edited).
#ifndef WORDPROC_OBJECTS_TOOL_COMMANDS_H_
#define WORDPROC_OBJECTS_TOOL_COMMANDS_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

inline constexpr int32_t kToolCount = 13;
// The type of a tool (1 to 13), 0 for another number.
uint32_t ToolType(int32_t tool);

// Cursor codes.
inline constexpr int32_t kCursorArrow = 0;
inline constexpr int32_t kCursorWait = 1;
inline constexpr int32_t kCursorBeam = 2;
inline constexpr int32_t kCursorCross = 3;
inline constexpr int32_t kCursorRefused = 4;
inline constexpr int32_t kCursorDragContent = 9;
inline constexpr int32_t kCursorDragCopy = 10;
inline constexpr int32_t kCursorFastFormat = 12;
inline constexpr int32_t kCursorFastFormatPicked = 13;
inline constexpr int32_t kCursorSpecialSpot = 14;
// The program's cursor resources.
inline constexpr int32_t kCursorResourceDrag = 104;
inline constexpr int32_t kCursorResourceRefused = 106;
inline constexpr int32_t kCursorResourceCopy = 107;
inline constexpr int32_t kCursorResourceSpot = 196;
inline constexpr int32_t kCursorResourceFormat = 197;
inline constexpr int32_t kCursorResourceFormatPicked = 198;
// The system cursors the codes name (IDC_ numbers).
inline constexpr int32_t kSystemArrow = 32512;
inline constexpr int32_t kSystemBeam = 32513;
inline constexpr int32_t kSystemWait = 32514;
inline constexpr int32_t kSystemCross = 32515;
inline constexpr int32_t kSystemSizeNwse = 32642;
inline constexpr int32_t kSystemSizeNesw = 32643;
inline constexpr int32_t kSystemSizeWe = 32644;
inline constexpr int32_t kSystemSizeNs = 32645;

// Which cursor a code shows: a system cursor (resource 0) or a resource;
// false for a code above 14 (nothing happens).
bool ToolCursorOf(int32_t code, int32_t* system_cursor, int32_t* resource);
// Shows the cursor of a code at once (through the selection services) and
// remembers it as the world's current cursor; codes above 14 do nothing.
void ToolSetCursor(DocWorld* world, int32_t code);

// Makes a new tool object of the definition (null: no tool) after deleting
// the current one; flags bit 4 also releases an active object. Raises
// 'Mode'. 0 or the new object's error.
int32_t ToolSelect(DocWorld* world, ObjectDef* def, int32_t flags);
// Recomputes the current tool from the document (-1 with an active object,
// 0 without a tool object, else its table position + 1 or -1) and returns it.
int32_t ToolCurrentIndex(DocWorld* world);
// The program-wide current tool.
int32_t& ToolCurrent();
// Drops the tool object: the selection tool is current again.
void ToolDrop(DocWorld* world);

// The message function "Information" runs (the object inspector installs
// it before the list is registered; until then the command reports itself
// disabled).
void ToolSetInformationFunc(MsgFunc function);

// Sets the current tool to -1 and registers the command list; 0 or the
// core's error. Unregisters it.
int32_t ToolCommandsRegister();
void ToolCommandsUnregister();

#endif  // WORDPROC_OBJECTS_TOOL_COMMANDS_H_
