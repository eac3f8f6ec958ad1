// The combo box, as tool bars hold it (the formatting bar's style, font and
// size boxes): a list of items with a selection and an edit text. Changes the
// user makes reach the owner frame as WM_COMMAND with the box's id and the
// notification code in the high word (CBN_SELCHANGE, CBN_EDITCHANGE). Headless
// it is data that a test script sets and reads.
#ifndef PLATFORM_UI_COMBO_BOX_H_
#define PLATFORM_UI_COMBO_BOX_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/ui/frame_wnd.h"

namespace kro::ui {

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr int CB_ERR = -1;

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)

 public:
  // A box with id `nID` whose notifications go to `pNotify` (a frame); its wx
  // window is made in `pParent`'s when there is one (a tool bar places it).
  BOOL Create(UINT nID, CWnd* pNotify, CWnd* pParent = nullptr);

  int AddString(LPCSTR lpszString);  // the new item's index
  void ResetContent();
  int GetCount() const { return static_cast<int>(items_.size()); }
  int GetCurSel() const { return selection_; }
  int SetCurSel(int nSelect);  // CB_ERR for an index out of range (the selection is then cleared)
  std::string GetLBText(int nIndex) const;
  int FindStringExact(int nIndexStart, LPCSTR lpszFind) const;  // without case; CB_ERR when absent
  void SetWindowText(LPCSTR text) override;

  // The width of the open list (pixels) and the longest text the edit field
  // takes (0: no limit).
  void SetDroppedWidth(int width) { dropped_width_ = width; }
  int GetDroppedWidth() const { return dropped_width_; }
  void LimitText(int bytes);
  int GetLimitText() const { return limit_; }
  // Opens or closes the list: the owner hears CBN_DROPDOWN or CBN_CLOSEUP.
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const { return dropped_ ? TRUE : FALSE; }
  // Keys of the edit field go first to this handler (virtual key, Alt, Ctrl);
  // true when it took the key.
  using KeyHandler = std::function<bool(CComboBox* box, UINT key, bool alt, bool ctrl)>;
  void SetKeyHandler(KeyHandler handler) { key_handler_ = std::move(handler); }
  // Owner drawing, set before Create: the list's items (index -1: the edit
  // field's own text) are drawn by `draw` into a context of the item's size,
  // each `item_height` pixels high.
  using ItemDrawer =
      std::function<void(gdi::Dc* dc, const gdi::Rect& rect, int index, bool selected, bool focused)>;
  void SetOwnerDraw(ItemDrawer draw, int item_height) {
    drawer_ = std::move(draw);
    item_height_ = item_height;
  }
  bool IsOwnerDrawn() const { return static_cast<bool>(drawer_); }
  void DrawItem(gdi::Dc* dc, const gdi::Rect& rect, int index, bool selected, bool focused) const {
    if (drawer_) drawer_(dc, rect, index, selected, focused);
  }
  int item_height() const { return item_height_; }

  // What a user does, for the toolkit and for test scripts: picks an item,
  // types a text, presses a key; the owner is told.
  void UserSelect(int nIndex);
  void UserType(LPCSTR text);
  bool UserKey(UINT key, bool alt = false, bool ctrl = false);

 protected:
  // Focus changes reach the owner as CBN_SETFOCUS and CBN_KILLFOCUS.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Notify(WORD code);
  std::vector<std::string> items_;
  int selection_ = CB_ERR;
  CWnd* notify_ = nullptr;
  int dropped_width_ = 0;
  int limit_ = 0;
  bool dropped_ = false;
  KeyHandler key_handler_;
  ItemDrawer drawer_;
  int item_height_ = 16;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_COMBO_BOX_H_
