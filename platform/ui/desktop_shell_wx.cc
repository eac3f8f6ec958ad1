// The wx desktop shell: frames, list-box logs, tray icons and the timed dialog.
#include "platform/ui/desktop_shell_wx.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <errno.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui/wx_prompts.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

using win::DesktopShell;
using win::MainWindowHandlers;
using win::MainWindowSpec;
using win::MainWindowView;
using win::MenuItemView;
using win::MenuResourceEntry;
using win::ShowCommand;
using win::TrayIconView;

// The timed dialog: its text control and its timer, as the program numbers them.
constexpr int kTimedTextId = 1000;
constexpr int kTimedTimerId = 777;
// Its top-left corner lies this far up and left of the screen's centre (pixels).
constexpr int kTimedLeftOfCentre = 200;
constexpr int kTimedAboveCentre = 80;
// The wx id of a window's first menu item; the others follow. Clear of wx's
// stock ids (4999 to 5999).
constexpr int kFirstMenuItemId = 20000;
// Logged where the desktop has no tray.
constexpr const char* kNoTrayLine =
    "This desktop has no system tray: the window stays shown so that its log and menu stay reachable.";

// The program's strings are in code page 1252 and wx takes Unicode, so text passes through UTF-8
// here on its way in and in FromWx on its way out.
wxString ToWx(std::string_view text) { return wxString::FromUTF8(win::Cp1252ToUtf8(text)); }
std::string FromWx(const wxString& text) { return win::Utf8ToCp1252(text.utf8_string()); }

// The result is not IsOk() when the handle has no image or the image can't be read; callers test
// for that before they use it.
wxIcon IconOf(HICON icon) {
  wxIcon result;
  const char* const* image = win::IconImage(icon);
  if (image != nullptr) {
    const wxBitmap bitmap(image);
    if (bitmap.IsOk()) result.CopyFromBitmap(bitmap);
  }
  return result;
}

class WxShell;

// Holds the window's handle rather than a pointer to its ShellWindow, so a click that arrives
// after the window has gone is looked up, not found and dropped.
class ShellTrayIcon final : public wxTaskBarIcon {
 public:
  ShellTrayIcon(WxShell* shell, HWND window, UINT id);

 private:
  WxShell* shell_;
  HWND window_;
  UINT id_;
};

// What the shell keeps for one main window. The weak reference turns null if wx deletes the frame
// by itself, and Find then treats the window as gone.
struct ShellWindow {
  HWND handle = nullptr;
  wxWeakRef<wxFrame> frame;
  wxListBox* list = nullptr;  // owned by the frame
  MainWindowHandlers handlers;
  std::map<UINT, TrayIconView> trays;
  std::map<UINT, ShellTrayIcon*> tray_icons;  // owned here, destroyed with Destroy()
  // Command ids run past what wx takes for a menu item (below 0x7FFF), so
  // each item gets a wx id of its own.
  std::map<UINT, int> wx_ids;
  // The inverse of wx_ids: wx_ids serves calls that come with a command id, this one serves wx
  // events. MenuBarOf fills both together.
  std::map<int, UINT> commands;
};

// Calls may come from any thread. The overrides do their wx work through RunOnGuiThread and wait
// for it, which is what lets their lambdas capture locals by reference; AddLogLine alone queues
// and returns. The window map is touched only on the GUI thread and so has no lock.
class WxShell final : public DesktopShell {
 public:
  HWND CreateMainWindow(const MainWindowSpec& spec, MainWindowHandlers handlers) override {
    HWND handle = nullptr;
    RunOnGuiThread([&] { handle = Create(spec, std::move(handlers)); });
    return handle;
  }

  void DestroyMainWindow(HWND handle) override {
    RunOnGuiThread([&] { Destroy(handle); });
  }

  bool EnableMenuItem(HWND handle, UINT id, bool enabled) override {
    bool done = false;
    RunOnGuiThread([&] {
      wxMenuItem* item = FindItem(handle, id);
      if (item == nullptr) return;
      item->Enable(enabled);
      done = true;
    });
    return done;
  }

  bool CheckMenuItem(HWND handle, UINT id, bool checked) override {
    bool done = false;
    RunOnGuiThread([&] {
      wxMenuItem* item = FindItem(handle, id);
      // wx allows Check only on an item made checkable, so a plain item is refused and the caller
      // gets false.
      if (item == nullptr || !item->IsCheckable()) return;
      item->Check(checked);
      done = true;
    });
    return done;
  }

