// Two property pages of the tool bar layer that a program's options sheet
// can carry, each over a frame:
//
// "Toolbars": a check box for each of the frame's tool bars (shown or
// hidden); OK shows and hides them through the frame's tool bar manager.
//
// "Keyboard": the frame's commands (its menu's items and the commands of its
// accelerator table, named by their menu text, else their status text) with
// their keys. A key (with Ctrl, Shift and Alt) can be assigned to the
// selected command, taken from the command that had it, and a command's key
// removed; "Reset All" goes back to the frame's accelerator resource. OK
// gives the frame the new table (SetAccelTable), for the frame's life: the
// layer keeps no accelerators between sessions.
//
// "Commands": the tool bar manager's button groups and the buttons of the
// chosen group, with what the chosen button does. While the page is open the
// frame's bars are in customise mode: a button dragged from the list onto a
// bar goes in where it is dropped; a bar's button dragged along its bar
// moves there, onto another bar moves to it, and off every bar is taken
// off. The bars change at once; their layout is kept with the frame's bar
// state (CFrameWnd::SaveBarState).
//
// The pages have templates of the layer's own; tests drive them by control id.
#ifndef PLATFORM_UI_CUSTOMIZE_PAGES_H_
#define PLATFORM_UI_CUSTOMIZE_PAGES_H_

#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"

namespace kro::ui {

// "Toolbars" controls: the check box of bar i is kToolbarsFirstCheck + i.
constexpr UINT kToolbarsFirstCheck = 0x7200;
constexpr UINT kToolbarsMaxBars = 64;

// "Keyboard" controls.
constexpr UINT kKeyboardCommands = 0x7300;     // list view: command, keys
constexpr UINT kKeyboardCurrentKeys = 0x7301;  // the selected command's keys
constexpr UINT kKeyboardRemove = 0x7302;
constexpr UINT kKeyboardKey = 0x7303;  // drop-down list of keys
constexpr UINT kKeyboardCtrl = 0x7304;
constexpr UINT kKeyboardShift = 0x7305;
constexpr UINT kKeyboardAlt = 0x7306;
constexpr UINT kKeyboardAssignedTo = 0x7307;  // the command that has the key now
constexpr UINT kKeyboardAssign = 0x7308;
constexpr UINT kKeyboardReset = 0x7309;

// "Commands" controls.
constexpr UINT kCommandsGroups = 0x7400;       // drop-down list of the groups
constexpr UINT kCommandsButtons = 0x7401;      // list of the chosen group's buttons
constexpr UINT kCommandsDescription = 0x7402;  // what the chosen button does

class CToolBarManager;
class CToolBar;

class CToolbarsPage : public CPropertyPage {
 public:
  explicit CToolbarsPage(CFrameWnd* frame);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CFrameWnd* m_frame;
  std::vector<std::string> m_names;
  std::vector<ResDialogControl> m_controls;
  ResDialog m_template{};
};

class CKeyboardPage : public CPropertyPage {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CKeyboardPage(CFrameWnd* frame);

  // A command the page lists.
  struct Command {
    UINT id = 0;
    std::string name;
  };
  const std::vector<Command>& commands() const { return m_commands; }
  // The table as OK would give it to the frame.
  const std::vector<ACCEL>& table() const { return m_table; }
  // The keys the key list offers (virtual-key codes, in its order).
  static const std::vector<int>& OfferedKeys();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectCommand(NMHDR* header, LRESULT* result);
  void OnKeyChanged();
  void OnAssign();
  void OnRemove();
  void OnReset();

 private:
  // The key the key list and the three check boxes make; false when no key
  // is chosen or a typing key (a letter, a digit, a moving or editing key)
  // has neither Ctrl nor Alt.
  bool ChosenKey(ACCEL* accel) const;
  int SelectedCommand() const;
  std::string KeysOf(UINT command) const;
  std::string NameOf(UINT command) const;
  void Refill();
  void ShowKeysOfSelection();

  CFrameWnd* m_frame;
  std::vector<Command> m_commands;
  std::vector<ACCEL> m_table;
  std::vector<ACCEL> m_shownKeys;  // the rows of the current-keys list
  std::vector<std::string> m_keyNames;
  std::vector<const char*> m_keyItems;
  std::vector<ResDialogControl> m_controls;
  ResDialog m_template{};
};

class CCommandsPage : public CPropertyPage {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CCommandsPage(CToolBarManager* manager);
  ~CCommandsPage() override;

  // The command ids the buttons list shows (the chosen group's).
  const std::vector<UINT>& shown_buttons() const { return m_shown; }
  // A drop at a screen point: the command `id` from the list goes into the
  // bar under the point; the button `index` of `bar` moves there, or is
  // taken off when no bar is under the point. TRUE when a bar changed.
  BOOL DropCommand(UINT id, POINT screen);
  BOOL DropBarButton(CToolBar* bar, int index, POINT screen);

  // The toolkit's mouse presses and releases while the page is open (wx):
  // TRUE when the page took the event as part of a drag.
  bool OnDragMouse(bool down, wxWindow* window, POINT screen);

  BOOL DestroyWindow() override;
  // Whether the frame's bars take drags now (the page shows, on wx).
  bool frame_reachable() const { return m_reachable; }
  // The top-level window the page is in (wx); null when none.
  wxWindow* widget_top() const;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnSelectGroup();
  void OnSelectButton();

 private:
  // The bar under a screen point and where a button dropped there goes.
  CToolBar* BarAt(POINT screen, int* index) const;
  void EndDrag();
  void SetFrameReachable(bool reachable);

  CToolBarManager* m_manager;
  std::vector<UINT> m_shown;
  std::vector<ResDialogControl> m_controls;
  ResDialog m_template{};
  // A drag in progress: from the list (m_dragList), or a bar's button.
  bool m_dragList = false;
  CToolBar* m_dragBar = nullptr;
  int m_dragIndex = -1;
  void* m_filter = nullptr;  // the toolkit's event filter while the page is open
  bool m_reachable = false;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_CUSTOMIZE_PAGES_H_
