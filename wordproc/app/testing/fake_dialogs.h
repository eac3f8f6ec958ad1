// Test support: small stand-ins for the writing tools' dialogs and data
// blocks behind the DialogKit, driven by the headless backend. They record
// what the view asked of them.
#ifndef WORDPROC_APP_TESTING_FAKE_DIALOGS_H_
#define WORDPROC_APP_TESTING_FAKE_DIALOGS_H_

#include <functional>
#include <string>
#include <vector>

#include "wordproc/app/commands/dialog_commands.h"

namespace scrivane::testing {

struct FakeDialogs {
  std::vector<std::string> calls;
  bool get_fails = false;
  FontData font{};
  SpellCheckData spell{};
  std::string spell_replacement;
  // The dialog's user: answers IDOK or IDCANCEL, may set args->applied.
  std::function<int(ApplyDialogArgs*)> apply_user;
  int32_t focus_seen = -1;
  PageLayout* layout = nullptr;
  // The AutoCorrect list and its file ("" unreadable).
  std::vector<std::string> list;
  std::string file;
  std::function<int(LibrarianData*)> librarian_user;
  int32_t options_opened_at = -2;
  int32_t options_leave_at = 0;
  int insert_windows = 0;
};

// Installs the fakes over `state` (null removes them).
void InstallFakeDialogs(FakeDialogs* state);

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_FAKE_DIALOGS_H_
