/*
 * Rewrites a table database as one packed container file, and holds smaller helpers that test,
 * rename and compare such databases. TablePack creates the target, appends the descriptor members,
 * then the data tables, then the files of variable-width fields; the first failing step stops the
 * rest. A member that finds the container full is copied to a file beside the target. In-place
 * packing writes under a temporary name and renames that file over the source last. The name check
 * collects one side's names in a sorted array and searches it for the other's.
 */
#include "fulltext/collection/table_pack.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/vdir.h"

namespace {

constexpr int kMsgNoMemory = -32256;
constexpr int kMsgCopyNoMemory = -32512;
constexpr int kSyncFlush = 4;

int DefaultRename(Gsv* gsv, const char* from, const char* to) { return IO_rename(gsv, from, to); }
PackRenameFn g_rename = DefaultRename;

// Appends one member, or copies it beside the target when the container is
// full. 0 or the failing result.
int AppendOrCopy(Gsv* gsv, FioHandle target, FioHandle member, const char* target_path, const char* name) {
  const int rc = VdirAppend(gsv, target, member, name);
  if (rc == kMsgVdirFull) return StreamCopyToFile(gsv, member, target_path, name);
  return rc < 0 ? rc : 0;  // 1: a member of that name is there already
}

bool HasMember(Gsv* gsv, FioHandle container, const char* name) {
  VdirListing* list = nullptr;
  if (VdirList(gsv, container, &list) != 0 || list == nullptr) return true;  // the open reports it
  bool found = false;
  for (int i = 0; i < list->count && !found; i++) found = std::strcmp(list->names[i], name) == 0;
  VdirListFree(gsv, list);
  return found;
}

}  // namespace

void TablePackSetRename(PackRenameFn fn) { g_rename = fn != nullptr ? fn : DefaultRename; }

int MemberOpen(Gsv* gsv, FioHandle container, const char* name, FioHandle* out) {
  FioAttr attrs[2] = {{kFioAttrContainer, container}, {0, 0}};
  return FIO_open(gsv, kFioFlagVdir, out, name, kFioRead, 0, attrs);
}

int StreamCopyToFile(Gsv* gsv, FioHandle source, const char* target, const char* name) {
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s", target);
  IO_setext(path, name, 1);
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, kPackCopyPiece, kColourApi));
  if (buffer == nullptr) {
    MSG_push(gsv, kMsgError, kMsgCopyNoMemory);
    return -2;
  }
  FioHandle out = 0;
  int rc = FIO_openkind(gsv, 3, 0, &out, path, kFioCreate, 0, nullptr) == 0 ? 0 : -2;
  for (int64_t at = 0; rc == 0;) {
    // A piece is 31744 bytes. A member of 40000 bytes takes reads of 31744 and 8256, and the short
    // read ends the loop; one of exactly 31744 needs a second read, which returns 0 and writes
    // nothing.
    const int64_t n = FIO_read(gsv, source, at, kPackCopyPiece, buffer);
    if (n < 0 || (n > 0 && FIO_write(gsv, out, at, n, buffer) != n)) rc = -2;
    at += n > 0 ? n : 0;
    if (n < kPackCopyPiece) break;
  }
  if (out != 0 && FIO_close(gsv, out, kSyncFlush) != 0) rc = -2;
  HEAP_free(gsv, gsv->heap, buffer);
  if (rc != 0) unlink(path);
  return rc;
}

int TablePack(Gsv* gsv, const char* source, const char* target) {
  if (source == nullptr || source[0] == 0) return -2;
  std::string temp;
  if (target == nullptr) {
    const char* t = IO_tmpname_beside(gsv, source);
    if (t == nullptr) {
      MSG_push(gsv, kMsgError, kMsgNoMemory);
      return kMsgNoMemory;
    }
    temp = t;
    // target now points into temp, so temp must not change from here on. A non-empty temp is also
    // what marks an in-place pack further down.
    target = temp.c_str();
  }
  SdbTable* table = nullptr;
  int rc = SdbOpen(gsv, &table, source, 0);
  if (rc != 0) return rc;
  FioHandle out = 0;
  std::vector<std::string> beside;  // members copied beside the target
  rc = FIO_openkind(gsv, 3, 0, &out, target, kFioCreate, 0, nullptr);
  if (rc == 0) rc = VdirPack(gsv, out, 0);
  for (const char* name : {"$$$", "$$f", "$$v"}) {
    if (rc != 0) break;
    if (!HasMember(gsv, table->container, name)) continue;  // a descriptor without values has no "$$v"
    FioHandle m = 0;
    rc = MemberOpen(gsv, table->container, name, &m);
    if (rc == 0) {
      rc = AppendOrCopy(gsv, out, m, target, name);
      FIO_close(gsv, m, 0);
    }
  }
  for (SdbDataTable* d = table->desc->tables; rc == 0 && d != nullptr; d = d->next) {
    const FioHandle h = table->slots[d->number].handle;
    if (h != 0) rc = AppendOrCopy(gsv, out, h, target, d->name);
  }
  for (SdbDataTable* d = table->desc->tables; rc == 0 && d != nullptr; d = d->next) {
    for (SdbField* f = d->fields; rc == 0 && f != nullptr; f = f->next) {
      // A negative var_file cannot index var_handles. Where two fields share a file, VdirAppend
      // answers 1 for the second, which AppendOrCopy turns into success.
      if ((f->type & 0x0F) != kSdbVarwidth || f->var_file < 0) continue;
      const FioHandle h = table->var_handles[f->var_file];
      if (h != 0) rc = AppendOrCopy(gsv, out, h, target, f->file);
    }
  }
  if (rc == 0) {
    rc = FIO_close(gsv, out, kSyncFlush);
    // Cleared even if the close failed, so the failure exit does not close the handle again. The
    // close comes before the rename so that a failed flush keeps the source from being replaced.
    out = 0;
  }
  if (rc == 0 && !temp.empty()) {
    // The source goes only once the packed copy is in its place; a failed
    // rename leaves it whole.
    const int closed = SdbClose(gsv, table);
    table = nullptr;
    if (closed != 0) rc = -2;
    if (rc == 0) rc = g_rename(gsv, temp.c_str(), source) == 0 ? 0 : -2;
  }
  if (rc != 0) {
    if (table != nullptr) SdbClose(gsv, table);
    if (out != 0) FIO_close(gsv, out, kSyncFlush);
    unlink(target);
    return rc;
  }
  if (table != nullptr) SdbClose(gsv, table);
  return 0;
}