  void ShowMainWindow(HWND handle, ShowCommand command) override {
    RunOnGuiThread([&] { Show(handle, command); });
  }

  // A worker doesn't wait for the GUI: the line is queued and one drain is posted for a whole
  // burst. If three lines arrive before the drain runs, the first posts it, the other two find
  // drain_posted_ set, and the drain takes all three.
  void AddLogLine(HWND handle, std::string_view line) override {
    bool post = false;
    {
      std::lock_guard lock(log_mutex_);
      pending_.emplace_back(handle, std::string(line.substr(0, win::kLogLineLimit)));
      post = !drain_posted_;
      drain_posted_ = true;
    }
    if (OnGuiThread()) {
      // On the GUI thread the queue is emptied at once, which also writes lines queued earlier by
      // workers, so the order holds. A drain already posted will then find nothing to do.
      DrainLog();
    } else if (post && !PostToGuiThread([this] { DrainLog(); })) {
      // Nothing was posted, so the flag is cleared for the next line to try again. This line stays
      // in the queue until some drain takes it.
      std::lock_guard lock(log_mutex_);
      drain_posted_ = false;
    }
  }

  void ShowLog(HWND handle, bool shown) override {
    RunOnGuiThread([&] {
      ShellWindow* window = Find(handle);
      if (window == nullptr || window->list == nullptr) return;
      window->list->Show(shown);
      // The sizer gives the list its place only on a layout, so showing or hiding it needs one.
      window->frame->Layout();
    });
  }

  bool AddTrayIcon(HWND handle, UINT id, HICON icon, std::string_view tip) override {
    bool done = false;
    const std::string tip_text = win::TrayTip(tip);
    RunOnGuiThread([&] { done = AddTray(handle, id, icon, tip_text); });
    return done;
  }

  bool RemoveTrayIcon(HWND handle, UINT id) override {
    bool done = false;
    RunOnGuiThread([&] {
      ShellWindow* window = Find(handle);
      if (window == nullptr) return;
      // The answer comes from `trays`, which also records icons on a desktop without a tray;
      // tray_icons has an entry only where a real icon was made.
      done = window->trays.erase(id) > 0;
      auto found = window->tray_icons.find(id);
      if (found != window->tray_icons.end()) {
        found->second->RemoveIcon();
        found->second->Destroy();
        window->tray_icons.erase(found);
      }
    });
    return done;
  }

  void ShowTimedDialog(HWND owner, std::string_view text, int milliseconds) override {
    const std::string copy(text);
    RunOnGuiThread([&] { RunTimedDialog(owner, copy, milliseconds); });
  }

