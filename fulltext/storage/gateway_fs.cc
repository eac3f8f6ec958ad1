// The file-system gateway, the read-only stub gateway and the built-in list.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/gateway.h"
#include "fulltext/storage/kb_skb.h"

// Labels for the functions in a gateway's table, ended by null. A table may leave names out:
// kFsTable below has no session, find or browse entries, and kStubTable has just the three stream
// entries.
const char* const kGatewayEntryNames[] = {
    "SessionNew",       "SessionFree", "TableNew",      "TableFree",   "TableGetInfo",
    "TableGetInfoFree", "TableRead",   "TableReadFree", "TableExist",  "TableUpdate",
    "TableDelete",      "TableFind",   "TableFindFree", "TableBrowse", "TableBrowseFree",
    "StreamNew",        "StreamRead",  "StreamFree",    nullptr};

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFail = -2;
// Returned when a request record is null or its header size differs from the struct compiled here,
// so a caller can tell a layout mismatch from an operation that failed.
constexpr int kStatusSize = -10;
constexpr int kFsColour = 62;
// The head of a file that QgwFile reads, and the bytes of one stream token.
constexpr size_t kFsChunk = 512;
// Room for one date as kFsDateTemplate lays it out: four digits, five pairs of digits and five
// spaces make 19 characters, plus the terminator.
constexpr size_t kFsDateSize = 20;
constexpr char kFsDateTemplate[] = "$yyyy $mm $dd $hh24 $mi $ss";

// The values are indexes into kFsFields, because FsFieldOf returns its loop index and callers
// compare that with these names. Reordering either list alone would make a request for one field
// return another.
enum FsField { kFsPath, kFsDate, kFsFile };

const GatewayFieldDesc kFsPathDesc{"QgwPath", 0x101, 0, kGwKindText, 0};
const GatewayFieldDesc kFsDateDesc{"QgwDate", 0x30, 0, kGwKindText, 0};
const GatewayFieldDesc kFsFileDesc{"QgwFile", 0x200, 0, kGwKindText, 0};

Gsv* Ctx(intptr_t context) { return reinterpret_cast<Gsv*>(context); }

// Gateway entries receive each argument as a pointer-sized integer, and this turns it back into a
// pointer unchecked. The argument order is not uniform (FsTableNew takes out before request,
// FsTableGetInfo the reverse), so match the type to the position in each signature.
template <typename T>
T* Arg(intptr_t value) {
  return reinterpret_cast<T*>(value);
}

// The size must match exactly, and null counts as a mismatch. Entries call this before they read
// any other member of a request.
template <typename T>
bool SizeIs(const T* record) {
  return record != nullptr && record->header.size == sizeof(T);
}

// The field a name stands for, by the task's collating compare; -1 for none.
int FsFieldOf(Gsv* gsv, const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kFsFieldCount; i++) {
    // The index is used directly on kFsFields, so kFsFieldCount must not count the closing null.
    if (gsv->lng.fold_compare(gsv, name, kFsFields[i]->name) == 0) return i;
  }
  return -1;
}

// An existing path that is not a regular file (a folder, a link, a device) is
// never written or removed through the gateway.
bool ExistsIrregular(const char* path, bool* exists) {
  struct stat st {};
  *exists = lstat(path, &st) == 0;
  // lstat does not follow links, so a link to a regular file counts as irregular too. When lstat
  // fails for whatever reason, the path is reported as not existing and the result is false.
  return *exists && !S_ISREG(st.st_mode);
}

// The table handle. Its field list points at the static kFsFields, so freeing the record is all
// the cleanup it needs.
struct FsTable {
  uint16_t field_count;
  const GatewayFieldDesc* const* fields;
};

// The stream handle, with the batch, its one token and the data buffer in a single heap block. The
// batch points into that same block, so the record must not be copied or moved, and one free
// releases everything.
struct FsStream {
  GatewayTokenBatch* batch;
  FioHandle file;
  GatewayTokenBatch batch_block;
  GatewayToken token;
  uint8_t buffer[kFsChunk];
};

