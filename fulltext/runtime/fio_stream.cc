/*
 * Serves a file, standard input or a copy of a text as a sequence of bytes, either one at a time
 * or as blocks taken straight from an internal buffer. InStreamNew builds the stream and installs
 * the two callbacks, and InStreamOpen and InStreamText build on it. Both ways of reading share the
 * buffer offset and the delivered count, so they can be mixed under one limit. The flags stored at
 * creation decide what InStreamFree undoes.
 */
#include "fulltext/runtime/fio_stream.h"

#include <cstring>

#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr int kKindPlainFile = 3;
constexpr int kStreamAccess = 0x10;  // read; the bit is for the stream's owner

struct FileStream {
  // Must stay the first member: Of casts the InStream pointer that callers hold back to the whole
  // FileStream.
  InStream base;
  Gsv* gsv;
  int state;  // 0 when made by InStreamOpen
  int kind;
  FioHandle handle;
  int64_t start;
  int64_t next;  // next read position, -1 = current
  uint32_t limit;
  uint32_t delivered;
  uint8_t* buffer;
  int32_t fill;
  int32_t offset;
  bool end;
  int pushed;  // a pushed-back byte, or -1
  int flags;
  char* name;
};

FileStream* Of(InStream* s) { return reinterpret_cast<FileStream*>(s); }

// Replaces the buffer's contents, so callers come here only once offset has reached fill. A read
// error ends the stream just as the end of the file does, and end stays set, so the handle is not
// read again.
bool Refill(FileStream* f) {
  if (f->end || f->buffer == nullptr) return false;
  int64_t got = FIO_read(f->gsv, f->handle, f->next, kInStreamBuffer, f->buffer);
  if (got <= 0) {
    f->end = true;
    return false;
  }
  // A next of -1 stays as it is, so each read goes on from the handle's own position. Otherwise,
  // with start 5 in a 20-byte file, the first read gets 15 bytes and next becomes 20.
  if (f->next >= 0) f->next += got;
  f->fill = static_cast<int32_t>(got);
  f->offset = 0;
  return true;
}

int Getc(InStream* s) { return InStreamGetc(s); }

// Hands out a pointer into the stream's buffer without copying, so the block holds only until the
// next refill or InStreamFree.
int NextBlock(InStream* s, const uint8_t** data, size_t* length) {
  FileStream* f = Of(s);
  if (f->limit != kInStreamNoLimit && f->delivered >= f->limit) return -1;
  if (f->offset >= f->fill && !Refill(f)) return -1;
  size_t n = static_cast<size_t>(f->fill - f->offset);
  // The check above ensures delivered is below the limit, so the unsigned subtraction cannot wrap.
  // With limit 10 and 20 bytes buffered, the first call gives 10 and the next returns -1.
  if (f->limit != kInStreamNoLimit && n > f->limit - f->delivered) n = f->limit - f->delivered;
  *data = f->buffer + f->offset;
  *length = n;
  f->offset += static_cast<int32_t>(n);
  f->delivered += static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

int InStreamNew(Gsv* gsv, InStream** out, FioHandle handle, int kind, int64_t start, uint32_t limit,
                int flags) {
  *out = nullptr;
  auto* f = static_cast<FileStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(FileStream), kColourIoBuffer));
  if (f == nullptr) return -2;
  f->buffer = limit != 0
                  ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, kInStreamBuffer, kColourIoBuffer))
                  : nullptr;
  if (limit != 0 && f->buffer == nullptr) {
    HEAP_free(gsv, gsv->heap, f);
    return -2;
  }
  InStreamReset(&f->base);
  f->base.getc = Getc;
  f->base.nextblock = NextBlock;
  f->base.source = f;
  f->base.limit = -1;
  f->gsv = gsv;
  f->state = 1;
  f->kind = kind;
  f->handle = handle;
  f->start = start;
  f->next = start;
  f->limit = limit;
  f->pushed = -1;
  f->flags = flags;
  // A limit of 0 has no buffer and starts at its end, so the handle is never read.
  f->end = limit == 0;
  *out = &f->base;
  return 0;
}

