/*
 * Forwards the engine's session, table and token stream requests to a pluggable gateway, a driver
 * whose entries sit in numbered slots. A session attaches the gateway and may load a character
 * map; tables and streams borrow both from it, so they must be freed before their session. With a
 * map, keys and values are converted on the way out and values and token texts on the way back;
 * without one, the gateway's own memory is passed on. The registry, made on first use and kept in
 * gsv, holds the default gateway. Negative answers mean failure.
 */
#include "fulltext/provider/gateway_client.h"

#include <cstring>

#include "fulltext/query/charmap.h"
#include "fulltext/query/driver_callbacks.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kColour = 62;
constexpr char kKbOwnerName[] = "<kbase>";
constexpr char kDocumentsTable[] = "DOCUMENTS";
constexpr size_t kStreamBuffer = 1024;         // bytes per unit of the expansion factor
// The limit also keeps buffer sizes within the 32-bit buffer_size: 1 << 24 is 16,777,216 bytes.
constexpr intptr_t kStreamTokenMax = 1 << 24;  // largest counted token text converted

// Shared by the whole process, and null until QgwSetOwnerName is called; until then a collection's
// name comes out empty.
QgwOwnerNameFn g_owner_name = nullptr;

// Null comes back both for null input and for a failed copy, so callers test the input first to
// tell the two apart.
char* Dup(Gsv* gsv, const char* text) {
  return text != nullptr ? HEAP_strdup(gsv, gsv->heap, text, kColour) : nullptr;
}

// A null result means the gateway does not offer the entry, or that there is no gateway.
void* Slot(const Driver* gateway, int slot) { return gateway != nullptr ? gateway->slots[slot] : nullptr; }

intptr_t Value(const Driver* gateway) { return reinterpret_cast<intptr_t>(gateway->handle); }

template <typename T>
intptr_t W(T* pointer) {
  return reinterpret_cast<intptr_t>(pointer);
}

// An entry's 16-bit answer.
int Call(Gsv* gsv, const Driver* gateway, int slot, intptr_t a, intptr_t b = 0, intptr_t c = 0) {
  void* fn = Slot(gateway, slot);
  // A missing entry counts as a failure. Callers for which an entry is optional must therefore
  // test Slot before calling.
  if (fn == nullptr) return -2;
  // The kind works out at four for each argument word, counting the gateway's value that goes
  // first. SessionFree takes that value and a handle, so 8; StreamRead adds an output pointer, so
  // 12; TableRead has four words, so 16. A new slot has to be put in the group matching its
  // argument count.
  int kind = 8;
  switch (slot) {
    case kGwSessionFree:
    case kGwTableFree:
    case kGwStreamFree:
      kind = 8;
      break;
    case kGwSessionNew:
    case kGwTableGetInfoFree:
    case kGwTableReadFree:
    case kGwTableExist:
    case kGwTableUpdate:
    case kGwTableDelete:
    case kGwTableFindFree:
    case kGwTableBrowseFree:
    case kGwStreamRead:
      kind = 12;
      break;
    default:
      kind = 16;
      break;
  }
  // Only the low 16 bits count, read as signed: an answer of 0xFFFE becomes -2, whatever the upper
  // bits hold.
  return static_cast<int16_t>(API_invoke(gsv, kind, fn, Value(gateway), a, b, c, 0));
}

// The result is never null, so it can go straight into messages and requests.
const char* OwnerName(Gsv* gsv, const QgwSession* s) {
  if (!s->owner_is_collection) return kKbOwnerName;
  const char* name = g_owner_name != nullptr ? g_owner_name(gsv, s->owner) : nullptr;
  return name != nullptr ? name : "";
}

// Runs from the engine's exit hook. Clearing gsv->gateways lets a later call build a new registry.
void RegistryRelease(Gsv* gsv) {
  auto* reg = static_cast<GatewayRegistry*>(gsv->gateways);
  if (reg == nullptr) return;
  if (reg->default_gateway != nullptr) DRV_detach(gsv, reg->default_gateway);
  HEAP_free(gsv, gsv->heap, reg);
  gsv->gateways = nullptr;
}

// Builds the registry on first use; null means that it could not be built.
GatewayRegistry* Registry(Gsv* gsv) {
  if (gsv->gateways == nullptr && GatewayRegistryInit(gsv) != 0) return nullptr;
  return static_cast<GatewayRegistry*>(gsv->gateways);
}

