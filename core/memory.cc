#include "core/memory.h"

#include <cstdlib>
#include <cstring>

#include "core/error_state.h"

namespace {

// Room in front of a size-prefixed block's data; the 32-bit count takes the
// last four bytes, so the data keeps the allocator's alignment.
constexpr size_t kPrefixBytes = 16;

long g_fail_at = 0;      // allocation number that fails; 0 = none
long g_allocations = 0;  // allocations attempted
long g_live_blocks = 0;  // blocks handed out and not yet freed

// Every allocation passes here so that tests can make the n-th one fail.
bool InjectedFailure() {
  ++g_allocations;
  if (g_fail_at > 0 && --g_fail_at == 0) return true;
  return false;
}

void* RawAlloc(size_t size) {
  if (InjectedFailure()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_live_blocks;
  return p;
}

void* RawRealloc(void* block, size_t size) {
  if (InjectedFailure()) return nullptr;
  return std::realloc(block, size ? size : 1);
}

void RawFree(void* block) {
  if (!block) return;
  std::free(block);
  --g_live_blocks;
}

uint32_t* CountWord(void* data) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(data) - sizeof(uint32_t));
}

char* BlockStart(void* data) { return static_cast<char*>(data) - kPrefixBytes; }

}  // namespace

namespace kro {

int32_t OutOfMemory() { return ErrGen(kErrOutOfMemory, kOutOfMemoryText); }

bool MemNewQuiet(void** out, uint32_t size) {
  void* p = RawAlloc(size);
  if (!p) return false;
  *out = p;
  return true;
}

void MemFailAt(long n) { g_fail_at = n > 0 ? n : 0; }
long MemAllocations() { return g_allocations; }
long MemLiveBlocks() { return g_live_blocks; }

}  // namespace kro

int32_t _MemNew(void** out, uint32_t size) {
  void* p = RawAlloc(size);
  if (!p) return kro::OutOfMemory();
  *out = p;
  return 0;
}

void _MemDelete(void** block, uint32_t /*size*/) {
  if (!block) return;
  RawFree(*block);
  *block = nullptr;
}

int32_t _MemResize(void** block, uint32_t /*old_size*/, uint32_t new_size) {
  if (!*block) return _MemNew(block, new_size);
  void* p = RawRealloc(*block, new_size);
  if (!p) return kro::OutOfMemory();
  *block = p;
  return 0;
}

int32_t _MemAlloc(void** out, uint32_t size) {
  char* p = static_cast<char*>(RawAlloc(kPrefixBytes + size_t{size}));
  if (!p) return kro::OutOfMemory();
  char* data = p + kPrefixBytes;
  *CountWord(data) = size;
  *out = data;
  return 0;
}

int32_t _MemRealloc(void** block, uint32_t new_size) {
  if (!*block) return _MemAlloc(block, new_size);
  char* p = static_cast<char*>(RawRealloc(BlockStart(*block), kPrefixBytes + size_t{new_size}));
  if (!p) return kro::OutOfMemory();
  char* data = p + kPrefixBytes;
  *CountWord(data) = new_size;
  *block = data;
  return 0;
}

void _MemFree(void** block) {
  if (!block || !*block) return;
  RawFree(BlockStart(*block));
  *block = nullptr;
}

uint32_t _MemSize(const void* block) {
  if (!block) return 0;
  return *CountWord(const_cast<void*>(block));
}
