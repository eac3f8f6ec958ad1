/*
 * Walks and builds nested IFF chunks over a ByteFile, with a TagContext keeping the books of one
 * level. Header functions move from chunk to chunk by skipping the unread rest, byte functions
 * work inside the current chunk, and the open and close pairs carry position and bytes_so_far
 * between parent and child. Seeks inside a level are relative, so position must keep step with the
 * file's own offset, and a child has to be closed before its parent goes on. Group callbacks may
 * open further levels, which makes reading recursive. Sizes unknown while writing are patched when
 * their chunk ends.
 */
#include "wordproc/app/tag_context.h"

#include <climits>

#include "platform/win/byte_io.h"

namespace scrivane {
namespace {

constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromEnd = 1;
constexpr int32_t kSeekFromCurrent = 2;

bool IsOdd(int64_t value) { return (value & 1) != 0; }

// Narrows a 64-bit offset into the 32-bit range the format allows.
bool FitsPosition(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

bool TagIsGroupId(int32_t id) { return id == kTagForm || id == kTagList || id == kTagCat || id == kTagProp; }

// ---- Byte file access ----

int32_t TagFileRead(ByteFile* file, void* buffer, int32_t n) {
  if (file == nullptr || n < 0) return -1;
  if (n == 0) return 0;
  int64_t got = file->Read(buffer, static_cast<size_t>(n));
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t TagFileWrite(ByteFile* file, const void* buffer, int32_t n) {
  if (file == nullptr || n < 0) return -1;
  if (n == 0) return 0;
  int64_t put = file->Write(buffer, static_cast<size_t>(n));
  return put != n ? -1 : n;
}

int32_t TagFileSeek(ByteFile* file, int32_t offset, int32_t mode) {
  if (file == nullptr) return -1;
  SeekFrom from;
  switch (mode) {
    case kSeekFromStart:
      from = SeekFrom::kStart;
      break;
    case kSeekFromEnd:
      from = SeekFrom::kEnd;
      break;
    case kSeekFromCurrent:
      from = SeekFrom::kCurrent;
      break;
    default:
      return -1;
  }
  int64_t at = file->Seek(offset, from);
  if (at < 0 || at > INT32_MAX) return -1;
  return static_cast<int32_t>(at);
}

int32_t TagFileFlush(ByteFile* file) {
  if (file == nullptr) return kTagNoFile;
  return file->Flush() == 0 ? kTagOk : kTagFileError;
}

int32_t TagFileLength(ByteFile* file) {
  if (file == nullptr) return kTagNoFile;
  int32_t length = TagFileSeek(file, 0, kSeekFromEnd);
  return length < 0 ? kTagFileError : length;
}

// ---- Reading ----

int32_t TagOpenRead(ByteFile* file, TagContext* context, TagClient* client) {
  *context = TagContext{};
  context->client = client;
  context->file = file;
  int32_t length = TagFileLength(file);
  if (length < 0) return length;
  // TagFileLength left the file at its end. Going back to 0 makes it agree with context->position,
  // on which the later relative skips depend.
  if (TagFileSeek(file, 0, kSeekFromStart) != 0) return kTagFileError;
  context->bound = length;
  if (length < kTagHeaderSize) return kTagNotChunkFile;
  return kTagOk;
}

int32_t TagOpenReadGroup(TagContext* parent, TagContext* child) {
  // position - bytes_so_far is where the chunk's data begins, so adding chunk_size gives its end:
  // at position 38 with 4 bytes read and a size of 50 the child ends at 84. The sum is formed in
  // 64 bits because it may exceed an int32_t.
  int64_t bound = static_cast<int64_t>(parent->position) + parent->chunk_size - parent->bytes_so_far;
  if (bound > parent->bound || IsOdd(bound) || !FitsPosition(bound)) return kTagBadFile;
  if (parent->depth >= kTagMaxDepth) return kTagBadFile;
  *child = TagContext{};
  child->parent = parent;
  child->client = parent->client;
  child->file = parent->file;
  child->position = parent->position;
  child->bound = static_cast<int32_t>(bound);
  child->depth = parent->depth + 1;
  return kTagOk;
}

int32_t TagCloseReadGroup(TagContext* child) {
  TagContext* parent = child->parent;
  // What the child consumed, headers and pad bytes included, counts as data of the parent's chunk.
  // This must be computed before position is overwritten; the parent's next header read then skips
  // just the rest.
  parent->bytes_so_far += child->position - parent->position;
  parent->position = child->position;
  return kTagOk;
}

int32_t TagSkip(TagContext* context, int32_t n) {
  if (n < 1) return kTagOk;
  if (TagFileSeek(context->file, n, kSeekFromCurrent) < 0) return kTagBadFile;
  context->position += n;
  context->bytes_so_far += n;
  return kTagOk;
}

int32_t TagReadBytes(TagContext* context, void* buffer, int32_t n) {
  if (n < 0 || (buffer == nullptr && n > 0)) return kTagClientError;
  // The limit is the chunk, not the group. Asking for 7 bytes when 6 are left is refused before
  // the file is touched, so a smaller request can still follow.
  if (static_cast<int64_t>(n) > static_cast<int64_t>(context->chunk_size) - context->bytes_so_far) {
    return kTagShortChunk;
  }
  if (n == 0) return kTagOk;
  int32_t got = TagFileRead(context->file, buffer, n);
  if (got < 0) return kTagFileError;
  if (got != n) return kTagBadFile;  // the file ends inside the chunk
  context->position += n;
  context->bytes_so_far += n;
  return kTagOk;
}

int32_t TagReadChunkHeader(TagContext* context) {
  // 1. Pass over what is left of the current chunk and its pad byte.
  int64_t rest = static_cast<int64_t>(context->chunk_size) + (IsOdd(context->chunk_size) ? 1 : 0) -
                 context->bytes_so_far;
  // A fresh context has size 0 and skips nothing. A size of 5 with nothing read gives 5 + 1 - 0 =
  // 6, which takes position 20 to 26, the next even offset.
  if (rest > 0) {
    int32_t status = TagSkip(context, static_cast<int32_t>(rest > INT32_MAX ? INT32_MAX : rest));
    if (status != kTagOk) {
      context->chunk_id = status;
      context->chunk_size = 0;
      context->bytes_so_far = 0;
      return status;
    }
  }
  // 2.
  int64_t remaining = static_cast<int64_t>(context->bound) - context->position;
  context->bytes_so_far = 0;
  context->subtype = 0;
  // Preset so that the kTagBadFile returns below leave the context in agreement with their answer.
  context->chunk_id = kTagBadFile;
  // 3.
  if (remaining == 0) {
    context->chunk_id = kTagEndOfGroup;
    context->chunk_size = 0;
    return kTagEndOfGroup;
  }
  if (remaining < kTagHeaderSize) {
    // A tail too short for a header; negative when a skip went past the end.
    context->chunk_size = remaining < 0 ? 0 : static_cast<int32_t>(remaining);
    // The tail is recorded as an unread chunk, so a further call passes over it: with 4 bytes left
    // it skips 4 and then finds the end of the group.
    return kTagBadFile;
  }
  // 4.
  uint8_t header[kTagHeaderSize];
  context->chunk_size = 0;
  int32_t got = TagFileRead(context->file, header, kTagHeaderSize);
  if (got < 0) {
    context->chunk_id = kTagFileError;
    return kTagFileError;
  }
  if (got != kTagHeaderSize) return kTagBadFile;
  int32_t id = static_cast<int32_t>(kro::GetBe32(header));
  int32_t size = static_cast<int32_t>(kro::GetBe32(header + 4));
  // 5.
  if (context->parent == nullptr && !(id == kTagForm || id == kTagList || id == kTagCat)) {
    // PROP is refused here although it is a group id. This test comes before the one for
    // non-positive ids, so a damaged id at the file level also answers kTagNotChunkFile.
    context->chunk_id = kTagNotChunkFile;
    return kTagNotChunkFile;
  }
  // 6.
  context->position += kTagHeaderSize;
  remaining -= kTagHeaderSize;
  if (size > remaining) size = static_cast<int32_t>(remaining);
  // 7.
  if (id <= 0 || size < 0) {
    // After a negative size the rest of the level stands in for it, so another call would skip to
    // the level's end. With a bad id but a usable size it would go on behind that chunk.
    context->chunk_size = size < 0 ? static_cast<int32_t>(remaining) : size;
    return kTagBadFile;
  }
  context->chunk_id = id;
  context->chunk_size = size;
  // 8.
  if (TagIsGroupId(id)) {
    uint8_t subtype[kTagSubtypeSize];
    // The subtype is the chunk's first data and counts in bytes_so_far. A group declared with 2
    // bytes fails here with kTagShortChunk.
    int32_t status = TagReadBytes(context, subtype, kTagSubtypeSize);
    if (status != kTagOk) {
      context->chunk_id = status;
      return status;
    }
    context->subtype = static_cast<int32_t>(kro::GetBe32(subtype));
  }
  return id;
}

int32_t TagReadNextChunk(TagContext* context) {
  int32_t result = TagReadChunkHeader(context);
  if (result == kTagProp) {
    context->chunk_id = kTagBadFile;
    return kTagBadFile;
  }
  return result;
}

int32_t TagReadFormChunkHeader(TagContext* context) {
  int32_t result = TagReadChunkHeader(context);
  TagClient* client = context->client;
  // The answer is positive for a plain chunk left to the caller, 0 for a group that is finished
  // with, and negative for the end or an error. A callback that reads from the group must close
  // its child context before the scan goes on, or position falls behind the file and the next
  // relative skip goes too far.
  int32_t (*callback)(TagContext*) = nullptr;
  switch (result) {
    case kTagForm:
      callback = client ? client->form : nullptr;
      break;
    case kTagList:
      callback = client ? client->list : nullptr;
      break;
    case kTagCat:
      callback = client ? client->catalogue : nullptr;
      break;
    case kTagProp:
      context->chunk_id = kTagBadFile;
      return kTagBadFile;
    default:
      return result;
  }
  // A group the client has no callback for is passed over like any other
  // chunk it does not know: the next step skips it.
  return callback ? callback(context) : kTagOk;
}

int32_t TagReadPropChunkHeader(TagContext* context) {
  int32_t result = TagReadChunkHeader(context);
  if (TagIsGroupId(result)) {
    context->chunk_id = kTagBadFile;
    return kTagBadFile;
  }
  return result;
}

int32_t TagReadFile(ByteFile* file, TagClient* client) {
  TagContext context;
  int32_t result = TagOpenRead(file, &context, client);
  if (result == kTagOk) {
    result = TagReadChunkHeader(&context);
    int32_t (*callback)(TagContext*) = nullptr;
    if (client != nullptr) {
      if (result == kTagForm) callback = client->form;
      if (result == kTagList) callback = client->list;
      if (result == kTagCat) callback = client->catalogue;
    }
    if (callback != nullptr) result = callback(&context);
  }
  // The file level has no parent to move on; closing it needs nothing.
  return result > 0 ? kTagNotChunkFile : result;
}

int32_t TagReadList(TagContext* parent, TagClient* client) {
  bool in_catalogue = parent->chunk_id == kTagCat;
  TagContext group;
  int32_t status = TagOpenReadGroup(parent, &group);
  if (status != kTagOk) return status;
  // TagOpenReadGroup copied the parent's client; the one passed in replaces it, and the callbacks
  // below find it in their context.
  group.client = client;
  bool other_seen = false;
  while (status == kTagOk) {
    int32_t id = TagReadChunkHeader(&group);
    int32_t (*callback)(TagContext*) = nullptr;
    if (id == kTagProp) {
      if (other_seen || in_catalogue) {
        status = kTagBadFile;
        break;
      }
      callback = client ? client->property : nullptr;
    } else {
      other_seen = true;
      if (id == kTagForm) callback = client ? client->form : nullptr;
      if (id == kTagList) callback = client ? client->list : nullptr;
      if (id == kTagCat) callback = client ? client->catalogue : nullptr;
    }
    if (TagIsGroupId(id)) {
      status = callback ? callback(&group) : kTagOk;
    } else {
      status = id;  // end of group, an error, or a plain chunk out of place
    }
  }
  // Runs after failures too, so the parent accounts for what was consumed.
  TagCloseReadGroup(&group);
  if (status == kTagEndOfGroup) return kTagOk;
  if (status > 0) return kTagBadFile;
  return status;
}

// ---- Writing ----

int32_t TagOpenWrite(ByteFile* file, TagContext* context, int32_t limit) {
  *context = TagContext{};
  context->file = file;
  context->bound = limit;
  if (file == nullptr) return kTagNoFile;
  // kTagUnknownSize is an odd number itself, so it has to be let through before the parity test.
  if (limit != kTagUnknownSize && IsOdd(limit)) return kTagClientError;
  if (TagFileSeek(file, 0, kSeekFromStart) != 0) return kTagFileError;
  return kTagOk;
}

int32_t TagWriteChunkHeader(TagContext* context, int32_t id, int32_t size) {
  if (context->chunk_id != 0 || id <= 0) return kTagClientError;
  if (context->parent == nullptr &&
      (!(id == kTagForm || id == kTagList || id == kTagCat) || context->position != 0)) {
    return kTagClientError;
  }
  bool size_known = size != kTagUnknownSize;
  if (size_known && size < 0) return kTagClientError;
  if (context->bound != kTagUnknownSize) {
    // With an unknown size just the header has to fit, and TagWriteBytes checks the data as it
    // comes. At position 12 a size of 10 would end at 12 + 8 + 10 = 30.
    int64_t end = static_cast<int64_t>(context->position) + kTagHeaderSize + (size_known ? size : 0);
    if (end > context->bound) return kTagClientError;
  }
  context->chunk_id = id;
  context->chunk_size = size;
  context->bytes_so_far = 0;
  uint8_t header[kTagHeaderSize];
  kro::PutBe32(header, id);
  kro::PutBe32(header + 4, size);
  if (TagFileWrite(context->file, header, kTagHeaderSize) != kTagHeaderSize) return kTagFileError;
  context->position += kTagHeaderSize;
  return kTagOk;
}

int32_t TagWriteBytes(TagContext* context, const void* buffer, int32_t n) {
  if (context->chunk_id == 0 || n < 0 || (buffer == nullptr && n > 0)) return kTagClientError;
  int64_t end = static_cast<int64_t>(context->position) + n;
  if (!FitsPosition(end)) return kTagClientError;
  // Bounds are even, so an odd end within the bound still leaves one byte free, and the pad needs
  // no check of its own.
  if (context->bound != kTagUnknownSize && end > context->bound) return kTagClientError;
  if (context->chunk_size != kTagUnknownSize &&
      static_cast<int64_t>(context->bytes_so_far) + n > context->chunk_size) {
    return kTagClientError;
  }
  if (n > 0 && TagFileWrite(context->file, buffer, n) != n) return kTagFileError;
  context->position += n;
  context->bytes_so_far += n;
  return kTagOk;
}

int32_t TagWriteChunkEnd(TagContext* context) {
  if (context->chunk_id == 0) return kTagClientError;
  if (context->chunk_size == kTagUnknownSize) {
    // The file stands at the end of the data, and the size field is the 4 bytes before the data.
    // After 3 data bytes the seek goes back 7, the patch moves on 4 and the last seek 3, which
    // restores the offset. The pad has to come later: it would change these distances and is not
    // part of the size.
    int32_t back = context->bytes_so_far + 4;
    uint8_t size[4];
    kro::PutBe32(size, context->bytes_so_far);
    if (TagFileSeek(context->file, -back, kSeekFromCurrent) < 0 ||
        TagFileWrite(context->file, size, 4) != 4 ||
        TagFileSeek(context->file, context->bytes_so_far, kSeekFromCurrent) < 0) {
      return kTagFileError;
    }
  } else if (context->bytes_so_far != context->chunk_size) {
    return kTagClientError;
  }
  if (IsOdd(context->bytes_so_far)) {
    uint8_t pad = 0;
    if (TagFileWrite(context->file, &pad, 1) != 1) return kTagFileError;
    // The pad moves position but not bytes_so_far; a parent level learns of it through the
    // position difference when this level closes.
    context->position += 1;
  }
  context->chunk_id = 0;
  context->chunk_size = 0;
  context->bytes_so_far = 0;
  return kTagOk;
}

int32_t TagWriteContextOpen(TagContext* parent, TagContext* child) {
  *child = TagContext{};
  child->parent = parent;
  child->client = parent->client;
  child->file = parent->file;
  child->position = parent->position;
  child->bound = parent->bound;
  child->depth = parent->depth + 1;
  if (parent->chunk_id == 0 || parent->depth >= kTagMaxDepth) return kTagClientError;
  if (parent->chunk_size != kTagUnknownSize) {
    int64_t end = static_cast<int64_t>(child->position) - parent->bytes_so_far + parent->chunk_size;
    // The nearer of the parent's bound and the chunk's end wins. A size of 20 at position 12 with
    // 4 bytes written ends at 28.
    if (parent->bound == kTagUnknownSize || parent->bound > end) child->bound = static_cast<int32_t>(end);
  }
  if (IsOdd(child->position) || (child->bound != kTagUnknownSize && IsOdd(child->bound))) {
    return kTagClientError;
  }
  return kTagOk;
}

int32_t TagWriteContextClose(TagContext* context) {
  if (context->chunk_id != 0) return kTagClientError;
  TagContext* parent = context->parent;
  if (parent == nullptr) return TagFileFlush(context->file) == kTagOk ? kTagOk : kTagFileError;
  // The difference covers the child's headers, data and pads, so an unknown parent size is patched
  // with the full total.
  parent->bytes_so_far += context->position - parent->position;
  parent->position = context->position;
  return kTagOk;
}

int32_t TagWriteGroupOpen(TagContext* parent, int32_t group_id, int32_t size, int32_t subtype,
                          TagContext* child) {
  int32_t status = TagWriteChunkHeader(parent, group_id, size);
  if (status != kTagOk) return status;
  uint8_t bytes[kTagSubtypeSize];
  kro::PutBe32(bytes, subtype);
  status = TagWriteBytes(parent, bytes, kTagSubtypeSize);
  if (status != kTagOk) return status;
  return TagWriteContextOpen(parent, child);
}

int32_t TagWriteGroupClose(TagContext* child) {
  // The child must close first: that gives the parent the byte count which TagWriteChunkEnd
  // patches in or compares with the declared size.
  int32_t status = TagWriteContextClose(child);
  if (status != kTagOk) return status;
  return TagWriteChunkEnd(child->parent);
}

}  // namespace scrivane
