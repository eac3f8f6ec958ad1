#include "fulltext/runtime/heap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/sysmem.h"
#include "platform/win/byte_io.h"

// A page: this header, then the block area. Pages are doubly linked in
// creation order; `slot` is the page's number in its heap's index.
struct HeapPage {
  HeapPage* next;
  HeapPage* prev;
  uint32_t slot;
  uint32_t data_size;  // bytes in the block area, a multiple of 8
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

inline uint8_t* PageData(HeapPage* page) { return reinterpret_cast<uint8_t*>(page) + kPageHeader; }

inline uint32_t FreeSize(const uint8_t* b) { return (kro::GetLe16(b) & 0x7FFFu) * 2u; }
inline uint32_t UsedSize(const uint8_t* b) { return (kro::GetLe16(b) & 0x3FFFu) * 2u; }

// ---------------------------------------------------------------------------
// The heap's index: free blocks by size, and pages by address.
//
// A free block is named by a 24-bit id: its page's slot (11 bits) and its
// offset in 8-byte units (13 bits; a page's block area stays below 64 KB).
// Free blocks of one size are doubly linked through the six bytes after
// their size word: the next id, then the previous one (kNoId ends). Sizes up
// to the largest block a request can need each have their own list, so the
// best fit is the first non-empty list from the needed size on, found in a
// bitmap and a summary of it (a bit for each of its words that has one);
// larger free blocks (the fresh end of a page) share one list, walked for
// its smallest member. A bitmap per page marks where free blocks start, so a
// released block finds its free neighbour below without a walk.
//
// Small blocks (kHeldBlock bytes and less, the blocks of requests up to 64
// bytes) are released without merging: such a block goes straight onto a
// stack of its size of its own, singly linked through the same word and
// unmarked in the page's bitmaps ("held"), so that the next request of that
// size takes it back in a few steps, as a size-class free list would. A
// request takes a held block unless a free block of a smaller size fits, so
// the fit stays the best. Their neighbours do not merge with them while the
// page is in use; a page keeps a count of its allocated blocks, and when the
// last one goes every held block of the page leaves its stack and the page
// goes back to the system whole. At most kHeldMax blocks of one size are
// held; further small releases merge as larger ones do.

constexpr uint32_t kOffsetBits = 13;
constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
constexpr uint32_t kMaxPages = (1u << (24 - kOffsetBits)) - 1;  // the all-ones id stays free
constexpr uint32_t kNoId = 0xFFFFFF;
constexpr uint32_t kLargestNeed = (kHeapMaxBlock + kHeaderSize + 7) & ~7u;
constexpr uint32_t kBigClass = kLargestNeed / 8 + 1;  // free blocks larger than any need
constexpr uint32_t kClassCount = kBigClass + 1;
constexpr uint32_t kClassWords = (kClassCount + 63) / 64;
constexpr uint32_t kSummaryWords = (kClassWords + 63) / 64;
constexpr uint32_t kUnitWords = (1u << kOffsetBits) / 64;
constexpr uint32_t kHeldBlock = 72;  // the block of a 64-byte request
constexpr uint32_t kHeldClasses = kHeldBlock / 8 + 1;
constexpr uint32_t kHeldMax = 256;

inline uint32_t ClassOf(uint32_t size) { return std::min(size / 8, kBigClass); }

// A listed free block's first eight bytes as one word: size/2 in bits 0-15,
// the next id in bits 16-39, the previous one in bits 40-63.
inline uint64_t LinkWord(const uint8_t* b) {
  uint64_t v;
  std::memcpy(&v, b, 8);
  return v;
}
inline void SetLinkWord(uint8_t* b, uint64_t v) { std::memcpy(b, &v, 8); }
inline uint32_t NextId(const uint8_t* b) { return static_cast<uint32_t>(LinkWord(b) >> 16) & 0xFFFFFF; }
inline uint32_t PrevId(const uint8_t* b) { return static_cast<uint32_t>(LinkWord(b) >> 40); }
inline void SetNextId(uint8_t* b, uint32_t id) {
  SetLinkWord(b, (LinkWord(b) & ~(uint64_t{0xFFFFFF} << 16)) | uint64_t{id} << 16);
}
inline void SetPrevId(uint8_t* b, uint32_t id) {
  SetLinkWord(b, (LinkWord(b) & ((uint64_t{1} << 40) - 1)) | uint64_t{id} << 40);
}
// The first eight bytes of a listed free block at once: size/2, next, previous.
inline void StoreLinks(uint8_t* b, uint32_t size, uint32_t next, uint32_t prev) {
  const uint64_t v = uint64_t{size / 2} | uint64_t{next} << 16 | uint64_t{prev} << 40;
  std::memcpy(b, &v, 8);
}

}  // namespace

