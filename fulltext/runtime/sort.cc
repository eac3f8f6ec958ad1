/*
 * Sorts arrays, pointer tables and linked lists in place. The array entry points wrap their
 * storage in two callbacks, compare and swap by index, and hand them to SortIndexed, which
 * partitions until the remaining parts are short and then finishes with one insertion pass.
 * ListSort works by itself, relinking nodes without moving them. Comparators must be consistent,
 * because the insertion pass relies on a true minimum at index 0 instead of a bounds check.
 */
#include "fulltext/runtime/sort.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "fulltext/runtime/engine.h"

namespace {

constexpr int kYieldInsert = 702;
constexpr int kYieldScanUp = 704;
constexpr int kYieldScanDown = 705;
constexpr int kYieldListPass = 709;
constexpr int kYieldListCompare = 710;

void Tell(Gsv* gsv, int reason) {
  if (gsv != nullptr && gsv->yield != nullptr) gsv->yield(gsv->yield_user, reason);
}

// Sorts n elements reached by index: cmp(i, j) compares, swap(i, j) swaps.
template <typename Cmp, typename Swap>
void SortIndexed(Gsv* gsv, size_t n, Cmp cmp, Swap swap) {
  if (n < 2) return;
  size_t lo = 0, hi = n - 1;
  // Explicit stack of the larger parts left for later.
  size_t stack[2 * 64];
  int top = 0;
  for (;;) {
    while (hi - lo + 1 >= 4) {
      size_t mid = lo + (hi - lo) / 2;
      if (hi - lo + 1 >= 6) {
        if (cmp(mid, lo) < 0) swap(mid, lo);
        if (cmp(hi, lo) < 0) swap(hi, lo);
        if (cmp(hi, mid) < 0) swap(hi, mid);
      }
      // The pivot is compared by index, so it must sit where the scans never swap; lo is that
      // place.
      swap(lo, mid);  // the pivot waits at lo
      size_t i = lo, j = hi + 1;
      for (;;) {
        // Both scans stop on elements equal to the pivot, so runs of ties spread over both sides.
        while (cmp(++i, lo) < 0) {
          Tell(gsv, kYieldScanUp);
          if (i == hi) break;
        }
        while (cmp(lo, --j) < 0) {
          Tell(gsv, kYieldScanDown);
          if (j == lo) break;
        }
        if (i >= j) break;
        swap(i, j);
      }
      swap(lo, j);
      // Loop on the larger side, keep the smaller for later.
      size_t left_n = j - lo, right_n = hi - j;
      // The larger side is stacked and the loop goes on with the smaller, which has less than half
      // of the elements. A size_t range can be halved at most 64 times, so 64 pairs of bounds are
      // enough.
      if (left_n < right_n) {
        if (right_n >= 4) {
          stack[top++] = j + 1;
          stack[top++] = hi;
        }
        // With the pivot at lo the left side is empty, and j - 1 would wrap around when lo is 0.
        if (j == lo) break;
        hi = j - 1;
      } else {
        if (left_n >= 4) {
          stack[top++] = lo;
          stack[top++] = j - 1;
        }
        if (j == hi) break;
        lo = j + 1;
      }
    }
    if (top == 0) break;
    hi = stack[--top];
    lo = stack[--top];
  }
  // The smallest element is among the first four: a sentinel for the
  // insertion pass.
  size_t least = 0;
  for (size_t i = 1; i < 4 && i < n; i++) {
    if (cmp(i, least) < 0) least = i;
  }
  if (least != 0) swap(0, least);
  for (size_t i = 2; i < n; i++) {
    // Nothing sorts before the minimum at index 0, so the loop ends at j = 1 at the latest. {5, 3,
    // 4} has become {3, 5, 4} by now, and one swap gives {3, 4, 5}.
    for (size_t j = i; cmp(j, j - 1) < 0; j--) {
      swap(j, j - 1);
      Tell(gsv, kYieldInsert);
    }
  }
}

template <typename T>
int Compare(int kind, T a, T b) {
  using S = std::make_signed_t<T>;
  // A kind without a case, kSortUnsignedUp included, sorts unsigned ascending. In the signed
  // orders a 16-bit 0x8000 counts as -32768.
  switch (kind) {
    case kSortUnsignedDown:
      return a > b ? -1 : a < b ? 1 : 0;
    case kSortSignedUp:
      return static_cast<S>(a) < static_cast<S>(b) ? -1 : static_cast<S>(a) > static_cast<S>(b) ? 1 : 0;
    case kSortSignedDown:
      return static_cast<S>(a) > static_cast<S>(b) ? -1 : static_cast<S>(a) < static_cast<S>(b) ? 1 : 0;
    default:
      return a < b ? -1 : a > b ? 1 : 0;
  }
}

template <typename T>
void SortValues(Gsv* gsv, T* v, size_t n, int kind) {
  SortIndexed(
      gsv, n, [&](size_t i, size_t j) { return Compare<T>(kind, v[i], v[j]); },
      [&](size_t i, size_t j) { std::swap(v[i], v[j]); });
}

template <typename T, typename Fn>
void SortValuesBy(Gsv* gsv, T* v, size_t n, Fn cmp) {
  SortIndexed(
      gsv, n, [&](size_t i, size_t j) { return cmp(gsv, v[i], v[j]); },
      [&](size_t i, size_t j) { std::swap(v[i], v[j]); });
}

void* Link(void* node) {
  void* next;
  std::memcpy(&next, node, sizeof next);
  return next;
}
void SetLink(void* node, void* next) { std::memcpy(node, &next, sizeof next); }
void SetSecond(void* node, void* value) {
  std::memcpy(static_cast<char*>(node) + sizeof(void*), &value, sizeof value);
}

}  // namespace