  std::optional<std::string> ChooseFile(HWND owner, const win::FileDialogSpec& spec) override {
    std::optional<std::string> answer;
    // A scripted answer, when one is waiting, is returned before any dialog is made.
    if (win::file_dialog_script::Take(&answer)) return answer;
    RunOnGuiThread([&] {
      // The filter's description and pattern pairs, newline separated.
      std::string wildcard;
      size_t start = 0;
      // Rewrites the filter for wx, which separates with "|": "Text\n*.txt\nAll\n*" becomes
      // "Text|*.txt|All|*". An empty piece ends the list, so a trailing newline adds nothing.
      for (int part = 0; start <= spec.filter.size(); ++part) {
        const size_t end = spec.filter.find('\n', start);
        const std::string piece = spec.filter.substr(start, end == std::string::npos ? end : end - start);
        if (piece.empty()) break;
        if (!wildcard.empty()) wildcard += '|';
        wildcard += piece;
        if (end == std::string::npos) break;
        start = end + 1;
      }
      ShellWindow* window = Find(owner);
      wxFileDialog dialog(
          window != nullptr ? window->frame.get() : nullptr, wxString(), wxString(), ToWx(spec.initial_name),
          ToWx(wildcard.empty() ? "*" : wildcard),
          spec.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST));
      // On cancel `answer` stays empty, which is how the caller tells it from a chosen path.
      if (dialog.ShowModal() == wxID_OK) answer = FromWx(dialog.GetPath());
    });
    return answer;
  }

  // Only Control and Alt are mapped; any other key reads as not held.
  bool KeyHeld(int virtual_key) override {
    wxKeyCode key;
    switch (virtual_key) {
      case win::kVirtualKeyControl:
        key = WXK_CONTROL;
        break;
      case win::kVirtualKeyAlt:
        key = WXK_ALT;
        break;
      default:
        return false;
    }
    bool held = false;
    RunOnGuiThread([&] { held = wxGetKeyState(key); });
    return held;
  }

  MainWindowView Inspect(HWND handle) override {
    MainWindowView view;
    RunOnGuiThread([&] {
      // Queued lines are written first, so the view includes what workers logged before this call.
      DrainLog();
      ShellWindow* window = Find(handle);
      if (window == nullptr) return;
      wxFrame* frame = window->frame.get();
      view.exists = true;
      view.title = FromWx(frame->GetTitle());
      view.shown = frame->IsShown();
      if (wxMenuBar* bar = frame->GetMenuBar()) {
        for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
          for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
            if (item->IsSeparator() || item->IsSubMenu()) continue;
            auto command = window->commands.find(item->GetId());
            if (command == window->commands.end()) continue;
            view.menu.push_back({command->second, FromWx(item->GetItemLabel()), item->IsEnabled(),
                                 item->IsCheckable() && item->IsChecked()});
          }
        }
      }
      view.log_shown = window->list->IsShown();
      for (unsigned i = 0; i < window->list->GetCount(); ++i)
        view.log.push_back(FromWx(window->list->GetString(i)));
      // An empty list has no top row, hence -1.
      view.log_top = view.log.empty() ? -1 : window->list->GetTopItem();
      view.log_rows = window->list->GetCountPerPage();
    });
    return view;
  }

  std::vector<TrayIconView> TrayIcons() override {
    std::vector<TrayIconView> trays;
    RunOnGuiThread([&] {
      for (auto& [handle, window] : windows_) {
        for (auto& [id, tray] : window.trays) trays.push_back(tray);
      }
    });
    return trays;
  }

  void ChooseMenuItem(HWND handle, UINT id) override {
    RunOnGuiThread([&] {
      wxMenuItem* item = FindItem(handle, id);
      if (item == nullptr || !item->IsEnabled()) return;
      wxCommandEvent event(wxEVT_MENU, item->GetId());
      event.SetEventObject(Find(handle)->frame.get());
      // Runs the handler bound in Create directly, as a real choice would reach it, and returns
      // when the command has run.
      Find(handle)->frame->GetEventHandler()->ProcessEvent(event);
    });
  }

  void RequestClose(HWND handle) override {
    RunOnGuiThread([&] {
      // Passing false makes the close one that can be vetoed, so the handler bound in Create can
      // leave the decision to the program.
      if (ShellWindow* window = Find(handle)) window->frame->Close(false);
    });
  }

  void ClickTrayIcon(HWND handle, UINT id, UINT mouse_message) override {
    RunOnGuiThread([&] { TrayEvent(handle, id, mouse_message); });
  }

  // GUI thread only from here on.
  void TrayEvent(HWND handle, UINT id, UINT mouse_message) {
    ShellWindow* window = Find(handle);
    if (window == nullptr) return;
    // Copied before the call, because the handler may destroy the window and with it the stored
    // function that is running. The same goes for the command and close handlers in Create.
    const auto tray = window->handlers.tray;
    if (tray) {
      tray(id, mouse_message);
    } else if (mouse_message == win::kTrayLeftButtonDown) {
      Show(handle, ShowCommand::kToggle);
    }
  }

  void DestroyAll() {
    // The handles are collected first: Destroy erases from windows_, which would break a loop
    // running over the map itself.
    std::vector<HWND> handles;
    for (auto& [handle, window] : windows_) handles.push_back(handle);
    for (HWND handle : handles) Destroy(handle);
  }

 private:
  // Null for an unknown handle and also for an entry whose frame has been deleted, so callers may
  // use window->frame without a test of their own.
  ShellWindow* Find(HWND handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end() || !found->second.frame) return nullptr;
    return &found->second;
  }

  wxMenuItem* FindItem(HWND handle, UINT id) {
    ShellWindow* window = Find(handle);
    wxMenuBar* bar = window != nullptr ? window->frame->GetMenuBar() : nullptr;
    if (bar == nullptr) return nullptr;
    auto found = window->wx_ids.find(id);
    return found != window->wx_ids.end() ? bar->FindItem(found->second) : nullptr;
  }

  HWND Create(const MainWindowSpec& spec, MainWindowHandlers handlers) {
    long style = wxDEFAULT_FRAME_STYLE;
    if (spec.topmost) style |= wxSTAY_ON_TOP;
    const wxPoint position(spec.x == win::kDefaultPlace ? wxDefaultCoord : spec.x,
                           spec.y == win::kDefaultPlace ? wxDefaultCoord : spec.y);
    const wxSize size(spec.width == win::kDefaultPlace ? wxDefaultCoord : spec.width,
                      spec.height == win::kDefaultPlace ? wxDefaultCoord : spec.height);
    auto* frame = new wxFrame(nullptr, wxID_ANY, ToWx(spec.title), position, size, style);
    frame->SetBackgroundColour(*wxWHITE);
    if (spec.icon != nullptr) {
      const wxIcon icon = IconOf(spec.icon);
      if (icon.IsOk()) frame->SetIcon(icon);
    }
    auto* list = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_SINGLE | wxLB_ALWAYS_SB | wxBORDER_SUNKEN);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    frame->SetSizer(sizer);
    list->Show(spec.log_shown);
    frame->Layout();

    const HWND handle = RegisterWindowHandle(frame);
    // The entry must exist before the menu is built, since MenuBarOf writes the item ids into it.
    // A std::map doesn't move its entries, so the reference holds while other windows are added.
    ShellWindow& window = windows_[handle];
    window.handle = handle;
    window.frame = frame;
    window.list = list;
    window.handlers = std::move(handlers);
    if (!spec.menu.empty()) frame->SetMenuBar(MenuBarOf(spec.menu, window));

    // The handlers capture the handle and look the window up for each event, because the entry can
    // be gone by then.
    frame->Bind(wxEVT_MENU, [this, handle](wxCommandEvent& event) {
      ShellWindow* found = Find(handle);
      if (found == nullptr) return;
      const auto command = found->handlers.command;
      auto id = found->commands.find(event.GetId());
      if (command && id != found->commands.end()) command(id->second);
    });
    frame->Bind(wxEVT_CLOSE_WINDOW, [this, handle](wxCloseEvent& event) {
      ShellWindow* found = Find(handle);
      if (found == nullptr) {
        // The shell no longer knows this frame, so wx's default handling is left to close it.
        event.Skip();
        return;
      }
      // The program decides; the window stays until it destroys it.
      if (event.CanVeto()) event.Veto();
      const auto close_request = found->handlers.close_request;
      if (close_request) {
        close_request();
      } else {
        // Without a close handler nobody else would destroy the window, so the close does it here.
        Destroy(handle);
      }
    });
    return handle;
  }

  // The entries are a flat list: a popup entry opens a new top-level menu and the entries after it
  // go in there until the next popup. Entries before the first popup go into a menu titled
  // "&Menu".
  static wxMenuBar* MenuBarOf(const std::vector<MenuResourceEntry>& entries, ShellWindow& window) {
    auto* bar = new wxMenuBar;
    wxMenu* menu = nullptr;
    wxString title;
    auto flush = [&] {
      if (menu != nullptr) bar->Append(menu, title);
      menu = nullptr;
    };
    for (const MenuResourceEntry& entry : entries) {
      if ((entry.flags & win::kMenuPopup) != 0) {
        flush();
        menu = new wxMenu;
        title = ToWx(entry.text);
        continue;
      }
      if (menu == nullptr) {
        menu = new wxMenu;
        title = wxString::FromUTF8("&Menu");
      }
      if ((entry.flags & win::kMenuSeparator) != 0) {
        menu->AppendSeparator();
        continue;
      }
      // An item that starts out checked counts as checkable even without that flag, as wx couldn't
      // set its mark otherwise.
      const bool checkable = (entry.flags & (win::kMenuChecked | win::kMenuCheckable)) != 0;
      // Each item adds one entry to `commands`, so the ids run without gaps: the third item gets
      // 20002. If a command id occurs twice, both items send it, but wx_ids keeps the later one,
      // and that is the one FindItem returns.
      const int wx_id = kFirstMenuItemId + static_cast<int>(window.commands.size());
      window.wx_ids[entry.id] = wx_id;
      window.commands[wx_id] = entry.id;
      wxMenuItem* item =
          menu->Append(wx_id, ToWx(entry.text), wxString(), checkable ? wxITEM_CHECK : wxITEM_NORMAL);
      if (checkable) item->Check((entry.flags & win::kMenuChecked) != 0);
      item->Enable((entry.flags & win::kMenuGrayed) == 0);
    }
    // No popup follows the last menu to push it onto the bar, so it is appended here.
    flush();
    return bar;
  }

  void Destroy(HWND handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end()) return;
    // The entry is taken out of the map before anything is torn down. A handler or event that
    // comes back with this handle then finds no window, and a second Destroy returns at once.
    ShellWindow window = std::move(found->second);
    windows_.erase(found);
    for (auto& [id, icon] : window.tray_icons) {
      icon->RemoveIcon();
      icon->Destroy();
    }
    UnregisterWindowHandle(handle);
    // The weak reference is null when wx has already deleted the frame; the rest of the cleanup is
    // still due. The program is told last, when the handle no longer leads to a window.
    if (window.frame) window.frame->Destroy();
    if (window.handlers.destroyed) window.handlers.destroyed();
  }

  void Show(HWND handle, ShowCommand command) {
    ShellWindow* window = Find(handle);
    if (window == nullptr) return;
    wxFrame* frame = window->frame.get();
    // Toggle shows a hidden frame and hides a shown one; any command other than kShow and kToggle
    // hides.
    const bool show = command == ShowCommand::kShow || (command == ShowCommand::kToggle && !frame->IsShown());
    if (show) {
      frame->Show();
      // A frame that was minimised stays so after Show, so it is restored before it is raised.
      frame->Iconize(false);
      frame->Raise();
    } else {
      frame->Hide();
    }
  }

  bool AddTray(HWND handle, UINT id, HICON icon, const std::string& tip) {
    ShellWindow* window = Find(handle);
    if (window == nullptr) return false;
    const bool desktop_tray = wxTaskBarIcon::IsAvailable();
    // Has to be read before the next line, which creates the entry. Adding the same id again
    // replaces the icon and tip, and without a tray it doesn't repeat the notice.
    const bool added_before = window->trays.count(id) != 0;
    window->trays[id] = {handle, id, win::IconId(icon), tip, desktop_tray};
    if (!desktop_tray) {
      if (!added_before) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, kNoTrayLine);
        AddLogLine(handle, kNoTrayLine);
        // With no icon to click, a hidden window couldn't be brought back, so it is shown. The
        // call still returns true, since the icon is recorded and TrayIcons lists it.
        Show(handle, ShowCommand::kShow);
      }
      return true;
    }
    // A reference into the map: a new id starts as null and gets its icon object here, while a
    // known id keeps its object and only changes the picture and tip.
    ShellTrayIcon*& tray_icon = window->tray_icons[id];
    if (tray_icon == nullptr) tray_icon = new ShellTrayIcon(this, handle, id);
    wxIcon image = IconOf(icon);
    // A tray icon needs a picture, so the frame's own stands in when the given one can't be used.
    if (!image.IsOk()) image = window->frame->GetIcon();
    return tray_icon->SetIcon(image, ToWx(tip));
  }

  void DrainLog() {
    std::vector<std::pair<HWND, std::string>> lines;
    {
      std::lock_guard lock(log_mutex_);
      // Only the swap happens under the lock, so workers aren't held up while wx fills the list.
      // The flag is cleared in the same step: a line queued from then on posts a new drain.
      lines.swap(pending_);
      drain_posted_ = false;
    }
    std::set<HWND> touched;
    for (auto& [handle, line] : lines) {
      ShellWindow* window = Find(handle);
      // Lines for a window that has gone are dropped.
      if (window == nullptr) continue;
      window->list->Append(ToWx(line));
      touched.insert(handle);
    }
    for (HWND handle : touched) {
      ShellWindow* window = Find(handle);
      const unsigned count = window->list->GetCount();
      // Scrolls the newest line into view, once for each window rather than for each line. With 10
      // lines the last index is 9.
      if (count > 0) window->list->SetFirstItem(static_cast<int>(count) - 1);
    }
  }

  // Shows the text modally and closes itself when the time is up. Without an owner it has no title
  // and uses the first display.
  void RunTimedDialog(HWND owner, const std::string& text, int milliseconds) {
    wxWindow* parent = owner != nullptr ? WxWindowFromHandle(owner) : nullptr;
    const wxString title = parent != nullptr ? wxGetTopLevelParent(parent)->GetLabel() : wxString();
    const wxRect screen = wxDisplay(parent != nullptr ? wxDisplay::GetFromWindow(parent) : 0).GetGeometry();
    // On a 1920 by 1080 screen that starts at 0,0 the corner is at 760,460. The corner is fixed
    // rather than the centre, so a longer text grows to the right and down.
    const wxPoint corner(screen.x + screen.width / 2 - kTimedLeftOfCentre,
                         screen.y + screen.height / 2 - kTimedAboveCentre);
    wxDialog dialog(parent, wxID_ANY, title, corner, wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP);
    auto* label = new wxStaticText(&dialog, kTimedTextId, wxString());
    label->SetLabelText(ToWx(text));  // plain text: no mnemonics, no markup
    label->Wrap(2 * kTimedLeftOfCentre);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 1, wxALL | wxEXPAND, 12);
    dialog.SetSizerAndFit(sizer);
    dialog.Move(corner);
    wxTimer timer(&dialog, kTimedTimerId);
    dialog.Bind(
        wxEVT_TIMER,
        [&](wxTimerEvent&) {
          timer.Stop();
          // EndModal is valid only while the modal loop runs, hence the test.
          if (dialog.IsModal()) dialog.EndModal(wxID_OK);
        },
        kTimedTimerId);
    dialog.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& event) {
      dialog.Raise();
      // Started as the dialog opens, so the time counts from then and not from its construction.
      // Zero or a negative time becomes 1 ms, because wx takes a negative interval to mean the
      // timer's previous one.
      timer.StartOnce(milliseconds > 0 ? milliseconds : 1);
      event.Skip();
    });
    dialog.ShowModal();
    // Covers a dialog that was ended before its time; the timer must not fire at it afterwards.
    timer.Stop();
  }

  std::map<HWND, ShellWindow> windows_;
  // Guards pending_ and drain_posted_, the two members that threads other than the GUI's touch.
  std::mutex log_mutex_;
  std::vector<std::pair<HWND, std::string>> pending_;
  bool drain_posted_ = false;
};