int InStreamText(Gsv* gsv, InStream** out, const void* text, uint32_t length) {
  *out = nullptr;
  if (InStreamNew(gsv, out, 0, 0, 0, length, 0) != 0) return -2;
  FileStream* f = Of(*out);
  if (length > static_cast<uint32_t>(kInStreamBuffer)) {
    // A longer text gets a buffer of its own size: the stream never refills.
    auto* whole = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, length, kColourIoBuffer));
    if (whole == nullptr) {
      // The stream still owns its first buffer here, because the larger one is allocated before
      // the old one is released.
      InStreamFree(gsv, *out);
      *out = nullptr;
      return -2;
    }
    HEAP_free_huge(gsv, gsv->heap, f->buffer);
    f->buffer = whole;
  }
  if (length > 0) std::memcpy(f->buffer, text, length);
  f->fill = static_cast<int32_t>(length);
  f->offset = 0;
  // Keeps Refill from reading handle 0, which stands for no file here.
  f->end = true;
  return 0;
}

int InStreamOpen(Gsv* gsv, InStream** out, const char* name, int kind, int64_t start, uint32_t limit) {
  *out = nullptr;
  // The file is not opened or looked for, so even a missing name succeeds.
  if (limit == 0)
    return InStreamNew(gsv, out, 0, kind, 0, 0, 0) == 0 ? 0 : MSG_push(gsv, kMsgError, kMsgStreamOpen, name);
  if (name == nullptr) {
    if (InStreamNew(gsv, out, UioHandle(kFioDevPlain, 0), kind, -1, limit, 0) != 0) {
      return MSG_push(gsv, kMsgError, kMsgStreamOpen, name);
    }
    Of(*out)->state = 0;
    return 0;
  }
  int flags = kStreamCloseHandle;
  // Here -1 asks for deletion. It becomes 0 before reaching InStreamNew, where it would mean the
  // current position.
  if (start == -1) {
    start = 0;
    flags |= kStreamDeleteFile;
  }
  bool reserved = DlfdMakeRoom(gsv, 1) == 0;
  FioHandle h = 0;
  FioAttr attrs[2] = {{kFioAttrSeek, start}, {0, 0}};
  bool ok = reserved && FIO_openkind(gsv, kKindPlainFile, 0, &h, name, kStreamAccess, 0,
                                     start != 0 ? attrs : nullptr) == 0;
  // From here the stream's flags carry the reservation. If no stream gets made, the code at the
  // end closes the handle and returns the reservation; once one exists, InStreamFree does both.
  if (ok) flags |= kStreamGiveBackFd;
  if (ok && InStreamNew(gsv, out, h, kind, start, limit, flags) != 0) ok = false;
  if (ok) {
    FileStream* f = Of(*out);
    f->name = HEAP_strdup(gsv, gsv->heap, name, kColourIoBuffer);
    f->state = 0;
    if (f->name == nullptr) {
      InStreamFree(gsv, *out);
      *out = nullptr;
      return MSG_push(gsv, kMsgError, kMsgStreamOpen, name);
    }
    return 0;
  }
  if (h != 0) FIO_close(gsv, h, 0);
  if (reserved) DlfdMakeRoom(gsv, -1);
  return MSG_push(gsv, kMsgError, kMsgStreamOpen, name);
}

int InStreamGetc(InStream* s) {
  FileStream* f = Of(s);
  // A pushed-back byte goes out before the limit check and does not add to delivered.
  if (f->pushed >= 0) {
    int c = f->pushed;
    f->pushed = -1;
    return c;
  }
  if (f->limit != kInStreamNoLimit && f->delivered >= f->limit) return -1;
  if (f->offset >= f->fill && !Refill(f)) return -1;
  f->delivered++;
  return f->buffer[f->offset++];
}

int64_t InStreamTell(Gsv*, InStream* s) {
  FileStream* f = Of(s);
  if (f->state != 0) return -1;
  return f->start + f->delivered;
}

int InStreamFree(Gsv* gsv, InStream* s) {
  if (s == nullptr) return 0;
  FileStream* f = Of(s);
  if (f->flags & kStreamGiveBackFd) DlfdMakeRoom(gsv, -1);
  if ((f->flags & kStreamCloseHandle) && f->handle != 0) FIO_close(gsv, f->handle, 0);
  if (f->buffer != nullptr) HEAP_free_huge(gsv, gsv->heap, f->buffer);
  if ((f->flags & kStreamDeleteFile) && f->name != nullptr) IO_remove(gsv, f->name, 0);
  HEAP_freeif(gsv, f->name);
  HEAP_free(gsv, gsv->heap, f);
  return 0;
}
