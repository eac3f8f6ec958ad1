// Memory handles: movable blocks named by a 32-bit handle.
//
// A block is allocated with a type id (who made it, for diagnostics), locked to
// get its address, and unlocked when the address is no longer used. The
// address stays valid while any lock is held; a resize of a locked block is
// refused. The caller that allocates a block owns it and frees it with
// CairnMemFree (a locked block can be freed; its address then dies).
// Blocks hold at most CAIRN_MEM_MAX_SIZE bytes. Calls on an unknown or freed
// handle return CAIRN_ERR_BAD_HANDLE (CairnMemLock returns null).
#ifndef PLATFORM_CAIRN_CAIRN_MEM_H_
#define PLATFORM_CAIRN_CAIRN_MEM_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_MEM_MAX_SIZE 0x7FFFFFFFu

// Allocates `size` zeroed bytes; the handle goes to *handle (0 on failure).
CAIRN_API CairnStatus CairnMemAlloc(uint16_t type_id, uint32_t size, CairnMemHandle* handle);
// Locks the block and returns its address, or null for a bad handle.
CAIRN_API void* CairnMemLock(CairnMemHandle handle);
// Undoes one lock. CAIRN_ERR_BAD_ARGUMENT when the block is not locked.
CAIRN_API CairnStatus CairnMemUnlock(CairnMemHandle handle);
// Frees the block.
CAIRN_API CairnStatus CairnMemFree(CairnMemHandle handle);
// Changes the size; new bytes are zero. CAIRN_ERR_BAD_ARGUMENT while locked.
CAIRN_API CairnStatus CairnMemRealloc(CairnMemHandle handle, uint32_t size);
// The block's size in bytes, 0 for a bad handle.
CAIRN_API uint32_t CairnMemSize(CairnMemHandle handle);
// Fills `count` bytes at `dest` with `value`.
CAIRN_API void CairnMemFill(void* dest, uint32_t count, uint8_t value);
// Copies `count` bytes; the areas may overlap.
CAIRN_API void CairnMemCopy(void* dest, const void* src, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_MEM_H_
