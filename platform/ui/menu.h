// Menus: a menu bar or pop-up menu as a tree of items (command id, text with
// '&' mnemonic and "\t" accelerator text, Windows-1252), and the update-UI
// pass that sets each item's enabled, checked and text state before it shows.
#ifndef PLATFORM_UI_MENU_H_
#define PLATFORM_UI_MENU_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"

class wxMenu;
class wxMenuBar;

namespace kro::ui {

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;

class CWnd;

// wx keeps menu and tool ids below 0x7FFF and reserves 4999-5999 for its
// stock items; command ids outside that get a stand-in id for wx, the same one
// for the life of the process. Ids that fit pass unchanged.
int WxIdOfCommand(UINT id);
// The command id of a wx menu or tool id.
UINT CommandOfWxId(int wx_id);

class CMenu {
 public:
  CMenu() = default;
  CMenu(CMenu&&) = default;
  CMenu& operator=(CMenu&&) = default;
  struct Item {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;
    std::unique_ptr<CMenu> popup;  // MF_POPUP items
    bool enabled = true;
    bool checked = false;
    bool checkable = false;   // shows a check (created checked, or an update set one)
    bool is_default = false;  // the item a double click would choose (GTK menus do not show it)
  };

  BOOL CreateMenu() { return TRUE; }
  // The menu resource `nIDResource` (see resources.h); FALSE when there is none.
  BOOL LoadMenu(UINT nIDResource);
  BOOL CreatePopupMenu() { return TRUE; }
  // Appends an item; for MF_POPUP, `nIDNewItem` is the sub-menu, which this
  // menu takes over (the caller's object is emptied).
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
  BOOL AppendMenu(UINT nFlags, CMenu* popup, LPCSTR lpszNewItem);
  UINT GetMenuItemCount() const { return static_cast<UINT>(items_.size()); }
  CMenu* GetSubMenu(int nPos) const;
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);  // by command id
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);     // the item shows a check from then on
  // The item of `id` shows a check (set or clear) when it is next shown.
  void SetCheckable(UINT id);
  // The item of a command id, searched through the sub-menus; null when none.
  Item* FindItem(UINT id);
  const std::vector<Item>& items() const { return items_; }
  // Makes one item the default (by position with by_position, else by
  // command id); -1 clears it. FALSE when there is no such item.
  BOOL SetDefaultItem(UINT item, BOOL by_position = FALSE);
  // Shows the menu as a pop-up at the screen point; its commands go to
  // `owner` as WM_COMMAND. Without a toolkit window the call is only recorded.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
  // The last pop-up tracked (a copy), for tests; null before the first.
  static const CMenu* LastTracked();
  // A deep copy.
  std::unique_ptr<CMenu> Clone() const;

  // Runs update-UI for every command item of this menu (not its sub-menus)
  // through `target`; items nobody handles are disabled.
  void UpdateItems(CCmdTarget* target);

  // The wx form: a menu bar of this menu's pop-ups, or a wx menu of its items.
  // Ids stay the command ids.
  wxMenuBar* ToWxMenuBar() const;
  wxMenu* ToWxMenu() const;

 private:
  std::vector<Item> items_;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_MENU_H_
