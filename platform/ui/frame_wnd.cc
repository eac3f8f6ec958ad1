// Windows, frames and the multi-document frames: message delivery and command routing.
#include "platform/ui/frame_wnd.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/toplevel.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <wx/accel.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ui/document.h"
#include "platform/ui/input.h"
#include "platform/ui/resources.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// Maps each live window's handle to its object. The map is allocated once and never deleted, so a
// window destroyed during program exit still finds it intact.
std::unordered_map<HWND, CWnd*>& Windows() {
  static auto* windows = new std::unordered_map<HWND, CWnd*>;
  return *windows;
}

// Removes every occurrence of the pointer but deletes no object; an item that is not in the list
// leaves it unchanged.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)

CWnd::CWnd() {
  // The handle exists from construction, before and independently of any wx window, so messages
  // and timers work headless too.
  m_hWnd = RegisterWindowHandle(nullptr);
  Windows()[m_hWnd] = this;
}

// A window's timers: wx timers on wx, a sleeping thread each headless that
// posts WM_TIMER to the GUI thread.
struct CWnd::Timers {
  // Held through a unique_ptr so that its address stays fixed while the thread uses it through a
  // raw pointer.
  struct Headless {
    std::mutex mutex;
    std::condition_variable stop_cv;
    // Read and written under the mutex.
    bool stop = false;
    std::thread thread;
  };
  std::map<UINT_PTR, std::unique_ptr<wxTimer>> wx;
  std::map<UINT_PTR, std::unique_ptr<Headless>> headless;

  // The flag is set under the lock so the thread cannot miss it between testing it and going to
  // sleep. Once join returns, the thread posts no more ticks and its Headless may be freed.
  static void Stop(Headless& h) {
    {
      std::lock_guard lock(h.mutex);
      h.stop = true;
    }
    h.stop_cv.notify_all();
    if (h.thread.joinable()) h.thread.join();
  }
  // Destroying a std::thread that is still joinable ends the program, so each one is joined here;
  // the wx timers stop in their own destructors.
  ~Timers() {
    for (auto& [id, h] : headless) Stop(*h);
  }
};

namespace {
// The shortest timer period, milliseconds.
constexpr UINT kMinTimerMs = 10;
// Focus and capture are kept as handles, not pointers, so looking one up after its window has gone
// gives null instead of a dangling object.
HWND g_focus = nullptr;
HWND g_capture = nullptr;
}  // namespace

// Returns the id, or 0 when the id is 0, which is not a valid timer. Setting an id that is already
// running replaces that timer.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse) {
  if (nIDEvent == 0) return 0;
  KillTimer(nIDEvent);
  if (!m_timers) m_timers = std::make_unique<Timers>();
  // Short periods are raised to the minimum: 3 becomes 10, while 250 stays 250.
  const UINT period = std::max(nElapse, kMinTimerMs);
  // The callbacks keep the handle and look the object up at each tick, so a tick that arrives
  // after the window has gone does nothing.
  const HWND handle = m_hWnd;
  if (CurrentToolkit() == GuiToolkit::kWx) {
    auto timer = std::make_unique<wxTimer>();
    timer->Bind(wxEVT_TIMER, [handle, nIDEvent](wxTimerEvent&) {
      if (CWnd* wnd = CWnd::FromHandle(handle)) wnd->SendMessage(WM_TIMER, nIDEvent);
    });
    timer->Start(static_cast<int>(period));
    m_timers->wx[nIDEvent] = std::move(timer);
    return nIDEvent;
  }
  auto h = std::make_unique<Timers::Headless>();
  Timers::Headless* raw = h.get();
  h->thread = std::thread([raw, handle, nIDEvent, period] {
    std::unique_lock lock(raw->mutex);
    // wait_for returns the value of the predicate: false after a full period, which posts one tick
    // and waits again, or true as soon as Stop sets the flag, which ends the thread.
    while (!raw->stop_cv.wait_for(lock, std::chrono::milliseconds(period), [raw] { return raw->stop; })) {
      PostToGuiThread([handle, nIDEvent] {
        if (CWnd* wnd = CWnd::FromHandle(handle)) wnd->SendMessage(WM_TIMER, nIDEvent);
      });
    }
  });
  m_timers->headless[nIDEvent] = std::move(h);
  return nIDEvent;
}

// Returns TRUE only if the timer existed. A headless tick that was posted before the call may
// still be delivered afterwards.
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
  if (!m_timers) return FALSE;
  if (auto found = m_timers->wx.find(nIDEvent); found != m_timers->wx.end()) {
    found->second->Stop();
    m_timers->wx.erase(found);
    return TRUE;
  }
  if (auto found = m_timers->headless.find(nIDEvent); found != m_timers->headless.end()) {
    Timers::Stop(*found->second);
    m_timers->headless.erase(found);
    return TRUE;
  }
  return FALSE;
}

// Returns the previous focus window, which may be this one, in which case no message is sent. The
// loser gets WM_KILLFOCUS while GetFocus() still returns it; the winner gets WM_SETFOCUS once
// GetFocus() returns the winner. Each message carries the other window's handle.
CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (old != this) {
    if (old != nullptr) old->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(m_hWnd));
    g_focus = m_hWnd;
    if (m_pWx != nullptr) m_pWx->SetFocus();
    SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(old != nullptr ? old->m_hWnd : nullptr));
  }
  return old;
}

