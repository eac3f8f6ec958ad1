#include "fulltext/runtime/heap.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/sysmem.h"

struct HeapPage {
  HeapPage* next;
  uint8_t* data;        // first byte of the block area
  uint32_t first_free;  // offset of the first free block, kNoLink when none
  uint32_t data_size;   // bytes in the block area, a multiple of 8
  uint32_t max_free;    // size of the largest free block, exact after a full scan
  uint16_t marker;
};

struct HugeBlock {
  HugeBlock* next;
  void* memory;
  size_t size;
  int32_t colour;
  uint16_t marker;
};

namespace {

constexpr uint16_t kPageMarker = 0x218;
constexpr uint16_t kHeapMarker = 0x329;
constexpr uint16_t kHugeMarker = 0x34F5;
constexpr uint32_t kNoLink = 0xFFFFFFFFu;
constexpr uint16_t kAllocBit = 0x8000;
constexpr uint16_t kColourBit = 0x4000;
constexpr uint16_t kColourTag = 0xD800;
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kMinBlock = 8;
// The block area starts 36 bytes into a page: past the page header, and at an
// address that is 4 modulo 8, so that block data (after the 4-byte header) is
// 8-byte aligned.
constexpr size_t kPageHeader = 36;
static_assert(sizeof(HeapPage) <= kPageHeader);
constexpr uint32_t kMaxGrowth = 0x8000;
constexpr uint32_t kMaxFirstPage = 63 * 1024;
constexpr char kPermanentText[] = "QUARRY";

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t FreeSize(const uint8_t* b) { return (Load16(b) & 0x7FFFu) * 2u; }
inline uint32_t UsedSize(const uint8_t* b) { return (Load16(b) & 0x3FFFu) * 2u; }
inline void SetFree(uint8_t* b, uint32_t size, uint32_t link) {
  Store16(b, static_cast<uint16_t>(size / 2));
  Store16(b + 2, 0);
  Store32(b + 4, link);
}

int MapColour(const Gsv* gsv, int colour) {
  if (colour < 0) return kColourDefault;
  if (!(gsv->debug & kDebugColours) && colour >= 9 && colour <= 63) return kColourDefault;
  return colour & 0x3FF;
}

inline uint32_t BlockSize(size_t request) {
  return std::max<uint32_t>(kMinBlock, static_cast<uint32_t>((request + kHeaderSize + 7) & ~size_t{7}));
}

void LinkPage(Heap* heap, HeapPage* page) {
  HeapPage** tail = &heap->first_page;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = page;
}

HeapPage* NewPage(Gsv* gsv, Heap* heap, size_t total) {
  auto* raw = static_cast<uint8_t*>(MEM_alloc(gsv, total, 3));
  if (raw == nullptr) return nullptr;
  auto* page = reinterpret_cast<HeapPage*>(raw);
  page->next = nullptr;
  page->data = raw + kPageHeader;
  page->data_size = static_cast<uint32_t>((total - kPageHeader) & ~size_t{7});
  page->first_free = 0;
  page->max_free = page->data_size;
  page->marker = kPageMarker;
  SetFree(page->data, page->data_size, kNoLink);
  LinkPage(heap, page);
  return page;
}

void UnlinkPage(Gsv* gsv, Heap* heap, HeapPage* page) {
  for (HeapPage** p = &heap->first_page; *p != nullptr; p = &(*p)->next) {
    if (*p == page) {
      *p = page->next;
      break;
    }
  }
  page->marker = 0;
  MEM_free(gsv, page);
}

struct Fit {
  HeapPage* page = nullptr;
  uint32_t prev = kNoLink;
  uint32_t off = kNoLink;
  uint32_t size = 0;
};

// Best fit over the pages from `from` on, with an exact-fit exit.
bool FindFit(Heap* heap, HeapPage* from, uint32_t need, Fit* fit) {
  *fit = Fit{};
  for (HeapPage* page = from != nullptr ? from : heap->first_page; page != nullptr; page = page->next) {
    if (page->max_free < need) continue;
    uint32_t largest = 0;
    uint32_t prev = kNoLink;
    for (uint32_t off = page->first_free; off != kNoLink;) {
      uint8_t* b = page->data + off;
      uint32_t size = FreeSize(b);
      largest = std::max(largest, size);
      if (size == need) {
        *fit = Fit{page, prev, off, size};
        return true;
      }
      if (size > need && (fit->page == nullptr || size < fit->size)) *fit = Fit{page, prev, off, size};
      prev = off;
      off = Load32(b + 4);
    }
    page->max_free = largest;
  }
  return fit->page != nullptr;
}

void* TakeBlock(const Fit& fit, uint32_t need, int colour) {
  HeapPage* page = fit.page;
  uint8_t* b = page->data + fit.off;
  uint32_t link = Load32(b + 4);
  uint32_t size = fit.size;
  if (size - need >= kMinBlock) {
    uint32_t rest = fit.off + need;
    SetFree(page->data + rest, size - need, link);
    link = rest;
    size = need;
  }
  if (fit.prev == kNoLink) {
    page->first_free = link;
  } else {
    Store32(page->data + fit.prev + 4, link);
  }
  uint16_t w0 = static_cast<uint16_t>(kAllocBit | (size / 2));
  uint16_t w1 = 0;
  if (colour != kColourDefault) {
    w0 |= kColourBit;
    w1 = static_cast<uint16_t>(kColourTag | colour);
  }
  Store16(b, w0);
  Store16(b + 2, w1);
  std::memset(b + kHeaderSize, 0, size - kHeaderSize);
  return b + kHeaderSize;
}

bool HeapValid(const Heap* heap) { return heap != nullptr && (heap->check & 0xFFF) == kHeapMarker; }

int ReleaseReserve(Gsv* gsv, Heap* heap);

// Finds the page and offset of an allocated block's header; false for
// anything that is not one.
bool FindBlock(Heap* heap, void* block, HeapPage** page_out, uint32_t* off_out) {
  if (block == nullptr) return false;
  auto* b = static_cast<uint8_t*>(block) - kHeaderSize;
  for (HeapPage* page = heap->first_page; page != nullptr; page = page->next) {
    if (b < page->data || b >= page->data + page->data_size) continue;
    auto off = static_cast<uint32_t>(b - page->data);
    if (off % 8 != 0) return false;
    uint16_t w0 = Load16(b);
    if (!(w0 & kAllocBit)) return false;
    if ((w0 & kColourBit) && (Load16(b + 2) & 0xFC00) != kColourTag) return false;
    uint32_t size = UsedSize(b);
    if (size < kMinBlock || size % 8 != 0 || off + size > page->data_size) return false;
    *page_out = page;
    *off_out = off;
    return true;
  }
  return false;
}

// Returns an allocated block to its page's free list, merging neighbours, and
// the page to the system when it is empty. False when `block` is not an
// allocated block of the heap.
bool Release(Gsv* gsv, Heap* heap, void* block) {
  HeapPage* page;
  uint32_t off;
  if (!FindBlock(heap, block, &page, &off)) return false;
  uint8_t* b = page->data + off;
  uint32_t size = UsedSize(b);
  Store16(b, static_cast<uint16_t>(size / 2));  // flags cleared: a second free is refused
  if (gsv->debug & kDebugHeapCheck) std::memset(b + kMinBlock, '?', size - kMinBlock);
  uint32_t prev = kNoLink;
  uint32_t next = page->first_free;
  while (next != kNoLink && next < off) {
    prev = next;
    next = Load32(page->data + next + 4);
  }
  uint32_t cur;
  if (prev != kNoLink && prev + FreeSize(page->data + prev) == off) {
    cur = prev;
    size += FreeSize(page->data + prev);
    SetFree(page->data + cur, size, next);
  } else {
    cur = off;
    SetFree(b, size, next);
    if (prev == kNoLink) {
      page->first_free = off;
    } else {
      Store32(page->data + prev + 4, off);
    }
  }
  if (next != kNoLink && cur + size == next) {
    uint8_t* n = page->data + next;
    size += FreeSize(n);
    SetFree(page->data + cur, size, Load32(n + 4));
  }
  page->max_free = std::max(page->max_free, size);
  if (page->first_free == 0 && FreeSize(page->data) == page->data_size) UnlinkPage(gsv, heap, page);
  return true;
}

void Rearm(Gsv* gsv, Heap* heap) {
  if (heap->reserve_enabled && heap->reserve_block == nullptr) {
    heap->reserve_block = HEAP_alloc(gsv, heap, static_cast<size_t>(heap->reserve_size), kColourReserve);
  }
}

int ReleaseReserve(Gsv* gsv, Heap* heap) {
  if (!heap->reserve_enabled || heap->reserve_block == nullptr) return 0;
  void* block = heap->reserve_block;
  heap->reserve_block = nullptr;
  Release(gsv, heap, block);
  MSG_push(gsv, kMsgWarn, kMsgReserveSpent);
  return 1;
}

bool InitHeap(Gsv* gsv, Heap* heap, size_t first_size, uint32_t growth, const char* name) {
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
  heap->check = kHeapMarker;
  heap->growth = std::min(growth, kMaxGrowth);
  heap->reserve_size = kHeapDefaultReserve;
  if (name != nullptr) {
    std::strncpy(heap->name, name, sizeof heap->name - 1);
  }
  return NewPage(gsv, heap, first_size) != nullptr;
}

void FreeAll(Gsv* gsv, Heap* heap) {
  for (HugeBlock* h = heap->huge; h != nullptr; h = h->next) MEM_free(gsv, h->memory);
  heap->huge = heap->huge_tail = nullptr;
  HeapPage* page = heap->first_page;
  heap->first_page = nullptr;
  while (page != nullptr) {
    HeapPage* next = page->next;
    page->marker = 0;
    MEM_free(gsv, page);
    page = next;
  }
  heap->reserve_block = nullptr;
}

int CheckFailed(Gsv* gsv) {
  IERR_failed(gsv, "HEAP_check");
  return -2;
}

// Moves a page block of the (mapped) colour `colour` to a new block from
// `alloc`, copying the smaller size. Null after `failure` for a bad block or a
// colour mismatch; null, with the old block intact, when `alloc` fails.
void* MoveSmallBlock(Gsv* gsv, Heap* heap, void* block, size_t size, int colour,
                     void* (*alloc)(Gsv*, Heap*, size_t, int), const char* failure) {
  HeapPage* page;
  uint32_t off;
  if (!FindBlock(heap, block, &page, &off)) {
    IERR_report(gsv, -1, failure);
    return nullptr;
  }
  uint8_t* b = page->data + off;
  int block_colour = (Load16(b) & kColourBit) ? (Load16(b + 2) & 0x3FF) : kColourDefault;
  if (block_colour != colour) {
    IERR_report(gsv, -1, failure);
    return nullptr;
  }
  size_t old_size = UsedSize(b) - kHeaderSize;
  void* fresh = alloc(gsv, heap, size, colour);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(old_size, size));
  Release(gsv, heap, block);
  return fresh;
}

}  // namespace

