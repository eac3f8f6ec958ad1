/*
 * Keeps a growable array of fixed-width elements in separately allocated pages, so growing it adds
 * pages and moves just the page table, not the elements. PvResize sets the page count for growth,
 * insertion, copying and moves past the end. On top of the raw array, the integer functions keep a
 * sorted list: PvSearch finds a place by a caller's comparison, and PvUpdate uses it to insert and
 * reorder values. Failures return -2, while a search that finds nothing returns 1.
 */
#include "fulltext/query/paged_vector.h"

#include <cstring>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/sysmem.h"

namespace {

constexpr int kColour = 35;

// The index is not checked here. With 4-byte elements at 256 to a page, index 300 is page 1, slot
// 44, byte 176.
uint8_t* At(const PagedVector* v, uint32_t index) {
  return v->pages[index / v->per_page] + static_cast<size_t>(index % v->per_page) * v->width;
}

}  // namespace

int PvNew(Gsv* gsv, PagedVector** out, uint32_t count, uint32_t width) {
  *out = nullptr;
  // An element must fit in one page, since elements never straddle two; bytes left over at a
  // page's end stay unused.
  if (width == 0 || width > kPvPageBytes) return -2;
  auto* v = static_cast<PagedVector*>(HEAP_alloc(gsv, gsv->heap, sizeof(PagedVector), kColour));
  if (v == nullptr) return -2;
  *v = PagedVector{gsv, width, static_cast<uint32_t>(kPvPageBytes / width), nullptr, 0, 0};
  if (PvResize(gsv, v, count) != 0) {
    PvFree(gsv, v);
    return -2;
  }
  *out = v;
  return 0;
}

void PvFree(Gsv* gsv, PagedVector* v) {
  if (v == nullptr) return;
  for (uint32_t i = 0; i < v->page_count; i++) MEM_free(gsv, v->pages[i]);
  MEM_free(gsv, v->pages);
  HEAP_free(gsv, gsv->heap, v);
}

int PvResize(Gsv* gsv, PagedVector* v, uint32_t count) {
  // Rounds up in 64 bits so that a count near the 32-bit limit cannot wrap: 257 elements at 256 to
  // a page need 2 pages.
  const uint64_t need64 = (static_cast<uint64_t>(count) + v->per_page - 1) / v->per_page;
  if (need64 > UINT32_MAX / sizeof(uint8_t*)) return -2;
  const auto need = static_cast<uint32_t>(need64);
  if (need > v->page_count) {
    void* table = MEM_realloc(gsv, v->pages, need * sizeof(uint8_t*), v->page_count * sizeof(uint8_t*), 0);
    if (table == nullptr) return -2;
    v->pages = static_cast<uint8_t**>(table);
    // page_count is raised after this loop, so a failed allocation gives back just the new pages
    // and leaves the old elements and count valid.
    for (uint32_t i = v->page_count; i < need; i++) {
      v->pages[i] = static_cast<uint8_t*>(MEM_alloc(gsv, kPvPageBytes, kMemZero));
      if (v->pages[i] == nullptr) {
        for (uint32_t j = v->page_count; j < i; j++) MEM_free(gsv, v->pages[j]);
        return -2;
      }
    }
  } else {
    for (uint32_t i = need; i < v->page_count; i++) MEM_free(gsv, v->pages[i]);
  }
  v->page_count = need;
  v->count = count;
  return 0;
}

uint32_t PvCount(Gsv*, const PagedVector* v) { return v->count; }

void PvGet(Gsv*, const PagedVector* v, uint32_t index, void* element) {
  std::memcpy(element, At(v, index), v->width);
}
void PvPut(Gsv*, PagedVector* v, uint32_t index, const void* element) {
  std::memcpy(At(v, index), element, v->width);
}

// The shift and mask stand in for At's division, so this holds only for 4-byte elements at 256 to
// a page.
int32_t PvGetInt(Gsv*, const PagedVector* v, uint32_t index) {
  int32_t value;
  std::memcpy(&value, v->pages[index >> 8] + (index & 255) * 4, 4);
  return value;
}
void PvSetInt(Gsv*, PagedVector* v, uint32_t index, int32_t value) {
  std::memcpy(v->pages[index >> 8] + (index & 255) * 4, &value, 4);
}

int PvCopy(Gsv* gsv, PagedVector* v, const PagedVector* source) {
  if (source->width != v->width || PvResize(gsv, v, source->count) != 0) return -2;
  for (uint32_t i = 0; i < v->page_count; i++) {
    if (i < source->page_count) {
      std::memcpy(v->pages[i], source->pages[i], kPvPageBytes);
    } else {
      std::memset(v->pages[i], 0, kPvPageBytes);
    }
  }
  return 0;
}

