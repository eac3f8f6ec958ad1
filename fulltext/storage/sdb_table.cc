// Record tables: open, create, attach, release, the open-table registry and
// the data-file routines.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/table_helpers.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/vdir.h"

namespace {

// Added to the access when a container member is tried first, since OpenDataFile can still fall
// back to a file on disk.
constexpr int kQuietMissing = 0x8000;
constexpr int kFindDefault = 1;
constexpr int kFindDescriptor = 3;  // beside the referring table, then the search list
constexpr int kCloseNormal = 4;
constexpr int kCloseDelete = 0x4000;
constexpr int kHeaderSync = 5;
constexpr int kGrowSync = 0x1005;
constexpr int kScratchBytes = 264;

// Owns itself and its copy of the name, both freed by SdbUnregister; the table is not owned.
struct RegEntry {
  RegEntry* next;
  char* name;
  SdbTable* table;
};

// The session's table state: the registry and the scratch record.
struct SdbSession {
  // Newest first, as SdbRegister inserts at the head.
  RegEntry* entries;
  // Null until the first SdbScratchReset, then reused.
  uint8_t* scratch;
};

// Declared early because Session hands it to ENG_atexit.
void SessionEnd(Gsv* gsv);

// With `make` false a lookup creates nothing and may return null; with `make` true null means no
// memory.
SdbSession* Session(Gsv* gsv, bool make) {
  auto* s = static_cast<SdbSession*>(gsv->open_tables);
  if (s == nullptr && make) {
    s = static_cast<SdbSession*>(HEAP_alloc(gsv, gsv->heap, sizeof(SdbSession), kColourDefault));
    if (s == nullptr) return nullptr;
    std::memset(s, 0, sizeof *s);
    gsv->open_tables = s;
    // Reached just when the state is first made, so the exit routine is added once for it.
    ENG_atexit(gsv, SessionEnd);
  }
  return s;
}

// Task end: closes what the registry still holds, the tables that borrow a
// descriptor before the descriptor tables themselves.
void SessionEnd(Gsv* gsv) {
  // The message database is a table too; later lookups use the built-in texts.
  MSG_dbclose(gsv);
  SdbSession* s = Session(gsv, false);
  if (s == nullptr) return;
  // Pass 0 releases borrowers, which still count down the descriptor they share; pass 1 releases
  // the descriptor owners and whatever else is left.
  for (int pass = 0; pass < 2; pass++) {
    for (RegEntry* e = s->entries; e != nullptr;) {
      // Fetched first because the release unregisters the table and frees this entry.
      RegEntry* next = e->next;
      SdbTable* t = e->table;
      if (pass == 1 || (t->flags & kSdbBorrowed)) {
        // A count left above zero would make SdbRelease keep the table loaded instead of closing
        // it.
        if (t->desc != nullptr && !(t->flags & kSdbBorrowed)) t->desc->attach_count = 0;
        // Makes the one release below the last, however many references are still out.
        t->refs = 1;
        SdbRelease(gsv, t, kCloseNormal);  // unregisters it
      }
      e = next;
    }
  }
  gsv->open_tables = nullptr;
}

void FreeIf(Gsv* gsv, void* block) {
  if (block != nullptr) HEAP_free(gsv, gsv->heap, block);
}

// Restores the keep-open cache on every exit.
class KeepOpen {
 public:
  // Saving the previous setting lets these nest: SdbCreate holds one while its probe runs SdbOpen,
  // and the inner one puts back 1, not the setting from before SdbCreate.
  explicit KeepOpen(Gsv* gsv) : gsv_(gsv), previous_(IO_keepopen(gsv, 1)) {}
  ~KeepOpen() { IO_keepopen(gsv_, previous_); }

 private:
  Gsv* gsv_;
  int previous_;
};

// Returns a record with one reference and everything else zero. Null pointers and zero handles
// mean "not there" to SdbRelease, so a table can be released at any stage of opening.
SdbTable* NewTable(Gsv* gsv, const char* path, uint32_t flags) {
  auto* t = static_cast<SdbTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(SdbTable), kColourDescriptor));
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof *t);
  size_t n = std::strlen(path) + 1;
  t->path = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, n, kColourDescriptor));
  if (t->path == nullptr) {
    HEAP_free(gsv, gsv->heap, t);
    return nullptr;
  }
  std::memcpy(t->path, path, n);
  // Points into the path block, so it is not freed separately and dies with path.
  t->name = IO_basename(t->path);
  t->flags = flags;
  t->refs = 1;
  return t;
}

// Create outranks update, and update outranks read, when several of the flags are set.
int AccessOf(uint32_t flags) {
  int access = (flags & kSdbCreate) ? kFioCreate : (flags & kSdbUpdate) ? kFioUpdate : kFioRead;
  if (flags & kSdbAccess40) access |= 0x4;
  if (flags & kSdbAccess80) access |= 0x8;
  if (flags & kSdbCreateNew) access |= kFioCreateNew;
  return access;
}

int ModeOf(uint32_t flags, int priority) {
  int mode = priority & 0x3;
  // Flag bits 20 to 31 land in mode bits 16 to 27, above the priority: flags 0x300000 add 0x30000.
  mode |= static_cast<int>((flags >> 20) << 16) & ~0xFFFF;
  return mode;
}

