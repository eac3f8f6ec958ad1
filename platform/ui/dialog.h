// Dialogs from templates: a dialog resource (see resources.h) becomes a
// window with its controls, run modal (DoModal) or modeless (Create, then
// DestroyWindow, after which PostNcDestroy runs: a modeless dialog's class
// deletes itself there). Data moves between controls and members through
// DoDataExchange and the DDX_/DDV_ calls; a failed check shows the layer's
// prompt, puts the focus back on the control and fails UpdateData.
//
// Every control is a CDialogItem whose state (text, items, selection, check,
// position, rows) lives in the object on both toolkits; on wx a widget shows
// it and the user's changes come back into it. Text is Windows-1252 inside
// and UTF-8 only at wx; an edit control refuses characters Windows-1252
// cannot hold and its limit counts bytes.
//
// Context help: F1 on a control, a click in "?" mode and a right click reach
// the dialog as WM_HELP (a HELPINFO) and WM_CONTEXTMENU. Controls can be
// subclassed (SetWindowLongPtr with GWLP_WNDPROC) and carry window
// properties. WinHelp has no help file to open: it shows the layer's "no
// help topic" pop-up and records the request.
//
// Tests drive both toolkits alike: dialog_script queues a call that runs
// once the next modal dialog is initialised; it plays the user through the
// User* calls and ends the dialog (else the dialog is cancelled). With
// nothing queued, wx runs the dialog for a user and headless cancels it.
#ifndef PLATFORM_UI_DIALOG_H_
#define PLATFORM_UI_DIALOG_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/resources.h"

namespace kro::ui {

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

inline BOOL PtInRect(const RECT* rect, POINT point) {
  return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}
inline LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKEWPARAM(low, high)); }

constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_INITDIALOG = 0x0110;

// Styles.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_READONLY = 0x0800;  // the user cannot type into it
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
// A push button as small as its caption allows (a grid of one-character
// buttons).
constexpr DWORD BS_FLAT = 0x8000;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
// An upright track bar: position 0 at its top end. The toolkit lays bars
// out across, so an upright one runs with position 0 at its right end.
constexpr DWORD TBS_VERT = 0x0002;

// Owner-drawn controls: the dialog measures and draws their items on
// WM_MEASUREITEM and WM_DRAWITEM (the control's id in the word parameter,
// the structure in the long one).
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  ULONG_PTR itemData = 0;
};

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// Notifications in the high word of WM_COMMAND.
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr int LB_ERR = -1;
// Notifications of a list view (WM_NOTIFY): a click, a double click.
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;

// Context help.
struct HELPINFO {
  UINT cbSize = sizeof(HELPINFO);
  int iContextType = 1;  // HELPINFO_WINDOW
  int iCtrlId = 0;
  HANDLE hItemHandle = nullptr;
  DWORD_PTR dwContextId = 0;
  POINT MousePos;
};
constexpr int HELPINFO_WINDOW = 1;
constexpr UINT HELP_CONTEXTMENU = 10;
constexpr UINT HELP_WM_HELP = 12;

// Window procedures and their chain.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_ID = -12;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_CHILD = 5;

// Sends a message to a window through its window procedure (the subclass
// chain, then the window's own handling). 0 for an unknown handle.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// GWLP_WNDPROC gives the window's procedure (setting it returns the one it
// replaces); GWL_ID its control id; GWL_EXSTYLE a dialog's extended style;
// GWLP_USERDATA a value the window's owner keeps there (0 at first).
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR value);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetParent(HWND hWnd);
BOOL GetWindowRect(HWND hWnd, RECT* rect);  // screen pixels
DWORD GetWindowContextHelpId(HWND hWnd);

// Atoms and window properties.
typedef WORD ATOM;
ATOM GlobalAddAtom(LPCSTR name);
BOOL SetProp(HWND hWnd, ATOM atom, HANDLE data);
HANDLE GetProp(HWND hWnd, ATOM atom);
HANDLE RemoveProp(HWND hWnd, ATOM atom);

