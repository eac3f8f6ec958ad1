/*
 * Copies field values between tables, maps key columns, reads document-list fields and manages
 * small name lists. Table access goes through the operations installed with TableSetOps, one
 * pointer shared by the whole process. SdbCopyField picks between a bulk copy in chunks and a copy
 * row by row, and both stop at the first error without undoing rows already written. The list
 * builders allocate from the task heap and release partial results themselves, while finished
 * lists go back through FieldListFree.
 */
#include "fulltext/runtime/table_helpers.h"

#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"

namespace {

const TableOps* g_ops = nullptr;

void FreeIf(Gsv* gsv, void* block) {
  if (block != nullptr) HEAP_free(gsv, gsv->heap, block);
}

}  // namespace

// Only the pointer is kept, so the table of operations must stay alive until another one or null
// is installed.
void TableSetOps(const TableOps* ops) { g_ops = ops; }

int SdbCopyField(Gsv* gsv, void* dest, int dest_field, long dest_first, void* source, int source_field,
                 long first, long end, const uint8_t* skip) {
  if (g_ops == nullptr) return -2;
  void* desc = g_ops->field_desc(gsv, dest, dest_field);
  if (desc == nullptr) return -2;
  long min = -1, max = -1;
  // Bulk copying needs no skipped rows, fixed storage of the same positive width on both sides,
  // and no range recorded for the destination (both bounds negative). The order matters, as min
  // and max are filled by field_range before they are tested.
  const bool fast =
      skip == nullptr && (g_ops->field_type(gsv, dest, dest_field) & 0x0F) == kStorageFixed &&
      g_ops->field_range(gsv, dest, dest_field, desc, &min, &max) == 0 && min < 0 && max < 0 &&
      (g_ops->field_type(gsv, source, source_field) & 0x0F) == kStorageFixed &&
      g_ops->field_width(gsv, source, source_field) == g_ops->field_width(gsv, dest, dest_field) &&
      g_ops->field_width(gsv, dest, dest_field) > 0;
  if (fast) {
    const long width = g_ops->field_width(gsv, dest, dest_field);
    // Whole rows that fit in 65,536 bytes: width 4 gives 16,384 rows. A width above that would
    // give 0 and a loop that never advances, so one row is the minimum.
    const long chunk = kBulkCopyBytes / width > 0 ? kBulkCopyBytes / width : 1;
    const size_t size = static_cast<size_t>(chunk * width);
    void* buffer = HEAP_alloc_huge(gsv, gsv->heap, size, kColourDefault);
    if (buffer == nullptr) return MSG_push(gsv, kMsgError, kMsgCopyNoMemory);
    int r = 0;
    for (long row = first; row < end && r == 0; row += chunk) {
      // The last chunk may be shorter; 40,000 rows of width 4 end with one of 7,232.
      const long stop = row + chunk < end ? row + chunk : end;
      r = g_ops->read_rows(gsv, source, source_field, row, stop, buffer, size);
      if (r == 0)
        r = g_ops->write_rows(gsv, dest, dest_field, dest_first + (row - first), dest_first + (stop - first),
                              buffer, size);
    }
    HEAP_free_huge(gsv, gsv->heap, buffer);
    return r;
  }
  void* buffer = nullptr;
  size_t have = 0;
  int r = 0;
  long out_row = dest_first;
  for (long row = first; row < end && r == 0; row++) {
    // The bit is chosen by the absolute source row, not by the distance from first.
    if (skip != nullptr && (skip[row >> 3] & (1u << (row & 7))) != 0) continue;
    const long size = g_ops->field_size(gsv, source, source_field, row);
    // A negative size is an error code and becomes the result.
    if (size < 0) {
      r = static_cast<int>(size);
      break;
    }
    if (size > kFieldValueMax) {
      const char* path = g_ops->table_path != nullptr ? g_ops->table_path(gsv, source) : "";
      r = MSG_push(gsv, kMsgError, kMsgFieldTooLarge, g_ops->field_name(gsv, source, source_field), size,
                   path != nullptr ? path : "");
      break;
    }
    // The extra byte makes even an empty value allocate a buffer. It only grows, so later rows of
    // the same or smaller size reuse it.
    if (static_cast<size_t>(size) + 1 > have) {
      void* grown = HEAP_realloc(gsv, gsv->heap, buffer, static_cast<size_t>(size) + 1, kColourDefault);
      if (grown == nullptr) {
        r = MSG_push(gsv, kMsgError, kMsgCopyNoMemory);
        break;
      }
      buffer = grown;
      have = static_cast<size_t>(size) + 1;
    }
    r = g_ops->field_read(gsv, source, source_field, row, buffer, static_cast<size_t>(size));
    // out_row advances only for rows that are written, so skipped rows leave no gaps in the
    // destination.
    if (r == 0) r = g_ops->field_write(gsv, dest, dest_field, out_row++, buffer, static_cast<size_t>(size));
  }
  FreeIf(gsv, buffer);
  return r;
}