void* HEAP_alloc(Gsv* gsv, Heap* heap, size_t size, int colour) {
  if (size == 0) {
    IERR_report(gsv, 1, "0-length HEAP_alloc()");
    return nullptr;
  }
  if (size > kHeapMaxBlock) {
    IERR_report(gsv, 1, "HEAP_alloc(%d > %d)", static_cast<long>(size), static_cast<int>(kHeapMaxBlock));
    return nullptr;
  }
  if (!HeapValid(heap)) {
    IERR_report(gsv, 1, "HEAP_alloc: no heap");
    return nullptr;
  }
  if (gsv->debug & kDebugHeapCheck) HEAP_check(gsv, heap, 0);
  colour = MapColour(gsv, colour);
  uint32_t need = BlockSize(size);
  Fit fit;
  for (;;) {
    if (FindFit(heap, nullptr, need, &fit)) break;
    size_t total = std::max<size_t>(heap->growth, need + kPageHeader);
    if (HeapPage* page = NewPage(gsv, heap, total)) {
      heap->growth = heap->growth >= 0x4000 ? kMaxGrowth : heap->growth * 2;
      if (FindFit(heap, page, need, &fit)) break;
      continue;
    }
    if (ReleaseReserve(gsv, heap)) continue;
    if (gsv->debug & kDebugHeapCheck) {
      MSG_push(gsv, kMsgStatus, kMsgAllocFailed, static_cast<int>(need));
      HEAP_check(gsv, heap, 1);
    } else {
      HEAP_check(gsv, heap, 0);
    }
    return nullptr;
  }
  return TakeBlock(fit, need, colour);
}

