/*
 * Turns what a driver reports into engine messages and lets it ask the task whether to go on.
 * Loading the program hands both callbacks to the driver manager through kInstalled.
 */
#include "fulltext/query/driver_callbacks.h"

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/driver_manager.h"

namespace {

struct KindRule {
  intptr_t kind;
  int level;
  int number;
};

// Kinds are matched whole, not bit by bit: 5 is not taken as 1 and 4 but, like any unlisted kind,
// posts as kMsgError.
constexpr KindRule kRules[] = {
    {1, kMsgFatal, kMsgDrvTextError}, {4, kMsgWarn, kMsgDrvTextError}, {8, kMsgStatus, kMsgDrvText},
    {16, kMsgInfo, kMsgDrvText},      {32, kMsgVerbose, kMsgDrvText},  {64, kMsgDbg, kMsgDrvTextError},
    {4096, kMsgApp, kMsgDrvText},     {8192, kMsgApp, kMsgDrvText},    {0x8000, kMsgApp, kMsgDrvText},
    {0x4000, kMsgApp2, kMsgDrvText},
};

// The comma runs the installation for its effect; the value itself is not used.
[[maybe_unused]] const bool kInstalled = (DriverCallbacksInit(), true);

}  // namespace

long DriverErrorCallback(intptr_t driver, intptr_t kind, intptr_t text) {
  auto* d = reinterpret_cast<Driver*>(driver);
  // Without a task there is nowhere to post.
  if (d == nullptr || d->gsv == nullptr) return 0;
  int level = kMsgError;
  int number = kMsgDrvTextError;
  for (const KindRule& r : kRules) {
    if (r.kind == kind) {
      level = r.level;
      number = r.number;
      break;
    }
  }
  const char* t = reinterpret_cast<const char*>(text);
  MSG_push(d->gsv, level, number, t != nullptr ? t : "", d->driver_name != nullptr ? d->driver_name : "",
           d->entry_name != nullptr ? d->entry_name : "");
  return 0;
}

long DriverYieldCallback(intptr_t driver) {
  auto* d = reinterpret_cast<Driver*>(driver);
  return TASK_wait(d != nullptr ? d->gsv : nullptr, 0, 0, 0, 0);
}

void DriverCallbacksInit() { DRV_setcallbacks(DriverErrorCallback, DriverYieldCallback); }
