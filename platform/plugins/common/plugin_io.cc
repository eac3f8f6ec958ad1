/*
 * Gives plug-ins their helpers for host calls, chunk input and output, registration and slot
 * access. Saving and loading go through HostCall, which finds the host function in a core
 * variable, and WriteChunk builds on WriteBytes. SlotValue builds on SlotAttribute in the same
 * way.
 */
#include "platform/plugins/common/plugin_io.h"

#include <cstring>

#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"
#include "platform/win/byte_io.h"

namespace plugins {

intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c) {
  // Looked up on each call, so a host installed or replaced later is used from the next call on.
  auto host = reinterpret_cast<::HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  return host ? host(target, operation, a, b, c) : 0;
}

void PutLong(unsigned char* at, int32_t value) { kro::PutBe32(at, static_cast<uint32_t>(value)); }

int32_t GetLong(const unsigned char* at) { return static_cast<int32_t>(kro::GetBe32(at)); }

int32_t WriteBytes(KROSaver* saver, const void* data, int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(
      HostCall(saver->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(data), kChunkWrite, n));
}

int32_t ReadBytes(KROLoader* loader, void* data, int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(
      HostCall(loader->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(data), kChunkRead, n));
}

int32_t WriteChunk(KROSaver* saver, uint32_t id, const void* data, int32_t n) {
  int32_t id_word = static_cast<int32_t>(id);
  int32_t size_word = n;
  if (auto err = HostCall(saver->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(&id_word), kChunkOpen,
                          reinterpret_cast<intptr_t>(&size_word)))
    return static_cast<int32_t>(err);
  // A failed write still closes the chunk, so it is not left open in the file. The write's error
  // takes precedence over the one from closing.
  int32_t err = WriteBytes(saver, data, n);
  int32_t closed = static_cast<int32_t>(HostCall(saver->file, kHostOpChunkFile, 0, kChunkClose, 0));
  return err ? err : closed;
}

int32_t RequestObjectForm(KROSaver* saver, Object* object) {
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(KRODeferRequest))) return err;
  auto* request = static_cast<KRODeferRequest*>(block);
  // Clears the fields that are not set below, since the request is handed on through
  // saver->pending.
  std::memset(request, 0, sizeof *request);
  request->form = kObjectForm;
  request->object = object;
  saver->pending = request;
  return 0;
}

int32_t RegisterList(TagItem* list) {
  return KRORegister(TagContinue, reinterpret_cast<TagData>(list), TagEnd);
}

void UnregisterList(TagItem* list) { KROUnregister(TagContinue, reinterpret_cast<TagData>(list), TagEnd); }

Attribute* SlotAttribute(const Object* object, int32_t slot) {
  return slot >= 0 && slot < object->def->attribcount ? KROAttrFromValue(object->slots[slot]) : nullptr;
}

int32_t SlotValue(const Object* object, int32_t slot) {
  Attribute* a = SlotAttribute(object, slot);
  if (!a) return 0;
  int32_t v = 0;
  // Copied with memcpy because the value bytes need not be aligned. Two-byte values keep their
  // sign: a stored -2 comes back as -2.
  if (a->def->datasize >= 4) {
    std::memcpy(&v, a->value, 4);
    return v;
  }
  if (a->def->datasize >= 2) {
    int16_t s;
    std::memcpy(&s, a->value, 2);
    return s;
  }
  return a->def->datasize == 1 ? a->value[0] : 0;
}

int32_t SendObject(Object* object, int32_t message, void* pointer, intptr_t value) {
  MsgFunc f = object->def->msgfunc;
  return f ? f(object, message, pointer, value) : ObjectMsgFunc(object, message, pointer, value);
}

}  // namespace plugins
