// The process's desktop shell, the headless shell and the safe prompt answers.
#include "platform/win/desktop_shell.h"

#include <errno.h>

#include <atomic>
#include <deque>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/win/codepage.h"
#include "platform/win/prompts.h"

namespace kro::win {
namespace {

// Handles of headless windows: far from the GUI layer's, never small or odd.
constexpr uintptr_t kFirstHeadlessWindow = 0x7f000000;
// A step of 4 keeps the handles even and distinct: 0x7f000000, then 0x7f000004.
constexpr uintptr_t kWindowStep = 4;

std::string CutLogLine(std::string_view line) { return std::string(line.substr(0, kLogLineLimit)); }

// Keeps windows, tray icons and held keys as plain data under one mutex. The mutex is not
// recursive, so the program's handlers are taken out under the lock and called after it is
// released; a handler may then call back into the shell without deadlock.
class HeadlessShell final : public DesktopShell {
 public:
  HWND CreateMainWindow(const MainWindowSpec& spec, MainWindowHandlers handlers) override {
    std::lock_guard lock(mutex_);
    // Handles only count up, and Reset does not rewind them, so a stale handle does not match a
    // window made later.
    const HWND handle = reinterpret_cast<HWND>(next_handle_);
    next_handle_ += kWindowStep;
    Window& window = windows_[handle];
    window.view.exists = true;
    window.view.title = spec.title;
    window.view.log_shown = spec.log_shown;
    for (const MenuResourceEntry& entry : spec.menu) {
      // Popups, separators and entries with id 0 are no commands to choose, so the view leaves
      // them out.
      if ((entry.flags & (kMenuPopup | kMenuSeparator)) != 0 || entry.id == 0) continue;
      window.view.menu.push_back(
          {entry.id, entry.text, (entry.flags & kMenuGrayed) == 0, (entry.flags & kMenuChecked) != 0});
    }
    window.handlers = std::move(handlers);
    return handle;
  }

  void DestroyMainWindow(HWND handle) override {
    std::function<void()> destroyed;
    {
      std::lock_guard lock(mutex_);
      auto found = windows_.find(handle);
      if (found == windows_.end()) return;
      // The handler is moved out before erase destroys it. A second call for the same handle finds
      // no window and returns, so the handler runs at most once.
      destroyed = std::move(found->second.handlers.destroyed);
      windows_.erase(found);
      std::erase_if(trays_, [&](const TrayIconView& tray) { return tray.window == handle; });
    }
    if (destroyed) destroyed();
  }

  bool EnableMenuItem(HWND handle, UINT id, bool enabled) override {
    return ChangeItem(handle, id, [&](MenuItemView& item) { item.enabled = enabled; });
  }

  bool CheckMenuItem(HWND handle, UINT id, bool checked) override {
    return ChangeItem(handle, id, [&](MenuItemView& item) { item.checked = checked; });
  }

  void ShowMainWindow(HWND handle, ShowCommand command) override {
    std::lock_guard lock(mutex_);
    Window* window = Find(handle);
    if (window == nullptr) return;
    switch (command) {
      case ShowCommand::kHide:
        window->view.shown = false;
        break;
      case ShowCommand::kShow:
        window->view.shown = true;
        break;
      case ShowCommand::kToggle:
        window->view.shown = !window->view.shown;
        break;
    }
  }

  void AddLogLine(HWND handle, std::string_view line) override {
    std::string text = CutLogLine(line);
    std::lock_guard lock(mutex_);
    Window* window = Find(handle);
    if (window == nullptr) return;
    // stderr gets UTF-8 while the stored log keeps the Windows-1252 bytes. Printing under the lock
    // keeps both in the same order.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Cp1252ToUtf8(text).c_str());
    window->view.log.push_back(std::move(text));
    // With one visible row the newest line is also the top one: after three lines log_top is 2.
    window->view.log_top = static_cast<int>(window->view.log.size()) - 1;
    window->view.log_rows = 1;
  }

  void ShowLog(HWND handle, bool shown) override {
    std::lock_guard lock(mutex_);
    if (Window* window = Find(handle)) window->view.log_shown = shown;
  }

