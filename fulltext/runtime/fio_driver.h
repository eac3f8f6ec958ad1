// The concrete file drivers behind the I/O layer (fio.h).
//
// "UIO" is the plain-file driver of devices 2 and 3, the only one that calls
// the system; "VDEV" is the pooled-file driver of device 1, which keeps one
// slot per file name and opens and closes the system file behind it as the
// file pool (file_pool.h) decides; "Compound" holds the default operations
// that the dispatchers use for a driver's empty slots, built from the
// driver's raw read and raw write.
#ifndef FULLTEXT_RUNTIME_FIO_DRIVER_H_
#define FULLTEXT_RUNTIME_FIO_DRIVER_H_

#include <cstdint>

#include "fulltext/runtime/fio.h"

extern const FioDriver kUioDriver;
extern const FioDriver kVdevDriver;
extern const FioDriver kCompoundDriver;

// System calls of the plain-file driver. Paths are engine paths ('/').
// W32_open: access & 3 selects 0 read (existing), 1 read and write (open or
// create), 2 read and write (create or truncate; create new only with 0x40);
// 3 is refused. The system handle, -32490 when the process has no descriptor
// left, or -2 (errno kept).
int W32_open(const char* path, int access);
int W32_close(int fd);
// A position >= 0 is sought first (a failed seek gives 0). Bytes moved, or -1.
int64_t W32_read(int fd, void* buffer, int64_t count, int64_t position);
int64_t W32_write(int fd, const void* buffer, int64_t count, int64_t position);
int64_t W32_seek(int fd, int64_t distance, int origin);
// With flag 4 flushes the file to disk (-2 on failure); otherwise 0.
int W32_flush(int fd, int flags);

// Positioned transfers that leave the system file's pointer where it is (one
// system call each); the yield check and messages of UioRead and UioWrite.
int64_t UioPread(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, void* buffer);
int64_t UioPwrite(Gsv* gsv, FioHandle handle, int64_t position, int64_t count, const void* buffer);

// UIO handle of a system handle on a device, and back.
inline FioHandle UioHandle(int device, int fd) {
  return (static_cast<uint32_t>(device) << kFioDeviceShift) | (static_cast<uint32_t>(fd) & kFioOwnMask);
}
inline int UioFd(FioHandle handle) { return static_cast<int>(handle & kFioOwnMask); }

// Writes zeros from `from` up to `to` through the driver's raw write, in
// buffers of up to 8 KB; the position reached.
int64_t FioFillZeros(Gsv* gsv, const FioDriver* driver, FioHandle handle, int64_t from, int64_t to);

// Compound operations, also called directly by drivers that build on them.
int64_t CmpRead(Gsv*, const FioDriver*, FioHandle, int64_t position, int64_t count, void* buffer);
int64_t CmpWrite(Gsv*, const FioDriver*, FioHandle, int64_t position, int64_t count, const void* buffer);
int CmpGetBlock(Gsv*, const FioDriver*, FioHandle, int64_t position, int flags, uint8_t** buffer,
                void** block);
int CmpPutBlock(Gsv*, const FioDriver*, FioHandle, int64_t position, int length, int flags, uint8_t* buffer,
                void* block);
int CmpReadList(Gsv*, const FioDriver*, FioHandle, FioRange* ranges, int count);
int CmpWriteList(Gsv*, const FioDriver*, FioHandle, FioRange* ranges, int count);
int64_t CmpSetSize(Gsv*, const FioDriver*, FioHandle, int64_t size, int flags);
int CmpReadAcc(Gsv*, const FioDriver*, FioHandle, int64_t* total, int64_t position, int64_t count,
               void* buffer);
// Frees the Compound block buffers and the staging buffer of the task.
void CmpExit(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_FIO_DRIVER_H_
