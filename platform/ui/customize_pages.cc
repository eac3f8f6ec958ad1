// The Toolbars and Keyboard pages.
#include "platform/ui/customize_pages.h"

#include <gtk/gtk.h>
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/window.h>

#include <algorithm>
#include <iterator>

#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/ui/wx_start.h"
#include "platform/win/string_table.h"

namespace kro::ui {
namespace {

// The ID shared by the fixed texts, which no code looks up. A text that changes, such as
// kKeyboardAssignedTo, needs an ID of its own.
constexpr UINT kStatic = 0xFFFF;
constexpr DWORD kAutoCheck = 0x3;
constexpr BYTE kModifiers = FSHIFT | FCONTROL | FALT;

const char* const kCommandColumns[] = {"Command", "Keys"};

std::string BarName(const CToolBar* bar) {
  const std::string text = bar->GetWindowText();
  return text.empty() ? "Toolbar " + std::to_string(bar->bar_id()) : text;
}

// A menu item's text without its mnemonic marks and its key text.
std::string PlainMenuText(const std::string& text) {
  // "Save &As...\tF12" becomes "Save As": the text is cut at the tab, the mark is skipped and the
  // trailing dots are dropped. An '&' at the very end has nothing to mark and is kept.
  std::string plain;
  const std::string shown = text.substr(0, text.find('\t'));
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '&' && i + 1 < shown.size()) ++i;  // "&&" shows one '&'
    plain.push_back(shown[i]);
  }
  while (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, "...") == 0) plain.resize(plain.size() - 3);
  return plain;
}

void CollectMenuCommands(const CMenu& menu, std::vector<CKeyboardPage::Command>* out) {
  // Goes through the menus depth first and adds to one list, so the commands stand in menu order.
  // A command found in several menus is listed once, under the name met first.
  for (const CMenu::Item& item : menu.items()) {
    if (item.popup) {
      CollectMenuCommands(*item.popup, out);
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id != 0 && item.id <= 0xFFFF &&
               !(item.id >= AFX_IDM_FIRST_MDICHILD &&
                 item.id < AFX_IDM_FIRST_MDICHILD + kMaxWindowListItems)) {
      // (an accelerator holds a 16-bit command; the window list's items come and go)
      const bool listed =
          std::any_of(out->begin(), out->end(), [&](const auto& c) { return c.id == item.id; });
      if (!listed) out->push_back({item.id, PlainMenuText(item.text)});
    }
  }
}

bool SameKey(const ACCEL& a, const ACCEL& b) {
  // The command is left out on purpose: callers use this to find who holds a key. FVIRTKEY is
  // compared because the same number means a character without it and a virtual key with it. Other
  // bits, such as FNOINVERT, do not make a different key.
  return a.key == b.key && (a.fVirt & (kModifiers | FVIRTKEY)) == (b.fVirt & (kModifiers | FVIRTKEY));
}

}  // namespace

// ---- Toolbars ---------------------------------------------------------------

CToolbarsPage::CToolbarsPage(CFrameWnd* frame) : CPropertyPage(0), m_frame(frame) {
  if (m_frame != nullptr) {
    for (CToolBar* bar : m_frame->control_bars()) {
      // Keeps the check box IDs, which count up from kToolbarsFirstCheck, within the number set
      // aside for them.
      if (m_names.size() == kToolbarsMaxBars) break;
      m_names.push_back(BarName(bar));
    }
  }
  m_controls.push_back({ControlKind::kText, kStatic, "Show these tool bars:", 0, 0, 0, 0, nullptr, 0});
  // Starts only when m_names is complete: the controls keep c_str() pointers, and a vector that
  // grows may move its strings. Box i stands for bar i of the frame, which OnInitDialog and OnOK
  // rely on.
  for (size_t i = 0; i < m_names.size(); ++i) {
    m_controls.push_back({ControlKind::kCheck, static_cast<UINT>(kToolbarsFirstCheck + i), m_names[i].c_str(),
                          kAutoCheck, 0, 0, 0, nullptr, 0});
  }
  if (m_names.empty())
    m_controls.push_back({ControlKind::kText, kStatic, "(no tool bars)", 0, 0, 0, 0, nullptr, 0});
  // Taken last, since another push_back could move the array that m_controls.data() points to.
  m_template = {0, "Toolbars", "MS Sans Serif", 8, 200, 160, 0, 0, m_controls.data(), m_controls.size()};
  m_builtin = &m_template;
}