void SORT_array(Gsv* gsv, void* base, size_t count, size_t size, SortCmp cmp) {
  auto* b = static_cast<unsigned char*>(base);
  SortIndexed(
      gsv, count, [&](size_t i, size_t j) { return cmp(gsv, b + i * size, b + j * size); },
      [&](size_t i, size_t j) {
        if (i == j) return;
        unsigned char* x = b + i * size;
        unsigned char* y = b + j * size;
        for (size_t k = 0; k < size; k++) std::swap(x[k], y[k]);
      });
}

void SORT_ulongs(Gsv* gsv, uint32_t* values, size_t count, int kind) { SortValues(gsv, values, count, kind); }
void SORT_ulongs(Gsv* gsv, uint32_t* values, size_t count, SortU32Cmp cmp) {
  SortValuesBy(gsv, values, count, cmp);
}
void SORT_ushorts(Gsv* gsv, uint16_t* values, size_t count, int kind) {
  SortValues(gsv, values, count, kind);
}
void SORT_ushorts(Gsv* gsv, uint16_t* values, size_t count, SortU16Cmp cmp) {
  SortValuesBy(gsv, values, count, cmp);
}

void SORT_pointers(Gsv* gsv, void** pointers, size_t count, SortCmp cmp) {
  SortIndexed(
      gsv, count, [&](size_t i, size_t j) { return cmp(gsv, pointers[i], pointers[j]); },
      [&](size_t i, size_t j) { std::swap(pointers[i], pointers[j]); });
}

// Each pass unlinks the largest remaining node and puts it in front of the result, so n nodes take
// n(n - 1)/2 comparisons. For keys 2a, 1, 2b the passes take 2b, 2a and 1, which gives 1, 2a, 2b.
void ListSort(Gsv* gsv, void** head, SortCmp cmp, int keep_back_links) {
  if (keep_back_links) {
    for (void* n = *head; n != nullptr; n = Link(n)) SetSecond(n, nullptr);
  }
  void* result = nullptr;
  while (*head != nullptr) {
    Tell(gsv, kYieldListPass);
    // The last of the largest remaining nodes, and the link that points at it.
    void** max_link = head;
    void* prev = *head;
    for (void* n = Link(*head); n != nullptr; prev = n, n = Link(n)) {
      Tell(gsv, kYieldListCompare);
      // The link is a node's first word, so a node's address doubles as the address of the link to
      // its successor. Accepting 0 moves on to the later of two equal nodes, which stability
      // depends on.
      if (cmp(gsv, *max_link, n) <= 0) max_link = static_cast<void**>(prev);
    }
    void* max = *max_link;
    *max_link = Link(max);
    SetLink(max, result);
    result = max;
  }
  *head = result;
}