  bool AddTrayIcon(HWND handle, UINT id, HICON icon, std::string_view tip) override {
    std::lock_guard lock(mutex_);
    if (Find(handle) == nullptr) return false;
    // A window and id pair has one entry: adding it again changes the icon and tip in place.
    for (TrayIconView& tray : trays_) {
      if (tray.window == handle && tray.id == id) {
        tray.icon = IconId(icon);
        tray.tip = TrayTip(tip);
        return true;
      }
    }
    trays_.push_back({handle, id, IconId(icon), TrayTip(tip), false});
    return true;
  }

  bool RemoveTrayIcon(HWND handle, UINT id) override {
    std::lock_guard lock(mutex_);
    // erase_if returns the number removed, so an unknown icon gives false.
    return std::erase_if(
               trays_, [&](const TrayIconView& tray) { return tray.window == handle && tray.id == id; }) > 0;
  }

  // Touches no shared state, so it takes no lock; the duration is only printed, not waited for.
  void ShowTimedDialog(HWND, std::string_view text, int milliseconds) override {
    std::fprintf(stderr, "%s: [dialog %d ms] %s\n", program_invocation_short_name, milliseconds,
                 Cp1252ToUtf8(text).c_str());
  }

  bool KeyHeld(int virtual_key) override {
    std::lock_guard lock(mutex_);
    return held_keys_.count(virtual_key) != 0;
  }

  MainWindowView Inspect(HWND handle) override {
    std::lock_guard lock(mutex_);
    const Window* window = Find(handle);
    // An unknown or destroyed handle gives a default view, whose exists is false.
    return window != nullptr ? window->view : MainWindowView();
  }

  std::vector<TrayIconView> TrayIcons() override {
    std::lock_guard lock(mutex_);
    return trays_;
  }

  void ChooseMenuItem(HWND handle, UINT id) override {
    std::function<void(UINT)> command;
    {
      std::lock_guard lock(mutex_);
      const Window* window = Find(handle);
      if (window == nullptr) return;
      // Stays false for an id that is not in the menu, so such a choice is ignored like a disabled
      // item.
      bool enabled = false;
      for (const MenuItemView& item : window->view.menu) {
        if (item.id == id) enabled = item.enabled;
      }
      if (!enabled) return;  // a disabled item cannot be chosen
      // Copied, not moved, because the window needs its handler again for the next choice.
      command = window->handlers.command;
    }
    if (command) command(id);
  }

  void RequestClose(HWND handle) override {
    std::function<void()> close_request;
    {
      std::lock_guard lock(mutex_);
      const Window* window = Find(handle);
      if (window == nullptr) return;
      close_request = window->handlers.close_request;
    }
    if (close_request) {
      close_request();
    } else {
      // DestroyMainWindow takes the mutex itself, so this must stay outside the locked block
      // above.
      DestroyMainWindow(handle);
    }
  }

  void ClickTrayIcon(HWND handle, UINT id, UINT mouse_message) override {
    std::function<void(UINT, UINT)> tray;
    {
      std::lock_guard lock(mutex_);
      const Window* window = Find(handle);
      if (window == nullptr) return;
      tray = window->handlers.tray;
    }
    if (tray) {
      tray(id, mouse_message);
    } else if (mouse_message == kTrayLeftButtonDown) {
      // ShowMainWindow also locks, so the default toggle runs after the lock is released.
      ShowMainWindow(handle, ShowCommand::kToggle);
    }
  }

  void SetKeyHeld(int virtual_key, bool held) {
    std::lock_guard lock(mutex_);
    if (held) {
      held_keys_.insert(virtual_key);
    } else {
      held_keys_.erase(virtual_key);
    }
  }

  // Windows are dropped without running their destroyed handlers, unlike in DestroyMainWindow.
  void Reset() {
    std::lock_guard lock(mutex_);
    windows_.clear();
    trays_.clear();
    held_keys_.clear();
  }

 private:
  struct Window {
    MainWindowView view;
    MainWindowHandlers handlers;
  };

  // The caller must hold mutex_, and may use the pointer only while it does: another thread could
  // erase the window afterwards.
  Window* Find(HWND handle) {
    auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : &found->second;
  }

