// Table-wide file controls: one I/O request applied to every file of a
// table (or to the files behind one field), with the row counts recomputed
// where sizes may have changed; the exclusive update built on them.
#include <cstring>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/vdir.h"

namespace {

// Either bit makes SdbTableIoctl and SdbFieldSync recompute row counts after the request. Of the
// words below, 0x2002, 0x1002 and 0x1005 carry one of them; 5 and 0x804 carry neither.
constexpr int kRecountFlags = 0x1000 | 0x2000;
constexpr int kFlushFlags = 0x2002;
constexpr int kSyncAll = 5;
constexpr int kCommitSync = 0x804;
constexpr int kAbandonSync = 0x1002;
constexpr int kRefreshSync = 0x1005;
constexpr int kExclusiveMode = 16;
constexpr int kWatchedSets = 16;

int SyncRequest(Gsv* gsv, FioHandle* handle, intptr_t flags) {
  int r = FIO_sync(gsv, *handle, static_cast<int>(flags));
  return r == kMsgNoOperation ? 0 : r < 0 ? -2 : 0;
}

// The handle is zeroed even when the close fails. The apply functions skip zero handles, so a
// second pass cannot close the same one again.
int CloseRequest(Gsv* gsv, FioHandle* handle, intptr_t flags) {
  int r = FIO_close(gsv, *handle, static_cast<int>(flags));
  *handle = 0;
  return r < 0 ? -2 : 0;
}

// Mode change: the argument packs value (low 16 bits), mask and set word.
struct ModeArgs {
  int value;
  int mask;
  int set;
};

// `argument` is the address of a ModeArgs on SdbTableSetMode's stack, good only while that call
// runs. 0xFFFF as value or mask goes down as -1, each on its own; `set` passes through unchanged.
int ModeRequest(Gsv* gsv, FioHandle* handle, intptr_t argument) {
  const auto* m = reinterpret_cast<const ModeArgs*>(argument);
  int r =
      FIO_setmode(gsv, *handle, m->value == 0xFFFF ? -1 : m->value, m->mask == 0xFFFF ? -1 : m->mask, m->set);
  return r == kMsgNoOperation ? 0 : r < 0 ? -2 : 0;
}

int ReleaseRequest(Gsv* gsv, FioHandle* handle, intptr_t) { return FIO_unpool(gsv, *handle) < 0 ? -2 : 0; }

SdbDataTable* DataTableOf(SdbTable* table, int number) {
  for (SdbDataTable* dt = table->desc->tables; dt != nullptr; dt = dt->next) {
    if (dt->number == number) return dt;
  }
  return nullptr;
}

bool DescOnly(const SdbTable* table) { return (table->flags & kSdbDescOnly) != 0 || table->slots == nullptr; }

}  // namespace

// Reaches the field's own var-width file, if it has one, and the file of its data table, which
// other fields may share. The container is not touched. A failure on the first file does not keep
// the second from being tried.
int SdbFieldApply(Gsv* gsv, SdbTable* table, int field, SdbRequest request, intptr_t argument, int recount) {
  if (DescOnly(table)) return 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return kMsgSdbFieldRange;
  bool failed = false;
  const SdbField* f = slot->field;
  if ((f->type & 0x0F) == kSdbVarwidth && table->var_handles[f->var_file] != 0) {
    if (request(gsv, &table->var_handles[f->var_file], argument) != 0) failed = true;
  }
  SdbTableSlot& data = table->slots[slot->table->number];
  if (data.handle != 0) {
    if (request(gsv, &data.handle, argument) != 0) {
      // The request may have closed and zeroed the handle, so it is tested again before the
      // recount.
      failed = true;
    } else if (recount && data.handle != 0) {
      data.rows = 0;
      if (SdbRecount(gsv, table, slot->table) != 0) failed = true;
    }
  }
  return failed ? -2 : 0;
}

