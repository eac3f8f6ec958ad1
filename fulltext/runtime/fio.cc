/*
 * Routes file operations to driver tables by decoding bits of a handle, and ties the I/O layer
 * into task start and end. An open picks a driver from the device flags, and later calls find the
 * driver again from the handle alone. A missing table slot falls back to a Compound routine or an
 * error code, depending on the operation. The IO_ functions wrap these dispatchers and share a
 * one-handle cache in gsv->io, which lets an existence test hand its open file to the next
 * matching open. ENG_ioinit must run before the block cache and file pool are used, and ENG_ioexit
 * undoes it.
 */
#include "fulltext/runtime/fio.h"

#include <unistd.h>

#include <cstring>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/engine_io.h"
#include "fulltext/runtime/file_lock.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/service_table.h"
#include "fulltext/runtime/str_util.h"

namespace {

const FioDriver* g_container = nullptr;
VdirMapBlocksFn g_container_map = nullptr;

// Indexed directly by the device number, so entry 0 is null and a handle with no device bits finds
// no driver. Devices 2 and 3 share one driver.
const FioDriver* const kDevices[kFioDeviceCount + 1] = {nullptr, &kVdevDriver, &kUioDriver, &kUioDriver};

// Kinds of FIO_openkind.
constexpr int kKindTemp = 1;
constexpr int kKindPlain = 3;
constexpr int kKindPlain2 = 6;
constexpr int kKindLast = 6;
// Must equal the flags of an ordinary plain open, because FIO_open compares it with its own flags
// (less the cache bit) before it looks at the stored name.
constexpr int kKeepOpenKind = kFioDevPlain;

const FioDriver* Driver(FioHandle handle) { return FIO_driver(handle); }

// Drops the one-handle cache's handle.
void ForgetCached(Gsv* gsv, IoState* io) {
  // The slot is emptied before the close, so nothing reached from FIO_close can find the handle
  // there and close it twice.
  FioHandle h = io->cached;
  io->cached = 0;
  io->cached_name[0] = 0;
  if (h != 0) FIO_close(gsv, h, 0);
}

void LocInitHook(Gsv* gsv, const char* host, const char* program, const char* home) {
  IO_locinit(gsv, host, program, home);
}

// Names must match exactly. An unknown option returns 0, the same as success, so the caller cannot
// tell that it was ignored here.
int OptionHook(Gsv* gsv, const char* name, const char* value, const char* base) {
  if (std::strcmp(name, "tmp_dir") == 0) return IO_settmpdir(gsv, value);
  if (std::strcmp(name, "data_path") == 0) return IO_setsearchpath(gsv, value, base);
  // A limit given at start stays; a pool only shrinks.
  if (std::strcmp(name, "_max_files") == 0) return PfSetMax(gsv, STR_atol(value)) < 0 ? -2 : 0;
  return 0;
}

int FindHook(Gsv* gsv, const char* base, const char* name, char* out) {
  return IO_findfile(gsv, base, name, out, 3);
}

const EngIoHooks kIoHooks = {ENG_ioinit, ENG_ioexit, LocInitHook, IO_keepopen, OptionHook, FindHook};
// The task start reaches the file layer through these hooks; they are set
// whenever this layer is part of the program.
[[maybe_unused]] const bool kHooksSet = (ENG_setiohooks(&kIoHooks), CDB_setcanon(IO_canonpath), true);

// The file slots of the drivers' service table.
UtlFncs MakeFileSlots() {
  // The braces give each slot not assigned below its default value instead of leaving it
  // undefined.
  UtlFncs file{};
  file.io_fopen = IO_fopen;
  file.io_fclose = IO_fclose;
  file.io_fread = IO_fread;
  file.io_fwrite = IO_fwrite;
  file.io_fseek = IO_fseek;
  file.io_fsync = IO_fsync;
  file.io_remove = IO_remove;
  file.io_tmpdir = IO_tmpdir;
  file.io_exists = IO_exists;
  file.io_rename = IO_rename;
  file.io_fsize = IO_fsize;
  return file;
}
// Filled at program start. It must stay above kFileSlotsSet, since objects in one source file are
// initialised in order and the table is registered there.
const UtlFncs kFileSlots = MakeFileSlots();
[[maybe_unused]] const bool kFileSlotsSet = (ENG_setutlfile(&kFileSlots), true);

}  // namespace