void FreeCopies(Gsv* gsv, GatewayCopy* c) {
  while (c != nullptr) {
    // The link is read before its record is freed.
    GatewayCopy* next = c->next;
    HEAP_freeif(gsv, c->from);
    HEAP_freeif(gsv, c->to);
    HEAP_free(gsv, gsv->heap, c);
    c = next;
  }
}

// Takes the description's texts over into the session.
void TakeDescription(Gsv* gsv, QgwSession* s, GatewayDesc* d) {
  s->gateway_name = d->dda;
  s->repository = d->repository;
  s->user = d->user;
  s->configuration = d->configuration;
  s->table_name = d->gwtable;
  s->further = d->gwkey;
  s->options = d->copies;
  s->charmap_name = d->charmap;
  *d = GatewayDesc{};
  // The record was emptied just before, so this call no longer sees the texts, which now belong to
  // the session. Without the reset both would free them.
  GwDescFree(gsv, d);
}

// Texts handed to a gateway are converted to its character set (export);
// texts it hands back are converted to the engine's (import).
constexpr int kToGateway = 1;
constexpr int kFromGateway = 0;

// Converts `count` texts toward the gateway into a new heap, which the
// caller destroys; the texts unchanged (and no heap) without a charmap.
// False when a conversion failed.
bool KeysOut(Gsv* gsv, const QgwSession* s, const char* const* texts, uint32_t count, const char* const** out,
             Heap** heap) {
  *heap = nullptr;
  *out = texts;
  // Here the caller's own array is passed on and the heap stays null, which DropHeap accepts, so
  // callers need no case of their own for a missing map.
  if (s->charmap == nullptr || texts == nullptr || count == 0) return true;
  char** converted = nullptr;
  if (CmapArrayNew(gsv, static_cast<Charmap*>(s->charmap), kToGateway, texts, static_cast<int>(count),
                   &converted, heap) != 0) {
    return false;
  }
  *out = converted;
  return true;
}

void DropHeap(Gsv* gsv, Heap* heap) {
  if (heap != nullptr) HEAP_destroy(gsv, heap);
}

// A missing or empty name stands for the documents table as well.
bool IsDocuments(Gsv* gsv, const char* name) {
  return name == nullptr || *name == 0 || gsv->lng.fold_compare(gsv, name, kDocumentsTable) == 0;
}

// The field list of a gateway that cannot describe its table.
GwTableInfo g_builtin_info{{sizeof(GwTableInfo), kSrkVersion}, kFsFieldCount, kFsFields};

}  // namespace

void QgwSetOwnerName(QgwOwnerNameFn fn) { g_owner_name = fn; }

int GatewayRegistryInit(Gsv* gsv) {
  // Calling this again once a registry exists does nothing and succeeds.
  if (gsv->gateways != nullptr) return 0;
  DriverCallbacksInit();
  auto* reg = static_cast<GatewayRegistry*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayRegistry), kColour));
  if (reg == nullptr) return -2;
  reg->root = gsv->root;
  const GatewayRegistration* builtins = nullptr;
  int count = GatewayBuiltins(&builtins);
  for (int i = 0; i < count; i++) {
    if (builtins[i].table == nullptr) continue;
    void** known = nullptr;
    if (DRV_find(gsv, builtins[i].name, &known) == 0) continue;  // registered by an earlier registry
    DrvDescriptor d{builtins[i].name, builtins[i].table};
    if (DRV_register(gsv, &d) != 0) {
      HEAP_free(gsv, gsv->heap, reg);
      return -2;
    }
  }
  if (DRV_attach(gsv, kFileSystemGateway, kGatewayClass, kGatewayEntryNames, &reg->default_gateway) != 0) {
    HEAP_free(gsv, gsv->heap, reg);
    return -2;
  }
  // The release hook is set before the registry is published in gsv. If any step fails,
  // gsv->gateways is still null and what was taken is given back here by hand.
  if (ENG_atexit(gsv, RegistryRelease) != 0) {
    DRV_detach(gsv, reg->default_gateway);
    HEAP_free(gsv, gsv->heap, reg);
    return -2;
  }
  gsv->gateways = reg;
  return 0;
}