// The file of a data table or var-width field: a container member when it
// is one, else the table's path with the name as extension.
int OpenDataFile(Gsv* gsv, SdbTable* table, const char* name, bool member, int priority, FioHandle* out) {
  *out = 0;
  const int access = AccessOf(table->flags);
  const int mode = ModeOf(table->flags, priority);
  // With kSdbSeparate set, members whose name starts with '$' are still looked for in the
  // container; the others go straight to their own file.
  if (table->container != 0 && member && (!(table->flags & kSdbSeparate) || name[0] == '$')) {
    FioAttr attrs[2] = {{kFioAttrContainer, table->container}, {0, 0}};
    if (FIO_open(gsv, kFioFlagVdir | kFioFlagCache, out, name, access | kQuietMissing, mode, attrs) == 0)
      return 0;
  }
  char path[kPathMax];
  // Leaves room for the extension that is put on below.
  if (std::strlen(table->path) + 5 >= sizeof path) return -2;
  std::strcpy(path, table->path);
  IO_setext(path, name, 1);
  return FIO_open(gsv, kFioDevPool | kFioFlagCache, out, path, access, mode, nullptr);
}

// Needs table->desc. On failure it leaves behind what it has opened so far, and the caller's
// release cleans that up.
int OpenDataFiles(Gsv* gsv, SdbTable* table, bool extend) {
  SdbDesc* desc = table->desc;
  // At least one element, so neither allocation asks for zero bytes when the descriptor has no
  // tables or no variable-width fields.
  size_t nslots = static_cast<size_t>(desc->table_count > 0 ? desc->table_count : 1);
  size_t nvars = static_cast<size_t>(desc->var_count > 0 ? desc->var_count : 1);
  table->slots = static_cast<SdbTableSlot*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(SdbTableSlot) * nslots, kColourDescriptor));
  table->var_handles =
      static_cast<FioHandle*>(HEAP_alloc(gsv, gsv->heap, sizeof(FioHandle) * nvars, kColourDescriptor));
  if (table->slots == nullptr || table->var_handles == nullptr)
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  // Both arrays are cleared before the first open, so that unopened files are known by a zero
  // handle if a later one fails.
  std::memset(table->slots, 0, sizeof(SdbTableSlot) * nslots);
  std::memset(table->var_handles, 0, sizeof(FioHandle) * nvars);
  // A table loaded for its descriptor gets the empty arrays but opens no data files.
  if (table->flags & kSdbDescOnly) return 0;
  for (SdbDataTable* dt = desc->tables; dt != nullptr; dt = dt->next) {
    SdbTableSlot& slot = table->slots[dt->number];
    slot.max_records = static_cast<uint32_t>(dt->max_records);
    if (OpenDataFile(gsv, table, dt->name, dt->flags & kSdbMember, dt->priority, &slot.handle) != 0) {
      return MSG_push(gsv, kMsgError, kMsgSdbOpenData, table->name), -2;
    }
    if (dt->num_records >= 0) {
      // The bytes that a declared row count takes: offset 16 and 10 records of 8 bytes need 96.
      // The 64-bit products cannot overflow here.
      int64_t need = int64_t{dt->offset} + int64_t{dt->num_records} * dt->record_length;
      int64_t size = FIO_size(gsv, slot.handle);
      if (size < need) {
        // A short file is filled up with zeros just when creating; otherwise it is an error that
        // names the data table too.
        if (!extend || FIO_setsize(gsv, slot.handle, need, kSizeAbsolute | kSizeZeroFill) < need) {
          MSG_push(gsv, kMsgError, kMsgSdbShortFile, table->name, dt->name);
          return MSG_push(gsv, kMsgError, kMsgSdbOpenData, table->name), -2;
        }
      }
    }
    // Comes after any extension, so the row count is taken from the final size.
    if (SdbRecount(gsv, table, dt) != 0) return MSG_push(gsv, kMsgError, kMsgSdbOpenData, table->name), -2;
  }
  for (int32_t i = 0; i < desc->field_count; i++) {
    SdbField* f = desc->slots[i].field;
    // The low four bits of the type are the kind of field; the others are masked off.
    if ((f->type & 0x0F) != kSdbVarwidth) continue;
    if (OpenDataFile(gsv, table, f->file, f->member != 0, f->priority, &table->var_handles[f->var_file]) !=
        0) {
      return MSG_push(gsv, kMsgError, kMsgSdbOpenData, table->name), -2;
    }
  }
  return 0;
}

// Returns 0 when the table holds its own descriptor, now completed and numbered, 1 when it names
// another one, left in `instance`, and a negative value on failure.
int ReadDescriptor(Gsv* gsv, SdbTable* table, char* instance, size_t size) {
  int r = SdbDescRead(gsv, table, instance, size);
  if (r != 0) return r;
  if (SdbDescComplete(gsv, table) != 0 || SdbDescNumber(gsv, table) != 0) return -2;
  return 0;
}

