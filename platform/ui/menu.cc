// Menus and their wx form.
#include "platform/ui/menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <mutex>
#include <unordered_map>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/resources.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

wxString ToWx(const std::string& text) { return wxString::FromUTF8(win::Cp1252ToUtf8(text)); }

// wx's limits on ids, and where stand-in ids start.
constexpr UINT kWxIdLimit = 0x7FFF;
constexpr UINT kWxStockFirst = 4999;
constexpr UINT kWxStockLast = 5999;
constexpr int kFirstStandIn = 10000;

struct IdMap {
  std::mutex mutex;
  std::unordered_map<UINT, int> to_wx;
  std::unordered_map<int, UINT> to_command;
  int next = kFirstStandIn;
};

IdMap& Ids() {
  static auto* ids = new IdMap;
  return *ids;
}

bool FitsWx(UINT id) {
  return id < kWxIdLimit && (id < kWxStockFirst || id > kWxStockLast) &&
         id < static_cast<UINT>(kFirstStandIn);
}

}  // namespace

int WxIdOfCommand(UINT id) {
  if (FitsWx(id)) return static_cast<int>(id);
  IdMap& m = Ids();
  std::lock_guard lock(m.mutex);
  auto [it, added] = m.to_wx.emplace(id, m.next);
  if (added) m.to_command[m.next++] = id;
  return it->second;
}

// Reverses WxIdOfCommand; a wx id that neither fits nor was handed out gives 0.
UINT CommandOfWxId(int wx_id) {
  if (wx_id >= 0 && FitsWx(static_cast<UINT>(wx_id))) return static_cast<UINT>(wx_id);
  IdMap& m = Ids();
  std::lock_guard lock(m.mutex);
  auto found = m.to_command.find(wx_id);
  return found == m.to_command.end() ? 0 : found->second;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
  if ((nFlags & MF_POPUP) != 0) return AppendMenu(nFlags, reinterpret_cast<CMenu*>(nIDNewItem), lpszNewItem);
  Item item;
  item.flags = nFlags;
  item.id = static_cast<UINT>(nIDNewItem);
  item.text = lpszNewItem != nullptr ? lpszNewItem : "";
  item.enabled = (nFlags & (MF_GRAYED | MF_DISABLED)) == 0;
  item.checked = (nFlags & MF_CHECKED) != 0;
  item.checkable = item.checked;
  items_.push_back(std::move(item));
  return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, CMenu* popup, LPCSTR lpszNewItem) {
  if (popup == nullptr) return FALSE;
  Item item;
  item.flags = nFlags | MF_POPUP;
  item.text = lpszNewItem != nullptr ? lpszNewItem : "";
  item.popup = std::make_unique<CMenu>();
  // The items move, not the CMenu object, so the caller may destroy its own menu afterwards.
  item.popup->items_ = std::move(popup->items_);
  popup->items_.clear();
  items_.push_back(std::move(item));
  return TRUE;
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
  items_.clear();
  return LoadMenuResource(this, nIDResource);
}

// Items hold their sub-menu by unique_ptr and cannot be copied whole, so each field is copied by
// hand. A field added to Item must be added here too.
std::unique_ptr<CMenu> CMenu::Clone() const {
  auto copy = std::make_unique<CMenu>();
  for (const Item& item : items_) {
    Item c;
    c.flags = item.flags;
    c.id = item.id;
    c.text = item.text;
    c.enabled = item.enabled;
    c.checked = item.checked;
    c.checkable = item.checkable;
    c.is_default = item.is_default;
    if (item.popup) c.popup = item.popup->Clone();
    copy->items_.push_back(std::move(c));
  }
  return copy;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
  if (nPos < 0 || static_cast<size_t>(nPos) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(nPos)].popup.get();
}

