// Sorted text fields of record tables as the knowledge-base gateways and the
// word assist read them (declared in kb_table.h; part of the table layer).
#include <algorithm>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/kb_table.h"
#include "fulltext/storage/sdb_field.h"

// Fetches one field as a string. On a failed read `out` keeps its old content; a row without a
// block gives an empty string, and a negative length counts as 0.
bool KbFieldText(Gsv* gsv, SdbTable* table, int field, int32_t row, std::string* out) {
  void* block = nullptr;
  int32_t length = 0;
  if (SdbFieldReadAlloc(gsv, table, field, row, &block, &length) != 0) return false;
  out->assign(block != nullptr ? static_cast<const char*>(block) : "",
              block != nullptr ? static_cast<size_t>(std::max<int32_t>(length, 0)) : 0);
  if (block != nullptr) HEAP_free(gsv, gsv->heap, block);
  // Cuts the text at its first NUL, so bytes after a terminator never become part of it.
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

// Binary search over rows that must be sorted by the same collating compare. When the key is
// absent, `row` is where it would be inserted: among "a", "c", "e" the key "d" goes right of row
// 1, left of row 2, and ends with row 2. A failed read returns -2 and leaves `row` unset.
int KbFieldPlace(Gsv* gsv, SdbTable* table, int field, int32_t rows, const char* key, int32_t* row,
                 bool* found) {
  int32_t lo = 0;
  int32_t hi = rows;
  *found = false;
  std::string probe;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (!KbFieldText(gsv, table, field, mid, &probe)) return -2;
    const int cmp = gsv->lng.compare(gsv, key, probe.c_str());
    if (cmp == 0) {
      *row = mid;
      *found = true;
      return 0;
    }
    if (cmp < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  *row = lo;
  return 0;
}
