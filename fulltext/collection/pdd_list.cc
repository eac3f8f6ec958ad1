/*
 * Keeps a collection's in-memory partition list in step with the numbered directory files on disk.
 * PddRefresh picks the latest directory, PddRead turns its rows into a fresh list, and PddMerge
 * moves already open partitions into that list and opens the rest. PddReplace feeds the same merge
 * with an edited copy of the current list, while PddAppend and PddRemove edit the list in place,
 * and PddCommit writes a new directory from it. The list, the open directory table, the revision
 * and the next document number live in the Coll, so PddOpen must come before PddRead, and a list
 * handed to PddMerge no longer belongs to the caller.
 */
#include "fulltext/collection/pdd_list.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <algorithm>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

#include "fulltext/collection/policy.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr char kPddPattern[] = "????????.pdd";
constexpr char kPddExtension[] = "pdd";
constexpr int kNameBytes = 256;

// The number of a "????????.pdd" name, or -1 when the name is not numbered.
int32_t NumberedName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  // Exactly eight digits and the extension are required, so "/x/00000012.pdd" gives 12 while
  // "12.pdd" gives -1. Eight digits reach at most 99999999, which fits the 32-bit result.
  if (std::strlen(name) != 12 || std::strcmp(name + 8, ".pdd") != 0) return -1;
  for (int i = 0; i < 8; i++) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  }
  return static_cast<int32_t>(std::strtol(std::string(name, 8).c_str(), nullptr, 10));
}

}  // namespace

// Builds the path without an extension: number 12 becomes "00000012" under parts_dir. A caller's
// buffer must have room for kNameBytes; with a null buffer the result is a heap copy that the
// caller has to free.
char* PartPathName(Coll* coll, int32_t number, char* buffer) {
  char name[kNameBytes];
  std::snprintf(name, sizeof name, "%s/%8.8ld", coll->parts_dir != nullptr ? coll->parts_dir : "",
                static_cast<long>(number));
  if (buffer != nullptr) return std::strcpy(buffer, name);
  return HEAP_strdup(coll->task, coll->task->heap, name, kColourApi);
}

// Parsing stops at the first character that is not a digit, so an extension is ignored and
// "a/00000012.ddd" gives 12. A name that does not start with a number gives 0, not an error.
int32_t PartNumberOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return static_cast<int32_t>(std::strtol(name, nullptr, 10));
}

int PddLatestName(Gsv* gsv, const char* folder, char* out) {
  return NumberedFileLatest(gsv, folder, out, kPddPattern, kPddExtension);
}

int PddNextName(Gsv* gsv, const char* folder, char* out) {
  return NumberedFileNext(gsv, folder, out, kPddPattern, kPddExtension);
}

bool PddChanged(Coll* coll) {
  int64_t time = 0;
  IO_filetime_ns(coll->task, coll->current_pdd, &time);
  // Compared for inequality, so a directory file replaced by one with an older time counts as
  // changed too.
  return time != coll->directory_time;
}

// Selects the revision numbers that PddSweep looks at. With current 10 and keep 3, low is 7, so 8,
// 9, 10 and anything higher are selected and 7 and below are passed over.
bool PddSweepChecks(int32_t current, int32_t keep, int32_t d) {
  const int32_t low = current - keep;
  // The second test matters when keep is 0: low then equals current, and d > low alone would miss
  // the revision in use.
  if (low > 0) return d > low || d == current;
  // Here the window reaches below 1 and wraps to the top of the number range. With current 2 and
  // keep 5, low is -3, so numbers up to 2 are selected together with those above kPddNumberSpan -
  // 4.
  return d <= current || d > low + (kPddNumberSpan - 1);
}

