// What the forwarding libraries share: binding their slots to the platform
// core's calls by ordinal when they load.
//
// Each library has one slot per export (generated from its list): the
// export's jump stub, or its hand-written body, goes through the slot to the
// core function. The slots are written once, by the library's constructor,
// before any export can be called.
#ifndef ADDONS_FORWARDERS_FORWARDER_H_
#define ADDONS_FORWARDERS_FORWARDER_H_

#include <cstddef>
#include <cstdint>

#define FORWARDER_EXPORT __attribute__((visibility("default")))
#define FORWARDER_HIDDEN __attribute__((visibility("hidden")))

namespace forwarder {

// Sets slots[i] to the kcairn function of ordinal targets[i]. An ordinal the
// core does not have binds a function that answers CAIRN_ERR_ENTRY_NOT_FOUND,
// so a call through it never jumps to nowhere.
FORWARDER_HIDDEN void BindSlots(const uint16_t* targets, size_t count, void** slots);

}  // namespace forwarder

#endif  // ADDONS_FORWARDERS_FORWARDER_H_