// Turns the record into a driver table of names and values and registers it under the record's
// name, optionally making it the default gateway.
int GatewayRegister(Gsv* gsv, const GatewayRecord* r) {
  if (r == nullptr || r->name == nullptr) return -2;
  GatewayRegistry* reg = Registry(gsv);
  if (reg == nullptr) return -2;
  const struct {
    const char* name;
    void* value;
  } fields[] = {{"AppData", r->app_data},
                {"SessionNew", r->session_new},
                {"SessionFree", r->session_free},
                {"TableNew", r->table_new},
                {"TableFree", r->table_free},
                {"TableGetInfo", r->table_get_info},
                {"TableGetInfoFree", r->table_get_info_free},
                {"TableRead", r->table_read},
                {"TableReadFree", r->table_read_free},
                {"TableExist", r->table_exist},
                {"TableUpdate", r->table_update},
                {"TableDelete", r->table_delete},
                {"StreamNew", r->stream_new},
                {"StreamFree", r->stream_free},
                {"StreamRead", r->stream_read}};
  constexpr size_t kPairs = sizeof fields / sizeof fields[0];
  // There is room for the class name, 15 pairs and a closing null pair, 33 pointers in all. The
  // array starts zeroed, so the list ends properly however many pairs are left out.
  void* table[1 + 2 * kPairs + 2] = {};
  table[0] = const_cast<char*>(kGatewayClass);
  size_t at = 1;
  for (const auto& f : fields) {
    // An entry the gateway lacks is left out of the table.
    if (f.value == nullptr) continue;
    table[at++] = const_cast<char*>(f.name);
    table[at++] = f.value;
  }
  DrvDescriptor d{r->name, table};
  if (DRV_register(gsv, &d) != 0) return -2;
  if (r->default_word == kSrkYes) {
    Driver* g = nullptr;
    // The new default is attached before the old one is let go, so a failure here leaves the old
    // default in place.
    if (DRV_attach(gsv, r->name, kGatewayClass, kGatewayEntryNames, &g) != 0) return -2;
    if (reg->default_gateway != nullptr) DRV_detach(gsv, reg->default_gateway);
    reg->default_gateway = g;
  }
  return 0;
}

// On success the caller holds a reference to the driver and gives it back with DRV_detach. A null
// or empty name picks the default gateway.
int GatewayAttach(Gsv* gsv, const char* name, Driver** out) {
  *out = nullptr;
  GatewayRegistry* reg = Registry(gsv);
  if (reg == nullptr) return -2;
  if (name == nullptr || *name == 0) {
    if (reg->default_gateway == nullptr) return -2;
    // The default is shared, so each user adds to its count; otherwise the detach in
    // QgwSessionFree would take away the registry's own reference.
    reg->default_gateway->count++;
    *out = reg->default_gateway;
    return 0;
  }
  return DRV_attach(gsv, name, kGatewayClass, kGatewayEntryNames, out);
}

int QgwSessionNew(Gsv* gsv, void* owner, QgwSession** out, const char* description, const char* gateway_name,
                  void* owner_state, int owner_is_collection) {
  *out = nullptr;
  GatewayRegistry* reg = Registry(gsv);
  if (reg == nullptr) return -2;
  auto* s = static_cast<QgwSession*>(HEAP_alloc(gsv, gsv->heap, sizeof(QgwSession), kColour));
  if (s == nullptr) return -2;
  // Fields not set here are read as null further down and by QgwSessionFree on the error paths, so
  // the record has to come zeroed from HEAP_alloc.
  s->registry = reg;
  s->owner = owner;
  s->owner_state = owner_state;
  s->owner_is_collection = owner_is_collection != 0;
  int status = 0;
  // An empty path or one that IO_access turns down is passed over, and the session goes on with
  // gateway_name. A description that is there but cannot be read fails the session.
  if (description != nullptr && *description != 0 && IO_access(gsv, description)) {
    GatewayDesc* desc = nullptr;
    if (GwDescRead(gsv, &desc, description) != 0) {
      QgwSessionFree(gsv, s);
      return -2;
    }
    TakeDescription(gsv, s, desc);
  }
  // The description's gateway wins over the argument. The copy is made inside the condition, so
  // the body runs just when a name was given and copying it failed.
  if (s->gateway_name == nullptr && gateway_name != nullptr &&
      (s->gateway_name = Dup(gsv, gateway_name)) == nullptr) {
    QgwSessionFree(gsv, s);
    return -2;
  }
  // An unknown gateway is a warning, not an error: the session goes on with the stub. It fails
  // when the stub cannot be attached either.
  if (GatewayAttach(gsv, s->gateway_name, &s->gateway) != 0) {
    const char* owner_name = OwnerName(gsv, s);
    MSG_push(gsv, kMsgWarn, kMsgQgwNoGateway, s->gateway_name != nullptr ? s->gateway_name : "", owner_name);
    status = kQgwStubUsed;
    if (GatewayAttach(gsv, kStubGateway, &s->gateway) != 0) {
      MSG_push(gsv, kMsgError, kMsgQgwNoGateway, kStubGateway, owner_name);
      QgwSessionFree(gsv, s);
      return -2;
    }
  }
  // The map is loaded before the gateway opens its session, so a map that fails to load leaves
  // nothing to close on the gateway's side.
  if (s->charmap_name != nullptr) {
    Charmap* map = nullptr;
    if (CmapLoad(gsv, s->charmap_name, &map) != 0) {
      MSG_push(gsv, kMsgError, kMsgCharmapTable, s->charmap_name);
      QgwSessionFree(gsv, s);
      return -2;
    }
    s->charmap = map;
  }
  if (Slot(s->gateway, kGwSessionNew) != nullptr) {
    // The owner state goes in twice for a collection; for other owners the second place is null.
    GwSessionRequest req{{sizeof(GwSessionRequest), kSrkVersion},
                         owner,
                         owner_state,
                         s->owner_is_collection ? owner_state : nullptr,
                         s->repository,
                         s->user,
                         s->configuration};
    int r = Call(gsv, s->gateway, kGwSessionNew, W(&s->handle), W(&req));
    if (r < 0) {
      // A handle left by a failed SessionNew is dropped, so QgwSessionFree does not pass it to the
      // gateway.
      s->handle = nullptr;
      QgwSessionFree(gsv, s);
      return -2;
    }
    // The stub notice outranks the gateway's own answer, so the caller still learns of the
    // replacement.
    if (status != kQgwStubUsed) status = r;
  }
  *out = s;
  return status;
}