int KeyColumnMap(int flags, int index) {
  // Swaps the pair 2, 3 with the pair 4, 5, so applying the map twice gives the index back.
  // Indexes outside 0 to 5 pass unchanged.
  static constexpr int kPermutation[6] = {0, 1, 4, 5, 2, 3};
  if ((flags & 1) != 0 || index < 0 || index >= 6) return index;
  return kPermutation[index];
}

int DlstGetField(Gsv* gsv, void* list, long entry, const DlstFieldDesc* desc, DlstValue* out) {
  // The entry number itself is the answer, so this case works without installed operations;
  // out->data is left as it was.
  if (desc->flags & kDlstOwnId) {
    out->type = kDlstIdType;
    out->value = static_cast<int32_t>(entry);
    return 0;
  }
  if (g_ops == nullptr || g_ops->dlst_read_field == nullptr) return -2;
  return g_ops->dlst_read_field(gsv, list, entry, desc->field, out);
}

int DlstGetFields(Gsv* gsv, void* list, long entry, const DlstFieldDesc* descs, DlstValue* out, int count) {
  // Only the low byte counts: 0x102 reads two fields, and 0x100 reads none and succeeds.
  const int n = count & 0xFF;
  for (int i = 0; i < n; i++) {
    // Whatever the error was, the caller sees -2; values read before it remain in out.
    if (DlstGetField(gsv, list, entry, &descs[i], &out[i]) != 0) return -2;
  }
  return 0;
}

int FieldListFromRecords(Gsv* gsv, const KeyColumnSpec* records, FieldListEntry** out, uint8_t* count,
                         int flags) {
  *out = nullptr;
  const int n = *count;
  const int total = n + ((flags & 1) ? 1 : 0);
  if (total == 0) return 0;
  auto* list = static_cast<FieldListEntry*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(FieldListEntry) * static_cast<size_t>(total), kColourDefault));
  if (list == nullptr) return -2;
  for (int i = 0; i < n; i++) {
    list[i].name =
        HEAP_strdup(gsv, gsv->heap, records[i].name != nullptr ? records[i].name : "", kColourDefault);
    list[i].flags = records[i].flags & 3;
    if (list[i].name == nullptr) {
      // Passing i frees just the names made so far, since entry i has none and later entries are
      // not filled in yet.
      FieldListFree(gsv, list, i);
      return -2;
    }
  }
  if (flags & 1) {
    const char* label = g_ops != nullptr && g_ops->ret_label != nullptr ? g_ops->ret_label(gsv, 2) : "???";
    list[n].name = HEAP_strdup(gsv, gsv->heap, label != nullptr ? label : "???", kColourDefault);
    list[n].flags = 0x100 | ((flags & 2) ? 1u : 0u);
    if (list[n].name == nullptr) {
      FieldListFree(gsv, list, n);
      return -2;
    }
  }
  *count = static_cast<uint8_t>(total);
  *out = list;
  return 0;
}

int FieldListDup(Gsv* gsv, const FieldListEntry* list, int count, FieldListEntry** out) {
  *out = nullptr;
  if (count <= 0) return 0;
  auto* copy = static_cast<FieldListEntry*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(FieldListEntry) * static_cast<size_t>(count), kColourDefault));
  if (copy == nullptr) return -2;
  for (int i = 0; i < count; i++) {
    copy[i].name = HEAP_strdup(gsv, gsv->heap, list[i].name != nullptr ? list[i].name : "", kColourDefault);
    copy[i].flags |= list[i].flags;
    if (copy[i].name == nullptr) {
      FieldListFree(gsv, copy, i);
      return -2;
    }
  }
  *out = copy;
  return 0;
}

// count must cover only entries whose name has been set, because each name is freed unless null.
void FieldListFree(Gsv* gsv, FieldListEntry* list, int count) {
  if (list == nullptr) return;
  for (int i = 0; i < count; i++) FreeIf(gsv, list[i].name);
  FreeIf(gsv, list);
}

void FieldSetFree(Gsv* gsv, FieldSet* record) {
  if (record == nullptr) return;
  // The texts go first, as they are reached through the entries, which are reached through the
  // record. A null entries pointer skips the loop whatever count says.
  for (int i = 0; record->entries != nullptr && i < record->count; i++) FreeIf(gsv, record->entries[i].text);
  FreeIf(gsv, record->entries);
  FreeIf(gsv, record);
}

int BuildHookPre(void*) { return 0; }
int BuildHookPost(void*) { return 0; }