// Only the pointers are kept, so the driver table must outlive every container handle. Handles do
// not record their driver: replacing it redirects those already open.
void FIO_setcontainer(const FioDriver* driver, VdirMapBlocksFn map_blocks) {
  g_container = driver;
  g_container_map = map_blocks;
}
const FioDriver* FIO_container() { return g_container; }
VdirMapBlocksFn FIO_containermap() { return g_container_map; }

const FioDriver* FIO_device(int index) {
  return index >= 1 && index <= kFioDeviceCount ? kDevices[index] : nullptr;
}

// The order of the tests matters. A cached handle still carries its device bits, so the cache bit
// has to win: 0x41000005 goes to the cache driver, while 0x01000005 goes to device 1. Handle 0 has
// device 0 and gives null.
const FioDriver* FIO_driver(FioHandle handle) {
  if (handle & kFioCacheBit) return &kCacheDriver;
  if (handle & kFioVdirBit) return g_container;
  return FIO_device(static_cast<int>((handle & kFioDeviceMask) >> kFioDeviceShift));
}

// Index 0 is a valid hit, so callers must test for a negative result, not for zero. A null list
// counts as empty.
int FIO_attr(const FioAttr* attrs, int key) {
  for (int i = 0; attrs != nullptr && attrs[i].key != 0; i++) {
    if (attrs[i].key == key) return i;
  }
  return -2;
}

int FIO_open(Gsv* gsv, int flags, FioHandle* out, const char* name, int access, int mode,
             const FioAttr* attrs) {
  *out = 0;
  const FioDriver* driver = (flags & kFioFlagVdir) ? g_container : FIO_device(flags & kFioFlagDeviceMask);
  if (driver == nullptr || driver->open == nullptr) return -2;
  int kind = flags & ~kFioFlagCache;
  if (flags & kFioFlagCache) mode |= kFioModeCached;
  IoState* io = gsv->io;
  // The kept handle matters only to an open of the same kind. A pooled open, for instance, leaves
  // it alone.
  if (io != nullptr && io->cached != 0 && io->cached_kind == kind) {
    // Only a plain read with no attributes and no special mode may take over the kept handle.
    // After IO_exists keeps "a.dat" open, an open of "a.dat" with access 0 and mode 0 gets that
    // handle; with access 1 the handle is closed and the file opened afresh.
    bool reuse = (access & kFioAccessMask) == kFioRead && attrs == nullptr &&
                 (mode & ~(kFioModeCached | kFioModeReadOnly)) == 0 && name != nullptr &&
                 std::strcmp(name, io->cached_name) == 0;
    // A cached open cannot take the handle, which was opened without the block cache and has no
    // cache bit.
    if (reuse && !(flags & kFioFlagCache)) {
      *out = io->cached;
      // Ownership passes to the caller, who must now close the handle. Clearing the slot keeps a
      // later ForgetCached from closing it too.
      io->cached = 0;
      io->cached_name[0] = 0;
      return 0;
    }
    // Done before the driver runs, so the old handle is gone even if the new open fails.
    ForgetCached(gsv, io);
  }
  // Derived from the access word, so callers need not set the bit themselves.
  if ((access & kFioAccessMask) == kFioRead) mode |= kFioModeReadOnly;
  int result = driver->open(gsv, driver, kind, out, name, access, mode, attrs);
  if (result != 0) return result;
  if (flags & kFioFlagCache) {
    CacheFile* file;
    // The bit may be added only when the block cache knows the handle, because from then on each
    // operation on it goes to the cache driver.
    if (CacheFindHandle(gsv, *out, &file) != 0) {
      // Only drivers that keep block-cache records can be cached.
      driver->close(gsv, driver, *out);
      *out = 0;
      return IERR_report(gsv, kMsgCacheNoRecord, "FIO_open: %s cannot be cached", driver->name);
    }
    *out |= kFioCacheBit;
  }
  return 0;
}