// Also cleans up sessions that QgwSessionNew left half built, so each part is released only if
// present. A failing gateway entry shows in the result but does not stop the cleanup.
int QgwSessionFree(Gsv* gsv, QgwSession* s) {
  if (s == nullptr) return 0;
  int result = 0;
  if (s->gateway != nullptr) {
    // The handle must be closed before the detach below, while the driver's slots can still be
    // used.
    if (s->handle != nullptr && Slot(s->gateway, kGwSessionFree) != nullptr &&
        Call(gsv, s->gateway, kGwSessionFree, W(s->handle)) < 0) {
      result = -2;
    }
    DRV_detach(gsv, s->gateway);
  }
  CmapFree(gsv, static_cast<Charmap*>(s->charmap));
  for (char* t : {s->gateway_name, s->repository, s->user, s->configuration, s->table_name, s->further,
                  s->charmap_name}) {
    HEAP_freeif(gsv, t);
  }
  FreeCopies(gsv, s->options);
  HEAP_free(gsv, gsv->heap, s);
  return result;
}

namespace {

void FreeTableRecord(Gsv* gsv, QgwTable* t) {
  if (t->fields != nullptr) {
    // After a failed CopyFields some names were never set; the loop covers all field_count entries
    // and relies on those being null.
    for (uint16_t i = 0; i < t->field_count; i++) HEAP_freeif(gsv, t->fields[i].name);
    HEAP_free_huge(gsv, gsv->heap, t->fields);
  }
  HEAP_freeif(gsv, t->name);
  HEAP_free(gsv, gsv->heap, t);
}

// Copies the field descriptions of an info record into the table.
bool CopyFields(Gsv* gsv, QgwTable* t, const GwTableInfo* info) {
  // Counts up to field_count but stops at the first null description: a count of 5 with a null at
  // index 3 gives 3 fields.
  uint16_t n = 0;
  while (n < info->field_count && info->fields != nullptr && info->fields[n] != nullptr) n++;
  if (n == 0) return true;
  t->fields = static_cast<QgwField*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(QgwField) * n, kColour));
  if (t->fields == nullptr) return false;
  t->field_count = n;
  for (uint16_t i = 0; i < n; i++) {
    const GatewayFieldDesc* f = info->fields[i];
    // A field without a name gets an empty one, so a null name afterwards can only mean that the
    // copy failed.
    t->fields[i].name = Dup(gsv, f->name != nullptr ? f->name : "");
    t->fields[i].kind = f->kind;
    t->fields[i].size = f->max_size;
    t->fields[i].zero = f->zero;
    if (t->fields[i].name == nullptr) return false;
  }
  return true;
}

}  // namespace

