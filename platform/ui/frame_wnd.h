// Windows as command targets, frames, and the multi-document main frame with
// its child frames. Commands reach a main frame first and are routed in this
// order: the active child frame's active view, that view's document (and its
// template), the child frame, the main frame, the application. Update-UI
// requests take the same route.
#ifndef PLATFORM_UI_FRAME_WND_H_
#define PLATFORM_UI_FRAME_WND_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

class wxWindow;
class wxMenu;

namespace kro::ui {

class CDocument;
class CView;
class CFrameWnd;
class CMDIFrameWnd;
class CToolBar;
class CSplitterWnd;
class CStatusBar;

// The id of a separator in tool bar and status bar id lists.
constexpr UINT ID_SEPARATOR = 0;

inline WORD LOWORD(WPARAM value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(WPARAM value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd();
  ~CWnd() override;

  // Delivers a message: WM_COMMAND goes to OnCommand, WM_NOTIFY to OnNotify,
  // every other message to the message map. Returns the handler's result (0
  // when none handled it). On the GUI thread only.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Queues the message for the GUI thread.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // A key message before the window handles it (dialogs ask it of the
  // dialog, then of the sheet a page is in); TRUE when it was consumed. The
  // window may change the message.
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }

  // Input focus and mouse capture (one window of the process each).
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  static BOOL ReleaseCapture();

  // A timer sending WM_TIMER with `nIDEvent` every `nElapse` milliseconds
  // (at least 10) until KillTimer; setting the same id again restarts it.
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
  BOOL KillTimer(UINT_PTR nIDEvent);

  // The window's control id (a splitter pane's id).
  UINT GetDlgCtrlID() const { return m_nID; }
  void SetDlgCtrlID(UINT id) { m_nID = id; }

  // The window's handle (registered while the object lives).
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object of a handle; null for an unknown or stale one.
  static CWnd* FromHandle(HWND hWnd);

  virtual BOOL IsFrameWnd() const { return FALSE; }
  // The frame around this window (a child frame for a view); null when none.
  CFrameWnd* GetParentFrame() const;
  CWnd* GetParent() const { return m_pParent; }
  void SetParent(CWnd* parent) { m_pParent = parent; }

  // Text of the window (its caption for a frame), Windows-1252.
  virtual void SetWindowText(LPCSTR text);
  std::string GetWindowText() const { return m_text; }

  // The wx window behind this one (null on the headless toolkit or before
  // it is created). The object owns it: it goes with the object.
  wxWindow* GetWxWindow() const { return m_pWx; }
  // Lets go of the wx window without destroying it (its parent destroys it).
  void DetachWxWindow() { AttachWx(nullptr); }
  // Shows or hides the window (SW_HIDE 0, else shown).
  virtual BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const { return m_visible; }
  // The client area's size in pixels (0 x 0 without a toolkit window).
  void GetClientSize(int* width, int* height) const;
  // Repaints what is invalid now.
  void UpdateWindow();

  HWND m_hWnd = nullptr;

 protected:
  // A message no map entry handled; returns its result (0 by default).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: the command id is the low word of `wParam`; routed through OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // WM_NOTIFY: routed through OnCmdMsg as (WM_NOTIFY << 16) | code.
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);

  // Takes `window` as this object's wx window and sends its events here.
  void AttachWx(wxWindow* window);
  // Destroys the wx window now (child windows) or at idle time (top-level ones).
  void DestroyWx();

  CWnd* m_pParent = nullptr;
  std::string m_text;
  wxWindow* m_pWx = nullptr;
  BOOL m_visible = FALSE;
  UINT m_nID = 0;

 private:
  struct Timers;
  std::unique_ptr<Timers> m_timers;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNAMIC(CFrameWnd)

 public:
  ~CFrameWnd() override;
  BOOL IsFrameWnd() const override { return TRUE; }
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // Creates the frame's window: a top-level window on wx (its close box sends
  // WM_CLOSE, its menu items WM_COMMAND); a child frame's window lives in its
  // main frame's client area. Nothing to create headless.
  virtual BOOL Create(LPCSTR lpszWindowName, CWnd* pParentWnd = nullptr);
  // The frame's menu bar (the frame keeps a copy of `pMenu`'s items).
  BOOL SetMenu(CMenu* pMenu);
  CMenu* GetMenu() const { return m_menu.get(); }
  // Runs update-UI over the items of `menu` (its own, not its sub-menus').
  virtual void UpdateMenu(CMenu* menu);
  void SetWindowText(LPCSTR text) override;

  // Accelerators: the frame's table (loaded from a resource id, the frame
  // keeps its own copy); a key with its modifiers (FSHIFT, FCONTROL, FALT)
  // that the table maps runs its command. SetAccelTable replaces the copy for
  // the frame's life and shows each changed command's first key in its menu
  // item ("\t" text); the resource stays as it was.
  BOOL LoadAccelTable(UINT nIDResource);
  BOOL TranslateAccelerator(int virtual_key, BYTE modifiers);
  const std::vector<ACCEL>& GetAccelTable() const { return m_accel; }
  void SetAccelTable(std::vector<ACCEL> table);
  UINT accel_resource() const { return m_nIDAccel; }