  // Takes the lock itself, so callers must not hold it. The change runs under the lock and must
  // not call back into the shell.
  template <typename Change>
  bool ChangeItem(HWND handle, UINT id, Change change) {
    std::lock_guard lock(mutex_);
    Window* window = Find(handle);
    if (window == nullptr) return false;
    for (MenuItemView& item : window->view.menu) {
      if (item.id == id) {
        change(item);
        return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::map<HWND, Window> windows_;
  std::vector<TrayIconView> trays_;
  std::set<int> held_keys_;
  uintptr_t next_handle_ = kFirstHeadlessWindow;
};

HeadlessShell& Headless() {
  static HeadlessShell* shell = new HeadlessShell;  // lives for the process: workers may log late
  return *shell;
}

// Null stands for the headless shell.
std::atomic<DesktopShell*> g_shell{nullptr};

}  // namespace

DesktopShell& Shell() {
  // Loaded once, so a concurrent SetDesktopShell cannot turn the pointer null between the test and
  // its use.
  DesktopShell* shell = g_shell.load();
  return shell != nullptr ? *shell : Headless();
}

DesktopShell* SetDesktopShell(DesktopShell* shell) {
  DesktopShell* previous = g_shell.exchange(shell);
  // Null is turned into the headless shell, so the caller can hand the result back later to
  // restore it.
  return previous != nullptr ? previous : &Headless();
}

DesktopShell* HeadlessDesktopShell() { return &Headless(); }

// Counting bytes counts characters here, since Windows-1252 uses one byte for each.
std::string TrayTip(std::string_view tip) { return std::string(tip.substr(0, kTrayTipLimit)); }

void SetSafePromptDefaults() {
  prompt_script::SetDefault(MB_OK, IDOK);
  prompt_script::SetDefault(MB_OKCANCEL, IDCANCEL);
  prompt_script::SetDefault(MB_ABORTRETRYIGNORE, IDABORT);
  prompt_script::SetDefault(MB_YESNOCANCEL, IDCANCEL);
  prompt_script::SetDefault(MB_YESNO, IDNO);
  prompt_script::SetDefault(MB_RETRYCANCEL, IDCANCEL);
}

namespace {

// Guards both the queued answers and the record of dialogs below.
std::mutex g_file_dialog_lock;
std::deque<std::optional<std::string>> g_file_answers;
std::vector<FileDialogSpec> g_file_dialogs;

}  // namespace

std::optional<std::string> DesktopShell::ChooseFile(HWND, const FileDialogSpec& spec) {
  std::optional<std::string> answer;
  // With an empty queue Take leaves the answer unset, which reads as cancelled, the same as a
  // scripted cancel.
  file_dialog_script::Take(&answer);
  {
    // Take locks this same mutex, so the record is added in a separate scope after it returns.
    std::lock_guard lock(g_file_dialog_lock);
    g_file_dialogs.push_back(spec);
  }
  std::fprintf(stderr, "%s: [%s file dialog] %s\n", program_invocation_short_name,
               spec.save ? "save" : "open", answer ? Cp1252ToUtf8(*answer).c_str() : "cancelled");
  return answer;
}

namespace file_dialog_script {

void Push(std::optional<std::string> answer) {
  std::lock_guard lock(g_file_dialog_lock);
  g_file_answers.push_back(std::move(answer));
}

void Reset() {
  std::lock_guard lock(g_file_dialog_lock);
  g_file_answers.clear();
  g_file_dialogs.clear();
}

std::vector<FileDialogSpec> Shown() {
  std::lock_guard lock(g_file_dialog_lock);
  return g_file_dialogs;
}

// The result tells an empty queue from a scripted cancel: after Push(std::nullopt) this returns
// true with *answer empty, while an empty queue returns false and leaves *answer alone.
bool Take(std::optional<std::string>* answer) {
  std::lock_guard lock(g_file_dialog_lock);
  if (g_file_answers.empty()) return false;
  *answer = std::move(g_file_answers.front());
  g_file_answers.pop_front();
  return true;
}

}  // namespace file_dialog_script

namespace shell_script {

// Acts on the headless shell even while another shell is installed.
void SetKeyHeld(int virtual_key, bool held) { Headless().SetKeyHeld(virtual_key, held); }

void Reset() { Headless().Reset(); }

}  // namespace shell_script

}  // namespace kro::win
