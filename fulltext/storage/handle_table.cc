/*
 * Maps small numbers to pointers with a free list threaded through the slot array itself.
 * HdlTabAdd takes the head of the chain from slot 0 and HdlTabRemove puts a slot back there, so
 * neither searches. The lowest bit of a slot tells a stored pointer from a free mark, which is why
 * odd pointers are refused.
 */
#include "fulltext/storage/handle_table.h"

#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/storage_defs.h"

// Slots are pointer-sized so that a slot can hold a pointer on 64-bit.
struct HdlTab {
  uintptr_t* entries;
  uint32_t count;
};

namespace {

// FreeMark(5) is 11, and 11 >> 1 gives 5 back.
constexpr uintptr_t FreeMark(uint32_t next) { return 2 * static_cast<uintptr_t>(next) + 1; }
constexpr bool IsFree(uintptr_t slot) { return (slot & 1) != 0; }

// Must be called only when the chain is empty, since it points slot 0 at the new slots and would
// lose any older free ones. The first growth goes from 1 to 33 slots, with slot 1 as the head and
// slot 32 as the end.
bool Grow(Gsv* gsv, HdlTab* table) {
  uint32_t old_count = table->count;
  if (old_count >= kHdlTabMaxSlots) return false;
  uint32_t new_count = old_count + kHdlTabGrowth;
  // Growth runs 1, 33, 65 and so on up to 65505; the next step would reach 65537 and is cut to
  // 65535.
  if (new_count > kHdlTabMaxSlots) new_count = kHdlTabMaxSlots;
  auto* grown =
      static_cast<uintptr_t*>(HEAP_alloc_huge(gsv, gsv->heap, new_count * sizeof(uintptr_t), kColourTables));
  if (grown == nullptr) return false;
  std::memcpy(grown, table->entries, old_count * sizeof(uintptr_t));
  HEAP_free_huge(gsv, gsv->heap, table->entries);
  for (uint32_t i = old_count; i + 1 < new_count; ++i) grown[i] = FreeMark(i + 1);
  grown[new_count - 1] = FreeMark(0);
  grown[0] = FreeMark(old_count);
  table->entries = grown;
  table->count = new_count;
  return true;
}

}  // namespace

int HdlTabCreate(Gsv* gsv, HdlTab** out) {
  *out = nullptr;
  auto* table = static_cast<HdlTab*>(HEAP_alloc(gsv, gsv->heap, sizeof(HdlTab), kColourTables));
  if (table != nullptr) {
    table->entries =
        static_cast<uintptr_t*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(uintptr_t), kColourTables));
    if (table->entries == nullptr) {
      HEAP_free(gsv, gsv->heap, table);
      table = nullptr;
    }
  }
  if (table == nullptr) {
    MSG_push(gsv, kMsgError, kMsgHdlTabNoMemory);
    return -2;
  }
  table->count = 1;
  table->entries[0] = FreeMark(0);
  *out = table;
  return 0;
}

uint32_t HdlTabAdd(Gsv* gsv, HdlTab* table, void* pointer) {
  auto value = reinterpret_cast<uintptr_t>(pointer);
  if (value == 0 || IsFree(value)) return 0;
  auto handle = static_cast<uint32_t>((table->entries[0] >> 1) & 0xFFFF);
  if (handle == 0) {
    if (!Grow(gsv, table)) {
      MSG_push(gsv, kMsgError, kMsgHdlTabNoMemory);
      return 0;
    }
    handle = static_cast<uint32_t>(table->entries[0] >> 1);
  }
  // The chain's next link must be moved to slot 0 before the pointer overwrites it.
  table->entries[0] = table->entries[handle];
  table->entries[handle] = value;
  return handle;
}

void* HdlTabGet(Gsv*, HdlTab* table, uint32_t handle) {
  if (handle == 0 || handle >= table->count || IsFree(table->entries[handle])) return nullptr;
  return reinterpret_cast<void*>(table->entries[handle]);
}

int HdlTabRemove(Gsv*, HdlTab* table, uint32_t handle) {
  if (handle == 0 || handle >= table->count || IsFree(table->entries[handle])) return -2;
  // The old head is saved in the freed slot before slot 0 is changed; the reverse order would link
  // the slot to itself.
  table->entries[handle] = table->entries[0];
  table->entries[0] = FreeMark(handle);
  return 0;
}

// The cursor is a plain slot number, so the handle just returned may be removed during a walk.
void* HdlTabNext(Gsv*, HdlTab* table, uint32_t* cursor) {
  if (table == nullptr || *cursor == kHdlTabCursorEnd) return nullptr;
  for (uint32_t h = *cursor == 0 ? 1 : *cursor; h < table->count; ++h) {
    if (!IsFree(table->entries[h])) {
      *cursor = h + 1;
      return reinterpret_cast<void*>(table->entries[h]);
    }
  }
  *cursor = kHdlTabCursorEnd;
  return nullptr;
}

uint32_t HdlTabCount(const HdlTab* table) { return table->count; }

void HdlTabFree(Gsv* gsv, HdlTab* table) {
  if (table == nullptr) return;
  HEAP_free_huge(gsv, gsv->heap, table->entries);
  HEAP_free(gsv, gsv->heap, table);
}
