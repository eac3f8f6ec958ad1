/*
 * Adapts the gateway client to the table of functions through which the query layer reaches
 * attached knowledge bases. Sessions and tables pass through as untyped pointers and are cast back
 * here. Single-row calls wrap their arguments in a request of one key and, where needed, one
 * field. Answers that hold texts are copied to the task heap and then given back to the gateway,
 * so the caller never holds gateway memory.
 */
#include "fulltext/provider/kb_gateway_calls.h"

#include <cstring>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"

namespace {

// Value initialisation leaves the fields a caller does not set at zero or null. The header must
// carry the exact size of R, as the gateway client checks it.
template <typename R>
R Request() {
  R r{};
  r.header.size = sizeof(R);
  r.header.version = kSrkVersion;
  return r;
}

// The knowledge base is identified by its path alone, so the owner is null. Statuses other than 14
// go back unchanged, together with the session.
int SessionNew(Gsv* gsv, const char* gateway, const char* description, const char* path, void** session) {
  QgwSession* s = nullptr;
  // The knowledge-base gateways find the file through the owner state.
  const int status = QgwSessionNew(gsv, nullptr, &s, description, gateway, const_cast<char*>(path), 0);
  *session = s;
  // A stub standing in serves nothing a knowledge base needs.
  if (status == 14) {
    // Freed here because the caller gets a null session with the -2 and would have nothing left to
    // free.
    QgwSessionFree(gsv, s);
    *session = nullptr;
    return -2;
  }
  return status;
}

int SessionFree(Gsv* gsv, void* session) { return QgwSessionFree(gsv, static_cast<QgwSession*>(session)); }

int TableNew(Gsv* gsv, void* session, const char* name, void** table) {
  QgwTable* t = nullptr;
  const int status = QgwTableNew(gsv, static_cast<QgwSession*>(session), &t, name);
  *table = t;
  return status;
}

int TableFree(Gsv* gsv, void* table) { return QgwTableFree(gsv, static_cast<QgwTable*>(table)); }

// Answers 0 with a null text when the gateway gives no value, so callers must look at the text as
// well as the status. The addresses of key and field serve as arrays of one element.
int Read(Gsv* gsv, void* table, const char* key, const char* field, char** text) {
  *text = nullptr;
  auto request = Request<GwReadRequest>();
  request.row_count = 1;
  request.keys = &key;
  request.field_count = 1;
  request.field_names = &field;
  QgwReadResult* result = nullptr;
  const int status = QgwTableRead(gsv, static_cast<QgwTable*>(table), &request, &result);
  if (status != 0 || result == nullptr) return status;
  if (result->rows > 0 && result->columns > 0 && result->values != nullptr && result->values[0] != nullptr) {
    *text = HEAP_strdup(gsv, gsv->heap, result->values[0], kColourDefault);
  }
  // The values belong to the result, so this must follow the copy above.
  QgwTableReadFree(gsv, static_cast<QgwTable*>(table), result);
  return 0;
}

int Update(Gsv* gsv, void* table, const char* key, const char* field, const char* text) {
  auto request = Request<GwUpdateRequest>();
  request.row_count = 1;
  request.keys = &key;
  request.field_count = 1;
  request.field_names = &field;
  request.values = &text;
  return QgwTableUpdate(gsv, static_cast<QgwTable*>(table), &request);
}

// Turns the flag into a status: 0 when the key exists, 1 when it does not. A failed call keeps the
// gateway's own status.
int Exist(Gsv* gsv, void* table, const char* key) {
  auto request = Request<GwExistRequest>();
  uint8_t flag = 0;
  request.count = 1;
  request.keys = &key;
  request.flags = &flag;
  const int status = QgwTableExist(gsv, static_cast<QgwTable*>(table), &request);
  if (status != 0) return status;
  return flag != 0 ? 0 : 1;
}

int Remove(Gsv* gsv, void* table, const char* key) {
  auto request = Request<GwDeleteRequest>();
  request.count = 1;
  request.keys = &key;
  return QgwTableDelete(gsv, static_cast<QgwTable*>(table), &request);
}

// The names of a gateway answer as task heap texts; null on a failed copy.
char** CopyNames(Gsv* gsv, char* const* names, uint32_t count) {
  // At least one slot is asked for, so a count of 0 still gives a non-null array and null keeps
  // meaning failure.
  auto* out = static_cast<char**>(
      HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (count > 0 ? count : 1), kColourDefault));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; i++) {
    out[i] =
        HEAP_strdup(gsv, gsv->heap, names != nullptr && names[i] != nullptr ? names[i] : "", kColourDefault);
    if (out[i] == nullptr) {
      // i is the number of copies made so far: a failure at i = 2 releases out[0] and out[1].
      StrListFree(gsv, out, static_cast<int>(i));
      return nullptr;
    }
  }
  return out;
}