// Walks the numbered files in pdd_dir and removes the selected ones that cannot be touched.
// Returns 0 when there is nothing to do and -2 on failure; without a numbered current directory no
// file is removed.
int PddSweep(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->pdd_dir == nullptr) return 0;
  const int32_t current = coll->current_pdd != nullptr ? NumberedName(coll->current_pdd) : -1;
  const int32_t keep = coll->policy != nullptr ? coll->policy->keep_revisions : 0;
  DirScan* scan = nullptr;
  const int opened = IO_diropen(gsv, &scan, coll->pdd_dir, kPddPattern, 0);
  // A result of -1 from the open counts as nothing to sweep; any other nonzero result is a
  // failure.
  if (opened != 0) return opened == -1 ? 0 : -2;
  char path[kPathMax];
  int result = 0;
  while (IO_dirnext(gsv, scan, path) == 0) {
    const int32_t d = NumberedName(path);
    if (d < 0 || current < 0 || !PddSweepChecks(current, keep, d)) continue;
    if (FIO_touch(gsv, kFioDevPlain, path) == 0) continue;
    // The revision in use is never removed: the failure is the sweep's.
    if (d == current) {
      result = -2;
      break;
    }
    // A failed removal matters only if the file is still there, so one that somebody else deleted
    // in the meantime does not stop the sweep.
    if (IO_remove(gsv, path, 0) != 0 && access(path, F_OK) == 0) {
      result = -2;
      break;
    }
  }
  IO_dirclose(gsv, scan);
  return result;
}

// ---------------------------------------------------------------------------
// The in-memory partition list.

namespace {

constexpr int kColourPddEntry = 62;
constexpr uint16_t kRecordVersion = 0x0120;
constexpr int kReadyLevel = 2;
constexpr int kSessionDumpBit = 0x80;

// One hook serves all collections; until CollSetSearchHook installs it, CollNotifyChanged does
// nothing.
CollSearchHook search_hook = nullptr;

bool ReadOnlyTables(const Coll* coll) {
  return coll->eng.state == kCollNormal || coll->eng.state == kCollCompat;
}

int64_t TableTime(Gsv* gsv, Part* part) {
  int64_t time = 0;
  if (part != nullptr && part->docs != nullptr) IO_filetime_ns(gsv, SdbGetPath(gsv, part->docs), &time);
  return time;
}

// The entry is zeroed first, so its part, path and next start out null. The caller links it into a
// list, and the list then owns it.
PddEntry* EntryNew(Coll* coll, int32_t number, uint32_t first_id, uint16_t count) {
  Gsv* gsv = coll->task;
  auto* e = static_cast<PddEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(PddEntry), kColourPddEntry));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->number = number;
  e->first_id = first_id;
  e->count = count;
  return e;
}

// Frees the partition along with the entry. Code that moves a partition to another entry must
// therefore clear e->part first, as PddMerge does.
void EntryFree(Coll* coll, PddEntry* e) {
  Gsv* gsv = coll->task;
  if (e->part != nullptr) PartFree(gsv, e->part, kPartFreeQuiet);
  HEAP_freeif(gsv, e->path);
  HEAP_free(gsv, gsv->heap, e);
}

// A text field's value up to its first zero; "" for an empty one, and for
// one that cannot be read, which also sets `*failed` when given.
std::string ReadText(Gsv* gsv, SdbTable* table, int field, int32_t row, bool* failed = nullptr) {
  void* value = nullptr;
  int32_t length = 0;
  if (SdbFieldReadAlloc(gsv, table, field, row, &value, &length) != 0) {
    if (failed != nullptr) *failed = true;
    return "";
  }
  if (value == nullptr) return "";
  // The string is built from the stored length, because the value need not end in a zero; whatever
  // follows an embedded zero is then cut off.
  std::string out(static_cast<const char*>(value), static_cast<size_t>(length));
  HEAP_freeif(gsv, value);
  const size_t end = out.find('\0');
  if (end != std::string::npos) out.resize(end);
  return out;
}