BOOL CToolbarsPage::OnInitDialog() {
  const std::vector<CToolBar*> bars = m_frame != nullptr ? m_frame->control_bars() : std::vector<CToolBar*>{};
  // The bars are read afresh here, so the second bound covers a frame that has fewer bars now than
  // when the page was built.
  for (size_t i = 0; i < m_names.size() && i < bars.size(); ++i) {
    CheckDlgButton(static_cast<int>(kToolbarsFirstCheck + i),
                   bars[i]->visible() ? BST_CHECKED : BST_UNCHECKED);
  }
  return TRUE;
}

void CToolbarsPage::OnOK() {
  if (m_frame == nullptr) return;
  // Position i holds the wish for bar i, in the order of the frame's bars. Nothing is shown or
  // hidden until ShowBars gets the whole list.
  std::vector<bool> shown;
  for (size_t i = 0; i < m_names.size(); ++i) {
    shown.push_back(IsDlgButtonChecked(static_cast<int>(kToolbarsFirstCheck + i)) == BST_CHECKED);
  }
  CToolBarManager(m_frame).ShowBars(shown);
}

// ---- Keyboard ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKeyboardPage, CPropertyPage)
ON_NOTIFY(NM_CLICK, kKeyboardCommands, OnSelectCommand)
ON_CBN_SELCHANGE(kKeyboardKey, OnKeyChanged)
ON_COMMAND(kKeyboardCtrl, OnKeyChanged)
ON_COMMAND(kKeyboardShift, OnKeyChanged)
ON_COMMAND(kKeyboardAlt, OnKeyChanged)
ON_COMMAND(kKeyboardAssign, OnAssign)
ON_COMMAND(kKeyboardRemove, OnRemove)
ON_COMMAND(kKeyboardReset, OnReset)
END_MESSAGE_MAP()

const std::vector<int>& CKeyboardPage::OfferedKeys() {
  // Built once and never reordered: a row of the key box is an index into this list, and ChosenKey
  // turns it back into a key. Letters and digits serve as their own virtual key codes, and F1 to
  // F12 are consecutive.
  static const std::vector<int> keys = [] {
    std::vector<int> list;
    for (int k = 'A'; k <= 'Z'; ++k) list.push_back(k);
    for (int k = '0'; k <= '9'; ++k) list.push_back(k);
    for (int k = 0; k < 12; ++k) list.push_back(VK_F1 + k);
    for (int k : {VK_INSERT, VK_DELETE, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_RETURN}) list.push_back(k);
    return list;
  }();
  return keys;
}

CKeyboardPage::CKeyboardPage(CFrameWnd* frame) : CPropertyPage(0), m_frame(frame) {
  if (m_frame != nullptr) {
    // A working copy. Assign, Remove and Reset change only this; the frame keeps its own table
    // until OnOK hands this one over.
    m_table = m_frame->GetAccelTable();
    if (const CMenu* menu = m_frame->GetMenu()) CollectMenuCommands(*menu, &m_commands);
    for (const ACCEL& a : m_table) {
      const bool listed =
          std::any_of(m_commands.begin(), m_commands.end(), [&](const auto& c) { return c.id == a.cmd; });
      // Commands reachable only by a key are added after the menu's, with an empty name that the
      // next loop fills in.
      if (!listed) m_commands.push_back({a.cmd, std::string()});
    }
  }
  for (Command& command : m_commands) {
    if (!command.name.empty()) continue;
    // The status text: "prompt\ntip"; the tip is the shorter name.
    char buffer[512];
    const int n = LoadStringA(nullptr, command.id, buffer, sizeof buffer);
    const std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    const size_t newline = text.find('\n');
    // "Open a file\nOpen" gives "Open". Without a newline, or with nothing after it, the part
    // before it is used, and if that is empty too the number stands in, as in "Command 120".
    command.name = newline != std::string::npos && newline + 1 < text.size() ? text.substr(newline + 1)
                                                                             : text.substr(0, newline);
    if (command.name.empty()) command.name = "Command " + std::to_string(command.id);
  }
  for (int key : OfferedKeys()) m_keyNames.push_back(VirtualKeyName(key));
  // A second loop, because pointers taken while m_keyNames was still growing could be left
  // dangling.
  for (const std::string& name : m_keyNames) m_keyItems.push_back(name.c_str());
  m_controls = {
      {ControlKind::kText, kStatic, "&Commands:", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kListView, kKeyboardCommands, "", 0, 0, 0, 0, kCommandColumns,
       std::size(kCommandColumns)},
      {ControlKind::kText, kStatic, "Current &keys:", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kList, kKeyboardCurrentKeys, "", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kButton, kKeyboardRemove, "&Remove", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kCombo, kKeyboardKey, "&New key:", CBS_DROPDOWNLIST, 0, 0, 0, m_keyItems.data(),
       m_keyItems.size()},
      {ControlKind::kCheck, kKeyboardCtrl, "C&trl", kAutoCheck, 0, 0, 0, nullptr, 0},
      {ControlKind::kCheck, kKeyboardShift, "S&hift", kAutoCheck, 0, 0, 0, nullptr, 0},
      {ControlKind::kCheck, kKeyboardAlt, "A&lt", kAutoCheck, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kKeyboardAssignedTo, "", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kButton, kKeyboardAssign, "&Assign", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kButton, kKeyboardReset, "Reset A&ll", 0, 0, 0, 0, nullptr, 0},
  };
  m_template = {0, "Keyboard", "MS Sans Serif", 8, 280, 290, 0, 0, m_controls.data(), m_controls.size()};
  m_builtin = &m_template;
}

