// The Toolbars and Keyboard pages.
#include "platform/ui/customize_pages.h"

#include <algorithm>
#include <iterator>

#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/win/string_table.h"

namespace kro::ui {
namespace {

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
  for (const CMenu::Item& item : menu.items()) {
    if (item.popup) {
      CollectMenuCommands(*item.popup, out);
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id != 0 && item.id <= 0xFFFF &&
               !(item.id >= AFX_IDM_FIRST_MDICHILD && item.id < AFX_IDM_FIRST_MDICHILD + kMaxWindowListItems)) {
      // (an accelerator holds a 16-bit command; the window list's items come and go)
      const bool listed = std::any_of(out->begin(), out->end(), [&](const auto& c) { return c.id == item.id; });
      if (!listed) out->push_back({item.id, PlainMenuText(item.text)});
    }
  }
}

bool SameKey(const ACCEL& a, const ACCEL& b) {
  return a.key == b.key && (a.fVirt & (kModifiers | FVIRTKEY)) == (b.fVirt & (kModifiers | FVIRTKEY));
}

}  // namespace

// ---- Toolbars ---------------------------------------------------------------

CToolbarsPage::CToolbarsPage(CFrameWnd* frame) : CPropertyPage(0), m_frame(frame) {
  if (m_frame != nullptr) {
    for (CToolBar* bar : m_frame->control_bars()) {
      if (m_names.size() == kToolbarsMaxBars) break;
      m_names.push_back(BarName(bar));
    }
  }
  m_controls.push_back({ControlKind::kText, kStatic, "Show these tool bars:", 0, 0, 0, 0, nullptr, 0});
  for (size_t i = 0; i < m_names.size(); ++i) {
    m_controls.push_back({ControlKind::kCheck, static_cast<UINT>(kToolbarsFirstCheck + i), m_names[i].c_str(),
                          kAutoCheck, 0, 0, 0, nullptr, 0});
  }
  if (m_names.empty()) m_controls.push_back({ControlKind::kText, kStatic, "(no tool bars)", 0, 0, 0, 0, nullptr, 0});
  m_template = {0, "Toolbars", "MS Sans Serif", 8, 200, 160, 0, 0, m_controls.data(), m_controls.size()};
  m_builtin = &m_template;
}

BOOL CToolbarsPage::OnInitDialog() {
  const std::vector<CToolBar*> bars = m_frame != nullptr ? m_frame->control_bars() : std::vector<CToolBar*>{};
  for (size_t i = 0; i < m_names.size() && i < bars.size(); ++i) {
    CheckDlgButton(static_cast<int>(kToolbarsFirstCheck + i), bars[i]->visible() ? BST_CHECKED : BST_UNCHECKED);
  }
  return TRUE;
}

void CToolbarsPage::OnOK() {
  if (m_frame == nullptr) return;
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
    m_table = m_frame->GetAccelTable();
    if (const CMenu* menu = m_frame->GetMenu()) CollectMenuCommands(*menu, &m_commands);
    for (const ACCEL& a : m_table) {
      const bool listed = std::any_of(m_commands.begin(), m_commands.end(), [&](const auto& c) { return c.id == a.cmd; });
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
    command.name = newline != std::string::npos && newline + 1 < text.size() ? text.substr(newline + 1)
                                                                          : text.substr(0, newline);
    if (command.name.empty()) command.name = "Command " + std::to_string(command.id);
  }
  for (int key : OfferedKeys()) m_keyNames.push_back(VirtualKeyName(key));
  for (const std::string& name : m_keyNames) m_keyItems.push_back(name.c_str());
  m_controls = {
      {ControlKind::kText, kStatic, "&Commands:", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kListView, kKeyboardCommands, "", 0, 0, 0, 0, kCommandColumns, std::size(kCommandColumns)},
      {ControlKind::kText, kStatic, "Current &keys:", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kList, kKeyboardCurrentKeys, "", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kButton, kKeyboardRemove, "&Remove", 0, 0, 0, 0, nullptr, 0},
      {ControlKind::kCombo, kKeyboardKey, "&New key:", CBS_DROPDOWNLIST, 0, 0, 0, m_keyItems.data(), m_keyItems.size()},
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
  return "Command " + std::to_string(command);
}

int CKeyboardPage::SelectedCommand() const {
  const CDialogItem* list = GetDlgItem(static_cast<int>(kKeyboardCommands));
  const int sel = list != nullptr ? list->GetCurSel() : LB_ERR;
  return sel >= 0 && sel < static_cast<int>(m_commands.size()) ? sel : -1;
}

// The keys column, the selected command's keys and what the chosen key does.
void CKeyboardPage::Refill() {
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
  m_shownKeys.clear();
  const int sel = SelectedCommand();
  if (sel >= 0) {
    for (const ACCEL& a : m_table) {
      if (a.cmd != m_commands[static_cast<size_t>(sel)].id) continue;
      m_shownKeys.push_back(a);
      keys->AddString(AccelKeyText(a).c_str());
    }
  }
  if (!m_shownKeys.empty()) keys->SetCurSel(0);
  if (CDialogItem* remove = GetDlgItem(static_cast<int>(kKeyboardRemove))) {
    remove->EnableWindow(m_shownKeys.empty() ? FALSE : TRUE);
  }
}

void CKeyboardPage::OnSelectCommand(NMHDR*, LRESULT* result) {
  ShowKeysOfSelection();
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
    const auto owner = std::find_if(m_table.begin(), m_table.end(), [&](const ACCEL& a) { return SameKey(a, chosen); });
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
  std::erase_if(m_table, [&](const ACCEL& a) { return SameKey(a, gone) && a.cmd == gone.cmd; });
  Refill();
}

void CKeyboardPage::OnReset() {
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
