/*
 * Gathers the built-in document-list kinds into one null-ended table, registers them for a task,
 * and exposes them to the session through function slots.
 */
#include "fulltext/provider/dlst_kinds.h"

#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/result_list.h"

namespace {

// Kind 0 with every default, then the kinds in the order of registration.
const DlstOps kNoKindOps = {kDlstKindNone, 0,       0,       1,       nullptr, nullptr, nullptr, nullptr,
                            nullptr,       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const DlstOps* const kBuiltinKinds[] = {
    &kNoKindOps,    &kResultKeyOps,  &kGenericSdbOps,   &kFlatListOps,
    &kSrvSesKeyOps, &kPrimaryKeyOps, &kPartitionKeyOps, nullptr,
};

}  // namespace

int StyleDefaults(Gsv* gsv) {
  // Noted before the init call, which fills the pointer. The exit handler is thus pushed only the
  // first time, and repeated calls do not free the table twice.
  bool fresh = gsv->dlst_kinds == nullptr;
  if (DlstKindsInit(gsv, kBuiltinKinds) != 0) return -2;
  if (fresh) ENG_pushexit(gsv, DlstKindsFree);
  return 0;
}

void* DlstKindService(Gsv* gsv, int kind) { return DlstKindEntry(gsv, kind); }

void DlstKindsSetServices(SessionServices* services) {
  services->dlst_kind = DlstKindService;
  services->index_attach = PartSetStart;
  services->index_detach = PartSetStop;
}
