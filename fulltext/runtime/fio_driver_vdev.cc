// "VDEV": the pooled-file driver of device 1. One slot per file name; the
// system file behind a slot is opened and closed as the file pool decides,
// and every data operation reopens it on demand.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/paths.h"

namespace {

PooledFile* Slot(Gsv* gsv, FioHandle handle) { return PfSlot(gsv, handle & ~kFioCacheBit); }

// The system file is a plain file (devices 2 and 3), as it always is unless
// the open's attributes named another device.
bool PlainSys(const PooledFile* s) {
  uint32_t device = (s->sys & kFioDeviceMask) >> kFioDeviceShift;
  return !(s->sys & (kFioCacheBit | kFioVdirBit)) && (device == kFioDevPlain || device == kFioDevPlain2);
}

// Makes sure the slot's system file is open; 0 or the open's error.
int Ensure(Gsv* gsv, PooledFile* s) {
  int r = PfReopen(gsv, s, 0);
  if (r != 0) return r;
  PfTouch(s);
  return 0;
}

// The mapping of a slot's system file, made once a plain file open to read
// only has served kPoolMapAfterReads reads; null while there is none. A
// mapping saves the system call of every read: the many small reads of a
// search's word lists. The file's size is taken when it is mapped, and
// reads past it go to the file as before.
const uint8_t* Mapping(Gsv* gsv, PooledFile* s) {
  if (s->map != nullptr || s->map_failed) return s->map;
  if ((s->access & kFioAccessMask) != kFioRead || s->dirty) return nullptr;
  if (++s->reads < kPoolMapAfterReads) return nullptr;
  s->map_failed = true;
  const int64_t size = FIO_size(gsv, s->sys);
  if (size < kPoolMapLeast) return nullptr;
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, UioFd(s->sys), 0);
  if (map == MAP_FAILED) return nullptr;
  // The reads it serves are small and scattered: a page missing from the
  // page cache is read alone, not with the window around it that a fault
  // reads otherwise (the device's readahead, which can be megabytes: most of
  // a partition's file for each fault of a cold search). Longer reads go to
  // the system call, which reads ahead by the length asked.
  madvise(map, static_cast<size_t>(size), MADV_RANDOM);
  s->map = static_cast<const uint8_t*>(map);
  s->map_size = size;
  s->map_failed = false;
  const int64_t pages = ((size - 1) >> PfPageShift()) + 1;
  s->map_seen = static_cast<uint64_t*>(std::calloc(static_cast<size_t>((pages + 63) / 64), sizeof(uint64_t)));
  return s->map;
}

// Before a read through the mapping over pages no read has reached yet. A
// fault reads its page alone, and on storage where each request of the
// device costs far more than the bytes it brings, a read over several such
// pages asks for them at once, in one request. A read within one page is
// left to its fault.
void MapReadAhead(PooledFile* s, int64_t position, int64_t count) {
  const int shift = PfPageShift();
  const int64_t first = position >> shift;
  const int64_t last = (position + count - 1) >> shift;
  if (first == last || s->map_seen == nullptr) return;
  bool unseen = false;
  for (int64_t p = first; p <= last; p++) {
    uint64_t& word = s->map_seen[p / 64];
    const uint64_t bit = uint64_t{1} << (p % 64);
    unseen = unseen || (word & bit) == 0;
    word |= bit;
  }
  if (unseen) {
    madvise(const_cast<uint8_t*>(s->map) + (first << shift), static_cast<size_t>((last - first + 1) << shift),
            MADV_WILLNEED);
  }
}

// A read the mapping serves: not too long, and within what it shows.
bool InMapping(const PooledFile* s, int64_t position, int64_t count) {
  return s->map != nullptr && count > 0 && count <= kPoolMapReadMost && position >= 0 &&
         position + count <= s->map_size;
}

// A read through the mapping (InMapping) that a probe has let go: the
// count, or -2 when the yield says to stop.
int64_t MappedRead(Gsv* gsv, PooledFile* s, int64_t position, int64_t count, void* buffer) {
  if (ENG_yield(gsv, kYieldFileOp) != 0) return -2;
  MapReadAhead(s, position, count);
  std::memcpy(buffer, s->map + position, static_cast<size_t>(count));
  return count;
}

