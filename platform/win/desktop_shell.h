// The desktop shell of a windowed background program: its main window with a
// menu and a list-box log, its tray icon, a timed message dialog and the state
// of the Ctrl and Alt keys.
//
// One shell serves the process. Until the GUI layer installs its own (a real
// desktop), the headless shell serves: it keeps every window as data, writes
// each log line to stderr prefixed with the program's name, records tray
// icons, logs a timed dialog's text and returns at once, and reports no key
// held unless its script says otherwise.
//
// Every call may come from any thread. A shell with real windows carries the
// call over to its GUI thread: a log line is queued and the caller goes on;
// anything that answers waits for the GUI thread. The program's handlers run
// on the GUI thread (headless: on the thread that raised the event).
//
// Texts are the system's own 8-bit text (Windows-1252), shown as plain text,
// never as markup.
#ifndef PLATFORM_WIN_DESKTOP_SHELL_H_
#define PLATFORM_WIN_DESKTOP_SHELL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/resource_library.h"
#include "platform/win/win32.h"

namespace kro::win {

// The message a tray icon reports to its window with (the first user
// message), and the mouse message of a left-button press on it.
inline constexpr UINT kTrayCallbackMessage = 0x0400;
inline constexpr UINT kTrayLeftButtonDown = 0x0201;
// Longest tray tip in characters; longer tips are cut.
inline constexpr size_t kTrayTipLimit = 63;
// Longest log line in bytes; longer lines are cut.
inline constexpr size_t kLogLineLimit = 32767;
// Position or size left to the desktop.
inline constexpr int kDefaultPlace = -1;
// Virtual keys whose state the shell reports.
inline constexpr int kVirtualKeyControl = 17;
inline constexpr int kVirtualKeyAlt = 18;

struct MainWindowSpec {
  std::string title;
  int x = kDefaultPlace;
  int y = kDefaultPlace;
  int width = kDefaultPlace;
  int height = kDefaultPlace;
  bool topmost = false;
  std::vector<MenuResourceEntry> menu;  // LoadResourceMenu; empty: no menu bar
  HICON icon = nullptr;                 // LoadResourceIcon; nullptr: the desktop's
  bool log_shown = true;                // whether the log list starts visible
};

// The program's side of its main window. Empty handlers take the default.
struct MainWindowHandlers {
  std::function<void(UINT command)> command;  // a menu item was chosen
  // The user (or the session) asks the window to close. The window stays
  // until the program calls DestroyMainWindow. Default: destroy it.
  std::function<void()> close_request;
  // The tray icon `tray_id` reported `mouse_message`. Default: a left-button
  // press toggles the window.
  std::function<void(UINT tray_id, UINT mouse_message)> tray;
  std::function<void()> destroyed;  // the window is gone
};

struct MenuItemView {
  UINT id = 0;
  std::string text;
  bool enabled = false;
  bool checked = false;
};

// What a main window shows, as the desktop has it.
struct MainWindowView {
  bool exists = false;
  std::string title;
  bool shown = false;
  std::vector<MenuItemView> menu;  // items only, in menu order
  bool log_shown = false;
  std::vector<std::string> log;
  int log_top = -1;  // index of the top visible log line, -1 when empty
  int log_rows = 0;  // lines the list shows at once (headless: 1)
};

struct TrayIconView {
  HWND window = nullptr;
  UINT id = 0;
  UINT icon = 0;  // the icon's resource id
  std::string tip;
  bool on_desktop = false;  // false: recorded only (no tray on this desktop)
};

enum class ShowCommand { kHide, kShow, kToggle };

// The open and save file dialogs: the filter as (description, pattern)
// pairs separated by newlines, the suggested name, and the OFN_ flags.
struct FileDialogSpec {
  bool save = false;
  std::string filter;
  std::string initial_name;
  unsigned flags = 0;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Makes the main window, hidden, and returns its handle (nullptr on failure).
  virtual HWND CreateMainWindow(const MainWindowSpec& spec, MainWindowHandlers handlers) = 0;
  // Destroys the window and its tray icons; runs its `destroyed` handler.
  virtual void DestroyMainWindow(HWND window) = 0;
  virtual bool EnableMenuItem(HWND window, UINT id, bool enabled) = 0;
  virtual bool CheckMenuItem(HWND window, UINT id, bool checked) = 0;
  // Shown means shown normal, restored and brought to the top.
  virtual void ShowMainWindow(HWND window, ShowCommand command) = 0;

  // Adds a line to the end of the log list and scrolls it to be the top
  // visible line. Does not wait.
  virtual void AddLogLine(HWND window, std::string_view line) = 0;
  virtual void ShowLog(HWND window, bool shown) = 0;

  // Adds (or changes) tray icon `id` of the window; the tip is cut to
  // kTrayTipLimit characters. Where the desktop has no tray the window is
  // shown instead, so its log and menu stay reachable, and its log says so.
  virtual bool AddTrayIcon(HWND window, UINT id, HICON icon, std::string_view tip) = 0;
  virtual bool RemoveTrayIcon(HWND window, UINT id) = 0;

  // Shows `text` in a modal, topmost dialog with its top-left corner at half
  // the screen less (200, 80) and ends it after `milliseconds`. Links are the
  // caller's to strip. Returns when the dialog has ended.
  virtual void ShowTimedDialog(HWND owner, std::string_view text, int milliseconds) = 0;

  // Whether the key is held on the desktop now.
  virtual bool KeyHeld(int virtual_key) = 0;

  // Shows the open or save file dialog; the chosen path, or none when the
  // user cancels. Headless: the next scripted answer, else cancelled.
  virtual std::optional<std::string> ChooseFile(HWND owner, const FileDialogSpec& spec);

  virtual MainWindowView Inspect(HWND window) = 0;
  virtual std::vector<TrayIconView> TrayIcons() = 0;

  // Desktop events as the user would raise them.
  virtual void ChooseMenuItem(HWND window, UINT id) = 0;
  virtual void RequestClose(HWND window) = 0;
  virtual void ClickTrayIcon(HWND window, UINT id, UINT mouse_message) = 0;
};

// The shell in use; never null.
DesktopShell& Shell();
// Installs `shell` for the process and returns the one it replaces; nullptr
// puts the headless shell back. The caller keeps ownership.
DesktopShell* SetDesktopShell(DesktopShell* shell);
DesktopShell* HeadlessDesktopShell();

// Cuts a tray tip to kTrayTipLimit characters.
std::string TrayTip(std::string_view tip);

// An unattended machine must never confirm what a web request caused: every
// button set's answer without a scripted one becomes its safe button (No or
// Cancel; Abort; OK for an information box).
void SetSafePromptDefaults();

// The headless shell's script.
namespace shell_script {
// Reports `virtual_key` as held (or not) from now on.
void SetKeyHeld(int virtual_key, bool held);
// Forgets every window, tray icon and key of the headless shell.
void Reset();
}  // namespace shell_script

// The headless file dialogs' script: answers used in order, one per dialog
// (a path, or none to cancel); without one a dialog is cancelled.
namespace file_dialog_script {
void Push(std::optional<std::string> answer);
// Empties the queue and the record.
void Reset();
// Every dialog shown since the last Reset.
std::vector<FileDialogSpec> Shown();
// The next scripted answer, if one is queued (for shells with real dialogs).
bool Take(std::optional<std::string>* answer);
}  // namespace file_dialog_script

}  // namespace kro::win

#endif  // PLATFORM_WIN_DESKTOP_SHELL_H_