BOOL CKeyboardPage::OnInitDialog() {
  if (CDialogItem* list = GetDlgItem(static_cast<int>(kKeyboardCommands))) {
    // Row i is m_commands[i]; SelectedCommand and Refill depend on that, so the list must not be
    // sorted. The keys column is left to Refill.
    for (size_t i = 0; i < m_commands.size(); ++i) {
      list->InsertItem(static_cast<int>(i), m_commands[i].name.c_str());
    }
  }
  Refill();
  return TRUE;
}

std::string CKeyboardPage::KeysOf(UINT command) const {
  std::string keys;
  for (const ACCEL& a : m_table) {
    if (a.cmd != command) continue;
    if (!keys.empty()) keys += ", ";
    keys += AccelKeyText(a);
  }
  return keys;
}

std::string CKeyboardPage::NameOf(UINT command) const {
  for (const Command& c : m_commands) {
    if (c.id == command) return c.name;
  }
  // Reached for a command that has a key but no row, which can happen after a reset brings back
  // keys from the resource.
  return "Command " + std::to_string(command);
}

int CKeyboardPage::SelectedCommand() const {
  const CDialogItem* list = GetDlgItem(static_cast<int>(kKeyboardCommands));
  const int sel = list != nullptr ? list->GetCurSel() : LB_ERR;
  // Turns both an empty selection and a row out of range into -1, so callers need only one test
  // before indexing m_commands.
  return sel >= 0 && sel < static_cast<int>(m_commands.size()) ? sel : -1;
}

// The keys column, the selected command's keys and what the chosen key does.
void CKeyboardPage::Refill() {
  // Must run after each change of m_table, since the column, the key list and the assignment text
  // are all derived from it.
  if (CDialogItem* list = GetDlgItem(static_cast<int>(kKeyboardCommands))) {
    for (size_t i = 0; i < m_commands.size(); ++i) {
      list->SetItemText(static_cast<int>(i), 1, KeysOf(m_commands[i].id).c_str());
    }
  }
  ShowKeysOfSelection();
  OnKeyChanged();
}

void CKeyboardPage::ShowKeysOfSelection() {
  CDialogItem* keys = GetDlgItem(static_cast<int>(kKeyboardCurrentKeys));
  if (keys == nullptr) return;
  keys->ResetContent();
  // m_shownKeys is kept in step with the rows of the key list, so OnRemove can go from a row to
  // the exact key without reading its text.
  m_shownKeys.clear();
  const int sel = SelectedCommand();
  if (sel >= 0) {
    for (const ACCEL& a : m_table) {
      if (a.cmd != m_commands[static_cast<size_t>(sel)].id) continue;
      m_shownKeys.push_back(a);
      keys->AddString(AccelKeyText(a).c_str());
    }
  }
  // The first key is selected at once, so that Remove has something to act on whenever it is
  // enabled.
  if (!m_shownKeys.empty()) keys->SetCurSel(0);
  if (CDialogItem* remove = GetDlgItem(static_cast<int>(kKeyboardRemove))) {
    remove->EnableWindow(m_shownKeys.empty() ? FALSE : TRUE);
  }
}

