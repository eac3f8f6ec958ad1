// What the drawing plug-ins share: calls into the host service through the
// core's variables, the saved form of private data (big-endian fields
// written and read through host operation 12), deferred 'OBJF' forms, and
// registration of a plug-in's definitions when it is loaded.
//
// Everything here uses the exported core alone, so a plug-in library links
// against the core library and nothing else.
#ifndef PLATFORM_PLUGINS_COMMON_PLUGIN_IO_H_
#define PLATFORM_PLUGINS_COMMON_PLUGIN_IO_H_

#include <cstdint>

#include "core/object_io.h"
#include "core/objects.h"
#include "core/tag_list.h"

namespace plugins {

// Host service operation 12 (chunk file) and its sub-operations.
inline constexpr int32_t kHostOpChunkFile = 12;
inline constexpr intptr_t kChunkOpen = 2;
inline constexpr intptr_t kChunkClose = 5;
inline constexpr intptr_t kChunkRead = 6;
inline constexpr intptr_t kChunkWrite = 7;

// The form a type's own deferred data goes into.
inline constexpr uint32_t kObjectForm = 0x4F424A46;  // 'OBJF'

// Calls the installed host service; 0 when none is installed.
intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c);

// Big-endian fields into and out of a byte buffer.
void PutLong(unsigned char* at, int32_t value);
int32_t GetLong(const unsigned char* at);

// Writes n bytes into the chunk open in the saver's file; 0 or its status.
int32_t WriteBytes(KROSaver* saver, const void* data, int32_t n);
// Reads n bytes of the chunk open in the loader's file; 0 or its status (a
// read past the chunk's end fails).
int32_t ReadBytes(KROLoader* loader, void* data, int32_t n);
// A whole chunk of that id written in one go inside an open form.
int32_t WriteChunk(KROSaver* saver, uint32_t id, const void* data, int32_t n);

// Asks the saver for a deferred 'OBJF' form of the object (during the size
// pass of message 50); 0 or 2 when memory runs out.
int32_t RequestObjectForm(KROSaver* saver, Object* object);

// Registers a definition list; on failure nothing of it stays registered.
int32_t RegisterList(TagItem* list);
// Unregisters the definitions a list names.
void UnregisterList(TagItem* list);

// The value of a slot as a number (one-byte values unsigned, four-byte ones
// signed), 0 for an empty slot.
int32_t SlotValue(const Object* object, int32_t slot);
// The attribute in a slot, or null.
Attribute* SlotAttribute(const Object* object, int32_t slot);
// Sends an object its definition's message.
int32_t SendObject(Object* object, int32_t message, void* pointer, intptr_t value);

}  // namespace plugins

#endif  // PLATFORM_PLUGINS_COMMON_PLUGIN_IO_H_