int QgwTableNew(Gsv* gsv, QgwSession* s, QgwTable** out, const char* name) {
  *out = nullptr;
  if (s == nullptr || s->gateway == nullptr) return -2;
  auto* t = static_cast<QgwTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(QgwTable), kColour));
  if (t == nullptr) return -2;
  t->session = s;
  if (name != nullptr && (t->name = Dup(gsv, name)) == nullptr) {
    FreeTableRecord(gsv, t);
    return -2;
  }
  // A table name from the session's description replaces the caller's toward the gateway, while
  // t->name keeps what the caller asked for.
  const char* effective = s->table_name != nullptr ? s->table_name : name;
  Driver* g = s->gateway;
  if (Slot(g, kGwTableNew) != nullptr) {
    // The owner state is placed the other way round from the session request: its second place is
    // null for a collection and filled for other owners.
    GwTableRequest req{{sizeof(GwTableRequest), kSrkVersion},
                       s->owner,
                       s->owner_state,
                       s->owner_is_collection ? nullptr : s->owner_state,
                       effective,
                       s->further,
                       0};
    if (Call(gsv, g, kGwTableNew, W(s->handle), W(&t->handle), W(&req)) < 0) {
      // Unlike a failed SessionNew, a failed TableNew that still set a handle has that handle
      // freed by the gateway.
      if (t->handle != nullptr && Slot(g, kGwTableFree) != nullptr) Call(gsv, g, kGwTableFree, W(t->handle));
      FreeTableRecord(gsv, t);
      return -2;
    }
  }
  GwTableInfo* info = nullptr;
  bool ok = QgwTableGetInfo(gsv, t, &info) == 0 && info != nullptr && CopyFields(gsv, t, info);
  // The fields are copies by now, so the gateway's record goes back at once, also when copying
  // failed.
  if (info != nullptr) QgwTableGetInfoFree(gsv, t, info);
  if (!ok) {
    QgwTableFree(gsv, t);
    return -2;
  }
  *out = t;
  return 0;
}

int QgwTableFree(Gsv* gsv, QgwTable* t) {
  if (t == nullptr) return 0;
  int result = 0;
  Driver* g = t->session != nullptr ? t->session->gateway : nullptr;
  if (t->handle != nullptr && Slot(g, kGwTableFree) != nullptr &&
      Call(gsv, g, kGwTableFree, W(t->handle)) < 0) {
    result = -2;
  }
  FreeTableRecord(gsv, t);
  return result;
}

int QgwTableGetInfo(Gsv* gsv, QgwTable* t, GwTableInfo** out) {
  *out = nullptr;
  Driver* g = t->session->gateway;
  // A gateway that cannot describe its tables is taken to have the standard documents table; any
  // other name fails.
  if (Slot(g, kGwTableGetInfo) == nullptr) {
    const char* effective = t->session->table_name != nullptr ? t->session->table_name : t->name;
    if (!IsDocuments(gsv, effective)) return -2;
    *out = &g_builtin_info;
    return 0;
  }
  GwInfoRequest req{{sizeof(GwInfoRequest), kSrkVersion}, kGwInfoFields};
  int r = Call(gsv, g, kGwTableGetInfo, W(t->handle), W(&req), W(out));
  // Success without a record is turned into -2, so a result of 0 or more comes with a usable
  // pointer.
  if (r < 0 || *out == nullptr) {
    *out = nullptr;
    return r < 0 ? r : -2;
  }
  return r;
}

int QgwTableGetInfoFree(Gsv* gsv, QgwTable* t, GwTableInfo* info) {
  // The built-in record is static and never came from the gateway, so it must not be handed to it.
  if (info == nullptr || info == &g_builtin_info) return 0;
  return Call(gsv, t->session->gateway, kGwTableGetInfoFree, W(t->handle), W(info));
}

