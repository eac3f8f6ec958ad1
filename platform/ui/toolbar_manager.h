// The frame's tool bar manager: the Toolbars dialog (a list of the frame's
// bars to show or hide, OK, Cancel and Customize, which closes it with
// kToolbarsCustomize) and the customise mode, in which the buttons of the
// command groups can be put on bars, moved and taken off. The layout it makes
// is saved with the frame's bar state (CFrameWnd::SaveBarState).
//
// A test script answers the dialog on both toolkits (on wx the real dialog
// shows and closes itself with the scripted answer).
#ifndef PLATFORM_UI_TOOLBAR_MANAGER_H_
#define PLATFORM_UI_TOOLBAR_MANAGER_H_

#include <string>
#include <vector>

#include "platform/ui/tool_bar.h"

namespace kro::ui {

// The Toolbars dialog's result when closed by its Customize button.
constexpr int kToolbarsCustomize = 20584;

class CToolBarManager {
 public:
  explicit CToolBarManager(CFrameWnd* frame);
  ~CToolBarManager();
  CToolBarManager(const CToolBarManager&) = delete;
  CToolBarManager& operator=(const CToolBarManager&) = delete;
  // The manager of `frame`'s bars; null when it has none.
  static CToolBarManager* Of(const CFrameWnd* frame);
  CFrameWnd* frame() const { return frame_; }

  // Runs the Toolbars dialog modally: IDOK (the shown bars applied), IDCANCEL
  // (nothing changes) or kToolbarsCustomize (shown bars applied, customise mode on).
  int DoToolbarsDialog();
  // Shows or hides the frame's bars: one flag per bar, in order (missing
  // ones unchanged).
  void ShowBars(const std::vector<bool>& shown);

  // A named group of command buttons the customise pages offer.
  struct ButtonGroup {
    std::string name;
    std::vector<UINT> ids;
  };
  void SetButtonGroups(std::vector<ButtonGroup> groups) { groups_ = std::move(groups); }
  const std::vector<ButtonGroup>& button_groups() const { return groups_; }

  void BeginCustomize() { customizing_ = true; }
  void EndCustomize() { customizing_ = false; }
  bool customizing() const { return customizing_; }
  // Customise mode only: puts the command button `id` (from a group) at
  // `index` of `bar`, takes the button at `index` off, or moves one. FALSE
  // outside customise mode or for an id no group offers.
  BOOL InsertButton(CToolBar* bar, int index, UINT id);
  BOOL RemoveButton(CToolBar* bar, int index);
  BOOL MoveButton(CToolBar* bar, int from, int to);

 private:
  CFrameWnd* frame_;
  std::vector<ButtonGroup> groups_;
  bool customizing_ = false;
};

namespace toolbars_dialog_script {
// The next Toolbars dialog shows the bars as `shown` (one flag per bar of the
// frame, in order; missing ones unchanged) and closes with `result`.
void Push(std::vector<bool> shown, int result);
void Reset();
size_t Pending();
}  // namespace toolbars_dialog_script

}  // namespace kro::ui

#endif  // PLATFORM_UI_TOOLBAR_MANAGER_H_