CWnd* CWnd::GetFocus() { return FromHandle(g_focus); }

CWnd* CWnd::SetCapture() {
  CWnd* old = GetCapture();
  if (old == this) return old;
  // The earlier holder must let go of the mouse first, because wx captures nest while only one
  // handle is remembered here.
  ReleaseCapture();
  g_capture = m_hWnd;
  // wx asserts when a window captures the mouse twice, hence the HasCapture() test; ReleaseCapture
  // tests it for the matching reason.
  if (m_pWx != nullptr && !m_pWx->HasCapture()) m_pWx->CaptureMouse();
  return old;
}

CWnd* CWnd::GetCapture() { return FromHandle(g_capture); }

BOOL CWnd::ReleaseCapture() {
  // The holder is looked up before the handle is cleared. With no holder the call still succeeds.
  CWnd* wnd = GetCapture();
  g_capture = nullptr;
  if (wnd != nullptr && wnd->m_pWx != nullptr && wnd->m_pWx->HasCapture()) wnd->m_pWx->ReleaseMouse();
  return TRUE;
}

CWnd::~CWnd() {
  // Timers go first, which joins the headless threads while the rest of the window is intact.
  // Capture is released while the wx window still exists, and the handle is dropped last because
  // DestroyWx still uses it.
  m_timers.reset();
  if (g_capture == m_hWnd) ReleaseCapture();
  // Focus is dropped silently: a window being destroyed gets no WM_KILLFOCUS.
  if (g_focus == m_hWnd) g_focus = nullptr;
  DestroyWx();
  Windows().erase(m_hWnd);
  UnregisterWindowHandle(m_hWnd);
}

// Links both ways: the object keeps the wx window, and the handle is tied to it so that wx events
// can be traced back to the object.
void CWnd::AttachWx(wxWindow* window) {
  m_pWx = window;
  AttachWxWindow(m_hWnd, window);
}

void CWnd::DestroyWx() {
  if (m_pWx == nullptr) return;
  wxWindow* window = m_pWx;
  m_pWx = nullptr;
  AttachWxWindow(m_hWnd, nullptr);  // its events find no object from here on
  // wx deletes a top-level window later, from its event loop, so its events can still fire after
  // this object has gone. That is why the handlers look the object up each time.
  window->Destroy();
}

// Any non-zero command just shows the window; minimising and maximising are left to
// SetWindowPlacement. Returns the previous visibility.
BOOL CWnd::ShowWindow(int nCmdShow) {
  const BOOL was = m_visible;
  m_visible = nCmdShow != 0;
  if (m_pWx != nullptr) m_pWx->Show(m_visible != FALSE);
  return was;
}

CFrameWnd::Placement CFrameWnd::GetWindowPlacement() const {
  // Without a top-level wx window the placement last set is returned unchanged.
  Placement placement = m_placement;
  auto* top = dynamic_cast<wxTopLevelWindow*>(m_pWx);
  if (top == nullptr) return placement;
  placement.show = top->IsIconized()    ? SW_SHOWMINIMIZED
                   : top->IsMaximized() ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
  // While the frame is minimised or maximised its current rectangle is not the normal one, so the
  // stored rectangle is kept. It is replaced only if it has no width, as when none was ever set.
  if (placement.show == SW_SHOWNORMAL || placement.right <= placement.left) {
    const wxRect rect = top->GetRect();
    placement.left = rect.x;
    placement.top = rect.y;
    placement.right = rect.x + rect.width;
    placement.bottom = rect.y + rect.height;
  }
  return placement;
}

void CFrameWnd::SetWindowPlacement(const Placement& placement) {
  m_placement = placement;
  auto* top = dynamic_cast<wxTopLevelWindow*>(m_pWx);
  // An empty or inverted rectangle leaves the size alone. The size is applied before maximising so
  // that restoring the frame returns to it.
  if (top != nullptr && placement.right > placement.left && placement.bottom > placement.top)
    top->SetSize(placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top);
  // Any other show value, 0 included, becomes SW_SHOWNORMAL, so a stored placement cannot leave
  // the frame hidden.
  ShowWindow(placement.show == SW_SHOWMINIMIZED || placement.show == SW_SHOWMAXIMIZED ? placement.show
                                                                                      : SW_SHOWNORMAL);
  if (top != nullptr) {
    if (placement.show == SW_SHOWMAXIMIZED) top->Maximize(true);
    if (placement.show == SW_SHOWMINIMIZED) top->Iconize(true);
  }
}

void CWnd::UpdateWindow() {
  if (m_pWx != nullptr) m_pWx->Update();
}

