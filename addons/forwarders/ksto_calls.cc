// The export of libksto.so that calls its core function instead of jumping
// to it.
#include "ksto_slots.h"
#include "platform/cairn/cairn_types.h"

// The database's canonical and expanded paths: calls kcairn ordinal 2038 with
// the same three arguments, in the same order, and returns its result.
extern "C" FORWARDER_EXPORT CairnStatus STODbPathGet(CairnDbHandle db, char* canonical, char* expanded) {
  using Call = CairnStatus (*)(CairnDbHandle, char*, char*);
  return reinterpret_cast<Call>(ksto_slots[ksto_slot_STODbPathGet])(db, canonical, expanded);
}
