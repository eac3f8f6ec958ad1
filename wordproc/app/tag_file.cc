/*
 * Lets callers walk or build nested groups of chunks through one handle, while the functions of
 * tag_context.h do the work on the bytes. Chunk work goes to the innermost level, and a failure
 * there stays in the handle's status. A group open pushes a level and its close pops it, so opens
 * and closes must nest. TagFileBeginRead or TagFileBeginWrite must set up the handle first, and a
 * written one ends with TagFileEndWrite once its groups are closed.
 */
#include "wordproc/app/tag_file.h"

#include <bit>
#include <new>

using scrivane::TagContext;

namespace {

// The level operations act on: the top of the stack, or the base level.
TagContext* Innermost(TagFile* handle) {
  // Null comes back only when reading without an enclosing level; when writing, the base level is
  // a member of the handle.
  if (!handle->levels.empty()) return &handle->levels.back();
  return handle->reading ? handle->read_context : &handle->write_context;
}

int32_t Answer(const TagFile* handle) { return handle->status != scrivane::kTagOk ? 1 : 0; }

// Pushes an empty level; false (status set) when memory runs out.
bool PushLevel(TagFile* handle) {
  try {
    handle->levels.emplace_back();
    return true;
  } catch (const std::bad_alloc&) {
    handle->status = scrivane::kTagFileError;
    return false;
  }
}

int32_t NothingToDo() { return 0; }

}  // namespace

KRO_EXPORT int32_t TagFormOpen(TagFile* handle, int32_t* type, int32_t* size) {
  if (handle->status != scrivane::kTagOk) return 1;
  // Taken before the push, since afterwards Innermost would return the new child. Adding at the
  // end of a deque keeps this pointer valid.
  TagContext* parent = Innermost(handle);
  if (parent == nullptr) {
    handle->status = scrivane::kTagNoFile;
    return 1;
  }
  if (!handle->reading && type == nullptr) {
    handle->status = scrivane::kTagClientError;
    return 1;
  }
  if (!PushLevel(handle)) return 1;
  TagContext* child = &handle->levels.back();
  if (handle->reading) {
    handle->status = scrivane::TagOpenReadGroup(parent, child);
    if (handle->status == scrivane::kTagOk) {
      if (type != nullptr) *type = parent->subtype;
      if (size != nullptr) *size = kTagFormSizeUnknown;
    }
  } else {
    // *size is not changed when writing, so a caller can pass the same variable to the next open.
    int32_t group_size = size == nullptr || *size == kTagFormSizeUnknown ? scrivane::kTagUnknownSize : *size;
    handle->status = scrivane::TagWriteGroupOpen(parent, scrivane::kTagForm, group_size, *type, child);
  }
  if (handle->status != scrivane::kTagOk) handle->levels.pop_back();
  return Answer(handle);
}

KRO_EXPORT int32_t TagFormClose(TagFile* handle) {
  if (handle->reading && handle->status == scrivane::kTagEndOfGroup) handle->status = scrivane::kTagOk;
  if (handle->status != scrivane::kTagOk) return 1;
  if (handle->levels.empty()) {
    handle->status = scrivane::kTagClientError;
    return 1;
  }
  TagContext* level = &handle->levels.back();
  handle->status = handle->reading ? scrivane::TagCloseReadGroup(level) : scrivane::TagWriteGroupClose(level);
  // Pops even when the close failed, so a failed close cannot be repeated on that level.
  handle->levels.pop_back();
  return Answer(handle);
}

KRO_EXPORT int32_t TagChunkOpen(TagFile* handle, int32_t* id, int32_t* size) {
  if (handle->reading) {
    TagContext* level = Innermost(handle);
    // The id is kept once per handle, but the size comes from the innermost level: with 10 of 30
    // bytes read, size receives 20.
    if (id != nullptr) *id = handle->chunk_id;
    if (size != nullptr) *size = level != nullptr ? level->chunk_size - level->bytes_so_far : 0;
    return 0;
  }
  if (handle->status != scrivane::kTagOk) return 1;
  if (id == nullptr) {
    handle->status = scrivane::kTagClientError;
    return 1;
  }
  int32_t chunk_size = size == nullptr || *size == -1 ? scrivane::kTagUnknownSize : *size;
  handle->status = scrivane::TagWriteChunkHeader(Innermost(handle), *id, chunk_size);
  return Answer(handle);
}

KRO_EXPORT int32_t TagChunkClose(TagFile* handle) {
  if (handle->reading) return 0;
  if (handle->status != scrivane::kTagOk) return 1;
  handle->status = scrivane::TagWriteChunkEnd(Innermost(handle));
  return Answer(handle);
}

