/*
 * Routes the engine's system memory through the three hooks stored in the task and keeps the count
 * of live blocks that MEM_limit compares with the limit. MEM_sethooks must run before the first
 * allocation, since the other functions call the hooks unchecked. The default hooks wrap malloc,
 * free and realloc and, when switched on by MEM_setstats, also update process-wide statistics
 * shared by all tasks.
 */
#include "fulltext/runtime/sysmem.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/ierr.h"

namespace {

// Statistics of the default allocator; process-wide and unguarded, as the
// engine runs on one thread.
struct MemStats {
  int show = 0;
  long check_count = 0;
  MemLogFn log = nullptr;
  // Usable bytes of the blocks now live: frees subtract from it, unlike the count of allocations
  // below, which only grows.
  long total = 0;
  long allocations = 0;
  long current = 0;
  long largest = 0;
  // Starts at the 32-bit maximum so that the first ordinary block replaces it.
  unsigned long smallest = 0xFFFFFFFFul;
  long pacing = 0;
};
MemStats g_stats;

void* MEM_sysalloc(Gsv*, size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr && g_stats.show) {
    long actual = static_cast<long>(malloc_usable_size(p));
    g_stats.total += actual;
    g_stats.allocations++;
    g_stats.current++;
    if (actual > g_stats.largest) g_stats.largest = actual;
    if (static_cast<unsigned long>(actual) < g_stats.smallest) g_stats.smallest = actual;
    // Equality after the increment means that a check_count of 0 never produces a line.
    if (++g_stats.pacing == g_stats.check_count) {
      g_stats.pacing = 0;
      if (g_stats.log != nullptr) {
        char line[192];
        // Both numbers describe live blocks, so this is the average size of what is still held;
        // the test avoids dividing by zero.
        long avg = g_stats.current ? g_stats.total / g_stats.current : 0;
        std::snprintf(line, sizeof line,
                      "SRK GlobalAlloc Total size: %ld, TA: %ld, Curr: %ld, Max: %ld, Min: %ld, Avg: %ld\n",
                      g_stats.total, g_stats.allocations, g_stats.current, g_stats.largest,
                      static_cast<long>(g_stats.smallest), avg);
        g_stats.log(line);
      }
    }
  }
  return p;
}

void MEM_sysfree(Gsv*, void* memory) {
  if (memory != nullptr && g_stats.show) {
    g_stats.total -= static_cast<long>(malloc_usable_size(memory));
    g_stats.current--;
  }
  std::free(memory);
}

void* MEM_sysrealloc(Gsv*, void* memory, size_t size) {
  // The old size must be taken first, because realloc may release the block.
  long before = (memory != nullptr && g_stats.show) ? static_cast<long>(malloc_usable_size(memory)) : 0;
  void* p = std::realloc(memory, size);
  if (p != nullptr && g_stats.show) g_stats.total += static_cast<long>(malloc_usable_size(p)) - before;
  return p;
}

}  // namespace

void MEM_setstats(int show, long check_count, MemLogFn log) {
  g_stats = MemStats{};
  g_stats.show = show;
  g_stats.check_count = check_count;
  g_stats.log = log;
}

int MEM_sethooks(Gsv* gsv, MemAllocHook alloc, MemFreeHook free, MemResizeHook resize) {
  // The live count restarts at zero, so blocks obtained earlier are no longer counted.
  gsv->block_limit = 0;
  gsv->live_blocks = 0;
  gsv->alloc_hook = alloc != nullptr ? alloc : MEM_sysalloc;
  gsv->free_hook = free != nullptr ? free : MEM_sysfree;
  // A caller's own allocator without a resize hook is resized by copying.
  gsv->resize_hook =
      resize != nullptr ? resize : (alloc == nullptr && free == nullptr ? MEM_sysrealloc : nullptr);
  return 0;
}

void* MEM_alloc(Gsv* gsv, size_t size, int flags) {
  if (size == 0) {
    IERR_report(gsv, 1, "0-length MEM_alloc()");
    return nullptr;
  }
  void* p = gsv->alloc_hook(gsv, size);
  if (p == nullptr) return nullptr;
  gsv->live_blocks++;
  if (flags & kMemZero) std::memset(p, 0, size);
  return p;
}

void MEM_free(Gsv* gsv, void* memory) {
  // Returning before the decrement keeps a null from lowering the live count.
  if (memory == nullptr) return;
  gsv->live_blocks--;
  gsv->free_hook(gsv, memory);
}

void* MEM_realloc(Gsv* gsv, void* memory, size_t new_size, size_t old_size, int flags) {
  if (memory == nullptr) return MEM_alloc(gsv, new_size, flags);
  if (new_size == 0) {
    IERR_report(gsv, 1, "0-length MEM_alloc()");
    return nullptr;
  }
  void* p;
  if (gsv->resize_hook != nullptr) {
    // A resize leaves the live count alone; the copying branch adds one and takes one away, with
    // the same result.
    p = gsv->resize_hook(gsv, memory, new_size);
    if (p == nullptr) return nullptr;
  } else {
    // The zero flag is removed because only the tail past old_size needs clearing, which happens
    // below for both branches.
    p = MEM_alloc(gsv, new_size, flags & ~kMemZero);
    if (p == nullptr) return nullptr;
    // old_size must be the true size of the block, as nothing here can check it. Growing from 10
    // to 40 copies 10 bytes, shrinking from 40 to 10 also copies 10.
    std::memcpy(p, memory, old_size < new_size ? old_size : new_size);
    MEM_free(gsv, memory);
  }
  if ((flags & kMemZero) && new_size > old_size) {
    std::memset(static_cast<char*>(p) + old_size, 0, new_size - old_size);
  }
  return p;
}

int MEM_limit(Gsv* gsv, int limit) {
  // Passing 0 only asks, and cannot remove a limit already set.
  if (limit != 0) gsv->block_limit = limit;
  return (gsv->block_limit != 0 && gsv->live_blocks >= gsv->block_limit) ? -2 : 0;
}

int MEM_freesession(Gsv* gsv) {
  // The hook is saved before the record is cleared, and gets a null task because the record is the
  // very block being released. The caller must not use gsv afterwards.
  MemFreeHook free_hook = gsv->free_hook;
  std::memset(static_cast<void*>(gsv), 0, sizeof(Gsv));
  free_hook(nullptr, gsv);
  return 0;
}