// Finds or loads the descriptor table of `name`, as seen from `referrer`
// (null: no referring table). Its reference count grows by `increment` when
// it was registered already.
int FindDescTable(Gsv* gsv, SdbTable* referrer, const char* name, int increment, SdbTable** out) {
  *out = nullptr;
  char found[kPathMax];
  const char* key = name;
  // A bare name is registered and found again under that name, before any search of the disk. A
  // name with a slash is registered under its full normalized path.
  if (std::strchr(name, '/') == nullptr) {
    if (SdbTable* t = SdbFindOpen(gsv, name); t != nullptr) {
      t->refs = static_cast<int16_t>(t->refs + increment);
      *out = t;
      return 0;
    }
    if (IO_findfile(gsv, referrer != nullptr ? referrer->path : nullptr, name, found, kFindDescriptor) != 0) {
      return MSG_push(gsv, kMsgError, kMsgSdbNoDesc, name), -2;
    }
  } else {
    // Resolved against the referring table's folder; the style redirect
    // climbs out of it on purpose ("../style/...").
    std::string joined = name;
    // From "/db/x/a.sdb" the name "../style/style.sdb" becomes "/db/x/../style/style.sdb", which
    // normalizes to "/db/style/style.sdb".
    if (name[0] != '/' && referrer != nullptr)
      joined = std::string(referrer->path, static_cast<size_t>(referrer->name - referrer->path)) + name;
    if (joined.size() >= kPathMax) return MSG_push(gsv, kMsgError, kMsgSdbNoDesc, name), -2;
    std::strcpy(found, joined.c_str());
    // SdbFindOpen compares keys byte for byte, so without this two spellings of one path would
    // load the descriptor twice.
    IO_normpath(found);
    key = found;
    if (SdbTable* t = SdbFindOpen(gsv, found); t != nullptr) {
      t->refs = static_cast<int16_t>(t->refs + increment);
      *out = t;
      return 0;
    }
    if (!IO_exists(gsv, found)) return MSG_push(gsv, kMsgError, kMsgSdbNoDesc, name), -2;
  }
  // Starts with one reference of its own, so `increment` plays no part for a table loaded here.
  SdbTable* t = NewTable(gsv, found, kSdbDescOnly | kSdbRegister);
  if (t == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  char instance[kPathMax];
  int r = ReadDescriptor(gsv, t, instance, sizeof instance);
  // A descriptor table must hold the descriptor itself; one that merely names another is refused,
  // so there are no chains to follow.
  if (r == 1) MSG_push(gsv, kMsgError, kMsgSdbDescInstance, name);
  if (r == 0) r = OpenDataFiles(gsv, t, false);
  if (r == 0) r = SdbRegister(gsv, t, key);
  if (r != 0) {
    // The registry entry was not made, and with the flag left on SdbRelease would treat the table
    // as registered.
    t->flags &= ~kSdbRegister;
    SdbRelease(gsv, t, kCloseNormal);
    return -2;
  }
  *out = t;
  return 0;
}

// The descriptor is shared, not copied. The owner's reference count stays as it is; attach_count
// is what keeps the owner loaded, and kSdbBorrowed tells SdbRelease to count that down instead of
// freeing the descriptor.
int Borrow(Gsv* gsv, SdbTable* table, const char* name) {
  SdbTable* owner;
  if (FindDescTable(gsv, table, name, 0, &owner) != 0) return -2;
  table->desc = owner->desc;
  table->desc->attach_count++;
  table->flags |= kSdbBorrowed;
  return 0;
}

// The common way out of a failed open or create: releases the half-built table, clears the result
// and returns -2, so callers can return it directly.
int Fail(Gsv* gsv, SdbTable* table, SdbTable** out) {
  if (table != nullptr) {
    // Cleared first so that the release neither looks for a registry entry nor keeps the table
    // loaded.
    table->flags &= ~kSdbRegister;
    SdbRelease(gsv, table, kCloseNormal);
  }
  *out = nullptr;
  return -2;
}

// At least 1, because SdbRecount divides by it.
int64_t RecordLength(const SdbDataTable* dt) { return dt->record_length > 0 ? dt->record_length : 1; }

// Exchanges the two halves of each byte, so 0x3A becomes 0xA3. Doing it twice restores the byte,
// which is why reading and writing share this one routine.
void Swap(uint8_t* bytes, int64_t n) {
  for (int64_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(bytes[i] << 4 | bytes[i] >> 4);
}

// Null for a number out of range, after SdbFieldDesc has posted the message.
const char* OpsFieldName(Gsv* gsv, void* table, int field) {
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, static_cast<SdbTable*>(table), field);
  return slot != nullptr ? slot->field->name : nullptr;
}

const char* OpsTablePath(Gsv* gsv, void* table) { return SdbGetPath(gsv, static_cast<SdbTable*>(table)); }

}  // namespace

void SdbInstall() {
  VdirInstall();
  MSG_setdbops(&kMsgDbOps);
  // Static because its address is handed out and must stay valid; the initializer fills it in
  // once.
  static const TableOps ops = [] {
    TableOps o{};
    o.field_name = OpsFieldName;
    o.table_path = OpsTablePath;
    SdbFieldInstallOps(&o);
    DlstInstallOps(&o);
    return o;
  }();
  // A static initializer again, so TableSetOps runs on the first call alone, while the two
  // installs at the top run every time.
  static const bool installed = (TableSetOps(&ops), true);
  (void)installed;
}

