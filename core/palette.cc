#include "core/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/geometry.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/objects.h"

namespace {

struct PageEntry {
  KROPage* page;  // null when the host has no such page
  int32_t count;  // colours its objects said they would add
};

// Message 30 to the page's objects; with a limit rectangle only to those that
// overlap it. Sums the counts.
int32_t CountColours(KROPage* page, const GRect* limit) {
  int32_t total = 0;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    if (limit && !GRectOverlap(&o->bounds, limit)) continue;
    KROPaletteQuery query{nullptr, 0, 0, 0};
    kro::SendObject(o, KROMsgColours, &query, 0);
    total += query.count;
  }
  return total;
}

// Lets the page's objects write at most budget colours from *position on;
// returns how many they wrote.
int32_t FillColours(KROPage* page, uint32_t* colours, int32_t* position, int32_t budget) {
  int32_t used = 0;
  for (SListNode* n = SListFirst(&page->objects); n && used < budget; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    KROPaletteQuery query{colours, budget - used, 0, *position};
    kro::SendObject(o, KROMsgColours, &query, 1);
    int32_t wrote = std::clamp(query.count, 0, budget - used);
    *position += wrote;
    used += wrote;
  }
  return used;
}

double Area(const GRect& r) {
  return std::max(0.0, double(r.right) - r.left) * std::max(0.0, double(r.bottom) - r.top);
}

// a / sqrt(area of r); a rectangle of no area weighs nothing (no object can
// overlap it).
double Weight(double a, const GRect& r) {
  double area = Area(r);
  return area > 0 ? a / std::sqrt(area) : 0.0;
}

}  // namespace

int32_t PaletteCalculate(void* target, int32_t first_page, int32_t last_page, const GRect* first_rect,
                         const GRect* last_rect, int32_t count, uint32_t** out) {
  GRect page_rect{0, 0, 0, 0};
  kro::HostCallC(target, kro::kHostOpPages, reinterpret_cast<intptr_t>(&page_rect), kro::kPagesRect, 0);
  GRect first = first_rect ? *first_rect : page_rect;
  GRect last = last_rect ? *last_rect : page_rect;
  int32_t pages = last_page >= first_page ? last_page - first_page + 1 : 0;
  if (count < 0) count = 0;

  void* block = nullptr;
  if (pages > 0) {
    if (int32_t err = _MemNew(&block, static_cast<uint32_t>(sizeof(PageEntry) * size_t(pages)))) return err;
  }
  auto* entries = static_cast<PageEntry*>(block);
  for (int32_t i = 0; i < pages; ++i) {
    intptr_t record = first_page + i;
    kro::HostCallC(target, kro::kHostOpPages, reinterpret_cast<intptr_t>(&record), kro::kPagesRecord, 0);
    entries[i].page = record == first_page + i ? nullptr : reinterpret_cast<KROPage*>(record);
    entries[i].count = 0;
  }
  // Counting pass.
  for (int32_t i = 0; i < pages; ++i) {
    if (!entries[i].page) continue;
    const GRect* limit = i == 0 ? &first : (i == pages - 1 ? &last : nullptr);
    entries[i].count = CountColours(entries[i].page, limit);
  }
  // The first and last pages weigh by how much of the page their rectangle
  // covers; every page between weighs 1.
  double a = std::sqrt(Area(page_rect));
  double first_weight = pages > 0 ? Weight(a, first) : 0;
  double last_weight = pages > 1 ? Weight(a, last) : 0;
  int32_t between = std::max(pages - 2, 0);
  double total = first_weight + last_weight + between;
  double share = total > 0 ? std::ceil(count / total) : 0;

  uint32_t* colours = nullptr;
  void* array = nullptr;
  if (int32_t err = _MemAlloc(&array, static_cast<uint32_t>(sizeof(uint32_t) * size_t(count)))) {
    _MemDelete(&block, 0);
    return err;
  }
  colours = static_cast<uint32_t*>(array);
  std::memset(colours, 0, sizeof(uint32_t) * size_t(count));

  int32_t position = 0, remaining = count;
  auto fill = [&](const PageEntry& entry, double budget) {
    if (remaining <= 0 || !entry.page) return;
    auto limit = static_cast<int32_t>(std::min<double>(remaining, budget));
    if (limit <= 0) return;
    remaining -= FillColours(entry.page, colours, &position, limit);
  };
  for (int32_t i = 1; i + 1 < pages; ++i) fill(entries[i], share);
  if (pages > 0) fill(entries[0], std::ceil(first_weight * share));
  if (pages > 1) fill(entries[pages - 1], std::ceil(last_weight * share));

  *out = colours;
  _MemDelete(&block, 0);
  return 0;
}

int32_t PaletteIsEntry(const uint32_t* colours, uint32_t colour, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (colours[i] == colour) return 1;
  }
  return 0;
}