namespace {

// The object of a wx window's events; null once the object is gone.
CWnd* ObjectOf(const wxWindow* window) { return CWnd::FromHandle(HandleOfWxWindow(window)); }

// Texts are held in code page 1252. A byte such as 0xE9 (é) is not valid UTF-8 by itself and has
// to become C3 A9 first.
wxString ToWx(const std::string& text) { return wxString::FromUTF8(win::Cp1252ToUtf8(text)); }

// Sizes every view of a frame's window to fill it (one view, or the splitter's panes).
void FillWithViews(const wxWindow* window) {
  // The cast gives null both when the object has gone and when it is not a frame.
  auto* frame = dynamic_cast<CFrameWnd*>(ObjectOf(window));
  if (frame == nullptr) return;
  const wxSize size = window->GetClientSize();
  // A splitter divides the area among its panes itself; without one, every view gets the whole
  // client area.
  if (frame->m_pSplitter != nullptr) {
    frame->m_pSplitter->RecalcLayout(size.x, size.y);
    return;
  }
  for (CView* view : frame->views()) {
    if (view->GetWxWindow() != nullptr) view->GetWxWindow()->SetSize(0, 0, size.x, size.y);
  }
}

}  // namespace

CWnd* CWnd::FromHandle(HWND hWnd) {
  // Uses find rather than operator[], so looking up a dead handle does not add an empty entry.
  auto found = Windows().find(hWnd);
  return found == Windows().end() ? nullptr : found->second;
}

// Delivers at once, on the calling thread. The application sees the message first, and if it takes
// it the window never does and the caller gets 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->PreTranslateMessage(message, wParam, lParam))
    return 0;
  LRESULT result = 0;
  switch (message) {
    case WM_COMMAND:
      // 0 means some handler took the command, 1 that none did.
      return OnCommand(wParam, lParam) ? 0 : 1;
    case WM_NOTIFY:
      OnNotify(wParam, lParam, &result);
      return result;
    case WM_CLOSE:
      // A WM_CLOSE handler in the message map replaces OnClose entirely. Either may delete this
      // object, so nothing here touches a member afterwards.
      if (!DispatchWindowMessage(message, wParam, lParam, &result) && IsFrameWnd()) {
        static_cast<CFrameWnd*>(this)->OnClose();
      }
      return 0;
    default:
      if (!DispatchWindowMessage(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
      return result;
  }
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

// The result of the message is lost, and anything lParam points to must live until the GUI thread
// delivers it. FALSE means it could not be queued; a window that goes before delivery just misses
// the message.
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND handle = m_hWnd;
  return PostToGuiThread([handle, message, wParam, lParam] {
    if (CWnd* wnd = CWnd::FromHandle(handle)) wnd->SendMessage(message, wParam, lParam);
  })
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A control's notification carries its code in the high word and the
  // control in lParam; menus and accelerators are plain commands.
  const int code = lParam != 0 ? static_cast<int>(HIWORD(wParam)) : CN_COMMAND;
  // With lParam 0 the high word is ignored: wParam 0x00010064 is command 100 with CN_COMMAND. With
  // a control in lParam the same wParam is notification code 1 from control 100.
  return OnCmdMsg(LOWORD(wParam), code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr) return FALSE;
  // Lets a handler reach both the notification and the result that SendMessage returns; that
  // result stays 0 if no handler sets it.
  AFX_NOTIFY notify{pResult, header};
  // The route marker in the high word keeps notifications apart from command codes in the shared
  // OnCmdMsg path. Only the low 16 bits of the code survive, so -2 travels as 0xFFFE.
  const int code =
      static_cast<int>((static_cast<UINT>(kNotifyRoute) << 16) | (static_cast<UINT>(header->code) & 0xFFFF));
  return OnCmdMsg(static_cast<UINT>(header->idFrom), code, &notify, nullptr);
}

void CWnd::GetClientSize(int* width, int* height) const {
  *width = *height = 0;
  // Both pointers must be valid. Without a wx window the size stays 0 by 0.
  if (m_pWx != nullptr) m_pWx->GetClientSize(width, height);
}

CFrameWnd* CWnd::GetParentFrame() const {
  // The search starts at the parent, so a frame never gets itself as the answer.
  for (CWnd* w = m_pParent; w != nullptr; w = w->m_pParent) {
    if (w->IsFrameWnd()) return static_cast<CFrameWnd*>(w);
  }
  return nullptr;
}

void CWnd::SetWindowText(LPCSTR text) { m_text = text != nullptr ? text : ""; }

// ---- CFrameWnd ----

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The order is active view, this frame, application, and the first to handle the command ends
  // the search. Update requests take the same path, so an item's state comes from the object that
  // would run its command.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // A frame that does not route to the application returns FALSE here and leaves the rest of the
  // routing to its caller.
  if (RoutesToApp()) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  }
  return FALSE;
}

CFrameWnd::~CFrameWnd() {
  // The bars' layout manager sits in the frame window's event chain: it goes first.
  if (m_pWx != nullptr) {
    if (wxAuiManager* manager = wxAuiManager::GetManager(m_pWx)) {
      // UnInit takes the manager off the frame before it is deleted. The wx window itself is
      // destroyed afterwards, in ~CWnd.
      manager->UnInit();
      delete manager;
    }
  }
}