// Searches depth first and returns the first match. A pop-up's own entry and separators do not
// count. The pointer leads into the vector, so appending to that menu can invalidate it.
CMenu::Item* CMenu::FindItem(UINT id) {
  for (Item& item : items_) {
    if (item.popup) {
      if (Item* found = item.popup->FindItem(id)) return found;
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

// Returns the state before the change, or all bits set when no item has the id.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
  Item* item = FindItem(nIDEnableItem);
  if (item == nullptr) return static_cast<UINT>(-1);
  const UINT before = item->enabled ? MF_STRING : MF_GRAYED;
  item->enabled = (nEnable & (MF_GRAYED | MF_DISABLED)) == 0;
  return before;
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
  Item* item = FindItem(nIDCheckItem);
  if (item == nullptr) return static_cast<UINT>(-1);
  const UINT before = item->checked ? MF_CHECKED : 0;
  item->checked = (nCheck & MF_CHECKED) != 0;
  item->checkable = true;
  return before;
}

void CMenu::SetCheckable(UINT id) {
  if (Item* item = FindItem(id)) item->checkable = true;
}

void CMenu::UpdateItems(CCmdTarget* target) {
  for (Item& item : items_) {
    // Pop-ups, separators and items with id 0 have no command to ask about.
    if (item.popup || (item.flags & MF_SEPARATOR) != 0 || item.id == 0) continue;
    CCmdUI ui;
    ui.m_nID = item.id;
    ui.enabled = item.enabled ? TRUE : FALSE;
    ui.check = item.checked ? 1 : 0;
    ui.DoUpdate(target, TRUE);
    item.enabled = ui.enabled != FALSE;
    item.checked = ui.check != 0;
    if (ui.check_set) item.checkable = true;
    if (ui.text_set) item.text = ui.text;
  }
}

namespace {
std::unique_ptr<CMenu>& LastTrackedMenu() {
  static std::unique_ptr<CMenu> menu;
  return menu;
}
}  // namespace

// Sweeps the whole list, so the old default is cleared even when the new one is not found.
// Sub-menus are not searched.
BOOL CMenu::SetDefaultItem(UINT item, BOOL by_position) {
  bool found = item == static_cast<UINT>(-1);
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool hit = by_position ? i == item : items_[i].id == item && (items_[i].flags & MF_SEPARATOR) == 0;
    items_[i].is_default = hit;
    found = found || hit;
  }
  return found ? TRUE : FALSE;
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* owner) {
  // Recorded before the window check, so LastTracked works without a toolkit window.
  LastTrackedMenu() = Clone();
  wxWindow* window = owner != nullptr ? owner->GetWxWindow() : nullptr;
  if (window == nullptr) return TRUE;
  wxMenu* menu = ToWxMenu();
  window->PopupMenu(menu, window->ScreenToClient(wxPoint(x, y)));
  // PopupMenu returns after the menu is dismissed, and the menu still belongs to this function.
  delete menu;
  return TRUE;
}

const CMenu* CMenu::LastTracked() { return LastTrackedMenu().get(); }

wxMenu* CMenu::ToWxMenu() const {
  auto* menu = new wxMenu;
  for (const Item& item : items_) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      menu->AppendSeparator();
    } else if (item.popup) {
      menu->AppendSubMenu(item.popup->ToWxMenu(), ToWx(item.text));
    } else {
      // Items that can show a check are check items; the others stay plain.
      // The command's prompt is the item's help: the frame's status bar
      // shows it while the item is highlighted.
      wxMenuItem* added = menu->Append(WxIdOfCommand(item.id), ToWx(item.text), ToWx(CommandPrompt(item.id)),
                                       item.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
      // wx accepts Check on checkable items alone.
      if (added->IsCheckable()) added->Check(item.checked);
      added->Enable(item.enabled);
    }
  }
  return menu;
}

wxMenuBar* CMenu::ToWxMenuBar() const {
  auto* bar = new wxMenuBar;
  for (const Item& item : items_) {
    // Top-level items without a pop-up are left out of the bar.
    if (item.popup) bar->Append(item.popup->ToWxMenu(), ToWx(item.text));
  }
  return bar;
}

}  // namespace kro::ui
