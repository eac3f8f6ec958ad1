/*
 * Keeps fixed-size entries packed in one growable array, whose count is the only record of the
 * depth. Operations that change the count go through _ArrayResize, which may replace the array
 * pointer, and then call Rebase so that top is worked out afresh. _StackConstruct must run first,
 * since the others read that count.
 */
#include "core/stack.h"

#include <cstring>

#include "core/array.h"

namespace {

char* Base(const KROStack* s) { return static_cast<char*>(s->array); }

// Three entries of 8 bytes put top 24 bytes past the base.
void Rebase(KROStack* s) { s->top = Base(s) + size_t(KROArrayCount(s->array)) * size_t(s->entrysize); }

}  // namespace

int32_t KROStackDepth(const KROStack* stack) { return KROArrayCount(stack->array); }

int32_t _StackConstruct(KROStack* stack, int32_t entrysize, int32_t growth) {
  stack->entrysize = entrysize;
  stack->array = nullptr;
  stack->top = nullptr;
  if (int32_t err = _ArrayNew(&stack->array, entrysize, 0, growth)) return err;
  Rebase(stack);
  return 0;
}

void _StackDestruct(KROStack* stack) {
  _ArrayDelete(&stack->array);
  stack->top = nullptr;
}

int32_t _StackPush(KROStack* stack, const void* entry) {
  int32_t depth = KROStackDepth(stack);
  if (int32_t err = _ArrayResize(&stack->array, depth + 1)) return err;
  std::memcpy(Base(stack) + size_t(depth) * size_t(stack->entrysize), entry, size_t(stack->entrysize));
  Rebase(stack);
  return 0;
}

void _StackPop(KROStack* stack, void* out) {
  int32_t depth = KROStackDepth(stack);
  if (depth == 0) return;
  // The entry is copied before the drop, while it still counts as part of the array.
  std::memcpy(out, Base(stack) + size_t(depth - 1) * size_t(stack->entrysize), size_t(stack->entrysize));
  _StackPopN(stack, 1);
}

void _StackPopN(KROStack* stack, int32_t n) {
  int32_t depth = KROStackDepth(stack);
  if (n <= 0 || depth == 0) return;
  if (n > depth) n = depth;
  _ArrayResize(&stack->array, depth - n);  // shrinking cannot fail
  Rebase(stack);
}

int32_t _StackResizeRelative(KROStack* stack, int32_t n) {
  // Depth 3 with n = -5 gives -2, which is raised to 0 and empties the stack.
  int32_t depth = KROStackDepth(stack) + n;
  if (depth < 0) depth = 0;
  if (int32_t err = _ArrayResize(&stack->array, depth)) return err;
  Rebase(stack);
  return 0;
}
