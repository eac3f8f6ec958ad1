// The calls of the platform's published interface that this core names but
// does not carry out (the list is cairn_unsupported.inc).
//
// Each is a named export with its ordinal in the ordinal table, so that a
// caller binding it by name or number finds a function, and each answers
// CAIRN_ERR_NOT_SUPPORTED. None reads or writes its arguments: callers pass
// whatever the call would take, and a function that ignores its arguments and
// returns a status is safe for any argument list, as the caller owns its stack.
// The first call of each writes one log line naming it and its ordinal.
#include <atomic>

#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_status.h"

namespace {

CairnStatus Unsupported(const char* name, uint16_t ordinal, std::atomic<bool>& logged) {
  if (!logged.exchange(true, std::memory_order_relaxed)) {
    char text[128];
    CairnMessageLoad(nullptr, CAIRN_ERR_NOT_SUPPORTED, text, sizeof text);
    CairnLogPrintf("%s (ordinal %u): %s", name, static_cast<unsigned>(ordinal), text);
  }
  return CAIRN_ERR_NOT_SUPPORTED;
}

}  // namespace

#define CAIRN_UNSUPPORTED(ordinal, name)        \
  extern "C" CAIRN_API CairnStatus name() {     \
    static std::atomic<bool> logged{false};     \
    return Unsupported(#name, ordinal, logged); \
  }
#include "platform/cairn/cairn_unsupported.inc"
#undef CAIRN_UNSUPPORTED
