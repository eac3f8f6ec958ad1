// Stacks of fixed-size entries, kept in a growable array (core/array.h).
//
// The caller owns the KROStack record; _StackConstruct makes its array and
// _StackDestruct frees it. int32_t results are 0, or 2 (error state "Out of
// memory") with the stack unchanged.
#ifndef CORE_STACK_H_
#define CORE_STACK_H_

#include <cstdint>

#include "platform/export.h"

typedef struct KROStack {
  int32_t entrysize;  // bytes per entry
  void* array;        // growable array of entries; its count is the depth
  void* top;          // just past the last entry; null after _StackDestruct
} KROStack;

KRO_EXPORT int32_t _StackConstruct(KROStack* stack, int32_t entrysize, int32_t growth);
KRO_EXPORT void _StackDestruct(KROStack* stack);
// Copies entry onto the top.
KRO_EXPORT int32_t _StackPush(KROStack* stack, const void* entry);
// Copies the top entry to out and drops it; nothing happens on an empty stack.
KRO_EXPORT void _StackPop(KROStack* stack, void* out);
// Drops n entries (at most all of them).
KRO_EXPORT void _StackPopN(KROStack* stack, int32_t n);
// Grows the stack by n uninitialised entries, or shrinks it for negative n.
KRO_EXPORT int32_t _StackResizeRelative(KROStack* stack, int32_t n);

// Entries on the stack.
int32_t KROStackDepth(const KROStack* stack);

#endif  // CORE_STACK_H_
