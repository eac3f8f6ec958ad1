/*
 * Keeps one small number per topic node and spends memory on the parts that are written. Shifts
 * and masks split an index into block, page and entry; a write makes the missing levels, while a
 * read reports them as absent with value 0. The node layer reduces a handle to its low 16 bits,
 * checks the result against its capacity and passes it down, and the tree walk repeats that write
 * for the nodes below. The session functions do the same on an array held in the registry, which
 * must be created before values can be set.
 */
#include "fulltext/query/value_arrays.h"

#include <cstring>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"

struct SparseArray {
  int width;
  int32_t count;  // highest index written + 1
  int32_t capacity;
  int32_t entries;  // entries per page
  int32_t pages;    // pages per block
  int32_t blocks;
  int entry_shift;   // log2(entries)
  int block_shift;   // log2(entries * pages)
  uint8_t*** block;  // blocks of pages, made on first write
};

// Capacity and width are kept beside the sparse array so that EvalArrayClear can make an equal
// replacement.
struct EvalArray {
  SparseArray* sparse;
  int32_t capacity;
  int width;
};

namespace {

constexpr int32_t kSparseMax = 0xFFFFFF;

// Rounds up to the next power of two, so the result is an exact shift just for powers of two,
// which is what the callers pass: Log2(4096) is 12.
int Log2(int32_t v) {
  int s = 0;
  while ((1 << s) < v) s++;
  return s;
}

// Posts the memory message with the topic set's slot, or 0 when no set is known, and returns the
// status of MSG_push so that callers can return it directly.
int ArrayMemoryError(Gsv* gsv, Kb* topset) {
  if (topset != nullptr) return MSG_push(gsv, kMsgError, kMsgEvalArrayMemory, topset->slot.slot);
  return MSG_push(gsv, kMsgError, kMsgEvalArrayMemory, 0);
}

}  // namespace

int SparseArrayNew(Gsv* gsv, SparseArray** out, int32_t capacity, int width) {
  *out = nullptr;
  // A bad width returns -2 without a message; EvalArrayNew reports it itself.
  if (width != 1 && width != 2 && width != 4) return -2;
  if (capacity <= 0 || capacity > kSparseMax) capacity = kSparseMax;
  auto* a = static_cast<SparseArray*>(HEAP_alloc(gsv, gsv->heap, sizeof(SparseArray), kColourDefault));
  if (a == nullptr) return MSG_push(gsv, kMsgError, kMsgSparseMemory);
  std::memset(a, 0, sizeof *a);
  a->width = width;
  a->capacity = capacity;
  // Entries double until a page holds 256 bytes: 256, 128 or 64 entries for widths 1, 2 and 4.
  // Both counts must stay powers of two, because lookups use shifts and masks instead of division.
  int32_t entries = 8, pages = 32;
  while (entries * width < 256) entries *= 2;
  // Enough blocks of pages to cover every index below the capacity.
  const int32_t per_block = entries * pages;
  a->entries = entries;
  a->pages = pages;
  // Rounds up so that the last, partly used block exists. For capacity 20000 and width 2 a block
  // covers 128 * 32 = 4096 entries, giving 24095 / 4096 = 5 blocks.
  a->blocks = (capacity + per_block - 1) / per_block;
  a->entry_shift = Log2(entries);
  a->block_shift = Log2(per_block);
  // A null entry means that the block was never written, so the table has to start out zeroed.
  a->block = static_cast<uint8_t***>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint8_t**) * static_cast<size_t>(a->blocks), kColourDefault));
  if (a->block == nullptr) {
    HEAP_free(gsv, gsv->heap, a);
    return MSG_push(gsv, kMsgError, kMsgSparseMemory);
  }
  *out = a;
  return 0;
}

// Walks all three levels from the bottom up, skipping blocks and pages that were never made. Null
// is accepted, so an owner can free an array that it never got.
void SparseArrayFree(Gsv* gsv, SparseArray* a) {
  if (a == nullptr) return;
  for (int32_t b = 0; b < a->blocks; b++) {
    uint8_t** pages = a->block[b];
    if (pages == nullptr) continue;
    for (int32_t p = 0; p < a->pages; p++) {
      if (pages[p] != nullptr) HEAP_free_huge(gsv, gsv->heap, pages[p]);
    }
    HEAP_free_huge(gsv, gsv->heap, pages);
  }
  HEAP_free_huge(gsv, gsv->heap, a->block);
  HEAP_free(gsv, gsv->heap, a);
}