int VdevOpen(Gsv* gsv, const FioDriver*, int, FioHandle* out, const char* name, int access, int mode,
             const FioAttr* attrs) {
  *out = 0;
  if (name == nullptr || *name == 0 || gsv->io == nullptr || gsv->io->pool == nullptr) return -2;
  uint16_t hash = HashName(gsv, name);
  PooledFile* s = PfLookup(gsv, name, hash);
  FilePool* pool = gsv->io->pool;
  if (s != nullptr) {
    s->file.users++;
    s->last_use = ++pool->clock;
  } else {
    s = PfSlotNew(gsv);
    if (s == nullptr) return -2;
    s->name = HEAP_strdup(gsv, gsv->heap, name, kColourIoBuffer);
    s->file.users = 1;
    s->name_hash = hash;
    s->access = access;
    s->file.mode = mode;
    int at = FIO_attr(attrs, kFioAttrDeviceFlags);
    s->device_flags = static_cast<int16_t>(at >= 0 ? attrs[at].value : kFioDevPlain);
    int r = s->name != nullptr ? PfReopen(gsv, s, 1) : -2;
    int64_t size = r == 0 ? FIO_size(gsv, s->sys) : -2;
    if (size < 0) {
      PfCloseSys(gsv, s);
      PfSlotFree(gsv, s);
      if (gsv->io != nullptr) gsv->io->open_failed++;
      return -2;
    }
    s->file.disk_size = size;
    // The start of a file open to read only (its header and directory,
    // which its first reads take block by block) is asked for in one
    // request of the device, not one for each place of it read.
    if ((s->access & kFioAccessMask) == kFioRead && PlainSys(s) && size > 0) {
      readahead(UioFd(s->sys), 0, static_cast<size_t>(std::min(size, kPoolHeadRead)));
    }
    // A later reopen must never truncate.
    if ((s->access & kFioAccessMask) == kFioCreate) s->access = (s->access & ~kFioAccessMask) | kFioUpdate;
    PfHashInsert(gsv, s);
  }
  if ((mode & kFioModeCached) && !s->file.hashed) {
    s->file.logical_size = s->file.disk_size;
    s->file.clock = 0;
    s->file.mode = mode;
    CacheFileInsert(gsv, &s->file);
  }
  *out = s->file.handle;
  return 0;
}

int VdevClose(Gsv* gsv, const FioDriver*, FioHandle handle) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  if (s->file.users >= 2) {
    s->file.users--;
    return PfCloseSys(gsv, s);
  }
  // Blocks still cached are written back before the slot goes.
  if (s->file.hashed) CacheFileRemove(gsv, &s->file);
  int result = 0;
  if (s->sys != 0 && s->dirty) result = FIO_sync(gsv, s->sys, kSyncWrite);
  int closed = PfCloseSys(gsv, s);
  if (result == 0) result = closed;
  PfHashRemove(gsv, s);
  PfSlotFree(gsv, s);
  return result;
}

}  // namespace

const uint8_t* FIO_mapped(Gsv* gsv, FioHandle handle, int64_t* size) {
  *size = 0;
  PooledFile* s = PfSlot(gsv, handle & ~kFioCacheBit);
  if (s == nullptr || s->map == nullptr || s->sys == 0) return nullptr;
  *size = s->map_size;
  return s->map;
}

int64_t FIO_readmapped(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer) {
  PooledFile* s = PfSlot(gsv, handle & ~kFioCacheBit);
  if (s == nullptr || s->sys == 0 || !PlainSys(s) || !InMapping(s, position, count)) return -1;
  if (PfProbeMissed(gsv, s, position, count)) return -2;
  PfTouch(s);
  return MappedRead(gsv, s, position, count, buffer);
}

namespace {

int64_t VdevRead(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t position, int64_t count,
                 void* buffer) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  if (position > s->file.disk_size) return 0;
  int r = Ensure(gsv, s);
  if (r != 0) return r;
  int64_t got;
  if (position < 0) {
    got = FIO_read(gsv, s->sys, -1, count, buffer);
    s->sys_position = -1;
    return got;
  }
  // A positioned read leaves the system file's pointer alone: no seek at all.
  if (PlainSys(s)) {
    if (PfProbeMissed(gsv, s, position, count)) return -2;
    Mapping(gsv, s);
    if (!InMapping(s, position, count)) return UioPread(gsv, s->sys, position, count, buffer);
    return MappedRead(gsv, s, position, count, buffer);
  }
  got = FIO_read(gsv, s->sys, position, count, buffer);
  s->sys_position = -1;
  return got;
}

// Writes zeros from the file's size up to `position`; false (the system
// position unknown, the message posted) when that failed.
bool VdevExtend(Gsv* gsv, const FioDriver* driver, FioHandle handle, PooledFile* s, int64_t position) {
  int64_t reached = FioFillZeros(gsv, driver, handle, s->file.disk_size, position);
  if (reached >= position) return true;
  MSG_push(gsv, kMsgError, kMsgGapFill, s->name, reached, position);
  s->sys_position = -1;
  return false;
}

int64_t VdevWrite(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t position, int64_t count,
                  const void* buffer) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  PfUnmap(s);
  int r = Ensure(gsv, s);
  if (r != 0) return r;
  if (position > s->file.disk_size && !(s->access & kFioNoGapFill) &&
      !VdevExtend(gsv, driver, handle, s, position)) {
    return 0;
  }
  int64_t put;
  if (position < 0) {
    put = FIO_write(gsv, s->sys, -1, count, buffer);
    s->sys_position = -1;
    int64_t at = FIO_seek(gsv, s->sys, 0, 1);
    if (at > s->file.disk_size) s->file.disk_size = at;
  } else {
    if (PlainSys(s)) {
      put = UioPwrite(gsv, s->sys, position, count, buffer);
    } else {
      put = FIO_write(gsv, s->sys, position, count, buffer);
      s->sys_position = -1;
    }
    if (put > 0 && position + put > s->file.disk_size) s->file.disk_size = position + put;
  }
  if (put > 0) s->dirty = true;
  return put;
}