// A carried partition whose document table changed on disk: its block of
// document numbers leaves the security table and the table is reopened.
int PartRefresh(Coll* coll, PddEntry* e) {
  Gsv* gsv = coll->task;
  Part* part = e->part;
  if (part == nullptr || part->docs == nullptr) return 0;
  const int64_t time = TableTime(gsv, part);
  if (time == e->table_time) return 0;
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s", SdbGetPath(gsv, part->docs));
  SdbTable* table = nullptr;
  // The new table is opened before the old one is closed, so when the open fails the partition
  // keeps the table it had. The stored time is also left alone, and the next refresh tries again.
  if (SdbOpen(gsv, &table, path, (part->open_flags & kPartReadOnly) ? 0 : kSdbWritable) != 0) return -2;
  SdbClose(gsv, part->docs);
  part->docs = table;
  const int f = SdbFieldFind(gsv, table, "_DOCID");
  if (f >= 0) {
    const int32_t rows = SdbNumRecords(gsv, table, f);
    // The partition's count is a 16-bit field, so a row count outside 0 to 65535 leaves the
    // earlier count in place.
    if (rows >= 0 && rows <= 0xFFFF) part->count = static_cast<uint16_t>(rows);
  }
  e->table_time = time;
  return 0;
}

void SendChanged(Coll* coll) {
  if (coll->status_callback == nullptr || !(coll->notify_mask & kPddEventChanged)) return;
  PddEventRecord record{};
  record.size = sizeof(PddEventRecord);
  record.version = kRecordVersion;
  record.session = coll->session;
  record.collection = coll;
  record.event = kPddEventChanged;
  API_invoke(coll->task, 8, coll->status_callback, reinterpret_cast<intptr_t>(&record),
             reinterpret_cast<intptr_t>(coll->status_context), 0, 0, 0);
}

// Formats whole seconds in local time and returns the caller's buffer, so it can stand directly in
// an argument list. Two dates in one call need two buffers.
const char* DateText(int64_t ns, char* out, size_t size) {
  const time_t t = static_cast<time_t>(ns / 1000000000);
  struct tm tm {};
  localtime_r(&t, &tm);
  std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

}  // namespace

void CollSetSearchHook(CollSearchHook hook) { search_hook = hook; }

void CollNotifyChanged(Coll* coll) {
  if (search_hook != nullptr) search_hook(coll);
}

void PddListFree(Coll* coll, PddEntry* list) {
  while (list != nullptr) {
    // The link is read before the entry that holds it is freed.
    PddEntry* next = list->next;
    EntryFree(coll, list);
    list = next;
  }
}

// Closes whatever directory table is open before opening the current one, so repeated calls do not
// leave an earlier table behind. The table is opened without kSdbWritable.
int PddOpen(Coll* coll) {
  PddClose(coll);
  if (coll->current_pdd == nullptr) return -2;
  return SdbOpen(coll->task, &coll->directory_table, coll->current_pdd, 0) == 0 ? 0 : -2;
}

void PddClose(Coll* coll) {
  if (coll->directory_table != nullptr) SdbClose(coll->task, coll->directory_table);
  coll->directory_table = nullptr;
}

void PddRelease(Coll* coll) {
  PddClose(coll);
  PddListFree(coll, PddEntries(coll));
  coll->partition_list = nullptr;
}