  // Tool bars: the sides bars may dock on, docking a bar on a side, showing
  // or hiding it, and the layout of every bar (side, shown, buttons) kept in
  // the profile section "<profile name>-Bar<bar id>".
  void EnableDocking(DWORD dwDockStyle) { m_dockStyle = dwDockStyle; }
  void DockControlBar(CToolBar* pBar, UINT nDockBarID = 0);
  void ShowControlBar(CToolBar* pBar, BOOL bShow, BOOL bDelay = FALSE);
  void SaveBarState(LPCSTR lpszProfileName) const;
  // The frame's show command (SW_SHOWNORMAL, SW_SHOWMINIMIZED or
  // SW_SHOWMAXIMIZED) and its normal rectangle (right and bottom exclusive,
  // screen pixels). Headless: the last values set.
  struct Placement {
    int show = 1;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
  };
  Placement GetWindowPlacement() const;
  // Moves and sizes the frame (an empty rectangle keeps its size) and shows it
  // by the show command.
  void SetWindowPlacement(const Placement& placement);
  void LoadBarState(LPCSTR lpszProfileName);
  const std::vector<CToolBar*>& control_bars() const { return m_bars; }
  void AddControlBar(CToolBar* pBar);
  void RemoveControlBar(CToolBar* pBar);
  // Idle time: update-UI of the frame's tool bars and status bar.
  virtual void OnIdleUpdateCmdUI();
  CStatusBar* m_pStatusBar = nullptr;
  Placement m_placement;

  // Lays the frame's bars out again (wx).
  void RecalcLayout();
  // The splitter that lays out this frame's views (null: one view fills it).
  CSplitterWnd* m_pSplitter = nullptr;

  CView* GetActiveView() const { return m_pViewActive; }
  // Makes `pViewNew` the active view (telling both views through OnActivateView).
  void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
  // The active view's document; a main frame asks its active child.
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }

  // Views this frame owns and deletes.
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& views() const { return m_views; }

  // Asks the document whether it may close, then destroys the frame (and its
  // views). The application's main frame closes every document first.
  virtual void OnClose();
  // Destroys the frame and its views now (no question asked).
  virtual void DestroyWindow();
  // Builds the caption from the active document's title.
  virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
  // Runs update-UI for the frame's elements and the view's first pass.
  virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);

 protected:
  // Whether commands go on to the application after this frame.
  virtual BOOL RoutesToApp() const { return TRUE; }

  // Runs update-UI over a wx menu about to open.
  virtual void UpdateWxMenu(wxMenu* menu);

  CView* m_pViewActive = nullptr;
  std::vector<CView*> m_views;
  std::unique_ptr<CMenu> m_menu;
  std::vector<CToolBar*> m_bars;
  DWORD m_dockStyle = 0;
  UINT m_nIDAccel = 0;
  std::vector<ACCEL> m_accel;

 private:
  void InstallWxAccelerators();
};

// Show states of a window.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
// The Window menu's commands and its list of child frames.
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;
constexpr UINT kMaxWindowListItems = 9;

class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)

 public:
  ~CMDIChildWnd() override;
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy() { DestroyWindow(); }

  // Child frame states inside the client area: maximised (filling it, and
  // the others hidden behind it), restored (at its own rectangle) or
  // minimised (hidden until restored or activated).
  void MDIMaximize();
  void MDIRestore();
  void MDIMinimize();
  int show_state() const { return m_show; }
  // Moves and sizes the restored child (client-area pixels, at least 10 x 10).
  void MoveWindow(int x, int y, int width, int height);
  struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  const Placement& normal_placement() const { return m_normal; }

  void DestroyWindow() override;
  void OnUpdateFrameTitle(BOOL bAddToTitle) override;
  BOOL Create(LPCSTR lpszWindowName, CWnd* pParentWnd = nullptr) override;

 protected:
  // A child frame's commands continue in the main frame, not the application.
  BOOL RoutesToApp() const override { return FALSE; }
  void Relayout();
  int m_show = 3;  // SW_SHOWMAXIMIZED
  Placement m_normal;
  friend class CMDIFrameWnd;
};

class CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNAMIC(CMDIFrameWnd)

 public:
  ~CMDIFrameWnd() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  CDocument* GetActiveDocument() override;
  CFrameWnd* GetActiveFrame() override;

  CMDIChildWnd* MDIGetActive() const { return m_pActiveChild; }
  void MDIActivate(CMDIChildWnd* child);
  // Activates the next child in creation order.
  void MDINext();
  // Restores every child and sets them one below and right of the other.
  void MDICascade();
  // Restores every child and stacks them in horizontal bands.
  void MDITile();
  // The Window menu's list of children: item i (command id
  // AFX_IDM_FIRST_MDICHILD + i) activates child i; the active one is checked.
  std::vector<std::string> WindowListTexts() const;
  // A menu holding the Window commands (cascade or tile) gets the list of
  // children at its end before it opens.
  void UpdateMenu(CMenu* menu) override;
  void UpdateWxMenu(wxMenu* menu) override;
  const std::vector<CMDIChildWnd*>& children() const { return m_children; }

  // Children join on creation and leave on destruction.
  void AddChild(CMDIChildWnd* child);
  void RemoveChild(CMDIChildWnd* child);

  void OnClose() override;
  void DestroyWindow() override;
  void OnUpdateFrameTitle(BOOL bAddToTitle) override;
  BOOL Create(LPCSTR lpszWindowName, CWnd* pParentWnd = nullptr) override;
  // The wx window the child frames live in (null before Create or headless).
  wxWindow* client_area() const { return m_pClient; }

  // Places the children by their states in the client area (wx).
  void LayoutChildren();

 private:
  wxWindow* m_pClient = nullptr;
  std::vector<CMDIChildWnd*> m_children;
  CMDIChildWnd* m_pActiveChild = nullptr;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_FRAME_WND_H_