// The count and the texts are set together, after the copy has succeeded; otherwise they stay 0
// and null. No matches is a success with a null list.
int Find(Gsv* gsv, void* table, int mode, const char* text, intptr_t value, int* count, char*** texts) {
  *count = 0;
  *texts = nullptr;
  auto request = Request<GwFindRequest>();
  request.kind = static_cast<uint32_t>(mode);
  request.key = text;
  request.maximum = static_cast<uint32_t>(value);
  void* answer = nullptr;
  auto* t = static_cast<QgwTable*>(table);
  const int status = QgwTableFind(gsv, t, &request, &answer);
  if (status != 0) {
    // A failing entry may still have left an answer, which has to go back to the gateway.
    if (answer != nullptr) QgwTableFindFree(gsv, t, answer);
    return status;
  }
  const auto* result = static_cast<const GwFindResult*>(answer);
  int r = 0;
  if (result->count > 0) {
    *texts = CopyNames(gsv, result->names, result->count);
    if (*texts == nullptr) {
      r = -2;
    } else {
      *count = static_cast<int>(result->count);
    }
  }
  QgwTableFindFree(gsv, t, answer);
  return r;
}

// A failing gateway call leaves out untouched. After a failed copy, its numbers are filled but the
// count is 0 and the names are null, so nobody walks a missing list.
int Browse(Gsv* gsv, void* table, const char* text, const KbBrowseRequest* request, KbBrowseResult* out,
           char*** names) {
  *names = nullptr;
  auto call = Request<GwBrowseRequest>();
  call.mode = request->mode;
  call.pattern_kind = request->pattern_kind;
  call.key = text;
  call.position = request->position;
  call.before = request->before;
  call.window = request->window;
  void* answer = nullptr;
  auto* t = static_cast<QgwTable*>(table);
  const int status = QgwTableBrowse(gsv, t, &call, &answer);
  if (status != 0) {
    if (answer != nullptr) QgwTableBrowseFree(gsv, t, answer);
    return status;
  }
  const auto* result = static_cast<const GwBrowseResult*>(answer);
  out->total = result->total;
  out->kind = result->kind;
  out->start = result->start;
  out->length = result->length;
  out->key_index = result->key_index;
  out->count = 0;
  int r = 0;
  if (result->count > 0) {
    *names = CopyNames(gsv, result->names, result->count);
    if (*names == nullptr) {
      r = -2;
    } else {
      out->count = result->count;
    }
  }
  QgwTableBrowseFree(gsv, t, answer);
  return r;
}

// The order must follow the fields of KbGatewayOps. SessionFree and TableFree have the same
// signature, so the compiler would not notice them swapped.
const KbGatewayOps kOps = {SessionNew, SessionFree, TableNew, TableFree, Read,
                           Update,     Exist,       Remove,   Find,      Browse};

}  // namespace

// Hands over an address, not a copy; kOps has static storage and so stays valid for the whole
// process.
void KbGatewayCallsInstall() { KbSetGatewayOps(&kOps); }
