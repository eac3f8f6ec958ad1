// The combo box, as tool bars hold it (the formatting bar's style, font and
// size boxes): a list of items with a selection and an edit text. Changes the
// user makes reach the owner frame as WM_COMMAND with the box's id and the
// notification code in the high word (CBN_SELCHANGE, CBN_EDITCHANGE). Headless
// it is data that a test script sets and reads.
#ifndef PLATFORM_UI_COMBO_BOX_H_
#define PLATFORM_UI_COMBO_BOX_H_

#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"

namespace kro::ui {

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;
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

  // What a user does, for the toolkit and for test scripts: picks an item or
  // types a text; the owner is told.
  void UserSelect(int nIndex);
  void UserType(LPCSTR text);

 private:
  void Notify(WORD code);
  std::vector<std::string> items_;
  int selection_ = CB_ERR;
  CWnd* notify_ = nullptr;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_COMBO_BOX_H_