int QgwTableRead(Gsv* gsv, QgwTable* t, GwReadRequest* request, QgwReadResult** out) {
  *out = nullptr;
  Driver* g = t->session->gateway;
  if (Slot(g, kGwTableRead) == nullptr) return -2;
  auto* res = static_cast<QgwReadResult*>(HEAP_alloc(gsv, gsv->heap, sizeof(QgwReadResult), kColour));
  if (res == nullptr) return -2;
  // Only the copy gets the converted keys; the caller's request stays as it was.
  GwReadRequest converted = *request;
  Heap* scratch = nullptr;
  if (!KeysOut(gsv, t->session, request->keys, request->row_count, &converted.keys, &scratch)) {
    HEAP_free(gsv, gsv->heap, res);
    return -2;
  }
  GwReadResult* gr = nullptr;
  int r = Call(gsv, g, kGwTableRead, W(t->handle), W(&converted), W(&gr));
  // The converted keys live just for the call, so a gateway that needs them later must copy them.
  DropHeap(gsv, scratch);
  if (r < 0 || gr == nullptr) {
    // A result delivered together with an error still has to go back to the gateway.
    if (gr != nullptr && Slot(g, kGwTableReadFree) != nullptr)
      Call(gsv, g, kGwTableReadFree, W(t->handle), W(gr));
    HEAP_free(gsv, gsv->heap, res);
    return r < 0 ? r : -2;
  }
  res->rows = gr->rows;
  res->columns = gr->fields;
  if (t->session->charmap == nullptr) {
    // Without a character map the gateway's values are used as they stand.
    res->values = gr->values;
    res->gateway_result = gr;
    *out = res;
    return r;
  }
  // The values are converted into a heap of their own and the gateway's
  // result goes back at once.
  const int cells = static_cast<int>(gr->rows) * static_cast<int>(gr->fields);
  char** values = nullptr;
  // An empty result needs no conversion, and cells without a value array are a failure. One row of
  // two columns makes two cells.
  const bool ok = cells == 0 || (gr->values != nullptr &&
                                 CmapArrayNew(gsv, static_cast<Charmap*>(t->session->charmap), kFromGateway,
                                              gr->values, cells, &values, &res->heap) == 0);
  // This comes before the check of ok, so the gateway gets its result back when the conversion
  // failed too.
  if (Slot(g, kGwTableReadFree) != nullptr) Call(gsv, g, kGwTableReadFree, W(t->handle), W(gr));
  if (!ok) {
    HEAP_free(gsv, gsv->heap, res);
    return -2;
  }
  res->values = values;
  *out = res;
  return r;
}

// Values read without a map belong to the gateway and die with its result; converted ones die with
// the heap. Either way they must not be used after this call.
int QgwTableReadFree(Gsv* gsv, QgwTable* t, QgwReadResult* res) {
  if (res == nullptr) return 0;
  int result = 0;
  Driver* g = t->session->gateway;
  if (res->gateway_result != nullptr && Slot(g, kGwTableReadFree) != nullptr &&
      Call(gsv, g, kGwTableReadFree, W(t->handle), W(res->gateway_result)) < 0) {
    result = -2;
  }
  if (res->heap != nullptr) HEAP_destroy(gsv, res->heap);
  HEAP_free(gsv, gsv->heap, res);
  return result;
}

// The request copy is shallow: apart from the keys, its pointers are still the caller's.
int QgwTableExist(Gsv* gsv, QgwTable* t, GwExistRequest* request) {
  GwExistRequest converted = *request;
  Heap* scratch = nullptr;
  if (!KeysOut(gsv, t->session, request->keys, request->count, &converted.keys, &scratch)) return -2;
  const int r = Call(gsv, t->session->gateway, kGwTableExist, W(t->handle), W(&converted));
  DropHeap(gsv, scratch);
  return r;
}

int QgwTableUpdate(Gsv* gsv, QgwTable* t, GwUpdateRequest* request) {
  GwUpdateRequest converted = *request;
  Heap* keys = nullptr;
  Heap* values = nullptr;
  // Values are one flat array of rows times fields: 2 rows of 3 fields make 6 texts.
  const uint32_t cells = request->row_count * request->field_count;
  if (!KeysOut(gsv, t->session, request->keys, request->row_count, &converted.keys, &keys) ||
      !KeysOut(gsv, t->session, request->values, cells, &converted.values, &values)) {
    // When the values fail after the keys were converted, the keys' heap is released here.
    DropHeap(gsv, keys);
    return -2;
  }
  const int r = Call(gsv, t->session->gateway, kGwTableUpdate, W(t->handle), W(&converted));
  DropHeap(gsv, keys);
  DropHeap(gsv, values);
  return r;
}

int QgwTableDelete(Gsv* gsv, QgwTable* t, GwDeleteRequest* request) {
  GwDeleteRequest converted = *request;
  Heap* scratch = nullptr;
  if (!KeysOut(gsv, t->session, request->keys, request->count, &converted.keys, &scratch)) return -2;
  const int r = Call(gsv, t->session->gateway, kGwTableDelete, W(t->handle), W(&converted));
  DropHeap(gsv, scratch);
  return r;
}

int QgwTableFind(Gsv* gsv, QgwTable* t, void* request, void** out) {
  *out = nullptr;
  int r = Call(gsv, t->session->gateway, kGwTableFind, W(t->handle), W(request), W(out));
  // A gateway that answers 0 but leaves no result is reported as failed. The request itself goes
  // through unconverted, with or without a map, and the same holds for browsing.
  return r == 0 && *out == nullptr ? -2 : r;
}