// Opens the one table this gateway has. The name may be null, empty or "Documents" under the
// task's collating compare; other names fail. The handle is cleared first, so a failed call leaves
// null there.
long FsTableNew(intptr_t context, intptr_t, intptr_t out, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwTableRequest>(request);
  auto** handle = Arg<void*>(out);
  *handle = nullptr;
  if (!SizeIs(r)) return kStatusSize;
  if (r->table_name != nullptr && *r->table_name != 0 &&
      gsv->lng.fold_compare(gsv, r->table_name, "Documents") != 0) {
    return kStatusFail;
  }
  // A request with the lowest flag bit set is refused before anything is allocated.
  if ((r->flags & 1) != 0) return kStatusFail;
  auto* t = static_cast<FsTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(FsTable), kFsColour));
  if (t == nullptr) return kStatusFail;
  t->field_count = kFsFieldCount;
  t->fields = kFsFields;
  *handle = t;
  return kStatusOk;
}

long FsTableFree(intptr_t context, intptr_t table) {
  Gsv* gsv = Ctx(context);
  if (table != 0) HEAP_free(gsv, gsv->heap, Arg<void>(table));
  return kStatusOk;
}

// Works with or without an open table: a zero handle gets the same built-in field list that
// FsTableNew would have stored. The caller gives the record back through FsTableGetInfoFree.
long FsTableGetInfo(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwInfoRequest>(request);
  auto** info = Arg<GwTableInfo*>(out);
  *info = nullptr;
  if (!SizeIs(r)) return kStatusSize;
  auto* i = static_cast<GwTableInfo*>(API_allocbuf(gsv, sizeof(GwTableInfo)));
  if (i == nullptr) return kStatusFail;
  // For another kind the call still succeeds, and the record is returned as API_allocbuf left it.
  if (r->kind == kGwInfoFields) {
    auto* t = Arg<FsTable>(table);
    i->field_count = t != nullptr ? t->field_count : kFsFieldCount;
    i->fields = t != nullptr ? t->fields : kFsFields;
  }
  *info = i;
  return kStatusOk;
}

long FsTableGetInfoFree(intptr_t context, intptr_t, intptr_t info) {
  auto* i = Arg<GwTableInfo>(info);
  if (i == nullptr) return kStatusOk;
  if (!SizeIs(i)) return kStatusSize;
  API_free(Ctx(context), i);
  return kStatusOk;
}

// The first bytes of a file as text; the empty text when it cannot be read.
char* FileHead(Gsv* gsv, const char* path) {
  // One byte beyond the chunk leaves room for the terminator after a full 512-byte read.
  auto* text = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, kFsChunk + 1, kFsColour));
  if (text == nullptr) return nullptr;
  uint16_t mask = gsv->level_mask;
  gsv->level_mask = kMsgFatalOnlyMask;  // a missing file is an empty value, not an error
  FioHandle h = IO_fopen(gsv, path, 0);
  gsv->level_mask = mask;
  // Nothing has been written to the block at this point, so the empty text relies on HEAP_alloc
  // handing out zeroed memory. Null is kept for a failed allocation, which FsTableRead treats as
  // the failure of the whole request.
  if (h == 0) return text;
  IO_fsize(gsv, h);
  IO_fseek(gsv, h, 0, 0);
  size_t got = 0;
  // A read may deliver less than asked, so it repeats until the chunk is full or a read gives
  // nothing. A 600-byte file yields its first 512 bytes; a read error keeps what has arrived so
  // far.
  while (got < kFsChunk) {
    int64_t n = IO_fread(gsv, h, text + got, static_cast<int64_t>(kFsChunk - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text[got] = 0;
  IO_fclose(gsv, h);
  return text;
}

// Formats the file's time as text. As in FileHead, null means that memory ran out, while a file
// without a readable time gives the block as allocated. The message mask stays lowered over both
// calls and is restored on either outcome.
char* FileDate(Gsv* gsv, const char* path) {
  auto* text = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, kFsDateSize, kFsColour));
  if (text == nullptr) return nullptr;
  uint16_t mask = gsv->level_mask;
  gsv->level_mask = kMsgFatalOnlyMask;
  uint32_t time = 0;
  char formatted[64];
  if (IO_filetime(gsv, path, &time) == 0 &&
      DATE_tostr(gsv, kFsDateTemplate, time, formatted, sizeof formatted) == 0) {
    STR_copy(gsv, text, formatted, kFsDateSize);
  }
  gsv->level_mask = mask;
  return text;
}

// Also called for a half-filled array after a failed read, so slots not yet reached must still be
// null from the allocation.
void FreeValues(Gsv* gsv, char** values, size_t count) {
  if (values == nullptr) return;
  for (size_t i = 0; i < count; i++) HEAP_freeif(gsv, values[i]);
  HEAP_free_huge(gsv, gsv->heap, values);
}

