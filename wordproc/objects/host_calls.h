// Calls of the drawing-object layer into the core's message functions and
// into the program's host service, through the exported core alone (the
// core's own helpers are not exported from its shared library).
#ifndef WORDPROC_OBJECTS_HOST_CALLS_H_
#define WORDPROC_OBJECTS_HOST_CALLS_H_

#include <cstdint>

#include "core/objects.h"
#include "core/variables.h"

namespace scrivane::objects {

// Host service operations used here.
inline constexpr int32_t kHostOpChunkFile = 12;  // target = chunk file, a = bytes, b = sub-operation, c = count
inline constexpr intptr_t kChunkRead = 6;
inline constexpr intptr_t kChunkWrite = 7;
inline constexpr int32_t kHostOpMessage = 19;    // a = out text, b = catalogue, c = number

// Calls the installed host service; 0 when none is installed.
inline intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c) {
  auto host = reinterpret_cast<::HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  return host ? host(target, operation, a, b, c) : 0;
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