// Reads the open directory table into a new list in row order, with no partitions opened yet. On
// success the caller owns the list; on failure the partial list is freed and *out stays null. It
// also overwrites coll->revision, so a caller that needs the earlier value must save it first.
int PddRead(Coll* coll, PddEntry** out) {
  Gsv* gsv = coll->task;
  *out = nullptr;
  SdbTable* t = coll->directory_table;
  if (t == nullptr) return -2;
  const int f_name = SdbFieldFind(gsv, t, "_PDD_PARTNAME");
  const int f_count = SdbFieldFind(gsv, t, "_PDD_NUMDOCS");
  const int f_idx = SdbFieldFind(gsv, t, "_PDD_DOCIDX");
  const int f_path = SdbFieldFind(gsv, t, "_PDD_PARTPATH");
  const int f_rev = SdbFieldFind(gsv, t, "_PDD_REVISION");
  if (f_name < 0 || f_count < 0 || f_idx < 0 || f_path < 0) return -2;
  const int32_t rows = SdbNumRecords(gsv, t, f_name);
  if (rows < 0) return -2;
  coll->revision = 0;
  if (f_rev > 0) {
    for (int32_t r = 0; r < rows; r++) {
      int32_t v = 0;
      // The first nonzero revision among the rows stands for the whole directory; if no row has
      // one, the revision stays 0.
      if (SdbFieldReadInt(gsv, t, f_rev, r, &v) == 0 && v != 0) {
        coll->revision = static_cast<uint32_t>(v);
        break;
      }
    }
  }
  // Each numbered collection has its own block of 2^24 document numbers: collection 1 starts at 0
  // and collection 3 at 0x02000000. Number 0 means no offset.
  const uint32_t offset = coll->number > 0 ? static_cast<uint32_t>(coll->number - 1) << 24 : 0;
  PddEntry* head = nullptr;
  PddEntry** tail = &head;
  auto fail = [&]() {
    PddListFree(coll, head);
    return -2;
  };
  for (int32_t r = 0; r < rows; r++) {
    std::string path;
    if (coll->eng.state == kCollSingleFile || coll->eng.state == kCollPathOnly) {
      bool failed = false;
      path = ReadText(gsv, t, f_path, r, &failed);
      if (failed) return fail();
      if (path.empty() && coll->eng.state == kCollSingleFile) continue;
    }
    // A row that cannot be read is damage, not an emptied row: the list
    // fails rather than load without that partition.
    bool failed = false;
    std::string name = ReadText(gsv, t, f_name, r, &failed);
    if (failed) return fail();
    if (name.empty()) continue;  // a removed partition's emptied row
    int32_t count = 0;
    if (SdbFieldReadInt(gsv, t, f_count, r, &count) != 0) return fail();
    uint8_t idx[4] = {0, 0, 0, 0};
    void* value = nullptr;
    int32_t length = 0;
    if (SdbFieldReadAlloc(gsv, t, f_idx, r, &value, &length) != 0) return fail();
    if (value != nullptr) std::memcpy(idx, value, static_cast<size_t>(std::min<int32_t>(length, 4)));
    HEAP_freeif(gsv, value);
    // The start is stored low byte first whatever the machine's byte order: bytes 0, 1, 0, 0 make
    // 256, which in collection 3 becomes 0x02000100.
    const uint32_t first = static_cast<uint32_t>(idx[0]) | static_cast<uint32_t>(idx[1]) << 8 |
                           static_cast<uint32_t>(idx[2]) << 16 | static_cast<uint32_t>(idx[3]) << 24;
    PddEntry* e = EntryNew(coll, PartNumberOf(name.c_str()), offset + first, static_cast<uint16_t>(count));
    if (e == nullptr) return fail();
    *tail = e;
    tail = &e->next;
    if (coll->eng.state == kCollSingleFile) {
      e->path = HEAP_strdup(gsv, gsv->heap, path.c_str(), kColourPddEntry);
    } else if (coll->eng.state == kCollPathOnly) {
      // In this state the stored path is relative to the collection, so it is joined to
      // coll->path; in the single-file state it is used as it stands.
      e->path = HEAP_strdup(gsv, gsv->heap, (std::string(coll->path) + "/" + path).c_str(), kColourPddEntry);
    }
    if ((coll->eng.state == kCollSingleFile || coll->eng.state == kCollPathOnly) && e->path == nullptr)
      return fail();
  }
  *out = head;
  return 0;
}

// Finds or creates the partition for an entry and fills in what the entry lacks. Returns -2
// without setting e->part when the partition or its document table cannot be opened.
int PddEntryOpen(Coll* coll, PddEntry* e) {
  Gsv* gsv = coll->task;
  char path[kPathMax];
  if (e->path != nullptr) {
    char ddd[kPathMax];
    std::snprintf(ddd, sizeof ddd, "%s", e->path);
    IO_setext(ddd, "ddd", 1);
    // The file is looked for along data_paths under the "ddd" extension; if the search fails, the
    // entry's own path is used unchanged.
    if (IO_findfile_in(gsv, nullptr, ddd, coll->data_paths, path, 3) != 0)
      std::snprintf(path, sizeof path, "%s", e->path);
  } else {
    PartPathName(coll, e->number, path);
  }
  Part* part = PartFind(gsv, path, 0);
  if (part == nullptr) {
    PartDesc desc{};
    desc.path = path;
    desc.count = e->count;
    desc.base = coll->next_doc_id;
    desc.owner = coll;
    desc.level = kReadyLevel;
    desc.open_flags = ReadOnlyTables(coll) ? kPartReadOnly : 0;
    if (PartNew(gsv, &part, &desc) != 0) return -2;
    // A new partition takes its numbers from next_doc_id, which moves on by the partition's count
    // so that the next one starts after it. With next_doc_id 100 and 50 documents, the following
    // base is 150.
    coll->next_doc_id += part->count;
    CollNotifyChanged(coll);
  }
  // A partition registered under this path already (the same collection
  // opened twice) is the entry's.
  if (part->docs == nullptr && PartTablesOpen(gsv, part, kReadyLevel) < 0) return -2;
  if (part->docs == nullptr) return -2;
  e->part = part;
  // A nonzero start in the partition's own ranges takes precedence over the directory's. Entries
  // made by PddAppend arrive with zero for both start and count and get their values here.
  if (part->ranges != nullptr && part->ranges[0] != 0) e->first_id = part->ranges[0];
  if (e->count == 0) e->count = part->count;
  e->table_time = TableTime(gsv, part);
  return 0;
}

