// The engine's file I/O layer: handles, driver tables and the dispatchers.
//
// A file is named by a 32-bit `FioHandle`. Bit 30 puts the block cache in
// front of the file (block_cache.h); else bit 28 names the container-file
// driver, which the storage kernel registers (FIO_setcontainer); else bits
// 24-27 pick a device of the device table: 1 pooled files ("VDEV"), 2 and 3
// plain files ("UIO"). Every operation dispatches through the driver's table
// of 17 operations; an empty slot takes the "Compound" default built from the
// driver's raw transfers, or answers -32511 (seek, set mode, sync, reference
// count).
//
// Positions and sizes are 64-bit. Transfers return the bytes moved or a
// negative error; errors are posted by the driver where they arise and
// returned unchanged by the dispatchers.
//
// The I/O state (`IoState`, gsv->io) is made by ENG_ioinit at task start,
// together with the block cache and the file pool, and freed by ENG_ioexit.
#ifndef FULLTEXT_RUNTIME_FIO_H_
#define FULLTEXT_RUNTIME_FIO_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

using FioHandle = uint32_t;

// Handle layout.
inline constexpr uint32_t kFioOwnMask = 0x0000FFFF;     // slot or system handle
inline constexpr uint32_t kFioMemberMask = 0x00FF0000;  // container member number
inline constexpr int kFioMemberShift = 16;
inline constexpr uint32_t kFioDeviceMask = 0x0F000000;
inline constexpr int kFioDeviceShift = 24;
inline constexpr uint32_t kFioVdirBit = 0x10000000;        // container-file driver
inline constexpr uint32_t kFioVdirCachedBit = 0x20000000;  // container handle is cached
inline constexpr uint32_t kFioCacheBit = 0x40000000;       // block cache in front

// Devices (bits 24-27 of a handle, low 4 bits of the device flags).
inline constexpr int kFioDevPool = 1;
inline constexpr int kFioDevPlain = 2;
inline constexpr int kFioDevPlain2 = 3;
inline constexpr int kFioDeviceCount = 3;

// Device flags of FIO_open.
inline constexpr int kFioFlagDeviceMask = 0x0F;
inline constexpr int kFioFlagVdir = 0x10;
inline constexpr int kFioFlagCache = 0x40;

// Access word.
inline constexpr int kFioRead = 0;
inline constexpr int kFioUpdate = 1;
inline constexpr int kFioCreate = 2;
inline constexpr int kFioAccessMask = 3;
inline constexpr int kFioFirstOpenBits = 0x0C;  // kept for a pooled file's first open only
inline constexpr int kFioNoGapFill = 0x20;      // pooled file: no zero fill before a write
inline constexpr int kFioCreateNew = 0x40;      // create only when the file does not exist
inline constexpr int kFioNoWait = 0x8000;       // fail at once: no retries, no message

// Mode word.
inline constexpr int kFioModeKeepLonger = 0x02;
inline constexpr int kFioModeTemp = 0x20;
inline constexpr int kFioModeReadOnly = 0x80;
inline constexpr int kFioModeCached = 0x1000;

// Sync flags.
inline constexpr int kSyncClose = 0x0001;   // closing: drop cached data
inline constexpr int kSyncDrop = 0x0002;    // drop cached data without writing it
inline constexpr int kSyncWrite = 0x0004;   // write everything and flush it to disk
inline constexpr int kSyncReread = 0x1000;  // forget what is known, read the size again
inline constexpr int kSyncEmpty = 0x2000;   // empty the file (delete and re-create)
inline constexpr int kSyncDelete = 0x4000;  // close the system file, delete at last user
inline constexpr int kSyncMissingOk = 0x8000;

// Set-size flags.
inline constexpr int kSizeZeroFill = 1;
inline constexpr int kSizeAbsolute = 2;
inline constexpr int kSizeAtLeast = 4;
inline constexpr int kSizeLogical = 8;

// Block flags of getblock and putblock.
inline constexpr int kBlockSize = 1024;
inline constexpr int kBlockDirty = 0x200;
inline constexpr int kBlockWriteBack = 0x210;  // Compound write: the changed first block