// Sets the slot's row count, either from the descriptor's declared count or, when that is
// negative, from the file size.
int SdbRecount(Gsv* gsv, SdbTable* table, SdbDataTable* dt) {
  SdbTableSlot& slot = table->slots[dt->number];
  if (slot.handle == 0) return -2;
  int64_t size = FIO_size(gsv, slot.handle);
  if (dt->num_records >= 0) {
    // A declared row count is kept: an emptied file of a writable table is
    // extended back to it.
    int64_t need = int64_t{dt->offset} + int64_t{dt->num_records} * dt->record_length;
    if (size >= 0 && size < need && (table->flags & (kSdbUpdate | kSdbCreate)) &&
        FIO_setsize(gsv, slot.handle, need, kSizeAbsolute | kSizeZeroFill) < need) {
      return -2;
    }
    slot.rows = static_cast<uint32_t>(dt->num_records);
    return 0;
  }
  if (size < 0) return -2;
  // An incomplete record at the end is not a row: with offset 4, length 8 and size 30, 26 / 8
  // gives 3 rows. A file no longer than the offset has none.
  slot.rows = size > dt->offset ? static_cast<uint32_t>((size - dt->offset) / RecordLength(dt)) : 0;
  return 0;
}

// Finds the file, opens it to see whether it is a container, gets a descriptor from the file
// itself or from the table it names, then opens the data files. Each failure past NewTable goes
// through Fail, so *out is either a complete table or null.
int SdbOpen(Gsv* gsv, SdbTable** out, const char* path, uint32_t flags) {
  *out = nullptr;
  KeepOpen keep(gsv);
  char found[kPathMax];
  int mode = static_cast<int>(flags & kSdbFindMask);
  if (path == nullptr || std::strlen(path) >= kPathMax ||
      IO_findfile(gsv, nullptr, path, found, mode == 0 ? kFindDefault : mode) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbNotFound, path != nullptr ? path : ""), -2;
  }
  SdbTable* table = NewTable(gsv, found, flags);
  if (table == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  // The main file was just found, so it is opened for update rather than created. The table's own
  // flags keep kSdbCreate, which still applies to its data files.
  uint32_t open_flags = (flags & kSdbCreate) ? (flags & ~kSdbCreate) | kSdbUpdate : flags;
  FioHandle h;
  if (FIO_open(gsv, kFioDevPool | kFioFlagCache, &h, found, AccessOf(open_flags), 0, nullptr) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbNotFound, path), Fail(gsv, table, out);
  }
  char name[kPathMax];
  bool named = true;
  if (VdirTestMagic(gsv, h)) {
    // From here on the table owns the handle, and SdbRelease closes it.
    table->container = h;
    if (flags & kSdbStyle) {
      // A style table ignores the header and takes its descriptor from the style folder beside its
      // own, with the same extension: "a.sdb" uses "../style/style.sdb".
      const char* dot = std::strrchr(table->name, '.');
      std::snprintf(name, sizeof name, "../%s/%s%s", "style", "style", dot != nullptr ? dot : "");
    } else {
      FioAttr attrs[2] = {{kFioAttrContainer, h}, {0, 0}};
      FioHandle m;
      uint8_t header[kSdbHeaderSize] = {};
      bool ok = FIO_open(gsv, kFioFlagVdir, &m, "$$$", kFioRead, 0, attrs) == 0;
      if (ok) {
        // A short read passes here; the bytes not read stay zero from the initializer, and
        // SdbHeaderDecode decides.
        ok = FIO_read(gsv, m, 0, kSdbHeaderSize, header) > 0;
        FIO_close(gsv, m, 0);
      }
      if (!ok || SdbHeaderDecode(header, name, sizeof name) != 0) {
        MSG_push(gsv, kMsgError, kMsgSdbBadHeader, found);
        return Fail(gsv, table, out);
      }
    }
  } else {
    // Not a container, so the handle has done its job; ReadDescriptor is given the table, not this
    // handle.
    FIO_close(gsv, h, 0);
    int r = ReadDescriptor(gsv, table, name, sizeof name);
    if (r < 0) return Fail(gsv, table, out);
    // Result 0 means the table already has its own descriptor and must not borrow one.
    named = r == 1;
  }
  if (named && Borrow(gsv, table, name) != 0) return Fail(gsv, table, out);
  if (OpenDataFiles(gsv, table, (flags & kSdbCreate) != 0) != 0) return Fail(gsv, table, out);
  // Registering comes last, so no lookup can find a table that is still being opened.
  if ((flags & kSdbRegister) && SdbRegister(gsv, table, table->path) != 0) return Fail(gsv, table, out);
  *out = table;
  return 0;
}