// Goes on past failures so that each open file gets the request, and reports -2 at the end. The
// container comes last because its members still need it while they are synchronised or closed.
int SdbTableApply(Gsv* gsv, SdbTable* table, SdbRequest request, intptr_t argument, int recount,
                  int container) {
  if (DescOnly(table)) return 0;
  bool failed = false;
  for (int32_t i = 0; i < table->desc->var_count; i++) {
    if (table->var_handles[i] != 0 && request(gsv, &table->var_handles[i], argument) != 0) failed = true;
  }
  for (SdbDataTable* dt = table->desc->tables; dt != nullptr; dt = dt->next) {
    SdbTableSlot& data = table->slots[dt->number];
    if (data.handle == 0) continue;
    if (request(gsv, &data.handle, argument) != 0) {
      failed = true;
    } else if (recount && data.handle != 0) {
      data.rows = 0;
      if (SdbRecount(gsv, table, dt) != 0) failed = true;
    }
  }
  if (container && table->container != 0 && request(gsv, &table->container, argument) != 0) failed = true;
  return failed ? -2 : 0;
}

int SdbTableIoctl(Gsv* gsv, SdbTable* table, int flags) {
  if (DescOnly(table)) return 0;
  // Here the container goes first, emptied for 0x2000 and synchronised otherwise, so that the
  // members are recounted against its new state. The apply call then passes container 0 to keep it
  // from being handled twice.
  if (flags & kRecountFlags) {
    int r = 0;
    if (table->container != 0) {
      if (flags & 0x2000) {
        r = VdirEmpty(gsv, table->container) < 0 ? -2 : 0;
      } else {
        r = SyncRequest(gsv, &table->container, flags);
      }
    }
    int all = SdbTableApply(gsv, table, SyncRequest, flags & 0xFFFF, 1, 0);
    return r != 0 || all != 0 ? -2 : 0;
  }
  return SdbTableApply(gsv, table, SyncRequest, flags, 0, 1);
}

int SdbTableFlush(Gsv* gsv, SdbTable* table) { return SdbTableIoctl(gsv, table, kFlushFlags); }

int SdbTableControl(Gsv* gsv, SdbTable* table, int flags) { return SdbTableIoctl(gsv, table, flags | 4); }

int SdbFieldSync(Gsv* gsv, SdbTable* table, int field, int flags) {
  return SdbFieldApply(gsv, table, field, SyncRequest, flags & 0xFFFF, (flags & kRecountFlags) != 0);
}

int SdbFieldFlush(Gsv* gsv, SdbTable* table, int field) {
  return SdbFieldSync(gsv, table, field, kFlushFlags);
}

int SdbTableClose(Gsv* gsv, SdbTable* table, int flags) {
  if (DescOnly(table)) return 0;
  return SdbTableApply(gsv, table, CloseRequest, flags, 0, 1);
}

int SdbTableSetMode(Gsv* gsv, SdbTable* table, int value, int mask, int set) {
  ModeArgs m{value, mask, set};
  return SdbTableApply(gsv, table, ModeRequest, reinterpret_cast<intptr_t>(&m), 0, 1);
}

int SdbTableRelease(Gsv* gsv, SdbTable* table) { return SdbTableApply(gsv, table, ReleaseRequest, 0, 0, 1); }

int SdbUpdateBegin(Gsv* gsv, SdbTable* table) {
  int r = SdbTableIoctl(gsv, table, 1);
  return SdbTableRelease(gsv, table) != 0 || r != 0 ? -2 : 0;
}

// The first pass, 5, has no recount bit; the second, 0x1000, is what recomputes the row counts. It
// runs even if the first failed.
int SdbUpdateEnd(Gsv* gsv, SdbTable* table) {
  int r = SdbTableIoctl(gsv, table, kSyncAll);
  return SdbTableIoctl(gsv, table, 0x1000) != 0 || r != 0 ? -2 : 0;
}