int FIO_openkind(Gsv* gsv, int kind, int cached, FioHandle* out, const char* name, int access, int mode,
                 const FioAttr* attrs) {
  *out = 0;
  if (kind < kKindTemp || kind > kKindLast) {
    IERR_number(gsv, kMsgBadKind);
    return -2;
  }
  // Plain kinds ignore the cached argument.
  if (kind == kKindPlain || kind == kKindPlain2) {
    return FIO_open(gsv, kFioDevPlain, out, name, access, mode, attrs);
  }
  if (kind == kKindTemp) {
    if (name == nullptr) name = IO_tmpname_default(gsv);
    mode |= kFioModeTemp;
  }
  return FIO_open(gsv, cached ? (kFioDevPool | kFioFlagCache) : kFioDevPool, out, name, access, mode, attrs);
}

// The close runs even when the sync fails, so the handle is given up either way. The sync slot is
// called directly, not through FIO_sync, whose shortcut would skip it for drivers other than the
// cache.
int FIO_close(Gsv* gsv, FioHandle handle, int flags) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr || d->close == nullptr) return -2;
  int synced = 0;
  if (d->sync != nullptr) synced = d->sync(gsv, d, handle, flags | kSyncClose);
  int closed = d->close(gsv, d, handle);
  return synced < 0 ? synced : closed;
}

// An unknown handle, 0 included, gives -2 with no message posted here. The other dispatchers test
// for it in the same way.
int64_t FIO_read(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->read ? d->read(gsv, d, handle, position, count, buffer)
                 : CmpRead(gsv, d, handle, position, count, buffer);
}

int64_t FIO_write(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const void* buffer) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->write ? d->write(gsv, d, handle, position, count, buffer)
                  : CmpWrite(gsv, d, handle, position, count, buffer);
}

int FIO_getblock(Gsv* gsv, FioHandle handle, int64_t position, int flags, uint8_t** buffer, void** block) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->getblock ? d->getblock(gsv, d, handle, position, flags, buffer, block)
                     : CmpGetBlock(gsv, d, handle, position, flags, buffer, block);
}

// The buffer and block token are those FIO_getblock returned for this handle.
int FIO_putblock(Gsv* gsv, FioHandle handle, int64_t position, int length, int flags, uint8_t* buffer,
                 void* block) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->putblock ? d->putblock(gsv, d, handle, position, length, flags, buffer, block)
                     : CmpPutBlock(gsv, d, handle, position, length, flags, buffer, block);
}

int FIO_readlist(Gsv* gsv, FioHandle handle, FioRange* ranges, int count) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->readlist ? d->readlist(gsv, d, handle, ranges, count)
                     : CmpReadList(gsv, d, handle, ranges, count);
}

int FIO_writev(Gsv* gsv, FioHandle handle, FioRange* ranges, int count) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->writelist ? d->writelist(gsv, d, handle, ranges, count)
                      : CmpWriteList(gsv, d, handle, ranges, count);
}

// There is no Compound default for size, so an empty slot gives -2, not the -32511 that seek
// returns.
int64_t FIO_size(Gsv* gsv, FioHandle handle) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr || d->size == nullptr) return -2;
  return d->size(gsv, d, handle);
}

int64_t FIO_setsize(Gsv* gsv, FioHandle handle, int64_t size, int flags) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->setsize ? d->setsize(gsv, d, handle, size, flags) : CmpSetSize(gsv, d, handle, size, flags);
}

