#include "fulltext/provider/kb_gateway_calls.h"

#include <cstring>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"

namespace {

template <typename R>
R Request() {
  R r{};
  r.header.size = sizeof(R);
  r.header.version = kSrkVersion;
  return r;
}

int SessionNew(Gsv* gsv, const char* gateway, const char* description, void** session) {
  QgwSession* s = nullptr;
  const int status = QgwSessionNew(gsv, nullptr, &s, description, gateway, nullptr, 0);
  *session = s;
  // A stub standing in serves nothing a knowledge base needs.
  if (status == 14) {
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

// Finds by pattern are not offered through these calls yet.
int Find(Gsv*, void*, int, const char*, intptr_t, int* count, char*** texts) {
  *count = 0;
  *texts = nullptr;
  return -2;
}

const KbGatewayOps kOps = {SessionNew, SessionFree, TableNew, TableFree, Read, Update, Exist, Remove, Find};

}  // namespace

void KbGatewayCallsInstall() { KbSetGatewayOps(&kOps); }