// The help stand-in: shows the "no help topic" pop-up and records the call.
// `dwData` is the context for a topic, or the (control id, help id) pairs
// ended by (0, 0) for HELP_WM_HELP and HELP_CONTEXTMENU.
BOOL WinHelp(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
struct HelpRequest {
  std::string file;
  UINT command = 0;
  ULONG_PTR context = 0;     // other commands
  std::vector<DWORD> pairs;  // HELP_WM_HELP and HELP_CONTEXTMENU, without the (0, 0)
};
namespace help_record {
std::vector<HelpRequest> Requests();
void Reset();
}  // namespace help_record
// The text of the help pop-up.
extern const char kNoHelpTopic[];

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;  // -1 (as unsigned) for an empty box
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  gdi::Dc* hDC = nullptr;
  RECT rcItem;
  ULONG_PTR itemData = 0;
};

class CDialog;

// A control of a dialog.
class CDialogItem : public CWnd {
  DECLARE_DYNAMIC(CDialogItem)

 public:
  CDialogItem(CDialog* dialog, const ResDialogControl& res);
  ~CDialogItem() override;

  ControlKind kind() const { return m_kind; }
  DWORD style() const { return m_style; }
  DWORD help_id() const { return m_helpId; }
  void SetWindowContextHelpId(DWORD id) { m_helpId = id; }
  UINT limit() const { return m_limit; }
  void LimitText(UINT bytes) { m_limit = bytes; }
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const { return m_enabled; }
  // The label a TEXT, CHECK, RADIO or button shows, or an edit's text; a
  // text over an edit's limit is cut to it.
  void SetWindowText(LPCSTR text) override;