BOOL CFrameWnd::Create(LPCSTR lpszWindowName, CWnd* pParentWnd) {
  if (pParentWnd != nullptr) SetParent(pParentWnd);
  if (lpszWindowName != nullptr) m_text = lpszWindowName;
  // Headless, the frame is complete without a wx window. A second call updates the parent and text
  // but makes no second window.
  if (CurrentToolkit() != GuiToolkit::kWx || m_pWx != nullptr) return TRUE;
  auto* frame = new wxFrame(nullptr, wxID_ANY, ToWx(m_text), wxDefaultPosition, wxSize(1024, 768));
  AttachWx(frame);
  frame->Bind(wxEVT_CLOSE_WINDOW, [frame](wxCloseEvent& event) {
    CWnd* wnd = ObjectOf(frame);
    // If the object has gone or the close cannot be refused, Skip() leaves wx to destroy the
    // window in its default way.
    if (wnd == nullptr || !event.CanVeto()) {
      event.Skip();
      return;
    }
    // The wx close is refused first and WM_CLOSE decides instead: OnClose may keep the frame open,
    // or destroy the object and with it the wx window.
    event.Veto();
    wnd->SendMessage(WM_CLOSE);
  });
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent& event) {
    if (CWnd* wnd = ObjectOf(frame)) {
      // A zero high word and no control mark a plain menu command for OnCommand.
      wnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(CommandOfWxId(event.GetId())), 0));
    }
  });
  frame->Bind(wxEVT_MENU_OPEN, [frame](wxMenuEvent& event) {
    // Items are refreshed each time a menu opens, so their state is current when the user sees
    // them.
    if (auto* wnd = dynamic_cast<CFrameWnd*>(ObjectOf(frame))) wnd->UpdateWxMenu(event.GetMenu());
  });
  frame->Bind(wxEVT_SIZE, [frame](wxSizeEvent& event) {
    // Skip() lets the other size handlers, such as the bars' layout manager, run as well.
    event.Skip();
    FillWithViews(frame);
  });
  if (m_menu) frame->SetMenuBar(m_menu->ToWxMenuBar());
  return TRUE;
}

BOOL CFrameWnd::SetMenu(CMenu* pMenu) {
  // The frame keeps its own copy, so the caller still owns pMenu. Null gives an empty menu.
  m_menu = pMenu != nullptr ? pMenu->Clone() : std::make_unique<CMenu>();
  if (auto* frame = dynamic_cast<wxFrame*>(m_pWx)) {
    wxMenuBar* old = frame->GetMenuBar();
    frame->SetMenuBar(m_menu->ToWxMenuBar());
    // SetMenuBar only detaches the old bar, so it has to be deleted here; null is fine.
    delete old;
  }
  return TRUE;
}

BOOL CFrameWnd::LoadAccelTable(UINT nIDResource) {
  const ResAccelTable* table = FindAcceleratorResource(nIDResource);
  if (table == nullptr) return FALSE;
  m_nIDAccel = nIDResource;
  // Copied because SetAccelTable may later replace the entries. An unknown resource leaves the
  // current table in force.
  m_accel.assign(table->entries, table->entries + table->count);
  InstallWxAccelerators();
  return TRUE;
}

void CFrameWnd::InstallWxAccelerators() {
  if (m_pWx == nullptr) return;
  std::vector<wxAcceleratorEntry> entries;
  for (const ACCEL& a : m_accel) {
    int flags = wxACCEL_NORMAL;
    if ((a.fVirt & FSHIFT) != 0) flags |= wxACCEL_SHIFT;
    if ((a.fVirt & FCONTROL) != 0) flags |= wxACCEL_CTRL;
    if ((a.fVirt & FALT) != 0) flags |= wxACCEL_ALT;
    // Virtual keys are translated to wx codes, while entries without FVIRTKEY already hold a
    // character. A result of 0 drops the entry.
    const int key = (a.fVirt & FVIRTKEY) != 0 ? WxKeyFromVirtual(a.key) : a.key;
    if (key != 0) entries.emplace_back(flags, key, WxIdOfCommand(a.cmd));
  }
  // Installed even when empty, so that removing the last key also takes effect in wx.
  m_pWx->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void CFrameWnd::SetAccelTable(std::vector<ACCEL> table) {
  // Commands are gathered from both tables before the old one is overwritten, so a command that
  // has lost its key is relabelled too. Duplicates do no harm, as the second pass finds the label
  // already right.
  std::vector<UINT> changed;
  for (const std::vector<ACCEL>* t : {&m_accel, &table}) {
    for (const ACCEL& a : *t) changed.push_back(a.cmd);
  }
  m_accel = std::move(table);
  InstallWxAccelerators();
  if (!m_menu) return;
  // The menu shows each command's first key after a tab (on wx the label's
  // key is a shortcut too, so a removed key must leave the label).
  bool relabelled = false;
  for (UINT command : changed) {
    CMenu::Item* item = m_menu->FindItem(command);
    if (item == nullptr) continue;
    // Cuts the old key text: "Save\tCtrl+S" becomes "Save". Without a tab, find gives npos and the
    // whole label is kept.
    std::string text = item->text.substr(0, item->text.find('\t'));
    for (const ACCEL& a : m_accel) {
      if (a.cmd != command) continue;
      text += "\t" + AccelKeyText(a);
      break;
    }
    if (text != item->text) {
      item->text = std::move(text);
      relabelled = true;
    }
  }
  if (relabelled) {
    if (auto* frame = dynamic_cast<wxFrame*>(m_pWx)) {
      // wx menu labels are built from m_menu, so the whole bar is rebuilt, but only if some label
      // really changed.
      wxMenuBar* old = frame->GetMenuBar();
      frame->SetMenuBar(m_menu->ToWxMenuBar());
      delete old;
    }
  }
}

BOOL CFrameWnd::TranslateAccelerator(int virtual_key, BYTE modifiers) {
  // Other modifier bits are ignored, but these three must match exactly: a Ctrl+S entry does not
  // fire on Ctrl+Shift+S.
  const BYTE wanted = modifiers & (FSHIFT | FCONTROL | FALT);
  UINT command = 0;
  for (const ACCEL& a : m_accel) {
    if ((a.fVirt & FVIRTKEY) != 0 && a.key == virtual_key &&
        (a.fVirt & (FSHIFT | FCONTROL | FALT)) == wanted) {
      command = a.cmd;
      break;
    }
  }
  // Command 0 doubles as "no match". TRUE means that a key matched, not that a handler ran.
  if (command == 0) return FALSE;
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 1));
  return TRUE;
}