// Answers a rows-by-fields request with one heap string per cell, stored row by row. An unreadable
// file gives an empty cell, so after the checks only a failed allocation makes the request fail,
// and then everything built so far is freed.
long FsTableRead(intptr_t context, intptr_t, intptr_t request, intptr_t out) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwReadRequest>(request);
  auto** result = Arg<GwReadResult*>(out);
  *result = nullptr;
  if (!SizeIs(r)) return kStatusSize;
  // The row limit matters because the result stores its row count in 16 bits; a larger count would
  // be cut and FsTableReadFree would release too few strings.
  if (r->row_count == 0 || r->row_count > UINT16_MAX || r->keys == nullptr ||
      (r->field_count > 0 && r->field_names == nullptr)) {
    return kStatusFail;
  }
  // Names are resolved once, before any allocation, so an unknown field can return at once with
  // nothing to free.
  std::vector<int> fields(r->field_count);
  for (uint16_t f = 0; f < r->field_count; f++) {
    fields[f] = FsFieldOf(gsv, r->field_names[f]);
    if (fields[f] < 0) return kStatusFail;
  }
  size_t count = static_cast<size_t>(r->row_count) * r->field_count;
  auto* res = static_cast<GwReadResult*>(API_allocbuf(gsv, sizeof(GwReadResult)));
  // The extra slot keeps the size above zero when no fields are requested, so a null result can
  // only mean failure.
  auto** values =
      static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * (count + 1), kFsColour));
  bool ok = res != nullptr && values != nullptr;
  for (uint32_t row = 0; ok && row < r->row_count; row++) {
    const char* key = r->keys[row] != nullptr ? r->keys[row] : "";
    for (uint16_t f = 0; ok && f < r->field_count; f++) {
      // With three fields, row 2 and field 1 land in slot 2 * 3 + 1 = 7. FsTableUpdate reads its
      // values in the same layout.
      char*& v = values[row * r->field_count + f];
      switch (fields[f]) {
        case kFsPath:
          v = HEAP_strdup(gsv, gsv->heap, key, kFsColour);
          break;
        case kFsFile:
          v = FileHead(gsv, key);
          break;
        default:
          v = FileDate(gsv, key);
          break;
      }
      ok = v != nullptr;
    }
  }
  if (!ok) {
    FreeValues(gsv, values, count);
    if (res != nullptr) API_free(gsv, res);
    return kStatusFail;
  }
  res->rows = static_cast<uint16_t>(r->row_count);
  res->fields = r->field_count;
  res->values = values;
  *result = res;
  return kStatusOk;
}

// The number of strings is recomputed from the rows and fields in the result, so the caller must
// leave both as FsTableRead set them.
long FsTableReadFree(intptr_t context, intptr_t, intptr_t result) {
  Gsv* gsv = Ctx(context);
  auto* res = Arg<GwReadResult>(result);
  if (res == nullptr) return kStatusOk;
  FreeValues(gsv, res->values, static_cast<size_t>(res->rows) * res->fields);
  API_free(gsv, res);
  return kStatusOk;
}

long FsTableExist(intptr_t context, intptr_t, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwExistRequest>(request);
  if (!SizeIs(r)) return kStatusSize;
  if (r->count > 0 && (r->keys == nullptr || r->flags == nullptr)) return kStatusFail;
  // Messages below fatal are held back during the probes, since a missing file is an ordinary
  // answer here. A null key is answered 0 without a probe.
  uint16_t mask = gsv->level_mask;
  gsv->level_mask = kMsgFatalOnlyMask;
  for (uint32_t i = 0; i < r->count; i++)
    r->flags[i] = r->keys[i] != nullptr && IO_exists(gsv, r->keys[i]) ? 1 : 0;
  gsv->level_mask = mask;
  return kStatusOk;
}

