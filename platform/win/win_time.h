// Time as the system's code reads it: a millisecond tick count and sleeping.
#ifndef PLATFORM_WIN_WIN_TIME_H_
#define PLATFORM_WIN_WIN_TIME_H_

#include "platform/win/win32.h"

extern "C" {
// Milliseconds since an arbitrary fixed moment (the system's boot), from a
// clock that never steps backwards; wraps around after about 49.7 days.
// Differences of two ticks taken as DWORD stay right across the wrap.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Suspends the calling thread for at least `milliseconds` (INFINITE: for ever;
// 0: yields the processor).
void Sleep(DWORD milliseconds);
}

#endif  // PLATFORM_WIN_WIN_TIME_H_