// Walks the fresh and current lists side by side, and both must be in ascending first_id order. It
// takes over fresh whatever the outcome: on success fresh becomes the collection's list, on
// failure both lists are freed and the collection is left with none. A nonzero refresh also
// reopens carried partitions whose table changed.
int PddMerge(Coll* coll, PddEntry* fresh, int refresh) {
  Gsv* gsv = coll->task;
  PddEntry* cur = PddEntries(coll);
  coll->partition_list = nullptr;
  PddEntry* n = fresh;
  auto fail = [&]() {
    PddListFree(coll, fresh);
    PddListFree(coll, cur);
    return -2;
  };
  while (n != nullptr && cur != nullptr) {
    if (cur->first_id < n->first_id) {  // dropped from the directory
      PddEntry* next = cur->next;
      EntryFree(coll, cur);
      cur = next;
      continue;
    }
    if (cur->number == n->number) {
      n->part = cur->part;
      n->table_time = cur->table_time;
      // Cleared so that freeing the old entry does not free the partition that has just moved to
      // the new one.
      cur->part = nullptr;
      PddEntry* next = cur->next;
      EntryFree(coll, cur);
      cur = next;
      if (refresh && PartRefresh(coll, n) != 0) return fail();
      n = n->next;
      continue;
    }
    // With different numbers, the new entry can only be a merge of old ones, and then it must
    // start exactly where the first of them started.
    if (cur->first_id != n->first_id) {
      char name[kPathMax];
      MSG_push(gsv, kMsgError, kMsgPddBadIds, PartPathName(coll, n->number, name));
      return fail();
    }
    // A merged run: the new partition takes the place of the entries whose
    // counts it absorbed.
    char path[kPathMax];
    PartPathName(coll, n->number, path);
    PartDesc desc{};
    desc.path = path;
    desc.owner = coll;
    desc.level = kReadyLevel;
    desc.open_flags = ReadOnlyTables(coll) ? kPartReadOnly : 0;
    desc.count = n->count;
    if (cur->part != nullptr) {
      // Base and number come from the first entry of the run and must be copied now, since the
      // loop below frees that entry.
      desc.base = cur->part->base;
      desc.number = cur->part->number;
    }
    uint32_t sum = 0;
    // Absorbs old entries until their counts cover the new one. Old counts 100 and 50 against a
    // new count of 150 sum exactly; against 160, with no entries left, the sum stays 150 and
    // next_doc_id moves on by 10.
    while (cur != nullptr && sum < n->count) {
      sum += cur->count;
      if (cur->part != nullptr) desc.sequence = cur->part->sequence;
      PddEntry* next = cur->next;
      EntryFree(coll, cur);
      cur = next;
    }
    if (sum != n->count) {
      desc.sequence = -1;
      CollNotifyChanged(coll);
      // Grown by a positive difference only: a smaller run keeps the number.
      if (n->count > sum) coll->next_doc_id += n->count - sum;
    }
    // Number 0 means the run's first entry had no open partition to inherit from, so the sequence
    // starts at 0, even where the mismatch above set it to -1.
    if (desc.number == 0) desc.sequence = 0;
    Part* part = nullptr;
    if (PartNew(gsv, &part, &desc) != 0) {
      n->part = nullptr;
      return fail();
    }
    n->part = part;
    n->table_time = TableTime(gsv, part);
    n = n->next;
  }
  // Fresh entries past the end of the current list are new, so their partitions are opened here.
  for (; n != nullptr; n = n->next) {
    if (n->part == nullptr && PddEntryOpen(coll, n) != 0) return fail();
  }
  // Current entries past the end of the fresh list are no longer in the directory.
  PddListFree(coll, cur);
  coll->partition_list = fresh;
  return 0;
}