// With `probe` an existing table is opened for update and returned; a new one is made when that
// fails. The new table always borrows its descriptor, so `desc_name` must name one.
int SdbCreate(Gsv* gsv, SdbTable** out, const char* path, int probe, uint32_t flags, const char* desc_name) {
  *out = nullptr;
  KeepOpen keep(gsv);
  if (probe) {
    uint16_t mask = gsv->level_mask;
    // A missing table is an ordinary outcome of the probe, so its errors are held back; the mask
    // is restored before anything else runs.
    gsv->level_mask = kMsgFatalOnlyMask;
    int r = SdbOpen(gsv, out, path, flags | kSdbUpdate);
    gsv->level_mask = mask;
    if (r == 0) return 0;
  }
  char found[kPathMax];
  int mode = static_cast<int>(flags & kSdbFindMask);
  if (path == nullptr || std::strlen(path) >= kPathMax || desc_name == nullptr) {
    return MSG_push(gsv, kMsgError, kMsgSdbWriteHeader, path != nullptr ? path : ""), -2;
  }
  // The result is not checked, since the file of a new table need not exist yet.
  IO_findfile(gsv, nullptr, path, found, mode == 0 ? kFindDefault : mode);
  SdbTable* table = NewTable(gsv, found, flags | kSdbCreate);
  if (table == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  char name[kPathMax];
  // Fewer than four characters are taken as the extension of a standard descriptor and put after
  // kSdbStandardStem and a dot; longer names are used as given.
  if (std::strlen(desc_name) < 4) {
    std::snprintf(name, 32, "%s.%s", kSdbStandardStem, desc_name);
  } else if (std::strlen(desc_name) < sizeof name) {
    std::strcpy(name, desc_name);
  } else {
    MSG_push(gsv, kMsgError, kMsgSdbNoDesc, desc_name);
    return Fail(gsv, table, out);
  }
  if (Borrow(gsv, table, name) != 0) return Fail(gsv, table, out);
  // A packed table is one container whose "$$$" member holds the header naming the descriptor; any
  // other table gets a small file that names it.
  if (table->desc->flags & kSdbDescPacked) {
    uint8_t header[kSdbHeaderSize];
    bool ok = SdbHeaderEncode(found, name, header) == 0 &&
              FIO_open(gsv, kFioDevPool | kFioFlagCache, &table->container, found, AccessOf(table->flags),
                       ModeOf(table->flags, table->desc->priority), nullptr) == 0;
    if (ok) {
      FioAttr attrs[2] = {{kFioAttrContainer, table->container}, {0, 0}};
      FioHandle m;
      ok = FIO_open(gsv, kFioFlagVdir, &m, "$$$", kFioCreate, 0, attrs) == 0;
      if (ok) {
        ok = FIO_write(gsv, m, 0, kSdbHeaderSize, header) == kSdbHeaderSize;
        // A failing close counts as a failed header, even though the write reported all its bytes.
        if (FIO_close(gsv, m, 0) != 0) ok = false;
      }
      if (ok && FIO_sync(gsv, table->container, kHeaderSync) < 0) ok = false;
    }
    if (!ok) {
      MSG_push(gsv, kMsgError, kMsgSdbWriteHeader, found);
      return Fail(gsv, table, out);
    }
  } else if (SdbWriteInstance(gsv, found, name, 0) != 0) {
    MSG_push(gsv, kMsgError, kMsgSdbWriteHeader, found);
    return Fail(gsv, table, out);
  }
  // The files may be new and empty, so they may be extended to hold the rows the descriptor
  // declares.
  if (OpenDataFiles(gsv, table, true) != 0) return Fail(gsv, table, out);
  if ((flags & kSdbRegister) && SdbRegister(gsv, table, table->path) != 0) return Fail(gsv, table, out);
  *out = table;
  return 0;
}

// The caller ends up with one reference either way: an already registered table gains one through
// the increment of 1, and a newly loaded one starts with it.
int SdbAttach(Gsv* gsv, SdbTable** out, const char* desc_name) {
  *out = nullptr;
  KeepOpen keep(gsv);
  SdbTable* t;
  if (desc_name == nullptr || FindDescTable(gsv, nullptr, desc_name, 1, &t) != 0) return -2;
  t->desc->attach_count++;
  // Remembers how much of attach_count came from here, so that the last SdbRelease can take that
  // share off again.
  t->attaches++;
  *out = t;
  return 0;
}

int SdbClose(Gsv* gsv, SdbTable* table) { return SdbRelease(gsv, table, kCloseNormal); }

// The free function doubles as the key: memos with the same one are of the same kind.
void* SdbMemoFind(SdbTable* table, SdbMemoFreeFn kind) {
  for (const SdbMemo& m : table->memos) {
    if (m.memo != nullptr && m.free == kind) return m.memo;
  }
  return nullptr;
}

// On true the table owns the memo and frees it in SdbRelease. On false, for a null memo, a second
// of its kind or no free place, it stays with the caller.
bool SdbMemoKeep(SdbTable* table, void* memo, SdbMemoFreeFn kind) {
  if (memo == nullptr || SdbMemoFind(table, kind) != nullptr) return false;  // one of each kind
  for (SdbMemo& m : table->memos) {
    if (m.memo == nullptr) {
      m = {memo, kind};
      return true;
    }
  }
  return false;
}

int SdbDrop(Gsv* gsv, SdbTable* table, int remove_file) {
  if (table == nullptr) return -2;
  int r = 0;
  // For a packed table the file at path is the container itself, still open here, so it is left to
  // the release below with kCloseDelete.
  if (remove_file && !(table->desc != nullptr && (table->desc->flags & kSdbDescPacked))) {
    r = IO_remove(gsv, table->path, 1);
  }
  if (SdbRelease(gsv, table, kCloseDelete) != 0) r = -2;
  return r != 0 ? -2 : 0;
}

// Drops one reference and tears the table down with the last. Memos and files go before the
// descriptor, because closing the data tables still needs it.
int SdbRelease(Gsv* gsv, SdbTable* table, int close_flags) {
  if (table == nullptr) return -2;
  if (--table->refs > 0) return 0;
  // Attaches by this table's own users end with its last reference. What remains in attach_count
  // belongs to borrowers.
  if (table->attaches > 0 && table->desc != nullptr && !(table->flags & kSdbBorrowed)) {
    table->desc->attach_count -= table->attaches;
    table->attaches = 0;
  }
  // A registered descriptor table that other tables still borrow from stays
  // loaded (freeing it would leave them pointing at freed memory); the
  // sweep closes it once nobody borrows.
  if (!(table->flags & kSdbBorrowed) && (table->flags & kSdbRegister) && table->desc != nullptr &&
      table->desc->attach_count > 0) {
    // Zero marks it as unused but loaded; SdbFindOpen still finds it, and a new attach counts up
    // from here.
    table->refs = 0;
    return 0;
  }
  char name[kPathMax];
  // Copied because name points into path, which is freed before the closing message is posted.
  STR_copy(gsv, name, table->name, sizeof name);
  if (table->flags & kSdbRegister) SdbUnregister(gsv, table);
  bool failed = false;
  if (table->desc != nullptr && table->slots != nullptr && !(table->flags & kSdbDescOnly)) {
    failed = SdbTableClose(gsv, table, close_flags) != 0;
  }
  // The container closes after the members inside it.
  if (table->container != 0 && FIO_close(gsv, table->container, close_flags) < 0) failed = true;
  for (SdbMemo& m : table->memos) {
    if (m.memo != nullptr && m.free != nullptr) m.free(gsv, m.memo);
  }
  FreeIf(gsv, table->path);
  FreeIf(gsv, table->slots);
  FreeIf(gsv, table->var_handles);
  if (table->desc != nullptr) {
    if (table->flags & kSdbBorrowed) {
      table->desc->attach_count--;
    } else {
      SdbDescFree(gsv, table->desc);
    }
  }
  FreeIf(gsv, table);
  if (failed) return MSG_push(gsv, kMsgError, kMsgSdbClose, name), -2;
  return 0;
}

int SdbFieldCount(Gsv*, SdbTable* table) { return table->desc->field_count; }
const char* SdbGetPath(Gsv*, SdbTable* table) { return table->path; }
const char* SdbGetName(Gsv*, SdbTable* table) { return table->name; }
SdbTable* SdbGetParent(Gsv*, SdbTable* table) { return table->desc->owner; }

// The returned slot belongs to the descriptor, so it is valid as long as that is loaded.
const SdbFieldSlot* SdbFieldDesc(Gsv* gsv, SdbTable* table, int number) {
  if (number < 0 || number >= table->desc->field_count) {
    MSG_push(gsv, kMsgError, kMsgSdbFieldRange, table->name, number);
    return nullptr;
  }
  return &table->desc->slots[number];
}

namespace {

// The field numbers a table's readers looked up by name, the texts exactly
// as they were asked. A number depends on the table's descriptor, which an
// open table keeps, and on the language's case fold, which the memo notes:
// under another language the names are looked up again.
struct FieldNamesMemo {
  static constexpr int kNames = 8;
  // Includes the ending zero, so names of up to 23 characters are kept.
  static constexpr size_t kNameBytes = 24;
  LngCompareFn fold_compare = nullptr;
  const uint8_t* toupper = nullptr;
  const uint8_t* sortmap = nullptr;
  struct Name {
    char text[kNameBytes];
    int number;
  } names[kNames];
  int used = 0;
  int next = 0;  // the entry replaced once all are used
};

void FieldNamesMemoFree(Gsv*, void* memo) { delete static_cast<FieldNamesMemo*>(memo); }

// Runs from the last field to the first, so of names that fold alike the highest number wins. The
// miss value is negative, which is how SdbFieldIndex tells it from a field number.
int FieldScan(Gsv* gsv, SdbTable* table, const char* name) {
  for (int32_t i = table->desc->field_count - 1; i >= 0; i--) {
    if (gsv->lng.fold_compare(gsv, table->desc->slots[i].field->name, name) == 0) return i;
  }
  return kMsgSdbNoField;
}

}  // namespace

// Looks in the table's memo first and scans the descriptor on a miss. Posts no message;
// SdbFieldIndex is the variant that does.
int SdbFieldFind(Gsv* gsv, SdbTable* table, const char* name) {
  if (table == nullptr || name == nullptr) return kMsgSdbNoField;
  const size_t length = std::strlen(name);
  if (length >= FieldNamesMemo::kNameBytes) return FieldScan(gsv, table, name);
  auto* memo = static_cast<FieldNamesMemo*>(SdbMemoFind(table, FieldNamesMemoFree));
  if (memo == nullptr) {
    memo = new FieldNamesMemo;
    if (!SdbMemoKeep(table, memo, FieldNamesMemoFree)) {
      delete memo;
      // Every memo place of the table is taken, so the lookup works without one.
      return FieldScan(gsv, table, name);
    }
  }
  // Any change of the compare or its tables may change which names match, so all kept answers are
  // dropped.
  if (memo->fold_compare != gsv->lng.fold_compare || memo->toupper != gsv->lng.toupper ||
      memo->sortmap != gsv->lng.sortmap) {
    memo->fold_compare = gsv->lng.fold_compare;
    memo->toupper = gsv->lng.toupper;
    memo->sortmap = gsv->lng.sortmap;
    memo->used = memo->next = 0;
  }
  for (int i = 0; i < memo->used; i++) {
    // Comparing the ending zero as well keeps "sv" from matching "sv_IX". The match is exact, so
    // "SV" and "sv" take two entries.
    if (std::memcmp(memo->names[i].text, name, length + 1) == 0) return memo->names[i].number;
  }
  // A miss is kept like a hit, so asking again for an absent field needs no scan.
  const int number = FieldScan(gsv, table, name);
  FieldNamesMemo::Name* kept;
  if (memo->used < FieldNamesMemo::kNames) {
    kept = &memo->names[memo->used++];
  } else {
    // Replaced in turn: the ninth name takes entry 0, the tenth entry 1.
    kept = &memo->names[memo->next];
    memo->next = (memo->next + 1) % FieldNamesMemo::kNames;
  }
  std::memcpy(kept->text, name, length + 1);
  kept->number = number;
  return number;
}

int SdbFieldIndex(Gsv* gsv, SdbTable* table, const char* name) {
  int r = SdbFieldFind(gsv, table, name);
  if (r < 0)
    MSG_push(gsv, kMsgError, kMsgSdbNoField, table != nullptr ? table->name : "",
             name != nullptr ? name : "");
  return r;
}

// Marks the helper fields that others depend on and the fields of certain kinds. It just sets
// bytes to 1, so `marks` must hold field_count bytes, cleared by the caller.
int SdbFieldMarks(Gsv*, SdbTable* table, uint8_t* marks) {
  SdbDesc* desc = table->desc;
  // Ignores numbers outside the descriptor, so references can be passed without a check.
  auto mark = [&](int32_t n) {
    if (n >= 0 && n < desc->field_count) marks[n] = 1;
  };
  for (int32_t i = 0; i < desc->field_count; i++) {
    const SdbField* f = desc->slots[i].field;
    switch (f->type & 0x0F) {
      case kSdbConstant:
      case kSdbDispatch:
      case kSdbCompound:
      case kSdbExternal:
      case kSdbAutoval:
        mark(i);
        break;
      case kSdbVarwidth:
        mark(f->of);
        mark(f->sz);
        break;
      case kSdbIndirect:
        mark(f->rn);
        mark(f->target);
        break;
      default:
        break;
    }
    if (f->flags & kSdbIndexed) mark(f->ix);
    if (f->flags & kSdbMinmax) {
      mark(f->mi);
      mark(f->mx);
    }
  }
  if (desc->flags & kSdbDescPacked) {
    mark(0);
    mark(1);
  }
  return 0;
}

int SdbSetFlags(Gsv*, SdbTable* table, uint32_t bits, int set) {
  if (set) {
    table->flags |= bits;
  } else {
    table->flags &= ~bits;
  }
  return 0;
}

// Assembles the bytes lowest first. Bytes FE FF at width 2 give 65534 unsigned and -2 signed. A
// 4-byte unsigned value above INT32_MAX comes back negative, and the caller must cast it.
int32_t SdbGetUInt(const uint8_t* bytes, int width, int is_unsigned) {
  if (width < 1 || width > 4) return 0;
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | bytes[i];
  // Fills the upper bytes with the sign. Width 4 has none to fill, and a shift by 32 would be
  // undefined.
  if (!is_unsigned && width < 4 && (v & (1u << (8 * width - 1)))) v |= ~0u << (8 * width);
  return static_cast<int32_t>(v);
}

// Stores the low bytes even when the value does not fit and reports that with -2: 300 at width 1
// stores 0x2C, which is 44.
int SdbPutInt(uint8_t* bytes, int32_t value, int width, int is_unsigned) {
  if (width < 1 || width > 4) {
    bytes[0] = 0;
    return -2;
  }
  for (int i = 0; i < width; i++) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  // All 32 bits are stored, so there is nothing to lose, signed or unsigned.
  if (width == 4) return 0;
  const int64_t v = value;
  const int bits = 8 * width;
  if (is_unsigned) return v >= 0 && v < (int64_t{1} << bits) ? 0 : -2;
  return v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << (bits - 1)) ? 0 : -2;
}