int QgwTableFindFree(Gsv* gsv, QgwTable* t, void* result) {
  return Call(gsv, t->session->gateway, kGwTableFindFree, W(t->handle), W(result));
}

int QgwTableBrowse(Gsv* gsv, QgwTable* t, void* request, void** out) {
  *out = nullptr;
  int r = Call(gsv, t->session->gateway, kGwTableBrowse, W(t->handle), W(request), W(out));
  return r == 0 && *out == nullptr ? -2 : r;
}

int QgwTableBrowseFree(Gsv* gsv, QgwTable* t, void* result) {
  return Call(gsv, t->session->gateway, kGwTableBrowseFree, W(t->handle), W(result));
}

int QgwStreamNew(Gsv* gsv, QgwTable* t, QgwStream** out, GwStreamRequest* request) {
  *out = nullptr;
  Driver* g = t->session->gateway;
  if (Slot(g, kGwStreamNew) == nullptr || request == nullptr) return -2;
  auto* s = static_cast<QgwStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(QgwStream), kColour));
  if (s == nullptr) return -2;
  s->table = t;
  s->session = t->session;
  s->gateway = g;
  s->charmap = t->session->charmap;
  // The session handle and a missing owner name are written into the caller's own request; the
  // converted key goes only into the copy made below.
  request->session = t->session->handle;
  if (request->owner_name == nullptr) request->owner_name = OwnerName(gsv, t->session);
  GwStreamRequest converted = *request;
  char* key = nullptr;
  if (s->charmap != nullptr) {
    // Tokens come one at a time through a block of one, their texts in
    // the engine's character set; the gateway gets the key in its own.
    s->one = GatewayTokenBatch{{sizeof(GatewayTokenBatch), kSrkVersion}, sizeof(GatewayToken), 1, &s->token};
    s->factor = 1;
    // With a factor of 1 the buffer starts at 1024 bytes. ConvertCounted enlarges it when a token
    // needs more.
    s->buffer_size = static_cast<uint32_t>(kStreamBuffer * s->factor);
    s->buffer = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, s->buffer_size, kColour));
    if (request->key != nullptr) {
      key = CmapExportDup(gsv, gsv->heap, kColour, static_cast<Charmap*>(s->charmap), request->key);
    }
    // A null key is an error only if the request had one; a request without a key is passed on
    // without one.
    if (s->buffer == nullptr || (request->key != nullptr && key == nullptr)) {
      HEAP_freeif(gsv, key);
      if (s->buffer != nullptr) HEAP_free_huge(gsv, gsv->heap, s->buffer);
      HEAP_free(gsv, gsv->heap, s);
      return -2;
    }
    converted.key = key;
  }
  int r = Call(gsv, g, kGwStreamNew, W(t->handle), W(&s->handle), W(&converted));
  HEAP_freeif(gsv, key);
  if (r < 0) {
    // The gateway may have set a handle before failing, and no stream reaches the caller that
    // could free it later.
    if (s->handle != nullptr && Slot(g, kGwStreamFree) != nullptr) Call(gsv, g, kGwStreamFree, W(s->handle));
    if (s->buffer != nullptr) HEAP_free_huge(gsv, gsv->heap, s->buffer);
    HEAP_free(gsv, gsv->heap, s);
    return r;
  }
  *out = s;
  return r;
}