int CollUnload(Coll* coll, int also_unlink) {
  (void)also_unlink;
  PddRelease(coll);
  if (coll->number > 0) {
    const uint32_t first = static_cast<uint32_t>(coll->number - 1) << 24;
    // Gives back the collection's whole block of 2^24 document numbers, the same block PddRead
    // places its entries in. It comes after the release, when no entry holds a partition any more.
    PartSetFreeRange(coll->task, first, 0x1000000);
  }
  return 0;
}

// Brings the list up to date with the latest directory on disk. Returns 0 when it is current or
// there is no numbered directory to load, the collection's mark when that says down or repair, and
// 3 when loading fails, in which case the collection is left unloaded.
int PddRefresh(Coll* coll) {
  Gsv* gsv = coll->task;
  coll->refresh_time = static_cast<uint32_t>(std::time(nullptr));
  if (coll->eng.state == kCollNormal || coll->eng.state == kCollCompat) {
    const bool numbered = coll->current_pdd != nullptr && NumberedName(coll->current_pdd) >= 0;
    // The cheap way out: with a numbered directory already loaded and its file time unchanged,
    // nothing is read.
    if (numbered && coll->directory_time != 0 && !PddChanged(coll)) return 0;
    const int32_t mark = CollStateRead(coll);
    if (mark == kCollMarkDown || mark == kCollMarkRepair) {
      CollUnload(coll, 1);
      return mark;
    }
    char latest[kPathMax] = "";
    if (coll->pdd_dir == nullptr || PddLatestName(gsv, coll->pdd_dir, latest) < 0) {
      CollUnload(coll, 1);
      return 3;
    }
    if (NumberedName(latest) >= 0) {
      // Copied before the old name is freed, so a failed allocation does not leave current_pdd
      // dangling.
      char* copy = HEAP_strdup(gsv, gsv->heap, latest, kColourApi);
      if (copy == nullptr) return CollUnload(coll, 1), 3;
      HEAP_freeif(gsv, coll->current_pdd);
      coll->current_pdd = copy;
    }
    if (coll->current_pdd == nullptr || NumberedName(coll->current_pdd) < 0) return 0;
  }
  // A list that did not load is read again at the next refresh, which then
  // fails again rather than find the directory unchanged and the list empty.
  auto fail = [&]() {
    PddClose(coll);
    CollUnload(coll, 1);
    coll->directory_time = 0;
    return 3;
  };
  int64_t time = 0;
  if (IO_filetime_ns(gsv, coll->current_pdd, &time) != 0 || time == 0) return fail();
  // The time is taken before the file is read, so a change made during the reading shows up as a
  // difference at the next refresh.
  coll->directory_time = time;
  coll->touch_time = static_cast<uint32_t>(std::time(nullptr));
  if (PddOpen(coll) != 0) return fail();
  // Saved here because PddRead replaces coll->revision with the one in the file.
  const uint32_t had = coll->revision;
  PddEntry* fresh = nullptr;
  if (PddRead(coll, &fresh) != 0) return fail();
  if (had != 0 && coll->revision != 0 && had != coll->revision) {
    const uint32_t revision = coll->revision;
    // A different nonzero revision means the loaded partitions are not to be carried over.
    // Unloading empties the current list, so the merge below opens each partition anew. It also
    // closes the directory table, hence the second PddOpen.
    CollUnload(coll, 0);
    coll->revision = revision;
    if (PddOpen(coll) != 0) {
      PddListFree(coll, fresh);
      return fail();
    }
  }
  // The merge has already freed the fresh list if it fails, so unlike the branch above there is
  // nothing to free here.
  if (PddMerge(coll, fresh, 1) != 0) return fail();
  if (coll->eng.state == kCollNormal && coll->path != nullptr &&
      WldChanged(gsv, static_cast<WordList*>(coll->word_list), coll->path) != 0) {
    WordList* list = WldOpen(gsv, coll->path);
    WldRelease(gsv, static_cast<WordList*>(coll->word_list));
    coll->word_list = list;
  }
  SdbRegistrySweep(gsv);
  PddClose(coll);
  // Counted afresh from the list, so a number that has left the directory no longer holds the
  // maximum up.
  coll->highest_part = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    if (static_cast<uint32_t>(e->number) > coll->highest_part)
      coll->highest_part = static_cast<uint32_t>(e->number);
  }
  coll->state_mark = kCollMarkUp;
  SendChanged(coll);
  if (gsv->debug & kSessionDumpBit) PddDump(coll);
  return 0;
}