int PvInsert(Gsv* gsv, PagedVector* v, uint32_t index, const void* element) {
  if (index > v->count || PvResize(gsv, v, v->count + 1) != 0) return -2;
  // Shifts from the end down so that no element is overwritten before it is copied. The new
  // element is read afterwards, so it must not point into the shifted part.
  for (uint32_t i = v->count - 1; i > index; i--) std::memcpy(At(v, i), At(v, i - 1), v->width);
  PvPut(gsv, v, index, element);
  return 0;
}

int PvMove(Gsv* gsv, PagedVector* v, uint32_t from, uint32_t to, uint32_t count) {
  if (count == 0 || from == to) return 0;
  if (static_cast<uint64_t>(from) + count > v->count) return -2;
  const uint64_t end = static_cast<uint64_t>(to) + count;
  if (end > UINT32_MAX) return -2;
  if (end > v->count && PvResize(gsv, v, static_cast<uint32_t>(end)) != 0) return -2;
  // Overlapping ranges need the right direction. Moving 3 elements from 0 to 1 copies 2 to 3, 1 to
  // 2, then 0 to 1.
  const bool up = to > from;
  for (uint32_t k = 0; k < count; k++) {
    const uint32_t i = up ? count - 1 - k : k;
    std::memcpy(At(v, to + i), At(v, from + i), v->width);
    // A nonzero yield stops the move partway, with the elements copied so far and any growth kept.
    if (gsv->yield != nullptr && ENG_yield(gsv, kPvYieldReason) != 0) return -2;
  }
  return 0;
}

// Lowers the count but keeps the pages; the next PvResize works from page_count and reuses or
// frees them.
int PvDelete(Gsv*, PagedVector* v, uint32_t index) {
  if (index >= v->count) return -2;
  for (uint32_t i = index; i + 1 < v->count; i++) std::memcpy(At(v, i), At(v, i + 1), v->width);
  v->count--;
  return 0;
}

// Needs 4-byte elements sorted by the same comparison. On a miss the position is that of the last
// element before the key, or -1: for key 25 in 10, 20, 30 it is 1, so the key belongs at 2.
int PvSearch(Gsv* gsv, PagedVector* v, PvCompareFn compare, void* context, int32_t key, int32_t* position,
             int32_t* element) {
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(v->count) - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const int32_t e = PvGetInt(gsv, v, static_cast<uint32_t>(mid));
    const int c = compare(gsv, v, context, key, e);
    if (c == 0) {
      if (position != nullptr) *position = static_cast<int32_t>(mid);
      if (element != nullptr) *element = e;
      return 0;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (position != nullptr) *position = static_cast<int32_t>(hi);
  if (element != nullptr) *element = hi >= 0 ? PvGetInt(gsv, v, static_cast<uint32_t>(hi)) : 0;
  return 1;
}

// Scans from the end and needs no order; of duplicates, the last is found.
int PvFindValue(Gsv* gsv, const PagedVector* v, int32_t value, int32_t* position) {
  for (uint32_t i = v->count; i-- > 0;) {
    if (PvGetInt(gsv, v, i) == value) {
      *position = static_cast<int32_t>(i);
      return 0;
    }
  }
  return 1;
}

int PvQuery(Gsv* gsv, PagedVector* v, PvCompareFn compare, void* context, int kind, int32_t key,
            int32_t* result) {
  switch (kind) {
    case 0:
      return PvSearch(gsv, v, compare, context, key, result, nullptr);
    case 1:
      return PvFindValue(gsv, v, key, result);
    case 2:
      return PvSearch(gsv, v, compare, context, key, nullptr, result);
    case 3:
      if (key < 0 || static_cast<uint32_t>(key) >= v->count) return -2;
      *result = PvGetInt(gsv, v, static_cast<uint32_t>(key));
      return 0;
    default:
      return -2;
  }
}

// The value is removed by a linear scan, which works even when its key no longer matches its
// place. Insertion goes one past the position PvSearch gives, so after an equal element, or at 0
// when that is -1.
int PvUpdate(PagedVector* v, PvCompareFn compare, void* context, int32_t value, int32_t key, int mode) {
  Gsv* gsv = v->gsv;
  auto remove = [&]() {
    int32_t at;
    if (v->count == 0 || PvFindValue(gsv, v, value, &at) != 0) return -2;
    return PvDelete(gsv, v, static_cast<uint32_t>(at));
  };
  auto insert = [&]() {
    int32_t at = -1;
    if (v->count > 0) PvSearch(gsv, v, compare, context, key, &at, nullptr);
    return PvInsert(gsv, v, static_cast<uint32_t>(at + 1), &value);
  };
  switch (mode) {
    case 0:
      return remove();
    case 1:
      return insert();
    case 2:
      // Fewer than two elements have no order to restore. Otherwise the old entry goes first, so
      // that the search does not meet it out of place.
      if (v->count < 2) return 0;
      return remove() != 0 ? -2 : insert();
    default:
      return -2;
  }
}