  // Lists: combo boxes, list boxes, and a list view's rows.
  int AddString(LPCSTR text);
  int InsertString(int index, LPCSTR text);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  std::string GetText(int index) const;
  int GetCurSel() const { return m_sel; }
  int SetCurSel(int index);  // LB_ERR (and no selection) out of range
  int FindStringExact(int start, LPCSTR text) const;
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);

  // Check boxes and radio buttons.
  int GetCheck() const { return m_check; }
  void SetCheck(int state);

  // Track bars.
  void SetRange(int low, int high);
  int GetRangeMin() const { return m_min; }
  int GetRangeMax() const { return m_max; }
  int GetPos() const { return m_pos; }
  void SetPos(int pos);

  // List views: columns, rows (item text is column 0), image index, sorting.
  int InsertColumn(int column, LPCSTR heading);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  int InsertItem(int index, LPCSTR text, int image = -1);
  BOOL SetItemText(int item, int sub_item, LPCSTR text);
  std::string GetItemText(int item, int sub_item) const;
  int GetItemCount() const { return GetCount(); }
  int GetItemImage(int item) const;
  BOOL DeleteAllItems();
  // Sorts the rows with `compare` (given the rows' item data and `data`).
  typedef int (*PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  // The image list's images (count), for list views.
  void SetImageCount(int count) { m_images = count; }
  int image_count() const { return m_images; }

  // Owner-drawn samples, list boxes and combo boxes: the dialog measures an
  // item (its height in pixels) and draws one into `dc` at `rect`.
  bool IsOwnerDrawn() const;
  UINT MeasureItem(int index);
  void DrawItem(gdi::Dc* dc, int index, const RECT& rect, UINT action, UINT state);
  // Draws the whole control into `dc` (its client pixels): the sample, or
  // the items one below the other.
  void PaintOn(gdi::Dc* dc);

  // A CUSTOM control's window (null until the dialog made it).
  HWND custom_window() const { return m_custom; }

  // Placement in the dialog (client pixels) and on the screen.
  RECT client_rect() const { return m_rect; }
  void SetClientRect(const RECT& rect) { m_rect = rect; }
  // Places the control at rect for good: the dialog's automatic layout
  // leaves it there and grows the dialog to hold it (a grid made at run
  // time).
  void Place(const RECT& rect);
  bool placed() const { return m_placed; }
  // The text beside an edit, combo, list, list view, track bar or sample
  // that the template gives it (empty: none), and where the layout puts the
  // label: the control's own text, or the TEXT control just before it.
  const std::string& label_text() const { return m_labelText; }
  bool has_label() const { return m_hasLabel; }
  RECT label_rect() const { return m_labelRect; }
  BOOL GetWindowRect(RECT* rect) const;

  // What a user does, on either toolkit: on wx through the widget and its
  // events. UserType replaces an edit's or combo's text (refused characters
  // and bytes over the limit are dropped); UserSelect picks an item;
  // UserCheck sets a check box (a radio button clears its group); UserClick
  // clicks a button (or a check box: the next state); UserSetPos moves a
  // track bar. A list view tells its dialog of a click on a row (NM_CLICK)
  // and of a double click (NM_DBLCLK) through WM_NOTIFY.
  void UserType(const std::string& cp1252);
  void UserSelect(int index);
  void UserDoubleClick(int index);
  void UserCheck(int state);
  void UserClick();
  void UserSetPos(int pos);
  // The focus leaves an edit or a combo box: EN_KILLFOCUS or CBN_KILLFOCUS
  // reaches the dialog (on wx the widget's own focus loss does the same).
  void UserLeave();

  // The widget's calls back: its value changed (wx).
  void FromWidget();
  // Shows the state in the widget (wx).
  void ToWidget();
  void CreateWidget(wxWindow* parent);
  wxWindow* widget() const { return m_widget; }
  // The widget of the label the control's own template text gives it (wx).
  wxWindow* label_widget() const { return m_label; }
  void DestroyWidget();

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class CDialog;
  void Notify(WORD code);
  void NotifyList(int code);
  struct Row {
    std::vector<std::string> cells;
    DWORD_PTR data = 0;
    int image = -1;
  };
  CDialog* m_dialog;
  ControlKind m_kind;
  DWORD m_style;
  UINT m_limit;
  DWORD m_helpId;
  UINT m_bitmap;
  const char* m_class;
  HWND m_custom = nullptr;
  BOOL m_enabled = TRUE;
  std::vector<Row> m_items;
  std::vector<std::string> m_columns;
  std::vector<std::vector<std::string>> m_shownRows;  // a list view's rows as its widget shows them
  int m_sel = LB_ERR;
  int m_check = BST_UNCHECKED;
  int m_min = 0;
  int m_max = 100;
  int m_pos = 0;
  int m_images = 0;
  RECT m_rect;
  bool m_placed = false;
  std::string m_labelText;
  bool m_hasLabel = false;
  RECT m_labelRect;
  wxWindow* m_widget = nullptr;
  wxWindow* m_label = nullptr;
  bool m_syncing = false;
};