// Reads the kind from the container's own listing: 1 and 2 give 0, 3 gives 1, anything else -2.
// Each call rebuilds buffer from the partition number, so PartTablesPacked can use one buffer for
// both tables.
int PartTableKind(Coll* coll, int32_t number, char* buffer, const char* extension) {
  Gsv* gsv = coll->task;
  PartPathName(coll, number, buffer);
  IO_setext(buffer, extension, 1);
  FioHandle h = 0;
  if (FIO_openkind(gsv, 3, 0, &h, buffer, kFioRead, 0, nullptr) != 0) return -2;
  VdirListing* list = nullptr;
  int kind = -2;
  if (VdirList(gsv, h, &list) == 0 && list != nullptr) {
    if (list->kind == 1 || list->kind == 2)
      kind = 0;
    else if (list->kind == 3)
      kind = 1;
    VdirListFree(gsv, list);
  }
  FIO_close(gsv, h, 0);
  return kind;
}

int PartTablesPacked(Coll* coll, int32_t number) {
  char buffer[257];
  const int a = PartTableKind(coll, number, buffer, "ddd");
  const int b = PartTableKind(coll, number, buffer, "did");
  if (a < 0 || b < 0) return -2;
  return a == 1 && b == 1 ? 1 : 0;
}

int TableRenameTo(Gsv* gsv, const char* table_path, const char* new_path) {
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, table_path, kSdbUpdate) != 0) return -2;
  // Only the last part of the path is passed on: "/a/b/new" becomes "new", so a directory in
  // new_path has no effect.
  const char* slash = std::strrchr(new_path, '/');
  // The rename closes the table, whether it succeeds or not.
  return SdbRename(gsv, table, slash != nullptr ? slash + 1 : new_path) == 0 ? 0 : -2;
}

// Binary search by the task's compare, so the array must be sorted by that same compare. Looking
// for e in b, d, f tries 1, then 2, and ends with low at 2, the place to insert it; the result is
// -2. An empty array gives position 0.
int NameArrayFind(Gsv* gsv, char** array, int count, int* position, const char* name) {
  int low = 0, high = count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = gsv->lng.compare(gsv, name, array[middle]);
    if (c == 0) {
      if (position != nullptr) *position = middle;
      return middle;
    }
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (position != nullptr) *position = low;
  return -2;
}

int NameArrayFind(Gsv* gsv, char** array, int count, const char* name) {
  return NameArrayFind(gsv, array, count, nullptr, name);
}

// A name already present counts as success and leaves the count alone, even in a full array,
// because the search comes before the room test. The array keeps the pointer, so the string must
// outlive it.
int NameArrayInsert(Gsv* gsv, char** array, int capacity, int* count, char* name) {
  int at = 0;
  if (NameArrayFind(gsv, array, *count, &at, name) >= 0) return 0;
  if (*count + 1 > capacity) return -2;
  std::memmove(array + at + 1, array + at, sizeof(char*) * static_cast<size_t>(*count - at));
  array[at] = name;
  (*count)++;
  return 0;
}

int StyleNameClash(Gsv* gsv, SdbTable* descriptor, SdbTable* documents) {
  std::vector<char*> names(
      static_cast<size_t>(descriptor->desc->table_count + descriptor->desc->field_count) + 1);
  int count = 0;
  const int capacity = static_cast<int>(names.size());
  auto each = [](SdbTable* t, auto&& fn) {
    for (SdbDataTable* d = t->desc->tables; d != nullptr; d = d->next) {
      // Skipping a table here skips its fields as well.
      if (d->name[0] == '$') continue;  // the descriptor's own tables
      if (!fn(d->name)) return false;
      for (SdbField* f = d->fields; f != nullptr; f = f->next) {
        if ((f->type & 0x0F) == kSdbVarwidth && f->name != nullptr && f->name[0] != '$' && !fn(f->name)) {
          return false;
        }
      }
    }
    return true;
  };
  if (!each(descriptor, [&](char* n) {
        return n[0] == '$' || NameArrayInsert(gsv, names.data(), capacity, &count, n) == 0;
      })) {
    return -2;
  }
  // The walk stops at the first shared name. Names count as shared when the task's compare calls
  // them equal, which is the same test that sorted the array.
  const bool clear =
      each(documents, [&](char* n) { return n[0] == '$' || NameArrayFind(gsv, names.data(), count, n) < 0; });
  return clear ? 0 : -2;
}