namespace {

// Converts a counted text of the stream's token into the stream buffer, which
// is first made the text's length times the expansion factor; when the
// conversion needs more, the buffer is enlarged once and the conversion
// repeated. False when it still does not fit or cannot be converted.
bool ConvertCounted(Gsv* gsv, QgwStream* s) {
  const intptr_t count = s->token.words[0];
  const char* bytes = reinterpret_cast<const char*>(s->token.words[1]);
  // A negative or oversized count, or a missing pointer for a non-empty text, is refused before
  // any size is worked out from it.
  if (count < 0 || count > kStreamTokenMax || (count > 0 && bytes == nullptr)) return false;
  auto* map = static_cast<Charmap*>(s->charmap);
  auto grow = [&](size_t size) {
    // The buffer never shrinks, so its size follows the longest text so far.
    if (size <= s->buffer_size) return true;
    auto* bigger = static_cast<char*>(HEAP_realloc_huge(gsv, gsv->heap, s->buffer, size, kColour));
    if (bigger == nullptr) return false;
    s->buffer = bigger;
    s->buffer_size = static_cast<uint32_t>(size);
    return true;
  };
  if (!grow(static_cast<size_t>(count) * s->factor)) return false;
  for (int attempt = 0; attempt < 2; attempt++) {
    // The answer is the full length needed even if the buffer was too small, which tells the loop
    // how far to grow.
    const long need = CmapConvertBytes(gsv, map, kFromGateway, s->buffer, bytes, static_cast<size_t>(count),
                                       s->buffer_size);
    if (need < 0) return false;
    if (static_cast<size_t>(need) <= s->buffer_size) {
      // Only the stream's copy of the token is changed; the gateway's block keeps its own length
      // and pointer.
      s->token.words[0] = need;
      s->token.words[1] = reinterpret_cast<intptr_t>(s->buffer);
      return true;
    }
    // For 600 bytes that double, the first pass needs 1200 against 1024, so the buffer grows to
    // 1200 and the second pass fits. A second shortfall gives up.
    if (attempt > 0 || need > kStreamTokenMax || !grow(static_cast<size_t>(need))) return false;
  }
  return false;
}

// These kinds hold a pointer to NUL-terminated text in their first word, while the counted kinds
// below hold a length there and the pointer in the second.
bool PlainTextToken(int16_t kind) { return kind == 256 || kind == 257 || (kind >= 301 && kind <= 304); }
bool CountedToken(int16_t kind) { return kind == kTokenBytes || kind == 313; }

}  // namespace

// Without a map each call returns the gateway's whole block. With one, each call returns a block
// of one token, and the gateway is asked again when the current block is used up.
int QgwStreamRead(Gsv* gsv, QgwStream* s, GatewayTokenBatch** out) {
  *out = nullptr;
  if (s == nullptr) return -2;
  if (s->charmap != nullptr && s->block != nullptr && s->next < s->block->item_count) {
    // The next token of the current block, its text converted.
    const size_t stride = s->block->item_size != 0 ? s->block->item_size : sizeof(GatewayToken);
    const auto* token = reinterpret_cast<const GatewayToken*>(reinterpret_cast<const char*>(s->block->items) +
                                                              stride * s->next++);
    s->token = *token;
    if (PlainTextToken(s->token.kind) && s->token.words[0] != 0) {
      char* text = CmapImportDup(gsv, gsv->heap, kColour, static_cast<Charmap*>(s->charmap),
                                 reinterpret_cast<const char*>(s->token.words[0]));
      if (text == nullptr) return -2;
      // The previous text is freed only once its successor exists. A caller must therefore copy a
      // text it wants to keep beyond the next read.
      HEAP_freeif(gsv, s->text);
      s->text = text;
      s->token.words[0] = reinterpret_cast<intptr_t>(text);
    } else if (CountedToken(s->token.kind) && !ConvertCounted(gsv, s)) {
      return -2;
    }
    *out = &s->one;
    return 0;
  }
  GatewayTokenBatch* block = nullptr;
  int r = Call(gsv, s->gateway, kGwStreamRead, W(s->handle), W(&block));
  if (r < 0) return r;
  // A block comes from the gateway: one that would make its reader step
  // outside its tokens is refused.
  if (block == nullptr || block->header.size != sizeof(GatewayTokenBatch)) return -2;
  if (block->item_count > 0 &&
      (block->items == nullptr || (block->item_size != 0 && block->item_size < sizeof(GatewayToken)))) {
    return -2;
  }
  // The block is kept by pointer, not copied, so the gateway has to leave it intact until its last
  // token has been read.
  s->block = block;
  s->next = 0;
  if (s->charmap != nullptr && block->item_count > 0) {
    // The position is 0 and the block is not empty, so this call takes the branch above and goes
    // no deeper. The gateway's own answer is returned unless the conversion failed.
    const int first = QgwStreamRead(gsv, s, out);
    return first < 0 ? first : r;
  }
  *out = block;
  return r;
}

int QgwStreamFree(Gsv* gsv, QgwStream* s) {
  if (s == nullptr) return 0;
  int result = 0;
  if (Slot(s->gateway, kGwStreamFree) != nullptr && Call(gsv, s->gateway, kGwStreamFree, W(s->handle)) < 0) {
    result = -2;
  }
  // Converted token texts lie in this buffer or in s->text, so they end with the stream.
  if (s->buffer != nullptr) HEAP_free_huge(gsv, gsv->heap, s->buffer);
  HEAP_freeif(gsv, s->text);
  HEAP_free(gsv, gsv->heap, s);
  return result;
}