// Byte for byte and case-sensitive, so a table is found just under the exact key it was registered
// with.
SdbTable* SdbFindOpen(Gsv* gsv, const char* name) {
  SdbSession* s = Session(gsv, false);
  for (RegEntry* e = s != nullptr ? s->entries : nullptr; e != nullptr; e = e->next) {
    if (std::strcmp(e->name, name) == 0) return e->table;
  }
  return nullptr;
}

int SdbRegister(Gsv* gsv, SdbTable* table, const char* name) {
  if (SdbFindOpen(gsv, name) != nullptr) return MSG_push(gsv, kMsgError, kMsgSdbRegistered, name), -2;
  SdbSession* s = Session(gsv, true);
  auto* e = s != nullptr
                ? static_cast<RegEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(RegEntry), kColourDefault))
                : nullptr;
  char* copy = e != nullptr
                   ? static_cast<char*>(HEAP_alloc(gsv, gsv->heap, std::strlen(name) + 1, kColourDefault))
                   : nullptr;
  // Null here stands for a failure of any of the three steps above; the entry may or may not
  // exist, which FreeIf allows for.
  if (copy == nullptr) {
    FreeIf(gsv, e);
    return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  std::strcpy(copy, name);
  *e = RegEntry{s->entries, copy, table};
  s->entries = e;
  table->flags |= kSdbRegister;
  return 0;
}