KRO_EXPORT int32_t TagGetNext(TagFile* handle, int32_t* is_group, int32_t* more) {
  int32_t group = 0;
  int32_t going = 1;
  TagContext* level = Innermost(handle);
  if (!handle->reading || level == nullptr || handle->status != scrivane::kTagOk) {
    going = 0;
  } else {
    int32_t result = scrivane::TagReadNextChunk(level);
    // result is a positive chunk id or else a status, and is stored either way: after the end of a
    // level chunk_id holds kTagEndOfGroup.
    handle->chunk_id = result;
    // Provisional: the branches for an id and for the end of the level put kTagOk back, so a
    // failure is what sticks.
    handle->status = result;
    if (result > 0) {
      group = result == scrivane::kTagForm ? 1 : 0;
      handle->status = scrivane::kTagOk;
    } else if (result == scrivane::kTagEndOfGroup) {
      going = 0;
      handle->status = scrivane::kTagOk;
    } else {
      going = 0;
    }
  }
  if (is_group != nullptr) *is_group = group;
  if (more != nullptr) *more = going;
  return 0;
}

KRO_EXPORT int32_t TagGetFirst(TagFile* handle, int32_t* is_group, int32_t* more) {
  // Does not rewind: called in the middle of a level, it steps on from there.
  return TagGetNext(handle, is_group, more);
}

KRO_EXPORT int32_t TagChunkRead(TagFile* handle, void* buffer, int32_t n) {
  TagContext* level = Innermost(handle);
  if (!handle->reading) {
    if (handle->status == scrivane::kTagOk) handle->status = scrivane::kTagClientError;
    return 1;
  }
  handle->status = level != nullptr ? scrivane::TagReadBytes(level, buffer, n) : scrivane::kTagNoFile;
  return Answer(handle);
}

KRO_EXPORT int32_t TagChunkWrite(TagFile* handle, const void* buffer, int32_t n) {
  // Comes before both checks, so an empty write answers 0 even on a failed handle and says nothing
  // about the status.
  if (n == 0) return 0;
  if (handle->status != scrivane::kTagOk) return 1;
  if (handle->reading) {
    handle->status = scrivane::kTagClientError;
    return 1;
  }
  handle->status = scrivane::TagWriteBytes(Innermost(handle), buffer, n);
  return Answer(handle);
}

KRO_EXPORT int32_t TagFileOpen(TagFile*, ...) { return NothingToDo(); }
KRO_EXPORT int32_t TagFileClose(TagFile*, ...) { return NothingToDo(); }
KRO_EXPORT int32_t GGetTextFit(void*, ...) { return NothingToDo(); }

KRO_EXPORT uint16_t TagSwapShort(uint16_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  // The shifts work in int and the cast drops the excess: 0x1234 gives 0x12 | 0x123400 = 0x123412,
  // cut to 0x3412.
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

KRO_EXPORT uint32_t TagSwapLong(uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return __builtin_bswap32(value);
}

namespace scrivane {

void TagFileBeginRead(TagFile* handle, ByteFile* file, TagContext* enclosing, void* owner) {
  handle->file = file;
  handle->status = kTagOk;
  handle->chunk_id = 0;
  handle->reading = 1;
  handle->owner = owner;
  handle->write_context = TagContext{};
  // Kept as a pointer, so enclosing must outlive the use of the handle.
  handle->read_context = enclosing;
  handle->levels.clear();
}

int32_t TagFileBeginWrite(TagFile* handle, ByteFile* file, void* owner) {
  handle->file = file;
  handle->chunk_id = 0;
  handle->reading = 0;
  handle->owner = owner;
  handle->read_context = nullptr;
  handle->levels.clear();
  handle->status = TagOpenWrite(file, &handle->write_context, kTagUnknownSize);
  return handle->status;
}

int32_t TagFileEndWrite(TagFile* handle) {
  if (handle->status != kTagOk) return 1;
  // With a group still open the file level is not closed at all.
  handle->status = handle->levels.empty() ? TagWriteContextClose(&handle->write_context) : kTagClientError;
  return Answer(handle);
}

int32_t TagChunkPut(TagFile* handle, int32_t id, const void* buffer, int32_t n) {
  // id and n are this function's own copies, so their addresses can be passed on. A null buffer
  // with n = 0 gives an empty chunk.
  if (TagChunkOpen(handle, &id, &n) != 0) return 1;
  if (buffer != nullptr && TagChunkWrite(handle, buffer, n) != 0) return 1;
  return TagChunkClose(handle);
}

}  // namespace scrivane