// Attribute keys.
inline constexpr int kFioAttrDeviceFlags = 4;  // device flags of a pooled file's system file
inline constexpr int kFioAttrContainer = 5;    // the container handle of a member open
inline constexpr int kFioAttrSeek = 6;         // position to seek to after the open

// Message numbers of the I/O layer and its drivers.
inline constexpr int kMsgFileLock = -32000;      // (1, name)
inline constexpr int kMsgFileUnlock = -31999;    // (retries, name)
inline constexpr int kMsgStreamOpen = -32319;    // (name)
inline constexpr int kMsgTouch = -32478;         // (name)
inline constexpr int kMsgGapFill = -32474;       // (name, reached, target)
inline constexpr int kMsgTooManyFiles = -32490;  // returned by the system-call set
inline constexpr int kMsgNoPoolSlot = -32491;
inline constexpr int kMsgSeek = -32492;       // (driver, handle, distance, origin letter)
inline constexpr int kMsgWrite = -32493;      // (driver, handle, result, count)
inline constexpr int kMsgRead = -32494;       // (driver, handle, result, count)
inline constexpr int kMsgClose = -32495;      // (driver, handle)
inline constexpr int kMsgOpen = -32496;       // (driver, name, access letter)
inline constexpr int kMsgGrow = -32504;       // (name, target)
inline constexpr int kMsgWriteList = -32505;  // (name, position, got, wanted)
inline constexpr int kMsgReadList = -32506;   // (name, position, got, wanted)
inline constexpr int kMsgPutBlock = -32507;
inline constexpr int kMsgBlockRead = -32508;  // (name, position, got, expected)
inline constexpr int kMsgBadKind = -32509;
inline constexpr int kMsgNoCompound = -32510;
inline constexpr int kMsgNoOperation = -32511;  // returned, not posted
inline constexpr int kMsgNoBuffer = -32512;

// Yield reasons of the file layer.
inline constexpr int kYieldFileOp = 1;
inline constexpr int kYieldDirScan = 2;
inline constexpr int kYieldFileChange = 3;
inline constexpr int kYieldHomeSearch = 4;

// A piece of a list transfer. `buffer2` is used when `buffer` is null.
struct FioRange {
  int64_t position;
  int64_t length;
  void* buffer;
  void* buffer2;
};

// An open attribute; a list ends with key 0.
struct FioAttr {
  int32_t key;
  int64_t value;
};

struct FioDriver;

using FioOpenFn = int (*)(Gsv*, const FioDriver*, int kind, FioHandle* out, const char* name, int access,
                          int mode, const FioAttr* attrs);
using FioCloseFn = int (*)(Gsv*, const FioDriver*, FioHandle);
using FioReadFn = int64_t (*)(Gsv*, const FioDriver*, FioHandle, int64_t position, int64_t count,
                              void* buffer);
using FioWriteFn = int64_t (*)(Gsv*, const FioDriver*, FioHandle, int64_t position, int64_t count,
                               const void* buffer);
// getblock: *buffer receives the block's 1,024 bytes, *block the driver's token.
using FioGetBlockFn = int (*)(Gsv*, const FioDriver*, FioHandle, int64_t position, int flags,
                              uint8_t** buffer, void** block);
using FioPutBlockFn = int (*)(Gsv*, const FioDriver*, FioHandle, int64_t position, int length, int flags,
                              uint8_t* buffer, void* block);
using FioListFn = int (*)(Gsv*, const FioDriver*, FioHandle, FioRange* ranges, int count);
using FioSizeFn = int64_t (*)(Gsv*, const FioDriver*, FioHandle);
using FioSetSizeFn = int64_t (*)(Gsv*, const FioDriver*, FioHandle, int64_t size, int flags);
using FioSeekFn = int64_t (*)(Gsv*, const FioDriver*, FioHandle, int64_t distance, int origin);
using FioSetModeFn = int (*)(Gsv*, const FioDriver*, FioHandle, int access, int mode_bits, int set);
using FioSyncFn = int (*)(Gsv*, const FioDriver*, FioHandle, int flags);
using FioRefCountFn = int (*)(Gsv*, const FioDriver*, FioHandle);
using FioReadAccFn = int (*)(Gsv*, const FioDriver*, FioHandle, int64_t* total, int64_t position,
                             int64_t count, void* buffer);

