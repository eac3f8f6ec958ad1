// System memory: the thin layer under the engine heaps.
//
// MEM_alloc and its companions call the three allocator hooks kept in the task
// (malloc, free and realloc unless ENG_start's options name others) and count
// the live system blocks. Memory from MEM_alloc is owned by the caller and
// goes back through MEM_free or MEM_realloc of the same task.
#ifndef FULLTEXT_RUNTIME_SYSMEM_H_
#define FULLTEXT_RUNTIME_SYSMEM_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

inline constexpr int kMemZero = 0x8000;  // MEM_alloc flag: zero-fill

// Memory or null. Size 0 is an internal error ("0-length MEM_alloc()") and
// gives null. Flag kMemZero zero-fills; other bits have no effect. The block
// limit is not enforced here: callers ask MEM_limit.
void* MEM_alloc(Gsv* gsv, size_t size, int flags);
// Returns memory through the free hook; null is ignored.
void MEM_free(Gsv* gsv, void* memory);
// Moves or resizes memory; null memory allocates. With kMemZero the bytes past
// old_size are zeroed when the block grew. Null on failure, the old block kept.
void* MEM_realloc(Gsv* gsv, void* memory, size_t new_size, size_t old_size, int flags);
// Stores a non-zero limit of live blocks; -2 when a limit is set and the live
// count has reached it, else 0.
int MEM_limit(Gsv* gsv, int limit);
// Clears the allocator fields and installs the hooks (null = default). 0.
int MEM_sethooks(Gsv* gsv, MemAllocHook alloc, MemFreeHook free, MemResizeHook resize);
// Clears the whole task record and hands its memory to the free hook. 0.
int MEM_freesession(Gsv* gsv);

// Process-wide allocation statistics of the default allocator: with `show`
// non-zero every allocation and free is counted, and every `check_count`
// allocations one statistics line goes to `log` (the platform's log print).
using MemLogFn = void (*)(const char* line);
void MEM_setstats(int show, long check_count, MemLogFn log);

#endif  // FULLTEXT_RUNTIME_SYSMEM_H_
