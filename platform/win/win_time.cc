/*
 * Provides the Windows tick count and sleep calls on top of POSIX clocks, with both tick counts
 * taken from one reading of the monotonic clock.
 */
#include "platform/win/win_time.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

ULONGLONG GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) {
      timespec day{86400, 0};
      nanosleep(&day, nullptr);
    }
  }
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the unslept time in left, so the loop sleeps just for
  // the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