ShellTrayIcon::ShellTrayIcon(WxShell* shell, HWND window, UINT id) : shell_(shell), window_(window), id_(id) {
  Bind(wxEVT_TASKBAR_LEFT_DOWN,
       [this](wxTaskBarIconEvent&) { shell_->TrayEvent(window_, id_, win::kTrayLeftButtonDown); });
}

WxShell* g_wx_shell = nullptr;
win::DesktopShell* g_previous_shell = nullptr;
bool g_installed = false;

}  // namespace

GuiToolkit StartDesktopShell(GuiChoice choice, int* argc, char** argv) {
  const GuiToolkit toolkit = StartGui(choice, argc, argv);
  // A second start while installed changes nothing here and just reports the toolkit.
  if (toolkit == GuiToolkit::kNone || g_installed) return toolkit;
  InstallGuiPrompts();
  if (toolkit == GuiToolkit::kWx) {
    // Made once, so a start after a stop installs the same shell again.
    static WxShell* shell = new WxShell;  // lives for the process: workers may log late
    g_wx_shell = shell;
    g_previous_shell = win::SetDesktopShell(shell);
  }
  g_installed = true;
  return toolkit;
}

void StopDesktopShell() {
  if (!OnGuiThread()) return;
  if (g_installed) {
    if (g_wx_shell != nullptr) {
      // The windows go first, while the toolkit still runs and this shell is still the installed
      // one, because their `destroyed` handlers may call into it.
      g_wx_shell->DestroyAll();
      win::SetDesktopShell(g_previous_shell == win::HeadlessDesktopShell() ? nullptr : g_previous_shell);
      g_wx_shell = nullptr;
      g_previous_shell = nullptr;
    }
    RemoveGuiPrompts();
    g_installed = false;
  }
  // Runs even when nothing was installed, since StartGui is called before that is decided.
  StopGui();
}

}  // namespace kro::ui