// Builds a directory at temp_pdd from the current list. Only the entries' numbers are used, so
// entries whose partitions are not open yet can be written too.
int PddWriteNew(Coll* coll, int verbose, int increment) {
  Gsv* gsv = coll->task;
  std::vector<std::string> names;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "..%s/%8.8ld", coll->parts_suffix != nullptr ? coll->parts_suffix : "",
                  static_cast<long>(e->number));
    names.emplace_back(name);
  }
  std::vector<const char*> add;
  // The pointers are taken only once names is complete, because a growing vector moves its strings
  // and would leave earlier pointers invalid. PddBuild gets the list closed by a null.
  for (const std::string& n : names) add.push_back(n.c_str());
  add.push_back(nullptr);
  coll->revision += static_cast<uint32_t>(increment);
  // A directory left half-written by a worker that died is never built on.
  if (coll->temp_pdd != nullptr) unlink(coll->temp_pdd);
  PddBuildArgs args{};
  args.path = coll->temp_pdd;
  args.verbose = verbose;
  args.style_path = coll->style_ref;
  args.add_list = add.data();
  args.create_mode = -1;
  args.id_base = 0;
  args.no_side_list = 1;
  args.coll = coll;
  return PddBuild(gsv, &args) == 0 ? 0 : -2;
}

// Writes the directory first, then opens the partitions of entries that have none, such as those
// PddAppend added. The change is announced only after all of them are open.
int PddCommit(Coll* coll, int verbose, int increment) {
  if (PddWriteNew(coll, verbose, increment) != 0) {
    PddClose(coll);
    return -2;
  }
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    if (e->part == nullptr && PddEntryOpen(coll, e) != 0) {
      PddClose(coll);
      return -2;
    }
  }
  SendChanged(coll);
  return 0;
}

// Puts one new partition in place of a run of old ones. The old paths must name neighbouring
// entries in list order, since the run ends at the first number that does not match. With entries
// 4, 5, 6 counting 10, 20, 30, replacing 4 and 5 by 7 gives 7 with 30 at the start of 4, then 6.
int PddReplace(Coll* coll, const char* new_path, const char* const* old_paths) {
  if (new_path == nullptr || old_paths == nullptr || old_paths[0] == nullptr) return -2;
  const int32_t number = PartNumberOf(new_path);
  const int32_t first_old = PartNumberOf(old_paths[0]);
  PddEntry* head = nullptr;
  PddEntry** tail = &head;
  // Only copies are freed here, so if an allocation fails the collection's own list is untouched.
  auto fail = [&]() {
    PddListFree(coll, head);
    return -2;
  };
  for (PddEntry* e = PddEntries(coll); e != nullptr;) {
    PddEntry* copy = nullptr;
    if (e->number == first_old) {
      uint32_t sum = 0;
      const uint32_t first_id = e->first_id;
      for (int i = 0; old_paths[i] != nullptr && e != nullptr && e->number == PartNumberOf(old_paths[i]);
           i++) {
        sum += e->count;
        e = e->next;
      }
      copy = EntryNew(coll, number, first_id, static_cast<uint16_t>(sum));
    } else {
      copy = EntryNew(coll, e->number, e->first_id, e->count);
      e = e->next;
    }
    if (copy == nullptr) return fail();
    *tail = copy;
    tail = &copy->next;
  }
  if (static_cast<uint32_t>(number) > coll->highest_part) coll->highest_part = static_cast<uint32_t>(number);
  // The copies carry no partitions; the merge hands them over by number.
  return PddMerge(coll, head, 0);
}

