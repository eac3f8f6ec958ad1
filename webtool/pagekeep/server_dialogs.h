// The local server's own dialogs: the schedule dialogs 146 (a new schedule)
// and 148 (a page that is scheduled or stored already), "What's Next" 107 and
// the lines-in-view dialog 138. Each runs modal on the GUI thread, whichever
// thread asks for it, and is driven by its dialog procedure. Without a GUI
// (an unattended machine) every dialog answers Cancel, so nothing is
// scheduled or changed; tests answer through kro::ui::dialog_script.
#ifndef WEBTOOL_PAGEKEEP_SERVER_DIALOGS_H_
#define WEBTOOL_PAGEKEEP_SERVER_DIALOGS_H_

#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr UINT kNewScheduleDialog = 146;
inline constexpr UINT kScheduleAgainDialog = 148;
inline constexpr UINT kWhatsNextDialog = 107;
inline constexpr UINT kLinesInViewDialog = 138;

// Controls of the schedule dialogs.
namespace schedule_control {
inline constexpr int kRun = 1;
inline constexpr int kCancel = 2;
inline constexpr int kEdit = 3;
inline constexpr int kMinutes = 1002;
inline constexpr int kHours = 1003;
inline constexpr int kDays = 1004;
inline constexpr int kFidelity = 1013;
inline constexpr int kFrequency = 1015;
inline constexpr int kLevels = 1016;
inline constexpr int kRepeat = 1017;
inline constexpr int kLevelsSwitch = 1019;
inline constexpr int kTitle = 1037;
}  // namespace schedule_control

// Choices of "What's Next".
inline constexpr int kWhatsNextFetchNow = 1026;
inline constexpr int kWhatsNextOpenStored = 1029;
inline constexpr int kWhatsNextChangeSchedule = 1005;
// Controls of the lines-in-view dialog.
inline constexpr int kLinesNumber = 1000;
inline constexpr int kLinesPrompt = 1006;

// The values a schedule dialog shows and gives back.
struct ScheduleDialogValues {
  std::string title;      // up to 1,024 characters
  std::string frequency;  // up to 8
  std::string levels;     // up to 8
  int unit = 3;           // 1 minutes, 2 hours, 3 days
  bool repeat = false;
  bool levels_on = false;
  bool fidelity = false;
};

struct LinesDialogValues {
  std::string prompt;
  std::string number;  // up to 500 characters
};

// A dialog procedure: the dialog, the message (WM_INITDIALOG or
// WM_COMMAND), its word and the values the dialog works on. TRUE when it
// handled the message.
using ServerDialogProc = INT_PTR (*)(kro::ui::CDialog* dialog, UINT message, WPARAM wparam, void* values);

INT_PTR schedule_dialog_proc(kro::ui::CDialog* dialog, UINT message, WPARAM wparam, void* values);
INT_PTR whats_next_dialog_proc(kro::ui::CDialog* dialog, UINT message, WPARAM wparam, void* values);
INT_PTR lines_in_view_dialog_proc(kro::ui::CDialog* dialog, UINT message, WPARAM wparam, void* values);

// Runs dialog `id` modal (owner main_window) with `proc` and returns what it
// ended with; 0 when no GUI runs.
int run_server_dialog(ServerState* state, UINT id, ServerDialogProc proc, void* values);

// Without a desktop a schedule dialog or "What's Next" is asked in the browser: the command
// that asks sets kCollect, and the dialog keeps what it would show and
// answers Cancel, so that the command can show it as a form; the form's
// reply sets kAnswer with the user's values and button, and the dialog ends
// with them. Either mode holds for one dialog only. The command thread sets
// it and the database service thread takes it within one db_call.
struct BrowserDialog {
  enum class Mode { kOff, kCollect, kAnswer };
  Mode mode = Mode::kOff;
  UINT id = 0;     // the dialog that was collected
  int result = 0;  // the answer: 1 run, 2 edit, 0 cancel; or a choice of "What's Next"
  ScheduleDialogValues values;
};
BrowserDialog& browser_dialog();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_SERVER_DIALOGS_H_