class CDataExchange;

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Runs the dialog modal: IDOK, IDCANCEL or what EndDialog was given; -1
  // when the template is missing.
  virtual int DoModal();
  // Creates the dialog modeless and shows it; FALSE when the template is missing.
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  // Ends a modal dialog with `nResult`; a modeless one is destroyed.
  void EndDialog(int nResult);
  // Destroys the window and its controls; PostNcDestroy runs last.
  virtual BOOL DestroyWindow();
  BOOL IsModal() const { return m_modal; }
  BOOL IsCreated() const { return m_created; }

  // Moves data between controls and members: TRUE saves the controls into
  // the members and checks them, FALSE shows the members.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  CDialogItem* GetDlgItem(int nID) const;
  std::vector<CDialogItem*> items() const;
  // Adds a control at run time, after the others.
  CDialogItem* CreateItem(ControlKind kind, UINT id, LPCSTR text, DWORD style = 0);
  void SetDlgItemText(int nID, LPCSTR text);
  std::string GetDlgItemText(int nID) const;
  void CheckDlgButton(int nID, UINT nCheck);
  UINT IsDlgButtonChecked(int nID) const;
  void CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck);
  int GetCheckedRadioButton(int nIDFirst, int nIDLast) const;
  // Focus on the control (headless it is recorded; wx moves the focus too).
  void GotoDlgCtrl(CWnd* control);

  DWORD GetExStyle() const { return m_exStyle; }
  BOOL ModifyStyleEx(DWORD remove, DWORD add);
  const ResDialog* dialog_template() const { return m_template; }
  UINT template_id() const { return m_nIDTemplate; }
  // The dialog's client origin on the screen.
  POINT ScreenOrigin() const;

  // What a user does: F1 on the focused control; a click on a control in
  // "?" mode; a right click on a control (or at a point of the dialog).
  void UserPressF1();
  void UserHelpClick(int nID);
  void UserRightClick(int nID);
  void UserRightClickAt(POINT screen);
  // A key pressed in the dialog: the dialog (and the sheet of a page) may
  // translate it first; Tab then moves the focus to the next enabled control,
  // the control left hearing that it lost the focus; Return left as it is
  // confirms the sheet of a page.
  void UserPressKey(UINT vk);
  // Runs PreTranslateMessage of the dialog, then of a page's sheet; TRUE
  // when one consumed the message.
  BOOL TranslateKey(MSG* msg);
  // Moves the focus to the next enabled control (in tab order, round to the
  // first), the control left hearing that it lost the focus.
  void FocusNextControl();

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* pDX);
  // Runs after the window is gone (a modeless dialog may delete itself here).
  virtual void PostNcDestroy() {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // Makes the window and its controls and runs OnInitDialog; on wx the
  // dialog is a panel in `m_wxHost` when one is set (a property page).
  bool Build();
  wxWindow* m_wxHost = nullptr;
  // A template of the layer's own in place of a resource.
  const ResDialog* m_builtin = nullptr;
  // Lays the template's controls out as Build does, without windows and
  // without initialising the dialog (the layout's own checks); false when
  // there is no template.
  bool LayOutTemplate();
  // The size the controls need, client pixels.
  int layout_width() const { return m_width; }
  int layout_height() const { return m_height; }

 private:
  friend class CDialogItem;
  void BuildWx();
  void LinkLabels();
  bool MakeCustomWindows();
  // The template's font (made on first use), which CUSTOM controls get and
  // owner-drawn items are drawn in; null when it cannot be made.
  const gdi::Font* DialogFont();
  void SendHelp(CDialogItem* item, POINT at);
  void Layout();
  void ReleaseItems();

  UINT m_nIDTemplate;
  const ResDialog* m_template = nullptr;
  std::vector<std::unique_ptr<CDialogItem>> m_items;
  DWORD m_exStyle = 0;
  int m_result = IDCANCEL;
  BOOL m_modal = FALSE;
  BOOL m_created = FALSE;
  bool m_ended = false;
  int m_width = 0;  // client pixels
  int m_height = 0;
  std::unique_ptr<gdi::Font> m_font;  // given to CUSTOM controls
};

// The exchange's direction and the control it last touched (which gets the
// focus back when a check fails).
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}
  // Marks control `nID` as the one being exchanged; returns it.
  CDialogItem* PrepareCtrl(int nID);
  // Ends the exchange as failed (after the check showed its prompt).
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
  int m_idLastControl = 0;
};

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value);
// Binds `*control` to the dialog's control `nIDC`.
void DDX_Control(CDataExchange* pDX, int nIDC, CDialogItem*& control);
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);

namespace dialog_script {
// Queues a call for the next modal dialog, run once it is initialised.
void Push(std::function<void(CDialog*)> call);
void Reset();
size_t Pending();
}  // namespace dialog_script

}  // namespace kro::ui

#endif  // PLATFORM_UI_DIALOG_H_