void CFrameWnd::UpdateMenu(CMenu* menu) {
  if (menu != nullptr) menu->UpdateItems(this);
}

void CFrameWnd::UpdateWxMenu(wxMenu* menu) {
  if (menu == nullptr) return;
  // A copy of the list, because the loop may destroy and insert items in the menu itself.
  const wxMenuItemList items = menu->GetMenuItems();
  size_t position = 0;
  for (wxMenuItem* item : items) {
    // Counted before separators and submenus are skipped, so it is the true menu position and a
    // replacement lands where the old item was.
    const size_t at = position++;
    if (item->IsSeparator() || item->IsSubMenu()) continue;
    CCmdUI ui;
    ui.m_nID = CommandOfWxId(item->GetId());
    ui.DoUpdate(this, TRUE);
    if (ui.check_set && !item->IsCheckable()) {
      // An item whose update sets a check shows one from now on: the toolkit
      // fixes an item's kind when it is made, so a check item takes its place.
      auto* checkable =
          new wxMenuItem(menu, item->GetId(), item->GetItemLabel(), item->GetHelp(), wxITEM_CHECK);
      menu->Destroy(item);
      item = menu->Insert(at, checkable);
      // Recorded in the frame's own menu too, since later menu bars are built from it.
      if (m_menu) m_menu->SetCheckable(ui.m_nID);
    }
    item->Enable(ui.enabled != FALSE);
    // wx allows Check() only on checkable items.
    if (item->IsCheckable()) item->Check(ui.check != 0);
    if (ui.text_set) item->SetItemLabel(ToWx(ui.text));
  }
}