// A driver: its name and 17 operations in slot order.
struct FioDriver {
  const char* name;
  FioOpenFn open;          // 1
  FioCloseFn close;        // 2
  FioReadFn read;          // 3
  FioWriteFn write;        // 4
  FioReadFn raw_read;      // 5
  FioWriteFn raw_write;    // 6
  FioGetBlockFn getblock;  // 7
  FioPutBlockFn putblock;  // 8
  FioListFn readlist;      // 9
  FioListFn writelist;     // 10
  FioSizeFn size;          // 11
  FioSetSizeFn setsize;    // 12
  FioSeekFn seek;          // 13
  FioSetModeFn setmode;    // 14
  FioSyncFn sync;          // 15
  FioRefCountFn refcount;  // 16
  FioReadAccFn readacc;    // 17
};

// The container driver's block mapping: turns `count` member ranges of 1 KB
// blocks into positions of the container file. 0 when all were mapped; 1
// when the ranges are not whole blocks (nothing changed); -2 on failure.
using VdirMapBlocksFn = int (*)(Gsv*, FioHandle member, FioRange* ranges, int count);

// Registers the container-file driver and its block mapping (process-wide;
// the storage kernel calls it once). Until then device flag 0x10 and handle
// bit 28 have no driver and fail with -2.
void FIO_setcontainer(const FioDriver* driver, VdirMapBlocksFn map_blocks);
const FioDriver* FIO_container();
VdirMapBlocksFn FIO_containermap();

struct CmpBlock;
struct FilePool;
struct FileLock;
struct DlfdTable;

// Per-task I/O state.
struct IoState {
  int32_t opened;
  int32_t open_failed;
  int32_t blocks_loaded;
  int32_t flushes;  // system files flushed to disk (fdatasync)
  // One-handle open cache.
  bool keep_open;
  FioHandle cached;  // 0 when none
  int cached_kind;
  char cached_name[256];
  CmpBlock* blocks;  // Compound getblock buffers
  uint8_t* staging;  // 64 KB Compound list buffer, made on first use
  FilePool* pool;    // pooled-file slots (file_pool.h)
  FileLock* locks;   // this task's locked files (file_lock.h)
  DlfdTable* dlfd;   // named descriptors, made on first use (dlfd.h)
};

inline constexpr int kFioStagingSize = 64 * 1024;
inline constexpr int kFioDefaultCacheBlocks = 1024;

// The driver of a handle (never null for a handle that names a known driver);
// null for a handle whose device is 0 or unknown.
const FioDriver* FIO_driver(FioHandle handle);
// The table of device `index` (1..3), or null.
const FioDriver* FIO_device(int index);

// Dispatchers. Each returns the driver's result unchanged.
int FIO_open(Gsv* gsv, int device_flags, FioHandle* out, const char* name, int access, int mode,
             const FioAttr* attrs);
// Kinds 1, 2, 4, 5 through the pooled-file device (cached with `cached`);
// kinds 3 and 6 plain files. Kind 1 is a temporary file: a null name takes a
// fresh temporary name. Any other kind is internal error -32509.
int FIO_openkind(Gsv* gsv, int kind, int cached, FioHandle* out, const char* name, int access, int mode,
                 const FioAttr* attrs);
// Syncs with flags | 1 (when the driver has sync), then closes. The sync's
// error if there was one, else the close's result.
int FIO_close(Gsv* gsv, FioHandle handle, int flags);
int64_t FIO_read(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer);
int64_t FIO_write(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const void* buffer);
int FIO_getblock(Gsv* gsv, FioHandle handle, int64_t position, int flags, uint8_t** buffer, void** block);
int FIO_putblock(Gsv* gsv, FioHandle handle, int64_t position, int length, int flags, uint8_t* buffer,
                 void* block);
