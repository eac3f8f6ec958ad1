/*
 * Turns help requests on a dialog's controls into WinHelp pop-ups. A request sent to a child
 * control is caught by HelpChildProc and passed to the parent, whose message map leads to
 * HelpForItem; a right click is matched to a control by its screen point instead. Both lookups
 * answer 1 when they opened nothing, and the plain dialog then opens help with id 0, while the
 * sheet ignores that answer. Each subclassed child carries its earlier window procedure as a
 * window property.
 */
#include "wordproc/dialogs/help_dialog.h"

#include "platform/ui/win_app.h"

namespace scrivane {

using kro::ui::HELPINFO;

namespace {

// The window property that holds a subclassed control's previous procedure.
const kro::ui::ATOM g_help_atom = kro::ui::GlobalAddAtom("SubClassedForHelp");

// Gives an empty string, not null, when there is no application object or no help path.
LPCSTR HelpFile() {
  kro::ui::CWinApp* app = kro::ui::AfxGetApp();
  return app != nullptr && app->m_pszHelpFilePath != nullptr ? app->m_pszHelpFilePath : "";
}

// Opens the help pop-up of `control` with the pairs (id, help id, 0, 0).
void OpenHelp(HWND control, UINT command, DWORD help_id) {
  const DWORD pairs[4] = {static_cast<DWORD>(kro::ui::GetWindowLongPtr(control, kro::ui::GWL_ID)), help_id, 0,
                          0};
  kro::ui::WinHelp(control, HelpFile(), command, reinterpret_cast<ULONG_PTR>(pairs));
}

}  // namespace

BEGIN_MESSAGE_MAP(QmHelpDialog, kro::ui::CDialog)
ON_MESSAGE(kro::ui::WM_HELP, OnHelpInfo)
ON_MESSAGE(kro::ui::WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

void QmHelpDialog::DoDataExchange(kro::ui::CDataExchange* pDX) { kro::ui::CDialog::DoDataExchange(pDX); }

BOOL QmHelpDialog::OnInitDialog() {
  kro::ui::CDialog::OnInitDialog();
  ModifyStyleEx(0, kro::ui::WS_EX_CONTEXTHELP);
  // Only children that exist at this moment are subclassed; a control created later keeps its own
  // handling of WM_HELP.
  HelpSubclassChildren(m_hWnd);
  return TRUE;
}

LRESULT QmHelpDialog::OnHelpInfo(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
  if (info == nullptr) return FALSE;
  if (HelpForItem(info) == 1) {
    // No context: the help still shows its own "no topic" pop-up.
    OpenHelp(static_cast<HWND>(info->hItemHandle), kro::ui::HELP_WM_HELP, 0);
  }
  return FALSE;
}

LRESULT QmHelpDialog::OnContextMenu(WPARAM, LPARAM lParam) {
  // The halves are signed, since screen coordinates can be negative on a monitor left of or above
  // the primary one: 0xFFF6 must read as -10, not 65526.
  const int x = static_cast<int16_t>(kro::ui::LOWORD(static_cast<WPARAM>(lParam)));
  const int y = static_cast<int16_t>(kro::ui::HIWORD(static_cast<WPARAM>(lParam)));
  if (HelpForPoint(m_hWnd, x, y) == 1) {
    // A point over no control at all opens nothing.
    if (HWND control = ChildControlAtPoint(m_hWnd, x, y)) OpenHelp(control, kro::ui::HELP_CONTEXTMENU, 0);
  }
  return 0;
}

void QmHelpDialog::DialogOkOnDoubleClick() { OnOK(); }

void HelpSubclassChildren(HWND dialog) {
  for (HWND child = kro::ui::GetWindow(dialog, kro::ui::GW_CHILD); child != nullptr;
       child = kro::ui::GetWindow(child, kro::ui::GW_HWNDNEXT)) {
    // Run this once per dialog. A second pass would store HelpChildProc as its own previous
    // procedure, and the forwarding would then never end.
    const LONG_PTR previous =
        kro::ui::SetWindowLongPtr(child, kro::ui::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HelpChildProc));
    kro::ui::SetProp(child, g_help_atom, reinterpret_cast<HANDLE>(previous));
  }
}

LRESULT HelpChildProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<kro::ui::WNDPROC>(kro::ui::GetProp(hWnd, g_help_atom));
  if (message == kro::ui::WM_HELP) {
    // The control's own procedure doesn't see the message; the parent opens the help and the
    // answer 1 marks it as handled.
    kro::ui::SendMessage(kro::ui::GetParent(hWnd), message, wParam, lParam);
    return 1;
  }
  // The previous procedure still gets this last message, and the property goes only afterwards,
  // when no later message needs it.
  if (message == kro::ui::WM_NCDESTROY) {
    const LRESULT result = kro::ui::CallWindowProc(previous, hWnd, message, wParam, lParam);
    kro::ui::RemoveProp(hWnd, g_help_atom);
    return result;
  }
  return kro::ui::CallWindowProc(previous, hWnd, message, wParam, lParam);
}

