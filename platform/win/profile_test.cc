/*
 * Exercises ProfileSettings against a registry that lives as long as the fixture's
 * ScopedRegistryDir. The first test follows settings through their whole life: default, write,
 * read, check in the raw registry, deletion. The others check that reading leaves no keys behind,
 * that two objects meet only in the registry, and that nothing works without a company name.
 */
#include "platform/win/profile.h"

#include <gtest/gtest.h>

#include "platform/win/registry.h"
#include "platform/win/testutil.h"

namespace kro::win {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  testing::ScopedRegistryDir dir_;
};

TEST_F(ProfileTest, SettingsLiveUnderCompanyProfileAndSection) {
  ProfileSettings app;
  app.SetRegistryKey("Tarrow International");
  app.SetProfileName("Scrivane");
  // Nothing has been written yet, so these reads must hand back the defaults.
  EXPECT_EQ(app.GetProfileInt("Settings", "WindowShowCmd", 3), 3u);
  EXPECT_EQ(app.GetProfileString("Settings", "VRuler"), "");
  EXPECT_EQ(app.GetProfileString("Settings", "VRuler", "dflt"), "dflt");

  ASSERT_TRUE(app.WriteProfileInt("Settings", "WindowLeft", -20));
  ASSERT_TRUE(app.WriteProfileString("Settings", "VRuler", "1"));
  // The name is spelled in another case on purpose, since registry names ignore case. The cast
  // restores the sign that the UINT result hides.
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("Settings", "windowleft", 0)), -20);
  EXPECT_EQ(app.GetProfileString("settings", "VRuler"), "1");
  // A number read as text, or a text as a number, gives the default.
  EXPECT_EQ(app.GetProfileInt("Settings", "VRuler", 7), 7u);
  EXPECT_EQ(app.GetProfileString("Settings", "WindowLeft", "d"), "d");

  // Goes past ProfileSettings to the registry itself, to pin the exact path and type that other
  // programs would see.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarrow International\\Scrivane\\Settings", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "WindowLeft", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);

  ASSERT_TRUE(app.WriteProfileString("Settings", "VRuler", nullptr));
  EXPECT_EQ(app.GetProfileString("Settings", "VRuler", "gone"), "gone");
  // WindowLeft was never deleted by itself, so getting the default 5 afterwards shows that the
  // whole section went.
  ASSERT_TRUE(app.WriteProfileString("Settings", nullptr, nullptr));
  EXPECT_EQ(app.GetProfileInt("Settings", "WindowLeft", 5), 5u);
}

TEST_F(ProfileTest, ProbingAnotherProductCreatesNothing) {
  ProfileSettings app;
  app.SetRegistryKey("Tarrow Open Systems");
  app.SetProfileName("Fiscalo Pro For Windows 4");
  EXPECT_EQ(app.GetProfileString("Preferences", "DataPath"), "");
  HKEY key = nullptr;
  // Even the company key, the topmost one the read could have made, must be missing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarrow Open Systems", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Switching the key and profile reads the other product's settings.
  ProfileSettings other;
  other.SetRegistryKey("VB and VBA Program Settings");
  other.SetProfileName("Tarrow Ledgerly");
  ASSERT_TRUE(other.WriteProfileString("Windows", "Size", "640x480"));
  app.SetRegistryKey("VB and VBA Program Settings");
  app.SetProfileName("Tarrow Ledgerly");
  // `app` finds what `other` wrote after taking on the same two names, so only the names decide
  // where settings are found.
  EXPECT_EQ(app.GetProfileString("Windows", "Size"), "640x480");
}

TEST_F(ProfileTest, WithoutRegistryKeyReadsDefaultsAndWritesFail) {
  ProfileSettings app;
  app.SetProfileName("Scrivane");
  EXPECT_EQ(app.GetProfileInt("Settings", "X", 9), 9u);
  EXPECT_FALSE(app.WriteProfileInt("Settings", "X", 1));
  EXPECT_FALSE(app.WriteProfileString("Settings", "X", "1"));
}

}  // namespace
}  // namespace kro::win
