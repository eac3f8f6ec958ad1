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

inline constexpr int IDCANCEL_ANSWER = 2;

struct FakeDialogs {
  std::vector<std::string> calls;
  bool get_fails = false;
  PageLayout* layout = nullptr;
  int32_t options_opened_at = -2;
  int32_t options_leave_at = 0;
  int insert_windows = 0;
  // The modal dialogs' answer and what they were shown.
  int answer = IDCANCEL_ANSWER;
  int32_t shown_page = 0;
  int32_t chosen_page = 0;
  int16_t shown_order = 0;
  std::string shown_title;
  int32_t sheet_changed = 0;
  uint8_t options_hyphenation = 0;
  std::string options_documents;
};

// Installs the fakes over `state` (null removes them).
void InstallFakeDialogs(FakeDialogs* state);

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_FAKE_DIALOGS_H_