int SdbExclusiveBegin(Gsv* gsv, SdbTable* table) {
  if (table->flags & kSdbExclusive)
    return MSG_push(gsv, kMsgError, kMsgSdbExclTwice, table->name), kMsgSdbExclTwice;
  // Everything is synchronised before the mode changes, and the flag is set only when both steps
  // succeed, so SdbExclusiveEnd refuses a table whose begin failed.
  int r = SdbTableIoctl(gsv, table, kSyncAll);
  if (r == 0) r = SdbTableSetMode(gsv, table, 0xFFFF, kExclusiveMode, 1);
  if (r != 0) return MSG_push(gsv, kMsgError, kMsgSdbExclBegin, table->name), kMsgSdbExclBegin;
  table->flags |= kSdbExclusive;
  return 0;
}

int SdbExclusiveEnd(Gsv* gsv, SdbTable* table, int commit) {
  if (!(table->flags & kSdbExclusive)) return MSG_push(gsv, kMsgError, kMsgSdbExclNone, table->name), -2;
  // Abandoning uses 0x1002, whose 0x1000 bit makes the rows be recounted from the files;
  // committing with 0x804 leaves the counts as they are. The flag is dropped even when a step
  // fails, so a new exclusive update can be started.
  int synced = SdbTableIoctl(gsv, table, commit ? kCommitSync : kAbandonSync);
  int cleared = SdbTableSetMode(gsv, table, (table->flags & kSdbWritable) ? 0 : 0xFFFF, kExclusiveMode, 0);
  table->flags &= ~kSdbExclusive;
  if (synced != 0 || cleared != 0) {
    return MSG_push(gsv, kMsgError, commit ? kMsgSdbExclCommit : kMsgSdbExclEnd, table->name), -2;
  }
  return 0;
}

// The field's name serves as a wildcard pattern over all field names, so one call can refresh
// several fields. Data tables and var-width files are collected without repeats first, then each
// is synchronised once and the tables are recounted.
int SdbFieldIoctl(Gsv* gsv, SdbTable* table, int field) {
  if (DescOnly(table)) return 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return kMsgSdbFieldRange;
  const char* pattern = slot->field->name;
  int tables[kWatchedSets];
  int vars[kWatchedSets];
  int ntables = 0, nvars = 0;
  for (int32_t i = 0; i < table->desc->field_count; i++) {
    const SdbFieldSlot& s = table->desc->slots[i];
    if (STR_wildmatch(gsv, pattern, s.field->name, -1, 1) != 1) continue;
    // Once either list holds 16 entries, the next match gives up the selection and refreshes the
    // whole table instead, so the arrays cannot overflow.
    if (ntables == kWatchedSets || nvars == kWatchedSets) return SdbUpdateEnd(gsv, table);
    bool seen = false;
    for (int k = 0; k < ntables; k++) seen = seen || tables[k] == s.table->number;
    if (!seen) tables[ntables++] = s.table->number;
    if ((s.field->type & 0x0F) == kSdbVarwidth) {
      seen = false;
      for (int k = 0; k < nvars; k++) seen = seen || vars[k] == s.field->var_file;
      if (!seen) vars[nvars++] = s.field->var_file;
    }
  }
  bool container_synced = false;
  auto refresh = [&](FioHandle* h) {
    if (*h == 0) return 0;
    // Members lie inside the container, so it is synchronised once, before the first member that
    // needs it.
    if ((*h & kFioVdirBit) && !container_synced && table->container != 0) {
      container_synced = true;
      SyncRequest(gsv, &table->container, kRefreshSync);
    }
    return SyncRequest(gsv, h, kRefreshSync);
  };
  bool failed = false;
  for (int k = 0; k < nvars; k++) refresh(&table->var_handles[vars[k]]);
  for (int k = 0; k < ntables; k++) {
    refresh(&table->slots[tables[k]].handle);
    SdbDataTable* dt = DataTableOf(table, tables[k]);
    table->slots[tables[k]].rows = 0;
    if (dt == nullptr || SdbRecount(gsv, table, dt) != 0) failed = true;
  }
  return failed ? -2 : 0;
}
