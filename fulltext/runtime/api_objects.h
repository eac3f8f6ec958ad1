// Engine interface objects, buffers, pointer lists and the callback
// trampoline.
//
// API objects and buffers are task heap blocks (colour 13) owned by whoever
// asked for them and freed with API_free. Failures are not posted: they store
// an interface code in the task (gsv->api_error: -22 out of memory, -11 an
// element of the wrong type), which the interface's result function returns in
// place of -2.
//
// API_invoke calls a function of the application or of a driver with a
// counted argument size. On 64-bit every argument is carried pointer-sized
// (intptr_t), so a pointer passes whole; the sizes keep their meaning as the
// number of arguments: 8 (a1, a2), 10 (a1, a2, short a5), 12 (a1, a2, a3),
// 14 (a1, a2, a3, short a5), 16 (a1, a2, a3, a4). Callees are declared with
// intptr_t (or pointer) parameters and return a long.
#ifndef FULLTEXT_RUNTIME_API_OBJECTS_H_
#define FULLTEXT_RUNTIME_API_OBJECTS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

// A zeroed object whose first word is `type`, or null (API error -22).
void* API_alloc(Gsv* gsv, size_t size, int32_t type);
// Clears the type word and frees an object or buffer; HEAP_free's result.
int API_free(Gsv* gsv, void* object);
// A zeroed buffer headed by {size, 0x0120}, or null (API error -22).
void* API_allocbuf(Gsv* gsv, size_t size);

struct PtrList {
  uint16_t capacity;
  uint16_t count;
  void** items;  // task heap, colour 13
};

// Makes the list `count` entries long, copying `source` when given; with a
// type tag every element must be a non-null object of that type. 0 or -2.
int PLIST_set(Gsv* gsv, int32_t type, PtrList* list, int count, void* const* source);
int PLIST_append(Gsv* gsv, PtrList* list, void* pointer);
// 0, or 1 when the pointer is not in the list.
int PLIST_remove(Gsv* gsv, PtrList* list, void* pointer);
void PLIST_free(Gsv* gsv, PtrList* list);
// Builds the list from a linked list whose link word sits at `link_offset`.
int PLIST_fromlist(Gsv* gsv, PtrList* list, void* head, size_t link_offset);

long API_invoke(Gsv* gsv, int size, void* function, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                short a5);

#endif  // FULLTEXT_RUNTIME_API_OBJECTS_H_
