// Tool bars: buttons cut from one bitmap strip, mapped to command ids, with
// separators; docked on a side of their frame (or hidden), their layout and
// button order saved to and restored from the profile. On wx the frame's bars
// and client area are laid out by wxAUI.
#ifndef PLATFORM_UI_TOOL_BAR_H_
#define PLATFORM_UI_TOOL_BAR_H_

#include <map>
#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"

class wxAuiToolBar;

namespace gdi {
class Bitmap;
}

namespace kro::ui {

// Sides a bar docks on (the dock bar ids).
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
// Where a bar may dock (EnableDocking).
constexpr DWORD CBRS_ALIGN_TOP = 0x1000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x2000;
constexpr DWORD CBRS_ALIGN_LEFT = 0x0400;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x0800;
constexpr DWORD CBRS_ALIGN_ANY = 0x3C00;
// Button styles.
constexpr UINT TBBS_BUTTON = 0x0000;
constexpr UINT TBBS_SEPARATOR = 0x0001;
constexpr UINT TBBS_CHECKBOX = 0x0002;
constexpr UINT TBBS_DISABLED = 0x0400;
constexpr UINT TBBS_CHECKED = 0x0800;

class CToolBar : public CWnd {
  DECLARE_DYNAMIC(CToolBar)

 public:
  ~CToolBar() override;
  // The bar of `pParentWnd` with id `nID` (its profile key names it by this id).
  BOOL Create(CFrameWnd* pParentWnd, UINT nID = AFX_IDW_TOOLBAR);
  // The button images: a strip of cx x cy images side by side (the bar keeps a copy).
  BOOL LoadBitmapStrip(const gdi::Bitmap& strip, int cx = 16, int cy = 15);
  // The tool bar resource `nIDResource`: its button map and the bitmap of the same id.
  BOOL LoadToolBar(UINT nIDResource);
  // One button per id, images in order; ID_SEPARATOR (0) makes a separator.
  BOOL SetButtons(const UINT* lpIDArray, int nIDCount);
  void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);
  void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
  UINT GetItemID(int nIndex) const;
  int CommandToIndex(UINT nIDFind) const;
  int GetCount() const { return static_cast<int>(buttons_.size()); }
  // Customise mode: moves a button, puts a new one in (its image is the one an
  // existing button of the id has, else none), takes one off.
  void MoveButton(int nFrom, int nTo);
  void InsertButton(int nIndex, UINT nID);
  void DeleteButton(int nIndex);
  // Dragging buttons (wx; headless both answer -1): the index of the button
  // (not a control) under the screen point, or -1; where a button dropped at
  // the screen point goes on this bar (0 to GetCount()), or -1 when the point
  // is not on the bar.
  int ButtonIndexAt(int screen_x, int screen_y) const;
  int DropIndexAt(int screen_x, int screen_y) const;
  wxAuiToolBar* wx_bar() const { return wx_bar_; }
  // A control window (a combo box) in place of the separator at `nIndex`,
  // `cx` pixels wide; the bar positions it.
  void SetControlAt(int nIndex, CWnd* pControl, int cx);

  void EnableDocking(DWORD dwDockStyle) { dock_style_ = dwDockStyle; }
  UINT dock_side() const { return dock_side_; }
  BOOL visible() const { return visible_; }
  UINT bar_id() const { return id_; }

  // Update-UI of the buttons through the frame (idle time).
  void OnUpdateCmdUI(CFrameWnd* pTarget);

  // The frame is going (and its windows with it): the bar forgets both.
  void OnFrameDestroyed();

  // Applies the bar's state to its wx form (after any change).
  void Rebuild();

 private:
  friend class CFrameWnd;
  struct Button {
    UINT id = 0;
    UINT style = TBBS_BUTTON;
    int image = -1;
    CWnd* control = nullptr;
    int control_width = 0;
  };
  std::vector<Button> buttons_;
  // The image of each command the bar has had a button for: a button put
  // back after it was taken off gets its image again.
  std::map<UINT, int> images_of_;
  std::vector<unsigned char> strip_rgba_;  // the strip, 4 bytes a pixel (R, G, B, A)
  int strip_width_ = 0;
  int strip_height_ = 0;
  int image_cx_ = 16;
  int image_cy_ = 15;
  UINT id_ = AFX_IDW_TOOLBAR;
  DWORD dock_style_ = 0;
  UINT dock_side_ = AFX_IDW_DOCKBAR_TOP;
  BOOL visible_ = TRUE;
  CFrameWnd* frame_ = nullptr;
  wxAuiToolBar* wx_bar_ = nullptr;
  int hovered_tool_ = 0;  // the wx id of the button whose prompt the status bar shows (0: none)
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_TOOL_BAR_H_
