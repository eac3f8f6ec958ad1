// Settings a test writes into its own registry folder before it starts the
// program: "ShowEasyStart" off, so that start-up makes its first document
// at once instead of asking through EasyStart. And the changes a test made
// dropped before it closes the program, which would ask about them.
#ifndef WORDPROC_APP_TESTING_START_SETTINGS_H_
#define WORDPROC_APP_TESTING_START_SETTINGS_H_

#include "platform/ui/document.h"
#include "platform/ui/win_app.h"
#include "platform/win/profile.h"
#include "wordproc/app/app_prefs.h"

namespace scrivane::testing {

inline void WriteShowEasyStart(int value) {
  kro::win::ProfileSettings profile;
  profile.SetRegistryKey("Tarrow International");
  profile.SetProfileName("Scrivane");
  profile.WriteProfileInt(kSettingsSection, "ShowEasyStart", value);
}

// Every open document's changes go unsaved: closing asks nothing.
inline void DropChanges(kro::ui::CWinApp* app) {
  if (app == nullptr) return;
  for (kro::ui::CDocTemplate* t : app->doc_templates())
    for (kro::ui::CDocument* d : t->documents()) d->SetModifiedFlag(FALSE);
}

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_START_SETTINGS_H_
