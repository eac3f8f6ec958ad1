// The base of the program's own modal dialogs: the title bar's "?" button
// and context help for every control. F1 on a control, a click with the "?"
// cursor and a right click open the help pop-up of the control's help
// context in the application's help file; a control without a context
// still gets the help's own "no topic" pop-up. Every direct child is
// subclassed so that help requests the control would swallow reach the
// dialog.
#ifndef WORDPROC_DIALOGS_HELP_DIALOG_H_
#define WORDPROC_DIALOGS_HELP_DIALOG_H_

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"

namespace scrivane {

// The control id static texts carry: they never receive help of their own.
inline constexpr DWORD kStaticControlId = 0xFFFF;

class QmHelpDialog : public kro::ui::CDialog {
 public:
  QmHelpDialog(UINT template_id, kro::ui::CWnd* parent = nullptr) : kro::ui::CDialog(template_id, parent) {}

 protected:
  // Exchanges nothing; derived dialogs call it first.
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  // The base set-up, the "?" button, and every child subclassed.
  BOOL OnInitDialog() override;
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
  // A list's double click confirms the dialog (a list's LBN_DBLCLK maps here).
  void DialogOkOnDoubleClick();

  DECLARE_MESSAGE_MAP()
};

// The base of the program's property sheets: the "?" button, and help for
// the control that F1, a "?" click or a right click on the active page
// names (the pages' templates hold the help ids).
class QmHelpSheet : public kro::ui::CPropertySheet {
 public:
  QmHelpSheet(const char* caption, kro::ui::CWnd* parent = nullptr, UINT first_page = 0)
      : kro::ui::CPropertySheet(caption, parent, first_page) {}

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnHelp(WPARAM wParam, LPARAM lParam);
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

// Subclasses the dialog's direct children with HelpChildProc; each keeps its
// previous procedure in the window property "SubClassedForHelp".
void HelpSubclassChildren(HWND dialog);
// Sends WM_HELP on to the parent (1); removes the property at WM_NCDESTROY;
// everything else goes to the previous procedure.
LRESULT HelpChildProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Opens help for the control of `info` when it has a help context (0);
// 1 when it has none.
int HelpForItem(const kro::ui::HELPINFO* info);
// The same for the control under a screen point, as a context menu's help.
int HelpForPoint(HWND dialog, int x, int y);
// The first direct child (in window order) whose id is not the static id and
// whose screen rectangle holds the point, hidden or not; null when none.
HWND ChildControlAtPoint(HWND parent, int x, int y);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_HELP_DIALOG_H_