int HelpForItem(const HELPINFO* info) {
  auto control = static_cast<HWND>(info->hItemHandle);
  const DWORD help_id = kro::ui::GetWindowContextHelpId(control);
  if (help_id == 0) return 1;
  OpenHelp(control, kro::ui::HELP_WM_HELP, help_id);
  return 0;
}

int HelpForPoint(HWND dialog, int x, int y) {
  HWND control = ChildControlAtPoint(dialog, x, y);
  // A point over no control and a control without a help id both answer 1. OnContextMenu looks the
  // control up again to tell them apart.
  const DWORD help_id = control != nullptr ? kro::ui::GetWindowContextHelpId(control) : 0;
  if (help_id == 0) return 1;
  OpenHelp(control, kro::ui::HELP_CONTEXTMENU, help_id);
  return 0;
}

HWND ChildControlAtPoint(HWND parent, int x, int y) {
  const kro::ui::POINT point{x, y};
  for (HWND child = kro::ui::GetWindow(parent, kro::ui::GW_CHILD); child != nullptr;
       child = kro::ui::GetWindow(child, kro::ui::GW_HWNDNEXT)) {
    // A static text that overlaps a control is passed over, so the control behind it can still be
    // found.
    if (static_cast<DWORD>(kro::ui::GetWindowLongPtr(child, kro::ui::GWL_ID)) == kStaticControlId) continue;
    kro::ui::RECT rect;
    if (kro::ui::GetWindowRect(child, &rect) && kro::ui::PtInRect(&rect, point)) return child;
  }
  return nullptr;
}

// --- Sheets -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmHelpSheet, kro::ui::CPropertySheet)
ON_MESSAGE(kro::ui::WM_HELP, OnHelp)
ON_MESSAGE(kro::ui::WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

BOOL QmHelpSheet::OnInitDialog() {
  kro::ui::CPropertySheet::OnInitDialog();
  ModifyStyleEx(0, kro::ui::WS_EX_CONTEXTHELP);
  return TRUE;
}

LRESULT QmHelpSheet::OnHelp(WPARAM, LPARAM lParam) {
  HelpForItem(reinterpret_cast<const kro::ui::HELPINFO*>(lParam));
  return TRUE;
}

LRESULT QmHelpSheet::OnContextMenu(WPARAM, LPARAM lParam) {
  // The point is matched against the active page's children, not the sheet's own buttons.
  if (kro::ui::CPropertyPage* page = GetActivePage())
    HelpForPoint(page->GetSafeHwnd(), static_cast<int16_t>(lParam & 0xFFFF),
                 static_cast<int16_t>((lParam >> 16) & 0xFFFF));
  return TRUE;
}

}  // namespace scrivane