int FIO_readlist(Gsv* gsv, FioHandle handle, FioRange* ranges, int count);
int FIO_writev(Gsv* gsv, FioHandle handle, FioRange* ranges, int count);
int64_t FIO_size(Gsv* gsv, FioHandle handle);
// The bytes of a pooled plain file as its mapping shows them, and in *size
// how many: null where the file is read without one. For prefetching only:
// the mapping goes at the file's next write or close, and bytes of the file
// the block cache holds changed are not seen in it.
const uint8_t* FIO_mapped(Gsv* gsv, FioHandle handle, int64_t* size);
// A read of a pooled plain file served by its mapping, as FIO_read serves it
// but without asking the block cache: the count, -2 on failure, or -1,
// having done nothing, where the file has no mapping or the range is not in
// it (FIO_read then reads it). A file is mapped only while it is open to
// read only and unwritten, so the cache holds nothing of it that is newer.
int64_t FIO_readmapped(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer);
int64_t FIO_setsize(Gsv* gsv, FioHandle handle, int64_t size, int flags);
int64_t FIO_seek(Gsv* gsv, FioHandle handle, int64_t distance, int origin);
int FIO_setmode(Gsv* gsv, FioHandle handle, int access, int mode_bits, int set);
int FIO_sync(Gsv* gsv, FioHandle handle, int flags);
int FIO_refcount(Gsv* gsv, FioHandle handle);
int FIO_readacc(Gsv* gsv, int64_t* total, FioHandle handle, int64_t position, int64_t count, void* buffer);
// Closes the system file behind a pooled-file handle (the handle stays
// valid); 0 for other handles.
int FIO_unpool(Gsv* gsv, FioHandle handle);
int FIO_touch(Gsv* gsv, int device_flags, const char* name);
// Index of `key` in a 0-terminated attribute list, or -2.
int FIO_attr(const FioAttr* attrs, int key);
// 4-byte values in the machine's order; 0 or -2.
int FIO_get32(Gsv* gsv, FioHandle handle, int64_t position, uint32_t* value);
int FIO_put32(Gsv* gsv, FioHandle handle, int64_t position, uint32_t value);
// 2 * count bytes; the number of 16-bit values moved (0 for count <= 0).
int64_t FIO_get16n(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, uint16_t* values);
int64_t FIO_put16n(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const uint16_t* values);

// Stdio-like family: plain files (device 2), or with access bit 0x80 pooled
// and cached files (flags 0x41). The handle, or 0 on failure.
inline constexpr int kFopenPooled = 0x80;
FioHandle IO_fopen(Gsv* gsv, const char* name, int access);
int IO_fclose(Gsv* gsv, FioHandle handle);
int64_t IO_fread(Gsv* gsv, FioHandle handle, void* buffer, int64_t count);
int64_t IO_fwrite(Gsv* gsv, FioHandle handle, const void* buffer, int64_t count);
int64_t IO_fseek(Gsv* gsv, FioHandle handle, int64_t distance, int origin);
// FIO_sync with flag 4; a driver without sync counts as success.
int IO_fsync(Gsv* gsv, FioHandle handle);
int64_t IO_fsize(Gsv* gsv, FioHandle handle);
// 1 when the file can be opened for reading (kept open when the one-handle
// cache is on), else 0.
int IO_exists(Gsv* gsv, const char* name);
// Turns the one-handle open cache on or off; the previous setting.
int IO_keepopen(Gsv* gsv, int on);
// 1 when the path exists, else 0.
int IO_access(Gsv* gsv, const char* name);

// Task start and end: the I/O state, the block cache (cache_blocks, 0 =
// 1,024) and the file pool (max_files, 0 = 50). 0 or -2.
int ENG_ioinit(Gsv* gsv, int max_files, int cache_blocks);
void ENG_ioexit(Gsv* gsv);

// The file name of a handle for messages (file_pool.cc).
const char* DlfdHandleName(Gsv* gsv, FioHandle handle);

#endif  // FULLTEXT_RUNTIME_FIO_H_