// An empty slot returns -32511 without posting a message, so a caller can treat the operation as
// optional, as IO_fsync does for sync.
int64_t FIO_seek(Gsv* gsv, FioHandle handle, int64_t distance, int origin) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->seek ? d->seek(gsv, d, handle, distance, origin) : kMsgNoOperation;
}

int FIO_setmode(Gsv* gsv, FioHandle handle, int access, int mode_bits, int set) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->setmode ? d->setmode(gsv, d, handle, access, mode_bits, set) : kMsgNoOperation;
}

int FIO_sync(Gsv* gsv, FioHandle handle, int flags) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  if (d->sync == nullptr) return kMsgNoOperation;
  // Closing and dropping flags concern only the block cache.
  if ((flags & ~(kSyncClose | kSyncDrop | 8)) == 0 && d != &kCacheDriver) return 0;
  return d->sync(gsv, d, handle, flags);
}

int FIO_refcount(Gsv* gsv, FioHandle handle) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->refcount ? d->refcount(gsv, d, handle) : kMsgNoOperation;
}

// The total comes before the handle here but after it in the driver's slot.
int FIO_readacc(Gsv* gsv, int64_t* total, FioHandle handle, int64_t position, int64_t count, void* buffer) {
  const FioDriver* d = Driver(handle);
  if (d == nullptr) return -2;
  return d->readacc ? d->readacc(gsv, d, handle, total, position, count, buffer)
                    : CmpReadAcc(gsv, d, handle, total, position, count, buffer);
}

int FIO_unpool(Gsv* gsv, FioHandle handle) {
  if (handle & kFioVdirBit) return 0;
  // The cache bit is stripped so that the pool receives the handle it issued itself.
  handle &= ~kFioCacheBit;
  if (((handle & kFioDeviceMask) >> kFioDeviceShift) != kFioDevPool) return 0;
  return PfUnpool(gsv, handle);
}

// Writes the first byte back unchanged, so the contents stay the same. An empty file reads 0 bytes
// and is not written. The close asks for a flush to disk, and a failure in any step posts
// kMsgTouch.
int FIO_touch(Gsv* gsv, int flags, const char* name) {
  FioHandle h;
  bool ok = FIO_open(gsv, flags, &h, name, kFioUpdate, 0, nullptr) == 0;
  if (ok) {
    uint8_t byte;
    int64_t got = FIO_read(gsv, h, 0, 1, &byte);
    if (got < 0 || (got == 1 && FIO_write(gsv, h, 0, 1, &byte) != 1)) ok = false;
    if (FIO_close(gsv, h, kSyncWrite) < 0) ok = false;
  }
  if (!ok) return MSG_push(gsv, kMsgError, kMsgTouch, name);
  return 0;
}

// A short read is a failure: 3 bytes at the end of a file give -2, though part of the value may
// already be overwritten.
int FIO_get32(Gsv* gsv, FioHandle handle, int64_t position, uint32_t* value) {
  return FIO_read(gsv, handle, position, 4, value) == 4 ? 0 : -2;
}

int FIO_put32(Gsv* gsv, FioHandle handle, int64_t position, uint32_t value) {
  return FIO_write(gsv, handle, position, 4, &value) == 4 ? 0 : -2;
}

int64_t FIO_get16n(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, uint16_t* values) {
  if (count <= 0) return 0;
  int64_t got = FIO_read(gsv, handle, position, 2 * count, values);
  // An odd trailing byte is not counted: 7 bytes read give 3 values.
  return got < 0 ? got : got / 2;
}

int64_t FIO_put16n(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const uint16_t* values) {
  if (count <= 0) return 0;
  int64_t put = FIO_write(gsv, handle, position, 2 * count, values);
  return put < 0 ? put : put / 2;
}

FioHandle IO_fopen(Gsv* gsv, const char* name, int access) {
  FioHandle h = 0;
  int flags = (access & kFopenPooled) ? (kFioDevPool | kFioFlagCache) : kFioDevPlain;
  // The pooled bit is only a signal to this function and is removed before the driver sees the
  // access word.
  if (FIO_open(gsv, flags, &h, name, access & ~kFopenPooled, 0, nullptr) != 0) return 0;
  return h;
}