struct HeapPageSide {
  HeapPage* page = nullptr;
  uint32_t live = 0;                      // allocated blocks
  uint64_t free_starts[kUnitWords] = {};  // bit per 8-byte unit: a free block starts there
  uint64_t free_ends[kUnitWords] = {};    // bit per 8-byte unit: a free block ends there
};

// Pages by the 64 KB granules their block areas touch (at most two each): an
// open-addressing table with linear probing.
class HeapPageMap {
 public:
  // The page last found is tried first: blocks freed together mostly
  // share a page.
  HeapPage* Find(const uint8_t* b) const {
    if (last_ != nullptr && b >= PageData(last_) && b < PageData(last_) + last_->data_size) return last_;
    if (slots_.empty()) return nullptr;
    const uintptr_t g = reinterpret_cast<uintptr_t>(b) >> 16;
    for (size_t i = Home(g);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.page == nullptr) return nullptr;
      if (s.granule == g && b >= PageData(s.page) && b < PageData(s.page) + s.page->data_size) {
        last_ = s.page;
        return s.page;
      }
    }
  }
  bool Add(HeapPage* page) {
    if ((used_ + 2) * 2 > slots_.size() && !Grow()) return false;
    ForGranules(page, [&](uintptr_t g) { Insert(g, page); });
    return true;
  }
  void Remove(HeapPage* page) {
    if (last_ == page) last_ = nullptr;
    ForGranules(page, [&](uintptr_t g) { Erase(g, page); });
  }

 private:
  struct Slot {
    uintptr_t granule = 0;
    HeapPage* page = nullptr;  // null: empty
  };
  template <typename F>
  static void ForGranules(HeapPage* page, F f) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(PageData(page)) >> 16;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(PageData(page)) + page->data_size - 1) >> 16;
    for (uintptr_t g = first; g <= last; ++g) f(g);
  }
  size_t Home(uintptr_t g) const { return static_cast<size_t>((g * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
  void Insert(uintptr_t g, HeapPage* page) {
    size_t i = Home(g);
    while (slots_[i].page != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{g, page};
    ++used_;
  }
  void Erase(uintptr_t g, HeapPage* page) {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(g);
    while (!(slots_[i].granule == g && slots_[i].page == page)) {
      if (slots_[i].page == nullptr) return;
      i = (i + 1) & mask;
    }
    slots_[i] = Slot{};
    --used_;
    // Close the gap: move back every later entry of the run that may not
    // stand behind it.
    for (size_t j = (i + 1) & mask; slots_[j].page != nullptr; j = (j + 1) & mask) {
      const size_t k = Home(slots_[j].granule);
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j] = Slot{};
      i = j;
    }
  }
  bool Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    bits_ = std::max(bits_ + 1, 4);
    try {
      slots_.assign(size_t{1} << bits_, Slot{});
    } catch (const std::bad_alloc&) {
      slots_.swap(old);
      --bits_;
      return false;
    }
    used_ = 0;
    for (const Slot& s : old) {
      if (s.page != nullptr) Insert(s.granule, s.page);
    }
    return true;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
  int bits_ = 0;
  mutable HeapPage* last_ = nullptr;
};

struct HeapIndex {
  uint32_t heads[kClassCount];
  uint64_t nonempty[kClassWords] = {};
  uint64_t summary[kSummaryWords] = {};              // a bit per non-zero word of `nonempty`
  uint32_t held[kHeldClasses] = {};                  // held small blocks by size class
  uint32_t held_heads[kHeldClasses];                 // their stacks (kNoId: empty)
  uint32_t held_mask = 0;                            // a bit per non-empty stack
  std::vector<std::unique_ptr<HeapPageSide>> sides;  // by slot; a free slot has a null page
  std::vector<uint8_t*> areas;                       // by slot: the page's block area
  std::vector<uint32_t> free_slots;
  HeapPageMap map;
  HeapPage* last_page = nullptr;
  HeapIndex() {
    std::fill(std::begin(heads), std::end(heads), kNoId);
    std::fill(std::begin(held_heads), std::end(held_heads), kNoId);
  }
};

namespace {

inline uint32_t IdOf(const HeapPage* page, uint32_t off) { return (page->slot << kOffsetBits) | (off / 8); }
inline HeapPage* PageOfId(const HeapIndex* ix, uint32_t id) { return ix->sides[id >> kOffsetBits]->page; }
inline uint8_t* BlockOfId(const HeapIndex* ix, uint32_t id) {
  return ix->areas[id >> kOffsetBits] + (id & kOffsetMask) * 8;
}

inline void SetBit(uint64_t* bits, uint32_t unit, bool on) {
  const uint64_t bit = uint64_t{1} << (unit % 64);
  bits[unit / 64] = on ? bits[unit / 64] | bit : bits[unit / 64] & ~bit;
}
inline bool TestBit(const uint64_t* bits, uint32_t unit) { return (bits[unit / 64] >> (unit % 64)) & 1; }

// A free block of 16 bytes or more keeps its size in its last four bytes, so
// the block after it can find where it starts.
inline void StoreFooter(uint8_t* b, uint32_t size) {
  if (size >= 16) std::memcpy(b + size - 4, &size, 4);
}

// The offset of the free block that ends exactly at `off`, or -1.
int64_t FreeEndingAt(const HeapIndex* ix, const HeapPage* page, uint32_t off) {
  if (off == 0) return -1;
  const HeapPageSide* side = ix->sides[page->slot].get();
  const uint32_t unit = off / 8 - 1;
  if (!TestBit(side->free_ends, unit)) return -1;
  if (TestBit(side->free_starts, unit)) return off - 8;  // an 8-byte block
  uint32_t size;
  std::memcpy(&size, PageData(const_cast<HeapPage*>(page)) + off - 4, 4);
  return static_cast<int64_t>(off) - size;
}

inline void BinInsert(HeapIndex* ix, HeapPage* page, uint32_t off, uint32_t size) {
  uint8_t* b = PageData(page) + off;
  const uint32_t c = ClassOf(size);
  const uint32_t id = IdOf(page, off);
  const uint32_t head = ix->heads[c];
  StoreLinks(b, size, head, kNoId);
  if (head != kNoId) SetPrevId(BlockOfId(ix, head), id);
  ix->heads[c] = id;
  ix->nonempty[c / 64] |= uint64_t{1} << (c % 64);
  ix->summary[c / 4096] |= uint64_t{1} << (c / 64 % 64);
}

inline void BinRemove(HeapIndex* ix, HeapPage* page, uint32_t off) {
  uint8_t* b = PageData(page) + off;
  const uint64_t links = LinkWord(b);
  const uint32_t c = ClassOf((static_cast<uint32_t>(links) & 0x7FFFu) * 2u);
  const uint32_t next = static_cast<uint32_t>(links >> 16) & 0xFFFFFF;
  const uint32_t prev = static_cast<uint32_t>(links >> 40);
  if (prev == kNoId) {
    ix->heads[c] = next;
    if (next == kNoId && (ix->nonempty[c / 64] &= ~(uint64_t{1} << (c % 64))) == 0) {
      ix->summary[c / 4096] &= ~(uint64_t{1} << (c / 64 % 64));
    }
  } else {
    SetNextId(BlockOfId(ix, prev), next);
  }
  if (next != kNoId) SetPrevId(BlockOfId(ix, next), prev);
}

// Makes [off, off + size) a free block: its header, footer, marks and list.
void AddFree(HeapIndex* ix, HeapPage* page, uint32_t off, uint32_t size) {
  HeapPageSide* side = ix->sides[page->slot].get();
  SetBit(side->free_starts, off / 8, true);
  SetBit(side->free_ends, (off + size) / 8 - 1, true);
  BinInsert(ix, page, off, size);
  StoreFooter(PageData(page) + off, size);
}

// Takes the free block at `off` out of its list and its marks.
void DropFree(HeapIndex* ix, HeapPage* page, uint32_t off) {
  HeapPageSide* side = ix->sides[page->slot].get();
  const uint32_t size = FreeSize(PageData(page) + off);
  SetBit(side->free_starts, off / 8, false);
  SetBit(side->free_ends, (off + size) / 8 - 1, false);
  BinRemove(ix, page, off);
}

// Puts the small free block [off, off + size) on the stack of its size,
// unmarked.
void AddHeld(HeapIndex* ix, HeapPage* page, uint32_t off, uint32_t size) {
  const uint32_t c = size / 8;
  StoreLinks(PageData(page) + off, size, ix->held_heads[c], kNoId);
  ix->held_heads[c] = IdOf(page, off);
  ix->held_mask |= 1u << c;
  ix->held[c]++;
}

// Takes the held block on top of the stack of size class `c`.
void DropHeld(HeapIndex* ix, uint32_t c) {
  const uint32_t next = NextId(BlockOfId(ix, ix->held_heads[c]));
  ix->held_heads[c] = next;
  if (next == kNoId) ix->held_mask &= ~(1u << c);
  ix->held[c]--;
}

// Takes every held block of `page` off its stack.
void DropHeldOfPage(HeapIndex* ix, const HeapPage* page) {
  for (uint32_t mask = ix->held_mask; mask != 0; mask &= mask - 1) {
    const auto c = static_cast<uint32_t>(std::countr_zero(mask));
    uint32_t& head = ix->held_heads[c];
    while (head != kNoId && (head >> kOffsetBits) == page->slot) {
      head = NextId(BlockOfId(ix, head));
      ix->held[c]--;
    }
    if (head == kNoId) {
      ix->held_mask &= ~(1u << c);
      continue;
    }
    // After the first block that stays, each one of the page is passed over.
    uint8_t* kept = BlockOfId(ix, head);
    for (uint32_t id = NextId(kept); id != kNoId;) {
      uint8_t* b = BlockOfId(ix, id);
      const uint32_t next = NextId(b);
      if ((id >> kOffsetBits) == page->slot) {
        SetNextId(kept, next);
        ix->held[c]--;
      } else {
        kept = b;
      }
      id = next;
    }
  }
}

// The best-fitting free block for `need` bytes: the head of the first
// non-empty list or held stack of an exact size from `need` on (a held block
// on a tie), else the smallest big block that fits (the first one on a tie).
// kNoId when none fits.
uint32_t FindFit(const HeapIndex* ix, uint32_t need) {
  const uint32_t c = ClassOf(need);
  if (const uint32_t held = c < kHeldClasses ? ix->held_mask >> c : 0) {
    const uint32_t hc = c + static_cast<uint32_t>(std::countr_zero(held));
    // A free block of a size between the two fits better.
    const uint64_t smaller = ix->nonempty[0] & (~uint64_t{0} << c) & ((uint64_t{1} << hc) - 1);
    return smaller != 0 ? ix->heads[std::countr_zero(smaller)] : ix->held_heads[hc];
  }
  uint32_t w = c / 64;
  uint64_t word = ix->nonempty[w] & (~uint64_t{0} << (c % 64));
  if (word == 0) {
    // The next non-empty word of lists, from the summary.
    w = kClassWords;
    for (uint32_t s = (c / 64 + 1) / 64; s < kSummaryWords; ++s) {
      uint64_t bits = ix->summary[s];
      if (s == (c / 64 + 1) / 64) bits &= ~uint64_t{0} << ((c / 64 + 1) % 64);
      if (bits != 0) {
        w = s * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        break;
      }
    }
    if (w >= kClassWords) return kNoId;
    word = ix->nonempty[w];
  }
  const uint32_t found = w * 64 + static_cast<uint32_t>(std::countr_zero(word));
  if (found != kBigClass) return ix->heads[found];
  uint32_t best = kNoId;
  uint32_t best_size = 0;
  for (uint32_t id = ix->heads[kBigClass]; id != kNoId;) {
    const uint8_t* b = BlockOfId(ix, id);
    const uint32_t size = FreeSize(b);
    if (size >= need && (best == kNoId || size < best_size)) {
      best = id;
      best_size = size;
      if (size == need) break;
    }
    id = NextId(b);
  }
  return best;
}

int MapColour(const Gsv* gsv, int colour) {
  if (colour < 0) return kColourDefault;
  if (!(gsv->debug & kDebugColours) && colour >= 9 && colour <= 63) return kColourDefault;
  return colour & 0x3FF;
}

inline uint32_t BlockSize(size_t request) {
  return std::max<uint32_t>(kMinBlock, static_cast<uint32_t>((request + kHeaderSize + 7) & ~size_t{7}));
}

// The heap's index, made on first use; null when memory runs out.
HeapIndex* Index(Heap* heap) {
  if (heap->index == nullptr) heap->index = new (std::nothrow) HeapIndex;
  return heap->index;
}

void FreeIndex(Heap* heap) {
  delete heap->index;
  heap->index = nullptr;
}

// Adds a page of `total` bytes at the end of the chain, its area one free
// block; null when the system or the index has no room for it.
HeapPage* HEAP_newpage(Gsv* gsv, Heap* heap, size_t total) {
  HeapIndex* ix = Index(heap);
  if (ix == nullptr) return nullptr;
  uint32_t slot;
  if (!ix->free_slots.empty()) {
    slot = ix->free_slots.back();
  } else if (ix->sides.size() < kMaxPages) {
    slot = static_cast<uint32_t>(ix->sides.size());
  } else {
    return nullptr;
  }
  auto* raw = static_cast<uint8_t*>(MEM_alloc(gsv, total, 3));
  if (raw == nullptr) return nullptr;
  auto* page = reinterpret_cast<HeapPage*>(raw);
  page->next = nullptr;
  page->prev = ix->last_page;
  page->slot = slot;
  page->data_size = static_cast<uint32_t>((total - kPageHeader) & ~size_t{7});
  page->marker = kPageMarker;
  try {
    if (slot == ix->sides.size()) ix->sides.push_back(nullptr);
    if (slot >= ix->areas.size()) ix->areas.resize(slot + 1, nullptr);
    ix->sides[slot] = std::make_unique<HeapPageSide>();
  } catch (const std::bad_alloc&) {
    MEM_free(gsv, raw);
    return nullptr;
  }
  if (!ix->map.Add(page)) {
    ix->sides[slot].reset();
    if (slot + 1 == ix->sides.size()) ix->sides.pop_back();
    MEM_free(gsv, raw);
    return nullptr;
  }
  if (!ix->free_slots.empty() && ix->free_slots.back() == slot) ix->free_slots.pop_back();
  ix->sides[slot]->page = page;
  ix->areas[slot] = PageData(page);
  if (ix->last_page != nullptr) {
    ix->last_page->next = page;
  } else {
    heap->first_page = page;
  }
  ix->last_page = page;
  AddFree(ix, page, 0, page->data_size);
  return page;
}

// Takes an empty page (its one free block already out of its list) out of
// the chain and the index and gives it back to the system.
void UnlinkPage(Gsv* gsv, Heap* heap, HeapPage* page) {
  HeapIndex* ix = heap->index;
  if (page->prev != nullptr) {
    page->prev->next = page->next;
  } else {
    heap->first_page = page->next;
  }
  if (page->next != nullptr) {
    page->next->prev = page->prev;
  } else {
    ix->last_page = page->prev;
  }
  ix->map.Remove(page);
  ix->sides[page->slot].reset();
  ix->areas[page->slot] = nullptr;
  ix->free_slots.push_back(page->slot);
  page->marker = 0;
  MEM_free(gsv, page);
}

// Splits the free block `id` for a request of `need` bytes (the rest, at the
// high end, stays free when it is 8 bytes or more), writes the header and
// zeroes the data.
void* TakeBlock(HeapIndex* ix, uint32_t id, uint32_t need, int colour) {
  HeapPageSide* side = ix->sides[id >> kOffsetBits].get();
  HeapPage* page = side->page;
  const uint32_t off = (id & kOffsetMask) * 8;
  uint8_t* b = PageData(page) + off;
  uint32_t size = FreeSize(b);
  // A held block's rest is held too: it has no marks to merge by.
  const bool held = !TestBit(side->free_starts, off / 8);
  if (held) {
    DropHeld(ix, size / 8);  // FindFit gave the top of its stack
  } else {
    DropFree(ix, page, off);
  }
  if (size - need >= kMinBlock) {
    if (held) {
      AddHeld(ix, page, off + need, size - need);
    } else {
      AddFree(ix, page, off + need, size - need);
    }
    size = need;
  }
  side->live++;
  uint16_t w0 = static_cast<uint16_t>(kAllocBit | (size / 2));
  uint16_t w1 = 0;
  if (colour != kColourDefault) {
    w0 |= kColourBit;
    w1 = static_cast<uint16_t>(kColourTag | colour);
  }
  kro::PutLe16(b, w0);
  kro::PutLe16(b + 2, w1);
  if (size <= kHeldBlock) {
    // A small block's data in 4 and then 8 bytes at a time.
    const uint32_t zero4 = 0;
    const uint64_t zero8 = 0;
    std::memcpy(b + kHeaderSize, &zero4, 4);
    for (uint32_t k = 8; k < size; k += 8) std::memcpy(b + k, &zero8, 8);
  } else {
    std::memset(b + kHeaderSize, 0, size - kHeaderSize);
  }
  return b + kHeaderSize;
}

bool HeapValid(const Heap* heap) { return heap != nullptr && (heap->check & 0xFFF) == kHeapMarker; }

int HEAP_releasereserve(Gsv* gsv, Heap* heap);

// Finds the page and offset of an allocated block's header; false for
// anything that is not one.
bool HEAP_header(Heap* heap, void* block, HeapPage** page_out, uint32_t* off_out) {
  if (block == nullptr || heap->index == nullptr) return false;
  auto* b = static_cast<uint8_t*>(block) - kHeaderSize;
  HeapPage* page = heap->index->map.Find(b);
  if (page == nullptr) return false;
  auto off = static_cast<uint32_t>(b - PageData(page));
  if (off % 8 != 0) return false;
  uint16_t w0 = kro::GetLe16(b);
  if (!(w0 & kAllocBit)) return false;
  if ((w0 & kColourBit) && (kro::GetLe16(b + 2) & 0xFC00) != kColourTag) return false;
  uint32_t size = UsedSize(b);
  if (size < kMinBlock || size % 8 != 0 || off + size > page->data_size) return false;
  *page_out = page;
  *off_out = off;
  return true;
}

// Returns an allocated block to the free lists, merging its free neighbours,
// and the page to the system when it is empty. False when `block` is not an
// allocated block of the heap.
bool HEAP_release(Gsv* gsv, Heap* heap, void* block) {
  HeapPage* page;
  uint32_t off;
  if (!HEAP_header(heap, block, &page, &off)) return false;
  HeapIndex* ix = heap->index;
  HeapPageSide* side = ix->sides[page->slot].get();
  uint8_t* data = PageData(page);
  uint8_t* b = data + off;
  uint32_t size = UsedSize(b);
  kro::PutLe16(b, static_cast<uint16_t>(size / 2));  // flags cleared: a second free is refused
  if (--side->live == 0) {
    // The page's last block: every free and held block leaves its list and
    // the page goes.
    bool held = false;
    for (uint32_t at = 0; at < page->data_size;) {
      const uint32_t n = FreeSize(data + at);
      if (at != off) {
        if (TestBit(side->free_starts, at / 8)) {
          DropFree(ix, page, at);
        } else {
          held = true;
        }
      }
      at += n;
    }
    if (held) DropHeldOfPage(ix, page);
    UnlinkPage(gsv, heap, page);
    return true;
  }
  if (gsv->debug & kDebugHeapCheck) std::memset(b + kMinBlock, '?', size - kMinBlock);
  if (size <= kHeldBlock && ix->held[size / 8] < kHeldMax) {
    AddHeld(ix, page, off, size);
    return true;
  }
  const uint32_t next = off + size;
  if (next < page->data_size && !(kro::GetLe16(data + next) & kAllocBit) &&
      TestBit(side->free_starts, next / 8)) {
    size += FreeSize(data + next);
    DropFree(ix, page, next);
  }
  const int64_t below = FreeEndingAt(ix, page, off);
  if (below >= 0) {
    off = static_cast<uint32_t>(below);
    size += FreeSize(data + off);
    DropFree(ix, page, off);
  }
  AddFree(ix, page, off, size);
  return true;
}

void HEAP_rearm(Gsv* gsv, Heap* heap) {
  if (heap->reserve_enabled && heap->reserve_block == nullptr) {
    heap->reserve_block = HEAP_alloc(gsv, heap, static_cast<size_t>(heap->reserve_size), kColourReserve);
  }
}

int HEAP_releasereserve(Gsv* gsv, Heap* heap) {
  if (!heap->reserve_enabled || heap->reserve_block == nullptr) return 0;
  void* block = heap->reserve_block;
  heap->reserve_block = nullptr;
  HEAP_release(gsv, heap, block);
  MSG_push(gsv, kMsgWarn, kMsgReserveSpent);
  return 1;
}

bool HEAP_init(Gsv* gsv, Heap* heap, size_t first_size, uint32_t growth, const char* name) {
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
  heap->check = kHeapMarker;
  heap->growth = std::min(growth, kMaxGrowth);
  heap->reserve_size = kHeapDefaultReserve;
  if (name != nullptr) {
    std::strncpy(heap->name, name, sizeof heap->name - 1);
  }
  if (HEAP_newpage(gsv, heap, first_size) != nullptr) return true;
  FreeIndex(heap);
  return false;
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
  FreeIndex(heap);
  heap->reserve_block = nullptr;
}

int CheckFailed(Gsv* gsv) {
  IERR_failed(gsv, "HEAP_check");
  return -2;
}

// Moves a page block of the (mapped) colour `colour` to a new block from
// `alloc`, copying the smaller size. Null after IERR_failed(name) for a bad
// block or a colour mismatch; null, with the old block intact, when `alloc`
// fails.
void* MoveSmallBlock(Gsv* gsv, Heap* heap, void* block, size_t size, int colour,
                     void* (*alloc)(Gsv*, Heap*, size_t, int), const char* name) {
  HeapPage* page;
  uint32_t off;
  if (!HEAP_header(heap, block, &page, &off)) {
    IERR_failed(gsv, name);
    return nullptr;
  }
  uint8_t* b = PageData(page) + off;
  int block_colour = (kro::GetLe16(b) & kColourBit) ? (kro::GetLe16(b + 2) & 0x3FF) : kColourDefault;
  if (block_colour != colour) {
    IERR_failed(gsv, name);
    return nullptr;
  }
  size_t old_size = UsedSize(b) - kHeaderSize;
  void* fresh = alloc(gsv, heap, size, colour);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(old_size, size));
  HEAP_release(gsv, heap, block);
  return fresh;
}

}  // namespace

namespace {
// Allocation-failure hook for tests: allocations left before one fails, -1
// off; and the allocations counted since it was set.
std::atomic<long> g_fail_countdown{-1};
std::atomic<long> g_fail_counted{0};

bool InjectedFailure() {
  if (g_fail_countdown.load(std::memory_order_relaxed) < 0) return false;
  g_fail_counted.fetch_add(1, std::memory_order_relaxed);
  return g_fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 0;
}
}  // namespace

long HEAP_failafter(long n) {
  long counted = g_fail_counted.exchange(0);
  g_fail_countdown.store(n < 0 ? -1 : n);
  return counted;
}

void* HEAP_alloc(Gsv* gsv, Heap* heap, size_t size, int colour) {
  if (InjectedFailure()) return nullptr;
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
  for (;;) {
    if (heap->index != nullptr) {
      const uint32_t id = FindFit(heap->index, need);
      if (id != kNoId) return TakeBlock(heap->index, id, need, colour);
    }
    size_t total = std::max<size_t>(heap->growth, need + kPageHeader);
    if (HEAP_newpage(gsv, heap, total) != nullptr) {
      heap->growth = heap->growth >= 0x4000 ? kMaxGrowth : heap->growth * 2;
      continue;
    }
    if (HEAP_releasereserve(gsv, heap)) continue;
    if (gsv->debug & kDebugHeapCheck) {
      MSG_push(gsv, kMsgStatus, kMsgAllocFailed, static_cast<int>(need));
      HEAP_check(gsv, heap, 1);
    } else {
      HEAP_check(gsv, heap, 0);
    }
    return nullptr;
  }
}

int HEAP_free(Gsv* gsv, Heap* heap, void* block) {
  if (!HeapValid(heap) || !HEAP_release(gsv, heap, block)) {
    IERR_failed(gsv, "HEAP_free");
    return -2;
  }
  HEAP_rearm(gsv, heap);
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
  return MoveSmallBlock(gsv, heap, block, size, MapColour(gsv, colour), HEAP_alloc, "HEAP_realloc");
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
  if (InjectedFailure()) return nullptr;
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
  if (!HEAP_release(gsv, heap, block)) {
    IERR_failed(gsv, "HEAP_free_huge");
    return -2;
  }
  HEAP_rearm(gsv, heap);
  return 0;
}

void* HEAP_realloc_huge(Gsv* gsv, Heap* heap, void* block, size_t size, int colour) {
  if (block == nullptr) return HEAP_alloc_huge(gsv, heap, size, colour);
  if (InjectedFailure()) return nullptr;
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
  return MoveSmallBlock(gsv, heap, block, size, colour, HEAP_alloc_huge, "HEAP_realloc_huge");
}

Heap* HEAP_create(Gsv* gsv, unsigned first_kb, unsigned growth_kb, const char* name) {
  auto* heap = static_cast<Heap*>(HEAP_alloc(gsv, gsv->heap, sizeof(Heap), kColourDefault));
  if (heap == nullptr) return nullptr;
  size_t first = first_kb == 0 ? 16 * 1024 : std::min<size_t>(size_t{first_kb} * 1024, kMaxFirstPage);
  uint32_t growth =
      growth_kb == 0 ? 4096 : static_cast<uint32_t>(std::min<size_t>(size_t{growth_kb} * 1024, kMaxGrowth));
  if (!HEAP_init(gsv, heap, first, growth, name)) {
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
  const HeapIndex* ix = heap->index;
  if (heap->first_page != nullptr && ix == nullptr) return -2;
  for (HeapPage* page = heap->first_page; page != nullptr; page = page->next) {
    if (page->marker != kPageMarker || page->slot >= ix->sides.size() || ix->sides[page->slot] == nullptr ||
        ix->sides[page->slot]->page != page || ix->map.Find(PageData(page)) != page) {
      return -2;
    }
    out->pages++;
    const uint64_t* starts = ix->sides[page->slot]->free_starts;
    const uint64_t* ends = ix->sides[page->slot]->free_ends;
    uint32_t off = 0;
    uint32_t live = 0;
    bool last_free = false;
    while (off < page->data_size) {
      uint8_t* b = PageData(page) + off;
      uint16_t w0 = kro::GetLe16(b);
      const bool marked = (starts[off / 8 / 64] >> (off / 8 % 64)) & 1;
      uint32_t size;
      if (w0 & kAllocBit) {
        size = UsedSize(b);
        if ((w0 & kColourBit) && (kro::GetLe16(b + 2) & 0xFC00) != kColourTag) return -2;
        if (marked) return -2;
        out->used_bytes += size;
        out->used_blocks++;
        live++;
        last_free = false;
      } else if (!marked) {
        // A held small block: free, on its list, beside anything.
        size = FreeSize(b);
        if (size > kHeldBlock) return -2;
        out->free_bytes += size;
        out->free_blocks++;
        last_free = false;
      } else {
        size = FreeSize(b);
        if (last_free || size < kMinBlock || !TestBit(ends, (off + size) / 8 - 1)) return -2;
        out->free_bytes += size;
        out->free_blocks++;
        last_free = true;
      }
      if (size < kMinBlock || size % 8 != 0) return -2;
      off += size;
    }
    if (off != page->data_size || live != ix->sides[page->slot]->live) return -2;
  }
  // Every free block is on the list or the held stack of its size, once.
  size_t listed = 0;
  for (uint32_t c = 0; ix != nullptr && c < kHeldClasses; ++c) {
    uint32_t count = 0;
    for (uint32_t id = ix->held_heads[c]; id != kNoId; id = NextId(BlockOfId(ix, id))) {
      const uint32_t slot = id >> kOffsetBits;
      if (slot >= ix->sides.size() || ix->sides[slot] == nullptr) return -2;
      const uint8_t* b = BlockOfId(ix, id);
      if ((kro::GetLe16(b) & kAllocBit) || FreeSize(b) / 8 != c ||
          TestBit(ix->sides[slot]->free_starts, (id & kOffsetMask))) {
        return -2;
      }
      if (++listed > out->free_blocks) return -2;
      count++;
    }
    if (count != ix->held[c] || ((ix->held_mask >> c) & 1) != (count != 0 ? 1u : 0u)) return -2;
  }
  for (uint32_t c = 0; ix != nullptr && c < kClassCount; ++c) {
    uint32_t prev = kNoId;
    for (uint32_t id = ix->heads[c]; id != kNoId; id = NextId(BlockOfId(ix, id))) {
      if ((id >> kOffsetBits) >= ix->sides.size() || ix->sides[id >> kOffsetBits] == nullptr) return -2;
      const uint8_t* b = BlockOfId(ix, id);
      if ((kro::GetLe16(b) & kAllocBit) || ClassOf(FreeSize(b)) != c || PrevId(b) != prev) return -2;
      if (++listed > out->free_blocks) return -2;
      prev = id;
    }
  }
  if (listed != out->free_blocks) return -2;
  (void)gsv;
  return 0;
}

int HEAP_check(Gsv* gsv, Heap* heap, int mode) {
  HeapTotals t;
  if (HEAP_totals(gsv, heap, &t) != 0) return CheckFailed(gsv);
  if (mode > 0) {
    MSG_push(gsv, kMsgDbg, kMsgFormatArg, "Heap: %d %d %d %d", static_cast<long>(t.used_bytes),
             static_cast<long>(t.used_blocks), static_cast<long>(t.free_bytes),
             static_cast<long>(t.free_blocks));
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
  MSG_push(gsv, level, kMsgFormatArg,
           "Heap %s: used %d bytes in %d blocks, free %d bytes in %d blocks, %d pages", heap->name,
           static_cast<long>(t.used_bytes), static_cast<long>(t.used_blocks), static_cast<long>(t.free_bytes),
           static_cast<long>(t.free_blocks), static_cast<long>(t.pages));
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
  if (heap == nullptr || !HEAP_init(gsv, heap, 16 * 1024, 4096, "HEAP0")) return -2;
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
