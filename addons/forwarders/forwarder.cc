#include "addons/forwarders/forwarder.h"

#include "platform/cairn/cairn_ordinals.h"
#include "platform/cairn/cairn_status.h"

namespace forwarder {
namespace {

// Stands in for a call the core lacks; like the core's own calls, it reads
// none of the arguments it is given.
CairnStatus EntryNotFound() { return CAIRN_ERR_ENTRY_NOT_FOUND; }

}  // namespace

void BindSlots(const uint16_t* targets, size_t count, void** slots) {
  for (size_t i = 0; i < count; ++i) {
    void* function = CairnOrdinalLookup(targets[i]);
    slots[i] = function ? function : reinterpret_cast<void*>(&EntryNotFound);
  }
}

}  // namespace forwarder