int HEAP_free(Gsv* gsv, Heap* heap, void* block) {
  if (!HeapValid(heap) || !Release(gsv, heap, block)) {
    IERR_failed(gsv, "HEAP_free");
    return -2;
  }
  Rearm(gsv, heap);
  return 0;
}

int HEAP_freeif(Gsv* gsv, void* block) {
  if (block == nullptr) return 0;
  return HEAP_free(gsv, gsv->heap, block);
}

void* HEAP_realloc(Gsv* gsv, Heap* heap, void* block, size_t size, int colour) {
  if (block == nullptr) return HEAP_alloc(gsv, heap, size, colour);
  if (!HeapValid(heap)) {
    IERR_failed(gsv, "HEAP_realloc");
    return nullptr;
  }
  return MoveSmallBlock(gsv, heap, block, size, MapColour(gsv, colour), HEAP_alloc, "HEAP_realloc Failed");
}

char* HEAP_strdup(Gsv* gsv, Heap* heap, const char* text, int colour) {
  if (text == nullptr) return nullptr;
  size_t len = gsv->lng.length != nullptr ? gsv->lng.length(gsv, text) : std::strlen(text);
  auto* copy = static_cast<char*>(HEAP_alloc(gsv, heap, len + 1, colour));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

void* HEAP_alloc_huge(Gsv* gsv, Heap* heap, size_t size, int colour) {
  if (size < kHugeThreshold) return HEAP_alloc(gsv, heap, size, colour);
  if (!HeapValid(heap)) {
    IERR_report(gsv, 1, "HEAP_alloc_huge: no heap");
    return nullptr;
  }
  colour = MapColour(gsv, colour);
  if (gsv->debug & kDebugHeapCheck) HEAP_check(gsv, heap, 0);
  auto* rec = static_cast<HugeBlock*>(HEAP_alloc(gsv, heap, sizeof(HugeBlock), colour));
  void* memory = rec != nullptr ? MEM_alloc(gsv, size, kMemZero | 3) : nullptr;
  if (memory == nullptr) {
    if (rec != nullptr) HEAP_free(gsv, heap, rec);
    if (gsv->debug & kDebugHeapCheck) {
      MSG_push(gsv, kMsgStatus, kMsgHugeFailed, static_cast<unsigned long>(size));
      HEAP_check(gsv, heap, 1);
    } else {
      HEAP_check(gsv, heap, 0);
    }
    return nullptr;
  }
  rec->memory = memory;
  rec->size = size;
  rec->colour = colour;
  rec->marker = kHugeMarker;
  if (heap->huge_tail != nullptr) {
    heap->huge_tail->next = rec;
  } else {
    heap->huge = rec;
  }
  heap->huge_tail = rec;
  return memory;
}

namespace {
HugeBlock* FindHuge(Heap* heap, void* block, HugeBlock** prev_out) {
  HugeBlock* prev = nullptr;
  for (HugeBlock* h = heap->huge; h != nullptr; prev = h, h = h->next) {
    if (h->memory == block) {
      if (prev_out != nullptr) *prev_out = prev;
      return h;
    }
  }
  return nullptr;
}
}  // namespace

int HEAP_free_huge(Gsv* gsv, Heap* heap, void* block) {
  if (!HeapValid(heap) || block == nullptr) {
    IERR_failed(gsv, "HEAP_free_huge");
    return -2;
  }
  HugeBlock* prev = nullptr;
  if (HugeBlock* h = FindHuge(heap, block, &prev)) {
    if (prev != nullptr) {
      prev->next = h->next;
    } else {
      heap->huge = h->next;
    }
    if (heap->huge_tail == h) heap->huge_tail = prev;
    MEM_free(gsv, h->memory);
    h->marker = 0;
    return HEAP_free(gsv, heap, h);
  }
  if (!Release(gsv, heap, block)) {
    IERR_failed(gsv, "HEAP_free_huge");
    return -2;
  }
  Rearm(gsv, heap);
  return 0;
}

void* HEAP_realloc_huge(Gsv* gsv, Heap* heap, void* block, size_t size, int colour) {
  if (block == nullptr) return HEAP_alloc_huge(gsv, heap, size, colour);
  if (!HeapValid(heap)) {
    IERR_failed(gsv, "HEAP_realloc_huge");
    return nullptr;
  }
  colour = MapColour(gsv, colour);
  if (HugeBlock* h = FindHuge(heap, block, nullptr)) {
    if (h->colour != colour) {
      IERR_failed(gsv, "HEAP_realloc_huge");
      return nullptr;
    }
    if (size == 0) {
      IERR_report(gsv, 1, "0-length HEAP_alloc()");
      return nullptr;
    }
    void* memory = MEM_realloc(gsv, h->memory, size, h->size, kMemZero | 3);
    if (memory == nullptr) return nullptr;
    h->memory = memory;
    h->size = size;
    return memory;
  }
  return MoveSmallBlock(gsv, heap, block, size, colour, HEAP_alloc_huge, "HEAP_realloc_huge Failed");
}

Heap* HEAP_create(Gsv* gsv, unsigned first_kb, unsigned growth_kb, const char* name) {
  auto* heap = static_cast<Heap*>(HEAP_alloc(gsv, gsv->heap, sizeof(Heap), kColourDefault));
  if (heap == nullptr) return nullptr;
  size_t first = first_kb == 0 ? 16 * 1024 : std::min<size_t>(size_t{first_kb} * 1024, kMaxFirstPage);
  uint32_t growth = growth_kb == 0 ? 4096 : static_cast<uint32_t>(std::min<size_t>(size_t{growth_kb} * 1024, kMaxGrowth));
  if (!InitHeap(gsv, heap, first, growth, name)) {
    HEAP_free(gsv, gsv->heap, heap);
    return nullptr;
  }
  heap->next = gsv->heap->next;
  gsv->heap->next = heap;
  return heap;
}

int HEAP_destroy(Gsv* gsv, Heap* heap) {
  if (!HeapValid(heap)) {
    IERR_failed(gsv, "HEAP_destroy");
    return -2;
  }
  heap->reserve_enabled = 0;
  FreeAll(gsv, heap);
  if (heap == gsv->heap) return 0;
  for (Heap* h = gsv->heap; h != nullptr; h = h->next) {
    if (h->next == heap) {
      h->next = heap->next;
      break;
    }
  }
  heap->check = 0;
  HEAP_free(gsv, gsv->heap, heap);
  return 0;
}

int HEAP_setreserve(Gsv* gsv, Heap* heap, int size) {
  if (heap->reserve_block != nullptr) {
    heap->reserve_enabled = 0;
    void* block = heap->reserve_block;
    heap->reserve_block = nullptr;
    HEAP_free(gsv, heap, block);
  }
  heap->reserve_size = size == 0 ? kHeapDefaultReserve : size;
  if (heap->reserve_size < 0) return -2;
  heap->reserve_block = HEAP_alloc(gsv, heap, static_cast<size_t>(heap->reserve_size), kColourReserve);
  if (heap->reserve_block == nullptr) return -2;
  heap->reserve_enabled = 1;
  return 0;
}

int HEAP_totals(Gsv* gsv, Heap* heap, HeapTotals* out) {
  *out = HeapTotals{};
  if (!HeapValid(heap)) return -2;
  for (HugeBlock* h = heap->huge; h != nullptr; h = h->next) {
    if (h->memory == nullptr || h->marker != kHugeMarker) return -2;
    out->used_bytes += h->size;
    out->used_blocks++;
  }
  for (HeapPage* page = heap->first_page; page != nullptr; page = page->next) {
    if (page->data == nullptr || page->marker != kPageMarker) return -2;
    out->pages++;
    uint32_t off = 0;
    bool last_free = false;
    while (off < page->data_size) {
      uint8_t* b = page->data + off;
      uint16_t w0 = Load16(b);
      uint32_t size;
      if (w0 & kAllocBit) {
        size = UsedSize(b);
        if ((w0 & kColourBit) && (Load16(b + 2) & 0xFC00) != kColourTag) return -2;
        out->used_bytes += size;
        out->used_blocks++;
        last_free = false;
      } else {
        size = FreeSize(b);
        if (last_free) return -2;
        out->free_bytes += size;
        out->free_blocks++;
        last_free = true;
      }
      if (size < kMinBlock || size % 8 != 0) return -2;
      off += size;
    }
    if (off != page->data_size) return -2;
    uint32_t prev = 0;
    bool first = true;
    for (uint32_t f = page->first_free; f != kNoLink;) {
      if (f >= page->data_size || f % 8 != 0 || (!first && f <= prev)) return -2;
      uint8_t* b = page->data + f;
      if (Load16(b) & kAllocBit) return -2;
      if (f + FreeSize(b) > page->data_size) return -2;
      prev = f;
      first = false;
      f = Load32(b + 4);
    }
  }
  (void)gsv;
  return 0;
}

int HEAP_check(Gsv* gsv, Heap* heap, int mode) {
  HeapTotals t;
  if (HEAP_totals(gsv, heap, &t) != 0) return CheckFailed(gsv);
  if (mode > 0) {
    MSG_push(gsv, kMsgDbg, kMsgFormatArg, "Heap: %d %d %d %d", static_cast<long>(t.used_bytes),
             static_cast<long>(t.used_blocks), static_cast<long>(t.free_bytes), static_cast<long>(t.free_blocks));
  }
  if (gsv->heap_root != nullptr) gsv->heap_root->checks++;
  return 0;
}

void HEAP_stats(Gsv* gsv, Heap* heap, int level) {
  HeapTotals t;
  if (HEAP_totals(gsv, heap, &t) != 0) {
    CheckFailed(gsv);
    return;
  }
  MSG_push(gsv, level, kMsgFormatArg, "Heap %s: used %d bytes in %d blocks, free %d bytes in %d blocks, %d pages",
           heap->name, static_cast<long>(t.used_bytes), static_cast<long>(t.used_blocks),
           static_cast<long>(t.free_bytes), static_cast<long>(t.free_blocks), static_cast<long>(t.pages));
}

int HEAP_rootinit(Gsv* gsv) {
  auto* root = static_cast<HeapRoot*>(MEM_alloc(gsv, sizeof(HeapRoot), kMemZero | 3));
  if (root == nullptr) return -2;
  gsv->heap_root = root;
  gsv->heap = &root->heap0;
  return 0;
}

int ENG_heapinit(Gsv* gsv) {
  Heap* heap = gsv->heap;
  if (heap == nullptr || !InitHeap(gsv, heap, 16 * 1024, 4096, "HEAP0")) return -2;
  // A block that is never freed keeps the task heap's first page for good.
  if (HEAP_strdup(gsv, heap, kPermanentText, kColourDefault) == nullptr) return -2;
  std::memset(gsv->heap_root->colour_stats, 0, sizeof gsv->heap_root->colour_stats);
  return HEAP_setreserve(gsv, heap, 0);
}

void HEAP_rootfree(Gsv* gsv) {
  if (gsv->heap_root == nullptr) return;
  MEM_free(gsv, gsv->heap_root);
  gsv->heap_root = nullptr;
  gsv->heap = nullptr;
}

void ENG_heapexit(Gsv* gsv) {
  if (gsv->heap != nullptr && HeapValid(gsv->heap)) {
    HEAP_destroy(gsv, gsv->heap);
    gsv->heap->check = 0;  // nothing may take memory from it any more
  }
}

int ENG_heapcheck(Gsv* gsv) {
  if (gsv->heap_root == nullptr) return 0;
  return HEAP_check(gsv, gsv->heap, 0);
}
