// Files by handle: open, create, position, read, write, close, delete.
//
// The handle belongs to the caller that opened it, who closes it with
// CairnFileClose. Calls on an unknown handle return CAIRN_ERR_BAD_HANDLE.
#ifndef PLATFORM_CAIRN_CAIRN_FILE_H_
#define PLATFORM_CAIRN_CAIRN_FILE_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opening modes of CairnFileOpen.
#define CAIRN_FILE_READ 0x0000
#define CAIRN_FILE_READWRITE 0x0002

// Opens an existing file. CAIRN_ERR_NO_SUCH_FILE when there is none.
CAIRN_API CairnStatus CairnFileOpen(const char* path, uint16_t mode, CairnFileHandle* file);
// Creates a new file for reading and writing, truncating one that exists.
// `type` is a four-character file type kept for callers ("TIFF"); it does not
// change the file.
CAIRN_API CairnStatus CairnFileCreate(const char* path, const char* type, CairnFileHandle* file);
// Sets the position, counted from the start of the file.
CAIRN_API CairnStatus CairnFileSeek(CairnFileHandle file, uint32_t position);
// Reads the position.
CAIRN_API CairnStatus CairnFileTell(CairnFileHandle file, uint32_t* position);
// Writes `count` bytes at the position. CAIRN_ERR_FILE_IO when not all went.
CAIRN_API CairnStatus CairnFileWrite(CairnFileHandle file, const void* data, uint32_t count);
// Reads up to `count` bytes; *done (may be null) gets the number read, fewer
// only at the end of the file.
CAIRN_API CairnStatus CairnFileRead(CairnFileHandle file, void* data, uint32_t count, uint32_t* done);
// Closes the file.
CAIRN_API CairnStatus CairnFileClose(CairnFileHandle file);
// Deletes the file at `path`. CAIRN_ERR_NO_SUCH_FILE when there is none.
CAIRN_API CairnStatus CairnFileDelete(const char* path);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_FILE_H_