// Unwritten pages and bad indexes both give -2 with *out 0, whereas an unwritten entry on an
// existing page gives 0 as status and value.
int SparseArrayGet(Gsv*, const SparseArray* a, int32_t index, int32_t* out) {
  *out = 0;
  if (a == nullptr || index < 0 || index >= a->capacity) return -2;
  uint8_t** pages = a->block[index >> a->block_shift];
  if (pages == nullptr) return -2;
  // With width 2, index 19999 lies in block 19999 >> 12 = 4, page (19999 >> 7) & 31 = 28 and entry
  // 19999 & 127 = 31.
  const uint8_t* page = pages[(index >> a->entry_shift) & (a->pages - 1)];
  if (page == nullptr) return -2;
  const uint8_t* at = page + static_cast<size_t>(index & (a->entries - 1)) * a->width;
  switch (a->width) {
    case 1:
      *out = *at;
      break;
    case 2: {
      // Two-byte entries are read as signed and one-byte entries as unsigned, so 200 survives in
      // width 1 and -1234 in width 2.
      int16_t v;
      std::memcpy(&v, at, 2);
      *out = v;
      break;
    }
    default:
      std::memcpy(out, at, 4);
      break;
  }
  return 0;
}

int SparseArrayPut(Gsv* gsv, SparseArray* a, int32_t index, int32_t value) {
  if (a == nullptr || index < 0 || index >= a->capacity) return -2;
  // The reference makes the assignment below store the new block in the table itself. If the page
  // allocation then fails, the empty block stays, and a later write or the free picks it up.
  uint8_t**& pages = a->block[index >> a->block_shift];
  if (pages == nullptr) {
    pages = static_cast<uint8_t**>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint8_t*) * static_cast<size_t>(a->pages), kColourDefault));
    if (pages == nullptr) return MSG_push(gsv, kMsgError, kMsgSparseMemory);
  }
  uint8_t*& page = pages[(index >> a->entry_shift) & (a->pages - 1)];
  if (page == nullptr) {
    page = static_cast<uint8_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(a->entries) * a->width, kColourDefault));
    if (page == nullptr) return MSG_push(gsv, kMsgError, kMsgSparseMemory);
  }
  uint8_t* at = page + static_cast<size_t>(index & (a->entries - 1)) * a->width;
  switch (a->width) {
    case 1:
      *at = static_cast<uint8_t>(value);
      break;
    case 2: {
      int16_t v = static_cast<int16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    default:
      std::memcpy(at, &value, 4);
      break;
  }
  // Raised after the store, so a failed write leaves the count alone. Writing a lower index later
  // does not reduce it.
  if (index >= a->count) a->count = index + 1;
  return 0;
}

int32_t SparseArrayCount(const SparseArray* a) { return a != nullptr ? a->count : 0; }

int EvalArrayNew(Gsv* gsv, EvalArray** out, Kb* topset, int width) {
  *out = nullptr;
  if (width != 1 && width != 2 && width != 4) {
    IERR_report(gsv, -2, "EvalArrayNew width %d", width);
    return -2;
  }
  auto* e = static_cast<EvalArray*>(HEAP_alloc(gsv, gsv->heap, sizeof(EvalArray), kColourDefault));
  if (e == nullptr) return ArrayMemoryError(gsv, topset);
  e->capacity = kEvalArrayCapacity;
  e->width = width;
  if (SparseArrayNew(gsv, &e->sparse, e->capacity, width) != 0) {
    HEAP_free(gsv, gsv->heap, e);
    return ArrayMemoryError(gsv, topset);
  }
  *out = e;
  return 0;
}

// Resets every value to 0 by swapping in an empty sparse array. The new one is made before the old
// one is freed; if that fails, the whole array is freed and *array set to null, so callers must
// not keep another copy of the pointer.
int EvalArrayClear(Gsv* gsv, EvalArray** array) {
  EvalArray* e = *array;
  if (e == nullptr) return -2;
  SparseArray* fresh = nullptr;
  if (SparseArrayNew(gsv, &fresh, e->capacity, e->width) != 0) {
    EvalArrayFree(gsv, e);
    *array = nullptr;
    return ArrayMemoryError(gsv, nullptr);
  }
  SparseArrayFree(gsv, e->sparse);
  e->sparse = fresh;
  return 0;
}

void EvalArrayFree(Gsv* gsv, EvalArray* e) {
  if (e == nullptr) return;
  SparseArrayFree(gsv, e->sparse);
  HEAP_free(gsv, gsv->heap, e);
}

