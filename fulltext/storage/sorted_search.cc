#include "fulltext/storage/sorted_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kWorkSize = 1280;
constexpr int kColourResult = 51;
constexpr int kColourWork = 23;

// Where the values come from: the field, or the caller's copy of them.
struct Values {
  SdbTable* table;
  int field;
  SortedValueFn value_at;
  void* user;
};

// The value at a row, cut to `size` - 1 characters.
int ValueAt(Gsv* gsv, const Values& from, int32_t row, char* out, int32_t size) {
  out[0] = 0;
  if (from.value_at != nullptr) return from.value_at(gsv, from.user, row, out, size);
  SdbTable* table = from.table;
  const int field = from.field;
  const int32_t n = SdbFieldSize(gsv, table, field, row);
  if (n < 0) return -2;
  if (n == 0) return 0;
  if (n < size) {
    if (SdbFieldRead(gsv, table, field, row, out, n) != 0) return -2;
    out[n] = 0;
    return 0;
  }
  void* value = nullptr;
  int32_t length = 0;
  if (SdbFieldReadAlloc(gsv, table, field, row, &value, &length) != 0) return -2;
  memcpy(out, value, static_cast<size_t>(size - 1));
  out[size - 1] = 0;
  HEAP_free(gsv, gsv->heap, value);
  return 0;
}

// Whether the value at a row lies before the bound: its first `n`
// characters compare not above (`above`) or below the head, case-blind.
int Before(Gsv* gsv, const Values& from, int32_t row, const char* head, size_t n, bool above, char* value,
           bool* before) {
  if (ValueAt(gsv, from, row, value, 256) != 0) return -2;
  const int c = gsv->lng.fold_compare_n(gsv, value, head, n);
  *before = above ? c <= 0 : c < 0;
  return 0;
}

// The first row in [lo, hi) whose value's first `n` characters compare
// above (`above`) or not below the head, case-blind; `hi` when none does.
int Bound(Gsv* gsv, const Values& from, int32_t lo, int32_t hi, const char* head, size_t n, bool above,
          char* value, int32_t* out) {
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    bool before = false;
    if (Before(gsv, from, mid, head, n, above, value, &before) != 0) return -2;
    if (before) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *out = lo;
  return 0;
}

// Bound from `lo` on, for a bound that usually lies a few rows past `lo`:
// the probes go 1, 2, 4 ... rows on until one is past the bound, so that
// they stay among the rows (and pages) near `lo`, then halve that step.
int BoundFrom(Gsv* gsv, const Values& from, int32_t lo, int32_t hi, const char* head, size_t n, bool above,
              char* value, int32_t* out) {
  int32_t step = 1;
  while (lo < hi) {
    const int32_t probe = lo + std::min(step, hi - lo) - 1;
    bool before = false;
    if (Before(gsv, from, probe, head, n, above, value, &before) != 0) return -2;
    if (!before) {
      hi = probe;
      break;
    }
    lo = probe + 1;
    step = step < (1 << 29) ? step * 2 : step;
  }
  return Bound(gsv, from, lo, hi, head, n, above, value, out);
}

// The narrowing of a bound by the caller's `narrow`, within [*lo, *hi]; the
// range stays as it is where the narrowing fails or leaves it.
void Narrow(Gsv* gsv, SortedNarrowFn narrow, void* user, const char* head, size_t n, bool above, int32_t* lo,
            int32_t* hi) {
  if (narrow == nullptr) return;
  int32_t a = *lo, b = *hi;
  if (narrow(gsv, user, head, n, above, &a, &b) != 0 || a < *lo || b > *hi || a > b) return;
  *lo = a;
  *hi = b;
}

}  // namespace

int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags) {
  return SortedFieldSearch(gsv, heap, out, table, field, pattern, flags, nullptr, nullptr);
}

int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags, SortedValueFn value_at, void* user) {
  return SortedFieldSearch(gsv, heap, out, table, field, pattern, flags, value_at, user, nullptr, nullptr);
}

int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags, SortedValueFn value_at, void* user, SortedNarrowFn narrow,
                      void* narrow_user) {
  const Values from{table, field, value_at, user};
  *out = nullptr;
  if (heap == nullptr) heap = gsv->heap;
  if (pattern == nullptr) pattern = "";
  if (strlen(pattern) >= 512) return MSG_push(gsv, kMsgError, kMsgSortedLow, pattern), -2;
  auto* work = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, kWorkSize, kColourWork));
  if (work == nullptr) return MSG_push(gsv, kMsgError, kMsgSortedLow, pattern), -2;
  char* head = work;
  char* value = work + 512;
  const bool prefix = STR_wildprefix(gsv, pattern, head) == 1;
  const size_t n = strlen(head);
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0) {
    HEAP_free(gsv, gsv->heap, work);
    return MSG_push(gsv, kMsgError, kMsgSortedLow, pattern), -2;
  }
  int32_t first = 0, end = rows;
  if (n > 0) {
    // The end is searched from the first row on: the rows of one head are
    // usually few, so that its probes stay near the first row's.
    int32_t lo = 0, hi = rows;
    Narrow(gsv, narrow, narrow_user, head, n, false, &lo, &hi);
    if (Bound(gsv, from, lo, hi, head, n, false, value, &first) != 0) {
      HEAP_free(gsv, gsv->heap, work);
      return MSG_push(gsv, kMsgError, kMsgSortedLow, pattern), -2;
    }
    lo = first;
    hi = rows;
    Narrow(gsv, narrow, narrow_user, head, n, true, &lo, &hi);
    if (BoundFrom(gsv, from, lo, hi, head, n, true, value, &end) != 0) {
      HEAP_free(gsv, gsv->heap, work);
      return MSG_push(gsv, kMsgError, kMsgSortedHigh, pattern), -2;
    }
  }
  if (end <= first) {
    HEAP_free(gsv, gsv->heap, work);
    return 0;
  }
  std::vector<int32_t> matches;
  if (prefix && !(flags & kSortedCase)) {
    if (end - first >= kSortedMatchesMax) {
      matches.resize(static_cast<size_t>(end - first));
    } else {
      for (int32_t r = first; r < end; r++) matches.push_back(r);
    }
  } else {
    for (int32_t r = first; r < end; r++) {
      if (ValueAt(gsv, from, r, value, 256) != 0) {
        HEAP_free(gsv, gsv->heap, work);
        return MSG_push(gsv, kMsgError, kMsgSortedMatch, pattern), -2;
      }
      if (STR_wildmatch(gsv, pattern, value, -1, !(flags & kSortedCase)) == 1) matches.push_back(r);
    }
  }
  HEAP_free(gsv, gsv->heap, work);
  if (matches.size() >= static_cast<size_t>(kSortedMatchesMax)) {
    MSG_push(gsv, kMsgError, kMsgSortedMany, pattern, static_cast<int32_t>(matches.size()),
             SdbGetName(gsv, table));
    return -1;
  }
  auto* list = static_cast<int32_t*>(
      HEAP_alloc_huge(gsv, heap, sizeof(int32_t) * (matches.size() + 1), kColourResult));
  if (list == nullptr) {
    MSG_push(gsv, kMsgError, kMsgSortedRange, pattern, static_cast<int32_t>(matches.size()),
             SdbGetName(gsv, table));
    return -1;
  }
  list[0] = static_cast<int32_t>(matches.size());
  if (!matches.empty()) memcpy(list + 1, matches.data(), matches.size() * sizeof(int32_t));
  *out = list;
  return 0;
}