int SdbUnregister(Gsv* gsv, SdbTable* table) {
  SdbSession* s = Session(gsv, false);
  if (s == nullptr) return 0;
  // Walks the links rather than the entries, so removing the head needs no case of its own.
  for (RegEntry** at = &s->entries; *at != nullptr; at = &(*at)->next) {
    if ((*at)->table != table) continue;
    RegEntry* e = *at;
    *at = e->next;
    FreeIf(gsv, e->name);
    FreeIf(gsv, e);
    return 0;
  }
  return 0;
}

// Closes registered tables whose own descriptor nobody borrows or has attached. A failing close
// makes the result -2, but the sweep goes on with the rest.
int SdbRegistrySweep(Gsv* gsv) {
  SdbSession* s = Session(gsv, false);
  int result = 0;
  for (bool again = s != nullptr; again;) {
    again = false;
    for (RegEntry* e = s->entries; e != nullptr; e = e->next) {
      SdbTable* t = e->table;
      if ((t->flags & kSdbBorrowed) || t->desc == nullptr || t->desc->attach_count != 0) continue;
      SdbUnregister(gsv, t);
      t->flags &= ~kSdbRegister;
      // The decision rests on attach_count, so the reference count is set to let the close below
      // finish whatever it was.
      t->refs = 1;
      if (SdbClose(gsv, t) != 0) result = -2;
      again = true;  // the list changed
      // The entry was freed, so the walk starts over from the head; it ends when a full pass
      // closes nothing.
      break;
    }
  }
  return result;
}

