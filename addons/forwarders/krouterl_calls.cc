// The export of libkrouterl.so that calls its core function instead of
// jumping to it.
#include <cstdint>

#include "krouterl_slots.h"
#include "platform/cairn/cairn_types.h"

// Calls kcairn ordinal 3830 with the same six arguments, in the same order,
// and returns its result. Each argument is a pointer-sized word, so that
// pointers pass whole.
extern "C" FORWARDER_EXPORT CairnStatus MailLookupUser(uintptr_t arg1, uintptr_t arg2, uintptr_t arg3,
                                                       uintptr_t arg4, uintptr_t arg5, uintptr_t arg6) {
  using Call = CairnStatus (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
  return reinterpret_cast<Call>(krouterl_slots[krouterl_slot_MailLookupUser])(arg1, arg2, arg3, arg4, arg5,
                                                                              arg6);
}