void CKeyboardPage::OnSelectCommand(NMHDR*, LRESULT* result) {
  ShowKeysOfSelection();
  // Needed here as well, because the Assign button depends on the selected command and not only on
  // the chosen key.
  OnKeyChanged();
  if (result != nullptr) *result = 0;
}

bool CKeyboardPage::ChosenKey(ACCEL* accel) const {
  const CDialogItem* box = GetDlgItem(static_cast<int>(kKeyboardKey));
  const int index = box != nullptr ? box->GetCurSel() : LB_ERR;
  const std::vector<int>& keys = OfferedKeys();
  if (index < 0 || index >= static_cast<int>(keys.size())) return false;
  BYTE flags = FVIRTKEY;
  if (IsDlgButtonChecked(static_cast<int>(kKeyboardCtrl)) == BST_CHECKED) flags |= FCONTROL;
  if (IsDlgButtonChecked(static_cast<int>(kKeyboardShift)) == BST_CHECKED) flags |= FSHIFT;
  if (IsDlgButtonChecked(static_cast<int>(kKeyboardAlt)) == BST_CHECKED) flags |= FALT;
  const int key = keys[static_cast<size_t>(index)];
  // F5 alone is accepted, and so is Ctrl+Shift+A. Shift+A and Delete alone are refused, since
  // Shift does not count as enough. On refusal *accel is left as it was.
  const bool function_key = key >= VK_F1 && key < VK_F1 + 12;
  // Without Ctrl or Alt only a function key is free: the others type or
  // move in the document.
  if (!function_key && (flags & (FCONTROL | FALT)) == 0) return false;
  *accel = ACCEL{flags, static_cast<WORD>(key), 0};
  return true;
}

void CKeyboardPage::OnKeyChanged() {
  ACCEL chosen{};
  const bool valid = ChosenKey(&chosen);
  std::string text;
  if (valid) {
    // Looks in the working copy, so a key assigned a moment ago already shows its new command. An
    // invalid choice leaves the text empty.
    const auto owner =
        std::find_if(m_table.begin(), m_table.end(), [&](const ACCEL& a) { return SameKey(a, chosen); });
    text = owner != m_table.end() ? "Currently assigned to: " + NameOf(owner->cmd) : "Currently unassigned";
  }
  SetDlgItemText(static_cast<int>(kKeyboardAssignedTo), text.c_str());
  if (CDialogItem* assign = GetDlgItem(static_cast<int>(kKeyboardAssign))) {
    assign->EnableWindow(valid && SelectedCommand() >= 0 ? TRUE : FALSE);
  }
}

void CKeyboardPage::OnAssign() {
  ACCEL chosen{};
  const int sel = SelectedCommand();
  if (sel < 0 || !ChosenKey(&chosen)) return;
  // The number fits a WORD: commands from the menu were limited to 0xFFFF when collected, and the
  // others came from accelerator entries. It is set after ChosenKey, which fills in 0.
  chosen.cmd = static_cast<WORD>(m_commands[static_cast<size_t>(sel)].id);
  // A key runs one command: the one that had it loses it.
  std::erase_if(m_table, [&](const ACCEL& a) { return SameKey(a, chosen); });
  m_table.push_back(chosen);
  Refill();
}

void CKeyboardPage::OnRemove() {
  const CDialogItem* keys = GetDlgItem(static_cast<int>(kKeyboardCurrentKeys));
  const int index = keys != nullptr ? keys->GetCurSel() : LB_ERR;
  if (index < 0 || index >= static_cast<int>(m_shownKeys.size())) return;
  const ACCEL gone = m_shownKeys[static_cast<size_t>(index)];
  // Both key and command must match, so another command that holds the same key in the table keeps
  // it.
  std::erase_if(m_table, [&](const ACCEL& a) { return SameKey(a, gone) && a.cmd == gone.cmd; });
  Refill();
}

void CKeyboardPage::OnReset() {
  // Goes back to the frame's accelerator resource, not to the table the page opened with. Without
  // a resource no keys are left. Like the other edits it reaches the frame only through OnOK.
  m_table.clear();
  if (m_frame != nullptr) {
    if (const ResAccelTable* res = FindAcceleratorResource(m_frame->accel_resource())) {
      m_table.assign(res->entries, res->entries + res->count);
    }
  }
  Refill();
}

