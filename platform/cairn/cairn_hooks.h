// Registered hooks, the interrupt check and the platform kind.
//
// A host registers its hooks by number; callers fetch one with CairnHookGet
// and cast it to the type of that number:
//   CAIRN_HOOK_ERROR_TEXT (3): void (*)(const char* text, uintptr_t zero)
//   CAIRN_HOOK_ABORT (5):      int (*)(void), non-zero to ask for an abort
//   CAIRN_HOOK_PROGRESS (13):  uint16_t (*)(uint16_t kind, uintptr_t value,
//                              uintptr_t extra); kinds 0 start, 1 end, 2 total
//                              count, 3 text (value is a const char*), 4 done
//                              count; a non-zero answer stops the work.
#ifndef PLATFORM_CAIRN_CAIRN_HOOKS_H_
#define PLATFORM_CAIRN_CAIRN_HOOKS_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_HOOK_ERROR_TEXT 3
#define CAIRN_HOOK_ABORT 5
#define CAIRN_HOOK_PROGRESS 13
#define CAIRN_HOOK_COUNT 32

typedef void (*CairnErrorTextHook)(const char* text, uintptr_t zero);
typedef int (*CairnAbortHook)(void);
typedef uint16_t (*CairnProgressHook)(uint16_t kind, uintptr_t value, uintptr_t extra);

// The hook registered under `number`, or null.
CAIRN_API void* CairnHookGet(uint16_t number);
// Registers `hook` (null removes it). CAIRN_ERR_BAD_ARGUMENT for a number of
// CAIRN_HOOK_COUNT or more.
CAIRN_API CairnStatus CairnHookSet(uint16_t number, void* hook);
// Non-zero once an interrupt was requested and not yet cleared.
CAIRN_API int CairnInterruptCheck(void);
// Requests (non-zero) or clears (0) an interrupt.
CAIRN_API void CairnInterruptSet(int requested);
// The platform kind (`what` 0): CAIRN_PLATFORM_LARGE on a 64-bit host.
CAIRN_API uint16_t CairnPlatformKind(uint16_t what);
#define CAIRN_PLATFORM_SMALL 0
#define CAIRN_PLATFORM_LARGE 2

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_HOOKS_H_
