#include "platform/win/win_time.h"

#include <gtest/gtest.h>

namespace {

TEST(WinTime, TickCountAdvancesAcrossASleep) {
  const ULONGLONG before64 = GetTickCount64();
  const DWORD before = GetTickCount();
  Sleep(30);
  // Unsigned differences stay right across the 32-bit wrap.
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 30u);
  EXPECT_GE(GetTickCount64() - before64, 30u);
  EXPECT_EQ(static_cast<DWORD>(GetTickCount64()) - GetTickCount() <= 1u, true);
  Sleep(0);  // only yields
}

}  // namespace
