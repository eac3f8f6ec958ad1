// Engine heaps.
//
// A heap is a chain of pages taken from system memory (MEM_alloc). It hands
// out zero-filled blocks of 1 to kHeapMaxBlock bytes by best fit with an
// exact-fit shortcut, merges free neighbours on release and gives an emptied
// page back to the system. Blocks of kHugeThreshold bytes and more, asked for
// through HEAP_alloc_huge, come straight from system memory and are recorded on
// the heap, so HEAP_destroy frees everything a heap ever handed out.
//
// Ownership: the module that takes a block frees it, to the heap it came from;
// a module that made a sub-heap (HEAP_create) may instead drop it whole with
// HEAP_destroy. The task heap ("HEAP0", gsv->heap) lives until the task ends.
//
// Layout on 64-bit. Every block starts with a 4-byte header and all block
// sizes are multiples of 8, with the page's block area placed so that the
// data of every block is 8-byte aligned (enough for every scalar and pointer).
// Header word 0 (u16): bit 15 allocated, bit 14 coloured, low bits size/2 (a
// free block uses 15 bits). Word 1 (u16): 0xD800 | colour for a coloured
// block, else 0. A free block (at least 8 bytes, so a 1-byte request takes an
// 8-byte block) holds, after its size word, the links of the list of free
// blocks of its size. Each heap keeps an index beside its pages (free blocks
// by size, pages by address, free-block starts per page), so an allocation
// takes the best fit and a release finds its page and free neighbours in
// constant time, however many blocks are live. Blocks of requests up to 64
// bytes are released onto a stack of their size without merging, so that
// small blocks come and go as from size-class free lists; a page whose last
// allocated block goes is given back whole all the same. A heap holds at most
// 2047 pages at once; past that it is out of memory.
//
// Failures: exhausted memory returns null without a message (callers post
// their own out-of-memory number), except that debug flag 0x8000 posts
// -31872/-31871 at level 4. Misuse (size 0, a size above the limit, freeing a
// block that is not an allocated block of the heap) is an internal error
// (IERR_report) and returns null or -2. A size is never taken modulo 2^16:
// requests above kHeapMaxBlock are refused.
#ifndef FULLTEXT_RUNTIME_HEAP_H_
#define FULLTEXT_RUNTIME_HEAP_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr size_t kHeapMaxBlock = 0x7FF0;  // largest HEAP_alloc request
inline constexpr size_t kHugeThreshold = 8192;   // HEAP_alloc_huge goes huge from here
inline constexpr int kColourDefault = -1;
inline constexpr int kColourReserve = 4;
inline constexpr int kColourApi = 13;
inline constexpr int kColourMsgText = 21;
inline constexpr int kColourIoBuffer = 22;
inline constexpr int kColourDescriptor = 40;
inline constexpr int kColourDriver = 62;
inline constexpr int kHeapDefaultReserve = 8192;

struct HeapPage;
struct HugeBlock;
struct HeapIndex;

struct Heap {
  HeapPage* first_page;
  HugeBlock* huge;  // huge records, oldest first
  HugeBlock* huge_tail;
  uint16_t check;   // low 12 bits 0x329
  uint32_t growth;  // size of the next page, doubling up to 0x8000
  Heap* next;       // chain of the task's heaps, from the task heap
  char name[24];
  int32_t reserve_enabled;
  int32_t reserve_size;
  void* reserve_block;
  HeapIndex* index;  // free blocks by size and pages by address (heap.cc)
};

struct HeapRoot {
  void* lock;
  Heap heap0;       // the task heap
  uint32_t checks;  // completed HEAP_check runs
  uint8_t colour_stats[192];
};

// Zeroed block of `size` bytes (1..kHeapMaxBlock) or null.
void* HEAP_alloc(Gsv* gsv, Heap* heap, size_t size, int colour);
// 0, or -2 when `block` is not an allocated block of `heap` (null included).
int HEAP_free(Gsv* gsv, Heap* heap, void* block);
// Frees a block of the task heap when not null; 0 for null.
int HEAP_freeif(Gsv* gsv, void* block);
// Moves a block to a new one of `size` bytes, copying the smaller size; a null
// block allocates. The colour must be the block's. Null on failure; when the
// new allocation fails the old block is left as it was.
void* HEAP_realloc(Gsv* gsv, Heap* heap, void* block, size_t size, int colour);
// Heap copy of a NUL-terminated text, or null.
char* HEAP_strdup(Gsv* gsv, Heap* heap, const char* text, int colour);
// Zeroed block of any size: below kHugeThreshold a HEAP_alloc block, else a
// huge block. Null on failure.
void* HEAP_alloc_huge(Gsv* gsv, Heap* heap, size_t size, int colour);
// Frees a huge block or any small block of the heap; 0 or -2.
int HEAP_free_huge(Gsv* gsv, Heap* heap, void* block);
// Resizes a block of either kind (a huge block stays huge); null on failure.
void* HEAP_realloc_huge(Gsv* gsv, Heap* heap, void* block, size_t size, int colour);
// New sub-heap, chained after the task heap, or null. Sizes in KB; 0 means
// 16 KB (first page, at most 63 KB) and 4 KB (growth). The name is cut to 23.
Heap* HEAP_create(Gsv* gsv, unsigned first_kb, unsigned growth_kb, const char* name);
// Returns every page and huge block to the system. The task heap's record
// stays; a sub-heap's record is freed. 0.
int HEAP_destroy(Gsv* gsv, Heap* heap);
// Holds a reserve block of `size` bytes (0 = 8,192) for the moment the
// system runs out of memory. 0 or -2.
int HEAP_setreserve(Gsv* gsv, Heap* heap, int size);
// Walks and checks the heap; mode > 0 also posts a statistics line at level 7.
// 0, or -2 after "HEAP_check Failed".
int HEAP_check(Gsv* gsv, Heap* heap, int mode);

// Test hook: with n >= 0 the allocation after the next n (HEAP_alloc,
// HEAP_alloc_huge, HEAP_realloc_huge, and what calls them) fails, once; -1
// turns the hook off. Returns the allocations seen since the last call.
long HEAP_failafter(long n);

// Usage totals of a heap, as HEAP_check counts them.
struct HeapTotals {
  size_t used_bytes, used_blocks, free_bytes, free_blocks, pages;
};
int HEAP_totals(Gsv* gsv, Heap* heap, HeapTotals* out);

// Posts the heap's totals ("Heap <name>: ...") at `level`.
void HEAP_stats(Gsv* gsv, Heap* heap, int level);

// Task start and end: the heap root with the task heap inside it, and the exit
// functions that take them down.
int HEAP_rootinit(Gsv* gsv);
int ENG_heapinit(Gsv* gsv);
void HEAP_rootfree(Gsv* gsv);
void ENG_heapexit(Gsv* gsv);
int ENG_heapcheck(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_HEAP_H_