// Adds entries that carry nothing but a number. Start, count and partition stay empty until
// PddEntryOpen fills them, which PddCommit sees to.
int PddAppend(Coll* coll, const char* const* paths) {
  if (paths == nullptr) return 0;
  // Working on the address of the link makes an empty list no special case: the first entry is
  // then stored in partition_list itself.
  PddEntry** tail = reinterpret_cast<PddEntry**>(&coll->partition_list);
  while (*tail != nullptr) tail = &(*tail)->next;
  for (int i = 0; paths[i] != nullptr; i++) {
    const int32_t number = PartNumberOf(paths[i]);
    PddEntry* e = EntryNew(coll, number, 0, 0);
    if (e == nullptr) {
      PddClose(coll);
      return -2;
    }
    *tail = e;
    tail = &e->next;
    if (static_cast<uint32_t>(number) > coll->highest_part)
      coll->highest_part = static_cast<uint32_t>(number);
  }
  return 0;
}

// Drops the entries whose numbers appear among the paths, and their partitions with them. Folder
// and extension play no part in the comparison, and a path with no matching entry is ignored.
int PddRemove(Coll* coll, const char* const* paths) {
  if (paths == nullptr) return 0;
  PddEntry** link = reinterpret_cast<PddEntry**>(&coll->partition_list);
  while (*link != nullptr) {
    PddEntry* e = *link;
    bool listed = false;
    for (int i = 0; paths[i] != nullptr && !listed; i++) listed = PartNumberOf(paths[i]) == e->number;
    if (listed) {
      *link = e->next;
      EntryFree(coll, e);
    } else {
      link = &e->next;
    }
  }
  return 0;
}

int PddTouchAll(Coll* coll) {
  int result = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    // A failure is remembered but does not end the loop, so the remaining partitions still get
    // their refresh.
    if (PartRefresh(coll, e) != 0) result = -2;
  }
  return result;
}

void PddDump(Coll* coll) {
  Gsv* gsv = coll->task;
  char a[64], b[64];
  MSG_push(gsv, kMsgDbg, -3, "Pdd Dump for Collection: %s", coll->path != nullptr ? coll->path : "");
  MSG_push(gsv, kMsgDbg, -3, "pddname: %s", coll->current_pdd != nullptr ? coll->current_pdd : "");
  MSG_push(gsv, kMsgDbg, -3, "Stamps : %s %s", DateText(coll->directory_time, a, sizeof a),
           DateText(static_cast<int64_t>(coll->refresh_time) * 1000000000, b, sizeof b));
  int i = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next, i++) {
    // The columns are position, partition handle, partition base, first document number, partition
    // number, count and table time. An entry without an open partition shows 0 for handle and
    // base.
    MSG_push(gsv, kMsgDbg, -3, "%d) [%d] 0x%lx 0x%lX %8.8ld %d\t%s", i,
             e->part != nullptr ? e->part->handle : 0,
             static_cast<long>(e->part != nullptr ? e->part->base : 0), static_cast<long>(e->first_id),
             static_cast<long>(e->number), static_cast<int>(e->count), DateText(e->table_time, a, sizeof a));
  }
  if (i == 0) MSG_push(gsv, kMsgDbg, -3, "No Parts");
  MSG_push(gsv, kMsgDbg, -3, "End of PDD Dump for Collection %s", coll->path != nullptr ? coll->path : "");
}

namespace {

// These two adapt the service table's EngCollection argument to the Coll that the functions above
// work on.
int RefreshSlot(EngCollection* e) { return PddRefresh(CollFromEng(e)); }
int RefreshPartsSlot(EngCollection* e) { return PddTouchAll(CollFromEng(e)); }

}  // namespace

void PddFillSessionServices(SessionServices* services) {
  services->coll_refresh = RefreshSlot;
  services->coll_refresh_parts = RefreshPartsSlot;
}