void CFrameWnd::SetWindowText(LPCSTR text) {
  // The text is stored first, so it is kept without a wx window and a later Create can use it as
  // the title.
  CWnd::SetWindowText(text);
  if (auto* frame = dynamic_cast<wxFrame*>(m_pWx)) frame->SetTitle(ToWx(m_text));
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* old = m_pViewActive;
  if (pViewNew == old) return;
  // Set before the notifications, so a view that asks during OnActivateView already sees the new
  // one. The old view is told first. Without bNotify the switch is silent.
  m_pViewActive = pViewNew;
  if (!bNotify) return;
  if (old != nullptr) old->OnActivateView(FALSE, pViewNew, old);
  if (pViewNew != nullptr) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
  return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::AddView(CView* view) {
  view->SetParent(this);
  m_views.push_back(view);
  // The first view added becomes active; later ones do not take over.
  if (m_pViewActive == nullptr) SetActiveView(view);
}

void CFrameWnd::RemoveView(CView* view) {
  Erase(m_views, view);
  // The first remaining view takes over without any OnActivateView call. The removed view is not
  // deleted here.
  if (m_pViewActive == view) m_pViewActive = m_views.empty() ? nullptr : m_views.front();
}

void CFrameWnd::OnClose() {
  CDocument* doc = GetActiveDocument();
  // The document can refuse the close, for instance over unsaved changes, and then nothing has
  // been altered.
  if (doc != nullptr && !doc->CanCloseFrame(this)) return;
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd == this) {
    // Closing the main window ends the program, so every modified document must agree before any
    // is closed.
    if (!app->SaveAllModified()) return;
    app->CloseAllDocuments(FALSE);
    DestroyWindow();
    // DestroyWindow has deleted this frame, so only the local app pointer may be used from here
    // on.
    app->m_pMainWnd = nullptr;
    QuitGuiLoop(0);
    return;
  }
  // The last frame of a document closes the document (which destroys this frame).
  if (doc != nullptr) {
    int frames = 0;
    for (CView* v : doc->views()) {
      // Counts the document's views in other frames. Only zero matters: it means that this frame
      // is the last one.
      if (v->GetParentFrame() != this) ++frames;
    }
    if (frames == 0) {
      doc->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::DestroyWindow() {
  // Bars, status bar and splitter are told to let go of the frame and are not deleted here,
  // whereas the views are.
  for (CToolBar* bar : m_bars) bar->OnFrameDestroyed();
  m_bars.clear();
  if (m_pStatusBar != nullptr) {
    m_pStatusBar->OnFrameDestroyed();
    m_pStatusBar = nullptr;
  }
  if (m_pSplitter != nullptr) {
    m_pSplitter->OnFrameDestroyed();
    m_pSplitter = nullptr;
  }
  m_pViewActive = nullptr;
  std::vector<CView*> views;
  // The list is emptied before the views are deleted, so a view that removes itself from the frame
  // cannot disturb the loop.
  views.swap(m_views);
  for (CView* view : views) delete view;  // a view leaves its document as it goes
  // The frame must have been created with new, and callers must not touch it after this call.
  delete this;
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CDocument* doc = GetActiveDocument();
  // With no document, or with bAddToTitle false, the current title stays.
  if (bAddToTitle && doc != nullptr) SetWindowText(doc->GetTitle().c_str());
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL) {
  // Works on a copy, so a view may add or remove views during its first update.
  for (CView* view : std::vector<CView*>(m_views)) view->OnInitialUpdate();
  OnUpdateFrameTitle(TRUE);
}

// ---- CMDIChildWnd ----

CMDIChildWnd::~CMDIChildWnd() = default;

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  for (CWnd* w = m_pParent; w != nullptr; w = w->GetParent()) {
    if (w->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return static_cast<CMDIFrameWnd*>(w);
  }
  return nullptr;
}

void CMDIChildWnd::Relayout() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->LayoutChildren();
}

void CMDIChildWnd::MDIMaximize() {
  m_show = SW_SHOWMAXIMIZED;
  // The state is set first so that activation lays the child out maximised. Relayout is still
  // needed when the child is already active, because MDIActivate then returns early.
  MDIActivate();
  Relayout();
}

void CMDIChildWnd::MDIRestore() {
  m_show = SW_SHOWNORMAL;
  Relayout();
}

void CMDIChildWnd::MDIMinimize() {
  m_show = SW_SHOWMINIMIZED;
  CMDIFrameWnd* main = GetMDIFrame();
  // The next child that is not minimised takes over.
  if (main != nullptr && main->MDIGetActive() == this) {
    for (CMDIChildWnd* other : main->children()) {
      if (other != this && other->m_show != SW_SHOWMINIMIZED) {
        main->MDIActivate(other);
        break;
      }
    }
  }
  Relayout();
}

void CMDIChildWnd::MoveWindow(int x, int y, int width, int height) {
  // Only the normal rectangle changes, with at least 10 a side. While a child is maximised the new
  // position shows only after it is restored.
  m_normal = {x, y, std::max(width, 10), std::max(height, 10)};
  Relayout();
}

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIActivate(this);
}

BOOL CMDIChildWnd::Create(LPCSTR lpszWindowName, CWnd* pParentWnd) {
  // A parent that is already set, as by AddChild, is kept.
  if (pParentWnd != nullptr && GetParent() == nullptr) SetParent(pParentWnd);
  if (lpszWindowName != nullptr) m_text = lpszWindowName;
  CMDIFrameWnd* main = GetMDIFrame();
  if (CurrentToolkit() != GuiToolkit::kWx || m_pWx != nullptr || main == nullptr ||
      main->client_area() == nullptr) {
    return TRUE;
  }
  auto* panel = new wxPanel(main->client_area(), wxID_ANY);
  // Hidden until LayoutChildren gives it a place, so it does not flash at a default position.
  panel->Hide();
  AttachWx(panel);
  panel->Bind(wxEVT_SIZE, [panel](wxSizeEvent& event) {
    event.Skip();
    FillWithViews(panel);
  });
  return TRUE;
}

void CMDIChildWnd::DestroyWindow() {
  // Leaves the main frame's list before the base call deletes this object, so another child can
  // take over first. When the main frame itself is going, the parent is already null and this step
  // is skipped.
  if (CMDIFrameWnd* main = GetMDIFrame()) main->RemoveChild(this);
  CFrameWnd::DestroyWindow();
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CFrameWnd::OnUpdateFrameTitle(bAddToTitle);
  // The main frame's title shows only the active child's document.
  if (CMDIFrameWnd* main = GetMDIFrame(); main != nullptr && main->MDIGetActive() == this) {
    main->OnUpdateFrameTitle(bAddToTitle);
  }
}

// ---- CMDIFrameWnd ----

CMDIFrameWnd::~CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The active child, and through it its view, comes before the main frame's own handling.
  if (m_pActiveChild != nullptr && m_pActiveChild->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // The Window menu's own commands, after the child had its say.
  const bool list_item = nID >= AFX_IDM_FIRST_MDICHILD &&
                         nID < AFX_IDM_FIRST_MDICHILD + kMaxWindowListItems &&
                         nID - AFX_IDM_FIRST_MDICHILD < m_children.size();
  // A list id counts only if a child stands behind it: with three children, offsets 0 to 2 match
  // and offset 3 goes on to the ordinary route.
  if (list_item || nID == ID_WINDOW_CASCADE || nID == ID_WINDOW_TILE_HORZ) {
    if (nCode == CN_UPDATE_COMMAND_UI) {
      auto* ui = static_cast<CCmdUI*>(pExtra);
      // A non-null pHandlerInfo only asks whether a handler exists, so nothing is changed or run;
      // the same holds for CN_COMMAND below.
      if (pHandlerInfo == nullptr && ui != nullptr) {
        ui->Enable(!m_children.empty());
        if (list_item) ui->SetCheck(m_children[nID - AFX_IDM_FIRST_MDICHILD] == m_pActiveChild ? 1 : 0);
      }
      return TRUE;
    }
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo != nullptr) return TRUE;
      if (list_item) {
        CMDIChildWnd* child = m_children[nID - AFX_IDM_FIRST_MDICHILD];
        if (child->m_show == SW_SHOWMINIMIZED) child->m_show = SW_SHOWNORMAL;
        MDIActivate(child);
        // MDIActivate skips layout when the child was already active, yet its restored state still
        // has to be shown.
        LayoutChildren();
      } else if (nID == ID_WINDOW_CASCADE) {
        MDICascade();
      } else {
        MDITile();
      }
      return TRUE;
    }
  }
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  // An active child without a document gives null; the frame's own view is asked only when there
  // is no active child.
  return m_pActiveChild != nullptr ? m_pActiveChild->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  return m_pActiveChild != nullptr ? static_cast<CFrameWnd*>(m_pActiveChild) : this;
}

