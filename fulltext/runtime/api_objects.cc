/*
 * Supplies the memory behind API objects: tagged objects, argument buffers and growable pointer
 * lists, along with a dispatcher for callbacks. An object from API_alloc starts with its type
 * number, which PLIST_set can check before it accepts a handle and API_free wipes. Failed
 * allocations are recorded in `gsv->api_error` and reported as null or -2.
 */
#include "fulltext/runtime/api_objects.h"

#include <cstring>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"

namespace {
constexpr uint16_t kListStep = 4;

int NoMemory(Gsv* gsv) {
  gsv->api_error = kSrkNoMemory;
  return -2;
}
}  // namespace

void* API_alloc(Gsv* gsv, size_t size, int32_t type) {
  // The type is stored in the first four bytes, so a smaller request is raised to hold it.
  if (size < sizeof(int32_t)) size = sizeof(int32_t);
  void* object = HEAP_alloc_huge(gsv, gsv->heap, size, kColourApi);
  if (object == nullptr) {
    NoMemory(gsv);
    return nullptr;
  }
  std::memcpy(object, &type, sizeof type);
  return object;
}

int API_free(Gsv* gsv, void* object) {
  if (object != nullptr) std::memset(object, 0, sizeof(int32_t));
  return HEAP_free_huge(gsv, gsv->heap, object);
}

void* API_allocbuf(Gsv* gsv, size_t size) {
  if (size < sizeof(SrkArgHeader)) size = sizeof(SrkArgHeader);
  auto* buffer = static_cast<SrkArgHeader*>(HEAP_alloc_huge(gsv, gsv->heap, size, kColourApi));
  if (buffer == nullptr) {
    NoMemory(gsv);
    return nullptr;
  }
  buffer->size = static_cast<uint16_t>(size);
  buffer->version = kSrkVersion;
  return buffer;
}

// Replaces the contents, so old items need not survive growth. A null `source` only sets the count
// and leaves the slots to the caller. Type 0 skips the handle check; otherwise each pointer must
// be non-null and begin with that type.
int PLIST_set(Gsv* gsv, int32_t type, PtrList* list, int count, void* const* source) {
  // The spare slots must fit in the 16-bit capacity too: the largest count is 65531, which gives
  // 65535.
  if (count < 0 || count > 0xFFFF - kListStep) return NoMemory(gsv);
  if (list->capacity < count) {
    if (list->items != nullptr) HEAP_free_huge(gsv, gsv->heap, list->items);
    list->items =
        static_cast<void**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(void*) * (count + kListStep), kColourApi));
    if (list->items == nullptr) {
      list->capacity = list->count = 0;
      return NoMemory(gsv);
    }
    list->capacity = static_cast<uint16_t>(count + kListStep);
  }
  if (source != nullptr) {
    for (int i = 0; i < count; i++) {
      if (type != 0) {
        int32_t tag = 0;
        if (source[i] != nullptr) std::memcpy(&tag, source[i], sizeof tag);
        if (source[i] == nullptr || tag != type) {
          gsv->api_error = kSrkBadHandle;
          return -2;
        }
      }
      list->items[i] = source[i];
    }
  }
  list->count = static_cast<uint16_t>(count);
  return 0;
}

// Grows by four slots at a time: an empty list gets 4, and the fifth append raises it to 8. If
// growth fails, the list's fields keep their values.
int PLIST_append(Gsv* gsv, PtrList* list, void* pointer) {
  if (list->count >= list->capacity) {
    if (list->count > 0xFFFF - kListStep) return NoMemory(gsv);
    size_t size = sizeof(void*) * (list->count + kListStep);
    void* items = HEAP_realloc_huge(gsv, gsv->heap, list->items, size, kColourApi);
    if (items == nullptr) return NoMemory(gsv);
    list->items = static_cast<void**>(items);
    list->capacity = static_cast<uint16_t>(list->count + kListStep);
  }
  list->items[list->count++] = pointer;
  return 0;
}

// Takes out the first match only and keeps the order of the rest. The object pointed to is not
// freed, and 1 means it was not found.
int PLIST_remove(Gsv*, PtrList* list, void* pointer) {
  for (uint16_t i = 0; i < list->count; i++) {
    if (list->items[i] == pointer) {
      std::memmove(&list->items[i], &list->items[i + 1], sizeof(void*) * (list->count - i - 1));
      list->count--;
      return 0;
    }
  }
  return 1;
}

void PLIST_free(Gsv* gsv, PtrList* list) {
  if (list->items != nullptr) HEAP_free_huge(gsv, gsv->heap, list->items);
  *list = PtrList{};
}

// Collects a linked chain whose next pointer lies `link_offset` bytes into each element. Existing
// slots are reused.
int PLIST_fromlist(Gsv* gsv, PtrList* list, void* head, size_t link_offset) {
  list->count = 0;
  for (void* p = head; p != nullptr;) {
    if (PLIST_append(gsv, list, p) != 0) return -2;
    std::memcpy(&p, static_cast<char*>(p) + link_offset, sizeof p);
  }
  return 0;
}

// `size` selects the signature, which `function` must really have: 8, 12 and 16 pass two, three or
// four wide arguments, while 10 and 14 pass two or three and then `a5`. Other sizes call nothing
// and return 0.
long API_invoke(Gsv* gsv, int size, void* function, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                short a5) {
  int32_t saved = 0;
  if (gsv != nullptr) {
    gsv->callback_depth++;
    // Saved so that an error set during the callback does not replace the caller's own.
    saved = gsv->api_error;
  }
  long result = 0;
  switch (size) {
    case 8:
      result = reinterpret_cast<long (*)(intptr_t, intptr_t)>(function)(a1, a2);
      break;
    case 10:
      result = reinterpret_cast<long (*)(intptr_t, intptr_t, short)>(function)(a1, a2, a5);
      break;
    case 12:
      result = reinterpret_cast<long (*)(intptr_t, intptr_t, intptr_t)>(function)(a1, a2, a3);
      break;
    case 14:
      result = reinterpret_cast<long (*)(intptr_t, intptr_t, intptr_t, short)>(function)(a1, a2, a3, a5);
      break;
    case 16:
      result = reinterpret_cast<long (*)(intptr_t, intptr_t, intptr_t, intptr_t)>(function)(a1, a2, a3, a4);
      break;
    default:
      break;
  }
  if (gsv != nullptr) {
    gsv->callback_depth--;
    gsv->api_error = saved;
  }
  return result;
}
