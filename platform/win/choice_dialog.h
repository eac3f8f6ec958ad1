// A modal list dialog: a list of choices (one or several may be chosen), an
// edit control for a new value, OK and Cancel.
//
// Until the GUI layer installs a backend, the headless one answers: it takes
// the next scripted answer when one is queued, otherwise Cancel. It records
// the last dialog it was asked to show.
#ifndef PLATFORM_WIN_CHOICE_DIALOG_H_
#define PLATFORM_WIN_CHOICE_DIALOG_H_

#include <string>
#include <vector>

#include "platform/win/win32.h"

namespace kro::win {

struct ChoiceDialogSpec {
  std::string title;
  std::vector<std::string> choices;
  std::vector<bool> selected;  // as many as choices
  bool single_choice = false;
  bool edit_enabled = true;
  int x = 200;
  int y = 80;
};

struct ChoiceDialogAnswer {
  bool ok = false;                  // false: Cancel
  std::vector<std::string> chosen;  // in list order
  std::string edit_text;
};

class ChoiceDialogBackend {
 public:
  virtual ~ChoiceDialogBackend() = default;
  virtual ChoiceDialogAnswer Run(HWND owner, const ChoiceDialogSpec& spec) = 0;
};

// Installs `backend` (nullptr: the headless one) and returns the one it
// replaces; the caller keeps ownership.
ChoiceDialogBackend* SetChoiceDialogBackend(ChoiceDialogBackend* backend);
ChoiceDialogAnswer RunChoiceDialog(HWND owner, const ChoiceDialogSpec& spec);

namespace choice_dialog_script {
// Queues an answer for the next headless dialog. Chosen texts that the
// dialog does not offer are dropped, and a single-choice dialog keeps the
// first one only.
void Push(ChoiceDialogAnswer answer);
// The last dialog the headless backend was asked to show.
ChoiceDialogSpec LastShown();
int ShownCount();
void Reset();
}  // namespace choice_dialog_script

}  // namespace kro::win

#endif  // PLATFORM_WIN_CHOICE_DIALOG_H_
