// Help mode, the frame's help commands and the help pop-up's texts.
#include "platform/ui/context_help.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/toolbar.h>
#include <wx/aui/auibar.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "platform/ui/dialog.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wx_start.h"

namespace kro::ui {

const char kNoHelpFile[] = "No help file is installed, so there is no more help on this item.";

namespace {

HelpTextSource g_source = nullptr;
// The mode and its frame are set together in FrameHelpCommand and cleared together in
// FrameCancelHelpMode. The frame is not owned and is used only while the mode is on.
bool g_helpMode = false;
CFrameWnd* g_helpFrame = nullptr;

void ShowHelp(ULONG_PTR context) {
  if (CWinApp* app = AfxGetApp()) {
    app->WinHelp(context, HELP_CONTEXT);
  } else {
    WinHelp(nullptr, "", HELP_CONTEXT, context);
  }
}

// The layer's object of a wx window or of the nearest of its parents.
CWnd* ObjectAt(wxWindow* window) {
  // Many wx windows have no object of the layer, so the search climbs until a parent has one; null
  // means the click belongs to nothing the layer knows.
  for (wxWindow* w = window; w != nullptr; w = w->GetParent()) {
    if (CWnd* wnd = CWnd::FromHandle(HandleOfWxWindow(w))) return wnd;
  }
  return nullptr;
}

bool IsToolBar(wxWindow* window) {
  for (wxWindow* w = window; w != nullptr; w = w->GetParent()) {
    if (dynamic_cast<wxToolBar*>(w) != nullptr || dynamic_cast<wxAuiToolBar*>(w) != nullptr) return true;
    // Stops at the top-level window, so a tool bar further up, beyond a dialog's own window, does
    // not count.
    if (w->IsTopLevel()) break;
  }
  return false;
}

// Sees the clicks and keys of help mode before any window does.
class HelpModeFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    // The filter stays installed once added, so outside help mode it must let everything through.
    if (!g_helpMode) return Event_Skip;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
      FrameCancelHelpMode();
      return Event_Processed;
    }
    if (type != wxEVT_LEFT_DOWN) return Event_Skip;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    // A tool bar button sends its command, which help mode takes.
    if (window == nullptr || IsToolBar(window)) return Event_Skip;
    CWnd* wnd = ObjectAt(window);
    if (wnd == nullptr) {
      FrameCancelHelpMode();
      return Event_Skip;
    }
    const wxPoint at = static_cast<wxMouseEvent&>(event).GetPosition();
    // The point is packed with x in the low word and y in the high word: (10, 20) becomes
    // 0x0014000A.
    ULONG_PTR context = static_cast<ULONG_PTR>(
        wnd->SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y))));
    // A window without a context of its own gets the frame's: a frame with ID 128 gives 0x20000 +
    // 0x80 = 0x20080. This must come before the cancel below, which clears g_helpFrame.
    if (context == 0)
      context = HID_BASE_RESOURCE + (g_helpFrame != nullptr ? g_helpFrame->GetDlgCtrlID() : 0);
    // The mode ends before the help shows, or clicks and keys in the pop-up would be taken as help
    // requests too.
    FrameCancelHelpMode();
    ShowHelp(context);
    return Event_Processed;
  }
};

HelpModeFilter* Filter() {
  static HelpModeFilter* filter = nullptr;
  // Added on first use and never removed; a second filter would see each event again.
  if (filter == nullptr) {
    filter = new HelpModeFilter;
    wxEvtHandler::AddFilter(filter);
  }
  return filter;
}

}  // namespace

void CWinApp::WinHelp(ULONG_PTR dwData, UINT nCmd) {
  // Qualified because the member of the same name hides the free function.
  kro::ui::WinHelp(m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr, m_pszHelpFilePath, nCmd,
                   dwData);
}

BOOL FrameHelpCommand(CFrameWnd* frame, UINT nID) {
  switch (nID) {
    case ID_CONTEXT_HELP:
      g_helpMode = true;
      g_helpFrame = frame;
      if (CurrentToolkit() == GuiToolkit::kWx && wxTheApp != nullptr) {
        Filter();
        wxSetCursor(wxCursor(wxCURSOR_QUESTION_ARROW));
      }
      return TRUE;
    case ID_HELP:
      ShowHelp(HID_BASE_RESOURCE + (frame != nullptr ? frame->GetDlgCtrlID() : 0));
      return TRUE;
    case ID_HELP_INDEX:
    case ID_DEFAULT_HELP:
      // Without an application object nothing opens, but the command still counts as handled.
      if (CWinApp* app = AfxGetApp()) app->WinHelp(0, nID == ID_HELP_INDEX ? HELP_INDEX : HELP_FINDER);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL FrameHelpModeCommand(UINT nID) {
  // ID 0 is no command and leaves the mode on. Any other is shown as help in place of running:
  // command 100 asks for context 0x10064.
  if (!g_helpMode || nID == 0) return FALSE;
  FrameCancelHelpMode();
  ShowHelp(HID_BASE_COMMAND + nID);
  return TRUE;
}

BOOL FrameInHelpMode() { return g_helpMode ? TRUE : FALSE; }

void FrameCancelHelpMode() {
  if (!g_helpMode) return;
  g_helpMode = false;
  g_helpFrame = nullptr;
  if (CurrentToolkit() == GuiToolkit::kWx && wxTheApp != nullptr) wxSetCursor(wxNullCursor);
}

void SetHelpTextSource(HelpTextSource source) { g_source = source; }

std::string HelpTextOf(ULONG_PTR context) { return g_source != nullptr ? g_source(context) : std::string(); }

}  // namespace kro::ui
