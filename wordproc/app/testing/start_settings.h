// Settings a test writes into its own registry folder before it starts the
// program: "ShowEasyStart" off, so that start-up makes its first document
// at once instead of asking through EasyStart.
#ifndef WORDPROC_APP_TESTING_START_SETTINGS_H_
#define WORDPROC_APP_TESTING_START_SETTINGS_H_

#include "platform/win/profile.h"
#include "wordproc/app/app_prefs.h"

namespace scrivane::testing {

inline void WriteShowEasyStart(int value) {
  kro::win::ProfileSettings profile;
  profile.SetRegistryKey("Tarrow International");
  profile.SetProfileName("Scrivane");
  profile.WriteProfileInt(kSettingsSection, "ShowEasyStart", value);
}

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_START_SETTINGS_H_
