// Gateways through the engine interface: an application's gateway joins the
// task's registry; a gateway's document callbacks read fields back.
#include "fulltext/provider/srk_api.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlst.h"

namespace {

// Registers an application's gateway with the task, and lets a gateway's callbacks read document
// fields back as text. Registration readies the registry first, then adds a copy of the record
// that carries the name as SesImport gives it; the caller's record stays untouched. The field read
// takes no session: it reaches the task, the list and the row through the callback's context.
int GatewayNew(Gsv* gsv, SrkSession* session, const GatewayRecord* record) {
  if (record->name == nullptr || record->name[0] == 0) return kSrkMissingArg;
  if (GatewayRegistryInit(gsv) != 0) return -2;
  char* name = SesImport(gsv, session, record->name);
  if (name == nullptr) return -2;
  GatewayRecord converted = *record;
  converted.name = name;
  const int r = GatewayRegister(gsv, &converted);
  HEAP_free(gsv, gsv->heap, name);
  return r != 0 ? -2 : 0;
}

}  // namespace

extern "C" {

int16_t SrkGatewayNew(SrkSession* session, const GatewayRecord* record) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(GatewayRecord)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) { return GatewayNew(gsv, session, record); });
}

int16_t SrkQgwFieldGet(const SrkQgwContext* context, const char* field, char* buffer, int32_t size) {
  if (context == nullptr || context->root == nullptr) return kSrkBadHandle;
  TaskRoot* root = *context->root;
  if (root == nullptr || root->type != kSrkRoot) return kSrkBadHandle;
  // The key field is recognised by its pointer, not its text, so a caller must pass exactly what
  // SrkQgwKeyField returns for this swap to happen.
  if (field == SrkQgwKeyField()) field = "SrkQgwKey";
  return ApiRun(root, [&](Gsv* gsv) {
    if (field == nullptr || buffer == nullptr || size <= 0 || context->list == nullptr) return -2;
    return DlstGetText(gsv, context->list, context->row, field, buffer, size, 0);
  });
}

}  // extern "C"