// Block access passes to the system file and leaves its position unknown.
int VdevGetBlock(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t position, int flags,
                 uint8_t** buffer, void** block) {
  const int r = CmpGetBlock(gsv, driver, handle, position, flags, buffer, block);
  if (PooledFile* s = Slot(gsv, handle)) s->sys_position = -1;
  return r;
}

int VdevPutBlock(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t position, int length, int flags,
                 uint8_t* buffer, void* block) {
  const int r = CmpPutBlock(gsv, driver, handle, position, length, flags, buffer, block);
  if (PooledFile* s = Slot(gsv, handle)) s->sys_position = -1;
  return r;
}

int VdevReadList(Gsv* gsv, const FioDriver* driver, FioHandle handle, FioRange* ranges, int count) {
  return CmpReadList(gsv, driver, handle, ranges, count);
}

int VdevWriteList(Gsv* gsv, const FioDriver* driver, FioHandle handle, FioRange* ranges, int count) {
  return CmpWriteList(gsv, driver, handle, ranges, count);
}

int64_t VdevSize(Gsv* gsv, const FioDriver*, FioHandle handle) {
  PooledFile* s = Slot(gsv, handle);
  return s != nullptr ? s->file.disk_size : -2;
}

int64_t VdevSetSize(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t size, int flags) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  PfUnmap(s);
  int r = Ensure(gsv, s);
  if (r != 0) return r;
  s->sys_position = -1;
  int64_t now = FIO_setsize(gsv, s->sys, size, flags);
  if (now >= 0) s->file.disk_size = now;
  s->dirty = true;
  return now;
}

int64_t VdevSeek(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t distance, int origin) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  int r = Ensure(gsv, s);
  if (r != 0) return r;
  int64_t at = FIO_seek(gsv, s->sys, distance, origin);
  s->sys_position = at >= 0 ? at : -1;
  return at;
}

int VdevSetMode(Gsv* gsv, const FioDriver*, FioHandle handle, int access, int mode_bits, int set) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  if (mode_bits != -1) {
    if (set) {
      s->file.mode |= mode_bits;
    } else {
      s->file.mode &= ~mode_bits;
    }
  }
  int result = 0;
  if (access != -1 && (access & kFioAccessMask) != (s->access & kFioAccessMask)) {
    int old = s->access;
    PfCloseSys(gsv, s);
    s->access = access;
    result = PfReopen(gsv, s, 1);
    if (result != 0) {
      s->access = old;
      PfReopen(gsv, s, 1);
    }
  }
  if ((s->access & kFioAccessMask) == kFioCreate) s->access = (s->access & ~kFioAccessMask) | kFioUpdate;
  s->access &= ~kFioFirstOpenBits;
  return result;
}

int VdevSync(Gsv* gsv, const FioDriver*, FioHandle handle, int flags) {
  PooledFile* s = Slot(gsv, handle);
  if (s == nullptr) return -2;
  s->sys_position = -1;
  if (flags & kSyncReread) {
    PfCloseSys(gsv, s);
    int r = Ensure(gsv, s);
    if (r != 0) return r;
    int64_t size = FIO_size(gsv, s->sys);
    if (size < 0) return -2;
    s->file.disk_size = size;
    return 0;
  }
  if (flags & kSyncDelete) {
    int r = PfCloseSys(gsv, s);
    if (s->file.users <= 1) {
      int removed = IO_remove(gsv, s->name, (flags & kSyncMissingOk) ? 0 : 1);
      s->file.disk_size = 0;
      s->dirty = false;
      if (removed != 0) return removed;
    }
    return r;
  }
  if ((flags & kSyncEmpty) && s->file.disk_size != 0) {
    int r = Ensure(gsv, s);
    if (r != 0) return r;
    PfCloseSys(gsv, s);
    if (IO_remove(gsv, s->name, 0) != 0) return -2;
    s->file.disk_size = 0;
    s->dirty = false;
    s->access = (s->access & ~kFioAccessMask) | kFioUpdate;
    return Ensure(gsv, s);
  }
  // Only what was written through this slot needs flushing: a file opened
  // to read, or already synced, never goes to the disk again.
  if ((flags & kSyncWrite) && s->dirty) {
    int r = Ensure(gsv, s);
    if (r != 0) return r;
    r = FIO_sync(gsv, s->sys, flags & (kSyncWrite | kSyncDrop));
    if (r == kMsgNoOperation) r = 0;
    if (r == 0) s->dirty = false;
    return r;
  }
  return 0;
}

int VdevRefCount(Gsv* gsv, const FioDriver*, FioHandle handle) {
  PooledFile* s = Slot(gsv, handle);
  return s != nullptr ? s->file.users : -2;
}

}  // namespace

const FioDriver kVdevDriver = {
    "VDEV",      VdevOpen,     VdevClose,    VdevRead,     VdevWrite,     VdevRead,
    VdevWrite,   VdevGetBlock, VdevPutBlock, VdevReadList, VdevWriteList, VdevSize,
    VdevSetSize, VdevSeek,     VdevSetMode,  VdevSync,     VdevRefCount,  nullptr,
};