void CKeyboardPage::OnOK() {
  if (m_frame != nullptr) m_frame->SetAccelTable(m_table);
}

}  // namespace kro::ui

// ---- Commands ---------------------------------------------------------------

namespace kro::ui {
namespace {

// Sees the presses and releases of the mouse anywhere while a commands page
// is open, for its drags.
class CommandsDragFilter : public wxEventFilter {
 public:
  // Keeps the handle rather than the page and looks the page up on each event; once the handle no
  // longer leads to a commands page, events pass untouched.
  explicit CommandsDragFilter(HWND page) : page_(page) {}
  int FilterEvent(wxEvent& event) override {
    auto* page = dynamic_cast<CCommandsPage*>(CWnd::FromHandle(page_));
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (page == nullptr || window == nullptr || !page->frame_reachable()) return Event_Skip;
    const wxEventType type = event.GetEventType();
    const bool button = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP;
    const bool input = button || type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN ||
                       type == wxEVT_RIGHT_UP || type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP ||
                       type == wxEVT_KEY_DOWN || type == wxEVT_CHAR || type == wxEVT_MOUSEWHEEL;
    if (!input) return Event_Skip;
    if (button) {
      // A drag begins over one window and may end over another, so the points are compared in
      // screen coordinates.
      const wxPoint at = window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
      if (page->OnDragMouse(type == wxEVT_LEFT_DOWN, window, POINT{at.x, at.y})) return Event_Processed;
    }
    // Outside the sheet only the bars' buttons can be reached.
    const wxWindow* sheet = page->widget_top();
    // Input to any other top-level window is swallowed while the frame is reachable, because the
    // sheet no longer blocks it by being modal. Without this, typing or clicking would reach the
    // document behind.
    return sheet != nullptr && wxGetTopLevelParent(window) != sheet ? Event_Processed : Event_Skip;
  }

