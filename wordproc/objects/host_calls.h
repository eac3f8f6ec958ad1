// Calls of the drawing-object layer into the core's message functions and
// into the program's host service, through the exported core alone (the
// core's own helpers are not exported from its shared library).
#ifndef WORDPROC_OBJECTS_HOST_CALLS_H_
#define WORDPROC_OBJECTS_HOST_CALLS_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/variables.h"

namespace scrivane::objects {

// Host service operations used here.
inline constexpr int32_t kHostOpChunkFile =
    12;  // target = chunk file, a = bytes, b = sub-operation, c = count
inline constexpr intptr_t kChunkRead = 6;
inline constexpr intptr_t kChunkWrite = 7;
inline constexpr int32_t kHostOpMessage = 19;    // a = out text, b = catalogue, c = number
inline constexpr int32_t kHostOpWaitCursor = 3;  // b = kWaitOn or kWaitOff
inline constexpr intptr_t kWaitOn = 5;
inline constexpr intptr_t kWaitOff = 4;
inline constexpr int32_t kHostOpUpdate = 4;        // a and b = sub-operation
inline constexpr intptr_t kUpdateMade = 0;         // one change made: closes the pending undo step
inline constexpr intptr_t kUpdateUndone = 1;       // one change undone
inline constexpr int32_t kHostOpCommandState = 7;  // a = CommandDef, b = state bits
inline constexpr intptr_t kStateDisabled = 1;
inline constexpr intptr_t kStateChecked = 2;
inline constexpr int32_t kHostOpRequester = 9;      // a = int32_t* answer, then text, choices
inline constexpr int32_t kHostOpStatus = 11;        // a = format text, b = mode
inline constexpr int32_t kHostOpFirstVisible = 14;  // answers the first page visible in the view
// View service operation: an object changed (b = slot, -1 closes its
// inspector).
inline constexpr int32_t kViewOpObjectChanged = 2;

// Calls the installed host service; 0 when none is installed.
inline intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c) {
  auto host = reinterpret_cast<::HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  return host ? host(target, operation, a, b, c) : 0;
}

// A command's claim list when every event it names is registered, else an
// empty list: the drawing types also register where no program event
// exists (the build tools, tests of this layer), and their commands then
// simply hear of no event.
inline const KROEventClaim* ClaimsIfRegistered(const KROEventClaim* claims) {
  static const KROEventClaim kNone[] = {{0, 0}};
  for (const KROEventClaim* c = claims; c->id; ++c)
    if (!EventFindDef(c->id)) return kNone;
  return claims;
}

// Sets a command's state (kStateDisabled, kStateChecked) for the shell.
inline void ReportCommandState(void* world, CommandDef* command, intptr_t state) {
  HostCall(world, kHostOpCommandState, reinterpret_cast<intptr_t>(command), state, 0);
}

// The wait cursor on or off.
inline void WaitCursor(void* world, bool on) {
  HostCall(world, kHostOpWaitCursor, 0, on ? kWaitOn : kWaitOff, 0);
}

// Advances (kUpdateMade) or steps back (kUpdateUndone) the update counter.
inline void CountUpdate(void* world, intptr_t sub) { HostCall(world, kHostOpUpdate, sub, sub, 0); }

// Closes an open object inspector of the object (it is leaving the page or
// being deleted).
inline void CloseInspector(Object* object) {
  if (!(object->flags & kObjectShown)) return;
  auto view = reinterpret_cast<::ViewServiceFunc>(KROGetVariable(KROV_VIEWSERVICE));
  if (view) view(object, kViewOpObjectChanged, 0, -1);
}

// A text of the core catalogue; never null.
inline const char* CoreText(int32_t number) {
  const char* text = nullptr;
  HostCall(nullptr, kHostOpMessage, reinterpret_cast<intptr_t>(&text), KROGetVariable(KROV_CATALOG), number);
  return text ? text : "";
}

// Sends an object its definition's message.
inline int32_t SendObject(Object* object, int32_t message, void* pointer, intptr_t value) {
  MsgFunc f = object->def->msgfunc;
  return f ? f(object, message, pointer, value) : ObjectMsgFunc(object, message, pointer, value);
}

// The attribute in a slot, or null.
inline Attribute* SlotAttribute(const Object* object, int32_t slot) {
  return slot >= 0 && slot < object->def->attribcount ? KROAttrFromValue(object->slots[slot]) : nullptr;
}

// The value in a slot as a number (one-byte values unsigned, four-byte ones
// signed), 0 for an empty slot.
inline int32_t SlotValue(const Object* object, int32_t slot) {
  Attribute* a = SlotAttribute(object, slot);
  if (!a) return 0;
  if (a->def->datasize >= 4) return *reinterpret_cast<int32_t*>(a->value);
  if (a->def->datasize >= 2) return *reinterpret_cast<int16_t*>(a->value);
  return a->def->datasize == 1 ? a->value[0] : 0;
}

}  // namespace scrivane::objects

#endif  // WORDPROC_OBJECTS_HOST_CALLS_H_
