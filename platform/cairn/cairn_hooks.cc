/*
 * Keeps a fixed table of hook pointers and one interrupt flag, both atomic, so one thread can set
 * them while another reads them.
 */
#include "platform/cairn/cairn_hooks.h"

#include <array>
#include <atomic>

#include "platform/cairn/cairn_status.h"

namespace {

std::array<std::atomic<void*>, CAIRN_HOOK_COUNT> g_hooks{};
std::atomic<int> g_interrupt{0};

}  // namespace

void* CairnHookGet(uint16_t number) { return number < CAIRN_HOOK_COUNT ? g_hooks[number].load() : nullptr; }

// A replaced hook is not handed back; a caller that wants to restore it must fetch it first.
CairnStatus CairnHookSet(uint16_t number, void* hook) {
  if (number >= CAIRN_HOOK_COUNT) return CAIRN_ERR_BAD_ARGUMENT;
  g_hooks[number].store(hook);
  return CAIRN_NOERROR;
}

int CairnInterruptCheck(void) { return g_interrupt.load(); }

void CairnInterruptSet(int requested) { g_interrupt.store(requested ? 1 : 0); }

uint16_t CairnPlatformKind(uint16_t /*what*/) {
  return sizeof(void*) == 8 ? CAIRN_PLATFORM_LARGE : CAIRN_PLATFORM_SMALL;
}
