/*
 * Keeps zeroed byte blocks in one process-wide handle table and reaches them by handle. Each call
 * looks its block up again, and a lock count in the block decides whether it may be resized. The
 * byte vector may move when it grows, which is why a resize needs a count of zero.
 */
#include "platform/cairn/cairn_mem.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/cairn/cairn_status.h"
#include "platform/cairn/handle_table.h"

namespace {

struct Block {
  uint16_t type_id = 0;
  uint32_t locks = 0;
  std::vector<unsigned char> bytes;  // never empty, so a lock never gives null
  // The size the caller asked for; it is 0 for an empty block, whose vector still holds one byte.
  uint32_t size = 0;
};

cairn::HandleTable<Block>& Blocks() {
  static auto* table = new cairn::HandleTable<Block>(cairn::HandleKind::kMemory);
  return *table;
}

}  // namespace

CairnStatus CairnMemAlloc(uint16_t type_id, uint32_t size, CairnMemHandle* handle) {
  if (!handle) return CAIRN_ERR_BAD_ARGUMENT;
  *handle = 0;
  if (size > CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
  auto block = std::unique_ptr<Block>(new (std::nothrow) Block);
  if (!block) return CAIRN_ERR_MEMORY;
  try {
    block->bytes.assign(size == 0 ? 1 : size, 0);
  } catch (const std::bad_alloc&) {
    return CAIRN_ERR_MEMORY;
  }
  block->type_id = type_id;
  block->size = size;
  *handle = Blocks().Add(std::move(block));
  // A zero handle from the table means the block was not added.
  return *handle ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

void* CairnMemLock(CairnMemHandle handle) {
  Block* block = Blocks().Get(handle);
  if (!block) return nullptr;
  ++block->locks;
  return block->bytes.data();
}

CairnStatus CairnMemUnlock(CairnMemHandle handle) {
  Block* block = Blocks().Get(handle);
  if (!block) return CAIRN_ERR_BAD_HANDLE;
  // Refusing here keeps the unsigned count from wrapping below zero, which would leave the block
  // locked for good.
  if (block->locks == 0) return CAIRN_ERR_BAD_ARGUMENT;
  --block->locks;
  return CAIRN_NOERROR;
}

CairnStatus CairnMemFree(CairnMemHandle handle) {
  return Blocks().Remove(handle) ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}

CairnStatus CairnMemRealloc(CairnMemHandle handle, uint32_t size) {
  Block* block = Blocks().Get(handle);
  if (!block) return CAIRN_ERR_BAD_HANDLE;
  if (block->locks) return CAIRN_ERR_BAD_ARGUMENT;
  if (size > CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
  try {
    block->bytes.resize(size == 0 ? 1 : size, 0);
    // Matters when growing from size 0: the vector already has one byte, which a caller may have
    // written through a lock, and resize would keep it. Growing from 0 to 10 therefore clears
    // bytes 0 to 9.
    if (size > block->size) std::memset(block->bytes.data() + block->size, 0, size - block->size);
  } catch (const std::bad_alloc&) {
    return CAIRN_ERR_MEMORY;
  }
  // Reached only once the vector has its new length; a failed resize leaves the old size and
  // contents in place.
  block->size = size;
  return CAIRN_NOERROR;
}

uint32_t CairnMemSize(CairnMemHandle handle) {
  Block* block = Blocks().Get(handle);
  return block ? block->size : 0;
}

void CairnMemFill(void* dest, uint32_t count, uint8_t value) {
  if (dest && count) std::memset(dest, value, count);
}

void CairnMemCopy(void* dest, const void* src, uint32_t count) {
  if (dest && src && count) std::memmove(dest, src, count);
}
