// The size of an open file, for the core's own readers that take a file in
// one read (the record enumerator). Not a call of the core's interface.
#ifndef PLATFORM_CAIRN_CAIRN_FILE_SIZE_H_
#define PLATFORM_CAIRN_CAIRN_FILE_SIZE_H_

#include <cstdint>

#include "platform/cairn/cairn_types.h"

// Sets *size to the file's length in bytes. CAIRN_ERR_BAD_HANDLE for a handle
// that is not an open file, CAIRN_ERR_FILE_IO when the system cannot tell.
CairnStatus CairnFileSizeOf(CairnFileHandle file, uint64_t* size);

#endif  // PLATFORM_CAIRN_CAIRN_FILE_SIZE_H_
