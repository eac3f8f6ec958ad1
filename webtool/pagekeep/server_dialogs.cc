/*
 * Shows the server's modal dialogs and gives the caller a small integer for the choice, with 0 for
 * cancelled or not shown. A caller passes a dialog id, a procedure and a values struct to
 * run_server_dialog, which finds the fixed template for the id and runs the dialog on the GUI
 * thread. The procedure fills the controls from the values, reacts to clicks, and writes the
 * values back when the user accepts. Two of the dialogs can instead be collected for, or answered
 * from, the shared browser record, without a window. That record's mode is cleared when used, so
 * it must be set again for each dialog.
 */
#include "webtool/pagekeep/server_dialogs.h"

#include <cstdlib>
#include <iterator>

#include "platform/ui/wx_start.h"

namespace pagekeep {

namespace {

using kro::ui::BN_CLICKED;
using kro::ui::BST_CHECKED;
using kro::ui::BST_UNCHECKED;
using kro::ui::CDialog;
using kro::ui::CDialogItem;
using kro::ui::ControlKind;
using kro::ui::HIWORD;
using kro::ui::LOWORD;
using kro::ui::MAKEWPARAM;
using kro::ui::ResDialog;
using kro::ui::ResDialogControl;
using kro::ui::WM_COMMAND;
namespace sc = schedule_control;

constexpr DWORD kAutoCheck = 0x3;
// WS_GROUP starts a new radio group. It goes on the first button of a set, and the buttons after
// it that lack the flag belong to the same set.
constexpr DWORD kGroupRadio = 0x9 | kro::ui::WS_GROUP;
constexpr DWORD kRadio = 0x9;
// The limits serve three places: the edit controls, the text read back from them, and the answers
// that come from the browser.
constexpr UINT kTitleLimit = 1024;
constexpr UINT kNumberLimit = 8;
constexpr UINT kLinesLimit = 500;

// Both schedule dialogs share this table, so a control added here appears in each. The unit
// buttons are checked as a range from sc::kMinutes to sc::kDays, so their ids must stay in that
// order with no other control's id between them.
constexpr ResDialogControl kScheduleControls[] = {
    {ControlKind::kText, 0xFFFF, "&Title:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, sc::kTitle, "", 0, kTitleLimit, 0, 0, nullptr, 0},
    {ControlKind::kCheck, sc::kRepeat, "&Repeat every", kAutoCheck, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, sc::kFrequency, "", 0, kNumberLimit, 0, 0, nullptr, 0},
    {ControlKind::kRadio, sc::kMinutes, "&minutes", kGroupRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, sc::kHours, "&hours", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, sc::kDays, "&days", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, sc::kLevelsSwitch, "Follow &links, levels:", kAutoCheck, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, sc::kLevels, "", 0, kNumberLimit, 0, 0, nullptr, 0},
    {ControlKind::kCheck, sc::kFidelity, "Keep &pictures and layout", kAutoCheck, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, sc::kRun, "Fetch &Now", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, sc::kEdit, "&More Settings...", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, sc::kCancel, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
constexpr ResDialog kNewScheduleTemplate = {
    kNewScheduleDialog, "Schedule This Page",        "MS Sans Serif", 8, 260, 150, 0, kro::ui::WS_EX_TOPMOST,
    kScheduleControls,  std::size(kScheduleControls)};
constexpr ResDialog kScheduleAgainTemplate = {kScheduleAgainDialog,
                                              "Change This Page's Schedule",
                                              "MS Sans Serif",
                                              8,
                                              260,
                                              150,
                                              0,
                                              kro::ui::WS_EX_TOPMOST,
                                              kScheduleControls,
                                              std::size(kScheduleControls)};

constexpr ResDialogControl kWhatsNextControls[] = {
    {ControlKind::kText, 0xFFFF, "This page is stored. What next?", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kWhatsNextOpenStored, "&Open the stored copy", kGroupRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kWhatsNextFetchNow, "&Fetch it again now", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kWhatsNextChangeSchedule, "&Change its schedule", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
constexpr ResDialog kWhatsNextTemplate = {kWhatsNextDialog,
                                          "What's Next",
                                          "MS Sans Serif",
                                          8,
                                          200,
                                          100,
                                          0,
                                          kro::ui::WS_EX_TOPMOST,
                                          kWhatsNextControls,
                                          std::size(kWhatsNextControls)};

// The prompt has an id of its own, unlike the fixed texts above, because its wording is set when
// the dialog opens.
constexpr ResDialogControl kLinesControls[] = {
    {ControlKind::kText, kLinesPrompt, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kLinesNumber, "", 0, kLinesLimit, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
constexpr ResDialog kLinesTemplate = {
    kLinesInViewDialog,     "Lines in View", "MS Sans Serif",          8, 200, 70, 0,
    kro::ui::WS_EX_TOPMOST, kLinesControls,  std::size(kLinesControls)};

// Gives null for an unknown id, which run_server_dialog answers with 0. The templates are
// constants, so the pointer stays valid.
const ResDialog* TemplateOf(UINT id) {
  switch (id) {
    case kNewScheduleDialog:
      return &kNewScheduleTemplate;
    case kScheduleAgainDialog:
      return &kScheduleAgainTemplate;
    case kWhatsNextDialog:
      return &kWhatsNextTemplate;
    case kLinesInViewDialog:
      return &kLinesTemplate;
    default:
      return nullptr;
  }
}

// A dialog of the server: its template and its procedure.
class ServerDialog : public CDialog {
 public:
  // `values` is borrowed and must outlive the dialog. Its real type is known only to `proc`, so
  // the two must be passed as a matching pair.
  ServerDialog(const ResDialog* resource, ServerDialogProc proc, void* values)
      : CDialog(0), proc_(proc), values_(values) {
    m_builtin = resource;
  }

 protected:
  // The base class goes first so that what the procedure puts in the controls is set last.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    proc_(this, kro::ui::WM_INITDIALOG, 0, values_);
    return TRUE;
  }
  // The procedure sees each command first, and the base class handles only those it returns FALSE
  // for.
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (proc_(this, WM_COMMAND, wparam, values_)) return TRUE;
    return CDialog::OnCommand(wparam, lparam);
  }
  // Enter and Escape end the dialog through the procedure.
  void OnOK() override { proc_(this, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), values_); }
  // The control id goes in the low word and the notification in the high word, as the procedures
  // take them apart. The base handler is not called, so ending the dialog is left to the
  // procedure.
  void OnCancel() override { proc_(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), values_); }

 public:
  // What the procedure ended the dialog with; 0 while it has not (a dialog
  // the toolkit closed by itself counts as cancelled).
  int chosen = 0;

 private:
  ServerDialogProc proc_;
  void* values_;
};

// Ends the dialog with `result` as its procedure's answer.
void Finish(CDialog* dialog, int result) {
  // The procedures receive a plain CDialog, so the cast checks that this is one with a place for
  // the answer. Another kind of dialog is simply ended.
  if (auto* own = dynamic_cast<ServerDialog*>(dialog)) own->chosen = result;
  dialog->EndDialog(result);
}

// An id the dialog does not have is ignored.
void Enable(CDialog* dialog, int id, bool on) {
  if (CDialogItem* item = dialog->GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
}

// Cuts the text to `most` bytes, whatever limit the edit control applied.
std::string Text(CDialog* dialog, int id, size_t most) {
  std::string text = dialog->GetDlgItemText(id);
  if (text.size() > most) text.resize(most);
  return text;
}

bool Checked(CDialog* dialog, int id) { return dialog->IsDlgButtonChecked(id) == BST_CHECKED; }

// Changes only whether the number and its units can be used. Their contents are set by the
// callers.
void ShowRepeat(CDialog* dialog, bool on) {
  for (int id : {sc::kFrequency, sc::kMinutes, sc::kHours, sc::kDays}) Enable(dialog, id, on);
}

}  // namespace

// Ends the dialog with 1 to fetch now, 2 to open the full settings and 0 for cancel. The values
// are written back for 1 and 2 only, so after a cancel the caller still has what it passed in.
INT_PTR schedule_dialog_proc(CDialog* dialog, UINT message, WPARAM wparam, void* data) {
  auto* values = static_cast<ScheduleDialogValues*>(data);
  if (message == kro::ui::WM_INITDIALOG) {
    dialog->SetDlgItemText(sc::kTitle, values->title.c_str());
    dialog->SetDlgItemText(sc::kFrequency, values->frequency.c_str());
    dialog->SetDlgItemText(sc::kLevels, values->levels.c_str());
    dialog->CheckDlgButton(sc::kRepeat, values->repeat ? BST_CHECKED : BST_UNCHECKED);
    dialog->CheckDlgButton(sc::kLevelsSwitch, values->levels_on ? BST_CHECKED : BST_UNCHECKED);
    dialog->CheckDlgButton(sc::kFidelity, values->fidelity ? BST_CHECKED : BST_UNCHECKED);
    // 1 is minutes, 2 is hours, and anything else counts as days.
    const int unit = values->unit == 1 ? sc::kMinutes : values->unit == 2 ? sc::kHours : sc::kDays;
    dialog->CheckRadioButton(sc::kMinutes, sc::kDays, unit);
    // Without repeat the unit goes to days whatever was stored, the same unit that ticking the box
    // later selects.
    if (!values->repeat) {
      ShowRepeat(dialog, false);
      dialog->CheckRadioButton(sc::kMinutes, sc::kDays, sc::kDays);
    }
    Enable(dialog, sc::kLevels, values->levels_on);
    return TRUE;
  }
  // Edit fields also send WM_COMMAND, with other notification codes, and those are left to the
  // base class.
  if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wparam)) {
    case sc::kRepeat:
      // The box is an automatic one and has already changed when the click arrives, so this reads
      // the new state.
      if (Checked(dialog, sc::kRepeat)) {
        ShowRepeat(dialog, true);
        dialog->CheckRadioButton(sc::kMinutes, sc::kDays, sc::kDays);
        dialog->SetDlgItemText(sc::kFrequency, "1");
      } else {
        ShowRepeat(dialog, false);
        dialog->SetDlgItemText(sc::kFrequency, "0");
      }
      return TRUE;
    // Keeps the number in step with the switch: turning it on gives one level, turning it off
    // gives "0", and a number typed before is replaced.
    case sc::kLevelsSwitch: {
      const bool on = Checked(dialog, sc::kLevelsSwitch);
      Enable(dialog, sc::kLevels, on);
      dialog->SetDlgItemText(sc::kLevels, on ? "1" : "0");
      return TRUE;
    }
    case sc::kRun:
    case sc::kEdit: {
      values->title = Text(dialog, sc::kTitle, kTitleLimit);
      values->frequency = Text(dialog, sc::kFrequency, kNumberLimit);
      values->levels = Text(dialog, sc::kLevels, kNumberLimit);
      values->unit = Checked(dialog, sc::kMinutes) ? 1 : Checked(dialog, sc::kHours) ? 2 : 3;
      // A ticked switch counts only with a number of at least 1. With "0" or "abc", atoi gives 0
      // and links are not followed.
      values->levels_on = Checked(dialog, sc::kLevelsSwitch) && std::atoi(values->levels.c_str()) >= 1;
      values->repeat = Checked(dialog, sc::kRepeat);
      values->fidelity = Checked(dialog, sc::kFidelity);
      Finish(dialog, LOWORD(wparam) == sc::kRun ? 1 : 2);
      return TRUE;
    }
    case sc::kCancel:
      Finish(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// The answer is the id of the chosen radio button, or 0 for cancel, so those ids must be above
// zero. The dialog opens with the stored copy selected.
INT_PTR whats_next_dialog_proc(CDialog* dialog, UINT message, WPARAM wparam, void*) {
  if (message == kro::ui::WM_INITDIALOG) {
    dialog->CheckRadioButton(kWhatsNextOpenStored, kWhatsNextOpenStored, kWhatsNextOpenStored);
    return TRUE;
  }
  if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  if (LOWORD(wparam) == IDOK) {
    // Stays 0 if no button is checked, which the caller cannot tell from a cancel.
    int chosen = 0;
    for (int id : {kWhatsNextOpenStored, kWhatsNextFetchNow, kWhatsNextChangeSchedule}) {
      if (Checked(dialog, id)) chosen = id;
    }
    Finish(dialog, chosen);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL) {
    Finish(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// Ends with 1 for OK and 0 for cancel. The number is handed back as typed, cut to the limit, and
// checking that it is a number is left to the caller.
INT_PTR lines_in_view_dialog_proc(CDialog* dialog, UINT message, WPARAM wparam, void* data) {
  auto* values = static_cast<LinesDialogValues*>(data);
  if (message == kro::ui::WM_INITDIALOG) {
    dialog->SetDlgItemText(kLinesPrompt, values->prompt.c_str());
    dialog->SetDlgItemText(kLinesNumber, values->number.c_str());
    return TRUE;
  }
  if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  if (LOWORD(wparam) == IDOK) {
    values->number = Text(dialog, kLinesNumber, kLinesLimit);
    Finish(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL) {
    Finish(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// One record for the whole process, made on first use. What is set in it stays until the next
// dialog that can use it.
BrowserDialog& browser_dialog() {
  static BrowserDialog dialog;
  return dialog;
}

// Returns the procedure's positive answer, or 0 when the dialog was cancelled, could not be shown
// or was only collected. The browser record is used for the What's Next and schedule dialogs; the
// lines dialog takes the normal path and leaves the mode as it is.
int run_server_dialog(ServerState* state, UINT id, ServerDialogProc proc, void* values) {
  (void)state;
  BrowserDialog& browser = browser_dialog();
  if (browser.mode != BrowserDialog::Mode::kOff && proc == whats_next_dialog_proc) {
    const BrowserDialog::Mode mode = browser.mode;
    // Cleared before any return, so one setting serves one dialog and the next is shown normally.
    browser.mode = BrowserDialog::Mode::kOff;
    browser.id = id;
    // Collecting notes which dialog was wanted and then answers as if cancelled, so the caller
    // goes no further this time.
    if (mode == BrowserDialog::Mode::kCollect) return 0;
    const int choice = browser.result;
    // The result comes from outside the dialog, so anything but the three button ids counts as
    // cancel.
    return choice == kWhatsNextOpenStored || choice == kWhatsNextFetchNow ||
                   choice == kWhatsNextChangeSchedule
               ? choice
               : 0;
  }
  // The procedure is what tells the type behind `values`, so it is compared before the cast.
  if (browser.mode != BrowserDialog::Mode::kOff && proc == schedule_dialog_proc && values != nullptr) {
    auto* shown = static_cast<ScheduleDialogValues*>(values);
    const BrowserDialog::Mode mode = browser.mode;
    browser.mode = BrowserDialog::Mode::kOff;
    if (mode == BrowserDialog::Mode::kCollect) {
      browser.id = id;
      // Copies the starting values, which the dialog would have shown, so that they remain after
      // the caller's own struct is gone.
      browser.values = *shown;
      return 0;
    }
    // What the dialog itself would read back from its controls.
    ScheduleDialogValues answer = browser.values;
    if (answer.title.size() > kTitleLimit) answer.title.resize(kTitleLimit);
    if (answer.frequency.size() > kNumberLimit) answer.frequency.resize(kNumberLimit);
    if (answer.levels.size() > kNumberLimit) answer.levels.resize(kNumberLimit);
    if (answer.unit < 1 || answer.unit > 3) answer.unit = 3;
    // Without repeat a frequency such as "5" with unit 1 becomes "0" with unit 3, whatever was
    // sent.
    if (!answer.repeat) {
      answer.frequency = "0";
      answer.unit = 3;
    }
    // Levels "3" with the switch on stays as it is. Levels "0" with the switch on turns the switch
    // off, and with the switch off any number becomes "0".
    answer.levels_on = answer.levels_on && std::atoi(answer.levels.c_str()) >= 1;
    if (!answer.levels_on) answer.levels = "0";
    *shown = answer;
    return browser.result == 1 || browser.result == 2 ? browser.result : 0;
  }
  const ResDialog* resource = TemplateOf(id);
  // Without a GUI toolkit there is no way to ask, so the dialog counts as cancelled.
  if (resource == nullptr || kro::ui::CurrentToolkit() == kro::ui::GuiToolkit::kNone) return 0;
  int result = 0;
  // The lambda writes to `result` by reference and uses the caller's values, so this relies on
  // RunOnGuiThread returning only after the dialog has ended.
  const bool ran = kro::ui::RunOnGuiThread([&] {
    ServerDialog dialog(resource, proc, values);
    dialog.DoModal();
    // Takes the answer that Finish stored and not what DoModal returns, so a dialog closed without
    // the procedure gives 0.
    result = dialog.chosen;
  });
  return ran && result > 0 ? result : 0;
}

}  // namespace pagekeep