// Writes the QgwFile values to the files named by the keys. Other names, QgwDate and unknown ones
// included, are skipped without an error. The first failure ends the call, and rows already
// written stay written.
long FsTableUpdate(intptr_t context, intptr_t, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwUpdateRequest>(request);
  if (!SizeIs(r)) return kStatusSize;
  if (r->row_count == 0) return kStatusOk;
  if (r->keys == nullptr || r->field_names == nullptr || r->values == nullptr) return kStatusFail;
  // A path cannot be changed: such a request writes nothing at all.
  for (uint16_t f = 0; f < r->field_count; f++) {
    if (FsFieldOf(gsv, r->field_names[f]) == kFsPath) return kStatusFail;
  }
  for (uint32_t row = 0; row < r->row_count; row++) {
    for (uint16_t f = 0; f < r->field_count; f++) {
      if (FsFieldOf(gsv, r->field_names[f]) != kFsFile) continue;
      const char* key = r->keys[row];
      const char* value = r->values[static_cast<size_t>(row) * r->field_count + f];
      bool exists;
      // A null key stops here, before lstat sees it. A path that does not exist passes, since only
      // an existing irregular one is refused.
      if (key == nullptr || ExistsIrregular(key, &exists)) return kStatusFail;
      FioHandle h = IO_fopen(gsv, key, 2);
      if (h == 0) return kStatusFail;
      // A null value counts as empty: the file is still opened and closed, but nothing is passed
      // to IO_fwrite.
      size_t len = value != nullptr ? std::strlen(value) : 0;
      int64_t n = len > 0 ? IO_fwrite(gsv, h, value, static_cast<int64_t>(len)) : 0;
      IO_fclose(gsv, h);
      if (n < 0) return kStatusFail;
    }
  }
  return kStatusOk;
}

// Unlike the update, this carries on after a failure, so each key is tried and one bad key turns
// the overall status into a failure. A file that is already gone counts as deleted.
long FsTableDelete(intptr_t context, intptr_t, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwDeleteRequest>(request);
  if (!SizeIs(r)) return kStatusSize;
  if (r->count > 0 && r->keys == nullptr) return kStatusFail;
  int result = kStatusOk;
  for (uint32_t i = 0; i < r->count; i++) {
    const char* key = r->keys[i];
    bool exists = false;
    if (key == nullptr || ExistsIrregular(key, &exists)) {
      result = kStatusFail;
    } else if (exists && IO_remove(gsv, key, 0) != 0) {
      result = kStatusFail;
    }
  }
  return result;
}

long FsStreamNew(intptr_t context, intptr_t, intptr_t out, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwStreamRequest>(request);
  auto** handle = Arg<void*>(out);
  *handle = nullptr;
  if (!SizeIs(r)) return kStatusSize;
  if (r->key == nullptr) return kStatusFail;
  auto* s = static_cast<FsStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(FsStream), kFsColour));
  if (s == nullptr) return kStatusFail;
  // The file stays open for the life of the stream and is closed by FsStreamFree. If it cannot be
  // opened, the record is freed here because the caller never receives a handle.
  s->file = IO_fopen(gsv, r->key, 0);
  if (s->file == 0) {
    HEAP_free(gsv, gsv->heap, s);
    return kStatusFail;
  }
  s->batch = &s->batch_block;
  s->batch->header = {sizeof(GatewayTokenBatch), kSrkVersion};
  s->batch->item_size = 0;
  s->batch->item_count = 1;
  s->batch->items = &s->token;
  s->token.kind = kTokenBytes;
  // The buffer address is fixed for the whole stream; FsStreamRead fills in the length in words[0]
  // for each chunk.
  s->token.words[1] = reinterpret_cast<intptr_t>(s->buffer);
  *handle = s;
  return kStatusOk;
}

// Hands out the file in chunks through the same batch and buffer each time, so a caller must
// finish with one batch before reading the next. A 1300-byte file gives 512, 512 and 276 bytes,
// then a batch with no items.
long FsStreamRead(intptr_t context, intptr_t stream, intptr_t out) {
  Gsv* gsv = Ctx(context);
  auto* s = Arg<FsStream>(stream);
  auto** batch = Arg<GatewayTokenBatch*>(out);
  *batch = nullptr;
  if (s == nullptr) return kStatusFail;
  size_t got = 0;
  while (got < kFsChunk) {
    int64_t n = IO_fread(gsv, s->file, s->buffer + got, static_cast<int64_t>(kFsChunk - got));
    // An error discards the bytes gathered in this call, and the caller's batch pointer stays
    // null.
    if (n < 0) return kStatusFail;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > 0) {
    s->token.words[0] = static_cast<intptr_t>(got);
  } else {
    // An item count of zero marks the end of the file. It is not set back to one, so the stream
    // cannot be rewound and read again.
    s->batch->item_count = 0;
  }
  *batch = s->batch;
  return kStatusOk;
}

long FsStreamFree(intptr_t context, intptr_t stream) {
  Gsv* gsv = Ctx(context);
  auto* s = Arg<FsStream>(stream);
  if (s == nullptr) return kStatusOk;
  if (s->file != 0) IO_fclose(gsv, s->file);
  HEAP_free(gsv, gsv->heap, s);
  return kStatusOk;
}

