/*
 * Checks the string table registry through the C++ functions and LoadStringA together. One table
 * is registered by a static object before the tests run, and the last test registers two more
 * under the empty name. The registry is shared by the process and drops no table, so whatever a
 * test registers stays visible to tests that run after it.
 */
#include "platform/win/string_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kro::win {
namespace {

constexpr StringEntry kResTexts[] = {
    {5188, "Pagekeep"},
    {5038, "The configuration database cannot be found."},
    {104, "Windows sockets initialization failed."},
    {200, "caf\xe9"},
};

const StringTableRegistration kRegisterAtLoad("testres", kResTexts);

TEST(StringTable, LoadStringCopiesAndCutsToTheBuffer) {
  // Upper case on purpose: the table was registered as "testres".
  HINSTANCE res = FindStringTable("TESTRES");
  ASSERT_NE(res, nullptr);
  char buffer[64];
  EXPECT_EQ(LoadStringA(res, 5188, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "Pagekeep");
  EXPECT_EQ(LoadStringA(res, 200, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "caf\xe9");

  char small[5];
  // Five bytes hold four characters and the zero byte, so the result is the cut length.
  EXPECT_EQ(LoadStringA(res, 5038, small, sizeof small), 4);
  EXPECT_STREQ(small, "The ");

  // Old content shows that an unknown id really empties the buffer.
  std::strcpy(buffer, "stale");
  EXPECT_EQ(LoadStringA(res, 9999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadStringA(res, 104, buffer, 0), 0);
  EXPECT_EQ(LoadStringA(res, 104, nullptr, 10), 0);
}

TEST(StringTable, UnknownHandlesAndModulesFindNothing) {
  EXPECT_EQ(FindStringTable("nosuchres"), nullptr);
  HINSTANCE bogus = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x40));
  char buffer[8] = "x";
  EXPECT_EQ(LoadStringA(bogus, 104, buffer, sizeof buffer), 0);
  EXPECT_FALSE(LookupString(bogus, 104).has_value());
}

TEST(StringTable, ProgramTableIsTheNullHandleAndReregisteringReplaces) {
  static constexpr StringEntry kFirst[] = {{1, "one"}, {2, "two"}};
  // Id 1 appears twice to test which one wins, and id 2 is left out to show that the old table is
  // replaced, not merged.
  static constexpr StringEntry kSecond[] = {{1, "uno"}, {1, "eins"}};
  RegisterStringTable("", kFirst);
  EXPECT_EQ(LookupString(nullptr, 2).value_or("-"), "two");
  HINSTANCE again = RegisterStringTable("", kSecond);
  EXPECT_EQ(FindStringTable(""), again);
  EXPECT_EQ(LookupString(nullptr, 1).value_or("-"), "eins");  // the last of equal ids wins
  EXPECT_FALSE(LookupString(nullptr, 2).has_value());
}

}  // namespace
}  // namespace kro::win