int SdbFileRead(Gsv* gsv, SdbTable* table, FioHandle handle, int64_t position, int64_t length, void* buffer) {
  int64_t got = FIO_read(gsv, handle, position, length, buffer);
  if (got < length) {
    // The file may have grown since its size was last taken, so a short read gets one more try
    // after the size is refreshed.
    if (SdbFileGrow(gsv, handle, position + length) != 0) {
      return MSG_push(gsv, kMsgError, kMsgSdbShortRead, got, length), -2;
    }
    got = FIO_read(gsv, handle, position, length, buffer);
    if (got < length) return MSG_push(gsv, kMsgError, kMsgSdbShortRead, got, length), -2;
  }
  // Undone in place, in the caller's buffer, after the full length has arrived.
  if (table->desc->flags & kSdbDescScrambled) Swap(static_cast<uint8_t*>(buffer), length);
  return 0;
}

int SdbFileWrite(Gsv* gsv, SdbTable* table, FioHandle handle, int64_t position, int64_t length,
                 const void* bytes) {
  // Counted before the write is tried, so a failed one moves it too.
  table->generation++;
  const void* data = bytes;
  uint8_t* scrambled = nullptr;
  if (table->desc->flags & kSdbDescScrambled) {
    // Works on a copy, because the caller's bytes are const and must stay readable.
    scrambled =
        static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(length), kColourDefault));
    if (scrambled == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
    std::memcpy(scrambled, bytes, static_cast<size_t>(length));
    Swap(scrambled, length);
    data = scrambled;
  }
  int64_t put = FIO_write(gsv, handle, position, length, data);
  if (scrambled != nullptr) HEAP_free_huge(gsv, gsv->heap, scrambled);
  if (put != length) return MSG_push(gsv, kMsgError, kMsgSdbShortWrite, put, length), -2;
  return 0;
}

// Does not enlarge the file; it syncs the handle and checks whether the size now reaches `size`.
// Returns -2 at once for a container member or when the size was already enough, since a second
// read would gain nothing.
int SdbFileGrow(Gsv* gsv, FioHandle handle, int64_t size) {
  if ((handle & kFioVdirBit) || FIO_size(gsv, handle) >= size) return -2;
  uint16_t mask = gsv->level_mask;
  gsv->level_mask = kMsgFatalOnlyMask;
  FIO_sync(gsv, handle, kGrowSync);
  gsv->level_mask = mask;
  return FIO_size(gsv, handle) >= size ? 0 : -2;
}

int SdbFileWritable(Gsv* gsv, FioHandle handle) {
  int r = FIO_setmode(gsv, handle, kFioUpdate, -1, 1);
  // kMsgNoOperation is accepted as success, alongside 0.
  if (r != 0 && r != kMsgNoOperation) return MSG_push(gsv, kMsgError, kMsgSdbWritable), -2;
  return 0;
}

int SdbOpenTarget(Gsv* gsv, SdbTable*, FioHandle* out, const char* path) {
  return FIO_open(gsv, kFioDevPool, out, path, kFioRead, 16, nullptr);
}

uint32_t SdbProcessId(Gsv*) { return static_cast<uint32_t>(getpid()); }

// Allocates the scratch record on first use and clears it on every call, so nothing from an
// earlier use remains.
int SdbScratchReset(Gsv* gsv) {
  SdbSession* s = Session(gsv, true);
  if (s == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  if (s->scratch == nullptr) {
    s->scratch = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, kScratchBytes, kColourDefault));
    if (s->scratch == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), -2;
  }
  std::memset(s->scratch, 0, kScratchBytes);
  return 0;
}

int SdbScratchDone(Gsv*) { return 0; }