// The stub gateway: every document is empty.
GatewayToken g_stub_token{kTokenEnd, {0, 0, 0, 0}};
// One static batch serves every stub stream, so readers must not change it. It holds a single end
// token, whereas a file stream ends with an empty batch.
GatewayTokenBatch g_stub_batch{
    {sizeof(GatewayTokenBatch), kSrkVersion}, sizeof(GatewayToken), 1, &g_stub_token};
// Only its address is used, as a handle that is not null; the variable holds no state.
int g_stub_stream;

// Opening always succeeds but posts a warning that names the field, key and owner. Null names
// become empty strings so that the message always gets real text.
long StubStreamNew(intptr_t context, intptr_t, intptr_t out, intptr_t request) {
  Gsv* gsv = Ctx(context);
  auto* r = Arg<GwStreamRequest>(request);
  *Arg<void*>(out) = &g_stub_stream;
  const char* field = r != nullptr && r->field_name != nullptr ? r->field_name : "";
  const char* key = r != nullptr && r->key != nullptr ? r->key : "";
  const char* owner = r != nullptr && r->owner_name != nullptr ? r->owner_name : "";
  MSG_push(gsv, kMsgWarn, kMsgGwStubRead, field, key, owner);
  return kStatusOk;
}

long StubStreamRead(intptr_t, intptr_t, intptr_t out) {
  *Arg<GatewayTokenBatch*>(out) = &g_stub_batch;
  return kStatusOk;
}

long StubStreamFree(intptr_t, intptr_t) { return kStatusOk; }

// Entries differ in their number of parameters, so the pointer type is dropped here and whoever
// calls one must cast it back to the right signature.
template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

// The class name comes first, then pairs of entry name and function, then a pair of nulls. A name
// must stay directly before its function.
void* const kFsTable[] = {const_cast<char*>(kGatewayClass),
                          const_cast<char*>("TableNew"),
                          Fn(FsTableNew),
                          const_cast<char*>("TableFree"),
                          Fn(FsTableFree),
                          const_cast<char*>("TableGetInfo"),
                          Fn(FsTableGetInfo),
                          const_cast<char*>("TableGetInfoFree"),
                          Fn(FsTableGetInfoFree),
                          const_cast<char*>("TableRead"),
                          Fn(FsTableRead),
                          const_cast<char*>("TableReadFree"),
                          Fn(FsTableReadFree),
                          const_cast<char*>("TableExist"),
                          Fn(FsTableExist),
                          const_cast<char*>("TableUpdate"),
                          Fn(FsTableUpdate),
                          const_cast<char*>("TableDelete"),
                          Fn(FsTableDelete),
                          const_cast<char*>("StreamNew"),
                          Fn(FsStreamNew),
                          const_cast<char*>("StreamRead"),
                          Fn(FsStreamRead),
                          const_cast<char*>("StreamFree"),
                          Fn(FsStreamFree),
                          nullptr,
                          nullptr};

void* const kStubTable[] = {const_cast<char*>(kGatewayClass),
                            const_cast<char*>("StreamNew"),
                            Fn(StubStreamNew),
                            const_cast<char*>("StreamRead"),
                            Fn(StubStreamRead),
                            const_cast<char*>("StreamFree"),
                            Fn(StubStreamFree),
                            nullptr,
                            nullptr};

// Not const, because GatewaySetBuiltin replaces the table pointers. Two entries start with a null
// table and have no functions until one is set.
GatewayRegistration g_builtins[] = {
    {kStubGateway, kStubTable}, {kKbSkbGateway, kSkbGatewayTable}, {kKbStdGateway, nullptr},
    {kKbThesGateway, nullptr},  {kFileSystemGateway, kFsTable},
};

}  // namespace

const GatewayFieldDesc* const kFsFields[] = {&kFsPathDesc, &kFsDateDesc, &kFsFileDesc, nullptr};

// Hands out the live array, so a later GatewaySetBuiltin shows through a pointer obtained earlier.
int GatewayBuiltins(const GatewayRegistration** out) {
  *out = g_builtins;
  return static_cast<int>(sizeof g_builtins / sizeof g_builtins[0]);
}

// The name must match exactly, case included. The pointer is stored without copying the table, so
// the table must outlive its use; an unknown or null name gives -2.
int GatewaySetBuiltin(const char* name, void* const* table) {
  for (GatewayRegistration& r : g_builtins) {
    if (name != nullptr && std::strcmp(r.name, name) == 0) {
      r.table = table;
      return 0;
    }
  }
  return -2;
}
