// Property sheets: pages (dialogs from templates) behind tabs, with OK,
// Cancel and, unless asked away, Apply and Help buttons; run modal or as a
// modeless window (a tool window on top with the extended style 0x188).
//
// A page's window is made when it is first shown; OnInitDialog shows its
// members, OnSetActive runs each time it becomes the active page and
// OnKillActive (its data saved and checked) each time it stops being it. OK
// and Apply save and check the active page, then call OnApply (which calls
// OnOK) of every page whose window was made; Cancel calls their OnCancel.
// SetModified enables Apply. After a sheet's window is destroyed its
// PostNcDestroy runs (a modeless sheet's class deletes itself and its pages
// there).
//
// Tests play the user through the User* calls and property_sheet_script, as
// for dialogs.
#ifndef PLATFORM_UI_PROPERTY_SHEET_H_
#define PLATFORM_UI_PROPERTY_SHEET_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace kro::ui {

// Sheet and page flags.
constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_HASHELP = 0x00000200;
constexpr DWORD PSP_HASHELP = 0x00000020;

struct PROPSHEETHEADER {
  DWORD dwFlags = PSH_HASHELP;
};
struct PROPSHEETPAGE {
  DWORD dwFlags = PSP_HASHELP;
};

// The sheet's buttons.
constexpr UINT ID_APPLY_NOW = 0x3021;
constexpr UINT ID_PSHELP = 0x0009;  // IDHELP

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)

 public:
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);

  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  // Applies the page: calls OnOK; FALSE keeps the sheet open.
  virtual BOOL OnApply();
  void OnOK() override {}
  void OnCancel() override {}
  void SetModified(BOOL bChanged = TRUE);
  BOOL IsModified() const { return m_modified; }
  // The tab's text: the caption resource, else the template's caption.
  std::string GetTabText() const;
  CPropertySheet* GetSheet() const { return m_pSheet; }
  // The page's template: the layer's own when it has one, else the resource.
  const ResDialog* PageTemplate() const;

  PROPSHEETPAGE m_psp;

 protected:
  // Help a page does not handle (WM_HELP, WM_CONTEXTMENU) goes to its sheet.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class CPropertySheet;
  UINT m_nIDCaption;
  CPropertySheet* m_pSheet = nullptr;
  BOOL m_modified = FALSE;
  bool m_firstSetActive = true;
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)

 public:
  CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* pPage);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int nPage) const;
  CPropertyPage* GetActivePage() const { return GetPage(m_active); }
  int GetActiveIndex() const { return m_active; }
  // Shows page `nPage` (made and initialised the first time); FALSE when the
  // active page refuses to be left or the index is out of range.
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);

  // IDOK or IDCANCEL; -1 when a page's template is missing or there are no pages.
  virtual int DoModal();
  // Creates the sheet modeless (shown); `dwExStyle` 0x188 makes it a tool
  // window on top of the others.
  virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1),
                      DWORD dwExStyle = 0);
  virtual BOOL DestroyWindow();
  BOOL IsCreated() const { return m_created; }
  BOOL IsModal() const { return m_modal; }
  DWORD GetExStyle() const { return m_exStyle; }
  BOOL ModifyStyleEx(DWORD remove, DWORD add);
  // Whether the sheet shows the button now (IDOK, IDCANCEL, ID_APPLY_NOW, ID_PSHELP).
  BOOL HasButton(UINT id) const;
  BOOL IsApplyEnabled() const;

  // What a user does: OK, Cancel, Apply, a tab click.
  void UserClick(UINT button);
  void UserSelectTab(int nPage);

  PROPSHEETHEADER m_psh;

 protected:
  virtual BOOL OnInitDialog();
  // WM_CLOSE: destroys a modeless sheet, cancels a modal one.
  virtual void OnClose();
  virtual void PostNcDestroy() {}

 private:
  friend class CPropertyPage;
  bool BuildWindow();
  bool Apply();
  void End(int result);
  void UpdateButtons();

  std::vector<CPropertyPage*> m_pages;
  int m_active = 0;
  DWORD m_exStyle = 0;
  BOOL m_modal = FALSE;
  BOOL m_created = FALSE;
  bool m_ended = false;
  int m_result = IDCANCEL;
  wxWindow* m_notebook = nullptr;
  std::vector<std::pair<UINT, wxWindow*>> m_buttons;
};

namespace property_sheet_script {
// Queues a call for the next modal sheet, run once it shows its first page.
void Push(std::function<void(CPropertySheet*)> call);
void Reset();
}  // namespace property_sheet_script

}  // namespace kro::ui

#endif  // PLATFORM_UI_PROPERTY_SHEET_H_