int EvalArraySet(Gsv* gsv, EvalArray* e, TpcNodeId node, int32_t value) {
  if (e == nullptr) return -2;
  // The upper bits of the handle are dropped, so nodes of different knowledge bases with the same
  // number share an entry.
  const int32_t n = static_cast<int32_t>(node & 0xFFFF);
  if (n >= e->capacity) return MSG_push(gsv, kMsgError, kMsgEvalArrayRange, static_cast<long>(node));
  // The range was checked above, so a failure here means that memory ran out; the sparse layer's
  // message is then followed by this one.
  if (SparseArrayPut(gsv, e->sparse, n, value) != 0) return ArrayMemoryError(gsv, nullptr);
  return 0;
}

int32_t EvalArrayGet(Gsv* gsv, EvalArray* e, TpcNodeId node) {
  if (e == nullptr) return 0;
  const int32_t n = static_cast<int32_t>(node & 0xFFFF);
  if (n >= e->capacity) {
    MSG_push(gsv, kMsgError, kMsgEvalArrayRange, static_cast<long>(node));
    return 0;
  }
  int32_t v = 0;
  // The status can be ignored because a value that was never written comes back as 0.
  SparseArrayGet(gsv, e->sparse, n, &v);
  return v;
}

// Writes the node first and then decides by its operator whether to go down, so a node that stops
// the walk still has the value. Nodes set before a failure keep it; nothing is rolled back.
int EvalArraySetTree(Gsv* gsv, EvalArray* e, TpcNodeId node, int32_t value, int mode) {
  if (EvalArraySet(gsv, e, node, value) != 0) return -2;
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr || kb->ops.GetValue == nullptr) return -2;
  int32_t op = 0;
  if (kb->ops.GetValue(gsv, kb, node, kTpcOperator, &op) != 0) return -2;
  const OpCode code = static_cast<OpCode>(op);
  if (OpHasTextArg(gsv, code)) return 0;
  const int row = static_cast<int>(code & 0xFF);
  bool descend = false;
  switch (mode) {
    case 0:
      descend = OpIsCombiner(gsv, code);
      break;
    case 1:
      descend = true;
      break;
    default:
      descend = OpIsCombiner(gsv, code) || row == kOpRowAll || row == kOpRowAny;
      break;
  }
  if (!descend) return 0;
  int32_t link = 0;
  if (kb->ops.GetValue(gsv, kb, node, kTpcFirstChild, &link) != 0) return -2;
  // Bounded walk: a list never holds more links than the table has rows.
  for (int steps = 0; link != 0 && steps < 32000; steps++) {
    // The link's own handle selects the knowledge base that answers for it, as each child's handle
    // does in the recursive call.
    Kb* lkb = KbOfHandle(gsv, static_cast<uint32_t>(link));
    if (lkb == nullptr) return -2;
    int32_t child = 0, next = 0;
    if (lkb->ops.GetValue(gsv, lkb, static_cast<uint32_t>(link), kTpcLinkChild, &child) != 0 ||
        lkb->ops.GetValue(gsv, lkb, static_cast<uint32_t>(link), kTpcLinkNextChild, &next) != 0) {
      return -2;
    }
    if (EvalArraySetTree(gsv, e, static_cast<TpcNodeId>(child), value, mode) != 0) return -2;
    link = next;
  }
  return 0;
}

int SessionArrayCreate(Gsv* gsv) {
  // Creating the array may create the registry too; the other session functions take it as it is
  // and treat its absence as no array.
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr) return -2;
  if (r->session_array != nullptr) return 0;
  return EvalArrayNew(gsv, &r->session_array, nullptr, 2);
}

int32_t SessionArrayGet(Gsv* gsv, TpcNodeId node) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  // Without an array the result is 0, the same as for a node that was never set.
  return r != nullptr ? EvalArrayGet(gsv, r->session_array, node) : 0;
}

int SessionArraySet(Gsv* gsv, TpcNodeId node, int32_t value) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  return r != nullptr ? EvalArraySet(gsv, r->session_array, node, value) : -2;
}

int SessionArraySetTree(Gsv* gsv, TpcNodeId node, int32_t value, int mode) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  return r != nullptr ? EvalArraySetTree(gsv, r->session_array, node, value, mode) : -2;
}

void SessionArrayFree(Gsv* gsv) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  if (r == nullptr) return;
  EvalArrayFree(gsv, r->session_array);
  // Cleared so that later reads see no array and SessionArrayCreate can make a new one.
  r->session_array = nullptr;
}