int IO_fclose(Gsv* gsv, FioHandle handle) { return FIO_close(gsv, handle, 0); }

// Buffer and count are swapped compared with FIO_read. The position is passed as -1, so no offset
// is chosen here.
int64_t IO_fread(Gsv* gsv, FioHandle handle, void* buffer, int64_t count) {
  return FIO_read(gsv, handle, -1, count, buffer);
}

int64_t IO_fwrite(Gsv* gsv, FioHandle handle, const void* buffer, int64_t count) {
  return FIO_write(gsv, handle, -1, count, buffer);
}

int64_t IO_fseek(Gsv* gsv, FioHandle handle, int64_t distance, int origin) {
  return FIO_seek(gsv, handle, distance, origin);
}

int IO_fsync(Gsv* gsv, FioHandle handle) {
  int r = FIO_sync(gsv, handle, kSyncWrite);
  return r == kMsgNoOperation ? 0 : r;
}

int64_t IO_fsize(Gsv* gsv, FioHandle handle) { return FIO_size(gsv, handle); }

int IO_exists(Gsv* gsv, const char* name) {
  if (name == nullptr) return 0;
  FioHandle h;
  // A missing file is an ordinary answer here, so the open is told not to retry or post a message.
  if (FIO_open(gsv, kFioDevPlain, &h, name, kFioNoWait, 0, nullptr) != 0) return 0;
  IoState* io = gsv->io;
  // The name must fit with its terminator, at most 255 characters. A truncated copy could match a
  // different file in FIO_open.
  if (io != nullptr && io->keep_open && std::strlen(name) < sizeof io->cached_name) {
    if (io->cached != 0) ForgetCached(gsv, io);
    io->cached = h;
    io->cached_kind = kKeepOpenKind;
    STR_copy(gsv, io->cached_name, name, sizeof io->cached_name);
  } else {
    FIO_close(gsv, h, 0);
  }
  return 1;
}

// Turning the cache off also closes the kept handle. The old setting is returned so that a caller
// can restore it.
int IO_keepopen(Gsv* gsv, int on) {
  IoState* io = gsv->io;
  if (io == nullptr) return 0;
  int old = io->keep_open ? 1 : 0;
  io->keep_open = on != 0;
  if (!on && io->cached != 0) ForgetCached(gsv, io);
  return old;
}

// Tests only that the path exists, so an unreadable file gives 1 here but 0 from IO_exists.
int IO_access(Gsv*, const char* name) { return name != nullptr && access(name, F_OK) == 0 ? 1 : 0; }

int ENG_ioinit(Gsv* gsv, int max_files, int cache_blocks) {
  if (gsv->io == nullptr) {
    gsv->io = static_cast<IoState*>(HEAP_alloc(gsv, gsv->heap, sizeof(IoState), kColourIoBuffer));
    if (gsv->io == nullptr) return -2;
  }
  // If the cache fails, the pool is not started, yet ENG_ioexit still calls PfExit. The exit
  // routines must therefore cope with parts that were not set up.
  if (CacheInit(gsv, cache_blocks) != 0 || PfInit(gsv, max_files) != 0) {
    ENG_ioexit(gsv);
    return -2;
  }
  return 0;
}

void ENG_ioexit(Gsv* gsv) {
  IoState* io = gsv->io;
  if (io == nullptr) return;
  // The kept handle is closed first, while its driver and the I/O state still exist.
  IO_keepopen(gsv, 0);
  FILE_unlockall(gsv);
  // The cache sits in front of pooled files, so it is released before the pool.
  CacheFree(gsv);
  PfExit(gsv);
  CmpExit(gsv);
  HEAP_free(gsv, gsv->heap, io);
  // Cleared last, since the steps above may read gsv->io. A second call then returns at once.
  gsv->io = nullptr;
}