BOOL CMDIFrameWnd::Create(LPCSTR lpszWindowName, CWnd* pParentWnd) {
  if (!CFrameWnd::Create(lpszWindowName, pParentWnd)) return FALSE;
  // Headless there is no client panel, and the layout code then works from default sizes or does
  // nothing.
  if (m_pWx == nullptr || m_pClient != nullptr) return TRUE;
  m_pClient = new wxPanel(m_pWx, wxID_ANY);
  wxWindow* frame = m_pWx;
  m_pClient->Bind(wxEVT_SIZE, [frame](wxSizeEvent& event) {
    event.Skip();
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(ObjectOf(frame))) main->LayoutChildren();
  });
  return TRUE;
}

void CMDIFrameWnd::LayoutChildren() {
  if (m_pClient == nullptr) return;
  const wxSize size = m_pClient->GetClientSize();
  // The active child alone decides the mode: if it is maximised it fills the client area and all
  // others are hidden. Otherwise each child that is not minimised takes its normal rectangle, even
  // one marked maximised.
  const bool maximised = m_pActiveChild != nullptr && m_pActiveChild->m_show == SW_SHOWMAXIMIZED;
  for (CMDIChildWnd* child : m_children) {
    wxWindow* window = child->GetWxWindow();
    if (window == nullptr) continue;
    if (maximised ? child != m_pActiveChild : child->m_show == SW_SHOWMINIMIZED) {
      window->Hide();
    } else if (maximised) {
      window->SetSize(0, 0, size.x, size.y);
      window->Show();
    } else {
      const CMDIChildWnd::Placement& p = child->m_normal;
      window->SetSize(p.x, p.y, p.width, p.height);
      window->Show();
    }
  }
  // Normal children may overlap, so the active one is raised last.
  if (m_pActiveChild != nullptr && m_pActiveChild->GetWxWindow() != nullptr)
    m_pActiveChild->GetWxWindow()->Raise();
}

void CMDIFrameWnd::MDICascade() {
  constexpr int kStep = 24;
  int width = 640;
  int height = 480;
  if (m_pClient != nullptr) m_pClient->GetClientSize(&width, &height);
  int i = 0;
  for (CMDIChildWnd* child : m_children) {
    child->m_show = SW_SHOWNORMAL;
    // Each child gets two thirds of the client area, one step further down and right. In a 900 by
    // 600 client the third child sits at 48,48 and measures 600 by 400. Minimised children are
    // restored too.
    child->m_normal = {i * kStep, i * kStep, std::max(10, width * 2 / 3), std::max(10, height * 2 / 3)};
    ++i;
  }
  LayoutChildren();
}

void CMDIFrameWnd::MDITile() {
  int width = 640;
  int height = 480;
  if (m_pClient != nullptr) m_pClient->GetClientSize(&width, &height);
  const int count = static_cast<int>(m_children.size());
  int i = 0;
  for (CMDIChildWnd* child : m_children) {
    // Full-width bands from top to bottom: three children in a height of 600 get 200 each, at 0,
    // 200 and 400. With very many children the minimum of 10 wins and the last bands run past the
    // bottom.
    const int band = std::max(10, height / std::max(1, count));
    child->m_show = SW_SHOWNORMAL;
    child->m_normal = {0, i * band, std::max(10, width), band};
    ++i;
  }
  LayoutChildren();
}

namespace {
// Covers the whole reserved range, so entries left by windows that have since closed are
// recognised too.
bool IsWindowListId(UINT id) {
  return id >= AFX_IDM_FIRST_MDICHILD && id < AFX_IDM_FIRST_MDICHILD + kMaxWindowListItems;
}
}  // namespace

void CMDIFrameWnd::UpdateMenu(CMenu* menu) {
  if (menu != nullptr &&
      (menu->FindItem(ID_WINDOW_CASCADE) != nullptr || menu->FindItem(ID_WINDOW_TILE_HORZ) != nullptr)) {
    // Rebuild the list part: the items before it stay.
    CMenu rebuilt;
    for (const CMenu::Item& item : menu->items()) {
      // Drops the old window entries but keeps separators, whatever their id.
      if (IsWindowListId(item.id) && (item.flags & MF_SEPARATOR) == 0) continue;
      if (item.popup) {
        std::unique_ptr<CMenu> sub = item.popup->Clone();
        rebuilt.AppendMenu(MF_POPUP, sub.get(), item.text.c_str());
      } else {
        rebuilt.AppendMenu(item.flags, item.id, item.text.c_str());
      }
    }
    const std::vector<std::string> texts = WindowListTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
      rebuilt.AppendMenu(MF_STRING, AFX_IDM_FIRST_MDICHILD + static_cast<UINT>(i), texts[i].c_str());
    }
    *menu = std::move(rebuilt);
  }
  // Runs after the rebuild so that the new entries are updated along with the rest.
  CFrameWnd::UpdateMenu(menu);
}