 private:
  HWND page_;
};

bool IsWithin(const wxWindow* window, const wxWindow* ancestor) {
  for (const wxWindow* w = window; w != nullptr; w = w->GetParent()) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCommandsPage, CPropertyPage)
ON_CBN_SELCHANGE(kCommandsGroups, OnSelectGroup)
ON_CONTROL(LBN_SELCHANGE, kCommandsButtons, OnSelectButton)
END_MESSAGE_MAP()

CCommandsPage::CCommandsPage(CToolBarManager* manager) : CPropertyPage(0), m_manager(manager) {
  // The category box starts without items; OnInitDialog fills it from the manager's groups.
  m_controls = {
      {ControlKind::kCombo, kCommandsGroups, "Ca&tegory:", CBS_DROPDOWNLIST, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kStatic, "B&uttons:", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kList, kCommandsButtons, "", 0x1, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kCommandsDescription, "", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kStatic, "Drag a button onto a tool bar to add it.", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kStatic, "Drag a bar's button along the bars to move it,", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kText, kStatic, "or off the bars to remove it.", 0, 0, 0, 0, nullptr, 0},
  };
  m_template = {0, "Commands", "MS Sans Serif", 8, 230, 170, 0, 0, m_controls.data(), m_controls.size()};
  m_builtin = &m_template;
}

// Covers a page destroyed while its window still exists: the event filter must be removed before
// it goes, and customizing must end. The manager therefore has to outlive the page.
CCommandsPage::~CCommandsPage() { DestroyWindow(); }

BOOL CCommandsPage::OnInitDialog() {
  // Paired with EndCustomize in DestroyWindow.
  if (m_manager != nullptr) m_manager->BeginCustomize();
  if (CDialogItem* groups = GetDlgItem(static_cast<int>(kCommandsGroups))) {
    groups->ResetContent();
    if (m_manager != nullptr) {
      for (const CToolBarManager::ButtonGroup& group : m_manager->button_groups())
        groups->AddString(group.name.c_str());
    }
    if (groups->GetCount() > 0) groups->SetCurSel(0);
  }
  // Called directly, since setting a selection from code sends no change notice; the button list
  // would stay empty otherwise.
  OnSelectGroup();
  if (CurrentToolkit() == GuiToolkit::kWx && m_filter == nullptr) {
    auto* filter = new CommandsDragFilter(m_hWnd);
    wxEvtHandler::AddFilter(filter);
    m_filter = filter;
  }
  return TRUE;
}

BOOL CCommandsPage::DestroyWindow() {
  // The filter goes first, so no event reaches a page half taken down. The sheet and menus are
  // restored while the widget still exists, and the base class destroys the window last. The tests
  // make a second call, as from the destructor, harmless: IsCreated keeps EndCustomize from
  // running again.
  if (m_filter != nullptr) {
    auto* filter = static_cast<CommandsDragFilter*>(m_filter);
    wxEvtHandler::RemoveFilter(filter);
    delete filter;
    m_filter = nullptr;
  }
  SetFrameReachable(false);
  if (m_manager != nullptr && IsCreated()) m_manager->EndCustomize();
  EndDrag();
  return CPropertyPage::DestroyWindow();
}

wxWindow* CCommandsPage::widget_top() const {
  return m_pWx != nullptr ? wxGetTopLevelParent(m_pWx) : nullptr;
}

// The sheet is modal; while this page shows, the frame's bars take the drags
// (the sheet stops holding the pointer) and its menus are off.
void CCommandsPage::SetFrameReachable(bool reachable) {
  // Leaving the page and destroying it both ask for false, so a repeated request must do nothing;
  // otherwise the sheet would be made modal again for no reason.
  if (reachable == m_reachable || CurrentToolkit() != GuiToolkit::kWx) return;
  m_reachable = reachable;
  if (wxWindow* top = widget_top()) {
    if (auto* window = static_cast<GtkWidget*>(top->GetHandle());
        window != nullptr && GTK_IS_WINDOW(window)) {
      // A modal GTK window keeps the pointer from the program's other windows, so no drag could
      // start or end on the frame's bars.
      gtk_window_set_modal(GTK_WINDOW(window), reachable ? FALSE : TRUE);
    }
  }
  CFrameWnd* frame = m_manager != nullptr ? m_manager->frame() : nullptr;
  auto* wx_frame = frame != nullptr ? dynamic_cast<wxFrame*>(frame->GetWxWindow()) : nullptr;
  if (wxMenuBar* menus = wx_frame != nullptr ? wx_frame->GetMenuBar() : nullptr) {
    // The menus go off exactly while the bars are reachable, so no menu command can run behind the
    // sheet.
    for (size_t i = 0; i < menus->GetMenuCount(); ++i) menus->EnableTop(i, !reachable);
  }
}

BOOL CCommandsPage::OnSetActive() {
  SetFrameReachable(true);
  return CPropertyPage::OnSetActive();
}

BOOL CCommandsPage::OnKillActive() {
  SetFrameReachable(false);
  return CPropertyPage::OnKillActive();
}

void CCommandsPage::OnSelectGroup() {
  // m_shown holds the command IDs in the order of the rows below it. It is cleared first, so a
  // missing selection leaves an empty list, not the last group's.
  m_shown.clear();
  const CDialogItem* groups = GetDlgItem(static_cast<int>(kCommandsGroups));
  const int sel = groups != nullptr ? groups->GetCurSel() : LB_ERR;
  if (m_manager != nullptr && sel >= 0 && sel < static_cast<int>(m_manager->button_groups().size())) {
    m_shown = m_manager->button_groups()[static_cast<size_t>(sel)].ids;
  }
  if (CDialogItem* buttons = GetDlgItem(static_cast<int>(kCommandsButtons))) {
    buttons->ResetContent();
    for (UINT id : m_shown) {
      const std::string tip = CommandTip(id);
      buttons->AddString((tip.empty() ? "Command " + std::to_string(id) : tip).c_str());
    }
    if (buttons->GetCount() > 0) buttons->SetCurSel(0);
  }
  // Also run for an empty group, where it clears the old description.
  OnSelectButton();
}

void CCommandsPage::OnSelectButton() {
  const CDialogItem* buttons = GetDlgItem(static_cast<int>(kCommandsButtons));
  const int sel = buttons != nullptr ? buttons->GetCurSel() : LB_ERR;
  const std::string prompt = sel >= 0 && sel < static_cast<int>(m_shown.size())
                                 ? CommandPrompt(m_shown[static_cast<size_t>(sel)])
                                 : "";
  SetDlgItemText(static_cast<int>(kCommandsDescription), prompt.c_str());
}

CToolBar* CCommandsPage::BarAt(POINT screen, int* index) const {
  CFrameWnd* frame = m_manager != nullptr ? m_manager->frame() : nullptr;
  if (frame == nullptr) return nullptr;
  // The first bar that accepts the point wins. *index is written only then, so callers must look
  // at the returned bar first.
  for (CToolBar* bar : frame->control_bars()) {
    const int at = bar->DropIndexAt(screen.x, screen.y);
    if (at >= 0) {
      *index = at;
      return bar;
    }
  }
  return nullptr;
}

BOOL CCommandsPage::DropCommand(UINT id, POINT screen) {
  int index = -1;
  CToolBar* bar = BarAt(screen, &index);
  // A bar is found only when there is a manager, so the test of bar also guards the use of
  // m_manager.
  return bar != nullptr && m_manager->InsertButton(bar, index, id);
}

BOOL CCommandsPage::DropBarButton(CToolBar* bar, int index, POINT screen) {
  if (m_manager == nullptr || bar == nullptr || index < 0 || index >= bar->GetCount()) return FALSE;
  int to = -1;
  CToolBar* target = BarAt(screen, &to);
  // Off all the bars means remove.
  if (target == nullptr) return m_manager->RemoveButton(bar, index);
  if (target == bar) {
    // The drop index counts the button itself while it is still in place.
    if (to > index) --to;
    return to != index && m_manager->MoveButton(bar, index, to);
  }
  // Inserted first and removed after: if the other bar refuses the button, it stays where it was.
  // The index is still right afterwards, because the insertion changed a different bar.
  if (!m_manager->InsertButton(target, to, bar->GetItemID(index))) return FALSE;
  return m_manager->RemoveButton(bar, index);
}

bool CCommandsPage::OnDragMouse(bool down, wxWindow* window, POINT screen) {
  const CDialogItem* list = GetDlgItem(static_cast<int>(kCommandsButtons));
  wxWindow* list_widget = list != nullptr ? list->widget() : nullptr;
  CFrameWnd* frame = m_manager != nullptr ? m_manager->frame() : nullptr;
  if (down) {
    // Forgets a drag whose release was never seen, so it cannot be finished by the release that
    // belongs to this press.
    EndDrag();
    if (list_widget != nullptr && IsWithin(window, list_widget)) {
      m_dragList = true;  // the list selects the row under the press itself
      return false;
    }
    if (frame == nullptr) return false;
    for (CToolBar* bar : frame->control_bars()) {
      if (bar->wx_bar() == nullptr || !IsWithin(window, bar->wx_bar())) continue;
      const int index = bar->ButtonIndexAt(screen.x, screen.y);
      // A press on the bar but between its buttons starts no drag; the filter then decides what
      // becomes of it.
      if (index < 0) return false;
      // The press starts a drag: the button's command does not run.
      m_dragBar = bar;
      m_dragIndex = index;
      return true;
    }
    return false;
  }
  if (m_dragList) {
    EndDrag();
    const int sel = list != nullptr ? list->GetCurSel() : LB_ERR;
    // A release inside the list is a plain click that selects a row. Only one outside it drops the
    // selected command, and a point over no bar changes nothing.
    const bool left_list =
        list_widget != nullptr && !list_widget->GetScreenRect().Contains(wxPoint(screen.x, screen.y));
    if (left_list && sel >= 0 && sel < static_cast<int>(m_shown.size()))
      DropCommand(m_shown[static_cast<size_t>(sel)], screen);
    // The list must see the release of the press it was given, so the event is not taken, even
    // after a drop.
    return false;
  }
  if (m_dragBar != nullptr) {
    // Copied before EndDrag clears them. The drag is over before the bars change, so no stale bar
    // or index is left in the members.
    CToolBar* bar = m_dragBar;
    const int index = m_dragIndex;
    EndDrag();
    DropBarButton(bar, index, screen);
    // The bar never saw the press, so the release is kept from it too.
    return true;
  }
  return false;
}

void CCommandsPage::EndDrag() {
  // Only forgets the drag and touches no bar, so it can be called at any time, with or without a
  // drag under way.
  m_dragList = false;
  m_dragBar = nullptr;
  m_dragIndex = -1;
}

}  // namespace kro::ui