void CMDIFrameWnd::UpdateWxMenu(wxMenu* menu) {
  if (menu != nullptr && (menu->FindItem(WxIdOfCommand(ID_WINDOW_CASCADE)) != nullptr ||
                          menu->FindItem(WxIdOfCommand(ID_WINDOW_TILE_HORZ)) != nullptr)) {
    // Iterates over a copy because Destroy() changes the menu's own list.
    for (wxMenuItem* item : wxMenuItemList(menu->GetMenuItems())) {
      if (IsWindowListId(CommandOfWxId(item->GetId()))) menu->Destroy(item);
    }
    const std::vector<std::string> texts = WindowListTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
      // Made checkable from the start, so the update below can tick the active window without
      // swapping the item.
      menu->AppendCheckItem(WxIdOfCommand(AFX_IDM_FIRST_MDICHILD + static_cast<UINT>(i)), ToWx(texts[i]));
    }
  }
  CFrameWnd::UpdateWxMenu(menu);
}

std::vector<std::string> CMDIFrameWnd::WindowListTexts() const {
  std::vector<std::string> texts;
  // The position in this list is also the offset of the command id, so the order must match
  // m_children. A second child showing "Report" gives "&2 Report".
  for (size_t i = 0; i < m_children.size() && i < kMaxWindowListItems; ++i) {
    CDocument* doc = m_children[i]->GetActiveDocument();
    texts.push_back("&" + std::to_string(i + 1) + " " +
                    (doc != nullptr ? doc->GetTitle() : m_children[i]->GetWindowText()));
  }
  return texts;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) {
  // Returns without any layout, so callers that have changed a child's m_show must lay out
  // themselves.
  if (child == m_pActiveChild) return;
  CMDIChildWnd* old = m_pActiveChild;
  // Changed before the notifications, and the old view is told before the new one. A null child
  // leaves no active child.
  m_pActiveChild = child;
  if (old != nullptr && old->GetActiveView() != nullptr) {
    old->GetActiveView()->OnActivateView(FALSE, child != nullptr ? child->GetActiveView() : nullptr,
                                         old->GetActiveView());
  }
  if (child != nullptr && child->GetActiveView() != nullptr) {
    child->GetActiveView()->OnActivateView(TRUE, child->GetActiveView(),
                                           old != nullptr ? old->GetActiveView() : nullptr);
  }
  LayoutChildren();
  OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::MDINext() {
  if (m_children.empty()) return;
  auto it = std::find(m_children.begin(), m_children.end(), m_pActiveChild);
  // Wraps from the last child to the first, and starts at the first when none is active. The short
  // circuit keeps it from stepping past the end.
  if (it == m_children.end() || ++it == m_children.end()) it = m_children.begin();
  MDIActivate(*it);
}

void CMDIFrameWnd::AddChild(CMDIChildWnd* child) {
  child->SetParent(this);
  // A new child cascades from the last one; it opens maximised when the
  // active child is (or when it is the first).
  constexpr int kStep = 24;
  const int n = static_cast<int>(m_children.size());
  int width = 640;
  int height = 480;
  if (m_pClient != nullptr) m_pClient->GetClientSize(&width, &height);
  // The count is taken before the child is added: the third child has n = 2 and opens at 48,48.
  child->m_normal = {n * kStep, n * kStep, std::max(10, width * 2 / 3), std::max(10, height * 2 / 3)};
  child->m_show = m_pActiveChild == nullptr || m_pActiveChild->m_show == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED
                                                                                          : SW_SHOWNORMAL;
  // The child is only listed here; it is neither activated nor laid out.
  m_children.push_back(child);
}

void CMDIFrameWnd::RemoveChild(CMDIChildWnd* child) {
  Erase(m_children, child);
  if (m_pActiveChild == child) {
    // Cleared first so that MDIActivate sees no old child and sends no deactivation to the view
    // that is leaving. The child added last takes over.
    m_pActiveChild = nullptr;
    MDIActivate(m_children.empty() ? nullptr : m_children.back());
  }
}

void CMDIFrameWnd::OnClose() { CFrameWnd::OnClose(); }

void CMDIFrameWnd::DestroyWindow() {
  std::vector<CMDIChildWnd*> children;
  children.swap(m_children);
  m_pActiveChild = nullptr;
  for (CMDIChildWnd* child : children) {
    // With the list emptied and the parent cleared, the child's DestroyWindow does not call
    // RemoveChild, which would activate one sibling after another during the teardown.
    child->SetParent(nullptr);
    child->DestroyWindow();
  }
  CFrameWnd::DestroyWindow();
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CWinApp* app = AfxGetApp();
  std::string title = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "";
  CDocument* doc = GetActiveDocument();
  if (bAddToTitle && doc != nullptr) {
    // The separator appears only between two parts: "App - Report" with an application name,
    // "Report" without one.
    title += title.empty() ? "" : " - ";
    title += doc->GetTitle();
  }
  SetWindowText(title.c_str());
}

}  // namespace kro::ui
